/*
 * Computes MD4, MD5 and SHA-1 digests of a whole byte span in one call. Each function copies the
 * input into a padded buffer with Pad, then runs its compression over every 64-byte block, adding
 * each block's result into its state words h. MD4 and MD5 read message words and write the digest
 * little-endian; SHA-1 pads with a big-endian length and writes big-endian. The whole padded
 * message is held in memory, so memory use grows with the input.
 */
#include "net/Digests.h"

#include <cstring>
#include <vector>

namespace {

// n must be in 1..31, because a shift by 32 is undefined for a 32-bit value. Every shift passed
// here falls in that range.
uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Merkle-Damgard padding: 0x80, zeros, then the bit length in 8 bytes.
std::vector<uint8_t> Pad(std::span<const uint8_t> data, bool bigEndianLength)
{
    std::vector<uint8_t> m(data.begin(), data.end());
    const uint64_t bits = static_cast<uint64_t>(data.size()) * 8;
    m.push_back(0x80);
    // For example, 3 bytes become 4 with 0x80, and 52 zeros reach 56, so the length completes one
    // 64-byte block. A 56-byte input needs a second block, 128 bytes in all.
    while (m.size() % 64 != 56)
        m.push_back(0);
    // Byte i takes bits 56 - 8i of the bit count when big-endian, and bits 8i when little-endian.
    for (int i = 0; i < 8; ++i)
        m.push_back(static_cast<uint8_t>(bits >> (bigEndianLength ? 56 - 8 * i : 8 * i)));
    return m;
}

uint32_t LoadLE(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint32_t LoadBE(const uint8_t* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

template <size_t N>
std::array<uint8_t, N> StoreLE(const uint32_t (&h)[N / 4])
{
    std::array<uint8_t, N> out{};
    for (size_t i = 0; i < N; ++i)
        out[i] = static_cast<uint8_t>(h[i / 4] >> (8 * (i % 4)));
    return out;
}

} // namespace

std::array<uint8_t, 16> NetMD4(std::span<const uint8_t> data)
{
    uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    const std::vector<uint8_t> m = Pad(data, false);
    for (size_t off = 0; off < m.size(); off += 64) {
        uint32_t x[16];
        for (int i = 0; i < 16; ++i)
            x[i] = LoadLE(&m[off + 4 * static_cast<size_t>(i)]);
        // Each step puts the new value in b and shifts the others one place (a from d, d from c, c
        // from b), so one formula serves all 16 steps of a round.
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        auto F = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); };
        auto G = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (x & z) | (y & z); };
        auto H = [](uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; };
        static constexpr int s1[4] = {3, 7, 11, 19}, s2[4] = {3, 5, 9, 13}, s3[4] = {3, 9, 11, 15};
        for (int i = 0; i < 16; ++i) {
            const uint32_t t = Rol(a + F(b, c, d) + x[i], s1[i % 4]);
            a = d;
            d = c;
            c = b;
            b = t;
        }
        // Round two takes the words column by column of a 4×4 layout. Round three, below, takes
        // them in bit-reversed index order.
        static constexpr int k2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
        for (int i = 0; i < 16; ++i) {
            const uint32_t t = Rol(a + G(b, c, d) + x[k2[i]] + 0x5a827999, s2[i % 4]);
            a = d;
            d = c;
            c = b;
            b = t;
        }
        static constexpr int k3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
        for (int i = 0; i < 16; ++i) {
            const uint32_t t = Rol(a + H(b, c, d) + x[k3[i]] + 0x6ed9eba1, s3[i % 4]);
            a = d;
            d = c;
            c = b;
            b = t;
        }
        // Each block's result is added to the state, not stored, so every block depends on all
        // earlier ones.
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
    }
    return StoreLE<16>(h);
}

std::array<uint8_t, 16> NetMD5(std::span<const uint8_t> data)
{
    static constexpr uint32_t K[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static constexpr int S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                  5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                  4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                  6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    const std::vector<uint8_t> m = Pad(data, false);
    for (size_t off = 0; off < m.size(); off += 64) {
        uint32_t x[16];
        for (int i = 0; i < 16; ++i)
            x[i] = LoadLE(&m[off + 4 * static_cast<size_t>(i)]);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        for (int i = 0; i < 64; ++i) {
            uint32_t f;
            int g;
            // g picks the message word. For example, i = 17 gives 86 % 16 = 6, i = 33 gives 104 %
            // 16 = 8, and i = 50 gives 350 % 16 = 14.
            if (i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if (i < 32) {
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            const uint32_t t = d;
            d = c;
            c = b;
            // Only b gets a new value. The other registers rotate one place, with the old d
            // becoming a.
            b = b + Rol(a + f + K[i] + x[g], S[i]);
            a = t;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
    }
    return StoreLE<16>(h);
}

std::array<uint8_t, 20> NetSHA1(std::span<const uint8_t> data)
{
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    const std::vector<uint8_t> m = Pad(data, true);
    for (size_t off = 0; off < m.size(); off += 64) {
        uint32_t w[80];
        for (int i = 0; i < 16; ++i)
            w[i] = LoadBE(&m[off + 4 * static_cast<size_t>(i)]);
        // Expands 16 words to 80, each later word being the 1-bit rotation of the XOR of four
        // earlier ones.
        for (int i = 16; i < 80; ++i)
            w[i] = Rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            uint32_t f, k;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            const uint32_t t = Rol(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = Rol(b, 30);
            b = a;
            a = t;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    std::array<uint8_t, 20> out{};
    // Big-endian output: byte 0 is the top 8 bits of h[0], and byte 4 the top 8 bits of h[1].
    for (size_t i = 0; i < 20; ++i)
        out[i] = static_cast<uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
    return out;
}
