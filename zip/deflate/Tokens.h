// The encoder's intermediate forms: the token buffer of one block and the
// run-length coded code lengths of a dynamic block.
#pragma once

#include <cstdint>
#include <memory>

#include "zip/deflate/BitWriter.h"
#include "zip/deflate/DeflateOptions.h"
#include "zip/deflate/LengthDistanceTables.h"

class TZpDfDecodeHuffmanTree;

// The tokens of one block with their symbol frequencies.
// A literal is 1, byte; a match is 0, length-1 (16-bit LE), distance-1 (16-bit LE).
class TZpDfLZStream {
public:
    static constexpr size_t kMaxTokens = 32768;

    TZpDfLZStream();

    void Clear(int64_t firstOffset);

    bool PutLiteral(uint8_t byte)
    {
        uint8_t* p = area_.get() + used_;
        p[0] = 1;
        p[1] = byte;
        used_ += 2;
        ++literals_;
        ++litFreq_[byte];
        ++covered_;
        return Due();
    }
    bool PutMatch(uint32_t length, uint32_t distance)
    {
        uint8_t* p = area_.get() + used_;
        p[0] = 0;
        const uint16_t l = static_cast<uint16_t>(length - 1), d = static_cast<uint16_t>(distance - 1);
        std::memcpy(p + 1, &l, 2);
        std::memcpy(p + 3, &d, 2);
        used_ += 5;
        ++matches_;
        ++litFreq_[xlat_.TranslateLengthUnchecked(length)];
        ++distFreq_[xlat_.TranslateDistanceUnchecked(distance)];
        covered_ += length;
        return Due();
    }

    // Writes every token with the given tables (end-of-block not included).
    void Encode(TZpDfOutBitStream& out, const TZpDfDecodeHuffmanTree& lit, bool deflate64,
                const TZpDfDecodeHuffmanTree& dist) const;
    // Bits of the tokens and end-of-block with the fixed codes.
    uint64_t StaticBitCount(bool deflate64) const;

    uint32_t LiteralCount() const { return literals_; }
    uint32_t MatchCount() const { return matches_; }
    uint64_t Covered() const { return covered_; }
    int64_t FirstOffset() const { return first_; }
    const uint32_t* LiteralFrequencies() const { return litFreq_; }
    const uint32_t* DistanceFrequencies() const { return distFreq_; }

private:
    bool Due() const
    {
        const uint32_t tokens = literals_ + matches_;
        if (tokens >= kMaxTokens)
            return true;
        if ((tokens & 8191) != 0 || matches_ >= literals_)
            return false;
        return DueByEstimate();
    }
    bool DueByEstimate() const;

    const TZpDfTranslator& xlat_;
    std::unique_ptr<uint8_t[]> area_; // written before read: no clearing needed
    size_t used_ = 0;
    uint32_t literals_ = 0, matches_ = 0;
    uint32_t litFreq_[286];
    uint32_t distFreq_[32];
    uint64_t covered_ = 0;
    int64_t first_ = 0;
};

// Run-length coded code lengths of one dynamic block (symbols 0..18, with
// one extra-value byte after 16, 17 and 18) and the 19 symbol frequencies.
class TZpDfCodeLenStream {
public:
    void Build(const uint8_t* lengths, unsigned count);

    const uint8_t* Data() const { return data_; }
    unsigned Size() const { return size_; }
    const uint32_t* Frequencies() const { return freq_; }

private:
    void Put(uint8_t symbol)
    {
        data_[size_++] = symbol;
        ++freq_[symbol];
    }
    void Put(uint8_t symbol, uint8_t extra)
    {
        Put(symbol);
        data_[size_++] = extra;
    }

    uint8_t data_[640];
    unsigned size_ = 0;
    uint32_t freq_[19];
};
