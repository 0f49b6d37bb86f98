/*
 * Tests the trie look-ups and the dictionary file parser against arrays made by the data
 * generator's builder. A small wrapper builds the units, keeps them in a vector and lends them to
 * a dictionary record, so the C functions run on them without a file. One generated key set serves
 * both the complete look-up test and the test on damaged arrays. The file test instead serialises
 * a tiny dictionary, then changes its counts or cuts its end and expects each variant to be
 * refused.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/search/wordseg-lite/wordseglite_dict.h"
#include "tools/datagen/DoubleArrayBuilder.h"

using tamor_datagen::DictEntry;

namespace {

// A dictionary in memory from the builder's units.
struct Dict {
    // A failed build is only recorded, since ASSERT macros cannot be used in a constructor; the
    // test then goes on with whatever units holds.
    explicit Dict(const std::vector<DictEntry>& entries) {
        std::string err;
        EXPECT_TRUE(tamor_datagen::BuildDoubleArray(entries, &units, &err)) << err;
        Wrap();
    }
    // The record borrows the vector's memory: it must not be given to wordseglite_dict_free, and
    // Wrap has to run again if units is reallocated. It also restores a count that a test has cut
    // down.
    void Wrap() {
        d.iUnitCount = static_cast<int32_t>(units.size());
        d.puiUnits = units.data();
        d.pszVersion = nullptr;
    }
    int Exact(const std::string& k) const { return wordseglite_dict_exact(&d, k.data(), static_cast<int>(k.size())); }
    // Gives pairs of length and value, the other way round from the fields of wordseglite_match_t.
    std::vector<std::pair<int, int>> Prefix(const std::string& k) const {
        wordseglite_match_t m[WORDSEGLITE_MAX_MATCHES];
        const int n = wordseglite_dict_prefix(&d, k.data(), static_cast<int>(k.size()), m, WORDSEGLITE_MAX_MATCHES);
        std::vector<std::pair<int, int>> out;
        for (int i = 0; i < n; ++i) out.push_back({m[i].iLength, m[i].iValue});
        return out;
    }
    std::vector<uint32_t> units;
    wordseglite_dict_t d{};
};

// Keys with long shared prefixes, every single byte 1..255, Chinese words
// and values up to 2^31 - 1.
std::vector<DictEntry> ManyKeys() {
    std::vector<DictEntry> e;
    // The fixed start value makes the same keys on each run, so a failure can be repeated.
    uint32_t x = 12345;
    auto next = [&x] {
        x = x * 1103515245u + 12345u;
        // Dropping one bit leaves 31, so the number stays non-negative as an int32_t value.
        return x >> 1;
    };
    for (int c = 1; c < 256; ++c) e.push_back({std::string(1, static_cast<char>(c)), c});
    // The first stem is a prefix of the second and the third of the fourth, so many keys share
    // long paths and words end in the middle of others.
    const char* stems[] = {"road", "roadside", "\xE5\x8C\x97\xE4\xBA\xAC", "\xE5\x8C\x97\xE4\xBA\xAC\xE5\xB8\x82"};
    std::set<std::string> seen;
    for (const DictEntry& k : e) seen.insert(k.first);
    for (int i = 0; e.size() < 4000; ++i) {
        std::string k = stems[i % 4];
        // 0 to 5 letters are added; with 0 the bare stem becomes a key itself.
        const int extra = static_cast<int>(next() % 6);
        for (int j = 0; j < extra; ++j) k += static_cast<char>('a' + next() % 26);
        // The builder refuses a key given twice, so a repeat is skipped and the loop goes on until
        // there are 4000 keys.
        if (!seen.insert(k).second) continue;
        // Each seventh i takes a value at the top of the range: i = 0 gives 0x7FFFFFFF, i = 7
        // gives 0x7FFFFFF8.
        e.push_back({k, static_cast<int32_t>(i % 7 == 0 ? 0x7FFFFFFF - i : next())});
    }
    return e;
}

TEST(DoubleArray, EveryKeyIsFoundWithItsValueAndNothingElse) {
    const std::vector<DictEntry> keys = ManyKeys();
    Dict d(keys);
    std::set<std::string> all;
    for (const DictEntry& k : keys) {
        all.insert(k.first);
        ASSERT_EQ(d.Exact(k.first), k.second) << k.first;
    }
    // Extensions and cut-off forms of keys that are no keys themselves.
    for (const DictEntry& k : keys) {
        for (const std::string& probe : {k.first + "#", k.first.substr(0, k.first.size() - 1)}) {
            // Cutting a one-byte key leaves nothing, and a cut form may be a key in its own right,
            // as "road" is for "roads" if both were generated; neither can be expected to miss.
            if (!probe.empty() && !all.count(probe)) {
                ASSERT_EQ(d.Exact(probe), -1) << probe;
            }
        }
    }
    EXPECT_EQ(d.Exact(""), -1);
}

TEST(DoubleArray, PrefixSearchGivesShortestFirstAndAtMostTen) {
    std::vector<DictEntry> keys;
    for (int n = 1; n <= 12; ++n) keys.push_back({std::string(static_cast<size_t>(n), 'a'), 100 + n});
    keys.push_back({"ab", 7});
    Dict d(keys);
    const auto m = d.Prefix(std::string(12, 'a') + "b");
    // Twelve keys are prefixes of this text, so the limit and not the end of the text stops the
    // search.
    ASSERT_EQ(m.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(m[static_cast<size_t>(i)], std::make_pair(i + 1, 101 + i));
    // Prefixes start at the first byte, so the "ab" inside "aab" is not reported.
    EXPECT_EQ(d.Prefix("aab"), (std::vector<std::pair<int, int>>{{1, 101}, {2, 102}}));
    EXPECT_EQ(d.Prefix("ab"), (std::vector<std::pair<int, int>>{{1, 101}, {2, 7}}));
    EXPECT_TRUE(d.Prefix("b").empty());
}

TEST(DoubleArray, DamagedUnitsGiveMissesNotReadsOutsideTheArray) {
    const std::vector<DictEntry> keys = ManyKeys();
    Dict d(keys);
    // Cut short: every walk that would leave the array misses; what it
    // finds inside is still right.
    d.d.iUnitCount = static_cast<int32_t>(d.units.size() / 2);
    int misses = 0;
    for (const DictEntry& k : keys) {
        const int v = d.Exact(k.first);
        if (v == -1)
            ++misses;
        else
            EXPECT_EQ(v, k.second);
        // The result is not compared; the call is there to run the prefix walk over the shortened
        // array.
        d.Prefix(k.first);
    }
    // Shows that the cut really took keys away; otherwise the loop would prove nothing.
    EXPECT_GT(misses, 0);
    // Every offset pointing far outside: nothing is found.
    d.Wrap();
    // Node units keep their low ten bits (label, word end, shift) and get the largest offset,
    // 0x1FFFFF. Even without the extra shift, the first step from the root then lands at 0x1FFF00
    // or above. Value units are left as they are.
    for (uint32_t& u : d.units)
        if (!(u & 0x80000000u)) u = (u & 0x3FFu) | (0x1FFFFFu << 10);
    for (const DictEntry& k : keys) {
        ASSERT_EQ(d.Exact(k.first), -1);
        ASSERT_TRUE(d.Prefix(k.first).empty());
    }
    wordseglite_dict_t empty{};
    EXPECT_EQ(wordseglite_dict_exact(&empty, "a", 1), -1);
}

TEST(DoubleArray, BuilderRefusesWhatTheArrayCannotHold) {
    std::vector<uint32_t> units;
    std::string err;
    // entries, what the reason names
    const std::pair<std::vector<DictEntry>, const char*> bad[] = {
        {{{"", 1}}, "empty"},
        {{{std::string("a\0b", 3), 1}}, "zero byte"},
        {{{"ab", 1}, {"ab", 2}}, "twice"},
        {{{"ab", -1}}, "negative"},
    };
    // These keys clash with the layout: a zero byte would lead to the unit that holds a word's
    // value, and a negative value does not fit in 31 bits. The reason is matched by a fragment, so
    // the rest of the message may change.
    for (const auto& [entries, why] : bad) {
        EXPECT_FALSE(tamor_datagen::BuildDoubleArray(entries, &units, &err));
        EXPECT_NE(err.find(why), std::string::npos) << err;
    }
    // No entries at all is not an error; the result is a dictionary in which every look-up misses.
    EXPECT_TRUE(tamor_datagen::BuildDoubleArray({}, &units, &err));
    Dict none(std::vector<DictEntry>{});
    EXPECT_EQ(none.Exact("a"), -1);
}

TEST(DictFile, SizeRuleAndVersionText) {
    std::vector<uint32_t> units;
    std::string err;
    ASSERT_TRUE(tamor_datagen::BuildDoubleArray({{"ab", 5}, {"abc", 6}}, &units, &err));
    const std::vector<unsigned char> good = tamor_datagen::DictFileBytes("v 1.2", units);
    wordseglite_dict_t d{};
    // Has to stop the test on failure, because the next lines read the version text and the units.
    ASSERT_EQ(wordseglite_dict_parse(good.data(), static_cast<long>(good.size()), &d), 1);
    EXPECT_STREQ(d.pszVersion, "v 1.2");
    EXPECT_EQ(wordseglite_dict_exact(&d, "abc", 3), 6);
    wordseglite_dict_free(&d);
    EXPECT_EQ(d.puiUnits, nullptr);

    // Copies the good file and overwrites four bytes, lowest first: at 0 the unit count, at 4 the
    // version length. With length 6 instead of 5, the rest is one byte short of whole units and is
    // refused.
    auto with = [&](std::size_t at, uint32_t v) {
        std::vector<unsigned char> b = good;
        for (int k = 0; k < 4; ++k) b[at + static_cast<size_t>(k)] = static_cast<unsigned char>(v >> (8 * k));
        return b;
    };
    // bytes, why they are refused
    const std::pair<std::vector<unsigned char>, const char*> bad[] = {
        {with(0, static_cast<uint32_t>(units.size() + 1)), "N one too many"},
        {with(0, 0x7FFFFFFF), "N huge"},
        {with(0, 0xFFFFFFFF), "N negative"},
        {with(4, 6), "L one too many"},
        {with(4, 0x7FFFFFF0), "L past the end"},
        {with(4, 0x80000000), "L negative"},
        {std::vector<unsigned char>(good.begin(), good.end() - 1), "cut inside a unit"},
        {std::vector<unsigned char>(good.begin(), good.begin() + 7), "cut inside the counts"},
    };
    for (const auto& [bytes, why] : bad) {
        EXPECT_EQ(wordseglite_dict_parse(bytes.data(), static_cast<long>(bytes.size()), &d), 0) << why;
        // d must come back empty from each refusal, so nothing has to be freed between the rounds.
        EXPECT_EQ(d.puiUnits, nullptr) << why;
    }
    EXPECT_EQ(wordseglite_dict_read("/nonexistent/dict.model", &d), 0);
}

}  // namespace
