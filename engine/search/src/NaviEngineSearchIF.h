#pragma once
// The search engine's one interface, through which the logic layer's
// search API reaches offline (net mode 0) and online (net mode 1) search.
//
// Results: 0 success, 1 failure, 2 invalid arguments; a search that finds
// nothing succeeds with a count of 0. Counts are in/out: the capacity of
// the output array on entry, the records written on return. Keywords are
// zero-terminated UTF-16.
//
// POI ids: the unID of a keyword or type search result is what
// GetPoiInfoById takes (the POI index in its file, the file's index in the
// top 3 bits). Records read by point or by uid carry the record's locator
// instead (with the file index in the top 3 bits), which GetPoiInfoById does
// not take.
#include <cstdint>

#include "engine/search/src/SearchEngine.h"
#include "engine/search/src/SearchRecords.h"

namespace _tamor_vi {
class CVString;
}

namespace navi_engine_search {

// The interface's result codes.
enum SESearchResult { kSESearchOk = 0, kSESearchFailed = 1, kSESearchInvalidArgument = 2 };
// The text of a result code ("unknown result" for any other value).
const char* SESearchResultText(int code);

class CNaviEngineSearchIF {
public:
    // A new interface over a copy of the configuration, or null (an empty
    // data path, a net mode no engine serves, an engine that fails to start).
    static CNaviEngineSearchIF* Create(const _NE_Search_Config_t* config);
    // Destroys the interface and its engine; null is accepted.
    static void Release(CNaviEngineSearchIF* search);

    // Kept in its place so the operations after it keep theirs.
    virtual void Reserved() {}
    virtual int InitSugHandle(void** handle, int districtId) = 0;
    virtual void ReleaseSugHandle(void* handle) = 0;
    virtual int GetInputSuggest(void* handle, const unsigned short* input, _NE_Search_SugResult_t* out) = 0;
    virtual int GetTopDistrictInfo(_NE_Search_DistrictInfo_t* out) = 0;
    virtual int GetChildDistrictInfo(int districtId, int* count, _NE_Search_DistrictInfo_t* out) = 0;
    virtual int GetParentDistrictInfo(int districtId, _NE_Search_DistrictInfo_t* out) = 0;
    virtual int GetDistrictInfo(int districtId, _NE_Search_DistrictInfo_t* out) = 0;
    // With a type-id list (exactly one id) a search by type; otherwise a
    // keyword search, within the rectangle when one is given.
    virtual int SearchByName(int districtId, const _NE_Search_Rect_t* rect, const int* typeIds, int typeCount,
                             const unsigned short* keyword, int* count, _NE_Search_POIInfo_t* out) = 0;
    virtual int SearchByRect(int districtId, const _NE_Search_Rect_t& rect, const int* typeIds, int typeCount,
                             int* count, _NE_Search_PointInfo_t* out) = 0;
    virtual int GetPoiInfoByPoint(const _NE_Search_PointInfo_t& point, int* count, _NE_Search_POIInfo_t* out) = 0;
    // Not supported: checks its arguments and fails.
    virtual int Unsupported(int a, int b, int* count, void* out) = 0;
    // Road crossings are never found: checks its arguments and fails.
    virtual int SearchRoadCross(int districtId, const unsigned short* roadName, int* count,
                                _NE_Search_Cross_t* out) = 0;
    virtual int GetPoiInfoById(unsigned int id, _NE_Search_POIInfo_t* out) = 0;
    virtual int GetTypeIdsByName(const _tamor_vi::CVString& name, int* count, int* ids) = 0;
    virtual int GetDistrictIdByPoint(const _NE_Search_Point_t& point, _NE_Search_DistrictInfo_t* out) = 0;
    virtual int SearchPoiByUid(int districtId, int uidHigh, int uidLow, _NE_Search_POIInfo_t* out) = 0;
    virtual int GetNearestPoint(int districtId, const _NE_Search_Rect_t& rect, _NE_Search_PointInfo_t* out,
                                int* count) = 0;
    virtual int CancelQuery() = 0;
    virtual ~CNaviEngineSearchIF();
};

}  // namespace navi_engine_search
