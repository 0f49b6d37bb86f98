/*
 * Decides whether the traffic layer may be switched, stopping at the first check that fails. The
 * map status is read before anything else; if traffic is currently off, the map centre is resolved
 * to a city and province, and then the checks for the current traffic mode follow. A failed check
 * shows one toast or one alert and returns false. The alert's answer goes to the caller's
 * delegate, so continuing after it is the caller's job.
 */
#include "app/commonmap/QTrafficSwitchCheck.h"

#include <memory>

#include "app/common/QNaviLiteStorage.h"
#include "app/logiccalls/NaviLogicCalls.h"
#include "app/offline/QNaviOfflineNetworkManager.h"
#include "app/routeplan/QNaviRoutePlanManager.h"
#include "app/routeplan/QNaviRoutePlanNode.h"
#include "app/search/QCityPickerModel.h"
#include "app/search/QMSearchPoiInfo.h"
#include "app/search/QNaviSearchHelper.h"
#include "app/settings/QSettingManager.h"
#include "app/widgets/NaviTKAlertCenter.h"
#include "app/widgets/QAlertViewManager.h"
#include "engine/guidance/util/CoordTransform.h"

namespace {

const NaviLogicCalls& SwitchNL() { return naviLogicCalls(); }
QMutableDictionary& SwitchGlobal() { return QNaviLiteStorage::getInstance()->getGlobalLiteStorage(); }

const char* const kSwitchShowTraffic = "q_navi_show_traffic";
const char* const kSwitchFirstRealMode = "q_navi_config_first_enable_realmode";
const char* const kSwitchFirstHistoryMode = "q_navi_config_first_enable_historymode";

}  // namespace

std::string QTrafficKindName(int mode) { return mode != 0 ? "历史路况" : "实时路况"; }

bool QTrafficSwitchCheck(const QTrafficAlertTags& tags, tamor_platform::AlertDelegate* delegate) {
    void* map = SwitchNL().getMapHandle();
    _tamor_framework::CMapStatus status;
    if (!SwitchNL().mapGetMapStatus(map, &status)) {
        qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage(std::string("地图状态获取失败"));
        return false;
    }
    const bool on = SwitchGlobal().boolValueForKey(kSwitchShowTraffic, false);
    const int kind = QSettingManager::sharedManager()->trafficMode();
    // A missing flag reads as true, so the notice appears until false has been stored under the
    // key. The two modes have separate flags, and this function only reads them.
    const bool notice =
        SwitchGlobal().boolValueForKey(kind != 0 ? kSwitchFirstHistoryMode : kSwitchFirstRealMode, true);
    if (!on) {
        // The district under the map centre.
        double lon = 0, lat = 0;
        // The centre comes in the map's own projection and is converted to GCJ-02 degrees for the
        // district lookup.
        navi::NE_CoordTransform("wz09mc", "gcj02ll", status._CenterPt.x, status._CenterPt.y, &lon, &lat);
        QNaviRoutePlanNode node;
        node.pos = std::make_shared<QNaviPoint>(lon, lat);
        const std::shared_ptr<QMSearchDistrictInfo> district =
            QNaviRoutePlanManager::getInstance()->getDistictByNode(&node);
        // If no district is found both IDs are 0, and the city check below runs with 0.
        const int cityId = district ? district->nCityID : 0;
        const int provinceId = district ? district->nProviceID : 0;
        // Without the package's city list no city counts as supported.
        const QCityPickerModel* cities = QCityPickerModel::getInstance();
        if (!cities || !cities->hasOffRoadData(cityId)) {
            qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage(std::string("抱歉，当前城市暂未开通") +
                                                                            QTrafficKindName(kind));
            return false;
        }
        qnavi::QAlertViewManager* alerts = qnavi::QAlertViewManager::getInstance();
        if (kind == 0) {
            // Comes before the first-use notice, so a user without a network is offered historical
            // traffic rather than a warning about data costs.
            if (!QNaviOfflineNetworkManager::getInstance()->IsNetReachable()) {
                const std::string yes = "是";
                alerts->showAlertViewWithTag(tags.noNetwork, "网络不可用", "是否切换到历史路况？", delegate, "否",
                                             &yes);
                return false;
            }
            if (notice) {
                const std::string ok = "知道了,不再提醒";
                alerts->showAlertViewWithTag(tags.realTimeNotice, "提示",
                                             "实时路况信息需要联网获取,这将会产生一定的流量", delegate, "取消", &ok);
                return false;
            }
        } else if (kind == 1) {
            // Offline data is checked per province, unlike the city check above. It precedes the
            // forecast notice, which is of use only once there is data to show.
            if (!QNaviSearchHelper::getInstance()->checkDataReady(provinceId)) {
                const std::string download = "下载";
                alerts->showAlertViewWithTag(tags.noData, "数据缺失提示",
                                             "未下载当前城市离线数据，历史路况不可用，是否下载？", delegate, "取消",
                                             &download);
                return false;
            }
            if (notice) {
                // This alert has a single button, so nullptr is passed where the others give a
                // second title.
                alerts->showAlertViewWithTag(
                    tags.historyNotice, "提示",
                    "历史路况是根据道路之前路况信息进行的预测,路况信息可能存在一定误差,仅供参考。", delegate,
                    "知道了,不再提醒", nullptr);
                return false;
            }
        }
    }
    // Also reached when traffic is already on, after nothing but the map status check, and for a
    // mode other than 0 or 1 once the city check has passed.
    return true;
}
