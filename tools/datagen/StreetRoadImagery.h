#pragma once
// The street-view side of the generated region: the street-view areas (the
// bounds DVStreet.cfg lists), the street-view points along the roads inside
// them, and the street-road tiles (the roads inside the areas as RGBA PNGs)
// that the stand-in service answers. Layout in imagery_layout.md.
#include <cstdint>
#include <vector>

#include "tools/datagen/MapUnitContent.h"
#include "tools/datagen/SatelliteImagery.h"

namespace tamor_datagen {

struct Catalog;

// A street-view area in map units (y grows upward: top > bottom).
struct StreetViewArea {
    int id = 0;
    int64_t left = 0, top = 0, right = 0, bottom = 0;
};

// The areas of DVStreet.cfg: the catalogue's hot cities, in file order.
std::vector<StreetViewArea> StreetViewAreas(const Catalog& catalog);

// Whether the rectangle overlaps an area strictly (as the engine's area
// test does: touching edges do not count).
bool OverlapsStreetViewArea(const std::vector<StreetViewArea>& areas, int64_t left, int64_t bottom, int64_t right,
                            int64_t top);

constexpr double kStreetViewPointSpacing = 30.0;  // map units along a road

// A street-view point: where a panorama stands.
struct StreetViewPoint {
    double x = 0, y = 0;  // map units
    int road = 0;         // index of the road in MapUnitSource::roads
    int step = 0;         // k: the point lies k * 30 units from the road's start
    double heading = 0;   // the road's direction there, degrees clockwise from north, [0, 360)
    int area = 0;         // id of the first area holding the point
};

// One point every 30 units along every road, measured from the road's first
// point (0, 30, 60, ...), kept where it lies inside an area (left <= x <
// right, bottom <= y < top). Ordered by road, then by step.
std::vector<StreetViewPoint> StreetViewPoints(const MapUnitSource& source, const std::vector<StreetViewArea>& areas);

// The points with left <= x <= right and bottom <= y <= top.
int CountStreetViewPoints(const std::vector<StreetViewPoint>& points, double left, double bottom, double right,
                          double top);

// The street-road tile of a level (3 to 19), column and row, with the
// satellite tiles' grid (SatelliteTileBound): 256 x 256 RGBA pixels, rows top
// to bottom, transparent but for the roads inside the areas. Empty for a
// tile SatelliteTileBound refuses or one overlapping no area.
std::vector<unsigned char> StreetRoadTilePixels(const MapUnitSource& source, const std::vector<StreetViewArea>& areas,
                                                int level, int32_t column, int32_t row);
// The same as a PNG (libpng, colour type RGBA); empty as above.
ImageryBytes StreetRoadTilePng(const MapUnitSource& source, const std::vector<StreetViewArea>& areas, int level,
                               int32_t column, int32_t row);

// The road colour of the street-road tiles (RGBA).
constexpr unsigned char kStreetRoadColour[4] = {48, 132, 232, 224};

}  // namespace tamor_datagen
