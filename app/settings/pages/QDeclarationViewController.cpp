/*
 * Builds the disclaimer page in code and leaves it only through the agree button. ViewDidLoad lays
 * out the paragraphs and the bottom bar, then lets showGuideIfNeeded cover them with the guide.
 * The box's answer is kept nowhere but in the visibility of selectView_, which agreeButtonClick
 * reads to write the setting before it hands over to enterHome_. The guide's record lies in the
 * map store, apart from that setting.
 */
#include "app/settings/pages/QDeclarationViewController.h"

#include <utility>

#include "app/common/QLiteStorage.h"
#include "app/common/ViewAdditions.h"
#include "app/settings/QSettingManager.h"
#include "app/widgets/SBGuideView.h"
#include "platform/device/Device.h"

using tamor_platform::Button;
using tamor_platform::Color;
using tamor_platform::Control;
using tamor_platform::ImageView;
using tamor_platform::Label;
using tamor_platform::Rect;
using tamor_platform::TextAlignment;
using tamor_platform::View;

// Both strings are keys of stored data: if one changes, the earlier record is no longer found and
// the guide shows once more.
const char* const kIsGuidePageShowed = "isGuidePageShowed";
const char* const kVersionNumberSaved = "versionNumberSaved";

// Place matters as well as text: ViewDidLoad gives the first three a fixed height of two lines and
// measures only the last.
const char* const QDeclarationViewController::kParagraphs[4] = {
    "1. 此导航提供的信息仅供您出行作为参考，请不要作为您出行的唯一依据。",
    "2. 在您驾车时，请避免操作此产品，以免发生人身危险。",
    "3. 本产品使用过程中，可能会产生的网络流量费，由电信运营商收取。",
    "4. 因违反交通法规及上述忠告而发生的一切损失，本产品的开发、销售不承担任何责任。",
};

namespace {

constexpr double kBottomBarHeight = 106;

}  // namespace

QDeclarationViewController::QDeclarationViewController(std::function<void()> enterHome)
    : enterHome_(std::move(enterHome)) {
    SetTitle("免责声明");
    setIsNeedLandscape(false);
}

void QDeclarationViewController::ViewDidLoad() {
    QBaseViewController::ViewDidLoad();
    customNavigationBar()->SetHidden(true);
    view()->SetBackgroundColor(Color::Rgb(236, 236, 236));
    const double W = view()->bounds().width(), H = view()->bounds().height();

    auto title = View::Make<Label>(Rect(0, 30, W, 22), "免责声明");
    title->SetFont("Bold", 18);
    title->SetAlignment(TextAlignment::Center);
    title->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    view()->AddSubview(title);
    // A double line under the title: the lighter over the darker.
    for (const auto& [y, color] : {std::pair<double, Color>{58, Color::Rgb(255, 255, 255)},
                                   std::pair<double, Color>{59, Color::Rgb(200, 200, 200)}}) {
        auto line = View::Make<View>(Rect(12, y, W - 24, 1));
        line->SetBackgroundColor(color);
        line->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
        view()->AddSubview(line);
    }
    // The tops are 44 apart, which leaves 2 between paragraphs 42 high: the first ends at 111, the
    // second starts at 113.
    const double tops[4] = {69, 113, 157, 201};
    for (int i = 0; i < 4; ++i) {
        auto p = View::Make<Label>(Rect(17, tops[i], 286, i < 3 ? 42 : 84), kParagraphs[i]);
        p->SetFont("", 16);
        p->SetTextColor(Color::Rgb(102, 102, 102));
        p->SetNumberOfLines(i < 3 ? 2 : 0);
        // The 84 is only a starting height; the last paragraph takes the height its text needs at
        // a width of 286.
        if (i == 3) p->SetFrame(Rect(17, tops[i], 286, p->SizeThatFits({286, 0}).height));
        view()->AddSubview(p);
    }

    auto bar = View::Make<ImageView>(Rect(0, H - kBottomBarHeight, W, kBottomBarHeight),
                                     qnavi::resizableImageNamed("bg_declaration"));
    // The check control and the button are subviews of this image view, so it must accept touches
    // for them to be reached.
    bar->SetUserInteractionEnabled(true);
    bar->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleTopMargin);
    // The label and the button's title are white; without the bar's picture they would be lost
    // against the light page, so a dark fill stands in.
    if (!bar->image()) bar->SetBackgroundColor(Color::Rgb(60, 70, 84));
    view()->AddSubview(bar);
    // Box and label lie on a transparent control that toggles on touch-down.
    checkControl_ = View::Make<Control>(Rect(18, 11, 150, 22));
    checkControl_->AddTarget(this, tamor_platform::kTouchDown, [this](Control&, unsigned) { onCheckButtonClick(); });
    bar->AddSubview(checkControl_);
    auto box = View::Make<ImageView>(Rect(0, 0, 22, 22), qnavi::packageImageNamed("btn_declaration_yes_unselect"));
    selectView_ = View::Make<ImageView>(Rect(0, 0, 22, 22), qnavi::packageImageNamed("btn_declaration_yes_select"));
    auto label = View::Make<Label>(Rect(28, 0, 122, 22), "下次不再提示");
    label->SetFont("", 15);
    label->SetTextColor(Color::White());
    // The order stacks the tick over the empty box. Touches are off for all three so that they
    // land on the control beneath. The tick is not hidden here, so the page opens ticked.
    for (const auto& v : std::initializer_list<std::shared_ptr<View>>{box, selectView_, label}) {
        v->SetUserInteractionEnabled(false);
        checkControl_->AddSubview(v);
    }

    agreeButton_ = View::Make<Button>(Rect((W - 136) / 2, 43, 136, 36));
    agreeButton_->SetAutoresizingMask(tamor_platform::kFlexibleLeftMargin | tamor_platform::kFlexibleRightMargin);
    agreeButton_->SetBackgroundImage(qnavi::resizableImageNamed("btn_declaration_agree_normal"));
    agreeButton_->SetBackgroundImage(qnavi::resizableImageNamed("btn_declaration_agree_press"),
                                     tamor_platform::kStateHighlighted);
    agreeButton_->SetTitle("同意");
    agreeButton_->SetTitleColor(Color::White());
    agreeButton_->SetFont("Bold", 16);
    agreeButton_->AddTarget(this, tamor_platform::kTouchUpInside, [this](Control&, unsigned) { agreeButtonClick(); });
    bar->AddSubview(agreeButton_);

    showGuideIfNeeded();
}

// Skips the guide only when the flag is set and the saved version equals the running one. The flag
// is needed beside the version: with nothing stored the version reads as "1.0.0", which alone
// would pass for a match on an application of that version.
void QDeclarationViewController::showGuideIfNeeded() {
    QMutableDictionary& map = QMapLiteStorage::getInstance()->getStorage();
    const std::string version = tamor_platform::Device::AppVersion();
    // Stored as given: another version, however written, shows the guide again.
    if (map.boolValueForKey(kIsGuidePageShowed, false) &&
        map.stringValueForKey(kVersionNumberSaved, "1.0.0", 2) == version)
        return;
    // Recorded as the guide goes up, without waiting for the user to finish it.
    map.setValue(tamor_platform::PlistValue::Boolean(true), kIsGuidePageShowed);
    map.setValue(version, kVersionNumberSaved);
    guide_ = qnavi::SBGuideView::showGuideOnView(view().get());
}

void QDeclarationViewController::onCheckButtonClick() { selectView_->SetHidden(!selectView_->hidden()); }

// A ticked box stores false. The answer is stored before the callback runs, so it is in place
// whatever enterHome_ does with the page.
void QDeclarationViewController::agreeButtonClick() {
    // The setting says the page is shown; the box, that it is not shown again.
    QSettingManager::sharedManager()->setShowAnnounces(!ticked());
    if (enterHome_) enterHome_();
}
