#pragma once
// Indexes into a planned route, shared by the route model and the link tree
// of map matching (which sits below route planning).
#include <cstdint>

namespace navi {

// A link of a route: leg, step, link number within the step, and 1 when it
// is the route's last link.
struct _RP_LinkIdx_t {
    int32_t leg;
    int32_t step;
    int32_t link;
    int32_t isLast;
};

// A guide point of a route: leg, step, guide number within the step.
struct _RP_GuideIdx_t {
    int32_t leg;
    int32_t step;
    int32_t guide;
};

// A link counted over all steps of its leg.
struct _RP_LegLinkIdx_t {
    int32_t zero;  // always 0
    int32_t leg;
    int32_t link;
};

static_assert(sizeof(_RP_LinkIdx_t) == 16 && sizeof(_RP_GuideIdx_t) == 12 && sizeof(_RP_LegLinkIdx_t) == 12,
              "index records are plain int32 words");

}  // namespace navi
