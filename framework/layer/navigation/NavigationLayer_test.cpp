#include "framework/layer/navigation/NavigationLayer.h"

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/layer/extension/overlay_test.h"
#include "framework/layer/navigation/RouteGeometryBuilder.h"
#include "framework/mapcontrol/MapControl.h"
#include "framework/style/Style.h"
#include "platform/dispatch/MainQueue.h"
#include "testsupport/TempDir.h"
#include "testsupport/gl/HeadlessGL.h"
#include "tools/datagen/StyleWriter.h"
#include "vi/com/gdi/qgl/QGLView.h"
#include "vi/vos/VOS.h"

namespace {

using namespace overlay_test;
using Points = std::vector<std::pair<int, int>>;

constexpr int kNaviW = 256, kNaviH = 256;
// The test style: 80 the route (opaque red, 4 wide), 105 the passed route
// (opaque blue), 103 the other route style (green); 83 and 87 a textured
// piece (strips "ahead.png" and "ahead_focus.png"), 112 and 113 its passed
// part ("passed.png" for both).
constexpr unsigned kRed = 0xFF0000FFu, kBlue = 0xFFFF0000u, kGreen = 0xFF00FF00u;

// A zigzag of n points from (x0, 0) eastwards, step units apart: every
// point survives the simplification of levels up to 19.
Points Zigzag(int n, int x0 = 0, int step = 8, int amp = 16) {
    Points p;
    for (int i = 0; i < n; ++i) p.push_back({x0 + i * step, (i % 2) * amp});
    return p;
}

Item RouteItem(int nst, int fst, const Points& pts, int in = 0) {
    Item i;
    i.geo = LineGeo({pts});
    i.ty = 2, i.nst = nst, i.fst = fst, i.in = in;
    return i;
}

// The points [from, to] of a list.
Points Slice(const Points& p, int from, int to) { return Points(p.begin() + from, p.begin() + to + 1); }

// A route answer: the elements (none: no "dataset") and the layer's keys.
struct RouteAnswer {
    std::vector<Item> items;
    int scanview = 0, passed = 0, cleardata = 0, dataupdate = 0;
    int carindex = 0, carpos_index = 0;
    int carX = 0, carY = 0;  // map units; both 0 = no car position
    CVBundle Bundle() const {
        CVBundle b = items.empty() ? CVBundle() : Dataset(items);
        b.SetBool(CVString("scanview"), scanview);
        b.SetBool(CVString("bluelineshowpassed"), passed);
        b.SetBool(CVString("cleardata"), cleardata);
        b.SetBool(CVString("dataupdate"), dataupdate);
        b.SetBool(CVString("scanuser"), 0);
        b.SetInt(CVString("carindex"), carindex);
        b.SetInt(CVString("carpos_index"), carpos_index);
        if (carX || carY) {
            // Plus 1, as the logic layer sends them: 0 means none.
            b.SetDouble(CVString("carpos_x"), carX * 100.0 + 1);
            b.SetDouble(CVString("carpos_y"), carY * 100.0 + 1);
        }
        return b;
    }
};

// Strip images in flat colours by name (the overlay style's are white).
class RouteStyle : public OverlayStyle {
public:
    int LoadImageRes(tagStyleIcon* r) override {
        if (!OverlayStyle::LoadImageRes(r)) return 0;
        auto it = colours.find(tamor_test::Ascii(r->name));
        if (it != colours.end()) {
            const int n = r->image.texWidth * r->image.texHeight;
            for (int i = 0; i < n; ++i) std::memcpy(r->image.pixels + 4 * i, &it->second, 4);
        }
        return 1;
    }
    std::map<std::string, uint32_t> colours;
};

class NavigationLayerTest : public tamor_test::HeadlessGLTest {
protected:
    static void SetUpTestSuite() { SetUpContext(kNaviW, kNaviH); }

    void SetUp() override {
        HeadlessGLTest::SetUp();
        _tamor_vi::QGLInit(nullptr);
        _tamor_vi::QGLSetViewport(kNaviW, kNaviH);
        SetLevel(18);
        style.Point(66, "ahead.png", 16, 32);
        style.colours["ahead.png"] = 0xFF00FFFFu;   // yellow
        style.colours["passed.png"] = 0xFFFF00FFu;  // magenta
        style.Point(67, "ahead_focus.png", 16, 32);
        style.Point(68, "passed.png", 16, 32);
        style.Line(80, kRed, 4);
        style.Line(103, kGreen, 4);
        style.Line(105, kBlue, 4);
        style.Line(83, 0xFFFFFFFFu, 4, 66);
        style.Line(87, 0xFFFFFFFFu, 4, 67);
        style.Line(112, 0xFFFFFFFFu, 4, 68);
        style.Line(113, 0xFFFFFFFFu, 4, 68);
        void* out = nullptr;
        ASSERT_EQ(CreateNavigationLayerInstance(CVString(kNavigationLayerClassId), &out), VCOM_OK);
        layer = static_cast<CQNavigationLayer*>(static_cast<CBaseLayer*>(out));
        layer->m_pStyle = &style;
        layer->SetDataCallBackFunc(&AnswerCallback);
        CurrentAnswer() = Answer();
        CQNavigationLayer::ResetRetryCount();
    }
    void TearDown() override {
        if (layer) layer->Release();
        layer = nullptr;
    }

    void SetLevel(float level, double cx = 0, double cy = 0) {
        status._Level = level;
        status._CenterPt = {cx, cy, 0};
        status._WinRound = _tamor_vi::CVRect(0, 0, kNaviW, kNaviH);
        _tamor_vi::QGLSetCameraMatrix(0, 0, kNaviW, kNaviH, 0, 0, 1.0f / std::pow(2.0f, 18.0f - level), 0);
    }
    // One forced update with this answer, then a frame that takes it over.
    int Build(const RouteAnswer& a, int result = 1) {
        CurrentAnswer().bundle = a.Bundle();
        CurrentAnswer().result = result;
        layer->SetPendingUpdate(UPDATE_TYPE_FORCED);
        const int r = layer->UpdateData(status);
        Frame();
        return r;
    }
    int Frame(int pass = 1) {
        _tamor_vi::QGLViewState v;
        _tamor_vi::QGLGetViewState(&v);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(0, 0, -v.eyeDistance);
        glScalef(v.sceneScale, v.sceneScale, v.sceneScale);
        return layer->Draw(status, pass);
    }
    CQNavigationData* Drawn() { return layer->GetData(CDataControl::kDrawn); }
    // The pixel at window (x, y), y counted from the top row.
    std::vector<int> At(int x, int y) { return PixelAt(x, kNaviH - 1 - y); }
    // The pixel at a map point (level 18: one unit a pixel, centre 0, 0).
    std::vector<int> AtMap(int x, int y) { return At(kNaviW / 2 + x, kNaviH / 2 - y); }
    std::vector<int> Background() { return At(0, 0); }

    RouteStyle style;
    CQNavigationLayer* layer = nullptr;
    CMapStatus status;
};

const std::vector<int> kRedPixel = {255, 0, 0, 255}, kBluePixel = {0, 0, 255, 255};

TEST(NavigationLayerComponent, FactoryAnswersItsClassIdOnlyThroughItsOwnQuery) {
    void* out = nullptr;
    ASSERT_EQ(CreateNavigationLayerInstance(CVString(kNavigationLayerClassId), &out), VCOM_OK);
    CQNavigationLayer* layer = static_cast<CQNavigationLayer*>(static_cast<CBaseLayer*>(out));
    EXPECT_TRUE(layer->IsShow());
    EXPECT_EQ(layer->m_updateFlags, 0u);
    void* again = nullptr;
    EXPECT_EQ(layer->QueryInterface(CVString(kNavigationLayerClassId), &again), VCOM_NOTIMPL);
    EXPECT_EQ(layer->QueryByClassId(CVString(kNavigationLayerClassId), &again), VCOM_OK);
    EXPECT_EQ(again, out);
    EXPECT_EQ(layer->QueryByClassId(CVString(kNavigationLayerClassId), nullptr), VCOM_NOTIMPL);
    EXPECT_EQ(layer->Release(), 1);
    CVBundle hit;
    _tamor_vi::CVPoint p(0, 0);
    EXPECT_EQ(layer->GetNearlyObjID(hit, p, 100), 0);
    EXPECT_EQ(layer->Release(), 0);
    out = &out;
    EXPECT_EQ(CreateNavigationLayerInstance(CVString("tamor_map_vlocationlayer_control"), &out), VCOM_NOTIMPL);
    EXPECT_EQ(out, nullptr);
}

// A plain route of one element: drawn in its colour from the car on; the
// driven chunk is not drawn.
TEST_F(NavigationLayerTest, PlainRouteIsDrawnAheadOfTheCar) {
    const Points line = {{-100, 0}, {100, 0}};
    RouteAnswer a;
    a.items = {RouteItem(80, 80, line)};
    ASSERT_EQ(Build(a), 1);
    ASSERT_NE(Drawn(), nullptr);
    EXPECT_EQ(layer->GetBuiltLevel(), 18);
    EXPECT_EQ(AtMap(50, 0), kRedPixel);
    EXPECT_EQ(AtMap(-50, 0), kRedPixel);
    EXPECT_EQ(AtMap(50, 10), Background());
    EXPECT_EQ(layer->GetDrawStats().firstKey, 1);
    // The car at (0, 0): the ahead piece from the car, the chunk not drawn.
    a.items.clear();
    a.carX = 1, a.carY = 1;
    ASSERT_EQ(Build(a), 1);
    EXPECT_EQ(AtMap(50, 0), kRedPixel);
    EXPECT_EQ(AtMap(-50, 0), Background());
}

// Indices the joined builder makes of a polyline (map units), independently
// of the layer.
int JoinedIndices(const Points& pts, float width) {
    std::vector<int> xyz;
    for (const auto& p : pts) xyz.insert(xyz.end(), {p.first, p.second, 0});
    _tamor_vi::QGLVertexArrayF v;
    _tamor_vi::QGLTexCoordArray t;
    _tamor_vi::QGLIndexArray i;
    _tamor_vi::QGLBuildWideLineJoined(&v, &t, &i, xyz.data(), static_cast<int>(pts.size()), 0, width, 1);
    return i.GetSize();
}

// The route cut into pieces of `len` segments sharing their ends, in
// styles 83/87, then the same pieces in 112/113.
std::vector<Item> Pieces(const Points& route, int len) {
    std::vector<Item> items, passed;
    int in = 0;
    for (int s = 0; s + 1 < static_cast<int>(route.size()); s += len) {
        const Points piece = Slice(route, s, std::min(s + len, static_cast<int>(route.size()) - 1));
        items.push_back(RouteItem(83, 87, piece, in++));
        passed.push_back(RouteItem(112, 113, piece));
    }
    for (Item& i : passed) {
        i.in = in++;
        items.push_back(i);
    }
    return items;
}

// Every key lies inside its batch and the built indices; every batch
// stays within 16-bit indices.
::testing::AssertionResult KeysInsideBatches(const tagRouteGeometry& g) {
    auto inside = [&](const tagDrawKey& key, const std::string& what) -> std::string {
        if (key.count == 0) return "";
        const int b = tagRouteGeometry::KeyBatch(key);
        if (b < 0 || b >= static_cast<int>(g.batches.size())) return what + " names batch " + std::to_string(b);
        const tagRouteBatch& batch = g.batches[static_cast<std::size_t>(b)];
        if (key.first < batch.firstIndex || key.first + key.count > batch.firstIndex + batch.indexCount ||
            key.first + key.count > g.indices.GetSize())
            return what + " passes its batch";
        return "";
    };
    for (int k = 0; k < g.keys.GetSize(); ++k) {
        const std::string why = inside(g.keys[k], "key " + std::to_string(k));
        if (!why.empty()) return ::testing::AssertionFailure() << why;
    }
    for (const tagRouteContinuation& c : g.continuations) {
        const std::string why = inside(c.range, "a continuation of key " + std::to_string(c.key));
        if (!why.empty()) return ::testing::AssertionFailure() << why;
    }
    for (const tagRouteBatch& b : g.batches) {
        if (b.vertexCount > kRouteBatchVertices)
            return ::testing::AssertionFailure() << "a batch of " << b.vertexCount << " vertices";
        for (int i = b.firstIndex; i < b.firstIndex + b.indexCount; ++i)
            if (g.indices[i] >= b.vertexCount)
                return ::testing::AssertionFailure() << "index " << i << " past its batch";
    }
    return ::testing::AssertionSuccess();
}

// An answer without "dataset" and flags keeps the route and its geometry
// and only takes the car data.
TEST_F(NavigationLayerTest, AnswerWithoutDatasetRefreshesOnlyTheCar) {
    RouteAnswer a;
    a.items = {RouteItem(80, 80, Zigzag(1200))};
    ASSERT_EQ(Build(a), 1);
    const int indices = layer->GetWorkingGeometry().indices.GetSize();
    ASSERT_GT(indices, 0);
    EXPECT_EQ(CQNavigationLayer::FirstKey(*Drawn()), 1);

    RouteAnswer car;
    car.carindex = 600;
    ASSERT_EQ(Build(car), 1);
    ASSERT_EQ(layer->GetRouteDataset().elements.GetSize(), 1);
    EXPECT_EQ(layer->GetWorkingGeometry().indices.GetSize(), indices);
    EXPECT_EQ(Drawn()->m_carIndex, 600);
    EXPECT_EQ(layer->GetDrawStats().firstKey, 2);
    EXPECT_EQ(CurrentAnswer().calls, 2);
}

// "cleardata" forgets the route and every stored copy, so a following
// "dataupdate" restores nothing; after ClearData alone it brings the stored
// route back.
TEST_F(NavigationLayerTest, ClearDataThenDataUpdateRestoresNothing) {
    RouteAnswer a;
    a.items = {RouteItem(80, 80, Zigzag(100))};
    ASSERT_EQ(Build(a), 1);
    ASSERT_FALSE(layer->GetGeometryCache(18).IsEmpty());

    layer->ClearData();
    EXPECT_EQ(layer->GetRouteDataset().elements.GetSize(), 0);
    RouteAnswer update;
    update.dataupdate = 1;
    ASSERT_EQ(Build(update), 1);
    EXPECT_EQ(layer->GetRouteDataset().elements.GetSize(), 1);
    EXPECT_GT(Drawn()->m_geometry.indices.GetSize(), 0);

    RouteAnswer clear;
    clear.cleardata = 1;
    ASSERT_EQ(Build(clear), 1);
    EXPECT_EQ(layer->GetRouteDataset().elements.GetSize(), 0);
    EXPECT_TRUE(layer->GetWorkingGeometry().IsEmpty());
    for (int level : {12, 15, 16, 17, 18, 19}) EXPECT_TRUE(layer->GetGeometryCache(level).IsEmpty()) << level;
    EXPECT_EQ(layer->GetGeneralCacheLevel(), -1);
    EXPECT_EQ(layer->GetSimplifiedCacheLevel(), -1);
    EXPECT_EQ(Drawn()->m_geometry.vertices.GetSize(), 0);
    ASSERT_EQ(Build(update), 1);
    EXPECT_EQ(layer->GetRouteDataset().elements.GetSize(), 0);
    EXPECT_EQ(Drawn()->m_geometry.vertices.GetSize(), 0);
    EXPECT_EQ(AtMap(40, 0), Background());
}

// A plain element of 1,200 points makes three chunks sharing their ends,
// 0-500, 500-1000 and 1000-1199, each one key with the indices the joined
// builder makes of it.
TEST_F(NavigationLayerTest, PlainRouteIsBuiltInChunksOf500Segments) {
    const Points line = Zigzag(1200);
    RouteAnswer a;
    a.items = {RouteItem(80, 80, line)};
    ASSERT_EQ(Build(a), 1);
    const tagRouteGeometry& g = layer->GetWorkingGeometry();
    ASSERT_EQ(g.keys.GetSize(), 3);
    const float hw = 4.0f;  // 2^(19 - 18) x weight 4 x 0.5
    // chunk's first and last point
    const int chunks[3][2] = {{0, 500}, {500, 1000}, {1000, 1199}};
    int first = 0;
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(g.keys[k].first, first) << k;
        EXPECT_EQ(g.keys[k].count, JoinedIndices(Slice(line, chunks[k][0], chunks[k][1]), hw)) << k;
        EXPECT_NEAR(g.keys[k].red, 1.0f, 1e-6);
        EXPECT_EQ(g.keys[k].alpha, 1.0f);
        EXPECT_TRUE(g.keys[k].textureName.IsEmpty());
        first += g.keys[k].count;
    }
    EXPECT_EQ(first, g.indices.GetSize());
    // The simplified element holds the last chunk.
    const tagDataset3D& simplified = layer->GetSimplifiedDataset();
    ASSERT_EQ(simplified.elements.GetSize(), 1);
    ASSERT_EQ(simplified.elements[0].geo.GetPartSize(), 1);
    EXPECT_EQ(simplified.elements[0].geo.GetPart(0)->GetSize(), 200);
    EXPECT_EQ((*simplified.elements[0].geo.GetPart(0))[0].x, line[1000].first);
    // The drawn data adds the car's piece.
    EXPECT_EQ(Drawn()->m_geometry.keys.GetSize(), 4);
    EXPECT_TRUE(KeysInsideBatches(Drawn()->m_geometry));
}

// Zooming 16 -> 17 -> 16 builds 17 once and copies the level-16 cache on
// the way back (a style changed in between shows the copy).
TEST_F(NavigationLayerTest, CachedLevelIsCopiedBack) {
    SetLevel(16);
    RouteAnswer a;
    a.items = {RouteItem(80, 80, Zigzag(300, 0, 40, 40))};
    ASSERT_EQ(Build(a), 1);
    ASSERT_FALSE(layer->GetGeometryCache(16).IsEmpty());
    EXPECT_TRUE(layer->GetGeometryCache(17).IsEmpty());
    const tagRouteGeometry at16 = layer->GetGeometryCache(16);

    SetLevel(17);
    ASSERT_EQ(Build(RouteAnswer()), 1);
    EXPECT_EQ(layer->GetBuiltLevel(), 17);
    ASSERT_FALSE(layer->GetGeometryCache(17).IsEmpty());

    style.lines[80].weight = 9;
    SetLevel(16);
    ASSERT_EQ(Build(RouteAnswer()), 1);
    const tagRouteGeometry& g = layer->GetWorkingGeometry();
    ASSERT_EQ(g.vertices.GetSize(), at16.vertices.GetSize());
    for (int i = 0; i < g.vertices.GetSize(); i += 97) {
        EXPECT_EQ(g.vertices[i].x, at16.vertices[i].x) << i;
        EXPECT_EQ(g.vertices[i].y, at16.vertices[i].y) << i;
    }
    // A level outside 15-19 uses the general cache.
    SetLevel(13);
    ASSERT_EQ(Build(RouteAnswer()), 1);
    EXPECT_EQ(layer->GetGeneralCacheLevel(), 13);
    EXPECT_FALSE(layer->GetGeometryCache(13).IsEmpty());
}

// A new normal route empties the six geometry caches and keeps the
// textured (simplified) cache; a new scan-view route does the reverse.
TEST_F(NavigationLayerTest, EachModeInvalidatesOnlyItsOwnCaches) {
    RouteAnswer pieces;
    pieces.scanview = 1;
    pieces.items = Pieces(Zigzag(60), 20);
    ASSERT_EQ(Build(pieces), 1);
    EXPECT_EQ(layer->GetSimplifiedCacheLevel(), 18);
    ASSERT_EQ(layer->GetSimplifiedCache().elements.GetSize(), 6);

    SetLevel(17);
    RouteAnswer plain;
    plain.items = {RouteItem(80, 80, Zigzag(100))};
    ASSERT_EQ(Build(plain), 1);
    ASSERT_FALSE(layer->GetGeometryCache(17).IsEmpty());
    EXPECT_EQ(layer->GetSimplifiedCacheLevel(), 18);
    EXPECT_EQ(layer->GetSimplifiedCache().elements.GetSize(), 6);

    SetLevel(18);
    ASSERT_EQ(Build(plain), 1);  // a new normal route
    EXPECT_TRUE(layer->GetGeometryCache(17).IsEmpty());
    EXPECT_FALSE(layer->GetGeometryCache(18).IsEmpty());
    EXPECT_EQ(layer->GetSimplifiedCacheLevel(), 18);
    EXPECT_EQ(layer->GetSimplifiedCache().elements.GetSize(), 6);

    pieces.items = Pieces(Zigzag(40), 20);  // a new scan-view route
    ASSERT_EQ(Build(pieces), 1);
    EXPECT_EQ(layer->GetSimplifiedCache().elements.GetSize(), 4);
    EXPECT_FALSE(layer->GetGeometryCache(18).IsEmpty());
}

// A point element adds no triangles and no key, plain or textured.
TEST_F(NavigationLayerTest, PointElementAddsNoKey) {
    Item point;
    point.geo = PointGeo(5, 5);
    point.ty = 1, point.nst = 80, point.fst = 80;
    RouteAnswer a;
    a.items = {RouteItem(80, 80, Zigzag(20)), point, RouteItem(80, 80, Zigzag(20, 200))};
    ASSERT_EQ(Build(a), 1);
    EXPECT_EQ(layer->GetWorkingGeometry().keys.GetSize(), 2);

    Item p83 = point, p112 = point;
    p83.nst = 83, p83.fst = 87;
    p112.nst = 112, p112.fst = 113;
    a.scanview = 1;
    a.items = {RouteItem(83, 87, Zigzag(20)), p83, RouteItem(112, 113, Zigzag(20)), p112};
    ASSERT_EQ(Build(a), 1);
    const tagRouteGeometry& g = layer->GetWorkingGeometry();
    ASSERT_EQ(g.keys.GetSize(), 2);
    EXPECT_EQ(g.keys[0].count, 12 * 20 - 18);
    EXPECT_EQ(g.keys[1].count, 12 * 20 - 18);
    EXPECT_EQ(g.indices.GetSize(), 2 * (12 * 20 - 18));
}

// Textured keys: 12p - 18 indices for the first piece of a half, 12p - 12
// for a piece continuing from the last point, per half one polyline.
TEST_F(NavigationLayerTest, TexturedKeysCountTheStripIndices) {
    RouteAnswer a;
    a.scanview = 1;
    a.items = Pieces(Zigzag(61), 20);  // three pieces of 21 points
    ASSERT_EQ(Build(a), 1);
    const tagRouteGeometry& g = layer->GetWorkingGeometry();
    ASSERT_EQ(g.keys.GetSize(), 6);
    const int expected[6] = {12 * 21 - 18, 12 * 21 - 12, 12 * 21 - 12, 12 * 21 - 18, 12 * 21 - 12, 12 * 21 - 12};
    int first = 0;
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(g.keys[k].first, first) << k;
        EXPECT_EQ(g.keys[k].count, expected[k]) << k;
        EXPECT_EQ(tamor_test::Ascii(g.keys[k].textureName), k < 3 ? "ahead.png" : "passed.png") << k;
        EXPECT_EQ(tamor_test::Ascii(g.keys[k].secondName), k < 3 ? "ahead_focus.png" : "passed.png") << k;
        EXPECT_EQ(g.keys[k].alpha, 0.0f);
        first += expected[k];
    }
    EXPECT_EQ(g.indices.GetSize(), 2 * (12 * 61 - 18));
    EXPECT_TRUE(KeysInsideBatches(g));
    // Three pieces and the car's two hold the strips; ClearData gives
    // them back.
    ASSERT_NE(layer->GetTexture(CVString("ahead.png")), nullptr);
    EXPECT_EQ(layer->GetTexture(CVString("ahead.png"))->refCount, 4);
    layer->ClearData();
    EXPECT_EQ(layer->GetTexture(CVString("ahead.png")), nullptr);
    EXPECT_EQ(layer->GetTexture(CVString("passed.png")), nullptr);
}

// A missing style mid textured build: the half it stops in keeps its keys
// before the element emptied and drops those after; no key addresses
// indices past the built array.
TEST_F(NavigationLayerTest, MissingStyleStopsTheTexturedBuildWithoutDanglingKeys) {
    // element with the unknown style, keys, keys with indices
    const struct {
        int element;
        int keys;
        int built;
    } cases[] = {{2, 2, 0}, {6, 6, 4}};
    for (const auto& c : cases) {
        RouteAnswer a;
        a.scanview = 1;
        a.items = Pieces(Zigzag(81), 20);  // four pieces, then their copies
        a.items[static_cast<std::size_t>(c.element)].nst = 99;
        ASSERT_EQ(Build(a), 1);
        const tagRouteGeometry& g = layer->GetWorkingGeometry();
        ASSERT_EQ(g.keys.GetSize(), c.keys) << c.element;
        int built = 0;
        for (int k = 0; k < g.keys.GetSize(); ++k) {
            EXPECT_LE(g.keys[k].first + g.keys[k].count, g.indices.GetSize()) << c.element << " " << k;
            built += g.keys[k].count > 0;
        }
        EXPECT_EQ(built, c.built) << c.element;
        EXPECT_TRUE(KeysInsideBatches(g));
        EXPECT_TRUE(KeysInsideBatches(Drawn()->m_geometry));
        Frame();
    }
}

// A plain route of 20,000 points at level 19 passes 65,534 vertices: it is
// kept in batches, every key inside one, and drawn batch by batch.
TEST_F(NavigationLayerTest, LongRouteIsBuiltAndDrawnInBatches) {
    const Points line = Zigzag(20000);
    SetLevel(19, line[15000].first, 0);
    RouteAnswer a;
    a.items = {RouteItem(80, 80, line)};
    ASSERT_EQ(Build(a), 1);
    const tagRouteGeometry& g = layer->GetWorkingGeometry();
    EXPECT_GT(g.vertices.GetSize(), kRouteBatchVertices);
    ASSERT_GE(g.batches.size(), 2u);
    EXPECT_EQ(g.keys.GetSize(), 40);
    EXPECT_TRUE(KeysInsideBatches(g));
    EXPECT_TRUE(KeysInsideBatches(Drawn()->m_geometry));
    EXPECT_EQ(layer->GetDrawStats().drawnKeys.size(), 40u);
    for (int k : layer->GetDrawStats().drawnKeys) EXPECT_GT(Drawn()->m_geometry.keys[k].count, 0) << k;
    EXPECT_EQ(layer->GetDrawStats().keysDrawn, 40);
    EXPECT_GE(layer->GetDrawStats().batchesBound, 3);  // two of the route, one of the car
    EXPECT_EQ(At(128, 128), kRedPixel);                // on point 15,000
}

// The car's pieces of a plain two-element route (route 80, passed 105)
// for car indices around the chunk border, the car on its route point.
TEST_F(NavigationLayerTest, CarPiecesAroundTheChunkBorder) {
    const Points line = Zigzag(1200);
    // car index, first key, ahead piece's points, passed piece's points
    const struct {
        int c, firstKey, ahead, passed;
    } cases[] = {
        {0, 1, 501, 0},      // car + 1..500; no car position: the passed piece only point 0
        {499, 1, 502, 500},  // car + 500..1000; 0..499 (the car on 499 simplifies away)
        {500, 2, 501, 2},    // car + 501..1000; point 500 and the car on it
        {1199, 3, 1, 200},   // the last point: nothing ahead; 1000..1199 (the car on 1199)
    };
    for (const auto& c : cases) {
        RouteAnswer a;
        a.passed = 1;
        a.items = {RouteItem(80, 80, line), RouteItem(105, 105, line)};
        a.carindex = c.c;
        a.carX = line[static_cast<std::size_t>(c.c)].first;
        a.carY = line[static_cast<std::size_t>(c.c)].second;
        ASSERT_EQ(Build(a), 1);
        const CQNavigationData* d = Drawn();
        EXPECT_EQ(CQNavigationLayer::FirstKey(*d), c.firstKey) << c.c;
        ASSERT_EQ(d->m_carPieces.elements.GetSize(), 2);
        const auto& ahead = d->m_carPieces.elements[0].geo;
        const auto& passed = d->m_carPieces.elements[1].geo;
        EXPECT_EQ(d->m_carPieces.elements[0].attr.nst, 80);
        EXPECT_EQ(d->m_carPieces.elements[1].attr.nst, 105);
        EXPECT_EQ(ahead.GetPartSize() ? ahead.GetPart(0)->GetSize() : 0, c.ahead > 1 ? c.ahead : 0) << c.c;
        EXPECT_EQ(passed.GetPartSize() ? passed.GetPart(0)->GetSize() : 0, c.passed) << c.c;
        if (c.ahead > 1) {
            EXPECT_EQ((*ahead.GetPart(0))[1].x, line[static_cast<std::size_t>(c.c + 1)].first) << c.c;
        }
        // Both pieces keep their keys, the last two.
        const tagRouteGeometry& g = d->m_geometry;
        ASSERT_EQ(g.keys.GetSize(), 8);
        EXPECT_EQ(g.keys[7].count > 0, c.passed > 0) << c.c;
        EXPECT_TRUE(KeysInsideBatches(g));
    }
}

// A route that turns a right angle, the car past the corner: the passed
// line follows the road round the corner, never across the block from the
// point before the corner to the car.
TEST_F(NavigationLayerTest, PassedPieceFollowsTheRoadRoundATurn) {
    const Points line = {{-100, -100}, {100, -100}, {100, 100}};
    RouteAnswer a;
    a.passed = 1;
    a.items = {RouteItem(80, 80, line), RouteItem(105, 105, line)};
    a.carindex = 1;  // the corner is the last point passed
    a.carX = 100, a.carY = 0;
    ASSERT_EQ(Build(a), 1);
    const CQNavigationData* d = Drawn();
    ASSERT_EQ(d->m_carPieces.elements.GetSize(), 2);
    const auto& passed = d->m_carPieces.elements[1].geo;
    ASSERT_EQ(passed.GetPartSize(), 1);
    // Every point of the passed line (vertices and the middle of each
    // segment) lies on one of the route's two legs.
    auto onRoute = [](double x, double y) {
        return (std::fabs(y + 100) < 1 && x >= -101 && x <= 101) || (std::fabs(x - 100) < 1 && y >= -101 && y <= 101);
    };
    const auto& pts = *passed.GetPart(0);
    ASSERT_GE(pts.GetSize(), 2);
    for (int i = 0; i < pts.GetSize(); ++i) {
        const double x = pts[i].x, y = pts[i].y;
        EXPECT_TRUE(onRoute(x, y)) << "vertex " << i << " at " << x << "," << y;
        if (i > 0) {
            const double mx = (pts[i - 1].x + pts[i].x) / 2.0, my = (pts[i - 1].y + pts[i].y) / 2.0;
            EXPECT_TRUE(onRoute(mx, my)) << "segment " << i << " through " << mx << "," << my;
        }
    }
    // And on screen: the passed colour in the corner's leg, nothing inside
    // the block.
    EXPECT_EQ(AtMap(100, -50), kBluePixel);
    EXPECT_EQ(AtMap(50, -100), kBluePixel);
    EXPECT_EQ(AtMap(0, -50), Background());
    EXPECT_EQ(AtMap(100, 50), kRedPixel);
}

// Without a car position the ahead piece of a plain route starts at the
// first point of its element's part.
TEST_F(NavigationLayerTest, NoCarPositionStartsTheAheadPieceAtThePartsFirstPoint) {
    const Points line = Zigzag(1200);
    RouteAnswer a;
    a.items = {RouteItem(80, 80, line)};
    a.carindex = 600;
    ASSERT_EQ(Build(a), 1);
    const auto& ahead = Drawn()->m_carPieces.elements[0].geo;
    ASSERT_EQ(ahead.GetPartSize(), 1);
    ASSERT_EQ(ahead.GetPart(0)->GetSize(), 1 + 400);  // 601..1000
    EXPECT_EQ((*ahead.GetPart(0))[0].x, line[0].first);
    EXPECT_EQ((*ahead.GetPart(0))[1].x, line[601].first);
}

// Car data that does not fit the route is clamped: the car index to the
// part, the car element to the first half of a textured route.
TEST_F(NavigationLayerTest, InconsistentCarDataIsClamped) {
    RouteAnswer plain;
    plain.items = {RouteItem(80, 80, Zigzag(100))};
    plain.carindex = 5000;
    plain.carX = 3, plain.carY = 4;
    ASSERT_EQ(Build(plain), 1);
    EXPECT_EQ(Drawn()->m_carIndex, 99);
    plain.items.clear();
    plain.carindex = -7;
    ASSERT_EQ(Build(plain), 1);
    EXPECT_EQ(Drawn()->m_carIndex, 0);

    const Points line = Zigzag(61);
    // carpos_index, carindex, the car element used, the passed piece's points
    const struct {
        int element, index, used, passedPoints;
    } cases[] = {
        // (the piece's first point repeats the tail's last and is dropped)
        {1, 25, 1, 3 + 5 + 1},   // tail of 3 at level 18, 20..25, the car
        {10, 25, 2, 3 + 0 + 1},  // element 2 (at most n/2 - 1); index before it: its first point
        {-3, 500, 0, 21 + 1},    // element 0; index past it: its last point
    };
    for (const auto& c : cases) {
        RouteAnswer a;
        a.scanview = 1;
        a.items = Pieces(line, 20);
        a.carpos_index = c.element;
        a.carindex = c.index;
        a.carX = line[30].first, a.carY = line[30].second + 50;
        ASSERT_EQ(Build(a), 1);
        const CQNavigationData* d = Drawn();
        EXPECT_EQ(d->m_carElement, c.used) << c.element;
        EXPECT_EQ(CQNavigationLayer::FirstKey(*d), c.used + 1);
        ASSERT_EQ(d->m_carPieces.elements.GetSize(), 2);
        EXPECT_EQ(d->m_carPieces.elements[0].attr.nst, kRoutePassedNst);
        EXPECT_EQ(d->m_carPieces.elements[0].attr.fst, kRoutePassedFst);
        EXPECT_EQ(d->m_carPieces.elements[1].attr.in, c.used);
        const auto& passed = d->m_carPieces.elements[0].geo;
        ASSERT_EQ(passed.GetPartSize(), 1) << c.element;
        EXPECT_EQ(passed.GetPart(0)->GetSize(), c.passedPoints) << c.element;
        EXPECT_TRUE(KeysInsideBatches(d->m_geometry));
    }
}

// Without a car position a textured route's pieces start from the car
// element's own first point: the whole element lies ahead.
TEST_F(NavigationLayerTest, TexturedRouteWithoutCarPositionUsesTheElementsFirstPoint) {
    const Points line = Zigzag(61);
    RouteAnswer a;
    a.scanview = 1;
    a.items = Pieces(line, 20);
    a.carpos_index = 1;
    a.carindex = 25;
    ASSERT_EQ(Build(a), 1);
    const auto& ahead = Drawn()->m_carPieces.elements[1].geo;
    ASSERT_EQ(ahead.GetPartSize(), 1);
    ASSERT_EQ(ahead.GetPart(0)->GetSize(), 21);
    EXPECT_EQ((*ahead.GetPart(0))[0].x, line[20].first);
    const auto& passed = Drawn()->m_carPieces.elements[0].geo;
    ASSERT_EQ(passed.GetPartSize(), 1);
    EXPECT_EQ((*passed.GetPart(0)->GetData()).x, line[18].first);  // the tail of the piece before
}

// Data built for level 14 is not drawn at 15.5 and is drawn at 15.
TEST_F(NavigationLayerTest, DataIsDrawnWithinOneLevelOfItsBuild) {
    SetLevel(14);
    RouteAnswer a;
    a.items = {RouteItem(80, 80, Zigzag(40, -4000, 200, 150))};
    ASSERT_EQ(Build(a), 1);
    EXPECT_EQ(Drawn()->m_level, 14u);
    EXPECT_GT(layer->GetDrawStats().keysDrawn, 0);
    SetLevel(15.5f);
    Frame();
    EXPECT_EQ(Drawn()->m_level, 14u);
    EXPECT_EQ(layer->GetDrawStats().keysDrawn, 0);
    SetLevel(15);
    Frame();
    EXPECT_GT(layer->GetDrawStats().keysDrawn, 0);
}

// A level change Draw cannot update itself counts a failure; the fifth
// (on any route layer) asks the worker for a forced update.
TEST_F(NavigationLayerTest, FiveFailedLevelUpdatesForceTheWorker) {
    RouteAnswer a;
    a.items = {RouteItem(80, 80, Zigzag(40))};
    ASSERT_EQ(Build(a), 1);
    EXPECT_EQ(CQNavigationLayer::GetRetryCount(), 0);
    void* out = nullptr;
    ASSERT_EQ(CreateNavigationLayerInstance(CVString(kNavigationLayerClassId), &out), VCOM_OK);
    CQNavigationLayer* other = static_cast<CQNavigationLayer*>(static_cast<CBaseLayer*>(out));
    other->SetDataCallBackFunc(&AnswerCallback);
    other->m_pStyle = &style;

    SetLevel(17);
    for (int i = 1; i <= 4; ++i) {
        Frame();
        EXPECT_EQ(CQNavigationLayer::GetRetryCount(), i);
    }
    EXPECT_EQ(layer->GetPendingUpdate(), 0);
    other->Draw(status, 1);  // the fifth failure, on the other layer
    EXPECT_EQ(CQNavigationLayer::GetRetryCount(), 0);
    EXPECT_EQ(other->GetPendingUpdate(), UPDATE_TYPE_FORCED);
    EXPECT_EQ(layer->GetPendingUpdate(), 0);
    other->Release();

    // The worker's forced update at the new level: built, the count reset.
    layer->SetPendingUpdate(UPDATE_TYPE_FORCED);
    EXPECT_EQ(layer->UpdateData(status), 1);
    EXPECT_EQ(layer->GetBuiltLevel(), 17);
    Frame();
    Frame();
    EXPECT_EQ(CQNavigationLayer::GetRetryCount(), 0);
    EXPECT_GT(layer->GetDrawStats().keysDrawn, 0);
}

// A plain two-element route: with the passed flag the passed-style chunks
// from the car's chunk on are skipped; without it every passed-style chunk
// from the first key on is drawn over the route.
TEST_F(NavigationLayerTest, PassedFlagSelectsThePassedChunks) {
    const Points line = Zigzag(1200, -8000);  // point 1000 at the centre
    // passed flag, keys drawn, colour ahead of the car, colour behind it
    const struct {
        int passed;
        std::vector<int> keys;
        std::vector<int> ahead, behind;
    } cases[] = {
        {1, {2, 3, 6, 7}, kRedPixel, kBluePixel},
        {0, {2, 3, 4, 5, 6, 7}, kBluePixel, kBluePixel},
    };
    for (const auto& c : cases) {
        RouteAnswer a;
        a.passed = c.passed;
        a.items = {RouteItem(80, 80, line), RouteItem(105, 105, line)};
        a.carindex = 990;  // x = -80
        a.carX = line[990].first, a.carY = line[990].second;
        ASSERT_EQ(Build(a), 1);
        EXPECT_EQ(layer->GetDrawStats().drawnKeys, c.keys) << c.passed;
        EXPECT_EQ(AtMap(line[1010].first, line[1010].second), c.ahead) << c.passed;  // chunk 2
        EXPECT_EQ(AtMap(line[985].first, line[985].second), c.behind) << c.passed;   // the passed piece
        EXPECT_EQ(AtMap(-120, 60), Background());
    }
}

// A textured route in pieces: pieces after the car's in their own strip,
// pieces before it in the passed strip, the car's piece split at the car.
TEST_F(NavigationLayerTest, TexturedPiecesAroundTheCar) {
    const Points line = Zigzag(81, -160, 4);  // four pieces of 20 segments
    RouteAnswer a;
    a.scanview = 1;
    a.items = Pieces(line, 20);
    a.carpos_index = 2;
    a.carindex = 50;  // x = 40: the car's piece 2 spans points 40..60
    a.carX = line[50].first, a.carY = line[50].second;
    ASSERT_EQ(Build(a), 1);
    EXPECT_EQ(layer->GetDrawStats().firstKey, 3);
    // keys 0-3 the pieces, 4-7 their copies, 8-9 the car's
    EXPECT_EQ(layer->GetDrawStats().drawnKeys, (std::vector<int>{3, 4, 5, 8, 9}));
    const std::vector<int> yellow = {255, 255, 0, 255}, magenta = {255, 0, 255, 255};
    EXPECT_EQ(AtMap(line[70].first, line[70].second), yellow);   // piece 3
    EXPECT_EQ(AtMap(line[55].first, line[55].second), yellow);   // the car's piece ahead
    EXPECT_EQ(AtMap(line[45].first, line[45].second), magenta);  // behind the car
    EXPECT_EQ(AtMap(line[10].first, line[10].second), magenta);  // piece 0
    EXPECT_EQ(AtMap(line[10].first, line[10].second + 40), Background());
}

// Styles gone after a style reload: nothing is drawn and the matrix stack
// is as before.
TEST_F(NavigationLayerTest, StylesGoneDrawNothingWithTheMatrixStackBalanced) {
    RouteAnswer a;
    a.items = {RouteItem(80, 80, Zigzag(100, -400))};
    ASSERT_EQ(Build(a), 1);
    ASSERT_GT(layer->GetDrawStats().keysDrawn, 0);
    style.lines.erase(80);
    GLint before = 0, after = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &before);
    Frame();
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &after);
    EXPECT_EQ(after, before);
    EXPECT_EQ(layer->GetDrawStats().keysDrawn, 0);
    EXPECT_EQ(AtMap(0, 3), Background());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // New car data without the style: still nothing.
    ASSERT_EQ(Build(RouteAnswer()), 1);
    EXPECT_EQ(layer->GetDrawStats().keysDrawn, 0);
}

// With the default style set the route and its passed part are drawn in
// their own opaque colours, and the pieces of a textured route take the
// arrow strips of their status and of the passed part.
TEST_F(NavigationLayerTest, DefaultStyleSetDrawsTheRouteStyles) {
    ASSERT_EQ(_tamor_vi::VOSInit(), 1);
    tamor_test::TempDir dir;
    std::string error;
    ASSERT_TRUE(tamor_datagen::WriteDefaultStyleSet(dir.path(), &error)) << error;
    void* out = nullptr;
    ASSERT_EQ(CreateStyleInstance(CVString(kStyleClassId), &out), VCOM_OK);
    IVStyleInterface* set = static_cast<IVStyleInterface*>(out);
    const CVString folder(dir.path().c_str());
    ASSERT_TRUE(set->LoadResPack(folder) && set->LoadExtStyle() && set->LoadStyle(folder, 160, 0, 1.0f));
    layer->m_pStyle = set;
    auto rgba = [](uint32_t c) {
        return std::vector<int>{int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF), int(c >> 24)};
    };
    for (int id : {80, 103, 105}) {
        ASSERT_NE(set->GetLineStyle(id), nullptr) << id;
        EXPECT_EQ(set->GetLineStyle(id)->colour >> 24, 255u) << id;
        EXPECT_EQ(set->GetLineStyle(id)->dashstyle, 0) << id;
    }
    for (int id : {83, 84, 85, 86, 87, 88, 89, 90, 112, 113}) {
        ASSERT_NE(set->GetLineStyle(id), nullptr) << id;
        EXPECT_NE(set->GetPointImage(set->GetLineStyle(id)->dashstyle), nullptr) << id;
    }

    const Points line = Zigzag(1200, -8000);
    RouteAnswer a;
    a.passed = 1;
    a.items = {RouteItem(80, 80, line), RouteItem(105, 105, line)};
    a.carindex = 1000;  // x = 0
    a.carX = line[1000].first, a.carY = line[1000].second;
    ASSERT_EQ(Build(a), 1);
    EXPECT_EQ(AtMap(line[1010].first, line[1010].second), rgba(tamor_datagen::kRouteColour));
    EXPECT_EQ(AtMap(line[990].first, line[990].second), rgba(tamor_datagen::kPassedRouteColour));

    RouteAnswer pieces;
    pieces.scanview = 1;
    pieces.items = Pieces(Zigzag(81, -160, 4), 20);
    pieces.items[3].nst = 85, pieces.items[3].fst = 89;
    pieces.carpos_index = 2;
    pieces.carindex = 50;
    ASSERT_EQ(Build(pieces), 1);
    const tagRouteGeometry& g = Drawn()->m_geometry;
    ASSERT_EQ(g.keys.GetSize(), 10);
    EXPECT_EQ(tamor_test::Ascii(g.keys[0].textureName), tamor_test::Ascii(set->GetPointImage(67)->name));
    EXPECT_EQ(tamor_test::Ascii(g.keys[3].textureName), tamor_test::Ascii(set->GetPointImage(69)->name));
    EXPECT_EQ(tamor_test::Ascii(g.keys[4].textureName), tamor_test::Ascii(set->GetPointImage(71)->name));
    EXPECT_EQ(layer->GetDrawStats().keysDrawn, 5);
    EXPECT_NE(AtMap(0, 0), Background());
    layer->ClearData();
    layer->m_pStyle = nullptr;
    set->Release();
    while (tamor_platform::MainQueue::RunPending() > 0) {
    }
}

// The worker updates while frames are drawn (and rebuild after level
// changes on the drawing thread): every frame draws whole data.
TEST_F(NavigationLayerTest, WorkerUpdatesWhileFramesAreDrawn) {
    const Points line = Zigzag(800, -3200);
    RouteAnswer a;
    a.passed = 1;
    a.items = {RouteItem(80, 80, line), RouteItem(105, 105, line)};
    ASSERT_EQ(Build(a), 1);
    RouteAnswer car;
    car.carindex = 400;
    car.carX = line[400].first, car.carY = line[400].second;
    CurrentAnswer().bundle = car.Bundle();
    std::atomic<bool> stop{false};
    std::atomic<int> updates{0};
    CMapStatus workerStatus = status;
    std::thread worker([&] {
        while (!stop.load()) {
            layer->SetPendingUpdate(UPDATE_TYPE_FORCED);
            updates += layer->UpdateData(workerStatus);
            // The control's worker rests between passes too.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int i = 0; i < 40 || (updates.load() < 10 && i < 2000); ++i) {
        SetLevel(i % 3 == 0 ? 17.0f : 18.0f);
        Frame();
        ASSERT_TRUE(KeysInsideBatches(Drawn()->m_geometry)) << i;
    }
    stop = true;
    worker.join();
    EXPECT_GE(updates.load(), 10);
}

// A textured part longer than one strip goes in strips sharing their end
// points, each in a batch of its own; its key goes on in continuations, and
// the keys together address every index built exactly once.
TEST(RouteGeometryBuilder, LongStripsGoOnInContinuations) {
    const Points line = Zigzag(22000);
    std::vector<_tamor_vi::_VPoint3> pts;
    for (const auto& p : line) pts.push_back({p.first, p.second, 0});
    tagRouteGeometry g;
    tagDrawKey key;
    g.keys.Add(key);
    g.keys.Add(key);
    {
        CRouteGeometryBuilder builder(g);
        // key 0: 20,000 points; key 1 the rest, continuing from its last
        builder.BuildStrips({{0, pts.data(), 20000}, {1, pts.data() + 19999, 2001}}, 32.0f, 4.0f);
    }
    ASSERT_EQ(g.batches.size(), 2u);
    ASSERT_EQ(g.continuations.size(), 1u);
    EXPECT_EQ(g.continuations[0].key, 0);
    EXPECT_EQ(tagRouteGeometry::KeyBatch(g.keys[1]), 1);
    EXPECT_TRUE(KeysInsideBatches(g));
    int indices = g.keys[0].count + g.keys[1].count;
    for (const tagRouteContinuation& c : g.continuations) indices += c.range.count;
    EXPECT_EQ(indices, g.indices.GetSize());
    EXPECT_EQ(g.keys[0].first, 0);
    EXPECT_GT(g.keys[1].count, 0);
}

}  // namespace
