#pragma once
// navi::CGeoLocationControl: the engine's positioning thread. It takes the
// GPS fixes, satellite status and motion samples the guidance interface
// hands over, and at the period of the locate mode fetches one location
// result from the positioning core and posts it to the engine thread
// (inbound type 7); it posts type 10 when the GPS fix is first found, lost
// or regained. It keeps its own copy of the route for the core.
//
// The work of one wake-up (RunCycle) can also be run on the caller's thread,
// so that a test or a simulator drives positioning step by step on the
// manual clock; the thread runs the same body.
#include <atomic>
#include <cstdint>

#include "engine/guidance/geolocate/PositioningRecords.h"
#include "engine/guidance/geolocate/src/GeoLocation.h"
#include "engine/guidance/util/ios/NEvent.h"
#include "engine/guidance/util/ios/NMutex.h"
#include "vi/vos/vsi/VThread.h"

namespace navi {

class CNaviEngineControl;
class CRoute;
struct _Match_Result_t;

class CGeoLocationControl : public _tamor_vi::CVThread {
public:
    // A fix older than this is lost.
    static constexpr uint32_t kLossMs = 10000;
    // GPS states.
    enum { kStateInitial = 1, kStateFixed = 3, kStateLost = 4 };

    CGeoLocationControl();
    // Ends a running thread first, so that it never runs on a destroyed object.
    ~CGeoLocationControl() override;
    CGeoLocationControl(const CGeoLocationControl&) = delete;
    CGeoLocationControl& operator=(const CGeoLocationControl&) = delete;

    void Init(CNaviEngineControl* engine, CGLConfig* config, int locationEnabled);
    // Starts the thread and waits until it runs: 1, or 2 when the system
    // refuses a thread.
    int Start();
    // Asks the thread to end and joins it; at once when none runs.
    int Stop();

    int IsIdle() const { return m_idle.load(); }
    void ProcessingOn() { m_processing = 1; }
    void ProcessingOff() { m_processing = 0; }
    int HasGPSFix() const { return m_hasFix.load(); }

    void SetLocateMode(int mode);
    void GetLocateMode(int* mode);

    // 2 when location is not enabled, else 1.
    int TriggerGPSPosChange(const _GPS_Item_t* fix);
    int TriggerGPSStarChange(const uint8_t* status);
    // The core takes no precision or NMEA record; they are accepted.
    int TriggerGPSPrecisionInfo(const void* info);
    int TriggerGPSNemaInfo(const void* info);
    int TriggerSensorInfo(const _NE_Sensor_Info_t* sample);
    int GetLastGPSFix(_GPS_Item_t* out);

    // Replaces the copy of the route (null clears it) and hands it to the
    // core with the route-demo speed.
    int SetRoute(const CRoute* route, int demoSpeed);
    int SetRouteMatchResult(const _Match_Result_t* result);
    int ChangeDemoSpeed(int delta, int* atMin, int* atMax);
    int ChangeDemoAngle(int delta);
    int SetTrackFile(const unsigned short* path);
    int SetRecordTrack(int on);
    void ResetGPSState();

    // ---- stepped running ----
    // What Start does but the thread: the GPS state begins (initial, now).
    void StartStepped();
    // The wait of the loop: ms, or -1 (until woken) before the first
    // SetLocateMode.
    int GetPeriodMs() const { return m_periodMs.load(); }
    // One wait as the loop does it: 1 woken, 3 the period passed.
    int WaitForWake();
    // The work of one wake-up.
    void RunCycle();
    int GetGPSState(uint32_t* stateTick) const;
    // The tick at which the last working cycle began (the engine times its
    // own cycle from it).
    uint32_t GetCycleStartTick() const { return m_cycleStartTick.load(); }
    const _Location_Result_t& GetLastPosted() const { return m_lastPosted; }

private:
    static void* ThreadProc(void* self);
    void Run();
    void RunStateMachine(const _Location_Result_t& r);
    void PostFixState(int kind, int hasResult);

    CGeoLocation m_geo;
    std::atomic<int> m_locationEnabled{0};
    std::atomic<int> m_processing{0};
    CNEvent m_wakeEvent;
    CNEvent m_startedEvent;
    CNEvent m_stoppedEvent;
    _Location_Result_t m_lastPosted{};  // the location thread's
    // Set by Init (on the engine's thread, when a simulation starts): the
    // location thread forgets what it last posted before its next cycle.
    std::atomic<bool> m_forgetPosted{false};
    CNMutex m_geoLock;  // "GeoLocationMutex": every use of the core
    // One call on the core under its lock.
    template <typename Call>
    int WithCore(Call call) {
        m_geoLock.Lock();
        const int r = call();
        m_geoLock.Unlock();
        return r;
    }
    std::atomic<int> m_stopRequested{0};
    CGLConfig* m_config = nullptr;
    CNaviEngineControl* m_engine = nullptr;
    std::atomic<int> m_periodMs{-1};
    std::atomic<int> m_hasFix{0};
    std::atomic<int> m_idle{1};
    std::atomic<uint32_t> m_cycleStartTick{0};
    CRoute* m_routeCopy = nullptr;
    int m_gpsState = 0;
    uint32_t m_gpsStateTick = 0;
    mutable CNMutex m_stateLock;  // "GPSStateMutex"
    bool m_running = false;       // a thread was started and not yet joined
};

}  // namespace navi
