// Encrypted archives and legacy entries through the components: ours read
// by peers, peers' read by ours, password requests and retries, and
// damaged archives that must end in an error for the entry.
#include <gtest/gtest.h>

#include <array>
#include <map>

#include "zip/Extractor.h"
#include "zip/ZipFileSystem.h"
#include "zip/Zipper.h"
#include "zip/deflate/Errors.h"
#include "zip/deflate/EncryptStream.h"
#include "zip/deflate/TraditionalCipher.h"
#include "ZipRawArchive.h"
#include "ZipTestSupport.h"
#include "deflate/LegacyStreamWriters.h"

using namespace ziptest;

namespace {

// One failure reported through OnProcessItemFailure: the entry's name, its error code and the
// archive's message for the last item error, kept in the order the entries fail.
struct TFailure {
    std::string name;
    int code;
    std::string message;
};

// Each test starts with four files in C:\Data, among them an empty one and a one-byte one, and an
// empty C:\Backup to hold archives.
class ZpEncryptedArchiveTest : public TMachineFixture {
protected:
    void SetUp() override
    {
        TMachineFixture::SetUp();
        files_ = {
            {"text.adt", TextBytes(150000)}, {"noise.db", RandomBytes(40000)}, {"empty.adt", ""}, {"one.px", "1"}};
        for (auto& [n, d] : files_)
            WriteFile(C("Data/" + n), d);
        fs::create_directories(C("Backup"));
    }

    // Zips every file of C:\Data into archive with the given password; the archive is complete
    // only once Close has run.
    void Backup(const std::string& archive, const std::string& password)
    {
        TZpZipper zipper;
        zipper.SetBaseDirectory("C:\\Data");
        zipper.SetPassword(password);
        zipper.SetFileName(archive);
        zipper.IncludeFiles("*.*", 0);
        zipper.Close();
    }

    // Extracts everything into C:\Out; the failures in order.
    std::vector<TFailure> Extract(const fs::path& archive, const std::string& password,
                                  std::function<void(std::string&)> ask = nullptr, int retries = 3,
                                  bool retriesAfterOpening = false)
    {
        std::vector<TFailure> failures;
        fs::create_directories(C("Out"));
        TZpUnZipper unzipper;
        unzipper.SetBaseDirectory("C:\\Out");
        unzipper.SetExtractOptions(eoCreateDirs | eoRestorePath);
        unzipper.SetPassword(password);
        // PasswordRetries is set either before SetFileName opens the archive or after it, so one
        // case can check that a value set on the already opened archive still governs the retries.
        if (!retriesAfterOpening)
            unzipper.PasswordRetries = static_cast<uint8_t>(retries);
        // ask writes the next password to try into the string it is handed.
        if (ask)
            unzipper.OnNeedPassword = [ask](TZpBaseBrowser&, std::string& p) { ask(p); };
        unzipper.OnProcessItemFailure = [&](TZpBaseBrowser& s, TZpArchiveItem& item, TZpProcessType, TZpErrorClass,
                                            int code) {
            failures.push_back({item.FileName(), code, s.Archive()->LastItemErrorMessage});
        };
        // SetFileName takes the Windows form of the host path and opens the archive before
        // ExtractMatching runs.
        unzipper.SetFileName(ZpWindowsPath(archive.string()));
        if (retriesAfterOpening)
            unzipper.PasswordRetries = static_cast<uint8_t>(retries);
        unzipper.ExtractMatching("*.*");
        return failures;
    }

    void ExpectExtracted(const std::string& folder = "Out")
    {
        // Every file must exist under folder and match its original bytes, the empty one included.
        for (auto& [n, d] : files_) {
            SCOPED_TRACE(n);
            ASSERT_TRUE(fs::exists(C(folder + "/" + n)));
            EXPECT_TRUE(ReadFile(C(folder + "/" + n)) == d);
        }
    }

    // Passwords that no entry's header accepts: a wrong password passes the
    // one-byte check once in 256, and the headers are random.
    static std::vector<std::string> WrongPasswords(const fs::path& archive, size_t count)
    {
        const std::string bytes = ReadFile(archive);
        std::vector<std::array<uint8_t, 12>> headers;
        std::vector<uint32_t> checks;
        TZpUnZipper unzipper;
        unzipper.SetFileName(ZpWindowsPath(archive.string()));
        for (int i = 0; i < unzipper.Count(); ++i) {
            const auto& h = static_cast<TZpZipItem&>(unzipper.Item(i)).Header;
            // Entries without bit 0 set are not encrypted and carry no 12-byte header to test.
            if (!(h.GeneralPurposeFlags & 1))
                continue;
            const size_t at = h.RelativeOffsetOfLocalHeader;
            const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
            // The data begins after the 30-byte fixed local header, the file name and the extra
            // field, whose lengths are the little-endian 16-bit values at offsets 26 and 28; an
            // 8-byte name with no extra field puts the data at at + 38.
            const size_t data = at + 30 + (p[26] | p[27] << 8) + (p[28] | p[29] << 8);
            std::array<uint8_t, 12> header;
            std::copy_n(bytes.begin() + static_cast<ptrdiff_t>(data), 12, header.begin());
            headers.push_back(header);
            // With bit 3 set the check comes from the local header's modification time at offset
            // 10, moved to the high 16 bits (0x6B20 becomes 0x6B200000); otherwise it is the CRC
            // from the directory.
            const uint16_t time = static_cast<uint16_t>(p[10] | p[11] << 8);
            checks.push_back((h.GeneralPurposeFlags & 8) ? uint32_t(time) << 16 : h.Crc32);
        }
        std::vector<std::string> out;
        // Candidates wrong0, wrong1 and so on are tried in turn and kept only when no entry's
        // header accepts them, until count of them are found.
        for (int n = 0; out.size() < count; ++n) {
            const std::string candidate = "wrong" + std::to_string(n);
            bool anyAccepts = false;
            for (size_t k = 0; k < headers.size(); ++k)
                anyAccepts |= TZpZipDecryptEngine().VerifyHeader(headers[k], candidate, checks[k]);
            if (!anyAccepts)
                out.push_back(candidate);
        }
        return out;
    }

    std::map<std::string, std::string> files_;
};

} // namespace

TEST_F(ZpEncryptedArchiveTest, OurEncryptedArchivePassesPeersWithItsPasswordOnly)
{
    Backup("C:\\Backup\\E.zip", "secret");
    const std::string q = Quote(C("Backup/E.zip").string());
    {
        TZpUnZipper unzipper;
        unzipper.SetFileName("C:\\Backup\\E.zip");
        ASSERT_EQ(unzipper.Count(), 4);
        for (int i = 0; i < unzipper.Count(); ++i) {
            auto& item = static_cast<TZpZipItem&>(unzipper.Item(i));
            // 9 is bit 0 (encrypted) plus bit 3 (CRC and sizes in a descriptor after the data),
            // and every entry, the empty one too, must have both.
            EXPECT_EQ(item.Header.GeneralPurposeFlags & 9, 9) << item.FileName();
            // Each encrypted entry stores at least its 12-byte header, so even empty.adt has 12
            // bytes or more.
            EXPECT_EQ(item.CompressedSize() >= 12, true);
            EXPECT_EQ(item.Header.VersionNeededToExtract, 20);
        }
    }
    // Each peer check runs only when that tool is installed, and each must refuse the wrong
    // password as well as accept the right one.
    if (HaveTool("unzip")) {
        EXPECT_EQ(RunCommand("unzip -P secret -t " + q).status, 0);
        EXPECT_NE(RunCommand("unzip -P other -t " + q).status, 0);
    }
    if (HaveTool("7z")) {
        const TRun good = RunCommand("7z t -psecret " + q);
        EXPECT_EQ(good.status, 0) << good.output;
        EXPECT_NE(RunCommand("7z t -pother " + q).status, 0);
    }
    if (fs::exists("/usr/bin/python3")) {
        // testzip gives the first bad name or None, so the script exits with 1 when an entry fails
        // and non-zero if the password is refused outright.
        const std::string script = "/usr/bin/python3 -c 'import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
                                   "z.setpassword(sys.argv[2].encode()); sys.exit(1 if z.testzip() else 0)' " +
                                   q;
        const TRun good = RunCommand(script + " secret");
        EXPECT_EQ(good.status, 0) << good.output;
        EXPECT_NE(RunCommand(script + " other").status, 0);
    }
    EXPECT_TRUE(Extract(C("Backup/E.zip"), "secret").empty());
    ExpectExtracted();
}

TEST_F(ZpEncryptedArchiveTest, PeerEncryptedArchivesOpenWithTheRightPasswordOnly)
{
    // Each peer tool makes one stored (-0, -mx0) and one deflated archive with the traditional
    // cipher; a missing tool skips its rows.
    struct Peer {
        const char* tool;
        const char* command; // run in C:\Data, writes ../Backup/NAME
        const char* name;
    } peers[] = {
        {"zip", "zip -q -e -P pw -0 ../Backup/zs.zip *", "zs.zip"},
        {"zip", "zip -q -e -P pw ../Backup/zd.zip *", "zd.zip"},
        {"7z", "7z a -tzip -mx0 -mem=ZipCrypto -ppw ../Backup/ss.zip . >/dev/null", "ss.zip"},
        {"7z", "7z a -tzip -mem=ZipCrypto -ppw ../Backup/sd.zip . >/dev/null", "sd.zip"},
    };
    for (const Peer& p : peers) {
        SCOPED_TRACE(p.name);
        if (!HaveTool(p.tool))
            continue;
        const TRun made = RunCommand("cd " + Quote(C("Data").string()) + " && " + p.command);
        ASSERT_EQ(made.status, 0) << made.output;
        fs::remove_all(C("Out"));
        EXPECT_TRUE(Extract(C("Backup/") / p.name, "pw").empty());
        ExpectExtracted();

        fs::remove_all(C("Out"));
        // A password that no header accepts must make all four entries fail with
        // zmcInvalidPassword.
        const auto failures = Extract(C("Backup/") / p.name, WrongPasswords(C("Backup/") / p.name, 1)[0]);
        EXPECT_EQ(failures.size(), 4u);
        for (const TFailure& f : failures) {
            EXPECT_EQ(f.code, zmcInvalidPassword) << f.name;
            EXPECT_EQ(f.message, "Cannot extract file - invalid password");
            EXPECT_FALSE(fs::exists(C("Out/" + f.name))) << "nothing of a refused entry is left";
        }
    }
}

TEST_F(ZpEncryptedArchiveTest, PasswordIsAskedUpToTheRetriesAndTheAcceptedOneIsKept)
{
    Backup("C:\\Backup\\E.zip", "secret");
    const auto wrong = WrongPasswords(C("Backup/E.zip"), 3);
    // Each row gives the expected number of failed entries out of four and of OnNeedPassword
    // calls; with three retries and a wrong answer for ever, each of the four entries asks three
    // times, 4 × 3 = 12, while two wrong answers then "secret" take three calls and the accepted
    // password serves the remaining entries.
    struct Case {
        std::vector<std::string> answers; // given in order, then `rest` for ever
        std::string rest;
        int retries;
        size_t failures;
        int asked;
        bool retriesAfterOpening = false;
    } cases[] = {
        {{"secret"}, "", 3, 0, 1}, // asked once; every later entry opens with it
        {{wrong[0], wrong[1], "secret"}, "", 3, 0, 3},
        {{}, wrong[2], 3, 4, 12}, // three tries per entry, then refused
        {{}, wrong[2], 1, 4, 4}, // one try each
        {{}, wrong[2], 1, 4, 4, true}, // set on the open archive: the same
        {{}, "", 3, 4, 4}, // no answer: refused at once
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.answers.size()) + " answers, then \"" + c.rest + "\", retries " +
                     std::to_string(c.retries) + (c.retriesAfterOpening ? " set after opening" : ""));
        fs::remove_all(C("Out"));
        size_t asked = 0;
        // Extract starts with an empty password, so every password comes from the callback; asked
        // counts the calls, handing out the listed answers in order and then rest.
        const auto failures = Extract(
            C("Backup/E.zip"), "",
            [&](std::string& p) {
                p = asked < c.answers.size() ? c.answers[asked] : c.rest;
                ++asked;
            },
            c.retries, c.retriesAfterOpening);
        EXPECT_EQ(failures.size(), c.failures);
        EXPECT_EQ(asked, size_t(c.asked));
        if (c.failures == 0)
            ExpectExtracted();
    }
}

TEST_F(ZpEncryptedArchiveTest, UnknownMethodIsRefusedWithTheEnginesMessage)
{
    TRawEntry e;
    e.name = "odd.bin";
    e.data = "data";
    e.method = 7;
    WriteFile(C("odd.zip"), RawZip({e}));
    const auto failures = Extract(C("odd.zip"), "");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].code, zmcInvalidMethod);
    EXPECT_FALSE(fs::exists(C("Out/odd.bin")));
}

TEST_F(ZpEncryptedArchiveTest, DamagedLegacyAndEncryptedArchivesFailPerEntry)
{
    std::vector<std::pair<std::string, std::string>> archives; // bytes, password
    // Only the fixtures present in the shared folder are used; those named legacy-* have no
    // password and the others use "secret", as does our own backup added after them.
    const fs::path dir = SharedDir() / "fixtures" / "zip";
    for (const char* name : {"legacy-shrink.zip", "legacy-reduce3.zip", "legacy-implode-8k-3trees.zip",
                             "legacy-implode-4k-2trees.zip", "iz-encrypt-store.zip", "7z-zipcrypto-deflate.zip"})
        if (fs::exists(dir / name))
            archives.push_back({ReadFile(dir / name), std::string(name).find("legacy") == 0 ? "" : "secret"});
    Backup("C:\\Backup\\E.zip", "secret");
    archives.push_back({ReadFile(C("Backup/E.zip")), "secret"});
    // A fixed seed gives the same damage on every run.
    std::mt19937 rng(12);
    int failed = 0;
    for (auto& [bytes, password] : archives) {
        for (int round = 0; round < 12; ++round) {
            std::string damaged = bytes;
            // Rounds 0, 3, 6 and 9 cut the archive to 1/14, 4/14, 7/14 and 10/14 of its length;
            // the other rounds flip 1 + round single bits at offsets from 64 up to 64 plus half
            // the length.
            if (round % 3 == 0) {
                damaged.resize(damaged.size() * (round + 1) / 14); // cut: the directory is gone
            } else {
                // Flip bits in the entries' data, before the directory.
                for (int k = 0; k < 1 + round; ++k)
                    damaged[64 + rng() % (damaged.size() / 2)] ^= static_cast<char>(1 << (rng() % 8));
            }
            WriteFile(C("bad.zip"), damaged);
            fs::remove_all(C("Out"));
            try {
                // Every reported failure needs a non-zero code and must leave no file for its
                // entry.
                for (const TFailure& f : Extract(C("bad.zip"), password)) {
                    ++failed;
                    EXPECT_NE(f.code, 0) << f.name << ": " << f.message;
                    EXPECT_FALSE(fs::exists(C("Out/" + f.name))) << f.name;
                }
            } catch (const EZpException&) {
                // A cut archive has no directory left to read.
            }
        }
    }
    // At least one damaged entry must have been reported across all archives and rounds, so the
    // loop cannot pass by never meeting damage.
    EXPECT_GT(failed, 0);
}

TEST_F(ZpEncryptedArchiveTest, SpannedSetsCarryEncryptedAndLegacyEntries)
{
    // Our own sets of image files with pieces of 3000 bytes, encrypted and
    // not: deflated entries run over several pieces.
    for (const std::string password : {"secret", ""}) {
        SCOPED_TRACE("password \"" + password + "\"");
        fs::remove_all(C("Sets"));
        fs::remove_all(C("Out"));
        fs::create_directories(C("Sets"));
        {
            TZpZipper zipper;
            // With a 3000-byte threshold the set is written as numbered pieces with E.zip last;
            // E.z02 existing shows at least two pieces come before it.
            zipper.SetSpanningThreshold(3000);
            zipper.SetPassword(password);
            zipper.SetBaseDirectory("C:\\Data");
            zipper.SetFileName("C:\\Sets\\E.zip");
            zipper.IncludeFiles("*.*", 0);
            zipper.Close();
        }
        ASSERT_TRUE(fs::exists(C("Sets/E.z02")));
        // Any failure in either the encrypted or the plain set is reported with its message.
        for (const TFailure& f : Extract(C("Sets/E.zip"), password))
            ADD_FAILURE() << f.name << ": " << f.message;
        ExpectExtracted();
    }

    // A Shrink entry cut between two disks: the marker, the local header
    // and half the data on the first, the rest with the directory on the
    // second.
    const std::string text = TextBytes(30000);
    const legacytest::Bytes plain(text.begin(), text.end());
    // Shrink is method 1, set in the header below with the CRC and both sizes of the packed and
    // plain text.
    const legacytest::Bytes packed = legacytest::Shrink(plain);
    TZpZipDirectoryFileHeader h;
    h.VersionMadeBy = 10;
    h.VersionNeededToExtract = 10;
    h.CompressionMethod = 1;
    h.LastModFileDate = (46 << 9) | (1 << 5) | 1;
    h.Crc32 = ZpCrc32(plain.data(), plain.size());
    h.CompressedSize = static_cast<uint32_t>(packed.size());
    h.UncompressedSize = static_cast<uint32_t>(plain.size());
    h.FileName = "shrunk.txt";
    // The local header starts at offset 4 because the marker comes first on the first disk.
    h.RelativeOffsetOfLocalHeader = 4;
    TMemoryStream whole;
    const uint8_t marker[4] = {0x50, 0x4B, 0x07, 0x08};
    whole.WriteBuffer(marker);
    ZpLocalHeaderFor(h).Write(whole);
    whole.WriteBuffer(packed);
    const std::string bytes(whole.Bytes().begin(), whole.Bytes().end());
    // The marker and local header come first, so the cut lands partway through the packed data and
    // the entry's data runs from L.z01 into L.zip.
    const size_t cut = 40 + packed.size() / 2;
    TMemoryStream second;
    second.WriteBuffer(std::span(whole.Bytes()).subspan(cut));
    // The directory follows the rest of the data on the second disk, and the footer records its
    // offset and size within that disk alone.
    const int64_t directoryAt = second.Position();
    h.Write(second);
    TZpZipDirectoryFileFooter f;
    // Disk numbers count from zero, so 1 names the second disk, which holds both the directory and
    // the footer.
    f.NumberOfThisDisk = 1;
    f.DiskWithStartOfDirectory = 1;
    f.EntriesOnThisDisk = f.TotalEntries = 1;
    f.DirectoryOffset = static_cast<uint32_t>(directoryAt);
    f.DirectorySize = static_cast<uint32_t>(second.Position() - directoryAt);
    f.Write(second);
    // The first disk is L.z01 and the last, with the directory, is L.zip, the same naming as the
    // sets written above.
    WriteFile(C("Sets/L.z01"), bytes.substr(0, cut));
    WriteFile(C("Sets/L.zip"), std::string(second.Bytes().begin(), second.Bytes().end()));
    fs::remove_all(C("Out"));
    for (const TFailure& f : Extract(C("Sets/L.zip"), ""))
        ADD_FAILURE() << f.name << ": " << f.message;
    EXPECT_TRUE(ReadFile(C("Out/shrunk.txt")) == std::string(plain.begin(), plain.end()));
}

namespace {

// One legacy entry in a single-file archive, encrypted when a password is
// given (the header checked against the CRC, as without a descriptor).
std::string LegacyZip(uint16_t method, uint16_t flags, const legacytest::Bytes& packed, const std::string& plain,
                      const std::string& password = {})
{
    // One header serves twice: written as the local header before the data and again as the
    // directory entry before a one-entry footer.
    TZpZipDirectoryFileHeader h;
    h.VersionMadeBy = 10;
    h.VersionNeededToExtract = 10;
    h.CompressionMethod = method;
    // Bit 0 is set only when a password is given; bit 3 stays clear unless flags sets it, so the
    // cipher header is checked against the CRC.
    h.GeneralPurposeFlags = static_cast<uint16_t>(flags | (password.empty() ? 0 : 1));
    h.LastModFileDate = (46 << 9) | (1 << 5) | 1;
    h.Crc32 = ZpCrc32(reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
    h.UncompressedSize = static_cast<uint32_t>(plain.size());
    h.FileName = "entry.txt";
    TMemoryStream data;
    if (password.empty()) {
        data.WriteBuffer(packed);
    } else {
        // The encrypting stream is built from the password and the CRC and writes its 12-byte
        // header before the packed bytes.
        TZpDfEncryptStream e(data, password, h.Crc32);
        e.WriteBuffer(packed);
    }
    // The size is read after the encrypting stream's block has ended, so it counts the 12-byte
    // header as well as the packed data.
    h.CompressedSize = static_cast<uint32_t>(data.Size());
    TMemoryStream out;
    ZpLocalHeaderFor(h).Write(out);
    out.WriteBuffer(data.Bytes());
    TZpZipDirectoryFileFooter f;
    f.DirectoryOffset = static_cast<uint32_t>(out.Position());
    h.Write(out);
    f.DirectorySize = static_cast<uint32_t>(out.Position() - f.DirectoryOffset);
    f.EntriesOnThisDisk = f.TotalEntries = 1;
    f.Write(out);
    return std::string(out.Bytes().begin(), out.Bytes().end());
}

} // namespace

TEST_F(ZpEncryptedArchiveTest, EncryptedLegacyEntriesOpenWithTheirPasswordOnly)
{
    const std::string text = TextBytes(70000, 7);
    const legacytest::Bytes plain(text.begin(), text.end());
    const auto tokens = legacytest::ImplodeTokens(50000, true, true, 3);
    const legacytest::Bytes imploded = legacytest::Apply(tokens);
    const std::string implodedText(imploded.begin(), imploded.end());
    // Methods 1, 4 and 6 are Shrink, Reduce with factor 3 and Implode; flags 6 sets bits 1 and 2,
    // which for Implode select the 8K window and three trees, and the Reduce text is rebuilt by
    // applying the same tokens.
    struct Case {
        const char* what;
        uint16_t method, flags;
        legacytest::Bytes packed;
        std::string plain;
    } cases[] = {
        {"shrink", 1, 0, legacytest::Shrink(plain), text},
        {"reduce 3", 4, 0,
         legacytest::Reduce(legacytest::ReduceTokens(40000, 3, 1), 3, std::vector<legacytest::Bytes>(256)),
         [] {
             const auto b = legacytest::Apply(legacytest::ReduceTokens(40000, 3, 1));
             return std::string(b.begin(), b.end());
         }()},
        {"implode 8K, 3 trees", 6, 6, legacytest::Implode(tokens, true, true, 4), implodedText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each entry is encrypted with "pw" and must come out whole with that password.
        WriteFile(C("L.zip"), LegacyZip(c.method, c.flags, c.packed, c.plain, "pw"));
        fs::remove_all(C("Out"));
        for (const TFailure& f : Extract(C("L.zip"), "pw"))
            ADD_FAILURE() << f.name << ": " << f.message;
        EXPECT_TRUE(ReadFile(C("Out/entry.txt")) == c.plain);

        fs::remove_all(C("Out"));
        // A password no header accepts gives exactly one failure with the invalid-password message
        // and no file.
        const auto failures = Extract(C("L.zip"), WrongPasswords(C("L.zip"), 1)[0]);
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].message, "Cannot extract file - invalid password");
        EXPECT_FALSE(fs::exists(C("Out/entry.txt")));
    }
}

TEST_F(ZpEncryptedArchiveTest, LegacyExtractionReportsProgressAndStopsOnAbort)
{
    const std::string text = TextBytes(200000, 8);
    const legacytest::Bytes plain(text.begin(), text.end());
    // An unencrypted Shrink entry of 200000 bytes, so progress comes from the legacy decoder
    // alone.
    WriteFile(C("L.zip"), LegacyZip(1, 0, legacytest::Shrink(plain), text));
    for (bool abort : {false, true}) {
        SCOPED_TRACE(abort ? "abort at 50%" : "to the end");
        fs::remove_all(C("Out"));
        fs::create_directories(C("Out"));
        std::vector<int> seen;
        std::vector<int> codes;
        TZpUnZipper unzipper;
        unzipper.SetBaseDirectory("C:\\Out");
        // Records each percent; with abort on, setting stop at 50 or more ends the entry.
        unzipper.OnArchiveItemProgress = [&](TZpBaseBrowser&, TZpArchiveItem&, int percent, bool& stop) {
            seen.push_back(percent);
            stop = abort && percent >= 50;
        };
        unzipper.OnProcessItemFailure = [&](TZpBaseBrowser&, TZpArchiveItem&, TZpProcessType, TZpErrorClass, int code) {
            codes.push_back(code);
        };
        unzipper.SetFileName("C:\\L.zip");
        unzipper.ExtractMatching("*.*");
        ASSERT_FALSE(seen.empty());
        // Percentages may repeat but must never go down.
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        if (abort) {
            // An abort is reported once as zmcUserAbort, before 100 is reached, and leaves no
            // partial file.
            EXPECT_EQ(codes, std::vector<int>{zmcUserAbort});
            EXPECT_LT(seen.back(), 100);
            EXPECT_FALSE(fs::exists(C("Out/entry.txt")));
        } else {
            // Without an abort no failure is reported, progress ends at exactly 100 and the file
            // matches the text.
            EXPECT_TRUE(codes.empty());
            EXPECT_EQ(seen.back(), 100);
            EXPECT_TRUE(ReadFile(C("Out/entry.txt")) == text);
        }
    }
}
