/*
 * Steps a delegate's pages through a content view set between two arrow buttons. Arrow presses and
 * swipes become a new index in the press methods, and setCurrentIndex then fetches that page,
 * swaps it in and takes on the height the delegate gives for it. Pages are not cached, and their
 * number is asked for again on each step. The delegate has to be set before the first
 * setCurrentIndex, since without one the count is 0 and no index is accepted.
 */
#include "app/routedetail/QRouteSegBannerView.h"

#include <algorithm>

#include "app/common/ViewAdditions.h"

using tamor_platform::Button;
using tamor_platform::Color;
using tamor_platform::ImageView;
using tamor_platform::Rect;
using tamor_platform::View;

namespace {

constexpr double kButtonWidth = 20, kContentLeft = 15;
constexpr uint64_t kFadeMs = 300;
const Color kBackground{0.953f, 0.953f, 0.953f, 1};

std::shared_ptr<Button> ArrowButton(double x, double height, const char* arrow) {
    auto button = View::Make<Button>(Rect(x, 0, kButtonWidth, height));
    button->SetBackgroundImage(qnavi::packageImageNamed("map_bottom_bar_left_btn_bg"), tamor_platform::kStateNormal);
    button->SetBackgroundImage(qnavi::packageImageNamed("map_bottom_bar_left_btn_bg_pressed"),
                               tamor_platform::kStateHighlighted);
    // x tells the two buttons apart: the one at 0 keeps to the left edge, while one with x above 0
    // lets its left margin grow and so follows the right edge.
    button->SetAutoresizingMask(tamor_platform::kFlexibleHeight |
                                (x > 0 ? tamor_platform::kFlexibleLeftMargin : tamor_platform::kFlexibleRightMargin));
    // The arrow keeps its vertical centre as the banner's height changes.
    auto image = View::Make<ImageView>(Rect(2, height / 2 - 8, 15, 19), qnavi::packageImageNamed(arrow));
    image->SetUserInteractionEnabled(false);
    image->SetAutoresizingMask(tamor_platform::kFlexibleTopMargin | tamor_platform::kFlexibleBottomMargin);
    button->AddSubview(image);
    return button;
}

}  // namespace

QRouteSegBannerView::QRouteSegBannerView(const Rect& frame) : View(frame) {
    SetClipsToBounds(true);
    SetBackgroundColor(kBackground);
    // A width of 320 gives a content view 320 - 30 - 10 = 280 wide, from 15 to 295; below 40 the
    // max holds it at 0 instead of a negative width.
    const double w = frame.width(), h = frame.height();
    // The pages between the arrows, across the width given.
    _contentView = View::Make<View>(Rect(kContentLeft, 0, std::max(0.0, w - 2 * kContentLeft - 10), h));
    _contentView->SetBackgroundColor(kBackground);
    _contentView->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
    AddSubview(_contentView);
    auto left = ArrowButton(0, h, "map_bottom_bar_left_arrow");
    auto right = ArrowButton(w - kButtonWidth, h, "map_bottom_bar_right_arrow");
    _leftBtn = left.get();
    _rightBtn = right.get();
    // The handlers hold only a weak reference, so they neither keep _alive going nor touch the
    // banner once it is gone.
    std::weak_ptr<bool> alive = _alive;
    left->AddTarget(this, tamor_platform::kTouchUpInside, [this, alive](tamor_platform::Control&, unsigned) {
        if (!alive.expired()) pressLeftBtn();
    });
    right->AddTarget(this, tamor_platform::kTouchUpInside, [this, alive](tamor_platform::Control&, unsigned) {
        if (!alive.expired()) pressRightBtn();
    });
    // Added after the content view, so the left arrow (0 to 20) lies on top where the content
    // (from 15) runs under it.
    AddSubview(left);
    AddSubview(right);

    for (unsigned direction : {tamor_platform::kSwipeRight, tamor_platform::kSwipeLeft}) {
        auto swipe = std::make_shared<tamor_platform::SwipeRecognizer>(
            direction, [this, alive](tamor_platform::SwipeRecognizer& s) {
                if (!alive.expired()) gestureRecognizeReceive(s);
            });
        AddGestureRecognizer(swipe);
        _recognizers.push_back(swipe);
    }
    // The index is read when the tap fires, not when the handler is made, so it names the page
    // then showing.
    auto tap = std::make_shared<tamor_platform::TapRecognizer>(1, [this, alive](tamor_platform::TapRecognizer&) {
        if (!alive.expired() && _delegate) _delegate->bannerViewDidSelectIndex(*this, _currentIndex);
    });
    _contentView->AddGestureRecognizer(tap);
    _recognizers.push_back(tap);
}

int QRouteSegBannerView::viewCount() { return _delegate ? _delegate->numberOfViewInBannerView(*this) : 0; }

void QRouteSegBannerView::setCurrentIndex(int index) {
    if (index < 0 || index >= viewCount() || !_delegate) return;
    tamor_platform::ViewRef page = _delegate->bannerViewViewForIndex(*this, index);
    // The old page is removed only once the new one is known to exist, so a null page leaves the
    // banner as it was.
    if (!page) return;
    qnavi::removeAllSubviews(_contentView.get());
    // During this call currentIndex() still gives the previous page; the new index comes as the
    // argument.
    _delegate->bannerViewWillShowViewAtIndex(*this, index);
    // The content view takes the page's touches: a swipe replaces the page
    // under the finger.
    page->SetUserInteractionEnabled(false);
    Rect f = page->frame();
    page->SetFrame(Rect(0, f.y(), _contentView->bounds().width(), f.height()));
    _contentView->AddSubview(page);
    _currentIndex = index;
    // The autoresizing masks pass the new height on to the content view and the arrows.
    if (const std::optional<double> h = _delegate->bannerViewHeightForIndex(*this, index)) {
        const Rect mine = frame();
        SetFrame(Rect(mine.x(), mine.y(), mine.width(), *h));
    }
}

void QRouteSegBannerView::setBannerState(int state) {
    if (state != 0 && state != 1) return;
    _bannerState = state;
    Button* buttons[] = {_leftBtn, _rightBtn};
    if (state == 0) {
        // Unhidden before the fade starts, as a hidden view would not show its alpha rising.
        for (Button* b : buttons) b->SetHidden(false);
        View::Animate(kFadeMs, [buttons] {
            for (Button* b : buttons) b->SetAlpha(1);
        });
        return;
    }
    std::weak_ptr<bool> alive = _alive;
    View::Animate(
        kFadeMs,
        [buttons] {
            for (Button* b : buttons) b->SetAlpha(0);
        },
        [this, alive, buttons](bool) {
            // A later state 0 keeps them.
            if (alive.expired() || _bannerState != 1) return;
            for (Button* b : buttons) b->SetHidden(true);
        });
}

void QRouteSegBannerView::reloadData() {
    setCurrentIndex(_currentIndex);
    setBannerState(_bannerState);
}

void QRouteSegBannerView::pressLeftBtn() {
    const int n = viewCount();
    if (n <= 0) return;
    setCurrentIndex(_currentIndex <= 0 ? n - 1 : _currentIndex - 1);
}

void QRouteSegBannerView::pressRightBtn() {
    const int n = viewCount();
    if (n <= 0) return;
    // With 5 pages, index 4 goes to 0; the >= also brings an index left from a longer set of pages
    // back to 0.
    setCurrentIndex(_currentIndex >= n - 1 ? 0 : _currentIndex + 1);
}

void QRouteSegBannerView::gestureRecognizeReceive(tamor_platform::SwipeRecognizer& swipe) {
    // The recognisers stay attached in state 1; this check is what makes their swipes do nothing.
    if (_bannerState != 0) return;
    if (swipe.recognisedDirection & tamor_platform::kSwipeRight)
        pressLeftBtn();
    else if (swipe.recognisedDirection & tamor_platform::kSwipeLeft)
        pressRightBtn();
}
