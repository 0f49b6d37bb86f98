#pragma once
// WGS-84 <-> GCJ-02 for the generator's OpenStreetMap export. The model is
// laid out in GCJ-02 (the datum of the route data); OSM wants WGS-84.
namespace tamor_datagen {

// The published WGS-84 -> GCJ-02 transform; false outside its area.
bool GcjFromWgs(double lon, double lat, double* outLon, double* outLat);
// Its inverse by fixed-point iteration; false outside the area.
bool WgsFromGcj(double lon, double lat, double* outLon, double* outLat);

}  // namespace tamor_datagen
