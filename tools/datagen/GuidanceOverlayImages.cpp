// The pictures of the guidance page's full-screen pages and its "more"
// menu: the head-up display's white manoeuvre icons ("hud_" and the icon's
// name, 110 x 110 points) and the camera page's translucent arrows ("ar_"
// and the name, 120 x 120; "turn_front_ar" fixes their size), drawn from
// the route page's manoeuvre signs; the display's opening and leaving
// icons and the camera page's text banner; the menu's panel, separator and
// item icons in both style bundles.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tools/datagen/PagePicture.h"

namespace tamor_datagen {

namespace {

std::string OverlayStyleFile(bool night, const std::string& name) {
    return std::string(night ? "naviNightstyleImage.bundle/" : "naviDaystyleImage.bundle/") + name + "@2x.png";
}

// The sign's white strokes (its coloured disc left out) resampled to a
// square of `side` pixels in one colour.
PageImage StrokesOnly(const PageImage& sign, const std::string& file, int side, const Rgba& colour) {
    PageImage out;
    out.file = file;
    out.width = out.height = side;
    out.rgba.assign(static_cast<size_t>(side) * side * 4, 0);
    const double k = static_cast<double>(sign.width) / side;
    auto whiteness = [&](int x, int y) {
        x = std::clamp(x, 0, sign.width - 1);
        y = std::clamp(y, 0, sign.height - 1);
        const unsigned char* p = &sign.rgba[(static_cast<size_t>(y) * sign.width + x) * 4];
        const double lowest = std::min({p[0], p[1], p[2]});
        return std::clamp((lowest - 150) / 105, 0.0, 1.0) * p[3] / 255;
    };
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // Bilinear between the four nearest source pixels.
            const double sx = (x + 0.5) * k - 0.5, sy = (y + 0.5) * k - 0.5;
            const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
            const double fx = sx - x0, fy = sy - y0;
            const double w = whiteness(x0, y0) * (1 - fx) * (1 - fy) + whiteness(x0 + 1, y0) * fx * (1 - fy) +
                             whiteness(x0, y0 + 1) * (1 - fx) * fy + whiteness(x0 + 1, y0 + 1) * fx * fy;
            unsigned char* o = &out.rgba[(static_cast<size_t>(y) * side + x) * 4];
            o[0] = static_cast<unsigned char>(colour.r);
            o[1] = static_cast<unsigned char>(colour.g);
            o[2] = static_cast<unsigned char>(colour.b);
            o[3] = static_cast<unsigned char>(std::lround(colour.a * w));
        }
    return out;
}

// The menu's icons (30 x 30 points), blue strokes.
PageImage MenuIcon(bool night, const std::string& name) {
    Picture p(OverlayStyleFile(night, name), 60, 60);
    const double w = 2.5;
    if (name == "ic_RouteDetail_ViaPoint") {  // a route list: dots and lines
        for (int k = 0; k < 3; ++k) {
            p.RoundRect(8, 12 + 16 * k, 16, 20 + 16 * k, 4, 0, kBlue);
            p.Line(24, 16 + 16 * k, 52, 16 + 16 * k, w, kBlue);
        }
    } else if (name == "ic_more_panel_set_end_point") {  // a pin
        p.RoundRect(18, 6, 42, 30, 12, 4, kBlue);
        p.Line(30, 30, 30, 54, w, kBlue);
    } else if (name == "ic_RouteDetail_GetBack") {  // a turn back
        p.Line(40, 52, 40, 18, w, kBlue);
        p.Line(40, 18, 20, 18, w, kBlue);
        p.Line(20, 18, 20, 44, w, kBlue);
        p.Line(20, 46, 12, 36, w, kBlue);
        p.Line(20, 46, 28, 36, w, kBlue);
    } else {  // settings: a wheel with spokes
        p.RoundRect(16, 16, 44, 44, 14, 4, kBlue);
        for (int k = 0; k < 8; ++k) {
            const double a = k * M_PI / 4;
            p.Line(30 + 14 * std::cos(a), 30 + 14 * std::sin(a), 30 + 22 * std::cos(a), 30 + 22 * std::sin(a), 3,
                   kBlue);
        }
    }
    return p.Take();
}

}  // namespace

std::vector<PageImage> HudAndArTurnImages(const PageImage& sign, const std::string& name) {
    std::vector<PageImage> out;
    out.push_back(StrokesOnly(sign, OverlayStyleFile(false, "hud_turn_" + name), 220, kWhite));
    out.push_back(StrokesOnly(sign, OverlayStyleFile(false, "ar_turn_" + name), 240, {40, 210, 255, 235}));
    // The size every arrow of the camera page takes.
    if (name == "front")
        out.push_back(StrokesOnly(sign, OverlayStyleFile(false, "turn_front_ar"), 240, {40, 210, 255, 235}));
    return out;
}

std::vector<PageImage> GuidanceOverlayImages() {
    std::vector<PageImage> all;
    {  // The opening button's icon: a windscreen with the display's arrow.
        // The button squeezes its 39 x 39 picture between insets of 13 at
        // the top and bottom, so it is drawn 39 x 13 and each row taken
        // three times.
        Picture p(OverlayStyleFile(false, "qnavi_icon_hud"), 78, 26);
        const Rgba grey{70, 80, 95, 255};
        p.Line(22, 24, 28, 2, 2, grey);
        p.Line(28, 2, 50, 2, 2, grey);
        p.Line(50, 2, 56, 24, 2, grey);
        p.Line(22, 24, 56, 24, 2, grey);
        p.Line(39, 21, 39, 8, 2.5, kBlue);
        p.Line(39, 7, 33, 13, 2.5, kBlue);
        p.Line(39, 7, 45, 13, 2.5, kBlue);
        PageImage flat = p.Take();
        PageImage tall = flat;
        tall.height = flat.height * 3;
        tall.rgba.clear();
        for (int y = 0; y < tall.height; ++y) {
            const auto row = flat.rgba.begin() + static_cast<long>(y / 3) * flat.width * 4;
            tall.rgba.insert(tall.rgba.end(), row, row + flat.width * 4);
        }
        all.push_back(std::move(tall));
    }
    {  // Leaving the full-screen pages: a white arrow back (24 x 24 points).
        Picture p(OverlayStyleFile(false, "qnavi_icon_hud_exit"), 48, 48);
        p.Line(10, 24, 38, 24, 3, kWhite);
        p.Line(10, 24, 22, 12, 3, kWhite);
        p.Line(10, 24, 22, 36, 3, kWhite);
        all.push_back(p.Take());
    }
    {  // The camera page's text banner: dark glass, stretched from (10, 20).
        Picture p(OverlayStyleFile(false, "bg_AR"), 84, 44);
        p.RoundRect(0, 0, 84, 44, 14, 0, {0, 0, 0, 150});
        all.push_back(p.Take());
    }
    for (bool night : {false, true}) {
        // The menu's rising panel (32 x 24 points, stretched inside its
        // rounded corners).
        Picture panel(OverlayStyleFile(night, "ic_more_panel_option_bg"), 64, 48);
        const Rgba glass = night ? Rgba{18, 22, 30, 235} : Rgba{40, 52, 70, 235};
        panel.RoundRect(0, 0, 64, 48, 14, 0, glass);
        all.push_back(panel.Take());
        // The menu's item keys in the style bundles (3 x 3 points, stretched
        // about their middle point): white, light grey while held, with a
        // grey edge.
        for (bool lit : {false, true}) {
            Picture key(OverlayStyleFile(night, lit ? "NaviMainPanelButtonLightBg" : "NaviMainPanelButtonBg"), 6, 6);
            key.RoundRect(0, 0, 6, 6, 0, 0, {205, 205, 205, 255});
            key.RoundRect(2, 2, 4, 4, 0, 0, lit ? Rgba{229, 229, 229, 255} : kWhite);
            all.push_back(key.Take());
        }
        Picture line(OverlayStyleFile(night, "ic_more_panel_search_spe_line"), 2, 136);
        line.RoundRect(0, 12, 2, 124, 0, 0, {210, 210, 210, 255});
        all.push_back(line.Take());
        for (const char* icon : {"ic_RouteDetail_ViaPoint", "ic_more_panel_set_end_point", "ic_RouteDetail_GetBack",
                                 "ic_more_panel_setting"})
            all.push_back(MenuIcon(night, icon));
    }
    return all;
}

}  // namespace tamor_datagen
