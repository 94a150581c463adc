// The upload from the real window, offscreen, through the scripted port:
// a click on a location link sends the archive, the support e-mail names
// it, and while the client waits the window repaints but takes no input.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include "ScriptedFtpServer.h"
#include "app/MainWindow.h"
#include "app/QtText.h"
#include "platform/ScriptedUi.h"
#include "tests/app/AppMachine.h"

namespace {

using TSession = TScriptedFtpServer::TSession;

// Message boxes as TScriptedUi records them: the box kind, a colon, then the text.
const std::string kQuestion =
    "confirmation: This will transmit the backup file to Tessaro, Inc. as \"JeanLuc-corv.zip\". Are you sure?";
const std::string kSuccess = "information: Transmit successful.";

// Records each target instead of opening it, and reports success so the form carries on.
class TRecordingShell : public TShell {
public:
    bool ShellOpen(std::string_view target, std::string_view, std::string_view, int) override
    {
        Targets.emplace_back(target);
        return true;
    }
    std::vector<std::string> Targets;
};

std::vector<std::string> Verbs(const std::vector<std::string>& commands)
{
    std::vector<std::string> out;
    // PORT's argument varies with the data port and PASS's with the candidate tried, so both are
    // cut to the verb.
    for (const auto& c : commands)
        out.push_back(c.starts_with("PORT ") ? "PORT" : c.starts_with("PASS ") ? "PASS" : c);
    return out;
}

size_t Count(const std::vector<TScriptedUi::TEvent>& events, TScriptedUi::TEventKind kind)
{
    return static_cast<size_t>(
        std::count_if(events.begin(), events.end(), [kind](const auto& e) { return e.Kind == kind; }));
}

// The window on a machine with Corvid's last backup in C:\Backups, its
// location link showing that folder and the name field filled in.
struct TWindowRun {
    TAppMachine machine;
    TScriptedUi ui;
    TRecordingShell shell;
    // Declared after ui and shell, which it is built from; members are constructed in declaration
    // order, so moving form up would hand it objects not yet constructed.
    TFormBackup form{ui, shell, "Z:\\opt\\vorn"};

    explicit TWindowRun(const TScriptedFtpServer& server)
    {
        // The only archive on the machine, in the folder the link text below names.
        machine.WriteC("Backups/CORV.zip", "archive bytes");
        form.Activate();
        form.SupportServer = "127.0.0.1:" + std::to_string(server.Port());
        form.LblCORVLoc->setText("C:\\Backups");
        form.EFName->setText("Jean-Luc");
        // A short listen timeout bounds the wait for each data connection in these runs.
        form.Upload.NetFTP1.ListenTimeout = 300;
        // Drops the setup's events so that Boxes() holds only what the clicks produce.
        ui.Clear();
    }

    void Click(QWidget* link, TModalResult answer = mrYes)
    {
        // The answer is queued before the click because the question box opens while the click is
        // being handled.
        ui.AnswerBox(answer);
        QTest::mouseClick(link, Qt::LeftButton);
    }
};

} // namespace

TEST(UploadWindow, TheLinkSendsTheBackupAndTheMailNamesIt)
{
    TScriptedFtpServer server;
    // Two sessions, one for each upload this test makes.
    server.Sessions = 2;
    // The "total" line is not shown: the directory list ends up with only the file name.
    server.Listing = "total 2\r\nEarlier-pello.zip\r\n";
    server.Start();
    TWindowRun run(server);

    run.Click(run.form.LblCORVLoc);
    EXPECT_EQ(run.ui.Boxes(), (std::vector<std::string>{kQuestion, kSuccess}));
    EXPECT_EQ(run.form.UploadedFileName, "JeanLuc-corv.zip");
    // A successful upload clears the status label and restores the default cursor.
    EXPECT_EQ(S(run.form.LblFile->text()), "");
    ASSERT_EQ(run.form.LBDirList->count(), 1);
    EXPECT_EQ(S(run.form.LBDirList->item(0)->text()), "Earlier-pello.zip");
    EXPECT_EQ(run.ui.Cursor(), crDefault);

    run.form.LblEmailSupportClick();
    ASSERT_EQ(run.shell.Targets.size(), 1u);
    // The mail link carries the uploaded name in both subject and body, with %0A%0D between body
    // lines.
    EXPECT_NE(run.shell.Targets[0].find("?subject=Backup File Upload JeanLuc-corv.zip&body=Name: Jean-Luc%0A%0D"
                                        "File Name: JeanLuc-corv.zip%0A%0D"),
              std::string::npos)
        << run.shell.Targets[0];

    // The second upload of the run, and its types.
    run.ui.Clear();
    run.Click(run.form.LblCORVLoc);
    EXPECT_EQ(run.ui.Boxes(), (std::vector<std::string>{kQuestion, kSuccess}));
    server.Join();
    const auto commands = Verbs(server.Commands());
    ASSERT_EQ(commands.size(), 31u);
    EXPECT_EQ(std::vector<std::string>(commands.begin() + 15, commands.end()),
              (std::vector<std::string>{"HOST [127.0.0.1]", "USER fwhdlx0", "PASS", "FEAT", "TYPE I", "SYST", "TYPE I",
                                        "CWD /public_html/ftp/soft/files/tosupport", "TYPE A", "PORT", "LIST", "PWD",
                                        "TYPE I", "PORT", "STOR /public_html/ftp/soft/files/tosupport/JeanLuc-corv.zip",
                                        "QUIT"}));
    EXPECT_EQ(server.Stored(), (std::vector<std::string>{"archive bytes", "archive bytes"}));

    // A failed attempt empties the name the e-mail would send.
    run.ui.Clear();
    // Answering No counts as a failed attempt: the e-mail then has no uploaded name and reports
    // that instead.
    run.Click(run.form.LblCORVLoc, mrNo);
    run.form.LblEmailSupportClick();
    EXPECT_EQ(run.ui.Boxes(), (std::vector<std::string>{kQuestion, "error: No file has been uploaded."}));
}

TEST(UploadWindow, EachLinkSendsItsOwnProduct)
{
    // Never started, since neither click reaches a server.
    TScriptedFtpServer unused;
    TWindowRun run(unused);
    run.machine.WriteC("Elsewhere/talm.zip", "t");
    run.form.LblTALMLoc->setText("C:\\Elsewhere");
    run.form.LblPelloLoc->setText("C:\\Backups");
    run.Click(run.form.LblTALMLoc, mrNo);
    run.Click(run.form.LblPelloLoc, mrNo);
    // The first link asks about its own archive; the second finds no archive in its folder and
    // reports that without asking.
    EXPECT_EQ(run.ui.Boxes(),
              (std::vector<std::string>{"confirmation: This will transmit the backup file to Tessaro, Inc. as "
                                        "\"JeanLuc-talm.zip\". Are you sure?",
                                        "error: The backup file does not exist. Please create the backup file, first, "
                                        "and then transmit to Support."}));
    // The name field's own messages put the focus back there.
    run.form.EFName->setText("--");
    // Focus is moved elsewhere first, so the last check proves that the name error returns it to
    // the field.
    run.form.RGAction->Button(0)->setFocus();
    run.ui.Clear();
    run.Click(run.form.LblCORVLoc);
    EXPECT_EQ(run.ui.Boxes(), std::vector<std::string>{"error: Please enter your name using only letters."});
    EXPECT_EQ(run.form.focusWidget(), run.form.EFName);
}

TEST(UploadWindow, WhileTheClientWaitsTheWindowRepaintsButTakesNoInput)
{
    TScriptedFtpServer server;
    // The login takes a while.
    server.Handlers["USER"] = [](TSession& s, const std::string&) {
        // The 1.5 s pause keeps the client waiting long enough for the 300 ms timer below to fire
        // during the wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        s.Send("331 Password required.\r\n");
    };
    server.Start();
    TWindowRun run(server);
    run.form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&run.form));

    bool ran = false;
    std::string status;
    size_t dialogs = 0;
    // Starts true so that the later expectation of false shows close() was called and refused.
    bool closed = true;
    // Runs only if the event loop keeps turning while the client waits; ran records that it did.
    QTimer::singleShot(300, &run.form, [&] {
        ran = true;
        status = S(run.form.LblFile->text());
        // A product button, the link again, the close box and Alt+X: none
        // of them acts while the upload runs.
        QTest::mouseClick(run.form.BGVornProductsCorv, Qt::LeftButton);
        QTest::mouseClick(run.form.LblCORVLoc, Qt::LeftButton);
        QTest::keyClick(&run.form, Qt::Key_X, Qt::AltModifier);
        closed = run.form.close();
        dialogs = Count(run.ui.Events(), TScriptedUi::evDialog);
    });
    run.Click(run.form.LblCORVLoc);
    server.Join();

    EXPECT_TRUE(ran) << "no timer ran during the wait";
    EXPECT_EQ(status, "Connecting to Tessaro, Inc. website ...");
    EXPECT_EQ(dialogs, 0u);
    EXPECT_FALSE(closed);
    EXPECT_TRUE(run.form.isVisible());
    // The input given during the wait added no boxes.
    EXPECT_EQ(run.ui.Boxes(), (std::vector<std::string>{kQuestion, kSuccess}));

    // Input is taken again once the upload is over.
    QTest::mouseClick(run.form.BGVornProductsCorv, Qt::LeftButton);
    // The same product click now opens one dialog.
    EXPECT_EQ(Count(run.ui.Events(), TScriptedUi::evDialog), 1u);
}

TEST(UploadWindow, AfterAServerThatCouldNotBeUsedTheNextClickConnectsAfresh)
{
    TScriptedFtpServer busy;
    // Greets every one of its seven sessions with a 421 refusal.
    busy.Greeting = "421 Too many connections.\r\n";
    busy.Sessions = 7;
    busy.Start();
    TScriptedFtpServer dropping;
    dropping.Sessions = 2;
    // Shared so that every copy of the handler sees one flag; std::exchange sets it false and
    // returns the old value, so only the first STOR drops the connection.
    auto first = std::make_shared<bool>(true);
    dropping.Handlers["STOR"] = [first](TSession& s, const std::string& arg) {
        if (!std::exchange(*first, false)) {
            TScriptedFtpServer::ReceiveFile(s, arg);
            return;
        }
        // Gone before the data connection.
        s.Send("150 Ok to send data.\r\n");
        s.Close();
    };
    dropping.Start();
    TWindowRun run(busy);

    run.Click(run.form.LblCORVLoc);
    busy.Join();
    // The next two clicks go to the dropping server.
    run.form.SupportServer = "127.0.0.1:" + std::to_string(dropping.Port());
    run.Click(run.form.LblCORVLoc);
    run.Click(run.form.LblCORVLoc);
    dropping.Join();
    EXPECT_EQ(run.ui.Boxes(),
              (std::vector<std::string>{
                  kQuestion, "error: Cannot connect to the Tessaro, Inc. website. Please exit and try again later.",
                  kQuestion, "error: Transmit not successful. (Put exception)", kQuestion, kSuccess}));
    const auto commands = Verbs(dropping.Commands());
    // Two logins on the dropping server: after the drop, the third click opens a new connection
    // rather than reusing the broken one.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "USER fwhdlx0"), 2);
    // The last click's success leaves the uploaded name set and the cursor back to default.
    EXPECT_EQ(run.form.UploadedFileName, "JeanLuc-corv.zip");
    EXPECT_EQ(run.ui.Cursor(), crDefault);
}
