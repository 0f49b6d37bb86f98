// The places pages' costs: the favourites model's full list (two engine
// reads of a 400-record buffer, the conversion and the sort by initials)
// and its identity check (a full list each time) with 400 favourites in the
// SQLite store, against the baseline of one NL_Favorite_GetAllItem into a
// buffer; and the category table built from a 5,000-line catalogue file
// against reading it from its cache. Measured in the same run; prints the
// absolute times and the ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/logiccalls/NaviLogicCalls.h"
#include "app/search/QFavoriteModel.h"
#include "app/search/QSearchManager.h"
#include "bench/BenchRatios.h"
#include "engine/guidance/util/NaviText.h"
#include "logic/src/navi_logic_def.h"
#include "logic/src/navi_logic_favorite.h"
#include "vi/vos/VOS.h"

namespace {

namespace fav = navi_engine_favorite;

constexpr unsigned kFavorites = 400;
constexpr int kCatalogLines = 5000;

void* g_handle = nullptr;
NaviLogicCalls g_calls;

// The store with 400 favourites of types 1 and 2 under Chinese and Latin
// names, and the screens' table pointed at it; made once per run.
void* Favorites() {
    if (g_handle) return g_handle;
    _tamor_vi::VOSInit();
    const std::string dir = std::string(TAMOR_BENCH_DATA_DIR) + "/places";
    std::filesystem::create_directories(dir);
    std::filesystem::remove(dir + "/favpoi.sdb");
    navi::_NL_SubSys_InitParam_t p;
    std::memset(&p, 0, sizeof p);
    navi::NUtf8ToWide(dir.c_str(), p.szDataPath, navi::NL_DataPathUnits);
    if (navi::NL_Favorite_Create(&p, &g_handle) != 0) return nullptr;
    static const char* const kWords[] = {"安定门", "北海", "崇文门", "东直门", "Fuxing", "广安门", "和平里", "建国门"};
    for (unsigned i = 0; i < kFavorites; ++i) {
        QFavoriteItem item;
        item.poiID = i + 1;
        item.poiType = i % 5 == 0 ? 2 : 1;
        item.poiName = std::string(kWords[i % 8]) + std::to_string(i);
        item.address = "长安街" + std::to_string(i) + "号";
        item.poiLocation = {11600000u + i, 3990000u + i};
        const fav::_NE_Favorite_POIItem_t r = QFavoriteModel::objectToStruct(item);
        navi::NL_Favorite_AddItem(g_handle, &r);
    }
    g_calls = defaultNaviLogicCalls();
    g_calls.getFavoriteHandle = [] { return g_handle; };
    setNaviLogicCalls(&g_calls);
    return g_handle;
}

void BM_Baseline_GetAllItem(benchmark::State& state) {
    void* h = Favorites();
    std::vector<fav::_NE_Favorite_POIItem_t> buffer(kFavorites);
    for (auto _ : state) {
        unsigned n = kFavorites;
        if (navi::NL_Favorite_GetAllItem(h, 3, buffer.data(), &n) != 0 || n != kFavorites)
            state.SkipWithError("GetAllItem failed");
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_Baseline_GetAllItem)->Unit(benchmark::kMillisecond);

void BM_GetAllFavorite(benchmark::State& state) {
    Favorites();
    QFavoriteModel model;
    for (auto _ : state) {
        const auto list = model.getAllFavorite();
        if (list.size() != kFavorites) state.SkipWithError("not every favourite listed");
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_GetAllFavorite)->Unit(benchmark::kMillisecond);

void BM_IsPoiFavorited(benchmark::State& state) {
    Favorites();
    QFavoriteModel model;
    auto probe = std::make_shared<QFavoriteItem>();
    probe->poiName = "建国门399";
    probe->poiLocation = {11600399u, 3990399u};
    for (auto _ : state)
        if (!model.isPoiFavorited(probe)) state.SkipWithError("not found");
}
BENCHMARK(BM_IsPoiFavorited)->Unit(benchmark::kMillisecond);

std::string CatalogDir() { return std::string(TAMOR_BENCH_DATA_DIR) + "/places"; }

// A catalogue of 5,000 lines, made once per run.
std::string CatalogFile() {
    static std::string path;
    if (!path.empty()) return path;
    std::filesystem::create_directories(CatalogDir());
    path = CatalogDir() + "/catalogStorage.dat";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < kCatalogLines; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%X\t类别%d\n", 0x0800 + i, i);
        out << line;
    }
    return path;
}

void BM_CatalogFromFile(benchmark::State& state) {
    const std::string file = CatalogFile(), cache = CatalogDir() + "/fromfile.plist";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(cache);
        QSearchManager m;
        m.catalogFilePath = file;
        m.catalogCachePath = cache;
        state.ResumeTiming();
        const auto* table = m.catalogStorage();
        if (!table || table->size() != kCatalogLines) state.SkipWithError("catalogue not read");
    }
}
BENCHMARK(BM_CatalogFromFile)->Unit(benchmark::kMillisecond);

void BM_Baseline_CatalogFromCache(benchmark::State& state) {
    const std::string file = CatalogFile(), cache = CatalogDir() + "/cache.plist";
    {
        QSearchManager m;
        m.catalogFilePath = file;
        m.catalogCachePath = cache;
        m.catalogStorage();
    }
    for (auto _ : state) {
        state.PauseTiming();
        QSearchManager m;
        m.catalogFilePath = CatalogDir() + "/missing.dat";  // only the cache can answer
        m.catalogCachePath = cache;
        state.ResumeTiming();
        const auto* table = m.catalogStorage();
        if (!table || table->size() != kCatalogLines) state.SkipWithError("cache not read");
    }
}
BENCHMARK(BM_Baseline_CatalogFromCache)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return tamor_bench::RunWithRatios(argc, argv,
                                      {{"BM_GetAllFavorite", "BM_Baseline_GetAllItem"},
                                       {"BM_IsPoiFavorited", "BM_Baseline_GetAllItem"},
                                       {"BM_CatalogFromFile", "BM_Baseline_CatalogFromCache"}},
                                      "time (ms)", 1000);
}
