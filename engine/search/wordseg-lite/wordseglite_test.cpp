#include "engine/search/wordseg-lite/wordseglite_test.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/search/wordseg-lite/wordseglite.h"

using tamor_datagen::DictEntry;
using tamor_datagen::NameModelSpec;
using tamor_test::SegModel;
using tamor_test::SegWord;

namespace {

using Words = std::vector<SegWord>;
using Texts = std::vector<std::string>;

const std::vector<DictEntry> kCity = {{"北京", 1}, {"大学", 1}, {"南京", 1}, {"南京市", 1}};

TEST(WordSeg, FullWidthTextIsCutAsItsHalfWidthFormButKeepsTheCallersBytes) {
    SegModel m(kCity);
    // ABC and the full-width digits 123: normalised to abc123, merged.
    EXPECT_EQ(m.Words("ABC\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93"),
              (Words{{"ABC\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93", 0x03}}));
    // A full-width letter alone stays three bytes long.
    EXPECT_EQ(m.Words("\xEF\xBC\xA1北京"), (Words{{"\xEF\xBC\xA1", 0}, {"北京", 0}}));
    // The ideographic space is one space between two words.
    EXPECT_EQ(m.Texts("北京\xE3\x80\x80大学"), (Texts{"北京", "\xE3\x80\x80", "大学"}));
    // Curly quotes and the ideographic full stop become ASCII of one byte
    // each, so "X" in them stays a word of its own.
    EXPECT_EQ(m.Texts("\xE2\x80\x9C"
                      "x"
                      "\xE2\x80\x9D\xE3\x80\x82"),
              (Texts{"\xE2\x80\x9C", "x", "\xE2\x80\x9D", "\xE3\x80\x82"}));
    // A zero byte ends the text early: the word table covers what is before.
    EXPECT_EQ(m.Texts(std::string("北京\0大学", 13)), (Texts{"北京"}));
}

TEST(WordSeg, HanziLengthOfValidAndInvalidSequences) {
    // bytes, position, length
    const struct {
        std::string text;
        int pos, len;
    } cases[] = {
        {"a", 0, 1},
        {"\xC3\xA9", 0, 2},
        {"\xC1\xA9", 0, 1},  // overlong lead
        {"\xC3", 0, 1},      // cut short
        {"\xC3"
         "a",
         0, 1},  // no continuation
        {"北", 0, 3},
        {"北", 1, 1},            // a continuation byte alone
        {"\xE0\x9F\x80", 0, 1},  // overlong three-byte form
        {"\xE0\xA0\x80", 0, 3},
        {"\xE5\x8C", 0, 1},  // two of three bytes
        {"\xF0\x9F\x98\x80", 0, 4},
        {"\xF0\x8F\x98\x80", 0, 1},  // overlong four-byte form
        {"\xF5\x80\x80\x80", 0, 1},
        {"\xFF", 0, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wordseglite_get_hanzi_len_utf8(c.text.data(), static_cast<int>(c.text.size()), c.pos), c.len)
            << c.text << " at " << c.pos;
    EXPECT_EQ(wordseglite_get_hanzi_len_utf8("ab", 2, 2), 0);
    EXPECT_EQ(wordseglite_get_hanzi_len_utf8("ab", 2, -1), 0);
    EXPECT_EQ(wordseglite_get_hanzi_len_utf8(nullptr, 2, 0), 0);
}

TEST(WordSeg, LookAheadScoresDecideAndTiesKeepTheLongerMatch) {
    // weight of 长江大桥, expected words
    const struct {
        int weight;
        Texts words;
    } cases[] = {
        {1, {"南京市长", "江大桥"}},  // 12 + 9 against 9 + 12: a tie
        {2, {"南京市", "长江大桥"}},  // 9 + 12 * 2 wins
    };
    for (const auto& c : cases) {
        SegModel m({{"南京市", 1}, {"南京市长", 1}, {"长江大桥", c.weight}, {"江大桥", 1}});
        EXPECT_EQ(m.Texts("南京市长江大桥"), c.words) << c.weight;
    }
    // A weight of 0 counts as 1; at the end of the text no candidate wins
    // and the longest match is taken.
    SegModel z({{"南京", 0}, {"南京市", 0}});
    EXPECT_EQ(z.Texts("南京市"), (Texts{"南京市"}));
    // One match is taken as it is.
    EXPECT_EQ(z.Texts("南京"), (Texts{"南京"}));
}

TEST(WordSeg, UnitsFoundInNoDictionaryAreMarked) {
    SegModel m(kCity);
    wordseglite_inner_t* in = m.out()->pWordsegliteInner;
    // text, property of the first word
    const std::pair<std::string, int> cases[] = {
        {"a-北", WSL_PROP_NOWORD},
        {"a.北", WSL_PROP_NOWORD},
        {"a北", 0},
        {"a", 0},
        {"西", WSL_PROP_NOWORD},
        {"北京", 1},
    };
    for (const auto& [text, prop] : cases) {
        ASSERT_EQ(wordseglite_general_segment(m.model(), text.data(), static_cast<int>(text.size()), m.out(), 0), 1);
        EXPECT_EQ(in->piProperty[0], prop) << text;
    }
}

TEST(WordSeg, RefusesTextsThatDoNotFitAndBadCalls) {
    SegModel m(kCity);
    wordseglite_out_t* small = wordseglite_create_out(8);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(wordseglite_general_segment(m.model(), "abcdefgh", 8, small, 0), 0);  // iMaxCount bytes
    EXPECT_EQ(wordseglite_general_segment(m.model(), "abcdefg", 7, small, 0), 1);
    EXPECT_EQ(small->iCount, 1);
    EXPECT_EQ(wordseglite_general_segment(m.model(), "", 0, small, 0), 0);
    EXPECT_EQ(wordseglite_general_segment(nullptr, "a", 1, small, 0), 0);
    EXPECT_EQ(wordseglite_general_segment(m.model(), nullptr, 1, small, 0), 0);
    EXPECT_EQ(wordseglite_general_segment(m.model(), "a", 1, nullptr, 0), 0);
    wordseglite_destroy_out(&small);
    EXPECT_EQ(small, nullptr);
    EXPECT_EQ(wordseglite_create_out(0), nullptr);
    EXPECT_EQ(wordseglite_create_out(-3), nullptr);
}

TEST(WordSeg, LatinMerge) {
    SegModel m({{"4s店", 1}, {"北京", 1}});
    // text, switches, words
    const struct {
        std::string text;
        unsigned switches;
        Words words;
    } cases[] = {
        {"ab12北京", 0, {{"ab12", 0x03}, {"北京", 0}}},
        {"a北京", 0, {{"a", 0}, {"北京", 0}}},
        {"ab4s店", 0, {{"ab4s店", 0x03}}},  // a word beginning with a digit ends the run
        {"a-b", 0, {{"a", 0}, {"-", 0}, {"b", 0}}},
        {"a-b", 1, {{"a-b", 0x03}}},
        {"ab-", 1, {{"ab", 0x03}, {"-", 0}}},  // trailing marks are dropped again
        {"-ab", 1, {{"-", 0}, {"ab", 0x03}}},  // and never begin a run
        {"5%", 1, {{"5", 0}, {"%", 0}}},
        {"1.5", 1, {{"1.5", 0x03}}},
    };
    for (const auto& c : cases) EXPECT_EQ(m.Words(c.text, c.switches), c.words) << c.text << " " << c.switches;
}

TEST(WordSeg, BookTitlesJoinButTheWordAfterATitleIsNotLookedAt) {
    SegModel m({{"《", 0x200000}, {"》", 0x400000}, {"红楼", 1}, {"西游", 1}});
    EXPECT_EQ(m.Words("《红楼》《西游》"), (Words{{"《红楼》", 0x05}, {"《", 0}, {"西游", 0}, {"》", 0}}));
    EXPECT_EQ(m.Words("红楼》"), (Words{{"红楼", 0}, {"》", 0}}));             // no opening mark
    EXPECT_EQ(m.Words("《《红楼》"), (Words{{"《", 0}, {"《红楼》", 0x05}}));  // the later mark opens
    EXPECT_EQ(m.Texts("《红楼》", 0), (Texts{"《", "红楼", "》"}));            // switched off
}

TEST(WordSeg, ChineseNumeralRunsJoin) {
    SegModel m({{"一", 0x800000}, {"二", 0x800000}, {"十", 0x800000}, {"路", 1}});
    EXPECT_EQ(m.Words("十二路"), (Words{{"十二", 0x41}, {"路", 0}}));
    EXPECT_EQ(m.Words("一路二"), (Words{{"一", 0}, {"路", 0}, {"二", 0}}));  // runs of one stay
    EXPECT_EQ(m.Texts("十二路", 0), (Texts{"十", "二", "路"}));
}

TEST(WordSeg, CorrectionDictionaryJoinsKeepsAndCutsAnew) {
    const std::vector<DictEntry> dict = {{"北京", 1},   {"大学", 1}, {"南京市长", 3}, {"江大桥", 1},  {"南京", 1},
                                         {"南京市", 1}, {"长江", 1}, {"黄", 0x4000},  {"山", 0x20000}};
    const std::vector<DictEntry> dict2 = {
        {"北京大学", 22222}, {"南京市长江大桥", 9}, {"长江南京", 33333}, {"南京北京", 7}, {"大学北京", 40},
    };
    SegModel m(dict, {}, &dict2);
    // text, words
    const std::pair<std::string, Words> cases[] = {
        {"北京大学", {{"北京大学", 0}}},
        {"南京市长江大桥", {{"南京市", 0}, {"长江大桥", 0}}},
        {"长江南京", {{"长江", 0}, {"南京", 0}}},
        {"南京北京", {{"南京", 0}, {"北京", 0}}},  // a cut inside a character is ignored
        {"大学北京", {{"大学", 0}, {"北京", 0}}},  // and so is one past the pair
    };
    for (const auto& [text, words] : cases) EXPECT_EQ(m.Words(text), words) << text;
}

// The name model of the tests: surname and given-name characters whose
// scores favour the names, and three transliteration characters.
NameModelSpec TestNames() {
    NameModelSpec n;
    for (const char* s : {"王", "张"}) n.chinese.push_back({s, {-2000, -9000, -9000, -8000}});
    for (const char* g : {"秀", "英", "伟"}) n.chinese.push_back({g, {-9000, -2500, -2500, -8000}});
    n.transliterated = {{"斯", {-1000, -3000, -9000, -8000}},
                        {"密", {-9000, -1000, -9000, -8000}},
                        {"特", {-9000, -9000, -1000, -8000}}};
    n.leftRules = {"老王"};
    n.rightRules = {"张伟"};
    return n;
}

std::vector<DictEntry> NameDict() {
    return {{"王", 0x4000}, {"张", 0x4000}, {"秀", 0x10000},   {"英", 0x120000}, {"伟", 0x20000},
            {"诊所", 1},    {"老", 1},      {"王秀", 0x80000}, {"斯", 0xC00},    {"密", 0x800},
            {"特", 0x1000}, {"李", 0x4000}, {"刘", 0x2000000}, {"史", 0x4000000}};
}

TEST(PersonNames, ChineseNamesOfTwoAndThreeCharactersJoin) {
    SegModel m(NameDict(), TestNames());
    // text, words
    const std::pair<std::string, Words> cases[] = {
        {"王伟诊所", {{"王伟", 0x11}, {"诊所", 0}}},
        {"张秀英", {{"张秀英", 0x11}}},
        {"王秀英诊所", {{"王秀英", 0x11}, {"诊所", 0}}},  // the surname word and the given name
        {"张伟", {{"张", 0}, {"伟", 0}}},                 // a right rule
        {"老王伟", {{"老", 0}, {"王", 0}, {"伟", 0}}},    // a left rule
        {"刘", {{"刘", 0x10}}},                           // dictionary person names
        {"史", {{"史", 0x20}}},
    };
    for (const auto& [text, words] : cases) EXPECT_EQ(m.Words(text), words) << text;
    EXPECT_EQ(m.Texts("王伟", 0xFFFFFFFE & ~0x04u), (Texts{"王", "伟"}));  // switched off
}

TEST(PersonNames, AStringMarkedAsNoNameIsNeverJoined) {
    const std::vector<DictEntry> dict2 = {{"张秀英", 33333}, {"王伟", 33333}};
    SegModel m(NameDict(), TestNames(), &dict2);
    EXPECT_EQ(m.Words("张秀英"), (Words{{"张", 0}, {"秀", 0}, {"英", 0}}));
    EXPECT_EQ(m.Words("王伟"), (Words{{"王", 0}, {"伟", 0}}));
}

TEST(PersonNames, TransliteratedSpans) {
    SegModel m(NameDict(), TestNames());
    EXPECT_EQ(m.Words("斯密特"), (Words{{"斯密特", 0x21}}));
    // Longer than 21 bytes: never joined.
    EXPECT_EQ(m.Texts("斯密密密密密密特").size(), 8u);
    // The same character repeated: never joined.
    SegModel r({{"斯", 0x1C00}}, TestNames());
    EXPECT_EQ(r.Words("斯斯斯"), (Words{{"斯", 0}, {"斯", 0}, {"斯", 0}}));
    EXPECT_EQ(m.Texts("斯密特", 0xFFFFFFFE & ~0x08u), (Texts{"斯", "密", "特"}));
}

TEST(PersonNames, TableAndRuleLookUpsStayWithinTheirFields) {
    const NameModelSpec n = TestNames();
    std::vector<unsigned char> bytes;
    std::string err;
    NameModelSpec longRule = n;
    longRule.rightRules.push_back(std::string(21, 'r'));
    ASSERT_TRUE(tamor_datagen::NameModelBytes(longRule, &bytes, &err)) << err;
    // Fill the terminator of the 21-byte rule's field (the first of the two
    // right rules, which end the file) and of the first character field:
    // reads stop inside them.
    bytes[bytes.size() - 22 - 1] = 'r';
    bytes[16 + 3] = 'x';
    wordseglite_model_t model{};
    ASSERT_EQ(wordseglite_parse_humanname_model(&model, bytes.data(), static_cast<long>(bytes.size())), 1);
    const wordseglite_humanname_t* h = model.m_pHumanname;
    EXPECT_EQ(wordseglite_humanname_check_exist(h->ppszRightRule, h->iRightCount, std::string(21, 'r').c_str(), 21), 1);
    EXPECT_EQ(wordseglite_humanname_check_exist(h->ppszRightRule, h->iRightCount, std::string(22, 'r').c_str(), 22), 0);
    long long s[4];
    EXPECT_EQ(wordseglite_get_nameprob(h->ppszCname, h->iCnameCount, h->piCprob, "伟", 3, s), 1);
    EXPECT_EQ(s[2], -2500);
    EXPECT_EQ(wordseglite_get_nameprob(h->ppszCname, h->iCnameCount, h->piCprob, "伟x", 4, s), 0);
    EXPECT_EQ(wordseglite_get_nameprob(h->ppszCname, h->iCnameCount, h->piCprob, "x", 1, s), 0);
    // Tables of other sizes than the file's: refused before allocating.
    auto with = [&](int field, int32_t v) {
        std::vector<unsigned char> b = bytes;
        for (int k = 0; k < 4; ++k)
            b[4 * static_cast<size_t>(field) + static_cast<size_t>(k)] =
                static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * k));
        return b;
    };
    for (const auto& b : {with(0, 1000), with(1, -1), with(2, 0x7FFFFFFF), with(3, 9),
                          std::vector<unsigned char>(bytes.begin(), bytes.end() - 1),
                          std::vector<unsigned char>(bytes.begin(), bytes.begin() + 15)})
        EXPECT_EQ(wordseglite_parse_humanname_model(&model, b.data(), static_cast<long>(b.size())), 0);
    wordseglite_free_humanname_model(&model.m_pHumanname);
}

TEST(PersonNames, MultiCharacterScores) {
    const NameModelSpec n = TestNames();
    std::vector<unsigned char> bytes;
    std::string err;
    ASSERT_TRUE(tamor_datagen::NameModelBytes(n, &bytes, &err));
    wordseglite_model_t model{};
    ASSERT_EQ(wordseglite_parse_humanname_model(&model, bytes.data(), static_cast<long>(bytes.size())), 1);
    const wordseglite_humanname_t* h = model.m_pHumanname;
    long long s[4];
    // Chinese mode, a given name of two characters (秀 found, 啊 not).
    ASSERT_EQ(wordseglite_get_multinameprob(h->ppszCname, h->iCnameCount, h->piCprob, "秀啊", 6, 0x20000, 1, s), 1);
    EXPECT_EQ(s[0], -2 * 253284);
    EXPECT_EQ(s[1], -2 * 34021);
    EXPECT_EQ(s[2], -2500 - 34021 + static_cast<long long>(30000 * std::log(2.0)));
    EXPECT_EQ(s[3], -8000 - 253284);
    // Without a name property nothing is added.
    ASSERT_EQ(wordseglite_get_multinameprob(h->ppszCname, h->iCnameCount, h->piCprob, "秀啊", 6, 0x1, 1, s), 1);
    EXPECT_EQ(s[0] | s[1] | s[2] | s[3], 0);
    // Transliterated mode over the transliteration table.
    ASSERT_EQ(wordseglite_get_multinameprob(h->ppszFname, h->iFnameCount, h->piFprob, "斯密", 6, 0x400, 0, s), 1);
    EXPECT_EQ(s[0], -1000 - 1000);
    EXPECT_EQ(s[1], -2 * 253284);
    EXPECT_EQ(s[3], -1000 - 1000);
    wordseglite_free_humanname_model(&model.m_pHumanname);
}

TEST(WordSegModel, LoadFailuresReleaseEverythingAndVersionsAreReported) {
    SegModel m(kCity);
    const std::string d = m.dir().file("dict.model"), n = m.dir().file("name.model");
    EXPECT_EQ(wordseglite_load_model(nullptr, n.c_str(), nullptr), nullptr);
    EXPECT_EQ(wordseglite_load_model(d.c_str(), nullptr, nullptr), nullptr);
    EXPECT_EQ(wordseglite_load_model(d.c_str(), "/nonexistent", nullptr), nullptr);
    EXPECT_EQ(wordseglite_load_model("/nonexistent", n.c_str(), nullptr), nullptr);
    EXPECT_EQ(wordseglite_load_model(d.c_str(), n.c_str(), "/nonexistent"), nullptr);
    // A FIFO or a folder in place of a model is refused at once, never waited on.
    const std::string fifo = m.dir().file("fifo.model");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(wordseglite_load_model(fifo.c_str(), n.c_str(), nullptr), nullptr);
    EXPECT_EQ(wordseglite_load_model(d.c_str(), n.c_str(), fifo.c_str()), nullptr);
    EXPECT_EQ(wordseglite_load_model(d.c_str(), m.dir().path().c_str(), nullptr), nullptr);
    char module[8], model[16];
    ASSERT_EQ(wordseglite_get_version(m.model(), module, sizeof module, model, sizeof model), 1);
    EXPECT_STREQ(module, "105");
    EXPECT_STREQ(model, "test 1");
    EXPECT_EQ(wordseglite_get_version(m.model(), module, 3, model, sizeof model), 0);  // "105" needs 4
    EXPECT_EQ(wordseglite_get_version(m.model(), module, sizeof module, model, 6), 0);
    EXPECT_EQ(wordseglite_get_version(m.model(), module, 1, model, sizeof model), 0);
    wordseglite_model_t* none = nullptr;
    wordseglite_destroy_model(&none);
}

}  // namespace
