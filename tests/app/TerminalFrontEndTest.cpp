// The terminal front end as its users run it: the vornbackup program as a
// child process on a demo machine of its own, its output read and its
// questions answered through pipes, diskettes swapped between prompts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>

#include <sys/stat.h>

#include "platform/DosAttr.h"
#include "platform/DosTime.h"
#include "platform/Drives.h"
#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "platform/WinPath.h"
#include "tests/app/TableFiles.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileContents.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TempMachine.h"

namespace fs = std::filesystem;

namespace {

// The result of one run: the exit status (-1 until set), all of stdout and stderr, and each
// prompt's text in the order it was asked.
struct TRun {
    int Status = -1;
    std::string Out, Err;
    std::vector<std::string> Prompts;
};

// What the person types at a prompt; nothing ends the input.
using TPerson = std::function<std::optional<std::string>(const std::string& prompt)>;

bool EndsWith(const std::string& s, std::string_view tail) { return s.size() >= tail.size() && s.ends_with(tail); }

// Runs vornbackup with the machine folder; `shell` runs before it in a
// shell (a limit, say). Without a person the input is empty.
TRun RunVorn(const std::string& machine, const std::vector<std::string>& args, const TPerson& person = {},
             const std::string& shell = {})
{
    // Three pipes: stdin to the child, and stdout and stderr back from it.
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0)
        throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        // In the child the pipe ends become fds 0 to 2 and all six originals are closed. Closing
        // the child's copy of in[1] lets stdin reach end of file once the parent closes its own.
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        // Each run gets the machine folder through the environment. The test process's own
        // environment is left untouched, because this runs after fork.
        setenv("VORN_MACHINE", machine.c_str(), 1);
        std::vector<std::string> all;
        // sh runs the prefix, then execs the program. $0 and "$@" receive the program path and the
        // arguments appended next, so a limit set in the prefix carries over.
        if (!shell.empty())
            all = {"/bin/sh", "-c", shell + "; exec \"$0\" \"$@\""};
        all.push_back(VORNBACKUP);
        all.insert(all.end(), args.begin(), args.end());
        ExecInChild(all);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    int input = in[1];
    // Without a person the child's stdin is closed at once, so any read sees end of file.
    if (!person) {
        close(input);
        input = -1;
    }
    TRun r;
    size_t scanned = 0;
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        // Waits up to 60 s for output. A timeout or error leaves the loop with pipes still open,
        // and the child is killed below.
        if (poll(fds, 2, 60000) <= 0)
            break; // a child that waits for ever fails the test below
        char buf[4096];
        for (int i = 0; i < 2; ++i) {
            // POLLHUP is taken as well, so a closed pipe is read once more and its 0 marks it
            // closed.
            if (!(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            // 0 is end of file and a negative value is an error. Either one marks that stream
            // done.
            if (n <= 0) {
                (i == 0 ? outOpen : errOpen) = false;
                continue;
            }
            (i == 0 ? r.Out : r.Err).append(buf, static_cast<size_t>(n));
        }
        // A prompt is the output's last line, waiting for an answer.
        if (input >= 0 && r.Out.size() > scanned &&
            (EndsWith(r.Out, "(end of input cancels): ") || EndsWith(r.Out, "[y/N] "))) {
            // Typed answers are not echoed into the pipe: a prompt starts
            // after the line before it or after the previous prompt.
            const size_t lineStart = r.Out.rfind('\n') == std::string::npos ? 0 : r.Out.rfind('\n') + 1;
            // Example: with Out ending "...\nPlease insert disk 2 for backup. (end of input
            // cancels): " and scanned at an earlier size, lineStart falls after the last newline,
            // so that whole line is the prompt. When the previous prompt sits on the same line
            // because answers are not echoed, scanned is larger and cuts the text there.
            const std::string prompt = r.Out.substr(std::max(lineStart, scanned));
            // Advancing scanned, together with the Out.size() > scanned test, keeps a trailing
            // prompt from being answered twice when a poll brings only stderr or nothing new.
            scanned = r.Out.size();
            r.Prompts.push_back(prompt);
            // The person sees the prompt text. nullopt closes stdin, so the program's next read
            // meets end of input.
            const auto line = person(prompt);
            if (line) {
                const std::string text = *line + "\n";
                // A short write fails the test but lets the run go on to its end.
                if (write(input, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
                    ADD_FAILURE() << "cannot answer";
            } else {
                close(input);
                input = -1;
            }
        }
    }
    if (input >= 0)
        close(input);
    close(out[0]);
    close(err[0]);
    int status = 0;
    // A stream still open means the loop ended on the 60 s timeout. Killing the child lets waitpid
    // return.
    if (outOpen || errOpen)
        kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    r.Status = ExitStatusOf(status);
    return r;
}

// Output is discarded. Callers only compare the returned wait status with 0.
int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Starts vornbackup without waiting for it: no input, output to `log`,
// temporary files in `tmp`.
pid_t StartVorn(const std::string& machine, const std::vector<std::string>& args, const fs::path& log,
                const fs::path& tmp)
{
    // stdout and stderr both append to the log, so runs sharing one log lose nothing of each
    // other's.
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDONLY);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(null, 0);
        dup2(out, 1);
        dup2(out, 2);
        // Nothing of the test's own (a held lock's release pipe) lives on in it.
        close_range(3, ~0U, 0);
        setenv("VORN_MACHINE", machine.c_str(), 1);
        // TMPDIR lets a test inspect what a run leaves in its temporary folder.
        setenv("TMPDIR", tmp.c_str(), 1);
        std::vector<std::string> all{VORNBACKUP};
        all.insert(all.end(), args.begin(), args.end());
        ExecInChild(all);
    }
    return pid;
}

int WaitVorn(pid_t pid) { return WaitForChild(pid); }

void WriteHostFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// command -v exits with 0 only when the shell resolves the name.
bool HaveTool(const std::string& name) { return Shell("command -v " + name) == 0; }

// The product's data folder as a machine path. HostPath turns it into the host folder the tests
// read.
const std::string kData = "C:\\TessaroData\\Pellora";

class TerminalFrontEndTest : public ::testing::Test {
protected:
    // Each test starts with medium 1 in drive A and an empty host folder for archives.
    void SetUp() override
    {
        InsertMedium('A', 1);
        fs::create_directories(host_);
    }
    void TearDown() override { fs::remove_all(host_); }

    TRun Vorn(const std::vector<std::string>& args, const TPerson& person = {}, const std::string& shell = {})
    {
        return RunVorn(machine_.Folder(), args, person, shell);
    }

    std::map<std::string, std::string> DataFiles() const
    {
        std::map<std::string, std::string> files;
        // Case-insensitive. For example, CLIENTS.ADT, INVOICE.VAL, SCANS.MB and LATE.DB match, but
        // a .TXT file does not.
        static const std::regex data(R"(.*\.(ad.*|db|px|mb|x.*|y.*|val))", std::regex::icase);
        for (const auto& e : fs::directory_iterator(machine_.HostPath(kData)))
            if (e.is_regular_file() && std::regex_match(e.path().filename().string(), data))
                files[e.path().filename().string()] = ReadFileText(e.path());
        return files;
    }

    // The names in a host folder, sorted.
    static std::vector<std::string> Names(const fs::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        // Sorted, because directory order is unspecified and the lists are compared as vectors.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Names without the earlier archives a backup keeps beside the newest.
    static std::vector<std::string> WithoutEarlier(std::vector<std::string> names)
    {
        // Matches the product code, a date, a time with dots, an optional "(n)" and .zip. The
        // newest archive, PELLO.zip, does not match and stays in the list.
        static const std::regex earlier(R"(PELLO \d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d( \(\d+\))?\.zip)");
        std::erase_if(names, [](const std::string& name) { return std::regex_match(name, earlier); });
        return names;
    }

    // Our own test of an archive, and the peers' where installed.
    static void ExpectWhole(const std::string& archive, const std::string& when)
    {
        // unzip is optional. The Python zipfile check below runs on every call, so
        // /usr/bin/python3 must exist.
        if (HaveTool("unzip")) {
            EXPECT_EQ(Shell("unzip -tq '" + archive + "'"), 0) << when;
        }
        // testzip returns the first bad entry's name, or None when every entry's CRC matches. The
        // exit status is therefore 0 only for a sound archive.
        const std::string check = "/usr/bin/python3 -c \"import sys, zipfile; "
                                  "sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)\" '" +
                                  archive + "'";
        EXPECT_EQ(Shell(check), 0) << when;
    }

    std::string Record(const std::string& key, const std::string& field) const
    {
        // Reads one field of a record in the machine's Path table, by a key such as PELLO-B.
        return PathField(machine_.HostPath(machine_.DataDir() + "\\Path.ADT"), key, field);
    }

    // The person at the diskette drive: backup disk N is medium N, the
    // reader's last disk is medium `last`; questions get `answer`.
    static TPerson Swapper(int last = 0, std::string answer = "y")
    {
        // A disk prompt puts the named medium into drive A and sends an empty answer. A last-disk
        // prompt puts in medium `last`. Any other prompt gets `answer`. Example: "Please insert
        // disk 3 for backup." inserts medium 3 and sends "".
        return [=](const std::string& prompt) -> std::optional<std::string> {
            std::smatch m;
            static const std::regex disk(R"((?:Please insert disk|Insert disk number) (\d+) )");
            if (std::regex_search(prompt, m, disk))
                InsertMedium('A', std::stoi(m[1]));
            else if (prompt.find("Insert the last disk") != std::string::npos)
                InsertMedium('A', last);
            else
                return answer;
            return "";
        };
    }

    // Leaves three data files in Pellora's folder: two tables and `big`.
    void ThreeDataFiles(const std::string& big)
    {
        // Removes every file that matches the data pattern first, so that afterwards the data
        // files are exactly these three.
        for (const auto& [name, bytes] : DataFiles())
            fs::remove(machine_.HostPath(kData + "\\" + name));
        machine_.WriteFile(kData + "\\CLIENTS.ADT", "clients as backed up");
        machine_.WriteFile(kData + "\\INVOICE.DB", "invoices as backed up");
        machine_.WriteFile(kData + "\\SCANS.MB", big);
    }

    // Everything in Pellora's data folder: name and bytes.
    std::map<std::string, std::string> Tree() const
    {
        // Unlike DataFiles, lists every entry, matching or not. A non-file gets a marker, so an
        // extra folder still changes the map.
        std::map<std::string, std::string> tree;
        for (const auto& e : fs::directory_iterator(machine_.HostPath(kData)))
            tree[e.path().filename().string()] = e.is_regular_file() ? ReadFileText(e.path()) : "(not a file)";
        return tree;
    }

    TTempMachine machine_{TTempMachine::tmDemo};
    fs::path host_ = MakeTempFolder("vorn-term");
};

TEST_F(TerminalFrontEndTest, HelpAndUsageErrors)
{
    const TRun help = Vorn({"--help"});
    EXPECT_EQ(help.Status, 0);
    // The help must show each command's synopsis, the exit statuses, the product list and the word
    // ERASES.
    for (const char* text : {"vornbackup backup  PRODUCT (--floppy [LETTER] | --file PATH | --last) [--yes]",
                             "vornbackup restore PRODUCT", "vornbackup list    PRODUCT [--file PATH]",
                             "vornbackup verify  PRODUCT [--file PATH]", "Exit status: 0", "PELLO (Pellora)", "ERASES"})
        EXPECT_NE(help.Out.find(text), std::string::npos) << text;

    const struct {
        std::vector<std::string> Args;
        const char* Says;
    } usage[] = {
        {{"backup"}, "Name the product"},
        {{"backup", "PELLO"}, "--floppy [LETTER], --file PATH or --last"},
        {{"backup", "PELLO", "--floppy", "--file", "x.zip"}, "Give one of --floppy, --file and --last"},
        {{"restore", "PELLO", "--last", "--file", "x.zip"}, "Give one of --floppy, --file and --last"},
        {{"upload", "PELLO", "--name", "x", "--last"}, "it takes no --floppy, --file or --last"},
        {{"backup", "PELLO", "--version"}, "Unknown option \"--version\""},
        {{"restore", "PELLO", "--file"}, "--file needs the path"},
        {{"copy", "PELLO", "--floppy"}, "Unknown command \"copy\""},
        {{"backup", "NOPE", "--floppy"}, "Unknown product \"NOPE\""},
        {{"backup", "PELLO", "SEN", "--floppy"}, "One product at a time"},
        {{"backup", "PELLO", "--floppy=1"}, "drive letter A to Z"},
        {{"backup", "PELLO", "--fast", "--floppy"}, "Unknown option \"--fast\""},
        {{"verify", "PELLO", "--floppy"}, "verify takes --file PATH only"},
    };
    // Every usage error must exit with 2 and name its problem on stderr.
    for (const auto& u : usage) {
        const TRun r = Vorn(u.Args);
        EXPECT_EQ(r.Status, 2) << u.Says;
        EXPECT_NE(r.Err.find(u.Says), std::string::npos) << r.Err;
    }
}

TEST_F(TerminalFrontEndTest, HardDriveBackupIsWholeAcceptedByPeersAndReplacesTheLastOne)
{
    const std::string archive = (host_ / "PELLO.zip").string();
    const TRun r = Vorn({"backup", "pellora", "--file", archive});
    ASSERT_EQ(r.Status, 0) << r.Err;
    const std::string size = std::to_string(fs::file_size(archive));
    // The size line must match the archive's real size on disk, and the output must end with a
    // second, bare "Backup Complete" line.
    EXPECT_NE(r.Out.find("\nBackup Complete. " + size + " bytes.\n"), std::string::npos) << r.Out;
    EXPECT_TRUE(EndsWith(r.Out, "\nBackup Complete\n")) << r.Out;
    EXPECT_EQ(r.Err, "");

    // Peers accept it, and it holds exactly the data-mask files of the
    // folder the connection file names.
    if (HaveTool("unzip")) {
        EXPECT_EQ(Shell("unzip -tq '" + archive + "'"), 0);
    }
    if (HaveTool("7z")) {
        EXPECT_EQ(Shell("7z t '" + archive + "'"), 0);
    }
    // Python checks the archive, then writes the sorted entry names to a host file. The expected
    // text lists each data-pattern file under the product's path in the same order, because
    // DataFiles is an ordered map.
    const std::string listing = "/usr/bin/python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                                "assert z.testzip() is None; print('\\n'.join(sorted(z.namelist())))\" '" +
                                archive + "' > '" + (host_ / "names").string() + "'";
    ASSERT_EQ(std::system(listing.c_str()), 0);
    std::string expected;
    for (const auto& [name, bytes] : DataFiles())
        expected += "TessaroData/Pellora/" + name + "\n";
    EXPECT_EQ(ReadFileText(host_ / "names"), expected);

    // The record keeps the folder of the last backup as a machine path, and its time as a date and
    // time with a four-digit year.
    EXPECT_EQ(Record("PELLO-B", "PfPath"), WindowsPathOf(host_.string()));
    EXPECT_TRUE(std::regex_match(Record("PELLO-B", "PfFileName"), std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d)")));

    // A second backup, named as a path of the machine, replaces the first.
    machine_.WriteFile(kData + "\\LATE.DB", "a table added since");
    // This time the archive is named as a Windows path. It must still land in the same host file
    // and leave no PELLO.new.zip behind.
    const TRun again = Vorn({"backup", "PELLO", "--file", WindowsPathOf(archive)});
    ASSERT_EQ(again.Status, 0) << again.Err;
    EXPECT_NE(ReadFileText(archive).find("TessaroData/Pellora/LATE.DB"), std::string::npos);
    EXPECT_FALSE(fs::exists(host_ / "PELLO.new.zip"));
}

TEST_F(TerminalFrontEndTest, ABackupThatFailsPartWayKeepsThePreviousArchive)
{
    const std::string archive = (host_ / "PELLO.zip").string();
    ASSERT_EQ(Vorn({"backup", "PELLO", "--file", archive}).Status, 0);
    const std::string before = ReadFileText(archive);
    const std::string time = Record("PELLO-B", "PfFileName");

    // Now more data than the file size limit lets the process write.
    machine_.WriteFile(kData + "\\SCANS.MB", Noise(3000000, 3));
    // The ulimit -f set in the shell prefix carries through exec into the program, so its writes
    // stop at that size partway through the noise. The old archive, the record time and the
    // folder's contents must stay as they were.
    const TRun r = Vorn({"backup", "PELLO", "--file", archive}, {}, "ulimit -f 2048");
    EXPECT_EQ(r.Status, 1) << r.Out << r.Err;
    EXPECT_NE(r.Err, "");
    EXPECT_EQ(r.Out.find("Backup Complete"), std::string::npos) << r.Out;
    EXPECT_TRUE(ReadFileText(archive) == before);
    EXPECT_EQ(Record("PELLO-B", "PfFileName"), time);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(host_))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"PELLO.zip"});
}

TEST_F(TerminalFrontEndTest, RestoreAsksAndReplacesReadOnlyFilesAgainAndAgain)
{
    const std::string archive = (host_ / "PELLO.zip").string();
    // Read-only before the backup, so each restore must write over a read-only file and keep the
    // attribute.
    ASSERT_EQ(FileSetAttr(kData + "\\CLIENTS.ADT", faReadOnly | faArchive), 0);
    const auto original = DataFiles();
    ASSERT_EQ(Vorn({"backup", "PELLO", "--file", archive}).Status, 0);

    // Answered No, or no answer at all: nothing changes.
    machine_.WriteFile(kData + "\\INVOICE.DB", "changed since");
    // First a person who answers n, then no person at all with stdin closed. Both must end with
    // status 1 and the changed file kept.
    for (const TPerson& person : {TPerson([](const std::string&) { return std::string("n"); }), TPerson()}) {
        const TRun r = Vorn({"restore", "PELLO", "--file", archive}, person);
        EXPECT_EQ(r.Status, 1);
        EXPECT_NE(r.Out.find("Would you like \"" + WindowsPathOf(archive) + "\" restored? [y/N] "), std::string::npos)
            << r.Out;
        EXPECT_EQ(machine_.ReadFile(kData + "\\INVOICE.DB"), "changed since");
    }

    // Round 0 answers the question through Swapper's default y, and round 1 skips it with --yes.
    // The second round checks that a file restored read-only can be replaced again.
    for (int round = 0; round < 2; ++round) {
        machine_.WriteFile(kData + "\\INVOICE.DB", "changed since");
        const TRun r = round == 0 ? Vorn({"restore", "PELLO", "--file", archive}, Swapper())
                                  : Vorn({"restore", "PELLO", "--yes", "--file", archive});
        EXPECT_EQ(r.Status, 0) << r.Err;
        EXPECT_TRUE(EndsWith(r.Out, "Restore Complete.\n")) << r.Out;
        EXPECT_NE(r.Out.find("TessaroData/Pellora/INVOICE.DB\n"), std::string::npos) << r.Out;
        EXPECT_TRUE(DataFiles() == original);
        EXPECT_EQ(FileGetAttr(kData + "\\CLIENTS.ADT") & faReadOnly, faReadOnly);
    }
}

TEST_F(TerminalFrontEndTest, AFileTheProductWritesWhileItIsReadIsLeftOutAndNamed)
{
    // The product appends to its memo file all through the backup.
    const std::string growing = machine_.HostPath(kData + "\\GROWING.MB");
    {
        std::ofstream(growing, std::ios::binary) << Noise(20000000, 13);
    }
    std::atomic<bool> stop = false;
    // Appends four bytes every 2 ms until the backup returns, so the file's size keeps changing
    // while it is read.
    std::thread product([&] {
        while (!stop) {
            std::ofstream(growing, std::ios::binary | std::ios::app) << "more";
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const std::string archive = (host_ / "PELLO.zip").string();
    const TRun r = Vorn({"backup", "PELLO", "--file", archive});
    stop = true;
    product.join();

    // Completed, but not whole: a scheduled run must be able to tell.
    EXPECT_EQ(r.Status, 3) << r.Err;
    // The exact stderr line names the file and the reason. The archive must not hold the file's
    // name at all.
    EXPECT_EQ(r.Err, "Left out: TessaroData/Pellora/GROWING.MB (File changed while it was read)\n");
    EXPECT_NE(r.Out.find("Backup Complete."), std::string::npos);
    EXPECT_EQ(ReadFileText(archive).find("GROWING.MB"), std::string::npos);
}

TEST_F(TerminalFrontEndTest, RestoreFailuresAndProductsNotLocated)
{
    // --floppy without a letter reads A:\PELLO.zip, and the error names that path.
    TRun r = Vorn({"restore", "PELLO", "--floppy"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, "Cannot find backup file \"A:\\PELLO.zip\".\n");

    // A product the demo machine does not locate fails before any archive file is created.
    r = Vorn({"backup", "talmeq", "--file", (host_ / "TALM.zip").string()});
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("Talmeq has not been located"), std::string::npos) << r.Err;
    EXPECT_FALSE(fs::exists(host_ / "TALM.zip"));

    const std::string archive = (host_ / "PELLO.zip").string();
    ASSERT_EQ(Vorn({"backup", "PELLO", "--file", archive}).Status, 0);
    // With the data folder gone, the restore must fail and name the folder.
    fs::remove_all(machine_.HostPath(kData));
    r = Vorn({"restore", "PELLO", "--yes", "--file", archive});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, "The data folder C:\\TessaroData\\Pellora of Pellora does not exist\n");
}

TEST_F(TerminalFrontEndTest, ThreeDiskettesBackedUpAndRestoredByteForByte)
{
    // 3,200,000 noise bytes span three diskettes, as the three prompts checked below require.
    machine_.WriteFile(kData + "\\SCANS.MB", Noise(3200000, 7));
    ASSERT_EQ(FileSetAttr(kData + "\\INVOICE.VAL", faReadOnly | faArchive), 0);
    const auto original = DataFiles();
    std::map<std::string, int32_t> dates;
    for (const auto& [name, bytes] : original)
        dates[name] = FileAge(kData + "\\" + name);
    // A stray file on medium 2 must be gone after the backup, so each disk is cleared before it is
    // written.
    InsertMedium('A', 2);
    machine_.WriteFile("A:\\STRAY.TXT", "left on disk 2");
    InsertMedium('A', 1);

    const TRun backup = Vorn({"backup", "PELLO", "--floppy"}, Swapper());
    ASSERT_EQ(backup.Status, 0) << backup.Out << backup.Err;
    ASSERT_EQ(backup.Prompts.size(), 3u);
    // Disk n is asked for in order, labelled "PKBACK# 00n" and left without the stray file.
    for (int n = 1; n <= 3; ++n) {
        EXPECT_TRUE(backup.Prompts[n - 1].starts_with("Please insert disk " + std::to_string(n) + " for backup."));
        InsertMedium('A', n);
        std::string label;
        GetVolumeLabel("A:\\", label);
        EXPECT_EQ(label, "PKBACK# 00" + std::to_string(n));
        EXPECT_FALSE(FileExists("A:\\STRAY.TXT"));
    }
    EXPECT_NE(backup.Out.find("Clearing diskette contents ...\nWriting to diskette ...\n"), std::string::npos);
    EXPECT_EQ(Record("PELLO-B", "PfPath"), "A:\\");

    // Deletes every data file but the read-only one, so the restore must create them again.
    for (const auto& [name, bytes] : original)
        if (name != "INVOICE.VAL")
            fs::remove(machine_.HostPath(kData + "\\" + name));

    // End of input at disk 2 stops the restore there: nothing more is read
    // from the disk in the drive, nothing more is asked.
    InsertMedium('A', 1);
    // Ends the input at the disk-2 prompt. Other prompts go to a Swapper whose last disk is 3.
    const TRun aborted = Vorn({"restore", "PELLO", "--floppy", "A"}, [](const std::string& prompt) {
        if (prompt.find("Insert disk number 2 ") != std::string::npos)
            return std::optional<std::string>();
        return Swapper(3)(prompt);
    });
    EXPECT_EQ(aborted.Status, 1) << aborted.Out << aborted.Err;
    ASSERT_FALSE(aborted.Prompts.empty());
    EXPECT_TRUE(aborted.Prompts.back().starts_with("Insert floppy: Insert disk number 2 ")) << aborted.Out;
    EXPECT_NE(aborted.Err.find("Process aborted by user"), std::string::npos) << aborted.Err;
    EXPECT_EQ(aborted.Out.find("Restore Complete."), std::string::npos) << aborted.Out;
    EXPECT_FALSE(fs::exists(machine_.HostPath(kData + "\\SCANS.MB")));

    InsertMedium('A', 1);
    // The question comes first, then the set's last disk, which Swapper(3) answers with medium 3.
    // The numbered disks follow.
    const TRun restore = Vorn({"restore", "PELLO", "--floppy", "A"}, Swapper(3));
    ASSERT_EQ(restore.Status, 0) << restore.Out << restore.Err;
    ASSERT_GE(restore.Prompts.size(), 2u) << restore.Out;
    EXPECT_TRUE(restore.Prompts[0].starts_with("Would you like \"A:\\PELLO.zip\" restored?"));
    EXPECT_TRUE(restore.Prompts[1].starts_with("Insert floppy: Insert the last disk in the spanned disk set"));
    EXPECT_TRUE(DataFiles() == original);
    // The FileAge values taken before the backup must come back too, not only the bytes and the
    // read-only attribute.
    for (const auto& [name, date] : dates)
        EXPECT_EQ(FileAge(kData + "\\" + name), date) << name;
    EXPECT_EQ(FileGetAttr(kData + "\\INVOICE.VAL") & faReadOnly, faReadOnly);
}

TEST_F(TerminalFrontEndTest, CancelsAndRefusedLetters)
{
    // End of input at disk 1: nothing erased.
    machine_.WriteFile("A:\\OLD.TXT", "on disk 1");
    // A person who ends the input at once cancels before disk 1 is cleared.
    TRun r = Vorn({"backup", "PELLO", "--floppy", "a"}, [](const std::string&) { return std::nullopt; });
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Out.find("Action Aborted."), std::string::npos) << r.Out;
    EXPECT_EQ(machine_.ReadFile("A:\\OLD.TXT"), "on disk 1");

    // At disk 2: the writer's error.
    machine_.WriteFile(kData + "\\SCANS.MB", Noise(2000000, 9));
    // Disk 1 is accepted with an empty answer. The 2,000,000 bytes need a second disk, and that
    // prompt gets end of input.
    r = Vorn({"backup", "PELLO", "--floppy"}, [](const std::string& prompt) -> std::optional<std::string> {
        if (prompt.starts_with("Please insert disk 1 "))
            return "";
        return std::nullopt;
    });
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("Process aborted by user"), std::string::npos) << r.Err;

    // A hard drive's letter: refused before anything is touched.
    machine_.WriteFile("C:\\AUTOEXEC.BAT", "keep me");
    // Every host path under C: is listed before and after the run. A refused hard-drive letter
    // must change nothing and ask nothing.
    std::vector<std::string> before;
    for (const auto& e : fs::recursive_directory_iterator(machine_.HostPath("C:\\")))
        before.push_back(e.path().string());
    r = Vorn({"backup", "PELLO", "--floppy", "C"}, Swapper());
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(r.Prompts.empty());
    EXPECT_NE(r.Err.find("Drive C: is not a removable drive."), std::string::npos) << r.Err;
    EXPECT_NE(r.Out.find("Action Aborted."), std::string::npos);
    std::vector<std::string> after;
    for (const auto& e : fs::recursive_directory_iterator(machine_.HostPath("C:\\")))
        after.push_back(e.path().string());
    EXPECT_EQ(after, before);
    EXPECT_EQ(machine_.ReadFile("C:\\AUTOEXEC.BAT"), "keep me");
}

TEST_F(TerminalFrontEndTest, KilledAtAnyMomentTheLastArchiveStaysWholeAndTheNextRunCleansUp)
{
    // Enough data that a backup takes a moment: noise and text.
    machine_.WriteFile(kData + "\\SCANS.MB", Noise(1500000, 21));
    // Builds about 2 MB of text lines. i * 7919 % 100003 varies the numbers, for example 7919 for
    // i = 1 and 2944 for i = 13.
    std::string text;
    for (int i = 0; text.size() < 2000000; ++i)
        text += "invoice " + std::to_string(i * 7919 % 100003) + " paid in full by customer " + std::to_string(i) +
                "\n";
    machine_.WriteFile(kData + "\\LEDGER.DB", text);
    const std::string archive = (host_ / "PELLO.zip").string();
    const fs::path tmp = MakeTempFolder("vorn-tmp");
    const fs::path log = MakeTempFolder("vorn-log") / "log";

    // The first full run is timed, and the kill moments below are spread over that time.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(WaitVorn(StartVorn(machine_.Folder(), {"backup", "PELLO", "--file", archive}, log, tmp)), 0)
        << ReadFileText(log);
    const auto whole = std::chrono::steady_clock::now() - start;
    const std::string before = ReadFileText(archive);

    // Killed at twelve moments from the start to about the end of a run.
    machine_.WriteFile(kData + "\\LATE.DB", "a table added since");
    constexpr int kMoments = 12;
    for (int k = 0; k < kMoments; ++k) {
        const pid_t pid = StartVorn(machine_.Folder(), {"backup", "PELLO", "--file", archive}, log, tmp);
        // Moment k waits k/12 of the full run: no wait for k = 0, about 11/12 of it for k = 11.
        std::this_thread::sleep_for(whole * k / kMoments);
        kill(pid, SIGKILL);
        const int status = WaitVorn(pid);
        const std::string when = "killed after " + std::to_string(k) + "/" + std::to_string(kMoments);
        // Either the old archive or (killed after its rename, or done) the
        // new one, whole either way.
        const std::string now = ReadFileText(archive);
        // Unchanged bytes mean the old archive survived. Changed bytes must come from the new run,
        // which holds the table added since.
        if (now != before) {
            EXPECT_NE(now.find("TessaroData/Pellora/LATE.DB"), std::string::npos) << when << " status " << status;
        }
        ExpectWhole(archive, when);
    }

    // The next run shares TMPDIR with the killed runs, so it must clear what they left there.
    const TRun r = Vorn({"backup", "PELLO", "--file", archive}, {}, "export TMPDIR='" + tmp.string() + "'");
    EXPECT_EQ(r.Status, 0) << r.Err;
    ExpectWhole(archive, "the next run");
    // The archive and the earlier ones it keeps (two by default), nothing else.
    EXPECT_EQ(WithoutEarlier(Names(host_)), std::vector<std::string>{"PELLO.zip"});
    EXPECT_LE(Names(host_).size(), 3u);
    // The toolkit's own runtime folder aside, nothing is left there.
    std::vector<std::string> inTmp = Names(tmp);
    std::erase(inTmp, "runtime-root");
    EXPECT_EQ(inTmp, std::vector<std::string>{});
    // integrity_check yields a single row "ok" for a sound table file, and SqlQuery adds the
    // newline.
    EXPECT_EQ(SqlQuery(machine_.HostPath(machine_.DataDir() + "\\Path.ADT"), "PRAGMA integrity_check"), "ok\n");
    fs::remove_all(tmp);
    fs::remove_all(log.parent_path());
}

TEST_F(TerminalFrontEndTest, TwoBackupsOfOneArchiveAtOnceBothComplete)
{
    machine_.WriteFile(kData + "\\SCANS.MB", Noise(800000, 5));
    const std::string archive = (host_ / "PELLO.zip").string();
    const fs::path tmp = MakeTempFolder("vorn-tmp");
    const fs::path logs = MakeTempFolder("vorn-log");
    // Both runs start at once against one archive and one TMPDIR. Each must exit 0 and leave a
    // whole archive and a sound settings table.
    const pid_t first = StartVorn(machine_.Folder(), {"backup", "PELLO", "--file", archive}, logs / "1", tmp);
    const pid_t second = StartVorn(machine_.Folder(), {"backup", "PELLO", "--file", archive}, logs / "2", tmp);
    EXPECT_EQ(WaitVorn(first), 0) << ReadFileText(logs / "1");
    EXPECT_EQ(WaitVorn(second), 0) << ReadFileText(logs / "2");
    ExpectWhole(archive, "two at once");
    if (HaveTool("7z")) {
        EXPECT_EQ(Shell("7z t '" + archive + "'"), 0);
    }
    EXPECT_EQ(WithoutEarlier(Names(host_)), std::vector<std::string>{"PELLO.zip"});
    EXPECT_EQ(SqlQuery(machine_.HostPath(machine_.DataDir() + "\\Path.ADT"), "PRAGMA integrity_check"), "ok\n");
    EXPECT_EQ(Record("PELLO-B", "PfPath"), WindowsPathOf(host_.string()));
    fs::remove_all(tmp);
    fs::remove_all(logs);
}

TEST_F(TerminalFrontEndTest, ABackupWaitsForAnotherProgramsLockOnTheSettings)
{
    const std::string archive = (host_ / "PELLO.zip").string();
    const fs::path tmp = MakeTempFolder("vorn-tmp");
    const fs::path log = MakeTempFolder("vorn-log") / "log";
    // optional lets the lock end at a chosen moment. reset closes the release pipe and waits for
    // the holding process to exit.
    std::optional<HeldLock> lock;
    lock.emplace(machine_.HostPath(machine_.DataDir() + "\\Path.ADT"));
    const pid_t pid = StartVorn(machine_.Folder(), {"backup", "PELLO", "--file", archive}, log, tmp);
    // During these 2 s the run must still be waiting: it may neither fail nor write the archive.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_FALSE(fs::exists(archive)); // still waiting at the start
    lock.reset();
    // Once the lock is gone the waiting run must finish normally.
    EXPECT_EQ(WaitVorn(pid), 0) << ReadFileText(log);
    ExpectWhole(archive, "after the wait");
    EXPECT_EQ(Record("PELLO-B", "PfPath"), WindowsPathOf(host_.string()));
    fs::remove_all(tmp);
    fs::remove_all(log.parent_path());
}

TEST_F(TerminalFrontEndTest, AFileAppendedToWhileItIsReadIsLeftOutNamedAndStatusThree)
{
    // The product appends to its scan file all through the backup.
    machine_.WriteFile(kData + "\\SCANS.MB", Noise(3000000, 13));
    const std::string scans = machine_.HostPath(kData + "\\SCANS.MB");
    const fs::path pidFile = host_.parent_path() / (host_.filename().string() + ".writer");
    const std::string archive = (host_ / "PELLO.zip").string();
    // The shell prefix starts an endless appender in the background, writes its pid to the file,
    // then execs the program. The appender outlives the run.
    const TRun r = Vorn({"backup", "PELLO", "--file", archive}, {},
                        "(while :; do echo more >> '" + scans + "'; done) </dev/null >/dev/null 2>&1 & echo $! > '" +
                            pidFile.string() + "'");
    // Kills the appender through the pid the shell wrote, then removes the pid file.
    kill(std::stoi(ReadFileText(pidFile)), SIGKILL);
    fs::remove(pidFile);

    EXPECT_EQ(r.Status, 3) << r.Err;
    EXPECT_NE(r.Err.find("Left out: TessaroData/Pellora/SCANS.MB (File changed while it was read)"), std::string::npos)
        << r.Err;
    EXPECT_NE(r.Out.find("One file was left out of the backup:\nTessaroData/Pellora/SCANS.MB"), std::string::npos)
        << r.Out;
    ExpectWhole(archive, "a file left out");
    const std::string names = ReadFileText(archive);
    EXPECT_EQ(names.find("TessaroData/Pellora/SCANS.MB"), std::string::npos);
    // Another .MB file is still stored: only the file that changed is left out.
    EXPECT_NE(names.find("TessaroData/Pellora/INVOICE.MB"), std::string::npos);

    const TRun help = Vorn({"--help"});
    // The help must document exit status 3.
    EXPECT_NE(help.Out.find("3 the action completed but left files out"), std::string::npos) << help.Out;
}

TEST_F(TerminalFrontEndTest, LinksPipesDevicesAndUnstorableNamesAreLeftOutNamedAndNamesComeBackByte)
{
    const fs::path data = machine_.HostPath(kData);
    const fs::path outside = host_ / "secret.txt";
    WriteHostFile(outside, "not Pellora's to send anywhere");
    // Links to a host file, to a device and to a missing target, plus a FIFO. Each must be left
    // out by name, and none may stall the run, hence the 10 s bound below.
    fs::create_symlink(outside, data / "OUTSIDE.DB");
    fs::create_symlink("/dev/zero", data / "ZERO.DB");
    fs::create_symlink(host_ / "missing", data / "DANGLING.DB");
    ASSERT_EQ(mkfifo((data / "PIPE.DB").c_str(), 0600), 0);
    // On the host a backslash is an ordinary name character.
    WriteHostFile(data / "A\\B.DB", "a name no archive can keep");
    // One name whose bytes are not valid UTF-8 and one that is. Both must come back with the same
    // bytes.
    const std::string latin = "caf\xe9.db";
    WriteHostFile(data / latin, "table in the old code page");
    const std::string accented = "cr\xc3\xa8me.db"; // UTF-8, stored in Windows-1252
    WriteHostFile(data / accented, "an accented name");
    // A name holding terminal escapes and a carriage return. It must appear in output only in
    // escaped form.
    const std::string escape = "FAKE\x1b[2J\rRestore Complete.\x1b[0m.DB";
    WriteHostFile(data / escape, "a name that draws on the terminal");

    const std::string archive = (host_ / "PELLO.zip").string();
    const auto start = std::chrono::steady_clock::now();
    const TRun r = Vorn({"backup", "PELLO", "--file", archive});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(r.Status, 3) << r.Err;
    for (const char* left : {"OUTSIDE.DB (Cannot open file \"C:\\TessaroData\\Pellora\\OUTSIDE.DB\". It is a link",
                             "ZERO.DB (Cannot open file \"C:\\TessaroData\\Pellora\\ZERO.DB\". It is a link",
                             "DANGLING.DB (Cannot open file \"C:\\TessaroData\\Pellora\\DANGLING.DB\". It is a link",
                             "PIPE.DB (Cannot open file \"C:\\TessaroData\\Pellora\\PIPE.DB\". It is a pipe",
                             "A\\B.DB (The name holds a backslash"})
        EXPECT_NE(r.Err.find(std::string("Left out: TessaroData/Pellora/") + left), std::string::npos) << left << "\n"
                                                                                                       << r.Err;
    ExpectWhole(archive, "links and pipes left out");
    const std::string bytes = ReadFileText(archive);
    for (const char* name : {"OUTSIDE.DB", "ZERO.DB", "DANGLING.DB", "PIPE.DB", "B.DB"})
        EXPECT_EQ(bytes.find(name), std::string::npos) << name;
    EXPECT_EQ(bytes.find("not Pellora's"), std::string::npos);
    // Names reach the terminal escaped, never as the codes they hold.
    for (const std::string& text : {r.Out, r.Err})
        EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;

    // The restore writes the stored names back to the very files.
    WriteHostFile(data / latin, "changed since the backup");
    WriteHostFile(data / accented, "changed as well");
    fs::remove(data / escape);
    const TRun restore = Vorn({"restore", "PELLO", "--file", archive, "--yes"});
    EXPECT_EQ(restore.Status, 0) << restore.Err;
    EXPECT_EQ(ReadFileText(data / latin), "table in the old code page");
    // No re-encoded variant of either name may appear beside the original.
    EXPECT_FALSE(fs::exists(data / "caf\xc3\xa9.db"));
    EXPECT_EQ(ReadFileText(data / accented), "an accented name");
    EXPECT_FALSE(fs::exists(data / "cr\xe8me.db"));
    EXPECT_EQ(ReadFileText(data / escape), "a name that draws on the terminal");
    EXPECT_EQ(restore.Out.find('\x1b'), std::string::npos) << restore.Out;
    // Control bytes are shown as \x with two upper-case hex digits, as in \x1B and \x0D.
    EXPECT_NE(restore.Out.find("TessaroData/Pellora/FAKE\\x1B[2J\\x0DRestore Complete.\\x1B[0m.DB\n"),
              std::string::npos)
        << restore.Out;
    EXPECT_NE(restore.Out.find("TessaroData/Pellora/caf\\xE9.db\n"), std::string::npos) << restore.Out;
    // The peer unzip keeps the bytes as well.
    if (HaveTool("unzip")) {
        const fs::path peer = host_ / "peer";
        ASSERT_EQ(Shell("unzip -q '" + archive + "' -d '" + peer.string() + "'"), 0);
        EXPECT_EQ(ReadFileText(peer / "TessaroData/Pellora" / latin), "table in the old code page");
    }
}

TEST_F(TerminalFrontEndTest, ARestoreStartedDuringABackupOfTheProductWaitsForItAndFailsWhenItDoesNotEnd)
{
    const std::string archive = (host_ / "PELLO.zip").string();
    ASSERT_EQ(Vorn({"backup", "PELLO", "--file", archive}).Status, 0);
    machine_.WriteFile(kData + "\\SCANS.MB", Noise(3000000, 21));
    // The host file through which a run holds the product.
    const fs::path lockFile = fs::path(machine_.Folder()) / "locks" / "PELLO.lock";
    const fs::path tmp = MakeTempFolder("vorn-tmp");
    const fs::path log = MakeTempFolder("vorn-log") / "log";
    const pid_t backup = StartVorn(machine_.Folder(), {"backup", "PELLO", "--file", archive}, log, tmp);
    // The restore starts once the backup holds the product.
    for (int i = 0; i < 200 && (!fs::exists(lockFile) || TFileLock::TryTakeHostFile(lockFile.string())); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The loop above waits up to 4 s, 200 times 20 ms, until the lock file exists and cannot be
    // taken. The restore then starts while the backup holds the product, and must wait and say so.
    const TRun restore = Vorn({"restore", "PELLO", "--file", archive, "--yes"});
    EXPECT_EQ(WaitVorn(backup), 0) << ReadFileText(log);
    EXPECT_EQ(restore.Status, 0) << restore.Err;
    EXPECT_NE(restore.Out.find("A backup of Pellora is running: waiting ...\n"), std::string::npos) << restore.Out;
    // It restored the new archive, whole.
    ExpectWhole(archive, "after the restore");
    // The restore read the archive the running backup wrote, which holds the new SCANS.MB.
    EXPECT_EQ(DataFiles().at("SCANS.MB"), Noise(3000000, 21));

    // An action that does not end in 10 s: the second one gives up, naming it.
    auto held = TFileLock::TryTakeHostFile(lockFile.string());
    ASSERT_TRUE(held);
    // The note kept with the lock is what a waiting run names when it gives up.
    held->WriteNote("An upload of Pellora");
    const auto start = std::chrono::steady_clock::now();
    const TRun late = Vorn({"backup", "PELLO", "--file", archive});
    // The late run waits at least 10 s before it fails.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(late.Status, 1);
    EXPECT_NE(late.Err.find("An upload of Pellora is running. Try again once it has ended."), std::string::npos)
        << late.Err;
    fs::remove_all(tmp);
    fs::remove_all(log.parent_path());
}

TEST_F(TerminalFrontEndTest, TheSameDisketteGivenTwiceOrTheWrongOneAtARestoreIsRefusedAndEndOfInputFails)
{
    machine_.WriteFile(kData + "\\SCANS.MB", Noise(2000000, 23));
    int secondAsked = 0;
    // Disk 1 is written, then disk 2 is asked for while disk 1 is still in the drive. That disk is
    // refused and disk 2 is asked again, and the second ask ends the input.
    const TRun same = Vorn({"backup", "PELLO", "--floppy", "A"}, [&](const std::string& prompt) {
        if (prompt.find("Please insert disk 2 ") != std::string::npos && ++secondAsked > 1)
            return std::optional<std::string>(); // end of input
        if (prompt.find("Please insert disk 1 ") != std::string::npos)
            InsertMedium('A', 1);
        return std::optional<std::string>("");
    });
    EXPECT_EQ(same.Status, 1) << same.Err;
    EXPECT_NE(same.Err.find("The disk in drive A: is disk 1 of this backup (PKBACK# 001) and is not erased. Please "
                            "insert disk 2."),
              std::string::npos)
        << same.Err;
    EXPECT_EQ(same.Out.find("Backup Complete"), std::string::npos) << same.Out;
    EXPECT_EQ(secondAsked, 2);
    std::string label;
    ASSERT_TRUE(GetVolumeLabel("A:\\", label));
    EXPECT_EQ(label, "PKBACK# 001");
    EXPECT_GT(FileSize("A:\\PELLO.zip"), 1000000) << "disk 1 keeps its piece";

    ASSERT_EQ(Vorn({"backup", "PELLO", "--floppy", "A"}, Swapper()).Status, 0);
    const auto before = DataFiles();
    InsertMedium('A', 1);
    int firstAsked = 0;
    // The person answers the question too: with --yes its prompt could be
    // read as one waiting for an answer, and end of input taken at a disk prompt.
    const TRun wrong = Vorn({"restore", "PELLO", "--floppy", "A"}, [&](const std::string& prompt) {
        if (prompt.ends_with("[y/N] "))
            return std::optional<std::string>("y");
        // The set's last disk is medium 2. The first ask for disk 1 inserts medium 2, which must
        // be refused. The second ask ends the input, leaving firstAsked at 2.
        if (prompt.find("Insert the last disk") != std::string::npos)
            InsertMedium('A', 2);
        else if (prompt.find("Insert disk number 1 ") != std::string::npos && firstAsked++ == 0)
            InsertMedium('A', 2);
        else
            return std::optional<std::string>();
        return std::optional<std::string>("");
    });
    EXPECT_EQ(wrong.Status, 1) << wrong.Err;
    EXPECT_NE(wrong.Err.find("The disk in drive A: is disk 2 of a backup set (PKBACK# 002), not disk 1."),
              std::string::npos)
        << wrong.Err;
    EXPECT_EQ(firstAsked, 2);
    EXPECT_EQ(wrong.Out.find("Restore Complete"), std::string::npos) << wrong.Out;
    // The refused disk changed none of the data files.
    EXPECT_EQ(DataFiles(), before);
}

TEST_F(TerminalFrontEndTest, ARestoreKilledAtAnyStepLeavesAllOldOrAllNewAfterTheNextStart)
{
    // A hard-drive archive and a set of three diskettes, three files each.
    struct TCase {
        std::string Name;
        std::vector<std::string> Where;
        int Last; // the set's last disk
    };
    const std::string archive = (host_ / "PELLO.zip").string();
    // The hard-drive case uses 20,000 noise bytes and no disks. The diskette case uses 3,200,000
    // bytes spread over three disks.
    for (const TCase& c : {TCase{"hard drive", {"--file", archive}, 0}, TCase{"diskettes", {"--floppy", "A"}, 3}}) {
        ThreeDataFiles(Noise(c.Last ? 3200000 : 20000, 9));
        InsertMedium('A', 1);
        std::vector<std::string> backup{"backup", "PELLO"};
        backup.insert(backup.end(), c.Where.begin(), c.Where.end());
        ASSERT_EQ(Vorn(backup, Swapper()).Status, 0) << c.Name;
        const auto backedUp = Tree();
        machine_.WriteFile(kData + "\\CLIENTS.ADT", "clients of today");
        machine_.WriteFile(kData + "\\INVOICE.DB", "invoices of today");
        machine_.WriteFile(kData + "\\TODAY.DB", "a table the backup does not hold");
        const auto today = Tree();
        // A finished restore gives the backed-up files plus TODAY.DB, which the archive lacks and
        // so leaves in place.
        auto restored = backedUp;
        restored["TODAY.DB"] = today.at("TODAY.DB");

        // The person answers the question too: with --yes its prompt could be
        // read as one waiting for an answer, and that answer taken at a disk prompt.
        std::vector<std::string> restore{"restore", "PELLO"};
        restore.insert(restore.end(), c.Where.begin(), c.Where.end());
        // Three files staged, the journal, three renames, the folder synced;
        // the ninth step is never reached.
        for (int step = 1; step <= 9; ++step) {
            const std::string when = c.Name + ", step " + std::to_string(step);
            InsertMedium('A', 1);
            const TRun killed = Vorn(restore, Swapper(c.Last), "export VORN_KILL_AT_STEP=" + std::to_string(step));
            // Steps 1 to 8 must end by SIGKILL, reported as 128 + SIGKILL. Step 9 is never
            // reached, so that run exits 0.
            EXPECT_EQ(killed.Status, step < 9 ? 128 + SIGKILL : 0) << when << killed.Err;
            // The next start, whatever it is asked to do, finishes first.
            const TRun next = Vorn({"list", "PELLO", "--file", archive});
            // Steps 1 to 3 die before the journal exists, so the folder stays as today and nothing
            // is finished. Steps 4 to 8 die after it, so the next start, here a list, completes
            // the restore and says so.
            EXPECT_EQ(next.Out.find("has been finished.") != std::string::npos, step >= 4 && step < 9)
                << when << next.Out;
            EXPECT_EQ(Tree(), step >= 4 ? restored : today) << when;
            // Today's tree and the restored tree hold the same names, so writing today's bytes
            // back restores the state from before the step.
            for (const auto& [name, bytes] : today)
                machine_.WriteFile(kData + "\\" + name, bytes);
        }
    }
}

TEST_F(TerminalFrontEndTest, ADamagedEntryFailsTheRestoreWithNothingChanged)
{
    const std::string archive = (host_ / "PELLO.zip").string();
    // Writes a two-entry archive, then flips one bit at header_offset plus the 30 fixed bytes of
    // the local header plus the name's length. That damages INVOICE.DB's stored data so its CRC
    // fails.
    const std::string make = "/usr/bin/python3 -c \"import sys, zipfile\n"
                             "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                             "    z.writestr('TessaroData/Pellora/CLIENTS.ADT', 'a whole table')\n"
                             "    z.writestr('TessaroData/Pellora/INVOICE.DB', 'a table to damage')\n"
                             "info = zipfile.ZipFile(sys.argv[1]).getinfo('TessaroData/Pellora/INVOICE.DB')\n"
                             "b = bytearray(open(sys.argv[1], 'rb').read())\n"
                             "b[info.header_offset + 30 + len(info.filename)] ^= 1\n"
                             "open(sys.argv[1], 'wb').write(b)\" '" +
                             archive + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const auto before = Tree();
    const TRun r = Vorn({"restore", "PELLO", "--yes", "--file", archive});
    EXPECT_EQ(r.Status, 1) << r.Out << r.Err;
    // The whole folder, not only the data files, must be unchanged.
    EXPECT_EQ(Tree(), before);
    EXPECT_NE(r.Err.find("TessaroData/Pellora/INVOICE.DB (Failed CRC Check)"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("Nothing was changed in C:\\TessaroData\\Pellora"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out.find("Restore Complete."), std::string::npos) << r.Out;

    // verify names the same entry.
    const TRun v = Vorn({"verify", "PELLO", "--file", archive});
    EXPECT_EQ(v.Status, 1);
    EXPECT_NE(v.Err.find("Bad entry: TessaroData/Pellora/INVOICE.DB (Failed CRC Check)"), std::string::npos) << v.Err;
}

TEST_F(TerminalFrontEndTest, ListShowsTheEarlierBackupsKeptAndVerifyReadsOneBack)
{
    const std::string archive = (host_ / "PELLO.zip").string();
    // Four backups with different RUN.DB contents. The list must show three archives: the newest
    // and the earlier ones kept.
    for (int n = 0; n < 4; ++n) {
        machine_.WriteFile(kData + "\\RUN.DB", "run " + std::to_string(n));
        ASSERT_EQ(Vorn({"backup", "PELLO", "--file", archive}).Status, 0);
    }
    // Without --file: the product's last backup.
    const TRun list = Vorn({"list", "PELLO"});
    ASSERT_EQ(list.Status, 0) << list.Err;
    // Path, date and time, size and entry count. Lines of any other shape are skipped.
    static const std::regex line(R"(\S.*\.zip  \d{4}-\d\d-\d\d \d\d:\d\d:\d\d  \d+ bytes  11 entries)");
    std::vector<std::string> lines;
    std::istringstream out(list.Out);
    for (std::string l; std::getline(out, l);)
        if (std::regex_match(l, line))
            lines.push_back(l);
    ASSERT_EQ(lines.size(), 3u) << list.Out;
    // The first line is the newest archive, shown as a machine path.
    EXPECT_TRUE(lines[0].starts_with(WindowsPathOf(archive) + "  ")) << lines[0];

    const TRun whole = Vorn({"verify", "PELLO"});
    EXPECT_EQ(whole.Status, 0) << whole.Err;
    EXPECT_NE(whole.Out.find("All 11 entries of "), std::string::npos) << whole.Out;
    // A damaged earlier one.
    const std::string shown = lines[2].substr(0, lines[2].find(".zip  ") + 4);
    const fs::path earlier = host_ / shown.substr(shown.rfind('\\') + 1);
    std::string bytes = ReadFileText(earlier);
    // XOR with 0x55 at a third of the file's length alters one byte, so verify must report a bad
    // entry.
    bytes[bytes.size() / 3] ^= 0x55;
    std::ofstream(earlier, std::ios::binary | std::ios::trunc) << bytes;
    const TRun bad = Vorn({"verify", "PELLO", "--file", earlier.string()});
    EXPECT_EQ(bad.Status, 1);
    EXPECT_NE(bad.Err.find("Bad entry: TessaroData/Pellora/"), std::string::npos) << bad.Err;
}

TEST_F(TerminalFrontEndTest, EveryCommandRunsWithoutADisplayAndLeavesTheTemporaryFolderAsItWas)
{
    // A server's scheduled run: no display, no desktop session, a private
    // temporary folder. Nothing of a window toolkit may be started or left.
    const fs::path tmp = host_ / "tmp";
    fs::create_directories(tmp);
    // Unsets the display and session variables and points TMPDIR at an empty folder. Each command
    // must leave that folder empty.
    const std::string bare = "unset QT_QPA_PLATFORM DISPLAY WAYLAND_DISPLAY XDG_RUNTIME_DIR; export TMPDIR='" +
                             tmp.string() + "'";
    const std::string archive = (host_ / "PELLO.zip").string();
    const struct {
        std::vector<std::string> Args;
        int Status;
    } runs[] = {
        {{"backup", "PELLO", "--file", archive}, 0},
        {{"restore", "PELLO", "--file", archive, "--yes"}, 0},
        {{"list", "PELLO"}, 0},
        {{"verify", "PELLO"}, 0},
        // No backup of Sennet to send: it ends before the network.
        {{"upload", "SEN", "--name", "Jean", "--yes"}, 1},
    };
    for (const auto& run : runs) {
        const TRun r = Vorn(run.Args, {}, bare);
        EXPECT_EQ(r.Status, run.Status) << run.Args[0] << ": " << r.Err;
        // No message may mention a display.
        EXPECT_EQ(r.Err.find("display"), std::string::npos) << r.Err;
        EXPECT_EQ(Names(tmp), std::vector<std::string>{}) << run.Args[0];
    }
}

} // namespace
