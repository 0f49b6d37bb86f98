#include "tools/datagen/PageImageWriter.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "tools/datagen/DataFile.h"
#include "tools/datagen/ImageWriter.h"
#include "tools/datagen/PagePicture.h"
#include "vi/vos/vbase/VPath.h"

namespace tamor_datagen {

namespace {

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

// The result cards (15 x 28 points, stretched from the centre): a white
// card with a grey edge, rounded at the top for the first row, at the foot
// for the last, at both for a single one; the pressed form light blue.
PageImage PoiCard(const std::string& position, bool selected) {
    Picture p("search_poi_cell_" + position + (selected ? "_selected" : "") + "@2x.png", 30, 56);
    const bool top = position == "single" || position == "top";
    const bool bottom = position == "single" || position == "bottom";
    const double y0 = top ? 1 : -12, y1 = bottom ? 55 : 68;
    const Rgba edge{204, 204, 204, 255}, fill = selected ? Rgba{222, 236, 252, 255} : Rgba{255, 255, 255, 255};
    p.RoundRect(1, y0, 29, y1, 8, 0, edge);
    p.RoundRect(3, y0 + 2, 27, y1 - 2, 6, 0, fill);
    // Between rows a faint line.
    if (!bottom) p.Line(3, 55, 27, 55, 0.5, {230, 230, 230, 255});
    return p.Take();
}

// The search bar's pieces: the field (a white rounded box, 20 x 33 points,
// stretched), the city button (55 x 33, a light rounded key with a small
// arrow at its right; pressed darker), the history clock and the
// suggestion magnifier (24 x 24, grey).
PageImage SearchField() {
    Picture p("search_textfield_bg@2x.png", 40, 66);
    p.RoundRect(1, 1, 39, 65, 10, 0, {190, 190, 190, 255});
    p.RoundRect(3, 3, 37, 63, 8, 0, {255, 255, 255, 255});
    return p.Take();
}

PageImage CityButton(bool pressed) {
    Picture p(std::string("city_picker_btn") + (pressed ? "_pressed" : "") + "@2x.png", 110, 66);
    p.RoundRect(1, 1, 109, 65, 10, 0, pressed ? Rgba{200, 215, 235, 255} : Rgba{240, 245, 252, 255});
    p.Line(94, 28, 100, 36, 2, {55, 149, 255, 255});
    p.Line(100, 36, 106, 28, 2, {55, 149, 255, 255});
    return p.Take();
}

PageImage HistoryIcon() {
    Picture p("search_history_icon@2x.png", 48, 48);
    const Rgba grey{150, 150, 150, 255};
    p.RoundRect(8, 8, 40, 40, 16, 3, grey);
    p.Line(24, 14, 24, 25, 1.8, grey);
    p.Line(24, 25, 31, 29, 1.8, grey);
    return p.Take();
}

PageImage SuggestionIcon() {
    Picture p("search_suggestion_icon@2x.png", 48, 48);
    const Rgba grey{150, 150, 150, 255};
    p.RoundRect(8, 8, 32, 32, 12, 3, grey);
    p.Line(29, 29, 40, 40, 2.5, grey);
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

// The launch picture under which the engine starts: a blue field, lighter
// at the top, with the application's mark in the middle.
PageImage LaunchPicture(bool tall) {
    const int w = 640, h = tall ? 1136 : 960;
    Picture p(tall ? "Default-568h@2x.png" : "Default@2x.png", w, h);
    for (int y = 0; y < h; ++y) {
        const double t = static_cast<double>(y) / h;
        for (int x = 0; x < w; ++x) p.Blend(x, y, {90 - 50 * t, 160 - 50 * t, 240 - 40 * t, 255}, 1);
    }
    const double cx = w / 2.0, cy = h * 0.42;
    p.RoundRect(cx - 90, cy - 90, cx + 90, cy + 90, 36, 0, {255, 255, 255, 255});
    const Rgba blue{52, 128, 222, 255};
    p.Line(cx, cy - 55, cx - 45, cy + 50, 9, blue);
    p.Line(cx, cy - 55, cx + 45, cy + 50, 9, blue);
    p.Line(cx - 45, cy + 50, cx, cy + 25, 9, blue);
    p.Line(cx + 45, cy + 50, cx, cy + 25, 9, blue);
    return p.Take();
}

// The home screen's bar, one per style bundle: stretched from its centre.
PageImage TitleHome(bool night) {
    Picture p(std::string(night ? "naviNightstyleImage.bundle" : "naviDaystyleImage.bundle") + "/title_home@2x.png", 24,
              24);
    for (int y = 0; y < 24; ++y) {
        const Rgba c = night ? Rgba{40 - 0.4 * y, 48 - 0.4 * y, 62 - 0.4 * y, 255}
                             : Rgba{52 - 0.9 * y, 128 - 1.5 * y, 222 - 1.6 * y, 255};
        for (int x = 0; x < 24; ++x) p.Blend(x, y, c, 1);
    }
    return p.Take();
}

// The mark in the home screen's bar: a white arrow on a rounded blue key.
PageImage NavigationIcon() {
    Picture p("icon_Navigation@2x.png", 80, 80);
    p.RoundRect(2, 2, 78, 78, 16, 0, {255, 255, 255, 255});
    const Rgba blue{52, 128, 222, 255};
    p.Line(40, 14, 18, 64, 4, blue);
    p.Line(40, 14, 62, 64, 4, blue);
    p.Line(18, 64, 40, 52, 4, blue);
    p.Line(62, 64, 40, 52, 4, blue);
    return p.Take();
}

// The data-update badge: an orange pill (its title is set on it).
PageImage DataUpdateBadge() {
    Picture p("btn_data_update@2x.png", 100, 40);
    p.RoundRect(1, 1, 99, 39, 19, 0, {240, 110, 40, 255});
    return p.Take();
}

// The settings button: a white gear.
PageImage SettingsButton() {
    Picture p("set@2x.png", 60, 60);
    const Rgba white{255, 255, 255, 255};
    p.RoundRect(18, 18, 42, 42, 12, 5, white);
    for (int k = 0; k < 8; ++k) {
        const double a = k * M_PI / 4;
        p.Line(30 + 13 * std::cos(a), 30 + 13 * std::sin(a), 30 + 22 * std::cos(a), 30 + 22 * std::sin(a), 3.5, white);
    }
    return p.Take();
}

// A home-screen grid cell of entry n (1-6), stretched from its centre: a
// light key with a tinted face, darker when pressed.
PageImage GridCell(const std::string& name, int n, bool pressed) {
    Picture p(name + (pressed ? "_press" : "") + "@2x.png", 40, 40);
    const Rgba tints[] = {{232, 242, 255, 255}, {236, 250, 240, 255}, {255, 246, 230, 255},
                          {245, 238, 255, 255}, {255, 240, 240, 255}, {236, 246, 250, 255}};
    Rgba face = tints[(n - 1) % 6];
    if (pressed) face = {face.r * 0.8, face.g * 0.85, face.b * 0.95, 255};
    p.RoundRect(1, 1, 39, 39, 8, 0, face);
    p.RoundRect(1, 1, 39, 39, 8, 1.5, {190, 195, 205, 255});
    return p.Take();
}

// The icon of home-screen entry n: a coloured disc with a white sign (an
// arrow to go, a lens to search, a folded map, rings around, a star, a
// microphone).
PageImage EntryIcon(int n) {
    Picture p("icon_" + std::to_string(n) + "_index@2x.png", 100, 100);
    const Rgba discs[] = {{52, 128, 222, 255}, {40, 160, 120, 255}, {230, 140, 40, 255},
                          {120, 80, 200, 255}, {220, 70, 80, 255},  {30, 150, 190, 255}};
    p.RoundRect(6, 6, 94, 94, 44, 0, discs[(n - 1) % 6]);
    const Rgba w{255, 255, 255, 255};
    switch (n) {
        case 1:
            p.Line(30, 50, 70, 50, 5, w);
            p.Line(70, 50, 54, 34, 5, w);
            p.Line(70, 50, 54, 66, 5, w);
            break;
        case 2:
            p.RoundRect(28, 28, 58, 58, 15, 5, w);
            p.Line(56, 56, 72, 72, 5, w);
            break;
        case 3:
            p.Line(26, 34, 42, 28, 4, w);
            p.Line(42, 28, 58, 34, 4, w);
            p.Line(58, 34, 74, 28, 4, w);
            p.Line(26, 34, 26, 72, 4, w);
            p.Line(74, 28, 74, 66, 4, w);
            p.Line(26, 72, 42, 66, 4, w);
            p.Line(42, 66, 58, 72, 4, w);
            p.Line(58, 72, 74, 66, 4, w);
            break;
        case 4:
            p.RoundRect(24, 24, 76, 76, 26, 4, w);
            p.RoundRect(38, 38, 62, 62, 12, 4, w);
            break;
        case 5:
            for (int k = 0; k < 5; ++k) {
                const double a0 = -M_PI / 2 + k * 4 * M_PI / 5, a1 = a0 + 4 * M_PI / 5;
                p.Line(50 + 26 * std::cos(a0), 52 + 26 * std::sin(a0), 50 + 26 * std::cos(a1), 52 + 26 * std::sin(a1),
                       3.5, w);
            }
            break;
        default:
            p.RoundRect(40, 22, 60, 58, 10, 0, w);
            p.Line(32, 50, 36, 62, 3, w);
            p.Line(68, 50, 64, 62, 3, w);
            p.Line(36, 62, 50, 68, 3, w);
            p.Line(64, 62, 50, 68, 3, w);
            p.Line(50, 68, 50, 78, 3, w);
            break;
    }
    return p.Take();
}

// The guide's close button: a white cross in a dark circle.
PageImage GuideCloseButton() {
    Picture p("guide_close_btn@2x.png", 60, 60);
    p.RoundRect(4, 4, 56, 56, 26, 0, {40, 40, 40, 200});
    p.Line(21, 21, 39, 39, 3, {255, 255, 255, 255});
    p.Line(39, 21, 21, 39, 3, {255, 255, 255, 255});
    return p.Take();
}

// ---- the offline-data pages' pictures (one scale, "name.png") ----

// A filled round key with an outline: the row and bar buttons.
PageImage Key(const std::string& file, int w, int h, const Rgba& fill, const Rgba& line) {
    Picture p(file, w, h);
    p.RoundRect(1, 1, w - 1, h - 1, 5, 0, fill);
    p.RoundRect(1, 1, w - 1, h - 1, 5, 1.5, line);
    return p.Take();
}

// A round icon in a circle: pause (two bars), start (a triangle), download
// (an arrow down), update (a circle arrow), delete (a cross); pressed ones darker.
PageImage RowIcon(const std::string& name, bool pressed) {
    const int n = 24;
    Picture p(name + (pressed ? "_highlighted" : "") + ".png", n, n);
    const double k = pressed ? 0.75 : 1;
    const Rgba c = name.find("delete") != std::string::npos   ? Rgba{236 * k, 60 * k, 50 * k, 255}
                   : name.find("detect") != std::string::npos ? Rgba{43 * k, 190 * k, 125 * k, 255}
                                                              : Rgba{0, 120 * k, 230 * k, 255};
    p.RoundRect(1, 1, n - 1, n - 1, 11, 2, c);
    const Rgba w = c;
    if (name.find("pause") != std::string::npos) {
        p.Line(9.5, 7, 9.5, 17, 1.5, w);
        p.Line(14.5, 7, 14.5, 17, 1.5, w);
    } else if (name.find("start") != std::string::npos) {
        p.Line(9, 7, 9, 17, 1.2, w);
        p.Line(9, 7, 17, 12, 1.2, w);
        p.Line(9, 17, 17, 12, 1.2, w);
    } else if (name.find("download") != std::string::npos) {
        p.Line(12, 6, 12, 17, 1.5, w);
        p.Line(7, 12, 12, 17, 1.5, w);
        p.Line(17, 12, 12, 17, 1.5, w);
    } else if (name.find("detect") != std::string::npos) {
        p.RoundRect(6, 6, 18, 18, 6, 1.5, w);
        p.Line(15, 5, 18, 7, 1.2, w);
    } else {
        p.Line(8, 8, 16, 16, 1.5, w);
        p.Line(16, 8, 8, 16, 1.5, w);
    }
    return p.Take();
}

// The rows' rounded group: the top, middle and bottom pieces of a white
// card with a grey edge and separator, the single card; darker when selected.
PageImage RowBackground(const std::string& place, bool selected) {
    const int w = 40, h = 40;
    Picture p("search_poi_cell_" + place + (selected ? "_selected" : "") + ".png", w, h);
    const Rgba fill = selected ? Rgba{229, 229, 229, 255} : Rgba{255, 255, 255, 255}, edge{212, 212, 212, 255};
    const bool top = place == "top" || place == "single", bottom = place == "bottom" || place == "single";
    const double y0 = top ? 0.5 : -10, y1 = bottom ? h - 0.5 : h + 10;
    p.RoundRect(0.5, y0, w - 0.5, y1, 5, 0, fill);
    p.RoundRect(0.5, y0, w - 0.5, y1, 5, 1, edge);
    if (!bottom) p.Line(0, h - 0.5, w, h - 0.5, 0.5, {224, 224, 224, 255});
    return p.Take();
}

PageImage Filled(const std::string& file, int w, int h, const Rgba& c) {
    Picture p(file, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.Blend(x, y, c, 1);
    return p.Take();
}

// The progress bar's pieces: round caps and a middle, green while running
// and grey when paused, over a light track.
std::vector<PageImage> ProgressPieces() {
    std::vector<PageImage> out;
    for (bool paused : {false, true}) {
        const std::string base = paused ? "navi_progress_pause_" : "navi_progress_";
        const Rgba c = paused ? Rgba{170, 170, 170, 255} : Rgba{43, 190, 125, 255};
        Picture left(base + "left.png", 3, 5), right(base + "right.png", 3, 5);
        left.RoundRect(0, 0, 6, 5, 2.5, 0, c);
        right.RoundRect(-3, 0, 3, 5, 2.5, 0, c);
        out.push_back(left.Take());
        out.push_back(Filled(base + "mid.png", 2, 5, c));
        out.push_back(right.Take());
    }
    Picture track("navi_progress_bottom.png", 12, 5);
    track.RoundRect(0, 0, 12, 5, 2.5, 0, {220, 220, 220, 255});
    out.push_back(track.Take());
    return out;
}

// The empty-state guide's map: a folded map with a download arrow.
PageImage LoadMapIcon() {
    Picture p("navi_icon_loadmap.png", 80, 70);
    const Rgba blue{0, 120, 230, 255}, pale{200, 225, 250, 255};
    p.RoundRect(6, 10, 74, 60, 4, 0, pale);
    p.Line(28, 10, 28, 60, 1, blue);
    p.Line(52, 10, 52, 60, 1, blue);
    p.RoundRect(6, 10, 74, 60, 4, 2, blue);
    p.Line(40, 20, 40, 46, 3, {43, 190, 125, 255});
    p.Line(30, 36, 40, 46, 3, {43, 190, 125, 255});
    p.Line(50, 36, 40, 46, 3, {43, 190, 125, 255});
    return p.Take();
}

// The import tutorial: a tall page of three numbered steps, each a panel
// with a screen sketch (a computer, a cable, the phone's list).
PageImage TutorialPicture() {
    const int w = 300, h = 820;
    Picture p("navi_res_tutorial_img.png", w, h);
    p.RoundRect(0, 0, w, h, 0, 0, {255, 255, 255, 255});
    for (int step = 0; step < 3; ++step) {
        const double y = 20 + step * 265;
        p.RoundRect(10, y, w - 10, y + 245, 8, 0, {240, 246, 252, 255});
        p.RoundRect(10, y, w - 10, y + 245, 8, 2, {0, 120, 230, 255});
        p.RoundRect(24, y + 14, 60, y + 50, 18, 0, {0, 120, 230, 255});
        p.RoundRect(80, y + 70, w - 40, y + 220, 6, 3, {102, 102, 102, 255});
        for (int k = 0; k < 4; ++k) p.Line(96, y + 100 + 30 * k, w - 60, y + 100 + 30 * k, 3, {153, 153, 153, 255});
    }
    return p.Take();
}

// The data-manager page's bar and tabs: the taller bar, the tab halves
// (pressed ones filled), the bar button, the page's background.
std::vector<PageImage> DataManagerPieces() {
    std::vector<PageImage> out;
    Picture bar("search_navigation_bar_bg.png", 16, 80);
    for (int y = 0; y < 80; ++y) {
        const double t = y / 79.0;
        for (int x = 0; x < 16; ++x) bar.Blend(x, y, {52 - 22 * t, 128 - 36 * t, 222 - 40 * t, 255}, 1);
    }
    out.push_back(bar.Take());
    for (const char* side : {"left", "right"})
        for (bool pressed : {false, true}) {
            Picture tab(std::string("btn_tab_") + side + (pressed ? "_press" : "") + ".png", 152, 32);
            tab.RoundRect(1, 1, 151, 31, 6, 0, pressed ? Rgba{255, 255, 255, 90} : Rgba{255, 255, 255, 20});
            tab.RoundRect(1, 1, 151, 31, 6, 1.5, {255, 255, 255, 200});
            out.push_back(tab.Take());
        }
    out.push_back(Key("navigation_bar_btn.png", 45, 34, {255, 255, 255, 40}, {255, 255, 255, 200}));
    out.push_back(Key("navigation_bar_btn_highlighted.png", 45, 34, {255, 255, 255, 100}, {255, 255, 255, 220}));
    out.push_back(Filled("common_bg.png", 8, 8, {242, 242, 242, 255}));
    return out;
}

// The widgets' pieces: the tool button's background and separator, the
// bordered buttons' backgrounds.
std::vector<PageImage> WidgetPieces() {
    return {Key("navi_navigation_button.png", 12, 12, {250, 250, 250, 255}, {200, 200, 200, 255}),
            Filled("navi_icon_customseg_line.png", 1, 4, {200, 200, 200, 255}),
            Key("NaviMainPanelButtonBg.png", 12, 12, {255, 255, 255, 255}, {224, 224, 224, 255}),
            Key("NaviMainPanelButtonLightBg.png", 12, 12, {229, 229, 229, 255}, {224, 224, 224, 255})};
}

// Every picture of the offline-data pages.
std::vector<PageImage> OfflinePageImages() {
    std::vector<PageImage> all;
    for (const char* icon : {"offlineRes_icon_pause", "offlineRes_icon_start", "offlineRes_icon_download",
                             "icon_delete", "more_icon_detect"})
        for (bool pressed : {false, true}) all.push_back(RowIcon(icon, pressed));
    {
        Picture del("offlineRes_icon_delete.png", 64, 33);
        del.RoundRect(0, 0, 64, 33, 4, 0, {236, 60, 50, 255});
        del.Line(26, 10, 38, 22, 2, {255, 255, 255, 255});
        del.Line(38, 10, 26, 22, 2, {255, 255, 255, 255});
        all.push_back(del.Take());
    }
    for (const char* place : {"top", "middle", "bottom", "single"})
        for (bool selected : {false, true}) all.push_back(RowBackground(place, selected));
    all.push_back(Filled("favorite_bottom_view_bg.png", 8, 8, {238, 238, 238, 255}));
    // Wide enough for the rename button's caps of 10 points on each side.
    all.push_back(Key("white_button.png", 24, 24, {255, 255, 255, 255}, {200, 200, 200, 255}));
    all.push_back(Key("white_button_highlighted.png", 24, 24, {229, 229, 229, 255}, {200, 200, 200, 255}));
    for (auto& img : ProgressPieces()) all.push_back(std::move(img));
    all.push_back(LoadMapIcon());
    all.push_back(TutorialPicture());
    for (auto& img : DataManagerPieces()) all.push_back(std::move(img));
    for (auto& img : WidgetPieces()) all.push_back(std::move(img));
    return all;
}
// ---- the map panels and the map search page

const Rgba kPanelBlue{52, 128, 222, 255}, kPanelGrey{120, 120, 120, 255}, kPanelLight{190, 190, 190, 255};

std::string StyleFile(bool night, const std::string& name) {
    return std::string(night ? "naviNightstyleImage.bundle/" : "naviDaystyleImage.bundle/") + name + "@2x.png";
}

// A map button's key: white (dark slate by night) with a grey rim, a
// darker face when pressed.
PageImage MapButtonKey(bool night, const std::string& name, int w, int h, bool pressed) {
    Picture p(StyleFile(night, name), w * 2, h * 2);
    const Rgba face = night ? (pressed ? Rgba{30, 36, 48, 240} : Rgba{50, 58, 74, 240})
                            : (pressed ? Rgba{215, 222, 232, 245} : Rgba{255, 255, 255, 245});
    p.RoundRect(1, 1, w * 2 - 1, h * 2 - 1, 8, 0, face);
    p.RoundRect(1, 1, w * 2 - 1, h * 2 - 1, 8, 2, night ? Rgba{20, 24, 30, 255} : Rgba{160, 160, 160, 255});
    return p.Take();
}

// An icon of a map button, 39 x 39 points, drawn by kind.
PageImage MapButtonIcon(bool night, const std::string& name) {
    Picture p(StyleFile(night, name), 78, 78);
    const bool disabled = name.find("disabled") != std::string::npos;
    const Rgba ink = disabled ? kPanelLight : night ? Rgba{230, 230, 230, 255} : Rgba{70, 70, 70, 255};
    if (name.rfind("qnavi_icon_zoom", 0) == 0) {
        p.Line(24, 39, 54, 39, 3.5, ink);
        if (name.find("zoomin") != std::string::npos) p.Line(39, 24, 39, 54, 3.5, ink);
    } else if (name.rfind("qnavi_icon_location", 0) == 0) {
        // An arrow: hollow grey (not following), filled blue (following), or
        // with a red north half (compass).
        const bool fixed = name.find("unfixed") == std::string::npos;
        const Rgba c = fixed ? kPanelBlue : kPanelGrey;
        p.Line(39, 20, 26, 56, 3, c);
        p.Line(39, 20, 52, 56, 3, c);
        p.Line(26, 56, 39, 47, 3, c);
        p.Line(52, 56, 39, 47, 3, c);
        if (fixed)
            for (int k = 0; k < 8; ++k) p.Line(39, 24 + k * 3, 39 - (k + 1) * 1.4, 28 + k * 3.4, 2.5, c);
        if (name.find("compass") != std::string::npos) p.Line(39, 22, 39, 40, 3, {220, 50, 50, 255});
    } else if (name.rfind("qnavi_icon_traffic", 0) == 0) {
        // Three bars: green, yellow, red when on; grey when off.
        const bool on = name.find("enable") != std::string::npos;
        const Rgba bars[3] = {{60, 180, 80, 255}, {240, 190, 40, 255}, {220, 60, 50, 255}};
        for (int k = 0; k < 3; ++k) p.Line(26 + 13 * k, 26, 26 + 13 * k, 52, 4, on ? bars[k] : kPanelLight);
    } else if (name.rfind("qnavi_icon_speed_x", 0) == 0) {
        const int n = name.back() - '0';
        for (int k = 0; k < n; ++k) {
            const double x = 39 - 7.0 * (n - 1) + 14.0 * k;
            p.Line(x - 6, 28, x + 4, 39, 3, ink);
            p.Line(x + 4, 39, x - 6, 50, 3, ink);
        }
    } else if (name.rfind("qnavi_icon_scan", 0) == 0) {
        const Rgba c = name.find("enable") != std::string::npos ? kPanelBlue : ink;
        p.RoundRect(22, 24, 56, 54, 4, 3, c);
        p.Line(28, 46, 36, 36, 2.5, c);
        p.Line(36, 36, 44, 42, 2.5, c);
        p.Line(44, 42, 50, 32, 2.5, c);
    }
    return p.Take();
}

// The zoom buttons' separator (stretched along the buttons).
PageImage ZoomSeparator(bool night, bool landscape) {
    const int w = landscape ? 2 : 6, h = landscape ? 6 : 2;
    Picture p(StyleFile(night, landscape ? "qnavi_line_zoom_sep2" : "qnavi_line_zoom_sep"), w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.Blend(x, y, night ? Rgba{20, 24, 30, 255} : Rgba{190, 190, 190, 255}, 1);
    return p.Take();
}

// The network indicator of the map pages: a globe with one arc.
PageImage NetIndicator() {
    Picture p("lianwang@2x.png", 78, 78);
    p.RoundRect(4, 4, 74, 74, 12, 0, {40, 40, 40, 170});
    p.RoundRect(22, 30, 50, 58, 14, 3, {255, 255, 255, 255});
    p.Line(22, 44, 50, 44, 1.5, {255, 255, 255, 255});
    p.Line(36, 30, 36, 58, 1.5, {255, 255, 255, 255});
    p.Line(48, 20, 60, 32, 3, {255, 255, 255, 255});
    return p.Take();
}

// The map search page's first-use guide: a white card with a pressed
// finger (long press) and a location arrow.
PageImage MapSearchGuide() {
    Picture p("map_search_guide_new@2x.png", 520, 360);
    p.RoundRect(4, 4, 516, 356, 30, 0, {255, 255, 255, 240});
    p.RoundRect(4, 4, 516, 356, 30, 4, kPanelBlue);
    // A finger: a rounded stem with rings around its tip.
    p.RoundRect(120, 150, 170, 300, 24, 0, {250, 200, 160, 255});
    for (int r = 1; r <= 3; ++r)
        p.RoundRect(145 - 18 * r, 150 - 18 * r, 145 + 18 * r, 150 + 18 * r, 18 * r, 3, kPanelBlue);
    // A location arrow on the right.
    p.Line(380, 110, 330, 250, 6, kPanelBlue);
    p.Line(380, 110, 430, 250, 6, kPanelBlue);
    p.Line(330, 250, 380, 215, 6, kPanelBlue);
    p.Line(430, 250, 380, 215, 6, kPanelBlue);
    return p.Take();
}

// The search field's background: a white rounded field, stretched.
PageImage SearchFieldBackground() {
    Picture p("map_search_text_bg@2x.png", 48, 64);
    p.RoundRect(1, 1, 47, 63, 10, 0, {255, 255, 255, 255});
    p.RoundRect(1, 1, 47, 63, 10, 2, {150, 170, 200, 255});
    return p.Take();
}

// The route button, over the right end of the search field: a blue turn
// arrow (darker when pressed).
PageImage RouteButton(bool pressed) {
    Picture p(pressed ? "icon_route_pressed@2x.png" : "icon_route@2x.png", 76, 64);
    const Rgba c = pressed ? Rgba{30, 80, 160, 255} : kPanelBlue;
    p.Line(24, 56, 24, 30, 4, c);
    p.Line(24, 30, 30, 22, 4, c);
    p.Line(30, 22, 52, 22, 4, c);
    p.Line(44, 12, 54, 22, 4, c);
    p.Line(54, 22, 44, 32, 4, c);
    return p.Take();
}

std::vector<PageImage> MapPanelImages() {
    std::vector<PageImage> all;
    for (bool night : {false, true}) {
        all.push_back(MapButtonKey(night, "qnavi_bk_button_normal", 39, 39, false));
        all.push_back(MapButtonKey(night, "qnavi_bk_button_pressed", 39, 39, true));
        for (const char* in : {"zoomin", "zoomout"})
            for (bool landscape : {false, true})
                for (bool pressed : {false, true})
                    all.push_back(MapButtonKey(
                        night,
                        std::string("qnavi_bk_") + in + (pressed ? "_pressed" : "_normal") + (landscape ? "2" : ""),
                        landscape ? 43 : 39, landscape ? 39 : 43, pressed));
        for (bool landscape : {false, true}) all.push_back(ZoomSeparator(night, landscape));
        for (const char* icon :
             {"qnavi_icon_zoomin", "qnavi_icon_zoomin_disabled", "qnavi_icon_zoomout", "qnavi_icon_zoomout_disabled",
              "qnavi_icon_location_unfixed", "qnavi_icon_location_fixed", "qnavi_icon_location_compass",
              "qnavi_icon_traffic_enable", "qnavi_icon_traffic_disable", "qnavi_icon_speed_x1", "qnavi_icon_speed_x2",
              "qnavi_icon_speed_x3", "qnavi_icon_scan", "qnavi_icon_scan_enable"})
            all.push_back(MapButtonIcon(night, icon));
    }
    all.push_back(NetIndicator());
    all.push_back(MapSearchGuide());
    all.push_back(SearchFieldBackground());
    for (bool pressed : {false, true}) all.push_back(RouteButton(pressed));
    return all;
}

// ---- the place pages: the POI panel, the favourites page, the nearby
// page and the category tree (each NAME@2x.png, drawn at twice its points)

// A key stretched from its centre: a rounded face with a rim.
PageImage PlaceKey(const std::string& name, int w, int h, const Rgba& face, const Rgba& rim, double radius) {
    Picture p(name + "@2x.png", w * 2, h * 2);
    p.RoundRect(1, 1, w * 2 - 1, h * 2 - 1, radius, 0, face);
    if (rim.a > 0) p.RoundRect(1, 1, w * 2 - 1, h * 2 - 1, radius, 2, rim);
    return p.Take();
}

// A band of one tone with a foot line (rows, headers, strips).
PageImage Band(const std::string& name, int w, int h, const Rgba& fill, const Rgba& foot) {
    Picture p(name + "@2x.png", w * 2, h * 2);
    for (int y = 0; y < h * 2; ++y)
        for (int x = 0; x < w * 2; ++x) p.Blend(x, y, y >= h * 2 - 2 ? foot : fill, 1);
    return p.Take();
}

// A small sign on a coloured disc (the hot categories' icons): 0 a pump,
// 1 a "P", 2 a wrench, 3 a coin, 4 a bowl, 5 a bed, 6 a flag, 7 a door,
// 8 three dots.
PageImage HotIcon(const std::string& name, int sign, const Rgba& disc) {
    Picture p(name + "@2x.png", 60, 60);
    p.RoundRect(2, 2, 58, 58, 28, 0, disc);
    const Rgba w{255, 255, 255, 255};
    switch (sign) {
        case 0:
            p.RoundRect(20, 16, 36, 46, 2, 3, w);
            p.Line(36, 22, 44, 30, 2.5, w);
            p.Line(44, 30, 44, 42, 2.5, w);
            break;
        case 1:
            p.Line(24, 16, 24, 46, 3, w);
            p.RoundRect(24, 16, 40, 32, 7, 3, w);
            break;
        case 2:
            p.Line(20, 42, 38, 24, 4, w);
            p.RoundRect(34, 14, 46, 26, 6, 3, w);
            break;
        case 3:
            p.RoundRect(16, 16, 44, 44, 14, 3, w);
            p.Line(30, 22, 30, 38, 2.5, w);
            break;
        case 4:
            p.Line(16, 30, 44, 30, 3, w);
            p.RoundRect(18, 30, 42, 44, 10, 3, w);
            break;
        case 5:
            p.Line(14, 40, 46, 40, 3, w);
            p.Line(14, 26, 14, 44, 3, w);
            p.RoundRect(26, 28, 46, 38, 3, 0, w);
            break;
        case 6:
            p.Line(22, 14, 22, 46, 3, w);
            p.Line(22, 16, 42, 22, 3, w);
            p.Line(42, 22, 22, 30, 3, w);
            break;
        case 7:
            p.RoundRect(20, 14, 40, 46, 2, 3, w);
            p.Line(34, 30, 35, 30, 2, w);
            break;
        default:
            for (int i = 0; i < 3; ++i) p.RoundRect(15 + 12 * i, 27, 21 + 12 * i, 33, 3, 0, w);
            break;
    }
    return p.Take();
}

// A five-pointed star's outline or filling (the favourite button).
PageImage Star(const std::string& name, bool filled) {
    Picture p(name + "@2x.png", 42, 42);
    p.Star(21, 22, 19, 8, 1.5, filled ? Rgba{250, 180, 30, 255} : Rgba{150, 150, 150, 255}, filled);
    return p.Take();
}

std::vector<PageImage> PlacePageImages() {
    std::vector<PageImage> all;
    const Rgba white{255, 255, 255, 255}, rim{200, 200, 200, 255}, pressed{222, 236, 252, 255};
    const Rgba green{43, 170, 95, 255}, red{225, 70, 60, 255}, grey{150, 150, 150, 255}, light{215, 215, 215, 255};
    // The POI panel.
    // The panel's top strip, the pull bar and the first-use guide are the
    // route result page's (RouteDetailImages.cpp): the two pages share them.
    for (const char* edge : {"left", "center", "right"})
        for (bool down : {false, true})
            all.push_back(PlaceKey(std::string("map_white_btn_") + edge + (down ? "_pressed" : ""), 20, 25,
                                   down ? pressed : white, rim, 8));
    // A flag on a green disc (the start) and on a red one (the end).
    for (bool start : {true, false}) {
        Picture p(start ? "poi_start_icon@2x.png" : "poi_end_icon@2x.png", 42, 42);
        p.RoundRect(2, 2, 40, 40, 19, 0, start ? green : red);
        p.Line(15, 12, 15, 30, 3, white);
        p.Line(15, 12, 29, 18, 3, white);
        p.Line(29, 18, 15, 24, 3, white);
        all.push_back(p.Take());
    }
    for (bool enabled : {true, false}) {
        Picture p(enabled ? "telephone_btn@2x.png" : "telephone_btn_disabled@2x.png", 42, 42);
        const Rgba c = enabled ? Rgba{52, 128, 222, 255} : light;
        p.Line(10, 12, 16, 10, 4, c);
        p.Line(10, 12, 14, 24, 4, c);
        p.Line(14, 24, 26, 32, 4, c);
        p.Line(26, 32, 32, 28, 4, c);
        all.push_back(p.Take());
    }
    all.push_back(Star("icon_favorites", false));
    all.push_back(Star("icon_favorites_seleced", true));
    {
        Picture p("search_around_btn@2x.png", 42, 42);
        p.RoundRect(8, 8, 28, 28, 10, 3, {52, 128, 222, 255});
        p.Line(26, 26, 35, 35, 3.5, {52, 128, 222, 255});
        all.push_back(p.Take());
    }
    // The favourites page.
    for (bool landscape : {false, true}) {
        const int w = landscape ? 300 : 200, h = landscape ? 90 : 120;
        Picture p(std::string(landscape ? "favorite_how_to_add_lanscape" : "favorite_how_to_add") + "@2x.png", w * 2,
                  h * 2);
        p.RoundRect(2, 2, w * 2 - 2, h * 2 - 2, 16, 0, white);
        p.RoundRect(2, 2, w * 2 - 2, h * 2 - 2, 16, 2, rim);
        // A panel's row of keys, the favourite one marked.
        for (int i = 0; i < 3; ++i) {
            const double x0 = 20 + i * (w * 2 - 40) / 3.0, x1 = x0 + (w * 2 - 40) / 3.0 - 10;
            p.RoundRect(x0, h * 2 - 70, x1, h * 2 - 20, 8, 0, i == 1 ? Rgba{250, 180, 30, 255} : light);
        }
        all.push_back(p.Take());
    }
    for (bool selected : {false, true}) {
        Picture p(selected ? "favorite_icon_selected@2x.png" : "favorite_icon_unselected@2x.png", 48, 48);
        if (selected) {
            p.RoundRect(4, 4, 44, 44, 20, 0, {52, 128, 222, 255});
            p.Line(14, 24, 21, 32, 3, white);
            p.Line(21, 32, 34, 16, 3, white);
        } else {
            p.RoundRect(4, 4, 44, 44, 20, 2.5, grey);
        }
        all.push_back(p.Take());
    }
    {
        Picture p("cell_icon_arrow@2x.png", 34, 34);
        p.Line(13, 8, 22, 17, 2.5, grey);
        p.Line(22, 17, 13, 26, 2.5, grey);
        all.push_back(p.Take());
    }
    all.push_back(PlaceKey("favorite_delete", 12, 12, {220, 60, 60, 255}, {180, 40, 40, 255}, 6));
    all.push_back(PlaceKey("favorite_delete_highlighted", 12, 12, {180, 40, 40, 255}, {150, 30, 30, 255}, 6));
    // The nearby page.
    {
        Picture p("around_navigation_bar_bg@2x.png", 16, 150);
        for (int y = 0; y < 150; ++y) {
            const double t = y / 149.0;
            for (int x = 0; x < 16; ++x) p.Blend(x, y, {52 - 22 * t, 128 - 36 * t, 222 - 40 * t, 255}, 1);
        }
        all.push_back(p.Take());
    }
    {
        Picture p("around_location_icon@2x.png", 40, 50);
        p.RoundRect(6, 4, 34, 32, 14, 0, white);
        p.Line(20, 30, 20, 46, 5, white);
        p.RoundRect(14, 12, 26, 24, 6, 0, {52, 128, 222, 255});
        all.push_back(p.Take());
    }
    all.push_back(PlaceKey("around_search_text_bg", 24, 33, white, rim, 10));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (bool down : {false, true}) {
                const std::string name = "grid_bg_" + std::to_string(r) + std::to_string(c) + (down ? "_pressed" : "");
                Picture p(name + "@2x.png", 40, 40);
                for (int y = 0; y < 40; ++y)
                    for (int x = 0; x < 40; ++x) p.Blend(x, y, down ? pressed : white, 1);
                if (c < 2) p.Line(39, 0, 39, 40, 0.5, light);
                if (r < 2) p.Line(0, 39, 40, 39, 0.5, light);
                all.push_back(p.Take());
            }
    const struct {
        const char* name;
        Rgba disc;
    } hot[] = {
        {"jiayouzhan", {230, 90, 60, 255}}, {"tingchechang", {52, 128, 222, 255}}, {"qichefuwu", {90, 110, 140, 255}},
        {"yinhang", {220, 160, 30, 255}},   {"canyin", {240, 120, 40, 255}},       {"jiudian", {140, 90, 200, 255}},
        {"jingdian", {43, 170, 95, 255}},   {"cesuo", {60, 170, 190, 255}},        {"gengduo", {150, 150, 150, 255}}};
    for (int i = 0; i < 9; ++i) all.push_back(HotIcon(hot[i].name, i, hot[i].disc));
    // The category tree.
    all.push_back(Band("around_more_header_bg", 10, 22, {236, 236, 236, 255}, {210, 210, 210, 255}));
    all.push_back(Band("around_more_header_bg_selected", 10, 22, {222, 236, 252, 255}, {180, 200, 230, 255}));
    all.push_back(Band("around_more_cell_bg", 10, 22, white, {230, 230, 230, 255}));
    all.push_back(Band("around_more_cell_bg_pressed", 10, 22, pressed, {230, 230, 230, 255}));
    return all;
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
    all.push_back(GuideCloseButton());
    for (bool tall : {false, true}) all.push_back(LaunchPicture(tall));
    for (bool night : {false, true}) all.push_back(TitleHome(night));
    all.push_back(NavigationIcon());
    for (const char* position : {"single", "top", "middle", "bottom"})
        for (bool selected : {false, true}) all.push_back(PoiCard(position, selected));
    all.push_back(SearchField());
    for (bool pressed : {false, true}) all.push_back(CityButton(pressed));
    all.push_back(HistoryIcon());
    all.push_back(SuggestionIcon());
    all.push_back(DataUpdateBadge());
    all.push_back(SettingsButton());
    for (int n = 1; n <= 6; ++n) {
        all.push_back(EntryIcon(n));
        for (bool pressed : {false, true}) {
            all.push_back(GridCell("btn_grids_index_" + std::to_string(n) + "_ip4", n, pressed));
            all.push_back(GridCell("btn_grids_index_" + std::to_string(n), n, pressed));
            all.push_back(GridCell(std::to_string(n) + "_landscape", n, pressed));
        }
    }
    for (auto& img : OfflinePageImages()) all.push_back(std::move(img));
    for (PageImage& img : MapPanelImages()) all.push_back(std::move(img));
    for (PageImage& img : RouteDetailPageImages()) all.push_back(std::move(img));
    for (PageImage& img : GuidancePageImages()) all.push_back(std::move(img));
    for (PageImage& img : GuidanceOverlayImages()) all.push_back(std::move(img));
    for (PageImage& img : GuidanceTipsImages()) all.push_back(std::move(img));
    for (PageImage& img : PlacePageImages()) all.push_back(std::move(img));
    for (PageImage& img : VoicePageImages()) all.push_back(std::move(img));
    for (PageImage& img : SettingPageImages()) all.push_back(std::move(img));
    for (PageImage& img : InfoPageImages()) all.push_back(std::move(img));
    for (PageImage& img : IWillGoPageImages()) all.push_back(std::move(img));
    for (PageImage& img : HomeOfficePageImages()) all.push_back(std::move(img));
    return all;
}

bool WritePageImages(const std::string& dir, std::string* why) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string base = _tamor_vi::VEnsureTrailingSlash(dir);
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
        // The style bundles' images sit in folders of their own.
        const auto slash = img.file.rfind('/');
        if (slash != std::string::npos) std::filesystem::create_directories(base + img.file.substr(0, slash), ec);
        if (png.empty()) {
            *why = base + img.file + ": cannot be written";
            return false;
        }
        if (!WriteDataFile(base + img.file, png, why)) return false;
    }
    return true;
}

}  // namespace tamor_datagen
