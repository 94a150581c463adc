#include "platform/StableStorage.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/WinPath.h"

namespace {

bool SyncHost(const std::string& windowsPath, int flags)
{
    const auto host = HostPathOf(windowsPath);
    if (!host) {
        errno = ENOENT;
        return false;
    }
    const int fd = ::open(host->c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    // fsync flushes the inode whichever descriptor asks, so a file another
    // stream wrote and closed is synced here.
    const bool ok = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return ok;
}

} // namespace

bool SyncFile(const std::string& fileName) { return SyncHost(fileName, O_RDONLY); }

bool SyncFolder(const std::string& dir) { return SyncHost(dir, O_RDONLY | O_DIRECTORY); }
