/*
 * Rectangle arithmetic on four plain ints, plus the bounding box of a view quadrangle. The tests
 * for containment and overlap compare edges as they stand, so a reversed rectangle has to go
 * through NormalizeRect first.
 */
#include "vi/vos/vbase/VRect.h"

#include <algorithm>
#include <cstdint>

namespace _tamor_vi {

namespace {

// Map coordinates scaled by 100 reach close to the int range, so the
// difference is taken in 64 bits; a span wider than int wraps, not traps.
int Span(int a, int b) {
    // A distance from -2000000000 to 2000000000 is 4000000000 and comes back as -294967296.
    int64_t d = static_cast<int64_t>(b) - a;
    return static_cast<int>(static_cast<uint32_t>(d < 0 ? -d : d));
}

}  // namespace

// The result has top >= bottom, so PtInRect, which needs top <= y < bottom, finds no point in it
// until NormalizeRect swaps the two.
CVRect tagQuadrangle::GetBoundRect() const {
    const CVPoint* c[4] = {&lb, &lt, &rt, &rb};
    CVRect r(lb.x, lb.y, lb.x, lb.y);
    for (const CVPoint* p : c) {
        r.left = std::min(r.left, p->x);
        r.right = std::max(r.right, p->x);
        r.bottom = std::min(r.bottom, p->y);
        r.top = std::max(r.top, p->y);
    }
    return r;
}

void CVRect::SetRect(int l, int t, int r, int b) {
    left = l;
    top = t;
    right = r;
    bottom = b;
}

void CVRect::SetRectEmpty() { SetRect(0, 0, 0, 0); }

int CVRect::Width() const { return Span(left, right); }

int CVRect::Height() const { return Span(top, bottom); }

int CVRect::IsRectEmpty() const { return left == right || top == bottom; }

int CVRect::PtInRect(int x, int y) const { return left <= x && x < right && top <= y && y < bottom; }

int CVRect::PtInRect(CVPoint pt) const { return PtInRect(pt.x, pt.y); }

void CVRect::InflateRect(int dx, int dy) {
    left -= dx;
    top -= dy;
    right += dx;
    bottom += dy;
}

void CVRect::NormalizeRect() {
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
}

int CVRect::IsIntersect(const CVRect* o) const {
    return o && o->left < right && left < o->right && top < o->bottom && o->top < bottom;
}

// The new edges are worked out before SetRect stores any of them, so a or b may be this rectangle.
int CVRect::IntersectRect(const CVRect* a, const CVRect* b) {
    if (!a || !b || !a->IsIntersect(b)) return 0;
    SetRect(std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
            std::min(a->bottom, b->bottom));
    return 1;
}

}  // namespace _tamor_vi
