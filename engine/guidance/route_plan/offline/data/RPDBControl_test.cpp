/*
 * Exercises the offline route database reader against small data sets written afresh for each
 * test: a generated three-district region, or a single road with a long name. A typical test opens
 * a CRPDBControl on the folder, asks for units, names or records, and compares return codes as
 * closely as values, since callers tell a bad argument, an absent file and damaged data apart by
 * them. Tests of damaged input patch words at known file offsets and open the database afterwards.
 * Cache tests take the load counts from GetStatistics and look into the cache through a friend
 * class, because asking for a unit would itself change the order of use.
 */
#include "engine/guidance/route_plan/offline/data/RPDBControl.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <cstring>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/guidance/route_plan/offline/data/RPDBParser.h"
#include "testsupport/TempDir.h"
#include "testsupport/route/RouteDataFixture.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"

namespace navi {

// Reaches into the unit caches, which no caller may see.
class CRPDBControlTestPeer {
public:
    // Returned by reference so that a test can both watch the counter move and set it close to its
    // 32-bit limit, which real use would take billions of calls to reach.
    static uint32_t& CalcCounter(CRPDBControl& db) { return db.m_calcCounter; }
    // Looks through the slots without touching the use counter, so asking whether a unit is cached
    // neither loads it nor makes it recent. Null means the unit is in no slot.
    static const _RPDB_UnitCacheEntry_t* CalcEntry(CRPDBControl& db, uint32_t d, uint32_t l, uint32_t r) {
        for (int i = 0; i < kRPCalcCacheSize; ++i) {
            const _RPDB_UnitCacheEntry_t& e = db.m_calcCache[i];
            if (e.inUse && e.district == d && e.level == l && e.region == r) return &e;
        }
        return nullptr;
    }
    // File offset of a level's node map (its count word).
    static uint32_t NodeMapAt(CRPDBControl& db, uint32_t d, uint32_t l) {
        // The node map offset is relative to the region section of its level, hence the sum. The
        // district must already be loaded by an open, and d and l are not checked here.
        const auto& dist = db.m_districts[d];
        return dist.header.levels[l].regionSectionOffset + dist.regionTable[l].nodeMapOffset;
    }
};

}  // namespace navi

namespace {

using namespace navi;
using tamor_test::RegionBuilder;
using tamor_test::RoadClass;
using tamor_test::RouteDataDir;

// Reads or rewrites a little-endian word of a file in place.
uint32_t ReadU32(const std::string& path, uint64_t at) {
    // The bytes are put together by hand so that the result does not depend on the byte order of
    // the host. Bytes beyond the end of the file stay 0 from the initialiser.
    std::ifstream f(path, std::ios::binary);
    f.seekg(static_cast<std::streamoff>(at));
    unsigned char b[4] = {};
    f.read(reinterpret_cast<char*>(b), 4);
    // The top byte is widened to unsigned first: shifted as a plain int, a value of 0x80 or more
    // would not fit once moved up by 24 bits.
    return b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t(b[3]) << 24);
}

void WriteBytes(const std::string& path, uint64_t at, const void* data, std::size_t n) {
    // Opening for both reading and writing keeps the other bytes of the file; output mode alone
    // would empty it. The file must already exist.
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
}

void WriteU32(const std::string& path, uint64_t at, uint32_t v) {
    unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    WriteBytes(path, at, b, 4);
}

std::string MeshFile(const RouteDataDir& dir) { return dir.Path() + "/mesh/mesh.rp"; }

// The tiny generated region: three districts (1, 2, 3) of 20, 6 and 2
// regions on levels 0, 1 and 2.
class TinyRegion : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.WriteGenerated("tiny")); }
    // Every calc unit of the data, district by district, level by level.
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> AllUnits(CRPDBControl& db) {
        // The position in this list is the unit number the cache tests use. In district 1, numbers
        // 0 to 19 are level 0, 20 to 25 level 1, 26 and 27 level 2, and 28 is the first unit of
        // district 2.
        std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> units;
        for (uint32_t d = 1; d <= 3; ++d)
            for (uint32_t l = 0; l < 3; ++l)
                for (uint32_t r = 0; r < db.GetRegionCount(d, l); ++r) units.emplace_back(d, l, r);
        return units;
    }
    // Word 0 of the statistics counts calc units that had to be loaded; a request served from the
    // cache leaves it alone, so a difference of 0 or 1 tells a hit from a miss.
    uint32_t CalcLoads(CRPDBControl& db) {
        uint32_t s[kRPStatisticsCount + 1];
        db.GetStatistics(s);
        return s[0];
    }
    RouteDataDir dir_;
};

// Separates the codes a caller may get: a null root or an empty mesh name is a bad argument, a
// mesh name that matches no file is "not open", and a mesh file with unacceptable content is a
// failure.
TEST_F(TinyRegion, OpenReportsWhatIsWrongWithTheFiles) {
    CRPDBControl db;
    std::vector<unsigned short> root = dir_.Root();
    std::vector<unsigned short> names = tamor_datagen::RouteDataNameTable();
    EXPECT_EQ(db.Open(nullptr, names.data(), 0), RPDB_BAD_ARGUMENT);
    std::vector<unsigned short> noMesh = names;
    noMesh[0] = 0;
    EXPECT_EQ(db.Open(root.data(), noMesh.data(), 0), RPDB_BAD_ARGUMENT);
    std::vector<unsigned short> other = names;
    other[0] = 'x';
    EXPECT_EQ(db.Open(root.data(), other.data(), 0), RPDB_NOT_OPEN);
    EXPECT_FALSE(db.IsOpen());

    ASSERT_EQ(dir_.Open(db), RPDB_OK);
    EXPECT_TRUE(db.IsOpen());
    EXPECT_EQ(db.GetLevelCount(1), 3);
    EXPECT_EQ(db.GetLevelCount(4), 0);   // no file: absent
    EXPECT_EQ(db.GetLevelCount(34), 3);  // out of range
    EXPECT_EQ(db.GetRegionCount(1, 0), 20u);
    EXPECT_EQ(db.GetRegionCount(1, 1), 6u);
    EXPECT_EQ(db.GetRegionCount(1, 2), 2u);
    db.Close();
    EXPECT_FALSE(db.IsOpen());
    EXPECT_EQ(db.GetLevelCount(1), 0);
    db.Close();  // closing twice is harmless

    // Another data version, or a mesh index marked invalid, opens nothing.
    const std::string mesh = MeshFile(dir_);
    // Byte 12 of the mesh file holds the data version, word 4 the valid mark and word 8 a size.
    // Each is put back before the next is spoilt, so that every refusal has one cause only.
    WriteBytes(mesh, 12, "2.0.9", 5);
    EXPECT_EQ(dir_.Open(db), RPDB_FAILED);
    EXPECT_FALSE(db.IsOpen());
    WriteBytes(mesh, 12, "2.1.0", 5);
    WriteU32(mesh, 4, 0);
    EXPECT_EQ(dir_.Open(db), RPDB_FAILED);
    WriteU32(mesh, 4, 1);
    // A size beyond the file is refused before anything is allocated.
    WriteU32(mesh, 8, 0xFFFFFFF0u);
    EXPECT_EQ(dir_.Open(db), RPDB_FAILED);
}

// Follows the least-recently-used order by load counts. Units 0 to 63 fill the 64 slots; after
// that a rise in the count means the requested unit had been pushed out.
TEST_F(TinyRegion, SixtyFifthCalcUnitEvictsTheLeastRecentlyUsed) {
    CRPDBControl db;
    ASSERT_EQ(dir_.Open(db), RPDB_OK);
    auto units = AllUnits(db);
    ASSERT_GT(units.size(), 66u);
    auto load = [&](std::size_t i) {
        auto [d, l, r] = units[i];
        return db.GetCalcUnit(d, l, r);
    };
    for (std::size_t i = 0; i < 64; ++i) ASSERT_NE(load(i), nullptr) << i;
    EXPECT_EQ(CalcLoads(db), 64u);

    // A cached unit only refreshes its last use.
    const CRPCalcUnit* first = load(0);
    EXPECT_EQ(CalcLoads(db), 64u);
    EXPECT_EQ(load(0), first);

    // The 65th evicts unit 1, the least recently used now.
    ASSERT_NE(load(64), nullptr);
    EXPECT_EQ(CalcLoads(db), 65u);
    EXPECT_EQ(CRPDBControlTestPeer::CalcEntry(db, std::get<0>(units[1]), std::get<1>(units[1]), std::get<2>(units[1])),
              nullptr);
    // Units 0 and 2 are still cached, and using them moves them behind unit 64. The oldest is now
    // unit 3, which is why loading unit 1 costs unit 3 its slot, and loading unit 3 then costs
    // unit 4 its own.
    load(0);
    load(2);
    EXPECT_EQ(CalcLoads(db), 65u);
    load(1);  // back again, pushing out unit 3
    EXPECT_EQ(CalcLoads(db), 66u);
    load(3);
    EXPECT_EQ(CalcLoads(db), 67u);

    // The region cache holds 15.
    uint32_t s[kRPStatisticsCount + 1];
    // Word 8 counts region unit loads. Regions 0 to 14 make 15 loads; region 0 is refreshed, so
    // region 15 replaces region 1 as load 16. Region 0 is then a hit, and asking for region 1
    // again is load 17.
    for (uint32_t r = 0; r < 15; ++r) ASSERT_NE(db.GetRegionUnit(1, 0, r), nullptr);
    db.GetRegionUnit(1, 0, 0);
    db.GetRegionUnit(1, 0, 15);
    db.GetRegionUnit(1, 0, 0);
    db.GetStatistics(s);
    EXPECT_EQ(s[8], 16u);
    db.GetRegionUnit(1, 0, 1);
    db.GetStatistics(s);
    EXPECT_EQ(s[8], 17u);
}

// The use counter is 32 bits wide and must not wrap, or the newest unit would look like the
// oldest. When it reaches 0xFFFFFFFF the stored last uses are brought down to small numbers with
// their order kept, and the counter goes on from there.
TEST_F(TinyRegion, UseCounterRenormalisesWithoutChangingTheOrder) {
    CRPDBControl db;
    ASSERT_EQ(dir_.Open(db), RPDB_OK);
    auto units = AllUnits(db);
    auto load = [&](std::size_t i) {
        auto [d, l, r] = units[i];
        return db.GetCalcUnit(d, l, r);
    };
    auto lastUse = [&](std::size_t i) {
        auto [d, l, r] = units[i];
        const _RPDB_UnitCacheEntry_t* e = CRPDBControlTestPeer::CalcEntry(db, d, l, r);
        // 0 stands for "not in the cache". It cannot be confused with a cached unit here, since
        // the first use is numbered 1.
        return e ? e->lastUse : 0u;
    };
    load(0);
    load(1);
    load(2);
    EXPECT_EQ(lastUse(2), 3u);
    // The three loads took the numbers 1, 2 and 3 and left the counter at 4. Held as a reference,
    // it can be set below and read again after the renumbering.
    uint32_t& counter = CRPDBControlTestPeer::CalcCounter(db);
    EXPECT_EQ(counter, 4u);
    counter = 0xFFFFFFFCu;
    load(2);  // last use 0xFFFFFFFC
    load(0);  // 0xFFFFFFFD
    load(1);  // 0xFFFFFFFE; the counter reaches 0xFFFFFFFF
    // The uses 0xFFFFFFFC, 0xFFFFFFFD and 0xFFFFFFFE of units 2, 0 and 1 have become 1, 2 and 3,
    // so unit 2 is still the oldest although it was loaded last at first.
    EXPECT_EQ(lastUse(2), 1u);
    EXPECT_EQ(lastUse(0), 2u);
    EXPECT_EQ(lastUse(1), 3u);
    EXPECT_EQ(counter, 4u);  // just above the newest

    // Filling the cache and going one beyond evicts unit 2 first, then 0.
    for (std::size_t i = 3; i < 64; ++i) load(i);
    EXPECT_EQ(CalcLoads(db), 64u);
    load(64);
    EXPECT_EQ(lastUse(2), 0u);
    EXPECT_NE(lastUse(0), 0u);
    load(65);
    EXPECT_EQ(lastUse(0), 0u);
    EXPECT_NE(lastUse(1), 0u);
}

// The case where subtracting the smallest last use gains nothing: one old unit still has last use
// 1, so the others must close up by rank instead of moving down by a common amount.
TEST_F(TinyRegion, UseCounterNeverWrapsWhenAUnitStaysUntouched) {
    CRPDBControl db;
    ASSERT_EQ(dir_.Open(db), RPDB_OK);
    auto units = AllUnits(db);
    auto load = [&](std::size_t i) {
        auto [d, l, r] = units[i];
        return db.GetCalcUnit(d, l, r);
    };
    auto lastUse = [&](std::size_t i) {
        auto [d, l, r] = units[i];
        const _RPDB_UnitCacheEntry_t* e = CRPDBControlTestPeer::CalcEntry(db, d, l, r);
        return e ? e->lastUse : 0u;
    };
    load(0);  // last use 1, never touched again
    uint32_t& counter = CRPDBControlTestPeer::CalcCounter(db);
    counter = 0xFFFFFFFEu;
    load(1);  // 0xFFFFFFFE; shifting by 0 would leave the counter at its limit
    // Last uses 1 and 0xFFFFFFFE become 1 and 2, and the counter 3. The large gap between them
    // disappears, while the order stays.
    EXPECT_EQ(lastUse(0), 1u);
    EXPECT_EQ(lastUse(1), 2u);
    EXPECT_EQ(counter, 3u);
    load(2);
    EXPECT_EQ(lastUse(2), 3u);
    for (std::size_t i = 3; i < 64; ++i) load(i);
    load(64);  // unit 0 is still the oldest
    EXPECT_EQ(lastUse(0), 0u);
    EXPECT_EQ(lastUse(1), 2u);
}

// The second argument of Open asks for all units to be read at once. There are more units than the
// 64 cache slots, so a load count of 0 after visiting each of them shows that they are not passing
// through that cache.
TEST_F(TinyRegion, PreloadReadsEveryUnitAtOpen) {
    CRPDBControl db;
    ASSERT_EQ(dir_.Open(db, 1), RPDB_OK);
    for (auto [d, l, r] : AllUnits(db)) {
        ASSERT_NE(db.GetCalcUnit(d, l, r), nullptr);
        ASSERT_NE(db.GetRegionUnit(d, l, r), nullptr);
    }
    EXPECT_EQ(CalcLoads(db), 0u);
    // Preloaded data is still range checked: region 20 of 20, level 3 of 3 and district 34 are
    // each one past the end and give null.
    EXPECT_EQ(db.GetCalcUnit(1, 0, 20), nullptr);
    EXPECT_EQ(db.GetCalcUnit(1, 3, 0), nullptr);
    EXPECT_EQ(db.GetCalcUnit(34, 0, 0), nullptr);
}

// A calc link id is a byte position in the level's calc data. Taking off the region's IdBase
// leaves a 32-byte head, then 32 bytes for each node, then 40 bytes for each link, and only
// positions within the links name one.
TEST_F(TinyRegion, CalcLinkIdsInsideTheHeadOrNodesAreRefused) {
    CRPDBControl db;
    ASSERT_EQ(dir_.Open(db), RPDB_OK);
    // Region 1 of level 0 starts after region 0's data.
    const CRPCalcUnit* u = db.GetCalcUnit(1, 0, 1);
    ASSERT_NE(u, nullptr);
    // A base above 0 is needed for the "before the region" case: with region 0, base - 1 would
    // wrap round to a huge id and test the upper end instead.
    ASSERT_GT(u->IdBase(), 0u);
    ASSERT_GE(u->LinkCount(), 2u);
    // With 3 nodes, for example, the first link would start at base + 32 + 96, that is 128 bytes
    // into the region.
    const uint32_t base = u->IdBase(), firstLink = base + 32 + 32 * u->NodeCount();
    const _RPDB_CalcLink_t* link = nullptr;
    // id | rc | index
    struct Case {
        uint32_t id;
        int rc;
        int index;
    } cases[] = {
        {firstLink, RPDB_OK, 0},
        {firstLink + 40 + 39, RPDB_OK, 1},  // any byte of a record names it
        {base + 8, RPDB_BAD_ARGUMENT, -1},  // in the head
        {base + 32 + 8, RPDB_BAD_ARGUMENT, -1},  // in the nodes
        {firstLink - 1, RPDB_BAD_ARGUMENT, -1},
        {base - 1, RPDB_BAD_ARGUMENT, -1},  // before the region
        {firstLink + 40 * u->LinkCount(), RPDB_BAD_ARGUMENT, -1},
    };
    for (const Case& c : cases) {
        // The trace prints the position relative to the region. For the case before the region the
        // unsigned difference shows as 4294967295.
        EXPECT_EQ(db.GetCalcLink(1, 0, 1, c.id, &link), c.rc) << c.id - base;
        if (c.index >= 0) {
            // Compares addresses, not contents: the lookup returns a pointer into the cached unit
            // that u already refers to.
            EXPECT_EQ(link, u->Link(static_cast<uint32_t>(c.index)));
        }
    }
    // Every link is found again by its own id.
    for (uint32_t i = 0; i < u->LinkCount(); ++i) {
        const _RPDB_CalcLink_t* by = nullptr;
        // The id carries district, level and region itself, so no other argument is needed to get
        // back to the same record.
        ASSERT_EQ(db.GetCalcLinkById(u->Link(i)->linkId, &by), RPDB_OK);
        EXPECT_EQ(by, u->Link(i));
    }
    const _RPDB_CalcNode_t* node = nullptr;
    // Node indexes start at 0, so NodeCount is the first one out of range.
    EXPECT_EQ(db.GetNode(1, 0, 1, u->NodeCount(), &node), RPDB_BAD_ARGUMENT);
    ASSERT_EQ(db.GetNode(1, 0, 1, 0, &node), RPDB_OK);
    const _RPDB_CalcNode_t* again = nullptr;
    EXPECT_EQ(db.GetNodeById(node->id, &again), RPDB_OK);
    EXPECT_EQ(again, node);
}

// A route is checked as straight legs from the start through the points in turn. The result is 1
// when all districts on the way are present; otherwise it is 0 and the flag of each absent
// district is set, with flag 0 standing for a point off the grid.
TEST_F(TinyRegion, CheckDistrictDataFindsMissingDistricts) {
    const auto& m = dir_.Generated();
    ASSERT_EQ(m.districts.size(), 3u);
    auto middle = [&](int i) {
        const auto& d = m.districts[static_cast<std::size_t>(i)];
        // The bounds are integers in units of 1/100000 degree, while the check takes degrees: a
        // middle of 11640000 becomes 116.4.
        return _NE_Pos_t{(d.left + d.right) / 2 / 100000.0, (d.bottom + d.top) / 2 / 100000.0};
    };
    const _NE_Pos_t in1 = middle(0), in2 = middle(1), in3 = middle(2);
    const _NE_Pos_t in1b{in1.x + 0.001, in1.y + 0.002};

    struct Case {
        const char* what;
        int removed;  // district file deleted, 0 none
        _NE_Pos_t start;
        std::vector<_NE_Pos_t> points;
        int result;
        std::vector<int> missing;
    };
    // what | removed | start | points | result | missing
    const std::vector<Case> cases = {
        {"start off the grid", 0, {0.0, 0.0}, {in1}, 0, {0}},
        {"within one district", 0, in1, {in1b, in1}, 1, {}},
        {"across all three", 0, in1, {in3}, 1, {}},
        {"through a missing district", 2, in1, {in3}, 0, {2}},
        {"staying at home", 2, in1, {in1b}, 1, {}},
        {"into a missing district", 3, in1, {in2, in3}, 0, {3}},
        {"short of the missing one", 3, in1, {in2}, 1, {}},
    };
    for (const Case& c : cases) {
        // A folder for each case, hiding the fixture's, so that a district deleted in one case is
        // there again in the next.
        RouteDataDir dir;
        ASSERT_TRUE(dir.WriteGenerated("tiny"));
        // Deleted before the open. The open itself succeeds without a district file, and the
        // absence only shows in the check.
        if (c.removed) std::remove(dir.DistrictFile(c.removed).c_str());
        CRPDBControl db;
        ASSERT_EQ(dir.Open(db), RPDB_OK) << c.what;
        int any = -1, missing[kRPMissingFlagCount];
        // A missing district counts only when the route reaches it: with district 3 deleted, going
        // from 1 to 2 gives 1, while going on to 3 gives 0.
        EXPECT_EQ(db.CheckDistrictData(c.start.x, c.start.y, c.points.data(), static_cast<int>(c.points.size()),
                                       &any, missing),
                  c.result)
            << c.what;
        std::vector<int> got;
        for (int d = 0; d < kRPMissingFlagCount; ++d)
            if (missing[d]) got.push_back(d);
        EXPECT_EQ(got, c.missing) << c.what;
        EXPECT_EQ(any, c.missing.empty() ? 0 : 1) << c.what;
    }
}

// Both queries list district 0 first, then the real districts in rising order. The count is the
// capacity of the list on entry and the number written on return, so it has to be set again before
// each call.
TEST_F(TinyRegion, DistrictListsAlongALineAndBetweenDistricts) {
    CRPDBControl db;
    ASSERT_EQ(dir_.Open(db), RPDB_OK);
    const auto& m = dir_.Generated();
    auto middle = [&](int i) {
        const auto& d = m.districts[static_cast<std::size_t>(i)];
        return _NE_Pos_Ex_t{(d.left + d.right) / 2, (d.bottom + d.top) / 2};
    };
    uint16_t list[34];
    uint32_t n = 34;
    ASSERT_EQ(db.GetDistrictsOnLine(middle(0), middle(2), list, &n), RPDB_OK);
    EXPECT_EQ(std::vector<uint16_t>(list, list + n), (std::vector<uint16_t>{0, 1, 2, 3}));
    n = 34;
    ASSERT_EQ(db.GetDistrictsOnLine(middle(1), middle(1), list, &n), RPDB_OK);
    EXPECT_EQ(std::vector<uint16_t>(list, list + n), (std::vector<uint16_t>{0, 2}));
    n = 34;
    // A start point outside the grid belongs to no district, which is a failure of the lookup and
    // not an empty list.
    EXPECT_EQ(db.GetDistrictsOnLine(_NE_Pos_Ex_t{0, 0}, middle(1), list, &n), RPDB_FAILED);

    n = 34;
    ASSERT_EQ(db.GetDistrictsBetween(1, 3, list, &n), RPDB_OK);
    EXPECT_EQ(std::vector<uint16_t>(list, list + n), (std::vector<uint16_t>{0, 1, 2, 3}));
    n = 34;
    ASSERT_EQ(db.GetDistrictsBetween(1, 2, list, &n), RPDB_OK);
    EXPECT_EQ(std::vector<uint16_t>(list, list + n), (std::vector<uint16_t>{0, 1, 2}));
    // Of the four districts 0, 1, 2 and 3 only two fit. The call still reports success, so a
    // caller with a short list cannot tell from the code that some were left out.
    n = 2;  // the list stops at the capacity
    ASSERT_EQ(db.GetDistrictsBetween(1, 3, list, &n), RPDB_OK);
    EXPECT_EQ(n, 2u);
    n = 34;
    ASSERT_EQ(db.GetDistrictsBetween(2, 2, list, &n), RPDB_OK);
    EXPECT_EQ(std::vector<uint16_t>(list, list + n), (std::vector<uint16_t>{0, 2}));
    n = 34;
    // District 0 appears in the results but is not accepted as an end point, and a capacity of 0
    // is refused as well.
    EXPECT_EQ(db.GetDistrictsBetween(0, 2, list, &n), RPDB_BAD_ARGUMENT);
    n = 0;
    EXPECT_EQ(db.GetDistrictsBetween(1, 2, list, &n), RPDB_BAD_ARGUMENT);
}

TEST_F(TinyRegion, GridCellOfAnUnknownDistrictIsRefusedNotIndexed) {
    // A plain cell value above 33 names no district file and has no flag
    // slot: the check gives up instead of writing past the 34 flags.
    const std::string mesh = MeshFile(dir_);
    // Words 72 to 84 of the mesh file are the grid's left, bottom, right and top; word 88 packs
    // the rows in its low half and the columns in its high half, and word 96 is the file offset of
    // the cells.
    const int32_t left = static_cast<int32_t>(ReadU32(mesh, 72)), bottom = static_cast<int32_t>(ReadU32(mesh, 76));
    const int32_t right = static_cast<int32_t>(ReadU32(mesh, 80)), top = static_cast<int32_t>(ReadU32(mesh, 84));
    const uint32_t rc = ReadU32(mesh, 88), rows = rc & 0xFFFF, cols = rc >> 16;
    const uint32_t grid = ReadU32(mesh, 96);
    const auto& d1 = dir_.Generated().districts[0];
    const int32_t x = (d1.left + d1.right) / 2, y = (d1.bottom + d1.top) / 2;
    // The cell width is a whole number, so the division here must round as the reader's does for
    // the patched cell to be the one it looks up. Using the middle of the district keeps the point
    // inside its bounds.
    const uint32_t c = static_cast<uint32_t>(x - left) / static_cast<uint32_t>((right - left) / int32_t(cols));
    const uint32_t r = static_cast<uint32_t>(y - bottom) / static_cast<uint32_t>((top - bottom) / int32_t(rows));
    const unsigned char v[2] = {40, 0};
    // Cells are 16-bit and stored row by row from the bottom. With 10 columns, column 3 of row 2
    // is cell 23, at byte 46 of the grid.
    WriteBytes(mesh, grid + 2 * (c + cols * r), v, 2);

    CRPDBControl db;
    ASSERT_EQ(dir_.Open(db), RPDB_OK);
    uint16_t cell = 0;
    // The lookup hands back the raw cell value, 40, without judging it. This also proves that the
    // patch above hit the right cell.
    ASSERT_EQ(db.GetDistrictAt(x, y, &cell), RPDB_OK);
    ASSERT_EQ(cell, 40);
    int any = -1, missing[kRPMissingFlagCount];
    const _NE_Pos_t dest{x / 100000.0, y / 100000.0};
    // The result is 0 with no flag set: the route cannot be confirmed, yet there is no district to
    // name as missing.
    EXPECT_EQ(db.CheckDistrictData(dest.x, dest.y, &dest, 1, &any, missing), 0);
    EXPECT_EQ(any, 0);
    // A coordinate that is not a number has no integer form to look up and compares false with any
    // bound. It is expected to count as a point off the grid, which sets flag 0.
    const _NE_Pos_t nan{std::nan(""), 1.0};
    EXPECT_EQ(db.CheckDistrictData(nan.x, nan.y, &dest, 1, &any, missing), 0);
    EXPECT_EQ(missing[0], 1);
}

// Visits every region link on level 0 and checks that the presence bits of the link agree with
// what the record lookups return: bit 2 for the records of kind 1, bit 0x10 for name information.
TEST_F(TinyRegion, GuideRecordsAndServiceNames) {
    CRPDBControl db;
    ASSERT_EQ(dir_.Open(db), RPDB_OK);
    int lanes = 0, services = 0;
    for (uint32_t d = 1; d <= 3; ++d)
        for (uint32_t r = 0; r < db.GetRegionCount(d, 0); ++r) {
            const CRPRegionUnit* u = db.GetRegionUnit(d, 0, r);
            ASSERT_NE(u, nullptr);
            for (uint32_t k = 0; k < u->RegionLinkCount(); ++k) {
                RPLinkRef ref;
                ref.district = d;
                ref.region = r;
                ref.regionLink = k;
                uint32_t id[2];
                RPPackLinkId(ref, id);
                const uint32_t present = RPRegionLinkGuidePresence(*u->RegionLink(k));
                _RPDB_Guide1_t recs[15];
                uint32_t n = 15;
                // n is the room in recs on entry and the number of records on return. A link
                // without such records is reported as "not open" with a count of 0, not as an
                // empty success.
                int rc = db.GetGuideRecords(id, 1, recs, &n);
                if (!(present & 2)) {
                    EXPECT_EQ(rc, RPDB_NOT_OPEN);
                    EXPECT_EQ(n, 0u);
                } else {
                    ++lanes;
                    ASSERT_EQ(rc, RPDB_OK);
                    ASSERT_GT(n, 0u);
                    EXPECT_EQ(recs[0].laneCount, 3);
                    uint32_t one = 1;
                    EXPECT_EQ(db.GetGuideRecords(id, 1, recs, &one), RPDB_OK);
                    EXPECT_EQ(one, 1u);
                    // No room at all gives the same code as no records, so a caller cannot use a
                    // count of 0 to ask whether there are any.
                    uint32_t none = 0;
                    EXPECT_EQ(db.GetGuideRecords(id, 1, recs, &none), RPDB_NOT_OPEN);
                }
                if (present & 0x10) {
                    ++services;
                    unsigned short name[32];
                    uint32_t len = 32, index = 0, flag = 0, value = 0;
                    ASSERT_EQ(db.GetNameInfo(id, &index, &flag, &value, name, &len), RPDB_OK);
                    EXPECT_EQ(flag, 1u);
                    EXPECT_EQ(value, 2u);
                    std::string s = tamor_test::Utf8(name, len);
                    // The three characters of the suffix take three bytes each in UTF-8, hence the
                    // last nine bytes of the name.
                    EXPECT_EQ(s.substr(s.size() - 9), "服务区");
                }
                uint32_t n4 = 1;
                EXPECT_EQ(db.GetGuideRecords(id, 4, recs, &n4), RPDB_BAD_ARGUMENT);
            }
        }
    // Without these two checks the test would pass on data that holds no such links at all.
    EXPECT_GT(lanes, 0);
    EXPECT_GT(services, 0);
}

// A unit pushed out of the cache and taken again comes back decoded from
// below the cache: counted as a load as before, but not read again.
TEST_F(TinyRegion, UnitTakenAgainAfterEvictionIsALoadButNoRead) {
    CRPDBControl db;
    ASSERT_EQ(dir_.Open(db), RPDB_OK);
    auto units = AllUnits(db);
    ASSERT_GT(units.size(), 65u);
    // One more unit than there are slots: the last load pushes out unit 0, the only one not used
    // since the first step.
    for (std::size_t i = 0; i < 65; ++i) {
        auto [d, l, r] = units[i];
        ASSERT_NE(db.GetCalcUnit(d, l, r), nullptr) << i;
    }
    EXPECT_EQ(CalcLoads(db), 65u);
    EXPECT_EQ(db.GetUnitFileReads(), 65u);
    auto [d0, l0, r0] = units[0];
    EXPECT_EQ(CRPDBControlTestPeer::CalcEntry(db, d0, l0, r0), nullptr);
    const CRPCalcUnit* again = db.GetCalcUnit(d0, l0, r0);
    ASSERT_NE(again, nullptr);
    // The two counters part here: the load count goes up because the cache had to take the unit in
    // again, while the file read count stays at 65.
    EXPECT_EQ(CalcLoads(db), 66u);
    EXPECT_EQ(db.GetUnitFileReads(), 65u);
    EXPECT_NE(CRPDBControlTestPeer::CalcEntry(db, d0, l0, r0), nullptr);

    // A second database has nothing kept from earlier, so its copy comes from the file. Comparing
    // the records byte by byte shows that the unit taken again is the same as one freshly read.
    CRPDBControl fresh;
    ASSERT_EQ(dir_.Open(fresh), RPDB_OK);
    const CRPCalcUnit* read = fresh.GetCalcUnit(d0, l0, r0);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(again->NodeCount(), read->NodeCount());
    ASSERT_EQ(again->LinkCount(), read->LinkCount());
    for (uint32_t i = 0; i < read->NodeCount(); ++i)
        EXPECT_EQ(std::memcmp(again->Node(i), read->Node(i), sizeof(_RPDB_CalcNode_t)), 0) << i;
    for (uint32_t i = 0; i < read->LinkCount(); ++i)
        EXPECT_EQ(std::memcmp(again->Link(i), read->Link(i), sizeof(_RPDB_CalcLink_t)), 0) << i;
}

// The node map is read whole, but a count claiming more entries than the
// file holds still gives the entries that are there and fails beyond them.
TEST_F(TinyRegion, NodeMapCountBeyondTheFile) {
    const std::string file = dir_.DistrictFile(1);
    uint32_t at = 0;
    {
        CRPDBControl db;
        ASSERT_EQ(dir_.Open(db), RPDB_OK);
        at = CRPDBControlTestPeer::NodeMapAt(db, 1, 1);
    }
    const uint32_t count = ReadU32(file, at);
    ASSERT_GT(count, 1u);
    std::ifstream f(file, std::ios::binary | std::ios::ate);
    const uint64_t size = static_cast<uint64_t>(f.tellg());
    // The number of whole words between the count and the end of the file. With the count at 1000
    // in a file of 1404 bytes it is 100, and the count is then set to 110.
    const uint32_t inFile = static_cast<uint32_t>((size - at - 4) / 4);
    WriteU32(file, at, inFile + 10);

    CRPDBControl db;
    ASSERT_EQ(dir_.Open(db), RPDB_OK);
    uint32_t e = 0;
    // Node numbers start at 1, so number 1 is the word right after the count and number 0 is a bad
    // argument.
    EXPECT_EQ(db.GetNodeMapEntry(1, 1, 1, &e), RPDB_OK);
    EXPECT_EQ(e, ReadU32(file, at + 4));
    // In the example above, number 100 is the last word in the file, 101 is claimed by the count
    // but cannot be read and fails, and 111 is beyond the count and is an ordinary "no entry".
    EXPECT_EQ(db.GetNodeMapEntry(1, 1, inFile, &e), RPDB_OK);
    EXPECT_EQ(db.GetNodeMapEntry(1, 1, inFile + 1, &e), RPDB_FAILED);
    EXPECT_EQ(db.GetNodeMapEntry(1, 1, inFile + 11, &e), RPDB_OK);
    EXPECT_EQ(e, kRPNoNodeMapEntry);
    EXPECT_EQ(db.GetNodeMapEntry(1, 1, 0, &e), RPDB_BAD_ARGUMENT);
}

TEST_F(TinyRegion, DistrictNamesSpeedLimitsAndNodeMaps) {
    CRPDBControl db;
    ASSERT_EQ(dir_.Open(db), RPDB_OK);
    unsigned short name[8];
    uint32_t len = 8;
    ASSERT_EQ(db.GetDistrictName(1, name, &len), RPDB_OK);
    EXPECT_EQ(tamor_test::Utf8(name, len), "北京市");
    EXPECT_EQ(len, 3u);
    // Unlike GetName, this call does not shorten: a name of three units needs room for four, or it
    // is refused.
    len = 3;  // no room for the terminator
    EXPECT_EQ(db.GetDistrictName(1, name, &len), RPDB_BAD_ARGUMENT);
    len = 8;
    EXPECT_EQ(db.GetDistrictName(34, name, &len), RPDB_BAD_ARGUMENT);

    uint32_t v = 0;
    // The district's table of speed limits is addressed from 1 to 8. An index outside it is a bad
    // argument, while a district without a file is a failure.
    ASSERT_EQ(db.GetSpeedLimitValue(1, 1, &v), RPDB_OK);
    EXPECT_EQ(v, 120u);
    ASSERT_EQ(db.GetSpeedLimitValue(1, 8, &v), RPDB_OK);
    EXPECT_EQ(v, 30u);
    EXPECT_EQ(db.GetSpeedLimitValue(1, 0, &v), RPDB_BAD_ARGUMENT);
    EXPECT_EQ(db.GetSpeedLimitValue(1, 9, &v), RPDB_BAD_ARGUMENT);
    EXPECT_EQ(db.GetSpeedLimitValue(5, 1, &v), RPDB_FAILED);

    // Every level-1 node is found from its number through the level's map.
    int checked = 0;
    for (uint32_t r = 0; r < db.GetRegionCount(1, 1); ++r)
        for (uint32_t i = 0; i < db.GetNodeCount(1, 1, r); ++i) {
            const _RPDB_CalcNode_t* n = nullptr;
            ASSERT_EQ(db.GetNode(1, 1, r, i, &n), RPDB_OK);
            uint32_t e = 0;
            // Goes the whole way round: the node's id gives its number, the number gives a map
            // entry, and the entry must unpack to the region and index the node was taken from.
            ASSERT_EQ(db.GetNodeMapEntry(1, 1, RPUnpackNodeId(n->id).number, &e), RPDB_OK);
            EXPECT_EQ(RPNodeMapRegion(e), r);
            EXPECT_EQ(RPNodeMapIndex(e), i);
            ++checked;
        }
    EXPECT_GT(checked, 0);
    uint32_t e = 0;
    // A number the map does not reach is no error: the call succeeds and the special entry says
    // that there is no such node.
    ASSERT_EQ(db.GetNodeMapEntry(1, 1, 0xFFFFFF, &e), RPDB_OK);
    EXPECT_EQ(e, kRPNoNodeMapEntry);
    EXPECT_EQ(db.GetNodeMapEntry(1, 3, 1, &e), RPDB_BAD_ARGUMENT);

    uint32_t area = 0;
    ASSERT_EQ(db.GetAreaEntry(1, 0, &area), RPDB_OK);
    EXPECT_NE(area, 0u);
    EXPECT_EQ(db.GetAreaEntry(1, 2, &area), RPDB_BAD_ARGUMENT);  // two areas per tiny district
}

TEST_F(TinyRegion, StatisticsAndTheLoadLog) {
    CRPDBControl db;
    ASSERT_EQ(dir_.Open(db), RPDB_OK);
    tamor_test::TempDir tmp;
    _tamor_vi::CVFile log;
    ASSERT_EQ(log.Open(_tamor_vi::CVString(tmp.file("load.log").c_str()),
                       _tamor_vi::CVFile::kReadWrite | _tamor_vi::CVFile::kCreate),
              1);
    // From here each real load writes an entry to the log. The repeated request for unit (2, 1, 1)
    // is served from the cache and adds nothing, and once the log is set to null the load of (1,
    // 0, 0) goes unrecorded.
    db.SetLogFile(&log);
    const CRPCalcUnit* cu = db.GetCalcUnit(2, 1, 1);
    const CRPRegionUnit* ru = db.GetRegionUnit(1, 0, 3);
    ASSERT_TRUE(cu && ru);
    db.GetCalcUnit(2, 1, 1);
    db.SetLogFile(nullptr);
    db.GetCalcUnit(1, 0, 0);
    log.Close();

    uint32_t s[kRPStatisticsCount + 1];
    s[kRPStatisticsCount] = 7;
    EXPECT_EQ(db.GetStatistics(s), 0);
    // Two calc loads, (2, 1, 1) and (1, 0, 0), with their unpacked sizes added up in word 1; one
    // region load in word 8 with its size in word 9. The request made inside this initialiser
    // cannot disturb the comparison, as s was filled before it.
    const uint32_t want[] = {2, cu->UnpackedSize() + db.GetCalcUnit(1, 0, 0)->UnpackedSize(), 1, 1, 0, 1, 0, 0, 1,
                             ru->UnpackedSize(), 0};
    EXPECT_EQ(std::vector<uint32_t>(s, s + 11), std::vector<uint32_t>(want, want + 11));
    db.ResetStatistics();
    db.GetStatistics(s);
    EXPECT_EQ(s[0] + s[8], 0u);

    std::string text = tamor_test::ReadFileText(tmp.file("load.log"));
    const std::string sep = "/*" + std::string(63, '-') + "\r\n";
    char line[256];
    std::snprintf(line, sizeof line,
                  "Region:District-2,Level-1,Region-1,RegionSize-%u,CalcRegion-1,Left-", cu->UnpackedSize());
    ASSERT_EQ(text.compare(0, sep.size(), sep), 0);
    EXPECT_EQ(text.compare(sep.size(), std::strlen(line), line), 0) << text;
    EXPECT_NE(text.find("Region:District-1,Level-0,Region-3,RegionSize-"), std::string::npos);
    EXPECT_NE(text.find(",CalcRegion-0,"), std::string::npos);
    EXPECT_EQ(text.find("District-1,Level-0,Region-0,"), std::string::npos);  // after the log was cleared
    std::size_t seps = 0;
    for (std::size_t p = text.find(sep); p != std::string::npos; p = text.find(sep, p + 1)) ++seps;
    // Two loads were logged with two separator lines each. The cached request and the load after
    // logging stopped would have raised the number.
    EXPECT_EQ(seps, 4u);
}

TEST_F(TinyRegion, AvoidedLinksBelongToTheLatestRequest) {
    CRPDBControl db;
    ASSERT_EQ(dir_.Open(db), RPDB_OK);
    const CRPCalcUnit* u = db.GetCalcUnit(1, 0, 2);
    ASSERT_NE(u, nullptr);
    // Copies of the records, not pointers, so the matches below rest on the content of a link and
    // not on its address in the cache.
    const _RPDB_CalcLink_t a = *u->Link(0), b = *u->Link(1);
    _RPDB_CalcLink_t reversed = a;
    std::swap(reversed.startNode, reversed.endNode);
    // Two ids of three words each. A bad id makes the whole call report failure, but the ids
    // before it still take effect.
    uint32_t ids[6] = {a.linkId[0], a.linkId[1], a.linkId[2], 0x0FFFFFFF, a.linkId[1], 0};
    EXPECT_EQ(db.SetAvoidLinks(ids, 2), RPDB_FAILED);  // the second is no link
    EXPECT_TRUE(db.IsAvoidedLink(&a));                 // the first stays
    EXPECT_TRUE(db.IsAvoidedLink(&reversed));
    EXPECT_FALSE(db.IsAvoidedLink(&b));
    const uint32_t idb[3] = {b.linkId[0], b.linkId[1], b.linkId[2]};
    // A new request replaces the earlier one instead of adding to it, and an empty request clears
    // the set.
    EXPECT_EQ(db.SetAvoidLinks(idb, 1), RPDB_OK);
    EXPECT_FALSE(db.IsAvoidedLink(&a));
    EXPECT_TRUE(db.IsAvoidedLink(&b));
    EXPECT_EQ(db.SetAvoidLinks(nullptr, 0), RPDB_OK);
    EXPECT_FALSE(db.IsAvoidedLink(&b));
}

// A road with a ten-unit name.
class NamedRoad : public testing::Test {
protected:
    void SetUp() override {
        RegionBuilder b;
        int a = b.Node(800, 1600), c = b.Node(2400, 1600);
        b.Link(a, c, RoadClass::CityMain, false, "东风大道一二三四五段");
        index_ = static_cast<uint32_t>(b.Name("东风大道一二三四五段"));
        tamor_datagen::RouteDataOptions opt;
        // Stored without compression, the name block can be patched in place by a test below; a
        // changed word inside deflated bytes would spoil the whole block.
        opt.SetAllDeflated(false);
        ASSERT_TRUE(dir_.Write(b.Model(), opt));
    }
    RouteDataDir dir_;
    uint32_t index_ = 0;
};

// The capacity includes the terminator: with room for 4 units, 3 are copied, followed by a zero.
// The length comes back as 10 whether or not the name fitted, so a caller can ask again with room
// for 11.
TEST_F(NamedRoad, GetNameCopiesWhatFitsAndReportsTheFullLength) {
    CRPDBControl db;
    ASSERT_EQ(dir_.Open(db), RPDB_OK);
    const std::vector<unsigned short> full = RPUtf8ToUtf16("东风大道一二三四五段");
    ASSERT_EQ(full.size(), 10u);
    struct Case {
        uint32_t capacity;
        int rc;
        uint32_t copied;
    } cases[] = {{4, RPDB_TRUNCATED, 3}, {10, RPDB_TRUNCATED, 9}, {11, RPDB_OK, 10}, {64, RPDB_OK, 10}};
    for (const Case& c : cases) {
        // One unit more than the call is told about, filled with a marker, to reveal a write past
        // the capacity.
        std::vector<unsigned short> buf(c.capacity + 1, 0xEEEE);
        uint32_t len = c.capacity;
        EXPECT_EQ(db.GetName(1, index_, buf.data(), &len), c.rc) << c.capacity;
        EXPECT_EQ(len, 10u);
        EXPECT_TRUE(std::equal(full.begin(), full.begin() + c.copied, buf.begin())) << c.capacity;
        // Everything after the copied part is cleared up to the full capacity, not just the one
        // unit of the terminator.
        for (uint32_t i = c.copied; i < c.capacity; ++i) EXPECT_EQ(buf[i], 0) << c.capacity << " at " << i;
        EXPECT_EQ(buf[c.capacity], 0xEEEE) << "written past the capacity";
    }
    unsigned short buf[16];
    uint32_t len = 0;
    EXPECT_EQ(db.GetName(1, index_, buf, &len), RPDB_BAD_ARGUMENT);  // no room at all
    len = 16;
    EXPECT_EQ(db.GetName(1, index_, nullptr, &len), RPDB_BAD_ARGUMENT);
    EXPECT_EQ(db.GetName(1, index_ + 1, buf, &len), RPDB_BAD_ARGUMENT);  // past the names
    EXPECT_EQ(db.GetName(0, 0, buf, &len), RPDB_BAD_ARGUMENT);
    EXPECT_EQ(db.GetName(2, 0, buf, &len), RPDB_FAILED);  // no such district file
}

TEST_F(NamedRoad, NameStartingBeyondTheStringsCopiesNothing) {
    // The name block follows the header block; point the road's entry past
    // the end of its strings.
    const std::string file = dir_.DistrictFile(1);
    const uint32_t block = ReadU32(file, 76);
    // An entry holds the start of the name in its upper 24 bits and the length in its low 8. This
    // one becomes 0xFFFFFF0A: a length of 10 at a start far beyond the strings.
    WriteU32(file, block + 16 + 4 * index_, (0xFFFFFFu << 8) | 10);
    CRPDBControl db;
    ASSERT_EQ(dir_.Open(db), RPDB_OK);
    unsigned short buf[6] = {9, 9, 9, 9, 9, 9};
    uint32_t len = 6;
    EXPECT_EQ(db.GetName(1, index_, buf, &len), RPDB_TRUNCATED);
    // The length stays at the capacity of 6 here; the entry's own length of 10 is not reported
    // when its text lies outside the block.
    EXPECT_EQ(len, 6u);
    for (unsigned short u : buf) EXPECT_EQ(u, 0);
    len = 6;
    EXPECT_EQ(db.GetName(1, 0, buf, &len), RPDB_OK);  // the others are fine
    EXPECT_EQ(tamor_test::Utf8(buf, len), "无名路");
}

}  // namespace

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A failure names the file and what is wrong with it, where it is found;
// the return codes stay what they were.
TEST_F(TinyRegion, FailuresSayWhereAndWhy) {
    CRPDBControl db;
    const std::string mesh = MeshFile(dir_);
    WriteBytes(mesh, 12, "2.0.9", 5);
    // The last failure is kept outside the database object, so it is cleared first to be sure that
    // the message read below comes from this open.
    _tamor_vi::VClearLastFailure();
    EXPECT_EQ(dir_.Open(db), RPDB_FAILED);
    EXPECT_EQ(std::string(_tamor_vi::VLastFailure().message),
              mesh + ": data version \"2.0.9\", this build reads \"2.1.0\"");
    WriteBytes(mesh, 12, "2.1.0", 5);

    // District 2's file in other shapes: the open still succeeds, and the
    // district's absence says why.
    const std::string file = dir_.DistrictFile(2);
    const std::string bytes = tamor_test::ReadFileText(file);
    auto restore = [&] {
        // Whatever stands at the path goes first: a folder cannot be opened for writing, and
        // opening a FIFO for writing would wait for a reader.
        std::remove(file.c_str());
        std::ofstream(file, std::ios::binary) << bytes;
    };
    struct Case {
        const char* what;
        std::function<void()> make;
        std::vector<std::string> words;
    };
    const std::vector<Case> cases = {
        // what, how the file is spoilt, words the failure must hold
        {"cut to 100 bytes",
         [&] { ASSERT_EQ(truncate(file.c_str(), 100), 0); },
         {file + ": damaged: ", "runs past the end of the file (100 bytes)"}},
        // The header block whole, the level tables past the end: the district
        // is refused, not kept without its roads.
        {"cut to half",
         [&] { ASSERT_EQ(truncate(file.c_str(), static_cast<off_t>(bytes.size() / 2)), 0); },
         {file + ": damaged: a block of ",
          "runs past the end of the file (" + std::to_string(bytes.size() / 2) + " bytes)"}},
        {"a folder",
         [&] { std::remove(file.c_str()), mkdir(file.c_str(), 0755); },
         {file + ": a folder, not a regular file"}},
        {"a FIFO",
         [&] { std::remove(file.c_str()), mkfifo(file.c_str(), 0644); },
         {file + ": a FIFO, not a regular file"}},
        {"missing", [&] { std::remove(file.c_str()); }, {file + ": No such file or directory"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        ASSERT_EQ(dir_.Open(db), RPDB_OK);
        // A spoilt district has no levels, exactly like an absent one; only the failure text tells
        // them apart. District 1 must have no text, which shows that reasons are kept for each
        // district.
        EXPECT_EQ(db.GetLevelCount(2), 0);
        const std::string why = db.DistrictFailure(2);
        for (const std::string& w : c.words) EXPECT_TRUE(Contains(why, w)) << why;
        EXPECT_EQ(db.DistrictFailure(1), "");
        db.Close();
        restore();
    }
    if (geteuid() != 0) {  // root reads whatever the mode says
        ASSERT_EQ(chmod(file.c_str(), 0), 0);
        ASSERT_EQ(dir_.Open(db), RPDB_OK);
        EXPECT_EQ(db.DistrictFailure(2), file + ": Permission denied");
        db.Close();
        chmod(file.c_str(), 0644);
    }

    // Damaged units: a table entry pointing past the end, and deflated
    // bytes that do not inflate.
    const std::string d1 = dir_.DistrictFile(1);
    CRPDBParser p;
    std::vector<unsigned short> path = RPUtf8ToUtf16(d1);
    // The parser takes a zero-terminated path, and the conversion gives a vector without the
    // terminator.
    path.push_back(0);
    ASSERT_EQ(p.Open(path.data()), RPDB_OK);
    uint32_t hs = 0;
    _RPDB_HeaderBlock_t hb{};
    ASSERT_EQ(p.GetHeaderSize(&hs), RPDB_OK);
    ASSERT_EQ(p.ReadHeader(hs, &hb), RPDB_OK);
    const _RPDB_LevelRecord_t& lv = hb.levels[0];
    // Level 0 has plain calc units and deflated region units, so a single level serves for both
    // kinds of damage.
    ASSERT_FALSE(lv.flags & kRPLevelCalcDeflated);
    ASSERT_TRUE(lv.flags & kRPLevelRegionDeflated);
    CRPCalcTable ct;
    CRPRegionTable rt;
    ASSERT_EQ(p.ReadCalcTable(lv.calcSectionOffset, lv.calcTableSize, &ct), RPDB_OK);
    ASSERT_EQ(p.ReadRegionTable(lv.regionSectionOffset, lv.regionTableSize, &rt), RPDB_OK);
    // Entry offsets count from the start of the section, so this one lands 8 bytes before the end
    // of the file, where not even the 32-byte head of a unit fits. Only the table in memory is
    // changed, not the file.
    ct.entries[3].offset = static_cast<uint32_t>(p.FileSize()) - lv.calcSectionOffset - 8;
    CRPCalcUnit cu;
    EXPECT_EQ(p.LoadCalcUnit(hb, 0, ct, 3, &cu), RPDB_FAILED);
    EXPECT_TRUE(Contains(_tamor_vi::VLastFailure().message, d1 + ": damaged unit: level 0 calc unit 3: its "))
        << _tamor_vi::VLastFailure().message;
    EXPECT_TRUE(Contains(_tamor_vi::VLastFailure().message,
                         "run past the end of the file (" + std::to_string(p.FileSize()) + " bytes)"));

    const auto& e = rt.entries[5];
    // Zeros of exactly the stored size leave the table entry correct, so the bytes can still be
    // read and the failure must come from inflating them.
    const std::string zeros(e.storedSize, '\0');
    WriteBytes(d1, uint64_t(lv.regionSectionOffset) + e.offset, zeros.data(), zeros.size());
    CRPRegionUnit ru;
    EXPECT_EQ(p.LoadRegionUnit(hb, 0, rt, 5, &ru), RPDB_FAILED);
    EXPECT_TRUE(Contains(_tamor_vi::VLastFailure().message,
                         d1 + ": damaged unit: level 0 region unit 5: its " + std::to_string(e.storedSize) +
                             " deflated bytes at "))
        << _tamor_vi::VLastFailure().message;
    EXPECT_TRUE(Contains(_tamor_vi::VLastFailure().message, "do not inflate to " + std::to_string(e.unpackedSize)));
}

}  // namespace
