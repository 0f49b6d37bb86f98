// One position cycle of the navigation engine: the engine thread's handling
// of one inbound location result while guiding (matching, the guide status,
// the over-speed judge, the guidance cycle and the publishing of its events,
// the vehicle refresh and the vehicle information, with the logic layer's
// callback fetching every message), one fix a second along the planned trip
// across the generated city (CityTrip.h), stepped on the manual clock. The
// baseline, measured per fix in the same run, is the nearest-link projection
// of the fix over the route links near it. Prints the median and the maximum
// per fix of both and their ratios; the aim is well under 1 ms per fix.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/CityTrip.h"
#include "devkit/engine/SteppedDrive.h"
#include "engine/guidance/navi_control/src/NaviEngineControl.h"
#include "engine/guidance/util/NaviLog.h"
#include "platform/clock/ProcessClock.h"

namespace {

using namespace navi;
using tamor_bench::Trip;

struct Figures {
    double medianNs = 0, maxNs = 0, baseMedianNs = 0, baseMaxNs = 0;
    size_t fixes = 0, slowest = 0;
    bool ran = false;
};
Figures g_figures;

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

_NE_RouteNode_t NodeAt(const _NE_Pos_t& p) {
    _NE_RouteNode_t n;
    std::memset(&n, 0, sizeof n);
    n.type = 1;
    n.wayPos.pos = p;
    return n;
}

void BM_PositionCycle(benchmark::State& state) {
    Trip& t = tamor_bench::GetTrip();
    if (!t.ok) {
        state.SkipWithError("the city trip could not be planned");
        for (auto _ : state) {
        }
        return;
    }
    const std::vector<_Location_Result_t> fixes = tamor_bench::Fixes(t, -1);
    const std::vector<tamor_bench::Link> links = tamor_bench::RouteLinks(*t.route);
    std::vector<double> ours, base;
    double sink = 0;
    for (auto _ : state) {
        tamor_platform::ManualClockScope clock(10000000);
        tamor_devkit::LogicLayerHarness harness;
        harness.SetForwardAll(true);
        harness.SetSink([&sink](const tamor_devkit::LogicMessage& m) { sink += m.record.id; });
        _NE_InitParam_t param;
        tamor_devkit::FillGeneratedInitParam(&harness, &param, t.dir);
        auto* engine = static_cast<CNaviEngineControl*>(CNaviEngineGuidanceIF::Create(&param));
        if (!engine) {
            state.SkipWithError("the engine cannot be created");
            break;
        }
        harness.SetEngine(engine);
        engine->StartStepped();
        // The logic layer's calling order, for the trip the benchmark planned.
        engine->SetCalcMode(1);
        engine->RunCycle();
        const _NE_RouteNode_t start = NodeAt(t.from);
        engine->SetStartPos(&start);
        CRouteNodeArray dests;
        _NE_RouteNode_t dest = NodeAt(t.to);
        dests.Add(dest);
        engine->SetDests(&dests);
        int id = 0;
        const _NE_CalcRouteTime_t time{1, 9, 0};
        engine->CalcRoute(&id, &time, 0);
        engine->RunCycle();
        engine->SelectRoute(1);
        engine->RunCycle();
        engine->SetLocateMode(1);
        engine->StartRouteGuide();
        engine->RunCycle();
        _NE_NaviStatus_t status{};
        engine->GetNaviStatus(&status);
        if (status.guideState != 2) {
            state.SkipWithError("guidance did not start on the city trip");
            CNaviEngineGuidanceIF::Release(engine);
            break;
        }
        ours.clear();
        base.clear();
        for (_Location_Result_t r : fixes) {
            tamor_platform::ProcessClock::Advance(1000);
            r.changes = 4;
            r.item.tick = NGetTickCount();
            _Navi_Message_t msg;
            std::memset(&msg, 0, sizeof msg);
            msg.type = kInLocation;
            msg.payload.location = r;
            engine->PostMessage(&msg);
            const auto t0 = std::chrono::steady_clock::now();
            engine->RunCycle();
            const auto t1 = std::chrono::steady_clock::now();
            sink += tamor_bench::Nearest(links, _NE_Pos_t{r.item.x, r.item.y});
            const auto t2 = std::chrono::steady_clock::now();
            ours.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
            base.push_back(std::chrono::duration<double, std::nano>(t2 - t1).count());
        }
        engine->Stop();
        CNaviEngineGuidanceIF::Release(engine);
    }
    benchmark::DoNotOptimize(sink);
    if (ours.empty()) return;
    g_figures.ran = true;
    g_figures.fixes = ours.size();
    g_figures.medianNs = Median(ours);
    const auto slowest = std::max_element(ours.begin(), ours.end());
    g_figures.maxNs = *slowest;
    g_figures.slowest = static_cast<size_t>(slowest - ours.begin()) + 1;
    g_figures.baseMedianNs = Median(base);
    g_figures.baseMaxNs = *std::max_element(base.begin(), base.end());
    state.counters["fixes"] = static_cast<double>(ours.size());
    state.counters["median_ns"] = g_figures.medianNs;
    state.counters["max_ns"] = g_figures.maxNs;
    state.counters["base_median_ns"] = g_figures.baseMedianNs;
    state.counters["base_max_ns"] = g_figures.baseMaxNs;
}

BENCHMARK(BM_PositionCycle)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_figures.ran) return 0;
    const Figures& f = g_figures;
    std::printf("\nper fix (%zu fixes, us)   %12s %12s\n", f.fixes, "median", "maximum");
    std::printf("%-26s %12.2f %12.2f\n", "position cycle", f.medianNs / 1e3, f.maxNs / 1e3);
    std::printf("%-26s %12.2f %12.2f\n", "nearest-link projection", f.baseMedianNs / 1e3, f.baseMaxNs / 1e3);
    std::printf("%-26s %12.2f %12.2f\n", "x baseline", f.baseMedianNs > 0 ? f.medianNs / f.baseMedianNs : 0,
                f.baseMaxNs > 0 ? f.maxNs / f.baseMaxNs : 0);
    std::printf("the slowest cycle: fix %zu of %zu\n", f.slowest, f.fixes);
    std::fflush(stdout);
    return 0;
}
