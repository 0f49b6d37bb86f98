#pragma once
// "历史与实时路况切换": real-time or historical traffic, each with a note of
// what it costs or how far to trust it; the row is the stored traffic mode.
#include "app/settings/pages/QModePickerPage.h"

class QTrafficModelPickerController : public QModePickerPage {
    QNAVI_PAGE_CLASS(QTrafficModelPickerController, QModePickerPage)
public:
    QTrafficModelPickerController();

protected:
    int currentValue() const override;
    void storeRow(int row) override;
};
