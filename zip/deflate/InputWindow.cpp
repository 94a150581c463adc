#include "zip/deflate/InputWindow.h"

#include <algorithm>
#include <cmath>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "zip/deflate/Adler32.h"
#include "zip/deflate/Crc32.h"

namespace {

// Each entry v becomes v - shift, or 0 (empty) when v <= shift: the
// positions before the new buffer start are forgotten.
void ShiftPositions(std::span<uint16_t> table, uint32_t shift)
{
    uint16_t* p = table.data();
    uint16_t* const end = p + table.size();
#ifdef __SSE2__
    const __m128i s = _mm_set1_epi16(static_cast<short>(shift));
    for (; end - p >= 8; p += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_subs_epu16(v, s));
    }
#endif
    for (; p < end; ++p)
        *p = static_cast<uint16_t>(*p > shift ? *p - shift : 0);
}

// Positions stay below 2^31, so a signed comparison orders them.
void ShiftPositions(std::span<uint32_t> table, uint32_t shift)
{
    uint32_t* p = table.data();
    uint32_t* const end = p + table.size();
#ifdef __SSE2__
    const __m128i s = _mm_set1_epi32(static_cast<int>(shift));
    for (; end - p >= 4; p += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i keep = _mm_cmpgt_epi32(v, s);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_and_si128(_mm_sub_epi32(v, s), keep));
    }
#endif
    for (; p < end; ++p)
        *p = *p > shift ? *p - shift : 0;
}

// Bytes after the usable buffer: hashing the last positions reads two bytes
// past the look-ahead end and match counting reads whole words.
constexpr uint32_t kSlack = 16;
} // namespace

template <class TPos>
TZpDfInputWindow<TPos>::TZpDfInputWindow(TStream* source, int64_t percentSize, uint32_t historySize, int32_t chainLimit,
                                         bool deflate64, bool adler32, const TZpPercentHook* hook)
    : source_(source),
      sourceStart_(source->Position()),
      hook_(hook),
      percentSize_(percentSize),
      history_(historySize),
      historyMask_(historySize - 1),
      maxMatch_(deflate64 ? 65536 : 258),
      chainLimit_(chainLimit),
      adler32_(adler32),
      checksum_(adler32 ? 1u : 0xFFFFFFFFu)
{
    bufSize_ = history_ + kSlidePoint + maxMatch_;
    // One byte more than the source holds, so the read that finds its end
    // needs no growing.
    const int64_t left = std::max<int64_t>(source->Size() - sourceStart_, 0);
    capacity_ = static_cast<uint32_t>(std::min<int64_t>(bufSize_, left + 1));
    buf_.assign(size_t(capacity_) + kSlack, 0);
    head_.assign(kHashSize, 0);
    prev_ = std::make_unique_for_overwrite<TPos[]>(history_);
    prev2_ = std::make_unique_for_overwrite<TPos[]>(history_);
    // An empty chain's end (position 0) keeps its links in the last slot.
    prev_[history_ - 1] = 0;
    prev2_[history_ - 1] = 0;
    Fill();
    hash_ = ((uint32_t(buf_[0]) << 5) ^ buf_[1]) & kHashMask;
}

template <class TPos>
void TZpDfInputWindow<TPos>::Fill()
{
    const uint32_t from = lookEnd_;
    while (lookEnd_ < bufSize_) {
        if (lookEnd_ == capacity_) {
            // The source was longer than its size said: the whole buffer,
            // the new bytes cleared as the rest was.
            capacity_ = bufSize_;
            buf_.resize(size_t(capacity_) + kSlack, 0);
        }
        const size_t n = source_->Read(std::span<uint8_t>(buf_.data() + lookEnd_, capacity_ - lookEnd_));
        if (n == 0) {
            more_ = false;
            break;
        }
        lookEnd_ += static_cast<uint32_t>(n);
    }
    if (lookEnd_ > from)
        checksum_ = adler32_ ? ZpAdler32Update(checksum_, buf_.data() + from, lookEnd_ - from)
                             : ZpCrc32Update(checksum_, buf_.data() + from, lookEnd_ - from);
    ClearSlots();
}

// Only positions in the buffer are ever inserted, and a link is read only
// from the slot of an inserted position or from the last slot (the empty
// chain's): slots past the buffer's end in source offsets are never read
// before the input reaches them, so they are cleared then. The window
// slides only once every slot was reached.
template <class TPos>
void TZpDfInputWindow<TPos>::ClearSlots()
{
    const uint32_t reach = static_cast<uint32_t>(std::min<int64_t>(history_, base_ + lookEnd_ + 1));
    if (reach <= clearedSlots_)
        return;
    std::memset(prev_.get() + clearedSlots_, 0, (reach - clearedSlots_) * sizeof(TPos));
    std::memset(prev2_.get() + clearedSlots_, 0, (reach - clearedSlots_) * sizeof(TPos));
    clearedSlots_ = reach;
}

template <class TPos>
void TZpDfInputWindow<TPos>::Slide()
{
    const uint32_t shift = winStart_;
    aheadAt_ = kNoAhead;
    std::memmove(buf_.data(), buf_.data() + shift, lookEnd_ - shift);
    ShiftPositions(head_, shift);
    ShiftPositions(std::span(prev_.get(), history_), shift);
    ShiftPositions(std::span(prev2_.get(), history_), shift);
    base_ += shift;
    cur_ -= shift;
    lookEnd_ -= shift;
    winStart_ = 0;
    if (more_)
        Fill();
}

template <class TPos>
void TZpDfInputWindow<TPos>::Report()
{
    if (hook_ && *hook_ && percentSize_ > 0)
        (*hook_)(static_cast<int>(std::nearbyint(double(consumed_) * 100.0 / double(percentSize_))));
}

template <class TPos>
void TZpDfInputWindow<TPos>::Advance(uint32_t count, uint32_t hashCount)
{
    ZpAssert(count <= LookAhead(), "TZpDfInputWindow.Advance: seem to be advancing into the unknown");
    ZpAssert(count == hashCount || count == hashCount + 1, "TZpDfInputWindow.Advance: the parameters are plain wrong");
    // Every position is inserted once, in order: the hash rolls on from the
    // first one's three bytes, and the slot of each position follows the
    // one before it.
    const uint32_t start = cur_ + (count - hashCount);
    if (hashCount > 0) {
        const uint8_t* const b = buf_.data();
        const TChains chains = Chains();
        uint32_t h = ((uint32_t(b[start]) << 10) ^ (uint32_t(b[start + 1]) << 5) ^ b[start + 2]) & kHashMask;
        for (uint32_t p = start;;) {
            Link(chains, p, h);
            if (++p == start + hashCount)
                break;
            h = ((h << 5) ^ b[p + 2]) & kHashMask;
        }
        hash_ = h;
    }
    cur_ += count;
    Passed(count);
    Moved();
}

template <class TPos>
void TZpDfInputWindow<TPos>::ReadSourceAt(uint8_t* buffer, size_t count, int64_t offset)
{
    const int64_t here = source_->Position();
    source_->Seek(sourceStart_ + offset, soFromBeginning);
    source_->ReadBuffer(std::span<uint8_t>(buffer, count));
    source_->Seek(here, soFromBeginning);
}

template class TZpDfInputWindow<uint16_t>;
template class TZpDfInputWindow<uint32_t>;
