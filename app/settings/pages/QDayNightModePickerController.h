#pragma once
// "日夜模式切换": automatic, always day, always night; the row is the stored
// day/night type.
#include "app/settings/pages/QModePickerPage.h"

class QDayNightModePickerController : public QModePickerPage {
    QNAVI_PAGE_CLASS(QDayNightModePickerController, QModePickerPage)
public:
    QDayNightModePickerController();

protected:
    int currentValue() const override;
    void storeRow(int row) override;
};
