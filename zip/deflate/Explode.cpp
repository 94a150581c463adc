#include "zip/deflate/Explode.h"

#include <algorithm>
#include <vector>

namespace {

// One Shannon-Fano tree as a lookup table over its longest code: every
// slot holds the value and bit length of the code its low bits start with.
class TShannonFanoTree {
public:
    // Reads the tree's description: a byte holding the number of following
    // bytes minus one; each following byte gives (count - 1) in its high
    // four bits and (bit length - 1) in its low four for that many values.
    void Read(TZpLegacyBitReader& in, unsigned values);
    // The next symbol. A bit pattern no code starts decodes as 0 (only a
    // damaged tree leaves such gaps).
    uint32_t Decode(TZpLegacyBitReader& in) const
    {
        const Slot s = table_[in.Peek(maxBits_)];
        in.Drop(s.bits ? s.bits : maxBits_);
        return s.value;
    }

private:
    struct Slot {
        uint8_t value = 0;
        uint8_t bits = 0;
    };
    void Build(const std::vector<uint8_t>& lengths);

    unsigned maxBits_ = 1;
    std::vector<Slot> table_;
};

void TShannonFanoTree::Read(TZpLegacyBitReader& in, unsigned values)
{
    std::vector<uint8_t> lengths;
    lengths.reserve(values);
    const unsigned bytes = in.Bits(8) + 1;
    for (unsigned i = 0; i < bytes; ++i) {
        const unsigned b = in.Bits(8);
        const unsigned count = (b >> 4) + 1;
        if (lengths.size() + count > values)
            throw EZpZipCorruptData();
        lengths.insert(lengths.end(), count, static_cast<uint8_t>((b & 15) + 1));
    }
    if (in.Ended() || lengths.size() != values)
        throw EZpZipCorruptData();
    Build(lengths);
}

void TShannonFanoTree::Build(const std::vector<uint8_t>& lengths)
{
    struct Entry {
        uint8_t bits;
        uint8_t value;
        uint16_t code;
    };
    std::vector<Entry> entries(lengths.size());
    for (size_t v = 0; v < lengths.size(); ++v)
        entries[v] = {lengths[v], static_cast<uint8_t>(v), 0};
    // By bit length, then by value.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.bits < b.bits; });
    // Codes from the last (longest) entry to the first; each is the top
    // bits of a 16-bit number, read least significant bit first, so it is
    // reversed.
    uint32_t code = 0, increment = 0;
    unsigned lastBits = 0;
    for (size_t i = entries.size(); i-- > 0;) {
        code += increment;
        if (entries[i].bits != lastBits) {
            lastBits = entries[i].bits;
            increment = 1u << (16 - lastBits);
        }
        uint32_t r = 0;
        for (int k = 0; k < 16; ++k)
            r |= ((code >> k) & 1u) << (15 - k);
        entries[i].code = static_cast<uint16_t>(r);
    }
    maxBits_ = entries.back().bits;
    table_.assign(size_t(1) << maxBits_, Slot{});
    // Shorter codes first, and the first entry of a length before the
    // others: a damaged tree whose codes collide decodes the way a bit-by-
    // bit search of the sorted entries would.
    for (const Entry& e : entries) {
        const uint32_t mask = (1u << e.bits) - 1;
        const uint32_t low = e.code & mask;
        for (uint32_t slot = low; slot < table_.size(); slot += mask + 1)
            if (table_[slot].bits == 0)
                table_[slot] = {e.value, e.bits};
    }
}

} // namespace

void ZpExplode(TZpLegacyBitReader& in, TZpLegacyOutput& out, bool bigDictionary, bool literalTree)
{
    if (out.Full())
        return;
    TShannonFanoTree literals, lengths, distances;
    if (literalTree)
        literals.Read(in, 256);
    lengths.Read(in, 64);
    distances.Read(in, 64);
    const unsigned lowBits = bigDictionary ? 7 : 6;
    const uint32_t minMatch = literalTree ? 3 : 2;

    while (!out.Full()) {
        if (in.Bits(1)) {
            const uint32_t c = literalTree ? literals.Decode(in) : in.Bits(8);
            if (in.Ended())
                break;
            out.Put(static_cast<uint8_t>(c));
        } else {
            const uint32_t low = in.Bits(lowBits);
            const uint32_t distance = ((distances.Decode(in) << lowBits) | low) + 1;
            uint32_t length = lengths.Decode(in);
            if (length == 63)
                length += in.Bits(8);
            if (in.Ended())
                break;
            out.Copy(distance, length + minMatch);
        }
    }
}
