// A stream on a new, uniquely and shortly named file (prefix, hex digits,
// ".TMP"), readable by its owner only and removed if the process is
// interrupted, opened for reading and writing. The file is deleted when the
// stream is destroyed, unless it was moved into place.
#pragma once

#include <memory>
#include <string>

#include "platform/FileStream.h"
#include "platform/StagedFiles.h"
#include "platform/Stream.h"

class TZpTempFileStream : public TStream {
public:
    // folder "" means the system's temporary folder.
    explicit TZpTempFileStream(const std::string& folder, const std::string& prefix = "VMS");
    // Staging for target: when no file of that name exists, the target
    // itself is made (privately, and removed unless moved into place);
    // otherwise a staged file in folder (the target's).
    static std::unique_ptr<TZpTempFileStream> For(const std::string& target, const std::string& folder,
                                                  const std::string& prefix);
    // The first half of For: the target itself when it can be made new
    // (nothing of that name exists), else nothing.
    static std::unique_ptr<TZpTempFileStream> NewTarget(const std::string& target);
    ~TZpTempFileStream() override;

    size_t Read(std::span<uint8_t> buffer) override { return file_->Read(buffer); }
    size_t Write(std::span<const uint8_t> buffer) override { return file_->Write(buffer); }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override { return file_->Seek(offset, origin); }
    int64_t Size() override { return file_->Size(); }
    void SetSize(int64_t size) override { file_->SetSize(size); }

    // Closes the file (its data is then on disk); the stream cannot be used
    // afterwards except to be moved or destroyed.
    void Close();
    // Closes the file and renames it over target in one step; false (the
    // file stays staged) when the target cannot be replaced.
    bool MoveTo(const std::string& target);
    // The same, with the permissions of any new file, and the DOS date and
    // time and attributes given (set on the open file: nothing looks the
    // name up again).
    bool MoveTo(const std::string& target, uint32_t dosDateTime, uint32_t attributes);
    const std::string& FileName() const { return fileName_; }

private:
    TZpTempFileStream() = default;

    std::string fileName_;
    std::unique_ptr<THostFileStream> file_;
    TStagedFile watch_;
};
