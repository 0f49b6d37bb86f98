#pragma once
// Writers of the search data files the engine's search readers take: the
// district tree ("district.dat"), POI files (records, term index, UID and
// suggestion sections) and deletion files. Each takes a plain description,
// so that tests build small fixtures with the same code that writes the
// generated data set (SearchDataWriter). Layout choices are in
// search_data_layout.md.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/datagen/PoiModel.h"

namespace tamor_datagen {

// ---- text -------------------------------------------------------------------

// GBK bytes of a UTF-8 text.
std::string GbkOf(const std::string& utf8);
// UTF-16 units of a UTF-8 text.
std::u16string Utf16Of(const std::string& utf8);
// A term as the segmenter reader hands words to the search: GBK, and a word
// that begins with a lower-case Latin letter upper-cased.
std::string TermOf(const std::string& utf8);

// ---- district file ----------------------------------------------------------

// "district.dat" for a district tree (any order; ids unique). false with
// the reason for names longer than 63 GBK bytes after cutting, too many
// children for a record, or records beyond the 22-bit offsets.
bool BuildDistrictFile(const std::vector<SearchDistrict>& districts, const std::string& dataVersion,
                       std::vector<unsigned char>* out, std::string* err);

// ---- term index --------------------------------------------------------------

// One posting: a POI index and its extra unit (the field in bits 8-11, the
// word's position in bits 12-15).
struct TermPosting {
    uint32_t id = 0;
    uint16_t extra = 0;
};
inline uint16_t TermExtra(unsigned field, unsigned position) {
    return static_cast<uint16_t>(((position & 0xF) << 12) | ((field & 0xF) << 8));
}
// The units of an ascending posting list, every posting with its extra
// unit; a high-part unit wherever the id's upper bits change.
std::vector<uint16_t> EncodePostings(const std::vector<TermPosting>& postings);

struct TermList {
    std::string term;  // GBK
    std::vector<uint16_t> units;
    enum Storage { kAuto, kPlain, kDeflated } storage = kAuto;
    // Deflated lists inflate to at most this many times their stored size
    // (the reader's first buffer is twice, its second four times).
    double maxRatio = 2.0;
};

struct TermSectionOptions {
    unsigned lowBlockEntries = 257;   // entries per low-index block (runs of one key are never split)
    unsigned highBlockEntries = 257;  // entries per high-index block
    unsigned plainUnitsMax = 64;      // kAuto: longer lists are deflated
};

struct TermSectionReport {
    uint32_t nameTerms = 0, otherTerms = 0;
    uint32_t plainLists = 0, deflatedLists = 0;
    uint64_t postingBytes = 0;
};

bool BuildTermSection(std::vector<TermList> name, std::vector<TermList> other, const TermSectionOptions& options,
                      std::vector<unsigned char>* out, TermSectionReport* report, std::string* err);

// A zlib stream of the bytes that inflates to at most maxRatio times its
// own size: zlib's best compression, or, where that packs tighter, the
// bytes in pieces each followed by a sync flush.
std::vector<unsigned char> DeflateBounded(const unsigned char* data, std::size_t size, double maxRatio);

// ---- UID index ---------------------------------------------------------------

struct UidEntry {
    uint64_t uid = 0;
    uint32_t poiIndex = 0;
    int16_t extra1 = 0, extra2 = 0;  // direct table only
};

struct UidSectionOptions {
    bool direct = false;  // a direct table, else the two range levels
    uint32_t modulus = kSearchUidModulus;
    unsigned leafEntries = 127;     // per leaf block
    unsigned secondPerFirst = 127;  // second-level entries per first-level entry
};

// The key a uid is stored under: itself below 2^25, else its folded key.
uint32_t UidStoredKey(uint64_t uid, uint32_t modulus);

// The keys' tables and, after them, the full uids in the entries' order.
// false with the reason when two uids share a key, or a long uid's low 25
// bits are another's key (the reader tries those first).
bool BuildUidSection(const std::vector<UidEntry>& entries, const UidSectionOptions& options,
                     std::vector<unsigned char>* out, std::string* err);

// ---- suggestions -------------------------------------------------------------

struct SuggestWord {
    std::u16string text;
    unsigned weight = 0;  // 0 to 15
};

struct SuggestOptions {
    unsigned wordUnitsMax = 9;
    unsigned segmentBytesMax = 65535;
};

struct SuggestReport {
    uint32_t words = 0, segments = 0, dropped = 0;
};

// Words longer than wordUnitsMax are left out; every prefix of one to four
// units of a kept word is stored (weight 0 when it is no word of its own);
// a segment over segmentBytesMax loses its lightest words.
std::vector<unsigned char> BuildSuggestSection(const std::vector<SuggestWord>& words, const SuggestOptions& options,
                                               SuggestReport* report);

// ---- POI files ---------------------------------------------------------------

// One POI as a POI file holds it.
struct PoiFileEntry {
    int32_t x = 0, y = 0;  // the record's point
    uint16_t district = 0;
    std::vector<uint16_t> areas;  // districts whose cell lists take it (its own and those above)
    std::string address;          // UTF-8, without the district's path name
    std::string name;             // UTF-8
    std::vector<ModelPoiTel> tels;
    uint64_t uid = 0;
    int16_t viewDx = 0, viewDy = 0;                    // the direct UID table's extras
    std::vector<std::string> nameWords, addressWords;  // UTF-8 terms
    uint16_t category = 0;                             // its catalogue id (0: in no category)
};

struct PoiGrid {
    int32_t minX = 0, minY = 0;
    uint16_t cellWidth = 0, cellHeight = 0;
    uint32_t columns = 0, rows = 0;  // at most 256 each
};

struct PoiFileOptions {
    PoiGrid grid;
    bool directUids = false;
    uint32_t uidModulus = kSearchUidModulus;
    std::string dataVersion;
    TermSectionOptions terms;
    SuggestOptions suggest;
};

struct PoiFileReport {
    uint32_t pois = 0, cells = 0, codes = 0;
    uint32_t recordSection = 0, termSection = 0, uidSection = 0, suggestSection = 0;
    uint32_t spaceSection = 0, catalogSection = 0;
    uint32_t spaceBlocks = 0, categories = 0;
    TermSectionReport terms;
    SuggestReport suggest;
};

// The terms of a telephone: all its digits joined, and the local number
// alone (one term when they are the same); for a number with a code and an
// extension also the digits without the extension and the local number
// with it.
std::vector<std::string> PoiTelTerms(const ModelPoiTel& tel);
// The terms of a word of a POI's name: the word, and each name of the
// catalogue it holds besides ("自助银行" also "银行"), so that a category's
// name finds the names that hold it.
std::vector<std::string> NameWordTerms(const std::string& word);

// A whole POI file. indexOf[i] gets the POI index of entries[i] (POIs are
// numbered in cell order). false with the reason for a point outside the
// grid, a record over 255 bytes or a UID collision.
bool BuildPoiFile(const std::vector<PoiFileEntry>& entries, const PoiFileOptions& options,
                  std::vector<unsigned char>* out, std::vector<uint32_t>* indexOf, PoiFileReport* report,
                  std::string* err);

// ---- catalogue and spatial sections -----------------------------------------

// A POI as the catalogue and spatial sections see it, in POI index order.
struct PoiPlace {
    uint16_t category = 0;
    uint32_t cell = 0;        // its grid cell (column * rows + row)
    uint16_t dx = 0, dy = 0;  // from the cell's lower-left corner
    uint16_t position = 0;    // its place among the cell's POIs
};

// The catalogue index of POIs given in POI index order: a list per
// category holding POIs, and per middle and top category above them (their
// own POIs, often none), ascending by id. false with the reason for more
// than `maxCategories` lists.
bool BuildCatalogIndexSection(const std::vector<PoiPlace>& pois, std::vector<unsigned char>* out, uint32_t* lists,
                              std::string* err, unsigned maxCategories = 600);
// The spatial index: a block per non-empty cell, its points grouped by
// category. false with the reason for more than 65535 cells or points of
// one category in one cell.
bool BuildSpaceSection(const std::vector<PoiPlace>& pois, std::vector<unsigned char>* out, uint32_t* blocks,
                       std::string* err);

// A deletion file: list j holds the POI indexes hidden in POI file j (any
// order; written ascending).
std::vector<unsigned char> BuildDeletionFile(const std::vector<uint32_t> (&lists)[5], const std::string& dataVersion);

}  // namespace tamor_datagen
