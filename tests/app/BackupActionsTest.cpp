// The backup and restore actions and their disk prompts, driven through
// the scripted user-interface port on the installer's demo machine. The
// person at the machine is played by the port: it swaps diskettes when a
// prompt asks for one and answers the questions.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <thread>

#include "app/BackupActions.h"
#include "app/BackupGenerations.h"
#include "app/Products.h"
#include "app/SettingsStore.h"
#include "platform/DosAttr.h"
#include "platform/DosTime.h"
#include "platform/Drives.h"
#include "platform/FileName.h"
#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "platform/Registry.h"
#include "platform/ScriptedUi.h"
#include "tests/app/TableFiles.h"
#include "tests/support/FileContents.h"
#include "tests/support/TempMachine.h"
#include "zip/deflate/Errors.h"

namespace fs = std::filesystem;

namespace {

// The scripted port with a person behind it: before each box is answered
// the person may act on the machine and choose the answer; label texts can
// be watched as they are given.
class TPersonUi : public TScriptedUi {
public:
    // Called with each box's text before the scripted port handles the box. A returned answer is
    // passed to AnswerBox just before that, and the function may first change the machine, for
    // example by inserting another medium. Returning nullopt adds no answer.
    std::function<std::optional<TModalResult>(const std::string& text)> Person;
    // Called after the base class has recorded a label text. A test can therefore act at the exact
    // moment a status names a file, for example by appending to that file while the backup reads
    // it.
    std::function<void(std::string_view name, std::string_view text)> OnLabel;

    // The person acts first, so a diskette swapped here is already in the drive when the action
    // goes on after the box.
    TModalResult MessageDlg(std::string_view text, TMsgDlgType type, TMsgDlgButtons buttons,
                            std::string_view caption = {}) override
    {
        // An empty function means nobody is at the machine, and the box gets only the answers
        // queued by the test.
        if (Person)
            if (const auto answer = Person(std::string(text)))
                AnswerBox(*answer);
        // The base class records the box and returns its answer, including any answer the person
        // just queued.
        return TScriptedUi::MessageDlg(text, type, buttons, caption);
    }
    // Recording comes first, so a handler that reads LabelTexts already sees the new text.
    void SetLabelText(std::string_view name, std::string_view text) override
    {
        TScriptedUi::SetLabelText(name, text);
        if (OnLabel)
            OnLabel(name, text);
    }
};

// Matches the time that a backup writes into the record and the backup label: two-digit, two-digit
// and four-digit date fields, then hours, minutes and seconds. regex_match needs the whole text to
// fit.
const std::regex kTimeText(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d)");

// Pellora's data folder (its connection file names it) and the folder of
// the product itself.
const std::string kPelloraData = "C:\\TessaroData\\Pellora";
// The product folder holds the executable named in the product record. Tests check that a backup
// or restore leaves it alone.
const std::string kPelloraDir = "C:\\Program Files\\TessaroInc\\Pellora";

// Each test gets a fresh demo machine, a database connection to its data folder, the path table
// with the product and backup records, and the actions wired to the person port. The floppy letter
// comes from letter_, so a test can change it between calls.
class BackupActionsTest : public ::testing::Test {
protected:
    // The order matters: the connection needs its path before Connect, and the table needs its
    // index field before Open so Record can look records up by product key.
    void SetUp() override
    {
        // The connection is given the host-side path of the machine's data folder, not the path as
        // the machine names it.
        conn_.SetConnectPath(machine_.HostPath(machine_.DataDir()));
        conn_.Connect();
        pathTab_.SetIndexFieldNames("PFPRODUCT");
        pathTab_.Open();
        // The records the window's discovery makes on this machine.
        SetPathData("PELLO", kPelloraDir, "pellorcd.exe", pathTab_);
        // The backup record of PELLO. Its path field holds the last backup location and starts as
        // the data folder; after a backup its file-name field holds the time of that backup.
        SetPathData("PELLO-B", kPelloraData, "", pathTab_);
        // The SEN product's program and data records both name the same folder. A restore test
        // depends on this: anything written into that folder beside the executable would show in
        // its tree.
        SetPathData("SEN", "C:\\Program Files\\TessaroInc\\Sennet", "sennetrk.exe", pathTab_);
        SetPathData("SEN-B", "C:\\Program Files\\TessaroInc\\Sennet", "", pathTab_);
        // Reads letter_ at each call rather than once, so a test that sets letter_ changes the
        // drive the next floppy action uses.
        actions_.FloppyLetter = [this] { return letter_; };
        // Every test starts with medium 1 in drive A, so a floppy backup begins on a known
        // diskette.
        InsertMedium('A', 1);
    }
    // The table opened in SetUp is closed here. The connection and the machine go when the fixture
    // is destroyed.
    void TearDown() override { pathTab_.Close(); }

    // The person swaps diskettes: the backup's disk N is medium media[N]
    // (N itself when not listed); the reader's last disk is medium `last`.
    void SwapDisks(std::map<int, int> media = {}, int last = 0, TModalResult restoreAnswer = mrYes)
    {
        // Captures by copy, so media, last and restoreAnswer stay valid after SwapDisks returns
        // and the action calls the lambda later.
        ui_.Person = [=](const std::string& text) -> std::optional<TModalResult> {
            std::smatch m;
            // Static, so the regex is compiled once for all calls. The first pattern matches the
            // backup's request, the second the reader's request for a numbered disk.
            static const std::regex backup(R"(Please insert disk (\d+) for backup\.)");
            static const std::regex nth(R"(Insert disk number (\d+) of the spanned disk set)");
            // regex_match needs the whole box text, so a refusal box that also contains "Please
            // insert disk" does not match and is not answered here.
            if (std::regex_match(text, m, backup) || std::regex_match(text, m, nth)) {
                // Group 1 holds only digits, so stoi cannot fail. For "Please insert disk 3 for
                // backup." n is 3.
                const int n = std::stoi(m[1]);

                // With media {{2, 4}}, a request for disk 2 inserts medium 4. Every other disk n
                // inserts medium n.
                InsertMedium('A', media.contains(n) ? media.at(n) : n);
                return mrOk;
            }
            // The reader asks for the last disk before any numbered one, because a spanned ZIP set
            // keeps its central directory at the end of the last disk. last says which medium that
            // is.
            if (text == "Insert the last disk in the spanned disk set") {
                InsertMedium('A', last);
                return mrOk;
            }
            // The restore's confirmation. Tests that return mrNo or mrCancel here check that
            // nothing changes.
            if (text.starts_with("Would you like"))
                return restoreAnswer;

            // Any other box keeps the answer queued by the test, or the scripted default.
            return std::nullopt;
        };
    }

    // Keeps the boxes that contain "Please insert disk", in order and with their type prefix. A
    // refusal box that ends with "Please insert disk 2." is kept too, and one test relies on that.
    std::vector<std::string> Prompts() const
    {
        std::vector<std::string> out;
        // Boxes() gives texts as "type: message", so each element carries a prefix such as
        // "information: ".
        for (const auto& box : ui_.Boxes())
            if (box.find("Please insert disk") != std::string::npos)
                out.push_back(box);
        return out;
    }

    // Data files of a folder that the masks take, by name.
    std::map<std::string, std::string> DataFiles(const std::string& folder) const
    {
        // Keyed by file name. A std::map keeps the keys sorted, so two snapshots compare equal
        // whenever they hold the same names and bytes.
        std::map<std::string, std::string> files;
        // Case-insensitive and matched against the whole name: "CLIENTS.ADT" matches through
        // "ad.*", while "pellorcd.exe" and "NOTES.TXT" do not.
        static const std::regex data(R"(.*\.(ad.*|db|px|mb|x.*|y.*|val))", std::regex::icase);
        // Only the folder's own entries are listed. directory_iterator does not go into
        // subfolders.
        for (const auto& e : fs::directory_iterator(machine_.HostPath(folder)))
            if (e.is_regular_file() && std::regex_match(e.path().filename().string(), data))
                files[e.path().filename().string()] = ReadFileText(e.path());
        return files;
    }

    // The entries of an archive, by stored name, as our reader lists them.
    std::vector<std::string> Entries(const std::string& archive)
    {
        // The reader's prompts go through the person port, so listing a spanned archive could also
        // ask for disks.
        TZpUnZipper reader;
        reader.UiPort = &ui_;
        reader.SetFileName(archive);
        std::vector<std::string> names;
        // Entries are read by index up to Count(), and the stored names keep the forward slashes
        // they were written with.
        for (int i = 0; i < reader.Count(); ++i)
            names.push_back(reader.Item(i).FileName());
        // Sorted, so a comparison with a sorted list of expected names does not depend on the
        // order of entries in the archive.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Looks the record up by key and returns one field as text. A missing record fails the check
    // but still returns whatever the table's current record holds.
    std::string Record(const std::string& key, std::string_view field)
    {
        // The empty strings and false are passed as they stand. Only the key selects the record.
        EXPECT_TRUE(GetPathData(key, "", "", false, pathTab_));
        return pathTab_.FieldText(field);
    }

    // Everything a folder holds: name, then attributes and bytes (long
    // ones by size and hash, so a difference reads well).
    std::map<std::string, std::string> Tree(const std::string& folder) const
    {
        // Keyed by name. Subfolders show up as "(folder)", so a work folder left behind in the
        // data folder would change the tree.
        std::map<std::string, std::string> tree;
        for (const auto& e : fs::directory_iterator(machine_.HostPath(folder))) {
            const std::string name = e.path().filename().string();
            // Only regular files are read. A folder or a link to one gets the placeholder.
            std::string bytes = e.is_regular_file() ? ReadFileText(e.path()) : std::string("(folder)");
            // Long contents become size and hash, so a failure message stays readable. For
            // example, 3200000 bytes become "3200000 bytes #" followed by the hash. std::hash is
            // only compared within one run, where it gives the same value for the same bytes.
            if (bytes.size() > 40)
                bytes = std::to_string(bytes.size()) + " bytes #" + std::to_string(std::hash<std::string>()(bytes));
            // Attributes come first: a 13-byte file with no attributes holding "a whole table"
            // becomes "0:a whole table".
            tree[name] = std::to_string(FileGetAttr(folder + "\\" + name)) + ":" + bytes;
        }
        return tree;
    }

    // An archive of stored entries made by the peer archiver of the
    // scripting language (names and texts by pairs); `damaged` names an
    // entry whose first byte of data is then changed, so its CRC fails.
    void MakeZip(const std::string& archive, const std::vector<std::string>& pairs, const std::string& damaged = "")
    {
        // The script and the list of items are written into the machine's folder on the host side,
        // and the archive path is turned into a host path for the interpreter.
        const std::string script = machine_.Folder() + "/make-zip.py";
        const std::string items = machine_.Folder() + "/make-zip.items";
        // The script splits the item file at each NUL and drops the empty piece after the last
        // terminator. It then writes pairs with writestr, which gives stored entries by default.
        // For a damaged name, it XORs the byte 30 bytes past the entry's local header plus the
        // name length: the first data byte when the header has no extra field.
        machine_.WriteMachineFile("make-zip.py",
                                  "import sys, zipfile\n"
                                  "out, bad = sys.argv[1], sys.argv[2]\n"
                                  "items = open(sys.argv[3], 'rb').read().split(b'\\0')[:-1]\n"
                                  "with zipfile.ZipFile(out, 'w') as z:\n"
                                  "    for i in range(0, len(items), 2): z.writestr(items[i].decode(), items[i + 1])\n"
                                  "if bad:\n"
                                  "    info = zipfile.ZipFile(out).getinfo(bad)\n"
                                  "    b = bytearray(open(out, 'rb').read())\n"
                                  "    b[info.header_offset + 30 + len(bad)] ^= 0x20\n"
                                  "    open(out, 'wb').write(b)\n");
        // Each name and each text is followed by a NUL, so a text may contain newlines. pairs must
        // hold an even number of items.
        std::string list;
        for (const auto& item : pairs)
            list += item + '\0';
        machine_.WriteMachineFile("make-zip.items", list);
        // Each argument is wrapped in single quotes for the shell. An empty damaged name arrives
        // as an empty argument, and the script then changes nothing.
        const std::string command = "/usr/bin/python3 '" + script + "' '" + machine_.HostPath(archive) + "' '" +
                                    damaged + "' '" + items + "'";
        // The interpreter must exit with 0. The command line is printed when it does not.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // Declared first, so the machine exists before the connection, the table and the actions that
    // use its folders. Members are built in declaration order.
    TTempMachine machine_{TTempMachine::tmDemo};
    TDbConnection conn_;
    // Opens the table PathTab over Path.ADT through conn_, which is declared just before it.
    TDbTable pathTab_{conn_, "PathTab", "Path.ADT"};
    TPersonUi ui_;
    // Declared after ui_ and pathTab_, because it takes both and would otherwise get members not
    // yet built.
    TBackupActions actions_{ui_, pathTab_};
    // The letter FloppyLetter returns. It starts as "A", the drive that holds medium 1.
    std::string letter_ = "A";
};

TEST_F(BackupActionsTest, HardDriveBackupTakesTheDataFilesOfTheConnectionFilesFolder)
{
    // A file of the user's under the name the new archive is first written
    // to is not touched.
    machine_.WriteFile("C:\\Backups\\PELLO.new.zip", "someone's file");
    // Moves the backup record to C:\Backups, and the dialog below shows it as InitialDir.
    SetPathData("PELLO-B", "C:\\Backups", "", pathTab_);
    // The queued file name is what the save dialog returns when the action shows it.
    ui_.AnswerDialog("C:\\Backups\\PELLO.zip");
    // The hard-drive mode asks for the archive name in a save dialog and writes the archive under
    // that name.
    EXPECT_EQ(actions_.BackRest("PELLO", baBackup, blHardDrive), aoCompleted);

    // The dialog is the first event, so nothing else is shown before the user picks a name.
    const auto& dialog = ui_.Events().front();
    ASSERT_EQ(dialog.Kind, TScriptedUi::evDialog);
    EXPECT_EQ(dialog.Text, "SaveDialog2");
    EXPECT_EQ(dialog.Dialog.Title, "Where should the backup file be placed?");
    EXPECT_EQ(dialog.Dialog.Filter, "Backup Files|*.zip");
    EXPECT_EQ(dialog.Dialog.DefaultExt, "ZIP");
    EXPECT_EQ(dialog.Dialog.InitialDir, "C:\\Backups");
    // The name offered is the product key with ".zip".
    EXPECT_EQ(dialog.Dialog.FileName, "PELLO.zip");

    // Exactly the data-mask files of the folder the connection file names.
    std::vector<std::string> expected;
    // An entry's name is the data file's path without the drive letter, with forward slashes. The
    // folder is taken from the backup record, not from the product folder.
    for (const auto& [name, bytes] : DataFiles(kPelloraData))
        expected.push_back("TessaroData/Pellora/" + name);
    std::sort(expected.begin(), expected.end());
    // The demo machine's data folder has ten files that the masks take.
    EXPECT_EQ(expected.size(), 10u);
    EXPECT_EQ(Entries("C:\\Backups\\PELLO.zip"), expected);
    // The user's file at the temporary-looking name stays as it was, and no numbered variant is
    // created. The archive is built somewhere else before it takes its final name.
    EXPECT_EQ(machine_.ReadFile("C:\\Backups\\PELLO.new.zip"), "someone's file");
    EXPECT_FALSE(FileExists("C:\\Backups\\PELLO.new2.zip"));

    const int64_t size = FileSize("C:\\Backups\\PELLO.zip");
    // The status gives the size of the finished archive, read here from the disk. For a 5000-byte
    // archive it would be "Backup Complete. 5000 bytes."
    EXPECT_EQ(ui_.LabelTexts("LblFile").back(), "Backup Complete. " + std::to_string(size) + " bytes.");
    EXPECT_EQ(Record("PELLO-B", kPfPath), "C:\\Backups");
    const std::string time = Record("PELLO-B", kPfFileName);
    // The file-name field of the backup record holds a time, not a file name.
    EXPECT_TRUE(std::regex_match(time, kTimeText)) << time;
    // Each label was set exactly once, to the same time and folder that the record holds.
    EXPECT_EQ(ui_.LabelTexts("LblPelloBkup"), std::vector<std::string>{time});
    EXPECT_EQ(ui_.LabelTexts("LblPelloLoc"), std::vector<std::string>{"C:\\Backups"});
    // The only box is the completion message, so the dialog appears only as an event and not as a
    // box.
    EXPECT_EQ(ui_.Boxes(), std::vector<std::string>{"information: Backup Complete"});
    // The action sets the cursor back even after a successful run.
    EXPECT_EQ(ui_.Cursor(), crDefault);
}

TEST_F(BackupActionsTest, ProgressCountsAllTheActionsBytesFromTheFirstReport)
{
    struct TReport {
        std::string name;
        int64_t done, total;
    };
    std::vector<TReport> reports;
    // Each progress report is kept with its entry name, so every range can be checked report by
    // report.
    ui_.OnProgress = [&](std::string_view name, int64_t done, int64_t total) {
        reports.push_back({std::string(name), done, total});
    };
    int64_t bytes = 0;
    // Sum of the data files' sizes before any action. The restore writes the same files back, so
    // it should report the same total.
    for (const auto& [name, data] : DataFiles(kPelloraData))
        bytes += static_cast<int64_t>(data.size());
    ASSERT_GT(bytes, 0);

    // The backup comes first, so the restore has an archive of the current files.
    ui_.AnswerDialog("C:\\Backups\\PELLO.zip");
    ASSERT_EQ(actions_.BackRest("PELLO", baBackup, blHardDrive), aoCompleted);
    ui_.AnswerDialog("C:\\Backups\\PELLO.zip");
    // A restore needs the open dialog and a Yes to its confirmation.
    ui_.AnswerBox(mrYes);
    // Reports up to this index belong to the backup, and the ones after it to the restore.
    const size_t backedUp = reports.size();
    ASSERT_EQ(actions_.BackRest("PELLO", baRestore, blHardDrive), aoCompleted);

    // Each action must report at least once. Its total must be the full byte count from the first
    // report on, and its done count must never fall and never pass the total.
    for (const auto& [first, last] : {std::pair<size_t, size_t>{0, backedUp}, {backedUp, reports.size()}}) {
        ASSERT_LT(first, last);
        for (size_t i = first; i < last; ++i) {
            EXPECT_EQ(reports[i].total, bytes) << reports[i].name;
            EXPECT_LE(reports[i].done, bytes);
            if (i > first) {
                EXPECT_GE(reports[i].done, reports[i - 1].done) << reports[i].name;
            }
            // Every report names an entry as it is stored in the archive, not a path on the
            // machine.
            EXPECT_TRUE(reports[i].name.starts_with("TessaroData/Pellora/")) << reports[i].name;
        }
    }
    // The backup's last report counts every item before the last one it
    // reported; the restore reports each entry when it is done with it.
    EXPECT_GT(reports[backedUp - 1].done, bytes / 2);
    // The restore's last report has the whole byte count as done.
    EXPECT_EQ(reports.back().done, bytes);
}

TEST_F(BackupActionsTest, ASecondBackupReplacesTheFirstOnlyOnceItIsComplete)
{
    ui_.AnswerDialog("C:\\Backups\\PELLO.zip");
    // A file already at the target name before the first backup is replaced by the new archive.
    machine_.WriteFile("C:\\Backups\\PELLO.zip", "an older backup");
    ASSERT_EQ(actions_.BackRest("PELLO", baBackup, blHardDrive), aoCompleted);
    const std::string first = machine_.ReadFile("C:\\Backups\\PELLO.zip");
    EXPECT_NE(first, "an older backup");

    // Gives the second backup an eleventh entry, so its archive must differ from the first.
    machine_.WriteFile(kPelloraData + "\\NEW.DB", "a table added since");
    ui_.AnswerDialog("C:\\Backups\\PELLO.zip");
    ASSERT_EQ(actions_.BackRest("PELLO", baBackup, blHardDrive), aoCompleted);
    EXPECT_NE(machine_.ReadFile("C:\\Backups\\PELLO.zip"), first);
    EXPECT_EQ(Entries("C:\\Backups\\PELLO.zip").size(), 11u);

    // An old archive that cannot be replaced stays as it was, and so does
    // the record of the last good backup; nothing is left beside it.
    const std::string second = machine_.ReadFile("C:\\Backups\\PELLO.zip");
    const std::string time = Record("PELLO-B", kPfFileName);
    // A read-only target cannot be replaced, which forces the replace step to fail after the new
    // archive is complete.
    ASSERT_EQ(FileSetAttr("C:\\Backups\\PELLO.zip", faReadOnly | faArchive), 0);
    machine_.WriteFile(kPelloraData + "\\NEWER.DB", "another");
    // Clears the recorded boxes, so the check on Boxes below sees only this run.
    ui_.Clear();
    ui_.AnswerDialog("C:\\Backups\\PELLO.zip");
    // The failure is thrown to the caller rather than shown in a box, which is why Boxes stays
    // empty.
    EXPECT_THROW(actions_.BackRest("PELLO", baBackup, blHardDrive), EZpException);
    EXPECT_EQ(machine_.ReadFile("C:\\Backups\\PELLO.zip"), second);
    // The new archive is not left at the temporary name either.
    EXPECT_FALSE(FileExists("C:\\Backups\\PELLO.new.zip"));
    EXPECT_EQ(Record("PELLO-B", kPfFileName), time);
    EXPECT_TRUE(ui_.Boxes().empty());
    EXPECT_EQ(ui_.Cursor(), crDefault);
}

TEST_F(BackupActionsTest, DialogCancelsAndRefusedNamesChangeNothing)
{
    // Still the data folder from SetUp, and both dialogs open there.
    const std::string before = Record("PELLO-B", kPfPath);
    // Cancelled dialogs: no box, no change.
    const struct {
        TBackupAction Action;
        const char* Dialog;
        const char* Title;
    } cases[] = {{baBackup, "SaveDialog2", "Where should the backup file be placed?"},
                 {baRestore, "OpenDialog1", "Please locate the backup file to be restored"}};
    for (const auto& c : cases) {
        ui_.Clear();
        // nullopt stands for Cancel in the dialog, and BackRest then returns aoCancelled before it
        // asks anything else.
        ui_.AnswerDialog(std::nullopt);
        EXPECT_EQ(actions_.BackRest("PELLO", c.Action, blHardDrive), aoCancelled);
        ASSERT_FALSE(ui_.Events().empty());
        const auto& shown = ui_.Events().front();
        EXPECT_EQ(shown.Text, c.Dialog);
        EXPECT_EQ(shown.Dialog.Title, c.Title);
        EXPECT_EQ(shown.Dialog.Filter, "Backup Files|*.zip");
        EXPECT_EQ(shown.Dialog.InitialDir, before);
        EXPECT_EQ(shown.Dialog.FileName, "PELLO.zip");
        EXPECT_TRUE(ui_.Boxes().empty());
        EXPECT_EQ(ui_.Cursor(), crDefault);
    }

    // A name that is not an archive's is refused before anything is written.
    ui_.AnswerDialog("C:\\Backups\\PELLO.txt");
    machine_.WriteFile("C:\\Backups\\PELLO.txt", "notes");
    try {
        actions_.BackRest("PELLO", baBackup, blHardDrive);
        ADD_FAILURE() << "no error";
    } catch (const EZpException& e) {
        // The name is refused by its extension before anything is written, so the user's file
        // keeps its text.
        EXPECT_STREQ(e.what(), "Unhandled Archive Type");
    }
    EXPECT_EQ(machine_.ReadFile("C:\\Backups\\PELLO.txt"), "notes");
    // The refused run does not move the backup record to the folder of the refused name.
    EXPECT_EQ(Record("PELLO-B", kPfPath), before);
    EXPECT_EQ(ui_.Cursor(), crDefault);
}

TEST_F(BackupActionsTest, RestoreAsksFirstAndReplacesReadOnlyFilesEveryTime)
{
    ui_.AnswerDialog("C:\\Backups\\PELLO.zip");
    // Taken before the attribute change. The map holds only bytes, while attributes and times are
    // checked on their own.
    const auto original = DataFiles(kPelloraData);
    // Recorded read-only: the restore makes it so again.
    ASSERT_EQ(FileSetAttr(kPelloraData + "\\CLIENTS.ADT", faReadOnly | faArchive), 0);
    // The file's DOS time as an unsigned value. The restore must give it back unchanged.
    const uint32_t date = static_cast<uint32_t>(FileAge(kPelloraData + "\\CLIENTS.ADT"));
    ASSERT_EQ(actions_.BackRest("PELLO", baBackup, blHardDrive), aoCompleted);

    // Two rounds: the second shows that a file the first restore made read-only again is still
    // replaced.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Every data file except the read-only one is overwritten, so only the restore can bring
        // the original bytes back.
        for (const auto& [name, bytes] : original)
            if (name != "CLIENTS.ADT")
                machine_.WriteFile(kPelloraData + "\\" + name, "changed since");
        ui_.Clear();
        ui_.AnswerDialog("C:\\Backups\\PELLO.zip");
        ui_.AnswerBox(mrYes);
        EXPECT_EQ(actions_.BackRest("PELLO", baRestore, blHardDrive), aoCompleted);
        // Exactly one box, the confirmation quoting the archive's full path. The end of a restore
        // is shown in the status label, not in a box.
        EXPECT_EQ(ui_.Boxes(),
                  std::vector<std::string>{"confirmation: Would you like \"C:\\Backups\\PELLO.zip\" restored?"});
        EXPECT_EQ(DataFiles(kPelloraData), original);
        // Skipped() lists the entries the last action left out. Here there are none.
        EXPECT_TRUE(actions_.Skipped().empty());
        EXPECT_EQ(FileGetAttr(kPelloraData + "\\CLIENTS.ADT") & faReadOnly, faReadOnly);
        EXPECT_EQ(static_cast<uint32_t>(FileAge(kPelloraData + "\\CLIENTS.ADT")), date);
        // The names of the restored files, then the end.
        const auto status = ui_.LabelTexts("LblFile");
        // At least one entry name and the final text.
        ASSERT_GE(status.size(), 2u);
        EXPECT_NE(status.front().find("TessaroData/Pellora/"), std::string::npos);
        EXPECT_EQ(status.back(), "Restore Complete.");
        EXPECT_EQ(ui_.Cursor(), crDefault);
    }
    // The backup record and the labels stay as the backup left them.
    EXPECT_TRUE(ui_.LabelTexts("LblPelloBkup").empty());
}

TEST_F(BackupActionsTest, RestoreRefusalsAndFailures)
{
    // Answered No or Cancel: nothing changes, nothing is said.
    ui_.AnswerDialog("C:\\Backups\\PELLO.zip");
    ASSERT_EQ(actions_.BackRest("PELLO", baBackup, blHardDrive), aoCompleted);
    machine_.WriteFile(kPelloraData + "\\CLIENTS.ADI", "changed since");
    // Both answers are handled the same way: cancelled, with only the confirmation box and no
    // status text.
    for (TModalResult answer : {mrNo, mrCancel}) {
        ui_.Clear();
        ui_.AnswerDialog("C:\\Backups\\PELLO.zip");
        ui_.AnswerBox(answer);
        EXPECT_EQ(actions_.BackRest("PELLO", baRestore, blHardDrive), aoCancelled);
        EXPECT_EQ(ui_.Boxes().size(), 1u);
        // No status text at all, so nothing was started before the answer.
        EXPECT_TRUE(ui_.LabelTexts("LblFile").empty());
        EXPECT_EQ(machine_.ReadFile(kPelloraData + "\\CLIENTS.ADI"), "changed since");
    }

    // A missing archive: the diskette name in the message.
    ui_.Clear();
    // Diskette mode shows no dialog. The archive name is the floppy letter's root plus the product
    // key and ".zip".
    letter_ = "A";
    // A missing archive ends in aoFailed and an error box, not in an exception.
    EXPECT_EQ(actions_.BackRest("PELLO", baRestore, blFloppyDrive), aoFailed);
    EXPECT_EQ(ui_.Boxes(), std::vector<std::string>{"error: Cannot find backup file \"A:\\PELLO.zip\"."});

    // A missing data folder.
    fs::remove_all(machine_.HostPath(kPelloraData));
    ui_.Clear();
    ui_.AnswerDialog("C:\\Backups\\PELLO.zip");
    ui_.AnswerBox(mrYes);
    try {
        actions_.BackRest("PELLO", baRestore, blHardDrive);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        // The message names both the folder and the product, as the user knows them.
        EXPECT_STREQ(e.what(), "The data folder C:\\TessaroData\\Pellora of Pellora does not exist");
    }
    EXPECT_EQ(ui_.Cursor(), crDefault);
}

TEST_F(BackupActionsTest, ThreeDiskettesAreErasedAskedForInOrderAndRestoredByteForByte)
{
    // More than two diskettes of data that does not compress.
    machine_.WriteFile(kPelloraData + "\\SCANS.MB", Noise(3200000, 7));
    // A read-only file in the set shows that a floppy restore replaces it and keeps the read-only
    // attribute.
    ASSERT_EQ(FileSetAttr(kPelloraData + "\\INVOICE.VAL", faReadOnly | faArchive), 0);
    const auto original = DataFiles(kPelloraData);
    // DOS times of every data file, checked again after the restore.
    std::map<std::string, uint32_t> dates;
    for (const auto& [name, bytes] : original)
        dates[name] = static_cast<uint32_t>(FileAge(kPelloraData + "\\" + name));
    // The stray file is on medium 2, which becomes disk 2, so it must be gone once the backup has
    // erased that disk.
    InsertMedium('A', 2);
    machine_.WriteFile("A:\\STRAY.TXT", "left on disk 2");
    InsertMedium('A', 1);

    // Disk n is medium n for every request.
    SwapDisks();
    EXPECT_EQ(actions_.BackRest("PELLO", baBackup, blFloppyDrive), aoCompleted);
    // Exactly one request per disk, in order, with no request repeated.
    EXPECT_EQ(Prompts(), (std::vector<std::string>{"information: Please insert disk 1 for backup.",
                                                   "information: Please insert disk 2 for backup.",
                                                   "information: Please insert disk 3 for backup."}));
    EXPECT_EQ(ui_.Boxes().back(), "information: Backup Complete");
    for (int n = 1; n <= 3; ++n) {
        InsertMedium('A', n);
        std::string label;
        ASSERT_TRUE(GetVolumeLabel("A:\\", label));
        // Each disk's volume label ends in the disk number written with three digits, for example
        // 001 for disk 1.
        EXPECT_EQ(label, "PKBACK# 00" + std::to_string(n));
        EXPECT_TRUE(FileExists("A:\\PELLO.zip"));
        EXPECT_FALSE(FileExists("A:\\STRAY.TXT"));
    }
    // After a floppy backup the record's path is the drive root.
    EXPECT_EQ(Record("PELLO-B", kPfPath), "A:\\");
    EXPECT_TRUE(std::regex_match(Record("PELLO-B", kPfFileName), kTimeText));
    EXPECT_EQ(ui_.LabelTexts("LblPelloLoc"), std::vector<std::string>{"A:\\"});

    // Status texts: each disk is cleared then written, names in between.
    std::vector<std::string> steps;
    // Entry names are dropped, so only the fixed step texts are left to compare.
    for (const auto& text : ui_.LabelTexts("LblFile"))
        if (!text.starts_with("TessaroData/"))
            steps.push_back(text);
    EXPECT_EQ(steps, (std::vector<std::string>{"Clearing diskette contents ...", "Writing to diskette ...",
                                               "Clearing diskette contents ...", "Writing to diskette ...",
                                               "Clearing diskette contents ...", "Writing to diskette ...",
                                               "Backup Complete."}));

    // Restore with disk 1 in the drive: the last disk is asked for first.
    for (const auto& [name, bytes] : original)
        if (name != "INVOICE.VAL")
            fs::remove(machine_.HostPath(kPelloraData + "\\" + name));
    ui_.Clear();
    // Disk 1 is in the drive, yet the reader has to ask for the last disk first. SwapDisks gives
    // it medium 3.
    InsertMedium('A', 1);
    SwapDisks({}, 3);
    EXPECT_EQ(actions_.BackRest("PELLO", baRestore, blFloppyDrive), aoCompleted);
    const auto events = ui_.Events();
    // The request is a message box and not a confirmation. Its caption is checked separately.
    const auto last = std::find_if(events.begin(), events.end(), [](const auto& e) {
        return e.Kind == TScriptedUi::evMessage && e.Text == "Insert the last disk in the spanned disk set";
    });
    ASSERT_NE(last, events.end());
    EXPECT_EQ(last->Caption, "Insert floppy");
    EXPECT_EQ(DataFiles(kPelloraData), original);
    for (const auto& [name, date] : dates)
        EXPECT_EQ(static_cast<uint32_t>(FileAge(kPelloraData + "\\" + name)), date) << name;
    EXPECT_EQ(FileGetAttr(kPelloraData + "\\INVOICE.VAL") & faReadOnly, faReadOnly);
    EXPECT_EQ(ui_.LabelTexts("LblFile").back(), "Restore Complete.");
}

TEST_F(BackupActionsTest, CancellingAtTheFirstDiskErasesNothingAndLaterAbortsTheSet)
{
    // A file on disk 1 shows that a cancel at the first request comes before any erase.
    machine_.WriteFile("A:\\OLD.TXT", "on disk 1");
    // Cancel is queued for the first box, the request for disk 1.
    ui_.AnswerBox(mrCancel);
    EXPECT_EQ(actions_.BackRest("PELLO", baBackup, blFloppyDrive), aoCancelled);
    EXPECT_EQ(ui_.Boxes(), std::vector<std::string>{"information: Please insert disk 1 for backup."});
    // The only status is the abort text, so nothing was cleared or written.
    EXPECT_EQ(ui_.LabelTexts("LblFile"), std::vector<std::string>{"Action Aborted."});
    EXPECT_EQ(machine_.ReadFile("A:\\OLD.TXT"), "on disk 1");
    EXPECT_EQ(ui_.Cursor(), crDefault);

    // Cancel at disk 2: the writer ends the set with its error.
    machine_.WriteFile(kPelloraData + "\\SCANS.MB", Noise(2000000, 9));
    const std::string before = Record("PELLO-B", kPfPath);
    ui_.Clear();
    SwapDisks();
    // The earlier person function is captured by copy under a new name, so the wrapper calls that
    // function and not itself. Only the request for disk 2 is answered with Cancel.
    ui_.Person = [inner = ui_.Person](const std::string& text) -> std::optional<TModalResult> {
        if (text == "Please insert disk 2 for backup.")
            return mrCancel;
        return inner(text);
    };
    try {
        actions_.BackRest("PELLO", baBackup, blFloppyDrive);
        ADD_FAILURE() << "no error";
    } catch (const EZpException& e) {
        // The cancel reaches the caller as the writer's own error, not as a cancelled result.
        EXPECT_STREQ(e.what(), "Process aborted by user");
    }
    EXPECT_EQ(ui_.LabelTexts("LblFile").back(), "Action Aborted.");
    // The record is not moved to the diskette, because the set was never finished.
    EXPECT_EQ(Record("PELLO-B", kPfPath), before);
    EXPECT_EQ(ui_.Cursor(), crDefault);
    // After the abort the zipper holds no archive.
    EXPECT_EQ(actions_.ZpZipper1.Archive(), nullptr);
}

TEST_F(BackupActionsTest, ALetterThatIsNoDisketteDriveIsRefusedBeforeAnythingIsErased)
{
    machine_.WriteFile("C:\\AUTOEXEC.BAT", "keep me");
    // Drive table for this test. A is removable, C fixed, N remote, and Z a fixed drive over the
    // host root. Q is not listed at all.
    machine_.WriteMachineFile("drives.ini", "[A:]\npath=drives/A\ntype=removable\ncapacity=1457664\n"
                                            "[C:]\npath=drives/C\ntype=fixed\n[N:]\npath=/tmp\ntype=remote\n"
                                            "[Z:]\npath=/\ntype=fixed\n");
    // Each letter that is not a removable drive is refused with an error box, and BackRest returns
    // aoCancelled.
    for (const char* letter : {"C", "N", "Q", "Z"}) {
        SCOPED_TRACE(letter);
        letter_ = letter;
        ui_.Clear();
        EXPECT_EQ(actions_.BackRest("PELLO", baBackup, blFloppyDrive), aoCancelled);
        const auto boxes = ui_.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].starts_with(std::string("error: Drive ") + letter + ": is not a removable drive."))
            << boxes[0];
        // The refusal comes before any disk request, which is why no prompt box appears.
        EXPECT_EQ(ui_.LabelTexts("LblFile"), std::vector<std::string>{"Action Aborted."});
    }
    // Checks that nothing on the fixed drive was erased, in the root or in the product folder.
    EXPECT_EQ(machine_.ReadFile("C:\\AUTOEXEC.BAT"), "keep me");
    EXPECT_TRUE(FileExists("C:\\Program Files\\TessaroInc\\Pellora\\PELLORCD.EXE"));
}

TEST_F(BackupActionsTest, ADiskTooFullIsAskedForAgainUnderItsOwnNumber)
{
    machine_.WriteFile(kPelloraData + "\\SCANS.MB", Noise(3200000, 11));
    // Medium 2 holds a folder the erase does not enter: less room than disk 1.
    InsertMedium('A', 2);
    machine_.WriteFile("A:\\KEEP\\PHOTO.JPG", Noise(300000, 3));
    InsertMedium('A', 1);
    // Disk 2 is first medium 2 (refused), then medium 4; disk 3 is medium 3.
    int secondAsked = 0;
    // secondAsked counts the requests for disk 2. The first inserts medium 2, and every later one
    // inserts medium 4.
    ui_.Person = [&](const std::string& text) -> std::optional<TModalResult> {
        if (text == "Please insert disk 1 for backup.")
            InsertMedium('A', 1);
        else if (text == "Please insert disk 2 for backup.")
            InsertMedium('A', ++secondAsked == 1 ? 2 : 4);
        else if (text == "Please insert disk 3 for backup.")
            InsertMedium('A', 3);
        else
            return std::nullopt;
        return mrOk;
    };
    EXPECT_EQ(actions_.BackRest("PELLO", baBackup, blFloppyDrive), aoCompleted);
    // Disk 2 is requested twice under the same number, and the set still ends at disk 3.
    EXPECT_EQ(Prompts(), (std::vector<std::string>{"information: Please insert disk 1 for backup.",
                                                   "information: Please insert disk 2 for backup.",
                                                   "information: Please insert disk 2 for backup.",
                                                   "information: Please insert disk 3 for backup."}));
    // The refused disk keeps its folder and gets no piece of the set.
    InsertMedium('A', 2);
    EXPECT_TRUE(FileExists("A:\\KEEP\\PHOTO.JPG"));
    EXPECT_FALSE(FileExists("A:\\PELLO.zip"));
}

TEST_F(BackupActionsTest, AFileWrittenWhileItIsReadIsLeftOutAndTheRestBackedUp)
{
    // The product writes to its memo file while the backup reads it.
    machine_.WriteFile(kPelloraData + "\\INVOICE.MB", Noise(400000, 5));
    // written makes sure the file is appended to only once, at the first status that names it.
    bool written = false;
    ui_.OnLabel = [&](std::string_view name, std::string_view text) {
        // The status names the file just as the backup starts reading it. The append then makes
        // the bytes read differ from the file now on disk.
        if (name == "LblFile" && text == "TessaroData/Pellora/INVOICE.MB" && !written) {
            written = true;
            std::ofstream(machine_.HostPath(kPelloraData + "\\INVOICE.MB"), std::ios::app) << "appended";
        }
    };
    std::vector<TSkippedFile> told;
    // The hook is called for each file the backup leaves out, at the same time it is added to
    // Skipped().
    actions_.OnFileSkipped = [&](const TSkippedFile& f) { told.push_back(f); };
    ui_.AnswerDialog("C:\\Backups\\PELLO.zip");
    EXPECT_EQ(actions_.BackRest("PELLO", baBackup, blHardDrive), aoCompleted);
    ASSERT_TRUE(written);

    const auto entries = Entries("C:\\Backups\\PELLO.zip");
    // Nine entries: the ten data files, without the one that changed.
    EXPECT_EQ(entries.size(), 9u);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "TessaroData/Pellora/INVOICE.MB"), 0);
    ASSERT_EQ(actions_.Skipped().size(), 1u);
    EXPECT_EQ(actions_.Skipped()[0].Name, "TessaroData/Pellora/INVOICE.MB");
    EXPECT_EQ(actions_.Skipped()[0].Reason, "File changed while it was read");
    EXPECT_EQ(told.size(), 1u);
    // The record says when, and a second box says what is missing and why.
    EXPECT_EQ(Record("PELLO-B", kPfPath), "C:\\Backups");
    // The completion box comes first. A second box then names each left-out entry with its reason.
    EXPECT_EQ(ui_.Boxes(), (std::vector<std::string>{
                               "information: Backup Complete",
                               "information: One file was left out of the backup:\n"
                               "TessaroData/Pellora/INVOICE.MB (File changed while it was read)\n"
                               "Close the product and back it up again to include them.",
                           }));
}

TEST_F(BackupActionsTest, AnArchiveThatFailsItsReadBackNeverReplacesTheLastOne)
{
    ui_.AnswerDialog("C:\\Backups\\PELLO.zip");
    ASSERT_EQ(actions_.BackRest("PELLO", baBackup, blHardDrive), aoCompleted);
    // The archive of the last good backup, to be compared after each failed run.
    const std::string before = ReadFileText(machine_.HostPath("C:\\Backups\\PELLO.zip"));
    const std::string time = Record("PELLO-B", kPfFileName);

    // Damage in an entry's data, and a cut-off end (no central directory).
    const std::function<void(std::string&)> damages[] = {
        [](std::string& bytes) { bytes[bytes.size() / 3] ^= 0x5a; },
        [](std::string& bytes) { bytes.resize(bytes.size() - 30); },
    };
    for (const auto& damage : damages) {
        // A data file that the good archive lacks, so each later run writes a new archive and
        // reads it back.
        machine_.WriteFile(kPelloraData + "\\LATE.DB", Noise(50000, 11));
        std::string seen;
        // Called with the path of the new archive before it is read back. The hook damages that
        // file on disk, so the read-back sees the damage.
        actions_.BeforeReadBack = [&](const std::string& partial) {
            seen = partial;
            std::string bytes = ReadFileText(machine_.HostPath(partial));
            damage(bytes);
            machine_.WriteFile(partial, bytes);
        };
        ui_.AnswerDialog("C:\\Backups\\PELLO.zip");
        try {
            actions_.BackRest("PELLO", baBackup, blHardDrive);
            ADD_FAILURE() << "a damaged archive was taken";
        } catch (const EZpException& e) {
            // Only a non-empty message is required. The two damages fail in different ways.
            EXPECT_NE(std::string(e.what()), "");
        }
        // The new archive is written in a work folder named after the target with ".part-" and a
        // suffix.
        EXPECT_TRUE(seen.starts_with("C:\\Backups\\PELLO.zip.part-")) << seen;
        EXPECT_TRUE(ReadFileText(machine_.HostPath("C:\\Backups\\PELLO.zip")) == before);
        EXPECT_EQ(Record("PELLO-B", kPfFileName), time);
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(machine_.HostPath("C:\\Backups")))
            left.push_back(e.path().filename().string());
        // Only the last good archive remains. The work folder and the damaged archive are removed.
        EXPECT_EQ(left, std::vector<std::string>{"PELLO.zip"});
        EXPECT_EQ(ui_.Cursor(), crDefault);
    }
}

TEST_F(BackupActionsTest, WorkFoldersKilledRunsLeftGoUnlessARunningBackupHoldsThem)
{
    // One a killed run left (its marker, a partial archive and a swap file
    // in it), one a backup still running holds, and one of another archive.
    const std::string marker = "vorn-work 1\nC:\\Backups\\PELLO.zip\n";
    // A folder left by a killed run: the marker names this archive, and the folder holds only
    // files. It is the one folder the backup removes.
    machine_.WriteFile("C:\\Backups\\PELLO.zip.part-1\\.vorn-work", marker);
    machine_.WriteFile("C:\\Backups\\PELLO.zip.part-1\\PELLO.zip", "partial");
    machine_.WriteFile("C:\\Backups\\PELLO.zip.part-1\\VMS1A2B.TMP", "swap");
    // Same marker as the first folder, but a lock is taken on it below, so it counts as a running
    // backup and must stay.
    machine_.WriteFile("C:\\Backups\\PELLO.zip.part-2\\.vorn-work", marker);
    machine_.WriteFile("C:\\Backups\\PELLO.zip.part-2\\PELLO.zip", "being written");
    // Its marker names another archive, so a backup of PELLO.zip leaves it.
    machine_.WriteFile("C:\\Backups\\SEN.zip.part-3\\.vorn-work", "vorn-work 1\nC:\\Backups\\SEN.zip\n");
    machine_.WriteFile("C:\\Backups\\SEN.zip.part-3\\SEN.zip", "another archive's");
    // What this program did not make, under names like its own: a link to
    // the data folder, a user's folder, a marked folder holding a folder.
    const std::string backups = machine_.HostPath("C:\\Backups");
    // A link into the data folder under a work-folder name. It must not be followed and emptied.
    fs::create_directory_symlink(machine_.HostPath(kPelloraData), backups + "/PELLO.zip.part-0");
    // No marker: a user's folder, so it stays.
    machine_.WriteFile("C:\\Backups\\PELLO.zip.part-notes\\NOTES.TXT", "mine");
    // Marked, but holding a subfolder, so it stays.
    machine_.WriteFile("C:\\Backups\\PELLO.zip.part-4\\.vorn-work", marker);
    machine_.WriteFile("C:\\Backups\\PELLO.zip.part-4\\KEEP\\PHOTO.JPG", "a user's");
    // The lock lasts until running goes out of scope at the end of the test, which covers the
    // whole backup.
    const auto running = TFileLock::TryTake("C:\\Backups\\PELLO.zip.part-2");
    ASSERT_TRUE(running);
    // Counts the data folder's entries, so any deletion done through the link would show.
    const size_t dataFiles = std::distance(fs::directory_iterator(machine_.HostPath(kPelloraData)), {});

    ui_.AnswerDialog("C:\\Backups\\PELLO.zip");
    ASSERT_EQ(actions_.BackRest("PELLO", baBackup, blHardDrive), aoCompleted);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(backups))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    // Of the six work-looking names, only the killed run's folder is gone. The new archive is in
    // place beside them.
    EXPECT_EQ(left, (std::vector<std::string>{"PELLO.zip", "PELLO.zip.part-0", "PELLO.zip.part-2", "PELLO.zip.part-4",
                                              "PELLO.zip.part-notes", "SEN.zip.part-3"}));
    EXPECT_EQ(ReadFileText(machine_.HostPath("C:\\Backups\\PELLO.zip.part-2\\PELLO.zip")), "being written");
    EXPECT_EQ(ReadFileText(backups + "/PELLO.zip.part-notes/NOTES.TXT"), "mine");
    EXPECT_EQ(ReadFileText(backups + "/PELLO.zip.part-4/KEEP/PHOTO.JPG"), "a user's");
    EXPECT_EQ(size_t(std::distance(fs::directory_iterator(machine_.HostPath(kPelloraData)), {})), dataFiles);
    // The new archive still holds exactly the ten data files.
    EXPECT_EQ(Entries("C:\\Backups\\PELLO.zip").size(), 10u);
}

TEST_F(BackupActionsTest, ARestoreThatFailsChangesNothingAndNamesTheEntries)
{
    // The folder must exist, because the script creates only the archive.
    fs::create_directories(machine_.HostPath("C:\\Backups"));
    ASSERT_EQ(FileSetAttr(kPelloraData + "\\INVOICE.VAL", faReadOnly | faArchive), 0);
    // The tree before the restore, with attributes, so a replaced read-only file or a new file
    // would show.
    const auto before = Tree(kPelloraData);
    // One entry fails its CRC; the others are whole.
    MakeZip("C:\\Backups\\PELLO.zip",
            {"TessaroData/Pellora/CLIENTS.ADT", "a whole table", "TessaroData/Pellora/INVOICE.DB", "the damaged table",
             "TessaroData/Pellora/NEW.DB", "a table the folder does not have", "TessaroData/Pellora/INVOICE.VAL",
             "over a read-only file"},
            "TessaroData/Pellora/INVOICE.DB");
    ui_.AnswerDialog("C:\\Backups\\PELLO.zip");
    ui_.AnswerBox(mrYes);
    // aoFailed with no exception. The tree matches even for the entries that were whole, so no
    // file was written before every entry was checked.
    EXPECT_EQ(actions_.BackRest("PELLO", baRestore, blHardDrive), aoFailed);
    EXPECT_EQ(Tree(kPelloraData), before);
    // The confirmation, then one error naming the damaged entry and its reason.
    ASSERT_EQ(ui_.Boxes().size(), 2u);
    EXPECT_EQ(ui_.Boxes()[1], "error: Nothing was changed in C:\\TessaroData\\Pellora: one entry of "
                              "\"C:\\Backups\\PELLO.zip\" could not be restored:\n"
                              "TessaroData/Pellora/INVOICE.DB (Failed CRC Check)");
    const auto labels = ui_.LabelTexts("LblFile");
    // The failed restore never shows the completion text.
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "Restore Complete."), 0);
    EXPECT_EQ(ui_.Cursor(), crDefault);

    // The same archive whole: every entry in place, the read-only file
    // replaced, the others of the folder kept, no work folder left.
    MakeZip("C:\\Backups\\PELLO.zip", {"TessaroData/Pellora/CLIENTS.ADT", "a whole table", "TessaroData/Pellora/NEW.DB",
                                       "a new table", "TessaroData/Pellora/INVOICE.VAL", "over a read-only file"});
    ui_.Clear();
    ui_.AnswerDialog("C:\\Backups\\PELLO.zip");
    ui_.AnswerBox(mrYes);
    EXPECT_EQ(actions_.BackRest("PELLO", baRestore, blHardDrive), aoCompleted);
    auto after = Tree(kPelloraData);
    auto expected = before;
    for (const auto& [name, text] : std::map<std::string, std::string>{
             {"CLIENTS.ADT", "a whole table"}, {"NEW.DB", "a new table"}, {"INVOICE.VAL", "over a read-only file"}}) {
        EXPECT_EQ(after[name], "0:" + text) << name; // the archive's attributes
        after.erase(name);
        expected.erase(name);
    }
    // Anything else, such as a work folder left in the data folder, would show up here.
    EXPECT_EQ(after, expected);
    EXPECT_EQ(ui_.LabelTexts("LblFile").back(), "Restore Complete.");
}

TEST_F(BackupActionsTest, ARestoreWritesOnlyTheProductsDataFilesAndRefusesAnotherProductsArchive)
{
    // The folder that the SEN product records name for both the program and the data.
    const std::string sennet = "C:\\Program Files\\TessaroInc\\Sennet";
    const auto before = Tree(sennet);
    fs::create_directories(machine_.HostPath("C:\\Backups"));
    // Pairs of name and text. Only a data-mask name in the data folder, or a bare data-mask name,
    // is a data file of the product.
    MakeZip("C:\\Backups\\SEN.zip", {
                                        "Program Files/TessaroInc/Sennet/SENConnect.ini",
                                        "DataDir=Z:\\etc",
                                        "Program Files/TessaroInc/Sennet/sennetrk.exe",
                                        "another program",
                                        "../../ESCAPED.DB",
                                        "outside",
                                        "Elsewhere/STRAY.DB",
                                        "another folder's",
                                        "Program Files/TessaroInc/Sennet/CRAFTED.DB",
                                        "a data file",
                                        "LOOSE.ADT",
                                        "a diskette backup's data file",
                                    });
    ui_.AnswerDialog("C:\\Backups\\SEN.zip");
    ui_.AnswerBox(mrYes);
    EXPECT_EQ(actions_.BackRest("SEN", baRestore, blHardDrive), aoCompleted);
    auto after = Tree(sennet);
    // Each erase returns 1 when the name was there, so 2 means both data files were written. Every
    // other name is left out of the tree.
    EXPECT_EQ(after.erase("CRAFTED.DB") + after.erase("LOOSE.ADT"), 2u);
    EXPECT_EQ(after, before);
    // The entry with parent steps reaches nothing outside the folder.
    EXPECT_FALSE(fs::exists(machine_.HostPath("C:\\Program Files\\ESCAPED.DB")));
    std::vector<std::string> refused;
    for (const auto& file : actions_.Skipped())
        refused.push_back(file.Name + " (" + file.Reason + ")");
    // Refused entries are listed in archive order, each with the same reason.
    EXPECT_EQ(refused, (std::vector<std::string>{
                           "Program Files/TessaroInc/Sennet/SENConnect.ini (not a data file of Sennet)",
                           "Program Files/TessaroInc/Sennet/sennetrk.exe (not a data file of Sennet)",
                           "../../ESCAPED.DB (not a data file of Sennet)",
                           "Elsewhere/STRAY.DB (not a data file of Sennet)",
                       }));
    // A restore that refused entries does not end with the plain completion text.
    EXPECT_NE(ui_.LabelTexts("LblFile").back(), "Restore Complete.");

    // Pellora's own backup, restored for Sennet: refused whole.
    ui_.Clear();
    ui_.AnswerDialog("C:\\Backups\\PELLO.zip");
    // A real archive of the PELLO product, with entries under its own data folder.
    ASSERT_EQ(actions_.BackRest("PELLO", baBackup, blHardDrive), aoCompleted);
    const auto sennetNow = Tree(sennet);
    ui_.Clear();
    ui_.AnswerDialog("C:\\Backups\\PELLO.zip");
    ui_.AnswerBox(mrYes);
    // Every entry belongs to another product's data folder, so the restore fails as a whole
    // instead of skipping each entry.
    EXPECT_EQ(actions_.BackRest("SEN", baRestore, blHardDrive), aoFailed);
    EXPECT_EQ(Tree(sennet), sennetNow);
    // The message names both products and says the target folder is unchanged.
    EXPECT_EQ(ui_.Boxes().back(), "error: \"C:\\Backups\\PELLO.zip\" holds the data of Pellora, not of Sennet. "
                                  "Nothing was changed in C:\\Program Files\\TessaroInc\\Sennet.");
}

TEST_F(BackupActionsTest, EarlierBackupsAreKeptAndAWorseOneNeverReplacesAGoodOne)
{
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(std::string(kRegistryKey), false));
    // KeepBackups is read from the registry for each backup, so a value written between runs takes
    // effect on the next one.
    reg.WriteString("KeepBackups", "2");
    const std::string archive = "C:\\Backups\\PELLO.zip";
    std::vector<std::string> made;
    // Four backups, each with a different RUN.DB, so every archive is distinct and can be matched
    // to its run.
    for (int n = 0; n < 4; ++n) {
        machine_.WriteFile(kPelloraData + "\\RUN.DB", "run " + std::to_string(n));
        ui_.AnswerDialog(archive);
        ASSERT_EQ(actions_.BackRest("PELLO", baBackup, blHardDrive), aoCompleted);
        made.push_back(machine_.ReadFile(archive));
    }
    // The newest under its own name, the two before it beside it.
    const auto earlier = Generations(archive);
    ASSERT_EQ(earlier.size(), 2u);
    // A generation's name is the archive's base name plus date and time in dotted form, with an
    // optional counter in parentheses, then ".zip".
    EXPECT_TRUE(std::regex_match(earlier[0],
                                 std::regex(R"(C:\\Backups\\PELLO \d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d( \(\d\))?\.zip)")))
        << earlier[0];
    // With 2 kept, runs 2 and 1 remain. The archive of run 0 was removed.
    EXPECT_EQ(machine_.ReadFile(earlier[0]), made[2]);
    EXPECT_EQ(machine_.ReadFile(earlier[1]), made[1]);
    EXPECT_EQ(machine_.ReadFile(archive), made[3]);

    // KeepBackups 0, and a backup that leaves a file out: the last good one
    // stays as an earlier one all the same, and the box says why.
    reg.WriteString("KeepBackups", "0");
    machine_.WriteFile(kPelloraData + "\\INVOICE.MB", Noise(400000, 5));
    // No once-flag this time: every status that names the file appends again, so the backup leaves
    // the file out.
    ui_.OnLabel = [&](std::string_view name, std::string_view text) {
        if (name == "LblFile" && text == "TessaroData/Pellora/INVOICE.MB")
            std::ofstream(machine_.HostPath(kPelloraData + "\\INVOICE.MB"), std::ios::app) << "appended";
    };
    ui_.Clear();
    ui_.AnswerDialog(archive);
    ASSERT_EQ(actions_.BackRest("PELLO", baBackup, blHardDrive), aoCompleted);
    // Removed, so the runs below do not append anymore.
    ui_.OnLabel = nullptr;
    // One generation is kept even with KeepBackups 0, because the new backup left a file out. It
    // is the previous complete archive, made[3].
    ASSERT_EQ(Generations(archive).size(), 1u);
    EXPECT_EQ(machine_.ReadFile(Generations(archive)[0]), made[3]);
    EXPECT_EQ(ui_.Boxes().back(), "information: The previous backup was kept as \"" +
                                      ExtractFileName(Generations(archive)[0]) + "\": this one left files out.");

    // An emptied data folder: nothing written, the archive as it was.
    const std::string last = machine_.ReadFile(archive);
    // Every data file is removed, so the masks find nothing.
    for (const auto& [name, bytes] : DataFiles(kPelloraData))
        fs::remove(machine_.HostPath(kPelloraData + "\\" + name));
    ui_.Clear();
    ui_.AnswerDialog(archive);
    // The backup fails before it writes anything. No generation is added and the archive stays.
    EXPECT_EQ(actions_.BackRest("PELLO", baBackup, blHardDrive), aoFailed);
    EXPECT_EQ(ui_.Boxes(), std::vector<std::string>{"error: No data files found in C:\\TessaroData\\Pellora"});
    EXPECT_EQ(machine_.ReadFile(archive), last);
    EXPECT_EQ(Generations(archive).size(), 1u);
}

TEST_F(BackupActionsTest, AHardDriveBackupOnARemovableDriveIsWrittenBesideTheOldOne)
{
    // Hard-drive mode pointed at the removable drive. The save dialog's answer is used as it is.
    ui_.AnswerDialog("A:\\PELLO.zip");
    ASSERT_EQ(actions_.BackRest("PELLO", baBackup, blHardDrive), aoCompleted);
    const std::string first = machine_.ReadFile("A:\\PELLO.zip");
    machine_.WriteFile(kPelloraData + "\\NEW.DB", "a table added since");
    ui_.AnswerDialog("A:\\PELLO.zip");
    ASSERT_EQ(actions_.BackRest("PELLO", baBackup, blHardDrive), aoCompleted);
    EXPECT_EQ(Entries("A:\\PELLO.zip").size(), 11u);
    // The first archive is kept as an earlier generation beside the new one.
    ASSERT_EQ(Generations("A:\\PELLO.zip").size(), 1u);
    EXPECT_EQ(machine_.ReadFile(Generations("A:\\PELLO.zip")[0]), first);

    // More data than the medium has room for beside the old archive: said
    // before anything is written or deleted.
    const std::string second = machine_.ReadFile("A:\\PELLO.zip");
    // Noise that will not compress, too large to fit on the medium beside the old archive.
    machine_.WriteFile(kPelloraData + "\\SCANS.MB", Noise(1600000, 3));
    ui_.Clear();
    ui_.AnswerDialog("A:\\PELLO.zip");
    EXPECT_EQ(actions_.BackRest("PELLO", baBackup, blHardDrive), aoFailed);
    ASSERT_EQ(ui_.Boxes().size(), 1u);
    // The room check comes before any write or deletion, so the current archive and its one
    // generation stay.
    EXPECT_TRUE(ui_.Boxes()[0].starts_with("error: There is no room on drive A: for the new backup beside the old "
                                           "one"))
        << ui_.Boxes()[0];
    EXPECT_EQ(machine_.ReadFile("A:\\PELLO.zip"), second);
    EXPECT_EQ(Generations("A:\\PELLO.zip").size(), 1u);
}

TEST_F(BackupActionsTest, ARecordTheSettingsRefuseAfterACompleteBackupIsReported)
{
    // An SQL trigger makes every update of the Path table fail with the message "disk full". The
    // archive can be written, but recording it cannot.
    SqlExec(machine_.HostPath(machine_.DataDir() + "\\Path.ADT"),
            "CREATE TRIGGER no_change BEFORE UPDATE ON Path BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    ui_.AnswerDialog("C:\\Backups\\PELLO.zip");
    // The archive is complete, but BackRest returns aoFailed, because the record could not be
    // changed.
    EXPECT_EQ(actions_.BackRest("PELLO", baBackup, blHardDrive), aoFailed);
    EXPECT_EQ(Entries("C:\\Backups\\PELLO.zip").size(), 10u);
    ASSERT_EQ(ui_.Boxes().size(), 1u);
    EXPECT_TRUE(ui_.Boxes()[0].starts_with("error: The backup is complete, but the table PathTab could not record "
                                           "it: "))
        << ui_.Boxes()[0];
    // The box carries the database's own message after the fixed text.
    EXPECT_NE(ui_.Boxes()[0].find("disk full"), std::string::npos) << ui_.Boxes()[0];
    // The record still names the data folder from SetUp.
    EXPECT_EQ(Record("PELLO-B", kPfPath), kPelloraData);
}

TEST_F(BackupActionsTest, MissingFoldersAreNamedInTheUsersWords)
{
    const struct {
        std::string Archive;
        std::function<void()> Before;
        std::string Message;
    } cases[] = {
        {"C:\\NoSuch\\PELLO.zip", [] {}, "The folder C:\\NoSuch does not exist"},
        {"C:\\Backups\\PELLO.zip", [this] { fs::remove_all(machine_.HostPath(kPelloraData)); },
         "The data folder C:\\TessaroData\\Pellora of Pellora does not exist"},
    };
    for (const auto& c : cases) {
        c.Before();
        ui_.AnswerDialog(c.Archive);
        try {
            actions_.BackRest("PELLO", baBackup, blHardDrive);
            ADD_FAILURE() << "no error for " << c.Archive;
        } catch (const Exception& e) {
            // Both are thrown as Exception with the folder named as the user sees it.
            EXPECT_EQ(std::string(e.what()), c.Message);
        }
        // No archive appears at the chosen name in either case.
        EXPECT_FALSE(FileExists(c.Archive));
    }
}

TEST_F(BackupActionsTest, ImageRequestAndEraseLoopAsTheHandlersDescribe)
{
    // The handlers take abort and name by reference. The values before each call show what the
    // handler changes.
    bool abort = false;
    std::string name = "X";
    ui_.AnswerBox(mrOk);
    // Disk 3 is requested with OK, which leaves abort false.
    actions_.ZpZipper1RequestImage(3, name, abort);
    EXPECT_FALSE(abort);
    ui_.AnswerBox(mrCancel);
    // Cancel sets abort to true. The disk number is shown as given, even 0.
    actions_.ZpZipper1RequestImage(0, name, abort);
    EXPECT_TRUE(abort);
    // name is not changed by the handler.
    EXPECT_EQ(name, "X");
    EXPECT_EQ(ui_.Boxes(), (std::vector<std::string>{"confirmation: Please insert disk #3 of the backup set.",
                                                     "confirmation: Please insert disk #0 of the backup set."}));
    // Called directly, the handlers leave the hourglass cursor on.
    EXPECT_EQ(ui_.Cursor(), crHourGlass);

    // A root holding only a folder is not erased at all; plain, hidden and
    // system files go.
    machine_.WriteFile("A:\\SUB\\INNER.DB", "inside");
    // The handler adds 1 before its box, so 4 leads to a request for disk 5.
    actions_.BlankDiskCount = 4;
    ui_.Clear();
    ui_.AnswerBox(mrOk);
    // Preset to true, to show that the handler clears it when the answer is OK.
    abort = true;
    actions_.ZpZipper1RequestBlankDisk(abort);
    EXPECT_FALSE(abort);
    EXPECT_EQ(actions_.BlankDiskCount, 5);
    EXPECT_EQ(ui_.Boxes(), std::vector<std::string>{"information: Please insert disk 5 for backup."});
    // The root holds only a folder, and the erase does not enter folders, so the file inside it
    // remains.
    EXPECT_TRUE(FileExists("A:\\SUB\\INNER.DB"));

    // The next disk is another medium: disk 5 given again would be refused.
    InsertMedium('A', 2);
    for (const char* f : {"A:\\ONE.TXT", "A:\\TWO.DB", "A:\\HIDDEN.SYS"})
        machine_.WriteFile(f, "x");
    // Hidden and system files are also erased.
    ASSERT_EQ(FileSetAttr("A:\\HIDDEN.SYS", faHidden | faSysFile), 0);
    ui_.AnswerBox(mrOk);
    actions_.ZpZipper1RequestBlankDisk(abort);
    // A root with only files ends up empty.
    EXPECT_TRUE(fs::is_empty(machine_.HostPath("A:\\")));
    EXPECT_EQ(ui_.LabelTexts("LblFile").back(), "Writing to diskette ...");
}

} // namespace

TEST_F(BackupActionsTest, AnActionWaitsForAnotherOnTheSameProductThenFailsNamingIt)
{
    // The action waits this long for the product's lock before it gives up.
    actions_.ProductLockWait = std::chrono::milliseconds(300);
    // One lock file per product key in the machine's locks folder. The SEN backup below uses
    // another file and is not held up.
    const std::string lockFile = machine_.Folder() + "/locks/PELLO.lock";
    fs::create_directories(machine_.Folder() + "/locks");
    auto held = TFileLock::TryTakeHostFile(lockFile);
    ASSERT_TRUE(held);
    // The note held with the lock is what the waiting action puts in its status and its error.
    held->WriteNote("A restore of Pellora");
    try {
        actions_.BackRest("PELLO", baBackup, blHardDrive);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        // After the wait the action throws, and the message begins with the holder's note.
        EXPECT_STREQ(e.what(), "A restore of Pellora is running. Try again once it has ended.");
    }
    // One status while waiting. No dialog or box comes before the wait.
    EXPECT_EQ(ui_.LabelTexts("LblFile"), std::vector<std::string>{"A restore of Pellora is running: waiting ..."});
    // No archive appears, because the wait comes before the dialog's name is used.
    EXPECT_FALSE(FileExists("C:\\PELLO.zip"));
    EXPECT_EQ(ui_.Cursor(), crDefault);

    // Another product is not held up; the same one goes on once it ends.
    ui_.AnswerDialog("C:\\SEN.zip");
    EXPECT_EQ(actions_.BackRest("SEN", baBackup, blHardDrive), aoCompleted);
    ui_.AnswerDialog("C:\\PELLO.zip");
    // The wait is longer than the delay before the lock is released, so the backup gets the lock
    // instead of failing.
    actions_.ProductLockWait = std::chrono::seconds(10);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Destroying the held lock releases it while the action is waiting.
        held.reset();
    });
    EXPECT_EQ(actions_.BackRest("PELLO", baBackup, blHardDrive), aoCompleted);
    // Joined after the action, which only returns once the lock was released.
    release.join();
    EXPECT_TRUE(FileExists("C:\\PELLO.zip"));
}

TEST_F(BackupActionsTest, ADiskOfTheSetGivenAgainIsRefusedBeforeItIsErasedAndTheRestoreTakesOnlyTheDiskItAsked)
{
    // Enough noise for exactly two diskettes, as the prompts below show.
    machine_.WriteFile(kPelloraData + "\\SCANS.MB", Noise(2000000, 17));
    const auto original = DataFiles(kPelloraData);
    // Disk 1 stays in the drive at the first request for disk 2.
    int secondAsked = 0;
    // secondAsked counts the requests for disk 2. The first leaves medium 1 in the drive, and
    // later ones insert medium 2.
    ui_.Person = [&](const std::string& text) -> std::optional<TModalResult> {
        if (text == "Please insert disk 1 for backup.")
            InsertMedium('A', 1);
        else if (text == "Please insert disk 2 for backup.")
            InsertMedium('A', ++secondAsked == 1 ? 1 : 2);
        else
            return std::nullopt;
        return mrOk;
    };
    EXPECT_EQ(actions_.BackRest("PELLO", baBackup, blFloppyDrive), aoCompleted);
    // The refusal names the disk's label and asks again for the same number. Prompts keeps it
    // because it contains "Please insert disk".
    const std::string refused = "error: The disk in drive A: is disk 1 of this backup (PKBACK# 001) and is not "
                                "erased. Please insert disk 2.";
    EXPECT_EQ(Prompts(), (std::vector<std::string>{"information: Please insert disk 1 for backup.",
                                                   "information: Please insert disk 2 for backup.", refused,
                                                   "information: Please insert disk 2 for backup."}));
    // Only two disks were written, each labelled with its own number.
    for (int n = 1; n <= 2; ++n) {
        InsertMedium('A', n);
        std::string label;
        ASSERT_TRUE(GetVolumeLabel("A:\\", label));
        EXPECT_EQ(label, "PKBACK# 00" + std::to_string(n));
    }

    // The restore asks for disk 1 and is given disk 2 first, then a disk of
    // another set under the right label: both refused, nothing skipped.
    InsertMedium('A', 7);
    // Noise under the set's archive name, with disk 1's label: a disk from another set that looks
    // right.
    machine_.WriteFile("A:\\PELLO.zip", Noise(5000, 3));
    ASSERT_TRUE(SetVolumeLabel("A:\\", "PKBACK# 001"));
    for (const auto& [name, bytes] : original)
        fs::remove(machine_.HostPath(kPelloraData + "\\" + name));
    ui_.Clear();
    int firstAsked = 0;
    // The last-disk request gets medium 2. The first request for disk 1 gets medium 2, the second
    // medium 7, and every later one medium 1, since min keeps the index at 2.
    ui_.Person = [&](const std::string& text) -> std::optional<TModalResult> {
        if (text == "Insert the last disk in the spanned disk set")
            InsertMedium('A', 2);
        else if (text == "Insert disk number 1 of the spanned disk set")
            InsertMedium('A', std::array{2, 7, 1}[std::min(firstAsked++, 2)]);
        else if (text == "Insert disk number 2 of the spanned disk set")
            InsertMedium('A', 2);
        else if (text.starts_with("Would you like"))
            return mrYes;
        else
            return std::nullopt;
        return mrOk;
    };
    InsertMedium('A', 1);
    EXPECT_EQ(actions_.BackRest("PELLO", baRestore, blFloppyDrive), aoCompleted);
    const auto restoreBoxes = ui_.Boxes();
    // Each refusal appears exactly once. The wrong number is refused by the label, and the false
    // disk 1 by its contents.
    for (const char* why : {"error: The disk in drive A: is disk 2 of a backup set (PKBACK# 002), not disk 1.",
                            "error: The disk in drive A: is not disk 1 of this backup set: it belongs to another one."})
        EXPECT_EQ(std::count(restoreBoxes.begin(), restoreBoxes.end(), why), 1)
            << why << ::testing::PrintToString(restoreBoxes);
    // Every data file comes back although two wrong disks were offered, and no entry is skipped.
    EXPECT_EQ(DataFiles(kPelloraData), original);
    EXPECT_TRUE(actions_.Skipped().empty());
}

TEST_F(BackupActionsTest, CompressionThreadsChangeNeitherTheArchiveNorWhatTheReadBackFinds)
{
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(std::string(kRegistryKey), false));
    std::map<std::string, std::string> archives, failures;
    for (const char* threads : {"1", "3"}) {
        // Read for each backup, so the second round writes with 3 threads.
        reg.WriteString("CompressionThreads", threads);
        const std::string archive = std::string("C:\\Backups\\T") + threads + ".zip";
        ui_.AnswerDialog(archive);
        ASSERT_EQ(actions_.BackRest("PELLO", baBackup, blHardDrive), aoCompleted) << threads;
        // The archives from both thread counts are compared after the loop.
        archives[threads] = ReadFileText(machine_.HostPath(archive));
        // The same damage is found in the same entry first.
        actions_.BeforeReadBack = [this](const std::string& partial) {
            std::string bytes = ReadFileText(machine_.HostPath(partial));
            bytes[bytes.size() / 3] ^= 0x5a;
            machine_.WriteFile(partial, bytes);
        };
        ui_.AnswerDialog(std::string("C:\\Backups\\D") + threads + ".zip");
        try {
            actions_.BackRest("PELLO", baBackup, blHardDrive);
            ADD_FAILURE() << "a damaged archive was taken";
        } catch (const EZpException& e) {
            // The failure message of each thread count. The messages are compared after the loop.
            failures[threads] = e.what();
        }
        // Cleared, so the next round's good backup is not damaged.
        actions_.BeforeReadBack = nullptr;
    }
    // Both archives are built from the same data folder and must match byte for byte.
    EXPECT_TRUE(archives["1"] == archives["3"]);
    EXPECT_NE(failures["1"], "");
    // The read-back reports the same failure with 3 threads as with 1.
    EXPECT_EQ(failures["3"], failures["1"]);
}
