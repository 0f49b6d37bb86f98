// Satellite tiles against plain baselines measured in the same run, on the
// "tiny" region's first city (which has imagery):
//   - a 30-tile satellite reply (level 18) handed to the temporary store in 1 KB
//     pieces (header and item table parsed at every piece, each tile stored
//     once its bytes are complete) and then every tile loaded (record read
//     and JPEG decoded), against libjpeg decoding the same 30 pictures
//     alone;
//   - the front's QueryIDs of a view of 500 tiles (enumeration, overlap with
//     the view, distance sort) against a plain sort of the same 500 ids;
//   - the street-view front's tile ids of a whole panorama at level 3 and
//     their sort by distance, against a plain sort of the same ids;
//   - the eight level-3 tiles of a panorama put into the panorama tile
//     store (each record replaced, in one transaction as a pass of the
//     store writes them) and loaded as picture entities, against
//     libjpeg decoding the same eight pictures alone.
// The ratios (time / baseline time) and the time per tile are printed at
// the end (the ratios in ms per tile).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchRatios.h"
#include "framework/component/VComponentRegistry.h"
#include "framework/mapdata/QVDBBuffer.h"
#include "framework/mapdata/QVMTQSorter.h"
#include "framework/mapdata/catalog/QVDCCatalog.h"
#include "framework/mapdata/dom/QVDDQuery.h"
#include "framework/mapdata/street/QVSDDataTMP.h"
#include "framework/mapdata/street/QVSDQuery.h"
#include "framework/storage/VDataStorage.h"
#include "tools/datagen/CatalogWriter.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/SatelliteImagery.h"
#include "tools/datagen/StreetViewPanoramas.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VMem.h"
#include "vi/vos/vsi/VOSJpeg.h"

namespace {

using namespace _tamor_framework;
using _tamor_vi::CVArray;
using _tamor_vi::CVRect;
using _tamor_vi::CVString;

constexpr int kPiece = 1024;
constexpr int kTiles = 30;

struct Data {
    std::string dir;
    int64_t cx = 0, cy = 0;    // the first city's middle
    std::vector<CQVDBID> ids;  // 30 level-17 tiles around it
    std::vector<std::vector<unsigned char>> pictures;
    std::vector<unsigned char> reply;
    CQVDCCatalog catalogue;
    CQVDBBuffer buffer;
};

Data& TheData() {
    static Data* d = [] {
        auto* data = new Data;
        std::string tmpl = (std::filesystem::temp_directory_path() / "tamor-imagery-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        data->dir = tmpl;
        std::atexit([] { std::filesystem::remove_all(TheData().dir); });
        _tamor_vi::VOSInit();
        _tamor_vi::CVCMMap::LoadCodePageTables();
        CVComponentRegistry::Register(CVString(kDataStorageSqliteName), CreateDataStorageInstance);
        std::fprintf(stderr, "imagery_bench: drawing the tiny region's pictures\n");
        tamor_datagen::RegionModel model;
        tamor_datagen::GenerateRegion("tiny", 1, &model);
        tamor_datagen::Catalog catalog;
        std::string err;
        if (!tamor_datagen::BuildCatalog(model, &catalog, &err) ||
            !tamor_datagen::WriteCatalogFiles(catalog, data->dir + "/cfg/", &err))
            std::abort();
        if (!data->catalogue.Init(CVString((data->dir + "/cfg/").c_str()), CVString((data->dir + "/vmp/").c_str()),
                                  CVString((data->dir + "/tmp/").c_str())))
            std::abort();
        const auto& city = catalog.country.children[0].children[0];
        data->cx = (city.left + city.right) / 2;
        data->cy = (city.bottom + city.top) / 2;
        const tamor_datagen::MapUnitSource source(model);
        // Level-18 tiles (256 units) well inside the city, which is about
        // 1,800 units wide.
        const CVRect view(static_cast<int>(data->cx - 700), static_cast<int>(data->cy + 600),
                          static_cast<int>(data->cx + 700), static_cast<int>(data->cy - 600));
        CQVDBIDArray all;
        if (!CQVDDQuery::GetDOMTileIDs(18, &view, all, 0) || all.GetSize() < kTiles) std::abort();
        std::vector<tamor_datagen::SatelliteReplyItem> items;
        for (int i = 0; i < kTiles; ++i) {
            data->ids.push_back(all[i]);
            data->pictures.push_back(tamor_datagen::SatelliteTileJpeg(source, 18, all[i].column, all[i].row));
            items.push_back({1, data->pictures.back()});
        }
        data->reply = tamor_datagen::EncodeSatelliteReply(items);
        return data;
    }();
    return *d;
}

void BM_ReplyStoreLoad30(benchmark::State& state) {
    Data& d = TheData();
    CQVDDCache cache;
    cache.SetLimit(1);
    CQVDDDataTMP store;
    if (!store.Init(CVString((d.dir + "/tmp/").c_str()), CVString(), &d.catalogue, &d.buffer, &cache, 2, 2000, 1 << 26))
        std::abort();
    CVArray<CQVDBID> ids;
    for (const CQVDBID& id : d.ids) ids.Add(id);
    for (auto _ : state) {
        const int serial = store.BeginRequest(ids);
        for (std::size_t at = 0; at < d.reply.size(); at += kPiece)
            store.Receive(d.reply.data() + at, static_cast<int>(std::min<std::size_t>(kPiece, d.reply.size() - at)),
                          serial);
        for (const CQVDBID& id : d.ids)
            if (!store.Load(&id)) {
                std::fprintf(stderr, "imagery_bench: tile %d,%d did not load\n", id.column, id.row);
                std::abort();
            }
    }
}
BENCHMARK(BM_ReplyStoreLoad30)->Unit(benchmark::kMillisecond);

void BM_JpegDecode30(benchmark::State& state) {
    Data& d = TheData();
    for (auto _ : state) {
        for (const auto& p : d.pictures) {
            int size = static_cast<int>(p.size()), w = 0, h = 0, bpp = 0;
            unsigned char* pixels = _tamor_vi::VOSJpegDecode(p.data(), &size, &w, &h, &bpp);
            if (!pixels) std::abort();
            VFREE(pixels);
        }
    }
}
BENCHMARK(BM_JpegDecode30)->Unit(benchmark::kMillisecond);

// Two views of 500 tiles each, taken in turn, so that every call computes.
_tamor_vi::tagQuadrangle View(int shift) {
    Data& d = TheData();
    // 25 x 20 tiles of 512 units at level 17.
    const int l = static_cast<int>(d.cx - 12 * 512) + shift, b = static_cast<int>(d.cy - 10 * 512);
    const int r = l + 25 * 512 - 1, t = b + 20 * 512 - 1;
    return {{l, b}, {l, t}, {r, t}, {r, b}};
}

void BM_QueryIDs500(benchmark::State& state) {
    Data& d = TheData();
    CQVDDQuery front;
    if (!front.Init(CVString((d.dir + "/cfg/").c_str()), CVString((d.dir + "/vmp/").c_str()),
                    CVString((d.dir + "/tmp/").c_str()), CVString(), &d.catalogue, &d.buffer, 0, 1, 2, 2000, 1 << 26))
        std::abort();
    const _tamor_vi::tagQuadrangle views[2] = {View(0), View(1)};
    int k = 0, n = 0;
    for (auto _ : state) {
        CQVDBIDArray out;
        front.QueryIDs(17, &views[k ^= 1], out, 0);
        n = out.GetSize();
        benchmark::DoNotOptimize(out.GetData());
    }
    state.counters["ids"] = n;
}
BENCHMARK(BM_QueryIDs500)->Unit(benchmark::kMicrosecond);

void BM_SortIDs500(benchmark::State& state) {
    const _tamor_vi::tagQuadrangle view = View(0);
    const CVRect bound = view.GetBoundRect();
    CQVDBIDArray all;
    CQVDDQuery::GetDOMTileIDs(17, &bound, all, 0);
    const std::vector<CQVDBID> ids(all.GetData(), all.GetData() + all.GetSize());
    const long long mx = bound.left + ((static_cast<long long>(bound.right) - bound.left) >> 1);
    const long long my = bound.bottom + ((static_cast<long long>(bound.top) - bound.bottom) >> 1);
    for (auto _ : state) {
        std::vector<CQVDBID> v = ids;
        std::sort(v.begin(), v.end(), [&](const CQVDBID& p, const CQVDBID& q) {
            auto dist = [&](const CQVDBID& id) {
                return std::llabs(id.bound.left + ((static_cast<long long>(id.bound.right) - id.bound.left) >> 1) -
                                  mx) +
                       std::llabs(id.bound.bottom + ((static_cast<long long>(id.bound.top) - id.bound.bottom) >> 1) -
                                  my);
            };
            return dist(p) < dist(q);
        });
        benchmark::DoNotOptimize(v.data());
    }
    state.counters["ids"] = static_cast<double>(ids.size());
}
BENCHMARK(BM_SortIDs500)->Unit(benchmark::kMicrosecond);

// Street view: the tiles of the whole panorama at level 3 (eight) with the
// front's GetTileIDs and sorted nearest a point with its comparator, against
// a plain sort of the same ids by the same distance.
const CVRect kWholePanorama(0, 180, 360, 0);

void BM_PanoramaTileIds(benchmark::State& state) {
    CQVSDQuery front;
    front.SetCurrentID(CVString("01000200001309241009124335J"));
    _tamor_vi::_VPoint centre{200, 100};
    CQVMTQSorter sorter;
    int n = 0;
    for (auto _ : state) {
        CQVDBIDArray out;
        front.GetTileIDs(3, &kWholePanorama, out, 0, 35000);
        sorter.QSort(out.GetData(), static_cast<std::size_t>(out.GetSize()), sizeof(CQVDBID), &centre,
                     CQVSDQuery::CompareTileDistance);
        n = out.GetSize();
        benchmark::DoNotOptimize(out.GetData());
    }
    state.counters["ids"] = n;
}
BENCHMARK(BM_PanoramaTileIds)->Unit(benchmark::kMicrosecond);

void BM_PanoramaPlainSort(benchmark::State& state) {
    CQVSDQuery front;
    front.SetCurrentID(CVString("01000200001309241009124335J"));
    CQVDBIDArray all;
    front.GetTileIDs(3, &kWholePanorama, all, 0, 35000);
    const std::vector<CQVDBID> ids(all.GetData(), all.GetData() + all.GetSize());
    const int px = 200, py = 100;
    for (auto _ : state) {
        std::vector<CQVDBID> v = ids;
        std::sort(v.begin(), v.end(), [&](const CQVDBID& p, const CQVDBID& q) {
            auto dist = [&](const CQVDBID& id) {
                return std::abs(id.bound.left + ((id.bound.right - id.bound.left) >> 1) - px) +
                       std::abs(id.bound.bottom + ((id.bound.top - id.bound.bottom) >> 1) - py);
            };
            return dist(p) < dist(q);
        });
        benchmark::DoNotOptimize(v.data());
    }
    state.counters["ids"] = static_cast<double>(ids.size());
}
BENCHMARK(BM_PanoramaPlainSort)->Unit(benchmark::kMicrosecond);

// The eight level-3 tiles of one panorama and their JPEGs.
struct PanoramaData {
    std::vector<CQVDBID> ids;
    std::vector<std::vector<unsigned char>> pictures;
};

PanoramaData& ThePanorama() {
    static PanoramaData* p = [] {
        auto* data = new PanoramaData;
        TheData();  // the base library and the store component
        tamor_datagen::StreetPanorama pano;
        pano.id = "S0-0";
        pano.northDir = 30;
        CQVSDQuery front;
        if (!front.SetCurrentID(CVString(pano.id.c_str()))) std::abort();
        const CVRect all(0, 180, 360, 0);
        CQVDBIDArray ids;
        if (!front.GetTileIDs(3, &all, ids, 0, 0) || ids.GetSize() != 8) std::abort();
        for (int i = 0; i < ids.GetSize(); ++i) {
            data->ids.push_back(ids[i]);
            data->pictures.push_back(tamor_datagen::PanoramaTileJpeg(pano, 3, ids[i].row, ids[i].column));
        }
        return data;
    }();
    return *p;
}

void BM_PanoramaStoreLoad8(benchmark::State& state) {
    Data& d = TheData();
    PanoramaData& p = ThePanorama();
    CQVSDCache cache;
    cache.SetLimit(1);
    CQVSDDataTMP tiles;
    if (!tiles.Init(CVString((d.dir + "/tmp/").c_str()), CVString(), &d.catalogue, &d.buffer, &cache, 2, 2000, 1 << 26))
        std::abort();
    IVDataStorageInterface* store = tiles.GetStore();
    if (!store) std::abort();
    for (auto _ : state) {
        // As a pass of the tile store keeps its replies: the earlier record
        // of each key replaced, all of them in one transaction.
        store->BeginBatch();
        for (std::size_t i = 0; i < p.ids.size(); ++i) {
            CVString key;
            p.ids[i].GetSDCacheKey(key);
            if (store->Exists(key)) store->Remove(key);
            if (!store->Put(key, p.pictures[i].data(), static_cast<int>(p.pictures[i].size()))) std::abort();
        }
        store->Commit();
        for (const CQVDBID& id : p.ids)
            if (!tiles.LoadImageEntity(id)) std::abort();
    }
}
BENCHMARK(BM_PanoramaStoreLoad8)->Unit(benchmark::kMillisecond);

void BM_PanoramaJpegDecode8(benchmark::State& state) {
    PanoramaData& p = ThePanorama();
    for (auto _ : state) {
        for (const auto& picture : p.pictures) {
            int size = static_cast<int>(picture.size()), w = 0, h = 0, bpp = 0;
            unsigned char* pixels = _tamor_vi::VOSJpegDecode(picture.data(), &size, &w, &h, &bpp);
            if (!pixels) std::abort();
            VFREE(pixels);
        }
    }
}
BENCHMARK(BM_PanoramaJpegDecode8)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    tamor_bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    tamor_bench::PrintRatios(reporter, {{"BM_ReplyStoreLoad30", "BM_JpegDecode30"}}, "ms per tile", 30 * 1000);
    tamor_bench::PrintRatios(reporter, {{"BM_QueryIDs500", "BM_SortIDs500"}}, "us per view");
    tamor_bench::PrintRatios(reporter, {{"BM_PanoramaTileIds", "BM_PanoramaPlainSort"}}, "us per panorama");
    tamor_bench::PrintRatios(reporter, {{"BM_PanoramaStoreLoad8", "BM_PanoramaJpegDecode8"}}, "ms per tile", 8 * 1000);
    benchmark::Shutdown();
    return 0;
}
