#pragma once
// The engine side of the search interface: the configuration record the
// interface is created with, and the base class of every search engine
// (the offline province engine, its per-file engines, the online engine).
// The search manager checks the arguments all engines share and forwards
// each interface call to one fixed operation of its engine.
#include <cstdint>

#include "engine/search/src/SEBaseModule.h"
#include "engine/search/src/SearchRecords.h"

namespace navi_engine_search {

enum { kSEDataPathUnits = 256, kSEProvinceDirs = 34, kSEProvinceDirUnits = 16 };

}  // namespace navi_engine_search

struct _NE_Search_Config_t {
    int32_t enNetMode;  // 0 offline, 1 online; 2 and 3 are served by no engine
    // Root folder of the offline search data, zero-terminated; never empty.
    unsigned short usDataPath[navi_engine_search::kSEDataPathUnits];
    // Data folder name of each province: entry k (1 to 32) for engine
    // province k, entry 33 for 2909, entry 0 for every other id.
    unsigned short usProvinceDir[navi_engine_search::kSEProvinceDirs][navi_engine_search::kSEProvinceDirUnits];
};
static_assert(sizeof(_NE_Search_Config_t) == 1604, "search configuration layout");

namespace navi_engine_search {

// The province folder names as the logic layer gives them: entry e (1 to
// 32) the decimal application number of engine province e, entry 33 that
// of 2909, entry 0 that of 2910 (every other id).
void SEDefaultProvinceDirs(_NE_Search_Config_t* config);

// Operations answer non-zero for success unless stated otherwise; counts
// are in/out (the capacity of the output array on entry, the records
// written on return). District ids are the 32-bit ids of SearchRecords.h.
class SearchEngine : public SEBaseModule {
public:
    explicit SearchEngine(const _NE_Search_Config_t* config = nullptr);
    ~SearchEngine() override;
    SearchEngine(const SearchEngine&) = delete;
    SearchEngine& operator=(const SearchEngine&) = delete;

    void SetConfig(const _NE_Search_Config_t& config) { m_config = config; }
    const _NE_Search_Config_t& Config() const { return m_config; }
    // The data root, ending in a separator (file names are joined to it
    // directly).
    _tamor_vi::CVString DataPath() const;
    // The data folder name of an engine province.
    _tamor_vi::CVString FolderName(int province) const;

    // 0 success, 1 failure.
    virtual int InitSugHandle(void** handle, int districtId) = 0;
    virtual void ReleaseSugHandle(void* handle) = 0;
    // 0 success, 1 failure.
    virtual int GetInputSuggest(void* handle, const unsigned short* input, _NE_Search_SugResult_t* out) = 0;
    virtual int GetTopDistrictInfo(_NE_Search_DistrictInfo_t* out) = 0;
    // A null array asks for the child count only.
    virtual int GetChildDistrictInfo(int districtId, int* count, _NE_Search_DistrictInfo_t* out) = 0;
    virtual int GetParentDistrictInfo(int districtId, _NE_Search_DistrictInfo_t* out) = 0;
    virtual int GetDistrictInfo(int districtId, _NE_Search_DistrictInfo_t* out) = 0;
    // Keywords are GBK byte strings.
    virtual int SearchByName(int districtId, const char* keyword, int* count, _NE_Search_POIInfo_t* out) = 0;
    virtual int SearchByType(int districtId, int typeId, int* count, _NE_Search_POIInfo_t* out) = 0;
    virtual int SearchByRectAndType(int districtId, const _NE_Search_Rect_t& rect, int typeId, int* count,
                                    _NE_Search_PointInfo_t* out) = 0;
    virtual int SearchByRectAndName(int districtId, const _NE_Search_Rect_t& rect, const char* keyword, int* count,
                                    _NE_Search_POIInfo_t* out) = 0;
    // Kept in its place so the operations after it keep theirs; never
    // succeeds.
    virtual int Unused() { return 0; }
    virtual int GetPoiInfoByPoint(const _NE_Search_PointInfo_t& point, int* count, _NE_Search_POIInfo_t* out) = 0;
    virtual int GetPoiInfoById(unsigned int id, _NE_Search_POIInfo_t* out) = 0;
    virtual int GetTypeIdsByName(const _tamor_vi::CVString& name, int* count, int* ids) = 0;
    virtual int GetDistrictIdByPoint(const _NE_Search_Point_t& point, _NE_Search_DistrictInfo_t* out) = 0;
    // uidHigh is the high word of the 64-bit uid.
    virtual int SearchPoiByUid(int districtId, int uidHigh, int uidLow, _NE_Search_POIInfo_t* out) = 0;
    virtual int GetNearestPoint(int districtId, const _NE_Search_Rect_t& rect, _NE_Search_PointInfo_t* out,
                                int* count) = 0;
    virtual int Prepare(int districtId) = 0;
    virtual int Unload() = 0;
    // The offline engines report every failure as 1 and cannot cancel.
    virtual int GetLatestError() { return 1; }
    virtual int CancelQuery() { return 0; }

protected:
    _NE_Search_Config_t m_config;
};

}  // namespace navi_engine_search
