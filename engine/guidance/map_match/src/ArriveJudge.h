#pragma once
// Arrival at the destination, judged only while the match lies near the
// route's end: in the last step of the last leg, or in that leg within the
// arrival radius of the end along the route, and past the route's last
// manoeuvre (one at the destination itself: at its crossing). Arrival 1 within a
// radius of the route's end that depends on the road (or, off the route,
// near the destination), then arrival 2 close to the route's end; the fix
// itself must lie within the radius too: a matched position carried along
// the route is no car at the destination. A standing car is judged where
// its standing fixes lie instead (JudgeStanding). Engine thread only.
#include "engine/guidance/navi_control/NaviEngineRecords.h"

namespace navi {

class CMMConfig;
class CRoute;
class CRPLink;
struct _Match_Result_t;

// Where along the route the car can be by a fix: from `from` metres (where
// it was last seen on the route) to `to` (as far as it can have driven
// since); negative: not known.
struct ArriveSpan {
    double from = -1;
    double to = -1;
};

class CArriveJudge {
public:
    void Init(const CMMConfig* config) { m_config = config; }
    // A new route has no manoeuvre known until SetLastManoeuvre.
    void SetRoute(CRoute* route) {
        m_route = route;
        m_lastManoeuvre = -1;
    }
    // Metres from the route's start to the last manoeuvre told before the
    // destination; -1: none.
    void SetLastManoeuvre(double routeDist) { m_lastManoeuvre = routeDist; }
    using Span = ArriveSpan;
    // Raises r's arrival from 0 to 1 and from 1 to 2 (both on one fix when
    // it is close enough). fix: where the fix lies when r's vehicle
    // position is not it (a position carried along the route); null: r's.
    // A match beyond where the car can have come (onto a stretch of the
    // route that passes near it later: the other carriageway, back after
    // an interchange) is no arrival; off the route, the car's place along
    // the route within the span counts.
    void Judge(_Match_Result_t* r, const _NE_Pos_t* fix = nullptr, const Span& span = Span()) const;
    // A standing car, on the route or off it (a reroute refused or still
    // to come), judged where its standing fixes lie on average (`fixes` of
    // them, each off by `sigma` metres), whatever its last match: that may
    // have been left on the road before the last turn by its last moving
    // fixes, or short of the end by an outage of the receiver. Where it
    // stands along the route counts: the end's radii hold both as the crow
    // flies and along the route from where the route passes nearest (a
    // route may pass near its own destination long before it reaches it).
    // Past the last manoeuvre by its match or, clearly, by its fixes, it
    // arrives within the radii; one that has stood kStoodArrivedMs within
    // arrive2Radius of the end has arrived wherever it stands (a driver who
    // pulled up at the corner of the destination's street), and one that
    // has stood that long at the end itself whatever its route.
    void JudgeStanding(_Match_Result_t* r, const _NE_Pos_t& standing, int fixes, double sigma, uint32_t stoodMs,
                       const Span& span = Span()) const;

    // Longer than a wait at a red light on the way (a car that waits at the
    // corner and drives on is not told it arrived there).
    static constexpr uint32_t kStoodArrivedMs = 45000;
    // A car that has stood that long this near the route's end has arrived
    // wherever its route would still lead it.
    static constexpr double kStoodAtEndMetres = 10.0;
    // A manoeuvre this close to the route's end is the destination's own
    // crossing: a car that reaches the crossing has arrived without turning
    // (and not before it reaches it).
    static constexpr double kAtDestinationMetres = 3.0;
    // The source of a position extrapolated along the route.
    static constexpr int kExtrapolatedSource = 4;
    // How far past the manoeuvre the match must lie.
    static constexpr double kPastJunctionMetres = 2.0;
    // How far past the junction, beyond the error of their mean, a standing
    // car's fixes must lie.
    static constexpr double kStandingPastMetres = 3.0;
    // Standing fixes a standing car is judged on, at the fewest.
    static constexpr int kStandingFixes = 3;
    // The share of a short route its arrival radii may take.
    static constexpr double kShortRouteShare = 0.5;

private:
    // Whether p lies nearer the route past its last manoeuvre than the
    // route's last stretch before it, and at least `margin` metres from the
    // junction.
    bool PastTheManoeuvre(const _NE_Pos_t& p, double margin) const;
    // Metres along the route of the place on it nearest p, looked for from
    // `from` metres on up to `to` (negative: the end); -1 when the route has
    // none there.
    double Progress(const _NE_Pos_t& p, double from, double to = -1) const;
    // An arrival radius for the route: a route shorter than twice it starts
    // within it, where the car has not come anywhere yet.
    double Within(double radius) const;
    // The route's end and its last link; false when it has none.
    bool End(_NE_Pos_t* end, const CRPLink** last) const;
    // The arrival radius of the road of link.
    int Radius(const CRPLink* link) const;

    const CMMConfig* m_config = nullptr;
    CRoute* m_route = nullptr;
    double m_lastManoeuvre = -1;
};

}  // namespace navi
