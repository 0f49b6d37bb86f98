// Offline route search against a plain one-directional Dijkstra over the
// same level-0 network held in memory (testsupport/route/PlainDijkstra),
// with the same link costs of the fast (time) preference. Regions are
// generated on demand into the build tree and kept there. A fixed, seeded set
// of origin-destination pairs per class.
//
// Classes: short (1-20 km) and long trips, with one preference and with all
// five at once. Each warm class plans its pairs once untimed before the
// timed pass, so units are decoded as after a while of use; the cold class
// is the first 200 short trips a fresh process plans on the province (it
// runs before any other province class). The guide builder turns every
// preference's route into the route model after each timed calculation
// (timed on its own, as guide_med_ms).
//
// At the end a table per class: ours / baseline, five preferences / one, and
// a fingerprint of everything the planner produced (result codes, search
// statistics, intermediate routes, the guide builder's routes and turn
// lists): two builds that plan the same routes print the same fingerprints.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/guidance/route_plan/Route.h"
#include "engine/guidance/route_plan/RouteFactory.h"
#include "engine/guidance/route_plan/offline/data/RPDBControl.h"
#include "engine/guidance/route_plan/offline/data/RPText.h"
#include "engine/guidance/route_plan/offline/guide/routeplan_gphandler.h"
#include "engine/guidance/route_plan/offline/search/RPRouteCalculate.h"
#include "testsupport/route/PlainDijkstra.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/RouteDataWriter.h"

namespace {

using namespace navi;

constexpr int kPairs = 200;

std::string DataDir(const std::string& size) { return std::string(TAMOR_BENCH_DATA_DIR) + "/" + size; }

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

// FNV-1a over everything the planner hands on, field by field.
struct Fingerprint {
    uint64_t h = 1469598103934665603ull;
    void Bytes(const void* p, size_t n) {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) {
            h ^= b[i];
            h *= 1099511628211ull;
        }
    }
    template <typename T>
    void Add(const T& v) {
        static_assert(std::is_arithmetic<T>::value, "numbers only");
        Bytes(&v, sizeof v);
    }
};

void AddMidRoute(Fingerprint& f, CRPMidRoute* route) {
    f.Add(route->mode);
    f.Add(route->sections.GetSize());
    for (int s = 0; s < route->sections.GetSize(); ++s) {
        const CRPMidSection* sec = *route->sections[static_cast<unsigned>(s)];
        f.Add(sec->sectionIndex);
        f.Add(sec->isLast);
        f.Add(sec->mode);
        f.Bytes(sec->startProjection, sizeof sec->startProjection);
        f.Bytes(sec->endProjection, sizeof sec->endProjection);
        f.Add(sec->links.GetSize());
        for (int k = 0; k < sec->links.GetSize(); ++k) {
            const CRPMidLink& l = **sec->links[static_cast<unsigned>(k)];
            for (int32_t v : {l.sectionIndex,
                              l.linkIndex,
                              l.isLast,
                              l.length,
                              l.direction,
                              l.flag27,
                              l.runningDist,
                              int32_t(l.startShapeIdx),
                              int32_t(l.endShapeIdx),
                              int32_t(l.startOffset),
                              int32_t(l.endOffset),
                              l.nameIndex,
                              l.roadClass,
                              l.attr,
                              l.flag30,
                              l.flag31,
                              l.field8[0],
                              l.field8[1],
                              l.field8[2],
                              l.field8[3],
                              l.speedClass,
                              l.field8Hi,
                              l.speedLimit,
                              int32_t(l.areaIdx[0]),
                              int32_t(l.areaIdx[1]),
                              int32_t(l.districtNo[0]),
                              int32_t(l.districtNo[1]),
                              l.headingIn,
                              l.headingOut,
                              l.leavingCount,
                              l.branchCount,
                              l.routeBranch,
                              l.waiting,
                              l.turnKindPlus1,
                              l.word28,
                              l.secondName[0],
                              l.secondName[1],
                              l.linkProperty,
                              l.branchProperty})
                f.Add(v);
            for (uint32_t v : l.linkId) f.Add(v);
            for (int32_t v : l.plannerWords) f.Add(v);
            f.Add(l.travelTime);
            f.Add(l.shape.GetSize());
            for (int p = 0; p < l.shape.GetSize(); ++p) {
                const _NE_Pos_Ex_t* pt = l.shape[static_cast<unsigned>(p)];
                f.Add(pt->x);
                f.Add(pt->y);
            }
            f.Bytes(l.leaving, sizeof l.leaving);
            f.Bytes(l.branches, sizeof l.branches);
            f.Bytes(&l.guide, sizeof l.guide);
        }
    }
}

void AddRoute(Fingerprint& f, CRoute* route) {
    f.Add(route->GetLength());
    f.Add(route->duration);
    f.Add(route->GetLegCount());
    for (int l = 0; l < route->GetLegCount(); ++l) {
        const CRouteLeg* leg = route->GetLeg(l);
        for (double v : {leg->addDist, leg->length, leg->duration}) f.Add(v);
        for (int32_t v : {leg->isLast, leg->endDirection, leg->endDist}) f.Add(v);
        f.Add(leg->GetStepCount());
        for (int s = 0; s < leg->GetStepCount(); ++s) {
            const CRouteStep* step = leg->GetStep(static_cast<uint32_t>(s));
            for (double v : {step->addDist, step->length, step->duration}) f.Add(v);
            f.Add(step->isLast);
            f.Add(step->GetLinkCount());
            for (int k = 0; k < step->GetLinkCount(); ++k) {
                const CRPLink* link = step->GetLink(static_cast<uint32_t>(k));
                for (double v : {link->length, link->addDist, link->duration}) f.Add(v);
                for (int32_t v : {link->roadClass, link->dirCode, link->speedClass, link->limitSpeed, link->outLinkNum,
                                  link->linkBias, link->roadWidth, link->linkIdx.leg, link->linkIdx.step,
                                  link->linkIdx.link, link->linkIdx.isLast})
                    f.Add(v);
                f.Add(link->flags);
                f.Add(link->attr);
                f.Add(link->name.GetLength());
                for (int c = 0; c < link->name.GetLength(); ++c) f.Add(link->name.GetAt(c));
                f.Add(link->shapes.GetSize());
                for (int p = 0; p < link->shapes.GetSize(); ++p) {
                    f.Add(link->shapes[p].x);
                    f.Add(link->shapes[p].y);
                }
            }
            f.Add(step->GetGuideInfoCount());
            for (int g = 0; g < step->GetGuideInfoCount(); ++g) {
                const CGuideInfo* gi = step->GetGuideInfo(static_cast<uint32_t>(g));
                for (int32_t v : {gi->legNo, gi->stepNo, gi->guideNo, gi->maneuverFlag}) f.Add(v);
                f.Add(gi->addDist);
                f.Bytes(&gi->data, sizeof gi->data);
            }
        }
    }
    // The turn list as guidance and the interface read it.
    uint32_t items = 0;
    route->GetRouteInfoCount(items);
    f.Add(items);
    for (uint32_t i = 0; i < items; ++i) {
        _RP_RouteInfoItem_t t;
        route->GetRouteInfoItem(static_cast<int>(i), t);
        for (int32_t v : {t.flags, t.turnCode, t.fastMainRoad, t.addDist, t.length, t.absShapeIdx}) f.Add(v);
        f.Add(t.heading);
        f.Add(t.duration);
        f.Add(t.pos.x);
        f.Add(t.pos.y);
        f.Bytes(t.roadName, sizeof t.roadName);
    }
}

// CPU time of the calling thread: on a loaded machine it shows what a
// query cost without the time other processes held the processor.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// What each class measured, for the table at the end.
struct ClassResult {
    std::string name;
    size_t pairs = 0;
    double oursMed = 0, baseMed = 0, ratioMed = 0, guideMed = 0, oursCpuMed = 0, baseCpuMed = 0;
    int failures = 0;
    uint64_t fingerprint = 0;
};
std::vector<ClassResult>& Results() {
    static std::vector<ClassResult> r;
    return r;
}

enum class Warmth { Warm, Cold };

void RunClass(benchmark::State& state, const char* name, const std::string& size, Class cls, uint32_t modes,
              Warmth warmth = Warmth::Warm) {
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
    // For profiling runs: only the first pairs of each class.
    if (const char* limit = std::getenv("TAMOR_BENCH_PAIRS"))
        if (std::atoi(limit) > 0 && pairs.size() > static_cast<size_t>(std::atoi(limit)))
            pairs.resize(static_cast<size_t>(std::atoi(limit)));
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
    CRPGPHandler guide;
    guide.SetDBControl(db);
    PlainDijkstra baseline(g);
    std::vector<double> ours, base, timeRatio, costRatio, settled, baseSettled, units, reads, guideMs, oursCpu, baseCpu;
    int failures = 0, baseFailures = 0;
    Fingerprint print;
    auto request = [&](const Pair& p, _RP_CalcRequest_t* req) {
        std::memset(req, 0, sizeof(*req));
        req->startX = g.x[static_cast<size_t>(p.from)] / 1e5;
        req->startY = g.y[static_cast<size_t>(p.from)] / 1e5;
        req->destCount = 1;
        req->dests[0].x = g.x[static_cast<size_t>(p.to)] / 1e5;
        req->dests[0].y = g.y[static_cast<size_t>(p.to)] / 1e5;
        req->modeBits = modes;
    };
    uint32_t table[kRPMaxModes];
    const int modeCount = CRPRouteCalculate::ModeTable(modes, table);
    if (warmth == Warmth::Warm) {
        for (const Pair& p : pairs) {
            _RP_CalcRequest_t req;
            request(p, &req);
            CRPMidRoute routes[kRPMaxModes];
            CRPMidRoute* ptrs[kRPMaxModes];
            for (int i = 0; i < modeCount; ++i) ptrs[i] = &routes[i];
            calc.CalculateRoute(&req, ptrs, nullptr, nullptr);
        }
    }
    for (auto _ : state) {
        ours.clear();
        base.clear();
        timeRatio.clear();
        costRatio.clear();
        settled.clear();
        baseSettled.clear();
        units.clear();
        reads.clear();
        guideMs.clear();
        oursCpu.clear();
        baseCpu.clear();
        failures = baseFailures = 0;
        print = Fingerprint();
        for (const Pair& p : pairs) {
            _RP_CalcRequest_t req;
            request(p, &req);
            CRPMidRoute routes[kRPMaxModes];
            CRPMidRoute* ptrs[kRPMaxModes];
            for (int i = 0; i < modeCount; ++i) ptrs[i] = &routes[i];
            uint32_t stats[kRPStatCount] = {};
            const uint32_t readsBefore = db->GetUnitFileReads();
            const double c0 = ThreadCpuMs();
            auto t0 = std::chrono::steady_clock::now();
            int r = calc.CalculateRoute(&req, ptrs, nullptr, stats);
            auto t1 = std::chrono::steady_clock::now();
            const double c1 = ThreadCpuMs();
            PlainResult d = baseline.Run(p.from, p.to);
            auto t2 = std::chrono::steady_clock::now();
            const double c2 = ThreadCpuMs();
            print.Add(r);
            for (uint32_t w : stats) print.Add(w);
            print.Add(calc.GetSettledVertices());
            print.Add(calc.GetFailedModes());
            print.Add(db->GetUnitOrderDigest());
            if (r == 1) {
                // The guide builder on every preference, as the offline
                // factory runs it after a calculation.
                CRouteNodeArray dests;
                _NE_RouteNode_t dest;
                std::memset(&dest, 0, sizeof dest);
                dest.type = 1;
                dest.wayPos.pos.x = req.dests[0].x;
                dest.wayPos.pos.y = req.dests[0].y;
                dests.Add(dest);
                guide.SetDests(dests);
                CRoute built[kRPMaxModes];
                int results[kRPMaxModes] = {};
                auto g0 = std::chrono::steady_clock::now();
                for (int i = 0; i < modeCount; ++i) {
                    built[i].SetCalcMode(table[i]);
                    results[i] = guide.ConvertRoute(ptrs[i], &built[i]);
                }
                auto g1 = std::chrono::steady_clock::now();
                guideMs.push_back(std::chrono::duration<double, std::milli>(g1 - g0).count());
                for (int i = 0; i < modeCount; ++i) {
                    print.Add(results[i]);
                    AddMidRoute(print, ptrs[i]);
                    AddRoute(print, &built[i]);
                }
            }
            if (!d.found) ++baseFailures;
            if (r != 1) ++failures;
            if (r != 1 || !d.found) continue;
            double o = std::chrono::duration<double, std::milli>(t1 - t0).count();
            double b = std::chrono::duration<double, std::milli>(t2 - t1).count();
            ours.push_back(o);
            base.push_back(b);
            oursCpu.push_back(c1 - c0);
            baseCpu.push_back(c2 - c1);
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
    state.counters["guide_med_ms"] = Percentile(guideMs, 0.5);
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

    ClassResult res;
    res.name = name;
    res.pairs = pairs.size();
    res.oursMed = om;
    res.baseMed = bm;
    res.ratioMed = Percentile(timeRatio, 0.5);
    res.guideMed = Percentile(guideMs, 0.5);
    res.oursCpuMed = Percentile(oursCpu, 0.5);
    res.baseCpuMed = Percentile(baseCpu, 0.5);
    res.failures = failures;
    res.fingerprint = print.h;
    Results().push_back(res);
}

constexpr uint32_t kOneMode = 1, kFiveModes = 1 | 2 | 4 | 8 | 16;

void BM_City_Short_1(benchmark::State& s) { RunClass(s, "City_Short_1", "city", Class::Short, kOneMode); }
void BM_City_Short_5(benchmark::State& s) { RunClass(s, "City_Short_5", "city", Class::Short, kFiveModes); }
void BM_City_Long_1(benchmark::State& s) { RunClass(s, "City_Long_1", "city", Class::Long, kOneMode); }
void BM_City_Long_5(benchmark::State& s) { RunClass(s, "City_Long_5", "city", Class::Long, kFiveModes); }
// Must stay the first province class: it needs a process that has decoded
// nothing of the province yet.
void BM_Province_Cold_Short_1(benchmark::State& s) {
    RunClass(s, "Province_Cold_Short_1", "province", Class::Short, kOneMode, Warmth::Cold);
}
void BM_Province_Short_1(benchmark::State& s) { RunClass(s, "Province_Short_1", "province", Class::Short, kOneMode); }
void BM_Province_Short_5(benchmark::State& s) { RunClass(s, "Province_Short_5", "province", Class::Short, kFiveModes); }
void BM_Province_Long_1(benchmark::State& s) { RunClass(s, "Province_Long_1", "province", Class::Long, kOneMode); }
void BM_Province_Long_5(benchmark::State& s) { RunClass(s, "Province_Long_5", "province", Class::Long, kFiveModes); }

BENCHMARK(BM_City_Short_1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_City_Short_5)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_City_Long_1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_City_Long_5)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Province_Cold_Short_1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Province_Short_1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Province_Short_5)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Province_Long_1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Province_Long_5)->Iterations(1)->Unit(benchmark::kMillisecond);

// Per class: medians, ours / baseline (median of the per-pair ratios), five
// preferences over one (medians of the same region and trip length), the
// medians in thread CPU time, and the fingerprint.
void PrintSummary() {
    const std::vector<ClassResult>& all = Results();
    if (all.empty()) return;
    std::printf("\n%-22s %5s %6s %9s %9s %10s %9s %9s %9s %9s  %s\n", "class", "pairs", "failed", "ours_ms", "base_ms",
                "ours/base", "five/one", "guide_ms", "ours_cpu", "base_cpu", "fingerprint");
    for (const ClassResult& c : all) {
        char five[32] = "";
        const size_t n = c.name.size();
        if (n > 2 && c.name.compare(n - 2, 2, "_5") == 0) {
            const std::string one = c.name.substr(0, n - 2) + "_1";
            for (const ClassResult& o : all)
                if (o.name == one && o.oursMed > 0) std::snprintf(five, sizeof five, "%.2f", c.oursMed / o.oursMed);
        }
        std::printf("%-22s %5zu %6d %9.3f %9.3f %10.2f %9s %9.3f %9.3f %9.3f  %016llx\n", c.name.c_str(), c.pairs,
                    c.failures, c.oursMed, c.baseMed, c.ratioMed, five, c.guideMed, c.oursCpuMed, c.baseCpuMed,
                    static_cast<unsigned long long>(c.fingerprint));
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    PrintSummary();
    benchmark::Shutdown();
    return 0;
}
