// The bit reader of the legacy decoders (Shrink, Reduce, Implode): bytes
// come from a refill function, bits are taken least significant first.
// Past the end of the input the reader hands out zero bits and reports
// Ended(), so every decoder stops on its own at a cut stream.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

class TZpLegacyBitReader {
public:
    // Fills the buffer with the next compressed bytes; 0 at the end.
    using TRefill = std::function<size_t(std::span<uint8_t>)>;

    explicit TZpLegacyBitReader(TRefill refill) : refill_(std::move(refill)) { }

    // The next n bits (n <= 16) without taking them.
    uint32_t Peek(unsigned n)
    {
        if (count_ < n)
            Load();
        return static_cast<uint32_t>(bits_ & ((uint64_t(1) << n) - 1));
    }
    // Takes n bits (n <= 16) that a Peek of at least n has loaded.
    void Drop(unsigned n)
    {
        bits_ >>= n;
        count_ -= n;
        if (count_ < phantom_)
            ended_ = true;
    }
    uint32_t Bits(unsigned n)
    {
        const uint32_t v = Peek(n);
        Drop(n);
        return v;
    }
    // True once a bit past the end of the input has been taken.
    bool Ended() const { return ended_; }

private:
    // Invariant: count_ <= 64 - 8 before a byte is added, so the 64-bit
    // buffer never overflows; phantom_ zero bits sit on top once the input
    // has ended.
    void Load()
    {
        while (count_ <= 48) {
            if (pos_ == end_ && !eof_) {
                end_ = refill_(buffer_);
                pos_ = 0;
                eof_ = end_ == 0;
            }
            if (eof_) {
                count_ += 8;
                phantom_ += 8;
                continue;
            }
            bits_ |= uint64_t(buffer_[pos_++]) << count_;
            count_ += 8;
        }
    }

    TRefill refill_;
    std::array<uint8_t, 4096> buffer_{};
    size_t pos_ = 0;
    size_t end_ = 0;
    bool eof_ = false;
    uint64_t bits_ = 0;
    unsigned count_ = 0;
    unsigned phantom_ = 0;
    bool ended_ = false;
};
