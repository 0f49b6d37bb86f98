// Map units as the map's front uses them, on the 64 units (8 x 8, level 17)
// around the centre of a city-size generated region, against a baseline
// measured in the same run that only sums the same record bytes:
//   - reading every unit record into an entity (CQVDBEntiy::Read);
//   - reading, then the level-of-detail pass on copies of the shape layers;
//   - reading, the pass, and joining the line labels of all 64 units.
// The ratios (time / baseline time) and the microseconds per unit are
// printed at the end.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchRatios.h"
#include "framework/mapdata/QVDBBuffer.h"
#include "framework/mapdata/QVDBEntiy.h"
#include "framework/mapdata/QVDTLableBuilder.h"
#include "tools/datagen/MapUnitContent.h"
#include "tools/datagen/RegionModel.h"
#include "vi/vos/vbase/VCMMap.h"

namespace {

using namespace _tamor_framework;

constexpr int kLevel = 17;
constexpr int kSide = 8;
// One view's unit count: Units() pushes one entry for each dy, dx pair, 8 x 8 = 64, and
// PrintRatios divides by it, so the loops and this number must agree.
constexpr int kUnits = kSide * kSide;

// The static vector in Units() owns the record bytes, so the pointers Run passes to Read stay
// valid for the whole run.
struct Unit {
    CQVDBID id;
    std::vector<unsigned char> record;
};

// Builds the units on the first call and returns the same vector afterwards, so all measurements
// work on identical bytes.
const std::vector<Unit>& Units() {
    static const std::vector<Unit> units = [] {
        _tamor_vi::CVCMMap::LoadCodePageTables();
        tamor_datagen::RegionModel model;
        tamor_datagen::GenerateRegion("city", 1, &model);
        const tamor_datagen::MapUnitSource source(model);
        const int row = tamor_datagen::MapLevelRowOf(kLevel);
        const int64_t side = tamor_datagen::MapUnitSide(row);
        const tamor_datagen::MapLevelRow& r = tamor_datagen::MapLevelRowAt(row);
        std::vector<Unit> out;
        // Both offsets run from -4 to 3, so the block reaches one unit further to the left and
        // bottom of the centre than to the right and top. Stepping by a whole side lands each
        // point in a different unit.
        for (int dy = -kSide / 2; dy < kSide / 2; ++dy) {
            for (int dx = -kSide / 2; dx < kSide / 2; ++dx) {
                tamor_datagen::MapUnitCell c;
                tamor_datagen::MapUnitCellAt(row, (source.left + source.right) / 2 + dx * side,
                                             (source.bottom + source.top) / 2 + dy * side, &c);
                Unit u;
                // Run passes the same 1000 to Read, so the two values have to change together.
                source.Record(c, tamor_datagen::MapUnitContentKind::Base, 1000, &u.record, nullptr);
                u.id.kind = QV_KIND_VMAP;
                u.id.unitDepth = 4;
                u.id.levelClass = static_cast<int8_t>(row);
                u.id.classLowLevel = static_cast<int8_t>(r.low);
                // The data level comes from the level row, while the query and request levels are
                // the 17 being shown; the two need not be equal.
                u.id.dataLevel = static_cast<int8_t>(r.dataLevel);
                u.id.queryLevel = kLevel;
                u.id.requestLevel = kLevel;
                for (int d = 0; d < 4; ++d) u.id.unitIndex[d] = c.index[d];
                u.id.bound = _tamor_vi::CVRect(static_cast<int>(c.left), static_cast<int>(c.top),
                                               static_cast<int>(c.right), static_cast<int>(c.bottom));
                out.push_back(std::move(u));
            }
        }
        return out;
    }();
    return units;
}

// Bytes handled by one iteration. The benchmarks multiply it by the iteration count after their
// timed loops, so this walk is not measured.
std::size_t TotalBytes() {
    std::size_t n = 0;
    for (const Unit& u : Units()) n += u.record.size();
    return n;
}

void BM_Baseline_SumBytes(benchmark::State& state) {
    const std::vector<Unit>& units = Units();
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const Unit& u : units)
            for (unsigned char b : u.record) sum += b;
        // Without a use of the sum the compiler could drop both loops and leave nothing to compare
        // against.
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalBytes()));
}
BENCHMARK(BM_Baseline_SumBytes);

// What each measurement does per view: read, then optionally the pass and
// the joining.
enum Work { kRead, kReadFilter, kReadFilterJoin };

// Each kind of work includes the steps of the one before it, so the difference between two results
// is the cost of the added step. The buffer and builder outlive the iterations; the entities do
// not.
void Run(benchmark::State& state, Work work) {
    const std::vector<Unit>& units = Units();
    CQVDBBuffer buffer;
    CQVDTLableBuilder builder;
    int labels = 0, layers = 0;
    for (auto _ : state) {
        // Declared inside the loop, so creating and destroying the 64 entities counts towards the
        // measured time.
        std::vector<std::unique_ptr<CQVDBEntiy>> entities;
        entities.reserve(units.size());
        for (const Unit& u : units) {
            auto e = std::make_unique<CQVDBEntiy>();
            e->SetID(u.id);
            // A zero from Read ends the benchmark with an error, since a view lacking a unit would
            // not compare with the baseline.
            if (e->Read(u.record.data(), static_cast<unsigned>(u.record.size()), 1000) == 0) {
                state.SkipWithError("a unit did not read");
                return;
            }
            if (work != kRead) {
                // The pass works on this second entity, so e keeps its own layers as read for the
                // joining below.
                CQVDBEntiy shapes;
                shapes.SetID(u.id);
                CQVDBGeoLayerArray list;
                e->GetShapeLayers(list);
                for (int i = 0; i < list.GetSize(); ++i) shapes.AddGeoLayer(*list[i]);
                shapes.FilterByLevel(&buffer);
                layers += shapes.GetGeoLayerCount();
            }
            entities.push_back(std::move(e));
        }
        if (work == kReadFilterJoin) {
            // The builder is handed addresses of ids and layers that the entities own. It is
            // released again before the entities go at the end of the iteration.
            builder.Release();
            for (auto& e : entities) {
                CQVDBGeoLayer* layer = nullptr;
                if (e->GetLabelLayer(QV_GEO_BARC_LABLE, &layer)) builder.Collect(&e->GetID(), layer);
                if (e->GetLabelLayer(QV_GEO_BARC3D_LABLE, &layer)) builder.Collect(&e->GetID(), layer);
            }
            CQVDBEntiy joined;
            // The joined entity borrows the id of the last unit, the one at dx = 3, dy = 3. back()
            // needs at least one entity.
            joined.SetID(entities.back()->GetID());
            builder.Build(&joined, &buffer);
            CQVDBGeoLayer* layer = nullptr;
            // Reset in each iteration, so the counter reports the labels of one view and not a
            // running sum.
            labels = 0;
            if (joined.GetLabelLayer(QV_GEO_MARC_LABLE, &layer))
                for (int s = 0; s < layer->sets.GetSize(); ++s) labels += layer->sets[s]->objects.GetSize();
            builder.Release();
        }
        benchmark::DoNotOptimize(entities.data());
    }
    state.counters["units"] = kUnits;
    if (work == kReadFilterJoin) state.counters["labels"] = labels;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalBytes()));
}

void BM_ReadUnits(benchmark::State& state) { Run(state, kRead); }
void BM_ReadAndFilter(benchmark::State& state) { Run(state, kReadFilter); }
void BM_ReadFilterAndJoin(benchmark::State& state) { Run(state, kReadFilterJoin); }
BENCHMARK(BM_ReadUnits);
BENCHMARK(BM_ReadAndFilter);
BENCHMARK(BM_ReadFilterAndJoin);

// Each reading against the baseline, with the time per unit.
void PrintRatios(const tamor_bench::TimesReporter& times) {
    // The names are lookup keys and must match the registered functions. Without a positive
    // baseline time no table is printed, which also avoids a division by zero.
    const double base = times.Ns("BM_Baseline_SumBytes");
    if (base <= 0) return;
    std::printf("\n%zu record bytes in %d units\n", TotalBytes(), kUnits);
    std::printf("%-22s %14s %14s %12s\n", "measured", "time (us)", "us per unit", "x baseline");
    for (const char* name : {"BM_ReadUnits", "BM_ReadAndFilter", "BM_ReadFilterAndJoin"}) {
        const double m = times.Ns(name);
        if (m <= 0) continue;
        // Times arrive in nanoseconds: 6,400,000 against a baseline of 640,000 prints 6400.00 us,
        // 100.000 us per unit and a ratio of 10.00.
        std::printf("%-22s %14.2f %14.3f %12.2f\n", name, m / 1e3, m / 1e3 / kUnits, m / base);
    }
    std::printf("%-22s %14.2f %14.3f %12s\n", "BM_Baseline_SumBytes", base / 1e3, base / 1e3 / kUnits, "1.00");
}

}  // namespace

int main(int argc, char** argv) {
    // Initialize takes its own flags out of argv, so whatever remains is reported as unrecognized
    // and ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Units();  // the region is made before any measurement
    tamor_bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
