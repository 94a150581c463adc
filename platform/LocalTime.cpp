/*
 * Converts between Unix seconds and broken-down local time through the C library's zone rules, and
 * formats a TLocalTime from a pattern of letter runs, quoted literals and locale separators. The
 * reverse conversion caches, per thread, the start of the last minute it converted, keyed by the
 * TZ variable, so dates falling in the same minute skip mktime. The separators are read from the
 * current locale's date and time formats on each use.
 */
#include "platform/LocalTime.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <ctime>
#include <langinfo.h>
#include <time.h>

namespace {

// The first separator character of a locale format such as "%m/%d/%y".
char SeparatorOf(nl_item item, char fallback)
{
    // Conversion specifications are skipped two characters at a time and spaces ignored, so
    // "%m/%d/%y" gives '/' and "%H:%M:%S" gives ':'; a format holding only specifications gives
    // the fallback.
    const char* format = nl_langinfo(item);
    if (format == nullptr)
        return fallback;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p == '%') {
            if (p[1] == '\0')
                break;
            ++p;
            continue;
        }
        if (*p != ' ')
            return *p;
    }
    return fallback;
}

// 1900 is not leap (divisible by 100); 2000 is (divisible by 400).
bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1 to 12; UnixFromLocalTime checks it before calling.
    return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

} // namespace

TLocalTime LocalTimeFromUnix(int64_t seconds, int nanoseconds)
{
    const time_t t = static_cast<time_t>(seconds);
    struct tm tm { };
    localtime_r(&t, &tm);
    TLocalTime r;
    r.Year = tm.tm_year + 1900;
    r.Month = tm.tm_mon + 1;
    r.Day = tm.tm_mday;
    r.Hour = tm.tm_hour;
    r.Minute = tm.tm_min;
    // A leap second (60) is clamped to 59, keeping the field inside the range UnixFromLocalTime
    // accepts.
    r.Second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
    // Truncated, not rounded: 999999999 ns gives 999.
    r.Millisecond = nanoseconds / 1000000;
    return r;
}

TLocalTime Now()
{
    struct timespec ts { };
    clock_gettime(CLOCK_REALTIME, &ts);
    return LocalTimeFromUnix(ts.tv_sec, static_cast<int>(ts.tv_nsec));
}

std::optional<int64_t> UnixFromLocalTime(const TLocalTime& time)
{
    // Checked here because mktime would normalise bad fields instead, turning 31 April into 1 May.
    if (time.Month < 1 || time.Month > 12 || time.Day < 1 || time.Day > DaysInMonth(time.Year, time.Month) ||
        time.Hour < 0 || time.Hour > 23 || time.Minute < 0 || time.Minute > 59 || time.Second < 0 || time.Second > 59)
        return std::nullopt;
    // The conversion asks the zone database every time (a file check per
    // call), and an extraction converts one date per file, most of them in
    // the same minute. Zone offsets and their changes fall on whole minutes,
    // so the start of the minute carries the answer for its every second.
    struct TMinute {
        int year = 0, month = 0, day = 0, hour = 0, minute = -1;
        std::string zone;
        int64_t start = 0;
    };
    // thread_local gives each thread its own cache, so no lock is needed.
    thread_local TMinute last;
    const char* zoneVariable = std::getenv("TZ");
    const std::string_view zone = zoneVariable ? zoneVariable : "";
    // A hit adds the seconds to the cached start: 10:15:42 gives the start of 10:15:00 plus 42; a
    // different TZ value misses.
    if (last.year == time.Year && last.month == time.Month && last.day == time.Day && last.hour == time.Hour &&
        last.minute == time.Minute && last.zone == zone)
        return last.start + time.Second;
    struct tm tm { };
    tm.tm_year = time.Year - 1900;
    tm.tm_mon = time.Month - 1;
    tm.tm_mday = time.Day;
    tm.tm_hour = time.Hour;
    tm.tm_min = time.Minute;
    tm.tm_sec = 0;
    tm.tm_isdst = -1; // let the zone rules decide
    const time_t t = mktime(&tm);
    // mktime returns -1 both on failure and for the instant one second before the epoch, so -1 is
    // accepted only on 31 December 1969.
    if (t == static_cast<time_t>(-1) && !(tm.tm_year == 69 && tm.tm_mon == 11 && tm.tm_mday == 31))
        return std::nullopt;
    // Only a successful conversion is cached.
    last = {time.Year, time.Month, time.Day, time.Hour, time.Minute, std::string(zone), static_cast<int64_t>(t)};
    return static_cast<int64_t>(t) + time.Second;
}

char DateSeparator() { return SeparatorOf(D_FMT, '/'); }
char TimeSeparator() { return SeparatorOf(T_FMT, ':'); }

std::string FormatDateTime(std::string_view format, const TLocalTime& time)
{
    std::string out;
    auto number = [&out](int value, int width) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
        out += buffer;
    };
    // Length of the run of c starting at i, in any case.
    auto run = [&format](size_t i, char c) {
        size_t n = 0;
        // c must be lower case; OR-ing 0x20 folds an upper-case ASCII letter, so "YYYY" counts as
        // a run of y.
        while (i + n < format.size() && (format[i + n] | 0x20) == c)
            ++n;
        return n;
    };
    for (size_t i = 0; i < format.size();) {
        const char c = format[i];
        const char lower = static_cast<char>(c | 0x20);
        // Quoted text is copied without its quotes; an unclosed quote runs to the end of the
        // format.
        if (c == '\'' || c == '"') {
            const size_t close = format.find(c, i + 1);
            const size_t end = close == std::string_view::npos ? format.size() : close;
            out.append(format.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        if (c == '/') {
            out += DateSeparator();
            ++i;
            continue;
        }
        if (c == ':') {
            out += TimeSeparator();
            ++i;
            continue;
        }
        size_t n = 0;
        switch (lower) {
        case 'y':
            n = run(i, 'y');
            // Three or more y give a four-digit year and consume the whole run; one or two give
            // the last two digits, so 2024 prints as "24".
            if (n >= 3)
                number(time.Year, 4);
            else
                number(time.Year % 100, 2);
            break;
        case 'm':
            // Runs longer than two are taken two at a time: "mmm" for March gives "03" then "3",
            // so "033".
            n = std::min<size_t>(run(i, 'm'), 2);
            number(time.Month, static_cast<int>(n));
            break;
        case 'd':
            n = std::min<size_t>(run(i, 'd'), 2);
            number(time.Day, static_cast<int>(n));
            break;
        case 'h':
            n = std::min<size_t>(run(i, 'h'), 2);
            number(time.Hour, static_cast<int>(n));
            break;
        case 'n':
            n = std::min<size_t>(run(i, 'n'), 2);
            number(time.Minute, static_cast<int>(n));
            break;
        case 's':
            n = std::min<size_t>(run(i, 's'), 2);
            number(time.Second, static_cast<int>(n));
            break;
        case 'z':
            n = run(i, 'z');
            // Three or more z print milliseconds in three digits and consume three; otherwise one
            // z is consumed and the value printed unpadded, 45 ms as "45".
            if (n >= 3) {
                n = 3;
                number(time.Millisecond, 3);
            } else {
                n = 1;
                number(time.Millisecond, 1);
            }
            break;
        default:
            // Any other character, including letters with no meaning here, is copied as it stands.
            out += c;
            n = 1;
            break;
        }
        i += n;
    }
    return out;
}
