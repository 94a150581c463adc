// TZpDfDecryptStream: a read-only stream that decrypts an entry's data
// (traditional zip encryption) as it is read from a source.
#pragma once

#include <string>

#include "platform/Stream.h"
#include "zip/deflate/TraditionalCipher.h"

class TZpDfDecryptStream : public TStream {
public:
    TZpDfDecryptStream(TStream& source, std::string password, uint32_t checkValue);

    // Reads the 12 header bytes and checks them against the password. On
    // failure (or when the source ends inside the header) the source is put
    // back where it was and the answer is false.
    bool VerifyHeader();

    // Decrypted bytes; refused before a successful VerifyHeader.
    size_t Read(std::span<uint8_t> buffer) override;
    // Refused: the stream is read-only.
    size_t Write(std::span<const uint8_t> buffer) override;
    // Passed to the source. Moving does not move the key state: reads after
    // a seek anywhere but back to where the last read ended decrypt wrongly.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override { return source_.Seek(offset, origin); }
    int64_t Size() override { return source_.Size(); }

private:
    TStream& source_;
    std::string password_;
    uint32_t checkValue_;
    TZpZipDecryptEngine engine_;
    bool verified_ = false;
};
