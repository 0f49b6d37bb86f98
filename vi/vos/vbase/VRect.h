#pragma once
// An integer rectangle. Nothing normalises it by itself: left may exceed
// right and top may exceed bottom until NormalizeRect. Containment is half
// open (left and top inside, right and bottom outside); intersection is of
// the open rectangles, so rectangles that only touch do not intersect.
#include "vi/vos/vbase/VPoint.h"
#include "vi/vos/vbase/VSize.h"

namespace _tamor_vi {

class CVRect {
public:
    CVRect() : left(0), top(0), right(0), bottom(0) {}
    CVRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
    CVRect(const CVRect&) = default;
    CVRect& operator=(const CVRect&) = default;

    void SetRect(int l, int t, int r, int b);
    void SetRectEmpty();
    // |right - left| and |bottom - top|.
    int Width() const;
    int Height() const;
    // 1 when left == right or top == bottom.
    int IsRectEmpty() const;
    // 1 when left <= x < right and top <= y < bottom.
    int PtInRect(int x, int y) const;
    int PtInRect(CVPoint pt) const;
    void InflateRect(int dx, int dy);
    void NormalizeRect();
    // 1 when other is given and the open rectangles overlap.
    int IsIntersect(const CVRect* other) const;
    // This becomes the overlap of a and b and 1 is returned; 0 and this
    // rectangle unchanged when either is missing or they do not overlap.
    int IntersectRect(const CVRect* a, const CVRect* b);

    bool operator==(const CVRect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const CVRect& o) const { return !(*this == o); }

    int left;
    int top;
    int right;
    int bottom;
};

static_assert(sizeof(CVRect) == 16, "four ints, no virtual table");

}  // namespace _tamor_vi
