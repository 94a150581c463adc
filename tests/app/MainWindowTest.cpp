// The real main window, offscreen: every control by name with its text,
// geometry, font and colours; the keyboard shortcuts; the location labels'
// width and literal "&".
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include "app/MainWindow.h"
#include "app/QtUiPort.h"
#include "platform/ScriptedUi.h"
#include "tests/app/AppMachine.h"
#include "zip/ProgressMeter.h"

namespace {

// Reports every ShellOpen request as done without acting on it, so building the form launches
// nothing.
class TNullShell : public TShell {
public:
    bool ShellOpen(std::string_view, std::string_view, std::string_view, int) override { return true; }
};

// One row of the expected layout. The first test checks each field, and skips a field where its
// side comment gives the value that means "not checked".
struct Control {
    const char* name;
    const char* parent; // object name of the parent
    QRect geometry; // width 0: sized to its text
    const char* text; // nullptr: not checked
    int pixels; // font height; 0: the window font
    bool bold, underline;
    QColor textColor; // invalid: not checked
};

using namespace VornColors;

// Each geometry is relative to the named parent, so the product buttons' rectangles are measured
// inside BGVornProducts and the label and meter inside Panel1.
const Control kControls[] = {
    {"fcLabel1", "ClientArea", {8, 0, 362, 33}, "Tessaro, Inc. Products Found", 21, true, false, Blue},
    {"Label10", "ClientArea", {272, 30, 77, 20}, "Last Backup", 12, false, true, {}},
    {"Label11", "ClientArea", {408, 30, 126, 20}, "Backup To Location", 12, false, true, {}},
    {"LblPelloBkup", "ClientArea", {264, 50, 137, 15}, nullptr, 11, false, false, Maroon},
    {"LblSENBkup", "ClientArea", {264, 71, 137, 15}, nullptr, 11, false, false, Maroon},
    {"LblCORVBkup", "ClientArea", {264, 92, 137, 15}, nullptr, 11, false, false, Maroon},
    {"LblTALMBkup", "ClientArea", {264, 113, 137, 15}, nullptr, 11, false, false, Maroon},
    {"LblTALMLoc", "ClientArea", {408, 113, 345, 15}, nullptr, 11, false, true, Blue},
    {"LblCORVLoc", "ClientArea", {407, 92, 345, 15}, nullptr, 11, false, true, Blue},
    {"LblSENLoc", "ClientArea", {408, 71, 345, 15}, nullptr, 11, false, true, Blue},
    {"LblPelloLoc", "ClientArea", {408, 50, 345, 15}, nullptr, 11, false, true, Blue},
    {"Label1", "ClientArea", {8, 137, 241, 33}, "If green, the product has been located.", 12, false, false, Green},
    {"Label2",
     "ClientArea",
     {8, 175, 241, 49},
     "If red, the product has not been found. Press the product's button to locate the product.",
     12,
     false,
     false,
     Red},
    {"Label8",
     "ClientArea",
     {264, 136, 0, 0},
     "Make sure you are not currently running the program!",
     12,
     true,
     false,
     {}},
    {"Label3", "ClientArea", {568, 192, 0, 0}, "Floppy drive letter", 0, false, false, {}},
    {"Label4",
     "ClientArea",
     {264, 240, 489, 49},
     "The resulting backup file will be of \"ZIP\" type. \"Hard drive\" location will default to the same "
     "directory in which the product was installed. (But, you will be able to change it if desired.)",
     0,
     false,
     false,
     {}},
    {"Label5",
     "ClientArea",
     {264, 296, 489, 33},
     "Only data files are backed up. The programs (EXE and DLL) files are not backed up.",
     0,
     false,
     false,
     {}},
    {"Label6",
     "ClientArea",
     {264, 336, 489, 33},
     "After selecting the \"Action to Take\" and \"Location,\" press the product's green button to perform the "
     "action.",
     0,
     false,
     false,
     {}},
    {"Label7",
     "ClientArea",
     {264, 376, 489, 33},
     "WARNING: Make sure the floppy letter is NOT the letter of a hard drive, as the backup function will "
     "completely erase its contents!",
     0,
     false,
     false,
     {}},
    {"BGVornProducts", "ClientArea", {8, 50, 249, 81}, nullptr, 0, false, false, {}},
    {"BGVornProductsPello", "BGVornProducts", {0, 0, 249, 20}, "Pellora", 0, false, false, {}},
    {"BGVornProductsSen", "BGVornProducts", {0, 21, 249, 20}, "Sennet", 0, false, false, {}},
    {"BGVornProductsCorv", "BGVornProducts", {0, 42, 249, 19}, "Corvid", 0, false, false, {}},
    {"BGVornProductsTalm", "BGVornProducts", {0, 62, 249, 19}, "Talmeq", 0, false, false, {}},
    {"RGAction", "ClientArea", {312, 176, 121, 57}, nullptr, 12, false, false, White},
    {"RGLocation", "ClientArea", {440, 176, 121, 57}, nullptr, 12, false, false, White},
    {"EFFloppy", "ClientArea", {711, 184, 26, 23}, nullptr, 0, false, false, {}},
    {"Panel1", "ClientArea", {264, 432, 481, 57}, nullptr, 0, false, false, {}},
    {"LblFile", "Panel1", {8, 4, 466, 15}, "", 0, false, false, {}},
    {"ZpMeter1", "Panel1", {9, 32, 465, 16}, nullptr, 0, false, false, {}},
    {"Panel2", "ClientArea", {8, 240, 241, 359}, nullptr, 0, false, false, {}},
    {"Label9", "Panel2", {8, 8, 0, 0}, "Send Backup File To Support", 12, true, true, {}},
    {"Label12",
     "Panel2",
     {8, 32, 225, 57},
     "Backup files may be transmitted via Internet to Tessaro, Inc. in order to help resolve problems.",
     0,
     false,
     false,
     {}},
    {"Label13",
     "Panel2",
     {8, 88, 225, 41},
     "You must allow this program to transmit through your firewall.",
     0,
     false,
     false,
     {}},
    {"Label14", "Panel2", {8, 132, 0, 0}, "Your Name", 12, true, false, {}},
    {"EFName", "Panel2", {8, 154, 225, 23}, nullptr, 0, false, false, {}},
    {"Label15",
     "Panel2",
     {8, 184, 225, 57},
     "To send, enter your name in the above field. Please enter letters only.",
     0,
     false,
     false,
     {}},
    {"Label16",
     "Panel2",
     {8, 240, 225, 49},
     "Then, click on the backup file's link in the \"Backup to Location\" column.",
     0,
     false,
     false,
     {}},
    {"LblEmailSupport",
     "Panel2",
     {8, 295, 225, 49},
     "Finally, click on this to send an e-mail to Support, telling them the problem.",
     12,
     false,
     true,
     Blue},
    {"LBDirList", "ClientArea", {408, -1, 97, 25}, nullptr, 0, false, false, {}},
};

// Line edits and group boxes give an empty string, so a width-0 entry for one of them only checks
// the position and a width of at least 0.
QString TextOf(QWidget* w)
{
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    return {};
}

// Each test gets a fresh machine, scripted UI and shell, so recorded boxes and events never carry
// over from another test.
class MainWindow : public ::testing::Test {
protected:
    TAppMachine machine_;
    TScriptedUi ui_;
    TNullShell shell_;
};

} // namespace

TEST_F(MainWindow, EveryControlHasItsNameTextGeometryFontAndColour)
{
    // Built on the scripted UI, so the message boxes and help requests it raises can be read back
    // from ui_.
    TFormBackup form(ui_, shell_, "Z:\\opt\\vorn");
    // Asserted rather than expected: if startup failed, the control checks below would report
    // misleading failures.
    ASSERT_FALSE(form.StartupFailed);
    EXPECT_EQ(form.windowTitle(), "Tessaro, Inc.'s Vorn Backup");
    EXPECT_EQ(form.font().pixelSize(), 12);
    // Compares resolved families, so whatever the system substitutes for Courier New, the form
    // must resolve to the same font; fixed pitch is checked on its own below.
    EXPECT_EQ(QFontInfo(form.font()).family(), QFontInfo(QFont("Courier New")).family());
    EXPECT_TRUE(QFontInfo(form.font()).fixedPitch());

    for (const auto& c : kControls) {
        // findChild searches all descendants by object name, so the separate parent check is what
        // pins down where each control sits.
        auto* w = form.findChild<QWidget*>(c.name);
        ASSERT_NE(w, nullptr) << c.name;
        ASSERT_NE(w->parentWidget(), nullptr) << c.name;
        EXPECT_EQ(w->parentWidget()->objectName().toStdString(), c.parent) << c.name;
        // A row with a width gets its exact rectangle. A row with width 0 checks only the top-left
        // corner and that the widget is at least as wide as its text.
        if (c.geometry.width() > 0) {
            EXPECT_EQ(w->geometry(), c.geometry) << c.name;
        } else {
            EXPECT_EQ(w->pos(), c.geometry.topLeft()) << c.name;
            EXPECT_GE(w->width(), w->fontMetrics().horizontalAdvance(TextOf(w))) << c.name << ": text cut off";
        }
        if (c.text != nullptr) {
            EXPECT_EQ(TextOf(w).toStdString(), c.text) << c.name;
        }
        // A pixels value of 0 stands for the window font's 12 px.
        EXPECT_EQ(w->font().pixelSize(), c.pixels == 0 ? 12 : c.pixels) << c.name;
        EXPECT_EQ(w->font().bold(), c.bold) << c.name;
        EXPECT_EQ(w->font().underline(), c.underline) << c.name;
        if (c.textColor.isValid()) {
            EXPECT_EQ(w->palette().color(QPalette::WindowText), c.textColor) << c.name;
        }
        if (auto* l = qobject_cast<QLabel*>(w)) {
            // Plain text keeps "&", "<" and similar characters literal instead of turning them
            // into mnemonics or markup.
            EXPECT_EQ(l->textFormat(), Qt::PlainText) << c.name;
            // Single-line texts fit their designed width.
            if (!l->wordWrap() && !l->text().isEmpty()) {
                EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->width()) << c.name;
            }
        }
    }

    // Kinds, backgrounds, hints and cursors.
    EXPECT_EQ(form.BGVornProducts->palette().color(QPalette::Window), Blue);
    // Painted, not only set: sample the rendered window.
    const QImage shot = form.grab().toImage();
    const auto at = [&](QWidget* w, QPoint p) { return QColor(shot.pixel(w->mapTo(&form, p))); };
    EXPECT_EQ(at(form.Panel2, {200, 5}), MoneyGreen);
    EXPECT_EQ(at(form.Panel1, {470, 25}), PaleBlue);
    // Pellora covers y 0 to 19 and Sennet starts at y 21, so y 20 falls in the gap and shows the
    // group's background.
    EXPECT_EQ(at(form.BGVornProducts, {100, 20}), Blue); // the 1 px gap between buttons
    // A point near the top right of the group, which must show the group's own blue background.
    EXPECT_EQ(at(form.RGLocation, {117, 5}), Blue);
    // Bevels: Panel1 raised outside and lowered inside, Panel2 raised.
    const QColor light(form.Panel1->palette().color(QPalette::Light).rgb());
    const QColor shadow(form.Panel1->palette().color(QPalette::Dark).rgb());
    // If light and shadow were the same, the bevel checks could not tell raised from lowered.
    ASSERT_NE(light, shadow);
    struct Edge {
        QWidget* panel;
        QPoint at;
        QColor colour;
    };
    const int w1 = form.Panel1->width(), h1 = form.Panel1->height();
    const int w2 = form.Panel2->width(), h2 = form.Panel2->height();
    // Panel1's outer ring is light on the top and left and shadow on the bottom and right
    // (raised). Its next ring is the reverse (lowered). The third pixel in is the PaleBlue face.
    // Panel2 has only the outer raised ring, so its second pixel is already the face.
    const Edge edges[] = {{form.Panel1, {0, 20}, light},           {form.Panel1, {20, 0}, light},
                          {form.Panel1, {w1 - 1, 20}, shadow},     {form.Panel1, {20, h1 - 1}, shadow},
                          {form.Panel1, {1, 20}, shadow},          {form.Panel1, {20, 1}, shadow},
                          {form.Panel1, {w1 - 2, 20}, light},      {form.Panel1, {20, h1 - 2}, light},
                          {form.Panel1, {2, 20}, PaleBlue},        {form.Panel2, {0, 100}, light},
                          {form.Panel2, {100, 0}, light},          {form.Panel2, {w2 - 1, 100}, shadow},
                          {form.Panel2, {100, h2 - 1}, shadow},    {form.Panel2, {1, 100}, MoneyGreen},
                          {form.Panel2, {w2 - 2, 100}, MoneyGreen}};
    for (const auto& e : edges)
        EXPECT_EQ(at(e.panel, e.at), e.colour)
            << e.panel->objectName().toStdString() << " at " << e.at.x() << "," << e.at.y();
    EXPECT_EQ(form.Panel1->palette().color(QPalette::Window), PaleBlue);
    EXPECT_EQ(form.Panel2->palette().color(QPalette::Window), MoneyGreen);
    EXPECT_EQ(form.RGAction->palette().color(QPalette::Window), Blue);
    EXPECT_EQ(form.RGAction->title(), "Action to Take");
    EXPECT_EQ(form.RGAction->Item(0), "Backup");
    EXPECT_EQ(form.RGAction->Item(1), "Restore");
    EXPECT_EQ(form.RGLocation->title(), "Location");
    EXPECT_EQ(form.RGLocation->Item(0), "Floppy Drive");
    EXPECT_EQ(form.RGLocation->Item(1), "Hard Drive");
    EXPECT_EQ(form.ZpMeter1->UsedColor(), Navy);
    // isVisibleTo answers relative to the form, so the check holds even though the form is never
    // shown here.
    EXPECT_FALSE(form.LBDirList->isVisibleTo(&form));
    // The field takes a single drive letter.
    EXPECT_EQ(form.EFFloppy->maxLength(), 1);
    const char* hints[][2] = {{"BGVornProductsPello", "This will back up Pellora"},
                              {"BGVornProductsSen", "Thei will back up Sennet"},
                              {"BGVornProductsCorv", "This will back up Corvid Lite"},
                              {"BGVornProductsTalm", "Theis will back up the Talmeq"},
                              {"LblPelloLoc", "Click on this to upload backup file to Support"},
                              {"LblTALMLoc", "Click on this to upload backup file to Support"}};
    // The tooltips are compared exactly as the table spells them.
    for (const auto& [name, hint] : hints)
        EXPECT_EQ(form.findChild<QWidget*>(name)->toolTip().toStdString(), hint) << name;
    // These are the controls that act on a click, so they show a pointing hand.
    for (const char* name : {"BGVornProductsPello", "BGVornProductsTalm", "LblPelloLoc", "LblSENLoc", "LblCORVLoc",
                             "LblTALMLoc", "LblEmailSupport"})
        EXPECT_EQ(form.findChild<QWidget*>(name)->cursor().shape(), Qt::PointingHandCursor) << name;

    // The menu.
    EXPECT_EQ(form.File1->title(), "&File");
    EXPECT_EQ(form.CheckWebsiteForNewVersion1->text(), "Check Website For New Version");
    EXPECT_TRUE(form.N1->isSeparator());
    EXPECT_EQ(form.Exit1->text(), "E&xit");
    // Alt+X is set on the action itself, which is what the later keyboard test presses.
    EXPECT_EQ(form.Exit1->shortcut(), QKeySequence(Qt::ALT | Qt::Key_X));
    EXPECT_EQ(form.Help1->title(), "Help");
    EXPECT_EQ(form.Help2->text(), "Help");
    // F1 is bound to Help; the keyboard test below checks that it reaches the UI as a help
    // request.
    EXPECT_EQ(form.Help2->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_EQ(form.About1->text(), "About");

    // Tab order: products, action, location, letter, then the support panel
    // and the (hidden) folder list; every tab stop of the window, once round.
    std::vector<std::string> order;
    // Walks the focus chain from the first product button and keeps only the widgets that take Tab
    // focus. It stops when the chain returns to the start; the cap of 100 stops the walk if it
    // never does. The radio groups' buttons are named by group plus index, such as RGAction0.
    QWidget* w = form.BGVornProductsPello;
    do {
        if (w->focusPolicy() & Qt::TabFocus)
            order.push_back(w->objectName().toStdString());
        w = w->nextInFocusChain();
    } while (w != form.BGVornProductsPello && order.size() < 100);
    EXPECT_EQ(order, (std::vector<std::string>{"BGVornProductsPello", "BGVornProductsSen", "BGVornProductsCorv",
                                               "BGVornProductsTalm", "RGAction0", "RGAction1", "RGLocation0",
                                               "RGLocation1", "EFFloppy", "EFName", "LBDirList"}));
}

TEST_F(MainWindow, LocationLabelsReachEightPixelsShortOfTheRightEdgeAndShowAmpersands)
{
    // The record is stored before the form is built, so activation reads a location that contains
    // "&".
    SqlExec(machine_.PathTable(), "INSERT INTO Path VALUES ('PELLO-B','C:\\R&D\\Backups','12/11/2026 10:00:00')");
    TFormBackup form(ui_, shell_, "Z:\\opt\\vorn");
    // Wider than the designed layout, so the location labels must stretch with the client area.
    form.resize(1280, 800);
    form.show();
    // Lets the show and resize events run, so the widths read below are the final ones.
    QApplication::processEvents();
    form.Activate();
    // Activation must not raise any message box for this record.
    EXPECT_TRUE(ui_.Boxes().empty());
    const int clientWidth = form.Client()->width();
    ASSERT_GT(clientWidth, 0);
    for (const char* name : {"LblPelloLoc", "LblSENLoc", "LblCORVLoc", "LblTALMLoc"}) {
        auto* l = form.findChild<QLabel*>(name);
        // If the client area were 1264 px wide, each label's right edge (x + width) would sit at
        // 1256.
        EXPECT_EQ(l->x() + l->width(), clientWidth - 8) << name;
    }
    EXPECT_EQ(form.LblPelloLoc->text(), "C:\\R&D\\Backups");
    EXPECT_EQ(form.LblPelloBkup->text(), "12/11/2026 10:00:00");
    // Drawn literally: the rendering equals a label showing "R&&D" with
    // mnemonics on would not; compare with plain text drawn by hand.
    QImage shown(form.LblPelloLoc->size(), QImage::Format_ARGB32);
    form.LblPelloLoc->render(&shown);
    QLabel reference;
    reference.setTextFormat(Qt::PlainText);
    reference.setFont(form.LblPelloLoc->font());
    reference.setPalette(form.LblPelloLoc->palette());
    reference.setAlignment(form.LblPelloLoc->alignment());
    reference.setText("C:\\R&D\\Backups");
    reference.resize(form.LblPelloLoc->size());
    QImage expected(reference.size(), QImage::Format_ARGB32);
    reference.render(&expected);
    QLabel withoutAmp;
    withoutAmp.setFont(reference.font());
    withoutAmp.setText("C:\\RD\\Backups");
    // The text with "&" must be wider than the text without it, so the ampersand takes up space
    // instead of being swallowed as a mnemonic.
    EXPECT_GT(form.LblPelloLoc->fontMetrics().horizontalAdvance(form.LblPelloLoc->text()),
              withoutAmp.fontMetrics().horizontalAdvance(withoutAmp.text()));
    // Pixel-for-pixel equality with the plain-text reference.
    EXPECT_EQ(shown, expected);
}

TEST_F(MainWindow, RadioGroupsShowTheSelectedItemAndTheirCaptionOnTheFrame)
{
    TFormBackup form(ui_, shell_, "Z:\\opt\\vorn");
    ASSERT_FALSE(form.StartupFailed);
    for (TRadioGroup* g : {form.RGAction, form.RGLocation}) {
        for (int checked = 0; checked < 2; ++checked) {
            // Checks one item and then the other, so both indicators are seen in both states.
            g->SetItemIndex(checked);
            const QImage shot = g->grab().toImage();
            // The middle of each item's indicator, as the style places it.
            const auto centre = [&](int item) {
                // The indicator's rectangle comes from the button's own style, and its centre is
                // mapped into the group's coordinates before sampling.
                QRadioButton* b = g->Button(item);
                QStyleOptionButton opt;
                opt.initFrom(b);
                const QRect r = b->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &opt, b);
                return QColor(shot.pixel(b->mapTo(g, r.center())));
            };
            const QColor on = centre(checked), off = centre(1 - checked);
            // The checked dot must be dark, the unchecked one light, and the two at least 100
            // apart in lightness.
            EXPECT_LT(on.lightness(), 128) << g->objectName().toStdString() << " item " << checked;
            EXPECT_GT(off.lightness(), 200) << g->objectName().toStdString() << " item " << 1 - checked;
            EXPECT_GT(off.lightness() - on.lightness(), 100) << g->objectName().toStdString();
        }
        // The frame's top line runs through the caption's row, beside it,
        // and the caption itself keeps the group's background around it.
        const QImage shot = g->grab().toImage();
        // FrameTop gives the y of the frame's top line, which runs through the caption's row.
        const int line = g->FrameTop();
        // At width - 6 the line is the frame, not background. At x = 7 the same row is the
        // caption, which keeps the blue background. Two rows above the line at the right, the
        // background shows again.
        EXPECT_NE(QColor(shot.pixel(g->width() - 6, line)), Blue) << g->objectName().toStdString();
        EXPECT_EQ(QColor(shot.pixel(7, line)), Blue) << g->objectName().toStdString();
        EXPECT_EQ(QColor(shot.pixel(g->width() - 6, line - 2)), Blue) << g->objectName().toStdString();
        // Below the frame and right of it nothing of the background shows.
        EXPECT_NE(QColor(shot.pixel(0, g->height() - 1)), Blue) << g->objectName().toStdString();
        EXPECT_NE(QColor(shot.pixel(g->width() - 1, line)), Blue) << g->objectName().toStdString();
        // The items' labels stay white on blue.
        EXPECT_EQ(g->Button(0)->palette().color(QPalette::WindowText), White);
    }
}

TEST(FloppyEdit, ShowsErrorColoursWhileEmptyAndABlockCaretOnTheLetter)
{
    // A standalone edit at EFFloppy's designed size of 26 by 23.
    TFloppyEdit edit;
    edit.resize(26, 23);
    // Counts the pixels with lightness below 100 inside an inclusive rectangle.
    const auto dark = [](const QImage& shot, QRect r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += QColor(shot.pixel(x, y)).lightness() < 100;
        return n;
    };
    // A point of the field's face clear of the text.
    const QPoint face(edit.width() - 6, edit.height() / 2);
    {
        // With signals blocked, ShowsError and the red face must still follow the text, so the
        // error look cannot depend on a textChanged handler.
        const QSignalBlocker quiet(edit); // the window repairs the text this way
        edit.setText("");
    }
    QImage shot = edit.grab().toImage();
    EXPECT_TRUE(edit.ShowsError());
    // An empty field shows a red face.
    EXPECT_EQ(QColor(shot.pixel(face)), QColor(Qt::red));
    {
        const QSignalBlocker quiet(edit);
        edit.setText("B");
    }
    shot = edit.grab().toImage();
    EXPECT_FALSE(edit.ShowsError());
    // Once a letter is present, the face returns to the palette's Base colour.
    EXPECT_EQ(QColor(shot.pixel(face)), edit.palette().color(QPalette::Base));
    EXPECT_NE(QColor(shot.pixel(face)), QColor(Qt::red));
    EXPECT_EQ(edit.palette().color(QPalette::Text).lightness() < 100, true);

    // Focused, the caret covers the letter: its cell turns dark.
    const QRect cell(0, 0, edit.width() / 2 + 2, edit.height());
    const int unfocused = dark(shot, cell);
    const int letter = edit.fontMetrics().horizontalAdvance(QLatin1Char('W'));
    // The caret is as wide as a "W", so it covers a whole letter cell.
    EXPECT_EQ(edit.style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, &edit), letter);
    edit.show();
    edit.activateWindow();
    // Focus and caret drawing need an active window, so the test waits for activation before
    // focusing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&edit));
    edit.setFocus();
    QApplication::processEvents();
    EXPECT_EQ(edit.cursorPosition(), 0);
    QTest::keyClick(&edit, Qt::Key_C);
    EXPECT_EQ(edit.text(), "C");
    // After typing, the caret stays at position 0, over the letter rather than after it.
    EXPECT_EQ(edit.cursorPosition(), 0);
    shot = edit.grab().toImage();
    // The caret must add more dark pixels than half of a block one letter wide and one ascent
    // tall.
    EXPECT_GT(dark(shot, cell), unfocused + letter * edit.fontMetrics().ascent() / 2) << "no block caret on the letter";
}

TEST_F(MainWindow, AltXClosesTheWindowAndF1OpensTheHelp)
{
    TFormBackup form(ui_, shell_, "Z:\\opt\\vorn");
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_F1);
    ASSERT_FALSE(ui_.Events().empty());
    EXPECT_EQ(ui_.Events().back().Kind, TScriptedUi::evHelp);
    // F1 reaches the UI as a help request with context 10, and the window stays open.
    EXPECT_EQ(ui_.Events().back().Context, 10);
    EXPECT_TRUE(form.isVisible());
    QTest::keyClick(&form, Qt::Key_X, Qt::AltModifier);
    // Alt+X hides the form.
    EXPECT_FALSE(form.isVisible());
    // Closing the form also closes its tables.
    EXPECT_FALSE(form.PathTab.Active()); // closing closes the tables
}

TEST(QtUi, ChoosingAnExistingFileInTheLocateDialogAsksNothing)
{
    TAppMachine machine;
    // The test expects a file chosen under the machine's drives/C folder to come back as a C:
    // path.
    const auto folder = machine.Root() / "drives/C/TALMEQ";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "TALMEQEX.EXE") << "program";
    TQtUi ui;
    // A save dialog aimed at a file that already exists, where the test expects no question to be
    // asked.
    TFileDialog dialog{"SaveDialog1", fdSave, "", "Program Files|*.exe", "exe", "TALMEQEX.EXE", "C:\\TALMEQ"};
    std::vector<std::string> asked;
    // Execute runs a modal loop, so a 20 ms timer drives the dialogs from inside it.
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        // A question, when one comes, sits on top of the file dialog.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
                asked.push_back(box->text().toStdString());
                // Yes is pressed when the box has it; otherwise the box is rejected. Either way
                // the question is recorded in asked.
                if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                    yes->click();
                else
                    box->reject();
                return;
            }
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* files = qobject_cast<QFileDialog*>(w); files != nullptr && files->isVisible()) {
                files->selectFile(QString::fromStdString((folder / "TALMEQEX.EXE").string()));
                // Queued, so accept runs from the dialog's own event loop after this timer slot
                // returns.
                QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
            }
    });
    driver.start(20);
    ASSERT_TRUE(ui.Execute(dialog));
    driver.stop();
    // The streamed asked.front() is evaluated only when the expectation fails, that is when asked
    // is not empty.
    EXPECT_TRUE(asked.empty()) << asked.front();
    EXPECT_EQ(dialog.FileName, "C:\\TALMEQ\\TALMEQEX.EXE");
}

TEST(QtUi, AMachinePathTypedInAFileDialogIsThePathOfTheMachine)
{
    TAppMachine machine;
    std::filesystem::create_directories(machine.Root() / "drives/C/Backups");
    std::ofstream(machine.Root() / "drives/C/Backups/PELLO.zip") << "archive";
    // Chosen set to nullptr means the dialog refuses the typed path; the driver then cancels it
    // and Execute returns false.
    const struct {
        TFileDialogKind Kind;
        const char* Typed;
        const char* Chosen; // nullptr: the dialog stays open
    } cases[] = {
        {fdSave, "C:\\Backups\\NEW.zip", "C:\\Backups\\NEW.zip"},
        {fdSave, "c:\\Backups\\NEW", "c:\\Backups\\NEW.zip"}, // the default extension added
        {fdOpen, "C:\\Backups\\PELLO.zip", "C:\\Backups\\PELLO.zip"},
        {fdOpen, "C:\\Backups\\MISSING.zip", nullptr},
        {fdSave, "Q:\\Backups\\NEW.zip", nullptr}, // no such drive
    };
    for (const auto& c : cases) {
        TQtUi ui;
        // A fresh UI and dialog for each case, so no state carries between cases.
        TFileDialog dialog{"SaveDialog2", c.Kind, "", "Backup Files|*.zip", "zip", "PELLO.zip", "C:\\"};
        int accepts = 0;
        QTimer driver;
        QObject::connect(&driver, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
                    // Any box is accepted, so a warning about a missing file or drive lets the
                    // dialog carry on.
                    box->accept();
                    return;
                }
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* files = qobject_cast<QFileDialog*>(w); files != nullptr && files->isVisible()) {
                    // Typed and confirmed once; then given up.
                    if (accepts++ == 0) {
                        // The test relies on Qt's widget-based file dialog naming its file-name
                        // field fileNameEdit.
                        files->findChild<QLineEdit*>("fileNameEdit")->setText(c.Typed);
                        QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
                    } else {
                        files->reject();
                    }
                }
        });
        driver.start(20);
        const bool chosen = ui.Execute(dialog);
        driver.stop();
        // Execute must report a choice exactly for the cases that expect one.
        EXPECT_EQ(chosen, c.Chosen != nullptr) << c.Typed;
        if (c.Chosen != nullptr) {
            EXPECT_EQ(dialog.FileName, c.Chosen) << c.Typed;
        }
    }
}

TEST(QtUi, AMessageBoxIsWideEnoughForItsTitle)
{
    TQtUi ui;
    int width = 0, need = 0;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
                width = box->width();
                // The title's width plus 100 px for the frame's margins and buttons.
                need = box->fontMetrics().horizontalAdvance(box->windowTitle()) + 100;
                box->accept();
            }
    });
    driver.start(20);
    // Blocks until the driver accepts the box.
    ui.ShowInformation("Done");
    driver.stop();
    EXPECT_GE(width, need);
}

TEST(QtUi, FileDialogFiltersBecomeQtNameFilters)
{
    // Each description|mask pair becomes "description (mask)". Pairs are joined with ";;", and ";"
    // inside a mask becomes a space.
    EXPECT_EQ(QtFileFilter("Program Files|*.exe"), "Program Files (*.exe)");
    EXPECT_EQ(QtFileFilter("Backup Files|*.zip|All|*.*"), "Backup Files (*.zip);;All (*.*)");
    EXPECT_EQ(QtFileFilter("Data|*.adt;*.adi"), "Data (*.adt *.adi)");
    // An empty filter stays empty.
    EXPECT_EQ(QtFileFilter(""), "");
    EXPECT_EQ(QtFileFilter("Dangling"), ""); // a description without a mask is dropped
}
