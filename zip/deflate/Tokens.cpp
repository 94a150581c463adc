/*
 * Builds and writes the tokens of one Deflate block. PutLiteral and PutMatch append packed tokens
 * to a byte area, count literal/length and distance symbols, and report when the block should end.
 * StaticBitCount prices the buffered tokens under the fixed codes, and Encode replays them through
 * the encode tables of the chosen trees, so Clear must run between blocks to reset the counts.
 * TZpDfCodeLenStream turns a dynamic block's code-length array into run-length symbols 0 to 18 and
 * counts how often each occurs.
 */
#include "zip/deflate/Tokens.h"

#include <algorithm>
#include <cmath>

#include "zip/deflate/HuffmanTable.h"

// ---- TZpDfLZStream ----------------------------------------------------------

TZpDfLZStream::TZpDfLZStream() : xlat_(TZpDfTranslator::Instance())
{
    // One step may put two tokens and the tail two more beyond the due point.
    area_.reset(new uint8_t[(kMaxTokens + 4) * 5]);
    Clear(0);
}

void TZpDfLZStream::Clear(int64_t firstOffset)
{
    used_ = 0;
    literals_ = matches_ = 0;
    std::fill(std::begin(litFreq_), std::end(litFreq_), 0u);
    std::fill(std::begin(distFreq_), std::end(distFreq_), 0u);
    // End-of-block symbol 256 occurs once per block and no put counts it, so its frequency starts
    // at 1.
    litFreq_[256] = 1;
    covered_ = 0;
    first_ = firstOffset;
}

bool TZpDfLZStream::DueByEstimate() const
{
    // The estimate charges 13 bits per match and 8 per literal, and distance symbols from 4 up
    // also add their extra bits; for example, 3000 matches and 5192 literals give 80536 bits plus
    // extras.
    uint64_t bits = 13ull * matches_ + 8ull * literals_;
    for (unsigned d = 4; d < 32; ++d)
        bits += uint64_t(distFreq_[d]) * kZpDistanceExtra[d];
    // A block ends early only when the estimated output bytes are fewer than half the input bytes
    // covered; 80536 bits is 10067 bytes, so covered_ must exceed 20135.
    return bits / 8 < covered_ / 2;
}

uint64_t TZpDfLZStream::StaticBitCount(bool deflate64) const
{
    uint64_t bits = 0;
    for (unsigned s = 0; s < 286; ++s) {
        if (!litFreq_[s])
            continue;
        // Fixed-code lengths: 0-143 take 8 bits, 144-255 take 9, 256-279 take 7 and 280-285 take
        // 8.
        unsigned len = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        if (s >= 257)
            len += (s == 285) ? (deflate64 ? 16 : 0) : kZpLengthExtra[s - 257];
        bits += uint64_t(litFreq_[s]) * len;
    }
    for (unsigned d = 0; d < 32; ++d)
        bits += uint64_t(distFreq_[d]) * (5 + kZpDistanceExtra[d]);
    return bits;
}

void TZpDfLZStream::Encode(TZpDfOutBitStream& out, const TZpDfDecodeHuffmanTree& lit, bool deflate64,
                           const TZpDfDecodeHuffmanTree& dist) const
{
    const uint32_t* litCodes = lit.EncodeTable();
    const uint32_t* distCodes = dist.EncodeTable();
    const uint8_t* p = area_.get();
    const uint8_t* const end = p + used_;
    while (p < end) {
        // A tag byte of 1 marks a two-byte literal; any other tag is a five-byte match.
        if (p[0] == 1) {
            const uint32_t e = litCodes[p[1]];
            // Each encode-table entry holds the code bits in its low 16 bits and the code length
            // in bits 16-23.
            out.PutBits(e & 0xFFFF, (e >> 16) & 0xFF);
            p += 2;
            continue;
        }
        uint16_t l, d;
        std::memcpy(&l, p + 1, 2);
        std::memcpy(&d, p + 3, 2);
        p += 5;
        // Length and distance are stored minus one so that they fit in 16 bits; for example, 258
        // is stored as 257.
        const uint32_t length = uint32_t(l) + 1, distance = uint32_t(d) + 1;
        const unsigned ls = xlat_.TranslateLengthUnchecked(length);
        const uint32_t le = litCodes[ls];
        uint32_t bits = le & 0xFFFF;
        unsigned count = (le >> 16) & 0xFF;
        if (ls == 285) {
            // The Deflate64 code goes out on its own, followed by 16 bits of length minus 3.
            if (deflate64) {
                out.PutBits(bits, count);
                bits = length - 3;
                count = 16;
            }
        } else {
            const unsigned extra = kZpLengthExtra[ls - 257];
            // The extra bits sit just above the code bits; for example, length 20 gives symbol 269
            // with base 19, so the value 1 goes into 2 bits at position count.
            bits |= (length - kZpLengthBase[ls - 257]) << count;
            count += extra;
        }
        const unsigned ds = xlat_.TranslateDistanceUnchecked(distance);
        ZpAssert(deflate64 || ds < 30,
                 "TZpDfLZStream.Encode: a Deflate64 distance symbol has been generated for Deflate");
        const uint32_t de = distCodes[ds];
        const unsigned dlen = (de >> 16) & 0xFF;
        // Length code + extra (<= 20 bits) and distance code + extra (<= 28 bits)
        // go out as two puts of at most 32 bits each.
        out.PutBits(bits, count);
        out.PutBits((de & 0xFFFF) | ((distance - kZpDistanceBase[ds]) << dlen), dlen + kZpDistanceExtra[ds]);
    }
}

// ---- TZpDfCodeLenStream ---------------------------------------------------

void TZpDfCodeLenStream::Build(const uint8_t* lengths, unsigned count)
{
    // The stream is rebuilt from scratch on each call.
    size_ = 0;
    std::fill(std::begin(freq_), std::end(freq_), 0u);
    unsigned i = 0;
    while (i < count) {
        const uint8_t v = lengths[i];
        unsigned r = 1;
        while (i + r < count && lengths[i + r] == v)
            ++r;
        i += r;
        // Runs of one or two are cheaper as plain lengths.
        if (r <= 2) {
            while (r--)
                Put(v);
        } else if (v == 0) {
            while (r > 0) {
                if (r < 3) {
                    while (r--)
                        Put(0);
                    r = 0;
                } else if (r <= 10) {
                    Put(17, static_cast<uint8_t>(r - 3));
                    r = 0;
                } else {
                    // Symbol 18 covers 11-138 zeros and 17 covers 3-10; for example, 150 zeros
                    // become 18 with extra 127 and then 18 with extra 1.
                    const unsigned k = std::min(r, 138u);
                    Put(18, static_cast<uint8_t>(k - 11));
                    r -= k;
                }
            }
        } else {
            // Symbol 16 repeats the previous length, so the first copy goes out plainly; for
            // example, eight 5s become 5, then 16 with extra 3, then 5.
            Put(v);
            --r;
            while (r > 0) {
                if (r < 3) {
                    while (r--)
                        Put(v);
                    r = 0;
                } else {
                    const unsigned k = std::min(r, 6u);
                    Put(16, static_cast<uint8_t>(k - 3));
                    r -= k;
                }
            }
        }
    }
}
