#pragma once
// Stand-in for the around search (kept at most once on the stack) page.
#include "app/shell/pages/QStandInPage.h"

class QAroundViewController : public qnavi::QStandInPage {
    QNAVI_PAGE_CLASS(QAroundViewController, qnavi::QStandInPage)
public:
    QAroundViewController() : QStandInPage("搜周边") {}
};
