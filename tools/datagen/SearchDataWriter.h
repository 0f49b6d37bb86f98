#pragma once
// The offline search data set of a generated region, written from its POI
// model: DIR/pub/district.dat (the district tree), DIR/pub/district_polygon.dat
// and DIR/pub/district_city.dat (the district rasters), DIR/pub/catalog.dat
// (the categories), DIR/0/synterm.dat and DIR/0/stopword.dat (synonyms and
// stop words), and per province (the
// folder n of route district n) the main POI file "n.poi", update file 1
// "n_1.poi" and the deletion file "n_d.poi". search_data_layout.md says
// what each holds.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/datagen/PoiModel.h"
#include "tools/datagen/SearchFileWriter.h"
#include "tools/datagen/SearchPubWriter.h"

namespace tamor_datagen {

// What became of a POI between the main file and update file 1.
enum class PoiRevision : uint8_t {
    kKept,     // in the main file only
    kChanged,  // an older version in the main file (hidden by deletion list 0), the POI itself in update file 1
    kDeleted,  // in the main file, hidden by deletion list 0, and nowhere else
    kNew,      // in update file 1 only
};

// The revision of a POI by its uid: about 2 % changed, 1 % deleted, 0.5 %
// new, the rest kept.
PoiRevision RevisionOf(uint64_t uid);
// The revisions of one province's POIs in model order; a province that
// would have no changed or new POI has its first kept POI changed, so that
// update file 1 always holds a POI.
std::vector<PoiRevision> ProvinceRevisions(const PoiModel& model, int routeDistrict);

// The grid of a province's POI files: its rectangle in cells whose edges
// fall on the city bands, at most 256 columns and rows.
PoiGrid SearchGridOf(const PoiModel& model, int routeDistrict);

// A POI as the files hold it: its guide point, its county (listed in the
// area lists of the county, the city and the province), the view point's
// offset as the UID extras, its name words, and its road and house number
// as address words.
PoiFileEntry PoiEntryOf(const PoiModel& model, const ModelPoi& poi);
// The version of a changed POI in the main file: another house number and
// no telephones.
PoiFileEntry OldPoiEntryOf(const PoiModel& model, const ModelPoi& poi);

struct SearchProvinceReport {
    int routeDistrict = 0;
    uint16_t province = 0;
    std::string folder;
    uint32_t pois = 0, kept = 0, changed = 0, deleted = 0, added = 0;
    uint64_t mainBytes = 0, updateBytes = 0, deletionBytes = 0;
    PoiFileReport main, update;
    double modelMs = 0, writeMs = 0;  // making the POIs, building and writing the files
};

struct SearchDataReport {
    uint64_t districtBytes = 0;
    uint32_t districts = 0;
    uint64_t polygonBytes = 0, cityBytes = 0, catalogBytes = 0, synonymBytes = 0, stopWordBytes = 0;
    RasterReport polygon, city;
    uint32_t categories = 0, synonymWords = 0, stopWords = 0;
    std::vector<SearchProvinceReport> provinces;
};

struct SearchDataOptions {
    int routeDistrict = 0;  // only this province; 0 for all
    // For tests: the tree names counties as SharedCountyNames does.
    bool sharedCountyNames = false;
};

// The districts with the county of every second city of a province named
// as the county of the city before it. Real trees hold county names that
// several cities of a province share; a generated one never does.
std::vector<SearchDistrict> SharedCountyNames(const std::vector<SearchDistrict>& districts);

// The completion stamp in the data folder (GenerationStamp.h): the region
// and the provinces written. Written last.
constexpr char kSearchDataStampName[] = "searchdata.stamp";

// Writes the data set into dir (created when missing), the stamp last.
// false with the reason when a file cannot be built or written.
bool WriteSearchData(const PoiModel& model, const std::string& dir, const SearchDataOptions& options,
                     SearchDataReport* report, std::string* err,
                     const std::function<void(const std::string&)>& progress = {});

// For readers: false, with why, when the search data in dir are from a
// generation that was cut; true otherwise.
bool SearchDataWhole(const std::string& dir, std::string* why);

}  // namespace tamor_datagen
