// Encoder bit writer: Deflate's least-significant-bit-first output.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/Stream.h"
#include "zip/deflate/Errors.h"

// Bits leave least significant first through a 64-bit accumulator; its
// whole bytes go to a 16 KiB buffer that is written out when full.
// Releasing the writer flushes what it still holds, also when an exception
// (a stream error, an abort) ends the encoding early, so the destination gets
// every bit produced before it; a destination that has failed is not written
// again.
class TZpDfOutBitStream {
public:
    explicit TZpDfOutBitStream(TStream* dest);
    ~TZpDfOutBitStream();
    TZpDfOutBitStream(const TZpDfOutBitStream&) = delete;
    TZpDfOutBitStream& operator=(const TZpDfOutBitStream&) = delete;

    // 1..16 bits, checked; the checks hold for every caller in the engine.
    void WriteBits(uint32_t bits, unsigned count)
    {
        ZpAssert(count >= 1 && count <= 16, "TZpDfOutBitStream.WriteBits: aCount should be from 1 to 16");
        ZpAssert((bits >> count) == 0, "TZpDfOutBitStream.WriteBits: aBits has more than aCount bits");
        PutBits(bits, count);
    }
    // Up to 32 bits without checks; bits above count must be zero.
    void PutBits(uint32_t bits, unsigned count)
    {
        acc_ |= uint64_t(bits) << used_;
        used_ += count;
        // All eight bytes are stored and the whole ones kept, without a
        // branch on how many there are. Fewer than 8 bits are held between
        // calls, so at most 39 here: the shift stays below 64. The stored
        // bytes are the accumulator's little-endian order, as the format's.
        if (fill_ >= kBufferSize) [[unlikely]]
            DrainFull();
        std::memcpy(buffer_.data() + fill_, &acc_, 8);
        const unsigned whole = used_ >> 3;
        fill_ += whole;
        acc_ >>= whole << 3;
        used_ &= 7;
    }
    void AlignToByte();
    // Byte-aligned only (the accumulator is then empty): data, then a write-out.
    void WriteBuffer(const uint8_t* data, size_t count);
    // Aligns (which empties the accumulator) and writes everything.
    void Finish();

private:
    // The buffer has 8 bytes after kBufferSize: a store of the accumulator
    // at any fill below kBufferSize fits.
    static constexpr size_t kBufferSize = 16384, kSlack = 8;
    void Drain();
    // Writes the first kBufferSize bytes and keeps the few after them.
    void DrainFull();

    TStream* dest_;
    std::vector<uint8_t> buffer_;
    size_t fill_ = 0;
    uint64_t acc_ = 0;
    unsigned used_ = 0;
    bool finished_ = false;
    bool destFailed_ = false; // a write was refused or raised
};
