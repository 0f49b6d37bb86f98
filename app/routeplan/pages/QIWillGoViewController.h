#pragma once
// "我要去": two tabs over a paging area, "快速导航" (one tap from the
// current position to a destination) and "路线规划" (a start, up to three
// waypoints and a destination, edited). Both pages plan through the
// route-plan proxy with this page as its delegate: a planned route's
// destinations go into the recent-destination history and the route
// result page opens. Opened with isCustomRoute (from the map pages and
// guidance) it shows the route editor, filled from startPoint, endPoint
// and middlePoints, and returns to it each time it is shown again.
#include <memory>
#include <utility>
#include <vector>

#include "app/base/QBaseViewController.h"
#include "app/routeplan/QNaviRoutePlanProxy.h"
#include "app/search/QMSearchPoiInfo.h"
#include "platform/ui/Controls.h"

class QIWillGoQuickNavView;
class QIWillGoRouteCustomView;
namespace qnavi {
class QNScrollView;
}

class QIWillGoViewController : public qnavi::QBaseViewController,
                               public QNaviRoutePlanDelegate,
                               private tamor_platform::ScrollDelegate {
    QNAVI_PAGE_CLASS(QIWillGoViewController, qnavi::QBaseViewController)
public:
    using Place = std::shared_ptr<QMSearchPoiInfo>;
    QIWillGoViewController();
    ~QIWillGoViewController() override;

    // ---- read when the view is built: set them before the push
    void setIsCustomRoute(bool on) { isCustomRoute_ = on; }
    bool isCustomRoute() const { return isCustomRoute_; }
    void setStartPoint(Place p) { startPoint_ = std::move(p); }
    void setEndPoint(Place p) { endPoint_ = std::move(p); }
    void setMiddlePoints(std::vector<Place> p) { middlePoints_ = std::move(p); }
    const Place& startPoint() const { return startPoint_; }
    const Place& endPoint() const { return endPoint_; }
    const std::vector<Place>& middlePoints() const { return middlePoints_; }

    // The tab pressed (quick: the "快速导航" tab, else "路线规划").
    void selectedBtnPressed(bool quick);
    void scrollViewDidEndDecelerating();

    void routePlanFinished(const QNaviRoutePlanUserInfo& userInfo) override;
    void routePlanFailed(const QNaviRoutePlanUserInfo& userInfo) override;
    // A cancelled plan gives both pages their touches back too.
    void routePlanUserCanceled(const QNaviRoutePlanUserInfo& userInfo) override;

    void ViewWillAppear(bool animated) override;
    void DidRotate(int from) override;

    QIWillGoQuickNavView* quickNavView() const { return quickNavView_.get(); }
    QIWillGoRouteCustomView* customView() const { return customView_.get(); }
    tamor_platform::Button* quickNavTab() const { return quickNavTab_.get(); }
    tamor_platform::Button* customRouteTab() const { return customRouteTab_.get(); }
    qnavi::QNScrollView* swipeRootView() const { return swipeRootView_.get(); }

protected:
    void ViewDidLoad() override;
    void constructNavigationBar() override;

private:
    void constructTabs();
    void setTabImages(bool quick);
    void DidEndDecelerating(tamor_platform::ScrollView&) override { scrollViewDidEndDecelerating(); }

    bool isCustomRoute_ = false;
    Place startPoint_, endPoint_;
    std::vector<Place> middlePoints_;
    std::shared_ptr<QIWillGoQuickNavView> quickNavView_;
    std::shared_ptr<QIWillGoRouteCustomView> customView_;
    std::shared_ptr<tamor_platform::Button> quickNavTab_, customRouteTab_;
    std::shared_ptr<qnavi::QNScrollView> swipeRootView_;
};
