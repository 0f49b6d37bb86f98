#pragma once
// The application's data set from one generated region, where the
// application keeps it (app_data_layout.md): the Documents folder's map
// packages, route, search and road-state data, and the application
// package's catalogue and style, shipped data configuration, country-wide
// search files, district file and page images. `appdata gen` adds the
// replay drive; tests use the rest as it is.
#include <cstddef>
#include <functional>
#include <string>

#include "tools/datagen/RegionModel.h"

namespace tamor_datagen {

struct AppDataFolders {
    std::string docs;
    std::string package;

    // "h/" at 180 dpi and above, else "l/": the data manager's rule, so the
    // map and the downloads share the folder.
    static std::string Density(int dpi);
    std::string CfgRoot(int dpi) const;  // PACKAGE/cfg/<density>/ (also the style folder)
    std::string VmpRoot(int dpi) const;  // DOCS/vmp/<density>/ (also the import folder)
    // The stamp of the map packages in VmpRoot(dpi): which generation wrote
    // them, and whether it finished (GenerationStamp.h).
    std::string VmpStamp(int dpi) const;
    std::string TmpRoot() const;   // DOCS/tmp/
    std::string NaviRoot() const;  // DOCS/navi/
};

// The map data and the default style of both densities; false with why.
bool WriteAppMapFolders(const AppDataFolders& folders, const RegionModel& model, std::string* why,
                        const std::function<void(const std::string&)>& progress = {});

// What WriteAppDataSet wrote.
struct AppDataSetReport {
    std::size_t routeDistricts = 0;   // route data files besides the mesh index
    std::size_t searchProvinces = 0;  // provinces of search data
    std::size_t roadStateTiles = 0;
    std::size_t mapPackages = 0;  // city packages per density, the overview package included
};

// Into NaviRoot() only: the route data under the logic layer's names with
// the junction pictures, the search data with the segmenter's models, and
// the road-state files; report gets their counts. false with why.
bool WriteAppNaviData(const AppDataFolders& folders, const RegionModel& model, AppDataSetReport* report,
                      std::string* why, const std::function<void(const std::string&)>& progress = {});

// The map data and the default style in both densities, and in NaviRoot()
// the route data under the logic layer's names, the search data in the
// province folders the search family names and the road-state files; the
// application package's own files. Written whatever the folders hold; false
// with why.
bool WriteAppDataSet(const AppDataFolders& folders, const RegionModel& model, AppDataSetReport* report,
                     std::string* why, const std::function<void(const std::string&)>& progress = {});

}  // namespace tamor_datagen
