#pragma once
// The engine's map matcher: for every location result it places the vehicle
// on the current route, judges arrival and leaving the route (with road
// matching against the real road network when the fit is poor), holds
// results back near junctions and against backward jumps, suppresses
// repeated yaws, and produces one match result per fix. Engine thread only.
#include <cstdint>

#include "engine/guidance/geolocate/PositioningRecords.h"
#include "engine/guidance/map_match/src/ArriveJudge.h"
#include "engine/guidance/map_match/src/FixTravel.h"
#include "engine/guidance/map_match/src/MatchReason.h"
#include "engine/guidance/map_match/src/OffRoutePersistence.h"
#include "engine/guidance/map_match/src/RoadMatch.h"
#include "engine/guidance/map_match/src/RoadNetworkHandler.h"
#include "engine/guidance/map_match/src/RouteMatchSimple.h"
#include "engine/guidance/map_match/src/YawJudge.h"
#include "engine/guidance/navi_control/NaviEngineRecords.h"
#include "vi/vos/VTempl.h"

namespace navi {

class CMMConfig;
class CRoute;
class CRoutePlanIF;

#pragma pack(push, 4)

// The map-match result of one fix. Keeps the 4-byte packing of the
// positioning records it travels with (272 bytes).
struct _Match_Result_t {
    int32_t state;    // 0 none, 1 off route (yaw), 2 off route forced, 3 on route
    int32_t arrival;  // 0, 1 near the destination, 2 arrived
    int32_t fixTime[3];  // the first 12 bytes of the fix's item (date, time)
    uint32_t fixTick;
    uint32_t tick;
    _NE_Pos_t vehiclePos;  // fix position
    float speed;           // m/s
    float angle;           // degrees
    int32_t source;
    _NE_Pos_t matchedPos;  // position on the route
    float matchedSpeed;    // speed along the route
    float matchedAngle;    // bearing of the matched segment
    _RP_ShapeIdx_t shapeIdx;
    int32_t absShapeIdx;
    uint16_t roadName[32];  // at most 31 units, zero-terminated
    uint32_t routeDist;     // m from the route start
    double linkLength;       // m
    double shapeStartOffset;  // m, link start to the shape point
    double offsetOnShape;     // whole m, shape point to the matched position
    float projDist;           // vehicle to route, 1e-5 degree units
    float angleDiff;          // -1 when the fix angle is unknown
    double weight;            // smaller is better; 100.0 when matching failed
    int32_t reserved;
    int32_t crossKnown;
    int32_t crossAhead;
    double crossDist;
    double crossOtherDist;
    int32_t crossLinkIdx[4];
    int32_t roadClass;
    int32_t linkBias;
    uint32_t yawTick;  // tick of the last yaw decision
    int32_t held;      // 1 when this result repeats an earlier one
};

#pragma pack(pop)

static_assert(sizeof(_Match_Result_t) == 272, "match result is 272 bytes");

// The positions of a match result may sit on 4-byte boundaries: they are
// read field by field, never through a reference to the member.
inline _NE_Pos_t MM_VehiclePos(const _Match_Result_t& r) { return _NE_Pos_t{r.vehiclePos.x, r.vehiclePos.y}; }
inline _NE_Pos_t MM_MatchedPos(const _Match_Result_t& r) { return _NE_Pos_t{r.matchedPos.x, r.matchedPos.y}; }

// The position dist metres past the start of the route link idx, walking on
// through at most maxLinks links (the last link of the route takes any
// rest): the item's x, y, angle (the bearing of its segment), segStartDist
// and segOffset. 1, or 2 when the route has no such place.
int MM_PosAlongRoute(const CRoute& route, _RP_LinkIdx_t idx, double dist, int maxLinks, _GPS_Item_t* item);

class CMapMatch {
public:
    static constexpr int kHistorySize = 10;

    CMapMatch() = default;
    CMapMatch(const CMapMatch&) = delete;
    CMapMatch& operator=(const CMapMatch&) = delete;

    // Hands the configuration to the parts; clears history and last result.
    void Init(const CMMConfig* config);
    // Hands the route to the parts, clears the history (the last result
    // stays) and restarts road matching.
    void SetRoute(CRoute* route);
    // Metres from the route's start to its last manoeuvre told before the
    // destination (-1: none): no arrival before the car is past it. Set
    // after SetRoute, which forgets it.
    void SetLastManoeuvre(double routeDist) { m_arriveJudge.SetLastManoeuvre(routeDist); }
    // The route-plan interface whose database road matching asks.
    void SetRoutePlan(CRoutePlanIF* routePlan);

    // Matches one location result; out receives the result to use, which
    // repeats the last one (held) while a decision is put off. Returns 1.
    int Match(const _Location_Result_t* fix, _Match_Result_t* out);
    // The last results, newest first; one zeroed result when there are none.
    // Returns the number written.
    int GetHistory(_tamor_vi::CVArray<_Match_Result_t>* out) const;

    // Where the car was when the newest result off the route was decided,
    // and its course: the trail of its fixes, which places it far better
    // than its newest fix. A new route is planned from there. The course is
    // the receiver's (negative: it gave none; the route's angle would be
    // the road the car left); driven is the way the car went from where it
    // was last seen on the route to there (negative: too near to tell).
    // False when the result of tick was no yaw.
    bool GetDeparture(uint32_t tick, _NE_Pos_t* pos, float* heading, float* driven = nullptr) const;

    // What decided the last Match call, as a short fixed text.
    const char* GetLastReason() const { return MM_ReasonText(m_reason); }
    MMReason GetLastReasonCode() const { return m_reason; }

private:
    // Holds r back: the yaw judge found no other road, the match jumped
    // back, or the weight rises just after a junction.
    bool NeedWait(const _Match_Result_t& r);
    void AddToHistory(const _Match_Result_t& r);
    // Off the route on one fix is not yet off the route (COffRoutePersistence).
    void PersistOffRoute(const _GPS_Item_t& item, _Match_Result_t* r);
    // Metres from p to the route around a shape point.
    double DistanceFromRoute(const _NE_Pos_t& p, const _RP_ShapeIdx_t& around) const;
    // The fix lies farther from where the car was last seen on the route
    // than it can have driven since: a receiver's jump (multipath), no
    // measurement of where the car is. A jump found is remembered while it
    // lasts.
    bool OutOfReach(const _GPS_Item_t& item);
    // How far along the route from the last result the car can have come
    // by a receiver's fix: its speed for the time since, a little
    // acceleration, and the fix's error (its stated accuracy or the spread
    // seen, at least the error of the matched position along the road); -1
    // where that is not measured.
    double ReachAlongRoute(const _GPS_Item_t& item) const;
    // Where along the route the car can be by a receiver's fix, for its
    // arrival: from where it was last seen on the route to as far as its
    // speed, a little acceleration and the fix's error can have carried it
    // since (a stand holds what its first fix allowed). Unknown for other
    // fixes and before it was seen.
    CArriveJudge::Span ReachedBy(const _GPS_Item_t& item) const;
    // Metres the car drove since the last result at the fix's speed.
    double DrivenSince(const _GPS_Item_t& item) const;
    // For a fix held back: the last result carried on metres along the
    // route, matched like any other position; false when the route has no
    // place for it.
    bool CarryOn(const _Location_Result_t& fix, double metres, _Match_Result_t* out);
    // Where the car was last seen on the route: a GPS fix on the route that
    // lay near its matched position.
    void UpdateLastSeen(const _GPS_Item_t& item, const _Match_Result_t& r);
    // Carries the receiver's course and speed on from where the car was last
    // seen on the route to a receiver's fix.
    void Reckon(const _GPS_Item_t& item);
    // For a fix without a course: a jump when beyond the car's reach
    // (beyond); a jump found goes on while the fixes lie nearer where it put
    // them than where the fixes' own travel before it carried the car.
    bool CourselessJump(const _GPS_Item_t& item, bool beyond);
    // A fix at (east, north) m from where the car's travel carried it lies
    // nearer the mean of the jump being held than that place: the jump goes on.
    bool InHeldJump(uint32_t tick, double east, double north) const;
    // Starts, grows or ends the held jump with this fix's verdict; returns it.
    bool KeepJump(bool jump, uint32_t tick, double east, double north);
    // Whether a fix of the start lies off the route by the start's offset,
    // unchanged: a receiver still settling. The start ends at its first fix
    // near the route, or one whose offset changed.
    bool Settling(const _GPS_Item_t& item, double off, double signedOff);
    // The receiver's fixes of the last seconds go back along the route, the
    // way they came (along: metres along the route where the fix lies;
    // bearing: the route's there; bothWays: the route passes there both
    // ways): a car that turned round.
    bool DrivingBack(const _GPS_Item_t& item, double along, double bearing, bool bothWays);
    // The receiver's fixes of the last seconds travel along the route, the
    // route's way (bearing: the route's where the newest fix lies), and lie
    // on it: whatever one fix or one road's score says, the car keeps to
    // its route.
    bool TravelsAlong(const _GPS_Item_t& item, double bearing) const;
    // A result started from a fix, in the last result's state and arrival.
    _Match_Result_t NewResult(const _GPS_Item_t& item) const;

    CRoadMatch m_roadMatch;
    CRouteMatchSimple m_routeMatch;
    CYawJudge m_yawJudge;
    CArriveJudge m_arriveJudge;
    COffRoutePersistence m_offRoute;
    // Receives the side roads of the route's crossings into the route; no
    // request is issued here yet.
    CRoadNetworkHandler m_roadNetwork;
    const CMMConfig* m_config = nullptr;
    CRoute* m_route = nullptr;
    CRoutePlanIF* m_routePlan = nullptr;
    _tamor_vi::CVArray<_Match_Result_t> m_history;  // oldest first
    _Match_Result_t m_last{};
    // The fixes of a car standing on the route since it last moved, summed.
    _NE_Pos_t m_standSum{};
    int m_standFixes = 0;
    uint32_t m_standSince = 0;  // tick of its first standing fix
    MMReason m_reason = MMReason::kNone;
    struct LastSeen {
        bool valid;
        _NE_Pos_t pos;  // matched position
        uint32_t tick;
        double speed;
        double offset;  // m from the route to the fix, negative to the right
    };
    LastSeen m_seen{};
    // Where along the route (m) the car was last seen, and how far past it
    // it may have come by then (a stand after an unseen stretch).
    struct Reached {
        bool valid;
        double along;
        double ahead;
        uint32_t tick;
        double speed;
    };
    Reached m_reached{};
    // Where the receiver's course and speed put the car since it was last
    // seen on the route.
    struct Reckoned {
        bool valid;
        double east, north;  // m from the position last seen
        double ve, vn;       // velocity of the newest fix, m/s
        double driven;       // m
        uint32_t tick;       // of the newest fix
    };
    Reckoned m_reckon{};
    // A jump under way: the tick of its first fix, and the sum of how far
    // aside of where its course and speed carried the car its fixes lay (m
    // east and north of the reckoned place, or without a course of where
    // the fixes' own travel carried the car) over their number.
    struct Jump {
        bool valid;
        uint32_t start;
        double east, north;
        int count;
    };
    Jump m_jump{};
    // The start's fixes off the route: the sum of their offsets (m, left of
    // the route positive) and their number, until the start is over.
    struct Start {
        bool over;
        double sum;
        int count;
    };
    Start m_start{};
    // The foot of the newest fix on the matched segment of the route.
    struct Foot {
        uint32_t tick;
        _NE_Pos_t pos;
        double offset;  // m from the fix to it, negative to the right of the route
    };
    Foot m_foot{};
    // The travel of the receiver's fixes on the current route.
    CFixTravel m_travel;
    CRouteAlong m_along;
    // Where the fixes that went back along the route place the car, and the
    // way they went.
    struct Back {
        _NE_Pos_t pos;
        float bearing;
    };
    Back m_back{};
    struct Departure {
        bool valid;
        uint32_t tick;
        _NE_Pos_t pos;
        float heading;
        float driven;
    };
    Departure m_departure{};
};

}  // namespace navi
