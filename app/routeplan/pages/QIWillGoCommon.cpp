/*
 * Small helpers that prepare positions, places and pages for route planning. A location fix is
 * checked for a valid range and converted from WGS-84 to GCJ-02 before it is reverse geocoded or
 * used as a start. Places go the other way: their stored units become degrees in a route node. The
 * first-use flags are read from and written to their plist on each call.
 */
#include "app/routeplan/pages/QIWillGoCommon.h"

#include <cmath>

#include "app/base/QBaseNavigationController.h"
#include "app/common/QNaviDegrees.h"
#include "app/location/QMapLocationManager.h"
#include "app/routeplan/pages/QHomeOfficeRouteSettingViewController.h"
#include "app/routeplan/pages/QMapPickViewController.h"
#include "app/search/QNaviSearchProxy.h"
#include "app/search/QPoiHistoryManager.h"
#include "app/widgets/QAlertViewManager.h"
#include "engine/guidance/util/CoordTransform.h"
#include "platform/plist/Plist.h"

namespace qnavi {

using tamor_platform::PlistValue;

// A missing or unreadable file, a root that is no dictionary and an absent key all answer false,
// so a first start reads as guide not shown.
bool iWillGoGuideShown(const std::string& file) {
    PlistValue dict;
    if (!tamor_platform::LoadPlist(QPoiHistoryManager::pathOf(file), &dict) || !dict.isDictionary()) return false;
    const PlistValue::Dictionary& d = dict.dictionaryValue();
    const auto it = d.find(kQuickNavFirstLoadKey);
    return it != d.end() && it->second.booleanValue();
}

bool setIWillGoGuideShown(const std::string& file) {
    const std::string path = QPoiHistoryManager::pathOf(file);
    PlistValue dict;
    PlistValue::Dictionary out;
    // The old content is loaded because the whole file is rewritten below; other keys would be
    // lost without it.
    if (tamor_platform::LoadPlist(path, &dict) && dict.isDictionary()) out = dict.dictionaryValue();
    out[kQuickNavFirstLoadKey] = PlistValue::Boolean(true);
    return tamor_platform::WritePlistXml(path, PlistValue(std::move(out)));
}

std::optional<tamor_platform::LocationFix> usableLastLocation() {
    std::optional<tamor_platform::LocationFix> loc = QMapLocationManager::getInstance()->lastLocation();
    // The finite checks are needed besides the ranges: a NaN compares false with > 180 and would
    // pass as valid.
    if (!loc || !std::isfinite(loc->longitude) || !std::isfinite(loc->latitude) || std::fabs(loc->longitude) > 180 ||
        std::fabs(loc->latitude) > 90)
        return std::nullopt;
    return loc;
}

bool toGcj02(const tamor_platform::LocationFix& fix, double* lon, double* lat) {
    return navi::NE_CoordTransform("wgs84ll", "gcj02ll", fix.longitude, fix.latitude, lon, lat) == 0;
}

void startReverseGeo(const tamor_platform::LocationFix& fix, std::shared_ptr<QNaviSearchOperation>& held,
                     QNaviSearchOperationDelegate* delegate) {
    double lon = 0, lat = 0;
    // After a failed conversion the held operation stays as it was, since the replacement is not
    // reached.
    if (!toGcj02(fix, &lon, &lat)) return;
    QNaviSearchProxy::sharedProxy()->replaceReverseGeo(
        held, std::make_shared<QMSearchPoint>(qnavi::unitsFromDegrees(lon), qnavi::unitsFromDegrees(lat)), delegate);
}

void showLocationServicesAlert() {
    QAlertViewManager::getInstance()->showAlertViewWithTag(
        0, "开启定位服务", "定位服务未开启,请到系统设置中打开定位服务。", nullptr, "我知道了", nullptr);
}

void showLocationFailedAlert() {
    QAlertViewManager::getInstance()->showAlertViewWithTag(0, "定位失败", "暂时无法获取地理位置。", nullptr, "我知道了",
                                                           nullptr);
}

bool hasPosition(const QMSearchPoiInfo* poi) {
    return poi && poi->guidePoint && poi->guidePoint->latitude != 0 && poi->guidePoint->longitude != 0;
}

std::shared_ptr<QNaviRoutePlanNode> routeNodeFromPoi(const QMSearchPoiInfo& poi) {
    auto node = std::make_shared<QNaviRoutePlanNode>();
    // 11640000 units become 116.4 degrees. A null guide point gives 0, 0 and no error.
    const double lon = poi.guidePoint ? qnavi::degreesFromUnits(poi.guidePoint->longitude) : 0;
    const double lat = poi.guidePoint ? qnavi::degreesFromUnits(poi.guidePoint->latitude) : 0;
    node->pos = std::make_shared<QNaviPoint>(lon, lat);
    node->sourceType = poi.sourceType;
    node->title = poi.strName;
    node->address = poi.strDiscription;
    return node;
}

tamor_platform::EdgeInsets iconShift(const tamor_platform::EdgeInsets& in) {
    // Unequal opposite insets move a centred icon by half their difference: left 10 and right 4
    // give dx 3. Opposite signs on facing sides then move the rectangle without resizing it.
    const double dx = (in.left - in.right) / 2, dy = (in.top - in.bottom) / 2;
    return tamor_platform::EdgeInsets{dy, dx, -dy, -dx};
}

void pushMapPickPage(QIWillGoPickReceiver* receiver) {
    auto page = std::make_shared<QMapPickViewController>();
    page->setPickDelegate(receiver);
    QBaseNavigationController::GetInstance()->Push(page, true);
}

void pushHomeOfficeSettingPage(bool isHome) {
    auto page = std::make_shared<QHomeOfficeRouteSettingViewController>();
    page->setIsHomeSetting(isHome);
    QBaseNavigationController::GetInstance()->Push(page, true);
}

}  // namespace qnavi
