// What vornbackup prints, run as its users run it: on a terminal (a pty)
// one live progress line, piped the files' names, with --quiet nothing on
// success; and --last, the location a scheduled run takes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/WinPath.h"
#include "tests/app/TableFiles.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileContents.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TempMachine.h"

namespace fs = std::filesystem;

namespace {

struct TRun {
    int Status = -1;
    std::string Out, Err; // on a terminal both are in Out
};

[[noreturn]] void Exec(const std::string& machine, const std::vector<std::string>& args)
{
    setenv("VORN_MACHINE", machine.c_str(), 1);
    std::vector<std::string> all{VORNBACKUP};
    all.insert(all.end(), args.begin(), args.end());
    ExecInChild(all);
}

// On a terminal of 100 columns; its input is the terminal too, never typed on.
TRun OnTerminal(const std::string& machine, const std::vector<std::string>& args)
{
    int master = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 100;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0)
        throw std::runtime_error("forkpty");
    if (pid == 0)
        Exec(machine, args);
    TRun r;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n > 0)
            r.Out.append(buf, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break; // EIO: the child closed the terminal
    }
    close(master);
    r.Status = WaitForChild(pid);
    return r;
}

// Output and errors to files, input empty.
TRun Piped(const std::string& machine, const std::vector<std::string>& args, const fs::path& folder)
{
    const fs::path out = folder / "out", err = folder / "err";
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDONLY);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(null, 0);
        dup2(o, 1);
        dup2(e, 2);
        Exec(machine, args);
    }
    TRun r;
    r.Status = WaitForChild(pid);
    r.Out = ReadFileText(out);
    r.Err = ReadFileText(err);
    return r;
}

const std::string kData = "C:\\TessaroData\\Pellora";

class TerminalOutputTest : public ::testing::Test {
protected:
    void TearDown() override { fs::remove_all(host_); }

    std::string Record(const std::string& key, const std::string& field) const
    {
        return PathField(machine_.HostPath(machine_.DataDir() + "\\Path.ADT"), key, field);
    }

    TTempMachine machine_{TTempMachine::tmDemo};
    fs::path host_ = MakeTempFolder("vorn-output");
};

TEST_F(TerminalOutputTest, ATerminalShowsOneLiveLinePipedOutputTheFilesAndQuietNothing)
{
    // Large files: the line is drawn while they are compressed, and its
    // whole is all of them from the first drawing.
    machine_.WriteFile(kData + "\\BIG.DB", std::string(3 << 20, 'x'));
    machine_.WriteFile(kData + "\\HUGE.DB", std::string(3 << 20, 'y'));
    const std::string archive = (host_ / "PELLO.zip").string();

    const TRun tty = OnTerminal(machine_.Folder(), {"backup", "PELLO", "--file", archive});
    ASSERT_EQ(tty.Status, 0) << tty.Out;
    // Each drawing starts at the line's start and erases what was left.
    static const std::regex drawn(
        R"(\r *\d{1,3}%  [\d.]+ [KMG]?B of [\d.]+ [KMG]?B  \S+  \S+ left  TessaroData/Pellora/[^\r\n]+\x1b\[K)");
    const auto lines = std::distance(std::sregex_iterator(tty.Out.begin(), tty.Out.end(), drawn),
                                     std::sregex_iterator());
    EXPECT_GE(lines, 1) << tty.Out;
    EXPECT_NE(tty.Out.find(" of 6.0 MB "), std::string::npos) << tty.Out;
    // The line is erased before the result is printed, and no file has a line of its own.
    EXPECT_NE(tty.Out.find("\r\x1b[KBackup Complete. "), std::string::npos) << tty.Out;
    EXPECT_EQ(tty.Out.find("TessaroData/Pellora/BIG.DB\r\n"), std::string::npos) << tty.Out;

    const TRun piped = Piped(machine_.Folder(), {"backup", "PELLO", "--file", archive}, host_);
    ASSERT_EQ(piped.Status, 0) << piped.Err;
    EXPECT_NE(piped.Out.find("TessaroData/Pellora/BIG.DB\n"), std::string::npos) << piped.Out;
    EXPECT_EQ(piped.Out.find_first_of("\r\x1b"), std::string::npos) << piped.Out;
    EXPECT_EQ(piped.Err, "");

    for (const char* quiet : {"--quiet", "-q"}) {
        const TRun q = Piped(machine_.Folder(), {"backup", "PELLO", "--file", archive, quiet}, host_);
        EXPECT_EQ(q.Status, 0) << q.Err;
        EXPECT_EQ(q.Out, "");
        EXPECT_EQ(q.Err, "");
        const TRun qt = OnTerminal(machine_.Folder(), {"backup", "PELLO", "--file", archive, quiet});
        EXPECT_EQ(qt.Status, 0);
        EXPECT_EQ(qt.Out, "");
    }
    // Quiet still says what went wrong.
    const TRun failed = Piped(machine_.Folder(), {"restore", "PELLO", "--file", (host_ / "none.zip").string(), "-q"},
                              host_);
    EXPECT_EQ(failed.Status, 1);
    EXPECT_EQ(failed.Out, "");
    EXPECT_NE(failed.Err, "");
}

TEST_F(TerminalOutputTest, LastTakesTheLocationTheWindowShows)
{
    const std::string first = (host_ / "PELLO.zip").string();
    ASSERT_EQ(Piped(machine_.Folder(), {"backup", "PELLO", "--file", first}, host_).Status, 0);
    const auto before = fs::last_write_time(first);
    machine_.WriteFile(kData + "\\LATE.DB", "a table added since");

    const TRun last = Piped(machine_.Folder(), {"backup", "pellora", "--last", "--quiet"}, host_);
    ASSERT_EQ(last.Status, 0) << last.Err;
    EXPECT_EQ(last.Out + last.Err, "");
    EXPECT_NE(fs::last_write_time(first), before);
    EXPECT_NE(ReadFileText(first).find("TessaroData/Pellora/LATE.DB"), std::string::npos);

    // Restored from there too.
    fs::remove(machine_.HostPath(kData + "\\LATE.DB"));
    const TRun restore = Piped(machine_.Folder(), {"restore", "PELLO", "--last", "--yes"}, host_);
    EXPECT_EQ(restore.Status, 0) << restore.Err;
    EXPECT_EQ(machine_.ReadFile(kData + "\\LATE.DB"), "a table added since");

    // No location yet, or a diskette: said, and nothing written.
    const fs::path paths = machine_.HostPath(machine_.DataDir() + "\\Path.ADT");
    const TRun none = Piped(machine_.Folder(), {"backup", "SEN", "--last"}, host_);
    EXPECT_EQ(none.Status, 1);
    EXPECT_NE(none.Err.find("Sennet has not been backed up yet"), std::string::npos) << none.Err;
    EXPECT_EQ(Record("SEN-B", "PfFileName"), "");
    SqlExec(paths, "UPDATE Path SET PfPath='A:\\' WHERE PfProduct='PELLO-B'");
    const TRun floppy = Piped(machine_.Folder(), {"backup", "PELLO", "--last"}, host_);
    EXPECT_EQ(floppy.Status, 1);
    EXPECT_NE(floppy.Err.find("went to diskettes (A:\\)"), std::string::npos) << floppy.Err;
}

} // namespace
