#pragma once
// The POI map page: one place of a list on the shared map (the focused
// mark of the POI layer, the list as background marks), centred above the
// bottom panel with its name, address, distance and actions: plan a route,
// set as start or end of a custom route, favourite, call, search nearby.
// Swipes on the panel move through the list (not for a favourite or a
// place from the plain map), a tapped map item or a long-pressed place is
// shown instead until the next swipe.
//
// Openers (controllerFrom): 0 the favourites page, 1 the plain map,
// 2 the result list and the voice screen, 3 the same for a search bound
// to a place, 4 the result list's map button (all results).
#include <memory>
#include <string>
#include <vector>

#include "app/commonmap/QMapFloatingButtons.h"
#include "app/commonmap/QMapPOIDetailHeaderView.h"
#include "app/commonmap/QMapPOIModel.h"
#include "app/commonmap/QMapPOIViewControllerDelegate.h"
#include "app/mappage/QBaseMapViewController.h"
#include "app/routeplan/QNaviRoutePlanProxy.h"
#include "app/search/QSearchManager.h"

class QMapPOIViewController : public QBaseMapViewController,
                              public QMapPOIDetailHeaderTarget,
                              public QNaviRoutePlanDelegate {
    QNAVI_PAGE_CLASS(QMapPOIViewController, QBaseMapViewController)
public:
    QMapPOIViewController();
    ~QMapPOIViewController() override;

    // ---- set by the opener, in this order, before the push
    void setControllerFrom(int from) { controllerFrom_ = from; }
    void setNeedChangeScale(bool change) { needChangeScale_ = change; }
    // The user's position as the opener knew it (not read here).
    void setLocation(QCoordinate location) { location_ = location; }
    void initPoiArray(std::vector<QFavoriteItemPtr> list);
    void initSelectedPoiIndex(int index);

    int controllerFrom() const { return controllerFrom_; }
    bool needChangeScale() const { return needChangeScale_; }
    const std::vector<QFavoriteItemPtr>& list() const { return list_; }
    int index() const { return index_; }
    QMapPOIModel* model() const { return model_.get(); }
    QMapPOIViewControllerDelegate* pageDelegate() const { return pageDelegate_; }
    QMapPOIDetailHeaderView* headerView() const { return headerView_.get(); }
    const QMapFloatingButtons& floatingButtons() const { return buttons_; }

    // The place shown: the tapped one while in use, else the selected one.
    QFavoriteItemPtr getCurrentPoi() const;
    void replacePoi(const QFavoriteItemPtr& poi);
    void updatePOILayer(const QFavoriteItemPtr& poi);
    void movePoiToCenter(const QFavoriteItemPtr& poi);
    void refreshMapSubviews();
    void showMapLayers();
    void hideMapLayers();
    // The focused mark's record: id, view point and the name's first 32
    // UTF-16 units (cut on a character boundary).
    static _NE_Search_POIInfo_t focusRecord(const QFavoriteItem& poi);
    // The place as a search result (a place without a telephone has no
    // number and a count of 0).
    static std::shared_ptr<QMSearchPoiInfo> favoritePoi2SearchPoi(const QFavoriteItem& poi);
    // The dial address of a place's telephone text: the dialable characters
    // of its first number after "telprompt://"; "" without a digit.
    static std::string dialAddress(const std::string& tel);

    // A tapped or long-pressed place (an empty name is ignored).
    void handleReverseGeo(const QFavoriteItem* place);
    void handleHeaderStateChanged() { refreshMapSubviews(); }
    void showGuideView();

    // ---- the panel's actions
    void onHandleLeftAndRightGesture(unsigned direction) override;
    void pressNaviBtn() override;
    void pressStartBtn() override;
    void pressEndBtn() override;
    void pressSearchAroundBtn() override;
    void pressTelphoneBtn() override;
    void pressReturnBtn();
    void handleReturnBtnPress() override { pressReturnBtn(); }
    void routePlanFinished(const QNaviRoutePlanUserInfo& userInfo) override;

    void ViewWillAppear(bool animated) override;
    void ViewDidDisappear(bool animated) override;
    void WillRotate(int to, uint64_t durationMs) override;
    void DidRotate(int from) override;

protected:
    void ViewDidLoad() override;

private:
    // The quick navigation page with the place as the custom route's start
    // or end.
    void pushCustomRoute(bool asStart);
    void layoutHeader(const QFavoriteItemPtr& poi, int orientation);

    int controllerFrom_ = 0;
    bool needChangeScale_ = false;
    QCoordinate location_;
    std::vector<QFavoriteItemPtr> list_;
    int index_ = 0;
    std::unique_ptr<QMapPOIModel> model_;
    QMapPOIViewControllerDelegate* pageDelegate_ = nullptr;  // owned by the base
    std::shared_ptr<QMapPOIDetailHeaderView> headerView_;
    QMapFloatingButtons buttons_;
};
