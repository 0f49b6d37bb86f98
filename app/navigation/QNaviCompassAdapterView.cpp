/*
 * Works out where the map's compass belongs and hands that point to the map in pixels. The view
 * itself shows nothing; a refresh leads to setFrameAndImage, which goes on only if the host page
 * for the view's type is on top.
 */
#include "app/navigation/QNaviCompassAdapterView.h"

#include "app/common/QNaviStyle.h"
#include "app/logiccalls/NaviLogicCalls.h"
#include "app/mapview/EAGLView.h"

using tamor_platform::Point;
using tamor_platform::Rect;
using tamor_platform::Size;

QNaviCompassAdapterView::QNaviCompassAdapterView(int type) : QNaviBaseView(Rect(0, 0, 1, 1)) {
    // Set before the refresh below, since the host page is chosen by it.
    _type = type;
    SetBackgroundColor(tamor_platform::Color::Clear());
    SetUserInteractionEnabled(false);
    updateNaviSubviews(nullptr);
}

const char* QNaviCompassAdapterView::hostPageName(int type) {
    switch (type) {
        case kHostMapPick:
            return "QMapPickViewController";
        case kHostMapSearch:
            return "QMapSearchViewController";
        case kHostRouteDetail:
            return "QMapDetailViewController";
        case kHostPOIMap:
            return "QMapPOIViewController";
        default:
            return "";
    }
}

void QNaviCompassAdapterView::setFrameAndImage() {
    const std::string top = QNaviStyle::topPageName();
    Point p;
    if (_type == kHostGuidance) {
        // Leaves both the compass and _lastPosition as they were.
        if (top != "QNaviViewController") return;
        // Here a missing key counts as shown.
        const bool expand = !naviBool("q_navi_expand_road_view_hidden", false);
        const bool turn = !naviBool("q_navi_turn_around_hidden", false);
        const Size s = portraitScreen();
        if (isLandscape()) {
            // The portrait height is the width in landscape: 667 gives 333.5 + 28 = 361.5. The
            // junction picture takes precedence over the turn panel.
            p = Point{expand ? s.height / 2 + 28 : turn ? 112 : 20, 20};
        } else {
            p = Point{20, static_cast<double>(expand ? naviInt("q_navi_expand_height", 300) + 28 : turn ? 137 : 20)};
        }
    } else {
        const char* name = hostPageName(_type);
        if (!*name || top != name) return;
        p = Point{20, 65};
    }
    // The map takes pixels of its own framebuffer: 3 a point on a @3
    // display, where twice the points put the compass under the turn
    // panel and half off the left edge.
    const double k = EAGLView::pixelsPerPoint();
    const NaviLogicCalls& nl = naviLogicCalls();
    // The casts cut off fractions: at 3 pixels a point, 361.5 becomes 1084.
    nl.mapSetCompassPos(nl.getMapHandle(), static_cast<int>(p.x * k), static_cast<int>(p.y * k), 100000);
    _lastPosition = p;
}
