#pragma once
// Today's sunrise and sunset at a position, for the guidance page's automatic
// day/night switch. Low-precision solar formulas (mean longitude, mean
// anomaly, obliquity, equation of time); the times are answered in China
// standard time (UTC+8) whatever the longitude.
#include <cstdint>

struct tagSunTime {
    int32_t sunriseHour;
    int32_t sunriseMinute;
    int32_t sunsetHour;
    int32_t sunsetMinute;
};

class CSunTimeCalculator {
public:
    static CSunTimeCalculator* GetInstance();

    // Today's local date; latitude and longitude in degrees, north and east
    // positive.
    void CalcSunriseSunset(tagSunTime* out, double latitude, double longitude);
    // The same for a given date (year, month 1-12, day of the month).
    void CalcSunriseSunset(tagSunTime* out, double latitude, double longitude, int year, int month, int day);

private:
    CSunTimeCalculator() = default;
    // Ecliptic longitude of the sun on day number d (radians); keeps the
    // mean longitude for the equation of time.
    double CalcSunLongitude(double d);
    // Hour angle of sunrise for a latitude (degrees) and declination (radians).
    double CalcHourAngle(double latitude, double declination);
};
