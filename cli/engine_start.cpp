// `tamor-navi engine-start`: the application's engine start as the launch
// handler and the home screen run it. The resource pack is checked and,
// when needed, installed from the application package (the stored version
// "qnavi_config_respack_version" of the common store decides), then
// CAppMan::Init starts the whole engine on a background queue while the
// main queue turns. Engine messages posted on the bus come back as the
// application's notifications. --recreate re-creates the guidance while two
// threads ask for the map's guidance layers and the search's route-ahead
// rectangles without pause; --location hands the location provider a fix.
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/Command.h"
#include "cli/EngineLaunch.h"
#include "cli/HeldStores.h"
#include "cli/MapFolders.h"
#include "cli/Text.h"
#include "logic/src/AppMan.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/NotificationCenter.h"
#include "vi/vos/vsi/VMsg.h"

namespace tamor_cli {

namespace {

using tamor_platform::MainQueue;

constexpr int kDrainMs = 200;

OptionSpec EngineStartSpec() {
    OptionSpec s("engine-start", "start the whole engine as the application does and relay its messages");
    s.Value("docs", "DIR", "the Documents folder (required)")
        .Value("package", "DIR", "the application package, as `appdata gen --package` writes it (required)")
        .Value("library", "DIR", "the Library folder of the key-value stores (default: the platform's)")
        .Value("search-mode", "M", "switch the search to mode M after the start (0 offline, 1 online, 2, 3)")
        .Value("recreate", "N", "re-create the guidance N times (0 to 1000) under callbacks from two threads")
        .Value("location", "LON,LAT", "hand the location provider a fix and print the location layer's data")
        .Value("post", "ID,W,L", "post a message on the bus (repeatable) and print the notifications that arrive")
        .Notes(
            "Prints JSON lines: {\"respack\":{\"before\",\"after\",\"copied\":[names]}}, {\"handles\":{\"map\",\n"
            "\"guidance\",\"search\",\"datamanager\",\"favorite\"}} (true when present), {\"searchMode\"}; each\n"
            "notification as {\"notification\",\"id\",\"w\",\"l\"}; with --recreate the handles after each\n"
            "re-creation; with --location {\"location\":{\"result\",\"type\",\"data\":[...]}}. The stored "
            "resource-pack\n"
            "version is 511 after a whole install; 510 or lower, or a missing ResPack.rs, installs again.");
    return s;
}

std::string Bool(bool b) { return b ? "true" : "false"; }

void PrintHandles(const char* key, CAppMan* app) {
    std::printf("{\"%s\":{\"map\":%s,\"guidance\":%s,\"search\":%s,\"datamanager\":%s,\"favorite\":%s}}\n", key,
                Bool(app->GetMapHandle()).c_str(), Bool(app->GetGuidanceHandle()).c_str(),
                Bool(app->CurrentSearchHandle()).c_str(), Bool(app->GetDataManagerHandle()).c_str(),
                Bool(app->GetFavoriteHandle()).c_str());
}

// Says on standard error which of the engine's handles were not made and
// why (the start's last failure); true when every one was.
bool AllHandlesMade(CAppMan* app, const std::string& why) {
    const std::pair<const char*, bool> handles[] = {{"map", app->GetMapHandle() != nullptr},
                                                    {"guidance", app->GetGuidanceHandle() != nullptr},
                                                    {"search", app->CurrentSearchHandle() != nullptr},
                                                    {"datamanager", app->GetDataManagerHandle() != nullptr},
                                                    {"favorite", app->GetFavoriteHandle() != nullptr}};
    std::string missing;
    for (const auto& h : handles)
        if (!h.second) missing += std::string(missing.empty() ? "" : ", ") + h.first;
    if (missing.empty()) return true;
    std::fprintf(stderr, "tamor-navi engine-start: the engine started without its %s handle%s: %s\n", missing.c_str(),
                 missing.find(',') == std::string::npos ? "" : "s",
                 why.empty() ? "no reason was recorded" : why.c_str());
    return false;
}

// Three integers "ID,W,L".
bool ParseMessage(const std::string& s, long long out[3]) {
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const std::size_t comma = s.find(',', start);
        if ((i < 2) != (comma != std::string::npos)) return false;
        const std::string part = s.substr(start, i < 2 ? comma - start : std::string::npos);
        const long long min = i == 0 ? 0 : INT32_MIN;
        const long long max = i == 0 ? UINT32_MAX : INT32_MAX;
        if (!ParseInteger(part, min, max, &out[i])) return false;
        start = comma + 1;
    }
    return true;
}

// The fix --location gives the provider.
std::atomic<double> g_fixLon{0}, g_fixLat{0};
bool FixProvider(_AppMan_Location_t* out) {
    out->longitude = g_fixLon.load();
    out->latitude = g_fixLat.load();
    out->horizontalAccuracy = 10;
    out->course = 90;
    return true;
}

void PrintStartLocation(int result, const _tamor_vi::CVBundle& b) {
    std::printf("{\"location\":{\"result\":%d", result);
    if (result) {
        std::printf(",\"type\":%d,\"data\":[", b.GetInt(_tamor_vi::CVString("type")));
        const auto* data = b.GetBundleArray(_tamor_vi::CVString("data"));
        for (int i = 0; data && i < data->GetSize(); ++i) {
            const _tamor_vi::CVBundle& e = (*data)[i];
            const _tamor_vi::CVString* name = e.GetString(_tamor_vi::CVString("name"));
            std::printf("%s{\"ptx\":%.6f,\"pty\":%.6f,\"radius\":%g,\"direction\":%g,\"name\":%s}", i ? "," : "",
                        e.GetDouble(_tamor_vi::CVString("ptx")), e.GetDouble(_tamor_vi::CVString("pty")),
                        e.GetDouble(_tamor_vi::CVString("radius")), e.GetDouble(_tamor_vi::CVString("direction")),
                        JsonQuoted(name ? ToUtf8(*name) : std::string()).c_str());
        }
        std::printf("]");
    }
    std::printf("}}\n");
}

// --recreate N: the guidance made anew N times while two threads reach it
// through the manager record, as the map's worker and the search do,
// without pause. false when a re-creation failed.
bool RecreateGuidance(CAppMan* app, long long recreate) {
    bool ok = true;
    std::atomic<bool> stop{false};
    std::atomic<long> calls{0};
    navi::_NL_Manager_t* manager = app->GetManager();
    auto layers = [&] {
        while (!stop) {
            _tamor_vi::CVBundle b;
            navi::NLG_GetNaviRouteLayerData(manager, 1, &b);
            navi::NLG_GetNaviRouteLayerData(manager, 2, &b);
            navi::NLG_GetGuideLineLayerData(manager, &b);
            navi::NLG_GetNaviSpecLayerData(manager, &b);
            navi::_NE_RemainInfo_t remain{};
            navi::NLG_GetRemainInfo(manager, &remain);
            ++calls;
        }
    };
    auto ahead = [&] {
        while (!stop) {
            navi::NL_SearchRectArray rects;
            navi::NLS_GetRouteAheadRects(manager, 2000, 200, &rects);
            ++calls;
        }
    };
    std::thread t1(layers), t2(ahead);
    for (long long i = 0; i < recreate && manager; ++i) {
        const int r = app->ReCreateGuidance();
        PrintHandles("recreated", app);
        MainQueue::RunPending();
        if (r != 1) {
            std::fprintf(stderr, "tamor-navi engine-start: re-creation %lld failed; the engine is gone\n", i + 1);
            ok = false;
            break;
        }
    }
    stop = true;
    t1.join();
    t2.join();
    std::fprintf(stderr, "tamor-navi engine-start: %ld callbacks beside the re-creations\n", calls.load());
    return ok;
}

// The resource pack's report, as JSON.
void PrintResPack(const ResPackReport& pack) {
    std::printf("{\"respack\":{\"before\":%d,\"after\":%d,\"copied\":[", pack.before, pack.after);
    for (std::size_t i = 0; i < pack.copied.size(); ++i)
        std::printf("%s%s", i ? "," : "", JsonQuoted(pack.copied[i]).c_str());
    std::printf("]}}\n");
    std::fflush(stdout);
}

// Every notification the engine's messages become, printed while owner
// observes.
void PrintNotifications(int* owner) {
    auto& centre = tamor_platform::NotificationCenter::Default();
    for (const char* name : {navi::kNotificationBasemapEngine, navi::kNotificationUpdateUI, navi::kNotificationDownload,
                             navi::kNotificationMapRequest, navi::kNotificationUpdateMapview}) {
        centre.AddObserver(owner, name, nullptr, [](const tamor_platform::Notification& n) {
            const auto* m = static_cast<const _tamor_vi::_MsgParam_t*>(n.object);
            if (!m) return;
            std::printf("{\"notification\":%s,\"id\":%u,\"w\":%d,\"l\":%d}\n", JsonQuoted(n.name).c_str(), m->msgId,
                        static_cast<int>(m->param1), m->param2);
            std::fflush(stdout);
        });
    }
}

int RunEngineStart(const Args& a) {
    const OptionSpec spec = EngineStartSpec();
    if (!a.Positional().empty()) return UsageError(spec, "no positional arguments are taken");
    if (!a.Has("docs") || !a.Has("package")) return UsageError(spec, "--docs DIR and --package DIR are required");
    const std::string docs = a.Get("docs"), package = a.Get("package");
    if (docs.empty() || package.empty()) return UsageError(spec, "--docs and --package take folders");
    long long searchMode = 0, recreate = 0;
    if (a.Has("search-mode") && !ParseInteger(a.Get("search-mode"), -1, 7, &searchMode))
        return UsageError(spec, "--search-mode takes a whole number from -1 to 7");
    if (a.Has("recreate") && !ParseInteger(a.Get("recreate"), 0, 1000, &recreate))
        return UsageError(spec, "--recreate takes a whole number from 0 to 1000");
    double lon = 0, lat = 0;
    if (a.Has("location")) {
        std::string why;
        if (!ParsePosition(a.Get("location"), &lon, &lat, &why)) return UsageError(spec, "--location: " + why);
    }
    std::vector<std::array<long long, 3>> posts;
    for (const std::string& p : a.All("post")) {
        std::array<long long, 3> m{};
        if (!ParseMessage(p, m.data())) return UsageError(spec, "--post takes ID,W,L (three whole numbers): " + p);
        posts.push_back(m);
    }

    // The package is read, never made: a missing one is an error.
    std::error_code ec;
    if (!std::filesystem::is_directory(package, ec)) {
        std::fprintf(stderr, "tamor-navi engine-start: %s: no such folder (appdata gen --package writes one)\n",
                     package.c_str());
        return 1;
    }
    MapFolders folders;
    folders.docs = docs;
    folders.package = package;
    std::string cut;
    if (!CheckAppDataWhole(folders, &cut)) {
        std::fprintf(stderr, "tamor-navi engine-start: %s\n", cut.c_str());
        return 1;
    }
    // The Documents folder is made when missing; anything else there is no
    // place for the engine's data.
    if (std::filesystem::exists(docs, ec) && !std::filesystem::is_directory(docs, ec)) {
        std::fprintf(stderr, "tamor-navi engine-start: %s: not a folder; the engine keeps its data in one\n",
                     docs.c_str());
        return 1;
    }
    // The stores of the Library folder are written from the start: one that
    // cannot hold them is said before the engine starts, not lost after.
    if (a.Has("library") && !CheckOutputFolder("engine-start", a.Get("library"))) return 1;
    // The launch writes the Library's stores and the engine the Documents
    // folder's: not beside a running application.
    if (!HoldStores("engine-start", docs) || !HoldStores("engine-start", StoreLibrary(a))) return 1;
    const ResPackReport pack = PrepareEngine({docs, package, a.Get("library")}, "engine-start");
    CAppMan* app = CAppMan::GetInstance();
    PrintResPack(pack);
    int owner = 0;
    PrintNotifications(&owner);

    std::string why;
    int status = StartEngine("engine-start", &why) ? 0 : 1;
    PrintHandles("handles", app);
    if (status == 0 && !AllHandlesMade(app, why)) status = 1;
    if (a.Has("search-mode")) app->SwitchSearchMode(static_cast<int>(searchMode));
    std::printf("{\"searchMode\":%d}\n", app->GetSearchMode());
    std::fflush(stdout);

    for (const auto& m : posts) {
        if (!_tamor_vi::CVMsg::PostMessage(static_cast<unsigned>(m[0]), static_cast<unsigned>(m[1]),
                                           static_cast<int>(m[2])))
            std::fprintf(stderr, "tamor-navi engine-start: the bus refused message %lld\n", m[0]);
    }
    MainQueue::RunUntil([] { return false; }, kDrainMs);
    if (recreate > 0 && !RecreateGuidance(app, recreate)) status = 1;

    if (a.Has("location")) {
        g_fixLon = lon;
        g_fixLat = lat;
        CAppMan::SetLastLocationProvider(&FixProvider);
        CAppMan::SetLocationRefresh();
        _tamor_vi::CVBundle b;
        const int r = CAppMan::GetLocationLayerData(&b);
        PrintStartLocation(r, b);
    }

    // The application never releases the engine; the command does, so that
    // its threads end before the process does.
    ShutdownEngine();
    tamor_platform::NotificationCenter::Default().RemoveObserversOf(&owner);
    return FinishOutput(status, "engine-start");
}

}  // namespace

TamorCommand engineStartCmd("engine-start", EngineStartSpec, RunEngineStart);

}  // namespace tamor_cli
