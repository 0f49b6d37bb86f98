// The dictionary, the phone set and the user words on the synthetic
// lexicon: phrase look-ups, combinations, limits and damaged files.
#include "asr/PRONDICT.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "asr/ReportError.h"
#include "asr/Scramble.h"
#include "asr/USER.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/AsrLexicon.h"
#include "tools/datagen/Rng.h"

namespace easr {
namespace {

using tamor_datagen::AsrPhoneIndex;
using tamor_datagen::SyllablePhones;

class LexiconTest : public testing::Test {
protected:
    void SetUp() override {
        sink = std::tmpfile();
        SetReportStream(sink);
        ASSERT_EQ(MemPool::AddStandardPools(), 1);
        std::string why;
        ASSERT_TRUE(tamor_datagen::WriteAsrDictionary(dictPath(), tamor_datagen::AsrDictionary(), &why)) << why;
        ASSERT_EQ(dict.Read(dictPath().c_str()), 1) << LastReport();
    }
    void TearDown() override {
        LIST::FreeAll(&list, 0);
        MemPool::FreeAll();
        SetReportStream(nullptr);
        std::fclose(sink);
    }
    std::string dictPath() const { return dir.file("f_5.asr"); }
    // The phones of each pronunciation as names, syllable ends marked "|".
    std::vector<std::string> Prons() const {
        std::vector<std::string> out;
        for (LISTNODE* n = list.head; n; n = n->next) {
            const auto* p = static_cast<const PRON*>(n->data);
            std::string s;
            for (int i = 0; i < p->n; ++i) {
                s += dict.m_mono.Name(p->phone[i]);
                s += p->sylEnd[i] ? "|" : " ";
            }
            out.push_back(s);
        }
        return out;
    }
    static std::string Syl(const std::vector<const char*>& syllables) {
        std::string s;
        for (const char* syl : syllables) {
            const std::vector<int> p = SyllablePhones(syl);
            for (std::size_t i = 0; i < p.size(); ++i)
                s += tamor_datagen::AsrPhones()[static_cast<std::size_t>(p[i] - 1)] + (i + 1 == p.size() ? "|" : " ");
        }
        return s;
    }

    tamor_test::TempDir dir;
    std::FILE* sink = nullptr;
    PRONDICT dict;
    LIST list{};
};

TEST_F(LexiconTest, PhoneSetAndWords) {
    EXPECT_EQ(dict.m_mono.count, tamor_datagen::AsrPhones().size() + 1);
    EXPECT_EQ(dict.m_mono.silIdx, AsrPhoneIndex("sil"));
    EXPECT_EQ(dict.m_mono.teeIdx, AsrPhoneIndex("sp"));
    EXPECT_EQ(dict.m_mono.wildIdx, AsrPhoneIndex("*"));
    EXPECT_EQ(dict.m_mono.GetMonophoneIdx("zh"), AsrPhoneIndex("zh"));
    EXPECT_EQ(dict.m_mono.GetMonophoneIdx("nope"), 0);
    const PRONWORD* w = dict.GetWdIdx("长");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->nPron, 2);
    EXPECT_STREQ(dict.WordText(w), "长");
    EXPECT_EQ(dict.GetWdIdx("甲"), nullptr);
}

TEST_F(LexiconTest, PhraseLookups) {
    // phrase, pronunciations (phones, "|" after the last of each unit)
    const struct {
        const char* phrase;
        std::vector<std::string> prons;
    } cases[] = {
        {"北京", {Syl({"bei"}) + Syl({"jing"})}},
        {"北京, 上海", {Syl({"bei"}) + Syl({"jing"}) + Syl({"shang"}) + Syl({"hai"})}},
        {"北 京", {Syl({"bei"}) + Syl({"jing"})}},
        // letters: a run that is no word is spelled, lowered first
        {"KTV", {Syl({"kei"}) + Syl({"ti"}) + Syl({"wei"})}},
        {"K T V", {Syl({"kei"}) + Syl({"ti"}) + Syl({"wei"})}},
        // digits with two readings of 1
        {"15", {Syl({"yi"}) + Syl({"wu"}), Syl({"yao"}) + Syl({"wu"})}},
        // three readings then two: six, the first unit's varying fastest
        {"和行",
         {Syl({"he"}) + Syl({"xing"}), Syl({"huo"}) + Syl({"xing"}), Syl({"hu"}) + Syl({"xing"}),
          Syl({"he"}) + Syl({"hang"}), Syl({"huo"}) + Syl({"hang"}), Syl({"hu"}) + Syl({"hang"})}},
        // an unknown character anywhere: nothing
        {"北京甲乙", {}},
        {"北京\xC3\xA9", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        const int n = dict.GetPhrasePron(c.phrase, &list, 10);
        EXPECT_EQ(n, static_cast<int>(c.prons.size())) << c.phrase;
        EXPECT_EQ(Prons(), c.prons) << c.phrase;
    }
}

TEST_F(LexiconTest, TooLongPronunciationsAndPhrases) {
    // "w" reads "da bu liu", seven phones: the 19th letter would pass 127.
    ClearLastReport();
    ASSERT_EQ(dict.GetPhrasePron(std::string(19, 'w').c_str(), &list, 10), 1);
    EXPECT_EQ(static_cast<const PRON*>(list.head->data)->n, 18 * 7);
    EXPECT_EQ(LastReport(), "WARNING\tPRONDICT::GetMultiPron: too long pron");
    // 127 bytes are looked up, 128 are not.
    EXPECT_EQ(dict.GetPhrasePron((std::string(42, ' ') + "北京" + std::string(79, ' ')).c_str(), &list, 10), 1);
    EXPECT_EQ(dict.GetPhrasePron((std::string(43, ' ') + "北京" + std::string(79, ' ')).c_str(), &list, 10), 0);
}

TEST_F(LexiconTest, UserWordsAfterTheDictionary) {
    USER user;
    // word, pronunciation, in byte order; "aa" on two lines, "ab" first
    // with two more lines
    const std::string text =
        "ab\tb a sp\n"
        "ab\tp a sp\n"
        "ab\tm a sp\n"
        "ac\tzh a NG sp\n"
        "no tab here\n"
        "\n"
        "  bb\t  d a sp t a\n"
        "bb\td a sp t a sp\n"
        "\xE8\x82\xAF\xE5\xBE\xB7\xE5\x9F\xBA\tk e N sp d e sp j i sp\n";
    ASSERT_EQ(user.ReadText(text), 1);
    EXPECT_EQ(user.m_nWdPron, 7);
    auto names = [&](int n) {
        std::vector<std::string> out;
        for (LISTNODE* node = list.head; node; node = node->next) {
            const auto* p = static_cast<const PRON*>(node->data);
            std::string s;
            for (int i = 0; i < p->n; ++i) s += std::string(dict.m_mono.Name(p->phone[i])) + (p->sylEnd[i] ? "|" : " ");
            out.push_back(s);
        }
        EXPECT_EQ(static_cast<int>(out.size()), n);
        return out;
    };
    EXPECT_EQ(user.GetWdPron("ab", dict.m_mono, &list), 3);
    const std::vector<std::string> ab = names(3);
    EXPECT_EQ(std::set<std::string>(ab.begin(), ab.end()), (std::set<std::string>{"b a|", "p a|", "m a|"}));
    EXPECT_EQ(user.GetWdPron("bb", dict.m_mono, &list), 2);
    // The search meets the second line first; the lines before it follow.
    EXPECT_EQ(names(2), (std::vector<std::string>{"d a|t a|", "d a|t a "}));
    EXPECT_EQ(user.GetWdPron("肯德基", dict.m_mono, &list), 1);
    EXPECT_EQ(names(1), (std::vector<std::string>{"k e N|d e|j i|"}));
    // The dictionary says it too, character by character.
    EXPECT_EQ(dict.GetPhrasePron("肯德基", &list, 10), 1);
    EXPECT_EQ(user.GetWdPron("zz", dict.m_mono, &list), 0);
    EXPECT_EQ(user.GetWdPron("yy", dict.m_mono, &list), 0);
    EXPECT_EQ(user.GetWdPron("zz", dict.m_mono, &list), 0);
    const std::string out = dir.file("nonpron.txt");
    EXPECT_EQ(user.WriteWdNonPron(out.c_str()), 1);
    EXPECT_EQ(tamor_test::ReadFileText(out), "zz\nyy\nzz\n");
    EXPECT_EQ(user.WriteWdNonPron((dir.path() + "/no/such/dir/x").c_str()), 0);
    EXPECT_NE(LastReport().find("USER::WriteWdNonPron: can't open "), std::string::npos);
    // A missing file still answers 1, with an empty list.
    EXPECT_EQ(user.Read((dir.path() + "/none.txt").c_str()), 1);
    EXPECT_EQ(user.m_nWdPron, 0);
    EXPECT_NE(LastReport().find("SERIOUS\tUSER::Read: can't open "), std::string::npos);
}

TEST_F(LexiconTest, DamagedUserWords) {
    USER user;
    std::string longPron;
    for (int i = 0; i < 128; ++i) longPron += "a ";
    // a pronunciation of 128 phones, one starting with "sp", an unknown
    // phone (index 0), a line of 3000 bytes, bytes of no text at all
    const std::string text = "aa\t" + longPron + "\nab\tsp a\nac\tqq a sp\n" + std::string(3000, 'x') + "\tb\n" +
                             std::string("\x01\xff\t\x00\x80 sp\n", 9) + "zz\t\t\t\n";
    ASSERT_EQ(user.ReadText(text), 1);
    ClearLastReport();
    EXPECT_EQ(user.GetWdPron("aa", dict.m_mono, &list), 0);
    EXPECT_EQ(LastReport(), "SERIOUS\tUSER::ParsePron: too long pron");
    EXPECT_EQ(user.GetWdPron("ab", dict.m_mono, &list), 0);
    EXPECT_EQ(user.GetWdPron("ac", dict.m_mono, &list), 1);
    EXPECT_EQ(static_cast<const PRON*>(list.head->data)->phone[0], 0);
    tamor_datagen::Rng rng(8);
    for (int i = 0; i < 300; ++i) {
        std::string junk(static_cast<std::size_t>(rng.Below(400)), ' ');
        for (char& ch : junk) ch = static_cast<char>(rng.Below(256));
        user.ReadText(junk);
        for (int k = 0; k < user.m_nWdPron && k < 5; ++k) user.GetWdPron("x", dict.m_mono, &list);
    }
}

// A user-word file cut in transfer stops inside its last line (no line end,
// its phones inside a syllable); one emptied holds no word. Both are
// refused, and so is a file that is not there, naming the file.
TEST_F(LexiconTest, UserWordsCutEmptiedOrMissingAreNotWhole) {
    const std::string whole = "北京\tb e i sp j i NG sp\n肯德基\tk e N sp d e sp j i sp\n";
    // case, file text (null: no file), what the reason says (null: whole)
    const struct {
        const char* name;
        const char* text;
        const char* why;
    } cases[] = {
        {"whole", whole.c_str(), nullptr},
        {"the last line without its line end", "北京\tb e i sp j i NG sp", nullptr},
        {"cut inside a syllable", "北京\tb e i sp j i NG sp\n肯德基\tk e N sp d", "cut"},
        {"cut inside the last word", "北京\tb e i sp j i NG sp\n肯德", "cut"},
        {"cut after the tab", "北京\tb e i sp j i NG sp\n肯德基\t", "cut"},
        {"emptied", "", "holds no user word"},
        {"lines without words", "\n\n", "holds no user word"},
        {"missing", nullptr, "cannot be opened"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file("f_6.txt");
        std::remove(path.c_str());
        if (c.text) tamor_test::WriteFileText(path, c.text);
        USER user;
        ASSERT_EQ(user.Read(path.c_str()), 1) << c.name;
        ClearLastReport();
        EXPECT_EQ(user.CheckWhole(path.c_str()), c.why ? 0 : 1) << c.name;
        if (!c.why) continue;
        EXPECT_NE(LastReport().find(path + ": "), std::string::npos) << c.name << ": " << LastReport();
        EXPECT_NE(LastReport().find(c.why), std::string::npos) << c.name << ": " << LastReport();
    }
}

TEST_F(LexiconTest, UserWordsFromTheWriter) {
    const std::string path = dir.file("f_6.txt");
    std::vector<tamor_datagen::AsrUserWord> words = {
        {"长安路", {{"zhang", "an", "lu"}}}, {"长安路", {{"chang", "an", "lu"}}}, {"肯德基", {{"ken", "de", "ji"}}}};
    std::string why;
    ASSERT_TRUE(tamor_datagen::WriteAsrUserWords(path, words, &why)) << why;
    USER user;
    ASSERT_EQ(user.Read(path.c_str()), 1);
    EXPECT_EQ(user.GetWdPron("长安路", dict.m_mono, &list), 2);
    EXPECT_EQ(user.GetWdPron("肯德基", dict.m_mono, &list), 1);
    const auto* p = static_cast<const PRON*>(list.head->data);
    EXPECT_EQ(p->phone[0], AsrPhoneIndex("k"));
    EXPECT_EQ(p->sylEnd[2], 1);
}

TEST_F(LexiconTest, DamagedDictionariesAreRefused) {
    const std::vector<unsigned char> good = tamor_test::ReadFileBytes(dictPath());
    PRONDICT d;
    auto probe = [&](const std::vector<unsigned char>& bytes) {
        if (d.ReadBytes(bytes.data(), bytes.size()) == 1)
            for (const char* phrase : {"北京", "KTV", "和行", "15"}) d.GetPhrasePron(phrase, &list, 10);
    };
    for (std::size_t cut = 0; cut < good.size(); cut += (cut < 400 ? 1 : 13)) {
        probe(std::vector<unsigned char>(good.begin(), good.begin() + static_cast<long>(cut)));
        EXPECT_EQ(d.nWd(), 0) << cut;  // a cut file is never taken
    }
    tamor_datagen::Rng rng(5);
    for (int i = 0; i < 3000; ++i) {
        std::vector<unsigned char> bad = good;
        const std::size_t at =
            i < 400 ? static_cast<std::size_t>(i) : static_cast<std::size_t>(rng.Below(static_cast<int>(bad.size())));
        bad[at] = static_cast<unsigned char>(bad[at] ^ (1 + rng.Below(255)));
        probe(bad);
    }
    // Oversized counts and offsets: head word, value
    const struct {
        int word;
        int32_t value;
    } patches[] = {{10, 0x7FFFFFFF}, {10, 1}, {12, 0x7FFFFFFF}, {12, -1},        {1, 0x7FFFFFF0},
                   {0, -8},          {11, 0}, {11, 255},        {5, 0x7FFFFFFF}, {7, 3}};
    for (const auto& p : patches) {
        std::vector<unsigned char> bad = good;
        for (int b = 0; b < 4; ++b)
            bad[256 + 4 * static_cast<std::size_t>(p.word) + static_cast<std::size_t>(b)] =
                static_cast<unsigned char>(p.value >> (8 * b));
        EXPECT_EQ(d.ReadBytes(bad.data(), bad.size()), 0) << p.word << " " << p.value;
        EXPECT_NE(LastReport().find("SERIOUS"), std::string::npos);
    }
    // A phone name over 29 bytes, and bytes after the last name.
    std::vector<unsigned char> longName = good;
    for (int i = 0; i < 30; ++i) longName.push_back(ScrambleByte('x'));
    longName.push_back(ScrambleByte(0));
    EXPECT_EQ(d.ReadBytes(longName.data(), longName.size()), 0);
    std::vector<unsigned char> tail = good;
    tail.push_back(ScrambleByte('x'));
    EXPECT_EQ(d.ReadBytes(tail.data(), tail.size()), 0);
    EXPECT_EQ(d.Read((dir.path() + "/none.asr").c_str()), 0);
    EXPECT_NE(LastReport().find("PRONDICT::Read: can't open "), std::string::npos);
}

}  // namespace
}  // namespace easr
