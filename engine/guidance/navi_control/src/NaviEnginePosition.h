#pragma once
// Decisions the engine thread takes on each position that need no engine
// state beyond their own: the over-speed judge and the start heading of an
// offline reroute. Kept apart so that their timing and weighting rules can
// be checked alone.
#include <cstdint>

#include "engine/guidance/map_match/src/MapMatch.h"

namespace navi {

// The over-speed warning's timers. Judge is called once per fix that is
// matched on the route while guiding along a real position source.
class COverSpeedJudge {
public:
    // Attribute bits of a link on which no warning is given.
    static constexpr uint32_t kQuietAttributes = 0x8000u | 0x8u | 0x20u | 0x800000u | 0x800u;

    // speed and limit in km/h; highwayMain for a highway main road; attrs
    // the link's attribute bits; now the engine tick. Returns the over-speed
    // ratio in percent when a warning is due (and records it), else 0.
    int Judge(uint32_t speed, uint32_t limit, bool highwayMain, uint32_t attrs, uint32_t now);
    // (speed - limit) * 100 / limit above the limit, else 0.
    static int Ratio(uint32_t speed, uint32_t limit);
    void Reset() { *this = COverSpeedJudge(); }

    uint32_t lastWarnTick = 0;
    uint32_t lastWarnLimit = 0;
    uint32_t overStartTick = 0;   // last tick outside 20..300 km/h
    uint32_t underStartTick = 0;  // last tick below 5 % over the limit
};

// A reroute that failed is tried again while the car moves on, guidance
// going on along the old route meanwhile: not before a delay that doubles
// from kFirstDelayMs up to kLongestDelayMs after each failure, and only
// once the car is kMoveMetres from where the failed attempt started (a car
// that stands still would get the same answer).
class CRerouteRetry {
public:
    static constexpr uint32_t kFirstDelayMs = 5000;
    static constexpr uint32_t kLongestDelayMs = 60000;
    static constexpr double kMoveMetres = 30.0;

    // A reroute from pos failed at now; true for the first failure since
    // the last Reset (the driver is told once).
    bool Failed(uint32_t now, const _NE_Pos_t& pos);
    // Failed reroutes wait to be tried again.
    bool Waiting() const { return m_failures > 0; }
    int Failures() const { return m_failures; }
    // A reroute may start at now from pos.
    bool Due(uint32_t now, const _NE_Pos_t& pos) const;
    // A reroute succeeded, the car is back on its route, or the route changed.
    void Reset() { *this = CRerouteRetry(); }

private:
    int m_failures = 0;
    uint32_t m_failedTick = 0;
    uint32_t m_delayMs = 0;
    _NE_Pos_t m_from{0, 0};
};

// The start heading and its weight for an offline reroute from the
// matcher's history (newest first, count results).
void NE_RerouteStartHeading(const _Match_Result_t* history, int count, float* heading, float* weight);

// The jump rule of the vehicle refresh: true when pos moved more than
// threshold (1e-5 degrees, per axis, truncated) from lastRefreshPos, or
// there is no lastRefreshPos yet.
bool NE_IsVehicleJump(const _NE_Pos_t& pos, const _NE_Pos_t& lastRefreshPos, int threshold);

}  // namespace navi

namespace navi {

class CRoute;

// The yaw position of an online reroute: the last segment of the route
// link behind the vehicle that the online planner must not send it back
// along, and the distance from there to the vehicle (yawPos1, yawPos2,
// yawDist of v.online). c is the newest match result, fetchDist the
// map-match configuration's fetchReRouteLinkDist (m). Nothing is filled for
// an invalid route, a result not off the route (state 1 or 2) or near the
// destination, or fetchDist below 1.
void NE_RerouteYawPosition(const CRoute* route, const _Match_Result_t& c, int fetchDist, _RP_VehicleInfo_t* v);

// The kind of a turn-list item from its flags and turn code: the manoeuvre
// kind (bit 0x1), 1 for a plain item (0x2), or 23 to 31 for the first of the
// feature flags 0x4 to 0x400 set.
int NE_RouteInfoKind(uint32_t flags, unsigned turnCode);

}  // namespace navi
