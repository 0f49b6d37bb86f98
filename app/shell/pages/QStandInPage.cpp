/*
 * Builds the placeholder pages, each showing its class name: one kind on a plain background, the
 * other over the map. Both set the title in the constructor and add the label in ViewDidLoad, once
 * the base class has made the view. Map pages also get a gesture delegate, and can place the map
 * at its start view through showStartViewOnce.
 */
#include "app/shell/pages/QStandInPage.h"

#include "app/base/QBaseNavigationController.h"
#include "app/location/QMapLocationManager.h"
#include "app/mapview/QBaseMapViewDelegate.h"
#include "app/mapview/QMapModel.h"
#include "app/mapview/QMapStartView.h"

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
    // Centres the label in the space under the bar: a height of 480 gives a top of 44 + 218 - 15 =
    // 247, so its middle is at 262, halfway between 44 and 480.
    nameLabel_ = NameLabel(Rect(10, kBarHeight + (b.height() - kBarHeight) / 2 - 15, b.width() - 20, 30), ClassName());
    nameLabel_->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleTopMargin |
                                    tamor_platform::kFlexibleBottomMargin);
    view()->AddSubview(nameLabel_);
}

QStandInMapPage::QStandInMapPage(const std::string& title) {
    SetTitle(title);
    // The map's own gestures: the base delegate moves, zooms and picks.
    setDelegate(std::make_unique<QBaseMapViewDelegate>());
}

void QStandInMapPage::ViewDidLoad() {
    QBaseMapViewController::ViewDidLoad();
    const Rect b = view()->bounds();
    nameLabel_ = NameLabel(Rect(0, b.height() - 30, b.width(), 30), ClassName());
    nameLabel_->SetBackgroundColor(Color::Rgb(255, 255, 255, 0.8f));
    // The flexible top margin keeps the strip at the bottom edge when the view's height changes.
    nameLabel_->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleTopMargin);
    view()->AddSubview(nameLabel_);
    // The map pages to come draw their own controls over the map; the
    // stand-in shows the bar (with its return button) above it.
    if (_customNavigationBar) {
        _customNavigationBar->SetHidden(false);
        view()->BringSubviewToFront(_customNavigationBar.get());
    }
}

void QStandInMapPage::showStartViewOnce() {
    if (startViewShown_) return;
    // The flag takes the call's result, so an attempt that reports false is repeated at the next
    // call.
    startViewShown_ = QMapShowStartView(QMapModel::mapHandle(), QMapLocationManager::getInstance()->lastLocation());
}

}  // namespace qnavi
