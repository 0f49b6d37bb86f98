// Offline route search against a plain one-directional Dijkstra over the
// same level-0 network held in memory (testsupport/route/PlainDijkstra),
// with the same link costs of the fast (time) preference. Regions are
// generated on demand into the build tree and kept there. A fixed, seeded set of origin-destination pairs per class.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/guidance/route_plan/offline/data/RPDBControl.h"
#include "engine/guidance/route_plan/offline/data/RPText.h"
#include "engine/guidance/route_plan/offline/search/RPRouteCalculate.h"
#include "testsupport/route/PlainDijkstra.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/RouteDataWriter.h"

namespace {

using namespace navi;

constexpr int kPairs = 200;

std::string DataDir(const std::string& size) {
    return std::string(TAMOR_BENCH_DATA_DIR) + "/" + size;
}

using tamor_test::PlainCost;
using tamor_test::PlainDijkstra;
using tamor_test::PlainGraph;
using tamor_test::PlainResult;

struct Region {
    std::string size;
    tamor_datagen::RegionModel model;
    std::vector<unsigned char> config;
    PlainGraph graph;
    bool ok = false;
};

Region& GetRegion(const std::string& size) {
    static std::map<std::string, Region> cache;
    Region& r = cache[size];
    if (r.ok || !r.size.empty()) return r;
    r.size = size;
    if (!tamor_datagen::GenerateRegion(size, 7, &r.model)) return r;
    std::string dir = DataDir(size);
    std::string why;
    if (!tamor_datagen::RouteDataStampCurrent(r.model, dir, tamor_datagen::RouteDataOptions(), &why)) {
        std::string err;
        if (!tamor_datagen::WriteRouteData(r.model, dir, tamor_datagen::RouteDataOptions(), nullptr, &err)) {
            std::fprintf(stderr, "route data for %s: %s\n", size.c_str(), err.c_str());
            return r;
        }
    }
    std::vector<unsigned short> root = RPUtf8ToUtf16(dir);
    root.push_back(0);
    std::vector<unsigned short> names = tamor_datagen::RouteDataNameTable();
    r.config.resize(kRPConfigSize);
    CRPRouteCalculate::PackConfig(0, root.data(), names.data(), r.config.data());
    CRPDBControl db;
    if (db.Open(root.data(), names.data(), 1) != 1) return r;
    r.graph.Load(&db, PlainCost::FastTime);
    r.ok = !r.graph.x.empty();
    std::fprintf(stderr, "%s: baseline graph %zu nodes (%u twin pairs joined), largest connected part %u nodes\n",
                 size.c_str(), r.graph.x.size(), r.graph.twinsJoined, r.graph.largestComponent);
    return r;
}

// A tiny deterministic generator: the pairs are the same on every machine.
struct Lcg {
    uint64_t s;
    uint32_t Next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(s >> 33);
    }
};

double Metres(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    double lat = (ay + by) / 2.0 / 1e5 * M_PI / 180.0;
    double dx = (ax - bx) * std::cos(lat) * 1.1119104, dy = (ay - by) * 1.1119104;
    return std::sqrt(dx * dx + dy * dy);
}

struct Pair {
    int from, to;
};

enum class Class { Short, Long };

constexpr double kShortMaxKm = 20, kShortMinKm = 1, kLongMinKm = 300;

// A smaller region than the long class needs gets its longest class
// instead: over 60 % of the extent of its network (the diagonal of the
// nodes' bounding box).
double FallbackLongMinKm(const PlainGraph& g) {
    int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
    for (size_t i = 0; i < g.x.size(); ++i) {
        x0 = std::min(x0, g.x[i]);
        x1 = std::max(x1, g.x[i]);
        y0 = std::min(y0, g.y[i]);
        y1 = std::max(y1, g.y[i]);
    }
    return std::floor(Metres(x0, y0, x1, y1) / 1000 * 0.6);
}

std::vector<Pair> MakePairs(const PlainGraph& g, Class cls, double loKm, double hiKm, double* minKm, double* maxKm) {
    std::vector<Pair> pairs;
    Lcg rng{cls == Class::Long ? 99u : 42u};
    uint32_t n = static_cast<uint32_t>(g.x.size());
    double lo = 1e18, hi = 0;
    for (int tries = 0; tries < 4000000 && static_cast<int>(pairs.size()) < kPairs; ++tries) {
        int a = static_cast<int>(rng.Next() % n);
        int b = static_cast<int>(rng.Next() % n);
        if (g.out[static_cast<size_t>(a)].empty() || g.out[static_cast<size_t>(b)].empty()) continue;
        double m = Metres(g.x[static_cast<size_t>(a)], g.y[static_cast<size_t>(a)], g.x[static_cast<size_t>(b)],
                          g.y[static_cast<size_t>(b)]);
        if (m < loKm * 1000 || m >= hiKm * 1000) continue;
        lo = std::min(lo, m);
        hi = std::max(hi, m);
        pairs.push_back({a, b});
    }
    *minKm = lo / 1000;
    *maxKm = hi / 1000;
    return pairs;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p * (v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// Cost of our route under the baseline's measure: link costs of the fast
// preference over the links travelled.
uint32_t RouteCost(CRPDBControl* db, CRPMidRoute* route) {
    uint32_t sum = 0;
    for (int s = 0; s < route->sections.GetSize(); ++s) {
        CRPMidSection* sec = *route->sections[static_cast<unsigned>(s)];
        for (int k = 0; k < sec->links.GetSize(); ++k) {
            const CRPMidLink* l = *sec->links[static_cast<unsigned>(k)];
            if (RPVertexLinkNumber(l->linkId) == 0 || l->length <= 0) continue;
            const _RPDB_CalcLink_t* cl = nullptr;
            if (db->GetCalcLinkById(l->linkId, &cl) != 1 || !cl) continue;
            sum += tamor_test::PlainLinkCost(PlainCost::FastTime, *cl, static_cast<uint32_t>(l->length));
        }
    }
    return sum;
}

void RunClass(benchmark::State& state, const std::string& size, Class cls, uint32_t modes) {
    Region& region = GetRegion(size);
    if (!region.ok) {
        state.SkipWithError("route data could not be generated");
        for (auto _ : state) {
        }
        return;
    }
    const PlainGraph& g = region.graph;
    double loKm = cls == Class::Long ? kLongMinKm : kShortMinKm;
    double hiKm = cls == Class::Long ? 1e9 : kShortMaxKm;
    double minKm = 0, maxKm = 0;
    std::vector<Pair> pairs = MakePairs(g, cls, loKm, hiKm, &minKm, &maxKm);
    if (cls == Class::Long && pairs.size() < static_cast<size_t>(kPairs)) {
        loKm = FallbackLongMinKm(g);
        std::fprintf(stderr, "%s: too few pairs over %.0f km in this region; its long class is over %.0f km\n",
                     size.c_str(), kLongMinKm, loKm);
        pairs = MakePairs(g, cls, loKm, hiKm, &minKm, &maxKm);
    }
    if (pairs.empty()) {
        state.SkipWithError("no origin-destination pair of this class");
        for (auto _ : state) {
        }
        return;
    }
    CRPRouteCalculate calc;
    calc.SetConfig(region.config.data());
    CRPDBControl* db = nullptr;
    calc.GetDBControl(&db);
    PlainDijkstra baseline(g);
    std::vector<double> ours, base, timeRatio, costRatio, settled, baseSettled, units, reads;
    int failures = 0, baseFailures = 0;
    for (auto _ : state) {
        ours.clear();
        base.clear();
        timeRatio.clear();
        costRatio.clear();
        settled.clear();
        baseSettled.clear();
        units.clear();
        reads.clear();
        failures = baseFailures = 0;
        for (const Pair& p : pairs) {
            _RP_CalcRequest_t req;
            std::memset(&req, 0, sizeof(req));
            req.startX = g.x[static_cast<size_t>(p.from)] / 1e5;
            req.startY = g.y[static_cast<size_t>(p.from)] / 1e5;
            req.destCount = 1;
            req.dests[0].x = g.x[static_cast<size_t>(p.to)] / 1e5;
            req.dests[0].y = g.y[static_cast<size_t>(p.to)] / 1e5;
            req.modeBits = modes;
            uint32_t table[kRPMaxModes];
            int n = CRPRouteCalculate::ModeTable(modes, table);
            CRPMidRoute routes[kRPMaxModes];
            CRPMidRoute* ptrs[kRPMaxModes];
            for (int i = 0; i < n; ++i) ptrs[i] = &routes[i];
            uint32_t stats[kRPStatCount] = {};
            const uint32_t readsBefore = db->GetUnitFileReads();
            auto t0 = std::chrono::steady_clock::now();
            int r = calc.CalculateRoute(&req, ptrs, nullptr, stats);
            auto t1 = std::chrono::steady_clock::now();
            PlainResult d = baseline.Run(p.from, p.to);
            auto t2 = std::chrono::steady_clock::now();
            if (!d.found) ++baseFailures;
            if (r != 1) ++failures;
            if (r != 1 || !d.found) continue;
            double o = std::chrono::duration<double, std::milli>(t1 - t0).count();
            double b = std::chrono::duration<double, std::milli>(t2 - t1).count();
            ours.push_back(o);
            base.push_back(b);
            if (b > 0) timeRatio.push_back(o / b);
            settled.push_back(calc.GetSettledVertices());
            baseSettled.push_back(d.settled);
            units.push_back(stats[0]);
            reads.push_back(db->GetUnitFileReads() - readsBefore);
            // The fast preference is the first mode of the table.
            uint32_t c = RouteCost(db, ptrs[0]);
            if (d.cost) costRatio.push_back(static_cast<double>(c) / d.cost);
        }
    }
    double om = Percentile(ours, 0.5), bm = Percentile(base, 0.5);
    state.counters["pairs"] = static_cast<double>(pairs.size());
    state.counters["failed"] = failures;
    state.counters["base_failed"] = baseFailures;
    state.counters["km_min"] = minKm;
    state.counters["km_max"] = maxKm;
    state.counters["ours_med_ms"] = om;
    state.counters["ours_p95_ms"] = Percentile(ours, 0.95);
    state.counters["base_med_ms"] = bm;
    state.counters["base_p95_ms"] = Percentile(base, 0.95);
    // Per pair, ours / baseline; the speed-up is the inverse of its median.
    state.counters["time_ratio_med"] = Percentile(timeRatio, 0.5);
    state.counters["time_ratio_p95"] = Percentile(timeRatio, 0.95);
    state.counters["speedup_med"] = Percentile(timeRatio, 0.5) > 0 ? 1 / Percentile(timeRatio, 0.5) : 0;
    state.counters["settled_med"] = Percentile(settled, 0.5);
    state.counters["settled_p95"] = Percentile(settled, 0.95);
    state.counters["base_settled_med"] = Percentile(baseSettled, 0.5);
    state.counters["units_med"] = Percentile(units, 0.5);
    state.counters["units_p95"] = Percentile(units, 0.95);
    // Units loaded into the caches (above) against units read from the
    // files: the rest came back decoded from below the caches.
    state.counters["reads_med"] = Percentile(reads, 0.5);
    state.counters["reads_p95"] = Percentile(reads, 0.95);
    state.counters["cost_ratio_min"] = Percentile(costRatio, 0.0);
    state.counters["cost_ratio_med"] = Percentile(costRatio, 0.5);
    state.counters["cost_ratio_p95"] = Percentile(costRatio, 0.95);
    state.counters["cost_ratio_max"] = Percentile(costRatio, 1.0);
}

constexpr uint32_t kOneMode = 1, kFiveModes = 1 | 2 | 4 | 8 | 16;

void BM_City_Short_1(benchmark::State& s) { RunClass(s, "city", Class::Short, kOneMode); }
void BM_City_Short_5(benchmark::State& s) { RunClass(s, "city", Class::Short, kFiveModes); }
void BM_City_Long_1(benchmark::State& s) { RunClass(s, "city", Class::Long, kOneMode); }
void BM_City_Long_5(benchmark::State& s) { RunClass(s, "city", Class::Long, kFiveModes); }
void BM_Province_Short_1(benchmark::State& s) { RunClass(s, "province", Class::Short, kOneMode); }
void BM_Province_Short_5(benchmark::State& s) { RunClass(s, "province", Class::Short, kFiveModes); }
void BM_Province_Long_1(benchmark::State& s) { RunClass(s, "province", Class::Long, kOneMode); }
void BM_Province_Long_5(benchmark::State& s) { RunClass(s, "province", Class::Long, kFiveModes); }

BENCHMARK(BM_City_Short_1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_City_Short_5)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_City_Long_1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_City_Long_5)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Province_Short_1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Province_Short_5)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Province_Long_1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Province_Long_5)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
