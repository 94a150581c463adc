/*
 * Maps Windows-style paths onto host files through HostPathOf and carries out existence checks,
 * deletes, copies, moves and folder changes with POSIX calls, reporting each host entry it creates
 * or removes through NoteHostEntryCreated or NoteHostEntryRemoved after the call succeeds. Copies
 * go through CopyHostFile, which writes a temporary file beside the target and renames it into
 * place. The directory search keeps an open DIR in a TSearchState shared by the TSearchRec:
 * FindFirst opens it and reads the first match, FindNext reads on through Advance, and FindClose
 * drops the state, whose destructor closes the folder. Name matching upper-cases both the name and
 * the mask, then globs them.
 */
#include "platform/FileSystem.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "platform/CodePage.h"
#include "platform/DosAttr.h"
#include "platform/DosTime.h"
#include "platform/FileName.h"
#include "platform/TextCase.h"
#include "platform/WinPath.h"

// Per-search state owned through TSearchRec::State; the folder stays open as long as any copy of
// the record holds it.
struct TSearchState {
    DIR* Dir = nullptr;
    std::string HostFolder;
    std::string Mask;
    std::function<bool(const std::string&)> Accept;
    // True for a drive root such as "C:\", where "." and ".." are left out of the listing.
    bool AtRoot = false;

    ~TSearchState()
    {
        if (Dir != nullptr)
            ::closedir(Dir);
    }
};

namespace {

// Follows links; a path the drive map cannot resolve fails with ENOENT, and hostOut, when given,
// receives the host path even if stat then fails.
bool StatHost(const std::string& fileName, struct stat& st, std::string* hostOut = nullptr)
{
    const auto host = HostPathOf(fileName);
    if (!host) {
        errno = ENOENT;
        return false;
    }
    if (hostOut != nullptr)
        *hostOut = *host;
    return ::stat(host->c_str(), &st) == 0;
}

// Glob on upper-cased text: "*" any run, "?" one character (one byte of
// ASCII or a whole UTF-8 sequence).
bool Glob(std::string_view name, std::string_view mask)
{
    // starM and starN remember where the last "*" was met: on a mismatch the mask resumes just
    // after it while the name restarts one character further, so the star swallows one more
    // character each time. For "AB.TXT" against "*.T?T" the star takes nothing, then "A", then
    // "AB", after which ".T?T" matches ".TXT".
    size_t n = 0, m = 0, starM = std::string_view::npos, starN = 0;
    // A byte that starts no valid sequence is a character of its own.
    auto charLen = [](std::string_view s, size_t i) {
        uint32_t cp = 0;
        return std::max<size_t>(Utf8SequenceAt(s, i, cp), 1);
    };
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starM = ++m;
            starN = n;
        } else if (m < mask.size() && mask[m] == '?') {
            ++m;
            n += charLen(name, n);
        } else if (m < mask.size() && mask[m] == name[n]) {
            ++m;
            ++n;
        } else if (starM != std::string_view::npos) {
            m = starM;
            starN += charLen(name, starN);
            n = starN;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest, so "ABC*" matches "ABC".
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

// A link's own attributes: user attributes cannot be set on links, so only
// the defaults of a plain file.
int LinkAttr(const std::string& name) { return faArchive | (name.size() > 1 && name[0] == '.' ? faHidden : 0); }

// Fills rec from the next entry that passes the mask and the filter.
int Advance(TSearchRec& rec)
{
    // Each call resumes the readdir stream where the previous one stopped and skips entries that
    // fail any test, so it returns either one accepted entry or ERROR_NO_MORE_FILES once the
    // folder is exhausted.
    TSearchState& s = *rec.State;
    while (const dirent* e = ::readdir(s.Dir)) {
        const std::string name = e->d_name;
        if (s.AtRoot && (name == "." || name == ".."))
            continue;
        // The mask and the accept callback see only the bare name, before any lstat, so a refused
        // name costs no system call.
        if (!MatchesMask(name, s.Mask) || (s.Accept && !s.Accept(name)))
            continue;
        const std::string host = s.HostFolder + "/" + name;
        struct stat st { };
        if (::lstat(host.c_str(), &st) != 0)
            continue; // a vanished entry
        // lstat does not follow links, so a link gets LinkAttr whatever it points to; a negative
        // attribute result means the entry could not be read, and it is skipped.
        int attr = S_ISLNK(st.st_mode) ? LinkAttr(name) : HostFileGetAttr(host);
        if (attr < 0)
            continue;
        if (S_ISLNK(st.st_mode))
            st.st_size = 0;
        // Whatever the host reports for the folders themselves, "." and ".." are listed as plain
        // directories.
        if (name == "." || name == "..")
            attr = faDirectory;
        // ExcludeAttr, set by FindFirst, holds the hidden, system, volume and directory bits the
        // caller did not ask for; any one of them on the entry skips it.
        if ((attr & rec.ExcludeAttr) != 0)
            continue;
        rec.Name = name;
        rec.Attr = attr;
        // Folders report size 0; the time drops its sub-second part, is converted to local time
        // and packed as a DOS date.
        rec.Size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
        rec.Time = DateTimeToFileDate(LocalTimeFromUnix(st.st_mtim.tv_sec));
        return 0;
    }
    return ERROR_NO_MORE_FILES;
}

// Copies in 64 KiB blocks until read returns 0; a call interrupted by a signal is retried and a
// short write resumes where it stopped, so false means an I/O error with errno set.
bool CopyContents(int in, int out)
{
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            done += w;
        }
    }
}

// Copies the host file src to a new name beside dst and renames it over dst,
// so dst is replaced whole or not at all. Mode bits, times and attributes go
// along as CopyFile carries them.
bool CopyHostFile(const std::string& src, const std::string& dst)
{
    const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st { };
    // A folder source fails with EISDIR; errno is saved before close so the caller sees the first
    // error.
    if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(in);
        errno = error;
        return false;
    }
    // The process id keeps copies to the same target by different processes apart; the file starts
    // as 0600 and gets the source's mode only once its contents are written.
    const std::string temp = dst + ".vorn-copy-" + std::to_string(getpid());
    const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        errno = error;
        return false;
    }
    bool ok = CopyContents(in, out);
    int error = ok ? 0 : errno;
    // Both times come from the source's fstat taken before the copy began.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (ok && (::futimens(out, times) != 0 || ::fchmod(out, st.st_mode & 07777) != 0)) {
        ok = false;
        error = errno;
    }
    if (ok) {
        // Up to 16 bytes of the user.dos.attrib extended attribute go along when the source has
        // one; a missing attribute or a failed set does not fail the copy.
        char value[16];
        const ssize_t n = ::fgetxattr(in, "user.dos.attrib", value, sizeof value);
        if (n > 0)
            ::fsetxattr(out, "user.dos.attrib", value, static_cast<size_t>(n), 0);
    }
    // The copy is on stable storage before it takes the name: after a power
    // cut the target is the old file or the whole new one.
    if (ok && ::fsync(out) != 0) {
        ok = false;
        error = errno;
    }
    // close can report a delayed write error, so its result counts while the copy still looks
    // good.
    if (::close(out) != 0 && ok) {
        ok = false;
        error = errno;
    }
    ::close(in);
    // rename puts the copy over dst in one step; on any failure the temporary file is unlinked and
    // errno restored to the first error.
    if (ok && ::rename(temp.c_str(), dst.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        errno = error;
    }
    return ok;
}

} // namespace

// Example: "README" has no dot, so "README.*" fails the first glob but matches once ".*" is cut
// off, and "*." matches it through the plain "*".
bool MatchesMask(const std::string& name, const std::string& mask)
{
    if (mask == "*.*" || mask == "*")
        return true;
    const std::string n = AnsiUpperCase(name), m = AnsiUpperCase(mask);
    if (Glob(n, m))
        return true;
    // As on Windows, "name.*" also matches "name", and "*." matches names
    // without an extension.
    if (m.size() >= 2 && m.compare(m.size() - 2, 2, ".*") == 0 && Glob(n, m.substr(0, m.size() - 2)))
        return true;
    if (!m.empty() && m.back() == '.' && n.find('.') == std::string::npos && Glob(n, m.substr(0, m.size() - 1)))
        return true;
    return false;
}

// stat follows links, so a link to a file counts as a file and a dangling link as nothing.
bool FileExists(const std::string& fileName)
{
    struct stat st { };
    return StatHost(fileName, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& dir)
{
    struct stat st { };
    return StatHost(dir, st) && S_ISDIR(st.st_mode);
}

// lstat looks at the name itself, so a dangling link still answers true.
bool IsLink(const std::string& fileName)
{
    const auto host = HostPathOf(fileName);
    struct stat st { };
    return host && ::lstat(host->c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

int64_t FileSize(const std::string& fileName)
{
    struct stat st { };
    if (!StatHost(fileName, st) || S_ISDIR(st.st_mode))
        return -1;
    return static_cast<int64_t>(st.st_size);
}

bool DeleteFile(const std::string& fileName)
{
    struct stat st { };
    std::string host;
    // StatHost follows links, so a link to a folder is refused with EISDIR and the owner write bit
    // tested is the target's, while unlink then removes the link itself.
    if (!StatHost(fileName, st, &host))
        return false;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if ((st.st_mode & S_IWUSR) == 0) { // read-only: Windows refuses
        errno = EACCES;
        return false;
    }
    if (::unlink(host.c_str()) != 0)
        return false;
    NoteHostEntryRemoved(host, false);
    return true;
}

bool CopyFile(const std::string& existingFileName, const std::string& newFileName, bool failIfExists)
{
    const auto src = HostPathOf(existingFileName);
    const auto dst = HostPathOf(newFileName);
    if (!src || !dst) {
        errno = ENOENT;
        return false;
    }
    // A negative attribute is taken as no target; an existing one fails with EEXIST under
    // failIfExists, otherwise a read-only, hidden or folder target fails with EACCES before
    // anything is written.
    const int targetAttr = HostFileGetAttr(*dst);
    if (targetAttr >= 0) {
        if (failIfExists) {
            errno = EEXIST;
            return false;
        }
        if (targetAttr & (faReadOnly | faHidden | faDirectory)) {
            errno = EACCES;
            return false;
        }
    }
    if (!CopyHostFile(*src, *dst))
        return false;
    NoteHostEntryCreated(*dst);
    return true;
}

bool ReplaceFile(const std::string& existingFileName, const std::string& newFileName)
{
    const auto src = HostPathOf(existingFileName);
    const auto dst = HostPathOf(newFileName);
    if (!src || !dst) {
        errno = ENOENT;
        return false;
    }
    struct stat st { };
    if (::stat(src->c_str(), &st) != 0)
        return false;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    const int targetAttr = HostFileGetAttr(*dst);
    if (targetAttr >= 0 && (targetAttr & (faReadOnly | faHidden | faDirectory))) {
        errno = (targetAttr & faDirectory) ? EISDIR : EACCES;
        return false;
    }
    // Unlike MoveFile, an existing plain target is allowed here and rename replaces it; a move
    // across host file systems fails with EXDEV, with no copy tried.
    if (::rename(src->c_str(), dst->c_str()) != 0)
        return false;
    NoteHostEntryRemoved(*src, false);
    NoteHostEntryCreated(*dst);
    return true;
}

bool MoveFile(const std::string& existingFileName, const std::string& newFileName)
{
    const auto src = HostPathOf(existingFileName);
    auto dst = HostPathOf(newFileName);
    if (!src || !dst) {
        errno = ENOENT;
        return false;
    }
    struct stat st { };
    if (::stat(src->c_str(), &st) != 0)
        return false;
    // st describes the source before the move, so a moved folder is reported as a folder.
    const auto moved = [&] {
        NoteHostEntryRemoved(*src, S_ISDIR(st.st_mode));
        NoteHostEntryCreated(*dst);
        return true;
    };
    // Renaming to another case of the same name is allowed (the new name
    // takes the case written); any other existing target is not.
    struct stat target { };
    // The same inode on the same device means the target is the source under another spelling, as
    // in a case-insensitive host folder.
    if (::lstat(dst->c_str(), &target) == 0) {
        if (!(target.st_ino == st.st_ino && target.st_dev == st.st_dev)) {
            errno = EEXIST;
            return false;
        }
        *dst = dst->substr(0, dst->find_last_of('/') + 1) + ExtractFileName(ExcludeTrailingBackslash(newFileName));
        if (*dst == *src)
            return true;
        // The kept listings learn the new spelling like any other move.
        return ::rename(src->c_str(), dst->c_str()) == 0 && moved();
    }
    // RENAME_NOREPLACE fails with EEXIST instead of overwriting a target that appeared after the
    // lstat above.
    if (::renameat2(AT_FDCWD, src->c_str(), AT_FDCWD, dst->c_str(), RENAME_NOREPLACE) == 0)
        return moved();
    if (errno == EINVAL && ::rename(src->c_str(), dst->c_str()) == 0) // file systems without NOREPLACE
        return moved();
    // EXDEV means another host file system: folders fail there, files are copied and the source
    // unlinked.
    if (errno != EXDEV || S_ISDIR(st.st_mode))
        return false;
    // Across host file systems a file is copied, then the original removed.
    if (!CopyHostFile(*src, *dst))
        return false;
    // If the unlink fails, the copy stays at the target and false is returned.
    return ::unlink(src->c_str()) == 0 && moved();
}

bool FileStamp(const std::string& fileName, int64_t& size, int64_t& writeTimeNs)
{
    struct stat st { };
    if (!StatHost(fileName, st) || S_ISDIR(st.st_mode))
        return false;
    size = st.st_size;
    // tv_sec 2 and tv_nsec 500 give 2000000500.
    writeTimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

bool FileStamp(int handle, int64_t& size, int64_t& writeTimeNs)
{
    struct stat st { };
    if (::fstat(handle, &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    size = st.st_size;
    writeTimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

bool CreateDir(const std::string& dir)
{
    const auto host = HostPathOf(dir);
    if (!host) {
        errno = ENOENT;
        return false;
    }
    // The mode is narrowed by the process umask; an existing name fails with mkdir's error.
    if (::mkdir(host->c_str(), 0777) != 0)
        return false;
    NoteHostEntryCreated(*host);
    return true;
}

bool ForceDirectories(const std::string& dir)
{
    // Made absolute first so the recursion climbs real parents: "C:\a\b\" becomes "C:\a\b", then
    // "C:\a", down to the drive root.
    const std::string full = ExcludeTrailingBackslash(ExpandFileName(dir));
    if (full.empty())
        return false;
    if (DirectoryExists(full))
        return true;
    const std::string parent = ExtractFileDir(full);
    if (parent == full || parent.empty())
        return false; // a root that does not exist
    // Parents are made first; a failed CreateDir still succeeds when the folder exists by then, as
    // when another process made it in between.
    return ForceDirectories(parent) && (CreateDir(full) || DirectoryExists(full));
}

bool RemoveDir(const std::string& dir)
{
    const auto host = HostPathOf(dir);
    if (!host) {
        errno = ENOENT;
        return false;
    }
    if (::rmdir(host->c_str()) != 0)
        return false;
    NoteHostEntryRemoved(*host, true);
    return true;
}

int FindFirst(const std::string& path, int attr, TSearchRec& rec) { return FindFirst(path, attr, nullptr, rec); }

int FindFirst(const std::string& path, int attr, std::function<bool(const std::string& name)> accept, TSearchRec& rec)
{
    // Any search still open in rec is dropped first, closing its folder.
    FindClose(rec);
    const std::string full = ExpandFileName(path);
    const std::string folder = ExtractFilePath(full);
    const std::string mask = ExtractFileName(full);
    // A bare mask with no folder searches the current directory.
    const auto hostFolder = HostPathOf(folder.empty() ? GetCurrentDir() : folder);
    if (!hostFolder)
        return ERROR_PATH_NOT_FOUND;
    auto state = std::make_shared<TSearchState>();
    state->Dir = ::opendir(hostFolder->c_str());
    if (state->Dir == nullptr)
        return ERROR_PATH_NOT_FOUND;
    state->HostFolder = *hostFolder;
    // An empty mask, as in "C:\data\", lists everything.
    state->Mask = mask.empty() ? "*" : mask;
    state->AtRoot = folder.size() == 3 && folder[1] == ':';
    state->Accept = std::move(accept);
    // attr faDirectory leaves hidden, system and volume bits excluded, so plain files and folders
    // are listed; attr 0 excludes all four.
    rec.ExcludeAttr = ~attr & (faHidden | faSysFile | faVolumeID | faDirectory);
    rec.State = std::move(state);
    const int result = Advance(rec);
    if (result != 0) {
        // An empty result closes the search and reports ERROR_FILE_NOT_FOUND rather than
        // ERROR_NO_MORE_FILES.
        FindClose(rec);
        return ERROR_FILE_NOT_FOUND;
    }
    return 0;
}

int FindNext(TSearchRec& rec)
{
    // A record that was closed or never opened answers ERROR_NO_MORE_FILES.
    if (!rec.State)
        return ERROR_NO_MORE_FILES;
    return Advance(rec);
}

// The folder closes once no other copy of the record still holds the state.
void FindClose(TSearchRec& rec) { rec.State.reset(); }
