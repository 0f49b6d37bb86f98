/*
 * Match gathers the route links around a fix, has EvaluateLink weigh each, and hands the lightest
 * fit to Fill, which turns it into result fields. EvaluateLink calls FindNearestCross before
 * weighing, because the distance to a crossing scales the weight. Each match leaves state for the
 * next: the link to search from, the last offset and position, and the fix that gives the movement
 * course. Init and SetRoute must come before Match; a call that returns 2 leaves that state as it
 * was.
 */
#include "engine/guidance/map_match/src/RouteMatchSimple.h"

#include <cmath>
#include <cstring>

#include "engine/guidance/map_match/src/MMConfig.h"
#include "engine/guidance/map_match/src/MapMatch.h"
#include "engine/guidance/map_match/src/RoadMatch.h"
#include "engine/guidance/route_plan/Route.h"
#include "engine/guidance/util/NaviGeo.h"
#include "engine/guidance/util/NaviLog.h"

namespace navi {

namespace {

constexpr int kSimpleTrace = 4;  // carries positions: below what the engine log prints
constexpr double kSimpleDegToRad = 0.01745329251994329;
// How far the offsets of a position extrapolated along the route may place
// it from where it matched: the two measure the link alike but for rounding.
constexpr double kOwnOffsetsSlackMetres = 10.0;

double Trunc(double v) { return v > 0 ? std::floor(v) : 0.0; }

// Clamps before converting, because casting a double outside the range of uint32_t is undefined in
// C++. NaN fails the first test and gives 0.
uint32_t TruncU32(double v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(v);
}

}  // namespace

// The route is borrowed, so it must stay alive while matches run on it. Only the flags are
// cleared: the old fix, offset and position remain, but are read only behind those flags.
void CRouteMatchSimple::SetRoute(CRoute* route) {
    m_route = route;
    m_lastLink = _RP_LinkIdx_t{0, 0, 0, 0};
    m_hasPrevFix = false;
    m_hasPrev = false;
}

int CRouteMatchSimple::EvaluateLink(const CRPLink& link, const _GPS_Item_t& item, double fixWeight,
                                    _MM_MatchLink_Info_t* fit, bool* crossFound) const {
    if (!fit || !m_config || !m_route) return 0;
    *fit = _MM_MatchLink_Info_t{};
    const _NE_Pos_t pos{item.x, item.y};
    if (!MM_FitShape(pos, item.angle, link.shapes.GetData(), link.GetShapePointCount(), fit)) return 0;
    _RP_LinkIdx_t li{};
    link.GetLinkIdx(li);
    // MM_FitShape is given only points, so the link's place on the route is added here; the
    // lookups below read it.
    fit->linkIdx.leg = li.leg;
    fit->linkIdx.step = li.step;
    fit->linkIdx.link = li.link;
    fit->linkIdx.isLast = m_route->IsLastShapeIdx(fit->linkIdx);

    // The course of the movement since the last fix against the segment.
    fit->lineAngleDiff = 0;
    // A fix that moved less than 1e-6 in both coordinates gives no usable course; the difference
    // then stays 0 and adds nothing to the weight.
    if (m_hasPrevFix && !(std::fabs(m_prevFix.x - pos.x) < 1e-6 && std::fabs(m_prevFix.y - pos.y) < 1e-6))
        fit->lineAngleDiff = NE_GetAngleDiff(fit->segBearing, NE_GetBearing(&m_prevFix, &pos));

    double a = 0, p = 0, l = 0;
    MM_GetSpeedFactors(*m_config, item.speed, false, &a, &p, &l);
    const double footDist = NE_GetLinkDistToShape(m_route, &fit->linkIdx) + fit->segDist;
    const bool found = FindNearestCross(link, footDist, fit);
    if (crossFound) *crossFound = found;

    // Near a crossing the route is less certain: posWeightFactors scale it.
    double m = 1.0;
    const _tamor_vi::CVArray<_Position_Weight_Factor_t>& pw = m_config->posWeightFactors;
    // Runs from the last entry down, so the list must rise by disToCross. With limits 50, 120 and
    // 2147483647 and factors 2.0, 0.5 and 1.0, a crossing at 80 m passes the last two entries and
    // stops at 50, giving 0.5.
    for (int i = pw.GetSize() - 1; i >= 0 && fit->crossDist < pw[i].disToCross; --i) m = pw[i].factor;

    // At 12 m/s the factors are 4, 3 and 3. With a datum distance of 50, an angleDiff of 60, a
    // projDist of 20 and no movement course, the sum is 4 x 0.5 + 20 x 3 / 50 = 3.2 before
    // scaling.
    fit->weight = MM_LinkWeight(a, p, l, fit->angleDiff, fit->projDist, fit->lineAngleDiff, m_config->weightDatumDist) *
                  m * fixWeight;
    fit->roadClass = link.GetRoadClass();
    fit->linkBias = link.GetLinkBias();
    fit->linkLength = link.GetLength();
    return 1;
}

// Walks the route both ways from the matched link until a crossing, the route's end or the limit.
// The limit is tested before a link is added, so a sum may pass it: 50 m before a link's end with
// limit 120, a further 100 m link makes 150 and a crossing at its end still counts.
bool CRouteMatchSimple::FindNearestCross(const CRPLink& link, double footDist, _MM_MatchLink_Info_t* fit) const {
    const _tamor_vi::CVArray<_Position_Weight_Factor_t>& pw = m_config->posWeightFactors;
    const double limit = pw.GetSize() > 0 ? pw[pw.GetSize() - 1].disToCross : 0.0;
    _RP_LinkIdx_t self{};
    link.GetLinkIdx(self);

    // A crossing is the end of a link that other links leave from.
    double ahead = link.GetLength() - footDist;
    if (ahead < 0) ahead = 0;
    bool aheadFound = false;
    _RP_LinkIdx_t aheadIdx = self;
    if (link.GetOutLinkNum() != 0) {
        aheadFound = true;
    } else {
        _RP_LinkIdx_t idx = self;
        CRPLink* next = nullptr;
        while (ahead < limit) {
            if (m_route->GetNextLinkIdx(idx) != 1 || m_route->GetLinkByIdx(idx, next) != 1 || !next) {
                ahead = limit;
                break;
            }
            ahead += next->GetLength();
            if (next->GetOutLinkNum() != 0) {
                aheadFound = true;
                aheadIdx = idx;
                break;
            }
        }
    }

    double behind = footDist;
    bool behindFound = false;
    _RP_LinkIdx_t behindIdx = self;
    {
        _RP_LinkIdx_t idx = self;
        CRPLink* prev = nullptr;
        while (behind < limit) {
            if (m_route->GetPrevLinkIdx(idx) != 1 || m_route->GetLinkByIdx(idx, prev) != 1 || !prev) {
                behind = limit;
                break;
            }
            // The previous link ends where this walk now stands, so it is tested before its length
            // is added. From 80 m into the third of three 100 m links, with a crossing only at the
            // end of the first, the walk finds it at 180.
            if (prev->GetOutLinkNum() != 0) {
                behindFound = true;
                behindIdx = idx;
                break;
            }
            behind += prev->GetLength();
        }
    }

    // Behind wins a tie, and also stands when nothing was found ahead. If the walk behind met no
    // crossing either, the matched link itself is named and the method returns false.
    const bool useAhead = aheadFound && ahead < behind;
    const _RP_LinkIdx_t& at = useAhead ? aheadIdx : behindIdx;
    fit->crossKnown = 1;
    fit->crossAhead = useAhead ? 1 : 0;
    fit->crossDist = useAhead ? ahead : behind;
    fit->crossOtherDist = useAhead ? behind : ahead;
    fit->crossLinkIdx[0] = at.leg;
    fit->crossLinkIdx[1] = at.step;
    fit->crossLinkIdx[2] = at.link;
    fit->crossLinkIdx[3] = m_route->IsLastLinkIdx(at);
    return useAhead || behindFound;
}

int CRouteMatchSimple::Match(const _Location_Result_t* fix, _Match_Result_t* result) {
    if (!fix || !result || !m_config || !m_route || !m_route->IsValid()) return 2;
    const _GPS_Item_t item = fix->item;
    const double fixWeight = fix->fixWeight;
    const _NE_Pos_t pos{item.x, item.y};

    _tamor_vi::CVArray<const CRPLink*> links;
    _tamor_vi::CVArray<_MM_MatchLink_Info_t> fits;
    _tamor_vi::CVArray<int> found;
    double r = m_config->gpsLinkMatchRadius;
    for (int attempt = 0; attempt < 3 && fits.GetSize() == 0; ++attempt, r *= 2) {
        const _NE_Rect_t rect{pos.x - r, pos.y - r, pos.x + r, pos.y + r};
        m_route->GetLinksNearRect(m_lastLink, rect, links);
        for (int i = 0; i < links.GetSize(); ++i) {
            _MM_MatchLink_Info_t fit{};
            bool cross = false;
            if (!links[i] || !EvaluateLink(*links[i], item, fixWeight, &fit, &cross)) continue;
            fits.Add(fit);
            found.Add(cross ? 1 : 0);
        }
    }
    if (fits.GetSize() == 0) return 2;

    int best = -1;
    // Ties keep the earlier link. Should no weight lie under 10000, the first fit is taken, so a
    // fix near the route still gets a match.
    for (int i = 0; i < fits.GetSize(); ++i)
        if (fits[i].weight < 10000 && (best < 0 || fits[i].weight < fits[best].weight)) best = i;
    if (best < 0) best = 0;
    const _MM_MatchLink_Info_t& w = fits[best];
    NLog(kSimpleTrace, "[%f,%f,%d][%f,%f,%f=%f][%f]\n", w.foot.x, w.foot.y, fits.GetSize(), w.angleDiff, w.projDist,
         w.lineAngleDiff, w.weight, w.crossDist);

    // Fill compares with the previous match, so it must run before the m_prev members are
    // overwritten below.
    Fill(w, item, result);
    if (found[best]) {
        CRPLink* cross = nullptr;
        const _RP_LinkIdx_t at{w.crossLinkIdx[0], w.crossLinkIdx[1], w.crossLinkIdx[2], w.crossLinkIdx[3]};
        if (m_route->GetLinkByIdx(at, cross) == 1 && cross) cross->UpdateNearestDist(w.crossDist, item.tick);
    }

    m_lastLink = _RP_LinkIdx_t{w.linkIdx.leg, w.linkIdx.step, w.linkIdx.link, 0};
    m_hasPrev = true;
    m_prevShapeIdx = result->shapeIdx;
    // Taken from the result, not the fit, so a held offset stays the bar for the next fix: after
    // 50, fixes at 45 and then 48 on that segment both give 50.
    m_prevOffset = result->offsetOnShape;
    m_prevMatchedPos = MM_MatchedPos(*result);
    // A fix that has hardly moved does not replace the old one, so slow movement adds up until it
    // gives a course.
    if (!m_hasPrevFix || NE_GetPlaneDistance(&m_prevFix, &pos) > 1.0) {
        m_prevFix = pos;
        m_hasPrevFix = true;
    }
    return 1;
}

void CRouteMatchSimple::Fill(const _MM_MatchLink_Info_t& w, const _GPS_Item_t& item, _Match_Result_t* result) const {
    _Match_Result_t& r = *result;
    r.shapeIdx = w.linkIdx;
    int abs = 0;
    r.absShapeIdx = m_route->GetAbsShapeIdx(w.linkIdx, abs) == 1 ? abs : 0;
    std::memset(r.roadName, 0, sizeof r.roadName);
    CRPLink* link = nullptr;
    if (m_route->GetLinkByIdx(_RP_LinkIdx_t{w.linkIdx.leg, w.linkIdx.step, w.linkIdx.link, 0}, link) == 1 && link) {
        _tamor_vi::CVString name;
        link->GetName(name);
        const int n = name.GetLength() < 31 ? name.GetLength() : 31;
        for (int i = 0; i < n; ++i) r.roadName[i] = name.GetAt(i);
    }
    r.matchedAngle = static_cast<float>(w.segBearing);
    r.angleDiff = static_cast<float>(w.angleDiff);
    r.linkLength = w.linkLength;

    if (item.source == 4) {
        // Extrapolated along the route: already on it, at its own offsets.
        // Those are measured on the link it was placed on, which need not
        // be the link matched here (where a link ends the next one starts
        // at the same point): offsets that do not place it where it matched
        // are measured again on the matched link.
        r.projDist = 0;
        r.matchedPos = w.foot;
        const double start = NE_GetLinkDistToShape(m_route, &w.linkIdx);
        // A fix placed at the start of a second link carries 0 + 0. Matched at the end of a 200 m
        // first link, it is compared with about 200, so its offsets are measured again.
        if (std::fabs(item.segStartDist + item.segOffset - (start + w.segDist)) <= kOwnOffsetsSlackMetres) {
            r.shapeStartOffset = item.segStartDist;
            r.offsetOnShape = item.segOffset;
        } else {
            r.shapeStartOffset = start;
            r.offsetOnShape = Trunc(w.segDist);
        }
    } else {
        r.projDist = static_cast<float>(w.projDist);
        r.shapeStartOffset = NE_GetLinkDistToShape(m_route, &w.linkIdx);
        // Offsets restart at each shape point, so they compare only within one segment. projDist
        // and matchedAngle follow the new fit even when the position is held.
        const bool sameShape = m_hasPrev && m_prevShapeIdx.leg == w.linkIdx.leg &&
                               m_prevShapeIdx.step == w.linkIdx.step && m_prevShapeIdx.link == w.linkIdx.link &&
                               m_prevShapeIdx.shape == w.linkIdx.shape;
        if (sameShape && w.segDist <= m_prevOffset && m_prevMatchedPos.x > 0.1 && m_prevMatchedPos.y > 0.1) {
            // No step back along one segment: GPS noise, not the vehicle.
            r.offsetOnShape = m_prevOffset;
            r.matchedPos = m_prevMatchedPos;
        } else {
            r.offsetOnShape = Trunc(w.segDist);
            r.matchedPos = w.foot;
        }
    }
    // The fraction is cut from the sum, not from each part: 0 + 100 + 52.5 gives 152.
    r.routeDist = TruncU32(m_route->GetLinkAddDistByShapeIdx(w.linkIdx) + r.shapeStartOffset + r.offsetOnShape);
    r.tick = item.tick;
    r.vehiclePos = _NE_Pos_t{item.x, item.y};
    r.speed = item.speed;
    r.angle = item.angle;
    r.source = item.source;
    // A negative angleDiff means the course is unknown, so the speed is taken whole. Otherwise
    // only its part along the segment counts: 12 at 60 degrees gives 6, and beyond 90 degrees
    // gives 0.
    if (w.angleDiff >= 0) {
        const double along = item.speed * std::cos(w.angleDiff * kSimpleDegToRad);
        r.matchedSpeed = static_cast<float>(along > 0 ? along : 0.0);
    } else {
        r.matchedSpeed = item.speed;
    }
    r.weight = w.weight;
    r.crossKnown = w.crossKnown;
    r.crossAhead = w.crossAhead;
    r.crossDist = w.crossDist;
    r.crossOtherDist = w.crossOtherDist;
    for (int i = 0; i < 4; ++i) r.crossLinkIdx[i] = w.crossLinkIdx[i];
    r.roadClass = w.roadClass;
    r.linkBias = w.linkBias;
}

}  // namespace navi
