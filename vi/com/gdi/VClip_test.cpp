/*
 * Checks the clipper by measuring its triangle strips instead of comparing them with stored
 * output. Poly holds the input rings and Strips receives the result of a call; StripArea adds up
 * the triangles and CoverCount tells how many of them contain a point. ExpectExactCover joins the
 * two sides: at random points it compares that count with the even-odd membership of the inputs,
 * combined by Expected. The generators have fixed seeds, so a failing shape comes back on the next
 * run with the same standard library.
 */
#include "vi/com/gdi/VClip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

using namespace _tamor_vi;

namespace {

using Ring = std::vector<_VClipVertex_t>;

// A polygon owning its rings, viewed through the clipper's records.
class Poly {
public:
    Poly() = default;
    explicit Poly(std::vector<Ring> rings, std::vector<int> holes = {}) : rings_(std::move(rings)) {
        holes_ = holes.empty() ? std::vector<int>(rings_.size(), 0) : std::move(holes);
        // Each contour points straight into the ring's own storage, so rings_ must be in its final
        // place before this loop and must not change after it.
        for (Ring& r : rings_) contours_.push_back(_VClipContour_t{static_cast<int>(r.size()), r.data()});
        rec_ = _VClipPolygon_t{static_cast<int>(contours_.size()), holes_.data(), contours_.data()};
    }
    // A copy would take over rec_ and contours_ as they are, with pointers into the buffers of the
    // source object.
    Poly(const Poly&) = delete;
    Poly& operator=(const Poly&) = delete;
    const _VClipPolygon_t* get() const { return &rec_; }
    const std::vector<Ring>& rings() const { return rings_; }

    // Even-odd membership.
    bool Inside(double x, double y) const {
        bool in = false;
        for (const Ring& r : rings_) {
            for (size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) {
                const double xi = r[i].x, yi = r[i].y, xj = r[j].x, yj = r[j].y;
                // The half-open height test counts a vertex lying at height y for one of two
                // rising edges only, and it skips horizontal edges, so the division never sees yj
                // == yi. For Square(0, 0, 10) and the point (5, 5) the sides x = 0 and x = 10 pass
                // the height test, but only 5 < 10 holds: one toggle, inside.
                if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
            }
        }
        return in;
    }

    double DistanceToBoundary(double x, double y) const {
        // Stays at the largest double when there are no edges, so an empty polygon is far from
        // every point.
        double best = std::numeric_limits<double>::max();
        for (const Ring& r : rings_) {
            for (size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) {
                const double ax = r[j].x, ay = r[j].y, bx = r[i].x, by = r[i].y;
                const double vx = bx - ax, vy = by - ay;
                const double len2 = vx * vx + vy * vy;
                // Position of the nearest point along the edge, 0 at a and 1 at b. A zero-length
                // edge takes t = 0 and is measured as a single point.
                double t = len2 > 0 ? ((x - ax) * vx + (y - ay) * vy) / len2 : 0;
                t = std::clamp(t, 0.0, 1.0);
                best = std::min(best, std::hypot(x - (ax + t * vx), y - (ay + t * vy)));
            }
        }
        return best;
    }

private:
    std::vector<Ring> rings_;
    std::vector<int> holes_;
    std::vector<_VClipContour_t> contours_;
    _VClipPolygon_t rec_{0, nullptr, nullptr};
};

// Strip set released at the end of the test.
struct Strips {
    _VTriStripSet_t set{-1, reinterpret_cast<_VClipContour_t*>(1)};  // garbage: the call must reset it
    // Runs on whatever the set holds, so each Strips must have gone through a clip call before it
    // leaves scope; the starting garbage would be handed to the free function otherwise.
    ~Strips() { VFreeTriStrips(&set); }
    int count() const { return set.stripCount; }
    const _VClipContour_t& operator[](int i) const { return set.strips[i]; }
};

// Orientation with the edge's end points in a fixed order, so that two
// triangles sharing an edge always disagree exactly about which side a
// point is on.
double Orient(_VClipVertex_t a, _VClipVertex_t b, double x, double y) {
    // The product is computed on the same ordered pair for both directions and only its sign
    // differs, so rounding cannot make two neighbours both claim a point or both refuse it. For
    // (0, 0) to (2, 0) and the point (1, 1) the result is 2, for the reverse edge exactly -2.
    bool swap = a.x > b.x || (a.x == b.x && a.y > b.y);
    if (swap) std::swap(a, b);
    const double o = (double(b.x) - a.x) * (y - a.y) - (double(b.y) - a.y) * (x - a.x);
    return swap ? -o : o;
}

int CoverCount(const Strips& s, double x, double y) {
    int n = 0;
    for (int i = 0; i < s.count(); ++i) {
        const _VClipContour_t& st = s[i];
        for (int k = 0; k + 2 < st.vertexCount; ++k) {
            const _VClipVertex_t a = st.vertices[k], b = st.vertices[k + 1], c = st.vertices[k + 2];
            const double o1 = Orient(a, b, x, y), o2 = Orient(b, c, x, y), o3 = Orient(c, a, x, y);
            // Winding alternates along a strip, so all-positive and all-negative both mean inside.
            // The comparisons are strict: a point exactly on an edge counts for neither neighbour.
            if ((o1 > 0 && o2 > 0 && o3 > 0) || (o1 < 0 && o2 < 0 && o3 < 0)) ++n;
        }
    }
    return n;
}

double StripArea(const Strips& s) {
    double area = 0;
    for (int i = 0; i < s.count(); ++i) {
        const _VClipContour_t& st = s[i];
        for (int k = 0; k + 2 < st.vertexCount; ++k) {
            const _VClipVertex_t a = st.vertices[k], b = st.vertices[k + 1], c = st.vertices[k + 2];
            // The absolute value is taken per triangle, because the alternating winding would
            // cancel the areas out. Overlapping triangles therefore raise the sum instead of
            // hiding in it.
            area += std::fabs((double(b.x) - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (double(b.y) - a.y)) / 2;
        }
    }
    return area;
}

bool HasVertex(const Strips& s, float x, float y) {
    for (int i = 0; i < s.count(); ++i)
        for (int k = 0; k < s[i].vertexCount; ++k)
            if (s[i].vertices[k].x == x && s[i].vertices[k].y == y) return true;
    return false;
}

bool Expected(int op, bool inS, bool inC) {
    switch (op) {
        case VCLIP_DIFF: return inS && !inC;
        case VCLIP_INT: return inS && inC;
        case VCLIP_XOR: return inS != inC;
        // Stands for VCLIP_UNION, and would take any other value as a union too.
        default: return inS || inC;
    }
}

// Every sampled point well away from the input boundaries is covered by
// exactly one triangle when it lies in the result region, else by none.
void ExpectExactCover(int op, const Poly& subj, const Poly& clip, const Strips& s, std::mt19937& rng,
                      double lo, double hi, int samples) {
    std::uniform_real_distribution<double> u(lo, hi);
    int checked = 0;
    for (int i = 0; i < samples; ++i) {
        const double x = u(rng), y = u(rng);
        // Strip vertices are floats, so a computed crossing may be slightly off; within 0.01 of an
        // edge the right answer is not certain and the point is left out.
        if (subj.DistanceToBoundary(x, y) < 1e-2) continue;
        if (!clip.rings().empty() && clip.DistanceToBoundary(x, y) < 1e-2) continue;
        const bool want = Expected(op, subj.Inside(x, y), clip.Inside(x, y));
        // A failure here returns from this helper only; a caller that loops has to ask
        // HasFatalFailure to stop.
        ASSERT_EQ(CoverCount(s, x, y), want ? 1 : 0) << "op " << op << " at (" << x << ", " << y << ")";
        ++checked;
    }
    // Guards against a test that passes because nearly all points were skipped: with 500 samples
    // at least 251 must have been compared.
    EXPECT_GT(checked, samples / 2);
}

Ring Square(float x0, float y0, float size) {
    return {{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}};
}

}  // namespace

TEST(VClip, ConvexQuadIsOneStripOfFour) {
    // Quads whose vertices pair up in height: each height adds one vertex on
    // either side, so the strip holds exactly the four corners.
    const struct {
        Ring ring;
        double area;
    } quads[] = {
        {Square(0, 0, 10), 100},
        {{{0, -1}, {1, 0}, {0, 1}, {-1, 0}}, 2},   // diamond
        {{{0, 0}, {10, 0}, {7, 4}, {2, 4}}, 30},  // trapezoid
        {{{0, 0}, {6, 0}, {9, 5}, {3, 5}}, 30},   // parallelogram
    };
    for (const auto& q : quads) {
        Poly quad({q.ring});
        Strips s;
        ASSERT_EQ(VPolygonToTriStrips(quad.get(), &s.set), 1);
        ASSERT_EQ(s.count(), 1);
        ASSERT_EQ(s[0].vertexCount, 4);
        for (auto v : q.ring) EXPECT_TRUE(HasVertex(s, v.x, v.y)) << v.x << "," << v.y;
        EXPECT_NEAR(StripArea(s), q.area, 1e-5);
    }
    // Four distinct heights: the sides get a matching vertex at every
    // corner height, still one strip.
    Poly skew({{{0, 0}, {10, 1}, {12, 9}, {1, 11}}});
    Strips s;
    ASSERT_EQ(VPolygonToTriStrips(skew.get(), &s.set), 1);
    ASSERT_EQ(s.count(), 1);
    // The lowest and highest corners give one vertex each, the heights 1 and 9 give two each: 1 +
    // 2 + 2 + 1 = 6.
    EXPECT_EQ(s[0].vertexCount, 6);
    EXPECT_NEAR(StripArea(s), 100.5, 1e-4);
}

TEST(VClip, TriangleWithHorizontalBottomIsOneStripOfThree) {
    Poly tri({{{0, 0}, {8, 0}, {3, 5}}});
    Strips s;
    ASSERT_EQ(VPolygonToTriStrips(tri.get(), &s.set), 1);
    ASSERT_EQ(s.count(), 1);
    ASSERT_EQ(s[0].vertexCount, 3);
    EXPECT_NEAR(StripArea(s), 20, 1e-5);
}

TEST(VClip, SquareWithHoleCoversTheRingOnly) {
    // The hole spans x 3 to 7 and y 2 to 6. Poly::Inside ignores the hole flag; a point such as
    // (5, 4) is outside because it toggles twice, at x = 7 and x = 10.
    Poly poly({Square(0, 0, 10), Square(3, 2, 4)}, {0, 1});
    Strips s;
    ASSERT_EQ(VPolygonToTriStrips(poly.get(), &s.set), 1);
    EXPECT_GE(s.count(), 1);
    EXPECT_NEAR(StripArea(s), 100 - 16, 1e-4);
    EXPECT_EQ(CoverCount(s, 5, 4), 0);   // inside the hole
    EXPECT_EQ(CoverCount(s, 1, 1), 1);   // on the ring
    EXPECT_EQ(CoverCount(s, 8.5, 9), 1);
    EXPECT_EQ(CoverCount(s, 11, 5), 0);  // outside
    Poly empty;
    std::mt19937 rng(7);
    ExpectExactCover(VCLIP_DIFF, poly, empty, s, rng, -1, 11, 500);
}

TEST(VClip, BowTieCoversBothLobesAndSharesTheCrossing) {
    // Lobes left and right of the crossing at (5, 5), and above and below.
    const std::vector<Ring> ties = {
        {{0, 0}, {10, 10}, {10, 0}, {0, 10}},
        {{0, 0}, {10, 0}, {0, 10}, {10, 10}},
    };
    for (const Ring& r : ties) {
        Poly tie({r});
        Strips s;
        ASSERT_EQ(VPolygonToTriStrips(tie.get(), &s.set), 1);
        // Each lobe is a triangle with base 10 and height 5, so 25 + 25.
        EXPECT_NEAR(StripArea(s), 50, 1e-4);
        // The crossing is no input vertex, so it can only come from the intersection of the two
        // edges.
        EXPECT_TRUE(HasVertex(s, 5, 5));
        Poly empty;
        std::mt19937 rng(11);
        ExpectExactCover(VCLIP_DIFF, tie, empty, s, rng, -1, 11, 400);
    }
}

TEST(VClip, DegenerateContoursGiveNoStrips) {
    const std::vector<Ring> rings = {
        {{0, 0}, {1, 1}, {2, 2}},          // collinear
        {{0, 0}, {5, 0}, {9, 0}},          // collinear and horizontal
        {{0, 0}, {4, 4}},                  // two points
        {{3, 3}},                          // one point
        {{0, 0}, {4, 0}, {4, 0}, {0, 0}},  // zero area
    };
    for (const Ring& r : rings) {
        Poly p({r});
        Strips s;
        // A contour without area is valid input: the call succeeds and leaves a null array, unlike
        // the refusals in UnusableInputIsRefused.
        EXPECT_EQ(VPolygonToTriStrips(p.get(), &s.set), 1);
        EXPECT_EQ(s.count(), 0);
        EXPECT_EQ(s.set.strips, nullptr);
    }
    Poly none;
    Strips s;
    EXPECT_EQ(VPolygonToTriStrips(none.get(), &s.set), 1);
    EXPECT_EQ(s.count(), 0);
}

TEST(VClip, FreeingLeavesAnEmptySet) {
    _VTriStripSet_t empty{0, nullptr};
    VFreeTriStrips(&empty);
    EXPECT_EQ(empty.stripCount, 0);
    EXPECT_EQ(empty.strips, nullptr);
    VFreeTriStrips(nullptr);

    Poly quad({Square(0, 0, 1)});
    // Left uninitialised on purpose of the contract: the call has to reset the set without relying
    // on its contents.
    _VTriStripSet_t set;
    ASSERT_EQ(VPolygonToTriStrips(quad.get(), &set), 1);
    ASSERT_EQ(set.stripCount, 1);
    VFreeTriStrips(&set);
    EXPECT_EQ(set.stripCount, 0);
    EXPECT_EQ(set.strips, nullptr);
}

TEST(VClip, UnusableInputIsRefused) {
    Strips s;
    Poly quad({Square(0, 0, 1)});
    EXPECT_EQ(VPolygonToTriStrips(quad.get(), nullptr), 0);
    EXPECT_EQ(VClipToTriStrips(7, quad.get(), quad.get(), &s.set), 0);
    // The garbage from Strips is gone even though the call was refused, which is what lets the
    // destructor run afterwards.
    EXPECT_EQ(s.count(), 0);

    Poly nan({{{0, 0}, {1, 0}, {std::nanf(""), 1}}});
    EXPECT_EQ(VPolygonToTriStrips(nan.get(), &s.set), 0);
    EXPECT_EQ(s.count(), 0);
    Poly inf({{{0, 0}, {std::numeric_limits<float>::infinity(), 0}, {1, 1}}});
    EXPECT_EQ(VPolygonToTriStrips(inf.get(), &s.set), 0);

    _VClipContour_t missing{4, nullptr};
    // Null hole flags are allowed, so the missing vertices are the only ground for refusal.
    _VClipPolygon_t broken{1, nullptr, &missing};
    EXPECT_EQ(VPolygonToTriStrips(&broken, &s.set), 0);
    EXPECT_EQ(s.count(), 0);
}

TEST(VClip, TrivialResultsOfTheOperations) {
    Poly quad({Square(0, 0, 4)});
    Poly none;
    struct Case {
        int op;
        const Poly* subj;
        const Poly* clip;
        double area;
    } cases[] = {
        {VCLIP_DIFF, &none, &quad, 0},  {VCLIP_INT, &none, &quad, 0},   {VCLIP_INT, &quad, &none, 0},
        {VCLIP_XOR, &none, &quad, 16},  {VCLIP_UNION, &none, &quad, 16}, {VCLIP_UNION, &quad, &none, 16},
        {VCLIP_XOR, &quad, &none, 16},  {VCLIP_DIFF, &quad, &none, 16},  {VCLIP_XOR, &none, &none, 0},
    };
    for (const Case& c : cases) {
        Strips s;
        ASSERT_EQ(VClipToTriStrips(c.op, c.subj->get(), c.clip->get(), &s.set), 1);
        EXPECT_NEAR(StripArea(s), c.area, 1e-5) << "op " << c.op;
    }
}

TEST(VClip, BooleanOperationsOfOverlappingSquares) {
    Poly a({Square(0, 0, 10)});
    Poly b({Square(5, 5, 10)});
    // Indexed by the operation, so the order must follow the enum values. The overlap is 5 by 5:
    // 100 - 25, 25, 200 - 2 * 25 and 200 - 25.
    const double areas[] = {75, 25, 150, 175};  // diff, int, xor, union
    for (int op = VCLIP_DIFF; op <= VCLIP_UNION; ++op) {
        Strips s;
        ASSERT_EQ(VClipToTriStrips(op, a.get(), b.get(), &s.set), 1);
        EXPECT_NEAR(StripArea(s), areas[op], 1e-4) << "op " << op;
        std::mt19937 rng(op);
        ExpectExactCover(op, a, b, s, rng, -1, 16, 400);
    }
}

TEST(VClip, ClipContoursFarAwayLeaveTheSubjectAsItIs) {
    Poly subj({{{0, 0}, {10, 2}, {7, 9}, {1, 6}}});
    // The second square lies at heights 0 to 3, within the subject's 0 to 9, so the sweep meets
    // both at once; its top at height 3 must still add no vertex to the subject's strips.
    Poly far({Square(100, 100, 5), Square(-50, 0, 3)});
    Strips alone, diffed;
    ASSERT_EQ(VPolygonToTriStrips(subj.get(), &alone.set), 1);
    ASSERT_EQ(VClipToTriStrips(VCLIP_DIFF, subj.get(), far.get(), &diffed.set), 1);
    // Has to be fatal, since the loop below indexes both sets with the same i.
    ASSERT_EQ(alone.count(), diffed.count());
    for (int i = 0; i < alone.count(); ++i) {
        ASSERT_EQ(alone[i].vertexCount, diffed[i].vertexCount);
        for (int k = 0; k < alone[i].vertexCount; ++k) {
            EXPECT_EQ(alone[i].vertices[k].x, diffed[i].vertices[k].x);
            EXPECT_EQ(alone[i].vertices[k].y, diffed[i].vertices[k].y);
        }
    }
    Strips inter;
    ASSERT_EQ(VClipToTriStrips(VCLIP_INT, subj.get(), far.get(), &inter.set), 1);
    EXPECT_EQ(inter.count(), 0);
    // The input records are as they were.
    EXPECT_EQ(far.get()->contours[0].vertexCount, 4);
    EXPECT_EQ(far.get()->contours[1].vertexCount, 4);
    EXPECT_EQ(subj.get()->contours[0].vertexCount, 4);
}

// The clip edge from (8, 68) meets the subject edge from (10, 60) exactly
// at height 69, which is also the height of the clip vertex (74, 69): the
// crossing belongs to the bottom of the next beam and must not be lost.
TEST(VClip, CrossingExactlyAtABeamHeight) {
    // The edge from (10, 60) to (30, 80) moves 1 in x per unit of height, the one from (8, 68) to
    // (85, 75) moves 11, so both reach x = 19 at height 69.
    Poly subj({{{40, 70}, {30, 80}, {10, 60}}});
    Poly clip({{{89, 94}, {8, 68}, {85, 75}, {74, 69}}});
    for (int op = VCLIP_DIFF; op <= VCLIP_UNION; ++op) {
        Strips s;
        ASSERT_EQ(VClipToTriStrips(op, subj.get(), clip.get(), &s.set), 1);
        std::mt19937 rng(3 + op);
        ExpectExactCover(op, subj, clip, s, rng, 0, 100, 3000);
    }
}

namespace {

Ring RandomStar(std::mt19937& rng, int n, double cx, double cy, double r0, double r1) {
    std::uniform_real_distribution<double> rad(r0, r1);
    std::uniform_real_distribution<double> jitter(0, 0.9);
    Ring r;
    for (int i = 0; i < n; ++i) {
        // Jitter stays below 0.9 of a sector, so the angles strictly increase and the ring goes
        // round its centre once. With n = 5 a sector is 72 degrees and the first vertex falls
        // below 64.8.
        const double a = (i + jitter(rng)) * 2 * M_PI / n;
        const double d = rad(rng);
        // Integer coordinates give many equal heights and horizontal edges.
        r.push_back({static_cast<float>(std::round(cx + d * std::cos(a))), static_cast<float>(std::round(cy + d * std::sin(a)))});
    }
    return r;
}

Ring RandomTangle(std::mt19937& rng, int n, int lo, int hi) {
    std::uniform_int_distribution<int> u(lo, hi);
    Ring r;
    // Both bounds are included and points may repeat. Braces evaluate left to right, so x is drawn
    // before y and the sequence is reproducible.
    for (int i = 0; i < n; ++i) r.push_back({static_cast<float>(u(rng)), static_cast<float>(u(rng))});
    return r;
}

}  // namespace

// Random shapes (stars with shared heights, self-crossing tangles, several
// contours) against the even-odd membership of the inputs, for all four
// operations.
TEST(VClip, RandomShapesAreCoveredExactlyOnce) {
    std::mt19937 rng(20240601);
    for (int round = 0; round < 60; ++round) {
        std::vector<Ring> sr, cr;
        sr.push_back(RandomStar(rng, 5 + round % 17, 50, 50, 10, 45));
        // The differing moduli of round vary the vertex counts and mix tangles, extra contours and
        // squares in changing combinations.
        cr.push_back(round % 3 == 0 ? RandomTangle(rng, 4 + round % 9, 0, 100) : RandomStar(rng, 4 + round % 13, 60, 45, 5, 40));
        if (round % 4 == 1) sr.push_back(RandomTangle(rng, 5, 10, 90));
        if (round % 5 == 2) cr.push_back(Square(20, 20, 30));
        if (round % 7 == 3) sr.push_back(Square(40, 40, 20));  // shares edges with the star's heights
        Poly subj(sr), clip(cr);
        for (int op = VCLIP_DIFF; op <= VCLIP_UNION; ++op) {
            Strips s;
            ASSERT_EQ(VClipToTriStrips(op, subj.get(), clip.get(), &s.set), 1);
            ExpectExactCover(op, subj, clip, s, rng, -1, 101, 150);
            // Stops at the first bad shape and adds the round, which the helper's own message does
            // not contain.
            if (HasFatalFailure()) {
                ADD_FAILURE() << "round " << round;
                return;
            }
        }
    }
}

// Large rings: a spiky star (a scanline meets thousands of edges) and a
// comb whose teeth all end at different heights (about half the edges are
// active at once while events come one by one).
TEST(VClip, LargeRingsAreCoveredExactly) {
    std::mt19937 rng(5);
    Ring comb{{0, -10}, {20000, -10}};
    std::uniform_real_distribution<double> tip(10000, 20000);
    // Teeth are added from right to left because the base runs left to right; this closes the ring
    // without crossing itself. The last root, (2, 0), joins back to (0, -10).
    for (int t = 1999; t >= 0; --t) {
        comb.push_back({static_cast<float>(t * 10 + 8), static_cast<float>(tip(rng))});
        comb.push_back({static_cast<float>(t * 10 + 2), 0});
    }
    struct Case {
        Ring ring;
        double lo, hi;
        int minVertices;
        int samples;  // each sample tests every triangle
    } cases[] = {
        {RandomStar(rng, 50000, 0, 0, 50000, 100000), -100000, 100000, 50000, 40},
        {comb, -10, 20010, 4000, 400},
    };
    Poly empty;
    for (const Case& c : cases) {
        Poly poly({c.ring});
        Strips s;
        ASSERT_EQ(VPolygonToTriStrips(poly.get(), &s.set), 1);
        int vertices = 0;
        for (int i = 0; i < s.count(); ++i) vertices += s[i].vertexCount;
        // A few sample points could miss a lost sliver, so the vertex total is a second check. The
        // comb alone has 2 + 2 * 2000 = 4002 corners.
        EXPECT_GT(vertices, c.minVertices);
        ExpectExactCover(VCLIP_DIFF, poly, empty, s, rng, c.lo, c.hi, c.samples);
    }
}
