// The FTP client against a scripted server: each case changes a few of the
// server's answers and checks what the client did and what it raised.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <poll.h>
#include <string>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "Loopback.h"
#include "ScriptedFtpServer.h"
#include "net/Errors.h"
#include "net/FtpClient.h"

namespace {

using Lines = std::vector<std::string>;
using TSession = TScriptedFtpServer::TSession;

// Builds a handler that answers any command with the same fixed text, whatever its argument; the
// text is captured by value, so the handler stays valid after the call returns and can be stored
// in the server's handler map.
TScriptedFtpServer::THandler Reply(std::string text)
{
    return [text](TSession& s, const std::string&) { s.Send(text); };
}

// Points the client at the scripted server's loopback port with the credentials that kLogin
// expects ("USER fwhdlx0", "PASS secret"), so changing either value here changes every expected
// command list in this file.
void Configure(TNetFTP& ftp, const TScriptedFtpServer& server)
{
    ftp.Host = "127.0.0.1";
    ftp.Port = static_cast<uint16_t>(server.Port());
    ftp.Username = "fwhdlx0";
    ftp.Password = "secret";
    // Short waits: no test waits the production minute.
    ftp.SetReadTimeout(1500);
    // Every case that expects "Accept timed out." waits only this long for the server's data
    // connection, which keeps those cases well under a second.
    ftp.ListenTimeout = 400;
}

// The commands a plain login sends when the server gives its default answers, in order. "TYPE A"
// appears twice. Cases build their expectations by slicing it: begin() + 1 drops the HOST line,
// and begin() + 3 starts at "FEAT".
const Lines kLogin = {"HOST [127.0.0.1]", "USER fwhdlx0", "PASS secret", "FEAT", "TYPE A", "SYST", "TYPE A"};

// Takes the first list by value, appends the second to that copy and returns it, so neither
// argument is changed; this lets cases write Concat(kLogin, {...}).
Lines Concat(Lines a, const Lines& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Ten bytes of upload content; the upload cases set the stream position to 3 in it, so a client
// that honoured the position would send only seven of them.
std::string TenDigits() { return "0123456789"; }

// Holds a handler until the client sends or closes (at most ms).
void WaitForClient(TSession& s, int ms)
{
    // Waits for the control socket to become readable, which also happens on a hangup. The poll
    // result is ignored: the handler goes on whether the client spoke, closed or the wait ran out.
    pollfd p{s.control, POLLIN, 0};
    poll(&p, 1, ms);
}

// Uses the steady clock, so a change to the wall clock during a test cannot shorten or stretch the
// measured time.
int64_t MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

// Each case gets a fresh server and client: setup changes the greeting or handlers, Connect runs,
// and then the outcome, the disconnect count and the exact commands the server received are
// checked.
TEST(NetFTPConnect, ServerBehaviours)
{
    // setup runs before server.Start(), so greeting and handler changes are in place before the
    // client connects; commands lists what the server must have received, and the loop appends
    // QUIT to it only when error is 0.
    struct TCase {
        const char* name;
        std::function<void(TScriptedFtpServer&, TNetFTP&)> setup;
        // 0: connects; > 0: ENetReplyRFCError with that code; -1: another
        // ENetException, whose message starts with `message`.
        int error;
        const char* message;
        Lines commands;
        std::function<void(TNetFTP&)> check;
    };
    // Captured by reference by the first case's lambdas and outlives the loop; no other case sets
    // a warning handler, so only that case reads it.
    std::string warning;
    const TCase cases[] = {
        {"120 then 220",
         [&](TScriptedFtpServer& s, TNetFTP& f) {
             // A preliminary 120 followed by 220: the 120 text goes to OnBannerWarning without its
             // code, and the 220 becomes the welcome reply.
             s.Greeting = "120 Wait a moment.\r\n220 Ready.\r\n";
             f.OnBannerWarning = [&](TNetFTP&, const std::string& t) { warning = t; };
         },
         0, "", kLogin,
         [&](TNetFTP& f) {
             EXPECT_EQ(warning, "120 Wait a moment.");
             EXPECT_EQ(f.WelcomeReply().Text, Lines{"Ready."});
         }},
        {"421 welcome gets no QUIT",
         [](TScriptedFtpServer& s, TNetFTP&) { s.Greeting = "421 Too many users.\r\n"; },
         421,
         "Too many users.\r\n",
         {},
         nullptr},
        {"reply code 099",
         [](TScriptedFtpServer& s, TNetFTP&) { s.Greeting = "099 odd\r\n"; },
         -1,
         "Reply Code is not valid: 099",
         {},
         nullptr},
        {"multi-line welcome",
         [](TScriptedFtpServer& s, TNetFTP&) { s.Greeting = "220-Welcome\r\n220-second\r\n220 ready\r\n"; }, 0, "",
         kLogin,
         [](TNetFTP& f) {
             EXPECT_EQ(f.WelcomeReply().Text, (Lines{"Welcome", "second", "ready"}));
         }},
        {"a middle line with code and blank ends the reply early",
         [](TScriptedFtpServer& s, TNetFTP&) { s.Greeting = "220-one\r\n220 two\r\n220 three\r\n"; },
         // "220 three" answers HOST, so USER reads HOST's 500.
         500,
         "HOST not understood.\r\n",
         {"HOST [127.0.0.1]", "USER fwhdlx0", "QUIT"},
         nullptr},
        {"a padded line inside a reply is text, later replies stay in step",
         [](TScriptedFtpServer& s, TNetFTP&) {
             // "  211 padded" starts with blanks, so it is text inside the FEAT reply, not its
             // end; Features keeps it without the leading blanks.
             s.Handlers["FEAT"] = Reply("211-Extensions:\r\n  211 padded\r\n MDTM\r\n211 END\r\n");
         },
         0, "", kLogin,
         [](TNetFTP& f) {
             EXPECT_EQ(f.Features, (Lines{"211 padded", "MDTM"}));
             // The default SYST answer still matches after the padded FEAT reply, which shows that
             // no reply was consumed early and later replies stayed in step.
             EXPECT_EQ(f.SystemType(), "UNIX Type: L8");
         }},
        {"HOST with a host name, answered 220",
         [](TScriptedFtpServer& s, TNetFTP& f) {
             f.Host = "localhost";
             s.Handlers["HOST"] = Reply("220 Virtual host ready.\r\n");
         },
         0, "", Concat({"HOST localhost"}, Lines(kLogin.begin() + 1, kLogin.end())),
         [](TNetFTP& f) { EXPECT_EQ(f.WelcomeReply().Text, Lines{"Virtual host ready."}); }},
        {"USER answered 230 needs no PASS",
         [](TScriptedFtpServer& s, TNetFTP&) { s.Handlers["USER"] = Reply("230 In.\r\n"); },
         0,
         "",
         {"HOST [127.0.0.1]", "USER fwhdlx0", "FEAT", "TYPE A", "SYST", "TYPE A"},
         nullptr},
        {"PASS answered 332 without account",
         [](TScriptedFtpServer& s, TNetFTP&) { s.Handlers["PASS"] = Reply("332 Need account.\r\n"); },
         332,
         "Need account.\r\n",
         {"HOST [127.0.0.1]", "USER fwhdlx0", "PASS secret", "QUIT"},
         nullptr},
        {"PASS answered 332, account asked for",
         [](TScriptedFtpServer& s, TNetFTP& f) {
             s.Handlers["PASS"] = Reply("332 Need account.\r\n");
             // The handler fills the account through its reference argument; the client then sends
             // "ACCT billing" and continues the login from FEAT.
             f.OnNeedAccount = [](TNetFTP&, std::string& a) { a = "billing"; };
         },
         0, "",
         Concat({"HOST [127.0.0.1]", "USER fwhdlx0", "PASS secret", "ACCT billing"},
                Lines(kLogin.begin() + 3, kLogin.end())),
         nullptr},
        {"login refused",
         [](TScriptedFtpServer& s, TNetFTP&) { s.Handlers["PASS"] = Reply("530 Login incorrect.\r\n"); },
         530,
         "Login incorrect.\r\n",
         {"HOST [127.0.0.1]", "USER fwhdlx0", "PASS secret", "QUIT"},
         nullptr},
        {"otp-md4 challenge",
         [](TScriptedFtpServer& s, TNetFTP& f) {
             // The 331 reply carries a one-time-password challenge, so the client answers PASS
             // with six words computed from the password and the challenge rather than the
             // password itself.
             f.Password = "This is a test.";
             s.Handlers["USER"] = Reply("331 Response to otp-md4 0 TeSt required.\r\n");
         },
         0, "",
         Concat({"HOST [127.0.0.1]", "USER fwhdlx0", "PASS ROME MUG FRED SCAN LIVE LACE"},
                Lines(kLogin.begin() + 3, kLogin.end())),
         nullptr},
        {"otp-md5 challenge",
         [](TScriptedFtpServer& s, TNetFTP& f) {
             f.Password = "This is a test.";
             s.Handlers["USER"] = Reply("331-Challenge follows\r\n331 otp-md5 99 TeSt ext\r\n");
         },
         0, "",
         Concat({"HOST [127.0.0.1]", "USER fwhdlx0", "PASS BAIL TUFT BITS GANG CHEF THY"},
                Lines(kLogin.begin() + 3, kLogin.end())),
         nullptr},
        {"otp-sha1 challenge",
         [](TScriptedFtpServer& s, TNetFTP& f) {
             f.Password = "OTP's are good";
             // The same challenge handling with the sha1 variant and a different password and
             // seed.
             s.Handlers["USER"] = Reply("331 otp-sha1 99 correct\r\n");
         },
         0, "",
         Concat({"HOST [127.0.0.1]", "USER fwhdlx0", "PASS AURA ALOE HURL WING BERG WAIT"},
                Lines(kLogin.begin() + 3, kLogin.end())),
         nullptr},
        {"otp challenge without a usable sequence number: no password in clear",
         [](TScriptedFtpServer& s, TNetFTP&) { s.Handlers["USER"] = Reply("331 otp-md5 ninety TeSt\r\n"); },
         -1,
         "The server's one-time password challenge is malformed; the password is not sent.",
         {"HOST [127.0.0.1]", "USER fwhdlx0", "QUIT"},
         nullptr},
        {"silent server", [](TScriptedFtpServer& s, TNetFTP&) { s.Greeting = ""; }, -1, "Read timed out.", {}, nullptr},
        {"line over 16384 bytes",
         [](TScriptedFtpServer& s, TNetFTP&) { s.Greeting = "220 " + std::string(17000, 'x') + "\r\n"; },
         -1,
         "Max line length exceeded.",
         {},
         nullptr},
        {"binary garbage then close",
         [](TScriptedFtpServer& s, TNetFTP&) {
             // The length of 13 is given explicitly because the first byte is NUL; a plain string
             // literal conversion would stop there. With no handlers, nothing answers anything the
             // client sends.
             s.Greeting = std::string("\x00\xff\x80\x01garbage\r\n\x7f", 13);
             s.Handlers.clear();
             s.Sessions = 1;
         },
         -1,
         "",
         {},
         nullptr},
        {"no reply end, then close",
         [](TScriptedFtpServer& s, TNetFTP&) { s.Greeting = "220-never ends\r\nmore\r\n"; },
         -1,
         "",
         {},
         nullptr},
        {"SYST refused, zone of a Serv-U server, UTF8 and MLST offered",
         [](TScriptedFtpServer& s, TNetFTP&) {
             // The Serv-U greeting makes the client send SITE ZONE after SYST. "210 UTC-300"
             // yields an offset of 300 minutes, which is 5 hours or 5/24 of a day, checked below
             // as a positive value.
             s.Greeting = "220 Serv-U FTP Server v6.0 ready\r\n";
             s.Handlers["SYST"] = Reply("500 No.\r\n");
             s.Handlers["SITE"] = Reply("210 UTC-300\r\n");
             s.Handlers["FEAT"] = Reply(
                 "211-Extensions:\r\n UTF8\r\n MLST type*;size*;\r\n LANG EN*;FR\r\n211 END\r\n");
             // "OPTS UTF8 ON" is refused with 501 while every other OPTS is accepted. The expected
             // DefStringEncoding is still UTF-8, because FEAT listed UTF8; the client then sends
             // "OPTS UTF-8 NLST".
             s.Handlers["OPTS"] = [](TSession& x, const std::string& a) {
                 x.Send(a == "UTF8 ON" ? "501 No.\r\n" : "200 Ok.\r\n");
             };
         },
         0,
         "",
         {"HOST [127.0.0.1]", "USER fwhdlx0", "PASS secret", "FEAT", "OPTS UTF8 ON", "OPTS UTF-8 NLST", "TYPE A",
          "SYST", "SITE ZONE", "TYPE A"},
         [](TNetFTP& f) {
             // SYST was refused, so the system type falls back to "Unknown"; MLST in the feature
             // list enables MLSD, and the LANG entry is split at ";".
             EXPECT_EQ(f.SystemType(), "Unknown");
             EXPECT_TRUE(f.ServerTimeZone().GMTOffsetAvailable);
             EXPECT_DOUBLE_EQ(f.ServerTimeZone().GMTOffset, 5.0 / 24);
             EXPECT_TRUE(f.CanUseMLSD());
             EXPECT_EQ(f.LanguageList(), (Lines{"EN*", "FR"}));
             EXPECT_EQ(f.IOHandler()->DefStringEncoding, enUTF8);
             EXPECT_EQ(f.Features, (Lines{"UTF8", "MLST type*;size*;", "LANG EN*;FR"}));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TScriptedFtpServer server;
        TNetFTP ftp;
        Configure(ftp, server);
        // Counts OnDisconnected calls: whether Connect succeeded or threw, every case must end
        // disconnected with exactly one event.
        int disconnects = 0;
        ftp.OnDisconnected = [&](TNetComponent&) { ++disconnects; };
        c.setup(server, ftp);
        server.Start();
        try {
            ftp.Connect();
            // Fails a case that expected an error but connected; the streamed text marks why.
            EXPECT_EQ(c.error, 0) << "connected";
            if (c.check)
                c.check(ftp);
            ftp.Disconnect(true);
        } catch (const ENetReplyRFCError& e) {
            EXPECT_EQ(e.ErrorCode(), c.error);
            EXPECT_EQ(e.Message(), c.message);
        } catch (const ENetException& e) {
            EXPECT_EQ(c.error, -1) << e.Message();
            EXPECT_EQ(e.Message().rfind(c.message, 0), 0u) << e.Message();
        }
        EXPECT_FALSE(ftp.Connected());
        EXPECT_EQ(disconnects, 1);
        // Join waits for the server's session to end, so Commands() holds everything the client
        // sent, including a final QUIT.
        server.Join();
        Lines expected = c.commands;
        if (c.error == 0)
            expected.push_back("QUIT");
        EXPECT_EQ(server.Commands(), expected);
    }
}

// What the upload to support does, twice in one run with the same client:
// connect, CWD, ASCII type, listing, PWD, binary type, STOR, QUIT.
TEST(NetFTPTransfer, WireSequenceOfFirstAndSecondUpload)
{
    TScriptedFtpServer server;
    // Two sessions are served, one for each Connect in the loop below; the same client object
    // connects twice.
    server.Sessions = 2;
    server.Start();
    TNetFTP ftp;
    Configure(ftp, server);
    const std::string folder = "/public_html/ftp/soft/files/tosupport";
    Lines listing;
    for (int run = 0; run < 2; ++run) {
        ftp.Connect();
        ftp.ChangeDir(folder);
        ftp.SetTransferType(ftASCII);
        ftp.List(&listing, "", true);
        EXPECT_EQ(ftp.CurrentDir(), folder);
        ftp.SetTransferType(ftBinary);
        // The content is 'z' on the first run and 'y' on the second ('z' - 1), so the two stored
        // files show which run wrote which.
        TMemoryStream archive(std::vector<uint8_t>(1000, static_cast<uint8_t>('z' - run)));
        ftp.Put(archive, folder + "/JeanLuc-corv.zip", false);
        ftp.Disconnect(true);
    }
    server.Join();
    const Lines portLine = {"PORT"};
    Lines seen = server.Commands();
    // PORT carries the client's ephemeral data port, which differs from run to run, so each such
    // line is reduced to "PORT" before comparing.
    for (auto& line : seen)
        if (line.rfind("PORT 127,0,0,1,", 0) == 0)
            line = "PORT";
    const Lines first = {"HOST [127.0.0.1]",
                         "USER fwhdlx0",
                         "PASS secret",
                         "FEAT",
                         "TYPE A",
                         "SYST",
                         "TYPE A",
                         "CWD " + folder,
                         "PORT",
                         "LIST",
                         "PWD",
                         "TYPE I",
                         "PORT",
                         "STOR " + folder + "/JeanLuc-corv.zip",
                         "QUIT"};
    const Lines second = {"HOST [127.0.0.1]",
                          "USER fwhdlx0",
                          "PASS secret",
                          "FEAT",
                          "TYPE I",
                          "SYST",
                          "TYPE I",
                          "CWD " + folder,
                          "TYPE A",
                          "PORT",
                          "LIST",
                          "PWD",
                          "TYPE I",
                          "PORT",
                          "STOR " + folder + "/JeanLuc-corv.zip",
                          "QUIT"};
    EXPECT_EQ(seen, Concat(first, second));
    // The detailed listing is the scripted server's default, read in ASCII mode; List replaced the
    // lines from the first run rather than appending to them.
    EXPECT_EQ(listing,
              (Lines{"drwxr-xr-x 2 ftp ftp 4096 Jan 01 00:00 sub", "-rw-r--r-- 1 ftp ftp 6 Jan 01 00:00 a.txt"}));
    ASSERT_EQ(server.Stored().size(), 2u);
    EXPECT_EQ(server.Stored()[0], std::string(1000, 'z'));
    EXPECT_EQ(server.Stored()[1], std::string(1000, 'y'));
}

TEST(NetFTPTransfer, UploadOutcomes)
{
    struct TCase {
        const char* name;
        // The server's whole STOR handler for the case; it decides what is sent on the control and
        // data connections and when the server closes.
        TScriptedFtpServer::THandler stor;
        std::string content;
        // 0: Put returns; > 0: ENetReplyRFCError code; -1: another exception
        // whose message starts with message.
        int error;
        const char* message;
        std::string stored;
    };
    // 8 MiB is far more than the kernel buffers take, so a server that closes the data connection
    // early is noticed while the client is still writing.
    const std::string big(8 << 20, 'b');
    const TCase cases[] = {
        {"empty file", TScriptedFtpServer::ReceiveFile, "", 0, "", ""},
        {"closes instead of the final reply",
         [](TSession& s, const std::string&) {
             // The server reads the whole upload but closes the control connection instead of
             // sending a final reply; the client must not count that as success.
             s.Send("150 Go.\r\n");
             s.OpenData();
             std::string got = s.ReceiveData();
             s.CloseData();
             s.Close();
         },
         TenDigits(), -1, "The server closed the connection without confirming the transfer.", ""},
        {"closes right after STOR, nothing sent", [](TSession& s, const std::string&) { s.Close(); }, TenDigits(), -1,
         "Connection Closed Gracefully.", ""},
        {"no data connection, then 425",
         [](TSession& s, const std::string&) { s.Send("150 Go.\r\n425 Can't open data connection.\r\n"); }, TenDigits(),
         425, "Can't open data connection.\r\n", ""},
        {"no data connection, then 226", [](TSession& s, const std::string&) { s.Send("150 Go.\r\n226 Nothing.\r\n"); },
         TenDigits(), -1, "Accept timed out.", ""},
        {"STOR refused", Reply("553 Not allowed.\r\n"), TenDigits(), 553, "Not allowed.\r\n", ""},
        // No 150, so no final reply follows: nothing more is awaited.
        {"STOR answered 226 without 150", Reply("226 Done.\r\n"), TenDigits(), 226, "Done.\r\n", ""},
        {"no data connection and no word",
         [](TSession& s, const std::string&) {
             s.Send("150 Go.\r\n");
             // The server announces the transfer, then neither connects nor speaks until the
             // client acts, so only the accept timeout ends the wait.
             WaitForClient(s, 10000);
         },
         TenDigits(), -1, "Accept timed out.", ""},
        {"final reply not accepted",
         [](TSession& s, const std::string&) {
             s.Send("150 Go.\r\n");
             s.OpenData();
             s.ReceiveData();
             s.CloseData();
             s.Send("451 Disk full.\r\n");
         },
         TenDigits(), 451, "Disk full.\r\n", ""},
        // The kernel takes a small file whole whether the server reads it
        // or not: only the server's orderly close shows it was taken.
        {"reads nothing and closes everything",
         [](TSession& s, const std::string&) {
             // 100 KiB is accepted and the connections are closed without reading; the case
             // accepts any ENetException.
             s.Send("150 Go.\r\n");
             s.OpenData();
             s.CloseData();
             s.Close();
         },
         std::string(100 << 10, 'n'), -1, "", ""},
        {"reads 64 KiB of 10 MiB, closes the data connection, 226",
         [](TSession& s, const std::string&) {
             // The server reads 64 KiB of 10 MiB, closes the data connection and still answers
             // 226. The client's further writes fail with a socket error, and that error wins over
             // the 226.
             s.Send("150 Go.\r\n");
             s.OpenData();
             s.ReceiveData(64 << 10);
             s.CloseData();
             s.Send("226 Stored.\r\n");
         },
         std::string(10 << 20, 't'), -1, "Socket Error # 100", ""},
        {"drops the control connection in the middle of the upload",
         [](TSession& s, const std::string&) {
             // The control connection drops mid-upload while the data connection stays open; the
             // client's writes fail with the same socket error.
             s.Send("150 Go.\r\n");
             s.OpenData();
             s.ReceiveData(64 << 10);
             s.Close();
         },
         std::string(10 << 20, 'd'), -1, "Socket Error # 100", ""},
        {"data connection broken by the server, 426",
         [](TSession& s, const std::string&) {
             // The data connection is closed unread while 8 MiB is being sent; the case expects
             // the 426 that follows to be reported as the RFC error rather than the write failure.
             s.Send("150 Go.\r\n");
             s.OpenData();
             s.CloseData();
             s.Send("426 Aborted.\r\n");
         },
         big, 426, "Aborted.\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TScriptedFtpServer server;
        // Only STOR is replaced; the login and every other command get the server's default
        // answers.
        server.Handlers["STOR"] = c.stor;
        server.Start();
        TNetFTP ftp;
        Configure(ftp, server);
        ftp.Connect();
        TMemoryStream source(std::vector<uint8_t>(c.content.begin(), c.content.end()));
        source.SetPosition(3); // STOR sends from the start whatever the position
        try {
            // STOR with no append flag; the existing comment on SetPosition notes that it sends
            // from the start of the stream.
            ftp.Put(source, "/up/file.zip");
            EXPECT_EQ(c.error, 0);
        } catch (const ENetReplyRFCError& e) {
            EXPECT_EQ(e.ErrorCode(), c.error);
            EXPECT_EQ(e.Message(), c.message);
        } catch (const ENetException& e) {
            EXPECT_EQ(c.error, -1) << e.Message();
            EXPECT_EQ(e.Message().rfind(c.message, 0), 0u) << e.Message();
        }
        // A refused transfer leaves the control connection usable.
        if (c.error > 0) {
            // A PWD round trip after a refused transfer returns the server's default directory,
            // which shows the control connection is still in step with the server.
            EXPECT_EQ(ftp.CurrentDir(), "/public_html/ftp/soft/files/tosupport");
        }
        // Whatever happened to the upload, no data connection is left attached to the client.
        EXPECT_EQ(ftp.DataChannel(), nullptr);
        ftp.Disconnect(true);
        server.Join();
        // Only the empty-file case checks what was stored: one file of zero bytes, so an empty
        // source still makes a complete STOR.
        if (std::string(c.name) == "empty file") {
            ASSERT_EQ(server.Stored().size(), 1u);
            EXPECT_EQ(server.Stored()[0], "");
        }
    }
}

TEST(NetFTPTransfer, ListingsAppendAndSmallRules)
{
    TScriptedFtpServer server;
    // MLST in the feature list makes a detailed List use MLSD instead of LIST.
    server.Handlers["FEAT"] = Reply("211-Features:\r\n MLST type*;\r\n211 End\r\n");
    // A 257 reply without a quoted path gives an empty CurrentDir rather than an error.
    server.Handlers["PWD"] = Reply("257 no quotes here\r\n");
    // CRLF, a lone LF and a lone CR each end a line, and the unterminated last "line" is still
    // kept, which gives four lines.
    server.Listing = "type=dir; sub\r\ntype=file; a.txt\nlast\rline";
    server.Start();
    TNetFTP ftp;
    Configure(ftp, server);
    ftp.Connect();
    // A second connect is refused and leaves the first one alone.
    EXPECT_THROW(ftp.Connect(), ENetAlreadyConnected);
    EXPECT_TRUE(ftp.Connected());
    Lines lines;
    // Detailed listing while the transfer type is ASCII: no TYPE command precedes the MLSD.
    ftp.List(&lines, "", true);
    EXPECT_TRUE(ftp.ListResult().MachineListing);
    EXPECT_EQ(lines, (Lines{"type=dir; sub", "type=file; a.txt", "last", "line"}));
    ftp.SetTransferType(ftBinary);
    ftp.List(&lines, "*.zip", false);
    EXPECT_FALSE(ftp.ListResult().MachineListing);
    ftp.SetTransferType(ftBinary); // unchanged: sends nothing
    // The empty result comes from the unquoted PWD reply set up above.
    EXPECT_EQ(ftp.CurrentDir(), "");
    TMemoryStream source(std::vector<uint8_t>{'a', 'b', 'c', 'd'});
    source.SetPosition(2);
    // With append set, the command is APPE, and it sends from the stream's current position: the
    // server stores "cd", the bytes after position 2.
    ftp.Put(source, "x", true);
    // An empty remote name is refused before anything is sent; no extra command appears in the
    // server's list.
    EXPECT_THROW(ftp.Put(source, "", false), ENetFTPUploadFileNameCanNotBeEmpty);
    ftp.Disconnect(true);
    server.Join();
    Lines seen = server.Commands();
    for (auto& line : seen)
        if (line.rfind("PORT ", 0) == 0)
            line = "PORT";
    EXPECT_EQ(seen, Concat(kLogin, {"PORT", "MLSD", "TYPE I", "TYPE A", "PORT", "NLST *.zip", "TYPE I", "PWD", "PORT",
                                    "APPE x", "QUIT"}));
    ASSERT_EQ(server.Stored().size(), 1u);
    EXPECT_EQ(server.Stored()[0], "cd");
}

TEST(NetFTPTransfer, ListingWithoutDataConnectionFails)
{
    TScriptedFtpServer server;
    // A 425 after the 150 reports that the data connection failed; List turns it into an RFC error
    // carrying that code.
    server.Handlers["LIST"] = Reply("150 Here it comes.\r\n425 No data connection.\r\n");
    server.Start();
    TNetFTP ftp;
    Configure(ftp, server);
    ftp.Connect();
    try {
        // A null list asks for no lines back; the call is still expected to fail.
        ftp.List(nullptr);
        FAIL();
    } catch (const ENetReplyRFCError& e) {
        EXPECT_EQ(e.ErrorCode(), 425);
    }
    ftp.Disconnect(true);
}

TEST(NetFTPConnect, DisconnectAfterThePeerClosed)
{
    TScriptedFtpServer server;
    // The server hangs up after the last command of the login.
    int types = 0;
    // TYPE is sent twice during login; the second answer is followed by a hangup, so the login
    // completes and then the peer is gone.
    server.Handlers["TYPE"] = [&](TSession& s, const std::string&) {
        s.Send("200 Ok.\r\n");
        if (++types == 2)
            s.Close();
    };
    server.Start();
    TNetFTP ftp;
    Configure(ftp, server);
    int disconnects = 0;
    ftp.OnDisconnected = [&](TNetComponent&) { ++disconnects; };
    ftp.Connect();
    // Join waits until the server's session has ended, so the client calls Disconnect on a
    // connection the peer has already closed.
    server.Join();
    ftp.Disconnect(true);
    // Disconnecting after the peer has closed fires no OnDisconnected, and the command list shows
    // that no QUIT went out.
    EXPECT_EQ(disconnects, 0);
    EXPECT_EQ(server.Commands(), kLogin);
    EXPECT_FALSE(ftp.Connected());
}

TEST(NetFTPConnect, AcceptTimeoutLeavesNoListener)
{
    TNetSimpleServer listener;
    listener.BoundIP = "127.0.0.1";
    // BeginListen binds and listens on the loopback address; Listen(300) then waits up to 300 ms
    // for a connection that never comes.
    listener.BeginListen();
    EXPECT_TRUE(listener.Listening());
    try {
        listener.Listen(300);
        FAIL();
    } catch (const ENetAcceptTimeout& e) {
        EXPECT_EQ(e.Message(), "Accept timed out.");
    }
    // After the accept timeout the listener no longer listens, so no listening socket is left
    // behind.
    EXPECT_FALSE(listener.Listening());
}

TEST(NetFTPConnect, RefusedConnectionSendsNothing)
{
    TNetFTP ftp;
    ftp.Host = "127.0.0.1";
    {
        // The port comes from a server object destroyed at the end of the block, before Connect
        // runs; the connect attempt must fail with the socket error checked below.
        TScriptedFtpServer closed;
        ftp.Port = static_cast<uint16_t>(closed.Port());
    }
    try {
        ftp.Connect();
        FAIL();
    } catch (const ENetSocketError& e) {
        EXPECT_EQ(e.LastError(), 10061);
    }
    EXPECT_FALSE(ftp.Connected());
    // With no connection, CurrentDir throws ENetNotConnected instead of sending PWD.
    EXPECT_THROW(ftp.CurrentDir(), ENetNotConnected);
    ftp.Host.clear();
    // An empty host is rejected with ENetHostRequired.
    EXPECT_THROW(ftp.Connect(), ENetHostRequired);
}

// Status texts and byte counts reach the client's events: connect, one
// upload (counted by the data connection, reported by the client), close.
TEST(NetFTPTransfer, StatusAndWorkEvents)
{
    TScriptedFtpServer server;
    server.Start();
    TNetFTP ftp;
    Configure(ftp, server);
    Lines statuses;
    // Collects every status text in order; the list below fixes both the texts and their sequence,
    // from connect to disconnect.
    ftp.OnStatus = [&](TNetComponent&, TNetStatus, const std::string& text) { statuses.push_back(text); };
    int64_t begun = -1, last = 0;
    int ended = 0;
    // Only write-mode work is counted: begun records the announced size, last the most recent
    // cumulative count, and ended the number of write-end events.
    ftp.OnWorkBegin = [&](TNetComponent&, TWorkMode mode, int64_t max) {
        if (mode == wmWrite)
            begun = max;
    };
    ftp.OnWork = [&](TNetComponent&, TWorkMode mode, int64_t count) {
        if (mode == wmWrite)
            last = count;
    };
    ftp.OnWorkEnd = [&](TNetComponent&, TWorkMode mode) { ended += mode == wmWrite; };
    ftp.Connect();
    TMemoryStream source(std::vector<uint8_t>(100000, 'q'));
    ftp.Put(source, "f.zip");
    ftp.Disconnect(true);
    server.Join();
    EXPECT_EQ(statuses, (Lines{"Connecting to 127.0.0.1.", "Connected.", "Connection established",
                               "Starting FTP transfer", "Transfer complete", "Disconnecting.", "Disconnected."}));
    // The announced maximum and the final count both equal the 100000-byte source size, and
    // exactly one write ended.
    EXPECT_EQ(begun, 100000);
    EXPECT_EQ(last, 100000);
    EXPECT_EQ(ended, 1);
}

// CR, LF or NUL in any text that becomes part of a command would let it
// carry a command of its own ("x\r\nDELE victim.txt"); such text is refused
// before the server sees anything of the operation.
TEST(NetFTPCommands, LineBreaksInTextAreRefusedUnsent)
{
    const std::string injected = "x\r\nDELE victim.txt";
    // The length of 17 is given because of the embedded NUL; without it the string would end after
    // "x".
    const std::string withNul("x\0DELE victim.txt", 17);
    struct TLoginCase {
        const char* what;
        std::function<void(TNetFTP&, const std::string&)> set;
    };
    const TLoginCase logins[] = {
        {"The user name", [](TNetFTP& f, const std::string& t) { f.Username = t; }},
        {"The password", [](TNetFTP& f, const std::string& t) { f.Password = t; }},
        {"The account", [](TNetFTP& f, const std::string& t) { f.Account = t; }},
        {"The host name", [](TNetFTP& f, const std::string& t) { f.Host = "127.0.0.1" + t; }},
    };
    for (const auto& c : logins) {
        // Tries each text: the injected command line, one with an embedded NUL, and a lone CR and
        // a lone LF.
        for (const auto& text : {injected, withNul, std::string("a\rb"), std::string("a\nb")}) {
            SCOPED_TRACE(std::string(c.what) + ": " + text);
            TScriptedFtpServer server;
            server.Start();
            TNetFTP ftp;
            Configure(ftp, server);
            c.set(ftp, text);
            try {
                ftp.Connect();
                FAIL() << "connected";
            } catch (const ENetCommandTextRefused& e) {
                // The message names the field from the table, so each field has its own refusal
                // text.
                EXPECT_EQ(e.Message(), std::string(c.what) + " holds CR, LF or NUL and is not sent.");
            }
            EXPECT_FALSE(ftp.Connected());
            // The refused attempt did not even connect: the server's one
            // session is the clean one that follows.
            Configure(ftp, server);
            ftp.Account.clear();
            ftp.Connect();
            ftp.Disconnect(true);
            server.Join();
            // The server's only session saw just a clean login and QUIT, which shows that the
            // refused attempt never reached it.
            EXPECT_EQ(server.Commands(), Concat(kLogin, {"QUIT"}));
        }
    }

    TScriptedFtpServer server;
    server.Start();
    TNetFTP ftp;
    Configure(ftp, server);
    ftp.Connect();
    TMemoryStream source(std::vector<uint8_t>{'a'});
    // Each operation puts tainted text into a command: remote names, a directory, listing masks,
    // and a raw command with an embedded CRLF.
    const std::function<void()> operations[] = {
        [&] { ftp.Put(source, injected); },         [&] { ftp.Put(source, withNul, true); },
        [&] { ftp.ChangeDir(injected); },           [&] { ftp.List(nullptr, injected, true); },
        [&] { ftp.List(nullptr, withNul, false); }, [&] { ftp.SendCommand("NOOP\r\nDELE victim.txt"); },
    };
    for (const auto& operation : operations)
        EXPECT_THROW(operation(), ENetCommandTextRefused);
    // The refusals leave the connection open; only a clean login and QUIT reach the server, and
    // nothing is stored.
    EXPECT_TRUE(ftp.Connected());
    ftp.Disconnect(true);
    server.Join();
    EXPECT_EQ(server.Commands(), Concat(kLogin, {"QUIT"}));
    EXPECT_TRUE(server.Stored().empty());
}

// Anyone may connect to the announced port; only the control connection's
// peer gets the data. A stranger (another loopback address) is closed
// unserved and the wait goes on.
TEST(NetFTPTransfer, DataConnectionOnlyFromTheServer)
{
    struct TCase {
        const char* name;
        bool serverConnects;
        int error;
    };
    for (const TCase c :
         {TCase{"stranger first, then the server", true, 0}, TCase{"only a stranger, then 425", false, 425}}) {
        SCOPED_TRACE(c.name);
        std::string strangerGot = "not connected";
        std::string stored;
        TScriptedFtpServer server;
        server.Handlers["STOR"] = [&](TSession& s, const std::string&) {
            s.Send("150 Go.\r\n");
            // The first connection comes from 127.0.0.2. If the client accepts it and closes it
            // unserved, ReceiveData returns "", which is what strangerGot must end as; a failed
            // connect would leave "not connected".
            if (s.OpenData("127.0.0.2"))
                strangerGot = s.ReceiveData();
            s.CloseData();
            // Only in the first case does a second connection come from the control connection's
            // peer; it carries the upload and gets 226.
            if (c.serverConnects && s.OpenData()) {
                const std::string bytes = s.ReceiveData();
                s.CloseData();
                stored = bytes;
                s.Send("226 Stored.\r\n");
            } else
                s.Send("425 No data connection.\r\n");
        };
        server.Start();
        TNetFTP ftp;
        Configure(ftp, server);
        // A longer listen wait, so the client's wait for the data connection is still running
        // after it has turned away the stranger.
        ftp.ListenTimeout = 1500;
        ftp.Connect();
        TMemoryStream source(std::vector<uint8_t>(50000, 's'));
        if (c.error == 0) {
            ftp.Put(source, "f.zip");
        } else {
            try {
                ftp.Put(source, "f.zip");
                FAIL() << "stored";
            } catch (const ENetReplyRFCError& e) {
                EXPECT_EQ(e.ErrorCode(), c.error);
            }
        }
        ftp.Disconnect(true);
        server.Join();
        EXPECT_EQ(strangerGot, "");
        // Only the server's own connection carried data: the full 50000 bytes in the first case,
        // nothing in the second.
        EXPECT_EQ(stored, c.error == 0 ? std::string(50000, 's') : std::string());
    }
}

// Every wait ends within the timeouts: the read timeout here is 1500 ms and
// each server would hold the client for 10 s or more (or for ever).
TEST(NetFTPTimeouts, NoWaitOutlastsItsLimit)
{
    struct TCase {
        const char* name;
        std::function<void(TScriptedFtpServer&)> setup;
        // Runs on a connected client (or connects, when connect is false).
        std::function<void(TNetFTP&)> run;
        bool connect;
        const char* message;
    };
    const TCase cases[] = {
        {"a server that stops reading the upload",
         [](TScriptedFtpServer& s) {
             s.Handlers["STOR"] = [](TSession& x, const std::string&) {
                 x.Send("150 Go.\r\n");
                 x.OpenData();
                 WaitForClient(x, 10000);
                 x.CloseData();
                 x.Send("426 Aborted.\r\n");
             };
         },
         [](TNetFTP& f) {
             // 32 MiB fills the kernel buffers while the server reads nothing, so a write blocks
             // and must end with the write timeout.
             TMemoryStream big(std::vector<uint8_t>(32 << 20, 'w'));
             f.Put(big, "big.zip");
         },
         true, "Write timed out."},
        {"a listing whose data connection stays silent",
         [](TScriptedFtpServer& s) {
             s.Handlers["LIST"] = [](TSession& x, const std::string&) {
                 x.Send("150 Go.\r\n");
                 x.OpenData();
                 WaitForClient(x, 10000);
                 x.CloseData();
                 x.Send("226 Done.\r\n");
             };
         },
         [](TNetFTP& f) { f.List(nullptr); }, true, "Read timed out."},
        {"an endless stream of empty lines",
         [](TScriptedFtpServer& s) {
             s.Handlers["SYST"] = [](TSession& x, const std::string&) {
                 // Sends an empty line every 50 ms for up to 200 rounds (10 s) and stops early
                 // once the client sends or closes. Each line is new data, but the client must
                 // still fail within its read timeout.
                 for (int i = 0; i < 200; ++i) {
                     x.Send("\r\n");
                     pollfd p{x.control, POLLIN, 0};
                     if (poll(&p, 1, 50) > 0)
                         break;
                 }
             };
         },
         [](TNetFTP& f) { f.Connect(); }, false, "Read timed out."},
        {"a partial line after QUIT",
         [](TScriptedFtpServer& s) {
             s.Handlers["QUIT"] = [](TSession& x, const std::string&) {
                 // The final reply lacks its CRLF. Disconnect must still return within the limit,
                 // and it raises nothing: the expected message is empty.
                 x.Send("221 Bye");
                 WaitForClient(x, 10000);
             };
         },
         [](TNetFTP& f) { f.Disconnect(true); }, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TScriptedFtpServer server;
        c.setup(server);
        server.Start();
        TNetFTP ftp;
        Configure(ftp, server);
        if (c.connect)
            ftp.Connect();
        const auto start = std::chrono::steady_clock::now();
        try {
            c.run(ftp);
            // Reached only when run returned; only the case with an empty expected message may
            // succeed.
            EXPECT_STREQ(c.message, "");
        } catch (const ENetException& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        // The read timeout (1.5 s), a second for the server's last word, and
        // slack for a busy machine: the kernel's trickle of small sends
        // after the server stopped reading must not stretch it.
        EXPECT_LT(MsSince(start), 4000);
        ftp.Disconnect(true);
        server.Join();
    }
}

// A connect whose packets are dropped (a listener whose queue is full drops
// new connection requests) ends after the read timeout.
TEST(NetFTPTimeouts, ConnectWithDroppedPacketsEnds)
{
    int port = 0;
    // The listener is never accepted from; together with the filler connection it makes the
    // client's connection request go unanswered.
    const int listener = ListenOnLoopback(0, port);
    ASSERT_GE(listener, 0);
    // Fill the queue: this one is established and never accepted.
    const int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    TNetFTP ftp;
    ftp.Host = "127.0.0.1";
    ftp.Port = static_cast<uint16_t>(port);
    // The 500 ms read timeout also bounds the connect, so the failure must come well inside the
    // 3000 ms checked below.
    ftp.SetReadTimeout(500);
    const auto start = std::chrono::steady_clock::now();
    try {
        ftp.Connect();
        FAIL() << "connected";
    } catch (const ENetConnectTimeout& e) {
        EXPECT_EQ(e.Message(), "Connect timed out.");
    }
    EXPECT_LT(MsSince(start), 3000);
    EXPECT_FALSE(ftp.Connected());
    close(filler);
    close(listener);
}

// A reply or a listing that never ends fails at a fixed size with its own
// message, instead of growing until memory runs out.
TEST(NetFTPLimits, EndlessRepliesAndListingsFail)
{
    // Sends chunk after chunk on the control connection until the client
    // speaks or closes.
    auto flood = [](std::string head, std::function<std::string(int)> chunk) {
        // Sends the head, then up to 200000 chunks, checking without waiting after each one
        // whether the client has spoken or closed.
        return [head, chunk](TSession& x, const std::string&) {
            x.Send(head);
            for (int i = 0; i < 200000; ++i) {
                x.Send(chunk(i));
                pollfd p{x.control, POLLIN, 0};
                if (poll(&p, 1, 0) > 0)
                    break;
            }
        };
    };
    auto garbage = [](int i) {
        std::string bytes(4096, '\0');
        // A deterministic byte sequence seeded by the chunk index: each byte is the top eight bits
        // of a running multiply-and-add state, so the bytes hold no reply structure.
        uint32_t state = static_cast<uint32_t>(i) * 2654435761u + 1;
        for (auto& b : bytes) {
            state = state * 1103515245u + 12345u;
            b = static_cast<char>(state >> 24);
        }
        return bytes;
    };
    auto endlessData = [](std::string chunk, std::string final) {
        return [chunk, final](TSession& x, const std::string&) {
            x.Send("150 Here it comes.\r\n");
            x.OpenData();
            // Sends up to 4096 chunks while the data socket is still open, so the loop stops once
            // the connection is gone.
            for (int i = 0; i < 4096 && x.data >= 0; ++i)
                x.SendData(chunk);
            x.CloseData();
            x.Send(final);
        };
    };
    struct TCase {
        const char* name;
        const char* verb;
        TScriptedFtpServer::THandler handler;
        // Runs on the logged-in client; SYST cases fail in the login itself.
        bool listing;
        const char* message;
    };
    const TCase cases[] = {
        {"endless continuation lines", "SYST",
         flood("215-Endless\r\n", [](int) { return std::string(" and more of the same\r\n"); }), false,
         "Reply too long (more than 1 MiB)."},
        {"binary garbage", "SYST", flood("", garbage), false, "Reply too long (more than 1 MiB)."},
        {"endless listing", "LIST", endlessData(std::string(65536, 'l') + "\r\n", "426 Broken.\r\n"), true,
         "Listing too long (more than 4 MiB or 65536 lines)."},
        {"a listing of empty lines", "LIST", endlessData(std::string(200, '\n'), "226 Done.\r\n"), true,
         "Listing too long (more than 4 MiB or 65536 lines)."},
        // Never ends and never answers: abandoned at the limit with ABOR.
        {"endless listing, no final reply", "LIST",
         [](TSession& x, const std::string&) {
             // The server never closes the data connection or answers; the client must give up at
             // the limit and abort, not wait for a final reply.
             x.Send("150 Here it comes.\r\n");
             x.OpenData();
             for (int i = 0; i < 4096 && x.data >= 0; ++i)
                 x.SendData(std::string(65536, 'e'));
             WaitForClient(x, 20000);
         },
         true, "Listing too long (more than 4 MiB or 65536 lines)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TScriptedFtpServer server;
        server.Handlers[c.verb] = c.handler;
        server.Start();
        TNetFTP ftp;
        Configure(ftp, server);
        // Longer than the test allows: the end must not wait for it.
        ftp.SetReadTimeout(10000);
        const auto start = std::chrono::steady_clock::now();
        try {
            ftp.Connect();
            // The SYST cases must already fail inside Connect; reaching this point in one of them
            // fails the case.
            ASSERT_TRUE(c.listing) << "logged in";
            ftp.List(nullptr);
            FAIL() << "listed";
        } catch (const ENetException& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        EXPECT_LT(MsSince(start), 5000);
        // A listing that failed leaves no partial lines in the result.
        EXPECT_TRUE(ftp.ListResult().Lines.empty());
        ftp.Disconnect(true);
        server.Join();
    }
}

// A data listener that cannot be had (its port is taken) fails at once with
// the system's reason; no PORT goes out and no final reply is awaited.
TEST(NetFTPTransfer, ListenerFailureEndsBeforePort)
{
    int taken = 0;
    const int holder = ListenOnLoopback(1, taken);
    ASSERT_GE(holder, 0);
    TScriptedFtpServer server;
    server.Start();
    TNetFTP ftp;
    Configure(ftp, server);
    ftp.SetReadTimeout(5000);
    // The data port is already held by another socket, so binding the client's data listener
    // fails.
    ftp.DataPort = static_cast<uint16_t>(taken);
    ftp.Connect();
    TMemoryStream source(std::vector<uint8_t>(10, 'p'));
    const auto start = std::chrono::steady_clock::now();
    try {
        ftp.Put(source, "f.zip");
        FAIL() << "stored";
    } catch (const ENetCouldNotBindSocket& e) {
        EXPECT_EQ(e.Message(), "Could not bind socket. Address and port are already in use.");
    }
    // The bind failure comes at once, well inside the 5000 ms read timeout, so nothing waits for a
    // reply.
    EXPECT_LT(MsSince(start), 1000);
    // The command list below shows that no PORT or STOR went out; the PWD sent here is the only
    // command after the login.
    EXPECT_EQ(ftp.CurrentDir(), "/public_html/ftp/soft/files/tosupport");
    ftp.Disconnect(true);
    server.Join();
    close(holder);
    EXPECT_EQ(server.Commands(), Concat(kLogin, {"PWD", "QUIT"}));
}

// A name the control connection's character set cannot hold is refused
// unsent: written with "?" instead, "a€.zip" and "a†.zip" would both
// store "a?.zip". What the set holds goes out in it.
TEST(NetFTPCommands, NamesTheConnectionCannotCarryAreRefused)
{
    // The euro sign and the dagger have no ISO 8859-1 form, while "é" does; the 0xFF byte in the
    // malformed name is not valid UTF-8 in either mode.
    const std::string euro = "a\xE2\x82\xAC.zip", dagger = "a\xE2\x80\xA0.zip", cafe = "caf\xC3\xA9.zip";
    const std::string malformed = "a\xFF.zip";
    for (const bool utf8 : {false, true}) {
        SCOPED_TRACE(utf8 ? "UTF-8" : "ISO 8859-1");
        TScriptedFtpServer server;
        if (utf8)
            server.Handlers["FEAT"] = Reply("211-Features:\r\n UTF8\r\n211 End\r\n");
        server.Handlers["OPTS"] = Reply("200 Ok.\r\n");
        server.Start();
        TNetFTP ftp;
        Configure(ftp, server);
        ftp.Connect();
        for (const auto& name : {euro, dagger, malformed}) {
            TMemoryStream source(std::vector<uint8_t>{'x'});
            // In UTF-8 mode the euro and dagger names are carried and stored; every other
            // combination must be refused.
            if (utf8 && name != malformed) {
                ftp.Put(source, name);
                continue;
            }
            try {
                ftp.Put(source, name);
                FAIL() << "stored " << name;
            } catch (const ENetTextNotEncodable& e) {
                EXPECT_EQ(e.Message(),
                          std::string("The remote name holds characters the connection's character set (") +
                              (utf8 ? "UTF-8" : "ISO 8859-1") + ") cannot carry.");
            }
            // The same refusal applies to a directory name, not only to upload names.
            EXPECT_THROW(ftp.ChangeDir(name), ENetTextNotEncodable);
        }
        TMemoryStream source(std::vector<uint8_t>{'x'});
        ftp.Put(source, cafe);
        ftp.Disconnect(true);
        server.Join();
        Lines stores;
        for (const auto& line : server.Commands())
            if (line.rfind("STOR ", 0) == 0)
                stores.push_back(line);
        if (utf8)
            EXPECT_EQ(stores, (Lines{"STOR " + euro, "STOR " + dagger, "STOR " + cafe}));
        else
            EXPECT_EQ(stores, Lines{"STOR caf\xE9.zip"});
    }
    // Login texts go out before any UTF-8 switch: ISO 8859-1 only.
    TNetFTP ftp;
    ftp.Host = "127.0.0.1";
    ftp.Port = 21;
    // A user name with a euro sign must be refused, because it goes out before any UTF-8 switch.
    ftp.Username = "user\xE2\x82\xAC";
    EXPECT_THROW(ftp.Connect(), ENetTextNotEncodable);
}

// Over IPv6 the data address goes in EPRT, which can carry it; everything
// else is the IPv4 dialogue.
TEST(NetFTPTransfer, IPv6Loopback)
{
    // The argument requests an IPv6 server; a port of 0 means no IPv6 loopback could be opened,
    // and the test is skipped.
    TScriptedFtpServer server(true);
    if (server.Port() == 0)
        GTEST_SKIP() << "no IPv6 loopback here";
    server.Start();
    TNetFTP ftp;
    Configure(ftp, server);
    ftp.Host = "::1";
    ftp.IPVersion = Net_IPv6;
    ftp.Connect();
    Lines listing;
    ftp.List(&listing);
    TMemoryStream source(std::vector<uint8_t>(70000, '6'));
    ftp.Put(source, "six.zip");
    ftp.Disconnect(true);
    server.Join();
    Lines seen = server.Commands();
    // EPRT carries the data port, which changes per run, so the EPRT lines are reduced to their
    // verb.
    for (auto& line : seen)
        if (line.rfind("EPRT |2|::1|", 0) == 0)
            line = "EPRT";
    Lines expected = kLogin;
    // The HOST line carries the IPv6 address in brackets; the rest of the login matches kLogin.
    expected[0] = "HOST [::1]";
    EXPECT_EQ(seen, Concat(expected, {"EPRT", "LIST", "EPRT", "STOR six.zip", "QUIT"}));
    EXPECT_EQ(listing.size(), 2u);
    ASSERT_EQ(server.Stored().size(), 1u);
    // 70000 bytes arrive intact over IPv6, and the listing gave the server's two default lines.
    EXPECT_EQ(server.Stored()[0], std::string(70000, '6'));
}
