#include "zip/deflate/Unshrink.h"

#include <array>
#include <memory>

namespace {

constexpr int kCodes = 8192; // 13 bits
constexpr int kControl = 256;
constexpr int kFirstFree = 257;
constexpr int16_t kFree = -1;
constexpr unsigned kMaxCodeSize = 13;

struct TTables {
    std::array<int16_t, kCodes> parent;
    std::array<uint8_t, kCodes> suffix;
    std::array<uint8_t, kCodes> isParent;
    // A string is at most one byte per code plus the byte of a free code.
    std::array<uint8_t, kCodes + 1> stack;
};

int NextFree(const TTables& t, int from)
{
    int c = from;
    while (c < kCodes && t.parent[c] != kFree)
        ++c;
    return c;
}

// Frees every code from 257 up to (not including) nextFree that is not the
// parent of another code of that range.
void PartialClear(TTables& t, int nextFree)
{
    std::fill(t.isParent.begin() + kFirstFree, t.isParent.begin() + nextFree, 0);
    for (int c = kFirstFree; c < nextFree; ++c)
        if (t.parent[c] >= kFirstFree)
            t.isParent[t.parent[c]] = 1;
    for (int c = kFirstFree; c < nextFree; ++c)
        if (!t.isParent[c])
            t.parent[c] = kFree;
}

} // namespace

void ZpUnshrink(TZpLegacyBitReader& in, TZpLegacyOutput& out)
{
    if (out.Full())
        return;
    auto t = std::make_unique<TTables>();
    for (int c = 0; c < kCodes; ++c) {
        t->parent[c] = c <= kControl ? 0 : kFree;
        t->suffix[c] = static_cast<uint8_t>(c);
    }
    unsigned codeSize = 9;
    int prev = static_cast<int>(in.Bits(codeSize));
    if (in.Ended())
        return;
    if (prev >= kControl)
        throw EZpZipCorruptData();
    uint8_t lastFirst = static_cast<uint8_t>(prev);
    out.Put(lastFirst);
    int nextFree = kFirstFree;

    uint8_t* const stackEnd = t->stack.data() + t->stack.size();
    while (!out.Full()) {
        int code = static_cast<int>(in.Bits(codeSize));
        while (code == kControl && !in.Ended()) {
            const uint32_t control = in.Bits(codeSize);
            if (in.Ended())
                break;
            if (control == 1) {
                if (++codeSize > kMaxCodeSize)
                    throw EZpZipCorruptData();
            } else if (control == 2) {
                PartialClear(*t, nextFree);
                nextFree = NextFree(*t, kFirstFree);
            } else {
                throw EZpZipCorruptData();
            }
            code = static_cast<int>(in.Bits(codeSize));
        }
        if (in.Ended())
            break;

        // Walk to the root, pushing suffixes; a free code stands for the
        // previous string plus its own first byte.
        uint8_t* sp = stackEnd;
        int c = code;
        while (c > kControl) {
            if (sp == t->stack.data())
                throw EZpZipCorruptData(); // a cycle: no string is this long
            if (t->parent[c] == kFree) {
                *--sp = lastFirst;
                c = prev;
            } else {
                *--sp = t->suffix[c];
                c = t->parent[c];
            }
        }
        if (c == kControl)
            throw EZpZipCorruptData();
        lastFirst = static_cast<uint8_t>(c);
        out.Put(lastFirst);
        for (; sp != stackEnd; ++sp)
            out.Put(*sp);

        if (nextFree < kCodes) {
            t->parent[nextFree] = static_cast<int16_t>(prev);
            t->suffix[nextFree] = lastFirst;
            nextFree = NextFree(*t, nextFree + 1);
        }
        prev = code;
    }
}
