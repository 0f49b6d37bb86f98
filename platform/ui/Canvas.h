#pragma once
// What a view draws its own content with: fills, rounded rectangles, images
// (stretched outside their cap insets) and text in a rectangle, into a
// premultiplied RGBA bitmap of the view's bounds at the screen's scale.
// Coordinates are the view's points.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

namespace tamor_platform {

enum class TextAlignment { Left, Center, Right };

class Canvas {
public:
    Canvas(int pixelWidth, int pixelHeight, double scale);

    void FillRect(const Rect& r, Color c);
    void FillRoundedRect(const Rect& r, double radius, Color c);
    // A straight line of the width (points) from a to b: level and upright
    // lines as a band centred on them, any other as the box around them.
    void StrokeLine(Point a, Point b, double width, Color c);
    // A part of the ring between radii inner and outer (points) around the
    // centre, from angle start to angle end (radians; 0 points right and
    // angles grow clockwise on the screen, so 3pi/2 is the top): inner 0
    // gives a wedge, a sweep of 2pi or more the whole disc or ring, a sweep
    // of 0 or less nothing. Edges are smoothed.
    void FillArc(Point centre, double outer, double inner, double start, double end, Color c);
    void FillCircle(Point centre, double radius, Color c);
    // The line of the width along the arc of the radius.
    void StrokeArc(Point centre, double radius, double start, double end, double width, Color c);
    // The outline of a rectangle, the line of the width inside r.
    void StrokeRect(const Rect& r, double width, Color c);
    // The image scaled into r; with cap insets the corners keep their size
    // and the middle stretches.
    void DrawImage(const Image& image, const Rect& r, float alpha = 1);
    // UTF-8 text in the font (name, falling back to the system font) inside
    // r: lines break at '\n' and wrap to the width; aligned in each line,
    // centred vertically. False when no font loads.
    bool DrawText(const std::string& utf8, const std::string& fontName, double fontSize, Color c, const Rect& r,
                  TextAlignment align = TextAlignment::Left);

    int pixelWidth() const { return width_; }
    int pixelHeight() const { return height_; }
    double scale() const { return scale_; }
    std::vector<uint8_t>& pixels() { return pixels_; }

private:
    void Blend(int x, int y, const uint8_t* src, float alpha);
    void DrawImagePart(const Image& image, double sx, double sy, double sw, double sh, double dx, double dy, double dw,
                       double dh, float alpha);

    int width_, height_;
    double scale_;
    std::vector<uint8_t> pixels_;
};

// UTF-8 to UTF-16 (invalid bytes become U+FFFD).
std::u16string Utf8To16(const std::string& s);
// The size of text set in a font (no wrapping), in points.
Size MeasureText(const std::string& utf8, const std::string& fontName, double fontSize);

}  // namespace tamor_platform
