/*
 * Splits Windows-style paths into folder, name, extension and drive, taking "\" and "/" alike as
 * separators and a drive colon as the end of the folder part. NameStart finds where the last
 * component begins, and most functions slice the string around that index. Names are compared
 * through AnsiSameText.
 */
#include "platform/FileName.h"

#include "platform/TextCase.h"

namespace {

// Index just past the last separator or drive colon, 0 when none.
size_t NameStart(std::string_view s)
{
    // Scans backward, so the last separator wins: "C:\a\b.txt" stops at the "\" at index 4 and
    // returns 5.
    for (size_t i = s.size(); i > 0; --i) {
        const char c = s[i - 1];
        if (c == '\\' || c == '/' || c == ':')
            return i;
    }
    return 0;
}

} // namespace

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

std::string ExtractFilePath(std::string_view fileName) { return std::string(fileName.substr(0, NameStart(fileName))); }

std::string ExtractFileDir(std::string_view fileName)
{
    // Drops the final separator except after a drive colon or another separator: "C:\a\b.txt"
    // gives end 5, trimmed to "C:\a", while "C:\b.txt" keeps "C:\".
    size_t end = NameStart(fileName);
    // Keep the separator of a root ("C:\", "\") and any drive colon.
    if (end > 0 && IsPathSeparator(fileName[end - 1]) && end > 1 && fileName[end - 2] != ':' &&
        !IsPathSeparator(fileName[end - 2]))
        --end;
    return std::string(fileName.substr(0, end));
}

std::string ExtractFileName(std::string_view fileName) { return std::string(fileName.substr(NameStart(fileName))); }

std::string ExtractFileExt(std::string_view fileName)
{
    const std::string_view name = fileName.substr(NameStart(fileName));
    // Searching only the name keeps a dot in a folder out: "C:\d.x\file" has no extension, and
    // "a.tar.gz" gives ".gz" with its dot.
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

std::string ExtractFileDrive(std::string_view fileName)
{
    if (fileName.size() >= 2 && fileName[1] == ':')
        return std::string(fileName.substr(0, 2));
    // Stops at the second separator after the leading pair: "\\srv\share\f" gives "\\srv\share";
    // with no such separator the whole string is returned.
    if (fileName.size() >= 2 && IsPathSeparator(fileName[0]) && IsPathSeparator(fileName[1])) {
        // "\\server\share": up to the separator after the share name.
        size_t i = 2, separators = 0;
        for (; i < fileName.size(); ++i)
            if (IsPathSeparator(fileName[i]) && ++separators == 2)
                break;
        return std::string(fileName.substr(0, i));
    }
    return {};
}

std::string ChangeFileExt(std::string_view fileName, std::string_view extension)
{
    const size_t start = NameStart(fileName);
    const size_t dot = fileName.rfind('.');
    // A dot before the name start belongs to a folder and is ignored, so "C:\d.x\f" with ".txt"
    // gives "C:\d.x\f.txt".
    const size_t end = (dot != std::string_view::npos && dot >= start) ? dot : fileName.size();
    return std::string(fileName.substr(0, end)) + std::string(extension);
}

std::string IncludeTrailingBackslash(std::string_view path)
{
    std::string s(path);
    // An empty path becomes "\".
    if (s.empty() || !IsPathSeparator(s.back()))
        s += '\\';
    return s;
}

std::string ExcludeTrailingBackslash(std::string_view path)
{
    std::string s(path);
    if (!s.empty() && IsPathSeparator(s.back()))
        s.pop_back();
    return s;
}

bool SameFileName(std::string_view a, std::string_view b) { return AnsiSameText(a, b); }
