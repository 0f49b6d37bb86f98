#pragma once
// The guidance family of the flat API: each function takes the guidance
// handle (a CNaviGuidanceControl) first. Results: 0 success; -1 null handle
// (and where stated a failed precondition); 1 failure, also without an
// engine interface or when the engine did not answer 1.
#include "logic/src/navi_logic_guidance_control.h"

namespace navi {

using NL_RouteNodeArray = _tamor_vi::CVArray<_NE_RouteNode_t, _NE_RouteNode_t&>;
using NL_RectArray = _tamor_vi::CVArray<_NE_Rect_Ex_t, _NE_Rect_Ex_t&>;

struct _NE_GPS_Precision_t {
    double dVerticalAccuracy;
    double dHorizontalAccuracy;
};

int NL_Guidance_Create(const _NL_Guidance_InitParam_t* param, void** handle);
// As NL_Guidance_Create over an engine made elsewhere (tests, commands that
// drive the engine themselves); the engine is not released with the handle.
int NL_Guidance_CreateWithEngine(const _NL_Guidance_InitParam_t* param, CNaviEngineGuidanceIF* engine, void** handle);
// As NL_Guidance_Create with the engine made by make from the guidance's
// start-up record (a command that runs it stepped on the manual clock); the
// engine is released with the handle.
int NL_Guidance_CreateWithMaker(const _NL_Guidance_InitParam_t* param, CNaviGuidanceControl::EngineMaker make,
                                void* makeContext, void** handle);
int NL_Guidance_Release(void* handle);
int NL_Guidance_SetLocateMode(void* handle, int mode);
int NL_Guidance_TriggerGPSPosChange(void* handle, const _NE_GPS_Pos_t* fix);
int NL_Guidance_TriggerGPSPrecisionInfo(void* handle, const _NE_GPS_Precision_t* info);
int NL_Guidance_TriggerSensorInfo(void* handle, const _NE_Sensor_Info_t* info);
int NL_Guidance_SetStartPos(void* handle, const _NE_Pos_t* pos);
int NL_Guidance_GetCalcMode(void* handle, int* out);
int NL_Guidance_SetDests(void* handle, const NL_RouteNodeArray* nodes);
int NL_Guidance_SetNetMode(void* handle, int mode);
int NL_Guidance_CalcNaviRoute(void* handle, int mode, int* outId, const _NE_CalcRouteTime_t* time, int fromVehicle);
int NL_Guidance_CancelCalcRoute(void* handle, int id);
int NL_Guidance_SelectRoute(void* handle, int mode);
int NL_Guidance_StartRouteGuide(void* handle);
int NL_Guidance_PauseRouteGuide(void* handle);
int NL_Guidance_ResumeRouteGuide(void* handle);
int NL_Guidance_StopRouteGuide(void* handle);
int NL_Guidance_SetBrowseStatus(void* handle, int status);
int NL_Guidance_GetBrowseStatus(void* handle);
int NL_Guidance_CheckGuideSubState(void* handle);
int NL_Guidance_SetCarRotateMode(void* handle, int mode);
int NL_Guidance_GetSimpleMapInfo(void* handle, _NE_SimpleMap_MessageContent_t* out);
int NL_Guidance_GetRasterExpandMapInfo(void* handle, _NE_RasterExpandMap_MessageContent_t* out);
int NL_Guidance_GetDirectBoardInfo(void* handle, _NE_DirectBoard_MessageContent_t* out);
int NL_Guidance_GetAssistantMapInfo(void* handle, _NE_AssistantMap_MessageContent_t* out);
int NL_Guidance_GetCurRoadName(void* handle, unsigned short out[32]);
int NL_Guidance_GetRemainInfo(void* handle, _NE_RemainInfo_t* out);
int NL_Guidance_GetNaviStatus(void* handle, _NE_NaviStatus_t* out);
int NL_Guidance_ChangeDemoSpeed(void* handle, int speed);
int NL_Guidance_GetRouteInfo(void* handle, int mode, _NE_RouteInfo_t* out);
int NL_Guidance_ReleaseRouteInfo(void* handle, _NE_RouteInfo_t* info);
int NL_Guidance_GetRoadNameByPos(void* handle, double x, double y, unsigned short* name, int* capacity);
int NL_Guidance_GetRouteAheadRects(void* handle, unsigned length, unsigned width, NL_RectArray* out);
int NL_Guidance_GetNaviRouteLayerData(void* handle, int layer, _tamor_vi::CVBundle* bundle);
int NL_Guidance_GetGuideLineLayerData(void* handle, _tamor_vi::CVBundle* bundle);
int NL_Guidance_GetNaviSpecLayerData(void* handle, _tamor_vi::CVBundle* bundle);
int NL_Guidance_ViewAllRoute(void* handle);
int NL_Guidance_GetRouteBound(void* handle, _NE_Rect_Ex_t* out);
int NL_Guidance_GetRoutePlanResult(void* handle, _NE_RoutePlan_Result_t* out);
int NL_Guidance_GetCarDirection(void* handle, double* out);
int NL_Guidance_GetCarPos(void* handle, _NE_Pos_t* out);
int NL_Guidance_SetViewAllStatus(void* handle, int flag);
int NL_Guidance_SetInNaviPage(void* handle, int flag);
int NL_Guidance_SetOverSpeedWarning(void* handle, int on);
int NL_Guidance_SetStraightWarning(void* handle, int on);
int NL_Guidance_EnableRoadCondition(void* handle, int on);
void NL_Guidance_SetFocusStatus(void* handle, int flag);
int NL_Guidance_HasRoute(void* handle, int mode);

}  // namespace navi
