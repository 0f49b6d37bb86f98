#pragma once
// The per-file offline engine: answers every search over one POI file of
// the loaded province with readers it does not own (the province-wide
// modules and the file's module bundle, attached by the province engine).
// OfflineSearchEngine holds the district, type, rectangle, point, id, uid,
// nearest and suggestion operations; OfflineSearchEngine2, the class that
// is instantiated, adds the keyword searches.
#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "engine/search/src/AreaIndexReader.h"
#include "engine/search/src/CatalogIndexReader.h"
#include "engine/search/src/CatalogReader.h"
#include "engine/search/src/CrossIndexReader.h"
#include "engine/search/src/DistrictCityIndexReader.h"
#include "engine/search/src/DistrictIndexReader.h"
#include "engine/search/src/DistrictPolygonIndexReader.h"
#include "engine/search/src/IndexHandle.h"
#include "engine/search/src/PoiReader.h"
#include "engine/search/src/SearchEngine.h"
#include "engine/search/src/SpaceIndexReader.h"
#include "engine/search/src/StopWordReader.h"
#include "engine/search/src/Strategic.h"
#include "engine/search/src/SuggestReader.h"
#include "engine/search/src/SynTermReader.h"
#include "engine/search/src/TermIndexReader.h"
#include "engine/search/src/UidIndexReader.h"
#include "engine/search/src/WordSegLite.h"

namespace navi_engine_search {

// The province-wide modules (the stop words are made with the engine but
// no search consults them).
struct SESharedModules {
    DistrictIndexReader district;
    DistrictPolygonIndexReader polygon;
    DistrictCityIndexReader city;
    WordSegLite segmenter;
    CatalogReader catalog;
    SynTermReader synonyms;
    StopWordReader stopWords;
};

// The modules of one POI file (the crossing index is never initialised).
struct SEFileModules {
    PoiReader poi;
    TermIndexReader term;
    SpaceIndexReader space;
    CatalogIndexReader catalogIndex;
    UidIndexReader uid;
    AreaIndexReader area;
    SuggestReader suggest;
    CrossIndexReader cross;
};

constexpr unsigned kSEQueryHandlesMax = 16;
// Districts one name may stand for in a keyword (a county's name that
// several cities of the province give one of their counties).
constexpr unsigned kSEQueryAreasMax = 8;
// The districts a search keeps its results in: none (0 first), or one or
// several of one name; 0 past the last.
using SEAreaList = std::array<uint16_t, kSEQueryAreasMax>;
// The area weight of a district named exactly in a keyword, and of one
// named through a synonym.
constexpr uint16_t kSEAreaWeightExact = 1;
constexpr uint16_t kSEAreaWeightSynonym = 16;

// What the keyword search ranks its results by, beyond the strategy's score.
struct SERankQuery {
    const unsigned short* keyword;  // UTF-16, zero-terminated: the text a name is compared with
    unsigned wordTerms;             // query terms that name words can match
    int32_t centreX, centreY;       // the search's centre: a nearer POI wins a tie
    bool keepHits;                  // keep the candidates for CountHits
    // The keyword without the districts named in it (UTF-16, zero-terminated;
    // null or empty when none was): a name that holds what was asked for
    // besides the place ranks as one holding the keyword.
    const unsigned short* what = nullptr;
};

// The rank of a keyword result, highest first: the name equals the keyword
// (2) or holds its characters in order (1); then the number of query terms
// found in the name; the score; the nearness to the centre.
uint64_t SERankKey(int tier, unsigned nameTerms, uint32_t score, uint64_t distance);
inline int SERankTier(uint64_t rank) { return static_cast<int>(rank >> 62); }
// 2 when name equals keyword, 1 when it holds the keyword's characters in
// order, else 0; both compared in their compact form (SECompactText).
int SENameTier(const unsigned short* name, int nameMax, const unsigned short* keyword);
// Blanks and punctuation (ASCII, general, CJK and full-width), which names
// are compared without.
bool SEIsBlankOrPunctuation(unsigned short u);
// A full-width form as its ASCII character, a Latin letter in upper case
// (the form the term index holds); other units as they are.
unsigned short SEHalfWidthUpper(unsigned short u);
// The compact form of up to max units of a zero-terminated text: half-width,
// upper-case Latin, without blanks and punctuation. Its length (out is
// zero-terminated, at most outMax units with the terminator).
int SECompactText(const unsigned short* text, int max, unsigned short* out, int outMax);

class OfflineSearchEngine : public SearchEngine {
public:
    OfflineSearchEngine();
    ~OfflineSearchEngine() override;

    // The readers, attached by the province engine before Init.
    void AttachShared(SESharedModules* shared) { m_shared = shared; }
    // The file's bundle and the sorted POI indexes hidden in it; the list
    // goes to the file's spatial index as well.
    void AttachFile(SEFileModules* file, const uint32_t* deleted, int deletedCount);

    int Init(const _tamor_vi::CVString& dataPath, int districtId) override;
    int IsReady() override { return m_state == 0; }
    int UnInit() override { return Unload(); }
    unsigned int GetMemSize() override { return 1704; }

    int InitSugHandle(void** handle, int districtId) override;
    void ReleaseSugHandle(void* handle) override;
    int GetInputSuggest(void* handle, const unsigned short* input, _NE_Search_SugResult_t* out) override;
    int GetTopDistrictInfo(_NE_Search_DistrictInfo_t* out) override;
    int GetChildDistrictInfo(int districtId, int* count, _NE_Search_DistrictInfo_t* out) override;
    int GetParentDistrictInfo(int districtId, _NE_Search_DistrictInfo_t* out) override;
    int GetDistrictInfo(int districtId, _NE_Search_DistrictInfo_t* out) override;
    // The keyword searches come with OfflineSearchEngine2; here they find
    // nothing.
    int SearchByName(int districtId, const char* keyword, int* count, _NE_Search_POIInfo_t* out) override;
    int SearchByType(int districtId, int typeId, int* count, _NE_Search_POIInfo_t* out) override;
    int SearchByRectAndType(int districtId, const _NE_Search_Rect_t& rect, int typeId, int* count,
                            _NE_Search_PointInfo_t* out) override;
    int SearchByRectAndName(int districtId, const _NE_Search_Rect_t& rect, const char* keyword, int* count,
                            _NE_Search_POIInfo_t* out) override;
    int GetPoiInfoByPoint(const _NE_Search_PointInfo_t& point, int* count, _NE_Search_POIInfo_t* out) override;
    // id: the POI index within the file.
    int GetPoiInfoById(unsigned int id, _NE_Search_POIInfo_t* out) override;
    int GetTypeIdsByName(const _tamor_vi::CVString& name, int* count, int* ids) override;
    int GetDistrictIdByPoint(const _NE_Search_Point_t& point, _NE_Search_DistrictInfo_t* out) override;
    int SearchPoiByUid(int districtId, int uidHigh, int uidLow, _NE_Search_POIInfo_t* out) override;
    // The same through one key of the UID index only.
    int SearchPoiByUidKey(uint64_t uid, UidIndexReader::Key key, _NE_Search_POIInfo_t* out);
    int GetNearestPoint(int districtId, const _NE_Search_Rect_t& rect, _NE_Search_PointInfo_t* out,
                        int* count) override;
    int Prepare(int) override { return 1; }
    int Unload() override;

    // Runs the strategy of a kind (3 full match, 2 where, 1 type) over the
    // current query handles; the number of candidates (0 for another kind).
    virtual int SearchStrategic(SEResultMap& result, int capacity, int kind);
    // The same into a list by POI index, which the searches read.
    int CollectStrategic(SECandidates& result, int kind);

    // The record of a POI index as a result (unID the locator, nWeight 0).
    bool ReadPoi(unsigned int poiIndex, _NE_Search_POIInfo_t* out, const char* failure);
    bool IsDeleted(uint32_t poiIndex) const;
    // A district record as the interface gives it.
    bool FillDistrict(unsigned short id, _NE_Search_DistrictInfo_t* out);

    // The ranks of the results of the last keyword search, best first (see
    // SERankKey); null after any other search.
    const uint64_t* LastRanks(int count) const {
        return !m_ranks.empty() && static_cast<int>(m_ranks.size()) >= count ? m_ranks.data() : nullptr;
    }
    // The candidates of the last keyword search over a whole province that
    // lie in a district and score at least minScore.
    unsigned CountHits(unsigned short district, uint32_t minScore);
    // The districts of the POIs named as the last keyword search over a
    // whole province was typed (compared in their compact form), one entry
    // per POI; empty after any other search.
    const std::vector<uint16_t>& ExactNameDistricts() const { return m_exactDistricts; }

    int DistrictId() const { return m_districtId; }
    SESharedModules* Shared() const { return m_shared; }
    SEFileModules* File() const { return m_file; }

protected:
    // Takes a handle into the query (destroyed when the array is full).
    bool AddHandle(IndexHandleBase* h);
    void DestroyHandles();
    // Removes hidden POIs from the candidates, then reads them from the
    // highest score down (within a score the highest POI index first) until
    // the capacity; with areas set, POIs outside those districts are
    // skipped.
    // The number of results.
    // With rank, the keyword search's order instead (SERankKey): reads on
    // past the capacity through the candidates whose names hold every
    // query term and through those tied with the last result, and keeps
    // the best.
    int ReadCandidates(SECandidates& candidates, int capacity, _NE_Search_POIInfo_t* out, const SEAreaList& areas,
                       const SERankQuery* rank = nullptr);
    // Notes the districts of the candidates (deleted ones left out already)
    // whose names hold all wordTerms query terms and equal the keyword.
    void NoteExactNames(const SECandidates& candidates, unsigned wordTerms, const unsigned short* keyword);

    int m_districtId = 0;
    int m_state = -1;  // -1 never initialised, 0 ready, 1 unloaded
    SESharedModules* m_shared = nullptr;
    SEFileModules* m_file = nullptr;
    const uint32_t* m_deleted = nullptr;
    int m_deletedCount = 0;
    // The same as bits by POI index (empty when an index lies too far out):
    // every keyword search filters all its candidates through them.
    std::vector<uint64_t> m_deletedBits;
    uint8_t m_handleCount = 0;
    IndexHandleBase* m_handles[kSEQueryHandlesMax] = {};
    std::vector<uint64_t> m_ranks;
    // (POI index, score) of every candidate, by POI index: kept for the
    // city counts of a search over a whole province.
    SECandidates m_hits;
    std::vector<uint16_t> m_exactDistricts;
};

// Appends suggestions to a result that may hold the input already (then a
// suggestion equal to it is left out), up to 16; one of 32 units or more is
// dropped with "result to long".
void SEAppendSuggestions(_NE_Search_SugResult_t* out, const SuggestReader::StringArray& words,
                         const _tamor_vi::CVString& input, bool inputFirst);

// One term of a query, as the keyword pipeline marks it.
enum SETermKind : uint16_t {
    kSETermMust = 0,
    kSETermArea = 1,      // text bytes 0-1 the area id, 2-3 the area weight
    kSETermCategory = 2,  // text bytes 0-1 the category id
    kSETermIgnored = 3,
    kSETermOptional = 4,
    // A word that named a district (the area term restricts to it): it
    // ranks the POIs named with it first but makes no POI an answer.
    kSETermPlace = 5,
    kSETermRemoved = 0xFFFF,
};

// What one keyword search asks.
struct SEQuery {
    uint16_t province = 0;
    uint16_t areaId = 0;
    // The other districts of the recognised district's name, when no
    // district named with it tells them apart; 0 past the last.
    uint16_t moreAreaIds[kSEQueryAreasMax - 1] = {};
    uint16_t areaWeight = 0;
    uint16_t categoryId = 0;
    // Further categories the same word names, none under another (加油站
    // names two trees of the catalogue); 0 past the last.
    uint16_t moreCategoryIds[3] = {};
    char keyword[64] = {};
    uint8_t rect = 0;
    uint8_t districtOnly = 0;
    // The keyword with the words that named districts taken out (GBK);
    // empty when none did.
    char what[64] = {};
};

class OfflineSearchEngine2 : public OfflineSearchEngine {
public:
    OfflineSearchEngine2() = default;
    ~OfflineSearchEngine2() override;

    int SearchByName(int districtId, const char* keyword, int* count, _NE_Search_POIInfo_t* out) override;
    int SearchByRectAndName(int districtId, const _NE_Search_Rect_t& rect, const char* keyword, int* count,
                            _NE_Search_POIInfo_t* out) override;

    // The steps of the pipeline, for the tests.
    static void CleanTerms(WordSegmentArray& terms);
    void RecognizeDistricts(WordSegmentArray& terms, SEQuery& query);
    // A district's name that the segmenter cut across its end (林宁 | 市长 |
    // 途 of 林宁市长途, 林 | 宁金 | 融 of 林宁金融) becomes one term, the
    // longest name that a term begins with, and the rest of the keyword
    // behind it is cut again. namesDistrict: whether a GBK text names a
    // district of the search.
    void RecutDistrictNames(WordSegmentArray& terms, const std::function<bool(const char*)>& namesDistrict);
    void RecognizeCategory(WordSegmentArray& terms, SEQuery& query);
    // Joins the terms into one telephone number: true and the joined term.
    static bool ParseTelephone(const WordSegmentArray& terms, char* joined, unsigned max);

private:
    int Keyword(int districtId, const _NE_Search_Rect_t* rect, const char* keyword, int* count,
                _NE_Search_POIInfo_t* out);
    // Builds the query handles from the terms: false when there is none.
    // optionalMust: a POI must match an optional term as well as the must
    // terms (when there are both).
    bool BuildHandles(WordSegmentArray& terms, bool synonyms, bool optionalMust);
    // The POIs named exactly as the keyword, searched with its words alone
    // (no district or category recognised, within area when set), put
    // before the n results in out; the new count.
    int AddExactNames(const WordSegmentArray& words, uint16_t area, const SERankQuery& rank, int capacity, int n,
                      _NE_Search_POIInfo_t* out);
    // A term's handle and those of its synonyms, in union; null when none.
    IndexHandleBase* OpenTerm(const char* text, unsigned termIndex, int must, bool synonyms);

    unsigned m_wordTerms = 0;     // terms of the query BuildHandles opened
    bool m_optionalMust = false;  // the last BuildHandles made optional terms a must
};

}  // namespace navi_engine_search
