/*
 * Stands between the map view with its buttons and the page's model: touches and clicks are passed
 * on when the model responds, and the traffic switch and network indicator are handled here. A
 * traffic click either switches at once or ends in an alert whose answer comes back through
 * Clicked. Map request messages show the indicator and schedule its hiding. Both features keep
 * their state in the global storage, which is written before the views are asked to redraw. Queued
 * work carries a weak handle, since it may run after the delegate is gone.
 */
#include "app/commonmap/QCommonMapViewControllerDelegate.h"

#include <cstdio>
#include <memory>

#include "app/common/QNaviLiteStorage.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/commonmap/QTrafficSwitchCheck.h"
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

const NaviLogicCalls& DelegateNL() { return naviLogicCalls(); }
QMutableDictionary& Global() { return QNaviLiteStorage::getInstance()->getGlobalLiteStorage(); }

// A static inside the function is built at the first call, so the opener can be set from other
// start-up code whatever the order of initialization. It is empty until then, and callers test it
// first.
std::function<void()>& DataPageOpener() {
    static std::function<void()> f;
    return f;
}

const char* const kShowTraffic = "q_navi_show_traffic";
const char* const kFirstRealMode = "q_navi_config_first_enable_realmode";
const char* const kFirstHistoryMode = "q_navi_config_first_enable_historymode";
const char* const kNetworkHidden = "q_navi_network_view_hidden";

// A "%@" of the texts filled with one word.
std::string Fill(const char* format, const std::string& word) {
    // Replaces the first "%@" only, and a text without one comes back unchanged: "已开启%@" with
    // "历史路况" gives "已开启历史路况".
    std::string s(format);
    const size_t at = s.find("%@");
    if (at != std::string::npos) s.replace(at, 2, word);
    return s;
}

void Stat(int eventId) { QCommonMapModel::statistics()->logEventWithID(eventId); }

// The refresh of the indicator, whether or not the delegate is still
// there (a pending hide outlives it).
void RefreshNetwork(QCommonMapModelDelegate* model) {
    // Without a model a temporary plain one makes the same post, which works because
    // refreshUIViews keeps no state in the object.
    if (model)
        model->refreshUIViews(std::vector<std::string>{"QNaviNetworkView"});
    else
        QCommonMapModel().refreshUIViews(std::vector<std::string>{"QNaviNetworkView"});
}

}  // namespace

void QCommonMapViewControllerDelegate::setDataManagerPageOpener(std::function<void()> open) {
    DataPageOpener() = std::move(open);
}

void QCommonMapViewControllerDelegate::openDataManagerPage() {
    if (DataPageOpener()) DataPageOpener()();
}

// The model is borrowed, not owned, and must outlive this object, whose destructor still calls it.
// Registering hands out the address of this object, so it has to stay in place until it is
// destroyed.
QCommonMapViewControllerDelegate::QCommonMapViewControllerDelegate(QCommonMapModelDelegate* model) : _model(model) {
    registerExternalNotification();
}

QCommonMapViewControllerDelegate::~QCommonMapViewControllerDelegate() {
    // Comes first because the refresh goes through _model. It also leaves "1" in the storage, so
    // the indicator does not stay on after the page.
    hideNetworkView();
    unRegisterExternalNotification();
    // The alert holds a plain pointer to its delegate, so it must not outlive this object. An
    // alert that belongs to another delegate is left on screen.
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
    // The start of a map request. Other ids are ignored, among them 4198, the end: hiding goes by
    // time and not by the end of the request.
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
    // True means nothing stands in the way and traffic is switched now. Otherwise the check has
    // dealt with the click by a toast or an alert; the four tags tell Clicked which alert is being
    // answered.
    if (QTrafficSwitchCheck({kAlertNoNetwork, kAlertRealTimeNotice, kAlertHistoryNotice, kAlertNoData}, this))
        trafficModeChanged();
}

void QCommonMapViewControllerDelegate::trafficModeChanged() {
    // The stored flag is the state that is flipped, not the map's. A missing flag reads as off, so
    // the first click turns traffic on.
    const bool on = !Global().boolValueForKey(kShowTraffic, false);
    Global().setValue(PlistValue::Boolean(on), kShowTraffic);
    DelegateNL().mapShowTrafficMap(DelegateNL().getMapHandle(), on ? 1 : 0);
    refreshUIViews({"QNaviRoadConditionView"});
    if (on)
        qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage(
            Fill("已开启%@", QTrafficKindName(QSettingManager::sharedManager()->trafficMode())));
    Stat(on ? 2246 : 2247);
    Stat(2245);
}

void QCommonMapViewControllerDelegate::Clicked(tamor_platform::AlertView& alert, int buttonIndex) {
    switch (alert.tag()) {
        case kAlertNoNetwork:
            // Button 1 is the second button, the one that agrees; index 0 falls through to the
            // break and leaves everything as it was.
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
                // Cleared and saved after acceptance only, so a user who declines is shown the
                // notice again at the next click.
                Global().setValue(PlistValue::Boolean(false), kFirstRealMode);
                QNaviLiteStorage::getInstance()->saveGlobalLiteStorage();
            }
            break;
        case kAlertHistoryNotice:
            // This notice has a single button, so there is no index to check: closing it by that
            // button is the consent.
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
    // Stored before the refresh, so that a view redrawing on the request finds the new state.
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
            // The delegate is gone here, so neither this nor _model may be used; storage and
            // refresh are reached without them.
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
    // No base handler is called here: a long press has its meaning from the page's model alone.
    if (responds()) _model->onHandleLongPress(p);
}

void QCommonMapViewControllerDelegate::tapDetectingViewBeginTouchPoint(QTapDetectingView* view, Point p) {
    // The base handler sees every touch begin and end, even when the model refuses. If the model's
    // answer changes during a touch, the base still gets both halves of the pair; only the model's
    // hook is gated.
    QBaseMapViewDelegate::tapDetectingViewBeginTouchPoint(view, p);
    if (responds()) _model->onHandleBeginTouch();
}

void QCommonMapViewControllerDelegate::tapDetectingViewMoveTouchPoint(QTapDetectingView* view, Point p) {
    if (!responds()) return;
    // The base handler runs before the hook, so the model reacts to a move the base has already
    // handled. The fling, tilt, rotation and scale handlers keep the same order.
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
