#pragma once
// CMapStatusAnimation: moves the map control's status towards a target over
// a duration with a symmetric ease-in/ease-out (constant acceleration for
// the first half, the opposite for the second), zooming out on the way when
// the move is long (fly-over), and runs the decelerating fling that follows
// a drag. The control owns one and steps it once per drawn frame.
//
// Times are VGetTickCount milliseconds (the process clock), so a manual
// clock steps it exactly. Starting, stopping and stepping happen on the
// thread that draws the frames; it takes no lock of its own.
#include <cstdint>

#include "framework/mapcontrol/MapStatus.h"

namespace _tamor_framework {

class IVMapbaseInterface;

class CMapStatusAnimation {
public:
    CMapStatusAnimation();
    virtual ~CMapStatusAnimation();

    // The control that resumes drawing, applies a status without animation
    // and answers the fit level; set once by the control.
    void SetOwner(IVMapbaseInterface* owner) { m_owner = owner; }

    // Starts an animation from current to target over durationMs (0: the
    // owner applies the target at once; 1 to 99 run for 100 ms).
    void AnimateTo(const CMapStatus& current, const CMapStatus& target, unsigned int durationMs);
    // Starts a fling: the drag from (fromX, fromY) to (toX, toY) at speed
    // pixels per second decelerates to rest over durationMs. In control
    // modes 1 and 2 the points are map offsets from the centre and the
    // centre moves; in mode 3 they are screen pixels and rotation and
    // overlook turn.
    void Fling(const CMapStatus& current, double fromX, double fromY, double toX, double toY, unsigned int speed,
               unsigned int durationMs, int controlMode);
    // Writes the animated values for the present time into status, and the
    // target's at the end (posting message 39 (100, 0)).
    void Step(CMapStatus& status);

    void Stop();
    int IsRunning() const { return m_running; }
    void Reset() { Stop(); }

    // For tests and diagnostics.
    const CMapStatus& GetStart() const { return m_start; }
    const CMapStatus& GetTarget() const { return m_target; }
    unsigned int GetDuration() const { return m_duration; }

private:
    // Stops and posts 39 (100, 0).
    void Finish();

    IVMapbaseInterface* m_owner;
    CMapStatus m_start;
    CMapStatus m_target;
    uint32_t m_duration;
    uint32_t m_startTick;
    int m_running;
    // Accelerations in units per ms²: first half, then second half; x, y,
    // level, rotation, overlook.
    double m_ax, m_ay, m_aLevel, m_aRotation, m_aOverlook;
    double m_bx, m_by, m_bLevel, m_bRotation, m_bOverlook;
};

}  // namespace _tamor_framework
