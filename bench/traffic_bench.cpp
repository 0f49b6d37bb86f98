// Traffic tiles against plain baselines measured in the same run, on the
// "city" region:
//   - StoreReply of a 400-item reply (a 20 x 20 block of level-16 tiles
//     around the region's middle) handed over in 1 KB pieces, against one
//     call with the whole reply (both store every record: the pieces add
//     the incremental parsing);
//   - Load of the 400 tiles (record read, geometry, statuses, layers)
//     against plain Gets of the same records from a store of the same kind;
//   - QueryRoadStates for 40 tiles of two districts (20 each) against
//     reading and inflating the same blocks directly from the open files;
//   - the dataset's reply handling of the 400-item reply in 1 KB chunks
//     with a "CheckCode" header (a running digest, stored once whole)
//     against the same chunks without one (stored chunk by chunk);
//   - the front's QueryIDs of a 20 x 20-tile view (enumeration, overlap,
//     distance sort) against a plain sort of the same 400 ids.
// The ratios (time / baseline time) and the time per tile are printed at
// the end.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchRatios.h"
#include "framework/component/VComponentRegistry.h"
#include "framework/mapdata/QVDBBuffer.h"
#include "framework/mapdata/QVDBUrl.h"
#include "framework/mapdata/catalog/QVDCCatalog.h"
#include "framework/mapdata/catalog/QVDCDirectory.h"
#include "framework/mapdata/its/QVIDCache.h"
#include "framework/mapdata/its/QVIDDataTMP.h"
#include "framework/mapdata/its/QVIDDataset.h"
#include "framework/mapdata/its/QVIDQuery.h"
#include "framework/mapdata/its/QVIDTileTable.h"
#include "framework/mapdata/its/RoadStateReader.h"
#include "framework/storage/VDataStorage.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/RoadStateWriter.h"
#include "tools/datagen/TrafficTileWriter.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/com/util/MD5.h"
#include "vi/vos/vsi/VMem.h"

namespace {

using namespace _tamor_framework;
using _tamor_vi::CVArray;
using _tamor_vi::CVString;

// Times the stages a traffic tile passes through, from reply bytes to loaded tiles and sorted view
// ids, each beside a simpler baseline on the same data. TheData generates that data once in a
// temporary folder, and the benchmarks open their stores, readers or files below it before their
// timing loops start. Store passes the reply straight to the tile store as a growing prefix, while
// Dataset goes through a request and its serial and passes separate chunks. main collects the
// times in one reporter and prints the ratios after the last run.
constexpr int kPiece = 1024;

// Two pairs of lists run in parallel: records[i] is the record of ids[i], and blockDistrict[i] is
// the district of blocks[i]. The baselines index them together, so both lists of a pair must grow
// in step.
struct Data {
    std::string dir;
    std::vector<CQVDBID> ids;  // 400, nearest first
    std::vector<unsigned char> reply;
    std::vector<std::vector<unsigned char>> records;  // the reply's items
    std::vector<_RSBlockQueryID_t> blocks;            // 40: 20 of each district
    std::vector<int> blockDistrict;
};

Data& TheData() {
    // The data is never deleted, so the exit handler can still read the folder name from it.
    // std::abort skips exit handlers and leaves the folder behind.
    static Data* d = [] {
        auto* data = new Data;
        std::string tmpl = (std::filesystem::temp_directory_path() / "tamor-traffic-bench-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the string must be writable and holds the
        // real folder name only afterwards.
        if (!mkdtemp(tmpl.data())) std::abort();
        data->dir = tmpl;
        std::atexit([] { std::filesystem::remove_all(TheData().dir); });
        std::fprintf(stderr, "traffic_bench: generating the city region's reply and road-state files\n");
        tamor_datagen::RegionModel model;
        tamor_datagen::GenerateRegion("city", 1, &model);
        const tamor_datagen::TrafficTileSource source(model);
        const auto& s = source.Source();
        CQVDBID centre;
        if (!QVIDTileIDAt(16, (s.left + s.right) / 2, (s.bottom + s.top) / 2, &centre)) std::abort();
        // Rows are the outer loop and offsets run from -10 to 9, so ids[0] is the block's corner
        // and the centre tile has index 10 * 20 + 10 = 210. View400 builds on that corner.
        for (int dy = -10; dy < 10; ++dy)
            for (int dx = -10; dx < 10; ++dx) {
                CQVDBID id;
                QVIDMakeTileID(centre.levelClass, 16, centre.column + dx, centre.row + dy, &id);
                data->ids.push_back(id);
            }
        tamor_datagen::TrafficTime t;
        // BM_Load400 pins the clock to this same value; change both together.
        t.when = 1797123517;
        data->reply = source.Reply(data->ids, t);
        // Encoded from the same ids and time as the reply, so the plain Gets read records for the
        // same tiles that Load does.
        for (const CQVDBID& id : data->ids)
            data->records.push_back(tamor_datagen::EncodeTrafficRecord(source.Record(id, t), true, true));
        // Road states: 20 tiles of each of the first two districts.
        std::fprintf(stderr, "traffic_bench: reply of %zu bytes; writing the road-state files\n", data->reply.size());
        const std::vector<tamor_datagen::RoadStateTile> tiles = tamor_datagen::RegionRoadStateTiles(model);
        std::string why;
        if (!tamor_datagen::WriteRoadStateFiles(data->dir + "/navi", tiles, "bench", &why)) {
            std::fprintf(stderr, "traffic_bench: %s\n", why.c_str());
            std::abort();
        }
        for (int district : {model.districts[0].number, model.districts[1].number}) {
            int n = 0;
            for (const auto& tile : tiles) {
                // Only a tile's first district is compared. The divisor 40 in main counts on both
                // districts having at least 20 level-16 tiles.
                if (tile.districts[0] != district || tile.level != 16 || n == 20) continue;
                data->blocks.push_back(
                    {static_cast<int16_t>(tile.x), static_cast<int16_t>(tile.y), static_cast<int16_t>(tile.level), 0});
                data->blockDistrict.push_back(district);
                ++n;
            }
        }
        return data;
    }();
    return *d;
}

// A temporary store on its own folder, filled once with the reply.
// The storage factory, registered before a store is made.
struct Registered {
    Registered() { CVComponentRegistry::Register(CVString(kDataStorageSqliteName), CreateDataStorageInstance); }
};

// Member order matters: the factory is registered before tmp is constructed, and tmp is destroyed
// before the catalogue, buffer and cache whose addresses it was given.
struct Store {
    Registered registered;
    CQVDCDirectory catalogue;
    CQVDBBuffer buffer;
    CQVIDCache cache;
    CQVIDDataTMP tmp;
    // Each name gets its own folder, so the benchmarks do not share stored tiles. The library may
    // call a benchmark function several times, and a later call then opens the same folder again.
    explicit Store(const std::string& name) {
        const std::string root = TheData().dir + "/" + name + "/";
        if (!tmp.Init(CVString(root.c_str()), CVString(), &catalogue, &buffer, &cache, 2, 2000, 64 << 20)) std::abort();
    }
    // Run before every reply, so that each pass starts as a new request for all 400 tiles and not
    // as a continuation of the finished one.
    void Request() {
        CVArray<CQVDBID> ids;
        for (const CQVDBID& id : TheData().ids) ids.Add(id);
        tmp.ResetRequestState();
        tmp.SetRequestedIds(ids);
    }
};

void BM_StoreReplyPieces(benchmark::State& state) {
    const Data& d = TheData();
    Store store("pieces");
    for (auto _ : state) {
        store.Request();
        // Each call passes the reply from its first byte, not just the new piece. A reply of 2,500
        // bytes gives calls with 1,024, 2,048 and 2,500 bytes; the break after the full length is
        // the loop's only exit.
        for (std::size_t have = kPiece;; have += kPiece) {
            const std::size_t n = std::min(have, d.reply.size());
            store.tmp.StoreReply(d.reply.data(), static_cast<unsigned>(n));
            if (n == d.reply.size()) break;
        }
    }
}
BENCHMARK(BM_StoreReplyPieces)->Unit(benchmark::kMillisecond);

void BM_StoreReplyWhole(benchmark::State& state) {
    const Data& d = TheData();
    Store store("whole");
    for (auto _ : state) {
        store.Request();
        store.tmp.StoreReply(d.reply.data(), static_cast<unsigned>(d.reply.size()));
    }
}
BENCHMARK(BM_StoreReplyWhole)->Unit(benchmark::kMillisecond);

void BM_Load400(benchmark::State& state) {
    const Data& d = TheData();
    // Sets the clock to the time the reply was generated for, so the day of the run does not
    // matter.
    QVIDSetClock([] { return int64_t{1797123517}; });
    Store store("load");
    store.Request();
    store.tmp.StoreReply(d.reply.data(), static_cast<unsigned>(d.reply.size()));
    for (auto _ : state) {
        for (const CQVDBID& id : d.ids) {
            // The caller owns the loaded tile, and it is freed inside the loop, so the measured
            // time includes its destruction.
            std::unique_ptr<CQVDBEntiy> e(store.tmp.Load(id));
            benchmark::DoNotOptimize(e.get());
        }
    }
    // The clock function is shared by the whole process, so the pinned one is removed before other
    // benchmarks run.
    QVIDSetClock(nullptr);
}
BENCHMARK(BM_Load400)->Unit(benchmark::kMillisecond);

void BM_Get400(benchmark::State& state) {
    const Data& d = TheData();
    void* out = nullptr;
    // A result of 0 means success here. The instance is made directly by the factory function,
    // without the registry that Store fills.
    if (CreateDataStorageInstance(CVString(kDataStorageSqliteClassId), &out) != 0) std::abort();
    IVDataStorageInterface* s = static_cast<IVDataStorageInterface*>(out);
    const std::string root = d.dir + "/get/";
    std::filesystem::create_directories(root);
    // The last three limits equal those Store passes, so both sides work under the same settings.
    if (!s->Init(CVString(root.c_str()), CVString("ITTempdat"), CVString("fifo"), 2, 2000, 64 << 20)) std::abort();
    std::vector<CVString> keys;
    for (std::size_t i = 0; i < d.ids.size(); ++i) {
        CVString key;
        // Keys are formatted once in advance, which keeps that work out of the timed Gets.
        d.ids[i].GetITSTileKey(key);
        keys.push_back(key);
        s->Put(key, d.records[i].data(), static_cast<int>(d.records[i].size()));
    }
    s->Commit();
    for (auto _ : state) {
        for (const CVString& key : keys) {
            void* data = nullptr;
            int length = 0;
            s->Get(key, data, length);
            benchmark::DoNotOptimize(data);
            // Each Get hands over a buffer that the caller must free with VFREE. The pointer
            // starts as null on every pass, so a Get that leaves it unset frees nothing.
            if (data) VFREE(data);
        }
    }
    s->UnInit();
    s->Release();
}
BENCHMARK(BM_Get400)->Unit(benchmark::kMillisecond);

void BM_QueryRoadStates40(benchmark::State& state) {
    const Data& d = TheData();
    RoadStateReader reader;
    if (!reader.Init(CVString((d.dir + "/navi/").c_str()))) std::abort();
    CVArray<_RSBlockQueryID_t> list;
    for (const auto& b : d.blocks) list.Add(b);
    for (auto _ : state) {
        unsigned char* buffer = nullptr;
        int size = 0;
        reader.QueryRoadStates(list, &buffer, &size);
        benchmark::DoNotOptimize(buffer);
        // The reader allocates one result buffer per query and the caller releases it with free,
        // which accepts null too.
        std::free(buffer);
    }
}
BENCHMARK(BM_QueryRoadStates40)->Unit(benchmark::kMicrosecond);

// The same blocks read from the open district files and inflated, the
// indexes read once beforehand.
void BM_ReadInflate40(benchmark::State& state) {
    const Data& d = TheData();
    // The file handle is only borrowed; the files list holds each opened handle and closes it at
    // the end.
    struct Block {
        FILE* file;
        long offset;
        uint32_t zip, unzip;
    };
    std::vector<Block> blocks;
    std::vector<FILE*> files;
    // Each block opens its district file anew and scans the whole index, so 40 blocks mean 40
    // handles. None of this is timed.
    for (std::size_t i = 0; i < d.blocks.size(); ++i) {
        const int district = d.blockDistrict[i];
        const std::string path = d.dir + "/navi/" + std::to_string(district) + "/" + std::to_string(district) + ".rs";
        FILE* f = std::fopen(path.c_str(), "rb");
        files.push_back(f);
        std::vector<unsigned char> head(72);
        std::fread(head.data(), 1, 72, f);
        _tamor_vi::CVByteReader h(head.data(), head.size());
        // The entry count is the last four bytes of the 72-byte head, and the index of 20-byte
        // entries follows directly.
        const uint32_t m = h.U32At(68);
        std::vector<unsigned char> index(20 * std::size_t{m});
        std::fread(index.data(), 1, index.size(), f);
        // The compressed blocks start behind the index: with 3 entries at 72 + 60 = 132.
        long at = 72 + 20 * static_cast<long>(m);
        for (uint32_t k = 0; k < m; ++k) {
            _tamor_vi::CVByteReader e(index.data() + 20 * k, 20);
            // The reader advances with each call, and declarators are initialised from left to
            // right, so their order must follow the file's field order.
            const uint16_t x = e.U16(), y = e.U16(), level = e.U16();
            // Skips two bytes to reach the sizes.
            e.U16();
            const uint32_t zip = e.U32(), unzip = e.U32();
            // Coordinates are compared as unsigned 16-bit values, so a signed -1 in the request
            // matches a stored 65535.
            if (x == static_cast<uint16_t>(d.blocks[i].x) && y == static_cast<uint16_t>(d.blocks[i].y) &&
                level == static_cast<uint16_t>(d.blocks[i].level))
                blocks.push_back({f, at, zip, unzip});
            // Offsets are summed up, not read from the index, so entries that do not match must be
            // counted too. Sizes 100 and 250 after a start of 132 put the next blocks at 232 and
            // 482.
            at += static_cast<long>(zip);
        }
    }
    std::vector<unsigned char> zipped, plain;
    for (auto _ : state) {
        for (const Block& b : blocks) {
            // Both buffers keep their capacity between blocks, so after the first pass the loop no
            // longer allocates for them.
            zipped.resize(b.zip);
            plain.resize(b.unzip);
            std::fseek(b.file, b.offset, SEEK_SET);
            if (std::fread(zipped.data(), 1, b.zip, b.file) != b.zip) std::abort();
            // uncompress takes the output capacity in n and overwrites it with the actual length,
            // so it is set again for each block.
            uLongf n = b.unzip;
            uncompress(plain.data(), &n, zipped.data(), b.zip);
            benchmark::DoNotOptimize(plain.data());
        }
    }
    for (FILE* f : files) std::fclose(f);
}
BENCHMARK(BM_ReadInflate40)->Unit(benchmark::kMicrosecond);

// The dataset without a client: a request sets the mission up (serial,
// request state) and the reply is handed to it as the client would.
struct Dataset {
    Registered registered;
    CQVDCDirectory catalogue;
    CQVDBBuffer buffer;
    std::unique_ptr<CQVIDDataset> dataset;
    std::vector<CQVDBID> ids;
    std::vector<CQVDBID*> list;
    explicit Dataset(const std::string& name) {
        // The host is a process-wide setting, made before the dataset is created.
        CQVDBUrl::SetHost(CQVDBUrl::kTrafficHost, CVString("127.0.0.1"));
        dataset = std::make_unique<CQVIDDataset>();
        const std::string root = TheData().dir + "/" + name + "/";
        if (!dataset->Init(CVString(root.c_str()), CVString(root.c_str()), CVString((root + "tmp/").c_str()),
                           CVString(), CVString(), &catalogue, &buffer, 10, 1, 2, 2000, 64 << 20))
            std::abort();
        ids = TheData().ids;
        // Passes the tiles in reverse, so the last id of the block is requested first.
        for (auto it = ids.rbegin(); it != ids.rend(); ++it) list.push_back(&*it);
    }
    // Plays one full request and reply. The serial is read after RequestIDs because the chunks
    // must carry the number of the current request.
    void Feed(const std::string& checkCode) {
        const Data& d = TheData();
        dataset->RequestIDs(list.data(), static_cast<int>(list.size()));
        const int serial = dataset->GetSerial();
        for (std::size_t at = 0; at < d.reply.size(); at += kPiece) {
            const std::size_t n = std::min<std::size_t>(kPiece, d.reply.size() - at);
            // Unlike the store's pieces, a chunk holds only its own bytes. For 2,500 bytes the
            // chunks are 1,024, 1,024 and 452 long, and only the third is marked as last.
            dataset->Receive(d.reply.data() + at, static_cast<int>(n), serial, at + n == d.reply.size(), checkCode);
        }
    }
};

void BM_ReplyChunksCheckCode(benchmark::State& state) {
    const Data& d = TheData();
    // Room for 32 hexadecimal digits and the closing zero. The digest covers the whole reply and
    // is computed before timing starts.
    char digest[33] = {};
    _tamor_vi::MD5().HexDigest(digest, reinterpret_cast<const char*>(d.reply.data()), static_cast<int>(d.reply.size()));
    Dataset set("checked");
    for (auto _ : state) set.Feed(digest);
}
BENCHMARK(BM_ReplyChunksCheckCode)->Unit(benchmark::kMillisecond);

void BM_ReplyChunksPlain(benchmark::State& state) {
    Dataset set("plain");
    for (auto _ : state) set.Feed("");
}
BENCHMARK(BM_ReplyChunksPlain)->Unit(benchmark::kMillisecond);

// A 20 x 20 view of level-17 tiles around the first tile's corner.
_tamor_vi::tagQuadrangle View400() {
    const CQVDBID& c = TheData().ids[0];
    // The view is inset by one unit on each side so that it touches no 21st column or row. With a
    // tile corner at 0, left is -81919 and right is 81919, inside the 20 tiles from -81920 to
    // 81920.
    const int left = c.bound.left - 10 * 8192 + 1, bottom = c.bound.bottom - 10 * 8192 + 1;
    const int right = left + 20 * 8192 - 2, top = bottom + 20 * 8192 - 2;
    return {{left, bottom}, {left, top}, {right, top}, {right, bottom}};
}

void BM_QueryIDs400(benchmark::State& state) {
    Registered registered;
    CQVDCCatalog catalogue;
    const std::string root = TheData().dir + "/front/";
    catalogue.Init(CVString((root + "cfg/").c_str()), CVString((root + "vmp/").c_str()),
                   CVString((root + "tmp/").c_str()));
    CQVDBBuffer buffer;
    // Created after the catalogue and buffer it points to, so it is destroyed before them.
    auto front = std::make_unique<CQVIDQuery>();
    if (!front->Init(CVString((root + "cfg/").c_str()), CVString((root + "vmp/").c_str()),
                     CVString((root + "tmp/").c_str()), CVString(), CVString(), &catalogue, &buffer, 10, 1, 2, 2000,
                     64 << 20))
        std::abort();
    const _tamor_vi::tagQuadrangle view = View400();
    for (auto _ : state) {
        front->SetHistoryTime(0, 0);  // forgets the last answer
        CQVDBIDArray out;
        front->QueryIDs(17, &view, out, 0);
        // A different count would make the comparison with the 400-id sort meaningless, so the run
        // stops.
        if (out.GetSize() != 400) std::abort();
        benchmark::DoNotOptimize(out.GetData());
    }
}
BENCHMARK(BM_QueryIDs400)->Unit(benchmark::kMicrosecond);

void BM_SortIDs400(benchmark::State& state) {
    const _tamor_vi::tagQuadrangle view = View400();
    CQVDBIDArray all;
    // The ids are enumerated once, outside the loop, so the baseline times only copying and
    // sorting.
    CQVIDQuery::EnumerateTiles(17, view.GetBoundRect(), all);
    const std::vector<CQVDBID> ids(all.GetData(), all.GetData() + all.GetSize());
    const _tamor_vi::CVRect b = view.GetBoundRect();
    // Widening before the subtraction keeps the width from overflowing int. For a view from -81919
    // to 81919 the middle is -81919 + (163838 >> 1) = 0.
    const long long mx = b.left + ((static_cast<long long>(b.right) - b.left) >> 1);
    const long long my = b.bottom + ((static_cast<long long>(b.top) - b.bottom) >> 1);
    for (auto _ : state) {
        // Each pass sorts a fresh copy; sorting in place would give later passes input that is
        // already in order.
        std::vector<CQVDBID> v = ids;
        std::sort(v.begin(), v.end(), [&](const CQVDBID& p, const CQVDBID& q) {
            // The distance is the sum of the horizontal and vertical gaps between the tile's
            // middle and the view's. It is recomputed for both sides of each comparison, and tiles
            // at equal distance may come out in any order.
            auto d = [&](const CQVDBID& id) {
                return std::llabs(id.bound.left + ((static_cast<long long>(id.bound.right) - id.bound.left) >> 1) -
                                  mx) +
                       std::llabs(id.bound.bottom + ((static_cast<long long>(id.bound.top) - id.bound.bottom) >> 1) -
                                  my);
            };
            return d(p) < d(q);
        });
        benchmark::DoNotOptimize(v.data());
    }
}
BENCHMARK(BM_SortIDs400)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Initialize removes the options it knows from argv, so whatever remains is reported as
    // unknown and ends the program before anything runs.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    tamor_bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The ratios need the times the reporter gathered, so they are printed after the run. The
    // final number divides the time: 400 tiles or items, 40 road-state tiles; the view query
    // leaves it out and is shown per view.
    tamor_bench::PrintRatios(reporter, {{"BM_StoreReplyPieces", "BM_StoreReplyWhole"}, {"BM_Load400", "BM_Get400"}},
                             "us per tile", 400);
    tamor_bench::PrintRatios(reporter, {{"BM_QueryRoadStates40", "BM_ReadInflate40"}}, "us per tile", 40);
    tamor_bench::PrintRatios(reporter, {{"BM_ReplyChunksCheckCode", "BM_ReplyChunksPlain"}}, "us per item", 400);
    tamor_bench::PrintRatios(reporter, {{"BM_QueryIDs400", "BM_SortIDs400"}}, "us per view");
    benchmark::Shutdown();
    return 0;
}
