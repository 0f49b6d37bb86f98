#pragma once
// CQVDBID: the identity of one unit of map data (a vector-map unit, a
// traffic, satellite or street-view tile), its comparisons and the key texts
// the data kinds use in requests, caches and stores. A plain value record,
// copied by value and sorted as plain bytes.
#include <cstddef>
#include <cstdint>

#include "vi/vos/vbase/VRect.h"
#include "vi/vos/vbase/VString.h"

namespace _tamor_framework {

// Data kinds of the map data engine.
enum : int32_t {
    QV_KIND_VMAP = 1,
    QV_KIND_TRAFFIC = 16,
    QV_KIND_SATELLITE = 256,
    QV_KIND_STREET_DES = 65537,
    QV_KIND_STREET_ROAD = 0x100000,
};

// The road-state reader's block id: 10 bytes, packed, the version starting
// unaligned at byte 6.
#pragma pack(push, 1)
struct _RSBlockQueryID_t {
    int16_t x;
    int16_t y;
    int16_t level;
    int32_t GeoVer;
};
#pragma pack(pop)
static_assert(sizeof(_RSBlockQueryID_t) == 10, "the reader takes 10 bytes");
static_assert(offsetof(_RSBlockQueryID_t, GeoVer) == 6, "the version at byte 6");

class CQVDBID {
public:
    enum { kNameBytes = 64, kUnitDepth = 4 };

    CQVDBID() { Clear(); }
    // The empty id: levelClass and requestLevel -1, everything else 0, an
    // empty bound. Returns 1.
    int Clear();

    // Every field but requestLevel (the display level of the query that
    // made the id): 1 when equal.
    int operator==(const CQVDBID& other) const;
    int operator!=(const CQVDBID& other) const { return !(*this == other); }
    // version, queryLevel and the four unit indices (vector-map units).
    int IsSameUnit(const CQVDBID& other) const;
    // version, queryLevel, column and row (satellite tiles); 0 for null.
    int IsSameTile(const CQVDBID* other) const;
    // The same four fields (street-view road tiles).
    int EqualTile(const CQVDBID& other) const;
    // kind, column, row, name and dataLevel (street-view description tiles).
    int IsSameSDTile(const CQVDBID& other) const;

    // Key texts; each formats into out and returns 1. Where noted, every
    // blank of the result becomes the digit 0.
    int GetUnitID(_tamor_vi::CVString& out) const;        // "%1d%2d%4d%2d%2d%2d" 1, queryLevel, units; blanks
    int GetUnitStoreKey(_tamor_vi::CVString& out) const;  // the same with levelClass; blanks
    int GetVersionKey(_tamor_vi::CVString& out) const;    // "%d" version
    int GetITSKey(_tamor_vi::CVString& out) const;        // "%d_%d_%d,%d,%d" column row low geoVersion subVersion
    int GetITSTileKey(_tamor_vi::CVString& out) const;    // "%d_%d_%d" classLowLevel column row
    int GetDOMTileKey(_tamor_vi::CVString& out) const;    // "%d_%d" column row
    int GetDOMCacheKey(_tamor_vi::CVString& out) const;   // "%d_%d_%d" queryLevel column row
    int GetSGTileKey(_tamor_vi::CVString& out) const;     // "%d_%d" column row
    int GetSGCacheKey(_tamor_vi::CVString& out) const;    // "%d_%d_%d" queryLevel column row
    int GetSDTileKey(_tamor_vi::CVString& out) const;     // "%d_%d" row column; blanks
    int GetSDCacheKey(_tamor_vi::CVString& out) const;    // name "_%d_%d_%d" dataLevel row column; blanks
    // The road-state block id: column, row, classLowLevel, geoVersion. 1, or
    // 0 for null.
    int GetRSBlockQueryID(_RSBlockQueryID_t* out) const;

    int32_t version;
    int32_t subVersion;
    int32_t geoVersion;
    int32_t kind;
    uint8_t unitDepth;
    int8_t levelClass;
    int8_t classLowLevel;
    int8_t dataLevel;
    int8_t queryLevel;
    int8_t requestLevel;
    int32_t unitIndex[kUnitDepth];
    int32_t column;
    int32_t row;
    char name[kNameBytes];
    _tamor_vi::CVRect bound;
};

static_assert(sizeof(CQVDBID) == 128, "a plain record: no pointer, no virtual table");

// Orders ids by the Manhattan distance from the point {x, y} in context (two
// ints, normally the view centre) to the centres of their bounds: -1 when a
// is nearer, 1 when farther, 0 when equal or when anything is null. The
// comparator the data kinds hand to CQVMTQSorter::QSort.
int CompareIDByCenterDistance(const void* a, const void* b, void* context);

}  // namespace _tamor_framework
