#pragma once
// CQVGeoSimplify: the squared distance from a point to a segment and
// Douglas-Peucker thinning of point lists (three values per point: x, y and
// a z carried along).
#include <cstdint>

namespace _tamor_framework {

class CQVDBBuffer;

class CQVGeoSimplify {
public:
    // Squared distance from P to the segment AB. Differences and products
    // are exact in 64 bits for points up to 2^31 apart (any two int32 points
    // are, except at the very ends of the range, which fall back to double).
    static double SegmentDistance2(int px, int py, int ax, int ay, int bx, int by);

    // Thin points of three int16 (ThinShortPoints) or three int32
    // (ThinIntPoints) in place: inner points closer than the tolerance (a
    // squared distance) to the simplified line go, the first and last stay.
    // count and byteSize are updated. 1 when the thinning ran; 0, with
    // nothing changed, for null points or buffer, count below 3, tolerance
    // below 1, a byteSize too small for count points, or no room in buffer
    // for one keep-flag per point.
    static int ThinShortPoints(int16_t* points, int& byteSize, int& count, int tolerance, CQVDBBuffer* buffer);
    static int ThinIntPoints(int32_t* points, int& byteSize, int& count, int tolerance, CQVDBBuffer* buffer);
};

}  // namespace _tamor_framework
