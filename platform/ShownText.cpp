/*
 * Walks the text one UTF-8 sequence at a time. Code points that show as themselves are copied;
 * acting code points and undecodable bytes become hex escapes. The two public forms differ only in
 * whether line breaks and tabs pass through.
 */
#include "platform/ShownText.h"

#include <cstdint>
#include <cstdio>

#include "platform/CodePage.h"

namespace {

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
        const size_t len = Utf8SequenceAt(text, i, cp);
        // Zero length means no valid sequence starts here. Only this one byte is escaped (a lone
        // 0xFF becomes "\xFF"), and decoding resumes at the next byte.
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
            // Shown code points are copied as their original bytes, not re-encoded.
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
