/*
 * Builds a button that draws a stretched bubble image as its background and lays an icon, a text
 * label and an arrow over it. The constructor makes the three subviews once; updateWithText then
 * decides whether icon and label show and sizes the label to its text, while LayoutSubviews
 * re-centres them. The arrow's hidden flag is shared state: showArrow and setEnabled write it, and
 * updateWithText reads it to pick font and width, so the arrow has to be set before the text is.
 */
#include "app/voice/ASRChatBubbleView.h"

#include <cmath>

#include "app/common/QNaviStyle.h"

using tamor_platform::ImageView;
using tamor_platform::Rect;
using tamor_platform::RichTextLabel;
using tamor_platform::Transform;
using tamor_platform::View;

namespace {

// With the icon shown, the text starts at 10 + 32 + 5 = 47; without it, at 10.
constexpr double kIconLeft = 10, kIconSize = 32, kIconGap = 5;
constexpr double kArrowSize = 12, kArrowRight = 10, kArrowTop = 19;
// The widths at which the page shows the dialogue and the keyword button.
constexpr double kDialogueBudget = 300, kKeywordBudget = 100, kArrowReserve = 30;

Transform Turned(double degrees) { return Transform::Rotation(degrees * M_PI / 180); }

}  // namespace

ASRChatBubbleView::ASRChatBubbleView(const Rect& frame) : Button(frame) {
    // The bubble is the button's background, so that a title (the keyword
    // button's) draws over it.
    SetBackgroundImage(qnavi::stretchedPageImage("asr_chat_bubble"));

    iconView_ = View::Make<ImageView>(Rect(kIconLeft, 0, kIconSize, kIconSize));
    iconView_->SetImage(qnavi::pageImage("asr_speaker"));
    // The subviews take no touches of their own, so that a tap on them counts as a tap on the
    // button.
    iconView_->SetUserInteractionEnabled(false);
    AddSubview(iconView_);

    textLabel_ = View::Make<RichTextLabel>(Rect(0, 0, 0, 0));
    textLabel_->SetBackgroundColor(tamor_platform::Color::Clear());
    textLabel_->SetFont("", 17);
    textLabel_->SetTextColor(tamor_platform::Color::Rgb(51, 51, 51));
    textLabel_->SetNumberOfLines(0);
    textLabel_->SetClipsToBounds(true);
    textLabel_->SetUserInteractionEnabled(false);
    AddSubview(textLabel_);

    arrowView_ = View::Make<ImageView>(Rect(0, kArrowTop, kArrowSize, kArrowSize));
    arrowView_->SetImage(qnavi::pageImage("navi_icon_right"));
    arrowView_->SetTransform(Turned(-90));
    // Hidden from the start, so the updateWithText call below measures with the dialogue budget.
    arrowView_->SetHidden(true);
    arrowView_->SetUserInteractionEnabled(false);
    AddSubview(arrowView_);

    updateWithText("", false);
}

void ASRChatBubbleView::LayoutSubviews() {
    Button::LayoutSubviews();
    // The arrow keeps to the right edge and the middle of the height.
    arrowView_->SetCenter({bounds().width() - kArrowRight - kArrowSize / 2, bounds().height() / 2});
    iconView_->SetCenter({kIconLeft + kIconSize / 2, bounds().height() / 2});
    // Only the height is re-centred; the label keeps the x that updateWithText gave it.
    if (!textLabel_->hidden()) textLabel_->SetCenter({textLabel_->center().x, bounds().height() / 2});
}

// The label gets what the budget leaves after icon and arrow: a dialogue with icon has 300 - 47 -
// 0 = 253 points, a keyword button without icon 100 - 10 - 30 = 60.
void ASRChatBubbleView::updateWithText(const std::string& text, bool showIcon) {
    View::Transition fade;
    fade.type = View::TransitionType::Fade;
    fade.durationMs = 500;
    AddTransition("fade", fade);

    double x = kIconLeft;
    textLabel_->SetHidden(true);
    iconView_->SetHidden(true);
    if (showIcon) {
        iconView_->SetHidden(false);
        iconView_->SetCenter({kIconLeft + kIconSize / 2, bounds().height() / 2});
        x += kIconSize + kIconGap;
    }
    double reserve = 0, budget = kDialogueBudget;
    if (!arrowView_->hidden()) {
        // Set before SizeThatFits, which has to measure with the font that will be drawn.
        textLabel_->SetFont("", 15);
        reserve = kArrowReserve;
        budget = kKeywordBudget;
    }
    // An empty text leaves the label hidden, with its former text and frame still in it.
    if (text.empty()) return;
    textLabel_->SetHidden(false);
    textLabel_->SetText(text);
    const double width = budget - x - reserve;
    const tamor_platform::Size fit = textLabel_->SizeThatFits({width, 0});
    // A short text gets a label only as wide as itself, never wider than the budget allows.
    textLabel_->SetFrame(Rect(x, (bounds().height() - fit.height) / 2, std::min(width, fit.width), fit.height));
}

void ASRChatBubbleView::showArrow(bool show) { arrowView_->SetHidden(!show); }

void ASRChatBubbleView::setEnabled(bool on) {
    SetEnabled(on);
    showArrow(on);
}

void ASRChatBubbleView::setSelected(bool on) {
    SetSelected(on);
    arrowView_->SetTransform(Turned(on ? 90 : -90));
}
