// The command-line tool as a user runs it: host and Windows paths, exit
// codes, messages, and extraction that stays inside the target folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>

#include "VornzipFolderTest.h"
#include "ZipRawArchive.h"
#include "ZipTestSupport.h"
#include "zip/ZipHelpers.h"
#include "zip/deflate/DeflateEncoder.h"

using namespace ziptest;

namespace {

class VornzipTest : public VornzipFolderTest {
protected:
    // Both helpers take paths relative to dir_, the same folder that the relative names in the
    // commands (out.zip, data, x, flat) resolve against, as the reads of the extracted files below
    // show.
    void Write(const std::string& rel, const std::string& bytes) { WriteFile(dir_ / rel, bytes); }
    std::string Read(const std::string& rel) { return ReadFile(dir_ / rel); }
};

} // namespace

TEST_F(VornzipTest, HelpAndUsageErrors)
{
    // The help lists the exit codes the cases below check: 1 for each usage mistake, including a
    // --threads value that is zero or not a number, and 2 for a missing file or a file that is no
    // archive.
    const TRun help = Vornzip("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("Exit codes"), std::string::npos);
    EXPECT_NE(help.output.find("3  one or more entries failed"), std::string::npos);
    struct Case {
        const char* args;
        int status;
        const char* message;
    } cases[] = {
        {"", 1, "Usage"},
        {"frobnicate x", 1, "unknown command"},
        {"list", 1, "Usage"},
        {"extract only-one", 1, "Usage"},
        {"list missing.zip", 2, "File not found"},
        {"test notes.txt", 2, "Unhandled Archive Type"},
        {"create --threads 0 out.zip . '*.txt'", 1, "Usage"},
        {"create --threads many out.zip . '*.txt'", 1, "Usage"},
    };
    // notes.txt must exist so that "test notes.txt" gets as far as the archive check and fails as
    // an unknown archive type rather than as a missing file.
    Write("notes.txt", "plain text");
    for (auto& c : cases) {
        const TRun r = Vornzip(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
    }
}

TEST_F(VornzipTest, CreateListTestExtractRoundTrip)
{
    Write("data/ORDERS.ADT", std::string(100000, 'o'));
    Write("data/caf\xC3\xA9.db", "accent");
    Write("data/empty.val", "");
    Write("data/skip.txt", "not matched");
    Write("data/sub/inner.adt", "inner");
    // Matching ignores case (ORDERS.ADT matches *.adt), one argument may hold several masks joined
    // by ';', and -r descends into sub; skip.txt matches no mask, so it must not appear in the
    // listing.
    const TRun created = Vornzip("create -r out.zip data '*.adt;*.db' '*.val'");
    ASSERT_EQ(created.status, 0) << created.output;
    EXPECT_EQ(Vornzip("create out.zip data '*.*'").status, 2); // never overwrites

    const TRun list = Vornzip("list out.zip");
    EXPECT_EQ(list.status, 0);
    for (const char* name : {"ORDERS.ADT", "caf\xC3\xA9.db", "empty.val", "sub/inner.adt"})
        EXPECT_NE(list.output.find(name), std::string::npos) << name << "\n" << list.output;
    EXPECT_EQ(list.output.find("skip.txt"), std::string::npos);
    EXPECT_EQ(Vornzip("test out.zip").status, 0);

    // Host path of the archive, Windows path of the folder.
    const std::string winFolder = "Z:" + ZpReplaceAll((dir_ / "x").string(), '/', '\\');
    // The archive is named by its host path and the target by a Windows path under drive Z:, built
    // by turning every '/' of the host path into '\'.
    ASSERT_EQ(Vornzip("extract out.zip " + Quote(winFolder)).status, 0);
    EXPECT_EQ(Read("x/ORDERS.ADT"), std::string(100000, 'o'));
    EXPECT_EQ(Read("x/caf\xC3\xA9.db"), "accent");
    EXPECT_EQ(Read("x/sub/inner.adt"), "inner");
    // -j drops the stored folders, so inner.adt lands directly in flat and no sub folder is made.
    ASSERT_EQ(Vornzip("extract -j out.zip flat").status, 0);
    EXPECT_EQ(Read("flat/inner.adt"), "inner");
    EXPECT_FALSE(fs::exists(dir_ / "flat" / "sub"));
}

// Hidden and system files and empty folders are left out by default, and
// said so; -a takes them, and extraction brings the empty folders back.
TEST_F(VornzipTest, WhatTheMasksLeaveOutIsCountedAndTakenOnRequest)
{
    Write("data/plain.txt", "plain");
    Write("data/.profile", "hidden by its name");
    Write("data/.cache/blob", "inside a hidden folder");
    Write("data/sub/inner.txt", "inner");
    fs::create_directories(dir_ / "data" / "empty");
    fs::create_directories(dir_ / "data" / "outer" / "nested-empty");

    const TRun plain = Vornzip("create -r plain.zip data '*'");
    ASSERT_EQ(plain.status, 0) << plain.output;
    // Only plain.txt and sub/inner.txt are added; .profile and .cache/blob are the two hidden
    // files, and empty and outer/nested-empty are the two empty folders.
    EXPECT_NE(plain.output.find("2 entries added"), std::string::npos) << plain.output;
    EXPECT_NE(plain.output.find("left out 2 hidden or system file(s) and 2 empty folder(s)"), std::string::npos)
        << plain.output;
    EXPECT_NE(plain.output.find("-a takes them too"), std::string::npos) << plain.output;

    // Nothing plain matched: the report says why the archive is empty.
    const TRun none = Vornzip("create -r none.zip data '.p*'");
    EXPECT_NE(none.status, 0);
    EXPECT_NE(none.output.find("left out 1 hidden"), std::string::npos) << none.output;

    const TRun all = Vornzip("create -r -a all.zip data '*'");
    ASSERT_EQ(all.status, 0) << all.output;
    // With -a nothing is left out, so the report line is absent altogether.
    EXPECT_EQ(all.output.find("left out"), std::string::npos) << all.output;
    ASSERT_EQ(Vornzip("extract all.zip x").status, 0);
    EXPECT_EQ(Read("x/.profile"), "hidden by its name");
    EXPECT_EQ(Read("x/.cache/blob"), "inside a hidden folder");
    EXPECT_EQ(Read("x/sub/inner.txt"), "inner");
    EXPECT_TRUE(fs::is_directory(dir_ / "x" / "empty"));
    EXPECT_TRUE(fs::is_directory(dir_ / "x" / "outer" / "nested-empty"));
}

TEST_F(VornzipTest, DamagedAndHostileArchives)
{
    std::string bytes = RawZip({{"good.txt", "good"}, {"bad.txt", std::string(5000, 'b'), 8, 20, 20}});
    // The first "bad.txt" is the name in the local header, so seven characters past it and three
    // more puts the flipped byte after the name; test must then name bad.txt and end with 3, one
    // or more entries failed.
    const size_t at = bytes.find("bad.txt") + 7 + 3;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x40);
    Write("bad.zip", bytes);
    const TRun test = Vornzip("test bad.zip");
    EXPECT_EQ(test.status, 3) << test.output;
    EXPECT_NE(test.output.find("bad.txt"), std::string::npos) << test.output;

    // Parent steps and a leading '/' are stripped, so both named files land inside out/inner; the
    // entry named only ".." has no file name left, fails, and makes the status 3.
    Write("hostile.zip", RawZip({{"../../escape.txt", "x"}, {"/etc/vornzip-abs.txt", "y"}, {"..", "z"}}));
    const TRun r = Vornzip("extract hostile.zip out/inner");
    EXPECT_EQ(r.status, 3) << r.output; // ".." has no file name
    EXPECT_FALSE(fs::exists(dir_ / "escape.txt"));
    EXPECT_FALSE(fs::exists(dir_ / "out" / "escape.txt"));
    EXPECT_FALSE(fs::exists("/etc/vornzip-abs.txt"));
    EXPECT_EQ(Read("out/inner/escape.txt"), "x");
    EXPECT_EQ(Read("out/inner/etc/vornzip-abs.txt"), "y");
}

TEST_F(VornzipTest, LinksPipesAndDevicesInAFolderAreLeftOutNamedWithoutWaiting)
{
    Write("data/plain.txt", "plain");
    Write("outside.txt", "not in the folder");
    // link.txt points outside the folder, zero.txt at a device with no end, and folder at a folder
    // elsewhere; each must be refused by name rather than followed.
    fs::create_symlink(dir_ / "outside.txt", dir_ / "data" / "link.txt");
    fs::create_symlink("/dev/zero", dir_ / "data" / "zero.txt");
    fs::create_directories(dir_ / "elsewhere");
    Write("elsewhere/inner.txt", "behind a folder link");
    fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "data" / "folder");
    // A FIFO with no writer blocks a plain open, so the ten-second limit below shows the tool
    // names the pipe without waiting on it.
    ASSERT_EQ(mkfifo((dir_ / "data" / "pipe.txt").c_str(), 0600), 0);

    // The run is repeated with -r -a so that neither recursion nor taking hidden files makes the
    // tool follow a link or open the pipe.
    for (const char* flags : {"", "-r -a "}) {
        SCOPED_TRACE(flags);
        fs::remove(dir_ / "out.zip");
        const auto start = std::chrono::steady_clock::now();
        const TRun r = Vornzip(std::string("create ") + flags + "out.zip data '*'");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(r.status, 3) << r.output;
        for (const char* line :
             {"link.txt: Cannot open file", "zero.txt: Cannot open file", "folder: Cannot open file"})
            EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
        EXPECT_NE(r.output.find("pipe.txt: Cannot open file"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("It is a pipe, not a file."), std::string::npos) << r.output;
        // Searching the raw archive bytes for the names and for outside.txt's text shows nothing
        // behind a link was stored.
        const std::string bytes = Read("out.zip");
        EXPECT_NE(bytes.find("plain.txt"), std::string::npos);
        for (const char* name : {"link.txt", "zero.txt", "pipe.txt", "inner.txt", "not in the folder"})
            EXPECT_EQ(bytes.find(name), std::string::npos) << name;
    }
}

TEST_F(VornzipTest, ThreadsOneKeepsTheOnePassStreamAndMoreThreadsGiveOneArchive)
{
    // Long enough to be cut into pieces; text that compresses.
    std::string big;
    // Appends numbered lines until the text passes 5 MiB plus 777 bytes (5u << 20 is 5,242,880),
    // so the file is large and repetitive enough to compress well.
    for (int i = 0; big.size() < (5u << 20) + 777; ++i)
        big += std::to_string(i * 7919 % 100003) + ";customer " + std::to_string(i % 977) + ";Pellora\r\n";
    Write("data/BIG.DB", big);
    Write("data/small.adt", std::string(3000, 's') + "end");
    for (int threads : {1, 2, 3}) {
        const TRun r = Vornzip("create --threads " + std::to_string(threads) + " t" + std::to_string(threads) +
                               ".zip data '*.*'");
        ASSERT_EQ(r.status, 0) << r.output;
    }
    // Two and three threads must write byte-identical archives, so the output does not depend on
    // how many threads share the work.
    EXPECT_TRUE(Read("t2.zip") == Read("t3.zip"));
    // Deflates the same text in one pass in memory; the one-thread archive must contain exactly
    // that stream and the two-thread archive must not, since its data was compressed in pieces.
    TMemoryStream source(std::vector<uint8_t>(big.begin(), big.end())), packed;
    TZpDeflateHelper helper;
    helper.SetPresetLetter('0');
    helper.SetPresetLetter('n');
    Deflate(&source, &packed, &helper);
    const std::string onePass(packed.Bytes().begin(), packed.Bytes().end());
    EXPECT_NE(Read("t1.zip").find(onePass), std::string::npos);
    EXPECT_EQ(Read("t2.zip").find(onePass), std::string::npos);
    // The pieced archive must still be accepted by the peer tools and by vornzip's own test
    // command.
    ExpectPeersAccept(dir_ / "t2.zip");
    EXPECT_EQ(Vornzip("test t2.zip").status, 0);
}
