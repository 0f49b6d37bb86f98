// The motion service fed by a replayed sensor track on the manual clock:
// the manager's replay, the compass's filter, and the setting.
#include "app/location/SensorTrackMotion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/clock/ProcessClock.h"
#include "platform/ui/RunLoop.h"
#include "testsupport/TempDir.h"

namespace {

using namespace tamor_platform;
using tamor_test::TempDir;
using tamor_test::WriteFileText;

constexpr double kG = 9.80665;
constexpr double kPi = 3.141592653589793;

// Lines of a sensor track: yaw, pitch, roll (degrees), ax, ay, az (m/s^2), tick.
std::string Track(const std::vector<std::vector<double>>& rows) {
    std::string s;
    char line[200];
    for (const auto& r : rows) {
        std::snprintf(line, sizeof line, "%f,%f,%f,%f,%f,%f,%u\r\n", r[0], r[1], r[2], r[3], r[4], r[5],
                      static_cast<unsigned>(r[6]));
        s += line;
    }
    return s;
}

std::shared_ptr<SensorTrackMotionSource> LoadTrack(const TempDir& dir, const std::string& text) {
    WriteFileText(dir.file("s.txt"), text);
    auto src = std::make_shared<SensorTrackMotionSource>();
    std::string why;
    EXPECT_TRUE(src->Load(dir.file("s.txt"), &why)) << why;
    return src;
}

TEST(MotionManager, ReplaysTheTrackOnTheClockAndContinuesAfterAStop) {
    ManualClockScope clock(10000);
    TempDir dir;
    // Ticks are the engine's; the replay counts from the first.
    auto src = LoadTrack(dir, Track({{90, 0, 0, 0.5, 0, 9.80665, 5000},
                                     {91, 2, -3, 1.0, 0, 9.80665, 5020},
                                     {92, 4, -6, 1.5, 0, 9.80665, 5040}}));
    MotionManager m(src);
    ASSERT_TRUE(m.IsAccelerometerAvailable());
    ASSERT_TRUE(m.IsDeviceMotionAvailable());
    EXPECT_FALSE(m.IsMagnetometerAvailable());
    MotionVector g;
    EXPECT_FALSE(m.AccelerometerData(&g)) << "not started";

    m.StartAccelerometerUpdates();
    m.StartDeviceMotionUpdates(1);
    ASSERT_TRUE(m.AccelerometerData(&g));
    EXPECT_NEAR(-0.5 / kG, g.x, 1e-12);
    EXPECT_NEAR(-1.0, g.z, 1e-12);
    ProcessClock::Advance(25);
    ASSERT_TRUE(m.AccelerometerData(&g));
    EXPECT_NEAR(-1.0 / kG, g.x, 1e-12);
    double roll = 0, pitch = 0, yaw = 0;
    ASSERT_TRUE(m.DeviceMotion(&roll, &pitch, &yaw));
    EXPECT_NEAR(-3 * kPi / 180, roll, 1e-12);
    EXPECT_NEAR(2 * kPi / 180, pitch, 1e-12);
    EXPECT_NEAR(91 * kPi / 180, yaw, 1e-12);

    // Stopped for a minute, the replay stands still.
    m.StopAccelerometerUpdates();
    m.StopDeviceMotionUpdates();
    EXPECT_FALSE(m.IsAccelerometerActive());
    ProcessClock::Advance(60000);
    m.StartAccelerometerUpdates();
    ASSERT_TRUE(m.AccelerometerData(&g));
    EXPECT_NEAR(-1.0 / kG, g.x, 1e-12);
    ProcessClock::Advance(15);
    ASSERT_TRUE(m.AccelerometerData(&g));
    EXPECT_NEAR(-1.5 / kG, g.x, 1e-12) << "the last sample holds past the end";
}

TEST(HeadingService, DeliversHeadingsThatMovedByTheFilter) {
    ManualClockScope clock(0);
    TempDir dir;
    // One sample per poll: yaw 10, 12, 16, 20, 370 (= 10), 3.
    auto src = LoadTrack(dir, Track({{10, 0, 0, 0, 0, kG, 0},
                                     {12, 0, 0, 0, 0, kG, 100},
                                     {16, 0, 0, 0, 0, kG, 200},
                                     {20, 0, 0, 0, 0, kG, 300},
                                     {370, 0, 0, 0, 0, kG, 400},
                                     {3, 0, 0, 0, 0, kG, 500}}));
    HeadingService compass(src);
    compass.SetHeadingFilter(5);
    std::vector<Heading> got;
    ASSERT_TRUE(compass.StartUpdatingHeading([&](const Heading& h) { got.push_back(h); }));
    RunLoop::Main().RunFor(650);
    compass.StopUpdatingHeading();
    // Polls at 100 ms steps see 12, 16, 20, 10 (370 wrapped), 3, 3: each
    // delivered one moved 5 degrees or more from the one delivered before.
    std::vector<double> headings;
    for (const Heading& h : got) headings.push_back(h.trueHeading);
    EXPECT_EQ((std::vector<double>{12, 20, 10, 3}), headings);
    EXPECT_DOUBLE_EQ(SensorTrackMotionSource::kHeadingAccuracy, got[0].headingAccuracy);

    HeadingService none(NoMotionSource());
    EXPECT_FALSE(none.HeadingAvailable());
    EXPECT_FALSE(none.StartUpdatingHeading([](const Heading&) {}));
}

TEST(MotionSourceFrom, ChoosesBySettingAndSaysWhyNot) {
    TempDir dir;
    WriteFileText(dir.file("s.txt"), Track({{1, 2, 3, 4, 5, 6, 7}}));
    WriteFileText(dir.file("empty.txt"), "");
    struct Case {
        std::string setting;
        std::string describe;  // what the source says it is
        bool why;              // a reason is given
    } cases[] = {
        // setting | describe | why
        {"none", "none", false},
        {"track:" + dir.file("s.txt"), "track " + dir.file("s.txt"), false},
        {"track:" + dir.file("missing.txt"), "none", true},
        {"track:" + dir.file("empty.txt"), "none", true},
        {"iio:" + dir.path(), "none", true},  // no device there
        {"gyro", "none", true},
    };
    for (const Case& c : cases) {
        std::string why;
        auto src = MotionSourceFrom(c.setting, &why);
        EXPECT_EQ(c.describe, src->Describe()) << c.setting;
        EXPECT_EQ(c.why, !why.empty()) << c.setting << ": " << why;
    }
}

}  // namespace
