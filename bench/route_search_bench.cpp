// Offline route search against a plain one-directional Dijkstra over the
// same level-0 network held in memory (testsupport/route/PlainDijkstra),
// with the same link costs of the fast (time) preference. Regions are
// generated on demand into the build tree and kept there. A fixed, seeded set
// of origin-destination pairs per class.
//
// Classes: short (1-20 km) and long trips, with one preference and with all
// five at once. Each warm class plans its pairs once untimed before the
// timed pass, so units are decoded as after a while of use; the cold class
// is the first 200 short trips a fresh process plans on the province: the
// benchmark runs itself again for it (--cold-trips), a process that has
// loaded nothing but the route data, and runs the baseline on the same
// pairs itself. The guide builder turns every preference's route into the
// route model after each timed calculation (timed on its own, as
// guide_med_ms).
//
// At the end a table per class: ours / baseline, five preferences / one
// (wall clock, with the planner's threads), the CPU medians (the process's,
// worker threads included), the CPU median of the first 50 trips, the
// settled vertices of each search of a plan of several (planned alone), and two
// fingerprints: one of the routes (result codes, intermediate routes, the
// guide builder's routes and turn lists) that two builds planning the same
// routes print alike, and one of the route data work (search statistics,
// settled vertices, the order units were asked for), which changes when
// the caches are used differently.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/guidance/route_plan/Route.h"
#include "engine/guidance/route_plan/RouteFactory.h"
#include "engine/guidance/route_plan/offline/data/RPDBControl.h"
#include "engine/guidance/route_plan/offline/data/RPText.h"
#include "engine/guidance/route_plan/offline/guide/routeplan_gphandler.h"
#include "engine/guidance/route_plan/offline/search/RPRouteCalculate.h"
#include "testsupport/route/PlainDijkstra.h"
#include "testsupport/route/RouteFingerprint.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/RouteDataWriter.h"

namespace {

using namespace navi;

constexpr int kPairs = 200;

std::string DataDir(const std::string& size) { return std::string(TAMOR_BENCH_DATA_DIR) + "/" + size; }

// The planning configuration of a region's route data folder.
std::vector<unsigned char> PlanConfig(const std::string& size) {
    std::vector<unsigned short> root = RPUtf8ToUtf16(DataDir(size));
    root.push_back(0);
    std::vector<unsigned short> names = tamor_datagen::RouteDataNameTable();
    std::vector<unsigned char> config(kRPConfigSize);
    CRPRouteCalculate::PackConfig(0, root.data(), names.data(), config.data());
    return config;
}

using tamor_test::Fingerprint;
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
    r.config = PlanConfig(size);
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

// CPU time of the process: on a loaded machine it shows what a query cost
// without the time other processes held the processor, and it counts the
// planner's worker threads (this thread waits while they run).
double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// A trip's ends, 1e-5 degree.
struct Trip {
    int32_t fromX = 0, fromY = 0, toX = 0, toY = 0;
};

// What our planner did for one trip.
struct TripResult {
    int result = 0;
    double wallMs = 0, cpuMs = 0, guideMs = -1;  // guideMs < 0: not built
    uint32_t settled = 0, units = 0, reads = 0, cost = 0;
};

// Our planner and the guide builder on a region's data, for one set of
// preferences.
class OurPlanner {
public:
    OurPlanner(const std::vector<unsigned char>& config, uint32_t modes) : modes_(modes) {
        calc_.SetConfig(config.data());
        calc_.GetDBControl(&db_);
        guide_.SetDBControl(db_);
        modeCount_ = CRPRouteCalculate::ModeTable(modes, table_);
    }

    // Plans a trip; with fingerprints also builds every preference's route
    // model and adds the routes and the route data work to them.
    TripResult Plan(const Trip& t, Fingerprint* routes, Fingerprint* work) {
        _RP_CalcRequest_t req;
        std::memset(&req, 0, sizeof req);
        req.startX = t.fromX / 1e5;
        req.startY = t.fromY / 1e5;
        req.destCount = 1;
        req.dests[0].x = t.toX / 1e5;
        req.dests[0].y = t.toY / 1e5;
        req.modeBits = modes_;
        CRPMidRoute mids[kRPMaxModes];
        CRPMidRoute* ptrs[kRPMaxModes];
        for (int i = 0; i < modeCount_; ++i) ptrs[i] = &mids[i];
        uint32_t stats[kRPStatCount] = {};
        TripResult res;
        const uint32_t readsBefore = db_->GetUnitFileReads();
        const double c0 = ProcessCpuMs();
        auto t0 = std::chrono::steady_clock::now();
        res.result = calc_.CalculateRoute(&req, ptrs, nullptr, stats);
        auto t1 = std::chrono::steady_clock::now();
        res.cpuMs = ProcessCpuMs() - c0;
        res.wallMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
        res.settled = calc_.GetSettledVertices();
        res.units = stats[0];
        res.reads = db_->GetUnitFileReads() - readsBefore;
        if (work) {
            for (uint32_t w : stats) work->Add(w);
            work->Add(calc_.GetSettledVertices());
            work->Add(db_->GetUnitOrderDigest());
        }
        if (!routes) return res;
        routes->Add(res.result);
        routes->Add(calc_.GetFailedModes());
        if (res.result != 1) return res;
        // The fast preference is the first mode of the table.
        res.cost = RouteCost(db_, ptrs[0]);
        // The guide builder on every preference, as the offline factory
        // runs it after a calculation.
        CRouteNodeArray dests;
        _NE_RouteNode_t dest;
        std::memset(&dest, 0, sizeof dest);
        dest.type = 1;
        dest.wayPos.pos.x = req.dests[0].x;
        dest.wayPos.pos.y = req.dests[0].y;
        dests.Add(dest);
        guide_.SetDests(dests);
        CRoute built[kRPMaxModes];
        int results[kRPMaxModes] = {};
        auto g0 = std::chrono::steady_clock::now();
        for (int i = 0; i < modeCount_; ++i) {
            built[i].SetCalcMode(table_[i]);
            results[i] = guide_.ConvertRoute(ptrs[i], &built[i]);
        }
        auto g1 = std::chrono::steady_clock::now();
        res.guideMs = std::chrono::duration<double, std::milli>(g1 - g0).count();
        for (int i = 0; i < modeCount_; ++i) {
            routes->Add(results[i]);
            tamor_test::AddMidRoute(*routes, ptrs[i]);
            tamor_test::AddRoute(*routes, &built[i]);
        }
        return res;
    }

private:
    uint32_t modes_;
    CRPRouteCalculate calc_;
    CRPDBControl* db_ = nullptr;
    CRPGPHandler guide_;
    uint32_t table_[kRPMaxModes] = {};
    int modeCount_ = 0;
};

// What each class measured, for the table at the end.
struct ClassResult {
    std::string name;
    size_t pairs = 0;
    double oursMed = 0, baseMed = 0, ratioMed = 0, guideMed = 0, oursCpuMed = 0, baseCpuMed = 0, first50CpuMed = 0,
           longestCpuMed = 0;
    // Per search of a plan of several: its preferences' bits and the median
    // of the vertices it settles planned alone (once, however many
    // preferences share it).
    std::vector<std::pair<uint32_t, double>> searchSettledMed;
    int failures = 0;
    uint64_t routes = 0, work = 0;
};
std::vector<ClassResult>& Results() {
    static std::vector<ClassResult> r;
    return r;
}

constexpr size_t kFirstTrips = 50;
constexpr char kColdOption[] = "--cold-trips";

// The fresh process of the cold class: plans the trips of a file (one
// "fromX fromY toX toY" line each) on a region's data with one preference
// and prints a line per trip, then the fingerprints.
int ColdTrips(const std::string& size, const char* tripFile) {
    std::FILE* in = std::fopen(tripFile, "r");
    if (!in) {
        std::fprintf(stderr, "%s: cannot open the trip list\n", tripFile);
        return 2;
    }
    std::vector<Trip> trips;
    Trip t;
    while (std::fscanf(in, "%d %d %d %d", &t.fromX, &t.fromY, &t.toX, &t.toY) == 4) trips.push_back(t);
    std::fclose(in);
    OurPlanner ours(PlanConfig(size), 1);
    Fingerprint routes, work;
    for (const Trip& trip : trips) {
        TripResult r = ours.Plan(trip, &routes, &work);
        std::printf("trip %d %.6f %.6f %.6f %u %u %u %u\n", r.result, r.wallMs, r.cpuMs, r.guideMs, r.settled, r.units,
                    r.reads, r.cost);
    }
    std::printf("fingerprints %016llx %016llx\n", static_cast<unsigned long long>(routes.h),
                static_cast<unsigned long long>(work.h));
    return 0;
}

// Runs ColdTrips in a new process of this program; false with a message
// when it cannot be run or its output is not what it prints.
bool RunColdTrips(const std::string& size, const std::vector<Trip>& trips, std::vector<TripResult>* out,
                  uint64_t* routes, uint64_t* work, std::string* why) {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/route-search-bench-XXXXXX";
    std::vector<char> tripPath(base.begin(), base.end()), outPath(base.begin(), base.end());
    tripPath.push_back(0);
    outPath.push_back(0);
    int tripFd = mkstemp(tripPath.data());
    int outFd = mkstemp(outPath.data());
    if (tripFd < 0 || outFd < 0) {
        *why = "no temporary files";
        if (tripFd >= 0) close(tripFd), unlink(tripPath.data());
        if (outFd >= 0) close(outFd), unlink(outPath.data());
        return false;
    }
    std::FILE* f = fdopen(tripFd, "w");
    for (const Trip& t : trips) std::fprintf(f, "%d %d %d %d\n", t.fromX, t.fromY, t.toX, t.toY);
    std::fclose(f);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    std::string option = kColdOption;
    std::vector<char*> argv = {const_cast<char*>("route_search_bench"), option.data(), const_cast<char*>(size.c_str()),
                               tripPath.data(), nullptr};
    pid_t pid = 0;
    int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(outFd);
    int status = 0;
    if (rc == 0 && waitpid(pid, &status, 0) != pid) rc = -1;
    bool ok = rc == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok) *why = rc != 0 ? "cannot start the cold process" : "the cold process failed";
    std::FILE* res = ok ? std::fopen(outPath.data(), "r") : nullptr;
    if (ok && res) {
        char line[256];
        bool ended = false;
        while (std::fgets(line, sizeof line, res)) {
            TripResult r;
            unsigned long long a = 0, b = 0;
            if (std::sscanf(line, "trip %d %lf %lf %lf %u %u %u %u", &r.result, &r.wallMs, &r.cpuMs, &r.guideMs,
                            &r.settled, &r.units, &r.reads, &r.cost) == 8) {
                out->push_back(r);
            } else if (std::sscanf(line, "fingerprints %llx %llx", &a, &b) == 2) {
                *routes = a;
                *work = b;
                ended = true;
            }
        }
        std::fclose(res);
        ok = ended && out->size() == trips.size();
        if (!ok) *why = "the cold process's output is incomplete";
    }
    unlink(tripPath.data());
    unlink(outPath.data());
    return ok;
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
    std::vector<Trip> trips;
    for (const Pair& p : pairs)
        trips.push_back({g.x[static_cast<size_t>(p.from)], g.y[static_cast<size_t>(p.from)],
                         g.x[static_cast<size_t>(p.to)], g.y[static_cast<size_t>(p.to)]});
    PlainDijkstra baseline(g);
    std::vector<double> ours, base, timeRatio, costRatio, settled, baseSettled, units, reads, guideMs, oursCpu, baseCpu,
        firstCpu, longestCpu;
    int failures = 0, baseFailures = 0;
    uint64_t routesPrint = 0, workPrint = 0;
    std::string skipped;
    std::unique_ptr<OurPlanner> planner;
    // A plan of several searches: each search also alone on a planner of
    // its own, as the planner's threads run them; the longest one's CPU is
    // what the plan takes when each search has a core (the wall clock shows
    // that only on a machine with cores to spare).
    std::vector<std::unique_ptr<OurPlanner>> searches;
    uint32_t bits[kRPMaxModes] = {};
    std::vector<std::vector<double>> searchSettled;
    if (warmth == Warmth::Warm) {
        planner.reset(new OurPlanner(region.config, modes));
        const int n = CRPRouteCalculate::SearchTable(modes, bits);
        for (int k = 0; n > 1 && k < n; ++k) searches.emplace_back(new OurPlanner(region.config, bits[k]));
        for (const Trip& t : trips) {
            planner->Plan(t, nullptr, nullptr);
            for (auto& p : searches) p->Plan(t, nullptr, nullptr);
        }
    }
    for (auto _ : state) {
        for (auto* v : {&ours, &base, &timeRatio, &costRatio, &settled, &baseSettled, &units, &reads, &guideMs,
                        &oursCpu, &baseCpu, &firstCpu, &longestCpu})
            v->clear();
        searchSettled.assign(searches.size(), {});
        failures = baseFailures = 0;
        // Ours, trip by trip beside the baseline in this process, or all
        // of them first in a fresh one.
        std::vector<TripResult> done;
        Fingerprint routes, work;
        if (warmth == Warmth::Cold) {
            if (!RunColdTrips(size, trips, &done, &routes.h, &work.h, &skipped)) {
                state.SkipWithError(skipped.c_str());
                break;
            }
        }
        for (size_t k = 0; k < pairs.size(); ++k) {
            if (warmth == Warmth::Warm) done.push_back(planner->Plan(trips[k], &routes, &work));
            const TripResult& r = done[k];
            const double c1 = ProcessCpuMs();
            auto t1 = std::chrono::steady_clock::now();
            PlainResult d = baseline.Run(pairs[k].from, pairs[k].to);
            auto t2 = std::chrono::steady_clock::now();
            const double c2 = ProcessCpuMs();
            if (r.guideMs >= 0) guideMs.push_back(r.guideMs);
            if (k < kFirstTrips && r.result == 1) firstCpu.push_back(r.cpuMs);
            if (!d.found) ++baseFailures;
            if (r.result != 1) ++failures;
            if (r.result != 1 || !d.found) continue;
            if (!searches.empty()) {
                double longest = 0;
                for (size_t i = 0; i < searches.size(); ++i) {
                    const TripResult alone = searches[i]->Plan(trips[k], nullptr, nullptr);
                    longest = std::max(longest, alone.cpuMs);
                    // The planner counts a shared search's steps again for
                    // every preference that follows it.
                    uint32_t table[kRPMaxModes];
                    const int shared = CRPRouteCalculate::ModeTable(bits[i], table);
                    searchSettled[i].push_back(alone.settled / static_cast<double>(std::max(shared, 1)));
                }
                longestCpu.push_back(longest);
            }
            double b = std::chrono::duration<double, std::milli>(t2 - t1).count();
            ours.push_back(r.wallMs);
            base.push_back(b);
            oursCpu.push_back(r.cpuMs);
            baseCpu.push_back(c2 - c1);
            if (b > 0) timeRatio.push_back(r.wallMs / b);
            settled.push_back(r.settled);
            baseSettled.push_back(d.settled);
            units.push_back(r.units);
            reads.push_back(r.reads);
            if (d.cost) costRatio.push_back(static_cast<double>(r.cost) / d.cost);
        }
        routesPrint = routes.h;
        workPrint = work.h;
    }
    if (!skipped.empty()) return;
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
    state.counters["first50_cpu_med_ms"] = Percentile(firstCpu, 0.5);
    state.counters["longest_search_cpu_med_ms"] = Percentile(longestCpu, 0.5);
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
    res.first50CpuMed = Percentile(firstCpu, 0.5);
    res.longestCpuMed = Percentile(longestCpu, 0.5);
    for (size_t i = 0; i < searchSettled.size(); ++i)
        res.searchSettledMed.emplace_back(bits[i], Percentile(searchSettled[i], 0.5));
    res.failures = failures;
    res.routes = routesPrint;
    res.work = workPrint;
    Results().push_back(res);
}

constexpr uint32_t kOneMode = 1, kFiveModes = 1 | 2 | 4 | 8 | 16;

void BM_City_Short_1(benchmark::State& s) { RunClass(s, "City_Short_1", "city", Class::Short, kOneMode); }
void BM_City_Short_5(benchmark::State& s) { RunClass(s, "City_Short_5", "city", Class::Short, kFiveModes); }
void BM_City_Long_1(benchmark::State& s) { RunClass(s, "City_Long_1", "city", Class::Long, kOneMode); }
void BM_City_Long_5(benchmark::State& s) { RunClass(s, "City_Long_5", "city", Class::Long, kFiveModes); }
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

const ClassResult* FindClass(const std::string& name) {
    for (const ClassResult& c : Results())
        if (c.name == name) return &c;
    return nullptr;
}

// Per class: medians, ours / baseline (median of the per-pair ratios), five
// preferences over one (wall-clock medians of the same region and trip
// length), the medians in CPU time, the CPU median of the first 50 trips,
// and the fingerprints; then the two ratios the planner is held to.
void PrintSummary() {
    const std::vector<ClassResult>& all = Results();
    if (all.empty()) return;
    std::printf("\n%-22s %5s %6s %9s %9s %10s %9s %9s %9s %9s %9s  %-16s  %s\n", "class", "pairs", "failed", "ours_ms",
                "base_ms", "ours/base", "five/one", "guide_ms", "ours_cpu", "base_cpu", "first50", "routes", "work");
    for (const ClassResult& c : all) {
        char five[32] = "";
        const size_t n = c.name.size();
        if (n > 2 && c.name.compare(n - 2, 2, "_5") == 0) {
            const ClassResult* one = FindClass(c.name.substr(0, n - 2) + "_1");
            if (one && one->oursMed > 0) std::snprintf(five, sizeof five, "%.2f", c.oursMed / one->oursMed);
        }
        std::printf("%-22s %5zu %6d %9.3f %9.3f %10.2f %9s %9.3f %9.3f %9.3f %9.3f  %016llx  %016llx\n", c.name.c_str(),
                    c.pairs, c.failures, c.oursMed, c.baseMed, c.ratioMed, five, c.guideMed, c.oursCpuMed, c.baseCpuMed,
                    c.first50CpuMed, static_cast<unsigned long long>(c.routes),
                    static_cast<unsigned long long>(c.work));
    }
    // Other processes' load decides how many cores the planner's threads
    // really get.
    double load = 0;
    if (getloadavg(&load, 1) != 1) load = -1;
    std::printf("\nfive preferences / one (wall-clock medians, %u cores here, load average %.1f; goal at most 2.5):",
                std::thread::hardware_concurrency(), load);
    for (const ClassResult& c : all) {
        const size_t n = c.name.size();
        if (n < 2 || c.name.compare(n - 2, 2, "_5") != 0) continue;
        const ClassResult* one = FindClass(c.name.substr(0, n - 2) + "_1");
        if (one && one->oursMed > 0) std::printf(" %s %.2f", c.name.substr(0, n - 2).c_str(), c.oursMed / one->oursMed);
    }
    std::printf("\nfive preferences / one with a core per search (CPU of the longest search over the CPU of one):");
    for (const ClassResult& c : all) {
        const size_t n = c.name.size();
        if (n < 2 || c.name.compare(n - 2, 2, "_5") != 0) continue;
        const ClassResult* one = FindClass(c.name.substr(0, n - 2) + "_1");
        if (one && one->oursCpuMed > 0 && c.longestCpuMed > 0)
            std::printf(" %s %.2f", c.name.substr(0, n - 2).c_str(), c.longestCpuMed / one->oursCpuMed);
    }
    // The search that settles the most sets the plan's time however many
    // cores there are.
    std::printf("\nsettled vertices per search of five preferences, each planned alone (medians):");
    for (const ClassResult& c : all) {
        if (c.searchSettledMed.empty()) continue;
        std::printf(" %s", c.name.substr(0, c.name.size() - 2).c_str());
        for (size_t i = 0; i < c.searchSettledMed.size(); ++i) {
            std::printf(i ? ", " : " ");
            const char* plus = "";
            for (uint32_t b = 1; b <= c.searchSettledMed[i].first; b <<= 1) {
                if (!(c.searchSettledMed[i].first & b)) continue;
                std::printf("%s%u", plus, b);
                plus = "+";
            }
            std::printf(" %.0f", c.searchSettledMed[i].second);
        }
        std::printf(";");
    }
    std::printf("\n");
    const ClassResult* cold = FindClass("Province_Cold_Short_1");
    const ClassResult* warm = FindClass("Province_Short_1");
    if (cold && warm && warm->oursCpuMed > 0)
        std::printf(
            "first %zu short trips of a fresh process: CPU median %.3f ms (goal at most 2 ms), %.2f x the warm "
            "short trips' %.3f ms\n",
            kFirstTrips, cold->first50CpuMed, cold->first50CpuMed / warm->oursCpuMed, warm->oursCpuMed);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], kColdOption) == 0) {
        if (argc != 4) {
            std::fprintf(stderr, "usage: %s %s REGION TRIP-FILE\n", argv[0], kColdOption);
            return 2;
        }
        return ColdTrips(argv[2], argv[3]);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    PrintSummary();
    benchmark::Shutdown();
    return 0;
}
