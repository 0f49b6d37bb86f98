#include "vi/com/http/GZipHelper.h"

#include "testsupport/Gzip.h"
#include "vi/vos/vsi/VMem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace _tamor_vi {
namespace {

using tamor_test::GzipMember;
using tamor_test::GzipOptions;

// Runs Ungzip; returns its result and the decoded text.
int Decode(const std::string& in, std::string* text) {
    void* out = reinterpret_cast<void*>(1);
    unsigned n = 12345;
    int rc = GZipHelper::Ungzip(reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()), &out,
                                &n);
    if (rc == 1) {
        const char* p = static_cast<const char*>(out);
        text->assign(p, n);
        EXPECT_EQ(p[n], '\0') << "a zero byte follows the data";
        VFREE(out);
    } else {
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(n, 0u);
    }
    return rc;
}

// Text that compresses poorly enough to span several 4 KB windows both ways.
std::string Noise(size_t n) {
    std::string s;
    uint32_t x = 12345;
    while (s.size() < n) {
        x = x * 1103515245u + 12345u;
        s.push_back(static_cast<char>('a' + (x >> 16) % 26));
    }
    return s;
}

TEST(GZipHelper, PlainBytesPassThrough) {
    std::string text;
    ASSERT_EQ(Decode("not gzip at all", &text), 1);
    EXPECT_EQ(text, "not gzip at all");
    ASSERT_EQ(Decode("\x1f", &text), 1);  // one byte cannot hold the magic
    EXPECT_EQ(text, "\x1f");
}

TEST(GZipHelper, MembersWithOptionalHeaderFields) {
    GzipOptions extra;
    extra.hasExtra = true;
    extra.extra = std::string("ab\0c", 4);
    GzipOptions named;
    named.name = "a.txt";
    GzipOptions commented;
    commented.comment = "a comment";
    GzipOptions everything = extra;
    everything.name = "b.txt";
    everything.comment = "c";
    everything.headerCrc = true;
    GzipOptions stored;
    stored.level = 0;

    struct Case {
        const char* what;
        std::string input;
        std::string expected;
    } cases[] = {
        {"one member", GzipMember("hello"), "hello"},
        {"empty member", GzipMember(""), ""},
        {"extra field", GzipMember("x1", extra), "x1"},
        {"file name", GzipMember("x2", named), "x2"},
        {"comment", GzipMember("x3", commented), "x3"},
        {"all fields and header crc", GzipMember("x4", everything), "x4"},
        {"stored blocks", GzipMember("x5", stored), "x5"},
        {"three members", GzipMember("one ") + GzipMember("two ", named) + GzipMember("three", everything),
         "one two three"},
        {"large member", GzipMember(Noise(100000)), Noise(100000)},
        {"large members", GzipMember(Noise(9000)) + GzipMember(Noise(5000)), Noise(9000) + Noise(5000)},
    };
    for (const auto& c : cases) {
        std::string text;
        ASSERT_EQ(Decode(c.input, &text), 1) << c.what;
        EXPECT_EQ(text, c.expected) << c.what;
    }
}

TEST(GZipHelper, DamagedStreamsFail) {
    const std::string good = GzipMember("some body text that matters");
    auto flip = [&](size_t at) {
        std::string s = good;
        s[at] = static_cast<char>(s[at] ^ 0x55);
        return s;
    };
    GzipOptions named;
    named.name = "name";
    std::string unterminatedName = GzipMember("x", named).substr(0, 13);
    std::string badMethod = good;
    badMethod[2] = 7;
    std::string reservedFlag = good;
    reservedFlag[3] = static_cast<char>(0x20);

    struct Case {
        const char* what;
        std::string input;
    } cases[] = {
        {"crc mismatch", flip(good.size() - 8)},
        {"length mismatch", flip(good.size() - 1)},
        {"inflate error", good.substr(0, 10) + std::string("\xff\xff\xff\xff\xff\xff", 6) + good.substr(16)},
        {"cut in the deflate data", good.substr(0, 14)},
        {"cut in the trailer", good.substr(0, good.size() - 3)},
        {"cut in the header", good.substr(0, 6)},
        {"unterminated name", unterminatedName},
        {"method other than deflate", badMethod},
        {"reserved flag bit", reservedFlag},
        {"damaged second member", good + flip(good.size() - 8)},
        {"trailing bytes that are no member", good + "garbage"},
    };
    for (const auto& c : cases) {
        std::string text;
        EXPECT_EQ(Decode(c.input, &text), 0) << c.what;
    }
}

TEST(GZipHelper, BadArguments) {
    const unsigned char byte = 'a';
    void* out = nullptr;
    unsigned n = 0;
    EXPECT_EQ(GZipHelper::Ungzip(nullptr, 1, &out, &n), 0);
    EXPECT_EQ(GZipHelper::Ungzip(&byte, 0, &out, &n), 0);
    EXPECT_EQ(GZipHelper::Ungzip(&byte, 1, nullptr, &n), 0);
    EXPECT_EQ(GZipHelper::Ungzip(&byte, 1, &out, nullptr), 0);
}

TEST(GZipHelper, CompressAndUncompress) {
    const std::string text = Noise(5000) + std::string(5000, 'z');
    std::vector<unsigned char> packed(compressBound(text.size()));
    unsigned long packedLen = packed.size();
    ASSERT_EQ(GZipHelper::Compress(packed.data(), &packedLen, reinterpret_cast<const unsigned char*>(text.data()),
                                   text.size()),
              1);
    std::vector<unsigned char> back(text.size());
    unsigned long backLen = back.size();
    ASSERT_EQ(GZipHelper::Uncompress(back.data(), &backLen, packed.data(), packedLen), 1);
    EXPECT_EQ(std::string(back.begin(), back.begin() + backLen), text);

    unsigned long tooSmall = 10;
    EXPECT_EQ(GZipHelper::Uncompress(back.data(), &tooSmall, packed.data(), packedLen), 0);
    const unsigned char junk[] = {1, 2, 3, 4, 5};
    backLen = back.size();
    EXPECT_EQ(GZipHelper::Uncompress(back.data(), &backLen, junk, sizeof junk), 0);
}

}  // namespace
}  // namespace _tamor_vi
