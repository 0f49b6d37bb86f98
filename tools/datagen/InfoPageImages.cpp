// The disclaimer, More, About and feedback pages' images, drawn simply at
// twice their size in points, and the terms of service the About page
// shows.
#include <cmath>
#include <string>
#include <vector>

#include "tools/datagen/PagePicture.h"

namespace tamor_datagen {

namespace {

// A More row's icon: a white sign on a coloured disc (24 x 24 points).
PageImage MoreIcon(const std::string& name, const Rgba& disc, int sign) {
    Picture p(name + "@2x.png", 48, 48);
    p.RoundRect(2, 2, 46, 46, 22, 0, disc);
    switch (sign) {
        case 0:  // a cloud arrow down: updating by itself
            p.Line(24, 12, 24, 32, 2.5, kWhite);
            p.Line(16, 25, 24, 33, 2.5, kWhite);
            p.Line(32, 25, 24, 33, 2.5, kWhite);
            p.Line(14, 37, 34, 37, 2.5, kWhite);
            break;
        case 1:  // stacked discs: the data
            for (double y : {14.0, 22.0, 30.0}) p.RoundRect(13, y, 35, y + 6, 3, 2, kWhite);
            break;
        case 2:  // a gear: the settings
            p.RoundRect(16, 16, 32, 32, 8, 3, kWhite);
            for (int k = 0; k < 8; ++k) {
                const double a = k * M_PI / 4;
                p.Line(24 + 9 * std::cos(a), 24 + 9 * std::sin(a), 24 + 13 * std::cos(a), 24 + 13 * std::sin(a), 2.5,
                       kWhite);
            }
            break;
        case 3:  // an "i": About
            p.RoundRect(22, 11, 26, 15, 2, 0, kWhite);
            p.Line(24, 20, 24, 36, 2.5, kWhite);
            break;
        default:  // a speech bubble: feedback
            p.RoundRect(11, 13, 37, 31, 5, 2.5, kWhite);
            p.Line(18, 31, 16, 38, 2.5, kWhite);
            p.Line(16, 38, 24, 31, 2.5, kWhite);
            break;
    }
    return p.Take();
}

// The application's icon (72 x 72 points): the mark, a blue arrow on a
// white rounded key.
PageImage AppIcon() {
    Picture p("icon_app@2x.png", 144, 144);
    p.RoundRect(0, 0, 144, 144, 28, 0, kPageBlue);
    p.RoundRect(24, 24, 120, 120, 20, 0, kWhite);
    for (int y = 36; y < 110; ++y) {
        // A filled arrow pointing up: its half-width grows down to the tail.
        const double half = (y - 36) * 0.55;
        p.Line(72 - half, y, 72 + half * (y < 96 ? 1 : 0.2), y, 0.6, kPageBlue);
    }
    return p.Take();
}

PageImage InfoKey(const std::string& file, int w, int h, const Rgba& fill, const Rgba& edge, double radius) {
    Picture p(file, w, h);
    p.RoundRect(0, 0, w, h, radius, 0, fill);
    p.RoundRect(0, 0, w, h, radius, 2, edge);
    return p.Take();
}

// The check box (22 x 22 points): an empty white-edged box, or the tick.
PageImage CheckBox(bool ticked) {
    Picture p(ticked ? "btn_declaration_yes_select@2x.png" : "btn_declaration_yes_unselect@2x.png", 44, 44);
    if (!ticked) {
        p.RoundRect(2, 2, 42, 42, 6, 3, kWhite);
        return p.Take();
    }
    p.RoundRect(2, 2, 42, 42, 6, 0, {80, 180, 90, 255});
    p.Line(11, 23, 19, 32, 3.5, kWhite);
    p.Line(19, 32, 34, 12, 3.5, kWhite);
    return p.Take();
}

}  // namespace

std::vector<PageImage> InfoPageImages() {
    std::vector<PageImage> out;
    out.push_back(MoreIcon("more_icon_update", {60, 170, 90, 255}, 0));
    out.push_back(MoreIcon("more_icon_data", {241, 140, 40, 255}, 1));
    out.push_back(MoreIcon("more_icon_setting", {110, 120, 135, 255}, 2));
    out.push_back(MoreIcon("more_icon_about", kPageBlue, 3));
    out.push_back(MoreIcon("more_icon_suggest", {150, 90, 200, 255}, 4));
    out.push_back(AppIcon());
    out.push_back(InfoKey("frame_enter_@2x.png", 20, 20, kWhite, kRim, 6));
    {
        // The disclaimer's bottom bar: dark slate, a light line on top.
        Picture bar("bg_declaration@2x.png", 8, 212);
        for (int y = 0; y < 212; ++y)
            for (int x = 0; x < 8; ++x) bar.Blend(x, y, y < 2 ? Rgba{120, 130, 145, 255} : Rgba{60, 70, 84, 255}, 1);
        out.push_back(bar.Take());
    }
    out.push_back(CheckBox(false));
    out.push_back(CheckBox(true));
    out.push_back(InfoKey("btn_declaration_agree_normal@2x.png", 40, 72, kPageBlue, {30, 95, 190, 255}, 10));
    out.push_back(InfoKey("btn_declaration_agree_press@2x.png", 40, 72, {30, 95, 190, 255}, {20, 70, 150, 255}, 10));
    return out;
}

const char* ServiceTermsHtml() {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>服务条款</title></head>\n<body>\n"
           "<h2>曜途导航服务条款</h2>\n"
           "<p>欢迎使用曜途导航。使用本软件即表示您同意以下条款。</p>\n"
           "<ol>\n"
           "<li><b>导航信息</b>仅供出行参考，请以实际道路状况和交通标志为准。</li>\n"
           "<li>驾车时请勿操作本软件。</li>\n"
           "<li>在线功能可能产生网络流量费用，由电信运营商收取。</li>\n"
           "</ol>\n"
           "<p>更多说明请访问 <a href=\"http://127.0.0.1/map/navi.html\">曜途导航官网</a>。</p>\n"
           "</body></html>\n";
}

}  // namespace tamor_datagen
