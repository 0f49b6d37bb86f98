/*
 * Maps the two route-calculation rows straight onto the stored mode, row 0 offline first and row 1
 * online first, and logs each stored choice under its title.
 */
#include "app/settings/pages/QRoutePlanModePickerController.h"

#include "app/common/QNaviStatisticsManager.h"
#include "app/settings/QSettingManager.h"

QRoutePlanModePickerController::QRoutePlanModePickerController()
    : QModePickerPage("算路模式选择", {{"离线优先", ""}, {"在线优先", ""}}, 47) {}

int QRoutePlanModePickerController::currentValue() const { return settings()->calcNetMode(); }

void QRoutePlanModePickerController::storeRow(int row) {
    settings()->setCalcNetMode(row);
    QNaviStatisticsManager::defaultManager()->logEventWithID(2262, std::string(row == 1 ? "在线优先" : "离线优先"));
}
