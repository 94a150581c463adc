#include "zip/deflate/BitWriter.h"

#include <algorithm>

// ---- TZpDfOutBitStream ----------------------------------------------------

TZpDfOutBitStream::TZpDfOutBitStream(TStream* dest) : dest_(dest)
{
    ZpAssert(dest != nullptr, "TZpDfOutBitStream.Create: Cannot create a bit stream wrapping a nil stream");
    buffer_.resize(kBufferSize + kSlack);
}

TZpDfOutBitStream::~TZpDfOutBitStream()
{
    // Only reached unfinished when an exception is leaving the encoder: that
    // exception is the one the caller sees, so a failing flush stays quiet.
    if (finished_ || destFailed_)
        return;
    try {
        Finish();
    } catch (...) {
    }
}

void TZpDfOutBitStream::Drain()
{
    if (fill_ == 0)
        return;
    // Stays set when Write raises: a broken destination is not retried.
    destFailed_ = true;
    const size_t n = dest_->Write(std::span<const uint8_t>(buffer_.data(), fill_));
    if (n != fill_)
        throw EZpInternalDeflateError("the destination stream accepted fewer bytes than written [TZpDfOutBitStream]");
    destFailed_ = false;
    fill_ = 0;
}

void TZpDfOutBitStream::DrainFull()
{
    const size_t over = fill_ - kBufferSize;
    fill_ = kBufferSize;
    Drain();
    std::memcpy(buffer_.data(), buffer_.data() + kBufferSize, over);
    fill_ = over;
}

void TZpDfOutBitStream::AlignToByte()
{
    const unsigned pad = (8 - (used_ & 7)) & 7;
    if (pad)
        PutBits(0, pad);
}

void TZpDfOutBitStream::WriteBuffer(const uint8_t* data, size_t count)
{
    // Whole bytes never stay in the accumulator, so aligned means empty.
    ZpAssert((used_ & 7) == 0, "TZpDfOutBitStream.WriteBuffer: must be byte aligned");
    while (count > 0) {
        if (fill_ >= kBufferSize)
            Drain();
        const size_t n = std::min(count, kBufferSize - fill_);
        std::memcpy(buffer_.data() + fill_, data, n);
        fill_ += n;
        data += n;
        count -= n;
    }
    Drain();
}

void TZpDfOutBitStream::Finish()
{
    if (finished_)
        return;
    finished_ = true;
    AlignToByte();
    Drain();
}
