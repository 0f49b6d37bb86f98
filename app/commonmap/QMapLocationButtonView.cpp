/*
 * Places the location button and picks its picture from two stored integers, the bottom area's
 * height and the map mode. The constructor and layoutAfterRefresh both go through
 * setFrameAndImage, which reads the integers afresh.
 */
#include "app/commonmap/QMapLocationButtonView.h"

#include "app/common/QNaviStyle.h"

const char* QMapLocationButtonView::imageForStatus(int status) {
    switch (status) {
        case 0:
            return "qnavi_icon_location_unfixed";
        case 1:
            return "qnavi_icon_location_fixed";
        case 2:
            return "qnavi_icon_location_compass";
        default:
            return "";
    }
}

QMapLocationButtonView::QMapLocationButtonView() : QNaviMapButtonView(kHostMapSearch) {
    _button->imageInsets = tamor_platform::EdgeInsets{0, 0, 0, 0};
    setFrameAndImage();
    updateNaviSubviews(nullptr);
}

void QMapLocationButtonView::setFrameAndImage() {
    const tamor_platform::Size s = portraitScreen();
    // The screen size is the upright one, so its width becomes the vertical extent once turned.
    // For 320 x 480 and h = 100 the centre lies at y = 336 upright and 176 in landscape.
    const double vertical = isLandscape() ? s.width : s.height;
    const int h = commonInt("qmap_vc_map_height", 100);
    SetCenter(tamor_platform::Point{25, vertical - 44 - h});
    const char* name = imageForStatus(commonInt("q_map_location_button_status", 0));
    _button->SetImage(*name ? qnavi::loadImage(name) : nullptr, tamor_platform::kStateNormal);
    reloadBackground();
}

void QMapLocationButtonView::buttonClicked() {
    if (QNaviPanelDelegate* d = panelDelegate()) d->onMapLocationButtonViewClicked();
}
