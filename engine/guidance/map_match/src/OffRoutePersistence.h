#pragma once
// Off the route is decided on more than one fix. A single fix tens of metres
// off the road is ordinary GPS noise in a city; a car that really left its
// route stays off it and gets farther.
//
// The receiver's course and speed are far steadier than its position: they
// carry the last fixes forward to the time of the newest one, and the mean of
// those carried positions (the trail) places the car with the noise of one
// fix divided by the square root of their number, without lagging behind a
// car that just turned off. The trail's distance from the route is held
// against a threshold scaled by the accuracy of that mean (the receiver's
// figure, or the spread of the recent fixes on the route when that is
// larger: receivers understate it), or by the spread of the trail itself on
// the route when that is larger (the errors of a receiver that wander
// slowly do not average out; a trail beyond three times that spread, a
// departure beginning, teaches nothing); the car is off the route once the
// trail lies beyond it. Until the spread of the fixes on the route has been
// seen over a few fixes, the trail judges nothing: a receiver's own figure
// is often far better than its real noise, and one fix's evidence is no
// departure. Both spreads follow the last seconds of the drive, not all of
// it: a bad start (a receiver still settling, far off the road) is
// forgotten once its fixes have left the window. Seconds the car stands
// (or the receiver is out) count as no more than a gap of the trail: the
// spread seen before a stop still holds after it, and the fixes of a car
// that drives off into a side road after a stop do not become the spread
// the threshold is taken from. Engine thread only.
#include <cstdint>

#include "engine/guidance/navi_control/NaviEngineRecords.h"

namespace navi {

class COffRoutePersistence {
public:
    static constexpr double kMinThresholdMetres = 15.0;
    // Threshold in standard deviations of the trail's mean (one coordinate).
    static constexpr double kAccuracyFactor = 4.5;
    static constexpr double kFloorAccuracyMetres = 3.0;
    // The fixes on the route of the last this many ms give their spread.
    static constexpr uint32_t kSpreadWindowMs = 20000;
    // Fixes whose spread is seen before the trail may judge; every one of
    // them counts, however far off (the receiver's figure cannot yet tell
    // a bad moment from its ordinary spread).
    static constexpr int kLearnFixes = 10;
    // The trails on the route of the last this many ms give their spread:
    // longer than a trail, whose neighbours share most of their fixes. Only
    // trails without a fix of the start count.
    static constexpr uint32_t kTrailSpreadWindowMs = 30000;
    // Fixes carried forward into the trail.
    static constexpr int kTrailFixes = 16;
    // A longer gap between fixes, or a fix without a course, starts a new
    // trail: what the car did in between is not known.
    static constexpr uint32_t kTrailGapMs = 3000;
    // Once the spread is learned, what a fix and its trail would teach is
    // taught only when this many fixes more have kept to the route: the
    // first seconds of a departure look like the spread, and taught at once
    // they raised the threshold as fast as the car moved away (after a stop,
    // or soon after the start, with few seconds of the spread seen).
    static constexpr int kConfirmFixes = 5;

    // A new GPS fix: position, speed (m/s), course (degrees; negative:
    // unknown) and tick (ms). Returns the number of fixes in the trail.
    int AddFix(const _NE_Pos_t& pos, double speed, double course, uint32_t tick);
    // Where the trail places the car at the newest fix's time.
    _NE_Pos_t TrailPos() const;
    int TrailCount() const { return m_count; }
    // Forgets the trail (a fix that is no measurement of the position).
    void DropTrail() { m_count = 0; }

    // The newest fix lies fixMetres from the route and the trail trailMetres,
    // with the receiver's accuracy in metres (0: unknown). Returns whether
    // the car is off the route.
    bool Judge(double fixMetres, double trailMetres, double accuracy);
    // The accuracy of one fix: the receiver's, the spread seen, a floor.
    double Sigma(double accuracy) const;
    // The accuracy of the trail: that of its mean, or its spread seen.
    double TrailSigma(double accuracy) const;
    // The threshold the trail's distance is held against.
    double Threshold(double accuracy) const;
    // Everything forgotten (a new receiver). A new route keeps it all: the
    // trail and the spread of the receiver do not depend on the route.
    void Reset() { *this = COffRoutePersistence(); }
    // Whether the spread has been seen long enough for the trail to judge.
    bool Learned() const { return m_seen >= kLearnFixes; }

private:
    // Squared distances with their ticks, the newest kCapacity of them.
    class SpreadWindow {
    public:
        void Add(uint32_t tick, double square);
        // The root mean square of those within windowMs before the newest;
        // 0 when there are fewer than minCount.
        double Rms(uint32_t windowMs, int minCount = 1) const;

    private:
        static constexpr int kCapacity = 256;
        struct Sample {
            uint32_t tick;
            double square;
        };
        Sample m_samples[kCapacity] = {};
        int m_next = 0;  // where the next one goes
        int m_size = 0;
    };

    struct TrailFix {
        _NE_Pos_t pos;
        double east, north;  // velocity, m/s
        uint32_t tick;
        bool early;  // came before the spread was learned
    };

    // What a fix and its trail would teach, until it is confirmed.
    struct Pending {
        uint32_t driveTick;
        double fix;    // squared; negative: teaches nothing
        double trail;  // squared; negative: teaches nothing
    };
    static constexpr int kPendingCapacity = kConfirmFixes + 1;

    SpreadWindow m_spread;               // distances of the fixes on the route
    SpreadWindow m_trailSpread;          // distances of the trails on the route
    int m_seen = 0;                      // fixes seen, up to kLearnFixes
    uint32_t m_tick = 0;                 // of the newest fix
    // The time the car drove, gaps between fixes counted up to
    // kTrailGapMs: the spreads' windows run on it.
    uint32_t m_driveTick = 0;
    TrailFix m_trail[kTrailFixes] = {};  // oldest first
    int m_count = 0;
    Pending m_pending[kPendingCapacity] = {};  // oldest first
    int m_pendingCount = 0;
};

}  // namespace navi
