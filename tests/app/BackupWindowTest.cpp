// The product buttons of the real window, offscreen, on the demo machine:
// the two choices pick the action, the dialogs and boxes go through the
// scripted port, and the widgets show what the actions wrote.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

#include "app/MainWindow.h"
#include "platform/Drives.h"
#include "platform/FileSystem.h"
#include "platform/ScriptedUi.h"
#include "zip/ProgressMeter.h"
#include "tests/support/FileContents.h"
#include "tests/support/TempMachine.h"

namespace {

class TNullShell : public TShell {
public:
    bool ShellOpen(std::string_view, std::string_view, std::string_view, int) override { return true; }
};

std::string Text(const QLabel* label) { return label->text().toStdString(); }

// The scripted port, told of each label text as it is given.
class TWatchedUi : public TScriptedUi {
public:
    std::function<void(std::string_view name, std::string_view text)> OnLabel;
    void SetLabelText(std::string_view name, std::string_view text) override
    {
        TScriptedUi::SetLabelText(name, text);
        if (OnLabel)
            OnLabel(name, text);
    }
};

class BackupWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(form_.StartupFailed);
        form_.Activate();
        ASSERT_TRUE(ui_.Boxes().empty()) << ui_.Boxes()[0];
        InsertMedium('A', 1);
        ui_.Clear();
    }
    void Choose(int action, int location)
    {
        form_.RGAction->SetItemIndex(action);
        form_.RGLocation->SetItemIndex(location);
    }

    TTempMachine machine_{TTempMachine::tmDemo};
    TWatchedUi ui_;
    TNullShell shell_;
    TFormBackup form_{ui_, shell_, "Z:\\opt\\vorn"};
};

TEST_F(BackupWindowTest, HardDriveBackupAndRestoreShowTheirResultsInTheWindow)
{
    Choose(0, 1);
    ui_.AnswerDialog("C:\\Backups\\PELLO.zip");
    form_.BGVornProductsPello->click();
    ASSERT_EQ(ui_.Boxes(), std::vector<std::string>{"information: Backup Complete"});
    const std::string size = std::to_string(FileSize("C:\\Backups\\PELLO.zip"));
    EXPECT_EQ(Text(form_.LblFile), "Backup Complete. " + size + " bytes.");
    EXPECT_EQ(Text(form_.LblPelloLoc), "C:\\Backups");
    EXPECT_TRUE(std::regex_match(Text(form_.LblPelloBkup), std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d)")));
    // The repaint of the final status, then the box, then the cursor.
    const auto& events = ui_.Events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.back().Kind, TScriptedUi::evCursor);
    EXPECT_EQ(ui_.Cursor(), crDefault);

    // The restore, confirmed, into the folder the connection file names.
    Choose(1, 1);
    machine_.WriteFile("C:\\TessaroData\\Pellora\\CLIENTS.ADT", "changed since");
    ui_.Clear();
    ui_.AnswerDialog("C:\\Backups\\PELLO.zip");
    ui_.AnswerBox(mrYes);
    form_.BGVornProductsPello->click();
    EXPECT_EQ(Text(form_.LblFile), "Restore Complete.");
    EXPECT_NE(machine_.ReadFile("C:\\TessaroData\\Pellora\\CLIENTS.ADT"), "changed since");
    EXPECT_EQ(ui_.UnusedAnswers(), 0u);

    // An error of the action reaches the general error display.
    std::filesystem::remove_all(machine_.HostPath("C:\\TessaroData\\Pellora"));
    ui_.Clear();
    ui_.AnswerDialog("C:\\Backups\\PELLO.zip");
    ui_.AnswerBox(mrYes);
    form_.BGVornProductsPello->click();
    EXPECT_EQ(ui_.Boxes().back(), "error: The data folder C:\\TessaroData\\Pellora of Pellora does not exist");
    EXPECT_EQ(ui_.Cursor(), crDefault);
}

TEST_F(BackupWindowTest, DisketteBackupTakesTheLetterOfTheFieldAndShowsEachStep)
{
    // Corvid's memo of pictures fills more than one diskette.
    Choose(0, 0);
    form_.EFFloppy->setText("A");
    int disk = 0;
    for (int n = 0; n < 2; ++n) {
        ui_.AnswerBox(mrOk);
        ui_.OnNextBox([&disk](const TScriptedUi::TEvent&) { InsertMedium('A', ++disk); });
    }
    form_.BGVornProductsCorv->click();
    EXPECT_EQ(ui_.Boxes(), (std::vector<std::string>{"information: Please insert disk 1 for backup.",
                                                     "information: Please insert disk 2 for backup.",
                                                     "information: Backup Complete"}));
    EXPECT_EQ(Text(form_.LblFile), "Backup Complete.");
    EXPECT_EQ(Text(form_.LblCORVLoc), "A:\\");
    // Each status text is repainted as it is shown.
    std::vector<std::string> repaints;
    for (const auto& e : ui_.Events())
        if (e.Kind == TScriptedUi::evRepaint)
            repaints.push_back(e.LabelText);
    EXPECT_EQ(repaints, (std::vector<std::string>{"Clearing diskette contents ...", "Writing to diskette ...",
                                                  "Clearing diskette contents ...", "Writing to diskette ...",
                                                  "Backup Complete."}));

    // A letter naming the hard drive: refused, nothing erased.
    form_.EFFloppy->setText("C");
    ui_.Clear();
    form_.BGVornProductsCorv->click();
    ASSERT_EQ(ui_.Boxes().size(), 1u);
    EXPECT_TRUE(ui_.Boxes()[0].starts_with("error: Drive C: is not a removable drive."));
    EXPECT_EQ(Text(form_.LblFile), "Action Aborted.");
    EXPECT_TRUE(FileExists("C:\\Program Files\\Corvid\\CORVID.EXE"));
}

TEST_F(BackupWindowTest, MoreThanTenLeftOutFilesAreCountedAndAFailedRestoreIsNoCompleteOne)
{
    // Twelve tables the product writes to while the backup reads them.
    const std::string data = "C:\\TessaroData\\Pellora";
    for (int n = 0; n < 12; ++n)
        machine_.WriteFile(data + "\\LEFT" + std::to_string(10 + n) + ".DB", Noise(400000, n + 1));
    ui_.OnLabel = [&](std::string_view name, std::string_view text) {
        static const std::regex left(R"(TessaroData/Pellora/(LEFT\d\d\.DB))");
        std::cmatch m;
        if (name == "LblFile" && std::regex_match(text.begin(), text.end(), m, left))
            std::ofstream(machine_.HostPath(data + "\\" + m[1].str()), std::ios::app) << "appended";
    };
    Choose(0, 1);
    ui_.AnswerDialog("C:\\Backups\\PELLO.zip");
    form_.BGVornProductsPello->click();
    ui_.OnLabel = nullptr;
    ASSERT_EQ(ui_.Boxes().size(), 2u);
    EXPECT_EQ(ui_.Boxes()[0], "information: Backup Complete");
    // In the order the folder lists them: ten named, the rest counted.
    std::vector<std::string> lines;
    std::istringstream box(ui_.Boxes()[1]);
    for (std::string line; std::getline(box, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 13u) << ui_.Boxes()[1];
    EXPECT_EQ(lines[0], "information: 12 files were left out of the backup:");
    std::set<std::string> named(lines.begin() + 1, lines.begin() + 11);
    EXPECT_EQ(named.size(), 10u);
    for (const std::string& line : named)
        EXPECT_TRUE(std::regex_match(
            line, std::regex(R"(TessaroData/Pellora/LEFT\d\d\.DB \(File changed while it was read\))")))
            << line;
    EXPECT_EQ(lines[11], "... and 2 more.");
    EXPECT_EQ(lines[12], "Close the product and back it up again to include them.");
    EXPECT_TRUE(Text(form_.LblFile).starts_with("Backup Complete. "));

    // A restore whose archive has a damaged entry: an error box naming it,
    // the data folder as it was, and no "Restore Complete.".
    std::string bytes = machine_.ReadFile("C:\\Backups\\PELLO.zip");
    const size_t at = bytes.find("TessaroData/Pellora/CLIENTS.ADT");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 31 + 40] ^= 0x5a;
    machine_.WriteFile("C:\\Backups\\PELLO.zip", bytes);
    const std::string clients = machine_.ReadFile(data + "\\CLIENTS.ADT");
    machine_.WriteFile(data + "\\CLIENTS.ADT", "changed since");
    Choose(1, 1);
    ui_.Clear();
    ui_.AnswerDialog("C:\\Backups\\PELLO.zip");
    ui_.AnswerBox(mrYes);
    form_.BGVornProductsPello->click();
    ASSERT_EQ(ui_.Boxes().size(), 2u);
    EXPECT_TRUE(ui_.Boxes()[1].starts_with("error: Nothing was changed in C:\\TessaroData\\Pellora: one entry of"))
        << ui_.Boxes()[1];
    EXPECT_NE(ui_.Boxes()[1].find("\nTessaroData/Pellora/CLIENTS.ADT ("), std::string::npos) << ui_.Boxes()[1];
    EXPECT_NE(Text(form_.LblFile), "Restore Complete.");
    EXPECT_EQ(machine_.ReadFile(data + "\\CLIENTS.ADT"), "changed since");
    EXPECT_EQ(ui_.Cursor(), crDefault);
}

TEST_F(BackupWindowTest, TheWindowRepaintsAndItsMeterMovesWhileABackupWorks)
{
    // Enough data that compressing it takes a while.
    machine_.WriteFile("C:\\TessaroData\\Pellora\\SCANS.MB", Noise(40 << 20, 7));
    form_.show();
    form_.LblFile->setText("Backup Complete. 12427 bytes.");
    std::set<int> percents;
    std::set<std::string> statuses;
    int paints = 0;
    bool running = false;
    // What the window shows, looked at from its own thread as the user would.
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        percents.insert(form_.ZpMeter1->Percent());
        statuses.insert(Text(form_.LblFile));
    });
    class TPaintCount : public QObject {
    public:
        TPaintCount(int& paints, bool& running) : paints_(paints), running_(running) { }
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint && running_)
                ++paints_;
            return false;
        }
        int& paints_;
        bool& running_;
    } count(paints, running);
    qApp->installEventFilter(&count);
    // Events are only handled once the click is under way.
    running = true;
    look.start(5);
    Choose(0, 1);
    ui_.AnswerDialog("C:\\Backups\\PELLO.zip");
    form_.BGVornProductsPello->click();
    running = false;
    look.stop();
    qApp->removeEventFilter(&count);

    ASSERT_EQ(ui_.Boxes(), std::vector<std::string>{"information: Backup Complete"});
    EXPECT_GE(percents.size(), 3u) << "the meter hardly moved";
    EXPECT_GT(paints, 0);
    // The last run's result went when this one started.
    EXPECT_EQ(statuses.count("Backup Complete. 12427 bytes."), 0u);
    QCoreApplication::processEvents(); // the last report, posted as the action ended
    EXPECT_EQ(form_.ZpMeter1->Percent(), 100);
}

} // namespace
