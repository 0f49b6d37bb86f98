#pragma once
// What the benchmark programs share: a console reporter that remembers each
// benchmark's time, and the table of measurements against the baselines
// measured in the same run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tamor_bench {

// Keeps the console output; remembers each benchmark's real time per
// iteration in nanoseconds, by its name up to the first "/".
class TimesReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override {
        ConsoleReporter::ReportRuns(reports);
        for (const auto& r : reports)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration) {
                const std::string name = r.benchmark_name();
                times_[name.substr(0, name.find('/'))] =
                    r.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
            }
    }
    // Nanoseconds per iteration, 0 when the benchmark did not run.
    double Ns(const std::string& name) const {
        auto t = times_.find(name);
        return t == times_.end() ? 0 : t->second;
    }

private:
    std::map<std::string, double> times_;
};

using RatioPairs = std::initializer_list<std::pair<const char*, const char*>>;  // measured, baseline

// One line per pair that both ran: each time in microseconds divided by
// `perIteration` (operations an iteration holds), and their ratio.
inline void PrintRatios(const TimesReporter& times, RatioPairs pairs, const char* unit = "time (us)",
                        double perIteration = 1) {
    std::printf("\n%-24s %14s %-24s %14s %10s\n", "measured", unit, "baseline", unit, "x baseline");
    for (const auto& p : pairs) {
        const double m = times.Ns(p.first), b = times.Ns(p.second);
        if (m <= 0 || b <= 0) continue;
        std::printf("%-24s %14.2f %-24s %14.2f %10.2f\n", p.first, m / 1e3 / perIteration, p.second,
                    b / 1e3 / perIteration, m / b);
    }
}

// The main of a benchmark program that ends with that table.
inline int RunWithRatios(int argc, char** argv, RatioPairs pairs, const char* unit = "time (us)",
                         double perIteration = 1) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter, pairs, unit, perIteration);
    benchmark::Shutdown();
    return 0;
}

}  // namespace tamor_bench
