#include "app/navigation/QNaviMapScaleView.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "app/common/QNaviStyle.h"
#include "app/mapview/EAGLView.h"
#include "app/navigation/QNaviZoomInOutView.h"
#include "platform/ui/Canvas.h"

using tamor_platform::Canvas;
using tamor_platform::Point;
using tamor_platform::Rect;
using tamor_platform::Size;

namespace {

constexpr double kWidth = 60, kHeight = 20;
// The map pixels a level's distance spans.
constexpr double kBarMapPixels = 120;

}  // namespace

double QNaviMapScaleView::barWidth() {
    const double ppp = EAGLView::pixelsPerPoint();
    return ppp > 0 ? kBarMapPixels / ppp : kWidth;
}

const std::string& QNaviMapScaleView::textForLevel(int index) {
    static const std::array<std::string, 20> kTexts = {
        "",       "10000公里", "5000公里", "2000公里", "1000公里", "500公里", "200公里", "100公里", "50公里", "25公里",
        "20公里", "10公里",    "5公里",    "2公里",    "1公里",    "500米",   "200米",   "100米",   "50米",   "20米"};
    return index >= 0 && index < 20 ? kTexts[static_cast<size_t>(index)] : kTexts[0];
}

QNaviMapScaleView::QNaviMapScaleView(int type) : QNaviBaseView(Rect(0, 0, std::max(kWidth, barWidth()), kHeight)) {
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
    if (night != _isNightMode) {
        _isNightMode = night;
        SetNeedsDisplay();
    }
    return QNaviBaseView::refreshHidden();
}

void QNaviMapScaleView::updateContent() {
    updateRectCenter();
    const float level = QNaviZoomInOutView::mapLevel(0);
    int index = static_cast<int>(std::floor(level));
    if (index < 0 || index > 19) index = 0;
    if (index == _level) return;
    _level = index;
    ++_textChanges;
    setScaleText(textForLevel(index));
}

void QNaviMapScaleView::drawInContext(Canvas& c) {
    // The bracket from the left edge; the view is at least 60 points wide,
    // so that the text fits over a narrower bracket.
    const double w = std::min(barWidth(), bounds().width()), h = bounds().height();
    const tamor_platform::Color color = QNaviStyle::getNaviMapScaleViewContentColor();
    // Line width 2: the base line on h - 2, ticks at x 1 and w - 1 from y 10.
    c.FillRect(Rect(0, h - 3, w, 2), color);
    c.FillRect(Rect(0, 10, 2, h - 11), color);
    c.FillRect(Rect(w - 2, 10, 2, h - 11), color);
    if (!_scaleText.empty()) {
        const Size t = tamor_platform::MeasureText(_scaleText, "", 12);
        const double x = std::clamp((w - t.width) / 2, 0.0, std::max(0.0, bounds().width() - t.width));
        c.DrawText(_scaleText, "", 12, color, Rect(x, 0, t.width, t.height), tamor_platform::TextAlignment::Center);
    }
}

void QNaviMapScaleView::updateRectCenter() {
    const Size s = portraitScreen();
    const bool land = isLandscape();
    const double vertical = land ? s.width : s.height;
    double x = 4, y = 0;  // neither portrait nor landscape
    if (isPortrait() || land) {
        switch (_type) {
            case kHostGuidance: {
                const bool simulated = !naviBool("q_navi_speed_control_hidden", true);
                const char* below = simulated ? "q_navi_speed_control_hidden" : "q_navi_carbutton_view_hidden";
                const bool belowHidden = naviBool(below, true);
                if (!land) {
                    x = 6;
                    y = s.height - 20 - (belowHidden ? 52 : 97);
                } else {
                    y = s.width - 72;
                    x = belowHidden ? 6 : simulated ? 51 : 96;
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
