// A category search round a point as the pages run it: one search
// operation of 512 records queued on the search proxy, run on its own
// worker under the search lock, its records turned into place values and
// its report handed back on the main queue.
//
// Baseline in the same run: the bare flat call NL_Search_SearchPoiByCircle
// with the same circle, category and count.
//
// The province's search data is the keyword benchmarks' (SearchProvince.h).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/logiccalls/NaviLogicCalls.h"
#include "app/search/QNaviSearchOperation.h"
#include "app/search/QNaviSearchProxy.h"
#include "bench/BenchRatios.h"
#include "bench/SearchProvince.h"
#include "logic/src/navi_logic_search_if.h"
#include "platform/dispatch/MainQueue.h"
#include "tools/datagen/PoiModel.h"

namespace {

using namespace navi;

constexpr int kRecords = 512;

struct Data {
    bool ok = false;
    void* handle = nullptr;
    int app = -1;      // the application's number of the province
    int category = 0;  // the category with the most POIs
    _NL_Search_CircleRegion_t circle{};
};

Data& Province() {
    static Data d = [] {
        Data out;
        // The category: the one most POIs hold. The circle: round the middle
        // of them, holding the nearest 600 (more than the 512 asked for).
        std::map<int, std::vector<tamor_datagen::Pt>> byCategory;
        const tamor_bench::SearchProvince province = tamor_bench::OpenSearchProvince(
            [&](const tamor_datagen::ModelPoi& p) { byCategory[p.category].push_back(p.view); });
        if (!province.handle) return out;
        const auto most = std::max_element(byCategory.begin(), byCategory.end(), [](const auto& a, const auto& b) {
            return a.second.size() < b.second.size();
        });
        if (most == byCategory.end() || most->second.size() < 600) {
            std::fprintf(stderr, "no category with 600 POIs\n");
            return out;
        }
        const std::vector<tamor_datagen::Pt>& at = most->second;
        int64_t sx = 0, sy = 0;
        for (const auto& p : at) sx += p.x, sy += p.y;
        const int32_t cx = static_cast<int32_t>(sx / static_cast<int64_t>(at.size()));
        const int32_t cy = static_cast<int32_t>(sy / static_cast<int64_t>(at.size()));
        std::vector<int64_t> d2;
        for (const auto& p : at) d2.push_back((int64_t(p.x) - cx) * (p.x - cx) + (int64_t(p.y) - cy) * (p.y - cy));
        std::nth_element(d2.begin(), d2.begin() + 599, d2.end());
        out.circle = _NL_Search_CircleRegion_t{{cx, cy}, static_cast<uint32_t>(std::sqrt(double(d2[599]))) + 1};
        out.category = most->first;
        out.handle = province.handle;
        out.app = province.app;
        out.ok = true;
        return out;
    }();
    return d;
}

// The screens' table over the benchmark's search handle, offline.
NaviLogicCalls& Calls() {
    static NaviLogicCalls calls = [] {
        NaviLogicCalls c = defaultNaviLogicCalls();
        c.getSearchHandle = [] { return Province().handle; };
        c.currentSearchHandle = [] { return Province().handle; };
        c.getSearchMode = [] { return 0; };
        return c;
    }();
    return calls;
}

struct Report : QNaviSearchOperationDelegate {
    int reports = 0, records = 0, code = 0;
    void searchFinished(QNaviSearchOperation* op) override { Take(op); }
    void searchFailed(QNaviSearchOperation* op) override { Take(op); }
    void Take(QNaviSearchOperation* op) {
        ++reports;
        auto out = op->result<QNaviSearchPoiByCircleOutParam>();
        code = out ? out->resultCode : 0;
        records = out && out->poiArray ? static_cast<int>(out->poiArray->size()) : 0;
    }
};

void BM_ProxyCircleSearch(benchmark::State& state) {
    Data& d = Province();
    if (!d.ok) return state.SkipWithError("no search data");
    setNaviLogicCalls(&Calls());
    Report report;
    for (auto _ : state) {
        auto in = std::make_shared<QNaviSearchPoiByCircleInParam>();
        in->nDistrictID = d.app;
        in->circleRegion = std::make_shared<QMSearchCircleRegion>(&d.circle);
        in->typeIDArray = {d.category};
        in->enSortType = 1;
        in->unPoiCnt = kRecords;
        const int before = report.reports;
        QNaviSearchProxy::sharedProxy()->addOperation(std::make_shared<QNaviSearchOperation>(in, &report));
        if (!tamor_platform::MainQueue::RunUntil([&] { return report.reports > before; }, 60000))
            return state.SkipWithError("no report");
        if (report.code != kQNaviSearchSucceeded) return state.SkipWithError("search failed");
    }
    setNaviLogicCalls(nullptr);
    state.counters["results"] = report.records;
    state.counters["radius_1e5deg"] = d.circle.radius;
}
BENCHMARK(BM_ProxyCircleSearch)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FlatCircleSearch(benchmark::State& state) {
    Data& d = Province();
    if (!d.ok) return state.SkipWithError("no search data");
    std::vector<_NE_Search_POIInfo_t> out(kRecords);
    const int types[] = {d.category};
    int found = 0;
    for (auto _ : state) {
        int count = kRecords;
        if (NL_Search_SearchPoiByCircle(d.handle, d.app, &d.circle, types, 1, 1, &count, out.data()) != 0)
            return state.SkipWithError("search failed");
        found = count;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["results"] = found;
}
BENCHMARK(BM_FlatCircleSearch)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return tamor_bench::RunWithRatios(argc, argv, {{"BM_ProxyCircleSearch", "BM_FlatCircleSearch"}}, "time (ms)", 1e3);
}
