/*
 * Carries one route request from a page to the engine and the outcome back to that page.
 * startRoutePlan stores the delegate, user information and mode, then starts online or offline by
 * the user's setting. The fallbacks and the alert buttons work from that stored state, which is
 * why they take no mode of their own. A started plan gets a cancel observer and an overlay, and
 * ends in onNaviEngineMsg or searchCancelHandler, from where the stored delegate hears the
 * outcome. The nodes must be on the route-plan manager before the request.
 */
#include "app/routeplan/QNaviRoutePlanProxy.h"

#include <cstring>
#include <mutex>

#include "app/base/QPageKit.h"
#include "app/common/QLiteStorage.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/logiccalls/NaviLogicCalls.h"
#include "app/offline/OfflineResModel.h"
#include "app/offline/QNaviOfflineNetworkManager.h"
#include "app/routeplan/QNaviRoutePlanManager.h"
#include "app/settings/QSettingManager.h"
#include "app/widgets/NaviTKAlertCenter.h"
#include "app/widgets/QAlertViewManager.h"
#include "app/widgets/QNaviProgressOverlay.h"
#include "engine/guidance/route_plan/RPConfig.h"
#include "logic/src/navi_logic_msg.h"
#include "platform/clock/ProcessClock.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Window.h"
#include "vi/vos/vsi/VMsg.h"

namespace {

using tamor_platform::NotificationCenter;
using tamor_platform::Screen;
using tamor_platform::Window;

constexpr unsigned kMsgRoutePlanResult = 4099;
constexpr uint32_t kProxyResultMissingData = 0x80000010u;
constexpr double kHoldOff = 1.0, kHoldOffAfterCancel = 15.0;
constexpr int kEventPlanStarted = 2198, kEventPlanSucceeded = 2199;

constexpr const char* kOnlineText = "联网规划中...";
constexpr const char* kOfflineText = "离线规划中...";
constexpr const char* kNoRouteServiceAvoidJamText = "躲避拥堵算路需要在线算路服务，当前未设置算路服务";

// Guards the creation and release of g_proxy, not the use of the proxy: a pointer from getInstance
// is valid only until releaseInstance.
std::mutex g_proxyLock;
std::unique_ptr<QNaviRoutePlanProxy> g_proxy;
std::function<void()> g_openDataPage;

// The application's window: the key window of the normal level, else the
// first of that level.
Window* AppWindow() {
    // A key window of another level is passed over, so the overlay is put on a normal window or on
    // none.
    if (Window* w = Screen::Main().keyWindow(); w && w->level == tamor_platform::kWindowLevelNormal) return w;
    for (Window* w : Screen::Main().Windows())
        if (w->level == tamor_platform::kWindowLevelNormal) return w;
    return nullptr;
}

QMutableDictionary& Common() { return QCommonLiteStorage::getInstance()->getStorage(); }

// Dividing as a double keeps the milliseconds, so 1500 ms reads 1.5 and the hold-off can be
// compared in fractions of a second.
double NowSeconds() { return static_cast<double>(tamor_platform::ProcessClock::NowMs()) / 1000.0; }

}  // namespace

QNaviRoutePlanProxy* QNaviRoutePlanProxy::getInstance() {
    std::lock_guard<std::mutex> g(g_proxyLock);
    if (!g_proxy) g_proxy = std::make_unique<QNaviRoutePlanProxy>();
    return g_proxy.get();
}

void QNaviRoutePlanProxy::releaseInstance() {
    // Declared before the guard, so it is destroyed after the lock is released: the proxy's
    // destructor, which reaches into the notification centre and the alert manager, does not run
    // under the mutex.
    std::unique_ptr<QNaviRoutePlanProxy> gone;
    std::lock_guard<std::mutex> g(g_proxyLock);
    gone = std::move(g_proxy);
}

void QNaviRoutePlanProxy::setDataManagerPageOpener(std::function<void()> open) { g_openDataPage = std::move(open); }

QNaviRoutePlanProxy::QNaviRoutePlanProxy() { registerNaviNotification(); }

QNaviRoutePlanProxy::~QNaviRoutePlanProxy() {
    unRegisterNaviNotification();
    removeObserverForHUDCancel();
    // An alert of ours on screen must not call back into a gone proxy.
    qnavi::QAlertViewManager* alerts = qnavi::QAlertViewManager::getInstance();
    if (alerts->alertView() && alerts->alertView()->delegate == this) alerts->alertView()->delegate = nullptr;
    reset();
}

// The mode, the hold-off values and the overlay pointer stay as they are, so a reset does not let
// a request through early.
void QNaviRoutePlanProxy::reset() {
    _delegate = nullptr;
    _userInfo.reset();
}

void QNaviRoutePlanProxy::setDelegateNil(const QNaviRoutePlanDelegate* delegate) {
    if (!delegate || delegate == _delegate) _delegate = nullptr;
}

void QNaviRoutePlanProxy::startRoutePlan(int mode, QNaviRoutePlanDelegate* delegate, QNaviRoutePlanUserInfo userInfo) {
    const double now = NowSeconds();
    const double since = now - _lastRoutePlanTime;
    // The hold-off counts from the last accepted request, not from the cancel. Accepted at 100 s
    // and cancelled at 103 s, the interval becomes 15 and requests are dropped until 115 s, unless
    // an engine result sets it back to 1 first.
    if (since > 0 && since < _twoRoutePlanInterval) return;
    // Stamped before the checks below, so a request that ends in a toast or an alert starts the
    // hold-off too.
    _lastRoutePlanTime = now;
    _twoRoutePlanInterval = kHoldOff;
    reset();
    _delegate = delegate;
    _userInfo = std::move(userInfo);
    _eMode = mode;
    QNaviRoutePlanManager* manager = QNaviRoutePlanManager::getInstance();
    manager->cancelLastRoutePlan();

    const int setting = QSettingManager::sharedManager()->calcNetMode();
    if (setting == kQNaviNetOnline) {
        if (!manager->checkDistanceIsOK()) return toast("起终点太近");
        // Not yet a failure: except when avoiding congestion, handleNetError goes on to try an
        // offline plan with the mode stored above.
        if (!canPlanOnline()) return handleNetError();
        if (manager->startRoutePlan(mode, kQNaviNetOnline).resultCode != kQNaviRoutePlanStarted)
            return toast("无法发起导航");
        addObserverForHUDCancel();
        showPlanOverlay(true);
        logEvent(kEventPlanStarted, "在线优先");
    } else if (setting == kQNaviNetOffline) {
        if (!manager->checkDistanceIsOK()) return toast("起终点太近");
        const OfflineResModel* model = _offlineModel ? _offlineModel : OfflineResModel::getInstance();
        if (!model || !model->isDataReady()) {
            // When the data as a whole is not ready there are no districts to name, so one made-up
            // entry fills the alert's text: 起终点缺少全国基础地图数据.
            std::vector<QMSearchDistrictInfo> all(1);
            all[0].strName = "全国基础";
            return handleLackData(&all, true);
        }
        if (const std::vector<QMSearchDistrictInfo> lacked = manager->checkDataAllReady(); !lacked.empty())
            return handleLackData(&lacked, true);
        // Avoiding congestion is not planned offline. A stored consent goes straight to the online
        // attempt; otherwise the request waits for the alert's button, and Clicked carries on from
        // the stored mode.
        if (mode == kQNaviRouteAvoidJam) {
            if (Common().boolValueForKey(kQCalcRouteAvoidJamAlert, false)) return trySwitchToOnline();
            const std::string ok = "确定";
            qnavi::QAlertViewManager::getInstance()->showAlertViewWithTag(
                kQNaviRoutePlanAlertAvoidJam, "注意", "躲避拥堵算路需要切换到在线模式，需要耗费网络流量，是否切换？",
                this, "取消", &ok);
            return;
        }
        if (manager->startRoutePlan(mode, kQNaviNetOffline).resultCode != kQNaviRoutePlanStarted)
            return toast("无法发起导航");
        addObserverForHUDCancel();
        showPlanOverlay(false);
        logEvent(kEventPlanStarted, "离线优先");
    }
}

bool QNaviRoutePlanProxy::canPlanOnline() {
    // Without a service the engine would send nothing and answer with a
    // network failure: the request is no different from one without a
    // network.
    return QNaviOfflineNetworkManager::getInstance()->IsNetReachable() && !navi::CRPConfig::DefaultRouteHost().empty();
}

// The reset drops the page of any earlier request, so the engine's result reaches no delegate
// unless one is set again after this call.
int QNaviRoutePlanProxy::getBackRoutePlan(int mode) {
    reset();
    _eMode = mode;
    return QNaviRoutePlanManager::getInstance()->startRoutePlanWithOutReloadEngine(mode).resultCode;
}

void QNaviRoutePlanProxy::handleNetError() {
    // With the offline setting this does nothing, so the online-to-offline fallback cannot run for
    // a user who chose offline first.
    if (QSettingManager::sharedManager()->calcNetMode() != kQNaviNetOnline) return;
    if (_eMode == kQNaviRouteAvoidJam) {
        // Avoiding congestion is planned by the service alone: what is
        // missing is said, the network or the service.
        if (QNaviOfflineNetworkManager::getInstance()->IsNetReachable()) return toast(kNoRouteServiceAvoidJamText);
        return toast("躲避拥堵算路需要使用网络，请连接网络后重试");
    }
    trySwithToOffline();
}

void QNaviRoutePlanProxy::trySwithToOffline() {
    QNaviRoutePlanManager* manager = QNaviRoutePlanManager::getInstance();
    // Only the districts the current nodes need are asked about. If one is missing, no route can
    // be planned either way, so the page is told of the failure as well as the user.
    if (!manager->checkDataAllReady().empty()) {
        showInfoAlert("网络可能异常,请下载离线数据或者连接网络后使用", true);
        return handleRoutePlanFailed();
    }
    if (manager->startRoutePlan(_eMode, kQNaviNetOffline).resultCode != kQNaviRoutePlanStarted)
        return toast("无法发起算路");
    addObserverForHUDCancel();
    showPlanOverlay(false);
}

void QNaviRoutePlanProxy::trySwitchToOnline() {
    QNaviRoutePlanManager* manager = QNaviRoutePlanManager::getInstance();
    // Counting start and destination, 3 nodes hold one waypoint, the limit the alert names; 4 hold
    // two and stop here, before the network is looked at.
    if (manager->getCurNodeCount() >= 4) {
        // Kept as it always was: a notice only, no delegate call.
        showInfoAlert("抱歉，联网规划暂时支持添加一个途经点", false);
        return;
    }
    if (!canPlanOnline()) {
        showInfoAlert("网络可能存在异常，请下载离线数据或者连接网络后使用", true);
        return handleRoutePlanFailed();
    }
    if (manager->startRoutePlan(_eMode, kQNaviNetOnline).resultCode != kQNaviRoutePlanStarted)
        return toast("无法发起算路");
    addObserverForHUDCancel();
    showPlanOverlay(true);
    logEvent(kEventPlanStarted, "离线优先不够数据切换到在线");
}

// beforeCalc is true when the check before planning found the gap, and false when the engine
// reported it in its result. With the online setting this is the end of the road, since offline
// was already the fallback.
void QNaviRoutePlanProxy::handleLackData(const std::vector<QMSearchDistrictInfo>* list, bool beforeCalc) {
    if (!list) return;
    const int setting = QSettingManager::sharedManager()->calcNetMode();
    if (setting == kQNaviNetOnline) {
        showInfoAlert("在线优先算路，无网络尝试切换离线，但是离线无数据，无法发起算路,请下载离线数据或者连接网络后使用",
                      true);
        return handleRoutePlanFailed();
    }
    if (setting != kQNaviNetOffline) return;
    // The stored consent counts only before a calculation. A gap the engine reports afterwards
    // asks the user again, even if 联网规划 was chosen earlier.
    if (Common().boolValueForKey(kQCalcRouteHasShowAlert, false) && beforeCalc) return trySwitchToOnline();
    if (list->empty()) return;
    // The first name is taken without a separator, which needs the empty check above; the rest are
    // joined with 、, so two districts A and B read A、B.
    std::string names = (*list)[0].strName;
    for (size_t i = 1; i < list->size(); ++i) names += "、" + (*list)[i].strName;
    const std::string online = "联网规划", download = "下载离线数据";
    qnavi::QAlertViewManager::getInstance()->showAlertViewWithTag(
        kQNaviRoutePlanAlertLackData, "缺少地图数据", "起终点缺少" + names + "地图数据，请进入下载数据或者联网规划。",
        this, "取消", &online, &download);
}

void QNaviRoutePlanProxy::Clicked(tamor_platform::AlertView& alert, int buttonIndex) {
    // Index 0 is the cancel button, 1 and 2 the further buttons in the order they were passed to
    // showAlertViewWithTag. The notice's tag falls to the default, so closing it does nothing
    // more.
    switch (alert.tag()) {
        case kQNaviRoutePlanAlertLackData:
            if (buttonIndex == 0) {
                handleRoutePlanCanceled();
            } else if (buttonIndex == 1) {
                // Stored before the switch is tried, so the choice is remembered even when the
                // online attempt then fails.
                Common().setValue(tamor_platform::PlistValue("1"), kQCalcRouteHasShowAlert);
                trySwitchToOnline();
            } else if (buttonIndex == 2) {
                if (g_openDataPage) g_openDataPage();
            }
            break;
        case kQNaviRoutePlanAlertAvoidJam:
            if (buttonIndex == 0) {
                handleRoutePlanCanceled();
            } else if (buttonIndex == 1) {
                Common().setValue(tamor_platform::PlistValue("1"), kQCalcRouteAvoidJamAlert);
                trySwitchToOnline();
            }
            break;
        default:
            break;
    }
}

void QNaviRoutePlanProxy::addObserverForHUDCancel() {
    // One observation at a time, of the overlay about to be shown (the
    // overlay is made by showPlanOverlay right after).
    removeObserverForHUDCancel();
    // The address of _hudObserver serves as the owner's identity; its value is not used. The
    // callback reads _hud when the notification arrives, so it can be registered before the
    // overlay exists. It captures this, so the destructor must remove it.
    NotificationCenter::Default().AddObserver(&_hudObserver, qnavi::kQNaviSearchCancelNotification, nullptr,
                                              [this](const tamor_platform::Notification& n) {
                                                  // Only a cancel of the overlay this proxy put up.
                                                  if (_hud && n.object == _hud.get()) searchCancelHandler();
                                              });
}

void QNaviRoutePlanProxy::removeObserverForHUDCancel() {
    NotificationCenter::Default().RemoveObserversOf(&_hudObserver);
}

// Runs when the user closes the overlay. The longer interval applies to the next request, and the
// engine's work is stopped before the page is told.
void QNaviRoutePlanProxy::searchCancelHandler() {
    _twoRoutePlanInterval = kHoldOffAfterCancel;
    QNaviRoutePlanManager::getInstance()->cancelLastRoutePlan();
    hideOverlays();
    handleRoutePlanCanceled();
    // Cleared only after the page has heard of the cancel, so a result still on its way for this
    // plan finds no page to call.
    _delegate = nullptr;
}

void QNaviRoutePlanProxy::forgetPageThatLeft() {
    // The cast reads the delegate object itself, so it must still be alive here. The proxy does
    // not own it: a page being destroyed has to call setDelegateNil first.
    if (qpage::leftItsStack(dynamic_cast<const tamor_platform::ViewController*>(_delegate))) _delegate = nullptr;
}

void QNaviRoutePlanProxy::handleRoutePlanCanceled() {
    forgetPageThatLeft();
    if (_delegate) _delegate->routePlanUserCanceled(_userInfo);
    removeObserverForHUDCancel();
}

void QNaviRoutePlanProxy::handleRoutePlanSucceed() {
    forgetPageThatLeft();
    if (_delegate) _delegate->routePlanFinished(_userInfo);
    removeObserverForHUDCancel();
    logEvent(kEventPlanSucceeded, "");
}

void QNaviRoutePlanProxy::handleRoutePlanFailed() {
    forgetPageThatLeft();
    if (_delegate) _delegate->routePlanFailed(_userInfo);
    removeObserverForHUDCancel();
}

void QNaviRoutePlanProxy::registerNaviNotification() {
    // Removing first makes a repeated call harmless; two registrations would handle each engine
    // message twice.
    unRegisterNaviNotification();
    NotificationCenter::Default().AddObserver(
        &_engineObserver, navi::kNotificationUpdateUI, nullptr, [this](const tamor_platform::Notification& n) {
            // The message record travels as the notification's object, so without one there is no
            // message number to read.
            if (!n.object) return;
            onNaviEngineMsg(static_cast<int>(static_cast<const _tamor_vi::_MsgParam_t*>(n.object)->msgId));
        });
}

void QNaviRoutePlanProxy::unRegisterNaviNotification() {
    NotificationCenter::Default().RemoveObserversOf(&_engineObserver);
}

void QNaviRoutePlanProxy::onNaviEngineMsg(int msgId) {
    if (msgId != static_cast<int>(kMsgRoutePlanResult)) return;
    // Any route-plan result ends the long hold-off that follows a cancel. This and hiding the
    // overlays come before the async test, so they happen for a re-route too.
    _twoRoutePlanInterval = kHoldOff;
    hideOverlays();
    const NaviLogicCalls& calls = naviLogicCalls();
    navi::_NE_RoutePlan_Result_t r;
    std::memset(&r, 0, sizeof r);
    calls.guidanceGetRoutePlanResult(calls.getGuidanceHandle(), &r);
    // A re-route during guidance: the guidance page follows it.
    if (r.async != 0) return;
    // Tested ahead of the general failure because missing data can still be solved by the user:
    // the alert offers an online plan or the download, and the delegate is not told of a failure
    // at this point.
    if (r.status == kProxyResultMissingData) {
        const std::vector<QMSearchDistrictInfo> lacked = QNaviRoutePlanManager::getInstance()->getLackedDataList();
        return handleLackData(&lacked, false);
    }
    if (r.status == 0) return handleRoutePlanSucceed();
    toast("算路失败");
    handleRoutePlanFailed();
}

void QNaviRoutePlanProxy::toast(const std::string& text) {
    qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage(text);
}

void QNaviRoutePlanProxy::logEvent(int id, const std::string& label) {
    QNaviStatisticsManager* stats = _stats ? _stats : QNaviStatisticsManager::defaultManager();
    if (label.empty())
        stats->logEventWithID(id);
    else
        stats->logEventWithID(id, label);
}

void QNaviRoutePlanProxy::showInfoAlert(const std::string& message, bool withDelegate) {
    // withDelegate only decides whether the button press comes back to Clicked, which does nothing
    // for this tag. Callers that must report a failure call handleRoutePlanFailed themselves.
    qnavi::QAlertViewManager::getInstance()->showAlertViewWithTag(kQNaviRoutePlanAlertInfo, "", message,
                                                                  withDelegate ? this : nullptr, "我知道了", nullptr);
}

void QNaviRoutePlanProxy::showPlanOverlay(bool online) {
    Window* window = AppWindow();
    // Without a normal-level window the plan goes on with no overlay, and so with no cancel
    // button.
    if (!window) return;
    _hud = online ? qnavi::QNaviProgressOverlay::showNetHud(window, kOnlineText, true)
                  : qnavi::QNaviProgressOverlay::showClosableHUD(window, kOfflineText, true);
}

void QNaviRoutePlanProxy::hideOverlays() {
    // Clears every progress overlay on the application's window, not just _hud. The pointer itself
    // is kept, so overlay() still returns the last one.
    if (Window* window = AppWindow()) qnavi::QNaviProgressOverlay::hideAllHUDsForView(window, true);
}
