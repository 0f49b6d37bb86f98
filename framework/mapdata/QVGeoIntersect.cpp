/*
 * Tests a point or a rectangle against a polygon given as its corners. The rectangle test computes
 * no edge crossings: it tries the rectangle's corners, then the polygon's vertices, then 25 inner
 * probe points, and stops at the first hit.
 */
#include "framework/mapdata/QVGeoIntersect.h"

#include <cstdint>

namespace _tamor_framework {

using _tamor_vi::CVPoint;
using _tamor_vi::CVRect;

namespace {

int Inside(int64_t x, int64_t y, const CVPoint* polygon, int n) {
    CVPoint p(static_cast<int>(x), static_cast<int>(y));
    return CQVGeoIntersect::IsPointInPolygon(&p, polygon, n);
}

}  // namespace

// Counts the edges crossed on the way from the point towards larger x; an odd count means inside.
// The last corner joins the first.
int CQVGeoIntersect::IsPointInPolygon(const CVPoint* point, const CVPoint* polygon, int n) {
    if (!point || !polygon || n < 1) return 0;
    const double px = point->x, py = point->y;
    int crossings = 0;
    for (int i = 0; i < n; ++i) {
        const CVPoint& a = polygon[i];
        const CVPoint& b = polygon[(i + 1) % n];
        // A level edge would divide by zero below.
        if (a.y == b.y) continue;
        const int lo = a.y < b.y ? a.y : b.y, hi = a.y < b.y ? b.y : a.y;
        // The upper end is left out so that a shared vertex counts once: at y 10, of edges 0-10
        // and 10-20 only the second counts.
        if (point->y < lo || point->y >= hi) continue;
        const double x = a.x + (py - a.y) * (static_cast<double>(b.x) - a.x) / (static_cast<double>(b.y) - a.y);
        if (x > px) ++crossings;
    }
    return crossings & 1;
}

int CQVGeoIntersect::IsRectOverlapPolygon(const CVRect* rect, const CVPoint* polygon, int n) {
    if (!rect || !polygon || n < 1) return 0;
    // In 64 bits: the width of a wide rectangle of map units overflows an
    // int; every probe point still lies within the rectangle's own range.
    const int64_t left = rect->left, right = rect->right, top = rect->top, bottom = rect->bottom;
    const int64_t w = right - left, h = top - bottom;

    if (Inside(left, bottom, polygon, n) || Inside(left, top, polygon, n) || Inside(right, top, polygon, n) ||
        Inside(right, bottom, polygon, n))
        return 1;

    for (int i = 0; i < n; ++i) {
        const CVPoint& v = polygon[i];
        if (left <= v.x && v.x <= right && bottom <= v.y && v.y <= top) return 1;
    }

    // Five centres, each with four points around it. For a rectangle from 0 to 80 both ways, the
    // centre at 20, 20 adds probes at 10 and 30.
    const int64_t w2 = w >> 1, h2 = h >> 1, w4 = w >> 2, h4 = h >> 2, w8 = w >> 3, h8 = h >> 3;
    const int64_t centres[5][2] = {
        {left + w2, bottom + h2}, {left + w4, bottom + h4},  {left + w4, top - h4},
        {right - w4, top - h4},   {right - w4, bottom + h4},
    };
    for (const auto& c : centres) {
        const int64_t x = c[0], y = c[1];
        if (Inside(x, y, polygon, n) || Inside(x - w8, y - h8, polygon, n) || Inside(x - w8, y + h8, polygon, n) ||
            Inside(x + w8, y + h8, polygon, n) || Inside(x + w8, y - h8, polygon, n))
            return 1;
    }
    return 0;
}

}  // namespace _tamor_framework
