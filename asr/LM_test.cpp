// The language model on a small written model: the three back-off cases
// against the counts, the caches, word texts and damaged files.
#include "asr/LM.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "asr/ReportError.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/AsrLexicon.h"
#include "tools/datagen/Rng.h"

namespace easr {
namespace {

// The writer's costs: 10 × −ln p in a byte.
int Cost(double p) {
    const double c = std::floor(-10.0 * std::log(p) + 0.5);
    return c < 0 ? 0 : c > 255 ? 255 : static_cast<int>(c);
}

class LMTest : public testing::Test {
protected:
    void SetUp() override {
        sink = std::tmpfile();
        SetReportStream(sink);
        std::string why;
        ASSERT_TRUE(tamor_datagen::WriteAsrLanguageModel(path(), sentences, &why)) << why;
        ASSERT_EQ(lm.Read(path().c_str()), 1) << LastReport();
    }
    void TearDown() override {
        SetReportStream(nullptr);
        std::fclose(sink);
    }
    std::string path() const { return dir.file("131.c_a"); }
    // Words in byte order: </s> <s> a b c d e.
    enum { End, Start, A, B, C, D, E };
    const std::vector<std::vector<std::string>> sentences = {{"a", "b", "c"}, {"a", "b", "d"}, {"b", "e"}};
    tamor_test::TempDir dir;
    std::FILE* sink = nullptr;
    LM lm;
};

TEST_F(LMTest, WordsAndSentenceMarks) {
    EXPECT_EQ(lm.m_nWd, 7);
    EXPECT_EQ(lm.sentStart, Start);
    EXPECT_EQ(lm.sentEnd, End);
    EXPECT_STREQ(lm.WordText(A + 1), "a");
    EXPECT_STREQ(lm.WordText(1), "</s>");
    EXPECT_EQ(lm.WordText(0), nullptr);
    EXPECT_EQ(lm.WordText(8), nullptr);
}

TEST_F(LMTest, BackOffCases) {
    // 14 tokens: <s> ×3, </s> ×3, a ×2, b ×3, c, d, e; unigram costs with
    // add-½ smoothing over the 7 words. Histories: a → b (2 tokens, one
    // type); c → </s> (1 token, one type).
    auto uni = [](double count) { return Cost((count + 0.5) / (14 + 3.5)); };
    EXPECT_EQ(lm.Bigram(A, B), Cost((2 - 0.5) / 2));
    // Absent bigram: unigram cost plus the history's back-off.
    EXPECT_EQ(lm.Bigram(A, C), uni(1) + Cost(0.5 * 1 / 2));
    EXPECT_EQ(lm.Bigram(C, E), uni(1) + Cost(0.5 * 1 / 1));
    // Trigram present.
    EXPECT_EQ(lm.Trigram(A, B, C), Cost((1 - 0.5) / 2));
    // Absent trigram whose bigram exists: the bigram's cost plus that
    // bigram's back-off (a b was followed by two words).
    EXPECT_EQ(lm.Trigram(A, B, E), lm.Bigram(B, E) + Cost(0.5 * 2 / 2));
    // Absent history bigram: the bigram cost, nothing added.
    EXPECT_EQ(lm.Trigram(C, A, B), lm.Bigram(A, B));
    EXPECT_EQ(lm.StartBigram(A), lm.Bigram(Start, A));
    EXPECT_EQ(lm.StartTrigram(A, B), Cost((2 - 0.5) / 2));
    EXPECT_EQ(lm.Bigram(99, A), 0xFFFF);
    EXPECT_EQ(lm.Trigram(A, -1, A), 0xFFFF);
}

// Sentences made of the model's own sentences are known; words that each
// follow another somewhere but never run together in one sentence are not,
// though the back-off gives them a cost.
TEST_F(LMTest, OnlyTheModelsSentencesAreSentences) {
    // words (1-based, as the decoder numbers them), one of the sentences
    const struct {
        std::vector<int> words;
        bool sentence;
    } cases[] = {
        {{A + 1, B + 1, C + 1}, true},
        {{A + 1, B + 1, D + 1}, true},
        {{B + 1, E + 1}, true},
        {{A + 1, B + 1, E + 1}, false},  // a b, b e: both bigrams are there, the trigram is not
        {{A + 1, B + 1}, false},         // a prefix of a sentence
        {{B + 1, C + 1}, false},         // a tail: b starts no sentence with c after
        {{E + 1}, false},
        {{A + 1, B + 1, C + 1, D + 1}, false},
        {{}, false},
        {{A + 1, 99}, false},
    };
    for (const auto& c : cases) {
        std::string text;
        for (int w : c.words) text += std::to_string(w) + " ";
        EXPECT_EQ(lm.IsSentence(c.words), c.sentence) << text;
    }
}

TEST_F(LMTest, CachesHitRepeatsButNeverTheZeroKey) {
    const long before = lm.computed;
    lm.Bigram(A, B);
    lm.Bigram(A, B);
    EXPECT_EQ(lm.computed, before + 1);
    lm.Bigram(0, 0);
    lm.Bigram(0, 0);
    EXPECT_EQ(lm.computed, before + 3);
    lm.Trigram(0, 0, 0);
    lm.Trigram(0, 0, 0);
    bool hit = true;
    lm.GetCache_1(0, 0, &hit);
    EXPECT_FALSE(hit);
    lm.GetCache_2(0, 0, 0, &hit);
    EXPECT_FALSE(hit);
}

TEST_F(LMTest, SixthKeyReplacesTheSmallestAge) {
    LM fresh;
    // Keys (h, w + 2048 k) share the set of w = 5, h & 3 = 1.
    const int set = 5 | (1 << 11);
    bool hit = false;
    for (int k = 0; k < 5; ++k) {
        LMCache1* e = fresh.GetCache_1(1, 5 + 2048 * k, &hit);
        EXPECT_FALSE(hit);
        e->h = 1;
        e->w = static_cast<uint16_t>(5 + 2048 * k);
    }
    for (int way = 0; way < 5; ++way) EXPECT_EQ(fresh.Cache1(set, way).age, way + 2);
    LMCache1* again = fresh.GetCache_1(1, 5 + 2048 * 3, &hit);
    EXPECT_TRUE(hit);
    EXPECT_EQ(again, &fresh.Cache1(set, 3));
    LMCache1* sixth = fresh.GetCache_1(5, 5 + 2048 * 9, &hit);
    EXPECT_FALSE(hit);
    EXPECT_EQ(sixth, &fresh.Cache1(set, 0));  // age 2, the smallest
    EXPECT_EQ(sixth->age, 7);
}

TEST_F(LMTest, AgesAreRenumberedAt127) {
    LM fresh;
    const int set = 9;  // trigram keys (0, 0, 9 + 1024 k) share set 9
    bool hit = false;
    int written = 0;
    for (int k = 1; k < 200; ++k) {
        int top = -128;
        for (int way = 0; way < 5; ++way) top = std::max<int>(top, fresh.Cache2(set, way).age);
        LMCache2* e = fresh.GetCache_2(0, 0, 9 + 1024 * (k % 64), &hit);
        e->w = static_cast<uint16_t>(9 + 1024 * (k % 64));
        if (top == 127) {
            written = static_cast<int>(e - &fresh.Cache2(set, 0));
            break;
        }
    }
    std::vector<int> ages;
    for (int way = 0; way < 5; ++way) ages.push_back(fresh.Cache2(set, way).age);
    std::vector<int> sorted = ages;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(ages[static_cast<std::size_t>(written)], 1);  // the new entry, wrapped to -128, sorts last
}

TEST_F(LMTest, DamagedFilesAreRefused) {
    const std::vector<unsigned char> good = tamor_test::ReadFileBytes(path());
    LM d;
    auto probe = [&](const std::vector<unsigned char>& b) {
        if (d.ReadBytes(b.data(), b.size()) == 1)
            for (int h = 0; h < d.m_nWd; ++h)
                for (int w = 0; w < d.m_nWd; ++w) {
                    d.Bigram(h, w);
                    d.Trigram(h, w, (h + w) % d.m_nWd);
                    d.WordText(w + 1);
                }
    };
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        probe(std::vector<unsigned char>(good.begin(), good.begin() + static_cast<long>(cut)));
        EXPECT_EQ(d.m_nWd, 0) << cut;
    }
    tamor_datagen::Rng rng(3);
    for (int i = 0; i < 3000; ++i) {
        std::vector<unsigned char> bad = good;
        const std::size_t at = static_cast<std::size_t>(rng.Below(static_cast<int>(bad.size())));
        bad[at] = static_cast<unsigned char>(bad[at] ^ (1 + rng.Below(255)));
        probe(bad);
    }
    // head word, value
    const struct {
        int word;
        int32_t value;
    } patches[] = {{2, 0x7FFFFFFF}, {3, 6},           {22, 0x7FFFFFFF}, {13, 0x7FFFFFFF},
                   {16, -4},        {21, 0x7FFFFFFF}, {8, 0x00000063}};
    for (const auto& p : patches) {
        std::vector<unsigned char> bad = good;
        for (int b = 0; b < 4; ++b)
            bad[256 + 4 * static_cast<std::size_t>(p.word) + static_cast<std::size_t>(b)] =
                static_cast<unsigned char>(p.value >> (8 * b));
        EXPECT_EQ(d.ReadBytes(bad.data(), bad.size()), 0) << p.word;
        EXPECT_NE(LastReport().find("SERIOUS\tLM::Read"), std::string::npos);
    }
    // A file that cannot be opened keeps what was read before.
    EXPECT_EQ(lm.Read((dir.path() + "/none.c_a").c_str()), 0);
    EXPECT_NE(LastReport().find("LM::Read: can't open "), std::string::npos);
    EXPECT_EQ(lm.m_nWd, 7);
}

}  // namespace
}  // namespace easr
