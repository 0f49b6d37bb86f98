#include "engine/search/src/Strategic.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace navi_engine_search {
namespace {

// A posting list in memory that counts how often it is read.
class ListHandle : public IndexHandleBase {
public:
    explicit ListHandle(std::vector<OffsetData> postings) : postings_(std::move(postings)) {}
    int Next(OffsetData& out, unsigned int target, int) override {
        ++reads;
        while (at_ < postings_.size() && postings_[at_].id < target) ++at_;
        if (at_ >= postings_.size()) return 0;
        out = postings_[at_++];
        return 1;
    }
    unsigned int Fetch(OffsetData* out, unsigned int max) override {
        unsigned n = 0;
        while (n < max && Next(out[n], 0, 0)) ++n;
        return n;
    }
    unsigned int Size() override { return static_cast<unsigned>(postings_.size()); }
    int reads = 0;

private:
    std::vector<OffsetData> postings_;
    std::size_t at_ = 0;
};

OffsetData P(uint32_t id, uint16_t field = 0, uint8_t position = 0, uint8_t score = 0) {
    OffsetData d{};
    d.id = id;
    d.fieldMask = field;
    d.position = position;
    d.score = score;
    return d;
}

// (score, id) pairs from the highest score down, as the engine reads them.
std::vector<std::pair<uint64_t, uint32_t>> Read(SEResultMap& m) {
    std::vector<std::pair<uint64_t, uint32_t>> out;
    for (auto* n = m.last(); n; n = m.prev(n))
        for (auto* v = n->value->last(); v; v = n->value->prev(v)) out.push_back({n->key, v->key});
    return out;
}

TEST(StrategicScore, PartsOfTheScore) {
    // position 0x23, score 5: 2 x 65,536 + (128 - 24) + 160.
    EXPECT_EQ(SEMatchScore(SEMatchWord(P(1, 0, 0x23, 5))), 131336u);
    // Adjacent field bits: 256 per pair, a run of three counting twice.
    EXPECT_EQ(SEMatchScore(SEMatchWord(P(1, 0b11, 0x23, 5))), 131336u + 256);
    EXPECT_EQ(SEMatchScore(SEMatchWord(P(1, 0b111, 0, 0))), 512u);
    EXPECT_EQ(SEMatchScore(SEMatchWord(P(1, 0b101, 0, 0))), 0u);
    // Term position 1 gives 120, 15 gives 8, none nothing.
    EXPECT_EQ(SEMatchScore(SEMatchWord(P(1, 0, 0x01, 0))), 120u);
    EXPECT_EQ(SEMatchScore(SEMatchWord(P(1, 0, 0x0F, 0))), 8u);
    EXPECT_EQ(SEMatchScore(SEMatchWord(P(1, 0, 0xF0, 0))), 15u * 65536);
}

TEST(StrategicFullMatch, TwoHandlesKeepWhatBothHold) {
    ListHandle a({P(1, 0b11), P(4)}), b({P(1), P(4), P(7)});
    IndexHandleBase* hs[] = {&a, &b};
    SEResultMap result(256, kStrategicPoolSize);
    StrategicFullMatch s;
    EXPECT_EQ(s.Search(hs, 2, result), 2);
    const auto got = Read(result);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (std::pair<uint64_t, uint32_t>{256, 1}));
    EXPECT_EQ(got[1], (std::pair<uint64_t, uint32_t>{0, 4}));
}

TEST(StrategicFullMatch, OneHandleGivesEveryPosting) {
    ListHandle a({P(2, 0, 0x01), P(3, 0, 0x02), P(9, 0, 0x01)});
    IndexHandleBase* hs[] = {&a};
    SEResultMap result(256, kStrategicPoolSize);
    StrategicFullMatch s;
    EXPECT_EQ(s.Search(hs, 1, result), 3);
    const auto got = Read(result);
    ASSERT_EQ(got.size(), 3u);
    // Within one score the highest POI index comes first.
    EXPECT_EQ(got[0], (std::pair<uint64_t, uint32_t>{120, 9}));
    EXPECT_EQ(got[1], (std::pair<uint64_t, uint32_t>{120, 2}));
    EXPECT_EQ(got[2], (std::pair<uint64_t, uint32_t>{112, 3}));
}

TEST(StrategicFullMatch, SmallestListsFirstAndNoReadOfTheThirdWhenTheyShareNothing) {
    ListHandle big({P(1), P(2), P(3), P(4), P(5), P(6)});
    ListHandle x({P(1), P(3)}), y({P(2), P(4), P(6)});
    IndexHandleBase* hs[] = {&big, &x, &y};
    SEResultMap result(256, kStrategicPoolSize);
    StrategicFullMatch s;
    EXPECT_EQ(s.Search(hs, 3, result), 0);
    EXPECT_EQ(big.reads, 0);
    EXPECT_TRUE(result.empty());

    // The same sizes with a common id: the third narrows the map.
    ListHandle big2({P(1), P(2), P(3), P(4), P(5), P(6)});
    ListHandle x2({P(2), P(3)}), y2({P(2), P(3), P(6)});
    ListHandle odd({P(3), P(5), P(7), P(8), P(9), P(10), P(11)});
    IndexHandleBase* hs2[] = {&big2, &x2, &y2, &odd};
    SEResultMap result2(256, kStrategicPoolSize);
    StrategicFullMatch s2;
    EXPECT_EQ(s2.Search(hs2, 4, result2), 1);
    EXPECT_EQ(Read(result2)[0].second, 3u);
}

TEST(StrategicKinds, TypeWhereAndUnknown) {
    // Type: the last handle decides, the others add to the score.
    ListHandle boost({P(2, 0b11)}), decide({P(1), P(2), P(3)});
    IndexHandleBase* hs[] = {&boost, &decide};
    SEResultMap result(256, kStrategicPoolSize);
    StrategicType t;
    EXPECT_EQ(t.Search(hs, 2, result), 3);
    EXPECT_EQ(Read(result)[0], (std::pair<uint64_t, uint32_t>{256, 2}));

    // Where: one handle gives nothing; with more, only matches carrying a
    // closeness to a rectangle's centre count.
    ListHandle optional({P(5, 0b11)});
    ListHandle rect({P(5, 0, 0x20), P(6, 0, 0x00), P(7, 0, 0x31)});
    IndexHandleBase* one[] = {&optional};
    SEResultMap none(256, kStrategicPoolSize);
    StrategicWhere w;
    EXPECT_EQ(w.Search(one, 1, none), 0);
    IndexHandleBase* two[] = {&optional, &rect};
    SEResultMap where(256, kStrategicPoolSize);
    StrategicWhere w2;
    EXPECT_EQ(w2.Search(two, 2, where), 2);
    const auto got = Read(where);
    EXPECT_EQ(got[0], (std::pair<uint64_t, uint32_t>{3 * 65536 + 120, 7}));
    EXPECT_EQ(got[1], (std::pair<uint64_t, uint32_t>{2 * 65536 + 256, 5}));

    // Kinds other than 1 to 3 make no strategy.
    EXPECT_EQ(SECreateStrategic(4), nullptr);
    EXPECT_EQ(SECreateStrategic(0), nullptr);
    for (int kind : {1, 2, 3}) {
        std::unique_ptr<StrategicBase> s(SECreateStrategic(kind));
        EXPECT_NE(s, nullptr) << kind;
    }
}

}  // namespace
}  // namespace navi_engine_search
