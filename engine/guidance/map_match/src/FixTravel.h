#pragma once
// The way the receiver's fixes themselves travel, from their positions
// alone: the fixes of the last seconds fitted to a steady motion (least
// squares, each coordinate and the distance along the route against time).
// A receiver that gives no course still tells where the car goes this way,
// with an error that falls fast with the seconds fitted. Engine thread only.
#include <cstdint>
#include <vector>

#include "engine/guidance/navi_control/NaviEngineRecords.h"

namespace navi {

class CRoute;

// Where along a route a position lies, the route's shape walked once. A
// route that comes back near itself (round a roundabout, back along a road)
// has more than one place near a fix: the one that follows on from where the
// fixes before lay is taken, not the nearest to the fix alone, which may lie
// on the way back.
class CRouteAlong {
public:
    void Reset() { m_points.clear(); }
    bool Built() const { return !m_points.empty(); }
    void Build(const CRoute& route);
    // Metres along the route of the place for pos: of the places within
    // `slack` metres as near as the nearest, the one nearest `anchor` metres
    // along (negative: the nearest place); bearing: the route's there;
    // bothWays: another of those places, farther along or back, goes the
    // other way (the route passes there both ways); distance, when given:
    // metres from pos to that place, negative to the right of the route.
    // False when the route has no segment.
    bool Place(const _NE_Pos_t& pos, double anchor, double slack, double* along, double* bearing, bool* bothWays,
               double* distance = nullptr) const;

private:
    struct Point {
        _NE_Pos_t pos;
        double along;
    };
    std::vector<Point> m_points;
};

class CFixTravel {
public:
    // Fixes fitted at most; a longer gap between two starts anew.
    static constexpr int kMaxFixes = 12;
    static constexpr uint32_t kGapMs = 3000;

    struct Motion {
        int count;           // fixes fitted
        double east, north;  // m/s
        double along;        // m/s along the route, on the road each fix lay by
        // The error of each velocity per metre of a fix's error: one over
        // the root of the sum of the squared seconds from their mean.
        double errorPerMetre;
        _NE_Pos_t pos;  // the fitted position at the newest fix's time
        // The largest step along the route from one fix to the next beyond
        // what their speeds drove (m): a jump of the fixes, no travel.
        double leap;
        // A fix lies where the route passes both ways: going back along the
        // road may be the route's way.
        bool bothWays;
    };

    // A fix: its tick (ms), position, speed (m/s), and where it lies on the
    // route: metres along it, and the route's bearing there. Its travel
    // along the route is measured on the road each fix before it lay by:
    // a jump of the fixes aside onto another stretch of the route (by the
    // road before a turn of it) is no travel back along the road.
    void Add(uint32_t tick, const _NE_Pos_t& pos, double speed, double along, double bearing, bool bothWays);
    void Reset() { m_count = 0; }
    int Count() const { return m_count; }
    // Metres along the route of the newest fix, and its tick (0 when none).
    double NewestAlong() const { return m_count > 0 ? m_samples[m_count - 1].along : 0; }
    uint32_t NewestTick() const { return m_count > 0 ? m_samples[m_count - 1].tick : 0; }
    // The motion of the newest `newest` fixes held (all of them when
    // there are fewer); false with fewer than two.
    bool Fit(int newest, Motion* out) const;

private:
    struct Sample {
        uint32_t tick;
        _NE_Pos_t pos;
        double speed;
        double along;    // m along the route
        double bearing;  // the route's there
        double forward;  // m travelled along the route since the oldest fix
        bool bothWays;   // the route passes where the fix lies both ways
    };
    Sample m_samples[kMaxFixes] = {};  // oldest first
    int m_count = 0;
};

}  // namespace navi
