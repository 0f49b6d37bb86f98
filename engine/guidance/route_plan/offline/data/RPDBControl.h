#pragma once
// The single owner of the offline route data: opens the mesh index and the
// district route files, keeps their header blocks and tables, loads calc
// and region units on demand into two least-recently-used caches, and
// answers every question of the offline search, the guide builder and road
// matching about the road network.
//
// Threads: everything runs on the engine thread except GetNearestRoadName,
// which the guidance interface calls on its caller's thread. That query
// reads its region unit straight from a district reader and looks names up
// through the name block cache, both of which the engine thread also uses;
// one lock (m_ioLock) therefore guards every read through the district
// readers, the name block cache, and Open/Close. The unit caches, the area
// table cache and the statistics stay engine-thread only and take no lock.
// A planner that searches on several threads gives each search a control
// of its own (see CRPRouteCalculate): one control is never searched from
// two threads.
#include <cstdint>
#include <deque>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/guidance/navi_control/NaviEngineRecords.h"
#include "engine/guidance/route_plan/offline/data/RPDBParser.h"
#include "engine/guidance/route_plan/offline/data/RPDBTypes.h"
#include "engine/guidance/route_plan/offline/data/RPDBUnits.h"
#include "engine/guidance/route_plan/offline/data/RPMeshDBParser.h"
#include "engine/guidance/route_plan/offline/data/RPSearchRecords.h"
#include "engine/guidance/util/RPDeque.h"

namespace _tamor_vi {
class CVFile;
}

namespace navi {

class CFishLinkTree;

enum : int {
    RPDB_NO_LINK_NEAR = 8,
};

constexpr int kRPCalcCacheSize = 64;
constexpr int kRPRegionCacheSize = 15;
constexpr int kRPSmallCacheSize = 3;   // name blocks and area tables
constexpr int kRPStatisticsCount = 10;
constexpr int kRPMissingFlagCount = 34;  // entry 0: mesh index or no coverage
// Decoded units pushed out of a cache are kept below it up to this many
// unpacked bytes per kind, so that units taken again soon after (a long
// search's two ends, the guide builder after the search) are not read and
// inflated again. The caches themselves, their order and their statistics are as
// without it.
constexpr uint32_t kRPSpareUnitBytes = 48u << 20;
// Unit objects given up by the caches are kept (with their memory) up to
// this many per kind for the next units read.
constexpr int kRPFreeUnits = 8;

// Search flags (set by the search, read when route points are attached).
constexpr uint32_t kRPSearchFlagAvoidSome = 1u << 0;
constexpr uint32_t kRPSearchFlagLastSection = 1u << 1;

struct _RPDB_UnitCacheEntry_t {
    uint8_t inUse;
    uint8_t district;
    uint8_t level;
    uint16_t region;
    uint32_t lastUse;
};

// A region named by GetRegionsInRect.
struct _RPDB_RegionRef_t {
    uint8_t district;
    uint8_t level;
    uint16_t region;
};
static_assert(sizeof(_RPDB_RegionRef_t) == 4, "region reference is 4 bytes");

// Shape points of a region link, 1e-5 degree, in stored order.
using RPShapePoints = std::vector<std::pair<int32_t, int32_t>>;

// Result of projecting a position onto a shape.
struct _RPDB_ShapeProjection_t {
    _NE_Pos_Ex_t foot;      // 1e-5 degree
    double distanceUnits;   // position to foot, planar 1e-5 degree units
    double distance;        // position to foot, metres
    int32_t segment;        // index of the segment holding the foot
    double distAlong;       // from the first point to the foot (fast distance, metres)
    double distInSegment;   // from the segment's first point to the foot
    int32_t code;           // -1 before the segment, 0 inside, 1 past it
    double bearing;         // of that segment, first to second point, degrees
    double shapeLength;     // the whole shape, measured as distAlong is
};

class CRPDBControl {
public:
    CRPDBControl();
    virtual ~CRPDBControl();
    CRPDBControl(const CRPDBControl&) = delete;
    CRPDBControl& operator=(const CRPDBControl&) = delete;

    // ---- lifetime and files ----

    // root: UTF-16 path of the route data folder; names: 34 fields of 16
    // UTF-16 units (entry 0 the mesh index, 1..33 the districts). 1; 2 when
    // the mesh index is empty, unreadable or of another version; 3 for a bad
    // argument or a path too long; 4 when memory is out; 6 when the mesh
    // index does not open.
    int Open(const unsigned short* root, const unsigned short* names, int preload);
    void Close();
    bool IsOpen() const { return m_meshLoaded; }
    // Why district d's route data is absent since Open: its file's path and
    // what is wrong (missing, unreadable, a folder, damaged ...); empty when
    // the district is there. Open records the mesh index's own failure in
    // the thread's last failure (VError.h).
    std::string DistrictFailure(uint32_t d);
    // Districts a unit of which was found damaged since the last call
    // (flags by district number, as CheckDistrictData's): a route planned
    // meanwhile went around data it could not read. True when any.
    bool TakeUnitDamage(int damaged[kRPMissingFlagCount]);
    // Districts without data a unit of which was asked for since the last
    // call (flags as above): a search that failed there failed for want of
    // that district's data. True when any.
    bool TakeAbsentReached(int reached[kRPMissingFlagCount]);
    // Unit loads are reported to this file when set (null clears).
    void SetLogFile(_tamor_vi::CVFile* file) { m_logFile = file; }
    // ids: count full link ids (three words each). 2 as soon as one is not
    // found (those before it stay avoided); 1 otherwise.
    int SetAvoidLinks(const uint32_t* ids, int count);
    bool IsAvoidedLink(const _RPDB_CalcLink_t* link);

    // ---- district coverage ----

    // Grid cell value at (x, y) (1e-5 degree): 1, or 3 with 0 outside the grid.
    int GetDistrictAt(int32_t x, int32_t y, uint16_t* value) const;
    // Districts on the straight line between two positions (1e-5 degree),
    // always with entry 0, in increasing order; *count: capacity in, count out.
    int GetDistrictsOnLine(const _NE_Pos_Ex_t& from, const _NE_Pos_Ex_t& to, uint16_t* out, uint32_t* count) const;
    // Districts a route from one district to another may pass, with entry 0.
    int GetDistrictsBetween(uint32_t from, uint32_t to, uint16_t* out, uint32_t* count) const;
    // Positions in degrees. missing: 34 flags, set for each district whose
    // data a route through the points needs but which is not loaded. 1 when
    // the loaded data suffices, else 0.
    int CheckDistrictData(double startX, double startY, const _NE_Pos_t* points, int pointCount, int* anyMissing,
                          int missing[kRPMissingFlagCount]) const;

    // ---- levels, regions and units ----

    int GetLevelCount(uint32_t d) const;
    uint32_t GetRegionCount(uint32_t d, uint32_t l) const;
    // The search asks for a node or a link several times per neighbour,
    // nearly always of the unit asked for last: that case stays inline.
    const CRPCalcUnit* GetCalcUnit(uint32_t d, uint32_t l, uint32_t r) {
        if (const CRPCalcUnit* u = TouchLastCalcUnit(d, l, r)) return u;
        return CachedCalcUnit(d, l, r);
    }
    const CRPRegionUnit* GetRegionUnit(uint32_t d, uint32_t l, uint32_t r) {
        if (const CRPRegionUnit* u = TouchLastRegionUnit(d, l, r)) return u;
        return CachedRegionUnit(d, l, r);
    }
    uint32_t GetNodeCount(uint32_t d, uint32_t l, uint32_t r);
    uint32_t GetRegionLinkCount(uint32_t d, uint32_t l, uint32_t r);
    // The returned records live in the unit caches: valid until the next
    // unit load on this control.
    int GetNode(uint32_t d, uint32_t l, uint32_t r, uint32_t index, const _RPDB_CalcNode_t** out) {
        if (!out) return RPDB_BAD_ARGUMENT;
        *out = nullptr;
        const CRPCalcUnit* u = TouchLastCalcUnit(d, l, r);
        if (!u) {
            int rc = RPDB_OK;
            u = CheckedCalcUnit(d, l, r, &rc);
            if (!u) return rc;
        }
        if (index >= u->NodeCount()) return RPDB_BAD_ARGUMENT;
        *out = u->Node(index);
        return RPDB_OK;
    }
    int GetNodeById(const uint32_t id[2], const _RPDB_CalcNode_t** out) {
        if (!id) return RPDB_BAD_ARGUMENT;
        RPNodeRef n = RPUnpackNodeId(id);
        return GetNode(n.district, n.level, n.region, n.index, out);
    }
    int GetCalcLink(uint32_t d, uint32_t l, uint32_t r, uint32_t linkId, const _RPDB_CalcLink_t** out) {
        if (!out) return RPDB_BAD_ARGUMENT;
        *out = nullptr;
        const CRPCalcUnit* u = TouchLastCalcUnit(d, l, r);
        if (!u) {
            int rc = RPDB_OK;
            u = CheckedCalcUnit(d, l, r, &rc);
            if (!u) return rc;
        }
        linkId &= 0x0FFFFFFF;
        if (linkId < u->IdBase()) return RPDB_BAD_ARGUMENT;
        // An id inside the head or the nodes wraps to a huge index.
        uint32_t index = (linkId - u->IdBase() - kRPCalcUnitHeadSize - kRPNodeSize * u->NodeCount()) / kRPLinkSize;
        if (index >= u->LinkCount()) return RPDB_BAD_ARGUMENT;
        *out = u->Link(index);
        return RPDB_OK;
    }
    int GetCalcLinkById(const uint32_t id[2], const _RPDB_CalcLink_t** out) {
        if (!id) return RPDB_BAD_ARGUMENT;
        RPLinkRef l = RPUnpackLinkId(id);
        return GetCalcLink(l.district, l.level, l.region, l.id, out);
    }
    int GetCalcLinkByIndex(uint32_t d, uint32_t l, uint32_t r, uint32_t index, const _RPDB_CalcLink_t** out);
    int GetRegionLink(uint32_t d, uint32_t l, uint32_t r, uint32_t index, const _RPDB_RegionLink_t** out);
    int GetRegionLinkById(const uint32_t id[2], const _RPDB_RegionLink_t** out);
    // Transition record among first..first+count-1 of the region unit from
    // the arriving to the leaving link (full ids, bits 0-27 compared): 1 with
    // the record or with null when none matches; 2 when either id is not of
    // level l.
    int FindTransition(uint32_t d, uint32_t l, uint32_t r, uint32_t first, uint32_t count, const uint32_t* arriving,
                       const uint32_t* leaving, const _RPDB_Transition_t** out);
    // Node map entry of level l for a node number: 1 with the value, -1 (all
    // bits) when there is none.
    int GetNodeMapEntry(uint32_t d, uint32_t l, uint32_t number, uint32_t* value);
    int GetSpeedLimitValue(uint32_t d, uint32_t index, uint32_t* value) const;

    // ---- names and guide data ----

    // *length: capacity in (UTF-16 units), length out.
    int GetDistrictName(uint32_t d, unsigned short* buffer, uint32_t* length) const;
    int GetName(uint32_t d, uint32_t index, unsigned short* buffer, uint32_t* length);
    int GetAreaEntry(uint32_t d, uint32_t index, uint32_t* entry);
    // Records of kind 0, 1, 2, 3, 5 or 6 of a region link, copied as the
    // decoded records of RPDBTypes.h; *count: capacity in records, count out.
    int GetGuideRecords(const uint32_t regionLinkId[2], int kind, void* out, uint32_t* count);
    // The kind-4 entry of a region link; with a buffer also its name.
    int GetNameInfo(const uint32_t regionLinkId[2], uint32_t* nameIndex, uint32_t* flag, uint32_t* value,
                    unsigned short* buffer = nullptr, uint32_t* length = nullptr);
    int GetLinkProperties(const uint32_t regionLinkId[2], uint32_t* low, uint32_t* high);

    // ---- statistics and search flags ----

    void ResetStatistics();
    // out: the 10 counters, then a word 0. Returns 0.
    int GetStatistics(uint32_t out[kRPStatisticsCount + 1]) const;
    // Units of either kind read from the files since the control was
    // opened; the statistics count units loaded into the caches, some of
    // which come from the decoded units kept below them.
    uint32_t GetUnitFileReads() const { return m_unitFileReads; }
    // A digest of the order in which the caches were asked for units (each
    // change of unit counts, a unit asked for again at once does not): what
    // decides which units the caches keep and load. Checks that a change to
    // a caller kept the caches' work as it was compare it.
    uint64_t GetUnitOrderDigest() const { return m_orderDigest; }
    void SetSearchFlags(uint32_t bits) { m_searchFlags |= bits; }
    void ClearSearchFlags() { m_searchFlags = 0; }
    uint32_t GetSearchFlags() const { return m_searchFlags; }

    // ---- network queries ----

    int GetRegionsInRect(uint32_t level, const _NE_Rect_Ex_t& rect, uint32_t* count, _RPDB_RegionRef_t* out);
    // out: capacity full link ids (three words each) or null to only count.
    int GetLinksInRect(uint32_t level, const _NE_Rect_Ex_t& rect, uint32_t* count, uint32_t* out);
    // Whether a segment of the unit's shape meets the rectangle (each
    // segment's bounding box is tested).
    static bool ShapeHitsRect(const CRPRegionUnit& unit, uint32_t shapeIndex, const _NE_Rect_Ex_t& rect);
    static int GetShapePoints(int forward, const CRPRegionUnit& unit, uint32_t shapeIndex,
                              CRPDeque<_NE_Pos_Ex_t>* out);
    // The nearest-segment projection of (x, y) (1e-5 degree) on a shape of
    // at least two points; returns the segment's code, -2 for a shorter shape.
    static int ProjectToShape(int32_t x, int32_t y, const RPShapePoints& shape, _RPDB_ShapeProjection_t* out);
    // x, y degrees; radius 1e-5 degree.
    bool HasLinkAround(double x, double y, int32_t radius);

    // A plain position attaches to every link at the smallest distance (a
    // point on a junction touches all of its links): proj is the first of
    // them, ties (may be null) receives the projections on the others, and
    // out holds the end items of all.
    int AttachRouteNode(const _RP_RoutePoint_t* point, float speed, float heading, float historicHeading,
                        float confidence, int origin, CRPDeque<_RP_RelationVertexItem_t>* out, _RP_ProjRecord_t* proj,
                        std::vector<_RP_ProjRecord_t>* ties = nullptr);
    int BuildEndItems(const _RP_ProjRecord_t* proj, int origin, CRPDeque<_RP_RelationVertexItem_t>* out);
    int BuildDirectedItem(const _RP_ProjRecord_t* proj, int endNode, CRPDeque<_RP_RelationVertexItem_t>* out);
    // forward 1: the search leaves the item's node; 0: it arrives there.
    int ExpandNode(const _RP_RelationVertexItem_t* item, uint32_t distance, int forward,
                   CRPDeque<_RP_RelationVertexItem_t>* out);
    int PushNeighbour(const _RPDB_CalcNode_t* current, const _RPDB_CalcLink_t* link, const _RPDB_CalcNode_t* target,
                      int forward, uint32_t distance, int endNode, uint32_t turnValue,
                      CRPDeque<_RP_RelationVertexItem_t>* out);
    // The link of level t joining the counterparts of nodes a and b. 1 with
    // the link (all zero when the two are through-nodes joined by no hop).
    int TransferLink(const uint32_t a[2], const uint32_t b[2], uint32_t t, uint32_t linkOut[3], uint32_t aOut[2],
                     uint32_t bOut[2]);
    // Where a region line cuts a road, each side keeps a through-node of its
    // own at one position: the one on the far side of the line from the
    // through-node `id`. RPDB_FAILED for a node that is no such cut.
    int TwinNode(const uint32_t id[2], uint32_t twin[2]);
    // A node with its list entries and turn entries copied out of its unit,
    // so that later unit loads cannot pull them away.
    struct NodeCopy {
        _RPDB_CalcNode_t node;
        RPNodeRef ref;
        uint32_t turnCount;
        uint32_t turns[255];
        uint32_t inCount;
        uint32_t inIds[63];
        uint32_t outCount;
        uint32_t outIds[63];
    };
    // Takes the node's unit as GetNode and GetCalcUnit take it.
    int ReadNodeCopy(const uint32_t id[2], NodeCopy* out);
    // GetTurnValue on a node already copied (no lookup).
    static int TurnValueOf(const NodeCopy& n, uint32_t arrivingDistrict, uint32_t arrivingRegion, uint32_t arrivingLink,
                           uint32_t leavingDistrict, uint32_t leavingRegion, uint32_t leavingLink, uint32_t* value);
    int GetTurnValue(const uint32_t node[2], uint32_t arrivingDistrict, uint32_t arrivingRegion, uint32_t arrivingLink,
                     uint32_t leavingDistrict, uint32_t leavingRegion, uint32_t leavingLink, uint32_t* value);
    int CheckTurn(const _RPDB_CalcNode_t* node, uint32_t inPos, uint32_t outPos, int* forbidden, uint32_t* value);
    bool TouchesFlaggedLink(const uint32_t linkId[3]);
    int BuildFishLinkTree(const _RP_RelationVertexItem_t* item, int budget, int depth, CFishLinkTree* tree);
    int GetLinkInfo(const uint32_t linkId[3], uint32_t direction, _RP_RelationVertexItem_t* out);
    // Name of the road nearest to (x, y) (degrees) within 500 m; callable
    // from any thread. *length: capacity in, length out.
    int GetNearestRoadName(double x, double y, unsigned short* buffer, uint32_t* length);

private:
    friend class CRPDBControlTestPeer;

    struct District {
        uint32_t headerSize = 0;  // 0: absent
        std::string absentWhy;
        std::string damagedWhy;  // the first damaged unit found, and since the last TakeUnitDamage
        bool newlyDamaged = false;
        // A unit of it was asked for while it had no data (since the last
        // TakeAbsentReached); set by the const argument check.
        mutable bool absentReached = false;
        _RPDB_HeaderBlock_t header{};
        bool hasCalcTable[kRPLevelCount] = {};
        bool hasRegionTable[kRPLevelCount] = {};
        CRPCalcTable calcTable[kRPLevelCount];
        CRPRegionTable regionTable[kRPLevelCount];
        std::vector<CRPCalcUnit*> calcUnits[kRPLevelCount];
        std::vector<CRPRegionUnit*> regionUnits[kRPLevelCount];
        // Cache entry holding each loaded unit (-1 none), so that a hit
        // finds its entry without scanning the cache.
        std::vector<int8_t> calcSlots[kRPLevelCount];
        std::vector<int8_t> regionSlots[kRPLevelCount];
        // Units out of the caches but kept decoded (null when not), with the
        // stamp of the order entry that put each there.
        std::vector<CRPCalcUnit*> spareCalc[kRPLevelCount];
        std::vector<CRPRegionUnit*> spareRegion[kRPLevelCount];
        std::vector<uint32_t> spareCalcStamp[kRPLevelCount];
        std::vector<uint32_t> spareRegionStamp[kRPLevelCount];
        // Node maps read whole on first use: a level change looks up one
        // entry per node and reading each from the file costs a seek and a
        // read. rc: 0 not read yet, else the result of reading the count.
        int nodeMapRc[kRPLevelCount] = {};
        uint32_t nodeMapCount[kRPLevelCount] = {};
        std::vector<uint32_t> nodeMap[kRPLevelCount];
    };
    struct SpareEntry {
        uint8_t district;
        uint8_t level;
        uint16_t region;
        uint32_t stamp;
    };
    struct SpareStore {
        std::deque<SpareEntry> order;  // oldest first; entries taken back stay until passed
        uint64_t bytes = 0;
        uint32_t live = 0;
        uint32_t stamp = 0;
    };
    static_assert(kRPCalcCacheSize <= 127 && kRPRegionCacheSize <= 127, "cache entries fit the slot index");

    struct NameCacheEntry {
        uint32_t district = 0;
        uint32_t size = 0;
        CRPNameBlock* block = nullptr;
    };
    struct AreaCacheEntry {
        uint32_t district = 0;
        uint32_t size = 0;
        CRPAreaTable* table = nullptr;
    };

    struct Candidate;

    void CloseLocked();
    void LoadDistrictHeaders();
    void LoadUnitsOrCaches();
    bool ValidUnitArgs(uint32_t d, uint32_t l, uint32_t r, bool calc) const;
    // Clears a flag of every district, setting out[d] where it was set.
    bool TakeDistrictFlags(bool District::*flag, int out[kRPMissingFlagCount]);
    // Reads and decodes one unit straight from its district file (no cache,
    // no lock taken here). pooled: into a unit object given up before when
    // there is one (the engine thread's reads only: the pool takes no lock).
    template <typename Unit>
    Unit* ReadUnit(uint32_t d, uint32_t l, uint32_t r, bool pooled);
    CRPCalcUnit* ReadCalcUnit(uint32_t d, uint32_t l, uint32_t r, bool pooled);
    CRPRegionUnit* ReadRegionUnit(uint32_t d, uint32_t l, uint32_t r, bool pooled);
    template <typename Unit>
    std::vector<Unit*>& SpareUnits(uint32_t d, uint32_t l);
    template <typename Unit>
    std::vector<uint32_t>& SpareStamps(uint32_t d, uint32_t l);
    template <typename Unit>
    void PutSpare(uint32_t d, uint32_t l, uint32_t r, Unit* unit);
    template <typename Unit>
    Unit* TakeSpare(uint32_t d, uint32_t l, uint32_t r);
    // A unit object to read a unit into: one given up before, else new.
    template <typename Unit>
    Unit* NewUnit();
    // Takes a unit object out of use: kept for NewUnit, or freed.
    template <typename Unit>
    void Recycle(Unit* unit);
    // A hit on the calc unit returned last, touched exactly as CachedUnit
    // touches a hit (the same last use and counter); null for any other unit.
    const CRPCalcUnit* TouchLastCalcUnit(uint32_t d, uint32_t l, uint32_t r) {
        if (!m_calcMemo.unit || d != m_calcMemo.d || l != m_calcMemo.l || r != m_calcMemo.r) return nullptr;
        m_calcCache[m_calcMemo.slot].lastUse = m_calcCounter;
        if (++m_calcCounter == 0xFFFFFFFFu) Renormalise(m_calcCache, kRPCalcCacheSize, &m_calcCounter);
        return m_calcMemo.unit;
    }
    // The same for the region unit returned last.
    const CRPRegionUnit* TouchLastRegionUnit(uint32_t d, uint32_t l, uint32_t r) {
        if (!m_regionMemo.unit || d != m_regionMemo.d || l != m_regionMemo.l || r != m_regionMemo.r) return nullptr;
        m_regionCache[m_regionMemo.slot].lastUse = m_regionCounter;
        if (++m_regionCounter == 0xFFFFFFFFu) Renormalise(m_regionCache, kRPRegionCacheSize, &m_regionCounter);
        return m_regionMemo.unit;
    }
    static void Renormalise(_RPDB_UnitCacheEntry_t* cache, int size, uint32_t* counter);
    template <typename Unit>
    const Unit* CachedUnit(uint32_t d, uint32_t l, uint32_t r, bool calc);
    // The calc unit through the cache (not the last one asked for).
    const CRPCalcUnit* CachedCalcUnit(uint32_t d, uint32_t l, uint32_t r);
    const CRPRegionUnit* CachedRegionUnit(uint32_t d, uint32_t l, uint32_t r);
    // The same after the argument check that node and link lookups make:
    // null with 3 for arguments outside the data, 2 when the unit cannot be had.
    const CRPCalcUnit* CheckedCalcUnit(uint32_t d, uint32_t l, uint32_t r, int* rc);
    void LogUnitLoad(uint32_t d, uint32_t l, uint32_t r, uint32_t size, bool calc);
    int NameBlockLocked(uint32_t d, const CRPNameBlock** out);
    int GetNameLocked(uint32_t d, uint32_t index, unsigned short* buffer, uint32_t* length);
    uint32_t PromotionDistance(uint32_t d, uint32_t l) const;
    int ResolveDistrict(int32_t x, int32_t y, bool preferLoaded, int* district) const;
    bool HeaderLoaded(uint32_t d) const { return d >= 1 && d <= kRPDistrictCount && m_districts[d].headerSize != 0; }

    int CopyNodeById(const uint32_t id[2], _RPDB_CalcNode_t* out);
    int CopyLinkById(const uint32_t id[2], _RPDB_CalcLink_t* out);
    static int CheckTurnEntries(const uint32_t* turns, uint32_t turnCount, uint32_t inPos, uint32_t outPos,
                                int* forbidden, uint32_t* value);
    bool LinkInList(const uint32_t id[2], uint32_t link28, bool inList);
    int Counterpart(const uint32_t id[2], uint32_t t, _RPDB_CalcNode_t* out);
    int Hop(const _RPDB_CalcNode_t& n, uint32_t linkOut[3], _RPDB_CalcNode_t* far);
    static uint32_t ItemFlags(const _RPDB_CalcNode_t& node, uint32_t direction, uint32_t roadClass, bool endNode);
    int PushItem(const uint32_t linkId[3], const _RPDB_CalcNode_t& node, uint32_t direction, uint32_t roadClass,
                 bool endNode, uint32_t turnValue, uint32_t cost, CRPDeque<_RP_RelationVertexItem_t>* out);
    int AttachNearest(const _RP_RoutePoint_t* point, float speed, float heading, int origin,
                      CRPDeque<_RP_RelationVertexItem_t>* out, _RP_ProjRecord_t* proj,
                      std::vector<_RP_ProjRecord_t>* ties);
    int AttachByHeading(const _RP_RoutePoint_t* point, float speed, float heading, float historicHeading,
                        float confidence, int origin, CRPDeque<_RP_RelationVertexItem_t>* out, _RP_ProjRecord_t* proj);
    int FillCandidate(const uint32_t linkId[3], int32_t x, int32_t y, Candidate* c);
    int AddTreeLink(CFishLinkTree* tree, uint32_t d, uint32_t l, uint32_t r, const CRPRegionUnit& unit,
                    uint32_t regionLink, int forward, int roadClass, double length, const uint32_t* linkId,
                    int* index);
    int GrowFishTree(const _RP_RelationVertexItem_t& item, int budget, int depth, CFishLinkTree* tree);

    // Files and resident data.
    CRPMeshDBParser* m_meshParser = nullptr;
    CRPDBParser* m_parsers[kRPFileNameCount] = {};
    int m_preload = 0;
    _tamor_vi::CVFile* m_logFile = nullptr;
    CRPDeque<_RPDB_CalcLink_t> m_avoidLinks;
    bool m_meshLoaded = false;
    uint32_t m_meshSize = 0;
    CRPMeshIndex m_mesh;
    District m_districts[kRPFileNameCount];

    // Caches.
    NameCacheEntry m_nameCache[kRPSmallCacheSize];
    int m_nameCacheCount = 0;
    AreaCacheEntry m_areaCache[kRPSmallCacheSize];
    int m_areaCacheCount = 0;
    _RPDB_UnitCacheEntry_t* m_calcCache = nullptr;
    uint32_t m_calcCounter = 0;
    _RPDB_UnitCacheEntry_t* m_regionCache = nullptr;
    uint32_t m_regionCounter = 0;
    // The calc unit CachedUnit returned last and its cache entry, while it
    // stays in the cache (cleared on every load); never set when preloaded.
    template <typename Unit>
    struct Memo {
        uint32_t d = 0, l = 0, r = 0;
        const Unit* unit = nullptr;
        int slot = 0;
    };
    using CalcMemo = Memo<CRPCalcUnit>;
    CalcMemo m_calcMemo;
    Memo<CRPRegionUnit> m_regionMemo;
    template <typename Unit>
    Memo<Unit>& MemoOf() {
        if constexpr (std::is_same<Unit, CRPCalcUnit>::value)
            return m_calcMemo;
        else
            return m_regionMemo;
    }
    SpareStore m_spare[2];  // calc, region
    CRPCalcUnit* m_freeCalc[kRPFreeUnits] = {};
    int m_freeCalcCount = 0;
    CRPRegionUnit* m_freeRegion[kRPFreeUnits] = {};
    int m_freeRegionCount = 0;
    uint32_t m_unitFileReads = 0;
    uint64_t m_orderDigest = 0;
    uint32_t m_lastTaken[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};  // calc, region: the unit taken last
    void NoteTaken(bool calc, uint32_t d, uint32_t l, uint32_t r) {
        const uint32_t key = (d << 16) | (l << 12) | r;
        if (m_lastTaken[calc ? 0 : 1] == key) return;
        m_lastTaken[calc ? 0 : 1] = key;
        m_orderDigest = (m_orderDigest ^ (uint64_t(calc) << 32 | key)) * 1099511628211ull;
    }

    uint32_t m_stats[kRPStatisticsCount] = {};
    uint32_t m_promotionDefault[kRPLevelCount] = {0, 10000, 50000};
    uint32_t m_searchFlags = 0;

    std::mutex m_ioLock;
};

}  // namespace navi
