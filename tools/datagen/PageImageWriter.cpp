#include "tools/datagen/PageImageWriter.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "tools/datagen/ImageWriter.h"
#include "vi/vos/vsi/VFileReplacer.h"

namespace tamor_datagen {

namespace {

struct Rgba {
    double r, g, b, a;  // 0-255
};

class Picture {
public:
    Picture(const std::string& file, int w, int h) {
        img_.file = file;
        img_.width = w;
        img_.height = h;
        img_.rgba.assign(static_cast<size_t>(w) * h * 4, 0);
    }
    // Source-over with coverage 0-1.
    void Blend(int x, int y, const Rgba& c, double cover) {
        if (x < 0 || y < 0 || x >= img_.width || y >= img_.height || cover <= 0) return;
        unsigned char* p = &img_.rgba[(static_cast<size_t>(y) * img_.width + x) * 4];
        const double sa = c.a / 255 * std::min(1.0, cover), da = p[3] / 255.0;
        const double oa = sa + da * (1 - sa);
        if (oa <= 0) return;
        const double src[3] = {c.r, c.g, c.b};
        for (int i = 0; i < 3; ++i) p[i] = static_cast<unsigned char>((src[i] * sa + p[i] * da * (1 - sa)) / oa + 0.5);
        p[3] = static_cast<unsigned char>(oa * 255 + 0.5);
    }
    // Every pixel whose centre is within `half` of the segment, with a
    // one-pixel soft edge.
    void Line(double x0, double y0, double x1, double y1, double half, const Rgba& c) {
        for (int y = 0; y < img_.height; ++y)
            for (int x = 0; x < img_.width; ++x) {
                const double px = x + 0.5, py = y + 0.5, dx = x1 - x0, dy = y1 - y0;
                const double len2 = dx * dx + dy * dy;
                const double t = len2 > 0 ? std::clamp(((px - x0) * dx + (py - y0) * dy) / len2, 0.0, 1.0) : 0;
                const double d = std::hypot(px - (x0 + t * dx), py - (y0 + t * dy));
                Blend(x, y, c, half + 0.5 - d);
            }
    }
    // A rounded rectangle's outline or filling.
    void RoundRect(double x0, double y0, double x1, double y1, double radius, double stroke, const Rgba& c) {
        for (int y = 0; y < img_.height; ++y)
            for (int x = 0; x < img_.width; ++x) {
                const double px = x + 0.5, py = y + 0.5;
                const double qx = std::max({x0 + radius - px, px - (x1 - radius), 0.0});
                const double qy = std::max({y0 + radius - py, py - (y1 - radius), 0.0});
                const double outside = std::hypot(qx, qy) - radius;  // < 0 inside
                const double cover = stroke > 0 ? stroke / 2 + 0.5 - std::fabs(outside + stroke / 2) : 0.5 - outside;
                Blend(x, y, c, cover);
            }
    }
    PageImage Take() { return std::move(img_); }

private:
    PageImage img_;
};

// The bar: a blue gradient with a lighter top edge, stretched sideways.
PageImage BarBackground() {
    Picture p("navigation_bar_bg@2x.png", 16, 88);
    for (int y = 0; y < 88; ++y) {
        const double t = y / 87.0;
        const Rgba c = y < 2 ? Rgba{120, 175, 240, 255} : Rgba{52 - 22 * t, 128 - 36 * t, 222 - 40 * t, 255};
        for (int x = 0; x < 16; ++x) p.Blend(x, y, c, 1);
    }
    return p.Take();
}

// The shadow under the bar: black fading out downwards.
PageImage BarShadow() {
    Picture p("navigation_shadow@2x.png", 16, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 16; ++x) p.Blend(x, y, {0, 0, 0, 90.0 * (6 - y) / 6}, 1);
    return p.Take();
}

// The return button: a white chevron pointing left on a faint rounded key.
PageImage BackButton() {
    Picture p("navigation_back_btn@2x.png", 80, 80);
    p.RoundRect(8, 14, 72, 66, 10, 0, {255, 255, 255, 40});
    p.Line(46, 24, 30, 40, 3.5, {255, 255, 255, 255});
    p.Line(30, 40, 46, 56, 3.5, {255, 255, 255, 255});
    return p.Take();
}

// The POI panel's navigate button: a blue outlined key with an arrow in its
// upper part; the title is set below the arrow.
PageImage NaviButton() {
    Picture p("search_distance_btn@2x.png", 110, 80);
    const Rgba blue{55, 149, 255, 255};
    p.RoundRect(2, 2, 108, 78, 10, 3, blue);
    // A navigation arrow: two strokes meeting at the tip, and the stem.
    p.Line(55, 12, 42, 40, 3, blue);
    p.Line(55, 12, 68, 40, 3, blue);
    p.Line(42, 40, 55, 32, 3, blue);
    p.Line(68, 40, 55, 32, 3, blue);
    return p.Take();
}

}  // namespace

std::vector<PageImage> DrawPageImages() { return {BarBackground(), BarShadow(), BackButton(), NaviButton()}; }

bool WritePageImages(const std::string& dir, std::string* why) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string base = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    for (const PageImage& img : DrawPageImages()) {
        const std::vector<unsigned char> png = EncodeRgbaPng(img.width, img.height, img.rgba);
        if (png.empty() || !_tamor_vi::CVFileReplacer::WriteWhole(base + img.file, png.data(), png.size())) {
            *why = base + img.file + ": cannot be written";
            return false;
        }
    }
    return true;
}

}  // namespace tamor_datagen
