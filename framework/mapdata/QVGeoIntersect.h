#pragma once
// CQVGeoIntersect: the even-odd point-in-polygon test and the approximate
// rectangle/polygon overlap test the data kinds use to pick the tiles and
// units of a view quadrangle. Map coordinates: top is the larger y.
#include "vi/vos/vbase/VPoint.h"
#include "vi/vos/vbase/VRect.h"

namespace _tamor_framework {

class CQVGeoIntersect {
public:
    // 1 when point lies inside the polygon of n points by the even-odd rule
    // (a point on a left-hand edge inside, on a right-hand edge outside); 0
    // for a null argument or n below 1.
    static int IsPointInPolygon(const _tamor_vi::CVPoint* point, const _tamor_vi::CVPoint* polygon, int n);
    // 1 when a corner of the rectangle lies in the polygon, a vertex of the
    // polygon lies in the rectangle (borders included), or one of 25 probe
    // points spread over the rectangle lies in the polygon; else 0 (also for
    // a null argument). A polygon that crosses the rectangle between the
    // probes without a vertex inside it is not seen.
    static int IsRectOverlapPolygon(const _tamor_vi::CVRect* rect, const _tamor_vi::CVPoint* polygon, int n);
};

}  // namespace _tamor_framework
