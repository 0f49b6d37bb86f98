// Offline route search against a plain one-directional Dijkstra over the
// same level-0 network held in memory, with the same link costs of the fast
// (time) preference. Regions are generated on demand into the build tree and
// kept there. A fixed, seeded set of origin-destination pairs per class.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/guidance/route_plan/offline/RPDBControl.h"
#include "engine/guidance/route_plan/offline/RPRouteCalculate.h"
#include "engine/guidance/route_plan/offline/RPText.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/RouteDataWriter.h"

namespace {

using namespace navi;

constexpr int kPairs = 200;

std::string DataDir(const std::string& size) {
    return std::string(TAMOR_BENCH_DATA_DIR) + "/" + size;
}

bool Exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// The network as the baseline sees it: level 0 only, in memory.
struct Graph {
    std::vector<int32_t> x, y;  // 1e-5 degree
    std::vector<std::vector<std::pair<int, uint32_t>>> out;  // to, cost
};

struct Region {
    std::string size;
    tamor_datagen::RegionModel model;
    std::vector<unsigned char> config;
    Graph graph;
    bool ok = false;
};

uint32_t NodeKey(const uint32_t id[2]) {
    RPNodeRef n = RPUnpackNodeId(id);
    return (n.district << 24) | n.number;
}

void LoadGraph(CRPDBControl* db, Graph* g) {
    std::unordered_map<uint32_t, int> index;
    auto nodeOf = [&](const uint32_t id[2]) {
        auto it = index.find(NodeKey(id));
        if (it != index.end()) return it->second;
        const _RPDB_CalcNode_t* n = nullptr;
        if (db->GetNodeById(id, &n) != 1 || !n) return -1;
        int i = static_cast<int>(g->x.size());
        g->x.push_back(n->x);
        g->y.push_back(n->y);
        g->out.emplace_back();
        index[NodeKey(id)] = i;
        return i;
    };
    for (uint32_t d = 1; d <= 33; ++d) {
        if (db->GetLevelCount(d) < 1) continue;
        uint32_t regions = db->GetRegionCount(d, 0);
        for (uint32_t r = 0; r < regions; ++r) {
            const CRPCalcUnit* u = db->GetCalcUnit(d, 0, r);
            if (!u) continue;
            std::vector<_RPDB_CalcLink_t> links;
            for (uint32_t k = 0; k < u->LinkCount(); ++k) links.push_back(*u->Link(k));
            for (const auto& l : links) {
                int a = nodeOf(l.startNode), b = nodeOf(l.endNode);
                if (a < 0 || b < 0) continue;
                uint32_t cost = 0;
                CRPRouteCalculate::CalcLinkCost(100000, 2, 0, 0, &l, 0, &cost);
                uint32_t code = RPLinkDirection(l);
                if (code != 3) g->out[static_cast<size_t>(a)].push_back({b, cost});
                if (code != 2) g->out[static_cast<size_t>(b)].push_back({a, cost});
            }
        }
    }
}

struct DijkstraResult {
    uint32_t cost = 0;
    uint32_t settled = 0;
    bool found = false;
};

DijkstraResult Dijkstra(const Graph& g, int from, int to) {
    DijkstraResult res;
    std::vector<uint32_t> dist(g.x.size(), 0xFFFFFFFFu);
    std::vector<char> done(g.x.size(), 0);
    using Item = std::pair<uint32_t, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> q;
    dist[static_cast<size_t>(from)] = 0;
    q.push({0, from});
    while (!q.empty()) {
        auto [d, u] = q.top();
        q.pop();
        if (done[static_cast<size_t>(u)]) continue;
        done[static_cast<size_t>(u)] = 1;
        ++res.settled;
        if (u == to) {
            res.cost = d;
            res.found = true;
            return res;
        }
        for (const auto& [v, c] : g.out[static_cast<size_t>(u)]) {
            uint32_t nd = d + c;
            if (nd < dist[static_cast<size_t>(v)]) {
                dist[static_cast<size_t>(v)] = nd;
                q.push({nd, v});
            }
        }
    }
    return res;
}

Region& GetRegion(const std::string& size) {
    static std::map<std::string, Region> cache;
    Region& r = cache[size];
    if (r.ok || !r.size.empty()) return r;
    r.size = size;
    if (!tamor_datagen::GenerateRegion(size, 7, &r.model)) return r;
    std::string dir = DataDir(size);
    if (!Exists(dir + "/.complete")) {
        std::string err;
        if (!tamor_datagen::WriteRouteData(r.model, dir, tamor_datagen::RouteDataOptions(), nullptr, &err)) {
            std::fprintf(stderr, "route data for %s: %s\n", size.c_str(), err.c_str());
            return r;
        }
        std::FILE* f = std::fopen((dir + "/.complete").c_str(), "w");
        if (f) std::fclose(f);
    }
    std::vector<unsigned short> root = RPUtf8ToUtf16(dir);
    root.push_back(0);
    std::vector<unsigned short> names = tamor_datagen::RouteDataNameTable();
    r.config.resize(kRPConfigSize);
    CRPRouteCalculate::PackConfig(0, root.data(), names.data(), r.config.data());
    CRPDBControl db;
    if (db.Open(root.data(), names.data(), 1) != 1) return r;
    LoadGraph(&db, &r.graph);
    r.ok = !r.graph.x.empty();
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

std::vector<Pair> MakePairs(const Graph& g, bool longClass, double* minKm, double* maxKm) {
    std::vector<Pair> pairs;
    Lcg rng{longClass ? 99u : 42u};
    int n = static_cast<int>(g.x.size());
    double lo = 1e18, hi = 0;
    for (int tries = 0; tries < 2000000 && static_cast<int>(pairs.size()) < kPairs; ++tries) {
        int a = static_cast<int>(rng.Next() % static_cast<uint32_t>(n));
        int b = static_cast<int>(rng.Next() % static_cast<uint32_t>(n));
        if (g.out[static_cast<size_t>(a)].empty() || g.out[static_cast<size_t>(b)].empty()) continue;
        double m = Metres(g.x[static_cast<size_t>(a)], g.y[static_cast<size_t>(a)], g.x[static_cast<size_t>(b)],
                          g.y[static_cast<size_t>(b)]);
        if (longClass ? m <= 300000 : (m >= 20000 || m < 1000)) continue;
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
            _RPDB_CalcLink_t c = *cl;
            uint32_t cost = 0;
            CRPRouteCalculate::CalcLinkCost(100000, 2, 0, 0, &c, static_cast<uint32_t>(l->length), &cost);
            sum += cost;
        }
    }
    return sum;
}

void RunClass(benchmark::State& state, const std::string& size, bool longClass, uint32_t modes) {
    Region& region = GetRegion(size);
    if (!region.ok) {
        state.SkipWithError("route data could not be generated");
        for (auto _ : state) {
        }
        return;
    }
    double minKm = 0, maxKm = 0;
    std::vector<Pair> pairs = MakePairs(region.graph, longClass, &minKm, &maxKm);
    if (pairs.empty()) {
        char msg[160];
        std::snprintf(msg, sizeof(msg), "%s: no pair %s (the region's extent does not allow it)", size.c_str(),
                      longClass ? "over 300 km" : "under 20 km");
        state.SkipWithError(msg);
        for (auto _ : state) {
        }
        return;
    }
    const Graph& g = region.graph;
    CRPRouteCalculate calc;
    calc.SetConfig(region.config.data());
    CRPDBControl* db = nullptr;
    calc.GetDBControl(&db);
    std::vector<double> ours, base, costRatio, settled, units;
    int failures = 0;
    for (auto _ : state) {
        ours.clear();
        base.clear();
        costRatio.clear();
        settled.clear();
        units.clear();
        failures = 0;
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
            auto t0 = std::chrono::steady_clock::now();
            int r = calc.CalculateRoute(&req, ptrs, nullptr, stats);
            auto t1 = std::chrono::steady_clock::now();
            DijkstraResult d = Dijkstra(g, p.from, p.to);
            auto t2 = std::chrono::steady_clock::now();
            if (r != 1 || !d.found) {
                ++failures;
                continue;
            }
            ours.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            base.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
            settled.push_back(calc.GetSettledVertices());
            units.push_back(stats[0]);
            // The fast preference is the first mode of the table.
            uint32_t c = RouteCost(db, ptrs[0]);
            if (d.cost) costRatio.push_back(static_cast<double>(c) / d.cost);
        }
    }
    double om = Percentile(ours, 0.5), bm = Percentile(base, 0.5);
    state.counters["pairs"] = static_cast<double>(ours.size());
    state.counters["failed"] = failures;
    state.counters["km_min"] = minKm;
    state.counters["km_max"] = maxKm;
    state.counters["ours_med_ms"] = om;
    state.counters["ours_p95_ms"] = Percentile(ours, 0.95);
    state.counters["base_med_ms"] = bm;
    state.counters["base_p95_ms"] = Percentile(base, 0.95);
    state.counters["speedup_med"] = om > 0 ? bm / om : 0;
    state.counters["settled_med"] = Percentile(settled, 0.5);
    state.counters["units_med"] = Percentile(units, 0.5);
    state.counters["cost_ratio_min"] = Percentile(costRatio, 0.0);
    state.counters["cost_ratio_med"] = Percentile(costRatio, 0.5);
    state.counters["cost_ratio_p95"] = Percentile(costRatio, 0.95);
    state.counters["cost_ratio_max"] = Percentile(costRatio, 1.0);
}

void BM_City_Short_1(benchmark::State& s) { RunClass(s, "city", false, 1); }
void BM_City_Short_5(benchmark::State& s) { RunClass(s, "city", false, 1 | 2 | 4 | 8 | 16); }
void BM_City_Long_1(benchmark::State& s) { RunClass(s, "city", true, 1); }
void BM_Province_Short_1(benchmark::State& s) { RunClass(s, "province", false, 1); }
void BM_Province_Short_5(benchmark::State& s) { RunClass(s, "province", false, 1 | 2 | 4 | 8 | 16); }
void BM_Province_Long_1(benchmark::State& s) { RunClass(s, "province", true, 1); }
void BM_Province_Long_5(benchmark::State& s) { RunClass(s, "province", true, 1 | 2 | 4 | 8 | 16); }

BENCHMARK(BM_City_Short_1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_City_Short_5)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_City_Long_1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Province_Short_1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Province_Short_5)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Province_Long_1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Province_Long_5)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
