// The route layer of the whole route with road conditions (a 10,000-point
// route cut into pieces of at most 201 points, twice) and the rectangles
// ahead of the car, against copying the route's points into one bundle
// array, measured in the same run.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/BenchRatios.h"
#include "engine/guidance/util/NaviMem.h"
#include "logic/src/navi_logic_guidance.h"

namespace {

using namespace navi;

constexpr int kPoints = 10000;
constexpr int kItems = 500;  // turn-list items, 20 shape points and 100 m apart

// One control object whose route table is filled directly, with no route calculation behind it;
// the benchmarks below all read this same object.
struct Guidance {
    void* handle = nullptr;
    CNaviGuidanceControl* ctl = nullptr;
    Guidance() {
        _NL_Guidance_InitParam_t param;
        std::memset(&param, 0, sizeof param);
        NL_Guidance_Create(&param, &handle);
        ctl = static_cast<CNaviGuidanceControl*>(handle);
        ctl->m_RouteMutex.Lock();
        _NL_RouteEntry_t& e = ctl->m_RouteTable[0];
        e.nCalcMode = 1;
        for (int i = 0; i < kPoints; ++i) {
            // x grows by 100 a point while y climbs from 0 to 490 and drops back every 50 points,
            // so the line is not straight.
            _NE_Pos_t p{1280000000.0 + i * 100, 469000000.0 + (i % 50) * 10};
            e.arrShape.Add(p);
        }
        e.info.count = kItems;
        e.info.items =
            static_cast<_NE_RouteInfoItem_t*>(NMalloc(sizeof(_NE_RouteInfoItem_t) * kItems, __FILE__, __LINE__));
        for (int i = 0; i < kItems; ++i) {
            e.info.items[i].kind = 1;
            // Item i starts at shape point 20 * i; the last, 499, lands on 9980, inside the 10,000
            // points.
            e.info.items[i].shapeIndex = i * (kPoints / kItems);
            e.info.items[i].pos = {115.0 + i * 0.0009, 39.0 + (i % 3) * 0.0002};
            e.info.items[i].length = 100;
        }
        // Same slot and calc mode as the route entry above.
        ctl->m_ITSDataTable[0].nCalcMode = 1;
        for (int j = 1; j <= 40; ++j) {
            // Multiplying before dividing puts the last entry on the final point: j = 1 gives 249
            // and j = 40 gives 9999, where 40 steps of 249 would stop at 9960. The second value
            // cycles 1, 2, 3, 0, so neighbouring entries differ.
            _NE_RoadCondition_Item_t it{j * (kPoints - 1) / 40, j % 4};
            ctl->m_ITSDataTable[0].m_arrITSRoute.Add(it);
        }
        ctl->m_nCarIndex = 0;
        ctl->m_RouteMutex.Unlock();
        ctl->m_bViewAll = 1;
        ctl->m_bRouteSelected = 1;
    }
    ~Guidance() { NL_Guidance_Release(handle); }
};

// Built on the first call; each benchmark calls it before its loop, which keeps the setup out of
// the timing.
Guidance& Shared() {
    static Guidance g;
    return g;
}

void BM_Baseline_CopyPoints(benchmark::State& state) {
    Guidance& g = Shared();
    for (auto _ : state) {
        _tamor_vi::CVBundle bundle;
        _tamor_vi::CVArray<_tamor_vi::CVBundle, _tamor_vi::CVBundle&> points;
        // Held for the whole copy, as shape is a reference into the table.
        g.ctl->m_RouteMutex.Lock();
        const NL_ShapeArray& shape = g.ctl->m_RouteTable[0].arrShape;
        points.SetSize(shape.GetSize());
        for (int i = 0; i < shape.GetSize(); ++i) {
            // The largest x, 1280999900, still fits a 32-bit int.
            points[i].SetInt("x", static_cast<int>(shape[i].x));
            points[i].SetInt("y", static_cast<int>(shape[i].y));
        }
        g.ctl->m_RouteMutex.Unlock();
        bundle.SetBundleArray("dataset", points);
        benchmark::DoNotOptimize(bundle);
    }
}
BENCHMARK(BM_Baseline_CopyPoints)->Unit(benchmark::kMillisecond);

void BM_RouteLayerViewAll(benchmark::State& state) {
    Guidance& g = Shared();
    for (auto _ : state) {
        // Set before every call, so each iteration starts from the same flag whatever the last
        // call left in it.
        g.ctl->m_bDataUpdate = 1;
        _tamor_vi::CVBundle bundle;
        NL_Guidance_GetNaviRouteLayerData(g.handle, 2, &bundle);
        benchmark::DoNotOptimize(bundle);
    }
}
BENCHMARK(BM_RouteLayerViewAll)->Unit(benchmark::kMillisecond);

void BM_RouteAheadRects(benchmark::State& state) {
    Guidance& g = Shared();
    for (auto _ : state) {
        // A new array each time, so no rectangles carry over between iterations.
        NL_RectArray rects;
        NL_Guidance_GetRouteAheadRects(g.handle, 10000, 200, &rects);
        benchmark::DoNotOptimize(rects.GetSize());
    }
}
BENCHMARK(BM_RouteAheadRects)->Unit(benchmark::kMillisecond);

}  // namespace

// The strings must match the benchmark function names, measured one first and its baseline second.
int main(int argc, char** argv) {
    return tamor_bench::RunWithRatios(
        argc, argv,
        {{"BM_RouteLayerViewAll", "BM_Baseline_CopyPoints"}, {"BM_RouteAheadRects", "BM_Baseline_CopyPoints"}});
}
