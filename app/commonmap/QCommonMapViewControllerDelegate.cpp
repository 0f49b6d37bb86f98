#include "app/commonmap/QCommonMapViewControllerDelegate.h"

#include <cstdio>
#include <memory>

#include "app/common/QNaviLiteStorage.h"
#include "app/common/QNaviStatisticsManager.h"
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
#include "logic/src/navi_logic_msg.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/plist/PlistValue.h"
#include "vi/vos/vsi/VMsg.h"

using tamor_platform::PlistValue;
using tamor_platform::Point;

namespace {

const NaviLogicCalls& NL() { return naviLogicCalls(); }
QMutableDictionary& Global() { return QNaviLiteStorage::getInstance()->getGlobalLiteStorage(); }

std::function<void()>& DataPageOpener() {
    static std::function<void()> f;
    return f;
}

const char* const kShowTraffic = "q_navi_show_traffic";
const char* const kFirstRealMode = "q_navi_config_first_enable_realmode";
const char* const kFirstHistoryMode = "q_navi_config_first_enable_historymode";
const char* const kNetworkHidden = "q_navi_network_view_hidden";

std::string TrafficKindName(int kind) { return kind != 0 ? "历史路况" : "实时路况"; }

// A "%@" of the texts filled with one word.
std::string Fill(const char* format, const std::string& word) {
    std::string s(format);
    const size_t at = s.find("%@");
    if (at != std::string::npos) s.replace(at, 2, word);
    return s;
}

void Stat(int eventId) { QCommonMapModel::statistics()->logEventWithID(eventId); }

// The refresh of the indicator, whether or not the delegate is still
// there (a pending hide outlives it).
void RefreshNetwork(QCommonMapModelDelegate* model) {
    if (model)
        model->refreshUIViews(std::vector<std::string>{"QNaviNetworkView"});
    else
        QCommonMapModel().refreshUIViews(std::vector<std::string>{"QNaviNetworkView"});
}

}  // namespace

void QCommonMapViewControllerDelegate::setDataManagerPageOpener(std::function<void()> open) {
    DataPageOpener() = std::move(open);
}

QCommonMapViewControllerDelegate::QCommonMapViewControllerDelegate(QCommonMapModelDelegate* model) : _model(model) {
    registerExternalNotification();
}

QCommonMapViewControllerDelegate::~QCommonMapViewControllerDelegate() {
    hideNetworkView();
    unRegisterExternalNotification();
    if (qnavi::QAlertViewManager::getInstance()->alertView() &&
        qnavi::QAlertViewManager::getInstance()->alertView()->delegate == this)
        qnavi::QAlertViewManager::getInstance()->dismiss();
    _model = nullptr;
}

void QCommonMapViewControllerDelegate::registerExternalNotification() {
    tamor_platform::NotificationCenter::Default().AddObserver(
        this, navi::kNotificationMapRequest, nullptr,
        [this](const tamor_platform::Notification& n) { handleNotification(n); });
}

void QCommonMapViewControllerDelegate::unRegisterExternalNotification() {
    tamor_platform::NotificationCenter::Default().RemoveObserversOf(this);
}

void QCommonMapViewControllerDelegate::handleNotification(const tamor_platform::Notification& note) {
    if (!note.object) return;
    const auto* m = static_cast<const _tamor_vi::_MsgParam_t*>(note.object);
    if (m->msgId == 4197) handleMapRequestStart();
}

void QCommonMapViewControllerDelegate::refreshUIViews(const std::vector<std::string>& names) {
    if (_model) _model->refreshUIViews(names);
}

// ---- buttons

void QCommonMapViewControllerDelegate::onZoomInButtonClicked() {
    if (responds()) _model->onHandleZoomInButtonClicked();
}

void QCommonMapViewControllerDelegate::onZoomOutButtonClicked() {
    if (responds()) _model->onHandleZoomOutButtonClicked();
}

void QCommonMapViewControllerDelegate::onMapLocationButtonViewClicked() {
    if (responds()) _model->onMapLocationButtonViewClicked();
}

void QCommonMapViewControllerDelegate::onClickCompass() {
    if (responds()) _model->onHandleCompassClicked();
}

void QCommonMapViewControllerDelegate::runDraw() {
    if (_model) _model->refreshUIViews(std::vector<std::string>{"QNaviMapScaleView", "QNaviZoomInOutView"});
}

// ---- traffic

void QCommonMapViewControllerDelegate::onTrafficButtonClicked() {
    void* map = NL().getMapHandle();
    _tamor_framework::CMapStatus status;
    if (!NL().mapGetMapStatus(map, &status)) {
        qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage(std::string("地图状态获取失败"));
        return;
    }
    const bool on = Global().boolValueForKey(kShowTraffic, false);
    const int kind = QSettingManager::sharedManager()->trafficMode();
    const bool notice = Global().boolValueForKey(kind != 0 ? kFirstHistoryMode : kFirstRealMode, true);
    if (!on) {
        // The district under the map centre.
        double lon = 0, lat = 0;
        navi::NE_CoordTransform("wz09mc", "gcj02ll", status._CenterPt.x, status._CenterPt.y, &lon, &lat);
        QNaviRoutePlanNode node;
        node.pos = std::make_shared<QNaviPoint>(lon, lat);
        const std::shared_ptr<QMSearchDistrictInfo> district =
            QNaviRoutePlanManager::getInstance()->getDistictByNode(&node);
        const int cityId = district ? district->nCityID : 0;
        const int provinceId = district ? district->nProviceID : 0;
        // Without the package's city list no city counts as supported.
        const QCityPickerModel* cities = QCityPickerModel::getInstance();
        if (!cities || !cities->hasOffRoadData(cityId)) {
            qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage(
                Fill("抱歉，当前城市暂未开通%@", TrafficKindName(kind)));
            return;
        }
        qnavi::QAlertViewManager* alerts = qnavi::QAlertViewManager::getInstance();
        if (kind == 0) {
            if (!QNaviOfflineNetworkManager::getInstance()->IsNetReachable()) {
                const std::string yes = "是";
                alerts->showAlertViewWithTag(kAlertNoNetwork, "网络不可用", "是否切换到历史路况？", this, "否", &yes);
                return;
            }
            if (notice) {
                const std::string ok = "知道了,不再提醒";
                alerts->showAlertViewWithTag(kAlertRealTimeNotice, "提示",
                                             "实时路况信息需要联网获取,这将会产生一定的流量", this, "取消", &ok);
                return;
            }
        } else if (kind == 1) {
            if (!QNaviSearchHelper::getInstance()->checkDataReady(provinceId)) {
                const std::string download = "下载";
                alerts->showAlertViewWithTag(kAlertNoData, "数据缺失提示",
                                             "未下载当前城市离线数据，历史路况不可用，是否下载？", this, "取消",
                                             &download);
                return;
            }
            if (notice) {
                alerts->showAlertViewWithTag(
                    kAlertHistoryNotice, "提示",
                    "历史路况是根据道路之前路况信息进行的预测,路况信息可能存在一定误差,仅供参考。", this,
                    "知道了,不再提醒", nullptr);
                return;
            }
        }
    }
    trafficModeChanged();
}

void QCommonMapViewControllerDelegate::trafficModeChanged() {
    const bool on = !Global().boolValueForKey(kShowTraffic, false);
    Global().setValue(PlistValue::Boolean(on), kShowTraffic);
    NL().mapShowTrafficMap(NL().getMapHandle(), on ? 1 : 0);
    refreshUIViews({"QNaviRoadConditionView"});
    if (on)
        qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage(
            Fill("已开启%@", TrafficKindName(QSettingManager::sharedManager()->trafficMode())));
    Stat(on ? 2246 : 2247);
    Stat(2245);
}

void QCommonMapViewControllerDelegate::Clicked(tamor_platform::AlertView& alert, int buttonIndex) {
    switch (alert.tag()) {
        case kAlertNoNetwork:
            if (buttonIndex == 1) {
                QSettingManager::sharedManager()->setTrafficMode(1);
                // The alert is going; the checks run once it has.
                tamor_platform::MainQueue::Async([alive = std::weak_ptr<bool>(_alive), this] {
                    if (alive.lock()) onTrafficButtonClicked();
                });
            }
            break;
        case kAlertRealTimeNotice:
            if (buttonIndex == 1) {
                trafficModeChanged();
                Global().setValue(PlistValue::Boolean(false), kFirstRealMode);
                QNaviLiteStorage::getInstance()->saveGlobalLiteStorage();
            }
            break;
        case kAlertHistoryNotice:
            trafficModeChanged();
            Global().setValue(PlistValue::Boolean(false), kFirstHistoryMode);
            QNaviLiteStorage::getInstance()->saveGlobalLiteStorage();
            break;
        case kAlertNoData:
            if (buttonIndex == 1 && DataPageOpener()) DataPageOpener()();
            break;
        default:
            break;
    }
}

// ---- network indicator

void QCommonMapViewControllerDelegate::handleMapRequestStart() {
    Global().setValue(std::string("0"), kNetworkHidden);
    refreshNetworkView();
    Stat(2206);
    hideNetworkViewLatter();
}

void QCommonMapViewControllerDelegate::refreshNetworkView() { RefreshNetwork(_model); }

void QCommonMapViewControllerDelegate::hideNetworkView() {
    Global().setValue(std::string("1"), kNetworkHidden);
    refreshNetworkView();
}

void QCommonMapViewControllerDelegate::hideNetworkViewLatter() {
    // Every start schedules its own hide, never cancelled. It outlives the
    // delegate when need be: hiding needs nothing of it.
    tamor_platform::MainQueue::AsyncAfter(5000, [alive = std::weak_ptr<bool>(_alive), this] {
        if (alive.lock()) {
            hideNetworkView();
        } else {
            Global().setValue(std::string("1"), kNetworkHidden);
            RefreshNetwork(nullptr);
        }
    });
}

// ---- touches

void QCommonMapViewControllerDelegate::tapDetectingViewGotSingleTapAtPoint(QTapDetectingView* view, Point p) {
    if (!responds()) return;
    QBaseMapViewDelegate::tapDetectingViewGotSingleTapAtPoint(view, p);
    if (_model) _model->onHandleSingleTap();
}

void QCommonMapViewControllerDelegate::tapDetectingViewGotDoubleTapAtPoint(QTapDetectingView* view, Point p) {
    if (!responds()) return;
    QBaseMapViewDelegate::tapDetectingViewGotDoubleTapAtPoint(view, p);
    _model->onHandleDoubleTap();
}

void QCommonMapViewControllerDelegate::tapDetectingViewGotTwoFingerTapAtPoint(QTapDetectingView* view, Point p) {
    if (!responds()) return;
    QBaseMapViewDelegate::tapDetectingViewGotTwoFingerTapAtPoint(view, p);
    _model->onHandleTwoFignerTap();
}

void QCommonMapViewControllerDelegate::tapDetectingViewGotLongPress(QTapDetectingView*, Point p) {
    if (responds()) _model->onHandleLongPress(p);
}

void QCommonMapViewControllerDelegate::tapDetectingViewBeginTouchPoint(QTapDetectingView* view, Point p) {
    QBaseMapViewDelegate::tapDetectingViewBeginTouchPoint(view, p);
    if (responds()) _model->onHandleBeginTouch();
}

void QCommonMapViewControllerDelegate::tapDetectingViewMoveTouchPoint(QTapDetectingView* view, Point p) {
    if (!responds()) return;
    QBaseMapViewDelegate::tapDetectingViewMoveTouchPoint(view, p);
    _model->onHandleMoveTouch();
}

void QCommonMapViewControllerDelegate::tapDetectingViewEndTouchPoint(QTapDetectingView* view, Point p) {
    QBaseMapViewDelegate::tapDetectingViewEndTouchPoint(view, p);
    if (responds()) _model->onHandleEndTouch();
}

void QCommonMapViewControllerDelegate::tapDetectingViewFlyingWithSpeed(QTapDetectingView* view, Point p, float speed) {
    if (!responds()) return;
    QBaseMapViewDelegate::tapDetectingViewFlyingWithSpeed(view, p, speed);
    _model->onHandleFlying();
}

void QCommonMapViewControllerDelegate::tapDetectingViewOverlook(QTapDetectingView* view, float amount) {
    if (!responds()) return;
    QBaseMapViewDelegate::tapDetectingViewOverlook(view, amount);
    _model->onHandleOverlook(amount);
}

void QCommonMapViewControllerDelegate::tapDetectingViewRotate(QTapDetectingView* view, float degrees) {
    if (!responds()) return;
    QBaseMapViewDelegate::tapDetectingViewRotate(view, degrees);
    _model->onHandleRotate(degrees);
}

void QCommonMapViewControllerDelegate::tapDetectingViewScale(QTapDetectingView* view, float scale) {
    if (!responds()) return;
    QBaseMapViewDelegate::tapDetectingViewScale(view, scale);
    _model->onHandleScale(scale);
}
