/*
 * Encrypts data on its way to a target stream. The constructor writes the cipher header made from
 * the password and check value, and each Write encrypts a copy through the same engine state
 * before passing it on.
 */
#include "zip/deflate/EncryptStream.h"

#include <algorithm>
#include <array>

#include "zip/deflate/Errors.h"

TZpDfEncryptStream::TZpDfEncryptStream(TStream& target, const std::string& password, uint32_t checkValue)
    : target_(target)
{
    std::array<uint8_t, kZpCryptHeaderSize> header;
    engine_.CreateHeader(header, password, checkValue);
    target_.WriteBuffer(header);
}

size_t TZpDfEncryptStream::Read(std::span<uint8_t>)
{
    throw EZpAssertionFailed("TZpDfEncryptStream.Read: the stream is write-only");
}

size_t TZpDfEncryptStream::Write(std::span<const uint8_t> buffer)
{
    // The scratch buffer grows to the largest write seen and is reused, so the caller's data is
    // never changed.
    if (buffer_.size() < buffer.size())
        buffer_.resize(buffer.size());
    const std::span<uint8_t> copy(buffer_.data(), buffer.size());
    std::copy(buffer.begin(), buffer.end(), copy.begin());
    engine_.EncodeBuffer(copy);
    return target_.Write(copy);
}
