/*
 * Answers one-time-password challenges. NetOTPResponse finds and checks a challenge, then
 * NetOTPKey hashes the lowered seed with the pass phrase and folds the digest to 8 bytes. It
 * repeats the hash and fold sequence-count times. NetOTPSixWords turns the 64-bit result plus a
 * checksum into six words of kNetOTPDictionary.
 */
#include "net/OneTimePassword.h"

#include <cctype>
#include <sstream>
#include <vector>

#include "net/Digests.h"
#include "net/Errors.h"

namespace {

// Larger counts are no real challenge; refusing them keeps a hostile
// server from holding the client in a hashing loop.
constexpr uint32_t kMaxSequence = 100000;

std::array<uint8_t, 8> Fold(TNetOTPMethod method, std::span<const uint8_t> data)
{
    std::array<uint8_t, 8> r{};
    if (method == otpSHA1) {
        const auto d = NetSHA1(data);
        // Words 0^2^4 and 1^3 of the digest, each stored least significant
        // byte first: the byte order the standard's SHA-1 vectors were made with.
        for (size_t i = 0; i < 4; ++i) {
            r[i] = d[3 - i] ^ d[11 - i] ^ d[19 - i];
            r[i + 4] = d[7 - i] ^ d[15 - i];
        }
        return r;
    }
    // MD4 and MD5 give 16 bytes, and their two halves are XORed byte by byte into 8.
    const auto d = method == otpMD4 ? NetMD4(data) : NetMD5(data);
    for (size_t i = 0; i < 8; ++i)
        r[i] = d[i] ^ d[i + 8];
    return r;
}

} // namespace

uint64_t NetOTPKey(TNetOTPMethod method, const std::string& seed, const std::string& passPhrase, uint32_t count)
{
    std::string start;
    for (const char c : seed)
        start += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    start += passPhrase;
    auto key = Fold(method, std::span(reinterpret_cast<const uint8_t*>(start.data()), start.size()));
    // With count 0 only the first fold remains; count n hashes n more times, each time over the
    // previous 8 bytes.
    for (uint32_t i = 0; i < count; ++i)
        key = Fold(method, key);
    uint64_t value = 0;
    // Byte 0 ends up in the top 8 bits of the result.
    for (const uint8_t b : key)
        value = (value << 8) | b;
    return value;
}

std::string NetOTPSixWords(uint64_t key)
{
    // The checksum adds up the 32 two-bit pairs of the key; only its low two bits are used.
    unsigned checksum = 0;
    for (int i = 0; i < 64; i += 2)
        checksum += static_cast<unsigned>((key >> i) & 3);
    std::string out;
    for (int w = 0; w < 6; ++w) {
        // Bits 65..0 of key:checksum; word w takes bits 65-11w .. 55-11w.
        const int low = 55 - 11 * w;
        uint32_t index;
        // For the last word low is 0, so its 11 bits are the key's lowest 9 bits followed by the
        // checksum's two.
        if (low >= 2)
            index = static_cast<uint32_t>((key >> (low - 2)) & 0x7FF);
        else
            index = static_cast<uint32_t>(((key << 2) | (checksum & 3)) & 0x7FF);
        if (w > 0)
            out += ' ';
        out += kNetOTPDictionary[index];
    }
    return out;
}

std::optional<std::string> NetOTPResponse(const std::string& text, const std::string& passPhrase)
{
    static constexpr struct {
        const char* name;
        TNetOTPMethod method;
    } kMethods[] = {{"md4", otpMD4}, {"md5", otpMD5}, {"sha1", otpSHA1}};
    // Every "otp-" occurrence is tried in turn, including one inside a longer word; an unknown
    // method name moves on to the next occurrence.
    for (size_t at = text.find("otp-"); at != std::string::npos; at = text.find("otp-", at + 1)) {
        std::istringstream words(text.substr(at + 4));
        std::string name, sequence, seed;
        words >> name >> sequence >> seed;
        for (const auto& m : kMethods) {
            if (name != m.name)
                continue;
            // A seed is 1 to 16 letters and digits.
            if (sequence.empty() || sequence.size() > 7 || seed.empty() || seed.size() > 16)
                throw ENetOTPChallengeMalformed();
            for (const char c : sequence)
                if (!std::isdigit(static_cast<unsigned char>(c)))
                    throw ENetOTPChallengeMalformed();
            for (const char c : seed)
                if (!std::isalnum(static_cast<unsigned char>(c)))
                    throw ENetOTPChallengeMalformed();
            // The seven-digit limit checked above keeps stoul in range before the kMaxSequence
            // test.
            const auto count = static_cast<uint32_t>(std::stoul(sequence));
            if (count > kMaxSequence)
                throw ENetOTPChallengeMalformed();
            return NetOTPSixWords(NetOTPKey(m.method, seed, passPhrase, count));
        }
    }
    return std::nullopt;
}
