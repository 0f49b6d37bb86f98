#pragma once
// The event delegate of the map pages that lay their own buttons over the
// shared map: it takes the map's touches (gated by the page model), the
// floating buttons' taps, the traffic switch with its checks and alerts,
// and shows the network indicator while the map loads online data.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/commonmap/QCommonMapModel.h"
#include "app/mapview/QBaseMapViewDelegate.h"
#include "app/navigation/QNaviPanelDelegate.h"
#include "platform/ui/Controls.h"
#include "platform/ui/NotificationCenter.h"

class QCommonMapViewControllerDelegate : public QBaseMapViewDelegate,
                                         public QNaviPanelDelegate,
                                         public tamor_platform::AlertDelegate {
public:
    // Tags of the traffic alerts.
    enum { kAlertNoNetwork = 100, kAlertRealTimeNotice = 101, kAlertHistoryNotice = 102, kAlertNoData = 103 };

    // model: the page's model (not owned; the page keeps it longer).
    explicit QCommonMapViewControllerDelegate(QCommonMapModelDelegate* model);
    // Hides the network indicator, stops observing, forgets the model.
    ~QCommonMapViewControllerDelegate() override;

    QCommonMapModelDelegate* model() const { return _model; }
    void registerExternalNotification();
    void unRegisterExternalNotification();
    // "Notification_Map_Request": 4197 (a map data request started) shows
    // the indicator; other ids are ignored.
    void handleNotification(const tamor_platform::Notification& note);

    // ---- the floating buttons
    void onZoomInButtonClicked() override;
    void onZoomOutButtonClicked() override;
    void onMapLocationButtonViewClicked() override;
    void onClickCompass() override;
    void runDraw() override;
    // The traffic switch: off at once; on after the city, network, data
    // and first-use checks, with their alerts and toasts.
    void onTrafficButtonClicked() override;
    void trafficModeChanged();
    void Clicked(tamor_platform::AlertView& alert, int buttonIndex) override;

    // ---- the network indicator: shown on a request, hidden 5 s later
    void handleMapRequestStart();
    void refreshNetworkView();
    void hideNetworkView();
    void hideNetworkViewLatter();

    void refreshUIViews(const std::vector<std::string>& names);

    // ---- the map's touches: gated by the model's checkNeedToResponse
    void tapDetectingViewGotSingleTapAtPoint(QTapDetectingView* view, tamor_platform::Point p) override;
    void tapDetectingViewGotDoubleTapAtPoint(QTapDetectingView* view, tamor_platform::Point p) override;
    void tapDetectingViewGotTwoFingerTapAtPoint(QTapDetectingView* view, tamor_platform::Point p) override;
    void tapDetectingViewGotLongPress(QTapDetectingView* view, tamor_platform::Point p) override;
    void tapDetectingViewBeginTouchPoint(QTapDetectingView* view, tamor_platform::Point p) override;
    void tapDetectingViewMoveTouchPoint(QTapDetectingView* view, tamor_platform::Point p) override;
    void tapDetectingViewEndTouchPoint(QTapDetectingView* view, tamor_platform::Point p) override;
    void tapDetectingViewFlyingWithSpeed(QTapDetectingView* view, tamor_platform::Point p, float speed) override;
    void tapDetectingViewOverlook(QTapDetectingView* view, float amount) override;
    void tapDetectingViewRotate(QTapDetectingView* view, float degrees) override;
    void tapDetectingViewScale(QTapDetectingView* view, float scale) override;

    // Opens the offline-data page (the application shell sets it; the page
    // lies above this library). Unset: nothing.
    static void setDataManagerPageOpener(std::function<void()> open);
    // Opens it when set (the guidance page's traffic alert too).
    static void openDataManagerPage();

protected:
    bool responds() const { return _model && _model->checkNeedToResponse(); }

private:
    QCommonMapModelDelegate* _model;
    // Gone with the delegate: what runs later checks it first.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
