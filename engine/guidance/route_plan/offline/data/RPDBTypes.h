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

// One field of a packed word: `width` bits from bit `shift`. Every packed
// word of the route data has its fields named once below, in a struct with
// Decode (word to fields) and Encode (fields to word); the data writer and
// the readers both go through them. Encode keeps only the bits a field has.
struct RPField {
    uint32_t shift;
    uint32_t width;
    constexpr uint32_t Mask() const { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1; }
    constexpr uint32_t Get(uint32_t word) const { return (word >> shift) & Mask(); }
    constexpr uint32_t Put(uint32_t value) const { return (value & Mask()) << shift; }
};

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

// Node word 16: the first turn entry (bits 0-15) and the first transition
// (bits 16-30).
struct RPNodeTurnWord {
    static constexpr RPField kFirstTurn{0, 16}, kFirstTransition{16, 15};
    uint32_t firstTurn = 0;
    uint32_t firstTransition = 0;
    static RPNodeTurnWord Decode(uint32_t w) { return {kFirstTurn.Get(w), kFirstTransition.Get(w)}; }
    uint32_t Encode() const { return kFirstTurn.Put(firstTurn) | kFirstTransition.Put(firstTransition); }
};

// Node word 20: the counts of turn entries, transitions, in- and out-links,
// and the node flags (22: the calc node a roundabout was merged into; 23: a
// signalled junction; 30: a through-node at a region line).
struct RPNodeCounts {
    static constexpr RPField kTurns{0, 8}, kTransitions{8, 7}, kIn{16, 6}, kFlag22{22, 1}, kFlag23{23, 1}, kOut{24, 6},
        kThrough{30, 1}, kFlag31{31, 1};
    uint32_t turns = 0;
    uint32_t transitions = 0;
    uint32_t in = 0;
    uint32_t flag22 = 0;
    uint32_t flag23 = 0;
    uint32_t out = 0;
    uint32_t through = 0;
    uint32_t flag31 = 0;
    static RPNodeCounts Decode(uint32_t w) {
        return {kTurns.Get(w),  kTransitions.Get(w), kIn.Get(w),      kFlag22.Get(w),
                kFlag23.Get(w), kOut.Get(w),         kThrough.Get(w), kFlag31.Get(w)};
    }
    uint32_t Encode() const {
        return kTurns.Put(turns) | kTransitions.Put(transitions) | kIn.Put(in) | kFlag22.Put(flag22) |
               kFlag23.Put(flag23) | kOut.Put(out) | kThrough.Put(through) | kFlag31.Put(flag31);
    }
};

inline uint32_t RPNodeTurnCount(const _RPDB_CalcNode_t& n) { return RPNodeCounts::kTurns.Get(n.counts); }
inline uint32_t RPNodeTransitionCount(const _RPDB_CalcNode_t& n) { return RPNodeCounts::kTransitions.Get(n.counts); }
inline uint32_t RPNodeInCount(const _RPDB_CalcNode_t& n) { return RPNodeCounts::kIn.Get(n.counts); }
inline uint32_t RPNodeOutCount(const _RPDB_CalcNode_t& n) { return RPNodeCounts::kOut.Get(n.counts); }
// The node record keeps the upper half of word 16 as it is.
inline uint32_t RPNodeFirstTransition(const _RPDB_CalcNode_t& n) {
    return n.firstTransition & RPNodeTurnWord::kFirstTransition.Mask();
}
inline bool RPNodeFlag22(const _RPDB_CalcNode_t& n) { return RPNodeCounts::kFlag22.Get(n.counts); }
inline bool RPNodeFlag23(const _RPDB_CalcNode_t& n) { return RPNodeCounts::kFlag23.Get(n.counts); }
inline bool RPNodeIsThrough(const _RPDB_CalcNode_t& n) { return RPNodeCounts::kThrough.Get(n.counts); }
inline bool RPNodeFlag31(const _RPDB_CalcNode_t& n) { return RPNodeCounts::kFlag31.Get(n.counts); }

// Link record.
struct _RPDB_CalcLink_t {
    uint32_t startNode[2];
    uint32_t endNode[2];
    uint32_t linkId[3];  // full link id: link id words and the bearing word
    uint32_t attr;
    uint32_t history[2];  // kept in the writing machine's order
};
static_assert(sizeof(_RPDB_CalcLink_t) == kRPLinkSize, "link is 40 bytes");

// Link id word 2: the bearings at the first and the last node in tens of
// degrees, and the history marks the writer sets on roads with
// historical speeds (bit 15, bits 28-29 and 30-31).
struct RPLinkBearing {
    static constexpr RPField kStart{0, 6}, kEnd{6, 6}, kHistory{15, 1}, kHistoryLow{28, 2}, kHistoryHigh{30, 2};
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t history = 0;
    uint32_t historyLow = 0;
    uint32_t historyHigh = 0;
    static RPLinkBearing Decode(uint32_t w) {
        return {kStart.Get(w), kEnd.Get(w), kHistory.Get(w), kHistoryLow.Get(w), kHistoryHigh.Get(w)};
    }
    uint32_t Encode() const {
        return kStart.Put(start) | kEnd.Put(end) | kHistory.Put(history) | kHistoryLow.Put(historyLow) |
               kHistoryHigh.Put(historyHigh);
    }
};

// Link attribute word: toll (bit 0), direction code (1-2), road class row
// (3-5), speed column (6-8), kind (9-12), bit 14, length in metres (16-31).
struct RPLinkAttr {
    static constexpr RPField kToll{0, 1}, kDirection{1, 2}, kRoadClass{3, 3}, kSpeedColumn{6, 3}, kKind{9, 4},
        kFlag14{14, 1}, kLength{16, 16};
    uint32_t toll = 0;
    uint32_t direction = 0;
    uint32_t roadClass = 0;
    uint32_t speedColumn = 0;
    uint32_t kind = 0;
    uint32_t flag14 = 0;
    uint32_t length = 0;
    static RPLinkAttr Decode(uint32_t w) {
        return {kToll.Get(w), kDirection.Get(w), kRoadClass.Get(w), kSpeedColumn.Get(w),
                kKind.Get(w), kFlag14.Get(w),    kLength.Get(w)};
    }
    uint32_t Encode() const {
        return kToll.Put(toll) | kDirection.Put(direction) | kRoadClass.Put(roadClass) | kSpeedColumn.Put(speedColumn) |
               kKind.Put(kind) | kFlag14.Put(flag14) | kLength.Put(length);
    }
};

inline uint32_t RPLinkDirection(const _RPDB_CalcLink_t& l) { return RPLinkAttr::kDirection.Get(l.attr); }
inline uint32_t RPLinkRoadClass(const _RPDB_CalcLink_t& l) { return RPLinkAttr::kRoadClass.Get(l.attr); }
inline uint32_t RPLinkSpeedColumn(const _RPDB_CalcLink_t& l) { return RPLinkAttr::kSpeedColumn.Get(l.attr); }
inline uint32_t RPLinkKind(const _RPDB_CalcLink_t& l) { return RPLinkAttr::kKind.Get(l.attr); }
inline uint32_t RPLinkLength(const _RPDB_CalcLink_t& l) { return RPLinkAttr::kLength.Get(l.attr); }

// Turn entry: kind (bits 0-3: 1 forbidden, 2 allowed with a value), the
// positions of the in- and out-link in the node's lists, the value.
struct RPTurnEntry {
    static constexpr RPField kKind{0, 4}, kInPos{4, 6}, kOutPos{10, 6}, kValue{16, 16};
    uint32_t kind = 0;
    uint32_t inPos = 0;
    uint32_t outPos = 0;
    uint32_t value = 0;
    static RPTurnEntry Decode(uint32_t w) { return {kKind.Get(w), kInPos.Get(w), kOutPos.Get(w), kValue.Get(w)}; }
    uint32_t Encode() const { return kKind.Put(kind) | kInPos.Put(inPos) | kOutPos.Put(outPos) | kValue.Put(value); }
};

inline uint32_t RPTurnKind(uint32_t e) { return RPTurnEntry::kKind.Get(e); }
inline uint32_t RPTurnInPos(uint32_t e) { return RPTurnEntry::kInPos.Get(e); }
inline uint32_t RPTurnOutPos(uint32_t e) { return RPTurnEntry::kOutPos.Get(e); }
inline uint32_t RPTurnValue(uint32_t e) { return RPTurnEntry::kValue.Get(e); }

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

// Region link word 4: road class (bits 0-3), attribute bits (4-29), two
// flags.
struct RPRegionWord4 {
    static constexpr RPField kRoadClass{0, 4}, kAttr{4, 26}, kFlag30{30, 1}, kFlag31{31, 1};
    uint32_t roadClass = 0;
    uint32_t attr = 0;
    uint32_t flag30 = 0;
    uint32_t flag31 = 0;
    static RPRegionWord4 Decode(uint32_t w) {
        return {kRoadClass.Get(w), kAttr.Get(w), kFlag30.Get(w), kFlag31.Get(w)};
    }
    uint32_t Encode() const {
        return kRoadClass.Put(roadClass) | kAttr.Put(attr) | kFlag30.Put(flag30) | kFlag31.Put(flag31);
    }
};

// Attribute bits of a region link: bits 4-29 of word 4, shifted down
// (RPRegionWord4::attr; bit 0 here is bit 4 of the word). The data writer
// sets roundabout, main carriageway, ramp and main road by the road's class;
// the engine reads the others, and a bit is named after what it is read for.
enum : uint32_t {
    kRPAttrRoundabout = 1u << 0,
    kRPAttrMainCarriageway = 1u << 2,  // a fast road's main carriageway
    kRPAttrLinking3 = 1u << 3,         // a linking road (with ramp, the service bits, 23)
    kRPAttrInJunction = 1u << 4,       // inside a junction, unless a ramp or kRPAttrLinking23
    kRPAttrRamp = 1u << 5,
    kRPAttrService6 = 1u << 6,  // the two leading to or from a service area
    kRPAttrService7 = 1u << 7,
    kRPAttrAvoidable = 1u << 9,           // not attached to when the search avoids some roads
    kRPAttrMainRoad = 1u << 12,           // a main road, unless a linking bit is set
    kRPAttrNotPreferredStart = 1u << 14,  // like the service bits: never a preferred start
    kRPAttrPreferredStart = 1u << 15,     // a preferred link to start on
    kRPAttrJunction18 = 1u << 18,         // the three junction-road bits
    kRPAttrJunction21 = 1u << 21,
    kRPAttrJunction22 = 1u << 22,
    kRPAttrLinking23 = 1u << 23,
    kRPAttrNoBearingRefine = 1u << 24,  // its junction's close branches keep their headings
};
// Both service bits, a 2-bit value where the guide builder records them.
constexpr uint32_t kRPAttrService = kRPAttrService6 | kRPAttrService7;
constexpr uint32_t kRPAttrServiceShift = 6;
constexpr uint32_t kRPAttrJunction = kRPAttrJunction18 | kRPAttrJunction21 | kRPAttrJunction22;

// Region link word 8: four 2-bit fields (the third the road's size class,
// the fourth its direction code), speed class (8-11), bits 12-15, the
// districts at the first and the last node (16-21, 22-27), and bit 28 on a
// link without a calc link (no route point attaches to it).
struct RPRegionWord8 {
    static constexpr RPField kPair[4] = {{0, 2}, {2, 2}, {4, 2}, {6, 2}};
    static constexpr RPField kSpeedClass{8, 4}, kHigh{12, 4}, kStartDistrict{16, 6}, kEndDistrict{22, 6},
        kUnattached{28, 1};
    static constexpr int kSizeClassPair = 2;
    static constexpr int kDirectionPair = 3;
    uint32_t pair[4] = {};
    uint32_t speedClass = 0;
    uint32_t high = 0;
    uint32_t startDistrict = 0;
    uint32_t endDistrict = 0;
    uint32_t unattached = 0;
    static RPRegionWord8 Decode(uint32_t w) {
        RPRegionWord8 f;
        for (int i = 0; i < 4; ++i) f.pair[i] = kPair[i].Get(w);
        f.speedClass = kSpeedClass.Get(w);
        f.high = kHigh.Get(w);
        f.startDistrict = kStartDistrict.Get(w);
        f.endDistrict = kEndDistrict.Get(w);
        f.unattached = kUnattached.Get(w);
        return f;
    }
    uint32_t Encode() const {
        uint32_t w = kSpeedClass.Put(speedClass) | kHigh.Put(high) | kStartDistrict.Put(startDistrict) |
                     kEndDistrict.Put(endDistrict) | kUnattached.Put(unattached);
        for (int i = 0; i < 4; ++i) w |= kPair[i].Put(pair[i]);
        return w;
    }
};

// Region link word 12: the area indexes at the first and the last node
// (bits 0-8, 9-17), the heading leaving the first node in degrees (18-26),
// the speed limit index in the stored direction (27-31).
struct RPRegionWord12 {
    static constexpr RPField kStartArea{0, 9}, kEndArea{9, 9}, kStartHeading{18, 9}, kForwardLimit{27, 5};
    uint32_t startArea = 0;
    uint32_t endArea = 0;
    uint32_t startHeading = 0;
    uint32_t forwardLimit = 0;
    static RPRegionWord12 Decode(uint32_t w) {
        return {kStartArea.Get(w), kEndArea.Get(w), kStartHeading.Get(w), kForwardLimit.Get(w)};
    }
    uint32_t Encode() const {
        return kStartArea.Put(startArea) | kEndArea.Put(endArea) | kStartHeading.Put(startHeading) |
               kForwardLimit.Put(forwardLimit);
    }
};

// Region link word 16: length in metres (bits 0-14), the heading arriving at
// the last node in degrees (15-23), the speed limit index against the stored
// direction (24-28).
struct RPRegionWord16 {
    static constexpr RPField kLength{0, 15}, kEndHeading{15, 9}, kBackwardLimit{24, 5};
    uint32_t length = 0;
    uint32_t endHeading = 0;
    uint32_t backwardLimit = 0;
    static RPRegionWord16 Decode(uint32_t w) { return {kLength.Get(w), kEndHeading.Get(w), kBackwardLimit.Get(w)}; }
    uint32_t Encode() const {
        return kLength.Put(length) | kEndHeading.Put(endHeading) | kBackwardLimit.Put(backwardLimit);
    }
};

// Region link guide word: the 1-based first guide index entry (bits 0-20),
// which guide kinds are present (21-27, bit k for kind k), the link
// properties of the two directions (28-29 forward, 30-31 backward).
struct RPGuideWord {
    static constexpr RPField kBase{0, 21}, kPresence{21, 7}, kForwardProperty{28, 2}, kBackwardProperty{30, 2};
    uint32_t base = 0;
    uint32_t presence = 0;
    uint32_t forwardProperty = 0;
    uint32_t backwardProperty = 0;
    static RPGuideWord Decode(uint32_t w) {
        return {kBase.Get(w), kPresence.Get(w), kForwardProperty.Get(w), kBackwardProperty.Get(w)};
    }
    uint32_t Encode() const {
        return kBase.Put(base) | kPresence.Put(presence) | kForwardProperty.Put(forwardProperty) |
               kBackwardProperty.Put(backwardProperty);
    }
};

// Guide index entry of kinds 0-3, 5 and 6: the number of records (bits 0-3)
// and the 1-based first record of the kind's array (4-15).
struct RPGuideIndexEntry {
    static constexpr RPField kCount{0, 4}, kFirst{4, 12};
    uint32_t count = 0;
    uint32_t first = 0;
    static RPGuideIndexEntry Decode(uint32_t w) { return {kCount.Get(w), kFirst.Get(w)}; }
    uint32_t Encode() const { return kCount.Put(count) | kFirst.Put(first); }
};

// Guide index entry of kind 4: a name index (bits 0-15), a flag (16) and a
// value (17-19).
struct RPGuideNameEntry {
    static constexpr RPField kName{0, 16}, kFlag{16, 1}, kValue{17, 3};
    uint32_t name = 0;
    uint32_t flag = 0;
    uint32_t value = 0;
    static RPGuideNameEntry Decode(uint32_t w) { return {kName.Get(w), kFlag.Get(w), kValue.Get(w)}; }
    uint32_t Encode() const { return kName.Put(name) | kFlag.Put(flag) | kValue.Put(value); }
};

inline uint32_t RPRegionLinkClass(const _RPDB_RegionLink_t& r) { return RPRegionWord4::kRoadClass.Get(r.word4); }
inline uint32_t RPRegionLinkLength(const _RPDB_RegionLink_t& r) { return RPRegionWord16::kLength.Get(r.word16); }
inline uint32_t RPRegionLinkGuideBase(const _RPDB_RegionLink_t& r) { return RPGuideWord::kBase.Get(r.guide); }
inline uint32_t RPRegionLinkGuidePresence(const _RPDB_RegionLink_t& r) { return RPGuideWord::kPresence.Get(r.guide); }

struct _RPDB_Transition_t {
    uint32_t arrivingLink;  // link id, bits 0-27 used
    uint32_t leavingLink;
    uint32_t count;
    uint32_t firstEntry;  // index into the transition list entries
};
static_assert(sizeof(_RPDB_Transition_t) == kRPTransitionSize, "transition is 16 bytes");

// Transition list entry: a region link index (bits 0-30) and bit 31 set
// when the link is passed in its stored direction.
struct RPTransitionEntry {
    static constexpr RPField kIndex{0, 31}, kForward{31, 1};
    uint32_t index = 0;
    uint32_t forward = 0;
    static RPTransitionEntry Decode(uint32_t w) { return {kIndex.Get(w), kForward.Get(w)}; }
    uint32_t Encode() const { return kIndex.Put(index) | kForward.Put(forward); }
};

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
    uint8_t sideLanes;        // byte 6: see RPSideLanes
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

// Side lane byte of a kind-1 guide record: two 2-bit counts.
struct RPSideLanes {
    static constexpr RPField kLow{0, 2}, kHigh{2, 2};
    uint32_t low = 0;
    uint32_t high = 0;
    static RPSideLanes Decode(uint32_t b) { return {kLow.Get(b), kHigh.Get(b)}; }
    uint8_t Encode() const { return static_cast<uint8_t>(kLow.Put(low) | kHigh.Put(high)); }
};

// Type byte of a kind-2 guide record: the type (bits 0-3) and a direction
// mark (bit 4).
struct RPGuide2Type {
    static constexpr RPField kType{0, 4}, kMark{4, 1};
    uint32_t type = 0;
    uint32_t mark = 0;
    static RPGuide2Type Decode(uint32_t b) { return {kType.Get(b), kMark.Get(b)}; }
    uint8_t Encode() const { return static_cast<uint8_t>(kType.Put(type) | kMark.Put(mark)); }
};

// Position byte of a guide record.
constexpr RPField kRPGuideLinksAhead{0, 7}, kRPGuideDirection{7, 1};
inline uint32_t RPGuideLinksAhead(uint8_t position) { return kRPGuideLinksAhead.Get(position); }
inline uint32_t RPGuideDirection(uint8_t position) { return kRPGuideDirection.Get(position); }
inline uint8_t RPGuidePosition(uint32_t linksAhead, uint32_t direction) {
    return static_cast<uint8_t>(kRPGuideLinksAhead.Put(linksAhead) | kRPGuideDirection.Put(direction));
}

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

// Name block entry: the first unit of the name (bits 8-31) and its length
// in units (bits 0-7).
struct RPNameEntry {
    static constexpr RPField kLength{0, 8}, kStart{8, 24};
    uint32_t length = 0;
    uint32_t start = 0;
    static RPNameEntry Decode(uint32_t w) { return {kLength.Get(w), kStart.Get(w)}; }
    uint32_t Encode() const { return kLength.Put(length) | kStart.Put(start); }
};

// Full path of file-name entry `name` (one 16-unit field) below `root`:
// root, a "/" unless root ends in "/" or "\", name, "/", name, ".rp", with
// every "\" made "/". `out` holds kRPMaxPathUnits units. 1, or 3 for a null
// argument, an empty name or a path that does not fit.
int RPBuildFilePath(const unsigned short* root, const unsigned short* name, unsigned short* out);

// District-pair mask bit that says a route from `from` to `to` may pass `j`;
// -1 when j equals from or either lies outside 1..33.
int RPPairMaskBit(int from, int j);

}  // namespace navi
