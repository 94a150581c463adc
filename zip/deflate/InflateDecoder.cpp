#include "zip/deflate/InflateDecoder.h"

#include "zip/deflate/DecryptStream.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>

#include "zip/deflate/CpuFeatures.h"
#include "zip/deflate/HuffmanTable.h"
#include "zip/deflate/OutputWindow.h"
#include "zip/deflate/BitReader.h"
#include "zip/deflate/LengthDistanceTables.h"

namespace {

// ---- Two-level decode tables ------------------------------------------------
//
// The first level is indexed by the next kRoot stream bits; codes longer than
// that continue in a subtable reached from their prefix's slot. An entry:
//   bits 0-7   bits to drop: code length plus extra bits (subtable link: kRoot)
//   bits 8-12  code length (subtable link: the subtable's index bits)
//   bit 13     subtable link        bit 14  literal
//   bit 15     end of block or invalid (value 0 = end of block, 1 = invalid)
//   bits 16-31 literal byte, length or distance base, or subtable offset
// A link drops the kRoot prefix bits; the entries of its subtable count
// their lengths and drops from the bit after the prefix.
// Each entry answers one symbol in one lookup (two for long codes), with no
// branch on the code length; a length or distance drops code and extra bits
// in one shift and takes its extra bits from the bits saved before it:
//   value = base + ((saved & mask(bits 0-7)) >> bits 8-12).

constexpr uint32_t kSub = 1u << 13, kLiteral = 1u << 14, kSpecial = 1u << 15;
constexpr uint32_t kEndOfBlock = kSpecial, kInvalid = kSpecial | (1u << 16);

constexpr unsigned kLitRoot = 11, kDistRoot = 8;
// Room for the first level and every subtable of any complete or incomplete
// code (each long code owns at most 2^(15-root) subtable slots).
constexpr size_t kLitTableSize = (size_t(1) << kLitRoot) + 288 * (size_t(1) << (15 - kLitRoot));
constexpr size_t kDistTableSize = (size_t(1) << kDistRoot) + 32 * (size_t(1) << (15 - kDistRoot));

// A symbol's entry without its code length: flags, value and extra-bit
// count (bits 0-7). Adding (length << 8) + length completes it.
struct TSymbolEntries {
    uint32_t lit[2][288]; // [deflate64]
    uint32_t dist[2][32];
};

constexpr TSymbolEntries MakeSymbolEntries()
{
    TSymbolEntries t{};
    for (unsigned d64 = 0; d64 < 2; ++d64) {
        for (unsigned s = 0; s < 288; ++s) {
            uint32_t e;
            if (s < 256)
                e = kLiteral | (s << 16);
            else if (s == 256)
                e = kEndOfBlock;
            else if (s > 285)
                e = kInvalid;
            else if (s == 285 && !d64)
                e = 258u << 16;
            else
                e = (uint32_t(kZpLengthBase[s - 257]) << 16) | kZpLengthExtra[s - 257];
            t.lit[d64][s] = e;
        }
        for (unsigned s = 0; s < 32; ++s)
            t.dist[d64][s] = s >= 30 && !d64 ? kInvalid : (kZpDistanceBase[s] << 16) | kZpDistanceExtra[s];
    }
    return t;
}

constexpr TSymbolEntries kSymbolEntries = MakeSymbolEntries();

// Adds one to a code of len bits kept bit-reversed: the code's trailing ones
// (the reversed code's leading ones) clear and the zero before them sets.
// The last code of a complete set has no successor: the result is unused.
inline uint32_t NextReversedCode(uint32_t rev, unsigned len)
{
    const uint32_t zeros = ~rev & ((uint32_t(1) << len) - 1);
    const uint32_t bit = zeros ? uint32_t(1) << (std::bit_width(zeros) - 1) : 0;
    return (rev & (bit - 1)) | bit;
}

// Builds a table for count symbols with the given lengths, their entries
// taken from entries[symbol]. Returns false for an over-subscribed set; an
// incomplete set leaves invalid entries.
bool BuildFastTable(uint32_t* table, unsigned root, const uint8_t* lengths, unsigned count, const uint32_t* entries)
{
    unsigned counts[16] = {};
    for (unsigned s = 0; s < count; ++s)
        ++counts[lengths[s]];
    counts[0] = 0;
    int left = 1;
    for (unsigned len = 1; len <= 15; ++len) {
        left = (left << 1) - static_cast<int>(counts[len]);
        if (left < 0)
            return false;
    }
    // Symbols sorted by (length, symbol) are in canonical code order.
    unsigned offsets[16] = {};
    for (unsigned len = 1; len < 15; ++len)
        offsets[len + 1] = offsets[len] + counts[len];
    uint16_t sorted[320];
    for (unsigned s = 0; s < count; ++s)
        if (lengths[s])
            sorted[offsets[lengths[s]]++] = static_cast<uint16_t>(s);

    // The first level grows by doubling: a table for codes up to len bits,
    // copied once, serves len + 1 bits, where the new codes then take their
    // own slots. Codes are kept bit-reversed (the stream's order); the next
    // canonical code, even one bit longer, is the reversed one plus one.
    uint32_t rev = 0;
    unsigned i = 0;
    table[0] = table[1] = kInvalid;
    for (unsigned len = 1, size = 2; len <= root; ++len) {
        if (len > 1) {
            std::memcpy(table + size, table, size * sizeof *table);
            size <<= 1;
        }
        const uint32_t add = (len << 8) | len;
        for (unsigned k = counts[len]; k > 0; --k, ++i) {
            table[rev] = entries[sorted[i]] + add;
            rev = NextReversedCode(rev, len);
        }
    }
    // Longer codes: those sharing a first-level prefix follow each other in
    // code order, and the subtable is as wide as the longest of them needs.
    uint32_t revs[320];
    uint8_t lens[320];
    unsigned n = 0;
    for (unsigned len = root + 1; len <= 15; ++len)
        for (unsigned k = counts[len]; k > 0; --k, ++n) {
            revs[n] = rev;
            lens[n] = static_cast<uint8_t>(len);
            rev = NextReversedCode(rev, len);
        }
    const uint32_t rootMask = (uint32_t(1) << root) - 1;
    size_t nextSub = size_t(1) << root;
    for (unsigned g = 0; g < n;) {
        const uint32_t prefix = revs[g] & rootMask;
        unsigned end = g + 1;
        while (end < n && (revs[end] & rootMask) == prefix)
            ++end;
        const unsigned subBits = lens[end - 1] - root;
        uint32_t* const sub = table + nextSub;
        std::fill(sub, sub + (size_t(1) << subBits), kInvalid);
        table[prefix] = kSub | (static_cast<uint32_t>(nextSub) << 16) | (subBits << 8) | root;
        nextSub += size_t(1) << subBits;
        for (; g < end; ++g, ++i) {
            const uint32_t rest = lens[g] - root;
            const uint32_t e = entries[sorted[i]] + ((rest << 8) | rest);
            for (uint32_t slot = revs[g] >> root; slot < (uint32_t(1) << subBits); slot += uint32_t(1) << rest)
                sub[slot] = e;
        }
    }
    return true;
}

const char* const kInvalidLength = "decoded an invalid length symbol: greater than 285 [DecodeData]";
const char* const kInvalidDistance = "decoded an invalid distance symbol: greater than 29 [DecodeData]";
const char* const kInvalidDistance64 = "decoded an invalid distance symbol: greater than 31 [DecodeData]";
const char* const kDistanceTooFar = "distance reaches before the start of the decoded data [DecodeData]";
const char* const kWhereDecode = "TZpDfInBitStream.DiscardBits";

// The fast loop, and the common match copy in it, are forced inline into
// each caller, so the BMI2 one is compiled with BMI2 throughout;
// unoptimized builds (the sanitizer build) are left to plain inline.
#ifdef __OPTIMIZE__
#define ZP_DF_FAST_INLINE [[gnu::always_inline]] inline
#else
#define ZP_DF_FAST_INLINE inline
#endif

// The copies CopyMatch (below) leaves: long ones, and any from less than 16
// bytes back. Up to 63 bytes past the end are scratched; the window keeps
// room for that.
//
// A load that takes bytes from two stores still in flight waits until they
// reach the cache, so the long copies of a short distance (a repeated
// pattern) never load what they have stored themselves: one period of the
// pattern is loaded into registers and stored period by period. Copies from
// 64 bytes back or more go in 32-byte steps, each loading what was stored at
// least two steps before. Kept out of line: the decoding loop with it inline
// runs slower.
[[gnu::noinline]] uint8_t* CopyMatchRest(uint8_t* out, uint32_t length, uint32_t distance)
{
    struct T16 {
        uint8_t b[16];
    };
    uint8_t* const end = out + length;
    const uint8_t* src = out - distance;
    if (distance >= 64) {
        T16 u;
        std::memcpy(&u, src, 16), std::memcpy(out, &u, 16);
        std::memcpy(&u, src + 16, 16), std::memcpy(out + 16, &u, 16);
        if (length > 32) {
            src += 32;
            out += 32;
            do {
                std::memcpy(&u, src, 16), std::memcpy(out, &u, 16);
                std::memcpy(&u, src + 16, 16), std::memcpy(out + 16, &u, 16);
                src += 32;
                out += 32;
            } while (out < end);
        }
    } else if (distance >= 16) {
        // The period as 16-byte pieces at 0, 16, 32 and distance - 16
        // (those past the period's middle overlap the last one).
        T16 a, b, c, z;
        std::memcpy(&a, src, 16);
        std::memcpy(&z, out - 16, 16);
        const uint32_t zAt = distance - 16;
        if (distance <= 32) {
            do {
                std::memcpy(out, &a, 16), std::memcpy(out + zAt, &z, 16);
                out += distance;
            } while (out < end);
        } else if (distance <= 48) {
            std::memcpy(&b, src + 16, 16);
            do {
                std::memcpy(out, &a, 16), std::memcpy(out + 16, &b, 16), std::memcpy(out + zAt, &z, 16);
                out += distance;
            } while (out < end);
        } else {
            std::memcpy(&b, src + 16, 16);
            std::memcpy(&c, src + 32, 16);
            do {
                std::memcpy(out, &a, 16), std::memcpy(out + 16, &b, 16), std::memcpy(out + 32, &c, 16);
                std::memcpy(out + zAt, &z, 16);
                out += distance;
            } while (out < end);
        }
    } else if (distance >= 8) {
        uint64_t a, z;
        std::memcpy(&a, src, 8);
        std::memcpy(&z, out - 8, 8);
        const uint32_t zAt = distance - 8;
        do {
            std::memcpy(out, &a, 8), std::memcpy(out + zAt, &z, 8);
            out += distance;
        } while (out < end);
    } else {
        // The period repeated through a word; the word is stored at steps of
        // the most whole periods it holds, two a round.
        uint64_t w;
        std::memcpy(&w, src, 8);
        w &= (uint64_t(1) << (8 * distance)) - 1;
        for (uint32_t have = distance; have < 8; have *= 2)
            w |= w << (8 * have);
        const uint32_t step = 8 - 8 % distance;
        do {
            std::memcpy(out, &w, 8), std::memcpy(out + step, &w, 8);
            out += 2 * step;
        } while (out < end);
    }
    return end;
}

// Base plus the extra bits of a length or distance entry e, from the bits
// as they stood at the start of its code. Code and extra bits together are
// at most 31 (a Deflate64 length), so 32 bits of them suffice.
inline uint32_t EntryValue(uint32_t e, uint64_t saved)
{
    return (e >> 16) + ((static_cast<uint32_t>(saved) & ((uint32_t(1) << (e & 31)) - 1)) >> ((e >> 8) & 31));
}

// The same in the BMI2 loop: one instruction keeps the low bits, taking its
// count from the entry's low byte. Written out because the compiler does not
// find it inside the loop, and its intrinsic cannot sit in code that is also
// compiled without BMI2.
template <bool kBmi2>
inline uint32_t FastEntryValue(uint32_t e, uint64_t saved)
{
#if defined(__x86_64__)
    if constexpr (kBmi2) {
        uint32_t low;
        asm("bzhi %2, %1, %0" : "=r"(low) : "r"(static_cast<uint32_t>(saved)), "r"(e));
        return (e >> 16) + (low >> ((e >> 8) & 31));
    }
#endif
    return EntryValue(e, saved);
}

[[noreturn]] void Corrupt(const std::string& cause) { throw EZpInternalInflateError(cause); }

// Copies length bytes from distance back (distance <= bytes before out).
// The most common copy, at most 32 bytes from 16 back or more, is two
// 16-byte pieces here (up to 29 bytes past the end scratched).
ZP_DF_FAST_INLINE uint8_t* CopyMatch(uint8_t* out, uint32_t length, uint32_t distance)
{
    if (distance >= 16 && length <= 32) {
        struct T16 {
            uint8_t b[16];
        } u;
        const uint8_t* src = out - distance;
        std::memcpy(&u, src, 16), std::memcpy(out, &u, 16);
        std::memcpy(&u, src + 16, 16), std::memcpy(out + 16, &u, 16);
        return out + length;
    }
    return CopyMatchRest(out, length, distance);
}

// The state the fast loop keeps in registers.
struct TFastState {
    const uint8_t* in; // next byte of the byte buffer
    const uint8_t* inLast; // the loop stops once in passes this
    uint64_t bits;
    uint32_t count; // low 8 bits: valid bits (the rest is scratch)
    uint8_t* out;
    const uint8_t* limit; // the loop stops once out reaches this
    const uint8_t* begin; // first byte of the window
    const uint32_t* lit; // the distance table follows, kLitTableSize on
    const char* failure; // set when the loop stops on corrupt data
};

// Decodes while in <= inLast and out < limit. Returns true at the end of the
// block. Each step starts just after a refill, so the 64-bit buffer holds 64
// real bits; a step uses at most 48 of them before it looks up the next
// symbol's entry (Deflate64 refills once more between length and distance),
// so that lookup needs no refill and overlaps the refill and the match copy.
// The count is lowered by whole entries: only its low 8 bits are kept exact.
template <bool kDeflate64, bool kCheckDistance, bool kBmi2>
ZP_DF_FAST_INLINE bool FastDecode(TFastState& st)
{
    constexpr uint32_t kLitMask = (1u << kLitRoot) - 1, kDistMask = (1u << kDistRoot) - 1;
    const uint32_t* const lit = st.lit;
    const uint32_t* const dist = lit + kLitTableSize;
    const uint8_t* in = st.in;
    const uint8_t* const inLast = st.inLast;
    uint64_t bits = st.bits;
    uint32_t count = st.count;
    uint8_t* out = st.out;
    const uint8_t* const limit = st.limit;
    const uint8_t* const begin = st.begin;
    bool endOfBlock = false;

    auto refill = [&] {
        uint64_t w;
        std::memcpy(&w, in, 8);
        bits |= w << (count & 63);
        in += 7 - ((count >> 3) & 7);
        count |= 56;
    };
    auto drop = [&](uint32_t entry) {
        bits >>= entry & 63;
        count -= entry;
    };
    if (in > inLast || out >= limit)
        goto done;
    refill();
    for (uint32_t e = lit[bits & kLitMask];;) {
        uint64_t saved = bits;
        drop(e);
        if (e & kLiteral) {
            // Two more literals from the root table fit in the bits left
            // (3 x 11 bits, then 11 for the next lookup).
            uint32_t b = e >> 16;
            e = lit[bits & kLitMask];
            *out++ = static_cast<uint8_t>(b);
            if (e & kLiteral) {
                drop(e);
                b = e >> 16;
                e = lit[bits & kLitMask];
                *out++ = static_cast<uint8_t>(b);
                if (e & kLiteral) {
                    drop(e);
                    b = e >> 16;
                    e = lit[bits & kLitMask];
                    *out++ = static_cast<uint8_t>(b);
                }
            }
            if (in > inLast || out >= limit)
                break;
            refill();
            continue;
        }
        if (e & (kSub | kSpecial)) [[unlikely]] {
            if (e & kSub) {
                e = lit[(e >> 16) + static_cast<uint32_t>(bits & ((1u << ((e >> 8) & 31)) - 1))];
                saved = bits;
                drop(e);
                if (e & kLiteral) {
                    const uint32_t b = e >> 16;
                    e = lit[bits & kLitMask];
                    *out++ = static_cast<uint8_t>(b);
                    if (in > inLast || out >= limit)
                        break;
                    refill();
                    continue;
                }
            }
            if (e & kSpecial) {
                if ((e >> 16) == 0)
                    endOfBlock = true;
                else
                    st.failure = kInvalidLength;
                break;
            }
        }
        const uint32_t length = FastEntryValue<kBmi2>(e, saved);
        if (kDeflate64 && (count & 0xFF) < 40)
            refill();
        uint32_t d = dist[bits & kDistMask];
        if (d & kSub) [[unlikely]] {
            drop(d);
            d = dist[(d >> 16) + static_cast<uint32_t>(bits & ((1u << ((d >> 8) & 31)) - 1))];
        }
        saved = bits;
        drop(d);
        if (d & kSpecial) {
            st.failure = kDeflate64 ? kInvalidDistance64 : kInvalidDistance;
            break;
        }
        const uint32_t distance = FastEntryValue<kBmi2>(d, saved);
        if (kCheckDistance && distance > static_cast<size_t>(out - begin)) {
            st.failure = kDistanceTooFar;
            break;
        }
        e = lit[bits & kLitMask];
        refill();
        out = CopyMatch(out, length, distance);
        if (in > inLast || out >= limit)
            break;
    }
done:
    st.in = in;
    st.bits = bits;
    st.count = count & 0xFF;
    st.out = out;
    return endOfBlock;
}

// By variant: [deflate64][distance checked].
template <bool kDeflate64, bool kCheckDistance>
bool FastDecodeGeneric(TFastState& st)
{
    return FastDecode<kDeflate64, kCheckDistance, false>(st);
}
#if defined(__x86_64__)
// The same loop with the shifts and masks of BMI2, chosen at run time.
template <bool kDeflate64, bool kCheckDistance>
__attribute__((target("bmi2"))) bool FastDecodeBmi2(TFastState& st)
{
    return FastDecode<kDeflate64, kCheckDistance, true>(st);
}
#endif

using TFastDecode = bool (*)(TFastState&);
// The distance check can only fail while the window holds less than the
// longest distance: sliding always keeps that much history.
struct TFastDecoders {
    TFastDecode checked, unchecked;
};
TFastDecoders ChooseFastDecode(bool deflate64)
{
#if defined(__x86_64__)
    if (ZpCpuFeatures().bmi2)
        return deflate64 ? TFastDecoders{FastDecodeBmi2<true, true>, FastDecodeBmi2<true, false>}
                         : TFastDecoders{FastDecodeBmi2<false, true>, FastDecodeBmi2<false, false>};
#endif
    return deflate64 ? TFastDecoders{FastDecodeGeneric<true, true>, FastDecodeGeneric<true, false>}
                     : TFastDecoders{FastDecodeGeneric<false, true>, FastDecodeGeneric<false, false>};
}

class TDecoder {
public:
    TDecoder(TStream* source, TStream* dest, const TZpDeflateHelper& work)
        : deflate64_((work.Options() & dfoDeflate64) != 0),
          in_(source, &work.PercentHook, work.SourceSize),
          out_(dest, work.StopAfterSize, (work.Options() & dfoVerifyOnly) != 0, (work.Options() & dfoAdler32) != 0,
               deflate64_),
          fast_(ChooseFastDecode(deflate64_))
    {
        cursor_ = out_.Begin();
    }

    void Run();
    uint32_t Finish()
    {
        const uint32_t sum = out_.Finish(cursor_);
        cursor_ = out_.Begin(); // everything has left the window
        return sum;
    }
    // Lets whatever was decoded leave, when an exception ends decoding.
    void FlushQuietly()
    {
        try {
            Finish();
        } catch (...) {
        }
    }
    int64_t Produced() const { return out_.Position(cursor_); }
    TZpDfInBitStream& Input() { return in_; }

private:
    void StoredBlock();
    void DynamicBlock();
    void FixedTables();
    void ReadLitDistCodeLengths(const TZpDfDecodeHuffmanTree& cl, uint8_t* lengths, unsigned count);
    void DecodeData();
    bool FastLoop(uint8_t*& out, const uint8_t* limit, const uint8_t* begin);

    bool deflate64_;
    TZpDfInBitStream in_;
    TZpDfOutputWindow out_;
    uint8_t* cursor_;
    // A dynamic block's tables, made with the first one: the literal/length
    // table, then the distance table.
    std::unique_ptr<uint32_t[]> tables_;
    // The tables of the current block (the shared fixed ones or tables_),
    // laid out the same way.
    const uint32_t* active_ = nullptr;
    const uint32_t* LitTable() const { return active_; }
    const uint32_t* DistTable() const { return active_ + kLitTableSize; }
    TFastDecoders fast_;
};

void TDecoder::Run()
{
    bool final = false;
    while (!final) {
        final = in_.Take(1, "TZpDfInBitStream.ReadBit") != 0;
        const uint32_t type = in_.Take(2, "TZpDfInBitStream.ReadBits");
        switch (type) {
        case 0: StoredBlock(); break;
        case 1:
            FixedTables();
            DecodeData();
            break;
        case 2:
            DynamicBlock();
            DecodeData();
            break;
        default: Corrupt("starting new block, but invalid block type [Inflate]");
        }
    }
}

void TDecoder::StoredBlock()
{
    in_.AlignToByte();
    const uint32_t len = in_.Take(16, "TZpDfInBitStream.ReadBits");
    const uint32_t nlen = in_.Take(16, "TZpDfInBitStream.ReadBits");
    if ((len ^ 0xFFFF) != nlen)
        Corrupt("invalid stored block (length and NOT length do not match) [InflateStoredBlock]");
    in_.ReadBuffer(len, [this](const uint8_t* data, size_t n) { cursor_ = out_.PutRun(cursor_, data, n); });
}

// The fixed codes' tables, the same for every stream of a kind: built once
// per process (an archive of small entries has a fixed block in most of
// them) and only read after.
const uint32_t* FixedDecodeTables(bool deflate64)
{
    static const auto build = [](bool d64) {
        auto tables = std::make_unique<uint32_t[]>(kLitTableSize + kDistTableSize);
        uint8_t lengths[288 + 32];
        std::fill(lengths, lengths + 144, 8);
        std::fill(lengths + 144, lengths + 256, 9);
        std::fill(lengths + 256, lengths + 280, 7);
        std::fill(lengths + 280, lengths + 288, 8);
        std::fill(lengths + 288, lengths + 320, 5);
        BuildFastTable(tables.get(), kLitRoot, lengths, 288, kSymbolEntries.lit[d64]);
        BuildFastTable(tables.get() + kLitTableSize, kDistRoot, lengths + 288, 32, kSymbolEntries.dist[d64]);
        return tables;
    };
    static const std::unique_ptr<uint32_t[]> plain = build(false);
    static const std::unique_ptr<uint32_t[]> wide = build(true);
    return deflate64 ? wide.get() : plain.get();
}

void TDecoder::FixedTables() { active_ = FixedDecodeTables(deflate64_); }

void TDecoder::DynamicBlock()
{
    const unsigned hlit = in_.Take(5, "TZpDfInBitStream.ReadBits") + 257;
    const unsigned hdist = in_.Take(5, "TZpDfInBitStream.ReadBits") + 1;
    const unsigned hclen = in_.Take(4, "TZpDfInBitStream.ReadBits") + 4;
    if (hlit > 286)
        Corrupt("count of literal codes in dynamic block is greater than 286 [InflateDynamicBlock]");
    if (!deflate64_ && hdist > 30)
        Corrupt("count of distance codes in dynamic block is greater than 30 [InflateDynamicBlock]");
    uint8_t clLengths[19] = {};
    for (unsigned k = 0; k < hclen; ++k)
        clLengths[kZpCodeLengthOrder[k]] = static_cast<uint8_t>(in_.Take(3, "TZpDfInBitStream.ReadBits"));
    TZpDfDecodeHuffmanTree cl(19, 7, TZpDfHuffmanUsage::ForDecoding);
    cl.Build(clLengths, 0, 19, nullptr, TZpDfDecodeHuffmanTree::kNoExtraBits);
    uint8_t lengths[318] = {};
    ReadLitDistCodeLengths(cl, lengths, hlit + hdist);
    if (!tables_)
        tables_ = std::make_unique_for_overwrite<uint32_t[]>(kLitTableSize + kDistTableSize);
    // The shared fixed tables stay as they are whatever happens here.
    active_ = tables_.get();
    if (!BuildFastTable(tables_.get(), kLitRoot, lengths, hlit, kSymbolEntries.lit[deflate64_]))
        Corrupt("over-subscribed literal/length code lengths [InflateDynamicBlock]");
    if (!BuildFastTable(tables_.get() + kLitTableSize, kDistRoot, lengths + hlit, hdist,
                        kSymbolEntries.dist[deflate64_]))
        Corrupt("over-subscribed distance code lengths [InflateDynamicBlock]");
}

void TDecoder::ReadLitDistCodeLengths(const TZpDfDecodeHuffmanTree& cl, uint8_t* lengths, unsigned count)
{
    const unsigned lookup = cl.LookupBitLength();
    const char* const where = "TZpDfInBitStream.DiscardBits";
    unsigned i = 0;
    while (i < count) {
        in_.Refill();
        const uint64_t bits = in_.Bits();
        const uint32_t slot = cl.Decode(static_cast<uint32_t>(bits & ((uint64_t(1) << lookup) - 1)));
        const unsigned sym = slot & 0xFFFF, len = (slot >> 16) & 0xFF;
        if (sym > 18)
            Corrupt("decoded a symbol not between 0 and 18 {ReadLitDistCodeLengths}");
        if (len == 0 || len > lookup)
            Corrupt("decoded a code length out of range {ReadLitDistCodeLengths}");
        if (sym < 16) {
            in_.Consume(len, where);
            lengths[i++] = static_cast<uint8_t>(sym);
            continue;
        }
        unsigned extraBits = sym == 16 ? 2 : sym == 17 ? 3 : 7;
        const unsigned extra = static_cast<unsigned>(bits >> len) & ((1u << extraBits) - 1);
        in_.Consume(len + extraBits, where);
        unsigned repeat;
        uint8_t value = 0;
        if (sym == 16) {
            if (i == 0)
                Corrupt("repeat of the previous code length at the first position {ReadLitDistCodeLengths}");
            value = lengths[i - 1];
            repeat = 3 + extra;
        } else {
            repeat = (sym == 17 ? 3 : 11) + extra;
        }
        if (i + repeat > count)
            Corrupt("code length repeat runs past the count of lengths {ReadLitDistCodeLengths}");
        std::memset(lengths + i, value, repeat);
        i += repeat;
    }
}

// The hot loop: one refill, one lookup per symbol (two for long codes),
// copies by 8-byte words when the distance allows.
void TDecoder::DecodeData()
{
    const uint32_t* const lit = LitTable();
    const uint32_t* const dist = DistTable();
    constexpr uint32_t kLitMask = (1u << kLitRoot) - 1, kDistMask = (1u << kDistRoot) - 1;
    uint8_t* const begin = out_.Begin();
    uint8_t* limit = out_.WritePoint();
    const int64_t stop = out_.StopSize();
    // A stop size counts from the first byte: it can only fall in the buffer
    // before anything has left the window.
    if (stop > 0 && out_.LeftCount() == 0 && stop < limit - begin)
        limit = begin + stop;
    uint8_t* out = cursor_;
    for (;;) {
        if (out >= limit) [[unlikely]] {
            if (stop > 0 && out_.Position(out) >= stop) {
                cursor_ = out;
                throw EZpPartSizedInflate();
            }
            out = out_.Slide(out);
            limit = out_.WritePoint();
        }
        // Up to three literals per step: stop two bytes early so a stop size
        // is met by the symbol that reaches it.
        if (FastLoop(out, limit - 2, begin))
            return;
        if (out >= limit || in_.TopUp())
            continue;
        // Near the end of the input: one symbol with every check, then try
        // the fast loop again.
        in_.Refill();
        uint32_t e = lit[in_.Bits() & kLitMask];
        if (e & kSub) {
            in_.Consume(e & 0xFF, kWhereDecode);
            e = lit[(e >> 16) + static_cast<uint32_t>(in_.Bits() & ((1u << ((e >> 8) & 31)) - 1))];
        }
        if (e & kLiteral) {
            in_.Consume(e & 0xFF, kWhereDecode);
            *out++ = static_cast<uint8_t>(e >> 16);
        } else {
            if (e & kSpecial) {
                in_.Consume(e & 0xFF, kWhereDecode);
                cursor_ = out;
                if ((e >> 16) == 0)
                    return; // end of block
                Corrupt(kInvalidLength);
            }
            const uint32_t length = EntryValue(e, in_.Bits());
            in_.Consume(e & 0xFF, kWhereDecode);
            if (in_.Count() < 32)
                in_.Refill();
            uint32_t d = dist[in_.Bits() & kDistMask];
            if (d & kSub) {
                in_.Consume(d & 0xFF, kWhereDecode);
                d = dist[(d >> 16) + static_cast<uint32_t>(in_.Bits() & ((1u << ((d >> 8) & 31)) - 1))];
            }
            if (d & kSpecial) {
                in_.Consume(d & 0xFF, kWhereDecode);
                cursor_ = out;
                Corrupt(deflate64_ ? kInvalidDistance64 : kInvalidDistance);
            }
            const uint32_t distance = EntryValue(d, in_.Bits());
            in_.Consume(d & 0xFF, kWhereDecode);
            if (distance > static_cast<size_t>(out - begin)) {
                cursor_ = out;
                Corrupt(kDistanceTooFar);
            }
            out = CopyMatch(out, length, distance);
        }
    }
}

// Runs the fast loop while the byte buffer holds at least kFastMargin bytes
// and the output is below limit, with the bit state in locals (stores through
// the output pointer would otherwise force it back to memory). Returns true
// at the end of the block; errors raise as in the careful loop.
bool TDecoder::FastLoop(uint8_t*& outRef, const uint8_t* limit, const uint8_t* begin)
{
    const TZpDfInBitStream::TState in = in_.Export();
    TFastState st{in.next, in.end - TZpDfInBitStream::kFastMargin, in.bits, in.count, outRef, limit, begin, LitTable(),
                  nullptr};
    const size_t longest = deflate64_ ? 65536 : 32768;
    const bool endOfBlock = (static_cast<size_t>(outRef - begin) >= longest ? fast_.unchecked : fast_.checked)(st);
    in_.Import({st.in, in.end, st.bits, st.count});
    outRef = st.out;
    cursor_ = st.out;
    if (st.failure)
        Corrupt(st.failure);
    return endOfBlock;
}

} // namespace

uint32_t Inflate(TStream* aSource, TStream* aDest, TZpDeflateHelper* aHelper)
{
    ZpAssert(aSource != nullptr, "Inflate: aSource stream cannot be nil");
    ZpAssert(aDest != nullptr, "Inflate: aDest stream cannot be nil");
    TZpDeflateHelper work = ZpWorkingHelper(aHelper, *aSource);
    const std::unique_ptr<TZpLogger> log = ZpOpenCallLog(work, "INFLATING STREAM...");
    const int64_t sourceBefore = aSource->Position();
    // An encrypted stream is read through the decrypting stream; a wrong
    // password leaves the source where it was.
    std::unique_ptr<TZpDfDecryptStream> decrypt;
    if (!work.CryptPassword.empty()) {
        decrypt = std::make_unique<TZpDfDecryptStream>(*aSource, work.CryptPassword, uint32_t(work.CryptCheck));
        if (!decrypt->VerifyHeader())
            throw EZpInflatePasswordError("Inflate: stream is encrypted but passphrase is wrong");
    }
    TStream* const source = decrypt ? decrypt.get() : aSource;
    const int64_t destBefore = aDest->Position();
    const bool verifyOnly = (work.Options() & dfoVerifyOnly) != 0;
    uint32_t result = 0;
    int64_t produced = 0;
    {
        TDecoder decoder(source, aDest, work);
        try {
            decoder.Run();
            result = decoder.Finish();
        } catch (const EZpPartSizedInflate&) {
            decoder.FlushQuietly();
            result = 0;
        } catch (const EZpAbortProgress&) {
            decoder.FlushQuietly();
            result = 0;
        } catch (const EZpInternalInflateError& e) {
            decoder.FlushQuietly();
            if (log)
                log->WriteLine("Internal exception raised: " + e.Message());
            throw EZpInflateError(e.Message());
        } catch (...) {
            decoder.FlushQuietly();
            throw;
        }
        produced = decoder.Produced();
        decoder.Input().Release();
    }
    if (aHelper) {
        aHelper->PlainSize = verifyOnly ? produced : aDest->Position() - destBefore;
        aHelper->PackedSize = aSource->Position() - sourceBefore;
    }
    return result;
}
