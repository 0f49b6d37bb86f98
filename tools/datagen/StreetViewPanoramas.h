#pragma once
// The street-view panoramas of the generated region: one on every
// street-view point (StreetRoadImagery.h), its description object as the
// street-view service sends it, and its equirectangular picture cut into
// the level table's tiles as 256 x 256 JFIF JPEGs. Layout in
// streetview_layout.md.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/datagen/SatelliteImagery.h"
#include "tools/datagen/StreetRoadImagery.h"

namespace tamor_datagen {

// Neighbours across a junction: the nearest point of another road closer
// than this (map units), linked both ways.
constexpr double kPanoramaJunctionReach = 20.0;
// The service answers a point with the panorama nearest it within this.
constexpr double kPanoramaSearchReach = 500.0;

struct StreetPanorama {
    std::string id;    // short: "S<road>-<step>"
    int64_t x100 = 0;  // position in hundredths of map units
    int64_t y100 = 0;
    int z100 = 0;         // |z| < 100, so z / 100 is 0
    double northDir = 0;  // the road's heading there, degrees
    std::string rname;    // the road's name (UTF-8), may be empty
    int road = 0, step = 0;
    // Indices into the panorama list: along the road first (previous, next
    // step), then across junctions by road.
    std::vector<int> neighbours;
    std::vector<bool> acrossJunction;  // beside neighbours
};

// One panorama per point, in the points' order.
std::vector<StreetPanorama> StreetPanoramas(const MapUnitSource& source, const std::vector<StreetViewPoint>& points);

// The description object of panorama i (UTF-8 JSON), with its neighbours in
// "Topo"; empty for an index outside the list.
std::string PanoramaDescriptionJson(const std::vector<StreetPanorama>& panoramas, int i);

// The index of the panorama nearest (x, y) in map units within reach
// (distance <= reach), -1 for none; ties go to the earlier one.
int NearestPanorama(const std::vector<StreetPanorama>& panoramas, double x, double y,
                    double reach = kPanoramaSearchReach);
// The index of the panorama with that id, -1 for none.
int FindPanorama(const std::vector<StreetPanorama>& panoramas, const std::string& id);

// The level table of panorama tiles: columns and rows at level 0 to 3;
// false for another level.
bool PanoramaTileGrid(int level, int* columns, int* rows);

// The tile of a level, row (0 the lower half) and column: 256 x 256 RGB
// pixels, rows top to bottom; empty for a tile outside the level's grid.
std::vector<unsigned char> PanoramaTilePixels(const StreetPanorama& panorama, int level, int row, int column);
// The same as a JFIF JPEG (quality 80); empty as above.
ImageryBytes PanoramaTileJpeg(const StreetPanorama& panorama, int level, int row, int column);

// The colours of the yaw marks at picture yaw 0, 90, 180 and 270 (RGB).
extern const unsigned char kPanoramaYawMarks[4][3];

}  // namespace tamor_datagen
