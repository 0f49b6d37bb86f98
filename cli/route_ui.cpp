// `tamor-navi route-ui`: one route-plan request as the pages make it. The
// whole application runs headless on the manual clock with the engine on
// the application's data; the route nodes are set on the route-plan manager
// from the arguments and one request goes through the route-plan proxy,
// whose delegate prints the outcome. Everything the user would see is
// printed as one JSON line per event: alerts (answered by --answer, else
// with their first button), toasts, the progress overlay, the delegate's
// call, a request dropped in the hold-off, and the route after success.
//
// The clock stands still while the engine calculates (it works in real
// time), unless a cancel is due: the outcome of a request does not depend
// on the machine's speed.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/common/QLiteStorage.h"
#include "app/location/QMapLocationManager.h"
#include "app/offline/QNaviOfflineNetworkManager.h"
#include "app/routeplan/QNaviRoutePlanManager.h"
#include "app/routeplan/QNaviRoutePlanProxy.h"
#include "app/search/QNaviSearchOperation.h"
#include "app/settings/QSettingManager.h"
#include "app/shell/AppMain.h"
#include "app/widgets/NaviTKAlertCenter.h"
#include "app/widgets/QNaviProgressOverlay.h"
#include "cli/Command.h"
#include "cli/FirstPoi.h"
#include "cli/MapFolders.h"
#include "cli/PlanNodes.h"
#include "cli/Text.h"
#include "cli/ToastWatch.h"
#include "logic/src/navi_logic_msg.h"
#include "platform/clock/ProcessClock.h"
#include "platform/location/LocationService.h"
#include "platform/ui/Controls.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/Window.h"
#include "vi/vos/vsi/VMsg.h"

namespace tamor_cli {

namespace {

using tamor_platform::AlertView;
using tamor_platform::NotificationCenter;
using tamor_platform::ProcessClock;
using tamor_platform::RunLoop;

constexpr const char* kCommand = "route-ui";
constexpr int kRealBoundMs = 120000;  // the engine's answer, at most
constexpr uint64_t kStepMs = 50;      // clock steps while nothing is calculated
constexpr int kMaxAlerts = 20;        // answers that keep bringing alerts end the run

OptionSpec RouteUiSpec() {
    OptionSpec s(kCommand, "one route-plan request through the application's route-plan proxy, headless");
    DeclareMapFolderOptions(s)
        .Value("library", "DIR",
               "the Library folder of the key-value stores, where stored choices stay (default: a new "
               "temporary one)")
        .Value("location", "SOURCE",
               "where the location service reads its fixes, as TAMOR_LOCATION_SOURCE names it (nmea:FILE, "
               "gpsd:HOST:PORT, fix:LON,LAT or none)")
        .Value("net", "0|1", "the route-plan setting: 0 offline first, 1 online first (default: as stored)")
        .Value("to", "LON,LAT", "the destination")
        .Value("from", "LON,LAT|me", "the start (default me: the current location)")
        .Value("via", "LON,LAT", "a waypoint; up to three, in order")
        .Value("mode", "M", "the route preference: 1, 2, 4, 8 or 32 (default 2)")
        .Value("time", "HH:MM", "the departure time")
        .Value("answer", "TAG:INDEX", "the button pressed on the next alert of that tag (default: button 0)")
        .Value("again-after", "MS", "makes the same request again MS after the first")
        .Value("cancel-after", "MS", "presses the progress overlay's cancel button MS after the first request")
        .Positional("plan", {"plan  plan a route from the nodes given"})
        .Notes(
            "Positions are GCJ-02 degrees. A node given by position is a point picked on the map, named by\n"
            "reverse geocoding. With --data DIR the application's data is generated into DIR when it holds\n"
            "none, and the phone stands at the region's first POI unless --location says otherwise. The\n"
            "network is TAMOR_NETWORK's (wifi, mobile or none). One JSON line per event:\n"
            "{\"alert\":{\"tag\",\"title\",\"message\",\"buttons\"}}, {\"toast\":TEXT}, {\"overlay\":TEXT|null},\n"
            "{\"delegate\":\"finished|failed|canceled\"}, {\"ignored\":true} for a request in the hold-off, and after\n"
            "\"finished\" {\"route\":{\"mode\",\"length\",\"time\",\"nodes\":[{\"title\",\"address\",\"source\"}],\n"
            "\"items\":[{\"kind\",\"road\",\"length\",\"time\"}]}}. The exit status is 0 when the run ends after a\n"
            "delegate call, a toast or an answered alert, else 1.");
    return s;
}

int Fail(const std::string& why) {
    std::fprintf(stderr, "tamor-navi %s: %s\n", kCommand, why.c_str());
    return 1;
}

void Emit(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

struct Answer {
    int tag = 0, index = 0;
    bool used = false;
};

bool ParseAnswer(const std::string& s, Answer* out) {
    const std::size_t colon = s.find(':');
    long long tag = 0, index = 0;
    if (colon == std::string::npos || !ParseInteger(s.substr(0, colon), 0, 1000, &tag) ||
        !ParseInteger(s.substr(colon + 1), 0, 9, &index))
        return false;
    out->tag = static_cast<int>(tag);
    out->index = static_cast<int>(index);
    return true;
}

std::string RouteJson(const QRouteDetailModel& m) {
    std::string nodes, items;
    for (const auto& n : m.nodeList)
        nodes += std::string(nodes.empty() ? "" : ",") + "{\"title\":" + JsonQuoted(n->title) +
                 ",\"address\":" + JsonQuoted(n->address) + ",\"source\":" + std::to_string(n->sourceType) + "}";
    int length = 0, time = 0;
    if (m.routeDetailInfo) {
        length = m.routeDetailInfo->unLength;
        time = m.routeDetailInfo->unPasstime;
        if (m.routeDetailInfo->routeItemList)
            for (const QNaviRouteItem& i : *m.routeDetailInfo->routeItemList)
                items += std::string(items.empty() ? "" : ",") + "{\"kind\":" + std::to_string(i.eManeuverKind) +
                         ",\"road\":" + JsonQuoted(i.nextRoadName) + ",\"length\":" + std::to_string(i.nLength) +
                         ",\"time\":" + std::to_string(i.nTime) + "}";
    }
    return "{\"route\":{\"mode\":" + std::to_string(m.routePlanMode) + ",\"length\":" + std::to_string(length) +
           ",\"time\":" + std::to_string(time) + ",\"nodes\":[" + nodes + "],\"items\":[" + items + "]}}";
}

// What the screen shows, printed as it changes.
class ScreenWatch {
public:
    ScreenWatch(tamor_platform::Window* window, std::vector<Answer>* answers) : window_(window), answers_(answers) {}

    // Prints what is new, answering an alert first (its answer may show
    // more). true when something ended a request for the user (a toast or
    // an answered alert).
    bool Poll() {
        bool ended = false;
        if (AlertView* a = AlertView::Current(); a && alerts_ < kMaxAlerts) {
            ++alerts_;
            Emit("{\"alert\":{\"tag\":" + std::to_string(a->tag()) + ",\"title\":" + JsonQuoted(a->title) +
                 ",\"message\":" + JsonQuoted(a->message) + ",\"buttons\":" + ButtonsJson(a->buttons) + "}}");
            int index = 0;
            for (Answer& ans : *answers_)
                if (!ans.used && ans.tag == a->tag()) {
                    ans.used = true;
                    index = ans.index;
                    break;
                }
            if (index >= static_cast<int>(a->buttons.size())) index = 0;
            a->Dismiss(index, false);
            ended = true;
        }
        ended = PollToasts() || ended;

        std::set<const void*> now;
        if (window_)
            for (const auto& v : window_->subviews())
                if (auto* hud = dynamic_cast<qnavi::QNaviProgressOverlay*>(v.get())) {
                    now.insert(hud);
                    if (!overlays_.count(hud)) Emit("{\"overlay\":" + JsonQuoted(hud->text) + "}");
                }
        if (now.empty() && !overlays_.empty()) Emit("{\"overlay\":null}");
        overlays_ = now;
        // A new overlay of the proxy: a plan was handed to the engine.
        if (const auto& hud = QNaviRoutePlanProxy::getInstance()->overlay(); hud && hud != lastHud_) {
            lastHud_ = hud;
            planning = true;
        }
        return ended;
    }
    // The toasts posted since the last look; true when there was one.
    bool PollToasts() {
        bool any = false;
        for (const std::string& t : toasts_.Poll()) {
            Emit("{\"toast\":" + JsonQuoted(t) + "}");
            any = true;
        }
        toasted_ = toasted_ || any;
        return any;
    }
    bool toasted() const { return toasted_; }
    bool overlaysShown() const { return !overlays_.empty(); }
    bool alertShown() const { return AlertView::Current() != nullptr && alerts_ < kMaxAlerts; }
    // A plan is calculated: from its overlay's appearance to the engine's
    // answer or the cancel.
    bool planning = false;

private:
    tamor_platform::Window* window_;
    std::vector<Answer>* answers_;
    ToastWatch toasts_;
    std::set<const void*> overlays_;
    std::shared_ptr<qnavi::QNaviProgressOverlay> lastHud_;
    int alerts_ = 0;
    bool toasted_ = false;
};

// The requesting page: prints the outcome (and the route after success).
struct PrintingPage : QNaviRoutePlanDelegate {
    ScreenWatch* watch = nullptr;  // toasts shown before the call are printed first
    bool called = false;
    void routePlanFinished(const QNaviRoutePlanUserInfo&) override {
        Outcome("finished");
        Emit(RouteJson(*QRouteDetailModel::currentModel()));
    }
    void routePlanFailed(const QNaviRoutePlanUserInfo&) override { Outcome("failed"); }
    void routePlanUserCanceled(const QNaviRoutePlanUserInfo&) override { Outcome("canceled"); }
    void Outcome(const char* what) {
        if (watch) watch->PollToasts();
        called = true;
        Emit(std::string("{\"delegate\":\"") + what + "\"}");
    }
};

struct Request {
    int mode = 2;
    PrintingPage* page = nullptr;
    // Makes the request; prints {"ignored":true} when the proxy dropped it.
    void operator()() const {
        QNaviRoutePlanProxy* proxy = QNaviRoutePlanProxy::getInstance();
        const double before = proxy->lastRoutePlanTime();
        proxy->startRoutePlan(mode, page, std::make_shared<tamor_platform::PlistValue::Dictionary>());
        if (proxy->lastRoutePlanTime() == before) Emit("{\"ignored\":true}");
    }
};

// A temporary Library folder, removed at the end.
struct TempLibrary {
    std::string path;
    TempLibrary() {
        std::string tmpl = std::filesystem::temp_directory_path().string() + "/tamor-route-ui-XXXXXX";
        if (mkdtemp(tmpl.data())) path = tmpl;
    }
    ~TempLibrary() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

// What `route-ui plan` is asked for, checked.
struct PlanOptions {
    MapFolders folders;
    std::string size;
    uint64_t seed = 1;
    double toLon = 0, toLat = 0, fromLon = 0, fromLat = 0;
    std::string from = "me";
    std::vector<std::pair<double, double>> vias;
    long long mode = 2, net = -1;
    std::shared_ptr<QNaviCalcRouteTime> departure;
    std::vector<Answer> answers;
    long long againAfter = -1, cancelAfter = -1;
    std::string location;
};

// --time as the route plan's departure; null when not given.
int ParseDeparture(const OptionSpec& spec, const Args& a, std::shared_ptr<QNaviCalcRouteTime>* departure) {
    if (!a.Has("time")) return -1;
    const std::string t = a.Get("time");
    long long h = 0, m = 0;
    if (t.size() != 5 || t[2] != ':' || !ParseInteger(t.substr(0, 2), 0, 23, &h) ||
        !ParseInteger(t.substr(3), 0, 59, &m))
        return UsageError(spec, "--time takes HH:MM (00:00 to 23:59)");
    *departure = std::make_shared<QNaviCalcRouteTime>();
    (*departure)->unHour = static_cast<int>(h);
    (*departure)->unMin = static_cast<int>(m);
    (*departure)->bValid = true;
    return -1;
}

// The trip: --to, --from and --via.
int ParseTrip(const OptionSpec& spec, const Args& a, PlanOptions* o) {
    std::string why;
    if (!a.Has("to")) return UsageError(spec, "the destination is missing (--to LON,LAT)");
    if (!ParsePosition(a.Get("to"), &o->toLon, &o->toLat, &why)) return UsageError(spec, "--to: " + why);
    o->from = a.Has("from") ? a.Get("from") : "me";
    if (o->from != "me" && !ParsePosition(o->from, &o->fromLon, &o->fromLat, &why))
        return UsageError(spec, "--from takes LON,LAT or me: " + why);
    for (const std::string& v : a.All("via")) {
        double lon = 0, lat = 0;
        if (!ParsePosition(v, &lon, &lat, &why)) return UsageError(spec, "--via: " + why);
        o->vias.emplace_back(lon, lat);
    }
    if (o->vias.size() > 3) return UsageError(spec, "at most three --via");
    return -1;
}

int ParsePlanOptions(const OptionSpec& spec, const Args& a, PlanOptions* o) {
    if (const int r = MapFolderOptions(spec, a, &o->folders, &o->size, &o->seed); r >= 0) return r;
    if (!a.Has("data") && (a.Has("size") || a.Has("seed"))) return UsageError(spec, "--size and --seed go with --data");
    if (const int r = ParseTrip(spec, a, o); r >= 0) return r;
    if (a.Has("mode") && (!ParseInteger(a.Get("mode"), 1, 32, &o->mode) ||
                          (o->mode != 1 && o->mode != 2 && o->mode != 4 && o->mode != 8 && o->mode != 32)))
        return UsageError(spec, "--mode takes 1, 2, 4, 8 or 32");
    if (a.Has("net") && !ParseInteger(a.Get("net"), 0, 1, &o->net)) return UsageError(spec, "--net takes 0 or 1");
    if (const int r = ParseDeparture(spec, a, &o->departure); r >= 0) return r;
    for (const std::string& s : a.All("answer")) {
        Answer ans;
        if (!ParseAnswer(s, &ans)) return UsageError(spec, "--answer takes TAG:INDEX (such as 0:1)");
        o->answers.push_back(ans);
    }
    if (a.Has("again-after") && !ParseInteger(a.Get("again-after"), 0, 600000, &o->againAfter))
        return UsageError(spec, "--again-after takes milliseconds from 0 to 600000");
    if (a.Has("cancel-after") && !ParseInteger(a.Get("cancel-after"), 0, 600000, &o->cancelAfter))
        return UsageError(spec, "--cancel-after takes milliseconds from 0 to 600000");
    if (a.Has("location")) {
        std::string why;
        o->location = a.Get("location");
        if (!tamor_platform::LocationService::CheckSource(o->location, &why))
            return UsageError(spec, "--location: " + why);
    }
    return -1;
}

// Launches the application and waits for the network's first report and,
// for the start at the current location, the first fix (the sources run
// in real time). false with why.
bool LaunchApp(const PlanOptions& o, HeadlessApp& app, std::string* why) {
    bool netReported = false;
    auto& centre = NotificationCenter::Default();
    const auto netToken = centre.AddObserver(kNaviNotificationOfflineResWifiStatus,
                                             [&netReported](const std::string&) { netReported = true; });
    if (!app.Launch(true, nullptr, why, kRealBoundMs)) {
        centre.RemoveObserver(netToken);
        return false;
    }
    // What the launch left on screen is not part of the request.
    while (AlertView* launchAlert = AlertView::Current()) {
        std::fprintf(stderr, "tamor-navi %s: the launch's alert \"%s\" dismissed\n", kCommand,
                     launchAlert->message.c_str());
        launchAlert->Dismiss(-1, false);
    }
    const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto located = [] { return QMapLocationManager::getInstance()->lastLocation().has_value(); };
    while ((!netReported || (o.from == "me" && !located())) && std::chrono::steady_clock::now() < settle) {
        RunLoop::Main().RunFor(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    centre.RemoveObserver(netToken);
    RunLoop::Main().RunUntilIdle(2000);
    qnavi::NaviTKAlertCenter::defaultCenter()->reset();
    return true;
}

// The trip's nodes and departure on the route plan manager; false when
// there is no current location to start from.
bool SetTrip(const PlanOptions& o) {
    if (o.net >= 0) QSettingManager::sharedManager()->setCalcNetMode(static_cast<int>(o.net));
    QNaviRoutePlanManager* manager = QNaviRoutePlanManager::getInstance();
    manager->clearAllNode();
    if (o.from == "me") {
        if (!manager->setStartNodeWithMyLoc()) return false;
    } else {
        manager->setNode(MapPointNode(o.fromLon, o.fromLat), 0);
    }
    for (size_t i = 0; i < o.vias.size(); ++i)
        manager->setNode(MapPointNode(o.vias[i].first, o.vias[i].second), static_cast<int>(i) + 1);
    manager->setNode(MapPointNode(o.toLon, o.toLat), static_cast<int>(o.vias.size()) + 1);
    manager->setRoutePlanTime(o.departure);
    return true;
}

// Makes the request (again and cancelled when asked) and follows what the
// screen shows until nothing is pending; the exit status, answered set
// when a toast or an answered alert came.
int FollowPlan(const PlanOptions& o, const Request& request, ScreenWatch& watch, bool* answered) {
    const uint64_t t0 = ProcessClock::NowMs();
    uint64_t againAt = o.againAfter >= 0 ? t0 + static_cast<uint64_t>(o.againAfter) : 0;
    uint64_t cancelAt = o.cancelAfter >= 0 ? t0 + static_cast<uint64_t>(o.cancelAfter) : 0;
    request();
    const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRealBoundMs);
    for (;;) {
        *answered = watch.Poll() || *answered;
        const uint64_t now = ProcessClock::NowMs();
        if (cancelAt && now >= cancelAt) {
            cancelAt = 0;
            const auto& hud = QNaviRoutePlanProxy::getInstance()->overlay();
            if (hud && hud->superview()) {
                hud->pressCancelBtn();
                watch.planning = false;
            } else {
                std::fprintf(stderr, "tamor-navi %s: no overlay to cancel\n", kCommand);
            }
            continue;
        }
        if (againAt && now >= againAt && !watch.planning) {
            againAt = 0;
            request();
            continue;
        }
        if (!againAt && !cancelAt && !watch.planning && !watch.alertShown() && !watch.overlaysShown()) return 0;
        if (std::chrono::steady_clock::now() > bound)
            return Fail("no answer from the engine within " + std::to_string(kRealBoundMs / 1000) + " s");
        if (watch.planning && !cancelAt) {
            // The engine calculates in real time; the clock waits for it.
            RunLoop::Main().RunOnce();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        uint64_t step = kStepMs;
        for (uint64_t at : {againAt, cancelAt})
            if (at > now && at - now < step) step = at - now;
        RunLoop::Main().RunFor(step);
    }
}

int RunRouteUi(const Args& a) {
    const OptionSpec spec = RouteUiSpec();
    const std::vector<std::string>& words = a.Positional();
    if (words.empty()) return UsageError(spec, "the action is missing (plan)");
    if (words[0] != "plan") return UsageError(spec, "unknown action '" + words[0] + "'");
    if (words.size() > 1) return UsageError(spec, "unexpected argument " + words[1]);
    PlanOptions o;
    if (const int r = ParsePlanOptions(spec, a, &o); r >= 0) return r;

    std::string why;
    if (!PrepareAppData(kCommand, o.folders, a.Has("data"), o.size, o.seed, true, &o.location, &why, a.Has("size"),
                        a.Has("seed")))
        return Fail(why);
    struct stat st {};
    if (stat((o.folders.package + "/cfg").c_str(), &st) != 0)
        return Fail(o.folders.package + ": no application package (tamor-navi appdata gen writes it)");

    TempLibrary tempLibrary;
    const std::string library = a.Has("library") ? a.Get("library") : tempLibrary.path;
    if (library.empty()) return Fail("no temporary Library folder can be made");
    setenv("TAMOR_DOCUMENTS", o.folders.docs.c_str(), 1);
    setenv("TAMOR_APP_PACKAGE", (o.folders.package + "/").c_str(), 1);
    setenv("TAMOR_LIBRARY", library.c_str(), 1);
    if (!o.location.empty()) setenv("TAMOR_LOCATION_SOURCE", o.location.c_str(), 1);

    // The disclaimer was agreed to: the home screen starts the engine.
    QCommonLiteStorage::getInstance()->getStorage().setValue(tamor_platform::PlistValue::Boolean(false),
                                                             kQNaviConfigShowDeclaration);
    tamor_platform::ManualClockScope clock(1000);
    HeadlessApp app;
    if (!LaunchApp(o, app, &why)) return Fail(why);
    if (!SetTrip(o)) return Fail("no current location (give --location SOURCE or --from LON,LAT)");

    ScreenWatch watch(app.window(), &o.answers);
    PrintingPage page;
    page.watch = &watch;
    bool answered = false;  // a toast or an answered alert
    auto& centre = NotificationCenter::Default();
    centre.AddObserver(&watch, navi::kNotificationUpdateUI, nullptr, [&watch](const tamor_platform::Notification& n) {
        if (n.object && static_cast<const _tamor_vi::_MsgParam_t*>(n.object)->msgId == 4099) watch.planning = false;
    });
    const Request request{static_cast<int>(o.mode), &page};
    const int status = FollowPlan(o, request, watch, &answered);
    centre.RemoveObserversOf(&watch);
    QNaviRoutePlanProxy::getInstance()->setDelegateNil(&page);
    app.End();
    app.CloseScreen();
    if (status != 0) return status;
    return FinishOutput(page.called || answered || watch.toasted() ? 0 : 1, kCommand);
}

}  // namespace

TamorCommand routeUiCmd(kCommand, RouteUiSpec, RunRouteUi);

}  // namespace tamor_cli
