#pragma once
// The catalogue index of a POI file: a category id to the posting list of
// the file's POIs in that category, with every sub-category merged in for a
// top or middle category.
//
// Section layout (offsets relative to its start S): n (u32, at most 600);
// n entries of an id (u16) and its list's offset (u32), ascending by id. A
// list: its id (u16), POI count (u32), unit count u (u32), u units (u16). A
// unit with bit 15 set makes (unit & 0x7FFF) << 15 the high part of the
// postings after it; any other unit is the posting high part | unit. The
// lists of the categories under one top or middle category lie back to
// back in entry order.
#include <cstdint>
#include <vector>

#include "engine/search/src/IndexHandle.h"
#include "engine/search/src/SEBaseModule.h"
#include "vi/com/datafile/SEUtil.h"
#include "vi/vos/VTempl.h"

namespace navi_engine_search {

constexpr unsigned kCatalogIndexMax = 600;
constexpr uint8_t kCatalogPostingScore = 32;

struct CICatalogOffset {
    uint16_t id;
    uint32_t offset;  // relative to the section
};

// The relation of two category ids: (descendant, ancestor) when one lies
// under the other, (a, a) for equal ids, else (0, the smaller id).
struct CatalogIdRelation {
    unsigned descendant;
    unsigned ancestor;
};

// Whether a catalogue id is a top, middle or leaf category, and whether id
// lies under (or is) category c.
inline bool SECatalogIsTop(unsigned id) { return (id & 0x7FF) == 0; }
inline bool SECatalogIsLeaf(unsigned id) { return (id & 0x3F) != 0; }

class CatalogIndexReader : public SEPoiIndexBaseModule {
public:
    CatalogIndexReader() = default;
    ~CatalogIndexReader() override;

    int Init(const _tamor_vi::CVString& dataFolder, int districtId) override;
    int UnInit() override;
    unsigned int GetMemSize() override;

    void* OpenHandleById(int id) override;
    unsigned int GetIndexSize(void* handle) override;
    unsigned int GetIndexVector(void* handle, OffsetData* out, unsigned int max) override;
    // Moves every list of the handle on to target, then orders them again:
    // no heap work for the postings passed over.
    void SkipTo(void* handle, unsigned int target) override;
    void CloseHandle(void* handle) override;

    static CatalogIdRelation RelateIds(unsigned a, unsigned b);
    // Whether id is category c or lies under it.
    static bool IsUnder(unsigned id, unsigned c);

    unsigned int GetCount() const { return m_ready ? m_entries.Count() : 0; }
    const CICatalogOffset* GetEntries() const { return m_entries.Data(); }

private:
    struct Cursor {
        uint32_t entry;
        uint32_t start, end;  // the list's units in the handle's buffer
        uint32_t unit;        // the next unit
        uint32_t high;
    };
    struct Slot {
        uint32_t cursor;
        uint32_t value;  // 0xFFFFFFFF at the end of its list
    };
    struct Handle {
        uint32_t total;
        uint32_t lists;
        SEBlock<Cursor> cursors;
        SEBlock<unsigned char> buffer;
        SEBlock<Slot> heap;
        // Several lists, once read: their postings as bits by POI index,
        // read from word `word` on (what the heap would merge, without a
        // heap step per posting).
        bool merged = false;
        std::vector<uint64_t> bits;
        std::size_t word = 0;
    };
    static uint32_t NextPosting(const Handle& h, Cursor& c);
    static void SiftDown(Handle& h, uint32_t i);
    // Puts the rest of every list into the bits; false (and the lists as
    // they were) when an id lies too far out for them.
    static bool MergeIntoBits(Handle& h);
    void FreeHandles();

    SEBlock<CICatalogOffset> m_entries;
    _tamor_vi::CVArray<void*, void*> m_open;
};

}  // namespace navi_engine_search
