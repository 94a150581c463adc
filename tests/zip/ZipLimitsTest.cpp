// The format's limits as the engine meets them: the archive's size checked
// while entries are written, the entry count, the end-record search, and
// the case-insensitive name lookups that an extraction does by thousands.
#include <gtest/gtest.h>

#include "ZipRawArchive.h"
#include "ZipTestSupport.h"
#include "platform/FileSystem.h"
#include "platform/WinFileStream.h"
#include "platform/WinPath.h"
#include "zip/EntryCompress.h"
#include "zip/ZipArchive.h"
#include "zip/deflate/Errors.h"

using namespace ziptest;

namespace {

// An archive whose format allows only limit bytes (4 GiB of real data would
// make a slow test; the rule is the same).
class TSmallArchive : public TZpZipArchive {
public:
    TSmallArchive(TStream& stream, int64_t limit) : TZpZipArchive(stream), limit_(limit) { }
    int64_t SizeLimit() const override { return limit_; }

private:
    int64_t limit_;
};

class ZpLimitsTest : public TMachineFixture { };

} // namespace

// The write fails while the entry that passes the limit is being written:
// the entries after it are never read, and the target keeps what it held.
TEST_F(ZpLimitsTest, PassingTheSizeLimitEndsTheWriteAtOnce)
{
    TMemoryStream target;
    TSmallArchive archive(target, 100000);
    archive.CompressionMethodToUse = smStored;
    archive.InsertStreamHelper = ZipStreamItem;
    std::vector<std::unique_ptr<TMemoryStream>> sources;
    std::vector<std::string> started;
    archive.OnItemProgress = [&](TZpArchiveItem& item, int, bool&) {
        if (started.empty() || started.back() != item.FileName())
            started.push_back(item.FileName());
    };
    for (const char* name : {"one.bin", "two.bin", "three.bin"}) {
        const std::string bytes = RandomBytes(60000);
        sources.push_back(std::make_unique<TMemoryStream>(std::vector<uint8_t>(bytes.begin(), bytes.end())));
        auto item = std::make_unique<TZpZipItem>();
        item->SetFileName(name);
        item->InputStream = sources.back().get();
        item->Action = ItemAction::AddFromStream;
        archive.Items.Add(std::move(item));
    }
    archive.IsDirty = true;
    EXPECT_THROW(archive.WriteZip(), EZpArchiveTooLarge);
    EXPECT_EQ(started, (std::vector<std::string>{"one.bin", "two.bin"}));
    EXPECT_EQ(target.Size(), 0);
}

// 65,535 entries fill the end record's count without any ZIP64 record; only
// a ZIP64 locator before the end record makes an archive one.
TEST_F(ZpLimitsTest, AFullEntryCountIsNotAZip64Marker)
{
    std::vector<TRawEntry> entries(65535);
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i].name = "e" + std::to_string(i);
    const std::string bytes = RawZip(entries);
    TMemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    TZpZipArchive archive(stream);
    archive.Load();
    EXPECT_EQ(archive.Items.Count(), 65535);

    // The same end record after a ZIP64 locator that leads to no ZIP64 end
    // record is refused.
    const size_t endAt = bytes.rfind("PK\x05\x06");
    std::string locator(20, '\0');
    ZpPut32(reinterpret_cast<uint8_t*>(locator.data()), kZpZip64LocatorSig);
    const std::string zip64 = bytes.substr(0, endAt) + locator + bytes.substr(endAt);
    TMemoryStream stream64(std::vector<uint8_t>(zip64.begin(), zip64.end()));
    TZpZipArchive archive64(stream64);
    EXPECT_THROW(archive64.Load(), EZpZipInvalid);
}

// The end record is searched only where it can be: in the last 65,557
// bytes. A signature further back is not taken for one.
TEST_F(ZpLimitsTest, TheEndRecordIsSearchedOnlyNearTheEnd)
{
    std::string bytes = RawZip({{"a.txt", "a"}});
    TMemoryStream near(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_GE(TZpZipArchive::FindEndRecord(near), 0);
    bytes += std::string(70000, 'x');
    TMemoryStream far(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_EQ(TZpZipArchive::FindEndRecord(far), -1);
}

// With the listings kept, a name created in one case is found in another,
// a removed one is gone, and another case of a removed name stays found.
TEST_F(ZpLimitsTest, FolderListingsFollowTheFilesCreated)
{
    WriteFile(C("f/twin.txt"), "lower");
    WriteFile(C("f/TWIN.txt"), "upper");
    TFolderListingScope scope;
    EXPECT_FALSE(FileExists("C:\\F\\NEW.TXT"));
    {
        TFileStream created("C:\\f\\New.txt", fmCreate);
    }
    EXPECT_TRUE(FileExists("C:\\F\\NEW.TXT"));
    EXPECT_EQ(HostPathOf("C:\\F\\NEW.TXT").value(), C("f/New.txt").string());
    ASSERT_TRUE(MoveFile("C:\\f\\new.TXT", "C:\\f\\Moved.txt"));
    EXPECT_FALSE(FileExists("C:\\F\\NEW.TXT"));
    EXPECT_TRUE(FileExists("C:\\F\\MOVED.TXT"));
    EXPECT_EQ(HostPathOf("C:\\F\\Twin.TXT").value(), C("f/TWIN.txt").string()); // the smallest name
    ASSERT_TRUE(DeleteFile("C:\\f\\TWIN.txt"));
    EXPECT_EQ(HostPathOf("C:\\F\\Twin.TXT").value(), C("f/twin.txt").string());
    ASSERT_TRUE(CreateDir("C:\\f\\Sub"));
    EXPECT_TRUE(DirectoryExists("C:\\F\\SUB"));
}
