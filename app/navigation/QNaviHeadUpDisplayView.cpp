/*
 * Runs a black full-screen page that shows the next road, turn icon, distance and direction, can
 * flip them upside down, and has a button bar that slides away when left alone. Storage carries
 * the content and the hidden state: refreshHidden reads the key, and setHidden acts on a change,
 * matching the flip on opening and storing it on closing. Taps restart the bar's timer through
 * QNaviAutoHideBar, which hides the bar once its slide out has ended. Helpers for full-screen
 * pages and a map button that passes its tap to the panel delegate are here too.
 */
#include "app/navigation/QNaviHeadUpDisplayView.h"

#include <cmath>
#include <cstdint>

#include "app/common/QNaviLiteStorage.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/common/QNaviStyle.h"
#include "app/mapview/QMapView.h"
#include "app/settings/QSettingManager.h"
#include "platform/plist/PlistValue.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/Window.h"

using tamor_platform::Button;
using tamor_platform::Color;
using tamor_platform::ImageView;
using tamor_platform::Label;
using tamor_platform::PlistValue;
using tamor_platform::Point;
using tamor_platform::Rect;
using tamor_platform::Size;
using tamor_platform::View;

namespace {

constexpr const char* kHudHidden = "q_navi_hud_view_hidden";
constexpr const char* kMirrorStatus = "q_navi_hud_mirror_status";
const Color kPressed{44 / 255.0f, 115 / 255.0f, 222 / 255.0f, 0.3f};
const Color kHudBlueTitle{55 / 255.0f, 149 / 255.0f, 1, 1};

QMutableDictionary& HudG() { return QNaviLiteStorage::getInstance()->getGlobalLiteStorage(); }

}  // namespace

namespace qnavi {

// The platform size is kept in portrait terms, so 320 by 480 becomes 480 by 320 in landscape.
Size orientedScreen() {
    const Size s = QNaviBaseView::portraitScreen();
    return QNaviBaseView::isLandscape() ? Size{s.height, s.width} : s;
}

// The background pictures are made at the given size, so a button whose width follows the screen
// has to be styled again at each layout. Selected and highlighted share one picture.
void styleDarkBarButton(Button& b, Size size) {
    b.SetBackgroundColor(Color::Black());
    b.SetBackgroundImage(imageWithColor(Color::Black(), size), tamor_platform::kStateNormal);
    const auto lit = imageWithColor(kPressed, size);
    b.SetBackgroundImage(lit, tamor_platform::kStateSelected);
    b.SetBackgroundImage(lit, tamor_platform::kStateHighlighted);
}

void resumeMapAfterFullScreenPage() {
    QMapView::getInstance()->setIsBackground(false);
    // The screen lock goes back to the user's setting and not to a fixed value, since the user may
    // want the screen kept on outside this page too.
    tamor_platform::Application::Shared().idleTimerDisabled = QSettingManager::sharedManager()->keepScreenUnlock();
}

// Tries sizes downwards in steps of 1 until the text fits the label's width. The text, font name
// and bounds must be set beforehand. If nothing above the floor fits, the floor is returned
// unmeasured, so a very long name can still be wider than the label.
double fitFontSize(const Label& label, double from, double floor) {
    const double width = label.bounds().width();
    // Measuring happens on a separate label, so the visible one does not change font at each step.
    Label probe(Rect(), label.text());
    double size = from;
    for (; size > floor; size -= 1) {
        probe.SetFont(label.fontName(), size);
        if (probe.SizeThatFits(Size{1e6, 1e6}).width <= width) break;
    }
    // A step can pass below the floor: from 20.5 with a floor of 20 the loop ends at 19.5, and
    // this brings it back to 20.
    return std::max(size, floor);
}

}  // namespace qnavi

// ---- the bar that hides itself ----------------------------------------------------------

QNaviAutoHideBar::QNaviAutoHideBar() {
    // The object's address makes the key its own, so that two bars alive at once do not cancel
    // each other's timer.
    _key = "QNaviAutoHideBar." + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".hideButtonViews";
}

// The delayed call holds a bare pointer to this object, so it must not outlive it.
QNaviAutoHideBar::~QNaviAutoHideBar() { tamor_platform::RunLoop::Main().CancelPerforms(_key); }

void QNaviAutoHideBar::autoHideViewsLater() {
    // Dropping the pending call first leaves at most one and makes the delay count from the latest
    // tap.
    cancelAutoHideViews();
    tamor_platform::RunLoop::Main().PerformAfter(_key, kHideAfterMs, [this] { hideButtonViews(); });
}

void QNaviAutoHideBar::cancelAutoHideViews() { tamor_platform::RunLoop::Main().CancelPerforms(_key); }

void QNaviAutoHideBar::layOut(const Rect& rest) {
    if (!_bar) return;
    _home = rest.center();
    _bar->SetBounds(Rect(0, 0, rest.width(), rest.height()));
    // During a slide just the resting place is updated; setting the centre now would cut the
    // movement short.
    if (!_sliding) _bar->SetCenter(_home);
}

void QNaviAutoHideBar::showButtonViews() {
    if (!_bar || !_bar->hidden()) return;
    const double h = _bar->bounds().height();
    // The bar starts one bar height below its place. On a 480-point screen it rests at 439 and is
    // 42 high, so it comes up from 481.
    _bar->SetCenter(Point{_home.x, _home.y + h});
    _bar->SetHidden(false);
    _sliding = true;
    auto bar = _bar;
    // The end callback can run after this object is gone. The weak token tells it so before it
    // touches a member.
    std::weak_ptr<bool> alive = _alive;
    View::Animate(
        kSlideMs, [bar, this] { bar->SetCenter(_home); },
        [this, alive](bool) {
            if (!alive.expired()) _sliding = false;
        },
        View::Curve::EaseIn);
}

void QNaviAutoHideBar::hideButtonViews() {
    if (!_bar || _bar->hidden()) return;
    const Point c = _bar->center();
    // The target is measured from where the bar is now and is remembered, so that the end of the
    // slide can tell whether the bar is still where it was sent.
    _preButtonViewCenter = Point{c.x, c.y + _bar->bounds().height()};
    _sliding = true;
    auto bar = _bar;
    std::weak_ptr<bool> alive = _alive;
    View::Animate(
        kSlideMs, [bar, this] { bar->SetCenter(_preButtonViewCenter); },
        [this, alive](bool) {
            if (!alive.expired()) onHandleHideButtonViews();
        },
        View::Curve::EaseOut);
}

void QNaviAutoHideBar::onHandleHideButtonViews() {
    if (!_bar) return;
    _sliding = false;
    _bar->SetHidden(true);
    // Back in place for the next slide in, unless something moved it.
    const Point c = _bar->center();
    // _home may have changed during the slide, as layOut records a new one without moving the bar.
    // A bar still at the slide's target goes to the current _home; one that was moved elsewhere is
    // left there.
    if (c.x == _preButtonViewCenter.x && c.y == _preButtonViewCenter.y) _bar->SetCenter(_home);
}

// ---- the opening button -----------------------------------------------------------------

QNaviHUDButtonView::QNaviHUDButtonView() : QNaviMapButtonView(kHostGuidance) {
    _button->imageInsets = tamor_platform::EdgeInsets{13, 0, 13, 0};
    setIcon("qnavi_icon_hud");
    setFrameAndImage();
    updateNaviSubviews(nullptr);
}

void QNaviHUDButtonView::setFrameAndImage() {
    setIcon("qnavi_icon_hud");
    const Size s = portraitScreen();
    if (isPortrait()) {
        SetCenter(Point{70, s.height - 91});
    } else if (isLandscape()) {
        // Landscape height is the portrait width, so on a 320 by 480 screen the centre lies at
        // 229, against 389 in portrait.
        SetCenter(Point{70, s.width - 91});
        // This function can hide the button but does not show it again; that comes from the
        // refresh that reads the button's own key.
        if (expandShown()) SetHidden(true);
    }
}

void QNaviHUDButtonView::onHUDButtonViewClicked() {
    if (QNaviPanelDelegate* d = panelDelegate()) d->onHUDButtonViewClicked();
}

// ---- the display ------------------------------------------------------------------------

std::string QNaviHeadUpDisplayView::directionText(int direction) {
    static const char* const kWords[] = {"正北", "东北", "正东", "东南", "正南", "西南", "正西", "西北"};
    // Both ends are checked because the value comes from storage, and an absent one arrives as -1.
    return direction >= 0 && direction < 8 ? kWords[direction] : "--";
}

QNaviHeadUpDisplayView::QNaviHeadUpDisplayView()
    : QNaviBaseView(Rect(0, 0, qnavi::orientedScreen().width, qnavi::orientedScreen().height)) {
    SetBackgroundColor(Color::Black());
    SetUserInteractionEnabled(true);
    _mirrorBgView = View::Make<View>(Rect());
    // A placeholder, like the direction's text below; updateContent replaces both.
    _nextRoadName = View::Make<Label>(Rect(), "未名路");
    _nextRoadName->SetBackgroundColor(Color::Clear());
    _nextRoadName->SetAlignment(tamor_platform::TextAlignment::Center);
    _nextRoadName->SetTextColor(Color::White());
    _nextRoadName->SetFont("bold", 42);
    _turnAroundIcon = View::Make<ImageView>(Rect(0, 0, 110, 110));
    _remainDist = View::Make<QNaviDistTimeView>(QNaviDistTimeView::kDistance);
    _remainDist->setNumericFont("bold", 36);
    _remainDist->setUnitFont("bold", 36);
    _remainDist->setNumericTextColor(Color::White());
    _remainDist->setUnitTextColor(Color::White());
    _remainDist->setNumericAlign(1);
    _remainDist->setUnitAlign(0);
    _direction = View::Make<Label>(Rect(), "东南");
    _direction->SetAlignment(tamor_platform::TextAlignment::Center);
    _direction->SetTextColor(Color::White());
    _direction->SetFont("bold", 36);
    // The casts give the braced list a single element type, as the views are of different classes.
    // Touches are switched off so that a tap on a label or the icon reaches the page's own tap
    // recogniser.
    for (View* v : {static_cast<View*>(_nextRoadName.get()), static_cast<View*>(_turnAroundIcon.get()),
                    static_cast<View*>(_remainDist.get()), static_cast<View*>(_direction.get())})
        v->SetUserInteractionEnabled(false);
    _mirrorBgView->AddSubview(_nextRoadName);
    _mirrorBgView->AddSubview(_turnAroundIcon);
    _mirrorBgView->AddSubview(_remainDist);
    _mirrorBgView->AddSubview(_direction);
    _mirrorBgView->SetUserInteractionEnabled(false);
    AddSubview(_mirrorBgView);

    _bottomButtonView = View::Make<View>(Rect());
    _bottomButtonView->SetBackgroundColor(Color::White());
    _exitButton = View::Make<Button>(Rect(0, 1, 95, 41));
    qnavi::styleDarkBarButton(*_exitButton, Size{95, 41});
    _exitButton->SetImage(qnavi::loadImage("qnavi_icon_hud_exit"));
    _exitButton->AddTarget(this, tamor_platform::kTouchDown,
                           [this](tamor_platform::Control&, unsigned) { onExitButtonClicked(); });
    _ARButton = View::Make<Button>(Rect());
    _ARButton->SetTitle("AR实景");
    _ARButton->SetFont("", 16);
    _ARButton->SetTitleColor(Color::White());
    _ARButton->AddTarget(this, tamor_platform::kTouchDown,
                         [this](tamor_platform::Control&, unsigned) { onARButtonClicked(); });
    _mirrorButton = View::Make<Button>(Rect());
    _mirrorButton->SetTitle("HUD镜像");
    _mirrorButton->SetFont("", 16);
    _mirrorButton->SetTitleColor(kHudBlueTitle);
    _mirrorButton->AddTarget(this, tamor_platform::kTouchDown,
                             [this](tamor_platform::Control&, unsigned) { onMirrorButtonClicked(); });
    _bottomButtonView->AddSubview(_exitButton);
    _bottomButtonView->AddSubview(_ARButton);
    _bottomButtonView->AddSubview(_mirrorButton);
    AddSubview(_bottomButtonView);
    // The bar must be handed over before the layout below, since layOut returns at once without
    // one.
    _barHider.setBar(_bottomButtonView);
    AddGestureRecognizer(
        std::make_shared<tamor_platform::TapRecognizer>(1, [this](tamor_platform::TapRecognizer&) { singleTap(); }));
    _isMirrorStatus = false;
    setFrameAndImage();
    autoHideViewsLater();
}

// Places everything for the current orientation, so it has to run again after a turn. The pictures
// of the two wider-reaching buttons are made anew here because their sizes or places follow the
// width.
void QNaviHeadUpDisplayView::setFrameAndImage() {
    const Size s = qnavi::orientedScreen();
    const double W = s.width, H = s.height;
    SetFrame(Rect(0, 0, W, H));
    // The flip is undone while the frame is set, then put back.
    const tamor_platform::Transform flip = _mirrorBgView->transform();
    _mirrorBgView->SetTransform(tamor_platform::Transform::Identity());
    _mirrorBgView->SetFrame(Rect(0, 0, W, H - 61));
    // Both are sized before anything is placed, because the portrait stack is centred by its total
    // height.
    _remainDist->sizeToFit();
    _direction->SizeToFit();
    const Size dist = _remainDist->bounds().size, dir = _direction->bounds().size;
    // Landscape puts the road above the icon in the left half and the distance above the direction
    // in the right. The road's top is at 22 and its bottom at 72; the icon follows 26 lower, from
    // 98 to 208.
    if (isLandscape()) {
        _nextRoadName->SetFrame(Rect(0, 0, W / 2, 50));
        _nextRoadName->SetCenter(Point{W / 4, 25 + 22});
        _turnAroundIcon->SetCenter(Point{W / 4, _nextRoadName->frame().maxY() + 26 + 55});
        _remainDist->setFrame(Rect(3 * W / 4 - dist.width / 2, 101, dist.width, dist.height));
        _direction->SetCenter(Point{3 * W / 4, _remainDist->frame().maxY() + 34 + dir.height / 2});
    } else {
        _nextRoadName->SetFrame(Rect(0, 0, W, 50));
        // Heights and gaps from the road down to the direction. If distance and direction are each
        // 43 high, the total is 344, and in 419 points the stack starts at trunc(75 * 0.5) = 37.
        const double total = std::trunc(50 + 34 + 110 + 35 + dist.height + 29 + dir.height);
        double y = std::trunc((_mirrorBgView->bounds().height() - total) * 0.5);
        _nextRoadName->SetCenter(Point{W / 2, y + 25});
        y += 50 + 34;
        _turnAroundIcon->SetCenter(Point{W / 2, y + 55});
        y += 110 + 35;
        _remainDist->setFrame(Rect(W / 2 - dist.width / 2, y, dist.width, dist.height));
        y += dist.height + 29;
        _direction->SetCenter(Point{W / 2, y + dir.height / 2});
    }
    // Fitted after the frame is set, since the width is half the screen in landscape and all of it
    // in portrait.
    _nextRoadName->SetFont("bold", qnavi::fitFontSize(*_nextRoadName, 42, 20));
    _mirrorBgView->SetTransform(flip);
    _barHider.layOut(Rect(0, H - 41 - 21, W, 42));
    _exitButton->SetFrame(Rect(0, 1, 95, 41));
    _ARButton->SetFrame(Rect(W - 95, 1, 95, 41));
    qnavi::styleDarkBarButton(*_ARButton, Size{95, 41});
    // The gaps let the white bar show as thin lines. With a width of 320 the exit button ends at
    // 95, this one covers 96 to 224 and the camera button starts at 225; the buttons also begin
    // one point below the bar's top.
    _mirrorButton->SetFrame(Rect(96, 1, W - 192, 42));
    qnavi::styleDarkBarButton(*_mirrorButton, Size{W - 192, 42});
}

bool QNaviHeadUpDisplayView::refreshHidden() {
    // An absent key counts as hidden, so the display does not open before something has asked for
    // it.
    const bool hidden = naviBool(kHudHidden, true);
    setHidden(hidden);
    return hidden;
}

void QNaviHeadUpDisplayView::setHidden(bool hidden) {
    const bool was = this->hidden();
    SetHidden(hidden);
    if (was && !hidden) {
        // The flip is a toggle, so it runs just when the stored state and the current one differ.
        // Stored true with a display already flipped changes nothing; stored false turns it
        // upright.
        if (naviBool(kMirrorStatus, false) != _isMirrorStatus) onHandleMirrorTransform();
        showButtonViews();
        autoHideViewsLater();
    } else if (!was && hidden) {
        // Written on the change to hidden, so a caller that wants another state for the next
        // opening has to store it after closing.
        HudG().setValue(PlistValue::Boolean(_isMirrorStatus), kMirrorStatus);
    }
}

void QNaviHeadUpDisplayView::updateContent() {
    _nextRoadName->SetText(QNaviLiteStorage::getInstance()->getGlobalLiteStorage().stringValueForKey(
        "q_navi_turn_around_title", "未知路", 1));
    const std::string icon = QNaviLiteStorage::getInstance()->getGlobalLiteStorage().stringValueForKey(
        "q_navi_turn_around_icon", "turn_back", 0);
    // Refreshes can repeat the same icon name, and comparing first avoids loading the picture each
    // time. The new name is kept even if the load gives no picture, so a failed load is not tried
    // again until the name changes.
    if (icon != _strTurnAroundIcon) {
        _strTurnAroundIcon = icon;
        _turnAroundIcon->SetImage(qnavi::loadImage("hud_" + icon));
        ++_iconLoads;
    }
    // Without a stored distance 1000 metres are shown, and without a direction the -1 below
    // becomes "--".
    _remainDist->setNumericValue(naviInt("q_navi_turn_around_REST_distance", 1000));
    _direction->SetText(directionText(naviInt("q_navi_hud_car_direction", -1)));
}

void QNaviHeadUpDisplayView::onHandleMirrorTransform() {
    _isMirrorStatus = !_isMirrorStatus;
    HudG().setValue(PlistValue::Boolean(_isMirrorStatus), kMirrorStatus);
    tamor_platform::Transform t = _mirrorBgView->transform();
    // Negating the second pair of the matrix reverses the vertical axis: d goes from 1 to -1, and
    // a second call brings it back. The flag, the stored key and the transform change together
    // here and must stay in step.
    t.c = -t.c;
    t.d = -t.d;
    _mirrorBgView->SetTransform(t);
    _mirrorButton->SetTitle(_isMirrorStatus ? "点击切换正像" : "点击切换镜像");
    SetNeedsDisplay();
}

void QNaviHeadUpDisplayView::onMirrorButtonClicked() {
    cancelAutoHideViews();
    onHandleMirrorTransform();
    // Logged after the flip, so the event names the state the user now sees.
    QNaviStatisticsManager::defaultManager()->logEventWithID(1874, std::string(_isMirrorStatus ? "mirror" : "erect"));
    autoHideViewsLater();
}

void QNaviHeadUpDisplayView::onARButtonClicked() {
    // The page hears of the change before the display hides, so it can bring up the camera page
    // first. Hiding then stores the flip, as with the exit button.
    if (_deleagate) _deleagate->onARButtonClicked();
    autoHideViewsLater();
    setHidden(true);
}

void QNaviHeadUpDisplayView::onExitButtonClicked() {
    cancelAutoHideViews();
    // The key is set before hiding, so a refresh that reads it later finds the display closed and
    // does not open it again.
    HudG().setValue(PlistValue::Boolean(true), kHudHidden);
    setHidden(true);
    QNaviStatisticsManager::defaultManager()->logEventWithID(1873);
    autoHideViewsLater();
    qnavi::resumeMapAfterFullScreenPage();
    // Told last, when the display is hidden and the map is running again.
    if (_deleagate) _deleagate->onHUDExitButtonClicked();
}

void QNaviHeadUpDisplayView::singleTap() {
    // Does nothing to a bar that already shows; the timer starts afresh either way.
    showButtonViews();
    autoHideViewsLater();
}
