#pragma once
// The map folders' options of the map commands: the Documents folder
// (--docs), the application package (--package), or the flat --data DIR
// that is both at once (the folders are laid out in devkit/region).
#include <cstdint>
#include <string>

#include "cli/Options.h"
#include "devkit/region/MapFolders.h"

namespace tamor_cli {

using tamor_test::AppDataReport;
using tamor_test::EnsureMapFolders;
using tamor_test::MapFolders;
using tamor_test::WriteAppData;

// Declares --docs, --package and --data (and --size, --seed for the region
// written into empty folders).
OptionSpec& DeclareMapFolderOptions(OptionSpec& spec);
// -1 when out holds the folders (and size, seed the region), else the usage
// error (2): either --data or both --docs and --package.
int MapFolderOptions(const OptionSpec& spec, const Args& a, MapFolders* out, std::string* size, uint64_t* seed);

}  // namespace tamor_cli
