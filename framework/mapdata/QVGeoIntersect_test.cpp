#include "framework/mapdata/QVGeoIntersect.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using _tamor_framework::CQVGeoIntersect;
using _tamor_vi::CVPoint;
using _tamor_vi::CVRect;

// A rectangle from its left, bottom, right and top (top is the larger y).
CVRect Box(int left, int bottom, int right, int top) { return CVRect(left, top, right, bottom); }

TEST(QVGeoIntersect, PointInPolygonByTheEvenOddRule) {
    const std::vector<CVPoint> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // A ring with a notch: the points of the notch are outside.
    const std::vector<CVPoint> notched = {{0, 0}, {10, 0}, {10, 10}, {6, 10}, {6, 4}, {4, 4}, {4, 10}, {0, 10}};
    // polygon, x, y, inside
    struct Case {
        const std::vector<CVPoint>* polygon;
        int x, y, inside;
    } cases[] = {
        {&square, 5, 5, 1},  {&square, 0, 5, 1},   // left edge: inside
        {&square, 10, 5, 0},                       // right edge: outside
        {&square, 5, 0, 1},  {&square, 5, 10, 0},  // bottom inside, top outside
        {&square, -1, 5, 0}, {&square, 5, 11, 0}, {&notched, 5, 8, 0}, {&notched, 5, 2, 1}, {&notched, 2, 8, 1},
    };
    for (const Case& c : cases) {
        CVPoint p(c.x, c.y);
        EXPECT_EQ(CQVGeoIntersect::IsPointInPolygon(&p, c.polygon->data(), static_cast<int>(c.polygon->size())),
                  c.inside)
            << c.x << "," << c.y;
    }
    CVPoint p(5, 5);
    EXPECT_EQ(CQVGeoIntersect::IsPointInPolygon(nullptr, square.data(), 4), 0);
    EXPECT_EQ(CQVGeoIntersect::IsPointInPolygon(&p, nullptr, 4), 0);
    EXPECT_EQ(CQVGeoIntersect::IsPointInPolygon(&p, square.data(), 0), 0);
}

TEST(QVGeoIntersect, RectangleAndPolygonOverlap) {
    const CVRect view = Box(0, 0, 1000, 1000);
    // polygon, overlaps, why
    struct Case {
        std::vector<CVPoint> polygon;
        int overlaps;
        const char* why;
    } cases[] = {
        {{{-100, -100}, {2000, -100}, {2000, 2000}, {-100, 2000}}, 1, "rectangle inside the polygon: its corners"},
        {{{1, 1}, {3, 1}, {2, 3}}, 1, "a small polygon inside the rectangle: its vertices"},
        {{{1000, 1000}, {1100, 1000}, {1100, 1100}}, 1, "a vertex on the border counts"},
        {{{-50, 400}, {490, 400}, {490, 600}, {-50, 600}}, 1, "covers the centre probe only"},
        {{{1001, 0}, {2000, 0}, {2000, 1000}}, 0, "beside it"},
        // A thin band along y = x + 55..65: all vertices outside, crossing the
        // rectangle between the 25 probe points (whose y - x are multiples of
        // 250) and missing every corner.
        {{{-200, -145}, {1200, 1255}, {1200, 1265}, {-200, -135}}, 0, "a thin diagonal between the probes"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CQVGeoIntersect::IsRectOverlapPolygon(&view, c.polygon.data(), static_cast<int>(c.polygon.size())),
                  c.overlaps)
            << c.why;
    }
    // The band really crosses the rectangle.
    const std::vector<CVPoint>& band = cases[5].polygon;
    CVPoint inside(100, 160);
    EXPECT_EQ(CQVGeoIntersect::IsPointInPolygon(&inside, band.data(), 4), 1);

    // A rectangle as wide as the int range: no overflow, the probes see a
    // polygon in its middle.
    const CVRect huge = Box(-2000000000, -2000000000, 2000000000, 2000000000);
    const std::vector<CVPoint> middle = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
    EXPECT_EQ(CQVGeoIntersect::IsRectOverlapPolygon(&huge, middle.data(), 4), 1);
    EXPECT_EQ(CQVGeoIntersect::IsRectOverlapPolygon(nullptr, middle.data(), 4), 0);
    EXPECT_EQ(CQVGeoIntersect::IsRectOverlapPolygon(&view, nullptr, 4), 0);
}

}  // namespace
