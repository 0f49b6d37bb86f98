// `tamor-navi locate`: the engine as the application starts it, with both
// location managers on a location source and the command playing the
// guidance page: reports of types 0 and 2 become fixes for the guidance.
// Every event is one JSON line (cli/GuidanceLines.h). An NMEA file runs on
// the manual clock as fast as it goes; a gpsd daemon in real time.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "app/common/QLiteStorage.h"
#include "app/common/QNaviNotifications.h"
#include "app/location/QMapLocationManager.h"
#include "app/location/QNaviGpsReckoner.h"
#include "app/location/QNaviGuidanceFeed.h"
#include "app/location/QNaviLocationManager.h"
#include "cli/Command.h"
#include "cli/Failure.h"
#include "cli/GuidanceLines.h"
#include "cli/LocationInput.h"
#include "logic/src/AppMan.h"
#include "platform/clock/ProcessClock.h"
#include "platform/dispatch/BackgroundQueue.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/location/GpsdSource.h"
#include "platform/location/LocationService.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/RunLoop.h"
#include "vi/vos/vsi/VFileCheck.h"
#include "vi/vos/vsi/VMsg.h"

namespace tamor_cli {

namespace {

using tamor_platform::LocationService;
using tamor_platform::MainQueue;
using tamor_platform::RunLoop;

constexpr int kStartTimeoutMs = 120000;
// How long a --deny-at denial lasts.
constexpr uint64_t kDenialMs = 10000;
constexpr long long kMaxSeconds = 30LL * 24 * 3600;

OptionSpec LocateSpec() {
    OptionSpec s("locate", "run both location managers on a location source and feed the guidance");
    s.Value("docs", "DIR", "the Documents folder (required)")
        .Value("package", "DIR", "the application package, as `appdata gen --package` writes it (required)")
        .Value("library", "DIR", "the Library folder of the key-value stores (default: the platform's)")
        .Value("nmea", "FILE", "replay a file of NMEA-0183 sentences on the manual clock")
        .Value("gpsd", "HOST:PORT", "follow a gpsd daemon in real time")
        .Value("sensor", "FILE", "the motion sensors from a sensor track (default: the setting TAMOR_MOTION)")
        .Value("deny-at", "S", "the location access is denied S seconds after the start, for 10 s")
        .Value("seconds", "N", "stop after N seconds (default: the end of the file; a daemon until Ctrl-C)")
        .Notes(
            "Prints one JSON line per event, \"t\" in ms since the start: {\"t\",\"report\":TYPE} (0 fix, 1 lost,\n"
            "2 first fix, 3 long loss, 4 denied, 100 other failure), {\"t\",\"restart\":\"navi\"|\"map\"},\n"
            "{\"t\",\"notification\":NAME}, {\"t\",\"guidance\":\"gps\",\"lon\",\"lat\",\"speed\",\"course\"},\n"
            "{\"t\",\"guidance\":\"precision\",\"h\",\"v\"}, and each second {\"t\",\"sensor\":COUNT}, the\n"
            "motion-sensor reckoner's samples to the guidance in that second.");
    return s;
}

// Milliseconds of the process clock since the run began.
class RunTime {
public:
    RunTime() : m_start(tamor_platform::ProcessClock::NowMs()) {}
    uint64_t operator()() const {
        const uint64_t now = tamor_platform::ProcessClock::NowMs();
        return now > m_start ? now - m_start : 0;
    }

private:
    uint64_t m_start;
};

// The guidance page's side of the navigation manager.
class GuidancePage : public QNaviLocationManagerDelegate {
public:
    GuidancePage(GuidanceLines* lines, const RunTime* t) : m_lines(lines), m_t(t) {}
    void updateLocationInfo(const QNaviGPSInfo& info, int type) override {
        m_lines->Report((*m_t)(), type);
        if (type != kQNaviLocationFix && type != kQNaviLocationFirstFix) return;
        QNaviGuidanceFeed::TriggerGPSPosChange(info);
    }

private:
    GuidanceLines* m_lines;
    const RunTime* m_t;
};

// Says on standard error why the source failed (the managers keep only the
// report type); a listener on the same receiver as theirs. A source that
// failed before its first fix was never reached.
class FailureLog : public tamor_platform::LocationServiceDelegate {
public:
    void LocationServiceDidUpdate(const tamor_platform::LocationFix*) override { m_fixed = true; }
    void LocationServiceDidFail(const tamor_platform::LocationError& e) override {
        std::fprintf(stderr, "tamor-navi locate: location service: %s (%s %d)%s%s\n",
                     tamor_platform::LocationErrorText(e.code), e.domain.c_str(), e.code, e.message.empty() ? "" : ": ",
                     e.message.c_str());
        if (!m_fixed && e.code != tamor_platform::kLocationErrorDenied) m_unreached = true;
    }
    bool Unreached() const { return m_unreached; }

private:
    bool m_fixed = false;
    bool m_unreached = false;
};

// The launch handler's resource pack and the home screen's engine start.
bool StartEngine(CAppMan* app) {
    QCommonLiteStorage* store = QCommonLiteStorage::getInstance();
    int version = store->getStorage().intValueForKey("qnavi_config_respack_version", 0);
    if (app->CheckResPack(&version) == 1) app->UpdateResPack(&version);
    store->getStorage().setValue(tamor_platform::PlistValue::Integer(version), "qnavi_config_respack_version");
    // A store that is not kept is said once, as the command ends.
    store->saveStorage();
    std::atomic<bool> started{false};
    tamor_platform::BackgroundQueue background(1);
    background.Async([&] {
        app->Init();
        started = true;
        MainQueue::Async([] {});  // wakes the main queue to see it
    });
    MainQueue::RunUntil([&] { return started.load(); }, kStartTimeoutMs);
    background.WaitIdle();
    return started.load();
}

// What `locate` is asked for, checked.
struct LocateRequest {
    std::string docs, package, source;
    long long seconds = 0, denyAt = -1;
    bool file = false;  // an NMEA file rather than gpsd
};

int ParseLocate(const OptionSpec& spec, const Args& a, LocateRequest* r) {
    if (!a.Positional().empty()) return UsageError(spec, "no positional arguments are taken");
    if (!a.Has("docs") || !a.Has("package")) return UsageError(spec, "--docs DIR and --package DIR are required");
    r->docs = a.Get("docs"), r->package = a.Get("package");
    if (r->docs.empty() || r->package.empty()) return UsageError(spec, "--docs and --package take folders");
    if (a.Has("nmea") == a.Has("gpsd")) return UsageError(spec, "one of --nmea FILE and --gpsd HOST:PORT is needed");
    if (a.Has("gpsd")) {
        std::string host, port;
        if (!tamor_platform::GpsdSource::ParseAddress(a.Get("gpsd"), &host, &port))
            return UsageError(spec, "--gpsd takes HOST:PORT with a port from 1 to 65535");
        r->source = "gpsd:" + a.Get("gpsd");
    } else {
        if (a.Get("nmea").empty()) return UsageError(spec, "--nmea takes a file");
        r->source = "nmea:" + a.Get("nmea");
    }
    if (a.Has("seconds") && !ParseInteger(a.Get("seconds"), 1, kMaxSeconds, &r->seconds))
        return UsageError(spec, "--seconds takes a whole number from 1 to " + std::to_string(kMaxSeconds));
    if (a.Has("deny-at") && !ParseInteger(a.Get("deny-at"), 0, kMaxSeconds, &r->denyAt))
        return UsageError(spec, "--deny-at takes a whole number of seconds from 0 to " + std::to_string(kMaxSeconds));
    r->file = a.Has("nmea");
    if (a.Has("sensor") && a.Get("sensor").empty()) return UsageError(spec, "--sensor takes a file");
    if ((r->file && !_tamor_vi::VCheckReadableFile(a.Get("nmea"))) ||
        (a.Has("sensor") && !_tamor_vi::VCheckReadableFile(a.Get("sensor")))) {
        std::fprintf(stderr, "tamor-navi locate: %s\n", FailureText().c_str());
        return 1;
    }
    return -1;
}

// --deny-at: the location access denied at that second, for a while.
void DenyAccessAt(RunLoop& loop, long long denyAt) {
    loop.AddTimer(static_cast<uint64_t>(denyAt) * 1000, false, [&loop] {
        LocationService::OverrideAccess(tamor_platform::LocationAccess::kDenied);
        loop.AddTimer(kDenialMs, false, [] { LocationService::OverrideAccess(std::nullopt); });
    });
}

// Runs the main loop for the seconds asked, or until a file's replay ends
// or the user interrupts.
void RunUntilDone(const LocateRequest& r, const RunTime& t, RunLoop& loop, QNaviLocationManager* navi,
                  const FailureLog& failures) {
    const uint64_t endMs = static_cast<uint64_t>(r.seconds) * 1000;
    for (;;) {
        if (InterruptFlag::Raised()) break;
        // A daemon that cannot be reached is not waited for.
        if (!r.file && failures.Unreached()) break;
        const uint64_t now = t();
        if (r.seconds > 0 && now >= endMs) break;
        if (r.seconds == 0 && r.file && navi->service().ReplayEnded()) break;
        const uint64_t step = r.file ? 1000 : 100;
        loop.RunFor(r.seconds > 0 ? std::min(step, endMs - now) : step);
    }
}

int RunLocate(const Args& a) {
    const OptionSpec spec = LocateSpec();
    LocateRequest r;
    if (const int rc = ParseLocate(spec, a, &r); rc >= 0) return rc;

    // The application's folders and the location source are settings of
    // the platform.
    setenv("TAMOR_DOCUMENTS", r.docs.c_str(), 1);
    setenv("TAMOR_APP_PACKAGE", r.package.c_str(), 1);
    if (a.Has("library")) setenv("TAMOR_LIBRARY", a.Get("library").c_str(), 1);
    setenv("TAMOR_LOCATION_SOURCE", r.source.c_str(), 1);
    if (a.Has("sensor")) setenv("TAMOR_MOTION", ("track:" + a.Get("sensor")).c_str(), 1);
    _tamor_vi::CVMsg::Init();

    CAppMan* app = CAppMan::GetInstance();
    if (!StartEngine(app)) {
        std::fprintf(stderr, "tamor-navi locate: the engine did not start within %d ms\n", kStartTimeoutMs);
        return 1;
    }
    if (!app->GetGuidanceHandle())
        std::fprintf(stderr, "tamor-navi locate: the engine has no guidance; its calls fail (-1)\n");

    // A file runs as fast as it goes: the clock is stepped from event to event.
    std::optional<tamor_platform::ManualClockScope> clock;
    if (r.file) clock.emplace();
    const RunTime t;
    GuidanceLines lines;
    QNaviGuidanceFeed::SetTap([&lines, &t](const QNaviGuidanceCall& call) { lines.Call(t(), call); });
    auto& centre = tamor_platform::NotificationCenter::Default();
    int owner = 0;
    for (const char* name : {kQNotificationLocationSuccess, kQNotificationLocationUseClose, kQNotificationLocationFail})
        centre.AddObserver(&owner, name, nullptr,
                           [&lines, &t](const tamor_platform::Notification& n) { lines.Notification(t(), n.name); });

    GuidancePage page(&lines, &t);
    QMapLocationManager* map = QMapLocationManager::getInstance();
    QNaviLocationManager* navi = QNaviLocationManager::getInstance();
    int mapStarts = 0, naviStarts = 0;
    map->service().SetStartObserver([&] {
        if (++mapStarts > 1) lines.Restart(t(), "map");
    });
    navi->service().SetStartObserver([&] {
        if (++naviStarts > 1) lines.Restart(t(), "navi");
    });
    navi->setDelegate(&page);
    FailureLog failureLog;
    LocationService listener;
    listener.SetDelegate(&failureLog);
    listener.StartUpdatingLocation();
    map->startUpdate();
    navi->startUpdate();
    // Started before the counting timer: at a whole second its sample of
    // that instant is counted in the second it ends.
    QNaviGpsReckoner::getInstance()->startUpdate();

    RunLoop& loop = RunLoop::Main();
    const RunLoop::Id counting = loop.AddTimer(1000, true, [&lines, &t] { lines.SensorSecond(t()); });
    if (r.denyAt >= 0) DenyAccessAt(loop, r.denyAt);

    InterruptFlag interrupt;
    RunUntilDone(r, t, loop, navi, failureLog);

    loop.CancelTimer(counting);
    navi->setDelegate(nullptr);
    QNaviGpsReckoner::releaseInstance();
    QNaviLocationManager::releaseInstance();
    QMapLocationManager::releaseInstance();
    listener.StopUpdatingLocation();
    LocationService::OverrideAccess(std::nullopt);
    MainQueue::RunPending();
    QNaviGuidanceFeed::SetTap(nullptr);
    centre.RemoveObserversOf(&owner);
    std::fprintf(stderr, "tamor-navi locate: %ld lines over %llu ms\n", lines.Lines(),
                 static_cast<unsigned long long>(t()));
    clock.reset();

    // The application never releases the engine; the command does, so that
    // its threads end before the process does.
    CAppMan::SetLastLocationProvider(nullptr);
    navi::NL_Manager_Release(app->GetManager());
    MainQueue::RunPending();
    _tamor_vi::CVMsg::DetachAllMsgObserver(app);
    if (failureLog.Unreached()) {
        // A file that could not be read gave nothing: no success either.
        if (r.file)
            std::fprintf(stderr, "tamor-navi locate: no fix read from %s\n", a.Get("nmea").c_str());
        else
            std::fprintf(stderr, "tamor-navi locate: no gpsd daemon to follow at %s\n", a.Get("gpsd").c_str());
        return FinishOutput(1, "locate");
    }
    return FinishOutput(0, "locate");
}

}  // namespace

TamorCommand locateCmd("locate", LocateSpec, RunLocate);

}  // namespace tamor_cli
