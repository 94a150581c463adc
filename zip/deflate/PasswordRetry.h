// Password attempts for encrypted entries, and TZpZDecoder, the decryptor
// the legacy decoders read through.
#pragma once

#include <functional>
#include <string>

#include "platform/Stream.h"
#include "zip/deflate/TraditionalCipher.h"

// Asked for another password after a failed attempt; true with a new
// (non-empty) one, false when there is none to try.
using TZpPasswordRequest = std::function<bool(std::string& password)>;

// Tries password (asking first when it is empty), then the passwords the
// request gives, at most attempts times in all, until attempt accepts one;
// returns that one. Raises EZpZipInvalidPassword when none was accepted.
std::string ZpTryPasswords(std::string password, int attempts, const TZpPasswordRequest& request,
                           const std::function<bool(const std::string&)>& attempt);

class TZpZDecoder {
public:
    // checkValue: the entry's CRC-32, or its time shifted left by 16 when
    // the entry has a data descriptor. With verifyOneByte only header byte
    // 11 is compared, else bytes 10 and 11.
    TZpZDecoder(std::string password, bool verifyOneByte, uint32_t checkValue, TStream& archiveStream, int retries,
                TZpPasswordRequest request);

    // Reads the 12 header bytes at the stream's position, with retries;
    // leaves the stream after them. Raises EZpZipInvalidPassword.
    void CheckHeader();
    // Decrypts in place, continuing after the header.
    void Decode(std::span<uint8_t> bytes) { keys_.Decrypt(bytes); }
    // The password the header was accepted with.
    const std::string& Password() const { return password_; }

private:
    std::string password_;
    bool verifyOneByte_;
    uint32_t checkValue_;
    TStream& stream_;
    int retries_;
    TZpPasswordRequest request_;
    TZpCryptKeys keys_;
};
