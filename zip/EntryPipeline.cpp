/*
 * Compresses disk-file items on worker threads ahead of the archive writer, while the writer still
 * takes them strictly in item order. FillAhead, on the caller's thread, opens upcoming items'
 * files and appends one job per file to jobs_. Work threads pick the next job that is not Done and
 * compress it into that job's scratch stream. Take then waits for the front job, relaying its
 * progress, and hands its scratch over. jobs_, nextToPack_ and every job's Done are shared under
 * mutex_, and FillAhead(index) must run before Holds(index) or Take(index).
 */
#include "zip/EntryPipeline.h"

#include <chrono>

#include "zip/deflate/Errors.h"

namespace {

// Each packing entry's scratch keeps this much in memory before it spills.
constexpr size_t kScratchMemory = TZpVirtualMemoryStream::kMaxPagesCap * TZpVirtualMemoryStream::kPageSize / 2;
// How often a long entry's progress is reported while the writer waits.
constexpr std::chrono::milliseconds kReportEvery{50};

// Only these actions get a job; for any other item, Holds stays false.
bool BringsDiskFile(ItemAction a)
{
    return a == ItemAction::Add || a == ItemAction::Freshen || a == ItemAction::Replace;
}

} // namespace

// ahead_ caps how far past the writer's index files are opened: with 4 threads, 10 items.
TZpEntryPipeline::TZpEntryPipeline(TZpZipArchive& archive, int threads, std::string swapFolder)
    : archive_(archive), swapFolder_(std::move(swapFolder)), ahead_(2 * threads + 2)
{
    for (int i = 0; i < threads; ++i)
        threads_.emplace_back([this] { Work(); });
}

// Cancelling every job's progress ends compressions already running, so the joins return; queued
// jobs are dropped.
TZpEntryPipeline::~TZpEntryPipeline()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        for (const auto& job : jobs_)
            job->Progress.Cancel();
    }
    queued_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

void TZpEntryPipeline::FillAhead(int index)
{
    // nextToOpen_ never moves back, so an item is opened at most once.
    if (nextToOpen_ < index)
        nextToOpen_ = index;
    while (nextToOpen_ < archive_.Items.Count() && nextToOpen_ < index + ahead_) {
        const int at = nextToOpen_++;
        auto& item = static_cast<TZpZipItem&>(archive_.Items[at]);
        if (!BringsDiskFile(item.Action))
            continue;
        auto job = std::make_unique<TJob>();
        job->Index = at;
        job->Item = &item;
        try {
            // An open error is kept and rethrown by Take, in order.
            job->Opened = ZpOpenFileItem(archive_, item);
        } catch (...) {
            job->Error = std::current_exception();
        }
        // A folder or a failed open is finished at once; it keeps its place in line but no worker
        // packs it.
        job->Done = job->Error || !job->Opened.Source;
        if (!job->Done)
            job->Data = std::make_unique<TZpVirtualMemoryStream>(swapFolder_, kScratchMemory);
        const bool toPack = !job->Done;
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        if (toPack)
            queued_.notify_one();
    }
}

bool TZpEntryPipeline::Holds(int index)
{
    std::lock_guard lock(mutex_);
    return !jobs_.empty() && jobs_.front()->Index == index;
}

std::unique_ptr<TZpVirtualMemoryStream> TZpEntryPipeline::Take(int index)
{
    TJob* job = nullptr;
    {
        std::lock_guard lock(mutex_);
        ZpAssert(!jobs_.empty() && jobs_.front()->Index == index, "TZpEntryPipeline.Take: entry taken out of order");
        job = jobs_.front().get();
    }
    // An abort answered in the progress cancels the packing; the entry is
    // done with once its thread has let go of it.
    std::exception_ptr answer;
    for (bool done = false; !done;) {
        {
            std::unique_lock lock(mutex_);
            // The timeout wakes the writer every 50 ms to report progress even while the job is
            // unfinished.
            done = finished_.wait_for(lock, kReportEvery, [job] { return job->Done; });
        }
        // After an abort, wait silently until the worker lets go of the job's streams.
        if (answer)
            continue;
        try {
            Report(job->Progress);
        } catch (...) {
            answer = std::current_exception();
            job->Progress.Cancel();
        }
    }
    std::unique_ptr<TJob> owned;
    {
        std::lock_guard lock(mutex_);
        owned = std::move(jobs_.front());
        jobs_.pop_front();
        // nextToPack_ is a position in jobs_, so removing the front shifts it down by one.
        nextToPack_ = nextToPack_ > 0 ? nextToPack_ - 1 : 0;
    }
    // An abort answer wins over the job's own error.
    if (answer)
        std::rethrow_exception(answer);
    if (owned->Error)
        std::rethrow_exception(owned->Error);
    ZpCheckFileItem(owned->Opened, *owned->Item);
    return std::move(owned->Data);
}

void TZpEntryPipeline::Report(TZpProgressLog& log)
{
    for (const TZpProgressLog::TStep& step : log.Drain()) {
        bool abort = false;
        archive_.DoCurrentItemProgress(step.Percent, abort);
        if (!abort)
            continue;
        // An abort during an engine step raises EZpAbortProgress; any other step raises
        // EZpUserAbort.
        if (step.Kind == TZpProgressLog::pkEngine)
            throw EZpAbortProgress(ZpMessageText(zmcUserAbort), zmcUserAbort);
        throw EZpUserAbort();
    }
}

void TZpEntryPipeline::Work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        queued_.wait(lock, [this] {
            // Skipping finished jobs here lets each worker claim the next job that still needs
            // packing.
            while (nextToPack_ < jobs_.size() && jobs_[nextToPack_]->Done)
                ++nextToPack_;
            return stop_ || nextToPack_ < jobs_.size();
        });
        if (stop_)
            return;
        TJob& job = *jobs_[nextToPack_++];
        // The lock is released while compressing so FillAhead and Take can go on.
        lock.unlock();
        try {
            // The capture routes this thread's progress into the job's log, which Report drains on
            // the writer's thread.
            const TZpProgressCapture capture(job.Progress);
            ZipStreamItem(archive_, *job.Item, *job.Data, *job.Opened.Source);
        } catch (...) {
            job.Error = std::current_exception();
        }
        lock.lock();
        job.Done = true;
        finished_.notify_all();
    }
}
