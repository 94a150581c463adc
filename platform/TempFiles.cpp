/*
 * Finds the host temporary folder and creates files under unique or given names. Every new file is
 * made with O_EXCL and mode 0600, so it never replaces an existing entry and starts private to its
 * owner. CreateUnique is shared by the name-only and open-stream forms. PublishNewFile later
 * widens the permissions to what a normal new file would get under the process umask, then stores
 * the DOS attributes.
 */
#include "platform/TempFiles.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/DosAttr.h"
#include "platform/FileName.h"
#include "platform/WinPath.h"

std::string GetTempPath()
{
    std::string host = "/tmp";
    // TMPDIR is used only when it is an absolute host path. Otherwise, or when it is unset, the
    // folder is /tmp.
    if (const char* t = std::getenv("TMPDIR"); t != nullptr && *t == '/')
        host = t;
    std::string name = WindowsPathOf(host);
    // A host folder with no Windows name yields "", not a bare backslash.
    return name.empty() ? std::string() : IncludeTrailingBackslash(name);
}

namespace {

// Creates "<folder>\<prefix><hex>.TMP" (O_EXCL) and returns its descriptor,
// or -1 (errno set); name gets the entry name.
int CreateUnique(const std::string& hostFolder, const std::string& prefix, std::string& name)
{
    static std::atomic<unsigned> counter{0};
    struct timespec ts { };
    clock_gettime(CLOCK_REALTIME, &ts);
    // Start at a number unlikely to be in use and walk the 16-bit space once.
    static const unsigned pid = static_cast<unsigned>(getpid());
    // The start mixes microseconds, the process id and a per-process counter. This makes
    // concurrent callers and processes likely to begin at different numbers.
    const unsigned start = static_cast<unsigned>(ts.tv_nsec / 1000 + pid) + counter.fetch_add(1);
    const std::string pre = prefix.substr(0, 3);
    // NUL, '/', '\' or ':' in the kept prefix would split or escape the entry name.
    if (pre.find_first_of(std::string("\0/\\:", 4)) != std::string::npos) {
        errno = EINVAL; // the prefix would not stay part of one name
        return -1;
    }
    for (unsigned k = 0; k < 0x10000; ++k) {
        // Only the low 16 bits are used, and 0 is replaced by 1. With prefix "ABC" and start+k =
        // 0x12345, the name is "ABC2345.TMP"; "%X" adds no leading zeros.
        const unsigned unique = ((start + k) & 0xFFFF) == 0 ? 1 : (start + k) & 0xFFFF;
        char hex[8];
        std::snprintf(hex, sizeof hex, "%X", unique);
        name = pre + hex + ".TMP";
        const std::string host = hostFolder + "/" + name;
        const int fd = ::open(host.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // A success advances the counter once more, so the next call starts further along.
            counter.fetch_add(1);
            NoteHostEntryCreated(host);
            return fd;
        }
        // Only a name clash moves on to the next number. Any other error ends the search with
        // errno kept.
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

mode_t ProcessUmask()
{
    // The umask is read from /proc/self/status once and cached. Calling umask() would have to
    // change the mask to learn it. If the line cannot be read, 022 is assumed.
    static const mode_t mask = [] {
        if (FILE* f = std::fopen("/proc/self/status", "r")) {
            char line[256];
            unsigned value = 0;
            bool found = false;
            while (!found && std::fgets(line, sizeof line, f))
                found = std::sscanf(line, "Umask: %o", &value) == 1;
            std::fclose(f);
            if (found)
                return static_cast<mode_t>(value);
        }
        return static_cast<mode_t>(022);
    }();
    return mask;
}

} // namespace

std::string GetTempFileName(const std::string& folder, const std::string& prefix)
{
    const std::string full = IncludeTrailingBackslash(ExpandFileName(folder));
    const auto hostFolder = HostPathOf(full);
    if (!hostFolder) {
        errno = ENOENT;
        return {};
    }
    std::string name;
    const int fd = CreateUnique(*hostFolder, prefix, name);
    if (fd < 0)
        return {};
    ::close(fd);
    // The descriptor is closed, but the empty file stays on disk under the returned name.
    return full + name;
}

std::unique_ptr<THostFileStream> CreateTempFileStream(const std::string& folder, const std::string& prefix,
                                                      std::string& fullName)
{
    const std::string full = IncludeTrailingBackslash(ExpandFileName(folder));
    const auto hostFolder = HostPathOf(full);
    if (!hostFolder) {
        errno = ENOENT;
        return nullptr;
    }
    std::string name;
    const int fd = CreateUnique(*hostFolder, prefix, name);
    if (fd < 0)
        return nullptr;
    fullName = full + name;
    return std::make_unique<THostFileStream>(fd, *hostFolder + "/" + name, fullName);
}

std::unique_ptr<THostFileStream> CreateNewPrivateFile(const std::string& fileName)
{
    const auto host = HostPathOf(fileName);
    if (!host) {
        errno = ENOENT;
        return nullptr;
    }
    const int fd = ::open(host->c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    NoteHostEntryCreated(*host);
    return std::make_unique<THostFileStream>(fd, *host, fileName);
}

int PublishNewFile(THostFileStream& file, int attr)
{
    // With umask 022, the mode is 0644; read-only drops every write bit, giving 0444.
    mode_t mode = 0666 & ~ProcessUmask();
    if (attr & faReadOnly)
        mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
    if (::fchmod(file.Handle(), mode) != 0)
        return errno;
    // When the file would already read as attr, nothing more is stored on it.
    if (AttrReadsWithoutStoring(file.HostPath(), attr))
        return 0;
    return FileStoreAttr(file.Handle(), attr);
}
