// One live line on a terminal for a long action: the file worked on, the
// percent and bytes of the whole, the rate and the time left, redrawn in
// place at most ten times a second. Any front end that reports bytes done
// of a known whole can use it.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

// "0 B", "512 B", "1.5 KB", "200.0 MB", "3.2 GB" (units of 1024).
std::string ByteCountText(int64_t bytes);

class TTerminalProgress {
public:
    using TClock = std::chrono::steady_clock;

    // width: the terminal's columns; the line stays one short of them, so
    // the terminal never wraps it.
    TTerminalProgress(std::ostream& out, int width) : out_(out), width_(width) { }
    TTerminalProgress(const TTerminalProgress&) = delete;
    TTerminalProgress& operator=(const TTerminalProgress&) = delete;

    // The rate counts from the first report.
    void Update(std::string_view file, int64_t done, int64_t total) { Update(file, done, total, TClock::now()); }
    void Update(std::string_view file, int64_t done, int64_t total, TClock::time_point now);
    // Erases the line, so that a message takes its place; the next report
    // draws it again.
    void Clear();

    // The line for a state: "  42%  84.0 MB of 200.0 MB  12.1 MB/s  0:09 left  FILE",
    // the file's name cut at its front to fit the width.
    static std::string Line(std::string_view file, int64_t done, int64_t total, double seconds, int width);

    // The columns of the terminal on the file descriptor; 80 when not known.
    static int TerminalWidth(int fd);

private:
    void Draw(TClock::time_point now);

    std::ostream& out_;
    int width_;
    bool started_ = false;
    bool shown_ = false;
    TClock::time_point start_{};
    TClock::time_point drawn_{};
    std::string file_;
    int64_t done_ = 0;
    int64_t total_ = 0;
};
