// Huffman code table serving both encoding and decoding: canonical codes
// from code lengths, with per-symbol encode entries (code bits already
// reversed for least-significant-bit-first writing) and a full decode array
// indexed by the next LookupBitLength stream bits.
//
// Entry layout (32 bits): bits 0-15 symbol (decode) or reversed code
// (encode), bits 16-23 code length, bits 24-31 extra-bit count. Unused
// encode entries and unreached decode slots are all ones.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "zip/deflate/Errors.h"

enum class TZpDfHuffmanUsage { ForEncoding, ForDecoding, ForBoth };

class TZpDfDecodeHuffmanTree {
public:
    static constexpr uint32_t kUnused = 0xFFFFFFFFu;
    static constexpr unsigned kNoExtraBits = 65535;

    TZpDfDecodeHuffmanTree(unsigned alphabetSize, unsigned maxCodeLength, TZpDfHuffmanUsage usage);

    // Symbols 0..count-1 take lengths[start .. start+count-1]; a symbol s at or
    // above extraOffset gets extraBits[s - extraOffset] extra bits.
    // Incomplete sets leave all-ones slots; over-subscribed sets are not
    // checked here (the decoder builds its own tables).
    void Build(const uint8_t* lengths, unsigned start, unsigned count, const uint8_t* extraBits, unsigned extraOffset);

    uint32_t Decode(uint32_t lookupBits) const
    {
        ZpAssert(lookupBits >> lookupBitLength_ == 0 && !decode_.empty(),
                 "TZpDfDecodeHuffmanTree.Decode: trying to decode too many bits, use LookupBitLength property");
        return decode_[lookupBits];
    }
    uint32_t Encode(unsigned symbol) const
    {
        ZpAssert(symbol < alphabetSize_ && !encode_.empty(),
                 "TZpDfDecodeHuffmanTree.Encode: trying to encode a symbol that is not in the alphabet");
        const uint32_t entry = encode_[symbol];
        ZpAssert(entry != kUnused, "TZpDfDecodeHuffmanTree.Encode: trying to encode a symbol that was not used");
        return entry;
    }
    // Encode entries without checks, for the encoder's inner loop.
    const uint32_t* EncodeTable() const { return encode_.data(); }

    unsigned LookupBitLength() const { return lookupBitLength_; }
    unsigned AlphabetSize() const { return alphabetSize_; }

    // The fixed (static) codes of RFC 1951, built once per process.
    static const TZpDfDecodeHuffmanTree& FixedLiteralTree(); // 288 symbols
    static const TZpDfDecodeHuffmanTree& FixedDistanceTree(); // 32 symbols

private:
    unsigned alphabetSize_;
    unsigned maxCodeLength_;
    TZpDfHuffmanUsage usage_;
    unsigned lookupBitLength_ = 0;
    std::vector<uint32_t> encode_;
    std::vector<uint32_t> decode_;
};

// Each byte with its bits in reverse order.
inline constexpr auto kZpReversedBytes = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned i = 0; i < 8; ++i)
            t[b] |= static_cast<uint8_t>(((b >> i) & 1) << (7 - i));
    return t;
}();

// Reverses the low count bits of code (count <= 16).
inline uint32_t ZpReverseBits(uint32_t code, unsigned count)
{
    const uint32_t r = (uint32_t(kZpReversedBytes[code & 0xFF]) << 8) | kZpReversedBytes[(code >> 8) & 0xFF];
    return r >> (16 - count);
}
