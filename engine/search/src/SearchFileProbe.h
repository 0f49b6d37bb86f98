/*
 * Runs search data through the real readers and sums their replies into plain counters.
 * ProbePoiFile reads the file header, points one reader after another at its section with
 * SetSection, and hands it to the matching probe function, which calls Init and then queries. The
 * records have to come first, because the spatial probe reuses their reader for the grid.
 * ParseProbeInput and MakeProbeInput convert between a flat byte string and the questions plus
 * payload. The last three functions load country-wide files by path instead and report through
 * PubProbeAnswers.
 */
#pragma once
// Every question the search engine asks of a POI file, asked of whatever a
// file holds: the corruption tests and the fuzz targets run damaged files
// through it and expect failure codes, never a crash, a hang or an
// overflow. Header-only: test and fuzz code, not part of the library.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/search/src/AreaIndexReader.h"
#include "engine/search/src/CatalogIndexReader.h"
#include "engine/search/src/CatalogReader.h"
#include "engine/search/src/DistrictCityIndexReader.h"
#include "engine/search/src/DistrictIndexReader.h"
#include "engine/search/src/DistrictPolygonIndexReader.h"
#include "engine/search/src/IndexHandle.h"
#include "engine/search/src/PoiFile.h"
#include "engine/search/src/PoiReader.h"
#include "engine/search/src/SpaceIndexReader.h"
#include "engine/search/src/StopWordReader.h"
#include "engine/search/src/SuggestReader.h"
#include "engine/search/src/SynTermReader.h"
#include "engine/search/src/TermIndexReader.h"
#include "engine/search/src/UidIndexReader.h"
#include "vi/vos/vbase/VString.h"

namespace tamor_test {

struct SearchProbeQuestions {
    std::vector<std::string> terms;  // GBK
    std::vector<uint64_t> uids;
    // Kept without a terminator, which ProbeSuggestions adds. ParseProbeInput can deliver anything
    // from 0 to 255 units here.
    std::vector<std::u16string> typed;  // one to four characters
};

// Everything starts at zero, so a probe that was never reached reads the same as one that failed.
// The 64-bit counters are sums over all questions of a kind, not the result of a single one.
struct SearchProbeAnswers {
    int header = 0, records = 0, termsReady = 0, uidReady = 0, suggestReady = 0, spaceReady = 0, catalogReady = 0;
    uint64_t recordsRead = 0, postings = 0, uidsFound = 0, suggestions = 0, areaPostings = 0, cellPoints = 0;
    uint64_t nearest = 0, nearestPois = 0, rectPostings = 0, catalogPostings = 0;
};

// The fuzz targets' inputs: the questions first, then the bytes of the
// file or section: [u8 n][n bytes of a GBK term][u64 uid][u8 k][k UTF-16
// units typed], little-endian. Returns where the payload starts; a prefix
// cut short leaves the questions that were whole and an empty payload.
inline std::size_t ParseProbeInput(const uint8_t* data, std::size_t size, SearchProbeQuestions* q) {
    // A test of at against size comes before each read. For a 5-byte input whose first byte is 2,
    // the term takes bytes 1 and 2, at becomes 3, and 3 + 8 > 5 ends the parse with one term, no
    // uid and an empty payload.
    std::size_t at = 0;
    if (at + 1 > size) return size;
    const std::size_t n = data[at++];
    if (at + n > size) return size;
    q->terms.push_back(std::string(reinterpret_cast<const char*>(data + at), n));
    at += n;
    if (at + 8 > size) return size;
    uint64_t uid = 0;
    for (int k = 7; k >= 0; --k) uid = (uid << 8) | data[at + static_cast<std::size_t>(k)];
    q->uids.push_back(uid);
    at += 8;
    if (at + 1 > size) return size;
    const std::size_t units = data[at++];
    if (at + 2 * units > size) return size;
    std::u16string typed;
    for (std::size_t k = 0; k < units; ++k)
        typed.push_back(static_cast<char16_t>(data[at + 2 * k] | (data[at + 2 * k + 1] << 8)));
    q->typed.push_back(typed);
    return at + 2 * units;
}

// The inverse of ParseProbeInput. A 2-byte term and one typed unit make a prefix of 1 + 2 + 8 + 1
// + 2 = 14 bytes, so parsing the result returns 14. Each length is stored in one byte, so a longer
// term or typed text is cut to its first 255 elements rather than refused.
inline std::vector<unsigned char> MakeProbeInput(const std::string& term, uint64_t uid, const std::u16string& typed,
                                                 const std::vector<unsigned char>& payload) {
    std::vector<unsigned char> out;
    out.push_back(static_cast<unsigned char>(term.size() > 255 ? 255 : term.size()));
    out.insert(out.end(), term.begin(), term.begin() + out[0]);
    for (int k = 0; k < 8; ++k) out.push_back(static_cast<unsigned char>(uid >> (8 * k)));
    const std::size_t units = typed.size() > 255 ? 255 : typed.size();
    out.push_back(static_cast<unsigned char>(units));
    for (std::size_t k = 0; k < units; ++k) {
        out.push_back(static_cast<unsigned char>(typed[k]));
        out.push_back(static_cast<unsigned char>(typed[k] >> 8));
    }
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Reads postings of a handle up to a bound (a damaged list may be long).
inline uint64_t DrainPostings(navi_engine_search::SEPoiIndexBaseModule& m, void* h, uint64_t bound = 200000) {
    // A null handle gives 0, and a batch of 0 ends the list. The bound is tested between batches,
    // not inside one, so the count can pass it: with full batches of 256 it stops at 782 * 256 =
    // 200192 rather than at 200000.
    navi_engine_search::OffsetData buf[256];
    uint64_t n = 0;
    unsigned got;
    while (h && n < bound && (got = m.GetIndexVector(h, buf, 256)) > 0) n += got;
    return n;
}

// The record section at offset (with the area index over it).
inline void ProbeRecords(navi_engine_search::PoiReader& poi, SearchProbeAnswers* a) {
    using namespace navi_engine_search;
    // The result is only noted and the queries below run either way, so they also exercise a
    // reader whose Init failed. The caller must have set the section before this.
    a->records = poi.Init(_tamor_vi::CVString(), 0);
    const uint32_t count = poi.PoiCount();
    for (uint32_t i = 0; i < count && i < 400; ++i) {
        unsigned locator = 0;
        PoiRecord r{};
        if (poi.IndexToLocator(i, &locator) && poi.ReadRecord(locator, &r)) ++a->recordsRead;
    }
    AreaIndexReader area;
    area.SetPoiReader(&poi);
    area.Init(_tamor_vi::CVString(), 0);
    for (unsigned d = 0; d < poi.GetDistrictCount() && d < 50; ++d) {
        void* h = area.OpenHandleById((poi.GetDistrictIdAt(d) << 16) | 0x0105);
        a->areaPostings += DrainPostings(area, h);
        if (h) area.CloseHandle(h);
    }
    const PoiSectionHeader& h = poi.Header();
    // Multiplied in 64 bits, since a damaged header can hold sizes whose product does not fit in
    // 32: 100000 * 50000 is already 5000000000.
    const int64_t w = static_cast<int64_t>(h.cellWidth) * h.columns, ht = static_cast<int64_t>(h.cellHeight) * h.rows;
    _tamor_vi::CVArray<_LocatedPoiIndexRange, _LocatedPoiIndexRange&> ranges;
    int centre = 0;
    poi.GetLocatedRanges(h.minX, h.minY, static_cast<int>(h.minX + w), static_cast<int>(h.minY + ht), ranges, &centre);
    poi.GetLocatedRanges(static_cast<int>(h.minX + w / 3), static_cast<int>(h.minY + ht / 3),
                         static_cast<int>(h.minX + w / 2), static_cast<int>(h.minY + ht / 2), ranges, &centre);
    // Goes through 64 cell numbers whatever columns * rows says, so a small grid is also asked for
    // cells it does not have.
    for (unsigned cell = 0; cell < 64; ++cell) {
        _tamor_vi::CVArray<CVPoiSpaceIndex, CVPoiSpaceIndex&> points;
        a->cellPoints += static_cast<uint64_t>(poi.GetCellPoints(static_cast<unsigned short>(cell), points));
    }
}

inline void ProbeTerms(navi_engine_search::TermIndexReader& terms, const SearchProbeQuestions& q,
                       SearchProbeAnswers* a) {
    a->termsReady = terms.Init(_tamor_vi::CVString(), 0);
    for (const std::string& t : q.terms) {
        void* h = terms.OpenHandleByName(t.c_str());
        a->postings += DrainPostings(terms, h);
        if (h) terms.CloseHandle(h);
    }
    terms.GetMemSize();
}

inline void ProbeUids(navi_engine_search::UidIndexReader& uid, const SearchProbeQuestions& q, SearchProbeAnswers* a) {
    uid.Init(_tamor_vi::CVString(), 0);
    a->uidReady = uid.IsReady();
    for (uint64_t u : q.uids) {
        int index = 0;
        short e1 = 0, e2 = 0;
        a->uidsFound += static_cast<uint64_t>(uid.FindPoiByUid(u, &index, &e1, &e2));
    }
}

inline void ProbeSuggestions(navi_engine_search::SuggestReader& s, const SearchProbeQuestions& q,
                             SearchProbeAnswers* a) {
    a->suggestReady = s.Init(_tamor_vi::CVString(), 0);
    for (const std::u16string& t : q.typed) {
        std::vector<unsigned short> input(t.begin(), t.end());
        // GetInputSuggest gets a bare pointer, so the end of the text has to be marked by a zero
        // unit; an empty question becomes just that unit.
        input.push_back(0);
        navi_engine_search::SuggestReader::StringArray out;
        if (s.GetInputSuggest(input.data(), out)) a->suggestions += static_cast<uint64_t>(out.GetSize());
    }
}

// The spatial index over the record section's grid: nearest locations of
// any and of some categories, the POIs in rectangles.
inline void ProbeSpace(navi_engine_search::SpaceIndexReader& space, navi_engine_search::PoiReader& poi,
                       const uint32_t* deleted, int deletedCount, SearchProbeAnswers* a) {
    using namespace navi_engine_search;
    space.SetPoiReader(&poi);
    space.SetDeletedPois(deleted, deletedCount);
    a->spaceReady = space.Init(_tamor_vi::CVString(), 0);
    // The rectangles below come from the record header, so without a ready record reader only Init
    // is probed. spaceReady is already noted by then.
    if (!poi.IsReady()) return;
    const PoiSectionHeader& h = poi.Header();
    const int64_t w = static_cast<int64_t>(h.cellWidth) * h.columns, ht = static_cast<int64_t>(h.cellHeight) * h.rows;
    const _NE_Search_Rect_t rects[] = {
        {{h.minX, h.minY}, {static_cast<int32_t>(h.minX + w), static_cast<int32_t>(h.minY + ht)}},
        {{static_cast<int32_t>(h.minX + w / 3), static_cast<int32_t>(h.minY + ht / 3)},
         {static_cast<int32_t>(h.minX + w / 2), static_cast<int32_t>(h.minY + ht / 2)}},
    };
    _NE_Search_PointInfo_t out[64];
    for (const _NE_Search_Rect_t& r : rects) {
        // Category 0 means no filter and picks GetNearestPoint; the others go to GetPointById. Two
        // rectangles times six entries make twelve queries.
        const unsigned categories[] = {0, 0x0800, 0x0840, 0x0841, 0x2081, 0x5881};
        for (unsigned c : categories) {
            const unsigned n =
                c ? space.GetPointById(r, static_cast<unsigned short>(c), out, 64) : space.GetNearestPoint(r, out, 64);
            a->nearest += n;
            for (unsigned i = 0; i < n; ++i) {
                SpaceIndexReader::PoiList list;
                space.GetIndexByPoint(out[i], list);
                a->nearestPois += static_cast<uint64_t>(list.GetSize());
            }
        }
        void* handle = space.OpenHandleByRect(r, 0xFFFFFFFF);
        a->rectPostings += DrainPostings(space, handle);
        if (handle) space.CloseHandle(handle);
    }
}

// The catalogue index: the postings of every category it lists.
inline void ProbeCatalogIndex(navi_engine_search::CatalogIndexReader& catalog, SearchProbeAnswers* a) {
    a->catalogReady = catalog.Init(_tamor_vi::CVString(), 0);
    for (unsigned i = 0; i < catalog.GetCount() && i < 128; ++i) {
        void* h = catalog.OpenHandleById(catalog.GetEntries()[i].id);
        catalog.GetIndexSize(h);
        a->catalogPostings += DrainPostings(catalog, h);
        // With five entries, 1 and 3 are closed here while 0, 2 and 4 stay open, so both ways of
        // ending a handle are run.
        if (i % 2 && h) catalog.CloseHandle(h);  // the others go with the reader
    }
    catalog.GetMemSize();
}

// A whole POI file as the per-province search opens it.
inline SearchProbeAnswers ProbePoiFile(_tamor_vi::CVFile* file, navi_engine_search::DistrictIndexReader* districts,
                                       const SearchProbeQuestions& q) {
    using namespace navi_engine_search;
    SearchProbeAnswers a;
    PoiFileHeader header{};
    a.header = ReadPoiFileHeader(file, &header);
    // Without a valid header there are no section offsets to follow, so the answers go back all
    // zero.
    if (!a.header) return a;
    // Declared before space and so destroyed after it, which keeps the pointer given to
    // SetPoiReader valid for as long as that reader lives.
    PoiReader poi;
    poi.SetDistrictReader(districts);
    poi.SetSection(file, header.recordOffset);
    ProbeRecords(poi, &a);
    TermIndexReader terms;
    terms.SetSection(file, header.termOffset);
    ProbeTerms(terms, q, &a);
    UidIndexReader uid;
    uid.SetSection(file, header.uidOffset);
    ProbeUids(uid, q, &a);
    SuggestReader suggest;
    suggest.SetSection(file, header.suggestOffset);
    ProbeSuggestions(suggest, q, &a);
    SpaceIndexReader space;
    space.SetSection(file, header.spaceOffset);
    const uint32_t deleted[] = {1, 5, 9};
    ProbeSpace(space, poi, deleted, 3, &a);
    CatalogIndexReader catalog;
    catalog.SetSection(file, header.catalogOffset);
    ProbeCatalogIndex(catalog, &a);
    return a;
}

// ---- country-wide files, opened by path --------------------------------------

struct PubProbeAnswers {
    // Where two files are loaded this packs both results: with loads answering 0 or 1, a 1 means
    // the first alone, 2 the second alone and 3 both.
    int ready = 0;
    uint64_t found = 0;
};

// The province raster over a lattice of its rectangle, and the city raster
// for every province record at the same points.
inline PubProbeAnswers ProbeDistrictRasters(const _tamor_vi::CVString& polygonPath, const _tamor_vi::CVString& cityPath,
                                            int steps = 24) {
    using namespace navi_engine_search;
    // steps must be at least 1, as the lattice divides by it; the default of 24 gives 25 * 25 =
    // 625 points, both edges included.
    PubProbeAnswers a;
    DistrictPolygonIndexReader polygon;
    DistrictCityIndexReader city;
    a.ready = polygon.Load(polygonPath) + 2 * city.Load(cityPath);
    SERasterRect r = polygon.Bounds();
    // Without a loaded raster there is no rectangle to go by, so a fixed one keeps the lattice
    // going and the lookups are still asked of a reader that is not ready.
    if (!polygon.IsReady()) r = SERasterRect{0, 0, 1000000, 1000000};
    char text[32] = {};
    // One byte less than the buffer is offered, so the last zero stays and text remains
    // terminated.
    polygon.GetVersion(text, sizeof text - 1);
    city.GetDataVersion(text, sizeof text - 1);
    polygon.GetMemSize();
    for (int i = 0; i <= steps; ++i)
        for (int j = 0; j <= steps; ++j) {
            const _NE_Search_Point_t p{static_cast<int32_t>(r.x0 + (r.x1 - r.x0) * i / steps),
                                       static_cast<int32_t>(r.y0 + (r.y1 - r.y0) * j / steps)};
            int province = 0;
            a.found += static_cast<uint64_t>(polygon.GetProvinceIdByPoint(p, &province));
            // The province just looked up, which stays 0 if the raster set none, then two fixed
            // ids, so the city raster is queried even where no province was found.
            for (int id : {province, 3, 2909}) {
                int c = id;
                a.found += static_cast<uint64_t>(city.GetCityIdByPoint(p, &c));
            }
        }
    return a;
}

// Every category's name and the ids of its name.
inline PubProbeAnswers ProbeCatalogFile(const _tamor_vi::CVString& path) {
    navi_engine_search::CatalogReader catalog;
    PubProbeAnswers a;
    a.ready = catalog.Load(path);
    for (unsigned i = 0; i < catalog.GetCount(); ++i) {
        const char* name = catalog.GetCatalogNameById(catalog.GetIdAt(i));
        // Counts the names that lead back to a non-zero id; whether it is the id the name came
        // from is not compared.
        if (name && catalog.GetCatalogIdByName(name)) ++a.found;
    }
    catalog.GetMemSize();
    return a;
}

// The synonyms of words and the stop words of a folder (ending in "/").
inline PubProbeAnswers ProbeLanguageFiles(const _tamor_vi::CVString& folder, const std::vector<std::string>& words) {
    navi_engine_search::SynTermReader syn;
    navi_engine_search::StopWordReader stop;
    PubProbeAnswers a;
    a.ready = syn.Init(folder, 0) + 2 * stop.Init(folder, 0);
    for (const std::string& w : words) {
        navi_engine_search::SynTermResult r{};
        a.found += static_cast<uint64_t>(syn.GetTermSynonyms(w.c_str(), &r));
    }
    for (uint32_t i = 0; i < stop.Count() && i < 64; ++i) a.found += stop.Entry(i) != nullptr;
    syn.GetMemSize();
    stop.GetMemSize();
    return a;
}

}  // namespace tamor_test
