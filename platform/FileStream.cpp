/*
 * Wraps a host descriptor as a TStream that keeps its own position and reads and writes at it with
 * pread and pwrite, so no seek is ever issued. A stream opened for reading only (fmOpenRead, or
 * OpenRegular) gets a 64 KiB window: Read then goes through ReadBuffered, which copies from the
 * window, refills it at the needed offset, or for a request of a window or more reads straight
 * into the caller's buffer. Such a stream also measures its size once and keeps it. Failures
 * become EStreamError or its open and create subclasses, naming the file as the caller showed it.
 */
#include "platform/FileStream.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string SystemText(int error) { return std::strerror(error); }

// Large enough to take a run of small entries in one read, small enough
// that a reader which seeks about wastes little.
constexpr size_t kWindowSize = 64 * 1024;

// What a non-regular entry is, in the user's words; "" for a regular file.
std::string KindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return {};
    if (S_ISLNK(mode))
        return "It is a link, not a file.";
    if (S_ISFIFO(mode))
        return "It is a pipe, not a file.";
    if (S_ISSOCK(mode))
        return "It is a socket, not a file.";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "It is a device, not a file.";
    // Every other type, a folder among them, is reported with the system's is-a-directory text.
    return SystemText(EISDIR);
}

} // namespace

std::unique_ptr<THostFileStream> THostFileStream::OpenRegular(const std::string& hostPath, const std::string& shownName)
{
    // Builds the exception without throwing it; each caller throws what it returns.
    const auto refuse = [&](const std::string& why) {
        return EFOpenError("Cannot open file \"" + (shownName.empty() ? hostPath : shownName) + "\". " + why);
    };
    // A device is not even opened (opening some has effects); the checks on
    // the descriptor close the gap to a swap made after this look.
    struct stat st { };
    if (::lstat(hostPath.c_str(), &st) != 0)
        throw refuse(SystemText(errno));
    if (const std::string kind = KindOf(st.st_mode); !kind.empty())
        throw refuse(kind);
    // O_NOFOLLOW makes a link swapped in after the lstat fail with ELOOP, reported as a link;
    // O_NONBLOCK keeps a pipe swapped in from blocking the open while it waits for a writer.
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw refuse(errno == ELOOP ? KindOf(S_IFLNK) : SystemText(errno));
    // Made before the checks below so that a throw closes the descriptor through the stream's
    // destructor.
    auto stream = std::make_unique<THostFileStream>(fd, hostPath, shownName);
    if (::fstat(fd, &st) != 0)
        throw refuse(SystemText(errno));
    if (const std::string kind = KindOf(st.st_mode); !kind.empty())
        throw refuse(kind);
    // O_NONBLOCK served only the open; it is cleared so reads behave as plain blocking reads.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw refuse(SystemText(errno));
    stream->window_ = std::make_unique_for_overwrite<uint8_t[]>(kWindowSize);
    return stream;
}

THostFileStream::THostFileStream(const std::string& hostPath, TFileMode mode, const std::string& shownName)
    : hostPath_(hostPath), shownName_(shownName.empty() ? hostPath : shownName)
{
    int flags = O_CLOEXEC;
    switch (mode) {
    case fmOpenRead: flags |= O_RDONLY; break;
    case fmOpenWrite: flags |= O_WRONLY; break;
    case fmOpenReadWrite: flags |= O_RDWR; break;
    case fmCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    }
    fd_ = ::open(hostPath.c_str(), flags, 0666);
    // errno is saved before building the message, which could change it.
    if (fd_ < 0) {
        const int error = errno;
        if (mode == fmCreate)
            throw EFCreateError("Cannot create file \"" + shownName_ + "\". " + SystemText(error));
        throw EFOpenError("Cannot open file \"" + shownName_ + "\". " + SystemText(error));
    }
    struct stat st { };
    // A folder opens read-only without error, so it is caught here; a constructor that throws runs
    // no destructor, hence the close.
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        throw EFOpenError("Cannot open file \"" + shownName_ + "\". " + SystemText(EISDIR));
    }
    if (mode == fmOpenRead)
        window_ = std::make_unique_for_overwrite<uint8_t[]>(kWindowSize);
}

THostFileStream::THostFileStream(int handle, const std::string& hostPath, const std::string& shownName)
    : hostPath_(hostPath), shownName_(shownName.empty() ? hostPath : shownName), fd_(handle)
{
}

THostFileStream::~THostFileStream()
{
    if (fd_ >= 0)
        ::close(fd_);
}

size_t THostFileStream::ReadAt(int64_t position, std::span<uint8_t> buffer)
{
    size_t done = 0;
    while (done < buffer.size()) {
        // Loops until the buffer is full, retrying on EINTR, so fewer bytes than asked are
        // returned only at end of file.
        const ssize_t n = ::pread(fd_, buffer.data() + done, buffer.size() - done, static_cast<off_t>(position + done));
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EStreamError("Read error on \"" + shownName_ + "\". " + SystemText(errno));
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

size_t THostFileStream::ReadBuffered(std::span<uint8_t> buffer)
{
    size_t done = 0;
    while (done < buffer.size()) {
        // With the window at [0, 65536), position 65530 and 10 bytes asked, 6 are copied, then at
        // 65536 falls outside, the window is refilled from 65536 and the last 4 come from it.
        const int64_t at = position_ + static_cast<int64_t>(done);
        if (at >= windowStart_ && at < windowStart_ + static_cast<int64_t>(windowLength_)) {
            const size_t offset = static_cast<size_t>(at - windowStart_);
            const size_t n = std::min(windowLength_ - offset, buffer.size() - done);
            std::memcpy(buffer.data() + done, window_.get() + offset, n);
            done += n;
            continue;
        }
        const std::span<uint8_t> rest = buffer.subspan(done);
        // A request as large as the window bypasses it and ends the loop, since ReadAt reads up to
        // end of file anyway.
        if (rest.size() >= kWindowSize) {
            done += ReadAt(at, rest);
            break;
        }
        // Cleared before the read so that a throw from ReadAt leaves no window claiming bytes at
        // the new start.
        windowLength_ = 0;
        windowStart_ = at;
        windowLength_ = ReadAt(at, {window_.get(), kWindowSize});
        if (windowLength_ == 0)
            break;
    }
    return done;
}

size_t THostFileStream::Read(std::span<uint8_t> buffer)
{
    const size_t n = window_ ? ReadBuffered(buffer) : ReadAt(position_, buffer);
    position_ += static_cast<int64_t>(n);
    return n;
}

size_t THostFileStream::Write(std::span<const uint8_t> buffer)
{
    // A write on a read-only descriptor fails below; the window stays true.
    size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::pwrite(fd_, buffer.data() + done, buffer.size() - done,
                                   static_cast<off_t>(position_ + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Running out of space is not thrown: a partial write returns its count and a write of
            // nothing returns 0, leaving the short count for the caller to judge.
            if (errno == ENOSPC && done > 0)
                break;
            if (errno == ENOSPC)
                return 0;
            throw EStreamError("Write error on \"" + shownName_ + "\". " + SystemText(errno));
        }
        done += static_cast<size_t>(n);
    }
    position_ += static_cast<int64_t>(done);
    return done;
}

int64_t THostFileStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int64_t base = 0;
    switch (origin) {
    case soFromBeginning: base = 0; break;
    case soFromCurrent: base = position_; break;
    case soFromEnd: base = Size(); break;
    default: throw EStreamError("Invalid stream origin " + std::to_string(static_cast<int>(origin)));
    }
    // Rejects a result below 0 or beyond INT64_MAX; a position past the end of the file is
    // allowed.
    if ((offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset))
        throw EStreamError("Seek error on \"" + shownName_ + "\". " + SystemText(EINVAL));
    position_ = base + offset;
    return position_;
}

int64_t THostFileStream::Size()
{
    // A read-only stream answers with the size first measured, so growth of the file afterwards is
    // not seen.
    if (window_ && readOnlySize_ >= 0)
        return readOnlySize_;
    struct stat st { };
    if (::fstat(fd_, &st) != 0)
        throw EStreamError("Cannot get size of \"" + shownName_ + "\". " + SystemText(errno));
    if (window_)
        readOnlySize_ = static_cast<int64_t>(st.st_size);
    return static_cast<int64_t>(st.st_size);
}

void THostFileStream::SetSize(int64_t size)
{
    // The window is dropped before truncating, since a shrunk file would no longer hold its bytes.
    windowLength_ = 0;
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0)
        throw EStreamError("Cannot set size of \"" + shownName_ + "\". " + SystemText(errno));
}
