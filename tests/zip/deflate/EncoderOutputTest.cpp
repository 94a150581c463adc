// The encoder's exact output, pinned: CRC-32 and size of the compressed
// stream for generated inputs under every preset and block mode. The
// algorithm (hash chains, lazy matching, probe limits, block choice) fixes
// these bytes; any change to how it is computed must leave them as they are.
// On a mismatch the test prints the row as it would have to read now.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <map>
#include <string>

#include "DeflateTestUtil.h"
#include "zip/deflate/Crc32.h"

namespace {

// A small generator of our own, so the inputs never depend on a library's
// distributions.
class TRng {
public:
    // Seed 0 gives state 1. This matters because a state of zero would stay zero under the
    // shift-xor steps.
    explicit TRng(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 1) { }
    // Three shift-xor steps update the 64-bit state, and the value returned is bits 16 to 47.
    // Every generated input, and so every pinned row, depends on this exact sequence. Changing a
    // shift or the output window changes them all.
    uint32_t Next()
    {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 7;
        s_ ^= s_ << 17;
        return static_cast<uint32_t>(s_ >> 16);
    }
    // The result lies in 0..n-1, and n must be nonzero.
    uint32_t Below(uint32_t n) { return Next() % n; }

private:
    uint64_t s_;
};

// Words drawn with a skewed frequency, capitals after full stops, lines.
Bytes Text(size_t n, TRng& rng)
{
    static const char* const words[] = {
        "the",     "of",     "and",      "to",      "a",       "in",        "that",    "is",       "was",
        "he",      "for",    "it",       "with",    "as",      "his",       "on",      "be",       "at",
        "by",      "backup", "diskette", "archive", "restore", "directory", "entry",   "product",  "client",
        "invoice", "record", "support",  "server",  "upload",  "window",    "history", "compress", "span",
        "volume",  "header", "checksum", "file",    "folder",  "customer",  "ledger",  "balance",  "quarter"};
    constexpr uint32_t kCount = sizeof words / sizeof words[0];
    Bytes b;
    // The extra room covers the last word running past n, before resize trims it.
    b.reserve(n + 16);
    bool capital = true;
    unsigned column = 0;
    while (b.size() < n) {
        // Squaring a uniform pick favours the first words, as in prose.
        const uint32_t r = rng.Below(kCount * kCount);
        // r splits into two uniform values, a = r / kCount and c = r % kCount, each 0 to 44. i = a
        // * c / kCount scales their product back into range, so low indices come up far more
        // often. For example, r = 1000 gives a = 22 and c = 10, so i = 220 / 45 = 4, which is "a".
        const uint32_t i = r / kCount * (r % kCount) / kCount;
        std::string w = words[i];
        // Every word starts with a lowercase letter, so this shift always yields the capital
        // letter.
        if (capital)
            w[0] = static_cast<char>(w[0] - 'a' + 'A');
        capital = false;
        // One word in 20 ends a sentence, which capitalises the next word, and one in 20 takes a
        // comma.
        const uint32_t p = rng.Below(20);
        if (p == 0) {
            w += ".";
            capital = true;
        } else if (p == 1) {
            w += ",";
        }
        // column counts the word plus its separator. Past 70 the separator becomes a newline and
        // the count restarts. For example, column 68 plus "backup" gives 75, so a newline follows
        // and column becomes 0.
        column += static_cast<unsigned>(w.size()) + 1;
        w += column > 70 ? "\n" : " ";
        if (column > 70)
            column = 0;
        b.insert(b.end(), w.begin(), w.end());
    }
    // Trims the overshoot, possibly cutting the last word in half.
    b.resize(n);
    return b;
}

// Keeps only the low 8 bits of each draw.
Bytes Random(size_t n, TRng& rng)
{
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<uint8_t>(rng.Next());
    return b;
}

// Runs of one byte and short periodic patterns, from very short to far
// longer than the longest match.
Bytes Runs(size_t n, TRng& rng)
{
    Bytes b;
    b.reserve(n);
    while (b.size() < n) {
        // One run in four is up to 70000 bytes long; the rest are at most 400.
        const uint32_t len = 1 + (rng.Below(4) == 0 ? rng.Below(70000) : rng.Below(400));
        // Two runs in three have period 1, a single repeated byte; the others have periods 1 to 9.
        const uint32_t period = 1 + (rng.Below(3) == 0 ? rng.Below(9) : 0);
        uint8_t pattern[9];
        for (auto& x : pattern)
            x = static_cast<uint8_t>(rng.Below(6) * 40);
        for (uint32_t k = 0; k < len && b.size() < n; ++k)
            b.push_back(pattern[k % period]);
    }
    return b;
}

// Pieces of every kind, fixed-size binary records, and copies of earlier
// stretches from near and far (beyond the plain window too).
Bytes Mixed(size_t n, TRng& rng)
{
    Bytes b;
    b.reserve(n + 70000);
    while (b.size() < n) {
        // Pieces are 200 to 20199 bytes long. Each case draws from rng in a fixed order, so
        // reordering the cases changes every later byte.
        const uint32_t len = 200 + rng.Below(20000);
        Bytes piece;
        switch (rng.Below(5)) {
        case 0: piece = Text(len, rng); break;
        // Random pieces are only an eighth of len long.
        case 1: piece = Random(len / 8, rng); break;
        case 2: piece = Runs(len, rng); break;
        case 3:
            for (uint32_t k = 0; k < len / 16; ++k) {
                // The id is based on the output size so far; its low three bytes go little-endian
                // into the record. Records differ only in those bytes and in k % 7.
                const uint32_t id = static_cast<uint32_t>(b.size() / 16) + k;
                const uint8_t rec[16] = {uint8_t(id),
                                         uint8_t(id >> 8),
                                         uint8_t(id >> 16),
                                         0,
                                         'C',
                                         'L',
                                         'I',
                                         'E',
                                         'N',
                                         'T',
                                         uint8_t(k % 7),
                                         0x7F,
                                         0,
                                         0,
                                         0,
                                         1};
                piece.insert(piece.end(), rec, rec + 16);
            }
            break;
        default:
            // Copies start only after 1000 bytes exist; before that the piece stays empty and the
            // loop draws again. back ranges from 1 to min(size, 65536), so a copy can reach
            // farther back than the plain 32 KiB window. Only the modes with 64 KiB history can
            // match that far.
            if (b.size() > 1000) {
                const size_t back = 1 + rng.Below(static_cast<uint32_t>(std::min<size_t>(b.size(), 65536)));
                const size_t from = b.size() - back;
                // The count is clipped to the bytes between from and the end. For example, back 50
                // with len 300 copies only 50 bytes.
                const size_t count = std::min<size_t>(len, b.size() - from);
                piece.assign(b.begin() + static_cast<ptrdiff_t>(from),
                             b.begin() + static_cast<ptrdiff_t>(from + count));
            }
            break;
        }
        b.insert(b.end(), piece.begin(), piece.end());
    }
    // Trims the last piece so the result is exactly n bytes.
    b.resize(n);
    return b;
}

struct TInput {
    std::string name;
    Bytes data;
};

std::vector<TInput> Inputs()
{
    std::vector<TInput> v;
    struct Kind {
        const char* name;
        Bytes (*make)(size_t, TRng&);
    } const kinds[] = {{"text", Text}, {"random", Random}, {"runs", Runs}, {"mixed", Mixed}};
    // Seeds go 1, 2, 3 in loop order and are consumed before the size check. A skipped combination
    // still uses up its seed, so each kept input keeps the same data.
    uint64_t seed = 1;
    // Past 1 MiB only where it adds something: many slides of the window
    // and many block decisions, at a cost the sanitizer build can bear.
    for (const Kind& k : kinds)
        for (size_t n : {size_t(3000), size_t(100000), size_t(1200000)}) {
            TRng rng(seed++);
            // At 1.2 MB only text and mixed inputs are made.
            if (n > 1000000 && k.make != Text && k.make != Mixed)
                continue;
            // The name "<kind> <n>" must match the input string in kPinned exactly.
            v.push_back({std::string(k.name) + " " + std::to_string(n), k.make(n, rng)});
        }
    return v;
}

std::vector<std::pair<std::string, TZpDeflateHelper>> Modes()
{
    // Builds 11 modes: the six preset letters, 'n' and 'x' with Deflate64 and 64 KiB history,
    // fixed-only, dynamic-only, and 'x' with 1024-byte history. With 10 inputs this gives the 110
    // rows of kPinned.
    std::vector<std::pair<std::string, TZpDeflateHelper>> v;
    for (char c : std::string("02fnsx"))
        v.push_back({std::string(1, c), Preset(c)});
    for (char c : {'n', 'x'}) {
        TZpDeflateHelper h = Preset(c);
        // Adds the flag to the preset's own options rather than replacing them.
        h.SetOptions(h.Options() | dfoDeflate64);
        h.HistorySize = 65536;
        v.push_back({std::string(1, c) + "64", h});
    }
    TZpDeflateHelper fixedOnly = Preset('n'), dynamicOnly = Preset('n'), small = Preset('x');
    // Unlike the 64 modes, these pass a complete flag set instead of adding to the preset's.
    fixedOnly.SetOptions(dfoStatic | dfoLazy);
    dynamicOnly.SetOptions(dfoDynamic | dfoLazy);
    small.HistorySize = 1024;
    v.push_back({"fixed", fixedOnly});
    v.push_back({"dynamic", dynamicOnly});
    v.push_back({"x1k", small});
    return v;
}

struct TPinned {
    const char* input;
    const char* mode;
    // This is the CRC-32 of the compressed bytes, not of the input.
    uint32_t crc;
    uint32_t size;
};

// Recorded from the encoder as it stood before its speed work.
const TPinned kPinned[] = {
    {"text 3000", "0", 0x62E9FA5A, 3005},
    {"text 3000", "2", 0xB95D6F50, 1085},
    {"text 3000", "f", 0x5AC48AA6, 1152},
    {"text 3000", "n", 0x0C662EF8, 1083},
    {"text 3000", "s", 0x4818821B, 1170},
    {"text 3000", "x", 0x0DA3FEE8, 1082},
    {"text 3000", "n64", 0xD5CEE610, 1085},
    {"text 3000", "x64", 0x0DA3FEE8, 1082},
    {"text 3000", "fixed", 0x2A6AF698, 1351},
    {"text 3000", "dynamic", 0xD5CEE610, 1085},
    {"text 3000", "x1k", 0x70AB4508, 1097},
    {"text 100000", "0", 0xB1B12400, 100010},
    {"text 100000", "2", 0x258094B0, 29512},
    {"text 100000", "f", 0x1D3F5731, 32355},
    {"text 100000", "n", 0x269C2331, 28257},
    {"text 100000", "s", 0x61C96BF0, 33432},
    {"text 100000", "x", 0x3BAB8180, 26695},
    {"text 100000", "n64", 0x868E0FCF, 29128},
    {"text 100000", "x64", 0xBCFD4990, 26624},
    {"text 100000", "fixed", 0x2C9399E2, 35984},
    {"text 100000", "dynamic", 0xB18B93EC, 29056},
    {"text 100000", "x1k", 0xC941C955, 32089},
    {"text 1200000", "0", 0x00CBB5F0, 1200095},
    {"text 1200000", "2", 0x6C29BF07, 348875},
    {"text 1200000", "f", 0x38CF347B, 384659},
    {"text 1200000", "n", 0xC852CF08, 335567},
    {"text 1200000", "s", 0x615EA086, 399470},
    {"text 1200000", "x", 0x050406E4, 308999},
    {"text 1200000", "n64", 0x14319B40, 344087},
    {"text 1200000", "x64", 0xFBA919AA, 302081},
    {"text 1200000", "fixed", 0xE78B4E34, 425438},
    {"text 1200000", "dynamic", 0x6524746F, 343069},
    {"text 1200000", "x1k", 0x3118138A, 384880},
    {"random 3000", "0", 0xA8EAAC5F, 3005},
    {"random 3000", "2", 0xA8EAAC5F, 3005},
    {"random 3000", "f", 0xA8EAAC5F, 3005},
    {"random 3000", "n", 0xA8EAAC5F, 3005},
    {"random 3000", "s", 0xA8EAAC5F, 3005},
    {"random 3000", "x", 0xA8EAAC5F, 3005},
    {"random 3000", "n64", 0xA8EAAC5F, 3005},
    {"random 3000", "x64", 0xA8EAAC5F, 3005},
    {"random 3000", "fixed", 0x50F2DC35, 3164},
    {"random 3000", "dynamic", 0x38FABC45, 3045},
    {"random 3000", "x1k", 0xA8EAAC5F, 3005},
    {"random 100000", "0", 0x84AE110A, 100010},
    {"random 100000", "2", 0xE3E01AD5, 100020},
    {"random 100000", "f", 0xE3E01AD5, 100020},
    {"random 100000", "n", 0xE3E01AD5, 100020},
    {"random 100000", "s", 0xE3E01AD5, 100020},
    {"random 100000", "x", 0xE3E01AD5, 100020},
    {"random 100000", "n64", 0xE3E01AD5, 100020},
    {"random 100000", "x64", 0xE3E01AD5, 100020},
    {"random 100000", "fixed", 0x9DBF6609, 105464},
    {"random 100000", "dynamic", 0x7B4B8876, 100180},
    {"random 100000", "x1k", 0x59A13CC5, 100020},
    {"runs 3000", "0", 0xBE38F7D9, 3005},
    {"runs 3000", "2", 0xAAF432CD, 34},
    {"runs 3000", "f", 0xAAF432CD, 34},
    {"runs 3000", "n", 0xAAF432CD, 34},
    {"runs 3000", "s", 0xAAF432CD, 34},
    {"runs 3000", "x", 0xAAF432CD, 34},
    {"runs 3000", "n64", 0xCD7C98B7, 24},
    {"runs 3000", "x64", 0xCD7C98B7, 24},
    {"runs 3000", "fixed", 0xDA298915, 37},
    {"runs 3000", "dynamic", 0xAAF432CD, 34},
    {"runs 3000", "x1k", 0xAAF432CD, 34},
    {"runs 100000", "0", 0xB0E67ECD, 100010},
    {"runs 100000", "2", 0x4C42C621, 217},
    {"runs 100000", "f", 0x7FAE55EB, 232},
    {"runs 100000", "n", 0x4C42C621, 217},
    {"runs 100000", "s", 0x7FAE55EB, 232},
    {"runs 100000", "x", 0x16F33BCF, 218},
    {"runs 100000", "n64", 0x988920C7, 72},
    {"runs 100000", "x64", 0xB49F5F39, 77},
    {"runs 100000", "fixed", 0x50F87D0E, 713},
    {"runs 100000", "dynamic", 0x4C42C621, 217},
    {"runs 100000", "x1k", 0x16F33BCF, 218},
    {"mixed 3000", "0", 0x3736EBB2, 3005},
    {"mixed 3000", "2", 0x3FD6FB82, 33},
    {"mixed 3000", "f", 0x3FD6FB82, 33},
    {"mixed 3000", "n", 0x3FD6FB82, 33},
    {"mixed 3000", "s", 0x3FD6FB82, 33},
    {"mixed 3000", "x", 0x3FD6FB82, 33},
    {"mixed 3000", "n64", 0x51BAA18E, 19},
    {"mixed 3000", "x64", 0x51BAA18E, 19},
    {"mixed 3000", "fixed", 0x3FD6FB82, 33},
    {"mixed 3000", "dynamic", 0x4D7C94DE, 34},
    {"mixed 3000", "x1k", 0x3FD6FB82, 33},
    {"mixed 100000", "0", 0x76CE1728, 100010},
    {"mixed 100000", "2", 0xC994D9F3, 30568},
    {"mixed 100000", "f", 0xE19D2237, 33391},
    {"mixed 100000", "n", 0xDD8C9CD9, 29083},
    {"mixed 100000", "s", 0x754A291B, 35070},
    {"mixed 100000", "x", 0xF2169FEC, 27784},
    {"mixed 100000", "n64", 0x9FC2059F, 24425},
    {"mixed 100000", "x64", 0xD910C0D7, 23581},
    {"mixed 100000", "fixed", 0x1CCA7C83, 32002},
    {"mixed 100000", "dynamic", 0xDD8C9CD9, 29083},
    {"mixed 100000", "x1k", 0x1F27A1D5, 40682},
    {"mixed 1200000", "0", 0xA3E170C5, 1200095},
    {"mixed 1200000", "2", 0x6AB5EA11, 273351},
    {"mixed 1200000", "f", 0xDED1E4A4, 295273},
    {"mixed 1200000", "n", 0x3FD4A44D, 255949},
    {"mixed 1200000", "s", 0xFCEE240C, 306904},
    {"mixed 1200000", "x", 0x8B4A1F38, 244412},
    {"mixed 1200000", "n64", 0x96C626C7, 218387},
    {"mixed 1200000", "x64", 0xF4E8F951, 206002},
    {"mixed 1200000", "fixed", 0xF367E408, 292583},
    {"mixed 1200000", "dynamic", 0x3FD4A44D, 255949},
    {"mixed 1200000", "x1k", 0x1C4EBE16, 294454},
};

TEST(EncoderOutput, EveryPresetGivesThePinnedBytes)
{
    // Keyed by input and mode name. If kPinned held a row twice, the later entry would win
    // silently.
    std::map<std::pair<std::string, std::string>, const TPinned*> pinned;
    for (const TPinned& p : kPinned)
        pinned[{p.input, p.mode}] = &p;
    std::string rows;
    for (const TInput& in : Inputs()) {
        for (auto& [mode, helper] : Modes()) {
            // Works on a copy, so nothing Deflate does through the pointer carries into the next
            // combination. The same copy is handed to InflateBytes.
            TZpDeflateHelper h = helper;
            const Bytes packed = DeflateBytes(in.data, &h);
            // Checking the CRC plus the size stands in for comparing whole compressed streams.
            const uint32_t crc = ZpCrc32(packed.data(), packed.size());
            char row[160];
            // The row is printed in the table's own syntax, so it can be pasted into kPinned as it
            // stands.
            std::snprintf(row, sizeof row, "    {\"%s\", \"%s\", 0x%08" PRIX32 ", %zu},\n", in.name.c_str(),
                          mode.c_str(), crc, packed.size());
            rows += row;
            const auto it = pinned.find({in.name, mode});
            // A combination with no pinned row fails, but its printed row is still kept in the
            // dump.
            if (it == pinned.end()) {
                ADD_FAILURE() << in.name << " / " << mode << ": no pinned row";
                continue;
            }
            EXPECT_EQ(crc, it->second->crc) << in.name << " / " << mode;
            EXPECT_EQ(packed.size(), it->second->size) << in.name << " / " << mode;
            // Pinned bytes that do not decode would pin a fault.
            EXPECT_EQ(InflateBytes(packed, &h), in.data) << in.name << " / " << mode;
        }
    }
    // HasFailure sees every failure in this test. The dump therefore comes once, after all
    // combinations have run, and lists every row whether it matched or not.
    if (::testing::Test::HasFailure())
        std::printf("The rows as the encoder gives them now:\n%s", rows.c_str());
}

} // namespace
