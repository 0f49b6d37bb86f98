// The flat API's circle search by name: a keyword of many POIs within a
// circle over a generated province (route district 1), asked for 600 results
// with the distance sort, so the search works with its full 512 candidates,
// keeps those inside the circle and sorts them nearest first.
//
// Baseline in the same run: the search manager's SearchByName alone over the
// circle's square with the same 512 candidates (what the flat call asks of
// it before it filters and sorts).
//
// The province's search data is written once and cached under the benchmark
// data folder.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchRatios.h"
#include "bench/SearchProvince.h"
#include "engine/search/src/NaviEngineSearchIF.h"
#include "engine/search/src/SearchDistrictTable.h"
#include "logic/src/navi_logic_search_if.h"
#include "tools/datagen/PoiModel.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/SearchDataWriter.h"
#include "tools/datagen/SegmenterModelWriter.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VLog.h"

namespace {

using namespace navi;

const char kWord[] = "便利店";  // UTF-8

struct Data {
    bool ok = false;
    void* handle = nullptr;
    navi_engine_search::CNaviEngineSearchIF* manager = nullptr;
    int engineId = 0;
    int app = -1;  // the application's number of the province
    _NL_Search_CircleRegion_t circle{};
    navi_engine_search::_NE_Search_Rect_t square{};
    char wordGbk[16] = {};
    int matches = 0;   // POIs of the model whose name holds the word
    std::string word;  // UTF-8
    std::vector<unsigned short> wide;
};

Data& Province() {
    static Data d = [] {
        Data out;
        // The word: a category word many POIs hold. The circle: around the
        // middle of those POIs, holding the nearest 1,500 of them.
        std::vector<tamor_datagen::Pt> at;
        const tamor_bench::SearchProvince province = tamor_bench::OpenSearchProvince([&](const auto& p) {
            if (p.name.find(kWord) != std::string::npos) at.push_back(p.view);
        });
        if (!province.handle) return out;
        out.handle = province.handle;
        out.engineId = province.engineId;
        out.app = province.app;
        out.manager = static_cast<_NL_Search_Handle_t*>(out.handle)->manager;
        int64_t sx = 0, sy = 0;
        if (at.size() < 1500) {
            std::fprintf(stderr, "only %zu POIs hold the word\n", at.size());
            return out;
        }
        for (const auto& p : at) sx += p.x, sy += p.y;
        const int32_t cx = static_cast<int32_t>(sx / static_cast<int64_t>(at.size()));
        const int32_t cy = static_cast<int32_t>(sy / static_cast<int64_t>(at.size()));
        std::vector<int64_t> d2;
        for (const auto& p : at) d2.push_back((int64_t(p.x) - cx) * (p.x - cx) + (int64_t(p.y) - cy) * (p.y - cy));
        std::nth_element(d2.begin(), d2.begin() + 1499, d2.end());
        const uint32_t radius = static_cast<uint32_t>(std::sqrt(double(d2[1499]))) + 1;
        out.circle = _NL_Search_CircleRegion_t{{cx, cy}, radius};
        out.square = {{cx - int32_t(radius), cy - int32_t(radius)}, {cx + int32_t(radius), cy + int32_t(radius)}};
        out.matches = static_cast<int>(at.size());
        out.word = kWord;

        out.wide.assign(out.word.size() + 1, 0);
        const int units = _tamor_vi::CVCMMap::Utf8ToUnicode(reinterpret_cast<const unsigned char*>(out.word.data()),
                                                            static_cast<int>(out.word.size()), out.wide.data(),
                                                            static_cast<int>(out.word.size()));
        out.wide[static_cast<std::size_t>(units)] = 0;
        _tamor_vi::CVCMMap::WideCharToMultiByte(0, out.wide.data(), units,
                                                reinterpret_cast<unsigned char*>(out.wordGbk), 15);
        out.ok = true;
        return out;
    }();
    return d;
}

void BM_NLCircleSearchSorted(benchmark::State& state) {
    Data& d = Province();
    if (!d.ok) return state.SkipWithError("no search data");
    std::vector<_NE_Search_POIInfo_t> out(600);
    int found = 0;
    for (auto _ : state) {
        int count = 600;
        if (NL_Search_SearchByName(d.handle, d.app, &d.circle, d.wordGbk, 1, &count, out.data()) != 0)
            return state.SkipWithError("search failed");
        found = count;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["results"] = found;
    state.counters["radius_1e5deg"] = d.circle.radius;
    state.counters["word_pois"] = d.matches;
}
BENCHMARK(BM_NLCircleSearchSorted)->Unit(benchmark::kMillisecond);

void BM_ManagerSearchByName(benchmark::State& state) {
    Data& d = Province();
    if (!d.ok) return state.SkipWithError("no search data");
    std::vector<_NE_Search_POIInfo_t> out(NL_Search_MaxWorking);
    int found = 0;
    for (auto _ : state) {
        int count = NL_Search_MaxWorking;
        if (d.manager->SearchByName(d.engineId << 16, &d.square, nullptr, 0, d.wide.data(), &count, out.data()) != 0)
            return state.SkipWithError("search failed");
        found = count;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["results"] = found;
}
BENCHMARK(BM_ManagerSearchByName)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return tamor_bench::RunWithRatios(argc, argv, {{"BM_NLCircleSearchSorted", "BM_ManagerSearchByName"}}, "time (ms)",
                                      1e3);
}
