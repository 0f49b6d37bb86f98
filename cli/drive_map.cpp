// `tamor-navi drive-map`: a car driving a planned route, drawn frame by
// frame by the application's map view, headless. The route is planned on
// the offline route data of the map folder; the logic layer's route and
// route-node layers ask its route feed through the map's callback table,
// and a location layer takes the car from the feed in map units. After each
// step of the car the three layers are refreshed, drawing runs until it is
// idle and the frame is saved.
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/mapview/QMapHost.h"
#include "cli/Command.h"
#include "cli/Failure.h"
#include "cli/MapFolders.h"
#include "cli/RoutePlanning.h"
#include "framework/layer/basemap/GridLayer.h"
#include "framework/layer/extension/ExtensionLayer.h"
#include "framework/layer/location/LocationLayer.h"
#include "framework/layer/navigation/NavigationLayer.h"
#include "framework/mapcontrol/MapControl.h"
#include "logic/src/VNaviLogicMapControl.h"
#include "logic/src/navi_logic_map_if.h"
#include "logic/src/navi_logic_route_feed.h"
#include "platform/clock/ProcessClock.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/RouteDataWriter.h"
#include "vi/vos/VOS.h"

namespace tamor_cli {

namespace {

using namespace _tamor_framework;
using navi::ParseRouteShape;
using navi::PlanePoint;
using navi::RouteFeed;
using navi::RouteShape;
using navi::RouteShapeName;

constexpr const char* kCommand = "drive-map";
// How long the first view may take to build, and each frame after it.
constexpr int kBuildLimitMs = 120000;
constexpr int kFrameLimitMs = 30000;
constexpr int kShotLimitMs = 10000;
// The accuracy the car's fixes report.
constexpr double kAccuracyMetres = 30.0;
constexpr double kPi = 3.14159265358979323846;
// The screen density the frames are drawn for.
constexpr int kDpi = 240;

OptionSpec Spec() {
    OptionSpec s(kCommand, "drive a car along a planned route on a headless map view, one PNG per step");
    s.Value("data", "DIR", "the map folder (cfg/, vmp/, tmp/, navi/); the region is written there when missing")
        .Value("size", "S", "the region written into an empty DIR: tiny, city or province (default tiny)")
        .Value("seed", "N", "the region's seed (default 1)")
        .Value("from", "LON,LAT", "the start, in degrees")
        .Value("to", "LON,LAT", "the destination, in degrees")
        .Value("via", "LON,LAT", "a via point (up to four, in order; repeat the option)")
        .Value("time", "HH:MM", kTimeHelp)
        .Value("shape", "SHAPE", "how the route is sent: plain, passed or pieces (default plain)")
        .Value("frames", "N", "the car's steps along the route, 1 to 200 (default 8)")
        .Value("level", "L", "with --follow: the map level, 3 to 19 (default 17)")
        .Flag("follow", "centre each frame on the car at --level instead of fitting the whole route once")
        .Value("width", "W", "the view's width in pixels, 16 to 4096 (default 720)")
        .Value("height", "H", "the view's height in pixels, 16 to 4096 (default 1080)")
        .Value("out-dir", "OUT", "the folder the frames are written into (OUT/frame-001.png ...; required)")
        .Flag("progress", "say on standard error what takes long, also when it is not a terminal")
        .Notes(
            "The route is planned (preference 1) on the route data in DIR/navi/, written there from the\n"
            "region when missing or stale, at --time. A DIR whose map was written from another region\n"
            "(--size, --seed) is refused: a route of that region would not lie on the roads drawn. Three\n"
            "layers draw the drive: the logic layer's \"naviroute\" (the route line) and \"navinode\" (start 46,\n"
            "vias 62-65, end 47, the car 48), and a \"location\" layer (the car's fix with an accuracy circle\n"
            "of 30 m). The route is sent in one of three shapes: plain (one line in style 80; the driven\n"
            "part is not drawn), passed (the line in 80 and again in 105, which shows the driven part) or\n"
            "pieces (pieces of at most 201 points in styles 83-86 by road class, then the same pieces in\n"
            "112/113). The car moves along the route in N equal steps from the start to the end; after each\n"
            "the layers are refreshed, drawing runs until it is idle and the frame is saved. The view is\n"
            "fitted to the route once, or with --follow centred on the car.\n"
            "Printed: \"route POINTS points, PIECES pieces, LENGTH m, shape SHAPE\", \"view X,Y level L\", then\n"
            "per frame"
            " \"frame N car INDEX X,Y heading H\" (map units), \"frame N route keys K vertices V drawn D\n"
            "first F\" (the route layer's drawn data and its last draw; F -1 when it drew nothing),\n"
            "\"frame N location X,Y icon I\" and \"frame N car marker X,Y\" (what the two layers drew) and\n"
            "\"wrote OUT/frame-NNN.png\"; at the end \"time MS ms\".\n"
            "Exits 1 when no route is found, the map does not start or a frame is not drawn in time.");
    return s;
}

// Whether every layer has taken its refresh and drawing went idle after it.
struct DrawWatch {
    int sequence = 0;
    int lastStart = 0, lastStop = 0;
    void Hear(unsigned id, unsigned p1) {
        if (id != kMapDrawMessage) return;
        ++sequence;
        (p1 == kMapDrawStart ? lastStart : lastStop) = sequence;
    }
    // Drawing started after mark and stopped after that.
    bool IdleSince(int mark) const { return lastStart > mark && lastStop > lastStart; }
};

std::string FramePath(const std::string& dir, int n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%03d.png", n);
    return (std::filesystem::path(dir) / name).string();
}

// What the route layer drew: its drawn data's keys and vertices (the
// whole route's and the car pieces'), and the keys its last draw issued.
void PrintRouteLayer(int frame, CBaseLayer* layer) {
    auto* route = dynamic_cast<CQNavigationLayer*>(layer);
    CQNavigationData* drawn = route ? route->GetData(CDataControl::kDrawn) : nullptr;
    if (!drawn) {
        std::printf("frame %d route none\n", frame);
        return;
    }
    const tagRouteDrawStats& stats = route->GetDrawStats();
    std::printf("frame %d route keys %d vertices %d drawn %d first %d\n", frame, drawn->m_geometry.keys.GetSize(),
                drawn->m_geometry.vertices.GetSize(), stats.keysDrawn, stats.firstKey);
}

void PrintLocation(int frame, CBaseLayer* layer) {
    auto* location = dynamic_cast<CLocationLayer*>(layer);
    CLocationData* drawn = location ? location->GetData(CDataControl::kDrawn) : nullptr;
    if (!drawn || drawn->m_positions.GetSize() == 0) {
        std::printf("frame %d location none\n", frame);
        return;
    }
    const tagLocationDrawParam& p = drawn->m_positions[0];
    const _tamor_vi::CVArray<int, int>& icons = location->GetIconsDrawn();
    std::printf("frame %d location %d,%d icon %d\n", frame, p.x, p.y, icons.GetSize() > 0 ? icons[0] : -1);
}

void PrintCarMarker(int frame, CBaseLayer* layer) {
    auto* nodes = dynamic_cast<CExtensionLayer*>(layer);
    CExtensionData* drawn = nodes ? nodes->GetData(CDataControl::kDrawn) : nullptr;
    if (drawn)
        for (int i = 0; i < drawn->m_dataset.elements.GetSize(); ++i) {
            const CGeoElement& e = drawn->m_dataset.elements[i];
            if (e.attr.type != 8 || e.geo.GetPartPointCount(0) < 1) continue;
            // The element keeps map units x 100.
            const _tamor_vi::_VPoint p = e.geo.GetPoint(0, 0);
            std::printf("frame %d car marker %d,%d\n", frame, p.x / 100, p.y / 100);
            return;
        }
    std::printf("frame %d car marker none\n", frame);
}

// What the options ask for, checked.
struct Request {
    std::string data, outDir, size;
    uint64_t seed = 1;
    TripPoint from, to;
    std::vector<TripPoint> vias;
    std::vector<_tamor_vi::_VPoint> viaPoints;  // the vias in the map's plane
    navi::_NE_CalcRouteTime_t time{};
    RouteShape shape = RouteShape::Plain;
    long long frames = 8, level = 17;
    bool follow = false;
    int W = 720, H = 1080;
};

int ParseRequest(const OptionSpec& spec, const Args& a, Request* r) {
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    if (!a.Has("data") || a.Get("data").empty()) return UsageError(spec, "--data takes the map folder");
    if (const int rc = RegionOption(spec, a, &r->size, &r->seed); rc >= 0) return rc;
    if (!a.Has("from") || !a.Has("to")) return UsageError(spec, "--from and --to are needed");
    int rc = 0;
    if (!TripOptions(spec, a, &r->from, &r->vias, &r->to, &rc)) return rc;
    if (r->vias.size() > 4) return UsageError(spec, "at most four via points");
    if (!DepartureOption(spec, a, &r->time, &rc)) return rc;
    if (a.Has("shape") && !ParseRouteShape(a.Get("shape"), &r->shape))
        return UsageError(spec, "--shape takes plain, passed or pieces");
    long long width = 720, height = 1080;
    if (a.Has("frames") && !ParseInteger(a.Get("frames"), 1, 200, &r->frames))
        return UsageError(spec, "--frames takes 1 to 200 steps");
    if (a.Has("level") && !ParseInteger(a.Get("level"), 3, 19, &r->level))
        return UsageError(spec, "--level takes a map level from 3 to 19");
    r->follow = a.Has("follow");
    if (a.Has("level") && !r->follow) return UsageError(spec, "--level needs --follow (the fitted view picks its own)");
    if (a.Has("width") && !ParseInteger(a.Get("width"), 16, 4096, &width))
        return UsageError(spec, "--width takes 16 to 4096 pixels");
    if (a.Has("height") && !ParseInteger(a.Get("height"), 16, 4096, &height))
        return UsageError(spec, "--height takes 16 to 4096 pixels");
    if (!a.Has("out-dir") || a.Get("out-dir").empty()) return UsageError(spec, "--out-dir takes the frames' folder");
    r->data = a.Get("data");
    r->outDir = a.Get("out-dir");
    r->W = static_cast<int>(width), r->H = static_cast<int>(height);
    for (std::size_t i = 0; i < r->vias.size(); ++i) {
        _tamor_vi::_VPoint p{0, 0};
        if (!PlanePoint(r->vias[i].lon, r->vias[i].lat, &p))
            return UsageError(spec, "--via " + std::to_string(i + 1) + " lies outside the map's plane");
        r->viaPoints.push_back(p);
    }
    return -1;
}

// The map folder, and the region's route data beside it (written when
// missing or stale). false after printing why.
bool PrepareData(const Request& r, Progress& progress, MapFolders* folders) {
    folders->docs = folders->package = r.data;
    bool wrote = false;
    if (!PrepareMapFolders(kCommand, *folders, r.size, r.seed, progress, &wrote)) return false;
    std::string why;
    if (wrote)
        std::printf("wrote the %s region (seed %" PRIu64 ") into %s\n", r.size.c_str(), r.seed, folders->docs.c_str());
    // The route data are written from the region asked for: beside the map
    // of another region the route would not lie on the roads drawn.
    std::string heldSize;
    uint64_t heldSeed = 0;
    if (MapFoldersRegion(*folders, &heldSize, &heldSeed) && (heldSize != r.size || heldSeed != r.seed)) {
        std::fprintf(
            stderr,
            "tamor-navi %s: %s holds the map of the %s region (seed %" PRIu64 "), not of the %s region (seed %" PRIu64
            "): give --size %s --seed %" PRIu64 " or an empty folder\n",
            kCommand, r.data.c_str(), heldSize.c_str(), heldSeed, r.size.c_str(), r.seed, heldSize.c_str(), heldSeed);
        return false;
    }
    const std::string navi = folders->NaviRoot();
    tamor_datagen::RegionModel model;
    if (!tamor_datagen::GenerateRegion(r.size, r.seed, &model)) {
        std::fprintf(stderr, "tamor-navi %s: no region of size \"%s\"\n", kCommand, r.size.c_str());
        return false;
    }
    std::string stale;
    if (!tamor_datagen::RouteDataStampCurrent(model, navi, tamor_datagen::RouteDataOptions(), &stale)) {
        progress.Say("writing the route data into " + navi);
        tamor_datagen::RouteDataReport report;
        if (!tamor_datagen::WriteRouteData(model, navi, tamor_datagen::RouteDataOptions(), &report, &why)) {
            progress.Done();
            std::fprintf(stderr, "tamor-navi %s: %s: the route data were not written: %s\n", kCommand, navi.c_str(),
                         why.c_str());
            return false;
        }
        progress.Done();
        std::printf("wrote the route data into %s\n", navi.c_str());
    }
    return true;
}

// The trip planned on the route data in navi and handed to the feed. false
// after printing why.
bool PlanRoute(const Request& r, const std::string& navi, RouteFeed* feed) {
    std::string why;
    OfflinePlanner planner;
    if (!planner.Open(navi, &why)) {
        std::fprintf(stderr, "tamor-navi %s: %s\n", kCommand, why.c_str());
        return false;
    }
    std::vector<PlannedRoute> routes;
    planner.Plan(r.from, r.vias, r.to, 1, r.time, &routes);
    if (routes.empty() || routes[0].status != navi::kRouteStatusOk || !routes[0].route) {
        if (!routes.empty()) {
            std::fprintf(stderr, "tamor-navi %s: no route: %s\n", kCommand, StatusText(routes[0]).c_str());
            for (const std::string& p : planner.PointsOutside(r.from, r.vias, r.to))
                std::fprintf(stderr, "tamor-navi %s: %s lies outside the route data\n", kCommand, p.c_str());
        } else {
            std::fprintf(stderr, "tamor-navi %s: no route\n", kCommand);
        }
        return false;
    }
    if (!feed->SetRoute(*routes[0].route, &why)) {
        std::fprintf(stderr, "tamor-navi %s: %s\n", kCommand, why.c_str());
        return false;
    }
    feed->SetVias(r.viaPoints);
    feed->SetShape(r.shape);
    std::printf("route %d points, %zu pieces, %.0f m, shape %s\n", feed->PointCount(), feed->Pieces().size(),
                routes[0].route->GetLength(), RouteShapeName(r.shape));
    return true;
}

// The logic layer's map on the headless map view, the three layers the
// feed answers and what the frames were drawn with.
struct View {
    std::unique_ptr<QMapHost> host;
    CVMapControl* control = nullptr;
    CGridLayer* grid = nullptr;
    DrawWatch watch;
    int stopsAfterTiles = 0;  // idle frames drawn once the first tiles were built
    CBaseLayer* routeLayer = nullptr;
    CBaseLayer* nodeLayer = nullptr;
    CBaseLayer* locationLayer = nullptr;
    std::vector<CBaseLayer*> layers;
    CMapStatus status;
};

// The logic layer's route layers ask the feed: type 2 the route, 1 the
// nodes and the car; 0 with the bundle.
int FeedRouteData(void* context, int layerType, _tamor_vi::CVBundle* out) {
    RouteFeed* feed = static_cast<RouteFeed*>(context);
    *out = layerType == 2 ? feed->RouteAnswer() : feed->NodeAnswer();
    return 0;
}

// The logic layer's map started on the folders and drawn by the host.
// false after printing why.
bool CreateControl(const MapFolders& folders, RouteFeed& feed, View* v) {
    v->host->SetMessageListener([v](unsigned id, unsigned p1, int) {
        v->watch.Hear(id, p1);
        if (id == kMapDrawMessage && p1 == kMapDrawStop && v->grid && v->grid->GetTilesBuilt() > 0)
            ++v->stopsAfterTiles;
    });
    navi::_NL_Map_Callbacks_t callbacks{};
    callbacks.pContext = &feed;
    callbacks.pfGetNaviRouteLayerData = &FeedRouteData;
    if (!v->host->StartMap({folders.CfgRoot(kDpi), folders.VmpRoot(kDpi), folders.TmpRoot(), folders.NaviRoot(), kDpi},
                           &callbacks)) {
        std::fprintf(stderr, "tamor-navi %s: the map control did not start: %s\n", kCommand, FailureText().c_str());
        return false;
    }
    v->control = dynamic_cast<CVMapControl*>(v->host->Control());
    v->grid = v->control ? dynamic_cast<CGridLayer*>(v->control->GetBaseLayer()) : nullptr;
    if (!v->grid) {
        std::fprintf(stderr, "tamor-navi %s: the map control has no base-map layer\n", kCommand);
        return false;
    }
    return true;
}

// The control started on the folders with the three layers the feed
// answers, and the view: the whole route, or the car at the level given.
// false after printing why.
bool StartView(const Request& r, const MapFolders& folders, RouteFeed& feed, View* v) {
    if (!CreateControl(folders, feed, v)) return false;
    CVMapControl* control = v->control;
    CVNaviLogicMapControl* logic = v->host->LogicMap();
    v->routeLayer = logic->LayerOfType(navi::NL_MapLayer_NaviRoute);
    v->nodeLayer = logic->LayerOfType(navi::NL_MapLayer_NaviNode1);
    // The logic layer's location layer takes the position in degrees, which
    // the plane's transform does not give back to the map unit: the car's
    // position goes to a location layer of its own, in map units.
    v->locationLayer =
        control->AddLayer(&RouteFeed::LayerCallback, UPDATE_TYPE_NONE, 0, _tamor_vi::CVString("location"));
    v->layers = {v->routeLayer, v->nodeLayer, v->locationLayer};
    const char* const types[] = {"naviroute", "navinode", "location"};
    for (std::size_t i = 0; i < v->layers.size(); ++i)
        if (!v->layers[i]) {
            std::fprintf(stderr, "tamor-navi %s: the map has no \"%s\" layer\n", kCommand, types[i]);
            return false;
        }
    feed.Bind(reinterpret_cast<unsigned long>(v->locationLayer), RouteFeed::Answer::Location);
    // The route layer starts hidden until there is a route.
    navi::NL_Map_ShowLayer(v->host->MapHandle(), navi::NL_MapLayer_NaviRoute, 1);

    const RouteFeed::CarPlace first = feed.PlaceAt(0);
    CMapStatus& s = v->status;
    s._WinRound = _tamor_vi::CVRect(0, 0, r.W, r.H);
    s._Rotation = 0;
    s._Overlooking = 0;
    s._Level = static_cast<float>(r.level);
    s._CenterPt = {first.x / 100.0, first.y / 100.0, 0};
    control->SetMapStatus(s, 0, 0);
    if (!r.follow) {
        int l = INT_MAX, b = INT_MAX, rt = INT_MIN, t = INT_MIN;
        for (const _tamor_vi::_VPoint& p : feed.Points()) {
            l = std::min(l, p.x / 100), rt = std::max(rt, p.x / 100);
            b = std::min(b, p.y / 100), t = std::max(t, p.y / 100);
        }
        s._Level = control->GetFitLevel(l, t, rt, b);
        s._CenterPt = {(static_cast<double>(l) + rt) / 2, (static_cast<double>(b) + t) / 2, 0};
        control->SetMapStatus(s, 0, 0);
    }
    std::printf("view %.0f,%.0f level %g\n", s._CenterPt.x, s._CenterPt.y, static_cast<double>(s._Level));
    return true;
}

// One frame: the car moved to its place, the layers updated and drawn, the
// frame saved and what it shows printed. false after printing why.
bool DrawFrame(const Request& r, int n, double accuracy, RouteFeed& feed, View* v, Progress& progress) {
    CVMapControl* control = v->control;
    const int frame = n + 1;
    const double f = r.frames > 1 ? static_cast<double>(n) / static_cast<double>(r.frames - 1) : 0.0;
    const RouteFeed::CarPlace car = feed.PlaceAt(f);
    progress.Say("frame " + std::to_string(frame) + " of " + std::to_string(r.frames));
    feed.SetCar(car.index, car.x, car.y, car.heading, accuracy);
    if (r.follow) {
        v->status._CenterPt = {car.x / 100.0, car.y / 100.0, 0};
        control->SetMapStatus(v->status, 0, 0);
    }
    const int mark = v->watch.sequence;
    for (CBaseLayer* l : v->layers) control->UpdateLayer(l);
    const bool idle = v->host->RunUntil(
        [&] {
            for (CBaseLayer* l : v->layers)
                if (l->GetPendingUpdate() != 0) return false;
            return v->watch.IdleSince(mark);
        },
        kFrameLimitMs);
    if (!idle) {
        std::fprintf(stderr, "tamor-navi %s: frame %d was not drawn within %d s\n", kCommand, frame,
                     kFrameLimitMs / 1000);
        return false;
    }
    const std::string path = FramePath(r.outDir, frame);
    if (!v->host->SaveFrame(path, kShotLimitMs)) {
        std::fprintf(stderr, "tamor-navi %s: %s: the frame was not saved: %s\n", kCommand, path.c_str(),
                     FailureText().c_str());
        return false;
    }
    std::printf("frame %d car %d %.2f,%.2f heading %.0f\n", frame, car.index, car.x / 100.0, car.y / 100.0,
                car.heading);
    PrintRouteLayer(frame, v->routeLayer);
    PrintLocation(frame, v->locationLayer);
    PrintCarMarker(frame, v->nodeLayer);
    std::printf("wrote %s\n", path.c_str());
    return true;
}

int Run(const Args& a) {
    const OptionSpec spec = Spec();
    Request r;
    if (const int rc = ParseRequest(spec, a, &r); rc >= 0) return rc;

    if (!_tamor_vi::VOSInit()) {
        std::fprintf(stderr, "tamor-navi %s: the base library did not start\n", kCommand);
        return 1;
    }
    std::error_code ec;
    std::filesystem::create_directories(r.outDir, ec);
    if (ec || !std::filesystem::is_directory(r.outDir, ec)) {
        std::fprintf(stderr, "tamor-navi %s: %s: the folder cannot be made\n", kCommand, r.outDir.c_str());
        return 1;
    }
    MapFolders folders;
    Progress progress(kCommand, a.Has("progress"));
    if (!PrepareData(r, progress, &folders)) return 1;
    RouteFeed feed;
    if (!PlanRoute(r, folders.NaviRoot(), &feed)) return 1;

    View v;
    std::string error;
    v.host = QMapHost::Create(r.W, r.H, &error);
    if (!v.host) {
        std::fprintf(stderr, "tamor-navi %s: no GL context: %s\n", kCommand, error.c_str());
        return 1;
    }
    auto finish = [&](int status) {
        feed.Unbind();
        v.host.reset();
        return status;
    };
    if (!StartView(r, folders, feed, &v)) return finish(1);
    // The Mercator plane stretches by 1 / cos(latitude).
    const double accuracy = kAccuracyMetres / std::cos(r.from.lat * kPi / 180.0);

    v.control->OnResume();
    progress.StartTicking("building the view");
    const uint64_t start = tamor_platform::ProcessClock::NowMs();
    int status = 0;
    if (!v.host->RunUntil([&] { return v.stopsAfterTiles > 0; }, kBuildLimitMs)) {
        std::fprintf(stderr, "tamor-navi %s: the view was not built within %d s\n", kCommand, kBuildLimitMs / 1000);
        status = 1;
    }
    progress.StopTicking();
    for (int n = 0; status == 0 && n < r.frames; ++n)
        if (!DrawFrame(r, n, accuracy, feed, &v, progress)) status = 1;
    progress.Done();
    std::printf("time %" PRIu64 " ms\n", tamor_platform::ProcessClock::NowMs() - start);
    return finish(FinishOutput(status, kCommand));
}

}  // namespace

TamorCommand driveMapCmd(kCommand, Spec, Run);

}  // namespace tamor_cli
