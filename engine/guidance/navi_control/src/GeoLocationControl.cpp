/*
 * Drives the location core from a thread of its own and turns its results into engine messages.
 * Outside calls hand fixes, status, routes and modes to the core under m_geoLock, and several of
 * them set the wake event. The thread wakes on that event or when its period ends, fetches one
 * result, posts it if it differs from the last one posted, then judges whether the fix was gained
 * or lost. m_stateLock guards only the fix state and its tick. Init creates both locks, so it must
 * come before Start.
 */
#include "engine/guidance/navi_control/src/GeoLocationControl.h"

#include <cstring>

#include "engine/guidance/map_match/src/MapMatch.h"
#include "engine/guidance/navi_control/src/NaviEngineControl.h"
#include "engine/guidance/route_plan/Route.h"
#include "engine/guidance/util/NaviLog.h"
#include "engine/guidance/util/NaviMem.h"
#include "engine/guidance/util/NaviPerformanceRecord.h"
#include "vi/vos/vsi/VLog.h"

using _tamor_vi::CVLog;

namespace navi {

namespace {

// char16_t and unsigned short are distinct types in C++, so a u"" literal needs this cast to serve
// as a lock name.
const unsigned short* U16(const char16_t* s) { return reinterpret_cast<const unsigned short*>(s); }

// Positions of the packed location result, read as fields.
bool SamePosition(const _GPS_Item_t& a, const _GPS_Item_t& b) {
    const double ax = a.x, ay = a.y, bx = b.x, by = b.y;
    // There is no tolerance: the smallest change in either coordinate counts as movement.
    return ax == bx && ay == by;
}

}  // namespace

CGeoLocationControl::CGeoLocationControl() = default;

// The thread is stopped before the route copy is freed, because the core it drives was handed a
// pointer to that copy.
CGeoLocationControl::~CGeoLocationControl() {
    Stop();
    if (m_routeCopy) NDelete(m_routeCopy);
    m_routeCopy = nullptr;
}

void CGeoLocationControl::Init(CNaviEngineControl* engine, CGLConfig* config, int locationEnabled) {
    // Called again when a simulation starts, while the location thread runs:
    // the engine and the settings stay the same, the core starts over under
    // its lock, and the thread forgets its last position itself.
    if (m_engine != engine) m_engine = engine;
    if (m_config != config) m_config = config;
    m_locationEnabled = locationEnabled;
    m_geoLock.Create(U16(u"GeoLocationMutex"));
    m_stateLock.Create(U16(u"GPSStateMutex"));
    m_geoLock.Lock();
    m_geo.Init(config);
    m_geoLock.Unlock();
    // m_lastPosted belongs to the location thread and has no lock, so only a flag is raised here.
    // Once the record is cleared, a position equal to the one posted before counts as new again.
    m_forgetPosted = true;
}

void CGeoLocationControl::StartStepped() {
    m_stateLock.Lock();
    m_gpsState = kStateInitial;
    m_gpsStateTick = NGetTickCount();
    m_stateLock.Unlock();
}

// Returns 1 once Run has begun on the new thread, and 2 when already running or when no thread
// could be created.
int CGeoLocationControl::Start() {
    if (m_running) return 2;
    StartStepped();
    // Stop leaves this at 1, so it is cleared before the thread exists; otherwise Run would leave
    // its loop at once.
    m_stopRequested = 0;
    // Without a thread nothing would ever set the started event.
    if (!CreateThread(&CGeoLocationControl::ThreadProc, this)) {
        NLog(5, "%s", "CGeoLocationControl::Start the thread cannot be created\n");
        return 2;
    }
    m_running = true;
    m_startedEvent.WaitEvent(-1);
    return 1;
}

// The flag is set before the wake event, so the woken thread sees it and runs no further cycle.
// Waiting for the stopped event lets a cycle in progress finish and release its locks before
// TerminateThread. Calling this from the location thread would make it wait for itself.
int CGeoLocationControl::Stop() {
    if (!m_running) return 1;
    m_stopRequested = 1;
    m_wakeEvent.SetEvent();
    m_stoppedEvent.WaitEvent(-1);
    TerminateThread();
    m_running = false;
    return 1;
}

void* CGeoLocationControl::ThreadProc(void* self) {
    static_cast<CGeoLocationControl*>(self)->Run();
    return nullptr;
}

void CGeoLocationControl::Run() {
    m_startedEvent.SetEvent();
    while (!m_stopRequested) {
        WaitForWake();
        if (m_stopRequested) break;
        RunCycle();
    }
    m_idle = 1;
    m_stoppedEvent.SetEvent();
}

// A timeout leads to a cycle just as an event does, which is how a loss gets noticed when no more
// fixes arrive.
int CGeoLocationControl::WaitForWake() { return m_wakeEvent.WaitEvent(m_periodMs.load()); }

void CGeoLocationControl::RunCycle() {
    if (!m_processing) {
        m_idle = 1;
        return;
    }
    m_idle = 0;
    // The exchange reads and clears the flag in one step, so a request raised just afterwards is
    // kept for the next cycle.
    if (m_forgetPosted.exchange(false)) std::memset(&m_lastPosted, 0, sizeof m_lastPosted);
    const uint32_t cycleStart = NGetTickCount();
    m_cycleStartTick = cycleStart;
    _Location_Result_t r;
    std::memset(&r, 0, sizeof r);
    m_geoLock.Lock();
    const int fetched = m_geo.FetchLocationResult(&r);
    m_geoLock.Unlock();
    // Both codes end processing, but a demo-end result still goes through the block below, so the
    // final position can be posted.
    if (fetched == 3 || fetched == CGeoLocation::kFetchDemoEnd) m_processing = 0;
    if (fetched == CGeoLocation::kFetchOk || fetched == CGeoLocation::kFetchDemoEnd) {
        const double x = r.item.x, y = r.item.y;
        // A changed position with a coordinate below 0.1 degrees drops the whole result, so the
        // state machine does not see it either.
        if ((r.changes & 4u) && (x < 0.1 || y < 0.1)) {
            CVLog::Log(CVLog::kError, "%s", "CGeoLocationControl::Run FetchLocationResult Pos Invalid!!\n");
            return;
        }
        m_hasFix = m_lastPosted.fixed;
        // A change bit alone is not enough: the values must also differ from the last posted
        // result, so a repeated report sends no second message.
        const bool statusChanged =
            (r.changes & 1u) && (r.fixed != m_lastPosted.fixed || r.drift != m_lastPosted.drift ||
                                 r.lose != m_lastPosted.lose || r.driftType != m_lastPosted.driftType);
        const bool moved = (r.changes & 4u) && !SamePosition(r.item, m_lastPosted.item);
        if (r.hasResult != 0 && (statusChanged || moved)) {
            m_lastPosted = r;
            CVLog::Log(CVLog::kDebug,
                       "CGeoLocationControl::Run GPSChangeKind(%d), Fixed(%d), Drift(%d), Lose(%d), DirftType(%d), "
                       "Pos(%f,%f), Angle(%f), Speed(%f)\n",
                       static_cast<int>(r.changes), r.fixed, r.drift, r.lose, r.driftType, x, y,
                       static_cast<double>(r.item.angle), static_cast<double>(r.item.speed));
            _Navi_Message_t msg;
            std::memset(&msg, 0, sizeof msg);
            msg.type = kInLocation;
            msg.payload.location = r;
            if (m_engine) m_engine->PostMessage(&msg);
        }
        // Runs even when nothing was posted, since a lost fix shows itself by the fix tick growing
        // old, not by a new position.
        RunStateMachine(r);
        if (CNaviPerformanceRecord* perf = CNaviPerformanceRecord::Get())
            perf->AddSample(CNaviPerformanceRecord::GeoTime, NGetTickCount() - cycleStart);
    }
}

void CGeoLocationControl::RunStateMachine(const _Location_Result_t& r) {
    const uint32_t now = NGetTickCount();
    const uint32_t fixTick = r.item.tick;
    // A source 1 item no older than kLossMs leaves the state untouched; an older one is judged
    // like the rest.
    if (r.item.source == 1 && now - fixTick <= kLossMs) return;
    m_stateLock.Lock();
    // The test fixTick < now protects the unsigned subtraction: with now 5000 and fixTick 5001 the
    // age would come out as 4294967295 ms and look like a loss. A zero tick is not taken as a
    // loss.
    const int observed = fixTick != 0 && fixTick < now && now - fixTick > kLossMs ? kStateLost : kStateFixed;
    if (observed == kStateLost)
        CVLog::Log(CVLog::kVerbose,
                   "GeolocationControl GPSLOSE----->STATE: %d ,GPSLoseTickCnt : %d , CurTickCnt : %d\n", m_gpsState,
                   static_cast<int>(fixTick), static_cast<int>(now));
    else
        CVLog::Log(CVLog::kVerbose, "GeolocationControl GPSFIX----->STATE: %d ,GPSLoseTickCnt : %d , CurTickCnt : %d\n",
                   m_gpsState, static_cast<int>(fixTick), static_cast<int>(now));
    // Kind 0 means no transition. A loss from the initial state and a regained fix are reported at
    // once, but going from fixed to lost also requires the fixed state to have lasted more than
    // kLossMs. m_gpsStateTick moves only on a transition or reset, so it measures the age of the
    // state, not of the fix.
    int kind = 0;
    if (m_gpsState == kStateInitial && observed == kStateFixed) {
        kind = kGPSFirstFix;
        CVLog::Log(CVLog::kVerbose, "%s", "FIRST FIX MESSAGE DONOT SPEAK\r\n");
    } else if (m_gpsState == kStateInitial && observed == kStateLost) {
        kind = kGPSFixLost;
        CVLog::Log(CVLog::kVerbose, "%s", "SPEAK GPSLOSE MESSAGE\r\n");
    } else if (m_gpsState == kStateLost && observed == kStateFixed) {
        kind = kGPSFixRegained;
        CVLog::Log(CVLog::kVerbose, "%s", "SPEAK GPSFIX MESSAGE\r\n");
    } else if (m_gpsState == kStateFixed && observed == kStateLost && now - m_gpsStateTick > kLossMs) {
        kind = kGPSFixLost;
        CVLog::Log(CVLog::kVerbose, "%s", "SPEAK GPSLOSE MESSAGE\r\n");
    }
    if (kind == 0) {
        m_stateLock.Unlock();
        return;
    }
    m_gpsState = kind == kGPSFixLost ? kStateLost : kStateFixed;
    m_gpsStateTick = now;
    // Released before posting, so GetGPSState and ResetGPSState need not wait for PostMessage.
    m_stateLock.Unlock();
    PostFixState(kind, r.hasResult);
}

void CGeoLocationControl::PostFixState(int kind, int hasResult) {
    _Navi_Message_t msg;
    std::memset(&msg, 0, sizeof msg);
    msg.type = kInGPSFixState;
    msg.payload.gpsState.kind = kind;
    msg.payload.gpsState.hasResult = hasResult;
    if (m_engine) m_engine->PostMessage(&msg);
}

// State and tick are read under one lock, so they belong to the same transition. stateTick may be
// null.
int CGeoLocationControl::GetGPSState(uint32_t* stateTick) const {
    m_stateLock.Lock();
    const int state = m_gpsState;
    if (stateTick) *stateTick = m_gpsStateTick;
    m_stateLock.Unlock();
    return state;
}

void CGeoLocationControl::SetLocateMode(int mode) {
    m_geoLock.Lock();
    m_geo.SetLocateMode(mode);
    m_geoLock.Unlock();
    // The period follows the mode, and an unlisted mode keeps the current one. The thread reads
    // m_periodMs outside m_geoLock.
    if (m_config) {
        switch (mode) {
            case CGeoLocation::kModeGPS:
            case CGeoLocation::kModeTrack:
                m_periodMs = m_config->gpsIntervalMs;
                break;
            case CGeoLocation::kModeRouteDemo:
                m_periodMs = m_config->demoStepMs;
                break;
            case CGeoLocation::kModeLineDemo:
                m_periodMs = m_config->lineDemoStepMs;
                break;
            default:
                break;
        }
    }
    // Ends a wait begun with the old period, so the new one applies from the next wait.
    m_wakeEvent.SetEvent();
}

void CGeoLocationControl::GetLocateMode(int* mode) {
    if (!mode) return;
    m_geoLock.Lock();
    *mode = m_geo.GetLocateMode();
    m_geoLock.Unlock();
}

int CGeoLocationControl::TriggerGPSPosChange(const _GPS_Item_t* fix) {
    if (!m_locationEnabled) {
        CVLog::Log(CVLog::kError, "%s", "Navi Engine --- Location Error!\n");
        return 2;
    }
    m_geoLock.Lock();
    m_geo.TriggerGPSPosChange(fix);
    m_hasFix = 1;
    // Only in GPS mode does an incoming fix switch processing on; in the other modes it does not
    // restart cycles that have ended.
    if (m_geo.GetLocateMode() == CGeoLocation::kModeGPS) m_processing = 1;
    m_geoLock.Unlock();
    m_wakeEvent.SetEvent();
    return 1;
}

// Wakes the thread but does not switch processing on, so while that is off the cycle ends without
// a fetch.
int CGeoLocationControl::TriggerGPSStarChange(const uint8_t* status) {
    if (!m_locationEnabled) {
        CVLog::Log(CVLog::kError, "%s", "Navi Engine --- Location Error!\n");
        return 2;
    }
    m_geoLock.Lock();
    m_geo.TriggerGPSStarChange(status);
    m_geoLock.Unlock();
    m_wakeEvent.SetEvent();
    return 1;
}

int CGeoLocationControl::TriggerGPSPrecisionInfo(const void*) { return 1; }

int CGeoLocationControl::TriggerGPSNemaInfo(const void*) { return 1; }

// Unlike a fix, a sample neither depends on m_locationEnabled nor wakes the thread, so frequent
// samples cause no extra cycles.
int CGeoLocationControl::TriggerSensorInfo(const _NE_Sensor_Info_t* sample) {
    m_geoLock.Lock();
    m_geo.TriggerSensorInfo(sample);
    m_geoLock.Unlock();
    return 1;
}

int CGeoLocationControl::GetLastGPSFix(_GPS_Item_t* out) {
    if (!out) return 1;
    m_geoLock.Lock();
    *out = m_geo.GetLastGPSItem();
    m_geoLock.Unlock();
    return 1;
}

// The core gets a copy owned here, not the caller's object. The lock covers freeing, copying and
// handing over, because until m_geo.SetRoute runs the core may still hold the freed pointer. A
// null route or a failed allocation passes null to the core.
int CGeoLocationControl::SetRoute(const CRoute* route, int demoSpeed) {
    m_geoLock.Lock();
    if (m_routeCopy) NDelete(m_routeCopy);
    m_routeCopy = nullptr;
    if (route) {
        m_routeCopy = NNew(CRoute, 1);
        if (m_routeCopy) *m_routeCopy = *route;
    }
    m_geo.SetRoute(m_routeCopy, demoSpeed);
    m_geoLock.Unlock();
    return 1;
}

int CGeoLocationControl::SetRouteMatchResult(const _Match_Result_t* result) {
    m_geoLock.Lock();
    m_geo.SetRouteMatchResult(result);
    m_geoLock.Unlock();
    return 1;
}

int CGeoLocationControl::ChangeDemoSpeed(int delta, int* atMin, int* atMax) {
    return WithCore([&] { return m_geo.ChangeDemoSpeed(delta, atMin, atMax); });
}

int CGeoLocationControl::ChangeDemoAngle(int delta) {
    return WithCore([&] { return m_geo.ChangeDemoAngle(delta); });
}

int CGeoLocationControl::SetTrackFile(const unsigned short* path) {
    return WithCore([&] { return m_geo.SetTrackFile(path); });
}

int CGeoLocationControl::SetRecordTrack(int on) {
    return WithCore([&] { return m_geo.SetRecordTrack(on); });
}

// Posts nothing itself. After it, the next fix judged good is announced as kGPSFirstFix instead of
// kGPSFixRegained, and a loss is announced without the kLossMs wait in the fixed state.
void CGeoLocationControl::ResetGPSState() {
    m_stateLock.Lock();
    CVLog::Log(CVLog::kDebug, "%s", "GeolocationControl GPS STATE RESET----->\n");
    m_gpsState = kStateInitial;
    m_gpsStateTick = NGetTickCount();
    m_stateLock.Unlock();
}

}  // namespace navi
