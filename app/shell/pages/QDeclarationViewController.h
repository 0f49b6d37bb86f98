#pragma once
// The disclaimer page, the window's root on a launch while its setting is
// on: "同意" stores that the page need not be shown again and goes on to
// the home screen; "不同意" does nothing, so the application cannot be used
// without agreeing.
#include <memory>

#include "app/shell/pages/QStandInPage.h"

class QDeclarationViewController : public qnavi::QStandInPage {
    QNAVI_PAGE_CLASS(QDeclarationViewController, qnavi::QStandInPage)
public:
    QDeclarationViewController();
    void handleAgreeButtonClicked();
    void handleRefuseButtonClicked() {}

    const std::shared_ptr<tamor_platform::Button>& agreeButton() const { return agreeButton_; }
    const std::shared_ptr<tamor_platform::Button>& refuseButton() const { return refuseButton_; }

protected:
    void ViewDidLoad() override;

private:
    std::shared_ptr<tamor_platform::Button> agreeButton_, refuseButton_;
};
