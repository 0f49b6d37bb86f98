/*
 * Checks the track writers by reading their output back, GPS and sensor text through the engine's
 * players and NMEA text through the platform's parser, and comparing the result with the drive it
 * came from. The drive is an L at constant speed, so expected values can be worked out by hand: 60
 * s for each leg, with the corner at 60 s. The last test damages the same kinds of text and checks
 * that reading still comes to an end.
 */
#include "tools/datagen/TrackWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine-test-tool/src/gps_track.h"
#include "engine-test-tool/src/sensor_track.h"
#include "platform/location/NmeaParser.h"
#include "testsupport/TempDir.h"

namespace {

using namespace tamor_datagen;

// The players open a zero-terminated path of 16-bit units. Bytes are widened one for one, not
// decoded, which is enough for ASCII paths.
std::vector<unsigned short> W(const std::string& s) {
    std::vector<unsigned short> out(s.begin(), s.end());
    out.push_back(0);
    return out;
}

// An L: 600 m north, then 600 m east.
DriveModel LDrive(DriveOptions* opt) {
    // Set in the caller's options, because the sensor test hands the same object to
    // SensorTrackText, whose speed has to match the model's.
    opt->noise = 0;
    opt->speed = 10;
    const GeoPt a{116.30, 39.90};
    const GeoPt b = DriveModel::Offset(a, 0, 600);
    const GeoPt c = DriveModel::Offset(b, 90, 600);
    return DriveModel({a, b, c}, *opt);
}

TEST(TrackWriter, OutageLeavesAGap) {
    DriveOptions opt;
    const DriveModel model = LDrive(&opt);
    const std::vector<DriveFix> all = model.Fixes();
    const std::vector<DriveFix> cut = WithOutage(all, 60, 90);
    // With one fix a second, the half-open interval drops seconds 60 to 89 and keeps 90.
    EXPECT_EQ(cut.size(), all.size() - 30);
    for (const DriveFix& f : cut) {
        const double t = (f.tick - all.front().tick) / 1000.0;
        EXPECT_TRUE(t < 60 || t >= 90) << t;
    }
    EXPECT_EQ(WithOutage(all, 90, 60).size(), all.size());
}

TEST(TrackWriter, TrackFileReadsBackThroughTheEnginesPlayer) {
    DriveOptions opt;
    const std::vector<DriveFix> fixes = LDrive(&opt).Fixes();
    std::string text;
    ASSERT_TRUE(GpsTrackText(fixes, TrackWriteOptions(), &text));
    tamor_test::TempDir dir;
    tamor_test::WriteFileText(dir.file("t.txt"), text);
    navi::CGLGPSTrack play(0);
    // The widened path is a temporary; it lives until this statement ends, long enough for the
    // call.
    ASSERT_EQ(play.Open(W(dir.file("t.txt")).data()), 1);
    for (const DriveFix& f : fixes) {
        navi::_GL_GPS_Track_Item_t r;
        int end = 0;
        ASSERT_EQ(play.GetRecord(&r, &end, 0), 1);
        // The end must not be reported while fixes are still to come: each written line has to
        // yield one record.
        ASSERT_EQ(end, 0);
        const navi::_GPS_Item_t g = navi::GL_TrackItemGps(r);
        // Back in the route data's datum, within what six decimals keep.
        EXPECT_NEAR(g.x, f.lon, 2e-6);
        EXPECT_NEAR(g.y, f.lat, 2e-6);
        EXPECT_EQ(g.tick, f.tick);
        EXPECT_NEAR(g.speed, f.speed, 1e-6);
    }
    // The sensor test counts its times from tick 1000 and relies on this default start.
    EXPECT_EQ(fixes.front().tick, 1000u);
}

TEST(TrackWriter, SensorsOfADeviceLyingFlat) {
    DriveOptions opt;
    const DriveModel model = LDrive(&opt);
    // The whole drive: 1200 m at 10 m/s take 120 s.
    const std::string text = SensorTrackText(model, opt, 1000, 121000, TrackWriteOptions());
    tamor_test::TempDir dir;
    tamor_test::WriteFileText(dir.file("s.txt"), text);
    navi::CGLSensorTrack s;
    ASSERT_EQ(s.Open(W(dir.file("s.txt")).data()), 1);
    int count = 0;
    double lateralAtCorner = 0;
    for (;;) {
        navi::_NE_Sensor_Info_t v;
        int end = 0;
        ASSERT_EQ(s.GetRecord(&v, &end, 0), 1);
        // Tested before the values are looked at, since the call that reports the end returns 1 as
        // well.
        if (end) break;
        ++count;
        EXPECT_DOUBLE_EQ(v.az, 9.80665);
        EXPECT_EQ(v.pitch, 0);
        const double t = (v.tick - 1000) / 1000.0;
        // A second on either side of the corner and the last second are left out: the velocity
        // jumps there, so yaw and acceleration do not have their steady values.
        if (t < 59 || (t > 61 && t < 119)) {
            EXPECT_NEAR(v.yaw, t < 60 ? 0 : 90, 0.01) << t;
            EXPECT_NEAR(v.ax, 0, 1e-6) << t;
            EXPECT_NEAR(v.ay, 0, 1e-6) << t;
        }
        // Compared by size but kept with its sign, which the check after the loop needs.
        if (std::fabs(v.ax) > std::fabs(lateralAtCorner)) lateralAtCorner = v.ax;
    }
    // One sample every 20 ms over 120 s, plus one because both end ticks are included.
    EXPECT_EQ(count, 120 * 50 + 1);
    // Turning right at the corner pushes the device to the right (ax > 0).
    EXPECT_GT(lateralAtCorner, 100);
}

TEST(TrackWriter, NmeaReadsBackThroughTheParser) {
    DriveOptions opt;
    opt.noise = 0;
    const std::vector<DriveFix> fixes = LDrive(&opt).Fixes();
    std::string text;
    ASSERT_TRUE(NmeaText(fixes, TrackWriteOptions(), &text));
    tamor_platform::NmeaParser parser;
    std::vector<tamor_platform::LocationFix> got;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        parser.Feed(text.substr(start, end - start + 1), &got);
    parser.Flush(&got);
    // Two sentences went in for each fix, so the parser has to join the GGA and RMC of one time.
    ASSERT_EQ(got.size(), fixes.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        double lon = 0, lat = 0;
        ASSERT_TRUE(ToWgs84(fixes[i].lon, fixes[i].lat, &lon, &lat));
        // Minutes with five decimals have a step of 1.7e-7 degrees, and rounding costs at most
        // half of that.
        EXPECT_NEAR(got[i].longitude, lon, 2e-7);
        EXPECT_NEAR(got[i].latitude, lat, 2e-7);
        EXPECT_NEAR(got[i].speed, fixes[i].speed, 0.01);
        EXPECT_EQ(got[i].utcMs, (TrackWriteOptions().startUtc + static_cast<int64_t>(i)) * 1000);
    }
    EXPECT_EQ(parser.GetCounts().badChecksum, 0);
}

// Damaged files: every byte of a few flipped, or cut anywhere: the readers
// fail lines or end early, and always reach an end within one call a byte.
TEST(TrackWriter, DamagedFilesAreReadToAnEnd) {
    DriveOptions opt;
    const DriveModel model = LDrive(&opt);
    const std::vector<DriveFix> fixes = WithOutage(model.Fixes(), 10, 20);
    std::string gps, nmea;
    ASSERT_TRUE(GpsTrackText(fixes, TrackWriteOptions(), &gps));
    ASSERT_TRUE(NmeaText(fixes, TrackWriteOptions(), &nmea));
    TrackWriteOptions slow;
    // A sample every 200 ms instead of every 20, so the text is about a tenth as long.
    slow.sensorHz = 5;
    const std::string sensor = SensorTrackText(model, opt, fixes.front().tick, fixes.back().tick, slow);
    tamor_test::TempDir dir;
    const std::string path = dir.file("d.txt");
    // The fixed seed repeats the same damage on every run; it runs on across variants and files,
    // so each draws new places.
    uint32_t seed = 7;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int variant = 0; variant < 60; ++variant) {
        for (const std::string* original : std::vector<const std::string*>{&gps, &sensor, &nmea}) {
            std::string text = *original;
            if (variant % 2) {
                // Leaves 0 to size - 1 bytes, so an empty file can occur too.
                text.resize(next() % text.size());
            } else {
                // Flips one bit at each of eight drawn places; a place may be drawn twice.
                for (int k = 0; k < 8; ++k) text[next() % text.size()] ^= static_cast<char>(1u << (next() % 8));
            }
            tamor_test::WriteFileText(path, text);
            // A reader that uses up at least one byte a call is through by then; two spare calls
            // are left for reporting the end.
            const std::size_t limit = text.size() + 2;
            bool ended = false;
            if (original == &gps) {
                navi::CGLGPSTrack t(0);
                ASSERT_EQ(t.Open(W(path).data()), 1);
                for (std::size_t i = 0; i < limit && !ended; ++i) {
                    navi::_GL_GPS_Track_Item_t r;
                    int end = 0;
                    // A result other than 1 counts as a failed line, not as the end, so the loop
                    // goes on.
                    ended = t.GetRecord(&r, &end, 0) == 1 && end;
                }
            } else if (original == &sensor) {
                navi::CGLSensorTrack t;
                ASSERT_EQ(t.Open(W(path).data()), 1);
                for (std::size_t i = 0; i < limit && !ended; ++i) {
                    navi::_NE_Sensor_Info_t v;
                    int end = 0;
                    ended = t.GetRecord(&v, &end, 0) == 1 && end;
                }
            } else {
                tamor_platform::NmeaParser parser;
                std::vector<tamor_platform::LocationFix> got;
                std::size_t start = 0;
                for (std::size_t e; (e = text.find('\n', start)) != std::string::npos; start = e + 1)
                    parser.Feed(text.substr(start, e - start + 1), &got);
                // A cut file may stop inside a line, and that rest has no newline for the loop to
                // find.
                parser.Feed(text.substr(start), &got);
                parser.Flush(&got);
                // Damage may lose fixes but must not add any.
                EXPECT_LE(got.size(), fixes.size());
                ended = true;
            }
            EXPECT_TRUE(ended) << variant;
        }
    }
}

}  // namespace
