/*
 * Feeds made-up samples of a level phone to CGLDeviceReckon and checks when a position becomes
 * available, how the filter and time step evolve, and how far a straight run drifts from the true
 * position. Time comes only from the ticks in the samples, so no clock is involved.
 */
#include "engine/guidance/geolocate/src/ins/GLDeviceReckon.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using navi::_GL_DR_Pos_t;
using navi::_NE_Sensor_Info_t;
using navi::CGLDeviceReckon;

// Zero tilt and a vertical reading equal to gravity leave ax and ay as the only horizontal
// acceleration.
_NE_Sensor_Info_t Flat(double yaw, uint32_t tick, double ax = 0, double ay = 0) {
    return _NE_Sensor_Info_t{yaw, 0, 0, ax, ay, 9.80665, tick};
}

TEST(DeviceReckon, NoPositionBeforeRestartNorWithoutMotionData) {
    CGLDeviceReckon dr;
    _GL_DR_Pos_t p{};
    EXPECT_EQ(dr.GetPosition(&p), 0);
    const _NE_Sensor_Info_t s = Flat(90, 1000);
    // This sample is integrated but not counted, as there is no anchor yet.
    dr.Update(&s);
    EXPECT_EQ(dr.GetPosition(&p), 0);
    const _GL_DR_Pos_t anchor{116.3, 39.9, 90, 10};
    ASSERT_EQ(dr.Restart(&anchor), 1);
    // Anchored, but nothing integrated since: no estimate yet.
    EXPECT_EQ(dr.GetPosition(&p), 0);
    const _NE_Sensor_Info_t s2 = Flat(90, 1020);
    dr.Update(&s2);
    EXPECT_EQ(dr.GetPosition(&p), 1);
}

TEST(DeviceReckon, FirstSampleSeedsTheFilterAndAnEqualTickKeepsDt) {
    CGLDeviceReckon dr;
    const _GL_DR_Pos_t anchor{116.3, 39.9, 0, 0};
    dr.Restart(&anchor);
    // columns: tick, ax, expected dt afterwards, expected filtered ax
    struct Row {
        uint32_t tick;
        double ax;
        float dt;
        double filtered;
    } rows[] = {
        {1000, 1.0, 0.02f, 1.0},  // first sample: seeds, default dt
        {1040, 3.0, 0.04f, 0.9 * 1.0 + 0.1 * 3.0},
        {1040, 3.0, 0.04f, 0.9 * 1.2 + 0.1 * 3.0},  // same tick: dt kept
        {1050, 3.0, 0.01f, 0.9 * 1.38 + 0.1 * 3.0},
    };
    // The rows depend on their order, because filter and tick carry over: the filtered value runs
    // 1.0, 1.2, 1.38, 1.542.
    for (const Row& r : rows) {
        const _NE_Sensor_Info_t s = Flat(0, r.tick, r.ax, 2.0);
        dr.Update(&s);
        double f[3];
        dr.GetFilteredAcc(f);
        EXPECT_FLOAT_EQ(dr.GetDt(), r.dt) << r.tick;
        EXPECT_NEAR(f[0], r.filtered, 1e-9) << r.tick;
    }
}

// Metres between two positions on the WGS-84 ellipsoid, locally.
double Metres(double lon1, double lat1, double lon2, double lat2) {
    const double a = 6378137.0, e2 = 0.00669437999014;
    const double phi = lat1 * M_PI / 180.0;
    const double w = std::sqrt(1 - e2 * std::sin(phi) * std::sin(phi));
    // n is the radius of curvature east-west and m the one north-south. Both are taken at the
    // first point, which suits short distances only.
    const double n = a / w, m = a * (1 - e2) / (w * w * w);
    const double de = (lon2 - lon1) * M_PI / 180.0 * n * std::cos(phi);
    const double dn = (lat2 - lat1) * M_PI / 180.0 * m;
    return std::sqrt(de * de + dn * dn);
}

TEST(DeviceReckon, FlatDeviceMovingEastStaysWithinAMetre) {
    CGLDeviceReckon dr;
    const _GL_DR_Pos_t anchor{116.3, 39.9, 90, 10};
    dr.Restart(&anchor);
    // These are 501 samples, and the first also advances the state, by the default 0.02 s. The run
    // therefore covers 501 x 0.2 = 100.2 m, 0.2 m beyond the expected 100 m and well inside the
    // limit of 1 m.
    for (uint32_t t = 1000; t <= 11000; t += 20) {
        const _NE_Sensor_Info_t s = Flat(90, t);
        dr.Update(&s);
    }
    _GL_DR_Pos_t p{};
    ASSERT_EQ(dr.GetPosition(&p), 1);
    // 10 s at 10 m/s due east (the first sample only seeds the filter).
    const double phi = 39.9 * M_PI / 180.0;
    const double n = 6378137.0 / std::sqrt(1 - 0.00669437999014 * std::sin(phi) * std::sin(phi));
    const double truthLon = 116.3 + 100.0 / (n * std::cos(phi)) * 180.0 / M_PI;
    EXPECT_LT(Metres(truthLon, 39.9, p.x, p.y), 1.0);
    EXPECT_NEAR(p.speed, 10.0, 1e-3);
    EXPECT_NEAR(p.heading, 90.0, 1e-3);
}

}  // namespace
