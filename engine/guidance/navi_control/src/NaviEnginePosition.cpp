#include "engine/guidance/navi_control/src/NaviEnginePosition.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/guidance/route_plan/RPLink.h"
#include "engine/guidance/route_plan/Route.h"
#include "engine/guidance/util/NaviGeo.h"
#include "engine/guidance/util/NaviUtility.h"
#include "vi/vos/vsi/VLog.h"

using _tamor_vi::CVLog;

namespace navi {

int COverSpeedJudge::Ratio(uint32_t speed, uint32_t limit) {
    if (limit == 0 || speed <= limit) return 0;
    return static_cast<int>((speed - limit) * 100u / limit);
}

int COverSpeedJudge::Judge(uint32_t speed, uint32_t limit, bool highwayMain, uint32_t attrs, uint32_t now) {
    const int ratio = Ratio(speed, limit);
    if (overStartTick == 0 || underStartTick == 0) overStartTick = underStartTick = now;
    // Below 20 or above 300 km/h the speed is not trusted: the timer restarts.
    if (speed - 20u > 280u) overStartTick = now;
    if (ratio < 5) underStartTick = now;
    if (now - overStartTick < 5000u || now - underStartTick < 3000u) return 0;
    if (attrs & kQuietAttributes) return 0;
    if (limit < (highwayMain ? 60u : 40u)) return 0;
    if (lastWarnTick != 0) {
        uint32_t gap;
        if (ratio >= 50)
            gap = 30000u;
        else if (ratio >= 30)
            gap = 60000u;
        else if (ratio >= 5)
            gap = 180000u;
        else
            return 0;
        if (now - lastWarnTick < gap) return 0;
    }
    if (limit == 0 || ratio <= 4) return 0;
    CVLog::Log(CVLog::kDebug,
               "OverSpeed:%d; LimitSpeed:%d; OverSpeedRadio:%d; Invalid Interval:%d; Under Interval:%d\n",
               static_cast<int>(speed), static_cast<int>(limit), ratio, static_cast<int>(now - overStartTick),
               static_cast<int>(now - underStartTick));
    lastWarnTick = now;
    lastWarnLimit = limit;
    return ratio;
}

// Corner cases decided here: the newest result is always taken (n is at
// least 1) even when its state is 0; a tick later than the previous one's
// does not stop the walk; the mean of the bearings is taken around the
// first bearing (differences folded to -180..180), so that headings either
// side of north do not average to south.
void NE_RerouteStartHeading(const _Match_Result_t* history, int count, float* heading, float* weight) {
    if (!history || count < 1 || !heading || !weight) return;
    const _Match_Result_t& h0 = history[0];
    *heading = h0.angle;
    *weight = 0;
    double bearings[4], steps[4], dists[4];
    double speedSum = h0.speed;
    int n = 1;
    for (int i = 1; i < count && n < 5; ++i) {
        const _Match_Result_t& cur = history[i];
        const _Match_Result_t& prev = history[i - 1];
        if (cur.state == 0) break;
        if (prev.tick > cur.tick && prev.tick - cur.tick > 3000u) break;
        const _NE_Pos_t p = MM_VehiclePos(cur), q = MM_VehiclePos(prev), first = MM_VehiclePos(h0);
        const double step = NE_GetGeoDistance(&p, &q);
        if (step < 2.0 || step > 100.0) break;
        const double fromFirst = NE_GetGeoDistance(&p, &first);
        if (fromFirst > 200.0) break;
        bearings[n - 1] = NE_GetBearing(&p, &q);
        steps[n - 1] = step;
        dists[n - 1] = fromFirst;
        speedSum += cur.speed;
        ++n;
    }
    double s = speedSum / n / 10.0;
    if (s < 0.2) return;
    if (s > 1.0) s = 1.0;
    const int nb = n - 1;  // bearings kept
    if (n == 1) {
        *weight = static_cast<float>(0.5 * s);
        return;
    }
    *heading = static_cast<float>(bearings[0]);
    if (n < 5) {
        *weight = static_cast<float>(0.6 * s);
        return;
    }
    if (s > 0.9) {
        *weight = static_cast<float>(0.9 * (0.3 * s + 0.7));
        return;
    }
    if (s < 0.5) {
        *weight = static_cast<float>(0.9 * s);
        return;
    }
    double stepSum = 0;
    for (int i = 0; i < nb; ++i) stepSum += steps[i];
    const double share = stepSum > 0 ? dists[nb - 1] / stepSum : 0;
    const double r = share * share;
    if (r < 0.5) {
        *weight = static_cast<float>(0.9 * s * r);
    } else if (r > 0.9) {
        double sum = 0;
        for (int i = 0; i < nb; ++i) {
            double d = bearings[i] - bearings[0];
            if (d > 180) d -= 360;
            if (d < -180) d += 360;
            sum += d;
        }
        double mean = bearings[0] + sum / nb;
        NE_NormalizeAngle(&mean);
        if (mean >= 360) mean -= 360;
        *heading = static_cast<float>(mean);
        *weight = static_cast<float>(0.9 * (0.3 * s + 0.7 * r));
    } else {
        int diffs[3];
        double mean = 0;
        for (int i = 1; i < nb; ++i) {
            diffs[i - 1] = NE_GetAngleDiffInt(static_cast<int>(bearings[i]), static_cast<int>(bearings[i - 1]));
            mean += diffs[i - 1];
        }
        double sigma = 0;
        if (nb > 1) {
            mean /= (nb - 1);
            double sq = 0;
            for (int i = 0; i < nb - 1; ++i) sq += (diffs[i] - mean) * (diffs[i] - mean);
            sigma = NE_FastSqrt(static_cast<float>(sq / nb));
        }
        *weight = static_cast<float>(0.9 * (0.3 * s + 0.7 * (180.0 - sigma) / 180.0));
    }
}

bool CRerouteRetry::Failed(uint32_t now, const _NE_Pos_t& pos) {
    ++m_failures;
    m_delayMs = m_failures == 1 ? kFirstDelayMs : std::min(m_delayMs * 2, kLongestDelayMs);
    m_failedTick = now;
    m_from = pos;
    return m_failures == 1;
}

bool CRerouteRetry::Due(uint32_t now, const _NE_Pos_t& pos) const {
    if (m_failures == 0) return true;
    // Ticks wrap: the time since the failure is an unsigned difference.
    if (now - m_failedTick < m_delayMs) return false;
    return NE_GetGeoDistance(&m_from, &pos) >= kMoveMetres;
}

bool NE_IsVehicleJump(const _NE_Pos_t& pos, const _NE_Pos_t& lastRefreshPos, int threshold) {
    if (lastRefreshPos.x == 0 && lastRefreshPos.y == 0) return true;
    const long dx = std::labs(static_cast<long>((pos.x - lastRefreshPos.x) * 100000.0));
    const long dy = std::labs(static_cast<long>((pos.y - lastRefreshPos.y) * 100000.0));
    return dx > threshold || dy > threshold;
}

}  // namespace navi

namespace navi {

namespace {

// The last segment of a link (both points the single one of a one-point
// link): false for a link without points.
bool LastSegment(const CRPLink* link, _NE_Pos_t* a, _NE_Pos_t* b) {
    const int n = link ? link->GetShapePointCount() : 0;
    if (n < 1) return false;
    link->GetShapePoint(n >= 2 ? n - 2 : 0, *a);
    link->GetShapePoint(n - 1, *b);
    return true;
}

}  // namespace

// Corner cases decided here:
// - A link outside the vehicle's step without attribute 0x10 stops the walk
//   before its length is added: its last segment is where the vehicle came
//   off it, and the distance counts from that link's end.
// - A link that brings the sum to fetchDist is the stopping link with its
//   length added.
// - Past the route start the pair is the first link's last segment and the
//   distance comes from the projection on that link; a first link of fewer
//   than two points gives no projection and leaves the distance 0.
// - A link without shape points leaves the pair unfilled.
void NE_RerouteYawPosition(const CRoute* route, const _Match_Result_t& c, int fetchDist, _RP_VehicleInfo_t* v) {
    if (!route || !v || !route->IsValid() || (c.state != 1 && c.state != 2) || c.arrival != 0 || fetchDist < 1) return;
    _RP_LinkIdx_t idx{c.shapeIdx.leg, c.shapeIdx.step, c.shapeIdx.link, c.shapeIdx.isLast};
    CRPLink* link = nullptr;
    if (route->GetLinkByIdx(idx, link) != 1 || !link) return;
    double sum = c.shapeStartOffset + c.offsetOnShape;
    bool passedStart = false;
    while (sum < fetchDist) {
        _RP_LinkIdx_t prev = idx;
        CRPLink* prevLink = nullptr;
        if (route->GetPrevLinkIdx(prev) != 1 || route->GetLinkByIdx(prev, prevLink) != 1 || !prevLink) {
            passedStart = true;
            break;
        }
        const bool otherStep = prev.leg != c.shapeIdx.leg || prev.step != c.shapeIdx.step;
        if (otherStep && (prevLink->attr & 0x10u) == 0) {
            idx = prev;
            link = prevLink;
            break;
        }
        sum += prevLink->GetLength();
        idx = prev;
        link = prevLink;
    }
    if (!LastSegment(link, &v->online.yawPos1, &v->online.yawPos2)) return;
    if (!passedStart) {
        v->online.yawDist = sum;
        return;
    }
    const int n = link->GetShapePointCount();
    if (n < 2) return;
    const _NE_Pos_t* shape = link->shapes.GetData();
    const _NE_Pos_t p = MM_VehiclePos(c);
    _NE_Pos_t foot{0, 0};
    double minDist = 0, along = 0, inSeg = 0;
    int seg = 0;
    NE_ProjectPosToShape(&p, shape, n, &foot, &minDist, &seg, &along, &inSeg);
    const double metres = NE_GetGeoDistance(&p, &foot);
    if (metres <= 50.0) {
        const bool routeFirst = idx.leg == 0 && idx.step == 0 && idx.link == 0;
        v->online.yawDist = (routeFirst && c.speed > 3) ? -2.0 : -1.0;
    } else {
        v->online.yawDist = metres;
    }
}

int NE_RouteInfoKind(uint32_t flags, unsigned turnCode) {
    // A step with neither a manoeuvre nor a feature: the road simply goes on,
    // which the turn list shows as straight on rather than as no kind at all.
    if (flags == 0) return 1;
    unsigned kind = 0;
    if (flags & 0x1u) CNaviUtility::TurnKindToManeuverKind(&turnCode, &kind);
    if ((flags & 0x2u) && kind == 0) kind = 1;
    // The first feature flag set names the item instead.
    for (int bit = 2; bit <= 10; ++bit)
        if (flags & (1u << bit)) return 21 + bit;
    return static_cast<int>(kind);
}

}  // namespace navi
