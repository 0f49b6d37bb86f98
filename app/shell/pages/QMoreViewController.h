#pragma once
// Stand-in for the the "more" page of the settings button page.
#include "app/shell/pages/QStandInPage.h"

class QMoreViewController : public qnavi::QStandInPage {
    QNAVI_PAGE_CLASS(QMoreViewController, qnavi::QStandInPage)
public:
    QMoreViewController() : QStandInPage("更多") {}
};
