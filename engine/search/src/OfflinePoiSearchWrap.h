#pragma once
// The offline engine of net mode 0: owns every reader of the offline
// search, loads one province at a time (a main POI file, up to four update
// files, and a deletion file that hides records of each), runs each of the
// province's POI files through a per-file engine and merges their answers:
// by score for keyword and type searches, by distance for rectangle and
// nearest searches. A result's file index is kept in the top 3 bits of its
// unID.
//
// Every operation holds the engine's lock for its whole run, so a search
// never overlaps a province change.
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/search/src/OfflineSearchEngine.h"
#include "engine/search/src/PoiFile.h"
#include "engine/search/src/SearchEngine.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VMutex.h"

namespace navi_engine_search {

// One file's part of a point result: the file and its engine's handle.
struct _NE_Search_PointInfo_Wrap_t {
    int fileIndex;
    void* handle;
};

using SEPointHandleList = _tamor_vi::CVArray<_NE_Search_PointInfo_Wrap_t*, _NE_Search_PointInfo_Wrap_t*>;

// The file index of a result in the top 3 bits of its unID.
constexpr unsigned kSEFileIndexShift = 29;
constexpr uint32_t kSEPoiIdMask = 0x1FFFFFFFu;
// A merged answer is cut before the first result scoring below this share
// of the best.
constexpr double kSEScoreCut = 0.3;

// The number of results kept of a merged answer: all before the first
// whose weight is below 0.3 times the first one's (truncated); a list of
// fewer than two is kept whole.
int SECutByScore(const _NE_Search_POIInfo_t* results, int count);
// The same for keyword results in rank order (SERankKey), whose weights
// need not fall: keeps, in order, each result that scores at least 0.3
// times the best of the list or whose name holds the keyword; the number
// kept (results and ranks are moved up).
int SECutRanked(_NE_Search_POIInfo_t* results, uint64_t* ranks, int count);

class OfflinePoiSearchWrap : public SearchEngine {
public:
    explicit OfflinePoiSearchWrap(const _NE_Search_Config_t* config);
    ~OfflinePoiSearchWrap() override;

    int Init(const _tamor_vi::CVString& dataPath, int districtId) override;
    int IsReady() override { return m_state == 0; }
    int UnInit() override { return Unload(); }
    unsigned int GetMemSize() override;

    int InitSugHandle(void** handle, int districtId) override;
    void ReleaseSugHandle(void* handle) override;
    int GetInputSuggest(void* handle, const unsigned short* input, _NE_Search_SugResult_t* out) override;
    int GetTopDistrictInfo(_NE_Search_DistrictInfo_t* out) override;
    int GetChildDistrictInfo(int districtId, int* count, _NE_Search_DistrictInfo_t* out) override;
    int GetParentDistrictInfo(int districtId, _NE_Search_DistrictInfo_t* out) override;
    int GetDistrictInfo(int districtId, _NE_Search_DistrictInfo_t* out) override;
    int SearchByName(int districtId, const char* keyword, int* count, _NE_Search_POIInfo_t* out) override;
    int SearchByType(int districtId, int typeId, int* count, _NE_Search_POIInfo_t* out) override;
    int SearchByRectAndType(int districtId, const _NE_Search_Rect_t& rect, int typeId, int* count,
                            _NE_Search_PointInfo_t* out) override;
    int SearchByRectAndName(int districtId, const _NE_Search_Rect_t& rect, const char* keyword, int* count,
                            _NE_Search_POIInfo_t* out) override;
    int GetPoiInfoByPoint(const _NE_Search_PointInfo_t& point, int* count, _NE_Search_POIInfo_t* out) override;
    int GetPoiInfoById(unsigned int id, _NE_Search_POIInfo_t* out) override;
    int GetTypeIdsByName(const _tamor_vi::CVString& name, int* count, int* ids) override;
    int GetDistrictIdByPoint(const _NE_Search_Point_t& point, _NE_Search_DistrictInfo_t* out) override;
    int SearchPoiByUid(int districtId, int uidHigh, int uidLow, _NE_Search_POIInfo_t* out) override;
    int GetNearestPoint(int districtId, const _NE_Search_Rect_t& rect, _NE_Search_PointInfo_t* out,
                        int* count) override;
    // Loads a province (0: the shared modules only).
    int Prepare(int districtId) override;
    int Unload() override;

    // Opens the POI files of a province in place of the open ones.
    bool ReOpenPoiFile(int province);

    int LoadedProvince() const { return m_loaded; }
    int FileCount() const { return m_fileCount; }
    // The engine of file i (0 to 4), for the tests.
    OfflineSearchEngine2* FileEngine(int i) const { return m_engines && i >= 0 && i < 5 ? &m_engines[i] : nullptr; }
    SESharedModules& Shared() { return m_shared; }

private:
    enum class Merge { kByName, kOther };

    // Loads the province of a district id before a search.
    static int ScopedDistrictId(int districtId, uint16_t province);
    bool PrepareDistrict(int districtId, uint16_t* province);
    // Runs one keyword or type search over every file and merges by score.
    template <typename Ask>
    int MergeByScore(int districtId, uint16_t province, Merge how, int* count, _NE_Search_POIInfo_t* out, Ask ask);
    // Replaces the results of a search over a whole province by one entry
    // per city with results, the most first, up to capacity, when they lie
    // in two cities or more; results named exactly as the keyword that all
    // lie in one city stay results.
    void CitySummary(uint16_t province, int capacity, int* count, _NE_Search_POIInfo_t* out, const uint64_t* ranks);
    // One entry per (city, results), the most results first, up to the
    // capacity.
    void WriteCities(std::vector<std::pair<unsigned short, unsigned>>& cities, int capacity, int* count,
                     _NE_Search_POIInfo_t* out);
    template <typename Ask>
    int MergeByDistance(const _NE_Search_Rect_t& rect, int* count, _NE_Search_PointInfo_t* out, Ask ask);
    SEPointHandleList* NewHandleList();
    bool IsPointHandle(const void* handle) const;
    // Retires the handles of the last search; with `all`, frees every one.
    void ReleasePointHandles(bool all = false);
    // The module lists of a load: the shared one and the per-file one.
    void SharedModules(_tamor_vi::CVArray<SEBaseModule*, SEBaseModule*>& out);
    void FileModules(_tamor_vi::CVArray<SEBaseModule*, SEBaseModule*>& out);
    void CloseFiles();

    int m_loaded = 0;
    int m_state = -1;  // -1 not ready, 0 ready, 1 unloaded
    _tamor_vi::CVMutex m_lock;
    _tamor_vi::CVFile* m_files[kPoiFilesMax] = {};
    SESharedModules m_shared;
    SEFileModules m_bundles[kPoiFilesMax];
    PoiDeletionList* m_deletions = nullptr;
    OfflineSearchEngine2* m_engines = nullptr;
    int m_fileCount = 0;
    _tamor_vi::CVArray<SEPointHandleList*, SEPointHandleList*> m_pointHandles;
    // The search before's handles, still allocated so that the next
    // search's handles never take their addresses: a handle kept from it is
    // refused rather than taken for a new one.
    _tamor_vi::CVArray<SEPointHandleList*, SEPointHandleList*> m_retiredHandles;
};

}  // namespace navi_engine_search
