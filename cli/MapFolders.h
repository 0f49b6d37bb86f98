#pragma once
// The map folders' options of the map commands: the Documents folder
// (--docs), the application package (--package), or the flat --data DIR
// that is both at once (the folders are laid out in devkit/region).
#include <cstdint>
#include <string>

#include "cli/Options.h"
#include "devkit/region/MapFolders.h"

namespace tamor_cli {

using tamor_devkit::AppDataReport;
using tamor_devkit::MapFolders;
using tamor_devkit::WriteAppData;

// Declares --docs, --package and --data (and --size, --seed for the region
// written into empty folders).
OptionSpec& DeclareMapFolderOptions(OptionSpec& spec);
// -1 when out holds the folders (and size, seed the region), else the usage
// error (2): either --data or both --docs and --package.
int MapFolderOptions(const OptionSpec& spec, const Args& a, MapFolders* out, std::string* size, uint64_t* seed);

// Application data as a command finds it (--docs and --package): a package
// that holds data (its cfg folder) without the mark of a whole generation
// holds an interrupted one, perhaps over another region's data, and is not
// used. false with why.
bool CheckAppDataWhole(const MapFolders& folders, std::string* why);
// The same for a command on the Documents folder and package given: false
// after printing "tamor-navi COMMAND: why".
bool RefuseCutAppData(const std::string& command, const std::string& docs, const std::string& package);

// The folders' map data, written from the region (size, seed) where they
// hold none, saying what is written on progress, which is done afterwards.
// false after printing "tamor-navi COMMAND: why"; *wrote says whether
// anything was written.
bool PrepareMapFolders(const char* command, const MapFolders& folders, const std::string& size, uint64_t seed,
                       Progress& progress, bool* wrote);

// The size of the generated region whose catalogue lies in cfgFolder (by
// the bound of its country record): "tiny", "city" or "province"; empty
// when the folder holds no catalogue or one of no generated region.
std::string FolderRegionSize(const std::string& cfgFolder);

// The size of the region whose road states belong in a folder that holds the
// catalogue in cfgFolder: the folder's own, refusing (false with why) a
// --size given that differs from it; the size asked for when the folder
// holds no catalogue yet. Another region's road states in a folder would
// never match its roads.
bool RoadStateRegionSize(const Args& a, const std::string& cfgFolder, std::string* size, std::string* why);

}  // namespace tamor_cli
