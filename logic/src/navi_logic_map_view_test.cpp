// The map API over the framework's real map control on a headless map
// view: the application's folders as `appdata gen` lays them out (the
// catalogue and the default style in the package's cfg/h/ and cfg/l/, the
// Documents folder's vmp/ and tmp/), frames drawn through NL_Map_DrawFrame.
#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/component/VComponentRegistry.h"
#include "framework/layer/basemap/GridLayer.h"
#include "framework/mapcontrol/MapControl.h"
#include "logic/src/VNaviLogicMapControl.h"
#include "logic/src/navi_logic_map_if.h"
#include "logic/src/navi_logic_statistics.h"
#include "platform/device/Device.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"
#include "testsupport/mapview/MapViewHost.h"
#include "tools/datagen/CatalogWriter.h"
#include "tools/datagen/CityMapPackage.h"
#include "tools/datagen/MapUnitContent.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/StyleWriter.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VMsg.h"

namespace {

using namespace navi;
using _tamor_framework::CVMapControl;

constexpr int kWidth = 96;
constexpr int kHeight = 128;

// The tiny region's bound in map units, set when its folders are written.
struct RegionBound {
    int64_t left = 0, bottom = 0, right = 0, top = 0;
};
RegionBound g_region;

// The package and Documents folders of the tiny region, written once.
const tamor_test::TempDir& AppFolders() {
    static tamor_test::TempDir* dir = [] {
        auto* d = new tamor_test::TempDir;
        tamor_datagen::RegionModel model;
        EXPECT_TRUE(tamor_datagen::GenerateRegion("tiny", 1, &model));
        tamor_datagen::Catalog catalog;
        std::string error;
        EXPECT_TRUE(tamor_datagen::BuildCatalog(model, &catalog, &error)) << error;
        // Every city's package and the overview package in both densities.
        const tamor_datagen::MapUnitSource source(model);
        g_region = {source.left, source.bottom, source.right, source.top};
        auto package = [&](const tamor_datagen::CityMapPackageSpec& spec, const std::string& name) {
            std::vector<unsigned char> bytes;
            EXPECT_TRUE(tamor_datagen::BuildCityMapPackage(source, spec, &bytes, &error)) << error;
            for (const char* density : {"h", "l"}) {
                std::filesystem::create_directories(d->file("docs/vmp/" + std::string(density)));
                std::ofstream f(d->file("docs/vmp/" + std::string(density) + "/" + name + ".dat"), std::ios::binary);
                f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            }
        };
        for (const tamor_datagen::CatalogRecord& p : catalog.country.children)
            for (const tamor_datagen::CatalogRecord& city : p.children)
                package(tamor_datagen::CatalogCityPackageSpec(city), city.spelling);
        package(tamor_datagen::OverviewPackageSpec(source), tamor_datagen::kOverviewPackageName);
        for (const char* density : {"h", "l"}) {
            const std::string cfg = d->file("pkg/cfg/" + std::string(density));
            EXPECT_TRUE(tamor_datagen::WriteCatalogFiles(catalog, cfg, &error)) << error;
            EXPECT_TRUE(tamor_datagen::WriteDefaultStyleSet(cfg, &error)) << error;
        }
        std::filesystem::create_directories(d->file("docs/tmp"));
        std::filesystem::create_directories(d->file("docs/navi"));
        return d;
    }();
    return *dir;
}

int g_locationAsks = 0;
int CountingLocation(_tamor_vi::CVBundle*) {
    ++g_locationAsks;
    return 0;
}

class MapViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(_tamor_vi::VOSInit(), 1);
        _tamor_vi::CVCMMap::LoadCodePageTables();
        _tamor_vi::CVMsg::Init();
        _tamor_framework::CVComponentRegistry::UnregisterAll();
        saved = tamor_platform::Device::Display();
        tamor_platform::DisplayInfo d;
        d.width = kWidth;
        d.height = kHeight;
        d.scale = 1;
        d.dpi = 240;
        tamor_platform::Device::SetDisplay(d);
        std::string error;
        host = tamor_test::MapViewHost::Create(kWidth, kHeight, &error);
        ASSERT_NE(host, nullptr) << error;
        host->SetDrawFunction(&NL_Map_DrawFrame);
    }
    void TearDown() override {
        if (handle) {
            NL_Map_Uninit(handle);
            EXPECT_EQ(NL_Map_Release(handle), 0);
        }
        host.reset();
        _tamor_framework::CVComponentRegistry::UnregisterAll();
        tamor_platform::Device::SetDisplay(saved);
    }
    void Create() {
        const std::string docs = AppFolders().file("docs/");
        _NL_Map_InitParam_t p{};
        for (std::size_t i = 0; i < docs.size() && i < NL_DataPathUnits - 1; ++i)
            p.szDataPath[i] = static_cast<unsigned char>(docs[i]);
        p.callbacks.pContext = this;
        p.callbacks.pfGetLocationLayerData = &CountingLocation;
        ASSERT_EQ(NL_Map_Create(&p, &handle), 0);
    }
    CVMapControl* Control() const {
        return dynamic_cast<CVMapControl*>(static_cast<CVNaviLogicMapControl*>(handle)->MapControl());
    }

    tamor_test::ScopedEnv package{"TAMOR_APP_PACKAGE", AppFolders().file("pkg").c_str()};
    std::unique_ptr<tamor_test::MapViewHost> host;
    tamor_platform::DisplayInfo saved;
    void* handle = nullptr;
};

TEST_F(MapViewTest, FramesShowTheStylesBackground) {
    Create();
    CVMapControl* control = Control();
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->HasUpdateThread());
    // The first view: the country at level 3, its centre under the
    // window's centre once drawn (one pixel covers 2^15 map units).
    host->DrawFrame();
    const _tamor_framework::CMapStatus first = NL_Map_FillMapStatus(handle);
    EXPECT_EQ(first._Level, 3.0f);
    EXPECT_EQ(first._WinRound, _tamor_vi::CVRect(0, 0, kWidth, kHeight));
    const int centre[2] = {kWidth / 2, kHeight / 2};
    int mc[2] = {0, 0};
    ASSERT_EQ(NL_Map_ScreenToMC(handle, centre, mc), 0);
    EXPECT_NEAR(mc[0], 12958162, 1 << 15);
    EXPECT_NEAR(mc[1], 4825907, 1 << 15);

    const _tamor_framework::tagStyleColor bg = control->GetStyleEngine()->GetBackColor(0);
    const unsigned char want[3] = {static_cast<unsigned char>(bg.red * 255 + 0.5f),
                                   static_cast<unsigned char>(bg.green * 255 + 0.5f),
                                   static_cast<unsigned char>(bg.blue * 255 + 0.5f)};
    // Share of the window in the background colour once the base map has
    // drawn (the frames before it show the cleared window).
    auto background = [&] {
        std::vector<unsigned char> px(static_cast<std::size_t>(kWidth) * kHeight * 4);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        int same = 0;
        for (std::size_t i = 0; i < px.size(); i += 4)
            same += px[i] == want[0] && px[i + 1] == want[1] && px[i + 2] == want[2] ? 1 : 0;
        return same;
    };
    // The region fitted into the window: the land around its city in the
    // background colour.
    const double region[4] = {115.0, 39.05, 115.06, 39.0};
    EXPECT_EQ(NL_Map_ShowBound(handle, region, 1), 0);
    host->DrawFrame();
    EXPECT_TRUE(host->RunUntil([&] { return background() > kWidth * kHeight / 4; }, 60000))
        << background() << " pixels of " << int(want[0]) << "," << int(want[1]) << "," << int(want[2]);
}

TEST_F(MapViewTest, ConversionsFollowTheDrawnProjection) {
    Create();
    EXPECT_EQ(NL_Map_SetLevel(handle, 16), 0);
    const double at[2] = {115.03, 39.01};
    EXPECT_EQ(NL_Map_SetCenterLL(handle, at), 0);
    host->DrawFrame();
    int mc[2] = {0, 0};
    ASSERT_EQ(NL_Util_LLToMC(at, mc), 0);
    // screen offset from the centre, map offset (4 units a pixel at level
    // 16, y growing upwards on the map and downwards on the screen)
    const struct { int dx, dy; } cases[] = {{0, 0}, {10, 0}, {0, 10}, {-20, 30}};
    for (const auto& c : cases) {
        const int screen[2] = {kWidth / 2 + c.dx, kHeight / 2 + c.dy};
        int out[2] = {0, 0};
        ASSERT_EQ(NL_Map_ScreenToMC(handle, screen, out), 0);
        EXPECT_NEAR(out[0], mc[0] + 4 * c.dx, 2) << c.dx << "," << c.dy;
        EXPECT_NEAR(out[1], mc[1] - 4 * c.dy, 2) << c.dx << "," << c.dy;
        int back[2] = {0, 0};
        ASSERT_EQ(NL_Map_MCToScreen(handle, out, back), 0);
        EXPECT_NEAR(back[0], screen[0], 1);
        EXPECT_NEAR(back[1], screen[1], 1);
        double ll[2] = {0, 0};
        ASSERT_EQ(NL_Map_ScreenToGeo(handle, screen, ll), 0);
        int geo[2] = {0, 0};
        ASSERT_EQ(NL_Map_GeoToScreen(handle, ll, geo), 0);
        EXPECT_NEAR(geo[0], screen[0], 1);
        EXPECT_NEAR(geo[1], screen[1], 1);
    }
}

TEST_F(MapViewTest, CreatedInTheBackgroundFetchesNothingUntilResumed) {
    host->SetBackground(true);
    g_locationAsks = 0;
    Create();
    CVMapControl* control = Control();
    ASSERT_NE(control, nullptr);
    // No update thread: no layer asks for data.
    EXPECT_FALSE(control->HasUpdateThread());
    host->RunUntil(nullptr, 300);
    EXPECT_FALSE(control->HasUpdateThread());
    EXPECT_EQ(g_locationAsks, 0);
    NL_Map_OnResume(handle);
    EXPECT_FALSE(control->HasUpdateThread());  // still in the background
    host->SetBackground(false);
    NL_Map_OnResume(handle);
    EXPECT_TRUE(control->HasUpdateThread());
}

// The levels a walk visits, each from the first view (the country at level
// 3): split so that the walks of every level run side by side.
class LevelWalk : public MapViewTest, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(LevelWalk, EveryLevelSettlesWithEachTileBuiltOnce) {
    Create();
    CVMapControl* control = Control();
    ASSERT_NE(control, nullptr);
    auto* grid = dynamic_cast<_tamor_framework::CGridLayer*>(control->GetBaseLayer());
    ASSERT_NE(grid, nullptr);
    // Settled: drawing stopped after it started for the level asked.
    bool started = false, settled = false;
    host->SetMessageListener([&](unsigned id, unsigned p1, int) {
        if (id != _tamor_framework::kMapDrawMessage) return;
        if (p1 == _tamor_framework::kMapDrawStart) started = true;
        if (p1 == _tamor_framework::kMapDrawStop && started) settled = true;
    });
    const double at[2] = {115.03, 39.01};
    ASSERT_EQ(NL_Map_SetCenterLL(handle, at), 0);
    std::vector<int> levels = {3};
    for (int level = GetParam().first; level <= GetParam().second; ++level) levels.push_back(level);
    for (int level : levels) {
        const long builtBefore = grid->GetTilesBuilt();
        started = settled = false;
        ASSERT_EQ(NL_Map_SetLevel(handle, level), 0);
        // The drawn data is the GL thread's, which is this one.
        _tamor_framework::CGridData* drawn = nullptr;
        auto drawnLevel = [&] {
            drawn = grid->GetGridData(_tamor_framework::CDataControl::kDrawn);
            if (!drawn || drawn->m_viewSets.GetSize() + drawn->m_pendingIds.GetSize() == 0) return false;
            for (int i = 0; i < drawn->m_viewSets.GetSize(); ++i)
                if (drawn->m_viewSets[i]->m_id.requestLevel != level) return false;
            for (int i = 0; i < drawn->m_pendingIds.GetSize(); ++i)
                if (drawn->m_pendingIds[i].requestLevel != level) return false;
            return true;
        };
        ASSERT_TRUE(host->RunUntil([&] { return settled && drawnLevel(); }, 60000))
            << "level " << level << ": still drawing, " << grid->GetTilesBuilt() - builtBefore << " tiles built";
        // Cached tiles are attached again; the others are built once each.
        EXPECT_LE(grid->GetTilesBuilt() - builtBefore, drawn->m_viewSets.GetSize()) << "level " << level;
        // Every unit of a view inside the region exists: all of them drawn.
        const _tamor_vi::CVRect view = control->GetFrameStatus()._MapRound.GetBoundRect();
        if (view.left >= g_region.left && view.right <= g_region.right && view.bottom >= g_region.bottom &&
            view.top <= g_region.top)
            EXPECT_EQ(drawn->m_pendingIds.GetSize(), 0) << "level " << level;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelWalk,
                         ::testing::Values(std::make_pair(3, 8), std::make_pair(9, 14), std::make_pair(15, 19)));

}  // namespace
