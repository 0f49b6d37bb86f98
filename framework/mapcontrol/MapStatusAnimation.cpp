/*
 * Turns a move of the map into constant accelerations per field, one set for each half of the
 * duration, and evaluates them at the elapsed time. AnimateTo and Fling first stop whatever runs,
 * then store start, target, coefficients and start tick. Step computes the values from the stored
 * start instead of adding to the last frame, so late or dropped frames do not change the path. It
 * also clamps the result and, at the target or the edge of the world, stops and posts the end
 * message.
 */
#include "framework/mapcontrol/MapStatusAnimation.h"

#include <algorithm>
#include <cmath>

#include "framework/mapcontrol/IVMapbaseInterface.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VMsg.h"

namespace _tamor_framework {

namespace {

// A coefficient this small means the quantity does not move.
constexpr double kStill = 1e-7;

bool Moves(double c) { return std::fabs(c) > kStill; }

// A non-negative float or double as an unsigned 32-bit value, saturating
// instead of overflowing.
uint32_t ToUnsigned(double v) {
    // The negated test sends NaN to 0 as well, which a plain v <= 0 would let through to the cast.
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(v);
}

}  // namespace

CMapStatusAnimation::CMapStatusAnimation()
    : m_owner(nullptr),
      m_duration(0),
      m_startTick(0),
      m_running(0),
      m_ax(0),
      m_ay(0),
      m_aLevel(0),
      m_aRotation(0),
      m_aOverlook(0),
      m_bx(0),
      m_by(0),
      m_bLevel(0),
      m_bRotation(0),
      m_bOverlook(0) {}

CMapStatusAnimation::~CMapStatusAnimation() { Reset(); }

// Posts nothing, so a move replaced by a new one announces no end. The coefficients must go back
// to zero because the start methods set just those of the quantities that move.
void CMapStatusAnimation::Stop() {
    m_running = 0;
    m_ax = m_ay = m_aLevel = m_aRotation = m_aOverlook = 0;
    m_bx = m_by = m_bLevel = m_bRotation = m_bOverlook = 0;
}

void CMapStatusAnimation::Finish() {
    Stop();
    _tamor_vi::CVMsg::PostMessage(kMapDrawMessage, kMapAnimationEnded, 0);
}

void CMapStatusAnimation::AnimateTo(const CMapStatus& current, const CMapStatus& target, unsigned int durationMs) {
    Stop();
    if (!m_owner) return;
    m_owner->OnResume();
    if (durationMs == 0) {
        CMapStatus applied = target;
        m_owner->SetMapStatus(applied, 0, 300);
        return;
    }
    const uint32_t T = std::max(durationMs, 100u);
    m_duration = T;
    m_start = current;
    m_target = target;

    // Rotation takes the short way round.
    if (std::fabs(m_target._Rotation - m_start._Rotation) > 180) {
        // One end is moved below zero so that the straight path is the short one: 350 to 10 runs
        // from -10 to 10, and 10 to 350 runs from 10 to -10. Step brings the result back into
        // 0..360.
        if (m_target._Rotation > 180)
            m_target._Rotation -= 360;
        else
            m_start._Rotation -= 360;
    }

    // Dividing by H covers half the change in half the time. For T = 100, H is 2500; a turn of 20
    // degrees gets 0.008 per ms², which makes 0.008 * 50² / 2 = 10 degrees after 50 ms.
    const double H = static_cast<double>(T) * T * 0.25;  // the squared half duration
    const double dx = m_target._CenterPt.x - m_start._CenterPt.x;
    const double dy = m_target._CenterPt.y - m_start._CenterPt.y;
    double e = 0;  // the level to fly over at, 0 for none
    if (Moves(dx) || Moves(dy)) {
        m_ax = dx / H;
        m_ay = dy / H;
        m_bx = -m_ax;
        m_by = -m_ay;
        // Moves in every direction may fly over: the larger magnitude.
        const uint32_t m = ToUnsigned(std::max(std::fabs(dx), std::fabs(dy)));
        const int side = std::max(m_start._WinRound.Width(), m_start._WinRound.Height());
        // Map units across three window sides at the start level: at level 15 with a side of 1920
        // pixels, 8 * 3 * 1920 = 46080. A shorter move goes direct.
        const float scale = std::pow(2.0f, 18.0f - m_start._Level) * 3.0f;
        const uint32_t threshold = ToUnsigned(static_cast<float>(side) * scale);
        if (m >= threshold) {
            e = m_owner->GetFitLevel(static_cast<int>(m_start._CenterPt.x), static_cast<int>(m_start._CenterPt.y),
                                     static_cast<int>(m_target._CenterPt.x), static_cast<int>(m_target._CenterPt.y));
        }
    }

    const double sl = m_start._Level, tl = m_target._Level;
    if (Moves(e) || tl != sl) {
        // A fit level above either end would give no dip, so the level then runs straight from
        // start to target.
        if (std::fabs(e) < kStill || e > tl || e > sl) {
            m_aLevel = (tl - sl) / H;
            m_bLevel = -m_aLevel;
        } else {
            // Down to e at half time, then back up to the target level.
            m_aLevel = 2 * (e - sl) / H;
            // Chosen so that the level is e at half time and tl at the end. From 15 over 5 back to
            // 15 in 1000 ms, H is 250000 and both coefficients are -0.00008: 15 - 0.00008 * 125000
            // = 5.
            m_bLevel = 2 * (m_aLevel + (tl - e) / H);
        }
    }
    if (m_target._Rotation != m_start._Rotation) {
        m_aRotation = (static_cast<double>(m_target._Rotation) - m_start._Rotation) / H;
        m_bRotation = -m_aRotation;
    }
    if (m_target._Overlooking != m_start._Overlooking) {
        m_aOverlook = (static_cast<double>(m_target._Overlooking) - m_start._Overlooking) / H;
        m_bOverlook = -m_aOverlook;
    }
    m_startTick = _tamor_vi::VGetTickCount();
    m_running = 1;
}

void CMapStatusAnimation::Fling(const CMapStatus& current, double fromX, double fromY, double toX, double toY,
                                unsigned int speed, unsigned int durationMs, int controlMode) {
    Stop();
    if (!m_owner || speed == 0) return;
    // Without a distance there is no direction, and c, a divisor below, would be zero. Stop has
    // run by now, so a refused fling still ends the previous motion.
    if (std::fabs(fromX - toX) <= kStill && std::fabs(fromY - toY) <= kStill) return;
    m_owner->OnResume();
    const uint32_t T = std::max(durationMs, 100u);
    m_duration = T;
    m_start = current;
    m_target = current;
    // In 64 bits: the 32-bit product would wrap beyond 65,535 ms.
    const double T2 = static_cast<double>(static_cast<uint64_t>(T) * T);

    const double c = std::sqrt((fromX - toX) * (fromX - toX) + (fromY - toY) * (fromY - toY));
    if (controlMode == MAP_CONTROL_MODE_LOOKAROUND) {
        if (c < kStill) return;
        // The sine of half the angle the window spans: 90 degrees at level 17, 45 at 18, 22.5 at
        // 19. W / (2 * s) is then the radius, in pixels, of the circle on which the window's width
        // is a chord.
        const double s = std::sin(1.5707963705062866 / std::pow(2.0, m_start._Level - 17.0));
        const int W = m_start._WinRound.Width();
        // Without a window (or at a level that leaves no angle) there is no
        // radius to turn on; the result would be infinite.
        if (W <= 0 || !(s > 0)) return;
        // The pixels covered at half the speed on average, as degrees on that circle. At level 18
        // with W = 1080 the radius is about 764 pixels, so 1000 pixels per second over 500 ms give
        // 250 pixels or about 18.8 degrees.
        const double k = (speed / 1000.0 * T * 0.5 * 360) / ((W / (2 * s)) * 6.2831854820251465);
        const double dRot = (fromX - toX) * k / c;
        const double dOv = (fromY - toY) * k / c;
        m_bRotation = -2 * dRot / T2;
        m_bOverlook = -2 * dOv / T2;
        m_target._Rotation = static_cast<float>(m_target._Rotation + dRot);
        m_target._Overlooking = static_cast<float>(m_target._Overlooking + dOv);
    } else {
        const float s = std::pow(2.0f, 18.0f - m_start._Level);
        m_ax = m_ay = 0;
        const double vx = (fromX - toX) * speed * s / (c * 1000);  // map units per ms
        const double vy = (fromY - toY) * speed * s / (c * 1000);
        m_bx = -vx / T;
        m_by = -vy / T;
        // Works out to vx * T / 2. At level 16, 1000 pixels per second are 4 map units per ms, so
        // 500 ms carry the centre 1000 units against the drag.
        m_target._CenterPt.x += vx * T + m_bx * T2 / 2;
        m_target._CenterPt.y += vy * T + m_by * T2 / 2;
    }
    // Start in the second half of a 2T animation: full speed at once,
    // at rest after T.
    m_startTick = _tamor_vi::VGetTickCount() - T;
    m_duration = 2 * T;
    m_running = 1;
}

void CMapStatusAnimation::Step(CMapStatus& status) {
    if (!m_running || !m_owner) return;
    // The unsigned difference stays right when the tick counter wraps, and when Fling put the
    // start tick before zero.
    const uint32_t t = _tamor_vi::VGetTickCount() - m_startTick;
    const uint32_t half = m_duration / 2;
    bool ended = false;
    if (t < half) {
        const double q = static_cast<double>(t) * t / 2;
        if (Moves(m_ax)) status._CenterPt.x = m_start._CenterPt.x + m_ax * q;
        if (Moves(m_ay)) status._CenterPt.y = m_start._CenterPt.y + m_ay * q;
        if (Moves(m_aLevel)) status._Level = static_cast<float>(m_start._Level + m_aLevel * q);
        if (Moves(m_aRotation)) status._Rotation = static_cast<float>(m_start._Rotation + m_aRotation * q);
        if (Moves(m_aOverlook)) status._Overlooking = static_cast<float>(m_start._Overlooking + m_aOverlook * q);
    } else if (t < m_duration) {
        const double d = t - half;
        const double g = d * d / 2;
        const double h = static_cast<double>(half) * half / 2;
        // The start, the way of the first half, the way at the half-time speed of -half * b, and
        // the deceleration. A fling has a = 0 and so leaves m_start at full speed.
        auto second = [&](double start, double a, double b) { return start + h * a - d * half * b + g * b; };
        if (Moves(m_bx)) status._CenterPt.x = second(m_start._CenterPt.x, m_ax, m_bx);
        if (Moves(m_by)) status._CenterPt.y = second(m_start._CenterPt.y, m_ay, m_by);
        if (Moves(m_bRotation))
            status._Rotation = static_cast<float>(second(m_start._Rotation, m_aRotation, m_bRotation));
        if (Moves(m_bOverlook))
            status._Overlooking = static_cast<float>(second(m_start._Overlooking, m_aOverlook, m_bOverlook));
        if (Moves(m_bLevel)) {
            const double sl = m_start._Level;
            // A direct path keeps its speed through half time; a fly-over
            // turns back up from the bottom of its dip.
            if (m_bLevel == -m_aLevel)
                status._Level = static_cast<float>(sl + h * m_aLevel + d * half * m_aLevel + g * m_bLevel);
            else
                status._Level = static_cast<float>(sl + h * m_aLevel - d * half * m_aLevel + g * m_bLevel);
        }
    } else {
        status._CenterPt.x = m_target._CenterPt.x;
        status._CenterPt.y = m_target._CenterPt.y;
        status._Level = m_target._Level;
        status._Rotation = m_target._Rotation;
        status._Overlooking = m_target._Overlooking;
        Finish();
        ended = true;
    }

    // One copy serves both the test and the clamp, so they agree even if the limits change
    // meanwhile.
    const tagMapStatusLimits limits = CMapStatusLimits::Get();
    const bool outside = status._CenterPt.x < limits.xMin || status._CenterPt.x > limits.xMax ||
                         status._CenterPt.y < limits.yMin || status._CenterPt.y > limits.yMax;
    // The end was announced already; the edge says it once.
    if (outside && !ended) Finish();
    CMapStatusLimits::Clamp(status, limits);
    if (status._Rotation > 360)
        status._Rotation -= 360;
    else if (status._Rotation < 0)
        status._Rotation += 360;
}

}  // namespace _tamor_framework
