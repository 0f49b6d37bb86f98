// The motion service's platform source: IIO sensors in a made-up sysfs
// tree.
#include "platform/motion/Motion.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>

#include "platform/motion/MotionSources.h"
#include "testsupport/TempDir.h"

namespace {

using namespace tamor_platform;
using tamor_test::TempDir;
using tamor_test::WriteFileText;

constexpr double kG = 9.80665;

TEST(IioMotionSource, ReadsScaledChannelsOfTheSysfsTree) {
    TempDir dir;
    const std::string acc = dir.file("iio:device0"), comp = dir.file("iio:device1");
    mkdir(acc.c_str(), 0755);
    mkdir(comp.c_str(), 0755);
    // Face up, tilted: x raw 100, z raw 1000 at 0.0098 m/s^2 a unit.
    WriteFileText(acc + "/in_accel_x_raw", "100\n");
    WriteFileText(acc + "/in_accel_y_raw", "0\n");
    WriteFileText(acc + "/in_accel_z_raw", "1000\n");
    WriteFileText(acc + "/in_accel_scale", "0.0098\n");
    WriteFileText(acc + "/in_accel_z_offset", "-10\n");
    WriteFileText(comp + "/in_rot_from_north_magnetic_tilt_comp_raw", "4500\n");
    WriteFileText(comp + "/in_rot_scale", "0.01\n");

    IioMotionSource src(dir.path());
    ASSERT_TRUE(src.Found());
    EXPECT_TRUE(src.Available(MotionSensor::kAccelerometer));
    EXPECT_TRUE(src.Available(MotionSensor::kHeading));
    EXPECT_FALSE(src.Available(MotionSensor::kGyroscope));
    MotionReading r;
    ASSERT_TRUE(src.Read(0, &r));
    ASSERT_TRUE(r.hasAcceleration);
    EXPECT_NEAR(-0.98 / kG, r.acceleration.x, 1e-12);
    EXPECT_NEAR(-990 * 0.0098 / kG, r.acceleration.z, 1e-12);
    ASSERT_TRUE(r.hasHeading);
    EXPECT_NEAR(45, r.trueHeading, 1e-9);
    EXPECT_NEAR(std::atan2(-0.98, 990 * 0.0098), r.roll, 1e-12);

    // A value that cannot be read is no reading, never a made-up one.
    WriteFileText(acc + "/in_accel_y_raw", "garbage\n");
    ASSERT_TRUE(src.Read(0, &r));
    EXPECT_FALSE(r.hasAcceleration);
    EXPECT_TRUE(r.hasHeading);
}

}  // namespace
