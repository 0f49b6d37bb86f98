#pragma once
// Rectangle, blit and line clipping of the software raster.
#include "vi/vos/vbase/VPoint.h"

namespace _tamor_vi {

struct GDI_RECT {
    int left;
    int top;
    int right;
    int bottom;
};

// 1 and the intersection of a and b in out; 0 when they are disjoint.
// Rectangles that only touch count as intersecting (the result is empty).
int GDI_IntersectRect(const GDI_RECT* a, const GDI_RECT* b, GDI_RECT* out);

// Aligns a blit: the source and destination rectangles (of equal size) are
// cut to their bitmaps' bounds so that source pixel (src.left + i, src.top + j)
// still lands on destination (dst.left + i, dst.top + j). 1 and the two cut
// rectangles, 0 when nothing remains.
int GDI_ClipBlt(const GDI_RECT* src, const GDI_RECT* dst, const GDI_RECT* srcBounds, const GDI_RECT* dstBounds,
                GDI_RECT* outSrc, GDI_RECT* outDst);

// Cohen-Sutherland clipping of the segment p0-p1 to the closed rectangle
// clip: 1 with the end points moved onto the rectangle, 0 when the segment
// lies outside (the points are then unspecified).
int GDI_ClipLine(const GDI_RECT* clip, _VPoint* p0, _VPoint* p1);

// Clips the polyline of count points to the rectangle. Each visible segment
// contributes its two clipped end points; an invisible stretch contributes
// one separator point (-1, -1). Clipping runs in 24.8 fixed point. Returns
// the number of points written to *out (a buffer from the engine allocator,
// freed by the caller), or 0 with *out untouched when nothing is visible.
// The input points are not changed.
int GDI_ClipPolyline(int left, int top, int right, int bottom, const _VPoint* points, _VPoint** out, int count);

}  // namespace _tamor_vi
