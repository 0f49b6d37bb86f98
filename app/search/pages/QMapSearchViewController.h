#pragma once
// The plain map of the application (the home screen's "查地图"): the
// shared map centred on the user at level 17, the floating map buttons, a
// location button that follows the user, and in the bar a search field
// (opening the keyword search) and a route button (opening quick
// navigation). A tapped map item or a long-pressed place opens the POI map
// page on it.
#include <memory>

#include "app/commonmap/QMapLocationButtonView.h"
#include "app/commonmap/QMapSearchModel.h"
#include "app/commonmap/QMapSearchViewControllerDelegate.h"
#include "app/mappage/QBaseMapViewController.h"
#include "app/navigation/QNaviCompassAdapterView.h"
#include "app/navigation/QNaviMapButtonView.h"
#include "app/navigation/QNaviMapScaleView.h"
#include "app/navigation/QNaviZoomInOutView.h"
#include "app/search/QFavoriteModel.h"

class QMapSearchViewController : public QBaseMapViewController {
    QNAVI_PAGE_CLASS(QMapSearchViewController, QBaseMapViewController)
public:
    // Makes the model, which starts following the user.
    QMapSearchViewController();
    ~QMapSearchViewController() override;

    QMapSearchModel* model() const { return _model.get(); }
    QMapSearchViewControllerDelegate* pageDelegate() const { return _pageDelegate; }
    QNaviZoomInOutView* zoomView() const { return _zoomView.get(); }
    QMapLocationButtonView* locationButtonView() const { return _locationButtonView.get(); }
    QNaviMapScaleView* scaleView() const { return _scaleView.get(); }
    QNaviCompassAdapterView* compassView() const { return _compassView.get(); }
    QNaviRoadConditionView* roadConditionView() const { return _roadConditionView.get(); }
    QNaviNetworkView* networkView() const { return _networkView.get(); }
    tamor_platform::TextField* searchField() const { return _searchField.get(); }
    tamor_platform::Button* routeButton() const { return _routeButton.get(); }

    void ViewWillAppear(bool animated) override;
    void ViewDidDisappear(bool animated) override;

    // A new position: the map follows it while the page is on top and the
    // model follows the user (at level 17 while the page's own zoom may
    // still be on its way).
    void handleLocationUpdate();
    // A place to open: the POI map page on it (a place without name opens
    // nothing).
    void handleReverseGeo(const QFavoriteItem* place);
    // The search field opens the keyword search and never edits itself.
    bool textFieldShouldBeginEditing();
    void onRouteButtonPressed();
    // The guide picture over the screen, the first time ever.
    void showGuideView();

protected:
    void ViewDidLoad() override;

private:
    void buildFloatingButtons();
    void buildBar();

    std::unique_ptr<QMapSearchModel> _model;
    QMapSearchViewControllerDelegate* _pageDelegate = nullptr;  // owned by the base
    std::shared_ptr<QNaviZoomInOutView> _zoomView;
    std::shared_ptr<QMapLocationButtonView> _locationButtonView;
    std::shared_ptr<QNaviMapScaleView> _scaleView;
    std::shared_ptr<QNaviCompassAdapterView> _compassView;
    std::shared_ptr<QNaviRoadConditionView> _roadConditionView;
    std::shared_ptr<QNaviNetworkView> _networkView;
    std::shared_ptr<tamor_platform::ImageView> _searchBackground;
    std::shared_ptr<tamor_platform::TextField> _searchField;
    std::shared_ptr<tamor_platform::Button> _routeButton;
    uint64_t _zoomPendingUntilMs = 0;  // the page's own zoom may still be on its way
};
