#pragma once
// Offline data packages of a generated region, as the data file server
// holds them, and Documents folders of the phone in a known state.
//
// WriteDataPackages writes one package per province (id = route district
// number; 0 the country-wide package) into a server tree below a folder:
//
//   p<id>/base/  types 0-4, 10, 11    p<id>/t5/ .. p<id>/t8/, p<id>/t12/  types 5-8, 12
//   <fn>         the type-9 file of package 0 (served from the root)
//   TamorNavi.apk                     the application package
//   packages.json                     what the tree holds (below)
//
// Each package carries the files of the application's data set (what
// `appdata gen` writes for the same region), under the names their readers
// open in navi/<id>/ and in the map-package folder; "dv" is the data
// version the version check reads from each file's header:
//   package 0   0.rp (type 0, the mesh index), synterm.dat (5), stopword.dat
//               (6), dict.model, name.model, userDict.model (0), 0.rs (12),
//               quanguo.dat (4, the overview map package), common_res.dat (9)
//   province N  N.rp (0), N.poi (1), N_d.poi and N_1.poi (2), N.gd (3, where
//               the district has junction pictures), N.rs (11), the map
//               package of each city, "<spelling>.dat" as the map engine
//               names it (4, "rn" "<code>_<city id>.dat", which gives the
//               data manager the city id; the overview's "rn" its own name),
//               and per city a speech file "<code>_sp_<city id>.dat" (10,
//               search header of format "2.0.0")
// The speech files and common_res.dat hold random bytes: no part of the
// system reads them. The first district's province is served as it was
// before its POI update: N_d.poi and N_1.poi are its announced update.
//
// packages.json (UTF-8): {"cv", "provinces": [{"id", "name", "pv", "pn",
// "sz", "ub", "u1" .. "u5", "bl": [files], "update": {"pv", "pn", "sz",
// "fl": [files]}}], "app": {"fn", "v", "vc", "s", "m", "d", "i"}}, a file
// being {"t" (number), "fn", "sn", "rn" (type 4), "dv", "m", "fs"} as the
// update service's replies carry it. The URL parts are relative to the
// server's base URL.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/datagen/RegionModel.h"

struct cJSON;

namespace tamor_datagen {

struct PackageFile {
    int type = 0;
    std::string fn, sn, rn, dv, md5;
    uint32_t size = 0;
};

struct ProvincePackage {
    int id = 0;
    std::string name;  // UTF-8
    std::string version;
    int poiCount = 0;
    std::string urlPaths[6];  // "ub", "u1" .. "u5", relative to the server's base URL
    std::vector<PackageFile> baseFiles;
    bool hasUpdate = false;
    std::string updateVersion;
    int updatePoiCount = 0;
    std::vector<PackageFile> updateFiles;

    uint32_t BaseSize() const;
    uint32_t UpdateSize() const;
};

struct AppPackage {
    std::string fileName = "TamorNavi.apk";
    std::string version;
    int codeVersion = 0;
    uint32_t size = 0;
    std::string md5;
    std::string date;
    std::string description;  // UTF-8
};

struct DataPackages {
    std::string dataVersion;  // "cv" of the data set
    std::vector<ProvincePackage> provinces;
    AppPackage app;

    const ProvincePackage* Province(int id) const;
};

constexpr char kPackagesJsonName[] = "packages.json";
// The completion stamp of the tree (see GenerationStamp.h).
constexpr char kPackagesStampName[] = "packages.stamp";
// The versions the generator writes: the data set, the pending update,
// and the one a damaged fixture file carries.
constexpr char kPackageDataVersion[] = "20230601";
constexpr char kPackageUpdateVersion[] = "20230901";
constexpr char kStaleDataVersion[] = "20220101";
// Above the code version any build reports (1), so the package is new.
constexpr int kPackageAppCodeVersion = 1000000;

// The city id of an area band of a district: district * 100 + band.
int AreaCityId(int district, int band);
// A file list as the update service's replies carry it (a new cJSON array).
cJSON* FileListJson(const std::vector<PackageFile>& files);
// Where a file of a province lies in the server tree, relative to its root.
std::string ServerPath(const ProvincePackage& province, const PackageFile& file);

// Writes the server tree of the region below dir (created when missing);
// false with a message (path and reason) on failure. dataSetDocs: a
// Documents folder the application's data set of the same region was just
// written into, whose files the packages take; empty: they are written
// (into a folder below dir that is removed afterwards).
bool WriteDataPackages(const RegionModel& model, const std::string& dir, DataPackages* out, std::string* error,
                       const std::string& dataSetDocs = "");
// Reads dir/packages.json; false with the reason, also for a tree whose
// writing was cut.
bool ReadDataPackages(const std::string& dir, DataPackages* out, std::string* error);

enum class FixtureState {
    Fresh,  // nothing downloaded, no file lists
    Mixed,  // package 0 side-loaded, first province complete with its update
            // announced, second partly downloaded, third with a file of a wrong data version
};
// "fresh" or "mixed"; false for another name.
bool ParseFixtureState(const std::string& name, FixtureState* out);

struct FixtureReport {
    std::vector<std::string> lines;  // what was written, one line per province touched
};

// Writes a Documents folder: "naviDataCfg.dat" listing provinces 0 to 33
// (each package with the size the data service announces for it) and, for
// mixed, the files of the packages in their states (map packages in the
// high-density folder "vmp/h/"). serverUrl becomes each province's "u0".
// Needs packages written by WriteDataPackages (mixed: of three districts or
// more).
bool WriteDocumentsFixture(const std::string& packagesDir, const std::string& docs, FixtureState state,
                           const std::string& serverUrl, FixtureReport* report, std::string* error);

// The "naviDataCfg.dat" an application package ships: provinces 0 to 33,
// each package written by WriteDataPackages into packagesDir (the
// country-wide base package, id 0, among them) complete with its base
// files, the others with nothing downloaded; no server URL. Written to path
// (its folders made); false with a message.
bool WritePackageDataCfg(const std::string& packagesDir, const std::string& path, std::string* error);

// The text of a side-loaded "navi/<id>/<id>.cfg" for a package: its name
// and base files, every file complete; serverUrl becomes its "u0". Empty
// when memory is out.
std::string SideLoadedProvinceText(const ProvincePackage& p, const std::string& serverUrl);

}  // namespace tamor_datagen
