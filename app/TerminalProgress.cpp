/*
 * Draws a single progress line for a long action on a terminal. Update stores each report and
 * redraws only when the line is not yet shown, when the end is reached, or when 100 ms have passed
 * since the last draw. Line builds the text: the percent, bytes done of the total, the rate and
 * the time left, with the file's name cut at its front to fit. Clear erases the line before other
 * output; because it resets the shown state, the next Update draws again at once.
 */
#include "app/TerminalProgress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>

namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

// "0:09", "12:34", "1:02:03".
std::string DurationText(int64_t seconds)
{
    char text[32];
    // Hours appear only from an hour up: 3723 seconds gives "1:02:03", and 9 gives "0:09".
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    return text;
}

// The last `columns` characters of a UTF-8 name, "..." in front when cut.
std::string TailOf(std::string_view name, int columns)
{
    auto count = [](std::string_view s) {
        // Counts UTF-8 characters rather than bytes, since continuation bytes (10xxxxxx) are
        // skipped.
        return std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    };
    if (columns <= 0)
        return {};
    if (count(name) <= columns)
        return std::string(name);
    // There is no room for any of the name beside "...", so only dots are shown.
    if (columns <= 3)
        return std::string(static_cast<size_t>(columns), '.');
    // Drop whole characters from the front until the rest fits beside "...".
    size_t at = 0;
    // Steps past one lead byte and its continuation bytes at a time, so the cut never splits a
    // character.
    while (at < name.size() && count(name.substr(at)) > columns - 3) {
        ++at;
        while (at < name.size() && (static_cast<unsigned char>(name[at]) & 0xC0) == 0x80)
            ++at;
    }
    return "..." + std::string(name.substr(at));
}

} // namespace

std::string ByteCountText(int64_t bytes)
{
    if (bytes < 1024)
        return std::to_string(bytes) + " B";
    static constexpr const char* units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024;
    int unit = 0;
    // Stops at TB, so larger counts stay in TB: 1536 gives "1.5 KB", and 5 * 1024^5 gives "5120.0
    // TB".
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

std::string TTerminalProgress::Line(std::string_view file, int64_t done, int64_t total, double seconds, int width)
{
    std::string line;
    if (total > 0) {
        char percent[8];
        // The percent is clamped to 0..100, so a done count past the total still shows 100%, and
        // "%3d%%" always fits the 8 bytes.
        std::snprintf(percent, sizeof percent, "%3d%%",
                      static_cast<int>(std::clamp<int64_t>(done * 100 / total, 0, 100)));
        line = std::string(percent) + "  " + ByteCountText(done) + " of " + ByteCountText(total);
    } else {
        line = ByteCountText(done);
    }
    // Less than a second or nothing done yet gives no rate worth showing.
    if (seconds >= 1 && done > 0) {
        const double rate = static_cast<double>(done) / seconds;
        line += "  " + ByteCountText(static_cast<int64_t>(rate)) + "/s";
        if (total > 0)
            line += "  " +
                    DurationText(
                        static_cast<int64_t>(static_cast<double>(std::max<int64_t>(total - done, 0)) / rate + 0.5)) +
                    " left";
    } else {
        line += "  --/s";
        if (total > 0)
            line += "  -:-- left";
    }
    // All but the name is ASCII: its bytes are its columns.
    if (static_cast<int>(line.size()) > width - 1) {
        line.resize(static_cast<size_t>(std::max(width - 1, 0)));
        return line;
    }
    // The room for the name excludes the two-space separator; for example, width 80 and a 50-byte
    // line leave 27 columns.
    const int room = width - 1 - static_cast<int>(line.size()) - 2;
    if (!file.empty() && room > 0)
        line += "  " + TailOf(file, room);
    return line;
}

int TTerminalProgress::TerminalWidth(int fd)
{
    winsize size{};
    // The ioctl answers only for a terminal; the COLUMNS variable comes next, then 80.
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    if (const char* columns = std::getenv("COLUMNS"); columns != nullptr && std::atoi(columns) > 0)
        return std::atoi(columns);
    return 80;
}

void TTerminalProgress::Update(std::string_view file, int64_t done, int64_t total, TClock::time_point now)
{
    // The start time comes from the first report, so the rate counts from when work first
    // reported, not from construction.
    if (!started_) {
        started_ = true;
        start_ = now;
    }
    file_ = std::string(file);
    done_ = done;
    // The values are stored on every call even when nothing is drawn, so a later Draw shows the
    // latest state.
    total_ = total;
    // The end, or a tenth of a second: often enough to see it move, seldom
    // enough to cost nothing on many small files.
    if (!shown_ || (total > 0 && done >= total) || now - drawn_ >= kRedrawEvery)
        Draw(now);
}

void TTerminalProgress::Draw(TClock::time_point now)
{
    // "\x1b[K" erases from the cursor to the end of the line, so a shorter line leaves no tail of
    // the one before.
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // Carriage return, the line, then erase what a longer line left.
    out_ << '\r' << Line(file_, done_, total_, seconds, width_) << "\x1b[K" << std::flush;
    shown_ = true;
    drawn_ = now;
}

void TTerminalProgress::Clear()
{
    // Nothing was drawn since the last Clear, so nothing is written.
    if (!shown_)
        return;
    out_ << "\r\x1b[K" << std::flush;
    shown_ = false;
}
