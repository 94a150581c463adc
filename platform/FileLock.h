// An exclusive advisory lock on a file or folder, held as long as the object
// lives and dropped by the host when the process ends however it ends. A
// program marks what it is still writing with it; a later run removes only
// what nobody holds, never guessing from age.
#pragma once

#include <memory>
#include <string>

class TFileLock {
public:
    // Takes the lock without waiting; nullptr when another holder has it or
    // the path cannot be opened (Windows path).
    static std::unique_ptr<TFileLock> TryTake(const std::string& path);
    ~TFileLock();
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

private:
    explicit TFileLock(int fd) : fd_(fd) { }
    int fd_;
};
