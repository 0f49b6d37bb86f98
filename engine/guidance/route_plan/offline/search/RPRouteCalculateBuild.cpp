// Path assembly: the cheapest meeting of every mode becomes a vertex path,
// and the path becomes intermediate links with their shapes, road fields,
// junctions, travel times and guide records.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/guidance/route_plan/offline/data/RPDBControl.h"
#include "engine/guidance/route_plan/offline/search/RPRouteCalculate.h"
#include "engine/guidance/util/NaviGeo.h"
#include "engine/guidance/util/NaviLog.h"

namespace navi {

namespace {

// The normaliser works in place, so the angle is taken by value and the copy handed back. That
// lets callers pass sums such as a heading plus 180 or the difference of two headings. The gap
// test in CollectBranches needs a result within one turn, from 0 up to 360.
int Norm(int a) {
    NE_NormalizeAngleInt(&a);
    return a;
}

// Degrees headings stored in a region link for travel from start to end.
int StartHeading(const _RPDB_RegionLink_t& rl) {
    return static_cast<int>(RPRegionWord12::Decode(rl.word12).startHeading);
}
int EndHeading(const _RPDB_RegionLink_t& rl) { return static_cast<int>(RPRegionWord16::Decode(rl.word16).endHeading); }
uint32_t RegionAttr(const _RPDB_RegionLink_t& rl) { return RPRegionWord4::Decode(rl.word4).attr; }
int32_t RoadClass(const _RPDB_RegionLink_t& rl) { return static_cast<int32_t>(RPRegionLinkClass(rl)); }
// The size class is one of the four packed pairs of word 8. IsJunctionLink uses it as the index of
// its length limits.
int32_t SizeClass(const _RPDB_RegionLink_t& rl) {
    return static_cast<int32_t>(RPRegionWord8::Decode(rl.word8).pair[RPRegionWord8::kSizeClassPair]);
}

// Metres per second by a region link's speed class.
float ClassSpeed(int speedClass) {
    static const float kSpeeds[8] = {41.666668f, 31.944445f, 26.38889f, 22.222221f,
                                     16.666666f, 11.111111f, 5.5555553f, 1.3888888f};
    return speedClass >= 0 && speedClass < 8 ? kSpeeds[speedClass] : 3.0f;
}

// Seconds spent at a waiting node by turn kind: straight on 30, slight right 10, right 15, sharp
// right 20. The U-turn, the three left turns and a kind of 0 (no turn known) fall to the default
// of 40. BuildMidLink asks for it only when the node flag says there is a wait.
int WaitingSeconds(int turnKind) {
    switch (turnKind) {
        case 1: return 30;
        case 2: return 10;
        case 3: return 15;
        case 4: return 20;
        default: return 40;
    }
}

// Whether a region link lies inside a junction by its own attributes.
bool InsideJunction(uint32_t attr) {
    if (attr & kRPAttrJunction) return true;
    return (attr & kRPAttrInJunction) && !(attr & (kRPAttrRamp | kRPAttrLinking23));
}

// Attributes of links that never join a junction chain as its neighbours.
constexpr uint32_t kNotBesideJunction = kRPAttrRoundabout | kRPAttrInJunction | kRPAttrJunction | kRPAttrLinking23;

// Only the first two words identify a link here; the third is not compared, so ids that differ
// there alone count as the same link.
bool SameLinkIds(const uint32_t a[3], const uint32_t b[3]) { return a[0] == b[0] && a[1] == b[1]; }

}  // namespace

// Turns the cheapest meeting into one run of vertices in driving order, each holding its link, the
// node at the end of that link as travelled, and the turn made there. The forward half is the prev
// chain reversed, the backward half its prev chain as it stands. Returns 2 when a needed vertex is
// missing and 4 when a deque is full; in both cases the path may already hold elements.
int CRPRouteCalculate::AssemblePath(const _RP_MeetRecord_t* meetings, int meetingCount, int sameLinkFlag,
                                    CRPDeque<_RP_Vertex_t>* path) {
    if (!meetings || !path || meetingCount < 1) return 2;
    auto element = [](const _RP_Vertex_Ex_t* v) {
        _RP_Vertex_t e;
        std::memcpy(e.linkId, v->linkId, sizeof(e.linkId));
        std::memcpy(e.nodeId, v->nodeId, sizeof(e.nodeId));
        e.flags = v->flags;
        return e;
    };
    // Start and destination share a link: the route is that single link, taken from the first
    // meeting without comparing costs, and no backward half is needed.
    if (sameLinkFlag) {
        if (!meetings[0].forward) return 2;
        return path->PushBack(element(meetings[0].forward)) ? 1 : 4;
    }
    // The strict comparison keeps the earlier of two meetings with equal cost.
    int best = 0;
    for (int i = 1; i < meetingCount; ++i)
        if (meetings[i].cost < meetings[best].cost) best = i;
    const _RP_MeetRecord_t& m = meetings[best];
    if (!m.forward) return 2;

    // The prev pointers lead from the meeting back to the start, so the vertices are gathered
    // first and then pushed in reverse.
    CRPDeque<const _RP_Vertex_Ex_t*> chain;
    if (chain.Init(1024, 50, __FILE__, __LINE__) != 1) return 4;
    for (const _RP_Vertex_Ex_t* v = m.forward; v; v = v->prev)
        if (!chain.PushBack(v)) return 4;
    int first = path->GetSize();
    for (int i = chain.GetSize() - 1; i >= 0; --i)
        if (!path->PushBack(element(*chain[static_cast<unsigned>(i)]))) return 4;
    // Each element keeps the turn made at its own end node.
    int last = path->GetSize() - 1;
    // A searched vertex carries the turn made onto its link, a path element the turn made off it,
    // so the kinds move one place forward. Links with kinds 0, 3, 7 become 3, 7 and the meeting's
    // own kind. Going upwards matters: the next element's flags are read before the loop
    // overwrites them.
    for (int i = first; i < last; ++i) {
        _RP_Vertex_t* e = (*path)[static_cast<unsigned>(i)];
        const _RP_Vertex_t* next = (*path)[static_cast<unsigned>(i + 1)];
        e->flags = RPItemWithTurnKind(e->flags, RPItemTurnKind(next->flags));
    }
    _RP_Vertex_t* tail = (*path)[static_cast<unsigned>(last)];
    tail->flags = RPItemWithTurnKind(tail->flags, m.turnKind);

    if (!m.backward) return 2;
    // A backward vertex names the node where its link begins for the driver, so the node at the
    // link's far end is the one its prev vertex reached. Link bits therefore come from b and node
    // bits from s, and the end-node bit is flipped because the search ran against the travel
    // direction.
    for (const _RP_Vertex_Ex_t* b = m.backward; b; b = b->prev) {
        const _RP_Vertex_Ex_t* s = b->prev;
        _RP_Vertex_t e;
        std::memcpy(e.linkId, b->linkId, sizeof(e.linkId));
        if (s) {
            std::memcpy(e.nodeId, s->nodeId, sizeof(e.nodeId));
            e.flags = ((b->flags & kRPItemLinkBits) | (s->flags & kRPItemNodeBits)) ^ kRPItemEndNode;
        } else {
            // The destination's link has no vertex behind it. A zero node id marks that there is
            // no junction ahead, which CollectArriving and ReadJunctionLinkInfo test for, and only
            // the direction bit is kept in the flags.
            e.nodeId[0] = e.nodeId[1] = 0;
            e.flags = (b->flags & kRPItemEndNode) ^ kRPItemEndNode;
        }
        if (!path->PushBack(e)) return 4;
    }
    return 1;
}

// Assembles one path per mode, settles which projections its ends lie on, and then builds the
// links of all modes together. The paths belong to this function and are released on every way out
// after the argument check, so nothing built later may keep a pointer into them.
int CRPRouteCalculate::BuildRoute(const _RP_ProjRecord_t* startProjection, const _RP_ProjRecord_t* endProjection,
                                  CRPMidSection** sections, int32_t* distances) {
    if (!startProjection || !endProjection || !sections || !distances) return 3;
    CRPDeque<_RP_Vertex_t>* paths[kRPMaxModes] = {};
    _RP_ProjRecord_t starts[kRPMaxModes], ends[kRPMaxModes];
    int result = 1;
    for (int i = 0; i < m_modeCount && result == 1; ++i) {
        paths[i] = NNew(CRPDeque<_RP_Vertex_t>, 1);
        if (!paths[i] || paths[i]->Init(1024, 50, __FILE__, __LINE__) != 1) {
            result = 4;
            break;
        }
        int r = AssemblePath(m_meet[i], m_meetCount[i], m_sameLink[i], paths[i]);
        // A path cut short by a full deque is not a route.
        if (r == 4) result = 4;
        // This has to run before the projections are chosen: it can drop the last element and add
        // a tie for the link that then ends the path, and the ProjectionOn call for the end below
        // must find that tie.
        EndAtTheCrossing(*endProjection, paths[i]);
        // A path may start or end on a link tied with the projected one.
        starts[i] = *startProjection;
        ends[i] = *endProjection;
        if (paths[i]->GetSize() > 0) {
            starts[i] = ProjectionOn(*startProjection, kRPForward, (*paths[i])[0]->linkId);
            ends[i] = ProjectionOn(*endProjection, kRPBackward,
                                   (*paths[i])[static_cast<unsigned>(paths[i]->GetSize() - 1)]->linkId);
        }
        // The section keeps the projections actually used, which can differ from mode to mode when
        // the end point is tied between several links.
        std::memcpy(sections[i]->startProjection, &starts[i], sizeof(sections[i]->startProjection));
        std::memcpy(sections[i]->endProjection, &ends[i], sizeof(sections[i]->endProjection));
    }
    if (result == 1) result = BuildMidLinks(starts, ends, paths, distances, sections);
    for (int i = 0; i < kRPMaxModes; ++i) NDelete(paths[i]);
    return result;
}

// Looks for the link among the primary projection and the ties of that direction. With no match it
// returns the primary, so a caller that needs a true match must compare the ids itself, as
// EndAtTheCrossing does. The reference may point into m_ties and is not to be kept across a change
// of that vector.
const _RP_ProjRecord_t& CRPRouteCalculate::ProjectionOn(const _RP_ProjRecord_t& primary, int direction,
                                                       const uint32_t linkId[3]) const {
    auto same = [linkId](const _RP_ProjRecord_t& p) { return p.linkId[0] == linkId[0] && p.linkId[1] == linkId[1]; };
    if (same(primary)) return primary;
    for (const _RP_ProjRecord_t& t : m_ties[direction])
        if (same(t)) return t;
    return primary;
}

void CRPRouteCalculate::EndAtTheCrossing(const _RP_ProjRecord_t& end, CRPDeque<_RP_Vertex_t>* path) {
    // Two metres on at most: a destination given at a crossing, in whole
    // units of 1e-5 degree, lies about that far from it. A last step that
    // short is one no car is ever matched on, and guidance would tell of a
    // turn onto it.
    constexpr int kPastCrossingMetres = 2;
    const int n = path->GetSize();
    if (n < 2) return;
    const _RP_Vertex_t& last = *(*path)[static_cast<unsigned>(n - 1)];
    const _RP_ProjRecord_t& on = ProjectionOn(end, kRPBackward, last.linkId);
    if (!SameLinkIds(on.linkId, last.linkId)) return;
    // Metres driven on the last link up to the destination's foot. distAlong counts from the
    // link's first node, so travel against the link takes the rest: on a 50 m link with the foot
    // at 49, forward gives 49 and backward 1, and only the backward case is short enough to go on.
    const int onLast = (last.flags & 1u) ? on.distAlong : on.linkLength - on.distAlong;
    if (onLast > kPastCrossingMetres) return;
    _RP_Vertex_t* prev = (*path)[static_cast<unsigned>(n - 2)];
    const bool forward = (prev->flags & 1u) != 0;
    const _RP_ProjRecord_t& tied = ProjectionOn(end, kRPBackward, prev->linkId);
    if (!SameLinkIds(tied.linkId, prev->linkId)) {
        // The link the path came by, to its end at the crossing: a tie of
        // the destination's projection from now on.
        const _RPDB_RegionLink_t* rl = nullptr;
        const _RPDB_CalcLink_t* link = nullptr;
        // If a record or the shape cannot be read, the function returns with the path unchanged
        // and the short last link stays part of the route.
        if (m_db->GetRegionLinkById(prev->linkId, &rl) != 1 || !rl || m_db->GetCalcLinkById(prev->linkId, &link) != 1 ||
            !link)
            return;
        const RPLinkRef ref = RPUnpackLinkId(prev->linkId);
        const CRPRegionUnit* unit = m_db->GetRegionUnit(ref.district, ref.level, ref.region);
        std::vector<std::pair<int32_t, int32_t>> pts;
        if (!unit || !unit->ShapePoints(rl->shapeIndex, &pts) || pts.size() < 2) return;
        // Shape points run from the link's first node to its second. The crossing is thus the last
        // point for forward travel and the first for backward travel, and the point beside it
        // gives the direction in which the route arrives.
        const std::pair<int32_t, int32_t> node = forward ? pts.back() : pts.front();
        const std::pair<int32_t, int32_t> before = forward ? pts[pts.size() - 2] : pts[1];
        // Starts as a copy of the last link's projection, which keeps the given point; the fields
        // that depend on the link are then replaced. Being a copy, it also stays valid when the
        // push_back below moves the elements that "on" may refer to.
        _RP_ProjRecord_t at = on;
        std::memcpy(at.linkId, prev->linkId, sizeof at.linkId);
        at.linkLength = static_cast<uint16_t>(RPRegionLinkLength(*rl));
        // Places the foot exactly on the crossing. For a forward link of 120 m with 5 shape points
        // that is 120 m along, on segment 3; for backward travel it is 0 m along, on segment 0.
        at.distAlong = forward ? at.linkLength : 0;
        at.footX = node.first;
        at.footY = node.second;
        at.segmentIndex = forward ? static_cast<uint32_t>(pts.size() - 2) : 0;
        at.direction = RPLinkDirection(*link);
        const _NE_Pos_t pos{at.x, at.y}, foot{node.first / 100000.0, node.second / 100000.0},
            from{before.first / 100000.0, before.second / 100000.0};
        at.distance = static_cast<uint32_t>(NE_GetGeoDistance(&pos, &foot));
        at.bearing = static_cast<float>(NE_GetBearing(&from, &foot));
        m_ties[kRPBackward].push_back(at);
    } else if ((forward ? tied.distAlong : tied.linkLength - tied.distAlong) + kPastCrossingMetres < tied.linkLength) {
        return;
    }
    path->PopBack(nullptr);
    // n is still the size before the pop, so n - 2 now names the last element. Its turn led onto
    // the dropped link and no longer happens, hence kind 0.
    prev = (*path)[static_cast<unsigned>(n - 2)];
    prev->flags = RPItemWithTurnKind(prev->flags, 0);
}

// Walks all paths in step, link k of every mode before link k + 1 of any. A mode that fails is
// left out of the later steps while the others are finished; running out of memory (4) ends the
// work for all of them.
int CRPRouteCalculate::BuildMidLinks(const _RP_ProjRecord_t* startProjections, const _RP_ProjRecord_t* endProjections,
                                     CRPDeque<_RP_Vertex_t>** paths, int32_t* distances, CRPMidSection** sections) {
    int n = 0;
    for (int i = 0; i < m_modeCount; ++i)
        if (paths[i] && paths[i]->GetSize() > n) n = paths[i]->GetSize();
    bool failed[kRPMaxModes] = {};
    for (int k = 0; k < n; ++k) {
        for (int i = 0; i < m_modeCount; ++i) {
            if (failed[i] || k >= paths[i]->GetSize()) continue;
            int r = BuildMidLink(&startProjections[i], &endProjections[i], k, paths[i], &distances[i], sections[i]);
            if (r == 4) return 4;
            if (r != 1) {
                // An unreadable record leaves this route incomplete: it must
                // not be handed on as a route.
                failed[i] = true;
                m_failedModes |= m_modes[i];
                NLog(5, "offline route: mode %u stops at link %d (route data unreadable)\n", m_modes[i], k);
            }
        }
    }
    // m_failedModes is only added to here, so a bit that was set before this call also makes the
    // result 2.
    return m_failedModes ? 2 : 1;
}

// Gives a link's points in driving order, cut at the projections. Without projections the stored
// shape is taken whole. Otherwise the start foot comes first, then the shape points strictly
// between the two cuts, then the end foot. A shape of fewer than two points has no segment to cut
// and gives 2.
int CRPRouteCalculate::GetTravelledShape(int forward, const uint32_t regionLinkId[2], const _RPDB_RegionLink_t& rl,
                                         const _RP_ProjRecord_t* sp, const _RP_ProjRecord_t* ep,
                                         CRPDeque<_NE_Pos_Ex_t>* points) {
    RPLinkRef ref = RPUnpackLinkId(regionLinkId);
    const CRPRegionUnit* unit = m_db->GetRegionUnit(ref.district, ref.level, ref.region);
    if (!unit) return 2;
    if (!sp && !ep) return CRPDBControl::GetShapePoints(forward, *unit, rl.shapeIndex, points) == 1 ? 1 : 2;
    std::vector<std::pair<int32_t, int32_t>> pts;
    if (!unit->ShapePoints(rl.shapeIndex, &pts) || pts.size() < 2) return 2;
    int n = static_cast<int>(pts.size());
    if (points->Init(n + 1, 5, __FILE__, __LINE__) != 1) return 4;
    if (!forward) {
        for (int i = 0, j = n - 1; i < j; ++i, --j) std::swap(pts[static_cast<size_t>(i)], pts[static_cast<size_t>(j)]);
    }
    // Segment indexes counted from the end the travel starts at.
    auto seg = [&](uint32_t s) {
        int v = static_cast<int>(s);
        if (v > n - 2) v = n - 2;
        return forward ? v : n - 2 - v;
    };
    int from = 0, to = n - 1;
    if (sp) {
        // The first whole point after the foot is the far end of its segment, hence the + 1. For
        // the end foot, the near end of its segment is the last whole point.
        from = seg(sp->segmentIndex) + 1;
        if (!points->PushBack(_NE_Pos_Ex_t{sp->footX, sp->footY})) return 4;
    }
    if (ep) to = seg(ep->segmentIndex);
    // With both feet in one segment, say segment 2, from is 3 and to is 2; the loop adds nothing
    // and the shape is just the two feet.
    for (int i = from; i <= to; ++i) {
        const auto& p = pts[static_cast<size_t>(i)];
        if (!points->PushBack(_NE_Pos_Ex_t{p.first, p.second})) return 4;
    }
    if (ep && !points->PushBack(_NE_Pos_Ex_t{ep->footX, ep->footY})) return 4;
    return 1;
}

// Copies the fields that do not depend on the cuts, for path links and for the links inside a node
// alike. Length, offsets, travel time and indexes are left to the caller.
int CRPRouteCalculate::FillRoadFields(const uint32_t linkId[3], const _RPDB_RegionLink_t& rl, int forward,
                                      CRPMidLink* ml) {
    std::memcpy(ml->linkId, linkId, sizeof(ml->linkId));
    ml->direction = forward ? 1 : 0;
    ml->nameIndex = rl.nameIndex;
    const RPRegionWord4 w4 = RPRegionWord4::Decode(rl.word4);
    const RPRegionWord8 w8 = RPRegionWord8::Decode(rl.word8);
    const RPRegionWord12 w12 = RPRegionWord12::Decode(rl.word12);
    ml->roadClass = static_cast<int32_t>(w4.roadClass);
    ml->attr = static_cast<int32_t>(w4.attr);
    ml->flag30 = static_cast<int32_t>(w4.flag30);
    ml->flag31 = static_cast<int32_t>(w4.flag31);
    for (int i = 0; i < 4; ++i) ml->field8[i] = static_cast<int32_t>(w8.pair[i]);
    ml->speedClass = static_cast<int32_t>(w8.speedClass);
    ml->field8Hi = static_cast<int32_t>(w8.high);
    ml->areaIdx[0] = static_cast<int16_t>(w12.startArea);
    ml->areaIdx[1] = static_cast<int16_t>(w12.endArea);
    if (forward) {
        ml->headingIn = StartHeading(rl);
        ml->headingOut = EndHeading(rl);
    } else {
        // Stored headings hold for travel from the first node to the second. Driven the other way,
        // the link is entered at its end node and both headings turn round: a stored end heading
        // of 200 becomes an entry heading of 380, that is 20.
        ml->headingIn = Norm(EndHeading(rl) + 180);
        ml->headingOut = Norm(StartHeading(rl) + 180);
    }
    return 1;
}

// Records the links that arrive at the element's end node. They come from the node's in-links
// although they are stored in ml->leaving. The list stops quietly at kRPMaxJunctionRecords, while
// an unreadable record gives 2 and so ends the route of that mode.
int CRPRouteCalculate::CollectArriving(const _RP_Vertex_t& e, CRPMidLink* ml) {
    if ((e.nodeId[0] | e.nodeId[1]) == 0) return 1;
    const _RPDB_CalcNode_t* pn = NodeById(e.nodeId);
    if (!pn) return 2;
    _RPDB_CalcNode_t node = *pn;
    RPNodeRef n = RPUnpackNodeId(e.nodeId);
    uint32_t count = RPNodeInCount(node);
    for (uint32_t k = 0; k < count && ml->leavingCount < kRPMaxJunctionRecords; ++k) {
        const CRPCalcUnit* unit = m_db->GetCalcUnit(n.district, n.level, n.region);
        if (!unit) return 2;
        uint32_t idx = 0;
        if (!unit->InLink(node, k, &idx)) return 2;
        const _RPDB_CalcLink_t* cl = unit->Link(idx);
        if (!cl) return 2;
        _RPDB_CalcLink_t link = *cl;
        const _RPDB_RegionLink_t* prl = nullptr;
        if (m_db->GetRegionLinkById(link.linkId, &prl) != 1 || !prl) return 2;
        _RPDB_RegionLink_t rl = *prl;
        // A link is stored once but can arrive from either end, so the node is compared by its
        // index and the low 24 bits of its first id word. If the node is the link's start, arrival
        // is against the stored direction: a start heading of 90 is recorded as 270.
        bool endsHere = RPUnpackNodeId(link.endNode).index == n.index &&
                        (link.endNode[0] & 0xFFFFFF) == (e.nodeId[0] & 0xFFFFFF);
        _RP_JunctionRecord_t& r = ml->leaving[ml->leavingCount++];
        std::memcpy(r.linkId, link.linkId, sizeof(r.linkId));
        r.heading = endsHere ? EndHeading(rl) : Norm(StartHeading(rl) + 180);
        r.endFlag = endsHere ? 1 : 0;
        r.sizeClass = SizeClass(rl);
        r.roadClass = RoadClass(rl);
        r.attr = static_cast<int32_t>(RegionAttr(rl));
    }
    return 1;
}

// The link's own attributes are tried first, as they need no neighbours. Otherwise a link counts
// only as a short connecting piece: road class 3 or below, a real choice at the node before it,
// ordinary roads on both sides, the main-road bit set and a length under its size class's limit.
// Null info counts as inside.
bool CRPRouteCalculate::IsJunctionLink(const JunctionLinkInfo* info, const JunctionLinkInfo* previous,
                                       const JunctionLinkInfo* next) {
    if (!info) return true;
    if (InsideJunction(info->attr)) return true;
    if (info->roadClass > 3) return false;
    // The node between the previous link and this one: a junction needs a
    // choice there, and a previous link that is not itself a junction road.
    if (!previous) return false;
    if (previous->leavingCount < 2) return false;
    // With two leaving links, one of which is the previous link itself, the only other choice is
    // turning back, so the node is no real junction.
    if (previous->leavingCount == 2) {
        for (int i = 0; i < 2; ++i)
            if (SameLinkIds(previous->leaving[i], previous->linkId)) return false;
    }
    if (previous->attr & kNotBesideJunction) return false;
    if (next && (next->attr & kNotBesideJunction)) return false;
    if (!(info->attr & kRPAttrMainRoad)) return false;
    // Limits in metres by size class, exclusive: in class 2 a link of 39 m is inside a junction
    // and one of 40 m is not. The mask keeps the index within the table.
    static const uint32_t kShortBelow[4] = {3, 20, 40, 60};
    return info->length < kShortBelow[info->sizeClass & 3];
}

// Gathers what IsJunctionLink needs. An element without an end node succeeds with no leaving
// links, so as a previous link it fails the test for a choice.
int CRPRouteCalculate::ReadJunctionLinkInfo(const _RP_Vertex_t& e, JunctionLinkInfo* out) {
    *out = JunctionLinkInfo();
    std::memcpy(out->linkId, e.linkId, sizeof(out->linkId));
    const _RPDB_RegionLink_t* prl = nullptr;
    if (m_db->GetRegionLinkById(e.linkId, &prl) != 1 || !prl) return 2;
    const _RPDB_RegionLink_t rl = *prl;
    out->roadClass = RoadClass(rl);
    out->attr = RegionAttr(rl);
    out->sizeClass = SizeClass(rl);
    out->length = RPRegionLinkLength(rl);
    if ((e.nodeId[0] | e.nodeId[1]) == 0) return 1;
    const _RPDB_CalcNode_t* pn = NodeById(e.nodeId);
    if (!pn) return 2;
    const _RPDB_CalcNode_t node = *pn;
    const RPNodeRef n = RPUnpackNodeId(e.nodeId);
    const CRPCalcUnit* unit = m_db->GetCalcUnit(n.district, n.level, n.region);
    if (!unit) return 2;
    for (uint32_t o = 0; o < RPNodeOutCount(node) && out->leavingCount < kRPMaxJunctionRecords; ++o) {
        uint32_t idx = 0;
        if (!unit->OutLink(node, o, &idx)) return 2;
        const _RPDB_CalcLink_t* cl = unit->Link(idx);
        if (!cl) return 2;
        std::memcpy(out->leaving[out->leavingCount++], cl->linkId, sizeof(out->leaving[0]));
    }
    return 1;
}

// First follows the path to find the link by which the route leaves the junction ahead, then lists
// the links leaving that junction and marks the route's own in routeBranch. Branch headings point
// away from the junction. The guide records read the list afterwards.
int CRPRouteCalculate::CollectBranches(CRPDeque<_RP_Vertex_t>* path, int k, CRPMidLink* ml) {
    int n = path->GetSize();
    if (k + 1 >= n) return 1;  // the last link has no junction ahead
    const _RP_Vertex_t& e = *(*path)[static_cast<unsigned>(k)];
    if ((e.nodeId[0] | e.nodeId[1]) == 0) return 1;
    // Junction chain: the links inside the junction ahead, then the exit.
    uint32_t exitLink[3] = {0, 0, 0};
    uint32_t chainFirst = 0;
    int chainLen = 0;
    // Each link is judged with the path links before and after it.
    JunctionLinkInfo before, cur, after;
    if (ReadJunctionLinkInfo(e, &before) != 1) return 2;
    if (ReadJunctionLinkInfo(*(*path)[static_cast<unsigned>(k + 1)], &cur) != 1) return 2;
    // chainLen counts the exit too, so 1 means the next link is already the exit. For a junction
    // link J followed by road X, J becomes chainFirst, X the exit link, and chainLen is 2. If the
    // path ends or 32 links are reached while still inside, the last link looked at serves as the
    // exit.
    for (int j = k + 1; j < n && chainLen < 32; ++j) {
        const _RP_Vertex_t& c = *(*path)[static_cast<unsigned>(j)];
        const bool hasNext = j + 1 < n;
        if (hasNext && ReadJunctionLinkInfo(*(*path)[static_cast<unsigned>(j + 1)], &after) != 1) return 2;
        if (chainLen == 0) chainFirst = RPVertexLinkNumber(c.linkId);
        ++chainLen;
        std::memcpy(exitLink, c.linkId, sizeof(exitLink));
        if (!IsJunctionLink(&cur, &before, hasNext ? &after : nullptr)) break;
        before = cur;
        cur = after;
    }
    const uint32_t exitLevel = RPUnpackLinkId(exitLink).level;
    // Walk the node's leaving links; a chain link inside the junction is
    // followed to its far node once.
    uint32_t at[2] = {e.nodeId[0], e.nodeId[1]};
    bool followed = false;
    for (int pass = 0; pass < 2; ++pass) {
        const _RPDB_CalcNode_t* pn = NodeById(at);
        if (!pn) return 2;
        _RPDB_CalcNode_t node = *pn;
        RPNodeRef nr = RPUnpackNodeId(at);
        uint32_t next[2] = {0, 0};
        bool recurse = false;
        for (uint32_t o = 0; o < RPNodeOutCount(node); ++o) {
            const CRPCalcUnit* unit = m_db->GetCalcUnit(nr.district, nr.level, nr.region);
            if (!unit) return 2;
            uint32_t idx = 0;
            if (!unit->OutLink(node, o, &idx)) return 2;
            const _RPDB_CalcLink_t* cl = unit->Link(idx);
            if (!cl) return 2;
            _RPDB_CalcLink_t link = *cl;
            bool startsHere = (link.startNode[0] & 0xFFFFFF) == (at[0] & 0xFFFFFF) &&
                              RPUnpackNodeId(link.startNode).index == nr.index;
            // The route's first link inside the junction is no branch of its own; its far node is
            // noted for the second pass, whose links join the same list. This test stands before
            // the check for a full list so that the link is followed even then.
            if (!followed && chainLen > 1 && RPVertexLinkNumber(link.linkId) == chainFirst) {
                std::memcpy(next, startsHere ? link.endNode : link.startNode, sizeof(next));
                recurse = true;
                continue;
            }
            // A full list skips the link but does not end the loop, because the chain link to
            // follow may still come later among the node's links.
            if (ml->branchCount >= kRPMaxJunctionRecords) continue;
            // A branch of another level than the exit is named on the
            // exit's level, so that the route's own branch is found.
            if (RPUnpackLinkId(link.linkId).level != exitLevel) {
                uint32_t mapped[3] = {0, 0, 0}, a[2], b[2];
                // If no counterpart is found or it cannot be read, the branch keeps its own link
                // and level.
                if (m_db->TransferLink(link.startNode, link.endNode, exitLevel, mapped, a, b) == 1 &&
                    (mapped[0] | mapped[1]) != 0) {
                    const _RPDB_CalcLink_t* up = LinkById(mapped);
                    if (up) {
                        // The junction's counterpart on that level tells
                        // which end of the mapped link lies there.
                        const uint32_t* junction = startsHere ? a : b;
                        link = *up;
                        startsHere = (link.startNode[0] & 0xFFFFFF) == (junction[0] & 0xFFFFFF) &&
                                     RPUnpackNodeId(link.startNode).index == RPUnpackNodeId(junction).index;
                    }
                }
            }
            const _RPDB_RegionLink_t* prl = nullptr;
            if (m_db->GetRegionLinkById(link.linkId, &prl) != 1 || !prl) return 2;
            _RPDB_RegionLink_t rl = *prl;
            // Taken before the count goes up, so it is the index of the record filled next.
            if (SameLinkIds(link.linkId, exitLink)) ml->routeBranch = ml->branchCount;
            _RP_JunctionRecord_t& r = ml->branches[ml->branchCount++];
            std::memcpy(r.linkId, link.linkId, sizeof(r.linkId));
            r.heading = startsHere ? StartHeading(rl) : Norm(EndHeading(rl) + 180);
            r.endFlag = startsHere ? 0 : 1;
            r.sizeClass = SizeClass(rl);
            r.roadClass = RoadClass(rl);
            r.attr = static_cast<int32_t>(RegionAttr(rl));
            r.dirCode = static_cast<int32_t>(RPLinkDirection(link));
            r.length = static_cast<int32_t>(RPLinkLength(link));
            // Keeps the first non-zero property among the branches the route does not take.
            // branchCount - 1 is the record just written, so the route's own branch is passed over
            // only if routeBranch was set before this point. Direction code 3 reads the second
            // word, any other code the first.
            if (!ml->branchProperty && ml->branchCount - 1 != ml->routeBranch) {
                uint32_t lo = 0, hi = 0;
                if (m_db->GetLinkProperties(link.linkId, &lo, &hi) == 1) {
                    uint32_t v = r.dirCode == 3 ? hi : lo;
                    if (v) ml->branchProperty = static_cast<int32_t>(v);
                }
            }
        }
        if (!recurse) break;
        followed = true;
        at[0] = next[0];
        at[1] = next[1];
    }
    // Branches closer than 5 degrees are told apart by their bearing 20 m
    // out of the junction.
    int shortBranch = -1;
    for (int b = 0; b < ml->branchCount; ++b) {
        uint32_t attr = static_cast<uint32_t>(ml->branches[b].attr);
        if (ml->branches[b].length < 20 &&
            !(attr & (kRPAttrRoundabout | kRPAttrInJunction | kRPAttrJunction | kRPAttrNoBearingRefine))) {
            shortBranch = b;
            break;
        }
    }
    if (shortBranch >= 0) {
        // Finds the smallest angle between any two branches, across north as well: headings 358
        // and 1 differ by 357, which folds to 3 and is under the limit. With fewer than two
        // branches it stays 360 and nothing is refined.
        int smallest = 360;
        for (int a = 0; a < ml->branchCount; ++a)
            for (int b = a + 1; b < ml->branchCount; ++b) {
                int d = Norm(ml->branches[a].heading - ml->branches[b].heading);
                if (d > 180) d = 360 - d;
                if (d < smallest) smallest = d;
            }
        if (smallest < 5) {
            // Once one pair is too close, every branch gets a refined bearing, so that all of them
            // are measured in the same way.
            for (int b = 0; b < ml->branchCount; ++b) {
                _RP_JunctionRecord_t& r = ml->branches[b];
                CRPDeque<_NE_Pos_Ex_t> pts;
                const _RPDB_RegionLink_t* prl = nullptr;
                if (m_db->GetRegionLinkById(r.linkId, &prl) != 1 || !prl) return 2;
                _RPDB_RegionLink_t rl = *prl;
                RPLinkRef ref = RPUnpackLinkId(r.linkId);
                const CRPRegionUnit* unit = m_db->GetRegionUnit(ref.district, ref.level, ref.region);
                // The shape is read outwards from the junction: a branch whose end node lies there
                // is taken in reverse, so deg[0] is the junction end in both cases.
                if (!unit || CRPDBControl::GetShapePoints(r.endFlag ? 0 : 1, *unit, rl.shapeIndex, &pts) != 1)
                    return 2;
                std::vector<_NE_Pos_t> deg;
                for (int i = 0; i < pts.GetSize(); ++i) {
                    const _NE_Pos_Ex_t* p = pts[static_cast<unsigned>(i)];
                    deg.push_back(_NE_Pos_t{p->x / 100000.0, p->y / 100000.0});
                }
                if (deg.size() < 2) continue;
                _NE_Pos_t at20{};
                int segIdx = 0;
                double segStart = 0, offset = 0;
                NE_GetPosOnShapeByDist(RPRegionLinkLength(rl), deg.data(), static_cast<int>(deg.size()), 20.0, &at20,
                                       &segIdx, &segStart, &offset);
                // The first word marks the bearing in the second as present; the stored heading is
                // left as it was.
                r.extra[0] = 1;
                r.extra[1] = static_cast<int32_t>(NE_GetBearing(&deg[0], &at20));
            }
        }
    }
    return 1;
}

// Picks the guide records of the link that apply to this route and copies them into ml->guide. It
// needs ml->branches and ml->plannerWords[0] filled beforehand. A read that gives 2 fails the
// link; other codes just mean no records of that kind.
int CRPRouteCalculate::CollectGuideRecords(CRPDeque<_RP_Vertex_t>* path, int k, CRPMidLink* ml) {
    const _RP_Vertex_t& e = *(*path)[static_cast<unsigned>(k)];
    const _RPDB_RegionLink_t* prl = nullptr;
    if (m_db->GetRegionLinkById(e.linkId, &prl) != 1 || !prl) return 2;
    uint32_t presence = RPRegionLinkGuidePresence(*prl);
    uint32_t length = RPRegionLinkLength(*prl);
    uint32_t dir = e.flags & 1u;
    int n = path->GetSize();
    RPLinkRef self = RPUnpackLinkId(e.linkId);
    _RP_MidGuide_t& g = ml->guide;

    // The from- and to-node keys of path element t in its travel direction.
    auto keysOf = [&](int t, uint32_t* from, uint32_t* to) {
        if (t < 0 || t >= n) return false;
        const _RP_Vertex_t& te = *(*path)[static_cast<unsigned>(t)];
        const _RPDB_CalcLink_t* cl = LinkById(te.linkId);
        if (!cl) return false;
        RPNodeRef a = RPUnpackNodeId(cl->startNode), b = RPUnpackNodeId(cl->endNode);
        uint32_t ka = RPNodeKey(a.number, a.district), kb = RPNodeKey(b.number, b.district);
        *from = (te.flags & 1u) ? ka : kb;
        *to = (te.flags & 1u) ? kb : ka;
        return true;
    };
    // count goes in as the capacity of the buffer and comes back as the number read. A clear
    // presence bit gives 6 without asking the database, which the callers treat as nothing there.
    auto read = [&](int kind, void* out, uint32_t cap, uint32_t* count) {
        *count = 0;
        if (!(presence & (1u << kind))) return 6;
        *count = cap;
        return m_db->GetGuideRecords(e.linkId, kind, out, count);
    };
    int junctionLinks = ml->plannerWords[0];
    uint32_t reach = 0;
    bool any = false;
    // A record applies when its direction fits the travel and the path element it points to runs
    // between the same two nodes. Records count the links inside the node too, which the path does
    // not hold, so these are taken off: with k = 4, 3 links ahead and 2 junction links, the
    // element is 4 + 1 + 3 - 2 = 6.
    auto matches = [&](uint8_t position, uint32_t fromKey, uint32_t toKey, bool adjust, uint32_t* ahead) {
        if (RPGuideDirection(position) != dir) return false;
        uint32_t a = RPGuideLinksAhead(position);
        int t = k + 1 + static_cast<int>(a);
        if (adjust && static_cast<int>(a) >= junctionLinks) t -= junctionLinks;
        uint32_t f = 0, to = 0;
        if (!keysOf(t, &f, &to)) return false;
        *ahead = a;
        return f == fromKey && to == toKey;
    };

    _RPDB_Guide0_t r0[15];
    uint32_t c = 0;
    int r = read(0, r0, 15, &c);
    if (r == 2) return 2;
    for (uint32_t i = 0; r == 1 && i < c; ++i) {
        uint32_t a = 0;
        if (!matches(r0[i].position, r0[i].fromNodeKey, r0[i].toNodeKey, true, &a)) continue;
        // Only the records reaching furthest ahead are kept. A longer reach clears what was
        // collected, a shorter one is skipped, and equal ones add up to three. reach and any carry
        // on into kinds 5 and 6 below.
        if (!any || a > reach) {
            g.count0 = 0;
            reach = a;
            any = true;
        } else if (a < reach) {
            continue;
        }
        if (g.count0 >= 3) continue;
        _RP_MidGuide0_t& o = g.kind0[g.count0++];
        o.value24 = r0[i].value24;
        std::memcpy(o.field0, r0[i].field0, 12);
        std::memcpy(o.field1, r0[i].field1, 12);
        std::snprintf(o.district, sizeof(o.district), "%u", self.district);
    }

    _RPDB_Guide1_t r1[15];
    r = read(1, r1, 15, &c);
    if (r == 2) return 2;
    for (uint32_t i = 0; r == 1 && i < c; ++i) {
        uint32_t a = 0;
        // Lane records are matched without taking off junction links, and the first match is used.
        if (!matches(r1[i].position, r1[i].fromNodeKey, r1[i].toNodeKey, false, &a)) continue;
        g.has1 = 1;
        g.lanes1 = r1[i].lanes;
        g.laneCount1 = r1[i].laneCount;
        g.laneAttr1 = r1[i].laneAttr;
        const RPSideLanes side = RPSideLanes::Decode(r1[i].sideLanes);
        g.side1Hi = static_cast<int32_t>(side.high);
        g.side1Lo = static_cast<int32_t>(side.low);
        break;
    }

    _RPDB_Guide2_t r2[15];
    r = read(2, r2, 15, &c);
    if (r == 2) return 2;
    uint32_t lastMark = 0;
    bool haveMark = false;
    for (uint32_t i = 0; r == 1 && i < c && g.count2 < 10; ++i) {
        // Also guards the unsigned subtraction below, which would wrap for a position beyond the
        // link's end.
        if (r2[i].position > length) return 2;
        _RP_MidGuide2_t& o = g.kind2[g.count2++];
        const RPGuide2Type type = RPGuide2Type::Decode(r2[i].type);
        o.type = static_cast<int32_t>(type.type);
        o.value = r2[i].value * 1000;
        // Positions are stored from the link's first node and given from the end the driver
        // enters: on a 300 m link, position 80 becomes 220 for backward travel.
        o.position = static_cast<int32_t>(dir ? r2[i].position : length - r2[i].position);
        lastMark = type.mark;
        haveMark = true;
    }

    _RPDB_Guide3_t r3[15];
    r = read(3, r3, 15, &c);
    if (r == 2) return 2;
    for (uint32_t i = 0; r == 1 && i < c && g.count3 < 10; ++i) {
        if (RPGuideDirection(static_cast<uint8_t>(r3[i].position & 0xFF)) != dir) continue;
        g.kind3[g.count3++] = r3[i].value;
    }

    // Kind 4: the named branches of the junction ahead, then the next link.
    for (int b = 0; b < ml->branchCount; ++b) {
        uint32_t bits = (static_cast<uint32_t>(ml->branches[b].attr) & kRPAttrService) >> kRPAttrServiceShift;
        if (!bits) continue;
        g.branchBits4[g.count4++] = static_cast<int32_t>(bits);
        uint32_t name = 0, flag = 0, value = 0;
        int q = m_db->GetNameInfo(ml->branches[b].linkId, &name, &flag, &value);
        if (q == 2) return 2;
        if (q == 1 && (value == 2 || value == 3)) {
            g.flag4 = 1;
            g.district4 = static_cast<int32_t>(RPUnpackLinkId(ml->branches[b].linkId).district);
            g.name4 = static_cast<int32_t>(name);
            break;
        }
    }
    if (k + 1 < n) {
        const _RP_Vertex_t& ne = *(*path)[static_cast<unsigned>(k + 1)];
        uint32_t name = 0, flag = 0, value = 0;
        int q = m_db->GetNameInfo(ne.linkId, &name, &flag, &value);
        // The next link's flag holds for travel in the direction its kind-2
        // mark names; without kind-2 records it holds either way.
        if (q == 1 && value == 1 && (!haveMark || lastMark == (ne.flags & 1u))) {
            g.nextFlag4 = 1;
            g.nextDistrict4 = static_cast<int32_t>(RPUnpackLinkId(ne.linkId).district);
            g.nextName4 = static_cast<int32_t>(name);
        }
    }

    for (int kind = 5; kind <= 6; ++kind) {
        _RPDB_Guide56_t rr[15];
        r = read(kind, rr, 15, &c);
        if (r == 2) return 2;
        for (uint32_t i = 0; r == 1 && i < c; ++i) {
            uint32_t a = 0;
            if (!matches(rr[i].position, rr[i].fromNodeKey, rr[i].toNodeKey, true, &a)) continue;
            // A record reaching less far than one already accepted, of kind 0, 5 or 6, is dropped.
            // At equal or longer reach the later record overwrites the earlier one of its kind.
            if (any && a < reach) continue;
            reach = a;
            any = true;
            int32_t& has = kind == 5 ? g.has5 : g.has6;
            uint16_t* vals = kind == 5 ? g.kind5 : g.kind6;
            has = 1;
            std::memcpy(vals, rr[i].values, sizeof(rr[i].values));
        }
    }
    return 1;
}

// Adds the links that the route data keeps inside the node between link k and the next one, as
// uncut links of their own. It runs right after link k was pushed, so that links and running
// distances stay in driving order. No transition for the pair is the normal case and gives 1.
int CRPRouteCalculate::AppendJunctionLinks(CRPDeque<_RP_Vertex_t>* path, int k, int32_t* distance,
                                           CRPMidSection* section) {
    if (k + 1 >= path->GetSize()) return 1;
    const _RP_Vertex_t& e = *(*path)[static_cast<unsigned>(k)];
    const _RP_Vertex_t& next = *(*path)[static_cast<unsigned>(k + 1)];
    RPNodeRef n = RPUnpackNodeId(e.nodeId);
    const _RPDB_Transition_t* t = nullptr;
    int r = m_db->FindTransition(n.district, n.level, n.region, RPItemFirstTransition(e.flags),
                                 RPItemTransitionCount(e.flags), e.linkId, next.linkId, &t);
    if (r != 1 || !t) return 1;
    _RPDB_Transition_t tr = *t;
    for (uint32_t i = 0; i < tr.count; ++i) {
        const CRPRegionUnit* unit = m_db->GetRegionUnit(n.district, n.level, n.region);
        uint32_t entry = 0;
        if (!unit || !unit->TransitionEntry(tr.firstEntry + i, &entry)) return 2;
        const RPTransitionEntry passed = RPTransitionEntry::Decode(entry);
        const uint32_t index = passed.index;
        const _RPDB_RegionLink_t* prl = nullptr;
        if (m_db->GetRegionLink(n.district, n.level, n.region, index, &prl) != 1 || !prl) return 2;
        _RPDB_RegionLink_t rl = *prl;
        int forward = passed.forward ? 1 : 0;
        CRPMidLink* ml = RPNewMidLink();
        if (!ml) return 4;
        RPLinkRef ref;
        ref.district = n.district;
        ref.level = n.level;
        ref.region = n.region;
        ref.regionLink = index;
        ref.id = 0;
        uint32_t id[3] = {0, 0, 0};
        RPPackLinkId(ref, id);
        FillRoadFields(id, rl, forward, ml);
        ml->sectionIndex = section->sectionIndex;
        ml->linkIndex = section->links.GetSize();
        ml->length = static_cast<int32_t>(RPRegionLinkLength(rl));
        ml->flag27 = 0;
        ml->runningDist = *distance;
        *distance += ml->length;
        // The same values BuildMidLink gives to uncut ends: -1 at the start and -2 at the end.
        ml->startShapeIdx = -1;
        ml->endShapeIdx = -2;
        ml->endOffset = static_cast<int16_t>(ml->length);
        ml->travelTime = static_cast<double>(static_cast<float>(ml->length) / ClassSpeed(ml->speedClass));
        int s = GetTravelledShape(forward, id, rl, nullptr, nullptr, &ml->shape);
        if (s != 1 || !section->links.PushBack(ml)) {
            // Until the push succeeds the link belongs to this function and has to be destroyed
            // here; afterwards the section holds it.
            RPDestroyMidLink(ml);
            return s == 1 ? 4 : s;
        }
    }
    return 1;
}

// Builds link k of one path and appends it, followed by the links inside its end node. The first
// link is cut at the start projection and the last at the end projection; a path of one link is
// cut at both. The order of the steps matters: shape and road fields, then branches, then the
// transition count, then the guide records that use both.
int CRPRouteCalculate::BuildMidLink(const _RP_ProjRecord_t* sp, const _RP_ProjRecord_t* ep, int k,
                                    CRPDeque<_RP_Vertex_t>* path, int32_t* distance, CRPMidSection* section) {
    int n = path->GetSize();
    if (k < 0 || k >= n) return 3;
    const _RP_Vertex_t e = *(*path)[static_cast<unsigned>(k)];
    const _RPDB_RegionLink_t* prl = nullptr;
    if (m_db->GetRegionLinkById(e.linkId, &prl) != 1 || !prl) return 2;
    _RPDB_RegionLink_t rl = *prl;
    bool cutStart = k == 0;
    bool cutEnd = k == n - 1;
    int forward = (e.flags & 1u) ? 1 : 0;

    CRPMidLink* ml = RPNewMidLink();
    if (!ml) return 4;
    ml->sectionIndex = section->sectionIndex;
    ml->linkIndex = section->links.GetSize();
    ml->isLast = cutEnd ? 1 : 0;
    FillRoadFields(e.linkId, rl, forward, ml);
    ml->flag27 = (e.flags & kRPItemNodeFlag31) ? 1 : 0;

    int32_t len = static_cast<int32_t>(RPRegionLinkLength(rl));
    // Both distances along count from the link's first node. On a 100 m link with feet at 30 and
    // 80, forward from 30 to 80 is 50 m; starting at 30 leaves 70 m forward or 30 m backward;
    // ending at 80 takes 80 m forward or 20 m backward.
    if (cutStart && cutEnd) {
        len = forward ? ep->distAlong - sp->distAlong : sp->distAlong - ep->distAlong;
    } else if (cutStart) {
        len = forward ? sp->linkLength - sp->distAlong : sp->distAlong;
    } else if (cutEnd) {
        len = forward ? ep->distAlong : ep->linkLength - ep->distAlong;
    }
    // Only the low 16 bits survive, so the cut length must lie between 0 and 65535. On a
    // single-link route that means the destination may not lie behind the start in the travel
    // direction.
    ml->length = static_cast<int32_t>(static_cast<uint16_t>(len));
    ml->runningDist = *distance;
    *distance += ml->length;
    ml->startShapeIdx = cutStart ? static_cast<int16_t>(sp->segmentIndex & 0xFFFF) : -1;
    ml->endShapeIdx = cutEnd ? static_cast<int16_t>(ep->segmentIndex & 0xFFFF) : -2;
    ml->startOffset = cutStart ? static_cast<int16_t>(sp->distAlong) : 0;
    ml->endOffset = cutEnd ? static_cast<int16_t>(ep->distAlong) : static_cast<int16_t>(RPRegionLinkLength(rl));

    // Every failure before the push must go through here, since no one else holds the link yet.
    auto fail = [&](int code) {
        RPDestroyMidLink(ml);
        return code;
    };
    int r = GetTravelledShape(forward, e.linkId, rl, cutStart ? sp : nullptr, cutEnd ? ep : nullptr, &ml->shape);
    if (r != 1) return fail(r);

    // Each travel direction has its own limit index, and 0 means there is none. A limit or
    // property that cannot be read leaves its field as it was and does not fail the route.
    uint32_t slIndex =
        forward ? RPRegionWord12::Decode(rl.word12).forwardLimit : RPRegionWord16::Decode(rl.word16).backwardLimit;
    RPLinkRef self = RPUnpackLinkId(e.linkId);
    if (slIndex) {
        uint32_t v = 0;
        if (m_db->GetSpeedLimitValue(self.district, slIndex, &v) == 1) ml->speedLimit = static_cast<int32_t>(v);
    }
    const RPRegionWord8 w8 = RPRegionWord8::Decode(rl.word8);
    ml->districtNo[0] = static_cast<int16_t>(w8.startDistrict);
    ml->districtNo[1] = static_cast<int16_t>(w8.endDistrict);
    uint32_t lo = 0, hi = 0;
    if (m_db->GetLinkProperties(e.linkId, &lo, &hi) == 1) ml->linkProperty = static_cast<int32_t>(forward ? lo : hi);

    if ((r = CollectArriving(e, ml)) != 1) return fail(r);
    if ((r = CollectBranches(path, k, ml)) != 1) return fail(r);

    int turnKind = RPItemTurnKind(e.flags);
    double wait = 0;
    if (e.flags & kRPItemNodeFlag23) {
        ml->waiting = 1;
        // The turn kind is stored as it is, with nothing added. It is the turn at this link's end
        // node, as AssemblePath moved it there.
        ml->turnKindPlus1 = turnKind;
        wait = WaitingSeconds(turnKind);
    }
    // Waiting time plus driving time: 200 m in speed class 4 (60 km/h) take 12 s, and a slight
    // right at a waiting node adds 10, giving 22 s.
    ml->travelTime = wait + static_cast<double>(static_cast<float>(ml->length) / ClassSpeed(ml->speedClass));

    // The guide records count the junction links that follow this link.
    if (k + 1 < n) {
        RPNodeRef nr = RPUnpackNodeId(e.nodeId);
        const _RPDB_Transition_t* t = nullptr;
        const _RP_Vertex_t& next = *(*path)[static_cast<unsigned>(k + 1)];
        // The number of links AppendJunctionLinks will add for the same pair. It must be set
        // before CollectGuideRecords, which takes it off the links-ahead counts.
        if (m_db->FindTransition(nr.district, nr.level, nr.region, RPItemFirstTransition(e.flags),
                                 RPItemTransitionCount(e.flags), e.linkId, next.linkId, &t) == 1 &&
            t)
            ml->plannerWords[0] = static_cast<int32_t>(t->count);
    }
    if ((r = CollectGuideRecords(path, k, ml)) != 1) return fail(r);
    // From here the section holds the link, so a failure in AppendJunctionLinks must not destroy
    // it.
    if (!section->links.PushBack(ml)) return fail(4);
    return AppendJunctionLinks(path, k, distance, section);
}

}  // namespace navi
