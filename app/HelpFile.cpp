/*
 * Reads a line-based help format into topics made of text blocks, and splits block text into plain
 * and link spans. Load checks the path and the size cap and passes the whole file to Parse. Parse
 * validates UTF-8 and requires the format line first. It starts a topic at each @topic line and
 * hands other text to AddTextLine through an open pointer to the block that continuation lines
 * extend. Errors are thrown as EHelpFileError, with the line number where one applies.
 */
#include "HelpFile.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

std::string LineError(size_t line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }

// Only well-formed UTF-8 is accepted: no overlong forms, surrogates or code
// points past U+10FFFF.
bool IsUtf8(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t n;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            n = 1, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3, cp = c & 0x07;
        } else {
            return false;
        }
        // All n continuation bytes must follow the lead byte: an E-lead at the last position
        // leaves size - i at 1, not above 2, so it fails.
        if (s.size() - i <= n)
            return false;
        for (size_t k = 1; k <= n; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Leads C2..DF cannot encode below U+0080, so only three- and four-byte forms need the
        // overlong test; E0 80 80 decodes to 0 and fails here.
        if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += n + 1;
    }
    return true;
}

// A context number: decimal digits only, 1 .. INT32_MAX.
bool ParseContext(std::string_view digits, int32_t& value)
{
    if (digits.empty())
        return false;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars takes a leading minus, which value > 0 refuses along with zero; a value past
    // INT32_MAX comes back as result_out_of_range.
    return ec == std::errc() && end == digits.data() + digits.size() && value > 0 && digits[0] != '+';
}

std::string_view TrimRight(std::string_view s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// "@topic CONTEXT TITLE".
THelpTopic TopicOf(std::string_view trimmed, size_t lineNo)
{
    std::string_view rest = trimmed.substr(6);
    // A bare @topic or a line such as @topicX is refused here.
    if (rest.empty() || rest[0] != ' ')
        throw EHelpFileError(LineError(lineNo, "@topic needs a context number and a title"));
    rest.remove_prefix(1);
    const size_t space = rest.find(' ');
    int32_t context = 0;
    // The number runs to the first space, so two spaces after @topic give empty digits and fail.
    if (!ParseContext(rest.substr(0, space), context))
        throw EHelpFileError(LineError(lineNo, "bad context number"));
    std::string_view title = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    while (!title.empty() && title.front() == ' ')
        title.remove_prefix(1);
    if (title.empty())
        throw EHelpFileError(LineError(lineNo, "topic " + std::to_string(context) + " has no title"));
    return {context, std::string(title), {}};
}

// A line of a topic's text: a heading, a bullet, or more of the block
// open (the one that further lines continue).
void AddTextLine(std::vector<THelpBlock>& blocks, THelpBlock*& open, std::string_view line, std::string_view trimmed)
{
    if (trimmed.starts_with("== ")) {
        blocks.push_back({hbHeading, std::string(trimmed.substr(3))});
        open = nullptr;
    } else if (trimmed.starts_with("- ")) {
        blocks.push_back({hbBullet, std::string(trimmed.substr(2))});
        open = &blocks.back();
    } else if (open && open->Kind == hbBullet && line.starts_with("  ")) {
        std::string_view more = trimmed;
        while (!more.empty() && more.front() == ' ')
            more.remove_prefix(1);
        open->Text += ' ';
        open->Text += more;
    } else if (open && open->Kind == hbParagraph) {
        open->Text += ' ';
        open->Text += trimmed;
    } else {
        // open is re-taken from back() after each push_back, as a push may move the elements.
        blocks.push_back({hbParagraph, std::string(trimmed)});
        open = &blocks.back();
    }
}

} // namespace

THelpFile THelpFile::Parse(std::string_view text)
{
    if (!IsUtf8(text))
        throw EHelpFileError("the file is not UTF-8 text");

    THelpFile file;
    bool sawFormat = false;
    THelpBlock* open = nullptr; // the block that further lines continue
    size_t lineNo = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        // CRLF line ends are accepted; a final newline ends the loop without an extra empty line.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.find('\0') != std::string_view::npos || line.find('\r') != std::string_view::npos)
            throw EHelpFileError(LineError(lineNo, "control character in the text"));
        // Comment lines are dropped before any other test, even before the format line, and leave
        // open untouched, so they do not break a paragraph.
        if (!line.empty() && line[0] == ';')
            continue;
        const std::string_view trimmed = TrimRight(line);

        // Blank lines may precede the format line; the first other line must be it, trailing
        // spaces or tabs aside.
        if (!sawFormat) {
            if (trimmed.empty())
                continue;
            if (trimmed != "VORNHELP 1")
                throw EHelpFileError(LineError(lineNo, "not a Vorn Backup help file (VORNHELP 1 expected)"));
            sawFormat = true;
            continue;
        }

        if (trimmed.starts_with("@topic")) {
            THelpTopic topic = TopicOf(trimmed, lineNo);
            if (file.Find(topic.Context))
                throw EHelpFileError(LineError(lineNo, "topic " + std::to_string(topic.Context) + " appears twice"));
            file.topics_.push_back(std::move(topic));
            // Reset so no line of the new topic extends a block of the previous one.
            open = nullptr;
            continue;
        }
        if (trimmed.empty()) {
            // A blank line ends the open block; the next text line starts a new one.
            open = nullptr;
            continue;
        }
        if (file.topics_.empty())
            throw EHelpFileError(LineError(lineNo, "text before the first @topic"));
        AddTextLine(file.topics_.back().Blocks, open, line, trimmed);
    }
    // Reached with empty text or only blank and comment lines.
    if (!sawFormat)
        throw EHelpFileError("not a Vorn Backup help file (VORNHELP 1 expected)");
    return file;
}

THelpFile THelpFile::Load(const std::string& hostPath)
{
    std::error_code ec;
    const auto status = std::filesystem::status(hostPath, ec);
    if (ec || !std::filesystem::exists(status))
        throw EHelpFileError("the file does not exist");
    if (!std::filesystem::is_regular_file(status))
        throw EHelpFileError("it is not a file");
    std::ifstream in(hostPath, std::ios::binary);
    if (!in)
        throw EHelpFileError(std::string("cannot open it: ") + std::strerror(errno));
    // Size comes from seeking to the end, and the cap is checked before the buffer is allocated.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0)
        throw EHelpFileError("cannot read it");
    if (static_cast<uint64_t>(size) > kMaxHelpFileSize)
        throw EHelpFileError("it is larger than " + std::to_string(kMaxHelpFileSize) + " bytes");
    in.seekg(0);
    std::string text(static_cast<size_t>(size), '\0');
    if (!in.read(text.data(), size))
        throw EHelpFileError("cannot read it");
    return Parse(text);
}

const THelpTopic* THelpFile::Find(int32_t context) const
{
    for (const auto& t : topics_)
        if (t.Context == context)
            return &t;
    return nullptr;
}

std::vector<THelpSpan> SplitHelpLinks(std::string_view text)
{
    std::vector<THelpSpan> spans;
    auto addPlain = [&](std::string_view s) {
        if (s.empty())
            return;
        // Adjacent plain pieces merge, so failed link attempts do not split the text; LinkContext
        // 0 marks a plain span.
        if (!spans.empty() && spans.back().LinkContext == 0)
            spans.back().Text += s;
        else
            spans.push_back({std::string(s), 0});
    };
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t open = text.find('[', pos);
        if (open == std::string_view::npos)
            break;
        const size_t close = text.find("](#", open + 1);
        // stop is the first ')' after the marker, and everything between must be a context number,
        // so (#3 ) fails.
        const size_t stop = close == std::string_view::npos ? close : text.find(')', close + 3);
        int32_t context = 0;
        // The link text runs to the first "](#": a '[' inside it starts over.
        const size_t inner = text.find('[', open + 1);
        // Each failure keeps the '[' as plain text and resumes after it. For x [a [b](#3) y, the
        // first '[' sees the inner one before ](#, giving plain "x [a ", then link b with context
        // 3, then " y".
        if (close == std::string_view::npos || stop == std::string_view::npos ||
            (inner != std::string_view::npos && inner < close) || close == open + 1 ||
            !ParseContext(text.substr(close + 3, stop - close - 3), context)) {
            addPlain(text.substr(pos, open + 1 - pos));
            pos = open + 1;
            continue;
        }
        addPlain(text.substr(pos, open - pos));
        spans.push_back({std::string(text.substr(open + 1, close - open - 1)), context});
        pos = stop + 1;
    }
    // pos may equal size after a link at the very end; min guards substr, and an empty rest adds
    // nothing.
    addPlain(text.substr(std::min(pos, text.size())));
    return spans;
}
