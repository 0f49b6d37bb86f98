#pragma once
// The "关于" page: the application's icon, name and version, the user
// group's number, the product's web page, the version check against the
// store's lookup service and the terms of service. The addresses come from
// the information settings (QNaviInfoConfig).
#include <memory>
#include <string>

#include "app/base/QBaseViewController.h"
#include "platform/ui/Controls.h"

class QNaviFormRequest;
namespace tamor_platform {
class WebView;
}  // namespace tamor_platform

// Alert tags of the version check.
inline constexpr int kAboutNewVersionAlertTag = 0;
inline constexpr int kAboutLatestAlertTag = 1;
inline constexpr int kAboutCheckFailedAlertTag = 2;

class QAboutViewController : public qnavi::QBaseViewController, public tamor_platform::AlertDelegate {
    QNAVI_PAGE_CLASS(QAboutViewController, qnavi::QBaseViewController)
public:
    QAboutViewController();
    ~QAboutViewController() override;

    // The address the version check asks (it carries no private value).
    static std::string lookupURL();

    void websiteButtonPressed();
    void checkUpdateButtonPressed();
    void serviceButtonPressed();
    // The check's answer: failed (no answer) or the reply's body.
    void versionCheckFinished(bool failed, const std::string& body);
    void Clicked(tamor_platform::AlertView& alert, int buttonIndex) override;
    void WillRotate(int to, uint64_t durationMs) override;
    void updateSubview(int orientation);

    const std::shared_ptr<tamor_platform::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<tamor_platform::Button>& updateButton() const { return updateButton_; }
    const std::shared_ptr<tamor_platform::Button>& servicButton() const { return servicButton_; }
    const std::shared_ptr<tamor_platform::Button>& websiteButton() const { return websiteButton_; }

protected:
    void ViewDidLoad() override;

private:
    std::shared_ptr<tamor_platform::ImageView> imageView_;
    std::shared_ptr<tamor_platform::Label> titleLabel_, qqGroupLabel_, qqNumberLabel_, lineLabel_;
    std::shared_ptr<tamor_platform::View> qqInfo_;
    std::shared_ptr<tamor_platform::Button> websiteButton_, updateButton_, servicButton_;
    std::shared_ptr<tamor_platform::View> hud_;
    std::shared_ptr<QNaviFormRequest> request_;
};

// The terms of service: the package's "ServiceTamor.html" in a web view;
// a tapped link opens in the browser, the page stays.
class QServiceItemsViewController : public qnavi::QBaseViewController {
    QNAVI_PAGE_CLASS(QServiceItemsViewController, qnavi::QBaseViewController)
public:
    QServiceItemsViewController();
    const std::shared_ptr<tamor_platform::WebView>& webView() const { return webView_; }

protected:
    void ViewDidLoad() override;

private:
    std::shared_ptr<tamor_platform::WebView> webView_;
};
