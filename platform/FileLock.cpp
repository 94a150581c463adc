#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/WinPath.h"

int LockedOrClosed(int fd)
{
    if (fd < 0)
        return -1;
    // flock belongs to the open file description: a child that inherits
    // nothing (close-on-exec) cannot keep it alive, and a kill drops it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::unique_ptr<TFileLock> TFileLock::TryTake(const std::string& path)
{
    const auto host = HostPathOf(path);
    if (!host)
        return nullptr;
    const int fd = LockedOrClosed(::open(host->c_str(), O_RDONLY | O_CLOEXEC));
    return fd < 0 ? nullptr : std::unique_ptr<TFileLock>(new TFileLock(fd));
}

std::unique_ptr<TFileLock> TFileLock::TryTakeHostFile(const std::string& hostPath)
{
    const int fd = LockedOrClosed(::open(hostPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
    return fd < 0 ? nullptr : std::unique_ptr<TFileLock>(new TFileLock(fd));
}

void TFileLock::WriteNote(std::string_view note)
{
    // A note that cannot be written only makes a poorer message for the others.
    if (::ftruncate(fd_, 0) != 0)
        return;
    [[maybe_unused]] const ssize_t written = ::pwrite(fd_, note.data(), note.size(), 0);
}

std::string TFileLock::ReadNote(const std::string& hostPath)
{
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[256];
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
    ::close(fd);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

TFileLock::~TFileLock() { ::close(fd_); }
