#include "app/guide/QNaviMath.h"

#include <cmath>

namespace {

// Sixteen sectors of 22.5 degrees from north; each pair around a compass
// point shares its direction.
constexpr int kSectorDirection[16] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 0};

}  // namespace

int QNaviMath::calcNaviDirection(float heading) {
    if (!std::isfinite(heading)) return -1;
    double h = std::fmod(static_cast<double>(heading), 360.0);
    if (h < 0) h += 360.0;
    if (h >= 360.0) h = 0;  // a tiny negative heading rounds up to 360
    const int index = static_cast<int>(std::trunc(h * 16.0 / 360.0));
    if (index < 0 || index > 15) return -1;
    return kSectorDirection[index];
}
