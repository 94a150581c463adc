/*
 * Tests every entry of an archive on several threads, each over its own TZpUnZipper opened on the
 * calling thread. A shared atomic counter hands out entry indices, so each entry is tested once,
 * by whichever thread takes it. Faults are collected under a mutex and sorted by index at the end.
 */
#include "zip/EntryCheck.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "zip/Extractor.h"
#include "zip/deflate/Messages.h"

namespace {

// One reader's share: it takes the next untested entry until none is left.
void CheckShare(TZpZipArchive& archive, std::atomic<int>& next, std::mutex& mutex, std::vector<TZpEntryFault>& faults)
{
    std::string failure;
    // Failures reported through the hook instead of thrown land here; the archive's own message is
    // preferred over the code's text.
    archive.OnItemFailure = [&failure, &archive](TZpArchiveItem&, TZpProcessType, TZpErrorClass, int code) {
        failure = archive.LastItemErrorMessage.empty() ? ZpMessageText(code) : archive.LastItemErrorMessage;
    };
    // next++ is an atomic fetch-add, so no two threads take the same index.
    for (int i = next++; i < archive.Items.Count(); i = next++) {
        TZpArchiveItem& item = archive.Items[i];
        // Cleared for each entry so an earlier failure is not recorded again.
        failure.clear();
        archive.CurrentItem = &item;
        try {
            archive.TestItem(item);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        archive.CurrentItem = nullptr;
        if (!failure.empty()) {
            std::lock_guard lock(mutex);
            faults.push_back({i, item.FileName(), failure});
        }
    }
}

} // namespace

std::vector<TZpEntryFault> ZpCheckEntries(const std::string& archiveName, int threads)
{
    const int count = std::max(threads, 1);
    std::vector<std::unique_ptr<TZpUnZipper>> readers;
    for (int k = 0; k < count; ++k) {
        readers.push_back(std::make_unique<TZpUnZipper>());
        readers.back()->SetFileName(archiveName);
    }
    std::atomic<int> next{0};
    std::mutex mutex;
    std::vector<TZpEntryFault> faults;
    {
        std::vector<std::jthread> workers;
        for (int k = 1; k < count; ++k)
            workers.emplace_back([&, k] { CheckShare(*readers[k]->ZipArchive(), next, mutex, faults); });
        // The calling thread works on reader 0; with threads at 1 or below, no worker is started.
        CheckShare(*readers[0]->ZipArchive(), next, mutex, faults);
    }
    std::sort(faults.begin(), faults.end(), [](const auto& a, const auto& b) { return a.Index < b.Index; });
    // Each reader is closed by setting an empty name.
    for (auto& reader : readers)
        reader->SetFileName("");
    return faults;
}
