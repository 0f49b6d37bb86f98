/*
 * Shows the driving disclaimer with two buttons, of which only the agreeing one leads anywhere.
 * Agreeing first turns off the setting that brings the page up and then has the AppDelegate enter
 * the home screen. The refusing button is wired to an empty handler, so the page stays.
 */
#include "app/shell/pages/QDeclarationViewController.h"

#include "app/settings/QSettingManager.h"
#include "app/shell/AppDelegate.h"

using tamor_platform::Button;
using tamor_platform::Color;
using tamor_platform::Image;
using tamor_platform::Label;
using tamor_platform::Rect;
using tamor_platform::View;

namespace {

constexpr const char* kDeclaration =
    "本软件提供的导航信息仅供参考。行车时请遵守交通法规，以实际道路状况和交通标志为准。"
    "请勿在驾驶中操作本软件。";

// Both buttons share this look. The 10 x 10 picture keeps 4 points at each edge as they are and
// stretches the 2 in the middle, so it fits any button size. The flexible top margin keeps the
// button at its distance from the foot of the view.
std::shared_ptr<Button> DeclarationButton(const Rect& frame, const char* title, Color color) {
    auto b = View::Make<Button>(frame);
    b->SetTitle(title);
    b->SetTitleColor(Color::White());
    b->SetBackgroundImage(Image::Filled(color, {10, 10}, 2)->Resizable({4, 4, 4, 4}));
    b->SetAutoresizingMask(tamor_platform::kFlexibleTopMargin);
    return b;
}

}  // namespace

QDeclarationViewController::QDeclarationViewController() : QStandInPage("免责声明") {}

void QDeclarationViewController::ViewDidLoad() {
    QStandInPage::ViewDidLoad();
    const Rect b = view()->bounds();
    nameLabel_->SetFrame(Rect(20, 60, b.width() - 40, 30));
    nameLabel_->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    auto text = View::Make<Label>(Rect(20, 100, b.width() - 40, 160), kDeclaration);
    // Zero means no limit on lines, so the text can wrap within its frame.
    text->SetNumberOfLines(0);
    text->SetFont("", 16);
    text->SetTextColor(Color::Rgb(51, 51, 51));
    text->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    view()->AddSubview(text);
    agreeButton_ = DeclarationButton(Rect(30, b.height() - 80, 120, 44), "同意", Color::Rgb(52, 128, 222));
    agreeButton_->AddTarget(this, tamor_platform::kTouchUpInside,
                            [this](tamor_platform::Control&, unsigned) { handleAgreeButtonClicked(); });
    view()->AddSubview(agreeButton_);
    // Mirrors the other button: on a view 320 wide it runs from 170 to 290, leaving 30 at the
    // right, as the first leaves 30 at the left.
    refuseButton_ =
        DeclarationButton(Rect(b.width() - 150, b.height() - 80, 120, 44), "不同意", Color::Rgb(150, 150, 150));
    // Replaces the mask set by DeclarationButton; the flexible left margin keeps this button at
    // the right edge when the width changes.
    refuseButton_->SetAutoresizingMask(tamor_platform::kFlexibleTopMargin | tamor_platform::kFlexibleLeftMargin);
    refuseButton_->AddTarget(this, tamor_platform::kTouchUpInside,
                             [this](tamor_platform::Control&, unsigned) { handleRefuseButtonClicked(); });
    view()->AddSubview(refuseButton_);
}

void QDeclarationViewController::handleAgreeButtonClicked() {
    // Agreed once: the page is not shown again.
    QSettingManager::sharedManager()->setShowAnnounces(false);
    // The setting is already stored here, so the agreement holds even when there is no AppDelegate
    // to go on with.
    if (AppDelegate* app = AppDelegate::GetInstance()) app->enterHomeVC();
}
