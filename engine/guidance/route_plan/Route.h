#pragma once
// A planned route: legs of steps of links with their shape points and guide
// points. The route owns the whole tree. Besides holding it, the route
// navigates it by link and shape indexes, measures along it, derives the
// distances of its guide points and produces its turn list.
//
// The tree is built on the calculating thread and read by the engine thread
// and guidance; whole-route access is serialised by the owning factory. Only
// the traffic digest with the road-condition items, and the fishbones with
// the last fishbone link index, have locks of their own here.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/guidance/route_plan/RouteLeg.h"
#include "engine/guidance/util/NaviAString.h"
#include "vi/vos/vsi/VMutex.h"

namespace navi {

class CRoute {
public:
    CRoute();
    ~CRoute();
    CRoute(const CRoute&) = delete;
    // Deep copy of every field but the locks; an allocation failure stops it
    // where it is and leaves this route partly filled.
    CRoute& operator=(const CRoute& other);

    int GetLegCount() const { return legs.GetSize(); }
    CRouteLeg* GetLeg(int i) const { return i >= 0 && i < legs.GetSize() ? legs[i] : nullptr; }
    uint32_t GetCalcMode() const { return calcMode; }
    void SetCalcMode(uint32_t bit) { calcMode = bit; }
    _NE_RouteNode_t* GetStartNode() { return &startNode; }
    const _NE_RouteNode_t* GetStartNode() const { return &startNode; }
    void SetStartNode(const _NE_RouteNode_t& node) { startNode = node; }
    double GetLength() const { return length; }
    uint32_t GetDuration() const;
    uint32_t GetMaxLinkShapeCount() const { return maxShapeCount; }

    // Takes ownership.
    int AddLeg(CRouteLeg* leg) {
        DropSums();
        return legs.Add(leg) >= 0 ? 1 : 0;
    }
    void RemoveAllLegs();
    // Destroys the legs, empties the road-condition items and zeroes calc
    // mode, start node and length. Digest, duration, largest shape count and
    // build tick keep their values.
    void Clear();

    // 1 when the first leg's first step has a link.
    int IsValid() const;
    int IsLinkIdxValid(const _RP_LinkIdx_t& idx) const;
    int IsShapeIdxValid(const _RP_ShapeIdx_t& idx) const;
    int IsGuideInfoIdxValid(const _RP_GuideIdx_t& idx) const;
    int IsFirstLinkIdx(const _RP_LinkIdx_t& idx) const;
    int IsLastLinkIdx(const _RP_LinkIdx_t& idx) const;
    int IsLastShapeIdx(const _RP_ShapeIdx_t& idx) const;

    // One link forward or back: 1, or 3 for an invalid index or at the end
    // (leg, step and link then -1).
    int GetNextLinkIdx(_RP_LinkIdx_t& idx) const;
    int GetPrevLinkIdx(_RP_LinkIdx_t& idx) const;
    // One shape point forward: 1, or 3 for an invalid index or past the
    // route's last point (all four numbers then -1). A junction point shared
    // by two links is visited twice.
    int GetNextShapeIdx(_RP_ShapeIdx_t& idx) const;
    // Up to n shape points forward, stopping on the route's last point.
    int MoveShapeIdx(_RP_ShapeIdx_t& idx, uint32_t n) const;
    // (leg, step, link) one link back without validity checks; 0 at (0, 0, 0).
    int MoveToPrevLink(int triple[3]) const;

    int GetLinkByIdx(const _RP_LinkIdx_t& idx, CRPLink*& out) const;
    int GetShapePointByIdx(const _RP_ShapeIdx_t& idx, _NE_Pos_t& out) const;
    double GetLinkAddDistByShapeIdx(const _RP_ShapeIdx_t& idx) const;
    // The shape point's index counted over the whole route.
    int GetAbsShapeIdx(const _RP_ShapeIdx_t& idx, int& out);
    int GetLegLinkIdx(const _RP_LinkIdx_t& idx, _RP_LegLinkIdx_t& out) const;

    // Great-circle distance along the route from a to b; 0 when b is not
    // reached walking forward from a.
    double GetTwoShapeNodeDist(const _RP_ShapeIdx_t& a, const _RP_ShapeIdx_t& b) const;
    // Links from `from` on until both minDist metres and minCount ordinary
    // links are covered: 1 when any was collected, else 2.
    int GetForwardLinks(const _RP_ShapeIdx_t& from, int minCount, double minDist,
                        _tamor_vi::CVArray<const CRPLink*>& out) const;
    // The run of links around idx whose rectangles meet rect: the forward
    // ones first, then the backward ones in backward order.
    int GetLinksNearRect(const _RP_LinkIdx_t& idx, const _NE_Rect_t& rect,
                         _tamor_vi::CVArray<const CRPLink*>& out) const;

    // Turn list: one item per step and one for the destination.
    int GetRouteInfoCount(uint32_t& out) const;
    int GetRouteInfoItem(int i, _RP_RouteInfoItem_t& out);
    // Distance from the start, length and time of step i in route order:
    // what item i of the turn list tells of them, without the manoeuvre
    // (cheap: no shape is walked). 1, or 0 for an index outside the steps.
    int GetStepSpan(int i, int32_t& addDist, int32_t& length, double& duration) const;
    // For measuring the rest of the route on every fix without walking it:
    // the first step (route order) whose span of GetStepSpan ends beyond
    // dist, found by bisection; the step count when none does. -1 when the
    // spans do not follow each other in route order (a start or an end
    // falling back somewhere): every step must then be looked at.
    int GetFirstStepEndingAfter(int32_t dist) const;
    // The sum of the times of steps i to the last, each cut to whole seconds
    // as a caller of GetStepSpan would cut it; 0 for i at or past the end.
    int64_t GetStepTimeFrom(int i) const;

    // Copies the digest and the road-condition items (allocated with NMalloc,
    // freed by the caller with NFree): 1; 6 without a digest; 3 without an
    // item output; 4 when the copy cannot be allocated.
    int GetRoadCondition(CNaviAString& digest, uint32_t& count, _NE_RoadCondition_Item_t** items);
    // The last branch link passed up to dist + 100 m that was approached
    // latest, else the route start with the build tick. Returns 1.
    int GetLastPassedBranchPos(uint32_t dist, _NE_Pos_t& pos, uint32_t& tick) const;
    // 1, or 0 when the index names no link.
    int SetLinkFishbones(const _RP_LinkIdx_t& idx, const _tamor_vi::CVArray<CFishbone>& bones);

    // Fills the derived distances of legs, steps, links and guide points.
    void CalcAddDist();

    _NE_Rect_t rect{};
    _tamor_vi::CVArray<CRouteLeg*> legs;
    uint32_t calcMode = 0;  // the preference bit the route was calculated for
    _NE_RouteNode_t startNode;
    double length = 0;
    double duration = 0;
    CNaviAString digest;  // guarded by roadConditionMutex
    _tamor_vi::CVArray<_NE_RoadCondition_Item_t> roadConditions;  // guarded by roadConditionMutex
    uint32_t maxShapeCount = 0;
    _RP_LinkIdx_t lastFishboneIdx{-1, -1, -1, 0};  // guarded by roadNetworkMutex
    _tamor_vi::CVMutex roadNetworkMutex;
    _tamor_vi::CVMutex roadConditionMutex;
    uint32_t buildTick = 0;

private:
    // Running sums over the legs, steps and links, made on the first
    // question that needs them and kept: guidance asks on every fix, and
    // summing from the route start each time made a fix cost grow with the
    // route. Changing the legs through this class (AddLeg, RemoveAllLegs,
    // Clear, assignment, CalcAddDist) drops them.
    struct Sums {
        std::vector<int> legFirstStep;    // per leg: its first step in route order; then the step count
        std::vector<int> legFirstShape;   // per leg: shape points of the legs before it
        std::vector<int> stepFirstShape;  // per step: shape points of the steps before it in its leg
        std::vector<int> stepFirstLink;   // per step: its first link in route order; then the link count
        std::vector<int> linkFirstShape;  // per link: shape points of the links before it in its step
        std::vector<int64_t> stepEnd;     // per step: the end of GetStepSpan (start + length)
        std::vector<int64_t> timeFrom;    // per step: whole-second times of it and the later steps; then 0
        bool ordered = true;              // starts and ends never fall back along the route
    };
    const Sums& GetSums() const;
    void DropSums() { m_sumsBuilt.store(false, std::memory_order_release); }

    // The link a shape index names; null for an invalid index.
    const CRPLink* LinkOf(const _RP_ShapeIdx_t& idx) const;
    // Step number i counted over all legs, with its leg and its number in
    // the leg.
    CRouteStep* StepAt(int i, int* legNo, int* stepNo = nullptr) const;
    // The distance of one guide point from its step's links.
    static void CalcGuideAddDist(CRouteStep* step, CGuideInfo* guide);
    // Manoeuvre data of the last kind-0x1 guide of a step for the turn list.
    void FillManeuver(int legNo, int stepNo, CRouteStep* step, _RP_RouteInfoItem_t& out);

    mutable Sums m_sums;
    mutable std::atomic<bool> m_sumsBuilt{false};
    mutable std::mutex m_sumsMutex;  // serialises building the sums
};

// Great-circle length along the link of id from its first shape point to
// point id.shape; 0 for an invalid route or index.
double NE_GetLinkDistToShape(const CRoute* route, const _RP_ShapeIdx_t* id);

}  // namespace navi
