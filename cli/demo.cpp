// `tamor-navi demo`: the main job, as far as the system is built.
#include <cjson/cJSON.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/shell/AppMain.h"
#include "cli/Command.h"
#include "cli/MapDataFolder.h"
#include "cli/MapView.h"
#include "cli/PoiSearch.h"
#include "cli/RoutePlanning.h"
#include "cli/Text.h"
#include "devkit/region/TrackGen.h"
#include "engine/guidance/driver_guide/src/routeguide.h"
#include "engine/guidance/route_plan/RPConfig.h"
#include "engine/guidance/route_plan/RPDefine.h"
#include "engine/guidance/route_plan/RoutePlanIF.h"
#include "engine/search/src/NaviEngineSearchIF.h"
#include "platform/file/FileReplacer.h"
#include "platform/ui/WindowHost.h"
#include "tools/datagen/PoiModel.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/RouteDataWriter.h"
#include "tools/datagen/SearchDataWriter.h"
#include "tools/datagen/SearchFileWriter.h"
#include "tools/datagen/SegmenterModelWriter.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VLog.h"

namespace tamor_cli {

std::vector<std::string> BuildFeatures() {
    return {"base-core",          "route-plan-offline", "spoken-guidance", "engine-drive",
            "poi-search-offline", "map-data-offline",   "map-render"};
}

// The engine's text round trip: GBK bytes and UTF-8 bytes into CVString
// (UTF-16) and out again as UTF-8 for the terminal.
static void DemoText() {
    using _tamor_vi::CVCMMap;
    using _tamor_vi::CVString;
    CVCMMap::LoadCodePageTables();
    auto print = [](const char* label, int inBytes, const CVString& s) {
        std::vector<unsigned char> utf8(CVCMMap::StringToUtf8(s, nullptr, 0) + 1, 0);
        CVCMMap::StringToUtf8(s, utf8.data(), static_cast<int>(utf8.size()));
        std::printf("text: %s, %d bytes -> %d UTF-16 units: %s\n", label, inBytes, s.GetLength(),
                    reinterpret_cast<const char*>(utf8.data()));
    };

    const char gbk[] = "\xB1\xB1\xBE\xA9\xCA\xD0\xBA\xA3\xB5\xED\xC7\xF8";  // a district name in GBK
    print("GBK", static_cast<int>(sizeof gbk - 1), CVString(gbk));

    const char utf8[] = u8"前方300米右转";
    CVString prompt;
    CVCMMap::Utf8ToString(prompt, reinterpret_cast<const unsigned char*>(utf8), -1);
    print("UTF-8", static_cast<int>(sizeof utf8 - 1), prompt);
}

// The sample region lives in the build tree beside the command
// (TAMOR_SAMPLE_DATA overrides; set but empty counts as unset), generated on
// first use and again whenever its generator stamp is not this build's.
static std::string SampleDataDir() {
    const char* env = std::getenv("TAMOR_SAMPLE_DATA");
    if (env && *env) return env;
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string dir = ".";
    if (n > 0) {
        exe[n] = 0;
        dir = exe;
        dir = dir.substr(0, dir.rfind('/'));  // the command's folder
        std::size_t up = dir.rfind('/');
        dir = up == std::string::npos ? std::string(".") : dir.substr(0, up);  // the build tree
    }
    return dir + "/sample-data/city";
}

// Whether the sample route data were there already (the search data are
// written again with them).
static bool sampleRouteDataWasCurrent = true;

// A crossing of two named streets, named after both.
struct NamedPlace {
    std::string name;
    int32_t x = 0, y = 0;  // 1e-5 degree
};

static std::vector<NamedPlace> StreetCrossings(const tamor_datagen::RegionModel& m) {
    using tamor_datagen::RoadClass;
    std::map<int, std::set<int>> names;
    for (const auto& l : m.links) {
        if (l.cls != RoadClass::CityMain && l.cls != RoadClass::CityMinor) continue;
        names[l.from].insert(l.name);
        names[l.to].insert(l.name);
    }
    std::vector<NamedPlace> out;
    for (const auto& [node, set] : names) {
        if (set.size() != 2 || set.count(0) || m.nodes[node].roundabout >= 0) continue;
        NamedPlace p;
        p.name = m.names[*set.begin()] + "/" + m.names[*set.rbegin()];
        p.x = m.nodes[node].pos.x;
        p.y = m.nodes[node].pos.y;
        out.push_back(p);
    }
    return out;
}

// The crossing nearest to a point given as fractions of the region.
static TripPoint PlaceAt(const std::vector<NamedPlace>& places, const tamor_datagen::RegionModel& m, double fx,
                         double fy) {
    const double left = m.districts.front().left, right = m.districts.back().right;
    const double bottom = m.districts.front().bottom, top = m.districts.front().top;
    const double tx = left + fx * (right - left), ty = bottom + fy * (top - bottom);
    const NamedPlace* best = nullptr;
    double bestD = 0;
    for (const auto& p : places) {
        double d = (p.x - tx) * (p.x - tx) + (p.y - ty) * (p.y - ty);
        if (!best || d < bestD) {
            best = &p;
            bestD = d;
        }
    }
    TripPoint t;
    if (best) {
        t.lon = best->x / 100000.0;
        t.lat = best->y / 100000.0;
        t.label = best->name;
    }
    return t;
}

// What a drive through the engine says, as a transcript: every voice
// message with the route distance of the last vehicle refresh, the route
// results and route lines; and whether guidance ended at the destination.
class DriveTranscript {
public:
    void Take(const cJSON* m) {
        auto num = [m](const char* name) {
            const cJSON* v = cJSON_GetObjectItemCaseSensitive(m, name);
            return cJSON_IsNumber(v) ? v->valuedouble : 0.0;
        };
        const int type = static_cast<int>(num("type"));
        const int kind = static_cast<int>(num("kind"));
        if (type == 4 && kind == 8) {
            m_routeDist = static_cast<int>(num("routeDist"));
        } else if (type == 4 && kind == 1) {
            ++m_routeLines;
            const cJSON* points = cJSON_GetObjectItemCaseSensitive(m, "points");
            std::printf("  %8d  route line %d: %d points\n", m_routeDist, m_routeLines, cJSON_GetArraySize(points));
        } else if (type == 6) {
            const uint32_t status = static_cast<uint32_t>(num("status"));
            const bool async = num("async") != 0;
            std::printf("  %8d  route result: %s%s\n", m_routeDist,
                        navi::RouteStatusText(status, navi::RPPlanner::Offline).c_str(), async ? " (reroute)" : "");
            if (m_started && status != 0 && status != 0x20000000u) m_failed = true;
        } else if (type == 2) {
            const cJSON* text = cJSON_GetObjectItemCaseSensitive(m, "text");
            if (cJSON_IsString(text) && text->valuestring[0])
                std::printf("  %8d  %4d  %s\n", m_routeDist, static_cast<int>(num("voiceType")), text->valuestring);
        } else if (type == 1 && num("event") == 5) {
            m_started = true;
        } else if (type == 3 && m_started && num("guideState") == 1 && num("guideSubState") == 0) {
            m_ended = true;
        }
    }
    bool Arrived() const { return m_ended && !m_failed; }

private:
    int m_routeDist = 0;
    int m_routeLines = 0;
    bool m_started = false, m_ended = false, m_failed = false;
};

// A drive through the engine: `tamor-navi simulate ARGS --jsonl` run as a
// process of its own (its clock, its speech and its engine start afresh),
// its messages read back into the transcript; what it logs goes to log.
// Starts `tamor-navi ARGS` (this program) with its standard output on out
// and its standard error on err; closeInChild (or -1) is closed in the
// child. false when it cannot be started.
static bool SpawnSelf(const std::vector<std::string>& args, int out, int err, int closeInChild, pid_t* pid) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return false;
    self[n] = 0;
    std::vector<std::string> all = {self};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    if (closeInChild >= 0) posix_spawn_file_actions_addclose(&actions, closeInChild);
    const int spawned = posix_spawn(pid, self, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0;
}

// Puts a file written by a step in place; false (said) when it cannot be.
static bool Keep(tamor_platform::FileReplacer* file) {
    if (file->Commit()) return true;
    std::fprintf(stderr, "demo: %s\n", file->Failure().c_str());
    return false;
}

// The lines of a file a step wrote, without their ends (none when it cannot
// be read).
static std::vector<std::string> FileLines(const std::string& path) {
    std::string text;
    std::vector<std::string> lines;
    if (!_tamor_vi::VReadWholeFile(path, &text)) return lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// Runs `tamor-navi ARGS` to its end with its standard output in outPath and
// its standard error in logPath (one file when both name it); true when it
// exited with 0.
// Both are written beside their names and put in place when the command
// has ended, whatever its exit: a cut demo leaves no half a log looking
// whole, and a FIFO or a folder in their place is refused, never waited on.
static bool RunSelf(const std::vector<std::string>& args, const std::string& outPath, const std::string& logPath) {
    const bool one = logPath == outPath;
    tamor_platform::FileReplacer out, log;
    if (!out.Begin(outPath) || (!one && !log.Begin(logPath))) {
        std::fprintf(stderr, "demo: %s\n", (out.Failure().empty() ? log : out).Failure().c_str());
        return false;
    }
    const int o = fileno(out.Stream());
    pid_t pid = 0;
    const bool spawned = SpawnSelf(args, o, one ? o : fileno(log.Stream()), -1, &pid);
    int status = 0;
    const bool exited = spawned && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return Keep(&out) && (one || Keep(&log)) && exited;
}

static int DemoDrive(const char* title, const std::vector<std::string>& args, const std::string& wav,
                     const std::string& log) {
    std::vector<std::string> all = {"simulate"};
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.end(), {"--wav", wav, "--jsonl"});
    int out[2];
    tamor_platform::FileReplacer logFile;
    if (!logFile.Begin(log) || pipe(out) != 0) {
        std::fprintf(stderr, "demo: %s: %s\n", title,
                     logFile.Failure().empty() ? ("cannot write the log " + log).c_str() : logFile.Failure().c_str());
        return 1;
    }
    pid_t pid = 0;
    const bool spawned = SpawnSelf(all, out[1], fileno(logFile.Stream()), out[0], &pid);
    close(out[1]);
    if (!spawned) {
        close(out[0]);
        std::fprintf(stderr, "demo: %s: cannot start tamor-navi simulate\n", title);
        return 1;
    }
    std::printf("  %8s  %4s  %s\n", "route m", "type", "prompt");
    DriveTranscript transcript;
    std::FILE* in = fdopen(out[0], "r");
    std::string line;
    for (int c; in && (c = std::fgetc(in)) != EOF;) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        if (cJSON* m = cJSON_Parse(line.c_str())) {
            transcript.Take(m);
            cJSON_Delete(m);
        }
        line.clear();
    }
    if (in) std::fclose(in);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!Keep(&logFile)) return 1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "demo: %s: tamor-navi simulate failed; see %s\n", title, log.c_str());
        return 1;
    }
    std::printf("  %s; spoken into %s, log in %s\n", transcript.Arrived() ? "arrived" : "did not arrive", wav.c_str(),
                log.c_str());
    return transcript.Arrived() ? 0 : 1;
}

static std::string At(const TripPoint& p) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f,%.6f", p.lon, p.lat);
    return buf;
}

// The spoken trip through the engine: the route demo at 20 m/s
// (simulate --demo --demo-speed 20 --wav trip.wav).
static int DemoSpokenTrip(const std::string& dir, const TripPoint& from, const TripPoint& to) {
    std::printf("spoken trip through the engine: %s -> %s, the route demo at 20 m/s\n", from.label.c_str(),
                to.label.c_str());
    const std::string beside = dir.substr(0, dir.rfind('/'));
    return DemoDrive("spoken trip", {"--data", dir, "--from", At(from), "--to", At(to), "--demo", "--demo-speed", "20"},
                     beside + "/trip.wav", beside + "/trip.log");
}

// A replayed drive that leaves the planned route: a track generated through
// a via point off the route (track gen --via), replayed through the track
// player against the route without it (simulate --track): the off-route
// prompt, the reroute, arrival.
static int DemoDetour(const std::string& dir, const TripPoint& from, const TripPoint& via, const TripPoint& to) {
    std::printf("replayed drive off the route: %s (%.5f,%.5f) -> %s (%.5f,%.5f), driven by way of %s (%.5f,%.5f)\n",
                from.label.c_str(), from.lon, from.lat, to.label.c_str(), to.lon, to.lat, via.label.c_str(), via.lon,
                via.lat);
    const std::string beside = dir.substr(0, dir.rfind('/'));
    tamor_devkit::TrackGenRequest gen;
    gen.data = dir;
    gen.from = from;
    gen.vias = {via};
    gen.to = to;
    // Planned for now, as the drive that replays it plans.
    DepartureTime(std::string(), &gen.departure);
    gen.out = beside + "/detour.track";
    tamor_devkit::TrackGenSummary generated;
    std::string why;
    if (!tamor_devkit::GenerateTrack(gen, &generated, &why, TrackGenProgress)) {
        std::fprintf(stderr, "demo: replayed drive: %s\n", why.c_str());
        return 1;
    }
    std::printf("  track of %zu fixes (%.0f m) in %s\n", generated.fixes, generated.routeLength, gen.out.c_str());
    return DemoDrive("replayed drive", {"--data", dir, "--from", At(from), "--to", At(to), "--track", gen.out},
                     beside + "/detour.wav", beside + "/detour.log");
}

// The search data of the sample region, beside its route data: written when
// missing (or when the route data were written afresh).
static bool SampleSearchData(const tamor_datagen::PoiModel& pois, const std::string& dir, bool fresh) {
    struct stat st;
    if (!fresh && stat((dir + "/pub/district.dat").c_str(), &st) == 0 &&
        stat((dir + "/0/dict.model").c_str(), &st) == 0)
        return true;
    auto t0 = std::chrono::steady_clock::now();
    std::string error;
    tamor_datagen::SearchDataReport report;
    tamor_datagen::SegmenterReport seg;
    if (!tamor_datagen::WriteSearchData(pois, dir, tamor_datagen::SearchDataOptions(), &report, &error) ||
        !tamor_datagen::WriteSegmenterModels(pois, dir, &seg, &error)) {
        std::fprintf(stderr, "demo: sample search data: %s\n(delete the folder %s to start afresh)\n", error.c_str(),
                     dir.c_str());
        return false;
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("search data of \"city\" generated into %s (%.0f ms)\n", dir.c_str(), ms);
    return true;
}

// The map data of the sample region beside its route data (written when
// missing or when the route data were written afresh), and the map data
// engine's view of it at a point.
static int DemoMapView(const tamor_datagen::RegionModel& model, const std::string& routeDir, const TripPoint& at) {
    const std::string dir = routeDir + "/map";
    struct stat st;
    if (!sampleRouteDataWasCurrent || stat((dir + "/vmp/quanguo.dat").c_str(), &st) != 0 ||
        stat((dir + "/cfg/DVDirectory.cfg").c_str(), &st) != 0) {
        auto t0 = std::chrono::steady_clock::now();
        tamor_datagen::Catalog catalog;
        std::string error;
        if (!WriteMapDataFolder(model, dir, &catalog, &error, MapPackages::Written)) {
            std::fprintf(stderr, "demo: sample map data: %s\n(delete the folder %s to start afresh)\n", error.c_str(),
                         dir.c_str());
            return 1;
        }
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        std::printf("map data of \"city\" (catalogue and offline packages) generated into %s (%.0f ms)\n", dir.c_str(),
                    ms);
    }
    std::printf("the map data engine's view at the first route's start, %s:\n", at.label.c_str());
    MapViewRequest request;
    request.dir = dir;
    request.level = 17;
    request.lon = at.lon;
    request.lat = at.lat;
    request.labels = true;
    std::string why;
    if (!PrintMapView(request, &why)) {
        std::fprintf(stderr, "demo: map view: %s\n", why.c_str());
        return 1;
    }
    return 0;
}

// The sample city rendered by `tamor-navi render-map` (a process of its own:
// the map control and its GL context are one per process) at two views: by
// day at level 17, and by night tilted at level 18. Its map folders are
// written on first use and again with the route data.
static int DemoRenderMap(const std::string& routeDir) {
    const std::string dir = routeDir + "-render";
    struct View {
        const char* name;
        std::vector<std::string> args;
    };
    const View views[] = {
        {"day", {"--level", "17", "--overlook", "0"}},
        {"night", {"--style", "navnight", "--level", "18", "--overlook", "-45"}},
    };
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    for (const View& v : views) {
        const std::string png = dir + "/" + v.name + ".png", log = dir + "/" + v.name + ".log";
        std::vector<std::string> args = {"render-map", "--data", dir, "--size", "city", "--seed", "1", "--out", png};
        args.insert(args.end(), v.args.begin(), v.args.end());
        if (!RunSelf(args, log, log)) {
            std::fprintf(stderr, "demo: the %s map view was not rendered; see %s\n", v.name, log.c_str());
            return 1;
        }
        // The command's summary, one line.
        std::string summary;
        for (const std::string& l : FileLines(log))
            if (l.rfind("tiles built ", 0) == 0 || l.rfind("time ", 0) == 0)
                summary += (summary.empty() ? "" : ", ") + l;
        std::printf("map view by %s rendered (%s): %s\n", v.name, summary.c_str(), png.c_str());
    }
    return 0;
}

// A car driving the first route across the sample city, drawn by
// `tamor-navi drive-map` (a process of its own, on the render step's map
// folder): eight frames with the driven part of the route in its passed
// style.
static int DemoDriveMap(const std::string& routeDir, const TripPoint& from, const TripPoint& to, int frameCount) {
    const std::string dir = routeDir + "-render", out = routeDir + "-drive", log = out + ".log";
    std::error_code ec;
    std::filesystem::remove_all(out, ec);
    char a[64], b[64];
    std::snprintf(a, sizeof a, "%.5f,%.5f", from.lon, from.lat);
    std::snprintf(b, sizeof b, "%.5f,%.5f", to.lon, to.lat);
    const std::vector<std::string> args = {"drive-map", "--data",  dir,      "--size",   "city",
                                           "--seed",    "1",       "--from", a,          "--to",
                                           b,           "--shape", "passed", "--frames", std::to_string(frameCount),
                                           "--out-dir", out};
    if (!RunSelf(args, log, log)) {
        std::fprintf(stderr, "demo: the drive along route 1 was not drawn; see %s\n", log.c_str());
        return 1;
    }
    // The route and the time, one line.
    std::string summary;
    int frames = 0;
    for (const std::string& l : FileLines(log)) {
        if (l.rfind("route ", 0) == 0 || l.rfind("time ", 0) == 0) summary += (summary.empty() ? "" : ", ") + l;
        if (l.rfind("wrote ", 0) == 0 && l.find("frame-") != std::string::npos) ++frames;
    }
    std::printf("a car driving the route drawn in %d frame%s (%s): %s/frame-001.png%s\n", frames,
                frames == 1 ? "" : "s", summary.c_str(), out.c_str(), frames > 1 ? " ..." : "");
    return 0;
}

// The application's data set of a tiny region beside the sample region,
// written on first use (and again with the route data: DemoRun removes it).
static bool DemoAppData(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!std::filesystem::exists(dir + "/pkg/cfg", ec) &&
        !RunSelf({"appdata", "gen", "--size", "tiny", "--docs", dir + "/docs", "--package", dir + "/pkg"},
                 dir + "/appdata.out", dir + "/appdata.log")) {
        std::fprintf(stderr, "demo: the application's data set was not written; see %s/appdata.log\n", dir.c_str());
        return false;
    }
    return true;
}

// The map in a page of the application (`tamor-navi map-view`, a process of
// its own) over the application's data set of a tiny region, written on
// first use and again with the route data: the built-in tour of touches,
// its shots and one line of what it did to the map.
static int DemoMapPage(const std::string& routeDir) {
    const std::string dir = routeDir + "-app";
    if (!DemoAppData(dir)) return 1;
    // Offscreen, so that the demo takes no window of the desktop.
    if (!RunSelf({"map-view", "--docs", dir + "/docs", "--package", dir + "/pkg", "--library", dir + "/lib",
                  "--headless", "--screenshot", dir + "/shots"},
                 dir + "/map-view.jsonl", dir + "/map-view.log")) {
        std::fprintf(stderr, "demo: the map page's tour failed; see %s/map-view.log\n", dir.c_str());
        return 1;
    }
    int shots = 0;
    std::string levels;
    for (const std::string& line : FileLines(dir + "/map-view.jsonl")) {
        const std::size_t l = line.find("\"level\":");
        if (l == std::string::npos) continue;
        ++shots;
        levels += (levels.empty() ? "" : " ") + std::to_string(std::atoi(line.c_str() + l + 8));
    }
    std::printf("map page toured by touch: %d shots in %s/shots, map levels %s\n", shots, dir.c_str(), levels.c_str());
    return 0;
}

// Two spoken commands: generated utterances of the voice city 131 carried
// through the recognition manager and the voice command control to their
// orders (asr command), one of them in two steps ("导航", then the place).
// The voice models are written on first use; the chosen voice city goes to
// a store of the demo's own.
static int DemoVoice(const std::string& routeDir) {
    const std::string dir = routeDir + "-voice";
    const std::string docs = dir + "/docs";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // The models are kept beside the sample region; the stamp names what
    // wrote them, so that models of another kind are written again (the
    // acoustic model trains on espeak-ng speech for about a minute).
    // TAMOR_DEMO_ASR_TAKES (renderings of each phrase in training, 8 by
    // default) lets a test train a smaller model.
    const char* takes = std::getenv("TAMOR_DEMO_ASR_TAKES");
    const std::vector<std::string> gen = {"asr",        "gen",    "--docs",   docs,
                                          "--city",     "131",    "--places", "20",
                                          "--acoustic", "espeak", "--takes",  takes && *takes ? takes : "8"};
    std::string stamp;
    for (const std::string& a : gen) stamp += (a == docs ? std::string("DOCS") : a) + " ";
    const std::string stampPath = dir + "/gen.stamp";
    const std::vector<std::string> had = FileLines(stampPath);
    if (had.size() != 1 || had[0] != stamp || !std::filesystem::exists(docs + "/utt/index.tsv", ec)) {
        std::filesystem::remove_all(docs, ec);
        std::printf("writing the voice models (training the acoustic model on espeak-ng speech)...\n");
        std::fflush(stdout);
        if (!RunSelf(gen, dir + "/gen.out", dir + "/gen.log")) {
            std::fprintf(stderr, "demo: the voice models were not written; see %s/gen.log\n", dir.c_str());
            return 1;
        }
        std::string why;
        if (!tamor_platform::FileReplacer::WriteWhole(stampPath, stamp.data(), stamp.size(), &why))
            std::fprintf(stderr, "demo: %s\n", why.c_str());
    }
    const char* keep = std::getenv("TAMOR_LIBRARY");
    const std::string kept = keep ? keep : "";
    setenv("TAMOR_LIBRARY", (dir + "/lib").c_str(), 1);
    struct Spoken {
        const char* what;
        std::vector<std::string> files;
    };
    const Spoken commands[] = {
        {"a search for a place", {"03.wav"}},
        {"navigation in two steps", {"01.wav", "10.wav"}},
    };
    int failures = 0, n = 0;
    for (const Spoken& c : commands) {
        std::vector<std::string> args = {
            "asr", "command", "--docs", docs, "--city", "131", docs + "/utt/" + c.files[0]};
        if (c.files.size() > 1) args.insert(args.end(), {"--then", docs + "/utt/" + c.files[1]});
        const std::string out = dir + "/command" + std::to_string(++n) + ".out";
        const std::string log = dir + "/command" + std::to_string(n) + ".log";
        std::printf("spoken command %d, %s (voice city 131):\n", n, c.what);
        const bool ok = RunSelf(args, out, log);
        for (const std::string& line : FileLines(out))
            if (line.rfind("status", 0) != 0) std::printf("  %s\n", line.c_str());
        if (!ok) {
            std::fprintf(stderr, "demo: spoken command %d gave no valid order; see %s\n", n, log.c_str());
            ++failures;
        }
    }
    if (keep)
        setenv("TAMOR_LIBRARY", kept.c_str(), 1);
    else
        unsetenv("TAMOR_LIBRARY");
    return failures ? 1 : 0;
}

// The short tour: past the first launch's guide and the disclaimer to the
// home screen, then the map.
const std::string kShortTour = std::string(kAppMainGuideSwipes) +
                               "tap-text 同意\n"
                               "wait-engine\n"
                               "wait-idle\n"
                               "shot 01-home\n"
                               "tap-text 查地图\n"
                               "wait-idle\n"
                               "shot 02-map\n"
                               "quit\n";

// The whole application (`tamor-navi app`, a process of its own) over the
// same data set: in a window when a display is present, else offscreen;
// the tour's shots are written in both cases: the whole built-in tour, or
// the home screen and the map. A fresh Library folder each time, so the
// tour starts at the disclaimer.
static int DemoApplication(const std::string& routeDir, bool wholeTour) {
    const std::string dir = routeDir + "-app";
    if (!DemoAppData(dir)) return 1;
    std::error_code ec;
    std::filesystem::remove_all(dir + "/app-lib", ec);
    std::filesystem::remove_all(dir + "/app-shots", ec);
    const bool window = tamor_platform::WindowHost::DisplayAvailable();
    std::vector<std::string> args = {
        "app",          "--docs",          dir + "/docs",    "--package",
        dir + "/pkg",   "--library",       dir + "/app-lib", window ? "--window" : "--headless",
        "--screenshot", dir + "/app-shots"};
    if (!wholeTour) {
        const std::string script = dir + "/short-tour.txt";
        std::string why;
        if (!tamor_platform::FileReplacer::WriteWhole(script, kShortTour.data(), kShortTour.size(), &why)) {
            std::fprintf(stderr, "demo: %s\n", why.c_str());
            return 1;
        }
        args.insert(args.end(), {"--script", script});
    }
    if (!RunSelf(args, dir + "/app.jsonl", dir + "/app.log")) {
        std::fprintf(stderr, "demo: the application's tour failed; see %s/app.log\n", dir.c_str());
        return 1;
    }
    int shots = 0;
    for (const std::string& line : FileLines(dir + "/app.jsonl"))
        if (line.rfind("{\"step\":", 0) == 0) ++shots;
    std::printf("the application toured %s: %d shots in %s/app-shots (%s)\n", window ? "in a window" : "offscreen",
                shots, dir.c_str(),
                wholeTour ? "disclaimer, home screen, map, favourites, landscape" : "home screen, map");
    return 0;
}

// Three keyword searches on the sample region (a chain brand in a city, a
// place word with a category word, a telephone number), then a route from a
// street crossing to the brand's first result.
static int DemoSearch(const tamor_datagen::RegionModel& model, const std::string& routeDir, OfflinePlanner& planner,
                      const std::vector<NamedPlace>& places, const navi::_NE_CalcRouteTime_t& departure) {
    // The keywords go to the engine as GBK.
    _tamor_vi::CVCMMap::LoadCodePageTables();
    tamor_datagen::PoiModel pois(model);
    const std::string dir = routeDir + "-search";
    if (!SampleSearchData(pois, dir, !sampleRouteDataWasCurrent)) return 1;
    _NE_Search_Config_t config;
    if (!SearchConfig(dir, &config)) return 1;
    QuietEngineLog quiet(true);
    // The word segmenter says on standard error that it loaded and released
    // its models; the demo keeps standard error for what goes wrong.
    std::fflush(stderr);
    const int savedErr = dup(2);
    if (const int null = open("/dev/null", O_WRONLY); null >= 0) {
        dup2(null, 2);
        close(null);
    }
    auto restoreErr = [&]() {
        if (savedErr < 0) return;
        std::fflush(stderr);
        dup2(savedErr, 2);
        close(savedErr);
    };
    navi_engine_search::CNaviEngineSearchIF* search = navi_engine_search::CNaviEngineSearchIF::Create(&config);
    if (!search) {
        restoreErr();
        std::fprintf(stderr, "demo: the search data in %s cannot be loaded\n", dir.c_str());
        return 1;
    }
    // The keywords, from the first POIs of the first province.
    const int routeDistrict = model.districts.front().number;
    const std::vector<tamor_datagen::ModelPoi> some = pois.Pois(routeDistrict, 2000);
    const tamor_datagen::PoiNameLists lists = tamor_datagen::PoiNameWordLists();
    auto has = [](const std::vector<std::string>& list, const std::string& w) {
        return std::find(list.begin(), list.end(), w) != list.end();
    };
    struct Query {
        std::string what, keyword;
        int district = 0;
    };
    std::vector<Query> queries(3);
    for (const auto& p : some) {
        for (std::size_t i = 0; i < p.words.size(); ++i) {
            if (queries[0].keyword.empty() && has(lists.brands, p.words[i]))
                queries[0] = {"a chain brand in a city", p.words[i], p.city};
            if (queries[1].keyword.empty() && i + 1 < p.words.size() && has(lists.places, p.words[i]) &&
                has(lists.categoryWords, p.words[i + 1]))
                queries[1] = {"a place word with a category word", p.words[i] + p.words[i + 1], p.city};
        }
        for (const auto& t : p.tels)
            if (queries[2].keyword.empty() && t.kind == 2 && t.number >= 100000) {
                std::string phone = tamor_datagen::PoiTelText(t);
                std::replace(phone.begin(), phone.end(), '-', ' ');
                queries[2] = {"a telephone number typed as two words", phone, p.province << 16};
            }
    }
    int failures = 0;
    _NE_Search_POIInfo_t first{};
    bool haveFirst = false;
    for (const Query& q : queries) {
        if (q.keyword.empty()) continue;
        std::vector<_NE_Search_POIInfo_t> results(5);
        int n = 5;
        const _tamor_vi::CVString keyword = FromUtf8(q.keyword);
        auto t0 = std::chrono::steady_clock::now();
        const int r = search->SearchByName(q.district, nullptr, nullptr, 0, keyword.GetBuffer(), &n, results.data());
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        std::printf("search \"%s\" (%s) in district %d: %s, %d result%s in %.1f ms\n", q.keyword.c_str(),
                    q.what.c_str(), q.district, navi_engine_search::SESearchResultText(r), r == 0 ? n : 0,
                    n == 1 ? "" : "s", ms);
        if (r != 0 || n == 0) {
            ++failures;
            continue;
        }
        for (int i = 0; i < n; ++i) PrintPoi(i + 1, results[static_cast<size_t>(i)], "  ");
        if (!haveFirst && results[0].eType == 0) {
            first = results[0];
            haveFirst = true;
        }
    }
    navi_engine_search::CNaviEngineSearchIF::Release(search);
    restoreErr();
    if (!haveFirst) return 1;
    TripPoint to;
    to.lon = first.guidePoint.iLongitude / 100000.0;
    to.lat = first.guidePoint.iLatitude / 100000.0;
    to.label = Wide(first.strName.usName, kNESearchPoiNameUnits);
    const TripPoint from = PlaceAt(places, model, 0.2, 0.3);
    std::printf("route to the first result: %s -> %s\n", from.label.c_str(), to.label.c_str());
    std::vector<PlannedRoute> routes;
    planner.Plan(from, {}, to, 1, departure, &routes);
    for (const PlannedRoute& r : routes) {
        PrintTurnList(stdout, r, true);
        if (r.status != navi::kRouteStatusOk) ++failures;
    }
    return failures ? 1 : 0;
}

// The sections of a run: each says "[k/n] what" when it starts and its time
// when it ends, so that a long step is seen as one and not as a hang.
class Sections {
public:
    explicit Sections(int total) : m_total(total), m_start(std::chrono::steady_clock::now()) {}

    // Runs body (0 when it went well) unless an earlier section failed.
    void Run(const char* what, const std::function<int()>& body) {
        if (m_failed) return;
        ++m_done;
        std::printf("[%d/%d] %s\n", m_done, m_total, what);
        std::fflush(stdout);
        const auto t0 = std::chrono::steady_clock::now();
        m_failed = body() != 0;
        std::printf("[%d/%d] %s in %.1f s\n", m_done, m_total, m_failed ? "failed" : "done", Seconds(t0));
        std::fflush(stdout);
    }
    int Finish() const {
        std::printf("demo %s in %.1f s\n", m_failed ? "failed" : "done", Seconds(m_start));
        return m_failed ? 1 : 0;
    }

private:
    static double Seconds(std::chrono::steady_clock::time_point since) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    }
    int m_total;
    int m_done = 0;
    bool m_failed = false;
    std::chrono::steady_clock::time_point m_start;
};

// The sample region, generated when missing or stale; 0 when it is ready.
static int SampleRegion(const std::string& dir, const tamor_datagen::RegionModel& model) {
    sampleRouteDataWasCurrent = true;
    std::string stale;
    if (tamor_datagen::RouteDataStampCurrent(model, dir, tamor_datagen::RouteDataOptions(), &stale)) return 0;
    // Nothing there is the first run; anything else is said, since a stale
    // or damaged copy would plan other routes.
    sampleRouteDataWasCurrent = false;
    struct stat st;
    if (stat(dir.c_str(), &st) == 0)
        std::fprintf(stderr, "demo: regenerating the sample region in %s: %s\n", dir.c_str(), stale.c_str());
    auto t0 = std::chrono::steady_clock::now();
    tamor_datagen::RouteDataReport report;
    std::string error;
    if (!tamor_datagen::WriteRouteData(model, dir, tamor_datagen::RouteDataOptions(), &report, &error)) {
        std::fprintf(stderr, "demo: sample data: %s\n(delete the folder %s to start afresh)\n", error.c_str(),
                     dir.c_str());
        return 1;
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("sample region \"city\" generated into %s (%.0f ms)\n", dir.c_str(), ms);
    return 0;
}

// A trip across the sample city: its ends as fractions of the region.
struct DemoTrip {
    double from[2], to[2];
    std::vector<std::pair<double, double>> vias;
    uint32_t modes;
};

// Three trips across the sample city, one of them through a via point. The
// third is the shortest, so that the spoken trip takes a minute of synthesis
// at most.
static const DemoTrip kTrips[] = {
    {{0.10, 0.20}, {0.62, 0.70}, {}, 1},
    {{0.30, 0.75}, {0.45, 0.25}, {{0.15, 0.45}}, 1},
    {{0.60, 0.20}, {0.72, 0.45}, {}, 1 | 4},
};

// What the sections share: the region, its crossings, the planner on it.
struct DemoContext {
    std::string dir;
    tamor_datagen::RegionModel model;
    std::vector<NamedPlace> places;
    OfflinePlanner planner;
    navi::_NE_CalcRouteTime_t departure{};

    TripPoint Place(const double f[2]) const { return PlaceAt(places, model, f[0], f[1]); }
    int Open() {
        std::string error;
        if (!planner.Open(dir, &error)) {
            std::fprintf(stderr, "demo: %s\n(delete the folder %s to have it generated again)\n", error.c_str(),
                         dir.c_str());
            return 1;
        }
        places = StreetCrossings(model);
        DepartureTime(std::string(), &departure);
        std::printf("sample region ready in %s\n", dir.c_str());
        return 0;
    }
};

// Plans trip number n (1-based) and prints its turn list.
static int DemoPlan(DemoContext& c, int n) {
    const DemoTrip& trip = kTrips[n - 1];
    const TripPoint from = c.Place(trip.from), to = c.Place(trip.to);
    std::vector<TripPoint> vias;
    for (const auto& v : trip.vias) vias.push_back(PlaceAt(c.places, c.model, v.first, v.second));
    std::printf("route %d: %s", n, from.label.c_str());
    for (const TripPoint& v : vias) std::printf(" -> %s", v.label.c_str());
    std::printf(" -> %s\n", to.label.c_str());
    auto t0 = std::chrono::steady_clock::now();
    std::vector<PlannedRoute> routes;
    c.planner.Plan(from, vias, to, trip.modes, c.departure, &routes);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("  planned offline in %.0f ms; turn list (straight-on steps left out):\n", ms);
    int failures = 0;
    for (const PlannedRoute& r : routes) {
        PrintTurnList(stdout, r, true);
        if (r.status != navi::kRouteStatusOk) ++failures;
    }
    return failures ? 1 : 0;
}

// The main job, short: one trip planned, driven with spoken guidance, drawn
// on the map; a search; the application's home screen and map. With all,
// every other part of what is built as well.
static int DemoRun(bool all) {
    DemoContext c;
    c.dir = SampleDataDir();
    tamor_datagen::GenerateRegion("city", 1, &c.model);
    Sections sections(all ? 12 : 6);
    // The spoken trip is the third (the shortest); route 1 is drawn with --all.
    TripPoint from, to, first, firstTo;
    sections.Run("the sample region", [&] {
        if (SampleRegion(c.dir, c.model)) return 1;
        // The render folders and the application's data follow the route data.
        std::error_code ec;
        if (!sampleRouteDataWasCurrent)
            for (const char* beside : {"-render", "-app"}) std::filesystem::remove_all(c.dir + beside, ec);
        if (c.Open()) return 1;
        from = c.Place(kTrips[2].from);
        to = c.Place(kTrips[2].to);
        first = c.Place(kTrips[0].from);
        firstTo = c.Place(kTrips[0].to);
        return 0;
    });
    if (all) {
        sections.Run("the engine's text round trip", [] {
            DemoText();
            return 0;
        });
        sections.Run("three trips planned offline", [&] {
            int failures = 0;
            for (int n = 1; n <= 3; ++n) failures += DemoPlan(c, n);
            return failures;
        });
    } else {
        sections.Run("a trip planned offline", [&] { return DemoPlan(c, 3); });
    }
    sections.Run("the trip driven with spoken guidance", [&] { return DemoSpokenTrip(c.dir, from, to); });
    if (all) {
        // The replayed drive leaves its route to the east, a quarter of the
        // way across between its ends.
        sections.Run("a replayed drive that leaves its route", [&] {
            TripPoint off;
            off.lon = from.lon + 0.75 * (to.lon - from.lon);
            off.lat = from.lat + 0.5 * (to.lat - from.lat);
            off.label = "a point east of the route";
            return DemoDetour(c.dir, from, off, to);
        });
    } else {
        sections.Run("the trip on the map", [&] { return DemoDriveMap(c.dir, from, to, 1); });
    }
    sections.Run("POI searches", [&] { return DemoSearch(c.model, c.dir, c.planner, c.places, c.departure); });
    if (all) {
        sections.Run("the map data engine's view", [&] { return DemoMapView(c.model, c.dir, first); });
        sections.Run("the map rendered by day and by night", [&] { return DemoRenderMap(c.dir); });
        sections.Run("a car driving route 1 on the map", [&] { return DemoDriveMap(c.dir, first, firstTo, 8); });
        sections.Run("the map page toured by touch", [&] { return DemoMapPage(c.dir); });
        sections.Run("two spoken commands", [&] { return DemoVoice(c.dir); });
    }
    sections.Run(all ? "the application's tour" : "the application: home screen and map",
                 [&] { return DemoApplication(c.dir, all); });
    return sections.Finish();
}

static OptionSpec DemoSpec() {
    OptionSpec s("demo", "run the demonstration of what is built (the sample region is generated on first use)");
    s.Flag("all", "every part of what is built, not only the main job (takes minutes)")
        .Flag("region-only", "only check the sample region (generating it again when missing or stale) and stop")
        .Notes(
            "The main job: a trip planned offline, driven with spoken guidance into a WAV file and drawn\n"
            "on the map, a POI search, and the application's home screen and map. --all adds the other\n"
            "trips, a drive that leaves its route, the map data engine's view, day and night renders, the\n"
            "map page toured by touch, spoken commands and the application's whole tour. Each step says\n"
            "\"[k/n] what\" when it starts and its time when it ends.\n");
    return s;
}

static int RunDemo(const Args& a) {
    if (!a.Positional().empty()) return UsageError(DemoSpec(), "unexpected argument " + a.Positional()[0]);
    if (a.Has("all") && a.Has("region-only"))
        return UsageError(DemoSpec(), "--all and --region-only exclude each other");
    std::printf("tamor-navi demo\n");
    std::printf("features:");
    for (const auto& f : BuildFeatures()) std::printf(" %s", f.c_str());
    std::printf("\n");
    if (a.Has("region-only")) {
        tamor_datagen::RegionModel model;
        tamor_datagen::GenerateRegion("city", 1, &model);
        const std::string dir = SampleDataDir();
        if (SampleRegion(dir, model)) return 1;
        DemoContext c;
        c.dir = dir;
        c.model = model;
        return c.Open();
    }
    return DemoRun(a.Has("all"));
}

static TamorCommand demoCmd("demo", DemoSpec, RunDemo);

}  // namespace tamor_cli
