// The AES entry cipher's own bookkeeping: readers and writers hand it
// pieces of any length, and a piece may end inside a counter block.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "zip/AesCipher.h"

TEST(ZpAesCipherTest, PiecesOfAnyLengthGiveTheSameStreamAsOnePiece)
{
    const std::vector<uint8_t> salt(16, 7);
    std::vector<uint8_t> plain(1000);
    std::iota(plain.begin(), plain.end(), uint8_t(0));
    std::vector<uint8_t> whole = plain;
    TZpAesCipher(3, "pw", salt).Crypt(whole);
    EXPECT_NE(whole, plain);
    for (size_t piece : {1u, 5u, 15u, 16u, 17u, 333u}) {
        SCOPED_TRACE(piece);
        TZpAesCipher cipher(3, "pw", salt);
        std::vector<uint8_t> bytes = plain;
        for (size_t at = 0; at < bytes.size(); at += piece)
            cipher.Crypt(std::span(bytes).subspan(at, std::min(piece, bytes.size() - at)));
        EXPECT_EQ(bytes, whole);
    }
    // The same stream undoes it; another password or salt does not.
    std::vector<uint8_t> back = whole;
    TZpAesCipher(3, "pw", salt).Crypt(back);
    EXPECT_EQ(back, plain);
    back = whole;
    TZpAesCipher(3, "px", salt).Crypt(back);
    EXPECT_NE(back, plain);
    EXPECT_NE(TZpAesCipher(3, "pw", salt).Verifier(), TZpAesCipher(3, "pw", std::vector<uint8_t>(16, 8)).Verifier());
}
