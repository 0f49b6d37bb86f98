#pragma once
// Off the route is decided on more than one fix. A single fix tens of metres
// off the road is ordinary GPS noise in a city; a car that really left its
// route stays off it and gets farther. Each fix's distance from the route is
// held against a threshold scaled by the accuracy of the fixes (the
// receiver's figure, or the spread of the recent fixes on the route when
// that is larger: receivers understate it); the car is off the route once
// kFixes fixes in a row lie beyond it. Engine thread only.
#include <cstdint>

namespace navi {

class COffRoutePersistence {
public:
    static constexpr double kMinThresholdMetres = 15.0;
    static constexpr double kAccuracyFactor = 3.0;
    static constexpr double kFloorAccuracyMetres = 3.0;
    static constexpr int kFixes = 2;
    // Fixes on the route whose spread is kept (a running mean of squares).
    static constexpr int kSpreadFixes = 20;

    // One fix offMetres from the route, with the receiver's accuracy in
    // metres (0: unknown). Returns whether the car is off the route.
    bool Judge(double offMetres, double accuracy);
    // The threshold a fix of that accuracy is held against.
    double Threshold(double accuracy) const;
    int Streak() const { return m_streak; }
    void Reset() { *this = COffRoutePersistence(); }
    // A new route: no fix lies off it yet (the spread of the receiver stays).
    void NewRoute() { m_streak = 0; }

private:
    int m_streak = 0;         // fixes in a row beyond the threshold
    double m_meanSquare = 0;  // of the distances of the fixes within it
    int m_samples = 0;
};

}  // namespace navi
