#include "vi/com/gdi/qgl/QGLBase.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

using namespace _tamor_vi;

namespace {

struct Mat {
    float m[16];
};

Mat Identity() {
    Mat r{};
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
    return r;
}

Mat Translate(float x, float y, float z) {
    Mat r = Identity();
    r.m[12] = x;
    r.m[13] = y;
    r.m[14] = z;
    return r;
}

Mat RotateX(float a) {
    Mat r = Identity();
    r.m[5] = std::cos(a);
    r.m[6] = std::sin(a);
    r.m[9] = -std::sin(a);
    r.m[10] = std::cos(a);
    return r;
}

Mat RotateZ(float a) {
    Mat r = Identity();
    r.m[0] = std::cos(a);
    r.m[1] = std::sin(a);
    r.m[4] = -std::sin(a);
    r.m[5] = std::cos(a);
    return r;
}

// The perspective frustum the map view uses (last row 0, 0, -1, 0).
Mat Frustum(float l, float r, float b, float t, float n, float f) {
    Mat m{};
    m.m[0] = 2 * n / (r - l);
    m.m[5] = 2 * n / (t - b);
    m.m[8] = (r + l) / (r - l);
    m.m[9] = (t + b) / (t - b);
    m.m[10] = -(f + n) / (f - n);
    m.m[11] = -1;
    m.m[14] = -2 * f * n / (f - n);
    return m;
}

Mat Mul(const Mat& a, const Mat& b) {
    Mat r{};
    QGLMultMatrix(r.m, a.m, b.m);
    return r;
}

void ExpectMatNear(const Mat& a, const Mat& b, float tol) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << "index " << i;
}

}  // namespace

TEST(QGLMatrix, ProductWithIdentityAndOrderOfApplication) {
    Mat n = Mul(RotateZ(0.3f), Translate(1, 2, 3));
    Mat i = Identity();
    ExpectMatNear(Mul(i, n), n, 0);
    ExpectMatNear(Mul(n, i), n, 0);

    // r = T x R: R is applied first, T's translation stays at 12..14.
    Mat r = Mul(Translate(5, -6, 7), Mul(RotateX(0.7f), RotateZ(1.1f)));
    EXPECT_FLOAT_EQ(r.m[12], 5);
    EXPECT_FLOAT_EQ(r.m[13], -6);
    EXPECT_FLOAT_EQ(r.m[14], 7);

    // R x T rotates the translation instead: a quarter turn about z maps
    // (1, 0, 0) to (0, 1, 0).
    Mat q = Mul(RotateZ(static_cast<float>(M_PI / 2)), Translate(1, 0, 0));
    EXPECT_NEAR(q.m[12], 0, 1e-6);
    EXPECT_NEAR(q.m[13], 1, 1e-6);
}

TEST(QGLMatrix, NullArgumentsComputeNothing) {
    Mat r;
    for (float& v : r.m) v = 42;
    Mat i = Identity();
    EXPECT_EQ(QGLMultMatrix(r.m, nullptr, i.m), r.m);
    EXPECT_EQ(QGLMultMatrix(r.m, i.m, nullptr), r.m);
    EXPECT_EQ(QGLMultMatrix(nullptr, i.m, i.m), nullptr);
    float v[4] = {1, 2, 3, 4};
    EXPECT_EQ(QGLMultMatrixVec(r.m, nullptr, v), r.m);
    for (float x : r.m) EXPECT_EQ(x, 42);
    EXPECT_EQ(QGLInvertMatrix(nullptr, r.m), 0);
    EXPECT_EQ(QGLInvertMatrix(i.m, nullptr), 0);
}

TEST(QGLMatrix, MatrixTimesVector) {
    Mat m = Mul(Translate(10, 20, 30), RotateZ(static_cast<float>(M_PI / 2)));
    float v[4] = {1, 0, 0, 1};
    float out[4];
    EXPECT_EQ(QGLMultMatrixVec(out, m.m, v), out);
    EXPECT_NEAR(out[0], 10, 1e-5);
    EXPECT_NEAR(out[1], 21, 1e-5);
    EXPECT_NEAR(out[2], 30, 1e-5);
    EXPECT_NEAR(out[3], 1, 1e-6);
}

TEST(QGLMatrix, InverseOfViewChainsAndPermutations) {
    const Mat cases[] = {
        Identity(),
        Mul(Translate(1200, -300, -850), Mul(RotateX(-0.9f), RotateZ(2.2f))),
        Mul(Frustum(-1, 1, -0.75f, 0.75f, 1, 1000), Translate(0, 0, -50)),
        // Zero on the diagonal: only solvable with row exchanges.
        [] {
            Mat p{};
            p.m[1] = 1;    // column 0, row 1
            p.m[4] = 2;    // column 1, row 0
            p.m[14] = 3;   // column 3, row 2
            p.m[11] = -1;  // column 2, row 3
            return p;
        }(),
    };
    for (const Mat& m : cases) {
        Mat inv;
        ASSERT_EQ(QGLInvertMatrix(m.m, inv.m), 1);
        ExpectMatNear(Mul(m, inv), Identity(), 1e-3f);
        ExpectMatNear(Mul(inv, m), Identity(), 1e-3f);
    }
}

TEST(QGLMatrix, SingularMatricesAreRefused) {
    Mat zeroColumn = Mul(Translate(1, 2, 3), RotateX(0.4f));
    for (int r = 0; r < 4; ++r) zeroColumn.m[2 * 4 + r] = 0;
    Mat twoEqualRows = Identity();
    twoEqualRows.m[1] = 1;
    twoEqualRows.m[5] = 0;  // row 1 = row 0
    Mat zero{};
    for (const Mat* m : {&zeroColumn, &twoEqualRows, &zero}) {
        Mat inv;
        for (float& v : inv.m) v = 7;
        EXPECT_EQ(QGLInvertMatrix(m->m, inv.m), 0);
    }
}

namespace {

// A camera h units above (cx, cy) looking straight down, 800 x 600 viewport.
struct DownCamera {
    Mat mv, proj;
    int vp[4] = {0, 0, 800, 600};
    DownCamera(float cx, float cy, float h) {
        mv = Translate(-cx, -cy, -h);
        proj = Frustum(-0.4f, 0.4f, -0.3f, 0.3f, 1, 5000);
    }
};

}  // namespace

TEST(QGLProjection, ProjectInsideEyePlaneAndBeyondFar) {
    DownCamera cam(100, 200, 500);
    float x = -1, y = -1, z = -1;
    // The point under the camera lands in the centre of the viewport.
    EXPECT_EQ(QGLProject(100, 200, 0, cam.mv.m, cam.proj.m, cam.vp, &x, &y, &z), 1);
    EXPECT_NEAR(x, 400, 1e-3);
    EXPECT_NEAR(y, 300, 1e-3);
    EXPECT_GT(z, 0);
    EXPECT_LT(z, 1);

    // 40 units east at distance 500 with a near plane of half width 0.4:
    // 40 / 500 / 0.4 = 0.2 of the half width.
    EXPECT_EQ(QGLProject(140, 200, 0, cam.mv.m, cam.proj.m, cam.vp, &x, &y, &z), 1);
    EXPECT_NEAR(x, 400 + 400 * 0.2, 1e-2);

    // In the eye plane: refused, outputs untouched.
    x = y = z = -7;
    EXPECT_EQ(QGLProject(100, 200, 500, cam.mv.m, cam.proj.m, cam.vp, &x, &y, &z), 0);
    EXPECT_EQ(x, -7);
    EXPECT_EQ(z, -7);

    // Beyond the far plane: refused, but x and y are written.
    EXPECT_EQ(QGLProject(140, 200, -6000, cam.mv.m, cam.proj.m, cam.vp, &x, &y, &z), 0);
    EXPECT_GT(z, 1);
    EXPECT_NEAR(x, 400 + 400 * (40.0 / 6500 / 0.4), 1e-2);
    EXPECT_NEAR(y, 300, 1e-2);
}

TEST(QGLProjection, UnprojectOntoTheGround) {
    DownCamera cam(100, 200, 500);
    float x = 0, y = 0, z = 1;
    ASSERT_EQ(QGLUnProject(400, 300, cam.mv.m, cam.proj.m, cam.vp, &x, &y, &z), 1);
    EXPECT_NEAR(x, 100, 1e-2);
    EXPECT_NEAR(y, 200, 1e-2);
    EXPECT_NEAR(z, 0, 1e-4);

    // A tilted, rotated camera: window points of ground points unproject
    // back onto them.
    Mat mv = Mul(Translate(0, 0, -800), Mul(RotateX(-0.6f), Mul(RotateZ(0.4f), Translate(-1000, -2000, 0))));
    Mat proj = Frustum(-0.5f, 0.5f, -0.375f, 0.375f, 1, 10000);
    int vp[4] = {10, 20, 640, 480};
    const float ground[][2] = {{1000, 2000}, {1100, 1950}, {900, 2200}, {1234, 1876}};
    for (const auto& g : ground) {
        float wx, wy, wz;
        ASSERT_EQ(QGLProject(g[0], g[1], 0, mv.m, proj.m, vp, &wx, &wy, &wz), 1);
        ASSERT_EQ(QGLUnProject(wx, wy, mv.m, proj.m, vp, &x, &y, &z), 1);
        EXPECT_NEAR(x, g[0], 0.2);
        EXPECT_NEAR(y, g[1], 0.2);
        EXPECT_NEAR(z, 0, 1e-3);
    }
}

TEST(QGLProjection, UnprojectFailures) {
    DownCamera cam(0, 0, 100);
    float x = 5, y = 5, z = 5;
    Mat singular{};
    EXPECT_EQ(QGLUnProject(1, 1, singular.m, cam.proj.m, cam.vp, &x, &y, &z), 0);
    // Looking along the ground (eye axis parallel to z = 0): no crossing.
    // Eye x = world x, eye y = world z, eye z = -world y, 10 units above.
    Mat flat{};
    flat.m[0] = 1;
    flat.m[6] = -1;
    flat.m[9] = 1;
    flat.m[13] = -10;
    flat.m[15] = 1;
    EXPECT_EQ(QGLUnProject(400, 300, flat.m, cam.proj.m, cam.vp, &x, &y, &z), 0);
    int emptyVp[4] = {0, 0, 0, 0};
    EXPECT_EQ(QGLUnProject(400, 300, cam.mv.m, cam.proj.m, emptyVp, &x, &y, &z), 0);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 5);
    EXPECT_EQ(z, 5);
}

// --- Geometry builders ---------------------------------------------------

namespace {

std::vector<short> GlRing(std::initializer_list<std::array<short, 3>> pts) {
    std::vector<short> r;
    for (const auto& p : pts) r.insert(r.end(), p.begin(), p.end());
    return r;
}

double TriangleArea(const _VPointS3& a, const _VPointS3& b, const _VPointS3& c) {
    return std::fabs((double(b.x) - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (double(b.y) - a.y)) / 2;
}

// The v coordinate of each pair from firstVertex on; the pair's vertices
// take u 0 and 1 and share v.
std::vector<float> PairVs(const QGLTexCoordArray& t, int firstVertex) {
    std::vector<float> vs;
    for (int i = firstVertex; 2 * i + 3 < t.GetSize(); i += 2) {
        EXPECT_EQ(t[2 * i], 0.0f);
        EXPECT_EQ(t[2 * i + 2], 1.0f);
        EXPECT_EQ(t[2 * i + 1], t[2 * i + 3]);
        vs.push_back(t[2 * i + 1]);
    }
    return vs;
}

void ExpectVertex(const _VPointF3& v, double x, double y, double z = 0) {
    EXPECT_NEAR(v.x, x, 1e-4);
    EXPECT_NEAR(v.y, y, 1e-4);
    EXPECT_NEAR(v.z, z, 1e-4);
}

}  // namespace

TEST(QGLBuilders, FilledRingsBecomeIndexedTriangles) {
    // An L-shaped ring of area 300 at height 30.
    const std::vector<short> ring =
        GlRing({{0, 0, 30}, {20, 0, 30}, {20, 10, 30}, {10, 10, 30}, {10, 20, 30}, {0, 20, 30}});
    QGLVertexArrayS v;
    QGLIndexArray idx;
    const int n = QGLTriangulatePolygon(&v, &idx, ring.data(), 6, 0, 1.0f);
    ASSERT_GT(n, 0);
    EXPECT_EQ(v.GetSize(), n);
    ASSERT_EQ(idx.GetSize() % 3, 0);
    double area = 0;
    for (int i = 0; i < idx.GetSize(); i += 3) {
        ASSERT_LT(idx[i + 2], v.GetSize());
        area += TriangleArea(v[idx[i]], v[idx[i + 1]], v[idx[i + 2]]);
    }
    EXPECT_NEAR(area, 300, 1e-6);
    for (int i = 0; i < v.GetSize(); ++i) EXPECT_EQ(v[i].z, 30);

    // A second ring is appended after the first, its indices offset.
    const std::vector<short> square = GlRing({{100, 100, 7}, {110, 100, 7}, {110, 110, 7}, {100, 110, 7}});
    const int before = v.GetSize();
    const int beforeIdx = idx.GetSize();
    ASSERT_EQ(QGLTriangulatePolygon(&v, &idx, square.data(), 4, 0, 1.0f), 4);
    EXPECT_EQ(idx.GetSize(), beforeIdx + 6);
    for (int i = beforeIdx; i < idx.GetSize(); ++i) EXPECT_GE(idx[i], before);
    // Each strip's triangles run k, k+1, k+2 without alternating.
    EXPECT_EQ(idx[beforeIdx], before);
    EXPECT_EQ(idx[beforeIdx + 1], before + 1);
    EXPECT_EQ(idx[beforeIdx + 2], before + 2);
    EXPECT_EQ(idx[beforeIdx + 3], before + 1);
}

TEST(QGLBuilders, RingHeightsScalesAndMinimum) {
    const struct {
        short z;
        unsigned minHeight;
        float scale;
        int built;  // vertices
        short height;
    } cases[] = {
        {30, 0, 1.0f, 4, 30},       {30, 0, 2.0f, 4, 60},  {30, 0, 0.0f, 4, 30},
        {30, 0, -2.0f, 4, 30},      {31, 0, 0.5f, 4, 15},  {-31, 0, 0.5f, 4, -15},
        {30, 31, 1.0f, 0, 0},       {30, 30, 1.0f, 4, 30}, {-5, 20, 1.0f, 4, -5},  // compared as unsigned: far above 20
        {30000, 0, 2.0f, 4, 32767},                                                // held at the end of a short
    };
    for (const auto& c : cases) {
        const std::vector<short> ring = GlRing({{0, 0, c.z}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
        QGLVertexArrayS v;
        QGLIndexArray idx;
        EXPECT_EQ(QGLTriangulatePolygon(&v, &idx, ring.data(), 4, c.minHeight, c.scale), c.built)
            << c.z << " " << c.scale;
        for (int i = 0; i < v.GetSize(); ++i) EXPECT_EQ(v[i].z, c.height) << c.z << " " << c.scale;
    }
}

TEST(QGLBuilders, RingBuildersRefuseUnusableInput) {
    const std::vector<short> ring = GlRing({{0, 0, 5}, {10, 0, 5}, {10, 10, 5}, {0, 10, 5}});
    QGLVertexArrayS v;
    QGLIndexArray idx;
    QGLColourArray col;
    EXPECT_EQ(QGLTriangulatePolygon(&v, &idx, nullptr, 4, 0, 1), 0);
    EXPECT_EQ(QGLTriangulatePolygon(&v, &idx, ring.data(), 2, 0, 1), 0);
    EXPECT_EQ(QGLTriangulatePolygon(nullptr, &idx, ring.data(), 4, 0, 1), 0);
    EXPECT_EQ(QGLTriangulatePolygon(&v, nullptr, ring.data(), 4, 0, 1), 0);
    EXPECT_EQ(QGLBuildExtrudedWalls(&v, &col, nullptr, 4, 0xFF000000u, 0, 1), 0);
    EXPECT_EQ(QGLBuildExtrudedWalls(&v, nullptr, ring.data(), 4, 0xFF000000u, 0, 1), 0);
    EXPECT_EQ(QGLBuildExtrudedWalls(&v, &col, ring.data(), 4, 0xFF000000u, 6, 1), 0);
    EXPECT_EQ(v.GetSize(), 0);
    EXPECT_EQ(idx.GetSize(), 0);
    EXPECT_EQ(col.GetSize(), 0);

    // 16-bit indices: a ring that would pass index 65,535 is not built.
    v.SetSize(65533);
    EXPECT_EQ(QGLTriangulatePolygon(&v, &idx, ring.data(), 4, 0, 1), 0);
    EXPECT_EQ(v.GetSize(), 65533);
    v.SetSize(65532);
    EXPECT_EQ(QGLTriangulatePolygon(&v, &idx, ring.data(), 4, 0, 1), 4);
    EXPECT_EQ(idx[idx.GetSize() - 1], 65535);
}

TEST(QGLBuilders, WallsPerEdgeWithShading) {
    // A ring with one edge on the tile border x = 1024 and one along x = 512.
    const std::vector<short> ring = GlRing({{512, 100, 40}, {1024, 100, 60}, {1024, 600, 60}, {512, 600, 40}});
    QGLVertexArrayS v;
    QGLColourArray col;
    ASSERT_EQ(QGLBuildExtrudedWalls(&v, &col, ring.data(), 4, 0x80123456u, 0, 1.0f), 18);
    ASSERT_EQ(col.GetSize(), 18);
    // First edge (512,100) -> (1024,100): floor, floor, top, top, top, floor.
    const _VPointS3 want[6] = {{512, 100, 0},   {1024, 100, 0}, {512, 100, 40},
                               {1024, 100, 60}, {512, 100, 40}, {1024, 100, 0}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v[i].x, want[i].x);
        EXPECT_EQ(v[i].y, want[i].y);
        EXPECT_EQ(v[i].z, want[i].z);
    }
    // The edge along x = 1024 is skipped: the next wall runs (1024,600) -> (512,600).
    EXPECT_EQ(v[6].x, 1024);
    EXPECT_EQ(v[6].y, 600);
    EXPECT_EQ(v[12].x, 512);  // closing edge along x = 512 is kept
    EXPECT_EQ(v[13].y, 100);
    // Only the alpha byte of the wall colour is used: direction 0 gives
    // |int(200 cos(-pi/6))| = 173.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(col[i], 0x80000000u + 173u * 0x010101u);

    // Shading: facing the light (pi/6) 200, away from it 200 as well, at
    // right angles the floor of 100.
    const struct {
        short dx, dy;
        unsigned grey;
    } dirs[] = {{866, 500, 200}, {-866, -500, 200}, {-500, 866, 100}, {500, -866, 100}, {0, 100, 100}, {100, 0, 173}};
    for (const auto& d : dirs) {
        const std::vector<short> tri =
            GlRing({{100, 100, 10}, {short(100 + d.dx), short(100 + d.dy), 10}, {50, 900, 10}});
        QGLVertexArrayS tv;
        QGLColourArray tc;
        ASSERT_EQ(QGLBuildExtrudedWalls(&tv, &tc, tri.data(), 3, 0xFF000000u, 0, 1.0f), 18);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(tc[i], 0xFF000000u + d.grey * 0x010101u) << d.dx << "," << d.dy;
    }

    // Heights are scaled like the roofs.
    QGLVertexArrayS sv;
    QGLColourArray sc;
    const std::vector<short> low = GlRing({{0, 10, 10}, {10, 10, 20}, {10, 20, 30}});
    ASSERT_EQ(QGLBuildExtrudedWalls(&sv, &sc, low.data(), 3, 0, 0, 3.0f), 18);
    EXPECT_EQ(sv[2].z, 30);
    EXPECT_EQ(sv[3].z, 60);
}

TEST(QGLBuilders, JoinedLineTwoPointsWithCaps) {
    const int line[] = {100, 200, 5, 200, 200, 5};
    QGLVertexArrayF v;
    QGLTexCoordArray t;
    QGLIndexArray idx;
    ASSERT_EQ(QGLBuildWideLineJoined(&v, &t, &idx, line, 2, 0, 10.0f, 1), 11);
    ASSERT_EQ(v.GetSize(), 11);
    ASSERT_EQ(t.GetSize(), 22);
    // Element 0 is the origin, the first point; (0, 0) for its texture.
    ExpectVertex(v[0], 100, 200, 5);
    EXPECT_EQ(t[0], 0.0f);
    EXPECT_EQ(t[1], 0.0f);
    // Start cap, start, end, end again as the cap base, end cap.
    EXPECT_EQ(PairVs(t, 1), (std::vector<float>{1.0f, 0.5f, 0.0f, 0.5f, 1.0f}));
    ExpectVertex(v[1], -5, -5);
    ExpectVertex(v[2], -5, 5);
    ExpectVertex(v[3], 0, -5);
    ExpectVertex(v[4], 0, 5);
    ExpectVertex(v[5], 100, -5);
    ExpectVertex(v[6], 100, 5);
    ExpectVertex(v[7], 100, -5);
    ExpectVertex(v[8], 100, 5);
    ExpectVertex(v[9], 105, -5);
    ExpectVertex(v[10], 105, 5);
    // Joins: cap-start, start-end, base-cap; the base pair has none of its own.
    const unsigned short want[] = {2, 1, 3, 2, 3, 4, 4, 3, 5, 4, 5, 6, 8, 7, 9, 8, 9, 10};
    ASSERT_EQ(idx.GetSize(), 18);
    for (int i = 0; i < 18; ++i) EXPECT_EQ(idx[i], want[i]) << i;

    // Without caps: start (0.5) and end (0) only.
    QGLVertexArrayF v2;
    QGLTexCoordArray t2;
    QGLIndexArray i2;
    ASSERT_EQ(QGLBuildWideLineJoined(&v2, &t2, &i2, line, 2, 0, 10.0f, 0), 5);
    EXPECT_EQ(PairVs(t2, 1), (std::vector<float>{0.5f, 0.0f}));
    EXPECT_EQ(i2.GetSize(), 6);
}

TEST(QGLBuilders, JoinedLineMitresAndSplits) {
    const double h = 2;  // width 4
    {
        // Straight on: the mitre pair equals the plain offset pair.
        const int line[] = {0, 0, 0, 10, 0, 0, 20, 0, 0};
        QGLVertexArrayF v;
        QGLTexCoordArray t;
        QGLIndexArray idx;
        ASSERT_EQ(QGLBuildWideLineJoined(&v, &t, &idx, line, 3, 0, 4.0f, 0), 7);
        ExpectVertex(v[3], 10, -h);
        ExpectVertex(v[4], 10, h);
        EXPECT_EQ(PairVs(t, 1), (std::vector<float>{0.5f, 0.0f, 0.5f}));
    }
    {
        // A left and a right turn of 90 degrees: the outer and the inner
        // corner, first vertex on the side of the start pair's first.
        const int left[] = {0, 0, 0, 10, 0, 0, 10, 10, 0};
        const int right[] = {0, 0, 0, 10, 0, 0, 10, -10, 0};
        QGLVertexArrayF v;
        QGLTexCoordArray t;
        QGLIndexArray idx;
        ASSERT_EQ(QGLBuildWideLineJoined(&v, &t, &idx, left, 3, 0, 4.0f, 0), 7);
        ExpectVertex(v[3], 10 + h, -h);
        ExpectVertex(v[4], 10 - h, h);
        QGLVertexArrayF r;
        QGLTexCoordArray rt;
        QGLIndexArray ri;
        ASSERT_EQ(QGLBuildWideLineJoined(&r, &rt, &ri, right, 3, 0, 4.0f, 0), 7);
        ExpectVertex(r[3], 10 - h, -h);
        ExpectVertex(r[4], 10 + h, h);
    }
    {
        // A 150-degree turn splits into two pairs at the corner.
        const int sharp[] = {0, 0, 0, 1000, 0, 0, 1000 - 866, 500, 0};
        QGLVertexArrayF v;
        QGLTexCoordArray t;
        QGLIndexArray idx;
        ASSERT_EQ(QGLBuildWideLineJoined(&v, &t, &idx, sharp, 3, 0, 4.0f, 0), 9);
        ExpectVertex(v[3], 1000, -h);  // incoming segment's normal
        ExpectVertex(v[4], 1000, h);
        const double len = std::hypot(866.0, 500.0);
        ExpectVertex(v[5], 1000 + h * 500 / len, h * 866 / len);  // outgoing: n = (-500, -866) / len
        ExpectVertex(v[6], 1000 - h * 500 / len, -h * 866 / len);
        // Pairs 1 and 2 at the corner, 3 at the end (odd: v 0).
        EXPECT_EQ(PairVs(t, 1), (std::vector<float>{0.5f, 0.0f, 0.1f, 0.0f}));
        EXPECT_EQ(idx.GetSize(), 18);
    }
    {
        // One mitre join with caps: the end pair is number 2 and takes 0.5
        // itself, so no base pair is added.
        const int line[] = {0, 0, 0, 10, 0, 0, 20, 5, 0};
        QGLVertexArrayF v;
        QGLTexCoordArray t;
        QGLIndexArray idx;
        ASSERT_EQ(QGLBuildWideLineJoined(&v, &t, &idx, line, 3, 0, 4.0f, 1), 11);
        EXPECT_EQ(PairVs(t, 1), (std::vector<float>{1.0f, 0.5f, 0.0f, 0.5f, 1.0f}));
        EXPECT_EQ(idx.GetSize(), 24);
    }
}

TEST(QGLBuilders, LinesShareTheOriginOfTheArray) {
    const int a[] = {1000, 2000, 10, 1100, 2000, 10};
    const int b[] = {1000, 2100, 30, 1000, 2200, 30};
    QGLVertexArrayF v;
    QGLTexCoordArray t;
    QGLIndexArray idx;
    ASSERT_EQ(QGLBuildWideLineJoined(&v, &t, &idx, a, 2, 0, 2.0f, 0), 5);
    ASSERT_EQ(QGLBuildWideLineJoined(&v, &t, &idx, b, 2, 0, 2.0f, 0), 4);  // no second origin
    ExpectVertex(v[0], 1000, 2000, 10);
    // The second line is stored relative to the first line's start; its z too.
    ExpectVertex(v[5], 1, 100, 20);
    ExpectVertex(v[6], -1, 100, 20);
    EXPECT_EQ(t.GetSize(), 2 * v.GetSize());
    // Its first pair is not joined to the first line's last one.
    EXPECT_EQ(idx.GetSize(), 12);
    EXPECT_EQ(idx[6], 6);
    EXPECT_EQ(idx[7], 5);
    EXPECT_EQ(idx[8], 7);
}

TEST(QGLBuilders, TexturedLineRepeatsAlongItsLength) {
    const int line[] = {0, 0, 0, 30, 0, 0, 30, 40, 0};
    QGLVertexArrayF v;
    QGLTexCoordArray t;
    QGLIndexArray idx;
    ASSERT_EQ(QGLBuildWideLineTextured(&v, &t, &idx, line, 3, 10.0f, 2.0f), 9);  // with the origin
    EXPECT_EQ(PairVs(t, 1), (std::vector<float>{0.0f, 3.0f, 3.0f, 7.0f}));
    ExpectVertex(v[1], 0, -2);
    ExpectVertex(v[2], 0, 2);
    ExpectVertex(v[3], 30, -2);  // incoming normal (0, 1)
    ExpectVertex(v[4], 30, 2);
    ExpectVertex(v[5], 32, 0);  // outgoing normal (-1, 0)
    ExpectVertex(v[6], 28, 0);
    ExpectVertex(v[7], 32, 40);
    ExpectVertex(v[8], 28, 40);
    EXPECT_EQ(idx.GetSize(), 18);

    // No line for a repeat length that is not above 0, or too few points.
    QGLVertexArrayF e;
    QGLTexCoordArray et;
    QGLIndexArray ei;
    EXPECT_EQ(QGLBuildWideLineTextured(&e, &et, &ei, line, 3, 0.0f, 2.0f), 0);
    EXPECT_EQ(QGLBuildWideLineTextured(&e, &et, &ei, line, 1, 10.0f, 2.0f), 0);
    EXPECT_EQ(QGLBuildWideLineJoined(&e, &et, &ei, line, 1, 0, 2.0f, 1), 0);
    EXPECT_EQ(QGLBuildWideLineJoined(&e, &et, &ei, nullptr, 3, 0, 2.0f, 1), 0);
    EXPECT_EQ(QGLBuildWideLineJoined(&e, nullptr, &ei, line, 3, 0, 2.0f, 1), 0);
    EXPECT_EQ(e.GetSize(), 0);
}

TEST(QGLBuilders, LinesStayWithin16BitIndices) {
    const int line[] = {0, 0, 0, 100, 0, 0};
    QGLVertexArrayF v;
    QGLTexCoordArray t;
    QGLIndexArray idx;
    v.SetSize(65527);  // ten more vertices would reach index 65,536
    EXPECT_EQ(QGLBuildWideLineJoined(&v, &t, &idx, line, 2, 0, 2.0f, 1), 0);
    EXPECT_EQ(v.GetSize(), 65527);
    v.SetSize(65526);
    t.SetSize(2 * 65526);
    EXPECT_EQ(QGLBuildWideLineJoined(&v, &t, &idx, line, 2, 0, 2.0f, 1), 10);
    EXPECT_EQ(idx[idx.GetSize() - 1], 65535);
    v.SetSize(65533);
    EXPECT_EQ(QGLBuildWideLineTextured(&v, &t, &idx, line, 2, 1.0f, 2.0f), 0);
}
