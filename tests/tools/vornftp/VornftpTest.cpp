// The vornftp program as a user runs it: arguments, output, dialogue,
// messages and exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "PeerFtpServer.h"
#include "ScriptedFtpServer.h"
#include "tests/support/FileContents.h"
#include "tests/support/ShellRun.h"

namespace {

using TRun = TShellRun;

// Runs vornftp with the arguments (already quoted for the shell), after
// prefix (environment settings or a wrapping command) when given.
TRun RunVornftp(const std::string& arguments, const std::string& prefix = "")
{
    // stderr is kept apart from stdout, so err holds only vornftp's messages and out only its
    // result.
    return RunShell((prefix.empty() ? "" : prefix + " ") + std::string(VORNFTP_PROGRAM) + " " + arguments, true);
}

} // namespace

TEST(Vornftp, BadArgumentsShowUsage)
{
    // Each line is malformed: missing or extra operands, a port of 0, 70000 or not a number, or an
    // unknown option. Every one must exit 2 with the usage text.
    for (const char* args : {"", "host user", "host user pass", "host user pass pwd extra", "host user pass list",
                             "host user pass put only-local", "host user pass get x", "--port", "--port 0 h u p pwd",
                             "--port 70000 h u p pwd", "--port x h u p pwd", "--bogus h u p pwd"}) {
        SCOPED_TRACE(args);
        const TRun run = RunVornftp(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("usage: vornftp"), std::string::npos);
    }
}

TEST(Vornftp, VerboseDialogueMasksThePassword)
{
    TScriptedFtpServer server;
    server.Start();
    // The dialogue goes to stderr with --verbose, and the PWD result goes to stdout; the
    // distinctive password lets the test check that it never appears.
    const TRun run = RunVornftp("--verbose --port " + std::to_string(server.Port()) + " 127.0.0.1 fwhdlx0 s3cret pwd");
    server.Join();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "/public_html/ftp/soft/files/tosupport\n");
    EXPECT_NE(run.err.find("< 220 Scripted server ready."), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("> USER fwhdlx0"), std::string::npos);
    EXPECT_NE(run.err.find("> PASS ****"), std::string::npos);
    EXPECT_EQ(run.err.find("s3cret"), std::string::npos) << "password shown";
    EXPECT_NE(run.err.find("> QUIT"), std::string::npos);

    // A server that repeats the password in its replies: hidden there too,
    // in the dialogue and in the message.
    TScriptedFtpServer echoing;
    echoing.Handlers["USER"] = [](TScriptedFtpServer::TSession& s, const std::string&) {
        s.Send("331-Send s3cret, please.\r\n331 (s3cret)\r\n");
    };
    echoing.Handlers["PASS"] = [](TScriptedFtpServer::TSession& s, const std::string& password) {
        // The server's error text becomes vornftp's message, with the password replaced by ****.
        s.Send("530 " + password + " is wrong.\r\n");
    };
    echoing.Start();
    const TRun refused = RunVornftp("--verbose --port " + std::to_string(echoing.Port()) +
                                    " 127.0.0.1 fwhdlx0 s3cret pwd");
    echoing.Join();
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err.find("s3cret"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("vornftp: **** is wrong."), std::string::npos) << refused.err;
}

// "-" keeps the password off the command line: the environment gives it,
// or the terminal (without one, and without the variable, nothing to send).
TEST(Vornftp, PasswordFromTheEnvironment)
{
    TScriptedFtpServer server;
    server.Start();
    const std::string port = std::to_string(server.Port());
    // The value contains a space and is sent verbatim in PASS, so it must not be split or trimmed.
    const TRun run = RunVornftp("--port " + port + " 127.0.0.1 fwhdlx0 - pwd", "VORNFTP_PASSWORD='s3 cret'");
    server.Join();
    EXPECT_EQ(run.status, 0) << run.err;
    const auto commands = server.Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "PASS s3 cret"), commands.end());

    const TRun noTerminal = RunVornftp("--port " + port + " 127.0.0.1 fwhdlx0 - pwd",
                                       "setsid -w env -u VORNFTP_PASSWORD");
    EXPECT_EQ(noTerminal.status, 2);
    EXPECT_EQ(noTerminal.err, "vornftp: no password: set VORNFTP_PASSWORD or run on a terminal\n");
}

TEST(Vornftp, IPv6Address)
{
    for (const char* host : {"::1", "[::1]"}) {
        SCOPED_TRACE(host);
        TScriptedFtpServer server(true);
        // Port 0 means the server could not listen on the IPv6 loopback here.
        if (server.Port() == 0)
            GTEST_SKIP() << "no IPv6 loopback here";
        server.Start();
        const TRun run = RunVornftp("--port " + std::to_string(server.Port()) + " '" + host + "' fwhdlx0 s3cret pwd");
        server.Join();
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "/public_html/ftp/soft/files/tosupport\n");
        ASSERT_FALSE(server.Commands().empty());
        // In both spellings, bare and bracketed, the first command the server receives gives the
        // address in brackets.
        EXPECT_EQ(server.Commands()[0], "HOST [::1]");
    }
}

TEST(Vornftp, FailuresAreTheClientsMessages)
{
    {
        TScriptedFtpServer server;
        server.Handlers["PASS"] = [](TScriptedFtpServer::TSession& s, const std::string&) {
            s.Send("530 Login incorrect.\r\n");
        };
        server.Start();
        const TRun run = RunVornftp("--port " + std::to_string(server.Port()) + " 127.0.0.1 u p pwd");
        server.Join();
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "vornftp: Login incorrect.\n");
    }
    {
        int port;
        {
            TScriptedFtpServer unused;
            // The port came from a server that is destroyed at this brace, so nothing listens on
            // it and the connection is refused.
            port = unused.Port();
        }
        const TRun run = RunVornftp("--port " + std::to_string(port) + " 127.0.0.1 u p pwd");
        EXPECT_EQ(run.status, 1);
        // The refusal message is checked as exact text, code and all.
        EXPECT_EQ(run.err, "vornftp: Socket Error # 10061\nConnection refused.\n");
    }
}

TEST(Vornftp, ListAndPutAgainstPyftpdlib)
{
    TTempFolder root;
    std::filesystem::create_directories(root.Path() + "/incoming");
    std::string whyNot;
    const auto server = TPeerFtpServer::StartPyftpdlib(root.Path(), whyNot);
    if (!server)
        GTEST_SKIP() << whyNot;
    // Port, host, user and password, ending in a space so a command can follow.
    const std::string login = "--port " + std::to_string(server->Port()) + " 127.0.0.1 fwhdlx0 secret ";
    const std::string local = root.Path() + ".local";
    std::string content;
    // 300000 bytes cycling through the values 0 to 250, zero and high bytes included, so any
    // change to binary data fails the comparison.
    for (int i = 0; i < 300000; ++i)
        content += static_cast<char>(i % 251);
    std::ofstream(local, std::ios::binary) << content;

    TRun run = RunVornftp(login + "put " + local + " /incoming/up.zip");
    EXPECT_EQ(run.status, 0) << run.err;
    // EXPECT_TRUE rather than EXPECT_EQ keeps a failure from printing both 300000-byte strings.
    EXPECT_TRUE(ReadFileText(root.Path() + "/incoming/up.zip") == content);

    run = RunVornftp(login + "list /incoming");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("up.zip"), std::string::npos) << run.out;

    run = RunVornftp(login + "put " + root.Path() + ".missing x.zip");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("vornftp: "), std::string::npos);
    // The local file sits beside root, not inside it, so it is removed here.
    std::filesystem::remove(local);
}
