#include "framework/mapcontrol/FitLevel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace _tamor_framework {

namespace {

// Halvings (shift right by one) that bring extent to at most limit. An
// extent that reaches 0 stops there, so a window smaller than its margin
// cannot make the count run for ever.
int Halvings(int64_t extent, int64_t limit) {
    int n = 0;
    while (extent > limit && extent > 0) {
        extent >>= 1;
        ++n;
    }
    return n;
}

// A float level as an integer; a window that gives no finite logarithm
// counts as the lowest level.
int Truncate(float v) {
    if (!(v > -1000.0f)) return -1000;
    if (v > 1000.0f) return 1000;
    return static_cast<int>(v);
}

}  // namespace

float CalcFitLevel(int left, int top, int right, int bottom, const _tamor_vi::CVRect& window, int mode,
                   const tagMapStatusLimits& limits, float currentLevel) {
    if (left == right || top == bottom) return currentLevel;
    const int64_t g = std::llabs(static_cast<int64_t>(right) - left);
    const int64_t h = std::llabs(static_cast<int64_t>(bottom) - top);
    const int W = window.Width(), H = window.Height();
    switch (mode) {
        case MAP_CONTROL_MODE_LOOKAROUND:
            return static_cast<float>(limits.levelMin);
        case MAP_CONTROL_MODE_CLOSEUP: {
            const float ln2 = std::log(2.0f);
            const float a = std::log(static_cast<float>(W) / static_cast<float>(g));
            const float b = std::log(static_cast<float>(H - 20) / static_cast<float>(h));
            const int la = Truncate(a / ln2 + 18);
            const float lb = b / ln2 + 18;
            int r = Truncate(std::min(static_cast<float>(la), lb));
            r = std::clamp(r, 17, 22);
            return static_cast<float>(r);
        }
        case MAP_CONTROL_MODE_MAP: {
            const int hx = Halvings(g, (W - 20) / 4);
            const int hy = Halvings(h, (H - 20) / 4);
            int r = 20 - std::max(hx, hy);
            r = std::max(limits.levelMin, std::min(limits.levelMax, r));
            return static_cast<float>(r);
        }
        default:
            return 20.0f;
    }
}

}  // namespace _tamor_framework
