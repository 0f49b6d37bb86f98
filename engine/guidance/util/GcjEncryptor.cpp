#include "engine/guidance/util/GcjEncryptor.h"

#include <cmath>
#include <cstdint>

namespace navi {

namespace {

constexpr double kScale = 3686400.0;  // units per degree of the fixed-point form
constexpr double kDegToRad = 0.0174532925199433;
constexpr double kEccentricity2 = 0.00669342;
// Degrees of longitude per metre at the equator, and of latitude per metre
// before the latitude terms.
constexpr double kLonPerMetre = 180.0 / (6378245.0 * 3.1415926);
constexpr double kLatPerMetre = 180.0 / (6335552.7273521 * 3.1415926);
// Angular factors of the offset's sine terms: 6 pi, 2 pi, pi, pi/3, pi/12
// and pi/30 per degree.
constexpr double kW6 = 18.849555921538762, kW2 = 6.283185307179588, kW1 = 3.141592653589794, kW3 = 1.047197551196598,
                 kW12 = 0.2617993877991495, kW30 = 0.1047197551196598;

// The transform's own sine: reduce to one turn, fold to half a turn, Taylor
// series to the 11th power.
double TSin(double v) {
    double a = std::fabs(v);
    a = a - std::trunc(a / 6.28318530717959) * 6.28318530717959;
    bool flip = false;
    if (a > 3.141592653589793) {
        a -= 3.141592653589793;
        flip = true;
    }
    double a2 = a * a;
    double a3 = a2 * a;
    double a5 = a3 * a2;
    double a7 = a5 * a2;
    double a9 = a7 * a2;
    double a11 = a9 * a2;
    double s = a - 0.166666666666667 * a3 + 0.00833333333333333 * a5 - 0.000198412698412698 * a7 +
               2.75573192239859e-6 * a9 - 2.50521083854417e-8 * a11;
    return ((v < 0) != flip) ? -s : s;
}

// Scratch of one conversion: the pseudo-random state.
struct Scratch {
    double r;
    explicit Scratch(double t) : r(t == 0 ? 0.3 : t - std::trunc(t / 0.357) * 0.357) {}
    double Draw() {
        r = r * 314159269.0 + 453806245.0;
        r = (r - 2.0 * static_cast<double>(static_cast<int32_t>(r * 0.5))) * 0.5;
        return r;
    }
};

// Degrees to the fixed-point grid of the transform (unsigned 32-bit units).
// Outside the area the grid is only a search aid: values are cut toward zero
// like the unsigned grid cuts, and only non-finite ones have no place on it.
bool ToGrid(double deg, bool limitArea, double* out) {
    double v = deg * kScale;
    if (limitArea ? !(v >= 0.0 && v < 4294967296.0) : !std::isfinite(v)) return false;
    *out = std::trunc(v) / kScale;
    return true;
}

}  // namespace

int GcjTransform(double inLon, double inLat, bool limitArea, double* outLon, double* outLat) {
    const double h = 1.0;
    const double t = 0.0;
    double lon, lat;
    if (!ToGrid(inLon, limitArea, &lon) || !ToGrid(inLat, limitArea, &lat)) return GcjEncryptor::kOutsideArea;
    if (limitArea && (h > 5000 || lon < 72.004 || lon > 137.8347 || lat < 0.8293 || lat > 55.8271))
        return GcjEncryptor::kOutsideArea;

    Scratch scratch(t);
    double rand1 = scratch.Draw();
    double rand2 = scratch.Draw();

    double x = lon - 105.0;
    double y = lat - 35.0;
    double rootX = std::sqrt(std::sqrt(x * x));
    double commonX = 0.6667 * (20.0 * TSin(kW6 * x) + 20.0 * TSin(kW2 * x));
    double dx = 300.0 + x + 2.0 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * rootX + commonX +
                0.6667 * (20.0 * TSin(kW1 * x) + 40.0 * TSin(kW3 * x)) +
                0.6667 * (150.0 * TSin(kW12 * x) + 300.0 * TSin(kW30 * x));
    double dy = -100.0 + 2.0 * x + 3.0 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * rootX + commonX +
                0.6667 * (20.0 * TSin(kW1 * y) + 40.0 * TSin(kW3 * y)) +
                0.6667 * (160.0 * TSin(kW12 * y) + 320.0 * TSin(kW30 * y));
    double tTerm = TSin(t * kDegToRad);
    dx += 0.001 * h + tTerm + rand1;
    dy += 0.001 * h + tTerm + rand2;

    double s = TSin(lat * kDegToRad);
    double q = 1.0 - kEccentricity2 * s * s;
    double c = std::cos(lat * kDegToRad);
    double lon2 = lon + dx * 180.0 / (6378245.0 / std::sqrt(q) * c * 3.1415926);
    double lat2 = lat + dy * 180.0 / (6335552.7273521 / (q * std::sqrt(q)) * 3.1415926);

    // trunc() matches the signed 32-bit cut inside the area and stays defined
    // for the far points the inverse search may try.
    *outLon = std::trunc(lon2 * kScale) / kScale;
    *outLat = std::trunc(lat2 * kScale) / kScale;
    return GcjEncryptor::kOk;
}

void GcjJacobian(double lon, double lat, double offLon, double offLat, double j[2][2]) {
    const double x = lon - 105.0, y = lat - 35.0;
    // Derivatives per degree of the offsets dx, dy (metres). The square-root
    // terms are left out: they matter only within a hair of longitude 105,
    // where they would only make the step worse.
    const double dCommonX = 0.6667 * (20.0 * kW6 * std::cos(kW6 * x) + 20.0 * kW2 * std::cos(kW2 * x));
    const double dxdx = 1.0 + 0.2 * x + 0.1 * y + dCommonX +
                        0.6667 * (20.0 * kW1 * std::cos(kW1 * x) + 40.0 * kW3 * std::cos(kW3 * x)) +
                        0.6667 * (150.0 * kW12 * std::cos(kW12 * x) + 300.0 * kW30 * std::cos(kW30 * x));
    const double dxdy = 2.0 + 0.1 * x;
    const double dydx = 2.0 + 0.1 * y + dCommonX;
    const double dydy = 3.0 + 0.4 * y + 0.1 * x +
                        0.6667 * (20.0 * kW1 * std::cos(kW1 * y) + 40.0 * kW3 * std::cos(kW3 * y)) +
                        0.6667 * (160.0 * kW12 * std::cos(kW12 * y) + 320.0 * kW30 * std::cos(kW30 * y));
    // offLon = dx * kLonPerMetre * g(lat), g = sqrt(q) / cos(lat);
    // offLat = dy * kLatPerMetre * h(lat), h = q^1.5; the latitude's own
    // share comes from the offsets through g'/g and h'/h.
    const double s = std::sin(lat * kDegToRad), c = std::cos(lat * kDegToRad);
    const double q = 1.0 - kEccentricity2 * s * s, rq = std::sqrt(q);
    const double g = rq / c;
    const double dgByG = s * kDegToRad * (1.0 / c - kEccentricity2 * c / q);
    const double h = q * rq;
    const double dhByH = -3.0 * kEccentricity2 * s * c * kDegToRad / q;
    j[0][0] = 1.0 + kLonPerMetre * g * dxdx;
    j[0][1] = kLonPerMetre * g * dxdy + offLon * dgByG;
    j[1][0] = kLatPerMetre * h * dydx;
    j[1][1] = 1.0 + kLatPerMetre * h * dydy + offLat * dhByH;
}

int GcjEncryptor::encrypt(double lon, double lat, double& outLon, double& outLat) const {
    double x, y;
    int rc = GcjTransform(lon, lat, true, &x, &y);
    if (rc != kOk) return rc;
    outLon = x;
    outLat = y;
    return kOk;
}

int GcjEncryptor::encrypt(const dpoint_t& in, dpoint_t* out) const {
    if (!out) return kNullOutput;
    double x, y;
    int rc = GcjTransform(in.x, in.y, true, &x, &y);
    if (rc != kOk) return rc;
    out->x = x;
    out->y = y;
    return kOk;
}

const GcjEncryptor& GcjEncryptor::Instance() {
    static const GcjEncryptor instance;
    return instance;
}

}  // namespace navi
