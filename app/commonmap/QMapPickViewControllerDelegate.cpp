/*
 * Puts a pin on the map and finds the place under it. A tap or the last known location gives the
 * position, the map draws the pin there, and a reverse geocoding request is sent for it. The pin
 * carries a bare place with a pending name from the start, so there is something to take before
 * the answer; success or failure then replaces it. Taking the place removes the pin, after which
 * late answers are ignored.
 */
#include "app/commonmap/QMapPickViewControllerDelegate.h"

#include "app/common/QNaviDegrees.h"
#include "app/common/QNaviTool.h"
#include "app/common/ViewAdditions.h"
#include "app/commonmap/QMapSearchModel.h"
#include "app/location/QMapLocationManager.h"
#include "app/logiccalls/NaviLogicCalls.h"
#include "app/search/QNaviSearchProxy.h"
#include "engine/guidance/util/CoordTransform.h"

using tamor_platform::ImageView;
using tamor_platform::Rect;
using tamor_platform::View;

namespace {

const NaviLogicCalls& PickNL() { return naviLogicCalls(); }
double Scale() { return QNaviTool::isRetinaScreen() ? 2 : 1; }

}  // namespace

// ---- the pin

QMapPickBaseOverlay::QMapPickBaseOverlay(double lon, double lat) : longitude(lon), latitude(lat) {
    poiInfo = barePoint(kPendingName);
}

QMapPickBaseOverlay::~QMapPickBaseOverlay() {
    if (pickPositionView_) pickPositionView_->RemoveFromSuperview();
}

std::shared_ptr<QMSearchPoint> QMapPickBaseOverlay::pinPoint() const {
    return std::make_shared<QMSearchPoint>(qnavi::unitsFromDegrees(longitude), qnavi::unitsFromDegrees(latitude));
}

std::shared_ptr<QMSearchPoiInfo> QMapPickBaseOverlay::barePoint(const char* name) const {
    auto poi = std::make_shared<QMSearchPoiInfo>();
    poi->guidePoint = pinPoint();
    poi->strName = name;
    return poi;
}

// The picture view is made on the first draw and reused, so later draws only move it with the map.
void QMapPickBaseOverlay::draw() {
    if (!pickPositionView_) {
        pickPositionView_ = View::Make<ImageView>(Rect(0, 0, 22, 32));
        pickPositionView_->SetImage(qnavi::packageImageNamed("location_map_selection"));
        // Touches pass through the picture to the map, so a tap on the pin can still move it.
        pickPositionView_->SetUserInteractionEnabled(false);
        // Hidden until the position has a place on the screen.
        pickPositionView_->SetHidden(true);
        QMapView::getInstance()->AddSubview(pickPositionView_);
    }
    const double ll[2] = {longitude, latitude};
    int screen[2] = {0, 0};
    // When the position can't be converted the view stays as it was: hidden on a first draw, else
    // at its last place.
    if (PickNL().mapGeoToScreen(PickNL().getMapHandle(), ll, screen) != 0) return;
    const double k = Scale();
    // The engine's pixels become points first. At scale 2, pixel (320, 480) is point (160, 240)
    // and the frame starts at (149, 205): centred on the point, its lower edge 3 points above it.
    pickPositionView_->SetFrame(Rect(screen[0] / k - 11, screen[1] / k - 35, 22, 32));
    pickPositionView_->SetHidden(false);
}

// ---- the page delegate

QMapPickViewControllerDelegate::QMapPickViewControllerDelegate(QCommonMapModelDelegate* model)
    : QCommonMapViewControllerDelegate(model) {}

QMapPickViewControllerDelegate::~QMapPickViewControllerDelegate() {
    // This object is the request's listener, so the request is dropped before the object goes
    // away.
    QNaviSearchProxy::sharedProxy()->dropOperation(reGeoOperation_);
    removePin();
}

void QMapPickViewControllerDelegate::removePin() {
    if (!overLay_) return;
    QMapView::getInstance()->removeOverLay(overLay_);
    overLay_.reset();
}

void QMapPickViewControllerDelegate::placePin(double longitude, double latitude) {
    overLay_ = std::make_shared<QMapPickBaseOverlay>(longitude, latitude);
    QMapView* map = QMapView::getInstance();
    map->addOverLay(overLay_);
    map->startAnimation();
    requestReverseGeo(longitude, latitude);
}

void QMapPickViewControllerDelegate::addDefaultOverlay() {
    const std::optional<tamor_platform::LocationFix> fix = QMapLocationManager::getInstance()->lastLocation();
    if (!fix || !QMapSearchLocationValid(*fix)) return;
    double lon = 0, lat = 0;
    // The fix is in WGS-84 while the map works in GCJ-02; unconverted, the pin would stand off the
    // real position.
    if (navi::NE_CoordTransform("wgs84ll", "gcj02ll", fix->longitude, fix->latitude, &lon, &lat) != 0) return;
    placePin(lon, lat);
}

void QMapPickViewControllerDelegate::tapDetectingViewGotSingleTapAtPoint(QTapDetectingView* view,
                                                                         tamor_platform::Point p) {
    if (!responds()) return;
    QCommonMapViewControllerDelegate::tapDetectingViewGotSingleTapAtPoint(view, p);
    const double k = Scale();
    const int screen[2] = {static_cast<int>(p.x * k), static_cast<int>(p.y * k)};
    double ll[2] = {0, 0};
    // The conversion comes before the old pin is removed, so a tap that has no position on the map
    // leaves the old pin and its place standing.
    if (PickNL().mapScreenToGeo(PickNL().getMapHandle(), screen, ll) != 0) return;
    removePin();
    placePin(ll[0], ll[1]);
}

void QMapPickViewControllerDelegate::requestReverseGeo(double longitude, double latitude) {
    // Replaces the request kept in reGeoOperation_, so the answer for an earlier pin isn't taken
    // for this one's.
    QNaviSearchProxy::sharedProxy()->replaceReverseGeo(
        reGeoOperation_,
        std::make_shared<QMSearchPoint>(qnavi::unitsFromDegrees(longitude), qnavi::unitsFromDegrees(latitude)), this);
}

void QMapPickViewControllerDelegate::searchFinished(QNaviSearchOperation* operation) {
    if (!operation || !overLay_) return;
    const auto out = operation->result<QNaviSearchReverseGeoOutParam>();
    if (!out || out->resultCode != kQNaviSearchSucceeded || !out->poiInfo) return;
    // The engine's place (texts, view point), routed to where the pin is.
    auto place = std::make_shared<QMSearchPoiInfo>(*out->poiInfo);
    // The place was copied above, so setting the pin's own position leaves the operation's result
    // untouched.
    place->guidePoint = overLay_->pinPoint();
    overLay_->poiInfo = place;
}

void QMapPickViewControllerDelegate::searchFailed(QNaviSearchOperation*) {
    if (!overLay_) return;
    overLay_->poiInfo = overLay_->barePoint(QMapPickBaseOverlay::kFailedName);
}

std::shared_ptr<QMSearchPoiInfo> QMapPickViewControllerDelegate::takePickedPlace() {
    // Read before the pin is removed, since removal lets go of the overlay that holds the place.
    // Without a pin the result is null.
    std::shared_ptr<QMSearchPoiInfo> place = overLay_ ? overLay_->poiInfo : nullptr;
    removePin();
    return place;
}
