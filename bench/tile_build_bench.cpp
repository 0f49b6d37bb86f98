// Building the drawables of one dense base-map unit: about 2,000 polylines
// of mixed widths (thin lines, plain bands, cased roads, cased roads with a
// texture overlay), 300 areas and 500 buildings, in the strip form (vertex
// buffers) and the indexed form (client arrays). Baseline in the same run:
// the base library's joined wide-line builder over the same polylines at
// their style widths, without styles, keys, overlays or areas.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench/BenchRatios.h"
#include "framework/layer/basemap/GridDrawObj.h"
#include "testsupport/map/GridDrawFixture.h"
#include "vi/com/gdi/qgl/QGLBase.h"

namespace {

using namespace _tamor_framework;
using tamor_test::Owner;
using tamor_test::ShapeLayer;

// Fills one pseudo-random map unit on first use, then times how long its drawables take to build.
// Styles, layers and a flat copy of the polylines sit in a single object that the benchmarks
// share. BuildUnit turns the three layers into drawables on each pass, with its flag choosing the
// form, while the baseline sends the flat copy through the wide-line builder. main pairs both
// forms with that baseline.
constexpr int kPolylines = 2000, kAreas = 300, kBuildings = 500;
// Line styles: id, width, second width, flags.
struct LineKind {
    int id, width, width2, flags;
};
// The random kind 0 to 3 is the row index here, so the row count must match that range and the
// size of byKind.
const LineKind kLines[] = {{201, 1, 0, 0x10}, {202, 3, 0, 0x10}, {203, 4, 6, 0x11}, {204, 8, 10, 0x11}};

struct DenseUnit {
    DenseUnit() : lines(QV_GEO_BARC), areas(QV_GEO_BREGION2D), houses(QV_GEO_BREGION3D) {
        for (const LineKind& k : kLines) {
            tagStyleLine* s = owner.style.Line(k.id);
            s->width = static_cast<uint8_t>(k.width), s->width2 = static_cast<uint8_t>(k.width2);
            s->flags = static_cast<uint8_t>(k.flags);
            s->fillColour = static_cast<int>(0xFF80C0F0u), s->casingColour = static_cast<int>(0xFF406080u);
        }
        owner.style.Texture(204, "arrow.png");
        owner.style.imageSizes["arrow.png"] = {16, 32};
        owner.style.Put(101, std::make_unique<tagStyleArea>());
        tagStyleArea3D* h = owner.style.House(111);
        h->minHeight = 3, h->wallColour = static_cast<int>(0xC0FFFFFFu);

        // The fixed seed repeats the same unit on every run with a given standard library. Every
        // shape draws from this one generator, so an extra draw changes all the shapes after it.
        std::mt19937 rng(11);
        std::uniform_int_distribution<int> coord(0, 1024), step(-60, 60), points(2, 8), kind(0, 3);
        std::vector<std::vector<short>> byKind[4];
        for (int i = 0; i < kPolylines; ++i) {
            const int k = kind(rng), n = points(rng);
            std::vector<short> p;
            int x = coord(rng), y = coord(rng);
            for (int j = 0; j < n; ++j) {
                p.insert(p.end(), {static_cast<short>(x), static_cast<short>(y), 0});
                // Clamping keeps the walk inside the unit: 1000 plus a step of 60 gives 1024. Near
                // a corner two successive points can therefore coincide.
                x = std::max(0, std::min(1024, x + step(rng)));
                y = std::max(0, std::min(1024, y + step(rng)));
            }
            byKind[k].push_back(p);
            // The baseline gets the second width where there is one: 6 for style 203, but 3 for
            // style 202.
            polylines.push_back(
                {std::vector<int>(p.begin(), p.end()), kLines[k].width2 ? kLines[k].width2 : kLines[k].width});
        }
        for (int k = 0; k < 4; ++k) lines.Add(kLines[k].id, byKind[k]);

        std::uniform_int_distribution<int> corners(5, 12), radius(10, 40), height(10, 120);
        std::vector<std::vector<short>> rings;
        for (int i = 0; i < kAreas; ++i) {
            const int n = corners(rng), r = radius(rng), cx = coord(rng), cy = coord(rng);
            std::vector<short> ring;
            for (int j = 0; j < n; ++j) {
                const double a = 2 * M_PI * j / n;
                ring.insert(ring.end(),
                            {static_cast<short>(cx + r * std::cos(a)), static_cast<short>(cy + r * std::sin(a)), 0});
            }
            rings.push_back(ring);
        }
        areas.Add(101, rings);
        rings.clear();
        for (int i = 0; i < kBuildings; ++i) {
            const short x = static_cast<short>(coord(rng) % 1000), y = static_cast<short>(coord(rng) % 1000);
            // The side is 9 to 24 (10 / 2 + 4 to 40 / 2 + 4), so a building starting at 999 ends
            // at 1023 at most, still inside the unit.
            const short z = static_cast<short>(height(rng)), w = static_cast<short>(radius(rng) / 2 + 4);
            rings.push_back({x, y, z, static_cast<short>(x + w), y, z, static_cast<short>(x + w),
                             static_cast<short>(y + w), z, x, static_cast<short>(y + w), z});
        }
        houses.Add(111, rings);
        id = tamor_test::UnitAt(18);
    }
    struct Polyline {
        std::vector<int> points;  // x, y, z
        int width;
    };
    Owner owner;
    ShapeLayer lines, areas, houses;
    std::vector<Polyline> polylines;
    CQVDBID id;
};

// Callers fetch the unit before their timing loop, so generating it is not measured. It is never
// deleted.
const DenseUnit& Unit() {
    static const DenseUnit* unit = new DenseUnit;
    return *unit;
}

void BuildUnit(benchmark::State& state, int buffers) {
    // The builder is handed non-const layer pointers. Casting is valid because the object itself
    // was created non-const.
    DenseUnit& unit = const_cast<DenseUnit&>(Unit());
    long long vertices = 0;
    for (auto _ : state) {
        GridDrawObj objs[3];
        // Lines must stay last: the vertex count below is read from objs[2].
        CQVDBGeoLayer* layers[3] = {&unit.areas.layer, &unit.houses.layer, &unit.lines.layer};
        for (int j = 0; j < 3; ++j) BuildGridDrawObj(&objs[j], &unit.owner.layer, unit.id, layers[j], j, 0, buffers);
        vertices = objs[2].m_roadVertices.GetSize();
        benchmark::DoNotOptimize(objs[2].m_roadVertices.GetData());
    }
    state.counters["road vertices"] = static_cast<double>(vertices);
}

void BM_UnitStrip(benchmark::State& state) { BuildUnit(state, 1); }
void BM_UnitIndexed(benchmark::State& state) { BuildUnit(state, 0); }

// The joined wide-line builder over the same polylines; a new set of arrays
// whenever its 16-bit indices would run out.
void BM_WideLineJoined(benchmark::State& state) {
    const DenseUnit& unit = Unit();
    for (auto _ : state) {
        _tamor_vi::QGLVertexArrayF v;
        _tamor_vi::QGLTexCoordArray t;
        _tamor_vi::QGLIndexArray i;
        for (const DenseUnit::Polyline& p : unit.polylines) {
            // Checked before each polyline, this leaves at least 5,535 entries below 65,535 for
            // the next one, which has at most 8 points.
            if (v.GetSize() > 60000) v.RemoveAll(), t.RemoveAll(), i.RemoveAll();
            _tamor_vi::QGLBuildWideLineJoined(&v, &t, &i, p.points.data(), static_cast<int>(p.points.size() / 3), 0,
                                              static_cast<float>(p.width), 1);
        }
        benchmark::DoNotOptimize(v.GetData());
    }
}

BENCHMARK(BM_UnitStrip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnitIndexed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideLineJoined)->Unit(benchmark::kMillisecond);

}  // namespace

// Each pair names the measured benchmark first and its baseline second; the names must match the
// registered functions.
int main(int argc, char** argv) {
    return tamor_bench::RunWithRatios(argc, argv,
                                      {{"BM_UnitStrip", "BM_WideLineJoined"}, {"BM_UnitIndexed", "BM_WideLineJoined"}},
                                      "ms per unit", 1000);
}
