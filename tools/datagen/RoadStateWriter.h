#pragma once
// The road-state files of the navigation data: a container of zlib blocks.
// The caller supplies per tile 96 status slots of one size (half hours,
// 48-95 the second day type) and a tail; the writer writes the common index
// "0/0.rs" and one file "N/N.rs" per district number, each after the
// 68-byte common header of the search files.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/datagen/RegionModel.h"
#include "tools/datagen/TrafficTileWriter.h"

namespace tamor_datagen {

struct RoadStateTile {
    uint16_t x = 0, y = 0, level = 0;
    uint16_t version = 0;
    std::vector<TrafficBytes> slots;  // 96 of equal size
    TrafficBytes tail;
    std::vector<int> districts;  // 1 to 4 district numbers (1..127)
};

// The completion stamp `roadstate gen` keeps in its folder (see
// GenerationStamp.h).
constexpr char kRoadStateStampName[] = "roadstate.stamp";

// Writes folder/0/0.rs and folder/N/N.rs; false with why on a bad tile or
// a write that fails.
bool WriteRoadStateFiles(const std::string& folder, const std::vector<RoadStateTile>& tiles,
                         const std::string& dataVersion, std::string* why);

// The tiles of a region: every traffic tile of levels 10 to 17 the region
// overlaps, its slots the status parts of the writer's profile, its tail the
// geometry part, version the writer's geometry version, in the districts it
// overlaps (a tile beside the region in the nearest one).
std::vector<RoadStateTile> RegionRoadStateTiles(const RegionModel& model);

// Both: the region's road-state files into folder.
bool WriteRegionRoadStates(const RegionModel& model, const std::string& folder, std::size_t* tiles, std::string* why);

// For readers: false, with why naming the folder and its stamp, when the
// last generation of the folder was cut.
bool RoadStateWhole(const std::string& folder, std::string* why);

}  // namespace tamor_datagen
