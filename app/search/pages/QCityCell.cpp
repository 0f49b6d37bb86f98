/*
 * Builds the picker's two kinds of row. Each constructor creates the subviews once, and
 * LayoutSubviews then fits the backgrounds and the button to the current bounds, while the title
 * keeps its fixed frame. The normal and pressed pictures lie on top of each other below the title,
 * and the selected look only swaps which of the two is hidden.
 */
#include "app/search/pages/QCityCell.h"

#include "app/common/QNaviStyle.h"

using tamor_platform::Button;
using tamor_platform::Color;
using tamor_platform::ImageView;
using tamor_platform::Label;
using tamor_platform::Rect;
using tamor_platform::View;

namespace {
constexpr double kButtonWidth = 100, kButtonGap = 4, kButtonRight = 10;
}  // namespace

QCityCell::QCityCell(const std::string& reuseId) : TableViewCell(reuseId) {
    SetBackgroundColor(Color::Clear());
    bg_ = View::Make<ImageView>(Rect(), qnavi::stretchedPageImage("around_more_cell_bg"));
    pressedBg_ = View::Make<ImageView>(Rect(), qnavi::stretchedPageImage("around_more_cell_bg_pressed"));
    pressedBg_->SetHidden(true);
    AddSubview(bg_);
    AddSubview(pressedBg_);
    _titleLabel = View::Make<Label>(Rect(10, 10, 300, 20));
    _titleLabel->SetFont("", 15);
    _titleLabel->SetTextColor(Color::Rgb(51, 51, 51));
    _titleLabel->SetBackgroundColor(Color::Clear());
    AddSubview(_titleLabel);
}

void QCityCell::SetSelectedLook(bool on) {
    pressedBg_->SetHidden(!on);
    bg_->SetHidden(on);
}

// The inherited text label and image view are hidden on each layout pass, after the base layout,
// so that only this class's own title and pictures show.
void QCityCell::LayoutSubviews() {
    TableViewCell::LayoutSubviews();
    textLabel().SetHidden(true);
    imageView().SetHidden(true);
    bg_->SetFrame(bounds());
    pressedBg_->SetFrame(bounds());
}

QProvinceCell::QProvinceCell(const std::string& reuseId) : QCityCell(reuseId) {
    _downloadBtn = View::Make<Button>();
    _downloadBtn->SetTitle("下载离线数据");
    _downloadBtn->SetFont("", 13);
    _downloadBtn->SetTitleColor(Color::Rgb(102, 102, 102));
    _downloadBtn->SetBackgroundImage(qnavi::stretchedPageImage("btn_disrtict_download_normal"));
    _downloadBtn->SetBackgroundImage(qnavi::stretchedPageImage("btn_disrtict_download_pressed"),
                                     tamor_platform::kStateHighlighted);
    AddSubview(_downloadBtn);
}

void QProvinceCell::LayoutSubviews() {
    QCityCell::LayoutSubviews();
    const Rect b = bounds();
    // Placed from the right edge: a row 320 wide and 44 high puts the button at x = 320 - 10 - 100
    // = 210, y = 4, with height 36. The lower limit of 0 keeps a row under 8 high from giving a
    // negative height.
    _downloadBtn->SetFrame(Rect(b.width() - kButtonRight - kButtonWidth, kButtonGap, kButtonWidth,
                                std::max(0.0, b.height() - 2 * kButtonGap)));
}
