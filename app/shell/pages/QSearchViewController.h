#pragma once
// Stand-in for the keyword search page.
#include "app/shell/pages/QStandInPage.h"

class QSearchViewController : public qnavi::QStandInPage {
    QNAVI_PAGE_CLASS(QSearchViewController, qnavi::QStandInPage)
public:
    QSearchViewController() : QStandInPage("关键字搜索") {}
};
