/*
 * Checks the GL view on a headless 320 × 480 context, by numbers for the frustum, the conversions,
 * the tilt scale and the text boxes, and by pixels for one rendered frame. The view's state is
 * global, so the fixture makes one shared context current and calls QGLInit before each of its
 * tests. Tests that project or draw then set the viewport first and the camera second, since the
 * conversions read the matrices those two calls store. The text box test swaps in a measurer with
 * fixed metrics, so its numbers do not depend on installed fonts.
 */
#include "vi/com/gdi/qgl/QGLView.h"

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/gl/GLContext.h"
#include "platform/text/Text.h"

namespace {

using namespace _tamor_vi;

class QGLViewTest : public testing::Test {
protected:
    // One context serves the whole suite. release() hands it from the smart pointer to the raw
    // static, so TearDownTestSuite has to delete it; when creation fails the pointer stays null
    // and the assertion prints the error text.
    static void SetUpTestSuite() {
        std::string error;
        context_ = tamor_platform::GLContext::CreateHeadless(320, 480, &error).release();
        ASSERT_NE(context_, nullptr) << error;
    }
    static void TearDownTestSuite() {
        delete context_;
        context_ = nullptr;
    }
    // Runs before each test. A fatal failure here keeps the test body from running, so no GL call
    // is made without a context. QGLInit puts the buffer-object flag, camera mode and view angle
    // back, which an earlier test may have changed; the viewport is not part of that reset, so
    // tests set it themselves.
    void SetUp() override {
        ASSERT_NE(context_, nullptr);
        ASSERT_TRUE(context_->MakeCurrent());
        QGLInit(nullptr);
    }
    static QGLViewState State() {
        QGLViewState s;
        QGLGetViewState(&s);
        return s;
    }
    static tamor_platform::GLContext* context_;
};
tamor_platform::GLContext* QGLViewTest::context_ = nullptr;

// Text metrics of a fixed size, as the platform would report them.
struct FixedMeasurer : tamor_platform::TextMeasurer {
    // Pixels per character and per text, whatever the font: two characters measure 40 × 24.
    float perChar = 20, height = 24;
    tamor_platform::TextSize Measure(const std::u16string& text, const tamor_platform::Font&) override {
        return {perChar * static_cast<float>(text.size()), height};
    }
};

// Installs a measurer for the length of a scope and puts the previous one back on every way out,
// including the early return of a failed ASSERT. The measurer must be declared before the scope
// object: locals are destroyed in reverse order, so the old one is back in place before the
// injected one goes away.
struct MeasurerScope {
    tamor_platform::TextMeasurer* old;
    explicit MeasurerScope(tamor_platform::TextMeasurer* m) : old(tamor_platform::SetTextMeasurer(m)) {}
    ~MeasurerScope() { tamor_platform::SetTextMeasurer(old); }
};

TEST_F(QGLViewTest, FrustumOfA320By480View) {
    QGLSetViewport(320, 480);
    QGLViewState s = State();
    EXPECT_EQ(s.viewport[2], 320);
    EXPECT_EQ(s.viewport[3], 480);
    // The near plane is tan((π − π/4) / 2) × 0.016 = 2.41421 × 0.016, where 0.016 is half the view
    // width divided by 10000.
    EXPECT_NEAR(s.nearPlane, 0.0386274, 1e-6);
    EXPECT_NEAR(s.sceneScale, 1.6213, 1e-4);
    // Eye distance and scene scale belong together: 626.27 / 1.6213 = 386.27 = 160 × 2.41421. A
    // world unit at depth 0 therefore spans 1/160 of the half width, which is one pixel of 320.
    // Changing one without the other breaks the pixel scale.
    EXPECT_NEAR(s.eyeDistance, 626.27, 0.01);
    EXPECT_FLOAT_EQ(s.farPlane, 999999.0f);
    // The matrix is column-major, so entries 0 and 5 are the x and y scales: near over the half
    // width 0.016 and near over the half height 0.024. Entries 10 and 14 map the depth, and entry
    // 8 is zero because the frustum is symmetric.
    EXPECT_NEAR(s.projection[0], 0.0386274 / 0.016, 1e-4);
    EXPECT_NEAR(s.projection[5], 0.0386274 / 0.024, 1e-4);
    EXPECT_FLOAT_EQ(s.projection[11], -1.0f);
    EXPECT_NEAR(s.projection[10], -(999999.0 + 0.0386274) / (999999.0 - 0.0386274), 1e-6);
    EXPECT_NEAR(s.projection[14], -2 * 999999.0 * 0.0386274 / (999999.0 - 0.0386274), 1e-6);
    EXPECT_EQ(s.projection[15], 0.0f);
    EXPECT_EQ(s.projection[8], 0.0f);
    // The GL projection is the same frustum.
    float gl[16];
    glGetFloatv(GL_PROJECTION_MATRIX, gl);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(gl[i], s.projection[i], 1e-5 * (1 + std::fabs(s.projection[i]))) << i;
    // llvmpipe is an ES 1.1 renderer: buffer objects on.
    EXPECT_EQ(QGLIsVBOSupported(), 1);
}

TEST_F(QGLViewTest, EmptySizeOnlyDecidesBufferObjects) {
    QGLSetViewport(320, 480);
    // The first viewport call has already switched the flag on, so it is cleared here; otherwise
    // the 1 expected below would prove nothing about the call with width 0.
    QGLInit(nullptr);  // flag back to 0
    EXPECT_EQ(QGLIsVBOSupported(), 0);
    QGLSetViewport(0, 480);
    QGLViewState s = State();
    EXPECT_EQ(QGLIsVBOSupported(), 1);
    EXPECT_EQ(s.viewport[2], 320);
    EXPECT_EQ(s.viewport[3], 480);
}

// Needs no fixture, as the decision works on plain strings. The rows fix the precedence: version
// 1.0 turns the flag off, a listed renderer turns it off even when the version is null, and a null
// version otherwise keeps the current value.
TEST(QGLBufferObjects, VersionAndRendererDecide) {
    struct Case {
        const char* version;
        const char* renderer;
        int current, want;
    } cases[] = {
        {"OpenGL ES-CM 1.1", "llvmpipe", 0, 1},
        {"OpenGL ES-CM 1.0", "llvmpipe", 1, 0},
        {"OpenGL ES-CM 1.1", "Mali-400 MP", 1, 0},
        {"OpenGL ES-CM 1.1", "FIMG-3DSE", 1, 0},
        {nullptr, "llvmpipe", 1, 1},   // no version string: left as it was
        {nullptr, nullptr, 0, 0},
        {nullptr, "Mali-400 MP", 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qgl_internal::DecideBufferObjects(c.version, c.renderer, c.current), c.want)
            << (c.version ? c.version : "-") << " / " << (c.renderer ? c.renderer : "-");
}

TEST_F(QGLViewTest, MapCameraDrawsOneWorldUnitPerPixel) {
    QGLSetViewport(320, 480);
    QGLSetCameraMatrix(0, 0, 320, 480, 0, 0, 1, 0);
    int x = 0, y = 0;
    ASSERT_EQ(QGLWorldToScreen(0, 0, 0, &x, &y), 1);
    EXPECT_EQ(x, 160);
    EXPECT_EQ(y, 240);
    float fx, fy;
    ASSERT_EQ(QGLWorldToScreenF(100, 50, 0, &fx, &fy), 1);
    EXPECT_NEAR(fx, 260, 0.01);
    EXPECT_NEAR(fy, 190, 0.01);  // world y up, screen y down
    double wx, wy;
    ASSERT_EQ(QGLScreenToWorld(260, 190, &wx, &wy), 1);
    // Single-precision inversion of a frustum reaching to 999999.
    EXPECT_NEAR(wx, 100, 0.1);
    EXPECT_NEAR(wy, 50, 0.1);

    // Rotation by 90 degrees and a zoom factor of 2.
    QGLSetCameraMatrix(0, 0, 320, 480, 0, 90, 2, 0);
    // The quarter turn points world x up the screen and the zoom doubles it: 10 units become 20
    // pixels, so y is 240 − 20 = 220 while x stays at the centre.
    ASSERT_EQ(QGLWorldToScreenF(10, 0, 0, &fx, &fy), 1);
    EXPECT_NEAR(fx, 160, 0.01);
    EXPECT_NEAR(fy, 220, 0.01);
}

TEST_F(QGLViewTest, TiltedCameraRoundTripsThroughTheGround) {
    QGLSetViewport(320, 480);
    QGLSetCameraMatrix(0, 40, 320, 480, 40, 30, 1, 0);
    const int world[3][3] = {{0, 0, 0}, {120, -80, 0}, {-60, 150, 0}};
    for (const auto& p : world) {
        float sx, sy;
        ASSERT_EQ(QGLWorldToScreenF(p[0], p[1], p[2], &sx, &sy), 1);
        double wx, wy;
        // Rounding to whole pixels moves the point by up to half a pixel, and under tilt and
        // rotation that grows on the ground plane, hence the tolerance of 2 world units.
        ASSERT_EQ(QGLScreenToWorld(static_cast<int>(std::lround(sx)), static_cast<int>(std::lround(sy)), &wx, &wy), 1);
        EXPECT_NEAR(wx, p[0], 2.0);
        EXPECT_NEAR(wy, p[1], 2.0);
    }
    // Array forms: offsets are subtracted before projecting and added after
    // unprojecting.
    const int pts[6] = {1000, 2000, 0, 1120, 1920, 0};
    int screen[4];
    ASSERT_EQ(QGLWorldToScreenArray(screen, pts, 2, 1000, 2000, 0), 1);
    int back[6];
    ASSERT_EQ(QGLScreenToWorldArray(back, screen, 2, 1000, 2000, 7), 1);
    EXPECT_NEAR(back[3], 1120, 2);
    EXPECT_NEAR(back[4], 1920, 2);
    // The ground plane has z = 0, so the third output is just the z offset.
    EXPECT_EQ(back[5], 7);
    double backD[6];
    ASSERT_EQ(QGLScreenToWorldArrayD(backD, screen, 2, 1000, 2000, 0), 1);
    EXPECT_NEAR(backD[0], 1000, 2);
    const float ptsF[3] = {1120.0f, 1920.0f, 0.0f};
    int screenF[2];
    ASSERT_EQ(QGLWorldToScreenArrayF(screenF, ptsF, 1, 1000, 2000, 0), 1);
    EXPECT_EQ(screenF[0], screen[2]);
    EXPECT_EQ(screenF[1], screen[3]);
}

TEST_F(QGLViewTest, ProjectingArrayStopsAtThePointOutsideTheDepthRange) {
    QGLSetViewport(320, 480);
    QGLSetCameraMatrix(0, 0, 320, 480, 0, 0, 1, 0);
    // With the far plane at 999999 the single-precision depth of any point in
    // front of the eye rounds into [0, 1]; a point behind the eye is outside.
    const int pts[9] = {0, 0, 0, 10, 10, 0, 0, 0, 1000};
    int out[6] = {-7, -7, -7, -7, -7, -7};
    EXPECT_EQ(QGLWorldToScreenArray(out, pts, 3, 0, 0, 0), 0);
    EXPECT_EQ(out[0], 160);
    EXPECT_EQ(out[2], 170);
    EXPECT_EQ(out[3], 230);
    EXPECT_EQ(out[4], -7);
    EXPECT_EQ(out[5], -7);
    int x = -7, y = -7;
    EXPECT_EQ(QGLWorldToScreen(0, 0, 1000, &x, &y), 0);
    EXPECT_EQ(x, -7);
    float fx = -7;
    EXPECT_EQ(QGLWorldToScreenF(0, 0, 1000, &fx, &fx), 0);
    EXPECT_EQ(fx, -7.0f);
}

TEST_F(QGLViewTest, TiltScale) {
    QGLSetViewport(320, 480);
    QGLSetCameraMatrix(0, 0, 320, 480, 0, 0, 1, 0);
    const float eye = State().eyeDistance;
    // Row 240 is the centre row, so the row offset is zero and the result is exactly 1 for any of
    // these angles.
    for (float angle : {10.0f, -35.0f, 60.0f}) EXPECT_EQ(QGLGetTiltScale(_VPoint{17, 240}, angle), 1.0f) << angle;
    EXPECT_EQ(QGLGetTiltScale(_VPoint{0, 0}, 0.000001f), 1.0f);
    EXPECT_EQ(QGLGetTiltScale(_VPoint{0, 479}, 0.0f), 1.0f);
    // Row 0 at 45 degrees gives (-240 × -1 × 2 + 626.27) / 626.27, about 1.77. Row 479 gives
    // (626.27 − 478) / 626.27, about 0.24, so the scale falls below 1 under the centre.
    const double want = ((0 - 240) * std::tan(-45 * 3.14159265358979 / 180) * 2 + eye) / eye;
    EXPECT_NEAR(QGLGetTiltScale(_VPoint{5, 0}, 45), want, 1e-5);
    EXPECT_GT(QGLGetTiltScale(_VPoint{5, 0}, 45), 1.0f);  // rows above the centre are farther: 240 × 2 / eye
    EXPECT_LT(QGLGetTiltScale(_VPoint{5, 479}, 45), 1.0f);
}

TEST_F(QGLViewTest, FreePerspectiveCameraRebuildsTheFrustum) {
    QGLSetViewport(320, 480);
    QGLSetCameraMatrix(0, 0, 320, 480, 0, 0, 1, 0);
    // Kept to show that the mode change rebuilds the frustum: the near plane goes from 2.41421 ×
    // 0.016 to tan(60°) × 0.016, about 0.0277.
    const float mapNear = State().nearPlane;
    QGLSetCameraMatrix(5, 6, 320, 480, 0, 0, 1.0f, 1);
    QGLViewState s = State();
    EXPECT_EQ(s.cameraMode, 1);
    EXPECT_EQ(s.eyeDistance, 0.0f);
    EXPECT_EQ(s.sceneScale, 1.0f);
    EXPECT_NEAR(s.viewAngle, 3.14159265 / 3, 1e-6);
    EXPECT_NEAR(s.nearPlane, std::tan((3.14159265 - 3.14159265 / 3) / 2) * 0.016, 1e-6);
    EXPECT_NE(s.nearPlane, mapNear);
    // Entries 12 to 14 hold the translation. In this mode the centre goes in as given, with scene
    // scale 1 and eye distance 0, so GL has no push along z either.
    EXPECT_FLOAT_EQ(s.modelView[12], 5.0f);
    EXPECT_FLOAT_EQ(s.modelView[13], 6.0f);
    float gl[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, gl);
    EXPECT_FLOAT_EQ(gl[12], 5.0f);
    EXPECT_FLOAT_EQ(gl[14], 0.0f);
}

TEST_F(QGLViewTest, TextTextureSidesAndBoxesWithInjectedMetrics) {
    FixedMeasurer fixed;
    MeasurerScope scope(&fixed);
    struct Case {
        const char16_t* text;
        int size;
        int textW, textH, texW, texH;
    } cases[] = {
        {u"中国", 20, 40, 24, 64, 32},           // measured 40 × 24
        {u"abc\\de", 20, 70, 50, 128, 64},       // 3 × 20 + 10 by 40 + 10
        {u"ab\\cde\\f", 20, 90, 70, 128, 128},   // middle line counted with its separator: 4
        {u"abcdefgh\\x", 10, 85, 25, 128, 32},   // the first line is the longest
        {u"x\\", 16, 24, 40, 32, 64},
    };
    for (const auto& c : cases) {
        std::u16string t(c.text);
        std::vector<unsigned short> text(t.begin(), t.end());
        text.push_back(0);
        unsigned int name = 0;
        int tw = 0, th = 0, xw = 0, xh = 0;
        unsigned int r = QGLCreateTextTexture(&name, text.data(), c.size, 0, &tw, &th, &xw, &xh, 0xFF000000u, 0, 0, 0);
        SCOPED_TRACE(std::string(t.begin(), t.end()));
        EXPECT_NE(r, 0u);
        EXPECT_EQ(r, name);
        EXPECT_EQ(tw, c.textW);
        EXPECT_EQ(th, c.textH);
        EXPECT_EQ(xw, c.texW);
        EXPECT_EQ(xh, c.texH);
        GLuint n = name;
        glDeleteTextures(1, &n);
    }
    // Null or empty text must leave the outputs alone, so both start with values the function
    // would not produce for them.
    unsigned int name = 99;
    const unsigned short empty[1] = {0};
    int tw = -1;
    EXPECT_EQ(QGLCreateTextTexture(&name, empty, 20, 0, &tw, nullptr, nullptr, nullptr, 0xFF000000u, 0, 0, 0), 0u);
    EXPECT_EQ(QGLCreateTextTexture(&name, nullptr, 20, 0, &tw, nullptr, nullptr, nullptr, 0xFF000000u, 0, 0, 0), 0u);
    EXPECT_EQ(name, 99u);
    EXPECT_EQ(tw, -1);

    // Character right edges.
    const unsigned short abc[4] = {'a', 'b', 'c', 0};
    short edges[3] = {};
    ASSERT_EQ(QGLMeasureText(abc, 20, edges), 1);
    // Edges accumulate, 20 pixels per character, so the third one is the width of the whole text.
    EXPECT_EQ(edges[0], 20);
    EXPECT_EQ(edges[2], 60);
    EXPECT_EQ(QGLMeasureText(nullptr, 20, edges), 0);
    EXPECT_EQ(QGLMeasureText(abc, 20, nullptr), 0);
}

// Pixel of the read-back (bottom row first) at screen position (x, y).
const uint8_t* ScreenPixel(const std::vector<uint8_t>& px, int w, int h, int x, int y) {
    // GL reads back from the bottom row, so y is flipped: (5, 5) in a 320 × 480 frame is pixel 5
    // of row 474. Four bytes per pixel; the pointer is valid as long as the vector is not changed.
    return &px[(static_cast<size_t>(h - 1 - y) * w + x) * 4];
}

// Passes the texture name to DrawScene, which ignores its context argument.
unsigned int g_textTexture = 0;

// Draw callback of the frame, in world units at z = 0. The vertex arrays are locals read from
// client memory, which works because the draw calls run before the function returns. Texturing,
// blending and the client states are switched off again at the end so that they do not leak into
// later drawing.
void DrawScene(void*) {
    // A red square of world units (-40, -40)-(40, 40) around the centre.
    const GLfloat square[8] = {-40, -40, 40, -40, -40, 40, 40, 40};
    glDisable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    glColor4f(1, 0, 0, 1);
    glVertexPointer(2, GL_FLOAT, 0, square);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // The text texture on a 64 × 32 quad whose top-left is world (60, 100).
    const GLfloat quad[8] = {60, 100, 124, 100, 60, 68, 124, 68};
    // Texture row 0 is the top of the text, so v = 0 goes with the upper edge of the quad.
    const GLfloat uv[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    // Blending by texture alpha lets the frame's background show between the strokes.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, g_textTexture);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glColor4f(1, 1, 1, 1);
    glVertexPointer(2, GL_FLOAT, 0, quad);
    glTexCoordPointer(2, GL_FLOAT, 0, uv);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

TEST_F(QGLViewTest, RenderedFrameReadsBackWhereTheConversionsSay) {
    QGLSetViewport(320, 480);
    QGLSetCameraMatrix(0, 0, 320, 480, 0, 0, 1, 0);
    const unsigned short text[3] = {0x4E2D, 0x6587, 0};  // 中文
    unsigned int name = 0;
    int tw, th, xw, xh;
    ASSERT_NE(QGLCreateTextTexture(&name, text, 24, 0, &tw, &th, &xw, &xh, 0xFF0000FFu, 0, 0, 0), 0u);
    g_textTexture = name;
    QGLSetDrawCallback(DrawScene);
    // Any non-null address will do as the context; null would skip the frame.
    int ctx = 1;
    QGLRenderFrame(&ctx);
    // The callback is global and would outlive this test.
    QGLSetDrawCallback(nullptr);
    std::vector<uint8_t> px = context_->ReadPixels();
    ASSERT_EQ(px.size(), 320u * 480u * 4u);

    // Background: the frame's clear colour.
    const uint8_t* bg = ScreenPixel(px, 320, 480, 5, 5);
    EXPECT_NEAR(bg[0], 245, 1);
    EXPECT_NEAR(bg[1], 242, 1);
    EXPECT_NEAR(bg[2], 240, 1);
    // The square lands where QGLWorldToScreen puts its corners.
    int x0, y0, x1, y1;
    ASSERT_EQ(QGLWorldToScreen(-40, 40, 0, &x0, &y0), 1);
    ASSERT_EQ(QGLWorldToScreen(40, -40, 0, &x1, &y1), 1);
    EXPECT_EQ(x0, 120);
    EXPECT_EQ(y0, 200);
    // Two pixels inside and outside the corners keeps the samples off the edge itself. The square
    // covers (120, 200) to (200, 280), so the samples are at (122, 202), (198, 278) and (202,
    // 282).
    const uint8_t* in = ScreenPixel(px, 320, 480, x0 + 2, y0 + 2);
    EXPECT_EQ(in[0], 255);
    EXPECT_EQ(in[1], 0);
    const uint8_t* inner = ScreenPixel(px, 320, 480, x1 - 2, y1 - 2);
    EXPECT_EQ(inner[0], 255);
    const uint8_t* out = ScreenPixel(px, 320, 480, x1 + 2, y1 + 2);
    EXPECT_NEAR(out[0], 245, 1);
    // The red text (0xFF0000FF is opaque red) leaves reddish ink in its quad,
    // and only there.
    int qx0, qy0, qx1, qy1;
    ASSERT_EQ(QGLWorldToScreen(60, 100, 0, &qx0, &qy0), 1);
    ASSERT_EQ(QGLWorldToScreen(124, 68, 0, &qx1, &qy1), 1);
    int ink = 0;
    for (int y = qy0; y < qy1; ++y)
        for (int x = qx0; x < qx1; ++x) {
            const uint8_t* p = ScreenPixel(px, 320, 480, x, y);
            // Red blended over the background keeps its red channel high, so green and blue
            // decide: 242 × (1 − alpha) falls below 120 at an alpha of about one half, which
            // leaves faint glyph edges uncounted.
            if (p[0] > 200 && p[1] < 120 && p[2] < 120) ++ink;
        }
    EXPECT_GT(ink, 40);
    GLuint n = name;
    glDeleteTextures(1, &n);

    // A null context draws nothing.
    QGLRenderFrame(nullptr);
}

}  // namespace
