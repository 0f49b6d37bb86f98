// Input suggestions over sections the data generator's writer makes from
// weighted words: completions best first, inputs of one to four
// characters (longer ones get none), words of weight 0, ties, segments too
// large for the format, and sections whose counts do not hold together.
#include "engine/search/src/SuggestReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/search/src/SearchTestSupport.h"
#include "tools/datagen/SearchFileWriter.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VString.h"

using namespace navi_engine_search;
using tamor_datagen::SuggestWord;
using tamor_test::MemFile;

namespace {

std::u16string U(const std::string& utf8) { return tamor_datagen::Utf16Of(utf8); }

std::string Utf8(const _tamor_vi::CVString& s) { return tamor_test::StringUtf8(s); }

struct SuggestFile {
    explicit SuggestFile(const std::vector<unsigned char>& section) {
        std::vector<unsigned char> bytes(kLead, 0x55);
        bytes.insert(bytes.end(), section.begin(), section.end());
        file = std::make_unique<MemFile>(bytes);
        reader.SetSection(file->file(), kLead);
        loaded = reader.Init(_tamor_vi::CVString(), 0);
    }
    explicit SuggestFile(const std::vector<SuggestWord>& words, tamor_datagen::SuggestReport* report = nullptr)
        : SuggestFile(tamor_datagen::BuildSuggestSection(words, {}, report)) {}
    // The completions, or {"-"} when the reader gives 0.
    std::vector<std::string> Complete(const std::string& typed) {
        std::u16string u = U(typed);
        std::vector<unsigned short> input(u.begin(), u.end());
        input.push_back(0);
        SuggestReader::StringArray out;
        _tamor_vi::CVString stale("stale");  // the output is emptied first
        out.Add(stale);
        if (!reader.GetInputSuggest(input.data(), out)) return {"-"};
        std::vector<std::string> v;
        for (int i = 0; i < out.GetSize(); ++i) v.push_back(Utf8(out[i]));
        return v;
    }
    static constexpr unsigned kLead = 40;
    std::unique_ptr<MemFile> file;
    SuggestReader reader;
    int loaded = 0;
};

std::vector<SuggestWord> Words() {
    return {
        {U("长城"), 7},
        {U("长安"), 5},
        {U("长安街"), 3},
        {U("长江大桥"), 2},
        {U("长春"), 1},
        {U("长沙"), 0},
        {U("长沙站"), 4},
        {U("长白山"), 1},
        {U("东a"), 4},
        {U("东b"), 4},
        {U("东c"), 4},
        {U("东d"), 4},
        {U("东e"), 4},
        {U("东f"), 4},
        {U("一二三四五六七八九"), 9},
        {U("一二三四五六七八九十"), 15},
    };
}

using V = std::vector<std::string>;

TEST(SuggestReader, CompletionsBestFirst) {
    tamor_datagen::SuggestReport report;
    SuggestFile f(Words(), &report);
    ASSERT_EQ(f.loaded, 1);
    // typed, completions
    const std::pair<const char*, V> cases[] = {
        // One character: the segment's first word, no search; the heaviest
        // five of its words, 长沙 (weight 0) never among them.
        {"长", {"长城", "长安", "长沙站", "长安街", "长江大桥"}},
        {"长安", {"长安街"}},
        {"长江", {"长江大桥"}},  // a stored prefix that is no word of its own
        {"长沙", {"长沙站"}},    // a word of weight 0 can be typed and completed
        {"长城", {}},
        {"东", {"东a", "东b", "东c", "东d", "东e"}},  // equal weights: the first five in file order
        {"一二三四", {"一二三四五六七八九"}},         // the ten-character word is not stored
        // Five characters or more get no suggestions, a stored word's
        // beginning or the whole word alike.
        {"一二三四五", {"-"}},
        {"一二三四五六七八九", {"-"}},
        {"一二三四五六七八九十", {"-"}},
        {"长安街道口", {"-"}},
        {"长安路", {"-"}},  // not stored
        {"短", {"-"}},      // no segment
        {"", {"-"}},
    };
    for (const auto& [typed, want] : cases) EXPECT_EQ(f.Complete(typed), want) << typed;
    EXPECT_EQ(report.segments, 3u);
    EXPECT_EQ(f.reader.GetSegmentCount(), 3u);
    EXPECT_EQ(f.reader.GetTermCount(), report.words);
    EXPECT_EQ(f.reader.GetMemSize(), 10 * report.words + 16 * 3 + 14);
    f.reader.UnInit();
    EXPECT_EQ(f.Complete("长"), V{"-"});
}

TEST(SuggestReader, BinSearchFindsEqualWordsOnly) {
    _tamor_vi::CVString words[] = {_tamor_vi::CVString("a"), _tamor_vi::CVString("ab"), _tamor_vi::CVString("b"),
                                   _tamor_vi::CVString("bc")};
    auto cmp = [](const _tamor_vi::CVString& k, const _tamor_vi::CVString& e) {
        const int c = k.Compare(e);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    };
    EXPECT_EQ(SuggestReader::BinSearch(words, 0, 3, _tamor_vi::CVString("b"), cmp), 2);
    EXPECT_EQ(SuggestReader::BinSearch(words, 0, 3, _tamor_vi::CVString("a"), cmp), 0);
    EXPECT_EQ(SuggestReader::BinSearch(words, 0, 3, _tamor_vi::CVString("bc"), cmp), 3);
    EXPECT_EQ(SuggestReader::BinSearch(words, 0, 3, _tamor_vi::CVString("aa"), cmp), -1);
    EXPECT_EQ(SuggestReader::BinSearch(words, 0, 3, _tamor_vi::CVString("c"), cmp), -1);
    EXPECT_EQ(SuggestReader::BinSearch(words, 0, -1, _tamor_vi::CVString("a"), cmp), -1);
}

TEST(SuggestReader, ASegmentTooLargeLosesItsLightestWords) {
    // 4096 words of five characters under 大: with their prefixes far more
    // than 65,535 bytes.
    std::vector<SuggestWord> words;
    for (char16_t x = 0; x < 64; ++x)
        for (char16_t y = 0; y < 64; ++y)
            words.push_back({std::u16string{u'大', char16_t(u'一' + x), char16_t(u'一' + y), u'路', u'口'},
                             1 + static_cast<unsigned>((x * 64 + y) % 15)});
    words.push_back({U("小"), 3});
    tamor_datagen::SuggestReport report;
    const std::vector<unsigned char> section = tamor_datagen::BuildSuggestSection(words, {}, &report);
    EXPECT_GT(report.dropped, 0u);
    SuggestFile f(section);
    ASSERT_EQ(f.loaded, 1);
    // The words 大一Y路口 weigh 1 to 15 in turn: every one kept weighs at
    // least as much as every one dropped.
    unsigned lightestKept = 16, heaviestDropped = 0, kept = 0;
    for (char16_t y = 0; y < 64; ++y) {
        const std::u16string prefix{u'大', u'一', char16_t(u'一' + y), u'路'};
        std::vector<unsigned short> input(prefix.begin(), prefix.end());
        input.push_back(0);
        SuggestReader::StringArray out;
        const unsigned weight = 1 + y % 15;
        if (f.reader.GetInputSuggest(input.data(), out) && out.GetSize() == 1) {
            lightestKept = std::min(lightestKept, weight);
            ++kept;
        } else {
            heaviestDropped = std::max(heaviestDropped, weight);
        }
    }
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, 64u);
    EXPECT_GE(lightestKept, heaviestDropped);
    EXPECT_EQ(f.Complete("小"), V{});
}

std::vector<unsigned char> WithCounts(std::vector<unsigned char> section, uint32_t terms, uint32_t total,
                                      uint32_t segments) {
    const uint32_t v[3] = {terms, total, segments};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k) section[4 * i + k] = static_cast<unsigned char>(v[i] >> (8 * k));
    return section;
}

TEST(SuggestReader, SectionsThatDoNotHoldTogetherAreRefused) {
    tamor_datagen::SuggestReport r;
    const std::vector<unsigned char> good = tamor_datagen::BuildSuggestSection(Words(), {}, &r);
    const uint32_t total = static_cast<uint32_t>(good.size() - 12);
    // what, section, attempts logged
    const struct {
        const char* what;
        std::vector<unsigned char> section;
        int attempts;
    } cases[] = {
        {"a segment more than there are", WithCounts(good, r.words, total, r.segments + 1), 3},
        {"a segment fewer", WithCounts(good, r.words, total, r.segments - 1), 3},
        {"a word more", WithCounts(good, r.words + 1, total, r.segments), 3},
        {"more words than the bytes hold", WithCounts(good, 0x10000000, total, r.segments), 0},
        {"words past the end of the file", WithCounts(good, r.words, 0x7FFFFFF0, r.segments), 0},
        {"a header cut short", std::vector<unsigned char>(good.begin(), good.begin() + 8), 0},
    };
    for (const auto& c : cases) {
        tamor_test::LogCapture log;
        SuggestFile f(c.section);
        EXPECT_EQ(f.loaded, 0) << c.what;
        EXPECT_EQ(f.reader.IsReady(), 0) << c.what;
        EXPECT_EQ(log.Count("ERROR!!! [uTermCount="), c.attempts) << c.what;
        EXPECT_EQ(f.Complete("长"), V{"-"}) << c.what;
    }
    // A word of length 0 ends the walk.
    std::vector<unsigned char> zero = good;
    zero[12 + 3] = 0x05;  // the record after the first one-character word (3 bytes)
    tamor_test::LogCapture log;
    SuggestFile f(zero);
    EXPECT_EQ(f.loaded, 0);
    EXPECT_EQ(log.Count("ERROR!!! Wrong Term Len"), 3);
}

TEST(SuggestReader, LongWordsInASegmentAreRefusedAtLookUp) {
    // A hand-made section: 长 then a ten-character word; the loader takes
    // it, a look-up refuses it.
    std::vector<unsigned char> s;
    auto u32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k) s.push_back(static_cast<unsigned char>(v >> (8 * k)));
    };
    const std::u16string one = U("长"), ten = U("长一二三四五六七八九");
    u32(2);
    u32(static_cast<uint32_t>(1 + 2 * one.size() + 1 + 2 * ten.size()));
    u32(1);
    for (const std::u16string* w : {&one, &ten}) {
        s.push_back(static_cast<unsigned char>((w->size() << 4) | 3));
        for (char16_t c : *w) {
            s.push_back(static_cast<unsigned char>(c));
            s.push_back(static_cast<unsigned char>(c >> 8));
        }
    }
    SuggestFile f(s);
    ASSERT_EQ(f.loaded, 1);
    tamor_test::LogCapture log;
    EXPECT_EQ(f.Complete("长"), V{"-"});
    EXPECT_EQ(log.Count("read Segment failed at"), 1);
}

}  // namespace
