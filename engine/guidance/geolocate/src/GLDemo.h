#pragma once
// The simulated position sources of the positioning core: a drive along the
// current route at a set speed, and a drive on a straight line that the user
// steers (speed and angle).
#include <cstdint>

#include "engine/guidance/geolocate/PositioningRecords.h"

namespace navi {

class CRoute;

class CGLRouteDemo {
public:
    void SetConfig(const CGLConfig* config) { m_config = config; }
    // Starts again at the route's beginning with speed m/s.
    void SetRoute(CRoute* route, int speed);
    int GetSpeed() const { return m_speed; }
    void SetSpeed(int speed) { m_speed = speed; }
    // Advances by one step: 1 with a result (none without a route or at
    // speed 0), 4 past the route's end (its last point).
    int Fetch(_Location_Result_t* out);

private:
    const CGLConfig* m_config = nullptr;
    CRoute* m_route = nullptr;
    int m_speed = 0;
    double m_dist = 0;
};

class CGLLineDemo {
public:
    // The start point and time (a GPS fix); its speed and course start the
    // drive.
    void SetStart(const _GPS_Item_t& fix);
    int GetSpeed() const { return m_speed; }
    void SetSpeed(int speed);
    void ChangeAngle(int delta);
    // Advances to now and gives the position.
    int Fetch(_Location_Result_t* out);

private:
    void Advance();

    bool m_started = false;
    double m_x = 0;
    double m_y = 0;
    int m_speed = 0;
    int m_angle = 0;
    uint32_t m_lastSeconds = 0;
    _Location_Result_t m_result{};
};

// The local time into a position item's date fields.
void GL_StampLocalTime(_GPS_Item_t* item);

}  // namespace navi
