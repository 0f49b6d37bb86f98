/*
 * Checks the getters against one constant dictionary and the string helpers against tables of
 * input and expected result. What compressGZip makes is read back by the system's gzip program,
 * and decompressGZip is fed that program's output, so an error the two functions share would still
 * show. These tests therefore need a shell and gzip on the machine.
 */
#include "app/common/KFExtension.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testsupport/TempDir.h"

namespace {

using namespace qnavi;

// Shared by the getter tests. The null entry holds the null object and must act like a key that is
// not there. The escaped entry holds real backslashes, since the C++ literal doubles them.
const Dictionary kDict{
    {"digits", "12abc"},
    {"spaced", "  -7 "},
    {"words", "abc"},
    {"int", PlistValue::Integer(41)},
    {"real", PlistValue::Real(2.75)},
    {"yes", PlistValue::Boolean(true)},
    {"one", "1"},
    {"zero", "0"},
    {"true", "true"},
    {"huge", "99999999999"},
    {"exp", "1.5e3x"},
    {"list", PlistValue(Array{"a"})},
    {"sub", PlistValue(Dictionary{{"x", "y"}})},
    {"null", PlistValue()},
    {"padded", "  \t a b \n"},
    {"escaped", "  \\u53ee\\r\\n "},
};

// The default -1 differs from 0, so text without a number (words gives 0) can be told from a kind
// without a numeric reading (list gives -1). For exp the integer parser stops at the point and
// gives 1, while the real one reads 1.5e3 and gives 1500.
TEST(KFExtension, NumberGetters) {
    // key, intValueForKey, longLongValueForKey, doubleValueForKey (default -1 each)
    const struct {
        const char* key;
        int32_t i;
        int64_t ll;
        double d;
    } cases[] = {
        {"digits", 12, 12, 12},
        {"spaced", -7, -7, -7},
        {"words", 0, 0, 0},
        {"int", 41, 41, 41},
        {"real", 2, 2, 2.75},
        {"yes", 1, 1, 1},
        {"huge", INT32_MAX, 99999999999, 99999999999},
        {"exp", 1, 1, 1500},
        {"list", -1, -1, -1},
        {"sub", -1, -1, -1},
        {"null", -1, -1, -1},
        {"missing", -1, -1, -1},
        {"", -1, -1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(intValueForKey(kDict, c.key, -1), c.i) << c.key;
        EXPECT_EQ(longLongValueForKey(kDict, c.key, -1), c.ll) << c.key;
        EXPECT_EQ(doubleValueForKey(kDict, c.key, -1), c.d) << c.key;
        EXPECT_EQ(floatValueForKey(kDict, c.key, -1), static_cast<float>(c.d)) << c.key;
    }
}

TEST(KFExtension, BoolStringAndContainerGetters) {
    // key, boolValueForKey with default false, then with default true
    const struct {
        const char* key;
        // A row whose two results differ shows the default coming through, as for null, missing
        // and list. words is false in both, because a string has a truth value of its own.
        bool withFalse, withTrue;
    } bools[] = {
        {"one", true, true},   {"zero", false, false}, {"true", true, true},  {"words", false, false},
        {"int", true, true},   {"yes", true, true},    {"null", false, true}, {"missing", false, true},
        {"list", false, true}, {"digits", true, true},
    };
    for (const auto& c : bools) {
        EXPECT_EQ(boolValueForKey(kDict, c.key, false), c.withFalse) << c.key;
        EXPECT_EQ(boolValueForKey(kDict, c.key, true), c.withTrue) << c.key;
    }
    // key, operation, result (default "D")
    const struct {
        const char* key;
        int op;
        const char* result;
    } strings[] = {
        {"padded", 2, "  \t a b \n"},
        {"padded", 0, "a b"},
        {"escaped", 1, "叮\r\n"},
        {"escaped", 0, "\\u53ee\\r\\n"},
        {"int", 0, "41"},
        {"real", 0, "2.75"},
        {"yes", 0, "1"},
        {"list", 0, "D"},
        {"null", 0, "D"},
        {"missing", 1, "D"},
    };
    // The escaped row keeps its CR LF under operation 1 because trimming comes before unescaping;
    // the other way round the line end would be trimmed off.
    for (const auto& c : strings)
        EXPECT_EQ(stringValueForKey(kDict, c.key, "D", c.op), c.result) << c.key << " " << c.op;

    EXPECT_EQ(arrayValueForKey(kDict, "list", {}), (Array{"a"}));
    EXPECT_EQ(arrayValueForKey(kDict, "sub", {"def"}), (Array{"def"}));
    EXPECT_EQ(dictionaryValueForKey(kDict, "sub", {}), (Dictionary{{"x", "y"}}));
    EXPECT_EQ(dictionaryValueForKey(kDict, "list", {}), Dictionary{});
}

TEST(KFExtension, Trim) {
    EXPECT_EQ(trim("  a b\r\n"), "a b");
    // The two spaces here take three and two bytes in UTF-8, so trimming has to go by code points,
    // not by bytes.
    EXPECT_EQ(trim("\u3000全角\u00a0"), "全角");
    EXPECT_EQ(trim(" \t\n "), "");
    EXPECT_EQ(trim("x"), "x");
}

// In the row for the servers' pair the text holds two backslashes before r and two before n.
// Unescaping halves them, and the second pass turns the four characters left into one line feed.
TEST(KFExtension, DecodeUnicode) {
    // input, result (null: refused)
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"\\u53ee\\u524d", "叮前"},
        {"\\U0041b", "Ab"},
        {"\\ud83d\\ude00", "\xF0\x9F\x98\x80"},  // a surrogate pair joined
        {"a\\\\u0041", "a\\u0041"},              // an escaped backslash stays
        {"say \"hi\"", "say \"hi\""},
        {"\\\"q\\\"", "\"q\""},
        {"t\\tn\\nr\\r", "t\tn\nr\r"},
        {"\\101\\60", "A0"},
        {"line\\\\r\\\\nnext", "line\nnext"},  // the escaped pair the servers send
        {"plain", "plain"},
        {"", ""},
        {"\\x41", nullptr},
        {"\\u12", nullptr},
        {"\\u12zz", nullptr},
        {"\\ud83d", nullptr},
        {"\\ude00", nullptr},
        {"end\\", nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> got = decodeUnicode(c.in);
        if (c.out) {
            // ASSERT, because reading an empty optional in the next line would be undefined.
            ASSERT_TRUE(got.has_value()) << c.in;
            EXPECT_EQ(*got, c.out) << c.in;
        } else {
            EXPECT_FALSE(got.has_value()) << c.in;
        }
    }
}

// What the system's gzip makes of bytes (an independent decoder).
std::string Gunzip(const std::string& gz) {
    tamor_test::TempDir dir;
    tamor_test::WriteFileBytes(dir.file("a.gz"), std::vector<unsigned char>(gz.begin(), gz.end()));
    const std::string cmd = "gzip -dc '" + dir.file("a.gz") + "' > '" + dir.file("a") + "' 2>/dev/null";
    // The marker differs from the text under test, so a failed run shows up as a mismatch.
    if (std::system(cmd.c_str()) != 0) return "<gzip failed>";
    return tamor_test::ReadFileText(dir.file("a"));
}

std::string Gzip(const std::string& text) {
    tamor_test::TempDir dir;
    tamor_test::WriteFileText(dir.file("a"), text);
    const std::string cmd = "gzip -9c '" + dir.file("a") + "' > '" + dir.file("a.gz") + "'";
    if (std::system(cmd.c_str()) != 0) return std::string();
    const auto b = tamor_test::ReadFileBytes(dir.file("a.gz"));
    return std::string(b.begin(), b.end());
}

TEST(KFExtension, GzipAgainstTheSystemsGzip) {
    std::string text = "前方 300 米右转 ";
    // Twelve doublings make 4,096 copies. Such repetitive text is far larger than its compressed
    // form, so inflating it has to enlarge the output buffer many times.
    for (int i = 0; i < 12; ++i) text += text;  // ~100 KB: several output chunks
    const std::optional<std::string> gz = compressGZip(text);
    ASSERT_TRUE(gz.has_value());
    EXPECT_EQ(static_cast<unsigned char>((*gz)[0]), 0x1f);
    EXPECT_EQ(Gunzip(*gz), text);
    EXPECT_EQ(decompressGZip(*gz), text);
    EXPECT_EQ(decompressGZip(Gzip("by gzip")), "by gzip");
    EXPECT_FALSE(compressGZip("").has_value());
}

TEST(KFExtension, DamagedGzipGivesNull) {
    const std::string gz = *compressGZip("some text that compresses, some text that compresses");
    std::string flipped = gz;
    // XOR with a non-zero mask is sure to change the byte; the damage then shows in the deflate
    // data or in the checksum.
    flipped[gz.size() / 2] = static_cast<char>(flipped[gz.size() / 2] ^ 0x55);
    // compressGZip takes arbitrary bytes, so this member is intact and must be refused for its
    // content alone.
    const std::string notUtf8 = *compressGZip("\xff\xfe bytes");
    // what, data
    const struct {
        const char* what;
        // Cutting 10 bytes takes off the 8-byte trailer and the last 2 bytes of deflate data; the
        // first 10 bytes are the gzip header by itself.
        std::string data;
    } cases[] = {
        {"empty", ""},
        {"cut short", gz.substr(0, gz.size() - 10)},
        {"header only", gz.substr(0, 10)},
        {"a changed byte", flipped},
        {"no gzip at all", "plain text"},
        {"content no UTF-8", notUtf8},
    };
    for (const auto& c : cases) EXPECT_FALSE(decompressGZip(c.data).has_value()) << c.what;
}

TEST(KFExtension, StringsFromEngineBuffers) {
    const uint16_t text[] = {0x53EE, 'A', 0xD83D, 0xDE00, 0};
    EXPECT_EQ(convertToNSString(text), "叮A\xF0\x9F\x98\x80");
    // The text ends at the first zero, so the x behind it must not appear.
    const uint16_t empty[] = {0, 'x', 0};
    EXPECT_EQ(convertToNSString(empty), "");
    EXPECT_EQ(convertToNSString(nullptr), "");
    const uint16_t lone[] = {0xDC00, 'b', 0};
    // The lone low half becomes U+FFFD, the bytes EF BF BD, and the b survives. The literal is
    // split because b is a hex digit and would be read as part of the \xBD escape.
    EXPECT_EQ(convertToNSString(lone),
              "\xEF\xBF\xBD"
              "b");
}

}  // namespace
