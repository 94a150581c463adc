// Encoder input window: the source bytes in a sliding buffer, the 3-byte
// hash heads and chains over the last W positions, the running checksum.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/Stream.h"
#include "zip/deflate/DeflateOptions.h"
#include "zip/deflate/Errors.h"

// The walk is forced inline into its two callers so that each caller's
// link source (a lambda) keeps its state in registers, and the search into
// the encoder's loop, which then keeps the match it returns in registers
// too. Unoptimized builds (the sanitizer build) are left to plain inline.
#ifdef __OPTIMIZE__
#define ZP_DF_WALK_INLINE [[gnu::always_inline]] inline
#define ZP_DF_LAMBDA_INLINE __attribute__((always_inline))
#else
#define ZP_DF_WALK_INLINE inline
#define ZP_DF_LAMBDA_INLINE
#endif

struct TZpDfMatch {
    uint32_t length = 0;
    uint32_t distance = 0;
    uint8_t literal = 0;
};

// TPos holds a buffer position + 1 (0 = empty): 16 bits suffice for plain
// Deflate windows and halve the chain tables; Deflate64 needs 32.
template <class TPos>
class TZpDfInputWindow {
public:
    TZpDfInputWindow(TStream* source, int64_t percentSize, uint32_t historySize, int32_t chainLimit, bool deflate64,
                     bool adler32, const TZpPercentHook* hook);

    // Inserts the current position, then walks its hash chain for a match
    // longer than pendingLength. Returns whether one was found.
    bool SearchMatch(uint32_t goodLength, TZpDfMatch& result, uint32_t pendingLength);
    void StepOne()
    {
        ++cur_;
        Passed(1);
        Moved();
    }
    void Advance(uint32_t count, uint32_t hashCount);
    uint8_t TakeByte()
    {
        const uint8_t b = buf_[cur_];
        StepOne();
        return b;
    }
    uint32_t LookAhead() const { return lookEnd_ - cur_; }
    uint8_t CurrentByte() const { return buf_[cur_]; }
    // Source offset of the current position, from where compression began.
    int64_t Offset() const { return base_ + cur_; }
    void SetChainLimit(int32_t limit) { chainLimit_ = limit; }
    // CRC-32 register (not complemented) or Adler-32.
    uint32_t Checksum() const { return checksum_; }
    bool UsesAdler32() const { return adler32_; }

    // Reads count source bytes at offset (from where compression began) and
    // puts the source position back.
    void ReadSourceAt(uint8_t* buffer, size_t count, int64_t offset);

private:
    static constexpr uint32_t kHashSize = 16384, kHashMask = kHashSize - 1;
    static constexpr uint32_t kSlidePoint = 16384;
    static constexpr uint32_t kAheadSize = 256, kNoAhead = UINT32_MAX;

    template <class TNext>
    bool Walk(uint32_t goodLength, TZpDfMatch& result, uint32_t pendingLength, uint32_t cand, uint32_t cand1,
              TNext&& next2);

    void Fill();
    void ClearSlots();
    void Slide();
    void Passed(uint32_t count)
    {
        consumed_ += count;
        if ((consumed_ & 4095) == 0) [[unlikely]]
            Report();
    }
    void Report();
    // After the current position moved: the window start follows it once it
    // is W on, and the buffer slides when the start reaches the slide point
    // while more input may come (with none, the buffer already holds the
    // rest and sliding would only move it).
    void Moved()
    {
        if (cur_ - winStart_ > history_) {
            winStart_ = cur_ - history_;
            if (more_ && winStart_ >= kSlidePoint)
                Slide();
        }
    }
    // The hash tables as one value: a caller inserting many positions keeps
    // it in registers, where the fields would be reloaded after each store.
    struct TChains {
        TPos* head;
        TPos* prev;
        TPos* prev2;
        uint32_t baseLow; // W divides 2^32: the low 32 bits of the base give the same slots
        uint32_t mask;
    };
    TChains Chains() { return {head_.data(), prev_.get(), prev2_.get(), static_cast<uint32_t>(base_), historyMask_}; }
    void Insert(uint32_t p)
    {
        hash_ = ((hash_ << 5) ^ buf_[p + 2]) & kHashMask;
        Link(Chains(), p, hash_);
    }
    // p (a buffer position) becomes the head of chain h; the slots of a
    // source offset modulo W hold its link and the link after that.
    static void Link(const TChains& t, uint32_t p, uint32_t h)
    {
        const uint32_t slot = (t.baseLow + p) & t.mask;
        const TPos old = t.head[h];
        // Read before this position's slot is written: an old head exactly
        // W back has this very slot, and its own link (older still) belongs
        // here, not the link just written, which would lead back to itself.
        const TPos old2 = t.prev[(t.baseLow + old - 1) & t.mask];
        t.prev[slot] = old;
        t.prev2[slot] = old2;
        t.head[h] = static_cast<TPos>(p + 1);
    }

    TStream* source_;
    int64_t sourceStart_;
    const TZpPercentHook* hook_;
    int64_t percentSize_;
    uint64_t consumed_ = 0;
    uint32_t history_, historyMask_, maxMatch_;
    int32_t chainLimit_;
    bool adler32_;
    bool more_ = true;
    uint32_t checksum_;

    std::vector<uint8_t> buf_;
    uint32_t bufSize_; // usable bytes; the vector has slack after them
    // Usable bytes allocated so far: a short source gets a buffer of its
    // size, grown to bufSize_ should more come.
    uint32_t capacity_;
    uint32_t winStart_ = 0, cur_ = 0, lookEnd_ = 0;
    int64_t base_ = 0; // source offset of buf_[0]
    uint32_t hash_ = 0;
    // Buffer position + 1 of the most recent position per hash; 0 = empty.
    std::vector<TPos> head_;
    // Indexed by source offset modulo W: the previous position (+1) with the same hash.
    // Its slots and prev2_'s are cleared as the input reaches them (see
    // ClearSlots): a short entry does not pay for clearing the whole window.
    std::unique_ptr<TPos[]> prev_;
    // The same, two links back: a walk follows two chains of every other
    // link, so it waits on one load per two links. The slot of the oldest
    // window position may have been taken by the newest one; a walk never
    // follows it: the link after that position, read from the one before
    // it, is older still and ends the walk first.
    std::unique_ptr<TPos[]> prev2_;
    uint32_t clearedSlots_ = 0; // slots [0, clearedSlots_) of both are cleared or written
    // The first links of the chain of buffer position aheadAt_, walked
    // during the search before it; the walk goes on in prev2_ after them.
    uint32_t aheadAt_ = kNoAhead;
    uint32_t aheadCount_ = 0;
    uint32_t ahead_[kAheadSize];
};

template <class TPos>
ZP_DF_WALK_INLINE bool TZpDfInputWindow<TPos>::SearchMatch(uint32_t goodLength, TZpDfMatch& result,
                                                           uint32_t pendingLength)
{
    const uint32_t c = cur_;
    Insert(c);
    const TPos* const chain = prev_.get();
    const TPos* const chain2 = prev2_.get();
    // A chain entry cand (+1 coordinates) keeps its links in slot (cand + off) & mask.
    const uint32_t off = static_cast<uint32_t>(base_) - 1;
    const uint32_t mask = historyMask_;
    if (aheadAt_ == c) {
        // The chain of this position was walked beside the previous one's.
        aheadAt_ = kNoAhead;
        const uint32_t n = aheadCount_;
        uint32_t i = 2;
        return Walk(goodLength, result, pendingLength, ahead_[0], ahead_[1],
                    [&](uint32_t cand) -> uint32_t { return i < n ? ahead_[i++] : chain2[(cand + off) & mask]; });
    }
    // The next position is searched next more often than not: its chain
    // (as it will stand, this position inserted) is walked alongside, the
    // two walks' loads overlapping, one link per probe of this walk. Which
    // links it takes is fixed by the chain alone; what it finds is decided
    // when that search comes.
    const uint32_t start = head_[((hash_ << 5) ^ buf_[c + 3]) & kHashMask];
    ahead_[0] = start;
    ahead_[1] = chain[(start + off) & mask];
    uint32_t* next = ahead_ + 2;
    // The last two links taken stay in registers: reading them back from
    // the list would add a store-to-load delay to every link of this path.
    uint32_t beside0 = ahead_[0], beside1 = ahead_[1];
    const auto walkBeside = [&](uint32_t cand) ZP_DF_LAMBDA_INLINE -> uint32_t {
        const uint32_t link = chain2[(beside0 + off) & mask];
        *next++ = link;
        beside0 = beside1;
        beside1 = link;
        return chain2[(cand + off) & mask];
    };
    const TPos* const own = chain + ((c + 1 + off) & mask);
    const TPos* const own2 = chain2 + ((c + 1 + off) & mask);
    bool found;
    // A walk takes at most chainLimit_ probes, one link beside each: only a
    // longer limit needs the list's end checked.
    if (static_cast<uint32_t>(chainLimit_) <= kAheadSize - 2) {
        found = Walk(goodLength, result, pendingLength, *own, *own2, walkBeside);
    } else {
        uint32_t* const end = ahead_ + kAheadSize;
        found = Walk(goodLength, result, pendingLength, *own, *own2, [&](uint32_t cand) -> uint32_t {
            if (next < end)
                return walkBeside(cand);
            return chain2[(cand + off) & mask];
        });
    }
    aheadAt_ = c + 1;
    aheadCount_ = static_cast<uint32_t>(next - ahead_);
    return found;
}

// The walk over one chain from cand and the link after it (+1 coordinates),
// next2(cand) giving the link two after cand. The links a walk takes, and
// so its probes, depend on the chain only: reading a link before or after
// the next position's insertion differs only in the slot of the oldest
// position of the window, which a walk never follows.
template <class TPos>
template <class TNext>
ZP_DF_WALK_INLINE bool TZpDfInputWindow<TPos>::Walk(uint32_t goodLength, TZpDfMatch& result, uint32_t pendingLength,
                                                    uint32_t cand, uint32_t cand1, TNext&& next2)
{
    const uint32_t c = cur_;
    const uint8_t* const buf = buf_.data();
    const uint8_t* const here = buf + c;
    result.literal = *here;
    result.length = 0;
    uint32_t m = lookEnd_ - c;
    if (m > maxMatch_)
        m = maxMatch_;
    if (goodLength > m)
        goodLength = m;
    if (pendingLength >= m) // nothing longer can exist
        return false;
    uint32_t best = pendingLength > 0 ? pendingLength : 2;
    uint32_t probes = static_cast<uint32_t>(chainLimit_);
    if (best >= goodLength)
        probes >>= 2;
    uint32_t bestDistance = 0;
    // Valid candidates lie in the window: winStart_ + 1 <= cand. Every link
    // names a position inserted before this one (positions are inserted in
    // order, this one before its walk, and its own slot's link is older),
    // so none reaches c.
    const uint32_t lowest = winStart_ + 1;
    // A candidate can only beat best if its bytes up to best match: the four
    // ending there screen it in one load (the first three while best is 2,
    // in a walk of its own). Whole-word loads may read past the look-ahead,
    // into the slack after the buffer; lengths are clamped to m.
    auto lengthAt = [&](uint32_t cand) ZP_DF_LAMBDA_INLINE -> uint32_t {
#ifndef NDEBUG
        ZpAssert(cand <= c, "TZpDfInputWindow.Walk: a link reaches the current position");
#endif
        const uint8_t* const there = buf + cand - 1;
        uint32_t len = 0;
        for (;;) {
            uint64_t x, y;
            std::memcpy(&x, here + len, 8);
            std::memcpy(&y, there + len, 8);
            if (x != y) {
                len += static_cast<uint32_t>(__builtin_ctzll(x ^ y)) >> 3;
                break;
            }
            len += 8;
            if (len >= m)
                break;
        }
        return len > m ? m : len;
    };
    bool walkOn = true;
    if (best == 2) {
        uint32_t first3;
        std::memcpy(&first3, here, 4);
        first3 <<= 8; // the fourth byte (little-endian) does not count
        for (;;) {
            if (cand < lowest || probes == 0)
                return false;
            --probes;
            // The link two on is loaded first: it does not depend on this
            // candidate's bytes, so its latency overlaps the screening.
            const uint32_t after = next2(cand);
            const uint32_t at = cand;
            cand = cand1;
            cand1 = after;
            uint32_t w;
            std::memcpy(&w, buf + at - 1, 4);
            if ((w << 8) == first3) {
                best = lengthAt(at); // at least 3: these three match, and m >= 3
                bestDistance = c + 1 - at;
                walkOn = best < goodLength;
                break;
            }
        }
    }
    // A candidate cand's (+1 coordinates) four bytes ending at best lie at
    // address screenAt + cand. Kept as an integer: as a pointer it would
    // point before the buffer while best is 3.
    uintptr_t screenAt;
    uint32_t screen;
    auto aim = [&]() ZP_DF_LAMBDA_INLINE {
        screenAt = reinterpret_cast<uintptr_t>(buf) + best - 4;
        std::memcpy(&screen, here + best - 3, 4);
    };
    aim();
    // Returns true once best is good enough to end the walk.
    auto measure = [&](uint32_t cand) ZP_DF_LAMBDA_INLINE -> bool {
        const uint32_t len = lengthAt(cand);
        if (len <= best)
            return false;
        best = len;
        bestDistance = c + 1 - cand;
        if (best >= goodLength)
            return true;
        aim();
        return false;
    };
    // Two candidates a round, one per path, so none is moved between registers.
    if (walkOn) {
        for (;;) {
            if (cand < lowest || probes == 0)
                break;
            --probes;
            const uint32_t afterA = next2(cand);
            uint32_t w;
            std::memcpy(&w, reinterpret_cast<const uint8_t*>(screenAt + cand), 4);
            if (w == screen && measure(cand))
                break;
            if (cand1 < lowest || probes == 0)
                break;
            --probes;
            const uint32_t afterB = next2(cand1);
            std::memcpy(&w, reinterpret_cast<const uint8_t*>(screenAt + cand1), 4);
            if (w == screen && measure(cand1))
                break;
            cand = afterA;
            cand1 = afterB;
        }
    }
    if (best >= 3 && best > pendingLength) {
        result.length = best;
        result.distance = bestDistance;
        return true;
    }
    return false;
}
