#pragma once
// The term index of a POI file: for every term (a GBK word of POI names or
// of their other text) the ascending list of the POIs that hold it, in two
// sections, names and the other fields. A term is found through a
// two-level hash index (an in-memory high index over blocks of the low
// index, which maps Hash131 to a posting list; Hash13131 in the list's
// header tells terms with the same Hash131 apart), and a term handle
// delivers the postings of both sections merged in id order.
//
// Offsets inside the section are relative to its start S. At S: the offsets
// of the name and the other section's 16-byte headers (E high-index
// entries, the high-index area's offset and byte length, the low index's
// offset). Index blocks: a u16 count (at most 257), 8 bytes not read, count
// entries {key u32, offset u32} sorted by key. A posting list: a u32 not
// read, the term's Hash13131, sizeKind (kind = & 3, size = >> 2), then size
// plain u16 units (kind 1) or size bytes of a zlib stream of units.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/search/src/IndexHandle.h"
#include "engine/search/src/SEBaseModule.h"
#include "vi/com/datafile/SEUtil.h"

namespace navi_engine_search {

constexpr unsigned kTermBlockMax = 257;
constexpr unsigned kTermDecodeBatch = 1024;

class TermIndexReader : public SEPoiIndexBaseModule {
public:
    enum { kNameSection = 0, kOtherSection = 1 };

    TermIndexReader() = default;
    ~TermIndexReader() override;

    int Init(const _tamor_vi::CVString& dataFolder, int districtId) override;
    int UnInit() override;
    unsigned int GetMemSize() override;

    // A handle over the term's postings in both sections, 0 when it is in
    // neither.
    void* OpenHandleByName(const char* term) override;
    // Units of both lists: an upper bound of the postings.
    unsigned int GetIndexSize(void* handle) override;
    unsigned int GetIndexVector(void* handle, OffsetData* out, unsigned int max) override;
    // Passes over the postings below target in the units, without decoding
    // them.
    void SkipTo(void* handle, unsigned int target) override;
    void CloseHandle(void* handle) override;

    // 1 when the module finds the term (the handle is closed at once).
    static int HasTerm(SEPoiIndexBaseModule* module, const char* term);

    // Entries of a section's high index (sentinel left out); 0 when not
    // ready.
    unsigned int GetHighIndexCount(int section) const;

    // One posting unit's meaning, for the writer's tests and the dump: the
    // extra unit's field (0 name, 1 address, 2 telephone) and position.
    static unsigned FieldOfExtra(uint16_t x) { return (x >> 8) & 0xF; }
    static unsigned PositionOfExtra(uint16_t x) { return x >> 12; }
    // The position weight of an other-section posting.
    static uint8_t RemapOtherPosition(unsigned p);

    // Units of the deflated lists held inflated now (a large list only as
    // far as it has been read).
    uint64_t InflatedUnits() const;

private:
    struct HighEntry {
        uint32_t key;
        uint32_t offset;  // absolute
    };
    struct Section {
        SEBlock<HighEntry> high;  // entries with the sentinel last
        uint32_t count = 0;       // in-memory entries, sentinel included
    };
    struct Cursor;
    struct Handle;
    struct ListSource;

    int LoadSection(uint32_t headerOffset, Section* section);
    Cursor* FindList(const Section& section, const char* term, uint32_t h1, uint32_t h2);
    // The list at offset when its stored hash is h2: 1 and the cursor; 0
    // for another term; -1 for a list that cannot be read.
    int ReadList(uint32_t offset, uint32_t h2, Cursor** out);
    static void FreeCursor(Cursor* c);
    static bool Refill(Cursor* c);
    // Whether the unit at index i is there, inflating on to it.
    static bool Have(ListSource& s, uint64_t i);
    // Keeps a deflated list's units for later queries.
    void Remember(uint32_t offset, const std::shared_ptr<ListSource>& source, uint64_t units);

    Section m_sections[2];
    uint32_t m_fileLength = 0;       // of the file while ready
    SEBlock<unsigned char> m_block;  // one low-index block
    // Inflated units of deflated lists read lately, by list offset: the
    // common terms come back in query after query, and inflating them is
    // most of what opening them costs. At most kInflatedCacheUnits units;
    // the least recently used go first.
    // A list's units are shared with the cursors that read them, so that
    // a list of a million postings opens without a copy; a list may take
    // half of the cache. A large list is inflated only as far as it is
    // read (a leap to a POI far down the list inflates up to it), and a
    // later query goes on from there.
    struct Inflated {
        std::shared_ptr<ListSource> source;
        uint64_t units;  // what it counts in the cache: its units once inflated
        uint64_t used;
    };
    static constexpr uint64_t kInflatedCacheUnits = 8u << 20;
    // Deflated lists of more bytes are inflated as they are read.
    static constexpr uint32_t kStreamedListBytes = 64u << 10;
    std::unordered_map<uint32_t, Inflated> m_inflated;
    uint64_t m_inflatedUnits = 0;
    uint64_t m_useClock = 0;
};

}  // namespace navi_engine_search
