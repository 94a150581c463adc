// Entries packed ahead on worker threads while the writer copies the
// earlier ones. The writer opens each file itself, in entry order (the file
// system is only ever asked on its thread); a worker packs it into a
// scratch of its own; the writer takes the results back in entry order,
// reporting each one's progress as if it were packed there, so events,
// left-out files and failures come as with one thread. A few entries per
// thread are ahead at most, each in a bounded scratch that spills to the
// swap folder.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zip/EntryCompress.h"
#include "zip/ProgressCapture.h"
#include "zip/ScratchStream.h"
#include "zip/ZipArchive.h"

class TZpEntryPipeline {
public:
    // Packs the items whose action brings a disk file, with the archive's
    // own settings, on threads threads.
    TZpEntryPipeline(TZpZipArchive& archive, int threads, std::string swapFolder);
    // Cancels what is still ahead and waits for the threads.
    ~TZpEntryPipeline();
    TZpEntryPipeline(const TZpEntryPipeline&) = delete;
    TZpEntryPipeline& operator=(const TZpEntryPipeline&) = delete;

    // Opens and queues the file items from index on, as far ahead as allowed.
    void FillAhead(int index);
    // Whether the item at index was queued (it must then be taken).
    bool Holds(int index);
    // Waits for the item at index, reporting its progress as the current
    // item's; raises what opening or packing it raised (or the abort
    // answered in its progress); returns its packed data.
    std::unique_ptr<TZpVirtualMemoryStream> Take(int index);

private:
    struct TJob {
        int Index = 0;
        TZpZipItem* Item = nullptr;
        TZpOpenedFile Opened;
        std::unique_ptr<TZpVirtualMemoryStream> Data;
        TZpProgressLog Progress;
        std::exception_ptr Error;
        bool Done = false;
    };

    void Work();
    void Report(TZpProgressLog& log);

    TZpZipArchive& archive_;
    std::string swapFolder_;
    int ahead_;
    int nextToOpen_ = 0;
    std::mutex mutex_;
    std::condition_variable queued_, finished_;
    std::deque<std::unique_ptr<TJob>> jobs_; // in entry order; taken from the front
    size_t nextToPack_ = 0; // the first job no thread has taken
    bool stop_ = false;
    std::vector<std::thread> threads_;
};
