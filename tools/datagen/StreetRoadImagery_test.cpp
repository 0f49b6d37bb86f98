// The street-view writers: points every 30 units along the roads inside the
// areas, and road tiles libpng reads back with the roads where the points are.
#include "tools/datagen/StreetRoadImagery.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tools/datagen/CatalogWriter.h"
#include "tools/datagen/RegionModel.h"
#include "vi/vos/vsi/VMem.h"
#include "vi/vos/vsi/VOSPng.h"

namespace {

using namespace tamor_datagen;

struct Region {
    RegionModel model;
    Catalog catalog;
    std::unique_ptr<MapUnitSource> source;
    std::vector<StreetViewArea> areas;
};

const Region& Tiny() {
    static Region r = [] {
        Region x;
        GenerateRegion("tiny", 1, &x.model);
        std::string error;
        EXPECT_TRUE(BuildCatalog(x.model, &x.catalog, &error)) << error;
        x.source = std::make_unique<MapUnitSource>(x.model);
        x.areas = StreetViewAreas(x.catalog);
        return x;
    }();
    return r;
}

TEST(StreetRoadImagery, AreasAreTheHotCitiesBounds) {
    const Region& r = Tiny();
    ASSERT_EQ(r.areas.size(), r.catalog.hotCities.size());
    ASSERT_FALSE(r.areas.empty());
    for (std::size_t i = 0; i < r.areas.size(); ++i) {
        EXPECT_EQ(r.areas[i].id, r.catalog.hotCities[i].id);
        EXPECT_LT(r.areas[i].left, r.areas[i].right);
        EXPECT_LT(r.areas[i].bottom, r.areas[i].top);
    }
    const StreetViewArea& a = r.areas[0];
    // touching an edge is no overlap; one unit inside is
    EXPECT_FALSE(OverlapsStreetViewArea(r.areas, a.right, a.bottom, a.right + 10, a.top));
    EXPECT_TRUE(OverlapsStreetViewArea(r.areas, a.right - 1, a.bottom, a.right + 10, a.top));
}

TEST(StreetRoadImagery, PointsEveryThirtyUnitsAlongTheRoadsInsideAreas) {
    const Region& r = Tiny();
    const std::vector<StreetViewPoint> points = StreetViewPoints(*r.source, r.areas);
    ASSERT_GT(points.size(), 10u);
    // Independently: walk every road in steps of one hundredth of the spacing
    // along its length and count the multiples of 30 that fall inside an area.
    std::size_t expected = 0;
    for (const MapUnitSource::Road& road : r.source->roads) {
        double total = 0;
        for (std::size_t k = 1; k < road.points.size(); ++k)
            total += std::hypot(static_cast<double>(road.points[k].x - road.points[k - 1].x),
                                static_cast<double>(road.points[k].y - road.points[k - 1].y));
        for (int step = 0; step * kStreetViewPointSpacing < total; ++step) {
            // the point at arc length step * 30
            double left = step * kStreetViewPointSpacing, x = 0, y = 0;
            for (std::size_t k = 1; k < road.points.size(); ++k) {
                const double len = std::hypot(static_cast<double>(road.points[k].x - road.points[k - 1].x),
                                              static_cast<double>(road.points[k].y - road.points[k - 1].y));
                if (left < len || k + 1 == road.points.size()) {
                    const double t = len > 0 ? left / len : 0;
                    x = static_cast<double>(road.points[k - 1].x) +
                        t * static_cast<double>(road.points[k].x - road.points[k - 1].x);
                    y = static_cast<double>(road.points[k - 1].y) +
                        t * static_cast<double>(road.points[k].y - road.points[k - 1].y);
                    break;
                }
                left -= len;
            }
            for (const StreetViewArea& a : r.areas)
                if (x >= static_cast<double>(a.left) && x < static_cast<double>(a.right) &&
                    y >= static_cast<double>(a.bottom) && y < static_cast<double>(a.top)) {
                    ++expected;
                    break;
                }
        }
    }
    EXPECT_EQ(points.size(), expected);
    // Neighbours on one road are 30 apart in a straight line on a straight
    // stretch, never more; headings lie in [0, 360).
    int exact = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const StreetViewPoint &p = points[i - 1], &q = points[i];
        EXPECT_GE(q.heading, 0);
        EXPECT_LT(q.heading, 360);
        if (p.road != q.road || q.step != p.step + 1) continue;
        const double d = std::hypot(q.x - p.x, q.y - p.y);
        EXPECT_LE(d, kStreetViewPointSpacing + 1e-6);
        if (std::fabs(d - kStreetViewPointSpacing) < 1e-6 && std::fabs(q.heading - p.heading) < 1e-9) {
            ++exact;
            // the heading is the direction from p to q, clockwise from north
            double h = std::atan2(q.x - p.x, q.y - p.y) * 180 / M_PI;
            if (h < 0) h += 360;
            EXPECT_NEAR(q.heading, h, 1e-6);
        }
    }
    EXPECT_GT(exact, 0);
    // Counting in a rectangle: all of them in the world, none in an empty corner.
    EXPECT_EQ(CountStreetViewPoints(points, -1e9, -1e9, 1e9, 1e9), static_cast<int>(points.size()));
    EXPECT_EQ(CountStreetViewPoints(points, points[0].x, points[0].y, points[0].x, points[0].y) >= 1, true);
    EXPECT_EQ(CountStreetViewPoints(points, 1e9, 1e9, 2e9, 2e9), 0);
}

TEST(StreetRoadImagery, TilesShowTheRoadsInsideTheAreasOnly) {
    const Region& r = Tiny();
    const std::vector<StreetViewPoint> points = StreetViewPoints(*r.source, r.areas);
    ASSERT_FALSE(points.empty());
    const StreetViewPoint& p = points[points.size() / 2];
    // the level-19 tile (128 units, half a unit a pixel) under the point
    const int32_t column = static_cast<int32_t>(std::floor(p.x / 128)),
                  row = static_cast<int32_t>(std::floor(p.y / 128));
    const ImageryBytes png = StreetRoadTilePng(*r.source, r.areas, 19, column, row);
    ASSERT_FALSE(png.empty());
    int size = static_cast<int>(png.size()), w = 0, h = 0, bpp = 0;
    unsigned char* rgba = _tamor_vi::VOSPngDecode(png.data(), &size, &w, &h, &bpp);
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(w, kImageryTileSize);
    EXPECT_EQ(h, kImageryTileSize);
    EXPECT_EQ(bpp, 32);
    const int px = static_cast<int>((p.x - column * 128.0) * 2), py = static_cast<int>(((row + 1) * 128.0 - p.y) * 2);
    const unsigned char* at = rgba + (py * w + px) * 4;
    for (int c = 0; c < 4; ++c) EXPECT_EQ(at[c], kStreetRoadColour[c]) << c;
    // most of a city tile is not road: transparent
    int clear = 0;
    for (int i = 0; i < w * h; ++i) clear += rgba[i * 4 + 3] == 0;
    EXPECT_GT(clear, w * h / 2);
    VFREE(rgba);
    // Outside every area, outside the table and outside the world: nothing.
    const StreetViewArea& a = r.areas[0];
    int64_t far = a.right;
    for (const StreetViewArea& b : r.areas) far = std::max(far, b.right);
    EXPECT_TRUE(StreetRoadTilePng(*r.source, r.areas, 17, static_cast<int32_t>(far / 512 + 4), row >> 2).empty());
    EXPECT_TRUE(StreetRoadTilePng(*r.source, r.areas, 2, 0, 0).empty());
    EXPECT_TRUE(StreetRoadTilePng(*r.source, r.areas, 20, column, row).empty());
    EXPECT_TRUE(StreetRoadTilePng(*r.source, r.areas, 17, 1 << 20, 0).empty());
}

}  // namespace
