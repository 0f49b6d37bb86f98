/*
 * Measures distances, bearings and angles on positions in degrees, and projects onto and walks
 * along polylines. NE_ProjectPosToShape tries each segment through NE_ProjectPosToSegment in flat
 * 1e-5 degree units, then measures along the line with NE_GetFastDistance. NE_GetPosOnShapeByDist
 * instead walks in metres from NE_GetGeoDistance, so the distances of the two must not be mixed.
 * The angle functions lean on two normalisers that differ at a full turn: the double form can
 * return 360, the int form gives 0.
 */
#include "engine/guidance/util/NaviGeo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "vi/vos/vsi/VLog.h"

namespace navi {

namespace {

constexpr double kUnit = 100000.0;  // 1e-5 degree units per degree
constexpr double kTol = 1e-9;

// Angles are rounded to float before the trigonometry, which limits resolution: near longitude 116
// (about 2.02 radians) neighbouring floats lie about 2.4e-7 apart, some 1.5 m at the equator.
void UnitVector(const _NE_Pos_t* p, double v[3]) {
    float lon = static_cast<float>(p->x * 0.01745329251994329);
    float lat = static_cast<float>(p->y * 0.01745329251994329);
    double cl = std::cos(static_cast<double>(lat));
    v[0] = cl * std::cos(static_cast<double>(lon));
    v[1] = cl * std::sin(static_cast<double>(lon));
    v[2] = std::sin(static_cast<double>(lat));
}

float BitsToFloat(uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof(f));
    return f;
}

}  // namespace

double NE_GetGeoDistance(const _NE_Pos_t* a, const _NE_Pos_t* b) {
    double ua[3], ub[3];
    UnitVector(a, ua);
    UnitVector(b, ub);
    double c = std::sqrt((ua[0] - ub[0]) * (ua[0] - ub[0]) + (ua[1] - ub[1]) * (ua[1] - ub[1]) +
                         (ua[2] - ub[2]) * (ua[2] - ub[2]));
    float half = static_cast<float>(c) * 0.5f;
    // Half the chord of a unit sphere is the sine of half the central angle, so asin times the
    // diameter is the arc length.
    return std::asin(static_cast<double>(half)) * kNEEarthDiameter;
}

double NE_GetFastDistance(const _NE_Pos_t* a, const _NE_Pos_t* b) {
    double xa = a->x * kUnit, ya = a->y * kUnit, xb = b->x * kUnit, yb = b->y * kUnit;
    // The factor is pi / 180 / 100000: it turns the mean latitude from 1e-5 degree units into
    // radians.
    float m = static_cast<float>((ya + yb) * 0.5 * 1.7453292519943294e-7);
    double dx = (xa - xb) * std::cos(static_cast<double>(m));
    double dy = ya - yb;
    return std::sqrt((dx * dx + dy * dy) * 1.1119104);
}

double NE_GetPlaneDistance(const _NE_Pos_t* a, const _NE_Pos_t* b) {
    double dx = (a->x - b->x) * kUnit, dy = (a->y - b->y) * kUnit;
    return std::sqrt(dx * dx + dy * dy);
}

float NE_FastSqrt(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof(b));
    // Halving the bits halves the exponent, a first estimate of the root; r2 estimates 1/sqrt(v),
    // so v * r2 is a second one. Their mean is still coarse: 25 gives about 5.095, and 0 gives a
    // tiny positive number.
    float r1 = BitsToFloat((b >> 1) + 0x1FBCF800u);
    float r2 = BitsToFloat(0x5F3759DFu - (b >> 1));
    return 0.5f * (r1 + v * r2);
}

float NE_GetPointDistance(const int* a, const int* b) {
    // Widened before subtracting, since 2000000000 - (-2000000000) does not fit an int.
    float dx = static_cast<float>(static_cast<int64_t>(a[0]) - b[0]);
    float dy = static_cast<float>(static_cast<int64_t>(a[1]) - b[1]);
    return NE_FastSqrt(dx * dx + dy * dy);
}

double NE_GetBearing(const _NE_Pos_t* from, const _NE_Pos_t* to) {
    if (std::memcmp(from, to, sizeof(_NE_Pos_t)) == 0) {
        _tamor_vi::CVLog::Log(1, "%s", "NE_Pos_t enCoordType Invalid.");
        return 0.0;
    }
    // Passing x before y makes the angle run clockwise from north. West gives about -90, which the
    // normaliser turns into about 270.
    double a = std::atan2(to->x - from->x, to->y - from->y) * 180.0 / 3.1415926;
    NE_NormalizeAngle(&a);
    return a;
}

void NE_NormalizeAngle(double* a) {
    // Whole turns are removed in one step so that huge or infinite values
    // cannot keep the loop of single turns spinning.
    double v = *a;
    if (v < 0) {
        v = std::fmod(v, 360.0);
        if (v < 0) v += 360.0;
        if (v == 0) v = 0.0;  // no negative zero
    } else if (v > 360) {
        // 370 becomes 10, but 720 leaves 0 and is put back to 360, so positive whole turns end at
        // 360 while negative ones end at 0.
        v = std::fmod(v, 360.0);
        if (v == 0) v = 360.0;
    }
    *a = v;
}

void NE_NormalizeAngleInt(int* a) {
    int v = *a % 360;
    if (v < 0) v += 360;
    *a = v;
}

void NE_FoldAngle(int* a) {
    NE_NormalizeAngleInt(a);
    if (*a > 180) *a = 360 - *a;
}

double NE_GetAngleDiff(double a, double b) {
    double d = std::max(a, b) - std::min(a, b);
    if (d > 180) {
        // Adding d to both and normalising takes the short way round: 10 and 350 give d = 340,
        // then 350 and 690, which becomes 330, so the result is 20.
        double x = a + d, y = b + d;
        NE_NormalizeAngle(&x);
        NE_NormalizeAngle(&y);
        return std::fabs(x - y);
    }
    return d;
}

int NE_GetAngleDiffInt(int a, int b) {
    // Unlike the double form, inputs of any size are reduced first: -10 and 370 become 350 and 10,
    // which differ by 20.
    NE_NormalizeAngleInt(&a);
    NE_NormalizeAngleInt(&b);
    int d = std::max(a, b) - std::min(a, b);
    if (d > 180) {
        int x = a + d, y = b + d;
        NE_NormalizeAngleInt(&x);
        NE_NormalizeAngleInt(&y);
        return std::abs(x - y);
    }
    return d;
}

int NE_ProjectPosToSegment(const _NE_Pos_t* p, const _NE_Pos_t* a, const _NE_Pos_t* b, _NE_Pos_t* outFoot,
                           double* outDist) {
    double ax = a->x * kUnit, ay = a->y * kUnit;
    double abx = b->x * kUnit - ax, aby = b->y * kUnit - ay;
    double apx = p->x * kUnit - ax, apy = p->y * kUnit - ay;
    double len = std::sqrt(abx * abx + aby * aby);
    double w = std::sqrt(apx * apx + apy * apy);
    // A segment without length has no direction, so this must come before the divisions by len.
    if (std::fabs(len) < kTol) {
        *outFoot = *a;
        if (w < kTol) {
            *outDist = 0.0;
            return 0;
        }
        *outDist = w;
        return -1;
    }
    double ux = abx / len, uy = aby / len;
    // Signed distance of the foot from A along AB, in the same 1e-5 degree units.
    double s = apx * ux + apy * uy;
    // A foot on A itself also counts as before the start, so past this point code 0 means strictly
    // inside.
    if (s <= kTol) {
        *outFoot = *a;
        *outDist = w;
        return -1;
    }
    if (s - len >= -kTol) {
        *outFoot = *b;
        double bpx = p->x * kUnit - b->x * kUnit, bpy = p->y * kUnit - b->y * kUnit;
        *outDist = std::sqrt(bpx * bpx + bpy * bpy);
        return 1;
    }
    double fx = ax + s * ux, fy = ay + s * uy;
    outFoot->x = fx / kUnit;
    outFoot->y = fy / kUnit;
    double dx = p->x * kUnit - fx, dy = p->y * kUnit - fy;
    *outDist = std::sqrt(dx * dx + dy * dy);
    return 0;
}

int NE_ProjectPosToShape(const _NE_Pos_t* p, const _NE_Pos_t* shape, int count, _NE_Pos_t* outFoot,
                         double* outMinDist, int* outSegIdx, double* outDistAlong, double* outDistInSeg) {
    if (!p || !shape || count < 2) return -1;
    double best = 4294967295.0;
    int bestIdx = 0, bestCode = -1;
    _NE_Pos_t bestFoot = shape[0];
    for (int i = 0; i + 1 < count; ++i) {
        _NE_Pos_t foot;
        double d;
        int code = NE_ProjectPosToSegment(p, &shape[i], &shape[i + 1], &foot, &d);
        // The strict comparison keeps the earlier segment on a tie, so a point nearest to a shared
        // corner normally reports that segment's end (1), not the next one's start (-1).
        if (d < best) {
            best = d;
            bestIdx = i;
            bestCode = code;
            bestFoot = foot;
        }
    }
    // These lengths are corrected for latitude, while the minimum distance is not, so the two
    // outputs are on different scales.
    double along = 0;
    for (int i = 0; i < bestIdx; ++i) along += NE_GetFastDistance(&shape[i], &shape[i + 1]);
    double inSeg = NE_GetFastDistance(&shape[bestIdx], &bestFoot);
    *outFoot = bestFoot;
    *outMinDist = best;
    *outSegIdx = bestIdx;
    *outDistInSeg = inSeg;
    *outDistAlong = along + inSeg;
    return bestCode;
}

int NE_GetPosOnShapeByDist(double nominalLength, const _NE_Pos_t* shape, int count, double dist, _NE_Pos_t* outPos,
                           int* outSegIdx, double* outSegStartDist, double* outOffset) {
    if (!shape || count < 1) return 0;
    double acc = 0;
    double last = 0;
    for (int i = 0; i + 1 < count; ++i) {
        double len = NE_GetGeoDistance(&shape[i], &shape[i + 1]);
        // Strict, so a dist exactly on an inner vertex belongs to the segment starting there, and
        // one equal to the whole length falls through to the end.
        if (acc + len > dist) {
            // A zero-length segment only gets here for a negative dist; it
            // yields its start instead of a division by zero.
            double f = len > 0 ? (dist - acc) / len : 0.0;
            outPos->x = shape[i].x + (shape[i + 1].x - shape[i].x) * f;
            outPos->y = shape[i].y + (shape[i + 1].y - shape[i].y) * f;
            *outSegIdx = i;
            *outSegStartDist = acc;
            *outOffset = NE_GetGeoDistance(&shape[i], outPos);
            return 1;
        }
        acc += len;
        last = len;
    }
    *outPos = shape[count - 1];
    *outSegIdx = count - 1;
    *outSegStartDist = acc;
    *outOffset = last;
    return dist < nominalLength ? 1 : 0;
}

bool NE_IsRectExIntersect(const _NE_Rect_Ex_t* a, const _NE_Rect_Ex_t* b) {
    return b->right >= a->left && b->left <= a->right && b->top >= a->bottom && b->bottom <= a->top;
}

bool NE_IsRectIntersect(const _NE_Rect_t* a, const _NE_Rect_t* b) {
    // l - r and t - btm are the gaps along x and y; they are negative where the rectangles
    // overlap.
    double l = std::max(a->left, b->left), r = std::min(a->right, b->right);
    double t = std::max(a->top, b->top), btm = std::min(a->bottom, b->bottom);
    // The same tolerance on both axes: a gap of 0.5 degree is not a meeting.
    if (l - r >= 1e-7) return false;
    return t - btm < 1e-7;
}

}  // namespace navi
