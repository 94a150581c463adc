/*
 * Converts between the program's UTF-8 strings and wire bytes in 7-bit ASCII, ISO 8859-1 or UTF-8.
 * A local decoder reads one code point at a time and rejects malformed, overlong, surrogate and
 * out-of-range sequences, and a local encoder writes a code point back as UTF-8. Checking,
 * encoding and decoding all walk their input with these two helpers.
 */
#include "net/NetEncoding.h"

namespace {

// Above U+10FFFF, so no accepted code point can be mistaken for it.
constexpr uint32_t kBad = 0xFFFFFFFF;

// Decodes one UTF-8 sequence at i (advancing i); kBad for a malformed one,
// which then consumes one byte.
uint32_t NextCodePoint(std::string_view s, size_t& i)
{
    // The caller must ensure i < s.size(); the lead byte is consumed before any check. Stray
    // continuation bytes and lead bytes from 0xF8 up match no branch and give kBad.
    const auto b0 = static_cast<uint8_t>(s[i++]);
    if (b0 < 0x80)
        return b0;
    int extra;
    uint32_t cp;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
    } else
        return kBad;
    // A sequence cut off by the end of the input fails here, with only its lead byte consumed.
    if (i + static_cast<size_t>(extra) > s.size())
        return kBad;
    for (int k = 0; k < extra; ++k) {
        const auto b = static_cast<uint8_t>(s[i + static_cast<size_t>(k)]);
        if ((b & 0xC0) != 0x80)
            return kBad;
        // Example: C3 A9 gives cp = 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are malformed.
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Example: C0 80 decodes to 0, below kMin[1] = 0x80, so it is rejected as overlong; ED A0 80
    // decodes to 0xD800, a surrogate.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return kBad;
    // i moves past the continuation bytes only on success, so a failed sequence always consumes
    // exactly one byte.
    i += static_cast<size_t>(extra);
    return cp;
}

// Inverse of NextCodePoint for valid code points; example: 0xE9 gives 0xC0 | 3 = C3, then 0x80 |
// 0x29 = A9.
void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

bool NetCanEncodeText(std::string_view text, TNetTextEncoding encoding)
{
    // enDefault falls into the 7-bit limit here, the same as enASCII. Empty text returns true.
    const uint32_t limit = encoding == enUTF8 ? 0x10FFFF : encoding == enLatin1 ? 0xFF : 0x7F;
    size_t i = 0;
    while (i < text.size()) {
        const uint32_t cp = NextCodePoint(text, i);
        if (cp == kBad || cp > limit)
            return false;
    }
    return true;
}

const char* NetEncodingName(TNetTextEncoding encoding)
{
    switch (encoding) {
    case enLatin1: return "ISO 8859-1";
    case enUTF8: return "UTF-8";
    default: return "7-bit ASCII";
    }
}

// Output is one byte per character for ASCII and Latin-1, so "é" (two input bytes) becomes a
// single 0xE9 in Latin-1, or "?" in ASCII. Each malformed byte also yields one "?".
std::string NetEncodeText(std::string_view text, TNetTextEncoding encoding)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const uint32_t cp = NextCodePoint(text, i);
        if (cp == kBad) {
            out += '?';
        } else if (encoding == enUTF8) {
            AppendUtf8(out, cp);
        } else {
            const uint32_t limit = encoding == enLatin1 ? 0xFF : 0x7F;
            out += cp <= limit ? static_cast<char>(cp) : '?';
        }
    }
    return out;
}

// UTF-8 wire bytes are re-validated rather than copied, so bad input becomes "?". Latin-1 byte
// 0xE9 becomes C3 A9, and in ASCII any byte of 0x80 or more becomes "?".
std::string NetDecodeText(std::span<const uint8_t> bytes, TNetTextEncoding encoding)
{
    std::string out;
    out.reserve(bytes.size());
    if (encoding == enUTF8) {
        const std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        size_t i = 0;
        while (i < s.size()) {
            const uint32_t cp = NextCodePoint(s, i);
            if (cp == kBad)
                out += '?';
            else
                AppendUtf8(out, cp);
        }
        return out;
    }
    for (const uint8_t b : bytes) {
        if (b < 0x80)
            out += static_cast<char>(b);
        else if (encoding == enLatin1)
            AppendUtf8(out, b);
        else
            out += '?';
    }
    return out;
}
