// The route result page's images, drawn simply at twice their size in
// points: the bottom bar's keys and icons, the list's pull bar and strip,
// the banner's arrow keys, the overview's arrow, the first-use guide and
// the manoeuvre icons "ic_turn_…".
#include <cmath>
#include <string>
#include <vector>

#include "tools/datagen/PagePicture.h"

namespace tamor_datagen {

namespace {

const Rgba kDarkBlue{30, 95, 190, 255}, kRouteDetailGrey{120, 120, 120, 255}, kLight{243, 243, 243, 255};

void Fill(Picture& p, int w, int h, const Rgba& c) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.Blend(x, y, c, 1);
}

// The strip over the list: a grey top line over the list's grey.
PageImage StripPattern() {
    Picture p("bottom_bar_bg@2x.png", 16, 4);
    Fill(p, 16, 4, kLight);
    for (int x = 0; x < 16; ++x) p.Blend(x, 0, kEdge, 1);
    return p.Take();
}

// The pull bar across the list's top (320 x 14 points): a tab in the
// middle with a grip, or with a chevron pointing down while the list is
// open.
PageImage PullBar(bool open) {
    Picture p(open ? "bottom_bar_pull_2@2x.png" : "bottom_bar_pull@2x.png", 640, 28);
    p.RoundRect(270, 0, 370, 40, 12, 0, kEdge);
    p.RoundRect(272, 2, 368, 40, 10, 0, kLight);
    if (open) {
        p.Line(306, 8, 320, 18, 2.5, kRouteDetailGrey);
        p.Line(320, 18, 334, 8, 2.5, kRouteDetailGrey);
    } else {
        p.Line(300, 11, 340, 11, 2, kRouteDetailGrey);
        p.Line(300, 18, 340, 18, 2, kRouteDetailGrey);
    }
    return p.Take();
}

// The bottom bar's light keys (20 x 45 points, stretched) with a divider
// at their right; pressed darker.
PageImage BarKey(bool pressed) {
    Picture p(pressed ? "map_bottom_bar_bg_pressed@2x.png" : "map_bottom_bar_bg@2x.png", 40, 90);
    Fill(p, 40, 90, pressed ? Rgba{222, 226, 232, 255} : Rgba{250, 250, 250, 255});
    for (int x = 0; x < 40; ++x) p.Blend(x, 0, kEdge, 1);
    for (int y = 10; y < 80; ++y) p.Blend(39, y, kEdge, 1);
    return p.Take();
}

// The guidance key: blue, darker when pressed.
PageImage NavigateKey(bool pressed) {
    Picture p(pressed ? "navigate_btn_pressed@2x.png" : "navigate_btn@2x.png", 40, 90);
    Fill(p, 40, 90, pressed ? kDarkBlue : kBlue);
    return p.Take();
}

// The preference key's chevron (12 x 8 points), down or up.
PageImage Chevron(bool up) {
    Picture p(up ? "icon_arrow_up@2x.png" : "icon_arrow_down@2x.png", 24, 16);
    const double a = up ? 13 : 3, b = up ? 3 : 13;
    p.Line(3, a, 12, b, 2, kRouteDetailGrey);
    p.Line(12, b, 21, a, 2, kRouteDetailGrey);
    return p.Take();
}

// A navigation arrow (24 x 24 points) in white.
PageImage RouteDetailNavigationIcon() {
    Picture p("icon_navigation_white@2x.png", 48, 48);
    p.Line(24, 6, 10, 42, 3, kWhite);
    p.Line(24, 6, 38, 42, 3, kWhite);
    p.Line(10, 42, 24, 32, 3, kWhite);
    p.Line(38, 42, 24, 32, 3, kWhite);
    return p.Take();
}

// The banner's arrow keys (20 x 66 points) and their arrows (15 x 19).
PageImage BannerKey(bool pressed) {
    Picture p(pressed ? "map_bottom_bar_left_btn_bg_pressed@2x.png" : "map_bottom_bar_left_btn_bg@2x.png", 40, 132);
    Fill(p, 40, 132, pressed ? Rgba{215, 220, 228, 255} : Rgba{236, 236, 236, 255});
    return p.Take();
}

PageImage BannerArrow(bool right) {
    Picture p(right ? "map_bottom_bar_right_arrow@2x.png" : "map_bottom_bar_left_arrow@2x.png", 30, 38);
    const double tip = right ? 22 : 8, back = right ? 10 : 20;
    p.Line(back, 8, tip, 19, 3, kRouteDetailGrey);
    p.Line(tip, 19, back, 30, 3, kRouteDetailGrey);
    return p.Take();
}

// The overview's arrow between the two names (32 x 9 points).
PageImage OverviewArrow() {
    Picture p("icon_overview_arrow@2x.png", 64, 18);
    p.Line(4, 9, 58, 9, 2, kRouteDetailGrey);
    p.Line(48, 3, 58, 9, 2, kRouteDetailGrey);
    p.Line(48, 15, 58, 9, 2, kRouteDetailGrey);
    return p.Take();
}

// The first-use guide (260 x 180 points): a card with a list being pulled
// up by a finger and the banner's two arrows.
PageImage RouteDetailGuide() {
    Picture p("poi_detail_guide_new@2x.png", 520, 360);
    p.RoundRect(4, 4, 516, 356, 30, 0, {255, 255, 255, 240});
    p.RoundRect(4, 4, 516, 356, 30, 4, kBlue);
    for (int row = 0; row < 3; ++row) p.RoundRect(120, 150 + row * 50, 400, 190 + row * 50, 8, 3, kEdge);
    p.Line(260, 130, 260, 50, 6, kBlue);
    p.Line(230, 80, 260, 50, 6, kBlue);
    p.Line(290, 80, 260, 50, 6, kBlue);
    p.Line(70, 170, 50, 200, 6, kBlue);
    p.Line(50, 200, 70, 230, 6, kBlue);
    p.Line(450, 170, 470, 200, 6, kBlue);
    p.Line(470, 200, 450, 230, 6, kBlue);
    return p.Take();
}

}  // namespace

// A manoeuvre icon (27 x 27 points): a white sign on a blue disc (the
// start green, the destination red, a waypoint orange).
PageImage TurnIcon(const std::string& name, Sign sign, double degrees, bool withBar) {
    Picture p("ic_turn_" + name + "@2x.png", 54, 54);
    const Rgba disc = sign == Sign::Start  ? Rgba{60, 170, 90, 255}
                      : sign == Sign::Dest ? Rgba{220, 70, 60, 255}
                      : sign == Sign::Via  ? Rgba{240, 150, 40, 255}
                                           : kBlue;
    p.RoundRect(1, 1, 53, 53, 26, 0, disc);
    const double cx = 27, cy = 27, w = 3;
    auto arrowHead = [&](double x, double y, double a) {
        const double l = 9, s = 0.6;
        p.Line(x, y, x - l * std::sin(a - s), y + l * std::cos(a - s), w, kWhite);
        p.Line(x, y, x - l * std::sin(a + s), y + l * std::cos(a + s), w, kWhite);
    };
    const double a = degrees * M_PI / 180;
    switch (sign) {
        case Sign::Turn: {
            // Up the stem, then out at the angle.
            p.Line(cx, 46, cx, cy, w, kWhite);
            const double ex = cx + 16 * std::sin(a), ey = cy - 16 * std::cos(a);
            p.Line(cx, cy, ex, ey, w, kWhite);
            arrowHead(ex, ey, a);
            break;
        }
        case Sign::UTurn:
            p.Line(33, 44, 33, 20, w, kWhite);
            p.Line(33, 20, 21, 20, w, kWhite);
            p.Line(21, 20, 21, 38, w, kWhite);
            arrowHead(21, 40, M_PI);
            break;
        case Sign::Ring:
        case Sign::RingOut:
            p.RoundRect(17, 17, 37, 37, 10, 3, kWhite);
            p.Line(cx, 46, cx, 37, w, kWhite);
            if (sign == Sign::RingOut) {
                p.Line(35, 19, 44, 10, w, kWhite);
                arrowHead(44, 10, M_PI / 4);
            }
            break;
        case Sign::Side:
        case Sign::Branch: {
            // Two lanes; the arrow takes the side the angle names.
            const double lane = degrees < 0 ? -8 : degrees > 0 ? 8 : 0;
            p.Line(cx, 46, cx, 30, w, kWhite);
            p.Line(cx, 30, cx + lane, 12, w, kWhite);
            arrowHead(cx + lane, 12, std::atan2(lane, 18));
            if (sign == Sign::Branch) p.Line(cx, 30, cx - (lane == 0 ? 10 : lane), 16, 1.5, {255, 255, 255, 140});
            if (withBar) p.Line(14, 36, 40, 36, 1.5, kWhite);
            break;
        }
        case Sign::Start:
            p.Line(21, 42, 21, 12, w, kWhite);
            p.Line(21, 12, 36, 18, w, kWhite);
            p.Line(36, 18, 21, 24, w, kWhite);
            break;
        case Sign::Dest:
            p.RoundRect(19, 12, 35, 28, 8, 3, kWhite);
            p.Line(27, 28, 27, 42, w, kWhite);
            break;
        case Sign::Via:
            p.Line(27, 14, 27, 40, w, kWhite);
            p.Line(22, 19, 27, 14, w, kWhite);
            break;
        case Sign::Ferry:
            p.Line(14, 32, 40, 32, w, kWhite);
            p.Line(18, 32, 22, 40, w, kWhite);
            p.Line(36, 32, 32, 40, w, kWhite);
            p.Line(27, 32, 27, 14, w, kWhite);
            p.Line(27, 14, 37, 26, w, kWhite);
            break;
        case Sign::Toll:
            for (int k = 0; k < 3; ++k) p.Line(17 + 10 * k, 16, 17 + 10 * k, 40, 2.5, kWhite);
            p.Line(13, 16, 41, 16, w, kWhite);
            break;
    }
    return p.Take();
}

std::vector<PageImage> RouteDetailPageImages() {
    std::vector<PageImage> all{StripPattern(), RouteDetailNavigationIcon(), OverviewArrow(), RouteDetailGuide()};
    for (bool b : {false, true}) {
        all.push_back(PullBar(b));
        all.push_back(BarKey(b));
        all.push_back(NavigateKey(b));
        all.push_back(Chevron(b));
        all.push_back(BannerKey(b));
        all.push_back(BannerArrow(b));
    }
    // Name, sign, angle (degrees clockwise from straight on; for lanes the
    // side), a bar across for the interchange forms.
    const struct {
        const char* name;
        Sign sign;
        double degrees;
        bool bar;
    } icons[] = {
        {"front", Sign::Turn, 0, false},
        {"right_front", Sign::Turn, 45, false},
        {"right", Sign::Turn, 90, false},
        {"right_back", Sign::Turn, 135, false},
        {"back", Sign::UTurn, 0, false},
        {"left_back", Sign::Turn, -135, false},
        {"left", Sign::Turn, -90, false},
        {"left_front", Sign::Turn, -45, false},
        {"ring", Sign::Ring, 0, false},
        {"ring_out", Sign::RingOut, 0, false},
        {"left_side", Sign::Side, -1, false},
        {"right_side", Sign::Side, 1, false},
        {"left_side_main", Sign::Side, -1, true},
        {"right_side_main", Sign::Side, 1, true},
        {"left_side_ic", Sign::Branch, -1, true},
        {"right_side_ic", Sign::Branch, 1, true},
        {"branch_left", Sign::Branch, -1, false},
        {"branch_right", Sign::Branch, 1, false},
        {"branch_center", Sign::Branch, 0, false},
        {"start", Sign::Start, 0, false},
        {"dest", Sign::Dest, 0, false},
        {"via_1", Sign::Via, 0, false},
        {"inferry", Sign::Ferry, 0, false},
        {"tollgate", Sign::Toll, 0, false},
    };
    for (const auto& i : icons) all.push_back(TurnIcon(i.name, i.sign, i.degrees, i.bar));
    return all;
}

}  // namespace tamor_datagen
