#pragma once
// The small drawing surface the page images are drawn on: source-over
// blending, soft lines and rounded rectangles on an RGBA picture.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "tools/datagen/PageImageWriter.h"

namespace tamor_datagen {

struct Rgba {
    double r, g, b, a;  // 0-255
};

// The colours the pages share.
constexpr Rgba kWhite{255, 255, 255, 255}, kGrey{150, 150, 150, 255}, kRim{200, 200, 200, 255};
constexpr Rgba kEdge{205, 205, 205, 255};
constexpr Rgba kBlue{55, 149, 255, 255}, kPageBlue{52, 128, 222, 255};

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
    // A five-pointed star about (cx, cy), its points at `outer`, its
    // inner corners at `inner`: the outline, and when filled strokes from
    // the middle to each point.
    void Star(double cx, double cy, double outer, double inner, double stroke, const Rgba& c, bool filled) {
        double px[10], py[10];
        for (int i = 0; i < 10; ++i) {
            const double r = i % 2 == 0 ? outer : inner, a = -M_PI / 2 + i * M_PI / 5;
            px[i] = cx + r * std::cos(a);
            py[i] = cy + r * std::sin(a);
        }
        for (int i = 0; i < 10; ++i) Line(px[i], py[i], px[(i + 1) % 10], py[(i + 1) % 10], stroke, c);
        if (filled)
            for (int i = 0; i < 10; i += 2) Line(cx, cy, px[i], py[i], inner * 0.6, c);
    }
    PageImage Take() { return std::move(img_); }

private:
    PageImage img_;
};

// A guidance picture's file in the day or the night style bundle.
inline std::string BundleFile(bool night, const std::string& name) {
    return std::string(night ? "naviNightstyleImage.bundle/" : "naviDaystyleImage.bundle/") + name + "@2x.png";
}

// The guidance panels' dark glass: slate by day, near black by night.
inline Rgba Glass(bool night) { return night ? Rgba{18, 22, 30, 230} : Rgba{40, 52, 70, 225}; }

// The manoeuvre icons' signs, drawn white on a disc (27 x 27 points) into
// "ic_turn_NAME@2x.png": degrees clockwise from straight on (lanes: the
// side by its sign), a bar across for the interchange forms.
enum class Sign { Turn, UTurn, Ring, RingOut, Side, Branch, Start, Dest, Via, Ferry, Toll };
PageImage TurnIcon(const std::string& name, Sign sign, double degrees, bool withBar = false);

// The head-up display's ("hud_turn_NAME") and the camera page's
// ("ar_turn_NAME") forms of a manoeuvre sign (GuidanceOverlayImages.cpp).
std::vector<PageImage> HudAndArTurnImages(const PageImage& sign, const std::string& name);

}  // namespace tamor_datagen
