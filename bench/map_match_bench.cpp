// CMapMatch::Match per fix along a planned route across the generated city
// (CityTrip.h), against a baseline measured in the same run: the
// nearest-link projection of the fix over the route links near it. Two
// drives: along the route, and one that runs off it straight on mid-way,
// which makes road matching grow and score the road tree.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench/CityTrip.h"
#include "engine/guidance/map_match/src/MMConfig.h"
#include "engine/guidance/map_match/src/MapMatch.h"
#include "engine/guidance/util/NaviLog.h"
#include "platform/clock/ProcessClock.h"

namespace {

using namespace navi;
using tamor_bench::GetTrip;
using tamor_bench::Link;
using tamor_bench::Nearest;
using tamor_bench::RouteLinks;
using tamor_bench::RunOffPoint;
using tamor_bench::Trip;

void Drive(benchmark::State& state, bool runOff) {
    Trip& t = GetTrip();
    if (!t.ok) {
        state.SkipWithError("the city trip could not be planned");
        for (auto _ : state) {
        }
        return;
    }
    const std::vector<_Location_Result_t> fixes = tamor_bench::Fixes(t, runOff ? RunOffPoint(t) : -1);
    const std::vector<Link> links = RouteLinks(*t.route);
    CMMConfig config;
    CMapMatch matcher;
    tamor_platform::ManualClockScope clock(10000);
    double oursNs = 0, baseNs = 0, sink = 0;
    int yaws = 0;
    for (auto _ : state) {
        matcher.Init(&config);
        matcher.SetRoutePlan(&t.plan);
        matcher.SetRoute(t.route);
        yaws = 0;
        oursNs = baseNs = 0;
        for (_Location_Result_t f : fixes) {
            tamor_platform::ProcessClock::Advance(1000);
            f.item.tick = NGetTickCount();
            _Match_Result_t out;
            auto t0 = std::chrono::steady_clock::now();
            matcher.Match(&f, &out);
            auto t1 = std::chrono::steady_clock::now();
            sink += Nearest(links, _NE_Pos_t{f.item.x, f.item.y});
            auto t2 = std::chrono::steady_clock::now();
            oursNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
            baseNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
            yaws += out.state == 1 || out.state == 2;
        }
    }
    benchmark::DoNotOptimize(sink);
    const double n = static_cast<double>(fixes.size());
    state.counters["fixes"] = n;
    state.counters["route_links"] = static_cast<double>(links.size());
    state.counters["yaw_fixes"] = yaws;
    state.counters["ours_ns_per_fix"] = oursNs / n;
    state.counters["base_ns_per_fix"] = baseNs / n;
    state.counters["ratio"] = baseNs > 0 ? oursNs / baseNs : 0;
}

void BM_MatchOnRoute(benchmark::State& state) { Drive(state, false); }
void BM_MatchRunOff(benchmark::State& state) { Drive(state, true); }

BENCHMARK(BM_MatchOnRoute)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MatchRunOff)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
