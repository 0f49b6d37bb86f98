#pragma once
// Arrival at the destination, judged only while the match lies near the
// route's end: in the last step of the last leg, or in that leg within the
// arrival radius of the end along the route, and past the route's last
// manoeuvre (one at the destination itself aside). Arrival 1 within a
// radius of the route's end that depends on the road (or, off the route,
// near the destination), then arrival 2 close to the route's end; the fix
// itself must lie within the radius too: a matched position carried along
// the route is no car at the destination. Engine thread only.
#include "engine/guidance/navi_control/NaviEngineRecords.h"

namespace navi {

class CMMConfig;
class CRoute;
struct _Match_Result_t;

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
    // Raises r's arrival from 0 to 1 and from 1 to 2 (both on one fix when
    // it is close enough). fix: where the fix lies when r's vehicle
    // position is not it (a position carried along the route); null: r's.
    void Judge(_Match_Result_t* r, const _NE_Pos_t* fix = nullptr) const;
    // The same for a car standing on the route, at where its standing fixes
    // lie on average: its last moving fixes may have left the match on the
    // road before the last turn while it stands on the road after it.
    void JudgeStanding(_Match_Result_t* r, const _NE_Pos_t& standing) const;

    // A manoeuvre this close to the route's end is the destination's own
    // crossing: a destination on a crossing ends the route a metre or so
    // past it, and a car standing there has arrived without turning.
    static constexpr double kAtDestinationMetres = 3.0;
    // The source of a position extrapolated along the route.
    static constexpr int kExtrapolatedSource = 4;
    // How far past the manoeuvre the match must lie.
    static constexpr double kPastJunctionMetres = 2.0;

private:
    void JudgeAt(_Match_Result_t* r, const _NE_Pos_t* fix, bool standing) const;
    // Whether p lies nearer the route past its last manoeuvre than the
    // route's last stretch before it.
    bool NearerPastTheManoeuvre(const _NE_Pos_t& p) const;

    const CMMConfig* m_config = nullptr;
    CRoute* m_route = nullptr;
    double m_lastManoeuvre = -1;
};

}  // namespace navi
