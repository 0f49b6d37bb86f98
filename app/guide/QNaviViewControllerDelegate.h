#pragma once
// The guidance page's event sink: engine messages by id and first argument
// to the guidance model's handlers; the map's gestures and the panels'
// buttons, let through to the model only while the page takes them; GPS
// fixes into the guidance engine; the checks before traffic is switched on;
// the "more" menu; the answers to the page's alerts; and the network
// indicator. Main thread.
#include <memory>
#include <string>

#include "app/location/QNaviLocationManager.h"
#include "app/mapview/QBaseMapViewDelegate.h"
#include "app/navigation/QNaviARView.h"
#include "app/navigation/QNaviHeadUpDisplayView.h"
#include "app/navigation/QNaviPanelDelegate.h"
#include "platform/ui/Controls.h"
#include "platform/ui/NotificationCenter.h"

class QNaviViewControllerDelegate : public QBaseMapViewDelegate,
                                    public QNaviPanelDelegate,
                                    public QNaviLocationManagerDelegate,
                                    public QNaviHeadUpDisplayDelegate,
                                    public ARViewDelegate,
                                    public tamor_platform::AlertDelegate {
public:
    // Tags of the traffic alerts.
    enum { kAlertNoNetwork = 99, kAlertRealTimeNotice = 100, kAlertHistoryNotice = 101, kAlertNoData = 102 };
    // Tags of the menu's items.
    enum { kMenuEditRoute = 0, kMenuRouteDetail = 1, kMenuBackRoute = 2, kMenuSetting = 3 };

    QNaviViewControllerDelegate() = default;
    // Hides the network indicator and stops observing.
    ~QNaviViewControllerDelegate() override;
    QNaviViewControllerDelegate(const QNaviViewControllerDelegate&) = delete;
    QNaviViewControllerDelegate& operator=(const QNaviViewControllerDelegate&) = delete;

    // lParam is not used.
    void onMsgProc(int msgId, int wParam, int lParam);
    // A notification whose object is the engine message (_MsgParam_t).
    void handleNotification(const tamor_platform::Notification& note);
    // Follows "Notification_Map_Request" and the application's life cycle
    // until stopObserving.
    void startObserving();
    void stopObserving();

    // ---- the map's gestures (gated by the model's state)
    void tapDetectingViewGotSingleTapAtPoint(QTapDetectingView* view, tamor_platform::Point p) override;
    void tapDetectingViewGotDoubleTapAtPoint(QTapDetectingView* view, tamor_platform::Point p) override;
    void tapDetectingViewGotTwoFingerTapAtPoint(QTapDetectingView* view, tamor_platform::Point p) override;
    void tapDetectingViewBeginTouchPoint(QTapDetectingView* view, tamor_platform::Point p) override;
    void tapDetectingViewMoveTouchPoint(QTapDetectingView* view, tamor_platform::Point p) override;
    void tapDetectingViewEndTouchPoint(QTapDetectingView* view, tamor_platform::Point p) override;
    void tapDetectingViewFlyingWithSpeed(QTapDetectingView* view, tamor_platform::Point p, float speed) override;
    void tapDetectingViewOverlook(QTapDetectingView* view, float amount) override;
    void tapDetectingViewRotate(QTapDetectingView* view, float degrees) override;
    void tapDetectingViewScale(QTapDetectingView* view, float scale) override;
    void runDraw() override;
    int dealWithItem(const std::shared_ptr<QPickItem>& item, tamor_platform::Point p) override;
    void onClickCompass() override;

    // ---- GPS
    void updateLocationInfo(const QNaviGPSInfo& info, int type) override;

    // ---- the panels
    void onZoomInButtonClicked() override;
    void onZoomOutButtonClicked() override;
    void onTrafficButtonClicked() override;
    void trafficModeChange();
    void onLeftBottomButtonClicked() override;
    void onMiddleBottomButtonClicked();
    void onRightBottomButtonClicked() override;
    void onExpandRoadViewClicked() override;
    void onExpandRoadViewHidenChange() override;
    void onITSControlButtonClicked() override;
    void onCarButtonViewClicked() override;
    void onHUDButtonViewClicked() override;
    void arTohudButtonClicked() override;
    void onARButtonClicked() override;
    void onARExitButtonClicked() override;
    void onSpeedControlButtonClicked() override;
    void onSummaryViewClicked() override;
    void onMBNoticeTipsViewClicked() override;
    void onMBNoticeTipsViewCloseClicked() override;
    void onTurnAroundIconViewClicked() override;
    void cancelDelayExecuteWhenTouchBegin() override;
    void restartDealyExecuteWhenTouchEnd() override;
    // An item of the "more" menu, by its tag.
    void onMenuButtonClicked(int tag) override;

    // ---- alerts
    void Clicked(tamor_platform::AlertView& alert, int buttonIndex) override;

    // ---- other operations
    // A short tip, shown as a toast.
    void showAutoHideTips(const std::string& text);
    void clearAllExtendTipsInfo();
    void prehandleLeaveNaviPage();
    // A map-data request started (the page's network indicator).
    virtual void handleMapRequestStart();
    void refreshNetworkView();
    void hideNetworkView();
    void hideNetworkViewLatter();

private:
    bool ready() const;
    bool observing_ = false;
    // Gone with the delegate: the pending hide checks it.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// The toast of a return trip asked for while a route is calculated, and of
// a menu item before a route is ready.
inline constexpr const char* kQNaviCalculatingText = "路线规划中，请稍后操作";
inline constexpr const char* kQNaviNotReadyText = "路线尚未规划成功，请稍后操作";
