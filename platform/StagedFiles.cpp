#include "platform/StagedFiles.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

namespace {

// The handler may only read what is complete: a slot's path is written
// while the slot is kBusy and published by the store of kWatched.
enum : int { kFree, kBusy, kWatched };
constexpr int kSlots = 64;
constexpr size_t kPathMax = 4096;

struct TSlot {
    std::atomic<int> state{kFree};
    char path[kPathMax];
};

TSlot g_slots[kSlots];

void RemoveStagedAndReraise(int signal)
{
    // Files first, then the folders that held them.
    for (TSlot& slot : g_slots)
        if (slot.state.load(std::memory_order_acquire) == kWatched)
            ::unlink(slot.path);
    for (TSlot& slot : g_slots)
        if (slot.state.load(std::memory_order_acquire) == kWatched)
            ::rmdir(slot.path);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void InstallHandlersOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction current { };
            if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
                continue;
            struct sigaction action { };
            action.sa_handler = RemoveStagedAndReraise;
            sigemptyset(&action.sa_mask);
            ::sigaction(signal, &action, nullptr);
        }
    });
}

} // namespace

TStagedFile::TStagedFile(const std::string& hostPath) { Watch(hostPath); }

TSignalHold::TSignalHold()
{
    sigset_t held;
    sigemptyset(&held);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&held, signal);
    pthread_sigmask(SIG_BLOCK, &held, &saved_);
}

TSignalHold::~TSignalHold() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

void TStagedFile::Watch(const std::string& hostPath)
{
    Release();
    if (hostPath.empty() || hostPath.size() >= kPathMax)
        return;
    InstallHandlersOnce();
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!g_slots[i].state.compare_exchange_strong(expected, kBusy))
            continue;
        std::memcpy(g_slots[i].path, hostPath.c_str(), hostPath.size() + 1);
        g_slots[i].state.store(kWatched, std::memory_order_release);
        slot_ = i;
        return;
    }
    // More staged files at once than slots: the extra ones are not watched.
}

void TStagedFile::Release()
{
    if (slot_ < 0)
        return;
    g_slots[slot_].state.store(kFree, std::memory_order_release);
    slot_ = -1;
}

int StagedFileCount()
{
    int count = 0;
    for (const TSlot& slot : g_slots)
        count += slot.state.load() == kWatched ? 1 : 0;
    return count;
}
