// The upload to support behind the four location links: the product's last
// backup archive is stored in the support folder of the support FTP server
// under the user's name and the product, over the program's FTP client.
//
// Like the backup actions it lives outside the window class and speaks to
// the user only through the user-interface port, so the window and the
// terminal front end run the same upload. It owns the FTP client NetFTP1.
//
// Decisions where the upload's flow leaves a choice:
// - A PWD that fails (no reply, or not 257) ends like a PWD naming another
//   folder: "Transmit not successful. (Dir change error)", cursor back,
//   QUIT and close, LblFile emptied.
// - A control connection the server closed clears FtpConnected (the client
//   closes such a connection without its disconnect event), so the next
//   click connects afresh instead of failing at the folder steps.
// - A connect attempt that never reached the server (refused, host not
//   resolved, unreachable) ends the password candidates at once: another
//   password cannot help, and seven waits would keep the user for minutes.
//   So does a server that reached us but failed other than by refusing the
//   login (no welcome, a failed TLS handshake or certificate check).
// - TLS (SupportTLS, SupportCAFile): see ConfigureTLS. A failure that TLS
//   caused adds its reason to "Cannot connect ...".
// - A backup on a removable drive (diskettes) is not sent: the drive holds
//   one disk of what may be a set, never the whole backup.
#pragma once

#include <cstdint>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/BackupActions.h"
#include "app/Products.h"
#include "net/FtpClient.h"
#include "platform/UiPort.h"

// What the user sees, as the failure table of the upload has it.
inline constexpr std::string_view kUploadNoBackupFile =
    "The backup file does not exist. Please create the backup file, first, and then transmit to Support.";
inline constexpr std::string_view kUploadEnterName = "Please enter your name.";
inline constexpr std::string_view kUploadLettersOnly = "Please enter your name using only letters.";
inline constexpr std::string_view kUploadCannotConnect =
    "Cannot connect to the Tessaro, Inc. website. Please exit and try again later.";
inline constexpr std::string_view kUploadDirChangeError = "Transmit not successful. (Dir change error)";
inline constexpr std::string_view kUploadPutException = "Transmit not successful. (Put exception)";
inline constexpr std::string_view kUploadTransmitted = "Transmit successful.";
inline constexpr std::string_view kUploadDisketteBackup =
    "The backup is on diskettes, which may hold only one part of it. Please make a backup to the hard drive, and "
    "then transmit that file to Support.";
// The status label's texts.
inline constexpr std::string_view kUploadConnecting = "Connecting to Tessaro, Inc. website ...";
inline constexpr std::string_view kUploadUploading = "Uploading ...";
inline constexpr std::string_view kUploadDone = "Transmit Successful";

inline constexpr std::string_view kSupportFolder = "/public_html/ftp/soft/files/tosupport";
inline constexpr std::string_view kSupportUser = "fwhdlx0";

// The confirmation question for a remote name.
std::string UploadQuestion(std::string_view remoteName);

// "host" or "host:port" (port 1 to 65535); false for anything else.
bool SplitSupportServer(std::string_view server, std::string& host, uint16_t& port);

class TUploadActions {
public:
    // uploadedFileName and supportServer are the window unit's program-wide
    // values: the first is set here, the second read at each connect.
    TUploadActions(TUiPort& ui, std::string& uploadedFileName, const std::string& supportServer);
    TUploadActions(const TUploadActions&) = delete;
    TUploadActions& operator=(const TUploadActions&) = delete;

    // The whole upload of the product's archive found at location (the
    // location label's caption) for the name as typed. aoCompleted only
    // after "Transmit successful."; aoCancelled when the question was not
    // answered Yes (or an upload is already running); aoFailed after an
    // error box. Unexpected errors are raised; every way out gives the
    // cursor back, closes the connection and empties LblFile.
    TActionOutcome UploadLastBackup(std::string_view code, const std::string& location, const std::string& name);
    // The design's name of the location links' handler.
    TActionOutcome LblCORVLocClick(std::string_view code, const std::string& location, const std::string& name)
    {
        return UploadLastBackup(code, location, name);
    }

    // Connects and logs in unless connected, trying the password
    // candidates in order on fresh connections; says why when it fails.
    bool ConnectToWebSite();
    // CWD, TYPE A, and the folder's listing into LBDirList without its
    // "total" line. Raises what the client raises.
    void ChangeDirectory(const std::string& folder);
    // NetFTP1's disconnect event.
    void NetFTP1Disconnected();

    TNetFTP NetFTP1;
    bool FtpConnected = false;
    // The registry values of the same names: "none" (or empty), "explicit",
    // "required" or "implicit"; and a file of certificate authorities to
    // trust instead of the system's, a path of the machine or of the host.
    std::string SupportTLS;
    std::string SupportCAFile;
    // The support folder's listing; nothing reads it but the window's
    // hidden list box.
    std::vector<std::string> LBDirList;

    // Runs one call of the FTP client to its end. The window runs it so
    // that it repaints meanwhile; unset, it runs right here.
    std::function<void(const std::function<void()>& call)> RunNetworkCall;
    // How long an upload waits for another action on the same product.
    std::chrono::milliseconds ProductLockWait{10000};
    // Told of every change of LBDirList.
    std::function<void(const std::vector<std::string>&)> OnDirList;
    // Puts the focus on the name field.
    std::function<void()> FocusName;

private:
    // Sets NetFTP1's TLS from SupportTLS and SupportCAFile; the reason the
    // values are unusable, or "".
    std::string ConfigureTLS();
    TActionOutcome Transmit(const TProduct& product, const std::string& location, const std::string& name);
    // The name the archive is stored under; "" after saying why it is not
    // sent (no archive, no usable name, a diskette).
    std::string RemoteNameFor(const TProduct& product, const std::string& localFile, const std::string& name);
    // CWD to the support folder, checked by PWD; false after saying so.
    bool EnterSupportFolder();
    // STOR of the archive, its bytes reported; false after saying so.
    bool SendFile(const std::string& localFile, const std::string& remoteName);
    void EndUpload();
    void Network(const std::function<void()>& call);
    void Status(std::string_view text);
    void Hourglass(bool on);
    void SetDirList(std::vector<std::string> lines);
    // FtpConnected no longer stands when the server has closed the connection.
    void NoteClosedConnection();

    TUiPort& ui_;
    std::string& uploadedFileName_;
    const std::string& supportServer_;
    bool busy_ = false;
    bool hourglass_ = false;
    // The current connect attempt reached the server.
    bool reached_ = false;
};
