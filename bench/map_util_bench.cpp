// The map data engine's small utilities against plain baselines measured in
// the same run:
//   - CQVMTQSorter::QSort of the 500 ids of a view by their distance from the
//     view centre, against std::sort with the same comparator;
//   - CQVGeoSimplify::ThinShortPoints on a 10,000-point road line, against a
//     plain copy of the line (which the thinning run also makes, to start
//     from the same points each time).
// The ratios (time / baseline time) are printed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchRatios.h"
#include "framework/mapdata/QVDBBuffer.h"
#include "framework/mapdata/QVDBID.h"
#include "framework/mapdata/QVGeoSimplify.h"
#include "framework/mapdata/QVMTQSorter.h"
#include "vi/vos/vbase/VPoint.h"

namespace {

using _tamor_framework::CompareIDByCenterDistance;
using _tamor_framework::CQVDBBuffer;
using _tamor_framework::CQVDBID;
using _tamor_framework::CQVGeoSimplify;
using _tamor_framework::CQVMTQSorter;

constexpr int kIds = 500;
constexpr int kLinePoints = 10000;
// A label shown two levels below its data level: (2^2)^2.
constexpr int kTolerance = 16;

// The unit ids of a view: a grid of 256-unit tiles around the centre, in
// the order the kinds build them (row by row), shuffled a little.
const std::vector<CQVDBID>& ViewIds() {
    static const std::vector<CQVDBID> ids = [] {
        std::vector<CQVDBID> v(kIds);
        std::mt19937 rng(5);
        for (int i = 0; i < kIds; ++i) {
            int col = i % 25, row = i / 25;
            v[i].column = col;
            v[i].row = row;
            v[i].bound = _tamor_vi::CVRect(col * 256, row * 256 + 256, col * 256 + 256, row * 256);
        }
        std::shuffle(v.begin(), v.end(), rng);
        return v;
    }();
    return ids;
}

_tamor_vi::_VPoint g_centre{12 * 256 + 100, 10 * 256 + 30};

// A road of a unit: int16 points (x, y, z) that run on with small bends.
const std::vector<int16_t>& RoadLine() {
    static const std::vector<int16_t> line = [] {
        std::vector<int16_t> v;
        std::mt19937 rng(9);
        std::uniform_int_distribution<int> bend(-3, 3);
        int x = -30000, y = 0;
        for (int i = 0; i < kLinePoints; ++i) {
            v.push_back(static_cast<int16_t>(x));
            v.push_back(static_cast<int16_t>(y));
            v.push_back(static_cast<int16_t>(i & 0x7FFF));
            x += 6;
            y = std::max(-30000, std::min(30000, y + bend(rng)));
        }
        return v;
    }();
    return line;
}

void BM_Baseline_StdSortIds(benchmark::State& state) {
    std::vector<CQVDBID> work;
    for (auto _ : state) {
        work = ViewIds();
        std::sort(work.begin(), work.end(),
                  [](const CQVDBID& a, const CQVDBID& b) { return CompareIDByCenterDistance(&a, &b, &g_centre) < 0; });
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * kIds);
}
BENCHMARK(BM_Baseline_StdSortIds);

void BM_QSortIds(benchmark::State& state) {
    std::vector<CQVDBID> work;
    CQVMTQSorter sorter;
    for (auto _ : state) {
        work = ViewIds();
        sorter.QSort(work.data(), work.size(), sizeof(CQVDBID), &g_centre, CompareIDByCenterDistance);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * kIds);
}
BENCHMARK(BM_QSortIds);

void BM_Baseline_CopyLine(benchmark::State& state) {
    const std::vector<int16_t>& line = RoadLine();
    std::vector<int16_t> work(line.size());
    for (auto _ : state) {
        std::memcpy(work.data(), line.data(), line.size() * sizeof(int16_t));
        benchmark::DoNotOptimize(work.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kLinePoints);
}
BENCHMARK(BM_Baseline_CopyLine);

void BM_ThinShortPoints(benchmark::State& state) {
    const std::vector<int16_t>& line = RoadLine();
    std::vector<int16_t> work(line.size());
    CQVDBBuffer buffer;
    int kept = 0;
    for (auto _ : state) {
        std::memcpy(work.data(), line.data(), line.size() * sizeof(int16_t));
        int count = kLinePoints, bytes = kLinePoints * 6;
        if (!CQVGeoSimplify::ThinShortPoints(work.data(), bytes, count, kTolerance, &buffer)) {
            state.SkipWithError("the thinning did not run");
            break;
        }
        kept = count;
        benchmark::DoNotOptimize(work.data());
    }
    state.counters["kept"] = kept;
    state.SetItemsProcessed(state.iterations() * kLinePoints);
}
BENCHMARK(BM_ThinShortPoints);

}  // namespace

int main(int argc, char** argv) {
    return tamor_bench::RunWithRatios(
        argc, argv, {{"BM_QSortIds", "BM_Baseline_StdSortIds"}, {"BM_ThinShortPoints", "BM_Baseline_CopyLine"}});
}
