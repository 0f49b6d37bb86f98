#pragma once
// The guidance triggers that the location, motion and replay managers call:
// GPS fixes, their precision and motion-sensor samples, handed to the flat
// guidance API with the application manager's guidance handle. A tap (a
// command that prints the calls, a test) sees every call with its result,
// on the thread that made it; another handle can stand in for the
// application manager's.
#include <functional>

#include "logic/src/navi_logic_guidance.h"

struct QNaviGPSInfo;

struct QNaviGuidanceCall {
    enum Kind { kGps, kPrecision, kSensor };
    Kind kind = kGps;
    navi::_NE_GPS_Pos_t gps{};
    navi::_NE_GPS_Precision_t precision{};
    navi::_NE_Sensor_Info_t sensor{};
    int result = 0;  // what the guidance API answered
};

class QNaviGuidanceFeed {
public:
    using Tap = std::function<void(const QNaviGuidanceCall&)>;

    // The handle the calls go to: the one set, else CAppMan's guidance.
    static void* GuidanceHandle();
    // null: back to CAppMan's guidance handle.
    static void SetGuidanceHandle(void* handle);
    // An empty tap removes it.
    static void SetTap(Tap tap);

    static int TriggerGPSPosChange(const navi::_NE_GPS_Pos_t& fix);
    // A fix as the guidance GPS source reports it (WGS-84 degrees).
    static int TriggerGPSPosChange(const QNaviGPSInfo& info);
    static int TriggerGPSPrecisionInfo(const navi::_NE_GPS_Precision_t& info);
    static int TriggerSensorInfo(const navi::_NE_Sensor_Info_t& sample);
};
