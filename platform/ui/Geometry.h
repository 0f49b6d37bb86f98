/*
 * Plain value types for layout and drawing, compared exactly, field by field, with no tolerance
 * for rounding. Rect builds on Point and Size, and its methods return new values instead of
 * changing the object. Transform keeps its tilt apart from the six flat numbers: Apply, Concat and
 * Invert work on those six alone, so a tilted map goes through Flat() first.
 */
#pragma once
// Points, sizes, rectangles, colours and transforms of the toolkit. All
// lengths are points; y grows downwards.
#include <algorithm>
#include <cmath>

namespace tamor_platform {

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point& o) const { return x == o.x && y == o.y; }
};

struct Size {
    double width = 0, height = 0;
    bool operator==(const Size& o) const { return width == o.width && height == o.height; }
};

struct Rect {
    Point origin;
    Size size;
    Rect() = default;
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    Point center() const { return {origin.x + size.width / 2, origin.y + size.height / 2}; }
    // Half open: the left and top edges belong to the rectangle, the right and bottom do not.
    // Rect(0, 0, 10, 10) holds (0, 0) but not (10, 5), so a point on the border of two adjoining
    // rectangles hits just one.
    bool Contains(Point p) const { return p.x >= origin.x && p.y >= origin.y && p.x < maxX() && p.y < maxY(); }
    bool Empty() const { return size.width <= 0 || size.height <= 0; }
    Rect Intersect(const Rect& o) const {
        const double x0 = std::max(x(), o.x()), y0 = std::max(y(), o.y());
        const double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
        // Rectangles that only touch count as apart. The result then has zero size, so Empty() is
        // true and no negative width gets out.
        if (x1 <= x0 || y1 <= y0) return Rect(x0, y0, 0, 0);
        return Rect(x0, y0, x1 - x0, y1 - y0);
    }
    bool operator==(const Rect& o) const { return origin == o.origin && size == o.size; }
};

struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    Rect Inset(const Rect& r) const {
        // Insets wider than the rectangle give size 0, though the origin still moves by the full
        // left and top.
        return Rect(r.x() + left, r.y() + top, std::max(0.0, r.width() - left - right),
                    std::max(0.0, r.height() - top - bottom));
    }
};

// Components 0..1, not premultiplied.
struct Color {
    float r = 0, g = 0, b = 0, a = 0;
    // Takes channels as 0..255 but alpha as 0..1, and clamps neither.
    static Color Rgb(int r, int g, int b, float a = 1) { return {r / 255.f, g / 255.f, b / 255.f, a}; }
    static Color White() { return {1, 1, 1, 1}; }
    static Color Black() { return {0, 0, 0, 1}; }
    static Color Clear() { return {0, 0, 0, 0}; }
    bool operator==(const Color& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

// A 2D affine map (x' = a x + c y + tx, y' = b x + d y + ty) followed by a
// rotation about the x axis (the tilted map), which on the flat screen
// shortens y by cos(rotationX).
struct Transform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    double rotationX = 0;  // radians

    static Transform Identity() { return {}; }
    // With y growing downwards a positive angle turns clockwise on the screen: a quarter turn
    // takes (1, 0) to about (0, 1).
    static Transform Rotation(double radians) {
        Transform t;
        t.a = std::cos(radians);
        t.b = std::sin(radians);
        t.c = -t.b;
        t.d = t.a;
        return t;
    }
    static Transform Scale(double sx, double sy) {
        Transform t;
        t.a = sx;
        t.d = sy;
        return t;
    }
    static Transform Translation(double x, double y) {
        Transform t;
        t.tx = x;
        t.ty = y;
        return t;
    }
    bool IsIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0 && rotationX == 0; }
    // The flat 2D map including the shortening of the x rotation.
    Transform Flat() const {
        // Only the terms that make up y' shrink. At a tilt of 60 degrees k is 0.5, so a point that
        // landed at y 40 lands at 20.
        Transform t = *this;
        const double k = std::cos(rotationX);
        t.b *= k;
        t.d *= k;
        t.ty *= k;
        t.rotationX = 0;
        return t;
    }
    Point Apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // this after o (o applied first).
    Transform Concat(const Transform& o) const {
        // Order matters: Translation(10, 0).Concat(Scale(2, 2)) takes (1, 1) to (12, 2), the other
        // way round it gives (22, 2).
        Transform t;
        t.a = a * o.a + c * o.b;
        t.b = b * o.a + d * o.b;
        t.c = a * o.c + c * o.d;
        t.d = b * o.c + d * o.d;
        t.tx = a * o.tx + c * o.ty + tx;
        t.ty = b * o.tx + d * o.ty + ty;
        return t;
    }
    bool Invert(Transform* out) const {
        const double det = a * d - b * c;
        // A map that flattens the plane has no inverse; *out is then left untouched.
        if (std::fabs(det) < 1e-12) return false;
        Transform t;
        t.a = d / det;
        t.b = -b / det;
        t.c = -c / det;
        t.d = a / det;
        // Undoes the shift in the inverted axes: scale 2 with tx 10 gives a 0.5 and tx -5, which
        // takes 12 back to 1.
        t.tx = -(t.a * tx + t.c * ty);
        t.ty = -(t.b * tx + t.d * ty);
        *out = t;
        return true;
    }
    bool operator==(const Transform& o) const {
        return a == o.a && b == o.b && c == o.c && d == o.d && tx == o.tx && ty == o.ty && rotationX == o.rotationX;
    }
};

}  // namespace tamor_platform
