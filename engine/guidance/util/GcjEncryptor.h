#pragma once
// WGS-84 -> GCJ-02, the datum of the map and route data.

namespace navi {

struct dpoint_t {
    double x;
    double y;
};

// The forward datum transform. It holds no state: the scratch values of a
// conversion live on the caller's stack, so one instance (or many) may be used
// from any number of threads and a result depends only on its input.
class GcjEncryptor {
public:
    enum { kOk = 0, kNullOutput = -1, kOutsideArea = -2 };

    // 0, or -2 when the point lies outside the transform's area (longitude
    // 72.004 .. 137.8347, latitude 0.8293 .. 55.8271). Outputs are written
    // only on success.
    int encrypt(double lon, double lat, double& outLon, double& outLat) const;
    // As above; -1 when out is null. in and out may be the same point.
    int encrypt(const dpoint_t& in, dpoint_t* out) const;

    // The engine's shared instance.
    static const GcjEncryptor& Instance();
};

// The transform itself; with limitArea false it also evaluates any finite
// point beyond the area (the inverse search steps over the border near the
// edges).
int GcjTransform(double lon, double lat, bool limitArea, double* outLon, double* outLat);

// The transform's derivatives at a point, without its fixed-point grid:
// j[0] = d(out lon)/d(lon, lat), j[1] = d(out lat)/d(lon, lat), given the
// offsets (out - in, degrees) the transform gave there. What the inverse
// steps by.
void GcjJacobian(double lon, double lat, double offLon, double offLat, double j[2][2]);

}  // namespace navi
