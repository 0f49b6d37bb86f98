// One guidance cycle per fix (CRouteGuide::UpdateVehicle and popping its
// events) along a route of about 1,000 km with about 5,000 guide
// informations, against two baselines measured in the same run: a per-fix
// scan of every guide information ahead of the vehicle (what guidance
// without its windows of guide points would have to do), and the same
// guidance cycle on a route of 10 km with 50 guide informations (a fix
// should cost the same whatever the route's length). The drive is made
// five times and each fix keeps its shortest time, so that a fix the
// machine happened to interrupt does not stand as the maximum. Prints the
// median and the maximum time per fix and their ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "devkit/routemodel/RouteBuilder.h"
#include "engine/guidance/driver_guide/src/routeguide.h"
#include "engine/guidance/driver_guide/src/routeguide_director.h"
#include "engine/guidance/map_match/src/MapMatch.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLongSteps = 1000;  // 1 km each
constexpr int kShortSteps = 10;
constexpr double kFixStep = 25.0;  // metres between fixes

// Steps of two 500 m links; each step has a turn, lanes, a camera, a
// speed-limit stretch and a road name: five guide informations a step.
tamor_devkit::RoutePtr MakeRoute(int steps) {
    tamor_devkit::RouteBuilder b(100.0, 30.0);
    for (int s = 0; s < steps; ++s) {
        const double north = s % 2 ? 0 : 500;
        b.Step(s % 3 ? "G4" : "S12")
            .Link({{250, north / 2}, {250, north / 2}})
            .Class(s % 4 == 0 ? 0 : 2)
            .Link({{500, 0}})
            .Guide(navi::kGuideLane, 0, 1,
                   [](navi::CGuideInfo& g) {
                       g.data.lane.laneCount = 3;
                       g.data.lane.laneBitsLow = 0x148;
                       g.data.lane.laneTurn = 1;
                   })
            .Guide(navi::kGuidePointSpeed, 0, 1,
                   [](navi::CGuideInfo& g) {
                       g.data.pointSpeed.subtype = 1;
                       g.data.pointSpeed.speed = 80;
                       g.data.pointSpeed.offset = 100;
                   })
            .Guide(navi::kGuideSpeedLimit, 1, 0, [](navi::CGuideInfo& g) { g.data.speedLimit.speed = 100; })
            .NameGuide()
            .Maneuver(s + 1 == steps ? 1 : (s % 2 ? 3 : 7), s + 1 == steps ? navi::kManeuverDest : 9);
    }
    return b.Build();
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

struct Figures {
    double oursMedian = 0, oursMax = 0, baseMedian = 0, baseMax = 0;
    long fixes = 0, events = 0, guides = 0;
};
Figures g_long, g_short;

void BM_GuidanceCycle(benchmark::State& state) {
    const int steps = static_cast<int>(state.range(0));
    Figures& g_figures = steps == kShortSteps ? g_short : g_long;
    tamor_devkit::RoutePtr route = MakeRoute(steps);
    // The guide informations in route order, for the baseline.
    std::vector<const navi::CGuideInfo*> guides;
    for (int l = 0; l < route->GetLegCount(); ++l)
        for (int s = 0; s < route->GetLeg(l)->GetStepCount(); ++s) {
            const navi::CRouteStep* step = route->GetLeg(l)->GetStep(static_cast<uint32_t>(s));
            for (int g = 0; g < step->GetGuideInfoCount(); ++g)
                guides.push_back(step->GetGuideInfo(static_cast<uint32_t>(g)));
        }
    navi::CRGConfig config;
    const double length = route->GetLength();
    constexpr int kPasses = 5;
    std::vector<double> ours, base;
    for (auto _ : state) {
        for (int pass = 0; pass < kPasses; ++pass) {
            navi::CRouteGuide guide;
            guide.Init(&config, 0, 1);
            guide.SetRoute(route.get());
            guide.SetGuideStatus(2, 1);
            navi::RGEventQueue* queue = nullptr;
            guide.GetEventQueue(queue);
            long events = 0, seen = 0;
            size_t fix = 0;
            size_t first = 0;  // the baseline's first guide information not behind
            for (double d = 0; d <= length; d += kFixStep) {
                navi::_Match_Result_t m;
                std::memset(&m, 0, sizeof m);
                m.state = 3;
                m.routeDist = static_cast<uint32_t>(d);
                m.speed = 25;
                const auto t0 = Clock::now();
                guide.UpdateVehicle(&m);
                while (navi::CRGEvent* e = navi::CRouteGuide::PopEvent(queue)) {
                    ++events;
                    navi::CRouteGuide::DeleteEvent(e);
                }
                const auto t1 = Clock::now();
                // Baseline: look at every guide information ahead, as a
                // guidance that keeps no window would.
                while (first < guides.size() && guides[first]->GetAddDist() < d) ++first;
                long ahead = 0;
                for (size_t i = first; i < guides.size(); ++i) {
                    const navi::_RP_GuideData_t& g = *guides[i]->GetGuideData();
                    if ((g.kind & 0x1) && guides[i]->GetAddDist() - d < 3000) ++ahead;
                    if (g.kind & 0x400) ahead += g.lane.laneCount;
                }
                benchmark::DoNotOptimize(ahead);
                const auto t2 = Clock::now();
                seen += ahead;
                const double o = std::chrono::duration<double, std::nano>(t1 - t0).count();
                const double b = std::chrono::duration<double, std::nano>(t2 - t1).count();
                if (pass == 0) {
                    ours.push_back(o);
                    base.push_back(b);
                } else {
                    ours[fix] = std::min(ours[fix], o);
                    base[fix] = std::min(base[fix], b);
                }
                ++fix;
            }
            g_figures.oursMedian = Median(ours);
            g_figures.baseMedian = Median(base);
            g_figures.oursMax = *std::max_element(ours.begin(), ours.end());
            g_figures.baseMax = *std::max_element(base.begin(), base.end());
            g_figures.fixes = static_cast<long>(ours.size());
            g_figures.events = events;
            g_figures.guides = static_cast<long>(guides.size());
            benchmark::DoNotOptimize(seen);
        }
    }
    state.counters["fixes"] = static_cast<double>(g_figures.fixes);
    state.counters["guide_infos"] = static_cast<double>(g_figures.guides);
    state.counters["route_km"] = length / 1000;
}
BENCHMARK(BM_GuidanceCycle)->Arg(kLongSteps)->Arg(kShortSteps)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    const Figures& f = g_long;
    const Figures& s = g_short;
    std::printf("\n%ld fixes, %ld guide informations, %ld events\n", f.fixes, f.guides, f.events);
    std::printf("%-40s %12s %12s\n", "per fix (us)", "median", "maximum");
    std::printf("%-40s %12.3f %12.3f\n", "guidance cycle (UpdateVehicle+pop)", f.oursMedian / 1e3, f.oursMax / 1e3);
    std::printf("%-40s %12.3f %12.3f\n", "baseline: scan of guides ahead", f.baseMedian / 1e3, f.baseMax / 1e3);
    if (f.baseMedian > 0 && f.baseMax > 0)
        std::printf("%-40s %12.3f %12.3f\n", "x baseline", f.oursMedian / f.baseMedian, f.oursMax / f.baseMax);
    if (s.fixes > 0) {
        std::printf("%-40s %12.3f %12.3f\n", "baseline: same cycle, 50 guide infos", s.oursMedian / 1e3,
                    s.oursMax / 1e3);
        if (s.oursMedian > 0 && s.oursMax > 0)
            std::printf("%-40s %12.3f %12.3f\n", "x baseline (5,000 vs 50 guide infos)", f.oursMedian / s.oursMedian,
                        f.oursMax / s.oursMax);
    }
    benchmark::Shutdown();
    return 0;
}
