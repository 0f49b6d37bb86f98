#pragma once
// navi::CNaviEngineControl: the navigation engine. It owns the configuration
// record, the geolocation thread, the route-plan interface, the
// route-guidance facade, the map matcher and the voice codes, the inbound
// queue and the outbound list, and the engine thread that takes inbound
// messages one by one and runs their handlers.
//
// Stepped running: RunCycle is the work of one wake-up of the engine thread
// (the road-condition refresh and the drain of the inbound queue); a test or
// a simulator runs it on its own thread on the manual clock instead of
// starting the threads, and the thread runs the same body.
//
// Locks ("NaviEngineMessageDeque", "NaviEngineMessageContent",
// "NaviEngineRouteInfo", "NaviEngineVehicleInfo") are each held only around
// their own data, never nested, never during a callback or a handler.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/guidance/driver_guide/src/routeguide.h"
#include "engine/guidance/driver_guide/src/routeguide_codes.h"
#include "engine/guidance/driver_guide/src/routeguide_voice.h"
#include "engine/guidance/map_match/src/MapMatch.h"
#include "engine/guidance/navi_control/src/GeoLocationControl.h"
#include "engine/guidance/navi_control/src/NaviEngineConfig.h"
#include "engine/guidance/navi_control/src/NaviEngineGuidanceIF.h"
#include "engine/guidance/navi_control/src/NaviEnginePosition.h"
#include "engine/guidance/route_plan/RoutePlanIF.h"
#include "engine/guidance/route_plan/online/RouteFactoryOnline.h"
#include "engine/guidance/util/NDeque.h"
#include "engine/guidance/util/NaviAString.h"
#include "engine/guidance/util/ios/NEvent.h"
#include "engine/guidance/util/ios/NMutex.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VThread.h"

namespace navi {

class CRoute;

class CNaviEngineControl : public CNaviEngineGuidanceIF, public _tamor_vi::CVThread {
public:
    // The longest wait of the engine thread without a message: it bounds the
    // time between road-condition refreshes.
    static constexpr int kWakeLimitMs = 20000;
    // A reroute starts along the receiver's course where the car left its
    // route when it moves at least this fast (m/s; slower, a course says
    // little), with at least this heading weight: the start is then taken
    // only on roads within (1 - weight) x 180 degrees of the course.
    static constexpr float kRerouteCourseSpeed = 1.0f;
    static constexpr float kRerouteCourseWeight = 0.6f;
    // Reroutes in a row that the service takes and never answers before the
    // reroute fails: the tries a first plan's request gets.
    static constexpr int kUnansweredRerouteTries = CRouteFactoryOnline::kAttempts;
    // Engine-made prompts end with this voice code.
    static constexpr int kPromptEndCode = kRGPhraseFullStop;
    // Voice types of engine-made prompts.
    enum { kVoiceGPS = 17, kVoiceOverSpeed = 18, kVoiceGuideStartStop = 23, kVoiceRouteResult = 24, kVoiceYaw = 25 };

    CNaviEngineControl();
    // Stops threads still running, releases what the outbound list and the
    // turn lists own.
    ~CNaviEngineControl() override;

    // Initialisation in the order the components need each other.
    void Init(const _NE_InitParam_t* param);
    // The folder of the map-match configuration from the start-up record's
    // configPath: a "/" is added unless it is empty or already ends in "/"
    // or "\\".
    static void ConfigFolderOf(const unsigned short* configPath, _tamor_vi::CVString* out);

    // ---- the interface ----
    int Start() override;
    int Stop() override;
    int SetNetMode(int mode) override;
    void SetLocateMode(int mode) override;
    void GetLocateMode(int* mode) override;
    int TriggerNetStatusChange(int status) override;
    int TriggerGPSPosChange(const _GPS_Item_t* fix) override;
    int TriggerGPSStarChange(const uint8_t* status) override;
    int TriggerGPSPrecisionInfo(const void* info) override;
    int TriggerGPSNemaInfo(const void* info) override;
    int TriggerSensorInfo(const _NE_Sensor_Info_t* sample) override;
    int IsGPSNotFixed() override;
    int SetStartPos(const _NE_RouteNode_t* node) override;
    int GetStartPos(_NE_RouteNode_t* out) override;
    int GetVehicleInfo(_NE_VehicleInfo_t* out) override;
    int SetCalcMode(int preferenceBits) override;
    int GetCalcMode(int* out) override;
    int SetDests(const CRouteNodeArray* nodes) override;
    int GetDests(CRouteNodeArray* out) override;
    int CalcRoute(int* outId, const _NE_CalcRouteTime_t* time, int fromVehicle) override;
    int CancelCalcRoute(int id) override;
    int RemoveRoute() override;
    int SelectRoute(int preferenceBit) override;
    int StartRouteGuide() override;
    int PauseRouteGuide() override;
    int ResumeRouteGuide() override;
    int StopRouteGuide() override;
    void SetBrowseStatus(int status) override;
    void GetNaviStatus(_NE_NaviStatus_t* out) override;
    void SetRecordGPSTrack(int on) override;
    int GetRecordGPSTrack() override;
    void SetVehicleMatchRoad(int on) override;
    int GetVehicleMatchRoad() override;
    void SetNemaDemoParam(const unsigned short* path) override;
    void ChangeDemoSpeed(int change, int* atMin, int* atMax) override;
    void nChangeAngle(int change) override;
    int ManualPlaySound() override;
    int GetRouteInfo(int preferenceBits, _NE_RouteInfo_t* out) override;
    // The calculation id after id: one up, 2^24 wraps to 0.
    static int NextCalcId(int id) { return (id + 1) >= (1 << 24) ? 0 : id + 1; }
    int GetOutMessage(int id, _NE_OutMessage_t* out) override;
    void EnableRoadCondition(int modes, int on) override;
    void IsRoadConditionEnabled(int modes, int* out) override;
    void SetVoiceSettings(const void* settings) override;
    void GetVoiceSettings(void* out) override;
    void GetVersion(char out[64]) override;
    int GetNearestRoadByPos(double x, double y, unsigned short* name, int* capacity) override;

    // ---- messages ----
    // Queues a copy (a position message drops the plain position messages
    // at the head first) and wakes the engine thread: 1, or 0 once the
    // event is closed. Any thread.
    int PostMessage(const _Navi_Message_t* msg);
    // The next outbound id (under the content lock).
    int32_t TakeOutMessageId();
    // Appends a filled record (id taken) to the outbound list and announces
    // it to the callback, outside the lock, on the calling thread.
    void PostOutMessage(const _NE_OutMessage_t* msg);
    // Drops, from the head of the inbound queue, the position messages of
    // the route demo (hasResult 2).
    void RemoveDemoPositions();

    // ---- stepped running ----
    // What Start does but the threads: the engine takes calls and the
    // geolocation control's GPS state begins; the caller runs the cycles of
    // both (GetGeoControl().RunCycle(), RunCycle()) and stops with Stop.
    // Start after it starts no threads: a caller that starts the engine it
    // was handed (the guidance) leaves the stepping to whoever made it.
    void StartStepped();
    // One wait as the engine thread does it: 1 woken, 3 the limit passed.
    int WaitForWake(int ms = kWakeLimitMs);
    // The work of one wake-up: the road-condition refresh, then the drain.
    // Returns the number of messages dispatched.
    int RunCycle();
    // Called on the engine thread with each inbound message before it is
    // handled (a monitor's view; null to stop).
    typedef void (*DispatchObserver)(void* context, const _Navi_Message_t* msg);
    void SetDispatchObserver(DispatchObserver observer, void* context);

    // ---- engine prompts and producers ----
    // Ends tokens with the closing code, expands them in the voice mode and
    // posts the prompt (outbound type 2) with the last match's attributes.
    // An empty token string posts nothing.
    void PostPrompt(_tamor_vi::CVString tokens, int voiceType);
    // A prompt of one voice code.
    void PostCodePrompt(int code, int voiceType);

    // ---- components (engine thread, tests) ----
    CGeoLocationControl& GetGeoControl() { return m_geoControl; }
    CRouteGuide& GetRouteGuide() { return m_routeGuide; }
    CNaviEngineConfig& GetConfig() { return m_config; }
    const _NE_InitParam_t& GetInitParam() const { return m_initParam; }
    int IsStopped() const { return m_stopped.load(); }

protected:
    // ---- handlers, by inbound type (engine thread) ----
    void Dispatch(const _Navi_Message_t& msg);
    void OnSetCalcMode(const _Navi_Message_t& msg);
    void OnCalcRoute(const _Navi_Message_t& msg);
    void OnRemoveRoute(const _Navi_Message_t& msg);
    void OnSelectRoute(const _Navi_Message_t& msg);
    void OnStartRouteGuide(const _Navi_Message_t& msg);
    void OnStopRouteGuide(const _Navi_Message_t& msg);
    void OnLocation(const _Navi_Message_t& msg);
    void OnRouteResult(const _Navi_Message_t& msg);
    void OnManualPlaySound(const _Navi_Message_t& msg);
    void OnGPSFixState(const _Navi_Message_t& msg);

    // ---- route results (engine thread) ----
    // One route-plan result, from a calculation or the planner's callback.
    void HandleRouteResult(_RP_RouteResult_t result);
    // A failed result: posted, the route line cleared and, for a reroute or
    // a single preference, guidance ended.
    void HandleRouteFailure(const _RP_RouteResult_t& result, uint32_t calcModes);
    // A failed reroute while the guided route is still whole: guidance goes
    // on along it (the state before the yaw comes back), the failure is
    // posted and spoken the first time only, and the reroute waits to be
    // tried again (m_rerouteRetry). false when there is nothing to go on
    // along.
    bool KeepGuidingAfterFailedReroute(const _RP_RouteResult_t& result);
    // A plan of the trip of the route held before it that failed or was
    // cancelled: that route is the one held again, its line and turn list
    // posted as after its own plan. false when there is none to go back to.
    bool TakeBackHeldRoute();
    void PostRouteResult(_RP_RouteResult_t result);
    void PostResultPrompt(const _RP_RouteResult_t& result);
    // The turn list of route into entry (under the route-information lock).
    void BuildRouteInfo(CRoute* route, _NE_RouteInfo_t* entry);
    void PostRouteLine(CRoute* route);
    // refresh: the rule of a road-condition refresh reply, else a new route's.
    void RoadConditionOfRoute(CRoute* route, bool refresh);
    // A valid route of the preference bit, else null (logged).
    CRoute* ValidRoute(uint32_t bit, int line);
    // The matcher and the guidance facade afresh.
    void InitGuidanceParts();
    // The route (or none) to the geolocation control, the matcher and the
    // guidance facade.
    void HandRoute(CRoute* route);
    // Markers of the destinations: kinds 3 to 6, the last 7.
    void PostDestMarkers(const CRouteNodeArray& nodes);
    void PostEvent(int event);
    // Polls every 100 ms, at most maxMs, for the geolocation thread to idle.
    void WaitGeoIdle(int maxMs);
    // Feeds the last GPS fix again (moved by 1e-7 degrees so that it is not
    // taken as the same), so that a new route is matched at once.
    void FeedLastFixAgain(bool fresh);

    // ---- guidance events (engine thread) ----
    void PublishGuidanceEvents();
    void ProduceVoice(const CRGEvent* ev);
    void ProduceRoadName(const CRGEvent* ev);
    void ProduceSimpleMap(const CRGEvent* ev, int kind);
    void ProduceViewOrBoard(const CRGEvent* ev, int kind);
    void ProduceGuideBlock(const CRGEvent* ev, int kind);
    void ProduceAssistant(const CRGEvent* ev, int kind);
    void ProduceRemainInfo(const CRGEvent* ev, int kind);

    // The refusal rule: true (and logged) once stopped.
    bool Refused() const;
    void RefreshRoadCondition();
    int GuideState();

    // ---- positions (engine thread) ----
    // Usable: the route demo's, or a changed fix with both coordinates
    // above floor.
    static bool IsUsable(const _Location_Result_t& r, double floor);
    // Both coordinates above 0.1 degrees: a position that was set.
    static bool PositionSet(const _NE_Pos_t& p);
    void PlaceUnmatched(const _Location_Result_t& r, _Match_Result_t* m);
    void StoreLocation(const _Location_Result_t& r);
    void GuideStatusFromMatch(const _Match_Result_t& m);
    // The over-speed warning for a fix matched on the route while guiding.
    void CheckOverSpeed(const _Match_Result_t& m);
    // Off the route: guidance waits (1, 2) and a reroute from the matcher's
    // history starts.
    void HandleYaw(const _Match_Result_t& m);
    // history newest first; its newest element is where the new route
    // starts. The result comes back as an asynchronous route-plan result.
    // fromLastFix: a try after a failed one, from the last fix (the matcher
    // rests while a reroute is out, its history is where the car left).
    void StartReroute(const _Match_Result_t* history, int count, bool fromLastFix = false);
    // Returns false when handling must end without remembering r.
    bool OnArrival(const _Location_Result_t& r);
    void PostNaviStatus();
    // A one-point marker (start, via, destination) or, for kind 11, none.
    void PostMarker(int kind, const _NE_Pos_t& pos);
    // last: the location result before r (the jump is counted against it).
    void PostVehicleRefresh(int guideState, const _Location_Result_t& r, const _Match_Result_t& m,
                            const _Location_Result_t& last);
    void PostVehicleRefresh(int guideState, const _Location_Result_t& r, const _Match_Result_t& m) {
        PostVehicleRefresh(guideState, r, m, m_lastLocation);
    }
    // The over-speed prompt is switched off in the prompt settings.
    bool OverSpeedMuted();
    void UpdateVehicleInfo(const _Location_Result_t& r, const _Match_Result_t& m);

private:
    friend struct NaviEngineControlPeer;
    static void* ThreadProc(void* self);
    void Run();
    // The route-plan result callback: posts the result as inbound type 8.
    static void OnPlanResult(void* context, _RP_RouteResult_t* result);

protected:
    _NE_InitParam_t m_initParam;
    CNaviEngineConfig m_config;
    CGeoLocationControl m_geoControl;
    CRoutePlanIF m_routePlan;
    CRouteGuide m_routeGuide;
    CMapMatch m_matcher;
    CNEvent m_wakeEvent;
    CNEvent m_startedEvent;
    CNEvent m_stoppedEvent;
    std::atomic<int> m_stopped{0};
    CNDeque<_Navi_Message_t, _Navi_Message_t const&> m_inQueue;
    CNMutex m_inQueueLock;
    std::atomic<int> m_paused{0};
    std::atomic<int> m_browseStatus{1};
    std::atomic<int> m_matchRoad{1};
    int m_routeMode = 0;
    int m_rerouteCount = -1;
    uint32_t m_firstYawTick = 0;
    // Reroutes in a row whose request the service took and never answered.
    int m_unansweredReroutes = 0;
    CNDeque<_NE_OutMessage_t, _NE_OutMessage_t const&> m_outList;
    CNMutex m_outLock;
    int32_t m_nextOutId = 0;
    CRGVCContainer m_voiceCodes;
    _Location_Result_t m_lastLocation;
    std::atomic<int> m_lastFixed{0};  // the fixed word of m_lastLocation, for other threads
    _Match_Result_t m_lastMatch;
    _NE_Pos_t m_lastRefreshPos{0, 0};
    int m_jumpCount = 0;
    std::atomic<int> m_netStatus{0};
    uint8_t m_lastStarInfo[208];
    int m_simpleMapShown = 0;
    // road condition
    std::atomic<int> m_roadConditionModes{0};
    std::atomic<int> m_roadConditionEnabled{0};
    std::atomic<uint32_t> m_lastRefreshTick{0};
    std::atomic<int> m_refreshWanted{0};
    CNaviAString m_routeDigest;
    int m_roadConditionAsked = 0;  // updates asked of the route planner
    // over-speed: see m_overSpeed
    uint32_t m_calcStartTick = 0;
    int m_guiding = 0;
    int m_calcId = 0;
    // The positions of start and destinations of the last plan, and of the
    // plan whose routes are held aside (engine thread).
    std::vector<_NE_Pos_t> m_lastPlanTrip, m_asideTrip;
    bool m_routesAside = false;
    // The plan the engine thread is working on (0: none), and its end, for
    // a cancel that waits for it.
    int m_planRunning = 0;
    std::mutex m_planEndLock;
    std::condition_variable m_planEnd;
    uint8_t m_voiceSettings[kRGVoiceSettingBytes];
    CNMutex m_voiceSettingsLock;         // the copy of the prompt settings
    std::atomic<int> m_overSpeedOff{0};  // their fourth word, for the engine thread
    CNMutex m_routeInfoLock;
    _NE_RouteInfo_t m_routeInfo[6];
    CRoute* m_currentRoute = nullptr;
    int32_t m_yawJudgeTime = 0;
    uint32_t m_yawDistance = 0;
    CNMutex m_vehicleLock;
    _NE_VehicleInfo_t m_vehicle;
    std::atomic<int> m_rerouting{0};
    // Failed reroutes waiting to be tried again, where the last one started
    // and the guide state and sub-state before the yaw.
    CRerouteRetry m_rerouteRetry;
    _NE_Pos_t m_rerouteFrom{0, 0};
    int m_yawGuideState = 0;
    int m_yawGuideSub = 0;
    // The last location and match results (and the calculation id) for
    // callers on other threads; taken alone, never with another lock.
    CNMutex m_positionLock;
    COverSpeedJudge m_overSpeed;

private:
    DispatchObserver m_observer = nullptr;
    void* m_observerContext = nullptr;
    bool m_running = false;  // the engine thread was started and not yet joined
    bool m_stepped = false;  // StartStepped ran: the caller runs the cycles
};

}  // namespace navi
