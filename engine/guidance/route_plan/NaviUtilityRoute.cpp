// The road predicates of CNaviUtility that walk a route: they live with the
// route model they read.
#include "engine/guidance/route_plan/Route.h"
#include "engine/guidance/util/NaviUtility.h"

namespace navi {

// The position's own link counts whatever the offset; otherwise neighbours are tried backwards,
// then forwards, until the distance reaches 30 or the route ends.
bool CNaviUtility::IsNearAttr0x8000Link(const CRoute* route, const CRPLink* link, unsigned offset) {
    constexpr double kNear = 30.0;
    if (!route || !route->IsValid() || !link) return false;
    if (link->TestAttr0x8000()) return true;
    _RP_LinkIdx_t at{};
    link->GetLinkIdx(at);
    if (!route->IsLinkIdxValid(at)) return false;
    if (offset <= 29) {
        double d = offset;
        _RP_LinkIdx_t idx = at;
        // A link is tested before its length is added, so it counts when its nearer end is under
        // 30 away: from offset 10, a previous link of 15 gives 25 and one more is tested.
        while (d < kNear && route->GetPrevLinkIdx(idx) == 1) {
            CRPLink* prev = nullptr;
            if (route->GetLinkByIdx(idx, prev) != 1 || !prev) break;
            if (prev->TestAttr0x8000()) return true;
            d += prev->GetLength();
        }
    }
    const double rest = link->GetLength() - static_cast<double>(offset);
    if (rest <= 29) {
        // An offset past the link's end counts as standing at that end.
        double d = rest < 0 ? 0 : rest;
        _RP_LinkIdx_t idx = at;
        while (d < kNear && route->GetNextLinkIdx(idx) == 1) {
            CRPLink* next = nullptr;
            if (route->GetLinkByIdx(idx, next) != 1 || !next) break;
            if (next->TestAttr0x8000()) return true;
            d += next->GetLength();
        }
    }
    return false;
}

}  // namespace navi
