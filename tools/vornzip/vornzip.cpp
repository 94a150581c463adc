// vornzip: the zip engine on the command line, for looking into a backup
// outside the window. Every command goes through the same zipper and
// extractor components the utility uses.
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/DosAttr.h"
#include "platform/Machine.h"
#include "platform/ShownText.h"
#include "platform/StagedFiles.h"
#include "zip/deflate/Errors.h"
#include "zip/AesCipher.h"
#include "zip/ArchiveBase.h"
#include "zip/Extractor.h"
#include "zip/ZipFileSystem.h"
#include "zip/Zipper.h"
#include "VornVersion.h"

namespace {

// Process exit statuses. main and every command return one of these, and kHelp's table lists the
// same four numbers for scripts to test.
enum TExitCode {
    exOk = 0,
    exUsage = 1,
    exArchiveError = 2,
    exItemFailed = 3,
};

// Written to stdout for --help or -h, and to stderr on every usage error. Its exit code table must
// stay in step with TExitCode.
const char* kHelp = "Usage:\n"
                    "  vornzip create [-r] [-a] [-P PASSWORD [--zipcrypto]] [--threads N] ARCHIVE BASEDIR MASK...\n"
                    "                                    add the files matching the masks (relative to\n"
                    "                                    BASEDIR; -r also searches subfolders) to a new\n"
                    "                                    archive, encrypted with PASSWORD when given\n"
                    "                                    (AES-256; --zipcrypto: the traditional zip\n"
                    "                                    cipher, weak, for readers without AES);\n"
                    "                                    hidden and system files (names starting with\n"
                    "                                    \".\" among them) and empty folders are left\n"
                    "                                    out and counted, unless -a takes them too;\n"
                    "                                    --threads N compresses on N threads (default:\n"
                    "                                    every core; 1 writes the one-thread stream)\n"
                    "  vornzip list [-P PASSWORD] ARCHIVE              list the entries (* marks encrypted ones)\n"
                    "  vornzip test [-P PASSWORD] ARCHIVE              decode every entry, keep nothing\n"
                    "  vornzip extract [-j] [-P PASSWORD] ARCHIVE FOLDER\n"
                    "                                    extract every entry below FOLDER, keeping the\n"
                    "                                    stored folders (-j drops them)\n"
                    "  vornzip --help | --version\n"
                    "\n"
                    "Encrypted entries (AES or traditional zip encryption) are opened with -P PASSWORD;\n"
                    "without it the password is asked on the terminal (not echoed), up to three\n"
                    "times. An entry that no password opens is reported and nothing of it is kept.\n"
                    "\n"
                    "Paths may be Windows paths (C:\\Data) or host paths (/home/me/data).\n"
                    "Masks are separated by \";\" or given one per argument; \"*\" and \"?\" are wild.\n"
                    "Progress goes to stderr when it is a terminal.\n"
                    "An archive on a removable drive may span several disks: each disk request\n"
                    "is asked on stderr (\"Insert ... and press Enter\"); swap the medium (for an\n"
                    "emulated drive: vorn-setup insert LETTER N), then press Enter. The end of\n"
                    "input answers a request with abort, which ends create, test and extract\n"
                    "there (exit code 2).\n"
                    "\n"
                    "Exit codes:\n"
                    "  0  success\n"
                    "  1  usage error\n"
                    "  2  the archive could not be opened, read or written\n"
                    "  3  one or more entries failed (they are named on stderr)\n";

// Set once in main from whether stderr is a terminal. When false, Progress prints nothing and the
// failure and password messages skip their leading newline.
bool g_progress = false;

// The emulated machine folder; without one, a private map where Z: is the
// host root, so every host path has a Windows name.
void UseMachine()
{
    // A throw from TMachine::Current is taken to mean no machine folder is set up. Otherwise the
    // existing one is kept and nothing below runs.
    try {
        TMachine::Current();
        return;
    } catch (const std::exception&) {
    }
    // The process id in the folder name keeps two runs at the same time from sharing one temporary
    // machine folder.
    std::string dir =
        (std::filesystem::temp_directory_path() / ("vornzip-machine-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir);
    // Gone at exit, and on an interruption too.
    static TStagedFile watches[3];
    watches[0].Watch(dir);
    // One fixed drive, Z:, mapped to the host root, so an absolute host path such as /home/me gets
    // a Z: name.
    std::ofstream(dir + "/drives.ini") << "[Z:]\ntype=fixed\npath=/\n";
    watches[1].Watch(dir + "/drives.ini");
    std::ofstream(dir + "/registry.ini") << "";
    watches[2].Watch(dir + "/registry.ini");
    // Called only after both files exist, so the folder is complete when it is selected.
    TMachine::Use(dir);
    // Registered only on this path, so a machine folder that already existed is never removed.
    // Errors from remove_all are swallowed through the error_code.
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(TMachine::CurrentFolder(), ec);
    });
}

// A host path ("/x", "./x", "x/y") or a Windows path ("C:\x", "\\srv\x").
std::string ToWindows(const std::string& arg)
{
    // An absolute host path such as /home/me/data goes straight to ZpWindowsPath.
    if (!arg.empty() && arg[0] == '/')
        return ZpWindowsPath(arg);
    // A ':' as the second character marks a drive path such as C:\Data, which is kept as given.
    if (arg.size() >= 2 && arg[1] == ':')
        return arg;
    // A leading double backslash is a UNC path such as \\srv\x, also kept as given.
    if (arg.rfind("\\\\", 0) == 0)
        return arg;
    // Anything else is relative to the current directory. It is made absolute and normalized, so
    // a/../b becomes <cwd>/b, before translation; if absolute() fails, the argument is returned
    // unchanged.
    std::error_code ec;
    const std::string abs = std::filesystem::absolute(arg, ec).lexically_normal().string();
    return ec ? arg : ZpWindowsPath(abs);
}

// Used by FailureText only as a last resort. Any class not listed reads as "none".
const char* ClassName(TZpErrorClass c)
{
    switch (c) {
    case ecEngine: return "engine";
    case ecInOutError: return "input/output";
    case ecFilerError: return "filer";
    case ecFileOpenError: return "cannot open file";
    case ecFileCreateError: return "cannot create file";
    case ecOther: return "other";
    default: return "none";
    }
}

// A name as it can be shown on a terminal: control characters (which could
// move the cursor or rewrite the screen) and bytes that are not UTF-8 as
// escapes, the backslash doubled first so an escape cannot be forged.
std::string Printable(const std::string& name)
{
    // The doubling has to come before ShownName. Done afterwards, it would also double the escapes
    // ShownName adds.
    std::string doubled;
    for (const char c : name)
        doubled += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return ShownName(doubled);
}

// Tries three sources in order: the archive's message for the last item, then the engine's text
// for the code when it is non-empty, then a generic "<class> error" such as "filer error".
std::string FailureText(TZpBaseBrowser& sender, TZpErrorClass errorClass, int code)
{
    if (sender.Archive() && !sender.Archive()->LastItemErrorMessage.empty())
        return sender.Archive()->LastItemErrorMessage;
    if (errorClass == ecEngine && *ZpMessageText(code))
        return ZpMessageText(code);
    return std::string(ClassName(errorClass)) + " error";
}

// Rewrites one stderr line in place with a carriage return; for example, 42 gives "writing  42%".
// At 100 or more it ends the line so later output starts fresh.
void Progress(const char* what, int percent)
{
    if (!g_progress)
        return;
    std::fprintf(stderr, "\r%s %3d%%", what, percent);
    if (percent >= 100)
        std::fputc('\n', stderr);
    std::fflush(stderr);
}

// Hooks the component's failure and progress events. failures is captured by reference, so the
// caller's counter must outlive the processing; each command later reads it to choose exit code 3.
template <class TComponent>
void AttachReports(TComponent& c, const char* what, int& failures)
{
    c.OnProcessItemFailure = [&failures](TZpBaseBrowser& sender, TZpArchiveItem& item, TZpProcessType, TZpErrorClass ec,
                                         int code) {
        // Every reported entry counts once, and each command compares this total with zero to pick
        // its exit code.
        ++failures;
        // Progress may have left a half-written line, so a newline comes first to keep the failure
        // message on a line of its own.
        if (g_progress)
            std::fputc('\n', stderr);
        std::fprintf(stderr, "vornzip: %s: %s\n", Printable(item.FileName()).c_str(),
                     FailureText(sender, ec, code).c_str());
    };
    // last lives in the mutable lambda's own copy, so a percentage repeated twice prints once. The
    // copy stored in the component keeps that state.
    int last = -1;
    auto report = [what, last](TZpBaseBrowser&, int percent, bool&) mutable {
        if (percent != last)
            Progress(what, percent);
        last = percent;
    };
    c.OnArchiveProgress = report;
}

// Waits for Enter after a disk prompt; false at the end of input, which
// answers the request with abort.
bool AskEnter(const std::string& prompt)
{
    // Prompts go to stderr, so stdout stays free for command output.
    std::fprintf(stderr, "%s and press Enter\n", prompt.c_str());
    std::fflush(stderr);
    std::string line;
    // Any line, even an empty one, counts as Enter. Only end of input or a read error returns
    // false.
    if (std::getline(std::cin, line))
        return true;
    std::fprintf(stderr, "vornzip: end of input at a disk request; aborting\n");
    return false;
}

std::string DriveOf(const std::string& archive)
{
    // For example, "E:\set.zip" gives "E:". A path with no drive letter, such as a UNC one, gives
    // the words "the drive" for the prompts.
    return archive.size() >= 2 && archive[1] == ':' ? archive.substr(0, 2) : std::string("the drive");
}

// Removes a leading option from args; whether it was there.
bool TakeFlag(std::vector<std::string>& args, const char* flag)
{
    // Only the first argument is checked. An option placed after a positional argument stays in
    // args and is then treated as positional.
    if (args.empty() || args[0] != flag)
        return false;
    args.erase(args.begin());
    return true;
}

// Removes a leading "-P VALUE" option; whether it was there.
bool TakeValue(std::vector<std::string>& args, const char* option, std::string& value)
{
    // The value is required too. A trailing "-P" with nothing after it is not taken and stays
    // among the positional arguments, where the count check usually rejects it.
    if (args.size() < 2 || args[0] != option)
        return false;
    value = args[1];
    args.erase(args.begin(), args.begin() + 2);
    return true;
}

// Leading options in any order: the flags named, and -P PASSWORD.
struct TOptions {
    bool flag = false; // the first flag named
    bool flag2 = false; // the second
    bool flag3 = false; // the third
    // Tells an empty -P value apart from no -P at all, which decides whether the terminal is
    // asked.
    bool hasPassword = false;
    std::string password;
    // Kept as text; ThreadCount parses and checks it.
    std::string threads; // --threads N
};

// Loops until no known option leads, so "-a -r -P x" and "-r -P x -a" parse alike. A repeated -P
// or --threads takes the last value. -P and --threads are tried for every command, whichever flags
// are named.
TOptions TakeOptions(std::vector<std::string>& args, const char* flag, const char* flag2 = nullptr,
                     const char* flag3 = nullptr)
{
    TOptions o;
    for (;;) {
        if (flag && TakeFlag(args, flag))
            o.flag = true;
        else if (flag2 && TakeFlag(args, flag2))
            o.flag2 = true;
        else if (flag3 && TakeFlag(args, flag3))
            o.flag3 = true;
        else if (TakeValue(args, "-P", o.password))
            o.hasPassword = true;
        else if (!TakeValue(args, "--threads", o.threads))
            return o;
    }
}

// Reads a line from the terminal without echo; false at the end of input.
bool ReadHidden(std::string& line)
{
    termios old{};
    // tcgetattr fails when stdin is not a terminal, for example when it is piped. The line is then
    // read as is, with no echo change and no newline.
    const bool tty = tcgetattr(STDIN_FILENO, &old) == 0;
    if (tty) {
        termios quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSANOW, &old);
        // With echo off, the user's Enter left the cursor on the prompt line; this newline moves
        // past it.
        std::fputc('\n', stderr);
    }
    return got;
}

// Without -P an encrypted entry's password is asked on the terminal; with
// no terminal to ask on, the entry fails and the note says what to do.
void AttachPasswordPrompt(TZpUnZipper& unzipper, const TOptions& options)
{
    // Always set, and empty without -P. With -P the handler below is not attached, so the terminal
    // is never asked.
    unzipper.SetPassword(options.password);
    if (options.hasPassword)
        return;
    // noted lives in the handler's own copy, so the note about a missing terminal prints once per
    // unzipper, not once for every encrypted entry.
    unzipper.OnNeedPassword = [noted = false](TZpBaseBrowser& sender, std::string& password) mutable {
        const TZpArchiveItem* item = sender.Archive() ? sender.Archive()->CurrentItem : nullptr;
        const std::string name = item ? item->FileName() : std::string("an entry");
        // Without a terminal the handler returns without asking, leaving password as the component
        // passed it in.
        if (!isatty(STDIN_FILENO)) {
            if (!noted)
                std::fprintf(stderr,
                             "vornzip: %s is encrypted: give its password with -P PASSWORD (standard input "
                             "is not a terminal to ask on)\n",
                             Printable(name).c_str());
            noted = true;
            return;
        }
        if (g_progress)
            std::fputc('\n', stderr);
        std::fprintf(stderr, "Password for %s: ", Printable(name).c_str());
        std::fflush(stderr);
        // At end of input the password is cleared rather than left partly read.
        if (!ReadHidden(password))
            password.clear();
    };
}

// Disk requests of a set on a removable drive are asked on the terminal, so
// a person (or a script with `vorn-setup insert`) can swap media.
template <class TComponent>
void AttachDiskPrompts(TComponent& c, const std::string& archive)
{
    // Worked out once. Each handler captures its own copy of the string, so neither depends on
    // archive after this call returns.
    const std::string drive = DriveOf(archive);
    c.OnRequestLastDisk = [drive](bool& abort) {
        // abort is true only when AskEnter reached end of input.
        abort = !AskEnter("Insert the last disk of the set in drive " + drive);
    };
    c.OnRequestNthDisk = [drive](int n, bool& abort) {
        abort = !AskEnter("Insert disk " + std::to_string(n) + " of the set in drive " + drive);
    };
}

// What a search without hidden, system and folder entries passes over: the
// files and the empty folders the masks would also match. Counted so the
// user learns of them; the backup's own masks leave them out on purpose.
struct TLeftOut {
    size_t files = 0;
    size_t emptyFolders = 0;
};

TLeftOut CountLeftOut(const std::string& baseDirectory, const std::vector<std::string>& masks, bool recurse)
{
    // Search attributes that also take in hidden, system and folder entries.
    constexpr uint32_t kEverything = faHidden | faSysFile | faDirectory;
    TZpCurrentDir dir(baseDirectory);
    TLeftOut left;
    for (const std::string& rawMask : masks) {
        const std::string mask = ZpReplaceAll(rawMask, '/', '\\');
        // What a search with no extra attributes finds, which is what create without -a takes.
        const size_t taken = TZpArchive::FindFiles(mask, 0, recurse).size();
        std::vector<std::string> files;
        std::vector<std::string> folders;
        for (std::string& found : TZpArchive::FindFiles(mask, kEverything, recurse))
            (ZpDirectoryExists(found) ? folders : files).push_back(std::move(found));
        // Counts the files the full search adds beyond the default one: 7 found against 5 taken
        // adds 2. min keeps the unsigned subtraction from wrapping if the default search found
        // more.
        left.files += files.size() - std::min(taken, files.size());
        for (const std::string& folder : folders)
            if (TZpArchive::FindFiles(folder + "\\*", kEverything, false).empty())
                ++left.emptyFolders;
    }
    return left;
}

void ReportLeftOut(bool everything, const std::string& baseDirectory, const std::vector<std::string>& masks,
                   bool recurse)
{
    // With -a nothing was left out, so no search is run.
    if (everything)
        return;
    const TLeftOut left = CountLeftOut(baseDirectory, masks, recurse);
    if (left.files == 0 && left.emptyFolders == 0)
        return;
    std::fprintf(stderr,
                 "vornzip: left out %zu hidden or system file(s) and %zu empty folder(s) the masks match; "
                 "-a takes them too\n",
                 left.files, left.emptyFolders);
}

// --threads N (1 to 256), else the machine's cores; 0 when N is no such number.
int ThreadCount(const TOptions& options)
{
    // Without --threads, one thread per hardware thread. The floor of 1 is needed because
    // hardware_concurrency may return 0.
    if (options.threads.empty())
        return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    size_t used = 0;
    int n = 0;
    try {
        // stoi throws when there are no digits or the value is out of int range. used receives the
        // number of characters it consumed.
        n = std::stoi(options.threads, &used);
    } catch (const std::exception&) {
        return 0;
    }
    // "4x" parses as 4 but consumes 1 of 2 characters, so it gives 0; "0" and "300" give 0 as
    // well. Create treats 0 as a usage error.
    return used == options.threads.size() && n >= 1 && n <= 256 ? n : 0;
}

int Create(std::vector<std::string> args)
{
    // -r, -a and --zipcrypto land in flag, flag2 and flag3, in that order.
    const TOptions options = TakeOptions(args, "-r", "-a", "--zipcrypto");
    const bool recurse = options.flag;
    const bool everything = options.flag2;
    const int threads = ThreadCount(options);
    // Needs the archive, the base folder and at least one mask. A bad --threads value also prints
    // the help.
    if (args.size() < 3 || threads < 1) {
        std::fputs(kHelp, stderr);
        return exUsage;
    }
    const std::string archive = ToWindows(args[0]);
    // Refusing an existing name means the cleanup below, which deletes the archive, only ever
    // removes a file this command created.
    if (ZpFileExists(archive)) {
        std::fprintf(stderr, "vornzip: %s already exists\n", args[0].c_str());
        return exArchiveError;
    }
    int failures = 0;
    TZpZipper zipper;
    AttachReports(zipper, "writing", failures);
    // The archive is this command's own until it is complete: a failure, an
    // empty result or an interruption leaves none behind (a 0-byte file
    // would only block the next try). Once a second disk is asked for, the
    // name in the drive is no longer the file this command made: the disks
    // are left as they are.
    TZpStagedFile watch;
    // Once true, the failure path no longer deletes the archive by name.
    bool spanned = false;
    const std::string drive = DriveOf(archive);
    zipper.OnRequestBlankDisk = [&zipper, &watch, &spanned, drive](bool& abort) {
        // Releasing the watch before the first swap means an interruption from here on leaves the
        // file in the drive alone.
        watch.Release();
        spanned = true;
        // A disk refused (too full) is asked for again under its number.
        const TZpZipArchive* zip = zipper.ZipArchive();
        // Uses the archive's BlankDiskNumber when it is above 0, otherwise 2.
        const int disk = zip && zip->BlankDiskNumber > 0 ? zip->BlankDiskNumber : 2;
        abort = !AskEnter("Insert blank disk " + std::to_string(disk) + " in drive " + drive);
    };
    zipper.SetPassword(options.password);
    // AES-256 unless --zipcrypto. The cipher is chosen even without -P, in which case the password
    // passed above is empty.
    zipper.SetEncryption(options.flag3 ? enTraditional : enAes256);
    zipper.SetCompressionThreads(threads);
    zipper.SetBaseDirectory(ToWindows(args[1]));
    // Adds soRecurse to the component's current store options rather than replacing them.
    zipper.SetStoreOptions(zipper.StoreOptions() | (recurse ? unsigned(soRecurse) : 0u));
    bool discard = false;
    // The only refusal comes after discard is set on the failure path, so the Close in the catch
    // is answered with no.
    zipper.OnConfirmSave = [&discard](TZpBaseBrowser&, bool& confirm) { confirm = !discard; };
    int count = 0;
    int failuresBeforeWrite = 0;
    try {
        {
            // The hold spans just these two steps, so naming the file and starting its watch
            // happen under one TSignalHold.
            TSignalHold hold;
            zipper.SetFileName(archive);
            watch.Watch(ZpHostPath(archive));
        }
        // With -a the search also takes hidden, system and folder entries; 0 takes only what the
        // default search finds.
        const uint32_t searchAttributes = everything ? faHidden | faSysFile | faDirectory : 0;
        for (size_t i = 2; i < args.size(); ++i)
            zipper.IncludeFiles(ZpReplaceAll(args[i], '/', '\\'), searchAttributes);
        // Names refused while the files were taken (duplicates) never
        // became entries; only failures while writing are among count.
        failuresBeforeWrite = failures;
        count = zipper.Count();
        // Close does the writing, so failures reported from here on are the ones subtracted from
        // count.
        zipper.Close();
    } catch (const std::exception&) {
        // The order is: stop the watch, refuse the save, close, then delete by hand unless disks
        // were spanned. The rethrown exception reaches main, which exits with 2.
        watch.Release();
        discard = true;
        zipper.Close();
        if (!spanned)
            ZpDeleteFile(archive);
        throw;
    }
    watch.Release();
    // Entries that failed while writing are not in the archive. For example, count 10 with 2 write
    // failures reports 8.
    const int added = count - (failures - failuresBeforeWrite);
    // Only a zero-byte file is removed, so a file with content stays.
    if (added <= 0 && ZpFileExists(archive) && ZpFileSizeOf(archive) == 0) {
        ZpDeleteFile(archive);
        std::fprintf(stderr, "vornzip: no entries added; %s not written\n", args[0].c_str());
        ReportLeftOut(everything, ToWindows(args[1]), {args.begin() + 2, args.end()}, recurse);
        // If everything failed the result is 3; if nothing matched at all it is 2.
        return failures ? exItemFailed : exArchiveError;
    }
    std::fprintf(stderr, "vornzip: %d entries added to %s\n", added, args[0].c_str());
    ReportLeftOut(everything, ToWindows(args[1]), {args.begin() + 2, args.end()}, recurse);
    return failures ? exItemFailed : exOk;
}

// Maps zip compression method numbers to the names shown in list's Method column. Any number not
// in this table shows as "other".
const char* MethodName(uint16_t m)
{
    switch (m) {
    case 0: return "stored";
    case 8: return "deflated";
    case 9: return "deflate64";
    case 1: return "shrunk";
    case 2: return "reduced1";
    case 3: return "reduced2";
    case 4: return "reduced3";
    case 5: return "reduced4";
    case 6: return "imploded";
    case 12: return "bzip2";
    case 14: return "lzma";
    case 93: return "zstd";
    case 95: return "xz";
    case 98: return "ppmd";
    default: return "other";
    }
}

int List(std::vector<std::string> args)
{
    // No flags are named, but -P and --threads are still taken; --threads has no effect here.
    const TOptions options = TakeOptions(args, nullptr);
    if (args.size() != 1) {
        std::fputs(kHelp, stderr);
        return exUsage;
    }
    const std::string archive = ToWindows(args[0]);
    TZpUnZipper unzipper;
    // Both prompt handlers are attached before SetFileName, so they are in place when the archive
    // is opened.
    AttachDiskPrompts(unzipper, archive);
    AttachPasswordPrompt(unzipper, options);
    unzipper.SetFileName(archive);
    auto* zip = unzipper.ZipArchive();
    std::printf("%10s %10s %-9s %-10s %-8s %-6s %s\n", "Size", "Packed", "Method", "Date", "Time", "Attr", "Name");
    int64_t total = 0, packed = 0;
    for (int i = 0; i < zip->Items.Count(); ++i) {
        auto& item = static_cast<TZpZipItem&>(zip->Items[i]);
        // An AES entry shows the method inside its encryption.
        uint16_t method = item.Header.CompressionMethod;
        // For an AES entry the compression method is stored in its extra field. If that field does
        // not parse, the header's method is shown.
        if (TZpAesInfo aes; method == kZpMethodAes && aes.Parse(item.Header.ExtraField))
            method = aes.Method;
        // Decodes the DOS date and time fields into parts for the YYYY-MM-DD HH:MM:SS columns.
        const TZpDateTime t = ZpFromDos(item.LastModFileDate(), item.LastModFileTime());
        const uint32_t a = item.ExternalFileAttributes();
        // Letters R, H, S, D and A, with '-' for each bit not set; a read-only archived file shows
        // "R---A". The trailing 0 ends the string.
        char attr[7] = {a & faReadOnly ? 'R' : '-',  a & faHidden ? 'H' : '-',  a & faSysFile ? 'S' : '-',
                        a & faDirectory ? 'D' : '-', a & faArchive ? 'A' : '-', 0};
        std::printf("%10lld %10lld %-9s %04d-%02d-%02d %02d:%02d:%02d %-6s %s\n",
                    static_cast<long long>(item.UncompressedSize()), static_cast<long long>(item.CompressedSize()),
                    (MethodName(method) + std::string(item.IsEncrypted() ? "*" : "")).c_str(), t.year, t.month, t.day,
                    t.hour, t.minute, t.second, attr, Printable(item.FileName()).c_str());
        // Summed in 64 bits for the footer line.
        total += item.UncompressedSize();
        packed += item.CompressedSize();
    }
    std::printf("%10lld %10lld %d entries\n", static_cast<long long>(total), static_cast<long long>(packed),
                zip->Items.Count());
    return exOk;
}

int Test(std::vector<std::string> args)
{
    const TOptions options = TakeOptions(args, nullptr);
    if (args.size() != 1) {
        std::fputs(kHelp, stderr);
        return exUsage;
    }
    const std::string archive = ToWindows(args[0]);
    int failures = 0;
    TZpUnZipper unzipper;
    AttachReports(unzipper, "testing", failures);
    AttachDiskPrompts(unzipper, archive);
    AttachPasswordPrompt(unzipper, options);
    unzipper.SetFileName(archive);
    // "*.*" selects every entry. Failures are counted through the handler AttachReports installed.
    unzipper.TestMatching("*.*");
    const int count = unzipper.Count();
    // For example, 2 failures out of 10 prints "2 of 10 entries failed" and returns 3.
    if (failures) {
        std::fprintf(stderr, "vornzip: %d of %d entries failed\n", failures, count);
        return exItemFailed;
    }
    std::fprintf(stderr, "vornzip: %d entries OK\n", count);
    return exOk;
}

int Extract(std::vector<std::string> args)
{
    const TOptions options = TakeOptions(args, "-j");
    // -j is the only flag named, so it arrives in flag.
    const bool junk = options.flag;
    if (args.size() != 2) {
        std::fputs(kHelp, stderr);
        return exUsage;
    }
    const std::string archive = ToWindows(args[0]);
    const std::string folder = ToWindows(args[1]);
    // The target folder is created, parents included, when it is missing. Only failing to create
    // it counts as an archive error.
    if (!ZpDirectoryExists(folder) && !ZpForceDirectories(folder)) {
        std::fprintf(stderr, "vornzip: cannot create %s\n", args[1].c_str());
        return exArchiveError;
    }
    int failures = 0;
    TZpUnZipper unzipper;
    AttachReports(unzipper, "extracting", failures);
    AttachDiskPrompts(unzipper, archive);
    AttachPasswordPrompt(unzipper, options);
    // eoCreateDirs is always set; eoRestorePath is set unless -j, so with -j every entry lands
    // directly in FOLDER.
    unzipper.SetExtractOptions(eoCreateDirs | (junk ? 0u : unsigned(eoRestorePath)));
    unzipper.SetBaseDirectory(folder);
    unzipper.SetFileName(archive);
    unzipper.ExtractMatching("*.*");
    if (failures) {
        std::fprintf(stderr, "vornzip: %d of %d entries failed\n", failures, unzipper.Count());
        return exItemFailed;
    }
    return exOk;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    // With no arguments the help goes to stderr with code 1; with --help or -h it goes to stdout
    // with 0.
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::fputs(kHelp, args.empty() ? stderr : stdout);
        return args.empty() ? exUsage : exOk;
    }
    // --version is recognized only when it is the sole argument.
    if (args.size() == 1 && args[0] == "--version") {
        std::printf("vornzip %s\n", kVornVersion);
        return exOk;
    }
    // Decided before any command runs, so Progress and every handler see the same value.
    g_progress = isatty(2) != 0;
    const std::string command = args[0];
    // Each command receives only the arguments after its own name.
    args.erase(args.begin());
    try {
        // Inside the try, so a failure while setting up the temporary machine folder also exits
        // with 2.
        UseMachine();
        if (command == "create")
            return Create(args);
        if (command == "list")
            return List(args);
        if (command == "test")
            return Test(args);
        if (command == "extract")
            return Extract(args);
        std::fprintf(stderr, "vornzip: unknown command \"%s\"\n\n%s", command.c_str(), kHelp);
        return exUsage;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vornzip: %s\n", e.what());
        return exArchiveError;
    }
}
