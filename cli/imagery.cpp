// `tamor-navi imagery`: the satellite and street-road kinds of the map data
// engine on a map folder, fetching a view's tiles from an online service:
// which ids the view needs nearest first, the requests sent, the coarser
// satellite substitutes found while tiles are missing, every loaded tile
// written as a PNG, and whether the view's area holds street views.
#include <algorithm>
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
#include "framework/component/QVAutoLock.h"
#include "framework/component/VComponentRegistry.h"
#include "framework/component/VHttpClientPool.h"
#include "framework/dataengine/QVDEQuery.h"
#include "framework/mapcontrol/MapStatus.h"
#include "framework/mapdata/QVDBUrl.h"
#include "framework/mapdata/catalog/QVDCCatalog.h"
#include "framework/mapdata/dom/QVDDQuery.h"
#include "framework/mapdata/street/QVSGQuery.h"
#include "framework/storage/VDataStorage.h"
#include "platform/dispatch/MainQueue.h"
#include "tools/datagen/MapUnitContent.h"
#include "tools/datagen/StyleWriter.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VMem.h"
#include "vi/vos/vsi/VMsg.h"

namespace tamor_cli {

namespace {

using namespace _tamor_framework;

constexpr const char* kImageryCommand = "imagery";
// Applies separately to the tiles and to the --area answer, and the second wait starts after the
// first. A run with --area can thus take up to about 40 s.
constexpr int kWaitMs = 20000;

OptionSpec Spec() {
    OptionSpec s(kImageryCommand,
                 "fetch the satellite or street-road tiles of a view through the map data engine and write them as "
                 "PNGs");
    s.Value("data", "DIR", "the map folder (cfg/, vmp/, tmp/ by density); the region is written there when missing")
        .Value("size", "S", "the region written into an empty DIR: tiny, city or province (default tiny)")
        .Value("seed", "N", "the region's seed (default 1)")
        .Value("online", "URL", "the service to fetch from (http://HOST[:PORT]/; required)")
        .Value("kind", "KIND", "sat: the satellite pictures, road: the street-view roads (required)")
        .Value("at", "LON,LAT", "the view's centre in GCJ-02 degrees")
        .Value("center", "X,Y", "the view's centre in map units instead")
        .Value("level", "L", "the map level, 3 to 19 (required)")
        .Value("view", "WxH", "the view's size in pixels, 16 to 4096 each (default 540x960)")
        .Value("out-dir", "OUT", "write every loaded tile as OUT/KEY.png (KEY the store key)")
        .Flag("area", "(road) ask whether the view's area holds street views and print \"area N\"");
    s.Notes(
        "Starts the map data engine on DIR (its satellite store DIR/tmp/DMTempdat.sdb), asks for the\n"
        "view's ids with requests on, and runs the main queue until every id is loaded or 20 s pass,\n"
        "asking again while some are missing. Prints \"ids N\", one line per id nearest first (\"id KEY\n"
        "column,row loaded|missing\", KEY the store key LEVEL_COLUMN_ROW), \"requests sent N\", and the\n"
        "coarser substitutes found meanwhile (\"substitutes N\", then \"substitute KEY\"). Tiles over no\n"
        "city with imagery load as the style's placeholder picture. Exits 1 when an id is still\n"
        "missing at the end or the view has no satellite tiles.\n"
        "With --kind road the street-road kind does the same on DIR/tmp/SSGTempdat.sdb: only views over\n"
        "a street-view area (DIR's DVStreet.cfg) have ids; a tile of such a view that lies outside\n"
        "every area has no picture and is listed \"outside\"; there are no substitutes. --area hands\n"
        "the view's status to the kind as the engine's city lookup does and prints \"area N\", N the\n"
        "answer of message 65289 (61, N): 1 the area holds street views, 0 none or an unreadable\n"
        "reply, 2 the request failed, 3 a check-code mismatch.");
    return s;
}

// Splits at the first comma and sets no limits on the numbers. x may already be written when the
// function returns false.
bool ParsePair(const std::string& text, double* x, double* y) {
    const std::size_t comma = text.find(',');
    return comma != std::string::npos && ParseNumber(text.substr(0, comma), x) &&
           ParseNumber(text.substr(comma + 1), y);
}

// Serves the printed lines, the check for repeated substitutes and the PNG names, so a listed id
// can be matched to its file.
std::string Key(const CQVDBID& id) {
    _tamor_vi::CVString key;
    id.GetDOMCacheKey(key);
    return ToUtf8(key);
}

// The ids loaded right now (1), or with no picture to wait for (2: a
// street-road tile outside every street-view area); their count.
int CountLoaded(IQVImageryDataset* data, CQVDCStreetCfg* areas, const CQVDBIDArray& ids, std::vector<char>* loaded) {
    int n = 0;
    loaded->assign(static_cast<std::size_t>(ids.GetSize()), 0);
    for (int i = 0; i < ids.GetSize(); ++i) {
        char& state = (*loaded)[static_cast<std::size_t>(i)];
        if (areas) {
            // Held for the area test and released at the end of the block, before the tile data is
            // asked.
            CQVAutoLock hold(areas->GetLock());
            if (!areas->IsInStreetArea(ids[i].requestLevel, &ids[i].bound)) state = 2;
        }
        if (!state && data->IsLoaded(&ids[i])) state = 1;
        // States 1 and 2 both count, so a result equal to the number of ids means there is nothing
        // left to wait for.
        n += state ? 1 : 0;
    }
    return n;
}

// The values of message 65289 (61, N) as the main queue delivers them.
struct AreaAnswer : _tamor_vi::CVMsgObserver {
    // Stays -1 until an answer comes; AreaQuestion::Wait relies on real answers not being
    // negative.
    int value = -1;
    int Update(unsigned int id, unsigned int p1, int p2) override {
        // The same message can carry other events in its first value; those leave the answer
        // untouched.
        if (id == 65289 && p1 == kQVSGAreaEvent) value = p2;
        return 0;
    }
};

// What the options ask for, checked.
struct ImageryRequest {
    std::string data, size, host, outDir;
    uint64_t seed = 1;
    bool road = false, area = false, hasAt = false, hasOutDir = false;
    // Follows from road and is what the engine calls take; the two must agree.
    int kind = QV_KIND_SATELLITE;
    long long level = 0, width = 540, height = 960;
    // The centre in map units, given by --center or filled in when the engine starts. lon and lat
    // mean something just when hasAt is set.
    double cx = 0, cy = 0, lon = 0, lat = 0;
};

// Returns -1 when the request is good, otherwise the exit status, as RegionOption does too.
int ParseImageryRequest(const OptionSpec& spec, const Args& a, ImageryRequest* r) {
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    if (!a.Has("data")) return UsageError(spec, "--data is required");
    if (!a.Has("online")) return UsageError(spec, "--online is required");
    if (!a.Has("kind")) return UsageError(spec, "--kind is required");
    if (a.Get("kind") != "sat" && a.Get("kind") != "road")
        return UsageError(spec, "--kind takes sat or road, not " + a.Get("kind"));
    r->road = a.Get("kind") == "road";
    r->kind = r->road ? QV_KIND_STREET_ROAD : QV_KIND_SATELLITE;
    r->area = a.Has("area");
    if (r->area && !r->road) return UsageError(spec, "--area goes with --kind road");
    // Equal means both or neither were given; exactly one has to be there.
    if (a.Has("at") == a.Has("center")) return UsageError(spec, "give one of --at and --center");
    // The range also bounds the scale in Run: map units per pixel go from 2^15 at level 3 down to
    // one half at level 19.
    if (!a.Has("level") || !ParseInteger(a.Get("level"), 3, 19, &r->level))
        return UsageError(spec, "--level takes 3 to 19");
    if (int rc = RegionOption(spec, a, &r->size, &r->seed); rc >= 0) return rc;
    if (a.Has("view")) {
        const std::string v = a.Get("view");
        const std::size_t x = v.find('x');
        // For "540x960" the x is at position 3, giving 540 and 960. Without --view the request's
        // own defaults stay.
        if (x == std::string::npos || !ParseInteger(v.substr(0, x), 16, 4096, &r->width) ||
            !ParseInteger(v.substr(x + 1), 16, 4096, &r->height))
            return UsageError(spec, "--view takes WxH, 16 to 4096 pixels each");
    }
    std::string why;
    r->hasAt = a.Has("at");
    if (r->hasAt && !ParsePosition(a.Get("at"), &r->lon, &r->lat, &why)) return UsageError(spec, "--at: " + why);
    if (a.Has("center") && !ParsePair(a.Get("center"), &r->cx, &r->cy))
        return UsageError(spec, "--center takes X,Y in map units");
    if (!OnlineHost(a.Get("online"), &r->host, &why)) return UsageError(spec, why);
    r->data = a.Get("data");
    r->hasOutDir = a.Has("out-dir");
    r->outDir = a.Get("out-dir");
    // Tested once the other options have been accepted and before the engine starts, so an
    // unusable folder does not cost a whole fetch.
    if (r->hasOutDir && !CheckOutputFolder(kImageryCommand, r->outDir)) return 1;
    return -1;
}

// The placeholder of tiles without imagery, as the map control hands over
// the style pack's picture.
void SetPlaceholder(IVMapDataengineInterface* engine) {
    for (const tamor_datagen::PackEntry& e : tamor_datagen::DefaultPackEntries()) {
        if (e.name != "SatEmptyMap.jpeg" || e.bytes.empty()) continue;
        // The picture is copied into memory from the engine's own allocator, because the engine
        // keeps the buffer if it accepts it.
        unsigned char* data = static_cast<unsigned char*>(VMALLOC(e.bytes.size()));
        if (!data) break;
        std::copy(e.bytes.begin(), e.bytes.end(), data);
        _QVDC_ImageBuffer_t picture{data, static_cast<int>(e.bytes.size())};
        // An answer of 1 means the engine has taken the buffer over; with any other answer it is
        // still ours and is freed here.
        if (engine->Command(QVDC_CMD_SET_PLACEHOLDER, &picture, nullptr) != 1) VFREE(data);
    }
}

// --area: whether the view lies in a street-view area. The question goes
// first: it takes the first client, and the tiles go on on the others.
struct AreaQuestion {
    // Registered as an observer by address, so this object must stay where it is from Ask until
    // Wait has detached it.
    AreaAnswer answer;
    bool asked = false;

    void Ask(CQVSGQuery* streetRoad, const _tamor_vi::tagQuadrangle& quad) {
        asked = true;
        // Attached before the question is sent, so that no answer can come unobserved.
        _tamor_vi::CVMsg::AttachMsgObserver(65289, &answer);
        // The window's corners, as the engine hands over the map status's.
        // Refused (no client, no address): no answer comes, as the engine
        // then says itself.
        _tamor_vi::tagQuadrangle window = quad;
        // On a refusal the answer 0 is posted here, so Wait ends with "area 0" and does not sit
        // out its full time.
        if (streetRoad->Command(QVSG_CMD_MAP_STATUS, &window, nullptr) == 0)
            _tamor_vi::CVMsg::PostMessage(65289, kQVSGAreaEvent, 0);
    }
    // Waits for the answer and prints it.
    void Wait() {
        // Without a question there is no "area" line, so Run can call this whether or not --area
        // was given.
        if (!asked) return;
        const auto since = std::chrono::steady_clock::now();
        while (answer.value < 0 && std::chrono::steady_clock::now() - since < std::chrono::milliseconds(kWaitMs)) {
            // The answer is delivered by the main queue, which has to be run here for the value to
            // change at all.
            tamor_platform::MainQueue::RunPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Has to happen before the answer goes out of scope. After Ask, both ways out of Run
        // therefore pass through Wait.
        _tamor_vi::CVMsg::DetachAllMsgObserver(&answer);
        // Still -1 means the time ran out, printed as "none" to tell it from an answered 0.
        if (answer.value < 0)
            std::printf("area none\n");
        else
            std::printf("area %d\n", answer.value);
    }
};

// Waits until every tile of ids is loaded (or outside the areas) or the
// time is over; substitutes gets the cached parents a map would draw
// meanwhile. The number loaded.
int LoadTiles(const ImageryRequest& r, IVMapDataengineInterface* engine, IQVImageryDataset* data, CQVDCStreetCfg* areas,
              const _tamor_vi::tagQuadrangle& quad, CQVDBIDArray& ids, std::vector<char>* loaded,
              std::vector<std::string>* substitutes) {
    const int level = static_cast<int>(r.level);
    const auto start = std::chrono::steady_clock::now();
    // The count also refreshes loaded, which the body reads to pick the missing tiles, so it has
    // to come first in each round.
    while (CountLoaded(data, areas, ids, loaded) < ids.GetSize() &&
           std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kWaitMs)) {
        CQVDBIDArray missing, parents;
        for (int i = 0; i < ids.GetSize(); ++i)
            if (!(*loaded)[static_cast<std::size_t>(i)]) missing.Add(ids[i]);
        if (!r.road) engine->GetCachedParentIDs(QV_KIND_SATELLITE, level, &quad, missing, parents, nullptr);
        for (int i = 0; i < parents.GetSize(); ++i) {
            const std::string k = Key(parents[i]);
            // The same parent turns up round after round and for several tiles. Each key is kept
            // once, in the order of its first finding.
            if (std::find(substitutes->begin(), substitutes->end(), k) == substitutes->end()) substitutes->push_back(k);
        }
        // Runs the work queued for the main thread before the pause, so replies already in can
        // count in the next round.
        tamor_platform::MainQueue::RunPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Asked again: a request that failed or ended sends its tiles anew.
        CQVDBIDArray again;
        // The returned ids are dropped: the list and its order, nearest first, stay those of the
        // first query in Run.
        engine->QueryIDs(r.kind, level, &quad, again, 1, nullptr);
    }
    // Counted once more after the loop, so a tile that came in during the last round is included
    // and loaded agrees with the returned number.
    return CountLoaded(data, areas, ids, loaded);
}

// The loaded tiles' pictures as DIR/KEY.png; the number that could not be
// written.
int WriteTiles(const ImageryRequest& r, IVMapDataengineInterface* engine, CQVDBIDArray& ids,
               const std::vector<char>& loaded) {
    int written = 0, failed = 0;
    const std::string& dir = r.outDir;
    std::error_code ec;
    // The form that does not throw; the error is not looked at here, and writing the single tiles
    // reports its own failures.
    std::filesystem::create_directories(dir, ec);
    for (int i = 0; i < ids.GetSize(); ++i) {
        // A tile outside the street-view areas has no picture, so it counts neither as written nor
        // as failed. Tiles still missing are tried.
        if (loaded[static_cast<std::size_t>(i)] == 2) continue;
        CQVDBEntiySet* set = engine->GetEntitySet(r.kind, &ids[i], 1);
        // Null when the engine has no set for the id or the set is empty; WriteEntityPng is called
        // with it all the same.
        CQVDBEntiy* e = set && set->GetData().GetSize() > 0 ? set->GetData()[0] : nullptr;
        std::string why;
        // Above 0 the file was written, 0 is a failure with its reason in why, and a negative
        // result is passed over without being counted.
        const int done = WriteEntityPng(e, dir + "/" + Key(ids[i]) + ".png", true, &why);
        if (done > 0) {
            ++written;
        } else if (done == 0) {
            ++failed;
            std::fprintf(stderr, "tamor-navi %s: %s\n", kImageryCommand, why.c_str());
        }
    }
    std::printf("wrote %d tiles into %s\n", written, dir.c_str());
    return failed;
}

int Run(const Args& a) {
    const OptionSpec spec = Spec();
    ImageryRequest r;
    if (const int rc = ParseImageryRequest(spec, a, &r); rc >= 0) return rc;

    OnlineEngineSetup setup;
    setup.command = kImageryCommand;
    setup.data = r.data;
    setup.size = r.size;
    setup.seed = r.seed;
    setup.host = r.host;
    setup.hasAt = r.hasAt;
    setup.lon = r.lon, setup.lat = r.lat;
    setup.width = static_cast<int>(r.width), setup.height = static_cast<int>(r.height);
    MapFolders folders;
    // The centre goes in by address: for --center it already holds the pair, for --at the setup
    // carries the degrees from which it is worked out.
    IVMapDataengineInterface* engine = StartOnlineDataEngine(setup, &folders, &r.cx, &r.cy);
    if (!engine) return 1;
    // Given before the first query, so tiles over places without imagery find the placeholder
    // ready.
    SetPlaceholder(engine);
    const bool road = r.road;
    CQVDDQuery* dom = engine->GetDOMQuery();
    CQVSGQuery* streetRoad = engine->GetStreetRoadQuery();
    // Both kinds are reached through one interface from here on, so the waiting and counting need
    // not know which it is.
    IQVImageryDataset* data = road ? static_cast<IQVImageryDataset*>(&streetRoad->GetDataset())
                                   : static_cast<IQVImageryDataset*>(&dom->GetDataset());
    CQVDCStreetCfg* areas = nullptr;
    if (road) {
        void* found = nullptr;
        // If the engine does not answer 1, areas stays null, and CountLoaded then waits for each
        // street-road tile as for a satellite one.
        if (engine->Command(QVDC_CMD_GET_STREETCFG, nullptr, &found) == 1) areas = static_cast<CQVDCStreetCfg*>(found);
    }

    // W x H pixels of 2^(18 - L) map units each around the centre.
    const double unit = std::ldexp(1.0, 18 - static_cast<int>(r.level));
    // With a centre of 1000,5000 at level 17 (2 units a pixel) and 540x960 pixels, the view runs
    // from 460 to 1540 across and from 4040 to 5960 up.
    const int left = static_cast<int>(std::lround(r.cx - r.width * unit / 2));
    const int right = static_cast<int>(std::lround(r.cx + r.width * unit / 2));
    const int bottom = static_cast<int>(std::lround(r.cy - r.height * unit / 2));
    const int top = static_cast<int>(std::lround(r.cy + r.height * unit / 2));
    // The corners go round from the lower left by way of the upper left, the order in which they
    // are also handed to the area question.
    const _tamor_vi::tagQuadrangle quad{{left, bottom}, {left, top}, {right, top}, {right, bottom}};
    std::printf("view %lldx%lld at %.0f,%.0f level %lld\n", r.width, r.height, r.cx, r.cy, r.level);

    AreaQuestion area;
    if (r.area) area.Ask(streetRoad, quad);

    CQVDBIDArray ids;
    // This answer fixes the ids and their order for the rest of the run; the 1 turns requests on,
    // so fetching begins here.
    engine->QueryIDs(r.kind, static_cast<int>(r.level), &quad, ids, 1, nullptr);
    if (ids.GetSize() == 0) {
        std::printf("ids 0\n");
        // Even a view without tiles may have a question under way; it is printed and detached
        // before leaving.
        area.Wait();
        std::fprintf(stderr, "tamor-navi %s: the view has no %s tiles (outside the world or the levels%s)\n",
                     kImageryCommand, road ? "street-road" : "satellite", road ? ", or of every street-view area" : "");
        engine->Release();
        return FinishOutput(1, kImageryCommand);
    }
    std::vector<char> loaded;
    std::vector<std::string> substitutes;
    const int done = LoadTiles(r, engine, data, areas, quad, ids, &loaded, &substitutes);
    std::printf("ids %d\n", ids.GetSize());
    // Indexed by the states CountLoaded assigns: 0, 1 and 2. A new state needs a word here.
    static const char* const kStates[] = {"missing", "loaded", "outside"};
    for (int i = 0; i < ids.GetSize(); ++i)
        std::printf("id %s %d,%d %s\n", Key(ids[i]).c_str(), ids[i].column, ids[i].row,
                    kStates[static_cast<int>(loaded[static_cast<std::size_t>(i)])]);
    // Read after the waiting, so repeated requests are part of the number.
    std::printf("requests sent %d\n", road ? streetRoad->GetDataset().GetStore().GetRequestsSent()
                                           : dom->GetDataset().GetStore().GetRequestsSent());
    if (!road) {
        std::printf("substitutes %zu\n", substitutes.size());
        for (const std::string& k : substitutes) std::printf("substitute %s\n", k.c_str());
    }
    area.Wait();

    // Takes its pictures out of the engine, so it has to run before the engine is released.
    const int failed = r.hasOutDir ? WriteTiles(r, engine, ids, loaded) : 0;
    engine->Release();
    CVComponentRegistry::UnregisterAll();
    if (failed) std::fprintf(stderr, "tamor-navi %s: %d tiles were not written\n", kImageryCommand, failed);
    // Tiles outside the areas are part of done, so they are not reported as missing and do not
    // make the command fail.
    if (done < ids.GetSize())
        std::fprintf(stderr, "tamor-navi %s: %d of %d tiles still missing after %d s\n", kImageryCommand,
                     ids.GetSize() - done, ids.GetSize(), kWaitMs / 1000);
    // Success needs both: nothing left to wait for and no picture that failed to be written.
    return FinishOutput(done == ids.GetSize() && !failed ? 0 : 1, kImageryCommand);
}

TamorCommand imageryCmd(kImageryCommand, Spec, Run);

}  // namespace

}  // namespace tamor_cli
