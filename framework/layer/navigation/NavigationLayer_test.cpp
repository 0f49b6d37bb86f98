#include "framework/layer/navigation/NavigationLayer.h"

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "framework/layer/extension/overlay_test.h"
#include "framework/mapcontrol/MapControl.h"
#include "testsupport/gl/HeadlessGL.h"
#include "vi/com/gdi/qgl/QGLView.h"

namespace {

using namespace overlay_test;
using Points = std::vector<std::pair<int, int>>;

constexpr int kW = 256, kH = 256;
// The test style: 80 the route (opaque red, 4 wide), 105 the passed route
// (opaque blue), 103 the other route style (green); 83 and 87 a textured
// piece (strips "ahead.png" and "ahead_focus.png"), 112 and 113 its passed
// part ("passed.png" for both).
constexpr unsigned kRed = 0xFF0000FFu, kBlue = 0xFFFF0000u, kGreen = 0xFF00FF00u;

// A zigzag of n points from (x0, 0) eastwards, step units apart: every
// point survives the simplification of levels up to 19.
Points Zigzag(int n, int x0 = 0, int step = 8, int amp = 6) {
    Points p;
    for (int i = 0; i < n; ++i) p.push_back({x0 + i * step, (i % 2) * amp});
    return p;
}

Item RouteItem(int nst, int fst, const Points& pts, int in = 0) {
    Item i;
    i.geo = LineGeo({pts});
    i.ty = 2, i.nst = nst, i.fst = fst, i.in = in;
    return i;
}

// The points [from, to] of a list.
Points Slice(const Points& p, int from, int to) { return Points(p.begin() + from, p.begin() + to + 1); }

// A route answer: the elements (none: no "dataset") and the layer's keys.
struct RouteAnswer {
    std::vector<Item> items;
    int scanview = 0, passed = 0, cleardata = 0, dataupdate = 0;
    int carindex = 0, carpos_index = 0;
    int carX = 0, carY = 0;  // map units; 0 = no car position
    CVBundle Bundle() const {
        CVBundle b = items.empty() ? CVBundle() : Dataset(items);
        b.SetBool(CVString("scanview"), scanview);
        b.SetBool(CVString("bluelineshowpassed"), passed);
        b.SetBool(CVString("cleardata"), cleardata);
        b.SetBool(CVString("dataupdate"), dataupdate);
        b.SetBool(CVString("scanuser"), 0);
        b.SetInt(CVString("carindex"), carindex);
        b.SetInt(CVString("carpos_index"), carpos_index);
        if (carX || carY) {
            b.SetDouble(CVString("carpos_x"), carX * 100.0);
            b.SetDouble(CVString("carpos_y"), carY * 100.0);
        }
        return b;
    }
};

class NavigationLayerTest : public tamor_test::HeadlessGLTest {
protected:
    static void SetUpTestSuite() { SetUpContext(kW, kH); }

    void SetUp() override {
        HeadlessGLTest::SetUp();
        _tamor_vi::QGLInit(nullptr);
        _tamor_vi::QGLSetViewport(kW, kH);
        SetLevel(18);
        style.Point(66, "ahead.png", 16, 32);
        style.Point(67, "ahead_focus.png", 16, 32);
        style.Point(68, "passed.png", 16, 32);
        style.Line(80, kRed, 4);
        style.Line(103, kGreen, 4);
        style.Line(105, kBlue, 4);
        style.Line(83, 0xFFFFFFFFu, 4, 66);
        style.Line(87, 0xFFFFFFFFu, 4, 67);
        style.Line(112, 0xFFFFFFFFu, 4, 68);
        style.Line(113, 0xFFFFFFFFu, 4, 68);
        void* out = nullptr;
        ASSERT_EQ(CreateNavigationLayerInstance(CVString(kNavigationLayerClassId), &out), VCOM_OK);
        layer = static_cast<CQNavigationLayer*>(static_cast<CBaseLayer*>(out));
        layer->m_pStyle = &style;
        layer->SetDataCallBackFunc(&AnswerCallback);
        CurrentAnswer() = Answer();
        CQNavigationLayer::ResetRetryCount();
    }
    void TearDown() override {
        if (layer) layer->Release();
        layer = nullptr;
    }

    void SetLevel(float level, double cx = 0, double cy = 0) {
        status._Level = level;
        status._CenterPt = {cx, cy, 0};
        status._WinRound = _tamor_vi::CVRect(0, 0, kW, kH);
        _tamor_vi::QGLSetCameraMatrix(0, 0, kW, kH, 0, 0, 1.0f / std::pow(2.0f, 18.0f - level), 0);
    }
    // One forced update with this answer, then a frame that takes it over.
    int Build(const RouteAnswer& a, int result = 1) {
        CurrentAnswer().bundle = a.Bundle();
        CurrentAnswer().result = result;
        layer->SetPendingUpdate(UPDATE_TYPE_FORCED);
        const int r = layer->UpdateData(status);
        Frame();
        return r;
    }
    int Frame(int pass = 1) {
        _tamor_vi::QGLViewState v;
        _tamor_vi::QGLGetViewState(&v);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(0, 0, -v.eyeDistance);
        glScalef(v.sceneScale, v.sceneScale, v.sceneScale);
        return layer->Draw(status, pass);
    }
    CQNavigationData* Drawn() { return layer->GetData(CDataControl::kDrawn); }
    // The pixel at window (x, y), y counted from the top row.
    std::vector<int> At(int x, int y) { return PixelAt(x, kH - 1 - y); }
    // The pixel at a map point (level 18: one unit a pixel, centre 0, 0).
    std::vector<int> AtMap(int x, int y) { return At(kW / 2 + x, kH / 2 - y); }
    std::vector<int> Background() { return At(0, 0); }

    OverlayStyle style;
    CQNavigationLayer* layer = nullptr;
    CMapStatus status;
};

const std::vector<int> kRedPixel = {255, 0, 0, 255}, kBluePixel = {0, 0, 255, 255};

TEST(NavigationLayerComponent, FactoryAnswersItsClassIdOnlyThroughItsOwnQuery) {
    void* out = nullptr;
    ASSERT_EQ(CreateNavigationLayerInstance(CVString(kNavigationLayerClassId), &out), VCOM_OK);
    CQNavigationLayer* layer = static_cast<CQNavigationLayer*>(static_cast<CBaseLayer*>(out));
    EXPECT_TRUE(layer->IsShow());
    EXPECT_EQ(layer->m_updateFlags, 0u);
    void* again = nullptr;
    EXPECT_EQ(layer->QueryInterface(CVString(kNavigationLayerClassId), &again), VCOM_NOTIMPL);
    EXPECT_EQ(layer->QueryByClassId(CVString(kNavigationLayerClassId), &again), VCOM_OK);
    EXPECT_EQ(again, out);
    EXPECT_EQ(layer->QueryByClassId(CVString(kNavigationLayerClassId), nullptr), VCOM_NOTIMPL);
    EXPECT_EQ(layer->Release(), 1);
    CVBundle hit;
    _tamor_vi::CVPoint p(0, 0);
    EXPECT_EQ(layer->GetNearlyObjID(hit, p, 100), 0);
    EXPECT_EQ(layer->Release(), 0);
    out = &out;
    EXPECT_EQ(CreateNavigationLayerInstance(CVString("tamor_map_vlocationlayer_control"), &out), VCOM_NOTIMPL);
    EXPECT_EQ(out, nullptr);
}

// A plain route of one element: drawn in its colour from the car on; the
// driven chunk is not drawn.
TEST_F(NavigationLayerTest, PlainRouteIsDrawnAheadOfTheCar) {
    const Points line = {{-100, 0}, {100, 0}};
    RouteAnswer a;
    a.items = {RouteItem(80, 80, line)};
    ASSERT_EQ(Build(a), 1);
    ASSERT_NE(Drawn(), nullptr);
    EXPECT_EQ(layer->GetBuiltLevel(), 18);
    EXPECT_EQ(AtMap(50, 0), kRedPixel);
    EXPECT_EQ(AtMap(-50, 0), kRedPixel);
    EXPECT_EQ(AtMap(50, 10), Background());
    EXPECT_EQ(layer->GetDrawStats().firstKey, 1);
    // The car at (0, 0): the ahead piece from the car, the chunk not drawn.
    a.items.clear();
    a.carX = 1, a.carY = 1;
    ASSERT_EQ(Build(a), 1);
    EXPECT_EQ(AtMap(50, 0), kRedPixel);
    EXPECT_EQ(AtMap(-50, 0), Background());
}

}  // namespace
