#pragma once
// Integer points and the plain point records that fill point and vertex
// arrays. Units are the caller's (screen pixels, or map units).
namespace _tamor_vi {

struct _VPoint {
    int x;
    int y;
};

struct _VPoint3 {
    int x;
    int y;
    int z;
};

struct _VPointF3 {
    float x;
    float y;
    float z;
};

struct _VPointS3 {
    short x;
    short y;
    short z;
};

// A point in map units with the precision the map's centre needs.
struct _VDPoint3 {
    double x;
    double y;
    double z;
};

class CVPoint {
public:
    CVPoint() : x(0), y(0) {}
    CVPoint(int px, int py) : x(px), y(py) {}
    bool operator==(const CVPoint& o) const { return x == o.x && y == o.y; }

    int x;
    int y;
};

class CVRect;

// A view quadrangle: left-bottom, left-top, right-top, right-bottom corners.
struct tagQuadrangle {
    // Left the smallest x, top the largest y, right the largest x, bottom
    // the smallest y of the corners (map coordinates: top is up).
    CVRect GetBoundRect() const;

    CVPoint lb;
    CVPoint lt;
    CVPoint rt;
    CVPoint rb;
};

static_assert(sizeof(_VPoint) == 8, "two ints");
static_assert(sizeof(_VPoint3) == 12, "three ints");
static_assert(sizeof(_VPointF3) == 12, "three floats");
static_assert(sizeof(_VPointS3) == 6, "three shorts");
static_assert(sizeof(_VDPoint3) == 24, "three doubles");
static_assert(sizeof(CVPoint) == 8, "two ints, no virtual table");
static_assert(sizeof(tagQuadrangle) == 32, "four points");

}  // namespace _tamor_vi
