// Posting-list handles over a fake index module whose lists are written
// out in each test: reading one list exactly and not, the term bits, and
// lists combined by intersection, union and primary with optional.
#include "engine/search/src/IndexHandle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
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
std::vector<uint32_t> DrainHandle(IndexHandleBase* h) {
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
    EXPECT_EQ(DrainHandle(h), std::vector<uint32_t>({9}));
    delete h;

    // An exact look-up past ids consumes them.
    h = IndexSingleHandle::CreateByTerm(&m, "t", 0, 0);
    EXPECT_EQ(h->Next(d, 8, 1), 0);
    EXPECT_EQ(DrainHandle(h), std::vector<uint32_t>({9}));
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
    EXPECT_EQ(DrainHandle(r), std::vector<uint32_t>({4, 11}));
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
    EXPECT_EQ(DrainHandle(h), std::vector<uint32_t>({2, 30}));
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
    EXPECT_EQ(DrainHandle(h), std::vector<uint32_t>());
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
    EXPECT_EQ(DrainHandle(h), std::vector<uint32_t>({2, 3, 8}));
    delete h;

    std::vector<IndexHandleBase*> subs;
    for (int i = 0; i < 17; ++i) subs.push_back(Term("a", 0));
    EXPECT_EQ(IndexVectHandle::CreateIndexHandle(subs.data(), 17, IndexVectHandle::kUnion), nullptr);
    EXPECT_EQ(IndexVectHandle::CreateIndexHandle(subs.data(), 17, IndexVectHandle::kUnion, 1, 0), nullptr);
    EXPECT_EQ(IndexVectHandle::CreateIndexHandle(subs.data(), 2, 3), nullptr);  // no such mode
    IndexVectHandle* sixteen = IndexVectHandle::CreateIndexHandle(subs.data(), 16, IndexVectHandle::kUnion);
    ASSERT_NE(sixteen, nullptr);
    EXPECT_EQ(sixteen->Size(), 16u * 4u);
    EXPECT_EQ(DrainHandle(sixteen), std::vector<uint32_t>({1, 2, 3, 8}));
    delete sixteen;
    delete subs[16];

    IndexVectHandle* none = IndexVectHandle::CreateIndexHandle(nullptr, 0, IndexVectHandle::kIntersection);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->Size(), 0xFFFFFFFFu);
    EXPECT_EQ(DrainHandle(none), std::vector<uint32_t>());
    delete none;
}

namespace {

// A posting as the tests compare it: id and every merged field.
using Merged = std::tuple<uint32_t, uint16_t, uint16_t, uint16_t, uint8_t, uint8_t, uint16_t>;
Merged Fields(const OffsetData& d) {
    return {d.id, d.fieldMask, d.termMask, d.mustMask, d.position, d.score, d.nameMask};
}

// The union of lists read with a term bit each, worked out plainly: every
// id once with the OR of its postings' fields, the name mask turned into
// the term's bit.
std::vector<Merged> PlainUnion(const std::vector<std::pair<std::vector<OffsetData>, unsigned>>& lists) {
    std::map<uint32_t, OffsetData> byId;
    for (const auto& [postings, term] : lists)
        for (const OffsetData& p : postings) {
            OffsetData& d = byId.emplace(p.id, OffsetData{p.id, 0, 0, 0, 0, 0, 0}).first->second;
            d.fieldMask = static_cast<uint16_t>(d.fieldMask | p.fieldMask);
            d.termMask = static_cast<uint16_t>(d.termMask | SETermBit(term));
            d.position = static_cast<uint8_t>(d.position | p.position);
            d.score = static_cast<uint8_t>(d.score | p.score);
            if (p.nameMask) d.nameMask = static_cast<uint16_t>(d.nameMask | SETermBit(term));
        }
    std::vector<Merged> out;
    for (const auto& e : byId) out.push_back(Fields(e.second));
    return out;
}

// Postings first to first + step * (count - 1); every fifth comes twice
// (another section's posting of the same POI, other fields).
std::vector<OffsetData> Postings(uint32_t first, uint32_t step, uint32_t count, uint8_t score) {
    std::vector<OffsetData> v;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t id = first + k * step;
        if (k % 5 == 0) v.push_back(OffsetData{id, 0x0002, 0, 0, 0x03, 0, 0});
        v.push_back(OffsetData{id, 0x0001, 0, 0, static_cast<uint8_t>(k % 16), score, static_cast<uint16_t>(k % 2)});
    }
    return v;
}

}  // namespace

TEST(IndexHandleBlocks, BlockReadsGiveWhatPostingByPostingReadsGive) {
    // Lists longer than every buffer on the way, read through in blocks of
    // several sizes, alone and in a union, from modules handing out few or
    // many postings a call; against the union worked out plainly.
    const std::vector<OffsetData> a = Postings(0, 3, 700, 5), b = Postings(1, 2, 900, 3), c = Postings(500, 7, 90, 1);
    const std::vector<Merged> justA = PlainUnion({{a, 0}});
    const std::vector<Merged> all = PlainUnion({{a, 0}, {b, 1}, {c, 2}});
    for (unsigned chunk : {1u, 3u, 1000u}) {
        for (unsigned block : {1u, 5u, 64u, 300u}) {
            FakeModule m(chunk);
            m.Set("a", a);
            m.Set("b", b);
            m.Set("c", c);
            auto read = [&](IndexHandleBase* h) {
                std::vector<OffsetData> buf(block);
                std::vector<Merged> got;
                unsigned n;
                while ((n = h->Fetch(buf.data(), block)) > 0)
                    for (unsigned k = 0; k < n; ++k) got.push_back(Fields(buf[k]));
                delete h;
                return got;
            };
            EXPECT_EQ(read(IndexSingleHandle::CreateByTerm(&m, "a", 0, 0)), justA) << chunk << " " << block;
            std::vector<IndexHandleBase*> subs = {IndexSingleHandle::CreateByTerm(&m, "a", 0, 0),
                                                  IndexSingleHandle::CreateByTerm(&m, "b", 1, 0),
                                                  IndexSingleHandle::CreateByTerm(&m, "c", 2, 0)};
            EXPECT_EQ(read(IndexVectHandle::CreateIndexHandle(subs.data(), 3, IndexVectHandle::kUnion)), all)
                << chunk << " " << block;
            EXPECT_EQ(m.open(), 0);
        }
    }
    // Blocks and single postings mixed, and a leap: the rest is still the
    // plain union from the leap on.
    FakeModule m(7);
    m.Set("a", a);
    m.Set("b", b);
    m.Set("c", c);
    std::vector<IndexHandleBase*> subs = {IndexSingleHandle::CreateByTerm(&m, "a", 0, 0),
                                          IndexSingleHandle::CreateByTerm(&m, "b", 1, 0),
                                          IndexSingleHandle::CreateByTerm(&m, "c", 2, 0)};
    IndexVectHandle* h = IndexVectHandle::CreateIndexHandle(subs.data(), 3, IndexVectHandle::kUnion);
    std::vector<Merged> got;
    OffsetData buf[40];
    for (unsigned n = h->Fetch(buf, 40), k = 0; k < n; ++k) got.push_back(Fields(buf[k]));
    OffsetData d{};
    ASSERT_EQ(h->Next(d, 0, 0), 1);
    got.push_back(Fields(d));
    ASSERT_EQ(h->Next(d, 1001, 0), 1);
    got.push_back(Fields(d));
    unsigned n;
    while ((n = h->Fetch(buf, 40)) > 0)
        for (unsigned k = 0; k < n; ++k) got.push_back(Fields(buf[k]));
    delete h;
    std::vector<Merged> want(all.begin(), all.begin() + 41);
    for (const Merged& e : all)
        if (std::get<0>(e) >= 1001) want.push_back(e);
    EXPECT_EQ(got, want);
}

namespace {

// A module whose lists are runs of consecutive ids (as a district's cells
// are), handed out a run at a time.
class RunModule : public SEPoiIndexBaseModule {
public:
    explicit RunModule(std::vector<std::pair<uint32_t, uint32_t>> runs) : runs_(std::move(runs)) { m_ready = 1; }
    int Init(const _tamor_vi::CVString&, int) override { return 1; }
    int UnInit() override { return 1; }
    unsigned int GetMemSize() override { return 0; }
    void* OpenHandleById(int) override { return new std::size_t(0); }
    unsigned int GetIndexSize(void*) override {
        unsigned n = 0;
        for (auto [first, last] : runs_) n += last - first + 1;
        return n;
    }
    unsigned int GetIndexVector(void*, OffsetData*, unsigned int) override { return 0; }  // never asked
    bool DeliversRuns() const override { return true; }
    int NextRun(void* h, unsigned int target, OffsetData* first, uint32_t* last) override {
        std::size_t& at = *static_cast<std::size_t*>(h);
        while (at < runs_.size() && runs_[at].second < target) ++at;
        if (at == runs_.size()) return 0;
        *first = OffsetData{std::max(runs_[at].first, target), 0, 0, 0, 0, 9, 0};
        *last = runs_[at++].second;
        return 1;
    }
    void CloseHandle(void* h) override { delete static_cast<std::size_t*>(h); }

private:
    std::vector<std::pair<uint32_t, uint32_t>> runs_;
};

}  // namespace

TEST(IndexSingleHandle, RunsAreServedIdByIdAndLookedUpExactly) {
    RunModule runs({{10, 12}, {20, 20}, {30, 100}});
    IndexSingleHandle* h = IndexSingleHandle::CreateById(&runs, 1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->Size(), 75u);
    // target, exact, result, id delivered
    const struct {
        uint32_t target;
        int exact, result;
        uint32_t id;
    } steps[] = {
        {0, 0, 1, 10},  {0, 0, 1, 11},    {12, 1, 1, 12},  // the first run to its end
        {15, 1, 0, 0},                                     // in a gap: 20 stays
        {20, 1, 1, 20}, {25, 0, 1, 30},                    // over a gap
        {50, 1, 1, 50}, {49, 1, 0, 0},                     // below: nothing, 51 stays
        {0, 0, 1, 51},  {100, 0, 1, 100}, {0, 0, 0, 0},    // the end
    };
    OffsetData d{};
    for (const auto& s : steps) {
        d = OffsetData{};
        ASSERT_EQ(h->Next(d, s.target, s.exact), s.result) << s.target;
        if (!s.result) continue;
        EXPECT_EQ(d.id, s.id) << s.target;
        EXPECT_EQ(d.score, 9) << s.target;
    }
    delete h;

    // Intersected with a term list: the term's ids inside the runs.
    FakeModule m(4);
    m.Add("t", {5, 11, 12, 13, 20, 29, 30, 64, 99, 101});
    std::vector<IndexHandleBase*> subs = {IndexSingleHandle::CreateByTerm(&m, "t", 0, 1),
                                          IndexSingleHandle::CreateById(&runs, 1)};
    IndexVectHandle* both = IndexVectHandle::CreateIndexHandle(subs.data(), 2, IndexVectHandle::kIntersection);
    EXPECT_EQ(DrainHandle(both), std::vector<uint32_t>({11, 12, 20, 30, 64, 99}));
    delete both;
    h = IndexSingleHandle::CreateById(&runs, 1);
    OffsetData buf[8];
    ASSERT_EQ(h->Fetch(buf, 8), 8u);
    EXPECT_EQ(buf[7].id, 33u);
    delete h;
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
