/*
 * Folds case in place over a copy of the text. ASCII letters move by 32. Latin-1 letters, encoded
 * as C3 followed by a second byte, move by 0x20 in that second byte, so "é" (C3 A9) becomes "É"
 * (C3 89). Folding never changes the byte length.
 */
#include "platform/TextCase.h"

namespace {

// Folds one UTF-8 sequence of a Latin-1 letter (C3 80..C3 BF) in place:
// U+00E0..U+00FE (but not U+00F7) pair with U+00C0..U+00DE. Returns bytes used.
template <bool Upper>
size_t FoldAt(std::string& s, size_t i)
{
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        if (Upper && c >= 'a' && c <= 'z')
            s[i] = static_cast<char>(c - 32);
        if (!Upper && c >= 'A' && c <= 'Z')
            s[i] = static_cast<char>(c + 32);
        return 1;
    }
    // A continuation byte is never 0xC3, so stepping through other sequences one byte at a time
    // cannot mistake one for a Latin-1 lead.
    if (c == 0xC3 && i + 1 < s.size()) {
        const unsigned char d = static_cast<unsigned char>(s[i + 1]);
        if (Upper && d >= 0xA0 && d <= 0xBE && d != 0xB7)
            s[i + 1] = static_cast<char>(d - 0x20);
        if (!Upper && d >= 0x80 && d <= 0x9E && d != 0x97)
            s[i + 1] = static_cast<char>(d + 0x20);
        return 2;
    }
    // Other lead bytes and continuation bytes pass unchanged, as does a C3 at the very end.
    return 1;
}

} // namespace

std::string UpperCase(std::string_view text)
{
    std::string s(text);
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return s;
}

std::string AnsiUpperCase(std::string_view text)
{
    std::string s(text);
    for (size_t i = 0; i < s.size();)
        i += FoldAt<true>(s, i);
    return s;
}

std::string AnsiLowerCase(std::string_view text)
{
    std::string s(text);
    for (size_t i = 0; i < s.size();)
        i += FoldAt<false>(s, i);
    return s;
}

// Folding keeps lengths, so unequal sizes can never match; comparing sizes first skips both
// copies.
bool SameText(std::string_view a, std::string_view b) { return a.size() == b.size() && UpperCase(a) == UpperCase(b); }

bool AnsiSameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && AnsiUpperCase(a) == AnsiUpperCase(b);
}
