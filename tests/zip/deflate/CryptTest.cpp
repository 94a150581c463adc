// Traditional zip encryption: the engines, the two streams, Deflate and
// Inflate with a password, the retries of the legacy decryptor, and where
// the header's random bytes come from.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <random>

#include "zip/deflate/DecryptStream.h"
#include "zip/deflate/DeflateEncoder.h"
#include "zip/deflate/EncryptStream.h"
#include "zip/deflate/Errors.h"
#include "zip/deflate/InflateDecoder.h"
#include "zip/deflate/PasswordRetry.h"

using Bytes = std::vector<uint8_t>;

namespace {

Bytes Encrypt(const Bytes& plain, const std::string& password, uint32_t check)
{
    // The inner braces end the encrypting stream's life before the output bytes are taken.
    TMemoryStream out;
    {
        TZpDfEncryptStream e(out, password, check);
        e.WriteBuffer(plain);
    }
    return out.Bytes();
}

Bytes Text(size_t n)
{
    Bytes b;
    // The fixed seed makes Text(n) give the same bytes on every call, so Text(64) can be rebuilt
    // later to compare against.
    std::mt19937 rng(3);
    while (b.size() < n)
        b.push_back(static_cast<uint8_t>("abcdefgh \n"[rng() % 10]));
    return b;
}

// Passwords the header of packed refuses (a wrong one passes the one-byte
// check once in 256, and headers are random).
std::vector<std::string> Refused(const Bytes& packed, uint32_t check, size_t count)
{
    std::vector<std::string> out;
    // Candidates "no0", "no1" and so on are tried in turn, and only those that fail the check on
    // the first 12 bytes are kept. packed must hold at least those 12 bytes.
    for (int n = 0; out.size() < count; ++n) {
        const std::string candidate = "no" + std::to_string(n);
        std::array<uint8_t, 12> header;
        std::copy_n(packed.begin(), 12, header.begin());
        if (!TZpZipDecryptEngine().VerifyHeader(header, candidate, check))
            out.push_back(candidate);
    }
    return out;
}

} // namespace

TEST(TraditionalCipher, HeaderVerifiesWithItsPasswordOnlyAndAWrongOneLeavesTheSourceAlone)
{
    const Bytes plain = Text(5000);
    const uint32_t check = 0xA1B2C3D4;
    int acceptedWrong = 0;
    // Every round encrypts again, so each header is new.
    for (int i = 0; i < 50; ++i) {
        const Bytes packed = Encrypt(plain, "secret", check);
        ASSERT_EQ(packed.size(), plain.size() + 12);
        TMemoryStream src(packed);
        src.SetPosition(0);
        TZpDfDecryptStream wrong(src, "Secret", check);
        if (wrong.VerifyHeader()) {
            ++acceptedWrong; // one time in 256 the check byte matches anyway
        } else {
            // A refused header leaves the source where it was, and the stream then refuses to
            // read.
            EXPECT_EQ(src.Position(), 0);
            EXPECT_THROW(wrong.Read(std::span<uint8_t>()), EZpAssertionFailed);
        }
        src.SetPosition(0);
        TZpDfDecryptStream right(src, "secret", check);
        ASSERT_TRUE(right.VerifyHeader());
        Bytes back(plain.size());
        right.ReadBuffer(back);
        EXPECT_EQ(back, plain);
    }
    // Fifty rounds at one in 256 rarely let a wrong password through; up to three such passes are
    // tolerated.
    EXPECT_LE(acceptedWrong, 3);
}

TEST(TraditionalCipher, PasswordCharactersKeepOnlyTheirLowByte)
{
    // U+0161 and U+0261 share the low byte 0x61 ('a'); U+00E9 is one byte.
    EXPECT_EQ(ZpPasswordBytes("\xC5\xA1"
                              "b"),
              "ab");
    EXPECT_EQ(ZpPasswordBytes("\xC9\xA1"
                              "b"),
              "ab");
    // A character that is a single byte in Latin-1 keeps that byte, so é becomes 0xE9.
    EXPECT_EQ(ZpPasswordBytes("caf\xC3\xA9"), "caf\xE9");
    EXPECT_EQ(ZpPasswordBytes("bad\xFF"), "bad\xFF"); // not UTF-8: the byte itself
    const Bytes packed = Encrypt(Text(100),
                                 "\xC5\xA1"
                                 "b",
                                 0x12345678);
    TMemoryStream src(packed);
    TZpDfDecryptStream d(src, "ab", 0x12345678);
    // Since only the low bytes count, the password "ab" opens what was sealed with the two-byte
    // character followed by "b".
    EXPECT_TRUE(d.VerifyHeader());
}

TEST(TraditionalCipher, HeaderBytesComeFromTheSystemGeneratorNotASeededOne)
{
    // The process's seeded generator is left alone ...
    std::srand(7);
    // The value after srand(7) is recorded. If CreateHeader drew from rand, the value read again
    // after srand(7) would no longer match it.
    const int first = std::rand();
    std::srand(7);
    std::array<uint8_t, 12> a{}, b{};
    TZpZipEncryptEngine().CreateHeader(a, "pw", 0);
    TZpZipEncryptEngine().CreateHeader(b, "pw", 0);
    EXPECT_EQ(std::rand(), first);
    EXPECT_NE(a, b);
    // ... and two fresh processes doing the same thing get different bytes.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Each child writes its 12 header bytes into the pipe and exits. The parent waits for each one
    // in turn, then reads both headers at once.
    for (int child = 0; child < 2; ++child) {
        const pid_t pid = fork();
        if (pid == 0) {
            std::array<uint8_t, 12> h{};
            TZpZipEncryptEngine().CreateHeader(h, "pw", 0);
            const ssize_t n = write(fds[1], h.data(), h.size());
            _exit(n == 12 ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_EQ(status, 0);
    }
    std::array<uint8_t, 24> both{};
    ASSERT_EQ(read(fds[0], both.data(), both.size()), 24);
    close(fds[0]);
    close(fds[1]);
    EXPECT_FALSE(std::equal(both.begin(), both.begin() + 12, both.begin() + 12));
}

TEST(TraditionalCipher, RefusedDirectionsAndOrderAreProgrammingErrors)
{
    TMemoryStream out;
    TZpDfEncryptStream e(out, "pw", 0);
    uint8_t byte = 0;
    EXPECT_THROW(e.Read(std::span<uint8_t>(&byte, 1)), EZpAssertionFailed);
    TZpDfDecryptStream d(out, "pw", 0);
    EXPECT_THROW(d.Write(std::span<const uint8_t>(&byte, 1)), EZpAssertionFailed);
    TZpZipEncryptEngine engine;
    EXPECT_THROW(engine.EncodeBuffer(std::span<uint8_t>(&byte, 1)), EZpAssertionFailed);
    std::array<uint8_t, 12> h{};
    // An empty password is refused when the header is made.
    EXPECT_THROW(engine.CreateHeader(h, "", 0), EZpAssertionFailed);
    TZpZipDecryptEngine dec;
    EXPECT_THROW(dec.Decode(std::span<uint8_t>(&byte, 1)), EZpAssertionFailed);
}

TEST(TraditionalCipher, DeflateAndInflateWithAPassword)
{
    const Bytes plain = Text(200000);
    TZpDeflateHelper dh;
    dh.CryptPassword = "pw";
    // The check value's high byte is 0x5A.
    dh.CryptCheck = static_cast<int32_t>(0x5A000000);
    TMemoryStream src(plain), packed;
    const uint32_t crc = Deflate(&src, &packed, &dh);
    EXPECT_EQ(dh.PackedSize, packed.Size()); // the 12 header bytes included

    TZpDeflateHelper ih;
    ih.CryptCheck = dh.CryptCheck;
    // A password the header is known to refuse makes the failure certain, not one in 256.
    ih.CryptPassword = Refused(packed.Bytes(), uint32_t(dh.CryptCheck), 1)[0];
    packed.SetPosition(0);
    TMemoryStream out;
    EXPECT_THROW(Inflate(&packed, &out, &ih), EZpInflatePasswordError);
    // A refused password leaves the packed stream at 0 and writes no output. That is why the
    // second Inflate can start without resetting the position.
    EXPECT_EQ(packed.Position(), 0);
    EXPECT_EQ(out.Size(), 0);
    ih.CryptPassword = "pw";
    EXPECT_EQ(Inflate(&packed, &out, &ih), crc);
    EXPECT_EQ(out.Bytes(), plain);
    EXPECT_EQ(ih.PackedSize, packed.Size());
}

TEST(TraditionalCipher, LegacyDecryptorRetriesThroughTheRequest)
{
    const uint32_t check = 0x77665544;
    const Bytes packed = Encrypt(Text(64), "right", check);
    const auto no = Refused(packed, check, 3);
    // Each case gives the first password, the answers the request hands out in turn, the retry
    // count, whether the header opens, and how many times the request was called.
    struct Case {
        std::string first;
        std::vector<std::string> answers;
        int retries;
        bool opens;
        int asked;
    } cases[] = {
        {"right", {}, 3, true, 0},
        {"", {"right"}, 3, true, 1},
        {no[0], {no[1], "right"}, 3, true, 2},
        {no[0], {no[1], no[2], "right"}, 3, false, 2}, // three attempts in all
        {no[0], {}, 3, false, 1}, // nobody to ask: refused at once
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first + " then " + std::to_string(c.answers.size()) + " answers");
        int asked = 0;
        // The request counts every call and reports false once its answers run out. The fifth case
        // shows that one refusal with nothing to ask ends the attempt.
        TZpPasswordRequest request = [&](std::string& p) {
            ++asked;
            if (static_cast<size_t>(asked) > c.answers.size())
                return false;
            p = c.answers[asked - 1];
            return true;
        };
        TMemoryStream src(packed);
        TZpZDecoder d(c.first, true, check, src, c.retries, request);
        if (c.opens) {
            d.CheckHeader();
            EXPECT_EQ(d.Password(), "right");
            // Once the header opens, the source sits just past its 12 bytes.
            EXPECT_EQ(src.Position(), 12);
            Bytes rest(packed.begin() + 12, packed.end());
            // The remaining bytes are decoded in place.
            d.Decode(rest);
            EXPECT_EQ(rest, Text(64));
        } else {
            try {
                d.CheckHeader();
                ADD_FAILURE() << "opened";
            } catch (const EZpZipInvalidPassword& e) {
                EXPECT_STREQ(e.what(), "Cannot extract file - invalid password");
            }
        }
        EXPECT_EQ(asked, c.asked);
    }
}
