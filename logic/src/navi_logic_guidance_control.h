#pragma once
// navi::CNaviGuidanceControl: the guidance sub-system of the logic layer.
// The engine calls NaviEngineCallback on its own thread for each outbound
// message; the control copies what the pages need into its state or one of
// four panel queues, hands prompts to the voice output and posts an id with
// two arguments through NL_PostMessage. The map pulls its route layers from
// the state the control keeps (stored positions are "wz09mc" x 100).
//
// Locking: m_RouteMutex guards positions, tables, queues and texts. No
// engine call is made while it is held, so the engine's locks and this
// mutex are never taken in opposite orders. Flags that one thread writes
// and another reads without the mutex are atomics.
#include <atomic>
#include <cstdint>

#include "engine/guidance/navi_control/src/NaviEngineGuidanceIF.h"
#include "engine/guidance/util/NDeque.h"
#include "engine/guidance/util/ios/NMutex.h"
#include "framework/mapcontrol/MapStatus.h"
#include "logic/src/navi_logic_def.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VBundle.h"
#include "vi/vos/vsi/VMsg.h"

class CVoiceIF;

namespace navi {

// How the control drives the map. The engine manager fills it; tests and
// commands fill it with recording functions. Missing entries are skipped.
struct _NL_MapCallbacks_t {
    void* pContext;
    int (*NLM_UpdateLayer)(void* context, int layer);
    int (*NLM_SetCenterLL)(void* context, const double point[2]);
    int (*NLM_SetCenterMC)(void* context, int x, int y);  // map units
    int (*NLM_SetLevel)(void* context, float level);
    float (*NLM_GetLevel)(void* context);
    int (*NLM_SetRotation)(void* context, int degrees);
    int (*NLM_SetOverlook)(void* context, int degrees);
    int (*NLM_ShowBound)(void* context, const double rect[4]);
    int (*NLM_ShowNaviLayers)(void* context, int on);
    NL_PostMessage_Fn NL_PostMessage;
    int (*NLM_GetStyleMode)(void* context);
    // Duration (ms), has-centre flag, centre x and y (map units), level,
    // rotation, overlook; -1 keeps the current value.
    int (*NLM_SetMapStatusEx)(void* context, unsigned durationMs, int hasCenter, int x, int y, int level, int rotation,
                              int overlook);
    int (*NLM_SetScreenOffset)(void* context, int value);
    // Left, top, right, bottom in map units.
    float (*NLM_GetLevelByBound)(void* context, int left, int top, int right, int bottom);
    _tamor_framework::CMapStatus (*NLM_GetMapStatus)(void* context);
    int (*NLM_SetMapStatus)(void* context, _tamor_framework::CMapStatus status, int animate, unsigned durationMs);
    int (*NLM_HasPendingPopup)(void* context);
};

// Layer types given to NLM_UpdateLayer.
enum {
    NL_Layer_NaviNode = 2,
    NL_Layer_NaviNodeCar = 8,
    NL_Layer_NaviRoute = 10,
    NL_Layer_NaviSpec = 13,
    NL_Layer_GuideLine = 15
};

// The guidance init record.
struct _NL_Guidance_InitParam_t {
    int32_t nNetMode;  // the application's net mode, 0 to 3
    int32_t nMode;     // 0, 2, else 1 for the engine
    unsigned short szDataPath[NL_DataPathUnits];
    unsigned short szDataName[NL_DataNameCount][NL_DataNameUnits];
    _NL_MapCallbacks_t mapCallbacks;
};

// Remaining-route information as the engine sends it.
struct _NE_RemainInfo_t {
    int32_t first;
    int32_t second;
    int32_t third;
};

using _NE_RoutePlan_Result_t = _RP_RouteResult_t;

// A GPS fix as the location sources give it (WGS-84 degrees).
struct _NE_GPS_Pos_t {
    double dLongitude;
    double dLatitude;
    float fSpeed;
    float fCourse;
    float fHorizontalAccuracy;
    float fAltitude;
};

#pragma pack(push, 4)
struct _NL_GuidePoints_t {
    _NE_Pos_t points[100];
    int32_t count;
    int32_t extra[2];
};
#pragma pack(pop)
static_assert(sizeof(_NL_GuidePoints_t) == 1612, "the guide points fill the simple map's block");

using NL_ShapeArray = _tamor_vi::CVArray<_NE_Pos_t, _NE_Pos_t&>;
using NL_RoadConditionArray = _tamor_vi::CVArray<_NE_RoadCondition_Item_t, _NE_RoadCondition_Item_t&>;

struct _NL_RouteEntry_t {
    int nCalcMode = 0;
    NL_ShapeArray arrShape;
    _NE_RouteInfo_t info{};
};
struct _NL_ITSEntry_t {
    int nCalcMode = 0;
    NL_RoadConditionArray m_arrITSRoute;
};

// The route-table entry of a calculation mode: 1 and 2 share entry 0; -1
// for 16 and every other mode.
int NL_RouteEntryOfMode(int mode);

// Makes the road-condition ends strictly increasing, the first at least 1
// and the last the route's last shape index lastShape; nothing when either
// is empty.
void NL_FixRoadConditionEnds(NL_RoadConditionArray& items, int lastShape);

// Holds the route mutex for a scope.
class NLRouteLock {
public:
    explicit NLRouteLock(CNMutex& m) : m_m(m) { m_m.Lock(); }
    ~NLRouteLock() { m_m.Unlock(); }
    NLRouteLock(const NLRouteLock&) = delete;
    NLRouteLock& operator=(const NLRouteLock&) = delete;

private:
    CNMutex& m_m;
};

class CNaviGuidanceControl : public _tamor_vi::CVMsgObserver {
public:
    enum { kTableSize = 4 };

    CNaviGuidanceControl();
    ~CNaviGuidanceControl() override;

    // Makes the engine from the guidance's start-up record (null: none).
    typedef CNaviEngineGuidanceIF* (*EngineMaker)(void* context, const _NE_InitParam_t* param);

    // 0 when the engine interface was created, else 1. With make, the
    // engine is make's (a command that steps it on its own clock), still
    // released by UnInit.
    int Init(const _NL_Guidance_InitParam_t* param, EngineMaker make = nullptr, void* makeContext = nullptr);
    // As Init with an engine made elsewhere (not released by UnInit); for
    // tests with a scripted engine.
    int InitWithEngine(const _NL_Guidance_InitParam_t* param, CNaviEngineGuidanceIF* engine);
    void UnInit();

    static int NaviEngineCallback(void* context, int id, int type);
    int Update(unsigned msgId, unsigned param1, int param2) override;

    void ClearRouteData();
    int RemoveRoute();
    int GetGuideViewState();
    void RefreshNaviLayers();

    int PopSimpleMap(_NE_SimpleMap_MessageContent_t* out);
    int PopRasterExpandMap(_NE_RasterExpandMap_MessageContent_t* out);
    int PopDirectBoard(_NE_DirectBoard_MessageContent_t* out);
    int PopAssistantMap(_NE_AssistantMap_MessageContent_t* out);

    // Route layers: each fills bundle and returns 0.
    int GetNaviNodeLayerData(_tamor_vi::CVBundle& bundle);
    int GetNaviRouteLayerData(_tamor_vi::CVBundle& bundle);
    int GetGuideLineLayerData(_tamor_vi::CVBundle& bundle);
    int GetNaviSpecLayerData(_tamor_vi::CVBundle& bundle);
    static void GetManeuverName(_tamor_vi::CVString& out, int kind);

    // For the API.
    void Post(unsigned id, unsigned first, int second);
    int HasRouteOfMode(int mode);  // locks
    // The stored point as "gcj02ll" (divided by 100, truncated, converted).
    static void StoredToLL(const _NE_Pos_t& stored, double ll[2]);
    void ClearCarRecord();                                      // caller holds the mutex
    void ClearQueues();                                         // caller holds the mutex
    void ClearTableEntry(int i);                                // caller holds the mutex
    int ApplyRoadConditionFixUp(NL_RoadConditionArray& items);  // caller holds the mutex

    // State (see the members' comments in the source).
    CNaviEngineGuidanceIF* m_pGuidanceIF = nullptr;
    bool m_bOwnsEngine = false;
    CNMutex m_RouteMutex;
    _NE_Pos_t m_StartPos{};
    _NE_Pos_t m_EndPos{};
    _NE_Pos_t m_ViaPos[4]{};
    int m_nViaCount = 0;
    float m_fCarDirection = 0;
    _NE_Pos_t m_CarPos{};
    int m_nCarIndex = -1;
    _NE_Pos_t m_CarRoutePos{};
    _NL_GuidePoints_t m_GuidePoints{};
    _NL_MapCallbacks_t m_MapCallbacks{};
    _NE_InitParam_t m_EngineInitParam{};
    std::atomic<int> m_bRouteCalculated{0};
    std::atomic<int> m_bRouteSelected{0};
    std::atomic<int> m_nCalcMode{1};
    _NL_RouteEntry_t m_RouteTable[kTableSize];
    _NL_ITSEntry_t m_ITSDataTable[kTableSize];
    unsigned short m_CurRoadName[32]{};
    _NE_RoutePlan_Result_t m_RoutePlanResult{};
    CNDeque<_NE_AssistantMap_MessageContent_t, const _NE_AssistantMap_MessageContent_t&> m_AssistantMapQueue;
    CNDeque<_NE_RasterExpandMap_MessageContent_t, const _NE_RasterExpandMap_MessageContent_t&> m_RasterExpandMapQueue;
    CNDeque<_NE_SimpleMap_MessageContent_t, const _NE_SimpleMap_MessageContent_t&> m_SimpleMapQueue;
    CNDeque<_NE_DirectBoard_MessageContent_t, const _NE_DirectBoard_MessageContent_t&> m_DirectBoardQueue;
    _NE_RemainInfo_t m_RemainInfo{};
    std::atomic<int> m_nCarRotateMode{0};
    CVoiceIF* m_pVoiceIF = nullptr;
    // The car's route position (m) from the last vehicle refresh, -1 off
    // the route: read by the voice thread.
    std::atomic<int> m_nCarRouteDist{-1};
    std::atomic<int> m_nLastTipDistance{-1};
    std::atomic<int> m_bCloseUpZoom{0};
    std::atomic<int> m_bDataUpdate{1};
    std::atomic<int> m_bInNaviPage{1};
    std::atomic<int> m_bGPSFixed{1};
    std::atomic<int> m_bViewAll{0};
    int m_bClearData = 0;  // under the mutex
    std::atomic<int> m_bFocusStatus{0};
    // The largest simple-map distance since the close-up zoom began.
    std::atomic<int> m_nCloseUpPeak{0};

private:
    int InitCommon(const _NL_Guidance_InitParam_t* param);
    void OnMessage(int id);
    void HandleOperation(_NE_OutMessage_t& msg);
    void HandleVoice(_NE_OutMessage_t& msg);
    static int CarRouteDistOf(void* self);
    void HandleGuideStatus(_NE_OutMessage_t& msg);
    void HandleMapRefresh(_NE_OutMessage_t& msg);
    void HandleGPSState(_NE_OutMessage_t& msg);
    void HandleRoutePlanResult(_NE_OutMessage_t& msg);
    void HandleRoadName(_NE_OutMessage_t& msg);
    void HandleSimpleMap(_NE_OutMessage_t& msg);
    void HandlePanel(_NE_OutMessage_t& msg, bool board);
    void HandleAssistantMap(_NE_OutMessage_t& msg);
    void HandleRemainInfo(_NE_OutMessage_t& msg);
    int BrowseStatus();
    int LocateMode();
    int NightStyle();
    int ViewStateOnly();  // the guide view state, asked before the mutex
};

}  // namespace navi
