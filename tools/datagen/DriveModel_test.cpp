#include "tools/datagen/DriveModel.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/guidance/util/NaviGeo.h"

namespace tamor_datagen {
namespace {

// Metres between two points by the flat-earth formula (on the engine's
// sphere): an independent check of the model's own great-circle distance at
// these short ranges.
double FlatMetres(const GeoPt& a, const GeoPt& b) {
    const double k = navi::kNEMetresPerDegree;
    const double dx = (b.lon - a.lon) * k * std::cos((a.lat + b.lat) / 2 * 0.017453292519943295);
    const double dy = (b.lat - a.lat) * k;
    return std::hypot(dx, dy);
}

// 1 km east, then 1 km north, at 39 degrees north.
std::vector<GeoPt> Corner() {
    GeoPt a{116.0, 39.0};
    GeoPt b = DriveModel::Offset(a, 90, 1000);
    GeoPt c = DriveModel::Offset(b, 0, 1000);
    return {a, b, b, c};  // the repeated corner point is skipped
}

TEST(DriveModel, OneFixASecondAtTheSpeedEndingOnTheLastPoint) {
    DriveOptions o;
    o.speed = 12;
    o.noise = 0;
    DriveModel m(Corner(), o);
    EXPECT_NEAR(m.Length(), 2000, 0.5);
    std::vector<DriveFix> fixes = m.Fixes();
    ASSERT_EQ(fixes.size(), static_cast<size_t>(std::ceil(m.Length() / 12)) + 1);
    for (size_t i = 0; i < fixes.size(); ++i) {
        EXPECT_EQ(fixes[i].tick, 1000u + 1000u * i);
        EXPECT_EQ(fixes[i].truePos.lon, fixes[i].lon);
        if (i + 1 < fixes.size()) {
            EXPECT_NEAR(fixes[i].lineDist, 12.0 * i, 1e-9);
        }
        // Straight parts step the speed's distance; the one that cuts the
        // corner is shorter.
        if (i > 0 && std::abs(fixes[i].lineDist - 1000) > 12 && i + 1 < fixes.size()) {
            EXPECT_NEAR(FlatMetres(fixes[i - 1].truePos, fixes[i].truePos), 12, 0.05) << i;
        }
    }
    EXPECT_NEAR(fixes.front().course, 90, 0.01);
    EXPECT_NEAR(fixes.back().course, 0, 0.01);
    EXPECT_NEAR(FlatMetres(fixes.back().truePos, Corner().back()), 0, 0.01);
}

TEST(DriveModel, NoiseIsSeededAndOfTheGivenSpread) {
    GeoPt a{116.0, 39.0};
    DriveOptions o;
    o.noise = 3;
    o.speed = 5;
    DriveModel m({a, DriveModel::Offset(a, 45, 5000)}, o);
    std::vector<DriveFix> f1 = m.Fixes(), f2 = m.Fixes();
    o.seed = 2;
    std::vector<DriveFix> f3 = DriveModel({a, DriveModel::Offset(a, 45, 5000)}, o).Fixes();
    ASSERT_EQ(f1.size(), f2.size());
    double sum2 = 0;
    int differ = 0;
    for (size_t i = 0; i < f1.size(); ++i) {
        EXPECT_EQ(f1[i].lon, f2[i].lon);
        EXPECT_EQ(f1[i].lat, f2[i].lat);
        differ += f1[i].lon != f3[i].lon;
        double e = FlatMetres(f1[i].truePos, GeoPt{f1[i].lon, f1[i].lat});
        sum2 += e * e;
    }
    EXPECT_GT(differ, static_cast<int>(f1.size()) - 2);
    // Two independent coordinates of spread 3 m: a mean square error of 18 m^2.
    const double rms = std::sqrt(sum2 / f1.size());
    EXPECT_NEAR(rms, 3 * std::sqrt(2.0), 0.5);
}

TEST(DriveModel, RunOffKeepsTheCourseFromWhereItLeaves) {
    DriveOptions o;
    o.noise = 0;
    o.speed = 10;
    o.leaveAt = 600;  // on the eastward leg
    o.runOff = 800;   // past where the line turns north
    DriveModel m(Corner(), o);
    std::vector<DriveFix> fixes = m.Fixes();
    const DriveFix& last = fixes.back();
    EXPECT_NEAR(last.offLine, 800, 1e-9);
    EXPECT_NEAR(last.lineDist, 600, 1e-9);
    EXPECT_NEAR(last.course, 90, 0.01);
    GeoPt leave = m.PositionAt(600, nullptr);
    EXPECT_NEAR(FlatMetres(leave, last.truePos), 800, 0.5);
    // It ends 400 m east of the corner, not on the northward leg.
    EXPECT_NEAR(FlatMetres(Corner()[1], last.truePos), 400, 0.5);
    EXPECT_EQ(fixes.size(), 141u);  // 0 .. 1,400 m in steps of 10 m
}

// A car that stops 500 m along for 20 s: it slows to the place (at 1.5
// m/s², never faster than v² = 1 + 2·a·s allows there), stands on it with
// speed 0 for 20 fixes, and pulls away as it slowed; the stop also counts
// on a run-off, in metres driven.
TEST(DriveModel, AStopStandsItsTimeAtItsPlace) {
    DriveOptions o;
    o.noise = 0;
    o.speed = 14;
    o.accel = 1.5;
    o.stopAt = 500;
    o.stopMs = 20000;
    const DriveModel m(Corner(), o);
    const std::vector<DriveFix> fixes = m.Fixes();
    size_t first = 0;
    while (first < fixes.size() && fixes[first].speed > 0) ++first;
    ASSERT_LT(first, fixes.size()) << "never stands";
    size_t standing = 0;
    for (size_t i = first; i < fixes.size() && fixes[i].speed == 0; ++i, ++standing) {
        EXPECT_NEAR(fixes[i].lineDist, 500, 1e-9);
        EXPECT_NEAR(FlatMetres(fixes[i].truePos, m.PositionAt(500, nullptr)), 0, 0.01);
    }
    EXPECT_EQ(standing, 20u);
    for (size_t i = 0; i < fixes.size(); ++i) {
        if (fixes[i].speed == 0) continue;
        const double limit = std::sqrt(1 + 2 * 1.5 * std::fabs(fixes[i].lineDist - 500));
        EXPECT_LE(fixes[i].speed, std::min(14.0, limit) + 1e-9) << i;
        // A second at the speed of the fix before, the step onto the stop
        // (and the last onto the line's end) cut short.
        if (i > 0 && fixes[i - 1].speed > 0 && i + 1 < fixes.size())
            EXPECT_NEAR(fixes[i].lineDist - fixes[i - 1].lineDist, fixes[i - 1].speed, 1e-9) << i;
    }
    EXPECT_GT(fixes.back().lineDist, 1999) << "drives on to the end";
    o.leaveAt = 300;
    o.runOff = 400;
    const std::vector<DriveFix> off = DriveModel(Corner(), o).Fixes();
    size_t still = 0;
    for (const DriveFix& f : off)
        if (f.speed == 0) {
            ++still;
            EXPECT_NEAR(f.offLine, 200, 1e-9);
        }
    EXPECT_EQ(still, 20u);
}

TEST(DriveModel, TooShortALineGivesNoFixes) {
    DriveModel m({GeoPt{116, 39}, GeoPt{116, 39}}, DriveOptions{});
    EXPECT_EQ(m.Length(), 0);
    EXPECT_TRUE(m.Fixes().empty());
}

}  // namespace
}  // namespace tamor_datagen
