/*
 * A write-only ring of recent output. size_ counts every byte ever written, and a byte's ring slot
 * is its stream offset modulo the ring size. Write always leaves the position at the end. Seek and
 * Read can only reach back over the retained tail of the output.
 */
#include "zip/deflate/BitBucketStream.h"

#include <algorithm>
#include <cstring>

#include "zip/deflate/Errors.h"

TZpBitBucketStream::TZpBitBucketStream(uint32_t bufferSize)
{
    // Any other size falls back to 32768.
    if (bufferSize != 4096 && bufferSize != 8192 && bufferSize != 32768)
        bufferSize = 32768;
    ring_.resize(size_t(bufferSize) + 1024);
}

size_t TZpBitBucketStream::Write(std::span<const uint8_t> data)
{
    const size_t cap = ring_.size();
    // A single write longer than the ring would overwrite its own start, so it is rejected.
    if (data.size() > cap)
        throw EZpBBSWriteTooManyBytes("TZpBitBucketStream.Write: too many bytes written at once");
    // For example, with a ring of 33792 bytes (32768+1024) and size_ 40000, writing starts at slot
    // 6208.
    size_t at = static_cast<size_t>(size_ % static_cast<int64_t>(cap));
    size_t done = 0;
    while (done < data.size()) {
        const size_t n = std::min(data.size() - done, cap - at);
        std::memcpy(ring_.data() + at, data.data() + done, n);
        done += n;
        at = (at + n) % cap;
    }
    size_ += static_cast<int64_t>(data.size());
    position_ = size_;
    return data.size();
}

int64_t TZpBitBucketStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int64_t target;
    switch (origin) {
    case soFromBeginning: target = offset; break;
    case soFromCurrent: target = position_ + offset; break;
    case soFromEnd: target = size_ + offset; break;
    default: throw EZpBBSInvalidOrigin("TZpBitBucketStream.Seek: invalid origin");
    }
    // Position 0 of an empty bucket, or any retained position.
    const int64_t lowest = size_ - static_cast<int64_t>(ring_.size());
    if (target > size_ || target < 0 || (target <= lowest && target != size_))
        throw EZpBBSSeekOutsideBuffer("TZpBitBucketStream.Seek: position is outside the retained bytes");
    position_ = target;
    return position_;
}

size_t TZpBitBucketStream::Read(std::span<uint8_t> buffer)
{
    const size_t cap = ring_.size();
    // Reads cannot go past the end of what was written, so a read can only reach bytes between the
    // position and size_.
    if (buffer.size() > cap || static_cast<int64_t>(buffer.size()) > size_ - position_)
        throw EZpBBSReadTooManyBytes("TZpBitBucketStream.Read: more bytes requested than retained");
    size_t at = static_cast<size_t>(position_ % static_cast<int64_t>(cap));
    size_t done = 0;
    while (done < buffer.size()) {
        const size_t n = std::min(buffer.size() - done, cap - at);
        std::memcpy(buffer.data() + done, ring_.data() + at, n);
        done += n;
        at = (at + n) % cap;
    }
    position_ += static_cast<int64_t>(buffer.size());
    return buffer.size();
}
