#include "vi/com/gdi/qgl/QGLBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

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
            p.m[1] = 1;   // column 0, row 1
            p.m[4] = 2;   // column 1, row 0
            p.m[14] = 3;  // column 3, row 2
            p.m[11] = -1; // column 2, row 3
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
