/*
 * Converts points between the wgs84, gcj02 and wz09 datums, each either in degrees ("ll") or
 * projected to a plane ("mc"). NE_CoordTransform drives the rest in a fixed order: unproject the
 * source, shift the datum with GCJ-02 as the hub, then project for the target. The datum steps
 * work on degrees only, so that order matters. Projection picks a polynomial row by the size of y,
 * while the way back to WGS-84 is found by iterating the forward transform.
 */
#include "engine/guidance/util/CoordTransform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace navi {

namespace {

bool StartsWith(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// The length test has to come first: n - m is unsigned and would wrap for a string shorter than
// the suffix.
bool EndsWith(const char* s, const char* suffix) {
    std::size_t n = std::strlen(s), m = std::strlen(suffix);
    return n >= m && std::strcmp(s + n - m, suffix) == 0;
}

// Polynomial rows c0..c9 of the Mercator form, per latitude band.
const double kLLToMC[6][10] = {
    {-0.0015702102444, 111320.7020616939, 1704480524535203.0, -1.033898737604234e+16, 2.611266785660388e+16,
     -3.51496691766537e+16, 2.659570071840392e+16, -1.072501245418824e+16, 1800819912950474.0, 82.5},
    {0.0008277824516172526, 111320.7020463578, 647795574.6671607, -4082003173.641316, 10774905663.51142,
     -15171875531.51559, 12053065338.62167, -5124939663.577472, 913311935.9512032, 67.5},
    {0.00337398766765, 111320.7020202162, 4481351.045890365, -23393751.19931662, 79682215.47186455,
     -115964993.2797253, 97236711.15602145, -43661946.33752821, 8477230.501135234, 52.5},
    {0.00220636496208, 111320.7020209128, 51751.86112841131, 3796837.749470245, 992013.7397791013,
     -1221952.21711287, 1340652.697009075, -620943.6990984312, 144416.9293806241, 37.5},
    {-0.0003441963504368392, 111320.7020576856, 278.2353980772752, 2485758.690035394, 6070.750963243378,
     54821.18345352118, 9540.606633304236, -2710.55326746645, 1405.483844121726, 22.5},
    {-0.0003218135878613132, 111320.7020701615, 0.00369383431289, 823725.6402795718, 0.46104986909093,
     2351.343141331292, 1.58060784298199, 8.77738589078284, 0.37238884252424, 7.45},
};
// Lower band limits in degrees, matching kLLToMC row by row. BandRow takes the first limit
// exceeded, so they must stay in descending order.
const double kLLBand[6] = {75, 60, 45, 30, 15, 0};

// Rows for the opposite direction, in the same c0..c9 layout but chosen by projected y through
// kMCBand. For y = 5000000 the first limit exceeded is 3481989.83, giving row 3 and t = 5000000 /
// 4482777.06, about 1.115.
const double kMCToLL[6][10] = {
    {1.410526172116255e-08, 8.98305509648872e-06, -1.9939833816331, 200.9824383106796, -187.2403703815547,
     91.6087516669843, -23.38765649603339, 2.57121317296198, -0.03801003308653, 17337981.2},
    {-7.435856389565537e-09, 8.983055097726239e-06, -0.78625201886289, 96.32687599759846, -1.85204757529826,
     -59.36935905485877, 47.40033549296737, -16.50741931063887, 2.28786674699375, 10260144.86},
    {-3.030883460898826e-08, 8.98305509983578e-06, 0.30071316287616, 59.74293618442277, 7.357984074871,
     -25.38371002664745, 13.45380521110908, -3.29883767235584, 0.32710905363475, 6856817.37},
    {-1.981981304930552e-08, 8.983055099779535e-06, 0.03278182852591, 40.31678527705744, 0.65659298677277,
     -4.44255534477492, 0.85341911805263, 0.12923347998204, -0.04625736007561, 4482777.06},
    {3.09191371068437e-09, 8.983055096812155e-06, 6.995724062e-05, 23.10934304144901, -0.00023663490511,
     -0.6321817810242, -0.00663494467273, 0.03430082397953, -0.00466043876332, 2555164.4},
    {2.890871144776878e-09, 8.983055095805407e-06, -3.068298e-08, 7.47137025468032, -3.53937994e-06,
     -0.02145144861037, -1.234426596e-05, 0.00010322952773, -3.23890364e-06, 826088.5},
};
const double kMCBand[6] = {12890594.86, 8362377.87, 5591021, 3481989.83, 1678043.12, 0};

const double kMercatorEdge = 20037508.342;

// First row whose band the value lies above; the last row for anything that
// matches none (a value that is not a number).
int BandRow(double absValue, const double* band) {
    // The comparison is strict: latitude 40 exceeds 30 and gets row 3, but exactly 30 falls
    // through to row 4.
    for (int i = 0; i < 6; ++i)
        if (absValue > band[i]) return i;
    return 5;
}

// x is linear in c0 and c1; y is a sixth-degree polynomial in |y| scaled by c9. Both are computed
// on magnitudes and given their sign afterwards, so one row serves both hemispheres.
dpoint_t ApplyRow(const double* c, double x, double y) {
    dpoint_t out;
    out.x = (c[0] + c[1] * std::fabs(x)) * (x < 0 ? -1.0 : 1.0);
    double t = std::fabs(y) / c[9];
    double t2 = t * t, t3 = t2 * t, t4 = t3 * t, t5 = t4 * t, t6 = t5 * t;
    out.y = (c[2] + c[3] * t + c[4] * t2 + c[5] * t3 + c[6] * t4 + c[7] * t5 + c[8] * t6) * (y < 0 ? -1.0 : 1.0);
    return out;
}

}  // namespace

// Returns 0 for a usable name and -1 otherwise, so callers must compare with 0 rather than treat
// the result as a boolean.
int NE_IsCoordTypeValid(const char* name) {
    if (!name) return -1;
    if (!StartsWith(name, "wgs84") && !StartsWith(name, "gcj02") && !StartsWith(name, "wz09")) return -1;
    if (!EndsWith(name, "ll") && !EndsWith(name, "mc")) return -1;
    return 0;
}

// Finds the point whose forward transform lands on the input. out is written only on success, and
// forwardSteps, which may be null, receives the number of forward evaluations tried, counting the
// initial encrypt as the first.
int NE_GcjToWgs(const dpoint_t* in, dpoint_t* out, int* forwardSteps) {
    if (forwardSteps) *forwardSteps = 0;
    if (!in || !out) return -1;
    const double kTol = 1e-6;
    // Copied because NE_CoordTransform passes the same point as in and out.
    const dpoint_t target = *in;
    // A start outside the forward transform's area has no WGS-84 source.
    dpoint_t e;
    if (GcjEncryptor::Instance().encrypt(target, &e) != GcjEncryptor::kOk) return -1;
    // Newton's method on the transform: the offset changes by well under a
    // hundredth of a degree per degree, so the Jacobian at the start serves
    // every step and two steps land within the grid. Near the area's edges
    // a step may leave it; the formula is evaluated there all the same.
    double j[2][2];
    GcjJacobian(target.x, target.y, e.x - target.x, e.y - target.y, j);
    const double det = j[0][0] * j[1][1] - j[0][1] * j[1][0];
    // The determinant should be near 1 because the offset varies slowly. If it is not, the loop
    // subtracts the plain residual, which amounts to using an identity Jacobian.
    const bool usable = std::isfinite(det) && std::fabs(det) > 0.5;
    dpoint_t p = target;
    const int kMaxSteps = 6;  // more than the two or three needed, then give up
    for (int step = 1;; ++step) {
        if (forwardSteps) *forwardSteps = step;
        const double rx = e.x - target.x, ry = e.y - target.y;
        // The tolerance is in degrees, roughly a tenth of a metre on the ground. A residual that
        // is not a number fails this test too, so it can never be reported as success.
        if (std::hypot(rx, ry) <= kTol) {
            *out = p;
            return 0;
        }
        // Tested after the residual, so the result of the fifth and last correction is still
        // checked before giving up.
        if (step == kMaxSteps) return -1;
        if (usable) {
            // Solves the 2x2 system J * d = r by Cramer's rule. rx and ry were saved beforehand,
            // so changing p.x does not disturb the p.y line.
            p.x -= (j[1][1] * rx - j[0][1] * ry) / det;
            p.y -= (j[0][0] * ry - j[1][0] * rx) / det;
        } else {
            p.x -= rx;
            p.y -= ry;
        }
        if (GcjTransform(p.x, p.y, false, &e.x, &e.y) != GcjEncryptor::kOk) return -1;
    }
}

// Works in polar form: radius and angle each get a small ripple, then the point is shifted by a
// fixed amount. k turns degrees into radians, so with the factor 3000 the ripple repeats every
// 0.12 degrees.
int NE_GcjToWz09(const dpoint_t* in, dpoint_t* out) {
    if (!out || !in) return -1;
    const double k = 0.0174532925194;
    double x = in->x, y = in->y;
    double z = std::sqrt(x * x + y * y) + 2e-5 * std::sin(y * 3000.0 * k);
    double theta = std::atan2(y, x) + 3e-6 * std::cos(x * 3000.0 * k);
    out->x = z * std::cos(theta) + 0.0065;
    out->y = z * std::sin(theta) + 0.006;
    return 0;
}

// Undoes NE_GcjToWz09 in one pass: shift first, then ripple. The ripple is evaluated at the
// unshifted point instead of the unknown original, so a round trip is close but not exact. The
// constants must match those in NE_GcjToWz09.
int NE_Wz09ToGcj(const dpoint_t* in, dpoint_t* out) {
    if (!out || !in) return -1;
    const double k = 0.0174532925194;
    double x = in->x - 0.0065, y = in->y - 0.006;
    double z = std::sqrt(x * x + y * y) - 2e-5 * std::sin(y * 3000.0 * k);
    double theta = std::atan2(y, x) - 3e-6 * std::cos(x * 3000.0 * k);
    out->x = z * std::cos(theta);
    out->y = z * std::sin(theta);
    return 0;
}

// Out-of-range input is clamped, not rejected: latitude 80 projects as 74. Null pointers leave out
// untouched.
void NE_LLToMC(dpoint_t* out, const dpoint_t* in) {
    if (!out || !in) return;
    double x = in->x, y = in->y;
    if (x > 180) x = 180;
    if (x < -180) x = -180;
    // Keeps |y| above zero so that the equator strictly exceeds the last band limit, 0.
    if (y >= 0 && y < 1e-7) y = 1e-7;
    if (y < 0 && y > -1e-7) y = -1e-7;
    if (y > 74) y = 74;
    if (y < -74) y = -74;
    *out = ApplyRow(kLLToMC[BandRow(std::fabs(y), kLLBand)], x, y);
}

// Mirrors NE_LLToMC with limits in projected units. x and y are read before out is written, so
// both pointers may name the same point.
void NE_MCToLL(dpoint_t* out, const dpoint_t* in) {
    if (!out || !in) return;
    double x = in->x, y = in->y;
    if (x > kMercatorEdge) x = kMercatorEdge;
    if (x < -kMercatorEdge) x = -kMercatorEdge;
    if (y >= 0 && y < 1e-6) y = 1e-6;
    if (y < 0 && y > -1e-6) y = -1e-6;
    if (y > kMercatorEdge) y = kMercatorEdge;
    if (y < -kMercatorEdge) y = -kMercatorEdge;
    *out = ApplyRow(kMCToLL[BandRow(std::fabs(y), kMCBand)], x, y);
}

// Returns 0 on success; on -1 the outputs are left unwritten. For example, wgs84ll to wz09mc runs
// encrypt, NE_GcjToWz09 and NE_LLToMC in turn.
int NE_CoordTransform(const char* fromType, const char* toType, double x, double y, double* outX, double* outY) {
    if (NE_IsCoordTypeValid(fromType) != 0 || NE_IsCoordTypeValid(toType) != 0 || !outX || !outY) return -1;
    // Identical names return the input exactly, without the clamping or rounding a projection
    // would add.
    if (std::strcmp(fromType, toType) == 0) {
        *outX = x;
        *outY = y;
        return 0;
    }
    dpoint_t p = {x, y};
    if (EndsWith(fromType, "mc")) NE_MCToLL(&p, &p);
    // Drops the two-letter suffix of the shorter name and compares what precedes it. wgs84mc and
    // wgs84ll agree on five characters, so only the projection changes; gcj02ll and wz09mc differ
    // within four. Validated names have at least six characters, so the subtraction cannot wrap.
    std::size_t n = std::min(std::strlen(fromType), std::strlen(toType)) - 2;
    if (std::strncmp(fromType, toType, n) != 0) {
        // Different datums meet in GCJ-02.
        if (StartsWith(fromType, "wgs84")) {
            if (GcjEncryptor::Instance().encrypt(p, &p) != GcjEncryptor::kOk) return -1;
        } else if (StartsWith(fromType, "wz09")) {
            NE_Wz09ToGcj(&p, &p);
        }
        // p is in GCJ-02 degrees by now, whichever datum it came from, so a gcj02 target needs no
        // further shift.
        if (StartsWith(toType, "wgs84")) {
            if (NE_GcjToWgs(&p, &p) != 0) return -1;
        } else if (StartsWith(toType, "wz09")) {
            NE_GcjToWz09(&p, &p);
        }
    }
    if (EndsWith(toType, "mc")) NE_LLToMC(&p, &p);
    *outX = p.x;
    *outY = p.y;
    return 0;
}

}  // namespace navi
