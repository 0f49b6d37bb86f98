// Synonyms and stop words: look-ups by hash range and block, words sharing
// a hash told apart by their text, the first two of five synonyms, the
// blocks and texts the reader refuses, the generated synonyms of a tiny
// region, and the stop-word file's one entry of room.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/search/src/SearchTestSupport.h"
#include "engine/search/src/StopWordReader.h"
#include "engine/search/src/SynTermReader.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/PoiModel.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/SearchDataWriter.h"
#include "tools/datagen/SearchHeaderWriter.h"
#include "tools/datagen/SearchPubWriter.h"
#include "vi/com/datafile/CommonHeader.h"
#include "vi/com/datafile/SEUtil.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VError.h"

using namespace navi_engine_search;

namespace {

using tamor_test::Utf8String;

// Two words of three letters or digits with one Hash16, the first found
// (there are more such words than hashes).
std::pair<std::string, std::string> Colliding() {
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::vector<std::string> seen(65536);
    for (char a : alphabet)
        for (char b : alphabet)
            for (char c : alphabet) {
                const std::string w{a, b, c};
                std::string& other = seen[SEUtil::Hash16(w.c_str())];
                if (!other.empty()) return {other, w};
                other = w;
            }
    return {};
}

std::vector<std::string> Synonyms(SynTermReader& r, const std::string& word, int* found) {
    SynTermResult result{};
    *found = r.GetTermSynonyms(word.c_str(), &result);
    std::vector<std::string> out;
    for (unsigned i = 0; i < result.count; ++i) out.push_back(result.synonyms[i]);
    return out;
}

class SynonymFile : public ::testing::Test {
protected:
    void Write(const std::vector<tamor_datagen::SynonymEntry>& words, unsigned blockEntries = 128) {
        std::vector<unsigned char> bytes;
        std::string err;
        ASSERT_TRUE(tamor_datagen::BuildSynTermFile(words, "test", &bytes, &err, blockEntries)) << err;
        tamor_test::WriteFileBytes(dir_.file("synterm.dat"), bytes);
        bytes_ = bytes;
    }
    int Open() { return reader_.Init(Utf8String(dir_.path() + "/"), 0); }
    tamor_test::TempDir dir_;
    std::vector<unsigned char> bytes_;
    SynTermReader reader_;
};

TEST_F(SynonymFile, LookUps) {
    const auto [first, second] = Colliding();
    ASSERT_FALSE(first.empty());
    // Blocks of up to two words: "a" and "b" (hashes 97 and 98), the two
    // colliding words, and "zz" twice (the first record wins).
    Write({{"a", {"x"}},
           {"b", {"one", "two", "three", "four", "five"}},
           {first, {"first's"}},
           {second, {"second's"}},
           {"zz", {}},
           {"zz", {"shadowed"}}},
          2);
    ASSERT_EQ(Open(), 1);
    EXPECT_EQ(reader_.GetRangeCount(), 3u);
    struct Case {
        std::string word;
        int found;
        std::vector<std::string> synonyms;
    };
    // word; found; synonyms
    const std::vector<Case> cases = {
        {"a", 1, {"x"}},         {"b", 1, {"one", "two"}},  // five synonyms: the first two
        {first, 1, {"first's"}}, {second, 1, {"second's"}}, {"zz", 1, {}}, {"c", 0, {}},  // hash 99: between the ranges
        {"ab", 0, {}},                                                                    // no range
    };
    tamor_test::LogCapture log;
    for (const Case& c : cases) {
        int found = -1;
        EXPECT_EQ(Synonyms(reader_, c.word, &found), c.synonyms) << c.word;
        EXPECT_EQ(found, c.found) << c.word;
    }
    EXPECT_EQ(log.Text(), "");  // a word without a record is no failure
    SynTermResult r{};
    EXPECT_EQ(reader_.GetTermSynonyms(nullptr, &r), 0);
    EXPECT_EQ(log.Count("GetTermSynonyms()1 failed"), 1);
    EXPECT_EQ(reader_.GetMemSize(), 8 * reader_.GetRangeCount() + 796);
}

TEST_F(SynonymFile, RefusedBlocksAndTexts) {
    tamor_test::LogCapture log;
    // A block of 129 entries.
    std::vector<tamor_datagen::SynonymEntry> many;
    for (int i = 0; i < 129; ++i) many.push_back({"w" + std::to_string(1000 + i), {"s"}});
    std::vector<unsigned char> bytes;
    std::string err;
    EXPECT_FALSE(tamor_datagen::BuildSynTermFile({{"a", {"x"}}, {"a", {"y"}}, {"a", {"z"}}}, "t", &bytes, &err, 2));
    // Look-ups take at most 128: the file is refused at once, naming it.
    Write(many, 200);
    EXPECT_EQ(Open(), 0);
    EXPECT_EQ(reader_.IsReady(), 0);
    EXPECT_EQ(std::string(_tamor_vi::VLastFailure().message),
              dir_.file("synterm.dat") + ": the block of hash range 0 (at 80, 129 entries) is damaged or cut");
    int found = -1;
    // A word of 128 bytes, a synonym of 128 bytes.
    const std::string long128(128, 'q');
    Write({{long128, {"s"}}, {"k", {long128}}, {"m", {"fine", long128}}});
    ASSERT_EQ(Open(), 1);
    EXPECT_EQ(Synonyms(reader_, long128, &found), std::vector<std::string>{});
    EXPECT_EQ(found, 0);
    EXPECT_EQ(Synonyms(reader_, "k", &found), std::vector<std::string>{});
    EXPECT_EQ(found, 0);
    EXPECT_EQ(log.Count("ReadTermSynTermAtCurr()7 failed"), 1);
    EXPECT_EQ(Synonyms(reader_, "m", &found), std::vector<std::string>{});  // what was read is cleared
    // A file whose ranges run past its end.
    std::vector<unsigned char> b = bytes_;
    b[kSECommonHeaderSize] = 0xFF;
    tamor_test::WriteFileBytes(dir_.file("synterm.dat"), b);
    EXPECT_EQ(Open(), 0);
    EXPECT_EQ(log.Count("Init()4 failed"), 1);
    EXPECT_EQ(reader_.IsReady(), 0);
    std::filesystem::remove(dir_.file("synterm.dat"));
    EXPECT_EQ(Open(), 0);
    EXPECT_EQ(log.Count("Initiate()1 failed"), 1);
}

// Look-ups read lazily: a file cut short or damaged inside would find fewer
// synonyms and say nothing, so it is refused whole at once, naming it.
TEST_F(SynonymFile, CutOrDamagedRefusedWhole) {
    Write({{"a", {"x"}}, {"b", {"one", "two"}}, {"cc", {"three"}}});
    ASSERT_EQ(Open(), 1);
    const std::vector<unsigned char> good = bytes_;
    // The last record: its word "cc" is the last of the file but for its
    // synonym ("three", length-prefixed) and the synonym count.
    const std::size_t ccAt = good.size() - (4 + 5) - 4 - 2;
    ASSERT_EQ(std::string(good.begin() + static_cast<long>(ccAt), good.begin() + static_cast<long>(ccAt) + 2), "cc");
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    auto flipped = [&](std::size_t at) {
        std::vector<unsigned char> b = good;
        b[at] ^= 0x10;
        return b;
    };
    // what; the file
    const std::vector<Case> cases = {
        {"cut by a byte", std::vector<unsigned char>(good.begin(), good.end() - 1)},
        {"cut to half", std::vector<unsigned char>(good.begin(), good.begin() + static_cast<long>(good.size() / 2))},
        {"a word's byte flipped", flipped(ccAt)},
        {"a synonym's length flipped", flipped(good.size() - 9)},
    };
    tamor_test::LogCapture quiet;
    for (const Case& c : cases) {
        tamor_test::WriteFileBytes(dir_.file("synterm.dat"), c.bytes);
        EXPECT_EQ(Open(), 0) << c.what;
        EXPECT_EQ(reader_.IsReady(), 0) << c.what;
        EXPECT_EQ(std::string(_tamor_vi::VLastFailure().message).rfind(dir_.file("synterm.dat") + ": ", 0), 0u)
            << c.what << ": " << _tamor_vi::VLastFailure().message;
    }
}

TEST(GeneratedSynonyms, CitiesCategoriesAndFive) {
    _tamor_vi::CVCMMap::LoadCodePageTables();
    tamor_datagen::RegionModel region;
    ASSERT_TRUE(tamor_datagen::GenerateRegion("tiny", 5, &region));
    tamor_datagen::PoiModel model(region);
    tamor_test::TempDir dir;
    std::string err;
    tamor_datagen::SearchDataOptions one;
    one.routeDistrict = 1;
    ASSERT_TRUE(tamor_datagen::WriteSearchData(model, dir.path(), one, nullptr, &err)) << err;
    SynTermReader r;
    ASSERT_EQ(r.Init(Utf8String(dir.file("0/")), 0), 1);
    using tamor_datagen::GbkOf;
    int found = 0, cities = 0;
    for (const tamor_datagen::SearchDistrict& d : model.Districts()) {
        if (d.level != 3) continue;
        const std::string full = d.name, shortName = d.name.substr(0, d.name.size() - std::string("市").size());
        const std::vector<std::string> toShort = Synonyms(r, GbkOf(full), &found);
        EXPECT_NE(std::find(toShort.begin(), toShort.end(), GbkOf(shortName)), toShort.end()) << full;
        const std::vector<std::string> toFull = Synonyms(r, GbkOf(shortName), &found);
        EXPECT_NE(std::find(toFull.begin(), toFull.end(), GbkOf(full)), toFull.end()) << shortName;
        ++cities;
    }
    EXPECT_EQ(cities, 6);
    EXPECT_EQ(Synonyms(r, GbkOf("中餐"), &found), std::vector<std::string>{GbkOf("中餐厅")});
    EXPECT_EQ(Synonyms(r, GbkOf("酒家"), &found), (std::vector<std::string>{GbkOf("饭店"), GbkOf("餐馆")}));
    StopWordReader stop;
    ASSERT_EQ(stop.Init(Utf8String(dir.file("0/")), 0), 1);
    EXPECT_EQ(stop.Count(), tamor_datagen::StopWords().size());
}

TEST(StopWords, CountZeroStillNeedsOneEntry) {
    tamor_test::TempDir dir;
    tamor_test::LogCapture log;
    const _tamor_vi::CVString folder = Utf8String(dir.path() + "/");
    struct Case {
        uint32_t count;
        std::size_t entryBytes;
        int loaded;
    };
    // count, bytes after it; loaded
    const Case cases[] = {{0, 8, 1}, {0, 7, 0}, {1, 8, 1}, {2, 8, 0}, {2, 16, 1}, {0xFFFFFFFF, 16, 0}};
    for (const Case& c : cases) {
        _tamor_vi::CVByteWriter w;
        tamor_datagen::WriteSearchCommonHeader(w, "test");
        w.U32(c.count);
        w.Zeros(c.entryBytes);
        tamor_test::WriteFileBytes(dir.file("stopword.dat"), w.Data());
        StopWordReader r;
        EXPECT_EQ(r.Init(folder, 0), c.loaded) << c.count << " " << c.entryBytes;
        EXPECT_EQ(r.IsReady(), c.loaded);
        if (c.loaded) {
            EXPECT_EQ(r.GetMemSize(), 8 * c.count + 24);
        }
    }
    EXPECT_EQ(tamor_datagen::BuildStopWordFile({}, "t").size(), kSECommonHeaderSize + 4 + 8u);
    std::filesystem::remove(dir.file("stopword.dat"));
    StopWordReader r;
    EXPECT_EQ(r.Init(folder, 0), 0);
    EXPECT_EQ(r.GetMemSize(), 24u);
}

}  // namespace
