// The settings store over real table files: cursor rules, the path and
// defaults records, and what happens when the files are damaged, read-only
// or held by another process.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/TableEngine.h"
#include "app/SettingsStore.h"
#include "tests/app/TableFiles.h"

namespace fs = std::filesystem;

namespace {

class SettingsStore : public ::testing::Test {
protected:
    // Each test gets a fresh temporary folder with newly created table files and one open
    // connection on it. Every TDbTable in a test shares that connection. The 200 ms busy timeout
    // is set before Connect, and the lock test below expects it to appear as "waited 0.2 s" in its
    // messages.
    void SetUp() override
    {
        dir_ = MakeTempFolder("vorn-store");
        CreateTableFiles(dir_);
        conn_.SetConnectPath(dir_.string());
        conn_.SetBusyTimeoutMs(200);
        conn_.Connect();
    }
    // Removes the whole folder, including any file or journal a test left behind, so no state
    // carries over to the next test.
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    TDbConnection conn_;
};

// Reads a whole file in binary mode so a test can prove it is unchanged byte for byte. Callers
// check that the file exists first, so the result for a missing file is never used.
std::string FileBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST_F(SettingsStore, PathTableFollowsKeyOrderAndFindKeepsPositionOnAMiss)
{
    // The rows are inserted out of key order, and one row has trailing blanks in two fields, so
    // the checks below can see both index order and trimming.
    SqlExec(dir_ / "Path.ADT",
            "INSERT INTO Path VALUES ('TALM','c:\\t','talmeqex.exe'),('$LOC','1',''),('PELLO','c:\\p   ','p.exe  ')");
    TDbTable path(conn_, "PathTab", "Path.ADT");
    // The index field is named in upper case, while the first read below asks for it in lower
    // case.
    path.SetIndexFieldNames("PFPRODUCT");
    // After Open the cursor stands on the first record in index order. That is "$LOC", because '$'
    // sorts before any letter.
    path.Open();
    EXPECT_EQ(path.FieldText("pfproduct"), "$LOC"); // fields found without case

    std::vector<std::string> order;
    // Walks from First until Eof. The expected order is byte order of the keys: '$' before 'P'
    // before 'T', not insertion order.
    for (path.First(); !path.Eof(); path.Next())
        order.push_back(path.FieldText(kPfProduct));
    EXPECT_EQ(order, (std::vector<std::string>{"$LOC", "PELLO", "TALM"}));

    // A hit makes the found record current, so the following FieldText calls read that record's
    // fields.
    ASSERT_TRUE(path.FindKey("PELLO"));
    EXPECT_EQ(path.FieldText(kPfPath), "c:\\p"); // trailing blanks removed
    EXPECT_EQ(path.FieldText(kPfFileName), "p.exe");
    // Only an exact key matches; every miss leaves PELLO current.
    for (const char* miss : {"pello", "PELL", "PELLO ", "", "SEN"}) {
        EXPECT_FALSE(path.FindKey(miss)) << miss;
        EXPECT_EQ(path.FieldText(kPfProduct), "PELLO") << miss;
    }
    // An unknown field name throws rather than returning empty text.
    EXPECT_THROW(path.FieldText("NoSuchField"), EDbError);
}

TEST_F(SettingsStore, GetPathDataAppendsOnlyWhenAskedAndLeavesTheRecordCurrent)
{
    // The table is only constructed here, not opened.
    TDbTable path(conn_, "PathTab", "Path.ADT");
    path.SetIndexFieldNames("PFPRODUCT");
    // Opens a closed table itself.
    EXPECT_TRUE(GetPathData("$LOC", "1", "", true, path));
    EXPECT_TRUE(GetPathData("SEN", "c:\\program files\\tessaroinc\\sennet", "sennetrk.exe", true, path));
    // The record just appended is the current one.
    EXPECT_EQ(path.FieldText(kPfFileName), "sennetrk.exe");

    // A second call with other defaults finds the stored record unchanged.
    EXPECT_TRUE(GetPathData("SEN", "elsewhere", "other.exe", true, path));
    EXPECT_EQ(path.FieldText(kPfPath), "c:\\program files\\tessaroinc\\sennet");

    // A missing key without adding: false, and SEN stays current.
    EXPECT_FALSE(GetPathData("CORV", "x", "y", false, path));
    EXPECT_EQ(path.FieldText(kPfProduct), "SEN");
    // Only "$LOC" and "SEN" exist, which confirms that CORV was not added.
    EXPECT_EQ(path.RecordCount(), 2);
}

TEST_F(SettingsStore, SetPathDataUpdatesOrAppendsAndAnotherProcessSeesIt)
{
    TDbTable path(conn_, "PathTab", "Path.ADT");
    path.SetIndexFieldNames("PFPRODUCT");
    // The first call on the closed table appends the key. The second call updates the same record
    // instead of adding another, so the count below stays at two together with "$LOC".
    SetPathData("PELLO-B", "A:\\", "12/11/2026 10:00:00", path);
    SetPathData("PELLO-B", "D:\\Backups", "12/11/2026 11:30:05", path);
    SetPathData("$LOC", "0", "", path);
    EXPECT_EQ(path.RecordCount(), 2);
    // The record stored last is left current.
    EXPECT_EQ(path.FieldText(kPfProduct), "$LOC");

    // Reads the file directly through SQLite. ORDER BY 1 sorts the joined text, so "$LOC" comes
    // first. The third field can hold a date-time text, not only a file name.
    EXPECT_EQ(SqlQuery(dir_ / "Path.ADT", "SELECT PfProduct||'|'||PfPath||'|'||PfFileName FROM Path ORDER BY 1"),
              "$LOC|0|\nPELLO-B|D:\\Backups|12/11/2026 11:30:05\n");
}

TEST_F(SettingsStore, EditReadsTheRecordAfreshFromTheFile)
{
    // The record is written through a separate SQLite connection before the component opens the
    // table.
    SqlExec(dir_ / "Path.ADT", "INSERT INTO Path VALUES ('$NAME','Ann','')");
    TDbTable path(conn_, "PathTab", "Path.ADT");
    path.SetIndexFieldNames("PFPRODUCT");
    path.Open();
    EXPECT_EQ(path.FieldText(kPfPath), "Ann");
    // The file is changed outside the component after Open, so the cursor's copy of the record is
    // now stale.
    SqlExec(dir_ / "Path.ADT", "UPDATE Path SET PfPath='Bob', PfFileName='kept'");
    // Edit rereads the current record from the file, so the outside change becomes visible before
    // anything is written.
    path.Edit();
    EXPECT_EQ(path.FieldText(kPfPath), "Bob");
    path.SetFieldText(kPfPath, "Cy");
    path.Post();
    // Only the changed field is written: the other one keeps the file's value.
    EXPECT_EQ(SqlQuery(dir_ / "Path.ADT", "SELECT PfPath||'|'||PfFileName FROM Path"), "Cy|kept\n");
}

TEST_F(SettingsStore, AFailedStoreChangesNothingAndDropsTheEdit)
{
    SqlExec(dir_ / "Path.ADT", "INSERT INTO Path VALUES ('SEN','c:\\s','s.exe')");
    TDbTable path(conn_, "PathTab", "Path.ADT");
    path.SetIndexFieldNames("PFPRODUCT");
    path.Open();
    // Append starts a new record buffer in insert state. The current stored record is not touched
    // until Post.
    path.Append();
    path.SetFieldText(kPfProduct, "SEN"); // duplicate key: the insert fails
    path.SetFieldText(kPfPath, "new");
    try {
        // The insert is rejected because "SEN" already exists, and Post throws.
        path.Post();
        FAIL() << "duplicate key stored";
    } catch (const EDbError& e) {
        // rfind(prefix, 0) == 0 checks that the text starts with the prefix. Every error text
        // starts with the table's component name and a colon.
        EXPECT_EQ(std::string(e.what()).rfind("PathTab: ", 0), 0u) << e.what();
    }
    // After the failed Post, the state is back to browse, the appended buffer is gone and the
    // original record is current with its stored values.
    EXPECT_EQ(path.State(), dsBrowse);
    EXPECT_EQ(path.FieldText(kPfProduct), "SEN");
    EXPECT_EQ(path.FieldText(kPfPath), "c:\\s");
    EXPECT_EQ(path.RecordCount(), 1);
    // The swallowed error of GetPathData's append reports false.
    SqlExec(dir_ / "Path.ADT", "CREATE TRIGGER no_add BEFORE INSERT ON Path BEGIN SELECT RAISE(ABORT,'full'); END");
    // CORV is missing and adding is allowed, but the append fails. GetPathData catches the error
    // and returns false instead of throwing.
    EXPECT_FALSE(GetPathData("CORV", "c", "c.exe", true, path));
    EXPECT_EQ(path.State(), dsBrowse);
    // SetPathData gives no result. Its failed append does not throw either, and the unchanged
    // record count is the only sign of the failure.
    SetPathData("TALM", "t", "t.exe", path); // swallowed too
    EXPECT_EQ(path.RecordCount(), 1);
}

TEST_F(SettingsStore, DefaultsRecordIsInsertedByTheFirstStoreThenUpdated)
{
    // No index field is set on this table. It is opened on demand by the helper functions.
    TDbTable defaults(conn_, "Defaults", "Defaults.ADT");
    // An empty Defaults table reads as empty text, not as an error.
    EXPECT_EQ(ReadDefaultFloppy(defaults), "");
    WriteDefaultFloppy(defaults, "A");
    EXPECT_EQ(ReadDefaultFloppy(defaults), "A");
    WriteDefaultFloppy(defaults, "B");
    // The query returns a single row, so the second write updated the first record rather than
    // inserting another.
    EXPECT_EQ(SqlQuery(dir_ / "Defaults.ADT", "SELECT DeFloppy FROM Defaults"), "B\n");

    // A pending change is completed rather than restarted.
    defaults.Edit();
    defaults.SetFieldText(kDeFloppy, "Q");
    // WriteDefaultFloppy posts the pending edit with its own value. The "Q" is never stored, and
    // no second record appears.
    WriteDefaultFloppy(defaults, "C");
    EXPECT_EQ(SqlQuery(dir_ / "Defaults.ADT", "SELECT DeFloppy FROM Defaults"), "C\n");
}

TEST_F(SettingsStore, BadTableFilesGiveTheComponentsErrorAndAreLeftAlone)
{
    struct Case {
        const char* what;
        // The special content "\x01" is a marker: that case writes a valid database that has no
        // tables.
        std::string content; // empty: no file at all
        const char* expected;
    };
    // Each expected text is the engine's message prefixed with the component name, or the
    // component's own text when the file holds no table.
    const Case cases[] = {
        {"missing file", "", "PathTab: unable to open database file"},
        {"not a database", std::string(4096, 'x'), "PathTab: file is not a database"},
        {"text file", "PfProduct,PfPath\nPELLO,c:\\\n", "PathTab: file is not a database"},
        {"empty database", "\x01", "PathTab: no table in Path.ADT"},
    };
    for (const auto& c : cases) {
        const fs::path file = dir_ / "Path.ADT";
        fs::remove(file);
        if (c.content == "\x01")
            SqlExec(file, "PRAGMA user_version=1");
        else if (!c.content.empty())
            std::ofstream(file, std::ios::binary) << c.content;
        // Records the bytes before the attempt, so the check after it can prove the file was left
        // alone.
        const std::string before = fs::exists(file) ? FileBytes(file) : "";

        TDbTable path(conn_, "PathTab", "Path.ADT");
        path.SetIndexFieldNames("PFPRODUCT");
        try {
            // GetPathData opens the closed table itself, so the open error surfaces from this
            // call. Adding is allowed, so any write that got through would show in the file check
            // below.
            GetPathData("$LOC", "1", "", true, path);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const EDbError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.expected, 0), 0u) << c.what << ": " << e.what();
        }
        // A failed open leaves the table closed.
        EXPECT_FALSE(path.Active()) << c.what;
        // For the missing-file case, opening must not create the file.
        EXPECT_EQ(fs::exists(file), !c.content.empty()) << c.what << ": a file was created";
        if (fs::exists(file)) {
            EXPECT_EQ(FileBytes(file), before) << c.what << ": file changed";
        }
    }
}

TEST_F(SettingsStore, ATableLockedByAnotherProcessGivesAnErrorWithoutHanging)
{
    TDbTable path(conn_, "PathTab", "Path.ADT");
    path.SetIndexFieldNames("PFPRODUCT");
    // Both tables are opened before the files are locked, so the errors below come from the read
    // and the store themselves, not from Open.
    path.Open();
    TDbTable defaults(conn_, "Defaults", "Defaults.ADT");
    defaults.Open();

    // The files stay held until the end of the test. The expected messages show that the engine
    // sees them as in use by another program.
    HeldLock lock(dir_ / "Path.ADT");
    HeldLock lock2(dir_ / "Defaults.ADT");
    const auto start = std::chrono::steady_clock::now();
    try {
        GetPathData("$LOC", "1", "", true, path);
        FAIL() << "read through an exclusive lock";
    } catch (const EDbError& e) {
        // The text names the component, the file, the wait taken from the 200 ms busy timeout, and
        // then the engine's own text.
        EXPECT_STREQ(e.what(), "PathTab: Path.ADT is in use by another program (waited 0.2 s): database is locked");
    }
    try {
        WriteDefaultFloppy(defaults, "A");
        FAIL() << "stored through an exclusive lock";
    } catch (const EDbError& e) {
        EXPECT_STREQ(e.what(),
                     "Defaults: Defaults.ADT is in use by another program (waited 0.2 s): database is locked");
    }
    // Staying well under five seconds shows that both calls gave up after their busy timeout
    // instead of waiting on.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The refused store does not leave the Defaults table stuck in edit state.
    EXPECT_EQ(defaults.State(), dsBrowse);
}

TEST_F(SettingsStore, ProcessesStoringAtOnceLoseNothing)
{
    constexpr int kProcesses = 4;
    // Four processes each run forty rounds, so every key's last stored value is "39".
    constexpr int kRounds = 40;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        // Each child inherits the fixture's folder path but builds its own connection after the
        // fork.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failures = 0;
            try {
                TDbConnection conn;
                conn.SetConnectPath(dir_.string());
                // The 10 s busy timeout lets a child wait out the other children's writes instead
                // of failing on a momentary lock.
                conn.SetBusyTimeoutMs(10000);
                conn.Connect();
                TDbTable path(conn, "PathTab", "Path.ADT");
                path.SetIndexFieldNames("PFPRODUCT");
                for (int r = 0; r < kRounds; ++r) {
                    // Each process has its own key, "K0" to "K3", so only the "$LOC" record is
                    // shared between processes.
                    const std::string key = "K" + std::to_string(p);
                    SetPathData(key, std::to_string(r), "", path);
                    // The shared record: each process appends it if missing.
                    GetPathData("$LOC", "1", "", true, path);
                    // Reads its own key back. A miss, or a value other than this round's, counts
                    // as a lost store.
                    if (!GetPathData(key, "", "", false, path) || path.FieldText(kPfPath) != std::to_string(r))
                        ++failures;
                }
            } catch (...) {
                // An exception gives exit code 100, which is above the most failures the rounds
                // can count (40), so it can be told apart in the status.
                failures = 100;
            }
            // _exit ends the child without returning into the test framework. That keeps the child
            // from running TearDown, which would remove the shared folder, and from running later
            // tests.
            _exit(failures);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A child passes only if it exited normally with zero failures.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    }
    // Checks that the file survived the concurrent writers without damage.
    EXPECT_EQ(SqlQuery(dir_ / "Path.ADT", "PRAGMA integrity_check"), "ok\n");
    EXPECT_EQ(SqlQuery(dir_ / "Path.ADT", "SELECT PfProduct||'='||PfPath FROM Path ORDER BY 1"),
              "$LOC=1\nK0=39\nK1=39\nK2=39\nK3=39\n");
}

TEST_F(SettingsStore, AReadOnlyDataFolderRefusesStoresAndKeepsTheFiles)
{
    // There are three situations. An ordinary user who can write the folder makes it read-only.
    // Root instead runs the child as an unprivileged user. An ordinary user who already cannot
    // write changes nothing.
    if (geteuid() != 0 && access(dir_.c_str(), W_OK) == 0) {
        // Ordinary user: make the folder and files read-only for ourselves.
        fs::permissions(dir_ / "Path.ADT", fs::perms::owner_read | fs::perms::group_read);
        fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    } else if (geteuid() == 0) {
        // root writes everywhere: run the check as an unprivileged user
        // who can read the folder but not write it.
        fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        // Checks each ancestor folder up to, but not including, the filesystem root with
        // access(X_OK). The test is skipped if any of them fails.
        for (fs::path p = dir_.parent_path(); p != p.root_path(); p = p.parent_path())
            if (access(p.c_str(), X_OK) != 0)
                GTEST_SKIP() << "temporary folder not reachable by an unprivileged user";
    }
    // Taken before the child runs, for the byte comparison afterwards.
    const std::string before = FileBytes(dir_ / "Path.ADT");
    // The pipe carries the child's outcome text back to the parent.
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(pipefd[0]);
        std::string result;
        // The group is changed before the user, because once setuid drops root the process can no
        // longer change its group.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            result = "setuid failed";
        else {
            try {
                TDbConnection conn;
                conn.SetConnectPath(dir_.string());
                conn.SetBusyTimeoutMs(200);
                conn.Connect();
                TDbTable path(conn, "PathTab", "Path.ADT");
                path.SetIndexFieldNames("PFPRODUCT");
                path.Open();
                path.Append();
                path.SetFieldText(kPfProduct, "PELLO");
                // Post is the step expected to fail, since Open and Append need no write to the
                // file.
                path.Post();
                result = "stored";
            } catch (const EDbError& e) {
                result = e.what();
            }
        }
        (void)!write(pipefd[1], result.data(), result.size());
        _exit(0);
    }
    // The parent closes its write end so that read sees end of file once the child exits.
    close(pipefd[1]);
    char buf[512];
    std::string result;
    ssize_t n;
    // Reads until end of file, because the text may arrive in several pieces.
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0)
        result.append(buf, static_cast<size_t>(n));
    close(pipefd[0]);
    waitpid(pid, nullptr, 0);
    // Gives the folder back to its owner so TearDown can remove it, whichever branch ran above.
    fs::permissions(dir_, fs::perms::owner_all);
    if (result == "setuid failed")
        GTEST_SKIP() << "cannot become an unprivileged user here";
    // The child's text must start with the engine's read-only message. The text "stored" would
    // mean the write got through.
    EXPECT_EQ(result.rfind("PathTab: attempt to write a readonly database", 0), 0u) << result;
    EXPECT_EQ(FileBytes(dir_ / "Path.ADT"), before);
    // A journal left behind would mean a write was started in the folder.
    EXPECT_FALSE(fs::exists(dir_ / "Path.ADT-journal"));
}
