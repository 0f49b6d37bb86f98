#pragma once
// Where the application's commands stand by default: the view point of the
// generated region's first POI.
#include <cstdint>
#include <string>

#include "cli/MapFolders.h"
#include "tools/datagen/RegionModel.h"

namespace tamor_cli {

// The region's first POI (its view point, GCJ-02 degrees); false without
// one.
bool RegionFirstPoi(const tamor_datagen::RegionModel& region, double* lon, double* lat);
// The same for the region of that size and seed.
bool RegionFirstPoi(const std::string& size, uint64_t seed, double* lon, double* lat);
// "fix:LON,LAT" (WGS-84) at the region's first POI; false with why.
bool StandingAtFirstPoi(const tamor_datagen::RegionModel& region, std::string* source, std::string* why);

// The application's data for a command: with generate, written into the
// folders (of size and seed) when they hold none. With standAtFirstPoi, an
// empty *location and TAMOR_LOCATION_SOURCE unset, *location becomes the
// fix at the first POI of the data's region (the one generated, else the
// one its route data's stamp names, else size and seed). Notes go to
// standard error under the command's name; false with why. Folders that
// already hold data of another region than a size or seed given
// (sizeGiven, seedGiven) are refused, not silently used.
bool PrepareAppData(const char* command, const MapFolders& folders, bool generate, const std::string& size,
                    uint64_t seed, bool standAtFirstPoi, std::string* location, std::string* why,
                    bool sizeGiven = false, bool seedGiven = false);

}  // namespace tamor_cli
