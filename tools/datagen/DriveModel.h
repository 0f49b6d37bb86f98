#pragma once
// A drive along a polyline, as a GPS receiver would report it: one fix a
// second (position, course, speed, tick) at a steady speed, with seeded
// position noise, and optionally a run-off: from a distance along the line
// on, the car keeps its course straight ahead for a while instead of
// following the line. Deterministic for a seed on every machine.
#include <cstdint>
#include <vector>

namespace tamor_datagen {

// A point in degrees.
struct GeoPt {
    double lon = 0;
    double lat = 0;
};

struct DriveFix {
    double lon = 0;  // degrees, noise included
    double lat = 0;
    double course = 0;    // degrees, 0 north, clockwise
    double speed = 0;     // m/s
    uint32_t tick = 0;    // ms
    double lineDist = 0;  // m along the line (on the run-off: where it left it)
    double offLine = 0;   // m driven off the line since the run-off began
    GeoPt truePos;        // the position without noise
};

struct DriveOptions {
    double speed = 12.0;       // m/s, above 0
    double noise = 3.0;        // m: standard deviation of each coordinate's error
    double courseNoise = 2.0;  // degrees: standard deviation of the course error (with noise only)
    uint64_t seed = 1;
    uint32_t startTick = 1000;  // tick of the first fix
    uint32_t stepMs = 1000;     // between fixes
    double leaveAt = -1;        // m along the line where the run-off begins; negative: none
    double runOff = 300;        // m driven straight on after leaving the line
    // Changes of speed, at accel m/s² (0: the steady speed throughout): from
    // a standstill at the start, and down to slowSpeed at each distance
    // along the line in slowAt (corners), back up after it.
    double accel = 0;
    bool fromStandstill = false;
    std::vector<double> slowAt;
    double slowSpeed = 5;
    // A stop: stopAt m into the drive (the run-off included; negative: none)
    // the car comes to a standstill, slowing at accel (when set) from where
    // that takes, stands stopMs (its fixes: speed 0, its course then) and
    // pulls away at accel.
    double stopAt = -1;
    uint32_t stopMs = 0;
};

class DriveModel {
public:
    // points: at least two, in degrees; repeated points are skipped.
    DriveModel(const std::vector<GeoPt>& points, const DriveOptions& options);

    // Length of the line in metres.
    double Length() const { return m_total.empty() ? 0 : m_total.back(); }
    // Position and course at a distance along the line (clamped to it).
    GeoPt PositionAt(double dist, double* course) const;
    // The drive: a fix every stepMs from the start of the line to its end
    // (the last fix lies on the end), or to the end of the run-off.
    std::vector<DriveFix> Fixes() const;

    // Great-circle distance in metres.
    static double Distance(const GeoPt& a, const GeoPt& b);
    // The point at a distance (m) and bearing (degrees) from p.
    static GeoPt Offset(const GeoPt& p, double bearing, double metres);
    static double Bearing(const GeoPt& a, const GeoPt& b);
    // The line of a car that follows `line` to `turn` metres along it,
    // turns round there and drives `back` metres back along it.
    static std::vector<GeoPt> TurnRound(const std::vector<GeoPt>& line, double turn, double back);
    // The line from its start to `upto` metres along it (its last point
    // where it ends there).
    static std::vector<GeoPt> Cut(const std::vector<GeoPt>& line, double upto);

private:
    std::vector<GeoPt> m_points;
    std::vector<double> m_total;  // distance from the start to each point
    DriveOptions m_options;
};

}  // namespace tamor_datagen
