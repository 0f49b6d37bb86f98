#pragma once
// Stand-in for the map search page: the map with its gestures, opened at
// the current position, else at the data's region.
#include "app/shell/pages/QStandInPage.h"

class QMapSearchViewController : public qnavi::QStandInMapPage {
    QNAVI_PAGE_CLASS(QMapSearchViewController, qnavi::QStandInMapPage)
public:
    QMapSearchViewController() : QStandInMapPage("查地图") {}
    void ViewWillAppear(bool animated) override {
        QStandInMapPage::ViewWillAppear(animated);
        showStartViewOnce();
    }
};
