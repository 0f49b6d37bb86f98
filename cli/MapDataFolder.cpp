/*
 * Writes a region's catalogue under cfg and then makes the other data folders beside it, stopping
 * at the first step that fails.
 */
#include "cli/MapDataFolder.h"

#include <filesystem>
#include <system_error>

namespace tamor_cli {

bool WriteMapDataFolder(const tamor_datagen::RegionModel& model, const std::string& dir,
                        tamor_datagen::Catalog* catalog, std::string* why) {
    if (!tamor_datagen::BuildCatalog(model, catalog, why) ||
        !tamor_datagen::WriteCatalogFiles(*catalog, dir + "/cfg", why))
        return false;
    for (const char* sub : {"vmp", "tmp", "import"}) {
        std::error_code ec;
        // A folder already there gives false with no error, so ec decides.
        if (!std::filesystem::create_directories(dir + "/" + sub, ec) && ec) {
            *why = dir + "/" + sub + ": " + ec.message();
            return false;
        }
    }
    return true;
}

}  // namespace tamor_cli
