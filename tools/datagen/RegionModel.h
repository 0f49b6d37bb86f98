#pragma once
// The synthetic region that every data format is written from: districts,
// a street network of several road classes with names, turn rules and areas.
// Deterministic: the same size and seed give the same region, byte for byte,
// on every machine (no std:: distributions, whose results differ between
// standard libraries).
#include <cstdint>
#include <string>
#include <vector>

namespace tamor_datagen {

// Coordinates are GCJ-02 in units of 1e-5 degree.
struct Pt {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Pt& o) const { return x == o.x && y == o.y; }
};

enum class RoadClass : uint8_t {
    Expressway,  // dual carriageway, one-way links
    Ramp,        // expressway entry and exit
    National,    // "G" roads
    Provincial,  // "S" roads
    County,      // "X" roads
    CityMain,
    CityMinor,
    Roundabout,  // ring links, one-way
};

const char* RoadClassName(RoadClass c);
// Short code of district 1..33 (its route data file name); "" otherwise.
const char* DistrictCode(int number);
// The pinyin of one syllable of the generated place names ("长" gives
// "chang"); "" for any other text.
const char* SyllablePinyin(const std::string& syllable);
// Highest road level a class reaches (0, 1 or 2).
int RoadClassTopLevel(RoadClass c);
// Speed limit a class implies (km/h), 0 for none.
int RoadClassSpeedLimit(RoadClass c);

struct ModelDistrict {
    int number = 0;          // 1..33
    std::string code;        // file name, e.g. "bj"
    int32_t left = 0, bottom = 0, right = 0, top = 0;  // right and top exclusive
};

struct ModelNode {
    Pt pos;
    int district = 0;
    bool signal = false;     // traffic lights: a waiting node
    int roundabout = -1;     // ring node of that roundabout
};

struct ModelLink {
    int from = 0;
    int to = 0;
    RoadClass cls = RoadClass::CityMinor;
    bool oneway = false;     // travel only from -> to
    int name = 0;            // index into RegionModel::names
    int speedLimit = 0;      // km/h, 0 = none
    std::vector<Pt> shape;   // from .. to, both ends included
};

struct ModelTurn {
    enum Kind : uint8_t { Forbidden, Only };
    int via = 0;             // node
    int fromLink = 0;        // arriving on
    int toLink = 0;          // leaving on
    Kind kind = Forbidden;
};

struct ModelRoundabout {
    Pt center;
    std::vector<int> ringNodes;  // counter-clockwise: east, north, west, south
    std::vector<int> ringLinks;  // ringLinks[i] joins ringNodes[i] -> ringNodes[i+1]
};

struct ModelArea {
    int district = 0;
    int cityName = 0;        // indexes into names
    int countyName = 0;
    int32_t left = 0, right = 0;  // the column band it covers
};

struct ModelService {
    int link = 0;            // carriageway link that passes a service area
    int name = 0;
};

struct RegionSize {
    std::string name;
    std::vector<int> districts;  // district numbers, laid out west to east
    int columns = 0;             // grid columns per district
    int rows = 0;
    int spacing = 0;             // grid spacing, 1e-5 degree
    int regionCells = 0;         // grid spacings per level-0 region side
};

// "tiny", "city" or "province"; false for another name.
bool LookupRegionSize(const std::string& name, RegionSize* out);

// The rectangle the districts of a region of this size cover (whatever the
// seed), in 1e-5 degree, right and top exclusive; false for an unknown size.
bool RegionExtent(const std::string& size, int32_t* left, int32_t* bottom, int32_t* right, int32_t* top);

struct RegionModel {
    RegionSize size;
    uint64_t seed = 0;
    int32_t originX = 0;         // level-0 region and district lines start here
    int32_t originY = 0;
    std::vector<ModelDistrict> districts;
    std::vector<ModelNode> nodes;
    std::vector<ModelLink> links;
    std::vector<ModelTurn> turns;
    std::vector<ModelRoundabout> roundabouts;
    std::vector<ModelArea> areas;
    std::vector<ModelService> services;
    std::vector<std::string> names;  // UTF-8; names[0] is "无名路"

    const ModelDistrict* District(int number) const;
    // District whose rectangle holds x (districts are laid out west to east).
    int DistrictAt(int32_t x) const;
    // Area index (within the model) holding x in a district, -1 when none.
    int AreaAt(int district, int32_t x) const;
};

// Builds the region of a size and seed.
bool GenerateRegion(const std::string& size, uint64_t seed, RegionModel* out);

// Length of a polyline in metres (1e-5 degree = 1.1119104 m, x scaled by the
// cosine of the latitude).
double PolylineMetres(const std::vector<Pt>& shape);
double SegmentMetres(const Pt& a, const Pt& b);
// Bearing from a to b, degrees clockwise from north, 0..359.
int BearingDegrees(const Pt& a, const Pt& b);

}  // namespace tamor_datagen
