/*
 * Checks the digest text of the one-shot call and of the running digest against fixed sums. The
 * one-shot tests cover ordinary texts, the lengths where padding changes shape, zero bytes and
 * refused arguments. The running tests then lean on the one-shot call: each prefix fed in pieces
 * must give the text of the same prefix digested whole.
 */
#include "vi/com/util/MD5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Needs a non-empty s: HexDigest writes nothing for length 0, and out, filled with 'z', would then
// hold no zero byte to end the string.
std::string Digest(const std::string& s) {
    char out[33];
    std::memset(out, 'z', sizeof out);
    _tamor_vi::MD5().HexDigest(out, s.data(), static_cast<int>(s.size()));
    return std::string(out);
}

TEST(MD5, Rfc1321VectorsInLowerCase) {
    // The empty string of the RFC has no digest here (len 0), see below.
    const struct {
        const char* in;
        const char* hex;
    } cases[] = {
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) EXPECT_EQ(Digest(c.in), c.hex) << c.in;
}

TEST(MD5, BlockBoundaryLengths) {
    // 55, 56 and 64 bytes take the padding through its one- and two-block paths.
    EXPECT_EQ(Digest(std::string(55, 'a')), "ef1772b6dff9a122358552954ad0df65");
    // Padding adds one marker byte and eight length bytes: 55 + 9 = 64 still fits one block, 56 +
    // 9 = 65 spills into a second.
    EXPECT_EQ(Digest(std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
    EXPECT_EQ(Digest(std::string(64, 'a')), "014842d480b571495a4a0363793f7367");
    EXPECT_EQ(Digest(std::string(1000, 'a')), "cabe45dcc9ae5b66ba86600cca6b8ba8");
}

TEST(MD5, CoversZeroBytesInsideTheBuffer) {
    // The explicit length keeps all three bytes; built from the literal alone, the string would
    // end at the zero byte.
    const std::string withZero("a\0b", 3);
    EXPECT_EQ(Digest(withZero), "70350f6027bce3713f6b76473084309b");
    EXPECT_NE(Digest(withZero), Digest("a"));
}

TEST(MD5, WritesNothingForNoInput) {
    char out[33];
    std::memset(out, 'z', sizeof out);
    _tamor_vi::MD5 md5;
    // All four calls share one buffer, so a single byte written by any of the three that pass it
    // shows in the loop below.
    md5.HexDigest(out, "abc", 0);
    md5.HexDigest(out, "abc", -5);
    md5.HexDigest(out, nullptr, 3);
    md5.HexDigest(nullptr, "abc", 3);  // must not crash
    for (char c : out) EXPECT_EQ(c, 'z');
}

}  // namespace

namespace {

TEST(MD5, RunningDigestMatchesTheWholeBufferAtEveryPiece) {
    // 1000 'a' is a published digest; the pieces cross the 64-byte blocks
    // and the padding's 56-byte edge in every way.
    const std::string all(1000, 'a');
    for (int piece : {1, 7, 55, 56, 63, 64, 65, 1000}) {
        _tamor_vi::MD5 running;
        int done = 0;
        while (done < 1000) {
            // The last piece may be shorter: pieces of 7 reach 994 and leave 6.
            const int n = std::min(piece, 1000 - done);
            running.Update(all.data() + done, n);
            done += n;
            char soFar[33];
            // Asking after each piece also shows that reading the digest leaves the running state
            // as it was, since later updates must still match.
            running.HexDigestSoFar(soFar);
            EXPECT_EQ(soFar, Digest(all.substr(0, static_cast<std::size_t>(done)))) << piece << " at " << done;
        }
        char out[33];
        running.HexDigestSoFar(out);
        EXPECT_STREQ(out, "cabe45dcc9ae5b66ba86600cca6b8ba8") << piece;
        EXPECT_EQ(running.Length(), 1000u);
    }
}

TEST(MD5, RunningDigestStartsAgainOnReset) {
    _tamor_vi::MD5 running;
    char out[33];
    running.HexDigestSoFar(out);
    EXPECT_STREQ(out, "d41d8cd98f00b204e9800998ecf8427e");  // nothing yet: the empty string's digest
    running.Update("xyz", 3);
    running.Update(nullptr, 5);
    running.Update("q", -1);
    running.Reset();
    // The sum expected below is that of "abc" alone, so nothing of "xyz" may outlive the Reset.
    running.Update("abc", 3);
    running.HexDigestSoFar(out);
    EXPECT_STREQ(out, "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
