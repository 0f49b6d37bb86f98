/*
 * Runs two settings pages: one with the app's icon, version, user group, website link and two
 * buttons, and one that shows the terms of service from an HTML file in the app package. The first
 * page builds its views once in ViewDidLoad and leaves their placement to updateSubview, which
 * runs again before a rotation. A tap on the update button posts a lookup, and
 * versionCheckFinished takes down the progress overlay and turns the reply into a tagged alert, or
 * into nothing when the body is empty. The alert's answer returns through Clicked, where the tag
 * decides whether it matters.
 */
#include "app/settings/pages/QAboutViewController.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/base/QBaseNavigationController.h"
#include "app/common/QNaviFormRequest.h"
#include "app/common/QNaviInfoConfig.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/common/QNaviTool.h"
#include "app/common/ViewAdditions.h"
#include "app/widgets/QAlertViewManager.h"
#include "app/widgets/QNaviProgressOverlay.h"
#include "platform/device/Device.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

using tamor_platform::AlertView;
using tamor_platform::Application;
using tamor_platform::Button;
using tamor_platform::Color;
using tamor_platform::Control;
using tamor_platform::ImageView;
using tamor_platform::Label;
using tamor_platform::Rect;
using tamor_platform::TextAlignment;
using tamor_platform::View;
using tamor_platform::WebView;

namespace {

void LogEvent(int id) { QNaviStatisticsManager::defaultManager()->logEventWithID(id); }

// The 140 by 40 size is repeated in updateSubview, which sets the final frame, so a new size has
// to be changed there too.
std::shared_ptr<Button> WhiteButton(const std::string& title) {
    auto b = View::Make<Button>(Rect(0, 0, 140, 40));
    b->SetTitle(title);
    b->SetTitleColor(Color::Rgb(51, 51, 51));
    b->SetFont("", 16);
    b->SetBackgroundImage(qnavi::resizableImageNamed("white_button"));
    b->SetBackgroundImage(qnavi::resizableImageNamed("white_button_highlighted"), tamor_platform::kStateHighlighted);
    return b;
}

// The "results" of a lookup reply: -1 no JSON, 0 no version (an empty or
// missing list), 1 a version in *version.
int LookupVersion(const std::string& body, std::string* version) {
    cJSON* root = cJSON_ParseWithLength(body.data(), body.size());
    if (!root) return -1;
    int r = 0;
    const cJSON* results = cJSON_GetObjectItemCaseSensitive(root, "results");
    // An empty array has no item 0, so it ends up null here just like a missing or non-array
    // "results", and the function returns 0.
    const cJSON* first = cJSON_IsArray(results) ? cJSON_GetArrayItem(results, 0) : nullptr;
    if (first) {
        // An entry whose version is missing or not a string still returns 1, with *version left
        // empty.
        const cJSON* v = cJSON_GetObjectItemCaseSensitive(first, "version");
        *version = cJSON_IsString(v) && v->valuestring ? v->valuestring : "";
        r = 1;
    }
    // valuestring belongs to the parsed tree, so it has to be copied into *version before this
    // frees it.
    cJSON_Delete(root);
    return r;
}

}  // namespace

QAboutViewController::QAboutViewController() { SetTitle("关于"); }

// The alerts were handed this page as a bare pointer, so they are dismissed before it goes.
QAboutViewController::~QAboutViewController() {
    if (request_) request_->cancel();
    qnavi::QAlertViewManager::getInstance()->dismiss();
}

std::string QAboutViewController::lookupURL() {
    const QNaviInfoConfig c = QNaviInfoConfig::current();
    return "http://" + c.storeHost + "/lookup?" + "&id=" + QNaviFormRequest::escape(c.storeAppId);
}

void QAboutViewController::ViewDidLoad() {
    QBaseViewController::ViewDidLoad();
    view()->SetBackgroundColor(Color::Rgb(236, 236, 236));
    const QNaviInfoConfig config = QNaviInfoConfig::current();

    // The origins given here are placeholders; updateSubview moves each view before this method
    // ends.
    imageView_ = View::Make<ImageView>(Rect(0, 0, 72, 72), qnavi::packageImageNamed("icon_app"));
    titleLabel_ = View::Make<Label>(Rect(0, 0, 280, 24), "曜途导航v" + tamor_platform::Device::AppVersion() + "版");
    titleLabel_->SetFont("Bold", 18);
    titleLabel_->SetAlignment(TextAlignment::Center);
    qqInfo_ = View::Make<View>(Rect(0, 0, 280, 20));
    qqGroupLabel_ = View::Make<Label>(Rect(), "官方QQ群：");
    qqGroupLabel_->SetFont("", 15);
    qqGroupLabel_->SetTextColor(Color::Rgb(102, 102, 102));
    qqNumberLabel_ = View::Make<Label>(Rect(), config.userGroup);
    qqNumberLabel_->SetFont("", 15);
    qqNumberLabel_->SetTextColor(Color::Rgb(102, 102, 102));
    qqInfo_->AddSubview(qqGroupLabel_);
    qqInfo_->AddSubview(qqNumberLabel_);
    websiteButton_ = View::Make<Button>(Rect(0, 0, 120, 22));
    websiteButton_->SetTitle("曜途导航官网");
    websiteButton_->SetTitleColor(Color::Rgb(26, 95, 180));
    websiteButton_->SetFont("", 15);
    websiteButton_->AddTarget(this, tamor_platform::kTouchUpInside,
                              [this](Control&, unsigned) { websiteButtonPressed(); });
    // A label without text, one unit high, serves as the underline of the website link and later
    // takes the link's measured width.
    lineLabel_ = View::Make<Label>(Rect(0, 0, 90, 1));
    lineLabel_->SetBackgroundColor(Color::Rgb(26, 95, 180));
    updateButton_ = WhiteButton("检查更新");
    updateButton_->AddTarget(this, tamor_platform::kTouchUpInside,
                             [this](Control&, unsigned) { checkUpdateButtonPressed(); });
    servicButton_ = WhiteButton("服务条款");
    servicButton_->AddTarget(this, tamor_platform::kTouchUpInside,
                             [this](Control&, unsigned) { serviceButtonPressed(); });
    // The list type is spelled out because the members point to different view classes, from which
    // a plain braced list could not deduce one type.
    for (const auto& v : std::initializer_list<std::shared_ptr<View>>{imageView_, titleLabel_, qqInfo_, websiteButton_,
                                                                      lineLabel_, updateButton_, servicButton_})
        view()->AddSubview(v);
    // This comes last because the layout measures the labels and dereferences all the views made
    // above.
    updateSubview(Application::Shared().orientation());
}

void QAboutViewController::WillRotate(int to, uint64_t durationMs) {
    QBaseViewController::WillRotate(to, durationMs);
    updateSubview(to);
}

// Needs the views from ViewDidLoad. It sets frames from scratch, so it can be called any number of
// times.
void QAboutViewController::updateSubview(int orientation) {
    const bool landscape =
        orientation == tamor_platform::kLandscapeLeft || orientation == tamor_platform::kLandscapeRight;
    // The page's size in that orientation: before a turn the view still
    // has the old one.
    const tamor_platform::Rect screen = tamor_platform::Screen::Main().Bounds();
    // Sorting the two sides makes the result independent of the orientation the screen reports. A
    // 320 by 480 screen gives W = 320 and H = 460 upright, W = 480 and H = 300 in landscape.
    const double shortSide = std::min(screen.width(), screen.height()),
                 longSide = std::max(screen.width(), screen.height());
    const double W = landscape ? longSide : shortSide, H = (landscape ? shortSide : longSide) - 20;
    // The two labels are measured so that they can sit edge to edge in qqInfo_, which is then
    // placed as one unit.
    const double groupW = qqGroupLabel_->SizeThatFits({W, 20}).width;
    const double numberW = qqNumberLabel_->SizeThatFits({W, 20}).width;
    const double linkW = websiteButton_->SizeThatFits({W, 22}).width;
    qqInfo_->SetFrame(Rect(0, 0, groupW + numberW, 20));
    qqGroupLabel_->SetFrame(Rect(0, 0, groupW, 20));
    qqNumberLabel_->SetFrame(Rect(groupW, 0, numberW, 20));
    if (!landscape) {
        // One centred column.
        double y = 44 + 70;
        // Centres a view at y, then moves y past it, so the order of the calls is the order on
        // screen. The icon lands at 114, the title at 114 + 72 + 10 = 196, the group row at 230.
        auto place = [&](View& v, double w, double h, double gap) {
            v.SetFrame(Rect((W - w) / 2, y, w, h));
            y += h + gap;
        };
        place(*imageView_, 72, 72, 10);
        place(*titleLabel_, 280, 24, 10);
        place(*qqInfo_, groupW + numberW, 20, 10);
        place(*websiteButton_, linkW, 22, 1);
        place(*lineLabel_, linkW, 1, 15);
        place(*updateButton_, 140, 40, 10);
        place(*servicButton_, 140, 40, 10);
    } else {
        // The icon at the left of a 300-point block, the texts beside it,
        // the two buttons side by side below.
        const double left = (W - 300) / 2, top = 44 + 80 - 44;
        imageView_->SetFrame(Rect(left, top, 72, 72));
        const double tx = left + 72 + 10;
        titleLabel_->SetFrame(Rect(tx, top, 300 - 82, 24));
        titleLabel_->SetAlignment(TextAlignment::Left);
        qqInfo_->SetFrame(Rect(tx, top + 28, groupW + numberW, 20));
        websiteButton_->SetFrame(Rect(tx, top + 52, linkW, 22));
        lineLabel_->SetFrame(Rect(tx, top + 75, linkW, 1));
        // The buttons go 15 below the icon, but are pulled up on a short page so that they end at
        // least 10 above H. With H = 300 this is min(250, 167) = 167.
        const double by = std::min(H - 50, top + 72 + 15);
        // The 2.5 on each side of the middle leaves a gap of 5 between the buttons.
        updateButton_->SetFrame(Rect(W / 2 - 140 - 2.5, by, 140, 40));
        servicButton_->SetFrame(Rect(W / 2 + 2.5, by, 140, 40));
        // Returning here keeps the left alignment, which the line after the branches would undo.
        return;
    }
    // Restores centring after an earlier landscape layout had aligned the title left.
    titleLabel_->SetAlignment(TextAlignment::Center);
}

void QAboutViewController::websiteButtonPressed() {
    const std::string site = QNaviInfoConfig::current().productWebsite;
    if (!site.empty()) Application::Shared().OpenURL(site + "/map/navi.html");
}

void QAboutViewController::serviceButtonPressed() {
    LogEvent(1378);
    qnavi::QBaseNavigationController::GetInstance()->Push(std::make_shared<QServiceItemsViewController>(), true);
}

void QAboutViewController::checkUpdateButtonPressed() {
    LogEvent(1377);
    // The overlay goes on the window when the page is in one, otherwise on the page's own view.
    View* window = view()->window();
    if (hud_) hud_->RemoveFromSuperview();
    hud_ = qnavi::QNaviProgressOverlay::showHUDAddedTo(window ? window : view().get(), "正在检查更新", true);
    // The page stays until the answer has been handled.
    auto self = std::static_pointer_cast<QAboutViewController>(shared_from_this());
    // A repeated tap replaces the earlier lookup, so request_ tracks one at a time.
    if (request_) request_->cancel();
    request_ = QNaviFormRequest::post(
        lookupURL(), [self](bool failed, const std::string& body) { self->versionCheckFinished(failed, body); });
}

void QAboutViewController::versionCheckFinished(bool failed, const std::string& body) {
    request_.reset();
    if (hud_) {
        hud_->RemoveFromSuperview();
        hud_.reset();
    }
    qnavi::QAlertViewManager* alerts = qnavi::QAlertViewManager::getInstance();
    std::string version;
    // A failed request and a body that is not JSON share -1 and the same alert; an empty body gets
    // its own value.
    const int found = failed ? -1 : body.empty() ? -2 : LookupVersion(body, &version);
    if (found == -2) return;  // an answer without data says nothing
    if (found == -1) {
        alerts->showAlertViewWithTag(kAboutCheckFailedAlertTag, "", "检查更新失败。", this, "确定", nullptr);
        return;
    }
    // A reply without any version (0) falls through to the "latest version" alert, as does one
    // that does not compare as newer.
    if (found == 1 && qnavi::compareVersions(version, tamor_platform::Device::AppVersion()) > 0) {
        // This is the one alert with a second button, whose press Clicked expects as index 1.
        const std::string update = "立即更新";
        alerts->showAlertViewWithTag(kAboutNewVersionAlertTag, "", "发现新版本，是否更新?", this, "取消", &update);
        return;
    }
    alerts->showAlertViewWithTag(kAboutLatestAlertTag, "", "已经是最新版本。", this, "确定", nullptr);
}

// Handles the answers to all three alerts, but acts only on the update button of the new-version
// one.
void QAboutViewController::Clicked(AlertView& alert, int buttonIndex) {
    if (alert.tag() != kAboutNewVersionAlertTag || buttonIndex != 1) return;
    const QNaviInfoConfig c = QNaviInfoConfig::current();
    if (!c.storeWebsite.empty()) Application::Shared().OpenURL(c.storeWebsite + "/us/app/id" + c.storeAppId);
}

// ---- terms of service ----

QServiceItemsViewController::QServiceItemsViewController() { SetTitle("服务条款"); }

void QServiceItemsViewController::ViewDidLoad() {
    QBaseViewController::ViewDidLoad();
    const Rect b = view()->bounds();
    webView_ = View::Make<WebView>(Rect(0, 44, b.width(), b.height() - 44));
    webView_->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
    webView_->SetBackgroundColor(Color::Rgb(236, 236, 236));
    webView_->SetOpaque(false);
    // Set before the HTML is loaded below, so the handler is in place for that first load, which
    // is let through because it is no tapped link.
    webView_->shouldStartLoad = [](WebView&, const std::string& url, WebView::NavigationType type) {
        if (type != WebView::NavigationType::LinkClicked) return true;
        // Tapped links open in the browser; the terms stay.
        Application::Shared().OpenURL(url);
        return false;
    };
    view()->AddSubview(webView_);
    const std::string package = tamor_platform::Device::AppPackageDirectory();
    // The file name is appended directly, so the directory has to end with a separator. If the
    // file cannot be opened, the text stays empty and an empty page is loaded.
    std::ifstream in(package + "ServiceTamor.html", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    webView_->LoadHTMLString(text.str(), package);
}
