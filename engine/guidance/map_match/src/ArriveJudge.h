#pragma once
// Arrival at the destination, judged only while the match lies near the
// route's end: in the last step of the last leg, or in that leg within the
// arrival radius of the end along the route. Arrival 1 within a radius of
// the route's end that depends on the road (or, off the route, near the
// destination), then arrival 2 close to the route's end. Engine thread only.
#include "engine/guidance/navi_control/NaviEngineRecords.h"

namespace navi {

class CMMConfig;
class CRoute;
struct _Match_Result_t;

class CArriveJudge {
public:
    void Init(const CMMConfig* config) { m_config = config; }
    void SetRoute(CRoute* route) { m_route = route; }
    // Raises r's arrival from 0 to 1 and from 1 to 2 (both on one fix when
    // it is close enough).
    void Judge(_Match_Result_t* r) const;

private:
    const CMMConfig* m_config = nullptr;
    CRoute* m_route = nullptr;
};

}  // namespace navi
