#pragma once
// The level at which a rectangle of map units fits the window, by control
// mode: mode 1 halves the rectangle until it fits a quarter of the window
// less a margin, mode 2 takes the logarithm, mode 3 always answers its
// lowest level. The map control's GetFitLevel answers this for its current
// status, mode and limits.
#include "framework/mapcontrol/MapStatus.h"
#include "vi/vos/vbase/VRect.h"

namespace _tamor_framework {

// left, top, right, bottom in map units; window in pixels. A rectangle
// without width or height answers currentLevel.
float CalcFitLevel(int left, int top, int right, int bottom, const _tamor_vi::CVRect& window, int mode,
                   const tagMapStatusLimits& limits, float currentLevel);

}  // namespace _tamor_framework
