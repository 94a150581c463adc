/*
 * Uploads a product's backup archive to the support FTP server, speaking to the user only through
 * the UI port. UploadLastBackup refuses a second upload inside the first, takes the product lock
 * and runs Transmit. Transmit checks the archive and name, asks for confirmation, connects
 * (ConnectToWebSite), enters and verifies the support folder, and stores the file (SendFile).
 * EndUpload follows on every exit, exceptions included. Each client call passes through Network so
 * the window can keep repainting. FtpConnected lasts across uploads and is cleared by the
 * disconnect event, or by NoteClosedConnection when the client dropped the connection on its own.
 */
#include "app/UploadActions.h"

#include "app/ProductLock.h"
#include "app/SupportRoutines.h"
#include "net/Errors.h"
#include "platform/Drives.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/WinPath.h"

#include <cctype>
#include <optional>

namespace {

// The client's work events are the upload's only while it sends the file.
class TWorkEventsReset {
public:
    // Holds the client only to clear its work handlers in the destructor. SendFile's handlers
    // capture its local size and remoteName by reference, so they must not fire after that
    // function returns.
    explicit TWorkEventsReset(TNetComponent& component) : component_(component) { }
    ~TWorkEventsReset()
    {
        component_.OnWorkBegin = nullptr;
        component_.OnWork = nullptr;
    }
    TWorkEventsReset(const TWorkEventsReset&) = delete;
    TWorkEventsReset& operator=(const TWorkEventsReset&) = delete;

private:
    TNetComponent& component_;
};

// Blanks and control characters off both ends.
std::string_view Trimmed(std::string_view s)
{
    // The cast to unsigned char keeps bytes of 0x80 and above, which are negative as plain char,
    // from counting as blanks.
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.remove_suffix(1);
    return s;
}

} // namespace

std::string UploadQuestion(std::string_view remoteName)
{
    return "This will transmit the backup file to Tessaro, Inc. as \"" + std::string(remoteName) + "\". Are you sure?";
}

bool SplitSupportServer(std::string_view server, std::string& host, uint16_t& port)
{
    // Only the first colon splits, so "a:b:c" fails on the non-digit in "b:c". Without a colon the
    // port is 21, and only an empty host fails.
    const size_t colon = server.find(':');
    if (colon == std::string_view::npos) {
        host = std::string(server);
        port = 21;
        return !host.empty();
    }
    const std::string_view digits = server.substr(colon + 1);
    // At most five digits keeps stoi from overflowing, and the range check then rejects "0" and
    // 65536 to 99999. For example, "host:2121" gives host "host" and port 2121, while ":21" and
    // "host:" fail.
    if (colon == 0 || digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    const int value = std::stoi(std::string(digits));
    if (value < 1 || value > 65535)
        return false;
    host = std::string(server.substr(0, colon));
    port = static_cast<uint16_t>(value);
    return true;
}

TUploadActions::TUploadActions(TUiPort& ui, std::string& uploadedFileName, const std::string& supportServer)
    : ui_(ui), uploadedFileName_(uploadedFileName), supportServer_(supportServer)
{
    NetFTP1.IPVersion = Net_IPv4;
    NetFTP1.AutoLogin = true;
    NetFTP1.ProxySettings.ProxyType = fpcmNone;
    NetFTP1.ProxySettings.Port = 0;
    // The connected event marks that an attempt reached the server. ConnectToWebSite uses this to
    // tell a refused login from a server it never reached.
    NetFTP1.OnDisconnected = [this](TNetComponent&) { NetFTP1Disconnected(); };
    NetFTP1.OnConnected = [this](TNetComponent&) { reached_ = true; };
}

TActionOutcome TUploadActions::UploadLastBackup(std::string_view code, const std::string& location,
                                                const std::string& name)
{
    // The window repaints during the waits; a click that still gets through
    // must not start a second upload inside the first.
    if (busy_)
        return aoCancelled;
    const TProduct* product = FindProduct(code);
    if (product == nullptr)
        throw Exception("Cannot find product in table. Contact support.");
    // The lock is held until this function returns. While it waits for another action on the same
    // product, the status label names that action.
    const TProductLock lock(code, "upload", ProductLockWait,
                            [this](const std::string& running) { Status(running + " is running: waiting ..."); });
    busy_ = true;
    TActionOutcome outcome;
    // EndUpload also runs on the rethrow path, so an exception still restores the cursor, closes
    // the connection and clears busy_.
    try {
        outcome = Transmit(*product, location, name);
    } catch (...) {
        EndUpload();
        throw;
    }
    EndUpload();
    return outcome;
}

std::string TUploadActions::RemoteNameFor(const TProduct& product, const std::string& localFile,
                                          const std::string& name)
{
    // The checks run in this order, so a missing archive is reported before any problem with the
    // name, and both before the drive check.
    if (!FileExists(localFile)) {
        ui_.ShowError(kUploadNoBackupFile);
        return {};
    }
    const std::string filtered = KeepAlphaNumeric(name);
    // A blank name asks for a name. A name with text but nothing left after filtering asks for
    // letters only.
    if (Trimmed(name).empty() || filtered.empty()) {
        ui_.ShowError(Trimmed(name).empty() ? kUploadEnterName : kUploadLettersOnly);
        if (FocusName)
            FocusName();
        return {};
    }
    // The drive type is asked of the root of the fully expanded path, so a relative location is
    // judged by the drive it resolves to.
    if (GetDriveType(ExtractFileDrive(ExpandFileName(localFile)) + "\\") == dtRemovable) {
        ui_.ShowError(kUploadDisketteBackup);
        return {};
    }
    return filtered + std::string(product.UploadEnding);
}

TActionOutcome TUploadActions::Transmit(const TProduct& product, const std::string& location, const std::string& name)
{
    // Cleared first so a refused, cancelled or failed upload leaves no name behind. It is set only
    // after the file is stored.
    uploadedFileName_.clear();
    const std::string localFile = IncludeTrailingBackslash(location) + std::string(product.UploadName);
    const std::string remoteName = RemoteNameFor(product, localFile, name);
    if (remoteName.empty())
        return aoFailed;
    // No, Cancel and any other result end as aoCancelled without touching the network.
    if (ui_.MessageDlg(UploadQuestion(remoteName), mtConfirmation, {mbYes, mbNo, mbCancel}) != mrYes)
        return aoCancelled;

    Hourglass(true);
    Status(kUploadConnecting);
    // Lets the status text and cursor show before the connect blocks.
    ui_.ProcessMessages();
    // On failure each step has already shown its own error, and EndUpload still closes the
    // connection.
    if (!ConnectToWebSite() || !EnterSupportFolder())
        return aoFailed;
    if (!SendFile(localFile, remoteName))
        return aoFailed;
    // The cursor is restored before the success box appears, so the box does not sit under an
    // hourglass.
    Hourglass(false);
    Status(kUploadDone);
    uploadedFileName_ = remoteName;
    ui_.ShowInformation(kUploadTransmitted);
    return aoCompleted;
}

bool TUploadActions::EnterSupportFolder()
{
    const std::string folder(kSupportFolder);
    try {
        ChangeDirectory(folder);
    } catch (const std::exception&) {
        // Where the server stands now is what counts: PWD decides.
    }
    std::string current;
    bool answered = true;
    try {
        Network([&] { current = NetFTP1.CurrentDir(); });
    } catch (const std::exception&) {
        answered = false;
    }
    // The reply must name the folder exactly. A PWD that raised counts as a mismatch.
    if (answered && current == folder)
        return true;
    Hourglass(false);
    ui_.ShowError(kUploadDirChangeError);
    return false;
}

bool TUploadActions::SendFile(const std::string& localFile, const std::string& remoteName)
{
    Status(kUploadUploading);
    ui_.ProcessMessages();
    try {
        const std::string remotePath = std::string(kSupportFolder) + "/" + remoteName;
        // A local path that maps to no host file raises inside the try, so it is reported like a
        // failed STOR.
        const auto hostFile = HostPathOf(localFile);
        if (!hostFile)
            throw Exception("\"" + localFile + "\" is on no drive of this machine.");
        // The data connection counts what it sends on the client.
        int64_t size = 0;
        // Only write-mode events belong to the upload. The begin event's maximum is kept as the
        // total that each progress report is measured against.
        NetFTP1.OnWorkBegin = [&size](TNetComponent&, TWorkMode mode, int64_t max) {
            if (mode == wmWrite)
                size = max;
        };
        NetFTP1.OnWork = [this, &size, &remoteName](TNetComponent&, TWorkMode mode, int64_t count) {
            if (mode == wmWrite)
                ui_.Progress(remoteName, count, size);
        };
        // Declared after the handlers are set, so leaving the try block, normally or by exception,
        // clears them before the catch runs.
        TWorkEventsReset reset(NetFTP1);
        Network([&] {
            // Binary mode is set again because ChangeDirectory left the client in ASCII mode for
            // the listing.
            NetFTP1.SetTransferType(ftBinary);
            NetFTP1.Put(*hostFile, remotePath, false);
        });
    } catch (const std::exception&) {
        Hourglass(false);
        ui_.ShowError(kUploadPutException);
        return false;
    }
    return true;
}

void TUploadActions::EndUpload()
{
    Hourglass(false);
    // QUIT is sent only when a connection is believed open. Any failure of it is swallowed so the
    // rest of the cleanup still runs.
    if (FtpConnected) {
        try {
            Network([this] { NetFTP1.Disconnect(true); });
        } catch (const std::exception&) {
            // The connection is closed whatever the QUIT met.
        }
    }
    // Catches a connection the server dropped without the disconnect event.
    NoteClosedConnection();
    ui_.SetLabelText(kFileLabel, "");
    // Cleared last, so a click arriving during the cleanup's waits is still refused.
    busy_ = false;
}

std::string TUploadActions::ConfigureTLS()
{
    std::string mode;
    // The value is trimmed and lowercased, so " Explicit " selects explicit TLS. An unknown value
    // returns before the CA file is touched and leaves the TLS mode as it was.
    for (const char c : Trimmed(SupportTLS))
        mode += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (mode.empty() || mode == "none")
        NetFTP1.SetUseTLS(utNoTLSSupport);
    else if (mode == "explicit")
        NetFTP1.SetUseTLS(utUseExplicitTLS);
    else if (mode == "required")
        NetFTP1.SetUseTLS(utUseRequireTLS);
    else if (mode == "implicit")
        NetFTP1.SetUseTLS(utUseImplicitTLS);
    else
        return "SupportTLS \"" + SupportTLS + "\" is none of none, explicit, required, implicit.";
    // Cleared each time so an emptied SupportCAFile falls back to the system's authorities instead
    // of keeping an earlier file.
    NetFTP1.CAFile.clear();
    const std::string caFile(Trimmed(SupportCAFile));
    if (!caFile.empty()) {
        // A path of the machine (C:\Certs\ca.pem) or of the host (/etc/...).
        const bool hostPath = caFile.front() == '/';
        const auto path = hostPath ? std::optional<std::string>(caFile) : HostPathOf(caFile);
        if (!path)
            return "SupportCAFile \"" + caFile + "\" is on no drive of this machine.";
        NetFTP1.CAFile = *path;
    }
    return {};
}

bool TUploadActions::ConnectToWebSite()
{
    // Drops a stale FtpConnected first, so a connection the server closed since the last upload is
    // opened afresh.
    NoteClosedConnection();
    // Why TLS failed, told with "Cannot connect": another try will not mend it.
    std::string tlsReason;
    if (!FtpConnected) {
        std::string host;
        uint16_t port = 0;
        bool addressed = SplitSupportServer(supportServer_, host, port);
        // A TLS configuration problem stops all attempts, and its reason is shown with the connect
        // error.
        tlsReason = ConfigureTLS();
        if (!tlsReason.empty())
            addressed = false;
        // Implicit TLS has a port of its own.
        if (NetFTP1.UseTLS() == utUseImplicitTLS && supportServer_.find(':') == std::string::npos)
            port = 990;
        // Candidates are tried in order, each on a fresh connect, until one logs in. For example,
        // if the server answered but refused candidate 1, reached_ is true and candidate 2 is
        // tried; an error before reaching the server ends the loop.
        for (int i = 1; addressed && i <= kPasswordCount && !NetFTP1.Connected(); ++i) {
            reached_ = false;
            try {
                NetFTP1.Username = std::string(kSupportUser);
                NetFTP1.Password = DecodeDigitGroups(ScrambledPassword(i));
                NetFTP1.Host = host;
                NetFTP1.Port = port;
                Network([this] { NetFTP1.Connect(); });
            } catch (const ENetReplyRFCError&) {
                // A refused login: the next password may be the one.
                if (!reached_)
                    break;
            } catch (const ENetTLSHandshakeFailed& e) {
                // The TLS catches come before std::exception so their reason is kept for the
                // message.
                tlsReason = e.what();
                break;
            } catch (const ENetTLSError& e) {
                tlsReason = e.what();
                break;
            } catch (const ENetTLSClientTLSNotAvailable& e) {
                tlsReason = e.what();
                break;
            } catch (const std::exception&) {
                // Unreached, silent or broken: another password cannot help.
                break;
            }
        }
        // Set only from the client's actual state, so a loop that ended by break leaves it false.
        if (NetFTP1.Connected())
            FtpConnected = true;
    }
    if (!FtpConnected) {
        Hourglass(false);
        ui_.ShowError(tlsReason.empty() ? std::string(kUploadCannotConnect)
                                        : std::string(kUploadCannotConnect) + " (" + tlsReason + ")");
        ui_.SetCursor(crDefault);
    }
    return FtpConnected;
}

void TUploadActions::ChangeDirectory(const std::string& folder)
{
    Network([&] {
        NetFTP1.ChangeDir(folder);
        NetFTP1.SetTransferType(ftASCII);
    });
    // The list is emptied before listing so a failed LIST leaves none of an earlier folder's
    // entries.
    SetDirList({});
    std::vector<std::string> lines;
    Network([&] { NetFTP1.List(&lines, "", true); });
    // Removes a leading summary line such as "total 8", which Unix-style listings put first.
    if (!lines.empty() && lines.front().find("total") != std::string::npos)
        lines.erase(lines.begin());
    SetDirList(std::move(lines));
}

void TUploadActions::NetFTP1Disconnected() { FtpConnected = false; }

void TUploadActions::NoteClosedConnection()
{
    if (FtpConnected && !NetFTP1.Connected())
        FtpConnected = false;
}

void TUploadActions::Network(const std::function<void()>& call)
{
    // Without a runner the call executes right here, and its exceptions reach the caller directly.
    if (RunNetworkCall)
        RunNetworkCall(call);
    else
        call();
}

void TUploadActions::Status(std::string_view text) { ShowStatus(ui_, text); }

void TUploadActions::Hourglass(bool on)
{
    // Changes the cursor only on a real change, so the repeated Hourglass(false) calls on failure
    // paths reach the UI port once.
    if (on == hourglass_)
        return;
    hourglass_ = on;
    ui_.SetCursor(on ? crHourGlass : crDefault);
}

void TUploadActions::SetDirList(std::vector<std::string> lines)
{
    LBDirList = std::move(lines);
    // The handler sees the stored list, not the moved-from argument.
    if (OnDirList)
        OnDirList(LBDirList);
}
