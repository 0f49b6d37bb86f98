/*
 * Places receiver fixes on the route's shape and fits the newest of them to a steady motion. Build
 * lays out the shape as points with their distance from the start, and Place projects a position
 * onto every segment and chooses one of the feet, so it needs a Build first. Add keeps a short run
 * of fixes with the place and bearing given for each, and Fit draws least-squares lines through
 * the newest ones.
 */
#include "engine/guidance/map_match/src/FixTravel.h"

#include <algorithm>
#include <cmath>

#include "engine/guidance/route_plan/Route.h"
#include "engine/guidance/util/NaviGeo.h"

namespace navi {

void CRouteAlong::Build(const CRoute& route) {
    m_points.clear();
    _RP_ShapeIdx_t idx{0, 0, 0, 0, 0};
    _NE_Pos_t p{0, 0};
    if (route.GetShapePointByIdx(idx, p) != 1) return;
    m_points.push_back(Point{p, 0});
    while (route.GetNextShapeIdx(idx) == 1 && route.GetShapePointByIdx(idx, p) == 1) {
        const Point& last = m_points.back();
        // A junction point shared by two links comes twice.
        if (p.x == last.pos.x && p.y == last.pos.y) continue;
        // The distance is the running sum of the segment lengths, so it never falls from one point
        // to the next, and Place can add a foot's offset to its segment's start.
        m_points.push_back(Point{p, last.along + NE_GetGeoDistance(&last.pos, &p)});
    }
}

bool CRouteAlong::Place(const _NE_Pos_t& pos, double anchor, double slack, double* along, double* bearing,
                        bool* bothWays, double* distance) const {
    if (m_points.size() < 2 || !along || !bearing || !bothWays) return false;
    struct Foot {
        double dist, along;
        size_t seg;
    };
    std::vector<Foot> feet;
    feet.reserve(m_points.size() - 1);
    double nearest = -1;
    for (size_t i = 0; i + 1 < m_points.size(); ++i) {
        _NE_Pos_t foot{0, 0};
        double units = 0;
        NE_ProjectPosToSegment(&pos, &m_points[i].pos, &m_points[i + 1].pos, &foot, &units);
        const double d = NE_GetGeoDistance(&pos, &foot);
        feet.push_back(Foot{d, m_points[i].along + NE_GetGeoDistance(&m_points[i].pos, &foot), i});
        if (nearest < 0 || d < nearest) nearest = d;
    }
    const Foot* best = nullptr;
    for (const Foot& f : feet) {
        // The band is measured from the nearest foot: with the nearest at 5 m and a slack of 10,
        // feet up to 15 m away stay in. The nearest itself is always in for a slack of zero or
        // more, so best gets set.
        if (f.dist > nearest + slack) continue;
        // With feet 100 m and 900 m along and an anchor of 880, the second wins even if it lies a
        // little farther from pos. On equal keys the earlier segment stays.
        const double key = anchor < 0 ? f.dist : std::fabs(f.along - anchor);
        const double bestKey = !best ? 0 : anchor < 0 ? best->dist : std::fabs(best->along - anchor);
        if (!best || key < bestKey) best = &f;
    }
    *along = best->along;
    if (distance) {
        const _NE_Pos_t &a = m_points[best->seg].pos, &b = m_points[best->seg + 1].pos;
        // Cross product of the segment and the way to pos: positive means pos is left of the
        // direction of travel. Only the sign is used, so plain degrees are enough.
        const double left = (b.x - a.x) * (pos.y - a.y) - (b.y - a.y) * (pos.x - a.x);
        *distance = left < 0 ? -best->dist : best->dist;
    }
    *bearing = NE_GetBearing(&m_points[best->seg].pos, &m_points[best->seg + 1].pos);
    // Another pass of the route, not the road on the other side of a sharp
    // turn of it next to this place.
    *bothWays = false;
    for (const Foot& f : feet)
        if (f.dist <= nearest + slack && std::fabs(f.along - best->along) > 4 * slack &&
            NE_GetAngleDiff(*bearing, NE_GetBearing(&m_points[f.seg].pos, &m_points[f.seg + 1].pos)) > 90)
            *bothWays = true;
    return true;
}

void CFixTravel::Add(uint32_t tick, const _NE_Pos_t& pos, double speed, double along, double bearing, bool bothWays) {
    // A gap (or a tick that went back): what the car did in between is not known.
    if (m_count > 0 && tick - m_samples[m_count - 1].tick > kGapMs) m_count = 0;
    // When the array is full the oldest fix is dropped and the others move down, so index 0 stays
    // the oldest and the last one the newest.
    if (m_count == kMaxFixes) {
        std::copy(m_samples + 1, m_samples + kMaxFixes, m_samples);
        --m_count;
    }
    double forward = 0;
    if (m_count > 0) {
        const Sample& last = m_samples[m_count - 1];
        const double kx = kNEMetresPerDegree * std::cos(pos.y * 0.017453292519943295), ky = kNEMetresPerDegree;
        const double rad = last.bearing * 0.017453292519943295;
        // Only the part of the step along the previous fix's road counts: with a bearing of 90 the
        // sine is 1 and the cosine 0, so a move to the north adds nothing. Fit uses differences of
        // forward, so its starting value does not matter.
        forward = last.forward + (pos.x - last.pos.x) * kx * std::sin(rad) + (pos.y - last.pos.y) * ky * std::cos(rad);
    }
    m_samples[m_count++] = Sample{tick, pos, speed, along, bearing, forward, bothWays};
}

bool CFixTravel::Fit(int newest, Motion* out) const {
    // With 12 fixes held and newest 5, first is 7; a negative newest is taken as 0 and ends in
    // false.
    const int first = m_count - std::min(std::max(newest, 0), m_count);
    if (!out || m_count - first < 2) return false;
    const Sample& last = m_samples[m_count - 1];
    const double kx = kNEMetresPerDegree * std::cos(last.pos.y * 0.017453292519943295), ky = kNEMetresPerDegree;
    // Seconds before the newest fix, metres from it.
    double st = 0, sx = 0, sy = 0, sa = 0;
    for (int i = first; i < m_count; ++i) {
        const Sample& s = m_samples[i];
        st += -static_cast<double>(last.tick - s.tick) / 1000.0;
        sx += (s.pos.x - last.pos.x) * kx;
        sy += (s.pos.y - last.pos.y) * ky;
        sa += s.forward - last.forward;
    }
    const double n = m_count - first, mt = st / n, mx = sx / n, my = sy / n, ma = sa / n;
    double tt = 0, tx = 0, ty = 0, ta = 0;
    for (int i = first; i < m_count; ++i) {
        const Sample& s = m_samples[i];
        // The ticks are subtracted unsigned and negated only as a double. Three fixes a second
        // apart give -2, -1 and 0, their mean is -1, and tt becomes 1 + 0 + 1 = 2.
        const double t = -static_cast<double>(last.tick - s.tick) / 1000.0 - mt;
        tt += t * t;
        tx += t * ((s.pos.x - last.pos.x) * kx - mx);
        ty += t * ((s.pos.y - last.pos.y) * ky - my);
        ta += t * (s.forward - last.forward - ma);
    }
    // Fixes that all share one tick have no spread in time, and the slopes below would divide by
    // zero.
    if (!(tt > 0)) return false;
    out->count = m_count - first;
    out->east = tx / tt;
    out->north = ty / tt;
    out->along = ta / tt;
    out->errorPerMetre = 1 / std::sqrt(tt);
    out->leap = 0;
    out->bothWays = m_samples[first].bothWays;
    for (int i = first + 1; i < m_count; ++i) {
        out->bothWays = out->bothWays || m_samples[i].bothWays;
        const Sample &a = m_samples[i - 1], &b = m_samples[i];
        // The faster of the two speeds is allowed for: at 10 m/s over 1 s, a step of 25 m leaves a
        // leap of 15. Steps within the allowance leave leap at 0.
        const double drove = std::max(a.speed, b.speed) * static_cast<double>(b.tick - a.tick) / 1000.0;
        out->leap = std::max(out->leap, std::fabs(b.forward - a.forward) - drove);
    }
    // The fitted line at the newest fix's time (0 s).
    const double east = mx - out->east * mt, north = my - out->north * mt;
    out->pos = _NE_Pos_t{last.pos.x + east / kx, last.pos.y + north / ky};
    return true;
}

}  // namespace navi
