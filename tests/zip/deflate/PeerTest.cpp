// Peers as oracles: we decode what zlib and libdeflate make at every level,
// and the Deflate64 entries that a peer archiver made decode to their recorded CRC.
#include <gtest/gtest.h>
#include "DeflateTestUtil.h"
#include "tests/support/DeflatePeers.h"
#include "tests/support/FileContents.h"
#include "zip/deflate/Crc32.h"

namespace {

// Ordinary text, record-shaped data, a mix that ends in a 70000-byte run, and a 3-byte input that
// gives the peers almost nothing to work with.
std::vector<std::pair<const char*, Bytes>> Samples()
{
    Bytes mixed = TextBytes(30000, 5);
    const Bytes noise = RandomBytes(20000, 6);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    mixed.insert(mixed.end(), 70000, 'k');
    return {{"text", TextBytes(150000)}, {"records", RecordBytes(2000)}, {"mixed", mixed}, {"tiny", {1, 2, 3}}};
}

TEST(Peers, WeDecodeZlibLevels1To9)
{
    for (const auto& [name, data] : Samples())
        for (int level = 1; level <= 9; ++level) {
            uint32_t crc = 0;
            // The third argument hands back the CRC our inflater computed, which must equal a
            // direct ZpCrc32 of the data.
            EXPECT_EQ(InflateBytes(ZlibDeflate(data, level), nullptr, &crc), data) << name << " level " << level;
            EXPECT_EQ(crc, ZpCrc32(data.data(), data.size()));
        }
}

TEST(Peers, WeDecodeLibdeflateLevels1To12)
{
    for (const auto& [name, data] : Samples())
        for (int level = 1; level <= 12; ++level)
            EXPECT_EQ(InflateBytes(LibdeflateDeflate(data, level)), data) << name << " level " << level;
}

TEST(Peers, CorpusFilesRoundTripAndZlibAgrees)
{
    // Without the shared folder the test is skipped rather than failed.
    const auto shared = SharedDir();
    if (shared.empty())
        GTEST_SKIP() << "no shared folder with the corpus beside the source tree";
    for (const auto& e : std::filesystem::directory_iterator(shared / "corpus" / "canterbury")) {
        const Bytes data = ReadFileBytes(e.path());
        // Our own 'n' output must decode both through our inflater and through zlib.
        const Bytes ours = DeflateWith(data, 'n');
        EXPECT_EQ(InflateBytes(ours), data) << e.path();
        Bytes back(data.size());
        EXPECT_TRUE(ZlibInflateInto(ours, back)) << e.path();
        EXPECT_EQ(back, data) << e.path();
    }
}

uint32_t Le32(const Bytes& b, size_t at)
{
    // Little-endian: the bytes 50 4b 05 06 read as 0x06054b50. The top byte is widened to uint32_t
    // before the shift by 24, since an int shift there can reach the sign bit.
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | uint32_t(b.at(at + 3)) << 24;
}
uint16_t Le16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8); }

TEST(Peers, SevenZipDeflate64EntriesDecodeToTheirCrc)
{
    const auto shared = SharedDir();
    if (shared.empty())
        GTEST_SKIP() << "no shared folder with the zip fixtures beside the source tree";
    for (const char* name : {"7z-deflate64-mx5.zip", "7z-deflate-mx5.zip"}) {
        const Bytes zip = ReadFileBytes(shared / "fixtures" / "zip" / name);
        // Walk the central directory from the end record.
        size_t eocd = zip.size() - 22;
        // Scans back from the last place a 22-byte end record can start, because a trailing
        // archive comment pushes the record earlier.
        while (Le32(zip, eocd) != 0x06054b50)
            --eocd;
        // Offset 16 of the end record holds where the central directory starts, and offset 10
        // holds the total entry count.
        size_t at = Le32(zip, eocd + 16);
        const unsigned entries = Le16(zip, eocd + 10);
        unsigned decoded = 0;
        for (unsigned i = 0; i < entries; ++i) {
            ASSERT_EQ(Le32(zip, at), 0x02014b50u);
            // Central header fields: method at 10, CRC at 16, packed size at 20, plain size at 24,
            // local header offset at 42. The name, extra and comment lengths at 28, 30 and 32 are
            // added to the fixed 46 bytes to reach the next header.
            const unsigned method = Le16(zip, at + 10);
            const uint32_t crc = Le32(zip, at + 16);
            const uint32_t packed = Le32(zip, at + 20), size = Le32(zip, at + 24);
            const size_t local = Le32(zip, at + 42);
            at += 46 + Le16(zip, at + 28) + Le16(zip, at + 30) + Le16(zip, at + 32);
            // Only Deflate (8) and Deflate64 (9) entries are decoded.
            if (method != 8 && method != 9)
                continue;
            // The data starts after the 30-byte local header plus its own name and extra lengths,
            // which can differ from the central ones.
            const size_t data = local + 30 + Le16(zip, local + 26) + Le16(zip, local + 28);
            TMemoryStream src(Bytes(zip.begin() + data, zip.begin() + data + packed)), dst;
            TZpDeflateHelper h;
            if (method == 9)
                h.SetOptions(h.Options() | dfoDeflate64);
            EXPECT_EQ(Inflate(&src, &dst, &h), crc) << name << " entry " << i;
            EXPECT_EQ(dst.Size(), static_cast<int64_t>(size));
            // PackedSize must equal the entry's packed size, so the decoder reads exactly the
            // entry's bytes and no more.
            EXPECT_EQ(h.PackedSize, static_cast<int64_t>(packed));
            ++decoded;
        }
        // Each archive must yield at least one decoded entry, or the loop proved nothing.
        EXPECT_GT(decoded, 0u) << name;
    }
}

} // namespace
