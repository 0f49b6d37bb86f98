// `tamor-navi replay`: one of the application's track replay managers
// feeding the guidance API of the started engine, each call printed as a
// JSON line. --timer: the timer manager replays "gpstest.txt" of the
// package one record a second; --testtool: the playback manager hands
// "gpstest.txt", "sensortest.txt" and "nematest.txt" to the engine's test
// tool, whose player thread calls back with fixes, precision pairs and
// sensor samples. Both run on the manual clock, a second a step, as fast as
// the engine takes them.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/common/QLiteStorage.h"
#include "app/location/QNaviGuidanceFeed.h"
#include "app/location/QNaviTrackReplay.h"
#include "app/tts/NaviTTS.h"
#include "cli/Command.h"
#include "cli/GuidanceLines.h"
#include "devkit/engine/TrackFeed.h"
#include "logic/src/AppMan.h"
#include "platform/clock/ProcessClock.h"
#include "platform/dispatch/BackgroundQueue.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/RunLoop.h"
#include "vi/vos/vsi/VMsg.h"

namespace tamor_cli {

namespace {

using tamor_platform::MainQueue;
using tamor_platform::ProcessClock;
using tamor_platform::RunLoop;

constexpr int kStartTimeoutMs = 120000;
constexpr int kPlayerWaitMs = 10000;  // real time the player may take for one second of track
constexpr char kResPackVersionKey[] = "qnavi_config_respack_version";

OptionSpec ReplaySpec() {
    OptionSpec s("replay", "replay the package's tracks into the guidance of the started engine");
    s.Value("docs", "DIR", "the Documents folder (required)")
        .Value("package", "DIR", "the application package, as `appdata gen --package` writes it (required)")
        .Value("library", "DIR", "the Library folder of the key-value stores (default: the platform's)")
        .Flag("timer", "the timer manager: gpstest.txt, one record a second")
        .Flag("testtool", "the playback manager: gpstest.txt, sensortest.txt, nematest.txt through the test tool")
        .Value("seconds", "N", "stop after N seconds of replay (1 to 86400; default: at the end of the track)")
        .Notes(
            "One JSON line a call to the guidance API, t in ms from the start of the replay:\n"
            "{\"t\",\"guidance\":\"gps\",\"lon\",\"lat\",\"speed\",\"course\"} (WGS-84, as the API takes it),\n"
            "{\"t\",\"guidance\":\"precision\",\"h\",\"v\"}, and with --testtool once a second "
            "{\"t\",\"sensor\":COUNT},\n"
            "the samples handed over in that second. The replay runs on a manual clock, a second a step.");
    return s;
}

bool Readable(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void StoreCommonSetting(const char* key, const char* value) {
    QCommonLiteStorage::getInstance()->getStorage().setValue(tamor_platform::PlistValue(value), key);
}

// The launch handler and the home screen: the resource pack, then the
// engine on a background queue while the main queue turns.
bool StartEngine(CAppMan* app) {
    CAppMan::ShellEntries shell;
    shell.stopSpeech = &NaviTTS_Stop;
    shell.storeCommonSetting = &StoreCommonSetting;
    CAppMan::SetShellEntries(shell);
    QCommonLiteStorage* store = QCommonLiteStorage::getInstance();
    int version = store->getStorage().intValueForKey(kResPackVersionKey, 0);
    if (app->CheckResPack(&version) == 1) app->UpdateResPack(&version);
    store->getStorage().setValue(tamor_platform::PlistValue::Integer(version), kResPackVersionKey);
    store->saveStorage();
    std::atomic<bool> started{false};
    tamor_platform::BackgroundQueue background(1);
    background.Async([&] {
        app->Init();
        started = true;
        MainQueue::Async([] {});
    });
    MainQueue::RunUntil([&] { return started.load(); }, kStartTimeoutMs);
    background.WaitIdle();
    return started && app->GetGuidanceHandle();
}

// Calls of the guidance API seen so far, by kind.
struct Counts {
    std::atomic<long> gps{0}, precision{0}, sensor{0};
};

int ReplayTimer(const std::string& package, long long seconds) {
    QNaviTimerManager::getInstance();
    if (!QNaviTimerManager::reader().HasData()) {
        // Nothing would ever come: the reader took no data from the file.
        std::fprintf(stderr, "tamor-navi replay: %s/gpstest.txt could not be loaded\n", package.c_str());
        QNaviTimerManager::releaseInstance();
        return 1;
    }
    const int index = QNaviTimerManager::fileIndex();
    for (long long s = 0; seconds <= 0 || s < seconds; ++s) {
        RunLoop::Main().RunFor(QNaviTimerManager::kIntervalMs);
        // The end of the track turns the file index.
        if (QNaviTimerManager::fileIndex() != index) break;
    }
    QNaviTimerManager::releaseInstance();
    return 0;
}

int ReplayTestTool(const std::string& package, GuidanceLines& lines, uint64_t t0, long long seconds, Counts& counts) {
    tamor_devkit::TrackTicks ticks;
    std::vector<uint32_t> sensorTicks;
    std::string why;
    if (!tamor_devkit::ScanTrack(package + "/gpstest.txt", &ticks, &why)) {
        std::fprintf(stderr, "tamor-navi replay: %s\n", why.c_str());
        return 1;
    }
    if (ticks.fixes.empty()) {
        std::fprintf(stderr, "tamor-navi replay: %s/gpstest.txt holds no fix\n", package.c_str());
        return 1;
    }
    tamor_devkit::ScanSensors(package + "/sensortest.txt", &sensorTicks);  // none: GPS alone
    QNaviTrackPlaybackManager* m = QNaviTrackPlaybackManager::getInstance();
    if (!m->hasTestTool() || m->start() != 1) {
        std::fprintf(stderr, "tamor-navi replay: the engine's test tool cannot be made\n");
        QNaviTrackPlaybackManager::releaseInstance();
        return 1;
    }
    // The player loads the track on its thread and hands over the first
    // fix at once: track time counts from there.
    const auto loaded = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPlayerWaitMs);
    while (counts.gps < 1 && std::chrono::steady_clock::now() < loaded)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const uint32_t first = ticks.records.front();
    const uint32_t last = ticks.fixes.back();
    int status = 0;
    for (long long s = 1; seconds <= 0 || s <= seconds; ++s) {
        ProcessClock::Advance(1000);
        const uint64_t due = first + static_cast<uint64_t>(s) * 1000;
        const long fixesDue = std::upper_bound(ticks.fixes.begin(), ticks.fixes.end(), due) - ticks.fixes.begin();
        uint32_t lastFix = first;
        for (uint32_t t : ticks.fixes)
            if (t <= due) lastFix = t;
        const long samplesDue = std::upper_bound(sensorTicks.begin(), sensorTicks.end(), lastFix) - sensorTicks.begin();
        const bool ending = due >= last;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPlayerWaitMs);
        long seen = -1;
        auto quietSince = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < until) {
            if (counts.gps >= fixesDue && counts.sensor >= samplesDue) break;
            // At the end the player stops with the GPS track; samples it
            // did not reach stay out.
            const long now = counts.gps + counts.sensor;
            if (now != seen) {
                seen = now;
                quietSince = std::chrono::steady_clock::now();
            } else if (ending && counts.gps >= fixesDue &&
                       std::chrono::steady_clock::now() - quietSince > std::chrono::milliseconds(300)) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (counts.gps < fixesDue) {
            std::fprintf(stderr, "tamor-navi replay: the player handed over %ld of %ld fixes due after %lld s\n",
                         counts.gps.load(), fixesDue, s);
            status = 1;
            break;
        }
        lines.SensorSecond(ProcessClock::NowMs() - t0);
        if (ending) break;
    }
    m->stop();
    QNaviTrackPlaybackManager::releaseInstance();
    return status;
}

int RunReplay(const Args& a) {
    const OptionSpec spec = ReplaySpec();
    if (!a.Positional().empty()) return UsageError(spec, "no positional arguments are taken");
    if (!a.Has("docs") || !a.Has("package")) return UsageError(spec, "--docs DIR and --package DIR are required");
    const std::string docs = a.Get("docs"), package = a.Get("package");
    if (docs.empty() || package.empty()) return UsageError(spec, "--docs and --package take folders");
    if (a.Has("timer") == a.Has("testtool")) return UsageError(spec, "one of --timer and --testtool is needed");
    long long seconds = 0;
    if (a.Has("seconds") && !ParseInteger(a.Get("seconds"), 1, 86400, &seconds))
        return UsageError(spec, "--seconds takes a whole number from 1 to 86400");
    if (!Readable(package + "/gpstest.txt")) {
        std::fprintf(stderr, "tamor-navi replay: %s/gpstest.txt cannot be read (`appdata gen` writes it)\n",
                     package.c_str());
        return 1;
    }

    setenv("TAMOR_DOCUMENTS", docs.c_str(), 1);
    setenv("TAMOR_APP_PACKAGE", package.c_str(), 1);
    if (a.Has("library")) setenv("TAMOR_LIBRARY", a.Get("library").c_str(), 1);
    _tamor_vi::CVMsg::Init();
    CAppMan* app = CAppMan::GetInstance();
    if (!StartEngine(app)) {
        std::fprintf(stderr, "tamor-navi replay: the engine did not start (guidance missing)\n");
        if (app->GetManager()) navi::NL_Manager_Release(app->GetManager());
        return 1;
    }

    ProcessClock::UseManual();
    const uint64_t t0 = ProcessClock::NowMs();
    GuidanceLines lines;
    Counts counts;
    QNaviGuidanceFeed::SetTap([&](const QNaviGuidanceCall& c) {
        lines.Call(ProcessClock::NowMs() - t0, c);
        if (c.kind == QNaviGuidanceCall::kGps) ++counts.gps;
        if (c.kind == QNaviGuidanceCall::kPrecision) ++counts.precision;
        if (c.kind == QNaviGuidanceCall::kSensor) ++counts.sensor;
    });
    const int status =
        a.Has("timer") ? ReplayTimer(package, seconds) : ReplayTestTool(package, lines, t0, seconds, counts);
    QNaviGuidanceFeed::SetTap(nullptr);
    std::fprintf(stderr, "tamor-navi replay: %ld fixes, %ld precision pairs, %ld sensor samples to the guidance\n",
                 counts.gps.load(), counts.precision.load(), counts.sensor.load());

    // The application never releases the engine; the command does, so that
    // its threads end before the process does.
    navi::NL_Manager_Release(app->GetManager());
    MainQueue::RunPending();
    _tamor_vi::CVMsg::DetachAllMsgObserver(app);
    ProcessClock::UseReal();
    return FinishOutput(status, "replay");
}

}  // namespace

TamorCommand replayCmd("replay", ReplaySpec, RunReplay);

}  // namespace tamor_cli
