// Network queries of the route database: rectangle queries, attaching route
// points, expanding nodes for the search, level transfer, turn values, the
// link tree for road matching and the nearest road name.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "engine/guidance/map_match/FishLinkTree.h"
#include "engine/guidance/route_plan/offline/data/RPDBControl.h"
#include "engine/guidance/util/NaviGeo.h"
#include "engine/guidance/util/NaviMem.h"

namespace navi {

namespace {

// List entries and the first word of a link id are masked with this before they are compared, so
// two words that differ in the top four bits alone still name the same link.
constexpr uint32_t kLink28 = 0x0FFFFFFF;
// Counted in links, not words. A link id takes three words, so the callers size their buffers at 3
// * 512 = 1536 words.
constexpr uint32_t kRectQueryCapacity = 512;
// Half-widths of the search square in units of 1e-5 degree: 200 is 0.002 degree, some 220 m from
// north to south.
constexpr int32_t kFirstRadius = 200;
constexpr int32_t kLastRadius = 20000;
// An ordinary road found farther away than this gives way to a nearer upper or preferred road; see
// the end of each radius in AttachNearest.
constexpr double kPreferredSwitchMetres = 400;
// Links this close to the nearest one count as equally near; a junction
// seldom has more links than the cap.
constexpr double kTieMetres = 0.001;
constexpr std::size_t kMaxTiedLinks = 16;
// A point this near a road lies on it (a foot point rounded to whole units
// of 1e-5 degree lies within a metre).
constexpr double kOnRoadMetres = 2;
constexpr double kNearestNameMetres = 500;
constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

// Fine steps near the point and coarse ones farther out: 200, 400, 600, 800, 1000, then 3000, 5000
// and so on. The last square tried is 19000, since the next step, 21000, exceeds kLastRadius and
// ends the callers' loops.
int32_t NextRadius(int32_t r) { return r < 1000 ? r + 200 : r + 2000; }

// Fields run left, top, right, bottom, with top the larger y. The point (1000, 500) with r = 200
// gives 800, 700, 1200, 300.
_NE_Rect_Ex_t SquareAround(int32_t x, int32_t y, int32_t r) { return _NE_Rect_Ex_t{x - r, y + r, x + r, y - r}; }

// Same district, level, region and index (the node number and top level
// are not compared).
inline bool SameNode(const uint32_t a[2], const uint32_t b[2]) {
    // The exclusive or leaves a one wherever the words differ, and the masks drop the differences
    // that do not count. Bits 24, 25 and 28 to 31 of the first word and the low 30 bits of the
    // second must agree.
    return ((a[0] ^ b[0]) & 0xF3000000u) == 0 && ((a[1] ^ b[1]) & 0x3FFFFFFFu) == 0;
}

// Whether a node id lies in the calc unit of `ref` (district, level, region).
inline bool InUnitOf(const uint32_t id[2], const RPNodeRef& ref) {
    // ExpandNode uses this to learn that both ends of a link can be read from the unit it already
    // has, without a lookup for each.
    const RPNodeRef n = RPUnpackNodeId(id);
    return n.district == ref.district && n.level == ref.level && n.region == ref.region;
}

// The third word is left out of the comparison: it carries the link's bearings, not its identity.
bool SameLink(const uint32_t a[3], const uint32_t b[3]) { return a[0] == b[0] && a[1] == b[1]; }

// A point-data coordinate (1e-5 degree, whole numbers) as an integer.
bool UnitsToInt(double v, int32_t* out) {
    // The range test must come before the cast. Up to 1e9 the rounded value fits an int32_t, whose
    // limit is about 2.147e9; beyond the limit the conversion would be undefined. On failure *out
    // is left untouched.
    if (!std::isfinite(v) || v > 1e9 || v < -1e9) return false;
    *out = static_cast<int32_t>(std::llround(v));
    return true;
}

// NE_NormalizeAngle works in place; this form takes and returns a value so that it can stand
// inside an expression.
double Normalised(double a) {
    NE_NormalizeAngle(&a);
    return a;
}

}  // namespace

// A link near a route point with the point's projection onto it.
struct CRPDBControl::Candidate {
    // The records below are held by value, not as pointers into a unit, because a later lookup may
    // load another unit and evict the one they came from.
    uint32_t linkId[3];
    _RPDB_CalcLink_t link;
    _RPDB_RegionLink_t regionLink;
    _RPDB_ShapeProjection_t proj;
};

// ---------------------------------------------------------------- copies of records

int CRPDBControl::CopyNodeById(const uint32_t id[2], _RPDB_CalcNode_t* out) {
    // The pointer is good only while its unit stays cached, so the record is copied before another
    // lookup can be made. On failure the lookup's code is passed on and *out keeps its old
    // content.
    const _RPDB_CalcNode_t* n = nullptr;
    int rc = GetNodeById(id, &n);
    if (rc != RPDB_OK) return rc;
    *out = *n;
    return RPDB_OK;
}

// The link counterpart of CopyNodeById, with the same rule: callers may go on to load other units
// and still use the copy. Two id words are enough for the lookup, so a full three-word link id can
// be passed as it is.
int CRPDBControl::CopyLinkById(const uint32_t id[2], _RPDB_CalcLink_t* out) {
    const _RPDB_CalcLink_t* l = nullptr;
    int rc = GetCalcLinkById(id, &l);
    if (rc != RPDB_OK) return rc;
    *out = *l;
    return RPDB_OK;
}

// Copies a node with its turn, in-link and out-link lists. The lists lie inside the calc unit, so
// a caller that walks them while loading other links or nodes needs this copy; CheckTurn, which
// looks up nothing more, reads them in place.
int CRPDBControl::ReadNodeCopy(const uint32_t id[2], NodeCopy* out) {
    RPNodeRef ref = RPUnpackNodeId(id);
    const _RPDB_CalcNode_t* n = nullptr;
    int rc = GetNode(ref.district, ref.level, ref.region, ref.index, &n);
    if (rc != RPDB_OK) return rc;
    const CRPCalcUnit* u = GetCalcUnit(ref.district, ref.level, ref.region);
    if (!u) return RPDB_FAILED;
    CRPCalcUnit::NodeLists lists;
    if (!u->Lists(*n, &lists)) return RPDB_FAILED;
    out->node = *n;
    out->ref = ref;
    out->turnCount = lists.turnCount;
    out->inCount = lists.inCount;
    out->outCount = lists.outCount;
    // An empty list is skipped so that memcpy is not handed whatever pointer such a list carries;
    // a null pointer is not allowed there even for zero bytes.
    if (lists.turnCount) std::memcpy(out->turns, lists.turns, sizeof(uint32_t) * lists.turnCount);
    if (lists.inCount) std::memcpy(out->inIds, lists.inIds, sizeof(uint32_t) * lists.inCount);
    if (lists.outCount) std::memcpy(out->outIds, lists.outIds, sizeof(uint32_t) * lists.outCount);
    return RPDB_OK;
}

// Tests whether a link stands in a node's in-list or out-list without copying the lists. A false
// result covers both absence and a node or unit that could not be read, so callers cannot tell the
// two apart.
bool CRPDBControl::LinkInList(const uint32_t id[2], uint32_t link28, bool inList) {
    RPNodeRef ref = RPUnpackNodeId(id);
    const _RPDB_CalcNode_t* n = nullptr;
    if (GetNode(ref.district, ref.level, ref.region, ref.index, &n) != RPDB_OK) return false;
    const CRPCalcUnit* u = GetCalcUnit(ref.district, ref.level, ref.region);
    if (!u) return false;
    const uint32_t count = inList ? RPNodeInCount(*n) : RPNodeOutCount(*n);
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t v = 0;
        bool ok = inList ? u->InLink(*n, k, nullptr, &v) : u->OutLink(*n, k, nullptr, &v);
        if (ok && (v & kLink28) == (link28 & kLink28)) return true;
    }
    return false;
}

// ---------------------------------------------------------------- rectangles and shapes

int CRPDBControl::GetRegionsInRect(uint32_t level, const _NE_Rect_Ex_t& rect, uint32_t* count,
                                   _RPDB_RegionRef_t* out) {
    // Works in two modes. With out null it counts the regions and ignores the incoming *count;
    // with out set, *count is the capacity going in and the number written coming out.
    // GetLinksInRect calls it once in each mode.
    if (!count || level >= static_cast<uint32_t>(kRPLevelCount)) return RPDB_BAD_ARGUMENT;
    const uint32_t cap = *count;
    uint32_t n = 0;
    // District numbers start at 1, so slot 0 of m_districts is not visited.
    for (uint32_t d = 1; d <= static_cast<uint32_t>(kRPDistrictCount); ++d) {
        const District& dist = m_districts[d];
        // A district without a header or without a table for this level is passed over and is no
        // error.
        if (!dist.headerSize || !dist.hasRegionTable[level]) continue;
        const CRPRegionTable& t = dist.regionTable[level];
        for (uint32_t r = 0; r < t.entries.size(); ++r) {
            const _RPDB_RegionTableEntry_t& e = t.entries[r];
            _NE_Rect_Ex_t box{e.left, e.top, e.right, e.bottom};
            if (!NE_IsRectExIntersect(&box, &rect)) continue;
            if (out) {
                // Reached only when one more region hits than fits. The first cap entries are
                // valid, and the code tells the caller that the list is incomplete.
                if (n >= cap) {
                    *count = cap;
                    return RPDB_TRUNCATED;
                }
                out[n] = _RPDB_RegionRef_t{static_cast<uint8_t>(d), static_cast<uint8_t>(level),
                                           static_cast<uint16_t>(r)};
            }
            ++n;
        }
    }
    *count = n;
    return RPDB_OK;
}

// Collects the links of one level whose shape touches the rectangle. With out null it counts every
// hit; with out set it writes three words per link and stops storing at the capacity, still
// returning RPDB_OK, so a *count equal to the capacity may mean that more links were there.
int CRPDBControl::GetLinksInRect(uint32_t level, const _NE_Rect_Ex_t& rect, uint32_t* count, uint32_t* out) {
    if (!count || level >= static_cast<uint32_t>(kRPLevelCount)) return RPDB_BAD_ARGUMENT;
    const uint32_t cap = *count;
    if (out) std::memset(out, 0, sizeof(uint32_t) * 3 * cap);
    *count = 0;
    uint32_t regionCount = 0;
    GetRegionsInRect(level, rect, &regionCount, nullptr);
    // No region under the rectangle is a failure, while regions without a touching link give
    // RPDB_OK and a count of 0. AttachByHeading passes the failure on; AttachNearest treats it as
    // no links and widens its square.
    if (regionCount == 0) return RPDB_FAILED;
    std::vector<_RPDB_RegionRef_t> regions;
    try {
        regions.resize(regionCount);
    } catch (const std::bad_alloc&) {
        return RPDB_NO_MEMORY;
    }
    // The first call set regionCount to the number of hits in the same tables, so it is now the
    // exact capacity and this call cannot be truncated.
    GetRegionsInRect(level, rect, &regionCount, regions.data());
    uint32_t n = 0;
    for (uint32_t i = 0; i < regionCount; ++i) {
        const _RPDB_RegionRef_t& reg = regions[i];
        // The two caches are apart: loading the calc unit leaves the region
        // unit in place.
        const CRPRegionUnit* ru = GetRegionUnit(reg.district, reg.level, reg.region);
        const CRPCalcUnit* cu = GetCalcUnit(reg.district, reg.level, reg.region);
        // Both units are needed: the region unit holds the shapes and the calc unit holds the link
        // ids. A region with one of them unreadable drops out, and the other regions still count.
        if (!ru || !cu) continue;
        for (uint32_t k = 0; k < ru->RegionLinkCount(); ++k) {
            const _RPDB_RegionLink_t* rl = ru->RegionLink(k);
            if (!ShapeHitsRect(*ru, rl->shapeIndex, rect)) continue;
            const _RPDB_CalcLink_t* link = cu->Link(rl->calcLinkIndex);
            // A region link without a calc link has no id to report, so it is left out of the
            // count as well.
            if (!link) continue;
            if (out) {
                if (n < cap) {
                    std::memcpy(out + 3 * n, link->linkId, sizeof link->linkId);
                    ++n;
                }
            } else {
                ++n;
            }
        }
    }
    *count = n;
    return RPDB_OK;
}

// Tests the bounding box of each segment, not the segment itself, so it can accept a near miss. A
// segment from (0, 0) to (100, 100) hits a rectangle spanning x 80 to 90 and y 10 to 20, though
// the line passes beside it. Callers that need the true distance project the point afterwards.
bool CRPDBControl::ShapeHitsRect(const CRPRegionUnit& unit, uint32_t shapeIndex, const _NE_Rect_Ex_t& rect) {
    // Walked point by point: the rectangle queries test every link of
    // every unit they touch.
    bool hit = false, first = true;
    int32_t px = 0, py = 0;
    unit.ForEachShapePoint(shapeIndex, [&](int32_t x, int32_t y) {
        // The first point has no predecessor and so forms no segment; a shape of a single point
        // hits nothing.
        if (!first) {
            _NE_Rect_Ex_t box{std::min(px, x), std::max(py, y), std::max(px, x), std::min(py, y)};
            hit = NE_IsRectExIntersect(&box, &rect);
        }
        first = false;
        px = x;
        py = y;
        // The walk has to end at the first hit, because the next segment would overwrite the flag.
        return !hit;
    });
    return hit;
}

// Delivers a shape in the direction of travel: stored order when forward is set, reversed
// otherwise. The points are decoded before the output is cleared, so an unreadable shape leaves
// the caller's deque as it was.
int CRPDBControl::GetShapePoints(int forward, const CRPRegionUnit& unit, uint32_t shapeIndex,
                                 CRPDeque<_NE_Pos_Ex_t>* out) {
    if (!out) return RPDB_BAD_ARGUMENT;
    const _RPDB_Shape_t* s = unit.Shape(shapeIndex);
    if (!s) return RPDB_BAD_ARGUMENT;
    RPShapePoints points;
    try {
        if (!unit.ShapePoints(shapeIndex, &points)) return RPDB_FAILED;
    } catch (const std::bad_alloc&) {
        return RPDB_NO_MEMORY;
    }
    out->Clear();
    const int n = static_cast<int>(points.size());
    int rc = out->Init(n + 1, 1, __FILE__, __LINE__);
    if (rc != RPDB_OK) return rc;
    for (const auto& p : points)
        if (!out->PushBack(_NE_Pos_Ex_t{p.first, p.second})) return RPDB_NO_MEMORY;
    if (!forward) {
        // Swaps inwards from both ends; with an odd number of points the middle one stays where it
        // is.
        for (int i = 0, j = n - 1; i < j; ++i, --j) std::swap(*(*out)[static_cast<unsigned>(i)], *(*out)[static_cast<unsigned>(j)]);
    }
    return RPDB_OK;
}

// Projects a point, given in 1e-5 degree, onto a shape. The result -2 means that there was nothing
// to project onto (no output, or fewer than two points). The callers here treat that value alone
// as failure and accept the other codes, which are also kept in out->code.
int CRPDBControl::ProjectToShape(int32_t x, int32_t y, const RPShapePoints& shape, _RPDB_ShapeProjection_t* out) {
    if (!out || shape.size() < 2 || shape.size() > 0x7FFFFFFF) return -2;
    std::vector<_NE_Pos_t> deg;
    deg.reserve(shape.size());
    for (const auto& p : shape) deg.push_back(_NE_Pos_t{p.first / 100000.0, p.second / 100000.0});
    _NE_Pos_t pos{x / 100000.0, y / 100000.0}, foot{0, 0};
    double minDist = 0, along = 0, inSeg = 0;
    int seg = 0;
    int code = NE_ProjectPosToShape(&pos, deg.data(), static_cast<int>(deg.size()), &foot, &minDist, &seg, &along,
                                    &inSeg);
    out->foot = _NE_Pos_Ex_t{static_cast<int32_t>(std::llround(foot.x * 100000.0)),
                             static_cast<int32_t>(std::llround(foot.y * 100000.0))};
    // Two distances are kept: this one as the projection measured it, and the geographic one below
    // in metres. The attach functions and the name search compare the metres.
    out->distanceUnits = minDist;
    out->distance = NE_GetGeoDistance(&pos, &foot);
    out->segment = seg;
    out->distAlong = along;
    out->shapeLength = 0;
    // The whole shape is summed in the fast distance so that distAlong can be turned into a share
    // of it; FillRecord then applies that share to the stored link length.
    for (std::size_t i = 0; i + 1 < deg.size(); ++i) out->shapeLength += NE_GetFastDistance(&deg[i], &deg[i + 1]);
    out->distInSegment = inSeg;
    out->code = code;
    // This is the bearing of the segment holding the foot point, in stored point order. A caller
    // considering travel the other way has to add 180 degrees. Reading seg + 1 relies on the shape
    // having at least two points, which was checked at the top.
    out->bearing = NE_GetBearing(&deg[static_cast<std::size_t>(seg)], &deg[static_cast<std::size_t>(seg) + 1]);
    return code;
}

// Takes degrees, unlike the attach functions, which get 1e-5 degree. The limits keep the integer
// arithmetic in range: 1e4 degrees is 1e9 units, and the largest radius adds 20000 * 50 = 1e6,
// still under the int32_t limit of about 2.147e9.
bool CRPDBControl::HasLinkAround(double x, double y, int32_t radius) {
    int32_t ux = 0, uy = 0;
    if (radius < 0 || radius > kLastRadius * 50 || !std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e4 ||
        std::fabs(y) > 1e4)
        return false;
    ux = static_cast<int32_t>(x * 100000.0);
    uy = static_cast<int32_t>(y * 100000.0);
    uint32_t count = kRectQueryCapacity;
    // No output buffer is passed, so the query merely counts and the capacity plays no part.
    return GetLinksInRect(0, SquareAround(ux, uy, radius), &count, nullptr) == RPDB_OK && count > 0;
}

// ---------------------------------------------------------------- attaching route points

int CRPDBControl::FillCandidate(const uint32_t linkId[3], int32_t x, int32_t y, Candidate* c) {
    // Gathers what the attach functions need about one link. Running out of memory is reported as
    // such because callers pass it on; every other trouble becomes RPDB_FAILED. The pointer rl is
    // still used after the region unit is fetched, which works because that is the same unit, and
    // the calc link is read last.
    std::memcpy(c->linkId, linkId, sizeof c->linkId);
    RPLinkRef ref = RPUnpackLinkId(linkId);
    const _RPDB_RegionLink_t* rl = nullptr;
    int rc = GetRegionLink(ref.district, ref.level, ref.region, ref.regionLink, &rl);
    if (rc != RPDB_OK) return RPDB_FAILED;
    c->regionLink = *rl;
    const CRPRegionUnit* u = GetRegionUnit(ref.district, ref.level, ref.region);
    if (!u) return RPDB_FAILED;
    RPShapePoints points;
    try {
        if (!u->ShapePoints(rl->shapeIndex, &points)) return RPDB_FAILED;
    } catch (const std::bad_alloc&) {
        return RPDB_NO_MEMORY;
    }
    if (ProjectToShape(x, y, points, &c->proj) == -2) return RPDB_FAILED;
    if (CopyLinkById(linkId, &c->link) != RPDB_OK) return RPDB_FAILED;
    return RPDB_OK;
}

namespace {

// Writes one projection record. The fields historicHeading and confidence are not touched, so
// callers either start from a copy of an existing record or set them afterwards.
void FillRecord(_RP_ProjRecord_t* r, int32_t x, int32_t y, float speed, float heading, double bearing,
                const uint32_t linkId[3], uint32_t length, uint32_t direction, const _RPDB_ShapeProjection_t& p) {
    r->x = x / 100000.0;
    r->y = y / 100000.0;
    r->speed = speed;
    r->heading = heading;
    r->bearing = static_cast<float>(bearing);
    r->footX = p.foot.x;
    r->footY = p.foot.y;
    // Fractions of a metre are dropped. A distance beyond 32 bits is capped first, since
    // converting it directly would be undefined.
    r->distance = p.distance > 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(p.distance);
    std::memcpy(r->linkId, linkId, sizeof r->linkId);
    r->linkLength = static_cast<uint16_t>(length);
    // The fast distance along the shape runs about 5 % short of the stored
    // length: measured in it, a foot on the link's far node would lie short
    // of that node, and the link's end items would cost metres that are not
    // driven. The share of the shape is what the record keeps.
    double along = p.shapeLength > 0 ? p.distAlong * length / p.shapeLength : p.distAlong;
    // With a shape length of 950, a foot at 475 and a stored length of 1000, the share gives 475 *
    // 1000 / 950 = 500. The clamp holds the result between 0 and the link length, so that the
    // remainder towards the far node does not become negative.
    along = std::min<double>(std::max(along, 0.0), length);
    // Rounded: a foot on the far node is the whole length, not a metre less.
    r->distAlong = static_cast<uint16_t>(std::lround(along));
    r->segmentIndex = static_cast<uint32_t>(p.segment);
    // This is the link's own direction code, which tells the ways it is open to travel, not the
    // direction chosen for the route. BuildEndItems reads it back in that sense.
    r->direction = direction;
}

}  // namespace

// Turns a route point into the items from which the search starts (origin set) or at which it
// ends, and records the projection in proj. The ties list is emptied at once and filled by
// AttachNearest alone, so for the other kinds it comes back empty.
int CRPDBControl::AttachRouteNode(const _RP_RoutePoint_t* point, float speed, float heading, float historicHeading,
                                  float confidence, int origin, CRPDeque<_RP_RelationVertexItem_t>* out,
                                  _RP_ProjRecord_t* proj, std::vector<_RP_ProjRecord_t>* ties) {
    if (!point || !out || !proj) return RPDB_BAD_ARGUMENT;
    if (ties) ties->clear();
    switch (point->kind) {
        // A node point is not attached to a link here: the caller gets a zeroed record and a
        // failure.
        case kRPPointNode:
            std::memset(proj, 0, sizeof *proj);
            return RPDB_FAILED;
        case kRPPointMatched:
            // The point was matched earlier, so no search is made. Its stored projection is reused
            // and the items are rebuilt from it.
            std::memcpy(proj, &point->proj, sizeof *proj);
            return BuildEndItems(proj, origin, out);
        case kRPPointPosition:
            // The heading is used only when the car moves and the heading has some confidence; a
            // parked car or a poor fix falls back to the nearest link. A speed or confidence that
            // is not a number fails the comparison and takes the fallback too.
            if (speed >= 0.5f && confidence >= 0.1f)
                return AttachByHeading(point, speed, heading, historicHeading, confidence, origin, out, proj);
            return AttachNearest(point, speed, heading, origin, out, proj, ties);
        default:
            return RPDB_FAILED;
    }
}

// Searches growing squares and stops at the first radius that yields an ordinary road. Candidates
// fall into two classes: class 0 for ordinary roads, and class 1 for upper or preferred ones,
// which are held back and used when no ordinary road is found or when it is too far off.
int CRPDBControl::AttachNearest(const _RP_RoutePoint_t* point, float speed, float heading, int origin,
                                CRPDeque<_RP_RelationVertexItem_t>* out, _RP_ProjRecord_t* proj,
                                std::vector<_RP_ProjRecord_t>* ties) {
    int32_t x = 0, y = 0;
    if (!UnitsToInt(point->pos.x, &x) || !UnitsToInt(point->pos.y, &y)) return RPDB_BAD_ARGUMENT;
    std::vector<uint32_t> ids;
    try {
        ids.resize(3 * kRectQueryCapacity);
    } catch (const std::bad_alloc&) {
        return RPDB_NO_MEMORY;
    }
    // Preferred links are looked for only at the last destination.
    const bool classify = (m_searchFlags & kRPSearchFlagLastSection) && point->pos.kind == 1 && origin == 0;
    // The suffix is the class. Class 1 results carry over from one radius to the next, whereas a
    // class 0 result ends the search at the radius where it appears.
    bool have0 = false, have1 = false;
    double d0 = 0, d1 = 0;
    // Starts as a copy so that the fields FillRecord leaves alone carry over if this record later
    // replaces *proj.
    _RP_ProjRecord_t rec1 = *proj;
    // The other links as near as the output's: a point on a junction lies
    // on all of them, and taking only the first would start the route on a
    // road that may not lead where it has to go.
    std::vector<_RP_ProjRecord_t> same;
    for (int32_t radius = kFirstRadius; radius <= kLastRadius; radius = NextRadius(radius)) {
        uint32_t count = kRectQueryCapacity;
        if (GetLinksInRect(0, SquareAround(x, y, radius), &count, ids.data()) != RPDB_OK) count = 0;
        // One or two links are too few to choose from, so the square is widened even when one of
        // them is close. The same limit holds in AttachByHeading.
        if (count < 3) continue;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t* id = &ids[3 * i];
            const _RPDB_RegionLink_t* rlp = nullptr;
            if (GetRegionLinkById(id, &rlp) != RPDB_OK) return RPDB_FAILED;
            // Copied because the lookups below may load other region units before the last use of
            // rl.
            const _RPDB_RegionLink_t rl = *rlp;
            if (RPRegionWord8::Decode(rl.word8).unattached) continue;
            const RPRegionWord4 w4 = RPRegionWord4::Decode(rl.word4);
            const uint32_t roadClass = w4.roadClass;
            if ((m_searchFlags & kRPSearchFlagAvoidSome) &&
                ((w4.attr & kRPAttrAvoidable) || roadClass == 8 || roadClass == 9))
                continue;
            _RPDB_CalcLink_t link;
            if (CopyLinkById(id, &link) != RPDB_OK) return RPDB_FAILED;
            int cls = 0;
            if (classify) {
                // The preferred-start attribute alone puts a link in class 1, whatever its road
                // class.
                cls = (w4.attr & kRPAttrPreferredStart) ? 1 : 0;
                // Road classes 0 and 1 also go to class 1, provided that neither excluding
                // attribute is set, neither end node has flag 31 and no flagged link adjoins.
                // TouchesFlaggedLink reads two nodes with their links, so it stands last and runs
                // only if the cheaper tests pass.
                if (roadClass <= 1) {
                    _RPDB_CalcNode_t s, e;
                    if (CopyNodeById(link.startNode, &s) != RPDB_OK || CopyNodeById(link.endNode, &e) != RPDB_OK)
                        return RPDB_FAILED;
                    if (!(w4.attr & (kRPAttrService | kRPAttrNotPreferredStart)) && !RPNodeFlag31(s) &&
                        !RPNodeFlag31(e) && !TouchesFlaggedLink(id))
                        cls = 1;
                }
            }
            Candidate c;
            int rc = FillCandidate(id, x, y, &c);
            if (rc == RPDB_NO_MEMORY) return rc;
            if (rc != RPDB_OK) return RPDB_FAILED;
            // Ordinary roads near a destination win over the upper roads for
            // a place beside them; a point on an upper road is at that road.
            // A reroute's destination is the end of the route it replaces, on
            // the road that route ended on: moved onto a road nearby, the new
            // route ended somewhere else and the car that arrived was never
            // told so.
            if (cls == 1 && c.proj.distance <= kOnRoadMetres) cls = 0;
            const uint32_t length = RPRegionLinkLength(c.regionLink);
            if (cls == 0) {
                // A link has to be nearer by more than the tie margin to take over. With d0 = 12
                // m, one at 11.9 m replaces it and one at 12.0005 m joins the ties.
                if (!have0 || c.proj.distance < d0 - kTieMetres) {
                    FillRecord(proj, x, y, speed, heading, c.proj.bearing, id, length, RPLinkDirection(c.link),
                               c.proj);
                    d0 = c.proj.distance;
                    have0 = true;
                    // The collected links were tied with the old distance and are now farther than
                    // the new nearest one.
                    same.clear();
                } else if (c.proj.distance <= d0 + kTieMetres && same.size() < kMaxTiedLinks &&
                           !SameLink(proj->linkId, id)) {
                    bool known = false;
                    // A link reported twice by the rectangle query must not be entered twice, as
                    // each entry adds its own start or end items.
                    for (const _RP_ProjRecord_t& t : same) known = known || SameLink(t.linkId, id);
                    if (!known) {
                        _RP_ProjRecord_t t = *proj;
                        FillRecord(&t, x, y, speed, heading, c.proj.bearing, id, length, RPLinkDirection(c.link),
                                   c.proj);
                        same.push_back(t);
                    }
                }
            } else if (!have1 || c.proj.distance < d1) {
                // No ties are kept for class 1; the first of several equally near links stays.
                FillRecord(&rec1, x, y, speed, heading, c.proj.bearing, id, length, RPLinkDirection(c.link), c.proj);
                d1 = c.proj.distance;
                have1 = true;
            }
        }
        if (have0) {
            // An ordinary road at 450 m gives way to an upper road at 30 m, but one at 300 m is
            // kept, because it lies within the 400 m limit.
            if (have1 && d1 < d0 && d0 > kPreferredSwitchMetres) {
                *proj = rec1;
                return BuildEndItems(proj, origin, out);
            }
            // The nearest link's result is not final: if it yields no item but a tied link does,
            // the attachment still succeeds.
            int rc = BuildEndItems(proj, origin, out);
            for (const _RP_ProjRecord_t& t : same) {
                // A tied link that cannot be travelled from (or to) the
                // point adds no item and is no failure.
                if (BuildEndItems(&t, origin, out) == RPDB_OK) {
                    // Only ties that produced items are reported, so the caller's list matches
                    // what was pushed to out.
                    if (ties) ties->push_back(t);
                    rc = RPDB_OK;
                }
            }
            return rc;
        }
    }
    // No radius gave an ordinary road, so the best class 1 link is used at whatever distance it
    // lies, or the search reports that nothing is near.
    if (!have1) return RPDB_NO_LINK_NEAR;
    *proj = rec1;
    return BuildEndItems(proj, origin, out);
}

// Picks the link and travel direction that best fit position, heading and past heading. Both
// directions of each link are scored and the lowest score wins. The first radius with an
// acceptable candidate ends the search, so a better-aligned link farther out is not considered.
int CRPDBControl::AttachByHeading(const _RP_RoutePoint_t* point, float speed, float heading, float historicHeading,
                                  float confidence, int origin, CRPDeque<_RP_RelationVertexItem_t>* out,
                                  _RP_ProjRecord_t* proj) {
    int32_t x = 0, y = 0;
    if (!UnitsToInt(point->pos.x, &x) || !UnitsToInt(point->pos.y, &y)) return RPDB_BAD_ARGUMENT;
    // Weights of distance, current heading and historic heading, for speeds of 5 and above. The
    // slower bands lean on distance, and below a speed of 1 the historic heading has no weight in
    // the score.
    double wDist = 4, wHead = 3, wHist = 3;
    if (speed < 1) {
        wDist = 4, wHead = 1, wHist = 0;
    } else if (speed < 2) {
        wDist = 4, wHead = 1, wHist = 1;
    } else if (speed < 5) {
        wDist = 6, wHead = 1, wHist = 1;
    }
    // The surer the heading, the narrower the allowed deviation: a confidence of 0.75 gives 45
    // degrees, and 0.1 gives 162.
    const double maxDev = (1.0 - confidence) * 180.0;
    std::vector<uint32_t> ids;
    try {
        ids.resize(3 * kRectQueryCapacity);
    } catch (const std::bad_alloc&) {
        return RPDB_NO_MEMORY;
    }
    for (int32_t radius = kFirstRadius; radius <= kLastRadius; radius = NextRadius(radius)) {
        uint32_t count = kRectQueryCapacity;
        int rc = GetLinksInRect(0, SquareAround(x, y, radius), &count, ids.data());
        if (rc != RPDB_OK) return rc;
        if (count < 3) continue;
        bool have = false;
        double best = 0;
        int bestDirection = 1;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t* id = &ids[3 * i];
            const _RPDB_RegionLink_t* rl = nullptr;
            if (GetRegionLinkById(id, &rl) != RPDB_OK) return RPDB_FAILED;
            if (RPRegionWord8::Decode(rl->word8).unattached) continue;
            Candidate c;
            rc = FillCandidate(id, x, y, &c);
            if (rc == RPDB_NO_MEMORY) return rc;
            if (rc != RPDB_OK) return RPDB_FAILED;
            const uint32_t code = RPLinkDirection(c.link);
            // Direction 1 travels the link from start to end, 0 the other way.
            for (int direction = 1; direction >= 0; --direction) {
                // Code 3 closes a link from start to end and code 2 closes it from end to start;
                // other codes leave both ways open.
                if ((direction == 1 && code == 3) || (direction == 0 && code == 2)) continue;
                const double b = direction ? c.proj.bearing : Normalised(c.proj.bearing + 180.0);
                const double dh = NE_GetAngleDiff(b, heading), dq = NE_GetAngleDiff(b, historicHeading);
                // Agreement with either heading is enough to stay in; a candidate is dropped when
                // it deviates too far from both.
                if (dh > maxDev && dq > maxDev) continue;
                // Worked example with weights 4, 3, 3: 25 m away gives 4 * 25 / 50 = 2, a heading
                // 60 degrees off gives 3 * (1 - 0.5) = 1.5, and an exact historic heading adds 0,
                // for a score of 3.5.
                const double score = wDist * c.proj.distance / 50.0 + wHead * (1.0 - std::cos(dh * kDegToRad)) +
                                     wHist * (1.0 - std::cos(dq * kDegToRad));
                // On equal scores the earlier candidate stays. Written as a negation, the test
                // also refuses a score that is not a number once a candidate is held.
                if (have && !(score < best)) continue;
                have = true;
                best = score;
                bestDirection = direction;
                // The record keeps the bearing of the chosen travel direction but the link's own
                // direction code, which is why bestDirection is carried separately.
                FillRecord(proj, x, y, speed, heading, b, id, RPRegionLinkLength(c.regionLink), code, c.proj);
                proj->historicHeading = historicHeading;
                proj->confidence = confidence;
            }
        }
        // At the origin the car is already heading one way, so just the node ahead is offered. A
        // destination may be approached from either end that the link's direction allows.
        if (have) return origin ? BuildDirectedItem(proj, bestDirection, out) : BuildEndItems(proj, 0, out);
    }
    return RPDB_NO_LINK_NEAR;
}

// Packs node and link properties into the item so that later steps need not load the node again.
// GrowFishTree, for instance, finds the junction's transitions from the first index and count
// stored here.
uint32_t CRPDBControl::ItemFlags(const _RPDB_CalcNode_t& node, uint32_t direction, uint32_t roadClass,
                                 bool endNode) {
    uint32_t f = endNode ? kRPItemEndNode : 0;
    if (RPNodeFlag22(node)) f |= kRPItemNodeFlag22;
    if (RPNodeFlag23(node)) f |= kRPItemNodeFlag23;
    f |= kRPItemFirstTransition.Put(RPNodeFirstTransition(node));
    f |= kRPItemTransitionCount.Put(RPNodeTransitionCount(node));
    f |= kRPItemDirection.Put(direction);
    if (RPNodeFlag31(node)) f |= kRPItemNodeFlag31;
    if (roadClass == 7) f |= kRPItemClass7;
    return f;
}

// Returns 1 when the item was stored and 0 when the deque refused it, so callers can add the
// results up and treat a sum of zero as failure.
int CRPDBControl::PushItem(const uint32_t linkId[3], const _RPDB_CalcNode_t& node, uint32_t direction,
                           uint32_t roadClass, bool endNode, uint32_t turnValue, uint32_t cost,
                           CRPDeque<_RP_RelationVertexItem_t>* out) {
    _RP_RelationVertexItem_t item;
    std::memcpy(item.linkId, linkId, sizeof item.linkId);
    item.nodeId[0] = node.id[0];
    item.nodeId[1] = node.id[1];
    item.flags = ItemFlags(node, direction, roadClass, endNode);
    item.turnValue = turnValue;
    item.cost = cost;
    return out->PushBack(item) ? 1 : 0;
}

// Builds up to two items, one for each end node the link's direction allows, each costing the part
// of the link between that node and the foot point. On a link of 1000 with the foot at 300, the
// start node costs 300 and the end node 700, for an origin and a destination alike.
int CRPDBControl::BuildEndItems(const _RP_ProjRecord_t* proj, int origin, CRPDeque<_RP_RelationVertexItem_t>* out) {
    if (!proj || !out) return RPDB_BAD_ARGUMENT;
    _RPDB_CalcLink_t link;
    _RPDB_CalcNode_t s, e;
    // All three records are copies, since reading the end nodes may evict the link's unit.
    if (CopyLinkById(proj->linkId, &link) != RPDB_OK || CopyNodeById(link.startNode, &s) != RPDB_OK ||
        CopyNodeById(link.endNode, &e) != RPDB_OK)
        return RPDB_FAILED;
    const uint32_t code = proj->direction & 3;
    const uint32_t length = proj->linkLength;
    // The record may come from outside with a matched point; the cap keeps length - along from
    // wrapping round in unsigned arithmetic.
    const uint32_t along = std::min<uint32_t>(proj->distAlong, length);
    const uint32_t dir = RPLinkDirection(link), cls = RPLinkRoadClass(link);
    int pushed = 0;
    if (origin) {
        // Travel leaves the foot point.
        if (code != 2) pushed += PushItem(proj->linkId, s, dir, cls, false, 0, along, out);
        // Leaving towards the end node is travel from start to end, which code 3 forbids; towards
        // the start node it is code 2 that forbids it.
        if (code != 3) pushed += PushItem(proj->linkId, e, dir, cls, true, 0, length - along, out);
    } else {
        // Travel arrives at the foot point.
        if (code != 2) pushed += PushItem(proj->linkId, e, dir, cls, true, 0, length - along, out);
        // Coming from the start node is again travel from start to end. Compared with the origin,
        // the same code therefore guards the opposite node.
        if (code != 3) pushed += PushItem(proj->linkId, s, dir, cls, false, 0, along, out);
    }
    return pushed ? RPDB_OK : RPDB_FAILED;
}

// Single-ended form of BuildEndItems for a known travel direction: endNode set means towards the
// link's end. It does not look at the direction code, so the caller must have ruled out closed
// directions, as AttachByHeading does while scoring.
int CRPDBControl::BuildDirectedItem(const _RP_ProjRecord_t* proj, int endNode,
                                    CRPDeque<_RP_RelationVertexItem_t>* out) {
    if (!proj || !out) return RPDB_BAD_ARGUMENT;
    _RPDB_CalcLink_t link;
    _RPDB_CalcNode_t n;
    if (CopyLinkById(proj->linkId, &link) != RPDB_OK ||
        CopyNodeById(endNode ? link.endNode : link.startNode, &n) != RPDB_OK)
        return RPDB_FAILED;
    const uint32_t length = proj->linkLength;
    const uint32_t along = std::min<uint32_t>(proj->distAlong, length);
    int pushed = PushItem(proj->linkId, n, RPLinkDirection(link), RPLinkRoadClass(link), endNode != 0, 0,
                          endNode ? length - along : along, out);
    return pushed ? RPDB_OK : RPDB_FAILED;
}

// ---------------------------------------------------------------- expansion

int CRPDBControl::CheckTurnEntries(const uint32_t* turns, uint32_t turnCount, uint32_t inPos, uint32_t outPos,
                                   int* forbidden, uint32_t* value) {
    *forbidden = 0;
    *value = 0;
    // A node without turn entries allows every pair, with a turn value of 0.
    if (turnCount == 0) return RPDB_OK;
    for (uint32_t k = 0; k < turnCount; ++k) {
        const uint32_t e = turns[k];
        // The first entry naming the pair decides and the rest are not read. Kind 2 permits the
        // turn and supplies its value; kind 1 forbids it.
        if (RPTurnInPos(e) != inPos || RPTurnOutPos(e) != outPos) continue;
        if (RPTurnKind(e) == 2) *value = RPTurnValue(e);
        else if (RPTurnKind(e) == 1) *forbidden = 1;
        return RPDB_OK;
    }
    // A pair no entry names: a forbidden-turn list allows it, a
    // permitted-turn list forbids it.
    const uint32_t last = turns[turnCount - 1];
    // The kind of the last entry stands for the whole list. If the list holds one kind 2 entry for
    // the pair (0, 1), asking for (0, 2) is forbidden; were that entry of kind 1, the same
    // question would be allowed. The value is set even on a forbidden pair, and TurnValueOf passes
    // it on.
    if (RPTurnKind(last) == 2) {
        *forbidden = 1;
        *value = RPTurnValue(last);
    }
    return RPDB_OK;
}

// Positions are places in the node's in-list and out-list, not link ids. From the record passed in
// only the id is used; the node is looked up again because its turn list has to be read from the
// unit.
int CRPDBControl::CheckTurn(const _RPDB_CalcNode_t* node, uint32_t inPos, uint32_t outPos, int* forbidden,
                            uint32_t* value) {
    if (!node || !forbidden || !value) return RPDB_BAD_ARGUMENT;
    // Read in place, as a node copy would read it: nothing below looks
    // anything else up.
    const RPNodeRef ref = RPUnpackNodeId(node->id);
    const _RPDB_CalcNode_t* n = nullptr;
    int rc = GetNode(ref.district, ref.level, ref.region, ref.index, &n);
    if (rc != RPDB_OK) return rc;
    const CRPCalcUnit* u = GetCalcUnit(ref.district, ref.level, ref.region);
    if (!u) return RPDB_FAILED;
    CRPCalcUnit::NodeLists lists;
    if (!u->Lists(*n, &lists)) return RPDB_FAILED;
    return CheckTurnEntries(lists.turns, lists.turnCount, inPos, outPos, forbidden, value);
}

// Pushes one item for each link that can be taken from the item's node, and possibly a second one
// on a higher level through PushNeighbour. Backward expansion asks which links lead to the node.
// The node is worked on as a copy because the loop may load other units.
int CRPDBControl::ExpandNode(const _RP_RelationVertexItem_t* item, uint32_t distance, int forward,
                             CRPDeque<_RP_RelationVertexItem_t>* out) {
    if (!item || !out) return RPDB_BAD_ARGUMENT;
    NodeCopy nc;
    int rc = ReadNodeCopy(item->nodeId, &nc);
    if (rc != RPDB_OK) return rc;
    const uint32_t c = item->linkId[0] & kLink28;
    const bool through = RPNodeIsThrough(nc.node);
    // Forward the search arrives by an in-list link and leaves by the
    // out-list; backward the two lists change places.
    const uint32_t* arriving = forward ? nc.inIds : nc.outIds;
    const uint32_t arrivingCount = forward ? nc.inCount : nc.outCount;
    const uint32_t* leaving = forward ? nc.outIds : nc.inIds;
    const uint32_t leavingCount = forward ? nc.outCount : nc.inCount;
    // Position of the arriving link in its list, which the turn entries refer to. An ordinary node
    // that does not list the arriving link is an error; a through-node has no turns to check, so
    // the search is skipped there.
    uint32_t p = 0;
    if (!through) {
        while (p < arrivingCount && (arriving[p] & kLink28) != c) ++p;
        if (p == arrivingCount) return RPDB_FAILED;
    }
    // The deque may already hold items from earlier calls, so success is judged by growth, not by
    // size. RPDB_NOT_OPEN means that the node was read but no way on was found.
    const int before = out->GetSize();
    for (uint32_t i = 0; i < leavingCount; ++i) {
        const _RPDB_CalcLink_t* lp = nullptr;
        rc = GetCalcLink(nc.ref.district, nc.ref.level, nc.ref.region, leaving[i], &lp);
        if (rc != RPDB_OK) return rc;
        const _RPDB_CalcLink_t link = *lp;
        if (IsAvoidedLink(&link)) continue;
        // A link of road class 7 can be entered only from another class 7 link, which the flag on
        // the arriving item records.
        if (RPLinkRoadClass(link) == 7 && !(item->flags & kRPItemClass7)) continue;
        uint32_t turnValue = 0;
        if (!through) {
            int forbidden = 0;
            // Turn entries are stored as in-position, out-position in the direction of driving.
            // Searching backward, the arriving link is the one in the out-list, so the two
            // positions are swapped.
            CheckTurnEntries(nc.turns, nc.turnCount, forward ? p : i, forward ? i : p, &forbidden, &turnValue);
            if (forbidden) continue;
        }
        _RPDB_CalcNode_t s, e;
        if (InUnitOf(link.startNode, nc.ref) && InUnitOf(link.endNode, nc.ref)) {
            // Both ends in the unit just asked for the link: the two node
            // lookups would ask for it again, and nothing else in between.
            const CRPCalcUnit* u = GetCalcUnit(nc.ref.district, nc.ref.level, nc.ref.region);
            if (!u) return RPDB_FAILED;
            const uint32_t si = RPUnpackNodeId(link.startNode).index, ei = RPUnpackNodeId(link.endNode).index;
            // Here the nodes are taken from the unit by index, without the lookup by id, so the
            // indices are checked against the node count first.
            if (si >= u->NodeCount() || ei >= u->NodeCount()) return RPDB_BAD_ARGUMENT;
            s = *u->Node(si);
            e = *u->Node(ei);
        } else {
            if ((rc = CopyNodeById(link.startNode, &s)) != RPDB_OK) return rc;
            if ((rc = CopyNodeById(link.endNode, &e)) != RPDB_OK) return rc;
        }
        const _RPDB_CalcNode_t* target = nullptr;
        const uint32_t code = RPLinkDirection(link);
        if (through) {
            // The road goes on past a through-node: leave by whichever end
            // the arriving link does not touch.
            if (LinkInList(link.startNode, c, forward))
                target = &e;
            else if (LinkInList(link.endNode, c, forward))
                target = &s;
        } else {
            // The link is taken from whichever end is this node, provided its direction code
            // allows it. Forward, leaving at the start needs a link open from start to end (not
            // code 3). Backward, the node must be where the link arrives, so that same code is
            // tested when the node is at the end.
            const bool atStart = SameNode(nc.node.id, link.startNode), atEnd = SameNode(nc.node.id, link.endNode);
            if (forward) {
                if (atStart) target = code != 3 ? &e : nullptr;
                else if (atEnd) target = code != 2 ? &s : nullptr;
            } else {
                if (atEnd) target = code != 3 ? &s : nullptr;
                else if (atStart) target = code != 2 ? &e : nullptr;
            }
        }
        // Reached for a link closed in the needed direction, or one whose ends do not match the
        // node.
        if (!target) continue;
        PushNeighbour(&nc.node, &link, target, forward, distance, target == &e, turnValue, out);
    }
    return out->GetSize() > before ? RPDB_OK : RPDB_NOT_OPEN;
}

// Pushes the neighbour itself and, if the search has come far enough, one extra item for the same
// step on a higher level. The extra item stands beside the basic one and does not replace it.
// Failing to find it is no error.
int CRPDBControl::PushNeighbour(const _RPDB_CalcNode_t* current, const _RPDB_CalcLink_t* link,
                                const _RPDB_CalcNode_t* target, int forward, uint32_t distance, int endNode,
                                uint32_t turnValue, CRPDeque<_RP_RelationVertexItem_t>* out) {
    (void)forward;
    if (!link || !target || !current || !out) return RPDB_BAD_ARGUMENT;
    PushItem(link->linkId, *target, RPLinkDirection(*link), RPLinkRoadClass(*link), endNode != 0, turnValue,
             RPLinkLength(*link), out);

    // Long enough searches move up to the next level the two nodes share.
    const RPNodeRef a = RPUnpackNodeId(current->id), b = RPUnpackNodeId(target->id);
    // Both nodes must exist on a level for the step to move there, so the lower of their two top
    // levels is the limit.
    const uint32_t top = std::min(a.topLevel, b.topLevel), cur = std::min(a.level, b.level);
    for (uint32_t i = cur + 1; i <= top && i < static_cast<uint32_t>(kRPLevelCount); ++i) {
        // This level asks for a greater distance than has been covered. The loop tries the next
        // one, and the first level that passes is the only one attempted, as every path below
        // leaves the loop.
        if (PromotionDistance(b.district, i) >= distance) continue;
        if (RPNodeIsThrough(*current) || RPNodeIsThrough(*target) || RPNodeFlag22(*current) || RPNodeFlag22(*target))
            break;
        uint32_t up[3] = {0, 0, 0}, ca[2], cb[2];
        // TransferLink can return RPDB_OK with a zeroed id when no single link joins the two nodes
        // up there; both words are tested for that reason.
        if (TransferLink(current->id, target->id, i, up, ca, cb) != RPDB_OK || (up[0] == 0 && up[1] == 0)) break;
        _RPDB_CalcLink_t upLink;
        _RPDB_CalcNode_t upNode;
        if (CopyLinkById(up, &upLink) != RPDB_OK || CopyNodeById(cb, &upNode) != RPDB_OK) break;
        PushItem(upLink.linkId, upNode, RPLinkDirection(upLink), RPLinkRoadClass(upLink), endNode != 0, turnValue,
                 RPLinkLength(upLink), out);
        break;
    }
    return RPDB_OK;
}

// ---------------------------------------------------------------- level transfer and turns

int CRPDBControl::Counterpart(const uint32_t id[2], uint32_t t, _RPDB_CalcNode_t* out) {
    // Finds the node that stands for this one on level t. On its own level that is the node
    // itself; otherwise the district's node map, indexed by node number, gives the region and
    // index on level t.
    const RPNodeRef ref = RPUnpackNodeId(id);
    if (ref.level == t) {
        const _RPDB_CalcNode_t* n = nullptr;
        int rc = GetNode(ref.district, t, ref.region, ref.index, &n);
        if (rc != RPDB_OK) return rc;
        *out = *n;
        return RPDB_OK;
    }
    // Preset to the no-entry value, which is also tested after a successful lookup: a node may
    // simply not exist on that level.
    uint32_t entry = kRPNoNodeMapEntry;
    int rc = GetNodeMapEntry(ref.district, t, ref.number, &entry);
    if (rc != RPDB_OK) return rc;
    if (entry == kRPNoNodeMapEntry) return RPDB_FAILED;
    const _RPDB_CalcNode_t* n = nullptr;
    rc = GetNode(ref.district, t, RPNodeMapRegion(entry), RPNodeMapIndex(entry), &n);
    if (rc != RPDB_OK) return rc;
    *out = *n;
    return RPDB_OK;
}

int CRPDBControl::Hop(const _RPDB_CalcNode_t& n, uint32_t linkOut[3], _RPDB_CalcNode_t* far) {
    // Crosses a cut between units. From the through-node n it takes n's one link, finds the twin
    // among that link's ends, then reads the twin's first link. That link names n as its end at
    // the cut, and its other end is the far node returned. The link handed back is the one on the
    // twin's side.
    if (!RPNodeIsThrough(n)) return RPDB_BAD_ARGUMENT;
    NodeCopy nc;
    int rc = ReadNodeCopy(n.id, &nc);
    if (rc != RPDB_OK) return rc;
    uint32_t single = 0;
    // A link open one way may stand in just one of the two lists, so the out-list is consulted
    // when the in-list does not hold exactly one.
    if (nc.inCount == 1)
        single = nc.inIds[0];
    else if (nc.outCount == 1)
        single = nc.outIds[0];
    else
        return RPDB_FAILED;
    const _RPDB_CalcLink_t* lp = nullptr;
    if ((rc = GetCalcLink(nc.ref.district, nc.ref.level, nc.ref.region, single, &lp)) != RPDB_OK) return rc;
    const _RPDB_CalcLink_t l = *lp;
    // The twin of the through-node: whichever end of its link is one.
    _RPDB_CalcNode_t s, e;
    if ((rc = CopyNodeById(l.startNode, &s)) != RPDB_OK) return rc;
    const _RPDB_CalcNode_t* m = nullptr;
    if (RPNodeIsThrough(s)) {
        m = &s;
    } else {
        if ((rc = CopyNodeById(l.endNode, &e)) != RPDB_OK) return rc;
        if (!RPNodeIsThrough(e)) return RPDB_FAILED;
        m = &e;
    }
    NodeCopy mc;
    if ((rc = ReadNodeCopy(m->id, &mc)) != RPDB_OK) return rc;
    uint32_t mid = 0;
    if (mc.inCount > 0)
        mid = mc.inIds[0];
    else if (mc.outCount > 0)
        mid = mc.outIds[0];
    else
        return RPDB_FAILED;
    if ((rc = GetCalcLink(mc.ref.district, mc.ref.level, mc.ref.region, mid, &lp)) != RPDB_OK) return rc;
    const _RPDB_CalcLink_t ml = *lp;
    const uint32_t* farId = nullptr;
    // The twin's link has to lead back to n; if neither end is n, the pair does not belong
    // together and the hop fails.
    if (SameNode(ml.startNode, n.id))
        farId = ml.endNode;
    else if (SameNode(ml.endNode, n.id))
        farId = ml.startNode;
    else
        return RPDB_FAILED;
    if ((rc = CopyNodeById(farId, far)) != RPDB_OK) return rc;
    std::memcpy(linkOut, ml.linkId, sizeof ml.linkId);
    return RPDB_OK;
}

// Finds the node on the other side of a cut. A candidate end must be a through-node at exactly the
// same coordinates as this one, so the ordinary node at the link's other end is not mistaken for
// the twin.
int CRPDBControl::TwinNode(const uint32_t id[2], uint32_t twin[2]) {
    if (!id || !twin) return RPDB_BAD_ARGUMENT;
    const RPNodeRef ref = RPUnpackNodeId(id);
    const _RPDB_CalcNode_t* n = nullptr;
    int rc = GetNode(ref.district, ref.level, ref.region, ref.index, &n);
    if (rc != RPDB_OK) return rc;
    if (!RPNodeIsThrough(*n)) return RPDB_FAILED;
    const CRPCalcUnit* u = GetCalcUnit(ref.district, ref.level, ref.region);
    if (!u) return RPDB_FAILED;
    // A cut's one link names the twin as its end there.
    uint32_t idx = 0;
    if (!u->InLink(*n, 0, &idx) && !u->OutLink(*n, 0, &idx)) return RPDB_FAILED;
    const _RPDB_CalcLink_t* lp = u->Link(idx);
    if (!lp) return RPDB_FAILED;
    // Copies: the lookups below may load other units and evict this one.
    const _RPDB_CalcLink_t link = *lp;
    // Taken out now for the same reason as the link: n points into a unit that the lookups below
    // may evict.
    const int32_t x = n->x, y = n->y;
    for (const uint32_t* end : {link.startNode, link.endNode}) {
        if (SameNode(end, id)) continue;
        const _RPDB_CalcNode_t* t = nullptr;
        // An end that cannot be read is passed over, so the other end still gets its chance.
        if (GetNodeById(end, &t) != RPDB_OK || !t) continue;
        if (RPNodeIsThrough(*t) && t->x == x && t->y == y) {
            twin[0] = end[0];
            twin[1] = end[1];
            return RPDB_OK;
        }
    }
    return RPDB_FAILED;
}

int CRPDBControl::TransferLink(const uint32_t a[2], const uint32_t b[2], uint32_t t, uint32_t linkOut[3],
                               uint32_t aOut[2], uint32_t bOut[2]) {
    // Looks for the single link on level t that joins the counterparts of a and b. There are three
    // cases: both counterparts are through-nodes, one is, or neither is. The outputs aOut and bOut
    // are optional and, once both counterparts are found, are set even if no link is.
    if (!a || !b || !linkOut || t >= static_cast<uint32_t>(kRPLevelCount)) return RPDB_BAD_ARGUMENT;
    std::memset(linkOut, 0, sizeof(uint32_t) * 3);
    _RPDB_CalcNode_t na, nb;
    int rc = Counterpart(a, t, &na);
    if (rc != RPDB_OK) return rc;
    if ((rc = Counterpart(b, t, &nb)) != RPDB_OK) return rc;
    if (aOut) std::memcpy(aOut, na.id, sizeof na.id);
    if (bOut) std::memcpy(bOut, nb.id, sizeof nb.id);
    const bool ta = RPNodeIsThrough(na), tb = RPNodeIsThrough(nb);
    if (ta && tb) {
        uint32_t la[3], lb[3];
        _RPDB_CalcNode_t fa, fb;
        if ((rc = Hop(na, la, &fa)) != RPDB_OK) return rc;
        if ((rc = Hop(nb, lb, &fb)) != RPDB_OK) return rc;
        _RPDB_CalcLink_t link;
        // Each hop yields a link and the node beyond the cut. The link from one side is the answer
        // if it touches the node that the other side reached, and the test is then made the other
        // way round.
        if (CopyLinkById(la, &link) == RPDB_OK && (SameNode(link.startNode, fb.id) || SameNode(link.endNode, fb.id))) {
            std::memcpy(linkOut, la, sizeof la);
            return RPDB_OK;
        }
        if (CopyLinkById(lb, &link) == RPDB_OK && (SameNode(link.startNode, fa.id) || SameNode(link.endNode, fa.id))) {
            std::memcpy(linkOut, lb, sizeof lb);
            return RPDB_OK;
        }
        // No joining link, yet not an error: linkOut is still zeroed from the start, and the
        // caller has to look at it.
        return RPDB_OK;
    }
    if (ta || tb) {
        _RPDB_CalcNode_t far;
        return Hop(ta ? na : nb, linkOut, &far);
    }
    NodeCopy ca, cb;
    // Both nodes are copied with their lists, because loading the second may evict the unit of the
    // first.
    if ((rc = ReadNodeCopy(na.id, &ca)) != RPDB_OK) return rc;
    if ((rc = ReadNodeCopy(nb.id, &cb)) != RPDB_OK) return rc;
    auto common = [](const uint32_t* x, uint32_t nx, const uint32_t* y, uint32_t ny, uint32_t* hit) {
        for (uint32_t i = 0; i < nx; ++i)
            for (uint32_t j = 0; j < ny; ++j)
                if ((x[i] & kLink28) == (y[j] & kLink28)) {
                    *hit = x[i];
                    return true;
                }
        return false;
    };
    uint32_t hit = 0;
    // A link from a to b is preferred: one in the out-list of a and the in-list of b. If there is
    // none, the opposite direction is tried.
    if (!common(ca.outIds, ca.outCount, cb.inIds, cb.inCount, &hit) &&
        !(ca.inCount > 0 && common(ca.inIds, ca.inCount, cb.outIds, cb.outCount, &hit)))
        return RPDB_FAILED;
    const _RPDB_CalcLink_t* lp = nullptr;
    if ((rc = GetCalcLink(ca.ref.district, ca.ref.level, ca.ref.region, hit, &lp)) != RPDB_OK) return rc;
    std::memcpy(linkOut, lp->linkId, sizeof lp->linkId);
    return RPDB_OK;
}

int CRPDBControl::GetTurnValue(const uint32_t node[2], uint32_t arrivingDistrict, uint32_t arrivingRegion,
                               uint32_t arrivingLink, uint32_t leavingDistrict, uint32_t leavingRegion,
                               uint32_t leavingLink, uint32_t* value) {
    if (!node || !value) return RPDB_BAD_ARGUMENT;
    *value = 0;
    NodeCopy nc;
    int rc = ReadNodeCopy(node, &nc);
    if (rc != RPDB_OK) return rc;
    return TurnValueOf(nc, arrivingDistrict, arrivingRegion, arrivingLink, leavingDistrict, leavingRegion, leavingLink,
                       value);
}

int CRPDBControl::TurnValueOf(const NodeCopy& n, uint32_t arrivingDistrict, uint32_t arrivingRegion,
                              uint32_t arrivingLink, uint32_t leavingDistrict, uint32_t leavingRegion,
                              uint32_t leavingLink, uint32_t* value) {
    *value = 0;
    // A through-node is a mere cut in a road, where no turn is made, so the value is 0.
    if (RPNodeIsThrough(n.node)) return RPDB_OK;
    // List entries name links of the node's own unit.
    auto find = [&](const uint32_t* ids, uint32_t count, uint32_t d, uint32_t r, uint32_t link, uint32_t* pos) {
        // A link of another district or region cannot stand in these lists. Its 28 bits might
        // still equal those of a local link, so the unit is compared before the ids.
        if (d != n.ref.district || r != n.ref.region) return false;
        for (uint32_t k = 0; k < count; ++k)
            if ((ids[k] & kLink28) == (link & kLink28)) {
                *pos = k;
                return true;
            }
        return false;
    };
    uint32_t p = 0, q = 0;
    if (!find(n.inIds, n.inCount, arrivingDistrict, arrivingRegion, arrivingLink, &p) ||
        !find(n.outIds, n.outCount, leavingDistrict, leavingRegion, leavingLink, &q))
        return RPDB_FAILED;
    // The flag is needed for the call but not handed on: this function reports the turn's value,
    // not whether the turn is allowed.
    int forbidden = 0;
    return CheckTurnEntries(n.turns, n.turnCount, p, q, &forbidden, value);
}

// Looks at the links entering the start node and those leaving the end node, that is, the ones
// before and after this link when driven from start to end. Links above road class 1 are not
// examined, and unreadable data also gives false.
bool CRPDBControl::TouchesFlaggedLink(const uint32_t linkId[3]) {
    if (!linkId) return false;
    const _RPDB_RegionLink_t* rl = nullptr;
    if (GetRegionLinkById(linkId, &rl) != RPDB_OK || RPRegionLinkClass(*rl) > 1) return false;
    _RPDB_CalcLink_t link;
    if (CopyLinkById(linkId, &link) != RPDB_OK) return false;
    // One heap copy serves both nodes in turn. The list ids are read from the copy, so the link
    // lookups in the loop may load other units freely.
    std::unique_ptr<NodeCopy> nc(new (std::nothrow) NodeCopy());
    if (!nc) return false;
    auto anyFlagged = [&](const uint32_t* nodeId, bool inList) {
        if (ReadNodeCopy(nodeId, nc.get()) != RPDB_OK) return false;
        const uint32_t* ids = inList ? nc->inIds : nc->outIds;
        const uint32_t n = inList ? nc->inCount : nc->outCount;
        const RPNodeRef ref = nc->ref;
        for (uint32_t k = 0; k < n; ++k) {
            const _RPDB_CalcLink_t* l = nullptr;
            if (GetCalcLink(ref.district, ref.level, ref.region, ids[k], &l) == RPDB_OK &&
                RPLinkAttr::Decode(l->attr).flag14)
                return true;
        }
        return false;
    };
    return anyFlagged(link.startNode, true) || anyFlagged(link.endNode, false);
}

// ---------------------------------------------------------------- link tree and link info

int CRPDBControl::GetLinkInfo(const uint32_t linkId[3], uint32_t direction, _RP_RelationVertexItem_t* out) {
    if (!linkId || !out) return RPDB_BAD_ARGUMENT;
    _RPDB_CalcLink_t link;
    int rc = CopyLinkById(linkId, &link);
    if (rc != RPDB_OK) return rc;
    // Direction 1 means travel from start to end, so the item stands at the end node; any other
    // value puts it at the start node.
    const uint32_t* nodeId = direction == 1 ? link.endNode : link.startNode;
    _RPDB_CalcNode_t node;
    if ((rc = CopyNodeById(nodeId, &node)) != RPDB_OK) return rc;
    // Cost and turn value stay zero. The flags are built here without ItemFlags, so the node flags
    // 22, 23 and 31 are not carried in this item.
    std::memset(out, 0, sizeof *out);
    std::memcpy(out->linkId, linkId, sizeof out->linkId);
    out->nodeId[0] = nodeId[0];
    out->nodeId[1] = nodeId[1];
    out->flags = (direction == 1 ? kRPItemEndNode : 0) | kRPItemFirstTransition.Put(RPNodeFirstTransition(node)) |
                 kRPItemTransitionCount.Put(RPNodeTransitionCount(node)) | kRPItemDirection.Put(RPLinkDirection(link)) |
                 (RPLinkRoadClass(link) == 7 ? kRPItemClass7 : 0);
    return RPDB_OK;
}

// Creates a tree link with its shape in travel order and returns its place in the tree through
// index. With a linkId the calc id comes from it; with null the link was passed inside a junction,
// and its calc id is looked up or stays 0.
int CRPDBControl::AddTreeLink(CFishLinkTree* tree, uint32_t d, uint32_t l, uint32_t r, const CRPRegionUnit& unit,
                              uint32_t regionLink, int forward, int roadClass, double length, const uint32_t* linkId,
                              int* index) {
    const _RPDB_RegionLink_t* rl = unit.RegionLink(regionLink);
    if (!rl) return RPDB_FAILED;
    CRPDeque<_NE_Pos_Ex_t> shape;
    int rc = GetShapePoints(forward, unit, rl->shapeIndex, &shape);
    if (rc != RPDB_OK) return rc;
    uint32_t calcId = linkId ? (linkId[0] & kLink28) : 0;
    if (!linkId) {
        // A region link walked through a junction: name it by its calc link
        // when it has one.
        const CRPCalcUnit* cu = GetCalcUnit(d, l, r);
        if (cu && rl->calcLinkIndex < cu->LinkCount()) calcId = cu->LinkIdOf(rl->calcLinkIndex);
    }
    FishLink* fl = NNew(FishLink, 1);
    if (!fl) return RPDB_NO_MEMORY;
    fl->Init(static_cast<int32_t>(d), static_cast<int32_t>(l), static_cast<int32_t>(r),
             static_cast<int32_t>(regionLink), static_cast<int32_t>(calcId), forward ? 1 : 0, shape);
    fl->SetClassAndLength(roadClass, length);
    // On success the tree takes over the object; on any other result it still belongs to this
    // function and has to be freed here.
    if (tree->AddLink(fl, index) != 1) {
        NDelete(fl);
        return RPDB_NO_MEMORY;
    }
    return RPDB_OK;
}

int CRPDBControl::BuildFishLinkTree(const _RP_RelationVertexItem_t* item, int budget, int depth, CFishLinkTree* tree) {
    if (!item || !tree) return RPDB_BAD_ARGUMENT;
    // The item is the link the car is on, and travel continues from its node. The budget is a
    // length in the unit of the link lengths, and the depth decides whether sharp turns are
    // filtered in the first step.
    return GrowFishTree(*item, budget, depth, tree);
}

// Adds every way on from the item's node and recurses while the budget lasts. The tree keeps a
// stack of parents: a link is pushed before what follows it is added and popped afterwards, so
// each neighbour starts from the same parent. A path is recorded at its last link.
int CRPDBControl::GrowFishTree(const _RP_RelationVertexItem_t& item, int budget, int depth, CFishLinkTree* tree) {
    // Heading of travel arriving at the item's node.
    const RPLinkBearing bw = RPLinkBearing::Decode(item.linkId[2]);
    // Bearings are stored in tens of degrees and point from start to end. Arriving at the start
    // node means driving against them, so a stored 9 becomes 90 + 180 = 270.
    int reference =
        (item.flags & kRPItemEndNode) ? static_cast<int>(bw.end) * 10 : static_cast<int>(bw.start) * 10 + 180;
    NE_NormalizeAngleInt(&reference);

    CRPDeque<_RP_RelationVertexItem_t> neighbours;
    if (neighbours.Init(16, 5, __FILE__, __LINE__) != RPDB_OK) return RPDB_NO_MEMORY;
    // A dead end also counts as failure here. The calling level then sees that no path was added
    // and ends the path at its own link.
    if (ExpandNode(&item, 1000, 1, &neighbours) != RPDB_OK) return RPDB_FAILED;
    const RPNodeRef at = RPUnpackNodeId(item.nodeId);

    for (int k = 0; k < neighbours.GetSize(); ++k) {
        const _RP_RelationVertexItem_t n = *neighbours[static_cast<unsigned>(k)];
        const RPLinkRef ref = RPUnpackLinkId(n.linkId);
        const _RPDB_RegionLink_t* rlp = nullptr;
        if (GetRegionLinkById(n.linkId, &rlp) != RPDB_OK) return RPDB_FAILED;
        _RPDB_CalcLink_t link;
        if (CopyLinkById(n.linkId, &link) != RPDB_OK) return RPDB_FAILED;
        const bool toEnd = (n.flags & kRPItemEndNode) != 0;
        // Up to depth 1 every way on is kept; deeper in the tree, sharp turns are cut to hold down
        // the number of branches.
        if (depth > 1) {
            const RPLinkBearing bearing = RPLinkBearing::Decode(link.linkId[2]);
            // Heading when entering the neighbour. Driven towards its end, that is the start
            // bearing; driven towards its start, it is the end bearing turned round.
            int heading = toEnd ? static_cast<int>(bearing.start) * 10 : static_cast<int>(bearing.end) * 10 + 180;
            NE_NormalizeAngleInt(&heading);
            const int turn = NE_GetAngleDiffInt(heading, reference);
            // With plenty of budget left, all but near U-turns pass (up to 160 degrees); once it
            // falls below 51, only bends of up to 60 degrees do.
            if (turn > (budget < 51 ? 60 : 160)) continue;
        }

        // Region links the junction walks through between the two links.
        int pushed = 0, taken = 0;
        const _RPDB_Transition_t* tp = nullptr;
        if (FindTransition(at.district, at.level, at.region, RPItemFirstTransition(item.flags),
                           RPItemTransitionCount(item.flags), item.linkId, n.linkId, &tp) == RPDB_OK &&
            tp) {
            const _RPDB_Transition_t tr = *tp;
            const CRPRegionUnit* unit = GetRegionUnit(at.district, at.level, at.region);
            for (uint32_t e = 0; unit && e < tr.count; ++e) {
                uint32_t entry = 0;
                if (!unit->TransitionEntry(tr.firstEntry + e, &entry)) break;
                const RPTransitionEntry passed = RPTransitionEntry::Decode(entry);
                const uint32_t index = passed.index;
                const _RPDB_RegionLink_t* rl = unit->RegionLink(index);
                if (!rl) break;
                const int length = static_cast<int>(RPRegionLinkLength(*rl));
                int idx = 0;
                int rc = AddTreeLink(tree, at.district, at.level, at.region, *unit, index, passed.forward,
                                     static_cast<int>(RPRegionLinkClass(*rl)), length, nullptr, &idx);
                if (rc == RPDB_NO_MEMORY) return rc;
                if (rc != RPDB_OK) break;
                // Each passed link becomes the parent of the next, so the chain through the
                // junction lies between the two roads. The count in pushed says how many to pop
                // later.
                tree->PushParent(idx);
                ++pushed;
                // Junction links use up the budget but cannot drive it below zero. With 100 left
                // and lengths of 30 and 90, the deductions are 30 and 70; taken then holds 100,
                // which is given back before the next neighbour.
                const int sub = std::min(budget, length);
                budget -= sub;
                taken += sub;
            }
        }

        const int length = static_cast<int>(RPLinkLength(link));
        // Fetched anew because the neighbour may lie in another region than the junction.
        const CRPRegionUnit* unit = GetRegionUnit(ref.district, ref.level, ref.region);
        int idx = 0;
        int rc = unit ? AddTreeLink(tree, ref.district, ref.level, ref.region, *unit, ref.regionLink, toEnd ? 1 : 0,
                                    static_cast<int>(RPLinkKind(link)), length, n.linkId, &idx)
                      : RPDB_FAILED;
        if (rc == RPDB_NO_MEMORY) return rc;
        if (rc == RPDB_OK) {
            // A link of no length cannot use up the budget: it ends the path
            // rather than letting a loop of such links recurse for ever.
            if (length > 0 && length < budget) {
                tree->PushParent(idx);
                // The path count shows whether the deeper levels recorded anything. If not,
                // because of a dead end, a failure or every turn being filtered out, the path ends
                // at this link.
                const int paths = tree->GetPathCount();
                rc = GrowFishTree(n, budget - length, depth + 1, tree);
                tree->PopParent();
                if (rc == RPDB_NO_MEMORY) return rc;
                if (tree->GetPathCount() == paths) tree->AddPath(idx);
            } else {
                tree->AddPath(idx);
            }
        }
        // Runs even if the neighbour itself could not be added, so that the parent stack and the
        // budget are as before for the next one.
        for (int i = 0; i < pushed; ++i) tree->PopParent();
        budget += taken;
    }
    return RPDB_OK;
}

// ---------------------------------------------------------------- nearest road name

int CRPDBControl::GetNearestRoadName(double x, double y, unsigned short* buffer, uint32_t* length) {
    // On entry *length must be the non-zero size of the buffer; both are handed to GetName at the
    // end. The position is in degrees.
    if (!buffer || !length || *length == 0) return RPDB_BAD_ARGUMENT;
    int32_t px = 0, py = 0;
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e4 || std::fabs(y) > 1e4)
        return RPDB_BAD_ARGUMENT;
    px = static_cast<int32_t>(x * 100000.0);
    py = static_cast<int32_t>(y * 100000.0);

    // Only the first level-0 region holding the position is examined. Its
    // unit is read straight from the file, away from the engine's caches,
    // under the lock that the engine thread's reads also take.
    std::unique_ptr<CRPRegionUnit> unit;
    uint32_t district = 0, maxShape = 0;
    {
        std::lock_guard<std::mutex> lock(m_ioLock);
        if (!m_meshLoaded) return RPDB_FAILED;
        bool found = false;
        for (uint32_t d = 1; d <= static_cast<uint32_t>(kRPDistrictCount) && !found; ++d) {
            const District& dist = m_districts[d];
            if (!dist.headerSize || !dist.hasRegionTable[0]) continue;
            const std::vector<_RPDB_RegionTableEntry_t>& entries = dist.regionTable[0].entries;
            for (uint32_t r = 0; r < entries.size(); ++r) {
                const _RPDB_RegionTableEntry_t& e = entries[r];
                // Borders are inclusive, so a position on the edge shared by two regions belongs
                // to the first one found. A road just across the border is not seen, even if it is
                // nearer.
                if (px < e.left || px > e.right || py < e.bottom || py > e.top) continue;
                found = true;
                district = d;
                // Copied while the lock is held, as the scan below runs without it.
                maxShape = dist.header.header.maxShapePoints;
                // The unit is this function's own, not a cached one, so the scan can go on after
                // the lock is released.
                unit.reset(ReadRegionUnit(d, 0, r, false));
                break;
            }
        }
    }
    // Covers both a position outside every region and a unit that could not be read.
    if (!unit) return RPDB_FAILED;

    RPShapePoints points;
    bool have = false;
    double best = 0;
    uint32_t nameIndex = 0;
    for (uint32_t k = 0; k < unit->RegionLinkCount(); ++k) {
        const _RPDB_RegionLink_t* rl = unit->RegionLink(k);
        try {
            if (!unit->ShapePoints(rl->shapeIndex, &points)) continue;
        } catch (const std::bad_alloc&) {
            return RPDB_NO_MEMORY;
        }
        // A shape with more points than the district's header declares as its maximum is passed
        // over.
        if (points.size() > maxShape) continue;
        _RPDB_ShapeProjection_t p;
        if (ProjectToShape(px, py, points, &p) == -2) continue;
        if (!have || p.distance < best) {
            have = true;
            best = p.distance;
            nameIndex = rl->nameIndex;
        }
    }
    // The limit is strict: a road at exactly 500 m gives no name. The negated form also turns away
    // a distance that is not a number.
    if (!have || !(best < kNearestNameMetres)) return RPDB_FAILED;
    return GetName(district, nameIndex, buffer, length);
}

}  // namespace navi
