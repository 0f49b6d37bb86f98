#pragma once
// Stand-in for the settings page (not a map page). Opened from the guidance
// page it offers one row fewer (changeRoutePlan).
#include "app/shell/pages/QStandInPage.h"

class QSettingViewController : public qnavi::QStandInPage {
    QNAVI_PAGE_CLASS(QSettingViewController, qnavi::QStandInPage)
public:
    QSettingViewController() : QStandInPage("设置") {}
    void setChangeRoutePlan(bool fromGuidance) { changeRoutePlan_ = fromGuidance; }
    bool changeRoutePlan() const { return changeRoutePlan_; }

private:
    bool changeRoutePlan_ = false;
};
