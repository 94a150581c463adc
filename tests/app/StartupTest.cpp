// Start-up, discovery and the main window's handlers, driven through the
// scripted user-interface port on a small emulated machine.
#include <gtest/gtest.h>

#include <QLineEdit>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "app/ProgramStart.h"
#include "app/SettingsStore.h"
#include "platform/FileSystem.h"
#include "platform/ScriptedUi.h"
#include "tests/support/TempMachine.h"
#include "tests/app/AppMachine.h"

namespace {

// One recorded ShellOpen call with its arguments copied out of the views.
struct TShellCall {
    std::string Target, Parameters, WorkingDir;
    int ShowCmd;
};

// A shell port that never opens anything. It records each call and always reports success.
class TRecordingShell : public TShell {
public:
    bool ShellOpen(std::string_view target, std::string_view parameters, std::string_view workingDir,
                   int showCmd) override
    {
        Calls.push_back({std::string(target), std::string(parameters), std::string(workingDir), showCmd});
        return true;
    }
    std::vector<TShellCall> Calls;
};

// The window with the backup action replaced by a recorder.
class TTestForm : public TFormBackup {
public:
    using TFormBackup::TFormBackup;
    // Records the code, and checks that the sender is the form's own button for that code.
    void BackRest(std::string_view code, TProductButton* sender) override
    {
        BackRestCalls.push_back(std::string(code));
        EXPECT_EQ(sender, ProductButton(code));
    }
    std::vector<std::string> BackRestCalls;
};

// Passed to the form as the program's folder. The help file path and one working folder below come
// from it.
const char* kExeDir = "Z:\\opt\\vorn";

// Builds default options and lets a plain function change them. Captureless lambdas convert to
// that function pointer.
TAppMachine::TOptions Options(void (*set)(TAppMachine::TOptions&))
{
    TAppMachine::TOptions o;
    set(o);
    return o;
}

// The four products installed as a new user's machine has them: Pellora in
// its current folder, Sennet in its older one, Corvid nowhere, Talmeq in
// its current folder with a connection file naming a separate data folder.
void InstallDemo(const TAppMachine& m)
{
    // WriteC creates files under the emulated C drive. The names are in mixed case, while
    // discovery stores paths in lower case.
    m.WriteC("Program Files/TessaroInc/Pellora/PELLORCD.EXE");
    m.WriteC("Program Files/Sennet/sennetrk.exe");
    m.WriteC("Program Files/TessaroInc/TalmTracker/talmeqex.exe");
    // The connection file's DataDir decides where the TALM backup record points.
    m.WriteC("Program Files/TessaroInc/TalmTracker/TALMConnect.ini", "[Connect]\nDataDir=C:\\TalmData\n");
}

// Maps the two button colours to names. Any other colour falls back to Qt's colour name, so a
// failing check shows the actual colour.
std::string ColorName(const TProductButton* b)
{
    if (b->Color() == VornColors::Green)
        return "green";
    if (b->Color() == VornColors::Red)
        return "red";
    return b->Color().name().toStdString();
}

} // namespace

TEST(Startup, FailuresShowTheirMessageAndEndTheProgramWithoutTouchingTheTables)
{
    struct Case {
        const char* what;
        TAppMachine::TOptions options;
        std::string expected;
    };
    // Each case takes away or bends one piece of a working machine. Every message quotes the data
    // folder as configured, including an empty one.
    const Case cases[] = {
        {"no registry key", Options([](TAppMachine::TOptions& o) { o.RegistryKey = false; }),
         "Missing registry entries. Please uninstall and reinstall product."},
        {"no Path.ADT", Options([](TAppMachine::TOptions& o) { o.PathTable = false; }),
         "Database file \"Path.ADT\" cannot be found in directory \"C:\\VornData\"."},
        {"no Defaults.ADT", Options([](TAppMachine::TOptions& o) { o.DefaultsTable = false; }),
         "Database file \"Defaults.ADT\" cannot be found in directory \"C:\\VornData\"."},
        {"DataDir names a missing folder", Options([](TAppMachine::TOptions& o) { o.DataDir = "C:\\Gone"; }),
         "Database file \"Path.ADT\" cannot be found in directory \"C:\\Gone\"."},
        {"DataDir on a drive without root", Options([](TAppMachine::TOptions& o) { o.DataDir = "Q:\\Data"; }),
         "Database file \"Path.ADT\" cannot be found in directory \"Q:\\Data\"."},
        {"empty DataDir", Options([](TAppMachine::TOptions& o) { o.DataDir = ""; }),
         "Database file \"Path.ADT\" cannot be found in directory \"\"."},
    };
    for (const auto& c : cases) {
        TAppMachine m(c.options);
        // The records are read before the form is built, so the check after it can show that a
        // failed start wrote nothing.
        const std::string before = std::filesystem::exists(m.PathTable()) ? m.PathRecords() : "";
        TScriptedUi ui;
        TRecordingShell shell;
        // Start-up runs in the form's constructor. On failure it shows one box, sets StartupFailed
        // and ends the program through the UI port.
        TTestForm form(ui, shell, kExeDir);
        // Exactly one box, whose text carries the "error: " prefix.
        EXPECT_EQ(ui.Boxes(), std::vector<std::string>{"error: " + c.expected}) << c.what;
        EXPECT_TRUE(form.StartupFailed) << c.what;
        EXPECT_TRUE(ui.Terminated()) << c.what;
        form.Activate(); // no first-activation work after a failure
        EXPECT_EQ(ui.Boxes().size(), 1u) << c.what;
        if (std::filesystem::exists(m.PathTable())) {
            EXPECT_EQ(m.PathRecords(), before) << c.what;
        }
    }
}

TEST(Startup, AMachineWithoutTheRegistryKeyGetsASetUpHintOnTheTerminal)
{
    {
        // A complete machine needs no hint.
        TAppMachine m;
        EXPECT_EQ(MachineSetupHint(), "");
    }
    // The missing key is tried both with registry.ini present and with the file deleted.
    for (const bool withFile : {true, false}) {
        TAppMachine m(Options([](TAppMachine::TOptions& o) { o.RegistryKey = false; }));
        if (!withFile)
            std::filesystem::remove(m.Root() / "registry.ini");
        // Reload makes the machine read its files again after the change above.
        TMachine::Reload();
        const std::string hint = MachineSetupHint();
        EXPECT_NE(hint.find((m.Root() / "registry.ini").string()), std::string::npos) << hint;
        EXPECT_NE(hint.find("\"vorn-setup init\""), std::string::npos) << hint;
        EXPECT_NE(hint.find("\"vorn-setup --demo\""), std::string::npos) << hint;
        // The hint names the registry file and both setup commands, all on a single line.
        EXPECT_EQ(hint.find('\n'), std::string::npos) << "one line";
        // The window's message is the designed one.
        TScriptedUi ui;
        TRecordingShell shell;
        TTestForm form(ui, shell, kExeDir);
        EXPECT_EQ(ui.Boxes(),
                  std::vector<std::string>{"error: Missing registry entries. Please uninstall and reinstall product."});
    }
    // No machine folder at all: the window's message already says how.
    TAppMachine m;
    // Points the machine at a folder that does not exist. No hint is given, because the window's
    // message already covers that case.
    TMachine::Use((m.Root() / "nothing-here").string());
    EXPECT_EQ(MachineSetupHint(), "");
}

TEST(Startup, UnusableMachineOrTablesEndTheProgramWithTheReason)
{
    struct Case {
        const char* what;
        std::function<void(TAppMachine&)> damage;
        std::string expectedStart;
    };
    // The expected text may appear anywhere in the box, not only at its start.
    const Case cases[] = {
        {"registry.ini with garbage", [](TAppMachine& m) { m.Write("registry.ini", "\x01\x02 garbage\n[unclosed\n"); },
         "registry.ini"},
        {"Path.ADT not a database",
         [](TAppMachine& m) { m.Write("drives/C/VornData/Path.ADT", std::string(3000, 'z')); },
         "PathTab: file is not a database"},
        {"drives.ini with garbage",
         [](TAppMachine& m) { m.Write("drives.ini", "[C:]\npath=drives/C\ntype=floppy-ish\n"); }, "drives.ini"},
        {"machine folder missing", [](TAppMachine& m) { TMachine::Use((m.Root() / "nothing-here").string()); },
         "nothing-here"},
        {"Defaults.ADT empty file", [](TAppMachine& m) { m.Write("drives/C/VornData/Defaults.ADT", ""); },
         "Defaults: no table in Defaults.ADT"},
    };
    for (const auto& c : cases) {
        TAppMachine m;
        // Reload before each damage, so every case starts from a freshly read machine.
        TMachine::Reload();
        c.damage(m);
        TScriptedUi ui;
        TRecordingShell shell;
        TTestForm form(ui, shell, kExeDir);
        ASSERT_EQ(ui.Boxes().size(), 1u) << c.what;
        // Each damage must give exactly one box that names its cause.
        EXPECT_NE(ui.Boxes()[0].find(c.expectedStart), std::string::npos) << c.what << ": " << ui.Boxes()[0];
        EXPECT_TRUE(form.StartupFailed && ui.Terminated()) << c.what;
    }
}

TEST(Startup, ATableLockedByAnotherProcessEndsTheStartWithTheEngineText)
{
    TAppMachine m;
    // The lock is held for the whole start-up. The message shows a 10 s wait, so this test takes
    // about that long.
    HeldLock lock(m.PathTable());
    TScriptedUi ui;
    TRecordingShell shell;
    TTestForm form(ui, shell, kExeDir);
    EXPECT_EQ(ui.Boxes(),
              std::vector<std::string>{
                  "error: PathTab: Path.ADT is in use by another program (waited 10 s): database is locked"});
    EXPECT_TRUE(form.StartupFailed);
}

TEST(Startup, TablesNamedInAnotherCaseAreFoundAndUsed)
{
    TAppMachine m;
    // Both table files are renamed to upper case before start-up.
    const auto upperPath = m.Data() / "PATH.ADT", upperDefaults = m.Data() / "DEFAULTS.ADT";
    std::filesystem::rename(m.PathTable(), upperPath);
    std::filesystem::rename(m.DefaultsTable(), upperDefaults);
    TScriptedUi ui;
    TRecordingShell shell;
    TTestForm form(ui, shell, kExeDir);
    EXPECT_TRUE(ui.Boxes().empty()) << ui.Boxes().front();
    ASSERT_FALSE(form.StartupFailed);
    form.Activate();
    EXPECT_TRUE(ui.Boxes().empty()) << ui.Boxes().front();
    // The records went into the files as they are named; no second set of
    // tables appeared beside them.
    EXPECT_NE(SqlQuery(upperPath, "SELECT PfPath FROM Path WHERE PfProduct='$LOC'"), "");
    EXPECT_EQ(SqlQuery(upperDefaults, "SELECT DeFloppy FROM Defaults"), "A\n");
    // The original lower-case names must not have been recreated.
    EXPECT_FALSE(std::filesystem::exists(m.PathTable()));
    EXPECT_FALSE(std::filesystem::exists(m.DefaultsTable()));
}

TEST(Startup, AnUnreadableConnectionFileIsReportedAndNoBackupRecordIsMade)
{
    struct Case {
        const char* what;
        // Returns false when the damage cannot be produced on this machine, and the case is then
        // skipped.
        std::function<bool(const std::filesystem::path&)> spoil; // false: cannot be made here
        const char* reason;
    };
    const Case cases[] = {
        {"I/O error",
         [](const std::filesystem::path& file) {
             // Reading the process's memory at address 0 fails with EIO.
             std::filesystem::remove(file);
             // The symlink replaces the connection file with an unreadable one.
             std::filesystem::create_symlink("/proc/self/mem", file);
             return true;
         },
         "Input/output error"},
        {"no permission",
         [](const std::filesystem::path& file) {
             std::filesystem::permissions(file, std::filesystem::perms::none);
             // Without any permission bits, an ordinary user gets "Permission denied".
             return geteuid() != 0; // the superuser reads it anyway
         },
         "Permission denied"},
    };
    for (const auto& c : cases) {
        TAppMachine m;
        InstallDemo(m);
        const auto file = m.Root() / "drives/C/Program Files/TessaroInc/TalmTracker/TALMConnect.ini";
        if (!c.spoil(file))
            continue;
        TScriptedUi ui;
        TRecordingShell shell;
        TTestForm form(ui, shell, kExeDir);
        // An unreadable connection file does not stop start-up. The error comes during the first
        // activation.
        ASSERT_FALSE(form.StartupFailed) << c.what;
        form.Activate();
        ASSERT_EQ(ui.Boxes().size(), 1u) << c.what;
        // The folder part of the path is in lower case as discovery stores it, while the file name
        // keeps its case. The system's reason is followed by a full stop.
        EXPECT_EQ(ui.Boxes()[0], std::string("error: The connection file \"c:\\program files\\tessaroinc\\talmtracker\\"
                                             "TALMConnect.ini\" cannot be read: ") +
                                     c.reason + ".")
            << c.what;
        // No TALM-B record is stored, because the data folder could not be read from the file.
        EXPECT_EQ(m.PathField("TALM-B", "PfPath"), "") << c.what << ": no backup record with the wrong folder";
        // FirstActivation stays true, so the first-activation work is tried again later.
        EXPECT_TRUE(form.FirstActivation) << c.what;

        // Once the file can be read, a later activation finishes the work.
        std::filesystem::remove(file);
        m.WriteC("Program Files/TessaroInc/TalmTracker/TALMConnect.ini", "[Connect]\nDataDir=C:\\TalmData\n");
        form.Activate(); // the activation given back by the error box
        form.Activate();
        EXPECT_EQ(ui.Boxes().size(), 1u) << c.what;
        // After the file is readable again, only the later activation's retry stores the data
        // folder; no new box appears.
        EXPECT_EQ(m.PathField("TALM-B", "PfPath"), "C:\\TalmData") << c.what;
    }
}

TEST(Startup, FirstStartCreatesTheRecordsAndDiscoversEachProduct)
{
    TAppMachine m;
    InstallDemo(m);
    TScriptedUi ui;
    TRecordingShell shell;
    {
        TTestForm form(ui, shell, kExeDir);
        // The streamed text is built only when the assertion fails, and then it shows the first
        // box.
        ASSERT_FALSE(form.StartupFailed) << (ui.Boxes().empty() ? "" : ui.Boxes()[0]);
        form.Activate();
        EXPECT_TRUE(ui.Boxes().empty()) << ui.Boxes()[0];
        EXPECT_FALSE(form.FirstActivation);

        // Each line is product|path|file. Each product gets a main record and a "-B" backup
        // record. The backup record starts at the program folder, at "c:\" when the product was
        // not found, or at the folder named by its connection file.
        EXPECT_EQ(m.PathRecords(), "$LOC|1|\n"
                                   "$NAME||\n"
                                   // found where the record says
                                   "PELLO|c:\\program files\\tessaroinc\\pellora|pellorcd.exe\n"
                                   "PELLO-B|c:\\program files\\tessaroinc\\pellora|\n"
                                   // found in the older folder: the record moves there
                                   "SEN|c:\\program files\\sennet|sennetrk.exe\n"
                                   "SEN-B|c:\\program files\\sennet|\n"
                                   // found nowhere
                                   "CORV|c:\\program files\\tessaroinc\\corvidlite|corvid.exe\n"
                                   "CORV-B|c:\\|\n"
                                   // the connection file names the data folder
                                   "TALM|c:\\program files\\tessaroinc\\talmtracker|talmeqex.exe\n"
                                   "TALM-B|C:\\TalmData|\n");
        // The first start also writes the default floppy letter.
        EXPECT_EQ(SqlQuery(m.DefaultsTable(), "SELECT DeFloppy FROM Defaults"), "A\n");

        const std::vector<std::pair<const char*, const char*>> expected = {
            {"PELLO", "green"}, {"SEN", "green"}, {"CORV", "red"}, {"TALM", "green"}};
        for (const auto& [code, colour] : expected) {
            EXPECT_EQ(ColorName(form.ProductButton(code)), colour) << code;
            EXPECT_EQ(form.ProductButton(code)->FontColor(), VornColors::White) << code;
            EXPECT_EQ(form.BkupLabel(code)->text().toStdString(), "") << code;
        }
        // The location label shows the backup record's path.
        EXPECT_EQ(form.LocLabel("TALM")->text().toStdString(), "C:\\TalmData");
        EXPECT_EQ(form.LocLabel("CORV")->text().toStdString(), "c:\\");
        EXPECT_EQ(form.EFFloppy->text().toStdString(), "A");
        EXPECT_EQ(form.RGAction->ItemIndex(), 0);
        // The location choice comes from the "$LOC" value of "1" stored on first start.
        EXPECT_EQ(form.RGLocation->ItemIndex(), 1);

        // Later activations do nothing, even when the machine changed.
        m.WriteC("Program Files/Corvid/corvid.exe");
        form.Activate();
        form.FormActivate();
        EXPECT_EQ(ColorName(form.ProductButton("CORV")), "red");
    }
    // A second start with nothing moved leaves every value as it was.
    std::filesystem::remove(m.Root() / "drives/C/Program Files/Corvid/corvid.exe");
    const std::string before = m.PathRecords();
    // The second form reuses the same UI and shell ports.
    TTestForm again(ui, shell, kExeDir);
    again.Activate();
    EXPECT_EQ(m.PathRecords(), before);
    EXPECT_EQ(ColorName(again.ProductButton("SEN")), "green");
}

TEST(Startup, StoredRecordsDecideWhereProductsAreLookedFor)
{
    TAppMachine m;
    // A folder chosen earlier no longer holds Pellora; it is back in its
    // current default folder. Sennet's record names a folder that holds it.
    m.WriteC("Program Files/TessaroInc/Pellora/pellorcd.exe");
    m.WriteC("Apps/Sen/sennetrk.exe");
    // A connection file that cannot be parsed is passed over without a message.
    m.WriteC("Apps/Sen/SENConnect.ini", "\x01\xff garbage [[[\nDataDir\n=\n"); // unreadable: ignored
    // The stored PELLO folder no longer holds the program, and the SEN record points to a folder
    // that does. The SEN-B record already exists, with a date in its file field.
    SqlExec(m.PathTable(), "INSERT INTO Path VALUES ('PELLO','C:\\Old\\Place','pellorcd.exe'),"
                           "('SEN','c:\\apps\\sen','sennetrk.exe'),('SEN-B','D:\\Backups','12/01/2026 09:15:00')");
    TScriptedUi ui;
    TRecordingShell shell;
    TTestForm form(ui, shell, kExeDir);
    form.Activate();
    EXPECT_TRUE(ui.Boxes().empty());
    EXPECT_EQ(ColorName(form.ProductButton("PELLO")), "green");
    // The stale PELLO record is moved to the folder where the program was found.
    EXPECT_EQ(m.PathField("PELLO", "PfPath"), "c:\\program files\\tessaroinc\\pellora");
    EXPECT_EQ(ColorName(form.ProductButton("SEN")), "green");
    EXPECT_EQ(m.PathField("SEN", "PfPath"), "c:\\apps\\sen");
    // An existing backup record is shown and left alone.
    EXPECT_EQ(form.BkupLabel("SEN")->text().toStdString(), "12/01/2026 09:15:00");
    EXPECT_EQ(form.LocLabel("SEN")->text().toStdString(), "D:\\Backups");
    // A missing backup record is created from the folder where the program was found.
    EXPECT_EQ(m.PathField("PELLO-B", "PfPath"), "c:\\program files\\tessaroinc\\pellora");
}

TEST(Startup, StoredLocationAndFloppyLetterAreShownAndRepaired)
{
    struct Case {
        const char* loc;
        const char* floppy; // nullptr: no Defaults record
        int index; // -2: conversion error
        const char* shownLetter;
    };
    // Traced through the cases: "0" with no Defaults record gives index 0 and stores "A". An empty
    // or non-letter floppy becomes "A", and "a" is raised to "A". The out-of-range "7" is shown as
    // index 1. "x" and "" are not integers and give the conversion box, but the letter is still
    // shown and stored.
    const Case cases[] = {
        {"0", nullptr, 0, "A"}, {"1", "", 1, "A"},  {"0", "1", 0, "A"},  {"1", "a", 1, "A"},
        {"1", "B", 1, "B"},     {"7", "Z", 1, "Z"}, {"x", "C", -2, "C"}, {"", "C", -2, "C"},
    };
    for (const auto& c : cases) {
        const std::string what = std::string("$LOC '") + c.loc + "', floppy '" + (c.floppy ? c.floppy : "(none)") + "'";
        TAppMachine m;
        SqlExec(m.PathTable(), std::string("INSERT INTO Path VALUES ('$LOC','") + c.loc + "','')");
        if (c.floppy != nullptr)
            SqlExec(m.DefaultsTable(), std::string("INSERT INTO Defaults VALUES ('") + c.floppy + "')");
        TScriptedUi ui;
        TRecordingShell shell;
        TTestForm form(ui, shell, kExeDir);
        form.Activate();
        EXPECT_EQ(form.EFFloppy->text().toStdString(), c.shownLetter) << what;
        // The Defaults record always ends up holding the letter shown, so a bad value is repaired
        // in the file.
        EXPECT_EQ(SqlQuery(m.DefaultsTable(), "SELECT DeFloppy FROM Defaults"), std::string(c.shownLetter) + "\n")
            << what;
        if (c.index == -2) {
            EXPECT_EQ(ui.Boxes(),
                      std::vector<std::string>{"error: '" + std::string(c.loc) + "' is not a valid integer value"})
                << what;
            EXPECT_TRUE(form.FirstActivation) << what;
            // The conversion error stops the first activation before discovery, so no PELLO record
            // is written.
            EXPECT_EQ(m.PathField("PELLO", "PfPath"), "") << what << ": discovery ran";
            // The activation the closing box causes is not a retry; a later
            // one is, and fails the same way.
            form.Activate();
            EXPECT_EQ(ui.Boxes().size(), 1u) << what;
            form.Activate();
            // The second activation after the box retries the work and fails again with a second
            // box.
            EXPECT_EQ(ui.Boxes().size(), 2u) << what;
        } else {
            EXPECT_TRUE(ui.Boxes().empty()) << what;
            EXPECT_EQ(form.RGLocation->ItemIndex(), c.index) << what;
            EXPECT_FALSE(form.FirstActivation) << what;
        }
    }
}

TEST(Handlers, ProductButtonsLocateRedProductsAndPassGreenOnesOn)
{
    TAppMachine m;
    InstallDemo(m);
    // The program file has an upper-case name in a folder that is not a default one.
    m.WriteC("Elsewhere/Corvid/CORVID.EXE");
    m.WriteC("Wrong/other.exe");
    TScriptedUi ui;
    TRecordingShell shell;
    TTestForm form(ui, shell, kExeDir);
    form.Activate();
    // CORV is red because the demo install has no program file for it.
    ASSERT_EQ(ColorName(form.BGVornProductsCorv), "red");

    // Cancelled, then a folder without the program: nothing, no message.
    ui.AnswerDialog(std::nullopt);
    ui.AnswerDialog("C:\\Wrong\\other.exe");
    form.BGVornProductsCorv->click();
    form.BGVornProductsCorv->click();
    EXPECT_EQ(ColorName(form.BGVornProductsCorv), "red");
    EXPECT_TRUE(ui.Boxes().empty());
    // Neither click changed the stored record.
    EXPECT_EQ(m.PathField("CORV", "PfPath"), "c:\\program files\\tessaroinc\\corvidlite");

    // Only the chosen folder matters. The program is found there whatever file name was picked,
    // and is stored under its lower-case name.
    ui.AnswerDialog("C:\\Elsewhere\\Corvid\\anything.exe");
    form.BGVornProductsCorv->click();
    EXPECT_EQ(ColorName(form.BGVornProductsCorv), "green");
    EXPECT_EQ(m.PathField("CORV", "PfPath"), "C:\\Elsewhere\\Corvid");
    EXPECT_EQ(m.PathField("CORV", "PfFileName"), "corvid.exe");
    EXPECT_EQ(m.PathField("CORV-B", "PfPath"), "c:\\"); // the backup record is not touched
    // The last event holds the settings the dialog was shown with.
    const auto& dialog = ui.Events().back().Dialog;
    EXPECT_EQ(dialog.Name, "SaveDialog1");
    EXPECT_EQ(dialog.DefaultExt, "exe");
    EXPECT_EQ(dialog.FileName, "corvid.exe");
    EXPECT_EQ(dialog.InitialDir, "c:\\");
    EXPECT_EQ(dialog.Filter, "Program Files|*.exe");

    // Green buttons reach the backup action with their code.
    form.BGVornProductsPello->click();
    form.BGVornProductsCorv->click();
    form.BGVornProductsTalm->click();
    EXPECT_EQ(form.BackRestCalls, (std::vector<std::string>{"PELLO", "CORV", "TALM"}));

    // A product whose record has gone from the table.
    SqlExec(m.PathTable(), "DELETE FROM Path WHERE PfProduct='SEN'");
    // Forcing the button red sends the click down the locate path, which then finds no record for
    // it.
    form.BGVornProductsSen->SetColor(VornColors::Red);
    form.BGVornProductsSen->click();
    EXPECT_EQ(ui.Boxes(), std::vector<std::string>{"error: Cannot find product in table. Contact support."});
    // Every queued answer was used, and the missing-record click asked for none.
    EXPECT_EQ(ui.UnusedAnswers(), 0u);
}

TEST(Handlers, ChoicesAndNameAreRemembered)
{
    TAppMachine m;
    TScriptedUi ui;
    TRecordingShell shell;
    TTestForm form(ui, shell, kExeDir);
    form.Activate();
    // Clicking a location button stores "$LOC" at once.
    form.RGLocation->Button(0)->click();
    EXPECT_EQ(m.PathField("$LOC", "PfPath"), "0");
    form.RGLocation->Button(1)->click();
    EXPECT_EQ(m.PathField("$LOC", "PfPath"), "1");
    // Changing the name field stores "$NAME" at once.
    form.EFName->setText("Jean-Luc");
    EXPECT_EQ(m.PathField("$NAME", "PfPath"), "Jean-Luc");
    // The tables keep text as UTF-8, so no name is cut down to a code page.
    const std::string wide = "Jos\xC3\xA9 \xC5\x81\xC3\xB3"
                             "d\xC5\xBA \xE6\x9D\xB1\xE4\xBA\xAC";
    form.EFName->setText(QString::fromStdString(wide));
    EXPECT_EQ(m.PathField("$NAME", "PfPath"), wide);
    // The hex dump shows that the UTF-8 bytes were stored unchanged.
    EXPECT_EQ(SqlQuery(m.PathTable(), "SELECT hex(PfPath) FROM Path WHERE PfProduct='$NAME'"),
              "4A6F73C3A920C581C3B364C5BA20E69DB1E4BAAC\n");
    {
        // A second form reads the stored name back into its field.
        TTestForm again(ui, shell, kExeDir);
        again.Activate();
        EXPECT_EQ(again.EFName->text().toStdString(), wide);
    }
    // Emptying the floppy field puts "A" back into it.
    form.EFFloppy->setText(""); // emptied: back to "A"
    EXPECT_EQ(form.EFFloppy->text().toStdString(), "A");
    form.EFFloppy->setText("B");
    EXPECT_EQ(SqlQuery(m.DefaultsTable(), "SELECT DeFloppy FROM Defaults"), "B\n");
    EXPECT_TRUE(ui.Boxes().empty());

    // A store refused by a locked table: the engine's text, the program goes on.
    {
        // The lock is released at the end of the block, right after the refused store.
        HeldLock lock(m.DefaultsTable());
        form.EFFloppy->setText("C");
    }
    // The refused store shows a single box with the engine's text, waited the 10 s start-up
    // timeout.
    EXPECT_EQ(ui.Boxes(),
              std::vector<std::string>{
                  "error: Defaults: Defaults.ADT is in use by another program (waited 10 s): database is locked"});
    // The next store succeeds once the lock is gone.
    form.EFFloppy->setText("D");
    EXPECT_EQ(SqlQuery(m.DefaultsTable(), "SELECT DeFloppy FROM Defaults"), "D\n");
}

TEST(Handlers, SupportMailVersionCheckAndHelpGoThroughThePorts)
{
    // The extra values give the machine its website and support address.
    TAppMachine m(Options(
        [](TAppMachine::TOptions& o) { o.ExtraValues = "WebSite=127.0.0.1:8080\nSupportEmail=help@vorn.example\n"; }));
    TScriptedUi ui;
    TRecordingShell shell;
    TTestForm form(ui, shell, kExeDir);
    form.Activate();

    // Without an uploaded file name, only an error box appears and no shell call is made.
    form.LblEmailSupportClick();
    EXPECT_EQ(ui.Boxes(), std::vector<std::string>{"error: No file has been uploaded."});
    EXPECT_TRUE(shell.Calls.empty());

    form.UploadedFileName = "JeanLuc-pello.zip";
    form.EFName->setText("Jean-Luc");
    form.LblEmailSupportClick();
    ASSERT_EQ(shell.Calls.size(), 1u);
    // The whole mailto target is wrapped in quotes. The subject and body are built from the
    // uploaded file name and the name field, with line breaks written as %0A%0D.
    EXPECT_EQ(shell.Calls[0].Target,
              "\"mailto:help@vorn.example?subject=Backup File Upload JeanLuc-pello.zip&body=Name: Jean-Luc%0A%0D"
              "File Name: JeanLuc-pello.zip%0A%0D%0A%0DPlease provide the details about the problem after this "
              "line:%0A%0D\"");
    // Compared as the exact values passed to the shell port.
    EXPECT_EQ(shell.Calls[0].ShowCmd, 5);
    EXPECT_EQ(shell.Calls[0].WorkingDir, "");
    EXPECT_EQ(shell.Calls[0].Parameters, "");

    form.CheckWebsiteForNewVersion1->trigger();
    ASSERT_EQ(shell.Calls.size(), 2u);
    // The website value gets a fixed page path appended, and no scheme is added.
    EXPECT_EQ(shell.Calls[1].Target, "127.0.0.1:8080/etc2/p_backup.php");
    EXPECT_EQ(shell.Calls[1].ShowCmd, 3);
    EXPECT_EQ(shell.Calls[1].WorkingDir, kExeDir);

    form.Help2->trigger();
    ASSERT_EQ(ui.Events().back().Kind, TScriptedUi::evHelp);
    // Help goes through the UI port, with the help file in the program folder and context 10.
    EXPECT_EQ(ui.Events().back().Text, std::string(kExeDir) + "\\VornBack.hlp");
    EXPECT_EQ(ui.Events().back().Context, 10);

    bool aboutShown = false;
    // The About action calls this replaceable hook.
    form.ShowAbout = [&] { aboutShown = true; };
    form.About1->trigger();
    EXPECT_TRUE(aboutShown);
}

TEST(Startup, TheInstallersDemoMachineShowsBothStates)
{
    TTempMachine demo(TTempMachine::tmDemo);
    // HostPath turns the machine's path to the demo table into a host file path the test can
    // query.
    const std::string table = demo.HostPath(demo.DataDir() + "\\Path.ADT");
    TScriptedUi ui;
    TRecordingShell shell;
    TTestForm form(ui, shell, kExeDir);
    ASSERT_FALSE(form.StartupFailed) << (ui.Boxes().empty() ? "" : ui.Boxes()[0]);
    form.Activate();
    EXPECT_TRUE(ui.Boxes().empty()) << ui.Boxes()[0];

    int green = 0;
    for (const auto& product : ProductList) {
        const std::string code(product.Code);
        const std::string colour = ColorName(form.ProductButton(code));
        const std::string stored = SqlQuery(table, "SELECT PfPath FROM Path WHERE PfProduct='" + code + "'");
        if (colour == "green") {
            ++green;
            // The record names the folder the product was found in.
            const std::string folder = stored.substr(0, stored.size() - 1);
            EXPECT_TRUE(FileExists(folder + "\\" + std::string(product.ProgramFile))) << code;
        } else {
            EXPECT_EQ(colour, "red") << code;
            EXPECT_EQ(form.LocLabel(code)->text().toStdString(), "c:\\") << code;
        }
    }
    // Exactly three products were found, and the one remaining is red with its location at "c:\".
    EXPECT_EQ(green, 3);
    // One product was found in its older default folder and moved there.
    int older = 0;
    // Counts the products whose stored folder is exactly their older default folder.
    for (const auto& product : ProductList)
        older += SqlQuery(table, "SELECT PfPath FROM Path WHERE PfProduct='" + std::string(product.Code) + "'") ==
                 std::string(product.OlderDir) + "\n";
    EXPECT_EQ(older, 1);
}
