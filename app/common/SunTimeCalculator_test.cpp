#include "app/common/SunTimeCalculator.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Case {
    const char* where;
    double lat, lon;
    int y, m, d;
};

int Minutes(int h, int m) { return h * 60 + m; }

// Circular distance of two times of day in minutes.
int Apart(int a, int b) {
    int diff = std::abs(a - b) % 1440;
    return diff > 720 ? 1440 - diff : diff;
}

// The NOAA sunrise equation (Julian day, solar mean anomaly, equation of
// centre, ecliptic longitude, solar transit, declination, hour angle for a
// solar altitude of -0.833 degrees), written out independently of the
// calculator. Gives the times in minutes of the day in UTC+8; false when the
// sun does not rise or does not set.
bool NoaaSunTimes(double lat, double lon, int y, int m, int d, double* rise, double* set) {
    const double rad = M_PI / 180;
    // Julian day number at noon UTC (Fliegel and Van Flandern).
    const long a = (14 - m) / 12, yy = y + 4800 - a, mm = m + 12 * a - 3;
    const double jdn = d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
    const double n = jdn - 2451545.0 + 0.0008;
    const double jstar = n - lon / 360;
    const double M = std::fmod(357.5291 + 0.98560028 * jstar, 360);
    const double C = 1.9148 * std::sin(M * rad) + 0.02 * std::sin(2 * M * rad) + 0.0003 * std::sin(3 * M * rad);
    const double lambda = std::fmod(M + C + 180 + 102.9372, 360);
    const double jtransit = 2451545.0 + jstar + 0.0053 * std::sin(M * rad) - 0.0069 * std::sin(2 * lambda * rad);
    const double sinDelta = std::sin(lambda * rad) * std::sin(23.44 * rad);
    const double cosDelta = std::cos(std::asin(sinDelta));
    const double cosW = (std::sin(-0.833 * rad) - std::sin(lat * rad) * sinDelta) / (std::cos(lat * rad) * cosDelta);
    if (cosW < -1 || cosW > 1) return false;
    const double w = std::acos(cosW) / rad;
    auto toMinutes = [&](double jd) {
        double minutes = std::fmod((jd - 2451545.0 + 0.5) * 1440 + 8 * 60, 1440);  // UTC+8
        return minutes < 0 ? minutes + 1440 : minutes;
    };
    *rise = toMinutes(jtransit - w / 360);
    *set = toMinutes(jtransit + w / 360);
    return true;
}

TEST(SunTimeCalculator, WorkedExamples) {
    struct Worked {
        double lat, lon;
        int y, m, d;
        tagSunTime want;
    } cases[] = {
        // lat | lon | year | month | day | want
        {39.9, 116.4, 2013, 6, 21, {4, 47, 19, 44}},
        {39.9, 116.4, 2013, 12, 21, {7, 34, 16, 51}},
        {22.5, 114.0, 2013, 3, 20, {6, 30, 18, 32}},
    };
    for (const Worked& c : cases) {
        tagSunTime t{};
        CSunTimeCalculator::GetInstance()->CalcSunriseSunset(&t, c.lat, c.lon, c.y, c.m, c.d);
        EXPECT_EQ(t.sunriseHour, c.want.sunriseHour) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(t.sunriseMinute, c.want.sunriseMinute) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(t.sunsetHour, c.want.sunsetHour) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(t.sunsetMinute, c.want.sunsetMinute) << c.y << "-" << c.m << "-" << c.d;
    }
}

// Places in China and beyond, north and south, over the seasons, against
// the independent equation. The calculator cuts its minutes (never rounds
// up) and its horizon correction, tan(declination + c) * tan(latitude), is
// smaller than the exact one, so its days come out a few minutes short on
// both ends: sunrise up to 4 minutes late, sunset up to 6 minutes early.
TEST(SunTimeCalculator, AgreesWithTheNoaaEquation) {
    const Case cases[] = {
        // where | lat | lon | year | month | day
        {"Beijing", 39.9, 116.4, 2013, 6, 21},     {"Beijing", 39.9, 116.4, 2020, 2, 29},
        {"Shanghai", 31.23, 121.47, 2024, 9, 23},  {"Urumqi", 43.8, 87.6, 2025, 11, 5},
        {"Harbin", 45.75, 126.63, 2019, 1, 15},    {"Haikou", 20.04, 110.2, 2022, 7, 4},
        {"Lhasa", 29.65, 91.1, 2026, 4, 30},       {"Sydney", -33.87, 151.21, 2013, 12, 21},
        {"Santiago", -33.45, -70.67, 2021, 6, 21}, {"London", 51.5, -0.13, 2023, 3, 26},
        {"Quito", -0.18, -78.47, 2018, 10, 1},
    };
    // Signed difference a - b of two times of day, in (-720, 720].
    auto signedApart = [](double a, double b) {
        double diff = std::fmod(a - b + 1440 * 2, 1440);
        return diff > 720 ? diff - 1440 : diff;
    };
    for (const Case& c : cases) {
        tagSunTime t{};
        CSunTimeCalculator::GetInstance()->CalcSunriseSunset(&t, c.lat, c.lon, c.y, c.m, c.d);
        double rise = 0, set = 0;
        ASSERT_TRUE(NoaaSunTimes(c.lat, c.lon, c.y, c.m, c.d, &rise, &set)) << c.where;
        const double dr = signedApart(Minutes(t.sunriseHour, t.sunriseMinute), rise);
        const double ds = signedApart(Minutes(t.sunsetHour, t.sunsetMinute), set);
        EXPECT_TRUE(dr >= -2 && dr <= 4) << c.where << " sunrise " << t.sunriseHour << ":" << t.sunriseMinute << " vs "
                                         << rise;
        EXPECT_TRUE(ds >= -6 && ds <= 1) << c.where << " sunset " << t.sunsetHour << ":" << t.sunsetMinute << " vs "
                                         << set;
        EXPECT_TRUE(t.sunriseHour >= 0 && t.sunriseHour < 24 && t.sunriseMinute >= 0 && t.sunriseMinute < 60);
        EXPECT_TRUE(t.sunsetHour >= 0 && t.sunsetHour < 24 && t.sunsetMinute >= 0 && t.sunsetMinute < 60);
    }
}

// Midnight sun: the hour angle is a half turn and sunrise and sunset are
// the same time of day. Polar night: they meet at noon, half a day from it.
TEST(SunTimeCalculator, PolarDayAndNight) {
    const struct {
        double lat, lon;
        int m;
        bool day;
    } cases[] = {
        // lat | lon | month | polar day
        {78.2, 15.6, 6, true},     // northern summer, far north
        {-75.0, 123.0, 12, true},  // southern summer, far south
        {78.2, 15.6, 12, false},   // northern winter
        {-75.0, 123.0, 6, false},  // southern winter
    };
    for (const auto& c : cases) {
        tagSunTime t{};
        CSunTimeCalculator::GetInstance()->CalcSunriseSunset(&t, c.lat, c.lon, 2013, c.m, 21);
        const int rise = Minutes(t.sunriseHour, t.sunriseMinute), set = Minutes(t.sunsetHour, t.sunsetMinute);
        EXPECT_LE(Apart(rise, set), 1) << c.lat << " month " << c.m;
        EXPECT_TRUE(t.sunriseHour >= 0 && t.sunriseHour < 24 && t.sunriseMinute >= 0 && t.sunriseMinute < 60);
        // Local solar noon in UTC+8 is 12:00 + 8 h - lon/15 h; midnight half a day on.
        const double noon = std::fmod(12 * 60 + 8 * 60 - c.lon * 4 + 1440, 1440);
        const int expect = static_cast<int>(std::lround(c.day ? std::fmod(noon + 720, 1440) : noon));
        EXPECT_LE(Apart(rise, expect), 20) << c.lat << " month " << c.m << " at " << rise;
    }
}

// A southern latitude turns the horizon correction around: the day is then
// longer than with the correction of the north, as for the north in summer.
TEST(SunTimeCalculator, SouthernLatitudeMirrorsTheNorth) {
    tagSunTime north{}, south{};
    CSunTimeCalculator::GetInstance()->CalcSunriseSunset(&north, 39.9, 116.4, 2013, 3, 20);
    CSunTimeCalculator::GetInstance()->CalcSunriseSunset(&south, -39.9, 116.4, 2013, 3, 20);
    const int dayNorth =
        Minutes(north.sunsetHour, north.sunsetMinute) - Minutes(north.sunriseHour, north.sunriseMinute);
    const int daySouth =
        Minutes(south.sunsetHour, south.sunsetMinute) - Minutes(south.sunriseHour, south.sunriseMinute);
    // Near the equinox both days are a little over twelve hours long.
    EXPECT_GT(dayNorth, 12 * 60);
    EXPECT_GT(daySouth, 12 * 60);
    EXPECT_LE(std::abs(dayNorth - daySouth), 6);
}

TEST(SunTimeCalculator, OneInstance) {
    EXPECT_EQ(CSunTimeCalculator::GetInstance(), CSunTimeCalculator::GetInstance());
}

}  // namespace
