#include "vi/com/util/MD5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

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
    EXPECT_EQ(Digest(std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
    EXPECT_EQ(Digest(std::string(64, 'a')), "014842d480b571495a4a0363793f7367");
    EXPECT_EQ(Digest(std::string(1000, 'a')), "cabe45dcc9ae5b66ba86600cca6b8ba8");
}

TEST(MD5, CoversZeroBytesInsideTheBuffer) {
    const std::string withZero("a\0b", 3);
    EXPECT_EQ(Digest(withZero), "70350f6027bce3713f6b76473084309b");
    EXPECT_NE(Digest(withZero), Digest("a"));
}

TEST(MD5, WritesNothingForNoInput) {
    char out[33];
    std::memset(out, 'z', sizeof out);
    _tamor_vi::MD5 md5;
    md5.HexDigest(out, "abc", 0);
    md5.HexDigest(out, "abc", -5);
    md5.HexDigest(out, nullptr, 3);
    md5.HexDigest(nullptr, "abc", 3);  // must not crash
    for (char c : out) EXPECT_EQ(c, 'z');
}

}  // namespace
