#include "engine/guidance/map_match/src/OffRoutePersistence.h"

#include <algorithm>
#include <cmath>

namespace navi {

double COffRoutePersistence::Threshold(double accuracy) const {
    const double spread = m_samples > 0 ? std::sqrt(m_meanSquare) : 0.0;
    const double sigma = std::max({accuracy, spread, kFloorAccuracyMetres});
    return std::max(kMinThresholdMetres, kAccuracyFactor * sigma);
}

bool COffRoutePersistence::Judge(double offMetres, double accuracy) {
    if (offMetres > Threshold(accuracy)) {
        ++m_streak;
    } else {
        m_streak = 0;
        // The spread of the fixes around the road the car is on.
        const int n = std::min(m_samples + 1, kSpreadFixes);
        m_meanSquare += (offMetres * offMetres - m_meanSquare) / n;
        m_samples = n;
    }
    return m_streak >= kFixes;
}

}  // namespace navi
