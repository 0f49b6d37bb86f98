// Pixel probes of the headless renderer: colours, images, text, clipping,
// alpha, and GL content composed under a label.
#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "platform/clock/ProcessClock.h"
#include "platform/device/Device.h"
#include "platform/ui/Host.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/ScriptRunner.h"
#include "platform/ui/Window.h"

namespace tamor_platform {
namespace {

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        DisplayInfo d;
        d.width = 200;
        d.height = 300;
        d.scale = 1;
        Device::SetDisplay(d);
        host = HeadlessHost::Create(&error);
        ASSERT_TRUE(host) << error;
        Application::Shared().SetStatusBarHidden(true);
        window = std::make_shared<Window>(Screen::Main().Bounds());
        window->SetRootViewController(page);
        window->MakeKeyAndVisible();
        root().SetBackgroundColor(Color::White());
    }
    void TearDown() override {
        window.reset();
        page.reset();
        Application::Shared().SetStatusBarHidden(false);
        Device::SetDisplay(DisplayInfo{});
    }
    View& root() { return *page->view(); }
    // RGBA at an upright point.
    std::array<int, 4> At(int x, int y) {
        int w = 0, h = 0;
        const auto px = host->Snapshot(&w, &h);
        const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    static bool Near(std::array<int, 4> a, std::array<int, 4> b, int tol = 3) {
        for (int i = 0; i < 3; ++i)
            if (std::abs(a[i] - b[i]) > tol) return false;
        return true;
    }

    ManualClockScope clock{0};
    std::string error;
    std::unique_ptr<HeadlessHost> host;
    std::shared_ptr<ViewController> page = std::make_shared<ViewController>();
    std::shared_ptr<Window> window;
};

TEST_F(RenderTest, ColoursAlphaAndClipping) {
    auto red = std::make_shared<View>(Rect(10, 10, 50, 50));
    red->SetBackgroundColor(Color::Rgb(255, 0, 0));
    auto half = std::make_shared<View>(Rect(100, 10, 50, 50));
    half->SetBackgroundColor(Color::Rgb(0, 0, 255));
    half->SetAlpha(0.5f);
    auto clip = std::make_shared<View>(Rect(10, 100, 40, 40));
    clip->SetClipsToBounds(true);
    auto spill = std::make_shared<View>(Rect(20, 20, 60, 60));  // runs out of its parent
    spill->SetBackgroundColor(Color::Rgb(0, 255, 0));
    clip->AddSubview(spill);
    auto noclip = std::make_shared<View>(Rect(100, 100, 40, 40));
    auto spill2 = std::make_shared<View>(Rect(20, 20, 60, 60));
    spill2->SetBackgroundColor(Color::Rgb(0, 255, 0));
    noclip->AddSubview(spill2);
    for (auto& v : {red, half, clip, noclip}) root().AddSubview(v);

    // point, expected colour
    const struct {
        int x, y;
        std::array<int, 4> rgba;
    } probes[] = {
        {30, 30, {255, 0, 0, 255}},  {5, 5, {255, 255, 255, 255}},    {120, 30, {127, 127, 255, 255}},
        {40, 130, {0, 255, 0, 255}}, {55, 130, {255, 255, 255, 255}}, {150, 150, {0, 255, 0, 255}},
    };
    for (const auto& p : probes) EXPECT_TRUE(Near(At(p.x, p.y), p.rgba, 3)) << p.x << "," << p.y;
}

TEST_F(RenderTest, ContentOutsideTheClipTakesNoTexture) {
    auto picture = [] { return Image::Filled(Color::Rgb(0, 0, 255), Size{2, 2}); };
    // A clipping pager 100 points wide: its first page shows, the second
    // lies beside it out of sight; one picture lies off the screen, one
    // only partly on it.
    auto pager = std::make_shared<View>(Rect(0, 0, 100, 100));
    pager->SetClipsToBounds(true);
    auto shown = std::make_shared<ImageView>(Rect(0, 0, 100, 100), picture());
    auto beside = std::make_shared<ImageView>(Rect(100, 0, 100, 100), picture());
    pager->AddSubview(shown);
    pager->AddSubview(beside);
    auto offScreen = std::make_shared<ImageView>(Rect(250, 150, 40, 40), picture());
    auto partly = std::make_shared<ImageView>(Rect(180, 150, 40, 40), picture());
    for (auto& v : std::vector<std::shared_ptr<View>>{pager, offScreen, partly}) root().AddSubview(v);
    EXPECT_TRUE(Near(At(50, 50), {0, 0, 255, 255})) << "the shown page's picture";
    EXPECT_TRUE(Near(At(190, 170), {0, 0, 255, 255})) << "the part of the picture on the screen";
    EXPECT_EQ(host->renderer().CachedTextures(), 2u) << "only the shown page and the partly shown picture";
    // Scrolled into sight, the second page is drawn with its own texture.
    pager->SetBounds(Rect(100, 0, 100, 100));
    EXPECT_TRUE(Near(At(50, 50), {0, 0, 255, 255}));
    EXPECT_EQ(host->renderer().CachedTextures(), 3u);
}

TEST_F(RenderTest, ImagesAndText) {
    // A 2x2 image of four colours, stretched to 40x40.
    std::vector<uint8_t> px = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 0, 255};
    auto img = std::make_shared<ImageView>(Rect(10, 10, 40, 40), Image::FromPixels(2, 2, 1, px));
    root().AddSubview(img);
    auto label = std::make_shared<Label>(Rect(10, 100, 180, 40), "界面");
    label->SetFont("", 30);
    root().AddSubview(label);
    EXPECT_TRUE(Near(At(15, 15), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(At(45, 15), {0, 255, 0, 255}));
    EXPECT_TRUE(Near(At(15, 45), {0, 0, 255, 255}));
    EXPECT_TRUE(Near(At(45, 45), {255, 255, 0, 255}));
    // Text leaves dark pixels inside the label's left part and none right of it.
    int w = 0, h = 0;
    const auto shot = host->Snapshot(&w, &h);
    int dark = 0, darkRight = 0;
    for (int y = 100; y < 140; ++y)
        for (int x = 10; x < 190; ++x)
            if (shot[(static_cast<size_t>(y) * w + x) * 4] < 100) (x < 80 ? dark : darkRight)++;
    EXPECT_GT(dark, 50);
    EXPECT_EQ(darkRight, 0);
    // Changing the text redraws the cached texture.
    label->SetText("");
    EXPECT_TRUE(Near(At(25, 120), {255, 255, 255, 255}));
}

TEST(LabelShadow, TheTextAgainAtTheOffsetInTheShadowsColourBeneathTheText) {
    // The label alone, then with a red shadow 5 right and 3 down: every
    // pixel of the text keeps its look, and the shadow is the text's shape
    // moved by the offset, showing red where the text does not cover it.
    auto label = std::make_shared<Label>(Rect(0, 0, 60, 44), "8");
    label->SetFont("", 30);
    const ImageRef plain = label->Capture();
    label->SetShadowColor(Color{1, 0, 0, 1});
    label->SetShadowOffset(Size{5, 3});
    const ImageRef shadowed = label->Capture();
    ASSERT_TRUE(plain && shadowed);
    const int w = plain->pixelWidth(), h = plain->pixelHeight();
    const int dx = static_cast<int>(5 * plain->scale()), dy = static_cast<int>(3 * plain->scale());
    auto px = [w](const ImageRef& img, int x, int y) { return &img->pixels()[(static_cast<size_t>(y) * w + x) * 4]; };
    auto solid = [&](const ImageRef& img, int x, int y) {
        return x >= 0 && y >= 0 && x < w && y < h && px(img, x, y)[3] > 200;
    };
    int text = 0, red = 0, misplaced = 0, missing = 0, changed = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = px(shadowed, x, y);
            const bool isRed = p[3] > 200 && p[0] > 200 && p[1] < 60 && p[2] < 60;
            // Opaque text hides what lies beneath it.
            if (px(plain, x, y)[3] == 255) {
                ++text;
                if (!std::equal(p, p + 4, px(plain, x, y))) ++changed;
            }
            if (isRed) {
                ++red;
                if (x < dx || y < dy || px(plain, x - dx, y - dy)[3] == 0) ++misplaced;
            }
            // A solid text pixel moved onto a clear pixel shows red.
            if (solid(plain, x - dx, y - dy) && px(plain, x, y)[3] == 0 && !isRed) ++missing;
        }
    EXPECT_GT(text, 50);
    EXPECT_GT(red, 50);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(misplaced, 0);
    EXPECT_EQ(missing, 0);
    // A clear shadow colour draws nothing more.
    label->SetShadowColor(Color::Clear());
    EXPECT_EQ(label->Capture()->pixels(), plain->pixels());
}

TEST_F(RenderTest, GLContentUnderALabel) {
    auto map = std::make_shared<GLContentView>(Rect(0, 0, 200, 150));
    int calls = 0;
    map->SetDrawCallback([&](int w, int h) {
        ++calls;
        EXPECT_EQ(w, 200);
        EXPECT_EQ(h, 150);
        glClearColor(0, 0.5f, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // A yellow square in the bottom-left quarter of GL's own picture.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrthof(0, 1, 0, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        const GLfloat quad[] = {0, 0, 0.5f, 0, 0, 0.5f, 0.5f, 0.5f};
        glColor4f(1, 1, 0, 1);
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(2, GL_FLOAT, 0, quad);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisableClientState(GL_VERTEX_ARRAY);
    });
    root().AddSubview(map);
    auto label = std::make_shared<Label>(Rect(100, 20, 80, 30));
    label->SetBackgroundColor(Color::Rgb(255, 0, 255));
    root().AddSubview(label);
    EXPECT_TRUE(Near(At(150, 10), {0, 127, 255, 255}, 4));  // GL clear colour
    EXPECT_TRUE(Near(At(20, 140), {255, 255, 0, 255}));     // GL bottom-left is the view's bottom-left
    EXPECT_TRUE(Near(At(150, 35), {255, 0, 255, 255}));     // the label over it
    EXPECT_TRUE(Near(At(100, 200), {255, 255, 255, 255}));  // the page below
    EXPECT_GE(calls, 1);
}

// A screen on the desktop draws only when drawing would show something
// new: each change below, made after a frame, asks for the next one; the
// frame drawn, nothing is asked until the next change.
TEST_F(RenderTest, AFrameIsAskedForOnlyAfterAChange) {
    auto box = std::make_shared<View>(Rect(10, 10, 50, 50));
    box->SetBackgroundColor(Color::Rgb(255, 0, 0));
    auto label = std::make_shared<Label>(Rect(10, 100, 120, 30));
    label->SetText("甲");
    auto hidden = std::make_shared<View>(Rect(100, 10, 20, 20));
    hidden->SetHidden(true);
    for (auto& v : {box, std::static_pointer_cast<View>(label), hidden}) root().AddSubview(v);
    Renderer& r = host->renderer();
    EXPECT_TRUE(r.SceneChanged());  // nothing drawn yet
    host->Present();
    EXPECT_FALSE(r.SceneChanged());
    RunLoop::Main().RunFor(500);  // time alone changes nothing
    EXPECT_FALSE(r.SceneChanged());

    // what changes
    const struct {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"colour", [&] { box->SetBackgroundColor(Color::Rgb(0, 0, 255)); }},
        {"alpha", [&] { box->SetAlpha(0.5f); }},
        {"moved",
         [&] {
             box->SetCenter({80, 80});
         }},
        {"resized", [&] { box->SetBounds(Rect(0, 0, 30, 30)); }},
        {"turned", [&] { box->SetTransform(Transform::Rotation(0.3)); }},
        {"shown", [&] { hidden->SetHidden(false); }},
        {"text", [&] { label->SetText("乙"); }},
        {"redrawn", [&] { label->SetNeedsDisplay(); }},
        {"view added", [&] { box->AddSubview(std::make_shared<View>(Rect(0, 0, 5, 5))); }},
        {"view removed", [&] { box->subviews().front()->RemoveFromSuperview(); }},
        {"order", [&] { root().BringSubviewToFront(box.get()); }},
        {"turned sideways", [&] { Application::Shared().SetOrientation(kLandscapeRight, true); }},
        {"upright again", [&] { Application::Shared().SetOrientation(kPortrait, true); }},
    };
    for (const auto& c : cases) {
        c.change();
        EXPECT_TRUE(r.SceneChanged()) << c.what;
        host->Present();
        EXPECT_FALSE(r.SceneChanged()) << "after " << c.what;
    }

    // An animation asks for every frame until it ends.
    View::Animate(300, [&] { box->SetAlpha(1); });
    RunLoop::Main().RunFor(100);
    host->Present();
    EXPECT_TRUE(r.SceneChanged());
    RunLoop::Main().RunFor(400);
    host->Present();
    EXPECT_FALSE(View::AnimationsRunning());
    EXPECT_FALSE(r.SceneChanged());
}

TEST_F(RenderTest, LandscapeShotIsUpright) {
    auto corner = std::make_shared<View>(Rect(0, 0, 20, 20));
    corner->SetBackgroundColor(Color::Rgb(255, 0, 0));
    root().AddSubview(corner);
    Application::Shared().SetOrientation(kLandscapeRight, true);
    int w = 0, h = 0;
    const auto shot = host->Snapshot(&w, &h);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 200);
    EXPECT_EQ(root().bounds().size, (Size{300, 200}));
    EXPECT_TRUE(
        Near({shot[(5 * w + 5) * 4], shot[(5 * w + 5) * 4 + 1], shot[(5 * w + 5) * 4 + 2], 255}, {255, 0, 0, 255}));
    Application::Shared().SetOrientation(kPortrait, true);
}

// tap-text taps the text only where the finger would meet its view (or the
// button the text sits on); a view over it fails the line and is named.
TEST_F(RenderTest, TapTextFailsWhereAnotherViewTakesTheTouch) {
    // Columns: the text is the button's title or a label on it (its
    // interaction on or off), a label covers the button; whether the line
    // succeeds, what the error names.
    struct Case {
        bool labelOnButton, labelInteraction, covered, ok;
        const char* names;
    };
    const Case cases[] = {
        {false, true, false, true, ""},
        {false, true, true, false, "the touch goes to Label \"广告\""},
        {true, false, false, true, ""},
        {true, true, false, true, ""},
        {true, false, true, false, "the touch goes to Label \"广告\""},
    };
    for (const Case& c : cases) {
        auto button = std::make_shared<Button>(Rect(20, 40, 160, 44));
        int taps = 0;
        button->AddTarget(this, kTouchUpInside, [&taps](Control&, unsigned) { ++taps; });
        if (c.labelOnButton) {
            auto label = std::make_shared<Label>(Rect(10, 5, 140, 34), "前往");
            label->SetUserInteractionEnabled(c.labelInteraction);
            button->AddSubview(label);
        } else {
            button->SetTitle("前往");
        }
        root().AddSubview(button);
        // A label over the button takes its touches only when its owner
        // turned them on (a plain one lets them through).
        auto cover = std::make_shared<Label>(Rect(0, 30, 200, 70), "广告");
        cover->SetUserInteractionEnabled(true);
        if (c.covered) root().AddSubview(cover);
        ScriptRunner runner(*host, "", false);
        std::string why;
        ASSERT_TRUE(runner.Parse("tap-text 前往\n", &why)) << why;
        EXPECT_EQ(runner.Run(&why), c.ok) << why;
        EXPECT_EQ(taps, c.ok ? 1 : 0) << c.labelOnButton << c.covered;
        if (!c.ok) {
            EXPECT_NE(why.find("line 1: \"前往\" is covered at 100,62"), std::string::npos) << why;
            EXPECT_NE(why.find(c.names), std::string::npos) << why;
        }
        button->RemoveFromSuperview();
        cover->RemoveFromSuperview();
    }
}

// tap-text takes alternatives as wait-text does: a tab whose title counts
// what is under it is tapped whatever the count has become, the first
// alternative shown wins, and none shown fails the line naming them all.
TEST_F(RenderTest, TapTextTakesTheFirstAlternativeShown) {
    // Columns: the title shown, the line's text; whether it succeeds.
    struct Case {
        const char* title;
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"下载管理", "下载管理|下载管理(1)", true},
        {"下载管理(1)", "下载管理|下载管理(1)", true},
        {"下载管理(2)", "下载管理|下载管理(1)", false},
        {"下载管理(1)", "下载管理", false},
    };
    for (const Case& c : cases) {
        auto button = std::make_shared<Button>(Rect(20, 40, 160, 44));
        int taps = 0;
        button->AddTarget(this, kTouchUpInside, [&taps](Control&, unsigned) { ++taps; });
        button->SetTitle(c.title);
        root().AddSubview(button);
        ScriptRunner runner(*host, "", false);
        std::string why;
        ASSERT_TRUE(runner.Parse(std::string("tap-text ") + c.text + "\n", &why)) << why;
        EXPECT_EQ(runner.Run(&why), c.ok) << c.title << " " << c.text << ": " << why;
        EXPECT_EQ(taps, c.ok ? 1 : 0) << c.title << " " << c.text;
        if (!c.ok)
            EXPECT_NE(why.find(std::string("no visible view shows \"") + c.text + "\""), std::string::npos) << why;
        button->RemoveFromSuperview();
    }
}

// The status-bar strip shows the network and the time of the program's
// clock, light text on a dark bar, in the picture (upright in landscape)
// and in the dump; the page starts below it.
TEST_F(RenderTest, StatusBarShowsTheClockAndTheNetwork) {
    // Columns: TAMOR_NETWORK, orientation, clock reading (ms); the time and
    // the network shown.
    struct Case {
        const char* network;
        int orientation;
        uint64_t ms;
        const char* time;
        const char* shown;
    };
    const Case cases[] = {
        {"wifi", kPortrait, (9 * 3600 + 41 * 60) * 1000ull, "09:41", "WiFi"},
        {"mobile", kPortrait, (9 * 3600 + 42 * 60 + 59) * 1000ull, "09:42", "4G"},
        {"none", kLandscapeRight, (23 * 3600 + 5 * 60) * 1000ull, "23:05", ""},
    };
    const char* had = std::getenv("TAMOR_NETWORK");
    const std::string saved = had ? had : "";
    Application::Shared().SetStatusBarHidden(false);
    for (const Case& c : cases) {
        setenv("TAMOR_NETWORK", c.network, 1);
        ProcessClock::Set(c.ms);
        Application::Shared().SetOrientation(c.orientation, true);
        int w = 0, h = 0;
        const auto shot = host->Snapshot(&w, &h);
        int black = 0, light = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = &shot[(static_cast<size_t>(y) * w + x) * 4];
                if (p[0] < 20 && p[1] < 20 && p[2] < 20) ++black;
                if (p[0] > 150 && p[1] > 150 && p[2] > 150) ++light;
            }
        EXPECT_EQ(black, 0) << c.time;
        EXPECT_GT(light, 20) << c.time;
        EXPECT_TRUE(Near(At(w / 2, 25), {255, 255, 255, 255})) << c.time;
        ScriptRunner runner(*host, "", false);
        const std::string dump = runner.DumpJson();
        EXPECT_NE(dump.find("\"class\":\"StatusBar\""), std::string::npos);
        EXPECT_NE(dump.find(std::string("\"text\":\"") + c.time + "\""), std::string::npos) << dump;
        for (const char* net : {"WiFi", "4G"})
            EXPECT_EQ(dump.find(std::string("\"text\":\"") + net + "\"") != std::string::npos,
                      std::string(net) == c.shown)
                << net << " " << dump;
    }
    Application::Shared().SetOrientation(kPortrait, true);
    if (had)
        setenv("TAMOR_NETWORK", saved.c_str(), 1);
    else
        unsetenv("TAMOR_NETWORK");
}

// wait-idle goes on while the program says it is busy, until it has been
// quiet for the settle time, and never past its bound; every shot line is
// reported, also without a shot folder.
TEST_F(RenderTest, WaitIdleWaitsForTheProgramToSettle) {
    // Columns: busy until (ms after the start), settle ms; when the shot
    // after wait-idle is taken.
    struct Case {
        uint64_t busyUntil, settle, shotAt;
    };
    const Case cases[] = {
        {0, 0, 0},          // never busy: at once
        {300, 200, 500},    // busy 300 ms, then 200 ms quiet
        {100000, 0, 5000},  // always busy: the bound
    };
    for (const Case& c : cases) {
        ProcessClock::Set(1000);
        ScriptRunner runner(*host, "", false);
        runner.busy = [&c] { return ProcessClock::NowMs() < 1000 + c.busyUntil; };
        runner.settleMs = c.settle;
        std::vector<std::pair<std::string, uint64_t>> shots;
        runner.onShot = [&](const std::string& name) { shots.emplace_back(name, ProcessClock::NowMs() - 1000); };
        std::string why;
        ASSERT_TRUE(runner.Parse("wait-idle\nshot settled\n", &why)) << why;
        ASSERT_TRUE(runner.Run(&why)) << why;
        ASSERT_EQ(shots.size(), 1u);
        EXPECT_EQ(shots[0].first, "settled");
        EXPECT_GE(shots[0].second, c.shotAt) << c.busyUntil;
        EXPECT_LE(shots[0].second, c.shotAt + 40) << c.busyUntil;
    }
}

// wait-text, wait-view and wait-page turn the run loop until what they wait
// for shows, and fail the line once their time has run out; tap-view taps
// the N-th visible view of a class, tag or picture.
TEST_F(RenderTest, WaitsForTextViewAndPageWithinTheirTime) {
    // Columns: the line; whether it succeeds; what its error says (or, for a
    // tap-view, which button it tapped).
    struct Case {
        const char* line;
        bool ok;
        const char* said;
    };
    const Case cases[] = {
        {"wait-text 加载 1000", true, ""},
        {"wait-text 没有|3/5 1000", true, ""},
        {"wait-text 网络不可用 1000", true, ""},  // the alert's message
        {"wait-text 没有 200", false, "line 1: no visible text contains \"没有\" after 200 ms"},
        {"wait-view #7 1000", true, ""},
        {"wait-view @pin 1000", true, ""},
        {"wait-view Switch 100", false, "line 1: no visible view matches \"Switch\" after 100 ms"},
        {"wait-page ViewController 10", true, ""},
        {"wait-page QHome 50", false, "line 1: the page on top is \"ViewController\", not \"QHome\", after 50 ms"},
        {"wait-view #7 1000\ntap-view Button 2", true, "second"},
        {"wait-view #7 1000\ntap-view @pin", true, "first"},
        {"wait-view #7 1000\ntap-view Button 3", false, "line 2: only 2 visible views match \"Button\""},
        {"tap-view #99", false, "line 1: no visible view matches \"#99\""},
    };
    for (const Case& c : cases) {
        ProcessClock::Set(1000);
        std::string tapped;
        std::shared_ptr<AlertView> alert;
        std::vector<ViewRef> added;
        RunLoop::Main().PerformAfter("show", 300, [&] {
            added.push_back(std::make_shared<Label>(Rect(10, 10, 180, 20), "正在加载 3/5"));
            const char* names[] = {"first", "second", "hidden"};
            for (int i = 0; i < 3; ++i) {
                auto b = std::make_shared<Button>(Rect(10, 40 + 50 * i, 80, 40));
                if (i == 0) b->SetBackgroundImage(Image::Filled(Color::Rgb(0, 0, 255), {4, 4}, 1)->Renamed("pin"));
                b->SetTag(7 + i);
                b->SetHidden(i == 2);
                b->AddTarget(this, kTouchUpInside, [&tapped, n = names[i]](Control&, unsigned) { tapped = n; });
                added.push_back(b);
            }
            for (auto& v : added) root().AddSubview(v);
            alert = std::make_shared<AlertView>("", "网络不可用", std::vector<std::string>{"确定"});
            if (std::string(c.line).find("网络") != std::string::npos) alert->Show();
        });
        ScriptRunner runner(*host, "", false);
        std::string why;
        ASSERT_TRUE(runner.Parse(c.line, &why)) << why;
        EXPECT_EQ(runner.Run(&why), c.ok) << c.line << ": " << why;
        if (!c.ok) EXPECT_NE(why.find(c.said), std::string::npos) << c.line << ": " << why;
        if (std::string(c.line).find("tap-view") != std::string::npos && c.ok) EXPECT_EQ(tapped, c.said) << c.line;
        if (std::string(c.line).find("网络") != std::string::npos) {
            const std::string dump = runner.DumpJson();
            EXPECT_NE(dump.find("\"message\":\"网络不可用\""), std::string::npos);
            EXPECT_NE(dump.find("\"tag\":7,"), std::string::npos);
            EXPECT_NE(dump.find("\"image\":\"pin\""), std::string::npos) << "a button shows its background";
        }
        RunLoop::Main().CancelPerforms("show");
        if (alert) alert->Dismiss(-1, false);
        for (auto& v : added) v->RemoveFromSuperview();
    }
    // Bad lines are refused before anything runs.
    for (const char* bad : {"wait-text 5", "wait-text 加载", "wait-view # 10", "wait-view @ 10", "tap-view Button 0",
                            "wait-page X", "tap-view"}) {
        ScriptRunner runner(*host, "", false);
        std::string why;
        EXPECT_FALSE(runner.Parse(bad, &why)) << bad;
    }
}

// A fade of a red panel turning blue shows both halves mixed at half time
// and the blue alone at the end; a rich-text label draws each run in its
// colour.
TEST_F(RenderTest, FadeAndRichTextInPixels) {
    auto panel = std::make_shared<View>(Rect(20, 20, 100, 60));
    panel->SetBackgroundColor(Color::Rgb(255, 0, 0));
    root().AddSubview(panel);
    View::Transition fade;
    fade.durationMs = 300;
    fade.curve = View::Curve::Linear;
    panel->AddTransition("fade", fade);
    panel->SetBackgroundColor(Color::Rgb(0, 0, 255));
    RunLoop::Main().RunFor(150);
    EXPECT_TRUE(Near(At(70, 50), {128, 0, 127, 255}, 8)) << At(70, 50)[0] << "," << At(70, 50)[2];
    RunLoop::Main().RunFor(200);
    EXPECT_TRUE(Near(At(70, 50), {0, 0, 255, 255}));
    panel->RemoveFromSuperview();

    auto label = std::make_shared<RichTextLabel>(
        Rect(10, 100, 180, 40), "<font size=30 color='#ff0000'>国国</font><font size=30 color='#00ff00'>国国</font>");
    root().AddSubview(label);
    const Size fit = label->OptimumSize();
    label->SetFrame(Rect(10, 100, fit.width, fit.height));
    // Count the pixels of each colour over the label's left and right halves.
    int w = 0, h = 0;
    const auto px = host->Snapshot(&w, &h);
    int red[2] = {0, 0}, green[2] = {0, 0};
    for (int y = 100; y < 100 + static_cast<int>(fit.height); ++y)
        for (int x = 10; x < 10 + static_cast<int>(fit.width); ++x) {
            const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            const int half = x < 10 + fit.width / 2 ? 0 : 1;
            if (p[0] > 150 && p[1] < 100) ++red[half];
            if (p[1] > 150 && p[0] < 100) ++green[half];
        }
    EXPECT_GT(red[0], 50);
    EXPECT_GT(green[1], 50);
    EXPECT_EQ(red[1], 0);
    EXPECT_EQ(green[0], 0);
}

// wait-engine turns the run loop until the start is over, and fails once
// its bound has passed.
TEST_F(RenderTest, WaitEngineWaitsForTheStartWithinItsBound) {
    // Columns: starting until (ms after the start), bound; whether the run
    // succeeds, when the shot is taken.
    struct Case {
        uint64_t startingUntil, bound;
        bool ok;
        uint64_t shotAt;
    };
    const Case cases[] = {{0, 1000, true, 0}, {400, 1000, true, 400}, {5000, 1000, false, 0}};
    for (const Case& c : cases) {
        ProcessClock::Set(1000);
        ScriptRunner runner(*host, "", false);
        runner.starting = [&c] { return ProcessClock::NowMs() < 1000 + c.startingUntil; };
        runner.startMaxMs = c.bound;
        std::vector<uint64_t> shots;
        runner.onShot = [&](const std::string&) { shots.push_back(ProcessClock::NowMs() - 1000); };
        std::string why;
        ASSERT_TRUE(runner.Parse("wait-engine\nshot home\n", &why)) << why;
        EXPECT_EQ(runner.Run(&why), c.ok) << c.startingUntil;
        if (!c.ok) {
            EXPECT_NE(why.find("line 1: still starting"), std::string::npos) << why;
            EXPECT_TRUE(shots.empty());
            continue;
        }
        ASSERT_EQ(shots.size(), 1u);
        EXPECT_GE(shots[0], c.shotAt);
        EXPECT_LE(shots[0], c.shotAt + 40);
    }
    std::string why;
    ScriptRunner runner(*host, "", false);
    EXPECT_FALSE(runner.Parse("wait-engine 5\n", &why));
}

// The user ending the program (its window closed, or SIGTERM, which the
// window reports the same way) ends the waiting line at once and the script
// with it, as "quit" does: no failure, and no line after it runs.
TEST_F(RenderTest, TheUsersEndStopsTheScriptInTheMiddleOfAWait) {
    const char* const waits[] = {"wait 60000", "wait-text 不会出现 60000", "wait-page NoSuchPage 60000", "wait-engine"};
    for (const char* wait : waits) {
        SCOPED_TRACE(wait);
        ProcessClock::Set(1000);
        ScriptRunner runner(*host, "", false);
        runner.starting = [] { return true; };  // an engine that never comes up
        runner.startMaxMs = 60000;
        bool ended = false;
        RunLoop::Main().PerformAfter("render-test-end", 300, [&ended] { ended = true; });
        runner.stopRequested = [&ended] { return ended; };
        int shots = 0;
        runner.onShot = [&shots](const std::string&) { ++shots; };
        std::string why;
        ASSERT_TRUE(runner.Parse(std::string(wait) + "\nshot after\n", &why)) << why;
        EXPECT_TRUE(runner.Run(&why)) << why;
        EXPECT_TRUE(runner.quitSeen());
        EXPECT_EQ(shots, 0);
        EXPECT_LT(ProcessClock::NowMs() - 1000, 1000u) << "the wait went on after the end";
        RunLoop::Main().CancelPerforms("render-test-end");
    }
}

// A shot's own time does not pass for the program's timers and delayed
// performs: a count-down goes on where it stood before the picture.
TEST_F(RenderTest, AShotsTimeDoesNotPassForTheProgramsTimers) {
    ProcessClock::Set(1000);
    std::vector<uint64_t> fired;
    RunLoop& loop = RunLoop::Main();
    const RunLoop::Id timer = loop.AddTimer(1000, true, [&] { fired.push_back(ProcessClock::NowMs() - 1000); });
    loop.PerformAfter("render-test", 1500, [&] { fired.push_back(ProcessClock::NowMs() - 1000 + 1); });
    ScriptRunner runner(*host, "", false);
    // The first picture takes 3 s of the clock, the second none.
    runner.onShot = [](const std::string& name) {
        if (name == "slow") ProcessClock::Set(ProcessClock::NowMs() + 3000);
    };
    std::string why;
    ASSERT_TRUE(runner.Parse("wait 600\nshot slow\nwait 1000\nshot quick\nwait 600\n", &why)) << why;
    ASSERT_TRUE(runner.Run(&why)) << why;
    loop.CancelTimer(timer);
    // Due at 1000 and 1500 ms of the program's time, which the slow shot
    // put 3 s behind the clock; the timer then every second.
    EXPECT_EQ(fired, (std::vector<uint64_t>{4000, 4501, 5000})) << ::testing::PrintToString(fired);
}

// On a machine drawing a frame in 300 ms, a wait's bound is the program's
// time as well: text the program shows after 600 ms of its own time is
// found within a wait of 1,000 ms (1.8 s of the clock), and text that never
// comes still fails.
TEST_F(RenderTest, AWaitsBoundIsTheProgramsTimeOnSlowFrames) {
    RunLoop& loop = RunLoop::Main();
    for (const char* line : {"wait-text 出现 1000", "wait-text 从不 1000"}) {
        SCOPED_TRACE(line);
        ProcessClock::Set(1000);
        auto label = std::make_shared<Label>(Rect(10, 10, 180, 20), "");
        root().AddSubview(label);
        loop.PerformAfter("render-test", 600, [label] { label->SetText("出现了"); });
        const auto slow = loop.AddDisplayLink(1, [](uint64_t now) { ProcessClock::Set(now + 300); });
        ScriptRunner runner(*host, "", false);
        std::string why;
        ASSERT_TRUE(runner.Parse(line, &why)) << why;
        const uint64_t start = ProcessClock::NowMs();
        const bool found = runner.Run(&why);
        loop.RemoveDisplayLink(slow);
        loop.CancelPerforms("render-test");
        label->RemoveFromSuperview();
        if (std::string(line).find("出现") != std::string::npos) {
            EXPECT_TRUE(found) << why;
            EXPECT_GT(ProcessClock::NowMs() - start, 1000u) << "found after more than the bound's clock time";
        } else {
            EXPECT_FALSE(found);
            EXPECT_NE(why.find("no visible text contains \"从不\" after 1000 ms"), std::string::npos) << why;
        }
    }
}

// A page laid out for 320x480 points on a 768x1024 display: magnified by
// 1024 / 480, centred between black bars, in both orientations; a pointer
// on the display lands on the view drawn under it.
class MagnifiedScreenTest : public ::testing::Test {
protected:
    class AnyWay : public ViewController {
    public:
        bool ShouldAutorotate(int) const override { return true; }
    };
    void SetUp() override {
        DisplayInfo d;
        d.width = 768;
        d.height = 1024;
        d.scale = 1;
        Device::SetDisplay(d);
        Screen::Main().SetLayoutSize({320, 480});
        Application::Shared().SetStatusBarHidden(true);
        host = HeadlessHost::Create(&error);
        ASSERT_TRUE(host) << error;
        window = View::Make<Window>(Screen::Main().Bounds());
        window->SetRootViewController(page);
        window->MakeKeyAndVisible();
        page->view()->SetBackgroundColor(Color::Rgb(255, 0, 0));
        corner = std::make_shared<Button>(Rect(0, 0, 40, 40));
        corner->SetBackgroundColor(Color::Rgb(0, 0, 255));
        page->view()->AddSubview(corner);
    }
    void TearDown() override {
        Application::Shared().SetOrientation(kPortrait, true);
        window.reset();
        page.reset();
        Application::Shared().SetStatusBarHidden(false);
        Screen::Main().SetLayoutSize({});
        Device::SetDisplay(DisplayInfo{});
    }
    std::array<int, 3> At(const std::vector<uint8_t>& px, int w, int x, int y) {
        const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
        return {p[0], p[1], p[2]};
    }

    ManualClockScope clock{0};
    std::string error;
    std::unique_ptr<HeadlessHost> host;
    std::shared_ptr<ViewController> page = std::make_shared<AnyWay>();
    std::shared_ptr<Window> window;
    std::shared_ptr<Button> corner;
};

TEST_F(MagnifiedScreenTest, ThePagesFillTheDisplayBetweenBars) {
    const double k = 1024.0 / 480;
    EXPECT_EQ(Screen::Main().Bounds().size, (Size{320, 480}));
    EXPECT_DOUBLE_EQ(Screen::Main().scale(), k);
    const std::array<int, 3> black{0, 0, 0}, red{255, 0, 0}, blue{0, 0, 255};
    int w = 0, h = 0;
    auto px = host->Snapshot(&w, &h);
    ASSERT_EQ(w, 768);
    ASSERT_EQ(h, 1024);
    const double bar = (768 - 320 * k) / 2;  // 42.7 pixels
    // x, y, colour
    const struct {
        double x, y;
        std::array<int, 3> rgb;
    } portrait[] = {
        {bar - 2, 500, black},       {bar + 2, 500, red},
        {bar + 2, 20 * k, blue},     {bar + 40 * k - 2, 40 * k - 2, blue},
        {bar + 40 * k + 2, 2, red},  {768 - bar - 2, 500, red},
        {768 - bar + 2, 500, black}, {384, 1022, red},
    };
    for (const auto& p : portrait) EXPECT_EQ(At(px, w, (int)p.x, (int)p.y), p.rgb) << p.x << "," << p.y;
    EXPECT_EQ(Screen::Main().ViewAt(Screen::Main().DisplayToUpright({bar + 20 * k, 20 * k})), corner.get());
    EXPECT_NE(Screen::Main().ViewAt(Screen::Main().DisplayToUpright({bar + 45 * k, 20 * k})), corner.get());

    // Turned: the 480x320 upright layout fills the width, bars above and below.
    Application::Shared().SetOrientation(kLandscapeRight);
    px = host->Snapshot(&w, &h);
    ASSERT_EQ(w, 1024);
    ASSERT_EQ(h, 768);
    const Point topLeft = Screen::Main().DisplayToUpright({0, bar});
    EXPECT_NEAR(topLeft.x, 0, 1e-9);
    EXPECT_NEAR(topLeft.y, 0, 1e-9);
    const struct {
        double x, y;
        std::array<int, 3> rgb;
    } landscape[] = {
        {500, bar - 2, black},     {500, bar + 2, red},         {2, bar + 2, blue},
        {500, 768 - bar - 2, red}, {500, 768 - bar + 2, black},
    };
    for (const auto& p : landscape) EXPECT_EQ(At(px, w, (int)p.x, (int)p.y), p.rgb) << p.x << "," << p.y;
}

}  // namespace
}  // namespace tamor_platform
