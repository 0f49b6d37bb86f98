#pragma once
// The map's folders as the application lays them out, for the map commands:
// the Documents folder holds the offline packages by screen density
// (vmp/h/, vmp/l/), the temporary stores (tmp/) and the navigation data
// (navi/); the application package holds the catalogue files and
// the style by density (cfg/h/, cfg/l/). One flat folder may be both at
// once. Where the folders hold no map data they are written from a
// generated region. tools/datagen/map_folders_layout.md writes this down.
#include <cstdint>
#include <functional>
#include <string>

#include "tools/datagen/AppDataWriter.h"
#include "tools/datagen/RegionModel.h"
#include "vi/vos/vbase/VBundle.h"

namespace tamor_devkit {

// The folders and their parts (density, cfg, vmp, tmp and navi roots) as
// tools/datagen lays them out.
struct MapFolders : tamor_datagen::AppDataFolders {
    // The map control's start-up bundle for a view of width x height pixels
    // at dpi, with the application's cache limits.
    _tamor_vi::CVBundle InitBundle(int width, int height, int dpi) const;
};

// Writes the region's map data where the folders hold none (both densities,
// with the default style); true when they hold it afterwards, false with
// why. wrote says whether anything was written. progress may be null.
bool EnsureMapFolders(const MapFolders& folders, const std::string& size, uint64_t seed, bool* wrote, std::string* why,
                      const std::function<void(const std::string&)>& progress = {});

// The file EnsureMapFolders puts into the package folder once it has written
// the map data: the region they were written from ("region city seed 1").
constexpr char kMapRegionFileName[] = "mapdata.region";

// The region the folders' map data were written from, as EnsureMapFolders
// recorded it. false when the folders carry no readable record (map data
// written by other means, or before the record was kept).
bool MapFoldersRegion(const MapFolders& folders, std::string* size, uint64_t* seed);

// The file WriteAppData puts into the package folder when the whole data set
// is written (removed first): a folder without it holds an interrupted
// generation.
constexpr char kAppDataCompleteMark[] = "appdata.complete";
bool AppDataComplete(const MapFolders& folders);

// What WriteAppData wrote.
struct AppDataReport {
    std::size_t routeDistricts = 0;   // route data files besides the mesh index
    std::size_t searchProvinces = 0;  // provinces of search data
    std::size_t roadStateTiles = 0;
    std::size_t mapPackages = 0;  // city packages per density, the overview package included
    std::size_t replayFixes = 0;  // fixes of the replay drive (gpstest.txt)
};

// The application's whole data set from one region: the map data and the
// default style in both densities (as EnsureMapFolders writes them), and in
// NaviRoot() the route data under the logic layer's names, the search data
// in the province folders the search family names and the road-state
// files; in the package the replay drive (gpstest.txt, sensortest.txt,
// nematest.txt) and the channel file. Written whatever the folders hold.
// false with why.
bool WriteAppData(const MapFolders& folders, const tamor_datagen::RegionModel& model, AppDataReport* report,
                  std::string* why, const std::function<void(const std::string&)>& progress = {});

}  // namespace tamor_devkit
