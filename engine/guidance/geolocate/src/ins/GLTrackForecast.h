#pragma once
// The polyline ahead of the last matched position: the rest of the matched
// link, and the next link of the same step when little is left of it. Dead
// reckoning positions are snapped onto it. It also keeps the recent on-route
// match results. Geolocation thread only.
#include "engine/guidance/map_match/src/MapMatch.h"
#include "engine/guidance/navi_control/RouteIndexRecords.h"
#include "vi/vos/VTempl.h"

namespace navi {

class CRoute;

class CGLTrackForecast {
public:
    static constexpr int kHistoryMax = 30;
    static constexpr double kNextLinkRest = 2000.0;  // m left on the link below which the next one is added

    CGLTrackForecast() = default;
    virtual ~CGLTrackForecast() = default;

    void SetRoute(CRoute* route);
    void SetStart(const _RP_LinkIdx_t& link, int distance);
    // The start point followed by the shape ahead: 1 with at least one
    // point, else 2. distance is not used.
    int Build(_tamor_vi::CVArray<_NE_Pos_t>* out, int distance = 3000);

    // Keeps results of state 3 (on the route), at most 30, oldest first.
    void AddMatchResult(const _Match_Result_t& r);
    void ClearHistory() { m_history.RemoveAll(); }
    const _tamor_vi::CVArray<_Match_Result_t>& GetHistory() const { return m_history; }

private:
    _RP_LinkIdx_t m_startLink{-1, -1, -1, 0};
    int m_startDist = 0;
    CRoute* m_route = nullptr;
    _tamor_vi::CVArray<_Match_Result_t> m_history;
};

}  // namespace navi
