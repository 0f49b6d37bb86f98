// The map data engine: its set-up, the routing of queries by data kind and
// of commands by code, and the look-up of a street-view city.
#include "framework/dataengine/QVDEQuery.h"

#include <gtest/gtest.h>

#include <string>

#include "devkit/map/StandInMapControl.h"
#include "framework/component/VComponentRegistry.h"
#include "framework/mapdata/catalog/QVDCCatalog.h"
#include "framework/mapdata/street/QVSGQuery.h"
#include "framework/mapdata/vmap/QVMDQuery.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/CatalogWriter.h"
#include "tools/datagen/RegionModel.h"
#include "vi/vos/vbase/VCMMap.h"

namespace {

using namespace _tamor_framework;
using _tamor_vi::CVBundle;
using _tamor_vi::CVSize;
using _tamor_vi::CVString;
using _tamor_vi::tagQuadrangle;

// The folder of a generated region's catalogue (street-view areas are its
// hot cities) with empty package, temporary and import folders.
class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        _tamor_vi::CVCMMap::LoadCodePageTables();
        tamor_datagen::RegionModel model;
        tamor_datagen::GenerateRegion("tiny", 7, &model);
        std::string why;
        ASSERT_TRUE(tamor_datagen::BuildCatalog(model, &catalog, &why)) << why;
        ASSERT_TRUE(tamor_datagen::WriteCatalogFiles(catalog, dir.file("cfg"), &why)) << why;
        CVComponentRegistry::UnregisterAll();
    }
    void TearDown() override { CVComponentRegistry::UnregisterAll(); }

    CVString Root(const char* sub) const { return CVString((dir.file(sub) + "/").c_str()); }
    int Init(CQVDEQuery& e, CVSize view, const char* import = "import") {
        return e.Init(Root("cfg"), Root("vmp"), Root("tmp"), CVString(), *import ? Root(import) : CVString(),
                      CVString(), &view, 2, 0, 0, 0, 0);
    }

    tamor_test::TempDir dir;
    tamor_datagen::Catalog catalog;
};

TEST_F(Engine, OnePerProcessUnderItsClassIdOnly) {
    void* a = nullptr;
    void* b = reinterpret_cast<void*>(0x1);
    ASSERT_EQ(CreateMapDataEngineInstance(CVString(kMapDataEngineClassId), &a), VCOM_OK);
    EXPECT_EQ(CreateMapDataEngineInstance(CVString("tamor_map_style_engine"), &b), VCOM_NOTIMPL);
    EXPECT_EQ(b, reinterpret_cast<void*>(0x1));
    ASSERT_EQ(CreateMapDataEngineInstance(CVString(kMapDataEngineClassId), &b), VCOM_OK);
    EXPECT_EQ(a, b);
    auto* engine = static_cast<IVMapDataengineInterface*>(a);
    EXPECT_EQ(engine->Release(), 1);
    EXPECT_EQ(engine->Release(), 0);
}

TEST_F(Engine, InitRefusesAndSizesTheUnitCaches) {
    CQVDEQuery e;
    // a view of 0 x 480 or 640 x 0, or no import root: nothing is built
    EXPECT_EQ(Init(e, CVSize(0, 480)), 0);
    EXPECT_EQ(Init(e, CVSize(640, 0)), 0);
    EXPECT_EQ(Init(e, CVSize(640, 960), ""), 0);
    EXPECT_EQ(
        e.Init(Root("cfg"), Root("vmp"), Root("tmp"), CVString(), Root("import"), CVString(), nullptr, 2, 0, 0, 0, 0),
        0);
    EXPECT_EQ(e.GetCatalog(), nullptr);
    EXPECT_EQ(e.GetBuffer(), nullptr);
    EXPECT_EQ(e.GetVMapQuery(), nullptr);
    EXPECT_EQ(e.GetDOMQuery(), nullptr);
    EXPECT_EQ(e.GetITSQuery(), nullptr);
    EXPECT_EQ(e.GetStreetDesQuery(), nullptr);
    EXPECT_EQ(e.GetStreetRoadQuery(), nullptr);

    // view, units per vector-map cache (g x g)
    const struct {
        CVSize view;
        int units;
    } cases[] = {
        {{320, 480}, 16}, {{640, 960}, 64}, {{1024, 768}, 100}, {{1, 1}, 4}, {{255, 256}, 16},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Init(e, c.view), 1) << c.view.cx << "x" << c.view.cy;
        EXPECT_EQ(e.GetUnitCacheCount(), c.units) << c.view.cx << "x" << c.view.cy;
        EXPECT_EQ(e.GetVMapQuery()->dataset.baseCache.limit, c.units);
        EXPECT_GE(e.GetBuffer()->GetCapacity(), 262144u);
        ASSERT_NE(e.GetStreetRoadQuery(), nullptr);
        EXPECT_EQ(e.GetStreetRoadQuery()->GetDensityMode(), 2);
    }
    // A refused second Init keeps the engine that was set up.
    EXPECT_EQ(Init(e, CVSize(0, 0)), 0);
    EXPECT_NE(e.GetVMapQuery(), nullptr);
    e.UnInit();
    EXPECT_EQ(e.GetCatalog(), nullptr);
    EXPECT_EQ(e.GetUnitCacheCount(), 0);
}

TEST_F(Engine, QueriesGoToTheFrontOfTheirKind) {
    CQVDEQuery e;
    ASSERT_EQ(Init(e, CVSize(640, 960)), 1);
    // A view of the first city at level 17: its units are ids of the vector
    // map (no package is installed, so none has data).
    const tamor_datagen::CatalogRecord& city = catalog.country.children[0].children[0];
    const int cx = (city.left + city.right) / 2, cy = (city.bottom + city.top) / 2;
    const tagQuadrangle view{
        {cx - 800, cy - 1200}, {cx - 800, cy + 1200}, {cx + 800, cy + 1200}, {cx + 800, cy - 1200}};
    CQVDBIDArray vector, overImagery;
    ASSERT_EQ(e.QueryIDs(QV_KIND_VMAP, 17, &view, vector, 0, nullptr), 1);
    ASSERT_GT(vector.GetSize(), 0);
    // Kind 257: the satellite ids (the first city has imagery) come first,
    // the vector ids after them in the vector map's order.
    CQVDBIDArray pictures;
    ASSERT_EQ(e.QueryIDs(QV_KIND_SATELLITE, 17, &view, pictures, 0, nullptr), 1);
    ASSERT_GT(pictures.GetSize(), 0);
    ASSERT_EQ(e.QueryIDs(QV_KIND_VMAP_OVER_SATELLITE, 17, &view, overImagery, 0, nullptr), 1);
    ASSERT_EQ(overImagery.GetSize(), pictures.GetSize() + vector.GetSize());
    for (int i = 0; i < pictures.GetSize(); ++i) EXPECT_EQ(overImagery[i].kind, QV_KIND_SATELLITE) << i;
    for (int i = 0; i < vector.GetSize(); ++i) EXPECT_TRUE(overImagery[pictures.GetSize() + i] == vector[i]) << i;

    // kind, answer for a view, for an empty bound, for no quadrangle
    const tagQuadrangle flat{{cx, cy}, {cx, cy + 10}, {cx, cy + 10}, {cx, cy}};
    for (int kind : {-1, 1, 16, 256, 257, 65537, 0x100000, 2, 4096}) {
        CQVDBIDArray out;
        // the vector map, the traffic, the satellite and (the first city is a
        // street-view area) the street-road kinds have tiles for a view
        const int expected = kind == 1 || kind == 16 || kind == 256 || kind == 257 || kind == 0x100000 ? 1 : 0;
        EXPECT_EQ(e.QueryIDs(kind, 17, &view, out, 0, nullptr), expected) << kind;
        CQVDBIDArray none;
        EXPECT_EQ(e.QueryIDs(kind, 17, &flat, none, 0, nullptr), 0) << kind;
        EXPECT_EQ(e.QueryIDs(kind, 17, nullptr, none, 0, nullptr), 0) << kind;
        EXPECT_EQ(e.GetEntitySet(kind, nullptr, 1), nullptr) << kind;
        EXPECT_EQ(e.GetEntitySet(kind, vector.GetData(), 0), nullptr) << kind;
    }

    // Kind 257 with no missing ids: 1 and an empty out list.
    CQVDBIDArray missing, parents;
    parents.Add(vector[0]);
    EXPECT_EQ(e.GetCachedParentIDs(QV_KIND_VMAP_OVER_SATELLITE, 17, &view, missing, parents, nullptr), 1);
    EXPECT_EQ(parents.GetSize(), 0);
    // Kind 257 entity sets go by the first id's kind; neither satellite nor
    // vector: none.
    CQVDBID other = vector[0];
    other.kind = QV_KIND_TRAFFIC;
    EXPECT_EQ(e.GetEntitySet(QV_KIND_VMAP_OVER_SATELLITE, &other, 1), nullptr);

    // Traffic events take sub-kind 256 only; the vector map's labels of units
    // not in memory are an empty set.
    EXPECT_EQ(e.QueryEventEntitySet(QV_KIND_TRAFFIC, 17, &view, 0), nullptr);
    EXPECT_EQ(e.QueryEventEntitySet(QV_KIND_TRAFFIC, 17, &view, 1), nullptr);
    EXPECT_EQ(e.QueryEventEntitySet(QV_KIND_VMAP, 17, &view, -1), nullptr);
    CQVDBEntiySet* labels = e.QueryEventEntitySet(QV_KIND_VMAP, 17, &view, 0);
    ASSERT_NE(labels, nullptr);
    EXPECT_EQ(labels->GetData().GetSize(), 0);
    EXPECT_EQ(e.QueryEventEntitySet(QV_KIND_VMAP_OVER_SATELLITE, 17, &view, 0), nullptr);
}

TEST_F(Engine, CommandsAreRoutedByCode) {
    CQVDEQuery e;
    // Without fronts nothing receives a command.
    for (unsigned code : {103u, 111u, 301u, 400u, 500u, 700u, 701u}) EXPECT_EQ(e.Command(code, nullptr, nullptr), -1);
    ASSERT_EQ(Init(e, CVSize(640, 960)), 1);
    void* directory = nullptr;
    // code, answer
    const struct {
        unsigned code;
        int answer;
    } cases[] = {
        {113, -1}, {708, -1}, {709, -1}, {99, -1}, {217, -1}, {304, -1}, {503, -1},
        {712, -1}, {301, 0},  {400, 0},  {500, 0}, {702, 1},  {706, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(e.Command(c.code, nullptr, nullptr), c.answer) << c.code;
    EXPECT_EQ(e.Command(QVDC_CMD_GET_DIRECTORY, nullptr, &directory), 1);
    EXPECT_EQ(directory, &e.GetCatalog()->directory);

    // 111 with a length of 0: 0, and the catalogue keeps nothing.
    unsigned char image[4] = {1, 2, 3, 4};
    _QVDC_ImageBuffer_t empty{image, 0};
    EXPECT_EQ(e.Command(QVDC_CMD_SET_PLACEHOLDER, &empty, nullptr), 0);
    EXPECT_EQ(e.GetCatalog()->satelliteStyle.imagePresent, 0);
    EXPECT_EQ(e.GetCatalog()->satelliteStyle.imageData, nullptr);

    // The street-view tile string: set by 700, read back only through
    // GetStreetString.
    CVString tiles("3_4"), back;
    EXPECT_EQ(e.Command(700, &tiles, nullptr), 1);
    EXPECT_EQ(e.GetStreetString(back), 1);
    EXPECT_EQ(back.Compare(tiles), 0);
    EXPECT_EQ(e.RequestDescription(100, nullptr, nullptr), 0);
    EXPECT_EQ(e.RequestDescription(103, nullptr, nullptr), 0);
}

// The map control as the registry hands it out: the stand-in with a status.
tamor_devkit::CStandInMapControl* g_control = nullptr;
int StandInControlFactory(const CVString&, void** out) {
    if (!out || !g_control) return VCOM_NOTIMPL;
    *out = static_cast<IVMapbaseInterface*>(g_control);
    return VCOM_OK;
}

TEST_F(Engine, LocateStreetCity) {
    CQVDEQuery e;
    ASSERT_EQ(Init(e, CVSize(640, 960)), 1);
    ASSERT_FALSE(catalog.hotCities.empty());
    const tamor_datagen::CatalogRecord& area = catalog.hotCities[0];
    CVBundle bundle;
    bundle.SetInt(CVString("code"), area.id);
    // No map control registered: false.
    EXPECT_FALSE(e.LocateStreetCity(bundle));

    tamor_devkit::CStandInMapControl control;
    g_control = &control;
    ASSERT_EQ(CVComponentRegistry::Register(CVString(kMapControlName), StandInControlFactory), VCOM_OK);

    // A code that no area has: false, the bundle unchanged.
    CVBundle unknown;
    unknown.SetInt(CVString("code"), 987654);
    EXPECT_FALSE(e.LocateStreetCity(unknown));
    EXPECT_EQ(unknown.GetInt(CVString("code")), 987654);
    EXPECT_EQ(unknown.GetString(CVString("name")), nullptr);

    // By code: the name is written; by name: the code.
    CVString name;
    _tamor_vi::CVCMMap::Utf8ToString(name, reinterpret_cast<const unsigned char*>(area.name.data()),
                                     static_cast<int>(area.name.size()));
    EXPECT_TRUE(e.LocateStreetCity(bundle));
    ASSERT_NE(bundle.GetString(CVString("name")), nullptr);
    EXPECT_EQ(bundle.GetString(CVString("name"))->Compare(name), 0);
    CVBundle byName;
    byName.SetString(CVString("name"), name);
    EXPECT_TRUE(e.LocateStreetCity(byName));
    EXPECT_EQ(byName.GetInt(CVString("code")), area.id);

    // Neither: the area under the map's centre at its level.
    CVBundle here;
    control.current._CenterPt.x = (area.left + area.right) / 2;
    control.current._CenterPt.y = (area.bottom + area.top) / 2;
    control.current._Level = 15.7f;
    const int taken = e.GetStreetRoadQuery()->GetStatusCount();
    EXPECT_TRUE(e.LocateStreetCity(here));
    EXPECT_EQ(here.GetInt(CVString("code")), area.id);
    EXPECT_EQ(e.GetStreetRoadQuery()->GetStatusCount(), taken + 1);
    // Far from every area, or at a level outside 3 to 20: nothing.
    control.current._Level = 21;
    CVBundle tooClose;
    EXPECT_FALSE(e.LocateStreetCity(tooClose));
    control.current._CenterPt.x = -30000000;
    control.current._Level = 12;
    CVBundle far;
    EXPECT_FALSE(e.LocateStreetCity(far));
    g_control = nullptr;
}

}  // namespace
