// Traditional zip encryption: the three-key stream cipher, its 12-byte
// entry header, and the two key engines the encrypting and decrypting
// streams run on.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

constexpr size_t kZpCryptHeaderSize = 12;

// The bytes a password contributes to the keys: each UTF-16 code unit of
// the (UTF-8) text gives its low 8 bits, so characters above U+00FF lose
// their high byte. Bytes that are not valid UTF-8 count as themselves.
std::string ZpPasswordBytes(std::string_view password);

// The key state shared by both directions.
class TZpCryptKeys {
public:
    // Keys of the password (its bytes by ZpPasswordBytes).
    void Reset(std::string_view password);
    void Update(uint8_t plain)
    {
        keys_[0] = CrcStep(keys_[0], plain);
        keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
        keys_[2] = CrcStep(keys_[2], static_cast<uint8_t>(keys_[1] >> 24));
    }
    uint8_t StreamByte() const
    {
        const uint32_t t = (keys_[2] & 0xFFFF) | 2;
        return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
    }
    uint8_t Encrypt(uint8_t plain)
    {
        const uint8_t c = plain ^ StreamByte();
        Update(plain);
        return c;
    }
    uint8_t Decrypt(uint8_t cipher)
    {
        const uint8_t p = cipher ^ StreamByte();
        Update(p);
        return p;
    }
    void Encrypt(std::span<uint8_t> bytes);
    void Decrypt(std::span<uint8_t> bytes);

private:
    static uint32_t CrcStep(uint32_t crc, uint8_t byte);
    std::array<uint32_t, 3> keys_{};
};

// Writing side: the header, then the entry's bytes in the same key state.
class TZpZipEncryptEngine {
public:
    // Fills the 12 header bytes: 10 bytes from the system's cryptographic
    // generator, then bits 16-23 and 24-31 of checkValue, all encrypted.
    void CreateHeader(std::span<uint8_t, kZpCryptHeaderSize> header, std::string_view password, uint32_t checkValue);
    // Encrypts in place; only after CreateHeader.
    void EncodeBuffer(std::span<uint8_t> bytes);

private:
    TZpCryptKeys keys_;
    bool ready_ = false;
};

// Reading side: the header check, then the entry's bytes.
class TZpZipDecryptEngine {
public:
    // Decrypts a copy of the header; true when its byte 11 equals bits
    // 24-31 of checkValue. The key state then continues into Decode.
    bool VerifyHeader(std::span<const uint8_t, kZpCryptHeaderSize> header, std::string_view password,
                      uint32_t checkValue);
    // Decrypts in place; only after a successful VerifyHeader.
    void Decode(std::span<uint8_t> bytes);

private:
    TZpCryptKeys keys_;
    bool ready_ = false;
};
