/*
 * Checks points, sizes and rectangles with small literal cases, most of them on or next to an
 * edge, where half-open containment and open intersection differ from a closed comparison.
 */
#include "vi/vos/vbase/VRect.h"

#include <gtest/gtest.h>

namespace {

using _tamor_vi::CVPoint;
using _tamor_vi::CVRect;
using _tamor_vi::CVSize;

TEST(VGeometry, PointsAndSizesCompareMemberwise) {
    EXPECT_TRUE(CVPoint() == CVPoint(0, 0));
    EXPECT_FALSE(CVPoint(1, 2) == CVPoint(1, 3));
    EXPECT_TRUE(CVSize(3, 4) == CVSize(3, 4));
    EXPECT_FALSE(CVSize(3, 4) == CVSize(4, 3));
}

TEST(VRect, ContainmentIsHalfOpen) {
    const CVRect r(0, 0, 10, 10);
    struct Case {
        int x, y, in;
    } cases[] = {
        {0, 0, 1}, {9, 9, 1}, {10, 5, 0}, {5, 10, 0}, {-1, 5, 0}, {5, -1, 0},
    };
    // Both overloads run on each case so that the point form cannot drift from the coordinate
    // form.
    for (const Case& c : cases) {
        EXPECT_EQ(r.PtInRect(c.x, c.y), c.in) << c.x << "," << c.y;
        EXPECT_EQ(r.PtInRect(CVPoint(c.x, c.y)), c.in) << c.x << "," << c.y;
    }
    // A rectangle that is not normalised contains nothing.
    EXPECT_EQ(CVRect(10, 10, 0, 0).PtInRect(5, 5), 0);
}

TEST(VRect, ExtentAndEmptiness) {
    EXPECT_EQ(CVRect(10, 0, 0, 0).Width(), 10);
    EXPECT_EQ(CVRect(0, 7, 0, 2).Height(), 5);
    // The span 100000000 - (-2000000000) = 2100000000 still fits an int, near its upper limit of
    // 2147483647.
    EXPECT_EQ(CVRect(100000000, 0, -2000000000, 0).Width(), 2100000000);
    EXPECT_EQ(CVRect(0, 0, 0, 5).IsRectEmpty(), 1);
    EXPECT_EQ(CVRect(0, 0, 5, 0).IsRectEmpty(), 1);
    // Emptiness means equal edges, so a reversed rectangle with a real extent is not empty.
    EXPECT_EQ(CVRect(5, 5, 0, 0).IsRectEmpty(), 0);

    CVRect r(1, 2, 3, 4);
    r.SetRectEmpty();
    EXPECT_TRUE(r == CVRect());
    r.SetRect(1, 2, 3, 4);
    EXPECT_TRUE(r == CVRect(1, 2, 3, 4));
    EXPECT_TRUE(r != CVRect(1, 2, 3, 5));
    CVRect copy(r);
    EXPECT_TRUE(copy == r);
}

TEST(VRect, InflateAndNormalize) {
    CVRect r(10, 20, 0, 5);
    r.NormalizeRect();
    EXPECT_TRUE(r == CVRect(0, 5, 10, 20));
    // A negative amount shrinks: top 5 becomes 6 and bottom 20 becomes 19, while left 0 becomes -2
    // and right 10 becomes 12.
    r.InflateRect(2, -1);
    EXPECT_TRUE(r == CVRect(-2, 6, 12, 19));
}

TEST(VRect, IntersectionOfOpenRectangles) {
    const CVRect a(0, 0, 10, 10);
    struct Case {
        CVRect b;
        int hit;
        CVRect overlap;
    } cases[] = {
        {CVRect(10, 0, 20, 10), 0, CVRect()},        // touching edge
        {CVRect(0, 10, 10, 20), 0, CVRect()},        // touching edge
        {CVRect(5, 5, 15, 15), 1, CVRect(5, 5, 10, 10)},
        {CVRect(2, -5, 4, 20), 1, CVRect(2, 0, 4, 10)},
        {CVRect(-5, -5, 0, 0), 0, CVRect()},         // corner only
    };
    for (const Case& c : cases) {
        EXPECT_EQ(a.IsIntersect(&c.b), c.hit);
        // Overlap must not depend on which rectangle is asked.
        EXPECT_EQ(c.b.IsIntersect(&a), c.hit);
        // The 7s match no expected overlap, so a write to the target on a miss would show up.
        CVRect target(7, 7, 7, 7);
        EXPECT_EQ(target.IntersectRect(&a, &c.b), c.hit);
        EXPECT_TRUE(target == (c.hit ? c.overlap : CVRect(7, 7, 7, 7)));
    }
    EXPECT_EQ(a.IsIntersect(nullptr), 0);
    // A missing rectangle on either side must also leave the target as it was.
    CVRect target(1, 1, 1, 1);
    EXPECT_EQ(target.IntersectRect(&a, nullptr), 0);
    EXPECT_EQ(target.IntersectRect(nullptr, &a), 0);
    EXPECT_TRUE(target == CVRect(1, 1, 1, 1));
}

}  // namespace
