// The guidance page's pictures, one set per style bundle, drawn simply at
// twice their size in points: the 44 manoeuvre and sign icons the engine
// names in its guide tips, the turn panel's, road name's and remaining
// route's backgrounds with their icons, and the bottom bar's buttons and
// strip.
#include <cmath>
#include <string>
#include <vector>

#include "tools/datagen/PagePicture.h"

namespace tamor_datagen {

namespace {

const Rgba kBlack{30, 30, 30, 255};

// A panel background of w x h points, rounded, with a lighter rim.
PageImage Panel(bool night, const std::string& name, int w, int h, double radius) {
    Picture p(BundleFile(night, name), w * 2, h * 2);
    p.RoundRect(0, 0, w * 2, h * 2, radius, 0, Glass(night));
    p.RoundRect(1, 1, w * 2 - 1, h * 2 - 1, radius, 2, night ? Rgba{60, 66, 80, 255} : Rgba{90, 110, 140, 255});
    return p.Take();
}

// Doubles a picture's size (each pixel becomes four) under a new name.
PageImage Doubled(const PageImage& in, const std::string& file) {
    PageImage out;
    out.file = file;
    out.width = in.width * 2;
    out.height = in.height * 2;
    out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            for (int c = 0; c < 4; ++c)
                out.rgba[(static_cast<size_t>(y) * out.width + x) * 4 + c] =
                    in.rgba[(static_cast<size_t>(y / 2) * in.width + x / 2) * 4 + c];
    return out;
}

// A warning sign (54 x 54 points): a white triangle with a red rim and a
// dark glyph by kind; the cameras a blue disc with a lens, small enough
// that a warning gauge's ring shows around it.
PageImage SignIcon(bool night, const std::string& name) {
    Picture p(BundleFile(night, name), 108, 108);
    const bool camera = name.find("camera") != std::string::npos;
    if (camera) {
        p.RoundRect(18, 18, 90, 90, 36, 0, {52, 128, 222, 255});
        p.RoundRect(34, 42, 74, 70, 7, 0, kWhite);
        p.RoundRect(46, 48, 62, 64, 8, 0, {52, 128, 222, 255});
        if (name == "limitcamera") p.Line(36, 76, 72, 76, 3, kWhite);
        return p.Take();
    }
    const Rgba red{220, 50, 40, 255};
    p.Line(54, 8, 8, 96, 6, red);
    p.Line(8, 96, 100, 96, 6, red);
    p.Line(100, 96, 54, 8, 6, red);
    for (int y = 20; y < 92; ++y) {
        const double half = (y - 14) * 0.5;
        p.Line(54 - half + 6, y, 54 + half - 6, y, 0.6, kWhite);
    }
    const double w = 3;
    if (name.rfind("joint", 0) == 0) {
        p.Line(54, 88, 54, 40, w, kBlack);
        if (name != "joint_right") p.Line(54, 62, 36, 48, w, kBlack);
        if (name != "joint_left") p.Line(54, 62, 72, 48, w, kBlack);
    } else if (name == "tunnel") {
        p.RoundRect(36, 50, 72, 92, 18, 3, kBlack);
    } else if (name == "bridge") {
        p.Line(32, 70, 76, 70, w, kBlack);
        p.Line(38, 70, 38, 86, w, kBlack);
        p.Line(70, 70, 70, 86, w, kBlack);
    } else if (name == "railway") {
        p.Line(36, 54, 72, 86, w, kBlack);
        p.Line(72, 54, 36, 86, w, kBlack);
    } else if (name.rfind("blindbend", 0) == 0) {
        const double d = name == "blindbend_right" ? 1 : -1;
        p.Line(54, 88, 54, 66, w, kBlack);
        p.Line(54, 66, 54 + 14 * d, 52, w, kBlack);
        if (name == "blindbend_continuous") p.Line(40, 52, 62, 40, w, kBlack);
    } else if (name == "blindslope") {
        p.Line(30, 86, 78, 52, w, kBlack);
    } else if (name == "rockfall") {
        p.RoundRect(44, 44, 58, 58, 7, 0, kBlack);
        p.RoundRect(56, 66, 72, 82, 8, 0, kBlack);
    } else {  // accident
        p.Line(54, 42, 54, 72, 4, kBlack);
        p.RoundRect(50, 80, 58, 88, 4, 0, kBlack);
    }
    return p.Take();
}

// A bottom bar button (57 x 46 points) with its glyph; pressed lighter.
PageImage BarButton(bool night, const std::string& glyph, bool pressed) {
    Picture p(BundleFile(night, "qnavi_btn_" + glyph + (pressed ? "_pressed" : "_normal")), 114, 92);
    Rgba face = Glass(night);
    if (pressed) face = {face.r + 40, face.g + 40, face.b + 40, 240};
    p.RoundRect(2, 2, 112, 90, 12, 0, face);
    const double w = 3.5;
    if (glyph == "exitnavi") {
        p.Line(42, 32, 72, 60, w, kWhite);
        p.Line(72, 32, 42, 60, w, kWhite);
    } else if (glyph == "more") {
        for (int k = 0; k < 3; ++k) p.RoundRect(37 + 17 * k, 42, 45 + 17 * k, 50, 4, 0, kWhite);
    } else if (glyph == "play") {
        p.Line(46, 30, 46, 62, w, kWhite);
        p.Line(46, 30, 72, 46, w, kWhite);
        p.Line(46, 62, 72, 46, w, kWhite);
    } else {  // stop: the pause bars
        p.Line(47, 30, 47, 62, 4.5, kWhite);
        p.Line(67, 30, 67, 62, 4.5, kWhite);
    }
    return p.Take();
}

// A 16 x 16 icon: a flag (remaining distance) or a clock (remaining time).
PageImage RemainIcon(bool night, bool time) {
    Picture p(BundleFile(night, time ? "qnavi_icon_remain_time" : "qnavi_icon_remain_dist"), 32, 32);
    if (time) {
        p.RoundRect(3, 3, 29, 29, 13, 2.5, kWhite);
        p.Line(16, 16, 16, 8, 2, kWhite);
        p.Line(16, 16, 22, 19, 2, kWhite);
    } else {
        p.Line(9, 4, 9, 29, 2, kWhite);
        p.Line(10, 5, 26, 10, 2.5, kWhite);
        p.Line(26, 10, 10, 16, 2.5, kWhite);
    }
    return p.Take();
}

// The arrow between the current and the next road (14 x 10 points).
PageImage BottomArrow(bool night) {
    Picture p(BundleFile(night, "qnavi_icon_bottomview_arrow"), 28, 20);
    p.Line(3, 10, 24, 10, 2, kWhite);
    p.Line(17, 3, 24, 10, 2, kWhite);
    p.Line(17, 17, 24, 10, 2, kWhite);
    return p.Take();
}

}  // namespace

std::vector<PageImage> GuidancePageImages() {
    // The engine's manoeuvre names and the route page's sign that draws each.
    const struct {
        const char* name;
        Sign sign;
        double degrees;
        bool bar;
    } turns[] = {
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
        {"left_side_IC", Sign::Branch, -1, true},
        {"right_side_IC", Sign::Branch, 1, true},
        {"left_side_Main", Sign::Side, -1, true},
        {"right_side_Main", Sign::Side, 1, true},
        {"branch_left", Sign::Branch, -1, false},
        {"branch_right", Sign::Branch, 1, false},
        {"branch_center", Sign::Branch, 0, false},
        {"branch_left_straight", Sign::Side, -1, false},
        {"branch_right_straight", Sign::Side, 1, false},
        {"start", Sign::Start, 0, false},
        {"dest", Sign::Dest, 0, false},
        {"via_1", Sign::Via, 0, false},
        {"via_2", Sign::Via, 0, false},
        {"via_3", Sign::Via, 0, false},
        {"via_4", Sign::Via, 0, false},
        {"inferry", Sign::Ferry, 0, false},
        {"outferry", Sign::Ferry, 0, false},
        {"tollgate", Sign::Toll, 0, false},
    };
    const char* const signs[] = {
        "joint_left",     "joint_right",     "joint_main",           "tunnel",     "bridge",   "railway",
        "blindbend_left", "blindbend_right", "blindbend_continuous", "blindslope", "rockfall", "accident",
        "limitcamera",    "othercamera"};
    std::vector<PageImage> all;
    for (const auto& t : turns) {
        // The route page's 27-point icon at the panel's 54 points.
        const PageImage icon = TurnIcon(t.name, t.sign, t.degrees, t.bar);
        for (bool night : {false, true}) all.push_back(Doubled(icon, BundleFile(night, std::string("turn_") + t.name)));
        for (PageImage& v : HudAndArTurnImages(icon, t.name)) all.push_back(std::move(v));
    }
    for (bool night : {false, true}) {
        for (const char* s : signs) all.push_back(SignIcon(night, s));
        all.push_back(Panel(night, "qnavi_bk_turnaround_icon", 95, 121, 0));
        all.push_back(Panel(night, "qnavi_bk_turnaround_icon_landscape", 95, 112, 0));
        all.push_back(Panel(night, "qnavi_bk_turnaround_text", 24, 45, 0));
        all.push_back(Panel(night, "qnavi_bk_remain_dist", 112, 33, 10));
        all.push_back(Panel(night, "qnavi_bk_remain_time", 109, 33, 10));
        all.push_back(Panel(night, "qnavi_bk_remain_dist_landscape", 95, 28, 0));
        all.push_back(Panel(night, "qnavi_bk_remain_time_landscape", 95, 31, 0));
        all.push_back(Panel(night, "qnavi_bk_curroadname", 24, 46, 0));
        for (bool time : {false, true}) all.push_back(RemainIcon(night, time));
        all.push_back(BottomArrow(night));
        for (const char* glyph : {"exitnavi", "more", "play", "stop"})
            for (bool pressed : {false, true}) all.push_back(BarButton(night, glyph, pressed));
    }
    return all;
}

}  // namespace tamor_datagen
