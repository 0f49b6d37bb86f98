#pragma once
// Writers of the country-wide search files beside the district tree: the
// district rasters ("district_polygon.dat" of the provinces,
// "district_city.dat" of each province's cities), the categories
// ("catalog.dat"), the synonyms ("synterm.dat") and the stop words
// ("stopword.dat"). Each takes a plain description, so that tests build
// small fixtures with the code that writes the generated data set.
// search_data_layout.md says what the generated files hold.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/datagen/PoiModel.h"

namespace tamor_datagen {

// ---- district rasters ---------------------------------------------------------

// A rectangle of one value: left <= x < right, bottom <= y < top.
struct RasterArea {
    unsigned value = 0;
    int32_t left = 0, bottom = 0, right = 0, top = 0;
};

// The three levels of a raster over a rectangle (both edges included).
struct RasterGrid {
    int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    uint32_t columns = 1, rows = 1;    // first level
    uint32_t columns2 = 4, rows2 = 4;  // per first-level cell
    uint32_t columns3 = 5, rows3 = 6;  // per second-level cell (the province file's is 5 by 6)
};

// What a raster came to, for the tests that need every kind of entry.
struct RasterReport {
    uint32_t direct = 0;   // first-level cells naming a value (0 included)
    uint32_t blocks = 0;   // second-level blocks
    uint32_t palette = 0;  // second-level entries naming a palette value
    uint32_t masks4 = 0;   // 4-byte mask entries
    uint32_t masks8 = 0;   // 8-byte mask entries
    void Add(const RasterReport& o) {
        direct += o.direct;
        blocks += o.blocks;
        palette += o.palette;
        masks4 += o.masks4;
        masks8 += o.masks8;
    }
};

// A third-level cell takes the value at its centre (the first area holding
// it, else 0). false with the reason when a first-level cell meets more
// than four values or a block's stream passes 65535 bytes.
//
// Province values: 1 to 32, 33 for province 2909, 34 for 2910.
bool BuildDistrictPolygonFile(const RasterGrid& grid, const std::vector<RasterArea>& provinces,
                              const std::string& dataVersion, std::vector<unsigned char>* out, RasterReport* report,
                              std::string* err);

struct CityRaster {
    int province = 0;  // engine id
    RasterGrid grid;
    std::vector<uint16_t> cities;   // city number k names cities[k - 1]
    std::vector<RasterArea> areas;  // values: city numbers
};

// false with the reason for a province outside the file's 34 records, more
// than 30 cities, a third-level grid over 30 cells, or what the polygon
// file refuses.
bool BuildDistrictCityFile(const std::vector<CityRaster>& provinces, const std::string& dataVersion,
                           std::vector<unsigned char>* out, RasterReport* report, std::string* err);

// The rasters of a generated region: cells a fortieth of a city band wide
// and an eightieth of the region high, the rectangles three cells beyond
// the region, so that every border crosses cells.
RasterGrid ProvinceRasterGrid(const PoiModel& model);
std::vector<RasterArea> ProvinceRasterAreas(const PoiModel& model);
std::vector<CityRaster> CityRasters(const PoiModel& model);

// ---- catalogue ---------------------------------------------------------------

struct CatalogEntry {
    uint16_t id = 0;
    std::string name;  // UTF-8; alternatives joined by "/"
};
std::vector<unsigned char> BuildCatalogFile(const std::vector<CatalogEntry>& entries, const std::string& dataVersion);
std::vector<CatalogEntry> CatalogEntriesOf(const PoiModel& model);

// ---- synonyms and stop words -----------------------------------------------------

struct SynonymEntry {
    std::string word;                   // GBK
    std::vector<std::string> synonyms;  // GBK
};

// Words sorted by hash, blocks of at most blockEntries words that never
// split a run of one hash. false with the reason for a run longer than a
// block.
bool BuildSynTermFile(const std::vector<SynonymEntry>& words, const std::string& dataVersion,
                      std::vector<unsigned char>* out, std::string* err, unsigned blockEntries = 128);
// The generated synonyms: each city's full and short names both ways, the
// "/"-alternatives of the categories, and one word with five synonyms.
std::vector<SynonymEntry> SynonymsOf(const PoiModel& model);

// Stop words (GBK) as 8-byte entries: Hash131 and Hash13131 of the word.
std::vector<unsigned char> BuildStopWordFile(const std::vector<std::string>& words, const std::string& dataVersion);
std::vector<std::string> StopWords();

}  // namespace tamor_datagen
