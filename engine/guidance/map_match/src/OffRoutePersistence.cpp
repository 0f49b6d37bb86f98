#include "engine/guidance/map_match/src/OffRoutePersistence.h"

#include <algorithm>
#include <cmath>

#include "engine/guidance/util/NaviGeo.h"

namespace navi {

namespace {

constexpr double kRad = 0.017453292519943295;

// Metres per degree of longitude at a latitude.
double EastMetresPerDegree(double lat) { return kNEMetresPerDegree * std::cos(lat * kRad); }

}  // namespace

void COffRoutePersistence::SpreadWindow::Add(uint32_t tick, double square) {
    m_samples[m_next] = Sample{tick, square};
    m_next = (m_next + 1) % kCapacity;
    if (m_size < kCapacity) ++m_size;
}

double COffRoutePersistence::SpreadWindow::Rms(uint32_t windowMs, int minCount) const {
    if (m_size == 0) return 0;
    const uint32_t newest = m_samples[(m_next + kCapacity - 1) % kCapacity].tick;
    double sum = 0;
    int n = 0;
    for (int i = 1; i <= m_size; ++i) {
        const Sample& s = m_samples[(m_next + kCapacity - i) % kCapacity];
        if (newest - s.tick > windowMs) break;  // also a tick that went back
        sum += s.square;
        ++n;
    }
    return n > 0 && n >= minCount ? std::sqrt(sum / n) : 0.0;
}

int COffRoutePersistence::AddFix(const _NE_Pos_t& pos, double speed, double course, uint32_t tick) {
    const uint32_t gap = tick - m_tick;
    if (static_cast<int32_t>(gap) > 0) m_driveTick += std::min(gap, kTrailGapMs);
    m_tick = tick;
    if (course < 0 || !(speed >= 0)) {
        m_count = 0;
        return 0;
    }
    if (m_count > 0) {
        const uint32_t gap = tick - m_trail[m_count - 1].tick;
        if (gap > kTrailGapMs) m_count = 0;  // also a tick that went back
    }
    if (m_count == kTrailFixes) {
        std::copy(m_trail + 1, m_trail + kTrailFixes, m_trail);
        --m_count;
    }
    TrailFix& f = m_trail[m_count++];
    f.pos = pos;
    f.east = speed * std::sin(course * kRad);
    f.north = speed * std::cos(course * kRad);
    f.tick = tick;
    f.early = !Learned();
    return m_count;
}

_NE_Pos_t COffRoutePersistence::TrailPos() const {
    if (m_count == 0) return _NE_Pos_t{0, 0};
    const TrailFix& newest = m_trail[m_count - 1];
    const double kx = EastMetresPerDegree(newest.pos.y), ky = kNEMetresPerDegree;
    // Each fix carried to the newest one's time along the velocities between
    // them (the mean of the two ends of every interval), as metres from the
    // newest fix.
    double sumEast = 0, sumNorth = 0, carryEast = 0, carryNorth = 0;
    for (int i = m_count - 1; i >= 0; --i) {
        if (i < m_count - 1) {
            const TrailFix& a = m_trail[i];
            const TrailFix& b = m_trail[i + 1];
            const double s = (b.tick - a.tick) / 1000.0;
            carryEast += (a.east + b.east) / 2 * s;
            carryNorth += (a.north + b.north) / 2 * s;
        }
        const TrailFix& f = m_trail[i];
        sumEast += (f.pos.x - newest.pos.x) * kx + carryEast;
        sumNorth += (f.pos.y - newest.pos.y) * ky + carryNorth;
    }
    return _NE_Pos_t{newest.pos.x + sumEast / m_count / kx, newest.pos.y + sumNorth / m_count / ky};
}

double COffRoutePersistence::Sigma(double accuracy) const {
    return std::max({accuracy, m_spread.Rms(kSpreadWindowMs), kFloorAccuracyMetres});
}

double COffRoutePersistence::TrailSigma(double accuracy) const {
    const double mean = Sigma(accuracy) / std::sqrt(static_cast<double>(std::max(1, m_count)));
    // The trails' spread only once it has been seen over a few trails: the
    // first trails it would learn may be those of a departure (a car that
    // turns off at its first manoeuvre, while its trails still held fixes of
    // the start and taught nothing), and each would raise the threshold the
    // next is held against.
    return std::max(mean, m_trailSpread.Rms(kTrailSpreadWindowMs, kLearnFixes));
}

double COffRoutePersistence::Threshold(double accuracy) const {
    return std::max(kMinThresholdMetres, kAccuracyFactor * TrailSigma(accuracy));
}

bool COffRoutePersistence::Judge(double fixMetres, double trailMetres, double accuracy) {
    const bool learned = Learned();
    const bool off = learned && trailMetres > Threshold(accuracy);
    // The spread of the fixes around the road the car is on; once it is
    // known, a fix beyond three times it (15 m at least) says more about the
    // receiver's bad moment than about its spread.
    Pending p{m_driveTick, -1, -1};
    if (!learned || fixMetres <= std::max(kMinThresholdMetres, 3 * Sigma(accuracy))) {
        if (!learned) {
            m_spread.Add(m_driveTick, fixMetres * fixMetres);
            ++m_seen;
        } else {
            p.fix = fixMetres * fixMetres;
        }
    }
    // The trails of the start would hold its worst on to the threshold for
    // as long as the window: they only teach the start.
    bool early = false;
    for (int i = 0; i < m_count; ++i) early = early || m_trail[i].early;
    // Nor does a trail beyond three times the trail's spread (15 m at
    // least) teach it: that is a car starting to leave the route. Learned,
    // the trails of a departure would raise the threshold faster than they
    // move away from the route, and it would never be passed.
    const bool ordinary = trailMetres <= std::max(kMinThresholdMetres, 3 * TrailSigma(accuracy));
    if (learned && m_count > 1 && !early && ordinary) p.trail = trailMetres * trailMetres;
    if (off) {
        // A departure: what its first seconds would have taught is no spread.
        m_pendingCount = 0;
        return true;
    }
    if (!learned) return false;
    // Taught once kConfirmFixes fixes more have kept to the route.
    m_pending[m_pendingCount++] = p;
    if (m_pendingCount > kConfirmFixes) {
        const Pending& q = m_pending[0];
        if (q.fix >= 0) m_spread.Add(q.driveTick, q.fix);
        if (q.trail >= 0) m_trailSpread.Add(q.driveTick, q.trail);
        std::copy(m_pending + 1, m_pending + m_pendingCount, m_pending);
        --m_pendingCount;
    }
    return false;
}

}  // namespace navi
