// `tamor-navi map-view`: the real map in a page, driven by touches. The
// window's root is the application's navigation controller with a root page
// holding a button "地图" that pushes a map page; the engine starts as the
// home screen starts it (CAppMan::Init on a background queue), the map is
// paused and resumed with the application, and a script of touches runs
// over it, one JSON line per shot.
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/base/QBaseNavigationController.h"
#include "app/common/QNaviNotifications.h"
#include "app/mappage/QBaseMapViewController.h"
#include "app/mapview/QMapModel.h"
#include "app/mapview/QMapStartView.h"
#include "app/mapview/QMapView.h"
#include "app/shell/AppDelegate.h"
#include "app/tts/NaviTTS.h"
#include "cli/Command.h"
#include "cli/Text.h"
#include "framework/mapcontrol/MapStatus.h"
#include "logic/src/AppMan.h"
#include "logic/src/navi_logic_map_if.h"
#include "platform/device/Device.h"
#include "platform/dispatch/BackgroundQueue.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/Host.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/ScriptRunner.h"
#include "platform/ui/ScriptedScreen.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowHost.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VMsg.h"

namespace tamor_cli {

namespace {

using namespace tamor_platform;
using qnavi::QBaseNavigationController;

constexpr const char* kMapViewCommand = "map-view";
constexpr int kStartTimeoutMs = 120000;
constexpr int kDefaultLevel = kMapStartLevel;
constexpr uint64_t kSettleMs = 600;

const char* const kDefaultScript =
    "tap-text 地图\nwait-idle\nshot idle\n"
    "tap 160,240\nwait-idle\nshot tap\n"
    "tap 160,240 2\nwait-idle\nshot double-tap\n"
    "tap2 160,240\nwait-idle\nshot two-finger-tap\n"
    "drag 160,240 60,240 300\nwait-idle\nshot drag\n"
    "drag 200,240 80,240 40\nwait-idle\nshot fling\n"
    "pinch 160,240 100 200 400\nwait-idle\nshot pinch\n"
    "twist 160,240 60 30 400\nwait-idle\nshot twist\n"
    "swipe2 160,200 0,90 400\nwait-idle\nshot tilt\n"
    "press 160,240 1200\nwait-idle\nshot long-press\n"
    "background\nwait 1500\nshot background\n"
    "foreground\nwait-idle\nshot foreground\n"
    "key Escape\nwait-idle\nshot pop\n"
    "tap-text 地图\nwait-idle\nshot push\n"
    "quit\n";

// Hooks the map page's delegate was called with since the last shot, in
// order, a run of the same hook counted once; the frame hook is left out
// (the shot's frame count tells it).
std::vector<std::string> g_hooks;

void Hook(const std::string& name, const std::string& detail = std::string()) {
    if (g_hooks.empty() || g_hooks.back() != name) g_hooks.push_back(name);
    std::fprintf(stderr, "[MapView] hook %s%s%s\n", name.c_str(), detail.empty() ? "" : " ", detail.c_str());
}

std::string PointText(Point p) {
    char b[64];
    std::snprintf(b, sizeof b, "%.0f,%.0f", p.x, p.y);
    return b;
}

class LoggingMapDelegate : public QBaseMapViewDelegate {
public:
    void dealWithPoint(Point p) override { Hook("dealWithPoint", PointText(p)); }
    void onClickCompass() override { Hook("onClickCompass"); }
    void onTouchMapBegan() override { Hook("onTouchMapBegan"); }
    void onTouchMapMoved() override { Hook("onTouchMapMoved"); }
    void onClickMapMark(const QPickItem*) override { Hook("onClickMapMark"); }
    void handleClickEvent(int event) override { Hook("handleClickEvent", std::to_string(event)); }
    int dealWithItem(const std::shared_ptr<QPickItem>& item, Point p) override {
        Hook("dealWithItem", PointText(p));
        return QBaseMapViewDelegate::dealWithItem(item, p);
    }
};

// Where the map page puts the map when it first appears.
struct FirstView {
    bool hasCenter = false;
    double lon = 0, lat = 0;  // GCJ-02 degrees
    double x = 0, y = 0;      // map units, without --center
    int level = kDefaultLevel;
};

class MapViewPage : public QBaseMapViewController {
    QNAVI_PAGE_CLASS(QMapViewPageController, QBaseMapViewController)
public:
    explicit MapViewPage(const FirstView& first) : first_(first) {
        SetTitle("地图");
        setDelegate(std::make_unique<LoggingMapDelegate>());
    }
    void ViewWillAppear(bool animated) override {
        QBaseMapViewController::ViewWillAppear(animated);
        if (shown_) return;
        shown_ = true;
        void* map = QMapModel::mapHandle();
        if (first_.hasCenter) {
            const double ll[2] = {first_.lon, first_.lat};
            navi::NL_Map_SetCenterLL(map, ll);
        } else {
            _tamor_framework::CMapStatus s;
            if (navi::NL_Map_GetMapStatus(map, &s) == 1) {
                s._CenterPt = {first_.x, first_.y, 0};
                navi::NL_Map_SetMapStatus(map, s);
            }
        }
        navi::NL_Map_SetLevel(map, static_cast<float>(first_.level));
    }

private:
    FirstView first_;
    bool shown_ = false;
};

class MapViewRootPage : public qnavi::QBaseViewController {
    QNAVI_PAGE_CLASS(QMapViewRootController, qnavi::QBaseViewController)
public:
    explicit MapViewRootPage(const FirstView& first) : first_(first) { SetTitle("首页"); }

protected:
    void ViewDidLoad() override {
        QBaseViewController::ViewDidLoad();
        auto button = View::Make<Button>(Rect(110, 120, 100, 44));
        button->SetTitle("地图");
        button->SetTitleColor(Color::White());
        button->SetBackgroundImage(Image::Filled(Color::Rgb(52, 128, 222), {10, 10}, 2)->Resizable({4, 4, 4, 4}));
        button->SetAutoresizingMask(kFlexibleLeftMargin | kFlexibleRightMargin);
        button->AddTarget(this, kTouchUpInside, [this](Control&, unsigned) {
            // A new map page each time, as a page is made for each visit.
            navigationController()->Push(std::make_shared<MapViewPage>(first_), true);
        });
        view()->AddSubview(button);
    }

private:
    FirstView first_;
};

// The application's life cycle as far as the map goes.
class MapViewApplication : public ApplicationDelegate {
public:
    void WillResignActive() override {
        NotificationCenter::Default().Post("qnavi_NotificationWillResignActive");
        Pause();
    }
    void DidEnterBackground() override {
        NotificationCenter::Default().Post(kQNaviNotificationDidEnterBackground);
        Pause();
    }
    void WillEnterForeground() override {
        AppDelegate::mapViewToForeground();
        navi::NL_Map_OnResume(QMapModel::mapHandle());
        NotificationCenter::Default().Post(kQNaviNotificationDidEnterForeground);
    }
    void DidBecomeActive() override {
        AppDelegate::mapViewToForeground();
        navi::NL_Map_OnResume(QMapModel::mapHandle());
        NotificationCenter::Default().Post("qnavi_NotificationDidBecomeActive");
    }

private:
    static void Pause() {
        QMapView::getInstance()->setIsBackground(true);
        QMapView::getInstance()->stopAnimation();
        navi::NL_Map_OnPause(QMapModel::mapHandle());
    }
};

std::string Number(double d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.7g", d);
    return buf;
}

OptionSpec MapViewSpec() {
    OptionSpec s(kMapViewCommand, "the map in a page of the application, driven by a script of touches");
    s.Value("docs", "DIR", "the Documents folder, as `appdata gen --docs` writes it (required)")
        .Value("package", "DIR", "the application package, as `appdata gen --package` writes it (required)")
        .Value("library", "DIR", "the Library folder of the key-value stores (default: the platform's)")
        .Value("center", "LON,LAT",
               "where the map page first shows the map, GCJ-02 degrees (default the region's centre)")
        .Value("level", "L", "the map's level then, 3 to 20 (default 15)")
        .Flag("headless", "render offscreen (the default when no display is present)")
        .Flag("window", "show it in a window (needs a display)")
        .Value("screen", "WxH@S", kScreenOptionHelp)
        .Value("script", "FILE", "commands to run, one a line (default: the built-in tour)")
        .Value("screenshot", "DIR", "write the shots as DIR/NAME.png")
        .Flag("dump", "with --screenshot, also write DIR/NAME.json describing the views")
        .Notes(
            "The script's commands are ui-gallery's (tap, tap-text, press, drag, swipe2, pinch, twist, tap2,\n"
            "text, key, orient, background, foreground, wait, wait-idle, shot, quit); wait-idle also waits for\n"
            "the map to stop drawing. Each shot prints one JSON line: {\"step\":NAME,\"level\",\"rotation\",\n"
            "\"overlook\",\"x\",\"y\" (the map's status, x and y its centre in map units),\"frames\" (map frames\n"
            "drawn since the previous shot),\"hooks\":[...]} (the map delegate's hooks called since then, in\n"
            "order, repeats in a row once). The debug log goes to standard error.");
    return s;
}

int Fail(const std::string& why) {
    std::fprintf(stderr, "tamor-navi %s: %s\n", kMapViewCommand, why.c_str());
    return 1;
}

// What `map-view` is asked for, checked.
struct MapPageRequest {
    std::string docs, package, script = kDefaultScript, dir;
    FirstView first;
    DisplayInfo display;
    int orientation = kPortrait;
};

// The first view (--center, --level) and the screen (--screen).
int ParseFirstView(const OptionSpec& spec, const Args& a, MapPageRequest* r) {
    if (a.Has("center")) {
        std::string why;
        if (!ParsePosition(a.Get("center"), &r->first.lon, &r->first.lat, &why))
            return UsageError(spec, "--center: " + why);
        r->first.hasCenter = true;
    }
    if (a.Has("level")) {
        long long level = 0;
        if (!ParseInteger(a.Get("level"), 3, 20, &level)) return UsageError(spec, "--level takes 3 to 20");
        r->first.level = static_cast<int>(level);
    }
    std::string screenWhy;
    if (a.Has("screen") && !ParseScreenText(a.Get("screen"), &r->display, &r->orientation, &screenWhy))
        return UsageError(spec, "--screen: " + screenWhy);
    return -1;
}

int ParseMapView(const OptionSpec& spec, const Args& a, MapPageRequest* r) {
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    if (!a.Has("docs") || !a.Has("package")) return UsageError(spec, "--docs DIR and --package DIR are required");
    r->docs = a.Get("docs"), r->package = a.Get("package");
    if (r->docs.empty() || r->package.empty()) return UsageError(spec, "--docs and --package take folders");
    if (a.Has("headless") && a.Has("window")) return UsageError(spec, "--headless and --window exclude each other");
    if (a.Has("dump") && !a.Has("screenshot")) return UsageError(spec, "--dump needs --screenshot DIR");
    if (const int rc = ParseFirstView(spec, a, r); rc >= 0) return rc;
    if (a.Has("script") && !_tamor_vi::VReadWholeFile(a.Get("script"), &r->script))
        return Fail(std::string("cannot read the script: ") + _tamor_vi::VLastFailure().message);
    r->dir = a.Get("screenshot");
    if (a.Has("screenshot")) {
        if (r->dir.empty()) return UsageError(spec, "--screenshot: the folder name is empty");
        if (!MakeShotFolder(r->dir)) return Fail(r->dir + ": cannot create the folder");
    }
    return -1;
}

// The launch: the resource pack into the Documents folder, then the engine
// on a background queue while the main queue turns (the home screen covers
// that time with its launch image). The map's handle; null when the engine
// did not start.
void* StartAppEngine(CAppMan* app) {
    CAppMan::ShellEntries shell;
    shell.stopSpeech = &NaviTTS_Stop;
    CAppMan::SetShellEntries(shell);
    int version = 0;
    if (app->CheckResPack(&version) == 1) app->UpdateResPack(&version);
    std::atomic<bool> started{false};
    {
        BackgroundQueue background(1);
        background.Async([&] {
            app->Init();
            started = true;
            MainQueue::Async([] {});  // wakes the main queue to see it
        });
        MainQueue::RunUntil([&] { return started.load(); }, kStartTimeoutMs);
        background.WaitIdle();
    }
    void* map = app->GetMapHandle();
    return started ? map : nullptr;
}

// Each screenshot's line: the map's status, the frames drawn since the last
// one and the hooks that ran.
void PrintShotsOf(ScriptRunner& runner, void* map, uint64_t* framesBefore) {
    runner.onShot = [map, framesBefore](const std::string& name) {
        _tamor_framework::CMapStatus s;
        navi::NL_Map_GetMapStatus(map, &s);
        const uint64_t frames = QMapView::getInstance()->framesDrawn();
        std::string line = "{\"step\":" + JsonQuoted(name) + ",\"level\":" + Number(s._Level) +
                           ",\"rotation\":" + Number(s._Rotation) + ",\"overlook\":" + Number(s._Overlooking) +
                           ",\"x\":" + std::to_string(std::llround(s._CenterPt.x)) +
                           ",\"y\":" + std::to_string(std::llround(s._CenterPt.y)) +
                           ",\"frames\":" + std::to_string(frames - *framesBefore) + ",\"hooks\":[";
        for (size_t i = 0; i < g_hooks.size(); ++i) line += (i ? "," : "") + JsonQuoted(g_hooks[i]);
        std::printf("%s]}\n", line.c_str());
        std::fflush(stdout);
        *framesBefore = frames;
        g_hooks.clear();
    };
}

// The map page in a window, the script run over it; the exit status.
int RunScript(ScriptedScreen& screen, const FirstView& first, uint64_t* framesBefore) {
    int status = 0;
    std::string error;
    MapViewApplication lifeCycle;
    Application::Shared().delegate = &lifeCycle;
    {
        auto window = View::Make<Window>(Screen::Main().Bounds());
        const auto& nav = QBaseNavigationController::GetInstance();
        nav->initWithRootViewController(std::make_shared<MapViewRootPage>(first));
        window->SetRootViewController(nav);
        window->MakeKeyAndVisible();
        Application::Shared().Launch();
        RunLoop::Main().RunUntilIdle(1000);
        *framesBefore = QMapView::getInstance()->framesDrawn();
        // A script that does not quit leaves the window to the user.
        if (!screen.Run(&error)) {
            std::fprintf(stderr, "tamor-navi %s: %s\n", kMapViewCommand, error.c_str());
            status = 1;
        }
        View::FinishAnimations();
        QMapView::getInstance()->stopAnimation();
        QMapView::getInstance()->setDelegate(nullptr);
        nav->initWithRootViewController(nullptr);
        window->SetRootViewController(nullptr);
    }
    Application::Shared().delegate = nullptr;
    RunLoop::Main().SetFrameHook(nullptr);
    return status;
}

int RunMapView(const Args& a) {
    const OptionSpec spec = MapViewSpec();
    MapPageRequest r;
    if (const int rc = ParseMapView(spec, a, &r); rc >= 0) return rc;
    FirstView& first = r.first;
    struct stat st {};
    if (stat((r.docs + "/vmp").c_str(), &st) != 0 || stat((r.package + "/cfg").c_str(), &st) != 0)
        return Fail(r.docs + ", " + r.package + ": no application data (tamor-navi appdata gen writes it)");
    const bool windowed = a.Has("window") || (!a.Has("headless") && WindowHost::DisplayAvailable());
    if (a.Has("window") && !WindowHost::DisplayAvailable()) return Fail("--window: no display (DISPLAY is not set)");

    // The application's folders and screen are settings of the platform.
    setenv("TAMOR_DOCUMENTS", r.docs.c_str(), 1);
    setenv("TAMOR_APP_PACKAGE", r.package.c_str(), 1);
    if (a.Has("library")) setenv("TAMOR_LIBRARY", a.Get("library").c_str(), 1);
    UsePhoneScreen(r.display, r.orientation);

    std::string error;
    std::unique_ptr<ScriptedScreen> screen = ScriptedScreen::Create(windowed, "tamor-navi map-view", &error);
    if (!screen) return Fail(error);

    _tamor_vi::CVMsg::Init();
    CAppMan* app = CAppMan::GetInstance();
    void* map = StartAppEngine(app);
    if (!map) {
        navi::NL_Manager_Release(app->GetManager());
        return Fail("the engine did not start");
    }
    if (!first.hasCenter) {
        // The region's centre, from the city directory the map reads.
        std::string why;
        if (!QMapRegionCenter(r.docs + "/cfg/" + CAppMan::DensityFolder(), &first.x, &first.y, &why)) {
            navi::NL_Manager_Release(app->GetManager());
            return Fail(why);
        }
    }

    ScriptRunner& runner = screen->runner(r.dir, a.Has("dump"));
    // The map view's display link is the run loop's, but the map's worker
    // starts it again from its own thread a moment after a change (it looks
    // every 300 ms): the drawing must have stopped for longer than that.
    runner.busy = [] { return QMapView::getInstance()->isAnimating(); };
    runner.settleMs = kSettleMs;
    uint64_t framesBefore = 0;
    PrintShotsOf(runner, map, &framesBefore);
    if (!runner.Parse(r.script, &error)) {
        navi::NL_Manager_Release(app->GetManager());
        std::fprintf(stderr, "tamor-navi %s: %s: %s\n", kMapViewCommand,
                     a.Has("script") ? a.Get("script").c_str() : "script", error.c_str());
        return 2;
    }

    const int status = RunScript(*screen, first, &framesBefore);
    // The application never releases the engine; the command does, so that
    // its threads end before the process does.
    navi::NL_Manager_Release(app->GetManager());
    MainQueue::RunPending();
    _tamor_vi::CVMsg::DetachAllMsgObserver(app);
    return FinishOutput(status, kMapViewCommand);
}

}  // namespace

TamorCommand mapViewCmd(kMapViewCommand, MapViewSpec, RunMapView);

}  // namespace tamor_cli
