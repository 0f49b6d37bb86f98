/*
 * Lays out the generated data of a region as a download server's file tree, describes it in
 * packages.json, and fills phone folders and configurations from that description.
 * WriteDataPackages builds one ProvincePackage after another and writes the description after the
 * files it lists. ReadDataPackages turns it back into the same structs, refusing a tree whose
 * stamp is not whole; the fixture and configuration writers start from it. Writing and loading
 * both find a file through ServerPath, so a package's URL parts must be set first. GBK conversions
 * need the code page tables loaded beforehand.
 */
#include "tools/datagen/DataPackageWriter.h"

#include <cJSON.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "engine/guidance/route_plan/offline/data/RPDBTypes.h"
#include "engine/guidance/util/NaviMem.h"
#include "engine/userdata/data_manager/src/navi_engine_data_md5.h"
#include "engine/userdata/data_manager/src/navi_engine_data_path.h"
#include "engine/userdata/data_manager/src/navi_engine_util_manager.h"
#include "engine/userdata/data_manager/src/navi_engine_version_manager.h"
#include "tools/datagen/AppDataWriter.h"
#include "tools/datagen/CatalogWriter.h"
#include "tools/datagen/DataFile.h"
#include "tools/datagen/GenerationStamp.h"
#include "tools/datagen/MapDataFolder.h"
#include "tools/datagen/Rng.h"
#include "tools/datagen/RouteDataWriter.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"

namespace fs = std::filesystem;
namespace dm = navi_engine_data_manager;

namespace tamor_datagen {

namespace {

using Bytes = std::vector<unsigned char>;
using _tamor_vi::CVByteWriter;

constexpr char kPackageCountryName[] = "全国";
constexpr char kCountryCode[] = "all";
constexpr char kCommonFileName[] = "common_res.dat";
constexpr uint32_t kSearchMagic = 0x45534C4F;
// PackagesJson and ReadDataPackages both index this array alongside ProvincePackage::urlPaths, so
// the position ties a key to its part: "ub" goes with "p<id>/base/" and "u5" with "p<id>/t12/".
const char* const kUrlKeys[6] = {"ub", "u1", "u2", "u3", "u4", "u5"};

struct PackageJsonDeleter {
    void operator()(cJSON* j) const { cJSON_Delete(j); }
};
using PackageJsonPtr = std::unique_ptr<cJSON, PackageJsonDeleter>;

bool PackageFail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

bool PackagePut(const std::string& path, const Bytes& bytes, std::string* error) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    if (ec) return PackageFail(error, fs::path(path).parent_path().string() + ": " + ec.message());
    return WriteDataFile(path, bytes, error);
}

bool Get(const std::string& path, Bytes* out, std::string* error) {
    if (!_tamor_vi::VReadWholeFile(path, out)) return PackageFail(error, _tamor_vi::VLastFailure().message);
    return true;
}

// The size is that of the whole file: bytes already in the writer count. A type 10 file of 4096
// bytes is 68 bytes of header and 4028 random ones. Each byte takes one draw, so the length also
// decides how far the shared stream moves on.
void Payload(Rng& rng, std::size_t size, CVByteWriter& w) {
    while (w.Pos() < size) w.U8(static_cast<uint8_t>(rng.Next() >> 56));
}

// The 68-byte header of the search files.
void SearchHeader(CVByteWriter& w, const std::string& format, const std::string& dataVersion) {
    // Three 4-byte numbers and texts of 16, 16 and 24 bytes make the 68. The data version thus
    // starts at 12 + 16 = 28, the offset at which WriteDocumentsFixture overwrites it.
    w.U32(0);  // endian: little
    w.U32(0);
    w.U32(kSearchMagic);
    w.FixedText(format, 16);
    w.FixedText(dataVersion, 16);
    w.FixedText("TAMOR", 24);
}

// A file of the data set a province's package carries, under the name its
// reader opens.
struct ProvinceDataFile {
    int type = 0;
    std::string fn;
    bool poiUpdate = false;  // the POI update: announced as the first district's update
    bool optional = false;   // a district may have none (no direction boards, no junction pictures)
    // Type 4: the data manager's name of the package, "<code>_<city id>.dat",
    // which gives the city id; the overview package's is its own name.
    std::string rn;
};

// Package 0: the mesh index, the country-wide language files of the search
// (synonyms, stop words, the segmenter's models), the road states' index
// and the overview map package; the search's district and category files
// come with the application package, which installs them into navi/pub/.
// A province: its route data, its POI files, its junction pictures, its
// road states and the map package of each of its cities (downloaded under
// the name the map engine reads). The types follow the header each file carries, so
// that the version check reads the form it expects; the segmenter's models
// carry none, as the route data (type 0).
std::vector<ProvinceDataFile> ProvinceDataFiles(int id, const std::string& code, const Catalog& catalog) {
    const std::string n = std::to_string(id);
    if (id == 0)
        return {
            {0, n + ".rp", false, false, ""},
            {5, "synterm.dat", false, false, ""},
            {6, "stopword.dat", false, false, ""},
            {0, "dict.model", false, false, ""},
            {0, "name.model", false, false, ""},
            {0, "userDict.model", false, false, ""},
            {12, n + ".rs", false, false, ""},
            {4, std::string(kOverviewPackageName) + ".dat", false, false, std::string(kOverviewPackageName) + ".dat"}};
    std::vector<ProvinceDataFile> files = {{0, n + ".rp", false, false, ""},   {1, n + ".poi", false, false, ""},
                                           {2, n + "_d.poi", true, false, ""}, {2, n + "_1.poi", true, false, ""},
                                           {3, n + ".gd", false, true, ""},    {11, n + ".rs", false, false, ""}};
    // A map package has two names. With code "xy" and a city of id 301 spelled "abc", fn is
    // "abc.dat", the file read from the map folder, and rn is "xy_301.dat". A code that matches no
    // catalog record adds no map packages and reports nothing.
    for (const CatalogRecord& p : catalog.country.children)
        if (p.spelling == code)
            for (const CatalogRecord& city : p.children)
                files.push_back(
                    {4, city.spelling + ".dat", false, false, code + "_" + std::to_string(city.id) + ".dat"});
    return files;
}

// The data version the version check reads from a file of a type, its
// format checked against the one the check wants; the data set's version
// where the type's header carries none.
bool HeaderDataVersion(const std::string& path, int type, std::string* dv, std::string* error) {
    _tamor_vi::CVString wide;
    _tamor_vi::CVCMMap::Utf8ToString(wide, reinterpret_cast<const unsigned char*>(path.data()),
                                     static_cast<int>(path.size()));
    dm::CNaviEngineVersionManager versions;
    char format[dm::kNeDmHeaderTextSize], data[dm::kNeDmHeaderTextSize];
    uint32_t size = 0;
    const int read = versions.ReadFileVersions(wide, type, format, data, &size);
    // A result of 0 ends the run; 2 is the one after which both header texts are used. Another
    // result falls through to the data set's version, so a file without a header is no error here.
    if (read == 0) return PackageFail(error, path + ": cannot be read");
    const char* expected = dm::NeDmExpectedFormatVersion(type);
    if (read == 2 && expected && std::strcmp(format, expected) != 0)
        return PackageFail(error, path + ": format \"" + format + "\", but a file of type " + std::to_string(type) +
                                      " is checked for \"" + expected + "\"");
    *dv = read == 2 && (expected || type == 3 || type == 7) ? data : kPackageDataVersion;
    // The data configuration holds it as it is, unescaped.
    for (const char c : *dv)
        if (c < 0x20 || c > 0x7E || c == '"' || c == '\\')
            return PackageFail(error, path + ": its data version is no text a file list can hold");
    return true;
}

// The number of POIs the data tools write after a POI file's common header.
int PoiFileCount(const Bytes& bytes) {
    // The count is the 4-byte number right behind the 68-byte header, so 72 bytes is the least
    // that can hold it; a shorter file counts as 0 POIs instead of being read past its end.
    return bytes.size() < 72 ? 0 : static_cast<int>(_tamor_vi::CVByteReader(bytes.data(), bytes.size()).U32At(68));
}

// The files no part of the system reads (the speech files, type 10, and the
// root file, type 9): a payload of random bytes, behind the search header
// of format "2.0.0" for type 10.
Bytes TypedFile(Rng& rng, int type, std::size_t size, const std::string& dataVersion) {
    CVByteWriter w;
    if (type == 10) SearchHeader(w, "2.0.0", dataVersion);
    Payload(rng, size, w);
    return w.Take();
}

// Builds the tree of one province: writes its files and describes them.
class PackageBuilder {
public:
    // Keeps both pointers without owning them, so the package and the error text must outlive the
    // builder. The package's id has to be set before: it goes into the URL parts, "p3/base/" to
    // "p3/t12/" for province 3, and Add needs those for its first path.
    PackageBuilder(const std::string& dir, ProvincePackage* p, std::string* error) : dir_(dir), p_(p), error_(error) {
        for (int i = 0; i < 6; ++i) {
            static const char* const kParts[6] = {"base", "t5", "t6", "t7", "t8", "t12"};
            p_->urlPaths[i] = "p" + std::to_string(p_->id) + "/" + kParts[i] + "/";
        }
    }

    // The record joins the list after the write has succeeded, so a list names no file whose write
    // failed. The list is a parameter because one province can feed two, its base files and its
    // update files, through the same builder.
    bool Add(int type, const std::string& fn, const std::string& sn, const std::string& rn, const std::string& dv,
             const Bytes& bytes, std::vector<PackageFile>* list) {
        PackageFile f;
        f.type = type;
        f.fn = fn;
        f.sn = sn;
        f.rn = rn;
        f.dv = dv;
        f.size = static_cast<uint32_t>(bytes.size());
        char md5[33];
        dm::SampledMd5OfBytes(bytes.data(), bytes.size(), md5);
        f.md5 = md5;
        if (!PackagePut(dir_ + "/" + ServerPath(*p_, f), bytes, error_)) return false;
        list->push_back(f);
        return true;
    }

private:
    std::string dir_;
    ProvincePackage* p_;
    std::string* error_;
};

// ReadFiles hands these objects to the data manager's ParseFileInfo, so the keys must stay the
// ones it reads. "rn" is written for type 4 alone, the type for which ProvinceDataFiles fills it.
cJSON* FileJson(const PackageFile& f) {
    cJSON* o = cJSON_CreateObject();
    cJSON_AddNumberToObject(o, "t", f.type);
    cJSON_AddStringToObject(o, "fn", f.fn.c_str());
    cJSON_AddStringToObject(o, "sn", f.sn.c_str());
    if (f.type == 4) cJSON_AddStringToObject(o, "rn", f.rn.c_str());
    cJSON_AddStringToObject(o, "dv", f.dv.c_str());
    cJSON_AddStringToObject(o, "m", f.md5.c_str());
    cJSON_AddNumberToObject(o, "fs", f.size);
    return o;
}

// Writes the keys that ReadDataPackages takes back, so the two must change together. "sz" is the
// exception: it is not read back, as BaseSize and UpdateSize work the sums out again from the file
// lists.
std::string PackagesJson(const DataPackages& d) {
    PackageJsonPtr root(cJSON_CreateObject());
    cJSON_AddStringToObject(root.get(), "cv", d.dataVersion.c_str());
    cJSON* list = cJSON_AddArrayToObject(root.get(), "provinces");
    for (const ProvincePackage& p : d.provinces) {
        // Nobody owns this object until it joins the array at the end of the loop body; an early
        // return placed in between would leak it. From then on deleting root frees it.
        cJSON* o = cJSON_CreateObject();
        cJSON_AddNumberToObject(o, "id", p.id);
        cJSON_AddStringToObject(o, "name", p.name.c_str());
        cJSON_AddStringToObject(o, "pv", p.version.c_str());
        cJSON_AddNumberToObject(o, "pn", p.poiCount);
        cJSON_AddNumberToObject(o, "sz", p.BaseSize());
        for (int i = 0; i < 6; ++i) cJSON_AddStringToObject(o, kUrlKeys[i], p.urlPaths[i].c_str());
        cJSON_AddItemToObject(o, "bl", FileListJson(p.baseFiles));
        if (p.hasUpdate) {
            cJSON* u = cJSON_CreateObject();
            cJSON_AddStringToObject(u, "pv", p.updateVersion.c_str());
            cJSON_AddNumberToObject(u, "pn", p.updatePoiCount);
            cJSON_AddNumberToObject(u, "sz", p.UpdateSize());
            cJSON_AddItemToObject(u, "fl", FileListJson(p.updateFiles));
            cJSON_AddItemToObject(o, "update", u);
        }
        cJSON_AddItemToArray(list, o);
    }
    cJSON* app = cJSON_AddObjectToObject(root.get(), "app");
    cJSON_AddStringToObject(app, "fn", d.app.fileName.c_str());
    cJSON_AddStringToObject(app, "v", d.app.version.c_str());
    cJSON_AddNumberToObject(app, "vc", d.app.codeVersion);
    cJSON_AddNumberToObject(app, "s", d.app.size);
    cJSON_AddStringToObject(app, "m", d.app.md5.c_str());
    cJSON_AddStringToObject(app, "d", d.app.date.c_str());
    cJSON_AddStringToObject(app, "i", d.app.description.c_str());
    // The printed buffer is not part of root, hence the separate cJSON_free after the copy. A
    // failed print becomes an empty text, which WriteDataPackages takes as the failure.
    char* text = cJSON_Print(root.get());
    if (!text) return std::string();
    std::string s = std::string(text) + "\n";
    cJSON_free(text);
    return s;
}

// ---- reading packages.json back ----

const char* Str(const cJSON* o, const char* key) {
    // cJSON_IsString answers false for null, so a missing key and a value of another type look the
    // same to the caller. The text returned belongs to the tree and is valid only while root
    // lives, so ReadDataPackages copies it into strings.
    const cJSON* v = cJSON_GetObjectItemCaseSensitive(o, key);
    return cJSON_IsString(v) ? v->valuestring : nullptr;
}

bool Num(const cJSON* o, const char* key, double* out) {
    const cJSON* v = cJSON_GetObjectItemCaseSensitive(o, key);
    if (!cJSON_IsNumber(v)) return false;
    *out = v->valuedouble;
    return true;
}

// Runs the entries through the data manager's own parser, so a list it would refuse as a reply is
// refused here too. Records parsed before a bad entry stay in *out; ReadDataPackages drops them
// with its local package.
bool ReadFiles(const cJSON* list, const std::string& where, std::vector<PackageFile>* out, std::string* error) {
    if (!cJSON_IsArray(list)) return PackageFail(error, where + ": no file list");
    int i = 0;
    for (const cJSON* e = list->child; e; e = e->next, ++i) {
        dm::_NE_DM_FileInfo_t rec;
        const std::string at = where + " file " + std::to_string(i);
        if (!dm::CNaviEngineUtilManager::ParseFileInfo(e, dm::NE_DM_FileForm_Reply, at.c_str(), &rec))
            return PackageFail(error, _tamor_vi::VLastFailure().message);
        PackageFile f;
        f.type = rec.type;
        f.fn = rec.fileName;
        f.sn = rec.serverName;
        f.rn = rec.realName;
        f.dv = rec.dataVersion;
        f.md5 = rec.md5;
        f.size = rec.unTotalSize;
        out->push_back(f);
    }
    return true;
}

// ---- the Documents fixture ----

// GBK bytes of a UTF-8 text (the configuration keeps GBK).
std::string Gbk(const std::string& utf8) {
    // The conversion from wide text takes two calls: the first, without a buffer, gives the
    // length, and the second fills a string of that length. A length of 0 or less gives an empty
    // text. LoadCodePageTables has to run first, as it does in the exported functions that lead
    // here.
    _tamor_vi::CVString s;
    _tamor_vi::CVCMMap::Utf8ToString(s, reinterpret_cast<const unsigned char*>(utf8.data()),
                                     static_cast<int>(utf8.size()));
    const int n = _tamor_vi::CVCMMap::WideCharToMultiByte(0, s.GetBuffer(), s.GetLength(), nullptr, 0);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        _tamor_vi::CVCMMap::WideCharToMultiByte(0, s.GetBuffer(), s.GetLength(),
                                                reinterpret_cast<unsigned char*>(&out[0]), n);
    return out;
}

// Refuses a text that does not fit, where FileRecords and FillProvince would cut it short. The
// closing zero counts: a field of 16 bytes takes at most 15.
bool CopyText(char* field, std::size_t size, const std::string& text, const char* what, std::string* error) {
    if (text.size() >= size)
        return PackageFail(error, std::string(what) + " \"" + text + "\" is too long for its field");
    std::memcpy(field, text.c_str(), text.size() + 1);
    return true;
}

// The array belongs to the record it is put into and is released by FreeProvinceFiles or
// FreeDataCfg. An empty list gives null, and so does a failed allocation, which the loop condition
// tests before writing.
dm::_NE_DM_FileInfo_t* FileRecords(const std::vector<PackageFile>& files, int status) {
    if (files.empty()) return nullptr;
    dm::_NE_DM_FileInfo_t* recs = NNew(dm::_NE_DM_FileInfo_t, static_cast<int>(files.size()));
    for (std::size_t i = 0; recs && i < files.size(); ++i) {
        dm::_NE_DM_FileInfo_t& r = recs[i];
        const PackageFile& f = files[i];
        r.type = f.type;
        std::snprintf(r.fileName, sizeof r.fileName, "%s", f.fn.c_str());
        std::snprintf(r.realName, sizeof r.realName, "%s", f.rn.c_str());
        std::snprintf(r.serverName, sizeof r.serverName, "%s", f.sn.c_str());
        std::snprintf(r.dataVersion, sizeof r.dataVersion, "%s", f.dv.c_str());
        std::snprintf(r.md5, sizeof r.md5, "%s", f.md5.c_str());
        r.unTotalSize = f.size;
        r.status = status;
    }
    return recs;
}

// The province record of a package with its base files in one status.
void FillProvince(const ProvincePackage& p, int status, dm::_NE_DM_ProvinceInfo_t* out) {
    // Leaves id, name and urlBase to the caller. The list pointer is overwritten without a
    // release, so the record must not own a base list yet.
    out->baseCount = static_cast<int>(p.baseFiles.size());
    out->baseFiles = FileRecords(p.baseFiles, status);
    out->baseSize = p.BaseSize();
    out->poiCount = p.poiCount;
    std::snprintf(out->version, sizeof out->version, "%s", p.version.c_str());
    for (int i = 0; i < 6; ++i) std::snprintf(out->urlPaths[i], sizeof out->urlPaths[i], "%s", p.urlPaths[i].c_str());
}

// Copies files from the server tree into a Documents folder: Load finds the source, and Place asks
// the data manager's path rules for the target. Between the two the caller can change the bytes,
// which is how the mixed state gets its half file and its stale one.
class Fixture {
public:
    Fixture(const std::string& packages, const std::string& docs, std::string* error)
        : packages_(packages), docs_(docs), error_(error) {
        _tamor_vi::CVString root;
        _tamor_vi::CVCMMap::Utf8ToString(root, reinterpret_cast<const unsigned char*>(docs.data()),
                                         static_cast<int>(docs.size()));
        paths_.Init(root, 1);
    }

    // The bytes of a package file as the server tree holds them.
    bool Load(const ProvincePackage& p, const PackageFile& f, Bytes* out) {
        return Get(packages_ + "/" + ServerPath(p, f), out, error_);
    }

    // Where the data manager looks for a file: the complete file, or its
    // partial download.
    bool Place(int provinceId, const PackageFile& f, const Bytes& bytes, bool partial) {
        dm::_NE_DM_FileInfo_t rec;
        std::memset(&rec, 0, sizeof rec);
        rec.type = f.type;
        std::snprintf(rec.fileName, sizeof rec.fileName, "%s", f.fn.c_str());
        std::snprintf(rec.realName, sizeof rec.realName, "%s", f.rn.c_str());
        dm::_NE_DM_FilePaths_t where;
        if (!paths_.FilePaths(provinceId, rec, &where)) return PackageFail(error_, _tamor_vi::VLastFailure().message);
        return PackagePut(dm::PathUtf8(partial ? where.temp : where.file), bytes, error_);
    }

    // Takes the base files alone, so an announced update stays not downloaded. The first failure
    // ends it and leaves in place what was already copied.
    bool CopyAll(const ProvincePackage& p) {
        for (const PackageFile& f : p.baseFiles) {
            Bytes b;
            if (!Load(p, f, &b) || !Place(p.id, f, b, false)) return false;
        }
        return true;
    }

    const dm::CNaviEngineDataPaths& paths() const { return paths_; }

private:
    std::string packages_, docs_;
    std::string* error_;
    dm::CNaviEngineDataPaths paths_;
};

}  // namespace

uint32_t ProvincePackage::BaseSize() const {
    uint64_t n = 0;
    for (const PackageFile& f : baseFiles) n += f.size;
    return static_cast<uint32_t>(n);
}

uint32_t ProvincePackage::UpdateSize() const {
    uint64_t n = 0;
    for (const PackageFile& f : updateFiles) n += f.size;
    return static_cast<uint32_t>(n);
}

// Null when no package has the id, which is normal: BaseDataCfg asks for each id of the
// configuration, and a small region has packages for a few. The pointer leads into provinces, so
// adding a package can make it invalid.
const ProvincePackage* DataPackages::Province(int id) const {
    for (const ProvincePackage& p : provinces)
        if (p.id == id) return &p;
    return nullptr;
}

cJSON* FileListJson(const std::vector<PackageFile>& files) {
    cJSON* a = cJSON_CreateArray();
    for (const PackageFile& f : files) cJSON_AddItemToArray(a, FileJson(f));
    return a;
}

// District 3, band 2 gives 302. Ids stay distinct between districts while a district has at most
// 100 bands: band 100 of district 3 would be 400, the id of band 0 in district 4.
int AreaCityId(int district, int band) { return district * 100 + band; }

// The type chooses the URL part and the server name is appended to it. A type without a part gets
// the same path whatever the province; WriteDataPackages adds type 9 to package 0 alone.
std::string ServerPath(const ProvincePackage& province, const PackageFile& file) {
    const int part = dm::UrlPathIndexOfType(file.type);
    if (part < 0) return file.fn;  // type 9: from the server's root
    return province.urlPaths[part] + file.sn;
}

// Runs in a fixed order: stamp opened, data set written or taken from dataSetDocs, packages,
// application package, packages.json, stamp closed. A failure between the two stamp calls leaves
// the stamp open, so ReadDataPackages refuses the folder. *out may be null and is set at the very
// end, so a failure leaves it as it was.
bool WriteDataPackages(const RegionModel& model, const std::string& dir, DataPackages* out, std::string* error,
                       const std::string& dataSetDocs) {
    DataPackages d;
    d.dataVersion = kPackageDataVersion;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return PackageFail(error, dir + ": " + ec.message());
    // Marked unfinished first and whole last: a run cut over an older tree
    // leaves new packages beside an old packages.json, known as cut.
    const std::string stamp = dir + "/" + kPackagesStampName;
    if (!BeginGeneration(stamp, error)) return false;

    // The packages carry the files of the application's data set, written
    // by its own writers here unless the caller has just written them.
    struct Cleanup {
        // Empty when the caller passed its own data set, which is then left alone. Otherwise the
        // destructor removes the working copy on each way out; the error_code keeps a failed
        // removal from throwing there.
        std::string dir;
        ~Cleanup() {
            std::error_code e;
            if (!dir.empty()) fs::remove_all(dir, e);
        }
    } cleanup;
    AppDataFolders source;
    source.docs = dataSetDocs;
    if (source.docs.empty()) {
        source.docs = dir + "/.dataset";
        cleanup.dir = source.docs;
        // Clears what a run that was cut short may have left, so old files are not packed with new
        // ones. cleanup.dir is already set, so a failure in the writers below also ends in the
        // removal.
        fs::remove_all(source.docs, ec);
        AppDataSetReport written;
        Catalog mapCatalog;
        if (!WriteAppNaviData(source, model, &written, error) ||
            !WriteMapData(model, {{source.docs + "/cfg/"}, {source.VmpRoot(240)}, {}}, &mapCatalog, error,
                          MapPackages::Written))
            return false;
    }
    // Built whichever branch was taken, since a caller that passes dataSetDocs skips the map
    // writer and its mapCatalog. ProvinceDataFiles needs the city names and ids from it.
    Catalog catalog;
    if (!BuildCatalog(model, &catalog, error)) return false;

    // One stream serves the filler files in the order they are made: the common file, the speech
    // files district by district, then the application package. An extra draw changes the bytes,
    // and so the sums, of what comes after it.
    Rng rng(model.seed ^ 0x44415441504B47ull);  // a stream of its own: the region stays as it is
    const std::string naviRoot = source.NaviRoot();
    const std::string vmp = source.VmpRoot(240);

    // Appends the package to d only when it is complete. It runs for 0 and then for the districts
    // in model order, which packages.json keeps and WriteDocumentsFixture relies on to pick its
    // three provinces.
    auto province = [&](int id, const std::string& name, const std::string& code) -> bool {
        ProvincePackage p;
        p.id = id;
        p.name = name;
        p.version = kPackageDataVersion;
        PackageBuilder b(dir, &p, error);
        const std::string folder = naviRoot + std::to_string(id) + "/";
        // The test for an empty list guards front(), as id 0 is built even for a model without
        // districts.
        const bool first = !model.districts.empty() && id == model.districts.front().number;
        std::vector<PackageFile>* base = &p.baseFiles;
        // In the first district the POI update files go to a list of their own; in the others both
        // pointers name the base list, so the same files count as base files.
        std::vector<PackageFile>* update = first ? &p.updateFiles : base;
        for (const ProvinceDataFile& f : ProvinceDataFiles(id, code, catalog)) {
            const std::string path = (f.type == 4 ? vmp : folder) + f.fn;
            // A missing file that is not optional goes on to Get, whose failure ends the run.
            if (f.optional && !fs::exists(path, ec)) continue;
            Bytes bytes;
            std::string dv;
            if (!Get(path, &bytes, error) || !HeaderDataVersion(path, f.type, &dv, error) ||
                !b.Add(f.type, f.fn, f.fn, f.rn, dv, bytes, f.poiUpdate ? update : base))
                return false;
            if (f.type == 1) p.poiCount = PoiFileCount(bytes);
            if (f.poiUpdate && first) p.updatePoiCount += PoiFileCount(bytes);
        }
        if (id == 0 && !b.Add(9, kCommonFileName, kCommonFileName, "", kPackageDataVersion,
                              TypedFile(rng, 9, static_cast<std::size_t>(rng.Range(2048, 8192)), ""), &p.baseFiles))
            return false;
        // The speech files of each city: no part of the system reads them,
        // the city's download state counts them.
        int band = 0;
        for (const ModelArea& a : model.areas) {
            // Areas of other districts are passed over before band moves on, so the numbers run
            // without gaps within a district: 300, 301, 302 for district 3, in the order of
            // model.areas.
            if (a.district != id) continue;
            const std::string sp = code + "_sp_" + std::to_string(AreaCityId(id, band++)) + ".dat";
            if (!b.Add(10, sp, sp, "", kPackageDataVersion,
                       TypedFile(rng, 10, static_cast<std::size_t>(rng.Range(4096, 16384)), kPackageDataVersion),
                       &p.baseFiles))
                return false;
        }
        // The first district's province is served as it was before its POI
        // update: its main POI file alone, the update (the deletion file and
        // update file 1) announced.
        if (first) {
            p.hasUpdate = true;
            p.updateVersion = kPackageUpdateVersion;
            p.updatePoiCount += p.poiCount;
        }
        d.provinces.push_back(p);
        return true;
    };

    if (!province(0, kPackageCountryName, kCountryCode)) return false;
    for (const ModelDistrict& md : model.districts)
        if (!province(md.number, navi::kRPDistrictNames[md.number], md.code)) return false;

    // The application package.
    AppPackage& app = d.app;
    app.version = "99.0.0";
    app.codeVersion = kPackageAppCodeVersion;
    app.date = "2023-09-01";
    app.description = "新版本：离线数据更新";
    CVByteWriter apk;
    // The four bytes that open a ZIP file, the container of an APK. What follows is random, so
    // this is no package that could be installed. 100000 is the total length, 99996 of it random.
    apk.Bytes("PK\x03\x04", 4);
    Payload(rng, 100000, apk);
    const Bytes apkBytes = apk.Take();
    char md5[33];
    dm::SampledMd5OfBytes(apkBytes.data(), apkBytes.size(), md5);
    app.md5 = md5;
    app.size = static_cast<uint32_t>(apkBytes.size());
    if (!PackagePut(dir + "/" + app.fileName, apkBytes, error)) return false;

    const std::string json = PackagesJson(d);
    if (json.empty()) return PackageFail(error, "packages.json: no memory for its text");
    // Comes after the files it lists and before the stamp is closed, so a whole stamp stands for a
    // description whose files have been written.
    if (!PackagePut(dir + "/" + kPackagesJsonName, Bytes(json.begin(), json.end()), error)) return false;
    const std::string text = "data packages " + d.dataVersion + ", " + std::to_string(d.provinces.size()) +
                             " provinces\n" + kPackagesJsonName + " " + std::to_string(json.size()) + "\n";
    if (!FinishGeneration(stamp, text, error)) return false;
    if (out) *out = d;
    return true;
}

// Fills a local DataPackages and hands it over at the end, so *out, which must not be null here,
// is unchanged on failure. Only the description is checked: whether a listed file exists shows
// when Fixture::Load opens it.
bool ReadDataPackages(const std::string& dir, DataPackages* out, std::string* error) {
    if (!GenerationWhole(dir + "/" + kPackagesStampName, error)) return false;
    const std::string path = dir + "/" + kPackagesJsonName;
    Bytes bytes;
    if (!Get(path, &bytes, error)) return false;
    // Parsed with its length because the vector has no closing zero.
    PackageJsonPtr root(cJSON_ParseWithLength(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!root) return PackageFail(error, path + ": not a JSON document");
    DataPackages d;
    const char* cv = Str(root.get(), "cv");
    const cJSON* list = cJSON_GetObjectItemCaseSensitive(root.get(), "provinces");
    const cJSON* app = cJSON_GetObjectItemCaseSensitive(root.get(), "app");
    if (!cv || !cJSON_IsArray(list) || !cJSON_IsObject(app))
        return PackageFail(error, path + ": \"cv\", \"provinces\" or \"app\" missing");
    d.dataVersion = cv;
    for (const cJSON* e = list->child; e; e = e->next) {
        ProvincePackage p;
        double id = 0, pn = 0;
        const char* name = Str(e, "name");
        const char* pv = Str(e, "pv");
        if (!Num(e, "id", &id) || !name || !pv || !Num(e, "pn", &pn))
            return PackageFail(error, path + ": a province lacks \"id\", \"name\", \"pv\" or \"pn\"");
        p.id = static_cast<int>(id);
        p.name = name;
        p.version = pv;
        p.poiCount = static_cast<int>(pn);
        const std::string where = path + ": province " + std::to_string(p.id);
        // The six parts are required even if the province has no file for one of them, as
        // ServerPath and the configuration use them by position.
        for (int i = 0; i < 6; ++i) {
            const char* part = Str(e, kUrlKeys[i]);
            if (!part) return PackageFail(error, where + ": no \"" + kUrlKeys[i] + "\"");
            p.urlPaths[i] = part;
        }
        if (!ReadFiles(cJSON_GetObjectItemCaseSensitive(e, "bl"), where + " \"bl\"", &p.baseFiles, error)) return false;
        const cJSON* u = cJSON_GetObjectItemCaseSensitive(e, "update");
        // A province without "update" is valid, as PackagesJson writes the object for hasUpdate
        // alone. Once present it must have its version, count and file list; half an update is an
        // error.
        if (u) {
            double upn = 0;
            const char* upv = Str(u, "pv");
            if (!upv || !Num(u, "pn", &upn)) return PackageFail(error, where + ": the update lacks \"pv\" or \"pn\"");
            p.hasUpdate = true;
            p.updateVersion = upv;
            p.updatePoiCount = static_cast<int>(upn);
            if (!ReadFiles(cJSON_GetObjectItemCaseSensitive(u, "fl"), where + " update \"fl\"", &p.updateFiles, error))
                return false;
        }
        d.provinces.push_back(p);
    }
    double vc = 0, s = 0;
    const char* fn = Str(app, "fn");
    const char* v = Str(app, "v");
    const char* m = Str(app, "m");
    const char* date = Str(app, "d");
    const char* info = Str(app, "i");
    if (!fn || !v || !m || !date || !info || !Num(app, "vc", &vc) || !Num(app, "s", &s))
        return PackageFail(error, path + ": \"app\" lacks a key");
    d.app.fileName = fn;
    d.app.version = v;
    d.app.codeVersion = static_cast<int>(vc);
    d.app.size = static_cast<uint32_t>(s);
    d.app.md5 = m;
    d.app.date = date;
    d.app.description = info;
    *out = d;
    return true;
}

bool ParseFixtureState(const std::string& name, FixtureState* out) {
    if (name == "fresh")
        *out = FixtureState::Fresh;
    else if (name == "mixed")
        *out = FixtureState::Mixed;
    else
        return false;
    return true;
}

namespace {

// Provinces 0 to 33 with their names and the data set's version; the caller
// fills what is downloaded. Freed by the caller (dm::FreeDataCfg).
bool BaseDataCfg(const DataPackages& d, const std::string& serverUrl, dm::_NE_DM_DataCfg_t* cfg, std::string* error) {
    // Has to stay the first statement: both callers create their Release guard on an uninitialised
    // cfg before this call, and FreeDataCfg must not meet stray pointers if a step below fails.
    std::memset(cfg, 0, sizeof *cfg);
    cfg->cfv = 1;
    std::snprintf(cfg->cv, sizeof cfg->cv, "%s", d.dataVersion.c_str());
    cfg->count = navi::kRPFileNameCount;
    cfg->provinces = NNew(dm::_NE_DM_ProvinceInfo_t, cfg->count);
    if (!cfg->provinces) return PackageFail(error, "no memory for the configuration");
    for (int id = 0; id < cfg->count; ++id) {
        dm::_NE_DM_ProvinceInfo_t& p = cfg->provinces[id];
        p.id = id;
        // Names come from the fixed table and not from the packages, so an id without a package is
        // listed too, with name, version and server URL but no URL parts or size.
        if (!CopyText(p.name, sizeof p.name, Gbk(id == 0 ? kPackageCountryName : navi::kRPDistrictNames[id]), "name",
                      error) ||
            !CopyText(p.version, sizeof p.version, d.dataVersion, "version", error) ||
            !CopyText(p.urlBase, sizeof p.urlBase, serverUrl, "server URL", error))
            return false;
        if (const ProvincePackage* pkg = d.Province(id)) {
            for (int i = 0; i < 6; ++i)
                if (!CopyText(p.urlPaths[i], sizeof p.urlPaths[i], pkg->urlPaths[i], "URL part", error)) return false;
            // The size the data service announces, so that the lists show it
            // before the province's file list is asked for.
            p.baseSize = pkg->BaseSize();
        }
    }
    return true;
}

}  // namespace

// Gives the text of a province's own configuration file, its base files marked complete. The
// tables are loaded before Gbk needs them, and the list FillProvince allocated is released once
// the text is made.
std::string SideLoadedProvinceText(const ProvincePackage& p, const std::string& serverUrl) {
    _tamor_vi::CVCMMap::LoadCodePageTables();
    dm::_NE_DM_ProvinceInfo_t side;
    std::memset(&side, 0, sizeof side);
    side.id = p.id;
    const std::string name = Gbk(p.name);
    std::snprintf(side.name, sizeof side.name, "%s", name.c_str());
    std::snprintf(side.urlBase, sizeof side.urlBase, "%s", serverUrl.c_str());
    FillProvince(p, dm::NE_DM_Status_Complete, &side);
    const std::string text = dm::CNaviEngineUtilManager::ProvinceText(side);
    dm::FreeProvinceFiles(&side);
    return text;
}

bool WritePackageDataCfg(const std::string& packagesDir, const std::string& path, std::string* error) {
    DataPackages d;
    if (!ReadDataPackages(packagesDir, &d, error)) return false;
    _tamor_vi::CVCMMap::LoadCodePageTables();
    dm::_NE_DM_DataCfg_t cfg;
    struct Release {
        dm::_NE_DM_DataCfg_t* cfg;
        ~Release() { dm::FreeDataCfg(cfg); }
    } release{&cfg};
    if (!BaseDataCfg(d, "", &cfg, error)) return false;
    // Names, sizes, versions and addresses, but no file lists: the phone
    // asks the data service for a province's list when it first downloads
    // it (and announces that with the list message the download pages
    // wait for).
    for (const ProvincePackage& pkg : d.provinces) {
        // The id comes from packages.json and serves as an index here, so one outside the table is
        // passed over without an error.
        if (pkg.id < 0 || pkg.id >= cfg.count) continue;
        FillProvince(pkg, dm::NE_DM_Status_None, &cfg.provinces[pkg.id]);
        dm::FreeProvinceFiles(&cfg.provinces[pkg.id]);
    }
    const std::string text = dm::CNaviEngineUtilManager::DataCfgText(cfg);
    if (text.empty()) return PackageFail(error, path + ": the configuration cannot be written as text");
    return PackagePut(path, Bytes(text.begin(), text.end()), error);
}

// Checks that write nothing come first: the stamp, the number of packages, the state of docs. Then
// the mixed state copies its files, and naviDataCfg.dat is written last, so a failure on the way
// leaves a folder without the new configuration. Mixed shows one case per province: side-loaded,
// with an update, partly downloaded and stale.
bool WriteDocumentsFixture(const std::string& packagesDir, const std::string& docs, FixtureState state,
                           const std::string& serverUrl, FixtureReport* report, std::string* error) {
    DataPackages d;
    if (!ReadDataPackages(packagesDir, &d, error)) return false;
    // Pointers into d.provinces, valid as long as nothing is added to d. They keep the order of
    // packages.json, so districts[0] is the one WriteDataPackages gives the update.
    std::vector<const ProvincePackage*> districts;
    for (const ProvincePackage& p : d.provinces)
        if (p.id != 0) districts.push_back(&p);
    const ProvincePackage* country = d.Province(0);
    if (state == FixtureState::Mixed && (!country || districts.size() < 3))
        return PackageFail(error, packagesDir +
                                      ": a mixed fixture needs the country-wide package and three provinces or "
                                      "more (sizes tiny and province have them)");
    std::error_code ec;
    // A Documents folder that `appdata gen` wrote (its data stamped, no data
    // configuration yet) takes the fixture's configuration beside its data.
    const bool appData =
        fs::exists(docs + "/navi/" + kRouteDataStampName, ec) && !fs::exists(docs + "/naviDataCfg.dat", ec);
    // A second run into the same folder is refused: the naviDataCfg.dat of the first makes appData
    // false, and the folder is no longer empty.
    if (fs::exists(docs, ec) && !fs::is_empty(docs, ec) && !appData)
        return PackageFail(error, docs +
                                      ": not empty; a fixture is written into an empty or new folder, or a Documents "
                                      "folder of appdata gen, only");
    fs::create_directories(docs, ec);
    if (ec) return PackageFail(error, docs + ": " + ec.message());
    _tamor_vi::CVCMMap::LoadCodePageTables();
    FixtureReport rep;
    Fixture fx(packagesDir, docs, error);

    dm::_NE_DM_DataCfg_t cfg;
    struct Release {
        dm::_NE_DM_DataCfg_t* cfg;
        ~Release() { dm::FreeDataCfg(cfg); }
    } release{&cfg};
    if (!BaseDataCfg(d, serverUrl, &cfg, error)) return false;

    if (state == FixtureState::Mixed) {
        // Package 0, copied onto the phone with its own configuration.
        {
            // cfg.provinces[0] is read here but not filled, so naviDataCfg.dat lists none of the
            // copied files; the province's own configuration describes them.
            dm::_NE_DM_ProvinceInfo_t side;
            std::memset(&side, 0, sizeof side);
            side.id = 0;
            // Already GBK from BaseDataCfg, so the field is copied whole and not converted again.
            std::memcpy(side.name, cfg.provinces[0].name, sizeof side.name);
            std::memcpy(side.urlBase, cfg.provinces[0].urlBase, sizeof side.urlBase);
            FillProvince(*country, dm::NE_DM_Status_Complete, &side);
            const std::string text = dm::CNaviEngineUtilManager::ProvinceText(side);
            dm::FreeProvinceFiles(&side);
            if (!fx.CopyAll(*country) ||
                !PackagePut(dm::PathUtf8(fx.paths().ProvinceCfgPath(0)), Bytes(text.begin(), text.end()), error))
                return false;
            rep.lines.push_back("province 0: side-loaded navi/0/0.cfg with " +
                                std::to_string(country->baseFiles.size()) + " files");
        }
        // The first province: complete, its update announced.
        {
            const ProvincePackage& pkg = *districts[0];
            dm::_NE_DM_ProvinceInfo_t& p = cfg.provinces[pkg.id];
            FillProvince(pkg, dm::NE_DM_Status_Complete, &p);
            if (pkg.hasUpdate) {
                // Must come after FillProvince, which set the base version and count that are
                // replaced here. The record then announces the update's version over base files,
                // and the update files keep status None because CopyAll leaves them out.
                std::snprintf(p.version, sizeof p.version, "%s", pkg.updateVersion.c_str());
                p.poiCount = pkg.updatePoiCount;
                p.updateSize = pkg.UpdateSize();
                p.updateCount = static_cast<int>(pkg.updateFiles.size());
                p.updateFiles = FileRecords(pkg.updateFiles, dm::NE_DM_Status_None);
            }
            if (!fx.CopyAll(pkg)) return false;
            rep.lines.push_back("province " + std::to_string(pkg.id) + ": complete, " +
                                std::to_string(pkg.updateFiles.size()) + " update files announced");
        }
        // The second: half its files downloaded, one of them partly.
        {
            const ProvincePackage& pkg = *districts[1];
            dm::_NE_DM_ProvinceInfo_t& p = cfg.provinces[pkg.id];
            FillProvince(pkg, dm::NE_DM_Status_None, &p);
            // With 9 files done is 4: files 0 to 3 arrive whole, file 4 is cut to half its bytes
            // and marked partial, and 5 to 8 stay at None. The test against size() matters for an
            // empty list, where done is 0 and i <= done would hold.
            const std::size_t done = pkg.baseFiles.size() / 2;
            for (std::size_t i = 0; i <= done && i < pkg.baseFiles.size(); ++i) {
                Bytes b;
                if (!fx.Load(pkg, pkg.baseFiles[i], &b)) return false;
                if (i == done) b.resize(b.size() / 2);
                // The whole files go to the temporary path too; the status in the record tells
                // them from the cut one, not the path.
                if (!fx.Place(pkg.id, pkg.baseFiles[i], b, true)) return false;
                p.baseFiles[i].status = i == done ? dm::NE_DM_Status_Partial : dm::NE_DM_Status_Complete;
            }
            rep.lines.push_back("province " + std::to_string(pkg.id) + ": " + std::to_string(done) + " of " +
                                std::to_string(pkg.baseFiles.size()) + " files downloaded, one partly (\"_tmp\")");
        }
        // The third: complete, but its type-1 file carries another data version.
        {
            const ProvincePackage& pkg = *districts[2];
            dm::_NE_DM_ProvinceInfo_t& p = cfg.provinces[pkg.id];
            FillProvince(pkg, dm::NE_DM_Status_Complete, &p);
            if (!fx.CopyAll(pkg)) return false;
            // CopyAll has put the true file in place; this loop overwrites it with a changed copy.
            // The record keeps the version from packages.json, so record and file disagree.
            for (const PackageFile& f : pkg.baseFiles) {
                if (f.type != 1) continue;
                Bytes b;
                if (!fx.Load(pkg, f, &b)) return false;
                CVByteWriter stale;
                stale.FixedText(kStaleDataVersion, 16);
                // Bytes 28 to 43 hold the 16-byte data version, as in the layout SearchHeader
                // writes. The length stays, so the file still has the size in its record.
                std::copy(stale.Data().begin(), stale.Data().end(), b.begin() + 28);
                if (!fx.Place(pkg.id, f, b, false)) return false;
                rep.lines.push_back("province " + std::to_string(pkg.id) + ": complete, " + f.fn + " of data version " +
                                    kStaleDataVersion);
            }
        }
    } else {
        rep.lines.push_back("provinces 0 to 33: nothing downloaded");
    }

    const std::string text = dm::CNaviEngineUtilManager::DataCfgText(cfg);
    if (text.empty() || !PackagePut(docs + "/naviDataCfg.dat", Bytes(text.begin(), text.end()), error)) return false;
    if (report) *report = rep;
    return true;
}

}  // namespace tamor_datagen
