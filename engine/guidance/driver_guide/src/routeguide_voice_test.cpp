#include "engine/guidance/driver_guide/src/routeguide_voice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/guidance/util/NaviMem.h"
#include "vi/com/util/MD5.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VLog.h"

namespace {

using _tamor_vi::CVString;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

CVString Tokens(const std::string& ascii) { return CVString(ascii.c_str()); }

std::string Ascii(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s[i]);
    return out;
}

// The text of a token string in voice mode 1 (result 1 expected).
std::u16string Expand(const CVString& tokens) {
    static const CRGVCContainer container;
    unsigned short* text = nullptr;
    int length = -1;
    EXPECT_EQ(container.GetVoice(1, tokens, &text, &length), 1) << Ascii(tokens);
    std::u16string out;
    if (length > 0) {
        EXPECT_NE(text, nullptr);
        EXPECT_EQ(text[length - 1], 0);  // the terminator is counted
        out.assign(reinterpret_cast<const char16_t*>(text), static_cast<std::size_t>(length - 1));
        NFree(text);
    }
    return out;
}

std::string Utf8(const std::u16string& s) {
    std::vector<unsigned char> buf(s.size() * 3 + 1, 0);
    int n = _tamor_vi::CVCMMap::UnicodeToUtf8(reinterpret_cast<const unsigned short*>(s.data()),
                                              static_cast<int>(s.size()), buf.data(), static_cast<int>(buf.size()));
    return std::string(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(n));
}

using Composer = void (*)(CVString&, unsigned);

std::u16string Say(Composer compose, unsigned value) {
    CVString tokens;
    compose(tokens, value);
    return Expand(tokens);
}

std::u16string SayAt(int precision, unsigned metres) {
    CVString tokens;
    CRGVCContainer::AppendDistanceWithPrecision(tokens, precision, metres);
    return Expand(tokens);
}

// The words a Chinese speaker says for 0 to 99, written out independently
// of the composers.
std::u16string Spoken0To99(unsigned v) {
    static const char16_t* const digit[] = {u"零", u"一", u"二", u"三", u"四", u"五", u"六", u"七", u"八", u"九"};
    if (v < 10) return digit[v];
    std::u16string s = v / 10 == 1 ? u"十" : std::u16string(digit[v / 10]) + u"十";
    if (v % 10) s += digit[v % 10];
    return s;
}

// Every phrase, in code order, one a line, as UTF-8: its digest is that of
// the published table with 右前方行驶 and 左前方行驶 (48, 54) as they are
// spoken, so that a phrase copied wrongly shows.
TEST(RGVCContainer, HoldsTheVoiceWordTableExactly) {
    std::string all;
    for (int code = 0; code < CRGVCContainer::kCodeCount; ++code) {
        std::u16string phrase = Expand(Tokens("<C:" + std::to_string(code) + ">"));
        EXPECT_FALSE(phrase.empty()) << code;
        all += Utf8(phrase) + "\n";
    }
    char digest[33] = {};
    _tamor_vi::MD5().HexDigest(digest, all.data(), static_cast<int>(all.size()));
    EXPECT_STREQ(digest, "774ab68d914f8f59888953a06d8905c1");

    // Landmarks: the first and last phrase, the two punctuation codes and
    // the phrases that appear twice.
    EXPECT_EQ(Expand(Tokens("<C:0>")), u"路径规划中");
    EXPECT_EQ(Expand(Tokens("<C:8>")), u"欢迎使用曜途导航");
    EXPECT_EQ(Expand(Tokens("<C:113><C:114>")), u",。");
    EXPECT_EQ(Expand(Tokens("<C:6>")), Expand(Tokens("<C:111>")));
    EXPECT_EQ(Expand(Tokens("<C:188>")), Expand(Tokens("<C:229>")));
    EXPECT_EQ(Expand(Tokens("<C:48><C:54>")), u"右前方行驶左前方行驶");
    EXPECT_EQ(Expand(Tokens("<C:245>")), u"直行");
}

TEST(RGVCContainer, WritesCodeAndTextTokens) {
    CVString t;
    CRGVCContainer::AppendVoiceCode(t, 98);
    CRGVCContainer::AppendVoiceCode(t, -1);  // not checked here
    CRGVCContainer::AppendText(t, CVString("AB"));
    CRGVCContainer::AppendText(t, CVString());
    CRGVCContainer::AppendText(t, CVString(reinterpret_cast<const unsigned short*>(u"路\uffff")));
    EXPECT_EQ(Ascii(t), "<C:98><C:-1><S:65,66><S:><S:36335,65535>");
}

TEST(RGVCContainer, NumberAndOrdinalWords) {
    // value, words ("" = nothing appended)
    const struct {
        unsigned value;
        const char16_t* number;
        const char16_t* ordinal;
    } cases[] = {
        {0, u"零", u""},     {1, u"一", u"第1"},      {9, u"九", u"第9"}, {10, u"十", u""},
        {11, u"", u""},      {20, u"二十", u""},      {90, u"九十", u""}, {95, u"", u""},
        {100, u"一百", u""}, {150, u"一百五十", u""}, {160, u"", u""},    {950, u"九百五十", u""},
        {1000, u"", u""},    {4294967295u, u"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Say(CRGVCContainer::AppendNumber, c.value), c.number) << c.value;
        EXPECT_EQ(Say(CRGVCContainer::AppendOrdinal, c.value), c.ordinal) << c.value;
    }
}

TEST(RGVCContainer, RoundedDistance) {
    // metres, spoken
    const struct {
        unsigned metres;
        const char16_t* spoken;
    } cases[] = {
        {0, u""},
        {1, u"零米"},
        {5, u"零米"},
        {6, u"十米"},
        {15, u"十米"},
        {16, u"二十米"},
        {50, u"五十米"},
        {96, u"一百米"},
        {99, u"一百米"},
        {149, u"一百米"},
        {150, u"一百五十米"},
        {151, u"二百米"},
        {950, u"九百五十米"},
        {951, u"一公里"},
        {999, u"一公里"},
        {1499, u"一公里"},
        {1500, u"二公里"},
        {10500, u"十一公里"},
        {99500, u"一百公里"},
        {101000, u"一百零一公里"},
    };
    for (const auto& c : cases) EXPECT_EQ(Say(CRGVCContainer::AppendDistance, c.metres), c.spoken) << c.metres;
    // Far beyond the covered range: no crash, still a distance.
    EXPECT_EQ(Say(CRGVCContainer::AppendDistance, 4294967295u).back(), u'里');
}

TEST(RGVCContainer, DistanceAtAPrecision) {
    // metres, spoken at precisions 0, 1, 2, 3
    const struct {
        unsigned metres;
        const char16_t* spoken[4];
    } cases[] = {
        {0, {u"米", u"米", u"米", u"米"}},
        {5, {u"五米", u"米", u"米", u"五米"}},
        {99, {u"九十九米", u"九十米", u"米", u"九十九米"}},
        {101, {u"一百零一米", u"一百米", u"一百米", u"一百零一米"}},
        {110, {u"一百一十米", u"一百一十米", u"一百米", u"一百一十米"}},
        {999, {u"九百九十九米", u"九百九十米", u"九百米", u"九百九十九米"}},
        {1050, {u"一公里", u"一公里", u"一公里", u"一公里"}},
        {12345, {u"十二点三公里", u"十二点三公里", u"十二点三公里", u"十二公里"}},
        {105000, {u"一百零五公里", u"一百零五公里", u"一百零五公里", u"一百零五公里"}},
        {115500, {u"一百一十五点五公里", u"一百一十五点五公里", u"一百一十五点五公里", u"一百一十五公里"}},
        {999999, {u"九百九十九点九公里", u"九百九十九点九公里", u"九百九十九点九公里", u"九百九十九公里"}},
    };
    for (const auto& c : cases)
        for (int p = 0; p < 4; ++p) EXPECT_EQ(SayAt(p, c.metres), c.spoken[p]) << c.metres << " m at " << p;
}

TEST(RGVCContainer, RestatesAPromptsDistance) {
    // text, metres now, restated (empty: cannot)
    const struct {
        const char16_t* text;
        int metres;
        const char16_t* restated;
    } cases[] = {
        {u"二百米后右转,进入省道二零二。", 143, u"一百四十米后右转,进入省道二零二。"},
        {u"前方三百米左转。", 251, u"前方二百五十米左转。"},
        {u"一公里后左转。", 730, u"七百三十米后左转。"},
        {u"二百米后右转。", 1340, u"一点三公里后右转。"},
        {u"二百米后右转。", 9, u""},  // too close to say a distance
        {u"右转。", 120, u""},        // says no distance
        {u"进入米兰路。", 120, u""},  // 米 without a number
    };
    for (const auto& c : cases) {
        const std::u16string text(c.text);
        unsigned short out[64];
        const int n = CRGVCContainer::RestateDistance(reinterpret_cast<const unsigned short*>(text.data()),
                                                      static_cast<int>(text.size()), c.metres, out, 64);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out), static_cast<std::size_t>(n)),
                  std::u16string(c.restated))
            << c.metres << " m";
    }
    const std::u16string text(u"二百米后右转。");
    unsigned short out[4];
    EXPECT_EQ(CRGVCContainer::RestateDistance(reinterpret_cast<const unsigned short*>(text.data()),
                                              static_cast<int>(text.size()), 140, out, 4),
              0)
        << "does not fit";
}

TEST(RGVCContainer, TotalDistance) {
    // metres, spoken
    const struct {
        unsigned metres;
        const char16_t* spoken;
    } cases[] = {
        {0, u"米"},
        {101, u"一百零一米"},
        {999, u"九百九十九米"},
        {1000, u"一公里"},
        {1500, u"一点五公里"},
        {10100, u"十点一公里"},
        {99999, u"九十九点九公里"},
        {100100, u"一百公里"},
        {1000000, u"一千公里"},
        {1001000, u"一千零一公里"},
        {1005000, u"一千零五公里"},
        {1010000, u"一千零一十公里"},
        {1234000, u"一千二百三十四公里"},
        {9999999, u"九千九百九十九公里"},
    };
    for (const auto& c : cases) EXPECT_EQ(Say(CRGVCContainer::AppendTotalDistance, c.metres), c.spoken) << c.metres;
}

TEST(RGVCContainer, Duration) {
    // seconds, spoken
    const struct {
        unsigned seconds;
        const char16_t* spoken;
    } cases[] = {
        {0, u"小于一分钟"},        {59, u"小于一分钟"},
        {60, u"一分钟"},           {3599, u"五十九分钟"},
        {3600, u"一小时"},         {3660, u"一小时一分钟"},
        {5400, u"一小时三十分钟"}, {86399, u"二十三小时五十九分钟"},
        {86400, u"一天"},          {90000, u"一天一小时"},
        {93600, u"一天二小时"},    {86400 + 3599, u"一天"},  // minutes are not spoken beside days
    };
    for (const auto& c : cases) EXPECT_EQ(Say(CRGVCContainer::AppendDuration, c.seconds), c.spoken) << c.seconds;
}

TEST(RGVCContainer, TimeUnitSaysEveryCountUpTo99) {
    const char16_t* const units[] = {u"天", u"小时", u"分钟"};
    for (int unit = 0; unit < 3; ++unit) {
        for (unsigned v = 0; v <= 99; ++v) {
            CVString tokens;
            CRGVCContainer::AppendTimeUnit(tokens, unit, v);
            EXPECT_EQ(Expand(tokens), Spoken0To99(v) + units[unit]) << v << " unit " << unit;
        }
    }
    CVString tokens;
    CRGVCContainer::AppendTimeUnit(tokens, 3, 7);  // no such unit: the count alone
    EXPECT_EQ(Expand(tokens), u"七");
}

TEST(RGVCContainer, ExpandsTokenStrings) {
    // token string, text
    const struct {
        const char* tokens;
        const char16_t* text;
    } cases[] = {
        {"<C:86><C:99>", u"全程公里"},
        {"<C:245>", u"直行"},
        {"<C:7>ignored<C:7>", u"叮叮"},  // text between tokens is dropped
        {"<C:7><C:246><C:7>", u"叮"},    // a code outside the table ends the text
        {"<C:7><C:-1><C:7>", u"叮"},
        {"<C:7><C:99999999999999999999><C:7>", u"叮"},  // no wrap to a small code
        {"<C:7><C:8", u"叮"},                           // a "<" without ">" ends the scan
        {"<X:1><C:6>", u""},                            // a bad first token gives nothing
        {"<C:7><DIST><C:7>", u"叮"},                    // the writer's placeholder is a bad token here
        {"no tokens", u""},
        {"", u""},
        {"<S:65,66>", u"AB"},
        {"<S:65,,66>", u"A"},  // the empty piece reads as 0 and ends that text
        {"<S:>", u""},
        {"<S:65><S:><C:7>", u"A叮"},
        {"<S:65x,66>", u"AB"},   // a piece is read up to its first non-digit
        {"<S:65601>", u"A"},     // only the low 16 bits count (65601 = 65536 + 65)
        {"<C:7S:65>", u"叮"},    // a token with both marks is a code token
        {"<junk<C:55>", u"左"},  // the token runs from its "<" to the first ">"
        // The pause after a road name is no gap before a comma or the full stop.
        {"<C:116><S:88,48,50,56><S:32><C:113><C:97>", u"进入X028,随后"},
        {"<C:116><S:88,48,50,56><S:32><C:114>", u"进入X028。"},
        {"<C:116><S:88,48,50,56><S:32><C:97>", u"进入X028 随后"},
    };
    for (const auto& c : cases) EXPECT_EQ(Expand(Tokens(c.tokens)), c.text) << c.tokens;
}

TEST(RGVCContainer, TextTokenIsReadUpTo511Bytes) {
    // 200 times "65," is 600 bytes; the first 511 are 170 pieces "65" and
    // a last piece "6"; the rest of the token is dropped, the next token is
    // read.
    std::string tokens = "<S:";
    for (int i = 0; i < 200; ++i) tokens += "65,";
    tokens += "66><C:7>";
    std::u16string expected(170, u'A');
    expected += char16_t(6);
    expected += u"叮";
    EXPECT_EQ(Expand(Tokens(tokens)), expected);
}

TEST(RGVCContainer, BadTokensAreLogged) {
    const CRGVCContainer container;
    unsigned short* text = nullptr;
    int length = -1;
    // The engine log's lines are debug lines.
    _tamor_vi::VSetLogLevel(_tamor_vi::CVLog::kDebug);
    CaptureStdout();
    EXPECT_EQ(container.GetVoice(1, Tokens("<X:1><C:6>"), &text, &length), 1);
    EXPECT_EQ(GetCapturedStdout(), "<<<Navi>>>--->CRGVCContainer::GetVoice Error!\n");
    EXPECT_EQ(length, 0);
    EXPECT_EQ(text, nullptr);  // untouched for no text

    CaptureStdout();
    EXPECT_EQ(container.GetVoice(1, Tokens("<C:7>"), &text, &length), 1);
    EXPECT_EQ(GetCapturedStdout(), "");
    _tamor_vi::VSetLogLevel(_tamor_vi::CVLog::kInfo);
    NFree(text);
}

TEST(RGVCContainer, RefusesOtherModesAndNullOutputs) {
    const CRGVCContainer container;
    unsigned short sentinel[1] = {0};
    unsigned short* text = sentinel;
    int length = 77;
    // mode, text pointer given, length pointer given, result
    const struct {
        int mode;
        bool withText, withLength;
        int result;
    } cases[] = {
        {0, true, true, 2}, {2, true, true, 2}, {1, false, true, 4}, {1, true, false, 4}, {0, false, false, 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            container.GetVoice(c.mode, Tokens("<C:7>"), c.withText ? &text : nullptr, c.withLength ? &length : nullptr),
            c.result)
            << c.mode;
        EXPECT_EQ(text, sentinel);
        EXPECT_EQ(length, 77);
    }
}

TEST(RGVCContainer, KeepsTheConfigurationText) {
    CRGVCContainer container;
    EXPECT_TRUE(container.GetConfigText().IsEmpty());
    container.Init(CVString("guide"));
    container.Init(CVString("again"));
    EXPECT_EQ(container.GetConfigText(), CVString("again"));
}

TEST(RGVCContainer, EveryResultHasAText) {
    for (int r = 1; r <= 4; ++r) EXPECT_STRNE(CRGVCContainer::ResultText(r), "unknown result") << r;
    EXPECT_STREQ(CRGVCContainer::ResultText(0), "unknown result");
    EXPECT_STREQ(CRGVCContainer::ResultText(5), "unknown result");
}

}  // namespace
