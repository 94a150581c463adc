/*
 * Checks the project's digest and one-time-password functions against fixed expected values. Hex
 * turns a digest array into lowercase hex so it can be compared with string literals, and Bytes
 * views a string as bytes for the digest calls. The tests cover plain digests, key derivation and
 * six-word encoding for each method, seed, pass phrase and count, and recognition of challenge
 * text by NetOTPResponse. The last test checks the ordering of the word dictionary.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "net/Digests.h"
#include "net/Errors.h"
#include "net/OneTimePassword.h"

namespace {

// Each byte becomes two lowercase hex digits; the three-char buffer holds the two digits plus
// snprintf's terminator. For example, bytes {0x0a, 0xff} give "0aff".
template <size_t N>
std::string Hex(const std::array<uint8_t, N>& d)
{
    std::string out;
    char two[3];
    for (const uint8_t b : d) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

// No copy is made: the span points into s, so s must outlive its use. Temporaries built from
// literals in the calls below last until the end of the full expression containing the hash call.
std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

} // namespace

// Published vectors of each digest, including inputs that cross a block.
TEST(NetHash, KnownDigests)
{
    const std::string million(1000, 'a');
    // 56 bytes plus one padding byte and an 8-byte length come to 65, more than one 64-byte block,
    // so the padding spills into a second block.
    const std::string block56 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(Hex(NetMD4(Bytes(""))), "31d6cfe0d16ae931b73c59d7e0c089c0");
    EXPECT_EQ(Hex(NetMD4(Bytes("abc"))), "a448017aaf21d8525fc10ae87aa6729d");
    // 80 characters is longer than one 64-byte block, so the message itself spans two blocks.
    EXPECT_EQ(Hex(NetMD4(Bytes("12345678901234567890123456789012345678901234567890123456789012345678901234567890"))),
              "e33b4ddc9c38f2199c3e7b164fcc0536");
    EXPECT_EQ(Hex(NetMD5(Bytes(""))), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Hex(NetMD5(Bytes("abc"))), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Hex(NetMD5(Bytes("12345678901234567890123456789012345678901234567890123456789012345678901234567890"))),
              "57edf4a22be3c955ac49da2e2107b67a");
    EXPECT_EQ(Hex(NetSHA1(Bytes("abc"))), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Hex(NetSHA1(Bytes(block56))), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
}

// The test vectors published with the one-time password standard: the
// 64-bit result and its six-word form for each method, pass phrase, seed
// and count.
TEST(NetOTP, StandardTestVectors)
{
    // key is the expected 64-bit result, and words is its expected six-word form.
    struct TCase {
        TNetOTPMethod method;
        const char* pass;
        const char* seed;
        uint32_t count;
        uint64_t key;
        const char* words;
    };
    const TCase cases[] = {
        {otpMD4, "This is a test.", "TeSt", 0, 0xD1854218EBBB0B51, "ROME MUG FRED SCAN LIVE LACE"},
        {otpMD4, "This is a test.", "TeSt", 1, 0x63473EF01CD0B444, "CARD SAD MINI RYE COL KIN"},
        {otpMD4, "This is a test.", "TeSt", 99, 0xC5E612776E6C237A, "NOTE OUT IBIS SINK NAVE MODE"},
        {otpMD4, "AbCdEfGhIjK", "alpha1", 0, 0x50076F47EB1ADE4E, "AWAY SEN ROOK SALT LICE MAP"},
        {otpMD4, "AbCdEfGhIjK", "alpha1", 1, 0x65D20D1949B5F7AB, "CHEW GRIM WU HANG BUCK SAID"},
        {otpMD4, "AbCdEfGhIjK", "alpha1", 99, 0xD150C82CCE6F62D1, "ROIL FREE COG HUNK WAIT COCA"},
        {otpMD4, "OTP's are good", "correct", 0, 0x849C79D4F6F55388, "FOOL STEM DONE TOOL BECK NILE"},
        {otpMD4, "OTP's are good", "correct", 1, 0x8C0992FB250847B1, "GIST AMOS MOOT AIDS FOOD SEEM"},
        {otpMD4, "OTP's are good", "correct", 99, 0x3F3BF4B4145FD74B, "TAG SLOW NOV MIN WOOL KENO"},
        {otpMD5, "This is a test.", "TeSt", 0, 0x9E876134D90499DD, "INCH SEA ANNE LONG AHEM TOUR"},
        {otpMD5, "This is a test.", "TeSt", 1, 0x7965E05436F5029F, "EASE OIL FUM CURE AWRY AVIS"},
        {otpMD5, "This is a test.", "TeSt", 99, 0x50FE1962C4965880, "BAIL TUFT BITS GANG CHEF THY"},
        {otpMD5, "AbCdEfGhIjK", "alpha1", 0, 0x87066DD9644BF206, "FULL PEW DOWN ONCE MORT ARC"},
        {otpMD5, "AbCdEfGhIjK", "alpha1", 1, 0x7CD34C1040ADD14B, "FACT HOOF AT FIST SITE KENT"},
        {otpMD5, "AbCdEfGhIjK", "alpha1", 99, 0x5AA37A81F212146C, "BODE HOP JAKE STOW JUT RAP"},
        {otpMD5, "OTP's are good", "correct", 0, 0xF205753943DE4CF9, "ULAN NEW ARMY FUSE SUIT EYED"},
        {otpMD5, "OTP's are good", "correct", 1, 0xDDCDAC956F234937, "SKIM CULT LOB SLAM POE HOWL"},
        {otpMD5, "OTP's are good", "correct", 99, 0xB203E28FA525BE47, "LONG IVY JULY AJAR BOND LEE"},
        {otpSHA1, "This is a test.", "TeSt", 0, 0xBB9E6AE1979D8FF4, "MILT VARY MAST OK SEES WENT"},
        {otpSHA1, "This is a test.", "TeSt", 1, 0x63D936639734385B, "CART OTTO HIVE ODE VAT NUT"},
        {otpSHA1, "This is a test.", "TeSt", 99, 0x87FEC7768B73CCF9, "GAFF WAIT SKID GIG SKY EYED"},
        {otpSHA1, "AbCdEfGhIjK", "alpha1", 0, 0xAD85F658EBE383C9, "LEST OR HEEL SCOT ROB SUIT"},
        {otpSHA1, "AbCdEfGhIjK", "alpha1", 1, 0xD07CE229B5CF119B, "RITE TAKE GELD COST TUNE RECK"},
        {otpSHA1, "AbCdEfGhIjK", "alpha1", 99, 0x27BC71035AAF3DC6, "MAY STAR TIN LYON VEDA STAN"},
        {otpSHA1, "OTP's are good", "correct", 0, 0xD51F3E99BF8E6F0B, "RUST WELT KICK FELL TAIL FRAU"},
        {otpSHA1, "OTP's are good", "correct", 1, 0x82AEB52D943774E4, "FLIT DOSE ALSO MEW DRUM DEFY"},
        {otpSHA1, "OTP's are good", "correct", 99, 0x4F296A74FE1567EC, "AURA ALOE HURL WING BERG WAIT"},
    };
    for (const auto& c : cases) {
        // The label makes a failing row identifiable among the 27 rows; the method is not part of
        // it.
        SCOPED_TRACE(std::string(c.pass) + " / " + c.seed + " / " + std::to_string(c.count));
        // NetOTPKey takes the seed before the pass phrase, the reverse of the field order in
        // TCase.
        EXPECT_EQ(NetOTPKey(c.method, c.seed, c.pass, c.count), c.key);
        // The words are derived from the expected key rather than the computed one, so an encoding
        // fault shows up separately from a key fault.
        EXPECT_EQ(NetOTPSixWords(c.key), c.words);
    }
}

TEST(NetOTP, ChallengeRecognition)
{
    struct TCase {
        const char* text;
        // nullptr: the password goes unchanged; "": refused, nothing is sent.
        const char* answer;
    };
    const TCase cases[] = {
        {"Response to otp-md5 99 TeSt required for skey.", "BAIL TUFT BITS GANG CHEF THY"},
        {"otp-md4 0 TeSt ext", "ROME MUG FRED SCAN LIVE LACE"},
        {"331 otp-sha1 1 TeSt", "CART OTTO HIVE ODE VAT NUT"},
        {"Password required for user.", nullptr},
        {"OTP-MD5 99 TeSt", nullptr}, // method words are case-sensitive
        {"otp-sha256 5 seed", nullptr}, // unknown method
        {"otp-md5x 99 TeSt", nullptr}, // not a method word
        // A known method asked for, but no usable challenge: the pass
        // phrase must not go out in clear instead.
        {"otp-md5 x seed", ""}, // no sequence number
        {"otp-md5 -1 seed", ""},
        {"otp-md5 99", ""}, // no seed
        {"otp-sha1", ""},
        {"otp-md5 2000000 seed", ""}, // absurd count: no hashing loop
        {"otp-md5 99999999 seed", ""}, // no sequence number that long
        {"otp-md5 99 se#d", ""}, // seeds are letters and digits
        {"otp-md5 99 seedseedseedseedX", ""}, // and at most 16 of them
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // An empty answer means the text must throw ENetOTPChallengeMalformed, a null answer means
        // no response is expected, and anything else is the exact response. For example, "otp-md5
        // 99" has no seed and must throw.
        if (c.answer && !*c.answer) {
            EXPECT_THROW(NetOTPResponse(c.text, "This is a test."), ENetOTPChallengeMalformed);
            continue;
        }
        // The expected answers are rows of the table above for "This is a test." and seed TeSt.
        // "otp-md5 99 TeSt" maps to the md5/99 row, "BAIL TUFT BITS GANG CHEF THY", which shows
        // that method, count and seed are all read from the text.
        const auto answer = NetOTPResponse(c.text, "This is a test.");
        if (c.answer)
            EXPECT_EQ(answer.value_or("<none>"), c.answer);
        else
            EXPECT_FALSE(answer.has_value());
    }
}

TEST(NetOTP, DictionaryIsTheStandardOne)
{
    EXPECT_STREQ(kNetOTPDictionary[0], "A");
    // Index 570 and index 571 are where the short words end and the four-letter words begin; the
    // loop below checks the same split.
    EXPECT_STREQ(kNetOTPDictionary[570], "YOU");
    EXPECT_STREQ(kNetOTPDictionary[571], "ABED");
    EXPECT_STREQ(kNetOTPDictionary[2047], "YOKE");
    for (size_t i = 1; i < kNetOTPDictionary.size(); ++i) {
        const std::string a = kNetOTPDictionary[i - 1], b = kNetOTPDictionary[i];
        // Short words first, each group in alphabetical order.
        EXPECT_TRUE(a.size() < 4 && b.size() == 4 ? true : a < b) << a << " " << b;
    }
}
