/*
 * Resolves the map folders from a command's options, fills them where needed and checks that what
 * they hold fits together. PrepareMapFolders takes the folders, size and seed that
 * MapFolderOptions yields. RoadStateRegionSize builds on FolderRegionSize, which recognises a
 * generated region by comparing the bound of the first catalogue record with that of each known
 * size. RefuseCutAppData wraps CheckAppDataWhole and prints its reason.
 */
#include "cli/MapFolders.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "cli/Text.h"
#include "framework/mapdata/catalog/QVDCDirectory.h"
#include "tools/datagen/CatalogWriter.h"
#include "tools/datagen/GenerationStamp.h"

namespace tamor_cli {

OptionSpec& DeclareMapFolderOptions(OptionSpec& spec) {
    return spec.Value("docs", "DIR", "the Documents folder: offline packages vmp/h/ and vmp/l/, tmp/, navi/")
        .Value("package", "DIR", "the application package: catalogue and style in cfg/h/ and cfg/l/")
        .Value("data", "DIR", "one folder for both (the same as --docs DIR --package DIR)")
        .Value("size", "SIZE",
               "the region written into folders without map data: tiny, city or province (default tiny)")
        .Value("seed", "N", "the region's seed (default 1)");
}

int MapFolderOptions(const OptionSpec& spec, const Args& a, MapFolders* out, std::string* size, uint64_t* seed) {
    // Zero or more is an exit code to hand back; -1 means the size and seed were read and the
    // folders come next.
    if (const int r = RegionOption(spec, a, size, seed); r >= 0) return r;
    if (a.Has("data")) {
        if (a.Has("docs") || a.Has("package")) return UsageError(spec, "give either --data or --docs and --package");
        if (a.Get("data").empty()) return UsageError(spec, "--data takes a folder");
        // One folder plays both parts, so the catalogue and the offline packages lie side by side
        // under it.
        out->docs = out->package = a.Get("data");
        return -1;
    }
    if (!a.Has("docs") || !a.Has("package"))
        return UsageError(spec, "the map folders are required: --data DIR, or --docs DIR and --package DIR");
    if (a.Get("docs").empty() || a.Get("package").empty()) return UsageError(spec, "--docs and --package take folders");
    out->docs = a.Get("docs");
    out->package = a.Get("package");
    return -1;
}

bool PrepareMapFolders(const char* command, const MapFolders& folders, const std::string& size, uint64_t seed,
                       Progress& progress, bool* wrote) {
    std::string why;
    const bool ready = tamor_devkit::EnsureMapFolders(folders, size, seed, wrote, &why,
                                                      [&progress](const std::string& s) { progress.Say(s); });
    // Ends the progress output before an error goes to standard error, so that the two do not run
    // together; done on success as well.
    progress.Done();
    if (!ready) std::fprintf(stderr, "tamor-navi %s: %s\n", command, why.c_str());
    return ready;
}

std::string FolderRegionSize(const std::string& cfgFolder) {
    std::error_code ec;
    std::string folder = cfgFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    if (!std::filesystem::exists(folder + tamor_datagen::kDirectoryFileName, ec)) return "";
    _tamor_framework::CQVDCDirectory directory;
    // A catalogue that fails to load or has no records is treated like one of no generated region;
    // the check also guards the access to record 0.
    if (!directory.Load(FromUtf8(folder)) || directory.GetRecords().GetSize() == 0) return "";
    const _tamor_vi::CVRect& b = directory.GetRecords()[0].bound;
    for (const char* size : {"tiny", "city", "province"}) {
        int left = 0, bottom = 0, right = 0, top = 0;
        if (!tamor_datagen::RegionCountryBound(size, &left, &bottom, &right, &top)) continue;
        // The country grows over its cities, whose corners the conversion
        // bends a little: a twentieth of the region's size apart at most.
        const long long slack = std::max(right - left, top - bottom) / 20;
        // All four edges must agree within the slack: a bound 2000 wide and 1000 high allows 2000
        // / 20 = 100 units on each edge. The sizes are tried in order and the first match wins.
        auto near = [slack](long long a, long long c) { return std::llabs(a - c) <= slack; };
        if (near(b.left, left) && near(b.right, right) && near(b.bottom, bottom) && near(b.top, top)) return size;
    }
    return "";
}

bool RoadStateRegionSize(const Args& a, const std::string& cfgFolder, std::string* size, std::string* why) {
    std::error_code ec;
    std::string folder = cfgFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    // With no catalogue yet, *size keeps the value the caller put there.
    if (!std::filesystem::exists(folder + tamor_datagen::kDirectoryFileName, ec)) return true;
    const std::string own = FolderRegionSize(folder);
    if (own.empty()) {
        *why = folder + ": the catalogue is of no generated region; its road states cannot be written";
        return false;
    }
    // Only a --size actually given can conflict; without it the folder's own size replaces the
    // default.
    if (a.Has("size") && a.Get("size") != own) {
        *why = folder + " holds the " + own + " region, not the " + a.Get("size") + " region of --size";
        return false;
    }
    *size = own;
    return true;
}

bool CheckAppDataWhole(const MapFolders& folders, std::string* why) {
    // The map packages of the Documents folder are a generation of their own.
    for (int dpi : {160, 240})
        if (!tamor_datagen::GenerationWhole(folders.VmpStamp(dpi), why)) {
            *why += " (tamor-navi appdata gen)";
            // One stamp that is not whole is enough to refuse, whatever the other resolution
            // holds.
            return false;
        }
    std::error_code ec;
    // A package without cfg holds no data yet, so a missing mark there is no sign of a cut run.
    if (!std::filesystem::exists(std::filesystem::path(folders.package) / "cfg", ec)) return true;
    if (tamor_devkit::AppDataComplete(folders)) return true;
    *why = folders.package + " holds an interrupted data generation (no " + tamor_devkit::kAppDataCompleteMark +
           "): write the data again (tamor-navi appdata gen)";
    return false;
}

bool RefuseCutAppData(const std::string& command, const std::string& docs, const std::string& package) {
    MapFolders folders;
    folders.docs = docs;
    folders.package = package;
    std::string cut;
    if (CheckAppDataWhole(folders, &cut)) return true;
    std::fprintf(stderr, "tamor-navi %s: %s\n", command.c_str(), cut.c_str());
    return false;
}

}  // namespace tamor_cli
