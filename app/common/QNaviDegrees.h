#pragma once
// Positions in the engine's records, the search results and the favourites
// are whole 1e-5 degrees; the map and the location services speak degrees.

namespace qnavi {

inline constexpr double kDegreeUnitsPerDegree = 100000.0;

// Degrees of a value in 1e-5 degree.
constexpr double degreesFromUnits(double units) { return units / kDegreeUnitsPerDegree; }
// The value in 1e-5 degree of degrees, cut toward zero.
constexpr int unitsFromDegrees(double degrees) { return static_cast<int>(degrees * kDegreeUnitsPerDegree); }

}  // namespace qnavi
