// Output of the legacy decoders: a history ring that copies read back from
// (instead of seeking in what was written), passed on in pieces of up to
// 32 KiB and when the entry's size is reached.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "zip/deflate/Errors.h"

class TZpLegacyOutput {
public:
    using TPassOn = std::function<void(std::span<const uint8_t>)>;

    // The longest distance a copy may reach back (Implode's 8 KiB
    // dictionary; Reduce reaches 4 KiB).
    static constexpr uint32_t kMaxDistance = 8192;

    TZpLegacyOutput(uint64_t size, TPassOn passOn) : size_(size), passOn_(std::move(passOn)), ring_(kRing) { }

    // The entry's size is reached; nothing more is taken.
    bool Full() const { return pos_ >= size_; }
    uint64_t Produced() const { return pos_; }

    void Put(uint8_t byte)
    {
        if (pos_ >= size_)
            return;
        ring_[pos_ & kMask] = byte;
        ++pos_;
        if (pos_ - passed_ == kPassOn || pos_ == size_)
            PassOn();
    }
    // Copies length bytes from distance back (1 <= distance <= kMaxDistance);
    // bytes before the first one produced read as 0. Stops at the size.
    void Copy(uint32_t distance, uint32_t length);
    // Passes on what is held.
    void PassOn();

private:
    // Invariant: pos_ - passed_ <= kPassOn, and kRing >= kPassOn +
    // kMaxDistance, so every byte a copy reaches is still in the ring.
    static constexpr uint64_t kRing = 65536;
    static constexpr uint64_t kMask = kRing - 1;
    static constexpr uint64_t kPassOn = 32768;

    uint64_t size_;
    TPassOn passOn_;
    std::vector<uint8_t> ring_;
    uint64_t pos_ = 0;
    uint64_t passed_ = 0;
};

inline void TZpLegacyOutput::Copy(uint32_t distance, uint32_t length)
{
    ZpAssert(distance >= 1 && distance <= kMaxDistance, "TZpLegacyOutput.Copy: distance out of range");
    while (length > 0 && pos_ < size_) {
        if (pos_ < distance) {
            Put(0);
            --length;
            continue;
        }
        const uint64_t from = (pos_ - distance) & kMask;
        const uint64_t to = pos_ & kMask;
        const uint64_t n = std::min<uint64_t>(
            {length, size_ - pos_, kPassOn - (pos_ - passed_), kRing - from, kRing - to});
        uint8_t* d = ring_.data() + to;
        const uint8_t* s = ring_.data() + from;
        // Byte by byte: a copy may overlap what it writes.
        for (uint64_t k = 0; k < n; ++k)
            d[k] = s[k];
        pos_ += n;
        length -= static_cast<uint32_t>(n);
        if (pos_ - passed_ == kPassOn || pos_ == size_)
            PassOn();
    }
}

inline void TZpLegacyOutput::PassOn()
{
    while (passed_ < pos_) {
        const uint64_t at = passed_ & kMask;
        const uint64_t n = std::min<uint64_t>(pos_ - passed_, kRing - at);
        passOn_(std::span<const uint8_t>(ring_.data() + at, n));
        passed_ += n;
    }
}
