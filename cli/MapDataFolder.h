#pragma once
// The map data folder of a generated region as `mapdata gen` writes it:
// cfg/ with the catalogue files, and empty vmp/, tmp/ and import/. Commands
// that need such a folder write it when it is missing.
#include <string>

#include "tools/datagen/CatalogWriter.h"
#include "tools/datagen/RegionModel.h"

namespace tamor_cli {

// Writes the folder; false with why.
bool WriteMapDataFolder(const tamor_datagen::RegionModel& model, const std::string& dir,
                        tamor_datagen::Catalog* catalog, std::string* why);

}  // namespace tamor_cli
