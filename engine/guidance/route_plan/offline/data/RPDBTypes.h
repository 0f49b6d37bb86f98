#pragma once
// Records of the offline route data (mesh index and district route files),
// decoded into host order. Every record here is filled field by field by the
// readers; none is ever laid over file bytes. Offsets and indexes that the
// files store stay offsets and indexes (a 4-byte field cannot hold a pointer
// on a 64-bit machine); they are checked when a unit is loaded and resolved
// on access.
#include <cstdint>

namespace navi {

// Result codes of the route database.
enum : int {
    RPDB_OK = 1,
    RPDB_FAILED = 2,
    RPDB_BAD_ARGUMENT = 3,
    RPDB_NO_MEMORY = 4,
    RPDB_TRUNCATED = 5,
    RPDB_NOT_OPEN = 6,
};

// The words of a route database result code (these and RPDB_NO_LINK_NEAR);
// "unknown result code" for any other value.
const char* RPDBResultText(int code);

constexpr int kRPDistrictCount = 33;      // districts 1..33
constexpr int kRPFileNameCount = 34;      // entry 0 is the mesh index
constexpr int kRPFileNameUnits = 16;      // one name field, UTF-16 units
constexpr int kRPMaxPathUnits = 256;      // with the terminating zero
constexpr int kRPLevelCount = 3;
constexpr int kRPMeshHeaderSize = 100;
constexpr int kRPDistrictHeaderSize = 92;
constexpr int kRPLevelRecordSize = 24;
constexpr int kRPCalcTableHeadSize = 16;
constexpr int kRPCalcTableEntrySize = 16;
constexpr int kRPRegionTableHeadSize = 56;
constexpr int kRPRegionTableEntrySize = 28;
constexpr int kRPCalcUnitHeadSize = 32;
constexpr int kRPNodeSize = 32;
constexpr int kRPLinkSize = 40;
constexpr int kRPRegionUnitHeadSize = 84;
constexpr int kRPRegionLinkSize = 28;
constexpr int kRPTransitionSize = 16;
constexpr int kRPShapeSize = 16;
constexpr int kRPMaxSpeedLimits = 32;
constexpr const char* kRPDataVersion = "2.1.0";

// Level record bits.
constexpr uint32_t kRPLevelPromotionMask = 0x00FFFFFFu;
constexpr uint32_t kRPLevelCalcDeflated = 1u << 30;
constexpr uint32_t kRPLevelRegionDeflated = 1u << 31;

// Display names of districts 1..33 (UTF-8; index 0 is empty).
extern const char* const kRPDistrictNames[kRPFileNameCount];

struct _RPDB_MeshHeader_t {
    uint32_t reserved0;
    uint32_t validMark;
    uint32_t fileSize;
    char version[48];
    uint32_t pairRowLength;  // N of the N x N district-pair table
    uint32_t reserved64[2];
    int32_t gridLeft;
    int32_t gridBottom;
    int32_t gridRight;
    int32_t gridTop;
    uint16_t gridRows;
    uint16_t gridColumns;
    uint32_t pairTableOffset;
    uint32_t gridOffset;
};

struct _RPDB_LevelRecord_t {
    uint32_t flags;  // promotion distance (bits 0-23) and the two deflate bits
    uint32_t calcSectionOffset;
    uint32_t linkIdBase;
    uint32_t calcTableSize;
    uint32_t regionSectionOffset;
    uint32_t regionTableSize;
};
static_assert(sizeof(_RPDB_LevelRecord_t) == kRPLevelRecordSize, "level record is 24 bytes");

struct _RPDB_DistrictHeader_t {
    uint32_t flags;  // bit 0: little-endian flag
    uint32_t headerBlockSize;
    uint32_t reserved8;
    unsigned char reserved12[48];
    uint32_t reserved60;
    uint32_t reserved64;
    uint32_t maxShapePoints;
    uint32_t reserved72;
    uint32_t nameBlockOffset;
    uint32_t areaTableOffset;
    uint32_t levelCount;
    uint32_t levelRecordOffset;  // in memory: where the level records start (92)
};
static_assert(sizeof(_RPDB_DistrictHeader_t) == kRPDistrictHeaderSize, "district header is 92 bytes");

// The header block: header and its level records.
struct _RPDB_HeaderBlock_t {
    _RPDB_DistrictHeader_t header;
    _RPDB_LevelRecord_t levels[kRPLevelCount];
};

struct _RPDB_CalcTableEntry_t {
    uint32_t offset;  // from the level's calc section
    uint32_t idOffset;
    uint32_t unpackedSize;
    uint32_t storedSize;
};
static_assert(sizeof(_RPDB_CalcTableEntry_t) == kRPCalcTableEntrySize, "calc table entry is 16 bytes");

struct _RPDB_RegionTableEntry_t {
    uint32_t offset;  // from the level's region section
    uint32_t unpackedSize;
    uint32_t storedSize;
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};
static_assert(sizeof(_RPDB_RegionTableEntry_t) == kRPRegionTableEntrySize, "region table entry is 28 bytes");

// Network node: the eight words as stored (host order after reading).
struct _RPDB_CalcNode_t {
    uint32_t id[2];
    int32_t x;
    int32_t y;
    uint16_t firstTurn;
    uint16_t firstTransition;  // bits 0-14
    uint32_t counts;           // counts and flags, see the accessors below
    uint32_t firstIn;          // index into the unit's in-list entries
    uint32_t firstOut;         // index into the unit's out-list entries
};
static_assert(sizeof(_RPDB_CalcNode_t) == kRPNodeSize, "node is 32 bytes");

inline uint32_t RPNodeTurnCount(const _RPDB_CalcNode_t& n) { return n.counts & 0xFF; }
inline uint32_t RPNodeTransitionCount(const _RPDB_CalcNode_t& n) { return (n.counts >> 8) & 0x7F; }
inline uint32_t RPNodeInCount(const _RPDB_CalcNode_t& n) { return (n.counts >> 16) & 0x3F; }
inline uint32_t RPNodeOutCount(const _RPDB_CalcNode_t& n) { return (n.counts >> 24) & 0x3F; }
inline uint32_t RPNodeFirstTransition(const _RPDB_CalcNode_t& n) { return n.firstTransition & 0x7FFF; }
inline bool RPNodeFlag22(const _RPDB_CalcNode_t& n) { return (n.counts >> 22) & 1; }
inline bool RPNodeFlag23(const _RPDB_CalcNode_t& n) { return (n.counts >> 23) & 1; }
inline bool RPNodeIsThrough(const _RPDB_CalcNode_t& n) { return (n.counts >> 30) & 1; }
inline bool RPNodeFlag31(const _RPDB_CalcNode_t& n) { return (n.counts >> 31) & 1; }

// Link record.
struct _RPDB_CalcLink_t {
    uint32_t startNode[2];
    uint32_t endNode[2];
    uint32_t linkId[3];  // full link id: link id words and the bearing word
    uint32_t attr;
    uint32_t history[2];  // kept in the writing machine's order
};
static_assert(sizeof(_RPDB_CalcLink_t) == kRPLinkSize, "link is 40 bytes");

inline uint32_t RPLinkDirection(const _RPDB_CalcLink_t& l) { return (l.attr >> 1) & 3; }
inline uint32_t RPLinkRoadClass(const _RPDB_CalcLink_t& l) { return (l.attr >> 3) & 7; }
inline uint32_t RPLinkSpeedColumn(const _RPDB_CalcLink_t& l) { return (l.attr >> 6) & 7; }
inline uint32_t RPLinkKind(const _RPDB_CalcLink_t& l) { return (l.attr >> 9) & 0xF; }
inline uint32_t RPLinkLength(const _RPDB_CalcLink_t& l) { return l.attr >> 16; }

// Turn entry fields.
inline uint32_t RPTurnKind(uint32_t e) { return e & 0xF; }
inline uint32_t RPTurnInPos(uint32_t e) { return (e >> 4) & 0x3F; }
inline uint32_t RPTurnOutPos(uint32_t e) { return (e >> 10) & 0x3F; }
inline uint32_t RPTurnValue(uint32_t e) { return e >> 16; }

struct _RPDB_RegionLink_t {
    uint16_t calcLinkIndex;
    uint16_t nameIndex;
    uint32_t word4;   // road class (bits 0-3) and attribute bits
    uint32_t word8;
    uint32_t word12;
    uint32_t word16;  // length (bits 0-14), end heading (bits 15-23)
    uint32_t guide;   // guide word
    uint32_t shapeIndex;  // index into the region unit's shapes
};
static_assert(sizeof(_RPDB_RegionLink_t) == kRPRegionLinkSize, "region link is 28 bytes");

inline uint32_t RPRegionLinkClass(const _RPDB_RegionLink_t& r) { return r.word4 & 0xF; }
inline uint32_t RPRegionLinkLength(const _RPDB_RegionLink_t& r) { return r.word16 & 0x7FFF; }
inline uint32_t RPRegionLinkGuideBase(const _RPDB_RegionLink_t& r) { return r.guide & 0x1FFFFF; }
inline uint32_t RPRegionLinkGuidePresence(const _RPDB_RegionLink_t& r) { return (r.guide >> 21) & 0x7F; }

struct _RPDB_Transition_t {
    uint32_t arrivingLink;  // link id, bits 0-27 used
    uint32_t leavingLink;
    uint32_t count;
    uint32_t firstEntry;  // index into the transition list entries
};
static_assert(sizeof(_RPDB_Transition_t) == kRPTransitionSize, "transition is 16 bytes");

struct _RPDB_Shape_t {
    int32_t x;
    int32_t y;
    uint32_t count;       // further points
    uint32_t firstDelta;  // index into the shape deltas
};
static_assert(sizeof(_RPDB_Shape_t) == kRPShapeSize, "shape is 16 bytes");

struct _RPDB_ShapeDelta_t {
    int16_t dx;
    int16_t dy;
};

// Guide records. Which bytes mean what beyond the converted fields is the
// guide builder's business; the node keys and the position byte are shared
// with the data writer (see tools/datagen/route_data_layout.md).
constexpr int kRPGuideKindCount = 7;
constexpr int kRPGuideRecordSize[kRPGuideKindCount] = {36, 16, 4, 8, 0, 16, 16};

struct _RPDB_Guide0_t {       // 36 bytes: sign posts
    unsigned char field0[12];
    unsigned char field1[12];
    uint8_t value24;
    uint8_t position;         // bits 0-6 links ahead, bit 7 direction
    uint8_t reserved[2];
    uint32_t fromNodeKey;     // word at 28
    uint32_t toNodeKey;       // word at 32
};
struct _RPDB_Guide1_t {       // 16 bytes: lanes
    uint32_t lanes;           // word at 0
    uint8_t laneCount;        // byte 4
    int8_t laneAttr;          // byte 5
    uint8_t sideLanes;        // byte 6
    uint8_t position;         // byte 7
    uint32_t fromNodeKey;     // word at 8
    uint32_t toNodeKey;       // word at 12
};
struct _RPDB_Guide2_t {       // 4 bytes: points along the link
    uint8_t type;             // low 4 bits the type, bit 4 a direction mark
    uint8_t value;            // x 1000
    uint16_t position;        // metres from the link's first node
};
struct _RPDB_Guide3_t {       // 8 bytes
    uint16_t value;
    uint16_t position;        // low byte: position byte
    uint16_t reserved[2];
};
struct _RPDB_Guide56_t {      // 16 bytes: kinds 5 and 6
    uint8_t position;         // byte 0
    uint8_t reserved;
    uint16_t values[3];       // at 2, 4, 6
    uint32_t fromNodeKey;     // word at 8
    uint32_t toNodeKey;       // word at 12
};

// Position byte of a guide record.
inline uint32_t RPGuideLinksAhead(uint8_t position) { return position & 0x7F; }
inline uint32_t RPGuideDirection(uint8_t position) { return position >> 7; }

// Node and link ids.
struct RPNodeRef {
    uint32_t number = 0;    // 1-based key of the node maps
    uint32_t level = 0;
    uint32_t topLevel = 0;  // highest level at which the node exists
    uint32_t district = 0;
    uint32_t region = 0;
    uint32_t index = 0;     // index in its calc unit
};

inline void RPPackNodeId(const RPNodeRef& n, uint32_t out[2]) {
    out[0] = (n.number & 0xFFFFFF) | ((n.level & 3) << 24) | ((n.topLevel & 3) << 26) | ((n.district & 0xF) << 28);
    out[1] = ((n.district >> 4) & 7) | ((n.region & 0x7FF) << 3) | ((n.index & 0xFFFF) << 14);
}
inline RPNodeRef RPUnpackNodeId(const uint32_t id[2]) {
    RPNodeRef n;
    n.number = id[0] & 0xFFFFFF;
    n.level = (id[0] >> 24) & 3;
    n.topLevel = (id[0] >> 26) & 3;
    n.district = (id[0] >> 28) | ((id[1] & 7) << 4);
    n.region = (id[1] >> 3) & 0x7FF;
    n.index = (id[1] >> 14) & 0xFFFF;
    return n;
}

struct RPLinkRef {
    uint32_t id = 0;  // bits 0-27: byte position in the level's calc data
    uint32_t district = 0;
    uint32_t level = 0;
    uint32_t region = 0;
    uint32_t regionLink = 0;  // region-link index
};

inline void RPPackLinkId(const RPLinkRef& l, uint32_t out[2]) {
    out[0] = (l.id & 0x0FFFFFFF) | ((l.district & 0xF) << 28);
    out[1] = ((l.district >> 4) & 7) | ((l.level & 3) << 3) | ((l.region & 0x7FF) << 5) | ((l.regionLink & 0xFFFF) << 16);
}
inline RPLinkRef RPUnpackLinkId(const uint32_t id[2]) {
    RPLinkRef l;
    l.id = id[0] & 0x0FFFFFFF;
    l.district = (id[0] >> 28) | ((id[1] & 7) << 4);
    l.level = (id[1] >> 3) & 3;
    l.region = (id[1] >> 5) & 0x7FF;
    l.regionLink = id[1] >> 16;
    return l;
}

// Byte position of link `index` in a calc unit: what link id word 0 holds.
inline uint32_t RPLinkPosition(uint32_t idBase, uint32_t nodeCount, uint32_t index) {
    return idBase + kRPCalcUnitHeadSize + kRPNodeSize * nodeCount + kRPLinkSize * index;
}

// Key of a node in guide records: node number with the district above it.
inline uint32_t RPNodeKey(uint32_t number, uint32_t district) {
    return (number & 0xFFFFFF) | ((district & 0x3F) << 26);
}

// Node map entry fields.
inline uint32_t RPNodeMapRegion(uint32_t e) { return e & 0x7FF; }
inline uint32_t RPNodeMapIndex(uint32_t e) { return e >> 16; }
inline uint32_t RPNodeMapEntry(uint32_t region, uint32_t index) { return (region & 0x7FF) | ((index & 0xFFFF) << 16); }
constexpr uint32_t kRPNoNodeMapEntry = 0xFFFFFFFFu;

// Full path of file-name entry `name` (one 16-unit field) below `root`:
// root, a "/" unless root ends in "/" or "\", name, "/", name, ".rp", with
// every "\" made "/". `out` holds kRPMaxPathUnits units. 1, or 3 for a null
// argument, an empty name or a path that does not fit.
int RPBuildFilePath(const unsigned short* root, const unsigned short* name, unsigned short* out);

// District-pair mask bit that says a route from `from` to `to` may pass `j`;
// -1 when j equals from or either lies outside 1..33.
int RPPairMaskBit(int from, int j);

}  // namespace navi
