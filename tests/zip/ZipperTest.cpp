// Writing archives through the zipper, judged by our reader and by peers
// (unzip, zipinfo, 7z, Python's zipfile) where they are installed.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "platform/Drives.h"
#include "zip/deflate/Errors.h"
#include "zip/Extractor.h"
#include "zip/ZipFileSystem.h"
#include "zip/Zipper.h"
#include "ZipTestSupport.h"

using namespace ziptest;

namespace {

// One IncludeFiles call is made per mask; a name with no extension matches none of them, which is
// why README is left out.
const char* kMasks[] = {"*.ad*", "*.db", "*.px", "*.mb", "*.x*", "*.y*", "*.val"};

// One OnProcessItemFailure call as the tests record it: the item's stored name and the process,
// error class and code it reported, kept in call order.
struct TFailure {
    std::string name;
    TZpProcessType process;
    TZpErrorClass errorClass;
    int code;
};

class ZpZipperTest : public TMachineFixture {
protected:
    // Backs C:\Data up the way the utility does: one IncludeFiles per mask.
    void Backup(const std::string& archive, std::vector<TFailure>* failures = nullptr)
    {
        TZpZipper zipper;
        zipper.SetBaseDirectory("C:\\Data");
        // The pointer is captured by value; when it is null, failures are still delivered here but
        // dropped.
        zipper.OnProcessItemFailure = [failures](TZpBaseBrowser&, TZpArchiveItem& item, TZpProcessType pt,
                                                 TZpErrorClass ec, int code) {
            if (failures)
                failures->push_back({item.FileName(), pt, ec, code});
        };
        // SetFileName must come before IncludeFiles: without an open archive IncludeFiles throws
        // EZpNoArchive, as the last test checks.
        zipper.SetFileName(archive);
        for (const char* mask : kMasks)
            zipper.IncludeFiles(std::string("C:\\Data\\") + mask, 0);
        // Close is where the included items are read and written into the archive.
        zipper.Close();
    }

    struct TEntry {
        TZpZipDirectoryFileHeader header;
        std::string name;
    };
    // Maps each stored name to a copy of its central header; with a duplicate name only the last
    // item would remain.
    std::map<std::string, TEntry> ReadEntries(const std::string& archive)
    {
        TZpUnZipper unzipper;
        unzipper.SetFileName(archive);
        std::map<std::string, TEntry> out;
        for (int i = 0; i < unzipper.Count(); ++i) {
            // The cast to TZpZipItem gives access to the central header the engine read.
            auto& item = static_cast<TZpZipItem&>(unzipper.Item(i));
            out[item.FileName()] = {item.Header, item.FileName()};
        }
        return out;
    }
};

} // namespace

TEST_F(ZpZipperTest, DataFolderBackupIsReadableByUsAndByPeers)
{
    // Text bytes deflate well, while 70,000 random bytes do not and are expected to be stored; the
    // two accented names test code page handling.
    std::map<std::string, std::string> wanted = {
        {"ORDERS.ADT", TextBytes(200000)},
        {"ORDERS.ADI", TextBytes(3000, 3)},
        {"cust.db", TextBytes(5000, 4)},
        {"form.px", "px"},
        {"memo.mb", RandomBytes(70000)}, // incompressible: stored
        {"book.xls", TextBytes(100, 5)},
        {"y.yg0", "y"},
        {"check.val", "v"},
        {"empty.adt", ""},
        {"caf\xC3\xA9.adt", "accented name"},
        {"\xCE\xA9mega.adt", "no Windows-1252 form"},
        {"README", "no extension"},
    };
    // PROGRAM.EXE and notes.txt match no mask; hidden.adt and sys.db match one but carry the
    // hidden or system attribute set below.
    const std::map<std::string, std::string> unwanted = {
        {"PROGRAM.EXE", "MZ"},
        {"notes.txt", "t"},
        {"hidden.adt", "h"},
        {"sys.db", "s"},
    };
    for (auto& [n, d] : wanted)
        WriteFile(C("Data/" + n), d);
    for (auto& [n, d] : unwanted)
        WriteFile(C("Data/" + n), d);
    // A matching file in a subfolder must not appear, since IncludeFiles does not descend into
    // folders.
    WriteFile(C("Data/Sub/inner.adt"), "subfolders are not searched");
    ASSERT_TRUE(ZpFileSetAttr("C:\\Data\\hidden.adt", faHidden | faArchive));
    ASSERT_TRUE(ZpFileSetAttr("C:\\Data\\sys.db", faSysFile | faArchive));
    fs::create_directories(C("Backup"));

    std::vector<TFailure> failures;
    Backup("C:\\Backup\\PELLO.zip", &failures);
    EXPECT_TRUE(failures.empty());

    auto entries = ReadEntries("C:\\Backup\\PELLO.zip");
    std::set<std::string> names;
    for (auto& [n, e] : entries)
        names.insert(n);
    // With masks given as full paths, stored names come out with the "Data/" prefix.
    std::set<std::string> expected;
    for (auto& [n, d] : wanted)
        if (n != "README") // no mask matches a name without an extension
            expected.insert("Data/" + n);
    EXPECT_EQ(names, expected);

    // The stored entry needs version 10 and the deflated one 20, so each entry's needed version
    // follows its method.
    const auto& memo = entries.at("Data/memo.mb").header;
    EXPECT_EQ(memo.CompressionMethod, 0);
    EXPECT_EQ(memo.VersionNeededToExtract, 10);
    const auto& orders = entries.at("Data/ORDERS.ADT").header;
    EXPECT_EQ(orders.CompressionMethod, 8);
    EXPECT_EQ(orders.VersionNeededToExtract, 20);
    EXPECT_EQ(orders.VersionMadeBy, 0x0014);
    // A zero-length file is stored, with a CRC and compressed size of 0.
    const auto& empty = entries.at("Data/empty.adt").header;
    EXPECT_EQ(empty.CompressionMethod, 0);
    EXPECT_EQ(empty.Crc32, 0u);
    EXPECT_EQ(empty.CompressedSize, 0u);
    EXPECT_EQ(empty.VersionNeededToExtract, 10);
    const auto& cafe = entries.at("Data/caf\xC3\xA9.adt").header;
    // The plain ASCII name keeps VersionMadeBy 0x0014, while the accented name gets 0x0B14.
    EXPECT_EQ(cafe.VersionMadeBy, 0x0B14);
    EXPECT_EQ(cafe.FileName, "Data/caf\xE9.adt"); // Windows-1252 in the record
    EXPECT_EQ(cafe.GeneralPurposeFlags & kZpFlagUtf8, 0);
    // Only the archive attribute is set in the low byte, because the test files were written with
    // no other attributes.
    EXPECT_EQ(orders.ExternalFileAttributes & 0xFF, uint32_t(faArchive));
    // A name the ANSI code page cannot hold is kept whole, as flagged UTF-8.
    const auto& omega = entries.at("Data/\xCE\xA9mega.adt").header;
    EXPECT_EQ(omega.FileName, "Data/\xCE\xA9mega.adt");
    EXPECT_NE(omega.GeneralPurposeFlags & kZpFlagUtf8, 0);
    // The peer must list the omega name in UTF-8, showing that the flag is set where a peer reads
    // it.
    if (fs::exists("/usr/bin/python3")) {
        const TRun r = RunCommand(
            "/usr/bin/python3 -c 'import sys,zipfile; print(\"\\n\".join(zipfile.ZipFile(sys.argv[1]).namelist()))' " +
            Quote(C("Backup/PELLO.zip").string()));
        EXPECT_NE(r.output.find("Data/\xCE\xA9mega.adt"), std::string::npos) << r.output;
    }

    ExpectPeersAccept(C("Backup/PELLO.zip"));

    // Extracting brings every byte back.
    TZpUnZipper unzipper;
    fs::create_directories(C("Restore"));
    unzipper.SetBaseDirectory("C:\\Restore");
    unzipper.SetFileName("C:\\Backup\\PELLO.zip");
    unzipper.ExtractMatching("*.*");
    for (auto& [n, d] : wanted) {
        if (n != "README") {
            // Files are read straight from C:\Restore, not Restore/Data, so this extraction puts
            // entries there without their stored folder.
            EXPECT_EQ(ReadFile(C("Restore/" + n)), d) << n;
        }
    }
}

TEST_F(ZpZipperTest, LargeDatabaseLikeFileRoundTrips)
{
    // 50 MB of fixed-size records: repetitive, like a table file.
    std::string table;
    // The table is 50 MiB; the leading field of each record counts records already appended.
    table.reserve(50u << 20);
    std::mt19937 gen(11);
    char record[128];
    while (table.size() < (50u << 20)) {
        std::snprintf(record, sizeof record, "%08u|Customer %05u|%-40s|%10.2f|\r\n", unsigned(table.size() / 96),
                      unsigned(gen() % 90000), "Street of somewhere", (gen() % 1000000) / 100.0);
        table.append(record, 96);
    }
    WriteFile(C("Data/BIG.DB"), table);
    fs::create_directories(C("Backup"));
    Backup("C:\\Backup\\BIG.zip");
    const auto entries = ReadEntries("C:\\Backup\\BIG.zip");
    ASSERT_EQ(entries.size(), 1u);
    // The whole 50 MiB size fits the 32-bit size field, so a plain equality holds.
    EXPECT_EQ(entries.begin()->second.header.UncompressedSize, table.size());
    // Deflate has to reach better than one third on this repetitive data for the check to pass.
    EXPECT_LT(entries.begin()->second.header.CompressedSize, table.size() / 3);
    ExpectPeersAccept(C("Backup/BIG.zip"));
}

TEST_F(ZpZipperTest, NoMatchingFileLeavesAnEmptyArchiveFile)
{
    WriteFile(C("Data/notes.txt"), "not a data file");
    fs::create_directories(C("Backup"));
    TZpZipper zipper;
    zipper.SetBaseDirectory("C:\\Data");
    zipper.SetFileName("C:\\Backup\\NONE.zip");
    // SetFileName creates the file at once, with zero length, before anything is included.
    EXPECT_TRUE(fs::exists(C("Backup/NONE.zip"))); // created at once
    EXPECT_EQ(fs::file_size(C("Backup/NONE.zip")), 0u);
    for (const char* mask : kMasks)
        zipper.IncludeFiles(std::string("C:\\Data\\") + mask, 0);
    zipper.Close();
    // With nothing included, Close leaves the file at zero bytes instead of writing an end record.
    EXPECT_EQ(fs::file_size(C("Backup/NONE.zip")), 0u);
    // Such a file cannot be restored from.
    TZpUnZipper unzipper;
    // A zero-length file is not an archive, so opening it throws EZpBadStream.
    EXPECT_THROW(unzipper.SetFileName("C:\\Backup\\NONE.zip"), EZpBadStream);
}

TEST_F(ZpZipperTest, FailuresAreReportedPerItemAndTheRestIsWritten)
{
    WriteFile(C("Data/A.ADT"), "upper");
    // The two names differ only in case, so the second one included is refused as a duplicate with
    // code 7.
    WriteFile(C("Data/a.adt"), "lower"); // same stored name but for case
    WriteFile(C("Data/gone.db"), "deleted before the write");
    WriteFile(C("Data/kept.db"), "kept");
    fs::create_directories(C("Backup"));
    std::vector<TFailure> failures;
    TZpZipper zipper;
    zipper.SetBaseDirectory("C:\\Data");
    zipper.OnProcessItemFailure = [&](TZpBaseBrowser&, TZpArchiveItem& item, TZpProcessType pt, TZpErrorClass ec,
                                      int code) {
        failures.push_back({item.FileName(), pt, ec, code});
    };
    zipper.SetFileName("C:\\Backup\\F.zip");
    zipper.IncludeFiles("C:\\Data\\*.ad*", 0);
    zipper.IncludeFiles("C:\\Data\\*.db", 0);
    // The file is removed after IncludeFiles but before Close, so it is reported as a file-open
    // failure with code 0 when Close writes.
    fs::remove(C("Data/gone.db"));
    zipper.Close();

    // The duplicate is reported first and the missing file second; the other items are still
    // written.
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].process, ptAdd);
    EXPECT_EQ(failures[0].errorClass, ecEngine);
    EXPECT_EQ(failures[0].code, 7);
    EXPECT_STREQ(ZpMessageText(failures[0].code), "Cannot insert file - duplicates stored name");
    EXPECT_EQ(failures[1].name, "Data/gone.db");
    EXPECT_EQ(failures[1].errorClass, ecFileOpenError);
    EXPECT_EQ(failures[1].code, 0);
    const auto entries = ReadEntries("C:\\Backup\\F.zip");
    // One of the two case twins and kept.db make up the two entries.
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries.count("Data/kept.db"));
    ExpectPeersAccept(C("Backup/F.zip"));
}

TEST_F(ZpZipperTest, AbortInItemProgressDropsOnlyThatItem)
{
    WriteFile(C("Data/DROP.ADT"), TextBytes(300000));
    WriteFile(C("Data/KEEP.DB"), TextBytes(300000, 8));
    fs::create_directories(C("Backup"));
    std::vector<TFailure> failures;
    TZpZipper zipper;
    zipper.SetBaseDirectory("C:\\Data");
    zipper.OnArchiveItemProgress = [](TZpBaseBrowser&, TZpArchiveItem& item, int, bool& abort) {
        // Abort is set only for DROP.ADT; that item is reported as a failure while KEEP.DB is
        // still written.
        abort = item.FileName() == "DROP.ADT";
    };
    zipper.OnProcessItemFailure = [&](TZpBaseBrowser&, TZpArchiveItem& item, TZpProcessType pt, TZpErrorClass ec,
                                      int code) {
        failures.push_back({item.FileName(), pt, ec, code});
    };
    zipper.SetFileName("C:\\Backup\\P.zip");
    // A relative mask is resolved against the base folder, and the stored names carry no folder.
    zipper.IncludeFiles("*.*", 0);
    zipper.Close();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].name, "DROP.ADT");
    const auto entries = ReadEntries("C:\\Backup\\P.zip");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries.count("KEEP.DB"));
    ExpectPeersAccept(C("Backup/P.zip"));
}

TEST_F(ZpZipperTest, DisketteArchiveStartsWithTheSingleDiskMarker)
{
    WriteFile(C("Data/ONE.ADT"), TextBytes(20000));
    WriteFile(C("Data/TWO.DB"), "two");
    // The medium numbered 1 goes into A:, and its files land under the host folder a/medium1,
    // which is read below.
    InsertMedium('A', 1);
    std::string label = "UNCHANGED";
    SetVolumeLabel("A:", label);
    Backup("A:\\PELLO.zip");
    std::string after;
    ASSERT_TRUE(GetVolumeLabel("A:", after));
    EXPECT_EQ(after, label); // a set that fits on one disk gets no label
    const std::string bytes = ReadFile(root_ / "a" / "medium1" / "PELLO.zip");
    ASSERT_GT(bytes.size(), 4u);
    // The four marker bytes come before the first local header, so that header starts at offset 4.
    EXPECT_EQ(bytes.substr(0, 4), "PK00");
    EXPECT_EQ(bytes.substr(4, 4), std::string("PK\x03\x04", 4));
    const auto entries = ReadEntries("A:\\PELLO.zip");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.at("Data/ONE.ADT").header.RelativeOffsetOfLocalHeader, 4u);
    // The same file on a fixed drive is read like any single-disk archive.
    WriteFile(C("copy/PELLO.zip"), bytes);
    EXPECT_EQ(ReadEntries("C:\\copy\\PELLO.zip").size(), 2u);
    if (HaveTool("7z")) {
        const TRun r = RunCommand("7z t " + Quote(C("copy/PELLO.zip").string()));
        EXPECT_EQ(r.status, 0) << r.output;
    }
}

TEST_F(ZpZipperTest, ReopenedArchiveKeepsItsEntriesAndTakesNewOnes)
{
    WriteFile(C("Data/ONE.ADT"), TextBytes(30000));
    fs::create_directories(C("Backup"));
    {
        TZpZipper zipper;
        zipper.SetBaseDirectory("C:\\Data");
        zipper.SetFileName("C:\\Backup\\R.zip");
        zipper.IncludeFiles("ONE.ADT", 0);
        zipper.Close();
    }
    WriteFile(C("Data/TWO.DB"), TextBytes(1000, 9));
    {
        TZpZipper zipper;
        zipper.SetBaseDirectory("C:\\Data");
        zipper.SetFileName("C:\\Backup\\R.zip");
        // Opening an existing archive loads its entries, so Count is 1 before anything new is
        // included.
        EXPECT_EQ(zipper.Count(), 1);
        zipper.IncludeFiles("*.db", 0); // relative to the base folder
        zipper.Close();
    }
    const auto entries = ReadEntries("C:\\Backup\\R.zip");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries.count("ONE.ADT"));
    EXPECT_TRUE(entries.count("TWO.DB"));
    ExpectPeersAccept(C("Backup/R.zip"));
}

TEST_F(ZpZipperTest, ArchiveNeverTakesItselfIn)
{
    WriteFile(C("Data/ONE.ADT"), "one");
    struct Case {
        const char* mask;
    } cases[] = {{"*.*"}, {"C:\\Data\\*.*"}, {"SELF.ZIP"}, {"C:\\DATA\\self.zip"}};
    for (auto& c : cases) {
        // The archive is removed each round so every mask, relative or full, in either case,
        // starts from a missing file.
        fs::remove(C("Data/self.zip"));
        TZpZipper zipper;
        zipper.SetBaseDirectory("C:\\Data");
        zipper.SetFileName("C:\\Data\\self.zip");
        zipper.IncludeFiles(c.mask, 0);
        for (int i = 0; i < zipper.Count(); ++i)
            EXPECT_EQ(ZpUpper(zipper.Item(i).FileName()).find("SELF.ZIP"), std::string::npos) << c.mask;
        zipper.Close();
    }
}

TEST_F(ZpZipperTest, StreamEntriesAndAbortsAndOpeningRules)
{
    fs::create_directories(C("Backup"));
    TMemoryStream source(std::vector<uint8_t>(1000, 'x'));
    {
        TZpZipper zipper;
        zipper.SetFileName("C:\\Backup\\S.zip");
        // The backslash in the given name is stored as a forward slash, as the lookup below shows.
        zipper.AddStream(source, "in\\memory.txt");
        zipper.Close();
    }
    auto entries = ReadEntries("C:\\Backup\\S.zip");
    ASSERT_EQ(entries.count("in/memory.txt"), 1u);
    // A stream entry gets external attributes of 0 but a nonzero date.
    EXPECT_EQ(entries.at("in/memory.txt").header.ExternalFileAttributes, 0u);
    EXPECT_NE(entries.at("in/memory.txt").header.LastModFileDate, 0);

    // An abort answered in archive progress ends the write.
    WriteFile(C("Data/ONE.ADT"), "one");
    TZpZipper zipper;
    zipper.SetBaseDirectory("C:\\Data");
    // Abort is set on the first progress call, so Close throws EZpUserAbort with the message
    // checked below.
    zipper.OnArchiveProgress = [](TZpBaseBrowser&, int, bool& abort) { abort = true; };
    zipper.SetFileName("C:\\Backup\\A.zip");
    zipper.IncludeFiles("*.adt", 0);
    try {
        zipper.Close();
        FAIL() << "no abort";
    } catch (const EZpUserAbort& e) {
        EXPECT_STREQ(e.what(), "Process aborted by user");
    }

    TZpZipper other;
    // No archive has been opened on this zipper yet.
    EXPECT_THROW(other.IncludeFiles("*.*", 0), EZpNoArchive);
    // A name that does not end in .zip is refused as an unhandled type.
    EXPECT_THROW(other.SetFileName("C:\\Backup\\x.txt"), EZpUnhandledType);
    other.SetBaseDirectory("C:\\Missing");
    // A missing base folder is refused only when SetFileName is called, not when it is set.
    EXPECT_THROW(other.SetFileName("C:\\Backup\\M.zip"), EZpNoSuchDirectory);
}
