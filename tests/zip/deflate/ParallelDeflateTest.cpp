// The stream cut into pieces on several cores: one valid Deflate stream that
// the peer inflater reads, the same whatever the number of threads, close
// to the one-pass size, and its CRC combined right.
#include <gtest/gtest.h>

#include "DeflateTestUtil.h"
#include "tests/support/DeflatePeers.h"
#include "zip/deflate/Crc32.h"
#include "zip/deflate/ParallelDeflate.h"

namespace {

// Deflates in memory with the preset for the letter and hands back the packed bytes. The returned
// CRC is written out only when a pointer is given, so calls that only compare streams can leave it
// out.
Bytes ParallelBytes(const Bytes& in, int threads, uint32_t* crc = nullptr, char letter = 'n')
{
    TMemoryStream src(in), dst;
    const TZpDeflateHelper helper = Preset(letter);
    const uint32_t sum = DeflateParallel(src, dst, helper, threads);
    if (crc)
        *crc = sum;
    return dst.Bytes();
}

// Text, noise and a long run, so pieces end in every block kind.
Bytes MixedBytes(size_t n)
{
    // Half text, a quarter noise, then 'z' up to n. For n = 10 that is 5 text bytes, 2 noise bytes
    // and 3 'z'.
    Bytes b = TextBytes(n / 2, 3);
    const Bytes noise = RandomBytes(n / 4, 4);
    b.insert(b.end(), noise.begin(), noise.end());
    b.insert(b.end(), n - b.size(), 'z');
    return b;
}

bool PeerInflates(const Bytes& packed, const Bytes& plain)
{
    // One byte more than the plain data, so output that runs long has room to show in produced
    // instead of fitting exactly.
    Bytes back(plain.size() + 1);
    size_t produced = 0;
    return ZlibInflateInto(packed, back, &produced) && produced == plain.size() &&
           std::equal(plain.begin(), plain.end(), back.begin());
}

TEST(Crc32Combine, EqualsTheCrcOfTheWhole)
{
    // Splits at 0 and at the full size put an empty part on either side of the combine. The others
    // fall inside and past the 4096 and 65536 marks.
    const Bytes data = RandomBytes(70000, 9);
    for (size_t split : {size_t(0), size_t(1), size_t(3), size_t(4096), size_t(65537), data.size()}) {
        const uint32_t a = ZpCrc32(data.data(), split);
        const uint32_t b = ZpCrc32(data.data() + split, data.size() - split);
        EXPECT_EQ(ZpCrc32Combine(a, b, data.size() - split), ZpCrc32(data.data(), data.size())) << split;
    }
}

TEST(ParallelDeflate, SameStreamForEveryThreadCountAndThePeerReadsIt)
{
    // Three whole pieces plus 12345 bytes, so the last piece is a short one.
    const Bytes data = MixedBytes(size_t(kZpDeflatePieceSize) * 3 + 12345);
    uint32_t crc = 0;
    // Two threads give the reference stream. The loop below needs 1, 3 and 8 threads to give the
    // very same bytes.
    const Bytes two = ParallelBytes(data, 2, &crc);
    EXPECT_EQ(crc, ZpCrc32(data.data(), data.size()));
    for (int threads : {1, 3, 8})
        EXPECT_EQ(ParallelBytes(data, threads), two) << threads << " threads";
    EXPECT_TRUE(PeerInflates(two, data));
    EXPECT_EQ(InflateBytes(two), data);
    // The dictionary keeps the ratio: within 1% of one pass.
    EXPECT_LE(double(two.size()), double(DeflateWith(data, 'n').size()) * 1.01);
}

TEST(ParallelDeflate, PieceBoundariesAndPresets)
{
    // Sizes around the piece edges: nothing, one byte, exactly one piece, one past, just short of
    // two and just past two. The less common presets ride on some of them.
    const int64_t piece = kZpDeflatePieceSize;
    const struct {
        int64_t size;
        char letter;
    } cases[] = {{0, 'n'},
                 {1, 'n'},
                 {piece, 'n'},
                 {piece + 1, 'n'},
                 {2 * piece - 2, 'x'},
                 {2 * piece + 3, 's'},
                 {piece + 40000, 'f'}};
    for (const auto& c : cases) {
        const Bytes data = MixedBytes(static_cast<size_t>(c.size));
        uint32_t crc = 0;
        const Bytes packed = ParallelBytes(data, 2, &crc, c.letter);
        EXPECT_TRUE(PeerInflates(packed, data)) << c.size << " " << c.letter;
        EXPECT_EQ(crc, ZpCrc32(data.data(), data.size())) << c.size;
    }
}

TEST(ParallelDeflate, AnAbortFromTheHookStopsEveryThread)
{
    const Bytes data = MixedBytes(size_t(kZpDeflatePieceSize) * 6);
    TMemoryStream src(data), dst;
    TZpDeflateHelper helper = Preset('n');
    int calls = 0;
    // Throws on the second progress call. The count must still be 2 after DeflateParallel
    // rethrows, so no thread reports progress once the abort is raised.
    helper.PercentHook = [&calls](int) {
        if (++calls == 2)
            throw EZpAbortProgress("stop", 0);
    };
    EXPECT_THROW(DeflateParallel(src, dst, helper, 3), EZpAbortProgress);
    EXPECT_EQ(calls, 2);
}

} // namespace
