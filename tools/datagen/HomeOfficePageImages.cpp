// The map pick page's pin and the home and office page's pictures (the bar
// and search bar, the city button, the search field and its magnifier,
// the shortcut cells and icons, the history list's pieces), drawn simply
// at twice their size in points. The quick navigation page has the same
// bar, search bar, field and list: it uses these.
#include <cmath>
#include <string>
#include <vector>

#include "tools/datagen/PagePicture.h"

namespace tamor_datagen {

namespace {

// A band of rows, one colour per row (stretched sideways).
PageImage HomeOfficeBand(const std::string& name, int w, int h, Rgba (*colour)(double t)) {
    Picture p(name + "@2x.png", w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.Blend(x, y, colour(h > 1 ? y / (h - 1.0) : 0), 1);
    return p.Take();
}

// The pin: a red drop with a white eye, its tip at the bottom middle.
PageImage Pin() {
    Picture p("location_map_selection@2x.png", 44, 64);
    const Rgba red{225, 55, 45, 255}, dark{160, 30, 25, 255};
    p.RoundRect(4, 2, 40, 38, 18, 0, red);
    for (int y = 30; y < 62; ++y) {
        // The drop narrows from the circle's width to its tip.
        const double half = 15.0 * (62 - y) / 32;
        for (int x = 0; x < 44; ++x) p.Blend(x, y, red, half + 0.5 - std::fabs(x + 0.5 - 22));
    }
    p.RoundRect(4, 2, 40, 38, 18, 1.5, dark);
    p.RoundRect(14, 12, 30, 28, 8, 0, kWhite);
    return p.Take();
}

// A rounded key with a rim, stretched from its middle.
PageImage HomeOfficeKey(const std::string& name, int w, int h, const Rgba& face, const Rgba& rim, double radius) {
    Picture p(name + "@2x.png", w, h);
    p.RoundRect(1, 1, w - 1, h - 1, radius, 0, face);
    p.RoundRect(1, 1, w - 1, h - 1, radius, 2, rim);
    return p.Take();
}

// The city button: a light key with a small blue arrow at its right.
PageImage CityTitle(bool held) {
    Picture p(held ? "btn_city_title_hold@2x.png" : "btn_city_title@2x.png", 40, 66);
    p.RoundRect(1, 1, 39, 65, 10, 0, held ? Rgba{200, 215, 235, 255} : Rgba{240, 245, 252, 255});
    p.RoundRect(1, 1, 39, 65, 10, 2, {170, 185, 205, 255});
    return p.Take();
}

// The list's pieces: the top, middle and bottom of one white card with a
// grey edge and faint row lines.
PageImage ListPiece(const std::string& part) {
    Picture p("list_" + part + "@2x.png", 40, 40);
    const bool top = part == "up", bottom = part == "down";
    p.RoundRect(1, top ? 1 : -20, 39, bottom ? 39 : 60, 8, 0, kWhite);
    p.RoundRect(1, top ? 1 : -20, 39, bottom ? 39 : 60, 8, 2, kRim);
    if (!bottom) p.Line(4, 39, 36, 39, 0.5, {225, 225, 225, 255});
    return p.Take();
}

// The shortcut icons: a blue location arrow, a blue pin, a blue star.
PageImage ShortcutIcon(int n) {
    const char* names[] = {"icon_mylocation_blue_set", "icon_location_blue_set", "icon_home_Favorites_blue_set"};
    Picture p(std::string(names[n]) + "@2x.png", 72, 72);
    if (n == 0) {
        p.RoundRect(10, 10, 62, 62, 26, 4, kPageBlue);
        p.Line(36, 18, 24, 52, 4, kPageBlue);
        p.Line(36, 18, 48, 52, 4, kPageBlue);
        p.Line(24, 52, 36, 44, 4, kPageBlue);
        p.Line(48, 52, 36, 44, 4, kPageBlue);
    } else if (n == 1) {
        p.RoundRect(18, 6, 54, 42, 18, 0, kPageBlue);
        for (int y = 34; y < 66; ++y) {
            const double half = 15.0 * (66 - y) / 32;
            for (int x = 0; x < 72; ++x) p.Blend(x, y, kPageBlue, half + 0.5 - std::fabs(x + 0.5 - 36));
        }
        p.RoundRect(29, 17, 43, 31, 7, 0, kWhite);
    } else {
        p.Star(36, 38, 30, 12, 2.5, kPageBlue, true);
    }
    return p.Take();
}

}  // namespace

std::vector<PageImage> HomeOfficePageImages() {
    std::vector<PageImage> all;
    all.push_back(Pin());
    // The bar: the application's blue; the search bar below it: light grey.
    all.push_back(HomeOfficeBand("iwillgo_navigation_bar_bg", 16, 78, [](double t) {
        return t < 0.03 ? Rgba{120, 175, 240, 255} : Rgba{52 - 22 * t, 128 - 36 * t, 222 - 40 * t, 255};
    }));
    all.push_back(HomeOfficeBand("iwillgo_navigation_bar_bg2", 16, 90, [](double t) {
        return t > 0.97 ? Rgba{205, 205, 205, 255} : Rgba{238 - 10 * t, 238 - 10 * t, 240 - 10 * t, 255};
    }));
    for (bool held : {false, true}) all.push_back(CityTitle(held));
    all.push_back(HomeOfficeKey("frame_search", 40, 66, kWhite, {180, 190, 205, 255}, 10));
    {
        Picture p("icom_search@2x.png", 36, 36);
        p.RoundRect(5, 5, 25, 25, 10, 3, kGrey);
        p.Line(23, 23, 32, 32, 2.5, kGrey);
        all.push_back(p.Take());
    }
    for (const char* part : {"up", "middle", "down"}) all.push_back(ListPiece(part));
    for (int n = 1; n <= 3; ++n)
        for (bool pressed : {false, true})
            all.push_back(HomeOfficeKey("btn_grids_set_" + std::to_string(n) + (pressed ? "_press" : ""), 40, 40,
                                        pressed ? Rgba{222, 236, 252, 255} : kWhite, kRim, 8));
    for (int n = 0; n < 3; ++n) all.push_back(ShortcutIcon(n));
    return all;
}

}  // namespace tamor_datagen
