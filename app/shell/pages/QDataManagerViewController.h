#pragma once
// Stand-in for the data-manager page: one shared page with two tabs, the
// download manager (0) and the province list (1).
#include <memory>

#include "app/shell/pages/QStandInPage.h"

class QDataManagerViewController : public qnavi::QStandInPage {
    QNAVI_PAGE_CLASS(QDataManagerViewController, qnavi::QStandInPage)
public:
    static const std::shared_ptr<QDataManagerViewController>& getInstance();
    QDataManagerViewController();
    void setViewType(int type);
    int viewType() const { return viewType_; }

protected:
    void ViewDidLoad() override;

private:
    void showViewType();
    int viewType_ = 0;
    std::shared_ptr<tamor_platform::Label> tabLabel_;
};
