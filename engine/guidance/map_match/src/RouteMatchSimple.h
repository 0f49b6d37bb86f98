#pragma once
// Places a fix on the current route: the route links near the fix are
// weighed by course, distance and the course of the movement since the last
// fix, the lightest wins, and the match result's route part is filled from
// it (shape index, matched position, distances, the nearest crossing).
// Engine thread only.
#include <cstdint>

#include "engine/guidance/geolocate/PositioningRecords.h"
#include "engine/guidance/navi_control/RouteIndexRecords.h"

namespace navi {

class CMMConfig;
class CRoute;
class CRPLink;
struct _Match_Result_t;

class CRouteMatchSimple {
public:
    CRouteMatchSimple() = default;
    CRouteMatchSimple(const CRouteMatchSimple&) = delete;
    CRouteMatchSimple& operator=(const CRouteMatchSimple&) = delete;

    void Init(const CMMConfig* config) { m_config = config; }
    // Forgets the previous match and fix.
    void SetRoute(CRoute* route);

    // 1 with the route part of result filled, or 2 when no route link lies
    // within four times gpsLinkMatchRadius of the fix.
    int Match(const _Location_Result_t* fix, _Match_Result_t* result);

    // The fit of the fix to one route link with its weight and nearest
    // crossing; 0 for a link of fewer than two points. crossFound: a crossing
    // was found within the search distance.
    int EvaluateLink(const CRPLink& link, const _GPS_Item_t& item, double fixWeight, _MM_MatchLink_Info_t* fit,
                     bool* crossFound) const;

private:
    // The nearest crossing ahead of or behind the foot, footDist metres from
    // the link start.
    bool FindNearestCross(const CRPLink& link, double footDist, _MM_MatchLink_Info_t* fit) const;
    void Fill(const _MM_MatchLink_Info_t& w, const _GPS_Item_t& item, _Match_Result_t* result) const;

    const CMMConfig* m_config = nullptr;
    CRoute* m_route = nullptr;
    _RP_LinkIdx_t m_lastLink{0, 0, 0, 0};  // where the link search starts
    bool m_hasPrevFix = false;
    _NE_Pos_t m_prevFix{};
    // The previous match, against which a step back on one segment is held.
    bool m_hasPrev = false;
    _RP_ShapeIdx_t m_prevShapeIdx{};
    double m_prevOffset = 0;
    _NE_Pos_t m_prevMatchedPos{};
};

}  // namespace navi
