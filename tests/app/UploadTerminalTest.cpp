// `vornbackup upload` as a user runs it on the demo machine after a backup,
// against a real FTP server on 127.0.0.1 standing in for the support
// server: what it prints, its exit status, and what the server received.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "app/SupportRoutines.h"
#include "tests/app/SupportFtpServer.h"
#include "tests/support/FileContents.h"
#include "tests/support/ShellRun.h"
#include "tests/support/TempMachine.h"
#include "tests/support/TestCertificates.h"

namespace {

using TRun = TShellRun;

// The candidate password numbered i, built with the same routines the program uses, so a test can
// match the exact PASS text; numbering starts at 1, as the loops below show.
std::string Candidate(int i) { return DecodeDigitGroups(ScrambledPassword(i)); }

// Wraps text in single quotes for the shell and replaces each embedded quote with '\'' (close,
// escaped quote, reopen), so it's becomes 'it'\''s'; backslashes in Windows-style paths pass
// through unchanged inside the quotes.
std::string Quoted(const std::string& text)
{
    std::string q = "'";
    for (char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The demo machine with Corvid backed up to C:\Backups\CORV.zip by the
// program itself, and the support server the registry names.
class UploadTerminal : public testing::Test {
protected:
    // Runs the program's own backup command, then keeps the archive bytes to compare with what the
    // server stores; its ASSERTs only return from this helper, so each caller checks
    // HasFatalFailure() before going on.
    void BackUp()
    {
        const TRun backup = Run({"backup", "CORV", "--file", "C:\\Backups\\CORV.zip", "--yes"});
        ASSERT_EQ(backup.status, 0) << backup.out << backup.err;
        archive_ = ReadFileText(machine_.HostPath("C:\\Backups\\CORV.zip"));
        ASSERT_FALSE(archive_.empty());
    }

    // Points the registry's SupportServer at the server.
    void UseServer(const std::string& address)
    {
        // Reads the whole registry and writes it back with one line appended, so earlier keys are
        // kept; the TLS test appends its own keys after this in the same way.
        std::ifstream in(machine_.Folder() + "/registry.ini");
        std::string registry((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        machine_.WriteMachineFile("registry.ini", registry + "SupportServer=" + address + "\n");
    }

    // On failure returns null and leaves the reason in skipReason_ for the caller's GTEST_SKIP;
    // only a server that started is written into the registry.
    std::unique_ptr<TSupportFtpServer> StartServer(const std::string& password, const std::string& certDir = "")
    {
        std::string whyNot;
        auto server = TSupportFtpServer::Start(password, whyNot, certDir);
        if (server)
            UseServer(server->Address());
        else
            skipReason_ = whyNot;
        return server;
    }

    // Runs vornbackup on the machine with the arguments and the input.
    TRun Run(const std::vector<std::string>& args, const std::string& input = "")
    {
        // Standard input comes from a file, so an empty input gives end of input at once, which
        // the failure cases use as an unanswered question.
        const std::string base = machine_.Folder() + "/run";
        {
            std::ofstream(base + ".in") << input;
        }
        // VORN_MACHINE points the program at this test's machine folder.
        std::string command = "VORN_MACHINE=" + Quoted(machine_.Folder()) + " " + VORNBACKUP_PROGRAM;
        for (const auto& a : args)
            command += " " + Quoted(a);
        command += " <" + Quoted(base + ".in");
        // The result carries the exit status and both output streams.
        return RunShell(command, true);
    }

    TTempMachine machine_{TTempMachine::tmDemo};
    std::string archive_;
    // Filled by StartServer when the server cannot be started.
    std::string skipReason_;
};

// The lines of each connection, PORT's address left out.
std::vector<std::vector<std::string>> ByConnection(const std::vector<std::string>& records)
{
    // Each "#connect" record starts a new connection, and records before the first one are
    // dropped; PORT's argument names the client's data port, which differs from run to run, so
    // only the verb is kept.
    std::vector<std::vector<std::string>> out;
    for (const auto& line : records) {
        if (line == "#connect")
            out.emplace_back();
        else if (!out.empty())
            out.back().push_back(line.starts_with("PORT ") ? "PORT" : line);
    }
    return out;
}

} // namespace

TEST_F(UploadTerminal, TheFourthCandidateLogsInAndTheArchiveArrivesWhole)
{
    BackUp();
    if (HasFatalFailure())
        return;
    // The server accepts only the fourth candidate, so the program must get through three refusals
    // first.
    const auto server = StartServer(Candidate(4));
    if (!server)
        GTEST_SKIP() << skipReason_;

    // With --yes the question is still printed, followed by the answer "yes"; the hyphen in the
    // entered name is dropped from the stored file name.
    const TRun run = Run({"upload", "CORV", "--name", "Jean-Luc", "--yes"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "This will transmit the backup file to Tessaro, Inc. as \"JeanLuc-corv.zip\". Are you sure? "
                       "[y/N] yes\n"
                       "Connecting to Tessaro, Inc. website ...\n"
                       "Uploading ...\n"
                       "Transmit Successful\n"
                       "Transmit successful.\n");
    EXPECT_EQ(run.err, "");

    const auto connections = ByConnection(server->RecordsAfterQuits(4));
    // Three refused logins, each ended with QUIT, then the one that uploads.
    ASSERT_EQ(connections.size(), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(connections[i],
                  (std::vector<std::string>{"HOST [127.0.0.1]", "USER fwhdlx0", "PASS " + Candidate(i + 1), "QUIT"}));
    // The listing runs in ASCII type and the upload only after TYPE I, so the archive goes as
    // binary.
    EXPECT_EQ(connections[3],
              (std::vector<std::string>{"HOST [127.0.0.1]", "USER fwhdlx0", "PASS " + Candidate(4), "FEAT", "TYPE A",
                                        "SYST", "TYPE A", "CWD /public_html/ftp/soft/files/tosupport", "PORT", "LIST",
                                        "PWD", "TYPE I", "PORT",
                                        "STOR /public_html/ftp/soft/files/tosupport/JeanLuc-corv.zip", "QUIT"}));
    // Compared with EXPECT_TRUE so that a mismatch does not print both archives.
    EXPECT_TRUE(ReadFileText(server->Stored("JeanLuc-corv.zip")) == archive_) << "stored file differs";
}

TEST_F(UploadTerminal, VerboseShowsTheDialogueWithoutThePassword)
{
    BackUp();
    if (HasFatalFailure())
        return;
    // The second candidate is accepted, so the dialogue holds one 530 refusal before the 230.
    const auto server = StartServer(Candidate(2));
    if (!server)
        GTEST_SKIP() << skipReason_;
    // The product given in full and in lower case picks the same archive and stored name as the
    // short form in the other tests.
    const TRun run = Run({"upload", "corvid", "--name", "Jean-Luc", "--yes", "--verbose"});
    EXPECT_EQ(run.status, 0) << run.err;
    for (const char* line :
         {"> USER fwhdlx0\n", "> PASS ****\n", "< 530 Authentication failed.\n", "< 230 Login successful.\n",
          "> STOR /public_html/ftp/soft/files/tosupport/JeanLuc-corv.zip\n", "< 226 Transfer complete.\n", "> QUIT\n"})
        EXPECT_NE(run.err.find(line), std::string::npos) << line << " missing in\n" << run.err;
    // Every candidate is searched for, not just the accepted one, since the refused one was sent
    // too.
    for (int i = 1; i <= kPasswordCount; ++i)
        EXPECT_EQ(run.err.find(Candidate(i)), std::string::npos) << "candidate " << i << " shown";
}

// SupportTLS=required with the test authority in SupportCAFile: the login
// and the archive go over TLS, each data connection resuming the session.
TEST_F(UploadTerminal, RequiredTLSCarriesLoginAndArchive)
{
    const auto& certs = TTestCertificates::Get();
    // Without certificates there is no TLS server, so the test is skipped rather than failed.
    if (certs.Dir().empty())
        GTEST_SKIP() << certs.WhyNot();
    BackUp();
    if (HasFatalFailure())
        return;
    const auto server = StartServer(Candidate(1), certs.Dir());
    if (!server)
        GTEST_SKIP() << skipReason_ << " (with TLS: is python3-openssl installed?)";
    std::ifstream in(machine_.Folder() + "/registry.ini");
    const std::string registry((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Appended after StartServer has written SupportServer, so the registry carries all three
    // keys.
    machine_.WriteMachineFile("registry.ini", registry + "SupportTLS=required\nSupportCAFile=" + certs.CA() + "\n");

    const TRun run = Run({"upload", "CORV", "--name", "Jean-Luc", "--yes", "--verbose"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("* TLS control connection: TLSv1."), std::string::npos) << run.err;
    size_t resumed = 0;
    // Searching again from one past each hit counts every occurrence.
    for (size_t at = run.err.find("session resumed"); at != std::string::npos;
         at = run.err.find("session resumed", at + 1))
        ++resumed;
    EXPECT_EQ(resumed, 2u) << run.err; // the listing and the archive
    EXPECT_EQ(run.err.find("not resumed"), std::string::npos) << run.err;

    const auto connections = ByConnection(server->RecordsAfterQuits(1));
    ASSERT_EQ(connections.size(), 1u);
    // AUTH TLS comes before USER, so the password travels encrypted; PBSZ 0 and PROT P follow the
    // login and protect the data connections.
    EXPECT_EQ(connections[0],
              (std::vector<std::string>{
                  "HOST [127.0.0.1]", "AUTH TLS", "USER fwhdlx0", "PASS " + Candidate(1), "PBSZ 0", "PROT P", "FEAT",
                  "TYPE A", "SYST", "TYPE A", "CWD /public_html/ftp/soft/files/tosupport", "PORT", "LIST", "PWD",
                  "TYPE I", "PORT", "STOR /public_html/ftp/soft/files/tosupport/JeanLuc-corv.zip", "QUIT"}));
    EXPECT_TRUE(ReadFileText(server->Stored("JeanLuc-corv.zip")) == archive_) << "stored file differs";
}

TEST_F(UploadTerminal, FailuresPrintTheMessageAndExitOne)
{
    BackUp();
    if (HasFatalFailure())
        return;
    // A password that no candidate matches, so every login attempt is refused.
    const auto server = StartServer("none of the candidates");
    if (!server)
        GTEST_SKIP() << skipReason_;

    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        std::string err; // the message on standard error
        // Connections this case adds to the server's total; the loop keeps a running sum because
        // the server's count covers the whole test.
        int connections;
    };
    // Only the first case reaches the server, making seven connections before giving up;
    // declining, end of input, the name checks and the missing archive all fail with no
    // connection, and declining exits 1 with nothing on standard error.
    const Case cases[] = {
        {"no candidate accepted",
         {"upload", "CORV", "--name", "Jean-Luc", "--yes"},
         "",
         "Cannot connect to the Tessaro, Inc. website. Please exit and try again later.\n",
         7},
        {"answered No", {"upload", "CORV", "--name", "Jean-Luc"}, "n\n", "", 0},
        {"end of input at the question", {"upload", "CORV", "--name", "Jean-Luc"}, "", "", 0},
        {"empty name", {"upload", "CORV", "--name", "", "--yes"}, "", "Please enter your name.\n", 0},
        {"punctuation only",
         {"upload", "CORV", "--name=-.-", "--yes"},
         "",
         "Please enter your name using only letters.\n",
         0},
        {"never backed up",
         {"upload", "TALM", "--name", "Jean-Luc", "--yes"},
         "",
         "The backup file does not exist. Please create the backup file, first, and then transmit to Support.\n",
         0},
    };
    int connections = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TRun run = Run(c.args, c.input);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
        // No failing case may claim success on standard output.
        EXPECT_EQ(run.out.find("successful"), std::string::npos) << run.out;
        connections += c.connections;
        EXPECT_EQ(server->Connections(), connections);
    }
}

TEST_F(UploadTerminal, CommandLineMistakesAreUsageErrors)
{
    // Each argument list holds one mistake: a missing name or product, a name without its value, a
    // repeated name, or an option the command does not take; these exit 2, unlike the exit 1 of
    // ordinary failures.
    for (const auto& args : std::vector<std::vector<std::string>>{{"upload", "CORV"},
                                                                  {"upload", "--name", "x"},
                                                                  {"upload", "CORV", "--name"},
                                                                  {"upload", "CORV", "--name", "x", "--name", "y"},
                                                                  {"upload", "CORV", "--name", "x", "--file", "y.zip"},
                                                                  {"upload", "CORV", "--name", "x", "--floppy"},
                                                                  {"backup", "CORV", "--floppy", "--name", "x"},
                                                                  {"restore", "CORV", "--floppy", "--verbose"}}) {
        const TRun run = Run(args);
        EXPECT_EQ(run.status, 2) << args[0] << " " << args[1];
        EXPECT_TRUE(run.err.starts_with("vornbackup: ")) << run.err;
    }
}
