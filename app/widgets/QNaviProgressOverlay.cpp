/*
 * Extends the toolkit's overlay with a cancel button and an animated picture. The static functions
 * create an overlay on a host view, set its text, show it and then add the button, which
 * LayoutSubviews puts in the top right corner of the box. showClosableHUD builds on showHUDAddedTo
 * and reveals the button, while showNetHud sets up its own overlay with a picture in place of the
 * spinner. A press on the button posts a notification and does not hide the overlay itself.
 */
#include "app/widgets/QNaviProgressOverlay.h"

#include <vector>

#include "app/common/ViewAdditions.h"
#include "platform/ui/NotificationCenter.h"

namespace qnavi {

using tamor_platform::Button;
using tamor_platform::ImageRef;
using tamor_platform::ImageView;
using tamor_platform::Rect;
using tamor_platform::View;

namespace {
constexpr double kCancelSide = 25, kCancelInset = 5;
}

QNaviProgressOverlay::QNaviProgressOverlay(View* host)
    : ProgressOverlay(host), cancelBtn_(std::make_shared<Button>(Rect(0, 0, kCancelSide, kCancelSide))) {
    cancelBtn_->SetImage(packageImageNamed("cancel_search_btn"));
    cancelBtn_->SetHidden(true);
    cancelBtn_->AddTarget(this, tamor_platform::kTouchUpInside,
                          [this](tamor_platform::Control&, unsigned) { pressCancelBtn(); });
}

// A finger may still hold the cancel button: it no longer calls the
// overlay that is gone.
QNaviProgressOverlay::~QNaviProgressOverlay() { cancelBtn_->RemoveTargets(this); }

// Places the button and the custom view from the current box, so both follow when the box changes.
// A box with right edge 200 and top 100 puts the button at x 170, y 105.
void QNaviProgressOverlay::LayoutSubviews() {
    const Rect box = BoxRect();
    cancelBtn_->SetFrame(
        Rect(box.maxX() - kCancelInset - kCancelSide, box.y() + kCancelInset, kCancelSide, kCancelSide));
    if (customView) {
        // The centre is set, so half the height is added to the margin: with margin 10 and height
        // 80 it lies 50 below the box top, and the view's top edge 10 below.
        customView->SetCenter({box.center().x, box.y() + margin + customView->bounds().height() / 2});
    }
    // Keeps the button above the custom view, so that it stays visible and gets the touches.
    BringSubviewToFront(cancelBtn_.get());
}

void QNaviProgressOverlay::pressCancelBtn() {
    // The overlay goes along as the object, so an observer can tell which one was cancelled.
    tamor_platform::NotificationCenter::Default().Post(kQNaviSearchCancelNotification, this);
}

void QNaviProgressOverlay::hideAllHUDsForView(View* view, bool animated) {
    if (!view) return;
    // Collected first: hiding without animation removes the overlay.
    std::vector<std::shared_ptr<tamor_platform::ProgressOverlay>> huds;
    // The cast is to the toolkit's base type, so plain progress overlays are hidden as well as
    // this class's own.
    for (const auto& v : view->subviews())
        if (auto hud = std::dynamic_pointer_cast<tamor_platform::ProgressOverlay>(v)) huds.push_back(std::move(hud));
    for (const auto& hud : huds) hud->Hide(animated);
}

std::shared_ptr<QNaviProgressOverlay> QNaviProgressOverlay::showHUDAddedTo(View* view, bool animated) {
    return showHUDAddedTo(view, std::string(), animated);
}

std::shared_ptr<QNaviProgressOverlay> QNaviProgressOverlay::showHUDAddedTo(View* view, const std::string& text,
                                                                           bool animated) {
    auto hud = std::make_shared<QNaviProgressOverlay>(view);
    hud->text = text.empty() ? kDefaultHudText : text;
    hud->Show(animated);
    hud->AddSubview(hud->cancelBtn_);
    // The button was added after Show, so another layout pass is requested to move it from its
    // initial frame at the origin to the corner.
    hud->SetNeedsLayout();
    return hud;
}

std::shared_ptr<QNaviProgressOverlay> QNaviProgressOverlay::showClosableHUD(View* view, const std::string& text,
                                                                            bool animated) {
    auto hud = showHUDAddedTo(view, text, animated);
    hud->cancelBtn_->SetHidden(false);
    return hud;
}

std::shared_ptr<QNaviProgressOverlay> QNaviProgressOverlay::showNetHud(View* view, const std::string& text,
                                                                       bool animated) {
    auto hud = std::make_shared<QNaviProgressOverlay>(view);
    hud->text = text.empty() ? kDefaultHudText : text;
    hud->margin = 10;
    auto custom = std::make_shared<View>(Rect(0, 0, 120, 80));
    hud->netImage_ = std::make_shared<ImageView>(Rect(10, 10, 100, 60));
    hud->netImage_->SetAutoresizingMask(tamor_platform::kFlexibleLeftMargin | tamor_platform::kFlexibleRightMargin |
                                        tamor_platform::kFlexibleTopMargin | tamor_platform::kFlexibleBottomMargin);
    std::vector<ImageRef> frames;
    // A picture that fails to load is left out, and the cycle time follows the number found: three
    // pictures take 3000, still one second each.
    for (const char* name : {"lianwang1", "lianwang2", "lianwang3", "lianwang4"})
        if (ImageRef img = packageImageNamed(name)) frames.push_back(img->Renamed(name));
    // Four pictures, one a second.
    if (!frames.empty()) {
        hud->netImage_->SetImage(frames.front());
        hud->netImage_->SetAnimationImages(frames, 1000 * frames.size());
        hud->netImage_->StartAnimating();
    }
    custom->AddSubview(hud->netImage_);
    hud->customView = custom;
    hud->spinner = false;
    hud->Show(animated);
    hud->AddSubview(hud->cancelBtn_);
    hud->cancelBtn_->SetHidden(false);
    hud->SetNeedsLayout();
    return hud;
}

}  // namespace qnavi
