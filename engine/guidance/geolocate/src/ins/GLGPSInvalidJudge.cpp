/*
 * Judges a GPS fix by its age and by its place on the route. Judge first asks IsRouteBound, which
 * finds the fix on the links ahead of the last match and requires both to be near a 0x8000 link; a
 * stale fix then passes at once, while a fresh one must also satisfy InAttrStretch. Failing that,
 * age alone decides through IsLose. Without a route nothing is route-bound, and the match judged
 * is the one passed in, not the stored one.
 */
#include "engine/guidance/geolocate/src/ins/GLGPSInvalidJudge.h"

#include "engine/guidance/geolocate/src/ins/GLTrackForecast.h"
#include "engine/guidance/route_plan/Route.h"
#include "engine/guidance/util/NaviGeo.h"
#include "engine/guidance/util/NaviLog.h"
#include "engine/guidance/util/NaviUtility.h"
#include "vi/vos/vsi/VLog.h"

using _tamor_vi::CVLog;

namespace navi {

namespace {

constexpr double kStretchCheck = 50.0;  // m around the fix that must carry the bit

struct Projection {
    int code = 1;
    double along = 0;
    int seg = 0;
};

// A null link or one with fewer than two points keeps code 1, which both callers treat as a miss.
Projection Project(const _GPS_Item_t* fix, const CRPLink* link) {
    Projection p;
    if (!link || link->GetShapePointCount() < 2) return p;
    const _NE_Pos_t pos{fix->x, fix->y};
    _NE_Pos_t foot{};
    double dist = 0, inSeg = 0;
    p.code = NE_ProjectPosToShape(&pos, link->shapes.GetData(), link->GetShapePointCount(), &foot, &dist, &p.seg,
                                  &p.along, &inSeg);
    return p;
}

_RP_ShapeIdx_t ShapeIdxOf(const _Match_Result_t* r) {
    return _RP_ShapeIdx_t{r->shapeIdx.leg, r->shapeIdx.step, r->shapeIdx.link, r->shapeIdx.shape, r->shapeIdx.isLast};
}

}  // namespace

// The stored copy serves the log in IsLose; the forecast is optional.
void CGLGPSInvalidJudge::SetMatchResult(const _Match_Result_t* r) {
    if (!r) return;
    m_last = *r;
    if (m_forecast) m_forecast->AddMatchResult(*r);
}

bool CGLGPSInvalidJudge::IsLose(const _GPS_Item_t* fix) const {
    if (!fix) return false;
    const uint32_t now = NGetTickCount();
    CVLog::Log(CVLog::kVerbose, "CGLGPSInvalidJudge::IsLose----->MatchResultTickCnt : %d\n",
               static_cast<int>(m_last.tick));
    const int interval = m_config ? m_config->gpsIntervalMs : 1000;
    // A fix without a tick is not called lost. The test for a future tick also protects the
    // unsigned subtraction below: a fix 100 ms ahead would wrap to over four billion and look
    // ancient.
    if (fix->tick == 0 || fix->tick >= now) return false;
    // The limit itself counts as lost: with an interval of 1000 ms, an age of 2499 passes and 2500
    // does not.
    if (now - fix->tick < static_cast<uint32_t>(2 * interval + 500)) return false;
    CVLog::Log(CVLog::kVerbose, "CGLGPSInvalidJudge::IsLose----->LastTickCnt : %d , CurTickCnt : %d\n",
               static_cast<int>(fix->tick), static_cast<int>(now));
    return true;
}

bool CGLGPSInvalidJudge::IsRouteBound(const _GPS_Item_t* fix, const _Match_Result_t* last) const {
    if (!fix || !last || !m_route || !m_route->IsValid() || last->state != 3) return false;
    const _RP_ShapeIdx_t from = ShapeIdxOf(last);
    _tamor_vi::CVArray<const CRPLink*> ahead;
    if (m_route->GetForwardLinks(from, 1, 10000.0, ahead) != 1) return false;
    const CRPLink* fixLink = nullptr;
    double along = 0;
    // The first link that takes the fix wins, so a later part of the route passing the same place
    // is not considered.
    for (int i = 0; i < ahead.GetSize(); ++i) {
        const Projection p = Project(fix, ahead[i]);
        if (p.code == -1 || p.code == 0) {
            fixLink = ahead[i];
            along = p.along;
            break;
        }
    }
    if (!fixLink) return false;
    CRPLink* lastLink = nullptr;
    const _RP_LinkIdx_t lastIdx{from.leg, from.step, from.link, 0};
    if (m_route->GetLinkByIdx(lastIdx, lastLink) != 1 || !lastLink) return false;
    const double lastOffset = last->shapeStartOffset + last->offsetOnShape;
    // Negative offsets become 0 first, because converting a negative double to unsigned is
    // undefined. On a 100 m link before a flagged one, a match at 80 m is near enough, but one at
    // 20 m is not.
    if (!CNaviUtility::IsNearAttr0x8000Link(m_route, fixLink, along > 0 ? static_cast<unsigned>(along) : 0u) ||
        !CNaviUtility::IsNearAttr0x8000Link(m_route, lastLink, lastOffset > 0 ? static_cast<unsigned>(lastOffset) : 0u))
        return false;
    if (IsLose(fix)) return true;
    return InAttrStretch(fix, last);
}

// Relies on IsRouteBound having checked the route and both pointers. It finds the link under the
// fix, then requires the bit on the links around it.
bool CGLGPSInvalidJudge::InAttrStretch(const _GPS_Item_t* fix, const _Match_Result_t* last) const {
    const _RP_LinkIdx_t start{last->shapeIdx.leg, last->shapeIdx.step, last->shapeIdx.link, 0};
    _RP_LinkIdx_t found{-1, -1, -1, 0};
    Projection hit;
    // Forward from the last match's link, then backward, along links that
    // carry the bit, for the link the fix projects strictly inside.
    for (int dir = 0; dir < 2 && found.leg < 0; ++dir) {
        _RP_LinkIdx_t idx = start;
        for (bool first = true;; first = false) {
            CRPLink* link = nullptr;
            if (m_route->GetLinkByIdx(idx, link) != 1 || !link) break;
            // The starting link may lack the bit, since the last match can lie just before the
            // stretch; beyond it, a link without the bit ends the walk.
            if (!first && !link->TestAttr0x8000()) break;
            const Projection p = Project(fix, link);
            if (p.code == 0) {
                found = idx;
                hit = p;
                break;
            }
            if ((dir == 0 ? m_route->GetNextLinkIdx(idx) : m_route->GetPrevLinkIdx(idx)) != 1) break;
        }
    }
    CRPLink* link = nullptr;
    // The bit is tested again because the starting link was accepted without it.
    if (found.leg < 0 || m_route->GetLinkByIdx(found, link) != 1 || !link || !link->TestAttr0x8000()) return false;

    _tamor_vi::CVArray<const CRPLink*> ahead;
    const _RP_ShapeIdx_t segIdx{found.leg, found.step, found.link, hit.seg, 0};
    m_route->GetForwardLinks(segIdx, 0, kStretchCheck, ahead);
    for (int i = 0; i < ahead.GetSize(); ++i)
        if (!ahead[i]->TestAttr0x8000()) return false;

    // Only what the fix's own link does not cover is checked behind it. At 25 m into the link, 25
    // m remain and the previous link must carry the bit; at 75 m the value is negative and the
    // loop does not run. Reaching the start of the route ends the check without a refusal.
    double back = kStretchCheck - hit.along;
    _RP_LinkIdx_t idx = found;
    while (back > 0 && m_route->GetPrevLinkIdx(idx) == 1) {
        CRPLink* prev = nullptr;
        if (m_route->GetLinkByIdx(idx, prev) != 1 || !prev) break;
        if (!prev->TestAttr0x8000()) return false;
        back -= prev->GetLength();
    }
    return true;
}

// A route-bound fix is reported as lost even when fresh, so routeBound is what tells the two
// apart. Either output pointer may be null.
int CGLGPSInvalidJudge::Judge(const _GPS_Item_t* fix, const _Match_Result_t* last, int* invalidType, int* routeBound) {
    int type = kInvalidNone;
    const int bound = IsRouteBound(fix, last) ? 1 : 0;
    int invalid = 0;
    if (bound || IsLose(fix)) {
        type = kInvalidLose;
        invalid = 1;
    }
    // The drift test needs a sensor fault, which nothing reports here: a
    // fix that is neither route-bound nor lost is valid.
    if (invalidType) *invalidType = type;
    if (routeBound) *routeBound = bound;
    return invalid;
}

}  // namespace navi
