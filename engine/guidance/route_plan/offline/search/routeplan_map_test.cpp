#include "engine/guidance/route_plan/offline/search/routeplan_map.h"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/guidance/route_plan/offline/data/RPDBControl.h"
#include "testsupport/route/RouteDataFixture.h"

namespace {

using namespace navi;
using tamor_test::RouteDataDir;

_RP_Vertex_Ex_t VertexAt(uint32_t district, uint32_t level, uint32_t region, uint32_t index, uint32_t g) {
    RPNodeRef n;
    n.number = 1;
    n.district = district;
    n.level = level;
    n.region = region;
    n.index = index;
    _RP_Vertex_Ex_t v{};
    RPPackNodeId(n, v.nodeId);
    v.g = g;
    return v;
}

class VertexMap : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.WriteGenerated("tiny"));
        ASSERT_EQ(dir_.Open(db_), RPDB_OK);
    }
    RouteDataDir dir_;
    CRPDBControl db_;
};

TEST_F(VertexMap, AddStoresEveryVertexAndIndexesTheNewestPerNode) {
    CRPVertexMap map;
    EXPECT_EQ(map.Add(nullptr), nullptr);
    _RP_Vertex_Ex_t v = VertexAt(1, 0, 3, 2, 10);
    EXPECT_EQ(map.Add(&v), nullptr);  // not initialised
    EXPECT_EQ(map.Init(nullptr), RPDB_BAD_ARGUMENT);
    ASSERT_EQ(map.Init(&db_), RPDB_OK);

    // Outside the data: kept in the store, but not indexed.
    _RP_Vertex_Ex_t nowhere = VertexAt(0, 0, 0, 0, 1);
    EXPECT_EQ(map.Add(&nowhere), nullptr);
    EXPECT_EQ(map.GetVertexCount(), 1);
    _RP_Vertex_Ex_t absent = VertexAt(4, 0, 0, 0, 1);  // no file for district 4
    EXPECT_EQ(map.Add(&absent), nullptr);
    _RP_Vertex_Ex_t badRegion = VertexAt(1, 0, 20, 0, 1);
    EXPECT_EQ(map.Add(&badRegion), nullptr);

    const uint32_t nodes = db_.GetNodeCount(1, 0, 3);
    ASSERT_GT(nodes, 2u);
    _RP_Vertex_Ex_t* first = map.Add(&v);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, &v);
    EXPECT_EQ(first->g, 10u);
    EXPECT_EQ(map.Find(1, 0, 3, 2), first);
    _RP_Vertex_Ex_t w = VertexAt(1, 0, 3, 2, 20);
    _RP_Vertex_Ex_t* second = map.Add(&w);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(map.Find(1, 0, 3, 2), second);
    EXPECT_EQ(first->g, 10u);  // still in the store
    EXPECT_EQ(map.GetVertexCount(), 5);

    EXPECT_EQ(map.Find(1, 0, 3, 1), nullptr);
    EXPECT_EQ(map.Find(1, 0, 3, nodes), nullptr);
    EXPECT_EQ(map.Find(1, 0, 4, 0), nullptr);  // a region not reached yet
    EXPECT_EQ(map.Find(1, 3, 0, 0), nullptr);
    EXPECT_EQ(map.Find(34, 0, 0, 0), nullptr);
    // A node index beyond its region's nodes is stored but not indexed.
    _RP_Vertex_Ex_t beyond = VertexAt(1, 0, 3, nodes, 30);
    EXPECT_EQ(map.Add(&beyond), nullptr);
    EXPECT_EQ(map.GetVertexCount(), 6);

    map.Reset();
    EXPECT_EQ(map.GetVertexCount(), 0);
    EXPECT_EQ(map.Find(1, 0, 3, 2), nullptr);
    ASSERT_EQ(map.Init(&db_), RPDB_OK);
    EXPECT_NE(map.Add(&v), nullptr);
}

TEST(VertexMapInit, LevelWithoutRegionsFailsTheInit) {
    RouteDataDir dir;
    tamor_datagen::RouteDataOptions opt;
    opt.SetAllDeflated(false);
    ASSERT_TRUE(dir.WriteGenerated("tiny", 1, opt));
    // District 2's level-2 calc and region tables: region count 0 (the
    // two tables agree, so the district opens).
    const std::string file = dir.DistrictFile(2);
    auto wordAt = [&file](std::streamoff at) {
        std::ifstream f(file, std::ios::binary);
        f.seekg(at);
        unsigned char b[4];
        f.read(reinterpret_cast<char*>(b), 4);
        return b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t(b[3]) << 24);
    };
    const uint32_t calc = wordAt(92 + 2 * 24 + 4), region = wordAt(92 + 2 * 24 + 16);
    {
        std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
        const char zero[4] = {0, 0, 0, 0};
        f.seekp(calc + 8);
        f.write(zero, 4);
        // After the reserved words, the speed limits and the node map.
        f.seekp(region + 8 + 4 + kRPMaxSpeedLimits + 4);
        f.write(zero, 4);
    }
    CRPDBControl db;
    ASSERT_EQ(dir.Open(db), RPDB_OK);
    ASSERT_EQ(db.GetLevelCount(2), 3);
    ASSERT_EQ(db.GetRegionCount(2, 2), 0u);
    CRPVertexMap map;
    EXPECT_EQ(map.Init(&db), 0);
    // District 1 was set up before district 2 failed.
    _RP_Vertex_Ex_t v = VertexAt(1, 2, 0, 0, 1);
    EXPECT_EQ(map.Add(&v), nullptr);  // no control kept by a failed Init
}

// A restarted map keeps its memory but nothing of the last search: every
// node is found empty and a region's node count is asked for again.
TEST_F(VertexMap, RestartForgetsTheLastSearch) {
    CRPVertexMap map;
    ASSERT_EQ(map.Init(&db_), RPDB_OK);
    _RP_Vertex_Ex_t a = VertexAt(1, 0, 3, 2, 10), b = VertexAt(1, 0, 4, 1, 20);
    ASSERT_NE(map.Add(&a), nullptr);
    ASSERT_NE(map.Add(&b), nullptr);
    ASSERT_NE(map.Find(1, 0, 3, 2), nullptr);
    const uint64_t before = db_.GetUnitOrderDigest();

    ASSERT_EQ(map.Restart(&db_), RPDB_OK);
    EXPECT_EQ(map.GetVertexCount(), 0);
    EXPECT_EQ(map.Find(1, 0, 3, 2), nullptr);
    EXPECT_EQ(map.Find(1, 0, 4, 1), nullptr);
    EXPECT_EQ(db_.GetUnitOrderDigest(), before) << "nothing is asked of the route data yet";
    _RP_Vertex_Ex_t c = VertexAt(1, 0, 3, 5, 30);
    _RP_Vertex_Ex_t* stored = map.Add(&c);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->g, 30u);
    EXPECT_EQ(map.Find(1, 0, 3, 5), stored);
    EXPECT_EQ(map.Find(1, 0, 3, 2), nullptr) << "the old vertex at another node of the region is gone";
    EXPECT_NE(db_.GetUnitOrderDigest(), before) << "the region's unit is asked for its node count";

    // Another route data control: taken up from scratch.
    CRPDBControl other;
    ASSERT_EQ(dir_.Open(other), RPDB_OK);
    ASSERT_EQ(map.Restart(&other), RPDB_OK);
    EXPECT_EQ(map.Find(1, 0, 3, 5), nullptr);
    EXPECT_NE(map.Add(&a), nullptr);
}

}  // namespace
