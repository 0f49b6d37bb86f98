/*
 * Lays out the More page's rows by hand, each kind building on the plain one. A subclass lets
 * QMoreCell place the icon, text and arrow first, then positions its own views from the resulting
 * frames, so the base layout has to run before the rest. The cellData calls only fill in content
 * and ask for a new layout.
 */
#include "app/settings/pages/QMoreCell.h"

#include <algorithm>

#include "app/common/QNaviStyle.h"
#include "platform/ui/Canvas.h"

using tamor_platform::Color;
using tamor_platform::ImageView;
using tamor_platform::Label;
using tamor_platform::Rect;
using tamor_platform::Size;
using tamor_platform::View;

namespace {
constexpr double kArrowSize = 17;
constexpr double kArrowRight = 10;
constexpr double kIconLeft = 15;
constexpr double kTextFont = 16;
// The last distance runs from the arrow's left edge to the bubble's left edge: 52 less the
// bubble's 48 leaves a gap of 4.
constexpr double kBubbleWidth = 48, kBubbleHeight = 25, kBubbleLeftOfArrow = 52;
constexpr double kSwitchWidth = 51, kSwitchHeight = 31, kSwitchRight = 13;
constexpr double kHintGap = 4, kHintWidth = 200;
}  // namespace

QMoreCell::QMoreCell(const std::string& reuseId) : TableViewCell(reuseId) {
    cellTextLabel_ = View::Make<Label>();
    cellTextLabel_->SetFont("", kTextFont);
    cellTextLabel_->SetTextColor(Color::Rgb(51, 51, 51));
    AddSubview(cellTextLabel_);
    arrowImageView_ = View::Make<ImageView>(Rect(0, 0, kArrowSize, kArrowSize), qnavi::pageImage("cell_icon_arrow"));
    AddSubview(arrowImageView_);
}

void QMoreCell::cellData(const QMoreItem& item) {
    imageView().SetImage(qnavi::pageImage(item.icon));
    cellTextLabel_->SetText(item.string);
    // The text starts after the icon, so a new icon can move it.
    SetNeedsLayout();
}

// With a width of 320 and an icon 20 wide, the text starts at 15 + 20 + 10 = 45 and is 244 wide,
// ending at 289, 4 before the arrow at 293. Without an icon it starts at 15. A cell too narrow for
// any text gets a width of 0, not a negative one.
void QMoreCell::LayoutSubviews() {
    TableViewCell::LayoutSubviews();
    const double w = bounds().width(), h = bounds().height();
    textLabel().SetHidden(true);
    double x = kIconLeft;
    if (const auto& icon = imageView().image()) {
        const Size s = icon->size();
        imageView().SetFrame(Rect(x, (h - s.height) / 2, s.width, s.height));
        x += s.width + 10;
    }
    cellTextLabel_->SetFrame(Rect(x, 0, std::max(0.0, w - x - kArrowRight - kArrowSize - 4), h));
    arrowImageView_->SetFrame(Rect(w - kArrowRight - kArrowSize, (h - kArrowSize) / 2, kArrowSize, kArrowSize));
}

QMoreWithNewCell::QMoreWithNewCell(const std::string& reuseId) : QMoreCell(reuseId) {
    bgView_ = View::Make<ImageView>(Rect(0, 0, kBubbleWidth, kBubbleHeight), qnavi::pageImage("more_bubble"));
    newLabel_ = View::Make<Label>(Rect(0, 0, kBubbleWidth, kBubbleHeight), "new");
    newLabel_->SetFont("", 12);
    newLabel_->SetTextColor(Color::White());
    newLabel_->SetAlignment(tamor_platform::TextAlignment::Center);
    AddSubview(bgView_);
    AddSubview(newLabel_);
    showNewTag(false);
}

void QMoreWithNewCell::showNewTag(bool show) {
    bgView_->SetHidden(!show);
    newLabel_->SetHidden(!show);
}

void QMoreWithNewCell::LayoutSubviews() {
    // Places the arrow, from which the bubble is measured: at a width of 320 the arrow is at 293
    // and the bubble at 241.
    QMoreCell::LayoutSubviews();
    const Rect arrow = arrowImageView_->frame();
    const Rect bubble(arrow.x() - kBubbleLeftOfArrow, (bounds().height() - kBubbleHeight) / 2, kBubbleWidth,
                      kBubbleHeight);
    bgView_->SetFrame(bubble);
    newLabel_->SetFrame(bubble);
}

QMoreOffOnCell::QMoreOffOnCell(const std::string& reuseId) : QMoreCell(reuseId) {
    // Only taken out of the view tree; the object stays, because the base layout still sets its
    // frame.
    arrowImageView_->RemoveFromSuperview();
    cellSwitch_ = View::Make<tamor_platform::Switch>(Rect(0, 0, kSwitchWidth, kSwitchHeight));
    AddSubview(cellSwitch_);
    hintLabel_ = View::Make<Label>();
    hintLabel_->SetFont(cellTextLabel_->fontName(), cellTextLabel_->fontSize());
    hintLabel_->SetTextColor(Color::Rgb(153, 153, 153));
    AddSubview(hintLabel_);
    // Switch rows are not selected by a tap.
    SetSelectedLook(false);
}

// The base overload fills icon and text. A null hint also empties the label, which matters when a
// reused cell showed a hint before.
void QMoreOffOnCell::cellData(const QMoreItem& item, const std::string* hint, bool on) {
    cellData(item);
    cellSwitch_->SetOn(on);
    hintPlaced_ = hint != nullptr;
    hintLabel_->SetText(hint ? *hint : std::string());
    SetNeedsLayout();
}

void QMoreOffOnCell::LayoutSubviews() {
    QMoreCell::LayoutSubviews();
    const double w = bounds().width(), h = bounds().height();
    cellSwitch_->SetFrame(Rect(w - kSwitchRight - kSwitchWidth, (h - kSwitchHeight) / 2, kSwitchWidth, kSwitchHeight));
    const Rect text = cellTextLabel_->frame();
    // The base layout left room for an arrow; here the text must end at the switch instead. At a
    // width of 320 the switch starts at 256, so text from 15 is 241 wide.
    cellTextLabel_->SetFrame(Rect(text.x(), text.y(), std::max(0.0, cellSwitch_->frame().x() - text.x()), h));
    if (hintPlaced_) {
        // Right after the text as the label's font sets it.
        const double textWidth =
            tamor_platform::MeasureText(cellTextLabel_->text(), cellTextLabel_->fontName(), cellTextLabel_->fontSize())
                .width;
        hintLabel_->SetFrame(Rect(text.x() + textWidth + kHintGap, text.y(), kHintWidth, h));
    }
}
