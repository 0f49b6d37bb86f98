#pragma once
// One leg of a route: from the start or a via point to the next via point or
// the destination. The leg owns its steps.
#include <cstdint>

#include "engine/guidance/route_plan/RouteStep.h"

namespace navi {

class CRouteLeg {
public:
    CRouteLeg();
    ~CRouteLeg();
    CRouteLeg(const CRouteLeg&) = delete;
    // Deep copy; an allocation failure stops it where it is.
    CRouteLeg& operator=(const CRouteLeg& other);

    int GetStepCount() const { return steps.GetSize(); }
    CRouteStep* GetStep(uint32_t i) const;
    _NE_RouteNode_t* GetDestNode() { return &endNode; }
    const _NE_RouteNode_t* GetDestNode() const { return &endNode; }
    void SetDestNode(const _NE_RouteNode_t& node) { endNode = node; }
    // Guidance marks the via point announced.
    void SetPassed() { endNode.passed = 1; }
    int IsPassed() const { return endNode.passed; }
    double GetAddDist() const { return addDist; }
    double GetLength() const { return length; }
    // Sum over the steps, computed on first use and kept.
    int GetShapePointCount();

    // Takes ownership.
    int AddStep(CRouteStep* step) { return steps.Add(step) >= 0 ? 1 : 0; }
    // Destroys the steps and zeroes node, rectangle and distances; the
    // shape-point cache keeps its value.
    void Clear();

    int32_t legNo = 0;
    int32_t isLast = 0;
    _NE_Rect_t rect{};
    _tamor_vi::CVArray<CRouteStep*> steps;
    _NE_RouteNode_t endNode;  // the via point or destination the leg ends at
    double addDist = 0;
    double length = 0;
    double duration = 0;
    int32_t endDirection = 0;
    int32_t endDist = 0;
    int32_t shapeCount = 0;  // cache, 0 = not computed
};

}  // namespace navi
