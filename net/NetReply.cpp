/*
 * Turns reply lines into a code and text, and back again. Parse takes the first line's code
 * through SetCode, which checks it with the subclass's IsValidCode, and then fills Text.
 * FormattedReply rebuilds the lines, giving each line but the last "code-" and the last "code ".
 * The FTP variant also records whether middle lines arrived indented, so its output can keep that
 * layout. EndsReply and IsEndLine tell a caller when the whole reply has been collected for Parse.
 */
#include "net/NetReply.h"

#include <cctype>
#include <strings.h>

#include "net/Errors.h"
#include "net/NetText.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The part of s from 0-based index from on; empty past the end.
std::string From(const std::string& s, size_t from) { return from < s.size() ? s.substr(from) : std::string(); }

} // namespace

void TNetReply::SetCode(const std::string& code)
{
    // Setting the same code again leaves Text alone; only a change clears it.
    if (code == code_)
        return;
    if (!IsValidCode(code))
        throw ENetException("Reply Code is not valid: " + code);
    code_ = code;
    Text.clear();
}

int TNetReply::NumericCode() const
{
    // More than nine digits could overflow int. "250" gives 250, while "2a0" or "" gives 0.
    if (code_.empty() || code_.size() > 9)
        return 0;
    int value = 0;
    for (const char c : code_) {
        if (!IsDigit(c))
            return 0;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::vector<std::string> TNetReply::FormattedReply() const
{
    if (NumericCode() < 1)
        return Text;
    if (Text.empty())
        return {code_};
    std::vector<std::string> out;
    // For code 250 and Text {"a","b"} the result is "250-a", "250 b".
    for (size_t i = 0; i < Text.size(); ++i)
        out.push_back(code_ + (i + 1 < Text.size() ? "-" : " ") + Text[i]);
    return out;
}

void TNetReply::Assign(const TNetReply& source)
{
    code_ = source.code_;
    Text = source.Text;
}

bool TNetReply::EndsReply(const std::string&, const std::string& line) const { return IsEndLine(NetTrim(line)); }

bool TNetReplyRFC::IsValidCode(const std::string& code) const
{
    if (NetTrim(code).empty())
        return true;
    if (code.size() != 3 || !IsDigit(code[0]) || !IsDigit(code[1]) || !IsDigit(code[2]))
        return false;
    // A code that trims to blank is accepted; "099" fails here while "100" passes.
    return code[0] != '0';
}

bool TNetReplyRFC::IsEndLine(const std::string& line) const { return line.size() < 4 || line[3] == ' '; }

void TNetReplyRFC::Parse(const std::vector<std::string>& lines)
{
    if (lines.empty())
        return;
    SetCode(NetTrim(lines.front().substr(0, 3)));
    // SetCode keeps Text when the code is unchanged, so it is cleared here explicitly.
    Text.clear();
    // Each line, the first included, is trimmed and loses its first four characters: "250-Hello"
    // gives "Hello", and a line of four or fewer characters gives "".
    for (const auto& line : lines)
        Text.push_back(From(NetTrim(line), 4));
}

std::unique_ptr<TNetReply> TNetReplyRFC::Clone() const
{
    auto copy = std::make_unique<TNetReplyRFC>();
    copy->Assign(*this);
    return copy;
}

bool TNetReplyFTP::IsEndLine(const std::string& line) const
{
    // One to three digits alone, such as "226", end a reply; "226 Done" does too, but "226-Done"
    // does not.
    if (!line.empty() && line.size() <= 3) {
        for (const char c : line)
            if (!IsDigit(c))
                return false;
        return true;
    }
    return line.size() >= 4 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]) && line[3] == ' ';
}

bool TNetReplyFTP::EndsReply(const std::string& first, const std::string& line) const
{
    if (first.size() < 3 || !IsDigit(first[0]) || !IsDigit(first[1]) || !IsDigit(first[2]))
        return TNetReplyRFC::EndsReply(first, line);
    // The test is on the untrimmed line: "226 ok" or "226" ends a reply begun with "226-", while "
    // 226 x" and "227 x" do not.
    return line.compare(0, 3, first, 0, 3) == 0 && (line.size() == 3 || line[3] == ' ');
}

void TNetReplyFTP::Parse(const std::vector<std::string>& lines)
{
    if (lines.empty())
        return;
    std::string code = NetTrim(lines.front().substr(0, 4));
    // "230-Welcome" yields "230", and "230 OK" trims to "230".
    if (code.size() == 4 && code.back() == '-')
        code.pop_back();
    SetCode(code);
    Text.clear();
    ReplyFormat = rfNormal;
    // Lines that open with the code drop the code and its separator, four characters for a
    // three-digit code.
    const size_t skip = code.size() + 1;
    Text.push_back(From(lines.front(), skip));
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // The code is compared without case. Any other line loses its leading blanks, and any
        // blank removed marks the reply as indented.
        if (!code.empty() && line.size() >= code.size() && strncasecmp(line.c_str(), code.c_str(), code.size()) == 0) {
            Text.push_back(From(line, skip));
        } else {
            size_t b = 0;
            while (b < line.size() && line[b] == ' ')
                ++b;
            if (b > 0)
                ReplyFormat = rfIndentMidLines;
            Text.push_back(line.substr(b));
        }
    }
}

std::vector<std::string> TNetReplyFTP::FormattedReply() const
{
    // Only a numeric code with indented middle lines and at least three lines gets the indented
    // layout.
    if (ReplyFormat != rfIndentMidLines || NumericCode() < 1 || Text.size() < 3)
        return TNetReplyRFC::FormattedReply();
    std::vector<std::string> out;
    out.push_back(code_ + "-" + Text.front());
    // Middle lines get one leading blank: {"a","b","c"} with code 211 become "211-a", " b", "211
    // c".
    for (size_t i = 1; i + 1 < Text.size(); ++i)
        out.push_back(" " + Text[i]);
    out.push_back(code_ + " " + Text.back());
    return out;
}

void TNetReplyFTP::Assign(const TNetReply& source)
{
    TNetReply::Assign(source);
    // ReplyFormat is copied only from another FTP reply; otherwise it keeps its own value.
    if (const auto* ftp = dynamic_cast<const TNetReplyFTP*>(&source))
        ReplyFormat = ftp->ReplyFormat;
}

std::unique_ptr<TNetReply> TNetReplyFTP::Clone() const
{
    auto copy = std::make_unique<TNetReplyFTP>();
    copy->Assign(*this);
    return copy;
}
