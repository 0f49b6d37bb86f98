/*
 * Builds a page whose only content of its own is a grey label with the page's class name, centred
 * in the area below the bar.
 */
#include "testsupport/page/QStandInPage.h"

#include "app/base/QBaseNavigationController.h"

namespace qnavi {

using tamor_platform::Color;
using tamor_platform::Rect;
using tamor_platform::TextAlignment;

namespace {

constexpr double kBarHeight = 44;

std::shared_ptr<Label> NameLabel(const Rect& frame, const char* name) {
    auto label = View::Make<Label>(frame, name);
    label->SetAlignment(TextAlignment::Center);
    label->SetTextColor(Color::Rgb(102, 102, 102));
    label->SetFont("", 15);
    return label;
}

}  // namespace

QStandInPage::QStandInPage(const std::string& title) { SetTitle(title); }

void QStandInPage::ViewDidLoad() {
    QBaseViewController::ViewDidLoad();
    view()->SetBackgroundColor(Color::Rgb(230, 230, 230));
    const Rect b = view()->bounds();
    // Half the label's height is taken off the middle of the space under the bar: a 320 by 460
    // view gives y = 44 + 208 - 15 = 237 and a width of 300.
    nameLabel_ = NameLabel(Rect(10, kBarHeight + (b.height() - kBarHeight) / 2 - 15, b.width() - 20, 30), ClassName());
    nameLabel_->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleTopMargin |
                                    tamor_platform::kFlexibleBottomMargin);
    view()->AddSubview(nameLabel_);
}

}  // namespace qnavi
