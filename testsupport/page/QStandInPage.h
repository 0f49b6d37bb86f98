#pragma once
// A plain page for the screens' tests: the application's bar, its title
// and its class name in the middle, where a test needs some page on the
// stack (a home page, a page to come back to) that is none of the
// application's.
#include <memory>
#include <string>

#include "app/base/QBaseViewController.h"

namespace qnavi {

class QStandInPage : public QBaseViewController {
    QNAVI_PAGE_CLASS(QStandInPage, QBaseViewController)
public:
    explicit QStandInPage(const std::string& title);
    // Portrait only.
    bool ShouldAutorotate(int orientation) const override { return orientation == tamor_platform::kPortrait; }

protected:
    void ViewDidLoad() override;
    std::shared_ptr<Label> nameLabel_;
};

}  // namespace qnavi
