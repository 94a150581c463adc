// The terminal's progress line: what it says for a state, and how it is
// drawn and erased.
#include <gtest/gtest.h>

#include <sstream>

#include "app/TerminalProgress.h"

namespace {

using namespace std::chrono_literals;

TEST(TerminalProgressTest, LineSaysPercentBytesRateAndTimeLeft)
{
    struct TCase {
        const char* file;
        int64_t done, total;
        double seconds;
        int width;
        const char* line;
    };
    const TCase cases[] = {
        // Nothing done or under a second: no rate, no estimate.
        {"DATA\\a.dat", 0, 2048, 0.0, 80, "  0%  0 B of 2.0 KB  --/s  -:-- left  DATA\\a.dat"},
        {"a.dat", 100, 1000, 0.5, 80, " 10%  100 B of 1000 B  --/s  -:-- left  a.dat"},
        // 84 MB of 200 MB in 7 s: 12 MB/s, 116 MB to go take 9.7 s.
        {"b.dat", 84LL << 20, 200LL << 20, 7.0, 80, " 42%  84.0 MB of 200.0 MB  12.0 MB/s  0:10 left  b.dat"},
        {"c.dat", 1LL << 30, 3LL << 30, 100.0, 80, " 33%  1.0 GB of 3.0 GB  10.2 MB/s  3:20 left  c.dat"},
        {"d.dat", 1 << 20, 1000LL << 20, 10.0, 80, "  0%  1.0 MB of 1000.0 MB  102.4 KB/s  2:46:30 left  d.dat"},
        // Done is done, whatever the rounding.
        {"e.dat", 5000, 5000, 2.0, 80, "100%  4.9 KB of 4.9 KB  2.4 KB/s  0:00 left  e.dat"},
        // No known whole: only the bytes and the rate.
        {"f.dat", 3000, 0, 2.0, 80, "2.9 KB  1.5 KB/s  f.dat"},
        // A long name keeps its end; the line stays one short of the width.
        {"FOLDER\\SUBFOLDER\\A-VERY-LONG-NAME.dat", 1, 2, 0, 50, " 50%  1 B of 2 B  --/s  -:-- left  ...NG-NAME.dat"},
        // No room: no name, then the line cut.
        {"x.dat", 1, 2, 0, 30, " 50%  1 B of 2 B  --/s  -:-- "},
        // UTF-8 names are cut between characters, counted as one column each.
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9.dat", 1, 2, 0, 44,
         " 50%  1 B of 2 B  --/s  -:-- left  ...\xc3\xa9.dat"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TTerminalProgress::Line(c.file, c.done, c.total, c.seconds, c.width), c.line) << c.file;
}

TEST(TerminalProgressTest, RedrawsInPlaceAtMostTenTimesASecondAndErasesItself)
{
    std::ostringstream out;
    TTerminalProgress line(out, 80);
    const auto t0 = TTerminalProgress::TClock::time_point{} + 1h;
    line.Update("a", 10, 100, t0);
    line.Update("a", 20, 100, t0 + 50ms); // too soon: not drawn
    line.Update("b", 30, 100, t0 + 120ms);
    line.Update("b", 100, 100, t0 + 130ms); // the end is always drawn
    line.Clear();
    line.Clear(); // nothing shown: nothing to erase
    const std::string text = out.str();
    EXPECT_EQ(text, "\r 10%  10 B of 100 B  --/s  -:-- left  a\x1b[K"
                    "\r 30%  30 B of 100 B  --/s  -:-- left  b\x1b[K"
                    "\r100%  100 B of 100 B  --/s  -:-- left  b\x1b[K"
                    "\r\x1b[K");
    // The rate counts from the first report.
    line.Update("c", 100, 200, t0 + 2s);
    EXPECT_NE(out.str().find(" 50%  100 B of 200 B  50 B/s  0:02 left  c"), std::string::npos) << out.str();
}

} // namespace
