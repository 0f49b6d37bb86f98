#pragma once
// The map family of the flat API: each function takes the map handle (the
// CVNaviLogicMapControl that NL_Map_Create hands out) first and forwards to
// the framework's map control. The functions that may change the map level
// post message 4097 so that the pages redraw their level-dependent controls.
//
// Results: -1 for a null handle everywhere, except NL_Map_GetMapStatus,
// NL_Map_SetMapStatus, NL_Map_SetMapStatusByValue, NL_Map_AnimateToMapStatus,
// NL_Map_GetLevelByBound, NL_Map_HasPendingPopup and
// NL_Map_ImportVmpMapRecord (0) and NL_Map_GetStyleMode (1).
//
// Map units are the integer Mercator coordinates of "wz09mc"; geographic
// points are GCJ-02 longitude and latitude as two doubles.
#include <cstdint>

#include "framework/mapcontrol/MapStatus.h"
#include "logic/src/navi_logic_def.h"
#include "logic/src/navi_logic_guidance_control.h"
#include "vi/vos/vbase/VBundle.h"
#include "vi/vos/vbase/VString.h"

namespace navi {

// ---- the callbacks through which the map reaches the other sub-systems

// Route layers of the guidance: layer type 1 (nodes and the car) or 2
// (route line); 0 when the bundle holds new data.
typedef int (*NLG_GetNaviRouteLayerData_Fn)(void* context, int layerType, _tamor_vi::CVBundle* out);
// Guide line and guidance labels; 0 when the bundle holds new data.
typedef int (*NLG_GetLayerData_Fn)(void* context, _tamor_vi::CVBundle* out);
typedef int (*NLG_GetBrowseStatus_Fn)(void* context);
typedef int (*NLG_CheckGuideSubState_Fn)(void* context);
// The simple-map record without its first int; 0, -1 without guidance.
typedef int (*NLG_GetSimpleMapInfo_Fn)(void* context, void* out);
typedef int (*NLG_GetRasterExpandMapInfo_Fn)(void* context, _NE_RasterExpandMap_MessageContent_t* out);
// The junction-view record without its first int; 0, -1 without guidance.
typedef int (*NLG_GetRasterExpandMapData_Fn)(void* context, void* out);
// The current road name (32 UTF-16 units).
typedef int (*NLG_GetCurRoadName_Fn)(void* context, unsigned short* out);
typedef int (*NLG_GetRemainInfo_Fn)(void* context, _NE_RemainInfo_t* out);
// The own position: fills out with "type" 0 and "data" = [{"ptx", "pty"
// (GCJ-02 degrees), "radius", "direction", "name"}]; non-zero when it did.
// It takes no context: the application hands a plain function.
typedef int (*NL_GetLocationLayerData_Fn)(_tamor_vi::CVBundle* out);
// The "poi" and "pkg" layer items of the search family; 0 when the bundle
// holds new data.
typedef int (*NLM_GetLayerData_Fn)(void* context, _tamor_vi::CVBundle* out);

// The callback table, the tail of the map's start-up record: the context
// (the manager record) and the fourteen callbacks in this order.
struct _NL_Map_Callbacks_t {
    void* pContext;
    NLG_GetNaviRouteLayerData_Fn pfGetNaviRouteLayerData;
    NLG_GetLayerData_Fn pfGetGuideLineLayerData;
    NL_PostMessage_Fn pfPostMessage;
    NLG_GetBrowseStatus_Fn pfGetBrowseStatus;
    NLG_CheckGuideSubState_Fn pfCheckGuideSubState;
    NLG_GetSimpleMapInfo_Fn pfGetSimpleMapInfo;
    NLG_GetRasterExpandMapInfo_Fn pfGetRasterExpandMapInfo;
    NLG_GetRasterExpandMapData_Fn pfGetRasterExpandMapData;
    NLG_GetCurRoadName_Fn pfGetCurRoadName;
    NLG_GetRemainInfo_Fn pfGetRemainInfo;
    NL_GetLocationLayerData_Fn pfGetLocationLayerData;
    NLM_GetLayerData_Fn pfGetPoiLayerFocusData;
    NLM_GetLayerData_Fn pfGetBkgLayerData;
    NLG_GetLayerData_Fn pfGetNaviSpecLayerData;
};

// The map's start-up record: the head every sub-system's record has, then
// the callback table (whose first word is the head's context).
struct _NL_Map_InitParam_t {
    int32_t nMode;                                // the manager's nMapParam; not read by the map
    int32_t nSecond;                              // 0
    unsigned short szDataPath[NL_DataPathUnits];  // the Documents folder, zero-terminated
    unsigned short szDataName[NL_DataNameCount][NL_DataNameUnits];
    _NL_Map_Callbacks_t callbacks;
};

// ---- layer types of the logic layer

enum {
    NL_MapLayer_NaviNode1 = 1,  // 1, 2 and 8 select the "navinode" layer
    NL_MapLayer_NaviNode2 = 2,
    NL_MapLayer_Poi = 3,
    NL_MapLayer_Pkg = 4,
    NL_MapLayer_NaviNode8 = 8,
    NL_MapLayer_Compass = 9,
    NL_MapLayer_NaviRoute = 10,
    NL_MapLayer_Popup = 11,
    NL_MapLayer_NaviSpec = 13,
    NL_MapLayer_Location = 14,
    NL_MapLayer_GuideLine = 15,
};

// A picked map item: its index ("in"), the item type (the framework's
// object type 3 → 3, 4 → 4, 17 → 12, 19 → 9, 23 → 11, 24 → 0), its uid
// ("ud") and text ("tx") and the GCJ-02 longitude and latitude of its first
// point.
struct _NE_Map_Item_t {
    int index = 0;
    int type = 0;
    _tamor_vi::CVString uid;
    _tamor_vi::CVString text;
    double x = 0;
    double y = 0;
};

// ---- creation and life cycle

// 0 with *handle set; 1 when the map does not start (*handle untouched);
// -1 for a null record or out pointer.
int NL_Map_Create(const _NL_Map_InitParam_t* param, void** handle);
// Detaches the layer data callbacks: every layer reports "no data" from
// now on. 0.
int NL_Map_Uninit(void* handle);
// Drops one reference: 0 when the control was destroyed, 1 when
// references remain.
int NL_Map_Release(void* handle);
void NL_Map_OnPause(void* handle);
void NL_Map_OnResume(void* handle);
// One frame, paced to at least 33 ms on the process clock (a manual clock
// is stepped instead of slept on).
void NL_Map_DrawFrame();

// ---- status and camera

int NL_Map_GetMapStatus(void* handle, _tamor_framework::CMapStatus* out);
_tamor_framework::CMapStatus NL_Map_FillMapStatus(void* handle);
int NL_Map_SetMapStatus(void* handle, const _tamor_framework::CMapStatus& status);
int NL_Map_SetMapStatusByValue(void* handle, _tamor_framework::CMapStatus status, int animate, unsigned durationMs);
int NL_Map_AnimateToMapStatus(void* handle, const _tamor_framework::CMapStatus& status, unsigned durationMs);
// level, rotation, overlook: -1 keeps the current value.
int NL_Map_SetMapStatusEx(void* handle, unsigned durationMs, int hasCenter, int x, int y, int level, int rotation,
                          int overlook);
int NL_Map_SetCenterMC(void* handle, int x, int y);
int NL_Map_SetCenterLL(void* handle, const double point[2]);
int NL_Map_MoveByPoints(void* handle, int fromX, int fromY, int toX, int toY, unsigned speed, unsigned durationMs);
int NL_Map_ZoomIn(void* handle, int* atMaximum);
int NL_Map_ZoomOut(void* handle, int* atMinimum);
int NL_Map_SetLevel(void* handle, float level);
int NL_Map_GetLevel(void* handle, float* level);
// type 1 rotation, 2 overlook.
int NL_Map_RotateBy(void* handle, int type, int delta);
int NL_Map_SetRotation(void* handle, int type, int value);
// rect: left, top, right, bottom in GCJ-02 degrees.
int NL_Map_ShowBound(void* handle, const double rect[4], int recentre);
float NL_Map_GetLevelByBound(void* handle, int left, int top, int right, int bottom);
void NL_Map_SetScreenOffset(void* handle, int flag);
int NL_Map_SetCompassPos(void* handle, int x, int y, int hideTime);

// ---- coordinates

int NL_Map_ScreenToMC(void* handle, const int screen[2], int mc[2]);
int NL_Map_ScreenToGeo(void* handle, const int screen[2], double ll[2]);
int NL_Map_MCToScreen(void* handle, const int mc[2], int screen[2]);
int NL_Map_GeoToScreen(void* handle, const double ll[2], int screen[2]);

// ---- layers, items, styles, traffic, requests

int NL_Map_ShowLayer(void* handle, int layerType, int show);
int NL_Map_IsLayerShow(void* handle, int layerType, int* shown);
int NL_Map_UpdateLayer(void* handle, int layerType);
int NL_Map_UpdateBaseLayers(void* handle);
int NL_Map_SetFocus(void* handle, int layerType, int id, int value);
// 0 found; 1 an object of a type that is no item; -1 nothing found.
int NL_Map_GetItemByPoint(void* handle, int x, int y, int radius, _NE_Map_Item_t* out);
int NL_Map_HasPendingPopup(void* handle);
int NL_Map_SetStyleMode(void* handle, int mode);
int NL_Map_GetStyleMode(void* handle);
void NL_Map_ShowTrafficMap(void* handle, int on);
void NL_Map_SwitchITSMode(void* handle, int mode);
void NL_Map_StartMapDataRequest(void* handle);
int NL_Map_ImportVmpMapRecord(void* handle);

}  // namespace navi
