// The power-cut explorer's recorder: preloaded into a program
// (LD_PRELOAD), it logs every call that changes files under one folder, in
// the order the program made them, for crash_states.py to replay.
//
//   VORN_POWERCUT_LOG   the log (text, one call a line; see fs_log.py);
//                       written bytes go to LOG.data, the line says where
//   VORN_POWERCUT_ROOT  only paths under this folder are logged
//   VORN_POWERCUT_SKIP  a test seam: syncs to leave out, rules separated
//                       by ';': "file:GLOB" and "dir:GLOB" match the path an
//                       fsync or fdatasync names, "fs:GLOB" the descriptor
//                       of a syncfs (or the folder, for sync). A skipped call
//                       returns 0, reaches no disk and is logged only as
//                       "skipped", so the program runs as it would without it.
//
// Calls come in through their libc symbols; glibc's 64-bit and fortified
// variants (open64, pwrite64, __open_2 ...) are caught too, since the
// program and its libraries may call any of them.
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

// Descriptors numbered at or above this are never tracked, because Opened and Tracked both check
// fd < kMaxFds, so changes made through them go unlogged.
#define kMaxFds 4096
// Start stops reading rules once 16 are stored; any further rules in the variable are ignored.
#define kMaxRules 16

// Serialises log lines and data-file appends, so a write's data offset and its line stay paired
// and lines from different threads don't interleave; Opened and close also hold it while they
// change fdPath_.
static pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
// Both stay -1 unless Start opens them; Active needs both, so a failed open of either file turns
// every wrapper into a plain pass-through.
static int logFd_ = -1, dataFd_ = -1;
// Running length of the data file, the offset the next LogData returns; Start seeds it from the
// file's existing size, because the file is opened for appending.
static long long dataSize_ = 0;
// Canonical form from realpath, so InScope can compare it by prefix with the canonical paths that
// /proc/self/fd links and Resolve produce.
static char root_[PATH_MAX];
static size_t rootLen_ = 0;
static char* fdPath_[kMaxFds]; // in-scope descriptors: their resolved path
// 1 when the descriptor names a folder; it picks "d" or "f" in the open line and dir: or file:
// rules in SkipSync.
static char fdDir_[kMaxFds];
// The glob of each rule with its "file:", "dir:" or "fs:" prefix removed; skipKind_ holds the
// matching kind at the same index.
static char skipRules_[kMaxRules][PATH_MAX];
enum { kSkipFile, kSkipDir, kSkipFs }; // fsync of a file, of a folder; sync/syncfs
static char skipKind_[kMaxRules];
static int skipCount_ = 0;

// Straight to the kernel: our own output must not come back through us.
static void RawWrite(int fd, const void* p, size_t n)
{
    // The kernel may take fewer bytes than asked, so the loop goes on from where it stopped; an
    // error or a zero-byte write ends it and the rest is dropped.
    const char* c = p;
    while (n > 0) {
        const long w = syscall(SYS_write, fd, c, n);
        if (w <= 0)
            return;
        c += w;
        n -= (size_t)w;
    }
}

// Formats one line and adds the newline; callers other than Start hold lock_ around it.
static void LogLine(const char* fmt, ...)
{
    char line[3 * PATH_MAX];
    va_list ap;
    va_start(ap, fmt);
    // The buffer size is passed as one less than its length, so the text plus its terminator
    // leaves the last byte free; when the text would be longer, n is clamped so the newline goes
    // right after the truncated text.
    int n = vsnprintf(line, sizeof line - 1, fmt, ap);
    va_end(ap);
    if (n < 0)
        return;
    if ((size_t)n > sizeof line - 2)
        n = sizeof line - 2;
    line[n++] = '\n';
    RawWrite(logFd_, line, (size_t)n);
}

// Bytes to the data file; returns their offset there.
static long long LogData(const void* p, size_t n)
{
    // The offset is the length before the append; the caller holds lock_, so this counter and the
    // file's actual end move together.
    const long long at = dataSize_;
    RawWrite(dataFd_, p, n);
    dataSize_ += (long long)n;
    return at;
}

// Runs when the library is loaded. Without both LOG and ROOT, or when ROOT can't be resolved, the
// descriptors stay -1 and nothing is recorded.
__attribute__((constructor)) static void Start(void)
{
    const char* log = getenv("VORN_POWERCUT_LOG");
    const char* root = getenv("VORN_POWERCUT_ROOT");
    if (!log || !root || !realpath(root, root_))
        return;
    rootLen_ = strlen(root_);
    char data[PATH_MAX];
    snprintf(data, sizeof data, "%s.data", log);
    // Opened through syscall and not through the open wrappers below, so the recorder's own files
    // never pass through its hooks; O_CLOEXEC keeps them from staying open across exec.
    logFd_ = (int)syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    dataFd_ = (int)syscall(SYS_openat, AT_FDCWD, data, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    struct stat st;
    if (dataFd_ >= 0 && fstat(dataFd_, &st) == 0)
        dataSize_ = st.st_size;
    const char* skip = getenv("VORN_POWERCUT_SKIP");
    // Example: "file:*.db;fs:/data" yields a kSkipFile rule with glob "*.db" and a kSkipFs rule
    // with glob "/data". An unknown prefix, an empty glob (len equal to head) or an over-long rule
    // is passed over.
    while (skip && *skip && skipCount_ < kMaxRules) {
        const char* end = strchr(skip, ';');
        const size_t len = end ? (size_t)(end - skip) : strlen(skip);
        const int kind = strncmp(skip, "file:", 5) == 0  ? kSkipFile
                         : strncmp(skip, "dir:", 4) == 0 ? kSkipDir
                         : strncmp(skip, "fs:", 3) == 0  ? kSkipFs
                                                         : -1;
        // Length of the prefix to drop; for kind -1 it is computed but not used.
        const size_t head = kind == kSkipFile ? 5 : kind == kSkipDir ? 4 : 3;
        if (kind >= 0 && len > head && len < PATH_MAX) {
            memcpy(skipRules_[skipCount_], skip + head, len - head);
            skipRules_[skipCount_][len - head] = '\0';
            skipKind_[skipCount_++] = (char)kind;
        }
        skip = end ? end + 1 : NULL;
    }
    // The pid line marks where this process's lines begin in a shared log.
    if (logFd_ >= 0)
        LogLine("start\t%d", (int)getpid());
}

static int Active(void) { return logFd_ >= 0 && dataFd_ >= 0; }

static int InScope(const char* path)
{
    // The prefix must end at a separator or at the end of the string, so a root of /a/b matches
    // /a/b and /a/b/c but not /a/bc.
    return strncmp(path, root_, rootLen_) == 0 && (path[rootLen_] == '/' || path[rootLen_] == '\0');
}

// An absolute, canonical path for a name relative to a folder descriptor;
// the last component is kept as given (it may not exist, or be a link).
static int Resolve(int dirfd, const char* name, char* out)
{
    // Example: with cwd /r and name "sub/f/", joined is "/r/sub/f/", the trailing slash is
    // dropped, the parent "/r/sub" is canonicalised and out becomes "/r/sub/f". Returns 0 when the
    // base can't be read or the result won't fit in PATH_MAX.
    char joined[PATH_MAX * 2];
    if (name[0] == '/') {
        snprintf(joined, sizeof joined, "%s", name);
    } else {
        char base[PATH_MAX];
        if (dirfd == AT_FDCWD) {
            if (!getcwd(base, sizeof base))
                return 0;
        } else {
            // A relative name under a folder descriptor is joined to the path the kernel reports
            // for that descriptor.
            char link[64];
            snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
            const ssize_t n = readlink(link, base, sizeof base - 1);
            if (n <= 0)
                return 0;
            base[n] = '\0';
        }
        snprintf(joined, sizeof joined, "%s/%s", base, name);
    }
    char* slash = strrchr(joined, '/');
    while (slash && slash[1] == '\0' && slash != joined) { // "dir/" names dir
        *slash = '\0';
        slash = strrchr(joined, '/');
    }
    if (!slash)
        return 0;
    *slash = '\0';
    char parent[PATH_MAX];
    // An empty head means the parent is the root, as for "/x".
    if (!realpath(joined[0] ? joined : "/", parent))
        return 0;
    // A parent of "/" is written as empty so the result is "/x" and not "//x"; only the parent is
    // canonicalised, so the last component can be a link or a name that doesn't exist yet.
    return snprintf(out, PATH_MAX, "%s/%s", strcmp(parent, "/") == 0 ? "" : parent, slash + 1) < PATH_MAX;
}

// Looks up the next definition of the symbol with dlsym(RTLD_NEXT) the first time a wrapper runs
// and keeps it in a function-local static pointer.
#define REAL(ret, name, ...)                                                                                           \
    static ret (*real_##name)(__VA_ARGS__);                                                                            \
    if (!real_##name)                                                                                                  \
        real_##name = (ret(*)(__VA_ARGS__))dlsym(RTLD_NEXT, #name);

// Takes the path from the /proc/self/fd link after the open succeeds. Any entry left under the
// same number is freed first, and only in-scope paths are stored and logged.
static void Opened(int fd)
{
    if (fd < 0 || fd >= kMaxFds || !Active())
        return;
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return;
    path[n] = '\0';
    pthread_mutex_lock(&lock_);
    free(fdPath_[fd]);
    fdPath_[fd] = NULL;
    if (InScope(path)) {
        struct stat st;
        fdDir_[fd] = (char)(fstat(fd, &st) == 0 && S_ISDIR(st.st_mode));
        fdPath_[fd] = strdup(path);
        LogLine("open\t%d\t%s\t%s", fd, fdDir_[fd] ? "d" : "f", path);
    }
    pthread_mutex_unlock(&lock_);
}

// An open that may create: the creation itself is a change of the folder.
static void BeforeOpen(int dirfd, const char* name, int flags, char* resolved, int* existed)
{
    *existed = 1;
    // existed defaults to 1, so an open without O_CREAT, or of a name outside the root, can never
    // produce a create line. The lstat runs before the real open, because afterwards the name
    // always exists.
    if (!Active() || !(flags & O_CREAT) || !Resolve(dirfd, name, resolved) || !InScope(resolved))
        return;
    struct stat st;
    *existed = lstat(resolved, &st) == 0;
}

static int AfterOpen(int fd, int flags, const char* resolved, int existed)
{
    // Logging calls can change errno, and the caller reads errno from the real open, so it is
    // restored before returning.
    const int saved = errno;
    if (fd >= 0 && Active()) {
        pthread_mutex_lock(&lock_);
        // The create line comes before the open line, so a replay makes the name before it binds
        // the descriptor to it.
        if (!existed)
            LogLine("create\t%s", resolved);
        pthread_mutex_unlock(&lock_);
        Opened(fd);
        // Truncation is logged only for a file that already existed and was opened writable with
        // O_TRUNC, since a new file starts empty; fdPath_[fd] is set only when Opened found the
        // path in scope.
        if (existed && (flags & O_TRUNC) && (flags & O_ACCMODE) != O_RDONLY && fd < kMaxFds && fdPath_[fd]) {
            pthread_mutex_lock(&lock_);
            LogLine("truncate\t%d\t0", fd);
            pthread_mutex_unlock(&lock_);
        }
    }
    errno = saved;
    return fd;
}

// A mode argument is present only with O_CREAT or O_TMPFILE, so only then is it read from the
// varargs; otherwise 0 is passed on.
static mode_t ModeArg(int flags, va_list ap) { return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(ap, int) : 0; }

// Defines a replacement for an open-at style symbol: the mode is read first, BeforeOpen checks
// whether the name exists, the real call runs, and AfterOpen logs.
#define OPEN_AT(name)                                                                                                  \
    int name(int dirfd, const char* path, int flags, ...)                                                              \
    {                                                                                                                  \
        va_list ap;                                                                                                    \
        va_start(ap, flags);                                                                                           \
        const mode_t mode = ModeArg(flags, ap);                                                                        \
        va_end(ap);                                                                                                    \
        REAL(int, name, int, const char*, int, ...)                                                                    \
        char resolved[PATH_MAX];                                                                                       \
        int existed;                                                                                                   \
        BeforeOpen(dirfd, path, flags, resolved, &existed);                                                            \
        return AfterOpen(real_##name(dirfd, path, flags, mode), flags, resolved, existed);                             \
    }
// Same as OPEN_AT, relative to the current folder.
#define OPEN(name)                                                                                                     \
    int name(const char* path, int flags, ...)                                                                         \
    {                                                                                                                  \
        va_list ap;                                                                                                    \
        va_start(ap, flags);                                                                                           \
        const mode_t mode = ModeArg(flags, ap);                                                                        \
        va_end(ap);                                                                                                    \
        REAL(int, name, const char*, int, ...)                                                                         \
        char resolved[PATH_MAX];                                                                                       \
        int existed;                                                                                                   \
        BeforeOpen(AT_FDCWD, path, flags, resolved, &existed);                                                         \
        return AfterOpen(real_##name(path, flags, mode), flags, resolved, existed);                                    \
    }
// Both the plain and the 64-bit names are defined, because a program may link against either.
OPEN(open)
OPEN(open64)
OPEN_AT(openat)
OPEN_AT(openat64)

#define OPEN_2(name, real)                                                                                             \
    int name(const char* path, int flags) { return real(path, flags); }
OPEN_2(__open_2, open)
OPEN_2(__open64_2, open64)
int __openat_2(int dirfd, const char* path, int flags) { return openat(dirfd, path, flags); }
// The fortified entry points forward to the wrappers in this library, so they are logged the same
// way.
int __openat64_2(int dirfd, const char* path, int flags) { return openat64(dirfd, path, flags); }
// Expressed as an open with O_CREAT|O_TRUNC, so the create and truncate lines come from the same
// path as any other open.
int creat(const char* path, mode_t mode) { return open(path, O_CREAT | O_WRONLY | O_TRUNC, mode); }
int creat64(const char* path, mode_t mode) { return open64(path, O_CREAT | O_WRONLY | O_TRUNC, mode); }

// The stored path of an in-scope descriptor, or NULL for one out of range, out of scope or seen
// while inactive.
static const char* Tracked(int fd) { return fd >= 0 && fd < kMaxFds && Active() ? fdPath_[fd] : NULL; }

// The bytes go to the data file first and the line then records descriptor, file offset, length
// and data offset; 5 bytes written at file offset 10 while the data file holds 100 bytes give
// "write fd 10 5 100".
static void Wrote(int fd, long long offset, const void* p, ssize_t n)
{
    if (n <= 0 || !Tracked(fd))
        return;
    const int saved = errno;
    pthread_mutex_lock(&lock_);
    const long long at = LogData(p, (size_t)n);
    LogLine("write\t%d\t%lld\t%lld\t%lld", fd, offset, (long long)n, at);
    pthread_mutex_unlock(&lock_);
    errno = saved;
}

// Spreads the n bytes actually written over the buffers in order and stops when n runs out, so a
// short write logs only its prefix; buffers of 4 and 6 with n = 7 give 4 bytes at offset and 3 at
// offset + 4.
static void WroteVector(int fd, long long offset, const struct iovec* iov, int count, ssize_t n)
{
    for (int i = 0; i < count && n > 0; ++i) {
        const ssize_t part = (ssize_t)iov[i].iov_len < n ? (ssize_t)iov[i].iov_len : n;
        Wrote(fd, offset, iov[i].iov_base, part);
        offset += part;
        n -= part;
    }
}

// The offset is worked out after the call as the new position minus n, which gives where the bytes
// landed, including for O_APPEND where they go at the end.
ssize_t write(int fd, const void* buf, size_t count)
{
    REAL(ssize_t, write, int, const void*, size_t)
    const ssize_t n = real_write(fd, buf, count);
    if (n > 0 && Tracked(fd))
        Wrote(fd, (long long)lseek(fd, 0, SEEK_CUR) - n, buf, n);
    return n;
}

// The offset is explicit; a failed or empty write (n <= 0) is dropped inside Wrote.
#define PWRITE(name, off_type)                                                                                         \
    ssize_t name(int fd, const void* buf, size_t count, off_type offset)                                               \
    {                                                                                                                  \
        REAL(ssize_t, name, int, const void*, size_t, off_type)                                                        \
        const ssize_t n = real_##name(fd, buf, count, offset);                                                         \
        Wrote(fd, (long long)offset, buf, n);                                                                          \
        return n;                                                                                                      \
    }
PWRITE(pwrite, off_t)
PWRITE(pwrite64, off64_t)

ssize_t writev(int fd, const struct iovec* iov, int count)
{
    // As for write: the start offset is the position after the call minus the bytes written.
    REAL(ssize_t, writev, int, const struct iovec*, int)
    const ssize_t n = real_writev(fd, iov, count);
    if (n > 0 && Tracked(fd))
        WroteVector(fd, (long long)lseek(fd, 0, SEEK_CUR) - n, iov, count, n);
    return n;
}

// Positional vector write; its explicit offset is the start of the first buffer.
#define PWRITEV(name, off_type)                                                                                        \
    ssize_t name(int fd, const struct iovec* iov, int count, off_type offset)                                          \
    {                                                                                                                  \
        REAL(ssize_t, name, int, const struct iovec*, int, off_type)                                                   \
        const ssize_t n = real_##name(fd, iov, count, offset);                                                         \
        WroteVector(fd, (long long)offset, iov, count, n);                                                             \
        return n;                                                                                                      \
    }
PWRITEV(pwritev, off_t)
PWRITEV(pwritev64, off64_t)

static void LogFd(const char* op, int fd, long long value)
{
    // One line holding an operation, a descriptor and a number, for tracked descriptors only.
    if (!Tracked(fd))
        return;
    pthread_mutex_lock(&lock_);
    LogLine("%s\t%d\t%lld", op, fd, value);
    pthread_mutex_unlock(&lock_);
}

// Logged only when the truncation succeeds, with the new length.
#define FTRUNCATE(name, off_type)                                                                                      \
    int name(int fd, off_type length)                                                                                  \
    {                                                                                                                  \
        REAL(int, name, int, off_type)                                                                                 \
        const int rc = real_##name(fd, length);                                                                        \
        if (rc == 0)                                                                                                   \
            LogFd("truncate", fd, (long long)length);                                                                  \
        return rc;                                                                                                     \
    }
FTRUNCATE(ftruncate, off_t)
FTRUNCATE(ftruncate64, off64_t)

static int SkipSync(int fd)
{
    // Untracked descriptors are never skipped. A folder descriptor is matched only against dir:
    // rules and a file against file: rules; fnmatch is called without FNM_PATHNAME, so '*' also
    // matches '/'.
    const char* path = Tracked(fd);
    if (!path)
        return 0;
    for (int i = 0; i < skipCount_; ++i)
        if (skipKind_[i] == (fdDir_[fd] ? kSkipDir : kSkipFile) && fnmatch(skipRules_[i], path, 0) == 0) {
            pthread_mutex_lock(&lock_);
            LogLine("skipped\t%d", fd);
            pthread_mutex_unlock(&lock_);
            return 1;
        }
    return 0;
}

// The skip check comes before the real call, so a skipped sync never reaches the kernel, returns 0
// and is logged as "skipped"; a real sync is logged under its own name only when it succeeds.
#define FSYNC(name)                                                                                                    \
    int name(int fd)                                                                                                   \
    {                                                                                                                  \
        REAL(int, name, int)                                                                                           \
        if (SkipSync(fd))                                                                                              \
            return 0;                                                                                                  \
        const int rc = real_##name(fd);                                                                                \
        if (rc == 0)                                                                                                   \
            LogFd(#name, fd, 0);                                                                                       \
        return rc;                                                                                                     \
    }
FSYNC(fsync)
FSYNC(fdatasync)

static void LogAll(const char* op)
{
    // For lines that name no descriptor.
    if (!Active())
        return;
    pthread_mutex_lock(&lock_);
    LogLine("%s", op);
    pthread_mutex_unlock(&lock_);
}

// A whole-file-system sync left out when a rule matches the path of the
// descriptor it names (sync names none: the logged folder stands in).
static int SkipWholeSync(int fd)
{
    // A syncfs on an untracked descriptor falls back to matching root_, as sync does.
    const char* path = fd >= 0 ? Tracked(fd) : NULL;
    if (!Active())
        return 0;
    for (int i = 0; i < skipCount_; ++i)
        if (skipKind_[i] == kSkipFs && fnmatch(skipRules_[i], path ? path : root_, 0) == 0) {
            LogAll("skipped\t-1");
            return 1;
        }
    return 0;
}

// Logged as a plain "sync" with no descriptor, the same line that sync writes.
int syncfs(int fd)
{
    REAL(int, syncfs, int)
    if (SkipWholeSync(fd))
        return 0;
    const int rc = real_syncfs(fd);
    if (rc == 0)
        LogAll("sync");
    return rc;
}

// sync returns nothing, so it is logged after every call that isn't skipped.
void sync(void)
{
    REAL(void, sync, void)
    if (SkipWholeSync(-1))
        return;
    real_sync();
    LogAll("sync");
}

// The entry is logged and cleared before the real close, so it is gone by the time the number can
// be handed out again; this happens whatever the real close returns.
int close(int fd)
{
    REAL(int, close, int)
    if (Tracked(fd)) {
        pthread_mutex_lock(&lock_);
        LogLine("close\t%d", fd);
        free(fdPath_[fd]);
        fdPath_[fd] = NULL;
        pthread_mutex_unlock(&lock_);
    }
    return real_close(fd);
}

// Calls on names: resolved before the call (the name may be gone after).
static void LogNames(const char* op, int rc, const char* a, const char* b)
{
    // Logged only on success and when either name is in scope, so a rename from outside into the
    // root is recorded too.
    if (rc != 0 || !Active() || !(InScope(a) || (b && InScope(b))))
        return;
    const int saved = errno;
    pthread_mutex_lock(&lock_);
    if (b)
        LogLine("%s\t%s\t%s", op, a, b);
    else
        LogLine("%s\t%s", op, a);
    pthread_mutex_unlock(&lock_);
    errno = saved;
}

// Names are resolved only while active; when resolution fails, the call still runs but goes
// unlogged.
#define NAME_AT(dirfd, name, out) (Active() && Resolve(dirfd, name, out))

int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, unsigned flags)
{
    REAL(int, renameat2, int, const char*, int, const char*, unsigned)
    char a[PATH_MAX], b[PATH_MAX];
    // && short-circuits, so the second name is resolved only when the first was.
    const int ok = NAME_AT(olddirfd, oldpath, a) && NAME_AT(newdirfd, newpath, b);
    const int rc = real_renameat2(olddirfd, oldpath, newdirfd, newpath, flags);
    // RENAME_EXCHANGE keeps both names and swaps what they point to, so it gets its own operation.
    if (ok)
        LogNames(flags & RENAME_EXCHANGE ? "exchange" : "rename", rc, a, b);
    return rc;
}

int renameat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath)
{
    REAL(int, renameat, int, const char*, int, const char*)
    char a[PATH_MAX], b[PATH_MAX];
    const int ok = NAME_AT(olddirfd, oldpath, a) && NAME_AT(newdirfd, newpath, b);
    const int rc = real_renameat(olddirfd, oldpath, newdirfd, newpath);
    if (ok)
        LogNames("rename", rc, a, b);
    return rc;
}

int rename(const char* oldpath, const char* newpath)
{
    REAL(int, rename, const char*, const char*)
    char a[PATH_MAX], b[PATH_MAX];
    const int ok = NAME_AT(AT_FDCWD, oldpath, a) && NAME_AT(AT_FDCWD, newpath, b);
    const int rc = real_rename(oldpath, newpath);
    if (ok)
        LogNames("rename", rc, a, b);
    return rc;
}

int unlinkat(int dirfd, const char* path, int flags)
{
    REAL(int, unlinkat, int, const char*, int)
    char a[PATH_MAX];
    const int ok = NAME_AT(dirfd, path, a);
    const int rc = real_unlinkat(dirfd, path, flags);
    // AT_REMOVEDIR turns an unlinkat into a folder removal.
    if (ok)
        LogNames(flags & AT_REMOVEDIR ? "rmdir" : "unlink", rc, a, NULL);
    return rc;
}

// Wrapper for single-name calls relative to the current folder.
#define ONE_NAME(name, op)                                                                                             \
    int name(const char* path)                                                                                         \
    {                                                                                                                  \
        REAL(int, name, const char*)                                                                                   \
        char a[PATH_MAX];                                                                                              \
        const int ok = NAME_AT(AT_FDCWD, path, a);                                                                     \
        const int rc = real_##name(path);                                                                              \
        if (ok)                                                                                                        \
            LogNames(op, rc, a, NULL);                                                                                 \
        return rc;                                                                                                     \
    }
ONE_NAME(unlink, "unlink")
ONE_NAME(rmdir, "rmdir")

int mkdirat(int dirfd, const char* path, mode_t mode)
{
    REAL(int, mkdirat, int, const char*, mode_t)
    char a[PATH_MAX];
    const int ok = NAME_AT(dirfd, path, a);
    const int rc = real_mkdirat(dirfd, path, mode);
    if (ok)
        LogNames("mkdir", rc, a, NULL);
    return rc;
}

// Forwards to the mkdirat wrapper, so the logging lives in one place; link and symlink below do
// the same.
int mkdir(const char* path, mode_t mode) { return mkdirat(AT_FDCWD, path, mode); }

int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, int flags)
{
    REAL(int, linkat, int, const char*, int, const char*, int)
    char a[PATH_MAX], b[PATH_MAX];
    const int ok = NAME_AT(olddirfd, oldpath, a) && NAME_AT(newdirfd, newpath, b);
    const int rc = real_linkat(olddirfd, oldpath, newdirfd, newpath, flags);
    if (ok)
        LogNames("link", rc, a, b);
    return rc;
}

int link(const char* oldpath, const char* newpath) { return linkat(AT_FDCWD, oldpath, AT_FDCWD, newpath, 0); }

// The target is logged as given and not resolved, since a link stores its target as text.
int symlinkat(const char* target, int dirfd, const char* path)
{
    REAL(int, symlinkat, const char*, int, const char*)
    char a[PATH_MAX];
    const int ok = NAME_AT(dirfd, path, a);
    const int rc = real_symlinkat(target, dirfd, path);
    if (ok)
        LogNames("symlink", rc, a, target);
    return rc;
}

int symlink(const char* target, const char* path) { return symlinkat(target, AT_FDCWD, path); }

// Extended attributes (the DOS attributes live in user.dos.attrib).
static void LogAttr(int rc, const char* path, const char* name, const void* value, size_t size)
{
    // path is NULL when resolution failed or the descriptor is untracked. A set copies the value
    // to the data file; a removal passes no value and is logged with size and offset -1.
    if (rc != 0 || !path || !Active() || !InScope(path))
        return;
    const int saved = errno;
    pthread_mutex_lock(&lock_);
    const long long at = value ? LogData(value, size) : -1;
    LogLine("xattr\t%s\t%lld\t%lld\t%s", name, value ? (long long)size : -1LL, at, path);
    pthread_mutex_unlock(&lock_);
    errno = saved;
}

// The path comes from the descriptor's entry, so only tracked descriptors are logged.
int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags)
{
    REAL(int, fsetxattr, int, const char*, const void*, size_t, int)
    const int rc = real_fsetxattr(fd, name, value, size, flags);
    LogAttr(rc, Tracked(fd), name, value, size);
    return rc;
}

// Resolve keeps the last component as given, so for lsetxattr the logged path is the link itself.
#define SETXATTR(name)                                                                                                 \
    int name(const char* path, const char* attr, const void* value, size_t size, int flags)                            \
    {                                                                                                                  \
        REAL(int, name, const char*, const char*, const void*, size_t, int)                                            \
        char a[PATH_MAX];                                                                                              \
        const int ok = NAME_AT(AT_FDCWD, path, a);                                                                     \
        const int rc = real_##name(path, attr, value, size, flags);                                                    \
        LogAttr(rc, ok ? a : NULL, attr, value, size);                                                                 \
        return rc;                                                                                                     \
    }
SETXATTR(setxattr)
SETXATTR(lsetxattr)

int fremovexattr(int fd, const char* name)
{
    REAL(int, fremovexattr, int, const char*)
    const int rc = real_fremovexattr(fd, name);
    LogAttr(rc, Tracked(fd), name, NULL, 0);
    return rc;
}

// Logged like a set, but with no value, which LogAttr writes as -1.
int removexattr(const char* path, const char* attr)
{
    REAL(int, removexattr, const char*, const char*)
    char a[PATH_MAX];
    const int ok = NAME_AT(AT_FDCWD, path, a);
    const int rc = real_removexattr(path, attr);
    LogAttr(rc, ok ? a : NULL, attr, NULL, 0);
    return rc;
}
