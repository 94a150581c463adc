#include "platform/ShownText.h"

#include <cstdint>
#include <cstdio>

namespace {

// Length of the valid UTF-8 sequence at text[i] and its code point; 0 when
// the byte starts none (bad lead, cut, overlong, surrogate, beyond U+10FFFF).
size_t Utf8At(std::string_view text, size_t i, uint32_t& cp)
{
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t lead = byte(i);
    size_t len = 0;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        cp = lead & 0x07;
    } else {
        return 0;
    }
    if (i + len > text.size())
        return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        cp = cp << 6 | (byte(i + k) & 0x3F);
    }
    const uint32_t least = len == 3 ? 0x800 : len == 4 ? 0x10000 : 0x80;
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

// Code points a terminal or a text layout acts on instead of showing.
bool Acts(uint32_t cp)
{
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 ||
           (cp >= 0x200E && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

std::string Escaped(std::string_view text, bool keepLines)
{
    std::string out;
    out.reserve(text.size());
    char buffer[16];
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        const size_t len = Utf8At(text, i, cp);
        if (len == 0) {
            std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<uint8_t>(text[i]));
            out += buffer;
            ++i;
            continue;
        }
        if (keepLines && (cp == '\n' || cp == '\t')) {
            out += static_cast<char>(cp);
        } else if (keepLines && cp == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // "\r\n" is a line break: the "\n" follows.
        } else if (!Acts(cp)) {
            out.append(text.substr(i, len));
        } else if (cp < 0x80) {
            std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(cp));
            out += buffer;
        } else {
            std::snprintf(buffer, sizeof buffer, "\\u{%X}", static_cast<unsigned>(cp));
            out += buffer;
        }
        i += len;
    }
    return out;
}

} // namespace

std::string ShownName(std::string_view name) { return Escaped(name, false); }
std::string ShownText(std::string_view text) { return Escaped(text, true); }
