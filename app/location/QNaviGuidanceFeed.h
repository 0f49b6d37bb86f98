#pragma once
// The one way the location sources, the motion-sensor reckoner and the track
// replay hand their readings to the guidance engine: each call goes to the
// guidance API with CAppMan's guidance handle. A command or a test that wants
// to see the calls installs an observer, which is told of each call (with
// the API's result) on the caller's thread: the main thread, or the track
// replay's own thread.
#include "logic/src/navi_logic_guidance.h"

class QNaviGuidanceObserver {
public:
    virtual ~QNaviGuidanceObserver() = default;
    virtual void guidanceGPSPosChange(const navi::_NE_GPS_Pos_t& fix, int result) { (void)fix, (void)result; }
    virtual void guidanceGPSPrecisionInfo(const navi::_NE_GPS_Precision_t& info, int result) {
        (void)info, (void)result;
    }
    virtual void guidanceSensorInfo(const navi::_NE_Sensor_Info_t& info, int result) { (void)info, (void)result; }
};

class QNaviGuidanceFeed {
public:
    // The guidance API's results (0 success, -1 without a handle or record, 1 failure).
    static int triggerGPSPosChange(const navi::_NE_GPS_Pos_t* fix);
    static int triggerGPSPrecisionInfo(const navi::_NE_GPS_Precision_t* info);
    static int triggerSensorInfo(const navi::_NE_Sensor_Info_t* info);

    // Not owned; null removes it. Set it before the sources start and
    // remove it after they stopped: calls in flight on another thread are
    // not waited for.
    static void setObserver(QNaviGuidanceObserver* observer);
};
