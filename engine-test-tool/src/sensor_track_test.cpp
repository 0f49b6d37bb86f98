/*
 * Checks the two ways of holding a sensor sample back: against a GPS tick passed in by the caller,
 * and against the engine clock. The samples are written to temporary files and told apart by their
 * yaw or tick. An early request must return 0 and leave the sample to be fetched later.
 */
#include "engine-test-tool/src/sensor_track.h"

#include <gtest/gtest.h>

#include "engine-test-tool/src/track_test_util.h"
#include "testsupport/TempDir.h"

namespace {

using namespace navi;
using tamor_platform::ManualClockScope;
using tamor_test::TempDir;
using tamor_test::WriteFileText;
using tamor_track_test::SetEngineTick;
using tamor_track_test::W;

TEST(SensorTrack, SamplesUpToTheGpsTick) {
    TempDir dir;
    const std::string path = dir.file("s.txt");
    // The third line carries a yaw that strtod accepts as not a number, so it reaches the finite
    // check.
    WriteFileText(path,
                  "90.0,0,0,0.5,0,9.80665,1000\r\n"
                  "91.5,1,2,0.25,0.125,9.8,1020\r\n"
                  "nan,0,0,0,0,0,1030\r\n"
                  "92.0,0,0,0,0,9.8,1040\r\n");
    CGLSensorTrack s;
    ASSERT_EQ(s.Open(W(path).data()), 1);
    _NE_Sensor_Info_t v;
    int end = 0;
    ASSERT_EQ(s.GetRecordUntil(&v, &end, 1000), 1);
    EXPECT_EQ(end, 0);
    EXPECT_DOUBLE_EQ(v.yaw, 90.0);
    EXPECT_DOUBLE_EQ(v.ax, 0.5);
    EXPECT_DOUBLE_EQ(v.az, 9.80665);
    EXPECT_EQ(v.tick, 1000u);
    // Not yet reached: the sample stays.
    EXPECT_EQ(s.GetRecordUntil(&v, &end, 1019), 0);
    // Asking twice shows that a refusal leaves the position unchanged, however often it happens.
    EXPECT_EQ(s.GetRecordUntil(&v, &end, 1019), 0);
    // A tick equal to the sample's counts as reached.
    ASSERT_EQ(s.GetRecordUntil(&v, &end, 1020), 1);
    EXPECT_DOUBLE_EQ(v.pitch, 1.0);
    EXPECT_DOUBLE_EQ(v.roll, 2.0);
    EXPECT_DOUBLE_EQ(v.ay, 0.125);
    // A value that is not a number fails its own line only.
    EXPECT_EQ(s.GetRecordUntil(&v, &end, 5000), 0);
    ASSERT_EQ(s.GetRecordUntil(&v, &end, 5000), 1);
    EXPECT_EQ(v.tick, 1040u);
    // The end also returns 1; only the end flag tells it from a sample.
    ASSERT_EQ(s.GetRecordUntil(&v, &end, 5000), 1);
    EXPECT_EQ(end, 1);
}

TEST(SensorTrack, PacedAndOpenedOnce) {
    // The clock must be under manual control before SetEngineTick is used.
    ManualClockScope clock(1000000000);
    TempDir dir;
    WriteFileText(dir.file("a.txt"), "1,0,0,0,0,9.8,1000\r\n2,0,0,0,0,9.8,1500\r\n");
    WriteFileText(dir.file("b.txt"), "7,0,0,0,0,9.8,1\r\n");
    CGLSensorTrack s;
    ASSERT_EQ(s.Open(W(dir.file("a.txt")).data()), 1);
    ASSERT_EQ(s.Open(W(dir.file("b.txt")).data()), 1);  // the first file stays
    // The first sample goes out at once and ties recorded tick 1000 to engine tick 9000. The
    // second, 500 ms later in the file, is due at 9500, so 9499 is still one too early.
    SetEngineTick(9000);
    _NE_Sensor_Info_t v;
    int end = 0;
    ASSERT_EQ(s.GetRecord(&v, &end, 1), 1);
    // A yaw of 7 here would mean that the second Open had replaced the first file.
    EXPECT_DOUBLE_EQ(v.yaw, 1.0);
    SetEngineTick(9499);
    EXPECT_EQ(s.GetRecord(&v, &end, 1), 0);
    SetEngineTick(9500);
    ASSERT_EQ(s.GetRecord(&v, &end, 1), 1);
    EXPECT_DOUBLE_EQ(v.yaw, 2.0);
    // A tick field that does not start with a digit reads as 0.
    WriteFileText(dir.file("c.txt"), "3,0,0,0,0,9.8,x12\r\n");
    CGLSensorTrack c;
    ASSERT_EQ(c.Open(W(dir.file("c.txt")).data()), 1);
    // Unpaced reading, so the clock and the unreadable tick do not hold the sample back.
    ASSERT_EQ(c.GetRecord(&v, &end, 0), 1);
    EXPECT_EQ(v.tick, 0u);
}

}  // namespace
