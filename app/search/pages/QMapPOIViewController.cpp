/*
 * Shows one place at a time on the map, with a detail panel along the bottom edge whose buttons
 * start a route, a call or a search around the place. The model holds the list, the selected index
 * and a place found by reverse geocoding; getCurrentPoi picks between them, and the buttons act on
 * what it returns. Every change of place goes through replacePoi, which updates the panel, the
 * title, the focus layer and the map's centre in that order. controllerFrom_ must be set before
 * the view loads, since the map delegate is handed it there, and it also decides swiping, the
 * guide and the way back.
 */
#include "app/search/pages/QMapPOIViewController.h"

#include <cstring>

#include "app/base/QBaseNavigationController.h"
#include "app/common/QLiteStorage.h"
#include "app/common/QNLayout.h"
#include "app/common/QNaviDegrees.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/location/QMapLocationManager.h"
#include "app/logiccalls/NaviLogicCalls.h"
#include "app/routedetail/QMapDetailViewController.h"
#include "app/routeplan/QNaviRoutePlanManager.h"
#include "app/search/pages/QAroundViewController.h"
#include "app/search/pages/QRoutePageLink.h"
#include "app/widgets/NaviTKAlertCenter.h"
#include "app/widgets/QAlertViewManager.h"
#include "app/widgets/UIGuideView.h"
#include "engine/guidance/util/CoordTransform.h"
#include "platform/plist/PlistValue.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Window.h"

using tamor_platform::NotificationCenter;
using tamor_platform::Rect;
using tamor_platform::View;

namespace {

const NaviLogicCalls& NL() { return naviLogicCalls(); }
QMutableDictionary& Common() { return QCommonLiteStorage::getInstance()->getStorage(); }
void LogEvent(int id) { QNaviStatisticsManager::defaultManager()->logEventWithID(id); }

// The focus layer carries the one marked place, the background layer the search items that
// hideMapLayers empties.
constexpr int kFocusLayer = 3;
constexpr int kBackgroundLayer = 4;
constexpr float kPlaceLevel = 17;
constexpr unsigned kCentreMs = 400;
constexpr int kRoutePreference = 2;
// Passed to putUtf16 as the limit for the name, so it must not exceed the length of
// strName.usName.
constexpr int kFocusNameUnits = 32;

}  // namespace

// The model exists from construction on, so the list and the index can be set before the view
// loads.
QMapPOIViewController::QMapPOIViewController() : model_(std::make_unique<QMapPOIModel>()) {}

// Everything that was given this page or its delegate as a plain pointer is detached here: the
// route planner, the buttons, the panel and the notification observers. The buttons let go of the
// delegate before it is destroyed. The map's delegate is cleared only while it is still this
// page's, as another page may have put its own there.
QMapPOIViewController::~QMapPOIViewController() {
    QNaviRoutePlanProxy::getInstance()->setDelegateNil(this);
    qnavi::QAlertViewManager::getInstance()->dismiss();
    buttons_.clearDelegates();
    if (headerView_) headerView_->target = nullptr;
    NotificationCenter::Default().RemoveObserversOf(this);
    // The delegate goes before the model it points to.
    if (_mapView && _delegate && _mapView->delegate() == _delegate.get()) _mapView->setDelegate(nullptr);
    _delegate.reset();
}

// The copy for list_ must come first, because the move leaves the argument without its content.
void QMapPOIViewController::initPoiArray(std::vector<QFavoriteItemPtr> list) {
    list_ = list;
    model_->initPoiArray(std::move(list));
}

// The index must be zero or more: the cast would turn -1 into the largest unsigned value.
void QMapPOIViewController::initSelectedPoiIndex(int index) {
    index_ = index;
    model_->initSelectedIndex(static_cast<unsigned>(index));
}

// A reverse-geocoded place wins over the list's selection while the model's flag is set. The
// result can be null, so code that reads the place checks it first.
QFavoriteItemPtr QMapPOIViewController::getCurrentPoi() const {
    return model_->getUsingGEO() ? model_->getGeoPoiItem() : model_->getSelectedPoi();
}

void QMapPOIViewController::ViewDidLoad() {
    QBaseMapViewController::ViewDidLoad();
    auto delegate = std::make_unique<QMapPOIViewControllerDelegate>(model_.get(), controllerFrom_);
    // A plain pointer is kept because setDelegate takes the ownership on the next line. The
    // buttons need it, so they are built after this.
    pageDelegate_ = delegate.get();
    setDelegate(std::move(delegate));
    if (_customNavigationBar) _customNavigationBar->SetHidden(false);
    buttons_.build(kHostPOIMap, pageDelegate_, view().get());

    headerView_ = View::Make<QMapPOIDetailHeaderView>();
    headerView_->target = this;
    qnavi::QNLayout pin;
    pin.left = 0;
    pin.bottom = 0;
    pin.right = 0;
    // The height pinned here is the one the panel has given itself on construction.
    pin.height = static_cast<float>(headerView_->frame().height());
    view()->AddSubview(headerView_);
    qnavi::setLayout(headerView_.get(), pin);
    NotificationCenter& c = NotificationCenter::Default();
    // Accepts the notification from any sender and reads its object as a QFavoriteItem, so a
    // sender must post that type or null.
    c.AddObserver(this, kQMapPOINotificationUseGeoPoi, nullptr, [this](const tamor_platform::Notification& n) {
        handleReverseGeo(static_cast<const QFavoriteItem*>(n.object));
    });
    // The name is shared by all panels of this kind; comparing the object keeps the page from
    // answering to another page's panel.
    c.AddObserver(this, kQMapPOIHeaderStateChanged, nullptr, [this](const tamor_platform::Notification& n) {
        if (n.object == headerView_.get()) handleHeaderStateChanged();
    });
    layoutHeader(getCurrentPoi(), tamor_platform::Application::Shared().orientation());
    // The panel and the buttons were added after the bar, so it has to be raised above them again.
    if (_customNavigationBar) view()->BringSubviewToFront(_customNavigationBar.get());
    LogEvent(2263);
}

// The orientation is a parameter because WillRotate lays out for the one to come, while the other
// callers use the current one.
void QMapPOIViewController::layoutHeader(const QFavoriteItemPtr& poi, int orientation) {
    if (!headerView_) return;
    headerView_->updateWithPOI(poi, orientation);
}

// The model is prepared before the layers show, since showMapLayers reads the current place from
// it. This runs at each appearance, so coming back to the page centres the map on the place again.
void QMapPOIViewController::ViewWillAppear(bool animated) {
    QBaseMapViewController::ViewWillAppear(animated);
    model_->onHandleBeforeEnterPage();
    showMapLayers();
    showGuideView();
}

void QMapPOIViewController::ViewDidDisappear(bool animated) {
    QBaseMapViewController::ViewDidDisappear(animated);
    model_->onHandleBeforeExitPage();
    hideMapLayers();
}

void QMapPOIViewController::WillRotate(int to, uint64_t durationMs) {
    QBaseMapViewController::WillRotate(to, durationMs);
    layoutHeader(getCurrentPoi(), to);
}

void QMapPOIViewController::DidRotate(int from) {
    QBaseMapViewController::DidRotate(from);
    // Laid out again on the page's new size, so that the panel stands on
    // the screen's bottom edge, open or closed as it was; the map's buttons
    // follow it.
    layoutHeader(getCurrentPoi(), tamor_platform::Application::Shared().orientation());
    // Comes after the layout because it stores the panel's height, which the new orientation may
    // have changed.
    refreshMapSubviews();
}

// Without a current place replacePoi does nothing and only the background layer is turned on.
void QMapPOIViewController::showMapLayers() {
    replacePoi(getCurrentPoi());
    void* map = NL().getMapHandle();
    NL().mapShowLayer(map, kBackgroundLayer, 1);
    NL().mapUpdateLayer(map, kBackgroundLayer);
}

// The map handle is not this page's own, so layers left on would stay on the map after the page
// has gone. The background items are also emptied, so that old ones don't return when the layer is
// next shown.
void QMapPOIViewController::hideMapLayers() {
    void* map = NL().getMapHandle();
    NL().mapShowLayer(map, kFocusLayer, 0);
    NL().mapUpdateLayer(map, kFocusLayer);
    NL().searchSetBkgLayerItems(NL().getSearchHandle(), nullptr, 0);
    NL().mapShowLayer(map, kBackgroundLayer, 0);
    NL().mapUpdateLayer(map, kBackgroundLayer);
}

void QMapPOIViewController::showGuideView() {
    if (controllerFrom_ != 2 && controllerFrom_ != 3 && controllerFrom_ != 4) return;
    if (Common().boolValueForKey("POI_Detail_First_Show", false)) return;
    // Set before the guide is built, and shared by the three origins: whichever comes first shows
    // the guide and the others then skip it.
    Common().setValue(std::string("1"), "POI_Detail_First_Show");
    auto guide = View::Make<qnavi::UIGuideView>(view()->bounds(), "poi_detail_guide_new");
    if (guide->imageView()) qnavi::setBottom(guide->imageView(), static_cast<float>(view()->bounds().height()));
    view()->AddSubview(guide);
}

_NE_Search_POIInfo_t QMapPOIViewController::focusRecord(const QFavoriteItem& poi) {
    _NE_Search_POIInfo_t r;
    // Zeroes the whole record, so the fields not filled below reach the engine as 0 and not as
    // leftover memory.
    std::memset(&r, 0, sizeof r);
    r.unID = poi.poiID;
    r.viewPoint.iLongitude = static_cast<int>(poi.poiLocation.unLongitude);
    r.viewPoint.iLatitude = static_cast<int>(poi.poiLocation.unLatitude);
    QFavoriteModel::putUtf16(r.strName.usName, kFocusNameUnits, poi.poiName);
    return r;
}

// The panel is laid out first because movePoiToCenter reads its visible height. A null place is
// ignored and the page keeps the one it shows.
void QMapPOIViewController::replacePoi(const QFavoriteItemPtr& poi) {
    if (!poi) return;
    layoutHeader(poi, tamor_platform::Application::Shared().orientation());
    SetTitle(poi->poiName);
    updatePOILayer(poi);
}

// The place must not be null; replacePoi has checked it. The focus item is set before the layer is
// updated, so that the update draws the new place.
void QMapPOIViewController::updatePOILayer(const QFavoriteItemPtr& poi) {
    void* map = NL().getMapHandle();
    NL().mapShowLayer(map, kFocusLayer, 1);
    const _NE_Search_POIInfo_t record = focusRecord(*poi);
    NL().searchSetPoiLayerFocusItem(NL().getSearchHandle(), &record);
    NL().mapUpdateLayer(map, kFocusLayer);
    movePoiToCenter(poi);
}

void QMapPOIViewController::movePoiToCenter(const QFavoriteItemPtr& poi) {
    double x = 0, y = 0;
    // The stored units become degrees, longitude first, and then the coordinates that the map's
    // centre is given in. On failure the map stays where it is, and the pending zoom waits for the
    // next move.
    if (navi::NE_CoordTransform("gcj02ll", "wz09mc", qnavi::degreesFromUnits(poi->poiLocation.unLongitude),
                                qnavi::degreesFromUnits(poi->poiLocation.unLatitude), &x, &y) != 0)
        return;
    void* map = NL().getMapHandle();
    _tamor_framework::CMapStatus status;
    // Starting from the map's present status keeps whatever is not set below, such as the user's
    // zoom.
    NL().mapGetMapStatus(map, &status);
    status._CenterPt.x = x;
    status._CenterPt.y = y;
    // The panel covers the bottom of the map, so the centre is shifted by half its visible height,
    // cut to a whole number: a height of 121 gives 60.
    if (headerView_) status._ptOffset.y = static_cast<int>(headerView_->getShowViewHeight() / 2);
    // The flag is used up by the first move that gets this far, so swiping on to another place
    // doesn't reset the zoom.
    if (needChangeScale_) {
        needChangeScale_ = false;
        status._Level = kPlaceLevel;
    }
    QCommonMapModel::animateMapTo(status, kCentreMs);
}

// The height is stored before the refresh, so that whatever reads it while the three views are
// laid out finds the new value.
void QMapPOIViewController::refreshMapSubviews() {
    if (!headerView_) return;
    Common().setValue(tamor_platform::PlistValue::Real(headerView_->getShowViewHeight()), "qmap_vc_poi_height");
    model_->refreshUIViews(
        std::vector<std::string>{"QNaviMapScaleView", "QMapLocationButtonView", "QNaviZoomInOutView"});
}

std::shared_ptr<QMSearchPoiInfo> QMapPOIViewController::favoritePoi2SearchPoi(const QFavoriteItem& poi) {
    auto out = std::make_shared<QMSearchPoiInfo>();
    out->unID = poi.poiID;
    out->strName = poi.poiName;
    out->strAliasName = poi.otherName;
    out->strDiscription = poi.address;
    const int lon = static_cast<int>(poi.poiLocation.unLongitude), lat = static_cast<int>(poi.poiLocation.unLatitude);
    // A favourite has a single location, so it serves both as the point shown and as the point to
    // guide to.
    out->viewPoint = std::make_shared<QMSearchPoint>(lon, lat);
    out->guidePoint = std::make_shared<QMSearchPoint>(lon, lat);
    // A place without a number says so by its count.
    out->nTelCount = poi.tel.empty() ? 0 : 1;
    if (!poi.tel.empty()) out->telArray = {poi.tel};
    return out;
}

std::string QMapPOIViewController::dialAddress(const std::string& tel) {
    // The first number of the text, its dialable characters only: what
    // reaches the dialer can then be nothing but a number.
    std::string number;
    // Tells whether a real number has begun. Signs alone don't count, so a text such as "+-" gives
    // an empty result.
    bool digit = false;
    for (char c : tel) {
        const bool dialable =
            (c >= '0' && c <= '9') || c == '+' || c == '*' || c == '#' || c == ',' || c == ';' || c == '-';
        if (dialable) {
            number += c;
            digit = digit || (c >= '0' && c <= '9');
        } else if (c == ' ' || c == '(' || c == ')') {
            continue;
        } else if (digit) {
            break;  // another number follows ("/", "、" …)
        } else {
            // Drops signs collected before any digit: "-a12" gives 12, not -12.
            number.clear();
        }
    }
    return digit ? "telprompt://" + number : "";
}

void QMapPOIViewController::handleReverseGeo(const QFavoriteItem* place) {
    LogEvent(1248);
    if (!place || place->poiName.empty()) return;
    // Copied because the object belongs to the sender and may not outlive the notification, while
    // the model keeps the place.
    auto copy = std::make_shared<QFavoriteItem>(*place);
    // From here on getCurrentPoi returns this place, so the buttons and a rotation use it until a
    // swipe goes back to the list.
    model_->setUsingGEO(true);
    model_->setGeoPoiItem(copy);
    replacePoi(copy);
}

void QMapPOIViewController::onHandleLeftAndRightGesture(unsigned direction) {
    if (controllerFrom_ == 0 || controllerFrom_ == 1) return;
    QFavoriteItemPtr next;
    // While a geocoded place shows, the first swipe in either direction only returns to the
    // selected place; the next one moves through the list. Any direction other than left goes
    // backwards.
    if (model_->getUsingGEO()) {
        model_->setUsingGEO(false);
        next = model_->getSelectedPoi();
    } else {
        next = direction == tamor_platform::kSwipeLeft ? model_->getNextPoi() : model_->getLastPoi();
    }
    if (next) replacePoi(next);
}

// Each step must succeed before the next: location services on, a place to go to, the destination
// accepted. The event is logged only once planning has been started.
void QMapPOIViewController::pressNaviBtn() {
    if (QMapLocationManager::getLocationServicesStatus() != 0) {
        qnavi::QAlertViewManager::getInstance()->showAlertViewWithTag(
            0, "开启定位服务", "定位服务未开启,请到系统设置中打开定位服务。", nullptr, "我知道了", nullptr);
        return;
    }
    const QFavoriteItemPtr poi = getCurrentPoi();
    if (!poi) return;
    auto node = std::make_shared<QNaviRoutePlanNode>();
    navi::_NE_Pos_t pos{qnavi::degreesFromUnits(poi->poiLocation.unLongitude),
                        qnavi::degreesFromUnits(poi->poiLocation.unLatitude)};
    node->pos = std::make_shared<QNaviPoint>(pos);
    node->sourceType = controllerFrom_ == 0 ? kQNaviNodeFavorite : kQNaviNodePoi;
    node->title = poi->poiName;
    node->address = poi->address;
    if (!QNaviRoutePlanManager::getInstance()->setRouteToPlace(node)) {
        qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage("无法发起导航");
        return;
    }
    // Registers this page as the planner's delegate; the answer arrives in routePlanFinished, and
    // the destructor withdraws the page if it goes first.
    QNaviRoutePlanProxy::getInstance()->startRoutePlan(kRoutePreference, this, nullptr);
    LogEvent(1251);
}

// The result passed in is not used, and the detail page is pushed without being handed anything
// here.
void QMapPOIViewController::routePlanFinished(const QNaviRoutePlanUserInfo&) {
    qnavi::QBaseNavigationController::GetInstance()->Push(std::make_shared<QMapDetailViewController>(), true);
}

// The place fills one end of the route and the other is left null; without a place both are null.
// If no page is made nothing is pushed, but the event is still logged.
void QMapPOIViewController::pushCustomRoute(bool asStart) {
    const QFavoriteItemPtr poi = getCurrentPoi();
    const qsearch::Place place = poi ? favoritePoi2SearchPoi(*poi) : nullptr;
    if (auto page = qsearch::makeRoutePage(true, asStart ? place : nullptr, asStart ? nullptr : place))
        qnavi::QBaseNavigationController::GetInstance()->Push(page, true);
    LogEvent(asStart ? 1253 : 1255);
}

void QMapPOIViewController::pressStartBtn() { pushCustomRoute(true); }

void QMapPOIViewController::pressEndBtn() { pushCustomRoute(false); }

void QMapPOIViewController::pressSearchAroundBtn() {
    const QFavoriteItemPtr poi = getCurrentPoi();
    auto page = std::make_shared<QAroundViewController>();
    page->setSelectedAroundScopeType(1);
    // QCoordinate takes the latitude first, unlike the position in pressNaviBtn, which takes the
    // longitude first. Without a place the page opens with no location set.
    if (poi)
        page->setLocation(QCoordinate{qnavi::degreesFromUnits(poi->poiLocation.unLatitude),
                                      qnavi::degreesFromUnits(poi->poiLocation.unLongitude)});
    qnavi::QBaseNavigationController::GetInstance()->Push(page, true);
    LogEvent(1252);
}

// Logged before the checks, so presses on a place without a number count too. A text without any
// digit makes dialAddress return an empty string, and nothing is opened.
void QMapPOIViewController::pressTelphoneBtn() {
    LogEvent(1250);
    const QFavoriteItemPtr poi = getCurrentPoi();
    if (!poi || poi->tel.empty()) return;
    const std::string url = dialAddress(poi->tel);
    if (!url.empty()) tamor_platform::Application::Shared().OpenURL(url);
}

void QMapPOIViewController::pressReturnBtn() {
    auto nav = qnavi::QBaseNavigationController::GetInstance();
    // This origin leaves with no animation at all, while those not handled here or below use the
    // usual one.
    if (controllerFrom_ == 1) {
        nav->Pop(false);
        return;
    }
    if (controllerFrom_ == 4) {
        // The list's map button came in behind a flip; it leaves the same way.
        tamor_platform::View::Transition flip;
        flip.type = tamor_platform::View::TransitionType::Flip;
        flip.from = tamor_platform::View::TransitionFrom::Right;
        flip.durationMs = 750;
        // The flip must be on the navigation view before the pop for it to cover the change of
        // pages, and the pop itself is not animated so that the two don't run together.
        if (nav->view()) nav->view()->AddTransition("Showinfo", flip);
        nav->Pop(false);
        return;
    }
    nav->Pop(true);
}
