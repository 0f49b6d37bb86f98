#pragma once
// The search family of the flat API: the application's search and map pages
// reach the engine's search manager through these functions, with the
// application's own district numbers (provinces 0 to 33, a district below
// a province as province << 16 | district). They also hold the two items
// the map's "poi" and "pkg" layers show and hand them out as bundles.
//
// Results of the functions that take a handle: 0 success; 1 failure, also
// for a null handle or one without manager; -1 invalid parameter (a district
// number that cannot be translated, or a manager answer of 2).
#include <cstdint>

#include "engine/guidance/navi_control/NaviEngineRecords.h"
#include "engine/search/src/NaviEngineSearchIF.h"
#include "engine/search/src/SearchDistrictTable.h"
#include "engine/search/src/SearchRecords.h"
#include "engine/userdata/favorite/navi_engine_favorite.h"
#include "logic/src/navi_logic_def.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VBundle.h"
#include "vi/vos/vbase/VString.h"

namespace navi {

using NL_SearchRectArray = _tamor_vi::CVArray<_NE_Rect_Ex_t, _NE_Rect_Ex_t&>;
using NL_FavoriteItemArray =
    _tamor_vi::CVArray<navi_engine_favorite::_NE_Favorite_POIItem_t, navi_engine_favorite::_NE_Favorite_POIItem_t&>;

// The rectangles covering the route `distance` metres ahead, `width` metres
// wide (point units, 1e-5 degree); 0 when there are any.
typedef int (*NLS_GetRouteAheadRects_Fn)(void* context, unsigned distance, unsigned width, NL_SearchRectArray* out);
// The road name at a point in degrees into name (capacity in units on entry,
// the name's length on return); 0 on success.
typedef int (*NLS_GetRoadNameByPos_Fn)(void* context, double x, double y, unsigned short* name, int* length);
// Every favourite, appended to out.
typedef int (*NLS_GetFavoriteAllItem_Fn)(void* context, NL_FavoriteItemArray* out);

enum {
    NL_Search_ProvinceCount = navi_engine_search::kSEProvinceCount,
    NL_Search_MaxWorking = 512,    // records one search works with at most
    NL_Search_MaxBkgItems = 100,   // background points the "pkg" layer shows
    NL_Search_MaxSuggestions = 16  // entries of one suggestion answer
};

// What the engine manager fills for NL_Search_Create (texts UTF-16); its
// first fields are those of every sub-system's record.
struct _NL_Search_InitParam_t {
    int32_t nSearchMode;  // 0 offline, 1 online; 2 and 3 passed on; other values 0
    int32_t nReserved;
    unsigned short szDataPath[NL_DataPathUnits];  // ending in "/"
    // Entry i: the data folder name of application province i.
    unsigned short szDataName[NL_DataNameCount][NL_DataNameUnits];
    void* pContext;  // handed back to the callbacks
    NLS_GetRouteAheadRects_Fn pfGetRouteAheadRects;
    NL_PostMessage_Fn pfPostMessage;  // not used by the search family
    NLS_GetRoadNameByPos_Fn pfGetRoadNameByPos;
    NLS_GetFavoriteAllItem_Fn pfGetFavoriteAllItem;
    // Written by NL_Search_Create.
    int32_t inverseTable[NL_Search_ProvinceCount + 1];
    int32_t forwardTable[NL_Search_ProvinceCount];
};

// A circle in point units: the centre and the radius.
struct _NL_Search_CircleRegion_t {
    _NE_Search_Point_t center;
    uint32_t radius;
};

struct _NL_Search_SugSubSys_t;

// What NL_Search_Create hands out.
struct _NL_Search_Handle_t {
    _NL_Search_InitParam_t param;
    navi_engine_search::CNaviEngineSearchIF* manager;
    int32_t reserved[4];
    _NL_Search_SugSubSys_t* sug;
};

// -1 for a null table, else 0.
int NL_Search_InitDistrictIdTable(int32_t* forward, int32_t* inverse);
// 1 with *engineId set; 0 for a null table or a number that cannot be
// translated (a negative one).
int NL_Search_GetTamorDistrictId(const int32_t* forward, int appNumber, int* engineId);
// The record's ids back to application numbers; 0, or -1 for a null argument.
int NL_Search_GetAppDistrictId(const int32_t* inverse, _NE_Search_DistrictInfo_t* info);

int NL_Search_Create(_NL_Search_InitParam_t* param, void** handle);
int NL_Search_Release(void* handle);
int NL_Search_InitSugSubSys(void* handle, int appNumber);
int NL_Search_ReleaseSugSubSys(void* handle);
int NL_Search_GetInputSug(void* handle, const unsigned short* input, _NE_Search_SugResult_t* out);
int NL_Search_GetDistrictInfoById(void* handle, int appNumber, _NE_Search_DistrictInfo_t* out);
// The keyword is GBK. With sort type 1 and a circle the results are those
// within the circle, nearest first.
int NL_Search_SearchByName(void* handle, int appNumber, const _NL_Search_CircleRegion_t* circle, const char* keyword,
                           int sortType, int* count, _NE_Search_POIInfo_t* out);
int NL_Search_SearchPointByCircle(void* handle, int appNumber, const _NL_Search_CircleRegion_t* circle,
                                  const int* typeIds, int typeCount, int sortType, int* count,
                                  _NE_Search_PointInfo_t* out);
int NL_Search_SearchPoiByCircle(void* handle, int appNumber, const _NL_Search_CircleRegion_t* circle,
                                const int* typeIds, int typeCount, int sortType, int* count, _NE_Search_POIInfo_t* out);
int NL_Search_SearchByPoint(void* handle, const _NE_Search_PointInfo_t* point, int* count, _NE_Search_POIInfo_t* out);
int NL_Search_SearchRoadCross(void* handle, int appNumber, const char* roadName, int sortType, int* count,
                              _NE_Search_Cross_t* out);
int NL_Search_SearchByPolyline(void* handle, int appNumber, const int* typeIds, int typeCount, int sortType, int* count,
                               _NE_Search_PointInfo_t* out);
int NL_Search_SearchById(void* handle, unsigned id, _NE_Search_POIInfo_t* out);
int NL_Search_GetDistrictByPoint(void* handle, const _NE_Search_Point_t* point, _NE_Search_DistrictInfo_t* out);
int NL_Search_SearchPoiByUid(void* handle, int appNumber, const _tamor_vi::CVString& uid, _NE_Search_POIInfo_t* out);
int NL_Search_SearchNearestPoiByPoint(void* handle, int appNumber, const _NE_Search_Point_t* point,
                                      _NE_Search_POIInfo_t* out);
int NL_Search_Cancel(void* handle);

// The layer items, shared by the setters and the two providers.
int NL_Search_SetPoiLayerFocusItem(void* unused, const _NE_Search_POIInfo_t* poi);
int NL_Search_SetBkgLayerItems(void* unused, const _NE_Search_PointInfo_t* points, int count);
int NL_Search_GetPoiLayerFocusData(void* unused, _tamor_vi::CVBundle* out);
int NL_Search_GetBkgLayerData(void* unused, _tamor_vi::CVBundle* out);

// Sorts by ascending distance of the view point (point) from the centre.
void NL_Search_SortPoisByDistance(_NE_Search_POIInfo_t* pois, int count, const _NE_Search_Point_t& center);
void NL_Search_SortPointsByDistance(_NE_Search_PointInfo_t* points, int count, const _NE_Search_Point_t& center);

}  // namespace navi
