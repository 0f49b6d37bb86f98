/*
 * Runs the application headless for a test and reads back what it shows. Launch prepares the
 * folders, the environment, the statistics recorder and the engine's call table, and only then
 * starts the application, which picks them up while starting. Run and Wait drive it. The readers
 * walk the live windows at each call and keep nothing, except the statistics, which gather in a
 * recorder from the launch on. EndApplication undoes the launch in a fixed order and also runs
 * from the destructor.
 */
#include "testsupport/app/AppHarness.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "app/base/QBaseNavigationController.h"
#include "app/common/QLiteStorage.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/logiccalls/NaviLogicCalls.h"
#include "app/mapview/QMapModel.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/AppMain.h"
#include "app/widgets/NaviTKAlertCenter.h"
#include "app/widgets/QAlertViewManager.h"
#include "platform/dispatch/BackgroundQueue.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/Controls.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/ScriptRunner.h"
#include "platform/ui/ScriptedScreen.h"
#include "platform/ui/Window.h"
#include "tools/datagen/AppDataWriter.h"
#include "tools/datagen/RegionModel.h"
#include "vi/vos/VOS.h"

namespace tamor_test {

namespace fs = std::filesystem;
using tamor_platform::AlertView;
using tamor_platform::Application;
using tamor_platform::MainQueue;
using tamor_platform::RunLoop;
using tamor_platform::Screen;
using tamor_platform::View;
using tamor_platform::Window;

namespace {

// The engine start runs on a thread in real time; the wait for it is a
// bound against a hang only.
constexpr auto kStartBound = std::chrono::seconds(60);

// A hidden or fully transparent view ends the walk for its whole subtree, since its children
// cannot be seen either. A parent is visited before its children, which gives texts() and
// overlays() their order.
void ForEachVisibleView(const View* v, const std::function<void(const View*)>& f) {
    if (v->hidden() || v->alpha() <= 0) return;
    f(v);
    for (const auto& s : v->subviews()) ForEachVisibleView(s.get(), f);
}

void ForEachWindowView(const std::function<void(const View*)>& f) {
    for (Window* w : Screen::Main().Windows()) ForEachVisibleView(w, f);
}

}  // namespace

// Builds the data on the first call and shares it for the rest of the process. The folder is
// created before the generation, so a failed generation is remembered too: later calls find the
// folder, skip the work and report the same error.
const AppDataSet* TinyAppData(std::string* why) {
    static std::mutex lock;
    static std::unique_ptr<TempDir> dir;
    static AppDataSet set;
    static std::string error;
    std::lock_guard<std::mutex> hold(lock);
    if (!dir) {
        dir = std::make_unique<TempDir>();
        set = AppDataSet{dir->file("docs"), dir->file("package")};
        tamor_datagen::RegionModel model;
        if (!_tamor_vi::VOSInit())
            error = "the base library did not start";
        else if (!tamor_datagen::GenerateRegion("tiny", 1, &model))
            error = "the tiny region cannot be made";
        else if (!tamor_datagen::WriteAppDataSet(tamor_datagen::AppDataFolders{set.docs, set.package}, model, nullptr,
                                                 &error))
            error = "the application data: " + error;
    }
    if (!error.empty()) {
        if (why) *why = error;
        return nullptr;
    }
    return &set;
}

// What the statistics library hears, as lines.
class AppHarness::RecordingStat : public TamorMobStatIF {
public:
    std::vector<std::string> lines;
    // Set-up calls leave no line, so a test's list holds events and page views only.
    void setEnableExceptionLog(bool) override {}
    void setChannelId(const std::string&) override {}
    void startWithAppId(const std::string&) override {}
    void setErrorWithTag(const std::string&) override {}
    void logEvent(const std::string& id, const std::optional<std::string>& label) override {
        // A missing label is written as "-", which keeps it apart from an empty one: "event 7 -"
        // against "event 7 ".
        lines.push_back("event " + id + " " + label.value_or("-"));
    }
    void logEventWithDurationTime(const std::string& id, const std::optional<std::string>& label,
                                  unsigned long ms) override {
        lines.push_back("duration " + id + " " + label.value_or("-") + " " + std::to_string(ms));
    }
    void pageviewStartWithName(const std::string& name) override { lines.push_back("page+ " + name); }
    void pageviewEndWithName(const std::string& name) override { lines.push_back("page- " + name); }
};

AppHarness::AppHarness() : AppHarness(Options{}) {}

AppHarness::AppHarness(Options options) : options_(std::move(options)) {}

// Must end the application here, while the members it uses still exist.
AppHarness::~AppHarness() { EndApplication(); }

void AppHarness::setEngine(std::function<void()> install, std::function<void()> remove) {
    installEngine_ = std::move(install);
    removeEngine_ = std::move(remove);
}

void AppHarness::setLogicCalls(const NaviLogicCalls* calls) {
    // Only the pointer is captured, so the table must outlive the application. This replaces
    // functions given to setEngine earlier, and a later setEngine replaces this.
    setEngine([calls] { setNaviLogicCalls(calls); }, [] { setNaviLogicCalls(nullptr); });
}

bool AppHarness::Launch(std::string* why) {
    if (launched_) {
        *why = "the application was launched already";
        return false;
    }
    std::string package = package_.path();
    if (options_.data) {
        const AppDataSet* data = TinyAppData(why);
        if (!data) return false;
        std::error_code ec;
        // Each application gets its own copy of the documents, so what one test writes does not
        // reach the next. The package is not copied; the application reads the shared one.
        fs::copy(data->docs, docs_.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
        if (ec) {
            *why = docs_.path() + ": " + ec.message();
            return false;
        }
        package = data->package;
    }
    // Set before the storage and the application are touched below. On a second launch emplace
    // first destroys the old setting, which puts the earlier value back, and then sets the new
    // one.
    docsEnv_.emplace("TAMOR_DOCUMENTS", docs_.path().c_str());
    packageEnv_.emplace("TAMOR_APP_PACKAGE", (package + "/").c_str());
    libraryEnv_.emplace("TAMOR_LIBRARY", library_.path().c_str());
    networkEnv_.emplace("TAMOR_NETWORK", options_.network.c_str());
    locationEnv_.emplace("TAMOR_LOCATION_SOURCE", options_.location.c_str());

    // A new recorder for each launch starts with an empty list. The library is handed a plain
    // pointer, which EndApplication takes back.
    stat_ = std::make_unique<RecordingStat>();
    QNaviMobStat::setDefaultStat(stat_.get());
    // Written at every launch, true or false, so a value left by an earlier launch cannot decide
    // which page comes first.
    QCommonLiteStorage::getInstance()->getStorage().setValue(tamor_platform::PlistValue::Boolean(options_.disclaimer),
                                                             "q_navi_config_show_declaration");
    if (installEngine_) installEngine_();
    // Set before the launch is tried, so that EndApplication also cleans up after one that fails.
    launched_ = true;
    // The disclaimer, or a home page of the test's own, starts no engine.
    const bool engine = !options_.disclaimer && !homePage_;
    return app_.Launch(
        engine,
        [this](AppDelegate& d) {
            if (homePage_) d.setHomePageFactory(homePage_);
        },
        why, std::chrono::duration_cast<std::chrono::milliseconds>(kStartBound).count());
}

bool AppHarness::Run(const std::string& script, std::string* why) {
    if (!app_.screen()) {
        *why = "the application is not launched";
        return false;
    }
    tamor_platform::ScriptRunner& runner = *app_.screen()->runner();
    // The whole script is parsed first; a script that does not parse runs none of its lines.
    return runner.Parse(script, why) && runner.Run(why);
}

void AppHarness::Wait(uint64_t ms) { RunLoop::Main().RunFor(ms); }

void AppHarness::EndApplication() {
    if (!launched_) return;
    // Cleared first, which makes a second call, such as the destructor's, return at once.
    launched_ = false;
    // The application ends while the engine's table and the recorder are still in place, so calls
    // it makes on the way down reach them. The screen closes last.
    app_.End();
    if (removeEngine_) removeEngine_();
    QNaviMobStat::setDefaultStat(nullptr);
    app_.CloseScreen();
}

Window* AppHarness::window() const { return app_.window(); }

void* AppHarness::mapHandle() const { return QMapModel::mapHandle(); }

std::vector<std::string> AppHarness::stack() const {
    std::vector<std::string> out;
    const auto& nav = qnavi::QBaseNavigationController::GetInstance();
    Window* w = window();
    if (!w) return out;
    // The window's root may be a page outside the shared navigation controller. The result is then
    // that one class name, whatever the navigation stack holds.
    if (w->rootViewController() != nav) {
        if (w->rootViewController()) out.push_back(w->rootViewController()->ClassName());
        return out;
    }
    for (const auto& vc : nav->stack()) out.push_back(vc->ClassName());
    return out;
}

std::string AppHarness::top() const {
    const std::vector<std::string> s = stack();
    return s.empty() ? std::string() : s.back();
}

std::vector<std::string> AppHarness::texts() const {
    std::vector<std::string> out;
    ForEachWindowView([&out](const View* v) {
        const std::string t = v->VisibleText();
        if (!t.empty()) out.push_back(t);
    });
    return out;
}

bool AppHarness::showsText(const std::string& text) const {
    // Matches part of a text, so "Rou" finds "Route". After the views it tries the alert's
    // message, but not its title or buttons.
    for (const std::string& t : texts())
        if (t.find(text) != std::string::npos) return true;
    const std::optional<Alert> a = alert();
    return a && a->message.find(text) != std::string::npos;
}

std::optional<AppHarness::Alert> AppHarness::alert() const {
    const AlertView* a = AlertView::Current();
    if (!a) return std::nullopt;
    return Alert{a->tag(), a->title, a->message, a->buttons};
}

std::vector<std::string> AppHarness::toasts() const {
    std::vector<std::string> out;
    for (const auto& e : qnavi::NaviTKAlertCenter::defaultCenter()->alerts()) out.push_back(e.message);
    return out;
}

std::vector<std::string> AppHarness::overlays() const {
    std::vector<std::string> out;
    ForEachWindowView([&out](const View* v) {
        if (dynamic_cast<const tamor_platform::ProgressOverlay*>(v)) out.push_back(v->VisibleText());
    });
    return out;
}

namespace {

std::string Named(const View* v) {
    // The text wins over the image name, and a view with neither is named by its class alone:
    // Button "OK", Button @back or Button.
    const std::string text = v->VisibleText(), image = v->ImageName();
    return std::string(v->ClassName()) + (text.empty() ? image.empty() ? "" : " @" + image : " \"" + text + "\"");
}

// The controls and cells below v that take touches, with the part of the
// screen (upright points) each can be seen in.
void CollectReachable(View* v, const tamor_platform::Rect& seen,
                      std::vector<std::pair<View*, tamor_platform::Rect>>* out) {
    // Leaving here drops the whole subtree: children of a view that takes no touches cannot be
    // tapped either. The same holds for a disabled control below.
    if (v->hidden() || v->alpha() < 0.01f || !v->userInteractionEnabled()) return;
    if (auto* c = dynamic_cast<tamor_platform::Control*>(v); c && !c->enabled()) return;
    const Screen& s = Screen::Main();
    const tamor_platform::Rect& b = v->bounds();
    // A view may be turned against the upright screen, so its four corners are converted and the
    // smallest box around them is taken. The extreme start values give way to the first corner.
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const tamor_platform::Point c :
         {b.origin, tamor_platform::Point{b.maxX(), b.y()}, tamor_platform::Point{b.x(), b.maxY()},
          tamor_platform::Point{b.maxX(), b.maxY()}}) {
        const tamor_platform::Point u = s.ScreenToUpright(v->ConvertTo(c, nullptr));
        x0 = std::min(x0, u.x), y0 = std::min(y0, u.y), x1 = std::max(x1, u.x), y1 = std::max(y1, u.y);
    }
    const tamor_platform::Rect box(x0, y0, x1 - x0, y1 - y0);
    // Records the clip of the views above, not the view's own box, since its own clipping limits
    // only its children.
    if (v->IsKindOf("Control") || v->IsKindOf("TableViewCell")) out->push_back({v, seen});
    // What a scroll view or a clipping view holds is seen within it only.
    const tamor_platform::Rect inner = v->clipsToBounds() || v->IsKindOf("ScrollView") ? box.Intersect(seen) : seen;
    for (const auto& sub : v->subviews()) CollectReachable(sub.get(), inner, out);
}

}  // namespace

std::vector<std::string> AppHarness::controlsNotReached(int* tapped) const {
    Screen& s = Screen::Main();
    const tamor_platform::Size up = s.UprightSize();
    const tamor_platform::Rect screen(0, 0, up.width, up.height);
    // The top window that takes touches: an alert's covers the rest.
    std::vector<Window*> windows = s.Windows();
    std::vector<std::pair<View*, tamor_platform::Rect>> controls;
    // Walks the windows from the last to the first and stops after one at alert level, so the
    // windows below an alert add no controls.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        Window* w = *it;
        if (w->hidden() || !w->userInteractionEnabled()) continue;
        CollectReachable(w, screen, &controls);
        if (w->level >= tamor_platform::kWindowLevelAlert) break;
    }
    std::vector<std::string> out;
    int n = 0;
    for (const auto& [v, seen] : controls) {
        const tamor_platform::Point at = s.ScreenToUpright(v->ConvertTo(v->bounds().center(), nullptr));
        // A centre outside the visible part is neither counted nor reported.
        if (!seen.Contains(at)) continue;
        ++n;
        View* hit = s.ViewAt(at);
        // A hit on a view inside the control, such as its label, counts as reaching it.
        if (hit && (hit == v || hit->IsDescendantOf(v))) continue;
        // Under another control (a row scrolled beneath a bar of keys) it
        // is out of sight, not covered.
        bool beneath = false;
        // Climbs from the view hit until it meets one that also contains v. A control or cell on
        // the way means v lies beneath another control, and its tap is taken off the count again.
        for (View* over = hit; over && !beneath && !v->IsDescendantOf(over); over = over->superview())
            beneath = over->IsKindOf("Control") || over->IsKindOf("TableViewCell");
        if (beneath) {
            --n;
            continue;
        }
        char where[64];
        std::snprintf(where, sizeof where, " at %.0f,%.0f", at.x, at.y);
        out.push_back(Named(v) + where + ": the touch goes to " + (hit ? Named(hit) : std::string("no view")));
    }
    if (tapped) *tapped = n;
    return out;
}

const std::vector<std::string>& AppHarness::statistics() const {
    // Gives a valid reference before the first launch. After the end of the application the
    // recorder stays, so its lines can still be read; the next Launch replaces it and ends the
    // life of earlier references.
    static const std::vector<std::string> none;
    return stat_ ? stat_->lines : none;
}

}  // namespace tamor_test
