/*
 * Builds a page's own bar when its view loads, and passes the toolkit's appearance and rotation
 * callbacks on to the statistics, the shared map view and the notification centre. ViewDidLoad
 * makes the bar first, then the return button and the title label that sit in it; a later title
 * change rebuilds only the label. IsKindOf and isKindOfPage search the chain of names that
 * ClassNames collects, and the navigation stack's rules rest on their answers.
 */
#include "app/base/QBaseViewController.h"

#include <algorithm>

#include "app/base/QBaseNavigationController.h"
#include "app/base/QSharedMapViewHooks.h"
#include "app/common/QNLayout.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/common/ViewAdditions.h"
#include "platform/ui/NotificationCenter.h"

namespace qnavi {

using tamor_platform::Color;
using tamor_platform::NotificationCenter;
using tamor_platform::PlistValue;
using tamor_platform::Rect;
using tamor_platform::Screen;

namespace {

constexpr double kStatusBarHeight = 20;
constexpr double kBarHeight = 44;

QNLayout Layout(float top, float left, float bottom, float right, float width, float height) {
    QNLayout l;
    l.top = top;
    l.left = left;
    l.bottom = bottom;
    l.right = right;
    l.width = width;
    l.height = height;
    return l;
}

void PostRotation(const char* name, int orientation, uint64_t durationMs) {
    NotificationCenter::Default().Post(
        name, nullptr,
        {{kOriNotificationDicOrientationKey, PlistValue::Integer(orientation)},
         {kOriNotificationDicDurationKey, PlistValue::Integer(static_cast<int64_t>(durationMs / 1000))}});
}

}  // namespace

QBaseViewController::QBaseViewController() = default;

QBaseViewController::~QBaseViewController() {
    // The button's action captures this page, and the button is shared, so another holder could
    // keep it longer than the page lives.
    if (_returnBtn) _returnBtn->RemoveTargets(this);
}

void QBaseViewController::ClassNames(std::vector<std::string>& out) const {
    out.push_back("QBaseViewController");
    out.push_back("ViewController");
}

bool QBaseViewController::IsKindOf(const std::string& className) const {
    // ClassNames is virtual, so the chain starts at the most derived class. A page derived from a
    // map page lists its own name, the map page's, then the two added by this class.
    std::vector<std::string> chain;
    ClassNames(chain);
    return std::find(chain.begin(), chain.end(), className) != chain.end();
}

bool isKindOfPage(const ViewController* vc, const std::string& className) {
    // Null is simply of no class, so callers can pass the top page without checking that there is
    // one.
    if (!vc) return false;
    if (const auto* page = dynamic_cast<const QBaseViewController*>(vc)) return page->IsKindOf(className);
    return className == vc->ClassName();
}

void QBaseViewController::ViewDidLoad() {
    ViewController::ViewDidLoad();
    // Hiding the stack's bar sets the top page's frame, and this page may
    // be it: hidden first, so that the page is built at the upright size
    // whatever the orientation. The stack then sets the page's frame for the
    // screen as it is, and the parts follow as they do in a turn.
    if (navigationController()) navigationController()->SetBarHidden(true);
    const Rect screen = Screen::Main().Bounds();
    // Leaves out the status bar: a screen 480 points high gives a page of 460.
    view()->SetFrame(Rect(0, 0, screen.width(), screen.height() - kStatusBarHeight));
    // The bar has to come first: the button takes its size from it, and both button and label are
    // added to it.
    constructNavigationBar();
    constructNavBarReturnButton();
    constructNaviBarTitleLabel();
    view()->AddSubview(_customNavigationBar);
}

void QBaseViewController::constructNavigationBar() {
    _customNavigationBar = View::Make<View>(Rect(0, 0, 320, kBarHeight));
    _customNavigationBar->SetClipsToBounds(false);
    // Left and right are held at 0 and the width is unset, so the bar follows the page's width;
    // 320 is only what it starts with.
    setLayout(_customNavigationBar.get(), Layout(0, 0, kQNLayoutUnset, 0, kQNLayoutUnset, kBarHeight));

    _navigationBarBackgroundView =
        View::Make<ImageView>(Rect(0, 0, 320, kBarHeight), resizableImageNamed("navigation_bar_bg"));
    _customNavigationBar->AddSubview(_navigationBarBackgroundView);
    setLayout(_navigationBarBackgroundView.get(), Layout(0, 0, 0, 0, kQNLayoutUnset, kQNLayoutUnset));

    // Hangs 3 points below the bar, which does not clip it.
    shadowView_ = View::Make<ImageView>(Rect(0, kBarHeight, 320, 3), resizableImageNamed("navigation_shadow"));
    _customNavigationBar->AddSubview(shadowView_);
    // A bottom of -3 with a height of 3 puts the shadow's top on the bar's lower edge, at 44 to 47
    // for a bar of 44, and it stays there if the bar's height changes.
    setLayout(shadowView_.get(), Layout(kQNLayoutUnset, 0, -3, 0, kQNLayoutUnset, 3));
}

void QBaseViewController::constructNavBarReturnButton() {
    NavigationController* nav = navigationController();
    // Looked at once, while the view loads, so the page must already be on the stack by then to
    // get a button.
    if (!nav || nav->stack().size() <= 1) return;
    // 40 points square, less on a lower bar: it stays within the bar and
    // off the controls below it.
    const double side = std::min(40.0, _customNavigationBar->bounds().height() - 4);
    _returnBtn = View::Make<Button>(Rect(5, 2, side, side));
    _returnBtn->SetImage(packageImageNamed("navigation_back_btn"));
    _returnBtn->AddTarget(this, tamor_platform::kTouchUpInside,
                          [this](tamor_platform::Control&, unsigned) { handleReturnBtnPress(); });
    _customNavigationBar->AddSubview(_returnBtn);
}

void QBaseViewController::constructNaviBarTitleLabel() {
    // Runs again on each title change once the bar exists; without this the old text would stay
    // under the new.
    if (_titleLabel) _titleLabel->RemoveFromSuperview();
    _titleLabel = View::Make<Label>(Rect(50, 0, 220, kBarHeight), title());
    _titleLabel->SetBackgroundColor(Color::Clear());
    // The toolkit's system font is the CJK font, which has no bold face.
    _titleLabel->SetFont("", 18);
    _titleLabel->SetTextColor(Color::White());
    _titleLabel->SetAlignment(tamor_platform::TextAlignment::Center);
    if (_customNavigationBar) _customNavigationBar->AddSubview(_titleLabel);
    // Equal margins of 50 keep the centred title in the middle of the bar and clear of the return
    // button, which ends at 5 + 40 = 45.
    setLayout(_titleLabel.get(), Layout(0, 50, kQNLayoutUnset, 50, kQNLayoutUnset, kBarHeight));
}

void QBaseViewController::TitleDidChange() {
    // Before the view is loaded the label is built with the bar.
    if (_customNavigationBar) constructNaviBarTitleLabel();
}

void QBaseViewController::handleReturnBtnPress() {
    // Pop is virtual, so the stack's rules for related pages apply here too. A page outside any
    // stack pops the top page of the shared controller instead.
    if (NavigationController* nav = navigationController())
        nav->Pop(true);
    else
        QBaseNavigationController::GetInstance()->Pop(true);
}

void QBaseViewController::onMsgProc(int, int, int) {}

unsigned QBaseViewController::supportedInterfaceOrientations() const {
    return _isNeedLandscape ? kInterfaceOrientationMaskAll : kInterfaceOrientationMaskPortrait;
}

bool QBaseViewController::ShouldAutorotate(int orientation) const {
    return orientation >= tamor_platform::kPortrait && orientation <= tamor_platform::kLandscapeLeft &&
           (supportedInterfaceOrientations() & (1u << orientation)) != 0;
}

void QBaseViewController::WillRotate(int to, uint64_t durationMs) {
    PostRotation(kOrientationWillChangeNotification, to, durationMs);
}

void QBaseViewController::WillAnimateRotation(int to, uint64_t durationMs) {
    PostRotation(kWillAnimateRotateNotification, to, durationMs);
}

// Sent without user info: an observer that needs the orientation has to take it from the two
// earlier notifications.
void QBaseViewController::DidRotate(int) { NotificationCenter::Default().Post(kOrientationDidChangedNotification); }

void QBaseViewController::ViewWillAppear(bool animated) {
    ViewController::ViewWillAppear(animated);
    sharedMapViewSetIsBackground(true);
    if (_customNavigationBar) {
        // The bar's height may have changed since it was built, so the shadow is put back on its
        // lower edge.
        if (shadowView_) setTop(shadowView_.get(), height(_customNavigationBar.get()));
        // Views added to the page after ViewDidLoad lie above the bar and would cover it and its
        // shadow, so it is raised at each appearance.
        view()->BringSubviewToFront(_customNavigationBar.get());
    }
}

void QBaseViewController::ViewDidAppear(bool animated) {
    ViewController::ViewDidAppear(animated);
    // ClassName is virtual, so the derived page's name is reported, the same one that
    // ViewDidDisappear sends when the page goes.
    QNaviStatisticsManager::defaultManager()->logPageShownWithName(ClassName());
}

void QBaseViewController::ViewDidDisappear(bool animated) {
    ViewController::ViewDidDisappear(animated);
    QNaviStatisticsManager::defaultManager()->logPageHiddenWithName(ClassName());
}

}  // namespace qnavi
