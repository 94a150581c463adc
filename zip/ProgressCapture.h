// Progress of an item packed on a worker thread: while a capture is open on
// a thread, the item progress the archive raises there is kept in a log
// instead of reaching the hooks, and the writer reports it, in entry order,
// on its own thread. An abort answered there cancels the log, which the
// packing thread then sees as the answer it would have had.
#pragma once

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

class TZpProgressLog {
public:
    // How the packing ends on an abort answer: an engine call raises
    // EZpAbortProgress, a plain copy ends the whole write.
    enum TKind : bool { pkCopy, pkEngine };
    struct TStep {
        int Percent;
        TKind Kind;
    };

    void Add(int percent, TKind kind)
    {
        std::lock_guard lock(mutex_);
        steps_.push_back({percent, kind});
    }
    // The steps added since the last call, oldest first.
    std::vector<TStep> Drain()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(steps_, {});
    }
    void Cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    bool Cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

private:
    std::mutex mutex_;
    std::vector<TStep> steps_;
    std::atomic<bool> cancelled_{false};
};

// Opens a capture into log on this thread for the scope's life.
class TZpProgressCapture {
public:
    explicit TZpProgressCapture(TZpProgressLog& log);
    ~TZpProgressCapture();
    TZpProgressCapture(const TZpProgressCapture&) = delete;
    TZpProgressCapture& operator=(const TZpProgressCapture&) = delete;

    // The log open on this thread, or null.
    static TZpProgressLog* Current();

private:
    TZpProgressLog* previous_;
};
