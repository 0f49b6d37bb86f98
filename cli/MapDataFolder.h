#pragma once
// The map data folder writer of tools/datagen under the commands' names.
#include "tools/datagen/MapDataFolder.h"

namespace tamor_cli {

using tamor_datagen::MapDataTargets;
using tamor_datagen::MapPackages;
using tamor_datagen::WriteMapData;
using tamor_datagen::WriteMapDataFolder;

}  // namespace tamor_cli
