#include "tools/datagen/AppDataWriter.h"

#include <filesystem>
#include <system_error>

#include "engine/userdata/data_manager/src/navi_engine_data_path.h"
#include "tools/datagen/CatalogStorageWriter.h"
#include "tools/datagen/CatalogWriter.h"
#include "tools/datagen/DataFile.h"
#include "tools/datagen/DataPackageWriter.h"
#include "tools/datagen/DistrictFileWriter.h"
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
    fs::remove_all(packages, ec);
    DataPackages written;
    const bool ok = WriteDataPackages(model, packages, &written, why) &&
                    WritePackageDataCfg(packages, package + "naviDataCfg.dat", why);
    fs::remove_all(packages, ec);
    if (!ok) return false;
    static const char* const kPlaceholders[][2] = {{"CMRequire.dat", "placeholder: no part of the system reads it\n"},
                                                   {"VerDatset.dat", "placeholder: no part of the system reads it\n"}};
    for (const auto& p : kPlaceholders) {
        if (!WriteDataFile(package + p[0], std::string(p[1]), why)) return false;
    }
    return true;
}

}  // namespace

std::string AppDataFolders::Density(int dpi) {
    using namespace navi_engine_data_manager;
    return DensityFolderName(DensityClassForDpi(dpi));
}
std::string AppDataFolders::CfgRoot(int dpi) const { return Trim(package) + "/cfg/" + Density(dpi); }
std::string AppDataFolders::VmpRoot(int dpi) const { return Trim(docs) + "/vmp/" + Density(dpi); }
std::string AppDataFolders::TmpRoot() const { return Trim(docs) + "/tmp/"; }
std::string AppDataFolders::NaviRoot() const { return Trim(docs) + "/navi/"; }

bool WriteAppMapFolders(const AppDataFolders& folders, const RegionModel& model, std::string* why,
                        const std::function<void(const std::string&)>& progress) {
    Catalog catalog;
    const MapDataTargets targets{{folders.CfgRoot(160), folders.CfgRoot(240)},
                                 {folders.VmpRoot(160), folders.VmpRoot(240)},
                                 {folders.TmpRoot(), folders.NaviRoot()}};
    if (!WriteMapData(model, targets, &catalog, why, MapPackages::Written, progress)) return false;
    for (const std::string& cfg : targets.cfgDirs) {
        if (progress) progress("writing the default style into " + cfg);
        std::string error;
        if (!WriteDefaultStyleSet(cfg, &error)) {
            *why = cfg + ": " + error;
            return false;
        }
    }
    return true;
}

bool WriteAppDataSet(const AppDataFolders& folders, const RegionModel& model, AppDataSetReport* report,
                     std::string* why, const std::function<void(const std::string&)>& progress) {
    AppDataSetReport rep;
    if (!WriteAppMapFolders(folders, model, why, progress)) return false;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folders.VmpRoot(240), ec))
        if (e.path().extension() == ".dat") ++rep.mapPackages;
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
    if (!WriteSearchData(pois, navi, SearchDataOptions(), &search, why,
                         [progress](const std::string& what) {
                             if (progress) progress(what);
                         }) ||
        !WriteSegmenterModels(pois, navi, nullptr, why))
        return false;
    rep.searchProvinces = search.provinces.size();
    if (progress) progress("writing the road-state files into " + navi);
    if (!WriteRegionRoadStates(model, navi, &rep.roadStateTiles, why)) return false;
    if (!WritePackageFiles(folders, model, why, progress)) return false;
    if (report) *report = rep;
    return true;
}

}  // namespace tamor_datagen
