#pragma once
// Every question the search engine asks of a POI file, asked of whatever a
// file holds: the corruption tests and the fuzz targets run damaged files
// through it and expect failure codes, never a crash, a hang or an
// overflow. Header-only: test and fuzz code, not part of the library.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/search/src/AreaIndexReader.h"
#include "engine/search/src/DistrictIndexReader.h"
#include "engine/search/src/IndexHandle.h"
#include "engine/search/src/PoiFile.h"
#include "engine/search/src/PoiReader.h"
#include "engine/search/src/SuggestReader.h"
#include "engine/search/src/TermIndexReader.h"
#include "engine/search/src/UidIndexReader.h"
#include "vi/vos/vbase/VString.h"

namespace tamor_test {

struct SearchProbeQuestions {
    std::vector<std::string> terms;  // GBK
    std::vector<uint64_t> uids;
    std::vector<std::u16string> typed;  // one to four characters
};

struct SearchProbeAnswers {
    int header = 0, records = 0, termsReady = 0, uidReady = 0, suggestReady = 0;
    uint64_t recordsRead = 0, postings = 0, uidsFound = 0, suggestions = 0, areaPostings = 0, cellPoints = 0;
};

// The fuzz targets' inputs: the questions first, then the bytes of the
// file or section: [u8 n][n bytes of a GBK term][u64 uid][u8 k][k UTF-16
// units typed], little-endian. Returns where the payload starts; a prefix
// cut short leaves the questions that were whole and an empty payload.
inline std::size_t ParseProbeInput(const uint8_t* data, std::size_t size, SearchProbeQuestions* q) {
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
    navi_engine_search::OffsetData buf[256];
    uint64_t n = 0;
    unsigned got;
    while (h && n < bound && (got = m.GetIndexVector(h, buf, 256)) > 0) n += got;
    return n;
}

// The record section at offset (with the area index over it).
inline void ProbeRecords(navi_engine_search::PoiReader& poi, SearchProbeAnswers* a) {
    using namespace navi_engine_search;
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
    const int64_t w = static_cast<int64_t>(h.cellWidth) * h.columns, ht = static_cast<int64_t>(h.cellHeight) * h.rows;
    _tamor_vi::CVArray<_LocatedPoiIndexRange, _LocatedPoiIndexRange&> ranges;
    int centre = 0;
    poi.GetLocatedRanges(h.minX, h.minY, static_cast<int>(h.minX + w), static_cast<int>(h.minY + ht), ranges, &centre);
    poi.GetLocatedRanges(static_cast<int>(h.minX + w / 3), static_cast<int>(h.minY + ht / 3),
                         static_cast<int>(h.minX + w / 2), static_cast<int>(h.minY + ht / 2), ranges, &centre);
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
        input.push_back(0);
        navi_engine_search::SuggestReader::StringArray out;
        if (s.GetInputSuggest(input.data(), out)) a->suggestions += static_cast<uint64_t>(out.GetSize());
    }
}

// A whole POI file as the per-province search opens it.
inline SearchProbeAnswers ProbePoiFile(_tamor_vi::CVFile* file, navi_engine_search::DistrictIndexReader* districts,
                                       const SearchProbeQuestions& q) {
    using namespace navi_engine_search;
    SearchProbeAnswers a;
    PoiFileHeader header{};
    a.header = ReadPoiFileHeader(file, &header);
    if (!a.header) return a;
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
    return a;
}

}  // namespace tamor_test
