/*
 * Builds the application's whole data set from one region model, in two places: the package folder
 * and the documents folder. WriteAppDataSet runs the stages in a fixed order: the map folders,
 * then the navigation data, then the package files. The last stage copies files out of folders
 * that have to be filled by then, so it cannot move forward. The paths come from AppDataFolders,
 * and the first stage that fails ends the run with its reason in why. The stamp in each density
 * folder carries the package names from one generation to the next.
 */
#include "tools/datagen/AppDataWriter.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

#include "engine/userdata/data_manager/src/navi_engine_data_path.h"
#include "tools/datagen/CatalogStorageWriter.h"
#include "tools/datagen/CatalogWriter.h"
#include "tools/datagen/DataFile.h"
#include "tools/datagen/DataPackageWriter.h"
#include "tools/datagen/DistrictFileWriter.h"
#include "tools/datagen/GenerationStamp.h"
#include "tools/datagen/MapDataFolder.h"
#include "tools/datagen/PageImageWriter.h"
#include "tools/datagen/PoiModel.h"
#include "tools/datagen/RoadStateWriter.h"
#include "tools/datagen/RouteDataWriter.h"
#include "tools/datagen/SearchDataWriter.h"
#include "tools/datagen/SegmenterModelWriter.h"
#include "tools/datagen/StyleWriter.h"

namespace tamor_datagen {

namespace fs = std::filesystem;

namespace {

// A folder name with one trailing slash removed.
std::string Trim(const std::string& d) {
    // Callers append their own separator, so "data" and "data/" lead to the same path. The size
    // test keeps a bare "/" from becoming empty.
    if (d.size() > 1 && (d.back() == '/' || d.back() == '\\')) return d.substr(0, d.size() - 1);
    return d;
}

// What the application package adds for the application manager's
// install: the indoor style (a copy of the day style, which no map reads)
// in both density folders, the shipped data configuration, the country-wide
// search files (as written into the Documents folder) and two placeholder
// files nothing reads.
bool WritePackageFiles(const AppDataFolders& folders, const RegionModel& model, std::string* why,
                       const std::function<void(const std::string&)>& progress) {
    std::error_code ec;
    for (int dpi : {160, 240}) {
        const std::string cfg = folders.CfgRoot(dpi);
        // mapstyle.sty must already be in the folder, so this runs after WriteAppMapFolders.
        // Overwriting lets a repeated run replace its earlier copy instead of failing.
        fs::copy_file(cfg + "mapstyle.sty", cfg + "indoormap.sty", fs::copy_options::overwrite_existing, ec);
        if (ec) {
            *why = cfg + "indoormap.sty: " + ec.message();
            return false;
        }
    }
    const std::string package = Trim(folders.package) + "/";
    const std::string pub = folders.NaviRoot() + "pub/";
    for (const char* name : {"catalog.dat", "district.dat", "district_city.dat", "district_polygon.dat"}) {
        fs::copy_file(pub + name, package + name, fs::copy_options::overwrite_existing, ec);
        // The message names the target even when it is the source in pub that cannot be read; the
        // system's reason follows it.
        if (ec) {
            *why = package + name + ": " + ec.message();
            return false;
        }
    }
    if (progress) progress("writing the pages' images into " + package);
    if (!WritePageImages(package, why)) return false;
    {
        const std::string terms = ServiceTermsHtml();
        if (!WriteDataFile(package + "ServiceTamor.html", terms, why)) return false;
    }
    if (progress) progress("writing the district file into " + package);
    if (!WriteDistrictFile(model, package + kDistrictFileName, why)) return false;
    if (!WriteCatalogStorage(package + kCatalogStorageFileName, why)) return false;
    if (!WriteMoreCategory(package + kMoreCategoryFileName, why)) return false;
    if (progress) progress("writing the shipped data configuration into " + package);
    // The configuration lists the data packages as the file server holds
    // them; the packages themselves are not part of the application.
    const std::string packages = package + ".datapackages";
    // Clears what an interrupted run may have left, so that old packages cannot mix with the new
    // ones.
    fs::remove_all(packages, ec);
    DataPackages written;
    const bool ok = WriteDataPackages(model, packages, &written, why, folders.docs) &&
                    WritePackageDataCfg(packages, package + "naviDataCfg.dat", why);
    // Runs before ok is tested, so the working folder goes away after a failure too. The outcome
    // of the removal itself is not checked.
    fs::remove_all(packages, ec);
    if (!ok) return false;
    static const char* const kPlaceholders[][2] = {{"CMRequire.dat", "placeholder: no part of the system reads it\n"},
                                                   {"VerDatset.dat", "placeholder: no part of the system reads it\n"}};
    for (const auto& p : kPlaceholders) {
        if (!WriteDataFile(package + p[0], std::string(p[1]), why)) return false;
    }
    return true;
}

// The map packages a generation puts into a density folder are listed in
// the folder's stamp, one "package NAME" line each, also while it is
// unfinished: the next generation removes those it does not write again,
// so that the folder holds the packages of the generation its stamp
// covers, and no other region's beside them.
constexpr char kPackageLine[] = "package ";

// Reads back what PackageLines wrote: "package X" gives "X", and lines without the prefix are
// skipped. A stamp that does not exist gives an empty set, so a first generation has nothing to
// remove.
std::set<std::string> StampedPackages(const std::string& stamp) {
    std::set<std::string> names;
    std::ifstream in(stamp);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, std::strlen(kPackageLine), kPackageLine) == 0)
            names.insert(line.substr(std::strlen(kPackageLine)));
    return names;
}

std::string PackageLines(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += kPackageLine + n + "\n";
    return text;
}

}  // namespace

// Callers append file names directly to the density paths, so the folder name returned here has to
// end in a separator.
std::string AppDataFolders::Density(int dpi) {
    using namespace navi_engine_data_manager;
    return DensityFolderName(DensityClassForDpi(dpi));
}
std::string AppDataFolders::CfgRoot(int dpi) const { return Trim(package) + "/cfg/" + Density(dpi); }
std::string AppDataFolders::VmpRoot(int dpi) const { return Trim(docs) + "/vmp/" + Density(dpi); }
std::string AppDataFolders::TmpRoot() const { return Trim(docs) + "/tmp/"; }
std::string AppDataFolders::NaviRoot() const { return Trim(docs) + "/navi/"; }

std::string AppDataFolders::VmpStamp(int dpi) const { return VmpRoot(dpi) + kMapDataStampName; }

bool WriteAppMapFolders(const AppDataFolders& folders, const RegionModel& model, std::string* why,
                        const std::function<void(const std::string&)>& progress) {
    Catalog catalog;
    const MapDataTargets targets{{folders.CfgRoot(160), folders.CfgRoot(240)},
                                 {folders.VmpRoot(160), folders.VmpRoot(240)},
                                 {folders.TmpRoot(), folders.NaviRoot()}};
    // The packages this generation writes, and those of the earlier ones.
    Catalog planned;
    // The catalogue is planned before anything is written, because the stamps must name the new
    // packages before the first of them appears.
    if (!BuildCatalog(model, &planned, why)) return false;
    std::set<std::string> fresh = {kOverviewPackageName};
    for (const CatalogRecord& p : planned.country.children)
        for (const CatalogRecord& city : p.children) fresh.insert(city.spelling);
    std::set<std::string> earlier[2];
    const int dpis[2] = {160, 240};
    for (int i = 0; i < 2; ++i) {
        const std::string stamp = folders.VmpStamp(dpis[i]);
        earlier[i] = StampedPackages(stamp);
        // The unfinished stamp lists old and new names together, so a run that breaks off loses
        // track of neither. With A and B from before and B and C now, it holds A, B and C; at the
        // end A.dat is removed and the finished stamp holds B and C.
        std::set<std::string> all = earlier[i];
        all.insert(fresh.begin(), fresh.end());
        if (!BeginGeneration(stamp, why, PackageLines(all))) return false;
    }
    if (!WriteMapData(model, targets, &catalog, why, MapPackages::Written, progress)) return false;
    // These are the folders from which WritePackageFiles later copies mapstyle.sty.
    for (const std::string& cfg : targets.cfgDirs) {
        if (progress) progress("writing the default style into " + cfg);
        std::string error;
        if (!WriteDefaultStyleSet(cfg, &error)) {
            *why = cfg + ": " + error;
            return false;
        }
    }
    // Old packages go only after the new data is written, and each folder's stamp is finished only
    // after its own removals. A failure here leaves the names in the unfinished stamp for the next
    // run.
    for (int i = 0; i < 2; ++i) {
        for (const std::string& name : earlier[i]) {
            if (fresh.count(name)) continue;
            const std::string file = folders.VmpRoot(dpis[i]) + name + ".dat";
            std::error_code ec;
            // remove returns false without an error when the file is already gone; that counts as
            // done, and only a real error stops the run.
            if (!std::filesystem::remove(file, ec) && ec) {
                *why = file + ": the earlier generation's package cannot be removed: " + ec.message();
                return false;
            }
        }
        if (!FinishGeneration(folders.VmpStamp(dpis[i]),
                              "tamor-navi map data generator\nregion " + model.size.name + " seed " +
                                  std::to_string(model.seed) + "\n" + PackageLines(fresh),
                              why))
            return false;
    }
    return true;
}

bool WriteAppNaviData(const AppDataFolders& folders, const RegionModel& model, AppDataSetReport* report,
                      std::string* why, const std::function<void(const std::string&)>& progress) {
    // The report must not be null here, unlike in WriteAppDataSet. Its fields are filled stage by
    // stage, so after a failure it may be partly set.
    AppDataSetReport& rep = *report;
    const std::string navi = folders.NaviRoot();
    if (progress) progress("writing the route data into " + navi);
    RouteDataOptions routeOptions;
    routeOptions.logicNames = true;
    RouteDataReport route;
    if (!WriteRouteData(model, navi, routeOptions, &route, why)) return false;
    rep.routeDistricts = route.districts.size();
    if (progress) progress("writing the search data into " + navi);
    const PoiModel pois(model);
    SearchDataReport search;
    // The segmenter models are written only once the search data has succeeded, and both are built
    // from the same pois. The wrapper lets progress be empty.
    if (!WriteSearchData(pois, navi, SearchDataOptions(), &search, why,
                         [progress](const std::string& what) {
                             if (progress) progress(what);
                         }) ||
        !WriteSegmenterModels(pois, navi, nullptr, why))
        return false;
    rep.searchProvinces = search.provinces.size();
    if (progress) progress("writing the road-state files into " + navi);
    return WriteRegionRoadStates(model, navi, &rep.roadStateTiles, why);
}

bool WriteAppDataSet(const AppDataFolders& folders, const RegionModel& model, AppDataSetReport* report,
                     std::string* why, const std::function<void(const std::string&)>& progress) {
    AppDataSetReport rep;
    if (!WriteAppMapFolders(folders, model, why, progress)) return false;
    std::error_code ec;
    // Counted after the old packages are removed, so they do not show up in the number. One
    // density is enough, since both stamps list the same names. If the folder cannot be opened,
    // the count stays 0 and the run goes on.
    for (const auto& e : fs::directory_iterator(folders.VmpRoot(240), ec))
        if (e.path().extension() == ".dat") ++rep.mapPackages;
    if (!WriteAppNaviData(folders, model, &rep, why, progress)) return false;
    if (!WritePackageFiles(folders, model, why, progress)) return false;
    // The caller's report is touched only when every stage has succeeded, and it may be null.
    if (report) *report = rep;
    return true;
}

}  // namespace tamor_datagen
