// The base map of the generated city at 1080 x 1920 pixels (level 18,
// overlook -45, day style) on a headless GL context, through the map
// control as the application runs it:
//   - view build: every unit of the view turned into drawable sets
//     (CGridData::AddEntitySet of all the view's entities at once), as the
//     update thread builds them one a refresh, without its sleeps; on a
//     layer of its own whose cache is emptied between builds;
//   - cached frame: the control's Draw with every tile of the view cached
//     (the draw list, both road passes, the buildings), ended by glFinish.
// Baselines measured in the same run: the frame's triangles (road bands
// twice, areas, tile backgrounds, building walls and roofs twice) as one
// untextured client-array glDrawArrays, and a clear plus glFinish alone.
// The labels of the same view:
//   - label build: the view's label objects placed on the occupancy grid
//     (CPOIData::BuildLabels as the update thread runs it) at overlook 0
//     and -45, against a naive pairwise overlap test of the same boxes
//     (each box against every box kept before it, with the same margins);
//   - frame with labels: the cached frame with both label passes and every
//     label texture built, against the base-map frame alone, against the
//     base-map frame plus the same label quads in one textured glDrawArrays,
//     and against the same frame whose base map does not keep the direction
//     marks from under the road names.
// The overlays:
//   - overlay line build: CExtensionData::BuildGeometry of 200 lines of 500
//     points each at level 16 (line style 102), against the wide-line
//     builder alone over the same points, one call a line;
//   - frame with 500 markers: the cached frame plus an extension layer of
//     500 point markers over the view, against the cached frame alone.
// Traffic of the same city at level 16 (statuses from the road-state files
// of the navigation data, tilted -45):
//   - traffic build: the view's traffic tiles turned into road drawables
//     (CTrafficData::AddEntitySet of all of them at once), against the base
//     map's builder (CGridData::AddEntitySet: thin lines and road bands) over
//     the same tiles and the same traffic style file;
//   - cached frame at level 16 with traffic shown, against the same frame
//     with the traffic layers hidden; the base map of that view is still
//     being built (coarser substitutes stand in for the missing tiles), and
//     the frame without traffic is measured against the same frame with the
//     substitutes drawn whole, also under the view's tiles, and against the
//     level-18 cached frame.
// Every frame benchmark also reports what one more of its frames asks of the
// rasteriser, which does not depend on the machine's load (GLCount.h): draw
// calls, primitives and the pixels they cover ("Mpixels", overdraw counted),
// and the CPU time of all the process's threads per frame ("allCPUms", the
// rasteriser's threads too). Options besides the benchmark library's:
// --dump-frames DIR writes that frame as DIR/<benchmark>.png (the level-16
// frame without traffic and the one with its substitutes drawn whole must be
// the same picture), --gl-sites prints its draw calls by calling function.
// The last line is the level-16 frame with traffic divided by the cached
// frame.
// The data set is generated once into the bench's data folder.
#include <GLES/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchRatios.h"
#include "bench/GLCount.h"
#include "devkit/region/MapFolders.h"
#include "framework/component/VComponentRegistry.h"
#include "framework/components/MapComponents.h"
#include "framework/layer/basemap/GridLayer.h"
#include "framework/layer/extension/ExtensionLayer.h"
#include "framework/layer/poimark/PoiMarkLayer.h"
#include "framework/layer/traffic/TrafficEventLayer.h"
#include "framework/layer/traffic/TrafficLayer.h"
#include "framework/mapcontrol/MapControl.h"
#include "framework/mapdata/catalog/QVDCDirectory.h"
#include "framework/storage/VDataStorage.h"
#include "platform/ui/Image.h"
#include "testsupport/mapview/MapViewHost.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/RoadStateWriter.h"
#include "tools/datagen/StyleWriter.h"
#include "vi/com/gdi/qgl/QGLBase.h"
#include "vi/com/gdi/qgl/QGLView.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VLog.h"

namespace {

using namespace _tamor_framework;

constexpr int kW = 1080, kH = 1920, kDpi = 240;
constexpr float kLevel = 18, kOverlook = -45;
constexpr int kBuildLimitMs = 300000;

// Options of the program besides the benchmark library's.
std::string g_dumpDir;   // --dump-frames DIR: each frame benchmark's last frame as DIR/<name>.png
bool g_glSites = false;  // --gl-sites: the counted frame's draw calls by call site, on standard error

struct Scene {
    std::unique_ptr<tamor_test::MapViewHost> host;
    CVMapControl* control = nullptr;
    CGridLayer* grid = nullptr;
    CPoiMarkLayer* poi = nullptr;
    std::vector<float> labelQuads;  // x, y, z, u, v per vertex, six a quad, scene frame
    unsigned int labelTexture = 0;
    CMapStatus status;               // the frames' status
    CQVDBEntiySet* units = nullptr;  // every unit of the view, loaded
    int unitCount = 0;
    std::vector<float> triangles;  // x, y, z in screen units per vertex
    std::string error;
};

// A strip range's triangles, or an indexed range's, appended in screen
// units: the tile transform of the unit at full building height.
struct TriangleSink {
    std::vector<float>* out;
    double k;  // screen units per map unit
    const CMapStatus* status;

    void Put(const GridDrawLayerMan* set, double x, double y, double z) const {
        const double e = std::pow(2.0, status->_Level - set->m_id.dataLevel);
        out->push_back(static_cast<float>(k * (set->m_id.bound.left - status->_CenterPt.x) + e * x));
        out->push_back(static_cast<float>(k * (set->m_id.bound.bottom - status->_CenterPt.y) + e * y));
        out->push_back(static_cast<float>(e * z));
    }
    template <typename V>
    void Strip(const GridDrawLayerMan* set, const V* v, int size, const tagDrawKey& key) const {
        for (int i = key.first; i + 2 < key.first + key.count && i + 2 < size; ++i)
            for (int j = 0; j < 3; ++j) Put(set, v[i + j].x, v[i + j].y, v[i + j].z);
    }
    template <typename V>
    void Indexed(const GridDrawLayerMan* set, const V* v, const unsigned short* idx, const tagDrawKey& key) const {
        for (int i = key.first; i + 2 < key.first + key.count; i += 3)
            for (int j = 0; j < 3; ++j) Put(set, v[idx[i + j]].x, v[idx[i + j]].y, v[idx[i + j]].z);
    }
};

// The triangles the cached frame draws, in the order it draws them.
void CollectTriangles(Scene& s) {
    CGridData* drawn = s.grid->GetGridData(CDataControl::kDrawn);
    const TriangleSink sink{&s.triangles, 1.0 / std::pow(2.0, 18.0 - s.status._Level), &s.status};
    for (GridDrawLayerManArray* list : {&drawn->m_parentSets, &drawn->m_viewSets}) {
        for (int n = 0; n < list->GetSize(); ++n) {
            const GridDrawLayerMan* set = (*list)[n];
            if (!set) continue;
            // The tile's background, in tile units.
            const double toTile = sink.k / std::pow(2.0, s.status._Level - set->m_id.dataLevel);
            const double w = set->m_id.bound.Width() * toTile, h = set->m_id.bound.Height() * toTile;
            const double quad[6][2] = {{0, 0}, {0, h}, {w, h}, {0, 0}, {w, h}, {w, 0}};
            for (const auto& p : quad) sink.Put(set, p[0], p[1], 0);
            for (int j = 0; j < set->m_drawObjs.GetSize(); ++j) {
                const GridDrawObj* o = set->m_drawObjs[j];
                const bool strip = o->m_roadIndices.GetSize() == 0;
                for (const GridDrawKeyArray* keys : {&o->m_casingKeys, &o->m_roadKeys, &o->m_overlayKeys})
                    for (int k = 0; k < keys->GetSize(); ++k) {
                        if (strip)
                            sink.Strip(set, o->m_roadVertices.GetData(), o->m_roadVertices.GetSize(), (*keys)[k]);
                        else
                            sink.Indexed(set, o->m_roadVertices.GetData(), o->m_roadIndices.GetData(), (*keys)[k]);
                    }
                for (int k = 0; k < o->m_areaKeys.GetSize(); ++k)
                    sink.Indexed(set, o->m_s3Vertices.GetData(), o->m_s3Indices.GetData(), o->m_areaKeys[k]);
                const int g = o->m_houseKeys.GetSize() / 3;
                for (int pass = 0; pass < 2; ++pass)
                    for (int k = 0; k < 2 * g; ++k) {
                        const tagDrawKey& key = o->m_houseKeys[k];
                        if (k < g) {
                            for (int i = key.first; i + 2 < key.first + key.count; i += 3)
                                for (int t = 0; t < 3; ++t) {
                                    const _tamor_vi::_VPointS3& v = o->m_wallVertices[i + t];
                                    sink.Put(set, v.x, v.y, v.z);
                                }
                        } else {
                            sink.Indexed(set, o->m_s3Vertices.GetData(), o->m_s3Indices.GetData(), key);
                        }
                    }
            }
        }
    }
}

// The quads the label passes draw (icons, texts, one a glyph), in the
// scene frame, as two triangles each with the texture rectangle of their
// entry.
void CollectLabelQuads(Scene& s) {
    CPOIData* drawn = s.poi ? s.poi->GetSet(CDataControl::kDrawn) : nullptr;
    if (!drawn) return;
    const float W = static_cast<float>(kW), H = static_cast<float>(kH);
    auto quad = [&](const tagTextureRecord* e, float cx, float cy, float w, float h) {
        if (!e || !e->glId || e->texWidth <= 0 || e->texHeight <= 0) return;
        if (!s.labelTexture) s.labelTexture = e->glId;
        const float u = static_cast<float>(e->width) / e->texWidth, v = static_cast<float>(e->height) / e->texHeight;
        const float l = cx - w / 2, r = cx + w / 2, b = cy - h / 2, t = cy + h / 2;
        const float corners[6][4] = {{l, b, 0, v}, {r, b, u, v}, {r, t, u, 0},
                                     {l, b, 0, v}, {r, t, u, 0}, {l, t, 0, 0}};
        for (const auto& c : corners) s.labelQuads.insert(s.labelQuads.end(), {c[0], c[1], 0, c[2], c[3]});
    };
    auto screen = [&](int x, int y, float* sx, float* sy) {
        int px = 0, py = 0;
        if (!_tamor_vi::QGLWorldToScreen(static_cast<int>(x - s.status._CenterPt.x),
                                         static_cast<int>(y - s.status._CenterPt.y), 0, &px, &py))
            return false;
        *sx = px - W / 2, *sy = H / 2 - py;
        return true;
    };
    void* pos = drawn->m_points.GetStartPosition();
    while (pos) {
        _tamor_vi::CVString key;
        void* v = nullptr;
        drawn->m_points.GetNextAssoc(pos, key, v);
        const auto* r = static_cast<const tagPoiMarkDrawParam*>(v);
        float x = 0, y = 0;
        if (!r || !screen(r->x, r->y, &x, &y)) continue;
        for (const _tamor_vi::CVString* k : {&r->iconKey, &r->textKey})
            if (tagTextureRecord* e = s.poi->GetTexture(*k)) quad(e, x, y, e->width, e->height);
    }
    pos = drawn->m_arcs.GetStartPosition();
    while (pos) {
        _tamor_vi::CVString key;
        void* v = nullptr;
        drawn->m_arcs.GetNextAssoc(pos, key, v);
        const auto* r = static_cast<const tagArcMarkDrawParam*>(v);
        float x = 0, y = 0;
        if (!r || !screen(r->anchorX, r->anchorY, &x, &y)) continue;
        tagTextureRecord* text = s.poi->GetTexture(r->textKey);
        if (!r->iconKey.IsEmpty()) {
            if (tagTextureRecord* icon = s.poi->GetTexture(r->iconKey)) quad(icon, x, y, icon->width, icon->height);
            if (text) quad(text, x, y, text->width, text->height);
            continue;
        }
        const int n = r->glyphAnchors.GetSize();
        for (int i = 0; text && i < n; ++i) {
            float gx = 0, gy = 0;
            if (screen(r->anchorX + static_cast<int>(r->glyphAnchors[i].x),
                       r->anchorY + static_cast<int>(r->glyphAnchors[i].y), &gx, &gy))
                quad(text, gx, gy, static_cast<float>(text->width) / n, text->height);
        }
    }
}

Scene* MakeScene() {
    auto* s = new Scene;
    if (!_tamor_vi::VOSInit()) {
        s->error = "the base library did not start";
        return s;
    }
    tamor_devkit::MapFolders folders;
    folders.docs = folders.package = std::string(TAMOR_BENCH_DATA_DIR) + "/map_render_city";
    bool wrote = false;
    if (!tamor_devkit::EnsureMapFolders(folders, "city", 1, &wrote, &s->error, [](const std::string& m) {
            std::fprintf(stderr, "map_render_bench: %s\n", m.c_str());
        }))
        return s;
    // The traffic statuses come from the road-state files.
    std::error_code ec;
    if (!std::filesystem::exists(folders.NaviRoot() + "0/0.rs", ec)) {
        tamor_datagen::RegionModel model;
        std::size_t tiles = 0;
        std::fprintf(stderr, "map_render_bench: writing the road-state files\n");
        if (!tamor_datagen::GenerateRegion("city", 1, &model) ||
            !tamor_datagen::WriteRegionRoadStates(model, folders.NaviRoot(), &tiles, &s->error))
            return s;
    }
    CQVDCDirectory directory;
    const std::string cfgRoot = folders.CfgRoot(kDpi);
    _tamor_vi::CVString cfg;
    _tamor_vi::CVCMMap::Utf8ToString(cfg, reinterpret_cast<const unsigned char*>(cfgRoot.c_str()),
                                     static_cast<int>(cfgRoot.size()));
    if (!directory.Load(cfg) || directory.GetRecords().GetSize() == 0) {
        s->error = "no city directory in " + folders.CfgRoot(kDpi);
        return s;
    }
    const _tamor_vi::CVRect bound = directory.GetRecords()[0].bound;

    s->host = tamor_test::MapViewHost::Create(kW, kH, &s->error);
    if (!s->host) return s;
    RegisterMapComponents();
    // The traffic store keeps the road-state tiles in DIR/tmp/.
    CVComponentRegistry::Register(_tamor_vi::CVString(kDataStorageSqliteName), CreateDataStorageInstance);
    void* made = nullptr;
    if (CVComponentRegistry::CreateInstance(_tamor_vi::CVString(kMapControlName),
                                            _tamor_vi::CVString(kMapControlClassId), &made) != VCOM_OK) {
        s->error = "the map control was not created";
        return s;
    }
    s->control = static_cast<CVMapControl*>(static_cast<IVMapbaseInterface*>(made));
    s->grid = dynamic_cast<CGridLayer*>(s->control->GetBaseLayer());
    s->poi = dynamic_cast<CPoiMarkLayer*>(s->control->GetPoiLayer());
    s->host->SetControl(s->control);
    _tamor_vi::CVBundle init = folders.InitBundle(kW, kH, kDpi);
    if (!s->grid || !s->control->Init(init)) {
        s->error = "the map control did not start";
        return s;
    }
    s->control->SetStyleMode(MAP_STYLE_MODE_NORMAL);
    CMapStatus status;
    status._CenterPt = {(static_cast<double>(bound.left) + bound.right) / 2,
                        (static_cast<double>(bound.top) + bound.bottom) / 2, 0};
    status._Level = kLevel;
    status._Overlooking = kOverlook;
    status._WinRound = _tamor_vi::CVRect(0, 0, kW, kH);
    s->control->SetMapStatus(status, 0, 0);

    // The update thread builds the view while frames draw it, until drawing
    // goes idle after the first tiles.
    int stops = 0;
    s->host->SetMessageListener([&](unsigned id, unsigned p1, int) {
        if (id == kMapDrawMessage && p1 == kMapDrawStop && s->grid->GetTilesBuilt() > 0) ++stops;
    });
    s->control->OnResume();
    std::fprintf(stderr, "map_render_bench: building the view\n");
    bool idle = s->host->RunUntil([&] { return stops > 0; }, kBuildLimitMs);
    if (idle && s->poi) {
        // The labels placed anew over every tile of the view.
        const long builds = s->poi->GetBuildCount();
        const int before = stops;
        s->control->ClearLayerData(s->poi);
        idle = s->host->RunUntil([&] { return s->poi->GetBuildCount() > builds && stops > before; }, kBuildLimitMs);
    }
    s->host->SetMessageListener(nullptr);
    s->control->OnPause();
    // The update pass under way ends; the frames settle (buildings grown).
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    // Enough frames for every label texture (six a frame).
    for (int i = 0; i < 60; ++i) s->host->DrawFrame();
    if (!idle) {
        s->error = "the view was not built in time";
        return s;
    }
    s->status = s->control->GetFrameStatus();

    CQVDBIDArray ids;
    IVMapDataengineInterface* engine = s->control->GetDataEngine();
    const int level = static_cast<int>(std::lround(s->status._Level));
    if (!engine || !engine->QueryIDs(s->grid->GetMapKind(), level, &s->status._MapRound, ids, 0, nullptr) ||
        ids.GetSize() == 0) {
        s->error = "the data engine gave no ids for the view";
        return s;
    }
    s->units = engine->GetEntitySet(s->grid->GetMapKind(), ids.GetData(), ids.GetSize());
    s->unitCount = s->units ? s->units->GetData().GetSize() : 0;
    if (s->unitCount == 0) {
        s->error = "none of the view's units is loaded";
        return s;
    }
    CollectTriangles(*s);
    CollectLabelQuads(*s);
    return s;
}

Scene& TheScene() {
    static Scene* s = MakeScene();
    return *s;
}

bool Ready(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.error.empty()) state.SkipWithError(s.error.c_str());
    return s.error.empty();
}

void BM_ViewBuild(benchmark::State& state) {
    if (!Ready(state)) return;
    Scene& s = TheScene();
    CGridLayer layer;
    layer.m_pStyle = s.control->GetStyleEngine();
    layer.SetStyleMode(MAP_STYLE_MODE_NORMAL);
    int sets = 0;
    for (auto _ : state) {
        CGridData data(&layer);
        sets = data.AddEntitySet(s.units, layer.GetStyleFileIndex(), 0);
        state.PauseTiming();
        data.Clear();
        layer.ClearData();
        layer.ReleaseUnusedTextures();
        state.ResumeTiming();
    }
    state.counters["units"] = s.unitCount;
    state.counters["sets"] = sets;
}

// CPU time of every thread of the process (the rasteriser's too), in ms.
double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// One more frame, drawn by `frame` and counted (GLCount.h): draw calls,
// primitives and the pixels they cover, which do not depend on the load of
// the machine. With --dump-frames the frame is also written as a PNG.
template <typename Frame>
void CountFrame(benchmark::State& state, const std::string& name, Frame frame) {
    tamor_bench::GLCount::Begin();
    frame();
    glFinish();
    const tamor_bench::GLDrawCounts c = tamor_bench::GLCount::End();
    state.counters["draws"] = static_cast<double>(c.draws);
    state.counters["prims"] = static_cast<double>(c.triangles);
    state.counters["Mpixels"] = c.pixels / 1e6;
    // The library runs a benchmark more than once; its sites are printed
    // once.
    static std::set<std::string> printed;
    if (g_glSites && printed.insert(name).second) {
        std::fprintf(stderr, "\n%s: %ld draws, %ld primitives, %.3f Mpixels\n", name.c_str(), c.draws, c.triangles,
                     c.pixels / 1e6);
        for (const auto& p : c.byState)
            std::fprintf(stderr, "  %-22s %6ld draws %8ld prims %8.3f Mpixels\n", p.first.c_str(), p.second.draws,
                         p.second.triangles, p.second.pixels / 1e6);
        std::vector<std::pair<uintptr_t, tamor_bench::GLDrawCounts::Part>> sites(c.bySite.begin(), c.bySite.end());
        std::sort(sites.begin(), sites.end(),
                  [](const auto& a, const auto& b) { return a.second.pixels > b.second.pixels; });
        for (const auto& p : sites)
            std::fprintf(stderr, "  %-40s %6ld draws %8ld prims %8.3f Mpixels\n",
                         tamor_bench::GLCount::SiteName(p.first).c_str(), p.second.draws, p.second.triangles,
                         p.second.pixels / 1e6);
    }
    if (!g_dumpDir.empty()) {
        std::vector<uint8_t> px(static_cast<std::size_t>(kW) * kH * 4), rows(px.size());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        // Bottom row first from GL; top row first in the file.
        for (int y = 0; y < kH; ++y)
            std::copy_n(px.begin() + static_cast<std::ptrdiff_t>(y) * kW * 4, kW * 4,
                        rows.begin() + static_cast<std::ptrdiff_t>(kH - 1 - y) * kW * 4);
        std::string error;
        if (!tamor_platform::WritePng(g_dumpDir + "/" + name + ".png", kW, kH, rows, &error))
            std::fprintf(stderr, "map_render_bench: %s\n", error.c_str());
    }
}

// The base map alone: the label layer hidden for the measurement.
void BM_CachedFrame(benchmark::State& state) {
    if (!Ready(state)) return;
    Scene& s = TheScene();
    if (s.poi) s.poi->Show(0);
    const double cpu = ProcessCpuMs();
    for (auto _ : state) {
        s.host->DrawFrame();
        glFinish();
    }
    state.counters["allCPUms"] = (ProcessCpuMs() - cpu) / static_cast<double>(state.iterations());
    CountFrame(state, "BM_CachedFrame", [&] { s.host->DrawFrame(); });
    if (s.poi) s.poi->Show(1);
    state.counters["triangles"] = static_cast<double>(s.triangles.size() / 9);
}

// ---------------------------------------------------------------- labels

// The camera and status of the scene's view at another overlook; the
// scene's own is put back by Restore.
struct ViewAt {
    ViewAt(const Scene& s, float overlook) : status(s.status) {
        status._Overlooking = overlook;
        Apply(status);
        const _tamor_vi::CVRect& win = status._WinRound;
        const int screen[8] = {win.left, win.bottom, win.left, win.top, win.right, win.bottom, win.right, win.top};
        int world[12];
        if (_tamor_vi::QGLScreenToWorldArray(world, screen, 4, status._CenterPt.x, status._CenterPt.y, 0)) {
            status._MapRound.lb = _tamor_vi::CVPoint(world[0], world[1]);
            status._MapRound.lt = _tamor_vi::CVPoint(world[3], world[4]);
            status._MapRound.rb = _tamor_vi::CVPoint(world[6], world[7]);
            status._MapRound.rt = _tamor_vi::CVPoint(world[9], world[10]);
        }
    }
    static void Apply(const CMapStatus& st) {
        _tamor_vi::QGLSetCameraMatrix(st._ptOffset.x, st._ptOffset.y, st._WinRound.Width(), st._WinRound.Height(),
                                      st._Overlooking, st._Rotation, 1.0f / std::pow(2.0f, 18.0f - st._Level),
                                      st._bfpp);
    }
    CMapStatus status;
};

// Label objects of the view at an overlook (the data engine's label set),
// and a layer of its own to place them with.
struct LabelBench {
    LabelBench(Scene& s, float overlook) : view(s, overlook) {
        layer.m_pStyle = s.control->GetStyleEngine();
        layer.SetStyleMode(MAP_STYLE_MODE_NORMAL);
        IVMapDataengineInterface* engine = s.control->GetDataEngine();
        const int level = static_cast<int>(std::lround(view.status._Level));
        entities = engine ? engine->QueryEventEntitySet(QV_KIND_VMAP, level, &view.status._MapRound, 0) : nullptr;
    }
    ~LabelBench() { ViewAt::Apply(TheScene().status); }
    ViewAt view;
    CPoiMarkLayer layer;
    CQVDBEntiySet* entities = nullptr;
};

void LabelBuild(benchmark::State& state, float overlook) {
    if (!Ready(state)) return;
    LabelBench b(TheScene(), overlook);
    if (!b.entities) {
        state.SkipWithError("no label objects for the view");
        return;
    }
    size_t placed = 0;
    for (auto _ : state) {
        CPOIData data(&b.layer);
        CMapStatus status = b.view.status;
        data.BuildLabels(nullptr, b.entities, status, b.layer.GetStyleFileIndex());
        state.PauseTiming();
        placed = data.Placed().size();
        data.Clear();
        state.ResumeTiming();
    }
    state.counters["labels"] = static_cast<double>(placed);
}

// The boxes one build placed, tested against each other in build order:
// each against every box kept before it, grown by the grid's margins.
void NaivePairwise(benchmark::State& state, float overlook) {
    if (!Ready(state)) return;
    LabelBench b(TheScene(), overlook);
    if (!b.entities) {
        state.SkipWithError("no label objects for the view");
        return;
    }
    std::vector<_tamor_vi::CVRect> boxes;
    {
        CPOIData data(&b.layer);
        CMapStatus status = b.view.status;
        data.BuildLabels(nullptr, b.entities, status, b.layer.GetStyleFileIndex());
        for (const tagPlacedLabel& p : data.Placed()) boxes.push_back(p.box);
        data.Clear();
    }
    // Tested 20 pixels larger against boxes kept 24 larger (over 1024 x 768).
    const int test = kW * kH > 0xC0000 ? 20 : 0, keep = test + 4;
    size_t kept = 0;
    std::vector<_tamor_vi::CVRect> accepted;
    accepted.reserve(boxes.size());
    for (auto _ : state) {
        accepted.clear();
        for (const _tamor_vi::CVRect& r : boxes) {
            bool free = true;
            for (const _tamor_vi::CVRect& a : accepted)
                if (r.left - test < a.right + keep && a.left - keep < r.right + test &&
                    r.top - test < a.bottom + keep && a.top - keep < r.bottom + test) {
                    free = false;
                    break;
                }
            if (free) accepted.push_back(r);
        }
        benchmark::DoNotOptimize(accepted.data());
        kept = accepted.size();
    }
    state.counters["boxes"] = static_cast<double>(boxes.size());
    state.counters["kept"] = static_cast<double>(kept);
}

void BM_LabelBuildFlat(benchmark::State& state) { LabelBuild(state, 0); }
void BM_LabelBuildTilted(benchmark::State& state) { LabelBuild(state, -45); }
void BM_NaivePairwiseFlat(benchmark::State& state) { NaivePairwise(state, 0); }
void BM_NaivePairwiseTilted(benchmark::State& state) { NaivePairwise(state, -45); }

// masked 0: the base map does not keep the direction marks from under the
// road names (it draws without the names' quads).
void FrameWithLabels(benchmark::State& state, bool masked) {
    if (!Ready(state)) return;
    Scene& s = TheScene();
    if (!s.poi || s.labelQuads.empty()) {
        state.SkipWithError("no labels in the view");
        return;
    }
    CNameMask* mask = s.grid->m_pNameMask;
    if (!masked) s.grid->m_pNameMask = nullptr;
    for (auto _ : state) {
        s.host->DrawFrame();
        glFinish();
    }
    s.grid->m_pNameMask = mask;
    state.counters["quads"] = static_cast<double>(s.labelQuads.size() / 30);
    state.counters["names"] = mask ? static_cast<double>(mask->Copy().size() / 8) : 0;
}

void BM_FrameWithLabels(benchmark::State& state) { FrameWithLabels(state, true); }
void BM_FrameWithLabelsMarksUnmasked(benchmark::State& state) { FrameWithLabels(state, false); }

// The base-map frame, then the labels' quads in one textured draw.
void BM_SameLabelQuadsOneDraw(benchmark::State& state) {
    if (!Ready(state)) return;
    Scene& s = TheScene();
    if (!s.poi || s.labelQuads.empty()) {
        state.SkipWithError("no labels in the view");
        return;
    }
    s.poi->Show(0);
    const GLsizei stride = 5 * sizeof(float);
    for (auto _ : state) {
        s.host->DrawFrame();
        _tamor_vi::QGLPushSceneMatrix();
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBindTexture(GL_TEXTURE_2D, s.labelTexture);
        glColor4f(1, 1, 1, 1);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glVertexPointer(3, GL_FLOAT, stride, s.labelQuads.data());
        glTexCoordPointer(2, GL_FLOAT, stride, s.labelQuads.data() + 3);
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(s.labelQuads.size() / 5));
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisable(GL_TEXTURE_2D);
        _tamor_vi::QGLPopSceneMatrix();
        glFinish();
    }
    s.poi->Show(1);
    state.counters["quads"] = static_cast<double>(s.labelQuads.size() / 30);
}

void BM_SameTrianglesOneDraw(benchmark::State& state) {
    if (!Ready(state)) return;
    Scene& s = TheScene();
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        _tamor_vi::QGLPushSceneMatrix();
        glRotatef(s.status._Overlooking, 1, 0, 0);
        glRotatef(s.status._Rotation, 0, 0, 1);
        glColor4f(0.5f, 0.6f, 0.7f, 1);
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, s.triangles.data());
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(s.triangles.size() / 3));
        glDisableClientState(GL_VERTEX_ARRAY);
        _tamor_vi::QGLPopSceneMatrix();
        glFinish();
    }
    state.counters["triangles"] = static_cast<double>(s.triangles.size() / 9);
}

void BM_ClearAndFinish(benchmark::State& state) {
    if (!Ready(state)) return;
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glFinish();
    }
}

// ---------------------------------------------------------------- overlays

constexpr int kOverlayLines = 200, kOverlayLinePoints = 500;

// 200 zigzag lines of 500 points around the view's centre that the level-16
// simplification keeps whole (80 map units a step, 60 across).
std::vector<std::vector<int>> OverlayLines(const CMapStatus& status) {
    std::vector<std::vector<int>> lines;
    const int cx = static_cast<int>(status._CenterPt.x), cy = static_cast<int>(status._CenterPt.y);
    for (int l = 0; l < kOverlayLines; ++l) {
        std::vector<int> xyz;
        for (int i = 0; i < kOverlayLinePoints; ++i) {
            xyz.push_back(cx - 20000 + i * 80);
            xyz.push_back(cy - 20000 + l * 200 + (i % 2) * 60);
            xyz.push_back(0);
        }
        lines.push_back(xyz);
    }
    return lines;
}

// The callback's bundle: one element a line or a marker.
_tamor_vi::CVBundle& OverlayAnswer() {
    static _tamor_vi::CVBundle b;
    return b;
}
int OverlayCallback(_tamor_vi::CVBundle& out, unsigned long, unsigned long&) {
    out = OverlayAnswer();
    return 1;
}

_tamor_vi::CVBundle LineDataset(const std::vector<std::vector<int>>& lines) {
    _tamor_vi::CVArray<_tamor_vi::CVBundle, _tamor_vi::CVBundle&> items;
    for (std::size_t l = 0; l < lines.size(); ++l) {
        _tamor_vi::CComplexPt g;
        g.SetType(_tamor_vi::CComplexPt::TYPE_LINE);
        _tamor_vi::CVPointArray part;
        for (std::size_t i = 0; i + 2 < lines[l].size(); i += 3)
            part.Add(_tamor_vi::_VPoint{lines[l][i] * 100, lines[l][i + 1] * 100});
        g.AddPart(&part);
        g.SetBound(lines[l][0] * 100, lines[l][1] * 100, lines[l][lines[l].size() - 3] * 100,
                   lines[l][lines[l].size() - 2] * 100 + 6000);
        _tamor_vi::CVString geo;
        g.ToString(geo);
        _tamor_vi::CVBundle b;
        b.SetString(_tamor_vi::CVString("geo"), geo);
        b.SetInt(_tamor_vi::CVString("ty"), 2);
        b.SetInt(_tamor_vi::CVString("in"), static_cast<int>(l));
        b.SetInt(_tamor_vi::CVString("nst"), tamor_datagen::kGuideLineStyle);
        b.SetInt(_tamor_vi::CVString("fst"), tamor_datagen::kGuideLineStyle);
        items.Add(b);
    }
    _tamor_vi::CVBundle out;
    out.SetBundleArray(_tamor_vi::CVString("dataset"), items);
    return out;
}

// An extension layer of the scene's style, filled once through its
// callback at a status.
struct OverlayLayer {
    OverlayLayer(Scene& s, const _tamor_vi::CVBundle& data, const CMapStatus& status) {
        void* out = nullptr;
        if (CreateExtensionLayerInstance(_tamor_vi::CVString(kExtensionLayerClassId), &out) != VCOM_OK) return;
        layer = static_cast<CExtensionLayer*>(static_cast<CBaseLayer*>(out));
        layer->m_pStyle = s.control->GetStyleEngine();
        layer->SetDataCallBackFunc(&OverlayCallback);
        OverlayAnswer() = data;
        CMapStatus st = status;
        layer->SetPendingUpdate(UPDATE_TYPE_FORCED);
        layer->UpdateData(st);
        int flag = 1;
        layer->m_dataControl.GetDrawData(&st, flag);
    }
    ~OverlayLayer() {
        if (layer) layer->Release();
    }
    CExtensionData* Drawn() const { return layer ? layer->GetData(CDataControl::kDrawn) : nullptr; }
    CExtensionLayer* layer = nullptr;
};

void BM_OverlayLineBuild(benchmark::State& state) {
    if (!Ready(state)) return;
    Scene& s = TheScene();
    CMapStatus status = s.status;
    status._Level = 16;
    OverlayLayer o(s, LineDataset(OverlayLines(status)), status);
    CExtensionData* d = o.Drawn();
    if (!d || d->m_drawKeys.GetSize() == 0) {
        state.SkipWithError("the overlay lines were not built");
        return;
    }
    for (auto _ : state) {
        d->BuildGeometry(status);
        benchmark::DoNotOptimize(d->m_vertices.GetData());
    }
    state.counters["vertices"] = d->m_vertices.GetSize();
    state.counters["batches"] = static_cast<double>(d->m_batches.size());
}

// The builder alone over the same points: one call a line into arrays that
// start over when the next line would not fit.
void BM_WideLineJoinedSamePoints(benchmark::State& state) {
    if (!Ready(state)) return;
    Scene& s = TheScene();
    CMapStatus status = s.status;
    status._Level = 16;
    const std::vector<std::vector<int>> lines = OverlayLines(status);
    const float width = 6 * 4.0f;  // style 102: weight 6 at level 16
    _tamor_vi::QGLVertexArrayF v;
    _tamor_vi::QGLTexCoordArray t;
    _tamor_vi::QGLIndexArray i;
    long vertices = 0;
    for (auto _ : state) {
        v.RemoveAll(), t.RemoveAll(), i.RemoveAll();
        vertices = 0;
        for (const std::vector<int>& l : lines) {
            int n = _tamor_vi::QGLBuildWideLineJoined(&v, &t, &i, l.data(), kOverlayLinePoints, 0, width, 1);
            if (n == 0) {
                vertices += v.GetSize();
                v.RemoveAll(), t.RemoveAll(), i.RemoveAll();
                n = _tamor_vi::QGLBuildWideLineJoined(&v, &t, &i, l.data(), kOverlayLinePoints, 0, width, 1);
            }
            benchmark::DoNotOptimize(n);
        }
        vertices += v.GetSize();
    }
    state.counters["vertices"] = static_cast<double>(vertices);
}

// 500 markers (start icon, point style 46) on a grid over the middle of the
// view.
_tamor_vi::CVBundle MarkerDataset(const CMapStatus& status) {
    _tamor_vi::CVArray<_tamor_vi::CVBundle, _tamor_vi::CVBundle&> items;
    const int cx = static_cast<int>(status._CenterPt.x), cy = static_cast<int>(status._CenterPt.y);
    for (int k = 0; k < 500; ++k) {
        const int x = cx - 450 + (k % 20) * 45, y = cy - 600 + (k / 20) * 48;
        _tamor_vi::CVString geo;
        _tamor_vi::CComplexPt(x * 100, y * 100).ToString(geo);
        _tamor_vi::CVBundle b;
        b.SetString(_tamor_vi::CVString("geo"), geo);
        b.SetInt(_tamor_vi::CVString("ty"), 1);
        b.SetInt(_tamor_vi::CVString("in"), k);
        b.SetInt(_tamor_vi::CVString("nst"), 46);
        b.SetInt(_tamor_vi::CVString("fst"), 47);
        items.Add(b);
    }
    _tamor_vi::CVBundle out;
    out.SetBundleArray(_tamor_vi::CVString("dataset"), items);
    return out;
}

void BM_FrameWith500Markers(benchmark::State& state) {
    if (!Ready(state)) return;
    Scene& s = TheScene();
    OverlayLayer o(s, MarkerDataset(s.status), s.status);
    if (!o.Drawn() || o.Drawn()->m_dataset3D.elements.GetSize() != 500) {
        state.SkipWithError("the markers were not built");
        return;
    }
    if (s.poi) s.poi->Show(0);
    int drawn = 0;
    for (auto _ : state) {
        s.host->DrawFrame();
        _tamor_vi::QGLPushSceneMatrix();
        o.layer->Draw(s.status, 0);
        _tamor_vi::QGLPopSceneMatrix();
        glFinish();
        drawn = o.layer->GetDrawStats().pointsDrawn;
    }
    if (s.poi) s.poi->Show(1);
    state.counters["markers"] = drawn;
}

// ---------------------------------------------------------------- traffic

constexpr float kTrafficLevel = 16;

// The scene's control moved to level 16 with traffic on (from the road-state
// files), once every traffic tile of the view is drawn; the entity sets of
// the view's traffic tiles.
struct TrafficScene {
    CTrafficLayer* traffic = nullptr;
    CTrafficEventLayer* events = nullptr;
    std::vector<CQVDBID> ids;
    std::vector<std::unique_ptr<CQVDBEntiySet>> sets;  // one tile each, over copies of the entities
    std::vector<std::unique_ptr<CQVDBEntiy>> entities;
    int tiles = 0;
    long polylines = 0;
    std::string error;
};

TrafficScene* MakeTrafficScene() {
    auto* t = new TrafficScene;
    Scene& s = TheScene();
    t->traffic = dynamic_cast<CTrafficLayer*>(s.control->GetTrafficLayer());
    t->events = dynamic_cast<CTrafficEventLayer*>(s.control->GetTrafficEventLayer());
    if (!t->traffic || !t->events) {
        t->error = "the control has no traffic layers";
        return t;
    }
    s.control->SwitchITSMode(0);
    s.control->ShowTrafficMap(1);
    CMapStatus status = s.status;
    status._Level = kTrafficLevel;
    s.control->SetMapStatus(status, 0, 0);
    std::fprintf(stderr, "map_render_bench: building the traffic of the view at level 16\n");
    s.control->OnResume();
    // Until the traffic tiles have stopped arriving (the local worker reads
    // them on the update thread), at most 5 minutes.
    long last = -1;
    int still = 0;
    for (int waited = 0; waited < kBuildLimitMs && still < 10; waited += 300) {
        s.host->RunUntil([] { return false; }, 300);
        CTrafficData* drawn = t->traffic->GetTrafficData(CDataControl::kDrawn);
        const long now = t->traffic->GetTilesBuilt();
        const bool done = drawn && drawn->m_pendingIds.GetSize() == 0 && now > 0;
        still = done && now == last ? still + 1 : 0;
        last = now;
    }
    s.control->OnPause();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    for (int i = 0; i < 10; ++i) s.host->DrawFrame();
    s.status = s.control->GetFrameStatus();
    CTrafficData* drawn = t->traffic->GetTrafficData(CDataControl::kDrawn);
    if (!drawn || drawn->m_managers.GetSize() == 0) {
        t->error = "no traffic tile was built for the view";
        return t;
    }
    // The drawn tiles' entities, loaded again through the data engine.
    IVMapDataengineInterface* engine = s.control->GetDataEngine();
    for (int i = 0; i < drawn->m_managers.GetSize(); ++i) {
        const CQVDBID id = drawn->m_managers[i]->m_id;
        CQVDBEntiySet* set = engine->GetEntitySet(QV_KIND_TRAFFIC, &id, 1);
        if (!set) continue;
        // Copies of the loaded tile: the kind's set is reused by the next call.
        auto copy = std::make_unique<CQVDBEntiySet>();
        copy->SetLevel(set->GetLevel());
        for (int e = 0; e < set->GetData().GetSize(); ++e) {
            CQVDBEntiy* from = set->GetData()[e];
            t->entities.push_back(std::make_unique<CQVDBEntiy>());
            CQVDBEntiy* entity = t->entities.back().get();
            entity->SetID(from->GetID());
            for (int l = 0; l < from->GetGeoLayerCount(); ++l) {
                entity->AddGeoLayer(*from->GetGeoLayers()[l]);
                for (int k = 0; k < from->GetGeoLayers()[l]->sets.GetSize(); ++k)
                    t->polylines += from->GetGeoLayers()[l]->sets[k]->objects.GetSize();
            }
            copy->Attach(entity);
        }
        t->sets.push_back(std::move(copy));
    }
    t->tiles = static_cast<int>(t->sets.size());
    if (t->tiles == 0) t->error = "the view's traffic tiles could not be loaded again";
    return t;
}

TrafficScene& TheTrafficScene() {
    static TrafficScene* t = MakeTrafficScene();
    return *t;
}

bool TrafficReady(benchmark::State& state) {
    if (!Ready(state)) return false;
    TrafficScene& t = TheTrafficScene();
    if (!t.error.empty()) state.SkipWithError(t.error.c_str());
    return t.error.empty();
}

void BM_TrafficBuild(benchmark::State& state) {
    if (!TrafficReady(state)) return;
    TrafficScene& t = TheTrafficScene();
    CTrafficLayer layer;
    layer.m_pStyle = TheScene().control->GetStyleEngine();
    int built = 0;
    for (auto _ : state) {
        CTrafficData data(&layer);
        built = 0;
        for (auto& set : t.sets) built += data.AddEntitySet(set.get(), TRAFFIC_STYLE_MAP);
        state.PauseTiming();
        data.Clear();
        layer.ClearData();
        layer.ReleaseUnusedTextures();
        state.ResumeTiming();
    }
    state.counters["tiles"] = t.tiles;
    state.counters["sets"] = built;
    state.counters["polylines"] = static_cast<double>(t.polylines);
}

void BM_BaseRoadBuilderSameTiles(benchmark::State& state) {
    if (!TrafficReady(state)) return;
    TrafficScene& t = TheTrafficScene();
    CGridLayer layer;
    layer.m_pStyle = TheScene().control->GetStyleEngine();
    int built = 0;
    for (auto _ : state) {
        CGridData data(&layer);
        built = 0;
        for (auto& set : t.sets) built += data.AddEntitySet(set.get(), TRAFFIC_STYLE_MAP, 0);
        state.PauseTiming();
        data.Clear();
        layer.ClearData();
        layer.ReleaseUnusedTextures();
        state.ResumeTiming();
    }
    state.counters["sets"] = built;
}

// With clipped 0, the base map draws its substitutes whole, also under the
// view's tiles (as it did before they were kept from there).
void TrafficFrame(benchmark::State& state, const char* name, bool shown, bool clipped = true) {
    if (!TrafficReady(state)) return;
    Scene& s = TheScene();
    TrafficScene& t = TheTrafficScene();
    t.traffic->Show(shown), t.events->Show(shown);
    s.grid->m_clipParents = clipped;
    const double cpu = ProcessCpuMs();
    for (auto _ : state) {
        s.host->DrawFrame();
        glFinish();
    }
    state.counters["allCPUms"] = (ProcessCpuMs() - cpu) / static_cast<double>(state.iterations());
    CountFrame(state, name, [&] { s.host->DrawFrame(); });
    s.grid->m_clipParents = true;
    t.traffic->Show(1), t.events->Show(1);
    state.counters["tiles"] = t.tiles;
    // The base map at level 16 is still being built: tiles of the view,
    // coarser substitutes and ids still pending (their loading grid).
    if (CGridData* drawn = s.grid->GetGridData(CDataControl::kDrawn)) {
        state.counters["view"] = drawn->m_viewSets.GetSize();
        state.counters["subst"] = drawn->m_parentSets.GetSize();
        state.counters["pending"] = drawn->m_pendingIds.GetSize();
    }
}

void BM_FrameLevel16WithTraffic(benchmark::State& state) { TrafficFrame(state, "BM_FrameLevel16WithTraffic", true); }
void BM_FrameLevel16WithoutTraffic(benchmark::State& state) {
    TrafficFrame(state, "BM_FrameLevel16WithoutTraffic", false);
}
void BM_FrameLevel16SubstitutesWhole(benchmark::State& state) {
    TrafficFrame(state, "BM_FrameLevel16SubstitutesWhole", false, false);
}

BENCHMARK(BM_ViewBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CachedFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SameTrianglesOneDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClearAndFinish)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelBuildFlat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaivePairwiseFlat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelBuildTilted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaivePairwiseTilted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameWithLabels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameWithLabelsMarksUnmasked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SameLabelQuadsOneDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlayLineBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideLineJoinedSamePoints)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameWith500Markers)->Unit(benchmark::kMillisecond);
// Last: they move the scene's view to level 16.
BENCHMARK(BM_TrafficBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaseRoadBuilderSameTiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameLevel16WithTraffic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameLevel16WithoutTraffic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameLevel16SubstitutesWhole)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The engine's log lines go to standard error: standard output is the
    // table.
    _tamor_vi::VSetLogStream(stderr);
    benchmark::Initialize(&argc, argv);
    // What is left besides the program name are the program's own options.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--dump-frames" && i + 1 < argc) {
            g_dumpDir = argv[++i];
        } else if (a == "--gl-sites") {
            g_glSites = true;
        } else {
            std::fprintf(stderr,
                         "map_render_bench: unknown option %s\n"
                         "options besides the benchmark library's: --dump-frames DIR (each frame benchmark's last "
                         "frame as DIR/<benchmark>.png), --gl-sites (draw calls by call site)\n",
                         argv[i]);
            return 1;
        }
    }
    tamor_bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    tamor_bench::PrintRatios(reporter,
                             {{"BM_CachedFrame", "BM_SameTrianglesOneDraw"}, {"BM_CachedFrame", "BM_ClearAndFinish"}},
                             "ms per frame", 1000);
    tamor_bench::PrintRatios(
        reporter, {{"BM_LabelBuildFlat", "BM_NaivePairwiseFlat"}, {"BM_LabelBuildTilted", "BM_NaivePairwiseTilted"}},
        "us per build");
    tamor_bench::PrintRatios(reporter,
                             {{"BM_FrameWithLabels", "BM_CachedFrame"},
                              {"BM_FrameWithLabels", "BM_SameLabelQuadsOneDraw"},
                              {"BM_FrameWithLabels", "BM_FrameWithLabelsMarksUnmasked"}},
                             "ms per frame", 1000);
    tamor_bench::PrintRatios(reporter, {{"BM_OverlayLineBuild", "BM_WideLineJoinedSamePoints"}}, "ms per build", 1000);
    tamor_bench::PrintRatios(reporter, {{"BM_FrameWith500Markers", "BM_CachedFrame"}}, "ms per frame", 1000);
    tamor_bench::PrintRatios(reporter, {{"BM_TrafficBuild", "BM_BaseRoadBuilderSameTiles"}}, "ms per build", 1000);
    tamor_bench::PrintRatios(reporter,
                             {{"BM_FrameLevel16WithTraffic", "BM_FrameLevel16WithoutTraffic"},
                              {"BM_FrameLevel16WithoutTraffic", "BM_FrameLevel16SubstitutesWhole"},
                              {"BM_FrameLevel16WithoutTraffic", "BM_CachedFrame"},
                              {"BM_FrameLevel16WithTraffic", "BM_CachedFrame"}},
                             "ms per frame", 1000);
    const double frame = reporter.Ns("BM_CachedFrame") / 1e6, build = reporter.Ns("BM_ViewBuild") / 1e6;
    const double labelled = reporter.Ns("BM_FrameWithLabels") / 1e6;
    if (frame > 0) std::printf("\nframe with every tile cached: %.2f ms (target under 16 ms)\n", frame);
    if (labelled > 0)
        std::printf("frame with the labels, tiles and label textures cached: %.2f ms (target under 16 ms)\n", labelled);
    if (build > 0) std::printf("view build (%d units): %.2f ms\n", TheScene().unitCount, build);
    // The level-16 frame with traffic against the frame of a view whose
    // every tile is cached.
    const double level16 = reporter.Ns("BM_FrameLevel16WithTraffic") / 1e6;
    if (frame > 0 && level16 > 0)
        std::printf("level 16 frame ÷ level 17 frame: %.2f ms ÷ %.2f ms = %.2f (target at most 2)\n", level16, frame,
                    level16 / frame);
    benchmark::Shutdown();
    Scene& s = TheScene();
    if (s.host) s.host->SetControl(nullptr);
    if (s.control) s.control->Release();
    return 0;
}
