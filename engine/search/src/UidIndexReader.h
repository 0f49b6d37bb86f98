#pragma once
// The UID index of a POI file: a POI's unique id (as the online services
// and the favourites know it) to its POI index, through a direct table of
// 12-byte entries {key, POI index, two 16-bit extras} or through two levels
// of 13-byte ranges {highest key, lowest key, offset, count} over leaf
// blocks of 8-byte entries {key, POI index}. Keys are 25-bit: the low 25
// bits of the id, or, when that key is not there, the id folded with the
// section's modulus M (FoldKey).
//
// Header (36 bytes, offsets relative to the section): M, the direct
// table's offset and entries D, the first-level table's offset and entries
// R1, the second-level table's offset and entries R2, the leaf area's
// offset, and the offset of the full ids (0: none). A key only stands for
// an id: folded keys of two ids can meet, and an id asked by its low 25
// bits meets a short id's key. The full ids, one u64 per entry in the
// order of the direct table or of the leaf area, tell a key's own id from
// another; files written before them answer by the key alone.
#include <cstdint>

#include "engine/search/src/SEBaseModule.h"
#include "vi/com/datafile/SEUtil.h"

namespace navi_engine_search {

constexpr unsigned kUidHeaderSize = 36;
constexpr unsigned kUidRangeEntrySize = 13;
constexpr unsigned kUidDirectEntrySize = 12;
constexpr unsigned kUidLeafEntrySize = 8;
constexpr int kUidRangeCountMax = 127;

struct UidSectionHeader {
    uint32_t modulus;
    uint32_t directOffset;  // absolute
    uint32_t directEntries;
    uint32_t firstOffset;
    uint32_t firstEntries;
    uint32_t secondOffset;
    uint32_t secondEntries;
    uint32_t leafOffset;
    uint32_t uidsOffset;  // absolute, 0 when the file has no full ids
};

class UidIndexReader : public SEPoiIndexBaseModule {
public:
    UidIndexReader() = default;
    ~UidIndexReader() override;

    int Init(const _tamor_vi::CVString& dataFolder, int districtId) override;
    int UnInit() override;
    unsigned int GetMemSize() override;

    // Not a posting-list index.
    unsigned int GetIndexSize(void*) override { return 0; }
    unsigned int GetIndexVector(void*, OffsetData*, unsigned int) override { return 0; }
    void CloseHandle(void*) override {}

    // 1 with the POI index (and the direct table's extras, else 0 and 0), or
    // 0 when the id is not in this file (its key is there for another id).
    int FindPoiByUid(unsigned long long uid, int* poiIndex, short* extra1, short* extra2);
    // The same through one of the two keys only.
    enum class Key { kDirect, kFolded };
    int FindPoiByUidKey(unsigned long long uid, Key key, int* poiIndex, short* extra1, short* extra2);

    // The key tried second: r = v mod M; the quotients v / M, v / M^2, ...
    // down to the last non-zero one folded as A = (A << 5) | (q & 0xFF);
    // key = (r & 0xFFFF) | ((A & 0x3FF) << 15) | 0x2000000. M must be 2 or
    // more.
    static uint32_t FoldKey(uint64_t v, uint32_t modulus);
    static uint32_t DirectKey(uint64_t v) { return static_cast<uint32_t>(v & 0x1FFFFFFu); }

    const UidSectionHeader& Header() const { return m_header; }

private:
    // `entry`: the key's place in the direct table or the leaf area.
    int FindKey(uint32_t key, int* poiIndex, short* extra1, short* extra2, uint32_t* entry);
    // Position of the range holding key among count 13-byte entries, -1.
    static int FindRange(const unsigned char* table, uint32_t count, uint32_t key);

    UidSectionHeader m_header{};
    SEBlock<unsigned char> m_first;
    SEBlock<unsigned char> m_second;
    SEBlock<unsigned char> m_direct;
};

}  // namespace navi_engine_search
