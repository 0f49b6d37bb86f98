#include "engine/guidance/map_match/src/ArriveJudge.h"

#include <algorithm>
#include <cmath>

#include "engine/guidance/map_match/src/MMConfig.h"
#include "engine/guidance/map_match/src/MapMatch.h"
#include "engine/guidance/route_plan/Route.h"
#include "engine/guidance/util/NaviGeo.h"

namespace navi {

namespace {

// How much of the route before the last manoeuvre a standing car is held
// against.
constexpr double kBeforeManoeuvreMetres = 150.0;
// How far behind its last match a standing car is looked for along the
// route (a match may run a little ahead of the car).
constexpr double kBehindMatchMetres = 100.0;

}  // namespace

bool CArriveJudge::End(_NE_Pos_t* end, const CRPLink** last) const {
    const CRouteLeg* leg = m_route->GetLeg(m_route->GetLegCount() - 1);
    if (!leg || leg->GetStepCount() < 1) return false;
    const CRouteStep* step = leg->GetStep(static_cast<uint32_t>(leg->GetStepCount() - 1));
    const CRPLink* link = step ? step->GetLink(static_cast<uint32_t>(step->GetLinkCount() - 1)) : nullptr;
    if (!link || link->GetShapePointCount() < 1) return false;
    link->GetShapePoint(link->GetShapePointCount() - 1, *end);
    *last = link;
    return true;
}

int CArriveJudge::Radius(const CRPLink* link) const {
    if (link && link->IsHighwayMainRoad()) return m_config->arrive1RadiusHighwayOnRoute;
    if (link && link->IsUrbanExpresswayMainRoad()) return m_config->arrive1RadiusFastwayOnRoute;
    return m_config->arrive1RadiusCommonOnRoute;
}

bool CArriveJudge::PastTheManoeuvre(const _NE_Pos_t& p, double margin) const {
    const CRouteLeg* leg = m_route->GetLeg(m_route->GetLegCount() - 1);
    if (!leg) return false;
    double before = -1, past = -1;
    bool atJunction = false;
    _NE_Pos_t junction{};
    for (uint32_t s = 0; s < static_cast<uint32_t>(leg->GetStepCount()); ++s) {
        const CRouteStep* step = leg->GetStep(s);
        for (uint32_t l = 0; step && l < static_cast<uint32_t>(step->GetLinkCount()); ++l) {
            const CRPLink* link = step->GetLink(l);
            if (!link) continue;
            const double from = link->GetAddDist(), to = from + link->GetLength();
            // Manoeuvres lie where links meet: a link is wholly before or past.
            const bool isPast = from + 1.0 >= m_lastManoeuvre;
            if (!isPast && (to > m_lastManoeuvre + 1.0 || to < m_lastManoeuvre - kBeforeManoeuvreMetres)) continue;
            if (isPast && !atJunction && link->GetShapePointCount() > 0) {
                link->GetShapePoint(0, junction);
                atJunction = true;
            }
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
    // At the junction itself a car may wait to turn: only clearly past it.
    if (!atJunction || NE_GetGeoDistance(&p, &junction) < margin) return false;
    return past >= 0 && (before < 0 || past < before);
}

double CArriveJudge::Progress(const _NE_Pos_t& p, double from, double to) const {
    double best = -1, along = -1;
    for (int g = 0; g < m_route->GetLegCount(); ++g) {
        const CRouteLeg* leg = m_route->GetLeg(g);
        for (uint32_t s = 0; leg && s < static_cast<uint32_t>(leg->GetStepCount()); ++s) {
            const CRouteStep* step = leg->GetStep(s);
            for (uint32_t l = 0; step && l < static_cast<uint32_t>(step->GetLinkCount()); ++l) {
                const CRPLink* link = step->GetLink(l);
                if (!link || link->GetAddDist() + link->GetLength() < from || (to >= 0 && link->GetAddDist() > to) ||
                    link->GetShapePointCount() < 2)
                    continue;
                // The shape's own metres, scaled to the link's length.
                double shape = 0;
                for (int i = 1; i < link->GetShapePointCount(); ++i) {
                    _NE_Pos_t a{}, b{};
                    link->GetShapePoint(i - 1, a);
                    link->GetShapePoint(i, b);
                    shape += NE_GetGeoDistance(&a, &b);
                }
                const double scale = shape > 0 ? link->GetLength() / shape : 0;
                double walked = 0;
                for (int i = 1; i < link->GetShapePointCount(); ++i) {
                    _NE_Pos_t a{}, b{}, foot{};
                    link->GetShapePoint(i - 1, a);
                    link->GetShapePoint(i, b);
                    double planar = 0;
                    NE_ProjectPosToSegment(&p, &a, &b, &foot, &planar);
                    const double d = NE_GetGeoDistance(&p, &foot);
                    const double at = link->GetAddDist() + (walked + NE_GetGeoDistance(&a, &foot)) * scale;
                    walked += NE_GetGeoDistance(&a, &b);
                    if (at < from || (to >= 0 && at > to) || (best >= 0 && d >= best)) continue;
                    best = d;
                    along = at;
                }
            }
        }
    }
    return along;
}

void CArriveJudge::Judge(_Match_Result_t* r, const _NE_Pos_t* fix, const Span& span) const {
    if (!r || !m_config || !m_route || !m_route->IsValid()) return;
    // A match farther along the route than the car can have come is a
    // stretch of the route that passes near it later, not where it is.
    if (span.to >= 0 && static_cast<double>(r->routeDist) > span.to) return;
    // A position extrapolated along the route while the fixes are judged
    // invalid is where the route leads, not where the car is.
    if (!fix && r->source == kExtrapolatedSource) return;
    const int lastLeg = m_route->GetLegCount() - 1;
    const CRouteLeg* leg = m_route->GetLeg(lastLeg);
    if (!leg || r->shapeIdx.leg != lastLeg || leg->GetStepCount() < 1) return;
    _NE_Pos_t end{};
    const CRPLink* last = nullptr;
    if (!End(&end, &last)) return;
    const _NE_Pos_t matched = MM_MatchedPos(*r);

    CRPLink* link = nullptr;
    m_route->GetLinkByIdx(_RP_LinkIdx_t{r->shapeIdx.leg, r->shapeIdx.step, r->shapeIdx.link, 0}, link);
    const double radius = Within(Radius(link));
    const double there = Within(m_config->arrive2Radius);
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
    // and stopped short of the end may stay matched at the junction). A
    // destination a metre or three past the manoeuvre is at its crossing:
    // the car arrives there, not on the way to it (where the turn is still
    // to be told).
    if (m_lastManoeuvre >= 0) {
        const double along = static_cast<double>(r->routeDist);
        const bool atCrossing = routeEnd - m_lastManoeuvre <= kAtDestinationMetres;
        const bool past = along >= m_lastManoeuvre + (atCrossing ? -kPastJunctionMetres : kPastJunctionMetres);
        const bool turned = along + kPastJunctionMetres >= m_lastManoeuvre && fixToEnd < routeEnd - m_lastManoeuvre;
        if (!past && !turned) return;
    }

    if (r->arrival == 0) {
        if (r->state == 3) {
            if (NE_GetGeoDistance(&matched, &end) < radius && fixToEnd < radius) r->arrival = 1;
        } else {
            // Off the route, the destination itself may lie off the road.
            const _NE_Pos_t dest = leg->GetDestNode()->wayPos.pos;
            const double limit = NE_GetGeoDistance(&end, &dest) + m_config->arrive1DiffRadiusOffRoute;
            // Its match may be anywhere the route passes: where the car can
            // be along the route must be near the end as well.
            const double along = span.from >= 0 ? Progress(vehicle, span.from - kBehindMatchMetres, span.to) : routeEnd;
            if (NE_GetGeoDistance(&vehicle, &dest) < limit && along >= 0 && routeEnd - along < radius) r->arrival = 1;
        }
    }
    if (r->arrival == 1 && NE_GetGeoDistance(&matched, &end) < there && fixToEnd < there) r->arrival = 2;
}

double CArriveJudge::Within(double radius) const {
    _NE_Pos_t end{};
    const CRPLink* last = nullptr;
    if (!End(&end, &last)) return radius;
    return std::min(radius, (last->GetAddDist() + last->GetLength()) * kShortRouteShare);
}

void CArriveJudge::JudgeStanding(_Match_Result_t* r, const _NE_Pos_t& standing, int fixes, double sigma,
                                 uint32_t stoodMs, const Span& span) const {
    // One noisy fix of a car standing short of the end lies nearer it now
    // and then: a few of them first.
    if (!r || !m_config || !m_route || !m_route->IsValid() || r->arrival >= 2 || fixes < kStandingFixes) return;
    const int lastLeg = m_route->GetLegCount() - 1;
    if (r->shapeIdx.leg != lastLeg) return;
    _NE_Pos_t end{};
    const CRPLink* last = nullptr;
    if (!End(&end, &last)) return;
    const double routeEnd = last->GetAddDist() + last->GetLength();
    const double toEnd = NE_GetGeoDistance(&standing, &end);
    // One that has stood long at the end itself is there, whatever its match
    // and whatever route it was given (a reroute after a false departure may
    // lead away and back, or have been refused).
    if (stoodMs >= kStoodArrivedMs && toEnd < Within(kStoodAtEndMetres)) {
        r->arrival = 2;
        return;
    }
    // How far along its route the car stands: where the route passes
    // nearest, from a little behind where it was last seen on the route
    // (an outage may have left the match short of where it stands) to as
    // far as it can have come. A route may pass its own destination (the
    // other carriageway, a block it goes round) long before it reaches it:
    // a car standing there is not there yet.
    const double from = span.from >= 0 ? span.from : static_cast<double>(r->routeDist);
    const double along = Progress(standing, from - kBehindMatchMetres, span.to);
    if (along < 0) return;
    const double left = routeEnd - along;
    const double near = Within(Radius(last)), there = Within(m_config->arrive2Radius);
    if (stoodMs >= kStoodArrivedMs && toEnd < there && left < there) {
        r->arrival = 2;
        return;
    }
    if (m_lastManoeuvre >= 0) {
        const bool atCrossing = routeEnd - m_lastManoeuvre <= kAtDestinationMetres;
        const bool past = static_cast<double>(r->routeDist) >=
                          m_lastManoeuvre + (atCrossing ? -kPastJunctionMetres : kPastJunctionMetres);
        // Its fixes' mean is off by sigma over the root of their number: past
        // the junction by twice that and a few metres more.
        const double margin = kStandingPastMetres + 2.0 * sigma / std::sqrt(static_cast<double>(fixes));
        // At the crossing of a destination just past it: within that margin
        // of the end.
        const bool passed =
            atCrossing ? toEnd < routeEnd - m_lastManoeuvre + margin : PastTheManoeuvre(standing, margin);
        if (!past && !passed) return;
    }
    if (r->arrival == 0 && toEnd < near && left < near) r->arrival = 1;
    if (r->arrival == 1 && toEnd < there && left < there) r->arrival = 2;
}

}  // namespace navi
