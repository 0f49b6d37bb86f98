/*
 * Keeps the shared map on the user's last position and turns the bar's controls and posted places
 * into pages pushed on the navigation controller. ViewDidLoad makes the delegate over the model,
 * then the floating views that report to it, then the bar and the observers. Appearing and
 * location updates work alike: they read the map's current status, change centre or level, and
 * animate to the result, so the other fields carry over. _zoomPendingUntilMs links the two, since
 * an update arriving during the opening animation must not take over its half-way level.
 */
#include "app/search/pages/QMapSearchViewController.h"

#include "app/base/QBaseNavigationController.h"
#include "app/common/QLiteStorage.h"
#include "app/common/QNaviNotifications.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/common/QNaviStyle.h"
#include "app/common/ViewAdditions.h"
#include "app/location/QMapLocationManager.h"
#include "app/logiccalls/NaviLogicCalls.h"
#include "app/search/QSearchManager.h"
#include "app/search/pages/QMapPOIViewController.h"
#include "app/search/pages/QRoutePageLink.h"
#include "app/search/pages/QSearchViewController.h"
#include "app/widgets/QAlertViewManager.h"
#include "app/widgets/UIGuideView.h"
#include "engine/guidance/util/CoordTransform.h"
#include "platform/clock/ProcessClock.h"
#include "platform/plist/PlistValue.h"
#include "platform/ui/Window.h"

using tamor_platform::Button;
using tamor_platform::Color;
using tamor_platform::ImageView;
using tamor_platform::NotificationCenter;
using tamor_platform::Rect;
using tamor_platform::TextField;
using tamor_platform::View;

namespace {

const NaviLogicCalls& SearchNL() { return naviLogicCalls(); }
QMutableDictionary& SearchCommon() { return QCommonLiteStorage::getInstance()->getStorage(); }

// How long after appearing a new position keeps the page's level.
constexpr uint64_t kZoomPendingMs = 2000;

// The last location in "wz09mc", when there is a valid one.
bool LastLocationMercator(double* x, double* y) {
    // Fails without a fix, with one the validity check rejects, or when the conversion returns
    // non-zero; callers then leave the map's centre as it is. The conversion takes longitude
    // before latitude.
    const std::optional<tamor_platform::LocationFix> fix = QMapLocationManager::getInstance()->lastLocation();
    if (!fix || !QMapSearchLocationValid(*fix)) return false;
    return navi::NE_CoordTransform("wgs84ll", "wz09mc", fix->longitude, fix->latitude, x, y) == 0;
}

}  // namespace

QMapSearchViewController::QMapSearchViewController() : _model(std::make_unique<QMapSearchModel>()) {}

QMapSearchViewController::~QMapSearchViewController() {
    // The alert manager is shared by the application, so an alert it still shows would outlast
    // this page.
    qnavi::QAlertViewManager::getInstance()->dismiss();
    // These views hold a raw pointer to the delegate destroyed below, and being shared they may
    // live longer than the page. They are null when the page goes away before its view was loaded.
    if (_zoomView) _zoomView->setDelegate(nullptr);
    if (_locationButtonView) _locationButtonView->setDelegate(nullptr);
    if (_roadConditionView) _roadConditionView->setDelegate(nullptr);
    if (_networkView) _networkView->setDelegate(nullptr);
    // The observer callbacks capture this, so one left registered would run on a destroyed page.
    NotificationCenter::Default().RemoveObserversOf(this);
    // The delegate goes with the base, before the model it points to.
    if (_mapView && _delegate && _mapView->delegate() == _delegate.get()) _mapView->setDelegate(nullptr);
    // The model is a member of this class and is destroyed before the base's members, so leaving
    // the reset to the base would let the delegate outlive its model.
    _delegate.reset();
}

void QMapSearchViewController::ViewDidLoad() {
    QBaseMapViewController::ViewDidLoad();
    auto delegate = std::make_unique<QMapSearchViewControllerDelegate>(_model.get());
    // Taken before the move, which empties the local pointer. It must be set before
    // buildFloatingButtons, which hands it to the views.
    _pageDelegate = delegate.get();
    setDelegate(std::move(delegate));
    buildFloatingButtons();
    buildBar();
    NotificationCenter& c = NotificationCenter::Default();
    c.AddObserver(this, kQMapSearchNotificationUseGeoPoi, nullptr, [this](const tamor_platform::Notification& n) {
        // The object is cast without a type check, so a poster must pass a QFavoriteItem or null.
        // It need not outlive the call, as handleReverseGeo copies it.
        handleReverseGeo(static_cast<const QFavoriteItem*>(n.object));
    });
    c.AddObserver(this, kQNotificationLocationSuccess, nullptr,
                  [this](const tamor_platform::Notification&) { handleLocationUpdate(); });
}

// The zoom, location, road condition and network views report to _pageDelegate; the scale and
// compass views get no delegate. A view given one here also needs its reset in the destructor.
void QMapSearchViewController::buildFloatingButtons() {
    _zoomView = View::Make<QNaviZoomInOutView>(kHostMapSearch);
    _zoomView->setNeedLandscape(true);
    _zoomView->setDelegate(_pageDelegate);
    _locationButtonView = View::Make<QMapLocationButtonView>();
    _locationButtonView->setNeedLandscape(true);
    _locationButtonView->setDelegate(_pageDelegate);
    _scaleView = View::Make<QNaviMapScaleView>(kHostMapSearch);
    _scaleView->setNeedLandscape(true);
    _compassView = View::Make<QNaviCompassAdapterView>(kHostMapSearch);
    _compassView->setNeedLandscape(true);
    _roadConditionView = View::Make<QNaviRoadConditionView>(kHostMapSearch);
    _roadConditionView->setNeedLandscape(true);
    _roadConditionView->setNeedDelayExecute(false);
    _roadConditionView->setDelegate(_pageDelegate);
    _roadConditionView->SetHidden(false);
    _networkView = View::Make<QNaviNetworkView>(kHostMapSearch);
    _networkView->setNeedLandscape(true);
    _networkView->setNeedDelayExecute(false);
    _networkView->setDelegate(_pageDelegate);
    _networkView->SetHidden(true);
    for (const tamor_platform::ViewRef& v : std::initializer_list<tamor_platform::ViewRef>{
             _zoomView, _locationButtonView, _scaleView, _compassView, _roadConditionView, _networkView})
        view()->AddSubview(v);
}

void QMapSearchViewController::buildBar() {
    // Without a bar the search field and route button stay null.
    if (!_customNavigationBar) return;
    _customNavigationBar->SetHidden(false);
    // The floating views were just added to the same parent and would otherwise lie over the bar
    // where they meet.
    view()->BringSubviewToFront(_customNavigationBar.get());
    const double w = _customNavigationBar->bounds().width();
    // On a bar 320 wide the background spans 50 to 314, the route button 272 to 310 and the field
    // 80 to 268, which leaves a gap of 4 between field and button.
    _searchBackground = View::Make<ImageView>(Rect(50, 6, w - 56, 32));
    _searchBackground->SetImage(qnavi::loadImageStretch("map_search_text_bg", {15, 11}, {1, 1}));
    _searchBackground->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    _customNavigationBar->AddSubview(_searchBackground);
    // The route button sits at the right, over the field's background.
    _routeButton = View::Make<Button>(Rect(w - 10 - 38, 6, 38, 32));
    _routeButton->SetImage(qnavi::packageImageNamed("icon_route"), tamor_platform::kStateNormal);
    _routeButton->SetImage(qnavi::packageImageNamed("icon_route_pressed"), tamor_platform::kStateHighlighted);
    // A flexible left margin keeps the button at the right edge when the bar widens on rotation,
    // while the field and its background stretch.
    _routeButton->SetAutoresizingMask(tamor_platform::kFlexibleLeftMargin);
    _routeButton->AddTarget(this, tamor_platform::kTouchUpInside,
                            [this](tamor_platform::Control&, unsigned) { onRouteButtonPressed(); });
    // The field stops short of the route button, so that the two never
    // share a touch.
    _searchField = View::Make<TextField>(Rect(80, 6, w - 80 - 10 - 38 - 4, 32));
    _searchField->SetFont("", 15);
    _searchField->SetTextColor(Color::Rgb(51, 51, 51));
    _searchField->SetBackgroundColor(Color::Clear());
    _searchField->placeholder = "输入地点或关键字";
    _searchField->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    _searchField->shouldBeginEditing = [this](TextField&) { return textFieldShouldBeginEditing(); };
    _customNavigationBar->AddSubview(_searchField);
    _customNavigationBar->AddSubview(_routeButton);
}

void QMapSearchViewController::ViewWillAppear(bool animated) {
    QBaseMapViewController::ViewWillAppear(animated);
    _model->onHandleBeforeEnterPage();
    void* map = SearchNL().getMapHandle();
    _tamor_framework::CMapStatus status;
    SearchNL().mapGetMapStatus(map, &status);
    // The level is set even when no position is known; only the centre depends on one.
    status._Level = 17;
    double x = 0, y = 0;
    if (LastLocationMercator(&x, &y)) {
        status._CenterPt.x = x;
        status._CenterPt.y = y;
    }
    // Positions that come before the map has reached this level (the first
    // one among them when there was none yet) keep the level: the map's
    // status they start from is the animation's, not its end.
    _zoomPendingUntilMs = tamor_platform::ProcessClock::NowMs() + kZoomPendingMs;
    QCommonMapModel::animateMapTo(status);
    SearchCommon().setValue(tamor_platform::PlistValue::Integer(10), "qmap_vc_map_height");
    _model->refreshUIViews(
        std::vector<std::string>{"QNaviMapScaleView", "QMapLocationButtonView", "QNaviZoomInOutView"});
    // Runs on each appearance; the stored flag limits it to the first.
    showGuideView();
}

void QMapSearchViewController::ViewDidDisappear(bool animated) {
    QBaseMapViewController::ViewDidDisappear(animated);
    _model->onHandleBeforeExitPage();
}

void QMapSearchViewController::handleLocationUpdate() {
    if (_model->status() != QMapStatusFollowing) return;
    // The map is shared, so a page further down the stack must not move it under the page on top.
    if (qnavi::QBaseNavigationController::GetInstance()->top() != this) return;
    double x = 0, y = 0;
    // Without a usable position there is nothing to follow, and the pending window is left
    // untouched.
    if (!LastLocationMercator(&x, &y)) return;
    void* map = SearchNL().getMapHandle();
    _tamor_framework::CMapStatus status;
    SearchNL().mapGetMapStatus(map, &status);
    status._CenterPt.x = x;
    status._CenterPt.y = y;
    // Within a while after appearing (never for long, so that a zoom of the
    // user's stands).
    if (status._Level == 17 || tamor_platform::ProcessClock::NowMs() >= _zoomPendingUntilMs) _zoomPendingUntilMs = 0;
    // While the opening animation reads, say, level 14.6, the target stays 17 instead of freezing
    // there. Once a status reads exactly 17 or the two seconds are over, the mark becomes 0, and a
    // later zoom to 15 is followed at 15.
    if (_zoomPendingUntilMs != 0) status._Level = 17;
    QCommonMapModel::animateMapTo(status);
}

void QMapSearchViewController::handleReverseGeo(const QFavoriteItem* place) {
    if (!place || place->poiName.empty()) return;
    auto page = std::make_shared<QMapPOIViewController>();
    page->setControllerFrom(1);
    page->setNeedChangeScale(false);
    page->setLocation(QSearchManager::shareManager()->lastLocation());
    // The page gets its own copy, since the record belongs to whoever posted it. The list goes in
    // before the index, which selects its single entry.
    page->initPoiArray({std::make_shared<QFavoriteItem>(*place)});
    page->initSelectedPoiIndex(0);
    qnavi::QBaseNavigationController::GetInstance()->Push(page, false);
}

bool QMapSearchViewController::textFieldShouldBeginEditing() {
    QNaviStatisticsManager::defaultManager()->logEventWithID(1491);
    qnavi::QBaseNavigationController::GetInstance()->Push(std::make_shared<QSearchViewController>(), true);
    return false;
}

void QMapSearchViewController::onRouteButtonPressed() {
    QNaviStatisticsManager::defaultManager()->logEventWithID(1492);
    // A press is logged even when no route page could be made; then nothing is pushed.
    if (auto page = qsearch::makeRoutePage(false)) qnavi::QBaseNavigationController::GetInstance()->Push(page, true);
}

void QMapSearchViewController::showGuideView() {
    if (SearchCommon().boolValueForKey("Map_Search_First_Show", false)) return;
    // Written before the guide is shown, so it does not return however it is closed. The text "1"
    // reads back as true in the check above.
    SearchCommon().setValue(std::string("1"), "Map_Search_First_Show");
    const Rect screen = tamor_platform::Screen::Main().Bounds();
    auto guide = View::Make<qnavi::UIGuideView>(screen, "map_search_guide_new");
    // In the window the guide also covers the bar. The view may not be in a window yet while the
    // page is appearing, and then the page's own view carries it.
    if (tamor_platform::Window* w = view()->window())
        w->AddSubview(guide);
    else
        view()->AddSubview(guide);
}
