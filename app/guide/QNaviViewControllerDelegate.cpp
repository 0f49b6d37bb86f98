/*
 * Turns events from outside the page into calls on the one guidance model or writes to the global
 * dictionary. Engine messages enter through onMsgProc, either directly or unwrapped from a
 * notification by handleNotification. Gestures and several buttons first pass ready(), which asks
 * the model whether it takes input. State that panels show, such as the network and menu hidden
 * flags, is written to the dictionary first and then a refresh of the named panel is requested.
 * Questions raised here come back through Clicked, which tells them apart by tag and button.
 * startObserving and stopObserving bracket the time in which notifications arrive.
 */
#include "app/guide/QNaviViewControllerDelegate.h"

#include "app/common/QNaviLiteStorage.h"
#include "app/common/QNaviNotifications.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/commonmap/QCommonMapViewControllerDelegate.h"
#include "app/commonmap/QTrafficSwitchCheck.h"
#include "app/guide/QNaviAlertViewManager.h"
#include "app/guide/QNaviBridge.h"
#include "app/guide/QNaviModel.h"
#include "app/guide/QNaviModelKeys.h"
#include "app/location/QNaviGuidanceFeed.h"
#include "app/settings/QSettingManager.h"
#include "app/tts/QNaviTTSPlayManager.h"
#include "app/widgets/NaviTKAlertCenter.h"
#include "logic/src/navi_logic_msg.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/plist/PlistValue.h"
#include "vi/vos/vsi/VMsg.h"

using tamor_platform::PlistValue;
using tamor_platform::Point;

namespace {

// Holds the string "0" or "1", not a boolean as the menu's hidden flag does, so each writer has to
// keep to the string form.
constexpr const char* kNetworkHidden = "q_navi_network_view_hidden";
// This key and the next are set to false and saved once the matching traffic notice has been
// answered with the button that goes on.
constexpr const char* kFirstRealMode = "q_navi_config_first_enable_realmode";
constexpr const char* kFirstHistoryMode = "q_navi_config_first_enable_historymode";
// These two names are spelled out here instead of coming from a shared constant. Observers are
// matched by name, so a changed character would end the callbacks without any error.
constexpr const char* kDidBecomeActive = "qnavi_NotificationDidBecomeActive";
constexpr const char* kWillResignActive = "qnavi_NotificationWillResignActive";

// The model is fetched anew for each call and not kept in a member. No caller tests the result for
// null, so an instance has to exist whenever an event arrives.
QNaviModel* M() { return QNaviModel::getInstance(); }
// Returns a reference, so setValue changes the shared dictionary itself. Only the two traffic
// notice answers follow their write with saveGlobalLiteStorage.
QMutableDictionary& DelegateG() { return QNaviLiteStorage::getInstance()->getGlobalLiteStorage(); }
void DelegateLog(int id) { QNaviStatisticsManager::defaultManager()->logEventWithID(id); }
void Toast(const std::string& text) { qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage(text); }
void ReleaseAlert() { QNaviAlertViewManager::getInstance()->releaseAlertView(); }
// Marks the speech player as leaving guidance, and skips this when there is no player. Each exit
// path calls it before exitNavi, so the mark is already set when the exit runs.
void LeaveNavi() {
    if (QNaviTTSPlayManager* tts = QNaviTTSPlayManager::getInstance()) tts->setLeaveNavi(true);
}

}  // namespace

// Clears the alive flag first, so a hide still waiting in the main queue does nothing. The
// observers have to go before the object does, because the map request callback holds a plain
// pointer to it.
QNaviViewControllerDelegate::~QNaviViewControllerDelegate() {
    *_alive = false;
    // Only the stored flag changes here, with no refresh, so that the dictionary isn't left saying
    // the indicator is visible after its timed hide has been cut off.
    DelegateG().setValue(PlistValue(std::string("1")), kNetworkHidden);
    stopObserving();
}

// A second call returns at once. Without the flag each notification would be registered twice, and
// one map request would then be handled twice.
void QNaviViewControllerDelegate::startObserving() {
    if (observing_) return;
    observing_ = true;
    auto& c = tamor_platform::NotificationCenter::Default();
    c.AddObserver(this, navi::kNotificationMapRequest, nullptr,
                  [this](const tamor_platform::Notification& note) { handleNotification(note); });
    // The life cycle callbacks go straight to the model and capture nothing. They are still
    // registered under this object, so that one removal call covers them too.
    c.AddObserver(this, kQNaviNotificationDidEnterBackground, nullptr,
                  [](const tamor_platform::Notification&) { M()->handleAppEnterBackground(); });
    c.AddObserver(this, kQNaviNotificationDidEnterForeground, nullptr,
                  [](const tamor_platform::Notification&) { M()->handleAppEnterForeground(); });
    c.AddObserver(this, kDidBecomeActive, nullptr,
                  [](const tamor_platform::Notification&) { M()->handleAppBecomeActive(); });
    c.AddObserver(this, kWillResignActive, nullptr,
                  [](const tamor_platform::Notification&) { M()->handleAppResignActive(); });
}

// Does nothing unless observing, so the destructor can call it after an earlier explicit stop.
// Clearing the flag lets startObserving register again.
void QNaviViewControllerDelegate::stopObserving() {
    if (!observing_) return;
    observing_ = false;
    tamor_platform::NotificationCenter::Default().RemoveObserversOf(this);
}

// Drops a notification without an object. The cast isn't checked, so whoever posts this
// notification must pass a _MsgParam_t that stays valid during the call.
void QNaviViewControllerDelegate::handleNotification(const tamor_platform::Notification& note) {
    if (!note.object) return;
    const auto* m = static_cast<const _tamor_vi::_MsgParam_t*>(note.object);
    onMsgProc(static_cast<int>(m->msgId), static_cast<int>(m->param1), static_cast<int>(m->param2));
}

// The first argument matters only for ids 4098, 4115, 4116 and 7001. For example, 4098 with 3
// reaches onHandleRerouteEnd, while 4098 with 6 matches no branch and is ignored. Unknown ids are
// dropped as well, so callers may pass on messages unfiltered.
void QNaviViewControllerDelegate::onMsgProc(int msgId, int wParam, int /*lParam*/) {
    QNaviModel* model = M();
    switch (msgId) {
        case 4098:
            if (wParam == 2)
                model->onhandleBeginYawing();
            else if (wParam == 3)
                model->onHandleRerouteEnd();
            else if (wParam == 4)
                model->onHandleNaviEnd1();
            else if (wParam == 5)
                model->onHandleNaviEnd2();
            break;
        case 4099:
            model->onHandleRoutePlanResult();
            break;
        case 4100:
        case 4112:
        case 4113:
            model->onHandleSimpleTips();
            break;
        case 4101:
        case 4102:
        case 4103:
            // The same handler serves two groups of ids: 4101 to 4103 pass false and 4109 to 4111
            // pass true.
            model->onHandleExpandRoadMap(false);
            break;
        case 4104:
        case 4105:
        case 4106:
            model->onHandleExtentSimpleTips();
            break;
        case 4107:
            model->onHandleRemainInfoUpdate();
            break;
        case 4108:
            model->onHandleCurRoadNameUpdate();
            break;
        case 4109:
        case 4110:
        case 4111:
            model->onHandleExpandRoadMap(true);
            break;
        case 4115:
            if (wParam == 4) model->onHandleStartNavi();
            break;
        case 4116:
            model->onHandleGPSChange(wParam != 0);
            break;
        case 4197:
            // This is a virtual call, so a subclass can replace what a map request start does.
            handleMapRequestStart();
            break;
        case 7001:
            switch (wParam) {
                case 0:
                    model->onHandleSaveLevelAndZoomout();
                    break;
                case 1:
                    model->onHandleRestoreLevelAndZoomin();
                    break;
                case 2:
                    model->onHandleNaviRouteUpdate();
                    break;
                case 3:
                    model->onHandleNaviCarUpdate();
                    break;
                case 4:
                case 5:
                case 6:
                case 7:
                case 8:
                case 9:
                    model->onHandleNaviNodeUpdate();
                    break;
                default:
                    break;
            }
            // The breaks above leave only the inner switch, so this one is needed to keep 7001
            // from running on into the default case.
            break;
        default:
            break;
    }
}

// Asked again for each event, since the model's answer can change between two taps.
bool QNaviViewControllerDelegate::ready() const { return M()->checkNeedToResponse(); }

// ---- gestures ---------------------------------------------------------------------------

void QNaviViewControllerDelegate::tapDetectingViewGotSingleTapAtPoint(QTapDetectingView* view, Point p) {
    if (!ready()) return;
    // The base class handles the gesture first, so the model's handler runs after the base map
    // handling. The other gestures keep this order.
    QBaseMapViewDelegate::tapDetectingViewGotSingleTapAtPoint(view, p);
    M()->onHandleSingleTap();
}

void QNaviViewControllerDelegate::tapDetectingViewGotDoubleTapAtPoint(QTapDetectingView* view, Point p) {
    if (!ready()) return;
    QBaseMapViewDelegate::tapDetectingViewGotDoubleTapAtPoint(view, p);
    M()->onHandleDoubleTap();
}

void QNaviViewControllerDelegate::tapDetectingViewGotTwoFingerTapAtPoint(QTapDetectingView* view, Point p) {
    if (!ready()) return;
    QBaseMapViewDelegate::tapDetectingViewGotTwoFingerTapAtPoint(view, p);
    M()->onHandleTwoFignerTap();
}

void QNaviViewControllerDelegate::tapDetectingViewMoveTouchPoint(QTapDetectingView* view, Point p) {
    if (!ready()) return;
    QBaseMapViewDelegate::tapDetectingViewMoveTouchPoint(view, p);
    M()->onHandleMoveTouch();
}

void QNaviViewControllerDelegate::tapDetectingViewFlyingWithSpeed(QTapDetectingView* view, Point p, float speed) {
    if (!ready()) return;
    QBaseMapViewDelegate::tapDetectingViewFlyingWithSpeed(view, p, speed);
    M()->onHandleFlying();
}

void QNaviViewControllerDelegate::tapDetectingViewScale(QTapDetectingView* view, float scale) {
    if (!ready()) return;
    QBaseMapViewDelegate::tapDetectingViewScale(view, scale);
    M()->onHandleScale(scale);
}

void QNaviViewControllerDelegate::tapDetectingViewOverlook(QTapDetectingView* view, float amount) {
    // Overlook and rotate need one condition more than the other gestures: they are also refused
    // while the status is kQNaviStatusViewAll. Scaling, moving and flying still pass in that
    // status.
    if (!ready() || M()->status() == kQNaviStatusViewAll) return;
    QBaseMapViewDelegate::tapDetectingViewOverlook(view, amount);
    M()->onHandleOverlook(amount);
}

void QNaviViewControllerDelegate::tapDetectingViewRotate(QTapDetectingView* view, float degrees) {
    if (!ready() || M()->status() == kQNaviStatusViewAll) return;
    QBaseMapViewDelegate::tapDetectingViewRotate(view, degrees);
    M()->onHandleRotate(degrees);
}

// Touch begin and end skip the ready() check. If the model stops taking input while a finger is
// down, it still gets the end that belongs to the begin it saw.
void QNaviViewControllerDelegate::tapDetectingViewBeginTouchPoint(QTapDetectingView* view, Point p) {
    QBaseMapViewDelegate::tapDetectingViewBeginTouchPoint(view, p);
    M()->onHandleBeginTouch();
}

void QNaviViewControllerDelegate::tapDetectingViewEndTouchPoint(QTapDetectingView* view, Point p) {
    QBaseMapViewDelegate::tapDetectingViewEndTouchPoint(view, p);
    M()->onHandleEndTouch();
}

void QNaviViewControllerDelegate::runDraw() { M()->refreshList({"QNaviMapScaleView"}); }

// Returns 1 whatever the base class answers.
int QNaviViewControllerDelegate::dealWithItem(const std::shared_ptr<QPickItem>& item, Point p) {
    QBaseMapViewDelegate::dealWithItem(item, p);
    return 1;
}

void QNaviViewControllerDelegate::onClickCompass() { M()->onHandleCompassClicked(); }

// ---- GPS --------------------------------------------------------------------------------

void QNaviViewControllerDelegate::updateLocationInfo(const QNaviGPSInfo& info, int type) {
    // With model type 1 every location update is dropped, including the denied notice below.
    if (M()->type() == 1) return;
    if (type == kQNaviLocationFix || type == kQNaviLocationFirstFix) {
        QNaviGuidanceFeed::TriggerGPSPosChange(info);
    } else if (type == kQNaviLocationDenied) {
        // The text asks the user to turn on GPS in the settings. Update types other than the two
        // fixes and this one are ignored.
        M()->onHandleGPSTips("请到设置中开启GPS", true);
    }
}

// ---- panels -----------------------------------------------------------------------------

void QNaviViewControllerDelegate::onZoomInButtonClicked() {
    if (ready()) M()->onHandleZoomInButtonClicked();
}
void QNaviViewControllerDelegate::onZoomOutButtonClicked() {
    if (ready()) M()->onHandleZoomOutButtonClicked();
}
void QNaviViewControllerDelegate::onITSControlButtonClicked() {
    if (ready()) M()->onHandleITSControlButtonClicked();
}
void QNaviViewControllerDelegate::onCarButtonViewClicked() {
    if (ready()) M()->onCarButtonViewClicked();
}
void QNaviViewControllerDelegate::onHUDButtonViewClicked() {
    if (ready()) M()->onHUDButtonViewClicked();
}
void QNaviViewControllerDelegate::arTohudButtonClicked() {
    if (ready()) M()->onArToHUDButtonClicked();
}
void QNaviViewControllerDelegate::onARButtonClicked() {
    if (ready()) M()->onARButtonClicked();
}
void QNaviViewControllerDelegate::onARExitButtonClicked() {
    if (ready()) M()->onARExitButtonClicked();
}
void QNaviViewControllerDelegate::onSpeedControlButtonClicked() {
    if (ready()) M()->onHandleSpeedControlButtonClicked();
}
// From here to the delayed hiding calls the events reach the model without ready(), so the model's
// handlers must cope with them in any state.
void QNaviViewControllerDelegate::onLeftBottomButtonClicked() { M()->onHandleBottomLeftButtonClicked(); }
void QNaviViewControllerDelegate::onMiddleBottomButtonClicked() { M()->onHandleBottomMiddleButtonClicked(); }
void QNaviViewControllerDelegate::onRightBottomButtonClicked() { M()->onHandleRightBottomButtonClicked(); }
void QNaviViewControllerDelegate::onExpandRoadViewClicked() { M()->onHandleExpandRoadViewClicked(); }
void QNaviViewControllerDelegate::onExpandRoadViewHidenChange() { M()->onExpandRoadViewHidenChange(); }
void QNaviViewControllerDelegate::onSummaryViewClicked() { M()->onHandleSummaryViewClicked(); }
void QNaviViewControllerDelegate::onMBNoticeTipsViewClicked() { M()->onHandleMBNoticeTipsViewClicked(); }
void QNaviViewControllerDelegate::onTurnAroundIconViewClicked() { M()->onTurnAroundIconViewClicked(); }
void QNaviViewControllerDelegate::cancelDelayExecuteWhenTouchBegin() { M()->cancelAutoHideViews(); }
void QNaviViewControllerDelegate::restartDealyExecuteWhenTouchEnd() { M()->autoHideViewsLater(); }

void QNaviViewControllerDelegate::onMBNoticeTipsViewCloseClicked() {
    // Closing the notice only raises a question. This object is passed as the one to answer, and
    // Clicked leaves guidance on tag 11 with button 1.
    QNaviAlertViewManager::getInstance()->activeUIAlertView(11, this);
}

// ---- traffic ----------------------------------------------------------------------------

void QNaviViewControllerDelegate::onTrafficButtonClicked() {
    if (!ready()) return;
    // On true the mode changes at once. On false nothing more happens here; Clicked carries on
    // from the answer to whichever of the four alerts was raised, and may call trafficModeChange
    // itself.
    if (QTrafficSwitchCheck({kAlertNoNetwork, kAlertRealTimeNotice, kAlertHistoryNotice, kAlertNoData}, this))
        trafficModeChange();
}

void QNaviViewControllerDelegate::trafficModeChange() {
    // The model switches first, so the road condition panel is refreshed against the new state.
    M()->onHandleTrafficButtonClicked();
    M()->refreshList({"QNaviRoadConditionView"});
}

// ---- menu -------------------------------------------------------------------------------

void QNaviViewControllerDelegate::onMenuButtonClicked(int tag) {
    QNaviModel* m = M();
    m->autoHideViewsLater();
    // Tags 0 to 3 are the known items. Any other tag skips this block but still closes the menu
    // below.
    if (tag >= kMenuEditRoute && tag <= kMenuSetting) {
        if (!ready()) {
            showAutoHideTips(kQNaviNotReadyText);
        } else if (tag == kMenuEditRoute) {
            DelegateLog(1862);
            // Pending delayed actions are cancelled before another page is opened, so they don't
            // fire once this one has been left. The detail and setting items do the same.
            prehandleLeaveNaviPage();
            QNaviBridge::getInstance().gotoRoutePlanPage();
        } else if (tag == kMenuRouteDetail) {
            DelegateLog(1860);
            prehandleLeaveNaviPage();
            QNaviBridge::getInstance().gotoDetailPage();
        } else if (tag == kMenuBackRoute) {
            DelegateLog(1863);
            // Nothing is cancelled here because the page stays. The route back is requested only
            // when Clicked gets tag 4 with button 1.
            QNaviAlertViewManager::getInstance()->activeUIAlertView(4, this);
        } else {
            DelegateLog(1865);
            prehandleLeaveNaviPage();
            QNaviBridge::getInstance().gotoSettingPage();
        }
    }
    // Reached by every path, including the not ready toast, so one tap always closes the menu.
    DelegateG().setValue(PlistValue::Boolean(true), kQNaviMenuHidden);
    m->refreshList({"QNaviMenuView"});
}

// ---- alerts -----------------------------------------------------------------------------

void QNaviViewControllerDelegate::Clicked(tamor_platform::AlertView& alert, int buttonIndex) {
    // Tag and button are tested as a pair, and a pair without a branch of its own falls to the
    // last else. Tag 4 with button 0, for example, just releases the alert.
    const int tag = alert.tag();
    QNaviModel* m = M();
    if (tag == 4 && buttonIndex == 1) {
        ReleaseAlert();
        // The status is read when the answer comes, not when the question was asked, so a
        // calculation begun in between gives a toast instead of a second request.
        if (m->status() == kQNaviStatusCalc)
            Toast(kQNaviCalculatingText);
        else
            m->getBackRoute();
    } else if (tag == 6 && buttonIndex == 1) {
        DelegateLog(1869);
        ReleaseAlert();
        LeaveNavi();
        QNaviBridge::getInstance().exitNavi();
    } else if (tag == 6 && buttonIndex == 0) {
        DelegateLog(1870);
        ReleaseAlert();
    } else if (tag == 7 && buttonIndex == 1) {
        DelegateLog(1739);
        ReleaseAlert();
        LeaveNavi();
        QNaviBridge::getInstance().exitNavi();
    } else if (tag == 11 && buttonIndex == 1) {
        ReleaseAlert();
        LeaveNavi();
        // Leaves through the model, where tags 6 and 7 leave through the bridge.
        m->exitNavi();
    } else if (tag == kAlertNoNetwork && buttonIndex == 1) {
        // The mode is stored before the button handler is run again, so ready() and the traffic
        // check are repeated with mode 1 in place and may raise a different alert.
        QSettingManager::sharedManager()->setTrafficMode(1);
        onTrafficButtonClicked();
    } else if (tag == kAlertRealTimeNotice && buttonIndex == 1) {
        DelegateG().setValue(PlistValue::Boolean(false), kFirstRealMode);
        // Saved at once, so that the answer outlasts the process and not just the page.
        QNaviLiteStorage::getInstance()->saveGlobalLiteStorage();
        trafficModeChange();
    } else if (tag == kAlertHistoryNotice && buttonIndex == 0) {
        DelegateG().setValue(PlistValue::Boolean(false), kFirstHistoryMode);
        QNaviLiteStorage::getInstance()->saveGlobalLiteStorage();
        trafficModeChange();
        ReleaseAlert();
    } else if (tag == kAlertNoData && buttonIndex == 1) {
        QCommonMapViewControllerDelegate::openDataManagerPage();
    } else {
        ReleaseAlert();
    }
}

// ---- other operations -------------------------------------------------------------------

void QNaviViewControllerDelegate::showAutoHideTips(const std::string& text) { Toast(text); }

void QNaviViewControllerDelegate::clearAllExtendTipsInfo() {
    // Stores an empty array instead of removing the key, so a reader still finds an array there.
    DelegateG().setValue(PlistValue(PlistValue::Array{}), kQNaviExtendTipsArray);
}

void QNaviViewControllerDelegate::prehandleLeaveNaviPage() { M()->cancelAllDelayExecute(); }

void QNaviViewControllerDelegate::handleMapRequestStart() {
    // The flag is stored before the refresh, so the refresh runs with the new value in place. The
    // hide is scheduled last.
    DelegateG().setValue(PlistValue(std::string("0")), kNetworkHidden);
    refreshNetworkView();
    DelegateLog(2206);
    hideNetworkViewLatter();
}

void QNaviViewControllerDelegate::refreshNetworkView() { M()->refreshList({"QNaviNetworkView"}); }

void QNaviViewControllerDelegate::hideNetworkView() {
    DelegateG().setValue(PlistValue(std::string("1")), kNetworkHidden);
    refreshNetworkView();
}

// Timers aren't merged or restarted. With requests at 0 and 3000, hides run at 5000 and 8000, so
// the first one already hides the indicator 2000 after the second request.
void QNaviViewControllerDelegate::hideNetworkViewLatter() {
    // Each start schedules its own hide; the delegate lives with the page,
    // which lives for the process, but a test's may go first.
    tamor_platform::MainQueue::AsyncAfter(5000, [alive = std::weak_ptr<bool>(_alive), this] {
        // The weak pointer doesn't keep the flag alive, so a failed lock means that the delegate
        // is gone. The captured this may be used only after both tests pass.
        if (auto a = alive.lock(); a && *a) hideNetworkView();
    });
}
