#pragma once
// What the navigation, search, places, offline-data and voice screens ask of
// the logic layer: the application manager's handles and search mode, and
// the guidance, map, search, favourite and utility families of the flat
// API, gathered in one table so that tests can put a scripted engine in
// their place. The default table goes to CAppMan and the NL_ functions.
//
// The search engine takes one query at a time and the application manager
// replaces its search handle when the search mode changes, while a page's
// search runs on a worker of its own beside the main thread. So one lock of
// the process (naviSearchMutex) guards every search call, the search-handle
// fetch, the search-mode read and switch and the guidance re-creation (which
// makes the search again): the table naviLogicCalls() hands out takes it
// around those entries, whatever table is in place. NL_Search_Cancel and
// the current search handle are left outside it so that a cancel reaches a
// query that holds the lock.
#include <mutex>

#include "engine/guidance/navi_control/NaviEngineRecords.h"
#include "engine/search/src/SearchRecords.h"
#include "engine/userdata/favorite/navi_engine_favorite.h"
#include "framework/mapcontrol/MapStatus.h"
#include "logic/src/navi_logic_guidance.h"
#include "logic/src/navi_logic_map_if.h"
#include "logic/src/navi_logic_search_if.h"
#include "vi/vos/vbase/VString.h"

struct NaviLogicCalls {
    // ---- the application manager (CAppMan)
    void* (*getMapHandle)();
    void* (*getGuidanceHandle)();
    void* (*getFavoriteHandle)();
    void* (*getDataManagerHandle)();
    // The handle of the search mode in force; switches to online first when
    // there is none. Guarded.
    void* (*getSearchHandle)();
    // The stored search handle, without switching: what a cancel uses.
    void* (*currentSearchHandle)();
    int (*getSearchMode)();             // 0 offline, 1 online; guarded
    int (*switchSearchMode)(int mode);  // 1 success, 0 failure; guarded
    int (*reCreateGuidance)();          // 0 when the rebuild failed; guarded

    // ---- guidance (first argument: the guidance handle)
    int (*guidanceCalcNaviRoute)(void* handle, int mode, int* outId, const navi::_NE_CalcRouteTime_t* time,
                                 int fromVehicle);
    int (*guidanceCancelCalcRoute)(void* handle, int id);
    int (*guidanceChangeDemoSpeed)(void* handle, int speed);
    int (*guidanceEnableRoadCondition)(void* handle, int on);
    int (*guidanceGetAssistantMapInfo)(void* handle, navi::_NE_AssistantMap_MessageContent_t* out);
    int (*guidanceGetCalcMode)(void* handle, int* out);
    int (*guidanceGetCarDirection)(void* handle, double* out);
    int (*guidanceGetCarPos)(void* handle, navi::_NE_Pos_t* out);
    int (*guidanceGetCurRoadName)(void* handle, unsigned short out[32]);
    int (*guidanceGetDirectBoardInfo)(void* handle, navi::_NE_DirectBoard_MessageContent_t* out);
    int (*guidanceGetNaviStatus)(void* handle, navi::_NE_NaviStatus_t* out);
    int (*guidanceGetRasterExpandMapInfo)(void* handle, navi::_NE_RasterExpandMap_MessageContent_t* out);
    int (*guidanceGetRemainInfo)(void* handle, navi::_NE_RemainInfo_t* out);
    int (*guidanceGetRouteBound)(void* handle, navi::_NE_Rect_Ex_t* out);
    int (*guidanceGetRouteInfo)(void* handle, int mode, navi::_NE_RouteInfo_t* out);
    int (*guidanceGetRoutePlanResult)(void* handle, navi::_NE_RoutePlan_Result_t* out);
    int (*guidanceGetSimpleMapInfo)(void* handle, navi::_NE_SimpleMap_MessageContent_t* out);
    int (*guidanceHasRoute)(void* handle, int mode);
    int (*guidancePauseRouteGuide)(void* handle);
    int (*guidanceReleaseRouteInfo)(void* handle, navi::_NE_RouteInfo_t* info);
    int (*guidanceResumeRouteGuide)(void* handle);
    int (*guidanceSelectRoute)(void* handle, int mode);
    int (*guidanceSetBrowseStatus)(void* handle, int status);
    int (*guidanceSetCarRotateMode)(void* handle, int mode);
    int (*guidanceSetDests)(void* handle, const navi::NL_RouteNodeArray* nodes);
    void (*guidanceSetFocusStatus)(void* handle, int flag);
    int (*guidanceSetInNaviPage)(void* handle, int flag);
    int (*guidanceSetLocateMode)(void* handle, int mode);
    int (*guidanceSetNetMode)(void* handle, int mode);
    int (*guidanceSetOverSpeedWarning)(void* handle, int on);
    int (*guidanceSetStartPos)(void* handle, const navi::_NE_Pos_t* pos);
    int (*guidanceSetStraightWarning)(void* handle, int on);
    int (*guidanceSetViewAllStatus)(void* handle, int flag);
    int (*guidanceStartRouteGuide)(void* handle);
    int (*guidanceStopRouteGuide)(void* handle);
    int (*guidanceTriggerGPSPosChange)(void* handle, const navi::_NE_GPS_Pos_t* fix);
    int (*guidanceViewAllRoute)(void* handle);

    // ---- map (first argument: the map handle)
    int (*mapAnimateToMapStatus)(void* handle, const _tamor_framework::CMapStatus& status, unsigned durationMs);
    int (*mapGeoToScreen)(void* handle, const double ll[2], int screen[2]);
    int (*mapGetItemByPoint)(void* handle, int x, int y, int radius, navi::_NE_Map_Item_t* out);
    int (*mapGetLevel)(void* handle, float* level);
    float (*mapGetLevelByBound)(void* handle, int left, int top, int right, int bottom);
    int (*mapGetMapStatus)(void* handle, _tamor_framework::CMapStatus* out);
    int (*mapImportVmpMapRecord)(void* handle);
    int (*mapIsLayerShow)(void* handle, int layerType, int* shown);
    int (*mapScreenToGeo)(void* handle, const int screen[2], double ll[2]);
    int (*mapSetCompassPos)(void* handle, int x, int y, int value);
    int (*mapSetFocus)(void* handle, int layerType, int item, int flag);
    int (*mapSetMapStatus)(void* handle, const _tamor_framework::CMapStatus& status);
    int (*mapSetStyleMode)(void* handle, int mode);
    int (*mapShowLayer)(void* handle, int layerType, int show);
    void (*mapShowTrafficMap)(void* handle, int on);
    void (*mapSwitchITSMode)(void* handle, int mode);
    int (*mapUpdateBaseLayers)(void* handle);
    int (*mapUpdateLayer)(void* handle, int layerType);
    int (*mapZoomIn)(void* handle, int* atLimit);
    int (*mapZoomOut)(void* handle, int* atLimit);

    // ---- search (first argument: the search handle); every query is
    // guarded, not the cancel nor the two layer-item setters (which keep
    // copies under a lock of their own and use no handle). Texts: the name and the road name GBK, the
    // suggestion prefix zero-terminated UTF-16.
    int (*searchCancel)(void* handle);
    int (*searchGetDistrictByPoint)(void* handle, const _NE_Search_Point_t* point, _NE_Search_DistrictInfo_t* out);
    int (*searchGetDistrictInfoById)(void* handle, int districtId, _NE_Search_DistrictInfo_t* out);
    int (*searchGetInputSug)(void* handle, const unsigned short* prefix, _NE_Search_SugResult_t* out);
    int (*searchInitSugSubSys)(void* handle, int districtId);
    int (*searchReleaseSugSubSys)(void* handle);
    int (*searchById)(void* handle, unsigned id, _NE_Search_POIInfo_t* out);
    int (*searchByName)(void* handle, int districtId, const navi::_NL_Search_CircleRegion_t* circle, const char* name,
                        int sortType, int* count, _NE_Search_POIInfo_t* out);
    int (*searchByPoint)(void* handle, const _NE_Search_PointInfo_t* point, int* count, _NE_Search_POIInfo_t* out);
    int (*searchByPolyline)(void* handle, int districtId, const int* typeIds, int typeCount, int sortType, int* count,
                            _NE_Search_PointInfo_t* out);
    int (*searchNearestPoiByPoint)(void* handle, int districtId, const _NE_Search_Point_t* point,
                                   _NE_Search_POIInfo_t* out);
    int (*searchPoiByCircle)(void* handle, int districtId, const navi::_NL_Search_CircleRegion_t* circle,
                             const int* typeIds, int typeCount, int sortType, int* count, _NE_Search_POIInfo_t* out);
    int (*searchPoiByUid)(void* handle, int districtId, const _tamor_vi::CVString& uid, _NE_Search_POIInfo_t* out);
    int (*searchPointByCircle)(void* handle, int districtId, const navi::_NL_Search_CircleRegion_t* circle,
                               const int* typeIds, int typeCount, int sortType, int* count,
                               _NE_Search_PointInfo_t* out);
    int (*searchRoadCross)(void* handle, int districtId, const char* roadName, int sortType, int* count,
                           _NE_Search_Cross_t* out);
    int (*searchSetBkgLayerItems)(void* handle, const _NE_Search_PointInfo_t* points, int count);
    int (*searchSetPoiLayerFocusItem)(void* handle, const _NE_Search_POIInfo_t* poi);

    // ---- favourites (first argument: the favourite handle)
    int (*favoriteAddItem)(void* handle, const navi_engine_favorite::_NE_Favorite_POIItem_t* item);
    int (*favoriteDeleteItem)(void* handle, unsigned uid);
    int (*favoriteGetAllItem)(void* handle, int type, navi_engine_favorite::_NE_Favorite_POIItem_t* items,
                              unsigned* count);
    int (*favoriteGetItemCount)(void* handle, int type, int* count);
    int (*favoriteUpdateItem)(void* handle, const navi_engine_favorite::_NE_Favorite_POIItem_t* item);

    // ---- utilities
    int (*utilLLToMC)(const double ll[2], int mc[2]);
};

// The calls in use: every entry goes to the table in place (the default
// unless a test set another), the guarded ones under naviSearchMutex().
const NaviLogicCalls& naviLogicCalls();
// Puts a table in place (kept by pointer, not copied); nullptr restores the
// default. Set it while no search runs.
void setNaviLogicCalls(const NaviLogicCalls* calls);
// The table going to CAppMan and the NL_ functions, without the lock.
const NaviLogicCalls& defaultNaviLogicCalls();

// The search lock (recursive: a query holds it from the handle fetch to
// the end of its engine calls, and the guarded entries take it again).
std::recursive_mutex& naviSearchMutex();
