#include "platform/DurableReplace.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <optional>
#include <fcntl.h>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileLock.h"
#include "platform/FileName.h"
#include "platform/Machine.h"
#include "platform/WinPath.h"

namespace {

constexpr const char* kMarker = ".vorn-work";
constexpr const char* kJournal = ".vorn-journal";
constexpr const char* kJournalNew = ".vorn-journal.new";
// Up to this many staged files are synced one by one; more take one sync
// of their file system, which costs no more than a few single syncs.
constexpr size_t kSyncEachUpTo = 32;

std::string ParentOf(const std::string& hostPath)
{
    const size_t slash = hostPath.find_last_of('/');
    return slash == 0 ? "/" : slash == std::string::npos ? "." : hostPath.substr(0, slash);
}

std::string BaseOf(const std::string& hostPath) { return hostPath.substr(hostPath.find_last_of('/') + 1); }

// Lines keep any name whole: "%" is written "%25" and a newline "%0A".
std::string Escape(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '%' ? "%25" : c == '\n' ? "%0A" : std::string(1, c);
    return out;
}

std::string Unescape(const std::string& line)
{
    std::string out;
    for (size_t i = 0; i < line.size(); ++i)
        if (line.compare(i, 3, "%25") == 0)
            out += '%', i += 2;
        else if (line.compare(i, 3, "%0A") == 0)
            out += '\n', i += 2;
        else
            out += line[i];
    return out;
}

bool WriteAll(int fd, const std::string& text)
{
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// A small file, read whole without following a link; nullopt when absent.
std::optional<std::string> ReadSmall(int dirFd, const char* name)
{
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st { };
    std::string text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < (1 << 26)) {
        char buffer[65536];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            text.append(buffer, size_t(n));
    }
    ::close(fd);
    return text;
}

// Writes a file whole and syncs it, under a temporary name first when
// final differs from name.
bool WriteSynced(int dirFd, const char* name, const char* final, const std::string& text, bool sync = true)
{
    const int fd = ::openat(dirFd, name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = WriteAll(fd, text) && (!sync || ::fsync(fd) == 0);
    ::close(fd);
    if (!ok)
        return false;
    // The folder is synced before the rename too: a whole journal is never
    // seen while a file it names may still be lost.
    if (std::strcmp(name, final) != 0 && ((sync && ::fsync(dirFd) != 0) || ::renameat(dirFd, name, dirFd, final) != 0))
        return false;
    return !sync || ::fsync(dirFd) == 0;
}

bool SyncPath(const std::string& hostPath, int flags)
{
    const int fd = ::open(hostPath.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    return lines;
}

// Opens a folder without following a link and takes its lock without
// waiting; -1 when it is no plain folder or a running process holds it.
int OpenAndLock(int parentFd, const std::string& name)
{
    return LockedOrClosed(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The names in a folder, or nullopt when it holds anything but plain files
// (a folder, a link, a pipe): then it is not ours to empty.
std::optional<std::vector<std::string>> PlainFiles(int dirFd)
{
    const int listFd = ::dup(dirFd);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (dir == nullptr) {
        if (listFd >= 0)
            ::close(listFd);
        return std::nullopt;
    }
    ::rewinddir(dir);
    std::vector<std::string> names;
    bool plain = true;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        struct stat st { };
        if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            plain = false;
        names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    if (!plain)
        return std::nullopt;
    return names;
}

// Carries out a journal that was completely written: each staged file still
// there goes onto its target; the target folders are synced. Returns the
// number of files the journal names; -1 when there was no whole journal.
int FinishJournal(int dirFd, const std::string& hostPath)
{
    const auto text = ReadSmall(dirFd, kJournal);
    if (!text)
        return -1;
    const auto lines = Lines(*text);
    if (lines.size() < 2 || lines.front() != "vorn-journal 1" || lines.back() != "end" || lines.size() % 2 != 0) {
        // Never acted on: the renames start only after "end" is synced.
        ::unlinkat(dirFd, kJournal, 0);
        return -1;
    }
    std::set<std::string> folders;
    for (size_t i = 1; i + 1 < lines.size(); i += 2) {
        const std::string name = Unescape(lines[i]);
        const std::string target = Unescape(lines[i + 1]);
        if (name.empty() || name.find('/') != std::string::npos || name[0] == '.')
            continue;
        if (::renameat(dirFd, name.c_str(), AT_FDCWD, target.c_str()) == 0) {
            NoteHostEntryRemoved(hostPath + "/" + name, false);
            NoteHostEntryCreated(target);
        }
        folders.insert(ParentOf(target));
    }
    for (const auto& folder : folders)
        SyncPath(folder, O_RDONLY | O_DIRECTORY);
    ::unlinkat(dirFd, kJournal, 0);
    return int(lines.size() / 2 - 1);
}

// Empties and removes a work folder this program made for owner ("" for
// any owner); the caller holds its lock. False when it is not ours.
bool RemoveWorkFolder(int parentFd, const std::string& name, int dirFd, const std::string& owner)
{
    const auto marker = ReadSmall(dirFd, kMarker);
    if (!marker)
        return false;
    const auto lines = Lines(*marker);
    if (lines.size() < 2 || lines[0] != "vorn-work 1" || (!owner.empty() && Unescape(lines[1]) != owner))
        return false;
    const auto names = PlainFiles(dirFd);
    if (!names)
        return false;
    for (const auto& file : *names)
        if (file != kMarker)
            ::unlinkat(dirFd, file.c_str(), 0);
    ::unlinkat(dirFd, kMarker, 0);
    // Synced first, so no cut keeps the folder's removal but undoes what
    // emptied it. Only an empty folder goes, so a name swapped meanwhile
    // loses nothing.
    ::fsync(dirFd);
    return ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0;
}

// A marker a cut left unfinished: absent, zeros, or a beginning of the
// first line. The constructor syncs the marker before anything is staged,
// so such a folder holds nothing but the marker.
bool UnfinishedMarker(const std::optional<std::string>& marker)
{
    if (!marker || marker->find_first_not_of('\0') == std::string::npos)
        return true;
    const std::string_view first = "vorn-work 1\n";
    return Lines(*marker).size() < 2 &&
           std::string_view(*marker).substr(0, first.size()) == first.substr(0, marker->size());
}

// Removes a work folder whose making a cut interrupted: only its marker and
// then the folder itself, which must be empty by then, go.
bool RemoveUnfinishedWorkFolder(int parentFd, const std::string& name, int dirFd)
{
    const auto names = PlainFiles(dirFd);
    if (!names || names->size() > 1 || (names->size() == 1 && names->front() != kMarker))
        return false;
    ::unlinkat(dirFd, kMarker, 0);
    return ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0;
}

std::string RefFolder() { return TMachine::CurrentFolder() + "/work"; }

// A host folder as the user knows it, or as it is when no drive maps it.
std::string Shown(const std::string& hostPath)
{
    try {
        const std::string path = WindowsPathOf(hostPath);
        return path.empty() ? hostPath : path;
    } catch (const std::exception&) {
        return hostPath;
    }
}

} // namespace

void DurableReplaceStep()
{
    static long step = 0;
    const char* killAt = std::getenv("VORN_KILL_AT_STEP");
    if (killAt != nullptr && ++step == std::strtol(killAt, nullptr, 10))
        ::raise(SIGKILL);
}

TDurableReplace::TDurableReplace(const std::string& prefix, const std::string& owner)
{
    const auto hostPrefix = HostPathOf(prefix);
    const std::string folder = ExtractFilePath(prefix);
    const auto fail = [&](int error) {
        const bool denied = error == EACCES || error == EPERM || error == EROFS;
        throw EInOutError("The folder " + ExcludeTrailingBackslash(folder) +
                              (denied ? " cannot be written" : " does not exist"),
                          error);
    };
    if (!hostPrefix)
        fail(ENOENT);
    const std::string refs = RefFolder();
    if (::mkdir(refs.c_str(), 0700) == 0)
        SyncPath(TMachine::CurrentFolder(), O_RDONLY | O_DIRECTORY);
    const int refsFd = ::open(refs.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int parentFd = ::open(ParentOf(*hostPrefix).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) {
        const int error = errno;
        if (refsFd >= 0)
            ::close(refsFd);
        fail(error);
    }
    // What a cut can leave of the making is what the next start removes:
    // the `.ref` is synced before its folder exists, and the folder's
    // marker and the folder's own name are synced before anything is
    // staged in it. So a folder is always listed, and one whose marker is
    // unfinished holds nothing else.
    std::random_device random;
    int error = EEXIST;
    for (int attempt = 0; attempt < 16 && dirFd_ < 0; ++attempt) {
        const std::string number = std::to_string(random() % 100000000);
        const std::string host = *hostPrefix + number;
        const std::string ref = number + "-" + std::to_string(::getpid()) + ".ref";
        const bool listed = refsFd >= 0 && WriteSynced(refsFd, ref.c_str(), ref.c_str(), host + "\n");
        const auto unlist = [&] {
            if (listed)
                ::unlinkat(refsFd, ref.c_str(), 0);
        };
        if (::mkdirat(parentFd, BaseOf(host).c_str(), 0700) != 0) {
            error = errno;
            unlist();
            if (error == EEXIST)
                continue;
            break;
        }
        dirFd_ = OpenAndLock(parentFd, BaseOf(host));
        if (dirFd_ < 0) {
            unlist();
            continue; // a cleaner took it first and is removing it
        }
        if (!WriteSynced(dirFd_, kMarker, kMarker, "vorn-work 1\n" + Escape(owner) + "\n") || ::fsync(parentFd) != 0) {
            error = errno;
            ::unlinkat(dirFd_, kMarker, 0);
            ::close(dirFd_);
            dirFd_ = -1;
            if (::unlinkat(parentFd, BaseOf(host).c_str(), AT_REMOVEDIR) == 0)
                unlist();
            break;
        }
        hostPath_ = host;
        path_ = prefix + number;
        refPath_ = listed ? refs + "/" + ref : std::string();
        NoteHostEntryCreated(host);
    }
    if (refsFd >= 0)
        ::close(refsFd);
    ::close(parentFd);
    if (dirFd_ < 0)
        fail(error);
}

TDurableReplace::~TDurableReplace()
{
    if (dirFd_ < 0)
        return;
    if (!interrupted_) {
        // The `.ref` goes only once the folder's removal is durable: a cut
        // must not leave the folder without the entry that finds it.
        const int parentFd = ::open(ParentOf(hostPath_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool removed = parentFd >= 0 && RemoveWorkFolder(parentFd, BaseOf(hostPath_), dirFd_, "") &&
                             ::fsync(parentFd) == 0;
        if (parentFd >= 0)
            ::close(parentFd);
        NoteHostEntryRemoved(hostPath_, true);
        if (removed && !refPath_.empty())
            ::unlink(refPath_.c_str());
    }
    ::close(dirFd_);
}

void TDurableReplace::Add(const std::string& name, const std::string& target)
{
    const auto host = HostPathOf(target);
    if (!host)
        throw EInOutError("The folder " + ExcludeTrailingBackslash(ExtractFilePath(target)) + " does not exist",
                          ENOENT);
    swaps_.push_back({name, *host});
    DurableReplaceStep();
}

void TDurableReplace::AddKept(const std::string& existing, const std::string& target)
{
    const auto from = HostPathOf(existing);
    const auto to = HostPathOf(target);
    const std::string name = to ? BaseOf(*to) : std::string();
    if (!from || !to || name.starts_with(".") || ::linkat(AT_FDCWD, from->c_str(), dirFd_, name.c_str(), 0) != 0)
        throw EInOutError("Cannot keep " + existing + " as " + target + ": " + std::strerror(errno), errno);
    swaps_.push_back({name, *to});
}

void TDurableReplace::Commit()
{
    const auto fail = [&](const std::string& what) { throw EInOutError(what + ": " + std::strerror(errno), errno); };
    // Every staged file's data, then the journal that names them.
    if (swaps_.size() <= kSyncEachUpTo) {
        for (const auto& swap : swaps_) {
            const int fd = ::openat(dirFd_, swap.Name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0 || ::fsync(fd) != 0) {
                if (fd >= 0)
                    ::close(fd);
                fail("Cannot sync " + path_ + "\\" + swap.Name);
            }
            ::close(fd);
        }
    } else if (::syncfs(dirFd_) != 0) {
        fail("Cannot sync " + path_);
    }
    std::string journal = "vorn-journal 1\n";
    for (const auto& swap : swaps_)
        journal += Escape(swap.Name) + "\n" + Escape(swap.TargetHost) + "\n";
    journal += "end\n";
    if (!WriteSynced(dirFd_, kJournalNew, kJournal, journal))
        fail("Cannot write the journal in " + path_);
    DurableReplaceStep();

    // From here on the journal finishes the swap if this run cannot.
    interrupted_ = true;
    std::set<std::string> folders;
    for (const auto& swap : swaps_) {
        if (::renameat(dirFd_, swap.Name.c_str(), AT_FDCWD, swap.TargetHost.c_str()) != 0)
            fail("Cannot put " + swap.Name + " in place (the next start of the program finishes it)");
        NoteHostEntryRemoved(hostPath_ + "/" + swap.Name, false);
        NoteHostEntryCreated(swap.TargetHost);
        folders.insert(ParentOf(swap.TargetHost));
        DurableReplaceStep();
    }
    for (const auto& folder : folders)
        if (!SyncPath(folder, O_RDONLY | O_DIRECTORY))
            fail("Cannot sync " + Shown(folder));
    DurableReplaceStep();
    ::unlinkat(dirFd_, kJournal, 0);
    interrupted_ = false;
    swaps_.clear();
}

void TDurableReplace::RemoveAbandoned(const std::string& prefix, const std::string& owner)
{
    const auto hostPrefix = HostPathOf(prefix);
    if (!hostPrefix)
        return;
    const std::string parent = ParentOf(*hostPrefix);
    const std::string start = BaseOf(*hostPrefix);
    const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return;
    std::vector<std::string> found;
    if (DIR* dir = ::fdopendir(::dup(parentFd))) {
        while (const dirent* e = ::readdir(dir))
            if (std::string_view(e->d_name).starts_with(start))
                found.emplace_back(e->d_name);
        ::closedir(dir);
    }
    for (const auto& name : found) {
        struct stat st { };
        if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
            continue;
        const int dirFd = OpenAndLock(parentFd, name);
        if (dirFd < 0)
            continue;
        const auto marker = ReadSmall(dirFd, kMarker);
        // An unmarked folder is not known to be ours, whatever its name.
        if (marker && UnfinishedMarker(marker)) {
            if (RemoveUnfinishedWorkFolder(parentFd, name, dirFd))
                NoteHostEntryRemoved(parent + "/" + name, true);
        } else if (marker && Lines(*marker).size() >= 2 && Unescape(Lines(*marker)[1]) == owner) {
            FinishJournal(dirFd, parent + "/" + name);
            if (RemoveWorkFolder(parentFd, name, dirFd, owner))
                NoteHostEntryRemoved(parent + "/" + name, true);
        }
        ::close(dirFd);
    }
    ::close(parentFd);
}

std::vector<std::string> FinishInterruptedReplaces()
{
    std::vector<std::string> told;
    const std::string refs = RefFolder();
    DIR* dir = ::opendir(refs.c_str());
    if (dir == nullptr)
        return told;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir))
        if (std::string_view(e->d_name).ends_with(".ref"))
            names.emplace_back(e->d_name);
    ::closedir(dir);
    for (const auto& ref : names) {
        const std::string refPath = refs + "/" + ref;
        const auto text = ReadSmall(AT_FDCWD, refPath.c_str());
        const auto lines = text ? Lines(*text) : std::vector<std::string>{};
        if (lines.empty() || lines[0].empty() || lines[0][0] != '/') {
            ::unlink(refPath.c_str());
            continue;
        }
        const std::string host = lines[0];
        const int parentFd = ::open(ParentOf(host).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st { };
        if (parentFd < 0 || ::fstatat(parentFd, BaseOf(host).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(st.st_mode)) {
            // Gone already (or never a folder of ours): nothing to finish.
            if (parentFd >= 0)
                ::close(parentFd);
            ::unlink(refPath.c_str());
            continue;
        }
        const int dirFd = OpenAndLock(parentFd, BaseOf(host));
        if (dirFd < 0) {
            ::close(parentFd);
            continue; // a running process holds it
        }
        const auto marker = ReadSmall(dirFd, kMarker);
        // The `.ref` names it, so it is ours even when a cut lost its marker.
        if (UnfinishedMarker(marker)) {
            RemoveUnfinishedWorkFolder(parentFd, BaseOf(host), dirFd);
        } else {
            const auto owner = Lines(*marker);
            const int files = FinishJournal(dirFd, host);
            if (files >= 0)
                told.push_back("A replacement of " + std::to_string(files) + (files == 1 ? " file" : " files") +
                               " in " + Shown(ParentOf(host)) +
                               (owner.size() >= 2 ? " for " + Unescape(owner[1]) : std::string()) +
                               " that was interrupted has been finished.");
            RemoveWorkFolder(parentFd, BaseOf(host), dirFd, "");
        }
        ::close(dirFd);
        ::close(parentFd);
        ::unlink(refPath.c_str());
    }
    return told;
}
