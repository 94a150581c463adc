#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/WinPath.h"

std::unique_ptr<TFileLock> TFileLock::TryTake(const std::string& path)
{
    const auto host = HostPathOf(path);
    if (!host)
        return nullptr;
    const int fd = ::open(host->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // flock belongs to the open file description: a child that inherits
    // nothing (close-on-exec) cannot keep it alive, and a kill drops it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<TFileLock>(new TFileLock(fd));
}

TFileLock::~TFileLock() { ::close(fd_); }
