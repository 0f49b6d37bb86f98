/*
 * Builds a pair of zoom buttons with a separator line, lays them out for the current orientation
 * and pins the pair to the bottom right of the screen. The constructor wires the touches, passing
 * taps on to the panel delegate, and makes the first layout. Later, layoutAfterRefresh either
 * redoes frames and images or only moves the view, and the choice rests on _landscapeLayout, which
 * records the layout last applied. updateContent works apart from this and enables the buttons by
 * the map's level.
 */
#include "app/navigation/QNaviZoomInOutView.h"

#include <cmath>
#include <string>

#include "app/common/QNaviStyle.h"
#include "app/logiccalls/NaviLogicCalls.h"

using tamor_platform::Button;
using tamor_platform::Control;
using tamor_platform::ImageView;
using tamor_platform::Point;
using tamor_platform::Rect;
using tamor_platform::Size;

QNaviZoomInOutView::QNaviZoomInOutView(int type) : QNaviBaseView(Rect(0, 0, 39, 86)) {
    _type = type;
    SetBackgroundColor(tamor_platform::Color::Clear());
    _zoomInButton = View::Make<Button>(Rect());
    _zoomOutButton = View::Make<Button>(Rect());
    _lineView = View::Make<ImageView>(Rect());
    // Each touch down cancels the delayed execution and each release restarts it. Without the
    // handler for a release outside, a finger that slides off the button would leave it cancelled.
    auto wire = [this](Button& b, bool in) {
        b.AddTarget(this, tamor_platform::kTouchUpInside, [this, in](Control&, unsigned) {
            if (QNaviPanelDelegate* d = panelDelegate()) {
                if (in)
                    d->onZoomInButtonClicked();
                else
                    d->onZoomOutButtonClicked();
            }
            restartDealyExecuteWhenTouchEnd();
        });
        b.AddTarget(this, tamor_platform::kTouchDown,
                    [this](Control&, unsigned) { cancelDelayExecuteWhenTouchBegin(); });
        b.AddTarget(this, tamor_platform::kTouchUpOutside,
                    [this](Control&, unsigned) { restartDealyExecuteWhenTouchEnd(); });
    };
    wire(*_zoomInButton, true);
    wire(*_zoomOutButton, false);
    AddSubview(_zoomInButton);
    AddSubview(_zoomOutButton);
    AddSubview(_lineView);
    // The children have empty frames until this call, so it has to follow their creation.
    setFrameAndImage();
    updateNaviSubviews(nullptr);
}

float QNaviZoomInOutView::mapLevel(float def) {
    const NaviLogicCalls& nl = naviLogicCalls();
    float level = def;
    // A failed call may have written to level, so def is returned rather than level.
    if (nl.mapGetLevel(nl.getMapHandle(), &level) != 0) return def;
    return level;
}

void QNaviZoomInOutView::updateContent() {
    const float level = mapLevel(1);
    // At 19 and above only zooming out is left, at 3 and below only zooming in; a level between
    // them, such as 3.5, enables both.
    if (level >= 19) {
        _zoomInButton->SetEnabled(false);
        _zoomOutButton->SetEnabled(true);
    } else {
        _zoomInButton->SetEnabled(true);
        _zoomOutButton->SetEnabled(level > 3);
    }
}

void QNaviZoomInOutView::setFrameAndImage() {
    using qnavi::loadImage;
    _landscapeLayout = _needLandscape && isLandscape();
    const std::string sfx = _landscapeLayout ? "2" : "";
    // Only the origin is kept here. The size has to be set before placeBottomRight runs at the
    // end, as that works out the centre from the bounds.
    const Rect f = frame();
    if (_landscapeLayout) {
        SetFrame(Rect(f.x(), f.y(), 86, 39));
        _zoomInButton->SetFrame(Rect(0, 0, 43, 39));
        _zoomOutButton->SetFrame(Rect(43, 0, 43, 39));
        _lineView->SetFrame(Rect(43, 0, 1, 39));
    } else {
        SetFrame(Rect(f.x(), f.y(), 39, 86));
        _zoomInButton->SetFrame(Rect(0, 0, 39, 43));
        _zoomOutButton->SetFrame(Rect(0, 43, 39, 43));
        _lineView->SetFrame(Rect(0, 43, 39, 1));
    }
    for (const bool in : {true, false}) {
        Button& b = in ? *_zoomInButton : *_zoomOutButton;
        const std::string bk = in ? "qnavi_bk_zoomin_" : "qnavi_bk_zoomout_";
        const std::string icon = in ? "qnavi_icon_zoomin" : "qnavi_icon_zoomout";
        b.SetBackgroundImage(loadImage(bk + "normal" + sfx), tamor_platform::kStateNormal);
        b.SetBackgroundImage(loadImage(bk + "normal" + sfx), tamor_platform::kStateDisabled);
        b.SetBackgroundImage(loadImage(bk + "pressed" + sfx), tamor_platform::kStateHighlighted);
        b.SetImage(loadImage(icon), tamor_platform::kStateNormal);
        b.SetImage(loadImage(icon + "_disabled"), tamor_platform::kStateDisabled);
    }
    _lineView->SetImage(qnavi::loadImageStretch("qnavi_line_zoom_sep" + sfx, Point{1, 0}, Size{1, 1}));
    placeBottomRight();
}

void QNaviZoomInOutView::layoutAfterRefresh() {
    // The host gives the panel its landscape layout after making it: a page
    // opened on a screen held sideways lays the buttons side by side at its
    // first refresh, not only at the next turn.
    if (_landscapeLayout != (_needLandscape && isLandscape()))
        setFrameAndImage();
    else
        placeBottomRight();
}

void QNaviZoomInOutView::placeBottomRight() {
    // When neither orientation is reported the view stays where it was.
    if (!isPortrait() && !isLandscape()) return;
    const Size s = portraitScreen();
    // The screen size is given for portrait, so width and height change places in landscape.
    const double horizontal = isLandscape() ? s.height : s.width;
    const double vertical = isLandscape() ? s.width : s.height;
    double bottom = vertical - 72;
    switch (_type) {
        case kHostPOIMap:
            bottom = vertical - commonInt("qmap_vc_poi_height", 0) - 30;
            break;
        case kHostRouteDetail:
            bottom = vertical - commonInt("qmap_vc_detail_height", 0) + 30;
            break;
        case kHostMapPick:
        case kHostMapSearch:
            bottom = vertical - 39;
            break;
        default:
            break;
    }
    const double w = bounds().width(), h = bounds().height();
    // On a 375 by 667 portrait screen with the default bottom of 595, the 39 by 86 view gets x =
    // floor(375 - 6 - 19.5) = 349 and y = floor(595 - 43) = 552.
    const Point c{std::floor(horizontal - 6 - w / 2), std::floor(bottom - h / 2)};
    if (c.x != frame().center().x || c.y != frame().center().y) SetCenter(c);
}
