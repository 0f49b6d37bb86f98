/*
 * Builds the 39-point buttons that float over the map, and places them, picks their pictures and
 * passes their taps on. The base class wires the touches once and calls the virtual
 * buttonClicked(), through which the tappable panels reach the page's delegate. Pictures and
 * positions are worked out from the global store and the orientation, at construction and again on
 * refresh, so a change of a key shows at the next refresh. The car and overview buttons can
 * instead take their picture from a provider function shared by the whole class.
 */
#include "app/navigation/QNaviMapButtonView.h"

#include <cmath>
#include <cstdio>

#include "app/common/QNaviStyle.h"
#include "app/common/ViewAdditions.h"

using tamor_platform::Button;
using tamor_platform::EdgeInsets;
using tamor_platform::Point;
using tamor_platform::Rect;
using tamor_platform::Size;

namespace {

constexpr double kSide = 39;

// A static inside a function exists from the first call on, so a provider may be set however early
// in the program's start. It is empty until then.
std::function<std::string()>& CarImageProvider() {
    static std::function<std::string()> f;
    return f;
}

std::function<std::string()>& ITSImageProvider() {
    static std::function<std::string()> f;
    return f;
}

}  // namespace

QNaviMapButtonView::QNaviMapButtonView(int type) : QNaviBaseView(Rect(0, 0, kSide, kSide)) {
    _type = type;
    SetBackgroundColor(tamor_platform::Color::Clear());
    _button = View::Make<Button>(Rect(0, 0, kSide, kSide));
    reloadBackground();
    // The virtual call is resolved at the tap, so the subclass's handler runs although the base
    // constructor attaches it. The page's action comes first, then the delayed work that the
    // touch-down cancelled is started again.
    _button->AddTarget(this, tamor_platform::kTouchUpInside, [this](tamor_platform::Control&, unsigned) {
        buttonClicked();
        restartDealyExecuteWhenTouchEnd();
    });
    _button->AddTarget(this, tamor_platform::kTouchDown,
                       [this](tamor_platform::Control&, unsigned) { cancelDelayExecuteWhenTouchBegin(); });
    _button->AddTarget(this, tamor_platform::kTouchUpOutside,
                       [this](tamor_platform::Control&, unsigned) { restartDealyExecuteWhenTouchEnd(); });
    AddSubview(_button);
}

void QNaviMapButtonView::reloadBackground() {
    _button->SetBackgroundImage(qnavi::loadImage("qnavi_bk_button_normal"), tamor_platform::kStateNormal);
    _button->SetBackgroundImage(qnavi::loadImage("qnavi_bk_button_pressed"), tamor_platform::kStateSelected);
}

void QNaviMapButtonView::setIcon(const std::string& name) {
    _button->SetImage(qnavi::loadImage(name), tamor_platform::kStateNormal);
}

// The default stands for the hidden key, not for the result: with the key missing, expandShown()
// reads hidden as true and returns false.
bool QNaviMapButtonView::expandShown(bool def) { return !naviBool("q_navi_expand_road_view_hidden", def); }

// ---- car button

QNaviCarButtonView::QNaviCarButtonView() : QNaviMapButtonView(kHostGuidance) {
    // Placed before the first refresh because a refresh stops early for a hidden panel and would
    // leave it without position and picture.
    setFrameAndImage();
    updateNaviSubviews(nullptr);
}

// Only stores the function: a button already on screen keeps its picture until its next layout. An
// empty function brings back the choice by stored status.
void QNaviCarButtonView::setImageProvider(std::function<std::string()> provider) {
    CarImageProvider() = std::move(provider);
}

std::string QNaviCarButtonView::imageForCarButton() {
    // Tested first because calling an empty std::function throws.
    if (CarImageProvider()) return CarImageProvider()();
    const int last = naviInt("q_navi_last_status", 6);
    return last == 5   ? "qnavi_icon_location_fixed"
           : last == 3 ? "qnavi_icon_location_unfixed"
                       : "qnavi_icon_location_compass";
}

// portraitScreen() keeps the upright size in either orientation, so sideways s.width is the
// screen's height. On a 320 x 480 screen the centre is (25, 389) upright and (25, 229) sideways.
// The picture is set here too, as this class has no updateContent() of its own.
void QNaviCarButtonView::setFrameAndImage() {
    setIcon(imageForCarButton());
    const Size s = portraitScreen();
    if (isPortrait()) {
        SetCenter(Point{25, s.height - 91});
    } else if (isLandscape()) {
        SetCenter(Point{25, s.width - 91});
        // Runs after the refresh has applied the panel's own key, so the junction picture wins.
        // Nothing here shows the button again; that is left to a later refresh.
        if (expandShown()) SetHidden(true);
    }
}

void QNaviCarButtonView::buttonClicked() {
    if (QNaviPanelDelegate* d = panelDelegate()) d->onCarButtonViewClicked();
}

// ---- traffic button

QNaviRoadConditionView::QNaviRoadConditionView(int type) : QNaviMapButtonView(type) { createUI(); }

void QNaviRoadConditionView::createUI() {
    _button->imageInsets = EdgeInsets{9, 0, 9, 0};
    setImage();
    setFrameAndImage();
}

// Serves both the content refresh and the style reload, hence the background is loaded again as
// well.
void QNaviRoadConditionView::setImage() {
    reloadBackground();
    setIcon(naviBool("q_navi_show_traffic", false) ? "qnavi_icon_traffic_enable" : "qnavi_icon_traffic_disable");
}

void QNaviRoadConditionView::setFrameAndImage() {
    const Size s = portraitScreen();
    const double w = bounds().width(), h = bounds().height();
    if (_type == kHostGuidance) {
        if (isPortrait()) {
            // 90 clears the turn panel while it shows; a missing key counts as hidden and gives 9.
            const double top = naviBool("q_navi_turn_around_hidden", true) ? 9 : 90;
            // The right edge ends 5 from the screen's: on a width of 320 the centre is 295.5 and
            // the edge 315.
            SetCenter(Point{s.width - 6 - w / 2 + 1, top + h / 2});
            // A missing key counts as hidden here, while hiddenDefault() says shown, so upright
            // guidance needs a stored "0" to show the button. The other branches leave the
            // visibility alone.
            SetHidden(expandShown() || naviBool("q_navi_roadcondition_view_hidden", true));
        } else if (isLandscape()) {
            SetCenter(Point{s.height - 6 - w / 2, 9 + h / 2});
        }
        return;
    }
    if (!isPortrait() && !isLandscape()) return;
    // The screen's current width, which is the upright height when held sideways.
    const double extent = isLandscape() ? s.height : s.width;
    SetCenter(Point{extent - 9 - w / 2, 50 + h / 2});
}

void QNaviRoadConditionView::buttonClicked() {
    if (QNaviPanelDelegate* d = panelDelegate()) d->onTrafficButtonClicked();
}

// ---- speed button

QNaviSpeedControlView::QNaviSpeedControlView() : QNaviMapButtonView(kHostGuidance) {
    _button->imageInsets = EdgeInsets{9, 0, 11, 0};
    setFrameAndImage();
    updateNaviSubviews(nullptr);
}

void QNaviSpeedControlView::updateContent() {
    int step = naviInt("q_navi_speed_control_type", 1);
    // Any other stored value falls back to 1, so the name is one of the three pictures and its 19
    // characters fit the buffer.
    if (step < 1 || step > 3) step = 1;
    char name[32];
    std::snprintf(name, sizeof name, "qnavi_icon_speed_x%d", step);
    setIcon(name);
}

void QNaviSpeedControlView::setFrameAndImage() {
    const Size s = portraitScreen();
    const double w = bounds().width(), h = bounds().height();
    if (isPortrait()) {
        SetCenter(Point{6 + w / 2, s.height - 71 - h / 2});
    } else if (isLandscape()) {
        SetCenter(Point{6 + w / 2, s.width - 71 - h / 2});
        if (expandShown()) SetHidden(true);
    }
}

void QNaviSpeedControlView::buttonClicked() {
    if (QNaviPanelDelegate* d = panelDelegate()) d->onSpeedControlButtonClicked();
}

// ---- overview button

QNaviITSControlView::QNaviITSControlView() : QNaviMapButtonView(kHostGuidance) {
    _button->imageInsets = EdgeInsets{5, 0, 5, 0};
    // This sets the position alone; the picture comes from updateContent(), so a button that
    // starts hidden gets it at the first refresh that shows it.
    setFrameAndImage();
    updateNaviSubviews(nullptr);
}

void QNaviITSControlView::setImageProvider(std::function<std::string()> provider) {
    ITSImageProvider() = std::move(provider);
}

std::string QNaviITSControlView::imageForITSButton() {
    if (ITSImageProvider()) return ITSImageProvider()();
    return naviInt("q_navi_last_status", 6) == 3 ? "qnavi_icon_scan_enable" : "qnavi_icon_scan";
}

void QNaviITSControlView::updateContent() { setIcon(imageForITSButton()); }

// Rounds the centre down to whole points: at 320 x 480 upright, 249.5 and 388.5 become 249 and
// 388.
void QNaviITSControlView::setFrameAndImage() {
    const Size s = portraitScreen();
    const double w = bounds().width(), h = bounds().height();
    if (isPortrait())
        SetCenter(Point{std::floor(s.width - 51 - w / 2), std::floor(s.height - 72 - h / 2)});
    else if (isLandscape())
        SetCenter(Point{std::floor(s.height - 98 - w / 2), std::floor(s.width - 72 - h / 2)});
}

void QNaviITSControlView::buttonClicked() {
    if (QNaviPanelDelegate* d = panelDelegate()) d->onITSControlButtonClicked();
}

// ---- network indicator

QNaviNetworkView::QNaviNetworkView(int type) : QNaviMapButtonView(type) {
    // From the package, not the style bundles.
    _button->SetImage(qnavi::packageImageNamed("lianwang"), tamor_platform::kStateNormal);
    _button->SetUserInteractionEnabled(false);
    SetUserInteractionEnabled(false);
    setFrameAndImage();
}

void QNaviNetworkView::setFrameAndImage() {
    const Size s = portraitScreen();
    const double w = bounds().width(), h = bounds().height();
    if (_type == kHostGuidance) {
        // Repeats the traffic button's side; this and the 9, 90 and 6 below must change together
        // with QNaviRoadConditionView::setFrameAndImage().
        constexpr double kTraffic = 39;
        if (isPortrait()) {
            // Just under the traffic button with a gap of 4: 9 + 39 + 4 = 52, or 90 + 39 + 4 = 133
            // with the turn panel showing.
            const double top = (naviBool("q_navi_turn_around_hidden", true) ? 9 : 90) + kTraffic + 4;
            SetCenter(Point{s.width - 5 - w / 2, top + h / 2});
        } else if (isLandscape()) {
            // Sideways the indicator goes to the left of the traffic button instead, level with it
            // and again 4 apart.
            const double trafficLeft = s.height - 6 - kTraffic;
            SetCenter(Point{trafficLeft - 4 - w / 2, 9 + h / 2});
        }
        return;
    }
    // On map pages the traffic button's top is 50, so 93 is again 4 below it; sideways the two
    // share that top and stand side by side.
    if (isPortrait())
        SetCenter(Point{s.width - 9 - w / 2, 93 + h / 2});
    else if (isLandscape())
        SetCenter(Point{s.height - 53 - w / 2, 50 + h / 2});
}
