#pragma once
// The one implementation of the search interface: a thin dispatcher that
// owns one engine chosen by the net mode, checks the arguments all engines
// share, logs the call and turns the engine's outcome into the interface's
// result code.
#include "engine/search/src/NaviEngineSearchIF.h"

namespace navi_engine_search {

class SearchManager : public CNaviEngineSearchIF {
public:
    SearchManager() = default;
    ~SearchManager() override;
    SearchManager(const SearchManager&) = delete;
    SearchManager& operator=(const SearchManager&) = delete;

    // Creates and starts the engine of the configured net mode: true when
    // it is ready. Fails when an engine exists already.
    bool Init(const _NE_Search_Config_t& config);
    // For tests: takes an engine of the caller's (owned from now on).
    void SetEngine(SearchEngine* engine);
    SearchEngine* Engine() const { return m_engine; }

    int InitSugHandle(void** handle, int districtId) override;
    void ReleaseSugHandle(void* handle) override;
    int GetInputSuggest(void* handle, const unsigned short* input, _NE_Search_SugResult_t* out) override;
    int GetTopDistrictInfo(_NE_Search_DistrictInfo_t* out) override;
    int GetChildDistrictInfo(int districtId, int* count, _NE_Search_DistrictInfo_t* out) override;
    int GetParentDistrictInfo(int districtId, _NE_Search_DistrictInfo_t* out) override;
    int GetDistrictInfo(int districtId, _NE_Search_DistrictInfo_t* out) override;
    int SearchByName(int districtId, const _NE_Search_Rect_t* rect, const int* typeIds, int typeCount,
                     const unsigned short* keyword, int* count, _NE_Search_POIInfo_t* out) override;
    int SearchByRect(int districtId, const _NE_Search_Rect_t& rect, const int* typeIds, int typeCount, int* count,
                     _NE_Search_PointInfo_t* out) override;
    int GetPoiInfoByPoint(const _NE_Search_PointInfo_t& point, int* count, _NE_Search_POIInfo_t* out) override;
    int Unsupported(int a, int b, int* count, void* out) override;
    int SearchRoadCross(int districtId, const unsigned short* roadName, int* count, _NE_Search_Cross_t* out) override;
    int GetPoiInfoById(unsigned int id, _NE_Search_POIInfo_t* out) override;
    int GetTypeIdsByName(const _tamor_vi::CVString& name, int* count, int* ids) override;
    int GetDistrictIdByPoint(const _NE_Search_Point_t& point, _NE_Search_DistrictInfo_t* out) override;
    int SearchPoiByUid(int districtId, int uidHigh, int uidLow, _NE_Search_POIInfo_t* out) override;
    int GetNearestPoint(int districtId, const _NE_Search_Rect_t& rect, _NE_Search_PointInfo_t* out,
                        int* count) override;
    int CancelQuery() override;

private:
    // 0 for a true engine result, else the engine's latest error.
    int Outcome(int result) const;
    // The engine, or null after logging "engine is null".
    SearchEngine* Checked() const;

    SearchEngine* m_engine = nullptr;
};

}  // namespace navi_engine_search
