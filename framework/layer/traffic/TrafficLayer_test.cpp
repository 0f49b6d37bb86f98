// The traffic layer against a scripted data engine (which tiles the view
// has, which are loaded), and drawn in a headless GL context and probed by
// pixel. Traffic tiles here are 64 map units square with tile coordinates
// at coordinate level 22 (16 to the pixel at level 18), as the base map's
// drawing tests lay them out.
#include "framework/layer/traffic/TrafficLayer.h"

#include <gtest/gtest.h>

#include <GLES/gl.h>

#include <memory>
#include <set>
#include <vector>

#include "framework/mapcontrol/MapControl.h"
#include "framework/mapcontrol/SharedTextures.h"
#include "framework/mapdata/its/QVIDQuery.h"
#include "testsupport/gl/HeadlessGL.h"
#include "testsupport/map/GridDrawFixture.h"
#include "testsupport/map/ScriptedDataEngine.h"
#include "vi/com/gdi/qgl/QGLTextrue.h"
#include "vi/com/gdi/qgl/QGLView.h"
#include "vi/vos/VOS.h"

namespace {

using namespace _tamor_framework;
using tamor_test::ShapeLayer;

constexpr int kCoordinateLevel = 22;
// Style ids of one road class by traffic status: free, slow, jammed.
constexpr int kFree = 611, kSlow = 612, kJammed = 613;
constexpr int kTrafficRed = static_cast<int>(0xFF0000FFu);
constexpr int kTrafficBlue = static_cast<int>(0xFFFF0000u);
constexpr int kTrafficGreen = static_cast<int>(0xFF00FF00u);
const std::vector<int> kRedPx = {255, 0, 0, 255}, kBluePx = {0, 0, 255, 255}, kGreenPx = {0, 255, 0, 255};
// The clear colour of a frame.
const std::vector<int> kClearPx = {245, 242, 240, 255};

// Traffic tile n of a view asked at viewLevel: column n, row r, 64 map
// units square, versions as the traffic front gives them.
CQVDBID Tile(int n, int r = 0, int viewLevel = 18, int version = 1) {
    CQVDBID id;
    id.kind = QV_KIND_TRAFFIC;
    id.dataLevel = kCoordinateLevel;
    id.queryLevel = 18;
    id.requestLevel = static_cast<int8_t>(viewLevel);
    id.version = version;
    id.unitIndex[0] = n * 10 + r;  // the scripted engine's key
    id.column = n;
    id.row = r;
    id.bound = _tamor_vi::CVRect(64 * n, 64 * (r + 1), 64 * (n + 1), 64 * r);
    return id;
}

// Points (x, y) in pixels from a tile's lower-left corner, in tile units.
std::vector<short> Px(std::initializer_list<double> xy) {
    std::vector<short> out;
    for (auto p = xy.begin(); p != xy.end(); p += 2)
        out.insert(out.end(), {static_cast<short>(p[0] * 16), static_cast<short>(p[1] * 16), 0});
    return out;
}

// The style engine of the tests: cased status lines, and the style files
// the builders asked for.
class Style : public tamor_test::TableStyle {
public:
    Style() {
        const int fills[] = {kTrafficGreen, kTrafficBlue, kTrafficRed};
        for (int s = 0; s < 3; ++s) {
            tagStyleLine* l = Line(kFree + s);
            l->flags = 0x11, l->width = 12, l->width2 = 16, l->fillColour = fills[s];
            l->casingColour = s == 2 ? kTrafficBlue : kTrafficRed;
        }
    }
    tagStyleRecord* GetStyle(int id, unsigned level, int kind, unsigned file) override {
        files.insert(static_cast<int>(file));
        return TableStyle::GetStyle(id, level, kind, file);
    }
    std::set<int> files;
};

// A traffic layer over a scripted engine; Update runs one update pass as
// the control's thread does and takes the result over as a frame would.
class TrafficLayerTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(_tamor_vi::VOSInit(), 1);
        layer.m_pStyle = &style;
        layer.m_pDataEngine = &engine;
        status._Level = 18;
        status._CenterPt.x = 64, status._CenterPt.y = 64;
        status._WinRound = _tamor_vi::CVRect(0, 0, 128, 128);
        status._MapRound = _tamor_vi::tagQuadrangle{{0, 0}, {0, 128}, {128, 128}, {128, 0}};
    }
    void TearDown() override { layer.ClearData(); }

    // A loaded tile with one road of the given status style.
    void LoadRoad(const CQVDBID& id, int styleId) {
        ShapeLayer roads(QV_GEO_BARC);
        roads.Add(styleId, {Px({8, 32, 56, 32})});
        engine.Load(id, {&roads.layer});
    }
    int Update(unsigned pending = UPDATE_TYPE_FORCED) {
        layer.SetPendingUpdate(static_cast<int>(pending));
        const int r = layer.UpdateData(status);
        layer.m_dataControl.TakeOverNewData(&status, 1);
        return r;
    }
    CTrafficData* Drawn() { return layer.GetTrafficData(CDataControl::kDrawn); }

    Style style;
    tamor_test::ScriptedDataEngine engine;
    CTrafficLayer layer;
    CMapStatus status;
};

TEST_F(TrafficLayerTest, TheCacheKeepsFortyOrTwiceTheViewsTiles) {
    // tiles in the view -> cache limit
    const int cases[][2] = {{10, 40}, {20, 40}, {21, 42}, {30, 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        engine.view.clear();
        for (int n = 0; n < c[0]; ++n) engine.view.push_back(Tile(n));
        EXPECT_EQ(Update(), 1);
        EXPECT_EQ(layer.GetCacheLimit(), c[1]);
        EXPECT_EQ(Drawn()->m_pendingIds.GetSize(), c[0]);  // nothing loaded
    }
}

TEST_F(TrafficLayerTest, ATileWithoutLayersGetsNoDrawableSetUntilItsStatusesLoad) {
    engine.view = {Tile(0), Tile(1)};
    engine.Load(Tile(0));  // the entity exists, its statuses do not yet
    LoadRoad(Tile(1), kFree);
    EXPECT_EQ(Update(), 1);
    ASSERT_EQ(Drawn()->m_managers.GetSize(), 1);
    EXPECT_EQ(Drawn()->m_managers[0]->m_id.column, 1);
    EXPECT_EQ(layer.GetCacheCount(), 1);

    LoadRoad(Tile(0), kSlow);
    EXPECT_EQ(Update(), 1);
    ASSERT_EQ(Drawn()->m_managers.GetSize(), 2);
    EXPECT_EQ(Drawn()->m_managers[0]->m_id.column, 0);  // data-engine order
    EXPECT_EQ(Drawn()->m_layerCount, 1);
}

TEST_F(TrafficLayerTest, AReappearingTileIsDrawnFromItsCachedSetAndANewStatusVersionIsBuilt) {
    LoadRoad(Tile(0), kFree);
    LoadRoad(Tile(1), kSlow);
    engine.view = {Tile(0)};
    Update();
    GridDrawLayerMan* first = Drawn()->m_managers[0];
    engine.view = {Tile(1)};  // panned away ...
    Update();
    engine.view = {Tile(0)};  // ... and back
    Update();
    ASSERT_EQ(Drawn()->m_managers.GetSize(), 1);
    EXPECT_EQ(Drawn()->m_managers[0], first);
    EXPECT_EQ(layer.m_cache[0], first);  // moved to the front
    EXPECT_EQ(engine.EntityCalls(Tile(0)), 1);
    EXPECT_EQ(layer.GetTilesReused(), 1);

    // The same tile with newer statuses is another set.
    engine.view = {Tile(0, 0, 18, 2)};
    Update();
    ASSERT_EQ(Drawn()->m_managers.GetSize(), 1);
    EXPECT_NE(Drawn()->m_managers[0], first);
    EXPECT_EQ(layer.GetTilesBuilt(), 3);
}

TEST_F(TrafficLayerTest, WaitingTilesAreTakenUpWhenTheyArriveWithoutAnUpdateOwed) {
    LoadRoad(Tile(0), kFree);
    engine.view = {Tile(0), Tile(1)};
    layer.SetDataUpdataType(UPDATE_TYPE_BOUND, 180000);
    EXPECT_EQ(Update(), 1);
    ASSERT_EQ(Drawn()->m_pendingIds.GetSize(), 1);
    // Nothing owed and nothing arrived: no new data, the map may rest.
    EXPECT_EQ(Update(UPDATE_TYPE_NONE), 0);
    EXPECT_EQ(Drawn()->m_pendingIds.GetSize(), 1);
    LoadRoad(Tile(1), kJammed);
    EXPECT_EQ(Update(UPDATE_TYPE_NONE), 1);
    EXPECT_EQ(Drawn()->m_pendingIds.GetSize(), 0);
    EXPECT_EQ(Drawn()->m_managers.GetSize(), 2);
    EXPECT_EQ(engine.Fetches(0), 2);            // the ids asked again without requests
    EXPECT_EQ(engine.EntityCalls(Tile(0)), 1);  // the first tile came from the cache
    // Hidden: a view still waiting is not looked at.
    engine.view.push_back(Tile(2));
    Update();
    ASSERT_EQ(Drawn()->m_pendingIds.GetSize(), 1);
    LoadRoad(Tile(2), kFree);
    engine.queries.clear();
    layer.Show(0);
    EXPECT_EQ(Update(UPDATE_TYPE_NONE), 0);
    EXPECT_TRUE(engine.queries.empty());
}

TEST_F(TrafficLayerTest, StyleModesPickTheTrafficStyleFiles) {
    // mode -> style file index (from 8, an unknown mode keeps it)
    const int cases[][2] = {{1, 1}, {2, 5}, {3, 8}, {7, 8}, {0, 8}};
    layer.SetStyleMode(MAP_STYLE_MODE_NAVI_NIGHT);
    for (const auto& c : cases) {
        layer.SetStyleMode(static_cast<EMAPSTYLEMODE>(c[0]));
        EXPECT_EQ(layer.GetStyleFileIndex(), c[1]) << c[0];
    }
    layer.SetStyleMode(MAP_STYLE_MODE_NAVI_DAY);
    LoadRoad(Tile(0), kFree);
    engine.view = {Tile(0)};
    style.files.clear();
    Update();
    EXPECT_EQ(style.files, std::set<int>{5});
}

// A data engine with a traffic front, or without one.
class FrontEngine : public tamor_test::ScriptedDataEngine {
public:
    CQVIDQuery* GetITSQuery() override { return front.get(); }
    std::unique_ptr<CQVIDQuery> front;
};

TEST_F(TrafficLayerTest, TheHistoricalTimeGoesToTheTrafficFront) {
    FrontEngine withFront;
    layer.m_pDataEngine = nullptr;
    EXPECT_EQ(layer.SetHistoryTime(3, 17), 0);
    layer.m_pDataEngine = &withFront;
    EXPECT_EQ(layer.SetHistoryTime(3, 17), 0);  // no traffic front
    withFront.front = std::make_unique<CQVIDQuery>();
    EXPECT_EQ(layer.ShowHistoryTraffic(3, 17), 1);
    EXPECT_EQ(withFront.front->GetDataset().GetHistoryWeek(), 3);
    EXPECT_EQ(withFront.front->GetDataset().GetHistoryHour(), 17);
    EXPECT_EQ(layer.SetHistoryTime(0, 0), 1);  // real time again
    EXPECT_EQ(withFront.front->GetDataset().GetHistoryWeek(), 0);
    EXPECT_EQ(withFront.front->GetDataset().GetHistoryHour(), 0);
}

TEST_F(TrafficLayerTest, ClearDataEmptiesTheSetsAndTheCache) {
    LoadRoad(Tile(0), kFree);
    engine.view = {Tile(0), Tile(1)};
    Update();
    layer.ClearData();
    EXPECT_EQ(layer.IsCleared(), 1);
    EXPECT_EQ(layer.GetCacheCount(), 0);
    for (int slot : {0, 1, 2}) {
        EXPECT_EQ(layer.GetTrafficData(slot)->m_managers.GetSize(), 0);
        EXPECT_EQ(layer.GetTrafficData(slot)->m_pendingIds.GetSize(), 0);
    }
    Update();
    EXPECT_EQ(layer.IsCleared(), 0);
}

TEST(TrafficLayerFactory, AnswersOnlyItsClassIdAndLinesAreNeverHit) {
    void* out = nullptr;
    EXPECT_EQ(CreateTrafficLayerInstance(_tamor_vi::CVString("tamor_map_vbaselayer_control"), &out), VCOM_NOTIMPL);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(CreateTrafficLayerInstance(_tamor_vi::CVString(kTrafficLayerClassId), &out), VCOM_OK);
    CBaseLayer* layer = static_cast<CBaseLayer*>(out);
    ASSERT_NE(dynamic_cast<IVHistoryTrafficLayer*>(layer), nullptr);
    _tamor_vi::CVBundle hit;
    _tamor_vi::CVPoint p(0, 0);
    EXPECT_EQ(layer->GetNearlyObjID(hit, p, 1000), 0);
    EXPECT_EQ(layer->IsShow(), 1);
    EXPECT_EQ(layer->Release(), 0);
}

// ---------------------------------------------------------------- drawing

constexpr int kTrafficW = 128, kTrafficH = 128;

unsigned int MakeTexture(int w, int h, const std::vector<uint8_t>& rgba) {
    unsigned int name = 0;
    _tamor_vi::QGLCreateTexture(&name, w, h, 32, rgba.data());
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return name;
}

class TrafficLayerDrawTest : public tamor_test::HeadlessGLTest {
protected:
    static void SetUpTestSuite() { SetUpContext(kTrafficW, kTrafficH); }

    void SetUp() override {
        HeadlessGLTest::SetUp();
        if (HasFatalFailure()) return;
        _tamor_vi::QGLInit(Context());
        _tamor_vi::QGLSetViewport(kTrafficW, kTrafficH);
        layer.m_pStyle = &style;
        status._Level = 18;
        status._CenterPt.x = 64, status._CenterPt.y = 64;
        status._WinRound = _tamor_vi::CVRect(0, 0, kTrafficW, kTrafficH);
        // The casing covers the whole band and cap; the fill the middle half
        // of the band and the first half of a cap (as the base map's tests).
        std::vector<uint8_t> halo(8 * 4 * 4, 255), hat(8 * 4 * 4, 255);
        for (int t = 0; t < 4; ++t)
            for (int s = 0; s < 8; ++s)
                if (s < 2 || s > 5 || t == 3) hat[(t * 8 + s) * 4 + 3] = 0;
        SetSharedTexture(SHARED_TEXTURE_ROAD_HALO_HAT, MakeTexture(8, 4, halo));
        SetSharedTexture(SHARED_TEXTURE_ROAD_HAT, MakeTexture(8, 4, hat));
    }
    void TearDown() override {
        for (ESharedTexture t : {SHARED_TEXTURE_ROAD_HALO_HAT, SHARED_TEXTURE_ROAD_HAT}) {
            unsigned int name = GetSharedTexture(t);
            _tamor_vi::QGLDeleteTexture(&name);
            SetSharedTexture(t, 0);
        }
        layer.ClearData();
        layer.ReleaseUnusedTextures();
        _tamor_vi::QGLSetDrawCallback(nullptr);
    }

    GridDrawLayerMan* AddTile(const CQVDBID& id, const CQVDBGeoLayer* roads) {
        auto entity = std::make_unique<CQVDBEntiy>();
        entity->SetID(id);
        entity->AddGeoLayer(*roads);
        CQVDBEntiySet set;
        set.Attach(entity.get());
        CTrafficData* fill = layer.GetTrafficData(CDataControl::kFill);
        fill->AddEntitySet(&set, layer.GetStyleFileIndex());
        entities.push_back(std::move(entity));
        return fill->m_managers[fill->m_managers.GetSize() - 1];
    }
    void Publish() { layer.m_dataControl.SwapBuffer(); }
    void Frame() {
        current = this;
        _tamor_vi::QGLSetDrawCallback([](void*) {
            glPushMatrix();
            current->layer.Draw(current->status, 0);
            glPopMatrix();
        });
        _tamor_vi::QGLRenderFrame(Context());
        glFinish();
    }
    // The pixel showing map point (x, y) at level 18 without tilt.
    std::vector<int> At(int x, int y) { return PixelAt(x - 64 + kTrafficW / 2, y - 64 + kTrafficH / 2); }

    static TrafficLayerDrawTest* current;
    Style style;
    CTrafficLayer layer;
    CMapStatus status;
    std::vector<std::unique_ptr<CQVDBEntiy>> entities;
};

TrafficLayerDrawTest* TrafficLayerDrawTest::current = nullptr;

void UseVertexBuffers(bool on) {
    _tamor_vi::QGLSetViewport(kTrafficW, kTrafficH);
    if (!on) _tamor_vi::QGLInit(nullptr);
}

TEST_F(TrafficLayerDrawTest, EveryTilesCasingIsDrawnBeforeAnyFillAtATileBorder) {
    for (bool buffers : {true, false}) {
        SCOPED_TRACE(buffers ? "vertex buffers" : "client arrays");
        UseVertexBuffers(buffers);
        // A jammed road along y = 32 in two pieces meeting at x = 64; each
        // casing cap reaches 8 pixels into the other tile, each fill cap 4.
        ShapeLayer west(QV_GEO_BARC), east(QV_GEO_BARC);
        west.Add(kJammed, {Px({40, 32, 64, 32})});
        east.Add(kJammed, {Px({0, 32, 24, 32})});
        AddTile(Tile(0), &west.layer);
        AddTile(Tile(1), &east.layer);
        Publish();
        Frame();
        EXPECT_EQ(At(58, 32), kRedPx);  // under the east piece's casing cap: fill
        EXPECT_EQ(At(70, 32), kRedPx);
        EXPECT_EQ(At(60, 38), kBluePx);  // the casing beside the fill
        for (int m = 0; m < 2; ++m) EXPECT_EQ(layer.GetTrafficData(0)->m_managers[m]->m_drawObjs[0]->m_passState, 21);
        layer.ClearData();
    }
}

TEST_F(TrafficLayerDrawTest, EachStatusTakesItsLineStylesColours) {
    ShapeLayer roads(QV_GEO_BARC);
    roads.Add(kFree, {Px({8, 16, 56, 16})}).Add(kSlow, {Px({8, 32, 56, 32})}).Add(kJammed, {Px({8, 48, 56, 48})});
    AddTile(Tile(0), &roads.layer);
    Publish();
    Frame();
    EXPECT_EQ(At(32, 16), kGreenPx);
    EXPECT_EQ(At(32, 32), kBluePx);
    EXPECT_EQ(At(32, 48), kRedPx);
    EXPECT_EQ(At(32, 22), kRedPx);  // the free road's casing
}

TEST_F(TrafficLayerDrawTest, ATileOfACloserViewIsNotDrawn) {
    // the tile's view level, the map's level -> whether the road shows at
    // the window's centre
    struct Case {
        int viewLevel;
        float level;
        bool drawn;
    };
    const Case cases[] = {{15, 14.0f, false}, {15, 14.6f, true}, {14, 14.0f, true}, {13, 14.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.viewLevel << " at " << c.level);
        status._Level = c.level;
        // A tile of 2048 map units around the centre, its coordinates map
        // units (coordinate level 18), its styles those of level 14; a road
        // along its diagonal.
        CQVDBID id = Tile(0, 0, c.viewLevel);
        id.dataLevel = 18, id.queryLevel = 14;
        id.bound = _tamor_vi::CVRect(64 - 1024, 64 + 1024, 64 + 1024, 64 - 1024);
        ShapeLayer roads(QV_GEO_BARC);
        roads.Add(kFree, {{0, 0, 0, 2048, 2048, 0}});
        AddTile(id, &roads.layer);
        Publish();
        Frame();
        EXPECT_EQ(PixelAt(kTrafficW / 2 - 3, kTrafficH / 2 - 3) == kGreenPx, c.drawn);
        layer.ClearData();
    }
}

TEST_F(TrafficLayerDrawTest, ADrawableOf65535VerticesIsSkippedButItsPassStillAlternates) {
    ShapeLayer big(QV_GEO_BARC), small(QV_GEO_BARC);
    big.Add(kFree, {Px({8, 16, 56, 16})});
    small.Add(kJammed, {Px({8, 48, 56, 48})});
    GridDrawObj* skipped = AddTile(Tile(0), &big.layer)->m_drawObjs[0];
    skipped->m_roadVertices.SetSize(65535, 1024);
    skipped->m_roadTexCoords.SetSize(2 * 65535, 1024);
    Publish();
    Frame();
    EXPECT_EQ(At(32, 16), kClearPx);
    EXPECT_EQ(skipped->m_passState, 20);  // alone at its position: one visit
    Frame();
    EXPECT_EQ(skipped->m_passState, 21);

    // Beside a drawn tile the position is visited twice.
    layer.ClearData();
    skipped = AddTile(Tile(0), &big.layer)->m_drawObjs[0];
    skipped->m_roadVertices.SetSize(65535, 1024);
    skipped->m_roadTexCoords.SetSize(2 * 65535, 1024);
    AddTile(Tile(1), &small.layer);
    Publish();
    Frame();
    EXPECT_EQ(At(96, 48), kRedPx);
    EXPECT_EQ(skipped->m_passState, 21);
}

}  // namespace
