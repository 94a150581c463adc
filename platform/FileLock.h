// An exclusive advisory lock on a file or folder, held as long as the object
// lives and dropped by the host when the process ends however it ends. A
// program marks what it is still writing with it; a later run removes only
// what nobody holds, never guessing from age.
#pragma once

#include <memory>
#include <string>
#include <string_view>

// Takes an exclusive lock without waiting on a descriptor just opened; -1
// (and the descriptor closed) when it is -1 or another holder has the lock.
int LockedOrClosed(int fd);

class TFileLock {
public:
    // Takes the lock without waiting; nullptr when another holder has it or
    // the path cannot be opened (Windows path).
    static std::unique_ptr<TFileLock> TryTake(const std::string& path);
    // The same on a host file, created when missing (the machine's own
    // lock files); the holder may leave a note in it for the others.
    static std::unique_ptr<TFileLock> TryTakeHostFile(const std::string& hostPath);
    void WriteNote(std::string_view note);
    // A lock file's note; "" when there is none.
    static std::string ReadNote(const std::string& hostPath);
    ~TFileLock();
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

private:
    explicit TFileLock(int fd) : fd_(fd) { }
    int fd_;
};
