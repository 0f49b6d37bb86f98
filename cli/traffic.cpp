// `tamor-navi traffic`: traffic tiles of a generated region by hand.
//   traffic reply  writes the tile reply for the tiles around a point
//   traffic store  feeds a reply file to the traffic kind's temporary store
//                  in pieces, then loads every tile back
//   traffic local  the same tiles through the road-state files of the
//                  navigation data (the local source)
//   traffic view   the tiles and events of a view through the map data
//                  engine's traffic kind, online or local
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/Failure.h"
#include "cli/MapDataFolder.h"
#include "cli/MapFolders.h"
#include "cli/MapView.h"
#include "cli/Text.h"
#include "engine/guidance/util/CoordTransform.h"
#include "framework/component/VComponentRegistry.h"
#include "framework/mapdata/QVDBBuffer.h"
#include "framework/mapdata/QVDBUrl.h"
#include "framework/mapdata/catalog/QVDCCatalog.h"
#include "framework/mapdata/its/QVIDCache.h"
#include "framework/mapdata/its/QVIDDataTMP.h"
#include "framework/mapdata/its/QVIDHistoryITS.h"
#include "framework/mapdata/its/QVIDQuery.h"
#include "framework/mapdata/its/QVIDTileTable.h"
#include "framework/storage/VDataStorage.h"
#include "platform/dispatch/MainQueue.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/RoadStateWriter.h"
#include "tools/datagen/TrafficTileWriter.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vsi/VFileCheck.h"
#include "vi/vos/vsi/VFileReplacer.h"
#include "vi/vos/vsi/VMsg.h"

namespace tamor_cli {

namespace {

namespace fs = std::filesystem;
using _tamor_framework::CQVDBID;
using _tamor_vi::CVArray;
using _tamor_vi::CVString;

// The options every traffic command shares.
struct TileOptions {
    // Region size and seed as RegionOption fills them; together they determine the generated
    // region, so `traffic store` has to be given the same pair as the `traffic reply` that wrote
    // its file.
    std::string size;
    uint64_t seed = 1;
    double lon = 0, lat = 0;
    int level = 0;
    // Stays at 1 when --radius is absent, which gives a 3 by 3 block; R = 9 gives 19 by 19, 361
    // tiles at the most.
    int radius = 1;
};

// Hands back the spec it was given, so a command can go on chaining its own options. The reply,
// store and local commands declare their tiles here, which lets the same arguments name the same
// tiles in each of them.
OptionSpec& DeclareTiles(OptionSpec& s) {
    return s.Value("size", "SIZE", "tiny, city or province (default tiny)")
        .Value("seed", "N", "the region's seed (default 1)")
        .Value("at", "LON,LAT", "the point whose tile is the middle one (GCJ-02 degrees)")
        .Value("level", "L", "the map level, 6 to 20 (the tile table's row of that level)")
        .Value("radius", "R", "tiles on each side of the middle one, 0 to 9 (default 1: nine tiles)");
}

// Returns -1 when the options are good and the exit code of the usage error otherwise. Callers
// therefore test for r >= 0: an exit code of 0 also ends the command.
int ParseTiles(const OptionSpec& spec, const Args& a, TileOptions* o) {
    if (const int r = RegionOption(spec, a, &o->size, &o->seed); r >= 0) return r;
    if (!a.Has("at")) return UsageError(spec, "--at LON,LAT is needed");
    std::string why;
    if (!ParsePosition(a.Get("at"), &o->lon, &o->lat, &why)) return UsageError(spec, "--at: " + why);
    long long n = 0;
    if (!a.Has("level")) return UsageError(spec, "--level is needed");
    if (!ParseInteger(a.Get("level"), 6, 20, &n)) return UsageError(spec, "--level takes 6 to 20");
    o->level = static_cast<int>(n);
    if (a.Has("radius")) {
        if (!ParseInteger(a.Get("radius"), 0, 9, &n)) return UsageError(spec, "--radius takes 0 to 9");
        o->radius = static_cast<int>(n);
    }
    // -1 cannot be mistaken for an exit code, so it means "carry on" here, in RegionAndTiles and
    // in ParseView.
    return -1;
}

// The (2R+1)^2 tiles around the point's tile, nearest first (by the
// Manhattan distance of their centres, then row and column).
bool TilesAround(const TileOptions& o, std::vector<CQVDBID>* out, std::string* why) {
    // Plane coordinates of the point in map units, still fractional; they are rounded to whole
    // units before the tile lookup.
    double mx = 0, my = 0;
    CQVDBID centre;
    // The order of the two tests matters: mx and my are used only once the conversion has returned
    // 0. A failure of either leaves the list untouched and gives the caller the same reason.
    if (navi::NE_CoordTransform("gcj02ll", "wz09mc", o.lon, o.lat, &mx, &my) != 0 ||
        !_tamor_framework::QVIDTileIDAt(o.level, std::llround(mx), std::llround(my), &centre)) {
        *why = "the point lies outside the map's plane";
        return false;
    }
    // Rows run in the outer loop and columns in the inner one, both ascending. The stable sort
    // below keeps this order among equal distances, so the loops define the row-then-column part
    // of the ordering.
    for (int dy = -o.radius; dy <= o.radius; ++dy)
        for (int dx = -o.radius; dx <= o.radius; ++dx) {
            CQVDBID id;
            // A position for which no id can be made, such as a neighbour beyond the edge of the
            // grid, is left out. The list can thus be shorter than (2R+1)^2, and callers go by its
            // size.
            if (_tamor_framework::QVIDMakeTileID(centre.levelClass, o.level, centre.column + dx, centre.row + dy, &id))
                out->push_back(id);
        }
    // Has to be a stable sort. With R = 1 the result is the middle tile, then (dx,dy) = (0,-1),
    // (-1,0), (1,0), (0,1) at distance 1, then the four corners at distance 2. An unstable sort
    // could shuffle the equals, and the items of a reply would no longer line up with the tiles
    // that another command lists.
    std::stable_sort(out->begin(), out->end(), [&centre](const CQVDBID& a, const CQVDBID& b) {
        return std::abs(a.column - centre.column) + std::abs(a.row - centre.row) <
               std::abs(b.column - centre.column) + std::abs(b.row - centre.row);
    });
    return true;
}

// Starts the base library, generates the region and lists the tiles around
// --at: -1 when all went well, else the command's exit code (said why).
int RegionAndTiles(const char* command, const Args& a, const TileOptions& o, tamor_datagen::RegionModel* model,
                   std::vector<CQVDBID>* ids) {
    // Comes before the region and tile work, which uses the base library's types. The callers have
    // checked their options by now, so a usage error costs no start-up.
    if (!_tamor_vi::VOSInit()) {
        std::fprintf(stderr, "tamor-navi %s: the base library did not start\n", command);
        return 1;
    }
    tamor_datagen::GenerateRegion(o.size, o.seed, model);
    std::string why;
    // The model is already filled at this point, but a false here still ends the command; the
    // message quotes --at as the user typed it.
    if (!TilesAround(o, ids, &why)) {
        std::fprintf(stderr, "tamor-navi %s: %s: %s\n", command, a.Get("at").c_str(), why.c_str());
        return 1;
    }
    return -1;
}

// The id writes its own store key into a framework string; this turns it into UTF-8 so that it can
// go straight to printf.
std::string TileKey(const CQVDBID& id) {
    CVString key;
    id.GetITSTileKey(key);
    return ToUtf8(key);
}

// ------------------------------------------------------------------ reply

OptionSpec ReplySpec() {
    OptionSpec s("traffic reply", "write the traffic tile reply for the tiles around a point");
    // DeclareTiles returns the spec, so the options of this command alone follow in the same
    // chain. "o,output" declares a short and a long name; RunReply reads it by the long one.
    DeclareTiles(s)
        .Value("history", "W,H", "statuses of week day W (1 Monday to 7 Sunday) at hour H (0 to 23) instead of now")
        .Value("refresh", "MIN", "the refresh minutes the reply announces, 0 to 1440 (default 5)")
        .Value("o,output", "FILE", "where the reply goes (needed)")
        .Notes(
            "Prints one line per item in reply order (nearest tile first): its index, store key,\n"
            "record bytes and the lengths of its status and geometry parts.");
    return s;
}

// Checks the whole command line first, then generates the region, builds the reply in memory,
// writes it and finally lists it by reading the finished bytes back. The listing therefore shows
// what the file holds, not what the writer was asked for.
int RunReply(const Args& a) {
    const OptionSpec spec = ReplySpec();
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    TileOptions o;
    if (const int r = ParseTiles(spec, a, &o); r >= 0) return r;
    if (!a.Has("output") || a.Get("output").empty()) return UsageError(spec, "-o FILE is needed");
    tamor_datagen::TrafficTime t;
    // The current time is set in any case; --history adds a week day and an hour on top of it.
    t.when = _tamor_framework::QVIDNow();
    if (a.Has("history")) {
        const std::string h = a.Get("history");
        const std::size_t c = h.find(',');
        long long w = 0, hour = 0;
        // The test for the missing comma must come first: npos + 1 wraps to 0, so without it the
        // second substr would take the whole text as the hour.
        if (c == std::string::npos || !ParseInteger(h.substr(0, c), 1, 7, &w) ||
            !ParseInteger(h.substr(c + 1), 0, 23, &hour))
            return UsageError(spec, "--history takes W,H: a week day 1 to 7 and an hour 0 to 23");
        t.week = static_cast<int>(w);
        t.hour = static_cast<int>(hour);
    }
    // The default of 5 survives when the option is absent, because ParseInteger then does not run.
    long long refresh = 5;
    if (a.Has("refresh") && !ParseInteger(a.Get("refresh"), 0, 1440, &refresh))
        return UsageError(spec, "--refresh takes 0 to 1440 minutes");
    tamor_datagen::RegionModel model;
    std::vector<CQVDBID> ids;
    if (const int r = RegionAndTiles("traffic reply", a, o, &model, &ids); r >= 0) return r;
    // Built from the model and declared after it, so the model outlives it.
    const tamor_datagen::TrafficTileSource source(model);
    // The items follow the order of ids, which the loop below relies on when it pairs item i with
    // ids[i]. The narrowing to 16 bits loses nothing, as refresh is at most 1440.
    const tamor_datagen::TrafficBytes reply = source.Reply(ids, t, static_cast<int16_t>(refresh));
    // Written before anything goes to standard output, so a failed write leaves no listing that
    // looks like success.
    if (!_tamor_vi::CVFileReplacer::WriteWhole(a.Get("output"), reply.data(), reply.size())) {
        std::fprintf(stderr, "tamor-navi traffic reply: %s\n", FailureText().c_str());
        return 1;
    }
    std::printf("reply: %zu items, %zu bytes, refresh %lld minutes\n", ids.size(), reply.size(), refresh);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Offset of record i from the start of the reply, a little-endian 32-bit number in a table
        // that begins at byte 38: item 0 sits in bytes 38 to 41, item 2 in 46 to 49. The top byte
        // is widened to unsigned before the shift, since a value of 128 or more shifted by 24
        // would not fit a signed int.
        const uint32_t at = reply[38 + 4 * i] | reply[39 + 4 * i] << 8 | reply[40 + 4 * i] << 16 |
                            static_cast<uint32_t>(reply[41 + 4 * i]) << 24;
        // Length of the status part, little-endian at byte 32 of the record. 0xFFFFFFFF stands for
        // a part that is not there.
        const uint32_t s =
            reply[at + 32] | reply[at + 33] << 8 | reply[at + 34] << 16 | static_cast<uint32_t>(reply[at + 35]) << 24;
        // Length of the geometry part in the next four bytes, with the same mark for an absent
        // part.
        const uint32_t g =
            reply[at + 36] | reply[at + 37] << 8 | reply[at + 38] << 16 | static_cast<uint32_t>(reply[at + 39]) << 24;
        // The record size is its 40 fixed bytes plus the parts that are present: a status of 100
        // bytes without geometry gives 140. The two lengths themselves are printed raw, so the
        // absent part shows as 4294967295.
        std::printf("%zu %s record %u status %u geometry %u\n", i, TileKey(ids[i]).c_str(),
                    40 + (s == 0xFFFFFFFFu ? 0 : s) + (g == 0xFFFFFFFFu ? 0 : g), s, g);
    }
    return FinishOutput(0, "traffic reply");
}

// ------------------------------------------------------------ store, local

// DIR without a trailing "/".
std::string FolderOf(const std::string& data) {
    // Works on the text alone and does not touch the disk: "out//map/" becomes "out/map". The
    // callers append "/cfg/", "/tmp/" and the like, so one form without the slash keeps their
    // paths uniform.
    std::string dir = fs::path(data).lexically_normal().string();
    // The size test keeps the root folder "/" from turning into an empty string.
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

// The map data folder of the region, written when DIR holds no catalogue.
bool EnsureMapFolder(const char* command, const std::string& dir, const tamor_datagen::RegionModel& model) {
    // With an error code the exists call does not throw. A path that cannot be examined counts as
    // missing, and the attempt to write then reports the reason.
    std::error_code ec;
    // This one file stands for the whole folder. A folder that has it is used as it is, without a
    // comparison with the model, so another --size or --seed does not rewrite it.
    if (fs::exists(dir + "/cfg/DVDirectory.cfg", ec)) return true;
    tamor_datagen::Catalog written;
    std::string why;
    if (!WriteMapDataFolder(model, dir, &written, &why)) {
        std::fprintf(stderr, "tamor-navi %s: %s\n", command, why.c_str());
        return false;
    }
    // Goes to standard error, which keeps standard output to the command's results.
    std::fprintf(stderr, "tamor-navi %s: wrote the map data folder %s\n", command, dir.c_str());
    return true;
}

// The region's road-state files in navi (DIR/navi), written when missing.
bool EnsureRoadStates(const char* command, const std::string& navi, const tamor_datagen::RegionModel& model,
                      Progress& progress) {
    std::error_code ec;
    // The first road-state file stands for the whole set, in the same way as the catalogue does
    // for the map folder.
    if (fs::exists(navi + "/0/0.rs", ec)) return true;
    progress.StartTicking("writing the road-state files into " + navi);
    std::size_t tiles = 0;
    std::string why;
    // The result is kept rather than tested on the spot, so that the progress line is ended on
    // success and on failure alike before anything else is printed to standard error.
    const bool ok = tamor_datagen::WriteRegionRoadStates(model, navi, &tiles, &why);
    progress.StopTicking();
    progress.Done();
    if (!ok) {
        std::fprintf(stderr, "tamor-navi %s: %s\n", command, why.c_str());
        return false;
    }
    std::fprintf(stderr, "tamor-navi %s: wrote %zu road-state tiles into %s\n", command, tiles, navi.c_str());
    return true;
}

// Counts message 65289 (21, 0) as the store posts it.
struct StoredWatch : _tamor_vi::CVMsgObserver {
    int seen = 0;
    // The message number is ignored because the observer is attached to a single message. The line
    // appears when the message is delivered, which is why the commands drain the main queue at
    // fixed points.
    int Update(unsigned int, unsigned int p1, int p2) override {
        std::printf("message 65289 (%u, %d)\n", p1, p2);
        ++seen;
        return 0;
    }
};

// The store on DIR/tmp/ with the catalogue of DIR/cfg/, DIR written when
// missing.
struct StoreSetup {
    // The catalogue, the buffer and the cache are lent to the store by address. They are declared
    // before it, so they are destroyed after it; moving the store above them would leave it with
    // dangling pointers while it closes. For the same reason a StoreSetup has to stay where it was
    // opened.
    _tamor_framework::CQVDCCatalog catalog;
    _tamor_framework::CQVDBBuffer buffer;
    _tamor_framework::CQVIDCache cache;
    std::unique_ptr<_tamor_framework::CQVIDDataTMP> store;
    StoredWatch watch;
    std::string dir;

    // The body of a destructor runs before the members go, so the watch is detached while it still
    // exists. This also runs after an Open that failed halfway, before or after the watch was
    // attached.
    ~StoreSetup() { _tamor_vi::CVMsg::DetachAllMsgObserver(&watch); }

    // The steps build on each other: the folder must exist before the catalogue can be read, and
    // the catalogue's directory goes into the store. On false the reason has been printed and the
    // setup is not to be used.
    bool Open(const char* command, const std::string& data, const tamor_datagen::RegionModel& model) {
        dir = FolderOf(data);
        if (!EnsureMapFolder(command, dir, model)) return false;
        // Makes the SQLite storage available under its component name; done ahead of the catalogue
        // and the store, which open their data afterwards.
        _tamor_framework::CVComponentRegistry::Register(CVString(_tamor_framework::kDataStorageSqliteName),
                                                        _tamor_framework::CreateDataStorageInstance);
        // The message system is started before the watch is attached, and the watch is in place
        // before the store exists, so the store's first message is already seen.
        _tamor_vi::CVMsg::Init();
        _tamor_vi::CVMsg::AttachMsgObserver(_tamor_framework::kQVIDMapDataMessage, &watch);
        // The folders are passed with a trailing "/", which FolderOf has stripped from dir.
        if (!catalog.Init(FromUtf8(dir + "/cfg/"), FromUtf8(dir + "/vmp/"), FromUtf8(dir + "/tmp/"))) {
            std::fprintf(stderr, "tamor-navi %s: %s: %s\n", command, dir.c_str(), FailureText().c_str());
            return false;
        }
        cache.SetLimit(1);
        store = std::make_unique<_tamor_framework::CQVIDDataTMP>();
        if (!store->Init(FromUtf8(dir + "/tmp/"), CVString(), &catalog.directory, &buffer, &cache, 2, 2000, 8 << 20)) {
            std::fprintf(stderr, "tamor-navi %s: %s/tmp: the traffic store cannot be opened: %s\n", command,
                         dir.c_str(), FailureText().c_str());
            return false;
        }
        return true;
    }

    // KEY geo G status S time T elements E polylines P states N0/N1/N2/N3
    void PrintTiles(const std::vector<CQVDBID>& ids) {
        for (const CQVDBID& id : ids) {
            // The loaded entity belongs to this loop: the unique_ptr frees it at the end of the
            // turn, also on the path that prints "none".
            std::unique_ptr<_tamor_framework::CQVDBEntiy> e(store->Load(id));
            if (!e) {
                std::printf("%s none\n", TileKey(id).c_str());
                continue;
            }
            // Counters for one tile, summed over its layers; states is indexed by the status
            // number 0 to 3.
            int polylines = 0, states[4] = {0, 0, 0, 0};
            for (int l = 0; l < e->GetGeoLayerCount(); ++l) {
                _tamor_framework::CQVDBGeoLayer* layer = e->GetGeoLayers()[l];
                for (int s = 0; s < layer->sets.GetSize(); ++s) {
                    const int n = layer->sets[s]->objects.GetSize();
                    // The status is the last decimal digit of the distance from the expressway
                    // style: base + 12 gives 2, base + 20 gives 0. A style below the base can give
                    // a negative remainder, which the range test below catches before it is used
                    // as an index.
                    const int status = (layer->sets[s]->style - tamor_datagen::kStyleTrafficExpressway) % 10;
                    // Counted before the status is tested, so the total also holds polylines whose
                    // status is outside 0 to 3. The four state counts can then add up to less than
                    // it.
                    polylines += n;
                    if (status >= 0 && status < 4) states[status] += n;
                }
            }
            // The entity's own id carries the versions of what was loaded: subVersion is printed
            // as the status and version as the time. The key on the line comes from the id that
            // was asked for.
            const CQVDBID& got = e->GetID();
            std::printf("%s geo %d status %u time %u elements %d polylines %d states %d/%d/%d/%d\n",
                        TileKey(id).c_str(), got.geoVersion, static_cast<uint32_t>(got.subVersion),
                        static_cast<uint32_t>(got.version), e->GetGeoLayerCount(), polylines, states[0], states[1],
                        states[2], states[3]);
        }
    }

    // Delivers what is waiting on the main queue, among it the messages that StoredWatch prints.
    void Drain() { tamor_platform::MainQueue::RunPending(); }

    // Saves the store: "saved: 1", or "saved: 0" with the reason on
    // standard error.
    int Save(const char* command) {
        // Drops any older failure text, so that the reason printed below can only stem from this
        // save.
        _tamor_vi::VClearLastFailure();
        const int saved = store->Command(405);
        std::printf("saved: %d\n", saved);
        if (!saved) std::fprintf(stderr, "tamor-navi %s: %s\n", command, FailureText().c_str());
        return saved;
    }
};

OptionSpec StoreSpec() {
    OptionSpec s("traffic store", "feed a traffic tile reply to the temporary store and load the tiles back");
    s.Value("data", "DIR", "the map data folder (written as `mapdata gen` writes it when missing)");
    // The same tile options as the reply command, needed because the tiles are listed afresh here
    // and are not taken from FILE.
    DeclareTiles(s)
        .Value("chunk", "N", "hand the reply over in pieces of N bytes, 1 to 2^31-1 (default: whole)")
        .Positional("FILE", {"FILE  the reply (`tamor-navi traffic reply` writes one)"})
        .Notes(
            "The tiles are those `traffic reply` writes for the same options, requested in the same\n"
            "order through the real-time mission. Prints the result of each piece handed to the store\n"
            "(1 stored, 0 nothing, -1 refused or nothing new) and each message 65289, then per tile\n"
            "KEY geo G status S time T elements E polylines P states N0/N1/N2/N3, or KEY none.\n"
            "Saves the store (DIR/tmp/ITTempdat.sdb) before it exits.");
    return s;
}

// Plays both ends of a download: it builds the request for the tiles, tells the store which ids
// were requested, then feeds it the file as if it were arriving from the network. The exit code
// depends on the save; tiles that print "none" do not change it.
int RunStore(const Args& a) {
    const OptionSpec spec = StoreSpec();
    if (a.Positional().size() != 1 || a.Positional()[0].empty())
        return UsageError(spec, a.Positional().empty() ? "FILE is needed" : "one FILE only");
    if (!a.Has("data") || a.Get("data").empty()) return UsageError(spec, "--data DIR is needed");
    TileOptions o;
    if (const int r = ParseTiles(spec, a, &o); r >= 0) return r;
    // 0 means that --chunk was not given; the option itself cannot produce it, since its range
    // starts at 1.
    long long chunk = 0;
    if (a.Has("chunk") && !ParseInteger(a.Get("chunk"), 1, 0x7FFFFFFF, &chunk))
        return UsageError(spec, "--chunk takes 1 to 2147483647 bytes");
    std::vector<unsigned char> reply;
    // Read before the region is generated, so a wrong file name fails quickly. The size limit is
    // 2^31-1, which lets the length fit the unsigned argument of StoreReply further down.
    if (!_tamor_vi::VReadWholeFileUpTo(a.Positional()[0], &reply, 0x7FFFFFFF)) {
        std::fprintf(stderr, "tamor-navi traffic store: %s\n", FailureText().c_str());
        return 1;
    }
    tamor_datagen::RegionModel model;
    std::vector<CQVDBID> ids;
    if (const int r = RegionAndTiles("traffic store", a, o, &model, &ids); r >= 0) return r;
    StoreSetup setup;
    if (!setup.Open("traffic store", a.Get("data"), model)) return 1;
    // The mission walks its list from the end: handed over farthest first,
    // it asks for the nearest first, as the reply answers. The address is
    // only built, never sent.
    const CVString host = _tamor_framework::CQVDBUrl::GetHost(_tamor_framework::CQVDBUrl::kTrafficHost);
    if (host.IsEmpty())
        _tamor_framework::CQVDBUrl::SetHost(_tamor_framework::CQVDBUrl::kTrafficHost, CVString("127.0.0.1"));
    // Holds pointers into ids, so ids must not grow or be reordered while the mission is being
    // built. Walking it backwards leaves ids itself nearest first for printing.
    std::vector<CQVDBID*> list;
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) list.push_back(&*it);
    // Receives the ids the mission asks for. These, and not the full list, are what the store is
    // told to expect.
    CVArray<CQVDBID> requested;
    _tamor_framework::CQVDBMission mission;
    if (!setup.store->MakeTrafficMission(list.data(), static_cast<int>(list.size()), requested, mission)) {
        std::fprintf(stderr, "tamor-navi traffic store: no request could be built for the tiles\n");
        return 1;
    }
    std::printf("request: %d tiles, %s\n", requested.GetSize(), ToUtf8(mission.url).c_str());
    // Reset first, then set: the store starts this request from a clean state and then learns
    // which ids the coming reply belongs to.
    setup.store->ResetRequestState();
    setup.store->SetRequestedIds(requested);
    // Without --chunk the step is the whole reply. The floor of 1 keeps it above zero for an empty
    // file.
    const std::size_t step = chunk > 0 ? static_cast<std::size_t>(chunk) : std::max<std::size_t>(reply.size(), 1);
    // have is the running total, not the size of a piece: 2500 bytes with --chunk 1000 give 1000,
    // 2000, 2500. The end is tested after the call, so an empty file is still handed over once,
    // with length 0. Both terms are at most 2^31-1, so their sum does not wrap.
    for (std::size_t have = std::min(step, reply.size());; have = std::min(have + step, reply.size())) {
        // The pointer stays at the start of the reply and the length grows, so the store sees what
        // has arrived so far, not just the latest piece.
        const int r = setup.store->StoreReply(reply.data(), static_cast<unsigned>(have));
        std::printf("piece to %zu bytes: %d\n", have, r);
        // Drained after each piece, so that a message is printed below the piece that caused it.
        setup.Drain();
        if (have >= reply.size()) break;
    }
    // Loaded back through the store before the save, in the order in which the reply lists its
    // items.
    setup.PrintTiles(ids);
    return FinishOutput(setup.Save("traffic store") ? 0 : 1, "traffic store");
}

// The local mission's reply goes to the store, as the dataset does.
_tamor_framework::CQVIDDataTMP* g_localStore = nullptr;

// A plain function without access to RunLocal's variables, so it finds the store through
// g_localStore. While that is null it still reports the length but stores nothing.
void StoreLocalReply(void*, unsigned char* reply, int length, int requestId) {
    std::printf("road-state reply %d: %d bytes\n", requestId, length);
    if (g_localStore) std::printf("stored: %d\n", g_localStore->StoreReply(reply, static_cast<unsigned>(length)));
}

OptionSpec LocalSpec() {
    OptionSpec s("traffic local", "the tiles around a point from the road-state files, through the temporary store");
    s.Value("data", "DIR", "the map data folder (written when missing); the road-state files are DIR/navi/");
    DeclareTiles(s)
        .Flag("progress", "say on standard error what is being done, also when it is not a terminal")
        .Notes(
            "Writes the region's road-state files into DIR/navi/ when they are missing, runs the local\n"
            "mission of the tiles through the historical-traffic worker (statuses of the current half\n"
            "hour) and prints the tiles as `traffic store` does.");
    return s;
}

// Follows the same path as RunStore, except that the reply comes from the worker reading
// road-state files and reaches the store through StoreLocalReply instead of from a file.
int RunLocal(const Args& a) {
    const OptionSpec spec = LocalSpec();
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    if (!a.Has("data") || a.Get("data").empty()) return UsageError(spec, "--data DIR is needed");
    TileOptions o;
    if (const int r = ParseTiles(spec, a, &o); r >= 0) return r;
    Progress progress("traffic local", a.Has("progress"));
    tamor_datagen::RegionModel model;
    std::vector<CQVDBID> ids;
    if (const int r = RegionAndTiles("traffic local", a, o, &model, &ids); r >= 0) return r;
    StoreSetup setup;
    if (!setup.Open("traffic local", a.Get("data"), model)) return 1;
    // setup.dir is the cleaned form of --data and is set by Open, so this has to come after it.
    const std::string navi = setup.dir + "/navi";
    // Writes the files, if need be, before the worker is created, since the worker checks on Init
    // whether it can read them.
    if (!EnsureRoadStates("traffic local", navi, model, progress)) return 1;
    CQVIDHistoryITS worker;
    tagQVIDHistoryInit init;
    // The worker takes the folder with its trailing "/", while EnsureRoadStates adds the separator
    // itself.
    init.naviDataRoot = FromUtf8(navi + "/");
    init.callback = StoreLocalReply;
    // The reader is looked at only after Init has succeeded; the order of the two tests protects
    // the pointer access.
    if (!worker.Init(init) || !worker.reader->IsReady()) {
        std::fprintf(stderr, "tamor-navi traffic local: %s: the road-state files cannot be read: %s\n", navi.c_str(),
                     FailureText().c_str());
        return 1;
    }
    // Farthest first, for the same reason as in RunStore; again these are pointers into ids.
    std::vector<CQVDBID*> list;
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) list.push_back(&*it);
    CVArray<CQVDBID> requested;
    _tamor_framework::CQVDBLocalMission mission;
    setup.store->MakeLocalMission(list.data(), static_cast<int>(list.size()), requested, mission);
    setup.store->ResetRequestState();
    // The store has to know the requested ids before the worker starts, because the reply is
    // stored from inside the callback.
    setup.store->SetRequestedIds(requested);
    // Set just before the run and cleared right after it. Replies that come during Start reach the
    // store, and the global does not keep a pointer to it once setup is gone.
    g_localStore = setup.store.get();
    worker.SetQueryID(mission.ids, 1);
    const int started = worker.Start();
    g_localStore = nullptr;
    // Done before the result is tested, so messages already posted are printed for a failed run
    // too.
    setup.Drain();
    if (!started) {
        std::fprintf(stderr, "tamor-navi traffic local: the local mission did not run\n");
        return 1;
    }
    setup.PrintTiles(ids);
    return FinishOutput(setup.Save("traffic local") ? 0 : 1, "traffic local");
}

// ------------------------------------------------------------------- view

// Counts the messages of the traffic kind as the main queue delivers them.
struct MessageCount : _tamor_vi::CVMsgObserver {
    int count = 0;
    // The arguments are not needed: RunView attaches one counter per message number, so a call is
    // a count.
    int Update(unsigned int, unsigned int, int) override {
        ++count;
        return 0;
    }
};

struct ViewOptions {
    // dir is the cleaned form of --data. size may be replaced by PrepareView when the folder
    // already holds a region. An empty online means that no service host was given.
    std::string dir, size, online;
    uint64_t seed = 1;
    bool local = false, events = false;
    // Tells which form the centre came in. When true, lon and lat are set and cx and cy are still
    // to be computed by PrepareView.
    bool atPoint = false;
    double lon = 0, lat = 0;
    // The view's centre in map units. ViewQuad and PrintTiles read only these two, so they must be
    // final before either is called.
    long long cx = 0, cy = 0;
    // week 0 means that no historical time was asked for, as --history accepts 1 to 7 only.
    int level = 17, width = 640, height = 960, week = 0, hour = 0;
    // Empty when --event was not given; otherwise 31 characters with an underscore among them.
    std::string eventId;
};

OptionSpec ViewSpec() {
    OptionSpec s("traffic view", "the traffic tiles and events of a view, through the map data engine's traffic kind");
    // Declares its own tile options instead of calling DeclareTiles: the view has a size in pixels
    // rather than a radius, its centre can be given in two ways, and its levels start at 3 instead
    // of 6.
    s.Value("data", "DIR", "the map data folder (written when missing, road-state files in DIR/navi/)")
        .Value("size", "SIZE", "tiny, city or province (default tiny): the region written into DIR")
        .Value("seed", "N", "the region's seed (default 1)")
        .Value("online", "URL", "http://HOST[:PORT]: every service host (the traffic service among them)")
        .Flag("local", "traffic from the road-state files of DIR/navi/ (the local source)")
        .Value("at", "LON,LAT", "the view's centre (GCJ-02 degrees)")
        .Value("center", "X,Y", "the view's centre in map units")
        .Value("level", "L", "the map level, 3 to 20")
        .Value("view", "WxH", "the view in pixels, 1 to 4096 each (default 640x960)")
        .Value("history", "W,H", "historical traffic of week day W (1 Monday to 7 Sunday) at hour H (0 to 23)")
        .Flag("events", "print the view's traffic events")
        .Value("event", "ID", "print the event label of that id (31 characters, \"CITY_DIGEST\")")
        .Flag("progress", "say on standard error what is being done, also when it is not a terminal")
        .Notes(
            "Asks the traffic kind for the tiles of the view (request on), pumping the main queue until\n"
            "every tile has loaded with its statuses or 20 s have passed. Prints the tiles nearest first,\n"
            "\"KEY geo G status S time T polylines P\" with a line per polyline (style, status, points),\n"
            "then \"requests: N sent, L local runs, 4138: M, 65289: K\". Exits 1 when no tile loaded.");
    return s;
}

// Splits at the first separator and holds both halves to the same range; a caller that needs a
// tighter range for one of them tests it afterwards. Text without the separator is refused before
// either half is cut out.
bool ParsePair(const std::string& s, char sep, long long low, long long high, long long* a, long long* b) {
    const std::size_t at = s.find(sep);
    return at != std::string::npos && ParseInteger(s.substr(0, at), low, high, a) &&
           ParseInteger(s.substr(at + 1), low, high, b);
}

// Returns -1 to carry on, like ParseTiles. Values that need the base library, such as the
// conversion of --at, are left to PrepareView.
int ParseView(const OptionSpec& spec, const Args& a, ViewOptions* o) {
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    if (!a.Has("data") || a.Get("data").empty()) return UsageError(spec, "--data DIR is needed");
    o->dir = FolderOf(a.Get("data"));
    if (const int r = RegionOption(spec, a, &o->size, &o->seed); r >= 0) return r;
    o->local = a.Has("local");
    if (a.Has("online")) {
        if (o->local) return UsageError(spec, "--online and --local exclude each other");
        o->online = a.Get("online");
        std::string why;
        if (!CheckHttpUrl(o->online, nullptr, &why)) return UsageError(spec, "--online: " + why);
    }
    // The two Has results are equal when both options are given and also when neither is, so one
    // test refuses both cases.
    if (a.Has("at") == a.Has("center")) return UsageError(spec, "one of --at LON,LAT and --center X,Y is needed");
    if (a.Has("at")) {
        std::string why;
        if (!ParsePosition(a.Get("at"), &o->lon, &o->lat, &why)) return UsageError(spec, "--at: " + why);
        o->atPoint = true;
    } else if (!ParsePair(a.Get("center"), ',', -(1LL << 25), 1LL << 25, &o->cx, &o->cy)) {
        return UsageError(spec, "--center takes X,Y in map units, each -33554432 to 33554432");
    }
    // Scratch values shared by the number options; each is copied into the options before the next
    // one overwrites it.
    long long n = 0, m = 0;
    if (!a.Has("level")) return UsageError(spec, "--level is needed");
    if (!ParseInteger(a.Get("level"), 3, 20, &n)) return UsageError(spec, "--level takes 3 to 20");
    o->level = static_cast<int>(n);
    if (a.Has("view")) {
        if (!ParsePair(a.Get("view"), 'x', 1, 4096, &n, &m))
            return UsageError(spec, "--view takes WxH, 1 to 4096 each");
        o->width = static_cast<int>(n);
        o->height = static_cast<int>(m);
    }
    if (a.Has("history")) {
        // ParsePair has one range for both numbers, so it checks 0 to 23 for the hour and the week
        // day is narrowed here: "0,5" and "9,5" parse but are refused, "7,23" is accepted.
        if (!ParsePair(a.Get("history"), ',', 0, 23, &n, &m) || n < 1 || n > 7)
            return UsageError(spec, "--history takes W,H: a week day 1 to 7 and an hour 0 to 23");
        o->week = static_cast<int>(n);
        o->hour = static_cast<int>(m);
    }
    o->events = a.Has("events");
    if (a.Has("event")) {
        o->eventId = a.Get("event");
        // Only the length and the underscore are checked; whether such an event exists shows when
        // the engine is asked for it.
        if (o->eventId.size() != 31 || o->eventId.find('_') == std::string::npos)
            return UsageError(spec, "--event takes an id of 31 characters, \"CITY_DIGEST\"");
    }
    return -1;
}

// What a tile holds: its polylines with their styles, statuses and points.
void PrintTile(const CQVDBID& id, _tamor_framework::CQVDBEntiy* e) {
    const CQVDBID& got = e->GetID();
    // Counted in a pass of its own, since the total belongs in the heading line ahead of the
    // polylines.
    int polylines = 0;
    for (int l = 0; l < e->GetGeoLayerCount(); ++l) {
        _tamor_framework::CQVDBGeoLayer* layer = e->GetGeoLayers()[l];
        for (int s = 0; s < layer->sets.GetSize(); ++s) polylines += layer->sets[s]->objects.GetSize();
    }
    std::printf("%s geo %d status %u time %u polylines %d\n", TileKey(id).c_str(), got.geoVersion,
                static_cast<uint32_t>(got.subVersion), static_cast<uint32_t>(got.version), polylines);
    for (int l = 0; l < e->GetGeoLayerCount(); ++l) {
        _tamor_framework::CQVDBGeoLayer* layer = e->GetGeoLayers()[l];
        for (int s = 0; s < layer->sets.GetSize(); ++s) {
            const int style = layer->sets[s]->style;
            // The same last-digit rule as in StoreSetup::PrintTiles. Here it is only printed, so
            // it needs no range test.
            const int status = (style - tamor_datagen::kStyleTrafficExpressway) % 10;
            for (int o = 0; o < layer->sets[s]->objects.GetSize(); ++o) {
                // The cast is unchecked and relies on the traffic kind's tiles holding arcs; the
                // function must not be given entities of another kind.
                const auto* arc = static_cast<const _tamor_framework::CQVDBGeoBArc*>(layer->sets[s]->objects[o]);
                // An empty slot prints no line, though the heading has counted it.
                if (!arc) continue;
                std::string points;
                for (int p = 0; p < arc->GetPointCount(); ++p) {
                    // Room enough: a space, two numbers of up to 11 characters, the comma and the
                    // final zero make 25.
                    char xy[32];
                    // A point takes three values in the array, of which the first two are printed:
                    // point 2 is read from places 6 and 7.
                    std::snprintf(xy, sizeof xy, " %d,%d", arc->GetPoints()[3 * p], arc->GetPoints()[3 * p + 1]);
                    points += xy;
                }
                std::printf("  style %d status %d points %d:%s\n", style, status, arc->GetPointCount(), points.c_str());
            }
        }
    }
}

// Used for the list of the view's events and for the single label of --event, so both come out in
// the same form.
void PrintLabel(const _tamor_framework::CQVDBGeoMEventLable& l) {
    std::printf("event %s \"%s\" at %d,%d type %d style %d from %d to %d\n", l.key, ToUtf8(l.title).c_str(), l.x, l.y,
                l.type, l.style, l.startTime, l.endTime);
}

// The view's quadrangle: W x H pixels of 2^(18 - L) map units each around
// the centre, printed.
_tamor_vi::tagQuadrangle ViewQuad(const ViewOptions& o) {
    const long long unit = 1LL << (18 - o.level);
    // Half the view's extent, worked out in 64 bits. At the default level 17 a pixel is 2 units,
    // so 640x960 gives 640 and 960 to either side of the centre.
    const long long hw = o.width * unit / 2, hh = o.height * unit / 2;
    // Limits a corner to the range of int before the narrowing, so an extreme centre gives a
    // cut-off view and not a wrapped one.
    auto clamp = [](long long v) {
        return static_cast<int>(std::max<long long>(INT32_MIN, std::min<long long>(INT32_MAX, v)));
    };
    const int left = clamp(o.cx - hw), right = clamp(o.cx + hw), bottom = clamp(o.cy - hh), top = clamp(o.cy + hh);
    std::printf("view %dx%d at %lld,%lld, level %d: %d,%d - %d,%d%s\n", o.width, o.height, o.cx, o.cy, o.level, left,
                bottom, right, top,
                o.local            ? ", local"
                : o.online.empty() ? ""
                                   : ", online");
    // The corners go round from bottom left over top left and top right to bottom right.
    return {{left, bottom}, {left, top}, {right, top}, {right, bottom}};
}

// Asks for the view's traffic tiles until each is loaded with statuses
// (and, with events, some are in view or every city has answered), the
// local source has had two passes or 20 s are over; ids gets the tiles.
void LoadView(const ViewOptions& o, _tamor_framework::IVMapDataengineInterface* engine,
              _tamor_framework::CQVIDQuery* its, const _tamor_vi::tagQuadrangle& quad,
              _tamor_framework::CQVDBIDArray& ids, Progress& progress) {
    // Loaded with statuses: the store's record stamps the id with its time.
    auto loaded = [&](const CQVDBID& id) {
        // The reference is kept in a local so that the entity stays held while its id is read. A
        // version of 0 means that no status record has stamped the tile yet.
        const _tamor_framework::QVIDEntityRef e = its->GetDataset().GetEntity(id);
        return e && e->GetID().version != 0;
    };
    auto eventsIn = [&]() {
        // A null answer counts as no events.
        _tamor_framework::CQVDBEntiySet* set =
            engine->QueryEventEntitySet(_tamor_framework::QV_KIND_TRAFFIC, o.level, &quad, 256);
        return set ? set->GetData().GetSize() : 0;
    };
    // Serves twice, as the loop's exit test and as the condition for RunUntil. It sees ids by
    // reference and so judges the list of the latest pass.
    auto done = [&]() {
        // An empty list is not success: the loop goes on asking, up to the limit for the source in
        // use.
        if (ids.GetSize() == 0) return false;
        for (int i = 0; i < ids.GetSize(); ++i)
            if (!loaded(ids[i])) return false;
        // Events: some in view, or every city asked has answered.
        return !o.events || eventsIn() > 0 || !its->GetDataset().IsInFlight();
    };
    // A steady clock, so a change of the system time cannot shorten or stretch the 20 seconds.
    const auto start = std::chrono::steady_clock::now();
    progress.StartTicking("loading the view's traffic");
    // A pass asks, tests and then waits. With --local, pass 0 asks and pumps the queue, pass 1
    // asks again and ends the loop whatever has loaded.
    for (int pass = 0;; ++pass) {
        // Emptied first, so that the list describes this pass alone.
        ids.RemoveAll();
        engine->QueryIDs(_tamor_framework::QV_KIND_TRAFFIC, o.level, &quad, ids, 1, nullptr);
        // The local source answers at once: what a second pass has not
        // loaded will not come.
        if (done() || (o.local && pass >= 1) || std::chrono::steady_clock::now() - start >= std::chrono::seconds(20))
            break;
        // Pumps the main queue until the view is complete or the limit of 200 is reached. The loop
        // then asks again instead of waiting on one request for the whole time.
        tamor_platform::MainQueue::RunUntil(done, 200);
    }
    // Delivers what is still waiting before the results are printed.
    tamor_platform::MainQueue::RunPending();
    progress.StopTicking();
    progress.Done();
}

// The tiles nearest first, each with its statuses or "none"; the number
// with data.
int PrintTiles(const ViewOptions& o, _tamor_framework::CQVIDQuery* its, const _tamor_framework::CQVDBIDArray& ids) {
    // Nearest first: the answer lists the kept tiles farthest first.
    std::vector<CQVDBID> list(ids.GetData(), ids.GetData() + ids.GetSize());
    // Sorts a copy and leaves the caller's ids alone. Tiles at equal distance keep the order of
    // the engine's answer.
    std::stable_sort(list.begin(), list.end(), [&](const CQVDBID& p, const CQVDBID& q) {
        auto d = [&](const CQVDBID& id) {
            // The middle of the tile's bounds, widened to 64 bits before the subtraction so that
            // distant edges cannot overflow. For left -100 and right 50 it is -100 + 75 = -25.
            const long long mx = id.bound.left + ((static_cast<long long>(id.bound.right) - id.bound.left) >> 1);
            const long long my = id.bound.bottom + ((static_cast<long long>(id.bound.top) - id.bound.bottom) >> 1);
            // The distance along x plus the distance along y, the measure that TilesAround uses,
            // but in map units and from the view's centre.
            return std::llabs(mx - o.cx) + std::llabs(my - o.cy);
        };
        return d(p) < d(q);
    });
    std::printf("tiles: %zu (nearest first)\n", list.size());
    // Becomes the function's result; RunView turns a 0 into exit code 1.
    int withData = 0;
    for (const CQVDBID& id : list) {
        // Straight from the store: the id as the stored record stamps it.
        const _tamor_framework::QVIDEntityRef e = its->GetDataset().GetEntity(id);
        // The same test as in LoadView, so a tile that was still being waited for when the time
        // ran out prints as "none".
        if (!e || e->GetID().version == 0) {
            std::printf("%s none\n", TileKey(id).c_str());
            continue;
        }
        ++withData;
        PrintTile(id, e.get());
    }
    return withData;
}

// The event labels in view.
void PrintEvents(const ViewOptions& o, _tamor_framework::IVMapDataengineInterface* engine,
                 const _tamor_vi::tagQuadrangle& quad) {
    _tamor_framework::CQVDBEntiySet* set =
        engine->QueryEventEntitySet(_tamor_framework::QV_KIND_TRAFFIC, o.level, &quad, 256);
    // Collected first because the count is printed ahead of the labels. The pointers lead into the
    // engine's entity set, so no further query should come between gathering and printing.
    std::vector<const _tamor_framework::CQVDBGeoMEventLable*> labels;
    // The test of set in the loop condition makes a null answer print "events: 0".
    for (int e = 0; set && e < set->GetData().GetSize(); ++e) {
        _tamor_framework::CQVDBEntiy* entity = set->GetData()[e];
        for (int l = 0; l < entity->GetGeoLayerCount(); ++l) {
            _tamor_framework::CQVDBGeoLayer* layer = entity->GetGeoLayers()[l];
            for (int s = 0; s < layer->sets.GetSize(); ++s)
                for (int i = 0; i < layer->sets[s]->objects.GetSize(); ++i)
                    if (layer->sets[s]->objects[i])
                        labels.push_back(
                            static_cast<const _tamor_framework::CQVDBGeoMEventLable*>(layer->sets[s]->objects[i]));
        }
    }
    std::printf("events: %d\n", static_cast<int>(labels.size()));
    for (const auto* l : labels) PrintLabel(*l);
}

// The region's map folder and road states, and the centre of --at in map
// units. false after printing why.
bool PrepareView(const Args& a, ViewOptions& o, Progress& progress) {
    // With --center the map units are already in cx and cy, and nothing has to be converted.
    if (o.atPoint) {
        double mx = 0, my = 0;
        if (navi::NE_CoordTransform("gcj02ll", "wz09mc", o.lon, o.lat, &mx, &my) != 0) {
            std::fprintf(stderr, "tamor-navi traffic view: %s: the point lies outside the map's plane\n",
                         a.Get("at").c_str());
            return false;
        }
        o.cx = std::llround(mx);
        o.cy = std::llround(my);
    }
    // A folder that holds a region (this command's or the map commands')
    // gets that region's road states, never those of --size.
    std::string why;
    // Looks at both places where a region may already lie under DIR: this command's own cfg folder
    // and the one the map commands use. The size can be changed here, so the model must not be
    // generated before the loop is done.
    for (const std::string& cfg : {o.dir + "/cfg/", MapFolders{{o.dir, o.dir}}.CfgRoot(240)}) {
        if (!RoadStateRegionSize(a, cfg, &o.size, &why)) {
            std::fprintf(stderr, "tamor-navi traffic view: %s\n", why.c_str());
            return false;
        }
    }
    tamor_datagen::RegionModel model;
    // Uses the size as the loop has left it, which need not be the one on the command line.
    if (!tamor_datagen::GenerateRegion(o.size, o.seed, &model)) {
        std::fprintf(stderr, "tamor-navi traffic view: unknown region size %s\n", o.size.c_str());
        return false;
    }
    // The map folder comes first, and when it cannot be written the road states are not tried.
    // Either function prints its own reason.
    return EnsureMapFolder("traffic view", o.dir, model) &&
           EnsureRoadStates("traffic view", o.dir + "/navi", model, progress);
}

// Prepares the data, attaches the counters, opens the engine on the folder, chooses source and
// time, and only then loads and prints. The tiles come through the engine's traffic kind, not
// through a store opened here as in StoreSetup.
int RunView(const Args& a) {
    const OptionSpec spec = ViewSpec();
    ViewOptions o;
    if (const int r = ParseView(spec, a, &o); r >= 0) return r;
    Progress progress("traffic view", a.Has("progress"));
    // Precedes PrepareView, which generates and writes the region's data.
    if (!_tamor_vi::VOSInit()) {
        std::fprintf(stderr, "tamor-navi traffic view: the base library did not start\n");
        return 1;
    }
    if (!PrepareView(a, o, progress)) return 1;
    const std::string navi = o.dir + "/navi";

    // Started before the observers are attached, and the observers are attached before the engine
    // opens, so no message of the run escapes the counts.
    _tamor_vi::CVMsg::Init();
    MessageCount tiles, stored;
    _tamor_vi::CVMsg::AttachMsgObserver(_tamor_framework::kQVIDTileReplyMessage, &tiles);
    _tamor_vi::CVMsg::AttachMsgObserver(_tamor_framework::kQVIDMapDataMessage, &stored);
    // Detaches on every way out of the function. As the object is declared after the counters and
    // before the folder, the engine's folder is torn down first, then the counters are detached,
    // and only then do they cease to exist.
    struct Detach {
        MessageCount* a;
        MessageCount* b;
        ~Detach() {
            _tamor_vi::CVMsg::DetachAllMsgObserver(a);
            _tamor_vi::CVMsg::DetachAllMsgObserver(b);
        }
    } detach{&tiles, &stored};

    MapDataEngineOnFolder folder;
    std::string why;
    if (!folder.Open(o.dir, o.width, o.height, o.online, &why, navi + "/", 8 << 20)) {
        std::fprintf(stderr, "tamor-navi traffic view: %s\n", why.c_str());
        return 1;
    }
    // Borrowed from folder, like the query object taken from it below; both are valid only as long
    // as folder lives.
    _tamor_framework::IVMapDataengineInterface* engine = folder.engine;
    _tamor_framework::CQVIDQuery* its = engine->GetITSQuery();
    if (!its) {
        std::fprintf(stderr, "tamor-navi traffic view: the engine has no traffic kind\n");
        return 1;
    }
    // Switches the traffic kind to the road-state files; has to come before the first request in
    // LoadView.
    if (o.local) engine->SetITSMode(0);
    // Called without --history as well, then with 0,0. It stands ahead of LoadView so that the
    // tiles are requested for the right time.
    its->SetHistoryTime(o.week, o.hour);

    const _tamor_vi::tagQuadrangle quad = ViewQuad(o);
    _tamor_framework::CQVDBIDArray ids;
    LoadView(o, engine, its, quad, ids, progress);
    const int withData = PrintTiles(o, its, ids);
    if (o.events) PrintEvents(o, engine, quad);
    if (!o.eventId.empty()) {
        _tamor_framework::CQVDBGeoMEventLable label;
        // The const_cast only suits the parameter's type. A result of 1 means that label has been
        // filled; for anything else the number is printed and label is not used.
        const int r = engine->Command(402, const_cast<char*>(o.eventId.c_str()), &label);
        if (r == 1)
            PrintLabel(label);
        else
            std::printf("event %s: none (%d)\n", o.eventId.c_str(), r);
    }
    // The last messages are delivered before the counters are read, so the totals on the next line
    // include them.
    tamor_platform::MainQueue::RunPending();
    _tamor_framework::CQVIDDataset& dataset = its->GetDataset();
    std::printf("requests: %d sent, %d local runs, 4138: %d, 65289: %d\n", dataset.GetRequestsSent(),
                dataset.GetLocalRuns(), tiles.count, stored.count);
    engine->Command(405, nullptr, nullptr);
    // Tested last, so the tile list, the events and the request counts have been printed even when
    // the exit code is 1.
    if (withData == 0) {
        std::fprintf(stderr, "tamor-navi traffic view: no traffic tile loaded\n");
        return 1;
    }
    return FinishOutput(0, "traffic view");
}

}  // namespace

// Each of these objects ties a command name to the function that builds its options and the
// function that runs it. The name is repeated in the spec, so a rename has to change both.
TamorCommand trafficReplyCmd("traffic reply", ReplySpec, RunReply);
TamorCommand trafficStoreCmd("traffic store", StoreSpec, RunStore);
TamorCommand trafficLocalCmd("traffic local", LocalSpec, RunLocal);
TamorCommand trafficViewCmd("traffic view", ViewSpec, RunView);

}  // namespace tamor_cli
