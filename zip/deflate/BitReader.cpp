/*
 * Implements the slow paths of the decoder bit reader. FillBuffer compacts the byte buffer and
 * tops it up from the source, padding once the source ends. RefillSlow loads bytes one at a time
 * near the end and adds phantom bits when none are left. BytesUsed and Release turn the bits
 * consumed into a source position.
 */
#include "zip/deflate/BitReader.h"

#include <algorithm>
#include <cmath>
#include <string>

// ---- TZpDfInBitStream -----------------------------------------------------

TZpDfInBitStream::TZpDfInBitStream(TStream* source, const TZpPercentHook* hook, int64_t percentSize)
    : source_(source), hook_(hook), percentSize_(percentSize)
{
    ZpAssert(source != nullptr, "TZpDfInBitStream.Create: Cannot create a bit stream wrapping a nil stream");
    start_ = source->Position();
    // The 8 bytes past kBufferSize leave room for up to 3 padding bytes written after a full
    // buffer.
    buf_.resize(kBufferSize + 8);
}

TZpDfInBitStream::~TZpDfInBitStream()
{
    try {
        Release();
    } catch (...) {
        // The error that unwinds this reader is the one to report.
    }
}

void TZpDfInBitStream::Exhausted(const char* where)
{
    throw EZpInternalInflateError(std::string("no more compressed data in stream [") + where + "]");
}

bool TZpDfInBitStream::FillBuffer()
{
    if (ended_)
        return false;
    // Unconsumed bytes move to the front before more bytes are read behind them.
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
    size_t got = 0;
    // Read may return fewer bytes than asked for, so reading repeats until the buffer is full or a
    // read returns 0, which marks the end of the source.
    while (end_ < kBufferSize) {
        const size_t n = source_->Read(std::span<uint8_t>(buf_.data() + end_, kBufferSize - end_));
        if (n == 0) {
            ended_ = true;
            break;
        }
        end_ += n;
        got += n;
    }
    read_ += got;
    if (ended_) {
        // Whole 32-bit words of input: the padding decodes as data.
        const size_t pad = (4 - read_ % 4) % 4;
        std::memset(buf_.data() + end_, 0, pad);
        end_ += pad;
    }
    // For example, with read_ 500 and percentSize_ 2000, the hook receives 25.
    if (got && hook_ && *hook_ && percentSize_ > 0)
        (*hook_)(static_cast<int>(std::nearbyint(double(read_) * 100.0 / double(percentSize_))));
    return end_ > pos_;
}

void TZpDfInBitStream::RefillSlow()
{
    while (count_ <= 56) {
        if (pos_ == end_ && !FillBuffer()) {
            // With no real bytes left, 8 phantom zero bits still raise count_ toward 57; Consume
            // throws once any of them is used.
            count_ += 8;
            phantom_ += 8;
            continue;
        }
        // Once FillBuffer has supplied 8 or more bytes, the word-wide Refill takes over.
        if (end_ - pos_ >= 8) {
            Refill();
            return;
        }
        bits_ |= uint64_t(buf_[pos_++]) << count_;
        count_ += 8;
        ++loaded_;
    }
}

uint64_t TZpDfInBitStream::BytesUsed() const
{
    // Bits consumed equal the bits loaded minus the real bits still held. For example, loaded_ 10,
    // count_ 20 and phantom_ 8 give 80-12=68, which rounds up to 9 bytes; capping at read_
    // excludes the padding.
    const uint64_t consumedBits = loaded_ * 8 - (count_ - phantom_);
    return std::min<uint64_t>((consumedBits + 7) / 8, read_);
}

void TZpDfInBitStream::Release()
{
    // The guard means a Release followed by the destructor seeks only once.
    if (released_)
        return;
    released_ = true;
    source_->Seek(start_ + static_cast<int64_t>(BytesUsed()), soFromBeginning);
}
