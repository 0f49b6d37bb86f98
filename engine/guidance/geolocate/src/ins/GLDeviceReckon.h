#pragma once
// Dead reckoning from the phone's motion sensors. Anchored at a matched
// position, heading and speed, it integrates the device accelerations in a
// local east-north frame at the sensor rate and gives back a position,
// heading and speed while GPS is unusable. Samples arrive on the motion
// thread, anchoring and queries on the geolocation thread: one lock guards
// the state.
#include <cstdint>

#include "engine/guidance/geolocate/PositioningRecords.h"
#include "engine/guidance/geolocate/src/kalman_matrix.h"
#include "engine/guidance/util/ios/NMutex.h"

namespace navi {

// Anchor of dead reckoning, and the position it gives back.
struct _GL_DR_Pos_t {
    double x;       // longitude, degrees
    double y;       // latitude
    float heading;  // degrees
    float speed;    // m/s
};

class CGLDeviceReckon {
public:
    CGLDeviceReckon();
    virtual ~CGLDeviceReckon();
    CGLDeviceReckon(const CGLDeviceReckon&) = delete;
    CGLDeviceReckon& operator=(const CGLDeviceReckon&) = delete;

    // Anchors the state at a position, heading and speed. 1.
    int Restart(const _GL_DR_Pos_t* anchor);
    // One integration step with a sample. 1.
    int Update(const _NE_Sensor_Info_t* sample);
    // The reckoned position: 1, or 0 before the first Restart and while no
    // sample has been integrated since the last one (without motion data
    // the anchor would be reported as a moving position).
    int GetPosition(_GL_DR_Pos_t* out);
    // Clear the sensor-fault flag (two entry points, one effect). 1.
    int ClearFault();
    int ClearSensorFault() { return ClearFault(); }
    int HasFault();
    int IsStarted();

    // State for checks: the step in seconds and the filtered acceleration.
    float GetDt();
    void GetFilteredAcc(double out[3]);

private:
    void BuildTransition();

    CNMutex m_mutex;
    Matrix m_x;              // east offset, east velocity, north offset, north velocity
    double m_originLat = 0;  // radians
    double m_originLon = 0;
    double m_originHeight = 50.0;
    double m_originEcef[3] = {0, 0, 0};
    float m_speed = 0;
    float m_heading = 0;  // radians
    Matrix m_F;
    Matrix m_B;
    double m_filtered[3] = {0, 0, 0};
    float m_headingOffset = 0;  // degrees
    double m_lastYaw = 0;       // degrees
    int m_firstSample = 1;
    float m_dt = 0.02f;
    uint32_t m_lastTick = 0;
    int m_sensorFault = 0;
    int m_started = 0;
    int m_samplesSinceRestart = 0;
};

}  // namespace navi
