// One backup, restore or upload of a product at a time, across every window
// and terminal of the machine: the action holds an advisory lock on the
// product's file in the machine folder ("locks/PELLO.lock"), with a note of
// what it does for whoever comes second. The host drops the lock when the
// process ends, however it ends.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/FileLock.h"

class TProductLock {
public:
    // Takes the product's lock for an action ("backup", "restore",
    // "upload"), waiting up to `wait` for another action to end (told once
    // through onWait with its note); raises Exception naming what is running
    // when it does not end in time.
    TProductLock(std::string_view code, std::string_view action, std::chrono::milliseconds wait,
                 const std::function<void(const std::string& running)>& onWait = {});
    TProductLock(const TProductLock&) = delete;
    TProductLock& operator=(const TProductLock&) = delete;

    // What an action's note says, in the user's words: "A backup of Pellora".
    static std::string Running(std::string_view code, std::string_view action);

private:
    std::unique_ptr<TFileLock> lock_;
};
