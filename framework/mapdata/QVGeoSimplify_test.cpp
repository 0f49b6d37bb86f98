#include "framework/mapdata/QVGeoSimplify.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <vector>

#include "framework/mapdata/QVDBBuffer.h"

namespace {

using _tamor_framework::CQVDBBuffer;
using _tamor_framework::CQVGeoSimplify;

// The squared distance from P to the segment AB by the geometric
// definition: the nearest point of the segment is the projection clamped to
// its ends (long double holds every int32 difference and square exactly).
long double Reference(long double px, long double py, long double ax, long double ay, long double bx, long double by) {
    long double dx = bx - ax, dy = by - ay, l = dx * dx + dy * dy;
    long double t = l == 0 ? 0 : ((px - ax) * dx + (py - ay) * dy) / l;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    long double qx = ax + t * dx - px, qy = ay + t * dy - py;
    return qx * qx + qy * qy;
}

TEST(QVGeoSimplify, SegmentDistanceAgreesWithTheGeometricDefinition) {
    // The coordinate range of each run: map units of one unit, of a joined
    // label (far more than 46,340 apart), and the whole int range.
    std::mt19937 rng(7);
    for (int range : {40000, 400000000, INT_MAX}) {
        std::uniform_int_distribution<int> v(-range, range);
        for (int i = 0; i < 2000; ++i) {
            int p[6];
            for (int& x : p) x = v(rng);
            if (i % 10 == 0) p[4] = p[2], p[5] = p[3];  // some zero-length segments
            long double want = Reference(p[0], p[1], p[2], p[3], p[4], p[5]);
            double got = CQVGeoSimplify::SegmentDistance2(p[0], p[1], p[2], p[3], p[4], p[5]);
            ASSERT_GE(got, 0.0);
            ASSERT_NEAR(got, static_cast<double>(want), 1e-9 * static_cast<double>(want) + 1e-6)
                << p[0] << " " << p[1] << " " << p[2] << " " << p[3] << " " << p[4] << " " << p[5];
        }
    }
    // A zero-length segment: the squared distance to its single point.
    EXPECT_EQ(CQVGeoSimplify::SegmentDistance2(3, 4, 0, 0, 0, 0), 25.0);
    EXPECT_EQ(CQVGeoSimplify::SegmentDistance2(INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MAX, INT_MAX),
              2.0 * 4294967295.0 * 4294967295.0);
}

// Points as {x, y, z}; the same cases run on both point widths.
using Points = std::vector<std::vector<int>>;

template <typename T>
int Thin(Points& pts, int tolerance, int* byteSize = nullptr) {
    std::vector<T> flat;
    for (auto& p : pts)
        for (int v : p) flat.push_back(static_cast<T>(v));
    int count = static_cast<int>(pts.size());
    int bytes = byteSize ? *byteSize : static_cast<int>(flat.size() * sizeof(T));
    CQVDBBuffer buffer;
    int r;
    if constexpr (sizeof(T) == 2)
        r = CQVGeoSimplify::ThinShortPoints(flat.data(), bytes, count, tolerance, &buffer);
    else
        r = CQVGeoSimplify::ThinIntPoints(flat.data(), bytes, count, tolerance, &buffer);
    if (r) {
        EXPECT_EQ(bytes, count * 3 * static_cast<int>(sizeof(T)));
    }
    pts.clear();
    for (int i = 0; i < count; ++i) pts.push_back({flat[i * 3], flat[i * 3 + 1], flat[i * 3 + 2]});
    return r;
}

template <typename T>
class Thinning : public ::testing::Test {};
using Widths = ::testing::Types<int16_t, int32_t>;
TYPED_TEST_SUITE(Thinning, Widths);

TYPED_TEST(Thinning, NothingToDoChangesNothing) {
    Points two = {{0, 0, 1}, {100, 100, 2}};
    EXPECT_EQ(Thin<TypeParam>(two, 16), 0);
    EXPECT_EQ(two.size(), 2u);
    Points three = {{0, 0, 1}, {50, 1, 2}, {100, 0, 3}};
    EXPECT_EQ(Thin<TypeParam>(three, 0), 0);
    EXPECT_EQ(three.size(), 3u);
    // A byte size too small for the count is refused, not read past.
    int bytes = 2 * 3 * static_cast<int>(sizeof(TypeParam));
    Points cut = {{0, 0, 1}, {50, 1, 2}, {100, 0, 3}};
    EXPECT_EQ(Thin<TypeParam>(cut, 16, &bytes), 0);
    EXPECT_EQ(cut.size(), 3u);
    int count = 3, size = 18;
    EXPECT_EQ(CQVGeoSimplify::ThinShortPoints(nullptr, size, count, 16, nullptr), 0);
}

TYPED_TEST(Thinning, AZigzagWithinTheToleranceCollapsesToItsEnds) {
    Points zigzag = {{0, 0, 7}, {10, 1, 0}, {20, -1, 0}, {30, 1, 0}, {40, -1, 0}, {50, 0, 9}};
    EXPECT_EQ(Thin<TypeParam>(zigzag, 4), 1);
    EXPECT_EQ(zigzag, (Points{{0, 0, 7}, {50, 0, 9}}));
    // A squared distance of exactly the tolerance stays.
    Points bump = {{0, 0, 1}, {20, 2, 2}, {40, 0, 3}};
    EXPECT_EQ(Thin<TypeParam>(bump, 4), 1);
    EXPECT_EQ(bump.size(), 3u);
}

TYPED_TEST(Thinning, EquallyDistantFarthestPointsSplitAtTheEarlier) {
    // Against the chord, the points 1 and 3 are equally far (100) and inside
    // each half the next pair is equally far (40): splitting at 1 and then
    // at 2 keeps 0, 1, 4; splitting at 3 would keep 0, 3, 4.
    Points pts = {{0, 0, 0}, {10, 10, 1}, {20, 0, 2}, {30, 10, 3}, {40, 0, 4}};
    EXPECT_EQ(Thin<TypeParam>(pts, 50), 1);
    EXPECT_EQ(pts, (Points{{0, 0, 0}, {10, 10, 1}, {40, 0, 4}}));
}

TYPED_TEST(Thinning, AKeptCornerKeepsThePointsAroundIt) {
    // An L: the corner is far from the chord, each leg straight.
    Points l = {{0, 0, 0}, {0, 50, 1}, {0, 100, 2}, {50, 100, 3}, {100, 100, 4}};
    EXPECT_EQ(Thin<TypeParam>(l, 16), 1);
    EXPECT_EQ(l, (Points{{0, 0, 0}, {0, 100, 2}, {100, 100, 4}}));
}

TEST(Thinning, IntPointsFarApartAndALongBendingLine) {
    // Across the whole int range: (0, 5) lies 3.5 units off the diagonal and
    // goes, (0, 1000) would stay.
    Points wide = {{INT_MIN, INT_MIN, 0}, {0, 5, 1}, {INT_MAX, INT_MAX, 2}, {INT_MIN, INT_MAX, 3}};
    EXPECT_EQ(Thin<int32_t>(wide, 16), 1);
    EXPECT_EQ(wide, (Points{{INT_MIN, INT_MIN, 0}, {INT_MAX, INT_MAX, 2}, {INT_MIN, INT_MAX, 3}}));
    // Every point a corner, each split taking one point off the end: thinned
    // without a recursion as deep as the line.
    Points zigzag;
    for (int i = 0; i < 4000; ++i) zigzag.push_back({i * 1000, (i % 2) * 100000 + i, i});
    EXPECT_EQ(Thin<int32_t>(zigzag, 16), 1);
    EXPECT_EQ(zigzag.size(), 4000u);
}

}  // namespace
