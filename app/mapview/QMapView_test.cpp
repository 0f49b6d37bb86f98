// The shared map view: its display link (started by engine message 39 or a
// page, at the guidance page's slower rate), the overlays and the
// delegate's drawing after each frame, the background flag the map control
// asks for, and the drawing surface's framebuffer over a headless GL
// context.
#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <GLES/gl.h>
#include <GLES/glext.h>

#include <memory>
#include <string>
#include <vector>

#include "app/mapview/QMapModel.h"
#include "app/mapview/QMapView.h"
#include "framework/mapcontrol/MapView.h"
#include "logic/src/AppMan.h"
#include "logic/src/navi_logic_msg.h"
#include "platform/clock/ProcessClock.h"
#include "platform/device/Device.h"
#include "platform/ui/Host.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/Window.h"
#include "testsupport/gl/HeadlessGL.h"
#include "testsupport/logicmap/RecordingMapControl.h"
#include "vi/vos/vsi/VMsg.h"

namespace {

using tamor_platform::Rect;
using tamor_platform::RunLoop;

struct CountingOverlay : QBaseOverlay {
    explicit CountingOverlay(bool shown) : shown(shown) {}
    bool shown;
    int draws = 0;
    bool isShow() override { return shown; }
    void draw() override { ++draws; }
};

struct DrawingDelegate : QBaseMapViewDelegate {
    int runDraws = 0;
    void runDraw() override { ++runDraws; }
};

void PostEngineMessage(unsigned id, unsigned wParam, int lParam) {
    const _tamor_vi::_MsgParam_t m{id, wParam, lParam};
    tamor_platform::NotificationCenter::Default().Post(navi::kNotificationBasemapEngine, &m);
}

// The shared view is one for the whole process: each test starts it idle,
// in the foreground, without delegate or overlays.
class MapViewTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    void Reset() {
        view->stopAnimation();
        view->setIsBackground(false);
        view->setDelegate(nullptr);
        for (const auto& o : view->overlays()) view->removeOverLay(o);
        QMapView::setTopPageClassProvider(nullptr);
    }
    tamor_platform::ManualClockScope clock{1000};
    QMapView* view = QMapView::getInstance();
};

TEST_F(MapViewTest, StartingTwiceKeepsOneDisplayLink) {
    const int before = view->displayLinksCreated();
    view->startAnimation();
    view->startAnimation();
    EXPECT_TRUE(view->isAnimating());
    EXPECT_EQ(view->displayLinksCreated(), before + 1);
    EXPECT_TRUE(RunLoop::Main().Animating());
    // Frames come from the link while it runs, and stop with it.
    const uint64_t frames = view->framesDrawn();
    RunLoop::Main().RunFor(1000);
    EXPECT_GE(view->framesDrawn(), frames + 29);  // every second frame of 60 a second
    EXPECT_LE(view->framesDrawn(), frames + 31);
    view->stopAnimation();
    EXPECT_FALSE(view->isAnimating());
    EXPECT_FALSE(RunLoop::Main().Animating());
    const uint64_t stopped = view->framesDrawn();
    RunLoop::Main().RunFor(500);
    EXPECT_EQ(view->framesDrawn(), stopped);
}

// Pages found by their class names.
struct GuidancePage : tamor_platform::ViewController {
    TAMOR_UI_CONTROLLER(QNaviViewController)
};
struct MapPickPage : tamor_platform::ViewController {
    TAMOR_UI_CONTROLLER(QMapPickViewController)
};

TEST_F(MapViewTest, GuidancePageOnTopDrawsEveryFourthFrameOthersEverySecond) {
    std::shared_ptr<tamor_platform::Window> window =
        tamor_platform::View::Make<tamor_platform::Window>(tamor_platform::Screen::Main().Bounds());
    // top page, frame interval
    const struct {
        std::shared_ptr<tamor_platform::ViewController> top;
        int interval;
    } cases[] = {
        {std::make_shared<GuidancePage>(), 4},
        {std::make_shared<MapPickPage>(), 2},
        {std::make_shared<tamor_platform::ViewController>(), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.top->ClassName());
        auto nav = std::make_shared<tamor_platform::NavigationController>(c.top);
        window->SetRootViewController(nav);
        window->MakeKeyAndVisible();
        view->startAnimation();
        EXPECT_EQ(view->frameInterval(), c.interval);
        view->stopAnimation();
    }
    window->SetRootViewController(nullptr);
    // The application's own stack can answer instead of the key window.
    QMapView::setTopPageClassProvider([] { return std::string("QNaviViewController"); });
    view->startAnimation();
    EXPECT_EQ(view->frameInterval(), 4);
}

TEST_F(MapViewTest, OverlaysAndTheDelegateDrawAfterEachFrame) {
    auto shown = std::make_shared<CountingOverlay>(true);
    auto hidden = std::make_shared<CountingOverlay>(false);
    EXPECT_FALSE(view->removeOverLay(shown)) << "never added";
    EXPECT_TRUE(view->addOverLay(nullptr));
    EXPECT_TRUE(view->overlays().empty());
    EXPECT_TRUE(view->addOverLay(shown));
    EXPECT_TRUE(view->addOverLay(hidden));
    DrawingDelegate delegate;
    view->setDelegate(&delegate);
    EXPECT_EQ(view->tapDetectingView()->delegate(), &delegate);

    view->drawFrame();
    view->drawFrame();
    EXPECT_EQ(shown->draws, 2);
    EXPECT_EQ(hidden->draws, 0);
    EXPECT_EQ(delegate.runDraws, 2);

    EXPECT_TRUE(view->removeOverLay(shown));
    EXPECT_FALSE(view->removeOverLay(shown));
    view->drawFrame();
    EXPECT_EQ(shown->draws, 2);
    EXPECT_EQ(view->overlays().size(), 1u);
}

TEST_F(MapViewTest, EngineMessage39StartsAndStopsTheDisplayLink) {
    // message, wParam, animating afterwards
    const struct {
        unsigned id, wParam;
        bool animating;
    } steps[] = {
        {39, 1, true}, {39, 100, true},  // the end of a status animation changes nothing
        {40, 0, true}, {39, 0, false},  {39, 100, false}, {40, 1, false}, {39, 1, true}, {39, 1, true},
    };
    const int links = view->displayLinksCreated();
    for (const auto& s : steps) {
        PostEngineMessage(s.id, s.wParam, 0);
        EXPECT_EQ(view->isAnimating(), s.animating) << s.id << " " << s.wParam;
    }
    EXPECT_EQ(view->displayLinksCreated(), links + 2);
}

TEST_F(MapViewTest, InTheBackgroundNoFrameIsDrawnAndTheMapIsTold) {
    DrawingDelegate delegate;
    view->setDelegate(&delegate);
    view->startAnimation();
    EXPECT_EQ(_tamor_framework::IsMapViewInBackground(), 0);
    view->setIsBackground(true);
    EXPECT_EQ(IsMapViewInBackground(), 1);
    EXPECT_EQ(_tamor_framework::IsMapViewInBackground(), 1) << "the map control asks the view";
    const uint64_t frames = view->framesDrawn();
    const int runDraws = delegate.runDraws;
    RunLoop::Main().RunFor(500);
    view->drawFrame();
    EXPECT_EQ(view->framesDrawn(), frames);
    EXPECT_EQ(delegate.runDraws, runDraws);

    // Not started in the background, and the application manager drops the
    // map's message 39 before it reaches the view.
    view->stopAnimation();
    view->startAnimation();
    EXPECT_FALSE(view->isAnimating());
    CAppMan manager;
    EXPECT_EQ(manager.Update(navi::NL_MSG_BASEMAP_ENGINE, 1, 0), 1);
    EXPECT_FALSE(view->isAnimating());

    view->setIsBackground(false);
    EXPECT_EQ(_tamor_framework::IsMapViewInBackground(), 0);
    manager.Update(navi::NL_MSG_BASEMAP_ENGINE, 1, 0);
    EXPECT_TRUE(view->isAnimating());
    EXPECT_GT(view->framesDrawn(), frames) << "a frame at once";
}

// The drawing surface over a real (headless) GL context, with the map
// handle over a recording control.
class MapViewGLTest : public tamor_test::HeadlessGLTest {
protected:
    void SetUp() override {
        HeadlessGLTest::SetUp();
        ASSERT_NE(map.handle(), nullptr);
        savedDisplay = tamor_platform::Device::Display();
        QMapModel::setMapHandle(map.handle());
    }
    void TearDown() override {
        QMapModel::setMapHandle(nullptr);
        tamor_platform::Device::SetDisplay(savedDisplay);
    }
    static void SetScale(double scale) {
        tamor_platform::DisplayInfo d;
        d.scale = scale;
        tamor_platform::Device::SetDisplay(d);
    }
    // The RGBA value at (x, y) of the drawing view's framebuffer, y from
    // the bottom.
    static std::vector<int> FramebufferPixel(const EAGLView& v, int x, int y) {
        auto bind = reinterpret_cast<PFNGLBINDFRAMEBUFFEROESPROC>(eglGetProcAddress("glBindFramebufferOES"));
        bind(GL_FRAMEBUFFER_OES, v.defaultFramebuffer());
        unsigned char px[4] = {};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        bind(GL_FRAMEBUFFER_OES, 0);
        return {px[0], px[1], px[2], px[3]};
    }
    std::string LastBound() {
        const std::vector<std::string> s = map.control().CallsOf("status");
        if (s.empty()) return "";
        // "status LEVEL ROTATION OVERLOOK X Y W H ANIMATE": W and H.
        std::vector<std::string> f;
        std::string word;
        for (char ch : s.back() + " ") {
            if (ch == ' ') {
                f.push_back(word);
                word.clear();
            } else {
                word += ch;
            }
        }
        return f.size() >= 8 ? f[6] + "x" + f[7] : "";
    }

    tamor_platform::ManualClockScope clock{1000};
    tamor_test::RecordingMap map;
    tamor_platform::DisplayInfo savedDisplay;
};

TEST_F(MapViewGLTest, SizeChangeMakesTheFramebufferAgainAndSetsTheMapsBound) {
    // screen scale, size in points, framebuffer in pixels
    const struct {
        double scale;
        double w, h;
        const char* pixels;
    } cases[] = {{1, 100, 80, "100x80"}, {1, 160, 120, "160x120"}, {2, 160, 120, "320x240"}};
    SetScale(1);
    auto view = std::make_shared<QMapView>();
    EAGLView& surface = *view->eaglView();
    ASSERT_NE(surface.context(), nullptr);
    int created = surface.framebuffersCreated();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pixels);
        SetScale(c.scale);
        map.control().ClearCalls();
        // Every case is a new frame: the scale change alone would not be one.
        view->setFrame(Rect(0, 0, c.w + 1, c.h));
        view->setFrame(Rect(0, 0, c.w, c.h));
        EXPECT_EQ(surface.framebuffersCreated(), created + 2);
        created = surface.framebuffersCreated();
        EXPECT_EQ(std::to_string(surface.framebufferWidth()) + "x" + std::to_string(surface.framebufferHeight()),
                  c.pixels);
        EXPECT_EQ(LastBound(), c.pixels);
        EXPECT_EQ(view->tapDetectingView()->frame(), Rect(0, 0, c.w, c.h));
    }
    // The same frame again changes nothing.
    view->setFrame(Rect(0, 0, 160, 120));
    EXPECT_EQ(surface.framebuffersCreated(), created);
    // A layout that resizes the view (the map filling its page) does the
    // same as setFrame.
    map.control().ClearCalls();
    view->SetFrame(Rect(0, 0, 50, 40));
    EXPECT_EQ(surface.framebuffersCreated(), created + 1);
    EXPECT_EQ(LastBound(), "100x80");
}

TEST_F(MapViewGLTest, FrameDrawsTheMapIntoTheSurfaceAndPresentsIt) {
    SetScale(1);
    auto view = std::make_shared<QMapView>();
    view->setFrame(Rect(0, 0, 40, 30));
    const int draws = map.control().draws;
    const uint64_t start = tamor_platform::ProcessClock::NowMs();
    view->drawFrame();
    EXPECT_EQ(map.control().draws, draws + 1);
    EXPECT_GE(tamor_platform::ProcessClock::NowMs() - start, 33u) << "the frame is paced";
    // The frame's clear colour fills the surface; the screen composes its
    // texture in place.
    const std::vector<int> px = FramebufferPixel(*view->eaglView(), 20, 15);
    ASSERT_EQ(px.size(), 4u);
    EXPECT_NEAR(px[0], 245, 1);
    EXPECT_NEAR(px[1], 242, 1);
    EXPECT_NEAR(px[2], 240, 1);
    EXPECT_NE(view->eaglView()->texture, 0u);
    EXPECT_EQ(view->eaglView()->texWidth, 40);
}

TEST(MapViewOnScreen, TheScreenComposesTheMapBehindThePageControls) {
    tamor_platform::ManualClockScope clock{1000};
    const tamor_platform::DisplayInfo saved = tamor_platform::Device::Display();
    tamor_platform::DisplayInfo d;
    d.width = 200;
    d.height = 300;
    d.scale = 1;
    tamor_platform::Device::SetDisplay(d);
    {
        std::string error;
        auto host = tamor_platform::HeadlessHost::Create(&error);
        ASSERT_TRUE(host) << error;
        tamor_test::RecordingMap map;
        ASSERT_NE(map.handle(), nullptr);
        QMapModel::setMapHandle(map.handle());
        tamor_platform::Application::Shared().SetStatusBarHidden(true);
        auto page = std::make_shared<tamor_platform::ViewController>();
        std::shared_ptr<tamor_platform::Window> window =
            tamor_platform::View::Make<tamor_platform::Window>(tamor_platform::Screen::Main().Bounds());
        window->SetRootViewController(page);
        window->MakeKeyAndVisible();
        auto view = std::make_shared<QMapView>();
        view->setFrame(Rect(0, 0, 200, 300));
        auto control = std::make_shared<tamor_platform::View>(Rect(10, 10, 40, 40));
        control->SetBackgroundColor(tamor_platform::Color::Rgb(255, 0, 0));
        page->view()->AddSubview(control);
        page->view()->InsertSubview(view, 0);
        auto at = [&host](int x, int y) {
            int w = 0, h = 0;
            const auto px = host->Snapshot(&w, &h);
            const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            return std::vector<int>{p[0], p[1], p[2]};
        };
        // Twice: the screen's own drawing between the frames must not
        // disturb the map's.
        for (int frame = 0; frame < 2; ++frame) {
            view->drawFrame();
            const std::vector<int> map = at(150, 250);
            EXPECT_NEAR(map[0], 245, 2);
            EXPECT_NEAR(map[1], 242, 2);
            EXPECT_NEAR(map[2], 240, 2);
            EXPECT_EQ(at(20, 20), (std::vector<int>{255, 0, 0}));
        }
        window->SetRootViewController(nullptr);
        tamor_platform::Application::Shared().SetStatusBarHidden(false);
        view.reset();
        QMapModel::setMapHandle(nullptr);
    }
    tamor_platform::Device::SetDisplay(saved);
}

TEST(EAGLViewWithoutContext, FramebufferOperationsDoNothing) {
    EAGLView v(Rect(0, 0, 10, 10));
    v.setFramebuffer();
    v.createFramebuffer();
    EXPECT_FALSE(v.presentFramebuffer());
    EXPECT_EQ(v.framebuffersCreated(), 0);
    v.setFrame(Rect(0, 0, 20, 20));
    EXPECT_EQ(v.framebufferWidth(), 0);
}

}  // namespace
