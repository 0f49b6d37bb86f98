/*
 * Holds a planned route as legs, steps and links, moves indexes through it, and derives distances,
 * the turn list and traffic data from it. CalcAddDist must run after the tree is built: it writes
 * the distance from the route start into legs, steps, links and guides, and queries by distance
 * read those. GetSums builds running totals on first use and serves index and time lookups until
 * DropSums discards them, so a change to the tree must be followed by a drop. Traffic items and
 * fishbones are written under separate mutexes, which do not protect the tree itself.
 */
#include "engine/guidance/route_plan/Route.h"

#include <algorithm>
#include <cstring>

#include "engine/guidance/util/NaviGeo.h"
#include "engine/guidance/util/NaviLog.h"
#include "engine/guidance/util/NaviMem.h"
#include "engine/guidance/util/NaviUtility.h"

namespace navi {

namespace {

const unsigned short* U16(const char16_t* s) { return reinterpret_cast<const unsigned short*>(s); }

// Distances are non-negative by construction; the clamps keep a stray value
// from turning into undefined conversions.
uint32_t TruncU32(double v) {
    // Written as a negated test so that NaN, which is not greater than anything, also gives 0.
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(v);
}

bool SameShapeIdx(const _RP_ShapeIdx_t& a, const _RP_ShapeIdx_t& b) {
    // isLast takes part in the comparison, so an index made by hand matches one from
    // GetNextShapeIdx only if its flag is set the same way.
    return a.leg == b.leg && a.step == b.step && a.link == b.link && a.shape == b.shape && a.isLast == b.isLast;
}

// Copies at most cap - 1 units of a text into a zero-filled field of cap
// units, so the field always ends with a zero unit.
void CopyName(unsigned short* field, int cap, const _tamor_vi::CVString& text) {
    std::memset(field, 0, static_cast<std::size_t>(cap) * sizeof(unsigned short));
    int n = text.GetLength();
    if (n > cap - 1) n = cap - 1;
    const unsigned short* src = text.GetBuffer();
    for (int i = 0; i < n; ++i) field[i] = src[i];
}

// Planar distance along a link's shape from its first point to point n and
// from there to p (when given), at most the link's length.
double FastAlong(const CRPLink* link, int n, const _NE_Pos_t* p) {
    int count = link->shapes.GetSize();
    if (count < 1) return 0;
    if (n < 0) n = 0;
    if (n > count - 1) n = count - 1;
    double d = 0;
    for (int i = 0; i < n; ++i) d += NE_GetFastDistance(&link->shapes[i], &link->shapes[i + 1]);
    if (p) d += NE_GetFastDistance(&link->shapes[n], p);
    // Planar sums can come out longer than the stored length; the cap keeps a point of this link
    // from landing in the next one. A sum of 103 on a link of 100 gives 100.
    return d > link->length ? link->length : d;
}

bool IsSingleBit(uint32_t v) { return v && !(v & (v - 1)); }

const char16_t kDestinationName[] = u"目的地";

}  // namespace

CRoute::CRoute() {
    std::memset(&startNode, 0, sizeof(startNode));
    roadNetworkMutex.Create(U16(u"RoadNetworkMutex"));
    roadConditionMutex.Create(U16(u"RoadConditionMutex"));
}

CRoute::~CRoute() { Clear(); }

uint32_t CRoute::GetDuration() const { return TruncU32(duration); }

void CRoute::RemoveAllLegs() {
    // The sums describe the legs about to go, so they are dropped first. The route owns its legs:
    // they are freed one by one, since the array holds only pointers.
    DropSums();
    for (int i = 0; i < legs.GetSize(); ++i) NDelete(legs[i]);
    legs.RemoveAll();
}

void CRoute::Clear() {
    RemoveAllLegs();
    roadConditionMutex.Lock(-1);
    roadConditions.RemoveAll();
    roadConditionMutex.Unlock();
    calcMode = 0;
    std::memset(&startNode, 0, sizeof(startNode));
    length = 0;
}

CRoute& CRoute::operator=(const CRoute& other) {
    if (this == &other) return *this;
    Clear();
    rect = other.rect;
    calcMode = other.calcMode;
    startNode = other.startNode;
    length = other.length;
    duration = other.duration;
    maxShapeCount = other.maxShapeCount;
    lastFishboneIdx = other.lastFishboneIdx;
    buildTick = other.buildTick;

    // Read the source's traffic state under its lock and write ours under
    // ours, one after the other: the two locks are never held together.
    CNaviAString digestCopy;
    _tamor_vi::CVArray<_NE_RoadCondition_Item_t> itemsCopy;
    CRoute& src = const_cast<CRoute&>(other);
    src.roadConditionMutex.Lock(-1);
    digestCopy = other.digest;
    itemsCopy.Copy(other.roadConditions);
    src.roadConditionMutex.Unlock();
    roadConditionMutex.Lock(-1);
    digest = digestCopy;
    roadConditions.Copy(itemsCopy);
    roadConditionMutex.Unlock();

    for (int i = 0; i < other.legs.GetSize(); ++i) {
        CRouteLeg* leg = NNew(CRouteLeg, 1);
        // Running out of memory ends the copy without an error: the route then keeps the legs
        // copied so far, so a caller who needs all of them has to compare GetLegCount with the
        // source.
        if (!leg) return *this;
        if (!AddLeg(leg)) {
            NDelete(leg);
            return *this;
        }
        *leg = *other.legs[i];
    }
    return *this;
}

int CRoute::IsValid() const {
    // Only the first step of the first leg is looked at, so a valid route may still have steps
    // without links further on.
    CRouteLeg* leg = GetLeg(0);
    CRouteStep* step = leg ? leg->GetStep(0) : nullptr;
    return step && step->GetLinkCount() >= 1 ? 1 : 0;
}

int CRoute::IsLinkIdxValid(const _RP_LinkIdx_t& idx) const {
    CRouteLeg* leg = GetLeg(idx.leg);
    // Negative numbers are turned away before the cast, which would make -1 into 4294967295.
    // isLast is not looked at.
    if (!leg || idx.step < 0) return 0;
    CRouteStep* step = leg->GetStep(static_cast<uint32_t>(idx.step));
    if (!step || idx.link < 0) return 0;
    return step->GetLink(static_cast<uint32_t>(idx.link)) ? 1 : 0;
}

const CRPLink* CRoute::LinkOf(const _RP_ShapeIdx_t& idx) const {
    _RP_LinkIdx_t l{idx.leg, idx.step, idx.link, 0};
    if (!IsLinkIdxValid(l)) return nullptr;
    return GetLeg(idx.leg)->GetStep(static_cast<uint32_t>(idx.step))->GetLink(static_cast<uint32_t>(idx.link));
}

int CRoute::IsShapeIdxValid(const _RP_ShapeIdx_t& idx) const {
    const CRPLink* link = LinkOf(idx);
    return link && idx.shape >= 0 && idx.shape < link->GetShapePointCount() ? 1 : 0;
}

int CRoute::IsGuideInfoIdxValid(const _RP_GuideIdx_t& idx) const {
    CRouteLeg* leg = GetLeg(idx.leg);
    if (!leg || idx.step < 0) return 0;
    CRouteStep* step = leg->GetStep(static_cast<uint32_t>(idx.step));
    if (!step || idx.guide < 0) return 0;
    return step->GetGuideInfo(static_cast<uint32_t>(idx.guide)) ? 1 : 0;
}

int CRoute::IsFirstLinkIdx(const _RP_LinkIdx_t& idx) const {
    return idx.leg == 0 && idx.step == 0 && idx.link == 0 ? 1 : 0;
}

int CRoute::IsLastLinkIdx(const _RP_LinkIdx_t& idx) const {
    if (!IsLinkIdxValid(idx)) return 0;
    CRouteLeg* leg = GetLeg(idx.leg);
    CRouteStep* step = leg->GetStep(static_cast<uint32_t>(idx.step));
    return idx.leg == GetLegCount() - 1 && idx.step == leg->GetStepCount() - 1 &&
                   idx.link == step->GetLinkCount() - 1
               ? 1
               : 0;
}

int CRoute::IsLastShapeIdx(const _RP_ShapeIdx_t& idx) const {
    if (!IsShapeIdxValid(idx)) return 0;
    _RP_LinkIdx_t l{idx.leg, idx.step, idx.link, 0};
    return IsLastLinkIdx(l) && idx.shape == LinkOf(idx)->GetShapePointCount() - 1 ? 1 : 0;
}

int CRoute::GetNextLinkIdx(_RP_LinkIdx_t& idx) const {
    if (!IsLinkIdxValid(idx)) return 3;
    CRouteLeg* leg = GetLeg(idx.leg);
    CRouteStep* step = leg->GetStep(static_cast<uint32_t>(idx.step));
    // Carries like an odometer, from link to step to leg. In a leg whose steps have 3 and 2 links,
    // step 0 link 2 moves to step 1 link 0. The new place is not checked, so it can be a step
    // without links, which the next call answers with 3.
    if (++idx.link >= step->GetLinkCount()) {
        idx.link = 0;
        if (++idx.step >= leg->GetStepCount()) {
            idx.step = 0;
            if (++idx.leg >= GetLegCount()) {
                idx.leg = idx.step = idx.link = -1;
                return 3;
            }
        }
    }
    idx.isLast = IsLastLinkIdx(idx);
    return 1;
}

int CRoute::GetPrevLinkIdx(_RP_LinkIdx_t& idx) const {
    if (!IsLinkIdxValid(idx)) return 3;
    if (--idx.link < 0) {
        if (--idx.step < 0) {
            if (--idx.leg < 0) {
                idx.leg = idx.step = idx.link = -1;
                return 3;
            }
            idx.step = GetLeg(idx.leg)->GetStepCount() - 1;
        }
        // Borrows the last link of the step before; a step without links gives link -1, which
        // IsLinkIdxValid refuses.
        CRouteStep* step = idx.step >= 0 ? GetLeg(idx.leg)->GetStep(static_cast<uint32_t>(idx.step)) : nullptr;
        idx.link = step ? step->GetLinkCount() - 1 : -1;
    }
    idx.isLast = IsLastLinkIdx(idx);
    return 1;
}

int CRoute::MoveToPrevLink(int triple[3]) const {
    // Returns 0 and leaves the triple alone at the very first link. Unlike GetPrevLinkIdx, it does
    // not check the triple it is given, and a leg or step that cannot be found shows as -1.
    if (triple[0] == 0 && triple[1] == 0 && triple[2] == 0) return 0;
    if (--triple[2] < 0) {
        if (--triple[1] < 0) {
            --triple[0];
            CRouteLeg* leg = GetLeg(triple[0]);
            triple[1] = leg ? leg->GetStepCount() - 1 : -1;
        }
        CRouteLeg* leg = GetLeg(triple[0]);
        CRouteStep* step = leg && triple[1] >= 0 ? leg->GetStep(static_cast<uint32_t>(triple[1])) : nullptr;
        triple[2] = step ? step->GetLinkCount() - 1 : -1;
    }
    return 1;
}

int CRoute::GetNextShapeIdx(_RP_ShapeIdx_t& idx) const {
    if (!IsShapeIdxValid(idx)) return 3;
    // The last point of a link is followed by point 0 of the next link, so a joint stored in both
    // links takes two steps.
    if (++idx.shape >= LinkOf(idx)->GetShapePointCount()) {
        _RP_LinkIdx_t l{idx.leg, idx.step, idx.link, 0};
        if (GetNextLinkIdx(l) != 1) {
            idx.leg = idx.step = idx.link = idx.shape = -1;
            return 3;
        }
        idx.leg = l.leg;
        idx.step = l.step;
        idx.link = l.link;
        idx.shape = 0;
    }
    idx.isLast = IsLastShapeIdx(idx);
    return 1;
}

int CRoute::MoveShapeIdx(_RP_ShapeIdx_t& idx, uint32_t n) const {
    for (uint32_t i = 0; i < n; ++i) {
        // Stop on the last point rather than run off the route.
        if (IsLastShapeIdx(idx)) {
            idx.isLast = 1;
            break;
        }
        // isLast after a move means the final point was reached, so a large n stops there. An
        // invalid start also ends the loop, and the return value is 1 either way.
        if (GetNextShapeIdx(idx) != 1 || idx.isLast) break;
    }
    return 1;
}

int CRoute::GetLinkByIdx(const _RP_LinkIdx_t& idx, CRPLink*& out) const {
    if (!IsLinkIdxValid(idx)) return 2;
    out = GetLeg(idx.leg)->GetStep(static_cast<uint32_t>(idx.step))->GetLink(static_cast<uint32_t>(idx.link));
    return 1;
}

int CRoute::GetShapePointByIdx(const _RP_ShapeIdx_t& idx, _NE_Pos_t& out) const {
    if (!IsShapeIdxValid(idx)) return 3;
    out = LinkOf(idx)->shapes[idx.shape];
    return 1;
}

double CRoute::GetLinkAddDistByShapeIdx(const _RP_ShapeIdx_t& idx) const {
    const CRPLink* link = LinkOf(idx);
    return link ? link->addDist : 0;
}

const CRoute::Sums& CRoute::GetSums() const {
    // Double-checked building: the acquire load pairs with the release store below, so a thread
    // that sees the flag also sees the finished sums. The second test, under the mutex, stops a
    // thread that waited from building them again. The returned reference must not be kept across
    // a DropSums.
    if (m_sumsBuilt.load(std::memory_order_acquire)) return m_sums;
    std::lock_guard<std::mutex> lock(m_sumsMutex);
    if (m_sumsBuilt.load(std::memory_order_relaxed)) return m_sums;
    Sums sums;
    int steps = 0, links = 0, legShapes = 0;
    int64_t lastStart = INT64_MIN, lastEnd = INT64_MIN;
    std::vector<int> whole;  // per step: its time cut to whole seconds
    for (int l = 0; l < legs.GetSize(); ++l) {
        CRouteLeg* leg = legs[l];
        // Shape counts restart at each level: a leg counts from the route start, a step from its
        // leg, a link from its step, and GetAbsShapeIdx adds the three up. Link numbers, by
        // contrast, run through the whole route.
        sums.legFirstStep.push_back(steps);
        sums.legFirstShape.push_back(legShapes);
        legShapes += leg->GetShapePointCount();
        int stepShapes = 0;
        for (int s = 0; s < leg->GetStepCount(); ++s, ++steps) {
            CRouteStep* step = leg->GetStep(static_cast<uint32_t>(s));
            sums.stepFirstShape.push_back(stepShapes);
            stepShapes += step->GetShapePointCount();
            sums.stepFirstLink.push_back(links);
            int linkShapes = 0;
            for (int k = 0; k < step->GetLinkCount(); ++k, ++links) {
                sums.linkFirstShape.push_back(linkShapes);
                linkShapes += step->GetLink(static_cast<uint32_t>(k))->GetShapePointCount();
            }
            // Cut to whole metres just as GetStepSpan does, so a search by stepEnd agrees with the
            // spans it hands out: start 1000.9 and length 200.9 give the end 1200.
            const int64_t start = TruncI32(step->addDist);
            const int64_t end = start + TruncI32(step->length);
            // The binary search in GetFirstStepEndingAfter needs ends that do not decrease; one
            // step out of order turns it off for the whole route.
            if (start < lastStart || end < lastEnd) sums.ordered = false;
            lastStart = start;
            lastEnd = end;
            sums.stepEnd.push_back(end);
            whole.push_back(TruncI32(step->duration));
        }
    }
    sums.legFirstStep.push_back(steps);
    sums.stepFirstLink.push_back(links);
    sums.timeFrom.assign(whole.size() + 1, 0);
    // Summed from the back: steps of 10, 20 and 5 seconds give 35, 25, 5 and 0, entry i being the
    // time from the start of step i to the end of the route.
    for (std::size_t i = whole.size(); i-- > 0;) sums.timeFrom[i] = sums.timeFrom[i + 1] + whole[i];
    m_sums = std::move(sums);
    m_sumsBuilt.store(true, std::memory_order_release);
    return m_sums;
}

int CRoute::GetAbsShapeIdx(const _RP_ShapeIdx_t& idx, int& out) {
    if (!IsShapeIdxValid(idx)) return 3;
    const Sums& sums = GetSums();
    const int step = sums.legFirstStep[idx.leg] + idx.step;
    // In the first step of a route, with links of 4 and 3 points, link 1 shape 2 gives 0 + 0 + 4 +
    // 2 = 6.
    out = sums.legFirstShape[idx.leg] + sums.stepFirstShape[step] +
          sums.linkFirstShape[sums.stepFirstLink[step] + idx.link] + idx.shape;
    return 1;
}

int CRoute::GetLegLinkIdx(const _RP_LinkIdx_t& idx, _RP_LegLinkIdx_t& out) const {
    if (!IsLinkIdxValid(idx)) return 0;
    const Sums& sums = GetSums();
    const int legStart = sums.legFirstStep[idx.leg];
    out.zero = 0;
    out.leg = idx.leg;
    // stepFirstLink counts through the whole route, so the leg's own first link is taken off. In a
    // first leg with steps of 3 and 2 links, step 1 link 1 becomes link 3 - 0 + 1 = 4.
    out.link = sums.stepFirstLink[legStart + idx.step] - sums.stepFirstLink[legStart] + idx.link;
    return 1;
}

double CRoute::GetTwoShapeNodeDist(const _RP_ShapeIdx_t& a, const _RP_ShapeIdx_t& b) const {
    if (!IsShapeIdxValid(a) || !IsShapeIdxValid(b)) {
        NLog(5, "CRoute::GetTwoShapeNodeDist Param Error!");
        return 0;
    }
    if (SameShapeIdx(a, b)) return 0;
    _RP_ShapeIdx_t cur = a;
    _NE_Pos_t prev = LinkOf(cur)->shapes[cur.shape];
    double sum = 0;
    // The walk only goes forward. If b lies before a, the route ends without meeting it and the
    // result is 0, the same as for equal points or invalid ones.
    while (GetNextShapeIdx(cur) == 1) {
        const _NE_Pos_t& p = LinkOf(cur)->shapes[cur.shape];
        sum += NE_GetGeoDistance(&prev, &p);
        prev = p;
        if (SameShapeIdx(cur, b)) return sum;
    }
    return 0;
}

int CRoute::GetForwardLinks(const _RP_ShapeIdx_t& from, int minCount, double minDist,
                            _tamor_vi::CVArray<const CRPLink*>& out) const {
    out.RemoveAll();
    if (!(minDist > 0 || minCount >= 1)) return 2;
    if (!IsShapeIdxValid(from)) return 2;
    _RP_LinkIdx_t idx{from.leg, from.step, from.link, 0};
    double sum = 0;
    int ordinary = 0;
    bool first = true;
    do {
        const CRPLink* link = LinkOf(_RP_ShapeIdx_t{idx.leg, idx.step, idx.link, 0, 0});
        if (!link) break;  // a step without links ends the walk
        out.Add(link);
        // Links with one of the masked bits are returned too but do not count towards minCount.
        if (!link->TestAttrMask0xE40011()) ++ordinary;
        if (first) {
            // The first link counts only from the given point to its end; later links count in
            // full.
            for (int i = from.shape; i + 1 < link->GetShapePointCount(); ++i)
                sum += NE_GetGeoDistance(&link->shapes[i], &link->shapes[i + 1]);
            first = false;
        } else {
            sum += link->length;
        }
        // Both goals must be met. With minDist 500 and minCount 2, ordinary links of 300, 100 and
        // 200 metres walked from point 0 are all returned, since the sum passes 500 only at the
        // third. A route that ends earlier still gives the links found.
        if (sum >= minDist && ordinary >= minCount) break;
    } while (GetNextLinkIdx(idx) == 1);
    return out.GetSize() > 0 ? 1 : 2;
}

int CRoute::GetLinksNearRect(const _RP_LinkIdx_t& idx, const _NE_Rect_t& rect,
                             _tamor_vi::CVArray<const CRPLink*>& out) const {
    out.RemoveAll();
    // A run of meeting links: leading misses are skipped, the first miss
    // after a hit ends it.
    auto walk = [&](_RP_LinkIdx_t cur, bool forward) {
        bool found = false;
        do {
            CRPLink* link = nullptr;
            if (GetLinkByIdx(cur, link) != 1) break;
            // The test reads the stored rectangle, so CalcMBR must have run for the links.
            if (NE_IsRectIntersect(&link->mbr, &rect)) {
                out.Add(link);
                found = true;
            } else if (found) {
                break;
            }
        } while ((forward ? GetNextLinkIdx(cur) : GetPrevLinkIdx(cur)) == 1);
    };
    // The result holds the links from idx on in route order, then the earlier ones going
    // backwards. Starting the second run at the link before idx keeps idx from being added twice.
    if (IsLinkIdxValid(idx)) walk(idx, true);
    _RP_LinkIdx_t before = idx;
    if (GetPrevLinkIdx(before) == 1 && IsLinkIdxValid(before)) walk(before, false);
    return 1;
}

CRouteStep* CRoute::StepAt(int i, int* legNo, int* stepNo) const {
    const Sums& sums = GetSums();
    if (i < 0 || i >= sums.legFirstStep.back()) return nullptr;
    // The last leg starting at or before step i: legs without steps share
    // their first step with the leg after them and are passed over.
    const auto first = sums.legFirstStep.begin();
    // The final entry, the total, is kept out of the search. Legs of 3, 0 and 2 steps give first
    // steps 0, 3 and 3; step 3 finds leg 2, step 0.
    const int l = static_cast<int>(std::upper_bound(first, sums.legFirstStep.end() - 1, i) - first) - 1;
    *legNo = l;
    const int s = i - sums.legFirstStep[l];
    if (stepNo) *stepNo = s;
    return legs[l]->GetStep(static_cast<uint32_t>(s));
}

int CRoute::GetRouteInfoCount(uint32_t& out) const {
    out = static_cast<uint32_t>(GetSums().legFirstStep.back()) + 1;
    return 1;
}

// Fills flags, turn code, position and running shape index from the last
// manoeuvre guide of a step. A step without one (the offline builder can
// leave one so) gives flags and turn code 0 and the step's end point.
void CRoute::FillManeuver(int legNo, int stepNo, CRouteStep* step, _RP_RouteInfoItem_t& out) {
    _RP_ShapeIdx_t at{legNo, stepNo, -1, -1, 0};
    const CGuideInfo* guide = nullptr;
    for (int g = step->GetGuideInfoCount() - 1; g >= 0; --g) {
        const CGuideInfo* gi = step->GetGuideInfo(static_cast<uint32_t>(g));
        if (gi->kind() & kGuideManeuver) {
            guide = gi;
            break;
        }
    }
    if (guide) {
        out.flags = guide->data.maneuver.flags;
        out.turnCode = guide->data.maneuver.turnCode;
        at.link = guide->data.maneuver.linkNo;
        at.shape = guide->data.maneuver.shapeIdx;
    } else if (step->GetLinkCount() > 0) {
        at.link = step->GetLinkCount() - 1;
        at.shape = step->GetLink(static_cast<uint32_t>(at.link))->GetShapePointCount() - 1;
    }
    // If the index names no point of the route, pos and absShapeIdx stay as the caller left them,
    // zero from GetRouteInfoItem.
    if (GetShapePointByIdx(at, out.pos) == 1) GetAbsShapeIdx(at, out.absShapeIdx);
}

int CRoute::GetStepSpan(int i, int32_t& addDist, int32_t& length, double& duration) const {
    int legNo = 0;
    const CRouteStep* step = StepAt(i, &legNo);
    if (!step) return 0;
    addDist = TruncI32(step->addDist);
    length = TruncI32(step->length);
    duration = step->duration;
    return 1;
}

int CRoute::GetFirstStepEndingAfter(int32_t dist) const {
    const Sums& sums = GetSums();
    if (!sums.ordered) return -1;
    // With ends 100, 250 and 400, a distance of 100 gives step 1, because an end equal to dist
    // does not count as after it; 400 gives 3, the number of steps, meaning none.
    return static_cast<int>(std::upper_bound(sums.stepEnd.begin(), sums.stepEnd.end(), static_cast<int64_t>(dist)) -
                            sums.stepEnd.begin());
}

int64_t CRoute::GetStepTimeFrom(int i) const {
    const Sums& sums = GetSums();
    if (i < 0) i = 0;
    return i < static_cast<int>(sums.timeFrom.size()) ? sums.timeFrom[static_cast<std::size_t>(i)] : 0;
}

int CRoute::GetRouteInfoItem(int i, _RP_RouteInfoItem_t& out) {
    std::memset(&out, 0, sizeof(out));
    uint32_t count = 0;
    GetRouteInfoCount(count);
    int steps = static_cast<int>(count) - 1;
    if (i >= 0 && i < steps) {
        int legNo = 0;
        CRouteStep* step = StepAt(i, &legNo);
        GetStepSpan(i, out.addDist, out.length, out.duration);
        int links = step->GetLinkCount();
        if (links > 0) {
            step->GetLink(static_cast<uint32_t>(links - 1))->GetHeadingAt(30, out.heading);
            const CRPLink* first = step->GetLink(0);
            out.fastMainRoad = first->IsFastRoadMainRoad() ? 1 : 0;
            CopyName(out.roadName, 32, first->name);
        }
        if (i == 0) {
            // The start has no step before it to supply a manoeuvre, so fixed values stand here;
            // turn code 1 reads "straight on".
            out.flags = 4;
            out.turnCode = 1;
            out.pos = startNode.wayPos.pos;
            out.absShapeIdx = 0;
        } else {
            // Item i pairs the road of step i with the manoeuvre that leads onto it, which is
            // stored with step i - 1.
            int prevLeg = 0, prevNo = 0;
            CRouteStep* prev = StepAt(i - 1, &prevLeg, &prevNo);
            FillManeuver(prevLeg, prevNo, prev, out);
        }
        return 1;
    }
    // The destination (and any index beyond the steps).
    if (steps > 0) {
        int legNo = 0, stepNo = 0;
        CRouteStep* last = StepAt(steps - 1, &legNo, &stepNo);
        FillManeuver(legNo, stepNo, last, out);
        const CGuideInfo* guide = nullptr;
        for (int g = last->GetGuideInfoCount() - 1; g >= 0 && !guide; --g) {
            const CGuideInfo* gi = last->GetGuideInfo(static_cast<uint32_t>(g));
            if (gi->kind() & kGuideManeuver) guide = gi;
        }
        // Uses the distance CalcGuideAddDist worked out for the last manoeuvre guide; without such
        // a guide, the end of the last step.
        out.addDist = TruncI32(guide ? guide->addDist : last->addDist + last->length);
    }
    for (int k = 0; kDestinationName[k]; ++k) out.roadName[k] = static_cast<unsigned short>(kDestinationName[k]);
    return 1;
}

int CRoute::GetRoadCondition(CNaviAString& outDigest, uint32_t& count, _NE_RoadCondition_Item_t** items) {
    // Digest and items are copied under one lock so that they belong to the same update. The
    // result is 6 without a digest, 3 without a place for the items, 4 when memory runs out and 1
    // otherwise, which includes a digest with no items (count 0, null array). The caller gets its
    // own copy and has to free it.
    roadConditionMutex.Lock(-1);
    int result = 1;
    if (digest.IsEmpty()) {
        count = 0;
        result = 6;
    } else if (!items) {
        count = 0;
        result = 3;
    } else {
        outDigest = digest;
        *items = nullptr;
        int n = roadConditions.GetSize();
        count = static_cast<uint32_t>(n);
        if (n > 0) {
            auto* copy = static_cast<_NE_RoadCondition_Item_t*>(
                NMALLOC(static_cast<std::size_t>(n) * sizeof(_NE_RoadCondition_Item_t)));
            if (!copy) {
                NLog(5, "Navi Engine Control No Enough Memory!");
                // No items to read: a count without them would send the
                // caller past a null array.
                count = 0;
                result = 4;
            } else {
                std::memcpy(copy, roadConditions.GetData(), static_cast<std::size_t>(n) * sizeof(*copy));
                *items = copy;
            }
        }
    }
    roadConditionMutex.Unlock();
    return result;
}

int CRoute::GetLastPassedBranchPos(uint32_t dist, _NE_Pos_t& pos, uint32_t& tick) const {
    // The extra 100 metres let a branch just ahead count: at dist 900 a link ending at 980 is
    // still looked at, while one ending at 1010 ends the scan.
    const double limit = static_cast<double>(dist) + 100.0;
    const CRPLink* best = nullptr;
    _RP_LinkIdx_t idx{0, 0, 0, 0};
    if (IsLinkIdxValid(idx)) {
        do {
            CRPLink* link = nullptr;
            if (GetLinkByIdx(idx, link) != 1 || link->addDist + link->length > limit) break;
            // The branch approached last wins by its tick, not by its place; on equal ticks the
            // earlier link stays.
            if (link->outLinkNum != 0 && (!best || link->nearestTick > best->nearestTick)) best = link;
        } while (GetNextLinkIdx(idx) == 1);
    }
    // Without a branch the vehicle has come near, the route start and the time the route was built
    // are used instead.
    if (best && best->nearestTick != 0 && best->GetShapePointCount() > 0) {
        pos = best->shapes[best->GetShapePointCount() - 1];
        tick = best->nearestTick;
    } else {
        pos = startNode.wayPos.pos;
        tick = buildTick;
    }
    return 1;
}

int CRoute::SetLinkFishbones(const _RP_LinkIdx_t& idx, const _tamor_vi::CVArray<CFishbone>& bones) {
    CRPLink* link = nullptr;
    if (GetLinkByIdx(idx, link) != 1) return 0;
    // lastFishboneIdx and the bones change under one lock, so a reader holding it sees the two
    // match. An invalid index has returned before the lock is taken.
    roadNetworkMutex.Lock(-1);
    lastFishboneIdx = idx;
    link->fishbones.Copy(bones);
    roadNetworkMutex.Unlock();
    return 1;
}

void CRoute::CalcGuideAddDist(CRouteStep* step, CGuideInfo* guide) {
    _RP_GuideData_t& d = guide->data;
    const uint32_t kind = d.kind;
    auto linkAt = [step](int32_t n) -> CRPLink* { return n >= 0 ? step->GetLink(static_cast<uint32_t>(n)) : nullptr; };
    auto start = [](const CRPLink* link) { return link->addDist; };

    if (kind & kGuideManeuver) {
        if (CRPLink* link = linkAt(d.maneuver.linkNo)) {
            double extra = 0;
            if (kind & kGuidePointSpeed) {
                _NE_Pos_t p = d.pointSpeed.pos;
                extra = d.pointSpeed.offset == -1 ? FastAlong(link, d.pointSpeed.shapeIdx, &p) : d.pointSpeed.offset;
                if (extra > link->length) extra = link->length;
            } else if (kind & kGuideNamedPoint) {
                _NE_Pos_t p = d.namedPoint.pos;
                extra = FastAlong(link, d.namedPoint.shapeIdx, &p);
            } else if (kind & kGuideServiceArea) {
                _NE_Pos_t p = d.serviceArea.pos;
                extra = FastAlong(link, d.serviceArea.shapeIdx, &p);
            }
            // A manoeuvre belongs to the end of its link: one starting at 1200 and 80 long gives
            // 1280 when no other kind adds to it.
            guide->addDist = link->addDist + link->length + extra;
        }
    } else if (IsSingleBit(kind)) {
        // Guides combining several bits without 0x1 keep the distance they
        // were built with.
        CRPLink* link = nullptr;
        // The kinds fall into three groups: points measured along the shape, kinds taken at the
        // start of their link, and lanes at its end. A link that cannot be found leaves the
        // distance as it was.
        switch (kind) {
            case kGuidePointSpeed:
                if ((link = linkAt(d.pointSpeed.linkNo))) {
                    _NE_Pos_t p = d.pointSpeed.pos;
                    guide->addDist = start(link) + (d.pointSpeed.offset == -1
                                                        ? FastAlong(link, d.pointSpeed.shapeIdx, &p)
                                                        : static_cast<double>(d.pointSpeed.offset));
                }
                break;
            case kGuideSpeedLimit:
                if ((link = linkAt(d.speedLimit.linkNo))) guide->addDist = start(link);
                break;
            case kGuideSidePoint:
                if ((link = linkAt(d.sidePoint.linkNo))) guide->addDist = start(link);
                break;
            case kGuideNamedPoint:
                if ((link = linkAt(d.namedPoint.linkNo))) {
                    _NE_Pos_t p = d.namedPoint.pos;
                    guide->addDist = start(link) + FastAlong(link, d.namedPoint.shapeIdx, &p);
                }
                break;
            case kGuideSpecialAttr:
                if ((link = linkAt(d.specialAttr.linkNo))) guide->addDist = start(link);
                break;
            case kGuideNamedLink:
                if ((link = linkAt(d.namedLink.linkNo))) guide->addDist = start(link);
                break;
            case kGuidePointSubtype:
                if ((link = linkAt(d.pointSubtype.linkNo)))
                    guide->addDist = start(link) + FastAlong(link, d.pointSubtype.shapeIdx, nullptr);
                break;
            case kGuideLane:
                if ((link = linkAt(d.lane.linkNo))) guide->addDist = start(link) + link->length;
                break;
            case kGuideServiceArea:
                if ((link = linkAt(d.serviceArea.linkNo))) {
                    _NE_Pos_t p = d.serviceArea.pos;
                    guide->addDist = start(link) + FastAlong(link, d.serviceArea.shapeIdx, &p);
                }
                break;
            case kGuideRoadName:
                if ((link = linkAt(d.roadName.linkNo))) guide->addDist = start(link);
                break;
            case kGuideAssistTurn:
                if ((link = linkAt(d.assistTurn.linkNo))) guide->addDist = start(link);
                break;
            default:  // points of interest keep the distance they were built with
                break;
        }
    }

    // Stretches: only the links the step has are walked.
    auto cover = [step](int32_t first, int32_t count, auto&& each) {
        // 64-bit sums keep a large first plus count from overflowing, and both ends are cut to the
        // step: first 3 and count 5 in a step of 6 links cover links 3, 4 and 5.
        int64_t from = first < 0 ? 0 : first;
        int64_t to = static_cast<int64_t>(first) + count;
        if (to > step->GetLinkCount()) to = step->GetLinkCount();
        for (int64_t j = from; j < to; ++j) each(step->GetLink(static_cast<uint32_t>(j)));
    };
    if (kind & kGuideSpeedLimit) {
        const int32_t speed = d.speedLimit.speed;
        double covered = d.speedLimit.coveredLen;
        cover(d.speedLimit.linkNo, d.speedLimit.linkCount, [&](CRPLink* link) {
            link->limitSpeed = speed;
            covered += link->length;
        });
        d.speedLimit.coveredLen = covered;
    } else if (kind & kGuideSpecialAttr) {
        double covered = d.specialAttr.coveredLen;
        cover(d.specialAttr.linkNo, d.specialAttr.linkCount, [&](CRPLink* link) { covered += link->length; });
        d.specialAttr.coveredLen = covered;
    }
}

void CRoute::CalcAddDist() {
    // total is where the next link starts. Links of 100, 50 and 70 metres start at 0, 100 and 150;
    // a leg or step takes the start of its first link.
    double total = 0;
    for (int l = 0; l < legs.GetSize(); ++l) {
        CRouteLeg* leg = legs[l];
        leg->addDist = total;
        for (int s = 0; s < leg->GetStepCount(); ++s) {
            CRouteStep* step = leg->GetStep(static_cast<uint32_t>(s));
            step->addDist = total;
            for (int k = 0; k < step->GetLinkCount(); ++k) {
                CRPLink* link = step->GetLink(static_cast<uint32_t>(k));
                link->addDist = total;
                link->linkIdx.isLast = IsLastLinkIdx(link->linkIdx);
                uint32_t n = static_cast<uint32_t>(link->GetShapePointCount());
                if (n > maxShapeCount) maxShapeCount = n;
                total += link->length;
            }
            int n = step->GetGuideInfoCount();
            // Runs after the step's links have their distances, which the guide distances build
            // on.
            for (int g = 0; g < n; ++g) CalcGuideAddDist(step, step->GetGuideInfo(static_cast<uint32_t>(g)));
            // Stable exchange sort: neighbours swap only when the first is
            // strictly farther, so equal distances keep their order.
            CGuideInfo** gs = step->guides.GetData();
            for (bool swapped = n > 1; swapped;) {
                swapped = false;
                for (int g = 0; g + 1 < n; ++g) {
                    if (gs[g]->addDist > gs[g + 1]->addDist) {
                        CGuideInfo* t = gs[g];
                        gs[g] = gs[g + 1];
                        gs[g + 1] = t;
                        swapped = true;
                    }
                }
            }
        }
    }

    // Road names and the distance from each road-name guide to the next.
    for (int l = 0; l < legs.GetSize(); ++l) {
        CRouteLeg* leg = legs[l];
        for (int s = 0; s < leg->GetStepCount(); ++s) {
            CRouteStep* step = leg->GetStep(static_cast<uint32_t>(s));
            // The guides must be sorted by now: the chain below goes forward through them, and a
            // negative difference would be cut to 0.
            int n = step->GetGuideInfoCount();
            if (n < 1) continue;
            CRPLink* first = step->GetLink(0);
            // The name goes into the first guide whatever its kind, which works because a guide
            // has room for a record of every kind.
            if (first && !first->name.IsEmpty()) CopyName(step->GetGuideInfo(0)->data.roadName.name, 32, first->name);
            for (int c = 0; c < n - 1;) {
                // Without a further road-name guide the last guide closes the chain. With five
                // guides and road names at 0 and 2, guide 0 measures to 2 and guide 2 to 4.
                int next = n - 1;
                for (int k = c + 1; k < n; ++k) {
                    if (step->GetGuideInfo(static_cast<uint32_t>(k))->kind() & kGuideRoadName) {
                        next = k;
                        break;
                    }
                }
                CGuideInfo* cur = step->GetGuideInfo(static_cast<uint32_t>(c));
                const CGuideInfo* to = step->GetGuideInfo(static_cast<uint32_t>(next));
                cur->data.roadName.distToNext =
                    TruncU32(to->addDist + to->data.maneuver.virtualLinkLen - cur->addDist);
                c = next;
            }
        }
    }
    // GetLastPassedBranchPos falls back on this time when no branch has been passed.
    buildTick = NGetTickCount();
    // Sums built before this point may hold the old distances, so the drop comes after the last
    // write to the tree.
    DropSums();
}

double NE_GetLinkDistToShape(const CRoute* route, const _RP_ShapeIdx_t* id) {
    if (!route || !id || !route->IsValid() || !route->IsShapeIdxValid(*id)) return 0;
    CRPLink* link = nullptr;
    route->GetLinkByIdx(_RP_LinkIdx_t{id->leg, id->step, id->link, 0}, link);
    double d = 0;
    // Metres from the link's first point to the given one, without the cap at the link's length
    // that FastAlong has; point 0 gives 0, as does an invalid index.
    for (int i = 0; i < id->shape; ++i) d += NE_GetGeoDistance(&link->shapes[i], &link->shapes[i + 1]);
    return d;
}

}  // namespace navi
