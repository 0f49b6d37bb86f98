// `tamor-navi streetview`: the street-view kind of the map data engine.
// `streetview ids` lists the tiles of a panorama that cover a view window,
// as the front computes them, without any service; `streetview view` asks
// the engine for the panorama at a point from an online service, fetches
// its tiles and prints what it got.
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli/Command.h"
#include "cli/Failure.h"
#include "cli/MapFolders.h"
#include "cli/MapView.h"
#include "cli/Options.h"
#include "cli/Text.h"
#include "framework/component/VComponentRegistry.h"
#include "framework/component/VHttpClientPool.h"
#include "framework/dataengine/QVDEQuery.h"
#include "framework/mapdata/QVDBGeoObj.h"
#include "framework/mapdata/QVDBUrl.h"
#include "framework/mapdata/street/QVSDQuery.h"
#include "framework/mapdata/street/QVSDescription.h"
#include "framework/storage/VDataStorage.h"
#include "platform/dispatch/MainQueue.h"
#include "tools/datagen/MapUnitContent.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VMsg.h"

namespace tamor_cli {

namespace {

using namespace _tamor_framework;

// Provides two commands that get panorama tile ids in different ways. The first has a CQVSDQuery
// compute them from the window alone. The second starts the map data engine and lets a Panorama
// object poll it for ids, description and tiles until everything is there or the time is over; the
// result is then printed and, if asked, written as PNG files. Panorama only borrows the engine and
// its dataset, so printing, writing and the last completeness check all come before the engine is
// released.
OptionSpec IdsSpec() {
    OptionSpec s("streetview ids", "list the panorama tiles that cover a view window (no service is asked)");
    s.Value("rect", "L,T,R,B",
            "the view window in panorama degrees: yaw left and right, pitch top and bottom "
            "(0 bottom to 180 top); required")
        .Value("level", "N", "the panorama level, 0 to 3 (higher levels take level 3); required")
        .Value("heading", "DEG", "the panorama's north direction in degrees (default 0)")
        .Value("name", "ID", "the panorama id that names the tiles (at most 63 bytes in GBK)")
        .Value("mode", "0|2", "0 the level's own tiles (default), 2 the tiles two levels coarser");
    s.Notes(
        "Prints one line per tile id in list order: \"COLUMN ROW LEVEL KEY\", KEY the tile's cache key\n"
        "(the panorama id followed by _LEVEL_ROW_COLUMN). A window across yaw 0 is split in two, and\n"
        "the part of a window beyond a pole is served from the yaw range outside the window. Exits 1\n"
        "when no tile covers the window.");
    return s;
}

// Four integers separated by commas.
bool ParseRect(const std::string& text, long long out[4]) {
    // Numbers are written to out as they are read, so after a false return out may hold some of
    // the new values.
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t comma = text.find(',', start);
        // A comma must follow each of the first three parts and none may follow the fourth:
        // "1,2,3" fails at i = 2 and "1,2,3,4,5" at i = 3.
        if ((i < 3) != (comma != std::string::npos)) return false;
        const std::string part = text.substr(start, i < 3 ? comma - start : std::string::npos);
        // The limits are those of a 32-bit int, so the casts to int that the callers make lose
        // nothing.
        if (!ParseInteger(part, -2147483647LL - 1, 2147483647LL, &out[i])) return false;
        // After the fourth part comma is npos and this wraps to 0, which does no harm because the
        // loop ends there.
        start = comma + 1;
    }
    return true;
}

// Works without an engine: the options are checked first, then a local query object turns window,
// level, mode and heading into ids. Usage errors go through UsageError, while a window that no
// tile covers is a normal failure with exit code 1.
int RunIds(const Args& a) {
    const OptionSpec spec = IdsSpec();
    if (!a.Has("rect") || !a.Has("level")) return UsageError(spec, "--rect and --level are required");
    long long r[4];
    if (!ParseRect(a.Get("rect"), r)) return UsageError(spec, "--rect takes four integers L,T,R,B");
    long long level = 0;
    if (!ParseInteger(a.Get("level"), -2147483647LL - 1, 2147483647LL, &level))
        return UsageError(spec, "--level takes an integer");
    double heading = 0;
    if (a.Has("heading") && (!ParseNumber(a.Get("heading"), &heading) || heading < -1e7 || heading > 1e7))
        return UsageError(spec, "--heading takes degrees between -10000000 and 10000000");
    long long mode = 0;
    // The range test lets 0, 1 and 2 through, so 1 has to be refused on its own.
    if (a.Has("mode") && (!ParseInteger(a.Get("mode"), 0, 2, &mode) || mode == 1))
        return UsageError(spec, "--mode is 0 or 2");

    // Comes before the name is converted and handed to the front, because the name's length limit
    // counts GBK bytes.
    _tamor_vi::CVCMMap::LoadCodePageTables();
    CQVSDQuery front;
    if (a.Has("name") && !front.SetCurrentID(FromUtf8(a.Get("name"))))
        return UsageError(spec, "--name does not fit a tile id's 64-byte name with its terminator");
    const _tamor_vi::CVRect window(static_cast<int>(r[0]), static_cast<int>(r[1]), static_cast<int>(r[2]),
                                   static_cast<int>(r[3]));
    CQVDBIDArray ids;
    if (!front.GetTileIDs(static_cast<int>(level), &window, ids, static_cast<int>(mode),
                          QVSDHeading(static_cast<float>(heading)))) {
        std::fprintf(stderr, "tamor-navi streetview ids: no tile covers %s at level %lld\n", a.Get("rect").c_str(),
                     level);
        return 1;
    }
    for (int i = 0; i < ids.GetSize(); ++i) {
        _tamor_vi::CVString key;
        ids[i].GetSDCacheKey(key);
        std::printf("%d %d %d %s\n", ids[i].column, ids[i].row, ids[i].dataLevel, ToUtf8(key).c_str());
    }
    return 0;
}

// One constant serves the spec, the registration and the error texts of this command, so they
// cannot drift apart.
constexpr const char* kViewCommand = "streetview view";
// The limit of Panorama::Load in milliseconds. The help text and the message about a description
// that did not arrive spell out 20 s themselves and have to be changed along with it.
constexpr int kWaitMs = 20000;

OptionSpec ViewSpec() {
    OptionSpec s(kViewCommand,
                 "fetch the panorama at a point and its tiles through the map data engine from an online service");
    s.Value("data", "DIR", "the map folder (cfg/, vmp/, tmp/ by density); the region is written there when missing")
        .Value("size", "S", "the region written into an empty DIR: tiny, city or province (default tiny)")
        .Value("seed", "N", "the region's seed (default 1)")
        .Value("online", "URL", "the service to fetch from (http://HOST[:PORT]/; required)")
        .Value("at", "LON,LAT", "the point in GCJ-02 degrees")
        .Value("center", "X,Y", "the point in map units instead")
        .Value("rect", "L,T,R,B", "the view window in panorama degrees (default 0,180,360,0)")
        .Value("level", "N", "the panorama level, 0 to 3 (default 3)")
        .Value("out-dir", "OUT", "write every loaded tile as OUT/KEY.png (KEY the tile's cache key)");
    s.Notes(
        "Starts the map data engine on DIR (its stores DIR/tmp/SSDDESTempidx.sdb and SSDTempdat.sdb) and\n"
        "asks the street-view kind for the window's ids at the point, again and again while running the\n"
        "main queue, until it answers, every tile of the answer and the whole panorama are stored and no\n"
        "request is pending, or 20 s pass. Prints each message 65289 of the kind as \"message E V\" (60,\n"
        "64-66, 69, 70), the panorama (\"panorama ID X,Y north DEG\", then \"neighbour ID X,Y\" lines),\n"
        "\"ids N\" and one line per id (\"id KEY COLUMN ROW LEVEL loaded|missing\", the description id\n"
        "first), and the description entity's street vectors (\"vector NAME DX,DY DIR\"). Exits 1 when\n"
        "no panorama stands within reach of the point or a tile is still missing at the end.");
    return s;
}

// Prints the street-view messages while the main queue runs. RunView keeps it on its stack and
// must detach it before returning.
struct StreetMessages : _tamor_vi::CVMsgObserver {
    int Update(unsigned int id, unsigned int p1, int p2) override {
        // Message 65289 carries other events too, so p1 is filtered: p1 = 65 with p2 = 1 prints
        // "message 65 1", while p1 = 67 prints nothing.
        if (id == 65289 && (p1 == 60 || (p1 >= 64 && p1 <= 66) || p1 == 69 || p1 == 70))
            std::printf("message %u %d\n", p1, p2);
        return 0;
    }
};

// Both the printed id lines and the PNG file names come from here, so a KEY in the output is also
// the name of its file.
std::string SdKey(const CQVDBID& id) {
    _tamor_vi::CVString key;
    id.GetSDCacheKey(key);
    return ToUtf8(key);
}

// Splits at the first comma; a second one stays in the text that the second ParseNumber gets. When
// only that second number is bad, *x has already been written.
bool ParsePoint(const std::string& text, double* x, double* y) {
    const std::size_t comma = text.find(',');
    return comma != std::string::npos && ParseNumber(text.substr(0, comma), x) &&
           ParseNumber(text.substr(comma + 1), y);
}

// What `streetview view` is asked for, checked.
struct ViewRequest {
    std::string size, host;
    // These defaults stand when the option is absent, because ParseView writes level and rect only
    // when they are given.
    uint64_t seed = 1;
    long long level = 3;
    // Left, top, right, bottom: the full turn of yaw and the full height of pitch, with the top as
    // the larger number.
    long long rect[4] = {0, 180, 360, 0};
    // The command line fills one pair only. With --at, cx and cy are still 0 after ParseView, and
    // RunView takes its point from them only after StartOnlineDataEngine has had their addresses.
    double cx = 0, cy = 0, lon = 0, lat = 0;
};

// Returns -1 when the command may go on, otherwise the exit code to leave with. Callers therefore
// test for rc >= 0, and an exit code of 0 also ends the command.
int ParseView(const OptionSpec& spec, const Args& a, ViewRequest* v) {
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    if (!a.Has("data")) return UsageError(spec, "--data is required");
    if (!a.Has("online")) return UsageError(spec, "--online is required");
    // Equal answers mean that both options were given or neither was, so one test refuses both
    // cases.
    if (a.Has("at") == a.Has("center")) return UsageError(spec, "give one of --at and --center");
    if (a.Has("level") && !ParseInteger(a.Get("level"), 0, 3, &v->level))
        return UsageError(spec, "--level takes 0 to 3");
    if (a.Has("rect") && !ParseRect(a.Get("rect"), v->rect))
        return UsageError(spec, "--rect takes four integers L,T,R,B");
    if (int rc = RegionOption(spec, a, &v->size, &v->seed); rc >= 0) return rc;
    std::string why;
    if (a.Has("at") && !ParsePosition(a.Get("at"), &v->lon, &v->lat, &why)) return UsageError(spec, "--at: " + why);
    // The bound of 2e9 keeps the rounded coordinates inside an int, whose largest value is
    // 2147483647.
    if (a.Has("center") &&
        (!ParsePoint(a.Get("center"), &v->cx, &v->cy) || std::fabs(v->cx) > 2e9 || std::fabs(v->cy) > 2e9))
        return UsageError(spec, "--center takes X,Y in map units");
    if (!OnlineHost(a.Get("online"), &v->host, &why)) return UsageError(spec, why);
    // Tested before the engine starts, so an unusable folder is reported before anything is
    // fetched.
    if (a.Has("out-dir") && !CheckOutputFolder(kViewCommand, a.Get("out-dir"))) return 1;
    return -1;
}

// The panorama at a point: its description and the ids of its tiles, as
// the street-view front loads them.
struct Panorama {
    Panorama(IVMapDataengineInterface* e, CQVSDDataset& d, int px, int py) : engine(e), data(d), x(px), y(py) {}
    // Borrowed, as is data: RunView releases the engine, and this object must not be used after
    // that.
    IVMapDataengineInterface* engine;
    CQVSDDataset& data;
    int x, y;
    // Entry 0 is the id of the description and the tiles follow from 1, which is why the loops
    // over tiles here and in WriteTiles start at 1.
    CQVDBIDArray ids;
    CQVSDescription description;
    // Set anew by every pass of Load; true when that pass found an answer with an ID and could
    // parse it.
    bool described = false;

    // Builds a fresh bundle on every call, so Load can add a key for its lookup without changing
    // what QueryIDs gets.
    _tamor_vi::CVBundle Point() const {
        _tamor_vi::CVBundle b;
        b.SetInt(_tamor_vi::CVString("x"), x);
        b.SetInt(_tamor_vi::CVString("y"), y);
        b.SetInt(_tamor_vi::CVString("z"), 0);
        return b;
    }
    int LoadedCount() {
        int n = 0;
        for (int i = 1; i < ids.GetSize(); ++i) n += data.IsLoaded(ids[i]) ? 1 : 0;
        return n;
    }
    // Described, the whole picture and every tile loaded, nothing pending.
    bool Settled() {
        // Until a description has been parsed there is nothing to build the whole picture's id
        // from.
        if (ids.GetSize() < 1 || !described) return false;
        CQVDBID whole;
        // A description that yields no id for the whole picture does not hold up the wait;
        // WriteTiles leaves the picture out by the same test.
        if (CQVSDQuery::BuildPanoramaID(&description, &whole) && !data.IsLoaded(whole)) return false;
        // With 13 ids, 12 tiles must be loaded; with the description's id alone the test is 0 == 0
        // and passes. The counts of pending work must also be 0, so the wait goes on while a
        // request is open even if every tile is there.
        return LoadedCount() == ids.GetSize() - 1 && data.GetDes().GetPendingKind() == 0 &&
               data.GetTiles().GetInFlight() == 0 && data.GetTiles().GetQueued() == 0;
    }
    // Asks until settled or the time is over; none is set when the service
    // says no panorama stands within reach.
    void Load(int level, const _tamor_vi::tagQuadrangle& quad, bool* none) {
        // A steady clock, so setting the system time neither cuts the wait short nor stretches it.
        const auto start = std::chrono::steady_clock::now();
        while (!Settled() && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kWaitMs)) {
            CQVDBIDArray out;
            _tamor_vi::CVBundle b = Point();
            // Only a result of 1 replaces the list; after any other result the ids of an earlier
            // pass stay.
            if (engine->QueryIDs(QV_KIND_STREET_DES, level, &quad, out, 1, &b) == 1) ids.Copy(out);
            _tamor_vi::CVBundle at = Point(), answer;
            at.SetInt(_tamor_vi::CVString("l"), 18);
            // The first lookup makes sure that the answer has an ID; only then does the second
            // fill the bundle that Parse reads. An answer not yet there, or one that holds an
            // error, thus leaves described false.
            described = data.GetDes().Lookup(kQVSDDesAtPoint, at).ContainsKey(_tamor_vi::CVString("ID")) &&
                        (answer = data.GetDes().Lookup(kQVSDDesAtPoint, at), description.Parse(answer) == 1);
            // An error answer ends the wait at once instead of using up the 20 s.
            if (!described && data.GetDes().Lookup(kQVSDDesAtPoint, at).ContainsKey(_tamor_vi::CVString("error"))) {
                *none = true;
                return;
            }
            // Nothing else in this loop runs the main queue, so results delivered through it would
            // otherwise not arrive before the loop ends.
            tamor_platform::MainQueue::RunPending();
            // Limits the polling to about 400 passes in 20000 ms. The time is checked only between
            // passes, so the wait can run over by one pass.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
};

// The panorama, its neighbours, its tiles and the vectors of its first id.
void PrintPanorama(Panorama& p) {
    const CQVSDescription& d = p.description;
    std::printf("panorama %s %d,%d north %.2f\n", ToUtf8(d.ID).c_str(), d.X, d.Y, d.NorthDir);
    for (int i = 0; i < d.Topo.GetSize(); ++i)
        std::printf("neighbour %s %d,%d\n", ToUtf8(d.Topo[i].TopoID).c_str(), d.Topo[i].X, d.Topo[i].Y);
    CQVDBIDArray& ids = p.ids;
    std::printf("ids %d\n", ids.GetSize());
    // Entry 0 is no picture and is not looked up among the loaded ones; it counts as loaded
    // because RunView gets here only with a parsed description.
    for (int i = 0; i < ids.GetSize(); ++i)
        std::printf("id %s %d %d %d %s\n", SdKey(ids[i]).c_str(), ids[i].column, ids[i].row, ids[i].dataLevel,
                    i == 0 || p.data.IsLoaded(ids[i]) ? "loaded" : "missing");
    if (ids.GetSize() == 0) return;
    CQVDBEntiySet* set = p.engine->GetEntitySet(QV_KIND_STREET_DES, &ids[0], 1);
    // Each link of this chain may be missing: without a set, an entity or a layer, n becomes 0 and
    // no vector line is printed.
    CQVDBEntiy* e = set && set->GetData().GetSize() > 0 ? set->GetData()[0] : nullptr;
    CQVDBGeoObjSet** sets = nullptr;
    // Only the first layer is read; GetObjSets points sets at its object sets and returns how many
    // there are.
    const int n = e && e->GetGeoLayerCount() > 0 ? e->GetGeoLayers()[0]->GetObjSets(&sets) : 0;
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < sets[k]->GetData().GetSize(); ++j) {
            const auto* v = static_cast<const CQVDBStreetVector*>(sets[k]->GetData()[j]);
            // Points are stored as three 16-bit numbers each, so pt[3] and pt[4] below belong to
            // the second point and need a line of at least two.
            if (!v || v->polyline.GetPointCount() < 2) continue;
            const int16_t* pt = v->polyline.GetPoints();
            std::printf("vector %s %d,%d %.2f\n", ToUtf8(LableTextString(v->text)).c_str(), pt[3], pt[4],
                        v->floatValue);
        }
}

// The whole picture and the tiles as DIR/KEY.png; the number that could
// not be written.
int WriteTiles(Panorama& p, const std::string& dir) {
    int written = 0, failed = 0;
    // Passing ec keeps create_directories from throwing. A folder that cannot be made shows when
    // the tiles fail to be written.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::vector<CQVDBID> tiles;
    CQVDBID whole;
    if (CQVSDQuery::BuildPanoramaID(&p.description, &whole)) tiles.push_back(whole);
    for (int i = 1; i < p.ids.GetSize(); ++i) tiles.push_back(p.ids[i]);
    for (const CQVDBID& id : tiles) {
        // The reference is held until the end of the pass, so the entity stays valid while
        // WriteEntityPng reads it.
        QVDDEntityRef e = p.data.GetTiles().LoadImageEntity(id);
        std::string why;
        // Above 0 the file was written, and at 0 writing failed with the reason in why. A negative
        // result counts as neither, so it does not change the exit code through this function.
        const int done = WriteEntityPng(e.get(), dir + "/" + SdKey(id) + ".png", false, &why);
        if (done > 0) {
            ++written;
        } else if (done == 0) {
            ++failed;
            std::fprintf(stderr, "tamor-navi %s: %s\n", kViewCommand, why.c_str());
        }
    }
    std::printf("wrote %d tiles into %s\n", written, dir.c_str());
    return failed;
}

int RunView(const Args& a) {
    const OptionSpec spec = ViewSpec();
    ViewRequest v;
    if (const int rc = ParseView(spec, a, &v); rc >= 0) return rc;

    OnlineEngineSetup setup;
    setup.command = kViewCommand;
    setup.data = a.Get("data");
    setup.size = v.size;
    setup.seed = v.seed;
    setup.host = v.host;
    setup.hasAt = a.Has("at");
    setup.lon = v.lon, setup.lat = v.lat;
    setup.itsStore = true;
    MapFolders folders;
    IVMapDataengineInterface* engine = StartOnlineDataEngine(setup, &folders, &v.cx, &v.cy);
    if (!engine) return 1;
    if (!engine->GetStreetDesQuery()) {
        std::fprintf(stderr, "tamor-navi %s: the map data engine has no street-view front\n", kViewCommand);
        engine->Release();
        return 1;
    }
    CQVSDQuery* front = engine->GetStreetDesQuery();
    StreetMessages messages;
    // Attached before the first query, so that no message of the load is missed.
    _tamor_vi::CVMsg::AttachMsgObserver(65289, &messages);
    const long long* r = v.rect;
    // Rounds to the nearest map unit where a plain cast would cut off the fraction: 12.7 becomes
    // 13, not 12.
    Panorama p(engine, front->GetDataset(), static_cast<int>(std::lround(v.cx)), static_cast<int>(std::lround(v.cy)));
    std::printf("point %d,%d level %lld window %lld,%lld,%lld,%lld\n", p.x, p.y, v.level, r[0], r[1], r[2], r[3]);
    // The corners run left bottom, left top, right top, right bottom. The default window gives
    // (0,0), (0,180), (360,180), (360,0).
    const _tamor_vi::tagQuadrangle quad{{static_cast<int>(r[0]), static_cast<int>(r[3])},
                                        {static_cast<int>(r[0]), static_cast<int>(r[1])},
                                        {static_cast<int>(r[2]), static_cast<int>(r[1])},
                                        {static_cast<int>(r[2]), static_cast<int>(r[3])}};
    bool none = false;
    p.Load(static_cast<int>(v.level), quad, &none);
    // Work may have been queued during the last sleep in Load; it runs here while the observer is
    // still attached, so its messages are printed too.
    tamor_platform::MainQueue::RunPending();
    _tamor_vi::CVMsg::DetachAllMsgObserver(&messages);
    if (none || !p.described) {
        std::printf("panorama none\n");
        std::fprintf(stderr, "tamor-navi %s: %s\n", kViewCommand,
                     none ? "no panorama stands within reach of the point"
                          : "the panorama's description did not arrive in 20 s");
        engine->Release();
        CVComponentRegistry::UnregisterAll();
        return FinishOutput(1, kViewCommand);
    }
    PrintPanorama(p);
    const int failed = a.Has("out-dir") ? WriteTiles(p, a.Get("out-dir")) : 0;
    // Asked before the engine goes, since it reads the engine's dataset. An incomplete panorama
    // has been printed and written as far as it came, but the exit code is 1.
    const bool complete = p.Settled();
    engine->Release();
    CVComponentRegistry::UnregisterAll();
    if (failed) std::fprintf(stderr, "tamor-navi %s: %d tiles were not written\n", kViewCommand, failed);
    if (!complete)
        std::fprintf(stderr, "tamor-navi %s: tiles still missing or requests pending after %d s\n", kViewCommand,
                     kWaitMs / 1000);
    return FinishOutput(complete && !failed ? 0 : 1, kViewCommand);
}

}  // namespace

// The name here and the one in IdsSpec are separate literals and have to agree.
static TamorCommand streetviewIdsCmd("streetview ids", IdsSpec, RunIds);
static TamorCommand streetviewViewCmd(kViewCommand, ViewSpec, RunView);

}  // namespace tamor_cli
