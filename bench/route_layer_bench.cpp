// The route layer's whole-route geometry of a 20,000-point route at levels
// 15 to 19, built cold (caches emptied by a new route) and taken from the
// level cache, and the per-update car pieces, against building the same
// points once with the joined wide-line builder, measured in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchRatios.h"
#include "framework/layer/navigation/NavigationLayer.h"
#include "framework/mapcontrol/MapControl.h"
#include "testsupport/map/GridDrawFixture.h"
#include "vi/com/util/ComplexPt.h"
#include "vi/vos/VOS.h"

namespace {

using namespace _tamor_framework;
using _tamor_vi::CVBundle;
using _tamor_vi::CVString;

constexpr int kPoints = 20000;
constexpr int kBuilderPiece = 8000;  // points per joined build: fits 16-bit indices

// A road-like route in map units: about 10 units a point, heading drifting,
// with small kinks that survive simplification at high levels.
const std::vector<int>& RoutePoints() {
    static std::vector<int> xyz = [] {
        std::vector<int> p;
        double x = 12950000, y = 4850000, heading = 0.3;
        uint32_t seed = 7;
        for (int i = 0; i < kPoints; ++i) {
            seed = seed * 1103515245u + 12345u;
            heading += ((seed >> 16) % 200 - 100) / 1000.0;
            x += 10 * std::cos(heading);
            y += 10 * std::sin(heading);
            p.insert(p.end(), {static_cast<int>(x), static_cast<int>(y), 0});
        }
        return p;
    }();
    return xyz;
}

// The route as the logic layer answers it (points times 100).
CVBundle RouteAnswer() {
    const std::vector<int>& xyz = RoutePoints();
    _tamor_vi::CComplexPt g;
    g.SetType(_tamor_vi::CComplexPt::TYPE_LINE);
    _tamor_vi::CVPointArray part;
    for (int i = 0; i < kPoints; ++i) part.Add(_tamor_vi::_VPoint{xyz[3 * i] * 100, xyz[3 * i + 1] * 100});
    g.AddPart(&part);
    CVString geo;
    g.ToString(geo);
    CVBundle item;
    item.SetString(CVString("geo"), geo);
    item.SetInt(CVString("ty"), 2);
    item.SetInt(CVString("nst"), 80);
    item.SetInt(CVString("fst"), 80);
    _tamor_vi::CVArray<CVBundle, CVBundle&> items;
    items.Add(item);
    CVBundle b;
    b.SetBundleArray(CVString("dataset"), items);
    b.SetBool(CVString("dataupdate"), 1);
    return b;
}

CVBundle g_answer;
int Answer(CVBundle& out, unsigned long, unsigned long&) {
    out = g_answer;
    return 1;
}

class RouteStyle : public tamor_test::TableStyle {
public:
    tagLineStyle* GetLineStyle(int id) override { return id == 80 ? &route : nullptr; }
    tagLineStyle route{80, 0xFFFF7F2Au, 10, 1, 1.0f, 0, 0, 0};
};

struct Layer {
    Layer() {
        _tamor_vi::VOSInit();
        void* out = nullptr;
        CreateNavigationLayerInstance(CVString(kNavigationLayerClassId), &out);
        layer = static_cast<CQNavigationLayer*>(static_cast<CBaseLayer*>(out));
        layer->m_pStyle = &style;
        layer->SetDataCallBackFunc(&Answer);
    }
    ~Layer() { layer->Release(); }
    // A new route (caches emptied), built at a cheap level outside 15-19.
    void NewRoute() {
        static const CVBundle answer = RouteAnswer();
        g_answer = answer;
        CMapStatus s;
        s._Level = 5;
        layer->SetPendingUpdate(UPDATE_TYPE_FORCED);
        layer->UpdateData(s);
    }
    RouteStyle style;
    CQNavigationLayer* layer = nullptr;
};

Layer& Shared() {
    static Layer l;
    return l;
}

CMapStatus AtLevel(double level) {
    CMapStatus s;
    // A quarter off the whole level rebuilds (from the cache when it holds
    // the level) at every call.
    s._Level = static_cast<float>(level + 0.25);
    return s;
}

void BM_Baseline_JoinedOnce(benchmark::State& state) {
    const std::vector<int>& xyz = RoutePoints();
    for (auto _ : state) {
        int indices = 0;
        for (int from = 0; from + 1 < kPoints; from += kBuilderPiece - 1) {
            _tamor_vi::QGLVertexArrayF v;
            _tamor_vi::QGLTexCoordArray t;
            _tamor_vi::QGLIndexArray i;
            const int n = std::min(kBuilderPiece, kPoints - from);
            _tamor_vi::QGLBuildWideLineJoined(&v, &t, &i, xyz.data() + 3 * from, n, 0, 10.0f, 1);
            indices += i.GetSize();
        }
        benchmark::DoNotOptimize(indices);
    }
}
BENCHMARK(BM_Baseline_JoinedOnce)->Unit(benchmark::kMillisecond);

void RouteGeometryCold(benchmark::State& state, int level) {
    Layer& l = Shared();
    const CMapStatus s = AtLevel(level);
    for (auto _ : state) {
        state.PauseTiming();
        l.NewRoute();
        state.ResumeTiming();
        l.layer->BuildRouteGeometry(s);
        benchmark::DoNotOptimize(l.layer->GetWorkingGeometry().indices.GetSize());
    }
    state.counters["vertices"] = l.layer->GetWorkingGeometry().vertices.GetSize();
    state.counters["keys"] = l.layer->GetWorkingGeometry().keys.GetSize();
}

void RouteGeometryCached(benchmark::State& state, int level) {
    Layer& l = Shared();
    l.NewRoute();
    const CMapStatus s = AtLevel(level);
    l.layer->BuildRouteGeometry(s);  // fills the level's cache
    for (auto _ : state) {
        l.layer->BuildRouteGeometry(s);
        benchmark::DoNotOptimize(l.layer->GetWorkingGeometry().indices.GetSize());
    }
}

// One car update's pieces at level 17, the car moving along the route.
void BM_CarPieces(benchmark::State& state) {
    Layer& l = Shared();
    l.NewRoute();
    CMapStatus s;
    s._Level = 17;
    CQNavigationData data(l.layer);
    const std::vector<int>& xyz = RoutePoints();
    int c = 0;
    for (auto _ : state) {
        state.PauseTiming();
        data.m_geometry.Clear();
        c = (c + 37) % kPoints;
        data.m_carIndex = c;
        data.m_carX = xyz[3 * c] * 100 + 1;
        data.m_carY = xyz[3 * c + 1] * 100 + 1;
        state.ResumeTiming();
        l.layer->BuildCarPieces(data, l.layer->GetRouteDataset(), s);
        benchmark::DoNotOptimize(data.m_geometry.indices.GetSize());
    }
}
BENCHMARK(BM_CarPieces)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // One name per level: the ratio table keys on the name.
    static std::vector<std::string> names;
    for (int level = 15; level <= 19; ++level) {
        const std::string cold = "BM_RouteGeometryColdL" + std::to_string(level);
        const std::string cached = "BM_RouteGeometryCachedL" + std::to_string(level);
        benchmark::RegisterBenchmark(cold.c_str(), RouteGeometryCold, level)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(cached.c_str(), RouteGeometryCached, level)->Unit(benchmark::kMillisecond);
        names.push_back(cold);
        names.push_back(cached);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    tamor_bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-26s %10s %10s %10s\n", "measured", "ms", "baseline", "x baseline");
    const double base = reporter.Ns("BM_Baseline_JoinedOnce");
    names.push_back("BM_CarPieces");
    for (const std::string& n : names) {
        const double t = reporter.Ns(n);
        if (t <= 0 || base <= 0) continue;
        std::printf("%-26s %10.3f %10.3f %10.3f\n", n.c_str(), t / 1e6, base / 1e6, t / base);
    }
    benchmark::Shutdown();
    return 0;
}
