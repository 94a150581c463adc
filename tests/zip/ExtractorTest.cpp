// Reading and extracting: peer archives, hostile names, damaged archives,
// what a restore puts back (data, dates, attributes).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "zip/deflate/Errors.h"
#include "zip/Extractor.h"
#include "zip/ZipFileSystem.h"
#include "zip/Zipper.h"
#include "ZipRawArchive.h"
#include "ZipTestSupport.h"

using namespace ziptest;

namespace {

// Tests for TZpUnZipper and its helpers: each test writes archives onto the fixture machine's C:
// drive, then extracts or tests them and checks both what lands on disk and which failures are
// reported. Most archives are built byte by byte with RawZip so single fields can be bent. The
// fixture's Extract helper is the common path: it opens a fresh unzipper on a base folder, turns
// every OnProcessItemFailure call into a TFailure record (entry name, error class, code) and
// returns that list, while exceptions thrown at opening reach the test. Put and FilesOnC supply
// input files and a before/after view of the drive. A few tests call the type detector or the
// end-record search directly.
struct TFailure {
    std::string name;
    TZpErrorClass errorClass;
    int code;
};

class ZpUnzipperTest : public TMachineFixture {
protected:
    // Extracts everything from a host file into C:\Out (stored folders kept
    // unless junk), collecting failures.
    std::vector<TFailure> Extract(const fs::path& archive, bool restorePath = true, const std::string& base = "C:\\Out",
                                  const std::string& password = {})
    {
        // The lambda below captures this vector by reference; it is declared before the unzipper,
        // so it outlives every callback made during ExtractMatching.
        std::vector<TFailure> failures;
        TZpUnZipper unzipper;
        unzipper.SetPassword(password);
        // The base folder is created up front so that even an archive whose entries all fail
        // leaves an existing, inspectable output folder.
        fs::create_directories(ZpHostPath(base));
        unzipper.SetBaseDirectory(base);
        // eoCreateDirs is always on; only eoRestorePath follows the flag, so restorePath=false
        // flattens stored folders into the base folder.
        unzipper.SetExtractOptions(eoCreateDirs | (restorePath ? unsigned(eoRestorePath) : 0u));
        unzipper.OnProcessItemFailure = [&](TZpBaseBrowser&, TZpArchiveItem& item, TZpProcessType, TZpErrorClass ec,
                                            int code) {
            failures.push_back({item.FileName(), ec, code});
        };
        unzipper.SetFileName(ZpWindowsPath(archive.string()));
        // Opening happens in SetFileName, so a refused archive throws there and the test sees the
        // exception instead of a failure list.
        unzipper.ExtractMatching("*.*");
        return failures;
    }
    // Returns the same path it wrote, so a test can create an input and hand it straight to
    // Extract.
    fs::path Put(const std::string& name, const std::string& bytes)
    {
        WriteFile(C(name), bytes);
        return C(name);
    }
    // Every file below the machine's C: drive, relative to it.
    std::set<std::string> FilesOnC()
    {
        // Paths come back relative to the drive folder with host separators, so a prefix test such
        // as "Out/inner/" can tell where a file was written.
        std::set<std::string> out;
        for (auto& e : fs::recursive_directory_iterator(root_ / "c"))
            if (e.is_regular_file())
                out.insert(fs::relative(e.path(), root_ / "c").string());
        return out;
    }
};

// One manifest row per archive entry; password stays empty when the manifest field is "-".
struct TManifestRow {
    std::string archive, entry, method, expected, notes;
    int64_t size = 0;
    std::string crc, password;
};

// Parses the tab-separated fixture manifest into rows; a missing file yields an empty list because
// getline fails at once.
std::vector<TManifestRow> Manifest(const fs::path& file)
{
    std::vector<TManifestRow> rows;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // Blank lines, '#' comments and the header row (starting "archive" plus a tab) are
        // skipped.
        if (line.empty() || line[0] == '#' || line.rfind("archive\t", 0) == 0)
            continue;
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '\t'))
            f.push_back(field);
        // Rows with fewer than nine fields are dropped silently rather than parsed with missing
        // columns.
        if (f.size() < 9)
            continue;
        // Columns are taken by position: 0 archive, 1 entry, 2 method, 3 size, 4 CRC, 6 password,
        // 7 expected outcome, 8 notes; std::stoll throws std::invalid_argument out of Manifest if
        // the size column is not numeric.
        rows.push_back({f[0], f[1], f[2], f[7], f[8], std::stoll(f[3]), f[4], f[6] == "-" ? "" : f[6]});
    }
    return rows;
}

} // namespace

TEST_F(ZpUnzipperTest, PeerArchivesFromTheFixtures)
{
    const fs::path dir = SharedDir() / "fixtures" / "zip";
    if (!fs::exists(dir / "MANIFEST.tsv"))
        GTEST_SKIP() << "peer archives not found: ../shared/fixtures/zip beside the checkout is absent";
    // Rows are grouped per archive so each archive is opened once and every one of its entries
    // checked against that single extraction.
    std::map<std::string, std::vector<TManifestRow>> byArchive;
    for (auto& row : Manifest(dir / "MANIFEST.tsv"))
        byArchive[row.archive].push_back(row);
    // A manifest that exists but yields no usable rows is a failure, not a silent pass.
    ASSERT_FALSE(byArchive.empty());
    for (auto& [archive, rows] : byArchive) {
        SCOPED_TRACE(archive);
        // Each archive gets its own output folder, so equal entry names in different archives
        // cannot overwrite each other.
        const std::string base = "C:\\Out\\" + archive;
        // This reader knows ZIP64: what the manifest has a reader without
        // it refuse extracts here.
        const bool rejected = rows[0].expected == "reject-archive" &&
                              rows[0].notes.find("needs a ZIP64-aware reader") == std::string::npos;
        std::vector<TFailure> failures;
        try {
            failures = Extract(dir / archive, true, base, rows[0].password);
            EXPECT_FALSE(rejected) << "a damaged archive must be refused";
        } catch (const EZpException& e) {
            EXPECT_TRUE(rejected) << e.what();
            // A refused archive has no entries to check, so its rows are skipped.
            continue;
        }
        std::map<std::string, int> failed;
        // Only the last code per name is kept; names map to the code used by the bad-crc check
        // below.
        for (auto& f : failures)
            failed[f.name] = f.code;
        for (auto& row : rows) {
            SCOPED_TRACE(row.entry);
            // Legacy methods and encrypted entries (with the manifest's
            // password) extract like any other.
            const fs::path out = root_ / "c" / "Out" / archive / row.entry;
            // A bad-crc row must be reported with zmcBadCRC and its file must not exist, proving
            // the data is checked before it is put in place.
            if (row.expected == "bad-crc") {
                EXPECT_EQ(failed[row.entry], int(zmcBadCRC));
                EXPECT_FALSE(fs::exists(out)) << "damaged data must not be installed";
            } else if (row.entry.back() == '/') {
                EXPECT_TRUE(fs::is_directory(out));
            } else {
                EXPECT_EQ(failed.count(row.entry), 0u);
                ASSERT_TRUE(fs::exists(out));
                EXPECT_EQ(int64_t(fs::file_size(out)), row.size);
                const std::string data = ReadFile(out);
                // Nine bytes hold eight lowercase, zero-padded hex digits plus the terminator, the
                // form the manifest's CRC column is compared in.
                char crc[9];
                std::snprintf(crc, sizeof crc, "%08x",
                              ZpCrc32(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
                EXPECT_EQ(crc, row.crc);
            }
        }
    }
}

namespace {

// A Unicode path extra field (0x7075): version, CRC-32 of the raw name it
// was made for, the UTF-8 name.
std::string UnicodePathExtra(const std::string& madeFor, const std::string& utf8, uint8_t version = 1)
{
    // The CRC covers the raw stored name the field was written for; a reader compares it to the
    // entry's actual raw name to decide whether the field still applies.
    const uint32_t crc = ZpCrc32(reinterpret_cast<const uint8_t*>(madeFor.data()), madeFor.size());
    // The data length counts one version byte, four CRC bytes and the name; for a 10-byte UTF-8
    // name that is 15, written little-endian as 0x0F 0x00 after the header id bytes 0x75 0x70.
    const size_t size = 5 + utf8.size();
    std::string b = {char(0x75), char(0x70), char(size & 0xFF), char(size >> 8), char(version)};
    for (int i = 0; i < 4; ++i)
        b += char((crc >> (8 * i)) & 0xFF);
    return b + utf8;
}

} // namespace

TEST_F(ZpUnzipperTest, NamesAreDecodedByFlagAndHost)
{
    const std::string nihon = "\xE6\x97\xA5\xE6\x9C\xAC.txt"; // no Windows-1252 form
    // A block with id 0x000A and four data bytes, eight bytes in all, which the reader must step
    // over to reach the Unicode path field behind it.
    const std::string otherBlock("\x0A\x00\x04\x00wxyz", 8); // an unrelated extra block first
    // The high byte of madeBy is the host system that decides the code page for names without flag
    // bit 11; the low byte 0x14 is the same in every case.
    struct Case {
        std::string raw;
        uint16_t madeBy, flags;
        std::string extra;
        std::string expected;
    } cases[] = {
        {"caf\xC3\xA9.txt", 0x0014, kZpFlagUtf8, "", "caf\xC3\xA9.txt"}, // bit 11: UTF-8 as it is
        {"caf\x82.txt", 0x0014, 0, "", "caf\xC3\xA9.txt"}, // MS-DOS: CP437 0x82 is é
        {"caf\xE9.txt", 0x0B14, 0, "", "caf\xC3\xA9.txt"}, // NTFS: Windows-1252
        {"caf\xC3\xA9.txt", 0x0314, 0, "", "caf\xC3\xA9.txt"}, // Unix bytes that are UTF-8
        {"bad\xFF.txt", 0x0014, kZpFlagUtf8, "", "bad\xC3\xBF.txt"}, // not UTF-8 after all: ANSI
        // The Unicode path field names the entry while it matches the raw name.
        {"??.txt", 0x0014, 0, UnicodePathExtra("??.txt", nihon), nihon},
        {"??.txt", 0x0B14, 0, otherBlock + UnicodePathExtra("??.txt", nihon), nihon},
        {"\x93\xFA.txt", 0x0B14, 0, UnicodePathExtra("??.txt", nihon),
         "\xE2\x80\x9C\xC3\xBA.txt"}, // made for another name
        {"??.txt", 0x0014, 0, UnicodePathExtra("??.txt", nihon, 2), "??.txt"}, // unknown version
        {"??.txt", 0x0014, 0, UnicodePathExtra("??.txt", "\xE6\x97.txt"), "??.txt"}, // not UTF-8
        {"x.txt", 0x0014, kZpFlagUtf8, UnicodePathExtra("x.txt", nihon), "x.txt"}, // bit 11 wins
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.expected);
        TRawEntry e;
        e.name = c.raw;
        e.data = "x";
        e.versionMadeBy = c.madeBy;
        e.flags = c.flags;
        e.extra = c.extra;
        // The same host file is rewritten for each case and a new unzipper opens it, so no case
        // sees another's state.
        const fs::path zip = Put("names.zip", RawZip({e}));
        TZpUnZipper unzipper;
        unzipper.SetFileName("C:\\names.zip");
        // Opening alone decodes the names; nothing is extracted in this test.
        ASSERT_EQ(unzipper.Count(), 1);
        EXPECT_EQ(unzipper.Item(0).FileName(), c.expected);
    }
}

TEST_F(ZpUnzipperTest, HostileStoredNamesNeverLeaveTheBaseFolder)
{
    // Relative climbs, absolute and drive paths, mixed separators, bare dot names and dot folders,
    // plus one ordinary nested name as a control.
    const char* names[] = {"../evil1.txt",
                           "../../evil2.txt",
                           "/abs.txt",
                           "\\abs2.txt",
                           "C:\\drive.txt",
                           "C:drive2.txt",
                           "Z:/tmp/zed.txt",
                           "a\\..\\..\\mixed.txt",
                           "sub/../../up.txt",
                           "ok/fine.txt",
                           ".",
                           "..",
                           "./",
                           "../"};
    std::vector<TRawEntry> entries;
    for (const char* n : names) {
        TRawEntry e;
        e.name = n;
        e.data = std::string("content of ") + n;
        entries.push_back(e);
    }
    const fs::path zip = Put("in/hostile.zip", RawZip(entries));
    // Both modes are run because flattening (restore=false) and folder restore take different
    // paths through name handling.
    for (bool restore : {true, false}) {
        SCOPED_TRACE(restore ? "with folders" : "without folders");
        fs::remove_all(C("Out"));
        // A snapshot of the drive before extraction lets the check below flag only files created
        // by this run.
        const auto before = FilesOnC();
        const auto failures = Extract(zip, restore, "C:\\Out\\inner");
        for (const auto& f : FilesOnC()) {
            if (!before.count(f)) {
                // Every new file must sit under Out/inner; rfind at position 0 is a prefix test.
                EXPECT_EQ(f.rfind("Out/inner/", 0), 0u) << f << " was written outside the base folder";
            }
        }
        // Z:/tmp/zed.txt must not reach the host's own /tmp through its forward-slash path.
        EXPECT_FALSE(fs::exists("/tmp/zed.txt"));
        std::set<std::string> unsafe;
        for (auto& f : failures)
            if (f.code == zmcUnsafeName)
                unsafe.insert(f.name);
        // Only "." and ".." are refused as unsafe names; the other hostile names are brought
        // inside the base folder rather than reported as unsafe.
        EXPECT_EQ(unsafe, (std::set<std::string>{".", ".."})) << failures.size();
        // The control entry lands in ok/ only when folders are restored, and holds its own content
        // in both modes.
        EXPECT_EQ(ReadFile(C(restore ? "Out/inner/ok/fine.txt" : "Out/inner/fine.txt")), "content of ok/fine.txt");
    }
}

TEST_F(ZpUnzipperTest, DamagedEntryIsReportedAndTheOthersAreExtracted)
{
    TRawEntry a{"a.txt", TextBytes(5000, 1), 8, 20, 20};
    TRawEntry b{"b.txt", TextBytes(50000, 2), 8, 20, 20};
    TRawEntry c{"c.txt", "stored", 0};
    std::string bytes = RawZip({a, b, c});
    // find returns b's name in its local header first; skipping the five name bytes and 2000 more
    // lands inside b's compressed data, past a's.
    const size_t at = bytes.find("b.txt") + 5 + 2000; // inside b's deflate stream
    // Flipping one bit (0x10) damages the stream without changing its length, so the directory
    // offsets stay valid.
    bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
    const fs::path zip = Put("bad.zip", bytes);
    // A file already at the target must survive, since the damaged entry is only put in place
    // after its check passes.
    WriteFile(C("Out/b.txt"), "the user's good copy");
    const auto failures = Extract(zip);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].name, "b.txt");
    // The error class is ecEngine, and the entries before and after b are still extracted intact.
    EXPECT_EQ(failures[0].errorClass, ecEngine);
    // Either the check fails or the stream does not even decode.
    EXPECT_TRUE(failures[0].code == int(zmcBadCRC) || failures[0].code == 0) << failures[0].code;
    EXPECT_EQ(ReadFile(C("Out/a.txt")), a.data);
    EXPECT_EQ(ReadFile(C("Out/c.txt")), "stored");
    EXPECT_EQ(ReadFile(C("Out/b.txt")), "the user's good copy");

    // The tester reports the same entry without writing anything.
    TZpUnZipper unzipper;
    // The callback counts reports; testing must report exactly the one damaged entry.
    int reported = 0;
    unzipper.OnProcessItemFailure = [&](TZpBaseBrowser&, TZpArchiveItem&, TZpProcessType, TZpErrorClass, int) {
        ++reported;
    };
    unzipper.SetFileName("C:\\bad.zip");
    unzipper.TestMatching("*.*");
    EXPECT_EQ(reported, 1);
}

TEST_F(ZpUnzipperTest, StreamedEntriesAreCheckedAgainstTheirDirectoryCrc)
{
    // Flag bit 3: the local header holds no CRC and no sizes, a data
    // descriptor follows the data, and the directory's CRC is the check.
    TRawEntry stored{"stored.txt", TextBytes(3000, 1), 0};
    TRawEntry deflated{"deflated.txt", TextBytes(40000, 2), 8, 20, 20};
    TRawEntry damaged{"damaged.txt", TextBytes(3000, 3), 0};
    // All three are written with flag bit 3, so the reader cannot take sizes or CRC from the local
    // headers.
    for (TRawEntry* e : {&stored, &deflated, &damaged})
        e->streamed = true;
    std::string bytes = RawZip({stored, deflated, damaged});
    // damaged.txt is stored (method 0), so its plain text appears in the archive bytes; the bit
    // 1000 bytes into it is flipped.
    const size_t at = bytes.find(damaged.data) + 1000;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    const fs::path zip = Put("streamed.zip", bytes);

    const auto failures = Extract(zip);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].name, "damaged.txt");
    EXPECT_EQ(failures[0].code, int(zmcBadCRC));
    // The CRC only fails after the data has been read, yet the file must still not be installed.
    EXPECT_FALSE(fs::exists(C("Out/damaged.txt")));
    EXPECT_EQ(ReadFile(C("Out/stored.txt")), stored.data);
    EXPECT_EQ(ReadFile(C("Out/deflated.txt")), deflated.data);

    TZpUnZipper tester;
    std::vector<std::string> reported;
    tester.OnProcessItemFailure = [&](TZpBaseBrowser&, TZpArchiveItem& item, TZpProcessType, TZpErrorClass, int) {
        reported.push_back(item.FileName());
    };
    tester.SetFileName("C:\\streamed.zip");
    tester.TestMatching("*.*");
    // Testing reports the same single entry as extraction did.
    EXPECT_EQ(reported, std::vector<std::string>{"damaged.txt"});
}

namespace {

// The archive (no comment) with a ZIP64 end record and locator before its
// end record, whose own fields then hold placeholders or nonsense.
std::string WithZip64End(const std::string& plain, bool placeholders)
{
    // kFixedSize is the end record without a comment, so this only finds the record when the
    // archive has no comment.
    const size_t end = plain.size() - TZpZipDirectoryFileFooter::kFixedSize;
    const auto* f = reinterpret_cast<const uint8_t*>(plain.data()) + end;
    TZpZip64EndRecord record;
    // Entry count, directory size and directory offset are read from the plain end record at its
    // offsets 10, 12 and 16.
    record.EntriesOnThisDisk = record.TotalEntries = ZpGet16(f + 10);
    record.DirectorySize = ZpGet32(f + 12);
    record.DirectoryOffset = ZpGet32(f + 16);
    TMemoryStream records;
    record.Write(records);
    // The locator is given end, which is where the ZIP64 record begins once the records are
    // inserted before the old end record.
    TZpZip64Locator{0, end, 1}.Write(records);
    std::string footer = plain.substr(end);
    auto* p = reinterpret_cast<uint8_t*>(footer.data());
    // The end record fields at offsets 8, 10, 12 and 16 are overwritten either with all-ones
    // placeholders or with unrelated values (3, 3, 12345, 7); a ZIP64-aware reader must take the
    // real values from the ZIP64 record in both cases.
    ZpPut16(p + 8, placeholders ? 0xFFFF : 3);
    ZpPut16(p + 10, placeholders ? 0xFFFF : 3);
    ZpPut32(p + 12, placeholders ? 0xFFFFFFFF : 12345);
    ZpPut32(p + 16, placeholders ? 0xFFFFFFFF : 7);
    // The local headers and directory come first, unchanged, so the directory offset stays the
    // same as in the plain archive.
    return plain.substr(0, end) + std::string(records.Bytes().begin(), records.Bytes().end()) + footer;
}

} // namespace

TEST_F(ZpUnzipperTest, Zip64RecordsAndPrefixesAreRead)
{
    const std::vector<TRawEntry> entries = {{"a.txt", "content"}, {"b.txt", std::string(3000, 'b'), 8, 20, 20}};
    const std::string plain = RawZip(entries);
    // Returns a copy of b with its bytes at at overwritten by with; the length is unchanged.
    auto patched = [](std::string b, size_t at, std::string_view with) { return b.replace(at, with.size(), with); };
    // An entry whose packed size lives in a ZIP64 block (the block holds
    // only the fields at their largest value, in order).
    TRawEntry wide{"a.txt", "content"};
    // A ZIP64 extra block with header id 1 and 8 data bytes holding 7, the byte length of
    // "content", as a 64-bit little-endian value.
    wide.extra = std::string("\x01\x00\x08\x00", 4) + std::string("\x07\0\0\0\0\0\0\0", 8);
    const std::string withBlock = RawZip({wide, entries[1]});
    // The central directory header of the first entry; its offset 20 is the packed size field.
    const size_t directory = withBlock.find("PK\x01\x02");
    // Patching only the packed size to all-ones makes the reader take it from the ZIP64 block;
    // patching 8 bytes also sets the unpacked size to all-ones, needing 16 bytes of block where
    // only 8 exist; the last case inserts a ZIP64 locator whose offset is zero, where a local
    // header, not a ZIP64 end record, lies.
    struct Case {
        const char* what;
        std::string bytes;
        bool opens;
    } cases[] = {
        {"ZIP64 end record, placeholders in the end record", WithZip64End(plain, true), true},
        {"ZIP64 end record, the end record simply wrong", WithZip64End(plain, false), true},
        {"ZIP64 archive behind a prefix the offsets do not count",
         "MZ" + std::string(700, 'x') + WithZip64End(plain, true), true},
        {"padding before a plain archive, offsets from the archive's start", std::string(1000, '\0') + plain, true},
        {"packed size in the entry's ZIP64 block", patched(withBlock, directory + 20, "\xFF\xFF\xFF\xFF"), true},
        {"ZIP64 block too short for its placeholders", patched(withBlock, directory + 20, std::string(8, '\xFF')),
         false},
        {"locator that leads nowhere",
         std::string(plain).insert(plain.size() - 22, std::string("PK\x06\x07\0\0\0\0\0\0\0\0\0\0\0\0\x01\0\0\0", 20)),
         false},
    };
    // Each case gets a clean output folder and its own archive file, and must either extract both
    // entries intact or throw EZpZipInvalid on opening.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(C("Out"));
        const fs::path zip = Put("z64.zip", c.bytes);
        try {
            const auto failures = Extract(zip);
            EXPECT_TRUE(c.opens);
            EXPECT_TRUE(failures.empty());
            EXPECT_EQ(ReadFile(C("Out/a.txt")), "content");
            EXPECT_EQ(ReadFile(C("Out/b.txt")), std::string(3000, 'b'));
        } catch (const EZpZipInvalid&) {
            EXPECT_FALSE(c.opens);
        }
    }
}

TEST_F(ZpUnzipperTest, EntryDecodingToMoreThanItsRecordIsStopped)
{
    TRawEntry bomb{"bomb.txt", std::string(2000000, 'a'), 8, 20, 20};
    // The stored unpacked size claims 1000 bytes while the deflate data decodes to 2,000,000;
    // decoding must stop at the claim and report the entry.
    bomb.declaredSize = 1000;
    const fs::path zip = Put("bomb.zip", RawZip({bomb, {"fine.txt", "fine"}}));
    const auto failures = Extract(zip);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].name, "bomb.txt");
    // Overrunning the declared size is reported with the same code as a failed check, the file is
    // not installed and the next entry still extracts.
    EXPECT_EQ(failures[0].code, int(zmcBadCRC));
    EXPECT_FALSE(fs::exists(C("Out/bomb.txt")));
    EXPECT_EQ(ReadFile(C("Out/fine.txt")), "fine");
}

TEST_F(ZpUnzipperTest, TruncatedArchivesFailCleanly)
{
    TRawEntry a{"a.txt", TextBytes(3000, 1), 8, 20, 20};
    TRawEntry b{"dir/b.txt", RandomBytes(2000), 0};
    // The archive ends with its end record and a 7-byte comment, so any prefix shorter than the
    // whole loses at least part of that comment or record.
    const std::string whole = RawZip({a, b}, {}, "comment");
    int refused = 0;
    int opened = 0;
    int cuts = 0;
    // Lengths 0, 23, 46, and so on below the full size; cuts counts how many were tried.
    for (size_t len = 0; len < whole.size(); len += 23, ++cuts) {
        SCOPED_TRACE(len);
        const fs::path zip = Put("cut.zip", whole.substr(0, len));
        fs::remove_all(C("Out"));
        try {
            const auto failures = Extract(zip);
            ++opened;
            // If a cut archive did open, at least one entry must fail.
            EXPECT_FALSE(failures.empty()) << "a cut archive extracted without a complaint";
        } catch (const EZpException&) {
            ++refused;
        }
        // Either way no half-decoded file is left behind.
        if (fs::exists(C("Out"))) {
            for (auto& e : fs::recursive_directory_iterator(C("Out"))) {
                EXPECT_FALSE(e.is_regular_file()) << e.path();
            }
        }
    }
    // Every cut takes the end record (or part of the directory it points
    // to) with it, so each is refused at opening.
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(refused, cuts);
}

TEST_F(ZpUnzipperTest, RestoreBringsBackDateTimeAndAttributes)
{
    WriteFile(C("Data/RO.ADT"), "read only");
    WriteFile(C("Data/PLAIN.DB"), "plain");
    // The DOS date fills the high 16 bits and the time the low 16; the seconds value is even
    // because DOS time keeps two-second steps, so it survives the round trip.
    const uint32_t stamp = (uint32_t(ZpDosDate({2019, 3, 4, 0, 0, 0})) << 16) | ZpDosTime({2019, 3, 4, 5, 6, 8});
    ASSERT_TRUE(ZpFileSetDate("C:\\Data\\RO.ADT", stamp));
    ASSERT_TRUE(ZpFileSetAttr("C:\\Data\\RO.ADT", faReadOnly | faArchive));
    // Attribute bits a new file would not read as by itself: they must be
    // stored on the restored file, and only those.
    const std::pair<const char*, int> kept[] = {
        {"HS.DB", faHidden | faSysFile | faArchive}, // stored
        {"NOARC.DB", 0}, // archive bit clear
        {".dotted", faArchive}, // a dot name that is not hidden
        {".hidden", faHidden | faArchive}, // reads so without storing
    };
    for (const auto& [name, attr] : kept) {
        WriteFile(C(std::string("Data/") + name), name);
        ASSERT_TRUE(ZpFileSetAttr(std::string("C:\\Data\\") + name, attr));
    }
    fs::create_directories(C("Backup"));
    {
        TZpZipper zipper;
        zipper.SetBaseDirectory("C:\\Data");
        zipper.SetFileName("C:\\Backup\\T.zip");
        // Hidden and system files are included as well, so the entries in kept reach the archive.
        zipper.IncludeFiles("C:\\Data\\*", faHidden | faSysFile);
        // Close finishes writing the archive before the zipper goes out of scope and before the
        // restore reads it.
        zipper.Close();
    }
    // Restore over an older copy, as the restore action does (no folders).
    WriteFile(C("Restore/PLAIN.DB"), "older");
    const auto failures = Extract(C("Backup/T.zip"), false, "C:\\Restore");
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(ReadFile(C("Restore/PLAIN.DB")), "plain");
    EXPECT_EQ(ReadFile(C("Restore/RO.ADT")), "read only");
    EXPECT_EQ(ZpFileGetDate("C:\\Restore\\RO.ADT"), stamp);
    // Only the low six attribute bits are compared.
    EXPECT_EQ(ZpFileGetAttr("C:\\Restore\\RO.ADT") & 0x3F, int64_t(faReadOnly | faArchive));
    for (const auto& [name, attr] : kept)
        EXPECT_EQ(ZpFileGetAttr(std::string("C:\\Restore\\") + name) & 0x3F, int64_t(attr)) << name;
    // Hidden and system targets are refused too, as a replace of such a
    // file is on Windows; only RO.ADT is the case below.
    for (const auto& [name, attr] : kept)
        fs::remove(C(std::string("Restore/") + name));

    // A target that cannot be replaced is a failure of that item.
    const auto again = Extract(C("Backup/T.zip"), false, "C:\\Restore");
    ASSERT_EQ(again.size(), 1u);
    // The failure names the entry as stored, folder included, even though folders are not
    // restored.
    EXPECT_EQ(again[0].name, "Data/RO.ADT");
    // The read-only target makes the move into place fail, reported as zmcMoveFile for that item
    // only.
    EXPECT_EQ(again[0].code, int(zmcMoveFile));
}

TEST_F(ZpUnzipperTest, OverwriteConfirmationAndSameNamesInDifferentFolders)
{
    const fs::path zip = Put("two.zip",
                             RawZip({{"x/same.txt", "first"}, {"y/same.txt", "second"}, {"keep.txt", "new"}}));
    WriteFile(C("Out/keep.txt"), "old");
    TZpUnZipper unzipper;
    // No extract options are set, so stored folders are dropped and both same.txt entries land at
    // Out/same.txt.
    unzipper.SetBaseDirectory("C:\\Out");
    // Refusing only names containing "keep" lets same.txt be overwritten while the older keep.txt
    // is kept.
    unzipper.OnConfirmOverwrite = [](std::string& name, bool& confirm) {
        if (name.find("keep") != std::string::npos)
            confirm = false;
    };
    unzipper.SetFileName("C:\\two.zip");
    unzipper.ExtractMatching("*.*");
    EXPECT_EQ(ReadFile(C("Out/same.txt")), "second"); // the later one wins
    EXPECT_EQ(ReadFile(C("Out/keep.txt")), "old");
    // No x folder is made without folder options.
    EXPECT_FALSE(fs::exists(C("Out/x")));

    // Masks with folder parts select by folder and name.
    fs::remove_all(C("Out"));
    unzipper.SetExtractOptions(eoCreateDirs | eoRestorePath);
    // Masks are separated by ';' and may carry a folder part: x\*.txt picks x/same.txt but not
    // y/same.txt.
    unzipper.ExtractMatching("x\\*.txt; keep.*");
    EXPECT_TRUE(fs::exists(C("Out/x/same.txt")));
    EXPECT_FALSE(fs::exists(C("Out/y/same.txt")));
    // keep.txt was removed with Out, so it is written again without asking.
    EXPECT_TRUE(fs::exists(C("Out/keep.txt")));
}

TEST_F(ZpUnzipperTest, NewerVersionAndOpeningFailures)
{
    // An entry that needs a newer version fails alone; ok.txt after it still extracts.
    TRawEntry newer{"new.txt", "needs 6.4", 0, 20, 64};
    const fs::path zip = Put("ver.zip", RawZip({newer, {"ok.txt", "ok"}}));
    const auto failures = Extract(zip);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_STREQ(ZpMessageText(failures[0].code), "Cannot extract file - newer version required");
    EXPECT_EQ(ReadFile(C("Out/ok.txt")), "ok");

    // Each file below fails in SetFileName with its own message: missing, empty, text without any
    // archive marks, and text under a plain name.
    Put("empty.zip", "");
    Put("text.zip", "just some text, no archive at all");
    Put("data.txt", "plain text under a plain name");
    struct Case {
        const char* name;
        const char* message;
    } cases[] = {
        {"C:\\missing.zip", "File not found"},
        {"C:\\empty.zip", "Invalid Stream"},
        {"C:\\text.zip", "Unhandled Archive Type"},
        {"C:\\data.txt", "Unhandled Archive Type"},
    };
    for (auto& c : cases) {
        TZpUnZipper unzipper;
        try {
            unzipper.SetFileName(c.name);
            // Reaching this line means the file opened, which no case allows.
            ADD_FAILURE() << c.name << " opened";
        } catch (const EZpException& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
        }
    }
    TZpUnZipper none;
    // Extracting before any archive is opened throws EZpNoArchive.
    EXPECT_THROW(none.ExtractMatching("*.*"), EZpNoArchive);
}

TEST_F(ZpUnzipperTest, TypeRulesByExtensionAndContent)
{
    const std::string zip = RawZip({{"a.txt", "a"}});
    Put("x.zip", zip);
    Put("x.jar", zip);
    // The second RawZip argument puts a stub that starts with "MZ" in front of the archive.
    Put("sfx.exe", RawZip({{"in-sfx.txt", "from the stub archive"}}, "MZ" + std::string(500, '\0')));
    Put("plain.exe", "MZ not an archive");
    Put("x.tar", zip);
    Put("x.zipx", zip);
    Put("noext", zip);
    Put("real.tar", std::string(1024, '\0'));
    Put("real.cab", "MSCF and no archive end");
    Put("x.doc", "a document");
    Put("marker.zip", "PK00 and nothing else");
    struct Case {
        const char* name;
        TZpArchiveType type;
    } cases[] = {
        // The content decides; the name only names what is not a ZIP archive.
        {"C:\\x.zip", atZip},    {"C:\\X.JAR", atZip},       {"C:\\sfx.exe", atZipExe}, {"C:\\plain.exe", atUnknown},
        {"C:\\x.tar", atZip},    {"C:\\x.zipx", atZip},      {"C:\\noext", atZip},      {"C:\\real.tar", atTar},
        {"C:\\real.cab", atCab}, {"C:\\x.doc", atUnknown},   {"C:\\marker.zip", atZip}, {"C:\\new.zip", atZip},
        {"C:\\new.jar", atZip},  {"C:\\new.doc", atUnknown},
    };
    for (auto& c : cases)
        EXPECT_EQ(ZpArchiveTypeOf(c.name), c.type) << c.name;

    // A self-extracting archive is read past its stub.
    const auto failures = Extract(C("sfx.exe"));
    // The stub is skipped when reading, so the archive behind it extracts like any other.
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(ReadFile(C("Out/in-sfx.txt")), "from the stub archive");
    // A marker-led file without an end record on a fixed drive would be the
    // first image of a set; with no further images it is refused at once.
    TZpUnZipper unzipper;
    // marker.zip starts like an archive but has no end record, and with no further images
    // SetFileName throws EZpFileNotFound.
    EXPECT_THROW(unzipper.SetFileName("C:\\marker.zip"), EZpFileNotFound);
}

TEST_F(ZpUnzipperTest, EndRecordSearch)
{
    const std::string plain = RawZip({{"a", "b"}});
    // A 60000-byte comment puts the record far from the end, beyond a first small search window.
    const std::string far = RawZip({{"a", "b"}}, {}, std::string(60000, 'c'));
    struct Case {
        const char* what;
        std::string bytes;
        bool found;
    } cases[] = {
        {"no comment", plain, true},
        {"comment", RawZip({{"a", "b"}}, {}, "a comment"), true},
        {"trailing bytes beyond the comment", RawZip({{"a", "b"}}, {}, "cmt", std::string(1536, '\0')), true},
        {"long comment, found by growing windows", far, true},
        {"prefixed data", RawZip({{"a", "b"}}, std::string(100000, 'p')), true},
        {"cut inside the end record", plain.substr(0, plain.size() - 3), false},
        {"nothing", std::string(5000, 'x'), false},
        {"tiny", "PK", false},
    };
    for (auto& c : cases) {
        // Each case reads from memory, so the search works on the bytes exactly as given.
        TMemoryStream s(std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
        // Starting from position 1 shows both outcomes: on success the stream is left at the
        // record, on failure it is back at 1.
        s.SetPosition(1);
        const int64_t at = TZpZipArchive::FindEndRecord(s);
        EXPECT_EQ(at >= 0, c.found) << c.what;
        EXPECT_EQ(s.Position(), c.found ? at : 1) << c.what;
    }
    // A record whose comment would run past the end is not taken.
    std::string cut = RawZip({{"a", "b"}}, {}, "0123456789");
    // The comment length still says 10 while only 6 comment bytes remain, so the record is not
    // taken and -1 comes back.
    cut.resize(cut.size() - 4);
    TMemoryStream s(std::vector<uint8_t>(cut.begin(), cut.end()));
    EXPECT_EQ(TZpZipArchive::FindEndRecord(s), -1);
}
