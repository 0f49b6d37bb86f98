// Posting-list handles over a fake index module whose lists are written
// out in each test: reading one list exactly and not, the term bits, and
// lists combined by intersection, union and primary with optional.
#include "engine/search/src/IndexHandle.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/search/src/SEBaseModule.h"
#include "vi/vos/vbase/VString.h"

using namespace navi_engine_search;

namespace {

// An index module from lists given by key; it hands out at most `chunk`
// postings per call, so that handles refill their buffers.
class FakeModule : public SEPoiIndexBaseModule {
public:
    explicit FakeModule(unsigned chunk = 1000) : chunk_(chunk) { m_ready = 1; }

    // A list of ids, each posting with this field mask, position and score.
    void Add(const std::string& key, const std::vector<uint32_t>& ids, uint16_t fieldMask = 1, uint8_t score = 0) {
        std::vector<OffsetData>& l = lists_[key];
        for (uint32_t id : ids) l.push_back(OffsetData{id, fieldMask, 0, 0, 0, score, 0});
    }
    // A list of postings as given.
    void Set(const std::string& key, std::vector<OffsetData> postings) { lists_[key] = std::move(postings); }

    int Init(const _tamor_vi::CVString&, int) override { return m_ready = 1; }
    int UnInit() override { return m_ready = 0, 1; }
    unsigned int GetMemSize() override { return 0; }

    void* OpenHandleById(int id) override { return Open(std::to_string(id)); }
    void* OpenHandleByName(const char* name) override { return Open(name); }
    void* OpenHandleByRect(const navi_engine_search::_NE_Search_Rect_t&, unsigned int) override { return Open("rect"); }
    unsigned int GetIndexSize(void* h) override { return static_cast<unsigned>(static_cast<Cursor*>(h)->list->size()); }
    unsigned int GetIndexVector(void* h, OffsetData* out, unsigned int max) override {
        Cursor* c = static_cast<Cursor*>(h);
        unsigned n = 0;
        while (n < max && n < chunk_ && c->pos < c->list->size()) out[n++] = (*c->list)[c->pos++];
        return n;
    }
    void CloseHandle(void* h) override {
        delete static_cast<Cursor*>(h);
        --open_;
    }
    int open() const { return open_; }

private:
    struct Cursor {
        const std::vector<OffsetData>* list;
        std::size_t pos;
    };
    void* Open(const std::string& key) {
        auto it = lists_.find(key);
        if (it == lists_.end()) return nullptr;
        ++open_;
        return new Cursor{&it->second, 0};
    }
    std::map<std::string, std::vector<OffsetData>> lists_;
    unsigned chunk_;
    int open_ = 0;
};

// Everything a handle delivers from here on, by Next(out, 0, 0).
std::vector<uint32_t> Drain(IndexHandleBase* h) {
    std::vector<uint32_t> ids;
    OffsetData d{};
    while (h->Next(d, 0, 0)) ids.push_back(d.id);
    return ids;
}

std::vector<uint32_t> Range(uint32_t from, uint32_t to, uint32_t step) {
    std::vector<uint32_t> v;
    for (uint32_t i = from; i <= to; i += step) v.push_back(i);
    return v;
}

}  // namespace

TEST(IndexSingleHandle, NextNotExactSkipsToTheTargetAcrossRefills) {
    FakeModule m(50);
    m.Add("1", Range(2, 600, 2));  // 300 postings: three buffers of 128 and more
    IndexSingleHandle* h = IndexSingleHandle::CreateById(&m, 1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->Size(), 300u);
    OffsetData d{};
    // target, id delivered
    const std::pair<uint32_t, uint32_t> steps[] = {{0, 2}, {5, 6}, {6, 8}, {257, 258}, {598, 598}};
    for (auto [target, id] : steps) {
        ASSERT_EQ(h->Next(d, target, 0), 1) << target;
        EXPECT_EQ(d.id, id) << target;
    }
    EXPECT_EQ(h->Next(d, 0, 0), 1);
    EXPECT_EQ(d.id, 600u);
    EXPECT_EQ(h->Next(d, 0, 0), 0);
    EXPECT_EQ(h->Next(d, 0, 0), 0);  // and stays at the end
    delete h;
    EXPECT_EQ(m.open(), 0);  // the module's handle is closed with it
    EXPECT_EQ(IndexSingleHandle::CreateById(&m, 2), nullptr);
    EXPECT_EQ(IndexSingleHandle::CreateById(nullptr, 1), nullptr);
}

TEST(IndexSingleHandle, NextExactLeavesALargerIdToBeReadNext) {
    FakeModule m;
    m.Add("t", {3, 7, 9});
    IndexSingleHandle* h = IndexSingleHandle::CreateByTerm(&m, "t", 0, 0);
    ASSERT_NE(h, nullptr);
    OffsetData d{};
    // target, result, id when found
    const struct {
        uint32_t target;
        int result;
        uint32_t id;
    } steps[] = {
        {3, 1, 3},             // found
        {2, 0, 0},             // below the next buffered id (7): nothing, 7 stays
        {5, 0, 0},             // between: nothing, 7 stays
        {7, 1, 7}, {8, 0, 0},  // 9 stays
    };
    for (const auto& s : steps) {
        d.id = 0;
        EXPECT_EQ(h->Next(d, s.target, 1), s.result) << s.target;
        if (s.result) {
            EXPECT_EQ(d.id, s.id);
        }
    }
    EXPECT_EQ(Drain(h), std::vector<uint32_t>({9}));
    delete h;

    // An exact look-up past ids consumes them.
    h = IndexSingleHandle::CreateByTerm(&m, "t", 0, 0);
    EXPECT_EQ(h->Next(d, 8, 1), 0);
    EXPECT_EQ(Drain(h), std::vector<uint32_t>({9}));
    delete h;
}

TEST(IndexSingleHandle, OnePostingPerPoiWithTheWordsOfBothSections) {
    // A term in a POI's address and in its name comes as two postings of
    // one id (other section first, as the term index delivers them): the
    // handle gives one posting with both fields, the name's score, and the
    // term's bit as a name match; a module reading two at a time splits
    // the pair across its reads.
    for (unsigned chunk : {1u, 2u, 1000u}) {
        FakeModule m(chunk);
        const std::vector<OffsetData> postings = {{3, 0b10, 0, 0, 0x03, 0, 0},
                                                  {3, 0b01, 0, 0, 0x01, 5, 1},
                                                  {7, 0b10, 0, 0, 0x03, 0, 0},
                                                  {9, 0b01, 0, 0, 0x02, 5, 1}};
        m.Set("t", postings);
        IndexSingleHandle* h = IndexSingleHandle::CreateByTerm(&m, "t", 2, 0);
        ASSERT_NE(h, nullptr);
        // id, fieldMask, position, score, nameMask
        const struct {
            uint32_t id;
            uint16_t field;
            uint8_t position, score;
            uint16_t names;
        } want[] = {{3, 0b11, 0x03, 5, 0x0008}, {7, 0b10, 0x03, 0, 0}, {9, 0b01, 0x02, 5, 0x0008}};
        OffsetData d{};
        for (const auto& w : want) {
            ASSERT_EQ(h->Next(d, 0, 0), 1) << chunk;
            EXPECT_EQ(d.id, w.id) << chunk;
            EXPECT_EQ(d.fieldMask, w.field) << w.id;
            EXPECT_EQ(d.position, w.position) << w.id;
            EXPECT_EQ(d.score, w.score) << w.id;
            EXPECT_EQ(d.nameMask, w.names) << w.id;
        }
        EXPECT_EQ(h->Next(d, 0, 0), 0);
        delete h;
    }
}

TEST(IndexSingleHandle, TermAndMustBitsStampEveryPosting) {
    FakeModule m(2);
    m.Add("t", {1, 2, 3, 4, 5}, 0x0010);
    // termIndex, must, term bit, must bit
    const struct {
        unsigned index;
        int must;
        uint16_t term, mustBit;
    } cases[] = {{0, 1, 0x0002, 0x0002}, {3, 0, 0x0010, 0}, {14, 1, 0x8000, 0x8000}, {15, 1, 0, 0}, {20, 0, 0, 0}};
    for (const auto& c : cases) {
        IndexSingleHandle* h = IndexSingleHandle::CreateByTerm(&m, "t", c.index, c.must);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->TermBit(), c.term) << c.index;
        EXPECT_EQ(h->MustBit(), c.mustBit) << c.index;
        OffsetData d{};
        ASSERT_EQ(h->Next(d, 0, 0), 1);
        EXPECT_EQ(d.termMask, c.term);
        EXPECT_EQ(d.mustMask, c.mustBit);
        EXPECT_EQ(d.fieldMask, 0x0010);  // the module's own fields stay
        // Fetch: the rest, across the module's reads of two.
        OffsetData out[8] = {};
        ASSERT_EQ(h->Fetch(out, 3), 3u);
        ASSERT_EQ(h->Fetch(out + 3, 8), 1u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(out[i].id, static_cast<uint32_t>(i + 2));
            EXPECT_EQ(out[i].termMask, c.term);
            EXPECT_EQ(out[i].mustMask, c.mustBit);
        }
        EXPECT_EQ(h->Fetch(out, 8), 0u);
        delete h;
    }
    EXPECT_EQ(IndexSingleHandle::CreateByTerm(&m, "other", 0, 1), nullptr);
    EXPECT_EQ(IndexSingleHandle::CreateByTerm(&m, nullptr, 0, 1), nullptr);
    EXPECT_EQ(IndexSingleHandle::CreateByRect(&m, {}), nullptr);  // the module has no list for it
    m.Add("rect", {4, 11});
    IndexSingleHandle* r = IndexSingleHandle::CreateByRect(&m, {});
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Drain(r), std::vector<uint32_t>({4, 11}));
    delete r;
    EXPECT_EQ(m.open(), 0);
}

namespace {

// Term handles over the fake module, term i with bit SETermBit(i).
class VectHandleTest : public testing::Test {
protected:
    IndexHandleBase* Term(const std::string& key, unsigned index, int must = 0) {
        IndexHandleBase* h = IndexSingleHandle::CreateByTerm(&m_, key.c_str(), index, must);
        EXPECT_NE(h, nullptr) << key;
        return h;
    }
    IndexVectHandle* Combine(std::vector<IndexHandleBase*> subs, int mode) {
        IndexVectHandle* h = IndexVectHandle::CreateIndexHandle(subs.data(), static_cast<unsigned>(subs.size()), mode);
        EXPECT_NE(h, nullptr);
        return h;
    }
    void TearDown() override { EXPECT_EQ(m_.open(), 0); }
    FakeModule m_{3};
};

}  // namespace

TEST_F(VectHandleTest, IntersectionDeliversCommonIdsWithTheirMasksOred) {
    m_.Add("a", {1, 5, 9}, 0x0001, 0x01);
    m_.Add("b", {5, 9, 12}, 0x0004, 0x10);
    IndexVectHandle* h = Combine({Term("a", 0), Term("b", 1, 1)}, IndexVectHandle::kIntersection);
    EXPECT_EQ(h->Size(), 3u);
    OffsetData d{};
    for (uint32_t id : {5u, 9u}) {
        ASSERT_EQ(h->Next(d, 0, 0), 1);
        EXPECT_EQ(d.id, id);
        EXPECT_EQ(d.fieldMask, 0x0005);
        EXPECT_EQ(d.termMask, 0x0006);  // bits of terms 0 and 1
        EXPECT_EQ(d.mustMask, 0x0004);  // term 1 is a must term
        EXPECT_EQ(d.score, 0x11);
    }
    EXPECT_EQ(h->Next(d, 0, 0), 0);
    delete h;
}

TEST_F(VectHandleTest, AnExhaustedListEndsAnIntersection) {
    m_.Add("long", Range(1, 40, 1));
    m_.Add("short", {2, 30});
    m_.Add("none", {});
    IndexVectHandle* h = Combine({Term("long", 0), Term("short", 1)}, IndexVectHandle::kIntersection);
    EXPECT_EQ(Drain(h), std::vector<uint32_t>({2, 30}));
    OffsetData d{};
    EXPECT_EQ(h->Next(d, 0, 0), 0);
    delete h;
    // A target skips ahead in every list.
    h = Combine({Term("long", 0), Term("short", 1)}, IndexVectHandle::kIntersection);
    ASSERT_EQ(h->Next(d, 3, 0), 1);
    EXPECT_EQ(d.id, 30u);
    delete h;
    // An empty list gives nothing at all.
    h = Combine({Term("long", 0), Term("none", 1)}, IndexVectHandle::kIntersection);
    EXPECT_EQ(h->Size(), 0u);
    EXPECT_EQ(Drain(h), std::vector<uint32_t>());
    delete h;
}

TEST_F(VectHandleTest, UnionMergesEqualIds) {
    m_.Add("a", {3, 7}, 0x0001);
    m_.Add("b", {3, 8}, 0x0002);
    IndexVectHandle* h = Combine({Term("a", 0), Term("b", 1)}, IndexVectHandle::kUnion);
    EXPECT_EQ(h->Size(), 4u);
    OffsetData out[8] = {};
    ASSERT_EQ(h->Fetch(out, 8), 3u);
    // id, field mask, term mask
    const uint32_t expected[3][3] = {{3, 0x0003, 0x0006}, {7, 0x0001, 0x0002}, {8, 0x0002, 0x0004}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(out[i].id, expected[i][0]);
        EXPECT_EQ(out[i].fieldMask, expected[i][1]);
        EXPECT_EQ(out[i].termMask, expected[i][2]);
    }
    delete h;

    // With a target, and exactly.
    h = Combine({Term("a", 0), Term("b", 1)}, IndexVectHandle::kUnion);
    OffsetData d{};
    ASSERT_EQ(h->Next(d, 5, 0), 1);
    EXPECT_EQ(d.id, 7u);
    EXPECT_EQ(h->Next(d, 7, 1), 0);  // 7 is gone; 8 stays
    ASSERT_EQ(h->Next(d, 8, 1), 1);
    EXPECT_EQ(d.id, 8u);
    EXPECT_EQ(h->Next(d, 0, 0), 0);
    delete h;
}

TEST_F(VectHandleTest, PrimaryWithOptionalDeliversThePrimaryListAndAddsTheOthersMasks) {
    m_.Add("p", {1, 4, 6, 10}, 0x0001);
    m_.Add("o1", {4, 5}, 0x0002);
    m_.Add("o2", {6, 9, 10}, 0x0008);
    // Two sub-handles: the second looked up directly.
    IndexVectHandle* h = Combine({Term("p", 0), Term("o1", 1)}, IndexVectHandle::kPrimaryWithOptional);
    EXPECT_EQ(h->Size(), 4u);
    OffsetData out[8] = {};
    ASSERT_EQ(h->Fetch(out, 8), 4u);
    const uint16_t fields2[] = {0x0001, 0x0003, 0x0001, 0x0001};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i].fieldMask, fields2[i]) << out[i].id;
    delete h;
    // Three: the optional ones through the heap.
    h = Combine({Term("p", 0), Term("o1", 1), Term("o2", 2)}, IndexVectHandle::kPrimaryWithOptional);
    ASSERT_EQ(h->Fetch(out, 8), 4u);
    // id, field mask, term mask
    const uint32_t expected[4][3] = {
        {1, 0x0001, 0x0002}, {4, 0x0003, 0x0006}, {6, 0x0009, 0x000A}, {10, 0x0009, 0x000A}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out[i].id, expected[i][0]);
        EXPECT_EQ(out[i].fieldMask, expected[i][1]) << out[i].id;
        EXPECT_EQ(out[i].termMask, expected[i][2]) << out[i].id;
    }
    delete h;
}

TEST_F(VectHandleTest, StampGivesPostingsWithoutAMustBitTheHandlesOwnBit) {
    m_.Add("a", {1, 2});
    m_.Add("b", {2, 3});
    std::vector<IndexHandleBase*> subs = {Term("a", 0), Term("b", 1, 1)};
    IndexVectHandle* h = IndexVectHandle::CreateIndexHandle(subs.data(), 2, IndexVectHandle::kUnion, 1, 4);
    ASSERT_NE(h, nullptr);
    OffsetData d{};
    // id, term mask, must mask
    const uint16_t expected[3][3] = {{1, 0x0020, 0}, {2, 0x0006, 0x0004}, {3, 0x0004, 0x0004}};
    for (const auto& e : expected) {
        ASSERT_EQ(h->Next(d, 0, 0), 1);
        EXPECT_EQ(d.id, e[0]);
        EXPECT_EQ(d.termMask, e[1]) << d.id;
        EXPECT_EQ(d.mustMask, e[2]) << d.id;
    }
    delete h;
}

TEST_F(VectHandleTest, HandlesNestAndSeventeenAreRefused) {
    m_.Add("a", {1, 2, 3, 8});
    m_.Add("b", {2, 8});
    m_.Add("c", {3, 8, 9});
    // (a AND (b OR c)), and more than 16 lists refused, left with the caller.
    IndexVectHandle* inner = Combine({Term("b", 1), Term("c", 2)}, IndexVectHandle::kUnion);
    IndexVectHandle* h = Combine({Term("a", 0), inner}, IndexVectHandle::kIntersection);
    EXPECT_EQ(Drain(h), std::vector<uint32_t>({2, 3, 8}));
    delete h;

    std::vector<IndexHandleBase*> subs;
    for (int i = 0; i < 17; ++i) subs.push_back(Term("a", 0));
    EXPECT_EQ(IndexVectHandle::CreateIndexHandle(subs.data(), 17, IndexVectHandle::kUnion), nullptr);
    EXPECT_EQ(IndexVectHandle::CreateIndexHandle(subs.data(), 17, IndexVectHandle::kUnion, 1, 0), nullptr);
    EXPECT_EQ(IndexVectHandle::CreateIndexHandle(subs.data(), 2, 3), nullptr);  // no such mode
    IndexVectHandle* sixteen = IndexVectHandle::CreateIndexHandle(subs.data(), 16, IndexVectHandle::kUnion);
    ASSERT_NE(sixteen, nullptr);
    EXPECT_EQ(sixteen->Size(), 16u * 4u);
    EXPECT_EQ(Drain(sixteen), std::vector<uint32_t>({1, 2, 3, 8}));
    delete sixteen;
    delete subs[16];

    IndexVectHandle* none = IndexVectHandle::CreateIndexHandle(nullptr, 0, IndexVectHandle::kIntersection);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->Size(), 0xFFFFFFFFu);
    EXPECT_EQ(Drain(none), std::vector<uint32_t>());
    delete none;
}

TEST(OffsetHeap, PopsIdsInAscendingOrder) {
    BinaryHeap<OffsetInfo> heap;
    OffsetInfo e{};
    EXPECT_EQ(heap.Append(e), 0);  // not initialised
    EXPECT_EQ(heap.Init(0), 0);
    ASSERT_EQ(heap.Init(4), 1);
    for (uint32_t id : {9u, 2u, 7u, 2u}) EXPECT_EQ(heap.Append(OffsetInfo{id, id, 0, 0, nullptr}), 1);
    EXPECT_EQ(heap.Append(OffsetInfo{1, 0, 0, 0, nullptr}), 0);  // full
    std::vector<uint32_t> ids;
    while (heap.Pop(e)) ids.push_back(e.id);
    EXPECT_EQ(ids, std::vector<uint32_t>({2, 2, 7, 9}));
    e.id = 5;
    EXPECT_EQ(heap.Pop(e), 0);
    EXPECT_EQ(e.id, 0u);  // zeroed even when empty
}
