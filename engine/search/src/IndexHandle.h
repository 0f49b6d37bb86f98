#pragma once
// Posting-list iterators. A posting list is the ascending list of POI
// indexes an index module holds for one key (a term, a category, a
// district, a rectangle). IndexSingleHandle reads one list through its
// module in blocks of 128; IndexVectHandle combines up to 16 handles (single
// or combined) by intersection, union or primary-with-optional, so a query
// nests handles to combine more. Each delivered
// posting carries the bit of the query term that produced it, and that bit
// again as the must bit when the term must match.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/search/src/BinaryHeap.h"
#include "engine/search/src/SearchRecords.h"

namespace navi_engine_search {

class SEPoiIndexBaseModule;
class IndexHandleBase;

// One posting.
struct OffsetData {
    uint32_t id;         // POI index within its POI file: the merge key
    uint16_t fieldMask;  // record fields the term occurs in (1 << field)
    uint16_t termMask;   // bit of the query term (set by the handles)
    uint16_t mustMask;   // the same bit for a must term, else 0
    uint8_t position;    // low nibble: term position weight; high: closeness to a rectangle's centre
    uint8_t score;       // match weight
    // The term bits of the query terms found in the POI's name. A module
    // sets 1 for a posting of its name section; the handle turns that into
    // its term bit.
    uint16_t nameMask;
};
static_assert(sizeof(OffsetData) == 16, "posting record layout");

// The two mask words of a posting, as the merges OR them together.
inline uint32_t OffsetMaskWord(const OffsetData& d) { return d.fieldMask | (static_cast<uint32_t>(d.termMask) << 16); }
inline uint32_t OffsetExtraWord(const OffsetData& d) {
    return d.mustMask | (static_cast<uint32_t>(d.position) << 16) | (static_cast<uint32_t>(d.score) << 24);
}

// A heap entry of the merges: a posting and the handle that delivered it.
struct OffsetInfo {
    uint32_t id;
    uint32_t masks;  // fieldMask | termMask << 16
    uint32_t extra;  // mustMask | position << 16 | score << 24
    uint16_t names;  // nameMask
    IndexHandleBase* handle;
};

inline OffsetInfo OffsetInfoOf(const OffsetData& d, IndexHandleBase* h) {
    return OffsetInfo{d.id, OffsetMaskWord(d), OffsetExtraWord(d), d.nameMask, h};
}
// Merging two postings of one POI ORs their words.
inline void OffsetMerge(OffsetInfo& into, const OffsetInfo& e) {
    into.masks |= e.masks;
    into.extra |= e.extra;
    into.names = static_cast<uint16_t>(into.names | e.names);
}
inline void OffsetSetWords(OffsetData& d, const OffsetInfo& e) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Two whole words: a posting written field by field and read back at
    // once by the next merge stalls that read, once per posting and layer.
    static_assert(offsetof(OffsetData, fieldMask) == 4 && offsetof(OffsetData, termMask) == 6 &&
                      offsetof(OffsetData, mustMask) == 8 && offsetof(OffsetData, position) == 10 &&
                      offsetof(OffsetData, score) == 11 && offsetof(OffsetData, nameMask) == 12,
                  "posting field places");
    const uint64_t words[2] = {e.id | (static_cast<uint64_t>(e.masks) << 32),
                               e.extra | (static_cast<uint64_t>(e.names) << 32)};
    std::memcpy(&d, words, sizeof words);
#else
    d.id = e.id;
    d.fieldMask = static_cast<uint16_t>(e.masks);
    d.termMask = static_cast<uint16_t>(e.masks >> 16);
    d.mustMask = static_cast<uint16_t>(e.extra);
    d.position = static_cast<uint8_t>(e.extra >> 16);
    d.score = static_cast<uint8_t>(e.extra >> 24);
    d.nameMask = e.names;
#endif
}

inline uint32_t HeapKey(const OffsetInfo& e) { return e.id; }

// The bit of query term termIndex in a 16-bit mask: 1 << (termIndex + 1),
// 0 for term 15 and above.
inline uint16_t SETermBit(unsigned termIndex) {
    return termIndex < 15 ? static_cast<uint16_t>(1u << (termIndex + 1)) : 0;
}

class IndexHandleBase {
public:
    virtual ~IndexHandleBase();
    // The next posting with an id of at least target (exact: the posting
    // with id target, leaving a larger one to be read next). 1 and out, or
    // 0 when there is none.
    virtual int Next(OffsetData& out, unsigned int target, int exact) = 0;
    // The next postings, at most max; how many were delivered.
    virtual unsigned int Fetch(OffsetData* out, unsigned int max) = 0;
    // Number of postings (an upper bound for combined handles).
    virtual unsigned int Size() = 0;

    // Handles come from the engine allocator; a new-expression gives null
    // when memory is out.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* p) noexcept;
};

class IndexSingleHandle : public IndexHandleBase {
public:
    static constexpr unsigned kBufferEntries = 128;
    static constexpr unsigned kLeapEntries = 16;  // a block read after a leap

    // A handle over the module's list for the key, or null when the module
    // has none (or memory is out).
    static IndexSingleHandle* CreateById(SEPoiIndexBaseModule* module, int id);
    static IndexSingleHandle* CreateByRect(SEPoiIndexBaseModule* module,
                                           const navi_engine_search::_NE_Search_Rect_t& rect);
    // termIndex: position of the term in the query (its bit, SETermBit);
    // must: the term must match (its bit is the must bit as well).
    static IndexSingleHandle* CreateByTerm(SEPoiIndexBaseModule* module, const char* term, unsigned int termIndex,
                                           int must);

    ~IndexSingleHandle() override;
    int Next(OffsetData& out, unsigned int target, int exact) override;
    unsigned int Fetch(OffsetData* out, unsigned int max) override;
    unsigned int Size() override;

    uint16_t TermBit() const { return m_termBit; }
    uint16_t MustBit() const { return m_mustBit; }

private:
    IndexSingleHandle(SEPoiIndexBaseModule* module, void* handle, uint16_t termBit, uint16_t mustBit);
    unsigned int Read(OffsetData* out, unsigned int max);
    bool Refill();
    // Next of a module that delivers runs: the run's posting waits in the
    // buffer's first entry, its ids m_runNext to m_runLast still to come.
    int NextInRun(OffsetData& out, unsigned int target, int exact);
    // The stamp on a posting's merge words.
    void Stamp(OffsetInfo& e) const {
        e.masks = (e.masks & 0xFFFFu) | (static_cast<uint32_t>(m_termBit) << 16);
        e.extra = (e.extra & 0xFFFF0000u) | m_mustBit;
        e.names = e.names ? m_termBit : 0;
    }
    void Stamp(OffsetData& d) const {
        d.termMask = m_termBit;
        d.mustMask = m_mustBit;
        d.nameMask = d.nameMask ? m_termBit : 0;
    }

    SEPoiIndexBaseModule* m_module;
    void* m_handle;
    uint16_t m_mustBit;
    uint16_t m_termBit;
    uint8_t m_count = 0;  // postings in the buffer
    uint8_t m_pos = 0;    // next one to read
    bool m_leaping = false;  // the last block was left mostly unread
    bool m_runs = false;     // the module delivers runs (NextInRun)
    uint64_t m_runNext = 1;
    uint64_t m_runLast = 0;
    OffsetData m_buffer[kBufferEntries];
};

class IndexVectHandle : public IndexHandleBase {
public:
    enum { kIntersection = 0, kUnion = 1, kPrimaryWithOptional = 2 };
    static constexpr unsigned kMaxSubHandles = 16;

    // Combines count sub-handles, which the new handle owns and destroys.
    // Null for more than 16, a null sub-handle or an unknown mode; the
    // sub-handles then stay with the caller.
    static IndexVectHandle* CreateIndexHandle(IndexHandleBase** subs, unsigned int count, int mode);
    // The same; with stamp set, a delivered posting without a must bit gets
    // the bit of term termIndex as its term bit.
    static IndexVectHandle* CreateIndexHandle(IndexHandleBase** subs, unsigned int count, int mode, int stamp,
                                              unsigned int termIndex);

    ~IndexVectHandle() override;
    int Next(OffsetData& out, unsigned int target, int exact) override;
    unsigned int Fetch(OffsetData* out, unsigned int max) override;
    unsigned int Size() override;

private:
    IndexVectHandle() = default;
    void Prepare();
    // Moves sub-handle i to its first posting of at least target: false
    // (and no front) when it has none.
    bool Advance(unsigned int i, unsigned int target);
    uint32_t AllLive() const { return m_count >= 32 ? 0xFFFFFFFFu : (1u << m_count) - 1; }
    int UnionNext(OffsetData& out, unsigned int target, int exact);
    int IntersectNext(OffsetData& out, unsigned int target);
    int PrimaryNext(OffsetData& out);

    // The postings a union reads ahead from each sub-handle: a block at a
    // time while a list is read through, one at a time while a caller
    // leaps through the union.
    static constexpr unsigned kAheadEntries = 64;
    struct Ahead {
        uint8_t pos = 0;
        uint8_t count = 0;
        bool leaping = false;
        OffsetData data[kAheadEntries];
    };

    int m_mode = 0;
    int m_stamp = 0;
    uint16_t m_ownBit = 0;
    uint8_t m_count = 0;
    IndexHandleBase* m_subs[kMaxSubHandles] = {};
    // The next posting of each sub-handle, where bit i of m_live is set.
    OffsetInfo m_front[kMaxSubHandles] = {};
    uint32_t m_live = 0;
    uint8_t m_first = 0;  // the first sub-handle merged: 1 when the first leads
    Ahead m_ahead[kMaxSubHandles];
    int m_prepared = 0;
    // An intersection that can deliver nothing more: a sub-handle was empty
    // from the start or ran out.
    int m_failed = 0;
};

}  // namespace navi_engine_search
