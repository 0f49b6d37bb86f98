#include "engine/guidance/map_match/src/MapMatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/guidance/map_match/src/MMConfig.h"
#include "engine/guidance/route_plan/Route.h"
#include "engine/guidance/route_plan/RoutePlanIF.h"
#include "engine/guidance/util/NaviGeo.h"
#include "engine/guidance/util/NaviLog.h"

namespace navi {

namespace {

constexpr int kTrace = 4;  // per-fix traces carry positions: below what the engine log prints

// How far a car can have driven in some seconds beyond its speed (m/s²),
// and how far a fix may lie from the car: this many times the accuracy of
// a fix (the receiver's figure or the spread seen, the larger), plus the
// error of the matched position along the road.
constexpr double kReachAcceleration = 3.0;
constexpr double kReachSigmas = 4.0;
constexpr double kReachSlackMetres = 10.0;
// How far a match may lie past where the car's fixes can have brought it and
// still count for the arrival: an arrival radius, no more (a route passing
// near its own destination passes it hundreds of metres before its end).
constexpr double kArrivalReachSlackMetres = 100.0;
// A receiver's course this near the route's bearing goes the route's way.
constexpr double kAlongRouteDegrees = 45.0;
// Where the receiver's course and speed carry the car is off by a share of
// the distance driven (their errors) and by what a car can do sideways
// (m/s²) over the time: far less than the reach along the road. A longer
// gap between fixes, or a fix without a course, and nothing is carried.
constexpr double kReckonShare = 0.1;
constexpr double kReckonDrift = 0.5;
constexpr uint32_t kReckonGapMs = 3000;
// Beyond that, a fix this many times its accuracy (plus the slack of the
// matched position) aside of where they carry the car is a jump: at 4, as
// along the road, a jump of 60 m at 10 m of noise came within it in one fix
// of five.
constexpr double kReckonSigmas = 3.5;
// A jump found is followed for at most this long after the car was last
// seen on the route.
constexpr uint32_t kJumpHoldMs = 15000;

// The fixes go back along the route once their fitted travel, over the
// newest of them in any of these numbers, goes against it faster than this many times its
// error (from the fixes' spread) and than kBackMinSpeed, both along the
// route and against its bearing where the newest fix lies, and no more
// than kBackAcrossDegrees across that.
constexpr int kBackFixes[] = {5, 8, CFixTravel::kMaxFixes};
constexpr double kBackSigmas = 3.5;
constexpr double kBackMinSpeed = 2.0;
constexpr double kBackAcrossDegrees = 45.0;
// Nor while a step along the route from one fix to the next lies beyond
// what their speeds drove by more than this many times the noise of the
// step (and the slack of a position on the road).
constexpr double kBackLeapSigmas = 2.5;
// The fixes travel along the route once their fitted travel over the
// newest kAlongFixes goes the route's way (along it and along its bearing)
// faster than kBackMinSpeed and its error, no more than kAlongAcrossDegrees
// across it even with twice its error, and the fitted place lies on the
// route within the error of that place (kAlongPlaceSigmas) and the slack
// of a position on the road. Five fixes: a car that turns off has its own
// travel across the route within seconds.
constexpr int kAlongFixes = 5;
constexpr double kAlongAcrossDegrees = 30.0;
constexpr double kAlongPlaceSigmas = 2.0;

}  // namespace

int MM_PosAlongRoute(const CRoute& route, _RP_LinkIdx_t idx, double dist, int maxLinks, _GPS_Item_t* item) {
    CRPLink* link = nullptr;
    if (!item || route.GetLinkByIdx(idx, link) != 1 || !link || link->GetShapePointCount() < 1) return 2;
    _NE_Pos_t pos{};
    int seg = 0;
    double segStart = 0, offset = 0;
    bool found = false;
    for (int i = 0; i < maxLinks; ++i) {
        const int n = link->GetShapePointCount();
        const int r = n > 0 ? NE_GetPosOnShapeByDist(link->GetLength(), link->shapes.GetData(), n, dist, &pos, &seg,
                                                     &segStart, &offset)
                            : 0;
        idx.isLast = route.IsLastLinkIdx(idx);
        if ((r == 1 && n > 0) || (idx.isLast && n > 0)) {
            found = true;
            break;
        }
        dist -= link->GetLength();
        if (dist < 0) dist = 0;
        if (route.GetNextLinkIdx(idx) != 1 || route.GetLinkByIdx(idx, link) != 1 || !link) return 2;
    }
    if (!found) return 2;
    const int n = link->GetShapePointCount();
    if (n >= 2) {
        if (seg >= n - 1) seg = n - 2;
        item->angle = static_cast<float>(NE_GetBearing(&link->shapes[seg], &link->shapes[seg + 1]));
    }
    item->x = pos.x;
    item->y = pos.y;
    item->segStartDist = segStart;
    item->segOffset = offset;
    return 1;
}

void CMapMatch::Init(const CMMConfig* config) {
    m_config = config;
    m_roadMatch.Init(config);
    m_routeMatch.Init(config);
    m_yawJudge.Init(config);
    m_arriveJudge.Init(config);
    m_roadNetwork.Init(config);
    m_offRoute.Reset();
    m_history.RemoveAll();
    m_last = _Match_Result_t{};
    m_reason = MMReason::kNone;
    m_seen = LastSeen{};
    m_reached = Reached{};
    m_reckon = Reckoned{};
    m_jump = Jump{};
    m_start = Start{};
    m_travel.Reset();
    m_back = Back{};
    m_foot = Foot{};
    m_departure = Departure{};
}

void CMapMatch::SetRoute(CRoute* route) {
    m_route = route;
    m_roadMatch.SetRoute(route);
    m_routeMatch.SetRoute(route);
    m_arriveJudge.SetRoute(route);
    m_roadNetwork.SetRoute(route);
    m_history.RemoveAll();
    m_seen = LastSeen{};
    m_reached = Reached{};
    m_standSum = _NE_Pos_t{};
    m_standFixes = 0;
    m_reckon = Reckoned{};
    m_jump = Jump{};
    m_travel.Reset();
    m_along.Reset();
    m_departure = Departure{};
}

void CMapMatch::SetRoutePlan(CRoutePlanIF* routePlan) {
    m_routePlan = routePlan;
    m_roadMatch.SetRoutePlan(routePlan);
}

double CMapMatch::DistanceFromRoute(const _NE_Pos_t& p, const _RP_ShapeIdx_t& around) const {
    // The route from the start of the link before the matched one to
    // kRouteAheadMetres past the matched shape point: the matched position
    // may lag behind a car that went straight on where the route turns.
    constexpr double kRouteAheadMetres = 200;
    _RP_LinkIdx_t from{around.leg, around.step, around.link, 0};
    if (m_route->GetPrevLinkIdx(from) != 1) from = _RP_LinkIdx_t{around.leg, around.step, around.link, 0};
    _RP_ShapeIdx_t idx{from.leg, from.step, from.link, 0, 0};
    _NE_Pos_t a{0, 0}, b{0, 0};
    if (m_route->GetShapePointByIdx(idx, a) != 1) return 0;
    double best = -1, ahead = -1;
    while (ahead < kRouteAheadMetres && m_route->GetNextShapeIdx(idx) == 1 &&
           m_route->GetShapePointByIdx(idx, b) == 1) {
        _NE_Pos_t foot{0, 0};
        double units = 0;
        NE_ProjectPosToSegment(&p, &a, &b, &foot, &units);
        const double d = NE_GetGeoDistance(&p, &foot);
        if (best < 0 || d < best) best = d;
        if (ahead >= 0) {
            ahead += NE_GetGeoDistance(&a, &b);
        } else if (idx.leg == around.leg && idx.step == around.step && idx.link == around.link &&
                   idx.shape > around.shape) {
            ahead = 0;
        }
        a = b;
    }
    return best < 0 ? NE_GetGeoDistance(&p, &a) : best;
}

void CMapMatch::PersistOffRoute(const _GPS_Item_t& item, _Match_Result_t* r) {
    // Across the matched segment: the matched position may stay behind the
    // foot (it never steps back along a segment).
    const _NE_Pos_t vehicle = MM_VehiclePos(*r);
    _NE_Pos_t foot = MM_MatchedPos(*r), a{0, 0}, b{0, 0};
    _RP_ShapeIdx_t next = r->shapeIdx;
    double units = 0, side = 0;
    if (m_route->GetShapePointByIdx(r->shapeIdx, a) == 1 && m_route->GetNextShapeIdx(next) == 1 &&
        m_route->GetShapePointByIdx(next, b) == 1) {
        NE_ProjectPosToSegment(&vehicle, &a, &b, &foot, &units);
        side = (b.x - a.x) * (vehicle.y - a.y) - (b.y - a.y) * (vehicle.x - a.x);
    }
    const double off = NE_GetGeoDistance(&vehicle, &foot);
    m_foot = Foot{item.tick, foot, side < 0 ? -off : off};
    // A start whose fixes lie off the route by an offset that holds: the
    // offset is the receiver's, and no departure. Its fixes teach neither
    // the spread nor a trail (which would carry the offset on after the
    // start). The offset is measured from the route as a whole: the matched
    // segment may not be the nearest one to a fix far from the road.
    const double startOff = DistanceFromRoute(vehicle, r->shapeIdx);
    const bool settling = Settling(item, startOff, side > 0 ? startOff : -startOff);
    // Positions extrapolated along the route measure nothing.
    if (item.source == 4 || settling)
        m_offRoute.DropTrail();
    else
        m_offRoute.AddFix(vehicle, item.speed, item.angle, item.tick);
    // Without a trail (a receiver that gives no course) the fix alone, from
    // the route as a whole too: near a turn of the route a fix without a
    // course may be matched to the road after the turn while it lies on the
    // road before it, far from that match and on the route.
    const double trail = m_offRoute.TrailCount() > 1 ? DistanceFromRoute(m_offRoute.TrailPos(), r->shapeIdx) : startOff;
    const bool learned = m_offRoute.Learned();
    const bool offRoute = !settling && m_offRoute.Judge(off, trail, item.hPrecision > 0 ? item.hPrecision : 0.0);
    const bool judged = r->state == 1 || r->state == 2;
    // Until the receiver's spread is known, fixes far from the road may be
    // a receiver still settling (tens of metres off for its first seconds):
    // their offset is the receiver's, not the car's. Its course is not
    // thrown off with them: a car going the route's way is on it still, one
    // that goes another way has left it.
    const bool alongRoute = item.angle >= 0 && NE_GetAngleDiff(item.angle, r->matchedAngle) <= kAlongRouteDegrees;
    if (settling) {
        if (judged) {
            r->state = 3;
            m_reason = MMReason::kStartOffset;
        }
    } else if (judged && !learned && alongRoute) {
        r->state = 3;
        m_reason = MMReason::kYawUnlearned;
    } else if (judged) {
        // The other road scoring best is a judgement on this one fix: it
        // stands only when the fixes stay off the route. The other yaws
        // rest on several fixes already (high route weights over the
        // history, far for long).
        if (m_reason == MMReason::kBestBranch && !offRoute) {
            r->state = 3;
            m_reason = MMReason::kYawOneFix;
        }
    } else if (offRoute) {
        r->state = 1;
        r->yawTick = NGetTickCount();
        m_reason = MMReason::kOffRouteRun;
    }
    // A car that turned round and drives back along its route lies on it:
    // only the way its fixes travel tells, with a course or without. Where
    // along the route the fix lies follows on from the fixes before, as far
    // on as its speed took it (the match may lie where the route comes back,
    // the matched position never steps back along a segment, and where the
    // route itself turns back the way back is the route's).
    if (item.source == 2 && !settling) {
        if (!m_along.Built()) m_along.Build(*m_route);
        const double anchor = m_travel.Count() > 0
                                  ? m_travel.NewestAlong() +
                                        item.speed * static_cast<uint32_t>(item.tick - m_travel.NewestTick()) / 1000.0
                              : m_history.GetSize() > 0 ? static_cast<double>(m_last.routeDist)
                                                        : static_cast<double>(r->routeDist);
        const double slack = std::max(COffRoutePersistence::kMinThresholdMetres,
                                      2 * m_offRoute.Sigma(item.hPrecision > 0 ? item.hPrecision : 0.0));
        double along = 0, bearing = 0;
        bool bothWays = false;
        if (m_along.Place(vehicle, anchor, slack, &along, &bearing, &bothWays)) {
            if (DrivingBack(item, along, bearing, bothWays) && r->state == 3) {
                r->state = 1;
                r->yawTick = NGetTickCount();
                m_reason = MMReason::kDrivingBack;
            } else if ((r->state == 1 || r->state == 2) && TravelsAlong(item, bearing)) {
                // A yaw on a fix or a road's score while the fixes' own travel
                // keeps to the route (a carriageway beside the other, a road
                // scored better without a course): a new route from here
                // would send the car round, or back.
                r->state = 3;
                m_reason = MMReason::kTravelsAlong;
            }
        }
    }
}

bool CMapMatch::TravelsAlong(const _GPS_Item_t& item, double bearing) const {
    if (!m_offRoute.Learned() || m_travel.Count() < kAlongFixes) return false;
    CFixTravel::Motion m{};
    if (!m_travel.Fit(kAlongFixes, &m)) return false;
    const double sigma = m_offRoute.Sigma(item.hPrecision > 0 ? item.hPrecision : 0.0);
    // A leap of the fixes along the road: a jump, no travel.
    if (m.leap > kBackLeapSigmas * std::sqrt(2.0) * sigma + kReachSlackMetres) return false;
    const double error = sigma * m.errorPerMetre;
    const double least = std::max(kBackMinSpeed, kBackSigmas * error);
    const double rad = bearing * 0.017453292519943295;
    const double forward = m.east * std::sin(rad) + m.north * std::cos(rad);
    const double across = m.east * std::cos(rad) - m.north * std::sin(rad);
    if (!(m.along > least && forward > least)) return false;
    if (std::fabs(across) > forward * std::tan(kAlongAcrossDegrees * 0.017453292519943295)) return false;
    // Where the fitted place lies from the route: the route near where the
    // fixes lay along it (the match may lag behind them, held or carried).
    const double place = kAlongPlaceSigmas * sigma / std::sqrt(static_cast<double>(m.count)) + kReachSlackMetres;
    const double slack = std::max(COffRoutePersistence::kMinThresholdMetres, place);
    double along = 0, at = 0, distance = 0;
    bool bothWays = false;
    return m_along.Place(m.pos, m_travel.NewestAlong(), slack, &along, &at, &bothWays, &distance) &&
           std::fabs(distance) <= slack;
}

bool CMapMatch::DrivingBack(const _GPS_Item_t& item, double along, double bearing, bool bothWays) {
    m_travel.Add(item.tick, _NE_Pos_t{item.x, item.y}, std::max(0.0f, item.speed), along, bearing, bothWays);
    if (!m_offRoute.Learned()) return false;
    const double sigma = m_offRoute.Sigma(item.hPrecision > 0 ? item.hPrecision : 0.0);
    const double rad = bearing * 0.017453292519943295, cone = std::tan(kBackAcrossDegrees * 0.017453292519943295);
    // The fewest fixes tell a turn soonest, the most tell it in more noise:
    // the seconds before the turn go the route's way.
    for (const int fixes : kBackFixes) {
        CFixTravel::Motion m{};
        if (m_travel.Count() < fixes || !m_travel.Fit(fixes, &m)) break;
        // A leap along the road from one fix to the next, beyond their
        // noise: a jump of the fixes, no travel.
        if (m.leap > kBackLeapSigmas * std::sqrt(2.0) * sigma + kReachSlackMetres) break;
        // Where the route itself comes back along the road, the way back
        // may be the route's.
        if (m.bothWays) break;
        const double least = std::max(kBackMinSpeed, kBackSigmas * sigma * m.errorPerMetre);
        const double forward = m.east * std::sin(rad) + m.north * std::cos(rad);
        const double across = m.east * std::cos(rad) - m.north * std::sin(rad);
        // Both: against the bearing alone may be a route that turns back on
        // itself.
        if (!(m.along < -least && forward < -least && std::fabs(across) < -forward * cone)) continue;
        double travel = std::atan2(m.east, m.north) / 0.017453292519943295;
        if (travel < 0) travel += 360;
        m_back = Back{m.pos, static_cast<float>(travel)};
        return true;
    }
    return false;
}

bool CMapMatch::Settling(const _GPS_Item_t& item, double off, double signedOff) {
    if (m_start.over || item.source != 2) return false;
    // Within the receiver's noise of the route, or of the start's offset
    // (a third of it at least: the distance to a route that bends changes
    // along it for the same offset).
    const double noise =
        std::max(COffRoutePersistence::kMinThresholdMetres, 3.0 * (item.hPrecision > 0 ? item.hPrecision : 0.0));
    const double offset = m_start.count > 0 ? m_start.sum / m_start.count : signedOff;
    if (off <= noise || std::fabs(signedOff - offset) > std::max(noise, std::fabs(offset) / 3)) {
        m_start.over = true;
        return false;
    }
    m_start.sum += signedOff;
    ++m_start.count;
    return true;
}

double CMapMatch::ReachAlongRoute(const _GPS_Item_t& item) const {
    // As for a fix out of reach: a receiver's fix on the route, once the
    // receiver's spread is known.
    if (item.source != 2 || m_last.state != 3 || m_last.arrival == 2 || !m_offRoute.Learned()) return -1;
    if (static_cast<int32_t>(item.tick - m_last.tick) <= 0) return -1;
    const double s = (item.tick - m_last.tick) / 1000.0;
    const double speed = std::max(static_cast<double>(m_last.speed), static_cast<double>(item.speed));
    const double error = std::max(m_offRoute.Sigma(item.hPrecision > 0 ? item.hPrecision : 0.0), kReachSlackMetres);
    return speed * s + kReachAcceleration * s * s / 2 + error;
}

CArriveJudge::Span CMapMatch::ReachedBy(const _GPS_Item_t& item) const {
    if (!m_reached.valid || item.source != 2) return CArriveJudge::Span();
    const int32_t ms = static_cast<int32_t>(item.tick - m_reached.tick);
    const double s = ms > 0 ? ms / 1000.0 : 0;
    const double speed = std::max(m_reached.speed, static_cast<double>(item.speed));
    const double error = std::max(m_offRoute.Sigma(item.hPrecision > 0 ? item.hPrecision : 0.0), kReachSlackMetres);
    CArriveJudge::Span span;
    span.from = m_reached.along;
    span.to = m_reached.along + m_reached.ahead + speed * s + kReachAcceleration * s * s / 2 + 2 * error +
              kArrivalReachSlackMetres;
    return span;
}

double CMapMatch::DrivenSince(const _GPS_Item_t& item) const {
    return item.speed * static_cast<uint32_t>(item.tick - m_last.tick) / 1000.0;
}

bool CMapMatch::InHeldJump(uint32_t tick, double east, double north) const {
    return m_jump.valid && tick - m_jump.start <= kJumpHoldMs &&
           std::hypot(east - m_jump.east / m_jump.count, north - m_jump.north / m_jump.count) < std::hypot(east, north);
}

bool CMapMatch::KeepJump(bool jump, uint32_t tick, double east, double north) {
    if (!jump) {
        m_jump = Jump{};
    } else if (!m_jump.valid) {
        m_jump = Jump{true, tick, east, north, 1};
    } else {
        m_jump.east += east;
        m_jump.north += north;
        ++m_jump.count;
    }
    return jump;
}

bool CMapMatch::OutOfReach(const _GPS_Item_t& item) {
    // Only a receiver's fix is measured, and only against a car on the
    // route whose receiver's spread is known.
    if (!m_seen.valid || item.source != 2 || m_last.state != 3 || !m_offRoute.Learned()) return false;
    if (static_cast<int32_t>(item.tick - m_seen.tick) < 0) return false;
    const double s = (item.tick - m_seen.tick) / 1000.0;
    const double speed = std::max(m_seen.speed, static_cast<double>(item.speed));
    const double error =
        kReachSigmas * m_offRoute.Sigma(item.hPrecision > 0 ? item.hPrecision : 0.0) + kReachSlackMetres;
    const _NE_Pos_t pos{item.x, item.y};
    const bool beyond = NE_GetGeoDistance(&pos, &m_seen.pos) > speed * s + kReachAcceleration * s * s / 2 + error;
    // Without a course the jump is followed by its offset from the route,
    // from its first fix on.
    if (item.angle < 0) return CourselessJump(item, beyond);
    if (beyond) return true;
    const double aside =
        kReckonSigmas * m_offRoute.Sigma(item.hPrecision > 0 ? item.hPrecision : 0.0) + kReachSlackMetres;
    // Where its own course and speed carried the car: a fix to the side of
    // that, farther than they can be off, is the receiver's jump, however
    // far the car could have got by turning.
    if (!m_reckon.valid || m_reckon.tick != item.tick) return false;
    const double kx = kNEMetresPerDegree * std::cos(m_seen.pos.y * 0.017453292519943295), ky = kNEMetresPerDegree;
    const double east = (item.x - m_seen.pos.x) * kx - m_reckon.east;
    const double north = (item.y - m_seen.pos.y) * ky - m_reckon.north;
    bool jump = std::hypot(east, north) > aside + kReckonShare * m_reckon.driven + kReckonDrift * s * s / 2;
    // A jump that lasts, for up to kJumpHoldMs from its first fix: the fixes
    // nearer where the jump put them (the mean of its fixes) than where the
    // car's course carried it. What the reckoning may be off by grows with
    // the time, and the fixes of a jump of a few seconds came within it;
    // held against the fix before within half that error, the noise of the
    // two ended one jump of 60 m at 10 m of noise in four a fix. A car that
    // turns off is where its own course carried it, no jump.
    if (!jump) jump = InHeldJump(item.tick, east, north);
    return KeepJump(jump, item.tick, east, north);
}

bool CMapMatch::CourselessJump(const _GPS_Item_t& item, bool beyond) {
    // The fixes' own travel before this one stands in for the course: where
    // it carries the car from its fitted place.
    CFixTravel::Motion m{};
    const double dt = static_cast<int32_t>(item.tick - m_travel.NewestTick()) / 1000.0;
    bool jump = beyond;
    double east = 0, north = 0;
    if (m_travel.Count() >= kAlongFixes && m_travel.Fit(kAlongFixes, &m) && dt > 0) {
        const double kx = kNEMetresPerDegree * std::cos(m.pos.y * 0.017453292519943295), ky = kNEMetresPerDegree;
        east = (item.x - m.pos.x) * kx - m.east * dt;
        north = (item.y - m.pos.y) * ky - m.north * dt;
        // A jump that lasts, as with a course (kJumpHoldMs from its first
        // fix): the fixes nearer where the jump put them than where the
        // travel carried the car. Without a course only a jump beyond the
        // car's reach starts one: a fix that leaps aside by less may be a
        // car that turned off, whose own way is not known.
        if (!jump) jump = InHeldJump(item.tick, east, north);
        // Nor is a fix where that travel carried the car, within its noise
        // and the travel's error, a jump: a car that drove straight on where
        // its route turned is out of reach of its match only.
        const double sigma = m_offRoute.Sigma(item.hPrecision > 0 ? item.hPrecision : 0.0);
        jump = jump && std::hypot(east, north) > kReckonSigmas * sigma + 2 * sigma * m.errorPerMetre * dt;
    }
    return KeepJump(jump, item.tick, east, north);
}

void CMapMatch::Reckon(const _GPS_Item_t& item) {
    if (item.source != 2 || !m_reckon.valid) return;
    const uint32_t gap = item.tick - m_reckon.tick;
    if (static_cast<int32_t>(gap) <= 0) return;
    if (gap > kReckonGapMs || item.angle < 0 || !(item.speed >= 0)) {
        m_reckon.valid = false;
        return;
    }
    const double rad = item.angle * 0.017453292519943295, s = gap / 1000.0;
    const double ve = item.speed * std::sin(rad), vn = item.speed * std::cos(rad);
    // The mean of the velocities at the two ends of the interval.
    m_reckon.east += (m_reckon.ve + ve) / 2 * s;
    m_reckon.north += (m_reckon.vn + vn) / 2 * s;
    m_reckon.driven += (std::hypot(m_reckon.ve, m_reckon.vn) + item.speed) / 2 * s;
    m_reckon.ve = ve;
    m_reckon.vn = vn;
    m_reckon.tick = item.tick;
}

void CMapMatch::UpdateLastSeen(const _GPS_Item_t& item, const _Match_Result_t& r) {
    if (item.source != 2 || r.state != 3 || r.held) return;
    // Where the fix lies on the route: the matched position never steps
    // back along a segment, and a car that turned round would be seen still
    // where it turned, and its fixes taken for a jump.
    const _NE_Pos_t vehicle = MM_VehiclePos(r), matched = m_foot.tick == item.tick ? m_foot.pos : MM_MatchedPos(r);
    const double error =
        kReachSigmas * m_offRoute.Sigma(item.hPrecision > 0 ? item.hPrecision : 0.0) + kReachSlackMetres;
    if (NE_GetGeoDistance(&vehicle, &matched) > error) return;
    m_seen = LastSeen{true, matched, item.tick, item.speed, m_foot.tick == item.tick ? m_foot.offset : 0.0};
    m_reached = Reached{true, static_cast<double>(r.routeDist), 0, item.tick, item.speed};
    m_jump = Jump{};
    const double rad = item.angle * 0.017453292519943295;
    m_reckon = Reckoned{item.angle >= 0, 0, 0, item.speed * std::sin(rad), item.speed * std::cos(rad), 0, item.tick};
}

bool CMapMatch::CarryOn(const _Location_Result_t& fix, double metres, _Match_Result_t* out) {
    const uint32_t since = fix.item.tick - m_last.tick;
    if (static_cast<int32_t>(since) < 0) return false;
    _Location_Result_t carried = fix;
    const _RP_LinkIdx_t idx{m_last.shapeIdx.leg, m_last.shapeIdx.step, m_last.shapeIdx.link, 0};
    CRPLink* link = nullptr;
    if (m_route->GetLinkByIdx(idx, link) != 1 || !link) return false;
    // From the matched position, measured along the shape as the position
    // is placed (the offsets of a result are measured otherwise).
    const int n = link->GetShapePointCount();
    if (m_last.shapeIdx.shape < 0 || m_last.shapeIdx.shape >= n) return false;
    const _NE_Pos_t matched = MM_MatchedPos(m_last);
    double dist = NE_GetGeoDistance(&link->shapes[m_last.shapeIdx.shape], &matched);
    for (int i = 0; i < m_last.shapeIdx.shape; ++i) dist += NE_GetGeoDistance(&link->shapes[i], &link->shapes[i + 1]);
    dist += metres;
    if (MM_PosAlongRoute(*m_route, idx, dist, m_config->gpsCalcMaxJudgeLinkCnt, &carried.item) != 1) return false;
    carried.item.source = 4;
    _Match_Result_t r = NewResult(carried.item);
    if (m_routeMatch.Match(&carried, &r) != 1) return false;
    r.state = 3;
    // Arrival where the fix is, not where the position was carried.
    const _NE_Pos_t at{fix.item.x, fix.item.y};
    m_arriveJudge.Judge(&r, &at, ReachedBy(fix.item));
    // Neither in the history nor in the trail: it tells nothing of the
    // route's fit.
    m_last = r;
    *out = r;
    return true;
}

_Match_Result_t CMapMatch::NewResult(const _GPS_Item_t& item) const {
    _Match_Result_t r{};
    std::memcpy(r.fixTime, &item, sizeof r.fixTime);
    r.state = m_last.state;
    r.arrival = m_last.arrival;
    r.fixTick = item.tick;
    r.tick = item.tick;
    r.vehiclePos = _NE_Pos_t{item.x, item.y};
    r.speed = item.speed;
    r.angle = item.angle;
    r.source = item.source;
    r.matchedPos = MM_VehiclePos(r);
    r.matchedSpeed = item.speed;
    r.matchedAngle = item.angle;
    return r;
}

bool CMapMatch::GetDeparture(uint32_t tick, _NE_Pos_t* pos, float* heading, float* driven) const {
    if (!m_departure.valid || m_departure.tick != tick || !pos || !heading) return false;
    *pos = m_departure.pos;
    *heading = m_departure.heading;
    if (driven) *driven = m_departure.driven;
    return true;
}

void CMapMatch::AddToHistory(const _Match_Result_t& r) {
    if (m_history.GetSize() >= kHistorySize) m_history.RemoveAt(0, m_history.GetSize() - kHistorySize + 1);
    m_history.Add(r);
}

int CMapMatch::GetHistory(_tamor_vi::CVArray<_Match_Result_t>* out) const {
    if (!out) return 0;
    out->RemoveAll();
    if (m_history.GetSize() == 0) {
        out->Add(_Match_Result_t{});
        return 1;
    }
    for (int i = m_history.GetSize() - 1; i >= 0; --i) out->Add(m_history[i]);
    return out->GetSize();
}

bool CMapMatch::NeedWait(const _Match_Result_t& r) {
    if (m_yawJudge.HasNoBranch()) {
        m_reason = MMReason::kWaitNoBranch;
        return true;
    }
    if (m_history.GetSize() == 0) return false;

    const _RP_ShapeIdx_t a = r.shapeIdx;
    const _RP_ShapeIdx_t b = m_last.shapeIdx;
    const int order[4][2] = {{a.leg, b.leg}, {a.step, b.step}, {a.link, b.link}, {a.shape, b.shape}};
    int cmp = 0;
    for (int i = 0; i < 4 && cmp == 0; ++i) cmp = order[i][0] < order[i][1] ? -1 : order[i][0] > order[i][1] ? 1 : 0;
    if (cmp < 0 || (cmp == 0 && r.offsetOnShape < m_last.offsetOnShape)) {
        const _NE_Pos_t pos = MM_MatchedPos(r);
        const _NE_Pos_t lastPos = MM_MatchedPos(m_last);
        NLog(kTrace, "[Match_BackLink_Wait[%f,%f,%d][%f,%f]]\n", pos.x, pos.y, static_cast<int>(r.routeDist), lastPos.x,
             lastPos.y);
        m_reason = MMReason::kWaitBackJump;
        return true;
    }

    const double threshold = m_config->waitWeightThreshold;
    if (r.weight < threshold) return false;
    if (r.linkLength < m_config->crossWaitDisThreshold) {
        NLog(kTrace, "%s", "[Too_Short_Link_NoWait]\n");
        return false;
    }
    // A weight that does not rise, and is not that high, needs no patience.
    if (m_history[m_history.GetSize() - 1].weight >= r.weight && r.weight <= 2 * threshold) return false;

    // Just after a junction the route may yet prove right: hold on.
    CRPLink* link = nullptr;
    CRouteLeg* leg = m_route->GetLeg(r.shapeIdx.leg);
    CRouteStep* step = leg ? leg->GetStep(static_cast<uint32_t>(r.shapeIdx.step)) : nullptr;
    if (!step || m_route->GetLinkByIdx(_RP_LinkIdx_t{a.leg, a.step, a.link, 0}, link) != 1 || !link) return false;
    const double fromStepStart = link->GetAddDist() - step->GetAddDist() + r.shapeStartOffset + r.offsetOnShape;
    const int dist = fromStepStart > 0 ? static_cast<int>(fromStepStart) : 0;
    if (dist < m_config->crossWaitDisThreshold) {
        NLog(kTrace, "%s", "[Near_Cross_Wait]\n");
        m_reason = MMReason::kWaitNearCross;
        return true;
    }
    NLog(kTrace, "%s", "[Far_Cross_No_Wait]\n");
    return false;
}

int CMapMatch::Match(const _Location_Result_t* fix, _Match_Result_t* out) {
    if (!fix || !out) return 1;
    const _GPS_Item_t item = fix->item;
    // Every fix, a standing car's included: the time it stood moved it nowhere.
    Reckon(item);
    if (!m_config || !m_route || !m_route->IsValid() ||
        (item.speed <= m_config->matchSpeedBoundary && m_history.GetSize() > 0)) {
        NLog(1, "Match_IGNORE_MIN_SPEED_[%f][%d]\n", static_cast<double>(item.speed), item.source);
        m_reason = m_config && m_route && m_route->IsValid() ? MMReason::kSlow : MMReason::kNotSetUp;
        // A car that stopped near its route's end: where it stands may be
        // the destination, though its last moving fixes left the match at
        // the turn before it, an outage of the receiver short of it, or a
        // false departure off the route with its reroute refused or still
        // to come. Judged where its standing fixes lie on average: one noisy
        // fix of a car standing short of the turn would lie past it now and
        // then.
        if (m_reason == MMReason::kSlow && item.source == 2 && m_last.state != 0 && m_last.arrival < 2) {
            // Where it can stand: as far as it can have come by its first
            // standing fix; it goes no farther while it stands.
            const CArriveJudge::Span span = ReachedBy(item);
            if (m_standFixes == 0) {
                m_standSince = item.tick;
                if (span.to >= 0) m_reached.ahead = span.to - m_reached.along;
            }
            if (m_reached.valid) {
                m_reached.tick = item.tick;
                m_reached.speed = 0;
            }
            m_standSum.x += item.x;
            m_standSum.y += item.y;
            ++m_standFixes;
            const _NE_Pos_t mean{m_standSum.x / m_standFixes, m_standSum.y / m_standFixes};
            m_arriveJudge.JudgeStanding(&m_last, mean, m_standFixes,
                                        m_offRoute.Sigma(item.hPrecision > 0 ? item.hPrecision : 0.0),
                                        item.tick - m_standSince, span);
        }
        *out = m_last;
        return 1;
    }
    m_standSum = _NE_Pos_t{};
    m_standFixes = 0;
    if (m_last.arrival == 2) {
        m_reason = MMReason::kArrivedFrozen;
        *out = m_last;
        return 1;
    }

    // A fix the car cannot have reached is held back: guidance carries on
    // along the route until the fixes agree with it again. A car that
    // really left the route is never out of reach of where it was last
    // seen on it, and is judged on its fixes as ever.
    if (OutOfReach(item) && CarryOn(*fix, DrivenSince(item), out)) {
        NLog(kTrace, "Match_OUT_OF_REACH_[%.6lf,%.6lf]\n", item.x, item.y);
        m_reason = MMReason::kOutOfReach;
        return 1;
    }

    _Match_Result_t r = NewResult(item);
    if (m_routeMatch.Match(fix, &r) != 1) {
        const _NE_Pos_t lastPos = MM_MatchedPos(m_last);
        NLog(4, "Match_Fail_[%d][%.6lf,%.6lf][%.6lf,%.6lf]", item.source, item.x, item.y, lastPos.x, lastPos.y);
        // Nothing new to place: the last result stands, and only being far
        // for long enough can still declare the vehicle off the route.
        _Match_Result_t held = m_last;
        held.held = 1;
        held.weight = 100.0;
        held.vehiclePos = MM_VehiclePos(r);
        held.speed = item.speed;
        held.angle = item.angle;
        m_yawJudge.FetchYawResult_With_Fish(&held, m_history, nullptr);
        AddToHistory(held);
        m_reason = MMReason::kFailedMatch;
        *out = held;
        return 1;
    }

    bool withRoads = false;
    if (r.weight > m_roadMatch.GetRoadMatchTriggerWeight() && m_roadMatch.IsEnabled()) {
        m_roadMatch.UpdateAdjacentRoads(m_history, &r);
        m_roadMatch.UpdateRoadMatch(fix);
        withRoads = m_roadMatch.GetState() == CRoadMatch::kStateReady ||
                    m_roadMatch.GetState() == CRoadMatch::kStateNoLocalLink;
    }
    m_yawJudge.FetchYawResult_With_Fish(&r, m_history, withRoads ? &m_roadMatch : nullptr);
    m_reason = m_yawJudge.GetReason();
    m_arriveJudge.Judge(&r, nullptr, ReachedBy(item));
    if (r.arrival != 2) PersistOffRoute(item, &r);

    if (r.arrival != 2) {
        if (r.state == 1 || r.state == 2) {
            if (m_yawJudge.IsFrequentYaw(r)) {
                r.state = 3;
                r.held = 1;
                AddToHistory(r);
                m_last.held = 1;
                *out = m_last;
                m_reason = MMReason::kFrequentYaw;
                NLog(kTrace, "%s", "Match_YAW_IGNORED\n");
                return 1;
            }
            // A car that drives back along the route: where and the way its
            // fixes went.
            const bool back = m_reason == MMReason::kDrivingBack;
            const _NE_Pos_t trail = m_offRoute.TrailPos();
            const _NE_Pos_t at = back ? m_back.pos : m_offRoute.TrailCount() > 1 ? trail : MM_VehiclePos(r);
            // From where the car was last seen on the route, far enough for
            // the error of a fix (as the receiver states it): the way it
            // went since it left the route.
            const double error = std::max(2 * kReachSlackMetres, 2.0 * item.hPrecision);
            const bool far = m_seen.valid && NE_GetGeoDistance(&m_seen.pos, &at) > error;
            const float driven = back  ? m_back.bearing
                                 : far ? static_cast<float>(NE_GetBearing(&m_seen.pos, &at))
                                       : -1.0f;
            m_departure = Departure{true, r.tick, at, item.angle >= 0 ? item.angle : -1.0f, driven};
            AddToHistory(r);
            m_last = r;
            *out = r;
            NLog(kTrace, "%s", "Match_YAW\n");
            return 1;
        }
        // A match farther along the route than the car can have driven
        // since the last result, by more than the fix's error: with noise,
        // the fixes ahead would be kept and those behind held, and the
        // position would run ahead of the car (and the next manoeuvre be
        // told before the current one). The fix still counts for the route's
        // fit; the position goes on halfway between where the car's speed
        // brings it and the farthest it can have come: the last position may
        // lag (a match behind it is held), and the fix is off by its error.
        const double reach = ReachAlongRoute(item);
        if (reach >= 0 && r.shapeIdx.leg == m_last.shapeIdx.leg &&
            static_cast<double>(r.routeDist) - static_cast<double>(m_last.routeDist) > reach) {
            _Match_Result_t carried{};
            if (CarryOn(*fix, (DrivenSince(item) + reach) / 2, &carried) && carried.routeDist < r.routeDist) {
                NLog(kTrace, "[Match_Ahead_CarryOn[%d][%d]]\n", static_cast<int>(r.routeDist),
                     static_cast<int>(carried.routeDist));
                r.held = 1;
                AddToHistory(r);
                m_reason = MMReason::kCarriedAhead;
                *out = carried;
                return 1;
            }
        }
        if (NeedWait(r)) {
            NLog(kTrace, "%s", "[bWait=TRUE]\n");
            r.held = 1;
            AddToHistory(r);
            m_last.held = 1;
            *out = m_last;
            return 1;
        }
    } else {
        m_reason = MMReason::kArrived;
    }
    UpdateLastSeen(item, r);
    AddToHistory(r);
    m_last = r;
    *out = r;
    return 1;
}

}  // namespace navi
