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

    // The ranges still to split, on a stack of our own: a recursion would be
    // as deep as the list is long for a line that bends at every point.
    std::vector<std::pair<int, int>> pending;
    pending.emplace_back(0, count - 1);
    while (!pending.empty()) {
        auto [first, last] = pending.back();
        pending.pop_back();
        if (last - first < 2) continue;
        const int ax = points[first * kStride], ay = points[first * kStride + 1];
        const int bx = points[last * kStride], by = points[last * kStride + 1];
        int64_t best = -1;
        int split = first;
        for (int i = first + 1; i < last; ++i) {
            int64_t d = Truncated(
                CQVGeoSimplify::SegmentDistance2(points[i * kStride], points[i * kStride + 1], ax, ay, bx, by));
            if (d > best) {
                best = d;
                split = i;
            }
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
    const int64_t abx = int64_t{bx} - ax, aby = int64_t{by} - ay;
    const int64_t apx = int64_t{px} - ax, apy = int64_t{py} - ay;
    const int64_t bpx = int64_t{px} - bx, bpy = int64_t{py} - by;
    if (!Small(abx) || !Small(aby) || !Small(apx) || !Small(apy) || !Small(bpx) || !Small(bpy))
        return SegmentDistance2Wide(px, py, ax, ay, bx, by);
    const int64_t l = abx * abx + aby * aby;
    const int64_t pa = apx * apx + apy * apy;
    if (l == 0) return static_cast<double>(pa);
    const double t = static_cast<double>(apx * abx + apy * aby) / static_cast<double>(l);
    if (t > 1 || t < 0) {
        const int64_t pb = bpx * bpx + bpy * bpy;
        return static_cast<double>(pa < pb ? pa : pb);
    }
    const double c = static_cast<double>(abx * apy - aby * apx);
    return c * c / static_cast<double>(l);
}

int CQVGeoSimplify::ThinShortPoints(int16_t* points, int& byteSize, int& count, int tolerance, CQVDBBuffer* buffer) {
    return Thin(points, byteSize, count, tolerance, buffer);
}

int CQVGeoSimplify::ThinIntPoints(int32_t* points, int& byteSize, int& count, int tolerance, CQVDBBuffer* buffer) {
    return Thin(points, byteSize, count, tolerance, buffer);
}

}  // namespace _tamor_framework
