// The "我要去" page's images, drawn simply at twice their size in points:
// the tabs, the shortcut and node-source icons and the grid cells behind
// them, the city button, the route rows (frame, divider,
// connector, start mark, add, remove and menu buttons), the reset and plan
// buttons, the node-source menu's background and cells, and the two
// first-use guides.
#include <string>
#include <vector>

#include "tools/datagen/PagePicture.h"

namespace tamor_datagen {

namespace {

const Rgba kDeepBlue{30, 90, 180, 255}, kIWillGoLight{235, 235, 235, 255};
const Rgba kGreen{43, 170, 95, 255}, kDeepGreen{30, 130, 70, 255}, kRed{225, 70, 60, 255};

// A rounded key of one face with a rim (stretched about its middle).
PageImage IWillGoKey(const std::string& name, int w, int h, const Rgba& face, const Rgba& rim, double radius) {
    Picture p(name + "@2x.png", w * 2, h * 2);
    p.RoundRect(1, 1, w * 2 - 1, h * 2 - 1, radius, 0, face);
    if (rim.a > 0) p.RoundRect(1, 1, w * 2 - 1, h * 2 - 1, radius, 2, rim);
    return p.Take();
}

// The shortcut icons (40 x 40 points): a house, an office block, a map
// pin, a star, a location target.
PageImage Icon(const std::string& name, int kind) {
    Picture p(name + "@2x.png", 80, 80);
    const Rgba c = kPageBlue;
    switch (kind) {
        case 0:  // house
            p.Line(14, 40, 40, 16, 4, c);
            p.Line(40, 16, 66, 40, 4, c);
            p.RoundRect(22, 38, 58, 68, 3, 4, c);
            p.RoundRect(34, 50, 46, 68, 2, 0, c);
            break;
        case 1:  // office block
            p.RoundRect(20, 12, 60, 70, 3, 0, c);
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 2; ++k)
                    p.RoundRect(28 + 16 * k, 20 + 14 * r, 36 + 16 * k, 28 + 14 * r, 1, 0, kWhite);
            break;
        case 2:  // pin
            p.RoundRect(22, 10, 58, 46, 18, 0, c);
            p.Line(40, 40, 40, 70, 4, c);
            p.RoundRect(33, 21, 47, 35, 7, 0, kWhite);
            break;
        case 3:  // star
            for (int i = 0; i < 5; ++i) {
                const double a0 = -M_PI / 2 + i * 4 * M_PI / 5, a1 = -M_PI / 2 + (i + 1) * 4 * M_PI / 5;
                p.Line(40 + 28 * std::cos(a0), 42 + 28 * std::sin(a0), 40 + 28 * std::cos(a1), 42 + 28 * std::sin(a1),
                       3.5, c);
            }
            break;
        default:  // location target
            p.RoundRect(16, 16, 64, 64, 24, 4, c);
            p.RoundRect(32, 32, 48, 48, 8, 0, c);
            p.Line(40, 6, 40, 18, 3, c);
            p.Line(40, 62, 40, 74, 3, c);
            p.Line(6, 40, 18, 40, 3, c);
            p.Line(62, 40, 74, 40, 3, c);
            break;
    }
    return p.Take();
}

// A first-use guide over the page (320 x 460 points, drawn over the dimmed
// screen): rings round what it points at and arrows towards it.
PageImage Guide(const std::string& name, bool quick) {
    Picture p(name + "@2x.png", 640, 920);
    const Rgba ring{255, 210, 60, 255};
    if (quick) {
        // The city button, the shortcut grid.
        p.RoundRect(12, 150, 130, 236, 16, 5, ring);
        p.RoundRect(14, 250, 630, 680, 24, 5, ring);
        p.Line(200, 120, 130, 170, 5, ring);
        p.Line(320, 760, 320, 690, 5, ring);
        p.Line(300, 710, 320, 690, 5, ring);
        p.Line(340, 710, 320, 690, 5, ring);
    } else {
        // The rows' menu buttons, the fields, the plan button.
        p.RoundRect(90, 160, 166, 380, 20, 5, ring);
        p.RoundRect(166, 160, 580, 380, 20, 5, ring);
        p.RoundRect(350, 560, 630, 660, 20, 5, ring);
        p.Line(128, 460, 128, 390, 5, ring);
        p.Line(108, 410, 128, 390, 5, ring);
        p.Line(148, 410, 128, 390, 5, ring);
    }
    return p.Take();
}

}  // namespace

std::vector<PageImage> IWillGoPageImages() {
    std::vector<PageImage> all;
    // The tabs (the bar and the tab strip are the home and office page's:
    // HomeOfficePageImages.cpp).
    all.push_back(IWillGoKey("btn_tab_left", 22, 32, {40, 110, 200, 255}, {70, 150, 235, 255}, 8));
    all.push_back(IWillGoKey("btn_tab_left_press", 22, 32, kDeepBlue, {20, 70, 150, 255}, 8));
    all.push_back(IWillGoKey("btn_tab_right", 22, 32, {40, 110, 200, 255}, {70, 150, 235, 255}, 8));
    all.push_back(IWillGoKey("btn_tab_right_press", 22, 32, kDeepBlue, {20, 70, 150, 255}, 8));
    // The shortcut and node-source icons.
    all.push_back(Icon("icon_home_blue", 0));
    all.push_back(Icon("icon_company_blue", 1));
    all.push_back(Icon("icon_location_blue", 2));
    all.push_back(Icon("icon_home_Favorites_blue", 3));
    // The shortcut cells: white cards, blue-tinted when pressed.
    for (int n = 1; n <= 4; ++n) {
        const std::string name = "btn_grids_iwillgo" + std::to_string(n);
        all.push_back(IWillGoKey(name, 30, 30, kWhite, kRim, 10));
        all.push_back(IWillGoKey(name + "_press", 30, 30, {222, 236, 252, 255}, kRim, 10));
    }
    // The city button (the search field, its magnifier, the history
    // list's pieces and the position icon are the home and office page's).
    all.push_back(IWillGoKey("btn_city", 12, 12, kIWillGoLight, kRim, 8));
    // The route rows.
    all.push_back(IWillGoKey("frame_enter", 12, 12, kWhite, kRim, 8));
    {
        Picture line1("line_1@2x.png", 2, 62);
        line1.Line(1, 0, 1, 62, 0.6, kRim);
        all.push_back(line1.Take());
        Picture line2("line_2@2x.png", 2, 44);
        line2.Line(1, 0, 1, 44, 0.6, kGrey);
        all.push_back(line2.Take());
    }
    {
        Picture p("icon_start@2x.png", 58, 58);
        p.RoundRect(4, 4, 54, 54, 25, 0, kGreen);
        p.RoundRect(19, 19, 39, 39, 10, 0, kWhite);
        all.push_back(p.Take());
    }
    for (int kind = 0; kind < 5; ++kind) {
        static const char* names[] = {"btn_minus", "btn_minus_press", "btn_plus", "btn_plus_press", "btn_plus_disable"};
        Picture p(std::string(names[kind]) + "@2x.png", 58, 58);
        const bool minus = kind < 2, pressed = kind == 1 || kind == 3;
        const Rgba face = kind == 4 ? kIWillGoLight
                          : minus   ? (pressed ? Rgba{180, 50, 40, 255} : kRed)
                                    : (pressed ? kDeepGreen : kGreen);
        p.RoundRect(4, 4, 54, 54, 25, 0, face);
        p.Line(17, 29, 41, 29, 3.5, kWhite);
        if (!minus) p.Line(29, 17, 29, 41, 3.5, kWhite);
        all.push_back(p.Take());
    }
    for (int kind = 0; kind < 3; ++kind) {
        static const char* names[] = {"btn_menu", "btn_menu_press", "btn_menu_hold"};
        Picture p(std::string(names[kind]) + "@2x.png", 54, 54);
        p.RoundRect(2, 2, 52, 52, 10, 0, kind == 0 ? kWhite : kind == 1 ? Rgba{222, 236, 252, 255} : kPageBlue);
        p.RoundRect(2, 2, 52, 52, 10, 2, kind == 2 ? kDeepBlue : kRim);
        const Rgba bar = kind == 2 ? kWhite : kPageBlue;
        for (int r = 0; r < 3; ++r) p.Line(15, 17 + 10 * r, 39, 17 + 10 * r, 2.5, bar);
        all.push_back(p.Take());
    }
    // The reset and plan buttons.
    all.push_back(IWillGoKey("btn_white", 12, 12, kWhite, kRim, 8));
    all.push_back(IWillGoKey("btn_white_press", 12, 12, kIWillGoLight, kRim, 8));
    all.push_back(IWillGoKey("btn_gress", 12, 12, kGreen, kDeepGreen, 8));
    all.push_back(IWillGoKey("btn_gress_press", 12, 12, kDeepGreen, kDeepGreen, 8));
    // The node-source menu.
    all.push_back(IWillGoKey("popupbg", 20, 20, {245, 245, 245, 255}, kGrey, 12));
    all.push_back(IWillGoKey("white_button_no_edge", 12, 12, kWhite, {0, 0, 0, 0}, 4));
    all.push_back(IWillGoKey("white_button_no_edge_press", 12, 12, {222, 236, 252, 255}, {0, 0, 0, 0}, 4));
    // The first-use guides.
    all.push_back(Guide("iwillgo_firstloadhelper_1", true));
    all.push_back(Guide("iwillgo_firstloadhelper_2", false));
    return all;
}

}  // namespace tamor_datagen
