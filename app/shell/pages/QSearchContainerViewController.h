/*
 * Gives the search page its class name and title; QStandInPage supplies everything it shows.
 */
#pragma once
// Stand-in for the search page.
#include "app/shell/pages/QStandInPage.h"

class QSearchContainerViewController : public qnavi::QStandInPage {
    QNAVI_PAGE_CLASS(QSearchContainerViewController, qnavi::QStandInPage)
public:
    QSearchContainerViewController() : QStandInPage("搜索") {}
};
