#pragma once
// The map data folder of a generated region as `mapdata gen` writes it:
// cfg/ with the catalogue files, and empty vmp/, tmp/ and import/. Commands
// that need such a folder write it when it is missing.
#include <functional>
#include <string>
#include <vector>

#include "tools/datagen/CatalogWriter.h"
#include "tools/datagen/RegionModel.h"

namespace tamor_datagen {

// What becomes of the offline packages: none at all, only their sizes in
// the directory, or the packages in vmp/ (every city's ".dat" and the
// overview package) with their sizes.
enum class MapPackages { None, SizesOnly, Written };

// Where the parts go: the catalogue files into every cfg folder, the
// offline packages into every vmp folder (built once), and the other
// folders made empty.
struct MapDataTargets {
    std::vector<std::string> cfgDirs;
    std::vector<std::string> vmpDirs;
    std::vector<std::string> emptyDirs;
};

// Writes the parts; false with why. progress (may be null) hears of each
// package.
bool WriteMapData(const RegionModel& model, const MapDataTargets& targets, Catalog* catalog, std::string* why,
                  MapPackages packages = MapPackages::None,
                  const std::function<void(const std::string&)>& progress = {});

// The completion stamp of the flat folder (GenerationStamp.h): the region
// written. Written last.
constexpr char kMapDataStampName[] = "mapdata.stamp";

// The flat folder: DIR/cfg, DIR/vmp, and empty DIR/tmp and DIR/import, the
// stamp last.
bool WriteMapDataFolder(const RegionModel& model, const std::string& dir, Catalog* catalog, std::string* why,
                        MapPackages packages = MapPackages::None,
                        const std::function<void(const std::string&)>& progress = {});

// For readers: false, with why, when the flat folder dir holds a generation
// that was cut; true otherwise.
bool MapDataWhole(const std::string& dir, std::string* why);

}  // namespace tamor_datagen
