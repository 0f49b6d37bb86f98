#pragma once
// Stand-in for the POI result list page.
#include "app/shell/pages/QStandInPage.h"

class QPOIPickerViewController : public qnavi::QStandInPage {
    QNAVI_PAGE_CLASS(QPOIPickerViewController, qnavi::QStandInPage)
public:
    QPOIPickerViewController() : QStandInPage("搜索结果") {}
};
