#pragma once
// The offline planner's calculation object: a two-ended A* search over the
// levelled road graph of the route database for up to five preferences at
// once, its cost model, and the assembly of the cheapest meeting into
// intermediate links.
//
// Threads: preferences whose rules differ search nothing in common, so a
// calculation of several runs each of those searches on a thread of its
// own: the first on the calling thread with this planner, each other one
// on a worker that keeps a planner and a route database of its own (the
// route files are the only thing they share, read-only). Each route is the
// one its preference planned alone would get. A planner is used by one
// thread at a time, as before.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/guidance/route_plan/RPBinaryHeap.h"
#include "engine/guidance/route_plan/offline/data/RPDBControl.h"
#include "engine/guidance/route_plan/offline/data/RPDBTypes.h"
#include "engine/guidance/route_plan/offline/data/RPSearchRecords.h"
#include "engine/guidance/route_plan/offline/search/RPMidRoute.h"
#include "engine/guidance/route_plan/offline/search/RPSearchDefine.h"
#include "engine/guidance/util/RPDeque.h"

namespace _tamor_vi {
class CVFile;
}

namespace navi {

class CRPDBControl;
class CRPVertexMap;

// Turn kinds at a junction, by the clockwise difference of the headings.
enum : int {
    kRPTurnStraight = 1,
    kRPTurnSlightRight = 2,
    kRPTurnRight = 3,
    kRPTurnSharpRight = 4,
    kRPTurnUTurn = 5,
    kRPTurnSharpLeft = 6,
    kRPTurnLeft = 7,
    kRPTurnSlightLeft = 8,
};

enum : int { kRPForward = 1, kRPBackward = 0 };

constexpr int kRPStatCount = 11;
constexpr int kRPConfigSize = 1604;

class CRPRouteCalculate {
public:
    CRPRouteCalculate();
    virtual ~CRPRouteCalculate();
    CRPRouteCalculate(const CRPRouteCalculate&) = delete;
    CRPRouteCalculate& operator=(const CRPRouteCalculate&) = delete;

    // Copies the planning configuration (profile word, data root, name
    // table) and opens the route database with it.
    int SetConfig(const void* config);
    // Lays out a planning configuration: profile word, data root (UTF-16,
    // zero-terminated) and the 34-entry name table.
    static void PackConfig(uint32_t profile, const unsigned short* root, const unsigned short* names,
                           unsigned char out[kRPConfigSize]);
    int GetDBControl(CRPDBControl** out);

    // The words of a result of CalculateRoute: 1 success; 2 no destination or
    // no meeting; 3 missing input; 4 out of memory; 9 no road near the start;
    // 10 to 15 no road near a destination; 16 start and destination on one
    // link; the route database's codes (RPDBResultText) otherwise.
    static std::string ResultText(int code);

    // Plans every section of the request for every requested mode. midRoutes
    // holds one intermediate route per mode, in mode-table order. stats (may
    // be null) receives eleven words, summed over the searches' route
    // databases. With several searches the first failing one in mode-table
    // order gives the result (and the thread's last failure). A traced
    // calculation runs its searches one after another, so that the trace
    // reads in order.
    int CalculateRoute(const _RP_CalcRequest_t* request, CRPMidRoute** midRoutes, _tamor_vi::CVFile* traceFile,
                       uint32_t* stats);

    // Sizes of the per-mode search structures, in blocks of elements. A
    // search that fills one ends its section with 4.
    struct SearchCapacity {
        int heapBlockSize = 1024, heapBlockCount = 512;      // 524,287 vertices
        int mapBlockSize = 1024, mapBlockCount = 1000;       // 1,024,000 vertices
        int closedBlockSize = 1024, closedBlockCount = 512;  // settled vertices
        bool operator==(const SearchCapacity& o) const {
            return heapBlockSize == o.heapBlockSize && heapBlockCount == o.heapBlockCount &&
                   mapBlockSize == o.mapBlockSize && mapBlockCount == o.mapBlockCount &&
                   closedBlockSize == o.closedBlockSize && closedBlockCount == o.closedBlockCount;
        }
    };
    void SetSearchCapacity(const SearchCapacity& c) { m_capacity = c; }
    const SearchCapacity& GetSearchCapacity() const { return m_capacity; }

    int SetupModes(unsigned modeBits);
    void ResetSearch();
    int GetModeCount() const { return m_modeCount; }
    uint32_t GetMode(int i) const { return i >= 0 && i < m_modeCount ? m_modes[i] : 0; }
    // The mode table a set of bits gives, without touching any search state.
    static int ModeTable(unsigned modeBits, uint32_t out[kRPMaxModes]);
    // The searches a calculation of these modes makes (modes of the same
    // rules share one): the mode bits of each, in mode-table order of their
    // first modes.
    static int SearchTable(unsigned modeBits, uint32_t out[kRPMaxModes]);

    // Cost model ----------------------------------------------------------
    // Departure slot (0-17) of a weekday (0 Sunday .. 6 Saturday) and time.
    static int TimeSlotOf(int weekday, int hour, int minute);
    int GetTimeSlot(const _RP_CalcRequest_t* request);
    // Default speed in metres per second; 1 for a null link.
    static int GetLinkSpeed(const _RPDB_CalcLink_t* link, int* speed);
    // Cost of travelling a link under a rule (1, 2, 16 time; 4 and 8
    // distance). D is the section's straight-line distance (1e-5 degree).
    static int CalcLinkCost(uint32_t D, uint32_t rule, int useTime, int timeSlot, const _RPDB_CalcLink_t* link,
                            uint32_t lengthOverride, uint32_t* cost);
    static int TurnKindOf(int d);
    // Headings of a link travelled one way: flag bit 0 set = from its first
    // to its second node.
    static int LeavingHeading(const _RPDB_CalcLink_t& link, uint32_t flag);
    static int ArrivingHeading(const _RPDB_CalcLink_t& link, uint32_t flag);
    // Turn kind and junction wait at node between link A (the previous
    // vertex's link) and link B (this vertex's link); direction exchanges
    // the roles for the backward search.
    static int CalcTurn(int direction, const _RPDB_CalcNode_t& node, const _RPDB_CalcLink_t& linkA, uint32_t flagA,
                        const _RPDB_CalcLink_t& linkB, uint32_t flagB, int* turnKind, uint32_t* junctionCost);
    // Estimate to the target: x is the straight-line distance from the
    // vertex's node to the target, both in 1e-5 degree.
    static uint32_t Heuristic(uint32_t mode, uint32_t D, uint32_t x);
    // 1, 2 or 16 -> 2; 4 -> 4; 8 -> 8; anything else 0 (no rule).
    static uint32_t RuleOfMode(uint32_t mode);

    int CalcJunctionCost(int direction, uint32_t rule, _RP_Vertex_Ex_t* v, const _RPDB_CalcLink_t* link,
                         uint32_t* cost);
    int CalcVertexCost(uint32_t D, int direction, uint32_t mode, int useTime, int timeSlot, const int target[2],
                       _RP_Vertex_Ex_t* v, uint32_t lengthOverride);
    int CalcMeetJunction(int direction, const _RP_Vertex_Ex_t* v, const _RP_Vertex_Ex_t* o, int* turnKind,
                         uint32_t* junctionCost, _RPDB_CalcLink_t* outLink);

    // Search ----------------------------------------------------------------
    int GenerateSection(const _RP_RoutePoint_t* start, const _RP_RoutePoint_t* end, int useTime, int timeSlot,
                        CRPMidSection** sections, int32_t* distances, uint32_t* stats);
    int CalcSection(const _RP_RoutePoint_t* start, const _RP_RoutePoint_t* end, int useTime, int timeSlot,
                    _RP_ProjRecord_t* startProjection, _RP_ProjRecord_t* endProjection);

    // Path assembly -------------------------------------------------------
    int BuildRoute(const _RP_ProjRecord_t* startProjection, const _RP_ProjRecord_t* endProjection,
                   CRPMidSection** sections, int32_t* distances);
    // What deciding whether a path link lies inside a junction needs of a
    // link: its identity, road class, attribute value (bits 4-29 of the
    // region link's word at 4, shifted down), size class, length and the
    // links leaving its end node (at most 16).
    struct JunctionLinkInfo {
        uint32_t linkId[3] = {0, 0, 0};
        uint32_t roadClass = 0;
        uint32_t attr = 0;
        uint32_t sizeClass = 0;
        uint32_t length = 0;
        int leavingCount = 0;
        uint32_t leaving[kRPMaxJunctionRecords][3] = {};
    };
    // Whether a link (judged with the path link before and after it; null
    // for none) lies inside the junction ahead of the link before it.
    static bool IsJunctionLink(const JunctionLinkInfo* info, const JunctionLinkInfo* previous,
                               const JunctionLinkInfo* next);

    static int AssemblePath(const _RP_MeetRecord_t* meetings, int meetingCount, int sameLinkFlag,
                            CRPDeque<_RP_Vertex_t>* path);
    int BuildMidLink(const _RP_ProjRecord_t* startProjection, const _RP_ProjRecord_t* endProjection, int k,
                     CRPDeque<_RP_Vertex_t>* path, int32_t* distance, CRPMidSection* section);
    // Modes (bits) whose route could not be read completely in the last
    // calculation.
    uint32_t GetFailedModes() const { return m_failedModes; }
    uint32_t GetSearchedVertices() const { return m_searchedVertices; }
    // Vertices taken from the heaps (settled) in the last section.
    uint32_t GetSettledVertices() const { return m_settled; }

    // Read-only views for tests and tools.
    int GetMeetingCount(int modeIdx) const { return modeIdx >= 0 && modeIdx < m_modeCount ? m_meetCount[modeIdx] : 0; }
    const _RP_MeetRecord_t* GetMeetings(int modeIdx) const { return m_meet[modeIdx]; }
    int GetSameLinkFlag(int modeIdx) const { return m_sameLink[modeIdx]; }
    uint32_t GetProfile() const { return m_profile; }
    void SetProfile(uint32_t p) { m_profile = p; }
    // Threshold of popped higher-level vertices before both directions rise
    // from level `cur`.
    static uint32_t LevelRiseThreshold(uint32_t D, uint32_t profile, uint32_t cur);
    static uint32_t MeetingLimit(uint32_t mode);
    // The shortest preference searches until no shorter way can meet: its
    // two ends keep on through the places where they met, and it stops
    // once the cheapest meeting costs no more than the lowest key of a
    // heap, which an admissible estimate (below) makes a lower bound of
    // every way not yet met. Stopping at its third meeting, and estimating
    // with the degree units (which overstate east-west metres by a sixth
    // at these latitudes), let a way 10 % longer than the shortest win.
    static bool SearchesToTheEnd(uint32_t mode) { return mode == kRPModeShort; }
    // The shortest preference's estimate: the straight line in metres,
    // never more, and never falling by more than a link's length from one
    // end of the link to the other: a vertex once settled is not opened
    // again, so an estimate that fell faster would settle it over a longer
    // way and lose the shorter one. dx, dy: from the vertex's node to the
    // target in 1e-5 degree, measured exactly (the fast square root of the
    // point distance is off by some per cent, either way, and its errors
    // do not cancel between two near points); eastMilli, northMilli: the
    // thousandths of a metre a unit is at least worth across the section,
    // east-west at its latitude nearest a pole, and north-south.
    static uint32_t ShortHeuristic(uint32_t D, int64_t dx, int64_t dy, uint32_t eastMilli, uint32_t northMilli);
    // Thousandths of a metre a 1e-5 degree unit is at least worth east-west
    // at a latitude (1e-5 degree); at latitude 0 it is the north-south unit.
    static uint32_t UnitMilliAt(int latitudeUnits);

    // The search heap's view of a vertex (key g + h; slot word 8; dropped
    // below a level), as its configuration's callbacks give it.
    struct VertexHeapAccess {
        static unsigned int Key(const _RP_BinaryHeap_Config_t&, _RP_Vertex_Ex_t* v) { return v ? v->g + v->h : 3; }
        static void SetSlot(const _RP_BinaryHeap_Config_t&, _RP_Vertex_Ex_t* v, int inHeap, int slot) {
            if (v)
                v->heapSlot =
                    (static_cast<uint32_t>(slot) & ~(1u << 28)) | (static_cast<uint32_t>(inHeap ? 1 : 0) << 31);
        }
        static void GetSlot(const _RP_BinaryHeap_Config_t&, _RP_Vertex_Ex_t* v, int* slot) {
            if (v && slot) *slot = static_cast<int>(v->heapSlot & ~kRPVertexInHeap);
        }
        static int Revise(const _RP_BinaryHeap_Config_t&, _RP_Vertex_Ex_t* v, void* data) {
            if (!v) return 3;
            return RPVertexNodeLevel(v->nodeId) < *static_cast<const uint32_t*>(data) ? 1 : 0;
        }
    };
    using VertexHeap = CRPBinaryHeap<_RP_Vertex_Ex_t*, VertexHeapAccess>;

private:
    struct Direction {
        CRPVertexMap* map = nullptr;
        VertexHeap* heap = nullptr;
        CRPDeque<_RP_Vertex_Ex_t*>* closed = nullptr;
        CRPDeque<unsigned int>* levels = nullptr;
        uint32_t level = 0;
        SearchCapacity capacity;  // the sizes the structures were made with
    };
    static void FreeDirection(Direction* dir);
    template <typename T>
    static void EmptyKeeping(CRPDeque<T>* deque);
    // The mode table, meetings and counts of a search; the structures stay.
    void ClearSearchState();
    struct ModeSearch {
        Direction dir[2];  // kRPBackward, kRPForward
    };
    // Modes whose rules are the same (1, 2 and 16) search exactly alike:
    // only the first of them in the mode table searches; the others count
    // its steps as their own and take its meetings when the section's
    // search ends.
    static bool SameSearch(uint32_t a, uint32_t b);
    bool Follows(int modeIdx) const { return m_leader[modeIdx] != modeIdx; }
    // What a leading mode's step counted, for its followers.
    struct StepRecord {
        uint32_t searched = 0;
        uint32_t settled = 0;
    };
    void CopyLeaderMeetings();
    // Counts a leading mode's step while it lives.
    class StepRecorder {
    public:
        StepRecorder(CRPRouteCalculate* calc, int modeIdx);
        ~StepRecorder();
        StepRecorder(const StepRecorder&) = delete;
        StepRecorder& operator=(const StepRecorder&) = delete;

    private:
        CRPRouteCalculate* calc_;
        int mode_;
        uint32_t searched_ = 0;
        uint32_t settled_ = 0;
    };
    // A following mode's step: what its leader's step of this turn counted.
    void RepeatStep(int leader);

    // Searches of other rules than the first's, each on a worker.
    class Worker;
    struct Job;
    // Every section of the request for the modes of the request's bits, in
    // lock-step on this planner (one search, or several when no worker can
    // be had).
    int PlanModes(const _RP_CalcRequest_t* request, int timeSlot, CRPMidRoute** midRoutes, _tamor_vi::CVFile* traceFile,
                  uint32_t* stats);
    // The worker of search k (1 ...), made and opened on the route data on
    // first use; null when it cannot be had.
    Worker* WorkerFor(int k);
    // A job's calculation on this planner, with the failure it records.
    void RunJob(Job* job, _tamor_vi::CVFile* traceFile);
    std::unique_ptr<Worker> m_workers[kRPMaxModes - 1];
    // What the junction costs of one settled vertex's neighbours share (see
    // JunctionCost).
    struct PoppedRecords {
        enum { kNode = 1, kLink = 2, kLists = 4 };
        const _RP_Vertex_Ex_t* vertex = nullptr;
        int have = 0;
        _RPDB_CalcLink_t link{};
        CRPDBControl::NodeCopy copy{};  // the node, and its lists once kLists
    };
    int JunctionCost(int direction, uint32_t rule, _RP_Vertex_Ex_t* v, const _RPDB_CalcLink_t* link, uint32_t* cost,
                     PoppedRecords* shared);
    int VertexCost(uint32_t D, int direction, uint32_t mode, int useTime, int timeSlot, const int target[2],
                   _RP_Vertex_Ex_t* v, uint32_t lengthOverride, PoppedRecords* shared);
    PoppedRecords m_popped;

    int SearchStep(int direction, const _RP_RoutePoint_t* seed, const _RP_ProjRecord_t* startProjection,
                   _RP_ProjRecord_t* projectionOut);
    int ExpandItem(int modeIdx, int direction, const _RP_RelationVertexItem_t& item, _RP_Vertex_Ex_t* popped,
                   bool seeding, const _RP_ProjRecord_t* startProjection, const _RP_ProjRecord_t* endProjection,
                   bool* stopMode);
    _RP_Vertex_Ex_t* OneLinkSeed(int modeIdx, const _RP_ProjRecord_t& startProjection,
                                 const _RP_ProjRecord_t& endProjection, uint32_t* cost);
    bool IsSearchFinished(int direction) const;
    // A mode that searches to the end has its shortest way: no key of its
    // heaps lies below its cheapest meeting.
    bool BoundReached(int modeIdx);
    // No more expansion for the mode in this section.
    bool ModeDone(int modeIdx) const;
    int CheckMeet(_RP_Vertex_Ex_t* v, int direction, int modeIdx, int* met);
    int RiseLevel(int modeIdx);
    int BuildMidLinks(const _RP_ProjRecord_t* startProjections, const _RP_ProjRecord_t* endProjections,
                      CRPDeque<_RP_Vertex_t>** paths, int32_t* distances, CRPMidSection** sections);
    // The projection of a section end on the link a path starts or ends
    // with: the search's own one or one of the links tied with it.
    const _RP_ProjRecord_t& ProjectionOn(const _RP_ProjRecord_t& primary, int direction,
                                         const uint32_t linkId[3]) const;
    // A destination on a crossing ties the links that meet there; a path
    // that goes on through the crossing onto another road for a metre ends
    // at the crossing, on the link it came by.
    void EndAtTheCrossing(const _RP_ProjRecord_t& end, CRPDeque<_RP_Vertex_t>* path);
    int GetTravelledShape(int forward, const uint32_t regionLinkId[2], const _RPDB_RegionLink_t& rl,
                          const _RP_ProjRecord_t* startProjection, const _RP_ProjRecord_t* endProjection,
                          CRPDeque<_NE_Pos_Ex_t>* points);
    int FillRoadFields(const uint32_t linkId[3], const _RPDB_RegionLink_t& rl, int forward, CRPMidLink* ml);
    int CollectArriving(const _RP_Vertex_t& e, CRPMidLink* ml);
    int CollectBranches(CRPDeque<_RP_Vertex_t>* path, int k, CRPMidLink* ml);
    int ReadJunctionLinkInfo(const _RP_Vertex_t& e, JunctionLinkInfo* out);
    int CollectGuideRecords(CRPDeque<_RP_Vertex_t>* path, int k, CRPMidLink* ml);
    int AppendJunctionLinks(CRPDeque<_RP_Vertex_t>* path, int k, int32_t* distance, CRPMidSection* section);

    // Metres of the links the route data keeps inside a node between an
    // arriving and a leaving link (the ring of a roundabout drawn as one
    // node): the route drives them, so the shortest preference pays them
    // at the node. 0 when the node keeps none for that pair. nodeFlags: a
    // vertex word of the node (its transition range).
    uint32_t PassageMetres(const uint32_t nodeId[2], uint32_t nodeFlags, const uint32_t arriving[3],
                           const uint32_t leaving[3]);

    // Route data lookups the cost model and the search need.
    const _RPDB_CalcNode_t* NodeById(const uint32_t id[2]);
    const _RPDB_CalcLink_t* LinkById(const uint32_t id[3]);
    // Where a node lies (1e-5 degree); false when it cannot be read.
    bool NodePoint(const uint32_t id[2], int out[2]);
    // Where the link a vertex reached its node by starts, as travelled.
    bool CameFrom(const _RP_Vertex_Ex_t& v, int out[2]);
    // Whether v's node is the first junction the search from the start
    // meets: only nodes where the road goes on lie before it on v's way.
    bool FirstJunctionAhead(const _RP_Vertex_Ex_t& v);
    // Whether every node on v's way back to its search's seed, v's own
    // included, is a cut of a road by a region line (no junction).
    bool OnlyRegionLinesBehind(const _RP_Vertex_Ex_t* v);
    // The other search's vertex at the twin of v's node (a cut by a region
    // line) that completes a way between the two seeds with no junction on
    // it; null when there is none.
    _RP_Vertex_Ex_t* MeetAcrossRegionLine(const _RP_Vertex_Ex_t* v, CRPVertexMap* other);

    CRPDBControl* m_db = nullptr;
    _tamor_vi::CVFile* m_trace = nullptr;
    uint32_t m_modes[kRPMaxModes] = {};
    ModeSearch m_search[kRPMaxModes];
    _RP_MeetRecord_t m_meet[kRPMaxModes][kRPMaxMeetings] = {};
    int m_meetCount[kRPMaxModes] = {};
    int m_sameLink[kRPMaxModes] = {};
    int m_modeCount = 0;
    static_assert(kRPMaxModes == 5, "one leader entry per mode");
    int m_leader[kRPMaxModes] = {0, 1, 2, 3, 4};
    bool m_hasFollowers[kRPMaxModes] = {};
    StepRecord m_step[kRPMaxModes];
    uint32_t m_searchedVertices = 0;
    uint32_t m_settled = 0;
    unsigned char m_config[kRPConfigSize] = {};
    uint32_t m_stats[kRPStatCount] = {};
    int32_t m_vehicleInt[2] = {0, 0};
    float m_vehicleFloat[2] = {0, 0};
    uint32_t m_profile = 0;

    // Per section.
    uint32_t m_D = 0;
    uint32_t m_eastMilli = 0;  // see ShortHeuristic
    uint32_t m_northMilli = 0;
    bool m_boundReached[kRPMaxModes] = {};
    int m_target[2][2] = {};  // per direction: the point its search heads for
    int m_useTime = 0;
    int m_timeSlot = 0;
    SearchCapacity m_capacity;
    // Per direction: the projections on the links as near to the section's
    // end point as the one its projection names (a point on a junction).
    std::vector<_RP_ProjRecord_t> m_ties[2];
    _RP_MeetRecord_t m_pendingMeet = {};
    CRPDeque<_RP_RelationVertexItem_t> m_items;  // a search step's neighbours
    bool m_itemsReady = false;
    uint32_t m_failedModes = 0;
};

}  // namespace navi

// The cost rules the search applies at every neighbour are inline.
#include "engine/guidance/route_plan/offline/search/RPRouteCalculateCost.h"
