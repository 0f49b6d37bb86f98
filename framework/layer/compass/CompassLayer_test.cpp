#include "framework/layer/compass/CompassLayer.h"

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock/ProcessClock.h"
#include "testsupport/gl/HeadlessGL.h"
#include "testsupport/map/GridDrawFixture.h"
#include "vi/com/gdi/qgl/QGLView.h"
#include "vi/vos/vsi/VMem.h"

namespace {

using namespace _tamor_framework;
using _tamor_vi::CVBundle;
using _tamor_vi::CVString;
using tamor_platform::ManualClockScope;
using tamor_platform::ProcessClock;

constexpr int kCompassW = 256, kCompassH = 256;
constexpr uint64_t kStartMs = 100000;

// Point images 60 (the background, 40 x 40, opaque red) and 30 (the
// needle, 10 x 60, opaque green) unless a test takes one away.
class CompassStyle : public tamor_test::TableStyle {
public:
    CompassStyle() {
        Point(60, "MapRes/compass_bg.png", 40, 40, 0xFF0000FFu);
        Point(30, "MapRes/compass.png", 10, 60, 0xFF00FF00u);
    }
    void Point(int n, const char* name, int w, int h, uint32_t rgba) {
        auto icon = std::make_unique<tagStyleIcon>();
        icon->name = CVString(name);
        points[n] = std::move(icon);
        imageSizes[name] = {w, h};
        colours[name] = rgba;
    }
    tagStyleIcon* GetPointImage(int n) override {
        auto it = points.find(n);
        return it == points.end() ? nullptr : it->second.get();
    }
    int LoadImageRes(tagStyleIcon* r) override {
        if (!TableStyle::LoadImageRes(r)) return 0;
        if (!r->image.pixels) {
            const int n = r->image.texWidth * r->image.texHeight;
            r->image.pixels = static_cast<unsigned char*>(VMALLOC(n * 4));
            if (!r->image.pixels) return 0;
            const uint32_t c = colours[tamor_test::Ascii(r->name)];
            for (int i = 0; i < n; ++i) std::memcpy(r->image.pixels + 4 * i, &c, 4);
            r->image.bitsPerPixel = 32;
        }
        return 1;
    }
    std::map<int, std::unique_ptr<tagStyleIcon>> points;
    std::map<std::string, uint32_t> colours;
};

// What the application's callback answers: the test's bundle, or 0.
CVBundle g_answer;
int g_result = 1;
int g_calls = 0;
int CompassAnswer(CVBundle& out, unsigned long, unsigned long& word) {
    ++g_calls;
    word = 7;
    out = g_answer;
    return g_result;
}

CVBundle Compasses(const std::vector<std::vector<int>>& entries) {
    _tamor_vi::CVArray<CVBundle, CVBundle&> set;
    for (const std::vector<int>& e : entries) {
        CVBundle b;
        if (e.size() > 0) b.SetInt(CVString("x"), e[0]);
        if (e.size() > 1) b.SetInt(CVString("y"), e[1]);
        if (e.size() > 2) b.SetInt(CVString("hidetime"), e[2]);
        set.Add(b);
    }
    CVBundle out;
    out.SetBundleArray(CVString("dataset"), set);
    return out;
}

class CompassLayerTest : public tamor_test::HeadlessGLTest {
protected:
    static void SetUpTestSuite() { SetUpContext(kCompassW, kCompassH); }

    void SetUp() override {
        HeadlessGLTest::SetUp();
        _tamor_vi::QGLInit(nullptr);
        _tamor_vi::QGLSetViewport(kCompassW, kCompassH);
        status._Level = 18;
        status._CenterPt = {0, 0, 0};
        status._WinRound = _tamor_vi::CVRect(0, 0, kCompassW, kCompassH);
        Camera();
        void* out = nullptr;
        ASSERT_EQ(CreateCompassLayerInstance(CVString(kCompassLayerClassId), &out), VCOM_OK);
        layer = static_cast<CCompassLayer*>(static_cast<CBaseLayer*>(out));
        layer->m_pStyle = &style;
        layer->m_bClickable = 1;
        layer->SetDataCallBackFunc(&CompassAnswer);
        g_answer = CVBundle();
        g_result = 1;
        g_calls = 0;
    }
    void TearDown() override {
        if (layer) layer->Release();
        layer = nullptr;
    }
    void Camera() {
        _tamor_vi::QGLSetCameraMatrix(0, 0, kCompassW, kCompassH, status._Overlooking, status._Rotation, 1.0f, 0);
    }
    // A forced update, then a frame that takes it over.
    int Build(const CVBundle& answer) {
        g_answer = answer;
        layer->SetPendingUpdate(UPDATE_TYPE_FORCED);
        const int r = layer->UpdateData(status);
        Frame();
        return r;
    }
    int Frame() {
        // The frame as the view starts it: the scene pushed to the eye
        // distance and scaled to pixels.
        _tamor_vi::QGLViewState v;
        _tamor_vi::QGLGetViewState(&v);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(0, 0, -v.eyeDistance);
        glScalef(v.sceneScale, v.sceneScale, v.sceneScale);
        glPushMatrix();
        const int r = layer->Draw(status, 0);
        glPopMatrix();
        return r;
    }
    CCompassData* Drawn() { return layer->GetSet(CDataControl::kDrawn); }
    // The map point under a window pixel.
    _tamor_vi::CVPoint MapAt(int x, int y) {
        double wx = 0, wy = 0;
        EXPECT_TRUE(_tamor_vi::QGLScreenToWorld(x, y, &wx, &wy));
        return _tamor_vi::CVPoint(static_cast<int>(std::lround(wx)), static_cast<int>(std::lround(wy)));
    }
    int Hit(int x, int y, CVBundle* out = nullptr) {
        CVBundle answer;
        _tamor_vi::CVPoint p = MapAt(x, y);
        const int r = layer->GetNearlyObjID(answer, p, 0);
        if (out) *out = answer;
        return r;
    }
    // The colour at a window pixel (y down).
    std::vector<int> At(int x, int y) { return PixelAt(x, kCompassH - 1 - y); }
    // The view's clear colour (a corner nothing draws on).
    std::vector<int> Clear() { return At(0, 0); }

    CompassStyle style;
    CCompassLayer* layer = nullptr;
    CMapStatus status;
};

TEST(CompassLayerComponent, FactoryAnswersItsClassIdOnly) {
    void* out = nullptr;
    ASSERT_EQ(CreateCompassLayerInstance(CVString(kCompassLayerClassId), &out), VCOM_OK);
    CBaseLayer* layer = static_cast<CBaseLayer*>(out);
    EXPECT_TRUE(layer->IsShow());
    EXPECT_EQ(layer->AddRef(), 2);
    EXPECT_EQ(layer->Release(), 1);
    EXPECT_EQ(layer->Release(), 0);
    out = &out;
    EXPECT_EQ(CreateCompassLayerInstance(CVString("tamor_map_vpopuplayer_control"), &out), VCOM_NOTIMPL);
    EXPECT_EQ(out, nullptr);
}

// Two entries give background, needle, background, needle, each with its
// entry's place and fade start and its point image's size; an entry without
// "x" stands at x 0.
TEST_F(CompassLayerTest, TwoEntriesGiveFourRecordsInOrder) {
    status._Rotation = 10;  // no fade to move the fade starts
    Camera();
    ASSERT_EQ(Build(Compasses({{50, 60, 1234}, {}})), 1);
    EXPECT_EQ(g_calls, 1);
    ASSERT_NE(Drawn(), nullptr);
    const auto& r = Drawn()->m_records;
    ASSERT_EQ(r.GetSize(), 4);
    // kind, name, point image, x, y, fade start, width, height
    const struct {
        int kind;
        const char* name;
        int image, x, y, fade, w, h;
    } want[] = {
        {kCompassBackground, "IconCompass_BackGround", 60, 50, 60, 1234, 40, 40},
        {kCompassNeedle, "IconCompass", 30, 50, 60, 1234, 10, 60},
        {kCompassBackground, "IconCompass_BackGround", 60, 0, 0, 0, 40, 40},
        {kCompassNeedle, "IconCompass", 30, 0, 0, 0, 10, 60},
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r[i].kind, want[i].kind) << i;
        EXPECT_EQ(tamor_test::Ascii(r[i].name), want[i].name) << i;
        EXPECT_EQ(r[i].pointImage, want[i].image) << i;
        EXPECT_EQ(r[i].x, want[i].x) << i;
        EXPECT_EQ(r[i].y, want[i].y) << i;
        EXPECT_EQ(r[i].fadeStart, static_cast<uint32_t>(want[i].fade)) << i;
        EXPECT_EQ(r[i].width, want[i].w) << i;
        EXPECT_EQ(r[i].height, want[i].h) << i;
        EXPECT_EQ(r[i].reserved, 2000) << i;
    }
    // One texture reference per record on its image; the set's Clear gives
    // them back.
    tagTextureRecord* bg = layer->GetTexture(CVString("MapRes/compass_bg.png"));
    ASSERT_NE(bg, nullptr);
    EXPECT_EQ(bg->refCount, 2);
    layer->ClearData();
    EXPECT_EQ(layer->GetTexture(CVString("MapRes/compass_bg.png")), nullptr);
}

// A callback answering 0 leaves the drawn compass and raises no new data;
// without a pending update the callback is not asked at all.
TEST_F(CompassLayerTest, CallbackZeroAndNothingPendingKeepTheDrawnSet) {
    ASSERT_EQ(Build(Compasses({{50, 60}})), 1);
    EXPECT_EQ(layer->UpdateData(status), 0);
    EXPECT_EQ(g_calls, 1);
    g_result = 0;
    layer->SetPendingUpdate(UPDATE_TYPE_FORCED);
    EXPECT_EQ(layer->UpdateData(status), 1);
    EXPECT_EQ(g_calls, 2);
    EXPECT_EQ(layer->GetPendingUpdate(), 0);
    EXPECT_EQ(layer->m_dataControl.HasNewData(), 0);
    Frame();
    EXPECT_EQ(Drawn()->m_records.GetSize(), 2);
}

// Turned by half a degree the compass is fully visible and drawn at its
// window pixel; back at north-up both images fade from 0.8 and reach 0 by
// 800 ms, after which the background is no longer drawn.
TEST_F(CompassLayerTest, FadesOutWithin800MsOnceNorthUp) {
    ManualClockScope clock(kStartMs);
    status._Rotation = 0.5f;
    Camera();
    ASSERT_EQ(Build(Compasses({{100, 120}})), 1);
    const auto& r = Drawn()->m_records;
    EXPECT_EQ(r[0].alpha, 1.0f);
    EXPECT_EQ(r[1].alpha, 1.0f);
    EXPECT_EQ(layer->GetImagesDrawn(), 2);
    // The background's edge beside the needle is red, the needle green.
    EXPECT_EQ(At(100 + 16, 120), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(At(100, 120), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(At(100 + 30, 120), Clear());

    status._Rotation = 0;
    Camera();
    // ms after coming back, alpha of both
    const struct {
        uint64_t t;
        float alpha;
    } steps[] = {{0, 0.8f}, {400, 0.4f}, {799, 0.001f}, {800, 0.0f}};
    for (const auto& s : steps) {
        ProcessClock::Set(kStartMs + 10 + s.t);
        Frame();
        EXPECT_NEAR(r[0].alpha, s.alpha, 1e-4) << s.t;
        EXPECT_NEAR(r[1].alpha, s.alpha, 1e-4) << s.t;
    }
    ProcessClock::Set(kStartMs + 2000);
    Frame();
    EXPECT_EQ(layer->GetImagesDrawn(), 1);  // the needle at alpha 0 only
    EXPECT_EQ(At(100 + 16, 120), Clear());

    // Tilted again: full opacity at once.
    status._Overlooking = -20;
    Camera();
    Frame();
    EXPECT_EQ(r[0].alpha, 1.0f);
    EXPECT_EQ(layer->GetImagesDrawn(), 2);
}

// A tap in a compass's box answers "ty" 19, "tx" "Compass", "dis" 0; the
// box is the larger side halved around the centre, half-open.
TEST_F(CompassLayerTest, TapOnTheCompassAnswersType19) {
    ASSERT_EQ(Build(Compasses({{100, 120}})), 1);
    CVBundle out;
    ASSERT_EQ(Hit(100, 120, &out), 1);
    const auto* set = out.GetBundleArray(CVString("dataset"));
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->GetSize(), 1);
    EXPECT_EQ((*set)[0].GetInt(CVString("ty")), kCompassHitType);
    EXPECT_EQ((*set)[0].GetInt(CVString("dis")), 0);
    ASSERT_NE((*set)[0].GetString(CVString("tx")), nullptr);
    EXPECT_EQ(tamor_test::Ascii(*(*set)[0].GetString(CVString("tx"))), "Compass");
    // The needle's 60 pixels make the box 60 x 60: 70..129 by 90..149.
    EXPECT_EQ(Hit(70, 90), 1);
    EXPECT_EQ(Hit(129, 149), 1);
    EXPECT_EQ(Hit(130, 120), 0);
    EXPECT_EQ(Hit(100, 89), 0);
    layer->m_bClickable = 0;
    EXPECT_EQ(Hit(100, 120), 0);
}

// Without its point image a record keeps the 28 x 92 box (half side 46)
// and draws nothing.
TEST_F(CompassLayerTest, MissingPointImageKeepsTheDefaultBox) {
    style.points.erase(30);
    style.points.erase(60);
    status._Rotation = 10;
    Camera();
    ASSERT_EQ(Build(Compasses({{100, 120}})), 1);
    const auto& r = Drawn()->m_records;
    ASSERT_EQ(r.GetSize(), 2);
    EXPECT_EQ(r[0].width, 28);
    EXPECT_EQ(r[0].height, 92);
    EXPECT_EQ(layer->GetImagesDrawn(), 0);
    EXPECT_EQ(Hit(100 - 46, 120 + 45), 1);
    EXPECT_EQ(Hit(100 + 47, 120), 0);
}

}  // namespace
