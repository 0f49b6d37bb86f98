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
#include <fstream>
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
#include "tools/datagen/ImageWriter.h"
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

constexpr const char* kCommand = "imagery";
constexpr int kWaitMs = 20000;

OptionSpec Spec() {
    OptionSpec s(kCommand,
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

bool ParsePair(const std::string& text, double* x, double* y) {
    const std::size_t comma = text.find(',');
    return comma != std::string::npos && ParseNumber(text.substr(0, comma), x) &&
           ParseNumber(text.substr(comma + 1), y);
}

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
            CQVAutoLock hold(areas->GetLock());
            if (!areas->IsInStreetArea(ids[i].requestLevel, &ids[i].bound)) state = 2;
        }
        if (!state && data->IsLoaded(&ids[i])) state = 1;
        n += state ? 1 : 0;
    }
    return n;
}

// The values of message 65289 (61, N) as the main queue delivers them.
struct AreaAnswer : _tamor_vi::CVMsgObserver {
    int value = -1;
    int Update(unsigned int id, unsigned int p1, int p2) override {
        if (id == 65289 && p1 == kQVSGAreaEvent) value = p2;
        return 0;
    }
};

int Run(const Args& a) {
    const OptionSpec spec = Spec();
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    if (!a.Has("data")) return UsageError(spec, "--data is required");
    if (!a.Has("online")) return UsageError(spec, "--online is required");
    if (!a.Has("kind")) return UsageError(spec, "--kind is required");
    if (a.Get("kind") != "sat" && a.Get("kind") != "road")
        return UsageError(spec, "--kind takes sat or road, not " + a.Get("kind"));
    const bool road = a.Get("kind") == "road";
    const int kind = road ? QV_KIND_STREET_ROAD : QV_KIND_SATELLITE;
    if (a.Has("area") && !road) return UsageError(spec, "--area goes with --kind road");
    if (a.Has("at") == a.Has("center")) return UsageError(spec, "give one of --at and --center");
    long long level = 0;
    if (!a.Has("level") || !ParseInteger(a.Get("level"), 3, 19, &level))
        return UsageError(spec, "--level takes 3 to 19");
    std::string size;
    uint64_t seed = 1;
    if (int r = RegionOption(spec, a, &size, &seed); r >= 0) return r;
    long long width = 540, height = 960;
    if (a.Has("view")) {
        const std::string v = a.Get("view");
        const std::size_t x = v.find('x');
        if (x == std::string::npos || !ParseInteger(v.substr(0, x), 16, 4096, &width) ||
            !ParseInteger(v.substr(x + 1), 16, 4096, &height))
            return UsageError(spec, "--view takes WxH, 16 to 4096 pixels each");
    }
    double cx = 0, cy = 0, lon = 0, lat = 0;
    std::string why;
    if (a.Has("at") && !ParsePosition(a.Get("at"), &lon, &lat, &why)) return UsageError(spec, "--at: " + why);
    if (a.Has("center") && !ParsePair(a.Get("center"), &cx, &cy))
        return UsageError(spec, "--center takes X,Y in map units");
    std::string host;
    if (!OnlineHost(a.Get("online"), &host, &why)) return UsageError(spec, why);

    OnlineEngineSetup setup;
    setup.command = kCommand;
    setup.data = a.Get("data");
    setup.size = size;
    setup.seed = seed;
    setup.host = host;
    setup.hasAt = a.Has("at");
    setup.lon = lon, setup.lat = lat;
    setup.width = static_cast<int>(width), setup.height = static_cast<int>(height);
    MapFolders folders;
    IVMapDataengineInterface* engine = StartOnlineDataEngine(setup, &folders, &cx, &cy);
    if (!engine) return 1;
    // The placeholder of tiles without imagery, as the map control hands
    // over the style pack's picture.
    for (const tamor_datagen::PackEntry& e : tamor_datagen::DefaultPackEntries()) {
        if (e.name != "SatEmptyMap.jpeg" || e.bytes.empty()) continue;
        unsigned char* data = static_cast<unsigned char*>(VMALLOC(e.bytes.size()));
        if (!data) break;
        std::copy(e.bytes.begin(), e.bytes.end(), data);
        _QVDC_ImageBuffer_t picture{data, static_cast<int>(e.bytes.size())};
        if (engine->Command(QVDC_CMD_SET_PLACEHOLDER, &picture, nullptr) != 1) VFREE(data);
    }
    CQVDDQuery* dom = engine->GetDOMQuery();
    CQVSGQuery* streetRoad = engine->GetStreetRoadQuery();
    IQVImageryDataset* data = road ? static_cast<IQVImageryDataset*>(&streetRoad->GetDataset())
                                   : static_cast<IQVImageryDataset*>(&dom->GetDataset());
    CQVDCStreetCfg* areas = nullptr;
    if (road) {
        void* found = nullptr;
        if (engine->Command(QVDC_CMD_GET_STREETCFG, nullptr, &found) == 1) areas = static_cast<CQVDCStreetCfg*>(found);
    }

    // W x H pixels of 2^(18 - L) map units each around the centre.
    const double unit = std::ldexp(1.0, 18 - static_cast<int>(level));
    const int left = static_cast<int>(std::lround(cx - width * unit / 2));
    const int right = static_cast<int>(std::lround(cx + width * unit / 2));
    const int bottom = static_cast<int>(std::lround(cy - height * unit / 2));
    const int top = static_cast<int>(std::lround(cy + height * unit / 2));
    const _tamor_vi::tagQuadrangle quad{{left, bottom}, {left, top}, {right, top}, {right, bottom}};
    std::printf("view %lldx%lld at %.0f,%.0f level %lld\n", width, height, cx, cy, level);

    // The area question goes first: it takes the first client, and the
    // tiles go on on the others.
    AreaAnswer answer;
    if (a.Has("area")) {
        _tamor_vi::CVMsg::AttachMsgObserver(65289, &answer);
        // The window's corners, as the engine hands over the map status's.
        // Refused (no client, no address): no answer comes, as the engine
        // then says itself.
        _tamor_vi::tagQuadrangle window = quad;
        if (streetRoad->Command(QVSG_CMD_MAP_STATUS, &window, nullptr) == 0)
            _tamor_vi::CVMsg::PostMessage(65289, kQVSGAreaEvent, 0);
    }
    auto waitArea = [&] {
        if (!a.Has("area")) return;
        const auto since = std::chrono::steady_clock::now();
        while (answer.value < 0 && std::chrono::steady_clock::now() - since < std::chrono::milliseconds(kWaitMs)) {
            tamor_platform::MainQueue::RunPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        _tamor_vi::CVMsg::DetachAllMsgObserver(&answer);
        if (answer.value < 0)
            std::printf("area none\n");
        else
            std::printf("area %d\n", answer.value);
    };

    CQVDBIDArray ids;
    engine->QueryIDs(kind, static_cast<int>(level), &quad, ids, 1, nullptr);
    if (ids.GetSize() == 0) {
        std::printf("ids 0\n");
        waitArea();
        std::fprintf(stderr, "tamor-navi %s: the view has no %s tiles (outside the world or the levels%s)\n", kCommand,
                     road ? "street-road" : "satellite", road ? ", or of every street-view area" : "");
        engine->Release();
        return FinishOutput(1, kCommand);
    }
    std::vector<char> loaded;
    std::vector<std::string> substitutes;
    const auto start = std::chrono::steady_clock::now();
    while (CountLoaded(data, areas, ids, &loaded) < ids.GetSize() &&
           std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kWaitMs)) {
        // The substitutes a map would draw meanwhile.
        CQVDBIDArray missing, parents;
        for (int i = 0; i < ids.GetSize(); ++i)
            if (!loaded[static_cast<std::size_t>(i)]) missing.Add(ids[i]);
        if (!road)
            engine->GetCachedParentIDs(QV_KIND_SATELLITE, static_cast<int>(level), &quad, missing, parents, nullptr);
        for (int i = 0; i < parents.GetSize(); ++i) {
            const std::string k = Key(parents[i]);
            if (std::find(substitutes.begin(), substitutes.end(), k) == substitutes.end()) substitutes.push_back(k);
        }
        tamor_platform::MainQueue::RunPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Asked again: a request that failed or ended sends its tiles anew.
        CQVDBIDArray again;
        engine->QueryIDs(kind, static_cast<int>(level), &quad, again, 1, nullptr);
    }
    const int done = CountLoaded(data, areas, ids, &loaded);
    std::printf("ids %d\n", ids.GetSize());
    static const char* const kStates[] = {"missing", "loaded", "outside"};
    for (int i = 0; i < ids.GetSize(); ++i)
        std::printf("id %s %d,%d %s\n", Key(ids[i]).c_str(), ids[i].column, ids[i].row,
                    kStates[static_cast<int>(loaded[static_cast<std::size_t>(i)])]);
    std::printf("requests sent %d\n", road ? streetRoad->GetDataset().GetStore().GetRequestsSent()
                                           : dom->GetDataset().GetStore().GetRequestsSent());
    if (!road) {
        std::printf("substitutes %zu\n", substitutes.size());
        for (const std::string& k : substitutes) std::printf("substitute %s\n", k.c_str());
    }
    waitArea();

    int written = 0, failed = 0;
    if (a.Has("out-dir")) {
        const std::string dir = a.Get("out-dir");
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        for (int i = 0; i < ids.GetSize(); ++i) {
            if (loaded[static_cast<std::size_t>(i)] == 2) continue;
            CQVDBEntiySet* set = engine->GetEntitySet(kind, &ids[i], 1);
            CQVDBGeoObjSet** sets = nullptr;
            CQVDBEntiy* e = set && set->GetData().GetSize() > 0 ? set->GetData()[0] : nullptr;
            if (!e || e->GetGeoLayerCount() < 1 || e->GetGeoLayers()[0]->GetObjSets(&sets) < 1 ||
                sets[0]->GetData().GetSize() < 1 || !sets[0]->GetData()[0])
                continue;
            int w = 0, h = 0, bpp = 0;
            const unsigned char* pixels = static_cast<CQVDBGeoImage*>(sets[0]->GetData()[0])->GetImage(&w, &h, &bpp);
            const std::string path = dir + "/" + Key(ids[i]) + ".png";
            std::vector<unsigned char> png;
            if (pixels && (bpp == 24 || bpp == 32)) {
                const std::vector<unsigned char> raw(pixels, pixels + static_cast<std::size_t>(w) * h * (bpp / 8));
                png = bpp == 24 ? tamor_datagen::EncodeRgbPng(w, h, raw) : tamor_datagen::EncodeRgbaPng(w, h, raw);
            }
            std::ofstream file(path, std::ios::binary);
            if (!png.empty() && file.write(reinterpret_cast<const char*>(png.data()), static_cast<long>(png.size())))
                ++written;
            else
                ++failed;
        }
        std::printf("wrote %d tiles into %s\n", written, dir.c_str());
    }
    engine->Release();
    CVComponentRegistry::UnregisterAll();
    if (failed) std::fprintf(stderr, "tamor-navi %s: %d tiles were not written\n", kCommand, failed);
    if (done < ids.GetSize())
        std::fprintf(stderr, "tamor-navi %s: %d of %d tiles still missing after %d s\n", kCommand, ids.GetSize() - done,
                     ids.GetSize(), kWaitMs / 1000);
    return FinishOutput(done == ids.GetSize() && !failed ? 0 : 1, kCommand);
}

TamorCommand imageryCmd(kCommand, Spec, Run);

}  // namespace

}  // namespace tamor_cli
