#pragma once
// Conversion between the coordinate systems in use: "wgs84ll" (GPS),
// "gcj02ll" (map and route data, every position inside the engine), "wz09ll"
// (online services) and "wz09mc" (its Mercator plane, the map's integer
// plane). Every function is re-entrant.
#include "engine/guidance/util/GcjEncryptor.h"

namespace navi {

// 0 when name begins with "wgs84", "gcj02" or "wz09" and ends in "ll" or
// "mc"; -1 otherwise (null included).
int NE_IsCoordTypeValid(const char* name);

// Converts (x, y) from one named system to another: 0, or -1 (outputs left
// untouched) for an unknown name, a point outside the datum transform's area
// or an inverse that does not converge.
int NE_CoordTransform(const char* fromType, const char* toType, double x, double y, double* outX, double* outY);

// GCJ-02 -> WGS-84 by inverting the forward transform: 0, or -1 when no
// WGS-84 point maps within 1e-6 degree of the input. forwardSteps, when
// given, receives the number of forward transforms evaluated (three inside
// the area).
int NE_GcjToWgs(const dpoint_t* in, dpoint_t* out, int* forwardSteps = nullptr);

// GCJ-02 <-> wz09 (degrees): -1 when out is null, else 0; in == out is fine.
int NE_GcjToWz09(const dpoint_t* in, dpoint_t* out);
int NE_Wz09ToGcj(const dpoint_t* in, dpoint_t* out);

// wz09 degrees <-> its Mercator plane.
void NE_LLToMC(dpoint_t* out, const dpoint_t* in);
void NE_MCToLL(dpoint_t* out, const dpoint_t* in);

}  // namespace navi
