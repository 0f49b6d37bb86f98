// Conversions per second for each direction between the coordinate systems,
// against a plain haversine distance over the same points measured in the
// same run; the ratio (conversion time / baseline time) is printed at the end.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/guidance/util/CoordTransform.h"

namespace {

// Times coordinate conversions and a haversine baseline over a shared kind of point grid, then
// prints how they compare. Points builds one grid per coordinate system and keeps it, and each
// benchmark steps through its grid one point per iteration, so time per iteration is time per
// conversion. RatioReporter collects those times as the runs are reported, and main asks it for
// the ratios once all runs are done.
struct Pair {
    double x, y;
};

// Points in one system spread over the datum transform's area.
const std::vector<Pair>& Points(const char* type) {
    // Entries in a std::map stay put when others are added, so references handed out earlier
    // remain valid.
    static std::map<std::string, std::vector<Pair>> cache;
    auto it = cache.find(type);
    if (it != cache.end()) return it->second;
    std::vector<Pair> pts;
    for (int i = 0; i < 32; ++i) {
        for (int j = 0; j < 32; ++j) {
            // 32 x 32 gives 1,024 points, longitude 74.0 to 135.07 and latitude 2.0 to 51.6, with
            // latitude varying fastest.
            double lon = 74.0 + i * 1.97, lat = 2.0 + j * 1.6;
            double x = lon, y = lat;
            navi::NE_CoordTransform("wgs84ll", type, lon, lat, &x, &y);
            pts.push_back({x, y});
        }
    }
    // The assignment yields the vector stored in the map, so the returned reference does not point
    // at the local pts.
    return cache[type] = pts;
}

void BM_Baseline_Haversine(benchmark::State& state) {
    const auto& pts = Points("wgs84ll");
    std::size_t i = 0;
    const double r = 3.141592653589793 / 180.0;
    for (auto _ : state) {
        const Pair& a = pts[i];
        const Pair& b = pts[(i + 1) % pts.size()];
        double dlat = (b.y - a.y) * r, dlon = (b.x - a.x) * r;
        double h = std::sin(dlat / 2) * std::sin(dlat / 2) +
                   std::cos(a.y * r) * std::cos(b.y * r) * std::sin(dlon / 2) * std::sin(dlon / 2);
        benchmark::DoNotOptimize(2 * 6371000.0 * std::asin(std::sqrt(h)));
        i = (i + 1) % pts.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Baseline_Haversine);

void BM_Convert(benchmark::State& state, const char* from, const char* to) {
    // Fetched before the timed loop, so building the grid is not measured.
    const auto& pts = Points(from);
    std::size_t i = 0;
    long failures = 0;
    for (auto _ : state) {
        double x, y;
        failures += navi::NE_CoordTransform(from, to, pts[i].x, pts[i].y, &x, &y) != 0;
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(y);
        i = (i + 1) % pts.size();
    }
    // Marks the run as an error, which ReportRuns then leaves out of the ratios.
    if (failures) state.SkipWithError("a conversion failed");
    state.SetItemsProcessed(state.iterations());
}
// The second argument becomes part of the name, "BM_Convert/wgs84ll_to_gcj02ll", which PrintRatios
// looks up by exact text.
BENCHMARK_CAPTURE(BM_Convert, wgs84ll_to_gcj02ll, "wgs84ll", "gcj02ll");
BENCHMARK_CAPTURE(BM_Convert, gcj02ll_to_wgs84ll_inverse, "gcj02ll", "wgs84ll");
BENCHMARK_CAPTURE(BM_Convert, gcj02ll_to_wz09ll, "gcj02ll", "wz09ll");
BENCHMARK_CAPTURE(BM_Convert, wz09ll_to_gcj02ll, "wz09ll", "gcj02ll");
BENCHMARK_CAPTURE(BM_Convert, wz09ll_to_wz09mc, "wz09ll", "wz09mc");
BENCHMARK_CAPTURE(BM_Convert, wz09mc_to_wz09ll, "wz09mc", "wz09ll");
BENCHMARK_CAPTURE(BM_Convert, wgs84ll_to_wz09mc, "wgs84ll", "wz09mc");
BENCHMARK_CAPTURE(BM_Convert, wz09mc_to_wgs84ll_inverse, "wz09mc", "wgs84ll");
BENCHMARK_CAPTURE(BM_Convert, wz09mc_to_gcj02ll, "wz09mc", "gcj02ll");

// Keeps the console output and remembers each benchmark's time per item.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override {
        ConsoleReporter::ReportRuns(reports);
        for (const auto& r : reports)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration) times_.push_back({r.benchmark_name(), r.GetAdjustedRealTime()});
    }
    void PrintRatios() const {
        double base = 0;
        for (const auto& t : times_)
            if (t.first.find("Baseline") != std::string::npos) base = t.second;
        // Without a baseline, for example when a filter excludes it, there is nothing to divide by
        // and no table is printed.
        if (base <= 0) return;
        std::printf("\n%-48s %14s %12s\n", "conversion", "per second", "x baseline");
        for (const auto& t : times_) {
            // Relies on times in nanoseconds: 50 ns against a 25 ns baseline prints 20000000 per
            // second and 2.00.
            std::printf("%-48s %14.0f %12.2f\n", t.first.c_str(), 1e9 / t.second, t.second / base);
        }
        // The inverse against the forward transform it inverts: how many
        // forward conversions' worth one inverse costs.
        const double forward = Time("BM_Convert/wgs84ll_to_gcj02ll");
        const double inverse = Time("BM_Convert/gcj02ll_to_wgs84ll_inverse");
        if (forward > 0 && inverse > 0)
            std::printf("\n%-48s %14s %12.2f\n", "gcj02ll_to_wgs84ll_inverse", "x forward", inverse / forward);
    }

private:
    double Time(const std::string& name) const {
        for (const auto& t : times_)
            if (t.first == name) return t.second;
        // Zero means not found; PrintRatios then skips the inverse-to-forward line.
        return 0;
    }

    std::vector<std::pair<std::string, double>> times_;  // name, ns per item
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows, so whatever remains is an error.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
