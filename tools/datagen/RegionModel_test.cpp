// The synthetic region: deterministic, with every road feature the data
// formats need, at the advertised sizes; its OpenStreetMap export.
#include "tools/datagen/RegionModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "testsupport/TempDir.h"
#include "engine/guidance/util/CoordTransform.h"
#include "tools/datagen/OsmWriter.h"
#include "tools/datagen/RouteDataWriter.h"

using namespace tamor_datagen;

namespace {

// Overlapping matches count too, because each search resumes one character after the last hit:
// "aa" is found twice in "aaa".
int Count(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (std::size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
    return n;
}

}  // namespace

// Models a and b share seed 3 and must agree both in memory and in the written files; c has seed 4
// and must give other district files. Comparing file text as well as vectors brings the writer
// itself under the determinism rule.
TEST(RegionModelTest, SameSeedSameRegionAndFiles) {
    RegionModel a, b, c;
    ASSERT_TRUE(GenerateRegion("tiny", 3, &a));
    ASSERT_TRUE(GenerateRegion("tiny", 3, &b));
    ASSERT_TRUE(GenerateRegion("tiny", 4, &c));
    // With a null output this passes only if the unknown size is refused before the model is
    // written to.
    EXPECT_FALSE(GenerateRegion("planet", 3, nullptr));
    RegionModel none;
    EXPECT_FALSE(GenerateRegion("planet", 3, &none));
    // The sizes are asserted, not just expected, because the loop below indexes b with the range
    // of a.
    ASSERT_EQ(a.nodes.size(), b.nodes.size());
    ASSERT_EQ(a.links.size(), b.links.size());
    for (std::size_t i = 0; i < a.nodes.size(); ++i) EXPECT_TRUE(a.nodes[i].pos == b.nodes[i].pos);
    EXPECT_EQ(a.names, b.names);

    tamor_test::TempDir d1, d2, d3;
    std::string err;
    ASSERT_TRUE(WriteRouteData(a, d1.path(), {}, nullptr, &err)) << err;
    ASSERT_TRUE(WriteRouteData(b, d2.path(), {}, nullptr, &err)) << err;
    ASSERT_TRUE(WriteRouteData(c, d3.path(), {}, nullptr, &err)) << err;
    for (int e : {0, 1, 2, 3}) {
        std::string rel = "/" + RouteDataFileName(e) + "/" + RouteDataFileName(e) + ".rp";
        EXPECT_EQ(tamor_test::ReadFileText(d1.path() + rel), tamor_test::ReadFileText(d2.path() + rel)) << rel;
        // File 0 is only required to match for equal seeds. The files of districts 1 to 3 must
        // also change when the seed does.
        if (e) {
            EXPECT_NE(tamor_test::ReadFileText(d1.path() + rel), tamor_test::ReadFileText(d3.path() + rel)) << rel;
        }
    }
}

// The search finds a district by its name within its province: two cities
// of one province never share a name, whatever the seed (tiny seeds drew
// one name twice before).
TEST(RegionModelTest, EveryCityOfADistrictHasANameOfItsOwn) {
    for (uint64_t seed = 1; seed <= 600; ++seed) {
        RegionModel m;
        ASSERT_TRUE(GenerateRegion("tiny", seed, &m));
        // Cities and counties of a district go into one set, so a county that repeats a city's
        // name fails as well. The same name in two different districts is allowed, and the map
        // starts afresh for each seed.
        std::map<int, std::set<std::string>> names;  // cities and counties by district
        for (const ModelArea& a : m.areas)
            for (int name : {a.cityName, a.countyName})
                EXPECT_TRUE(names[a.district].insert(m.names[name]).second)
                    << "seed " << seed << " district " << a.district << ": " << m.names[name] << " twice";
    }
}

TEST(RegionModelTest, TinyHasEveryFeature) {
    RegionModel m;
    ASSERT_TRUE(GenerateRegion("tiny", 7, &m));
    ASSERT_EQ(m.districts.size(), 3u);
    EXPECT_EQ(m.districts[0].number, 1);
    EXPECT_EQ(m.districts[1].number, 2);
    EXPECT_EQ(m.districts[2].number, 3);
    std::map<RoadClass, int> classes;
    int oneway = 0, curved = 0;
    for (const auto& l : m.links) {
        ++classes[l.cls];
        // The bool adds 0 or 1, so this counts the one-way links; the next line counts links with
        // at least one inner shape point in the same way.
        oneway += l.oneway;
        curved += l.shape.size() > 2;
        ASSERT_GE(l.shape.size(), 2u);
        // Links that meet at a node must share its exact position, so the shape ends are compared
        // for equality, without a tolerance.
        EXPECT_TRUE(l.shape.front() == m.nodes[l.from].pos);
        EXPECT_TRUE(l.shape.back() == m.nodes[l.to].pos);
        EXPECT_LT(l.name, static_cast<int>(m.names.size()));
        EXPECT_EQ(l.speedLimit, RoadClassSpeedLimit(l.cls));
    }
    // Indexing the map with a class that never occurred inserts 0, so a missing class fails the
    // check and is named in the message.
    for (RoadClass c : {RoadClass::Expressway, RoadClass::Ramp, RoadClass::National, RoadClass::Provincial,
                        RoadClass::County, RoadClass::CityMain, RoadClass::CityMinor, RoadClass::Roundabout})
        EXPECT_GT(classes[c], 0) << RoadClassName(c);
    // Even if each expressway, ramp and roundabout link is one-way, they add up to no more than
    // the right-hand side. A strictly larger count therefore proves that some ordinary road is
    // one-way too.
    EXPECT_GT(oneway, classes[RoadClass::Expressway] + classes[RoadClass::Ramp] + classes[RoadClass::Roundabout]);
    EXPECT_GT(curved, 0);
    EXPECT_FALSE(m.roundabouts.empty());
    std::set<int> kinds;
    for (const auto& t : m.turns) {
        kinds.insert(t.kind);
        const ModelLink& in = m.links[t.fromLink];
        const ModelLink& out = m.links[t.toLink];
        // A one-way link can reach the via node only at its "to" end, while a two-way link may be
        // driven backwards and arrive at its "from" end. The next line applies the mirrored rule
        // to leaving the node.
        EXPECT_TRUE(in.to == t.via || (!in.oneway && in.from == t.via));
        EXPECT_TRUE(out.from == t.via || (!out.oneway && out.to == t.via));
    }
    EXPECT_EQ(kinds.size(), 2u);  // forbidden and permitted-only rules
    EXPECT_FALSE(m.services.empty());
    EXPECT_GE(m.areas.size(), 6u);
    // District numbers start at 1, so 0 here means that a node lies outside the districts.
    for (const auto& n : m.nodes) EXPECT_NE(m.DistrictAt(n.pos.x), 0);
    EXPECT_EQ(m.names[0], "无名路");
}

TEST(RegionModelTest, CityHasAboutTwentyThousandLinks) {
    RegionModel m;
    ASSERT_TRUE(GenerateRegion("city", 1, &m));
    EXPECT_GT(m.links.size(), 18000u);
    EXPECT_LT(m.links.size(), 24000u);
    RegionSize p;
    ASSERT_TRUE(LookupRegionSize("province", &p));
    // The province size is made on demand only; its grid gives about a
    // million links.
    uint64_t grid = uint64_t(p.columns) * p.districts.size() * p.rows * 2;
    // The product counts two links per grid crossing, so these bounds hold the grid strictly
    // between 450,000 and 600,000 crossings. Only the size record is needed for that, not a
    // generated model.
    EXPECT_GT(grid, 900000u);
    EXPECT_LT(grid, 1200000u);
}

TEST(RegionModelTest, OsmExportHasTheSameNetwork) {
    RegionModel m;
    ASSERT_TRUE(GenerateRegion("tiny", 7, &m));
    tamor_test::TempDir dir;
    std::string err;
    ASSERT_TRUE(WriteOsm(m, dir.file("r.osm"), &err)) << err;
    std::string x = tamor_test::ReadFileText(dir.file("r.osm"));
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: nothing may come before the XML declaration.
    EXPECT_EQ(x.rfind("<?xml", 0), 0u);
    EXPECT_NE(x.find("</osm>"), std::string::npos);
    // One way per link and one relation per turn rule. The trailing space in the needle limits the
    // match to opening tags, leaving out closing ones.
    EXPECT_EQ(Count(x, "<way "), static_cast<int>(m.links.size()));
    EXPECT_EQ(Count(x, "<relation "), static_cast<int>(m.turns.size()));
    // More nodes than the model has are allowed, because an OSM way refers to nodes only, and the
    // inner points of a curved link need some of their own.
    EXPECT_GE(Count(x, "<node "), static_cast<int>(m.nodes.size()));
    EXPECT_GT(Count(x, "v=\"motorway\""), 0);
    EXPECT_GT(Count(x, "v=\"motorway_link\""), 0);
    EXPECT_GT(Count(x, "v=\"trunk\""), 0);
    EXPECT_GT(Count(x, "v=\"residential\""), 0);
    EXPECT_GT(Count(x, "<tag k=\"junction\" v=\"roundabout\"/>"), 0);
    EXPECT_GT(Count(x, "<tag k=\"maxspeed\" v=\"120\"/>"), 0);
    EXPECT_GT(Count(x, "<tag k=\"oneway\" v=\"yes\"/>"), 0);
    EXPECT_GT(Count(x, "v=\"no_left_turn\""), 0);
    EXPECT_GT(Count(x, "v=\"only_straight_on\""), 0);
    EXPECT_GT(Count(x, "高速\"/>"), 0);
    // Node 1 is model node 0, in WGS-84: its GCJ-02 position is the
    // transform of what the file says.
    std::size_t at = x.find("<node id=\"1\" ");
    ASSERT_NE(at, std::string::npos);
    double lat = 0, lon = 0;
    // The pattern fixes the attribute order id, lat, lon. Two conversions must succeed, or the
    // coordinates below would still be 0.
    ASSERT_EQ(std::sscanf(x.c_str() + at, "<node id=\"1\" lat=\"%lf\" lon=\"%lf\"", &lat, &lon), 2);
    double glon = 0, glat = 0;
    // The transform takes longitude first, the reverse of the order in the file.
    ASSERT_EQ(navi::NE_CoordTransform("wgs84ll", "gcj02ll", lon, lat, &glon, &glat), 0);
    // WGS-84 and GCJ-02 differ by a few hundred metres here.
    EXPECT_GT(std::fabs(lon - glon) + std::fabs(lat - glat), 0.001);
    // The tolerance is 2 units of 1e-5 degree, roughly 2 metres, which leaves room for rounding in
    // the file and in the integer model position.
    EXPECT_NEAR(glon * 1e5, m.nodes[0].pos.x, 2.0);
    EXPECT_NEAR(glat * 1e5, m.nodes[0].pos.y, 2.0);
}

TEST(RouteDataWriterTest, NameTableAndReport) {
    std::vector<unsigned short> t = RouteDataNameTable();
    // The table has 34 entries of 16 units each, so entry n starts at 16 * n. Entry 1 starts at 16
    // and holds "bj", with the 0 at 18 ending it.
    ASSERT_EQ(t.size(), 34u * 16);
    EXPECT_EQ(t[0], 'm');
    EXPECT_EQ(t[16], 'b');
    EXPECT_EQ(t[17], 'j');
    EXPECT_EQ(t[18], 0);
    RegionModel m;
    ASSERT_TRUE(GenerateRegion("tiny", 7, &m));
    tamor_test::TempDir dir;
    RouteDataReport rep;
    std::string err;
    ASSERT_TRUE(WriteRouteData(m, dir.path(), {}, &rep, &err)) << err;
    ASSERT_EQ(rep.districts.size(), 3u);
    for (const auto& d : rep.districts) {
        EXPECT_GT(d.fileBytes, 0u);
        // Higher levels must hold strictly fewer links, yet level 2 must not be empty, so each
        // district has to be usable at all three levels.
        EXPECT_GT(d.levels[0].links, d.levels[1].links);
        EXPECT_GT(d.levels[1].links, d.levels[2].links);
        EXPECT_GT(d.levels[2].links, 0u);
        EXPECT_GT(d.levels[0].throughNodes, 0u);
        EXPECT_GT(d.levels[0].guideRecords, 0u);
    }
    // These are summed because only the region as a whole must have them; a single district may
    // have none.
    uint32_t transitions = 0, turns = 0;
    for (const auto& d : rep.districts) {
        transitions += d.levels[0].transitions;
        turns += d.levels[0].turnEntries;
    }
    EXPECT_GT(transitions, 0u);
    EXPECT_GT(turns, 0u);
    // A default model has no districts, and the writer must report failure for it.
    RegionModel empty;
    EXPECT_FALSE(WriteRouteData(empty, dir.path(), {}, nullptr, &err));
}
