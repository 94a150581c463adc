// The archive stream as the Inflate engine sees it while it decodes an entry
// of a spanned set. The engine reads ahead and, when it is done, seeks back
// to the end of the data it used; once its reads have moved on to the next
// disk, that place lies on the previous disk and no offset of the current
// one names it. Nothing reads on from there (every entry starts from its
// own local header), so that last seek is answered without moving.
#pragma once

#include "platform/Stream.h"
#include "zip/SpanStream.h"

class TZpSpannedEntrySource : public TStream {
public:
    explicit TZpSpannedEntrySource(TZpSpanStream& span)
        : span_(span), changes_(span.ChangeCount()), position_(span.Position())
    {
    }

    size_t Read(std::span<uint8_t> buffer) override
    {
        const size_t n = span_.Read(buffer);
        position_ += static_cast<int64_t>(n);
        return n;
    }
    size_t Write(std::span<const uint8_t>) override { return 0; }
    // Positions count on from where the entry's data started, over disks.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override
    {
        const int64_t target = origin == soFromCurrent ? position_ + offset : offset;
        if (origin == soFromEnd)
            return span_.Seek(offset, origin); // not used while decoding
        if (target == position_)
            return position_;
        if (span_.ChangeCount() == changes_) {
            position_ = span_.Seek(target, soFromBeginning);
            return position_;
        }
        position_ = target;
        return position_;
    }
    int64_t Size() override { return span_.Size(); }

private:
    TZpSpanStream& span_;
    int changes_;
    int64_t position_;
};
