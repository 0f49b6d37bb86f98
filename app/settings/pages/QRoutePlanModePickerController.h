#pragma once
// "算路模式选择": routes planned offline first or online first; the row is
// the stored route-calculation mode, which the next route request reads.
#include "app/settings/pages/QModePickerPage.h"

class QRoutePlanModePickerController : public QModePickerPage {
    QNAVI_PAGE_CLASS(QRoutePlanModePickerController, QModePickerPage)
public:
    QRoutePlanModePickerController();

protected:
    int currentValue() const override;
    void storeRow(int row) override;
};
