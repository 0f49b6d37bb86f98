/*
 * Gives the shared picker page its two traffic choices, and reads and stores the mode through the
 * settings manager.
 */
#include "app/settings/pages/QTrafficModelPickerController.h"

#include "app/common/QNaviStatisticsManager.h"
#include "app/settings/QSettingManager.h"

// Order matters: the row index itself is stored, so swapping these entries would invert saved
// choices and the logged text.
QTrafficModelPickerController::QTrafficModelPickerController()
    : QModePickerPage("历史与实时路况切换",
                      {{"实时路况", "实时路况需联网获取,开启后可能会产生一定流量"},
                       {"历史路况", "历史路况是根据道路之前路况信息进行的预测,路况信息可能存在一定误差,仅供参考"}},
                      66) {}

int QTrafficModelPickerController::currentValue() const { return settings()->trafficMode(); }

void QTrafficModelPickerController::storeRow(int row) {
    settings()->setTrafficMode(row);
    QNaviStatisticsManager::defaultManager()->logEventWithID(2259, std::string(row == 0 ? "实时" : "历史"));
}
