#include "engine/guidance/util/NaviGeo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace navi;

TEST(NaviGeo, BearingOnRawDegrees) {
    _NE_Pos_t o = {0, 0}, east = {1, 0}, south = {0, -1}, west = {-1, 0}, ne = {1, 1};
    EXPECT_NEAR(NE_GetBearing(&o, &east), 90.0000015, 1e-7);
    EXPECT_NEAR(NE_GetBearing(&o, &south), 180.000003, 1e-6);
    EXPECT_NEAR(NE_GetBearing(&o, &west), 360 - 90.0000015, 1e-6);
    EXPECT_NEAR(NE_GetBearing(&o, &ne), 45.00000077, 1e-7);
    // Level 1 goes nowhere: nothing is printed.
    testing::internal::CaptureStdout();
    EXPECT_EQ(NE_GetBearing(&ne, &ne), 0.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(NaviGeo, AngleArithmetic) {
    const double norm[][2] = {{-10, 350}, {0, 0}, {360, 360}, {370, 10}, {720, 360}, {-360, 0}, {-730, 350}, {1e9 + 0.5, std::fmod(1e9 + 0.5, 360)}};
    for (const auto& c : norm) {
        double a = c[0];
        NE_NormalizeAngle(&a);
        EXPECT_DOUBLE_EQ(a, c[1]) << c[0];
        EXPECT_FALSE(std::signbit(a)) << c[0];
    }
    double inf = std::numeric_limits<double>::infinity();
    NE_NormalizeAngle(&inf);  // returns instead of spinning
    EXPECT_TRUE(std::isnan(inf));

    const int normInt[][2] = {{-10, 350}, {360, 0}, {725, 5}, {-720, 0}, {359, 359}};
    for (const auto& c : normInt) {
        int a = c[0];
        NE_NormalizeAngleInt(&a);
        EXPECT_EQ(a, c[1]) << c[0];
    }
    const int fold[][2] = {{190, 170}, {-10, 10}, {180, 180}, {540, 180}, {90, 90}};
    for (const auto& c : fold) {
        int a = c[0];
        NE_FoldAngle(&a);
        EXPECT_EQ(a, c[1]) << c[0];
    }
    EXPECT_DOUBLE_EQ(NE_GetAngleDiff(10, 350), 20);
    EXPECT_DOUBLE_EQ(NE_GetAngleDiff(350, 10), 20);
    EXPECT_DOUBLE_EQ(NE_GetAngleDiff(30, 200), 170);
    EXPECT_DOUBLE_EQ(NE_GetAngleDiff(0, 360), 0);
    EXPECT_EQ(NE_GetAngleDiffInt(-10, 370), 20);
    EXPECT_EQ(NE_GetAngleDiffInt(90, 270), 180);
    EXPECT_EQ(NE_GetAngleDiffInt(45, 400), 5);
}

TEST(NaviGeo, Distances) {
    _NE_Pos_t a = {116.0, 40.0}, north = {116.0, 41.0}, east = {116.01, 40.0};
    // One degree of latitude on the sphere of radius 6,371,000.79 m.
    EXPECT_NEAR(NE_GetGeoDistance(&a, &north), 111195.08, 0.5);
    EXPECT_NEAR(NE_GetGeoDistance(&a, &east), 1000.0 * 1.1119508 * std::cos(40.0 * M_PI / 180), 1.5);
    EXPECT_EQ(NE_GetGeoDistance(&a, &a), 0.0);
    // The factor 1.1119104 scales the square, not the root.
    EXPECT_NEAR(NE_GetFastDistance(&a, &east), 1000.0 * std::cos(40.0 * M_PI / 180) * std::sqrt(1.1119104), 1e-3);
    EXPECT_NEAR(NE_GetFastDistance(&a, &north), 100000.0 * std::sqrt(1.1119104), 1e-6);
    EXPECT_NEAR(NE_GetPlaneDistance(&a, &east), 1000.0, 1e-6);

    EXPECT_FLOAT_EQ(NE_FastSqrt(2.0f), 1.4543742537498474f);
    EXPECT_FLOAT_EQ(NE_FastSqrt(100.0f), 10.190211400389671f);
    EXPECT_NEAR(NE_FastSqrt(0.0f), 0.0f, 1e-18);
    const int p0[2] = {0, 0}, p1[2] = {3, 4}, big0[2] = {-2000000000, 0}, big1[2] = {2000000000, 0};
    EXPECT_FLOAT_EQ(NE_GetPointDistance(p0, p1), 5.095105700194836f);
    // Coordinates far apart do not overflow: about 4e9 within the approximation.
    EXPECT_NEAR(NE_GetPointDistance(big0, big1), 4e9, 4e9 * 0.05);
}

TEST(NaviGeo, ProjectPosToSegment) {
    const _NE_Pos_t a = {116.0, 40.0}, b = {116.001, 40.0};
    const struct {
        _NE_Pos_t p;
        int code;
        _NE_Pos_t foot;
        double dist;  // 1e-5 degree units
    } cases[] = {
        // point | code | foot | distance
        {{116.0005, 40.0002}, 0, {116.0005, 40.0}, 20.0},
        {{115.9997, 40.0004}, -1, a, 50.0},
        {{116.0013, 39.9996}, 1, b, 50.0},
        {{116.0, 40.0}, -1, a, 0.0},  // on the start: before-the-start code with foot A
    };
    for (const auto& c : cases) {
        _NE_Pos_t foot;
        double d;
        EXPECT_EQ(NE_ProjectPosToSegment(&c.p, &a, &b, &foot, &d), c.code) << c.p.x << "," << c.p.y;
        EXPECT_NEAR(foot.x, c.foot.x, 1e-12);
        EXPECT_NEAR(foot.y, c.foot.y, 1e-12);
        EXPECT_NEAR(d, c.dist, 1e-6);
    }
    // A degenerate segment: the distance to A, code 0 only on A itself.
    _NE_Pos_t foot, p = {116.0003, 40.0004};
    double d;
    EXPECT_EQ(NE_ProjectPosToSegment(&p, &a, &a, &foot, &d), -1);
    EXPECT_NEAR(d, 50.0, 1e-6);
    EXPECT_EQ(foot.x, a.x);
    EXPECT_EQ(NE_ProjectPosToSegment(&a, &a, &a, &foot, &d), 0);
    EXPECT_EQ(d, 0.0);
}

TEST(NaviGeo, ProjectPosToShape) {
    // An L: east 0.001 degree, then north 0.001 degree.
    const _NE_Pos_t shape[] = {{116.0, 40.0}, {116.001, 40.0}, {116.001, 40.001}};
    _NE_Pos_t p = {116.0012, 40.0006}, foot;
    double minDist, along, inSeg;
    int seg = -1;
    EXPECT_EQ(NE_ProjectPosToShape(&p, shape, 3, &foot, &minDist, &seg, &along, &inSeg), 0);
    EXPECT_EQ(seg, 1);
    EXPECT_NEAR(foot.x, 116.001, 1e-12);
    EXPECT_NEAR(foot.y, 40.0006, 1e-12);
    EXPECT_NEAR(minDist, 20.0, 1e-6);
    EXPECT_NEAR(inSeg, NE_GetFastDistance(&shape[1], &foot), 1e-9);
    EXPECT_NEAR(along, NE_GetFastDistance(&shape[0], &shape[1]) + inSeg, 1e-9);

    // Equally near both segments (on the corner's bisector outside): the first wins.
    _NE_Pos_t corner = {116.0013, 39.9997};
    EXPECT_EQ(NE_ProjectPosToShape(&corner, shape, 3, &foot, &minDist, &seg, &along, &inSeg), 1);
    EXPECT_EQ(seg, 0);
    EXPECT_EQ(foot.x, shape[1].x);

    // Fewer than two points: nothing to project on, outputs untouched.
    seg = 42;
    EXPECT_EQ(NE_ProjectPosToShape(&p, shape, 1, &foot, &minDist, &seg, &along, &inSeg), -1);
    EXPECT_EQ(seg, 42);
}

TEST(NaviGeo, GetPosOnShapeByDist) {
    const _NE_Pos_t shape[] = {{116.0, 40.0}, {116.0, 40.001}, {116.0, 40.002}};
    double seg1 = NE_GetGeoDistance(&shape[0], &shape[1]);
    double seg2 = NE_GetGeoDistance(&shape[1], &shape[2]);
    _NE_Pos_t pos;
    int idx;
    double start, offset;
    EXPECT_EQ(NE_GetPosOnShapeByDist(500, shape, 3, seg1 + seg2 / 2, &pos, &idx, &start, &offset), 1);
    EXPECT_EQ(idx, 1);
    EXPECT_NEAR(pos.y, 40.0015, 1e-9);
    EXPECT_DOUBLE_EQ(start, seg1);
    // Angles are rounded to single precision first: about half a metre.
    EXPECT_NEAR(offset, seg2 / 2, 1.0);

    // Past the summed length but short of the link's stored length: the last point.
    double total = seg1 + seg2;
    EXPECT_EQ(NE_GetPosOnShapeByDist(total + 10, shape, 3, total + 5, &pos, &idx, &start, &offset), 1);
    EXPECT_EQ(pos.y, shape[2].y);
    EXPECT_EQ(idx, 2);
    EXPECT_DOUBLE_EQ(start, total);
    EXPECT_DOUBLE_EQ(offset, seg2);
    EXPECT_EQ(NE_GetPosOnShapeByDist(total, shape, 3, total + 5, &pos, &idx, &start, &offset), 0);

    EXPECT_EQ(NE_GetPosOnShapeByDist(10, shape, 1, 3, &pos, &idx, &start, &offset), 1);
    EXPECT_EQ(idx, 0);
    EXPECT_EQ(offset, 0.0);
    EXPECT_EQ(NE_GetPosOnShapeByDist(10, nullptr, 3, 3, &pos, &idx, &start, &offset), 0);

    // A repeated point before the start does not divide by zero.
    const _NE_Pos_t repeated[] = {{116.0, 40.0}, {116.0, 40.0}, {116.0, 40.001}};
    EXPECT_EQ(NE_GetPosOnShapeByDist(500, repeated, 3, -1, &pos, &idx, &start, &offset), 1);
    EXPECT_EQ(pos.y, 40.0);
    EXPECT_FALSE(std::isnan(offset));
}

TEST(NaviGeo, RectanglesMeet) {
    // top = smallest y, bottom = largest y
    const _NE_Rect_t a = {0, 0, 1, 1};
    const struct {
        _NE_Rect_t b;
        bool meet;
    } cases[] = {
        // rectangle | meets a
        {{0.5, 0.5, 2, 2}, true},       // overlap
        {{1, 0, 2, 1}, true},           // touching in x
        {{0, 1, 1, 2}, true},           // touching in y
        {{1.001, 0, 2, 1}, false},      // 0.001 apart in x
        {{0, 1.5, 1, 2}, false},        // 0.5 apart in y
        {{0, 1.00000001, 1, 2}, true},  // a gap below 1e-7 still meets
        {{0.2, 0.2, 0.3, 0.3}, true},   // inside
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NE_IsRectIntersect(&a, &c.b), c.meet) << c.b.left << "," << c.b.top;
        EXPECT_EQ(NE_IsRectIntersect(&c.b, &a), c.meet);
    }
    // Integer rectangles with top >= bottom; touching counts.
    const _NE_Rect_Ex_t r = {0, 10, 10, 0}, touch = {10, 20, 20, 10}, apart = {11, 10, 20, 0};
    EXPECT_TRUE(NE_IsRectExIntersect(&r, &touch));
    EXPECT_FALSE(NE_IsRectExIntersect(&r, &apart));
}

}  // namespace
