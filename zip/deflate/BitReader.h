// Decoder bit reader over a source stream.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/Stream.h"
#include "zip/deflate/DeflateOptions.h"
#include "zip/deflate/Errors.h"

// Decoder bit reader: source bytes arrive through a 16 KiB buffer into a
// 64-bit bit buffer consumed from bit 0 upward. When the source ends, zero
// bytes are appended up to a multiple of four bytes (they decode as data);
// beyond them only "phantom" zero bits follow, and consuming one of those is
// the "no more compressed data" error. Releasing the reader puts the source
// just after the last byte used.
class TZpDfInBitStream {
public:
    TZpDfInBitStream(TStream* source, const TZpPercentHook* hook, int64_t percentSize);
    ~TZpDfInBitStream();

    // At least 57 valid (possibly phantom) bits afterwards.
    void Refill()
    {
        if (end_ - pos_ >= 8) [[likely]] {
            uint64_t w;
            std::memcpy(&w, buf_.data() + pos_, 8);
            bits_ |= w << count_;
            const unsigned take = (63 - count_) >> 3;
            pos_ += take;
            loaded_ += take;
            count_ |= 56;
        } else {
            RefillSlow();
        }
    }
    uint64_t Bits() const { return bits_; }
    unsigned Count() const { return count_; }
    // Drops n bits (n <= Count()); where names the operation in the error.
    void Consume(unsigned n, const char* where)
    {
        bits_ >>= n;
        count_ -= n;
        if (count_ < phantom_) [[unlikely]]
            Exhausted(where);
    }
    uint32_t Take(unsigned n, const char* where)
    {
        if (count_ < n)
            Refill();
        const uint32_t v = static_cast<uint32_t>(bits_ & ((uint64_t(1) << n) - 1));
        Consume(n, where);
        return v;
    }
    void AlignToByte() { Consume(count_ & 7, "TZpDfInBitStream.AlignToByte"); }
    // Byte-aligned: whole bytes from the bit buffer, then from the byte buffer.
    // Calls sink(data, count) for pieces of the n bytes.
    template <class TSink>
    void ReadBuffer(size_t n, TSink&& sink);

    // The decoder's fast loop works on a copy of the state in registers: it
    // runs only while at least kFastMargin bytes stay in the byte buffer, so
    // no phantom bits can appear, and hands the state back afterwards. Bits
    // loaded but not consumed stay valid: the state keeps them.
    // A fast step loads at most three words of 8 bytes, advancing 7 each.
    static constexpr size_t kFastMargin = 32;
    struct TState {
        const uint8_t* next;
        const uint8_t* end;
        uint64_t bits;
        unsigned count;
    };
    TState Export() const { return {buf_.data() + pos_, buf_.data() + end_, bits_, count_}; }
    void Import(const TState& s)
    {
        const size_t pos = static_cast<size_t>(s.next - buf_.data());
        loaded_ += pos - pos_;
        pos_ = pos;
        bits_ = s.bits;
        count_ = s.count;
    }

    // Tops the byte buffer up from the source when fewer than kFastMargin
    // bytes are left in it, so the fast loop can go on: true when that
    // brought it to kFastMargin bytes or more (false when nothing was short).
    bool TopUp()
    {
        if (end_ - pos_ >= kFastMargin || ended_)
            return false;
        FillBuffer();
        return end_ - pos_ >= kFastMargin;
    }

    // Source position just after the last byte used.
    void Release();
    uint64_t BytesUsed() const;

    [[noreturn]] static void Exhausted(const char* where);

private:
    static constexpr size_t kBufferSize = 16384;
    void RefillSlow();
    bool FillBuffer();

    TStream* source_;
    int64_t start_;
    const TZpPercentHook* hook_;
    int64_t percentSize_;
    std::vector<uint8_t> buf_;
    size_t pos_ = 0, end_ = 0;
    uint64_t bits_ = 0;
    unsigned count_ = 0; // valid bits in bits_, phantom ones included
    unsigned phantom_ = 0; // phantom zero bits at the top of bits_
    uint64_t loaded_ = 0; // bytes moved from buf_ into bits_ (padding included)
    uint64_t read_ = 0; // bytes read from the source
    bool ended_ = false;
    bool released_ = false;
};

template <class TSink>
void TZpDfInBitStream::ReadBuffer(size_t n, TSink&& sink)
{
    ZpAssert((count_ & 7) == 0, "TZpDfInBitStream.ReadBuffer. cannot read a buffer unless the stream is byte-aligned");
    uint8_t small[8];
    size_t k = 0;
    while (n > 0 && count_ > phantom_) {
        small[k++] = static_cast<uint8_t>(bits_);
        bits_ >>= 8;
        count_ -= 8;
        --n;
    }
    if (k)
        sink(small, k);
    if (n == 0)
        return; // what stays in the bit buffer comes next
    // The bit buffer holds no real byte now (anything above its count is a
    // copy of bytes still in the byte buffer); take the rest from there.
    bits_ = 0;
    count_ = 0;
    while (n > 0) {
        if (pos_ == end_ && !FillBuffer())
            Exhausted("TZpDfInBitStream.ReadBuffer");
        const size_t m = std::min(n, end_ - pos_);
        sink(buf_.data() + pos_, m);
        pos_ += m;
        loaded_ += m;
        n -= m;
    }
}
