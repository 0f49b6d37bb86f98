#include "app/common/SunTimeCalculator.h"

#include <cmath>
#include <ctime>

namespace {

const double kPi = 3.141592653589793;
const double kTwoPi = 2 * kPi;
const double kRadian = kPi / 180;      // radians per degree
const double kSunDiameter = 0.53;      // degrees
const double kRefraction = 34.0 / 60;  // at the horizon, degrees

// Mean longitude of the last computation, read by the equation of time.
double g_meanLongitude = 0;

int32_t Trunc(double x) { return static_cast<int32_t>(x); }

double Reduce(double x) {
    const double b = x / kTwoPi;
    double a = kTwoPi * (b - Trunc(b));
    if (a < 0) a += kTwoPi;
    return a;
}

// Hours since local midnight (possibly outside 0..24) as hour and minute of
// the day: a time just before midnight must not come out as hour 24 or as a
// negative minute.
void HourMinute(int32_t zoneShift, double t, int32_t* hour, int32_t* minute) {
    int32_t total = (zoneShift + Trunc(t)) * 60 + Trunc((t - Trunc(t)) * 60);
    total %= 1440;
    if (total < 0) total += 1440;
    *hour = total / 60;
    *minute = total % 60;
}

}  // namespace

CSunTimeCalculator* CSunTimeCalculator::GetInstance() {
    static CSunTimeCalculator* instance = new CSunTimeCalculator();
    return instance;
}

double CSunTimeCalculator::CalcSunLongitude(double d) {
    const double L = Reduce(280.461 * kRadian + 0.9856474 * kRadian * d);
    const double g = Reduce(357.528 * kRadian + 0.9856003 * kRadian * d);
    g_meanLongitude = L;
    return Reduce(L + 1.915 * kRadian * std::sin(g) + 0.02 * kRadian * std::sin(2 * g));
}

double CSunTimeCalculator::CalcHourAngle(double latitude, double declination) {
    double c = kRadian * (0.5 * kSunDiameter + kRefraction);
    if (latitude < 0) c = -c;
    double f = std::tan(declination + c) * std::tan(latitude * kRadian);
    if (f > 0.99999) f = 1;  // midnight sun: the sun does not set
    if (f < -1) f = -1;      // polar night: rise and set meet at noon
    return std::asin(f) + kPi / 2;
}

void CSunTimeCalculator::CalcSunriseSunset(tagSunTime* out, double latitude, double longitude) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    CalcSunriseSunset(out, latitude, longitude, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

void CSunTimeCalculator::CalcSunriseSunset(tagSunTime* out, double latitude, double longitude, int year, int month,
                                           int day) {
    const int32_t y = year, m = month, D = day;
    const int32_t whole = 367 * y + D + Trunc(-7.0 * (y + (m + 9) / 12) / 4) + (275 * m) / 9;
    const double d = whole - 730531.5 + 0.5;  // 12 h universal time

    const double lambda = CalcSunLongitude(d);
    const double epsilon = 23.439 * kRadian - 0.0000004 * kRadian * d;
    const double alpha = std::atan2(std::cos(epsilon) * std::sin(lambda), std::cos(lambda));
    const double delta = std::asin(std::sin(lambda) * std::sin(epsilon));
    const double H = CalcHourAngle(latitude, delta);

    double LL = g_meanLongitude - alpha;
    if (g_meanLongitude < kPi) LL += kTwoPi;
    const double E = 1440 * (1 - LL / kTwoPi);

    const double w = longitude / 15;
    const int32_t A = Trunc(w + 1);
    double r = A + 12 - 12 * H / kPi - w + E / 60;
    double s = A + 12 + 12 * H / kPi - w + E / 60;
    if (r > 24) r -= 24;
    if (s > 24) s -= 24;

    const int32_t shift = Trunc(8.0 - A);
    HourMinute(shift, r, &out->sunriseHour, &out->sunriseMinute);
    HourMinute(shift, s, &out->sunsetHour, &out->sunsetMinute);
}
