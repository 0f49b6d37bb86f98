#pragma once
// An integer extent {cx, cy}.
namespace _tamor_vi {

class CVSize {
public:
    CVSize() : cx(0), cy(0) {}
    CVSize(int w, int h) : cx(w), cy(h) {}
    bool operator==(const CVSize& o) const { return cx == o.cx && cy == o.cy; }

    int cx;
    int cy;
};

static_assert(sizeof(CVSize) == 8, "two ints, no virtual table");

}  // namespace _tamor_vi
