/*
 * Builds a translucent black overlay around a picture and a tap recogniser. Joining a superview
 * stretches the overlay to that view's bounds, and the flexible masks keep it filled and the
 * picture centred through later size changes.
 */
#include "app/widgets/UIGuideView.h"

#include "app/common/ViewAdditions.h"

namespace qnavi {

using tamor_platform::Color;
using tamor_platform::ImageView;
using tamor_platform::Rect;
using tamor_platform::View;

namespace {
constexpr uint64_t kGuideFadeMs = 300;
}

UIGuideView::UIGuideView(const Rect& frame, const std::string& fileName) : View(frame) {
    SetBackgroundColor(Color{0, 0, 0, 0.7f});
    SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
    _imageView = std::make_shared<ImageView>(Rect(), packageImageNamed(fileName));
    // The view starts with an empty rectangle, so it takes the picture's size before being
    // centred.
    _imageView->SizeToFit();
    _imageView->SetCenter(Rect(0, 0, frame.width(), frame.height()).center());
    // Only the size is fixed: the picture stays centred.
    _imageView->SetAutoresizingMask(tamor_platform::kFlexibleLeftMargin | tamor_platform::kFlexibleRightMargin |
                                    tamor_platform::kFlexibleTopMargin | tamor_platform::kFlexibleBottomMargin);
    _imageView->SetUserInteractionEnabled(false);
    AddSubview(_imageView);
    AddGestureRecognizer(std::make_shared<tamor_platform::TapRecognizer>(
        1, [this](tamor_platform::TapRecognizer&) { onHandleTapGensture(); }));
}

void UIGuideView::DidMoveToSuperview() {
    // There is no superview after removal, and the frame then stays as it was.
    if (View* s = superview()) SetFrame(Rect(0, 0, s->bounds().width(), s->bounds().height()));
}

void UIGuideView::onHandleTapGensture() {
    // Further taps during the fade are ignored.
    if (fading_) return;
    fading_ = true;
    auto self = shared_from_this();
    View::Animate(
        kGuideFadeMs, [this] { SetAlpha(0); }, [self](bool) { self->RemoveFromSuperview(); });
}

}  // namespace qnavi
