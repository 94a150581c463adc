// Protocol steps follow the order the server sees them; each command lists
// the reply codes it accepts, anything else raises the reply as an error.
#include "net/FtpClient.h"

#include <algorithm>
#include <cstdlib>
#include <strings.h>

#include "net/Errors.h"
#include "net/OneTimePassword.h"
#include "net/NetText.h"
#include "platform/FileStream.h"

namespace {

// How long a reply to QUIT that has begun may take to end.
constexpr int kQuitReplyMs = 1000;
// After no data connection came, how long the server's own verdict (425)
// is awaited before the accept timeout is reported as the failure.
constexpr int kLateReplyMs = 1000;
// A listing past these limits is not a folder anyone means to read; its
// text, lines and copies stay well inside a few tens of MiB.
constexpr int64_t kMaxListingBytes = 4 << 20;
constexpr size_t kMaxListingLines = 65536;
constexpr int kTLSSendPiece = 256 << 10;

// The received listing, refused past its limit while it arrives.
class TListingStream : public TMemoryStream {
public:
    size_t Write(std::span<const uint8_t> buffer) override
    {
        if (Size() + static_cast<int64_t>(buffer.size()) > kMaxListingBytes)
            throw ENetFTPListingTooLong();
        return TMemoryStream::Write(buffer);
    }
};

std::string FirstWord(const std::string& s)
{
    const std::string t = NetTrim(s);
    return t.substr(0, t.find(' '));
}

std::string Joined(const std::vector<std::string>& lines, const char* separator)
{
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i)
        out += (i ? separator : "") + lines[i];
    return out;
}

bool StartsWithNoCase(const std::string& s, const char* prefix)
{
    return strncasecmp(s.c_str(), prefix, std::char_traits<char>::length(prefix)) == 0;
}

std::string FirstLine(const TNetReply& reply) { return reply.Text.empty() ? std::string() : reply.Text.front(); }

} // namespace

// ------------------------------------------------------------- features

bool TNetExplicitTLSClient::IsFeature(const std::string& name) const
{
    for (const auto& line : Features)
        if (strcasecmp(FirstWord(line).c_str(), name.c_str()) == 0)
            return true;
    return false;
}

std::vector<std::string> TNetExplicitTLSClient::FeatureFacts(const std::string& name) const
{
    std::vector<std::string> facts;
    for (const auto& line : Features) {
        const std::string t = NetTrim(line);
        const size_t space = t.find(' ');
        if (strcasecmp(t.substr(0, space).c_str(), name.c_str()) != 0)
            continue;
        const std::string rest = space == std::string::npos ? std::string() : t.substr(space + 1);
        size_t start = 0;
        for (;;) {
            const size_t semi = rest.find(';', start);
            const std::string item = NetTrim(
                rest.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
            if (!item.empty())
                facts.push_back(item);
            if (semi == std::string::npos)
                break;
            start = semi + 1;
        }
        break;
    }
    return facts;
}

void TNetExplicitTLSClient::SetUseTLS(TNetUseTLS value)
{
    const bool implicitBefore = useTLS_ == utUseImplicitTLS;
    const bool implicitAfter = value == utUseImplicitTLS;
    if (implicitAfter && !implicitBefore && Port == 21)
        Port = 990;
    else if (implicitBefore && !implicitAfter && Port == 990)
        Port = 21;
    useTLS_ = value;
}

// ------------------------------------------------------------- TNetFTP

TNetFTP::TNetFTP() : loginReply_(std::make_unique<TNetReplyFTP>())
{
    Port = 21;
    SetReadTimeout(60000);
}

TNetFTP::~TNetFTP() = default;

std::unique_ptr<TNetReply> TNetFTP::MakeReply() const { return std::make_unique<TNetReplyFTP>(); }

void TNetFTP::SetIOHandler(TNetIOHandler* handler, bool owned)
{
    if (handler && !dynamic_cast<TNetIOHandlerSocket*>(handler)) {
        const std::unique_ptr<TNetIOHandler> refused(owned ? handler : nullptr);
        throw ENetFTPWrongIOHandler();
    }
    TNetTCPConnection::SetIOHandler(handler, owned);
}

void TNetFTP::SetTransferType(TNetFTPTransferType type)
{
    if (type == transferType_ || dataChannel_)
        return;
    if (Connected())
        SendCommand(type == ftASCII ? "TYPE A" : "TYPE I", {200});
    transferType_ = type;
}

void TNetFTP::SendTransferType() { SendCommand(transferType_ == ftASCII ? "TYPE A" : "TYPE I", {200}); }

void TNetFTP::Connect()
{
    // Checked before anything else: the close-on-failure below must never
    // end a connection that is in use.
    if (Connected())
        throw ENetAlreadyConnected();
    // Refused before the server sees anything: no text may end a command
    // line early and append a command of its own.
    NetCheckCommandText("The host name", Host, enLatin1);
    CheckLoginTexts(enLatin1);
    // 1. Fresh connection state.
    serverTimeZone_ = {};
    Features.clear();
    canUseMLSD_ = false;
    languages_.clear();
    tlsInUse_ = false;
    DataPortProtection = ftpdpsClear;
    // Made first: a CA file that cannot be read fails before anything is sent.
    tlsContext_.reset();
    if (useTLS_ != utNoTLSSupport)
        tlsContext_ = std::make_unique<TNetTLSContext>(CAFile);
    bool sendQuitOnError = false;
    try {
        // 2. TCP connect (no proxy scheme is in use).
        TNetTCPClientCustom::Connect();
        // 3. The control connection speaks ISO 8859-1 until the server accepts UTF-8.
        handler_->DefStringEncoding = enLatin1;
        if (useTLS_ == utUseImplicitTLS)
            StartControlTLS();

        // 4. Welcome: at most one preliminary 1xx, then 220.
        ReadReply();
        if (LastReply().NumericCode() / 100 == 1) {
            if (OnBannerWarning)
                OnBannerWarning(*this, Joined(LastReply().FormattedReply(), "\r\n"));
            ReadReply();
        }
        if (LastReply().NumericCode() != 220)
            RaiseExceptionForLastCmdResult();
        sendQuitOnError = true;
        WelcomeReply().Assign(LastReply());

        // 5. HOST names the virtual host; a numeric one goes in brackets.
        if (UseHOST) {
            const auto* binding = Socket() ? Socket()->Binding() : nullptr;
            const bool numeric = binding && Host == binding->PeerIP();
            WriteCommand(numeric ? "HOST [" + Host + "]" : "HOST " + Host);
            if (ReadReply() == 220)
                WelcomeReply().Assign(LastReply());
        }

        // AUTH follows HOST, which names the certificate's host to the server.
        if (useTLS_ == utUseExplicitTLS || useTLS_ == utUseRequireTLS) {
            // A connection whose handshake failed carries nothing more, QUIT neither.
            sendQuitOnError = false;
            NegotiateExplicitTLS();
            sendQuitOnError = true;
        }

        // 6.
        if (OnBannerBeforeLogin)
            OnBannerBeforeLogin(*this, Joined(WelcomeReply().FormattedReply(), "\r\n"));

        // 7.
        if (AutoLogin) {
            Login();
            if (OnAfterClientLogin)
                OnAfterClientLogin(*this);
            SendSyst();
            if (SiteZoneTest())
                SendSiteZone();
            SendTransferType();
            DoStatus(ftpReady, "Connection established");
        } else {
            SendSyst();
            if (AutoFeatures)
                ProcessFeatures();
        }
    } catch (...) {
        // 8. Close; a server whose welcome was not accepted gets no QUIT.
        try {
            Disconnect(sendQuitOnError);
        } catch (const ENetException&) {
        }
        throw;
    }
}

void TNetFTP::StartControlTLS()
{
    auto& stack = static_cast<TNetIOHandlerStack&>(*handler_);
    stack.StartTLS(*tlsContext_, Host, false);
    tlsInUse_ = true;
    if (OnTLSNegotiated)
        OnTLSNegotiated("control connection: " + stack.TLS()->Description());
}

bool TNetFTP::NegotiateExplicitTLS()
{
    const char* command = AUTHCmd == tAuthSSL    ? "AUTH SSL"
                          : AUTHCmd == tAuthTLSC ? "AUTH TLS-C"
                          : AUTHCmd == tAuthTLSP ? "AUTH TLS-P"
                                                 : "AUTH TLS";
    const int code = SendCommand(command);
    // 334: what servers of the older AUTH SSL draft answer.
    if (code == 234 || code == 334) {
        StartControlTLS();
        return true;
    }
    TLSNotAvailable();
    return false;
}

void TNetFTP::TLSNotAvailable()
{
    bool goOn = useTLS_ == utUseExplicitTLS;
    if (goOn && OnTLSNotAvailable)
        OnTLSNotAvailable(*this, goOn);
    if (!goOn) {
        Disconnect(false);
        throw ENetTLSClientTLSNotAvailable();
    }
}

void TNetFTP::ProtectDataConnections()
{
    // A server that refuses raises here: no listing or file goes in clear
    // beside a protected control connection.
    SendCommand("PBSZ 0", {200});
    SendCommand("PROT P", {200});
    DataPortProtection = ftpdpsPrivate;
}

void TNetFTP::CheckLoginTexts(TNetTextEncoding encoding) const
{
    NetCheckCommandText("The user name", Username, encoding);
    NetCheckCommandText("The password", Password, encoding);
    NetCheckCommandText("The account", Account, encoding);
}

TNetTextEncoding TNetFTP::WireEncoding() const { return handler_ ? handler_->DefStringEncoding : enLatin1; }

void TNetFTP::Login()
{
    CheckLoginTexts(WireEncoding());
    if (useTLS_ == utNoTLSSupport && OnTLSNotAvailable) {
        bool goOn = true;
        OnTLSNotAvailable(*this, goOn);
        if (!goOn) {
            Disconnect(false);
            throw ENetTLSClientTLSNotAvailable();
        }
    }
    if (SendCommand("USER " + Username, {230, 232, 331}) == 331) {
        const auto otp = NetOTPResponse(Joined(LastReply().Text, "\n"), Password);
        const int code = SendCommand("PASS " + (otp ? *otp : Password), {230, 332});
        const bool wantsAccount = code == 332 ||
                                  (Joined(LastReply().Text, "\r\n").find("ACCOUNT") != std::string::npos &&
                                   !Account.empty());
        if (wantsAccount) {
            if (Account.empty() && OnNeedAccount)
                OnNeedAccount(*this, Account);
            if (Account.empty())
                RaiseExceptionForLastCmdResult();
            NetCheckCommandText("The account", Account, WireEncoding());
            SendCommand("ACCT " + Account, {202, 230, 500});
        }
    }
    loginReply_->Assign(LastReply());
    if (tlsInUse_)
        ProtectDataConnections();
    if (OnBannerAfterLogin)
        OnBannerAfterLogin(*this, Joined(loginReply_->FormattedReply(), "\r\n"));
    if (AutoFeatures)
        ProcessFeatures();
    SendTransferType();
}

void TNetFTP::SendSyst() { systemType_ = SendCommand("SYST") == 500 ? "Unknown" : FirstLine(LastReply()); }

bool TNetFTP::SiteZoneTest()
{
    const std::string first = FirstLine(WelcomeReply());
    for (const char* server : {"Serv-U ", "BPFTP Server ", "TitanFTP server ", "Titan FTP Server "})
        if (StartsWithNoCase(first, server))
            return true;
    for (const auto& fact : FeatureFacts("SITE"))
        if (strcasecmp(fact.c_str(), "ZONE") == 0)
            return true;
    return false;
}

void TNetFTP::SendSiteZone()
{
    if (SendCommand("SITE ZONE") != 210)
        return;
    const std::string line = FirstLine(LastReply());
    if (line.size() <= 3)
        return;
    // "UTC-300": minutes west of GMT; a text that is no number is ignored.
    const std::string number = NetTrim(line.substr(3));
    char* end = nullptr;
    const long minutes = std::strtol(number.c_str(), &end, 10);
    if (number.empty() || *end != '\0' || minutes < -100000 || minutes > 100000)
        return;
    const long magnitude = minutes < 0 ? -minutes : minutes;
    const double offset = static_cast<double>(magnitude / 60) / 24.0 + static_cast<double>(magnitude % 60) / 1440.0;
    serverTimeZone_.GMTOffset = minutes <= 0 ? offset : -offset;
    serverTimeZone_.GMTOffsetAvailable = true;
}

void TNetFTP::ProcessFeatures()
{
    const int code = SendCommand("FEAT");
    Features.clear();
    if (code == 211 || code == 221) {
        const auto& text = LastReply().Text;
        // Drop the header line and the closing line.
        for (size_t i = 1; i + 1 < text.size(); ++i)
            Features.push_back(text[i]);
    }
    canUseMLSD_ = IsFeature("MLSD") || IsFeature("MLST");
    languages_ = FeatureFacts("LANG");

    std::string client = FirstWord(ClientInfo.ClientName);
    if (!client.empty() && !FirstWord(ClientInfo.ClientVersion).empty()) {
        client += " " + FirstWord(ClientInfo.ClientVersion);
        if (!ClientInfo.PlatformDescription.empty())
            client += " " + ClientInfo.PlatformDescription;
    }
    if (!client.empty() && IsFeature("CLNT"))
        SendCommand("CLNT " + client);

    if (IsFeature("UTF8")) {
        bool accepted = SendCommand("OPTS UTF8 ON") == 200;
        if (!accepted)
            accepted = SendCommand("OPTS UTF-8 NLST") == 200;
        if (accepted)
            handler_->DefStringEncoding = enUTF8;
    }
}

void TNetFTP::ChangeDir(const std::string& folder)
{
    NetCheckCommandText("The folder", folder, WireEncoding());
    SendCommand("CWD " + folder, {200, 250});
}

std::string TNetFTP::CurrentDir()
{
    SendCommand("PWD", {257});
    const std::string line = FirstLine(LastReply());
    const size_t open = line.find('"');
    if (open == std::string::npos)
        return {};
    const size_t close = line.find('"', open + 1);
    return line.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
}

void TNetFTP::TransferData(const std::string& command, const TNetReplyCodes& accepted,
                           const std::function<void(TNetIOHandlerStack&)>& move)
{
    // Also when the caller logged in by hand, without Login.
    if (tlsInUse_ && DataPortProtection != ftpdpsPrivate)
        ProtectDataConnections();
    // 1.
    DoStatus(ftpTransfer, "Starting FTP transfer");
    std::exception_ptr failure;
    // A limit of our own that ended the transfer outranks the server's
    // account of the broken connection.
    bool ownLimit = false;
    bool acceptTimedOut = false;
    bool stalled = false;
    // Set once the transfer command went out: only a 1xx answer to it
    // means a final reply will follow.
    bool commandSent = false;
    try {
        // 2. The data channel and its handler.
        dataChannel_ = std::make_unique<TNetSimpleServer>();
        auto data = std::make_unique<TNetIOHandlerStack>();
        data->IPVersion = Socket()->IPVersion;
        // Without a transfer limit of its own, a data connection waits no
        // longer than the control connection would.
        data->ReadTimeout = TransferTimeout > 0 ? TransferTimeout : ReadTimeout();
        // Under TLS larger pieces mean fewer reads of the file and fuller records.
        data->SendBufferSize = DataPortProtection == ftpdpsPrivate ? std::max(handler_->SendBufferSize, kTLSSendPiece)
                                                                   : handler_->SendBufferSize;
        data->RecvBufferSize = handler_->RecvBufferSize;
        data->LargeStream = true;
        data->WorkTarget = this;
        dataChannel_->SetIOHandler(std::move(data));
        dataChannel_->IPVersion = Socket()->IPVersion;

        // 3. Listen on the control connection's local address.
        dataChannel_->BoundIP = Socket()->Binding()->IP;
        dataChannel_->BoundPort = DataPort;
        dataChannel_->BoundPortMin = DataPortMin;
        dataChannel_->BoundPortMax = DataPortMax;
        // Only the server may deliver or take the data.
        dataChannel_->AcceptOnlyFrom = Socket()->Binding()->PeerIP();
        if (OnDataChannelCreate)
            OnDataChannelCreate(*this, *dataChannel_);
        dataChannel_->BeginListen();

        // 4. PORT h1,h2,h3,h4,p1,p2; an IPv6 address, which PORT cannot
        // carry, goes in the extended form EPRT |2|address|port|.
        std::string address = ExternalIP.empty() ? dataChannel_->Binding()->IP : ExternalIP;
        const uint16_t port = dataChannel_->Binding()->Port;
        if (address.find(':') != std::string::npos) {
            SendCommand("EPRT |2|" + address + "|" + std::to_string(port) + "|", {200});
        } else {
            for (char& c : address)
                if (c == '.')
                    c = ',';
            SendCommand("PORT " + address + "," + std::to_string(port / 256) + "," + std::to_string(port % 256), {200});
        }

        // 5.-7.
        commandSent = true;
        SendCommand(command, accepted);
        dataChannel_->Listen(ListenTimeout);
        auto& stack = static_cast<TNetIOHandlerStack&>(*dataChannel_->IOHandler());
        // The server connected to us, yet we are the TLS client (RFC 4217).
        if (DataPortProtection == ftpdpsPrivate && tlsContext_) {
            stack.StartTLS(*tlsContext_, Host, true);
            if (OnTLSNegotiated)
                OnTLSNegotiated("data connection: " + stack.TLS()->Description() +
                                (stack.TLS()->Resumed() ? ", session resumed" : ", new session (not resumed)"));
        }
        move(stack);
    } catch (const ENetFTPListingTooLong&) {
        failure = std::current_exception();
        ownLimit = true;
    } catch (const ENetWriteTimeout&) {
        // The server stopped taking the data: it is not waited for again.
        failure = std::current_exception();
        stalled = true;
    } catch (const ENetAcceptTimeout&) {
        failure = std::current_exception();
        acceptTimedOut = true;
    } catch (...) {
        failure = std::current_exception();
    }
    // 8. Close the data connection, then the final reply when the server
    // began the transfer; a failure before it (no listener, PORT refused, a
    // transfer command answered without 1xx) ends here. A reply refusing
    // the transfer replaces an earlier failure; a silent or closed control
    // connection does not hide it.
    if (dataChannel_) {
        if (OnDataChannelDestroy)
            OnDataChannelDestroy(*this, *dataChannel_);
        dataChannel_.reset();
    }
    if (!commandSent || LastReply().NumericCode() / 100 != 1) {
        DoStatus(ftpAborted, "Transfer aborted");
    } else if (ownLimit) {
        // A listing past its limit is abandoned at once: the server is told
        // to stop, and what it says to that gets a moment, not a minute.
        DoStatus(ftpAborted, "Transfer aborted");
        try {
            WriteCommand("ABOR");
            for (int i = 0; i < 2 && ReadReplyWithin(kLateReplyMs) / 100 == 4; ++i) { }
        } catch (const ENetException&) {
        }
    } else {
        DoStatus(ftpReady, "Transfer complete");
        try {
            if (acceptTimedOut || stalled)
                ReadReplyWithin(kLateReplyMs, {226, 225, 250});
            else
                ReadReply({226, 225, 250});
        } catch (const ENetReadTimeout&) {
            if (failure)
                std::rethrow_exception(failure);
            throw;
        } catch (const ENetConnClosedGracefully&) {
            if (failure)
                std::rethrow_exception(failure);
            throw ENetFTPTransferUnconfirmed();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

void TNetFTP::List(std::vector<std::string>* destination, const std::string& specifier, bool details)
{
    NetCheckCommandText("The listing specifier", specifier, WireEncoding());
    TListingStream received;
    auto receive = [&](TNetIOHandlerStack& data) { data.ReadStream(received, -1, true); };
    if (details && UseMLIS && canUseMLSD_) {
        TransferData(NetTrim("MLSD " + specifier), {125, 150, 154}, receive);
        listResult_.Details = true;
        listResult_.MachineListing = true;
    } else {
        const TNetFTPTransferType before = transferType_;
        if (before != ftASCII)
            SetTransferType(ftASCII);
        try {
            TransferData(NetTrim(std::string(details ? "LIST" : "NLST") + " " + specifier), {125, 150, 154}, receive);
        } catch (...) {
            if (before != ftASCII) {
                try {
                    SetTransferType(before);
                } catch (const ENetException&) {
                    // The transfer's own failure is the one to report.
                }
            }
            throw;
        }
        listResult_.Details = details;
        listResult_.MachineListing = false;
        if (before != ftASCII)
            SetTransferType(before);
    }
    std::string text = NetDecodeText(received.Bytes(), handler_->DefStringEncoding);
    std::vector<uint8_t>().swap(received.Bytes());
    listResult_.Lines.clear();
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            if (listResult_.Lines.size() >= kMaxListingLines) {
                listResult_.Lines.clear();
                throw ENetFTPListingTooLong();
            }
            listResult_.Lines.push_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < text.size())
        listResult_.Lines.push_back(text.substr(start));
    if (destination)
        *destination = listResult_.Lines;
    if (OnRetrievedDir)
        OnRetrievedDir(*this);
}

void TNetFTP::Put(const std::string& localHostFile, const std::string& remoteName, bool append)
{
    std::string name = remoteName;
    if (name.empty()) {
        const size_t slash = localHostFile.find_last_of("/\\");
        name = slash == std::string::npos ? localHostFile : localHostFile.substr(slash + 1);
    }
    THostFileStream file(localHostFile, fmOpenRead);
    Put(file, name, append);
}

void TNetFTP::Put(TStream& source, const std::string& remoteName, bool append)
{
    if (remoteName.empty())
        throw ENetFTPUploadFileNameCanNotBeEmpty();
    NetCheckCommandText("The remote name", remoteName, WireEncoding());
    // Only the server's final 2xx says the file was stored: a server that
    // took every byte and then closed or fell silent may have dropped it.
    auto send = [&](TNetIOHandlerStack& data) {
        try {
            data.WriteStream(source, append ? -1 : 0, false);
            data.CloseSendingAndAwaitClose();
        } catch (const ENetConnClosedGracefully&) {
            // The data connection's close, not the control connection's.
            throw ENetTransferIncomplete();
        }
    };
    TransferData((append ? "APPE " : "STOR ") + remoteName, {125, 150}, send);
    if (OnAfterPut)
        OnAfterPut(*this);
}

void TNetFTP::Get(const std::string& remoteName, TStream& destination)
{
    if (remoteName.empty())
        throw ENetFTPUploadFileNameCanNotBeEmpty();
    NetCheckCommandText("The remote name", remoteName, WireEncoding());
    TransferData("RETR " + remoteName, {125, 150, 154},
                 [&](TNetIOHandlerStack& data) { data.ReadStream(destination, -1, true); });
    if (OnAfterGet)
        OnAfterGet(*this);
}

void TNetFTP::NotifyPeerOfDisconnect()
{
    // QUIT is a courtesy: a connection that breaks meanwhile is closed anyway.
    try {
        if (!handler_ || !handler_->Connected())
            return;
        WriteCommand("QUIT");
        // A reply begun within the 10 ms gets a moment to end, not a minute.
        if (handler_->Connected() && (!handler_->InputBuffer().Empty() || handler_->Readable(10)))
            ReadReplyWithin(kQuitReplyMs);
    } catch (const ENetException&) {
    }
}
