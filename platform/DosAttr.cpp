/*
 * Maps DOS attribute bits onto host files: directory comes from the file type, read-only from the
 * owner write bit, and hidden, system and archive from a decimal-text extended attribute.
 * HostFileGetAttr merges stat with that attribute, and when none is stored it falls back to
 * defaults: archive for non-folders, hidden for dot names. AttrReadsWithoutStoring reproduces
 * those defaults so a caller can skip storing them. HostFileSetAttr changes the mode before
 * writing the attribute, and the name-based wrappers go through HostPathOf, giving -1 or ENOENT
 * when no host path exists.
 */
#include "platform/DosAttr.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>

#include "platform/WinPath.h"

namespace {

constexpr const char* AttrName = "user.dos.attrib";
constexpr int StoredBits = faHidden | faSysFile | faArchive;

// The stored bits, or -1 when the file has none (or they are unreadable).
int StoredAttr(const std::string& hostPath)
{
    char buffer[16];
    // One byte is left for the terminator. A value that is absent, unreadable or empty all give n
    // <= 0.
    const ssize_t n = ::getxattr(hostPath.c_str(), AttrName, buffer, sizeof buffer - 1);
    if (n <= 0)
        return -1;
    buffer[n] = '\0';
    char* end = nullptr;
    // strtol stops at the first non-digit, and end == buffer rejects text with no digits. The mask
    // drops foreign bits: a stored "49" (0x31) reads as 0x20, archive only.
    const long v = std::strtol(buffer, &end, 10);
    if (end == buffer || v < 0 || v > 0xFFFF)
        return -1;
    return static_cast<int>(v) & StoredBits;
}

std::string BaseName(const std::string& hostPath)
{
    const size_t slash = hostPath.find_last_of('/');
    return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

} // namespace

int HostFileGetAttr(const std::string& hostPath)
{
    struct stat st { };
    if (::stat(hostPath.c_str(), &st) != 0)
        return -1;
    int attr = 0;
    const bool dir = S_ISDIR(st.st_mode);
    if (dir)
        attr |= faDirectory;
    else if ((st.st_mode & S_IWUSR) == 0)
        attr |= faReadOnly;
    const int stored = StoredAttr(hostPath);
    if (stored >= 0) {
        attr |= stored;
    } else {
        if (!dir)
            attr |= faArchive;
        const std::string name = BaseName(hostPath);
        // "." (size 1) and ".." are excluded, so only real dot names such as ".profile" read as
        // hidden by default.
        if (name.size() > 1 && name[0] == '.' && name != "..")
            attr |= faHidden;
    }
    return attr;
}

int HostFileSetAttr(const std::string& hostPath, int attr)
{
    struct stat st { };
    if (::stat(hostPath.c_str(), &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode)) {
        // Keeps permission, setuid, setgid and sticky bits. Read-only clears all three write bits;
        // clearing it adds back only the owner's. chmod runs only when the mode actually changes.
        mode_t mode = st.st_mode & 07777;
        if (attr & faReadOnly)
            mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
        else
            mode |= S_IWUSR;
        if (mode != (st.st_mode & 07777) && ::chmod(hostPath.c_str(), mode) != 0)
            return errno;
    }
    // Even "0" is stored, and it overrides the defaults: a dot file set to 0 then reads without
    // hidden or archive.
    const std::string text = std::to_string(attr & StoredBits);
    if (::setxattr(hostPath.c_str(), AttrName, text.data(), text.size(), 0) != 0) {
        const int error = errno;
        // A file system without user attributes can still hold the default.
        const int plain = S_ISDIR(st.st_mode) ? 0 : faArchive;
        // Without extended attribute support, success is reported only when the requested bits
        // match what a plain file or folder reads as anyway.
        if ((error == ENOTSUP || error == EPERM) && (attr & StoredBits) == plain)
            return 0;
        return error;
    }
    return 0;
}

int FileGetAttr(const std::string& fileName)
{
    const auto host = HostPathOf(fileName);
    return host ? HostFileGetAttr(*host) : -1;
}

int FileSetAttr(const std::string& fileName, int attr)
{
    const auto host = HostPathOf(fileName);
    return host ? HostFileSetAttr(*host, attr) : ENOENT;
}

bool AttrReadsWithoutStoring(const std::string& hostPath, int attr)
{
    const std::string name = BaseName(hostPath);
    const bool dotName = name.size() > 1 && name[0] == '.' && name != "..";
    // Example: ".profile" with 0x22 (archive and hidden) gives true; with 0x20 alone it gives
    // false.
    return (attr & StoredBits) == (faArchive | (dotName ? faHidden : 0));
}

int FileStoreAttr(int handle, int attr)
{
    const std::string text = std::to_string(attr & StoredBits);
    if (::fsetxattr(handle, AttrName, text.data(), text.size(), 0) != 0) {
        const int error = errno;
        // On a file system without user attributes, only the plain archive value counts as stored.
        if ((error == ENOTSUP || error == EPERM) && (attr & StoredBits) == faArchive)
            return 0;
        return error;
    }
    return 0;
}
