#pragma once
// The one front end through which pages ask for a route. From the user's
// route-plan setting (offline or online first) and the network it picks how
// to plan, checks that the nodes' offline data is there, puts up a progress
// overlay with a cancel button while the engine works, falls back from
// online to offline (and from offline to online, with the user's consent)
// and tells the requesting page the outcome when the engine's route-plan
// result (message 4099) arrives. The nodes are set on the route-plan
// manager beforehand.
//
// One request at a time: a new accepted request takes over the delegate and
// the user information and cancels the earlier calculation. A request within
// the hold-off after the last accepted one (1 s, 15 s after the user
// cancelled) is dropped without a sign. Requests that end with a toast, and
// the too-many-waypoints alert, call no delegate method.
//
// Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/search/QMSearchPoiInfo.h"
#include "platform/plist/PlistValue.h"
#include "platform/ui/Controls.h"

class OfflineResModel;
class QNaviStatisticsManager;

namespace qnavi {
class QNaviProgressOverlay;
}

// The requesting page's context, handed back unchanged with the outcome.
using QNaviRoutePlanUserInfo = std::shared_ptr<const tamor_platform::PlistValue::Dictionary>;

// The requesting page; each method may be left as it is.
class QNaviRoutePlanDelegate {
public:
    virtual ~QNaviRoutePlanDelegate() = default;
    // The engine reported a route.
    virtual void routePlanFinished(const QNaviRoutePlanUserInfo& /*userInfo*/) {}
    // Planning failed (an engine failure, or no way to plan after an alert).
    virtual void routePlanFailed(const QNaviRoutePlanUserInfo& /*userInfo*/) {}
    // The user cancelled (the overlay's button, or "取消" in a choice alert).
    virtual void routePlanUserCanceled(const QNaviRoutePlanUserInfo& /*userInfo*/) {}
};

// Keys of the common store: the user's stored choices.
inline constexpr const char* kQCalcRouteHasShowAlert = "q_calcroute_hasshowalert";     // "联网规划" chosen
inline constexpr const char* kQCalcRouteAvoidJamAlert = "q_calcroute_avoidjam_alert";  // avoid-congestion "确定"

// Tags of the proxy's alerts.
enum QNaviRoutePlanAlertTag {
    kQNaviRoutePlanAlertLackData = 0,  // "缺少地图数据": 取消, 联网规划, 下载离线数据
    kQNaviRoutePlanAlertAvoidJam = 1,  // "注意": 取消, 确定
    kQNaviRoutePlanAlertInfo = 2,      // a notice with "我知道了"
};

class QNaviRoutePlanProxy : public tamor_platform::AlertDelegate {
public:
    static QNaviRoutePlanProxy* getInstance();
    static void releaseInstance();

    QNaviRoutePlanProxy();
    ~QNaviRoutePlanProxy() override;
    QNaviRoutePlanProxy(const QNaviRoutePlanProxy&) = delete;
    QNaviRoutePlanProxy& operator=(const QNaviRoutePlanProxy&) = delete;

    // The request (startRoutePlan:withDelegete:UserInfo:); the outcome comes
    // through the delegate, or as an alert or a toast.
    void startRoutePlan(int mode, QNaviRoutePlanDelegate* delegate, QNaviRoutePlanUserInfo userInfo);
    // A re-plan for the guidance page: no hold-off, overlay or checks; the
    // manager's result code at once.
    int getBackRoutePlan(int mode);
    // Clears the delegate when it is that object, or when null is given.
    void setDelegateNil(const QNaviRoutePlanDelegate* delegate);
    // Clears delegate and user information.
    void reset();

    QNaviRoutePlanDelegate* delegate() const { return _delegate; }
    void setDelegate(QNaviRoutePlanDelegate* d) { _delegate = d; }
    const QNaviRoutePlanUserInfo& userInfo() const { return _userInfo; }
    void setUserInfo(QNaviRoutePlanUserInfo info) { _userInfo = std::move(info); }
    // When the last request was accepted (seconds on the process clock)
    // and the hold-off after it.
    double lastRoutePlanTime() const { return _lastRoutePlanTime; }
    double twoRoutePlanInterval() const { return _twoRoutePlanInterval; }
    int mode() const { return _eMode; }
    // The overlay of the plan in progress (null before the first).
    const std::shared_ptr<qnavi::QNaviProgressOverlay>& overlay() const { return _hud; }

    // ---- what the proxy reaches (tools and tests)
    // The offline-data model asked whether the data as a whole is ready
    // (null: the shared one).
    void setOfflineModel(OfflineResModel* model) { _offlineModel = model; }
    // Where usage is logged (null: the shared manager).
    void setStatistics(QNaviStatisticsManager* stats) { _stats = stats; }
    // Opens the offline-data page on its province list; the application
    // shell sets it (the page lies above this library). Unset: nothing.
    static void setDataManagerPageOpener(std::function<void()> open);

    // Whether an online plan can be asked for: a network, and an online
    // route service set (CRPConfig's host). With none set, online first
    // plans offline as it does without a network, and the offline-first
    // fallbacks to online say so as they do without one.
    static bool canPlanOnline();

    // ---- the internal steps
    void handleNetError();
    void handleLackData(const std::vector<QMSearchDistrictInfo>* list, bool beforeCalc);
    void trySwithToOffline();
    void trySwitchToOnline();
    void addObserverForHUDCancel();
    void removeObserverForHUDCancel();
    void searchCancelHandler();
    void handleRoutePlanCanceled();
    void handleRoutePlanSucceed();
    void handleRoutePlanFailed();
    void registerNaviNotification();
    void unRegisterNaviNotification();
    void onNaviEngineMsg(int msgId);
    // alertView:clickedButtonAtIndex: of the proxy's own alerts.
    void Clicked(tamor_platform::AlertView& alert, int buttonIndex) override;

private:
    // A requesting page that has left its stack hears no outcome: it starts
    // nothing (no route page, no count-down into guidance).
    void forgetPageThatLeft();
    void toast(const std::string& text);
    void logEvent(int id, const std::string& label);
    void showInfoAlert(const std::string& message, bool withDelegate);
    void showPlanOverlay(bool online);
    void hideOverlays();

    double _lastRoutePlanTime = 0;
    int _eMode = 0;
    double _twoRoutePlanInterval = 1.0;
    QNaviRoutePlanUserInfo _userInfo;
    QNaviRoutePlanDelegate* _delegate = nullptr;  // not owned
    std::shared_ptr<qnavi::QNaviProgressOverlay> _hud;
    OfflineResModel* _offlineModel = nullptr;
    QNaviStatisticsManager* _stats = nullptr;
    // Owners of the two kinds of observation in the notification centre.
    char _hudObserver = 0, _engineObserver = 0;
};
