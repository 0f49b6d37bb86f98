// The motion-sensor reckoner on the manual clock: what one sample holds
// with and without each sensor, and the pace of fifty a second.
#include "app/location/QNaviGpsReckoner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/location/QNaviGuidanceFeed.h"
#include "app/location/SensorTrackMotion.h"
#include "platform/clock/ProcessClock.h"
#include "platform/ui/RunLoop.h"
#include "testsupport/TempDir.h"

namespace {

using tamor_platform::Heading;
using tamor_platform::ManualClockScope;
using tamor_platform::RunLoop;

// Every sensor sample handed to the guidance API (no guidance exists here,
// so the API answers -1; the sample is what matters).
class SampleTap {
public:
    SampleTap() {
        QNaviGuidanceFeed::SetTap([this](const QNaviGuidanceCall& c) {
            if (c.kind == QNaviGuidanceCall::kSensor) samples.push_back(c.sensor);
        });
    }
    ~SampleTap() { QNaviGuidanceFeed::SetTap(nullptr); }
    std::vector<navi::_NE_Sensor_Info_t> samples;
};

TEST(QNaviGpsReckoner, WithoutSensorsFiftyEmptySamplesAClockSecond) {
    ManualClockScope clock(50000);
    SampleTap tap;
    QNaviGpsReckoner r(tamor_platform::NoMotionSource());
    r.startUpdate();
    RunLoop::Main().RunFor(1000);
    ASSERT_EQ(50u, tap.samples.size());
    for (std::size_t i = 0; i < tap.samples.size(); ++i) {
        const navi::_NE_Sensor_Info_t& s = tap.samples[i];
        EXPECT_EQ(0.0, double{s.yaw}) << "no heading";
        EXPECT_EQ(0.0, double{s.pitch});
        EXPECT_EQ(0.0, double{s.roll});
        // No accelerometer data: -0.0 each, the sign kept.
        EXPECT_TRUE(s.ax == 0 && std::signbit(s.ax) && std::signbit(s.ay) && std::signbit(s.az)) << i;
        EXPECT_EQ(20u * (i + 1), uint32_t{s.tick}) << "ms since the start";
    }
    // Stopped, it hands over nothing; a new start counts from zero again.
    r.stopUpdate();
    RunLoop::Main().RunFor(500);
    EXPECT_EQ(50u, tap.samples.size());
    r.startUpdate();
    r.startUpdate();  // a second start restarts, it does not add a timer
    RunLoop::Main().RunFor(100);
    ASSERT_EQ(55u, tap.samples.size());
    EXPECT_EQ(20u, uint32_t{tap.samples[50].tick});
    r.stopUpdate();
}

TEST(QNaviGpsReckoner, KeepsTheLastValidHeading) {
    ManualClockScope clock(0);
    QNaviGpsReckoner r(tamor_platform::NoMotionSource());
    // heading delivered | accuracy | yaw of the next sample
    const struct {
        double heading, accuracy, yaw;
    } cases[] = {{90, 5, 90}, {180, -1, 90}, {270, 0, 270}, {10, -0.5, 270}};
    for (const auto& c : cases) {
        Heading h;
        h.trueHeading = c.heading;
        h.headingAccuracy = c.accuracy;
        r.didUpdateHeading(h);
        EXPECT_EQ(c.yaw, double{r.currentSample().yaw}) << c.heading << " at " << c.accuracy;
    }
}

TEST(QNaviGpsReckoner, SamplesOfAReplayedSensorTrack) {
    ManualClockScope clock(0);
    tamor_test::TempDir dir;
    // Device level, heading 30 then 40 degrees, a little forward acceleration.
    tamor_test::WriteFileText(dir.file("s.txt"),
                              "30.000000,1.500000,-2.000000,0.200000,0.000000,9.806650,7000\r\n"
                              "40.000000,1.500000,-2.000000,0.400000,0.000000,9.806650,7500\r\n");
    auto src = std::make_shared<tamor_platform::SensorTrackMotionSource>();
    std::string why;
    ASSERT_TRUE(src->Load(dir.file("s.txt"), &why)) << why;
    SampleTap tap;
    QNaviGpsReckoner r(src);
    r.startUpdate();
    RunLoop::Main().RunFor(600);
    r.stopUpdate();
    ASSERT_EQ(30u, tap.samples.size());
    // Before the compass's first reading (100 ms) the heading is 0.
    EXPECT_EQ(0.0, double{tap.samples[3].yaw});
    const navi::_NE_Sensor_Info_t& early = tap.samples[10];  // 220 ms
    EXPECT_NEAR(30, early.yaw, 1e-9);
    EXPECT_NEAR(1.5, early.pitch, 1e-9);
    EXPECT_NEAR(-2, early.roll, 1e-9);
    // The track's acceleration comes back as it was recorded.
    EXPECT_NEAR(0.2, early.ax, 1e-12);
    EXPECT_NEAR(9.80665, early.az, 1e-12);
    const navi::_NE_Sensor_Info_t& late = tap.samples[29];  // 600 ms
    EXPECT_NEAR(40, late.yaw, 1e-9);
    EXPECT_NEAR(0.4, late.ax, 1e-12);
}

}  // namespace
