/*
 * Settles which data a command runs on and where it stands. PrepareAppData first decides whether
 * the folders' data is used, refused or written anew, then, if a position is wanted and none is
 * set, takes it from the first POI of the region concerned. That position passes from
 * RegionFirstPoi, in GCJ-02 degrees, through StandingAtFirstPoi, which turns it into a WGS-84
 * "fix:" text. The region model is costly to have twice, so one just generated is used again for
 * the position.
 */
#include "cli/FirstPoi.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "engine/guidance/util/CoordTransform.h"
#include "tools/datagen/PoiModel.h"
#include "tools/datagen/RouteDataWriter.h"

namespace tamor_cli {

// The model keeps coordinates as whole hundred-thousandths of a degree: 11640000 becomes 116.4.
// Without a POI lon and lat are left as they were.
bool RegionFirstPoi(const tamor_datagen::RegionModel& region, double* lon, double* lat) {
    tamor_datagen::ModelPoi first;
    if (!tamor_datagen::PoiModel(region).FirstPoi(&first)) return false;
    *lon = first.view.x / 100000.0;
    *lat = first.view.y / 100000.0;
    return true;
}

bool RegionFirstPoi(const std::string& size, uint64_t seed, double* lon, double* lat) {
    tamor_datagen::RegionModel region;
    return tamor_datagen::GenerateRegion(size, seed, &region) && RegionFirstPoi(region, lon, lat);
}

// why is written without a null test, so it must point to a string; source changes only on
// success.
bool StandingAtFirstPoi(const tamor_datagen::RegionModel& region, std::string* source, std::string* why) {
    double x = 0, y = 0;
    if (!RegionFirstPoi(region, &x, &y)) {
        *why = "the region has no POI to stand at";
        return false;
    }
    double lon = 0, lat = 0;
    if (navi::NE_CoordTransform("gcj02ll", "wgs84ll", x, y, &lon, &lat) != 0) {
        *why = "the first POI's position cannot be turned into WGS-84";
        return false;
    }
    char text[64];
    std::snprintf(text, sizeof text, "fix:%.6f,%.6f", lon, lat);
    *source = text;
    return true;
}

bool PrepareAppData(const char* command, const MapFolders& folders, bool generate, const std::string& size,
                    uint64_t seed, bool standAtFirstPoi, std::string* location, std::string* why, bool sizeGiven,
                    bool seedGiven) {
    struct stat st {};
    std::optional<tamor_datagen::RegionModel> model;
    // The cfg folder in the package stands for the data as a whole: if it exists, the folders
    // count as holding some, complete or not.
    const bool holdsData = stat((folders.package + "/cfg").c_str(), &st) == 0;
    std::string heldSize;
    uint64_t heldSeed = 0;
    // A generation that was interrupted left data without its mark: it is
    // not used, it is written again.
    std::string cut;
    // The reason goes into cut and is dropped, because an incomplete generation is no error here
    // but a cause to write again. Without generate the same check, just below, fills why and ends
    // the call.
    const bool interrupted = generate && holdsData && !CheckAppDataWhole(folders, &cut);
    // Folders used as found must hold a whole generation.
    if (!generate && !CheckAppDataWhole(folders, why)) return false;
    if (interrupted)
        std::fprintf(stderr, "tamor-navi %s: %s holds an interrupted data generation: generating again\n", command,
                     folders.docs.c_str());
    // Only what the caller gave is compared. With seed 1 in the folders, a given seed of 2 is
    // refused, while a seed of 2 that is just the default lets the data be used. Data whose stamp
    // cannot be read is not refused here.
    if (generate && holdsData && !interrupted && (sizeGiven || seedGiven) &&
        tamor_datagen::RouteDataStampRegion(folders.NaviRoot(), &heldSize, &heldSeed) &&
        ((sizeGiven && heldSize != size) || (seedGiven && heldSeed != seed))) {
        *why = folders.docs + " already holds the " + heldSize + " region of seed " + std::to_string(heldSeed) +
               ", not the " + size + " region of seed " + std::to_string(seed) +
               " asked for (give a new --data folder, or the same --size and --seed)";
        return false;
    }
    if (generate && (!holdsData || interrupted)) {
        std::fprintf(stderr, "tamor-navi %s: generating the %s region into %s\n", command, size.c_str(),
                     folders.docs.c_str());
        model.emplace();
        if (!tamor_datagen::GenerateRegion(size, seed, &*model)) {
            *why = "the region " + size + " cannot be made";
            return false;
        }
        AppDataReport report;
        if (!WriteAppData(folders, *model, &report, why)) return false;
    }
    const char* setting = std::getenv("TAMOR_LOCATION_SOURCE");
    // A position already given, or a TAMOR_LOCATION_SOURCE that is not empty, wins over the first
    // POI; a variable set to an empty text counts as unset.
    if (!standAtFirstPoi || !location->empty() || (setting && *setting)) return true;
    // No model means that data already there is being used. Its region is made again from the size
    // and seed in its stamp, which may differ from the ones passed in, so that the position lies
    // within that data.
    if (!model) {
        std::string regionSize = size;
        uint64_t regionSeed = seed;
        tamor_datagen::RouteDataStampRegion(folders.NaviRoot(), &regionSize, &regionSeed);
        model.emplace();
        if (!tamor_datagen::GenerateRegion(regionSize, regionSeed, &*model)) {
            *why = "the region " + regionSize + " cannot be made";
            return false;
        }
    }
    return StandingAtFirstPoi(*model, location, why);
}

}  // namespace tamor_cli
