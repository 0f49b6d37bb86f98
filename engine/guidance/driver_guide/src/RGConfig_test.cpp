#include "engine/guidance/driver_guide/src/RGConfig.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using _tamor_vi::CVString;
using navi::CRGConfig;

CVString W(const char16_t* s) { return CVString(reinterpret_cast<const unsigned short*>(s)); }

std::u16string U16(const CVString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.GetBuffer()), static_cast<std::size_t>(s.GetLength()));
}

std::u16string Fixed(const CRGConfig& config, const char16_t* text) {
    CVString s = W(text);
    EXPECT_EQ(navi::RGFixVoiceText(config, s), 1);
    return U16(s);
}

TEST(RGConfig, Defaults) {
    const CRGConfig c;
    EXPECT_TRUE(c.name.IsEmpty());
    // index, value: the ends of each group of the tuning integers
    const int tuning[][2] = {
        {0, 3000},  {5, -30},  {6, 120},    {7, 1500},   {13, 80},   {14, 1000}, {20, 40},
        {21, 1000}, {22, 100}, {32, 35000}, {36, 10000}, {37, 150},  {52, 100},  {53, 200},
        {56, 500},  {64, 100}, {65, 1000},  {76, 300},   {80, 500},  {97, 100},  {98, 0},
        {101, 200}, {104, 0},  {107, 100},  {109, 50},   {110, 100}, {111, 50},  {112, 50},
    };
    for (const auto& t : tuning) EXPECT_EQ(c.tuning[t[0]], t[1]) << "tuning " << t[0];
    EXPECT_EQ(c.iconNames[0], CVString("turn_front.png"));
    EXPECT_EQ(c.iconNames[21], CVString("turn_start.png"));
    EXPECT_EQ(c.iconNames[43], CVString("othercamera.png"));
    for (const CVString& icon : c.iconNames) EXPECT_FALSE(icon.IsEmpty());
    EXPECT_EQ(U16(c.destinationWord), u"目的地");
    EXPECT_EQ(U16(c.viaPointWord), u"途经点");
    EXPECT_EQ(U16(c.ferryEntranceWord), u"渡口入口");
    EXPECT_EQ(U16(c.ferryExitWord), u"渡口出口");
    EXPECT_EQ(U16(c.tollStationWord), u"收费站");
    EXPECT_EQ(U16(c.digitChars), u"零幺二三四五六七八九");
    ASSERT_EQ(c.voiceWordMap.GetSize(), 11);
    EXPECT_EQ(U16(c.voiceWordMap[0].written), u"上地");
    EXPECT_EQ(U16(c.voiceWordMap[10].spoken), u"弟安门");
}

// Every entry of the word map has written and spoken forms of one length,
// so the fix never changes a text's length.
TEST(RGConfig, WordMapEntriesKeepTheLength) {
    const CRGConfig c;
    for (int i = 0; i < c.voiceWordMap.GetSize(); ++i) {
        EXPECT_GT(c.voiceWordMap[i].written.GetLength(), 0) << i;
        EXPECT_EQ(c.voiceWordMap[i].written.GetLength(), c.voiceWordMap[i].spoken.GetLength()) << i;
    }
}

TEST(RGConfig, FixVoiceText) {
    const CRGConfig c;
    // text, as spoken
    const struct {
        const char16_t* text;
        const char16_t* spoken;
    } cases[] = {
        {u"地安门东大街", u"帝安门东大街"},  // entries 2 and 11: the first wins
        {u"上地三街", u"上帝三街"},
        {u"上地地安门", u"上帝地安门"},       // only the first matching entry
        {u"闵行闵行", u"闵航闵行"},           // only its first occurrence
        {u"G4京港澳高速", u"G四京港澳高速"},  // digits become the spoken digits
        {u"S0123456789", u"S零幺二三四五六七八九"},
        {u"京藏高速G6", u"京葬高速G六"},  // a word and a digit
        {u"长安街", u"长安街"},
        {u"", u""},
    };
    for (const auto& t : cases) EXPECT_EQ(Fixed(c, t.text), t.spoken);

    // An entry whose forms differ in length changes nothing, and being the
    // first match, keeps later entries from applying.
    CRGConfig odd;
    odd.voiceWordMap[0].spoken = W(u"上帝帝");
    EXPECT_EQ(Fixed(odd, u"上地闵行"), u"上地闵行");
    EXPECT_EQ(Fixed(odd, u"闵行"), u"闵航");
}

}  // namespace
