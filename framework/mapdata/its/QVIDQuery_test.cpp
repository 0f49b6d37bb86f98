// The traffic front over a generated region's catalogue, with the
// road-state files as its (local) source and a clock the test sets.
#include "framework/mapdata/its/QVIDQuery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "framework/component/VComponentRegistry.h"
#include "framework/mapdata/catalog/QVDCCatalog.h"
#include "framework/mapdata/its/QVIDTileTable.h"
#include "framework/storage/VDataStorage.h"
#include "platform/dispatch/MainQueue.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/CatalogWriter.h"
#include "tools/datagen/MapUnitContent.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/RoadStateWriter.h"
#include "vi/vos/vsi/VMsg.h"

namespace {

using namespace _tamor_framework;
using _tamor_vi::CVRect;
using _tamor_vi::CVString;
using _tamor_vi::tagQuadrangle;

int64_t g_queryNow = 1800000000;
int64_t QueryFixedNow() { return g_queryNow; }

const tamor_datagen::RegionModel& Model() {
    static tamor_datagen::RegionModel model = [] {
        tamor_datagen::RegionModel m;
        tamor_datagen::GenerateRegion("tiny", 7, &m);
        return m;
    }();
    return model;
}

tagQuadrangle Quad(int left, int bottom, int right, int top) {
    return {{left, bottom}, {left, top}, {right, top}, {right, bottom}};
}

class TrafficFront : public ::testing::Test {
protected:
    void SetUp() override {
        CVComponentRegistry::UnregisterAll();
        CVComponentRegistry::Register(CVString(kDataStorageSqliteName), CreateDataStorageInstance);
        _tamor_vi::CVMsg::Init();
        QVIDResetLatestStatusVersion();
        g_queryNow = 1800000000;
        QVIDSetClock(QueryFixedNow);
        std::string err;
        tamor_datagen::Catalog catalog;
        ASSERT_TRUE(tamor_datagen::BuildCatalog(Model(), &catalog, &err)) << err;
        ASSERT_TRUE(tamor_datagen::WriteCatalogFiles(catalog, Path("cfg"), &err)) << err;
        std::size_t tiles = 0;
        ASSERT_TRUE(tamor_datagen::WriteRegionRoadStates(Model(), Path("navi"), &tiles, &err)) << err;
        ASSERT_EQ(catalogue.Init(S(Path("cfg")), S(Path("vmp")), S(Path("tmp"))), 1);
        // Made after the storage factory is registered: its stores are
        // made with it.
        front = std::make_unique<CQVIDQuery>();
        ASSERT_EQ(front->Init(S(Path("cfg")), S(Path("vmp")), S(Path("tmp")), CVString(), S(Path("navi")), &catalogue,
                              &buffer, 10, 1, 2, 2000, 1 << 24),
                  1);
        front->SetITSMode(0);
        const tamor_datagen::MapUnitSource source(Model());
        cx = static_cast<int>((source.left + source.right) / 2);
        cy = static_cast<int>((source.bottom + source.top) / 2);
    }
    void TearDown() override {
        front.reset();
        QVIDSetClock(nullptr);
        tamor_platform::MainQueue::RunPending();
        CVComponentRegistry::UnregisterAll();
    }
    std::string Path(const char* sub) const { return dir.path() + "/" + sub + "/"; }
    static CVString S(const std::string& s) { return CVString(s.c_str()); }
    // A view of w x h map units around the region's middle.
    tagQuadrangle View(int w, int h) const { return Quad(cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2); }

    tamor_test::TempDir dir;
    CQVDCCatalog catalogue;
    CQVDBBuffer buffer;
    std::unique_ptr<CQVIDQuery> front;
    int cx = 0, cy = 0;
};

TEST_F(TrafficFront, LevelsAndViewsWithoutTiles) {
    const tagQuadrangle view = View(20000, 30000);
    const tagQuadrangle flat = Quad(cx, cy, cx, cy + 100);
    // level, view, answer
    const struct {
        int level;
        const tagQuadrangle* quad;
        int answer;
    } cases[] = {{5, &view, 0}, {21, &view, 0}, {6, &view, 1}, {20, &view, 1}, {17, &flat, 0}, {17, nullptr, 0}};
    for (const auto& c : cases) {
        CQVDBIDArray out;
        EXPECT_EQ(front->QueryIDs(c.level, c.quad, out, 0), c.answer) << c.level;
        EXPECT_EQ(out.GetSize() > 0, c.answer == 1) << c.level;
    }
    // A list that is not empty is not written over.
    CQVDBIDArray full;
    full.Add(CQVDBID());
    EXPECT_EQ(front->QueryIDs(17, &view, full, 0), 0);
}

TEST_F(TrafficFront, AViewOfMoreThan400TilesGivesTheFirst400SortedByDistance) {
    // 30 x 30 level-17 tiles.
    const tagQuadrangle view = View(30 * 8192, 30 * 8192);
    CQVDBIDArray out, all;
    ASSERT_EQ(front->QueryIDs(17, &view, out, 0), 1);
    ASSERT_EQ(out.GetSize(), 400);
    ASSERT_EQ(CQVIDQuery::EnumerateTiles(17, view.GetBoundRect(), all), 1);
    ASSERT_EQ(all.GetSize(), 400);
    std::set<std::pair<int, int>> first;
    for (int i = 0; i < all.GetSize(); ++i) first.insert({all[i].column, all[i].row});
    // The bottom rows first: the 400 of the enumeration, in distance order.
    EXPECT_EQ(first.size(), 400u);
    long long last = -1;
    const CVRect b = view.GetBoundRect();
    const long long mx = b.left + ((static_cast<long long>(b.right) - b.left) >> 1);
    const long long my = b.bottom + ((static_cast<long long>(b.top) - b.bottom) >> 1);
    for (int i = 0; i < out.GetSize(); ++i) {
        EXPECT_EQ(first.count({out[i].column, out[i].row}), 1u) << i;
        const CVRect& t = out[i].bound;
        const long long d = std::llabs(t.left + ((static_cast<long long>(t.right) - t.left) >> 1) - mx) +
                            std::llabs(t.bottom + ((static_cast<long long>(t.top) - t.bottom) >> 1) - my);
        EXPECT_GE(d, last) << i;
        last = d;
        EXPECT_EQ(out[i].kind, QV_KIND_TRAFFIC);
        EXPECT_EQ(out[i].classLowLevel, 17);
    }
}

TEST_F(TrafficFront, OneBucketReusesTheAnswerAndTheNextAsksForStaleTiles) {
    const tagQuadrangle view = View(20000, 30000);
    CQVIDDataset& d = front->GetDataset();
    CQVDBIDArray first;
    ASSERT_EQ(front->QueryIDs(17, &view, first, 1), 1);
    EXPECT_EQ(d.GetLocalRuns(), 1);
    // The same level and view inside the same 300 s: the same ids, nothing
    // loaded or asked.
    g_queryNow += 10;
    CQVDBIDArray again;
    ASSERT_EQ(front->QueryIDs(17, &view, again, 1), 1);
    EXPECT_EQ(d.GetLocalRuns(), 1);
    ASSERT_EQ(again.GetSize(), first.GetSize());
    for (int i = 0; i < first.GetSize(); ++i) EXPECT_EQ(again[i] == first[i], 1) << i;
    // The next bucket: the tiles, stamped 300 s ago, are stale and asked
    // again, each listed once.
    g_queryNow += 300;
    CQVDBIDArray next;
    ASSERT_EQ(front->QueryIDs(17, &view, next, 1), 1);
    EXPECT_EQ(d.GetLocalRuns(), 2);
    std::set<std::pair<int, int>> seen;
    for (int i = 0; i < next.GetSize(); ++i)
        EXPECT_TRUE(seen.insert({next[i].column, next[i].row}).second) << "listed twice: " << i;
    EXPECT_EQ(next.GetSize(), first.GetSize());
    // A mode switch computes anew even inside the bucket.
    front->SetITSMode(0);
    CQVDBIDArray switched;
    ASSERT_EQ(front->QueryIDs(17, &view, switched, 1), 1);
    EXPECT_EQ(front->IsModeChanged(), 0);
}

TEST_F(TrafficFront, HistoricalTrafficNeedsLevel10To20AndATrafficCity) {
    const tagQuadrangle here = View(20000, 30000);
    const tagQuadrangle away = Quad(-20000000, -20000000, -19990000, -19970000);
    // week, hour, level, view, answer
    const struct {
        int week, hour, level;
        const tagQuadrangle* quad;
        int answer;
    } cases[] = {
        {0, 0, 9, &here, 1},  {0, 0, 17, &away, 1}, {3, 8, 9, &here, 0},
        {3, 8, 17, &away, 0}, {3, 8, 17, &here, 1}, {0, 5, 12, &here, 1},
    };
    for (const auto& c : cases) {
        front->SetHistoryTime(c.week, c.hour);
        CQVDBIDArray out;
        EXPECT_EQ(front->QueryIDs(c.level, c.quad, out, 0), c.answer) << c.week << " " << c.hour << " " << c.level;
    }
}

// The style ids (base + status) of every polyline of the view's tiles,
// tile by tile, as the traffic layer reads them.
std::vector<std::vector<int>> ViewStyles(CQVIDQuery& front, int level, const tagQuadrangle& view) {
    CQVDBIDArray ids;
    std::vector<std::vector<int>> out;
    if (!front.QueryIDs(level, &view, ids, 1)) return out;
    for (int i = 0; i < ids.GetSize(); ++i) {
        std::vector<int> styles;
        CQVDBEntiySet* set = nullptr;
        if (front.GetEntitySet(&ids[i], 1, &set))
            for (int e = 0; e < set->GetData().GetSize(); ++e)
                for (int l = 0; l < set->GetData()[e]->GetGeoLayerCount(); ++l) {
                    const CQVDBGeoLayer* layer = set->GetData()[e]->GetGeoLayers()[l];
                    for (int k = 0; k < layer->sets.GetSize(); ++k)
                        styles.insert(styles.end(), static_cast<std::size_t>(layer->sets[k]->objects.GetSize()),
                                      layer->sets[k]->style);
                }
        std::sort(styles.begin(), styles.end());
        out.push_back(styles);
    }
    return out;
}

TEST_F(TrafficFront, AHistoricalTimeShowsItsOwnStatusesAfterThePresents) {
    const tagQuadrangle view = View(20000, 30000);
    // Saturday at 18 asked for first, into an empty store.
    front->SetHistoryTime(6, 18);
    const std::vector<std::vector<int>> saturday = ViewStyles(*front, 17, view);
    ASSERT_FALSE(saturday.empty());
    // A front with a store of its own shows the present, then, switched
    // within the same minute, Saturday at 18, then the present again.
    tamor_test::TempDir other;
    front.reset();
    front = std::make_unique<CQVIDQuery>();
    ASSERT_EQ(front->Init(S(Path("cfg")), S(Path("vmp")), S(other.path() + "/tmp/"), CVString(), S(Path("navi")),
                          &catalogue, &buffer, 10, 1, 2, 2000, 1 << 24),
              1);
    front->SetITSMode(0);
    const std::vector<std::vector<int>> present = ViewStyles(*front, 17, view);
    ASSERT_NE(saturday, present);
    front->SetHistoryTime(6, 18);
    EXPECT_EQ(ViewStyles(*front, 17, view), saturday);
    front->SetHistoryTime(0, 0);
    EXPECT_EQ(ViewStyles(*front, 17, view), present);
}

TEST_F(TrafficFront, EntitySetsAndCommands) {
    const tagQuadrangle view = View(20000, 30000);
    CQVDBIDArray ids;
    ASSERT_EQ(front->QueryIDs(17, &view, ids, 1), 1);
    ASSERT_GT(ids.GetSize(), 1);
    // Every tile's set, one at a time; two in one call both stay valid.
    CQVDBEntiySet* set = nullptr;
    int withRoads = 0;
    for (int i = 0; i < ids.GetSize(); ++i)
        if (front->GetEntitySet(&ids[i], 1, &set)) ++withRoads;
    EXPECT_GT(withRoads, 0);
    if (front->GetEntitySet(ids.GetData(), 2, &set)) {
        for (int i = 0; i < set->GetData().GetSize(); ++i) EXPECT_GT(set->GetData()[i]->GetGeoLayerCount(), 0);
    }
    EXPECT_EQ(front->GetEntitySet(nullptr, 1, &set), 0);
    EXPECT_EQ(set, nullptr);
    // No coarser tiles; events of a view: a set, maybe empty.
    CQVDBIDArray none, parents;
    EXPECT_EQ(front->GetCachedParentIDs(17, &view, none, parents), 1);
    EXPECT_EQ(front->GetCachedParentIDs(17, &view, ids, parents), 0);
    EXPECT_EQ(front->GetEventEntitySet(ids.GetData(), 1, &set), 1);
    EXPECT_EQ(front->GetEventEntitySet(nullptr, 1, &set), 0);
    // Commands: the status expiry and the event interval, others 0.
    EXPECT_EQ(front->Command(403, nullptr, nullptr), 300);
    EXPECT_EQ(front->Command(404, nullptr, nullptr), 300);
    EXPECT_EQ(front->Command(406, nullptr, nullptr), 0);
    EXPECT_GT(front->Command(405, nullptr, nullptr), 0);
}

}  // namespace
