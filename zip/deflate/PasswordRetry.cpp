/*
 * Tries a password, then passwords supplied by a request callback, until a check accepts one.
 * CheckHeader uses this to verify the 12-byte traditional-cipher header of an encrypted entry.
 */
#include "zip/deflate/PasswordRetry.h"

#include <array>

#include "zip/deflate/Errors.h"

std::string ZpTryPasswords(std::string password, int attempts, const TZpPasswordRequest& request,
                           const std::function<bool(const std::string&)>& attempt)
{
    auto ask = [&] {
        std::string next;
        // No request, a refused request and an empty reply each end the attempts.
        if (!request || !request(next) || next.empty())
            throw EZpZipInvalidPassword();
        password = std::move(next);
    };
    // At least one attempt is made even when attempts is zero or less; asking for a password
    // happens within the same attempt.
    for (int i = 0; i < std::max(attempts, 1); ++i) {
        if (password.empty() || i > 0)
            ask();
        if (attempt(password))
            return password;
    }
    throw EZpZipInvalidPassword();
}

TZpZDecoder::TZpZDecoder(std::string password, bool verifyOneByte, uint32_t checkValue, TStream& archiveStream,
                         int retries, TZpPasswordRequest request)
    : password_(std::move(password)),
      verifyOneByte_(verifyOneByte),
      checkValue_(checkValue),
      stream_(archiveStream),
      retries_(retries),
      request_(std::move(request))
{
}

void TZpZDecoder::CheckHeader()
{
    // Read once and tried with every password: no seeking back, so a
    // header cut by a disk boundary of a spanned set is read only once.
    std::array<uint8_t, kZpCryptHeaderSize> header;
    size_t got = 0;
    while (got < header.size()) {
        const size_t n = stream_.Read(std::span<uint8_t>(header).subspan(got));
        if (n == 0)
            throw EZpTruncated();
        got += n;
    }
    password_ = ZpTryPasswords(password_, retries_, request_, [&](const std::string& password) {
        // Decryption works in place, so each attempt uses a fresh copy of the header. The keys are
        // left as they stand after the accepted header, ready for Decode.
        std::array<uint8_t, kZpCryptHeaderSize> plain = header;
        keys_.Reset(password);
        keys_.Decrypt(plain);
        return plain[11] == static_cast<uint8_t>(checkValue_ >> 24) &&
               (verifyOneByte_ || plain[10] == static_cast<uint8_t>(checkValue_ >> 16));
    });
}
