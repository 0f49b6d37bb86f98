// `tamor-navi render-map`: one view of the base map rendered to a PNG. The
// logic layer's map is started on the application's map view, headless;
// its update thread builds the view's tiles while the frames draw them, and
// once drawing has gone idle after the first tiles a screenshot is saved.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/mapview/QMapHost.h"
#include "cli/Command.h"
#include "cli/Failure.h"
#include "cli/MapFolders.h"
#include "cli/MapOverlays.h"
#include "cli/MapView.h"
#include "cli/PopupCompassOverlay.h"
#include "cli/Text.h"
#include "framework/component/VHttpClientPool.h"
#include "framework/dataengine/QVDEQuery.h"
#include "framework/layer/basemap/GridLayer.h"
#include "framework/layer/poimark/PoiMarkLayer.h"
#include "framework/layer/traffic/TrafficEventLayer.h"
#include "framework/layer/traffic/TrafficLayer.h"
#include "framework/mapcontrol/MapControl.h"
#include "framework/mapdata/MapDataEvents.h"
#include "framework/mapdata/QVDBUrl.h"
#include "framework/mapdata/QVGeoIntersect.h"
#include "framework/mapdata/catalog/QVDCCatalog.h"
#include "framework/mapdata/catalog/QVDCDirectory.h"
#include "framework/mapdata/dom/QVDDQuery.h"
#include "framework/mapdata/its/QVIDQuery.h"
#include "framework/mapdata/vmap/QVMDQuery.h"
#include "logic/src/navi_logic_map_if.h"
#include "platform/clock/ProcessClock.h"
#include "platform/dispatch/MainQueue.h"
#include "tools/datagen/MapUnitContent.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/RoadStateWriter.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VMsg.h"

namespace tamor_cli {

namespace {

using namespace _tamor_framework;

constexpr const char* kRenderMapCommand = "render-map";
// How long the view may take to build before the command gives up.
constexpr int kBuildLimitMs = 120000;
constexpr int kShotLimitMs = 10000;

OptionSpec Spec() {
    OptionSpec s(kRenderMapCommand, "render one view of the base map on a headless map view into a PNG");
    s.Value("data", "DIR", "the map folder (cfg/, vmp/, tmp/ by density); the region is written there when missing")
        .Value("size", "S", "the region written into an empty DIR: tiny, city or province (default tiny)")
        .Value("seed", "N", "the region's seed (default 1)")
        .Value("at", "LON,LAT", "the view's centre in GCJ-02 degrees (default the region's centre)")
        .Value("center", "X,Y", "the view's centre in map units instead")
        .Value("level", "L", "the map level, 3 to 19 (default 18)")
        .Value("rotation", "R", "the rotation in degrees, 0 to 360 (default 0)")
        .Value("overlook", "O", "the tilt in degrees, -45 (tilted) to 0 (straight down); default -30")
        .Value("style", "STYLE", "day, navday or navnight (default day)")
        .Value("width", "W", "the view's width in pixels, 16 to 4096 (default 1080)")
        .Value("height", "H", "the view's height in pixels, 16 to 4096 (default 1920)")
        .Value("dpi", "N",
               "the screen density, 72 to 640 (default: the window's, as a phone's: 480 for 1080 pixels wide; "
               "from 180 the h/ folders, below the l/ ones)")
        .Value("out", "OUT.png", "the PNG to write (required)")
        .Flag("no-labels", "hide the labels (place names, POIs, shields and road names)")
        .Flag("list-labels", "print every label placed: KIND AX AY LEFT TOP RIGHT BOTTOM TEXT")
        .Value("hit", "X,Y", "print the map's hit test at this screen point (radius 20 pixels) as JSON; repeatable")
        .Value("online", "URL", "take the map data and traffic from the service at URL (http://HOST[:PORT]/)")
        .Flag("satellite", "with --online: satellite pictures under the vector map")
        .Flag("satellite-only", "with --online: satellite pictures alone")
        .Flag("traffic", "show traffic (road colours by status) and traffic events")
        .Flag("its-local", "with --traffic: traffic from the road-state files of DIR/navi/ (written when missing)")
        .Value("history", "W,H", "with --traffic: historical traffic of week day W (1 Monday to 7) at hour H (0-23)");
    MapOverlays::Declare(s);
    s.Notes(
        "The control draws frames while its update thread builds the view's tiles, one a refresh once\n"
        "the view is still. When drawing goes idle after the first tiles (at most 120 s) the frame is\n"
        "saved. Printed: \"centre X,Y\" (map units), \"tiles built N\", \"parents used N\" (coarser\n"
        "tiles built to stand in for missing ones), \"cache size N\" (drawable sets held), \"frames\n"
        "drawn N\", \"view complete yes|no\" (whether the layer reported every tile of the view built:\n"
        "units that exist nowhere stay pending), \"time MS ms\" and \"wrote OUT.png (W x H)\". Exits\n"
        "1 without a PNG when the control does not start or the view is not built in time. Map files\n"
        "its start cannot write back (a full disk) are named with the reason; the view is drawn from\n"
        "what was read, and the command exits 1.\n"
        "Labels are placed once the tiles are built. --list-labels prints one line per label: the kind\n"
        "(point, shield or line), the anchor in screen pixels and the box it claimed on the screen in\n"
        "whole pixels (margins not included), then the text. --hit answers with the nearest object\n"
        "that carries an id (\"ty\" 17 for a POI, 21 for a traffic event) after \"hit X,Y\", or \"hit\n"
        "X,Y none\"; the hits run in the order given once the frame is saved.\n"
        "--online takes every service host from URL; the render then also waits until no map data or\n"
        "traffic request is in flight. --traffic switches traffic on and prints \"traffic tiles built\n"
        "N\", \"traffic tiles drawn N\" and \"traffic events N\"; its data come from the traffic service\n"
        "of --online, or with --its-local from the road-state files. A traffic service that fails (a\n"
        "request given up after its retry: no connection, an error status, a bad answer) is named on\n"
        "standard error with the last reason; the picture is still written, and the command exits 1.\n"
        "--satellite shows the satellite pictures of --online under the roads and labels (the view's\n"
        "pictures are kept in DIR/tmp/DMTempdat.sdb), --satellite-only the pictures alone; both print\n"
        "\"satellite tiles stored N\" (the view's tiles in the store). A satellite service that fails (no\n"
        "connection, an error status, a time-out, a reply that is no imagery) is named as a failing traffic\n"
        "service is, and the command exits 1.\n"
        "Overlays go on the logic layer's map layers, fed through its callback table:\n"
        "--marker, --line and --textured-line share its \"pkg\" layer (markers point styles 46/47,\n"
        "lines line style 102 or the arrow-strip style, \"in\" counting markers then lines);\n"
        "--nodes fill its \"navinode\" layer (start 46, vias 62-65, end 47, the guide line drawn from\n"
        "level 16); --compass shows its \"compass\" layer (\"ty\" 19) while the map is turned or tilted;\n"
        "--popup hands a 160 x 48 bubble, 10 pixels above its place, to its \"popup\" layer (\"ty\" 23),\n"
        "which keeps the last one given: a first hit presses it, a second fires it and the message it\n"
        "posts is printed, \"message 512 AREA 0\". Each prints \"overlay TYPE ELEMENTS\"; --focus prints\n"
        "\"focus IN TEXT\".");
    return s;
}

// Two comma-separated numbers.
bool ParsePair(const std::string& text, double* x, double* y) {
    const std::size_t comma = text.find(',');
    return comma != std::string::npos && ParseNumber(text.substr(0, comma), x) &&
           ParseNumber(text.substr(comma + 1), y);
}

bool ParseRange(const Args& a, const char* name, double lo, double hi, double* out) {
    if (!a.Has(name)) return true;
    double v = 0;
    if (!ParseNumber(a.Get(name), &v) || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Message 65289 (11, 0): the base map of the view is complete.
struct CompleteWatch : _tamor_vi::CVMsgObserver {
    CompleteWatch() { _tamor_vi::CVMsg::AttachMsgObserver(kMapDataMessage, this); }
    ~CompleteWatch() override { _tamor_vi::CVMsg::DetachAllMsgObserver(this); }
    int Update(unsigned int id, unsigned int p1, int p2) override {
        if (id == kMapDataMessage && p1 == kGridViewComplete && p2 == 0) seen = true;
        return 0;
    }
    bool seen = false;
};

// Whether a request of a data kind is still on its way: the traffic
// dataset's online mission or its road-state worker, or a vector-map store
// whose request has units not yet arrived.
bool RequestsInFlight(IVMapDataengineInterface* engine) {
    if (!engine) return false;
    if (CQVIDQuery* its = engine->GetITSQuery()) {
        CQVIDDataset& d = its->GetDataset();
        if (d.IsInFlight() || d.GetWorker().IsBusy()) return true;
    }
    if (CQVDDQuery* dom = engine->GetDOMQuery())
        if (dom->GetDataset().GetStore().IsWaiting()) return true;
    if (CQVMDQuery* vmap = engine->GetVMapQuery()) {
        CQVMDDataset& d = vmap->GetDataset();
        for (CQVMDDataTMP* store : {&d.baseStore, &d.backgroundStore, &d.labelStore}) {
            store->requestLock.Lock();
            const bool waiting = store->record.requested > 0 && store->record.complete < store->record.requested;
            store->requestLock.Unlock();
            if (waiting) return true;
        }
    }
    return false;
}

// The satellite tiles of the view that the store holds.
int SatelliteTilesStored(IVMapDataengineInterface* engine, CVMapControl* control) {
    CQVDDQuery* dom = engine ? engine->GetDOMQuery() : nullptr;
    if (!dom) return 0;
    CMapStatus status;
    control->GetMapStatus(status);
    // The tile arithmetic alone: the front itself belongs to the update thread.
    CQVDBIDArray ids;
    const int level = static_cast<int>(std::lround(status._Level));
    const _tamor_vi::CVRect bound = status._MapRound.GetBoundRect();
    if (!CQVDDQuery::GetDOMTileIDs(level, &bound, ids, 0)) return 0;
    const _tamor_vi::tagQuadrangle& q = status._MapRound;
    const _tamor_vi::CVPoint corners[4] = {q.lb, q.lt, q.rt, q.rb};
    int stored = 0;
    for (int i = 0; i < ids.GetSize(); ++i)
        if (CQVGeoIntersect::IsRectOverlapPolygon(&ids[i].bound, corners, 4))
            stored += dom->GetDataset().GetStore().IsStored(&ids[i]);
    return stored;
}

// The labels of the drawn set.
void PrintLabels(CPoiMarkLayer& poi, bool list) {
    CPOIData* drawn = poi.GetSet(CDataControl::kDrawn);
    if (!drawn) return;
    std::printf("labels placed %d\n", static_cast<int>(drawn->Placed().size()));
    if (list) {
        static const char* const kKinds[] = {"point", "shield", "line"};
        for (const tagPlacedLabel& p : drawn->Placed())
            std::printf("%s %d %d %d %d %d %d %s\n", kKinds[p.kind], p.anchorX, p.anchorY, p.box.left, p.box.top,
                        p.box.right, p.box.bottom, ToUtf8(p.text).c_str());
    }
}

// The hit tests asked for, over every layer, in the order given.
void PrintHits(CVMapControl& control, const std::vector<std::pair<int, int>>& hits, float level) {
    // 20 pixels in map units at the view's level.
    const unsigned long radius = static_cast<unsigned long>(20.0 * std::pow(2.0, 18.0 - level));
    for (const auto& h : hits) {
        _tamor_vi::CVPoint point(h.first, h.second);
        _tamor_vi::CVBundle answer;
        _tamor_vi::CVString json;
        if (!control.GetNearlyObjID(nullptr, point, answer, radius) || !answer.SerializeToString(json)) {
            std::printf("hit %d,%d none\n", h.first, h.second);
            continue;
        }
        // One line: the writer's line breaks and indentation are layout only.
        std::string text;
        for (char c : ToUtf8(json))
            if (c != '\n' && c != '\t') text += c;
        std::printf("hit %d,%d %s\n", h.first, h.second, text.c_str());
        // What the hit posted (a fired popup) comes before the next hit.
        while (tamor_platform::MainQueue::RunPending() > 0) {
        }
    }
}

// What the options ask for, checked.
struct Request {
    std::string data, out, size;
    uint64_t seed = 1;
    double lon = 0, lat = 0, cx = 0, cy = 0;  // --at, --center
    double level = 18, rotation = 0, overlook = -30;
    EMAPSTYLEMODE style = MAP_STYLE_MODE_NORMAL;
    int W = 1080, H = 1920, D = 480;
    bool labels = true, listLabels = false, traffic = false, itsLocal = false, history = false;
    int satellite = 0;  // 1 over the map, 2 alone
    long long week = 0, hour = 0;
    std::string online, onlineHost;
    std::vector<std::pair<int, int>> hits;
    MapOverlays overlays;
};

bool ParseStyle(const std::string& s, EMAPSTYLEMODE* style) {
    if (s == "day")
        *style = MAP_STYLE_MODE_NORMAL;
    else if (s == "navday")
        *style = MAP_STYLE_MODE_NAVI_DAY;
    else if (s == "navnight")
        *style = MAP_STYLE_MODE_NAVI_NIGHT;
    else
        return false;
    return true;
}

// The view's place, size and look: -1 when r holds them, else the usage
// error.
int ParseView(const OptionSpec& spec, const Args& a, Request* r) {
    if (a.Has("at") && a.Has("center")) return UsageError(spec, "give either --at or --center");
    std::string why;
    if (a.Has("at") && !ParsePosition(a.Get("at"), &r->lon, &r->lat, &why)) return UsageError(spec, "--at: " + why);
    if (a.Has("center") && (!ParsePair(a.Get("center"), &r->cx, &r->cy) || std::fabs(r->cx) > kMapWorldMax ||
                            std::fabs(r->cy) > kMapWorldMax))
        return UsageError(spec, "--center takes X,Y in map units, each within the world's +-20037508");
    if (!ParseRange(a, "level", 3, 19, &r->level)) return UsageError(spec, "--level takes a map level from 3 to 19");
    if (!ParseRange(a, "rotation", 0, 360, &r->rotation)) return UsageError(spec, "--rotation takes 0 to 360 degrees");
    if (!ParseRange(a, "overlook", -45, 0, &r->overlook)) return UsageError(spec, "--overlook takes -45 to 0 degrees");
    if (a.Has("style") && !ParseStyle(a.Get("style"), &r->style))
        return UsageError(spec, "--style takes day, navday or navnight");
    long long width = 1080, height = 1920;
    if (a.Has("width") && !ParseInteger(a.Get("width"), 16, 4096, &width))
        return UsageError(spec, "--width takes 16 to 4096 pixels");
    if (a.Has("height") && !ParseInteger(a.Get("height"), 16, 4096, &height))
        return UsageError(spec, "--height takes 16 to 4096 pixels");
    // A phone's density follows its screen: 480 for a 1080-pixel-wide one
    // (the narrower side, whichever way it is held).
    long long dpi = std::max(72LL, std::min(640LL, std::min(width, height) * 480 / 1080));
    if (a.Has("dpi") && !ParseInteger(a.Get("dpi"), 72, 640, &dpi)) return UsageError(spec, "--dpi takes 72 to 640");
    r->W = static_cast<int>(width), r->H = static_cast<int>(height), r->D = static_cast<int>(dpi);
    return -1;
}

// The layers shown (labels, traffic, satellite) and where they come from.
int ParseLayers(const OptionSpec& spec, const Args& a, Request* r) {
    r->labels = !a.Has("no-labels");
    r->listLabels = a.Has("list-labels");
    r->traffic = a.Has("traffic"), r->itsLocal = a.Has("its-local"), r->history = a.Has("history");
    if (!r->traffic && (r->itsLocal || r->history)) return UsageError(spec, "--its-local and --history need --traffic");
    r->satellite = a.Has("satellite-only") ? 2 : a.Has("satellite") ? 1 : 0;
    if (a.Has("satellite") && a.Has("satellite-only"))
        return UsageError(spec, "--satellite and --satellite-only exclude each other");
    if (r->satellite && !a.Has("online")) return UsageError(spec, "--satellite and --satellite-only need --online");
    if (!r->labels && r->listLabels) return UsageError(spec, "--list-labels needs the labels (drop --no-labels)");
    if (r->history) {
        const std::string h = a.Get("history");
        const std::size_t comma = h.find(',');
        if (comma == std::string::npos || !ParseInteger(h.substr(0, comma), 1, 7, &r->week) ||
            !ParseInteger(h.substr(comma + 1), 0, 23, &r->hour))
            return UsageError(spec, "--history takes W,H: a week day 1 to 7 and an hour 0 to 23");
    }
    if (a.Has("online")) {
        r->online = a.Get("online");
        std::string whyNot;
        if (!OnlineHost(r->online, &r->onlineHost, &whyNot)) return UsageError(spec, whyNot);
    }
    return -1;
}

int ParseRequest(const OptionSpec& spec, const Args& a, Request* r) {
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    if (!a.Has("data") || a.Get("data").empty()) return UsageError(spec, "--data takes the map folder");
    if (const int rc = RegionOption(spec, a, &r->size, &r->seed); rc >= 0) return rc;
    if (!a.Has("out") || a.Get("out").empty()) return UsageError(spec, "--out takes the PNG to write");
    r->data = a.Get("data");
    r->out = a.Get("out");
    if (const int rc = ParseView(spec, a, r); rc >= 0) return rc;
    if (const int rc = ParseLayers(spec, a, r); rc >= 0) return rc;
    for (const std::string& h : a.All("hit")) {
        const std::size_t comma = h.find(',');
        long long x = 0, y = 0;
        if (comma == std::string::npos || !ParseInteger(h.substr(0, comma), 0, r->W - 1, &x) ||
            !ParseInteger(h.substr(comma + 1), 0, r->H - 1, &y))
            return UsageError(spec, "--hit takes X,Y in pixels inside the view, not " + h);
        r->hits.emplace_back(static_cast<int>(x), static_cast<int>(y));
    }
    if (const std::string bad = r->overlays.Parse(a); !bad.empty()) return UsageError(spec, bad);
    return -1;
}

// The map folders (written from the region when empty), the view's centre
// (given, or the region's from the catalogue) and, for local traffic, the
// road-state files. false after printing why.
bool PrepareData(const Args& a, Request& r, MapFolders* folders) {
    folders->docs = folders->package = r.data;
    Progress progress(kRenderMapCommand, false);
    bool wrote = false;
    if (!PrepareMapFolders(kRenderMapCommand, *folders, r.size, r.seed, progress, &wrote)) return false;
    std::string why;
    if (wrote)
        std::printf("wrote the %s region (seed %" PRIu64 ") into %s\n", r.size.c_str(), r.seed, folders->docs.c_str());

    if (a.Has("at")) {
        int64_t x = 0, y = 0;
        const tamor_datagen::Pt at{static_cast<int32_t>(std::lround(r.lon * 1e5)),
                                   static_cast<int32_t>(std::lround(r.lat * 1e5))};
        if (!tamor_datagen::ModelToMapUnits(at, &x, &y)) {
            std::fprintf(stderr, "tamor-navi %s: %s lies outside the map's plane\n", kRenderMapCommand,
                         a.Get("at").c_str());
            return false;
        }
        r.cx = static_cast<double>(x), r.cy = static_cast<double>(y);
    } else if (!a.Has("center")) {
        CQVDCDirectory directory;
        if (!directory.Load(FromUtf8(folders->CfgRoot(r.D))) || directory.GetRecords().GetSize() == 0) {
            std::fprintf(stderr, "tamor-navi %s: %s: no city directory (%s)\n", kRenderMapCommand,
                         folders->CfgRoot(r.D).c_str(), FailureText().c_str());
            return false;
        }
        const _tamor_vi::CVRect bound = directory.GetRecords()[0].bound;
        r.cx = (static_cast<double>(bound.left) + bound.right) / 2;
        r.cy = (static_cast<double>(bound.top) + bound.bottom) / 2;
    }

    std::printf("centre %.0f,%.0f\n", r.cx, r.cy);

    if (r.itsLocal) {
        // Local traffic reads the road-state files of the navigation data.
        const std::string navi = folders->NaviRoot();
        std::error_code ec;
        if (!std::filesystem::exists(navi + "0/0.rs", ec)) {
            // The road states of the region the folder holds, whatever --size
            // says (it names the region of an empty folder).
            std::string size = r.size;
            if (!RoadStateRegionSize(a, folders->CfgRoot(r.D), &size, &why)) {
                std::fprintf(stderr, "tamor-navi %s: %s\n", kRenderMapCommand, why.c_str());
                return false;
            }
            tamor_datagen::RegionModel model;
            std::size_t tiles = 0;
            if (!tamor_datagen::GenerateRegion(size, r.seed, &model) ||
                !tamor_datagen::WriteRegionRoadStates(model, navi, &tiles, &why)) {
                std::fprintf(stderr, "tamor-navi %s: %s: the road-state files were not written: %s\n",
                             kRenderMapCommand, navi.c_str(), why.c_str());
                return false;
            }
            std::printf("wrote %zu road-state tiles into %s\n", tiles, navi.c_str());
        }
    }
    return true;
}

// The logic layer's map on the headless map view and the layers the
// command reads.
struct View {
    std::unique_ptr<QMapHost> host;
    CVMapControl* control = nullptr;
    CGridLayer* grid = nullptr;
    CPoiMarkLayer* poi = nullptr;
    CTrafficLayer* trafficLayer = nullptr;
    CTrafficEventLayer* eventLayer = nullptr;
    int stopsAfterTiles = 0;  // idle frames drawn once the first tiles were built
};

// The online services' hosts and the socket manager, when asked for: the
// map's stores reach them through the HTTP pool the logic layer registers.
void PrepareOnline(const Request& r) {
    if (r.online.empty()) return;
    for (int service = 0; service < CQVDBUrl::kHostCount; ++service) CQVDBUrl::SetHost(service, FromUtf8(r.onlineHost));
    _tamor_vi::CVMsg::Init();
    _tamor_vi::CVHttpClient::StartSocketManager();
}

// The control started on the folders, with the overlays, layers and status
// asked for. false after printing why.
bool StartView(Request& r, const MapFolders& folders, View* v) {
    PrepareOnline(r);
    const navi::_NL_Map_Callbacks_t callbacks = r.overlays.Callbacks();
    if (!v->host->StartMap({folders.CfgRoot(r.D), folders.VmpRoot(r.D), folders.TmpRoot(), folders.NaviRoot(), r.D},
                           &callbacks)) {
        std::fprintf(stderr, "tamor-navi %s: the map control did not start: %s\n", kRenderMapCommand,
                     FailureText().c_str());
        return false;
    }
    v->control = dynamic_cast<CVMapControl*>(v->host->Control());
    v->grid = v->control ? dynamic_cast<CGridLayer*>(v->control->GetBaseLayer()) : nullptr;
    if (!v->grid) {
        std::fprintf(stderr, "tamor-navi %s: the map control has no base-map layer\n", kRenderMapCommand);
        return false;
    }
    CVMapControl* control = v->control;
    // The logic layer's compass shows while the map is turned or tilted:
    // only --compass puts one on the picture.
    navi::NL_Map_ShowLayer(v->host->MapHandle(), navi::NL_MapLayer_Compass, 0);
    std::string why;
    if (!r.overlays.Attach(*v->host, &why)) {
        std::fprintf(stderr, "tamor-navi %s: %s\n", kRenderMapCommand, why.c_str());
        return false;
    }
    v->poi = dynamic_cast<CPoiMarkLayer*>(control->GetPoiLayer());
    if (v->poi && !r.labels) control->ShowLayer(v->poi, 0);
    control->SetStyleMode(r.style);
    v->trafficLayer = dynamic_cast<CTrafficLayer*>(control->GetTrafficLayer());
    v->eventLayer = dynamic_cast<CTrafficEventLayer*>(control->GetTrafficEventLayer());
    if (r.traffic) {
        if (!v->trafficLayer || !v->eventLayer) {
            std::fprintf(stderr, "tamor-navi %s: the map control has no traffic layers\n", kRenderMapCommand);
            return false;
        }
        if (r.itsLocal) control->SwitchITSMode(0);
        control->ShowTrafficMap(1);
    }
    if (r.satellite) control->ShowSatelliteMap(1, r.satellite == 1 ? 1 : 0);
    CMapStatus s;
    s._CenterPt = {r.cx, r.cy, 0};
    s._Level = static_cast<float>(r.level);
    s._Rotation = static_cast<float>(r.rotation);
    s._Overlooking = static_cast<float>(r.overlook);
    s._WinRound = _tamor_vi::CVRect(0, 0, r.W, r.H);
    control->SetMapStatus(s, 0, 0);
    if (r.history) control->ShowHistoryTraffic(static_cast<int>(r.week), static_cast<int>(r.hour));
    control->OnResume();
    return true;
}

// Draws until the view is built (online or with traffic: until no data is
// on its way any more) and the labels are placed; false when it was not
// within the limit.
bool BuildView(const Request& r, View* v, uint64_t start) {
    CVMapControl* control = v->control;
    CGridLayer* grid = v->grid;
    CPoiMarkLayer* poi = v->poi;
    const auto left = [&] {
        const uint64_t spent = tamor_platform::ProcessClock::NowMs() - start;
        return spent >= kBuildLimitMs ? 0 : static_cast<int>(kBuildLimitMs - spent);
    };
    bool idle = v->host->RunUntil([&] { return v->stopsAfterTiles > 0 && r.overlays.Drawn(); }, kBuildLimitMs);
    IVMapDataengineInterface* engine = control->GetDataEngine();
    // Online or with traffic, data keep arriving after the first idle
    // frame: drawing must have gone idle with no request on its way. The
    // events are asked again each round, since what arrived for them is
    // only looked at when their layer updates.
    const auto built = [&] {
        long n = grid->GetTilesBuilt();
        if (r.traffic) {
            CTrafficEventData* events = v->eventLayer->GetEventData(CDataControl::kDrawn);
            n += v->trafficLayer->GetTilesBuilt() + (events ? events->m_dataset.elements.GetSize() : 0);
        }
        return n;
    };
    long before = -1;
    for (int round = 0; idle && (!r.online.empty() || r.traffic); ++round) {
        idle = v->host->RunUntil([&] { return !RequestsInFlight(engine); }, left());
        if (!idle) break;
        // Settled: two rounds at least, the last of which brought nothing.
        if (round >= 2 && built() == before) break;
        before = built();
        const int stops = v->stopsAfterTiles;
        // A round waits for a new idle frame: something must be asked to
        // update, or none comes (without traffic the wait ran out).
        control->UpdateLayer(grid);
        if (r.traffic) control->UpdateLayer(v->eventLayer);
        idle = v->host->RunUntil([&] { return v->stopsAfterTiles > stops; }, left());
    }
    if (idle && poi && r.labels) {
        // The labels come from the units in memory: placed anew now that
        // every tile of the view is there, from nothing, so that the same
        // view always gets the same labels whatever was loaded before.
        const long builds = poi->GetBuildCount();
        const int stops = v->stopsAfterTiles;
        control->ClearLayerData(poi);
        idle = v->host->RunUntil([&] { return poi->GetBuildCount() > builds && v->stopsAfterTiles > stops; },
                                 kBuildLimitMs);
        // The frames stop a while after the map rests, not when the labels
        // are whole: on a slow machine some may still be fading in, or
        // waiting for their textures. The picture shows them whole.
        const uint64_t since = tamor_platform::ProcessClock::NowMs();
        while (idle && poi->LabelsAppearing()) {
            if (tamor_platform::ProcessClock::NowMs() - since >= kBuildLimitMs) return false;
            v->host->DrawFrame();
        }
    }
    return idle;
}

// The map's own files that its start read but could not write back (a
// full disk), as "PATH: REASON" joined by "; ": the view is drawn from what
// is in memory, but they are lost.
std::string MapFilesNotKept(CVMapControl* control) {
    auto* engine = static_cast<CQVDEQuery*>(control->GetDataEngine());
    const CQVDCCatalog* catalogue = engine ? engine->GetCatalog() : nullptr;
    std::string text;
    if (catalogue)
        for (const std::string& f : catalogue->notKept) text += (text.empty() ? "" : "; ") + f;
    return text;
}

// What failed of a service of --online: "" when nothing, else how many
// requests were given up and why the last one failed (an HTTP status, or
// the client's event).
std::string ServiceFailure(const char* service, const std::string& url, int givenUp, int last) {
    if (givenUp == 0) return {};
    const std::string why = last < 1000 ? "HTTP status " + std::to_string(last)
                                        : std::to_string(last) + " " + _tamor_vi::CVHttpClient::EventName(last);
    return "the " + std::string(service) + " service at " + url + " failed: " + std::to_string(givenUp) + " request" +
           (givenUp == 1 ? "" : "s") + " given up (the last: " + why + ")";
}

// What failed of the traffic and satellite services of --online, one line
// each.
std::vector<std::string> ServiceFailures(const Request& r, CVMapControl* control) {
    std::vector<std::string> failed;
    IVMapDataengineInterface* engine = control->GetDataEngine();
    if (!engine || r.online.empty()) return failed;
    CQVIDQuery* its = engine->GetITSQuery();
    if (r.traffic && !r.itsLocal && its) {
        const CQVIDDataset& d = its->GetDataset();
        failed.push_back(ServiceFailure("traffic", r.online, d.GivenUpRequests(), d.LastFailure()));
    }
    CQVDDQuery* dom = engine->GetDOMQuery();
    if (r.satellite && dom) {
        const CQVDDDataTMP& store = dom->GetDataset().GetStore();
        failed.push_back(ServiceFailure("satellite", r.online, store.GivenUpRequests(), store.LastFailure()));
    }
    failed.erase(std::remove(failed.begin(), failed.end(), std::string()), failed.end());
    return failed;
}

// What went into the view: tiles, cache, frames, traffic and satellite.
void PrintViewCounts(const Request& r, const View& v, bool complete, uint64_t elapsed) {
    std::printf("tiles built %ld\n", v.grid->GetTilesBuilt());
    std::printf("parents used %ld\n", v.grid->GetParentsUsed());
    std::printf("cache size %d\n", v.grid->GetCacheCount());
    std::printf("frames drawn %d\n", v.host->Frames());
    std::printf("view complete %s\n", complete ? "yes" : "no");
    if (r.traffic) {
        CTrafficData* tiles = v.trafficLayer->GetTrafficData(CDataControl::kDrawn);
        CTrafficEventData* events = v.eventLayer->GetEventData(CDataControl::kDrawn);
        std::printf("traffic tiles built %ld\n", v.trafficLayer->GetTilesBuilt());
        std::printf("traffic tiles drawn %d\n", tiles ? tiles->m_managers.GetSize() : 0);
        std::printf("traffic events %d\n", events ? events->m_dataset.elements.GetSize() : 0);
    }
    if (r.satellite)
        std::printf("satellite tiles stored %d\n", SatelliteTilesStored(v.control->GetDataEngine(), v.control));
    std::printf("time %" PRIu64 " ms\n", elapsed);
}

int Run(const Args& a) {
    const OptionSpec spec = Spec();
    Request r;
    if (const int rc = ParseRequest(spec, a, &r); rc >= 0) return rc;

    if (!_tamor_vi::VOSInit()) {
        std::fprintf(stderr, "tamor-navi %s: the base library did not start\n", kRenderMapCommand);
        return 1;
    }
    const uint64_t start = tamor_platform::ProcessClock::NowMs();
    MapFolders folders;
    if (!PrepareData(a, r, &folders)) return 1;

    View v;
    std::string error;
    v.host = QMapHost::Create(r.W, r.H, &error);
    if (!v.host) {
        std::fprintf(stderr, "tamor-navi %s: no GL context: %s\n", kRenderMapCommand, error.c_str());
        return 1;
    }
    v.host->SetMessageListener([&v](unsigned id, unsigned p1, int) {
        if (id == kMapDrawMessage && p1 == kMapDrawStop && v.grid && v.grid->GetTilesBuilt() > 0) ++v.stopsAfterTiles;
    });
    // Before the control: it takes the base map's events (11) for itself.
    CompleteWatch complete;
    std::string notKept;
    auto finish = [&](int status) {
        r.overlays.Detach();
        v.host.reset();
        if (!notKept.empty()) {
            std::fprintf(stderr, "tamor-navi %s: the map's files were not kept: %s\n", kRenderMapCommand,
                         notKept.c_str());
            status = FinishOutput(1, kRenderMapCommand);
        }
        return status;
    };
    // The messages fired popups post, printed as the hits fire them.
    PopupMessagePrinter popupMessages;
    if (!StartView(r, folders, &v)) return finish(1);
    notKept = MapFilesNotKept(v.control);

    Progress progress(kRenderMapCommand, false);
    progress.StartTicking("building the view");
    const bool idle = BuildView(r, &v, start);
    progress.StopTicking();
    progress.Done();
    PrintViewCounts(r, v, complete.seen, tamor_platform::ProcessClock::NowMs() - start);
    r.overlays.Print();
    if (!idle) {
        std::fprintf(stderr, "tamor-navi %s: the view was not built within %d s\n", kRenderMapCommand,
                     kBuildLimitMs / 1000);
        return finish(FinishOutput(1, kRenderMapCommand));
    }
    // Traffic replies refused over the limit leave the view without them:
    // a failure, said as such.
    if (CQVIDQuery* its = v.control->GetDataEngine() ? v.control->GetDataEngine()->GetITSQuery() : nullptr)
        if (const int refused = its->GetDataset().OverLimitReplies()) {
            std::fprintf(stderr,
                         "tamor-navi %s: %d traffic replies from %s were refused: larger than the limit of %d bytes\n",
                         kRenderMapCommand, refused, r.online.c_str(), _tamor_framework::kMapDataMaxReplyBytes);
            return finish(FinishOutput(1, kRenderMapCommand));
        }

    // A traffic or satellite service that failed leaves the view without
    // its traffic or pictures: the picture of the map is still made, and
    // the command fails saying so.
    const std::vector<std::string> servicesFailed = ServiceFailures(r, v.control);

    r.overlays.AfterView(*v.host);
    if (!v.host->SaveFrame(r.out, kShotLimitMs)) {
        std::fprintf(stderr, "tamor-navi %s: %s: the screenshot was not saved: %s\n", kRenderMapCommand, r.out.c_str(),
                     FailureText().c_str());
        return finish(FinishOutput(1, kRenderMapCommand));
    }
    std::printf("wrote %s (%d x %d)\n", r.out.c_str(), r.W, r.H);
    if (v.poi && r.labels) PrintLabels(*v.poi, r.listLabels);
    PrintHits(*v.control, r.hits, static_cast<float>(r.level));
    for (const std::string& failed : servicesFailed)
        std::fprintf(stderr, "tamor-navi %s: %s\n", kRenderMapCommand, failed.c_str());
    if (!servicesFailed.empty()) return finish(FinishOutput(1, kRenderMapCommand));
    return finish(FinishOutput(0, kRenderMapCommand));
}

}  // namespace

TamorCommand renderMapCmd(kRenderMapCommand, Spec, Run);

}  // namespace tamor_cli
