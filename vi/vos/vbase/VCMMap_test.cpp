#include "vi/vos/vbase/VCMMap.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VMem.h"

namespace {

using _tamor_vi::CVCMMap;
using _tamor_vi::CVString;
using Bytes = std::vector<unsigned char>;
using Units = std::vector<unsigned short>;

Units U(const char16_t* s) {
    Units u;
    for (; *s; ++s) u.push_back(static_cast<unsigned short>(*s));
    return u;
}

std::u16string Text(const CVString& s) {
    std::u16string r;
    for (int i = 0; i < s.GetLength(); ++i) r.push_back(static_cast<char16_t>(s.GetAt(i)));
    return r;
}

std::string Ascii(const CVString& s) {
    std::string r;
    for (int i = 0; i < s.GetLength(); ++i) r.push_back(static_cast<char>(s.GetAt(i)));
    return r;
}

Units ToWide(int codePage, const Bytes& in) {
    Units out(in.size() + 1);
    int n = CVCMMap::MultiByteToWideChar(codePage, in.data(), static_cast<int>(in.size()), out.data(),
                                         static_cast<int>(out.size()));
    out.resize(n);
    return out;
}

Bytes ToBytes(int codePage, const Units& in) {
    Bytes out(in.size() * 3 + 1);
    int n = CVCMMap::WideCharToMultiByte(codePage, in.data(), static_cast<int>(in.size()), out.data(),
                                         static_cast<int>(out.size()));
    out.resize(n);
    return out;
}

class VCMMapTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CVCMMap::LoadCodePageTables(), 1); }
};

// The C library's converter, the source the tables are generated from.
class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok()) iconv_close(cd_);
    }
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    Bytes Convert(const Bytes& in) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char buf[16];
        char* ip = reinterpret_cast<char*>(const_cast<unsigned char*>(in.data()));
        char* op = buf;
        size_t il = in.size(), ol = sizeof buf;
        if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return {};
        return Bytes(buf, op);
    }

private:
    iconv_t cd_;
};

TEST_F(VCMMapTest, EveryTwoByteGbkCodeDecodesAsTheCLibraryDoes) {
    Iconv dec("UTF-16LE", "CP936");
    ASSERT_TRUE(dec.ok());
    int mapped = 0;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        bool lowHalfMapped = false;  // the lead byte's run reaches down to 0x40
        for (unsigned trail = 0x40; trail <= 0xA0; ++trail)
            if (dec.Convert({static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)}).size() == 2)
                lowHalfMapped = true;
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            Bytes code{static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
            Bytes ref = dec.Convert(code);
            Units got = ToWide(0, code);
            SCOPED_TRACE(testing::Message() << std::hex << "code " << (lead << 8 | trail));
            if (trail == 0x7F) {
                EXPECT_EQ(got, lowHalfMapped ? U(u"?") : Units{});
            } else if (ref.size() == 2) {
                ASSERT_EQ(got.size(), 1u);
                EXPECT_EQ(got[0], ref[0] | ref[1] << 8);
                ++mapped;
            } else {
                EXPECT_TRUE(got.empty());
            }
        }
    }
    EXPECT_GT(mapped, 21000);
}

TEST_F(VCMMapTest, EveryBmpUnitEncodesAsTheCLibraryDoes) {
    Iconv enc("CP936", "UTF-16LE");
    ASSERT_TRUE(enc.ok());
    for (unsigned u = 0x80; u <= 0xFFFF; ++u) {
        if (u >= 0xD800 && u < 0xE000) continue;
        Bytes got = ToBytes(0, {static_cast<unsigned short>(u)});
        Bytes ref = enc.Convert({static_cast<unsigned char>(u & 0xFF), static_cast<unsigned char>(u >> 8)});
        SCOPED_TRACE(testing::Message() << std::hex << "U+" << u);
        if (u == 0x00A2)
            EXPECT_EQ(got, (Bytes{0xA1, 0xE9}));  // best fit: the full-width cent sign
        else if (ref.size() == 2)
            EXPECT_EQ(got, ref);
        else
            EXPECT_TRUE(got.empty());  // no two-byte code (U+20AC is the single byte 0x80)
    }
}

TEST_F(VCMMapTest, GbkSpecialBytes) {
    struct Case {
        Bytes in;
        Units want;
    } cases[] = {
        {{0xC4, 0xE3}, U(u"\u4F60")},
        {{0x81, 0x7F}, U(u"?")},
        {{0x80}, U(u"\u20AC")},
        {{0xFF, 'a', 0xFF}, U(u"a")},
        {{'x', 0xC4}, U(u"x")},               // a lead byte at the end ends the text
        {{'x', 0xC4, 0x00, 'y'}, U(u"x")},    // ... and so does one before the zero byte
        {{'a', 0xAA, 0xA1, 'b'}, U(u"ab")},   // user-defined area: dropped
        {{0xA1, 0xE9}, U(u"\uFFE0")},
    };
    for (const Case& c : cases) EXPECT_EQ(ToWide(0, c.in), c.want);

    const unsigned char text[] = {'a', 0xC4, 0xE3, 0xAA, 0xA1, 0};
    // The measuring pass counts every two-byte code, mapped or not.
    EXPECT_EQ(CVCMMap::MultiByteToWideChar(0, text, -1, nullptr, 0), 3);
    EXPECT_EQ(CVCMMap::MultiByteToWideChar(0, text, 3, nullptr, 0), 2);
    EXPECT_EQ(CVCMMap::MultiByteToWideChar(0, nullptr, -1, nullptr, 0), 0);
    EXPECT_EQ(CVCMMap::MultiByteToWideChar(0, text + 5, -1, nullptr, 0), 0);
    // Output room: conversion stops when it is full.
    unsigned short out[2] = {0xEEEE, 0xEEEE};
    EXPECT_EQ(CVCMMap::MultiByteToWideChar(0, text, -1, out, 1), 1);
    EXPECT_EQ(out[0], 'a');
    EXPECT_EQ(out[1], 0xEEEE);
}

TEST_F(VCMMapTest, WideToGbk) {
    EXPECT_EQ(ToBytes(0, U(u"\u4F60")), (Bytes{0xC4, 0xE3}));
    EXPECT_EQ(ToBytes(0, U(u"\u00A2")), (Bytes{0xA1, 0xE9}));
    EXPECT_EQ(ToBytes(0, U(u"a\u00A0b")), (Bytes{'a', 'b'}));
    Units mixed = U(u"\u4F60A");
    EXPECT_EQ(CVCMMap::WideCharToMultiByte(0, mixed.data(), 2, nullptr, 0), 3);
    EXPECT_EQ(CVCMMap::WideCharToMultiByte(65001, mixed.data(), 2, nullptr, 0), 4);
    mixed.push_back(0);
    EXPECT_EQ(CVCMMap::WideCharToMultiByte(0, mixed.data(), -1, nullptr, 0), 3);
    EXPECT_EQ(CVCMMap::WideCharToMultiByte(0, nullptr, -1, nullptr, 0), 0);

    // A two-byte code that does not fit ends the conversion.
    Units text = U(u"a\u4F60b");
    unsigned char out[3] = {0xEE, 0xEE, 0xEE};
    EXPECT_EQ(CVCMMap::WideCharToMultiByte(0, text.data(), 3, out, 2), 1);
    EXPECT_EQ(out[1], 0xEE);
}

TEST_F(VCMMapTest, Utf8Decoding) {
    struct Case {
        Bytes in;
        Units want;
    } cases[] = {
        {{0xE4, 0xBD, 0xA0}, U(u"\u4F60")},
        {{'a', 0xC3, 0xA9}, U(u"a\u00E9")},
        {{0x80, 'b'}, {0xDC80, 'b'}},                  // stray continuation byte kept as a byte
        {{0xF0, 0x9F, 0x98, 0x80}, {0xD83D, 0xDE00}},  // U+1F600: a surrogate pair
        {{0xF8, 0x88, 0x80, 0x81, 0x82}, {0xDCF8, 0xDC88, 0xDC80, 0xDC81, 0xDC82}},  // no five-byte form
        {{'a', 0xE4, 0xBD}, {'a', 0xDCE4, 0xDCBD}},                                  // cut off by the end
        {{'a', 0xE4, 0x00, 0xA0}, {'a', 0xDCE4}},    // cut off by a zero byte, which ends the text
        {{'n', 0xE9, 0xFF}, {'n', 0xDCE9, 0xDCFF}},  // Latin-1, not UTF-8
    };
    for (const Case& c : cases) {
        Units out(c.in.size() + 1);
        int n = CVCMMap::MultiByteToWideChar(65001, c.in.data(), static_cast<int>(c.in.size()), out.data(),
                                             static_cast<int>(out.size()));
        out.resize(n);
        EXPECT_EQ(out, c.want);
    }
}

// A name that is not UTF-8 goes through a CVString and comes back as the
// same bytes, so a path handed to the system is the path the user gave.
TEST_F(VCMMapTest, BytesThatAreNotUtf8SurviveTheRoundTrip) {
    const std::string names[] = {
        "n\xE9\xFF",                                 // Latin-1
        "\xC0\xAF",                                  // overlong '/'
        "\xE0\x80\xAF",                              // overlong '/' in three bytes
        "\xED\xA0\x80",                              // an encoded surrogate
        "\xF4\x90\x80\x80",                          // beyond U+10FFFF
        "\xF8\x88\x80\x81\x82",                      // five-byte form
        "a\xE4\xBD",                                 // cut at the end
        "\xE4\xBDx\xA0",                             // a continuation byte missing in the middle
        "\xCE\xB1\xF0\x9F\x98\x80\xE4\xBD\xA0\x80",  // good characters around a stray byte
    };
    for (const std::string& name : names) {
        CVString wide;
        ASSERT_EQ(CVCMMap::Utf8ToString(wide, reinterpret_cast<const unsigned char*>(name.data()),
                                        static_cast<int>(name.size())),
                  1);
        EXPECT_EQ(CVCMMap::Utf8Of(wide.GetBuffer(), wide.GetLength()), name) << name;
    }
}

// UTF-16 to UTF-8 by the definition: one to four bytes by the code point's
// size (up to 7, 11, 16, 21 bits), a surrogate pair is the one code point it
// stands for, and what is not a character becomes U+FFFD (EF BF BD).
TEST_F(VCMMapTest, Utf8EncodingFollowsTheDefinition) {
    struct Case {
        const char* what;
        Units in;
        int units;  // units converted (-1: up to the zero unit)
        Bytes want;
    };
    const Case cases[] = {
        {"ASCII", {'A', 0x7F}, -1, {0x41, 0x7F}},
        {"two bytes", {0x80, 0xE9, 0x7FF}, -1, {0xC2, 0x80, 0xC3, 0xA9, 0xDF, 0xBF}},
        {"three bytes", {0x800, 0x4F60, 0xFFFD}, -1, {0xE0, 0xA0, 0x80, 0xE4, 0xBD, 0xA0, 0xEF, 0xBF, 0xBD}},
        {"beside the surrogates", {0xD7FF, 0xE000, 0xFFFF}, -1, {0xED, 0x9F, 0xBF, 0xEE, 0x80, 0x80, 0xEF, 0xBF, 0xBF}},
        {"four bytes: U+10000", {0xD800, 0xDC00}, -1, {0xF0, 0x90, 0x80, 0x80}},
        {"four bytes: U+1F600", {'a', 0xD83D, 0xDE00, 'b'}, -1, {'a', 0xF0, 0x9F, 0x98, 0x80, 'b'}},
        {"four bytes: U+10FFFF", {0xDBFF, 0xDFFF}, -1, {0xF4, 0x8F, 0xBF, 0xBF}},
        {"lone high", {0xD83D, 'a'}, -1, {0xEF, 0xBF, 0xBD, 'a'}},
        {"lone high at the end", {'a', 0xD83D}, -1, {'a', 0xEF, 0xBF, 0xBD}},
        {"high cut from its low by the count", {0xD83D, 0xDE00}, 1, {0xEF, 0xBF, 0xBD}},
        {"lone low", {0xDE00, 'a'}, -1, {0xEF, 0xBF, 0xBD, 'a'}},
        {"reversed pair", {0xDE00, 0xD83D}, -1, {0xEF, 0xBF, 0xBD, 0xEF, 0xBF, 0xBD}},
        {"two highs, then a low", {0xD83D, 0xD83D, 0xDE00}, -1, {0xEF, 0xBF, 0xBD, 0xF0, 0x9F, 0x98, 0x80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Units in = c.in;
        in.push_back(0);
        const int need = CVCMMap::WideCharToMultiByte(65001, in.data(), c.units, nullptr, 0);
        EXPECT_EQ(need, static_cast<int>(c.want.size()));
        Bytes out(c.want.size() + 4, 0xAA);
        const int n = CVCMMap::UnicodeToUtf8(in.data(), c.units, out.data(), static_cast<int>(out.size()));
        ASSERT_EQ(n, static_cast<int>(c.want.size()));
        EXPECT_EQ(Bytes(out.begin(), out.begin() + n), c.want);
        EXPECT_EQ(CVCMMap::Utf8Of(in.data(), c.units), std::string(c.want.begin(), c.want.end()));
    }
    // A four-byte character that does not fit ends the text before it.
    const Units pair = {'a', 0xD83D, 0xDE00};
    unsigned char room[4] = {0, 0, 0, 0};
    EXPECT_EQ(CVCMMap::WideCharToMultiByte(65001, pair.data(), 3, room, 4), 1);
    EXPECT_EQ(CVCMMap::Utf8Of(nullptr, 3), "");
}

TEST_F(VCMMapTest, Utf8RoundTripsAndBufferRules) {
    EXPECT_EQ(ToBytes(65001, U(u"\u4F60")), (Bytes{0xE4, 0xBD, 0xA0}));

    const unsigned char utf8[] = {'a', 0xE4, 0xBD, 0xA0, 'b', 0};
    EXPECT_EQ(CVCMMap::Utf8ToUnicode(utf8, -1, nullptr, 0), 3);
    EXPECT_EQ(CVCMMap::Utf8ToUnicode(utf8, 0, nullptr, 0), 0);
    EXPECT_EQ(CVCMMap::Utf8ToUnicode(nullptr, 5, nullptr, 0), 0);
    unsigned short out[4] = {1, 1, 1, 1};
    // Room for two units and the terminator.
    EXPECT_EQ(CVCMMap::Utf8ToUnicode(utf8, -1, out, 3), 2);
    EXPECT_EQ(out[0], 'a');
    EXPECT_EQ(out[1], 0x4F60);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 1);

    Units wide = U(u"a\u4F60");
    unsigned char bytes[5] = {9, 9, 9, 9, 9};
    EXPECT_EQ(CVCMMap::UnicodeToUtf8(wide.data(), 2, nullptr, 0), 4);
    EXPECT_EQ(CVCMMap::UnicodeToUtf8(wide.data(), 2, bytes, 3), 0);  // too small: nothing
    EXPECT_EQ(bytes[0], 9);
    EXPECT_EQ(CVCMMap::UnicodeToUtf8(wide.data(), 2, bytes, 5), 4);
    EXPECT_EQ(Bytes(bytes, bytes + 5), (Bytes{'a', 0xE4, 0xBD, 0xA0, 9}));

    CVString s;
    ASSERT_EQ(CVCMMap::Utf8ToString(s, utf8, -1), 1);
    EXPECT_EQ(Text(s), u"a\u4F60b");
    EXPECT_EQ(CVCMMap::StringToUtf8(s, nullptr, 0), 5);
    ASSERT_EQ(CVCMMap::Utf8ToString(s, utf8, 0), 1);
    EXPECT_EQ(s.GetBuffer(), nullptr);
}

TEST_F(VCMMapTest, Utf8ToGbkGivesACountedArray) {
    const unsigned char utf8[] = {'a', 0xE4, 0xBD, 0xA0, 0xC2, 0xA0, 0};  // a, U+4F60, U+00A0
    int len = -1;
    char* gbk = CVCMMap::Utf8ToGbk(utf8, -1, &len);
    ASSERT_NE(gbk, nullptr);
    EXPECT_EQ(len, 4);
    EXPECT_STREQ(gbk, "a\xC4\xE3");
    EXPECT_EQ(_tamor_vi::VArrayCount(gbk), 4);
    VDelete(gbk);
    EXPECT_EQ(CVCMMap::Utf8ToGbk(utf8, 0, &len), nullptr);
    EXPECT_EQ(CVCMMap::Utf8ToGbk(nullptr, 3, &len), nullptr);
}

TEST_F(VCMMapTest, UrlEncode) {
    struct Case {
        const char16_t* in;
        const char* want;
    } cases[] = {
        {u"a b", "a%20b"},
        {u"\u4E2DA", "%E4%B8%ADA"},
        {u"\u4E2DB", "%E4%B8%AD%42"},
        {u"\u4E2Dz", "%E4%B8%AD%7A"},
        {u"\u4E2D1", "%E4%B8%AD1"},
        {u"\u4E2D-", "%E4%B8%AD%2D"},
        {u"\u00E9B", "%C3%A9B"},
        {u"Az09-_.~/?", "Az09%2D%5F%2E%7E%2F%3F"},
        {u"", ""},
    };
    for (const Case& c : cases) {
        Units in = U(c.in);
        in.push_back(0);
        CVString out(CVString("stale"));
        ASSERT_EQ(CVCMMap::UrlEncode(out, CVString(in.data())), 1);
        EXPECT_EQ(Ascii(out), c.want);
    }
}

TEST_F(VCMMapTest, LookupAcrossRunsAndReload) {
    // Reloading frees and rebuilds the tables; conversions keep working.
    ASSERT_EQ(CVCMMap::LoadCodePageTables(), 1);
    EXPECT_EQ(ToWide(0, {0x81, 0x40, 0xFE, 0x4F, 0xB0, 0xA1}), U(u"\u4E02\uFA29\u554A"));

    CVCMMap::CodeRange runs[2] = {{10, 5, nullptr}, {20, 2, nullptr}};
    CVCMMap::CodeTable table{{'W', 'M'}, 0x0200, 2, runs};
    struct Case {
        unsigned code;
        const CVCMMap::CodeRange* want;
    } cases[] = {{9, nullptr}, {10, &runs[0]}, {14, &runs[0]}, {15, nullptr},
                 {19, nullptr}, {21, &runs[1]}, {22, nullptr}, {0xFFFF, nullptr}};
    for (const Case& c : cases) EXPECT_EQ(CVCMMap::FindCodeRange(&table, c.code), c.want) << c.code;
}

}  // namespace
