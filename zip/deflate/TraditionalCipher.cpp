/*
 * Turns passwords into key bytes and handles the 12-byte header of the traditional zip cipher.
 * ZpPasswordBytes reduces the text to bytes, and Reset seeds TZpCryptKeys from them. Each engine
 * must process the header before its bulk calls, and the ready_ flag enforces this. The encrypting
 * side fills a random header and encrypts it, while the decrypting side decrypts a header and
 * checks its last byte. In both cases the entry's data continues from the key state the header
 * leaves.
 */
#include "zip/deflate/TraditionalCipher.h"

#include "platform/SecureRandom.h"
#include "zip/deflate/Crc32.h"
#include "zip/deflate/Errors.h"

namespace {

// Decodes one UTF-8 sequence at s[i]; -1 (and one byte consumed) when the
// bytes there are not a valid sequence.
int32_t NextCodePoint(std::string_view s, size_t& i)
{
    const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t lead = b(i);
    // The lead byte sets the length: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives 3 and
    // 11110xxx gives 4; a continuation byte or 0xF8 and above gives 0.
    size_t len = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
        ++i;
        return -1;
    }
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 or 4.
    uint32_t cp = len == 1 ? lead : lead & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) {
            // Only the lead byte is consumed on failure, so the bytes after it are examined again.
            ++i;
            return -1;
        }
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // Overlong forms, values past U+10FFFF and surrogates are rejected; for example, C0 80 decodes
    // to 0, which is below 0x80.
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return -1;
    }
    i += len;
    return static_cast<int32_t>(cp);
}

} // namespace

std::string ZpPasswordBytes(std::string_view password)
{
    std::string out;
    out.reserve(password.size());
    for (size_t i = 0; i < password.size();) {
        const size_t at = i;
        const int32_t cp = NextCodePoint(password, i);
        if (cp < 0) {
            // A byte that is not part of valid UTF-8 contributes itself.
            out += password[at];
        } else if (cp >= 0x10000) {
            // A surrogate pair: two code units.
            const uint32_t v = static_cast<uint32_t>(cp) - 0x10000;
            // For example, U+1F600 gives v 0xF600, so the units are 0xD83D and 0xDE00, which
            // contribute 0x3D and 0x00.
            out += static_cast<char>((0xD800 + (v >> 10)) & 0xFF);
            out += static_cast<char>((0xDC00 + (v & 0x3FF)) & 0xFF);
        } else {
            // For example, U+00E9 contributes 0xE9, and U+20AC loses its high byte and contributes
            // 0xAC.
            out += static_cast<char>(cp & 0xFF);
        }
    }
    return out;
}

uint32_t TZpCryptKeys::CrcStep(uint32_t crc, uint8_t byte) { return ZpCrc32Byte(crc, byte); }

void TZpCryptKeys::Reset(std::string_view password)
{
    // Fixed starting keys come first, and then each password byte updates them.
    keys_ = {0x12345678u, 0x23456789u, 0x34567890u};
    for (char c : ZpPasswordBytes(password))
        Update(static_cast<uint8_t>(c));
}

void TZpCryptKeys::Encrypt(std::span<uint8_t> bytes)
{
    for (uint8_t& b : bytes)
        b = Encrypt(b);
}

void TZpCryptKeys::Decrypt(std::span<uint8_t> bytes)
{
    for (uint8_t& b : bytes)
        b = Decrypt(b);
}

void TZpZipEncryptEngine::CreateHeader(std::span<uint8_t, kZpCryptHeaderSize> header, std::string_view password,
                                       uint32_t checkValue)
{
    ZpAssert(!password.empty(), "TZpZipEncryptEngine.CreateHeader: need a passphrase");
    // Predictable header bytes would give away keystream; they come from
    // the system's cryptographic generator, never a seeded one.
    FillSecureRandom(header.first(10));
    keys_.Reset(password);
    keys_.Encrypt(header.first(10));
    keys_.Reset(password);
    keys_.Encrypt(header.first(10));
    // Bytes 10 and 11 carry the check value, encrypted with the state the random bytes left.
    header[10] = keys_.Encrypt(static_cast<uint8_t>(checkValue >> 16));
    header[11] = keys_.Encrypt(static_cast<uint8_t>(checkValue >> 24));
    ready_ = true;
}

void TZpZipEncryptEngine::EncodeBuffer(std::span<uint8_t> bytes)
{
    ZpAssert(ready_, "TZpZipEncryptEngine.EncodeBuffer: must call CreateHeader first");
    keys_.Encrypt(bytes);
}

bool TZpZipDecryptEngine::VerifyHeader(std::span<const uint8_t, kZpCryptHeaderSize> header, std::string_view password,
                                       uint32_t checkValue)
{
    ZpAssert(!password.empty(), "TZpZipDecryptEngine.VerifyHeader: need a passphrase");
    std::array<uint8_t, kZpCryptHeaderSize> plain;
    // The work is done on a copy so the caller's header stays unchanged; decrypting all 12 bytes
    // leaves the keys where Decode must start.
    std::copy(header.begin(), header.end(), plain.begin());
    keys_.Reset(password);
    keys_.Decrypt(plain);
    // Only byte 11 is compared, and the state is ready only on a match.
    ready_ = plain[11] == static_cast<uint8_t>(checkValue >> 24);
    return ready_;
}

void TZpZipDecryptEngine::Decode(std::span<uint8_t> bytes)
{
    ZpAssert(ready_, "TZpZipDecryptEngine.Decode: must successfully call VerifyHeader first");
    keys_.Decrypt(bytes);
}
