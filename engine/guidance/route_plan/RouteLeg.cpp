/*
 * Implements the ownership side of a leg: steps are destroyed with it and duplicated on
 * assignment, so two legs never share a step.
 */
#include "engine/guidance/route_plan/RouteLeg.h"

#include <cstring>

#include "engine/guidance/util/NaviMem.h"

namespace navi {

CRouteLeg::CRouteLeg() { std::memset(&endNode, 0, sizeof(endNode)); }

CRouteLeg::~CRouteLeg() { Clear(); }

void CRouteLeg::Clear() {
    for (int i = 0; i < steps.GetSize(); ++i) NDelete(steps[i]);
    steps.RemoveAll();
    std::memset(&endNode, 0, sizeof(endNode));
    rect = _NE_Rect_t{};
    addDist = 0;
    length = 0;
    duration = 0;
}

// The index is unsigned, so a negative argument becomes a huge value and yields null as well.
CRouteStep* CRouteLeg::GetStep(uint32_t i) const {
    return i < static_cast<uint32_t>(steps.GetSize()) ? steps[static_cast<int>(i)] : nullptr;
}

int CRouteLeg::GetShapePointCount() {
    // A leg whose sum is 0 is added up again on each call, because 0 also means not computed.
    if (shapeCount == 0) {
        int sum = 0;
        for (int i = 0; i < steps.GetSize(); ++i) sum += steps[i]->GetShapePointCount();
        shapeCount = sum;
    }
    return shapeCount;
}

CRouteLeg& CRouteLeg::operator=(const CRouteLeg& other) {
    if (this == &other) return *this;
    Clear();
    legNo = other.legNo;
    isLast = other.isLast;
    rect = other.rect;
    endNode = other.endNode;
    addDist = other.addDist;
    length = other.length;
    duration = other.duration;
    endDirection = other.endDirection;
    endDist = other.endDist;
    shapeCount = other.shapeCount;
    for (int i = 0; i < other.steps.GetSize(); ++i) {
        CRouteStep* step = NNew(CRouteStep, 1);
        if (!step) return *this;
        // The leg owns the step before its content is copied; if adding fails, ownership stayed
        // here and the step must be freed.
        if (!AddStep(step)) {
            NDelete(step);
            return *this;
        }
        *step = *other.steps[i];
    }
    return *this;
}

}  // namespace navi
