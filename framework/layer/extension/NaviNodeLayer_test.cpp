#include "framework/layer/extension/NaviNodeLayer.h"

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "framework/layer/extension/overlay_test.h"
#include "testsupport/gl/HeadlessGL.h"
#include "vi/com/gdi/qgl/QGLView.h"

namespace {

using namespace overlay_test;

constexpr int kNodeW = 128, kNodeH = 128;
constexpr int kGuide = 102, kNodeTextured = 121;

class NaviNodeLayerTest : public tamor_test::HeadlessGLTest {
protected:
    static void SetUpTestSuite() { SetUpContext(kNodeW, kNodeH); }

    void SetUp() override {
        HeadlessGLTest::SetUp();
        _tamor_vi::QGLInit(nullptr);
        _tamor_vi::QGLSetViewport(kNodeW, kNodeH);
        style.Point(46, "start.png", 8, 8);
        style.Point(47, "end.png", 8, 8);
        style.Point(48, "car.png", 8, 8);
        style.Point(66, "strip.png", 16, 32);
        // A red guide style: the layer draws it green all the same.
        style.Line(kGuide, 0xFF0000FFu, 4);
        style.Line(kNodeTextured, 0xFFFFFFFFu, 4, 66);
        void* out = nullptr;
        ASSERT_EQ(CreateNaviNodeLayerInstance(CVString(kNaviNodeLayerClassId), &out), VCOM_OK);
        layer = static_cast<CNaviNodeLayer*>(static_cast<CBaseLayer*>(out));
        layer->m_pStyle = &style;
        layer->SetDataCallBackFunc(&AnswerCallback);
        CurrentAnswer() = Answer();
        SetLevel(16);
    }
    void TearDown() override {
        if (layer) layer->Release();
        layer = nullptr;
    }

    void SetLevel(float level, float rotation = 0) {
        status._Level = level;
        status._Rotation = rotation;
        status._CenterPt = {0, 0, 0};
        status._WinRound = _tamor_vi::CVRect(0, 0, kNodeW, kNodeH);
        _tamor_vi::QGLSetCameraMatrix(0, 0, kNodeW, kNodeH, 0, rotation, 1.0f / std::pow(2.0f, 18.0f - level), 0);
    }
    void Build(const CVBundle& bundle) {
        CurrentAnswer().bundle = bundle;
        layer->SetPendingUpdate(UPDATE_TYPE_FORCED);
        ASSERT_EQ(layer->UpdateData(status), 1);
        Frame(1);
    }
    const tagExtensionDrawStats& Frame(int pass) {
        glPushMatrix();
        layer->Draw(status, pass);
        glPopMatrix();
        return layer->GetDrawStats();
    }

    OverlayStyle style;
    CNaviNodeLayer* layer = nullptr;
    CMapStatus status;
};

// Start and end markers and a guide line from left to right through the
// middle of the view (map units; 4 units a pixel at level 16).
CVBundle Route(int lineStyle = kGuide) {
    Item start, end, line;
    start.geo = PointGeo(-100, 0), start.in = 0, start.ty = 1, start.nst = start.fst = 46;
    end.geo = PointGeo(100, 0), end.in = 1, end.ty = 2, end.nst = end.fst = 47;
    line.geo = LineGeo({{{-160, 0}, {0, 0}, {160, 0}}});
    line.in = 2, line.ty = 2, line.nst = line.fst = lineStyle;
    return Dataset({start, end, line});
}

TEST_F(NaviNodeLayerTest, GuideLinesFromLevel16MarkersAtEveryLevel) {
    // level: keys drawn, arrow, markers
    const struct {
        float level;
        int keys, arrow, markers;
    } cases[] = {{15.9f, 0, 0, 2}, {16.0f, 1, 1, 2}, {17.2f, 1, 1, 2}};
    Build(Route());
    for (const auto& t : cases) {
        SetLevel(t.level);
        const tagExtensionDrawStats& s = Frame(0);
        EXPECT_EQ(s.keysDrawn, t.keys) << t.level;
        EXPECT_EQ(s.arrowDrawn, t.arrow) << t.level;
        EXPECT_EQ(s.pointsDrawn, t.markers) << t.level;
    }
}

TEST_F(NaviNodeLayerTest, PassOneDrawsTheLinesAndPassTwoTheMarkers) {
    Build(Route());
    const tagExtensionDrawStats lines = Frame(1);
    EXPECT_EQ(lines.keysDrawn, 1);
    EXPECT_EQ(lines.pointsDrawn, 0);
    const tagExtensionDrawStats markers = Frame(2);
    EXPECT_EQ(markers.keysDrawn, 0);
    EXPECT_EQ(markers.arrowDrawn, 0);
    EXPECT_EQ(markers.pointsDrawn, 2);
}

TEST_F(NaviNodeLayerTest, TheGuideLineIsGreenWhateverItsStyleSays) {
    Build(Route());
    const tagExtensionDrawStats s = Frame(1);
    ASSERT_EQ(s.arrowDrawn, 1);
    EXPECT_FLOAT_EQ(s.arrowColour[0], kGuideLineColour[0]);
    EXPECT_FLOAT_EQ(s.arrowColour[1], kGuideLineColour[1]);
    // On the line, 20 pixels left of the centre.
    const std::vector<int> p = PixelAt(kNodeW / 2 - 20, kNodeH / 2);
    EXPECT_LT(p[0], 120);
    EXPECT_GT(p[1], 180);
}

TEST_F(NaviNodeLayerTest, ATexturedKeyIsNotDrawnButTheArrowHeadIsStillBuiltInGreen) {
    Build(Route(kNodeTextured));
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1, 0, 0, 1);  // left by someone else
    const tagExtensionDrawStats s = Frame(1);
    EXPECT_EQ(s.keysDrawn, 0);
    ASSERT_EQ(s.arrowDrawn, 1);
    EXPECT_FLOAT_EQ(s.arrowColour[2], kGuideLineColour[2]);
    // The strip ends 40 pixels right of the centre and is not drawn; the
    // head reaches 6 pixels past it.
    EXPECT_EQ(PixelAt(kNodeW / 2 - 20, kNodeH / 2)[1], 0);
    const std::vector<int> head = PixelAt(kNodeW / 2 + 42, kNodeH / 2);
    EXPECT_LT(head[0], 120);
    EXPECT_GT(head[1], 180);
}

TEST_F(NaviNodeLayerTest, TheCarMarkerTurnsWithItsHeadingAndIsAlwaysCentred) {
    Item car;
    car.geo = PointGeo(0, 0), car.in = 0, car.ty = 8, car.nst = car.fst = 48, car.dir = 90, car.align = 1, car.of = 40;
    SetLevel(16, 30);
    Build(Dataset({car}));
    const tagExtensionDrawStats s = Frame(2);
    ASSERT_EQ(s.pointsDrawn, 1);
    EXPECT_FLOAT_EQ(s.lastTurn, 300);
    // Centred: no icon offset for the hit test, which measures map units.
    EXPECT_EQ(layer->GetData(CDataControl::kDrawn)->m_dataset3D.elements[0].attr.reserved2, 0);
}

TEST_F(NaviNodeLayerTest, TheArrowHeadPointsAlongTheLastSegment) {
    // A band along +x: pair (A, B) at x 0, end pair (C, D) at x 10, width 4.
    const _tamor_vi::_VPointF3 A{0, 2, 0}, B{0, -2, 0}, C{10, 2, 0}, D{10, -2, 0};
    float v[9];
    CNaviNodeLayer::ArrowHead(A, B, C, D, v);
    // across (0, -4): the back corners half a band behind the end and a
    // third of it wider on either side; the tip three quarters of a band
    // past the end.
    EXPECT_FLOAT_EQ(v[0], 8);
    EXPECT_FLOAT_EQ(v[1], -2 - 4.0f / 3);
    EXPECT_FLOAT_EQ(v[3], 13);
    EXPECT_FLOAT_EQ(v[4], 0);
    EXPECT_FLOAT_EQ(v[6], 8);
    EXPECT_FLOAT_EQ(v[7], 2 + 4.0f / 3);
}

}  // namespace
