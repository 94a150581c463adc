// The legacy decoders on hand-built streams: long entries, copies across the
// 8 KiB mark and before the first byte, partial clears, every factor and
// dictionary, and damaged streams that must end in a clean error.
#include <gtest/gtest.h>

#include <thread>

#include "LegacyStreamWriters.h"
#include "zip/deflate/Errors.h"
#include "zip/deflate/Explode.h"
#include "zip/deflate/SlidingWindowStream.h"
#include "zip/deflate/Unreduce.h"
#include "zip/deflate/Unshrink.h"

using namespace legacytest;

namespace {

enum class TMethod { Shrink, Reduce, Implode };

// Decodes packed into at most size bytes; pieces passed on are recorded.
struct TDecodeResult {
    Bytes out;
    size_t passes = 0;
};

TDecodeResult Decode(const Bytes& packed, size_t size,
                     const std::function<void(TZpLegacyBitReader&, TZpLegacyOutput&)>& run, size_t chunk = 4096)
{
    size_t at = 0;
    TZpLegacyBitReader in([&](std::span<uint8_t> b) {
        const size_t n = std::min({b.size(), chunk, packed.size() - at});
        std::copy_n(packed.begin() + static_cast<ptrdiff_t>(at), n, b.begin());
        at += n;
        return n;
    });
    TDecodeResult r;
    TZpLegacyOutput out(size, [&](std::span<const uint8_t> piece) {
        r.out.insert(r.out.end(), piece.begin(), piece.end());
        ++r.passes;
    });
    run(in, out);
    out.PassOn();
    return r;
}

Bytes Unshrink(const Bytes& packed, size_t size)
{
    return Decode(packed, size, [](auto& in, auto& out) { ZpUnshrink(in, out); }).out;
}
Bytes Unreduce(const Bytes& packed, size_t size, int factor)
{
    return Decode(packed, size, [factor](auto& in, auto& out) { ZpUnreduce(in, out, factor); }).out;
}
Bytes Explode(const Bytes& packed, size_t size, bool big, bool lit)
{
    return Decode(packed, size, [=](auto& in, auto& out) { ZpExplode(in, out, big, lit); }).out;
}

Bytes TextLike(size_t n, uint32_t seed)
{
    static const char* words[] = {"order ", "customer ", "Pellora ", "12345 ", "total;", "\r\n", "amount ", "x"};
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n)
        for (const char* w = words[rng() % 8]; *w && b.size() < n; ++w)
            b.push_back(static_cast<uint8_t>(*w));
    return b;
}

std::vector<Bytes> NoFollowers() { return std::vector<Bytes>(256); }

// Follower sets of 0..32 bytes, some of them holding bytes of the data.
std::vector<Bytes> RandomFollowers(uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<Bytes> sets(256);
    for (auto& s : sets) {
        const size_t n = rng() % 33;
        for (size_t i = 0; i < n; ++i) {
            const uint8_t b = static_cast<uint8_t>(i % 3 == 0 ? 144 : 'a' + rng() % 20);
            if (std::find(s.begin(), s.end(), b) == s.end())
                s.push_back(b);
        }
    }
    return sets;
}

} // namespace

TEST(LegacyDecoders, ShrinkRoundTripsLongEntriesWithAndWithoutPartialClears)
{
    struct Case {
        const char* what;
        Bytes data;
        int clearAt;
    };
    std::mt19937 rng(5);
    Bytes noisy(300000);
    for (auto& b : noisy)
        b = static_cast<uint8_t>(rng() % 7 == 0 ? rng() : 'a' + rng() % 6);
    const Case cases[] = {
        {"text, table fills and is partly cleared", TextLike(400000, 1), 8192},
        {"noisy bytes, clears every few hundred codes", noisy, 700},
        {"clear right after the first free code", TextLike(20000, 2), 258},
        {"one byte", Bytes{'q'}, 8192},
        {"a run (the code just being defined)", Bytes(50000, 'z'), 8192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes packed = Shrink(c.data, c.clearAt);
        EXPECT_EQ(Unshrink(packed, c.data.size()), c.data);
    }
}

TEST(LegacyDecoders, ReduceRoundTripsEveryFactorAcrossThe8KMark)
{
    for (int factor = 1; factor <= 4; ++factor) {
        for (bool followers : {false, true}) {
            SCOPED_TRACE("factor " + std::to_string(factor) + (followers ? " with follower sets" : ""));
            const auto tokens = ReduceTokens(60000, factor, 10 + factor);
            const Bytes expected = Apply(tokens);
            const Bytes packed = Reduce(tokens, factor, followers ? RandomFollowers(factor) : NoFollowers());
            EXPECT_EQ(Unreduce(packed, expected.size(), factor), expected);
        }
    }
}

TEST(LegacyDecoders, ReduceCopyReadsAtTheAbsoluteIndexAcross8192)
{
    // 8190 literals, then a copy from 4000 back that runs over index 8192.
    std::vector<TToken> tokens;
    for (int i = 0; i < 8190; ++i)
        tokens.push_back({true, static_cast<uint8_t>('a' + i % 23), 0, 0});
    tokens.push_back({false, 0, 4000, 40});
    tokens.push_back({false, 0, 8, 250});
    const Bytes expected = Apply(tokens);
    ASSERT_GT(expected.size(), 8192u);
    EXPECT_EQ(Unreduce(Reduce(tokens, 4, NoFollowers()), expected.size(), 4), expected);
}

TEST(LegacyDecoders, ImplodeRoundTripsBothDictionariesAndTreeCounts)
{
    for (bool big : {false, true}) {
        for (bool lit : {false, true}) {
            SCOPED_TRACE(std::string(big ? "8K" : "4K") + (lit ? " 3 trees" : " 2 trees"));
            const auto tokens = ImplodeTokens(120000, big, lit, big * 2 + lit);
            const Bytes expected = Apply(tokens);
            const Bytes packed = Implode(tokens, big, lit, 99 + big + lit);
            EXPECT_EQ(Explode(packed, expected.size(), big, lit), expected);
        }
    }
}

TEST(LegacyDecoders, ImplodeCopyBeforeTheFirstByteGivesZeros)
{
    const std::vector<TToken> tokens = {{false, 0, 5000, 10}, {true, 'A', 0, 0}, {false, 0, 3, 6}};
    const Bytes expected = Apply(tokens);
    EXPECT_EQ(expected, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'A', 0, 0, 'A', 0, 0, 'A'}));
    EXPECT_EQ(Explode(Implode(tokens, true, false, 3), expected.size(), true, false), expected);
}

TEST(LegacyDecoders, OutputIsPassedOnIn32KPiecesAndAtTheSize)
{
    const Bytes data = TextLike(100000, 4);
    const Bytes packed = Shrink(data);
    const auto r = Decode(packed, data.size(), [](auto& in, auto& out) { ZpUnshrink(in, out); });
    EXPECT_EQ(r.out, data);
    EXPECT_EQ(r.passes, 4u); // 3 x 32768 + the rest at the size
}

TEST(LegacyDecoders, DecodingStopsAtTheRecordedSize)
{
    const Bytes data = TextLike(50000, 6);
    EXPECT_EQ(Unshrink(Shrink(data), 1000), Bytes(data.begin(), data.begin() + 1000));
    const auto tokens = ImplodeTokens(50000, false, true, 8);
    const Bytes expected = Apply(tokens);
    EXPECT_EQ(Explode(Implode(tokens, false, true, 1), 777, false, true),
              Bytes(expected.begin(), expected.begin() + 777));
}

TEST(LegacyDecoders, BrokenStreamsEndInACleanErrorOrAShortOutput)
{
    // Shrink: a code size beyond 13 bits, and an unknown control code.
    {
        TBitSink s;
        s.Put('a', 9);
        for (int i = 0; i < 5; ++i) {
            s.Put(256, 9 + i);
            s.Put(1, 9 + i);
        }
        s.Put('b', 14);
        EXPECT_THROW(Unshrink(s.Bytes_(), 100), EZpZipCorruptData);
    }
    {
        TBitSink s;
        s.Put('a', 9);
        s.Put(256, 9);
        s.Put(3, 9);
        EXPECT_THROW(Unshrink(s.Bytes_(), 100), EZpZipCorruptData);
    }
    // Shrink: a code whose chain loops back to itself: no string is that
    // long, and the walk stops at the stack's end.
    {
        TBitSink s;
        s.Put('a', 9);
        s.Put(300, 9); // free, not the next code: previous string + its first byte
        s.Put(258, 9);
        s.Put(257, 9);
        EXPECT_THROW(Unshrink(s.Bytes_(), 100), EZpZipCorruptData);
    }
    // Implode: a tree description defining more values than the tree holds.
    {
        TBitSink s;
        s.Put(4, 8); // five groups of 16 values of length 6: 80 > 64
        for (int i = 0; i < 5; ++i)
            s.Put(0xF5, 8);
        for (int i = 0; i < 64; ++i)
            s.Put(0, 8);
        EXPECT_THROW(Explode(s.Bytes_(), 100, false, false), EZpZipCorruptData);
        // ... and one that defines too few.
        TBitSink f;
        f.Put(0, 8);
        f.Put(0xF5, 8);
        EXPECT_THROW(Explode(f.Bytes_(), 100, false, false), EZpZipCorruptData);
    }
    // Reduce: follower sets cut by the end of the input, a set above 32,
    // and an index beyond its set.
    {
        TBitSink s;
        s.Put(20, 6);
        s.Put('x', 8);
        EXPECT_THROW(Unreduce(s.Bytes_(), 100, 2), EZpZipCorruptData);
        TBitSink big;
        big.Put(40, 6);
        for (int i = 0; i < 40; ++i)
            big.Put(i, 8);
        for (int j = 254; j >= 0; --j)
            big.Put(0, 6);
        EXPECT_THROW(Unreduce(big.Bytes_(), 100, 2), EZpZipCorruptData);
        std::vector<Bytes> sets(256);
        sets[0] = {'a', 'b', 'c'};
        TBitSink idx;
        for (int j = 255; j >= 0; --j) {
            idx.Put(static_cast<uint32_t>(sets[j].size()), 6);
            for (uint8_t b : sets[j])
                idx.Put(b, 8);
        }
        idx.Put(0, 1);
        idx.Put(3, 2); // index 3 of a set of three
        idx.Put(0, 16);
        EXPECT_THROW(Unreduce(idx.Bytes_(), 100, 2), EZpZipCorruptData);
    }
    EXPECT_THROW(Unreduce(Bytes(300, 0), 10, 5), EZpZipInvalidFactor);
    // Cut streams of every kind stop short, without an error or a hang.
    const Bytes text = TextLike(30000, 9);
    const Bytes shrunk = Shrink(text);
    EXPECT_LT(Unshrink(Bytes(shrunk.begin(), shrunk.begin() + shrunk.size() / 2), text.size()).size(), text.size());
    const auto tokens = ImplodeTokens(30000, true, true, 2);
    const Bytes imploded = Implode(tokens, true, true, 2);
    EXPECT_LT(Explode(Bytes(imploded.begin(), imploded.begin() + imploded.size() / 2), 30000, true, true).size(),
              30000u);
}

TEST(LegacyDecoders, RandomBytesNeverWriteOutsideATableOrHang)
{
    std::mt19937 rng(77);
    for (int round = 0; round < 300; ++round) {
        Bytes junk(1 + rng() % 3000);
        for (auto& b : junk)
            b = static_cast<uint8_t>(rng());
        const size_t size = rng() % 100000;
        try {
            switch (round % 3) {
            case 0: Unshrink(junk, size); break;
            case 1: Unreduce(junk, size, 1 + round % 4); break;
            default: Explode(junk, size, round & 1, round & 2); break;
            }
        } catch (const EZpZipCorruptData&) {
        }
    }
}

TEST(LegacyDecoders, ExplodeRunsInSeveralThreadsAtOnce)
{
    // Every working value belongs to the call, so concurrent calls do not
    // disturb each other.
    std::vector<std::thread> threads;
    std::vector<int> good(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &good] {
            const bool big = t & 1, lit = t & 2;
            const auto tokens = ImplodeTokens(200000, big, lit, 40 + t);
            const Bytes expected = Apply(tokens);
            const Bytes packed = Implode(tokens, big, lit, 50 + t);
            good[t] = Explode(packed, expected.size(), big, lit) == expected;
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(good, std::vector<int>(4, 1));
}

TEST(SlidingWindowStream, KeepsTheLast40KReadableAndWritesTheRestThrough)
{
    TMemoryStream target;
    const Bytes data = TextLike(100000, 11);
    {
        TZpSlidingWindowStream w(target);
        size_t at = 0;
        while (at < data.size()) {
            const size_t n = std::min<size_t>(5000, data.size() - at);
            ASSERT_EQ(w.Write(std::span<const uint8_t>(data.data() + at, n)), n);
            at += n;
        }
        EXPECT_EQ(w.Size(), 100000);
        // Only whole chunks that left the window have reached the target.
        EXPECT_EQ(target.Size() % TZpSlidingWindowStream::kChunk, 0);
        EXPECT_LE(target.Size(), 100000 - 4 * TZpSlidingWindowStream::kChunk);
        // Reading back inside the window, across chunk borders.
        w.Seek(100000 - 20000, soFromBeginning);
        Bytes back(20000);
        EXPECT_EQ(w.Read(back), 20000u);
        EXPECT_TRUE(std::equal(back.begin(), back.end(), data.end() - 20000));
        EXPECT_THROW(w.Seek(0, soFromBeginning), EZpException); // already written out
        EXPECT_THROW(w.Seek(1, soFromEnd), EZpException);
        w.Seek(-10, soFromEnd);
        EXPECT_THROW(w.Write(std::span<const uint8_t>(data.data(), 1)), EZpException); // not at the end
        w.Seek(0, soFromEnd);
        const Bytes big(40000, 'q');
        EXPECT_EQ(w.Write(big), 32768u);
    }
    Bytes expected = data;
    expected.insert(expected.end(), 32768, 'q');
    EXPECT_EQ(target.Bytes(), expected);
}
