// Triangle strips of polygons of 1k and 10k vertices through the scanbeam
// clipper, against two baselines measured in the same run: ear clipping (a
// simple triangulator that handles any simple polygon, O(n^2)) and a fan
// from the centre (only valid for these star-shaped test rings; it does
// nothing but write the output, so it shows the floor).
//
// Shapes: "round" is an outline with mild noise, like a building or a lake;
// "spiky" has radii from half to full, so a scanline meets many edges;
// "comb" has teeth whose tips all lie at different heights, so about n/2
// edges are active at once while the events arrive one at a time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "vi/com/gdi/VClip.h"

using namespace _tamor_vi;

namespace {

using Ring = std::vector<_VClipVertex_t>;

Ring Star(int n, double noise, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> rad(1.0 - noise, 1.0);
    Ring r;
    for (int i = 0; i < n; ++i) {
        const double a = i * 2 * M_PI / n;
        const double d = 1000.0 * rad(rng);
        r.push_back({static_cast<float>(d * std::cos(a)), static_cast<float>(d * std::sin(a))});
    }
    return r;
}

// Teeth pointing up from a base; counter-clockwise.
Ring Comb(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> tip(500.0, 1000.0);
    const int teeth = (n - 2) / 2;
    Ring r;
    r.push_back({0.0f, -10.0f});
    r.push_back({static_cast<float>(teeth * 10), -10.0f});
    for (int t = teeth - 1; t >= 0; --t) {
        r.push_back({static_cast<float>(t * 10 + 8), static_cast<float>(tip(rng))});
        r.push_back({static_cast<float>(t * 10 + 2), 0.0f});
    }
    return r;
}

Ring Shape(const std::string& name, int n) {
    if (name == "round") return Star(n, 0.02, 7);
    if (name == "spiky") return Star(n, 0.5, 7);
    return Comb(n, 7);
}

double Cross(const _VClipVertex_t& o, const _VClipVertex_t& a, const _VClipVertex_t& b) {
    return (double(a.x) - o.x) * (double(b.y) - o.y) - (double(a.y) - o.y) * (double(b.x) - o.x);
}

// Ear clipping of a counter-clockwise simple polygon into a triangle list.
void EarClip(const Ring& ring, std::vector<int>& tris) {
    const int n = static_cast<int>(ring.size());
    std::vector<int> next(n), prev(n);
    for (int i = 0; i < n; ++i) {
        next[i] = (i + 1) % n;
        prev[i] = (i + n - 1) % n;
    }
    tris.clear();
    int left = n;
    int cur = 0;
    int misses = 0;
    while (left > 3 && misses < left) {
        const int a = prev[cur], b = cur, c = next[cur];
        bool ear = Cross(ring[a], ring[b], ring[c]) > 0;
        for (int p = next[c]; ear && p != a; p = next[p]) {
            const _VClipVertex_t& v = ring[p];
            if (Cross(ring[a], ring[b], v) >= 0 && Cross(ring[b], ring[c], v) >= 0 && Cross(ring[c], ring[a], v) >= 0)
                ear = false;
        }
        if (ear) {
            tris.push_back(a);
            tris.push_back(b);
            tris.push_back(c);
            next[a] = c;
            prev[c] = a;
            --left;
            misses = 0;
            cur = c;
        } else {
            cur = next[cur];
            ++misses;
        }
    }
    tris.push_back(prev[cur]);
    tris.push_back(cur);
    tris.push_back(next[cur]);
}

void Fan(const Ring& ring, std::vector<_VClipVertex_t>& out) {
    out.clear();
    out.push_back({0.0f, 0.0f});
    for (const auto& v : ring) out.push_back(v);
    out.push_back(ring.front());
}

void BM_TriStrips(benchmark::State& state, std::string shape) {
    Ring ring = Shape(shape, static_cast<int>(state.range(0)));
    _VClipContour_t contour{static_cast<int>(ring.size()), ring.data()};
    _VClipPolygon_t poly{1, nullptr, &contour};
    long triangles = 0;
    for (auto _ : state) {
        _VTriStripSet_t set;
        VPolygonToTriStrips(&poly, &set);
        triangles = 0;
        for (int i = 0; i < set.stripCount; ++i) triangles += set.strips[i].vertexCount - 2;
        benchmark::DoNotOptimize(set.strips);
        VFreeTriStrips(&set);
    }
    state.counters["triangles"] = static_cast<double>(triangles);
}

void BM_EarClip(benchmark::State& state, std::string shape) {
    Ring ring = Shape(shape, static_cast<int>(state.range(0)));
    std::vector<int> tris;
    for (auto _ : state) {
        EarClip(ring, tris);
        benchmark::DoNotOptimize(tris.data());
    }
    state.counters["triangles"] = static_cast<double>(tris.size() / 3);
}

void BM_Fan(benchmark::State& state, std::string shape) {
    Ring ring = Shape(shape, static_cast<int>(state.range(0)));
    std::vector<_VClipVertex_t> out;
    for (auto _ : state) {
        Fan(ring, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["triangles"] = static_cast<double>(out.size() - 2);
}

// Keeps the time per iteration of every run, to print the ratios after.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        std::printf("\nratios: ear clipping time / strip time (above 1: the strips are faster);\n"
                    "        strip time / fan time (the cost over merely writing a fan)\n");
        for (const char* shape : {"round", "spiky", "comb"}) {
            for (int n : {1000, 10000}) {
                const std::string suffix = std::string("/") + shape + "/" + std::to_string(n);
                const auto s = times_.find("tristrips" + suffix);
                const auto e = times_.find("earclip" + suffix);
                const auto f = times_.find("fan" + suffix);
                if (s == times_.end() || e == times_.end() || f == times_.end()) continue;
                std::printf("  %-6s n=%-6d ear clipping / strips = %7.2f   strips / fan = %7.0f\n", shape, n,
                            e->second / s->second, s->second / f->second);
            }
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    for (const char* shape : {"round", "spiky", "comb"}) {
        for (int n : {1000, 10000}) {
            const std::string suffix = std::string("/") + shape;
            benchmark::RegisterBenchmark(("tristrips" + suffix).c_str(), BM_TriStrips, shape)->Arg(n)->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("earclip" + suffix).c_str(), BM_EarClip, shape)->Arg(n)->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("fan" + suffix).c_str(), BM_Fan, shape)->Arg(n)->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
