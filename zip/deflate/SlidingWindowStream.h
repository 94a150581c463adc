// TZpSlidingWindowStream: the output writer of Reduce and Implode entries.
// It keeps the most recent 40 KiB of what was written in five 8 KiB chunks
// (so earlier output can be read back) and writes older chunks through to
// the target at their offsets.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/Stream.h"

class TZpSlidingWindowStream : public TStream {
public:
    static constexpr int64_t kChunk = 8192;
    static constexpr int kChunks = 5;

    // Offsets count from where the target stands now.
    explicit TZpSlidingWindowStream(TStream& target);
    // Writes out what it holds; errors are swallowed here (call Flush to
    // see them).
    ~TZpSlidingWindowStream() override;

    // Up to min(request, 32 KiB, size - position) bytes from the chunks.
    size_t Read(std::span<uint8_t> buffer) override;
    // Only at the end; at most 32 KiB per call (the count says what was taken).
    size_t Write(std::span<const uint8_t> buffer) override;
    // Positions from the first chunk's offset up to the size.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return size_; }

    // Writes every chunk holding data to the target; the stream is then
    // finished (further writes are refused).
    void Flush();

private:
    void WriteChunk(int index, int64_t bytes);

    TStream& target_;
    int64_t base_;
    std::array<std::vector<uint8_t>, kChunks> chunks_;
    int64_t size_ = 0;
    int64_t position_ = 0;
    // Stream offset of chunks_[0]; starts at -32 KiB so the first bytes
    // land in the last chunk.
    int64_t firstOffset_ = -(kChunks - 1) * kChunk;
    bool flushed_ = false;
};
