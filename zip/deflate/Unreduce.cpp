/*
 * Decodes Reduce from one bit reader in two stages. First it reads 256 follower sets, from byte
 * 255 down, each a 6-bit count followed by that many bytes. Each later byte is either a literal 8
 * bits or an index into the set of the previous byte. A state machine over these bytes turns an
 * escape 144 into a literal 144 or a back-reference copy.
 */
#include "zip/deflate/Unreduce.h"

#include <array>

namespace {

constexpr uint8_t kEscape = 144;
constexpr unsigned kMaxFollowers = 32;

struct TFollowerSet {
    uint8_t count = 0;
    uint8_t bits = 0; // bits of an index into the set
    std::array<uint8_t, kMaxFollowers> bytes{};
};

// Bits needed for n - 1, at least 1.
uint8_t IndexBits(unsigned n)
{
    uint8_t b = 1;
    while ((1u << b) < n)
        ++b;
    return b;
}

} // namespace

void ZpUnreduce(TZpLegacyBitReader& in, TZpLegacyOutput& out, int factor)
{
    if (factor < 1 || factor > 4)
        throw EZpZipInvalidFactor();
    std::array<TFollowerSet, 256> sets;
    for (int j = 255; j >= 0; --j) {
        TFollowerSet& s = sets[j];
        const unsigned n = in.Bits(6);
        if (n > kMaxFollowers)
            throw EZpZipCorruptData();
        s.count = static_cast<uint8_t>(n);
        s.bits = IndexBits(n);
        for (unsigned i = 0; i < n; ++i)
            s.bytes[i] = static_cast<uint8_t>(in.Bits(8));
        if (in.Ended())
            throw EZpZipCorruptData();
    }

    // The length bits shrink as the factor grows, and the rest of the byte adds to the distance.
    const uint32_t lengthMask = 0x7Fu >> (factor - 1); // 127, 63, 31, 15
    int state = 0;
    uint32_t length = 0;
    uint32_t v = 0;
    uint8_t last = 0;
    while (!out.Full()) {
        const TFollowerSet& s = sets[last];
        uint8_t c;
        // An empty set, or a flag bit of 1, means a literal byte follows.
        if (s.count == 0 || in.Bits(1) == 1) {
            c = static_cast<uint8_t>(in.Bits(8));
        } else {
            const uint32_t index = in.Bits(s.bits);
            if (index >= s.count && !in.Ended())
                throw EZpZipCorruptData();
            // The mask keeps the array access within bounds when the reader has already ended.
            c = s.bytes[index & (kMaxFollowers - 1)];
        }
        if (in.Ended())
            break;
        last = c;
        switch (state) {
        case 0:
            if (c == kEscape)
                state = 1;
            else
                out.Put(c);
            break;
        case 1:
            if (c == 0) {
                out.Put(kEscape);
                state = 0;
            } else {
                v = c;
                length = v & lengthMask;
                state = length == lengthMask ? 2 : 3;
            }
            break;
        case 2:
            length += c;
            state = 3;
            break;
        default:
            // With factor 1, v 0x85 and c 0x10, the distance is 256 + 16 + 1 = 273 and the length
            // is 5 + 3 = 8.
            out.Copy(((v >> (8 - factor)) << 8) + c + 1, length + 3);
            state = 0;
            break;
        }
    }
}
