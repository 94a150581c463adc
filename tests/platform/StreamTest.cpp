/*
 * Checks the in-memory stream and the host-file stream against known bytes: sizes, the position
 * after each call, short reads at the end, growth when writing past the end, and the exceptions
 * for bad seeks, short ReadBuffer calls, writes to a read-only file and opening a missing file.
 * Each host-file test works in its own folder under the system temp directory, named with the
 * process id, and removes that folder when done.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "platform/FileStream.h"

TEST(MemoryStream, WritesReadsAndSeeks)
{
    TMemoryStream s;
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(s.Write(bytes), 5u);
    EXPECT_EQ(s.Size(), 5);
    // Five bytes, two back from the end, gives position 3; the next Read asks for 4 bytes but gets
    // only the 2 that remain, the first being 4.
    EXPECT_EQ(s.Seek(-2, soFromEnd), 3);
    uint8_t out[4] = {};
    EXPECT_EQ(s.Read(out), 2u);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(s.Read(out), 0u);
    s.SetPosition(7); // a gap reads back as zeros once written past
    s.WriteBuffer(std::span<const uint8_t>(bytes, 1));
    // Position 7 plus the one byte written gives a size of 8.
    EXPECT_EQ(s.Size(), 8);
    EXPECT_EQ(s.Bytes()[6], 0);
    // Bad seeks throw instead of clamping: one before the start, and one with an origin outside
    // the enum.
    EXPECT_THROW(s.Seek(-1, soFromBeginning), EStreamError);
    EXPECT_THROW(s.Seek(0, static_cast<TSeekOrigin>(3)), EStreamError);
}

TEST(MemoryStream, ReadBufferInsistsOnTheWholeCount)
{
    TMemoryStream s(std::vector<uint8_t>{9, 9});
    uint8_t out[3];
    // Unlike Read, which returns a short count, a ReadBuffer of 3 bytes from a 2-byte stream must
    // throw.
    EXPECT_THROW(s.ReadBuffer(out), EStreamError);
}

TEST(HostFileStream, CreatesCopiesAndReportsMissingFiles)
{
    const auto dir = std::filesystem::temp_directory_path() / ("vorn-stream-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "a.bin").string();
    {
        // The block ends the writer's life before the same file is opened again for reading.
        THostFileStream f(path, fmCreate);
        TMemoryStream m(std::vector<uint8_t>(100000, 7));
        // A count of 0 is expected to copy the whole source and to return its size.
        EXPECT_EQ(f.CopyFrom(m, 0), 100000);
        EXPECT_EQ(f.Size(), 100000);
    }
    THostFileStream r(path, fmOpenRead);
    EXPECT_EQ(r.Seek(0, soFromEnd), 100000);
    try {
        // The third argument is the name the error shows, so the message quotes it and not the
        // host path.
        THostFileStream missing((dir / "none").string(), fmOpenRead, "C:\\none");
        FAIL() << "opened a missing file";
    } catch (const EFOpenError& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot open file \"C:\\none\"."), std::string::npos);
    }
    std::filesystem::remove_all(dir);
}

// A file opened for reading is read through a window; whatever the mix of
// seeks and reads of every size (within the window, across its edge, larger
// than it, past the end), the bytes and positions are the file's own.
TEST(HostFileStream, ReadsThroughTheWindowAsTheFileIs)
{
    const auto dir = std::filesystem::temp_directory_path() / ("vorn-window-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "w.bin").string();
    // Pseudo-random bytes from a fixed seed, so a read from the wrong offset shows up as wrong
    // content, and every run sees the same file.
    std::vector<uint8_t> bytes(300000);
    uint32_t x = 12345;
    for (uint8_t& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 24);
    }
    {
        THostFileStream f(path, fmCreate);
        f.WriteBuffer(bytes);
        EXPECT_EQ(f.Position(), 300000);
        f.SetPosition(10);
        const uint8_t patch[] = {1, 2, 3};
        f.WriteBuffer(patch); // a write lands where the stream stands
        std::copy(std::begin(patch), std::end(patch), bytes.begin() + 10);
    }
    THostFileStream r(path, fmOpenRead);
    EXPECT_EQ(r.Size(), 300000);
    const int64_t starts[] = {0, 10, 65535, 65536, 131000, 299990, 300000, 310000};
    const size_t sizes[] = {1, 30, 4096, 65535, 65536, 65537, 200000};
    for (const int64_t start : starts)
        for (const size_t size : sizes) {
            EXPECT_EQ(r.Seek(start, soFromBeginning), start);
            std::vector<uint8_t> got(size);
            const size_t n = r.Read(got);
            // Expected count: a start of 299990 with a size of 30 gives 10; any start at or past
            // 300000 gives 0.
            const size_t want = start >= 300000 ? 0 : std::min<size_t>(size, size_t(300000 - start));
            ASSERT_EQ(n, want) << start << " " << size;
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + long(n), bytes.begin() + start)) << start << " " << size;
            EXPECT_EQ(r.Position(), start + int64_t(n));
            // Reading on from there continues the file.
            uint8_t next = 0;
            if (start + int64_t(n) < 300000) {
                ASSERT_EQ(r.Read(std::span<uint8_t>(&next, 1)), 1u);
                EXPECT_EQ(next, bytes[size_t(start) + n]);
            }
        }
    EXPECT_EQ(r.Seek(-5, soFromEnd), 299995);
    EXPECT_EQ(r.Seek(2, soFromCurrent), 299997);
    EXPECT_THROW(r.Seek(-1, soFromBeginning), EStreamError);
    const uint8_t one = 0;
    EXPECT_THROW(r.Write(std::span<const uint8_t>(&one, 1)), EStreamError);
    std::filesystem::remove_all(dir);
}
