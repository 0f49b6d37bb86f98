#include "framework/layer/location/LocationLayer.h"

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/style/Style.h"
#include "platform/clock/ProcessClock.h"
#include "platform/dispatch/MainQueue.h"
#include "testsupport/TempDir.h"
#include "testsupport/gl/HeadlessGL.h"
#include "testsupport/map/GridDrawFixture.h"
#include "tools/datagen/StyleWriter.h"
#include "vi/com/gdi/qgl/QGLView.h"
#include "vi/com/util/ComplexPt.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vsi/VMem.h"

namespace {

using namespace _tamor_framework;
using _tamor_vi::CVBundle;
using _tamor_vi::CVString;
using tamor_platform::ManualClockScope;
using tamor_platform::ProcessClock;

constexpr int kW = 256, kH = 256;
constexpr uint64_t kStartMs = 100000;

// Point images in flat colours: 26 normal (10 x 10 green), 27 focus
// (10 x 10 red), 28 arrow (6 x 30 blue), 29 focus arrow (6 x 30 white), 20
// the marked points (8 x 8 magenta); line styles 69 (yellow, alpha 128) and
// 71 (opaque cyan).
class LocationStyle : public tamor_test::TableStyle {
public:
    LocationStyle() {
        Point(26, "MapRes/loc.png", 10, 10, 0xFF00FF00u);
        Point(27, "MapRes/loc_focus.png", 10, 10, 0xFF0000FFu);
        Point(28, "MapRes/loc_arrow.png", 6, 30, 0xFFFF0000u);
        Point(29, "MapRes/loc_arrow_focus.png", 6, 30, 0xFFFFFFFFu);
        Point(20, "MapRes/mark.png", 8, 8, 0xFFFF00FFu);
        lines[69] = tagLineStyle{69, 0x8000FFFFu, 2, 1, 0.5f, 0, 0, 0};
        lines[71] = tagLineStyle{71, 0xFFFFFF00u, 2, 1, 1.0f, 0, 0, 0};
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
    tagLineStyle* GetLineStyle(int id) override {
        auto it = lines.find(id);
        return it == lines.end() ? nullptr : &it->second;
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
    std::map<int, tagLineStyle> lines;
    std::map<std::string, uint32_t> colours;
};

CVBundle g_answer;
int g_result = 1;
int LocationAnswer(CVBundle& out, unsigned long, unsigned long&) {
    out = g_answer;
    return g_result;
}

// One position of "data"; a negative direction or an empty name leaves
// the key out.
struct Fix {
    Fix(int px, int py, double r = 0, double d = -1, std::string n = "")
        : x(px), y(py), radius(r), direction(d), name(std::move(n)) {}
    int x, y;
    double radius, direction;
    std::string name;
};
CVBundle Fixes(int type, const std::vector<Fix>& fixes) {
    _tamor_vi::CVArray<CVBundle, CVBundle&> data;
    for (const Fix& f : fixes) {
        CVBundle b;
        b.SetInt(CVString("ptx"), f.x);
        b.SetInt(CVString("pty"), f.y);
        b.SetDouble(CVString("radius"), f.radius);
        if (f.direction >= 0) b.SetDouble(CVString("direction"), f.direction);
        if (!f.name.empty()) b.SetString(CVString("name"), CVString(f.name.c_str()));
        data.Add(b);
    }
    CVBundle out;
    out.SetInt(CVString("type"), type);
    out.SetBundleArray(CVString("data"), data);
    return out;
}

class LocationLayerTest : public tamor_test::HeadlessGLTest {
protected:
    static void SetUpTestSuite() { SetUpContext(kW, kH); }

    void SetUp() override {
        HeadlessGLTest::SetUp();
        _tamor_vi::QGLInit(nullptr);
        _tamor_vi::QGLSetViewport(kW, kH);
        status._Level = 18;
        status._CenterPt = {0, 0, 0};
        status._WinRound = _tamor_vi::CVRect(0, 0, kW, kH);
        Camera();
        void* out = nullptr;
        ASSERT_EQ(CreateLocationLayerInstance(CVString(kLocationLayerClassId), &out), VCOM_OK);
        layer = static_cast<CLocationLayer*>(static_cast<CBaseLayer*>(out));
        layer->m_pStyle = &style;
        layer->m_bClickable = 1;
        layer->SetDataCallBackFunc(&LocationAnswer);
        g_answer = CVBundle();
        g_result = 1;
    }
    void TearDown() override {
        if (layer) layer->Release();
        layer = nullptr;
    }
    void Camera() {
        const float scale = 1.0f / std::pow(2.0f, 18.0f - status._Level);
        _tamor_vi::QGLSetCameraMatrix(0, 0, kW, kH, status._Overlooking, status._Rotation, scale, 0);
    }
    // A forced update; then a frame takes it over.
    int Update(const CVBundle& answer) {
        g_answer = answer;
        layer->SetPendingUpdate(UPDATE_TYPE_FORCED);
        return layer->UpdateData(status);
    }
    int Build(const CVBundle& answer) {
        const int r = Update(answer);
        Frame();
        return r;
    }
    void Frame() {
        _tamor_vi::QGLViewState v;
        _tamor_vi::QGLGetViewState(&v);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(0, 0, -v.eyeDistance);
        glScalef(v.sceneScale, v.sceneScale, v.sceneScale);
        layer->Draw(status, 0);
    }
    CLocationData* Drawn() { return layer->GetData(CDataControl::kDrawn); }
    int FirstIcon() { return layer->GetIconsDrawn().GetSize() > 0 ? layer->GetIconsDrawn()[0] : -99; }
    std::vector<int> At(int x, int y) { return PixelAt(x, kH - 1 - y); }
    std::vector<int> Clear() { return At(0, 0); }

    LocationStyle style;
    CLocationLayer* layer = nullptr;
    CMapStatus status;
};

TEST(LocationLayerComponent, FactoryAnswersItsClassIdOnly) {
    void* out = nullptr;
    ASSERT_EQ(CreateLocationLayerInstance(CVString(kLocationLayerClassId), &out), VCOM_OK);
    CBaseLayer* layer = static_cast<CBaseLayer*>(out);
    EXPECT_TRUE(layer->IsShow());
    EXPECT_EQ(layer->m_updateFlags, 0u);
    EXPECT_EQ(layer->AddRef(), 2);
    EXPECT_EQ(layer->Release(), 1);
    EXPECT_EQ(layer->Release(), 0);
    out = &out;
    EXPECT_EQ(CreateLocationLayerInstance(CVString("tamor_map_vcompasslayer_control"), &out), VCOM_NOTIMPL);
    EXPECT_EQ(out, nullptr);
}

// Type 0 takes the fixed icons of the own position (resolved to the point
// images' names), its arrows, a 500 ms blink and the packed colours of
// line styles 69 and 71; type 1 the marked points' style 20, no heading and
// no blink; a type 0 fix without a name is "Location".
TEST_F(LocationLayerTest, BundleTypesGiveTheirIcons) {
    Build(Fixes(0, {{10, 20, 30, 45, ""}}));
    ASSERT_EQ(Drawn()->m_positions.GetSize(), 1);
    const tagLocationDrawParam& p = Drawn()->m_positions[0];
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, 20);
    EXPECT_EQ(p.radius, 30.0f);
    EXPECT_EQ(p.direction, 45.0f);
    EXPECT_EQ(tamor_test::Ascii(p.name), "Location");
    const char* names[4] = {"MapRes/loc.png", "MapRes/loc_focus.png", "MapRes/loc_arrow.png",
                            "MapRes/loc_arrow_focus.png"};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(tamor_test::Ascii(p.iconName[k]), names[k]) << k;
        EXPECT_EQ(p.iconStyle[k], 26 + k) << k;
    }
    EXPECT_EQ(p.blinkPeriod, 500);
    EXPECT_EQ(static_cast<unsigned>(p.fillColour), 0x8000FFFFu);
    EXPECT_EQ(static_cast<unsigned>(p.borderColour), 0xFFFFFF00u);

    // A type 1 point ignores "direction" and keeps its own name.
    Build(Fixes(1, {{0, 0, 0, 90, "Depot"}}));
    ASSERT_EQ(Drawn()->m_positions.GetSize(), 1);
    const tagLocationDrawParam& q = Drawn()->m_positions[0];
    EXPECT_EQ(q.direction, -1.0f);
    EXPECT_EQ(q.blinkPeriod, 0);
    EXPECT_EQ(tamor_test::Ascii(q.name), "Depot");
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(q.iconStyle[k], 20) << k;
        EXPECT_EQ(tamor_test::Ascii(q.iconName[k]), "MapRes/mark.png") << k;
    }
    // Four references on the one image; the data's Clear gives them back.
    ASSERT_NE(layer->GetTexture(CVString("MapRes/mark.png")), nullptr);
    EXPECT_EQ(layer->GetTexture(CVString("MapRes/mark.png"))->refCount, 4);
    layer->ClearData();
    EXPECT_EQ(layer->GetTexture(CVString("MapRes/mark.png")), nullptr);
    EXPECT_EQ(layer->GetTexture(CVString("MapRes/loc.png")), nullptr);
}

// The change test of type 0 on the first position: heading within 5
// degrees, radius within 1 and the same point is no change; type 1 always
// changes. Whatever the answer, the new positions are drawn.
TEST_F(LocationLayerTest, ChangeTestOfTheOwnPosition) {
    EXPECT_EQ(Build(Fixes(0, {{0, 0, 10, 100}})), 1);  // the first fix
    // fix after the first, the answer
    const struct {
        Fix fix;
        int changed;
    } cases[] = {
        {{0, 0, 10, 105}, 0},    // 5 degrees
        {{0, 0, 10.9, 100}, 0},  // radius within 1
        {{0, 0, 10, 106}, 1},    // 6 degrees
        {{0, 0, 10, 100}, 1},    // 6 back from the last change, 106
        {{1, 0, 10, 95}, 1},     // moved one unit
        {{1, 0, 11, 95}, 1},     // radius by 1
        {{1, 0, 11, -1}, 1},     // the heading lost
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Build(Fixes(0, {c.fix})), c.changed) << c.fix.x << " " << c.fix.radius << " " << c.fix.direction;
        ASSERT_EQ(Drawn()->m_positions.GetSize(), 1);
        EXPECT_EQ(Drawn()->m_positions[0].direction, static_cast<float>(c.fix.direction));
    }
    EXPECT_EQ(Build(Fixes(1, {{0, 0}})), 1);
    EXPECT_EQ(Build(Fixes(1, {{0, 0}})), 1);
    // Nothing asked, no callback: nothing.
    EXPECT_EQ(layer->UpdateData(status), 0);
    // A callback answering 0 keeps the drawn positions.
    g_result = 0;
    EXPECT_EQ(Update(Fixes(0, {})), 0);
    Frame();
    EXPECT_EQ(Drawn()->m_positions.GetSize(), 1);
}

// "type" 2 (or no positions) clears the drawn positions and gives 0.
TEST_F(LocationLayerTest, UnknownTypeClears) {
    ASSERT_EQ(Build(Fixes(0, {{0, 0, 10}})), 1);
    EXPECT_EQ(Build(Fixes(2, {{0, 0, 10}})), 0);
    EXPECT_EQ(Drawn()->m_positions.GetSize(), 0);
    EXPECT_EQ(layer->GetIconsDrawn().GetSize(), 0);
    EXPECT_EQ(At(128, 128), Clear());
}

// The circle: 49 fan triangles and a closed 51-point outline on the radius,
// drawn in the fill colour over the map; radius 0 builds and draws none.
TEST_F(LocationLayerTest, AccuracyCircle) {
    ManualClockScope clock(kStartMs);  // the icon is read in its first blink period
    ASSERT_EQ(Build(Fixes(0, {{0, 0, 40}})), 1);
    const tagLocationDrawParam& p = Drawn()->m_positions[0];
    ASSERT_EQ(p.fillVertices.GetSize(), 3 * 49);
    ASSERT_EQ(p.borderVertices.GetSize(), 51);
    for (int k = 0; k < 50; ++k) {
        const double a = 2 * M_PI * k / 50;
        EXPECT_NEAR(p.borderVertices[k].x, 40 * std::cos(a), 1e-4) << k;
        EXPECT_NEAR(p.borderVertices[k].y, 40 * std::sin(a), 1e-4) << k;
    }
    EXPECT_EQ(p.borderVertices[50].x, p.borderVertices[0].x);
    for (int t = 0; t < 49; ++t) {
        EXPECT_EQ(p.fillVertices[3 * t].x, p.borderVertices[0].x) << t;
        EXPECT_EQ(p.fillVertices[3 * t + 1].x, p.borderVertices[t + 1].x) << t;
        EXPECT_EQ(p.fillVertices[3 * t + 2].x, p.borderVertices[t + 2].x) << t;
    }
    EXPECT_EQ(layer->GetCirclesDrawn(), 1);
    // Half-transparent yellow over the clear colour, the green icon in the
    // middle, nothing outside.
    const std::vector<int> clear = Clear(), fill = At(128 + 25, 128);
    const double a = 128 / 255.0;
    EXPECT_NEAR(fill[0], 255 * a + clear[0] * (1 - a), 2);
    EXPECT_NEAR(fill[1], 255 * a + clear[1] * (1 - a), 2);
    EXPECT_NEAR(fill[2], clear[2] * (1 - a), 2);
    EXPECT_EQ(At(128, 128), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(At(128 + 50, 128), Clear());

    ASSERT_EQ(Build(Fixes(0, {{5, 5, 0}})), 1);
    EXPECT_EQ(Drawn()->m_positions[0].fillVertices.GetSize(), 0);
    EXPECT_EQ(layer->GetCirclesDrawn(), 0);
    EXPECT_EQ(At(128 + 25, 128), Clear());
}

// The visibility box: the radius on the screen, at least 15 pixels or the
// normal icon's size; a position whose box misses the window gives 0.
TEST_F(LocationLayerTest, VisibilityBox) {
    status._Level = 17;  // 2 map units a pixel
    Camera();
    // radius in map units, the normal icon's style, box side in pixels
    const struct {
        double radius;
        bool icon;
        int side;
    } cases[] = {
        {40, true, 40}, {20, true, 30}, {0, true, 30}, {0, false, 0}, {31, false, 30},
    };
    for (const auto& c : cases) {
        tagLocationDrawParam p;
        p.radius = static_cast<float>(c.radius);
        if (c.icon) p.iconStyle[kLocationNormal] = 99;  // no image: 15 at least
        _tamor_vi::CVRect box;
        ASSERT_TRUE(layer->VisibleBox(p, status, &box));
        EXPECT_EQ(box.Width(), c.side) << c.radius;
        EXPECT_EQ(box.Height(), c.side) << c.radius;
        EXPECT_EQ(box.left + box.right, kW) << c.radius;  // centred on the window's middle
    }
    // A large icon widens the box.
    style.imageSizes["MapRes/loc.png"] = {24, 18};
    style.points[26]->image.width = 24;
    style.points[26]->image.height = 18;
    tagLocationDrawParam p;
    p.iconStyle[kLocationNormal] = 26;
    _tamor_vi::CVRect box;
    ASSERT_TRUE(layer->VisibleBox(p, status, &box));
    EXPECT_EQ(box.Width(), 48);

    // 300 pixels east of the centre the 15-pixel box misses the window; a
    // circle reaching into it counts.
    EXPECT_EQ(Build(Fixes(0, {{600, 0, 10}})), 0);
    EXPECT_EQ(Build(Fixes(0, {{600, 0, 400}})), 1);
}

// The blink of the own position: the normal image up to 500 ms, the focus
// image after; the first frame after 1000 ms still shows focus and starts
// a new cycle. With a heading the arrows take their place, turned.
TEST_F(LocationLayerTest, BlinkOnTheMapClock) {
    ManualClockScope clock(kStartMs);
    ASSERT_EQ(Build(Fixes(0, {{0, 0, 0}})), 1);
    // ms after the build, the icon drawn
    const struct {
        uint64_t t;
        int icon;
    } steps[] = {{0, kLocationNormal},   {500, kLocationNormal},  {501, kLocationFocus},   {1000, kLocationFocus},
                 {1001, kLocationFocus}, {1002, kLocationNormal}, {1501, kLocationNormal}, {1502, kLocationFocus}};
    for (const auto& s : steps) {
        ProcessClock::Set(kStartMs + s.t);
        Frame();
        EXPECT_EQ(FirstIcon(), s.icon) << s.t;
    }
    ProcessClock::Set(kStartMs + 1002);
    Frame();
    EXPECT_EQ(At(128, 128), (std::vector<int>{0, 255, 0, 255}));

    // Heading 90 (east): the 6 x 30 arrow lies across.
    ProcessClock::Set(kStartMs + 5000);
    ASSERT_EQ(Build(Fixes(0, {{0, 0, 0, 90}})), 1);
    EXPECT_EQ(FirstIcon(), kLocationNormalArrow);
    EXPECT_EQ(At(128 + 12, 128), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(At(128, 128 - 12), Clear());
    ProcessClock::Set(kStartMs + 5600);
    Frame();
    EXPECT_EQ(FirstIcon(), kLocationFocusArrow);
    EXPECT_EQ(At(128 - 12, 128), (std::vector<int>{255, 255, 255, 255}));

    // Marked points do not blink.
    ASSERT_EQ(Build(Fixes(1, {{0, 0, 0}})), 1);
    ProcessClock::Set(kStartMs + 9000);
    Frame();
    EXPECT_EQ(FirstIcon(), kLocationNormal);
}

// A point style without an image keeps its placeholder, under which no
// texture exists: that icon is not drawn, the others are.
TEST_F(LocationLayerTest, UnresolvedPointStyleIsNotDrawn) {
    ManualClockScope clock(kStartMs);
    style.points.erase(27);
    ASSERT_EQ(Build(Fixes(0, {{0, 0, 0}})), 1);
    EXPECT_EQ(tamor_test::Ascii(Drawn()->m_positions[0].iconName[kLocationFocus]), "FocusLoc");
    EXPECT_EQ(FirstIcon(), kLocationNormal);
    ProcessClock::Set(kStartMs + 600);
    Frame();
    EXPECT_EQ(FirstIcon(), kLocationIconNone);
    EXPECT_EQ(At(128, 128), Clear());
    // The placeholder was never referenced, so clearing takes nothing away.
    layer->ClearData();
    EXPECT_EQ(layer->GetTexture(CVString("MapRes/loc.png")), nullptr);
}

// A tap within the radius (map units) of a position answers "ty" 18, its
// name, its point text and the distance; the first position wins.
TEST_F(LocationLayerTest, HitAnswersType18WithDistance) {
    Build(Fixes(0, {{100, 200, 0}, {103, 204, 0, -1, "Second"}}));
    CVBundle out;
    _tamor_vi::CVPoint tap(103, 204);
    ASSERT_EQ(layer->GetNearlyObjID(out, tap, 10), 1);
    const auto* set = out.GetBundleArray(CVString("dataset"));
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->GetSize(), 1);
    const CVBundle& hit = (*set)[0];
    EXPECT_EQ(hit.GetInt(CVString("ty")), kLocationHitType);
    EXPECT_EQ(hit.GetInt(CVString("dis")), 5);
    ASSERT_NE(hit.GetString(CVString("tx")), nullptr);
    EXPECT_EQ(tamor_test::Ascii(*hit.GetString(CVString("tx"))), "Location");
    CVString geo;
    _tamor_vi::CComplexPt(100, 200).ToString(geo);
    ASSERT_NE(hit.GetString(CVString("geo")), nullptr);
    EXPECT_EQ(tamor_test::Ascii(*hit.GetString(CVString("geo"))), tamor_test::Ascii(geo));
    // Only the second within 4 units: the first is 5 away.
    ASSERT_EQ(layer->GetNearlyObjID(out, tap, 4), 1);
    EXPECT_EQ(tamor_test::Ascii(*(*out.GetBundleArray(CVString("dataset")))[0].GetString(CVString("tx"))), "Second");
    EXPECT_EQ((*out.GetBundleArray(CVString("dataset")))[0].GetInt(CVString("dis")), 0);
    _tamor_vi::CVPoint far(130, 200);
    EXPECT_EQ(layer->GetNearlyObjID(out, far, 20), 0);
    layer->m_bClickable = 0;
    EXPECT_EQ(layer->GetNearlyObjID(out, tap, 10), 0);
}

// With the default style set the own position's four icons resolve to
// the set's images, the circle is translucent, and the icon is drawn.
TEST_F(LocationLayerTest, DefaultStyleSetResolvesTheOwnPosition) {
    ManualClockScope clock(kStartMs);  // the icon is read in its first blink period
    ASSERT_EQ(_tamor_vi::VOSInit(), 1);
    tamor_test::TempDir dir;
    std::string error;
    ASSERT_TRUE(tamor_datagen::WriteDefaultStyleSet(dir.path(), &error)) << error;
    void* out = nullptr;
    ASSERT_EQ(CreateStyleInstance(CVString(kStyleClassId), &out), VCOM_OK);
    IVStyleInterface* set = static_cast<IVStyleInterface*>(out);
    const CVString folder(dir.path().c_str());
    ASSERT_TRUE(set->LoadResPack(folder) && set->LoadExtStyle() && set->LoadStyle(folder, 160, 0, 1.0f));
    layer->m_pStyle = set;
    ASSERT_EQ(Build(Fixes(0, {{0, 0, 60}})), 1);
    const tagLocationDrawParam& p = Drawn()->m_positions[0];
    const char* names[4] = {"location.png", "location_focus.png", "location_arrow.png", "location_arrow_focus.png"};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(tamor_test::Ascii(p.iconName[k]), names[k]) << k;
    EXPECT_EQ(static_cast<unsigned>(p.fillColour) >> 24, 63u);
    EXPECT_EQ(static_cast<unsigned>(p.borderColour) >> 24, 255u);
    EXPECT_EQ(FirstIcon(), kLocationNormal);
    EXPECT_NE(At(128, 128), Clear());
    EXPECT_NE(At(128 + 40, 128), Clear());
    layer->ClearData();
    layer->m_pStyle = nullptr;
    set->Release();
    while (tamor_platform::MainQueue::RunPending() > 0) {
    }
}

}  // namespace
