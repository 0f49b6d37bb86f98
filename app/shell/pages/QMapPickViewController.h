#pragma once
// Stand-in for the map pick page: the map with its gestures.
#include "app/shell/pages/QStandInPage.h"

class QMapPickViewController : public qnavi::QStandInMapPage {
    QNAVI_PAGE_CLASS(QMapPickViewController, qnavi::QStandInMapPage)
public:
    QMapPickViewController() : QStandInMapPage("地图选点") {}
};
