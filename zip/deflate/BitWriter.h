// Encoder bit writer: Deflate's least-significant-bit-first output.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/Stream.h"
#include "zip/deflate/Errors.h"

// Bits leave least significant first through a 64-bit accumulator; whole
// 32-bit words go to a 16 KiB buffer that is written out when full.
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
        if (used_ >= 32) {
            if (fill_ + 4 > kBufferSize)
                Drain();
            const uint32_t word = static_cast<uint32_t>(acc_);
            std::memcpy(buffer_.data() + fill_, &word, 4);
            fill_ += 4;
            acc_ >>= 32;
            used_ -= 32;
        }
    }
    void AlignToByte();
    // Byte-aligned only: the accumulator's whole bytes, then data, then a write-out.
    void WriteBuffer(const uint8_t* data, size_t count);
    // Aligns, moves the accumulator's bytes out and writes everything.
    void Finish();

private:
    static constexpr size_t kBufferSize = 16384;
    void Drain();
    // Byte-aligned only: the accumulator's bytes into the buffer.
    void MoveOutWholeBytes();

    TStream* dest_;
    std::vector<uint8_t> buffer_;
    size_t fill_ = 0;
    uint64_t acc_ = 0;
    unsigned used_ = 0;
    bool finished_ = false;
    bool destFailed_ = false; // a write was refused or raised
};
