/*
 * Compares two map statuses and keeps the process-wide limits that level, overlook and centre are
 * clamped to. The limits of a mode come from a constant table: ForMode copies a row out, and
 * SetForMode installs it through Set. Get and Set copy the whole struct under one mutex, so a
 * reader gets one consistent set and can clamp without holding the lock.
 */
#include "framework/mapcontrol/MapStatus.h"

#include <cmath>
#include <mutex>

namespace _tamor_framework {

namespace {

// mode, level min, level max, overlook min, overlook max
constexpr int kModeLimits[][5] = {
    {MAP_CONTROL_MODE_MAP, 3, 19, -45, 0},
    {MAP_CONTROL_MODE_CLOSEUP, 17, 22, -45, 0},
    {MAP_CONTROL_MODE_LOOKAROUND, 18, 20, -180, -75},
};

std::mutex& LimitsLock() {
    static std::mutex lock;
    return lock;
}

// Returns the shared object itself, so the caller must hold LimitsLock() while using the
// reference.
tagMapStatusLimits& Limits() {
    static tagMapStatusLimits limits = CMapStatusLimits::Initial();
    return limits;
}

}  // namespace

CMapStatus::CMapStatus()
    : _ptOffset(), _bfpp(0), _Level(0), _Rotation(0), _Overlooking(0), _CenterPt{0, 0, 0}, _MapRound(), _WinRound() {}

int CMapStatus::IsEqualMapBound(const CMapStatus& a, const CMapStatus& b) {
    if (std::fabs(a._CenterPt.x - b._CenterPt.x) > 1e-7 || std::fabs(a._CenterPt.y - b._CenterPt.y) > 1e-7) return 0;
    // Exact comparison: rotations of 0 and 360 count as different here.
    if (a._Level != b._Level || a._Overlooking != b._Overlooking || a._Rotation != b._Rotation) return 0;
    if (!(a._WinRound == b._WinRound) || a._bfpp != b._bfpp) return 0;
    if (!(a._MapRound.lb == b._MapRound.lb) || !(a._MapRound.lt == b._MapRound.lt) ||
        !(a._MapRound.rt == b._MapRound.rt) || !(a._MapRound.rb == b._MapRound.rb))
        return 0;
    return a._ptOffset == b._ptOffset ? 1 : 0;
}

int CMapStatusLimits::ForMode(int mode, tagMapStatusLimits* out) {
    for (const auto& row : kModeLimits) {
        if (row[0] != mode) continue;
        // A null out turns the call into a plain check that the mode exists.
        if (out) *out = {row[1], row[2], row[3], row[4], kMapWorldMin, kMapWorldMax, kMapWorldMin, kMapWorldMax};
        return 1;
    }
    return 0;
}

tagMapStatusLimits CMapStatusLimits::Initial() {
    tagMapStatusLimits l{};
    ForMode(MAP_CONTROL_MODE_MAP, &l);
    return l;
}

tagMapStatusLimits CMapStatusLimits::Get() {
    std::lock_guard<std::mutex> hold(LimitsLock());
    return Limits();
}

void CMapStatusLimits::Set(const tagMapStatusLimits& limits) {
    std::lock_guard<std::mutex> hold(LimitsLock());
    Limits() = limits;
}

int CMapStatusLimits::SetForMode(int mode) {
    tagMapStatusLimits l{};
    // The row goes into a local first, so an unknown mode returns before the shared limits are
    // touched.
    if (!ForMode(mode, &l)) return 0;
    Set(l);
    return 1;
}

void CMapStatusLimits::Reset() { Set(Initial()); }

// Works in place, with both bounds allowed; rotation and z stay as they are. Under the limits of
// mode 3 a level of 25 becomes 20 and an overlook of -10 becomes -75.
void CMapStatusLimits::Clamp(CMapStatus& s, const tagMapStatusLimits& l) {
    auto clampF = [](float v, int lo, int hi) {
        if (v < static_cast<float>(lo)) return static_cast<float>(lo);
        if (v > static_cast<float>(hi)) return static_cast<float>(hi);
        return v;
    };
    auto clampD = [](double v, int lo, int hi) {
        if (v < lo) return static_cast<double>(lo);
        if (v > hi) return static_cast<double>(hi);
        return v;
    };
    s._Level = clampF(s._Level, l.levelMin, l.levelMax);
    s._Overlooking = clampF(s._Overlooking, l.overlookMin, l.overlookMax);
    s._CenterPt.x = clampD(s._CenterPt.x, l.xMin, l.xMax);
    s._CenterPt.y = clampD(s._CenterPt.y, l.yMin, l.yMax);
}

}  // namespace _tamor_framework
