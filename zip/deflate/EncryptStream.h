// TZpDfEncryptStream: a write-only stream that encrypts what passes through
// it (traditional zip encryption) on its way to a target.
#pragma once

#include <string>
#include <vector>

#include "platform/Stream.h"
#include "zip/deflate/TraditionalCipher.h"

class TZpDfEncryptStream : public TStream {
public:
    // Writes the 12-byte header to the target at once.
    TZpDfEncryptStream(TStream& target, const std::string& password, uint32_t checkValue);

    // Refused: the stream is write-only.
    size_t Read(std::span<uint8_t> buffer) override;
    // Encrypts a copy and writes it; returns the target's count. A short
    // write leaves the key state ahead of the target, so the entry is lost
    // either way (the caller's write fails).
    size_t Write(std::span<const uint8_t> buffer) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override { return target_.Seek(offset, origin); }
    int64_t Size() override { return target_.Size(); }

private:
    TStream& target_;
    TZpZipEncryptEngine engine_;
    std::vector<uint8_t> buffer_;
};
