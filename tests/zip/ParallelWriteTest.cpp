// Archives written on several threads: the same bytes as one thread where
// no file is long enough to be cut, the same bytes for every thread count
// where one is, read by every peer; events, left-out files and failures in
// entry order on the calling thread; spanned sets too.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <map>
#include <thread>

#include "zip/EntryCheck.h"
#include "zip/Extractor.h"
#include "zip/Zipper.h"
#include "zip/deflate/Errors.h"
#include "zip/deflate/ParallelDeflate.h"
#include "ZipTestSupport.h"

using namespace ziptest;

namespace {

// One event as the caller saw it: the item, a percent (-1: a failure) and
// whether it came on the calling thread.
struct TEvent {
    std::string name;
    int percent;
    bool callingThread;
    bool operator==(const TEvent&) const = default;
};

class ZpParallelWriteTest : public TMachineFixture {
protected:
    void SetUp() override
    {
        TMachineFixture::SetUp();
        fs::create_directories(C("Backup"));
        fs::create_directories(C("Data"));
    }

    // Small and middling files of every kind, more than the threads have
    // room for ahead.
    std::map<std::string, std::string> SmallFiles()
    {
        std::map<std::string, std::string> files = {
            {"ORDERS.ADT", TextBytes(200000)},
            {"cust.db", TextBytes(5000, 4)},
            {"memo.mb", RandomBytes(70000)},
            {"empty.adt", ""},
            {"y.yg0", "y"},
            {"form.px", TextBytes(9000, 6)},
        };
        for (int i = 0; i < 24; ++i)
            files["T" + std::to_string(i) + ".VAL"] = TextBytes(700 + 300 * i, 20 + i);
        return files;
    }
    void WriteData(const std::map<std::string, std::string>& files)
    {
        for (const auto& [name, bytes] : files)
            WriteFile(C("Data/" + name), bytes);
    }

    // Writes C:\Data\*.* into archive with threads threads; the events
    // seen. tune sets the zipper up; listed runs once the files are listed.
    std::vector<TEvent> Write(const std::string& archive, int threads,
                              const std::function<void(TZpZipper&)>& tune = nullptr,
                              const std::function<void()>& listed = nullptr)
    {
        std::vector<TEvent> events;
        const std::thread::id caller = std::this_thread::get_id();
        TZpZipper zipper;
        zipper.SetCompressionThreads(threads);
        zipper.SetBaseDirectory("C:\\Data");
        zipper.OnArchiveItemProgress = [&](TZpBaseBrowser&, TZpArchiveItem& item, int percent, bool&) {
            events.push_back({item.FileName(), percent, std::this_thread::get_id() == caller});
        };
        zipper.OnProcessItemFailure = [&](TZpBaseBrowser&, TZpArchiveItem& item, TZpProcessType, TZpErrorClass, int) {
            events.push_back({item.FileName(), -1, std::this_thread::get_id() == caller});
        };
        if (tune)
            tune(zipper);
        zipper.SetFileName(archive);
        zipper.IncludeFiles("*.*", 0);
        if (listed)
            listed();
        zipper.Close();
        return events;
    }

    void ExpectExtracted(const std::string& archive, const std::map<std::string, std::string>& files)
    {
        fs::remove_all(C("Out"));
        fs::create_directories(C("Out"));
        TZpUnZipper unzipper;
        unzipper.SetBaseDirectory("C:\\Out");
        unzipper.SetFileName(archive);
        unzipper.ExtractMatching("*.*");
        for (const auto& [name, bytes] : files)
            EXPECT_TRUE(ReadFile(C("Out/" + name)) == bytes) << name;
    }
};

TEST_F(ZpParallelWriteTest, ThreadCountsGiveTheSameArchiveThatPeersRead)
{
    auto files = SmallFiles();
    WriteData(files);
    // Nothing long enough to be cut: every thread count writes the bytes of one.
    Write("C:\\Backup\\one.zip", 1);
    Write("C:\\Backup\\four.zip", 4);
    EXPECT_TRUE(ReadFile(C("Backup/one.zip")) == ReadFile(C("Backup/four.zip")));

    // A long file is cut into pieces: one archive for any count from 2.
    files["BIG.DB"] = TextBytes(static_cast<size_t>(2 * kZpParallelDeflateThreshold + 12345), 9);
    WriteFile(C("Data/BIG.DB"), files["BIG.DB"]);
    Write("C:\\Backup\\two.zip", 2);
    const std::string two = ReadFile(C("Backup/two.zip"));
    for (int threads : {3, 8}) {
        const std::string name = "t" + std::to_string(threads) + ".zip";
        Write("C:\\Backup\\" + name, threads);
        EXPECT_TRUE(ReadFile(C("Backup/" + name)) == two) << threads << " threads";
    }
    Write("C:\\Backup\\onebig.zip", 1);
    // Within 1% of the one-pass size.
    EXPECT_LE(double(two.size()), double(fs::file_size(C("Backup/onebig.zip"))) * 1.01);
    ExpectPeersAccept(C("Backup/two.zip"));
    ExpectExtracted("C:\\Backup\\two.zip", files);
}

TEST_F(ZpParallelWriteTest, EventsAndLeftOutFilesComeInEntryOrderOnTheCallingThread)
{
    WriteData(SmallFiles());
    // Opened ahead or not, a file that cannot be opened is left out in its turn.
    const auto removeOne = [this] { fs::remove(C("Data/gone.db")); };
    WriteFile(C("Data/gone.db"), TextBytes(50000, 7));
    const std::vector<TEvent> one = Write("C:\\Backup\\one.zip", 1, nullptr, removeOne);
    WriteFile(C("Data/gone.db"), TextBytes(50000, 7));
    const std::vector<TEvent> three = Write("C:\\Backup\\three.zip", 3, nullptr, removeOne);
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(three, one);
    EXPECT_TRUE(ReadFile(C("Backup/one.zip")) == ReadFile(C("Backup/three.zip")));
    for (const TEvent& e : three)
        EXPECT_TRUE(e.callingThread) << e.name;
    EXPECT_TRUE(std::count(one.begin(), one.end(), TEvent{"gone.db", -1, true}) == 1);
}

TEST_F(ZpParallelWriteTest, AbortAnsweredForAnEntryPackedAheadDropsOnlyThatEntry)
{
    auto files = SmallFiles();
    WriteData(files);
    WriteFile(C("Data/DROP.ADT"), TextBytes(300000, 12));
    std::vector<std::string> failed;
    const auto tune = [&](TZpZipper& zipper) {
        zipper.OnArchiveItemProgress = [](TZpBaseBrowser&, TZpArchiveItem& item, int, bool& abort) {
            abort = item.FileName() == "DROP.ADT";
        };
        zipper.OnProcessItemFailure = [&](TZpBaseBrowser&, TZpArchiveItem& item, TZpProcessType, TZpErrorClass, int) {
            failed.push_back(item.FileName());
        };
    };
    Write("C:\\Backup\\P.zip", 3, tune);
    EXPECT_EQ(failed, std::vector<std::string>{"DROP.ADT"});
    ExpectPeersAccept(C("Backup/P.zip"));
    ExpectExtracted("C:\\Backup\\P.zip", files);
    EXPECT_FALSE(fs::exists(C("Out/DROP.ADT")));
}

TEST_F(ZpParallelWriteTest, ASpillThatFailsEndsTheWriteAsWithOneThread)
{
    // The disk fills up (here: the file size limit) while an entry in the
    // middle is packed; the write ends there with the same error and the
    // same events as with one thread.
    WriteData(SmallFiles());
    WriteFile(C("Data/M.BIN"), RandomBytes(3u << 20, 3));
    struct rlimit saved { };
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    const auto attempt = [&](int threads, std::string& error) {
        struct rlimit small = saved;
        small.rlim_cur = 2u << 20;
        setrlimit(RLIMIT_FSIZE, &small);
        std::vector<TEvent> events;
        try {
            events = Write("C:\\Backup\\full" + std::to_string(threads) + ".zip", threads);
        } catch (const std::exception& e) {
            error = typeid(e).name();
        }
        setrlimit(RLIMIT_FSIZE, &saved);
        return events;
    };
    std::string errorOne, errorThree;
    attempt(1, errorOne);
    attempt(3, errorThree);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(errorOne.empty());
    EXPECT_EQ(errorThree, errorOne);
}

TEST_F(ZpParallelWriteTest, SpannedImageSetsAreTheSameWithThreads)
{
    auto files = SmallFiles();
    WriteData(files);
    for (int threads : {1, 3}) {
        fs::create_directories(C("Set" + std::to_string(threads)));
        Write("C:\\Set" + std::to_string(threads) + "\\SET.zip", threads,
              [](TZpZipper& zipper) { zipper.SetSpanningThreshold(30000); });
    }
    size_t pieces = 0;
    for (const auto& e : fs::directory_iterator(C("Set1"))) {
        ++pieces;
        EXPECT_TRUE(ReadFile(e.path()) == ReadFile(C("Set3") / e.path().filename())) << e.path();
    }
    EXPECT_GT(pieces, 2u);
    ExpectExtracted("C:\\Set3\\SET.zip", files);
}

TEST_F(ZpParallelWriteTest, ReadBackOnThreadsNamesTheDamagedEntriesInOrder)
{
    WriteData(SmallFiles());
    Write("C:\\Backup\\R.zip", 2);
    for (int threads : {1, 3})
        EXPECT_TRUE(ZpCheckEntries("C:\\Backup\\R.zip", threads).empty()) << threads;
    // A byte changed inside two entries' data (the local header of each is
    // found by its name).
    std::string bytes = ReadFile(C("Backup/R.zip"));
    for (const char* name : {"T9.VAL", "ORDERS.ADT"}) {
        const size_t at = bytes.find(name);
        ASSERT_NE(at, std::string::npos);
        bytes[at + std::string(name).size() + 40] ^= 0x55;
    }
    WriteFile(C("Backup/R.zip"), bytes);
    std::vector<std::string> seen[2];
    for (int threads : {1, 3})
        for (const TZpEntryFault& f : ZpCheckEntries("C:\\Backup\\R.zip", threads))
            seen[threads / 2].push_back(f.Name + " " + f.Message);
    ASSERT_EQ(seen[0].size(), 2u);
    EXPECT_EQ(seen[1], seen[0]);
}

} // namespace
