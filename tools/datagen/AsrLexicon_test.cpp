// The synthetic lexicon: syllables to phones, the scramble, the dictionary's
// content and the phone recipes.
#include "tools/datagen/AsrLexicon.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "asr/Scramble.h"

namespace tamor_datagen {
namespace {

// Phone indices count from 1 and the name list from 0, hence p - 1. An index of 0, which means no
// phone, must not get here. For "zhang" the three indices come out as "zh a NG", with a space
// before each name but the first.
std::string Phones(const std::string& syllable) {
    std::string s;
    for (int p : SyllablePhones(syllable)) s += (s.empty() ? "" : " ") + AsrPhones()[static_cast<std::size_t>(p - 1)];
    return s;
}

TEST(AsrLexicon, SyllablesToPhones) {
    // syllable, phones
    // A syllable of one vowel says it twice: no pronunciation has fewer
    // than two phones.
    const char* cases[][2] = {{"zhang", "zh a NG"}, {"bei", "b e i"},   {"jing", "j i NG"}, {"xue", "x v e"},
                              {"yun", "v N"},       {"yang", "i a NG"}, {"yi", "i i"},      {"wu", "u u"},
                              {"yu", "v v"},        {"wei", "u e i"},   {"an", "a N"},      {"er", "e r"},
                              {"en", "e N"},        {"qiu", "q i u"},   {"shi", "sh i"}};
    for (const auto& c : cases) EXPECT_EQ(Phones(c[0]), c[1]) << c[0];
    // The count takes in "sil", "sp" and "*", which leaves 29 real phones.
    EXPECT_EQ(AsrPhones().size(), 32u);
    EXPECT_EQ(AsrPhoneIndex("sil"), 1);
}

// Texts that hold a syllable of one vowel (yi, yu, wu) by their pinyin.
TEST(AsrLexicon, OnePhoneSyllables) {
    // text (its pinyin), holds one
    const struct {
        const char* text;
        bool one;
    } cases[] = {{"玉城市", true},    // yu cheng shi
                 {"西南医院", true},  // xi nan yi yuan
                 {"城山银行", false},
                 {"云泰", false},
                 {"林城停车场", false}};
    for (const auto& c : cases) EXPECT_EQ(HoldsOnePhoneSyllable(c.text), c.one) << c.text;
}

TEST(AsrLexicon, ScrambleIsAPermutationOfBytes) {
    std::set<int> seen;
    for (int b = 0; b < 256; ++b) {
        const uint8_t s = easr::ScrambleByte(static_cast<uint8_t>(b));
        EXPECT_EQ(easr::DescrambleByte(s), b);
        // All 256 inputs are tried, so 256 different results prove that no two bytes share a
        // scrambled value.
        seen.insert(s);
    }
    EXPECT_EQ(seen.size(), 256u);
    // A scramble that changed nothing would pass the checks above; this one rules that out.
    EXPECT_NE(easr::ScrambleByte('a'), 'a');
}

TEST(AsrLexicon, DictionaryContent) {
    const std::vector<AsrEntry> d = AsrDictionary();
    // Strictly less means sorted and without duplicates. strcmp compares unsigned bytes, so UTF-8
    // words come after the ASCII letters and digits.
    for (std::size_t i = 1; i < d.size(); ++i) EXPECT_LT(std::strcmp(d[i - 1].word.c_str(), d[i].word.c_str()), 0);
    auto find = [&](const std::string& w) -> const AsrEntry* {
        for (const AsrEntry& e : d)
            if (e.word == w) return &e;
        return nullptr;
    };
    // word, readings
    const struct {
        const char* word;
        std::size_t readings;
    } cases[] = {{"北", 1}, {"京", 1}, {"北京", 1}, {"长", 2}, {"和", 3}, {"1", 2}, {"k", 1}, {"z", 1}};
    for (const auto& c : cases) {
        const AsrEntry* e = find(c.word);
        // A missing word ends the test here, before the null entry is read on the next line.
        ASSERT_NE(e, nullptr) << c.word;
        EXPECT_EQ(e->readings.size(), c.readings) << c.word;
    }
    for (const AsrCity& c : AsrCities()) {
        std::vector<AsrReading> r;
        EXPECT_TRUE(TextReadings(c.name, &r)) << c.name;
    }
    for (const std::string& w : AsrCommandWords()) {
        std::vector<AsrReading> r;
        EXPECT_TRUE(TextReadings(w, &r)) << w;
    }
    EXPECT_EQ(AsrCities().size(), 9u);
}

TEST(AsrLexicon, RecipesAreDistinctAndRenderAt8kHz) {
    std::set<std::pair<int, int>> tones;
    for (int p = 1; p <= static_cast<int>(AsrPhones().size()); ++p) {
        const PhoneRecipe r = AsrPhoneRecipe(p);
        EXPECT_GE(r.ms, 60);
        EXPECT_LE(r.ms, 150);
        EXPECT_LT(r.f1, r.f2);
        // 4000 Hz is half the 8 kHz sample rate, the highest tone such samples can carry.
        EXPECT_LT(r.f2, 4000);
        // Tones are cut to whole Hz, so two recipes less than one Hz apart in both tones can count
        // as the same and fail the size check below.
        tones.insert({static_cast<int>(r.f1), static_cast<int>(r.f2)});
    }
    EXPECT_EQ(tones.size(), AsrPhones().size());
    std::vector<int16_t> s;
    int a = 0, b = 0;
    RenderAsrUtterance({AsrPhoneIndex("b"), AsrPhoneIndex("a")}, 1, 100, 200, &s, &a, &b);
    // 8 kHz is 8 samples per ms: 100 ms of lead gives 800 samples and 200 ms of tail gives 1600.
    // The lengths are exact because the jitter defaults to 0.
    EXPECT_EQ(a, 800);
    EXPECT_EQ(b, 800 + 8 * (AsrPhoneRecipe(AsrPhoneIndex("b")).ms + AsrPhoneRecipe(AsrPhoneIndex("a")).ms));
    EXPECT_EQ(static_cast<int>(s.size()), b + 1600);
}

}  // namespace
}  // namespace tamor_datagen
