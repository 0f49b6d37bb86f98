/*
 * Records each status change and fit-level request, and measures the fit level against the status
 * last copied in.
 */
#include "devkit/map/StandInMapControl.h"

#include "framework/mapcontrol/FitLevel.h"

namespace tamor_devkit {

using namespace _tamor_framework;

int CStandInMapControl::SetMapStatus(CMapStatus& status, int animate, unsigned int durationMs) {
    ++setStatusCalls;
    lastAnimate = animate;
    lastDuration = durationMs;
    current = status;
    return 1;
}

float CStandInMapControl::GetFitLevel(int left, int top, int right, int bottom) {
    ++fitLevelCalls;
    fitRect[0] = left;
    fitRect[1] = top;
    fitRect[2] = right;
    fitRect[3] = bottom;
    // The window and level come from current, so a status must be set before the answer means
    // anything.
    return CalcFitLevel(left, top, right, bottom, current._WinRound, mode, CMapStatusLimits::Get(), current._Level);
}

}  // namespace tamor_devkit
