/*
 * Manages what a route step owns: the links and guides it destroys, hands out by index and copies.
 * Assignment clears the target first, then adds a fresh object for each source entry, links before
 * guides. The shape-point total is summed once from the links and then reused.
 */
#include "engine/guidance/route_plan/RouteStep.h"

#include "engine/guidance/util/NaviMem.h"

namespace navi {

CRouteStep::~CRouteStep() { Clear(); }

void CRouteStep::Clear() {
    for (int i = 0; i < guides.GetSize(); ++i) NDelete(guides[i]);
    guides.RemoveAll();
    for (int i = 0; i < links.GetSize(); ++i) NDelete(links[i]);
    links.RemoveAll();
    rect = _NE_Rect_t{};
    addDist = 0;
    length = 0;
    duration = 0;
}

CRPLink* CRouteStep::GetLink(uint32_t i) const {
    // A negative index arrives as a huge unsigned value, so the one comparison turns it away too.
    return i < static_cast<uint32_t>(links.GetSize()) ? links[static_cast<int>(i)] : nullptr;
}

CGuideInfo* CRouteStep::GetGuideInfo(uint32_t i) const {
    return i < static_cast<uint32_t>(guides.GetSize()) ? guides[static_cast<int>(i)] : nullptr;
}

int CRouteStep::GetShapePointCount() {
    if (shapeCount == 0) {
        int sum = 0;
        for (int i = 0; i < links.GetSize(); ++i) sum += links[i]->GetShapePointCount();
        shapeCount = sum;
    }
    return shapeCount;
}

CRouteStep& CRouteStep::operator=(const CRouteStep& other) {
    // Clear() would destroy the very links and guides about to be copied.
    if (this == &other) return *this;
    Clear();
    legNo = other.legNo;
    stepNo = other.stepNo;
    isLast = other.isLast;
    rect = other.rect;
    addDist = other.addDist;
    length = other.length;
    duration = other.duration;
    shapeCount = other.shapeCount;
    for (int i = 0; i < other.links.GetSize(); ++i) {
        CRPLink* link = NNew(CRPLink, 1);
        if (!link) return *this;
        *link = *other.links[i];
        if (!AddLink(link)) {
            // AddLink() takes ownership on success alone, so a rejected link must be released
            // here.
            NDelete(link);
            return *this;
        }
    }
    for (int i = 0; i < other.guides.GetSize(); ++i) {
        CGuideInfo* guide = NNew(CGuideInfo, 1);
        if (!guide) return *this;
        *guide = *other.guides[i];
        if (!AddGuideInfo(guide)) {
            NDelete(guide);
            return *this;
        }
    }
    return *this;
}

}  // namespace navi
