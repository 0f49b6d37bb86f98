// A full 640 x 960 view of the vector map at levels 17 and 12 around the
// centre of a city-size generated region, as the map's layers ask for it:
// the view's unit ids (CQVMDQuery::QueryIDs), the entity set of each id
// (CQVMDQuery::GetEntitySet: the unit from the memory cache or the city
// package, copies of its shapes, the level-of-detail pass) and the label
// set of the view (point labels, joined line labels).
//   - cold: the caches emptied before each view (command 302), so every
//     unit is read from the package, inflated and parsed;
//   - warm: the units in memory, the last id answer reused.
// The baseline, measured in the same run, only reads the same unit records
// from one file and inflates them (zlib), nothing parsed. The table at the
// end gives milliseconds per view and each time against the baseline.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchRatios.h"
#include "framework/mapdata/QVDBBuffer.h"
#include "framework/mapdata/catalog/QVDCCatalog.h"
#include "framework/mapdata/vmap/QVMDQuery.h"
#include "tools/datagen/CityMapPackage.h"
#include "tools/datagen/MapUnitContent.h"
#include "tools/datagen/RegionModel.h"
#include "vi/vos/vbase/VCMMap.h"

namespace {

using namespace _tamor_framework;
using _tamor_vi::CVRect;
using _tamor_vi::CVString;

const int kLevels[2] = {17, 12};

// One unit record as the package stores it: deflated when that is shorter.
struct Stored {
    off_t offset = 0;
    uint32_t storedLength = 0;  // 0: plain
    uint32_t dataLength = 0;
};

struct View {
    _tamor_vi::tagQuadrangle quad;
    int ids = 0;
    std::vector<Stored> records;  // the baseline's
};

struct Setup {
    std::string folder;
    std::string recordFile;
    View views[2];
    CQVDCCatalog catalogue;
    CQVDBBuffer buffer;
    CQVMDQuery query;
};

Setup& TheSetup() {
    static Setup* s = [] {
        auto* st = new Setup;
        _tamor_vi::CVCMMap::LoadCodePageTables();
        tamor_datagen::RegionModel model;
        tamor_datagen::GenerateRegion("city", 1, &model);
        const tamor_datagen::MapUnitSource source(model);
        const int64_t cx = (source.left + source.right) / 2, cy = (source.bottom + source.top) / 2;
        // The package covers the level-12 view and a margin.
        const int64_t half = 1 << 16;
        tamor_datagen::CityMapPackageSpec spec;
        spec.cityId = 131;
        spec.left = cx - half, spec.right = cx + half, spec.bottom = cy - half, spec.top = cy + half;
        std::vector<unsigned char> bytes;
        std::string error;
        if (!tamor_datagen::BuildCityMapPackage(source, spec, &bytes, &error)) {
            std::fprintf(stderr, "map_view_bench: %s\n", error.c_str());
            std::exit(1);
        }
        st->folder = std::string(TAMOR_BENCH_DATA_DIR) + "/map_view";
        std::string cmd = "mkdir -p '" + st->folder + "'";
        if (std::system(cmd.c_str()) != 0) std::exit(1);
        FILE* f = std::fopen((st->folder + "/city131.dat").c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::exit(1);
        std::fclose(f);
        CQVDCUserdatRecord r;
        r.local.id = 131;
        r.local.packageName = CVString("city131");
        r.format = 1000;
        r.rect = CVRect(static_cast<int>(spec.left), static_cast<int>(spec.top), static_cast<int>(spec.right),
                        static_cast<int>(spec.bottom));
        st->catalogue.userdat.records.Add(r);
        const CVString root(st->folder.c_str());
        if (!st->query.Init(root, root, root, root, root, &st->catalogue, &st->buffer, 64, 64, 2, 2000, 20971520))
            std::exit(1);

        // The baseline's records: every unit of both views, deflated as the
        // writer does, back to back in one file.
        st->recordFile = st->folder + "/records.bin";
        FILE* rf = std::fopen(st->recordFile.c_str(), "wb");
        if (!rf) std::exit(1);
        off_t at = 0;
        for (int v = 0; v < 2; ++v) {
            const int level = kLevels[v];
            const int w = 640 << (18 - level) >> 1, h = 960 << (18 - level) >> 1;
            const CVRect bound(static_cast<int>(cx) - w, static_cast<int>(cy) + h, static_cast<int>(cx) + w,
                               static_cast<int>(cy) - h);
            View& view = st->views[v];
            view.quad.lb = {bound.left, bound.bottom};
            view.quad.lt = {bound.left, bound.top};
            view.quad.rt = {bound.right, bound.top};
            view.quad.rb = {bound.right, bound.bottom};
            CQVDBIDArray ids;
            st->query.QueryIDs(level, &view.quad, ids, 0);
            view.ids = ids.GetSize();
            for (int i = 0; i < ids.GetSize(); ++i) {
                tamor_datagen::MapUnitCell cell;
                if (!tamor_datagen::MapUnitCellOf(ids[i].levelClass, ids[i].unitIndex, &cell)) std::exit(1);
                std::vector<unsigned char> body;
                source.Record(cell, tamor_datagen::MapUnitContentKind::Base, 1000, &body, nullptr);
                Stored s;
                s.offset = at;
                s.dataLength = static_cast<uint32_t>(body.size());
                std::vector<unsigned char> packed(compressBound(static_cast<uLong>(body.size())));
                uLongf n = packed.size();
                const unsigned char* out = body.data();
                size_t outLen = body.size();
                if (compress2(packed.data(), &n, body.data(), static_cast<uLong>(body.size()), 9) == Z_OK &&
                    n < body.size()) {
                    s.storedLength = static_cast<uint32_t>(n);
                    out = packed.data();
                    outLen = n;
                }
                if (outLen && std::fwrite(out, 1, outLen, rf) != outLen) std::exit(1);
                at += static_cast<off_t>(outLen);
                view.records.push_back(s);
            }
        }
        std::fclose(rf);
        return st;
    }();
    return *s;
}

// One view as the layers ask for it; the entities handed out.
int ShowView(CQVMDQuery& q, const View& view, int level) {
    CQVDBIDArray ids;
    if (!q.QueryIDs(level, &view.quad, ids, 0)) return -1;
    int entities = 0;
    CQVDBEntiySet* set = nullptr;
    for (int i = 0; i < ids.GetSize(); ++i)
        if (q.GetEntitySet(&ids[i], 1, &set)) entities += set->GetData().GetSize();
    if (q.GetLabelEntitySet(ids.GetData(), ids.GetSize(), &set)) entities += set->GetData().GetSize();
    return entities;
}

void BM_ViewCold(benchmark::State& state) {
    Setup& s = TheSetup();
    const int v = static_cast<int>(state.range(0));
    int entities = 0;
    for (auto _ : state) {
        s.query.Command(302, nullptr, nullptr);
        entities = ShowView(s.query, s.views[v], kLevels[v]);
        benchmark::DoNotOptimize(entities);
    }
    state.counters["units"] = s.views[v].ids;
    state.counters["entities"] = entities;  // one per unit, and the label sets
}

void BM_ViewWarm(benchmark::State& state) {
    Setup& s = TheSetup();
    const int v = static_cast<int>(state.range(0));
    ShowView(s.query, s.views[v], kLevels[v]);
    for (auto _ : state) benchmark::DoNotOptimize(ShowView(s.query, s.views[v], kLevels[v]));
    state.counters["units"] = s.views[v].ids;
}

void BM_Baseline_ReadInflate(benchmark::State& state) {
    Setup& s = TheSetup();
    const View& view = s.views[state.range(0)];
    std::vector<unsigned char> in, out;
    for (auto _ : state) {
        const int fd = open(s.recordFile.c_str(), O_RDONLY);
        if (fd < 0) {
            state.SkipWithError("records missing");
            return;
        }
        uint64_t sum = 0;
        for (const Stored& r : view.records) {
            const uint32_t len = r.storedLength ? r.storedLength : r.dataLength;
            in.resize(len);
            if (pread(fd, in.data(), len, r.offset) != static_cast<ssize_t>(len)) break;
            if (r.storedLength) {
                out.resize(r.dataLength);
                uLongf n = r.dataLength;
                uncompress(out.data(), &n, in.data(), len);
                sum += n;
            } else {
                sum += len;
            }
        }
        close(fd);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["units"] = static_cast<double>(view.records.size());
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TheSetup();  // the region and package are made before any measurement
    // One name per view (the reporter keeps names up to a "/").
    for (int v = 0; v < 2; ++v) {
        const std::string l = std::to_string(kLevels[v]);
        benchmark::RegisterBenchmark(("Baseline_ReadInflate_" + l).c_str(), BM_Baseline_ReadInflate)
            ->Arg(v)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ViewCold_" + l).c_str(), BM_ViewCold)->Arg(v)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ViewWarm_" + l).c_str(), BM_ViewWarm)->Arg(v)->Unit(benchmark::kMillisecond);
    }
    tamor_bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-6s %6s %16s %16s %16s %10s %10s\n", "level", "units", "baseline (ms)", "cold (ms/view)",
                "warm (ms/view)", "cold x", "warm x");
    for (int v = 0; v < 2; ++v) {
        const std::string l = std::to_string(kLevels[v]);
        const double b = reporter.Ns("Baseline_ReadInflate_" + l) / 1e6, c = reporter.Ns("ViewCold_" + l) / 1e6,
                     w = reporter.Ns("ViewWarm_" + l) / 1e6;
        if (b <= 0 || c <= 0 || w <= 0) continue;
        std::printf("%-6d %6d %16.3f %16.3f %16.3f %10.2f %10.2f\n", kLevels[v], TheSetup().views[v].ids, b, c, w,
                    c / b, w / b);
    }
    benchmark::Shutdown();
    return 0;
}
