/*
 * Draws one place as a card with a title, a detail line and a distance button. setPosition picks
 * the card's image, setType decides which parts are visible and how much room the labels get, and
 * LayoutSubviews turns the stored titleTop_ and rightMargin_ into frames. Button taps leave
 * through the pressNaviBtn callback.
 */
#include "app/search/pages/QPOITableViewCell.h"

#include "app/base/QPageKit.h"
#include "app/common/QNaviStyle.h"
#include "app/common/ViewAdditions.h"

using tamor_platform::Button;
using tamor_platform::Color;
using tamor_platform::ImageView;
using tamor_platform::Label;
using tamor_platform::Rect;
using tamor_platform::View;

QPOITableViewCell::QPOITableViewCell(const std::string& reuseId) : TableViewCell(reuseId) {
    SetBackgroundColor(Color::Clear());
    // Starting frames for a width of 320 (306 is 320 less 7 on each side); LayoutSubviews replaces
    // them with ones for the real width.
    cellBg_ = View::Make<ImageView>(Rect(7, 0, 306, 56));
    cellBg_->SetTag(kCardTag);
    cellSelectedBg_ = View::Make<ImageView>(Rect(7, 0, 306, 56));
    cellSelectedBg_->SetTag(kCardPressedTag);
    cellSelectedBg_->SetHidden(true);
    // Both card images go in first, so that labels and button lie above them.
    AddSubview(cellBg_);
    AddSubview(cellSelectedBg_);
    titleLabel_ = View::Make<Label>(Rect(20, 6, 210, 25));
    titleLabel_->SetTag(kTitleTag);
    titleLabel_->SetTextColor(qpage::grey(0.2));
    detailLabel_ = View::Make<Label>(Rect(20, 29, 210, 20));
    detailLabel_->SetTag(kDetailTag);
    detailLabel_->SetFont("", 14);
    detailLabel_->SetTextColor(qpage::grey(0.6));
    AddSubview(titleLabel_);
    AddSubview(detailLabel_);
    distanceBtn_ = View::Make<Button>(Rect(250, 7, 60, 41));
    distanceBtn_->SetTag(kDistanceTag);
    distanceBtn_->SetImage(qnavi::pageImage("search_distance_btn"));
    distanceBtn_->SetImage(qnavi::pageImage("search_distance_btn_pressed"), tamor_platform::kStateHighlighted);
    distanceBtn_->SetFont("", 12);
    distanceBtn_->SetTitleColor(Color::Rgb(55, 149, 255));
    distanceBtn_->SetTitleColor(Color::Rgb(45, 81, 164), tamor_platform::kStateHighlighted);
    qnavi::layOutTitleUnderImage(*distanceBtn_, 22, 2);
    distanceBtn_->AddTarget(this, tamor_platform::kTouchUpInside, [this](tamor_platform::Control&, unsigned) {
        // Looked up at each tap, so the owner may assign a new callback on reuse; an empty one is
        // skipped.
        if (pressNaviBtn) pressNaviBtn(*this);
    });
    AddSubview(distanceBtn_);
    // These two touch the images, labels and button, so they come after all of them exist.
    setPosition(2);
    setType(0);
}

void QPOITableViewCell::setDistanceTitle(const std::string& title) {
    distanceBtn_->SetTitle(title);
    // The constructor arranged the button before it had a distance text, so the arrangement is
    // repeated for the new title.
    qnavi::layOutTitleUnderImage(*distanceBtn_, 22, 2);
}

std::string QPOITableViewCell::cardImageName(int position) {
    switch (position) {
        case 0:
            return "search_poi_cell_single";
        case 1:
            return "search_poi_cell_top";
        case 2:
            return "search_poi_cell_middle";
        // Takes 3 and also every value outside 0 to 2.
        default:
            return "search_poi_cell_bottom";
    }
}

void QPOITableViewCell::setPosition(int position) {
    position_ = position;
    const std::string name = cardImageName(position);
    cellBg_->SetImage(qnavi::stretchedPageImage(name));
    // The pressed image follows the same position, so a touch changes the look but not the card's
    // shape: 1 gives "search_poi_cell_top" and "search_poi_cell_top_selected".
    cellSelectedBg_->SetImage(qnavi::stretchedPageImage(name + "_selected"));
}

void QPOITableViewCell::setType(int type) {
    type_ = type;
    // Type 0 is a title alone, placed lower and larger; 1 adds the detail line; 2 adds the button
    // too.
    titleTop_ = type == 0 ? 15 : 6;
    titleLabel_->SetFont("", type == 0 ? 18 : 16);
    detailLabel_->SetHidden(type == 0);
    distanceBtn_->SetHidden(type != 2);
    // With 75 the labels end 8 before the button, whose left edge is 67 from the right. This call
    // also requests the layout that applies titleTop_.
    setLabelRightMargin(type == 2 ? 75 : 15);
}

void QPOITableViewCell::setLabelRightMargin(double margin) {
    rightMargin_ = margin;
    SetNeedsLayout();
}

void QPOITableViewCell::SetSelectedLook(bool on) {
    pressed_ = on;
    // The two flags are opposite, so exactly one card image shows.
    cellSelectedBg_->SetHidden(!on);
    cellBg_->SetHidden(on);
}

void QPOITableViewCell::LayoutSubviews() {
    // Against the cell's width: the card 7 in from both sides, the labels
    // 20 from the left and their right margin from the right, the button 7
    // from the right.
    const double w = bounds().width();
    // At width 320 the card is 306 wide, type 2 labels are 225 and the button starts at 253. The
    // lower limit of 0 prevents negative widths in very narrow cells.
    const Rect card(7, 0, std::max(0.0, w - 14), 56);
    cellBg_->SetFrame(card);
    cellSelectedBg_->SetFrame(card);
    titleLabel_->SetFrame(Rect(20, titleTop_, std::max(0.0, w - 20 - rightMargin_), 25));
    detailLabel_->SetFrame(Rect(20, 29, std::max(0.0, w - 20 - rightMargin_), 20));
    distanceBtn_->SetFrame(Rect(w - 7 - 60, 7, 60, 41));
    textLabel().SetHidden(true);
    imageView().SetHidden(true);
}
