#include "app/location/QNaviGuidanceFeed.h"

#include <atomic>

#include "logic/src/AppMan.h"

namespace {

std::atomic<QNaviGuidanceObserver*> g_observer{nullptr};

void* GuidanceHandle() { return CAppMan::GetInstance()->GetGuidanceHandle(); }

}  // namespace

int QNaviGuidanceFeed::triggerGPSPosChange(const navi::_NE_GPS_Pos_t* fix) {
    const int result = navi::NL_Guidance_TriggerGPSPosChange(GuidanceHandle(), fix);
    if (QNaviGuidanceObserver* o = g_observer.load(); o && fix) o->guidanceGPSPosChange(*fix, result);
    return result;
}

int QNaviGuidanceFeed::triggerGPSPrecisionInfo(const navi::_NE_GPS_Precision_t* info) {
    const int result = navi::NL_Guidance_TriggerGPSPrecisionInfo(GuidanceHandle(), info);
    if (QNaviGuidanceObserver* o = g_observer.load(); o && info) o->guidanceGPSPrecisionInfo(*info, result);
    return result;
}

int QNaviGuidanceFeed::triggerSensorInfo(const navi::_NE_Sensor_Info_t* info) {
    const int result = navi::NL_Guidance_TriggerSensorInfo(GuidanceHandle(), info);
    if (QNaviGuidanceObserver* o = g_observer.load(); o && info) o->guidanceSensorInfo(*info, result);
    return result;
}

void QNaviGuidanceFeed::setObserver(QNaviGuidanceObserver* observer) { g_observer.store(observer); }
