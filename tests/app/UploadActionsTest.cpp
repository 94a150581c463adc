// The upload to support, driven through the scripted user-interface port
// against scripted FTP servers on 127.0.0.1: what the user sees, what the
// server receives, and what the upload leaves behind.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <memory>
#include <random>
#include <thread>
#include <utility>

#include "Loopback.h"
#include "ScriptedFtpServer.h"
#include "app/SupportRoutines.h"
#include "app/UploadActions.h"
#include "platform/FileLock.h"
#include "platform/ScriptedUi.h"
#include "tests/support/TempMachine.h"

namespace {

using TSession = TScriptedFtpServer::TSession;

// The support folder as a std::string, the form the CWD and STOR expectations below are built
// from.
const std::string kFolder(kSupportFolder);
// The STOR a default Click expects: the name Jean-Luc reduced to JeanLuc, a dash, the product code
// CORV in lower case, then .zip.
const std::string kStor = "STOR " + kFolder + "/JeanLuc-corv.zip";
// TScriptedUi records a box as its type, a colon, a space and the text; the question names the
// remote file, so it must agree with kStor.
const std::string kQuestion =
    "confirmation: This will transmit the backup file to Tessaro, Inc. as \"JeanLuc-corv.zip\". Are you sure?";

// The i-th password candidate in the form the upload sends after PASS; the tests compare against
// it and never spell a password out.
std::string Candidate(int i) { return DecodeDigitGroups(ScrambledPassword(i)); }

// Builds an error box as TScriptedUi::Boxes records it, in the same type-colon-text form as
// kQuestion.
std::string Error(std::string_view text) { return "error: " + std::string(text); }

// The commands with PORT's address left out: it changes from run to run.
std::vector<std::string> Verbs(const std::vector<std::string>& commands)
{
    // Only PORT's argument is dropped; every other command, PASS and STOR included, is compared
    // whole, so a changed name or password still fails.
    std::vector<std::string> out;
    for (const auto& c : commands)
        out.push_back(c.starts_with("PORT ") ? "PORT" : c);
    return out;
}

std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts)
{
    // Concatenates the parts in order, so an expected command list reads as phases of a session:
    // login, folder, store, quit.
    std::vector<std::string> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<std::string> Login(int candidate = 1)
{
    // The three commands that open every session: HOST with the bracketed loopback address, the
    // fixed user, then the given candidate; candidate 1 is what a server accepting any password
    // sees.
    return {"HOST [127.0.0.1]", "USER fwhdlx0", "PASS " + Candidate(candidate)};
}

// A first upload of a run against a server offering neither UTF8 nor MLSD.
std::vector<std::string> FirstUpload()
{
    return Joined({Login(),
                   {"FEAT", "TYPE A", "SYST", "TYPE A", "CWD " + kFolder, "PORT", "LIST", "PWD", "TYPE I", "PORT",
                    kStor, "QUIT"}});
}

std::string RandomBytes(size_t size)
{
    // Seeded with a fixed 7, so every run uploads the same megabyte; bytes of every value make any
    // rewriting or cut in transit show when compared with Stored().
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    // Each char takes the low 8 bits of a 32-bit draw.
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

void Reply(TScriptedFtpServer& server, const std::string& verb, const std::string& raw)
{
    // Replaces the verb's handler with one that sends raw as given, whatever the argument; raw
    // carries its own CRLF, and an empty raw is how the tests script a reply that never comes.
    server.Handlers[verb] = [raw](TSession& s, const std::string&) { s.Send(raw); };
}

// Says it will transfer, never connects, and refuses after the client
// has given up waiting.
void NoDataConnection(TScriptedFtpServer& server, const std::string& verb)
{
    server.Handlers[verb] = [](TSession& s, const std::string&) {
        s.Send("150 Opening data connection.\r\n");
        // 700 ms outlasts the 300 ms ListenTimeout set in TUploadRun, so the 425 arrives only
        // after the client has stopped waiting for the data connection.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        s.Send("425 Can't open data connection.\r\n");
    };
}

// The server takes the first bytes of the upload and then drops both
// connections without a word.
void DropDuringUpload(TSession& s)
{
    s.Send("150 Ok to send data.\r\n");
    // ReceiveData(1000) takes only an early part of the 1 MiB archive before both connections
    // close.
    if (s.OpenData())
        s.ReceiveData(1000);
    s.CloseData();
    s.Close();
}

// The server takes the whole file but closes the control connection
// instead of sending the final reply.
void CloseInsteadOfReply(TSession& s)
{
    s.Send("150 Ok to send data.\r\n");
    // Unlike DropDuringUpload, ReceiveData has no limit here, so every byte arrives; the tests
    // still expect a failure because no final 2xx follows.
    if (s.OpenData())
        s.ReceiveData();
    s.CloseData();
    s.Close();
}

// A machine with Corvid's last backup in C:\Backups (written as the backup
// writes it, CORV.zip; the upload looks for corv.zip), the scripted port
// and the upload.
struct TUploadRun {
    // The temporary machine whose C:\Backups holds the archive and whose folder holds the product
    // locks.
    TTempMachine machine;
    TScriptedUi ui;
    // uploaded and server are handed to upload, which reads server when clicked and writes the
    // remote name into uploaded; tests set both directly.
    std::string uploaded;
    std::string server;
    // Declared after ui, uploaded and server because members are built in declaration order and
    // upload is given those three.
    TUploadActions upload{ui, uploaded, server};
    // The bytes written as CORV.zip and compared with what each server stored.
    std::string archive = RandomBytes(1 << 20);
    // Counts FocusName calls; the name checks are expected to call it once.
    int focused = 0;
    int resolving = 0;
    int connecting = 0;

    TUploadRun()
    {
        // Only C:\Backups holds an archive, so a Click with another location or product finds no
        // file and fails before any connection.
        machine.WriteFile("C:\\Backups\\CORV.zip", archive);
        upload.FocusName = [this] { ++focused; };
        upload.NetFTP1.OnStatus = [this](TNetComponent&, TNetStatus status, const std::string&) {
            // Each bool adds 0 or 1, so each status event counts toward its own counter only.
            resolving += status == hsResolving;
            connecting += status == hsConnecting;
        };
        // The tests' servers give up on data connections sooner than the
        // design's 10 s.
        upload.NetFTP1.ListenTimeout = 300;
    }

    // Every caller starts the server before Use, so Port names the port it listens on.
    void Use(const TScriptedFtpServer& s) { server = "127.0.0.1:" + std::to_string(s.Port()); }

    // Scripts the confirmation's answer, then clicks; the defaults are the usual case, so a bare
    // Click asks to send JeanLuc-corv.zip and answers Yes.
    TActionOutcome Click(const std::string& name = "Jean-Luc", TModalResult answer = mrYes,
                         const std::string& location = "C:\\Backups", std::string_view code = "CORV")
    {
        ui.AnswerBox(answer);
        return upload.LblCORVLocClick(code, location, name);
    }

    // Every click ends with the default cursor, an empty LblFile and no
    // connection held.
    void ExpectClean()
    {
        EXPECT_EQ(ui.Cursor(), crDefault);
        const auto texts = ui.LabelTexts("LblFile");
        // ASSERT ends the helper when LblFile was never set, so back() is never taken on an empty
        // list.
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(), "");
        // The upload's own flag and the component's state are checked apart; the reuse test relies
        // on FtpConnected going false once a server ends a session.
        EXPECT_FALSE(upload.FtpConnected);
        EXPECT_FALSE(upload.NetFTP1.Connected());
    }
};

// True when someone has connected to the listener since it was made.
bool Knocked(int listener)
{
    pollfd p{listener, POLLIN, 0};
    // A listening socket polls readable when a connection waits in its backlog; timeout 0 makes
    // this a check, not a wait.
    return poll(&p, 1, 0) > 0;
}

} // namespace

// Two clicks against one server: the first checks what the user sees and in what order, the second
// what changes once the run has switched to binary.
TEST(Upload, FirstAndSecondUploadOfARun)
{
    TScriptedFtpServer server;
    // One session per click, since each click ends with QUIT.
    server.Sessions = 2;
    server.Listing = "total 8\r\n-rw-r--r-- 1 ftp ftp 6 Jan 01 00:00 Earlier-pello.zip\r\n";
    server.Start();
    TUploadRun run;
    run.Use(server);
    // An earlier name, expected to be replaced by the new remote name on success.
    run.uploaded = "Earlier-pello.zip";
    // The bytes sent, counted up to the whole file, under the name it is sent as.
    std::vector<int64_t> sent;
    // Name and total are checked on every report; the done values are kept to check their order
    // and their end.
    run.ui.OnProgress = [&](std::string_view name, int64_t done, int64_t total) {
        EXPECT_EQ(name, "JeanLuc-corv.zip");
        EXPECT_EQ(total, static_cast<int64_t>(run.archive.size()));
        sent.push_back(done);
    };

    EXPECT_EQ(run.Click(), aoCompleted);
    ASSERT_FALSE(sent.empty());
    // is_sorted allows equal neighbours, so a repeated report passes and only a drop fails.
    EXPECT_TRUE(std::is_sorted(sent.begin(), sent.end()));
    EXPECT_EQ(sent.back(), static_cast<int64_t>(run.archive.size()));
    // Unset before the second click, whose progress is not checked.
    run.ui.OnProgress = nullptr;
    EXPECT_EQ(run.ui.Boxes(), (std::vector<std::string>{kQuestion, "information: Transmit successful."}));
    // front() is the confirmation; it offers Yes, No and Cancel, and No and Cancel both cancel, as
    // the next test shows.
    EXPECT_EQ(run.ui.Events().front().Buttons, (TMsgDlgButtons{mbYes, mbNo, mbCancel}));
    EXPECT_EQ(run.ui.LabelTexts("LblFile"),
              (std::vector<std::string>{std::string(kUploadConnecting), std::string(kUploadUploading),
                                        std::string(kUploadDone), ""}));
    EXPECT_EQ(run.uploaded, "JeanLuc-corv.zip");
    // The listing without its "total" line.
    EXPECT_EQ(run.upload.LBDirList, std::vector<std::string>{"-rw-r--r-- 1 ftp ftp 6 Jan 01 00:00 Earlier-pello.zip"});
    // Hourglass from the connect on; the default cursor before each result;
    // the status shown at the two processing points.
    std::vector<std::string> order;
    // Keeps only cursor, message, repaint and process events, as words, so their order compares as
    // one list.
    for (const auto& e : run.ui.Events()) {
        if (e.Kind == TScriptedUi::evCursor)
            order.push_back(e.Cursor == crHourGlass ? "hourglass" : "default");
        else if (e.Kind == TScriptedUi::evMessage)
            order.push_back(e.Type == mtConfirmation ? "question" : "box");
        else if (e.Kind == TScriptedUi::evRepaint)
            order.push_back("repaint " + e.LabelText);
        else if (e.Kind == TScriptedUi::evProcessMessages)
            order.push_back("process");
    }
    // The question comes before the hourglass, so a No costs no wait; the default cursor is back
    // before the Done repaint and the success box.
    EXPECT_EQ(order, (std::vector<std::string>{"question", "hourglass", "repaint " + std::string(kUploadConnecting),
                                               "process", "repaint " + std::string(kUploadUploading), "process",
                                               "default", "repaint " + std::string(kUploadDone), "box"}));
    run.ExpectClean();

    // The second upload of the run: the type stays binary from the first
    // switch on, so the login ends in TYPE I and the folder change asks for
    // TYPE A itself.
    run.ui.Clear();
    EXPECT_EQ(run.Click(), aoCompleted);
    EXPECT_EQ(run.ui.Boxes(), (std::vector<std::string>{kQuestion, "information: Transmit successful."}));
    server.Join();
    const auto second = Joined({Login(),
                                {"FEAT", "TYPE I", "SYST", "TYPE I", "CWD " + kFolder, "TYPE A", "PORT", "LIST", "PWD",
                                 "TYPE I", "PORT", kStor, "QUIT"}});
    EXPECT_EQ(Verbs(server.Commands()), Joined({FirstUpload(), second}));
    // Both uploads stored the whole archive, byte for byte.
    EXPECT_EQ(server.Stored(), (std::vector<std::string>{run.archive, run.archive}));
    run.ExpectClean();
}

TEST(Upload, NothingIsSentUntilTheFileTheNameAndTheAnswerAreThere)
{
    struct Case {
        const char* what;
        std::string location;
        std::string name;
        TModalResult answer;
        std::vector<std::string> boxes;
        bool focus;
    };
    // Each case stops before any connection: no archive, a name with nothing usable, or No or
    // Cancel to the question.
    const Case cases[] = {
        {"no archive at the location, name empty too", "C:\\Elsewhere", "", mrYes, {Error(kUploadNoBackupFile)}, false},
        {"name of blanks and control characters", "C:\\Backups", " \t \r", mrYes, {Error(kUploadEnterName)}, true},
        {"name of punctuation only", "C:\\Backups", "-.' !", mrYes, {Error(kUploadLettersOnly)}, true},
        {"answered No", "C:\\Backups", "Jean-Luc", mrNo, {kQuestion}, false},
        {"answered Cancel", "C:\\Backups", "Jean-Luc", mrCancel, {kQuestion}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int port = 0;
        // A listener per case, so Knocked sees only this case's connections.
        const int listener = ListenOnLoopback(4, port);
        ASSERT_GE(listener, 0);
        TUploadRun run;
        run.server = "127.0.0.1:" + std::to_string(port);
        run.uploaded = "Earlier-pello.zip";
        // Only the question takes the scripted answer.
        if (c.boxes.front() == kQuestion)
            run.ui.AnswerBox(c.answer);
        const TActionOutcome outcome = run.upload.LblCORVLocClick("CORV", c.location, c.name);
        // Every Yes case fails its checks before the question, so Yes gives aoFailed; only No and
        // Cancel give aoCancelled.
        EXPECT_EQ(outcome, c.answer == mrYes ? aoFailed : aoCancelled);
        EXPECT_EQ(run.ui.Boxes(), c.boxes);
        // Focus returns to the name field for the two name errors only.
        EXPECT_EQ(run.focused, c.focus ? 1 : 0);
        EXPECT_EQ(run.uploaded, "");
        // No lookup or connect status either, besides the listener staying untouched.
        EXPECT_EQ(run.connecting + run.resolving, 0);
        EXPECT_FALSE(Knocked(listener));
        run.ExpectClean();
        close(listener);
    }
}

TEST(Upload, AnUploadWaitsForABackupOfTheProductThenFailsNamingItWithoutConnecting)
{
    int port = 0;
    const int listener = ListenOnLoopback(4, port);
    ASSERT_GE(listener, 0);
    TUploadRun run;
    run.server = "127.0.0.1:" + std::to_string(port);
    // Shortened so the wait for the held lock ends fast.
    run.upload.ProductLockWait = std::chrono::milliseconds(300);
    std::filesystem::create_directories(run.machine.Folder() + "/locks");
    // The lock is held as a host file named for the product code in the machine folder's locks
    // directory, made first so the file can be created there.
    auto held = TFileLock::TryTakeHostFile(run.machine.Folder() + "/locks/CORV.lock");
    ASSERT_TRUE(held);
    // The note's text is what both the waiting label and the error quote.
    held->WriteNote("A backup of Corvid");
    // This failure comes as an exception rather than a box or outcome; the catch checks its exact
    // message.
    try {
        run.Click();
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "A backup of Corvid is running. Try again once it has ended.");
    }
    // The first LblFile text is the waiting note, shown while the lock was still held.
    EXPECT_EQ(run.ui.LabelTexts("LblFile").front(), "A backup of Corvid is running: waiting ...");
    EXPECT_FALSE(Knocked(listener));
    EXPECT_EQ(run.uploaded, "");
    close(listener);
}

TEST(Upload, RemoteNameAndLocalFileFollowTheNameAndTheCaption)
{
    TUploadRun run;
    // A caption that already ends in "\" (a diskette or a drive root).
    run.machine.WriteFile("C:\\pello.zip", "x");
    // José Ö'Brien 3 becomes JosBrien3: é, Ö, the apostrophe and spaces go, the digit stays; PELLO
    // becomes pello, and a caption ending in a backslash gets no second one.
    run.Click("José Ö'Brien 3", mrNo, "C:\\", "PELLO");
    EXPECT_EQ(run.ui.Boxes(), std::vector<std::string>{"confirmation: This will transmit the backup file to Tessaro, "
                                                       "Inc. as \"JosBrien3-pello.zip\". Are you sure?"});
    // Product by product: each looks for its own archive name.
    run.ui.Clear();
    // C:\Backups holds only CORV.zip, so TALM finds no archive and the error comes before any
    // question.
    run.Click("Jean-Luc", mrNo, "C:\\Backups", "TALM");
    EXPECT_EQ(run.ui.Boxes(), std::vector<std::string>{Error(kUploadNoBackupFile)});
}

TEST(Upload, EachServerAnswerEndsAsTheFailureTableSays)
{
    const std::string success = "information: Transmit successful.";
    const std::string dirError = Error(kUploadDirChangeError);
    const std::string putError = Error(kUploadPutException);
    // The phases of a first upload as in FirstUpload; each case joins them, leaving out what its
    // failure skips.
    const auto login = Joined({Login(), {"FEAT", "TYPE A", "SYST", "TYPE A"}});
    const auto folder = std::vector<std::string>{"CWD " + kFolder, "PORT", "LIST"};
    const auto store = std::vector<std::string>{"TYPE I", "PORT", kStor};
    struct Case {
        const char* what;
        std::function<void(TScriptedFtpServer&)> serve;
        std::string box;
        std::vector<std::string> commands;
        bool stored;
        // Left high for most cases; the never-answered PWD lowers it to 500 so the client gives
        // up.
        int readTimeout = 60000;
    };
    const Case cases[] = {
        {"CWD refused while the server already stands in the support folder",
         [](TScriptedFtpServer& s) { Reply(s, "CWD", "550 No such folder.\r\n"); }, success,
         Joined({login, {"CWD " + kFolder, "PWD"}, store, {"QUIT"}}), true},
        {"listing refused", [](TScriptedFtpServer& s) { Reply(s, "LIST", "425 Can't open data connection.\r\n"); },
         success, Joined({login, folder, {"PWD"}, store, {"QUIT"}}), true},
        {"listing's data connection never made", [](TScriptedFtpServer& s) { NoDataConnection(s, "LIST"); }, success,
         Joined({login, folder, {"PWD"}, store, {"QUIT"}}), true},
        {"PWD names another folder",
         [](TScriptedFtpServer& s) { Reply(s, "PWD", "257 \"/public_html\" is current.\r\n"); }, dirError,
         Joined({login, folder, {"PWD", "QUIT"}}), false},
        {"PWD names the folder in another case",
         [](TScriptedFtpServer& s) { Reply(s, "PWD", "257 \"/Public_html/ftp/soft/files/tosupport\"\r\n"); }, dirError,
         Joined({login, folder, {"PWD", "QUIT"}}), false},
        {"PWD refused", [](TScriptedFtpServer& s) { Reply(s, "PWD", "550 Not allowed.\r\n"); }, dirError,
         Joined({login, folder, {"PWD", "QUIT"}}), false},
        {"PWD never answered", [](TScriptedFtpServer& s) { Reply(s, "PWD", ""); }, dirError,
         Joined({login, folder, {"PWD", "QUIT"}}), false, 500},
        {"TYPE I refused",
         [](TScriptedFtpServer& s) {
             s.Handlers["TYPE"] = [](TSession& session, const std::string& type) {
                 // TYPE A still succeeds, so the login phase passes; only the switch to binary is
                 // refused.
                 session.Send(type == "I" ? "504 Not here.\r\n" : "200 Type set.\r\n");
             };
         },
         putError, Joined({login, folder, {"PWD", "TYPE I", "QUIT"}}), false},
        {"STOR refused", [](TScriptedFtpServer& s) { Reply(s, "STOR", "553 Could not create file.\r\n"); }, putError,
         Joined({login, folder, {"PWD"}, store, {"QUIT"}}), false},
        {"STOR's data connection never made", [](TScriptedFtpServer& s) { NoDataConnection(s, "STOR"); }, putError,
         Joined({login, folder, {"PWD"}, store, {"QUIT"}}), false},
        {"final reply of the upload refused",
         [](TScriptedFtpServer& s) {
             // The whole file arrives, but the 451 final reply makes the upload a failure.
             s.Handlers["STOR"] = [](TSession& session, const std::string&) {
                 session.Send("150 Ok to send data.\r\n");
                 if (session.OpenData())
                     session.ReceiveData();
                 session.CloseData();
                 session.Send("451 Local error in processing.\r\n");
             };
         },
         putError, Joined({login, folder, {"PWD"}, store, {"QUIT"}}), false},
        {"control connection dropped during the upload",
         [](TScriptedFtpServer& s) {
             // No QUIT is expected here, since the session is already gone.
             s.Handlers["STOR"] = [](TSession& t, const std::string&) { DropDuringUpload(t); };
         },
         putError, Joined({login, folder, {"PWD"}, store}), false},
        // Only the final 2xx tells the file was kept.
        {"control connection closed instead of the final reply, every byte taken",
         [](TScriptedFtpServer& s) {
             s.Handlers["STOR"] = [](TSession& t, const std::string&) { CloseInsteadOfReply(t); };
         },
         putError, Joined({login, folder, {"PWD"}, store}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TScriptedFtpServer server;
        c.serve(server);
        server.Start();
        TUploadRun run;
        run.Use(server);
        run.upload.NetFTP1.SetReadTimeout(c.readTimeout);
        const TActionOutcome outcome = run.Click();
        server.Join();
        EXPECT_EQ(outcome, c.box == success ? aoCompleted : aoFailed);
        EXPECT_EQ(run.ui.Boxes(), (std::vector<std::string>{kQuestion, c.box}));
        EXPECT_EQ(run.uploaded, c.box == success ? "JeanLuc-corv.zip" : "");
        EXPECT_EQ(Verbs(server.Commands()), c.commands);
        // Only cases whose store went through are checked for what arrived.
        if (c.stored) {
            EXPECT_EQ(server.Stored(), std::vector<std::string>{run.archive});
        }
        run.ExpectClean();
    }
}

TEST(Upload, AConnectionTheServerEndedIsNotReusedByTheNextClick)
{
    for (const auto& [what, misbehave] : {std::pair{"dropped during the upload", &DropDuringUpload},
                                          std::pair{"closed instead of the final reply", &CloseInsteadOfReply}}) {
        SCOPED_TRACE(what);
        TScriptedFtpServer server;
        server.Sessions = 2;
        // Copies of the handler share one bool, so only the first STOR of the two sessions
        // misbehaves.
        auto first = std::make_shared<bool>(true);
        server.Handlers["STOR"] = [first, misbehave](TSession& s, const std::string& arg) {
            // exchange hands back true once and leaves false behind.
            if (std::exchange(*first, false))
                misbehave(s);
            else
                TScriptedFtpServer::ReceiveFile(s, arg);
        };
        server.Start();
        TUploadRun run;
        run.Use(server);
        run.Click();
        // After the server ended the session the upload must not think itself connected.
        EXPECT_FALSE(run.upload.FtpConnected);
        run.ui.Clear();
        EXPECT_EQ(run.Click(), aoCompleted);
        EXPECT_EQ(run.ui.Boxes(), (std::vector<std::string>{kQuestion, "information: Transmit successful."}));
        server.Join();
        // The second click logged in on a connection of its own.
        const auto commands = Verbs(server.Commands());
        // Two USER commands show the second click logged in anew rather than on the dead
        // connection.
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "USER fwhdlx0"), 2);
        EXPECT_EQ(commands.back(), "QUIT");
        EXPECT_EQ(server.Stored().back(), run.archive);
        run.ExpectClean();
    }
}

TEST(Upload, PasswordCandidatesAreTriedInOrderOnFreshConnections)
{
    // The fourth is accepted: four connections, the first three refused.
    {
        TScriptedFtpServer server;
        // One session per candidate tried: each refused login is followed by QUIT and a new
        // connection.
        server.Sessions = 4;
        const std::string fourth = Candidate(4);
        server.Handlers["PASS"] = [fourth](TSession& s, const std::string& password) {
            s.Send(password == fourth ? "230 Logged in.\r\n" : "530 Login incorrect.\r\n");
        };
        server.Start();
        TUploadRun run;
        run.Use(server);
        EXPECT_EQ(run.Click(), aoCompleted);
        server.Join();
        auto last = FirstUpload();
        // Index 2 is the PASS of FirstUpload's login, after HOST and USER.
        last[2] = "PASS " + fourth;
        EXPECT_EQ(Verbs(server.Commands()), Joined({Login(1), {"QUIT"}, Login(2), {"QUIT"}, Login(3), {"QUIT"}, last}));
        // Four connect attempts: each candidate on a connection of its own.
        EXPECT_EQ(run.connecting, 4);
        run.ExpectClean();
    }
    // None is accepted: seven connections, then the message.
    {
        TScriptedFtpServer server;
        // Seven candidates in all; after the seventh refusal comes the cannot-connect box.
        server.Sessions = 7;
        Reply(server, "PASS", "530 Login incorrect.\r\n");
        server.Start();
        TUploadRun run;
        run.Use(server);
        EXPECT_EQ(run.Click(), aoFailed);
        server.Join();
        std::vector<std::string> expected;
        for (int i = 1; i <= 7; ++i)
            expected = Joined({expected, Login(i), {"QUIT"}});
        EXPECT_EQ(Verbs(server.Commands()), expected);
        EXPECT_EQ(run.ui.Boxes(), (std::vector<std::string>{kQuestion, Error(kUploadCannotConnect)}));
        run.ExpectClean();
    }
}

TEST(Upload, ServersThatCannotBeUsedEndWithTheConnectMessageAndTheNextClickStartsAfresh)
{
    struct Case {
        const char* what;
        std::function<std::string()> server; // the SupportServer value
        int connecting; // connect attempts
        int resolving; // host name lookups
        std::string supportTLS = "";
        // After "Cannot connect ...".
        std::string reason = "";
    };
    // Held by shared_ptr so the case lambdas can copy them and the test can join them after the
    // loop.
    auto refusing = std::make_shared<TScriptedFtpServer>();
    // A 421 welcome on each of seven sessions: every candidate gets a connection, none a login.
    refusing->Greeting = "421 Too many connections.\r\n";
    refusing->Sessions = 7;
    // Accepts and never says a word: one wait for the welcome, not seven.
    auto silent = std::make_shared<TScriptedFtpServer>();
    // An empty greeting leaves the client waiting for a welcome, bounded by the 500 read timeout
    // each case sets.
    silent->Greeting = "";
    // Knows no AUTH: required TLS sends no login at all.
    auto noTLS = std::make_shared<TScriptedFtpServer>();
    // Malformed values (port 0, a name as port, no host) fail before any lookup or connect, both
    // counts zero.
    const Case cases[] = {
        {"welcome 421: every candidate tried",
         [refusing] {
             refusing->Start();
             return "127.0.0.1:" + std::to_string(refusing->Port());
         },
         7, 0},
        {"closed port: one refused connect ends it", [] { return "127.0.0.1:" + std::to_string(FreeLoopbackPort()); },
         1, 0},
        {"host name unknown: one lookup ends it", [] { return std::string("no-such-host.invalid:2121"); }, 0, 1},
        {"port 0", [] { return std::string("127.0.0.1:0"); }, 0, 0},
        {"port not a number", [] { return std::string("127.0.0.1:ftp"); }, 0, 0},
        {"no host", [] { return std::string(":21"); }, 0, 0},
        {"silent server: one wait ends it",
         [silent] {
             silent->Start();
             return "127.0.0.1:" + std::to_string(silent->Port());
         },
         1, 0},
        {"TLS required, AUTH refused: one connection, no login",
         [noTLS] {
             noTLS->Start();
             return "127.0.0.1:" + std::to_string(noTLS->Port());
         },
         1, 0, "required", " (Start SSL negotiation command failed.)"},
        {"SupportTLS of no known kind", [] { return std::string("127.0.0.1:21"); }, 0, 0, "always",
         " (SupportTLS \"always\" is none of none, explicit, required, implicit.)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TUploadRun run;
        // Starts the case's server, if it has one, and returns the SupportServer text.
        run.server = c.server();
        run.upload.SupportTLS = c.supportTLS;
        run.upload.NetFTP1.SetReadTimeout(500);
        EXPECT_EQ(run.Click(), aoFailed);
        EXPECT_EQ(run.ui.Boxes(),
                  (std::vector<std::string>{kQuestion, Error(std::string(kUploadCannotConnect) + c.reason)}));
        EXPECT_EQ(run.connecting, c.connecting);
        EXPECT_EQ(run.resolving, c.resolving);
        // The default cursor is back before the box.
        const auto& events = run.ui.Events();
        const auto box = std::find_if(events.begin(), events.end(), [](const TScriptedUi::TEvent& e) {
            return e.Kind == TScriptedUi::evMessage && e.Type == mtError;
        });
        ASSERT_NE(box, events.end());
        // The event just before the error box is the cursor going back to default.
        EXPECT_EQ(std::prev(box)->Kind, TScriptedUi::evCursor);
        EXPECT_EQ(std::prev(box)->Cursor, crDefault);
        run.ExpectClean();

        // The same run, a working server: a fresh connection and login.
        TScriptedFtpServer good;
        good.Start();
        run.Use(good);
        // Cleared so the good server, which knows no AUTH like the noTLS one, gets a plain login.
        run.upload.SupportTLS.clear();
        run.ui.Clear();
        EXPECT_EQ(run.Click(), aoCompleted);
        good.Join();
        // Commands equal a first upload's, so nothing from the failed click, not even the type
        // state, carried over.
        EXPECT_EQ(Verbs(good.Commands()), FirstUpload());
    }
    refusing->Join();
    EXPECT_TRUE(refusing->Commands().empty()) << "a refused welcome gets no QUIT";
    silent->Join();
    noTLS->Join();
    // Only HOST and AUTH TLS reached this server: no USER or PASS left the client.
    EXPECT_EQ(noTLS->Commands(), (std::vector<std::string>{"HOST [127.0.0.1]", "AUTH TLS"}));
}

// The drive holds one disk of what may be a set: nothing is sent.
TEST(Upload, ADisketteBackupIsNotSent)
{
    TUploadRun run;
    // A port nobody listens on: any connect attempt would show in connecting.
    run.server = "127.0.0.1:" + std::to_string(FreeLoopbackPort());
    run.machine.WriteFile("A:\\corv.zip", "disk 1 of 2");
    EXPECT_EQ(run.Click("Jean-Luc", mrYes, "A:\\"), aoFailed);
    EXPECT_EQ(run.ui.Boxes(), std::vector<std::string>{Error(kUploadDisketteBackup)});
    EXPECT_EQ(run.connecting, 0);
    EXPECT_EQ(run.uploaded, "");
}

TEST(Upload, SupportServerIsAHostOrAHostAndPort)
{
    std::string host;
    uint16_t port = 0;
    EXPECT_TRUE(SplitSupportServer("ftp.tessaro.example", host, port));
    EXPECT_EQ(host, "ftp.tessaro.example");
    // With no port given, 21.
    EXPECT_EQ(port, 21);
    EXPECT_TRUE(SplitSupportServer("127.0.0.1:2121", host, port));
    EXPECT_EQ(host, "127.0.0.1");
    EXPECT_EQ(port, 2121);
    // Each is rejected: empty text, host or port, port 0 or above 65535, a sign, trailing
    // characters, or a second colon.
    for (const char* bad : {"", ":21", "h:", "h:0", "h:65536", "h:-1", "h:21x", "h:123456", "h:1:2"})
        EXPECT_FALSE(SplitSupportServer(bad, host, port)) << bad;
}
