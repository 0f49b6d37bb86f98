#pragma once
// The content of the vector map's units, made from the region model: the
// level table and unit grid of the vector map (arithmetic of our own), and
// per unit its base record (every layer), background record (areas only)
// or label record (labels only). Which classes appear on which rows, their
// level bytes and the style ids are in map_data_layout.md beside this file.
//
// Map units are the model's points in the map's integer plane: GCJ-02
// converted to wz09mc and rounded. Roads and areas are cut at the unit's
// cell, the cut points computed once in map units so that neighbouring
// units meet exactly, and quantised to the unit's 16-bit coordinates.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/datagen/MapUnitWriter.h"
#include "tools/datagen/RegionModel.h"

namespace tamor_datagen {

// The grid: the square of +-2^25 map units, nested four deep.
constexpr int64_t kMapGridHalf = int64_t{1} << 25;
constexpr int kMapLevelRows = 12;

struct MapLevelRow {
    int low = 0, high = 0, dataLevel = 0;
    int across[4] = {0, 0, 0, 0};
    int up[4] = {0, 0, 0, 0};
};

// Row r of the vector map's level table (0 to 11).
const MapLevelRow& MapLevelRowAt(int row);
// The first row whose levels hold level; -1 for levels outside 3 to 20.
int MapLevelRowOf(int level);
// A unit's side in map units in that row (the depth-3 cell).
int64_t MapUnitSide(int row);
// The step of a unit's 16-bit coordinates: 2^(18 - data level).
int64_t MapUnitStep(int row);

struct MapUnitCell {
    int row = -1;
    int32_t index[4] = {0, 0, 0, 0};
    int64_t left = 0, bottom = 0, right = 0, top = 0;
};

// The unit of a row holding the point (half-open cells); false outside the
// grid or for a bad row.
bool MapUnitCellAt(int row, int64_t x, int64_t y, MapUnitCell* out);
// The unit of a row with these four indices; false when one is outside its
// depth's cell counts.
bool MapUnitCellOf(int row, const int32_t index[4], MapUnitCell* out);
// The 13-digit unit id text of the unit requests: "1", the level in two
// digits, the indices in four, two, two and two (zero-padded).
std::string MapUnitIdText(int level, const MapUnitCell& cell);

// A GCJ-02 point (1e-5 degree) in map units; false when the transform
// refuses it.
bool ModelToMapUnits(const Pt& p, int64_t* x, int64_t* y);

// The style ids of every feature (the style files use the same table).
enum MapStyle : int32_t {
    kStyleAreaCity = 101,
    kStyleAreaGreen = 102,
    kStyleAreaWater = 103,
    kStyleAreaIsland = 104,
    kStyleBuilding = 111,
    kStyleRoadExpressway = 201,  // + the road class (RoadClass order)
    kStyleRoad3D = 221,
    kStyleNameExpressway = 301,  // + the road class
    kStyleName3D = 321,
    kStylePlaceProvince = 401,
    kStylePlaceCity = 402,
    kStylePlaceCounty = 403,
    kStyleServiceArea = 404,
    kStyleRoundaboutName = 405,
    kStylePoi = 410,  // + the POI's top category (category id >> 11): 411 to 421
    kStyleServiceIcon = 501,
};

// The style of a POI's point label: one per top category.
int32_t PoiStyle(uint16_t category);
// POIs are written into the map's units only for regions of at most this
// many POIs a district (tiny and city): a province's million a district
// would take minutes to make.
constexpr int kMapPoisPerDistrictLimit = 20000;

// The features of the map, each with a level byte per row (0: absent).
enum class MapFeature {
    Expressway,  // the road classes first, in RoadClass order
    Ramp,
    National,
    Provincial,
    County,
    CityMain,
    CityMinor,
    Roundabout,
    AreaCity,
    AreaGreen,
    AreaWater,
    AreaIsland,
    Building,
    PlaceProvince,
    PlaceCity,
    PlaceCounty,
    ServiceArea,
    RoundaboutName,
    ServiceIcon,
    Poi,
    Count,
};
const char* MapFeatureName(MapFeature f);
uint8_t MapFeatureLevelByte(int row, MapFeature f);
// Whether the units of a level show a feature (its row's level byte has the
// level's bit).
bool MapFeatureShownAt(MapFeature f, int level);

enum class MapUnitContentKind { Base, Background, Label };

// The region's features in map units, made once; a unit's content is then
// cut from them.
class MapUnitSource {
public:
    explicit MapUnitSource(const RegionModel& model);

    // The unit's record model; point labels of record version 1000 or 2000.
    UnitRecordModel Content(const MapUnitCell& cell, MapUnitContentKind kind, int labelVersion) const;
    // The same encoded; false (why set) only when the encoder refuses.
    bool Record(const MapUnitCell& cell, MapUnitContentKind kind, int labelVersion, UnitBytes* out,
                std::string* why) const;

    // Traffic-event items of a reply as the event label reads them (a JSON
    // array of objects, UTF-8): count events on named roads, placed on the
    // roads in map units.
    std::string TrafficEventItems(int count, uint64_t seed) const;

    // The region's bound in map units.
    int64_t left = 0, bottom = 0, right = 0, top = 0;

    struct P {
        int64_t x = 0, y = 0;
        bool operator==(const P& o) const { return x == o.x && y == o.y; }
    };
    struct Road {
        RoadClass cls = RoadClass::CityMinor;
        int name = 0;
        bool oneway = false;  // points in the direction of travel
        std::vector<P> points;
        int64_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    };
    struct Area {
        MapFeature feature = MapFeature::AreaCity;
        int16_t height = 0;  // buildings
        std::vector<P> ring;
        int64_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    };
    struct Place {
        MapFeature feature = MapFeature::PlaceCity;
        P at;
        std::string text;
        uint16_t priority = 0;
        int direction = 0;  // the label's side of its icon, 0 to 7 (map_data_layout.md)
    };
    // A POI of the region's POI model as a point label.
    struct Poi {
        P at;  // the building
        uint64_t id = 0;
        int32_t style = 0;
        std::string name;
        int direction = 0;
    };

    std::vector<Road> roads;
    std::vector<Area> areas;
    std::vector<Place> places;
    std::vector<Poi> pois;  // by x, then y
    std::vector<P> icons;
    std::vector<std::string> names;  // the model's road names

private:
    void AddAreas(const RegionModel& model);
    void AddPlaces(const RegionModel& model);
    void AddPois(const RegionModel& model);
    UnitBytes m_icon;  // the service-area icon, PNG
};

// A rectangle in map units: left, bottom, right, top.
struct MapRect {
    int64_t l, b, r, t;
};
// The pieces of a polyline inside the half-open cell (a stretch along an
// edge belongs to one cell only), cut points computed once per segment so
// that neighbouring cells meet exactly.
std::vector<std::vector<MapUnitSource::P>> CutPolyline(const std::vector<MapUnitSource::P>& pts, const MapRect& c);
// Sutherland-Hodgman against the closed rectangle.
std::vector<MapUnitSource::P> ClipRing(const std::vector<MapUnitSource::P>& ring, const MapRect& c);
// Map units to the cell's 16-bit steps (rounded on the grid of the whole
// plane, counted from the cell's left and bottom); repeated points merged.
std::vector<UnitPoint> QuantiseLine(const std::vector<MapUnitSource::P>& pts, const MapUnitCell& cell, int64_t step,
                                    int16_t z);

// The service-area icon: a small RGBA PNG written with libpng.
UnitBytes MapServiceIconPng();

}  // namespace tamor_datagen
