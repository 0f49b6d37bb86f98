// `tamor-navi guide-ui`: guidance as the application runs it. The whole
// application runs headless on the manual clock; the guidance it talks to
// is stepped on that clock as `nl-guide --simulate` steps it (no engine
// thread: every period the clock moves on and the engine's turns run), so
// the same arguments print the same lines. The route is planned with the
// route-plan manager, guidance starts through the navigation bridge and
// runs until it ends or for N engine seconds. Everything the guidance page
// is told is printed, one JSON line per event with the clock's reading.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/base/QBaseNavigationController.h"
#include "app/base/QNaviBaseView.h"
#include "app/common/QLiteStorage.h"
#include "app/common/QNaviLiteStorage.h"
#include "app/guide/QNaviBridge.h"
#include "app/guide/QNaviMath.h"
#include "app/guide/QNaviModel.h"
#include "app/guide/QNaviModelKeys.h"
#include "app/location/QMapLocationManager.h"
#include "app/location/QNaviGuidanceFeed.h"
#include "app/logiccalls/NaviLogicCalls.h"
#include "app/routeplan/QNaviRoutePlanManager.h"
#include "app/settings/QSettingManager.h"
#include "app/shell/AppMain.h"
#include "app/tts/QNaviTTSPlayManager.h"
#include "app/widgets/NaviTKAlertCenter.h"
#include "cli/Command.h"
#include "cli/FirstPoi.h"
#include "cli/LocationInput.h"
#include "cli/MapFolders.h"
#include "cli/PlanNodes.h"
#include "cli/Text.h"
#include "cli/ToastWatch.h"
#include "devkit/guide/SteppedGuidance.h"
#include "logic/src/navi_logic_msg.h"
#include "platform/clock/ProcessClock.h"
#include "platform/device/Device.h"
#include "platform/location/LocationService.h"
#include "platform/ui/Controls.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/RunLoop.h"
#include "vi/vos/vsi/VMsg.h"

namespace tamor_cli {

namespace {

using tamor_platform::AlertView;
using tamor_platform::PlistValue;
using tamor_platform::ProcessClock;
using tamor_platform::RunLoop;

constexpr const char* kCommand = "guide-ui";
// Handed to HeadlessApp::Launch as its bound; it does not limit the drive itself, which --seconds
// does.
constexpr int kRealBoundMs = 120000;  // the application's start, at most
// One round is one Drive::Turn. The plan loop stops as soon as message 4099 has come, so the full
// count is used up just when no result arrives.
constexpr int kPlanRounds = 4000;     // engine turns for a plan, at most
constexpr int kRoutePreference = 2;

// The plain names ParseDo accepts. alert:INDEX is split off before this list is searched, so it
// has no entry. A name added here needs a branch in RunAction too, or it would do no more than the
// common step at that function's end.
const char* const kActions[] = {"overview", "car",  "compass",   "zoomin", "zoomout",
                                "speed",    "drag", "backroute", "exit"};

// Built afresh on each call: RunGuideUi makes one for its usage errors, and the command's
// registration at the end takes the function itself.
OptionSpec GuideUiSpec() {
    OptionSpec s(kCommand, "guidance through the application's guidance model and bridge, headless");
    DeclareMapFolderOptions(s)
        .Value("location", "SOURCE",
               "where the location service reads its fixes, as TAMOR_LOCATION_SOURCE names it (nmea:FILE, "
               "gpsd:HOST:PORT, fix:LON,LAT or none)")
        .Value("to", "LON,LAT", "the destination")
        .Value("from", "LON,LAT", "the start (default: the current location)")
        .Flag("real", "real guidance on the location source's fixes (default: the simulation)")
        .Value("seconds", "N", "stop after N seconds of engine time (default 3600)")
        .Value("do", "ACTION@S",
               "at S seconds after the start: overview, car, compass, zoomin, zoomout, speed, drag, backroute, "
               "exit or alert:INDEX (answers the alert shown with that button); repeatable")
        .Value("direction", "DEG,...", "alone: print the compass direction (0 north .. 7 north-west) of each heading")
        .Notes(
            "Positions are GCJ-02 degrees; the route's nodes are named by them. With --data DIR the\n"
            "application's data is generated into DIR when it holds none, and the phone stands at the region's\n"
            "first POI unless --location says otherwise.\n"
            "One JSON line per event, \"t\" the milliseconds since the start: {\"t\",\"msg\":[ID,W,L]} (engine\n"
            "message), {\"t\",\"state\":[FROM,TO]}, {\"t\",\"store\":{KEY:VALUE}} (a write of the global store),\n"
            "{\"t\",\"refresh\":NAMES|null}, {\"t\",\"toast\":TEXT}, "
            "{\"t\",\"alert\":{\"kind\",\"title\",\"message\",\n"
            "\"buttons\"}}, {\"t\",\"nav\":\"push|pop|root\",\"page\"}, {\"t\",\"camera\":{\"level\",\"rotation\",\n"
            "\"overlook\",\"offset\"}}. An alert nobody answers stays (the arrival alert counts down by itself).\n"
            "The exit status is 0 when guidance started.");
    return s;
}

// Writes to stderr so that stdout carries just the event lines, and returns 1 so a caller can
// report and leave with one return statement.
int Fail(const std::string& why) {
    std::fprintf(stderr, "tamor-navi %s: %s\n", kCommand, why.c_str());
    return 1;
}

// JSON has no spelling for infinity or NaN, so those become null. Others keep seven significant
// digits: 17.123456789 prints as 17.12346.
std::string Num(double v) {
    if (!std::isfinite(v)) return "null";
    char b[40];
    std::snprintf(b, sizeof b, "%.7g", v);
    return b;
}

// Calls itself for the members of arrays and dictionaries, so nested values come out as nested
// JSON. A type without a case of its own prints as null, which keeps the line valid.
std::string JsonOf(const PlistValue& v) {
    switch (v.type()) {
        case PlistValue::Type::String:
            return JsonQuoted(v.stringValue());
        case PlistValue::Type::Integer:
            return std::to_string(v.integerValue());
        case PlistValue::Type::Real:
            return Num(v.realValue());
        case PlistValue::Type::Boolean:
            return v.booleanValue() ? "true" : "false";
        case PlistValue::Type::Array: {
            std::string o = "[";
            // A size above 1 means something already follows the opening bracket, so the comma
            // goes before the second and later elements: "[", "[1", "[1,2". The dictionary below
            // works the same way.
            for (const auto& e : v.arrayValue()) o += (o.size() > 1 ? "," : "") + JsonOf(e);
            return o + "]";
        }
        case PlistValue::Type::Dictionary: {
            std::string o = "{";
            for (const auto& [k, e] : v.dictionaryValue())
                o += (o.size() > 1 ? "," : "") + JsonQuoted(k) + ":" + JsonOf(e);
            return o + "}";
        }
        default:
            return "null";
    }
}

// Every line with the clock's reading since the start; lines may come from
// the location thread's store writes too.
class UiPrinter {
public:
    // Until this is called t0_ is 0 and lines carry the clock's plain reading; engine messages
    // printed while the application launches do so.
    void Start() { t0_ = ProcessClock::NowMs(); }
    // The body is one or more JSON members without the outer braces, which are added here with the
    // time.
    void Line(const std::string& body) {
        std::lock_guard<std::mutex> g(mutex_);
        // Read inside the lock, so lines from two threads come out in the order of their readings.
        const uint64_t now = ProcessClock::NowMs();
        // The difference is unsigned: a reading below t0_ would wrap to a huge number, so it is
        // printed as 0.
        std::printf("{\"t\":%llu,%s}\n", static_cast<unsigned long long>(now >= t0_ ? now - t0_ : 0), body.c_str());
        // Flushed line by line, so a reader on a pipe sees an event when it happens and an aborted
        // run keeps what it printed.
        std::fflush(stdout);
    }
    // The time base Guide uses for its actions and periods. It does not clamp as Line does, so it
    // belongs after Start.
    uint64_t Elapsed() const { return ProcessClock::NowMs() - t0_; }

private:
    std::mutex mutex_;
    uint64_t t0_ = 0;
};

// What the screen shows that the model does not report itself: alerts (and
// their changing texts), toasts and the navigation stack.
class ScreenWatch {
public:
    explicit ScreenWatch(UiPrinter* out) : out_(out) {}
    // Compares the screen with what the previous call saw and prints the differences. Whatever
    // appears and goes away between two calls leaves no alert or navigation line, which is why
    // Drive::Turn polls after each run of the loop.
    void Poll() {
        AlertView* a = AlertView::Current();
        // The same alert with a new text counts as a change, so a countdown prints a line for each
        // text that a poll sees.
        if (a && (a != alert_ || a->message != message_)) {
            out_->Line("\"alert\":{\"kind\":" + std::to_string(a->tag()) + ",\"title\":" + JsonQuoted(a->title) +
                       ",\"message\":" + JsonQuoted(a->message) + ",\"buttons\":" + ButtonsJson(a->buttons) + "}");
            message_ = a->message;
        }
        // Stored when null as well: an alert that closes and is later shown again, even at the
        // same address, is then printed again.
        alert_ = a;
        for (const std::string& t : toasts_.Poll()) out_->Line("\"toast\":" + JsonQuoted(t));
        std::vector<std::string> stack;
        for (const auto& vc : qnavi::QBaseNavigationController::GetInstance()->stack())
            stack.push_back(vc->ClassName());
        // An empty stack prints nothing but is still remembered, so the next page counts as a
        // push. Going from three pages to one is "root", from two to one "pop", and from one to
        // two "push".
        if (stack != stack_ && !stack.empty()) {
            // One page less is a pop, even when it leaves the root alone.
            const char* what = stack.size() > stack_.size()             ? "push"
                               : stack.size() == 1 && stack_.size() > 2 ? "root"
                                                                        : "pop";
            if (started) out_->Line(std::string("\"nav\":\"") + what + "\",\"page\":" + JsonQuoted(stack.back()));
        }
        stack_ = stack;
    }
    // Looks at the stack the last Poll stored, not at the live one, so a Poll has to come first.
    // The page may be anywhere in the stack: another page pushed on top of it does not end the
    // drive.
    bool InGuidance() const {
        for (const std::string& s : stack_)
            if (s == "QNaviViewController") return true;
        return false;
    }
    // While false, Poll records the stack without printing navigation lines. RunGuideUi polls once
    // that way, so the pages already open after the launch do not show up as a push.
    bool started = false;

private:
    UiPrinter* out_;
    // Kept for comparing addresses and not dereferenced, so it does no harm when the alert has
    // since been destroyed.
    AlertView* alert_ = nullptr;
    std::string message_;
    ToastWatch toasts_;
    std::vector<std::string> stack_;
};

// One --do option after parsing. The done mark keeps Guide from running it again, since Guide goes
// through the whole list in each period.
struct DoAction {
    std::string name;
    int index = 0;  // alert:INDEX
    // Counted from the moment guidance has started, where Guide takes its own zero, and not from
    // the zero of the printed "t".
    uint64_t atMs = 0;
    bool done = false;
};

bool ParseDo(const std::string& s, DoAction* out) {
    const std::size_t at = s.rfind('@');
    if (at == std::string::npos) return false;
    double seconds = 0;
    // The range check comes before the conversion to an unsigned count of milliseconds, which a
    // negative time would not survive.
    if (!ParseNumber(s.substr(at + 1), &seconds) || seconds < 0 || seconds > 86400) return false;
    out->atMs = static_cast<uint64_t>(std::llround(seconds * 1000));
    out->name = s.substr(0, at);
    if (out->name.rfind("alert:", 0) == 0) {
        // The bound is 0 to 9 whatever the alert holds, because its buttons are unknown until it
        // is shown; RunAction checks the index against them.
        long long index = 0;
        if (!ParseInteger(out->name.substr(6), 0, 9, &index)) return false;
        out->index = static_cast<int>(index);
        out->name = "alert";
        return true;
    }
    for (const char* a : kActions)
        if (out->name == a) return true;
    return false;
}

// The page's buttons and gestures, as the guidance page calls the model.
void RunAction(const DoAction& d, QNaviModel* model) {
    const NaviLogicCalls& nl = naviLogicCalls();
    QMutableDictionary& g = QNaviLiteStorage::getInstance()->getGlobalLiteStorage();
    // The mode to go back to when the car is followed again: 2D if that is the stored value, and
    // 3D for a value not stored or any other number.
    const int following =
        g.intValueForKey(kQNaviStatusBeforeViewAll, kQNaviStatus3D) == kQNaviStatus2D ? kQNaviStatus2D : kQNaviStatus3D;
    if (d.name == "alert") {
        // Without an alert on screen the action does nothing. An index beyond the buttons falls
        // back to the first: with two buttons, alert:5 answers with button 0.
        if (AlertView* a = AlertView::Current())
            a->Dismiss(d.index < static_cast<int>(a->buttons.size()) ? d.index : 0, false);
        return;
    }
    // Like alert and backroute, this returns before the model is asked whether it responds to
    // taps, so it works while the model turns other actions away.
    if (d.name == "exit") {
        QNaviTTSPlayManager::getInstance()->setLeaveNavi(true);
        model->exitNavi();
        return;
    }
    if (d.name == "backroute") {
        model->getBackRoute();
        return;
    }
    // Gate for the remaining actions: when the model declines, the action is dropped. It still
    // counts as done in Guide and is not tried later.
    if (!model->checkNeedToResponse()) return;
    if (d.name == "overview") {
        // A toggle: the first overview shows the whole route, the next one goes back to the 2D or
        // 3D mode worked out above.
        model->setStatus(model->status() == kQNaviStatusViewAll ? following : kQNaviStatusViewAll);
    } else if (d.name == "car") {
        model->setStatus(following);
    } else if (d.name == "compass") {
        // From 3D to 2D, and from any other status, the overview included, to 3D.
        model->setStatus(model->status() == kQNaviStatus3D ? kQNaviStatus2D : kQNaviStatus3D);
    } else if (d.name == "zoomin" || d.name == "zoomout") {
        // The zoom calls want a place for this flag; its value is not used here.
        int atLimit = 0;
        if (d.name == "zoomin")
            nl.mapZoomIn(nl.getMapHandle(), &atLimit);
        else
            nl.mapZoomOut(nl.getMapHandle(), &atLimit);
        // The level is saved just for the two following modes, so zooming in the overview or on a
        // dragged map does not ask for a save.
        if (model->status() == kQNaviStatus2D || model->status() == kQNaviStatus3D) model->autoSaveUsersMapLevelLater();
        model->autoRefeshZoomInoutButtonsLater();
    } else if (d.name == "speed") {
        // Leaves without the common step below too, so in other types the tap has no effect at
        // all.
        if (model->type() != 1) return;
        // 1 → 2 → 3 → 1: faster by 20 twice, then back by 40.
        const int step = g.intValueForKey(kQNaviSpeedControlType, 1);
        nl.guidanceChangeDemoSpeed(nl.getGuidanceHandle(), step >= 3 ? -40 : 20);
        // The changes of a full round add up to nothing: 20 + 20 - 40 = 0. Writing the step also
        // prints a "store" line, as ModelPrinter watches this dictionary.
        g.setValue(PlistValue::Integer(step >= 3 ? 1 : step + 1), kQNaviSpeedControlType);
    } else if (d.name == "drag") {
        // The status is switched first and the delayed return to the car asked for after it, so a
        // drag with no further action is meant to end by itself.
        model->setStatus(kQNaviStatusMap);
        model->autoReturnToCarPositionLater();
    }
    model->commonDelayExcuteAfterTapAction();
}

// The stepped guidance stands in for the application manager's: the table
// of logic calls hands out its handle.
tamor_devkit::SteppedGuidance* g_stepped = nullptr;

// --direction: the guidance's direction for each heading, one a line.
int PrintDirections(const OptionSpec& spec, const Args& a) {
    // The options of a drive would be silently ignored here, so each of them is refused by name.
    for (const char* other : {"data", "docs", "package", "to", "from", "real", "do", "seconds", "location"})
        if (a.Has(other)) return UsageError(spec, std::string("--direction goes alone, not with --") + other);
    // All headings are parsed before the first is printed, so a bad word gives a usage error and
    // no partial output.
    std::vector<double> headings;
    std::string list = a.Get("direction");
    for (std::size_t start = 0;;) {
        const std::size_t comma = list.find(',', start);
        // For "0,90" the comma at 1 gives "0", then start is 2, no comma follows and the rest,
        // "90", is the last word.
        const std::string word = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        double v = 0;
        if (!ParseNumber(word, &v)) return UsageError(spec, "--direction takes degrees separated by commas");
        headings.push_back(v);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    for (double h : headings) std::printf("%d\n", QNaviMath::calcNaviDirection(static_cast<float>(h)));
    return FinishOutput(0, kCommand);
}

// What a guided drive is asked for, checked.
struct Request {
    MapFolders folders;
    std::string size;
    uint64_t seed = 1;
    double toLon = 0, toLat = 0, fromLon = 0, fromLat = 0;
    // Set by ParseRequest when --from is absent; fromLon and fromLat then stay 0 and must not be
    // read as a position.
    bool fromMe = true;  // from the current location
    long long seconds = 3600;
    std::vector<DoAction> actions;
    std::string location;
    bool real = false;
};

// Returns -1 when the request is good, otherwise the exit status to leave with. MapFolderOptions
// follows the same convention, hence the test for rc >= 0.
int ParseRequest(const OptionSpec& spec, const Args& a, Request* r) {
    if (const int rc = MapFolderOptions(spec, a, &r->folders, &r->size, &r->seed); rc >= 0) return rc;
    if (!a.Has("data") && (a.Has("size") || a.Has("seed"))) return UsageError(spec, "--size and --seed go with --data");
    std::string why;
    if (!a.Has("to")) return UsageError(spec, "the destination is missing (--to LON,LAT)");
    if (!ParsePosition(a.Get("to"), &r->toLon, &r->toLat, &why)) return UsageError(spec, "--to: " + why);
    r->fromMe = !a.Has("from");
    if (!r->fromMe && !ParsePosition(a.Get("from"), &r->fromLon, &r->fromLat, &why))
        return UsageError(spec, "--from: " + why);
    if (a.Has("seconds") && !ParseInteger(a.Get("seconds"), 1, 86400, &r->seconds))
        return UsageError(spec, "--seconds takes a whole number from 1 to 86400");
    for (const std::string& s : a.All("do")) {
        DoAction d;
        if (!ParseDo(s, &d))
            return UsageError(spec,
                              "--do takes ACTION@SECONDS (overview, car, compass, zoomin, zoomout, speed, drag, "
                              "backroute, exit or alert:INDEX), not '" +
                                  s + "'");
        // Kept in command-line order. Guide goes by that order within one period, and by time
        // across periods.
        r->actions.push_back(d);
    }
    if (a.Has("location")) {
        r->location = a.Get("location");
        // Checked before anything is generated or started, so a bad source ends as a usage error
        // straight away.
        if (!tamor_platform::LocationService::CheckSource(r->location, &why))
            return UsageError(spec, "--location: " + why);
    }
    r->real = a.Has("real");
    return -1;
}

// The pages' guidance calls reach the stepped guidance while this lives.
struct SteppedLogicCalls {
    explicit SteppedLogicCalls(tamor_devkit::SteppedGuidance& stepped) {
        // The guidance is referred to and not owned: it must outlive this object. RunGuideUi
        // declares it earlier, so it is destroyed later.
        g_stepped = &stepped;
        // Static, so the address given to setNaviLogicCalls stays valid. The next line refills it
        // with the defaults; as this table and g_stepped are shared, two of these objects must not
        // live at once.
        static NaviLogicCalls table;
        table = defaultNaviLogicCalls();
        // Looks up g_stepped at each call, so it yields null once the destructor has cleared it.
        table.getGuidanceHandle = [] { return g_stepped ? g_stepped->Handle() : nullptr; };
        setNaviLogicCalls(&table);
        QNaviGuidanceFeed::SetGuidanceHandle(stepped.Handle());
    }
    // Undoes the constructor in reverse order: the feed and the table let go of the handle before
    // g_stepped is cleared.
    ~SteppedLogicCalls() {
        QNaviGuidanceFeed::SetGuidanceHandle(nullptr);
        setNaviLogicCalls(nullptr);
        g_stepped = nullptr;
    }
};

// The model's states, camera, stored values and refreshes printed as they
// change while this lives.
struct ModelPrinter {
    ModelPrinter(UiPrinter& out, QNaviModel* model, QMutableDictionary& global)
        : out(out), model(model), global(global) {
        // These observers hold a reference to the printer, and the model can outlive it, so the
        // destructor has to take them off again.
        model->statusObserver = [&out](int from, int to) {
            out.Line("\"state\":[" + std::to_string(from) + "," + std::to_string(to) + "]");
        };
        model->cameraObserver = [&out](const _tamor_framework::CMapStatus& s) {
            out.Line("\"camera\":{\"level\":" + Num(s._Level) + ",\"rotation\":" + Num(s._Rotation) +
                     ",\"overlook\":" + Num(s._Overlooking) + ",\"offset\":[" + std::to_string(s._ptOffset.x) + "," +
                     std::to_string(s._ptOffset.y) + "]}");
        };
        global.setWriteObserver([&out](const std::string& key, const PlistValue& v) {
            out.Line("\"store\":{" + JsonQuoted(key) + ":" + JsonOf(v) + "}");
        });
        // Registered under the printer's address, the key by which the destructor removes it.
        tamor_platform::NotificationCenter::Default().AddObserver(
            &out, qnavi::kNotificationQNaviUpdateSubviews, nullptr, [&out](const tamor_platform::Notification& n) {
                // The notification's object is cast unchecked: whoever posts this name must send a
                // PlistValue or null. Null prints as "refresh":null.
                out.Line("\"refresh\":" +
                         (n.object ? JsonOf(*static_cast<const PlistValue*>(n.object)) : std::string("null")));
            });
    }
    ~ModelPrinter() {
        tamor_platform::NotificationCenter::Default().RemoveObserversOf(&out);
        global.setWriteObserver(nullptr);
        model->statusObserver = nullptr;
        model->cameraObserver = nullptr;
    }
    UiPrinter& out;
    QNaviModel* model;
    QMutableDictionary& global;
};

// The launched application with the guidance stepped under it: one turn
// settles the engine, runs the main loop once and looks at the screen.
struct Drive {
    tamor_devkit::SteppedGuidance& stepped;
    ScreenWatch& watch;
    // The order matters: the engine settles first, the loop then handles what that brought, and
    // the screen is read last, so Poll sees the changes of this very turn.
    void Turn() {
        stepped.Settle();
        RunLoop::Main().RunOnce();
        watch.Poll();
    }
};

// The trip's start (the current location or --from) and destination. false
// when there is no current location to start from.
bool SetTrip(const Request& r, QNaviRoutePlanManager* manager) {
    // The manager is a shared instance, so nodes it may still hold are cleared before the new ones
    // are set.
    manager->clearAllNode();
    if (r.fromMe) {
        if (!manager->setStartNodeWithMyLoc()) return false;
    } else {
        // The last argument is the node's place: 0 for the start here, 1 for the destination
        // below.
        manager->setNode(MapPointNode(r.fromLon, r.fromLat, false), 0);
    }
    manager->setNode(MapPointNode(r.toLon, r.toLat, false), 1);
    return true;
}

// Plans the trip and starts guidance on it; the exit status (0 when
// guidance started).
int PlanAndGuide(const Request& r, Drive& drive, std::map<unsigned, int>& planResults, Progress& progress) {
    progress.Say("planning");
    // The immediate result is not what decides: the outcome comes later as message 4099, which the
    // engine callback in RunGuideUi notes in planResults.
    const QNaviRoutePlanResult planned = QNaviRoutePlanManager::getInstance()->startRoutePlan(kRoutePreference);
    (void)planned;
    // Planning needs engine turns and loop turns alike, so the wait is made of whole turns and not
    // of sleeping.
    for (int i = 0; i < kPlanRounds && !planResults.count(4099); ++i) drive.Turn();
    if (!planResults.count(4099)) return Fail("the engine gave no route-plan result");
    if (planResults[4099] != 0)
        return Fail("the route was not planned (result " + std::to_string(planResults[4099]) + ")");
    progress.Say("guiding");
    QNaviBridge::getInstance().starNavi(r.real ? 0 : 1);
    // InGuidance reads the stack of the last poll, so one turn has to pass between starting
    // guidance and asking whether its page is there.
    drive.Turn();
    if (!drive.watch.InGuidance()) return Fail("guidance did not start");
    return 0;
}

// The drive, one engine period at a time, with the actions at their times,
// until the time is over, guidance ends or the user interrupts.
void Guide(Request& r, Drive& drive, UiPrinter& out, QNaviModel* model, Progress& progress) {
    // Zero for the actions and for --seconds. Planning has already used some time, so a car@5 line
    // can carry a "t" above 5000.
    const uint64_t t0 = out.Elapsed();
    // The loop advances by this amount, so it has to be above zero.
    const long long period = drive.stepped.PeriodMs();
    InterruptFlag interrupt;
    for (long long ms = 0; ms < r.seconds * 1000 && !InterruptFlag::Raised(); ms += period) {
        // Actions due in this period, at their own time.
        for (DoAction& d : r.actions) {
            // Takes what is due up to and including the period's end. With a period of 1000 ms, an
            // action at 1000 runs in the first period, before that period's engine cycle. One due
            // after --seconds is over stays undone.
            if (d.done || d.atMs > static_cast<uint64_t>(ms + period)) continue;
            const uint64_t due = t0 + d.atMs;
            // Moves the clock on to the action's own time. If an earlier entry in the list has
            // already taken it past that point, the action runs at once.
            if (out.Elapsed() < due) RunLoop::Main().RunFor(due - out.Elapsed());
            d.done = true;
            RunAction(d, model);
            drive.Turn();
        }
        // Reckoned from t0 and not from the present reading, so time spent on actions does not add
        // up to a drift.
        const uint64_t end = t0 + static_cast<uint64_t>(ms + period);
        if (out.Elapsed() < end) RunLoop::Main().RunFor(end - out.Elapsed());
        // The engine's turn comes when the clock stands at the period's end; the Turn after it
        // then delivers what the cycle posted.
        drive.stepped.Engine().Cycle();
        drive.Turn();
        // True when the period crosses a multiple of ten seconds: from 9000 to 10000 the quotients
        // are 0 and 1, and "10 s of ..." is reported.
        if (ms / 10000 != (ms + period) / 10000)
            progress.Say(std::to_string((ms + period) / 1000) + " s of " + std::to_string(r.seconds) + " s");
        if (!drive.watch.InGuidance()) break;  // guidance ended
    }
}

int RunGuideUi(const Args& a) {
    const OptionSpec spec = GuideUiSpec();
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    // Handled before ParseRequest, which would insist on --to.
    if (a.Has("direction")) return PrintDirections(spec, a);
    Request r;
    if (const int rc = ParseRequest(spec, a, &r); rc >= 0) return rc;

    std::string why;
    // The location goes in by address and can come back filled when --location was not given; it
    // is read again below for the environment.
    if (!PrepareAppData(kCommand, r.folders, a.Has("data"), r.size, r.seed, true, &r.location, &why, a.Has("size"),
                        a.Has("seed")))
        return Fail(why);
    // The environment is set before the guidance and the application are created, as both look for
    // their folders through it. The 1 replaces a value inherited from the shell.
    setenv("TAMOR_DOCUMENTS", r.folders.docs.c_str(), 1);
    setenv("TAMOR_APP_PACKAGE", (r.folders.package + "/").c_str(), 1);
    if (!r.location.empty()) setenv("TAMOR_LOCATION_SOURCE", r.location.c_str(), 1);
    QCommonLiteStorage::getInstance()->getStorage().setValue(PlistValue::Boolean(false), kQNaviConfigShowDeclaration);

    // Declared ahead of the guidance and the application, whose callbacks refer to it, so it is
    // destroyed after them.
    UiPrinter out;
    Progress progress(kCommand, false);
    // In force before the guidance and the application exist, so both begin on the manual clock.
    tamor_platform::ManualClockScope clock(1000);
    // The guidance the pages reach: stepped, its bus messages printed and
    // handed to the message bus as the engine's callback hands them.
    std::map<unsigned, int> planResults;
    // Printing comes before posting, so the "msg" line stands ahead of the state, store and
    // refresh lines the message sets off.
    tamor_devkit::SteppedGuidance stepped([&out, &planResults](void*, const _tamor_vi::_MsgParam_t& m) {
        out.Line("\"msg\":[" + std::to_string(m.msgId) + "," + std::to_string(m.param1) + "," +
                 std::to_string(m.param2) + "]");
        if (m.msgId == 4099) planResults[m.msgId] = static_cast<int>(m.param1);
        _tamor_vi::CVMsg::PostMessage(m.msgId, m.param1, m.param2);
    });
    // The route data of the Documents folder, as the application manager's guidance reads it.
    if (!stepped.Create(tamor_platform::Device::DocumentsDirectory() + "navi/", {}, &why)) return Fail(why);
    // In place before the launch, so pages that ask for a guidance handle get the stepped one from
    // the start.
    SteppedLogicCalls calls(stepped);

    progress.Say("starting the application");
    HeadlessApp app;
    if (!app.Launch(true, nullptr, &why, kRealBoundMs)) return Fail(why);
    while (AlertView* launchAlert = AlertView::Current()) launchAlert->Dismiss(-1, false);
    // The first fix, for the start at the current location: the source runs
    // in real time.
    for (int i = 0; i < 500 && r.fromMe && !QMapLocationManager::getInstance()->lastLocation(); ++i) {
        RunLoop::Main().RunFor(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    RunLoop::Main().RunUntilIdle(2000);
    qnavi::NaviTKAlertCenter::defaultCenter()->reset();
    if (!SetTrip(r, QNaviRoutePlanManager::getInstance())) {
        // From the launch on, leaving early has to end the application first.
        app.End();
        return Fail("no current location (give --location SOURCE or --from LON,LAT)");
    }

    QNaviModel* model = QNaviModel::getInstance();
    ScreenWatch watch(&out);
    // The printed times count from here, so launching and waiting for the first fix are not in
    // them.
    out.Start();
    watch.Poll();
    watch.started = true;
    int status = 0;
    {
        // Lives in a block of its own so that its observers are gone before the application is
        // ended; changes made by the shutdown are not printed.
        ModelPrinter printer(out, model, QNaviLiteStorage::getInstance()->getGlobalLiteStorage());
        Drive drive{stepped, watch};
        status = PlanAndGuide(r, drive, planResults, progress);
        if (status == 0) Guide(r, drive, out, model, progress);
        progress.Done();
    }
    app.End();
    app.CloseScreen();
    return FinishOutput(status, kCommand);
}

}  // namespace

TamorCommand guideUiCmd(kCommand, GuideUiSpec, RunGuideUi);

}  // namespace tamor_cli
