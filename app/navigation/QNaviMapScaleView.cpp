/*
 * Works out and paints a bar that shows how many metres a stretch of the map covers. updateContent
 * places the view, asks for the map's level and status, and turns them into metres per point and
 * then into a round distance with its bracket length and text. These results stay in the view's
 * fields, and drawInContext paints from them in the current style, so a visible change to them has
 * to be followed by SetNeedsDisplay. An unusable level, status or ratio travels through as zero or
 * an empty Scale, and the bar then paints nothing.
 */
#include "app/navigation/QNaviMapScaleView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/common/QNaviStyle.h"
#include "app/logiccalls/NaviLogicCalls.h"
#include "app/mapview/EAGLView.h"
#include "engine/guidance/util/CoordTransform.h"
#include "engine/guidance/util/NaviGeo.h"
#include "platform/ui/Canvas.h"

using tamor_platform::Canvas;
using tamor_platform::Point;
using tamor_platform::Rect;
using tamor_platform::Size;

namespace {

// In points. kWidth is also the longest bracket scaleFor accepts.
constexpr double kWidth = 60, kHeight = 20;

std::string DistanceText(double metres) {
    char text[32];
    // 500 gives 500米 and 5000 gives 5公里. Dropping the decimals loses nothing for the distances
    // scaleFor passes in, which are whole kilometres from 1000 m on.
    if (metres >= 1000)
        std::snprintf(text, sizeof text, "%.0f公里", metres / 1000);
    else
        std::snprintf(text, sizeof text, "%.0f米", metres);
    return text;
}

}  // namespace

QNaviMapScaleView::Scale QNaviMapScaleView::scaleFor(double metresPerPoint) {
    Scale s;
    // The negated comparison refuses NaN as well as zero and negative values.
    if (!(metresPerPoint > 0) || !std::isfinite(metresPerPoint)) return s;
    // Round distances from 5 m up to 10,000 km; the longest that fits.
    double best = 5;
    for (double decade = 1; decade <= 1e7; decade *= 10)
        for (double step : {1.0, 2.0, 5.0}) {
            // Candidates come in rising order, so the last one that fits is the longest. At 2 m a
            // point, 100 m takes 50 points and 200 m would take 100, so 100 stays.
            const double d = step * decade;
            if (d >= 5 && d <= 1e7 && d / metresPerPoint <= kWidth) best = d;
        }
    s.metres = best;
    // When even 5 m is longer than the view, best is still 5 and the width is held at 60.
    s.width = std::min(best / metresPerPoint, kWidth);
    s.text = DistanceText(best);
    return s;
}

double QNaviMapScaleView::metresPerPoint(const _tamor_framework::CMapStatus& status, double pixelsPerPoint) {
    if (!(pixelsPerPoint > 0)) return 0;
    // One map pixel covers 2^(18 - level) map units. Two places on the
    // centre's parallel a little apart, put on the map's plane as its data
    // are, give the metres a unit covers there.
    const navi::dpoint_t centre{status._CenterPt.x, status._CenterPt.y};
    navi::dpoint_t at{};
    navi::NE_MCToLL(&at, &centre);
    const double halfDegree = 0.005;
    const navi::dpoint_t west{at.x - halfDegree, at.y}, east{at.x + halfDegree, at.y};
    navi::dpoint_t a{}, b{};
    navi::NE_LLToMC(&a, &west);
    navi::NE_LLToMC(&b, &east);
    const navi::_NE_Pos_t pa{west.x, west.y}, pb{east.x, east.y};
    // Both values measure the same hundredth of a degree, once in map units and once in metres, so
    // their quotient is the metres one unit covers.
    const double units = b.x - a.x, metres = navi::NE_GetGeoDistance(&pa, &pb);
    if (!(units > 0) || !(metres > 0)) return 0;
    // The power is 1 at level 18 and 4 at level 16; a level between two whole ones gives a value
    // in between.
    return metres / units * std::exp2(18.0 - status._Level) * pixelsPerPoint;
}

QNaviMapScaleView::QNaviMapScaleView(int type) : QNaviBaseView(Rect(0, 0, kWidth, kHeight)) {
    _type = type;
    SetBackgroundColor(tamor_platform::Color::Clear());
    SetUserInteractionEnabled(false);
    updateNaviSubviews(nullptr);
}

void QNaviMapScaleView::setScaleText(const std::string& text) {
    _scaleText = text;
    SetNeedsDisplay();
}

bool QNaviMapScaleView::refreshHidden() {
    const bool night = QNaviStyle::isNightMode();
    // drawInContext picks its colours while drawing, so a switch of style needs a redraw even when
    // distance and width stay the same.
    if (night != _isNightMode) {
        _isNightMode = night;
        SetNeedsDisplay();
    }
    return QNaviBaseView::refreshHidden();
}

void QNaviMapScaleView::updateContent() {
    updateRectCenter();
    const NaviLogicCalls& nl = naviLogicCalls();
    void* map = nl.getMapHandle();
    _tamor_framework::CMapStatus status;
    float level = 0;
    if (nl.mapGetLevel(map, &level) != 0) level = 0;
    int index = static_cast<int>(std::floor(level));
    if (index < 1 || index > 19) index = 0;
    Scale scale;
    if (index != 0 && nl.mapGetMapStatus(map, &status)) {
        // The whole level only decides whether a scale is shown. The calculation gets the
        // fractional one, so at 16.5 the bracket keeps following the zoom.
        status._Level = level;
        scale = scaleFor(metresPerPoint(status, EAGLView::pixelsPerPoint()));
    }
    _level = index;
    // Redrawn when the distance or the bracket changes by a visible amount.
    if (std::fabs(scale.width - _barWidth) >= 0.25) {
        _barWidth = scale.width;
        SetNeedsDisplay();
    }
    if (scale.text == _scaleText && scale.metres == _metres) return;
    _metres = scale.metres;
    _barWidth = scale.width;
    ++_textChanges;
    setScaleText(scale.text);
}

void QNaviMapScaleView::drawInContext(Canvas& c) {
    if (_scaleText.empty() || _barWidth <= 0) return;
    // The bracket from the left edge, the text centred over it and kept
    // inside the view.
    const double w = std::min(_barWidth, bounds().width()), h = bounds().height();
    const tamor_platform::Color color = QNaviStyle::getNaviMapScaleViewContentColor();
    // A one-point rim in the map's ground colour under the bracket and the
    // text keeps them apart from the map's own labels beneath.
    const tamor_platform::Color rim = QNaviStyle::isNightMode() ? tamor_platform::Color{0.1f, 0.1f, 0.1f, 0.8f}
                                                                : tamor_platform::Color{1, 1, 1, 0.85f};
    const Rect parts[] = {Rect(0, h - 3, w, 2), Rect(0, 10, 2, h - 11), Rect(w - 2, 10, 2, h - 11)};
    // All rims are filled before the coloured parts, as the rim of a tick would otherwise cover
    // the end of the base line.
    for (const Rect& r : parts) c.FillRect(Rect(r.x() - 1, r.y() - 1, r.width() + 2, r.height() + 2), rim);
    // Line width 2: the base line on h - 2, ticks at x 1 and w - 1 from y 10.
    for (const Rect& r : parts) c.FillRect(r, color);
    const Size t = tamor_platform::MeasureText(_scaleText, "", 12);
    // A 30-point text over a 50-point bracket starts at 10; over a 24-point bracket it would start
    // at -3 and is held at 0. The inner max keeps the upper limit from falling below the lower
    // one, which std::clamp requires.
    const double x = std::clamp((w - t.width) / 2, 0.0, std::max(0.0, bounds().width() - t.width));
    for (const Point d : {Point{-1, 0}, Point{1, 0}, Point{0, -1}, Point{0, 1}})
        c.DrawText(_scaleText, "", 12, rim, Rect(x + d.x, d.y, t.width, t.height),
                   tamor_platform::TextAlignment::Center);
    c.DrawText(_scaleText, "", 12, color, Rect(x, 0, t.width, t.height), tamor_platform::TextAlignment::Center);
}

void QNaviMapScaleView::updateRectCenter() {
    const Size s = portraitScreen();
    const bool land = isLandscape();
    // The screen size is the portrait one, so in landscape its width is the height available.
    const double vertical = land ? s.width : s.height;
    double x = 4, y = 0;  // neither portrait nor landscape
    if (isPortrait() || land) {
        switch (_type) {
            case kHostGuidance: {
                // The key chosen here belongs to the control whose place the bar has to leave
                // free, and it depends on whether the speed control is showing.
                const bool simulated = !naviBool("q_navi_speed_control_hidden", true);
                const char* below = simulated ? "q_navi_speed_control_hidden" : "q_navi_carbutton_view_hidden";
                const bool belowHidden = naviBool(below, true);
                if (!land) {
                    x = 6;
                    // With a height of 667 the bottom edge is at 595, or at 550 when the control
                    // below is showing.
                    y = s.height - 20 - (belowHidden ? 52 : 97);
                } else {
                    y = s.width - 72;
                    x = belowHidden ? 6 : simulated ? 51 : 96;
                    // A visible expanded road view overrides the offsets above and moves the bar
                    // past the middle of the long side.
                    if (!naviBool("q_navi_expand_road_view_hidden", true)) x = s.height / 2 + 14;
                }
                break;
            }
            case kHostMapPick:
                x = 6, y = vertical - 30;
                break;
            case kHostMapSearch:
                x = 50, y = vertical - commonInt("qmap_vc_map_height", 0) - 30;
                break;
            case kHostRouteDetail:
                // A tall detail panel can't push the bottom edge above 70: with 667 and a panel of
                // 640 the sum is 57, so 70 is used.
                x = 6, y = std::max(vertical - commonInt("qmap_vc_detail_height", 0) + 30, 70.0);
                break;
            case kHostPOIMap:
                x = 6, y = vertical - commonInt("qmap_vc_poi_height", 0) - 30;
                break;
            default:
                x = 6, y = vertical - 30;
                break;
        }
    }
    // Left edge x, bottom edge y; moved only when the whole-point centre changes.
    const Point c{std::floor(x + bounds().width() / 2), std::floor(y - kHeight / 2)};
    const Point now = frame().center();
    if (std::floor(now.x) != c.x || std::floor(now.y) != c.y) SetCenter(c);
}
