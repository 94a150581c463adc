// Code-length generation (package-merge), canonical code tables and the
// length/distance translator.
#include <gtest/gtest.h>

#include <numeric>

#include "DeflateTestUtil.h"
#include "zip/deflate/HuffmanTable.h"
#include "zip/deflate/PackageMerge.h"
#include "zip/deflate/LengthDistanceTables.h"

namespace {

std::vector<uint8_t> Lengths(unsigned limit, const std::vector<uint32_t>& weights, unsigned start = 0)
{
    // Every slot is filled with 0xEE first, so a length that is never written shows up in the
    // result. Only the slice from start onward is returned.
    std::vector<uint8_t> out(start + weights.size(), 0xEE);
    GenerateCodeLengths(limit, weights, out.data(), start, nullptr);
    return std::vector<uint8_t>(out.begin() + start, out.end());
}

// Kraft sum scaled by 2^15: exactly 2^15 for a complete code.
uint64_t Kraft(const std::vector<uint8_t>& lengths)
{
    // Each used length l adds 2^(15-l): lengths {2,2,1} give 8192 + 8192 + 16384 = 32768. Zero
    // lengths add nothing.
    uint64_t sum = 0;
    for (uint8_t l : lengths)
        if (l)
            sum += uint64_t(1) << (15 - l);
    return sum;
}

TEST(PackageMerge, SmallExamples)
{
    struct Case {
        unsigned limit;
        std::vector<uint32_t> weights;
        std::vector<uint8_t> want;
    } cases[] = {
        {15, {1, 1, 100}, {2, 2, 1}},
        {15, {1, 1, 1, 1, 1000}, {3, 3, 3, 3, 1}},
        {15, {0, 0, 0, 0}, {1, 0, 0, 0}}, // nothing used: the first symbol gets a code
        {15, {0, 0, 9, 0}, {0, 0, 1, 0}}, // one used symbol: length 1
        {7, {5, 5}, {1, 1}},
        {2, {1, 2, 4, 8}, {2, 2, 2, 2}}, // the limit flattens the code
        {3, {1, 1, 2, 4, 8, 16}, {3, 3, 3, 3, 2, 2}},
    };
    // With {1,1,100}, the heavy symbol takes one bit and the two light ones share the other half
    // at two bits each, for a cost of 2 + 2 + 100 = 104.
    for (const Case& c : cases)
        EXPECT_EQ(Lengths(c.limit, c.weights), c.want) << "limit " << c.limit;
    // The start index shifts where the lengths go, not what they are.
    EXPECT_EQ(Lengths(15, {1, 1, 100}, 5), (std::vector<uint8_t>{2, 2, 1}));
}

TEST(PackageMerge, LimitedCodesStayCompleteAndWithinTheLimit)
{
    // Fibonacci weights would give an unlimited code far deeper than 15.
    std::vector<uint32_t> fib{1, 1};
    while (fib.size() < 30)
        fib.push_back(fib[fib.size() - 1] + fib[fib.size() - 2]);
    for (unsigned limit : {7u, 9u, 15u}) {
        // Limits 7 and 9 get only the first 19 weights, which fit since 2^7 = 128 >= 19. Limit 15
        // gets all 30.
        std::vector<uint32_t> w(fib.begin(), fib.begin() + 19);
        if (limit == 15)
            w = fib;
        const auto lengths = Lengths(limit, w);
        EXPECT_LE(*std::max_element(lengths.begin(), lengths.end()), limit);
        // Besides staying within the limit, the lengths must fill the code space exactly, with no
        // slack and no overflow.
        EXPECT_EQ(Kraft(lengths), uint64_t(1) << 15) << "limit " << limit;
    }
    // A realistic literal alphabet: 286 symbols, a few unused.
    std::vector<uint32_t> w(286);
    std::mt19937 rng(4);
    for (auto& x : w)
        x = (rng() % 5 == 0) ? 0 : rng() % 100000;
    // Symbol 256 is forced in with weight 1, the smallest nonzero weight.
    w[256] = 1;
    const auto lengths = Lengths(15, w);
    EXPECT_EQ(Kraft(lengths), uint64_t(1) << 15);
    // Used symbols, and only used ones, get a nonzero length.
    for (size_t s = 0; s < w.size(); ++s)
        EXPECT_EQ(lengths[s] == 0, w[s] == 0) << s;
}

// The least total cost of a code limited to limit bits, by the coin
// collector's view of package-merge: the weight of the 2n - 2 lightest items
// after limit - 1 rounds of pairing and merging with the leaves.
uint64_t LeastLimitedCost(unsigned limit, std::vector<uint32_t> weights)
{
    std::vector<uint64_t> leaves;
    for (uint32_t w : weights)
        if (w)
            leaves.push_back(w);
    // Zero weights are dropped: they get no code and add no cost.
    std::sort(leaves.begin(), leaves.end());
    std::vector<uint64_t> list = leaves;
    // Each round pairs neighbours of the previous sorted list into packages, dropping an odd last
    // item. It then merges the packages with the leaves and sorts again.
    for (unsigned round = 1; round < limit; ++round) {
        std::vector<uint64_t> merged = leaves;
        for (size_t i = 0; i + 1 < list.size(); i += 2)
            merged.push_back(list[i] + list[i + 1]);
        std::sort(merged.begin(), merged.end());
        list = merged;
    }
    uint64_t cost = 0;
    // For {1,1,100} after two rounds the list is {1,1,2,100,102}. The 2n - 2 = 4 lightest items
    // sum to 104, matching lengths {2,2,1}. This needs at least two leaves, since with none the
    // count 2n - 2 wraps around.
    for (size_t i = 0; i < 2 * leaves.size() - 2; ++i)
        cost += list[i];
    return cost;
}

TEST(PackageMerge, RandomWeightsGiveTheLeastCostWithinTheLimit)
{
    // Ties, zeros, skewed and flat weights, limits from just feasible to 15.
    std::mt19937 rng(7);
    for (int round = 0; round < 400; ++round) {
        // n runs from 2 to 286 symbols.
        const unsigned n = 2 + rng() % 285;
        unsigned limit = 1 + rng() % 15;
        // The limit is raised until 2^limit >= n so that some code exists; n = 286, for example,
        // forces at least 9.
        while ((1u << limit) < n)
            ++limit;
        std::vector<uint32_t> w(n);
        const unsigned kind = round % 4;
        for (auto& x : w)
            x = kind == 0 ? rng() % 3 : kind == 1 ? 1u << (rng() % 24) : kind == 2 ? rng() % 40 : rng() % 100000;
        // These two forced symbols may land on the same index, which is why fewer than two used
        // symbols can still occur below.
        w[rng() % n] = 1 + rng() % 5; // at least one used symbol
        w[rng() % n] = 1 + rng() % 5;
        const auto lengths = Lengths(limit, w);
        unsigned used = 0;
        uint64_t cost = 0;
        for (size_t s = 0; s < n; ++s) {
            ASSERT_EQ(lengths[s] == 0, w[s] == 0) << "round " << round << " symbol " << s;
            ASSERT_LE(lengths[s], limit);
            cost += uint64_t(w[s]) * lengths[s];
            used += w[s] != 0;
        }
        // A lone used symbol gets one 1-bit code, which fills only half of the code space. The
        // reference cost also needs two leaves, so both checks are skipped.
        if (used < 2)
            continue;
        EXPECT_EQ(Kraft(lengths), uint64_t(1) << 15) << "round " << round;
        EXPECT_EQ(cost, LeastLimitedCost(limit, w)) << "round " << round << " limit " << limit;
    }
}

TEST(PackageMerge, RejectsImpossibleRequests)
{
    uint8_t out[300];
    const std::vector<uint32_t> three{1, 2, 3};
    // Limits 0 and 16 fall outside 1 to 15.
    EXPECT_THROW(GenerateCodeLengths(0, three, out, 0, nullptr), EZpAssertionFailed);
    EXPECT_THROW(GenerateCodeLengths(16, three, out, 0, nullptr), EZpAssertionFailed);
    // The 300-byte buffer has room for 287 lengths, so the throw comes from the symbol count
    // itself.
    EXPECT_THROW(GenerateCodeLengths(15, std::vector<uint32_t>(287, 1), out, 0, nullptr), EZpAssertionFailed);
    // A 1-bit limit allows at most two codes.
    EXPECT_THROW(GenerateCodeLengths(1, three, out, 0, nullptr), EZpAssertionFailed); // 3 codes of 1 bit
}

TEST(HuffmanTable, CanonicalCodesAsRfc1951Example)
{
    // RFC 1951 section 3.2.2: lengths (3,3,3,3,3,2,4,4) give codes
    // 010,011,100,101,110,00,1110,1111.
    const uint8_t lengths[] = {3, 3, 3, 3, 3, 2, 4, 4};
    TZpDfDecodeHuffmanTree t(8, 15, TZpDfHuffmanUsage::ForBoth);
    // Encode packs the bit-reversed code in the low 16 bits and the length in bits 16 to 23.
    // Decode takes a LookupBitLength-bit slot and returns the symbol with its length in bits 16
    // and up.
    t.Build(lengths, 0, 8, nullptr, TZpDfDecodeHuffmanTree::kNoExtraBits);
    const uint32_t codes[] = {0b010, 0b011, 0b100, 0b101, 0b110, 0b00, 0b1110, 0b1111};
    // The longest code is 4 bits, so the lookup has 16 slots.
    EXPECT_EQ(t.LookupBitLength(), 4u);
    for (unsigned s = 0; s < 8; ++s) {
        const uint32_t e = t.Encode(s);
        // Deflate sends Huffman codes starting from their most significant bit into an LSB-first
        // bit stream, so the table keys on the reversed code. Symbol 5 (code 00) therefore fills
        // slots 0, 4, 8 and 12.
        EXPECT_EQ(e & 0xFFFF, ZpReverseBits(codes[s], lengths[s])) << s;
        EXPECT_EQ((e >> 16) & 0xFF, lengths[s]);
        // Every slot whose low bits are the reversed code decodes to s.
        for (uint32_t slot = e & 0xFFFF; slot < 16; slot += 1u << lengths[s])
            EXPECT_EQ(t.Decode(slot), s | (uint32_t(lengths[s]) << 16));
    }
    // Slot 16 is past the 16-slot table, and symbol 8 is past the 8 symbols.
    EXPECT_THROW(t.Decode(16), EZpAssertionFailed);
    EXPECT_THROW(t.Encode(8), EZpAssertionFailed);
}

TEST(HuffmanTable, SingleCodeLeavesTheOtherSlotUnused)
{
    const uint8_t lengths[] = {0, 1, 0};
    TZpDfDecodeHuffmanTree t(3, 7, TZpDfHuffmanUsage::ForBoth);
    t.Build(lengths, 0, 3, nullptr, TZpDfDecodeHuffmanTree::kNoExtraBits);
    EXPECT_EQ(t.LookupBitLength(), 1u);
    EXPECT_EQ(t.Decode(0), 1u | (1u << 16));
    // The slot no code reaches reads as all ones.
    EXPECT_EQ(t.Decode(1), 0xFFFFFFFFu);
    EXPECT_THROW(t.Encode(0), EZpAssertionFailed); // not used
}

TEST(HuffmanTable, ExtraBitsAndChecks)
{
    const auto& lit = TZpDfDecodeHuffmanTree::FixedLiteralTree();
    // The fixed literal codes are 7 to 9 bits long, so the lookup uses 9 bits.
    EXPECT_EQ(lit.LookupBitLength(), 9u);
    // Shifting by 16 leaves 7, so the extra-bit field in bits 24 and up is zero.
    EXPECT_EQ(lit.Encode(256) >> 16, 7u); // end of block: 7 bits, no extra
    EXPECT_EQ(lit.Encode(265) >> 24, 1u); // lengths 11-12: one extra bit
    EXPECT_EQ(lit.Encode(285) >> 24, 16u); // Deflate64 meaning in the table
    // Literals 0 to 143 have fixed 8-bit codes starting at 00110000.
    EXPECT_EQ(lit.Encode(0), ZpReverseBits(0x30, 8) | (8u << 16));
    const auto& dist = TZpDfDecodeHuffmanTree::FixedDistanceTree();
    // Distance symbol 31, which exists only in Deflate64, carries 14 extra bits.
    EXPECT_EQ(dist.Encode(31) >> 24, 14u);
    // A single-symbol tree is refused when it is constructed.
    EXPECT_THROW(TZpDfDecodeHuffmanTree(1, 15, TZpDfHuffmanUsage::ForBoth), EZpAssertionFailed);
    const uint8_t tooLong[] = {8, 1};
    // A tree with 19 symbols and a 7-bit limit refuses a length of 8 during Build.
    TZpDfDecodeHuffmanTree cl(19, 7, TZpDfHuffmanUsage::ForDecoding);
    try {
        cl.Build(tooLong, 0, 2, nullptr, TZpDfDecodeHuffmanTree::kNoExtraBits);
        FAIL();
    } catch (const EZpAssertionFailed& e) {
        EXPECT_STREQ(e.what(), "TZpDfDecodeHuffmanTree.Build: a code length is greater than 7");
    }
}

TEST(Translator, LengthsAndDistancesToSymbols)
{
    const auto& x = TZpDfTranslator::Instance();
    struct Case {
        uint32_t value;
        unsigned symbol;
    };
    // Length symbols 257 to 264 cover a single length each (3 to 10). From 265 on they cover
    // ranges, so 11 and 12 share 265. Every length from 258 up to 65536 maps to 285.
    for (const Case& c : std::initializer_list<Case>{{3, 257},
                                                     {10, 264},
                                                     {11, 265},
                                                     {12, 265},
                                                     {13, 266},
                                                     {227, 284},
                                                     {257, 284},
                                                     {258, 285},
                                                     {259, 285},
                                                     {65536, 285}})
        EXPECT_EQ(x.TranslateLength(c.value), c.symbol) << "length " << c.value;
    // These pairs sit on the edges of each distance range: 4 and 5 start symbols 3 and 4, and
    // symbols 30 and 31 cover distances above 32768.
    for (const Case& c : std::initializer_list<Case>{{1, 0},
                                                     {4, 3},
                                                     {5, 4},
                                                     {6, 4},
                                                     {7, 5},
                                                     {256, 15},
                                                     {257, 16},
                                                     {384, 16},
                                                     {385, 17},
                                                     {4096, 23},
                                                     {4097, 24},
                                                     {32768, 29},
                                                     {32769, 30},
                                                     {49152, 30},
                                                     {49153, 31},
                                                     {65536, 31}})
        EXPECT_EQ(x.TranslateDistance(c.value), c.symbol) << "distance " << c.value;
    // Every distance lands on the symbol whose range holds it.
    for (uint32_t d = 1; d <= 65536; ++d) {
        // The exhaustive pass checks each distance against the base and extra-bit tables, not only
        // against the listed edges.
        const unsigned s = x.TranslateDistance(d);
        ASSERT_GE(d, kZpDistanceBase[s]);
        ASSERT_LT(d - kZpDistanceBase[s], 1u << kZpDistanceExtra[s]) << d;
    }
    // Length 2 is below the shortest match, 0 is not a distance, and 65537 is past the largest
    // Deflate64 distance.
    EXPECT_THROW(x.TranslateLength(2), EZpAssertionFailed);
    EXPECT_THROW(x.TranslateDistance(0), EZpAssertionFailed);
    EXPECT_THROW(x.TranslateDistance(65537), EZpAssertionFailed);
}

} // namespace
