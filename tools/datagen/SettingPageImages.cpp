// The settings pages' and the city picker's images, drawn simply at twice
// their size in points: the address rows' edit pencil, the More rows' "new"
// bubble and the province row's download button.
#include <string>
#include <vector>

#include "tools/datagen/PagePicture.h"

namespace tamor_datagen {

namespace {

// A pencil leaning right (22 x 22 points).
PageImage EditIcon() {
    Picture p("icon_edit@2x.png", 44, 44);
    p.Line(12, 32, 30, 14, 4, kBlue);
    p.Line(30, 14, 34, 10, 4, {30, 95, 190, 255});
    p.Line(8, 36, 12, 32, 1.5, kGrey);
    p.Line(6, 40, 36, 40, 1, kGrey);
    return p.Take();
}

// The "new" badge (48 x 25 points): a red rounded bubble with a small tail
// at its left foot; the text goes on it.
PageImage NewBubble() {
    Picture p("more_bubble@2x.png", 96, 50);
    const Rgba red{232, 64, 52, 255};
    p.RoundRect(8, 2, 94, 44, 20, 0, red);
    p.Line(4, 48, 14, 36, 3, red);
    p.Line(4, 48, 22, 42, 3, red);
    return p.Take();
}

// The province row's download button (stretched about its centre): a light
// key with a grey rim, darker pressed.
PageImage DownloadKey(bool pressed) {
    Picture p(pressed ? "btn_disrtict_download_pressed@2x.png" : "btn_disrtict_download_normal@2x.png", 24, 24);
    p.RoundRect(0.5, 0.5, 23.5, 23.5, 6, 0, pressed ? Rgba{214, 214, 214, 255} : Rgba{248, 248, 248, 255});
    p.RoundRect(0.5, 0.5, 23.5, 23.5, 6, 1.5, {190, 190, 190, 255});
    return p.Take();
}

}  // namespace

std::vector<PageImage> SettingPageImages() {
    std::vector<PageImage> all;
    all.push_back(EditIcon());
    all.push_back(NewBubble());
    for (bool pressed : {false, true}) all.push_back(DownloadKey(pressed));
    return all;
}

}  // namespace tamor_datagen
