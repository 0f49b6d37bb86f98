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

// The overlay's cancel button: a white cross in a grey circle.
PageImage CancelSearchButton() {
    Picture p("cancel_search_btn@2x.png", 50, 50);
    p.RoundRect(3, 3, 47, 47, 22, 0, {90, 90, 90, 230});
    p.Line(17, 17, 33, 33, 2.5, {255, 255, 255, 255});
    p.Line(33, 17, 17, 33, 2.5, {255, 255, 255, 255});
    return p.Take();
}

// The network search's four frames: a globe whose signal arcs light up one
// by one (frame n shows n - 1 arcs).
PageImage NetFrame(int n) {
    Picture p("lianwang" + std::to_string(n) + "@2x.png", 200, 120);
    const Rgba white{255, 255, 255, 255}, dim{255, 255, 255, 70};
    p.RoundRect(70, 40, 110, 80, 20, 3, white);
    p.Line(70, 60, 110, 60, 1.5, white);
    p.Line(90, 40, 90, 80, 1.5, white);
    for (int arc = 1; arc <= 3; ++arc) {
        const double r = 14.0 * arc;
        const Rgba c = arc < n ? white : dim;
        // An arc up and right of the globe, as short strokes.
        for (int k = 0; k < 8; ++k) {
            const double a0 = -M_PI / 2 + k * (M_PI / 2) / 8, a1 = a0 + (M_PI / 2) / 8;
            p.Line(110 + r * std::cos(a0), 40 + r * std::sin(a0), 110 + r * std::cos(a1), 40 + r * std::sin(a1), 2, c);
        }
    }
    return p.Take();
}

// The floating list: a dark rounded panel, plain rows with a thin line at
// their foot, and the selected row lit in blue.
PageImage FloatingListBackground() {
    Picture p("floating_list_bg@2x.png", 40, 40);
    p.RoundRect(0, 0, 40, 40, 8, 0, {30, 34, 40, 235});
    return p.Take();
}

PageImage FloatingListCell(bool selected) {
    Picture p(selected ? "floating_list_cell_selected@2x.png" : "floating_list_cell@2x.png", 20, 74);
    if (selected)
        for (int y = 0; y < 74; ++y)
            for (int x = 0; x < 20; ++x) p.Blend(x, y, {55, 149, 255, 200}, 1);
    for (int x = 0; x < 20; ++x) p.Blend(x, 73, {255, 255, 255, 50}, 1);
    return p.Take();
}

// A guide picture, which the guide stretches over the screen: a coloured
// field with a large number and page dots, the current one white. Drawn at
// the screen's size in points to keep generation quick.
PageImage GuidePicture(int n, bool tall) {
    const int w = 320, h = tall ? 568 : 480;
    Picture p("guide0" + std::to_string(n) + (tall ? "-568h" : "") + ".jpg", w, h);
    const Rgba fields[] = {{52, 128, 222, 255}, {40, 160, 120, 255}, {230, 140, 40, 255}, {120, 80, 200, 255}};
    const Rgba f = fields[(n - 1) % 4];
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.Blend(x, y, {f.r * (1 - 0.3 * y / h), f.g * (1 - 0.3 * y / h), f.b, 255}, 1);
    // The page number as strokes of a seven-segment figure.
    const double cx = w / 2.0, top = h * 0.3, s = 60;
    const bool seg[4][7] = {{false, true, true, false, false, false, false},  // 1: b c
                            {true, true, false, true, true, false, true},     // 2: a b d e g
                            {true, true, true, true, false, false, true},     // 3: a b c d g
                            {false, true, true, false, false, true, true}};   // 4: b c f g
    const Rgba white{255, 255, 255, 255};
    const double l = cx - s / 2, r = cx + s / 2, m = top + s, b = top + 2 * s;
    const double lines[7][4] = {{l, top, r, top}, {r, top, r, m}, {r, m, r, b}, {l, b, r, b},
                                {l, m, l, b},     {l, top, l, m}, {l, m, r, m}};
    for (int i = 0; i < 7; ++i)
        if (seg[(n - 1) % 4][i]) p.Line(lines[i][0], lines[i][1], lines[i][2], lines[i][3], 5, white);
    for (int d = 0; d < 4; ++d)
        p.RoundRect(cx - 30 + d * 20 - 4, h - 40, cx - 30 + d * 20 + 4, h - 32, 4, 0,
                    d == n - 1 ? white : Rgba{255, 255, 255, 90});
    return p.Take();
}

}  // namespace

std::vector<PageImage> DrawPageImages() {
    std::vector<PageImage> all = {BarBackground(),
                                  BarShadow(),
                                  BackButton(),
                                  NaviButton(),
                                  CancelSearchButton(),
                                  FloatingListBackground(),
                                  FloatingListCell(false),
                                  FloatingListCell(true)};
    for (int n = 1; n <= 4; ++n) all.push_back(NetFrame(n));
    for (bool tall : {false, true})
        for (int n = 1; n <= 4; ++n) all.push_back(GuidePicture(n, tall));
    return all;
}

bool WritePageImages(const std::string& dir, std::string* why) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string base = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    for (const PageImage& img : DrawPageImages()) {
        // ".jpg" pictures (the guide's) are JPEG without alpha; the rest PNG.
        const bool jpeg = img.file.size() > 4 && img.file.compare(img.file.size() - 4, 4, ".jpg") == 0;
        std::vector<unsigned char> png;
        if (jpeg) {
            std::vector<unsigned char> rgb;
            rgb.reserve(img.rgba.size() / 4 * 3);
            for (size_t i = 0; i + 3 < img.rgba.size(); i += 4)
                rgb.insert(rgb.end(), {img.rgba[i], img.rgba[i + 1], img.rgba[i + 2]});
            png = EncodeRgbJpeg(img.width, img.height, rgb, 85);
        } else {
            png = EncodeRgbaPng(img.width, img.height, img.rgba);
        }
        if (png.empty() || !_tamor_vi::CVFileReplacer::WriteWhole(base + img.file, png.data(), png.size())) {
            *why = base + img.file + ": cannot be written";
            return false;
        }
    }
    return true;
}

}  // namespace tamor_datagen
