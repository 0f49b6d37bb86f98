#pragma once
// Writes the level-0 road network of a region model as OpenStreetMap XML:
// nodes in WGS-84, ways with their highway class, name, oneway and the speed
// limit their class implies, turn rules as restriction relations.
#include <string>

#include "tools/datagen/RegionModel.h"

namespace tamor_datagen {

bool WriteOsm(const RegionModel& model, const std::string& path, std::string* error);

}  // namespace tamor_datagen
