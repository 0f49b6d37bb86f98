// Panorama tile ids: the level table, the windows across yaw 0 and beyond
// the poles, the two special ids and the order by distance. Plain windows
// are checked against a brute-force walk over every degree of the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "framework/mapdata/QVMTQSorter.h"
#include "framework/mapdata/street/QVSDQuery.h"
#include "framework/mapdata/street/QVSDescription.h"
#include "vi/vos/vbase/VPoint.h"

namespace {

using namespace _tamor_framework;
using _tamor_vi::CVRect;
using _tamor_vi::CVString;

using TileCell = std::pair<int, int>;  // column, row

// Reduces the ids to column and row in list order, repeats included, so that a comparison also
// notices a wrong order or a tile listed twice.
std::vector<TileCell> Tiles(const CQVDBIDArray& ids) {
    std::vector<TileCell> v;
    for (int i = 0; i < ids.GetSize(); ++i) v.emplace_back(ids[i].column, ids[i].row);
    return v;
}

// Each part of the window is walked row by row from the bottom, then by column. Pitch 40..100 with
// 90-degree tiles starts at 40 - 40 % 90 = 0 and steps to 90, hence rows 0 and 1. The mode is
// added to the index in the level table: level 3 with mode 2 goes from entry 0 to entry 2, while
// level 1 would need entry 4, past the last.
TEST(PanoramaTileIds, LevelsWindowsAndHeadings) {
    CQVSDQuery front;
    ASSERT_EQ(front.SetCurrentID(CVString("pano")), 1);
    // case, level, mode, window {left, top, right, bottom}, heading x 100,
    // the tiles (column, row) in list order
    const struct {
        const char* what;
        int level;
        int mode;
        CVRect window;
        int heading;
        std::vector<TileCell> tiles;
    } cases[] = {
        {"level 3", 3, 0, CVRect(10, 100, 80, 40), 0, {{0, 0}, {0, 1}}},
        {"level 5 as level 3", 5, 0, CVRect(10, 100, 80, 40), 0, {{0, 0}, {0, 1}}},
        {"level 1: the whole picture", 1, 0, CVRect(10, 100, 80, 40), 0, {{0, 0}}},
        {"level 2", 2, 0, CVRect(170, 100, 190, 40), 0, {{0, 0}, {1, 0}}},
        {"level 0", 0, 0, CVRect(170, 100, 190, 40), 0, {{0, 0}}},
        {"level -1", -1, 0, CVRect(10, 100, 80, 40), 0, {}},
        {"level 3, two rows coarser: level 1", 3, 2, CVRect(10, 100, 80, 40), 0, {{0, 0}}},
        {"level 2, two rows coarser: level 0", 2, 2, CVRect(10, 100, 80, 40), 0, {{0, 0}}},
        {"level 1 has no coarser row", 1, 2, CVRect(10, 100, 80, 40), 0, {}},
        {"level 0 has no coarser row", 0, 2, CVRect(10, 100, 80, 40), 0, {}},
        {"across yaw 0: the column-3 tiles, then column 0",
         3,
         0,
         CVRect(-30, 100, 30, 40),
         0,
         {{3, 0}, {3, 1}, {0, 0}, {0, 1}}},
        {"heading 350 brings 370..390 back to 10..30", 3, 0, CVRect(20, 100, 40, 40), 35000, {{0, 0}, {0, 1}}},
        {"heading 100 moves the window to 110..180", 3, 0, CVRect(10, 100, 80, 40), 10000, {{1, 0}, {1, 1}}},
        // Bottom -20, top 60: moved up by 180 to 160..240; the band 120..180
        // beyond the pole comes from yaw 0..10 and 80..360, then the window.
        {"beyond the pole", 3, 0, CVRect(10, 60, 80, -20), 0, {{0, 1}, {0, 1}, {1, 1}, {2, 1}, {3, 1}}},
        {"an empty window", 3, 0, CVRect(10, 100, 10, 40), 0, {}},
        {"a coordinate beyond 360000", 3, 0, CVRect(10, 360001, 80, 40), 0, {}},
        {"a coordinate below -360000", 3, 0, CVRect(-400000, 100, 80, 40), 0, {}},
    };
    for (const auto& c : cases) {
        // A new array for each case: a refused level or window makes GetTileIDs return before the
        // list is emptied, so a shared array would still hold the tiles of an earlier case.
        CQVDBIDArray out;
        const int r = front.GetTileIDs(c.level, &c.window, out, c.mode, c.heading);
        // Each key once: the pole band's tile of column 0 row 1 is also the
        // window's, and is listed once.
        std::vector<TileCell> expected = c.tiles;
        std::vector<TileCell> unique;
        // Keeps the first of equal tiles and leaves the order alone. Beyond the pole, {0, 1} comes
        // from yaw 0..10 and again from 80..360, whose walk starts at 80 - 80 % 90 = 0.
        for (const TileCell& t : expected)
            if (std::find(unique.begin(), unique.end(), t) == unique.end()) unique.push_back(t);
        EXPECT_EQ(r, unique.empty() ? 0 : 1) << c.what;
        EXPECT_EQ(Tiles(out), unique) << c.what;
        for (int i = 0; i < out.GetSize(); ++i) {
            EXPECT_EQ(out[i].kind, QV_KIND_STREET_DES) << c.what;
            EXPECT_STREQ(out[i].name, "pano") << c.what;
            EXPECT_EQ(out[i].version, c.heading) << c.what;
        }
    }
}

// Heading 4599 shifts the window by 4599 / 100 = 45 whole degrees. The yaw walk starts at 145 -
// 145 % 90 = 90 and takes 90 and 180, columns 1 and 2; pitch 100..170 starts at 90 and gives row 1
// alone.
TEST(PanoramaTileIds, FieldsOfATileId) {
    CQVSDQuery front;
    ASSERT_EQ(front.SetCurrentID(CVString("p1")), 1);
    CQVDBIDArray out;
    const CVRect w(100, 170, 200, 100);
    ASSERT_EQ(front.GetTileIDs(3, &w, out, 0, 4599), 1);
    ASSERT_EQ(out.GetSize(), 2);  // yaw 145..245 at heading 45(.99)
    EXPECT_EQ(out[0].column, 1);
    EXPECT_EQ(out[0].row, 1);
    EXPECT_EQ(out[0].dataLevel, 3);
    EXPECT_EQ(out[0].bound.left, 90);
    EXPECT_EQ(out[0].bound.top, 180);
    EXPECT_EQ(out[0].bound.right, 180);
    EXPECT_EQ(out[0].bound.bottom, 90);
    EXPECT_EQ(out[0].version, 4599);
    EXPECT_EQ(out[1].column, 2);
    CVString key;
    out[1].GetSDCacheKey(key);
    EXPECT_EQ(key, CVString("p1_3_1_2"));
}

// Every tile whose yaw and pitch ranges hold a whole degree of the window
// (yaw taken modulo 360), found by walking the degrees.
std::set<TileCell> Covered(const CVRect& w, int heading, int columns, int rows) {
    const int tw = 360 / columns, th = 180 / rows;
    std::set<TileCell> s;
    for (int x = w.left; x < w.right; ++x)
        for (int y = w.bottom; y < w.top; ++y) {
            // Yaw wraps but pitch does not, so this walk holds only for windows with pitch within
            // 0..180. Adding 360 before the second modulo keeps a negative yaw in 0..359: -30
            // gives 330.
            const int yaw = ((x + heading / 100) % 360 + 360) % 360;
            s.insert({yaw / tw, y / th});
        }
    return s;
}

TEST(PanoramaTileIds, PlainWindowsAgainstADegreeWalk) {
    CQVSDQuery front;
    std::mt19937 random(20);
    std::uniform_int_distribution<int> yaw(0, 359), pitch(0, 179), north(0, 35999);
    const int levels[][3] = {{3, 4, 2}, {2, 2, 1}, {1, 1, 1}};
    for (int i = 0; i < 300; ++i) {
        int l = yaw(random), r = yaw(random), b = pitch(random), t = pitch(random);
        // Equal edges make an empty window, which GetTileIDs answers with 0, and the assertion
        // below expects 1. The swaps put left below right and bottom below top, the direction in
        // which both walks advance.
        if (l == r || b == t) continue;
        if (l > r) std::swap(l, r);
        if (b > t) std::swap(b, t);
        const int heading = i % 3 == 0 ? 0 : north(random);
        const auto& level = levels[i % 3];
        const CVRect w(l, t, r, b);
        CQVDBIDArray out;
        ASSERT_EQ(front.GetTileIDs(level[0], &w, out, 0, heading), 1);
        const std::vector<TileCell> got = Tiles(out);
        const std::set<TileCell> unique(got.begin(), got.end());
        // A window cut at yaw 0 can meet one tile from both sides. At level 2, yaw 10..350 with
        // heading 10000 becomes 110..450, then -250..90, cut into 110..360 and 0..90; both parts
        // start in column 0, which must be listed once.
        EXPECT_EQ(unique.size(), got.size()) << "each tile once";
        EXPECT_EQ(unique, Covered(w, heading, level[1], level[2]))
            << "window " << l << "," << t << "," << r << "," << b << " heading " << heading;
    }
}

TEST(PanoramaTileIds, AtMost500AndEachKeyOnce) {
    CQVSDQuery front;
    CQVDBIDArray out;
    // A grid of one-degree tiles over more than the whole yaw range.
    const CVRect w(0, 10, 720, 0);
    // Called directly because the level table has no grid this fine. Yaw 0..720 is moved to
    // -360..360 and cut into two parts, each 0..360. Row 0 of the first part gives 360 tiles and
    // row 1 the remaining 140, where the limit stops the walk.
    ASSERT_EQ(front.BuildTileIDs(3, &w, 360, 180, out, 0), 1);
    EXPECT_EQ(out.GetSize(), 500);
    std::set<TileCell> unique;
    for (const TileCell& t : Tiles(out)) unique.insert(t);
    EXPECT_EQ(unique.size(), 500u);
    // Zero columns have to be refused before the tile width 360 / columns is worked out.
    EXPECT_EQ(front.BuildTileIDs(3, &w, 0, 2, out, 0), 0) << "no columns";
}

TEST(PanoramaTileIds, SpecialIds) {
    CQVSDescription d;
    d.ID = CVString("p-9");
    // Times 100 this is about 12345.6, and the fraction is cut off rather than rounded, hence
    // version 12345 below.
    d.NorthDir = 123.456f;
    CQVDBID whole;
    ASSERT_EQ(CQVSDQuery::BuildPanoramaID(&d, &whole), 1);
    EXPECT_EQ(whole.kind, QV_KIND_STREET_DES);
    EXPECT_EQ(whole.dataLevel, 1);
    EXPECT_EQ(whole.levelClass, 0);
    EXPECT_EQ(whole.requestLevel, 0);
    EXPECT_EQ(whole.column, 0);
    EXPECT_EQ(whole.row, 0);
    EXPECT_STREQ(whole.name, "p-9");
    EXPECT_EQ(whole.bound.top, 180);
    EXPECT_EQ(whole.bound.right, 360);
    EXPECT_EQ(whole.version, 12345);

    // Without ID, or with one that does not fit 64 bytes with its
    // terminator, there is no whole-panorama id.
    CQVSDescription none;
    EXPECT_EQ(CQVSDQuery::BuildPanoramaID(&none, &whole), 0);
    none.ID = CVString(std::string(64, 'x').c_str());
    EXPECT_EQ(CQVSDQuery::BuildPanoramaID(&none, &whole), 0);
    EXPECT_EQ(CQVSDQuery::BuildPanoramaID(nullptr, &whole), 0);

    CQVSDQuery front;
    // A refused name leaves the current id as it was. The next call sets the name that
    // BuildDescriptionID copies, so it has to come first.
    EXPECT_EQ(front.SetCurrentID(CVString(std::string(64, 'x').c_str())), 0);
    ASSERT_EQ(front.SetCurrentID(CVString("p-9")), 1);
    CQVDBID des;
    ASSERT_EQ(front.BuildDescriptionID(QVSDHeading(d.NorthDir), &des), 1);
    // Column and row -1 tell the description's id from the whole-panorama id, which has 0 and 0
    // under the same name and kind.
    EXPECT_EQ(des.column, -1);
    EXPECT_EQ(des.row, -1);
    EXPECT_EQ(des.kind, QV_KIND_STREET_DES);
    EXPECT_STREQ(des.name, "p-9");
    EXPECT_EQ(des.version, 12345);
    EXPECT_EQ(des.bound.left, 0);
    EXPECT_EQ(des.bound.top, 180);
}

TEST(PanoramaTileIds, NearestTheCentreFirst) {
    CQVSDQuery front;
    CQVDBIDArray out;
    const CVRect w(0, 180, 360, 0);
    ASSERT_EQ(front.GetTileIDs(3, &w, out, 0, 0), 1);
    ASSERT_EQ(out.GetSize(), 8);
    _tamor_vi::_VPoint centre{200, 100};
    CQVMTQSorter sorter;
    sorter.QSort(out.GetData(), static_cast<std::size_t>(out.GetSize()), sizeof(CQVDBID), &centre,
                 CQVSDQuery::CompareTileDistance);
    // The distance written out: |px - cx| + |py - cy| of each tile's centre.
    auto distance = [&](const CQVDBID& id) {
        const int cx = id.bound.left + (id.bound.right - id.bound.left) / 2;
        const int cy = id.bound.bottom + (id.bound.top - id.bound.bottom) / 2;
        return std::abs(centre.x - cx) + std::abs(centre.y - cy);
    };
    EXPECT_EQ(distance(out[0]), 25 + 35);  // column 2, row 1: centre (225, 135)
    // With the centre at (200, 100) the eight distances are 60, 80, 100, 120, 150, 170, 190 and
    // 210. No two are equal, so the order is fully fixed and out[0] and out[7] below differ in
    // distance.
    for (int i = 1; i < out.GetSize(); ++i) EXPECT_LE(distance(out[i - 1]), distance(out[i]));
    EXPECT_EQ(CQVSDQuery::CompareTileDistance(&out[0], nullptr, &centre), 0);
    EXPECT_EQ(CQVSDQuery::CompareTileDistance(&out[0], &out[7], nullptr), 0);
    EXPECT_EQ(CQVSDQuery::CompareTileDistance(&out[0], &out[7], &centre), -1);
    EXPECT_EQ(CQVSDQuery::CompareTileDistance(&out[7], &out[0], &centre), 1);
}

}  // namespace
