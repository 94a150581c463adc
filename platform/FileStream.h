// A stream over a host file, opened by its host path. The Windows-path
// TFileStream of the file layer builds on it.
#pragma once

#include <memory>
#include <string>

#include "platform/Stream.h"

class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

enum TFileMode { fmOpenRead, fmOpenWrite, fmOpenReadWrite, fmCreate };

class THostFileStream : public TStream {
public:
    // fmCreate makes a new empty file (truncating one that exists). The
    // message of a failure names the file as the caller gave it (shownName,
    // or the host path when that is empty).
    THostFileStream(const std::string& hostPath, TFileMode mode, const std::string& shownName = {});
    // Takes over a descriptor of hostPath just opened (closed with the
    // stream); the stream starts at offset 0.
    THostFileStream(int handle, const std::string& hostPath, const std::string& shownName);
    ~THostFileStream() override;
    // Opens a file for reading only when it is a regular file: a link is not
    // followed and a pipe or device is never waited on. Anything else raises
    // EFOpenError saying what it is.
    static std::unique_ptr<THostFileStream> OpenRegular(const std::string& hostPath, const std::string& shownName);

    size_t Read(std::span<uint8_t> buffer) override;
    size_t Write(std::span<const uint8_t> buffer) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;
    void SetSize(int64_t size) override;

    const std::string& HostPath() const { return hostPath_; }
    // For calls that do not move the position (dates, attributes, sync):
    // the stream keeps its position itself and reads and writes at it.
    int Handle() const { return fd_; }

private:
    size_t ReadAt(int64_t position, std::span<uint8_t> buffer);
    size_t ReadBuffered(std::span<uint8_t> buffer);

    std::string hostPath_;
    std::string shownName_;
    int fd_ = -1;
    // The position, kept here so a read or write needs no seek and a
    // position query no call at all.
    int64_t position_ = 0;
    // A file opened only for reading is read through a window: an archive is
    // read in many small pieces (headers, names, short entries). Invariant:
    // window_[0, windowLength_) holds the file's bytes from windowStart_
    // (nothing else writes through this descriptor).
    std::unique_ptr<uint8_t[]> window_;
    int64_t windowStart_ = 0;
    size_t windowLength_ = 0;
    // Such a file is read as it was when first measured (an archive asked
    // for its size before every entry); -1 until then.
    int64_t readOnlySize_ = -1;
};
