#pragma once
// Stand-in for the quick navigation page.
#include "app/shell/pages/QStandInPage.h"

class QIWillGoViewController : public qnavi::QStandInPage {
    QNAVI_PAGE_CLASS(QIWillGoViewController, qnavi::QStandInPage)
public:
    QIWillGoViewController() : QStandInPage("我要去") {}
};
