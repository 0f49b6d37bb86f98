#include "framework/mapdata/QVGeoSimplify.h"

#include <cstring>
#include <utility>
#include <vector>

#include "framework/mapdata/QVDBBuffer.h"

namespace _tamor_framework {

namespace {

constexpr int64_t kExact = int64_t{1} << 31;  // below this, two products add up within int64

bool Small(int64_t d) { return d > -kExact && d < kExact; }

// The squared distance in double for the few point pairs whose differences
// reach 2^31: no overflow, a rounding of the last bits.
double SegmentDistance2Wide(double px, double py, double ax, double ay, double bx, double by) {
    double l = (ax - bx) * (ax - bx) + (ay - by) * (ay - by);
    double pa = (px - ax) * (px - ax) + (py - ay) * (py - ay);
    if (l == 0) return pa;
    double t = ((px - ax) * (bx - ax) + (py - ay) * (by - ay)) / l;
    if (t > 1 || t < 0) {
        double pb = (px - bx) * (px - bx) + (py - by) * (py - by);
        return pa < pb ? pa : pb;
    }
    double c = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
    return c * c / l;
}

// A segment for many distance queries, exact in 64 bits for every point
// whose differences to both ends stay below 2^31 (checked by the caller).
struct Segment {
    Segment(int64_t ax, int64_t ay, int64_t bx, int64_t by)
        : ax(ax), ay(ay), bx(bx), by(by), abx(bx - ax), aby(by - ay), l(abx * abx + aby * aby) {}

    double Distance2(int64_t px, int64_t py) const {
        const int64_t apx = px - ax, apy = py - ay;
        const int64_t pa = apx * apx + apy * apy;
        if (l == 0) return static_cast<double>(pa);
        // t = dot / l, outside [0, 1] exactly when these hold.
        const int64_t dot = apx * abx + apy * aby;
        if (dot > l || dot < 0) {
            const int64_t bpx = px - bx, bpy = py - by;
            const int64_t pb = bpx * bpx + bpy * bpy;
            return static_cast<double>(pa < pb ? pa : pb);
        }
        const double c = static_cast<double>(abx * apy - aby * apx);
        return c * c / static_cast<double>(l);
    }

    int64_t ax, ay, bx, by, abx, aby, l;
};

// The squared distance truncated to an integer, as the thinning compares it;
// a value beyond the int64 range is held at its top.
int64_t Truncated(double d) { return d >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(d); }

template <typename T>
int Thin(T* points, int& byteSize, int& count, int tolerance, CQVDBBuffer* buffer) {
    constexpr int kStride = 3;
    constexpr int kPointBytes = kStride * static_cast<int>(sizeof(T));
    if (!points || !buffer || count < 3 || tolerance < 1 || byteSize <= 0) return 0;
    if (static_cast<long long>(byteSize) < static_cast<long long>(count) * kPointBytes) return 0;
    unsigned char* keep = buffer->Reserve(static_cast<unsigned int>(count));
    if (!keep) return 0;
    std::memset(keep, 1, static_cast<std::size_t>(count));

    // Points within +-2^30 (all of them for int16) are never 2^31 apart:
    // the exact 64-bit segment serves every query.
    bool exact = sizeof(T) <= 2;
    if (!exact) {
        exact = true;
        for (int i = 0; i < count * kStride && exact; i += kStride)
            exact = Small(int64_t{points[i]} * 2) && Small(int64_t{points[i + 1]} * 2);
    }

    // The ranges still to split, on a stack of our own: a recursion would be
    // as deep as the list is long for a line that bends at every point.
    std::vector<std::pair<int, int>> pending;
    pending.emplace_back(0, count - 1);
    while (!pending.empty()) {
        const int first = pending.back().first, last = pending.back().second;
        pending.pop_back();
        if (last - first < 2) continue;
        const int ax = points[first * kStride], ay = points[first * kStride + 1];
        const int bx = points[last * kStride], by = points[last * kStride + 1];
        // The farthest inner point; the earliest of equal distances wins.
        int64_t best = -1;
        int split = first;
        auto scan = [&](auto distance2) {
            for (int i = first + 1; i < last; ++i) {
                const int64_t d = Truncated(distance2(points[i * kStride], points[i * kStride + 1]));
                if (d > best) {
                    best = d;
                    split = i;
                }
            }
        };
        if (exact) {
            const Segment segment(ax, ay, bx, by);
            scan([&segment](int px, int py) { return segment.Distance2(px, py); });
        } else {
            scan([=](int px, int py) { return CQVGeoSimplify::SegmentDistance2(px, py, ax, ay, bx, by); });
        }
        if (best < tolerance) {
            std::memset(keep + first + 1, 0, static_cast<std::size_t>(last - first - 1));
        } else {
            pending.emplace_back(split, last);
            pending.emplace_back(first, split);
        }
    }

    int kept = 0;
    for (int i = 0; i < count; ++i) {
        if (!keep[i]) continue;
        if (kept != i) std::memmove(points + kept * kStride, points + i * kStride, kPointBytes);
        ++kept;
    }
    count = kept;
    byteSize = kept * kPointBytes;
    return 1;
}

}  // namespace

double CQVGeoSimplify::SegmentDistance2(int px, int py, int ax, int ay, int bx, int by) {
    if (!Small(int64_t{bx} - ax) || !Small(int64_t{by} - ay) || !Small(int64_t{px} - ax) || !Small(int64_t{py} - ay) ||
        !Small(int64_t{px} - bx) || !Small(int64_t{py} - by))
        return SegmentDistance2Wide(px, py, ax, ay, bx, by);
    return Segment(ax, ay, bx, by).Distance2(px, py);
}

int CQVGeoSimplify::ThinShortPoints(int16_t* points, int& byteSize, int& count, int tolerance, CQVDBBuffer* buffer) {
    return Thin(points, byteSize, count, tolerance, buffer);
}

int CQVGeoSimplify::ThinIntPoints(int32_t* points, int& byteSize, int& count, int tolerance, CQVDBBuffer* buffer) {
    return Thin(points, byteSize, count, tolerance, buffer);
}

}  // namespace _tamor_framework
