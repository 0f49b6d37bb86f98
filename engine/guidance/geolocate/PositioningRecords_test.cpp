/*
 * Pins the default geolocation configuration and the byte offsets inside the packed records, so
 * that fields swapped or resized within an unchanged total size, which the header's static_asserts
 * let through, fail here.
 */
#include "engine/guidance/geolocate/PositioningRecords.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

using namespace navi;

TEST(PositioningRecords, GeolocationConfigurationDefaults) {
    CGLConfig c;
    EXPECT_EQ(c.demoSpeed, 20);
    EXPECT_EQ(c.demoMinSpeed, 1);
    EXPECT_EQ(c.demoMaxSpeed, 100);
    EXPECT_EQ(c.demoStepMs, 200);
    EXPECT_EQ(c.gpsIntervalMs, 1000);
    EXPECT_EQ(c.lineDemoStepMs, 1000);
    EXPECT_EQ(c.recordResults, 0);
    EXPECT_EQ(c.insCalcMaxTime, 10000);
    EXPECT_EQ(c.aveSpeedCalcMaxTime, 10000);
    EXPECT_EQ(c.gpsCalcMaxJudgeLinkCnt, 10);
    EXPECT_EQ(c.gpsPrecision, 101.0f);
}

TEST(PositioningRecords, PhoneLayoutOfFixAndResult) {
    // Carried by these offsets in the engine's inbound message and the
    // track player.
    EXPECT_EQ(offsetof(_GPS_Item_t, tick), 12u);
    EXPECT_EQ(offsetof(_GPS_Item_t, x), 16u);
    EXPECT_EQ(offsetof(_GPS_Item_t, source), 48u);
    // With natural alignment this double would move up to 56; the 4-byte packing keeps it at 52,
    // straight after the four-byte source at 48.
    EXPECT_EQ(offsetof(_GPS_Item_t, segStartDist), 52u);
    EXPECT_EQ(offsetof(_NE_Sensor_Info_t, tick), 48u);
    EXPECT_EQ(offsetof(_Location_Result_t, satellites), 24u);
    EXPECT_EQ(offsetof(_Location_Result_t, item), 232u);
    EXPECT_EQ(offsetof(_Location_Result_t, fixWeight), 300u);
}

}  // namespace
