// Test-side writers of the legacy formats (Shrink, Reduce, Implode), so the
// decoders can be fed long, hand-shaped streams: partial clears, copies
// across the 8 KiB mark, copies reaching before the first byte. Each writer
// follows the format's own description; none shares code with the decoders.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace legacytest {

using Bytes = std::vector<uint8_t>;

// Bits least significant first.
class TBitSink {
public:
    void Put(uint32_t value, unsigned bits)
    {
        for (unsigned i = 0; i < bits; ++i) {
            if (count_ == 0)
                bytes_.push_back(0);
            bytes_.back() |= static_cast<uint8_t>(((value >> i) & 1u) << count_);
            count_ = (count_ + 1) & 7;
        }
    }
    const Bytes& Bytes_() const { return bytes_; }

private:
    Bytes bytes_;
    unsigned count_ = 0;
};

// A token of the copy-based formats: a literal, or a copy of length bytes
// from distance back (bytes before the start read as 0).
struct TToken {
    bool literal;
    uint8_t byte;
    uint32_t distance;
    uint32_t length;
};

inline Bytes Apply(const std::vector<TToken>& tokens)
{
    Bytes out;
    for (const TToken& t : tokens) {
        if (t.literal) {
            out.push_back(t.byte);
            continue;
        }
        for (uint32_t i = 0; i < t.length; ++i) {
            const int64_t from = static_cast<int64_t>(out.size()) - t.distance;
            out.push_back(from < 0 ? 0 : out[static_cast<size_t>(from)]);
        }
    }
    return out;
}

// Random tokens: runs of literals from a small alphabet and copies with
// lengths and distances in the given ranges (distances may reach before
// the start when allowBeforeStart).
inline std::vector<TToken> RandomTokens(size_t outputSize, uint32_t minLength, uint32_t maxLength, uint32_t maxDistance,
                                        bool allowBeforeStart, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<TToken> tokens;
    size_t produced = 0;
    while (produced < outputSize) {
        if (rng() % 3 == 0 || (produced == 0 && !allowBeforeStart)) {
            const uint8_t b = static_cast<uint8_t>(rng() % 4 == 0 ? 144 : 'a' + rng() % 20);
            tokens.push_back({true, b, 0, 0});
            ++produced;
        } else {
            const uint32_t reach = allowBeforeStart ? maxDistance : std::min<uint32_t>(maxDistance, produced);
            const uint32_t distance = 1 + rng() % reach;
            const uint32_t length = minLength + rng() % (maxLength - minLength + 1);
            tokens.push_back({false, 0, distance, length});
            produced += length;
        }
    }
    return tokens;
}

// ---- Shrink -----------------------------------------------------------------

// LZW with 9..13-bit codes; a partial clear whenever the next free code
// reaches clearAt (8192: only when the table is full).
inline Bytes Shrink(const Bytes& data, int clearAt = 8192)
{
    constexpr int kCodes = 8192;
    std::vector<int16_t> parent(kCodes, -1);
    std::vector<uint8_t> suffix(kCodes, 0);
    std::vector<int16_t> child(size_t(kCodes) * 256, -1); // (code, byte) -> code
    TBitSink out;
    unsigned size = 9;
    auto put = [&](int code) {
        while ((code >> size) != 0) {
            out.Put(256, size);
            out.Put(1, size);
            ++size;
        }
        out.Put(static_cast<uint32_t>(code), size);
    };
    auto lowestFree = [&](int from) {
        while (from < kCodes && parent[from] != -1)
            ++from;
        return from;
    };
    if (data.empty())
        return {};
    int next = 257;
    int w = data[0];
    for (size_t i = 1; i < data.size(); ++i) {
        const uint8_t c = data[i];
        const int k = child[size_t(w) * 256 + c];
        if (k >= 0) {
            w = k;
            continue;
        }
        put(w);
        if (next >= clearAt) {
            out.Put(256, size);
            out.Put(2, size);
            std::vector<bool> isParent(kCodes, false);
            for (int code = 257; code < next; ++code)
                if (parent[code] >= 257)
                    isParent[parent[code]] = true;
            for (int code = 257; code < next; ++code)
                if (!isParent[code] && parent[code] != -1) {
                    child[size_t(parent[code]) * 256 + suffix[code]] = -1;
                    parent[code] = -1;
                }
            next = lowestFree(257);
        }
        if (next < kCodes) {
            parent[next] = static_cast<int16_t>(w);
            suffix[next] = c;
            child[size_t(w) * 256 + c] = static_cast<int16_t>(next);
            next = lowestFree(next + 1);
        }
        w = c;
    }
    put(w);
    return out.Bytes_();
}

// ---- Reduce -------------------------------------------------------------------

// followers[j]: the follower set of byte j (at most 32 bytes).
inline Bytes Reduce(const std::vector<TToken>& tokens, int factor, const std::vector<Bytes>& followers)
{
    TBitSink out;
    for (int j = 255; j >= 0; --j) {
        out.Put(static_cast<uint32_t>(followers[j].size()), 6);
        for (uint8_t b : followers[j])
            out.Put(b, 8);
    }
    uint8_t last = 0;
    auto put = [&](uint8_t c) {
        const Bytes& set = followers[last];
        if (set.empty()) {
            out.Put(c, 8);
        } else {
            const auto at = std::find(set.begin(), set.end(), c);
            if (at == set.end()) {
                out.Put(1, 1);
                out.Put(c, 8);
            } else {
                unsigned bits = 1;
                while ((1u << bits) < set.size())
                    ++bits;
                out.Put(0, 1);
                out.Put(static_cast<uint32_t>(at - set.begin()), bits);
            }
        }
        last = c;
    };
    const uint32_t mask = 0x7Fu >> (factor - 1);
    for (const TToken& t : tokens) {
        if (t.literal) {
            put(t.byte);
            if (t.byte == 144)
                put(0);
            continue;
        }
        const uint32_t d = t.distance - 1;
        const uint32_t high = d >> 8;
        const uint32_t extra = t.length - 3;
        const uint32_t v = (high << (8 - factor)) | std::min(extra, mask);
        put(144);
        put(static_cast<uint8_t>(v));
        if (extra >= mask)
            put(static_cast<uint8_t>(extra - mask));
        put(static_cast<uint8_t>(d & 0xFF));
    }
    return out.Bytes_();
}

// Tokens Reduce can carry for the factor: lengths 4..(mask + 3 + 255)
// (length 3 with a near distance would read as an escaped 144).
inline std::vector<TToken> ReduceTokens(size_t size, int factor, uint32_t seed)
{
    const uint32_t mask = 0x7Fu >> (factor - 1);
    const uint32_t maxDistance = ((255u >> (8 - factor)) << 8) + 256;
    return RandomTokens(size, 4, mask + 3 + 255, maxDistance, true, seed);
}

// ---- Implode ----------------------------------------------------------------

struct TTree {
    std::vector<uint8_t> lengths; // per value
    std::vector<uint16_t> codes; // reversed, low bits first
};

// Random complete prefix-code lengths (1..16) for n values.
inline std::vector<uint8_t> RandomLengths(size_t n, std::mt19937& rng)
{
    std::vector<uint8_t> leaves{0};
    while (leaves.size() < n) {
        size_t i = rng() % leaves.size();
        for (int tries = 0; leaves[i] >= 14 && tries < 64; ++tries)
            i = rng() % leaves.size();
        const uint8_t d = ++leaves[i];
        leaves.push_back(d);
    }
    std::shuffle(leaves.begin(), leaves.end(), rng);
    return leaves;
}

// Codes as the format assigns them: entries sorted by length then value,
// codes counted from the last entry, each the top bits of 16.
inline TTree MakeTree(std::vector<uint8_t> lengths)
{
    TTree t{std::move(lengths), {}};
    const size_t n = t.lengths.size();
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return t.lengths[a] < t.lengths[b]; });
    t.codes.assign(n, 0);
    uint32_t code = 0, inc = 0;
    unsigned lastLen = 0;
    for (size_t k = n; k-- > 0;) {
        const size_t v = order[k];
        code += inc;
        if (t.lengths[v] != lastLen) {
            lastLen = t.lengths[v];
            inc = 1u << (16 - lastLen);
        }
        uint16_t r = 0;
        for (int b = 0; b < 16; ++b)
            r = static_cast<uint16_t>(r | (((code >> b) & 1u) << (15 - b)));
        t.codes[v] = r;
    }
    return t;
}

inline void PutTreeDescription(TBitSink& out, const std::vector<uint8_t>& lengths)
{
    std::vector<uint8_t> groups;
    for (size_t i = 0; i < lengths.size();) {
        size_t run = 1;
        while (i + run < lengths.size() && run < 16 && lengths[i + run] == lengths[i])
            ++run;
        groups.push_back(static_cast<uint8_t>(((run - 1) << 4) | (lengths[i] - 1)));
        i += run;
    }
    out.Put(static_cast<uint32_t>(groups.size() - 1), 8);
    for (uint8_t g : groups)
        out.Put(g, 8);
}

inline void PutSymbol(TBitSink& out, const TTree& t, uint32_t value) { out.Put(t.codes[value], t.lengths[value]); }

inline Bytes Implode(const std::vector<TToken>& tokens, bool bigDictionary, bool literalTree, uint32_t seed)
{
    std::mt19937 rng(seed);
    const TTree literals = MakeTree(RandomLengths(256, rng));
    const TTree lengths = MakeTree(RandomLengths(64, rng));
    const TTree distances = MakeTree(RandomLengths(64, rng));
    TBitSink out;
    if (literalTree)
        PutTreeDescription(out, literals.lengths);
    PutTreeDescription(out, lengths.lengths);
    PutTreeDescription(out, distances.lengths);
    const unsigned low = bigDictionary ? 7 : 6;
    const uint32_t minMatch = literalTree ? 3 : 2;
    for (const TToken& t : tokens) {
        if (t.literal) {
            out.Put(1, 1);
            if (literalTree)
                PutSymbol(out, literals, t.byte);
            else
                out.Put(t.byte, 8);
            continue;
        }
        out.Put(0, 1);
        const uint32_t d = t.distance - 1;
        out.Put(d & ((1u << low) - 1), low);
        PutSymbol(out, distances, d >> low);
        const uint32_t l = t.length - minMatch;
        PutSymbol(out, lengths, std::min<uint32_t>(l, 63));
        if (l >= 63)
            out.Put(l - 63, 8);
    }
    return out.Bytes_();
}

inline std::vector<TToken> ImplodeTokens(size_t size, bool bigDictionary, bool literalTree, uint32_t seed)
{
    const uint32_t minMatch = literalTree ? 3 : 2;
    return RandomTokens(size, minMatch, minMatch + 63 + 255, bigDictionary ? 8192 : 4096, true, seed);
}

} // namespace legacytest
