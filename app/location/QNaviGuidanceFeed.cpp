/*
 * Wraps each trigger's value in a call record, passes the value to the flat guidance API with the
 * current handle, stores the answer in the record, shows it to the tap and returns it. The handle
 * override and the tap are shared behind one mutex, held just long enough to copy or replace them,
 * so neither the guidance call nor the tap runs under it.
 */
#include "app/location/QNaviGuidanceFeed.h"

#include <mutex>

#include "app/location/QNaviLocationManager.h"
#include "logic/src/AppMan.h"

namespace {

std::mutex g_mutex;
void* g_handle = nullptr;
QNaviGuidanceFeed::Tap g_tap;

// Calls a copy outside the lock because std::mutex is not recursive: a tap that called SetTap or
// fired another trigger would block on itself. A tap replaced meanwhile on another thread may
// still get this one call.
void Tell(const QNaviGuidanceCall& call) {
    QNaviGuidanceFeed::Tap tap;
    {
        std::lock_guard<std::mutex> l(g_mutex);
        tap = g_tap;
    }
    if (tap) tap(call);
}

}  // namespace

void* QNaviGuidanceFeed::GuidanceHandle() {
    {
        std::lock_guard<std::mutex> l(g_mutex);
        if (g_handle) return g_handle;
    }
    return CAppMan::GetInstance()->GetGuidanceHandle();
}

void QNaviGuidanceFeed::SetGuidanceHandle(void* handle) {
    std::lock_guard<std::mutex> l(g_mutex);
    g_handle = handle;
}

void QNaviGuidanceFeed::SetTap(Tap tap) {
    std::lock_guard<std::mutex> l(g_mutex);
    g_tap = std::move(tap);
}

// info.valid is not looked at, so the caller decides whether a record without a location is sent.
int QNaviGuidanceFeed::TriggerGPSPosChange(const QNaviGPSInfo& info) {
    navi::_NE_GPS_Pos_t fix{};
    fix.dLongitude = info.longitude;
    fix.dLatitude = info.latitude;
    fix.fSpeed = static_cast<float>(info.speed);
    fix.fCourse = static_cast<float>(info.course);
    fix.fHorizontalAccuracy = static_cast<float>(info.horizontalAccuracy);
    fix.fAltitude = static_cast<float>(info.altitude);
    return TriggerGPSPosChange(fix);
}

int QNaviGuidanceFeed::TriggerGPSPosChange(const navi::_NE_GPS_Pos_t& fix) {
    QNaviGuidanceCall call;
    call.kind = QNaviGuidanceCall::kGps;
    call.gps = fix;
    call.result = navi::NL_Guidance_TriggerGPSPosChange(GuidanceHandle(), &fix);
    Tell(call);
    return call.result;
}

int QNaviGuidanceFeed::TriggerGPSPrecisionInfo(const navi::_NE_GPS_Precision_t& info) {
    QNaviGuidanceCall call;
    call.kind = QNaviGuidanceCall::kPrecision;
    call.precision = info;
    call.result = navi::NL_Guidance_TriggerGPSPrecisionInfo(GuidanceHandle(), &info);
    Tell(call);
    return call.result;
}

int QNaviGuidanceFeed::TriggerSensorInfo(const navi::_NE_Sensor_Info_t& sample) {
    QNaviGuidanceCall call;
    call.kind = QNaviGuidanceCall::kSensor;
    call.sensor = sample;
    call.result = navi::NL_Guidance_TriggerSensorInfo(GuidanceHandle(), &sample);
    Tell(call);
    return call.result;
}
