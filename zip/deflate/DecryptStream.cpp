/*
 * Decrypts an entry's bytes in place as they are read from the source. VerifyHeader must consume
 * and accept the kZpCryptHeaderSize header before Read is allowed, and Write always throws.
 */
#include "zip/deflate/DecryptStream.h"

#include <array>

#include "zip/deflate/Errors.h"

TZpDfDecryptStream::TZpDfDecryptStream(TStream& source, std::string password, uint32_t checkValue)
    : source_(source), password_(std::move(password)), checkValue_(checkValue)
{
}

bool TZpDfDecryptStream::VerifyHeader()
{
    std::array<uint8_t, kZpCryptHeaderSize> header;
    const int64_t start = source_.Position();
    size_t got = 0;
    // A source may return fewer bytes than asked for, hence the loop. A zero return means the
    // source ended, which leaves got short and fails the check.
    while (got < header.size()) {
        const size_t n = source_.Read(std::span<uint8_t>(header).subspan(got));
        if (n == 0)
            break;
        got += n;
    }
    verified_ = got == header.size() && engine_.VerifyHeader(header, password_, checkValue_);
    if (!verified_)
        source_.SetPosition(start);
    return verified_;
}

size_t TZpDfDecryptStream::Read(std::span<uint8_t> buffer)
{
    ZpAssert(verified_, "TZpDfDecryptStream.Read: the stream header has not been verified");
    const size_t n = source_.Read(buffer);
    // Only the n bytes actually read go to the engine.
    engine_.Decode(buffer.first(n));
    return n;
}

size_t TZpDfDecryptStream::Write(std::span<const uint8_t>)
{
    throw EZpAssertionFailed("TZpDfDecryptStream.Write: the stream is read-only");
}
