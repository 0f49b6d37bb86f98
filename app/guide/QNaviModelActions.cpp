// What the driver does on the guidance page: the panels' buttons, the map
// gestures the page's delegate lets through, and the page's and the
// application's life cycle, each with its usage event.
#include <cmath>
#include <cstdint>
#include <string>

#include "app/common/QNaviLiteStorage.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/common/QNaviStyle.h"
#include "app/guide/QNaviAlertViewManager.h"
#include "app/guide/QNaviModel.h"
#include "app/guide/QNaviModelKeys.h"
#include "app/location/QNaviLocationManager.h"
#include "app/logiccalls/NaviLogicCalls.h"
#include "app/mapview/QMapView.h"
#include "app/navi/QNaviDayNightTimer.h"
#include "app/routeplan/QNaviRoutePlanManager.h"
#include "app/settings/QSettingManager.h"
#include "app/widgets/NaviTKAlertCenter.h"
#include "platform/ui/Window.h"
#include "vi/vos/vbase/VString.h"

using tamor_platform::PlistValue;

namespace {

constexpr int kActionsStyleDay = 2, kActionsStyleNight = 3;
constexpr unsigned kZoomAnimationMs = 300;
constexpr int kActionsLayerNaviNode = 8, kActionsLayerNaviRoute = 10, kLayerNaviSpecial = 13, kLayerLocation = 14,
              kActionsLayerGuideLine = 15;
constexpr const char* kShowTraffic = "q_navi_show_traffic";
constexpr const char* kDayNight = "q_navi_config_daynight";
constexpr const char* kGpsOffText = "请到设置中开启GPS";

// Every helper below fetches the store, the guidance handle and the map handle anew at each use;
// none is kept in a variable that could outlive its owner.
QMutableDictionary& G() { return QNaviLiteStorage::getInstance()->getGlobalLiteStorage(); }
const NaviLogicCalls& ActionsNL() { return naviLogicCalls(); }
void* ActionsGuidance() { return ActionsNL().getGuidanceHandle(); }
void* ActionsMap() { return ActionsNL().getMapHandle(); }
void Log(int id) { QNaviStatisticsManager::defaultManager()->logEventWithID(id); }
void Log(int id, const std::string& label) { QNaviStatisticsManager::defaultManager()->logEventWithID(id, label); }

// The following state the overview and browsing return to.
int StoredFollowing() {
    // A missing key counts as 3D, and a stored value other than 6 gives 5, so callers get a
    // following state whatever the store holds. A stored 4, for example, returns 5.
    return G().intValueForKey(kQNaviStatusBeforeViewAll, kQNaviStatus3D) == kQNaviStatus3D ? 6 : 5;
}

// The flag belongs to the whole application, not to one panel. The handlers that open the head-up
// display or the AR view set it so that the screen does not lock while the driver only watches.
void KeepScreenOn() { tamor_platform::Application::Shared().idleTimerDisabled = true; }

void ApplyStyle() {
    ActionsNL().mapSetStyleMode(ActionsMap(), QNaviStyle::isNightMode() ? kActionsStyleNight : kActionsStyleDay);
}

// Ends a timed AR visit: its whole seconds, measured over the wrapping
// 32-bit tick.
void EndArVisit() {
    const int64_t start = QNaviModel::arStartTick();
    // A negative start means no visit is being timed, so a second call for the same visit logs
    // nothing.
    if (start < 0) return;
    // Unsigned subtraction stays right across the wrap of the tick: a start of 4294967000 and a
    // present tick of 704 give 1000 ms.
    const uint32_t ms = _tamor_vi::VGetTickCount() - static_cast<uint32_t>(start);
    // Integer division drops the part of a second but the result stays in milliseconds: 12345
    // becomes 12000.
    QNaviStatisticsManager::defaultManager()->logEventWithDurationTime(2214, std::nullopt, ms / 1000 * 1000UL);
    QNaviModel::setArStartTick(-1);
}

}  // namespace

float QNaviModel::zoomLevel(float level, bool in) {
    // The step is taken from the whole level below, so 15.7 goes to 16 when zooming in and to 14
    // when zooming out. The clamp follows the step: 19.4 zoomed in gives 20, then 19.
    float next = std::floor(level) + (in ? 1 : -1);
    if (next < 3) next = 3;
    if (next > 19) next = 19;
    return next;
}

// ---- buttons ----------------------------------------------------------------------------

void QNaviModel::onCarButtonViewClicked() {
    // A hide still pending from an earlier action must not fire while this press is handled; the
    // last line starts a fresh delay.
    cancelAutoHideViews();
    if (type_ == 0) {
        Log(1846);
        // Stays -1 in the exit, calculating and ready states, where the press changes no state and
        // only the panels are refreshed.
        int next = -1;
        if (status_ == kQNaviStatusViewAll || status_ == kQNaviStatusMap)
            next = StoredFollowing();
        else if (status_ == kQNaviStatus2D)
            next = kQNaviStatus3D;
        else if (status_ == kQNaviStatus3D)
            next = kQNaviStatus2D;
        if (next >= 0) {
            Log(next == kQNaviStatus3D ? 1849 : 1847);
            setStatus(next);
        }
        refreshList({"QNaviCarButtonView", "QNaviITSControlView"});
    }
    autoHideViewsLater();
}

void QNaviModel::onHandleCompassClicked() {
    // Unlike the car button this works for both types, which differ only in the event logged. From
    // the overview or browsing it goes to the stored following state; between 2D and 3D it
    // toggles.
    if (status_ >= kQNaviStatusViewAll && status_ <= kQNaviStatus3D) {
        int next = status_ == kQNaviStatus2D   ? kQNaviStatus3D
                   : status_ == kQNaviStatus3D ? kQNaviStatus2D
                                               : StoredFollowing();
        Log(type_ == 1 ? 1745 : 1850, next == kQNaviStatus3D ? "3d" : "2d");
        setStatus(next);
    }
    refreshList({"QNaviCarButtonView", "QNaviITSControlView"});
}

void QNaviModel::onHandleITSControlButtonClicked() {
    if (status_ == kQNaviStatusMap || status_ == kQNaviStatus2D || status_ == kQNaviStatus3D) {
        Log(1871, "open");
        setStatus(kQNaviStatusViewAll);
    } else if (status_ == kQNaviStatusViewAll) {
        Log(1871, "close");
        // Closing goes to the stored following state, not to the state the overview was opened
        // from: an overview opened while browsing ends in 2D or 3D.
        setStatus(StoredFollowing());
    }
    refreshList({"QNaviCarButtonView", "QNaviITSControlView"});
    autoHideViewsLater();
}

namespace {
// Shared by both zoom buttons. The pending camera return is cancelled before the map moves, so
// that it cannot pull the camera away during the animation, and is requested again afterwards.
void Zoom(QNaviModel& m, bool in) {
    Log(in ? 1854 : 1855);
    m.cancelAutoReturnToCarPosition();
    m.cancelAutoHideViews();
    _tamor_framework::CMapStatus s;
    // The current status is read whole and only its level replaced, so centre, rotation and tilt
    // are carried over unchanged.
    ActionsNL().mapGetMapStatus(ActionsMap(), &s);
    s._Level = QNaviModel::zoomLevel(s._Level, in);
    ActionsNL().mapAnimateToMapStatus(ActionsMap(), s, kZoomAnimationMs);
    // AnimateStatus is private and out of reach of this free function, so the observer is told
    // here; without this call a trace would miss button zooms.
    if (m.cameraObserver) m.cameraObserver(s);
    // In the overview the return to the fitted route is restarted and the level is not saved, so a
    // zoom made there does not replace the user's own level.
    if (m.status() == kQNaviStatusViewAll) {
        m.cancelAutoReturnViewAll();
        m.autoReturnViewAllLater();
    } else {
        m.autoSaveUsersMapLevelLater();
        m.autoReturnToCarPositionLater();
    }
    m.autoRefeshZoomInoutButtonsLater();
    m.autoUpdateNaviRouteNodeLayerLater(false);
    m.autoHideViewsLater();
}
}  // namespace

void QNaviModel::onHandleZoomInButtonClicked() { Zoom(*this, true); }
void QNaviModel::onHandleZoomOutButtonClicked() { Zoom(*this, false); }

void QNaviModel::onHandleTrafficButtonClicked() {
    // A missing key counts as off, so the very first press turns traffic on.
    const bool on = !G().boolValueForKey(kShowTraffic, false);
    G().setValue(PlistValue::Boolean(on), kShowTraffic);
    ActionsNL().mapShowTrafficMap(ActionsMap(), on ? 1 : 0);
    if (on)
        qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage(
            std::string("已开启") + (QSettingManager::sharedManager()->trafficMode() == 1 ? "历史路况" : "实时路况"));
    Log(on ? 2211 : 2212);
    Log(2210);
    autoHideViewsLater();
}

void QNaviModel::onHandleSpeedControlButtonClicked() {
    cancelAutoHideViews();
    int k = G().intValueForKey(kQNaviSpeedControlType, 1);
    // Brings a stored value outside the range back to 1..3 before stepping: 7 becomes 3, and the
    // next step is then 1.
    k = k < 1 ? 1 : k > 3 ? 3 : k;
    const int next = k == 3 ? 1 : k + 1;
    G().setValue(PlistValue::Integer(next), kQNaviSpeedControlType);
    // The engine is given a change, not a speed. One round passes +20 (1 to 2), +20 (2 to 3) and
    // -40 (3 to 1), which sum to zero; a new step must keep that balance.
    ActionsNL().guidanceChangeDemoSpeed(ActionsGuidance(), next > k ? 20 : -40);
    refreshOne("QNaviSpeedControlView");
    autoHideViewsLater();
    Log(1740, "x" + std::to_string(next));
}

void QNaviModel::onHUDButtonViewClicked() {
    cancelAutoHideViews();
    KeepScreenOn();
    G().setValue(PlistValue::Boolean(false), kQNaviHudViewHidden);
    refreshList({"QNaviHeadUpDisplayView"});
    QMapView::getInstance()->setIsBackground(true);
    QMapView::getInstance()->stopAnimation();
    Log(1872);
    autoHideViewsLater();
}

void QNaviModel::onARButtonClicked() {
    Log(2213);
    cancelAutoHideViews();
    KeepScreenOn();
    // Both flags are written before the one refresh, so the panels redraw with the head-up display
    // hidden and the AR view shown, never from a half-made switch.
    G().setValue(PlistValue::Boolean(true), kQNaviHudViewHidden);
    G().setValue(PlistValue::Boolean(false), kQNaviArViewHidden);
    refreshList({"QNaviARView", "QNaviHeadUpDisplayView"});
    autoHideViewsLater();
    setArStartTick(_tamor_vi::VGetTickCount());
}

void QNaviModel::onArToHUDButtonClicked() {
    // Closes the timing first and resets the tick, so an AR exit reported after this switch does
    // not log the visit twice.
    EndArVisit();
    KeepScreenOn();
    G().setValue(PlistValue::Boolean(false), kQNaviHudViewHidden);
    G().setValue(PlistValue::Boolean(true), kQNaviArViewHidden);
    refreshList({"QNaviHeadUpDisplayView", "QNaviARView"});
    autoHideViewsLater();
}

void QNaviModel::onARExitButtonClicked() { EndArVisit(); }

void QNaviModel::onHandleBottomLeftButtonClicked() {
    // The menu is closed before the alert goes up. Guidance is not ended here; this handler only
    // asks for the alert, kind 7 for type 1 and kind 6 otherwise.
    G().setValue(PlistValue(std::string("1")), kQNaviMenuHidden);
    refreshOne("QNaviMenuView");
    const int kind = type_ == 1 ? 7 : 6;
    if (showNaviAlertView)
        showNaviAlertView(kind);
    else
        QNaviAlertViewManager::getInstance()->activeUIAlertView(kind, nullptr);
    autoHideViewsLater();
}

void QNaviModel::onHandleRightBottomButtonClicked() {
    cancelAutoHideViews();
    if (type_ == 1) {
        if (status_ == kQNaviStatusViewAll || status_ == kQNaviStatus2D || status_ == kQNaviStatus3D) {
            if (!IsGuidancePaused()) {
                Log(1737);
                pauseNavi();
                // Marks the pause as the driver's own, which keeps handleAppBecomeActive from
                // resuming it. The resume branch clears the mark again.
                G().setValue(PlistValue::Boolean(true), kQNaviDemoUserPause);
            } else {
                Log(1738);
                resumeNavi();
                G().setValue(PlistValue::Boolean(false), kQNaviDemoUserPause);
            }
        }
        refreshOne("QNaviBottomView");
    } else {
        Log(1859);
        const bool hidden = G().boolValueForKey(kQNaviMenuHidden, true);
        G().setValue(PlistValue(std::string(hidden ? "0" : "1")), kQNaviMenuHidden);
        // Runs whether the press opens or closes the menu: a junction view that is showing gives
        // way in both cases.
        if (!G().boolValueForKey(kQNaviExpandHidden, true)) {
            G().setValue(PlistValue(std::string("1")), kQNaviExpandSetToHidden);
            G().setValue(PlistValue(std::string("1")), kQNaviExpandHidden);
            refreshOne("QNaviExpandRoadView");
        }
        refreshOne("QNaviMenuView");
    }
    autoHideViewsLater();
}

void QNaviModel::onHandleSummaryViewClicked() {
    ActionsNL().guidanceSelectRoute(ActionsGuidance(), QNaviRoutePlanManager::getInstance()->getCurRoutePlanMode());
}

// ---- gestures ---------------------------------------------------------------------------

void QNaviModel::onHandleBeginTouch() {
    // While a finger is down no delayed action may move the camera or hide panels. The later
    // gesture handlers end in commonDelayExcuteAfterTapAction.
    cancelAutoReturnToCarPosition();
    cancelAutoReturnViewAll();
    cancelAutoHideViews();
    G().setValue(PlistValue(std::string("1")), kQNaviMenuHidden);
    showNaviViews();
    refreshList(
        {"QNaviITSControlView", "QNaviZoomInOutView", "QNaviBottomView", "QNaviCarButtonView", "QNaviMenuView"});
}

void QNaviModel::onHandleMoveTouch() {
    if (type_ == 0) {
        // Only the following states drop to browsing, so the further move events of the same drag
        // find Map and change nothing. A drag in the overview leaves the state alone.
        if (status_ == kQNaviStatus2D || status_ == kQNaviStatus3D) {
            setStatus(kQNaviStatusMap);
            refreshOne("QNaviCarButtonView");
        }
    } else if (!IsGuidancePaused()) {
        pauseNavi();
        G().setValue(PlistValue::Boolean(true), kQNaviDemoUserPause);
        refreshOne("QNaviBottomView");
    }
    commonDelayExcuteAfterTapAction();
}

void QNaviModel::onHandleFlying() { onHandleMoveTouch(); }

namespace {
// Turning or tilting by hand ends the following of type 0, as a drag does, but for the other type
// it does not pause guidance.
void TurnOrTilt(QNaviModel& m) {
    if (m.type() == 0 && (m.status() == kQNaviStatus2D || m.status() == kQNaviStatus3D)) {
        m.setStatus(kQNaviStatusMap);
        m.refreshOne("QNaviCarButtonView");
    }
    m.commonDelayExcuteAfterTapAction();
}

// Zooming by gesture keeps the state, so following goes on at the new level; that level is saved
// later except in the overview.
void ZoomGesture(QNaviModel& m) {
    if (m.status() != kQNaviStatusViewAll) m.autoSaveUsersMapLevelLater();
    m.autoRefeshZoomInoutButtonsLater();
    m.autoUpdateNaviRouteNodeLayerLater(false);
    m.commonDelayExcuteAfterTapAction();
}
}  // namespace

void QNaviModel::onHandleOverlook(float) { TurnOrTilt(*this); }
void QNaviModel::onHandleRotate(float) { TurnOrTilt(*this); }
void QNaviModel::onHandleDoubleTap() { ZoomGesture(*this); }
void QNaviModel::onHandleTwoFignerTap() { ZoomGesture(*this); }
void QNaviModel::onHandleScale(float) { ZoomGesture(*this); }
void QNaviModel::onHandleEndTouch() { commonDelayExcuteAfterTapAction(); }

// ---- life cycle -------------------------------------------------------------------------

void QNaviModel::handleBeforeEnterNaviPage() {
    // Only the value 0, also taken when the key is missing, starts the timer; with another setting
    // the style is applied once below.
    if (G().intValueForKey(kDayNight, 0) == 0) QNaviDayNightTimer::getInstance()->startDayNightTimer();
    ApplyStyle();
    ActionsNL().guidanceSetInNaviPage(ActionsGuidance(), 1);
    for (int layer : {kActionsLayerNaviRoute, kActionsLayerNaviNode, kActionsLayerGuideLine})
        ActionsNL().mapShowLayer(ActionsMap(), layer, 1);
    for (int layer : {kLayerLocation, kLayerNaviSpecial}) ActionsNL().mapShowLayer(ActionsMap(), layer, 0);
    ActionsNL().mapUpdateLayer(ActionsMap(), kActionsLayerNaviNode);
    setNaviStatusSpin();
    // Comes last so that the panels redraw from the state set above.
    refreshAll();
}

void QNaviModel::handleBeforeExitNaviPage() { QNaviDayNightTimer::getInstance()->stopDayNightTimer(); }

void QNaviModel::handleAppBecomeActive() {
    // Undoes the pause made by handleAppResignActive, which leaves the user-pause mark untouched.
    // If the driver had paused before leaving, the mark is true and guidance stays paused.
    if (type_ == 1 && !G().boolValueForKey(kQNaviDemoUserPause, false)) resumeNavi();
    refreshAll();
}

void QNaviModel::handleAppResignActive() {
    if (type_ == 1) pauseNavi();
}

void QNaviModel::handleAppEnterForeground() {
    if (type_ == 0) {
        const int s = QNaviLocationManager::getLocationServicesStatus();
        // Statuses 1 and 2 show the tip; any other passes false, so a tip left from before is
        // taken down once the setting has changed.
        onHandleGPSTips(kGpsOffText, s == 1 || s == 2);
    }
    // Must precede ApplyStyle, which reads the night mode to choose the map's style.
    QNaviDayNightTimer::getInstance()->updateDayNightStyle();
    ApplyStyle();
    autoUpdateNaviRouteNodeLayerLater(false);
}
