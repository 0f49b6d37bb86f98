// Listing 1,000 favourites in pinyin order: one GetItemByIndex per item (a
// query of its own each, as the favourites pages walk the list) against the
// baseline of one GetAllItem and a sort by initials in memory, measured in
// the same run. Prints the absolute times and the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchRatios.h"
#include "engine/userdata/favorite/navi_engine_favorite.h"
#include "tools/datagen/Rng.h"
#include "vi/vos/VOS.h"

namespace {

namespace fav = navi_engine_favorite;

constexpr int kItems = 1000;

// A database of kItems favourites of kind 1 with Chinese, Latin and mixed
// names, made once per run.
fav::CNaviEngineFavoriteIF* Store() {
    static fav::CNaviEngineFavoriteIF* store = nullptr;
    if (store) return store;
    _tamor_vi::VOSInit();
    const std::string dir = std::string(TAMOR_BENCH_DATA_DIR) + "/favorites";
    std::remove((dir + "/favpoi.sdb").c_str());
    fav::_NE_Favorite_InitParam_t p{};
    for (size_t i = 0; i < dir.size() && i < 255; ++i) p.szRootPath[i] = static_cast<unsigned char>(dir[i]);
    store = fav::CNaviEngineFavoriteIF::Create(&p);
    // Common characters across the letters' ranges.
    static const char16_t kChars[] = u"安北长东饿发广和江开乐美南欧平青人上天王西杨中";
    tamor_datagen::Rng rng(54);
    for (int i = 0; i < kItems; ++i) {
        fav::_NE_Favorite_POIItem_t it;
        std::memset(&it, 0, sizeof it);
        it.id = static_cast<uint32_t>(i + 1);
        it.type = 1;
        it.position = {static_cast<uint32_t>(11600000 + i), static_cast<uint32_t>(3990000 + i)};
        const int len = 2 + static_cast<int>(rng.Next() % 6);
        for (int k = 0; k < len; ++k)
            it.name[k] = (i % 10 == 0) ? static_cast<unsigned short>('a' + rng.Next() % 26)
                                       : static_cast<unsigned short>(kChars[rng.Next() % 23]);
        store->AddItem(&it);
    }
    return store;
}

void BM_Baseline_GetAllItemAndSort(benchmark::State& state) {
    fav::CNaviEngineFavoriteIF* s = Store();
    std::vector<fav::_NE_Favorite_POIItem_t> items(kItems);
    for (auto _ : state) {
        unsigned n = kItems;
        if (s->GetAllItem(1, items.data(), &n) != 1) state.SkipWithError("GetAllItem failed");
        std::vector<std::pair<std::string, unsigned>> keys;
        keys.reserve(n);
        for (unsigned i = 0; i < n; ++i) keys.push_back({fav::FavoriteInitials(items[i].name), i});
        std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        benchmark::DoNotOptimize(keys.data());
    }
}
BENCHMARK(BM_Baseline_GetAllItemAndSort)->Unit(benchmark::kMillisecond);

void BM_GetItemByIndex(benchmark::State& state) {
    fav::CNaviEngineFavoriteIF* s = Store();
    fav::_NE_Favorite_POIItem_t it;
    for (auto _ : state) {
        for (unsigned i = 0; i < static_cast<unsigned>(kItems); ++i)
            if (s->GetItemByIndex(1, i, &it) != 1) state.SkipWithError("GetItemByIndex failed");
        benchmark::DoNotOptimize(it);
    }
}
BENCHMARK(BM_GetItemByIndex)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return tamor_bench::RunWithRatios(argc, argv, {{"BM_GetItemByIndex", "BM_Baseline_GetAllItemAndSort"}}, "time (ms)",
                                      1000);
}
