#include "engine/guidance/navi_control/src/NaviEngineControl.h"

#include <cstring>

#include "engine/guidance/navi_control/src/NaviEnginePosition.h"
#include "engine/guidance/route_plan/RPLink.h"
#include "engine/guidance/route_plan/Route.h"
#include "engine/guidance/util/NaviGeo.h"
#include "engine/guidance/util/NaviLog.h"
#include "engine/guidance/util/NaviMem.h"
#include "engine/guidance/util/NaviMemoryRecord.h"
#include "engine/guidance/util/NaviPerformanceRecord.h"
#include "vi/vos/vsi/VLog.h"
#include "vi/vos/vsi/VTime.h"

using _tamor_vi::CVLog;
using _tamor_vi::CVString;

namespace navi {

namespace {

const unsigned short* U16(const char16_t* s) { return reinterpret_cast<const unsigned short*>(s); }

void LogRefusal() { CVLog::Log(CVLog::kError, "%s", "Engine IF Call Fail!!!! Engine Stop.\n"); }

}  // namespace

const char* NaviEngineResultText(int result) {
    switch (result) {
        case kNEResultOk:
            return "done";
        case kNEResultFailed:
            return "failed or refused (engine stopped)";
        case kNEResultInvalidParam:
            return "invalid argument";
        default:
            return "unknown result";
    }
}

// ---- creation and release -------------------------------------------------

CNaviEngineGuidanceIF* CNaviEngineGuidanceIF::Create(const _NE_InitParam_t* param) {
    CVLog::Log(CVLog::kDebug, "%s", "CNaviEngineGuidanceIF::Create\n");
    if (!param) {
        CVLog::Log(CVLog::kError, "%s", "Navi Engine --- Invalid Param!");
        return nullptr;
    }
    CNaviEngineControl* engine = NNew(CNaviEngineControl, 1);
    if (!engine) {
        CVLog::Log(CVLog::kError, "%s", "Navi Engine --- No Enough Memory!");
        return nullptr;
    }
    engine->Init(param);
    return engine;
}

void CNaviEngineGuidanceIF::Release(CNaviEngineGuidanceIF* engine) {
    CVLog::Log(CVLog::kDebug, "%s", "CNaviEngineGuidanceIF::Release\n");
    if (!engine) {
        CVLog::Log(CVLog::kError, "%s", "Navi Engine --- Invalid Param!");
        return;
    }
    NDelete(static_cast<CNaviEngineControl*>(engine));
}

void CNaviEngineGuidanceIF::ReleaseRouteInfo(_NE_RouteInfo_t* info) {
    CVLog::Log(CVLog::kDebug, "%s", "CNaviEngineGuidanceIF::ReleaseRouteInfo\n");
    if (!info || !info->items) return;
    NFree(info->items);
    info->items = nullptr;
    info->count = 0;
}

void CNaviEngineGuidanceIF::ReleaseMessageContent(_NE_OutMessage_t* msg) {
    if (!msg) return;
    if (msg->type == kOutMapRefresh) {
        if (msg->content.refresh.points) NFree(msg->content.refresh.points);
        msg->content.refresh.points = nullptr;
        msg->content.refresh.pointCount = 0;
        if (msg->content.refresh.items) NFree(msg->content.refresh.items);
        msg->content.refresh.items = nullptr;
        msg->content.refresh.itemCount = 0;
    } else if (msg->type == kOutVoice) {
        if (msg->content.voice.text) NFree(msg->content.voice.text);
        msg->content.voice.text = nullptr;
        msg->content.voice.textLength = 0;
    }
    std::memset(msg, 0, sizeof *msg);
}

CNaviEngineControl::CNaviEngineControl() {
    std::memset(&m_initParam, 0, sizeof m_initParam);
    std::memset(&m_lastLocation, 0, sizeof m_lastLocation);
    std::memset(&m_lastMatch, 0, sizeof m_lastMatch);
    std::memset(m_lastStarInfo, 0, sizeof m_lastStarInfo);
    std::memset(m_voiceSettings, 0, sizeof m_voiceSettings);
    std::memset(m_routeInfo, 0, sizeof m_routeInfo);
    std::memset(&m_vehicle, 0, sizeof m_vehicle);
    if (CNaviPerformanceRecord* perf = CNaviPerformanceRecord::Get()) perf->Reset();
}

CNaviEngineControl::~CNaviEngineControl() {
    // An engine released while running would leave its threads on freed
    // memory.
    if (m_running) Stop();
    m_outLock.Lock();
    for (int i = 0; i < m_outList.GetSize(); ++i) ReleaseMessageContent(m_outList.GetAt(i));
    m_outList.RemoveAll();
    m_outLock.Unlock();
    m_routeInfoLock.Lock();
    for (_NE_RouteInfo_t& info : m_routeInfo) ReleaseRouteInfo(&info);
    m_routeInfoLock.Unlock();
    m_stopped = 1;
    if (CNaviPerformanceRecord* perf = CNaviPerformanceRecord::Get()) perf->WriteReport();
}

void CNaviEngineControl::ConfigFolderOf(const unsigned short* configPath, CVString* out) {
    *out = configPath ? CVString(configPath) : CVString();
    const int n = out->GetLength();
    if (n > 0 && (*out)[n - 1] != '\\' && (*out)[n - 1] != '/') *out += "/";
}

void CNaviEngineControl::Init(const _NE_InitParam_t* param) {
    m_outLock.Create(U16(u"NaviEngineMessageContent"));
    m_inQueueLock.Create(U16(u"NaviEngineMessageDeque"));
    m_routeInfoLock.Create(U16(u"NaviEngineRouteInfo"));
    m_vehicleLock.Create(U16(u"NaviEngineVehicleInfo"));
    m_positionLock.Create(U16(u"NaviEnginePosition"));
    if (CNaviPerformanceRecord* perf = CNaviPerformanceRecord::Get()) perf->SetVersion(m_config.buildStamp);
    if (CNaviMemoryRecord* mem = CNaviMemoryRecord::Get()) mem->SetVersion(m_config.buildStamp);

    m_initParam = *param;
    // Texts from the caller are cut at their arrays' ends.
    m_initParam.dataPath[255] = 0;
    m_initParam.configPath[255] = 0;
    for (auto& name : m_initParam.districtFolders) name[15] = 0;
    m_initParam.planBlock[255] = 0;
    CRPConfig& rp = m_config.routePlan;
    rp.netMode = m_initParam.netMode;
    rp.profile = static_cast<uint32_t>(m_initParam.planOption);
    std::memcpy(rp.dataRoot, m_initParam.dataPath, sizeof rp.dataRoot);
    std::memcpy(rp.fileNames, m_initParam.districtFolders, sizeof rp.fileNames);
    std::memcpy(rp.additionalParams, m_initParam.planBlock, sizeof rp.additionalParams);
    std::memset(m_lastStarInfo, 0, sizeof m_lastStarInfo);
    m_calcId = 0;
    m_stopped = 0;

    CVString folder;
    ConfigFolderOf(m_initParam.configPath, &folder);
    m_config.mapMatch.SetDataFolder(folder);
    m_config.Init();
    m_voiceCodes.Init(m_config.routeGuide.name);
    m_geoControl.Init(this, &m_config.geoLocation, m_initParam.locationEnabled);
    m_matcher.Init(&m_config.mapMatch);
    rp.navStart = m_initParam.planParam;
    rp.resultCallback = &CNaviEngineControl::OnPlanResult;
    rp.resultContext = this;
    m_routePlan.Init(&rp);
    m_routeGuide.Init(&m_config.routeGuide, m_initParam.guideParam, m_initParam.voiceMode);
}

void CNaviEngineControl::OnPlanResult(void* context, _RP_RouteResult_t* result) {
    if (!context || !result) return;
    _Navi_Message_t msg;
    std::memset(&msg, 0, sizeof msg);
    msg.type = kInRouteResult;
    msg.payload.result = *result;
    static_cast<CNaviEngineControl*>(context)->PostMessage(&msg);
}

// ---- threads ----------------------------------------------------------------

int CNaviEngineControl::Start() {
    CVLog::Log(CVLog::kDebug, "%s", "CNaviEngineGuidanceIF::Start\n");
    if (m_running) return 2;
    m_stopped = 0;
    // Without a thread nothing would ever set the started event.
    if (!CreateThread(&CNaviEngineControl::ThreadProc, this)) {
        CVLog::Log(CVLog::kError, "%s", "Navi Engine --- the engine thread cannot be created\n");
        m_stopped = 1;
        return 2;
    }
    m_running = true;
    m_startedEvent.WaitEvent(-1);
    if (m_geoControl.Start() != 1) {
        CVLog::Log(CVLog::kError, "%s", "Navi Engine --- the geolocation thread cannot be created\n");
        Stop();
        return 2;
    }
    return 1;
}

void CNaviEngineControl::StartStepped() {
    m_stopped = 0;
    m_geoControl.StartStepped();
}

int CNaviEngineControl::Stop() {
    CVLog::Log(CVLog::kDebug, "%s", "CNaviEngineGuidanceIF::Stop\n");
    m_geoControl.Stop();
    m_stopped = 1;
    if (m_running) {
        m_wakeEvent.SetEvent();
        m_stoppedEvent.WaitEvent(-1);
        TerminateThread();
        m_running = false;
    }
    return 1;
}

void* CNaviEngineControl::ThreadProc(void* self) {
    static_cast<CNaviEngineControl*>(self)->Run();
    return nullptr;
}

void CNaviEngineControl::Run() {
    m_startedEvent.SetEvent();
    while (!m_stopped) {
        WaitForWake();
        RunCycle();
    }
    m_stoppedEvent.SetEvent();
}

int CNaviEngineControl::WaitForWake(int ms) { return m_wakeEvent.WaitEvent(ms); }

void CNaviEngineControl::SetDispatchObserver(DispatchObserver observer, void* context) {
    m_observer = observer;
    m_observerContext = context;
}

int CNaviEngineControl::RunCycle() {
    RefreshRoadCondition();
    int handled = 0;
    for (;;) {
        _Navi_Message_t msg;
        m_inQueueLock.Lock();
        const int taken = m_inQueue.PopFront(&msg);
        m_inQueueLock.Unlock();
        if (!taken) break;
        if (msg.type == 0) continue;
        if (m_observer) m_observer(m_observerContext, &msg);
        Dispatch(msg);
        ++handled;
    }
    return handled;
}

void CNaviEngineControl::RefreshRoadCondition() {
    const uint32_t now = NGetTickCount();
    bool ask = false;
    if (m_lastRefreshTick == 0) {
        m_lastRefreshTick = now;
        ask = m_roadConditionEnabled && m_refreshWanted;
    } else if (m_roadConditionEnabled && m_refreshWanted && m_initParam.roadConditionPeriod != 0 &&
               now - m_lastRefreshTick > m_initParam.roadConditionPeriod) {
        m_lastRefreshTick = now;
        ask = true;
    }
    if (!ask) return;
    ++m_roadConditionAsked;
    m_routePlan.UpdateRoadCondition();
}

// ---- messages -----------------------------------------------------------------

int CNaviEngineControl::PostMessage(const _Navi_Message_t* msg) {
    if (!msg) return 0;
    CVLog::Log(CVLog::kVerbose, "CNaviEngineControl::PostMessage Start , MessageType %d", msg->type);
    m_inQueueLock.Lock();
    // Only the newest plain position counts; a status change is kept.
    if (msg->type == kInLocation) {
        for (;;) {
            const _Navi_Message_t* head = m_inQueue.Front();
            if (!head || head->type != kInLocation || (head->payload.location.changes & 1u)) break;
            m_inQueue.RemoveAt(0);
        }
    }
    m_inQueue.PushBack(*msg);
    m_inQueueLock.Unlock();
    CVLog::Log(CVLog::kVerbose, "%s", "CNaviEngineControl::PostMessage Stop");
    return m_wakeEvent.SetEvent();
}

void CNaviEngineControl::RemoveDemoPositions() {
    m_inQueueLock.Lock();
    for (;;) {
        const _Navi_Message_t* head = m_inQueue.Front();
        if (!head || head->type != kInLocation || head->payload.location.hasResult != 2) break;
        m_inQueue.RemoveAt(0);
    }
    m_inQueueLock.Unlock();
}

int32_t CNaviEngineControl::TakeOutMessageId() {
    m_outLock.Lock();
    const int32_t id = m_nextOutId;
    m_nextOutId = NextOutMessageId(id);
    m_outLock.Unlock();
    return id;
}

void CNaviEngineControl::PostOutMessage(const _NE_OutMessage_t* msg) {
    m_outLock.Lock();
    const int added = m_outList.PushBack(*msg);
    m_outLock.Unlock();
    if (!added) {
        // Nobody could ever fetch it: what it owns is freed here.
        _NE_OutMessage_t lost = *msg;
        ReleaseMessageContent(&lost);
        CVLog::Log(CVLog::kError, "%s", "Navi Engine Control No Enough Memory!");
        return;
    }
    CVLog::Log(CVLog::kDebug, "CNaviEngineGuidanceIF::PostMessageToExternal : Type( %d ) , ID( %d )\n", msg->type,
               msg->id);
    if (m_initParam.callback) m_initParam.callback(m_initParam.context, msg->id, msg->type);
}

int CNaviEngineControl::GetOutMessage(int id, _NE_OutMessage_t* out) {
    if (!out) return 2;
    m_outLock.Lock();
    for (int i = 0; i < m_outList.GetSize(); ++i) {
        const _NE_OutMessage_t* m = m_outList.GetAt(i);
        if (m->id != id) continue;
        *out = *m;
        m_outList.RemoveAt(i);
        m_outLock.Unlock();
        return 1;
    }
    m_outLock.Unlock();
    return 2;
}

// ---- interface slots --------------------------------------------------------------

bool CNaviEngineControl::Refused() const {
    if (!m_stopped) return false;
    LogRefusal();
    return true;
}

int CNaviEngineControl::SetNetMode(int mode) {
    CVLog::Log(CVLog::kDebug, "CNaviEngineGuidanceIF::SetNetMode : %d\n", mode);
    if (mode < 1 || mode > 4) return 3;
    m_initParam.netMode = mode;
    m_config.routePlan.netMode = mode;
    m_routePlan.SetNetMode(mode);
    return 1;
}

void CNaviEngineControl::SetLocateMode(int mode) {
    CVLog::Log(CVLog::kDebug, "CNaviEngineGuidanceIF::SetLocateMode : %d\n", mode);
    if (Refused()) return;
    m_geoControl.SetLocateMode(mode);
}

void CNaviEngineControl::GetLocateMode(int* mode) {
    if (Refused()) return;
    m_geoControl.GetLocateMode(mode);
}

int CNaviEngineControl::TriggerNetStatusChange(int status) {
    if (Refused()) return 2;
    m_netStatus = status;
    return 1;
}

int CNaviEngineControl::TriggerGPSPosChange(const _GPS_Item_t* fix) {
    CVLog::Log(CVLog::kDebug, "%s", "CNaviEngineIF::TriggerGPSPosChange\n");
    if (Refused()) return 2;
    if (!fix) return 3;
    m_geoControl.TriggerGPSPosChange(fix);
    return 1;
}

int CNaviEngineControl::TriggerGPSStarChange(const uint8_t* status) {
    if (Refused()) return 2;
    if (!status) return 3;
    if (std::memcmp(status, m_lastStarInfo, sizeof m_lastStarInfo) == 0) return 1;
    m_geoControl.TriggerGPSStarChange(status);
    std::memcpy(m_lastStarInfo, status, sizeof m_lastStarInfo);
    return 1;
}

int CNaviEngineControl::TriggerGPSPrecisionInfo(const void* info) {
    if (Refused()) return 2;
    m_geoControl.TriggerGPSPrecisionInfo(info);
    return 1;
}

int CNaviEngineControl::TriggerGPSNemaInfo(const void* info) {
    if (Refused()) return 2;
    m_geoControl.TriggerGPSNemaInfo(info);
    return 1;
}

int CNaviEngineControl::TriggerSensorInfo(const _NE_Sensor_Info_t* sample) {
    if (Refused()) return 2;
    if (!sample) return 3;
    m_geoControl.TriggerSensorInfo(sample);
    return 1;
}

int CNaviEngineControl::IsGPSNotFixed() {
    if (Refused()) return 0;
    return m_lastFixed == 0 ? 1 : 0;
}

void CNaviEngineControl::EnableRoadCondition(int modes, int on) {
    CVLog::Log(CVLog::kDebug, "%s", "CNaviEngineGuidanceIF::EnableRoadCondition\n");
    if (Refused()) return;
    if (modes == m_roadConditionModes && on == m_roadConditionEnabled) return;
    m_roadConditionModes = modes;
    m_roadConditionEnabled = on;
    if (on) {
        m_lastRefreshTick = 0;
        m_refreshWanted = 1;
        m_wakeEvent.SetEvent();
    }
    m_routePlan.EnableRoadCondition(static_cast<uint32_t>(modes), on);
}

void CNaviEngineControl::IsRoadConditionEnabled(int modes, int* out) {
    if (Refused() || !out) return;
    *out = modes == m_roadConditionModes ? m_roadConditionEnabled.load() : 0;
}

void CNaviEngineControl::GetVersion(char out[64]) {
    if (Refused() || !out) return;
    std::memset(out, 0, 64);
    const std::size_t n = strnlen(m_config.buildStamp, sizeof m_config.buildStamp);
    std::memcpy(out, m_config.buildStamp, n < 31 ? n : 31);
    if (n < 32) m_config.mapMatch.GetVersion(out + 32, 32);
}

// ---- handlers ---------------------------------------------------------------------

int CNaviEngineControl::GuideState() {
    int state = 0, sub = 0;
    m_routeGuide.GetGuideStatus(&state, &sub);
    return state;
}

void CNaviEngineControl::Dispatch(const _Navi_Message_t& msg) {
    switch (msg.type) {
        case kInSetCalcMode:
            OnSetCalcMode(msg);
            break;
        case kInCalcRoute:
            OnCalcRoute(msg);
            break;
        case kInRemoveRoute:
            OnRemoveRoute(msg);
            break;
        case kInSelectRoute:
            OnSelectRoute(msg);
            break;
        case kInStartRouteGuide:
            OnStartRouteGuide(msg);
            break;
        case kInStopRouteGuide:
            OnStopRouteGuide(msg);
            break;
        case kInLocation:
            OnLocation(msg);
            break;
        case kInRouteResult:
            OnRouteResult(msg);
            break;
        case kInManualPlaySound:
            OnManualPlaySound(msg);
            break;
        case kInGPSFixState:
            OnGPSFixState(msg);
            break;
        default:
            break;
    }
}

// The route, guidance and position handlers grow on this shell; until then
// they take their message and keep what the shell's own slots read.
void CNaviEngineControl::OnSetCalcMode(const _Navi_Message_t&) {}
void CNaviEngineControl::OnCalcRoute(const _Navi_Message_t&) {}
void CNaviEngineControl::OnRemoveRoute(const _Navi_Message_t&) {}
void CNaviEngineControl::OnSelectRoute(const _Navi_Message_t&) {}
void CNaviEngineControl::OnStartRouteGuide(const _Navi_Message_t&) {}
void CNaviEngineControl::OnStopRouteGuide(const _Navi_Message_t&) {}
void CNaviEngineControl::OnRouteResult(const _Navi_Message_t&) {}
void CNaviEngineControl::OnManualPlaySound(const _Navi_Message_t&) {}

// ---- positions -------------------------------------------------------------------------

bool CNaviEngineControl::IsUsable(const _Location_Result_t& r, double floor) {
    if (r.hasResult == 2) return true;
    return (r.changes & 4u) && r.fixed && r.item.x > floor && r.item.y > floor;
}

void CNaviEngineControl::StoreLocation(const _Location_Result_t& r) {
    m_positionLock.Lock();
    m_lastLocation = r;
    m_positionLock.Unlock();
    m_lastFixed = r.fixed;
}

void CNaviEngineControl::OnLocation(const _Navi_Message_t& msg) {
    const _Location_Result_t& r = msg.payload.location;
    CVLog::Log(CVLog::kDebug, "CNaviEngineControl::HandleGeoLocationeMessage %d\n", static_cast<int>(NGetTickCount()));
    if (std::memcmp(&r, &m_lastLocation, sizeof r) == 0) {
        CVLog::Log(CVLog::kVerbose, "%s", "[In_Handle_Msg_GPS_Equals!]\n");
        return;
    }
    _Match_Result_t m;
    std::memset(&m, 0, sizeof m);
    if (m_rerouting) {
        // While the new route is calculated only the marker follows the fix.
        if (IsUsable(r, 0.1)) {
            PostVehicleRefresh(GuideState(), r, m);
            UpdateVehicleInfo(r, m);
        }
        StoreLocation(r);
        return;
    }
    if (!IsUsable(r, 0.0)) {
        CVLog::Log(CVLog::kVerbose, "%s", "[In_Handle_Msg_GPS_Invaild!]\n");
        StoreLocation(r);
        return;
    }
    _NE_RouteNode_t start;
    std::memset(&start, 0, sizeof start);
    m_routePlan.GetStartPos(start);
    static const _NE_RouteNode_t kNoNode{};
    if (std::memcmp(&start, &kNoNode, sizeof start) == 0 && r.item.x > 1e-8 && r.item.y > 1e-8) {
        start.type = 1;
        start.wayPos.pos = _NE_Pos_t{r.item.x, r.item.y};
        PostMarker(kRefreshStart, start.wayPos.pos);
        m_routePlan.SetStartPos(start);
    }
    if (GuideState() >= 2) {
        m_matcher.Match(&r, &m);
        if (m.state == 3) {
            m_matchRoad = 1;
        } else {
            m_matchRoad = 0;
            m.vehiclePos.x = r.item.x;
            m.vehiclePos.y = r.item.y;
            m.speed = r.item.speed;
            m.angle = r.item.angle;
        }
        m_geoControl.SetRouteMatchResult(&m);
        CVLog::Log(CVLog::kDebug,
                   "MatchResult MatchState: %d , LegIdx: %d , StepIdx: %d , ShapeIdx: %d , ShapeStartOffset: %f , "
                   "OffsetOnShape: %f",
                   m.state, m.shapeIdx.leg, m.shapeIdx.step, m.shapeIdx.shape, static_cast<double>(m.shapeStartOffset),
                   static_cast<double>(m.offsetOnShape));
        if (m.state == 1 || m.state == 2) PostCodePrompt(7, kVoiceYaw);
        GuideStatusFromMatch(m);
        CheckOverSpeed(m);
        if ((m.state == 1 || m.state == 2) && !m_rerouting) HandleYaw(m);
        if (m.state == 3 && !m_rerouting && m_currentRoute) m_routeGuide.UpdateVehicle(&m);
    }
    const int state = GuideState();
    if (m.arrival != 2) {
        if (m_config.mapMatch.waitWeightThreshold > m.weight && m.held) {
            m.vehiclePos.x = m.matchedPos.x;
            m.vehiclePos.y = m.matchedPos.y;
            m.speed = m.matchedSpeed;
            m.angle = m.matchedAngle;
        }
        PostVehicleRefresh(state, r, m);
    }
    if (m.arrival == 2) OnArrival(r);
    m_positionLock.Lock();
    m_lastMatch = m;
    m_positionLock.Unlock();
    UpdateVehicleInfo(r, m);
    StoreLocation(r);
}

void CNaviEngineControl::HandleYaw(const _Match_Result_t& m) {
    const uint32_t now = NGetTickCount();
    if (m_currentRoute && m_currentRoute->IsValid()) {
        _NE_Pos_t branch{0, 0};
        uint32_t tick = 0;
        m_currentRoute->GetLastPassedBranchPos(m.routeDist, branch, tick);
        if (tick != 0 && tick <= now) {
            m_yawJudgeTime = static_cast<int32_t>(now - tick);
            CVLog::Log(CVLog::kError, "CNaviEngineControl::HandleYaw YawJudgeTime : %d\n", m_yawJudgeTime);
        }
        const _NE_Pos_t vehicle = MM_VehiclePos(m);
        m_yawDistance = static_cast<uint32_t>(NE_GetFastDistance(&branch, &vehicle));
    }
    m_routeGuide.SetGuideStatus(1, 2);
    PostNaviStatus();
    _tamor_vi::CVArray<_Match_Result_t> history;
    m_matcher.GetHistory(&history);
    StartReroute(history.GetData(), history.GetSize());
}

// The yaw position pair of an online reroute is not filled yet: the online
// planner then starts from the vehicle position alone.
void CNaviEngineControl::StartReroute(const _Match_Result_t* history, int count) {
    if (!history || count < 1) return;
    const _Match_Result_t& c = history[0];
    const uint32_t now = NGetTickCount();
    m_rerouting = 1;
    _NE_RouteNode_t start;
    std::memset(&start, 0, sizeof start);
    start.type = 1;
    start.wayPos.pos = MM_VehiclePos(c);
    m_routePlan.SetStartPos(start);
    CRouteNodeArray dests, ahead;
    m_routePlan.GetDests(dests);
    for (int i = 0; i < dests.GetSize(); ++i)
        if (dests[i].passed == 0) ahead.Add(dests[i]);
    m_routePlan.SetDests(ahead);
    _RP_VehicleInfo_t vehicle;
    std::memset(&vehicle, 0, sizeof vehicle);
    if (m_initParam.netMode == 2) {
        vehicle.kind = 1;
        vehicle.online.pos = MM_VehiclePos(c);
        vehicle.online.speed = static_cast<int32_t>(c.speed);
        vehicle.online.heading = static_cast<int32_t>(c.angle);
        if (c.yawTick <= now) vehicle.online.yawDist += c.speed * (now - c.yawTick) / 1000.0;
    } else if (m_initParam.netMode == 1) {
        vehicle.kind = 2;
        vehicle.offline.onRoute = c.state == 3 ? 1 : 0;
        vehicle.offline.pos = MM_VehiclePos(c);
        vehicle.offline.speed = c.speed;
        vehicle.offline.angle = c.angle;
        vehicle.offline.matchedPos = MM_MatchedPos(c);
        vehicle.offline.matchedSpeed = c.matchedSpeed;
        vehicle.offline.matchedAngle = c.matchedAngle;
        vehicle.offline.shapeIdx = c.shapeIdx;
        vehicle.offline.routeDist = static_cast<int32_t>(c.routeDist);
        vehicle.offline.linkLength = static_cast<uint32_t>(c.linkLength);
        vehicle.offline.shapeStartOffset = c.shapeStartOffset;
        vehicle.offline.offsetOnShape = c.offsetOnShape;
        NE_RerouteStartHeading(history, count, &vehicle.offline.startHeading, &vehicle.offline.startWeight);
    }
    m_routePlan.SetVehicleInfo(vehicle);
    m_calcStartTick = now;
    m_positionLock.Lock();
    m_calcId = NextCalcId(m_calcId);
    const int id = m_calcId;
    m_positionLock.Unlock();
    // Marked valid like a fresh calculation, so the offline planner applies
    // the speeds of the hour as it would for the first route.
    _tamor_vi::tagVTime local;
    _tamor_vi::VGetLocalTime(&local);
    _NE_CalcRouteTime_t time{1, static_cast<uint8_t>(local.hour), static_cast<uint8_t>(local.minute)};
    _RP_RouteResult_t result;
    std::memset(&result, 0, sizeof result);
    uint32_t slots = 1;
    m_routePlan.CalcRoute(id, time, &result, slots, 1);
    ++m_rerouteCount;
}

void CNaviEngineControl::CheckOverSpeed(const _Match_Result_t& m) {
    if (m.state != 3 || m.source != 2 || m_rerouting || GuideState() != 2) return;
    if (!m_currentRoute || !m_currentRoute->IsValid()) {
        CVLog::Log(CVLog::kError, "m_pclCurRoute Fail. Line(%d)\n", __LINE__);
        return;
    }
    const _RP_LinkIdx_t idx{m.shapeIdx.leg, m.shapeIdx.step, m.shapeIdx.link, m.shapeIdx.isLast};
    CRPLink* link = nullptr;
    if (m_currentRoute->GetLinkByIdx(idx, link) != 1 || !link) return;
    const uint32_t speed = static_cast<uint32_t>(m.matchedSpeed * 36.0 / 10.0);
    const uint32_t limit = static_cast<uint32_t>(link->GetLimitSpeed());
    const int ratio = m_overSpeed.Judge(speed, limit, link->IsHighwayMainRoad(), link->attr, NGetTickCount());
    if (ratio <= 0) return;
    CVString tokens;
    CRGVCContainer::AppendVoiceCode(tokens, ratio >= 50 ? 29 : 28);
    CRGVCContainer::AppendVoiceCode(tokens, 113);
    CRGVCContainer::AppendVoiceCode(tokens, 155);
    CRGVCContainer::AppendDistance(tokens, limit * 1000u);
    PostPrompt(tokens, kVoiceOverSpeed);
}

void CNaviEngineControl::GuideStatusFromMatch(const _Match_Result_t& m) {
    if (std::memcmp(&m, &m_lastMatch, sizeof m) == 0 || m_rerouting) return;
    if (m.state == m_lastMatch.state && m.arrival == m_lastMatch.arrival) return;
    int st = 0, sub = 0;
    m_routeGuide.GetGuideStatus(&st, &sub);
    int newSub;
    if (m.arrival == m_lastMatch.arrival)
        newSub = (m.state == 1 || m.state == 2) ? 2 : sub;
    else if (m.arrival == 2)
        newSub = 5;
    else if (m.arrival == 1)
        newSub = 4;
    else {
        CVLog::Log(CVLog::kError, "%s", "Guide Status Error!");
        return;
    }
    if (newSub == sub) return;
    m_routeGuide.SetGuideStatus(st, newSub);
    PostNaviStatus();
}

// Arrival without the route demo's idle wait: the route is dropped, the
// guidance ends and the stop prompt is spoken.
void CNaviEngineControl::OnArrival(const _Location_Result_t&) {
    const int s = GuideState();
    PostMarker(kRefreshRouteCleared, _NE_Pos_t{0, 0});
    m_routeMode = 0;
    m_routePlan.RemoveRoute();
    m_currentRoute = nullptr;
    m_geoControl.SetRoute(nullptr, 0);
    m_matcher.SetRoute(nullptr);
    m_routeGuide.SetRoute(nullptr);
    m_routeGuide.SetGuideStatus(1, 0);
    PostNaviStatus();
    if (s == 2 || s == 3) PostCodePrompt(s == 2 ? 15 : 13, kVoiceGuideStartStop);
}

void CNaviEngineControl::PostNaviStatus() {
    int st = 0, sub = 0;
    m_routeGuide.GetGuideStatus(&st, &sub);
    if (m_simpleMapShown && (st == 1 || sub == 2)) {
        _NE_OutMessage_t hide;
        std::memset(&hide, 0, sizeof hide);
        hide.id = TakeOutMessageId();
        hide.type = kOutSimpleMap;
        hide.content.simpleMap.action = 3;
        PostOutMessage(&hide);
        m_simpleMapShown = 0;
    }
    _NE_OutMessage_t out;
    std::memset(&out, 0, sizeof out);
    out.id = TakeOutMessageId();
    out.type = kOutNaviStatus;
    GetNaviStatus(&out.content.status);
    PostOutMessage(&out);
}

void CNaviEngineControl::PostMarker(int kind, const _NE_Pos_t& pos) {
    _NE_OutMessage_t out;
    std::memset(&out, 0, sizeof out);
    out.type = kOutMapRefresh;
    out.content.refresh.angle = -1;
    out.content.refresh.kind = kind;
    out.content.refresh.absShapeIdx = -1;
    if (kind != kRefreshRouteCleared) {
        auto* point = static_cast<_NE_Pos_t*>(NMALLOC(sizeof(_NE_Pos_t)));
        if (!point) {
            CVLog::Log(CVLog::kError, "%s", "Navi Engine Control No Enough Memory!");
            return;
        }
        *point = pos;
        out.content.refresh.points = point;
        out.content.refresh.pointCount = 1;
    }
    out.id = TakeOutMessageId();
    PostOutMessage(&out);
}

void CNaviEngineControl::PostVehicleRefresh(int guideState, const _Location_Result_t& r, const _Match_Result_t& m) {
    if (r.item.x == 0 || r.item.y == 0) return;
    CVLog::Log(CVLog::kDebug, "CNaviEngineControl::GenerateVehicleRefreshMessage TickCount : %u", NGetTickCount());
    _NE_OutMessage_t out;
    std::memset(&out, 0, sizeof out);
    out.type = kOutMapRefresh;
    _NE_VehicleLine_MessageContent_t& v = out.content.refresh;
    v.kind = kRefreshVehicle;
    v.angle = m.state == 3 ? m.matchedAngle : r.item.angle;
    // The jump counts against the result before this one, as the map
    // redraws from where it last put the marker.
    if (guideState == 3 || m_lastLocation.fixed) {
        const _NE_Pos_t last{m_lastLocation.item.x, m_lastLocation.item.y};
        if (NE_IsVehicleJump(last, m_lastRefreshPos, m_initParam.jumpThreshold)) {
            ++m_jumpCount;
            v.jumpCount = m_jumpCount;
            m_lastRefreshPos = last;
        }
    }
    _NE_Pos_t pos{r.item.x, r.item.y};
    v.absShapeIdx = -1;
    if (guideState != 1 && m.state != 0) {
        pos = m_matchRoad ? MM_MatchedPos(m) : MM_VehiclePos(m);
        const _NE_Pos_t matched = MM_MatchedPos(m);
        v.absShapeIdx = (matched.x < 0.1 || matched.y < 0.1) ? -1 : m.absShapeIdx;
        v.matchedPos[0] = matched.x;
        v.matchedPos[1] = matched.y;
        v.routeDist = static_cast<int32_t>(m.routeDist);
        v.speed = static_cast<int32_t>(m.matchedSpeed);
    }
    auto* point = static_cast<_NE_Pos_t*>(NMALLOC(sizeof(_NE_Pos_t)));
    if (!point) {
        CVLog::Log(CVLog::kError, "%s", "Navi Engine Control No Enough Memory!");
        return;
    }
    *point = pos;
    v.points = point;
    v.pointCount = 1;
    out.id = TakeOutMessageId();
    PostOutMessage(&out);
    CVLog::Log(CVLog::kVerbose, "NaviEngine Cycle : %u", NGetTickCount() - r.item.tick);
}

void CNaviEngineControl::UpdateVehicleInfo(const _Location_Result_t& r, const _Match_Result_t& m) {
    m_vehicleLock.Lock();
    m_vehicle.gpsAngle = r.item.angle;
    m_vehicle.gpsSpeed = r.item.speed;
    m_vehicle.gpsPos = _NE_Pos_t{r.item.x, r.item.y};
    if (m_routeMode && m.state == 3) {
        m_vehicle.angle = m.matchedAngle;
        m_vehicle.speed = m.matchedSpeed;
        m_vehicle.pos = MM_MatchedPos(m);
        std::memcpy(m_vehicle.roadName, m.roadName, 31 * sizeof(unsigned short));
        m_vehicle.roadName[31] = 0;
        m_vehicle.onRoute = 1;
        m_vehicle.routeDist = static_cast<int32_t>(m.routeDist);
    } else {
        m_vehicle.angle = m.angle;
        m_vehicle.speed = m.speed;
        m_vehicle.pos = MM_VehiclePos(m);
        m_vehicle.onRoute = 0;
        m_vehicle.routeDist = 0;
    }
    m_vehicleLock.Unlock();
}

// ---- route and guidance slots ------------------------------------------------------

int CNaviEngineControl::GetVehicleInfo(_NE_VehicleInfo_t* out) {
    if (Refused()) return 2;
    if (!out) return 3;
    m_vehicleLock.Lock();
    *out = m_vehicle;
    m_vehicleLock.Unlock();
    return 1;
}

namespace {

_Navi_Message_t Inbound(int32_t type) {
    _Navi_Message_t msg;
    std::memset(&msg, 0, sizeof msg);
    msg.type = type;
    return msg;
}

}  // namespace

int CNaviEngineControl::SetCalcMode(int preferenceBits) {
    CVLog::Log(CVLog::kDebug, "CNaviEngineGuidanceIF::SetCalcMode : %d\n", preferenceBits);
    if (Refused()) return 2;
    const uint32_t bits = static_cast<uint32_t>(preferenceBits);
    if ((bits & ~0x3Fu) != 0 || __builtin_popcount(bits) > 5) return 3;
    _Navi_Message_t msg = Inbound(kInSetCalcMode);
    msg.payload.calcModeBits = preferenceBits;
    PostMessage(&msg);
    return 1;
}

int CNaviEngineControl::CalcRoute(int* outId, const _NE_CalcRouteTime_t* time, int fromVehicle) {
    CVLog::Log(CVLog::kDebug, "%s", "CNaviEngineGuidanceIF::CalcRoute\n");
    if (Refused()) return 2;
    // The id is shared with the reroute on the engine thread.
    m_positionLock.Lock();
    m_calcId = NextCalcId(m_calcId);
    const int id = m_calcId;
    m_positionLock.Unlock();
    if (outId) *outId = id;
    _Navi_Message_t msg = Inbound(kInCalcRoute);
    msg.word = id;
    if (time) msg.payload.calc.time = *time;
    msg.payload.calc.fromVehicle = fromVehicle;
    m_calcStartTick = NGetTickCount();
    PostMessage(&msg);
    CVLog::Log(CVLog::kDebug, "CNaviEngineGuidanceIF::CalcRoute Return ID : %d\n", id);
    return 1;
}

int CNaviEngineControl::RemoveRoute() {
    if (Refused()) return 2;
    const _Navi_Message_t msg = Inbound(kInRemoveRoute);
    PostMessage(&msg);
    return 1;
}

int CNaviEngineControl::SelectRoute(int preferenceBit) {
    if (Refused()) return 2;
    _Navi_Message_t msg = Inbound(kInSelectRoute);
    msg.payload.routeBit = preferenceBit;
    PostMessage(&msg);
    return 1;
}

int CNaviEngineControl::StartRouteGuide() {
    if (Refused()) return 2;
    m_geoControl.ResetGPSState();
    m_paused = 0;
    const _Navi_Message_t msg = Inbound(kInStartRouteGuide);
    PostMessage(&msg);
    return 1;
}

int CNaviEngineControl::PauseRouteGuide() {
    if (Refused()) return 2;
    m_paused = 1;
    m_geoControl.ProcessingOff();
    return 1;
}

int CNaviEngineControl::ResumeRouteGuide() {
    if (Refused()) return 2;
    m_paused = 0;
    m_geoControl.ProcessingOn();
    return 1;
}

int CNaviEngineControl::StopRouteGuide() {
    if (Refused()) return 2;
    m_paused = 0;
    const _Navi_Message_t msg = Inbound(kInStopRouteGuide);
    PostMessage(&msg);
    return 1;
}

void CNaviEngineControl::GetNaviStatus(_NE_NaviStatus_t* out) {
    if (Refused() || !out) return;
    out->browseStatus = m_browseStatus;
    out->paused = m_paused;
    m_routeGuide.GetGuideStatus(&out->guideState, &out->guideSubState);
    if (m_rerouting) {
        out->guideState = 2;
        out->guideSubState = 0;
    }
}

void CNaviEngineControl::OnGPSFixState(const _Navi_Message_t& msg) {
    const int kind = msg.payload.gpsState.kind;
    if (kind != kGPSFirstFix && kind != kGPSFixRegained && kind != kGPSFixLost) return;
    const bool fixed = kind != kGPSFixLost;
    if (fixed)
        CVLog::Log(CVLog::kDebug, "%s", "naviengine:   GPS FIX Message");
    else
        CVLog::Log(CVLog::kDebug, "%s", "naviengine:  GPS LOSE Message");
    _NE_OutMessage_t out;
    std::memset(&out, 0, sizeof out);
    out.id = TakeOutMessageId();
    out.type = kOutGPSState;
    out.content.gps.one = 1;
    out.content.gps.hasResult = msg.payload.gpsState.hasResult;
    out.content.gps.fixed = fixed ? 1 : 0;
    out.content.gps.lost = fixed ? 0 : 1;
    PostOutMessage(&out);
    // The first fix is never spoken.
    if (kind != kGPSFirstFix && GuideState() == 2) PostCodePrompt(kind == kGPSFixRegained ? 22 : 23, kVoiceGPS);
}

// ---- engine prompts -----------------------------------------------------------------

void CNaviEngineControl::PostCodePrompt(int code, int voiceType) {
    CVString tokens;
    CRGVCContainer::AppendVoiceCode(tokens, code);
    PostPrompt(tokens, voiceType);
}

void CNaviEngineControl::PostPrompt(CVString tokens, int voiceType) {
    if (tokens.GetLength() == 0) return;
    CRGVCContainer::AppendVoiceCode(tokens, kPromptEndCode);
    _NE_OutMessage_t out;
    std::memset(&out, 0, sizeof out);
    out.id = TakeOutMessageId();
    out.type = kOutVoice;
    unsigned short* text = nullptr;
    int length = 0;
    const int r = m_voiceCodes.GetVoice(m_initParam.voiceMode, tokens, &text, &length);
    if (r == CRGVCContainer::kVoiceNoMemory) {
        CVLog::Log(CVLog::kError, "%s", "NaviEngine No Enough Memory!");
        return;
    }
    if (r != CRGVCContainer::kVoiceDone) {
        CVLog::Log(CVLog::kError, "NaviEngine prompt not made: %s", CRGVCContainer::ResultText(r));
        return;
    }
    _NE_Voice_MessageContent_t& v = out.content.voice;
    v.voiceType = voiceType;
    v.voiceMode = m_initParam.voiceMode;
    const _NE_Pos_t matched = MM_MatchedPos(m_lastMatch);
    std::memcpy(&v.attributes[0], &matched.x, sizeof matched.x);
    std::memcpy(&v.attributes[2], &matched.y, sizeof matched.y);
    v.attributes[4] = static_cast<int32_t>(m_lastMatch.routeDist);
    v.attributes[5] = 0;
    v.attributes[6] = 9;
    v.tick = NGetTickCount();
    v.text = length > 0 ? text : nullptr;
    v.textLength = length > 0 ? length : 0;
    PostOutMessage(&out);
}

}  // namespace navi
