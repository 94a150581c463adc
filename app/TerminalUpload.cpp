/*
 * Runs the upload of a product's last backup for the terminal. Verbose hooks echo the FTP dialogue
 * to the error stream with passwords masked, network calls run inline, and the session's result or
 * any raised error becomes the exit status.
 */
#include "app/TerminalUpload.h"

#include <ostream>

#include "app/BackupSession.h"
#include "app/TerminalFrontEnd.h"
#include "app/TerminalUi.h"

std::string MaskedDialogueLine(std::string line, const std::string& password)
{
    if (line.starts_with("PASS "))
        return "PASS ****";
    if (password.empty())
        return line;
    // Each search resumes 4 characters past the match, just after the inserted mask, so "331 abc
    // ok abc" with password "abc" becomes "331 **** ok ****". An empty password returns early
    // because find would match it at every position.
    for (size_t at = line.find(password); at != std::string::npos; at = line.find(password, at + 4))
        line.replace(at, password.size(), "****");
    return line;
}

int RunTerminalUpload(TBackupSession& session, const std::string& code, const std::string& name, bool verbose,
                      TTerminalUi& ui, std::ostream& err)
{
    TNetFTP& ftp = session.Upload.NetFTP1;
    if (verbose) {
        ftp.OnCommandSent = [&](const std::string& line) {
            err << "> " << MaskedDialogueLine(line, ftp.Password) << std::endl;
        };
        ftp.OnReplyRead = [&](const TNetReply& reply) {
            for (const auto& line : reply.FormattedReply())
                err << "< " << MaskedDialogueLine(line, ftp.Password) << std::endl;
        };
        ftp.OnTLSNegotiated = [&](const std::string& text) { err << "* TLS " << text << std::endl; };
    }
    // Nothing to repaint here: the client's calls run in place.
    session.Upload.RunNetworkCall = nullptr;
    try {
        session.SenderName = name;
        const TActionOutcome outcome = session.UploadLastBackup(code);
        return ExitStatusOf(outcome, {});
    } catch (const std::exception& e) {
        // The window's general error display, on the error stream.
        ui.ShowError(e.what());
        return kExitFailed;
    }
}
