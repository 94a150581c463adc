/*
 * Compresses a stream into raw Deflate. Deflate and DeflatePiece turn the helper's options into a
 * block mode and tuning values. Then either DeflateStoredOnly copies the source into stored
 * blocks, or a TEncoder walks the input window and turns it into literals and matches in the LZ
 * stream. When PutLiteral or PutMatch returns true, WriteBlock plans dynamic codes, picks a block
 * kind by computed bit counts and emits it through the bit stream, and the LZ stream is cleared
 * for the next block. The checksum comes from the window and is complemented only for CRC-32.
 */
#include "zip/deflate/DeflateEncoder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

#include "zip/deflate/Adler32.h"
#include "zip/deflate/Crc32.h"
#include "zip/deflate/EncryptStream.h"
#include "zip/deflate/HuffmanTable.h"
#include "zip/deflate/InputWindow.h"
#include "zip/deflate/PackageMerge.h"
#include "zip/deflate/Tokens.h"
#include "zip/deflate/LengthDistanceTables.h"

namespace {

// Deflate requires at least one of these bits. dfoStored, dfoStatic or dfoDynamic alone selects
// stored-only, fixed-only or dynamic-only, and any combination selects the smallest kind per
// block.
constexpr uint32_t kKindsMask = dfoStored | dfoStatic | dfoDynamic;

// At this many covered bytes the "n" preset looks once for a zero byte: input
// without one is taken for text, whose long repeats reward twice the search
// effort, while binary data keeps the preset's own.
constexpr uint64_t kTextCheckBytes = 1024;
constexpr uint32_t kShortestMatch = 3; // the format's
// A 3-byte match farther back than this is dropped: its length and distance
// codes with the distance's extra bits cost about what three literals do.
constexpr uint32_t kFarthestShortMatch = 4096;

enum class TBlockMode { bmFixedOnly, bmDynamicOnly, bmSmallest };

// The code lengths of one dynamic block and their own run-length coded form.
struct TDynamicCodes {
    // 318 is 286 literal/length codes plus 32 distance codes. The distance lengths start at index
    // hlit, right after the trimmed literal lengths.
    uint8_t lengths[318]; // literal/length lengths, then distance lengths
    unsigned hlit, hdist, hclen;
    TZpDfCodeLenStream cls;
    uint8_t clLengths[19];
};

// Everything one call of the fixed-code or dynamic-code modes works with.
template <class TPos>
class TEncoder {
public:
    // good, lazy and chain are the working values (no limit = INT32_MAX,
    // lazy 0 without lazy matching).
    TEncoder(TStream* source, TStream* dest, const TZpDeflateHelper& work, TBlockMode mode, int32_t good, int32_t lazy,
             int32_t chain)
        : work_(work),
          mode_(mode),
          deflate64_((work.Options() & dfoDeflate64) != 0),
          window_(source, work.SourceSize, HistoryOf(work), chain, deflate64_, (work.Options() & dfoAdler32) != 0,
                  &work.PercentHook),
          out_(dest),
          good_(good),
          lazy_(lazy),
          chain_(chain)
    {
    }

    uint32_t DeflateStaticDynamic();
    // A piece of a longer stream: the first dictionary bytes only prime the
    // matches; a piece that is not the last ends byte-aligned, not final.
    // Its tuning is settled by the caller, not by its first kilobyte.
    void SetPiece(uint32_t dictionary, bool last)
    {
        dictionary_ = dictionary;
        lastPiece_ = last;
        piece_ = true;
    }

private:
    // Example: a HistorySize of 20000 in plain Deflate is under the 32768 limit and is cut to its
    // highest set bit, 16384. Zero or a negative value becomes 1.
    static uint32_t HistoryOf(const TZpDeflateHelper& work)
    {
        const uint32_t limit = (work.Options() & dfoDeflate64) ? 65536 : 32768;
        uint32_t w = static_cast<uint32_t>(std::clamp<int32_t>(work.HistorySize, 1, int32_t(limit)));
        while (w & (w - 1)) // a power of two
            w &= w - 1;
        return w;
    }
    // The setters' rule applied to a doubled value (the letter then becomes
    // '?', which nothing reads again in this call).
    static int32_t Doubled(int32_t v)
    {
        const int64_t d = int64_t(v) * 2;
        if (d > INT32_MAX)
            return INT32_MAX;
        const int32_t n = static_cast<int32_t>(d);
        // Zero maps to itself, so a lazy value of 0 stays off. A doubled value below 4 becomes 4
        // (1 gives 4), and a value whose double passes INT32_MAX, such as the unlimited INT32_MAX,
        // stays at INT32_MAX.
        return n == v ? v : (n < 4 && n != -1 ? 4 : n);
    }

    // Peeks at up to kTextCheckBytes bytes from the current offset without consuming them; a
    // shorter remaining input is judged on what there is.
    bool ZeroInFirstKilobyte()
    {
        uint8_t first[kTextCheckBytes];
        const uint32_t n = std::min<uint32_t>(window_.LookAhead(), sizeof first);
        window_.ReadSourceAt(first, n, window_.Offset());
        return std::find(first, first + n, uint8_t(0)) != first + n;
    }
    void WriteBlock(bool final);
    void PlanDynamic(TDynamicCodes& codes) const;
    uint64_t CalcDynamicBitCount(const TDynamicCodes& codes) const;
    void WriteDynamic(bool final, const TDynamicCodes& codes);
    void WriteFixed(bool final);
    void WriteStored(bool final);

    const TZpDeflateHelper& work_;
    TBlockMode mode_;
    bool deflate64_;
    TZpDfInputWindow<TPos> window_;
    TZpDfLZStream lz_;
    TZpDfOutBitStream out_;
    int32_t good_, lazy_, chain_;
    uint32_t dictionary_ = 0;
    bool lastPiece_ = true;
    bool piece_ = false;
};

template <class TPos>
uint32_t TEncoder<TPos>::DeflateStaticDynamic()
{
    TZpDfMatch pending, found;
    bool due = false;
    // Pieces decide before the loop, so for them the in-loop check counts as already done.
    bool textChecked = piece_;
    // The dictionary bytes are passed over before any token, and the LZ stream is cleared only
    // after that, so they serve as match history and never enter a block.
    if (dictionary_ > 0)
        window_.Advance(dictionary_, dictionary_);
    // One pass doubles the 'n' tuning for data without zero bytes once a
    // block starts with a kilobyte of it, which on long files nearly always
    // happens early on; a piece decides from its own first kilobyte at once.
    if (piece_ && work_.PresetLetter() == 'n' && !ZeroInFirstKilobyte()) {
        good_ = Doubled(good_);
        lazy_ = Doubled(lazy_);
        chain_ = Doubled(chain_);
        window_.SetChainLimit(chain_);
    }
    lz_.Clear(window_.Offset());
    while (window_.LookAhead() >= 3) {
        // This runs at most once per call, and only when the block's covered count is exactly
        // kTextCheckBytes. A match stepping over it (say from 1020 to 1030 bytes) leaves the check
        // to a later block. Only zero bytes emitted as literals are counted.
        if (!textChecked && lz_.Covered() == kTextCheckBytes) {
            textChecked = true;
            if (work_.PresetLetter() == 'n' && lz_.LiteralFrequencies()[0] == 0) {
                good_ = Doubled(good_);
                lazy_ = Doubled(lazy_);
                chain_ = Doubled(chain_);
                window_.SetChainLimit(chain_);
            }
        }
        // The full block is written one step late, after the token that filled it. A pending match
        // began one byte back and is not yet in the LZ stream, so the new block starts at that
        // byte.
        if (due) {
            WriteBlock(false);
            lz_.Clear(window_.Offset() - (pending.length ? 1 : 0));
            due = false;
        }
        bool isFound = window_.SearchMatch(static_cast<uint32_t>(good_), found, pending.length);
        // A 3-byte match farther back than kFarthestShortMatch counts as no match.
        if (isFound && found.length == kShortestMatch && found.distance > kFarthestShortMatch)
            isFound = false;
        // If a pending match exists, it is dropped: its first byte goes out as a literal. The new
        // match then waits one step to see whether the next position does better.
        if (isFound) {
            if (pending.length)
                due = lz_.PutLiteral(pending.literal);
            pending = found;
            window_.StepOne();
            // A match at least lazy_ long is emitted at once; with lazy_ 0 every match is, which
            // is greedy matching. With lazy_ 16, a 20-byte match goes out now and a 5-byte one
            // waits. The window has already stepped one byte, so length - 1 more reaches the
            // match's end.
            if (static_cast<uint32_t>(lazy_) <= pending.length) {
                due = lz_.PutMatch(pending.length, pending.distance);
                window_.Advance(pending.length - 1, pending.length - 1);
                pending.length = 0;
            }
        } else if (pending.length) {
            due = lz_.PutMatch(pending.length, pending.distance);
            window_.Advance(pending.length - 1, pending.length - 2);
            pending.length = 0;
        } else {
            due = lz_.PutLiteral(window_.CurrentByte());
            window_.StepOne();
        }
    }
    // A match can still be pending only if it began where exactly 3 bytes remained (the loop then
    // stops with 2 left). So it is 3 long and ends at the input's end.
    if (pending.length) {
        ZpAssert(pending.length == kShortestMatch, "DeflateStaticDynamic: previous match should be length 3");
        lz_.PutMatch(pending.length, pending.distance);
        window_.Advance(window_.LookAhead(), window_.LookAhead());
    } else {
        // Fewer than kShortestMatch bytes cannot start a match, so they go out as literals.
        while (window_.LookAhead() > 0)
            lz_.PutLiteral(window_.TakeByte());
    }
    WriteBlock(lastPiece_);
    if (!lastPiece_) {
        // An empty stored block: the next piece starts on a byte boundary.
        out_.PutBits(0, 3);
        out_.AlignToByte();
        // LEN 0 goes in the low 16 bits and its complement NLEN, 0xFFFF, in the high 16.
        out_.PutBits(0xFFFF0000u, 32);
    }
    out_.Finish();
    // The running CRC-32 register is complemented to finish it; Adler-32 is returned as it is.
    const uint32_t sum = window_.Checksum();
    return window_.UsesAdler32() ? sum : ~sum;
}

template <class TPos>
void TEncoder<TPos>::WriteFixed(bool final)
{
    const auto& lit = TZpDfDecodeHuffmanTree::FixedLiteralTree();
    // BFINAL is bit 0, and block type 01 goes in bits 1-2.
    out_.PutBits(2 | (final ? 1 : 0), 3);
    lz_.Encode(out_, lit, deflate64_, TZpDfDecodeHuffmanTree::FixedDistanceTree());
    // Encode packs the code in the low 16 bits and its bit count in bits 16-23; 256 is the
    // end-of-block symbol.
    const uint32_t eob = lit.Encode(256);
    out_.PutBits(eob & 0xFFFF, (eob >> 16) & 0xFF);
}

template <class TPos>
void TEncoder<TPos>::WriteStored(bool final)
{
    // The covered bytes are reread from the source at the block's first offset, in chunks of at
    // most 65535, the largest LEN. 150000 bytes become 65535, 65535 and 18930, and only the last
    // chunk of a final block carries BFINAL.
    uint64_t left = lz_.Covered();
    int64_t offset = lz_.FirstOffset();
    std::vector<uint8_t> piece;
    while (left > 0) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, 65535));
        left -= n;
        out_.PutBits((final && left == 0) ? 1 : 0, 3);
        out_.AlignToByte();
        out_.PutBits(n | (uint32_t(~n & 0xFFFF) << 16), 32);
        piece.resize(n);
        window_.ReadSourceAt(piece.data(), n, offset);
        out_.WriteBuffer(piece.data(), n);
        offset += n;
    }
}

template <class TPos>
void TEncoder<TPos>::PlanDynamic(TDynamicCodes& codes) const
{
    std::fill(std::begin(codes.lengths), std::end(codes.lengths), uint8_t(0));
    // Literal/length lengths are limited to 15 bits. The count is trimmed of trailing unused codes
    // but kept at 257 or more, the format's minimum.
    GenerateCodeLengths(15, std::span<const uint32_t>(lz_.LiteralFrequencies(), 286), codes.lengths, 0, nullptr);
    codes.hlit = 286;
    while (codes.hlit > 257 && codes.lengths[codes.hlit - 1] == 0)
        --codes.hlit;
    // Distance lengths are written after the trimmed literal lengths, so the literal trim must
    // come first. At least one distance code is kept.
    GenerateCodeLengths(15, std::span<const uint32_t>(lz_.DistanceFrequencies(), 32), codes.lengths, codes.hlit,
                        nullptr);
    codes.hdist = 32;
    while (codes.hdist > 1 && codes.lengths[codes.hlit + codes.hdist - 1] == 0)
        --codes.hdist;
    codes.cls.Build(codes.lengths, codes.hlit + codes.hdist);
    // The code-length code is limited to 7 bits because its lengths are sent in 3-bit fields. Its
    // count is trimmed in transmission order, down to 4.
    GenerateCodeLengths(7, std::span<const uint32_t>(codes.cls.Frequencies(), 19), codes.clLengths, 0, nullptr);
    codes.hclen = 19;
    while (codes.hclen > 4 && codes.clLengths[kZpCodeLengthOrder[codes.hclen - 1]] == 0)
        --codes.hclen;
}

template <class TPos>
uint64_t TEncoder<TPos>::CalcDynamicBitCount(const TDynamicCodes& codes) const
{
    const uint32_t* litFreq = lz_.LiteralFrequencies();
    const uint32_t* distFreq = lz_.DistanceFrequencies();
    const uint32_t* clf = codes.cls.Frequencies();
    const uint8_t* cl = codes.clLengths;
    // The cost starts with 14 header bits plus 3 per code-length length sent. Repeat symbols 16,
    // 17 and 18 also cost 2, 3 and 7 extra bits.
    uint64_t d = 14 + 3 * codes.hclen;
    d += uint64_t(clf[16]) * (cl[16] + 2) + uint64_t(clf[17]) * (cl[17] + 3) + uint64_t(clf[18]) * (cl[18] + 7);
    // k starts at 3 because the Deflate transmission order begins with 16, 17 and 18, which are
    // counted above.
    for (unsigned k = 3; k < codes.hclen; ++k) {
        const unsigned sym = kZpCodeLengthOrder[k];
        ZpAssert(sym <= 15, "CalcDynamicBitCount: the index array of codelengths is corrupted");
        d += uint64_t(clf[sym]) * cl[sym];
    }
    for (unsigned s = 0; s < codes.hlit; ++s) {
        if (!litFreq[s])
            continue;
        unsigned extra = 0;
        // Length symbol 285 has no extra bits in Deflate but 16 in Deflate64.
        if (s >= 257)
            extra = s == 285 ? (deflate64_ ? 16 : 0) : kZpLengthExtra[s - 257];
        d += uint64_t(litFreq[s]) * (codes.lengths[s] + extra);
    }
    for (unsigned s = 0; s < codes.hdist; ++s)
        d += uint64_t(distFreq[s]) * (codes.lengths[codes.hlit + s] + kZpDistanceExtra[s]);
    return d;
}

template <class TPos>
void TEncoder<TPos>::WriteDynamic(bool final, const TDynamicCodes& codes)
{
    TZpDfDecodeHuffmanTree clTree(19, 7, TZpDfHuffmanUsage::ForEncoding);
    clTree.Build(codes.clLengths, 0, 19, nullptr, TZpDfDecodeHuffmanTree::kNoExtraBits);
    TZpDfDecodeHuffmanTree litTree(286, 15, TZpDfHuffmanUsage::ForEncoding);
    litTree.Build(codes.lengths, 0, codes.hlit, kZpLengthExtra, 257);
    TZpDfDecodeHuffmanTree distTree(deflate64_ ? 32 : 30, 15, TZpDfHuffmanUsage::ForEncoding);
    distTree.Build(codes.lengths, codes.hlit, codes.hdist, kZpDistanceExtra, 0);

    out_.PutBits(4 | (final ? 1 : 0), 3);
    // HLIT-257 goes in bits 0-4, HDIST-1 in bits 5-9 and HCLEN-4 in bits 10-13. For hlit 270,
    // hdist 20 and hclen 15 that is 13 + 19*32 + 11*1024 = 11885.
    out_.PutBits((codes.hlit - 257) + (codes.hdist - 1) * 32 + (codes.hclen - 4) * 1024, 14);
    for (unsigned k = 0; k < codes.hclen; ++k)
        out_.PutBits(codes.clLengths[kZpCodeLengthOrder[k]], 3);
    const uint8_t* p = codes.cls.Data();
    const uint8_t* const end = p + codes.cls.Size();
    const uint32_t* clCodes = clTree.EncodeTable();
    // The run-length stream keeps each repeat symbol's extra value in the byte after it, sent in
    // 2, 3 or 7 bits for 16, 17 or 18.
    while (p < end) {
        const uint8_t sym = *p++;
        const uint32_t e = clCodes[sym];
        out_.PutBits(e & 0xFFFF, (e >> 16) & 0xFF);
        if (sym >= 16)
            out_.PutBits(*p++, sym == 16 ? 2 : sym == 17 ? 3 : 7);
    }
    lz_.Encode(out_, litTree, deflate64_, distTree);
    const uint32_t eob = litTree.Encode(256);
    out_.PutBits(eob & 0xFFFF, (eob >> 16) & 0xFF);
}

// The block kind by computed size: dynamic unless the fixed codes or stored
// bytes come out smaller (ties go to dynamic, then to fixed).
template <class TPos>
void TEncoder<TPos>::WriteBlock(bool final)
{
    if (mode_ == TBlockMode::bmFixedOnly) {
        WriteFixed(final);
        return;
    }
    TDynamicCodes codes;
    PlanDynamic(codes);
    // Only bmSmallest compares sizes; bmDynamicOnly always writes the planned dynamic block.
    if (mode_ == TBlockMode::bmSmallest) {
        const uint64_t dynamicBits = CalcDynamicBitCount(codes);
        const uint64_t fixedBits = lz_.StaticBitCount(deflate64_);
        // Stored cost is the bytes plus 4 bytes of LEN and NLEN.
        const uint64_t storedBits = 8 * (lz_.Covered() + 4);
        // Example: dynamic 9000, fixed 8000 and stored 8800 bits picks fixed.
        if (fixedBits < dynamicBits) {
            if (storedBits < fixedBits)
                WriteStored(final);
            else
                WriteFixed(final);
            return;
        }
        if (storedBits < dynamicBits) {
            WriteStored(final);
            return;
        }
    }
    WriteDynamic(final, codes);
}

uint32_t DeflateStoredOnly(TStream* source, TStream* dest, const TZpDeflateHelper& work)
{
    const bool adler = (work.Options() & dfoAdler32) != 0;
    uint32_t sum = adler ? 1u : 0xFFFFFFFFu;
    // A SourceSize of 0 or less means everything from the current position to the source's end.
    const int64_t total = work.SourceSize > 0 ? work.SourceSize : source->Size() - source->Position();
    // Five bytes of room before the data let each block's header and bytes go out in a single
    // write.
    std::vector<uint8_t> block(5 + 65535);
    int64_t done = 0;
    while (done < total) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(total - done, 65535));
        size_t got = 0;
        while (got < want) {
            const size_t n = source->Read(std::span<uint8_t>(block.data() + 5 + got, want - got));
            if (n == 0)
                break;
            got += n;
        }
        done += static_cast<int64_t>(got);
        // A source that ends early still gets a final block, so the stream ends.
        const bool final = done >= total || got < want;
        if (work.PercentHook && work.SourceSize > 0)
            work.PercentHook(static_cast<int>(std::nearbyint(double(done) * 100.0 / double(work.SourceSize))));
        sum = adler ? ZpAdler32Update(sum, block.data() + 5, got) : ZpCrc32Update(sum, block.data() + 5, got);
        // Every block here starts byte-aligned, so the 3 header bits (BFINAL and type 00) and
        // their padding fill byte 0. LEN and its complement NLEN follow, little-endian.
        block[0] = final ? 1 : 0;
        block[1] = static_cast<uint8_t>(got);
        block[2] = static_cast<uint8_t>(got >> 8);
        block[3] = static_cast<uint8_t>(~got);
        block[4] = static_cast<uint8_t>(~got >> 8);
        dest->WriteBuffer(std::span<const uint8_t>(block.data(), 5 + got));
        if (final)
            break;
    }
    return adler ? sum : ~sum;
}

} // namespace

uint32_t Deflate(TStream* aSource, TStream* aDest, TZpDeflateHelper* aHelper)
{
    ZpAssert(aSource != nullptr, "Deflate: aSource stream cannot be nil");
    ZpAssert(aDest != nullptr, "Deflate: aDest stream cannot be nil");
    ZpAssert(!aHelper || (aHelper->Options() & kKindsMask) != 0,
             "Deflate: aHelper.Options must enable some kind of archiving");
    TZpDeflateHelper work = ZpWorkingHelper(aHelper, *aSource);
    // Working values, set plainly (the setters' clamping does not apply here).
    auto unlimited = [](int32_t v) { return v == -1 ? INT32_MAX : v; };
    const int32_t good = unlimited(work.GoodMatchLength());
    const int32_t chain = unlimited(work.MaxChainProbes());
    // Without dfoLazy, a lazy value of 0 makes the encoder emit every match at once.
    const int32_t lazy = (work.Options() & dfoLazy) ? unlimited(work.LazyMatchLimit()) : 0;
    const std::unique_ptr<TZpLogger> log = ZpOpenCallLog(work, "DEFLATING STREAM...");
    const int64_t sourceBefore = aSource->Position();
    // This is taken before the encrypting stream exists, so PackedSize includes that stream's
    // header.
    const int64_t destBefore = aDest->Position();
    // With a password everything below goes through the encrypting stream,
    // which writes its 12-byte header at once.
    std::unique_ptr<TZpDfEncryptStream> encrypt;
    if (!work.CryptPassword.empty())
        encrypt = std::make_unique<TZpDfEncryptStream>(*aDest, work.CryptPassword, uint32_t(work.CryptCheck));
    TStream* const dest = encrypt ? encrypt.get() : aDest;
    uint32_t result;
    try {
        const uint32_t kinds = work.Options() & kKindsMask;
        if (kinds == dfoStored) {
            result = DeflateStoredOnly(aSource, dest, work);
        } else {
            const TBlockMode mode = kinds == dfoStatic    ? TBlockMode::bmFixedOnly
                                    : kinds == dfoDynamic ? TBlockMode::bmDynamicOnly
                                                          : TBlockMode::bmSmallest;
            // 16-bit chain entries cover every plain Deflate window.
            if (work.Options() & dfoDeflate64)
                result = TEncoder<uint32_t>(aSource, dest, work, mode, good, lazy, chain).DeflateStaticDynamic();
            else
                result = TEncoder<uint16_t>(aSource, dest, work, mode, good, lazy, chain).DeflateStaticDynamic();
        }
    } catch (const EZpInternalDeflateError& e) {
        throw EZpDeflateError(e.Message());
    }
    if (aHelper) {
        aHelper->PlainSize = aSource->Position() - sourceBefore;
        aHelper->PackedSize = aDest->Position() - destBefore;
    }
    return result;
}

void DeflatePiece(TStream* aSource, uint32_t aDictionary, bool aLast, TStream* aDest, const TZpDeflateHelper* aHelper)
{
    // Both are cleared on the copy, so a piece never reports progress.
    TZpDeflateHelper work = aHelper ? *aHelper : TZpDeflateHelper();
    work.PercentHook = nullptr;
    work.SourceSize = 0;
    const uint32_t kinds = work.Options() & kKindsMask;
    ZpAssert(kinds != 0 && kinds != dfoStored && !(work.Options() & (dfoDeflate64 | dfoAdler32)),
             "DeflatePiece: a plain Deflate stream with codes is needed");
    ZpAssert(aDictionary <= 32768, "DeflatePiece: the dictionary is larger than the window");
    auto unlimited = [](int32_t v) { return v == -1 ? INT32_MAX : v; };
    const int32_t lazy = (work.Options() & dfoLazy) ? unlimited(work.LazyMatchLimit()) : 0;
    const TBlockMode mode = kinds == dfoStatic    ? TBlockMode::bmFixedOnly
                            : kinds == dfoDynamic ? TBlockMode::bmDynamicOnly
                                                  : TBlockMode::bmSmallest;
    try {
        TEncoder<uint16_t> encoder(aSource, aDest, work, mode, unlimited(work.GoodMatchLength()), lazy,
                                   unlimited(work.MaxChainProbes()));
        encoder.SetPiece(aDictionary, aLast);
        // The returned checksum is discarded; pieces carry none.
        encoder.DeflateStaticDynamic();
    } catch (const EZpInternalDeflateError& e) {
        throw EZpDeflateError(e.Message());
    }
}
