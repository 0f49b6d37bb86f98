/*
 * Shifts a longitude/latitude pair in degrees by a position-dependent offset, and undoes that
 * shift numerically. The forward direction sums polynomial and sine terms into metre offsets, then
 * converts them to degrees on an ellipsoid. The inverse has no closed form, so it calls the
 * forward function repeatedly. No state survives between calls, so equal inputs give equal
 * outputs.
 */
#include "tools/datagen/Gcj.h"

#include <cmath>
#include <cstdint>

namespace tamor_datagen {

namespace {

constexpr double kScale = 3686400.0;

// Folds the angle into 0..pi, then sums a series up to the 11th power. Near pi this differs from
// std::sin by roughly 4e-4, so swapping one for the other changes results. For v = -4, both sign
// flips cancel and the result is about +0.757.
double Sine(double v) {
    double a = std::fabs(v);
    a = a - std::trunc(a / 6.28318530717959) * 6.28318530717959;
    bool flip = false;
    if (a > 3.141592653589793) {
        a -= 3.141592653589793;
        flip = true;
    }
    double a2 = a * a;
    double s = a - 0.166666666666667 * a * a2 + 0.00833333333333333 * a * a2 * a2 -
               0.000198412698412698 * a * a2 * a2 * a2 + 2.75573192239859e-6 * a * a2 * a2 * a2 * a2 -
               2.50521083854417e-8 * a * a2 * a2 * a2 * a2 * a2;
    return ((v < 0) != flip) ? -s : s;
}

// Leaves the fractional part of half the scaled value in *r: 0.3 becomes about 0.85, then 0.825.
// The state must stay within 0..1 for the int32_t cast to fit.
double Draw(double* r) {
    *r = *r * 314159269 + 453806245;
    *r = (*r - 2 * static_cast<double>(static_cast<int32_t>(*r * 0.5))) * 0.5;
    return *r;
}

}  // namespace

bool GcjFromWgs(double lonIn, double latIn, double* outLon, double* outLat) {
    // Negative values must go before the unsigned casts, which are undefined for them.
    if (lonIn < 0 || latIn < 0) return false;
    double lon = static_cast<uint32_t>(lonIn * kScale) / kScale;
    double lat = static_cast<uint32_t>(latIn * kScale) / kScale;
    const double h = 1, t = 0;
    if (lon < 72.004 || lon > 137.8347 || lat < 0.8293 || lat > 55.8271) return false;
    // Reseeding on each call keeps both draws constant, which the inverse's iteration relies on.
    double r = 0.3;
    double rand1 = Draw(&r), rand2 = Draw(&r);
    double x = lon - 105, y = lat - 35;
    double dx = 300 + x + 2 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * std::sqrt(std::sqrt(x * x)) +
                0.6667 * (20 * Sine(18.849555921538762 * x) + 20 * Sine(6.283185307179588 * x)) +
                0.6667 * (20 * Sine(3.141592653589794 * x) + 40 * Sine(1.047197551196598 * x)) +
                0.6667 * (150 * Sine(0.2617993877991495 * x) + 300 * Sine(0.1047197551196598 * x));
    double dy = -100 + 2 * x + 3 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * std::sqrt(std::sqrt(x * x)) +
                0.6667 * (20 * Sine(18.849555921538762 * x) + 20 * Sine(6.283185307179588 * x)) +
                0.6667 * (20 * Sine(3.141592653589794 * y) + 40 * Sine(1.047197551196598 * y)) +
                0.6667 * (160 * Sine(0.2617993877991495 * y) + 320 * Sine(0.1047197551196598 * y));
    dx += 0.001 * h + Sine(t * 0.0174532925199433) + rand1;
    dy += 0.001 * h + Sine(t * 0.0174532925199433) + rand2;
    double s = Sine(lat * 0.0174532925199433);
    double q = 1 - 0.00669342 * s * s;
    double c = std::cos(lat * 0.0174532925199433);
    // Metres become degrees through the east-west radius here and the meridian radius for
    // latitude.
    double lon2 = lon + dx * 180 / (6378245 / std::sqrt(q) * c * 3.1415926);
    double lat2 = lat + dy * 180 / (6335552.7273521 / (q * std::sqrt(q)) * 3.1415926);
    *outLon = static_cast<int32_t>(lon2 * kScale) / kScale;
    *outLat = static_cast<int32_t>(lat2 * kScale) / kScale;
    return true;
}

bool WgsFromGcj(double lon, double lat, double* outLon, double* outLat) {
    double wl = lon, wb = lat;
    for (int i = 0; i < 30; ++i) {
        double gl = 0, gb = 0;
        // Fails too if an intermediate guess leaves the accepted rectangle; outputs then stay
        // untouched.
        if (!GcjFromWgs(wl, wb, &gl, &gb)) return false;
        double el = gl - lon, eb = gb - lat;
        wl -= el;
        wb -= eb;
        if (std::fabs(el) < 1e-7 && std::fabs(eb) < 1e-7) break;
    }
    *outLon = wl;
    *outLat = wb;
    return true;
}

}  // namespace tamor_datagen
