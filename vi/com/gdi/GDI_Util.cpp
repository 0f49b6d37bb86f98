/*
 * Clips rectangles, blits and lines with integer coordinates. GDI_ClipBlt rejects blits that miss
 * a bitmap through GDI_IntersectRect, then lets ClipAxis find one common range of offsets per axis
 * and applies it to both rectangles. GDI_ClipLine and GDI_ClipPolyline share ClipLine64, which
 * moves outside end points onto the rectangle one side at a time; the polyline version first
 * scales everything by 256. Intermediate values are 64-bit, and results are written out only on
 * success.
 */
#include "vi/com/gdi/GDI_Util.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "vi/vos/vsi/VMem.h"

namespace _tamor_vi {

// Each output field depends only on the same field of the inputs, so out may be a or b itself.
int GDI_IntersectRect(const GDI_RECT* a, const GDI_RECT* b, GDI_RECT* out) {
    if (!a || !b || !out) return 0;
    if (a->left > b->right || b->left > a->right || a->top > b->bottom || b->top > a->bottom) return 0;
    out->left = std::max(a->left, b->left);
    out->top = std::max(a->top, b->top);
    out->right = std::min(a->right, b->right);
    out->bottom = std::min(a->bottom, b->bottom);
    return 1;
}

namespace {

// One axis of a blit: the offsets [i0, i1) along the requested extent that
// are inside both bitmaps.
bool ClipAxis(long long s0, long long s1, long long d0, long long d1, long long sb0, long long sb1, long long db0,
              long long db1, long long* i0, long long* i1) {
    // For a destination start of -10, a source start of -3, extent 40 and bounds 0 to 100, i0 =
    // max(0, 3, 10) = 10 and i1 = min(40, 103, 110) = 40: source 7 lands on destination 0.
    long long extent = std::min(s1 - s0, d1 - d0);
    *i0 = std::max({0LL, sb0 - s0, db0 - d0});
    *i1 = std::min({extent, sb1 - s0, db1 - d0});
    // Strict, so rectangles that merely touch their bounds, which GDI_IntersectRect accepts, are
    // refused here.
    return *i1 > *i0;
}

}  // namespace

int GDI_ClipBlt(const GDI_RECT* src, const GDI_RECT* dst, const GDI_RECT* srcBounds, const GDI_RECT* dstBounds,
                GDI_RECT* outSrc, GDI_RECT* outDst) {
    if (!src || !dst || !srcBounds || !dstBounds || !outSrc || !outDst) return 0;
    GDI_RECT s, d;
    // Only the yes or no counts; s and d are dropped, because cutting each side on its own would
    // lose the pixel alignment.
    if (!GDI_IntersectRect(src, srcBounds, &s) || !GDI_IntersectRect(dst, dstBounds, &d)) return 0;
    long long x0, x1, y0, y1;
    if (!ClipAxis(src->left, src->right, dst->left, dst->right, srcBounds->left, srcBounds->right, dstBounds->left,
                  dstBounds->right, &x0, &x1))
        return 0;
    if (!ClipAxis(src->top, src->bottom, dst->top, dst->bottom, srcBounds->top, srcBounds->bottom, dstBounds->top,
                  dstBounds->bottom, &y0, &y1))
        return 0;
    *outSrc = GDI_RECT{static_cast<int>(src->left + x0), static_cast<int>(src->top + y0),
                       static_cast<int>(src->left + x1), static_cast<int>(src->top + y1)};
    *outDst = GDI_RECT{static_cast<int>(dst->left + x0), static_cast<int>(dst->top + y0),
                       static_cast<int>(dst->left + x1), static_cast<int>(dst->top + y1)};
    return 1;
}

namespace {

// One bit per side, so that codes combine (left and top is 9) and the AND of two codes shows a
// side both ends lie beyond.
enum : int { kLeft = 1, kRight = 2, kBottom = 4, kTop = 8 };

struct Pt {
    long long x, y;
};

// Points on an edge get code 0. ClipLine64 relies on this: an end moved onto a side no longer
// counts as beyond it.
int OutCode(const Pt& p, long long l, long long t, long long r, long long b) {
    int c = 0;
    if (p.x < l)
        c |= kLeft;
    else if (p.x > r)
        c |= kRight;
    if (p.y > b)
        c |= kBottom;
    else if (p.y < t)
        c |= kTop;
    return c;
}

// The moved coordinate: a0 + (a1 − a0) × (boundary − b0) / (b1 − b0), the
// quotient in single precision rounded half away from zero.
long long Interpolate(long long a0, long long a1, long long b0, long long b1, long long boundary) {
    // The divisor is not zero: one end is beyond the boundary and the other is not, or the shared
    // code bit would have rejected the segment first.
    float q = static_cast<float>(a1 - a0) * static_cast<float>(boundary - b0) / static_cast<float>(b1 - b0);
    return a0 + static_cast<long long>(std::roundf(q));
}

// Works in 64 bits so that 24.8 coordinates of far-off points cannot overflow.
bool ClipLine64(long long l, long long t, long long r, long long b, Pt* p0, Pt* p1) {
    // Clipping (-10, -10) to (110, 50) against 0, 0, 100, 50 moves the first end to (0, -5) on the
    // left side, then to (10, 0) on the top; the second end then moves to (100, 45).
    int c0 = OutCode(*p0, l, t, r, b);
    int c1 = OutCode(*p1, l, t, r, b);
    while (c0 | c1) {
        // Checked again after every move: from (-10, 45) to (20, 75) with the same rectangle, the
        // left cut gives (0, 55), and only then are both ends below the bottom.
        if (c0 & c1) return false;
        bool first = c0 != 0;
        Pt& p = first ? *p0 : *p1;
        int code = first ? c0 : c1;
        const Pt a = *p0, z = *p1;
        if (code & kLeft) {
            p.y = Interpolate(a.y, z.y, a.x, z.x, l);
            p.x = l;
        } else if (code & kRight) {
            p.y = Interpolate(a.y, z.y, a.x, z.x, r);
            p.x = r;
        } else if (code & kBottom) {
            p.x = Interpolate(a.x, z.x, a.y, z.y, b);
            p.y = b;
        } else {
            p.x = Interpolate(a.x, z.x, a.y, z.y, t);
            p.y = t;
        }
        if (first)
            c0 = OutCode(p, l, t, r, b);
        else
            c1 = OutCode(p, l, t, r, b);
    }
    return true;
}

}  // namespace

int GDI_ClipLine(const GDI_RECT* clip, _VPoint* p0, _VPoint* p1) {
    if (!clip || !p0 || !p1) return 0;
    Pt a{p0->x, p0->y}, z{p1->x, p1->y};
    if (!ClipLine64(clip->left, clip->top, clip->right, clip->bottom, &a, &z)) return 0;
    // Clipped points lie on the rectangle, so they fit an int again.
    p0->x = static_cast<int>(a.x);
    p0->y = static_cast<int>(a.y);
    p1->x = static_cast<int>(z.x);
    p1->y = static_cast<int>(z.y);
    return 1;
}

int GDI_ClipPolyline(int left, int top, int right, int bottom, const _VPoint* points, _VPoint** out, int count) {
    if (!points || !out || count <= 0) return 0;
    // Keeps count * 16 below from overflowing an int.
    if (count > INT_MAX / 16) return 0;
    // Room for two points per segment.
    auto* buf = static_cast<_VPoint*>(VMALLOC(count * 16));
    if (!buf) return 0;
    const long long l = static_cast<long long>(left) * 256, t = static_cast<long long>(top) * 256;
    const long long r = static_cast<long long>(right) * 256, b = static_cast<long long>(bottom) * 256;
    int n = 0;
    bool kept = false;
    // Each segment is clipped from the original points, so a visible point shared by two segments
    // is written twice.
    for (int i = 0; i + 1 < count; ++i) {
        Pt p0{static_cast<long long>(points[i].x) * 256, static_cast<long long>(points[i].y) * 256};
        Pt p1{static_cast<long long>(points[i + 1].x) * 256, static_cast<long long>(points[i + 1].y) * 256};
        if (ClipLine64(l, t, r, b, &p0, &p1)) {
            // Arithmetic shift back to whole pixels (floor for negatives).
            buf[n++] = _VPoint{static_cast<int>(p0.x >> 8), static_cast<int>(p0.y >> 8)};
            buf[n++] = _VPoint{static_cast<int>(p1.x >> 8), static_cast<int>(p1.y >> 8)};
            kept = true;
        } else if (n == 0 || buf[n - 1].x != -1 || buf[n - 1].y != -1) {
            // Written only if the last point is not already a separator, so a run of invisible
            // segments leaves one.
            buf[n++] = _VPoint{-1, -1};
        }
    }
    // n cannot tell this, since a wholly invisible line still leaves a separator in the buffer.
    if (!kept) {
        VFREE(buf);
        return 0;
    }
    *out = buf;
    // For (-50, 10), (-10, 10), (50, 10) and a rectangle from 0 to 100 the result is 3: a
    // separator, (0, 10) and (50, 10).
    return n;
}

}  // namespace _tamor_vi
