#pragma once
// Stand-in for the quick navigation page.
#include <memory>

#include "app/search/QMSearchPoiInfo.h"
#include "app/shell/pages/QStandInPage.h"

class QIWillGoViewController : public qnavi::QStandInPage {
    QNAVI_PAGE_CLASS(QIWillGoViewController, qnavi::QStandInPage)
public:
    QIWillGoViewController() : QStandInPage("我要去") {}
    // A custom route from the POI map page: its start or its end.
    bool isCustomRoute = false;
    std::shared_ptr<QMSearchPoiInfo> startPoint, endPoint;
};
