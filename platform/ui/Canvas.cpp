/*
 * Draws shapes, images and text in software into one premultiplied RGBA buffer. Callers work in
 * points, which are multiplied by scale_ to reach pixels; DrawImagePart is the exception and takes
 * pixels on both sides, with DrawImage converting for it. Rectangles, lines and borders come down
 * to FillRoundedRect, circles and arcs to FillArc, and these and images end in Blend, which clips
 * and mixes. Text bypasses Blend: a TextCanvas is laid over the same buffer.
 */
#include "platform/ui/Canvas.h"

#include <cmath>

#include "platform/text/Text.h"

namespace tamor_platform {

// A byte that cannot start a sequence, or a sequence cut short by the end of the string, becomes
// one U+FFFD and decoding goes on at the next byte, so the loop moves forward on any input.
std::u16string Utf8To16(const std::string& s) {
    std::u16string out;
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        unsigned cp = 0xFFFD;
        int len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 6 && i + 1 < s.size()) {
            cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
            len = 2;
        } else if ((c >> 4) == 14 && i + 2 < s.size()) {
            // The bytes E4 B8 AD give 0x4000, 0xE00 and 0x2D, together U+4E2D. Masking also drops
            // the sign bits that a plain char may bring when widened.
            cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
            len = 3;
        } else if ((c >> 3) == 30 && i + 3 < s.size()) {
            cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
            len = 4;
        }
        i += len;
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            // Beyond 16 bits a surrogate pair is needed: U+1F600 leaves 0xF600, whose top bits
            // give D83D and low ten bits DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp > 0xFFFF ? 0xFFFD : cp));
        }
    }
    return out;
}

namespace {

std::optional<Font> FontFor(const std::string& name, double size) {
    return name.empty() ? Font::System(static_cast<float>(size)) : Font::NamedOrSystem(name, static_cast<float>(size));
}

}  // namespace

// Uses the installed measurer, so exact test metrics apply here, and measures at the size in
// points without any canvas scale.
Size MeasureText(const std::string& utf8, const std::string& fontName, double fontSize) {
    auto font = FontFor(fontName, fontSize);
    if (!font) return {};
    const TextSize ts = CurrentTextMeasurer().Measure(Utf8To16(utf8), *font);
    return {ts.width, ts.height};
}

// At least one pixel each way, so the buffer is never empty; zero bytes make it start transparent.
Canvas::Canvas(int pixelWidth, int pixelHeight, double scale)
    : width_(std::max(1, pixelWidth)),
      height_(std::max(1, pixelHeight)),
      scale_(scale),
      pixels_(static_cast<size_t>(width_) * height_ * 4, 0) {}

// src is premultiplied, so alpha scales all four channels and one formula serves colour and alpha
// alike. Opaque red at alpha 0.5 over opaque white gives red 255, green 128 and alpha 255. Pixels
// outside the buffer are dropped here, whatever the caller passes.
void Canvas::Blend(int x, int y, const uint8_t* src, float alpha) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    uint8_t* d = &pixels_[(static_cast<size_t>(y) * width_ + x) * 4];
    const float sa = src[3] / 255.f * alpha;
    for (int k = 0; k < 4; ++k) {
        const float s = src[k] * alpha;
        d[k] = static_cast<uint8_t>(std::min(255.f, s + d[k] * (1 - sa) + 0.5f));
    }
}

void Canvas::FillRect(const Rect& r, Color c) { FillRoundedRect(r, 0, c); }

void Canvas::FillRoundedRect(const Rect& r, double radius, Color c) {
    const double s = scale_;
    // Rounded outwards: with no radius, each pixel the rectangle touches is filled in full, so 0.5
    // to 1.5 at scale 1 fills columns 0 and 1.
    const int x0 = std::max(0, static_cast<int>(std::floor(r.x() * s))),
              x1 = std::min(width_, static_cast<int>(std::ceil(r.maxX() * s)));
    const int y0 = std::max(0, static_cast<int>(std::floor(r.y() * s))),
              y1 = std::min(height_, static_cast<int>(std::ceil(r.maxY() * s)));
    // Held to half the shorter side, so a large radius gives round ends and the corner circles do
    // not overlap.
    const double rad = std::min(radius, std::min(r.width(), r.height()) / 2) * s;
    const uint8_t px[4] = {static_cast<uint8_t>(c.r * c.a * 255 + 0.5f), static_cast<uint8_t>(c.g * c.a * 255 + 0.5f),
                           static_cast<uint8_t>(c.b * c.a * 255 + 0.5f), static_cast<uint8_t>(c.a * 255 + 0.5f)};
    const double L = r.x() * s, T = r.y() * s, R = r.maxX() * s, B = r.maxY() * s;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            float cover = 1;
            if (rad > 0) {
                const double cx = x + 0.5, cy = y + 0.5;
                // The nearest point of the rectangle shrunk by rad; it is the pixel's own centre
                // in the middle and a corner circle's centre near a corner. Coverage then falls
                // over one pixel at the edge: with rad 10, a distance of 9.5 gives 1, 10 gives 0.5
                // and 10.5 gives 0.
                const double qx = cx < L + rad ? L + rad : (cx > R - rad ? R - rad : cx);
                const double qy = cy < T + rad ? T + rad : (cy > B - rad ? B - rad : cy);
                const double dist = std::hypot(cx - qx, cy - qy);
                cover = static_cast<float>(std::clamp(rad - dist + 0.5, 0.0, 1.0));
            }
            if (cover > 0) Blend(x, y, px, cover);
        }
    }
}

void Canvas::StrokeLine(Point a, Point b, double width, Color c) {
    const double h = width / 2;
    if (a.y == b.y) return FillRect(Rect(std::min(a.x, b.x), a.y - h, std::fabs(b.x - a.x), width), c);
    if (a.x == b.x) return FillRect(Rect(a.x - h, std::min(a.y, b.y), width, std::fabs(b.y - a.y)), c);
    FillRect(Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)), c);
}

void Canvas::StrokeRect(const Rect& r, double width, Color c) {
    // The border lies inside r. Capping it at half the shorter side keeps opposite strips from
    // crossing, and the side strips below leave out the corners so that a translucent colour is
    // not laid there twice when edges fall on whole pixels.
    const double w = std::min(width, std::min(r.width(), r.height()) / 2);
    FillRoundedRect(Rect(r.x(), r.y(), r.width(), w), 0, c);
    FillRoundedRect(Rect(r.x(), r.maxY() - w, r.width(), w), 0, c);
    FillRoundedRect(Rect(r.x(), r.y() + w, w, r.height() - 2 * w), 0, c);
    FillRoundedRect(Rect(r.maxX() - w, r.y() + w, w, r.height() - 2 * w), 0, c);
}

void Canvas::FillArc(Point centre, double outer, double inner, double start, double end, Color c) {
    const double sweep = end - start;
    if (sweep <= 0 || outer <= 0 || inner >= outer) return;
    // A full turn skips the angle test, which could not tell a sweep past one turn from its
    // remainder.
    const bool whole = sweep >= 2 * M_PI;
    const double s = scale_, cx = centre.x * s, cy = centre.y * s, ro = outer * s, ri = std::max(0.0, inner) * s;
    const int x0 = std::max(0, static_cast<int>(std::floor(cx - ro))),
              x1 = std::min(width_, static_cast<int>(std::ceil(cx + ro)));
    const int y0 = std::max(0, static_cast<int>(std::floor(cy - ro))),
              y1 = std::min(height_, static_cast<int>(std::ceil(cy + ro)));
    const uint8_t px[4] = {static_cast<uint8_t>(c.r * c.a * 255 + 0.5f), static_cast<uint8_t>(c.g * c.a * 255 + 0.5f),
                           static_cast<uint8_t>(c.b * c.a * 255 + 0.5f), static_cast<uint8_t>(c.a * 255 + 0.5f)};
    // Four by four samples a pixel: the share inside is its coverage.
    constexpr int kSub = 4;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            int inside = 0;
            for (int j = 0; j < kSub; ++j)
                for (int i = 0; i < kSub; ++i) {
                    const double dx = x + (i + 0.5) / kSub - cx, dy = y + (j + 0.5) / kSub - cy;
                    const double d2 = dx * dx + dy * dy;
                    if (d2 > ro * ro || d2 < ri * ri) continue;
                    if (!whole) {
                        // The sample's angle past start, brought into 0 to 2π. With start at 3π/2
                        // and a sample at angle 0, the remainder is -π/2 and the result π/2, a
                        // quarter turn on. As y grows downwards, angles run clockwise on screen.
                        const double a = std::remainder(std::atan2(dy, dx) - start - M_PI, 2 * M_PI) + M_PI;
                        if (a > sweep) continue;
                    }
                    ++inside;
                }
            if (inside) Blend(x, y, px, static_cast<float>(inside) / (kSub * kSub));
        }
}

void Canvas::FillCircle(Point centre, double radius, Color c) { FillArc(centre, radius, 0, 0, 2 * M_PI, c); }

void Canvas::StrokeArc(Point centre, double radius, double start, double end, double width, Color c) {
    // Radius 10 and width 4 fill the ring from 8 to 12. A width above twice the radius makes the
    // inner edge negative, which FillArc takes as 0.
    FillArc(centre, radius + width / 2, radius - width / 2, start, end, c);
}

void Canvas::DrawImagePart(const Image& image, double sx, double sy, double sw, double sh, double dx, double dy,
                           double dw, double dh, float alpha) {
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    const int x0 = static_cast<int>(std::floor(dx)), x1 = static_cast<int>(std::ceil(dx + dw));
    const int y0 = static_cast<int>(std::floor(dy)), y1 = static_cast<int>(std::ceil(dy + dh));
    const auto& src = image.pixels();
    for (int y = std::max(0, y0); y < std::min(height_, y1); ++y) {
        // Nearest source pixel for the centre of the target pixel: two pixels drawn over four give
        // 0, 0, 1, 1. The clamp is needed because the outward-rounded edges can hold pixels whose
        // centres lie outside the target.
        const int iy = std::clamp(static_cast<int>(sy + (y + 0.5 - dy) * sh / dh), 0, image.pixelHeight() - 1);
        for (int x = std::max(0, x0); x < std::min(width_, x1); ++x) {
            const int ix = std::clamp(static_cast<int>(sx + (x + 0.5 - dx) * sw / dw), 0, image.pixelWidth() - 1);
            Blend(x, y, &src[(static_cast<size_t>(iy) * image.pixelWidth() + ix) * 4], alpha);
        }
    }
}

void Canvas::DrawImage(const Image& image, const Rect& r, float alpha) {
    const double s = scale_, is = image.scale();
    const EdgeInsets& c = image.capInsets();
    // Cuts the image into nine cells. Insets are in points, so they are scaled by the image's own
    // scale here and by the canvas's below: a left inset of 10 cuts a 2x image at pixel 20, yet
    // stays 10 points wide when drawn.
    const double sx[4] = {0, c.left * is, image.pixelWidth() - c.right * is, static_cast<double>(image.pixelWidth())};
    const double sy[4] = {0, c.top * is, image.pixelHeight() - c.bottom * is, static_cast<double>(image.pixelHeight())};
    const double dx[4] = {r.x() * s, (r.x() + c.left) * s, (r.maxX() - c.right) * s, r.maxX() * s};
    const double dy[4] = {r.y() * s, (r.y() + c.top) * s, (r.maxY() - c.bottom) * s, r.maxY() * s};
    // Caps that meet leave no middle to stretch: the line where they meet
    // is stretched instead, as an image stretchable from its centre expects.
    auto middle = [](const double* edges, int pixels, double* from, double* size) {
        *from = edges[1];
        *size = edges[2] - edges[1];
        if (*size >= 1 || pixels <= 0) return;
        *from = std::clamp(std::floor(edges[1]), 0.0, static_cast<double>(pixels - 1));
        *size = 1;
    };
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            double fx = sx[i], fw = sx[i + 1] - sx[i], fy = sy[j], fh = sy[j + 1] - sy[j];
            if (i == 1) middle(sx, image.pixelWidth(), &fx, &fw);
            if (j == 1) middle(sy, image.pixelHeight(), &fy, &fh);
            // With no insets the outer cells are empty and dropped by DrawImagePart, leaving the
            // middle cell to draw the whole image.
            DrawImagePart(image, fx, fy, fw, fh, dx[i], dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j], alpha);
        }
}

bool Canvas::DrawText(const std::string& utf8, const std::string& fontName, double fontSize, Color c, const Rect& r,
                      TextAlignment align) {
    auto font = FontFor(fontName, fontSize * scale_);
    if (!font) return false;
    const std::u16string text = Utf8To16(utf8);
    // TextCanvas centres each line in its box: a box the text's own width,
    // placed by the alignment, gives left and right alignment.
    const TextSize ts = FreeTypeMeasurer().Measure(text, *font);
    const double bw = r.width() * scale_;
    // The extra pixel keeps rounding from wrapping a line that just fits.
    double w = std::min<double>(bw, std::ceil(ts.width) + 1);
    double x = r.x() * scale_;
    if (align == TextAlignment::Center || ts.width >= bw) {
        x += (bw - w) / 2;
    } else if (align == TextAlignment::Right) {
        x += bw - w;
    }
    if (ts.width >= bw) {
        x = r.x() * scale_;
        w = bw;
    }
    const double lh = LineHeight(*font);
    // The line count is needed to centre the block vertically. Text 250 wide in a box of 100
    // counts as 3 lines; text that fits takes its count from the measured height.
    const double lines = ts.width > bw && bw > 0 ? std::ceil(ts.width / bw) : std::max(1.0, std::round(ts.height / lh));
    const double th = std::min(lines * lh, r.height() * scale_);
    const double y = r.y() * scale_ + (r.height() * scale_ - th) / 2;
    TextCanvas tc(pixels_.data(), width_, height_, width_ * 4);
    tc.SetFillColor(c.r, c.g, c.b, c.a);
    // The lines of a text of several lines (wrapped or broken) are each
    // placed by the alignment, not centred under the longest.
    TextCanvas::LineAlign lineAlign = TextCanvas::LineAlign::Center;
    if (ts.width >= bw || text.find(u'\n') != std::u16string::npos) {
        if (align == TextAlignment::Left) lineAlign = TextCanvas::LineAlign::Left;
        if (align == TextAlignment::Right) lineAlign = TextCanvas::LineAlign::Right;
    }
    // At least one line height is passed, even when r is lower than a line, because lines below
    // the box are not drawn.
    return tc.DrawText(text, *font, static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
                       static_cast<float>(std::max(th, lh)), lineAlign);
}

}  // namespace tamor_platform
