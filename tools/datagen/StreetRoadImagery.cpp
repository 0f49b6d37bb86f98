/*
 * Turns the catalogue's hot cities into rectangles and uses them to filter the region's roads in
 * two ways: as evenly spaced points along each road, and as coloured pixels of map tiles. Both
 * first discard roads by bounding box and then test each single position against the areas, so a
 * road crossing an area's edge is cut off there. The functions share no state; the caller passes
 * the same areas to each so that points and tiles agree.
 */
#include "tools/datagen/StreetRoadImagery.h"

#include <algorithm>
#include <cmath>

#include "tools/datagen/CatalogWriter.h"
#include "tools/datagen/ImageWriter.h"

namespace tamor_datagen {

namespace {

// Left and bottom belong to the area, right and top do not, so a position on the edge shared by
// two adjoining areas falls in just one of them.
bool InsideArea(const StreetViewArea& a, double x, double y) {
    return x >= static_cast<double>(a.left) && x < static_cast<double>(a.right) && y >= static_cast<double>(a.bottom) &&
           y < static_cast<double>(a.top);
}

// Where areas overlap, the first in the list wins. The result points into the caller's vector and
// lasts only as long as that vector is unchanged.
const StreetViewArea* AreaOf(const std::vector<StreetViewArea>& areas, double x, double y) {
    for (const StreetViewArea& a : areas)
        if (InsideArea(a, x, y)) return &a;
    return nullptr;
}

}  // namespace

std::vector<StreetViewArea> StreetViewAreas(const Catalog& catalog) {
    std::vector<StreetViewArea> out;
    for (const CatalogRecord& r : catalog.hotCities) {
        StreetViewArea a;
        a.id = r.id;
        // Sorts each pair of bounds, since the tests here need left < right and bottom < top. A
        // record with top 100 and bottom 400 becomes bottom 100 and top 400.
        a.left = std::min(r.left, r.right), a.right = std::max(r.left, r.right);
        a.bottom = std::min(r.top, r.bottom), a.top = std::max(r.top, r.bottom);
        out.push_back(a);
    }
    return out;
}

bool OverlapsStreetViewArea(const std::vector<StreetViewArea>& areas, int64_t left, int64_t bottom, int64_t right,
                            int64_t top) {
    for (const StreetViewArea& a : areas)
        if (left < a.right && a.left < right && bottom < a.top && a.bottom < top) return true;
    return false;
}

std::vector<StreetViewPoint> StreetViewPoints(const MapUnitSource& source, const std::vector<StreetViewArea>& areas) {
    std::vector<StreetViewPoint> out;
    for (std::size_t r = 0; r < source.roads.size(); ++r) {
        const MapUnitSource::Road& road = source.roads[r];
        // The bounds are widened by one unit because the overlap test is strict: a straight road
        // lying exactly on an area's left or bottom edge would fail it, although InsideArea
        // accepts its points.
        if (road.points.size() < 2 ||
            !OverlapsStreetViewArea(areas, road.minX - 1, road.minY - 1, road.maxX + 1, road.maxY + 1))
            continue;
        double walked = 0;  // arc length at the start of the segment
        // Carries on from segment to segment, so the spacing does not restart at a bend.
        int step = 0;
        for (std::size_t k = 1; k < road.points.size(); ++k) {
            const double ax = static_cast<double>(road.points[k - 1].x), ay = static_cast<double>(road.points[k - 1].y);
            const double dx = static_cast<double>(road.points[k].x) - ax,
                         dy = static_cast<double>(road.points[k].y) - ay;
            const double len = std::hypot(dx, dy);
            // A repeated point has no direction, and its zero length would be a divisor below.
            if (len <= 0) continue;
            // With dx as the first argument the angle runs clockwise from north: due east gives
            // 90, due west gives -90 and so 270.
            double heading = std::atan2(dx, dy) * 180.0 / M_PI;
            if (heading < 0) heading += 360.0;
            // Adding 360 to a tiny negative angle can round to exactly 360, which must become 0.
            if (heading >= 360.0) heading -= 360.0;
            // Every multiple of the spacing within [walked, walked + len); the
            // road's last point closes the walk below.
            while (step * kStreetViewPointSpacing < walked + len) {
                // For segments of 50 and 40 units, steps 0 and 1 fall in the first, and step 2
                // lies in the second at t = (60 - 50) / 40 = 0.25. Step 3, at 90, equals the
                // road's length and is not produced.
                const double t = (step * kStreetViewPointSpacing - walked) / len;
                const double x = ax + t * dx, y = ay + t * dy;
                if (const StreetViewArea* a = AreaOf(areas, x, y))
                    out.push_back({x, y, static_cast<int>(r), step, heading, a->id});
                // Advances for points outside the areas too, so step stays the distance from the
                // road's start divided by 30, and a road that leaves an area and returns shows a
                // gap in its steps.
                ++step;
            }
            walked += len;
        }
    }
    return out;
}

// All four edges count here, unlike in InsideArea, so even a rectangle of zero size finds a point
// lying exactly on it.
int CountStreetViewPoints(const std::vector<StreetViewPoint>& points, double left, double bottom, double right,
                          double top) {
    int n = 0;
    for (const StreetViewPoint& p : points)
        if (p.x >= left && p.x <= right && p.y >= bottom && p.y <= top) ++n;
    return n;
}

std::vector<unsigned char> StreetRoadTilePixels(const MapUnitSource& source, const std::vector<StreetViewArea>& areas,
                                                int level, int32_t column, int32_t row) {
    int64_t left = 0, bottom = 0, side = 0;
    if (!SatelliteTileBound(level, column, row, &left, &bottom, &side)) return {};
    const int64_t right = left + side, top = bottom + side;
    // An empty result means there is no tile. A tile that overlaps an area but has no road in it
    // still comes back, fully transparent.
    if (!OverlapsStreetViewArea(areas, left, bottom, right, top)) return {};
    const int n = kImageryTileSize;
    const double unit = static_cast<double>(side) / n;  // map units per pixel
    std::vector<unsigned char> rgba(static_cast<std::size_t>(n * n * 4), 0);
    // About 10 metres of road, never thinner than 2 pixels.
    const double half = std::clamp(10.0 / unit, 2.0, 12.0) / 2.0;
    for (const MapUnitSource::Road& road : source.roads) {
        // The margin of a whole tile side keeps roads that run just outside the tile but whose
        // drawn width reaches into it.
        if (road.points.size() < 2 || road.maxX < left - side || road.minX > right + side ||
            road.maxY < bottom - side || road.minY > top + side)
            continue;
        // Each pixel is tested at its centre, with y counted down from the tile's top while map y
        // grows upward. The write below relies on x and y lying within the tile.
        RasteriseRoad(road, left, top, unit, half, [&](int x, int y) {
            // Only what lies inside an area has street views.
            if (!AreaOf(areas, static_cast<double>(left) + (x + 0.5) * unit,
                        static_cast<double>(top) - (y + 0.5) * unit))
                return;
            std::copy(kStreetRoadColour, kStreetRoadColour + 4,
                      rgba.begin() + static_cast<std::ptrdiff_t>((y * n + x) * 4));
        });
    }
    return rgba;
}

ImageryBytes StreetRoadTilePng(const MapUnitSource& source, const std::vector<StreetViewArea>& areas, int level,
                               int32_t column, int32_t row) {
    const std::vector<unsigned char> rgba = StreetRoadTilePixels(source, areas, level, column, row);
    if (rgba.empty()) return {};
    return EncodeRgbaPng(kImageryTileSize, kImageryTileSize, rgba);
}

}  // namespace tamor_datagen
