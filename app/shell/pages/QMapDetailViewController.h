#pragma once
// Stand-in for the route result page: the map with its gestures.
#include "app/shell/pages/QStandInPage.h"

class QMapDetailViewController : public qnavi::QStandInMapPage {
    QNAVI_PAGE_CLASS(QMapDetailViewController, qnavi::QStandInMapPage)
public:
    QMapDetailViewController() : QStandInMapPage("路线详情") {}
};
