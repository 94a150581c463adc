/*
 * Derives an entry's AES key, HMAC key and password verifier from the password and salt with
 * PBKDF2-HMAC-SHA1, then runs a counter-mode stream and an HMAC-SHA1 over the encrypted bytes, all
 * through OpenSSL. TZpAesInfo reads and writes the extra block that gives the version, key
 * strength and compression method. One cipher is built per entry, and Crypt and Authenticate may
 * then be called on successive pieces. Code or CodeMatches closes the MAC at the end. Any OpenSSL
 * failure throws through CryptoFailed.
 */
#include "zip/AesCipher.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <vector>

#include "zip/ZipRecords.h"
#include "zip/deflate/Errors.h"

namespace {

constexpr int kIterations = 1000;

[[noreturn]] void CryptoFailed()
{
    throw EZpException("The system's crypto library refused an AES operation", zmcInvalidPassword);
}

} // namespace

bool TZpAesInfo::Parse(const std::string& extra)
{
    bool found = false;
    const std::string block = ZpExtraBlock(extra, kZpExtraAes, found);
    // The block data is the version (2 bytes), the letters AE, the strength (1 byte) and the
    // method (2 bytes), so it needs at least 7 bytes.
    if (!found || block.size() < 7 || block[2] != 'A' || block[3] != 'E')
        return false;
    const auto* p = reinterpret_cast<const uint8_t*>(block.data());
    Version = ZpGet16(p);
    Strength = p[4];
    Method = ZpGet16(p + 5);
    return (Version == 1 || Version == 2) && Strength >= 1 && Strength <= 3;
}

std::string TZpAesInfo::Block() const
{
    std::string data(7, '\0');
    auto* p = reinterpret_cast<uint8_t*>(data.data());
    ZpPut16(p, Version);
    p[2] = 'A';
    p[3] = 'E';
    p[4] = Strength;
    ZpPut16(p + 5, Method);
    return ZpExtraBlockOf(kZpExtraAes, data);
}

struct TZpAesCipher::TState {
    EVP_CIPHER_CTX* cipher = nullptr;
    EVP_MAC* macType = nullptr;
    EVP_MAC_CTX* mac = nullptr;
    uint64_t counter = 0;
    std::array<uint8_t, 16> stream{};
    // 16 means no keystream is left over, so the first Crypt starts a fresh block with counter 1.
    size_t used = 16; // bytes of stream already used
    std::vector<uint8_t> blocks;

    ~TState()
    {
        EVP_CIPHER_CTX_free(cipher);
        EVP_MAC_CTX_free(mac);
        EVP_MAC_free(macType);
    }
};

TZpAesCipher::TZpAesCipher(uint8_t strength, const std::string& password, std::span<const uint8_t> salt)
    : state_(std::make_unique<TState>())
{
    // Strengths 1, 2 and 3 give 16, 24 and 32-byte keys. For strength 3 the 66 derived bytes are
    // the AES key (0–31), the HMAC key (32–63) and the verifier (64–65).
    const size_t keyLength = 8 + 8 * size_t(strength);
    std::vector<uint8_t> keys(2 * keyLength + kZpAesVerifierSize);
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), kIterations, EVP_sha1(), static_cast<int>(keys.size()),
                          keys.data()) != 1)
        CryptoFailed();
    std::copy_n(keys.begin() + 2 * static_cast<ptrdiff_t>(keyLength), kZpAesVerifierSize, verifier_.begin());

    // ECB applied to counter blocks yields the counter-mode keystream. Padding is turned off
    // because Crypt always passes whole 16-byte blocks.
    const EVP_CIPHER* type = strength == 1 ? EVP_aes_128_ecb() : strength == 2 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    state_->cipher = EVP_CIPHER_CTX_new();
    if (!state_->cipher || EVP_EncryptInit_ex(state_->cipher, type, nullptr, keys.data(), nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(state_->cipher, 0) != 1)
        CryptoFailed();

    state_->macType = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    state_->mac = state_->macType ? EVP_MAC_CTX_new(state_->macType) : nullptr;
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    if (!state_->mac || EVP_MAC_init(state_->mac, keys.data() + keyLength, keyLength, params) != 1)
        CryptoFailed();
    // Wipes the derived keys once both contexts hold their own copies.
    OPENSSL_cleanse(keys.data(), keys.size());
}

TZpAesCipher::~TZpAesCipher() = default;

void TZpAesCipher::Crypt(std::span<uint8_t> bytes)
{
    TState& s = *state_;
    size_t at = 0;
    // Finish the block begun by the last call.
    while (at < bytes.size() && s.used < 16)
        bytes[at++] ^= s.stream[s.used++];
    if (at == bytes.size())
        return;
    // The rest in one pass: counter blocks for all of it, encrypted at once.
    const size_t count = (bytes.size() - at + 15) / 16;
    s.blocks.assign(count * 16, 0);
    for (size_t i = 0; i < count; ++i) {
        ++s.counter;
        ZpPut64(&s.blocks[i * 16], s.counter);
    }
    int outLength = 0;
    if (EVP_EncryptUpdate(s.cipher, s.blocks.data(), &outLength, s.blocks.data(), static_cast<int>(s.blocks.size())) !=
            1 ||
        outLength != static_cast<int>(s.blocks.size()))
        CryptoFailed();
    const size_t rest = bytes.size() - at;
    for (size_t i = 0; i < rest; ++i)
        bytes[at + i] ^= s.blocks[i];
    // What the last block has left over serves the next call.
    const size_t tail = rest % 16;
    std::copy_n(s.blocks.end() - 16, 16, s.stream.begin());
    s.used = tail == 0 ? 16 : tail;
}

void TZpAesCipher::Authenticate(std::span<const uint8_t> encrypted)
{
    // An empty span skips the update.
    if (!encrypted.empty() && EVP_MAC_update(state_->mac, encrypted.data(), encrypted.size()) != 1)
        CryptoFailed();
}

std::array<uint8_t, kZpAesCodeSize> TZpAesCipher::Code()
{
    std::array<uint8_t, 20> full{};
    size_t length = 0;
    // Finalizes the MAC, so it must follow every Authenticate call. The 20-byte SHA-1 result is
    // cut to its first 10 bytes.
    if (EVP_MAC_final(state_->mac, full.data(), &length, full.size()) != 1 || length != full.size())
        CryptoFailed();
    std::array<uint8_t, kZpAesCodeSize> code{};
    std::copy_n(full.begin(), code.size(), code.begin());
    return code;
}

bool TZpAesCipher::CodeMatches(std::span<const uint8_t> code)
{
    const auto mine = Code();
    // A code of the wrong length fails without any comparison.
    return code.size() == mine.size() && CRYPTO_memcmp(mine.data(), code.data(), mine.size()) == 0;
}
