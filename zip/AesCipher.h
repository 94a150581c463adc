// AES-encrypted entries (method 99 with the 0x9901 extra block, AE-1 and
// AE-2): the block's fields, the key derivation, the counter-mode cipher
// and the authentication code, all over the system's libcrypto.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

constexpr uint16_t kZpMethodAes = 99;
constexpr size_t kZpAesVerifierSize = 2;
constexpr size_t kZpAesCodeSize = 10;

// The 0x9901 block: format version (1: AE-1, the CRC is kept; 2: AE-2,
// the CRC is 0), key strength (1, 2, 3: 128, 192, 256 bits) and the method
// the data was compressed with.
struct TZpAesInfo {
    uint16_t Version = 2;
    uint8_t Strength = 3;
    uint16_t Method = 8;

    // From an extra field; false when it holds no valid block.
    bool Parse(const std::string& extra);
    // The block (tag, length, data).
    std::string Block() const;
    size_t KeyLength() const { return 8 + 8 * size_t(Strength); }
    size_t SaltLength() const { return KeyLength() / 2; }
    // Salt, verifier and code around the encrypted data.
    size_t Overhead() const { return SaltLength() + kZpAesVerifierSize + kZpAesCodeSize; }
};

// Keys for one entry from its password and salt. Crypt works both ways (a
// counter-mode stream: the little-endian block counter starts at 1);
// Authenticate takes the encrypted bytes in order, Code gives the first 10
// bytes of their HMAC-SHA1.
class TZpAesCipher {
public:
    TZpAesCipher(uint8_t strength, const std::string& password, std::span<const uint8_t> salt);
    ~TZpAesCipher();
    TZpAesCipher(const TZpAesCipher&) = delete;
    TZpAesCipher& operator=(const TZpAesCipher&) = delete;

    std::array<uint8_t, kZpAesVerifierSize> Verifier() const { return verifier_; }
    void Crypt(std::span<uint8_t> bytes);
    void Authenticate(std::span<const uint8_t> encrypted);
    std::array<uint8_t, kZpAesCodeSize> Code();
    // Compares in constant time.
    bool CodeMatches(std::span<const uint8_t> code);

private:
    struct TState;
    std::unique_ptr<TState> state_;
    std::array<uint8_t, kZpAesVerifierSize> verifier_{};
};
