// The FTP client: login (with one-time passwords), features, folder change,
// listings and uploads over active-mode data connections (the client
// listens, announces the address with PORT, and the server connects).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/DataListener.h"
#include "net/CommandConnection.h"
#include "platform/Stream.h"

enum TNetFTPTransferType { ftASCII, ftBinary };
enum TNetUseTLS { utNoTLSSupport, utUseImplicitTLS, utUseRequireTLS, utUseExplicitTLS };
enum TAuthCmd { tAuto, tAuthTLS, tAuthSSL, tAuthTLSC, tAuthTLSP };
enum TNetFTPDataPortSecurity { ftpdpsClear, ftpdpsPrivate };
enum TNetFtpProxyType {
    fpcmNone,
    fpcmUserSite,
    fpcmSite,
    fpcmOpen,
    fpcmUserPass,
    fpcmTransparent,
    fpcmUserHostFireWallID,
    fpcmNovellBorder,
    fpcmHttpProxyWithFtp,
    fpcmCustomProxy
};

struct TNetFtpProxySettings {
    TNetFtpProxyType ProxyType = fpcmNone;
    std::string Host;
    std::string UserName;
    std::string Password;
    uint16_t Port = 0;
};

struct TNetFTPClientIdentifier {
    std::string ClientName;
    std::string ClientVersion;
    std::string PlatformDescription;
};

struct TNetFTPTZInfo {
    // Offset from GMT as a fraction of a day.
    double GMTOffset = 0;
    bool GMTOffsetAvailable = false;
};

struct TNetFTPListResult {
    std::vector<std::string> Lines;
    bool Details = false;
    bool MachineListing = false;
};

// The features a server announced in its FEAT reply, and TLS (RFC 4217).
class TNetExplicitTLSClient : public TNetTCPClientCustom {
public:
    std::vector<std::string> Features;
    // utUseExplicitTLS: AUTH after the welcome; a refusal goes on in clear
    // unless OnTLSNotAvailable says no. utUseRequireTLS: a refusal ends the
    // connection before the login. utUseImplicitTLS: TLS from the first byte.
    TNetUseTLS UseTLS() const { return useTLS_; }
    // Switches Port between 21 and 990 when it holds the other one.
    void SetUseTLS(TNetUseTLS value);
    // Certificate authorities (PEM) to verify the server with; empty: the system's.
    std::string CAFile;
    std::function<void(TNetComponent& sender, bool& continueWithoutTLS)> OnTLSNotAvailable;
    // Told of each TLS handshake: which connection, version, cipher, and
    // whether a data connection resumed the control connection's session.
    std::function<void(const std::string& text)> OnTLSNegotiated;
    bool TLSInUse() const { return tlsInUse_; }

    // A line's first word equals name, without regard to case.
    bool IsFeature(const std::string& name) const;
    // The rest of that line, split at ";", trimmed, empty items dropped.
    std::vector<std::string> FeatureFacts(const std::string& name) const;

protected:
    TNetUseTLS useTLS_ = utNoTLSSupport;
    bool tlsInUse_ = false;
};

class TNetFTP : public TNetExplicitTLSClient {
public:
    using TBannerEvent = std::function<void(TNetFTP& sender, const std::string& text)>;
    using TDataChannelEvent = std::function<void(TNetFTP& sender, TNetTCPConnection& dataChannel)>;

    TNetFTP();
    ~TNetFTP() override;

    std::string Username;
    std::string Password;
    std::string Account;
    bool AutoLogin = true;
    bool AutoFeatures = true;
    // Not honoured: every transfer is active (PORT, the server connects).
    bool Passive = false;
    bool PassiveUseControlHost = false;
    // Data connection read and send limit in ms (0: ReadTimeout's) and the
    // wait for the server's data connection in ms.
    int TransferTimeout = 0;
    int ListenTimeout = 10000;
    uint16_t DataPort = 0;
    uint16_t DataPortMin = 0;
    uint16_t DataPortMax = 0;
    // Announced in PORT instead of the listener's own address when set.
    std::string ExternalIP;
    bool UseHOST = true;
    bool UseMLIS = true;
    // Not honoured: no EPRT, no NAT fast-track, no CCC (the control
    // connection never drops back to clear), and no proxy: the client
    // always connects to Host directly.
    bool UseExtensionDataPort = false;
    bool TryNATFastTrack = false;
    // tAuto sends AUTH TLS.
    TAuthCmd AUTHCmd = tAuto;
    // Set by the login: ftpdpsPrivate once PROT P was accepted.
    TNetFTPDataPortSecurity DataPortProtection = ftpdpsClear;
    bool UseCCC = false;
    TNetFtpProxySettings ProxySettings;
    TNetFTPClientIdentifier ClientInfo;

    TBannerEvent OnBannerBeforeLogin;
    TBannerEvent OnBannerAfterLogin;
    TBannerEvent OnBannerWarning;
    TNotifyEvent OnAfterClientLogin;
    std::function<void(TNetFTP& sender, std::string& account)> OnNeedAccount;
    TDataChannelEvent OnDataChannelCreate;
    TDataChannelEvent OnDataChannelDestroy;
    TNotifyEvent OnRetrievedDir;
    TNotifyEvent OnAfterGet;
    TNotifyEvent OnAfterPut;

    TNetFTPTransferType TransferType() const { return transferType_; }
    // Sends TYPE first when connected; unchanged values send nothing.
    void SetTransferType(TNetFTPTransferType type);

    void SetIOHandler(TNetIOHandler* handler, bool owned) override;
    using TNetTCPConnection::SetIOHandler;

    void Connect() override;
    void Login();
    void ChangeDir(const std::string& folder);
    std::string CurrentDir();
    void List(std::vector<std::string>* destination, const std::string& specifier = "", bool details = true);
    void Put(const std::string& localHostFile, const std::string& remoteName, bool append = false);
    void Put(TStream& source, const std::string& remoteName, bool append = false);
    // RETR into destination, which is written from its position.
    void Get(const std::string& remoteName, TStream& destination);

    const std::string& SystemType() const { return systemType_; }
    bool CanUseMLSD() const { return canUseMLSD_; }
    TNetReply& LoginReply() { return *loginReply_; }
    const TNetFTPListResult& ListResult() const { return listResult_; }
    TNetSimpleServer* DataChannel() const { return dataChannel_.get(); }
    const TNetFTPTZInfo& ServerTimeZone() const { return serverTimeZone_; }
    const std::vector<std::string>& LanguageList() const { return languages_; }

protected:
    std::unique_ptr<TNetReply> MakeReply() const override;
    void NotifyPeerOfDisconnect() override;

private:
    void CheckLoginTexts(TNetTextEncoding encoding) const;
    // The control connection's current character set.
    TNetTextEncoding WireEncoding() const;
    void SendTransferType();
    void SendSyst();
    bool SiteZoneTest();
    void SendSiteZone();
    void ProcessFeatures();
    // AUTH and the handshake after the welcome; false when the server
    // refused and the connection goes on in clear.
    bool NegotiateExplicitTLS();
    void StartControlTLS();
    // PBSZ 0 and PROT P: every data connection under TLS.
    void ProtectDataConnections();
    void TLSNotAvailable();
    // The active-mode transfer; move runs on the accepted data connection.
    void TransferData(const std::string& command, const TNetReplyCodes& accepted,
                      const std::function<void(TNetIOHandlerStack&)>& move);

    TNetFTPTransferType transferType_ = ftASCII;
    std::string systemType_;
    bool canUseMLSD_ = false;
    std::unique_ptr<TNetReply> loginReply_;
    TNetFTPListResult listResult_;
    std::unique_ptr<TNetSimpleServer> dataChannel_;
    TNetFTPTZInfo serverTimeZone_;
    std::vector<std::string> languages_;
    std::unique_ptr<TNetTLSContext> tlsContext_;
};
