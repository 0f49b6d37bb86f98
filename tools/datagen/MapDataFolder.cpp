/*
 * Produces the data of a generated region in a fixed order: catalogue in memory, folders,
 * packages, and the catalogue files at the end. The packages come before the catalogue files
 * because their byte sizes are entered into the catalogue. The flat-folder variant wraps the same
 * steps between opening and closing a stamp, which readers check through MapDataWhole. Each step
 * stops the run at its first failure and leaves the reason in why.
 */
#include "tools/datagen/MapDataFolder.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

#include "tools/datagen/CityMapPackage.h"
#include "tools/datagen/DataFile.h"
#include "tools/datagen/GenerationStamp.h"

namespace tamor_datagen {

namespace {

// create_directories also returns false for a folder that already exists, so the error code
// decides whether it failed. The reason is written through why directly, which therefore must not
// be null.
bool MakeDirs(const std::vector<std::string>& dirs, std::string* why) {
    for (const std::string& d : dirs) {
        std::error_code ec;
        if (!std::filesystem::create_directories(d, ec) && ec) {
            *why = d + ": " + ec.message();
            return false;
        }
    }
    return true;
}

bool WritePackages(const RegionModel& model, const std::vector<std::string>& dirs, Catalog* catalog, bool write,
                   std::string* why, const std::function<void(const std::string&)>& progress) {
    const MapUnitSource source(model);
    std::map<int, int> sizes;
    auto one = [&](const CityMapPackageSpec& spec, const std::string& name) {
        if (progress) progress("map package " + name);
        std::vector<unsigned char> bytes;
        if (!BuildCityMapPackage(source, spec, &bytes, why)) {
            *why = name + ": " + *why;
            return false;
        }
        // The size is noted before the write test, so SizesOnly still builds each package in
        // memory but leaves the disk alone.
        sizes[spec.cityId] = static_cast<int>(bytes.size());
        if (!write) return true;
        for (const std::string& dir : dirs)
            if (!WriteDataFile(dir + "/" + name + ".dat", bytes, why)) return false;
        return true;
    };
    for (const CatalogRecord& p : catalog->country.children)
        for (const CatalogRecord& city : p.children)
            if (!one(CatalogCityPackageSpec(city), city.spelling)) return false;
    // The overview package goes through the same steps after the cities, so its size is in the map
    // as well when the sizes are handed to the catalogue.
    if (!one(OverviewPackageSpec(source), kOverviewPackageName)) return false;
    SetCatalogPackageSizes(catalog, sizes);
    return true;
}

}  // namespace

bool WriteMapData(const RegionModel& model, const MapDataTargets& targets, Catalog* catalog, std::string* why,
                  MapPackages packages, const std::function<void(const std::string&)>& progress) {
    if (!BuildCatalog(model, catalog, why)) return false;
    if (!MakeDirs(targets.vmpDirs, why) || !MakeDirs(targets.emptyDirs, why)) return false;
    if (packages != MapPackages::None &&
        !WritePackages(model, targets.vmpDirs, catalog, packages == MapPackages::Written, why, progress))
        return false;
    // Has to follow WritePackages, which changes the catalogue; written earlier, the files would
    // lack the package sizes.
    for (const std::string& cfg : targets.cfgDirs)
        if (!WriteCatalogFiles(*catalog, cfg, why)) return false;
    return true;
}

bool WriteMapDataFolder(const RegionModel& model, const std::string& dir, Catalog* catalog, std::string* why,
                        MapPackages packages, const std::function<void(const std::string&)>& progress) {
    // New packages beside an older catalogue are no map data: the stamp
    // says unfinished until the last file is written.
    const std::string stamp = dir + "/" + kMapDataStampName;
    // The && chain carries the order: when a step fails, FinishGeneration is not reached and the
    // stamp is not completed.
    return BeginGeneration(stamp, why) &&
           WriteMapData(model, {{dir + "/cfg"}, {dir + "/vmp"}, {dir + "/tmp", dir + "/import"}}, catalog, why,
                        packages, progress) &&
           FinishGeneration(stamp,
                            "tamor-navi map data generator\nregion " + model.size.name + " seed " +
                                std::to_string(model.seed) + "\n",
                            why);
}

bool MapDataWhole(const std::string& dir, std::string* why) {
    return GenerationWhole(dir + "/" + kMapDataStampName, why);
}

}  // namespace tamor_datagen
