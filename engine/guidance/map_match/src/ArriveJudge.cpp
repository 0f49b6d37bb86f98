#include "engine/guidance/map_match/src/ArriveJudge.h"

#include "engine/guidance/map_match/src/MMConfig.h"
#include "engine/guidance/map_match/src/MapMatch.h"
#include "engine/guidance/route_plan/Route.h"
#include "engine/guidance/util/NaviGeo.h"

namespace navi {

namespace {

// How much of the route before the last manoeuvre a standing car is held
// against.
constexpr double kBeforeManoeuvreMetres = 150.0;

}  // namespace

void CArriveJudge::Judge(_Match_Result_t* r, const _NE_Pos_t* fix) const { JudgeAt(r, fix, false); }

void CArriveJudge::JudgeStanding(_Match_Result_t* r, const _NE_Pos_t& standing) const { JudgeAt(r, &standing, true); }

bool CArriveJudge::NearerPastTheManoeuvre(const _NE_Pos_t& p) const {
    const CRouteLeg* leg = m_route->GetLeg(m_route->GetLegCount() - 1);
    if (!leg) return false;
    double before = -1, past = -1;
    for (uint32_t s = 0; s < static_cast<uint32_t>(leg->GetStepCount()); ++s) {
        const CRouteStep* step = leg->GetStep(s);
        for (uint32_t l = 0; step && l < static_cast<uint32_t>(step->GetLinkCount()); ++l) {
            const CRPLink* link = step->GetLink(l);
            if (!link) continue;
            const double from = link->GetAddDist(), to = from + link->GetLength();
            // Manoeuvres lie where links meet: a link is wholly before or past.
            const bool isPast = from + 1.0 >= m_lastManoeuvre;
            if (!isPast && (to > m_lastManoeuvre + 1.0 || to < m_lastManoeuvre - kBeforeManoeuvreMetres)) continue;
            double& nearest = isPast ? past : before;
            for (int i = 1; i < link->GetShapePointCount(); ++i) {
                _NE_Pos_t a{}, b{}, foot{};
                link->GetShapePoint(i - 1, a);
                link->GetShapePoint(i, b);
                double d = 0;
                NE_ProjectPosToSegment(&p, &a, &b, &foot, &d);
                if (nearest < 0 || d < nearest) nearest = d;
            }
        }
    }
    return past >= 0 && (before < 0 || past < before);
}

void CArriveJudge::JudgeAt(_Match_Result_t* r, const _NE_Pos_t* fix, bool standing) const {
    if (!r || !m_config || !m_route || !m_route->IsValid()) return;
    // A position extrapolated along the route while the fixes are judged
    // invalid is where the route leads, not where the car is.
    if (!fix && r->source == kExtrapolatedSource) return;
    const int lastLeg = m_route->GetLegCount() - 1;
    const CRouteLeg* leg = m_route->GetLeg(lastLeg);
    if (!leg || r->shapeIdx.leg != lastLeg || leg->GetStepCount() < 1) return;
    const CRouteStep* step = leg->GetStep(static_cast<uint32_t>(leg->GetStepCount() - 1));
    const CRPLink* last = step ? step->GetLink(static_cast<uint32_t>(step->GetLinkCount() - 1)) : nullptr;
    if (!last || last->GetShapePointCount() < 1) return;
    _NE_Pos_t end{};
    last->GetShapePoint(last->GetShapePointCount() - 1, end);
    const _NE_Pos_t matched = MM_MatchedPos(*r);

    CRPLink* link = nullptr;
    m_route->GetLinkByIdx(_RP_LinkIdx_t{r->shapeIdx.leg, r->shapeIdx.step, r->shapeIdx.link, 0}, link);
    int radius = m_config->arrive1RadiusCommonOnRoute;
    if (link && link->IsHighwayMainRoad())
        radius = m_config->arrive1RadiusHighwayOnRoute;
    else if (link && link->IsUrbanExpresswayMainRoad())
        radius = m_config->arrive1RadiusFastwayOnRoute;
    // Near the route's end: in its last step, or matched closer to the end
    // along the route than the radius. A destination on a crossing ends the
    // route with a step of a metre or so past it, on which a car standing at
    // the crossing is never matched.
    const double routeEnd = last->GetAddDist() + last->GetLength();
    const double left = routeEnd - static_cast<double>(r->routeDist);
    if (r->shapeIdx.step != leg->GetStepCount() - 1 && !(left < radius)) return;
    // Where the car's own fix lies: the matched position may have been
    // carried on along the route while the fixes went elsewhere.
    const _NE_Pos_t vehicle = fix ? *fix : MM_VehiclePos(*r);
    const double fixToEnd = NE_GetGeoDistance(&vehicle, &end);
    // The last manoeuvre comes first: its prompts are still to come. A car
    // that nears the junction is matched onto it, on the road before it or
    // the one after, however far from it the car still is: the match must
    // have left the junction (route distances are whole metres), or lie at
    // it with the fix nearer the end than the junction is (a car that turned
    // and stopped short of the end may stay matched at the junction).
    bool standsPast = false;
    if (m_lastManoeuvre >= 0 && routeEnd - m_lastManoeuvre > kAtDestinationMetres) {
        const double along = static_cast<double>(r->routeDist);
        const bool past = along >= m_lastManoeuvre + kPastJunctionMetres;
        const bool turned = along + kPastJunctionMetres >= m_lastManoeuvre && fixToEnd < routeEnd - m_lastManoeuvre;
        // A standing car is where its fixes lie on average: past the
        // junction when nearer the road after it than the one before.
        standsPast = !past && !turned && standing && NearerPastTheManoeuvre(vehicle);
        if (!past && !turned && !standsPast) return;
    }
    // Such a car's match lies before the junction still: where it stands
    // is judged.
    const _NE_Pos_t at = standsPast ? vehicle : matched;

    if (r->arrival == 0) {
        if (r->state == 3) {
            if (NE_GetGeoDistance(&at, &end) < radius && fixToEnd < radius) r->arrival = 1;
        } else {
            // Off the route, the destination itself may lie off the road.
            const _NE_Pos_t dest = leg->GetDestNode()->wayPos.pos;
            const double limit = NE_GetGeoDistance(&end, &dest) + m_config->arrive1DiffRadiusOffRoute;
            if (NE_GetGeoDistance(&vehicle, &dest) < limit) r->arrival = 1;
        }
    }
    if (r->arrival == 1 && NE_GetGeoDistance(&at, &end) < m_config->arrive2Radius && fixToEnd < m_config->arrive2Radius)
        r->arrival = 2;
}

}  // namespace navi
