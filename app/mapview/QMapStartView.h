#pragma once
// Where a map page first puts the map: at the current position when there
// is one, else at the centre of the data's region (the first city of the
// map's city directory), at level 15. Main thread only.
#include <optional>
#include <string>

#include "platform/location/Location.h"

inline constexpr int kMapStartLevel = 15;

// The centre of the region in map units: the middle of the bound of the
// first record of the city directory in cfgFolder (the Documents folder's
// "cfg/" and density folder). False with the reason when there is none.
bool QMapRegionCenter(const std::string& cfgFolder, double* x, double* y, std::string* why);
// The city directory the map reads: the Documents folder's "cfg/h/" or
// "cfg/l/".
std::string QMapCfgFolder();

// Centres the map at once on a point in map units, at the level when one
// is given; false without a map.
bool QMapCenterAt(void* map, double x, double y, std::optional<float> level);

// Moves the map at once to the given position (WGS-84, converted to the
// map's coordinates), else to the region's centre, and to level 15. False
// when there is no map, or no position and no region.
bool QMapShowStartView(void* map, const std::optional<tamor_platform::LocationFix>& position);
