#pragma once
// navi::CNaviEngineGuidanceIF: the interface through which the logic layer
// drives the navigation engine. Slots keep their fixed numbers (in the
// comments); operations that change routes or the guidance state become
// inbound messages for the engine thread and return at once, sensor input
// goes to the geolocation control, getters act on the caller's thread.
//
// Results: 1 success; 2 failure, or refused because the engine has stopped;
// 3 invalid argument. Once stopped, every slot but Start, Stop, SetNetMode,
// GetOutMessage and GetNearestRoadByPos refuses: it logs "Engine IF Call Fail!!!! Engine Stop."
// and returns 2 (0 for the getters of an int, nothing for slots without a result).
#include <cstdint>

#include "engine/guidance/geolocate/PositioningRecords.h"
#include "engine/guidance/navi_control/NaviEngineRecords.h"
#include "engine/guidance/navi_control/src/NaviEngineMessage.h"
#include "vi/vos/VTempl.h"

namespace navi {

// Result words of the interface.
enum { kNEResultOk = 1, kNEResultFailed = 2, kNEResultInvalidParam = 3 };
// "done", "failed or refused (engine stopped)", "invalid argument";
// "unknown result" for other numbers.
const char* NaviEngineResultText(int result);

// The outbound callback: (context, id, type); the result is not used.
typedef int (*NaviEngineCallback)(void* context, int id, int type);

// The start-up record given to Create; the engine keeps a copy.
struct _NE_InitParam_t {
    int32_t netMode;     // 1 offline, 2 online, 3 both offline first, 4 both online first
    int32_t planOption;  // the offline planning profile
    unsigned short dataPath[256];
    unsigned short configPath[256];  // folder of "MMConfig.cfg"
    unsigned short districtFolders[34][16];
    char planBlock[256];           // additional query parameters of the online planner
    uint32_t roadConditionPeriod;  // ms between road-condition refreshes; 0 none
    int32_t guideParam;
    int32_t planParam;  // the online planner's navigation-start flag
    int32_t locationEnabled;
    int32_t voiceMode;
    int32_t jumpThreshold;  // 1e-5 degrees
    NaviEngineCallback callback;
    void* context;
};

class CNaviEngineGuidanceIF {
public:
    // Logs, makes one engine with the engine allocator and initialises it
    // with param; null when memory is out or param is null.
    static CNaviEngineGuidanceIF* Create(const _NE_InitParam_t* param);
    // Destroys an engine made by Create (Stop comes first); null is logged.
    static void Release(CNaviEngineGuidanceIF* engine);
    // Frees the items of a turn list copy: count 0, items null.
    static void ReleaseRouteInfo(_NE_RouteInfo_t* info);
    // Frees what a fetched outbound message owns and zeroes the record.
    static void ReleaseMessageContent(_NE_OutMessage_t* msg);

    /* 0 */ virtual int Start() = 0;
    /* 1 */ virtual int Stop() = 0;
    /* 2 */ virtual int SetNetMode(int mode) = 0;
    /* 3 */ virtual void SetLocateMode(int mode) = 0;
    /* 4 */ virtual void GetLocateMode(int* mode) = 0;
    /* 5 */ virtual int TriggerNetStatusChange(int status) = 0;
    /* 6 */ virtual int TriggerGPSPosChange(const _GPS_Item_t* fix) = 0;
    // The 208-byte satellite-status record.
    /* 7 */ virtual int TriggerGPSStarChange(const uint8_t* status) = 0;
    // Records the positioning components take as they are.
    /* 8 */ virtual int TriggerGPSPrecisionInfo(const void* info) = 0;
    /* 9 */ virtual int TriggerGPSNemaInfo(const void* info) = 0;
    /* 10 */ virtual int TriggerSensorInfo(const _NE_Sensor_Info_t* sample) = 0;
    /* 11 */ virtual int IsGPSNotFixed() = 0;
    // Posts the start marker, then stores the start with the route planner.
    /* 12 */ virtual int SetStartPos(const _NE_RouteNode_t* node) = 0;
    /* 13 */ virtual int GetStartPos(_NE_RouteNode_t* out) = 0;
    // A copy of the vehicle information the last position left.
    /* 14 */ virtual int GetVehicleInfo(_NE_VehicleInfo_t* out) = 0;
    // Preference bits 1 to 32, at most five together (a calculation gives
    // at most five results); 3 and nothing posted otherwise.
    /* 15 */ virtual int SetCalcMode(int preferenceBits) = 0;
    /* 16 */ virtual int GetCalcMode(int* out) = 0;
    // At most five nodes (four via points and the destination): a marker
    // per node (kinds 3 to 6, the last 7), then the route planner stores
    // them; more than five answer 3 and post nothing.
    /* 17 */ virtual int SetDests(const _tamor_vi::CVArray<_NE_RouteNode_t, _NE_RouteNode_t&>* nodes) = 0;
    /* 18 */ virtual int GetDests(_tamor_vi::CVArray<_NE_RouteNode_t, _NE_RouteNode_t&>* out) = 0;
    // Hands out the next calculation id (1 .. 16,777,215, then 0) in outId
    // and posts the calculation.
    /* 19 */ virtual int CalcRoute(int* outId, const _NE_CalcRouteTime_t* time, int fromVehicle) = 0;
    /* 20 */ virtual int CancelCalcRoute(int id) = 0;
    /* 21 */ virtual int RemoveRoute() = 0;
    /* 22 */ virtual int SelectRoute(int preferenceBit) = 0;
    /* 23 */ virtual int StartRouteGuide() = 0;
    /* 24 */ virtual int PauseRouteGuide() = 0;
    /* 25 */ virtual int ResumeRouteGuide() = 0;
    /* 26 */ virtual int StopRouteGuide() = 0;
    // 0 when the user looks at the vehicle again: the vehicle marker is
    // re-posted at once (on the caller's thread); an unchanged status does
    // nothing.
    /* 27 */ virtual void SetBrowseStatus(int status) = 0;
    // While a reroute is calculated the state reads 2 and the sub-state 0.
    /* 28 */ virtual void GetNaviStatus(_NE_NaviStatus_t* out) = 0;
    /* 29 */ virtual void SetRecordGPSTrack(int on) = 0;
    /* 30 */ virtual int GetRecordGPSTrack() = 0;
    // 1: vehicle refreshes show the position on the route; 0: the fix.
    /* 31 */ virtual void SetVehicleMatchRoad(int on) = 0;
    /* 32 */ virtual int GetVehicleMatchRoad() = 0;
    // The zero-terminated UTF-16 path of the track the replay plays.
    /* 33 */ virtual void SetNemaDemoParam(const unsigned short* path) = 0;
    /* 34 */ virtual void ChangeDemoSpeed(int change, int* atMin, int* atMax) = 0;
    /* 35 */ virtual void nChangeAngle(int change) = 0;
    // Speaks the current guidance prompt again.
    /* 36 */ virtual int ManualPlaySound() = 0;
    // A copy of the turn list of the first preference set in the bits; the
    // caller frees its items with ReleaseRouteInfo. Refused (2) while a
    // reroute is calculated; out untouched when no bit is set.
    /* 37 */ virtual int GetRouteInfo(int preferenceBits, _NE_RouteInfo_t* out) = 0;
    // Fetches (and removes) the outbound message with this id: 1, or 2 with
    // out untouched.
    /* 38 */ virtual int GetOutMessage(int id, _NE_OutMessage_t* out) = 0;
    /* 39 */ virtual void EnableRoadCondition(int modes, int on) = 0;
    /* 40 */ virtual void IsRoadConditionEnabled(int modes, int* out) = 0;
    // The 136-byte prompt-settings record; its fourth word, non-zero,
    // switches the over-speed prompt off.
    /* 41 */ virtual void SetVoiceSettings(const void* settings) = 0;
    /* 42 */ virtual void GetVoiceSettings(void* out) = 0;
    // out[0..31] the build stamp, out[32..63] the map-match configuration's
    // version, zero-filled.
    /* 43 */ virtual void GetVersion(char out[64]) = 0;
    // The name of the road nearest (x, y) in degrees into name (capacity
    // units in, units written out). Taken also once stopped.
    /* 44 */ virtual int GetNearestRoadByPos(double x, double y, unsigned short* name, int* capacity) = 0;

    virtual ~CNaviEngineGuidanceIF() = default;
};

}  // namespace navi
