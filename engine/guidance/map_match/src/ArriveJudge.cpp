#include "engine/guidance/map_match/src/ArriveJudge.h"

#include "engine/guidance/map_match/src/MMConfig.h"
#include "engine/guidance/map_match/src/MapMatch.h"
#include "engine/guidance/route_plan/Route.h"
#include "engine/guidance/util/NaviGeo.h"

namespace navi {

void CArriveJudge::Judge(_Match_Result_t* r) const {
    if (!r || !m_config || !m_route || !m_route->IsValid()) return;
    const CRouteLeg* leg = m_route->GetLeg(m_route->GetLegCount() - 1);
    if (!leg || r->shapeIdx.leg != m_route->GetLegCount() - 1 || r->shapeIdx.step != leg->GetStepCount() - 1) return;
    const CRouteStep* step = leg->GetStep(static_cast<uint32_t>(leg->GetStepCount() - 1));
    const CRPLink* last = step ? step->GetLink(static_cast<uint32_t>(step->GetLinkCount() - 1)) : nullptr;
    if (!last || last->GetShapePointCount() < 1) return;
    _NE_Pos_t end{};
    last->GetShapePoint(last->GetShapePointCount() - 1, end);
    const _NE_Pos_t matched = MM_MatchedPos(*r);

    if (r->arrival == 0) {
        if (r->state == 3) {
            CRPLink* link = nullptr;
            m_route->GetLinkByIdx(_RP_LinkIdx_t{r->shapeIdx.leg, r->shapeIdx.step, r->shapeIdx.link, 0}, link);
            int radius = m_config->arrive1RadiusCommonOnRoute;
            if (link && link->IsHighwayMainRoad())
                radius = m_config->arrive1RadiusHighwayOnRoute;
            else if (link && link->IsUrbanExpresswayMainRoad())
                radius = m_config->arrive1RadiusFastwayOnRoute;
            if (NE_GetGeoDistance(&matched, &end) < radius) r->arrival = 1;
        } else {
            // Off the route, the destination itself may lie off the road.
            const _NE_Pos_t dest = leg->GetDestNode()->wayPos.pos;
            const _NE_Pos_t vehicle = MM_VehiclePos(*r);
            const double limit = NE_GetGeoDistance(&end, &dest) + m_config->arrive1DiffRadiusOffRoute;
            if (NE_GetGeoDistance(&vehicle, &dest) < limit) r->arrival = 1;
        }
    }
    if (r->arrival == 1 && NE_GetGeoDistance(&matched, &end) < m_config->arrive2Radius) r->arrival = 2;
}

}  // namespace navi
