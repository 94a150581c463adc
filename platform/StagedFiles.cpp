#include "platform/StagedFiles.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>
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

// A signal is delivered to any thread, the holding one included, so the
// handler may run while some thread is between creating a file and
// watching it. Holds are therefore counted for the whole process, and the
// two sides meet Dekker-fashion:
// the handler stores g_dying and then reads g_holds; a hold increments
// g_holds and then reads g_dying (all sequentially consistent), so at
// least one of them sees the other. A handler that finds a hold open
// leaves the clean-up to the last hold to close; a hold that finds the
// process dying waits for the end instead of creating anything.
std::atomic<int> g_holds{0};
std::atomic<int> g_dying{0};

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

void OnInterrupt(int signal)
{
    int none = 0;
    g_dying.compare_exchange_strong(none, signal);
    if (g_holds.load() > 0)
        return; // the last hold to close cleans up and ends the process
    RemoveStagedAndReraise(g_dying.load());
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
            action.sa_handler = OnInterrupt;
            sigemptyset(&action.sa_mask);
            ::sigaction(signal, &action, nullptr);
        }
    });
}

} // namespace

TStagedFile::TStagedFile(const std::string& hostPath) { Watch(hostPath); }

TSignalHold::TSignalHold()
{
    g_holds.fetch_add(1);
    if (g_dying.load() != 0) {
        // A handler has run or waits for the holds to close: create nothing
        // more, close this hold, and wait for the end.
        const bool last = g_holds.fetch_sub(1) == 1;
        if (last)
            RemoveStagedAndReraise(g_dying.load());
        for (;;)
            ::pause();
    }
}

TSignalHold::~TSignalHold()
{
    const bool last = g_holds.fetch_sub(1) == 1;
    if (last && g_dying.load() != 0)
        RemoveStagedAndReraise(g_dying.load());
}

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
