/*
 * Feeds the shared picker page three rows whose indices are the stored day/night values
 * themselves, so the order of the rows must not change.
 */
#include "app/settings/pages/QDayNightModePickerController.h"

#include "app/common/QNaviStatisticsManager.h"
#include "app/settings/QSettingManager.h"

QDayNightModePickerController::QDayNightModePickerController()
    : QModePickerPage("日夜模式切换", {{"自动", ""}, {"白天模式", ""}, {"黑夜模式", ""}}, 47) {}

int QDayNightModePickerController::currentValue() const { return settings()->dayNightType(); }

void QDayNightModePickerController::storeRow(int row) {
    settings()->setDayNightType(row);
    // Row 2 logs event 1374.
    QNaviStatisticsManager::defaultManager()->logEventWithID(1372 + row);
}
