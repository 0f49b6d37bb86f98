/*
 * Runs the guidance engine as one message loop: interface calls and component callbacks queue
 * inbound messages, and RunCycle hands them one by one to handlers that drive the planner, the
 * matcher, the guide and positioning. Results leave as outbound messages: PostOutMessage lists one
 * and calls the client's callback with its id, and the client fetches it with GetOutMessage and
 * from then on owns its buffers. Positions, route info, vehicle data and voice settings are shared
 * with calling threads, with a lock apiece. Init comes before Start or StartStepped, and after
 * Stop many calls are refused until the next start.
 */
#include "engine/guidance/navi_control/src/NaviEngineControl.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/guidance/navi_control/src/NaviEnginePosition.h"
#include "engine/guidance/route_plan/RPLink.h"
#include "engine/guidance/route_plan/Route.h"
#include "engine/guidance/util/NaviGeo.h"
#include "engine/guidance/util/NaviLog.h"
#include "engine/guidance/util/NaviMem.h"
#include "engine/guidance/util/NaviMemoryRecord.h"
#include "engine/guidance/util/NaviPerformanceRecord.h"
#include "engine/guidance/util/NaviUtility.h"
#include "vi/vos/vbase/VPath.h"
#include "vi/vos/vsi/VLog.h"
#include "vi/vos/vsi/VTime.h"

using _tamor_vi::CVLog;
using _tamor_vi::CVString;

namespace navi {

namespace {

// Relies on unsigned short and char16_t both being 16 bits wide, so a u"" literal can serve as a
// lock name.
const unsigned short* ControlU16(const char16_t* s) { return reinterpret_cast<const unsigned short*>(s); }

void LogRefusal() { CVLog::Log(CVLog::kError, "%s", "Engine IF Call Fail!!!! Engine Stop.\n"); }

// The offline planner's status for a trip that leaves its route data.
constexpr uint32_t kStatusMissingData = 0x80000010u;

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
        CVLog::Log(CVLog::kError, "%s", "Navi Engine --- Invalid Param!\n");
        return nullptr;
    }
    CNaviEngineControl* engine = NNew(CNaviEngineControl, 1);
    if (!engine) {
        CVLog::Log(CVLog::kError, "%s", "Navi Engine --- No Enough Memory!\n");
        return nullptr;
    }
    // Init is a separate step after construction: it hands the components a pointer to this engine
    // and addresses inside m_config, so the object must not move afterwards.
    engine->Init(param);
    return engine;
}

void CNaviEngineGuidanceIF::Release(CNaviEngineGuidanceIF* engine) {
    CVLog::Log(CVLog::kDebug, "%s", "CNaviEngineGuidanceIF::Release\n");
    if (!engine) {
        CVLog::Log(CVLog::kError, "%s", "Navi Engine --- Invalid Param!\n");
        return;
    }
    // NNew made a CNaviEngineControl, so NDelete is given that same type and not the interface.
    NDelete(static_cast<CNaviEngineControl*>(engine));
}

// Frees the item array and clears pointer and count, so a second call on the same record does
// nothing. The totals of length and time stay as they were. BuildRouteInfo relies on this to empty
// an entry before filling it again.
void CNaviEngineGuidanceIF::ReleaseRouteInfo(_NE_RouteInfo_t* info) {
    CVLog::Log(CVLog::kDebug, "%s", "CNaviEngineGuidanceIF::ReleaseRouteInfo\n");
    if (!info || !info->items) return;
    NFree(info->items);
    info->items = nullptr;
    info->count = 0;
}

// Frees what a message owns, chosen by its type: points and items of a map refresh, the text of a
// voice message. The whole record is then zeroed, type included, so a repeated call finds nothing
// to free. A new message type that carries its own memory needs a branch here, or its buffers leak
// on each release.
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
    // The records are cleared as raw bytes, padding included, because m_lastLocation, m_lastMatch
    // and m_lastStarInfo are later compared with memcmp.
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
    // Messages the client did not fetch still own their points, items or text; these are released
    // before the list drops the records.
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
    *out = _tamor_vi::VEnsureTrailingSlash(configPath ? CVString(configPath) : CVString());
}

// Sets the engine up in dependency order: the locks, the caller's parameters, m_config, then the
// components that receive addresses inside it. The data folder must be set before m_config.Init,
// which loads the map-match values from it and copies four of them to the positioning
// configuration that m_geoControl.Init is given next. Start or StartStepped may follow only after
// this.
void CNaviEngineControl::Init(const _NE_InitParam_t* param) {
    m_outLock.Create(ControlU16(u"NaviEngineMessageContent"));
    m_inQueueLock.Create(ControlU16(u"NaviEngineMessageDeque"));
    m_routeInfoLock.Create(ControlU16(u"NaviEngineRouteInfo"));
    m_vehicleLock.Create(ControlU16(u"NaviEngineVehicleInfo"));
    m_positionLock.Create(ControlU16(u"NaviEnginePosition"));
    m_voiceSettingsLock.Create(ControlU16(u"NaviEngineVoiceSettings"));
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
    // The copy lengths are the sizes of the destinations, so the arrays in m_initParam must be at
    // least as long as those in the planner's configuration.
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
    // The callback and its context are set before m_routePlan.Init receives the record.
    // OnPlanResult is static, so the context pointer is its one way back to this engine.
    rp.navStart = m_initParam.planParam;
    rp.resultCallback = &CNaviEngineControl::OnPlanResult;
    rp.resultContext = this;
    m_routePlan.Init(&rp);
    m_routeGuide.Init(&m_config.routeGuide, m_initParam.guideParam, m_initParam.voiceMode);
}

// Turns a planner callback into an inbound message. The result is thereby handled inside RunCycle,
// in turn with the other messages, and not on whatever thread the planner calls from. The record
// is copied into the message.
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
    // A second start while the thread runs answers 2. A stepped engine answers 1 and gets no
    // thread, since its caller drives the cycles.
    if (m_running) return 2;
    if (m_stepped) return 1;
    // Cleared before the thread exists, because Run tests the flag right after it signals the
    // start and would otherwise leave at once.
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
        // The engine thread is already running here; Stop ends it, so a failed start leaves
        // neither thread behind.
        Stop();
        return 2;
    }
    return 1;
}

// Makes the engine accept calls without a thread of its own. The caller then drives RunCycle here
// and on the positioning control, which is started the same way.
void CNaviEngineControl::StartStepped() {
    m_stopped = 0;
    m_stepped = true;
    m_geoControl.StartStepped();
}

int CNaviEngineControl::Stop() {
    CVLog::Log(CVLog::kDebug, "%s", "CNaviEngineGuidanceIF::Stop\n");
    // Positioning ends first, because its thread posts messages to this engine. m_stopped is then
    // set before the wake event, so that the woken loop sees it and leaves; without the wake the
    // thread could go on sleeping in WaitForWake. The engine thread's own stopped event is awaited
    // before TerminateThread.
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

// The stop flag is tested between cycles. A stop that arrives during the wait therefore still gets
// one RunCycle, which empties the queue, before the thread signals its end.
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

// Handles messages until the queue is empty, those posted by handlers meanwhile included, and
// returns how many were dispatched. The lock covers the pop alone: a handler may call PostMessage,
// which takes the same lock. A message of type 0 is dropped before the observer sees it and is not
// counted.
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

// Asks the planner for fresh road conditions when the period has passed. A last tick of 0 means
// that no period is running yet: the cycle that finds it starts one and asks at once, provided the
// feature is on and a route wants refreshing. With a period of 60000 and a last tick of 1000, a
// cycle at 61000 is still too early and one at 61001 asks. A period of 0 switches the repeats off.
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
        // Takes superseded positions off the head of the queue, so that a busy engine does not
        // work through old fixes. It stops at another message type or at a position whose change
        // bit 1 is set, and what lies behind that stays in its order. A queue of position,
        // position, plan, position becomes plan, position, and then the new position is added.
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

// Drops the run of positions with hasResult 2 at the head of the queue and stops at the first
// message of another sort. The callers switch processing off and wait for positioning to come to
// rest first; otherwise another demo position could be queued right behind.
void CNaviEngineControl::RemoveDemoPositions() {
    m_inQueueLock.Lock();
    for (;;) {
        const _Navi_Message_t* head = m_inQueue.Front();
        if (!head || head->type != kInLocation || head->payload.location.hasResult != 2) break;
        m_inQueue.RemoveAt(0);
    }
    m_inQueueLock.Unlock();
}

// Reads and advances the counter in one locked step, because ids are taken on the engine thread
// and also on callers' threads, for example by SetStartPos and SetDests through PostMarker.
int32_t CNaviEngineControl::TakeOutMessageId() {
    m_outLock.Lock();
    const int32_t id = m_nextOutId;
    m_nextOutId = NextOutMessageId(id);
    m_outLock.Unlock();
    return id;
}

// Hands the message and the buffers it points to over to the outbound list; whoever built it must
// not free or reuse them afterwards. That holds on failure too, since the buffers are then
// released here.
void CNaviEngineControl::PostOutMessage(const _NE_OutMessage_t* msg) {
    m_outLock.Lock();
    const int added = m_outList.PushBack(*msg);
    m_outLock.Unlock();
    if (!added) {
        // Nobody could ever fetch it: what it owns is freed here.
        _NE_OutMessage_t lost = *msg;
        ReleaseMessageContent(&lost);
        CVLog::Log(CVLog::kError, "%s", "Navi Engine Control No Enough Memory!\n");
        return;
    }
    CVLog::Log(CVLog::kDebug, "CNaviEngineGuidanceIF::PostMessageToExternal : Type( %d ) , ID( %d )\n", msg->type,
               msg->id);
    // Called with the lock released, so the client may call GetOutMessage from inside its
    // callback. The callback gets the id and the type, and the content stays in the list until
    // fetched.
    if (m_initParam.callback) m_initParam.callback(m_initParam.context, msg->id, msg->type);
}

// Moves the message with this id out of the list to the caller, who then owns its buffers and
// frees them with ReleaseMessageContent. An id that is unknown or already fetched answers 2 and
// leaves the output untouched. It does not ask Refused, so messages left over can still be fetched
// after Stop.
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
    // Modes outside 1 to 4 change nothing. A valid one goes to three places that have to agree:
    // m_initParam, from which StartReroute chooses the form of the vehicle record, the planner's
    // configuration, and the planner itself.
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
    // A status equal to the last one is answered as done and not passed on. The comparison covers
    // the whole block, so one changed byte is enough to forward it.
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
        // A last tick of 0 makes the next RefreshRoadCondition ask at once and not wait out the
        // period; the wake event brings that cycle about now.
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

// The 64 bytes hold two texts: the build stamp from offset 0, cut at 31 characters, and the
// map-match version from offset 32. The zeroing beforehand terminates the stamp: its 20 characters
// leave bytes 20 to 31 at 0.
void CNaviEngineControl::GetVersion(char out[64]) {
    if (Refused() || !out) return;
    std::memset(out, 0, 64);
    const std::size_t n = strnlen(m_config.buildStamp, sizeof m_config.buildStamp);
    std::memcpy(out, m_config.buildStamp, n < 31 ? n : 31);
    if (n < 32) m_config.mapMatch.GetVersion(out + 32, 32);
}

int CNaviEngineControl::GetNearestRoadByPos(double x, double y, unsigned short* name, int* capacity) {
    if (!capacity) return 2;
    return m_routePlan.GetNearestRoadByPos(_NE_Pos_t{x, y}, name, *capacity) == 1 ? 1 : 2;
}

int CNaviEngineControl::SetStartPos(const _NE_RouteNode_t* node) {
    if (Refused()) return 2;
    if (!node) return 3;
    PostMarker(kRefreshStart, node->wayPos.pos);
    return m_routePlan.SetStartPos(*node) == 1 ? 1 : 2;
}

int CNaviEngineControl::GetStartPos(_NE_RouteNode_t* out) {
    if (Refused()) return 2;
    if (!out) return 3;
    return m_routePlan.GetStartPos(*out) == 1 ? 1 : 2;
}

int CNaviEngineControl::GetCalcMode(int* out) {
    if (Refused()) return 2;
    if (!out) return 3;
    uint32_t bits = 0;
    const int r = m_routePlan.GetCalcMode(bits);
    *out = static_cast<int>(bits);
    return r == 1 ? 1 : 2;
}

int CNaviEngineControl::SetDests(const CRouteNodeArray* nodes) {
    if (Refused()) return 2;
    if (!nodes) return 3;
    // Five stops at most, the last of them the destination, so the markers posted here use at most
    // four via kinds counted up from kRefreshVia1.
    if (nodes->GetSize() > 5) {
        CVLog::Log(CVLog::kError, "%s", "NaviEngineControl Dest is too much.\n");
        return 3;
    }
    PostDestMarkers(*nodes);
    return m_routePlan.SetDests(*nodes) == 1 ? 1 : 2;
}

int CNaviEngineControl::GetDests(CRouteNodeArray* out) {
    if (Refused()) return 2;
    if (!out) return 3;
    return m_routePlan.GetDests(*out) == 1 ? 1 : 2;
}

int CNaviEngineControl::CancelCalcRoute(int id) {
    CVLog::Log(CVLog::kDebug, "CNaviEngineGuidanceIF::CancelCalcRoute %d\n", id);
    if (Refused()) return 2;
    const int r = m_routePlan.CancelCalcRoute(id) == 1 ? 1 : 2;
    // A plan the engine is working on ends before the cancel returns (within
    // a few seconds): what the caller reads next is what it left, the route
    // held before it.
    std::unique_lock<std::mutex> hold(m_planEndLock);
    // OnCalcRoute sets m_planRunning before it plans and clears it after the results are posted,
    // both under this lock. For a plan that is still queued or already finished the condition
    // holds at once. A call made on the engine thread itself while that plan runs sits out the 3
    // seconds, as that same thread has to end the plan. The return value is the planner's answer,
    // whether or not the wait ran out.
    m_planEnd.wait_for(hold, std::chrono::seconds(3), [this, id] { return m_planRunning != id; });
    return r;
}

void CNaviEngineControl::SetBrowseStatus(int status) {
    CVLog::Log(CVLog::kDebug, "%s", "CNaviEngineGuidanceIF::SetBrowseStatus\n");
    if (Refused()) return;
    // Goes on only when the status changes to 0. The exchange stores the new value and yields the
    // old one in a single step, so of two callers setting 0 together one redraws.
    if (m_browseStatus.exchange(status) == status || status != 0) return;
    // Back on the vehicle: the map redraws it now rather than at the next fix.
    _NE_NaviStatus_t navi{};
    GetNaviStatus(&navi);
    int mode = 0;
    m_geoControl.GetLocateMode(&mode);
    m_positionLock.Lock();
    const _Location_Result_t r = m_lastLocation;
    const _Match_Result_t m = m_lastMatch;
    m_positionLock.Unlock();
    // In mode 1, positioning by GPS, a position left over from a demo (hasResult 2) is not drawn
    // as the place of the car.
    if (mode == 1 && r.hasResult == 2) return;
    // The stored location is passed as its own predecessor too, since no newer one has arrived
    // between the two.
    PostVehicleRefresh(navi.guideState, r, m, r);
}

void CNaviEngineControl::SetRecordGPSTrack(int on) {
    CVLog::Log(CVLog::kDebug, "%s", "CNaviEngineGuidanceIF::SetRecordGPSTrack\n");
    if (Refused()) return;
    m_geoControl.SetRecordTrack(on);
    m_config.geoLocation.recordResults = on;
}

int CNaviEngineControl::GetRecordGPSTrack() {
    if (Refused()) return 0;
    return m_config.geoLocation.recordResults;
}

void CNaviEngineControl::SetVehicleMatchRoad(int on) {
    if (Refused()) return;
    m_matchRoad = on;
}

int CNaviEngineControl::GetVehicleMatchRoad() {
    if (Refused()) return 0;
    return m_matchRoad;
}

void CNaviEngineControl::SetNemaDemoParam(const unsigned short* path) {
    CVLog::Log(CVLog::kDebug, "%s", "CNaviEngineGuidanceIF::SetNemaDemoParam\n");
    if (Refused() || !path) return;
    m_geoControl.SetTrackFile(path);
}

void CNaviEngineControl::ChangeDemoSpeed(int change, int* atMin, int* atMax) {
    CVLog::Log(CVLog::kDebug, "%s", "CNaviEngineGuidanceIF::ChangeDemoSpeed\n");
    if (Refused()) return;
    m_geoControl.ChangeDemoSpeed(change, atMin, atMax);
}

void CNaviEngineControl::nChangeAngle(int change) {
    CVLog::Log(CVLog::kDebug, "%s", "CNaviEngineGuidanceIF::nChangeAngle\n");
    if (Refused()) return;
    m_geoControl.ChangeDemoAngle(change);
}

int CNaviEngineControl::ManualPlaySound() {
    if (Refused()) return 2;
    _Navi_Message_t msg;
    std::memset(&msg, 0, sizeof msg);
    msg.type = kInManualPlaySound;
    PostMessage(&msg);
    return 1;
}

int CNaviEngineControl::GetRouteInfo(int preferenceBits, _NE_RouteInfo_t* out) {
    if (m_stopped || m_rerouting) {
        // The turn list is being replaced by the reroute's.
        LogRefusal();
        return 2;
    }
    if (!out) return 3;
    // The lowest of the six preference bits picks the entry: bits 0b0110 give index 1. Without
    // such a bit the answer is 1 and the output stays untouched.
    int index = -1;
    for (int i = 0; i < 6; ++i)
        if (preferenceBits & (1 << i)) {
            index = i;
            break;
        }
    if (index < 0) return 1;
    m_routeInfoLock.Lock();
    const _NE_RouteInfo_t& info = m_routeInfo[index];
    *out = info;
    // The struct copy would leave the caller sharing the engine's array, which BuildRouteInfo
    // frees on the next result. The items are therefore copied to an array of the caller's own, to
    // be freed with ReleaseRouteInfo. When that cannot be allocated, items stays null while count
    // keeps its value, so callers have to test items.
    out->items = nullptr;
    if (info.items && info.count > 0) {
        const std::size_t bytes = static_cast<std::size_t>(info.count) * sizeof(_NE_RouteInfoItem_t);
        out->items = static_cast<_NE_RouteInfoItem_t*>(NMALLOC(bytes));
        if (out->items) std::memcpy(out->items, info.items, bytes);
    }
    m_routeInfoLock.Unlock();
    return 1;
}

void CNaviEngineControl::SetVoiceSettings(const void* settings) {
    if (Refused() || !settings) return;
    m_voiceSettingsLock.Lock();
    std::memcpy(m_voiceSettings, settings, sizeof m_voiceSettings);
    int32_t overSpeedOff = 0;
    // The settings are a block of 32-bit words read by position; a value other than 0 in this one
    // mutes the speed warning. It is kept apart in m_overSpeedOff, so that CheckOverSpeed can ask
    // on each fix without taking the settings lock.
    std::memcpy(&overSpeedOff, m_voiceSettings + 4 * kRGVoiceWordOverSpeed, sizeof overSpeedOff);
    m_voiceSettingsLock.Unlock();
    m_overSpeedOff = overSpeedOff != 0;
    m_routeGuide.SetVoiceSettings(settings);
}

void CNaviEngineControl::GetVoiceSettings(void* out) {
    if (Refused() || !out) return;
    m_voiceSettingsLock.Lock();
    std::memcpy(out, m_voiceSettings, sizeof m_voiceSettings);
    m_voiceSettingsLock.Unlock();
}

bool CNaviEngineControl::OverSpeedMuted() { return m_overSpeedOff != 0; }

// ---- handlers ---------------------------------------------------------------------

int CNaviEngineControl::GuideState() {
    // As used here, state 1 is no guidance, or a reroute under way when the sub-state is 2; state
    // 2 is guidance along real positions, and state 3 a demo run. OnStartRouteGuide chooses
    // between 2 and 3 by the locate mode.
    int state = 0, sub = 0;
    m_routeGuide.GetGuideStatus(&state, &sub);
    return state;
}

// Runs on whatever thread calls RunCycle. A type without a case is ignored, though RunCycle still
// counts it as handled.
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

// ---- route and guidance handlers ------------------------------------------------------

namespace {

// Clearing the lowest set bit leaves 0 when it was the only one: 8 & 7 is 0, while 6 & 5 is 4.
bool SingleBit(uint32_t bits) { return bits != 0 && (bits & (bits - 1)) == 0; }

// Gives the index into m_routeInfo, 0 to 5, and -1 when none of the six preference bits is set, as
// for 0x40.
int LowestBitIndex(uint32_t bits) {
    for (int i = 0; i < 6; ++i)
        if (bits & (1u << i)) return i;
    return -1;
}

// The source must hold n units, as all of them are read. The last one is then overwritten with 0,
// so at most n - 1 characters survive.
void CopyUnits(unsigned short* dst, int n, const unsigned short* src) {
    std::memcpy(dst, src, static_cast<std::size_t>(n) * sizeof(unsigned short));
    dst[n - 1] = 0;
}

}  // namespace

// Tells the client that a request has been worked off: 1 the preferences set, 2 a plan, 3 the
// routes removed, 4 a route selected, 5 guidance started, 6 guidance stopped. The handlers post it
// after the messages the request itself caused; one that gives up early for want of a valid route
// posts none.
void CNaviEngineControl::PostEvent(int event) {
    _NE_OutMessage_t out;
    std::memset(&out, 0, sizeof out);
    out.id = TakeOutMessageId();
    out.type = kOutEvent;
    out.content.event.event = event;
    out.content.event.one = 1;
    PostOutMessage(&out);
}

// The last node is the destination and those before it are vias. Three nodes give kRefreshVia1,
// kRefreshVia1 + 1 and kRefreshDest; a single node gives kRefreshDest alone.
void CNaviEngineControl::PostDestMarkers(const CRouteNodeArray& nodes) {
    const int n = nodes.GetSize();
    for (int i = 0; i < n; ++i) PostMarker(i == n - 1 ? kRefreshDest : kRefreshVia1 + i, nodes[i].wayPos.pos);
}

// Polls every 100 ms until positioning is idle or maxMs is used up, and does not tell which: its
// callers go on either way. A limit of 1100 allows eleven naps. It blocks the calling thread, so
// messages wait meanwhile.
void CNaviEngineControl::WaitGeoIdle(int maxMs) {
    for (int waited = 0; !m_geoControl.IsIdle() && waited < maxMs; waited += 100)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

void CNaviEngineControl::InitGuidanceParts() {
    // A new route or a new start: nothing failed on it yet.
    m_rerouteRetry.Reset();
    m_matcher.Init(&m_config.mapMatch);
    m_routeGuide.Init(&m_config.routeGuide, m_initParam.guideParam, m_initParam.voiceMode);
}

// Gives the same route to positioning, the matcher and the guide, so that the three work on one.
// Null goes to all three when the route is taken away, with a demo speed of 0, and the callers
// clear m_currentRoute along with it.
void CNaviEngineControl::HandRoute(CRoute* route) {
    m_geoControl.SetRoute(route, route ? m_config.geoLocation.demoSpeed : 0);
    m_matcher.SetRoute(route);
    if (route) m_matcher.SetLastManoeuvre(CRouteGuide::GetLastManoeuvrePosition(route));
    m_routeGuide.SetRoute(route);
}

// Null stands for three cases alike: the planner has no route for this bit, it gave no pointer, or
// the route is not valid. The line argument is used in the log alone.
CRoute* CNaviEngineControl::ValidRoute(uint32_t bit, int line) {
    CRoute* route = nullptr;
    if (m_routePlan.GetRoute(bit, &route) != 1 || !route || !route->IsValid()) {
        CVLog::Log(CVLog::kError, "pclRoute Fail. Line(%d)\n", line);
        return nullptr;
    }
    return route;
}

void CNaviEngineControl::FeedLastFixAgain(bool fresh) {
    if (!m_geoControl.HasGPSFix()) return;
    _GPS_Item_t item;
    std::memset(&item, 0, sizeof item);
    // The route demo's positions count as a fix too, but leave no GPS item.
    if (m_geoControl.GetLastGPSFix(&item) != 1 || (item.x == 0 && item.y == 0)) return;
    // A shift of about a centimetre makes the record differ from the last one. Without it the fix
    // would pass for a repeat, which OnLocation drops, and guidance would wait for the next real
    // fix.
    item.x += 1e-7;
    // A start of guidance stamps the fix as new, so that an old one does not count as lost. After
    // a reroute it keeps its own tick and source.
    if (fresh) {
        item.tick = NGetTickCount();
        item.source = 1;
    }
    m_geoControl.TriggerGPSPosChange(&item);
}

void CNaviEngineControl::OnSetCalcMode(const _Navi_Message_t& msg) {
    const uint32_t bits = static_cast<uint32_t>(msg.payload.calcModeBits);
    // A single preference is at once the route that OnStartRouteGuide will look up. With several,
    // m_routeMode stays as it is until OnSelectRoute picks one of them.
    if (SingleBit(bits) && bits <= 32) m_routeMode = static_cast<int>(bits);
    m_routePlan.SetCalcMode(bits);
    PostEvent(1);
}

// Plans on the engine thread and posts the results before it returns, unlike StartReroute, whose
// result comes back later as a message. The start, the stops and their markers are settled first,
// so the map shows the trip while the planner works.
void CNaviEngineControl::OnCalcRoute(const _Navi_Message_t& msg) {
    const int id = msg.word;
    m_positionLock.Lock();
    const _Location_Result_t last = m_lastLocation;
    m_positionLock.Unlock();
    _NE_RouteNode_t start;
    std::memset(&start, 0, sizeof start);
    if (msg.payload.calc.fromVehicle && last.fixed && last.item.x > 1e-8 && last.item.y > 1e-8) {
        m_routePlan.GetStartPos(start);
        // The planner's own start record stays when it already names this place, so its other
        // fields are not lost; otherwise a bare position of type 1 takes its place.
        if (start.wayPos.pos.x != last.item.x || start.wayPos.pos.y != last.item.y) {
            std::memset(&start, 0, sizeof start);
            start.type = 1;
            start.wayPos.pos = _NE_Pos_t{last.item.x, last.item.y};
            m_routePlan.SetStartPos(start);
        }
    }
    m_routePlan.GetStartPos(start);
    PostMarker(kRefreshStart, start.wayPos.pos);
    CRouteNodeArray dests;
    m_routePlan.GetDests(dests);
    PostDestMarkers(dests);
    // The start and then the stops in order. TakeBackHeldRoute compares this with the trip of the
    // routes set aside to tell whether both are the same journey.
    m_lastPlanTrip.assign(1, start.wayPos.pos);
    for (int i = 0; i < dests.GetSize(); ++i) m_lastPlanTrip.push_back(dests[i].wayPos.pos);
    {
        std::lock_guard<std::mutex> hold(m_planEndLock);
        // Set before the planner is called and cleared after its results are posted, so a cancel
        // that waits on it finds those results already listed.
        m_planRunning = id;
    }

    m_calcStartTick = NGetTickCount();
    // Zeroed so that a planner that fills fewer records leaves no stale one.
    _RP_RouteResult_t results[5];
    std::memset(results, 0, sizeof results);
    uint32_t count = 5;
    m_routePlan.CalcRoute(id, msg.payload.calc.time, results, count, 0);
    // The planner writes the number of results back; it is held to the size of the array before
    // the loop reads it.
    if (count > 5) count = 5;
    if (count == 0) {
        // Nothing calculated and nothing said why: the user is told that the
        // data does not cover the trip rather than left waiting.
        uint32_t cm = 0;
        m_routePlan.GetCalcMode(cm);
        const int bit = LowestBitIndex(cm);
        // The made-up result needs a mode bit, because HandleRouteResult ignores a calcMode of 0.
        // Modes 0b0110 give bit index 1 and so a calcMode of 2; with no mode at all bit 0 is used.
        results[0].calcMode = 1u << (bit < 0 ? 0 : bit);
        results[0].status = kStatusMissingData;
        results[0].missingDistricts[0] = 1;
        count = 1;
    }
    for (uint32_t i = 0; i < count; ++i) HandleRouteResult(results[i]);
    PostEvent(2);
    {
        std::lock_guard<std::mutex> hold(m_planEndLock);
        m_planRunning = 0;
    }
    m_planEnd.notify_all();
}

void CNaviEngineControl::OnRouteResult(const _Navi_Message_t& msg) { HandleRouteResult(msg.payload.result); }

// Takes the record by value because it completes it: a reroute gets the time and distance
// HandleYaw measured, and the elapsed time is filled in when a start tick is known.
void CNaviEngineControl::PostRouteResult(_RP_RouteResult_t result) {
    if (result.async) {
        result.yawJudgeTime = static_cast<uint32_t>(m_yawJudgeTime);
        result.distFromLastBranch = m_yawDistance;
    }
    if (m_calcStartTick != 0) result.elapsedMs = NGetTickCount() - m_calcStartTick;
    _NE_OutMessage_t out;
    std::memset(&out, 0, sizeof out);
    out.id = TakeOutMessageId();
    out.type = kOutRouteResult;
    out.content.result = result;
    PostOutMessage(&out);
}

// Sorts one result by status. The async mark belongs to a reroute and trafficRefresh to a
// road-condition reply; a calcMode of 0 is an unused record. The answer to a reroute clears
// m_rerouting before any branch runs, so that positions are matched again, and the retry branch
// may set it anew through StartReroute.
void CNaviEngineControl::HandleRouteResult(_RP_RouteResult_t r) {
    if (r.calcMode == 0) return;
    uint32_t cm = 0;
    m_routePlan.GetCalcMode(cm);
    if (r.async && !r.trafficRefresh) m_rerouting = 0;
    const uint32_t now = NGetTickCount();
    switch (r.status) {
        case kRouteStatusOk: {
            CRoute* route = ValidRoute(r.calcMode, __LINE__);
            // A reroute whose route cannot be taken failed: guidance goes on
            // along the route it had (as after any failed reroute), not left
            // waiting for a route that never comes.
            if (!route && r.async && !r.trafficRefresh && KeepGuidingAfterFailedReroute(r)) return;
            // A first plan is spoken just when a single preference was asked for. With modes
            // 0b0011 the two results pass without a prompt.
            if (r.async || SingleBit(cm)) PostResultPrompt(r);
            // -1 is the value before a first try; StartReroute counts it up to 0. The two resets
            // below forget the failures before this result in the same way.
            m_rerouteCount = -1;
            m_firstYawTick = 0;
            m_unansweredReroutes = 0;
            if (!route) return;
            // A first plan that brought a route ends the claim of the routes OnRemoveRoute set
            // aside; TakeBackHeldRoute then finds nothing to return.
            if (!r.async && m_routesAside) {
                m_routePlan.DropRoutesAside();
                m_routesAside = false;
            }
            const int index = LowestBitIndex(r.calcMode);
            if (index >= 0) {
                // GetRouteInfo copies these entries on callers' threads, and BuildRouteInfo frees
                // the old items, so the lock spans the whole rebuild.
                m_routeInfoLock.Lock();
                BuildRouteInfo(route, &m_routeInfo[index]);
                m_routeInfoLock.Unlock();
            }
            PostRouteLine(route);
            if (!r.async) {
                const _NE_RouteNode_t* start = route->GetStartNode();
                // A node of type 1 is a bare position, which OnCalcRoute has marked already.
                // Others are marked again at the place the route gives them.
                if (start->type != 1) PostMarker(kRefreshStart, start->wayPos.pos);
                CRouteNodeArray ends;
                bool named = false;
                for (int i = 0; i < route->GetLegCount(); ++i) {
                    ends.Add(*route->GetLeg(i)->GetDestNode());
                    if (route->GetLeg(i)->GetDestNode()->type != 1) named = true;
                }
                // One such stop is enough to post the whole list again, because a marker's kind
                // follows from its place in the list.
                if (named) PostDestMarkers(ends);
            }
            RoadConditionOfRoute(route, false);
            if (r.async) {
                // The reroute's route replaces the one guided so far; it is
                // of no plan's trip any more.
                m_currentRoute = route;
                m_lastPlanTrip.clear();
                InitGuidanceParts();
                HandRoute(route);
                // HandleYaw had put the guide into state 1 for the time of the reroute; this makes
                // it guide again. The fix is fed again after that, because OnLocation matches
                // positions only in state 2 or above.
                m_routeGuide.SetGuideStatus(2, 3);
                PostNaviStatus();
                FeedLastFixAgain(false);
            }
            PostRouteResult(r);
            if (CNaviPerformanceRecord* perf = CNaviPerformanceRecord::Get())
                perf->AddSample(CNaviPerformanceRecord::RoutePlanTime, now - m_calcStartTick);
            return;
        }
        case kRouteStatusEmptyReply:
        case kRouteStatusBadJson:
        case kRouteStatusNetwork:
            // A road-condition refresh that failed says nothing about the route.
            if (r.trafficRefresh) return;
            if (!r.async) {
                HandleRouteFailure(r, cm);
                return;
            }
            // A reroute without network is tried again while guiding, until
            // 30 minutes after the first failure. One the service took and
            // never answered (a hotspot that holds the connection) is given
            // the tries of a first plan, and then fails as one the service
            // answered without a route (an error page, an empty reply) fails
            // at once. Each try asks from where the car is by then: the
            // matcher rests while a reroute is out, the last fix does not.
            if (m_firstYawTick == 0) m_firstYawTick = now;
            // Tries that ran out of time count only while they follow one another; a failure of
            // another sort starts the count again.
            if ((m_routePlan.TimedOutModes() & r.calcMode) != 0)
                ++m_unansweredReroutes;
            else
                m_unansweredReroutes = 0;
            // With a first failure at tick 100000 the tries go on up to 1899999 and end at
            // 1900000. An empty or unreadable reply does not get that far: its status is not the
            // network one, so it fails at once.
            if (now - m_firstYawTick > 1799999u || m_unansweredReroutes >= kUnansweredRerouteTries ||
                r.status != kRouteStatusNetwork) {
                HandleRouteFailure(r, cm);
            } else if (m_guiding) {
                // The history gives StartReroute its base record. The last argument then replaces
                // the position in it, because the matcher got no fixes while the reroute was out.
                _tamor_vi::CVArray<_Match_Result_t> history;
                m_matcher.GetHistory(&history);
                StartReroute(history.GetData(), history.GetSize(), true);
            }
            return;
        case kRouteStatusChoose:
            PostRouteResult(r);
            return;
        // Here the route stays as it is and its road conditions alone are drawn again, checked
        // against the remembered digest.
        case kRouteStatusNoShape: {
            CRoute* route = ValidRoute(r.calcMode, __LINE__);
            if (!route) return;
            RoadConditionOfRoute(route, true);
            if (CNaviPerformanceRecord* perf = CNaviPerformanceRecord::Get())
                perf->AddSample(CNaviPerformanceRecord::RoadConditionTime, now - m_calcStartTick);
            return;
        }
        case kRouteStatusCancelled:
            // The order of the conditions matters, since TakeBackHeldRoute changes state: it is
            // reached only for a first plan with a single preference. When it gives a route back
            // the line stays on the map; in the other cases the line is cleared.
            if (!r.trafficRefresh && (r.async || !SingleBit(cm) || !TakeBackHeldRoute()))
                PostMarker(kRefreshRouteCleared, _NE_Pos_t{0, 0});
            return;
        default:
            if (r.trafficRefresh || (r.async && KeepGuidingAfterFailedReroute(r))) return;
            HandleRouteFailure(r, cm);
            return;
    }
}

// Puts the guide back to the state it had before HandleYaw, so that guidance goes on along the old
// route. False means that this cannot be done, because guidance was not running or the old route
// is gone, and the caller then ends guidance. The answer of m_rerouteRetry.Failed decides whether
// this failure is told to the client and the driver or passes in silence.
bool CNaviEngineControl::KeepGuidingAfterFailedReroute(const _RP_RouteResult_t& r) {
    if (!m_guiding || m_yawGuideState < 2 || !m_currentRoute || !m_currentRoute->IsValid()) return false;
    if (m_rerouteRetry.Failed(NGetTickCount(), m_rerouteFrom)) {
        PostRouteResult(r);
        // Whatever the cause (a trip out of the route data included), the
        // driver hears that the reroute failed.
        PostCodePrompt(5, kVoiceRouteResult);
        if (r.status == kStatusMissingData)
            CVLog::Log(CVLog::kWarning, "%s",
                       "Reroute: the car is outside the route data; guidance goes on along its route and waits\n");
        else
            CVLog::Log(CVLog::kWarning,
                       "Reroute failed (status 0x%x); guidance goes on along its route, tried again as the car moves\n",
                       r.status);
    }
    m_rerouteCount = -1;
    m_firstYawTick = 0;
    m_unansweredReroutes = 0;
    // m_yawGuideState and m_yawGuideSub were read by HandleYaw just before it changed the status.
    m_routeGuide.SetGuideStatus(m_yawGuideState, m_yawGuideSub);
    PostNaviStatus();
    return true;
}

// Returns the routes set aside by OnRemoveRoute and tells whether it did. There is one chance: the
// mark is cleared first, and routes that are not taken back are dropped. The trips count as the
// same when they have equally many points, in the same order, with exactly equal coordinates;
// sizes are compared first because std::equal reads as many points from the second list as the
// first has.
bool CNaviEngineControl::TakeBackHeldRoute() {
    if (!m_routesAside) return false;
    m_routesAside = false;
    // Only a plan of the same trip (another preference) gives the route back.
    const bool same = m_asideTrip.size() == m_lastPlanTrip.size() &&
                      std::equal(m_asideTrip.begin(), m_asideTrip.end(), m_lastPlanTrip.begin(),
                                 [](const _NE_Pos_t& a, const _NE_Pos_t& b) { return a.x == b.x && a.y == b.y; });
    const uint32_t bits = same ? m_routePlan.TakeRoutesBack() : 0;
    if (!bits) {
        m_routePlan.DropRoutesAside();
        return false;
    }
    if (SingleBit(bits) && bits <= 32) m_routeMode = static_cast<int>(bits);
    // The planner that made the route is the one in use again.
    m_initParam.netMode = m_config.routePlan.netMode;
    // OnRemoveRoute cleared the lines from the map, so the line and the turn list of each returned
    // route are made again. The bit runs through 1, 2, 4, 8, 16 and 32.
    for (uint32_t bit = 1; bit <= 32; bit <<= 1) {
        if (!(bits & bit)) continue;
        CRoute* route = ValidRoute(bit, __LINE__);
        if (!route) continue;
        m_routeInfoLock.Lock();
        BuildRouteInfo(route, &m_routeInfo[LowestBitIndex(bit)]);
        m_routeInfoLock.Unlock();
        PostRouteLine(route);
    }
    CVLog::Log(CVLog::kDebug, "Plan of the same trip ended without a route: the route held before it is kept (%u)\n",
               bits);
    return true;
}

// Ends a plan or a reroute that brought no route. For a first plan with several preferences it
// stops after the result and the cleared line, with no prompt and no change of guidance, since the
// other preferences have results of their own.
void CNaviEngineControl::HandleRouteFailure(const _RP_RouteResult_t& r, uint32_t calcModes) {
    // Taken back before the result is posted: whoever reads the route on
    // hearing of the failure finds the one held before.
    const bool kept = !r.async && SingleBit(calcModes) && TakeBackHeldRoute();
    PostRouteResult(r);
    if (!kept) PostMarker(kRefreshRouteCleared, _NE_Pos_t{0, 0});
    m_rerouteCount = -1;
    m_firstYawTick = 0;
    m_unansweredReroutes = 0;
    if (!r.async && !SingleBit(calcModes)) return;
    PostResultPrompt(r);
    m_routeGuide.SetGuideStatus(1, 0);
    PostNaviStatus();
    // Guidance has no route any more; nothing may read the old one.
    m_currentRoute = nullptr;
    // This also runs when a held route was taken back: the planner has it again, but the parts of
    // guidance receive it only through OnSelectRoute.
    HandRoute(nullptr);
}

// Builds the prompt as a string of voice codes. A new plan is told with its length and duration, a
// reroute with a single phrase. A status that fits no branch, such as a cancelled one, leaves the
// string empty, and PostPrompt then says nothing. kRouteStatusChoose counts as a failure for a
// reroute alone.
void CNaviEngineControl::PostResultPrompt(const _RP_RouteResult_t& r) {
    const uint32_t st = r.status;
    const bool plannerFailure = (st >= 1 && st <= 6) || st == kRouteStatusEmptyReply || st == kRouteStatusBadJson ||
                                st == kRouteStatusNetwork || (st >= 0x80000001u && st <= 0x80000007u);
    CVString tokens;
    if (r.async) {
        if (st == kRouteStatusOk)
            CRGVCContainer::AppendVoiceCode(tokens, kRGPhraseReplanned);
        else if (plannerFailure || st == kRouteStatusChoose)
            CRGVCContainer::AppendVoiceCode(tokens, kRGPhraseReplanFailed);
    } else if (st == kRouteStatusOk) {
        CRoute* route = ValidRoute(r.calcMode, __LINE__);
        if (!route) return;
        // Rounded by the same two functions as in BuildRouteInfo, so the spoken figures agree with
        // those the client reads from the route info.
        int dist = 0, duration = 0;
        CNaviUtility::RoundDistance(static_cast<unsigned>(route->GetLength()), &dist);
        CNaviUtility::RoundDuration(static_cast<int>(route->GetDuration()), &duration);
        CRGVCContainer::AppendVoiceCode(tokens, kRGPhrasePlanned);
        CRGVCContainer::AppendVoiceCode(tokens, kRGPhraseComma);
        CRGVCContainer::AppendVoiceCode(tokens, kRGPhraseWholeRoute);
        CRGVCContainer::AppendTotalDistance(tokens, static_cast<unsigned>(dist));
        CRGVCContainer::AppendVoiceCode(tokens, kRGPhraseComma);
        CRGVCContainer::AppendVoiceCode(tokens, kRGPhraseAbout);
        CRGVCContainer::AppendDuration(tokens, static_cast<unsigned>(duration));
    } else if (plannerFailure || st == 0x80000010u) {
        CRGVCContainer::AppendVoiceCode(tokens, kRGPhrasePlanFailed);
    }
    PostPrompt(tokens, kVoiceRouteResult);
}

// The callers hold m_routeInfoLock. The old items are released first, then the totals are filled,
// then one item per turn. Without memory the entry keeps its count with null items, a state
// GetRouteInfo checks for.
void CNaviEngineControl::BuildRouteInfo(CRoute* route, _NE_RouteInfo_t* entry) {
    ReleaseRouteInfo(entry);
    uint32_t count = 0;
    route->GetRouteInfoCount(count);
    int length = 0, duration = 0;
    CNaviUtility::RoundDistance(static_cast<unsigned>(route->GetLength()), &length);
    CNaviUtility::RoundDuration(static_cast<int>(route->GetDuration()), &duration);
    entry->count = count;
    entry->totalLength = static_cast<uint32_t>(length);
    entry->totalTime = static_cast<uint32_t>(duration);
    entry->items = nullptr;
    if (count == 0) return;
    entry->items = static_cast<_NE_RouteInfoItem_t*>(NMALLOC(static_cast<int>(count * sizeof(_NE_RouteInfoItem_t))));
    if (!entry->items) {
        CVLog::Log(CVLog::kError, "%s", "Navi Engine Control No Enough Memory!\n");
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        _RP_RouteInfoItem_t item;
        std::memset(&item, 0, sizeof item);
        route->GetRouteInfoItem(static_cast<int>(i), item);
        _NE_RouteInfoItem_t& out = entry->items[i];
        out.kind = NE_RouteInfoKind(static_cast<uint32_t>(item.flags), static_cast<unsigned>(item.turnCode));
        CopyUnits(out.roadName, 32, item.roadName);
        out.length = item.length;
        out.duration = static_cast<int32_t>(item.duration);
        out.pos = item.pos;
        out.shapeIndex = item.absShapeIdx;
        out.heading = item.heading;
    }
}

// Flattens legs, steps and links into one list of shape points. The points are gathered in an
// array first, as their number is not known beforehand, and then copied to a block that the
// message owns and ReleaseMessageContent frees. A route without points still posts its message,
// with a count of 0.
void CNaviEngineControl::PostRouteLine(CRoute* route) {
    _tamor_vi::CVArray<_NE_Pos_t> points;
    for (int l = 0; l < route->GetLegCount(); ++l) {
        const CRouteLeg* leg = route->GetLeg(l);
        for (int s = 0; s < leg->GetStepCount(); ++s) {
            const CRouteStep* step = leg->GetStep(static_cast<uint32_t>(s));
            for (int k = 0; k < step->GetLinkCount(); ++k) {
                const CRPLink* link = step->GetLink(static_cast<uint32_t>(k));
                for (int p = 0; p < link->GetShapePointCount(); ++p) {
                    _NE_Pos_t pos{0, 0};
                    link->GetShapePoint(p, pos);
                    points.Add(pos);
                }
            }
        }
    }
    _NE_OutMessage_t out;
    std::memset(&out, 0, sizeof out);
    out.type = kOutMapRefresh;
    _NE_VehicleLine_MessageContent_t& line = out.content.refresh;
    // -1 marks the heading, and below it the shape index, as having no meaning for a line.
    line.angle = -1;
    line.kind = kRefreshRouteLine;
    line.absShapeIdx = -1;
    line.route = static_cast<int32_t>(route->GetCalcMode());
    if (points.GetSize() > 0) {
        const std::size_t bytes = static_cast<std::size_t>(points.GetSize()) * sizeof(_NE_Pos_t);
        line.points = static_cast<_NE_Pos_t*>(NMALLOC(static_cast<int>(bytes)));
        if (!line.points) {
            CVLog::Log(CVLog::kError, "%s", "Navi Engine Control No Enough Memory!\n");
            return;
        }
        std::memcpy(line.points, points.GetData(), bytes);
        line.pointCount = points.GetSize();
    }
    // The id is taken last, so a message given up for want of memory uses none.
    out.id = TakeOutMessageId();
    PostOutMessage(&out);
}

// Sends a route's road conditions to the map. The items from GetRoadCondition belong to this
// method, so each way out either frees them or moves them into the message. With refresh false the
// route is new: its digest is remembered and refreshes are wanted from now on. With refresh true
// the digest has to match the remembered one. A failed query or a foreign digest clears
// m_refreshWanted, which stops the asking in RefreshRoadCondition.
void CNaviEngineControl::RoadConditionOfRoute(CRoute* route, bool refresh) {
    CNaviAString digest;
    uint32_t count = 0;
    _NE_RoadCondition_Item_t* items = nullptr;
    if (route->GetRoadCondition(digest, count, &items) != 1) {
        if (items) NFree(items);
        m_refreshWanted = 0;
        return;
    }
    if (!refresh || m_routeDigest.IsEmpty()) {
        m_routeDigest = digest;
        m_lastRefreshTick = NGetTickCount();
        m_refreshWanted = 1;
    } else if (m_routeDigest.Compare(digest) != 0) {
        // The reply belongs to another route than the one shown.
        m_refreshWanted = 0;
        if (items) NFree(items);
        return;
    }
    if (count == 0 || !items) {
        if (items) NFree(items);
        return;
    }
    _NE_OutMessage_t out;
    std::memset(&out, 0, sizeof out);
    out.type = kOutMapRefresh;
    out.content.refresh.angle = -1;
    out.content.refresh.kind = kRefreshRoadCondition;
    out.content.refresh.absShapeIdx = -1;
    out.content.refresh.items = items;
    out.content.refresh.itemCount = static_cast<int32_t>(count);
    out.content.refresh.route = static_cast<int32_t>(route->GetCalcMode());
    out.id = TakeOutMessageId();
    PostOutMessage(&out);
}

void CNaviEngineControl::OnRemoveRoute(const _Navi_Message_t&) {
    PostMarker(kRefreshRouteCleared, _NE_Pos_t{0, 0});
    // Positioning is brought to rest, with at most 3 seconds of waiting, before the routes are
    // moved aside.
    if (!m_geoControl.IsIdle()) m_geoControl.ProcessingOff();
    WaitGeoIdle(3000);
    m_routeMode = 0;
    // Kept until the plan that follows brings a route.
    m_routePlan.SetRoutesAside();
    m_routesAside = true;
    m_asideTrip = m_lastPlanTrip;
    m_routePlan.RemoveRoute();
    m_currentRoute = nullptr;
    HandRoute(nullptr);
    PostEvent(3);
}

void CNaviEngineControl::OnSelectRoute(const _Navi_Message_t& msg) {
    const uint32_t bit = static_cast<uint32_t>(msg.payload.routeBit);
    if (m_routePlan.SelectRoute(bit) == 1) {
        m_routeMode = static_cast<int>(bit);
        InitGuidanceParts();
        // Cleared first, so that a failed lookup leaves null and not the route selected before.
        m_currentRoute = nullptr;
        m_routePlan.GetRoute(bit, &m_currentRoute);
        if (!m_currentRoute || !m_currentRoute->IsValid()) {
            CVLog::Log(CVLog::kError, "m_pclCurRoute Fail. Line(%d)\n", __LINE__);
            return;
        }
        // The same three receivers as in HandRoute; in addition the matcher is given the planner
        // before it gets the route.
        m_geoControl.SetRoute(m_currentRoute, m_config.geoLocation.demoSpeed);
        m_matcher.SetRoutePlan(&m_routePlan);
        m_matcher.SetRoute(m_currentRoute);
        m_matcher.SetLastManoeuvre(CRouteGuide::GetLastManoeuvrePosition(m_currentRoute));
        m_routeGuide.SetRoute(m_currentRoute);
    }
    PostEvent(4);
}

void CNaviEngineControl::OnStartRouteGuide(const _Navi_Message_t&) {
    // Without a mode bit there is no route to look up, and the request ends without an event.
    if (m_routeMode == 0) return;
    m_positionLock.Lock();
    // The last match belongs to an earlier run. Left in place, it would be compared with the first
    // new one in GuideStatusFromMatch, and its position would go out with the next prompts.
    std::memset(&m_lastMatch, 0, sizeof m_lastMatch);
    m_positionLock.Unlock();
    m_overSpeed.Reset();
    int mode = 0;
    m_geoControl.GetLocateMode(&mode);
    CRoute* route = nullptr;
    if (m_routePlan.GetRoute(static_cast<uint32_t>(m_routeMode), &route) != 1 || !route || !route->IsValid()) {
        CVLog::Log(CVLog::kError, "pclRoute Fail. Line(%d)\n", __LINE__);
        return;
    }
    int state;
    if (mode == 2) {
        PostCodePrompt(12, kVoiceGuideStartStop);
        // A demo begins with positioning set up afresh. Its Init also makes the location thread
        // forget what it last posted, so the first demo position goes out even if it equals that
        // one.
        m_geoControl.Init(this, &m_config.geoLocation, m_initParam.locationEnabled);
        state = 3;
    } else {
        PostCodePrompt(14, kVoiceGuideStartStop);
        state = 2;
    }
    InitGuidanceParts();
    m_routeGuide.SetGuideStatus(state, 1);
    PostNaviStatus();
    // Switched on once the matcher and the guide are reset and the state is set, so that the first
    // new position is guided and not just drawn.
    m_geoControl.ProcessingOn();
    FeedLastFixAgain(true);
    m_guiding = 1;
    PostEvent(5);
}

void CNaviEngineControl::OnStopRouteGuide(const _Navi_Message_t&) {
    // Processing is switched off, the running cycle gets up to 1.1 seconds to end, and demo
    // positions still queued are dropped. Without these steps a late demo position could move the
    // car again after it was put back at the start.
    m_geoControl.ProcessingOff();
    WaitGeoIdle(1100);
    RemoveDemoPositions();
    const int state = GuideState();
    if (state == 2) {
        PostCodePrompt(15, kVoiceGuideStartStop);
        PostMarker(kRefreshRouteCleared, _NE_Pos_t{0, 0});
    } else if (state == 3) {
        if (!m_currentRoute || !m_currentRoute->IsValid()) {
            CVLog::Log(CVLog::kError, "m_pclCurRoute Fail. Line(%d)\n", __LINE__);
            return;
        }
        // The demo car goes back to the start, ready for another run.
        m_routeGuide.SetRoute(m_currentRoute);
        m_geoControl.SetLocateMode(1);
        _Location_Result_t at = m_lastLocation;
        at.item.x = m_currentRoute->GetStartNode()->wayPos.pos.x;
        at.item.y = m_currentRoute->GetStartNode()->wayPos.pos.y;
        // An empty match has state 0, so PostVehicleRefresh draws the position in the location
        // record and no matched place.
        _Match_Result_t none;
        std::memset(&none, 0, sizeof none);
        PostVehicleRefresh(3, at, none);
        PostCodePrompt(13, kVoiceGuideStartStop);
    }
    m_routeGuide.SetGuideStatus(1, 0);
    PostNaviStatus();
    m_positionLock.Lock();
    std::memset(&m_lastMatch, 0, sizeof m_lastMatch);
    m_positionLock.Unlock();
    m_guiding = 0;
    PostEvent(6);
}

void CNaviEngineControl::OnManualPlaySound(const _Navi_Message_t&) {
    // While a reroute is out there is no current turn to repeat.
    if (m_rerouting) return;
    m_routeGuide.ReplayVoice();
    PublishGuidanceEvents();
}

// ---- guidance events ------------------------------------------------------------------

void CNaviEngineControl::PublishGuidanceEvents() {
    // Empties the guide's queue. An event taken from it is owned here and deleted after the
    // producers have read it. It is offered to all seven, and each leaves at once unless the kind
    // is its own, so the kind ranges must stay apart: 1, 2, 5 and 6, 8 to 10, 11 to 13, 17 to 19,
    // 20 to 49, 50 to 52. Where kinds come in threes they stand for the actions 1 show, 2 update
    // and 3 hide.
    RGEventQueue* queue = nullptr;
    if (m_routeGuide.GetEventQueue(queue) != 1 || !queue) return;
    while (CRGEvent* ev = CRouteGuide::PopEvent(queue)) {
        const int kind = CRouteGuide::GetEventType(ev);
        ProduceVoice(ev);
        ProduceRoadName(ev);
        ProduceSimpleMap(ev, kind);
        ProduceViewOrBoard(ev, kind);
        ProduceGuideBlock(ev, kind);
        ProduceAssistant(ev, kind);
        ProduceRemainInfo(ev, kind);
        CRouteGuide::DeleteEvent(ev);
    }
}

void CNaviEngineControl::ProduceVoice(const CRGEvent* ev) {
    if (CRouteGuide::GetEventType(ev) != 1) return;
    CRGVoiceData voice;
    CRouteGuide::GetEventVoice(ev, &voice);
    // A prompt with nothing to say (a start far from the first turn, no
    // congestion to tell) is no voice message: it would only make the
    // player wait on silence.
    if (!voice.text || voice.textBytes < 2 || voice.text[0] == 0) return;
    _NE_OutMessage_t out;
    std::memset(&out, 0, sizeof out);
    out.type = kOutVoice;
    _NE_Voice_MessageContent_t& v = out.content.voice;
    v.voiceType = voice.voiceType;
    v.voiceMode = voice.voiceMode;
    // The words follow the same layout as in PostPrompt: 0 to 3 the position of the car, then two
    // route distances, then the speaking attribute.
    for (int i = 0; i < 4; ++i) v.attributes[i] = voice.vehiclePos[i];
    v.attributes[4] = voice.startPos;
    v.attributes[5] = voice.targetPos;
    v.attributes[6] = voice.speakAttr;
    v.tick = NGetTickCount();
    if (voice.text && voice.textBytes >= 2) {
        // Bytes become 16-bit units and an odd last byte is dropped: 7 bytes give 3 units. The
        // client has to go by textLength, since no terminator is added.
        const int units = voice.textBytes / 2;
        v.text = static_cast<unsigned short*>(NMALLOC(units * static_cast<int>(sizeof(unsigned short))));
        if (!v.text) {
            CVLog::Log(CVLog::kError, "%s", "NaviEngine No Enough Memory!\n");
            return;
        }
        std::memcpy(v.text, voice.text, static_cast<std::size_t>(units) * sizeof(unsigned short));
        v.textLength = units;
    }
    out.id = TakeOutMessageId();
    PostOutMessage(&out);
}

void CNaviEngineControl::ProduceRoadName(const CRGEvent* ev) {
    if (CRouteGuide::GetEventType(ev) != 2) return;
    _NE_OutMessage_t out;
    std::memset(&out, 0, sizeof out);
    out.type = kOutRoadName;
    CRouteGuide::GetEventRoadName(ev, out.content.roadName, 32);
    out.id = TakeOutMessageId();
    PostOutMessage(&out);
}

void CNaviEngineControl::ProduceSimpleMap(const CRGEvent* ev, int kind) {
    if (kind != 5 && kind != 6) return;
    _NE_OutMessage_t out;
    std::memset(&out, 0, sizeof out);
    out.type = kOutSimpleMap;
    _NE_SimpleMap_MessageContent_t& map = out.content.simpleMap;
    // m_simpleMapShown remembers that the map is up. The first event of kind 5 is sent as action
    // 1, to show it, and later ones as 2, to update it; kind 6 is an update in any case.
    // PostNaviStatus hides the map and clears the mark.
    if (kind == 6 || m_simpleMapShown) {
        map.action = 2;
    } else {
        map.action = 1;
        m_simpleMapShown = 1;
    }
    CRouteGuide::GetEventMapInfo(ev, map.block, &map.remainingDist, &map.refValue, &map.extraValue, map.text, 32);
    CRouteGuide::GetEventNames(ev, map.picture, 32, nullptr, 0, nullptr, 0);
    out.id = TakeOutMessageId();
    PostOutMessage(&out);
}

void CNaviEngineControl::ProduceViewOrBoard(const CRGEvent* ev, int kind) {
    int type, action;
    // Kinds 8, 9 and 10 become actions 1, 2 and 3 of the expanded view, and 17, 18 and 19 the same
    // actions of the direction board. Both messages use the rasterMap part of the content.
    if (kind >= 8 && kind <= 10) {
        type = kOutRasterExpandMap;
        action = kind - 7;
    } else if (kind >= 17 && kind <= 19) {
        type = kOutDirectBoard;
        action = kind - 16;
    } else {
        return;
    }
    _NE_OutMessage_t out;
    std::memset(&out, 0, sizeof out);
    out.type = type;
    _NE_RasterExpandMap_MessageContent_t& view = out.content.rasterMap;
    view.action = action;
    // For another content kind the names and distances stay zero, and the message carries its
    // action alone.
    if (CRouteGuide::GetEventContentKind(ev) == 1) {
        CRouteGuide::GetEventNames(ev, view.names[0], 32, view.names[1], 32, view.names[2], 32);
        CRouteGuide::GetEventMapInfo(ev, nullptr, &view.remainingDist, &view.refValue, &view.extraValue, view.text, 32);
    }
    out.id = TakeOutMessageId();
    PostOutMessage(&out);
}

void CNaviEngineControl::ProduceGuideBlock(const CRGEvent* ev, int kind) {
    if (kind < 11 || kind > 13) return;
    _NE_OutMessage_t out;
    std::memset(&out, 0, sizeof out);
    out.type = kOutGuideBlock;
    out.content.guideBlock.action = kind - 10;
    CRouteGuide::GetEventExtraBlock(ev, out.content.guideBlock.block);
    out.id = TakeOutMessageId();
    PostOutMessage(&out);
}

void CNaviEngineControl::ProduceAssistant(const CRGEvent* ev, int kind) {
    if (kind < 20 || kind > 49) return;
    // Sign kinds by triple of event kinds, from 20 on.
    static const int kSignKind[10] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 7};
    // The triple is an index into the table and not itself the sign kind. Kind 45 gives triple 8
    // and action 2, and the table turns 8 into sign kind 9. The highest kind, 49, gives triple 9,
    // the last entry. The tests further down compare the triple, not the sign kind.
    const int triple = (kind - 20) / 3;
    const int action = (kind - 20) % 3 + 1;
    _NE_OutMessage_t out;
    std::memset(&out, 0, sizeof out);
    out.type = kOutAssistantMap;
    _NE_AssistantMap_MessageContent_t& sign = out.content.assistant;
    sign.action = action;
    sign.signKind = kSignKind[triple];
    if (action != 3) CRouteGuide::GetEventNames(ev, sign.icon, 32, nullptr, 0, nullptr, 0);
    CRouteGuide::GetEventDistance(ev, &sign.remainingDist, &sign.refValue);
    if (triple == 0) CRouteGuide::GetEventSignSubKind(ev, &sign.subKind);
    if (triple == 4) CRouteGuide::GetEventSignVariant(ev, &sign.variant);
    // The call yields two values, and only the second goes into the message.
    if (triple == 7) {
        int flag = 0;
        CRouteGuide::GetEventSignFlag(ev, &flag, &sign.signValue);
    }
    out.id = TakeOutMessageId();
    PostOutMessage(&out);
}

void CNaviEngineControl::ProduceRemainInfo(const CRGEvent* ev, int kind) {
    if (kind < 50 || kind > 52) return;
    _NE_OutMessage_t out;
    std::memset(&out, 0, sizeof out);
    out.type = kOutRemainInfo;
    out.content.remain.action = kind - 49;
    // Kinds 50 to 52 become actions 1 to 3; the last takes the display away and needs no figures.
    if (kind != 52)
        CRouteGuide::GetEventMapInfo(ev, nullptr, nullptr, &out.content.remain.refValue, &out.content.remain.extraValue,
                                     nullptr, 0);
    out.id = TakeOutMessageId();
    PostOutMessage(&out);
}

// ---- positions -------------------------------------------------------------------------

bool CNaviEngineControl::IsUsable(const _Location_Result_t& r, double floor) {
    // A demo position passes without further tests. A real one needs the change bit 4, a fix, and
    // both coordinates above the floor, which OnLocation sets at 0.1 during a reroute and at 0
    // otherwise.
    if (r.hasResult == 2) return true;
    return (r.changes & 4u) && r.fixed && r.item.x > floor && r.item.y > floor;
}

void CNaviEngineControl::StoreLocation(const _Location_Result_t& r) {
    m_positionLock.Lock();
    m_lastLocation = r;
    m_positionLock.Unlock();
    // Kept apart from the record, so that IsGPSNotFixed can read it without the position lock.
    m_lastFixed = r.fixed;
}

// Takes one location through matching, guidance and the map. Repeats are dropped, a reroute under
// way reduces the work to the marker, and an unusable fix is just stored. Otherwise the fix may
// become the trip's start, is matched while guiding, and leads to prompts, a status change or a
// reroute. m_lastMatch and m_lastLocation are written last, because the steps before compare the
// new values with the old ones.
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
        // Stored even though it is not matched: a repeated reroute plans from this location.
        StoreLocation(r);
        return;
    }
    if (!IsUsable(r, 0.0)) {
        CVLog::Log(CVLog::kVerbose, "%s", "[In_Handle_Msg_GPS_Invaild!]\n");
        // An unusable location is stored as well, so that IsGPSNotFixed follows the loss of the
        // fix.
        StoreLocation(r);
        return;
    }
    _NE_RouteNode_t start;
    std::memset(&start, 0, sizeof start);
    m_routePlan.GetStartPos(start);
    static const _NE_RouteNode_t kNoNode{};
    // An all-zero start means that none has been set, and the car's first usable position takes
    // its place. The comparison is bytewise, which is why start is cleared with memset before the
    // planner fills it.
    if (std::memcmp(&start, &kNoNode, sizeof start) == 0 && r.item.x > 1e-8 && r.item.y > 1e-8) {
        start.type = 1;
        start.wayPos.pos = _NE_Pos_t{r.item.x, r.item.y};
        PostMarker(kRefreshStart, start.wayPos.pos);
        m_routePlan.SetStartPos(start);
    }
    if (GuideState() >= 2) {
        CNaviPerformanceRecord* perf = CNaviPerformanceRecord::Get();
        const uint32_t matchStart = NGetTickCount();
        m_matcher.Match(&r, &m);
        if (perf) perf->AddSample(CNaviPerformanceRecord::MatchTime, NGetTickCount() - matchStart);
        PlaceUnmatched(r, &m);
        // State 3 is a place on the route, 1 and 2 lie off it, and 0 means nothing matched.
        // Outside state 3 the vehicle fields take the raw fix, so the marker and a reroute use the
        // position the receiver gave.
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
        // A car that has arrived is where it was going: no new route for it.
        const bool yaw = (m.state == 1 || m.state == 2) && m.arrival != 2;
        // Back on the route: a failed reroute need not be tried again.
        if (m.state == 3 && !m.held) m_rerouteRetry.Reset();
        // After a failed reroute the driver knows the car is off the route:
        // no off-route prompt on every yaw, and the reroute only when due.
        if (yaw && !m_rerouteRetry.Waiting()) PostCodePrompt(7, kVoiceYaw);
        // The status change and the speed check come before HandleYaw, because both do nothing
        // once it has set m_rerouting.
        GuideStatusFromMatch(m);
        CheckOverSpeed(m);
        if (yaw && !m_rerouting && m_rerouteRetry.Due(NGetTickCount(), MM_VehiclePos(m))) HandleYaw(m);
        const uint32_t guideStart = NGetTickCount();
        if (m.state == 3 && !m_rerouting && m_currentRoute && m_currentRoute->IsValid()) {
            m_routeGuide.UpdateVehicle(&m);
            PublishGuidanceEvents();
        }
        if (perf) perf->AddSample(CNaviPerformanceRecord::GuideTime, NGetTickCount() - guideStart);
    }
    const int state = GuideState();
    if (m.arrival != 2) {
        // While the matcher holds the car on the route with a weight below the threshold, the
        // vehicle fields take the matched values, so the marker and the vehicle record stay at the
        // matched place. With a threshold of 10, a weight of 9 is replaced and one of 10 is not.
        if (m_config.mapMatch.waitWeightThreshold > m.weight && m.held) {
            m.vehiclePos.x = m.matchedPos.x;
            m.vehiclePos.y = m.matchedPos.y;
            m.speed = m.matchedSpeed;
            m.angle = m.matchedAngle;
        }
        PostVehicleRefresh(state, r, m);
    }
    // On arrival OnArrival posts the markers itself, which is why the refresh above is skipped.
    // When it fails, the match and the location are not stored.
    if (m.arrival == 2 && !OnArrival(r)) return;
    m_positionLock.Lock();
    m_lastMatch = m;
    m_positionLock.Unlock();
    UpdateVehicleInfo(r, m);
    StoreLocation(r);
}

// (0, 0), or a value up to 0.1 on either axis, counts as no position.
bool CNaviEngineControl::PositionSet(const _NE_Pos_t& p) { return p.x > 0.1 && p.y > 0.1; }

void CNaviEngineControl::PlaceUnmatched(const _Location_Result_t& r, _Match_Result_t* m) {
    // Until the matcher has placed a fix on a new route it hands back its
    // empty last result, whose matched position is (0, 0). On the route that
    // is nothing matched: no marker and no guidance at (0, 0). Off the route
    // the fix itself stands in, as the matcher does for a fresh result, so a
    // reroute plans from where the car is.
    if (PositionSet(MM_MatchedPos(*m))) return;
    if (m->state == 3) {
        m->state = 0;
        return;
    }
    m->matchedPos.x = r.item.x;
    m->matchedPos.y = r.item.y;
}

// Prepares and starts a reroute for a car off its route. It first measures how long ago and how
// far back the last branch was passed, for the result message: a branch passed at tick 50000 and
// judged at 58000 gives 8000 ms. It then saves the guide's status, pauses guidance and plans.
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
    // Has to be read before the next call overwrites it; KeepGuidingAfterFailedReroute puts it
    // back when no new route comes.
    m_routeGuide.GetGuideStatus(&m_yawGuideState, &m_yawGuideSub);
    m_routeGuide.SetGuideStatus(1, 2);
    PostNaviStatus();
    _tamor_vi::CVArray<_Match_Result_t> history;
    m_matcher.GetHistory(&history);
    StartReroute(history.GetData(), history.GetSize());
}

// Plans a new route from where the car is. It settles the start (the matcher's newest result, the
// last fix, or the point where the car left the route), reduces the stops to those still ahead,
// fills the vehicle record for the net mode and asks the planner, whose answer arrives later
// through OnPlanResult. It leaves without effect when there is no history or no position, so
// m_rerouting is set only after those checks.
void CNaviEngineControl::StartReroute(const _Match_Result_t* history, int count, bool fromLastFix) {
    if (!history || count < 1) return;
    // The matcher's newest result: one it has not placed yet plans from the
    // last fix, and without any position there is nothing to plan from.
    _Match_Result_t c = history[0];
    if (fromLastFix || !PositionSet(MM_VehiclePos(c))) {
        m_positionLock.Lock();
        const _Location_Result_t last = m_lastLocation;
        m_positionLock.Unlock();
        if (PositionSet(_NE_Pos_t{last.item.x, last.item.y})) {
            c.vehiclePos.x = last.item.x;
            c.vehiclePos.y = last.item.y;
            if (fromLastFix) {
                c.matchedPos = c.vehiclePos;
                c.speed = last.item.speed;
                c.angle = last.item.angle;
            }
        } else {
            // There is no last fix to use after all. With the flag cleared, the matcher's own
            // result stays the base and the point of departure may still be looked for below.
            fromLastFix = false;
        }
    }
    if (!PositionSet(MM_VehiclePos(c))) {
        CVLog::Log(CVLog::kError, "%s", "Reroute without a vehicle position\n");
        return;
    }
    if (!PositionSet(MM_MatchedPos(c))) {
        c.matchedPos.x = c.vehiclePos.x;
        c.matchedPos.y = c.vehiclePos.y;
    }
    // Off the route, the trail of the fixes places the car: the newest fix
    // alone may lie behind the junction it just left, and a route from there
    // would send it back through the missed turn.
    _NE_Pos_t departure{0, 0};
    // A driven value of -1 stands for unknown and is tested below before it is used.
    float heading = 0, driven = -1;
    const bool departed = !fromLastFix && (c.state == 1 || c.state == 2) &&
                          m_matcher.GetDeparture(c.tick, &departure, &heading, &driven) && PositionSet(departure);
    if (departed) {
        c.vehiclePos.x = departure.x;
        c.vehiclePos.y = departure.y;
    }
    // The receiver's course where the car left the route lies along the
    // road it took; the bearings between the fixes behind it span the turn
    // and the road it left (and weigh little, or point back along that
    // road). Unknown, or too slow to mean anything, it is left out.
    const bool course = departed && heading >= 0 && c.speed >= kRerouteCourseSpeed;
    // Without it (a receiver that gives none, after an outage, a car still
    // slow after a stop), the way the car drove since it left the route:
    // the bearings between its last fixes may point anywhere, and a new
    // route taken the other way sends it back.
    const bool drove = departed && !course && driven >= 0;
    // At most one of the two holds, and the receiver's course has precedence over the way driven.
    // With neither, the angle stays the one already in the record.
    if (course) c.angle = heading;
    if (drove) c.angle = driven;
    const uint32_t now = NGetTickCount();
    // From here until the answer is handled, OnLocation moves only the marker and GetNaviStatus
    // reports state 2 with sub-state 0.
    m_rerouting = 1;
    m_rerouteFrom = MM_VehiclePos(c);
    _NE_RouteNode_t start;
    std::memset(&start, 0, sizeof start);
    start.type = 1;
    start.wayPos.pos = MM_VehiclePos(c);
    m_routePlan.SetStartPos(start);
    CRouteNodeArray dests, ahead;
    m_routePlan.GetDests(dests);
    // Stops already passed are left out: with the first of three behind the car, the new trip has
    // the other two. The reduced list replaces the planner's, so a later reroute starts from it.
    for (int i = 0; i < dests.GetSize(); ++i)
        if (dests[i].passed == 0) ahead.Add(dests[i]);
    m_routePlan.SetDests(ahead);
    _RP_VehicleInfo_t vehicle;
    std::memset(&vehicle, 0, sizeof vehicle);
    // Mode 2 fills the online form of the record and mode 1 the offline form; modes 3 and 4 leave
    // it zeroed, with kind 0.
    if (m_initParam.netMode == 2) {
        vehicle.kind = 1;
        vehicle.online.pos = MM_VehiclePos(c);
        vehicle.online.speed = static_cast<int32_t>(c.speed);
        vehicle.online.heading = static_cast<int32_t>(c.angle);
        NE_RerouteYawPosition(m_currentRoute, c, m_config.mapMatch.fetchReRouteLinkDist, &vehicle);
        // The vehicle went on since the yaw was decided. A result without a
        // yaw tick, or the -1 and -2 of a vehicle still at the route start,
        // keep their distance.
        if (c.yawTick != 0 && c.yawTick <= now && vehicle.online.yawDist >= 0)
            vehicle.online.yawDist += c.speed * (now - c.yawTick) / 1000.0;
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
        // The bearings between single noisy fixes say less than the course,
        // and the new route must start the way the car goes: attached
        // without a heading, the start may be taken in either direction of
        // a two-way road, and the search takes the one nearer the
        // destination, behind the car.
        if (course || drove) {
            vehicle.offline.startHeading = c.angle;
            // The weight is raised to at least kRerouteCourseWeight and is not lowered when the
            // bearings already gave more.
            vehicle.offline.startWeight = std::max(vehicle.offline.startWeight, kRerouteCourseWeight);
        }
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
    // The last argument is 1 where OnCalcRoute passes 0. The local record is not read here: the
    // answer comes as an inbound message, marked async.
    m_routePlan.CalcRoute(id, time, &result, slots, 1);
    ++m_rerouteCount;
}

void CNaviEngineControl::CheckOverSpeed(const _Match_Result_t& m) {
    // A warning needs a place on the route, a match of source 2, real guidance and no reroute
    // under way; a demo run, state 3, is not warned.
    if (OverSpeedMuted() || m.state != 3 || m.source != 2 || m_rerouting || GuideState() != 2) return;
    if (!m_currentRoute || !m_currentRoute->IsValid()) {
        CVLog::Log(CVLog::kError, "m_pclCurRoute Fail. Line(%d)\n", __LINE__);
        return;
    }
    const _RP_LinkIdx_t idx{m.shapeIdx.leg, m.shapeIdx.step, m.shapeIdx.link, m.shapeIdx.isLast};
    CRPLink* link = nullptr;
    if (m_currentRoute->GetLinkByIdx(idx, link) != 1 || !link) return;
    // Turns metres per second into whole km/h by cutting: 16.7 becomes 60.12 and then 60.
    const uint32_t speed = static_cast<uint32_t>(m.matchedSpeed * 36.0 / 10.0);
    const uint32_t limit = static_cast<uint32_t>(link->GetLimitSpeed());
    const int ratio = m_overSpeed.Judge(speed, limit, link->IsHighwayMainRoad(), link->attr, NGetTickCount());
    if (ratio <= 0) return;
    CVString tokens;
    // 0 or less has ended the check above; from 50 on the stronger phrase is chosen, so 49 still
    // gets the plain one.
    CRGVCContainer::AppendVoiceCode(tokens, ratio >= 50 ? kRGPhraseFarOverSpeed : kRGPhraseOverSpeed);
    CRGVCContainer::AppendVoiceCode(tokens, kRGPhraseComma);
    CRGVCContainer::AppendVoiceCode(tokens, kRGPhraseSpeedLimit);
    // The limit is spoken by way of a distance: 60 km/h goes in as 60000.
    CRGVCContainer::AppendDistance(tokens, limit * 1000u);
    PostPrompt(tokens, kVoiceOverSpeed);
}

// Changes the sub-state alone, when the match state or the arrival differs from the previous fix;
// m_lastMatch still holds that one, because OnLocation stores the new match later. Without a
// change of arrival, leaving the route gives 2. An arrival of 1 gives 4 and one of 2 gives 5, so
// status 2/1 becomes 2/4 as the destination comes near. An arrival that falls back to another
// value is logged and changes nothing.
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
        CVLog::Log(CVLog::kError, "%s", "Guide Status Error!\n");
        return;
    }
    if (newSub == sub) return;
    m_routeGuide.SetGuideStatus(st, newSub);
    PostNaviStatus();
}

bool CNaviEngineControl::OnArrival(const _Location_Result_t& r) {
    // Read once at the top, because the choice of the closing prompt depends on the state before
    // SetGuideStatus(1, 0).
    const int s = GuideState();
    if (s == 3) {
        // The demo ends where the car stands: the positions it still queued
        // are dropped and the route stays for another run.
        m_geoControl.ProcessingOff();
        WaitGeoIdle(1000);
        RemoveDemoPositions();
        if (!m_currentRoute || !m_currentRoute->IsValid()) {
            CVLog::Log(CVLog::kError, "m_pclCurRoute Fail. Line(%d)\n", __LINE__);
            return false;
        }
        m_routeGuide.SetRoute(m_currentRoute);
        _Location_Result_t at = r;
        _GPS_Item_t fix;
        std::memset(&fix, 0, sizeof fix);
        // The demo's own positions leave no GPS item: then the start.
        if (m_geoControl.HasGPSFix() && m_geoControl.GetLastGPSFix(&fix) == 1 && (fix.x != 0 || fix.y != 0)) {
            at.item.x = fix.x;
            at.item.y = fix.y;
        } else {
            at.item.x = m_currentRoute->GetStartNode()->wayPos.pos.x;
            at.item.y = m_currentRoute->GetStartNode()->wayPos.pos.y;
        }
        _Match_Result_t none;
        std::memset(&none, 0, sizeof none);
        PostVehicleRefresh(s, at, none);
    } else {
        PostMarker(kRefreshRouteCleared, _NE_Pos_t{0, 0});
        // The finished trip leaves no mode bit, so a new start of guidance does nothing until a
        // route is chosen again.
        m_routeMode = 0;
        m_routePlan.RemoveRoute();
        m_currentRoute = nullptr;
        HandRoute(nullptr);
    }
    m_routeGuide.SetGuideStatus(1, 0);
    PostNaviStatus();
    if (s == 2 || s == 3) PostCodePrompt(s == 2 ? 15 : 13, kVoiceGuideStartStop);
    return true;
}

void CNaviEngineControl::PostNaviStatus() {
    int st = 0, sub = 0;
    m_routeGuide.GetGuideStatus(&st, &sub);
    // When guidance has ended or the car is off the route, a turn map still on display is hidden
    // before the status goes out. Clearing the mark lets ProduceSimpleMap show it afresh later.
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
    // A cleared route carries no point, and the position passed for it is ignored. For other kinds
    // the point is allocated, since the message must own memory that ReleaseMessageContent can
    // free.
    if (kind != kRefreshRouteCleared) {
        auto* point = static_cast<_NE_Pos_t*>(NMALLOC(sizeof(_NE_Pos_t)));
        if (!point) {
            CVLog::Log(CVLog::kError, "%s", "Navi Engine Control No Enough Memory!\n");
            return;
        }
        *point = pos;
        out.content.refresh.points = point;
        out.content.refresh.pointCount = 1;
    }
    out.id = TakeOutMessageId();
    PostOutMessage(&out);
}

void CNaviEngineControl::PostVehicleRefresh(int guideState, const _Location_Result_t& r, const _Match_Result_t& m,
                                            const _Location_Result_t& last) {
    // A coordinate of exactly 0 is taken for no position, and nothing is posted.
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
    // The counter is shared with the refresh SetBrowseStatus makes on the
    // caller's thread.
    if (guideState == 3 || last.fixed) {
        const _NE_Pos_t lastPos{last.item.x, last.item.y};
        m_positionLock.Lock();
        // The reference place moves only when a jump is counted. Small steps are therefore
        // measured against the same place until they add up to one. A message without a jump
        // carries a jumpCount of 0.
        if (NE_IsVehicleJump(lastPos, m_lastRefreshPos, m_initParam.jumpThreshold)) {
            ++m_jumpCount;
            v.jumpCount = m_jumpCount;
            m_lastRefreshPos = lastPos;
        }
        m_positionLock.Unlock();
    }
    _NE_Pos_t pos{r.item.x, r.item.y};
    v.absShapeIdx = -1;
    // During guidance with a match, the marker goes to the matched place or to the car's own, as
    // m_matchRoad says, and the route figures are filled in. Otherwise the raw fix is drawn and
    // those figures stay 0.
    if (guideState != 1 && m.state != 0) {
        pos = m_matchRoad ? MM_MatchedPos(m) : MM_VehiclePos(m);
        const _NE_Pos_t matched = MM_MatchedPos(m);
        // Without a matched place the shape index would point to a part of the route the car is
        // not on, so it is reported as -1.
        v.absShapeIdx = (matched.x < 0.1 || matched.y < 0.1) ? -1 : m.absShapeIdx;
        v.matchedPos[0] = matched.x;
        v.matchedPos[1] = matched.y;
        v.routeDist = static_cast<int32_t>(m.routeDist);
        v.speed = static_cast<int32_t>(m.matchedSpeed);
    }
    auto* point = static_cast<_NE_Pos_t*>(NMALLOC(sizeof(_NE_Pos_t)));
    if (!point) {
        CVLog::Log(CVLog::kError, "%s", "Navi Engine Control No Enough Memory!\n");
        return;
    }
    *point = pos;
    v.points = point;
    v.pointCount = 1;
    out.id = TakeOutMessageId();
    PostOutMessage(&out);
    CVLog::Log(CVLog::kVerbose, "NaviEngine Cycle : %u", NGetTickCount() - r.item.tick);
}

// The raw GPS values are stored in any case. On the route the rest comes from the match, otherwise
// from the vehicle fields of m. Without guidance m is empty, so angle, speed and pos are then 0
// and the place of the car is in gpsPos.
void CNaviEngineControl::UpdateVehicleInfo(const _Location_Result_t& r, const _Match_Result_t& m) {
    m_vehicleLock.Lock();
    m_vehicle.gpsAngle = r.item.angle;
    m_vehicle.gpsSpeed = r.item.speed;
    m_vehicle.gpsPos = _NE_Pos_t{r.item.x, r.item.y};
    if (m_routeMode && m.state == 3) {
        m_vehicle.angle = m.matchedAngle;
        m_vehicle.speed = m.matchedSpeed;
        m_vehicle.pos = MM_MatchedPos(m);
        // 31 units are copied and the last one is set to 0, so the name is terminated even if the
        // match filled its whole array.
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

// The payload starts as zeros, so a field that a slot leaves out reads as 0, such as the time of a
// plan when CalcRoute is given none.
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
    // Six preferences exist and at most five may be asked for together, which matches the five
    // result records in OnCalcRoute. 0x1F is accepted, while 0x3F is refused with its six bits.
    if ((bits & ~0x3Fu) != 0 || __builtin_popcount(bits) > 5) return 3;
    _Navi_Message_t msg = Inbound(kInSetCalcMode);
    msg.payload.calcModeBits = preferenceBits;
    PostMessage(&msg);
    return 1;
}

// Returns before anything is planned. The id given out here travels in the message to OnCalcRoute
// and is what CancelCalcRoute expects.
int CNaviEngineControl::CalcRoute(int* outId, const _NE_CalcRouteTime_t* time, int fromVehicle) {
    CVLog::Log(CVLog::kDebug, "%s", "CNaviEngineGuidanceIF::CalcRoute\n");
    if (Refused()) return 2;
    // The id is shared with the reroute on the engine thread.
    m_positionLock.Lock();
    m_calcId = NextCalcId(m_calcId);
    const int id = m_calcId;
    m_positionLock.Unlock();
    // Written before the message is posted, so the caller's id is in place when results begin to
    // arrive.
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
    // Pausing acts at once on the calling thread and not through the queue; positions already
    // queued are still handled.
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
    // While a reroute is out the guide itself stands at state 1, which would read as the end of
    // guidance. The client is told plain guiding instead.
    if (m_rerouting) {
        out->guideState = 2;
        out->guideSubState = 0;
    }
}

void CNaviEngineControl::OnGPSFixState(const _Navi_Message_t& msg) {
    const int kind = msg.payload.gpsState.kind;
    // An unknown kind leaves here, before an id is taken or anything is posted.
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
    // The codes passed by this engine are 5 for a failed reroute, 7 off the route, 12 and 13 start
    // and end of a demo run, 14 and 15 start and end of guidance, 22 and 23 GPS regained and lost.
    CVString tokens;
    CRGVCContainer::AppendVoiceCode(tokens, code);
    PostPrompt(tokens, voiceType);
}

void CNaviEngineControl::PostPrompt(CVString tokens, int voiceType) {
    // Tested before the closing code is added, since the string would not be empty after that. The
    // tokens come by value, so the addition does not reach the caller's string.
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
        CVLog::Log(CVLog::kError, "%s", "NaviEngine No Enough Memory!\n");
        return;
    }
    if (r != CRGVCContainer::kVoiceDone) {
        CVLog::Log(CVLog::kError, "NaviEngine prompt not made: %s\n", CRGVCContainer::ResultText(r));
        return;
    }
    _NE_Voice_MessageContent_t& v = out.content.voice;
    v.voiceType = voiceType;
    v.voiceMode = m_initParam.voiceMode;
    const _NE_Pos_t matched = MM_MatchedPos(m_lastMatch);
    // The attributes are 32-bit words, so each double is copied bytewise into two of them: x into
    // 0 and 1, y into 2 and 3. The client has to read them back the same way.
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
