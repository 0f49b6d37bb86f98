#pragma once
// One manoeuvre of a route: the stretch from one manoeuvre point to the
// next, with its links and guide points. The step owns both.
#include <cstdint>

#include "engine/guidance/route_plan/GuideInfo.h"
#include "engine/guidance/route_plan/RPLink.h"

namespace navi {

class CRouteStep {
public:
    CRouteStep() = default;
    ~CRouteStep();
    CRouteStep(const CRouteStep&) = delete;
    // Deep copy; an allocation failure stops it where it is.
    CRouteStep& operator=(const CRouteStep& other);

    int GetLinkCount() const { return links.GetSize(); }
    int GetGuideInfoCount() const { return guides.GetSize(); }
    CRPLink* GetLink(uint32_t i) const;
    CGuideInfo* GetGuideInfo(uint32_t i) const;
    double GetAddDist() const { return addDist; }
    double GetLength() const { return length; }
    // Sum of the links' shape-point counts, computed on first use and kept.
    int GetShapePointCount();

    // Takes ownership.
    int AddLink(CRPLink* link) { return links.Add(link) >= 0 ? 1 : 0; }
    int AddGuideInfo(CGuideInfo* guide) { return guides.Add(guide) >= 0 ? 1 : 0; }
    // Destroys links and guide points and zeroes rectangle and distances;
    // the shape-point cache keeps its value.
    void Clear();

    int32_t legNo = 0;
    int32_t stepNo = 0;
    int32_t isLast = 0;  // last step of the route
    _NE_Rect_t rect{};
    _tamor_vi::CVArray<CRPLink*> links;
    _tamor_vi::CVArray<CGuideInfo*> guides;  // by distance once CalcAddDist ran
    double addDist = 0;
    double length = 0;
    double duration = 0;
    int32_t shapeCount = 0;  // cache, 0 = not computed
};

}  // namespace navi
