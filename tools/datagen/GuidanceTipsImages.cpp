// The guidance page's pictures of the junction panel, the notice tips and
// the route summary, one set per style bundle, at twice their size in
// points. The stretchable ones are plain so that any stretch keeps them
// whole.
#include <string>
#include <vector>

#include "tools/datagen/PagePicture.h"

namespace tamor_datagen {

namespace {

// A plain w x h (points) fill.
PageImage Plain(bool night, const std::string& name, int w, int h, const Rgba& c) {
    Picture p(BundleFile(night, name), w * 2, h * 2);
    for (int y = 0; y < h * 2; ++y)
        for (int x = 0; x < w * 2; ++x) p.Blend(x, y, c, 1);
    return p.Take();
}

// The close button's cross in a ring (13 x 13 points: the button's image
// area after its insets).
PageImage CloseButton(bool night) {
    Picture p(BundleFile(night, "qnavi_tips_view_close_button_2"), 26, 26);
    p.RoundRect(1, 1, 25, 25, 12, 0, {0, 0, 0, 140});
    p.RoundRect(1, 1, 25, 25, 12, 2, kWhite);
    p.Line(8.5, 8.5, 17.5, 17.5, 1.5, kWhite);
    p.Line(17.5, 8.5, 8.5, 17.5, 1.5, kWhite);
    return p.Take();
}

// The destination's pin (31 x 31 points): a red head with a white dot on a
// short stem.
PageImage EndPoint(bool night) {
    Picture p(BundleFile(night, "ic_endPoint"), 62, 62);
    const Rgba red{222, 52, 40, 255};
    p.Line(31, 34, 31, 58, 3, red);
    p.RoundRect(13, 4, 49, 40, 18, 0, red);
    p.RoundRect(24, 15, 38, 29, 7, 0, kWhite);
    return p.Take();
}

}  // namespace

std::vector<PageImage> GuidanceTipsImages() {
    std::vector<PageImage> all;
    for (bool night : {false, true}) {
        const Rgba glass = Glass(night);
        // The junction panel's backdrop and its strip, and the approach bar.
        all.push_back(Plain(night, "bg_prossece_cur_roadname_midle", 24, 16, glass));
        const Rgba bar = night ? Rgba{40, 150, 210, 255} : Rgba{60, 180, 240, 255};
        all.push_back(Plain(night, "expand_processView", 12, 8, bar));
        all.push_back(Plain(night, "expand_processView_v", 8, 12, bar));
        // The notice tip and the planning box.
        all.push_back(Plain(night, "qnavi_bk_gpstipview", 4, 4, {glass.r, glass.g, glass.b, 215}));
        all.push_back(Plain(night, "GPSTipView", 4, 4, {0, 0, 0, 190}));
        all.push_back(CloseButton(night));
        // The route summary's box and the destination's pin.
        all.push_back(Plain(night, "bg_NaviSummary", 8, 12, glass));
        all.push_back(EndPoint(night));
    }
    return all;
}

}  // namespace tamor_datagen
