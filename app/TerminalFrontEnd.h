// The terminal front end: the product buttons' actions from a command line,
// for unattended and scheduled backups and for support staff on a remote
// shell.
//
//   vornbackup backup  PRODUCT (--floppy [LETTER] | --file PATH | --last) [--yes] [--quiet]
//   vornbackup restore PRODUCT (--floppy [LETTER] | --file PATH | --last) [--yes] [--quiet]
//   vornbackup upload  PRODUCT --name NAME [--yes] [--verbose] [--quiet]
//   vornbackup list    PRODUCT [--file PATH]
//   vornbackup verify  PRODUCT [--file PATH] [--quiet]
//   vornbackup --help | --version
//
// It runs the window's own start-up and product discovery on the session
// the window draws (same machine, settings tables and texts), then the same
// actions the window's buttons run, speaking through TTerminalUi. No window,
// no display and no toolkit application object are made.
//
// A further command is one more entry of TTerminalCommand, its words in
// ParseTerminalArguments, its lines in the help text, and its case in
// RunTerminalCommand.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "app/BackupActions.h"
#include "platform/Exception.h"

enum TTerminalCommand { tcHelp, tcVersion, tcBackup, tcRestore, tcUpload, tcList, tcVerify };

struct TTerminalRequest {
    TTerminalCommand Command = tcHelp;
    std::string Product; // code or name, as typed
    bool Floppy = false; // --floppy: the diskette drive
    std::string Letter; // its letter, upper case; "" for the stored one
    std::string File; // --file: the path as typed
    bool Yes = false; // --yes
    std::string Name; // --name: the name an upload is sent under, as typed
    bool Verbose = false; // --verbose: an upload's FTP dialogue
    bool Last = false; // --last: the file at the location the window shows
    bool Quiet = false; // --quiet: errors only
};

// Exit statuses.
constexpr int kExitCompleted = 0;
constexpr int kExitFailed = 1; // failed or cancelled
constexpr int kExitUsage = 2;
constexpr int kExitLeftOut = 3; // completed, files left out (named on standard error)

// A command line that does not say what to do; the text says why.
class ETerminalUsage : public Exception {
public:
    using Exception::Exception;
};

// The arguments after the program name. Raises ETerminalUsage.
TTerminalRequest ParseTerminalArguments(const std::vector<std::string>& args);

// What --help prints.
std::string TerminalHelpText();

// The Windows path of a --file argument: a machine path (C:\Backups\x.zip)
// as it is, a host path (absolute, or relative to the current folder)
// under the drive that maps it. "" when no drive does.
std::string MachinePathOf(const std::string& typed);

// The exit status of an action that ran to its end without raising.
int ExitStatusOf(TActionOutcome outcome, const std::vector<TSkippedFile>& skipped);

// The whole run: arguments, start-up, the action. Needs no display.
// liveWidth: the columns of the terminal `out` writes to, which then shows
// one progress line in place of the files' names; 0 when it is no terminal.
// Returns the exit status.
int RunTerminalFrontEnd(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
                        int liveWidth = 0);
