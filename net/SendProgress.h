// The measure of a stalled send. A peer that stops reading does not stop the
// kernel at once: as it shuffles its buffers the window opens by a few bytes
// now and then, and a limit on "no progress at all" restarts with each. A
// send counts as stalled when the time spent waiting for the peer adds up
// to the timeout while it took less than kMinBytes, which no link worth
// waiting for ever does. Time spent elsewhere (idle, reading the file) does
// not count.
#pragma once

#include <chrono>
#include <cstdint>

#include "net/Errors.h"

class TNetSendProgress {
public:
    static constexpr int64_t kMinBytes = 64 << 10;
    using TDuration = std::chrono::steady_clock::duration;

    void Restart()
    {
        waited_ = {};
        bytes_ = 0;
    }
    // Counts one send: the bytes the kernel took and how long it took them;
    // raises ENetWriteTimeout on a stall (timeoutMs <= 0: no limit).
    void Took(int64_t bytes, TDuration waited, int timeoutMs)
    {
        bytes_ += bytes;
        waited_ += waited;
        if (bytes_ >= kMinBytes)
            Restart();
        else if (timeoutMs > 0 && waited_ >= std::chrono::milliseconds(timeoutMs))
            throw ENetWriteTimeout();
    }

private:
    TDuration waited_{};
    int64_t bytes_ = 0;
};
