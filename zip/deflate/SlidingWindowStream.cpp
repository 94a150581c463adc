/*
 * Holds the newest five 8 KiB chunks of an append-only stream so they can be read back. Each time
 * the newest chunk fills, the oldest is written to the target at base_ plus its offset; Flush
 * writes the rest. firstOffset_ is the stream offset of chunks_[0]. Chunks at a negative offset
 * hold no data yet and are skipped by WriteChunk.
 */
#include "zip/deflate/SlidingWindowStream.h"

#include <algorithm>

#include "zip/deflate/Errors.h"

namespace {
constexpr int64_t kMaxPiece = 32768;
}

TZpSlidingWindowStream::TZpSlidingWindowStream(TStream& target) : target_(target), base_(target.Position())
{
    for (auto& c : chunks_)
        c.assign(kChunk, 0);
}

TZpSlidingWindowStream::~TZpSlidingWindowStream()
{
    try {
        Flush();
    } catch (...) {
    }
}

void TZpSlidingWindowStream::WriteChunk(int index, int64_t bytes)
{
    // Example: at the start firstOffset_ is -32768, so chunks 0 to 3 have negative offsets and are
    // skipped, and chunk 4 starts at offset 0.
    const int64_t offset = firstOffset_ + index * kChunk;
    if (offset < 0 || bytes <= 0)
        return;
    if (target_.Seek(base_ + offset, soFromBeginning) != base_ + offset)
        throw EZpException("TZpSlidingWindowStream.bsWriteChunk: seek failed");
    const auto n = static_cast<size_t>(bytes);
    if (target_.Write(std::span<const uint8_t>(chunks_[index].data(), n)) != n)
        throw EZpException("TZpSlidingWindowStream.bsWriteChunk: write failed");
}

size_t TZpSlidingWindowStream::Write(std::span<const uint8_t> buffer)
{
    // A seek away from the end, or an earlier Flush, makes every further write fail.
    if (position_ != size_ || flushed_)
        throw EZpException("TZpSlidingWindowStream.Write: Not at end of stream");
    const int64_t total = std::min<int64_t>(static_cast<int64_t>(buffer.size()), kMaxPiece);
    int64_t done = 0;
    while (done < total) {
        const int64_t lastOffset = firstOffset_ + (kChunks - 1) * kChunk;
        const int64_t fill = size_ - lastOffset;
        const int64_t n = std::min(total - done, kChunk - fill);
        std::copy_n(buffer.data() + done, n, chunks_[kChunks - 1].data() + fill);
        done += n;
        size_ += n;
        // A full last chunk pushes the oldest chunk out to the target. The oldest chunk's buffer,
        // rotated to the end, becomes the new last chunk, and its old bytes are overwritten as new
        // ones arrive.
        if (fill + n == kChunk) {
            WriteChunk(0, kChunk);
            std::rotate(chunks_.begin(), chunks_.begin() + 1, chunks_.end());
            firstOffset_ += kChunk;
        }
    }
    position_ = size_;
    return static_cast<size_t>(total);
}

size_t TZpSlidingWindowStream::Read(std::span<uint8_t> buffer)
{
    int64_t n = std::min<int64_t>({static_cast<int64_t>(buffer.size()), kMaxPiece, size_ - position_});
    size_t done = 0;
    while (n > 0) {
        const int64_t rel = position_ - firstOffset_;
        const int index = static_cast<int>(rel / kChunk);
        const int64_t at = rel % kChunk;
        const int64_t piece = std::min(n, kChunk - at);
        std::copy_n(chunks_[index].data() + at, piece, buffer.data() + done);
        done += static_cast<size_t>(piece);
        position_ += piece;
        n -= piece;
    }
    return done;
}

int64_t TZpSlidingWindowStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int64_t to;
    switch (origin) {
    case soFromBeginning: to = offset; break;
    case soFromCurrent: to = position_ + offset; break;
    case soFromEnd: to = size_ + offset; break;
    default: throw EZpException("TZpSlidingWindowStream.Seek: invalid origin");
    }
    // Bytes before the oldest chunk exist only in the target and cannot be read back.
    if (to < std::max<int64_t>(firstOffset_, 0) || to > size_)
        throw EZpException("TZpSlidingWindowStream.Seek: invalid new position");
    position_ = to;
    return position_;
}

void TZpSlidingWindowStream::Flush()
{
    if (flushed_)
        return;
    flushed_ = true;
    for (int i = 0; i < kChunks; ++i) {
        const int64_t offset = firstOffset_ + i * kChunk;
        // Example: with size 10000 and firstOffset_ -24576, this writes 8192 bytes from chunk 3
        // and 1808 from chunk 4.
        WriteChunk(i, std::min(kChunk, size_ - offset));
    }
    // Leaves the target just after the last byte of this stream.
    target_.Seek(base_ + size_, soFromBeginning);
}
