/*
 * Builds the polyline ahead of a start point on a route link and, apart from that, keeps a short
 * window of match results. The route and the start must be set before a build, which looks the
 * link up afresh on each call and so holds no link pointer in between. The history plays no part
 * in the polyline.
 */
#include "engine/guidance/geolocate/src/ins/GLTrackForecast.h"

#include "engine/guidance/route_plan/Route.h"
#include "engine/guidance/util/NaviGeo.h"

namespace navi {

void CGLTrackForecast::SetRoute(CRoute* route) {
    m_route = route;
    m_history.RemoveAll();
}

void CGLTrackForecast::SetStart(const _RP_LinkIdx_t& link, int distance) {
    m_startLink = link;
    m_startDist = distance;
}

int CGLTrackForecast::Build(_tamor_vi::CVArray<_NE_Pos_t>* out, int /*distance*/) {
    if (!out) return 2;
    out->RemoveAll();
    CRPLink* link = nullptr;
    if (!m_route || m_route->GetLinkByIdx(m_startLink, link) != 1 || !link || link->GetShapePointCount() < 1) return 2;
    _NE_Pos_t start{};
    int seg = 0;
    double segStart = 0, offset = 0;
    const int count = link->GetShapePointCount();
    // seg receives the segment that holds the start, so the copy below resumes at its end point,
    // seg + 1.
    NE_GetPosOnShapeByDist(link->GetLength(), link->shapes.GetData(), count, m_startDist, &start, &seg, &segStart,
                           &offset);
    out->Add(start);
    for (int i = seg + 1; i < count; ++i) out->Add(link->shapes[i]);

    // With 5000 m of link and a start at 3500, 1500 m are left and the next link is added; a start
    // at 2500 leaves 2500 and adds nothing.
    if (link->GetLength() <= m_startDist || link->GetLength() - m_startDist < kNextLinkRest) {
        _RP_LinkIdx_t next = m_startLink;
        CRPLink* nextLink = nullptr;
        if (m_route->GetNextLinkIdx(next) == 1 && next.leg == m_startLink.leg && next.step == m_startLink.step &&
            m_route->GetLinkByIdx(next, nextLink) == 1 && nextLink) {
            for (int i = 1; i < nextLink->GetShapePointCount(); ++i) out->Add(nextLink->shapes[i]);
        }
    }
    return out->GetSize() > 0 ? 1 : 2;
}

void CGLTrackForecast::AddMatchResult(const _Match_Result_t& r) {
    if (r.state != 3) return;
    if (m_history.GetSize() >= kHistoryMax) m_history.RemoveAt(0);
    _Match_Result_t copy = r;
    m_history.Add(copy);
}

}  // namespace navi
