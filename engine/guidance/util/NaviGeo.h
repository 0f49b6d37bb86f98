#pragma once
// The engine's geodesy kit: distances, bearings, angle arithmetic, projection
// onto polylines, walking a polyline and rectangle tests. Positions are
// degrees. The fast forms (planar 1e-5 degree units, bit-level roots) serve
// the per-fix matching loops and the route search, whose thresholds are stated
// in these units.
#include "engine/guidance/navi_control/NaviEngineRecords.h"

namespace navi {

// The sphere the engine measures on: NE_GetGeoDistance turns chords into arcs
// with this diameter, so one degree of latitude is kNEMetresPerDegree metres
// to the engine. Whatever hands the engine positions placed in metres (test
// routes, tracks, search bands) turns metres into degrees with this value.
constexpr double kNEEarthDiameter = 12742001.5798544;
constexpr double kNEMetresPerDegree = kNEEarthDiameter * 3.14159265358979323846 / 360.0;

// Great-circle (chord) distance in metres.
double NE_GetGeoDistance(const _NE_Pos_t* a, const _NE_Pos_t* b);
// Planar distance in 1e-5 degree units with the longitude scaled by the cosine
// of the mean latitude; the factor 1.1119104 multiplies the sum of squares.
double NE_GetFastDistance(const _NE_Pos_t* a, const _NE_Pos_t* b);
// Planar distance in 1e-5 degree units without latitude correction.
double NE_GetPlaneDistance(const _NE_Pos_t* a, const _NE_Pos_t* b);
// Distance of two integer points {x, y} by the fast square root.
float NE_GetPointDistance(const int* a, const int* b);
// Bit-level approximation of the square root.
float NE_FastSqrt(float v);

// Bearing from one position to another on raw degrees, 0 north, clockwise,
// in [0, 360]; 0 for identical positions.
double NE_GetBearing(const _NE_Pos_t* from, const _NE_Pos_t* to);

// To [0, 360] (360 itself stays).
void NE_NormalizeAngle(double* a);
// To [0, 359].
void NE_NormalizeAngleInt(int* a);
// Normalised, then folded to 0..180.
void NE_FoldAngle(int* a);
// Difference of two headings, 0..180 for inputs in [0, 360].
double NE_GetAngleDiff(double a, double b);
int NE_GetAngleDiffInt(int a, int b);

// Projects p onto segment AB (planar, 1e-5 degree units). Returns 0 with the
// foot inside, -1 before A (foot A), 1 past B (foot B); outDist is in 1e-5
// degree units.
int NE_ProjectPosToSegment(const _NE_Pos_t* p, const _NE_Pos_t* a, const _NE_Pos_t* b, _NE_Pos_t* outFoot,
                           double* outDist);

// Projects p onto the nearest segment of a polyline of at least two points;
// returns that segment's code. outDistAlong and outDistInSeg are fast
// distances. -1 with the outputs untouched for fewer than two points.
int NE_ProjectPosToShape(const _NE_Pos_t* p, const _NE_Pos_t* shape, int count, _NE_Pos_t* outFoot,
                         double* outMinDist, int* outSegIdx, double* outDistAlong, double* outDistInSeg);

// The position dist metres along a polyline (great-circle segment lengths).
// 1 inside; past the end the last point with 1 when dist < nominalLength,
// else 0; 0 for an empty shape.
int NE_GetPosOnShapeByDist(double nominalLength, const _NE_Pos_t* shape, int count, double dist, _NE_Pos_t* outPos,
                           int* outSegIdx, double* outSegStartDist, double* outOffset);

// Touching rectangles count as meeting.
bool NE_IsRectExIntersect(const _NE_Rect_Ex_t* a, const _NE_Rect_Ex_t* b);
// Rectangles with top = smallest y, bottom = largest y; they meet unless a gap
// of at least 1e-7 degree separates them in x or in y.
bool NE_IsRectIntersect(const _NE_Rect_t* a, const _NE_Rect_t* b);

}  // namespace navi
