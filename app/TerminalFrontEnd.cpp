/*
 * Runs the product buttons' actions from a command line. ParseTerminalArguments turns the
 * arguments into a TTerminalRequest: ReadArgument reads each word, and CheckCombination rejects
 * options that do not go together. RunTerminalFrontEnd prints help or the version, or builds a
 * TTerminalUi and puts any --file path into its DialogAnswer. It then calls RunAction, which opens
 * the session as the window's start-up does and sends the request to list, verify, upload or
 * RunBackRest. Every failure becomes an exit status, and the message goes to the error stream or
 * the port.
 */
#include "app/TerminalFrontEnd.h"

#include <filesystem>
#include <istream>
#include <ostream>

#include "app/Products.h"
#include "app/BackupSession.h"
#include "app/TerminalArchives.h"
#include "app/TerminalUi.h"
#include "app/TerminalUpload.h"
#include "VornVersion.h"
#include "platform/Drives.h"
#include "platform/FileName.h"
#include "platform/ShownText.h"
#include "platform/TextCase.h"
#include "platform/WinPath.h"

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "A", "a" or "A:" -> "A"; "" for anything else.
std::string DriveLetterOf(const std::string& arg)
{
    // Only a one-letter argument, or a letter followed by a colon, counts as a drive: "b:" gives
    // "B", while "b:\" and "bc" give "".
    if ((arg.size() == 1 || (arg.size() == 2 && arg[1] == ':')) && IsLetter(arg[0]))
        return UpperCase(arg.substr(0, 1));
    return {};
}

// Compares with SameText against both the code and the caption and returns the first match in
// ProductList order. It returns nullptr when nothing matches; CheckCombination refuses such a
// product, so later callers can dereference the result.
const TProduct* ProductNamed(const std::string& typed)
{
    for (const auto& p : ProductList)
        if (SameText(typed, p.Code) || SameText(typed, p.Caption))
            return &p;
    return nullptr;
}

std::string ProductChoices()
{
    std::string text;
    // Builds "CODE (Caption), CODE (Caption)", with a comma only between entries, for the usage
    // messages and the help text.
    for (const auto& p : ProductList)
        text += (text.empty() ? "" : ", ") + std::string(p.Code) + " (" + std::string(p.Caption) + ")";
    return text;
}

// The program's folder as a Windows path, as the window's start takes it.
std::string ProgramFolder()
{
    try {
        std::error_code ec;
        // The error_code overload reports a missing or unreadable link in ec instead of throwing;
        // the catch below is for what WindowsPathOf may raise.
        const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
        return ec ? std::string() : ExcludeTrailingBackslash(WindowsPathOf(program.parent_path().string()));
    } catch (const std::exception&) {
        return {}; // no usable machine: the start-up says so
    }
}

// --last: the product's archive at the location the window shows, where
// the last backup went. False, said on the port, when there is
// none to use.
bool UseLastLocation(const TBackupSession& session, const TProduct& product, TTerminalUi& ui)
{
    // Before the first backup the window offers the data folder there: no
    // place the user chose.
    const TProductState& state = session.Product(product.Code);
    const std::string& location = state.Location;
    // Both are needed: a location with no last backup is the data folder offered by default, not a
    // place a backup was written to.
    if (location.empty() || state.LastBackup.empty()) {
        ui.ShowError(std::string(product.Caption) +
                     " has not been backed up yet, so there is no last location: run the first backup with "
                     "--file PATH.");
        return false;
    }
    // Only the drive part of the location is tested, with a trailing backslash added, so "A:\Data"
    // asks about "A:\".
    if (GetDriveType(ExtractFileDrive(location) + "\\") == dtRemovable) {
        ui.ShowError("The last backup of " + std::string(product.Caption) + " went to diskettes (" + location +
                     "): use --floppy, or --file PATH for a hard drive.");
        return false;
    }
    // Execute later hands this path to the file dialog, so the action uses the product's archive
    // name inside the shown location, exactly as --file would.
    ui.DialogAnswer = IncludeTrailingBackslash(location) + product.ArchiveName();
    return true;
}

// The window's start-up and first activation, without the window: false,
// said on the port, when the program cannot go on.
bool OpenSession(TBackupSession& session, TTerminalUi& ui)
{
    // The order matters: a failed Open or a terminated UI stops the run before any settings are
    // read, and product discovery runs only after the floppy letter and choices are loaded.
    if (!session.Open() || ui.Terminated())
        return false;
    try {
        session.ReadFloppyLetter();
        session.ReadChoices();
        for (const auto& product : ProductList)
            session.DiscoverProduct(product);
    } catch (const std::exception& e) {
        ui.ShowError(e.what());
        return false;
    }
    return true;
}

int RunBackRest(const TTerminalRequest& request, TBackupSession& session, const TProduct& product, TTerminalUi& ui)
{
    // A product that was never located has no data folder to work on, so the run fails before any
    // location or drive is touched.
    if (!session.Product(product.Code).Installed) {
        ui.ShowError(std::string(product.Caption) +
                     " has not been located on this machine. Start vornbackup without arguments, press the "
                     "product's red button in the window and locate its program file; then run this again.");
        return kExitFailed;
    }
    // Runs after the installed check, because UseLastLocation reads the same product state.
    if (request.Last && !UseLastLocation(session, product, ui))
        return kExitFailed;
    // An empty Letter (--floppy alone) keeps the letter that ReadFloppyLetter loaded.
    if (!request.Letter.empty())
        session.FloppyLetter = request.Letter;
    const bool restore = request.Command == tcRestore;
    // Each file left out is reported as it happens. The lambda holds ui by reference, and ui
    // outlives the session that RunAction builds on its own stack.
    session.Backup.OnFileSkipped = [&ui, restore](const TSkippedFile& file) {
        ui.ShowError((restore ? "Not restored: " : "Left out: ") + ShownName(file.Name) + " (" + file.Reason + ")");
    };
    try {
        const TActionOutcome outcome = session.BackRest(product.Code, restore ? baRestore : baBackup,
                                                        request.Floppy ? blFloppyDrive : blHardDrive);
        // The skipped list decides between exit statuses 0 and 3 for a completed action.
        return ExitStatusOf(outcome, session.Backup.Skipped());
    } catch (const std::exception& e) {
        // The window's general error display, on the error stream.
        ui.ShowError(e.what());
        return kExitFailed;
    }
}

int RunAction(const TTerminalRequest& request, TTerminalUi& ui, std::ostream& out, std::ostream& err)
{
    // An empty program folder is passed on unchanged, and the session's start-up deals with it.
    TBackupSession session(ui, ProgramFolder());
    if (!OpenSession(session, ui))
        return kExitFailed;
    // Never null here, because CheckCombination has already refused an unknown product; help and
    // version requests never reach RunAction.
    const TProduct& product = *ProductNamed(request.Product);
    const std::string code(product.Code);
    switch (request.Command) {
    case tcUpload: return RunTerminalUpload(session, code, request.Name, request.Verbose, ui, err);
    // DialogAnswer holds the --file path when one was given; otherwise it is "", and
    // TerminalArchiveOf falls back to the archive at the shown location.
    case tcList: return RunTerminalList(TerminalArchiveOf(session, code, ui.DialogAnswer.value_or("")), out, err);
    case tcVerify:
        return RunTerminalVerify(TerminalArchiveOf(session, code, ui.DialogAnswer.value_or("")), ui, out, err);
    // The default case covers backup and restore, the only commands left once help and version
    // have returned earlier.
    default: return RunBackRest(request, session, product, ui);
    }
}

} // namespace

namespace {

TTerminalCommand CommandNamed(const std::string& command)
{
    // The match is exact and case-sensitive, so "Backup" is refused with the usage message.
    static const std::pair<const char*, TTerminalCommand> kCommands[] = {
        {"backup", tcBackup}, {"restore", tcRestore}, {"upload", tcUpload}, {"list", tcList}, {"verify", tcVerify}};
    for (const auto& [name, value] : kCommands)
        if (command == name)
            return value;
    throw ETerminalUsage("Unknown command \"" + command +
                         "\": use backup, restore, upload, list or verify (see vornbackup --help).");
}

// The value of "--NAME VALUE" or "--NAME=VALUE" at args[i], i moved past
// it; needs says what is missing when there is none.
std::string OptionValue(const std::vector<std::string>& args, size_t& i, const std::string& name,
                        const std::string& needs)
{
    const std::string& a = args[i];
    // The "--NAME=VALUE" form: name.size() + 1 skips the "=", so "--file=x.zip" gives "x.zip" and
    // leaves i where it was.
    if (a != name)
        return a.substr(name.size() + 1);
    // With the "--NAME VALUE" form, the value is the next argument, and i moves onto it so that
    // the caller's loop steps past both.
    if (i + 1 >= args.size())
        throw ETerminalUsage(name + " needs " + needs + ".");
    return args[++i];
}

// Which options were given, for the checks of what goes together.
struct TGiven {
    // Kept apart from the request, because "--name=" leaves Name empty even though it was given,
    // so the empty string cannot tell the cases apart.
    bool File = false;
    bool Name = false;
};

// The option or product at args[i] into r; i moved past what it took.
void ReadArgument(const std::vector<std::string>& args, size_t& i, TTerminalRequest& r, TGiven& given)
{
    const std::string& a = args[i];
    // Refuses a repeat in any form, so "--floppy --floppy=A" fails as well.
    if (a == "--floppy" || a.starts_with("--floppy=")) {
        if (r.Floppy)
            throw ETerminalUsage("--floppy is given twice.");
        r.Floppy = true;
        if (a != "--floppy") {
            // 9 is the length of "--floppy=", so "--floppy=b" gives "B", and "--floppy=" or
            // "--floppy=bc" is refused.
            r.Letter = DriveLetterOf(a.substr(9));
            if (r.Letter.empty())
                throw ETerminalUsage("--floppy takes a drive letter A to Z, not \"" + a.substr(9) + "\".");
        } else if (i + 1 < args.size() && !DriveLetterOf(args[i + 1]).empty()) {
            // No product is named by one letter, so a letter here is the drive's.
            r.Letter = DriveLetterOf(args[++i]);
        }
    } else if (a == "--file" || a.starts_with("--file=")) {
        if (given.File)
            throw ETerminalUsage("--file is given twice.");
        // OptionValue may move i onto the following argument, so the loop in
        // ParseTerminalArguments does not read that value as a product.
        r.File = OptionValue(args, i, "--file", "the path of the backup file");
        // Catches "--file=", which OptionValue returns as "" instead of raising.
        if (r.File.empty())
            throw ETerminalUsage("--file needs the path of the backup file.");
        given.File = true;
    } else if (a == "--name" || a.starts_with("--name=")) {
        if (given.Name)
            throw ETerminalUsage("--name is given twice.");
        // An empty name is allowed here; no option checks its characters.
        r.Name = OptionValue(args, i, "--name", "the name the backup is sent under");
        given.Name = true;
    } else if (a == "--last") {
        // The plain flags may repeat without error.
        r.Last = true;
    } else if (a == "--quiet" || a == "-q") {
        r.Quiet = true;
    } else if (a == "--verbose") {
        r.Verbose = true;
    } else if (a == "--yes" || a == "-y") {
        r.Yes = true;
    } else if (a.starts_with("-")) {
        throw ETerminalUsage("Unknown option \"" + a + "\" (see vornbackup --help).");
    } else if (r.Product.empty()) {
        r.Product = a;
    } else {
        throw ETerminalUsage("One product at a time: \"" + r.Product + "\" and \"" + a + "\" were given.");
    }
}

// Raises when the options given do not go with the command.
void CheckCombination(const TTerminalRequest& r, const TGiven& given, const std::string& command)
{
    // The product checks come first, so they apply to every command, upload, list and verify
    // included.
    if (r.Product.empty())
        throw ETerminalUsage("Name the product: " + ProductChoices() + ".");
    if (!ProductNamed(r.Product))
        throw ETerminalUsage("Unknown product \"" + r.Product + "\": the products are " + ProductChoices() + ".");
    // Upload returns early: it has its own rules and takes no location options, --name and
    // --verbose included in what it allows.
    if (r.Command == tcUpload) {
        if (r.Floppy || given.File || r.Last)
            throw ETerminalUsage("upload sends the product's last backup: it takes no --floppy, --file or --last.");
        if (!given.Name)
            throw ETerminalUsage("upload needs --name NAME: the name the backup is sent under.");
        return;
    }
    if (given.Name || r.Verbose)
        throw ETerminalUsage("--name and --verbose go with upload only.");
    // List and verify accept only --file; --quiet is not refused here even though list's usage
    // line does not show it.
    if (r.Command == tcList || r.Command == tcVerify) {
        if (r.Floppy || r.Yes || r.Last)
            throw ETerminalUsage(command + " takes --file PATH only (without it, the product's last backup).");
        return;
    }
    // Exactly one location is required for backup and restore; for example, "--floppy --last"
    // gives 2 and no location at all gives 0, and each gets its own message.
    const int places = int(r.Floppy) + int(given.File) + int(r.Last);
    if (places != 1)
        throw ETerminalUsage(places > 1 ? "Give one of --floppy, --file and --last."
                                        : "Say where the backup goes or comes from: --floppy [LETTER], --file PATH "
                                          "or --last.");
}

} // namespace

TTerminalRequest ParseTerminalArguments(const std::vector<std::string>& args)
{
    TTerminalRequest r;
    // Runs before the --help scan, so an empty command line is a usage error rather than help.
    if (args.empty())
        throw ETerminalUsage("Say what to do: backup, restore or upload (see vornbackup --help).");
    // "--help" anywhere wins over everything else, an unknown command included, and returns the
    // default request, whose command is tcHelp.
    for (const auto& a : args)
        if (a == "--help" || a == "-h")
            return r;
    // "--version" counts only when it is the sole argument; next to a command it falls to
    // CommandNamed or ReadArgument and is refused.
    if (args.size() == 1 && args[0] == "--version") {
        r.Command = tcVersion;
        return r;
    }
    r.Command = CommandNamed(args[0]);
    TGiven given;
    // Argument 0 is the command, so options and the product are read from index 1.
    for (size_t i = 1; i < args.size(); ++i)
        ReadArgument(args, i, r, given);
    // args[0] is passed only for the message, which names the command as typed.
    CheckCombination(r, given, args[0]);
    return r;
}

// One text, as printed; longer than a function would be, but read as it
// stands.
std::string TerminalHelpText()
{
    // The product list is inserted at run time, so the help text always matches ProductList.
    return "Usage:\n"
           "  vornbackup                                    open the window\n"
           "  vornbackup backup  PRODUCT (--floppy [LETTER] | --file PATH | --last) [--yes] [--quiet]\n"
           "  vornbackup restore PRODUCT (--floppy [LETTER] | --file PATH | --last) [--yes] [--quiet]\n"
           "  vornbackup upload  PRODUCT --name NAME [--yes] [--verbose] [--quiet]\n"
           "  vornbackup list    PRODUCT [--file PATH]\n"
           "  vornbackup verify  PRODUCT [--file PATH] [--quiet]\n"
           "  vornbackup --help | --version\n"
           "\n"
           "Backs a product's data files up, or restores them, as the product's green\n"
           "button in the window does, with the same settings, machine and messages.\n"
           "\n"
           "PRODUCT   the product's code or name, in any case: " +
           ProductChoices() +
           ".\n"
           "          A product the window shows in red has to be located there first.\n"
           "--floppy [LETTER]\n"
           "          the diskette drive: LETTER, or the floppy drive letter stored by the\n"
           "          window. A backup ERASES every diskette before writing to it and asks\n"
           "          for disk 1, 2, ... in turn; only a removable drive is accepted.\n"
           "          A restore reads LETTER:\\PRODUCT.zip and asks for the disks it needs.\n"
           "--file PATH\n"
           "          the backup file on a hard drive, in place of the window's file dialog:\n"
           "          a path of the machine (C:\\Backups\\PELLO.zip) or of this computer\n"
           "          (/home/me/PELLO.zip). A backup replaces an existing file only once\n"
           "          the new one is complete.\n"
           "--last    the file PRODUCT.zip at the location the window shows for the\n"
           "          product, where its last hard-drive backup went (for scheduled runs).\n"
           "--yes     answer Yes to the questions (the restore's \"Would you like ...\n"
           "          restored?\", the upload's \"Are you sure?\"). Disk prompts still wait\n"
           "          for Enter: someone has to swap the diskettes.\n"
           "\n"
           "upload sends the product's last backup to Tessaro, Inc. support, as the\n"
           "product's link in the window's \"Backup To Location\" column does: the file\n"
           "at the location the window shows, stored under NAME's letters and digits\n"
           "(--name \"Jean-Luc\" for Corvid sends JeanLuc-corv.zip).\n"
           "--verbose prints the FTP dialogue on standard error, the password hidden.\n"
           "\n"
           "list shows the backup file (--file, or the product's last backup) and the\n"
           "earlier ones kept beside it (\"PELLO 2026-12-13 11.00.05.zip\"; the registry\n"
           "value KeepBackups, 0 to 30, default 2, says how many): time, size, entries.\n"
           "verify reads every entry of one back and checks it; exit status 1 names\n"
           "the damaged entries.\n"
           "\n"
           "--quiet   print only errors, the files left out among them, and questions.\n"
           "--help    print this text.\n"
           "--version print the program's version.\n"
           "\n"
           "Every message of the action is printed, errors on standard error, and so are\n"
           "the names of the files as they are compressed or restored; on a terminal one\n"
           "line shows the file, the percent and bytes done, the rate and the time left\n"
           "instead (an upload: the bytes sent). A question takes y or yes for Yes,\n"
           "anything else for No; a disk prompt takes Enter for OK; the end of input\n"
           "cancels. A data file that cannot be read, or that changes while it is read\n"
           "(the product is running), is left out and named on standard error.\n"
           "A restore changes the data folder only once every entry has been read back\n"
           "whole; otherwise nothing is changed and the entries that failed are named.\n"
           "Entries that are no data files of the product are refused and named.\n"
           "\n"
           "Exit status: 0 the action completed (an upload: \"Transmit successful.\");\n"
           "1 it failed or was cancelled; 2 the command line was wrong;\n"
           "3 the action completed but left files out (named on standard error): the\n"
           "archive holds the others (a restore: entries refused).\n";
}

std::string MachinePathOf(const std::string& typed)
{
    // "C:..." with a letter first, or a UNC "\\server\..." path, is already a machine path and is
    // returned untouched.
    const bool machine = (typed.size() >= 2 && typed[1] == ':' && IsLetter(typed[0])) || typed.starts_with("\\\\");
    if (machine)
        return typed;
    std::error_code ec;
    // A relative host path is resolved against the current folder and then normalised; for
    // example, "../b.zip" from /home/me/a becomes /home/me/b.zip before conversion.
    const std::filesystem::path host = std::filesystem::absolute(typed, ec).lexically_normal();
    // A failure to resolve the path gives "", which the front end reports as a path on no drive.
    if (ec)
        return {};
    return WindowsPathOf(host.string());
}

int ExitStatusOf(TActionOutcome outcome, const std::vector<TSkippedFile>& skipped)
{
    // Any outcome other than completed, cancellation included, is a failure whatever was skipped.
    if (outcome != aoCompleted)
        return kExitFailed;
    // A scheduled run must not take a partial backup for a whole one.
    return skipped.empty() ? kExitCompleted : kExitLeftOut;
}

int RunTerminalFrontEnd(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
                        int liveWidth)
{
    TTerminalRequest request;
    try {
        // Only usage errors are caught here, and they give exit status 2; nothing else has run
        // yet.
        request = ParseTerminalArguments(args);
    } catch (const ETerminalUsage& e) {
        err << "vornbackup: " << e.what() << std::endl;
        return kExitUsage;
    }
    if (request.Command == tcHelp) {
        out << TerminalHelpText();
        return kExitCompleted;
    }
    if (request.Command == tcVersion) {
        out << "vornbackup " << kVornVersion << "\n";
        return kExitCompleted;
    }

    // --quiet overrides the live line even on a terminal; otherwise a known width gives one live
    // line, and no width gives a line per message.
    TTerminalUi ui(in, out, err, request.Quiet ? toQuiet : liveWidth > 0 ? toLive : toLines, liveWidth);
    ui.AnswerYes = request.Yes;
    if (!request.File.empty()) {
        std::string path;
        try {
            // An exception from the conversion fails the run with status 1, while an empty result
            // counts as a bad command line and gives status 2.
            path = MachinePathOf(request.File);
        } catch (const std::exception& e) {
            err << e.what() << std::endl;
            return kExitFailed;
        }
        if (path.empty()) {
            err << "vornbackup: \"" << request.File << "\" is on no drive of the machine." << std::endl;
            return kExitUsage;
        }
        // The path becomes the answer to the file dialog, and list and verify read it back as
        // their archive.
        ui.DialogAnswer = path;
    }

    return RunAction(request, ui, out, err);
}
