// The street-view panoramas of the generated region: one per street-view
// point, descriptions the engine's record reads, neighbours that link both
// ways, and tiles libjpeg decodes with the sky, the road and the yaw marks
// where the layout puts them.
#include "tools/datagen/StreetViewPanoramas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

#include "devkit/standin/StandInMapDataService.h"
#include "framework/mapdata/street/QVSDescription.h"
#include "tools/datagen/CatalogWriter.h"
#include "tools/datagen/RegionModel.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VMem.h"
#include "vi/vos/vsi/VOSJpeg.h"

namespace {

using namespace tamor_datagen;

// The members are filled from top to bottom, each stage from those before it. points and panoramas
// run in parallel: index i means the same place in both.
struct PanoramaRegion {
    RegionModel model;
    Catalog catalog;
    std::unique_ptr<MapUnitSource> source;
    std::vector<StreetViewPoint> points;
    std::vector<StreetPanorama> panoramas;
};

// The region is built on the first call and shared by the tests of this process, so it is handed
// out as const. The same size and seed, "tiny" and 1, load the service below, which lets the two
// lists be compared.
const PanoramaRegion& TinyPanoramas() {
    static PanoramaRegion r = [] {
        PanoramaRegion x;
        GenerateRegion("tiny", 1, &x.model);
        std::string error;
        // EXPECT rather than ASSERT, since ASSERT returns without a value and would not compile in
        // a lambda that returns the region. After a failed build the later steps still run.
        EXPECT_TRUE(BuildCatalog(x.model, &x.catalog, &error)) << error;
        x.source = std::make_unique<MapUnitSource>(x.model);
        x.points = StreetViewPoints(*x.source, StreetViewAreas(x.catalog));
        x.panoramas = StreetPanoramas(*x.source, x.points);
        return x;
    }();
    return r;
}

// Reads the JSON by way of a string and a bundle. Text the bundle can't load gives -1; otherwise
// the result is the record's own, and the caller takes 1 as success.
int Parse(const std::string& json, _tamor_framework::CQVSDescription& d) {
    _tamor_vi::CVString text;
    _tamor_vi::CVCMMap::Utf8ToString(text, reinterpret_cast<const unsigned char*>(json.data()),
                                     static_cast<int>(json.size()));
    _tamor_vi::CVBundle b;
    if (!b.InitWithString(text)) return -1;
    return d.Parse(b);
}

TEST(StreetViewPanoramas, OnePerPointWithItsPositionAndHeading) {
    const PanoramaRegion& r = TinyPanoramas();
    // Without a lower bound, the loop below would pass on an empty list without checking anything.
    ASSERT_GT(r.points.size(), 10u);
    ASSERT_EQ(r.panoramas.size(), r.points.size());
    std::set<std::string> ids;
    for (std::size_t i = 0; i < r.points.size(); ++i) {
        const StreetPanorama& p = r.panoramas[i];
        // insert gives false for an id already in the set. Ids must be unique because FindPanorama
        // and the service's queries pick a panorama by id alone.
        EXPECT_TRUE(ids.insert(p.id).second) << p.id;
        EXPECT_LT(p.id.size(), 16u);
        // Positions are rounded to hundredths, not cut: 12.346 becomes 1235, not 1234.
        EXPECT_EQ(p.x100, std::llround(r.points[i].x * 100));
        EXPECT_EQ(p.y100, std::llround(r.points[i].y * 100));
        EXPECT_LT(std::abs(p.z100), 100);
        EXPECT_DOUBLE_EQ(p.northDir, r.points[i].heading);
    }
}

TEST(StreetViewPanoramas, NeighboursAlongTheRoadAndAcrossJunctionsLinkBothWays) {
    const PanoramaRegion& r = TinyPanoramas();
    int along = 0, across = 0;
    for (std::size_t i = 0; i < r.panoramas.size(); ++i) {
        const StreetPanorama& p = r.panoramas[i];
        // The flags are read with the index of the neighbour list, so a difference in length must
        // end the test before the loop.
        ASSERT_EQ(p.neighbours.size(), p.acrossJunction.size());
        for (std::size_t k = 0; k < p.neighbours.size(); ++k) {
            const StreetPanorama& n = r.panoramas[static_cast<std::size_t>(p.neighbours[k])];
            if (p.acrossJunction[k]) {
                ++across;
                EXPECT_NE(n.road, p.road);
                // Positions are in hundredths, so the reach of 20 units is 2000 here. The limit
                // itself is excluded: 1999 passes, 2000 fails.
                EXPECT_LT(std::hypot(n.x100 - p.x100, n.y100 - p.y100), kPanoramaJunctionReach * 100);
            } else {
                ++along;
                EXPECT_EQ(n.road, p.road);
                // Either sign will do, as the previous and the next step are both neighbours. The
                // distance limit below is 3000 hundredths plus 2: rounding both ends can shift the
                // difference by 1 on each axis, about 1.42 in all.
                EXPECT_EQ(std::abs(n.step - p.step), 1);
                // consecutive steps of one road are 30 units apart or less (a bend), give or take the rounding
                EXPECT_LE(std::hypot(n.x100 - p.x100, n.y100 - p.y100), 3002.0);
            }
            // A link back only has to exist; its place in the neighbour's list and its junction
            // flag are not compared.
            const auto& back = n.neighbours;
            EXPECT_NE(std::find(back.begin(), back.end(), static_cast<int>(i)), back.end())
                << p.id << " -> " << n.id << " has no way back";
        }
    }
    // The checks above run only for links that exist, so both kinds must have been seen for the
    // test to mean something.
    EXPECT_GT(along, 0);
    EXPECT_GT(across, 0) << "the tiny region's roads cross inside an area";
}

TEST(StreetViewPanoramas, DescriptionsReadAsTheEngineReadsThem) {
    const PanoramaRegion& r = TinyPanoramas();
    // Samples indices 0, 7, 14 and so on; the neighbours of a sampled panorama are still looked up
    // in the full list.
    for (int i = 0; i < static_cast<int>(r.panoramas.size()); i += 7) {
        const StreetPanorama& p = r.panoramas[static_cast<std::size_t>(i)];
        _tamor_framework::CQVSDescription d;
        ASSERT_EQ(Parse(PanoramaDescriptionJson(r.panoramas, i), d), 1) << p.id;
        EXPECT_EQ(d.ID.GetLength(), static_cast<int>(p.id.size()));
        // The description carries whole map units, and the integer division cuts towards zero:
        // 12345 gives 123 and -12345 gives -123.
        EXPECT_EQ(d.X, static_cast<int32_t>(p.x100 / 100));
        EXPECT_EQ(d.Y, static_cast<int32_t>(p.y100 / 100));
        EXPECT_EQ(d.Z, 0);
        // The heading has passed through decimal text, so it is compared with a tolerance, unlike
        // the exact check against the point.
        EXPECT_NEAR(d.NorthDir, p.northDir, 0.01);
        // Topo must keep the order of neighbours, because entry k is compared with neighbour k
        // below.
        ASSERT_EQ(d.Topo.GetSize(), static_cast<int>(p.neighbours.size()));
        for (int k = 0; k < d.Topo.GetSize(); ++k) {
            const StreetPanorama& n = r.panoramas[static_cast<std::size_t>(p.neighbours[static_cast<std::size_t>(k)])];
            EXPECT_EQ(d.Topo[k].X, static_cast<int32_t>(n.x100 / 100));
            // the bearing to the neighbour, clockwise from north
            double dir = std::atan2(double(n.x100 - p.x100), double(n.y100 - p.y100)) * 180 / M_PI;
            // With east as the first argument and north as the second, atan2 counts clockwise from
            // north but ends at 180. A neighbour due west comes out as -90 and becomes 270.
            if (dir < 0) dir += 360;
            EXPECT_NEAR(d.Topo[k].TopoDir, dir, 0.01);
        }
    }
    // Both ends are tried: one before the first index and one past the last.
    EXPECT_EQ(PanoramaDescriptionJson(r.panoramas, -1), "");
    EXPECT_EQ(PanoramaDescriptionJson(r.panoramas, static_cast<int>(r.panoramas.size())), "");
}

TEST(StreetViewPanoramas, NearestWithinReach) {
    std::vector<StreetPanorama> list(3);
    list[0].x100 = 0, list[0].y100 = 0;
    list[1].x100 = 100000, list[1].y100 = 0;      // (1000, 0)
    list[2].x100 = 100000, list[2].y100 = 40000;  // (1000, 400)
    // columns: x, y, expected index
    const struct {
        // (900, 150) is about 180 from the second entry and 269 from the third. (-500, 0) is
        // exactly 500 away and still counts, while (-501, 0) does not. (500, 0) is 500 from both
        // of the first two, so the earlier wins. (1000, 1000) is 600 from the nearest and finds
        // none.
        double x, y;
        int expected;
    } cases[] = {
        {10, 10, 0}, {900, 150, 1}, {1000, 300, 2}, {-500, 0, 0}, {-501, 0, -1}, {500, 0, 0}, {1000, 1000, -1},
    };
    // The calls leave out the reach, so the default of 500 units applies.
    for (const auto& c : cases) EXPECT_EQ(NearestPanorama(list, c.x, c.y), c.expected) << c.x << "," << c.y;
}

TEST(StreetViewPanoramas, TilesFollowTheLevelTable) {
    // columns: level, columns, rows
    const struct { int level, columns, rows; } grid[] = {{3, 4, 2}, {2, 2, 1}, {1, 1, 1}, {0, 1, 1}};
    StreetPanorama p;
    p.northDir = 0;
    for (const auto& g : grid) {
        int c = 0, rr = 0;
        ASSERT_TRUE(PanoramaTileGrid(g.level, &c, &rr));
        EXPECT_EQ(c, g.columns);
        EXPECT_EQ(rr, g.rows);
        // Rows and columns count from 0, so the grid's own size is the first index outside it. At
        // level 3 these are row 2 and column 4.
        EXPECT_TRUE(PanoramaTileJpeg(p, g.level, g.rows, 0).empty());
        EXPECT_TRUE(PanoramaTileJpeg(p, g.level, 0, g.columns).empty());
        // The last tile of the grid, row 1 and column 3 at level 3, shows that the table's far
        // corner is really served. At levels 0 and 1 it is the only tile.
        const ImageryBytes jpeg = PanoramaTileJpeg(p, g.level, g.rows - 1, g.columns - 1);
        // This has to stop the test on a short result, since the next check reads bytes 6 to 9.
        ASSERT_GT(jpeg.size(), 100u);
        // A JFIF file starts with two bytes of start marker, two of segment marker and two of
        // segment length, which puts the name at byte 6.
        EXPECT_EQ(std::string(jpeg.begin() + 6, jpeg.begin() + 10), "JFIF");
        int size = static_cast<int>(jpeg.size()), w = 0, h = 0, bpp = 0;
        unsigned char* px = _tamor_vi::VOSJpegDecode(jpeg.data(), &size, &w, &h, &bpp);
        ASSERT_NE(px, nullptr);
        EXPECT_EQ(w, 256);
        EXPECT_EQ(h, 256);
        EXPECT_EQ(bpp, 24);
        // The decoded pixels are the caller's to release, through VFREE. The size checks above are
        // EXPECT, so a wrong size still reaches this line.
        VFREE(px);
    }
    int c = 0, rr = 0;
    EXPECT_FALSE(PanoramaTileGrid(4, &c, &rr));
    EXPECT_FALSE(PanoramaTileGrid(-1, &c, &rr));
    EXPECT_TRUE(PanoramaTilePixels(p, 4, 0, 0).empty());
}

TEST(StreetViewPanoramas, SkyAboveRoadAheadAndYawMarks) {
    StreetPanorama p;
    p.northDir = 30;  // north lies at picture yaw 30
    // Pixels are three bytes each, row after row: column 40 of row 10 starts at (10 * 256 + 40) *
    // 3 = 7800.
    auto at = [](const std::vector<unsigned char>& px, int u, int v) { return &px[(v * 256 + u) * 3]; };
    // Level 1: the whole sphere in one tile, yaw 360 / 256 per column.
    const std::vector<unsigned char> whole = PanoramaTilePixels(p, 1, 0, 0);
    ASSERT_EQ(whole.size(), 256u * 256 * 3);
    // A row spans 180 / 256 degrees here, so row 10 is about 7 degrees below the top of the
    // sphere.
    const unsigned char* sky = at(whole, 40, 10);
    EXPECT_GT(sky[2], sky[0]) << "blue sky at the top";
    // Just below the horizon at picture yaw 2 x 30 = 60 (bearing 30, the
    // road ahead) lies asphalt grey; at bearing 164 (yaw 194) the ground.
    const unsigned char* road = at(whole, 42, 140);
    // Equal channels make a neutral grey, so the shade of the asphalt can change without breaking
    // this. Row 140 is 12 rows, about 8 degrees, below the horizon at row 128.
    EXPECT_EQ(road[0], road[1]);
    EXPECT_EQ(road[1], road[2]);
    // Column 138 is yaw 138 * 360 / 256, about 194; less the 30 of north, that is bearing 164,
    // well away from the road ahead.
    const unsigned char* ground = at(whole, 128 + 10, 140);
    EXPECT_GT(ground[1], ground[2]) << "green-brown ground";
    // The yaw mark of 90 at the horizon of level 3's column 1 (yaw 90 to 180), top row.
    const std::vector<unsigned char> tile = PanoramaTilePixels(p, 3, 1, 1);
    // Row 1 is the upper half of the sphere, so its bottom edge is the horizon and pixel row 250
    // lies just above it. Column 0 of the tile is where yaw 90 begins.
    const unsigned char* mark = at(tile, 0, 250);
    // An exact match is possible because these are the raw pixels; JPEG coding would shift the
    // colours.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(mark[k], kPanoramaYawMarks[1][k]);
}

// The stand-in street-view service over the same tiny region.
class StandInStreetView : public ::testing::Test {
protected:
    // One service is loaded on first use and kept until the process ends. Its state, such as the
    // count of refused tiles, therefore carries over from test to test.
    static tamor_devkit::StandInMapDataService& Service() {
        static tamor_devkit::StandInMapDataService* s = [] {
            auto* x = new tamor_devkit::StandInMapDataService();
            std::string error;
            EXPECT_TRUE(x->Load("tiny", 1, &error)) << error;
            return x;
        }();
        return *s;
    }
    // Hands the request straight to the service without a network connection. The query goes in as
    // written, so special characters must already be percent-encoded.
    static tamor_devkit::HttpReply Get(const std::string& query) {
        tamor_devkit::ReceivedRequest r;
        r.method = "GET";
        r.target = "/scape/?" + query;
        return Service().Answer(r);
    }
};

TEST_F(StandInStreetView, PointQuestionsAnswerTheNearestPanoramaWithinReach) {
    const auto& list = Service().Panoramas();
    ASSERT_EQ(list.size(), TinyPanoramas().panoramas.size());
    const StreetPanorama& p = list[5];
    const std::string at = "x=" + std::to_string(p.x100 / 100) + "&y=" + std::to_string(p.y100 / 100) + "&l=18";
    // The query carries whole units, so the asked point can lie up to a unit off list[5] on each
    // axis. The expected id is therefore looked up for the cut position instead of taken from
    // list[5].
    const std::string nearest =
        list[static_cast<std::size_t>(NearestPanorama(list, double(p.x100 / 100), double(p.y100 / 100)))].id;
    // columns: query, expected body
    const struct {
        // Action 0 answers an object with the id, action 1 an array with the full description, and
        // a miss leaves the same container empty. "1%3B" decodes to "1;", which is refused as a
        // coordinate. The unknown action 7 gets an error in the form of action 1.
        std::string query, body;
    } cases[] = {
        {"qt=qsdata&" + at + "&action=0", R"({"result":{"error":0,"action":0},"content":{"id":")" + nearest + R"("}})"},
        {"qt=qsdata&" + at + "&action=1", R"({"result":{"error":0,"action":1},"content":[)" +
                                              PanoramaDescriptionJson(list, FindPanorama(list, nearest)) + "]}"},
        {"qt=qsdata&x=-20000000&y=-20000000&action=1", R"({"result":{"error":404,"action":1},"content":[]})"},
        {"qt=qsdata&x=-20000000&y=-20000000&action=0", R"({"result":{"error":404,"action":0},"content":{}})"},
        {"qt=qsdata&x=1%3B&y=2&action=1", R"({"result":{"error":404,"action":1},"content":[]})"},
        {"qt=qsdata&" + at + "&action=7", R"({"result":{"error":404,"action":1},"content":[]})"},
    };
    for (const auto& c : cases) {
        const tamor_devkit::HttpReply r = Get(c.query);
        // A miss is reported by the error number in the body; the HTTP status stays 200.
        EXPECT_EQ(r.status, 200) << c.query;
        EXPECT_EQ(r.body, c.body) << c.query;
    }
}

TEST_F(StandInStreetView, IdsAnswerTheKnownDescriptionsInOrder) {
    const auto& list = Service().Panoramas();
    // Entry 3 is asked for before entry 1, so an answer in list order would fail.
    const std::string a = PanoramaDescriptionJson(list, 3), b = PanoramaDescriptionJson(list, 1);
    // columns: sid value as sent, expected content
    const struct {
        // Unknown ids are left out without a gap or an error. In the last case the value must be
        // decoded after the query is split: decoded earlier, "&x=1" would become a parameter of
        // its own and the remaining id would be found.
        std::string sid, content;
    } cases[] = {
        {list[3].id + ";" + list[1].id, a + "," + b},
        {list[3].id + ";nobody;" + list[1].id, a + "," + b},
        {"nobody", ""},
        {"", ""},
        {list[3].id + "%26x%3D1", ""},  // "&" and "=" inside an id stay inside it
    };
    for (const auto& c : cases)
        EXPECT_EQ(Get("qt=sdata&sid=" + c.sid).body, R"({"result":{"error":0},"content":[)" + c.content + "]}")
            << c.sid;
}

TEST_F(StandInStreetView, TilesAreTheGeneratorsJpegsOr404) {
    const auto& list = Service().Panoramas();
    const std::string id = list[2].id;
    // pos is row, then column: "1_3" is compared with row 1, column 3 of level 3 below.
    const tamor_devkit::HttpReply ok = Get("qt=pdata&pos=1_3&z=3&sid=" + id);
    EXPECT_EQ(ok.status, 200);
    const ImageryBytes expected = PanoramaTileJpeg(list[2], 3, 1, 3);
    // The string is built from the byte range because a JPEG can hold zero bytes, which would end
    // a C string early.
    EXPECT_EQ(ok.body, std::string(expected.begin(), expected.end()));
    // The count belongs to the shared service, so only its growth from here on is compared.
    const int refusedBefore = Service().panoramaTilesRefused();
    // In order: a row and a column past level 3's grid of 2 by 4, a level outside the table, an
    // unknown id, no id, a row that is not a number, and a negative level.
    for (const std::string& q : std::vector<std::string>{
             "pos=2_0&z=3&sid=" + id, "pos=0_4&z=3&sid=" + id, "pos=0_0&z=4&sid=" + id, "pos=0_0&z=1&sid=nobody",
             "pos=0_0&z=1", "pos=x_0&z=1&sid=" + id, "pos=0_0&z=-1&sid=" + id}) {
        const tamor_devkit::HttpReply r = Get("qt=pdata&" + q);
        // Unlike the point and id questions, a refused tile is an HTTP 404 with an empty body.
        EXPECT_EQ(r.status, 404) << q;
        EXPECT_TRUE(r.body.empty()) << q;
    }
    // Seven is the length of the list above, one refusal per query; a query added there changes
    // this number.
    EXPECT_EQ(Service().panoramaTilesRefused(), refusedBefore + 7);
}

}  // namespace
