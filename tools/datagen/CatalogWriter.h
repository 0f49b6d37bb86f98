#pragma once
// The data catalogue of a generated region: the files the map data engine's
// catalogue reads from its configuration folder, and the downloaded copies
// and replies its tests feed it.
//
//   DVDirectory.cfg  GBK JSON with one trailing zero byte: {"fver":1,"dver":1,
//                    "cities":[country]}; the country (id 1, class 0, level 5,
//                    "p" the overview package) holds one province per district
//                    (class 1, level 9, id ProvinceCatalogId, "p" the district
//                    code) holding one city per area (class 2, level 12, id
//                    AreaCityId = district * 100 + band, "p" the pinyin of the
//                    city's syllables, made unique by a digit, "h" their
//                    initials). Bounds in map units: the area's column band
//                    over the district's rows, its corners converted
//                    gcj02ll -> wz09mc and rounded, and the box around them
//                    (a province's also covers its cities', the country's its
//                    provinces'); "x", "y" the bound's centre.
//                    The first district's cities have "its" 3 and "dom" 1.
//   DVHotcity.cfg    the first city of each province, in the same form
//   DVStreet.cfg     UTF-8 JSON: those cities' bounds as street-view areas
//   DVVersion.cfg    every version place 1, as the catalogue writes the file
//
// Style copies ("mapstyle.sty_svc" ...) carry a digest and a type number in
// front of the style data, the resource-pack copy ("ResPack.rs_svc") a
// header word and a digest in front of its body; both can be made right or
// deliberately wrong.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/datagen/RegionModel.h"

namespace tamor_datagen {

struct CatalogRecord {
    int id = 0;
    std::string name;      // UTF-8
    std::string spelling;  // "p": the stem of the city's package files
    std::string initials;  // "h"
    int level = 0;
    int x = 0, y = 0;
    int version = 1;
    int size = -1;  // bytes of the city's package once one is written
    int left = 0, top = 0, right = 0, bottom = 0;
    int its = 0, dom = 0;
    int cls = -1;
    std::vector<CatalogRecord> children;
};

struct Catalog {
    CatalogRecord country;                 // holds the provinces, they the cities
    std::vector<CatalogRecord> hotCities;  // the first city of each province
};

constexpr int kCatalogCountryId = 1;
constexpr char kOverviewPackageName[] = "quanguo";
// Names of the catalogue files in the configuration folder.
constexpr char kDirectoryFileName[] = "DVDirectory.cfg";
constexpr char kHotcityFileName[] = "DVHotcity.cfg";
constexpr char kStreetFileName[] = "DVStreet.cfg";
constexpr char kVersionFileName[] = "DVVersion.cfg";

// The id of a district's province record: district * 100 + 99, beside the
// ids of its cities (district * 100 + band) and apart from the country's 1.
int ProvinceCatalogId(int district);

// A model point (1e-5 degree GCJ-02) in map units (wz09mc, rounded); false
// outside the conversion's area.
bool ModelToMapUnits(int32_t x, int32_t y, int* mx, int* my);

// The bound of the country record (map units) of any region of this size;
// false for an unknown size. A folder's catalogue tells its region by it.
bool RegionCountryBound(const std::string& size, int* left, int* bottom, int* right, int* top);

// The catalogue of a region; false with the reason when a point cannot be
// converted or a name has a syllable without pinyin.
bool BuildCatalog(const RegionModel& model, Catalog* out, std::string* error);
// Gives the cities their package sizes ("s"), by city id.
void SetCatalogPackageSizes(Catalog* catalog, const std::map<int, int>& sizes);

// The file texts, as UTF-8.
std::string DirectoryJson(const std::vector<CatalogRecord>& topLevel);
std::string StreetJson(const std::vector<CatalogRecord>& areas);
// The version file with every place at value, in the catalogue's own form.
std::string VersionText(int value);

// UTF-8 text as GBK bytes with one trailing zero byte; false when the text
// holds a character GBK cannot hold.
bool GbkFileBytes(const std::string& utf8, std::vector<unsigned char>* out);

// Writes DVDirectory.cfg, DVHotcity.cfg, DVStreet.cfg and DVVersion.cfg into
// cfgDir (created when missing); false with the path and reason.
bool WriteCatalogFiles(const Catalog& catalog, const std::string& cfgDir, std::string* error);

// The reply of the configuration-version request (UTF-8).
std::string ConfigVersionReply(int cver, int rver, int ssd, int error = 0);

enum class DigestForm {
    Right,      // the data's digest
    Wrong,      // the digest of other bytes
    UpperCase,  // the right digest in upper-case letters
};

// A downloaded style copy: digest (32 hex digits), 32 zero bytes, then the
// style data with the type number written at its offset 4 (when it has 8
// bytes or more).
std::vector<unsigned char> StyleServiceCopy(std::vector<unsigned char> styleData, int typeNumber, DigestForm form);
// A downloaded resource-pack copy: 6 zero bytes, the int32 header word,
// 4 zero bytes, the digest of the body (whole up to 1,048,576 bytes, else
// its three-piece sample), then the body.
std::vector<unsigned char> ResPackServiceCopy(const std::vector<unsigned char>& body, int headerWord, DigestForm form);

}  // namespace tamor_datagen
