#include "framework/layer/popup/PopupLayer.h"

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/clock/ProcessClock.h"
#include "platform/dispatch/MainQueue.h"
#include "testsupport/gl/HeadlessGL.h"
#include "testsupport/map/GridDrawFixture.h"
#include "vi/com/gdi/qgl/QGLView.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vsi/VMem.h"
#include "vi/vos/vsi/VMsg.h"

namespace {

using namespace _tamor_framework;
using _tamor_vi::CVBundle;
using _tamor_vi::CVRect;
using _tamor_vi::CVString;
using tamor_platform::ManualClockScope;
using tamor_platform::ProcessClock;

constexpr int kPopupW = 256, kPopupH = 256;
constexpr uint64_t kPopupStartMs = 200000;

// Texture sizes as the style engine gives them: the next powers of two.
class PowerOfTwoStyle : public tamor_test::TableStyle {
public:
    void GetTextureSize(unsigned w, unsigned h, unsigned* ow, unsigned* oh) override {
        unsigned a = 1, b = 1;
        while (a < w) a <<= 1;
        while (b < h) b <<= 1;
        *ow = a, *oh = b;
    }
};

// Messages 512 and 514 as the main thread receives them.
struct Taps : _tamor_vi::CVMsgObserver {
    Taps() {
        _tamor_vi::CVMsg::AttachMsgObserver(kPopupTapMessage, this);
        _tamor_vi::CVMsg::AttachMsgObserver(kFlsPopupTapMessage, this);
    }
    ~Taps() override { _tamor_vi::CVMsg::DetachAllMsgObserver(this); }
    int Update(unsigned id, unsigned p1, int p2) override {
        seen.push_back({static_cast<int>(id), static_cast<int>(p1), p2});
        return 0;
    }
    std::vector<std::vector<int>> Drain() {
        while (tamor_platform::MainQueue::RunPending() > 0) {
        }
        std::vector<std::vector<int>> out;
        out.swap(seen);
        return out;
    }
    std::vector<std::vector<int>> seen;
};

// A w x h bitmap of one premultiplied colour, registered.
int64_t Bitmap(int w, int h, uint32_t rgba) {
    unsigned char* p = static_cast<unsigned char*>(VMALLOC(w * h * 4));
    for (int i = 0; i < w * h; ++i) std::memcpy(p + 4 * i, &rgba, 4);
    return RegisterPopupBitmap(p, w, h);
}

struct PopupSpec {
    const char* name = "P";
    int x = 0, y = 0, w = 60, h = 20, icon = 0, lift = 0, kind = 0;
    uint32_t colour = 0xFF0000FFu;  // opaque red
    int looks = -1;                 // bitmaps handed in; -1: as many as needed
};

CVBundle PopupBundle(const PopupSpec& s, std::vector<int64_t>* handles = nullptr) {
    CVBundle b;
    b.SetInt(CVString("x"), s.x);
    b.SetInt(CVString("y"), s.y);
    b.SetInt(CVString("w"), s.w);
    b.SetInt(CVString("h"), s.h);
    b.SetInt(CVString("iconwidth"), s.icon);
    b.SetInt(CVString("yoffset"), s.lift);
    b.SetInt(CVString("ipaotype"), s.kind);
    b.SetString(CVString("name"), CVString(s.name));
    b.SetDouble(CVString("layeraddr"), 1);
    const int looks = s.looks >= 0 ? s.looks : (s.icon > 0 ? 4 : 2);
    std::vector<int64_t> data;
    // The pressed looks a shade darker.
    for (int k = 0; k < looks; ++k) data.push_back(Bitmap(s.w, s.h, k == 0 ? s.colour : (s.colour & 0xFF7F7F7Fu)));
    if (handles) *handles = data;
    EXPECT_EQ(SetPopupBitmapHandles(b, data.data(), looks), 1);
    return b;
}

CVBundle FlsBundle(const char* name, int shown, bool fris = true) {
    PopupSpec s;
    s.name = name;
    CVBundle b = PopupBundle(s);
    CVBundle fls;
    if (fris) {
        _tamor_vi::CVArray<CVBundle, CVBundle&> friends;
        CVBundle one;
        one.SetInt(CVString("id"), 1);
        friends.Add(one);
        fls.SetBundleArray(CVString("frisdata"), friends);
    }
    b.SetBundle(CVString("flsdata"), fls);
    b.SetInt(CVString("ishow"), shown);
    return b;
}

using tamor_test::Ascii;

// The bundle's "imgdata" as JSON with entry i replaced by text (dropped
// with every later one when text is empty).
std::string Handles(const CVBundle& b, int i, const std::string& text) {
    const _tamor_vi::CVArray<double, double&>* d = b.GetDoubleArray(CVString("imgdata"));
    std::string json = "{\"imgdata\":[";
    for (int k = 0; d && k < d->GetSize(); ++k) {
        if (k == i && text.empty()) break;
        json += (k ? "," : "") + (k == i ? text : std::to_string(static_cast<int64_t>((*d)[k])));
    }
    return json + "]}";
}

class PopupLayerTest : public tamor_test::HeadlessGLTest {
protected:
    static void SetUpTestSuite() {
        SetUpContext(kPopupW, kPopupH);
        _tamor_vi::VOSInit();
    }

    void SetUp() override {
        HeadlessGLTest::SetUp();
        _tamor_vi::QGLInit(nullptr);
        _tamor_vi::QGLSetViewport(kPopupW, kPopupH);
        status._Level = 18;
        status._CenterPt = {0, 0, 0};
        status._WinRound = CVRect(0, 0, kPopupW, kPopupH);
        _tamor_vi::QGLSetCameraMatrix(0, 0, kPopupW, kPopupH, 0, 0, 1.0f, 0);
        layer = NewLayer("popup");
        // The lists are the process's: every test starts from none.
        layer->Show(0);
        layer->Show(1);
        taps.Drain();
    }
    void TearDown() override {
        for (CPopupLayer* l : layers) l->Release();
        layers.clear();
        layer = nullptr;
    }
    CPopupLayer* NewLayer(const char* tag) {
        void* out = nullptr;
        EXPECT_EQ(CreatePopupLayerInstance(CVString(kPopupLayerClassId), &out), VCOM_OK);
        CPopupLayer* l = static_cast<CPopupLayer*>(static_cast<CBaseLayer*>(out));
        l->m_pStyle = &style;
        l->m_bClickable = 1;
        l->SetTag(CVString(tag));
        layers.push_back(l);
        return l;
    }
    // A forced update and a frame; the update's result.
    int Build(CPopupLayer* l = nullptr) {
        if (!l) l = layer;
        l->SetPendingUpdate(UPDATE_TYPE_FORCED);
        const int r = l->UpdateData(status);
        Frame(l);
        return r;
    }
    void Frame(CPopupLayer* l = nullptr) {
        if (!l) l = layer;
        _tamor_vi::QGLViewState v;
        _tamor_vi::QGLGetViewState(&v);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(0, 0, -v.eyeDistance);
        glScalef(v.sceneScale, v.sceneScale, v.sceneScale);
        glPushMatrix();
        l->Draw(status, 0);
        glPopMatrix();
    }
    CPopupData* Drawn(CPopupLayer* l = nullptr) { return (l ? l : layer)->GetSet(CDataControl::kDrawn); }
    // The anchor's window pixel of a map point.
    void Screen(int x, int y, int* sx, int* sy) { ASSERT_TRUE(_tamor_vi::QGLWorldToScreen(x, y, 0, sx, sy)); }
    // A tap at a window pixel: "in" of the hit, or -1.
    int Tap(int sx, int sy, CVBundle* out = nullptr, CPopupLayer* l = nullptr) {
        double wx = 0, wy = 0;
        EXPECT_TRUE(_tamor_vi::QGLScreenToWorld(sx, sy, &wx, &wy));
        _tamor_vi::CVPoint p(static_cast<int>(std::lround(wx)), static_cast<int>(std::lround(wy)));
        CVBundle answer;
        if (!(l ? l : layer)->GetNearlyObjID(answer, p, 0)) return -1;
        if (out) *out = answer;
        const auto* set = answer.GetBundleArray(CVString("dataset"));
        return set && set->GetSize() == 1 ? (*set)[0].GetInt(CVString("in")) : -2;
    }
    std::vector<int> At(int x, int y) { return PixelAt(x, kPopupH - 1 - y); }
    int Images() {
        std::lock_guard<std::mutex> hold(CPopupStore::Mutex());
        return CPopupStore::ImageCount();
    }
    int ListSize(int which) {
        std::lock_guard<std::mutex> hold(CPopupStore::Mutex());
        return CPopupStore::List(which).GetSize();
    }
    tagPopupDrawParam ListEntry(int which, int i) {
        std::lock_guard<std::mutex> hold(CPopupStore::Mutex());
        return CPopupStore::List(which)[i];
    }

    PowerOfTwoStyle style;
    CPopupLayer* layer = nullptr;
    std::vector<CPopupLayer*> layers;
    CMapStatus status;
    Taps taps;
};

TEST(PopupLayerComponent, FactoryAnswersItsClassIdAndTheTagChoosesTheList) {
    void* out = nullptr;
    ASSERT_EQ(CreatePopupLayerInstance(CVString(kPopupLayerClassId), &out), VCOM_OK);
    CPopupLayer* layer = static_cast<CPopupLayer*>(static_cast<CBaseLayer*>(out));
    EXPECT_NE(dynamic_cast<IVPopupLayerOperations*>(static_cast<CBaseLayer*>(layer)), nullptr);
    // tag, kind callback
    const struct {
        const char* tag;
        PopupListCallBack callback;
    } cases[] = {
        {"popup", &CopyPopupList}, {"locpopup", &CopyLocPopupList}, {"flspopup", &CopyFlsPopupList}, {"item", nullptr}};
    for (const auto& c : cases) {
        layer->SetTag(CVString(c.tag));
        EXPECT_EQ(layer->GetKindCallBack(), c.callback) << c.tag;
    }
    EXPECT_EQ(layer->Release(), 0);
    out = &out;
    EXPECT_EQ(CreatePopupLayerInstance(CVString("tamor_map_vcompasslayer_control"), &out), VCOM_NOTIMPL);
    EXPECT_EQ(out, nullptr);
}

TEST(PopupLayerAreas, BodyAndIconsWithinTheBubble) {
    // width, height, icon width, areas (left, top, right, bottom)
    const struct {
        int w, h, icon;
        std::vector<std::vector<int>> areas;
    } cases[] = {
        {200, 60, 40, {{-60, -60, 60, 0}, {-100, -60, -60, 0}, {60, -60, 100, 0}}},
        {160, 48, 0, {{-80, -48, 80, 0}}},
        {161, 48, 0, {{-80, -48, 80, 0}}},                                      // a = w / 2
        {200, 60, -5, {{-100, -60, 100, 0}}},                                   // no icons of a negative width
        {200, 60, 500, {{0, -60, 0, 0}, {-100, -60, 0, 0}, {0, -60, 100, 0}}},  // icons meet in the middle
        {100, 20, INT_MIN, {{-50, -20, 50, 0}}},
    };
    for (const auto& c : cases) {
        _tamor_vi::CVArray<CVRect, const CVRect&> areas;
        CPopupLayer::MakeAreas(c.w, c.h, c.icon, areas);
        std::vector<std::vector<int>> got;
        for (int i = 0; i < areas.GetSize(); ++i)
            got.push_back({areas[i].left, areas[i].top, areas[i].right, areas[i].bottom});
        EXPECT_EQ(got, c.areas) << c.w << " " << c.icon;
    }
}

TEST(PopupLayerImages, UnpremultiplyDividesByAlphaAndClamps) {
    // in (r, g, b, a), out
    const struct {
        unsigned char in[4], out[4];
    } cases[] = {
        {{128, 64, 32, 128}, {255, 127, 63, 128}},
        {{200, 10, 0, 100}, {255, 25, 0, 100}},  // red above its alpha: held at 255
        {{9, 8, 7, 0}, {9, 8, 7, 0}},            // no alpha: left alone
        {{255, 255, 255, 255}, {255, 255, 255, 255}},
    };
    for (const auto& c : cases) {
        unsigned char p[4];
        std::memcpy(p, c.in, 4);
        CPopupLayer::Unpremultiply(p, 1);
        EXPECT_EQ(std::vector<int>(p, p + 4), std::vector<int>(c.out, c.out + 4)) << int(c.in[0]);
    }
}

// 200 x 60 with icons 40 wide: the body and the two icons, four bitmaps
// named NAME-0..3; a tap 45 pixels above and 80 left of the anchor (lift
// 30) is on the left icon, area 1.
TEST_F(PopupLayerTest, AreasNamesAndTheTapOnTheLeftIcon) {
    PopupSpec s;
    s.name = "Shop";
    s.w = 200, s.h = 60, s.icon = 40, s.lift = 30;
    CVBundle b = PopupBundle(s);
    EXPECT_EQ(layer->AddPopupData(b), 1);
    ASSERT_EQ(ListSize(kPopupListPopup), 1);
    const tagPopupDrawParam p = ListEntry(kPopupListPopup, 0);
    ASSERT_EQ(p.areas.GetSize(), 3);
    EXPECT_TRUE(p.areas[0] == CVRect(-60, -60, 60, 0));
    EXPECT_TRUE(p.areas[1] == CVRect(-100, -60, -60, 0));
    EXPECT_TRUE(p.areas[2] == CVRect(60, -60, 100, 0));
    ASSERT_EQ(p.imageNames.GetSize(), 4);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(Ascii(p.imageNames[k]), "Shop-" + std::to_string(k));
    EXPECT_EQ(Images(), 4);
    EXPECT_EQ(PopupBitmapCount(), 0);

    ASSERT_EQ(Build(), 1);
    int ax = 0, ay = 0;
    Screen(0, 0, &ax, &ay);
    CVBundle out;
    EXPECT_EQ(Tap(ax - 80, ay - 45, &out), 1);
    const auto& hit = (*out.GetBundleArray(CVString("dataset")))[0];
    EXPECT_EQ(hit.GetInt(CVString("ty")), kPopupHitType);
    EXPECT_EQ(hit.GetInt(CVString("dis")), 0);
    EXPECT_EQ(Ascii(*hit.GetString(CVString("tx"))), "Shop");
    EXPECT_NE(hit.GetString(CVString("geo")), nullptr);
    // Below the lifted bitmap and beside it: nothing.
    EXPECT_EQ(Tap(ax, ay - 10), -1);
    EXPECT_EQ(Tap(ax + 101, ay - 45), -1);
    EXPECT_EQ(Tap(ax + 80, ay - 45), 2);  // right icon (this second tap fires)
}

// A 100 x 50 bitmap lies in a 128 x 64 texture, rows kept 100 pixels wide
// and the rest clear; the popup is drawn with its bottom centre lifted
// above its anchor.
TEST_F(PopupLayerTest, BitmapIsPaddedToPowersOfTwoAndDrawnAboveTheAnchor) {
    PopupSpec s;
    s.x = 20, s.y = -10;
    s.w = 100, s.h = 50, s.lift = 10;
    CVBundle b = PopupBundle(s);
    layer->AddPopupData(b);
    const tagPopupDrawParam p = ListEntry(kPopupListPopup, 0);
    {
        std::lock_guard<std::mutex> hold(CPopupStore::Mutex());
        tagImageRes* image = CPopupStore::Image(p.imageIds[0]);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->width, 100);
        EXPECT_EQ(image->height, 50);
        EXPECT_EQ(image->texWidth, 128);
        EXPECT_EQ(image->texHeight, 64);
        // Row 1 starts 128 pixels in; pixel 100 of a row is padding.
        EXPECT_EQ(image->pixels[128 * 4 + 0], 255);
        EXPECT_EQ(image->pixels[100 * 4 + 3], 0);
        EXPECT_EQ(image->pixels[(128 * 50) * 4 + 3], 0);
    }
    ASSERT_EQ(Build(), 1);
    EXPECT_EQ(layer->GetPopupsDrawn(), 1);
    tagTextureRecord* t = layer->GetTexture(CVString("P-0"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->texWidth, 128);
    EXPECT_EQ(t->width, 100);
    int ax = 0, ay = 0;
    Screen(20, -10, &ax, &ay);
    // The bitmap spans ax-50..ax+50 and ay-60..ay-10 (y down).
    EXPECT_EQ(At(ax, ay - 35), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(At(ax - 45, ay - 15)[0], 255);
    EXPECT_EQ(At(ax + 45, ay - 55)[0], 255);
    const std::vector<int> clear = At(0, 0);
    EXPECT_EQ(At(ax, ay - 5), clear);
    EXPECT_EQ(At(ax + 55, ay - 35), clear);
    EXPECT_EQ(At(ax, ay - 65), clear);
}

// A first tap presses (the pressed look of the area), a second within
// 500 ms fires message 512 with the area; two taps 500 ms or more apart
// press twice and fire nothing.
TEST_F(PopupLayerTest, SecondTapWithin500MsFires512) {
    ManualClockScope clock(kPopupStartMs);
    PopupSpec s;
    s.w = 200, s.h = 60, s.icon = 40;
    CVBundle b = PopupBundle(s);
    layer->AddPopupData(b);
    ASSERT_EQ(Build(), 1);
    int ax = 0, ay = 0;
    Screen(0, 0, &ax, &ay);
    tagPopupDrawParam& p = Drawn()->m_popups[0];

    EXPECT_EQ(Tap(ax + 80, ay - 30), 2);
    EXPECT_EQ(p.state, kPopupPressed);
    EXPECT_EQ(p.pressedArea, 3);
    Frame();
    // The pressed look of the right icon is the darker red.
    EXPECT_EQ(At(ax, ay - 30)[0], 127);
    ProcessClock::Advance(500);
    Frame();
    EXPECT_EQ(p.state, kPopupIdle);
    EXPECT_EQ(At(ax, ay - 30)[0], 255);
    EXPECT_EQ(Tap(ax + 80, ay - 30), 2);
    EXPECT_EQ(p.state, kPopupPressed);
    ProcessClock::Advance(500);
    Frame();
    EXPECT_EQ(Tap(ax + 80, ay - 30), 2);
    EXPECT_TRUE(taps.Drain().empty());

    ProcessClock::Advance(499);
    Frame();
    EXPECT_EQ(Tap(ax + 80, ay - 30), 2);
    EXPECT_EQ(p.state, kPopupIdle);
    EXPECT_EQ(taps.Drain(), (std::vector<std::vector<int>>{{512, 2, 0}}));
}

// "flspopup": sent again with "ishow" 0 it is hidden, not removed; a new
// name with 0 is not added; without "frisdata" nothing happens. Its second
// tap keeps its name and posts 514 (0, 0).
TEST_F(PopupLayerTest, FlsPopupShowFlagAndTap) {
    CPopupLayer* fls = NewLayer("flspopup");
    CVBundle a = FlsBundle("Amy", 1);
    fls->AddPopupData(a);
    ASSERT_EQ(ListSize(kPopupListFls), 1);
    EXPECT_EQ(ListEntry(kPopupListFls, 0).areas.GetSize(), 1);
    CVBundle none = FlsBundle("Bob", 1, false);
    fls->AddPopupData(none);
    CVBundle hiddenNew = FlsBundle("Cid", 0);
    fls->AddPopupData(hiddenNew);
    EXPECT_EQ(ListSize(kPopupListFls), 1);
    EXPECT_EQ(Images(), 2);
    EXPECT_EQ(PopupBitmapCount(), 0);  // bitmaps of refused popups are freed too

    ASSERT_EQ(Build(fls), 1);
    int ax = 0, ay = 0;
    Screen(0, 0, &ax, &ay);
    EXPECT_EQ(Tap(ax, ay - 10, nullptr, fls), 0);
    EXPECT_EQ(Tap(ax, ay - 10, nullptr, fls), 0);
    EXPECT_EQ(taps.Drain(), (std::vector<std::vector<int>>{{514, 0, 0}}));
    EXPECT_EQ(Ascii(GetLastTappedPopupName()), "Amy");

    CVBundle hide = FlsBundle("Amy", 0);
    fls->AddPopupData(hide);
    ASSERT_EQ(ListSize(kPopupListFls), 1);
    EXPECT_EQ(ListEntry(kPopupListFls, 0).shown, 0);
    Build(fls);
    EXPECT_EQ(fls->GetPopupsDrawn(), 0);
    EXPECT_EQ(Tap(ax, ay - 10, nullptr, fls), -1);
}

// Image ids come from one counter: after popups were replaced and cleared
// (their images freed), new ids never equal earlier ones.
TEST_F(PopupLayerTest, ImageIdsStayUniqueAfterRemovals) {
    std::set<int> seen;
    for (int round = 0; round < 3; ++round) {
        PopupSpec s;
        s.icon = 10;
        CVBundle b = PopupBundle(s);
        layer->AddPopupData(b);
        ASSERT_EQ(Build(), 1);
        // The replaced popup's images went with it.
        EXPECT_EQ(Images(), 4);
        const tagPopupDrawParam& p = Drawn()->m_popups[0];
        for (int k = 0; k < p.imageIds.GetSize(); ++k) EXPECT_TRUE(seen.insert(p.imageIds[k]).second) << round;
        if (round == 1) {
            layer->ClearData();
            EXPECT_EQ(Images(), 0);
        }
    }
    EXPECT_EQ(seen.size(), 12u);
}

// A handle that is not registered, or whose bitmap is not w x h, refuses
// the popup; so do too few bitmaps and a non-zero "type".
TEST_F(PopupLayerTest, UnknownHandlesWrongSizesAndTypeRefuse) {
    // what is changed in an otherwise good bundle
    const struct {
        const char* what;
        void (*change)(CVBundle&);
    } cases[] = {
        // what | change
        {"unknown handle", [](CVBundle& b) { b.InitWithString(CVString(Handles(b, 1, "987654321").c_str())); }},
        {"fractional handle", [](CVBundle& b) { b.InitWithString(CVString(Handles(b, 0, "1.5").c_str())); }},
        {"wrong size", [](CVBundle& b) { b.SetInt(CVString("w"), 61); }},
        {"one bitmap short", [](CVBundle& b) { b.InitWithString(CVString(Handles(b, 1, "").c_str())); }},
        {"no imgdata", [](CVBundle& b) { b.Remove(CVString("imgdata")); }},
        {"type", [](CVBundle& b) { b.SetInt(CVString("type"), 1); }},
        {"no layer", [](CVBundle& b) { b.SetDouble(CVString("layeraddr"), 0); }},
    };
    std::vector<int64_t> all;
    for (const auto& c : cases) {
        PopupSpec s;
        std::vector<int64_t> handles;
        CVBundle b = PopupBundle(s, &handles);
        all.insert(all.end(), handles.begin(), handles.end());
        c.change(b);
        EXPECT_EQ(layer->AddPopupData(b), 1) << c.what;
        EXPECT_EQ(ListSize(kPopupListPopup), 0) << c.what;
        EXPECT_EQ(Images(), 0) << c.what;
    }
    // Bitmaps handed in are the layer's even when refused: only the five
    // whose handles were taken out of their bundles are still registered.
    int left = 0;
    for (int64_t h : all) left += ReleasePopupBitmap(h);
    EXPECT_EQ(left, 5);
    EXPECT_EQ(PopupBitmapCount(), 0);
    EXPECT_EQ(RegisterPopupBitmap(nullptr, 4, 4), 0);
    EXPECT_EQ(RegisterPopupBitmap(static_cast<unsigned char*>(VMALLOC(16)), 0, 4), 0);
    const int64_t h = Bitmap(2, 2, 0);
    EXPECT_EQ(ReleasePopupBitmap(h), 1);
    EXPECT_EQ(ReleasePopupBitmap(h), 0);
}

// Kind 9 goes to the "locpopup" list, replacing its popup; hiding any popup
// layer empties all three lists and frees every bitmap, also for the other
// layers' kinds.
TEST_F(PopupLayerTest, LocationKindAndHidingEmptiesEveryList) {
    CPopupLayer* loc = NewLayer("locpopup");
    CPopupLayer* fls = NewLayer("flspopup");
    PopupSpec s;
    s.kind = kLocPopupKind;
    CVBundle b1 = PopupBundle(s), b2 = PopupBundle(s);
    loc->AddPopupData(b1);
    loc->AddPopupData(b2);
    EXPECT_EQ(ListSize(kPopupListLoc), 1);
    EXPECT_EQ(ListSize(kPopupListPopup), 0);
    s.kind = 0;
    CVBundle b3 = PopupBundle(s);
    layer->AddPopupData(b3);
    CVBundle f = FlsBundle("Amy", 1);
    fls->AddPopupData(f);
    EXPECT_EQ(Images(), 6);
    // Copied by the layer of the kind only.
    EXPECT_EQ(Build(loc), 1);
    EXPECT_EQ(Drawn(loc)->m_popups.GetSize(), 1);
    EXPECT_EQ(Drawn(loc)->m_popups[0].kind, kLocPopupKind);

    fls->Show(0);
    EXPECT_EQ(ListSize(kPopupListPopup), 0);
    EXPECT_EQ(ListSize(kPopupListLoc), 0);
    EXPECT_EQ(ListSize(kPopupListFls), 0);
    EXPECT_EQ(Images(), 0);
    // An empty "popup" list is no data for its layer; the others copy nothing.
    EXPECT_EQ(Build(), 0);
    EXPECT_EQ(Build(loc), 1);
    EXPECT_EQ(Drawn(loc)->m_popups.GetSize(), 0);
}

// A popup sent again under the same name with a new look shows the new
// bitmap, not the texture made from the old one.
TEST_F(PopupLayerTest, ResentPopupShowsItsNewBitmap) {
    PopupSpec s;
    s.lift = 10;
    CVBundle red = PopupBundle(s);
    layer->AddPopupData(red);
    ASSERT_EQ(Build(), 1);
    int ax = 0, ay = 0;
    Screen(0, 0, &ax, &ay);
    EXPECT_EQ(At(ax, ay - 20), (std::vector<int>{255, 0, 0, 255}));
    s.colour = 0xFF00FF00u;
    CVBundle green = PopupBundle(s);
    layer->AddPopupData(green);
    ASSERT_EQ(Build(), 1);
    EXPECT_EQ(At(ax, ay - 20), (std::vector<int>{0, 255, 0, 255}));
}

// IsPressedOnPopup answers for a screen point without changing a state.
TEST_F(PopupLayerTest, IsPressedOnPopupChangesNothing) {
    PopupSpec s;
    CVBundle b = PopupBundle(s);
    layer->AddPopupData(b);
    ASSERT_EQ(Build(), 1);
    int ax = 0, ay = 0;
    Screen(0, 0, &ax, &ay);
    _tamor_vi::CVPoint in(ax, ay - 5), out(ax, ay + 5);
    EXPECT_EQ(layer->IsPressedOnPopup(status, in), 1);
    EXPECT_EQ(layer->IsPressedOnPopup(status, out), 0);
    EXPECT_EQ(Drawn()->m_popups[0].state, kPopupIdle);
    layer->m_bClickable = 0;
    EXPECT_EQ(layer->IsPressedOnPopup(status, in), 0);
}

}  // namespace
