/*
 * Turns a tapped map item or a long press into a QFavoriteItem and posts it under the notification
 * name chosen at construction. A tap is answered at once from the item's own data. A long press
 * goes through reverseGEO to the search proxy, and the answer comes back in searchFinished or
 * searchFailed, which may ask for the district instead. One request is tracked at a time in
 * _reverseGeoReq, and _reverseGeoPoint keeps its position for the fallback.
 */
#include "app/commonmap/QMapSearchViewControllerDelegate.h"

#include <algorithm>

#include "app/common/QNaviDegrees.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/common/QNaviTool.h"
#include "app/logiccalls/NaviLogicCalls.h"
#include "app/search/QMSearchPoiInfo.h"
#include "app/search/QNaviSearchProxy.h"
#include "app/widgets/NaviTKAlertCenter.h"
#include "platform/ui/NotificationCenter.h"

QMapSearchViewControllerDelegate::QMapSearchViewControllerDelegate(QCommonMapModelDelegate* model)
    : QCommonMapViewControllerDelegate(model) {}

QMapSearchViewControllerDelegate::QMapSearchViewControllerDelegate(QCommonMapModelDelegate* model,
                                                                   const char* notification, bool nameUnnamed)
    : QCommonMapViewControllerDelegate(model), _notification(notification), _nameUnnamed(nameUnnamed) {}

QMapSearchViewControllerDelegate::~QMapSearchViewControllerDelegate() { forgetRequest(); }

void QMapSearchViewControllerDelegate::forgetRequest() {
    if (!_reverseGeoReq) return;
    // The proxy relays the outcome; detached, it is dropped there.
    QNaviSearchProxy::sharedProxy()->removeOperation(_reverseGeoReq.get());
    _reverseGeoReq.reset();
}

void QMapSearchViewControllerDelegate::post(const QFavoriteItemPtr& place) const {
    // The place travels as a raw pointer and is owned by the caller's shared_ptr, which is
    // released soon after this returns; an observer that needs it longer has to copy the record.
    tamor_platform::NotificationCenter::Default().Post(_notification, place.get());
}

QFavoriteItemPtr QMapSearchViewControllerDelegate::placeFromItem(const QPickItem& item) {
    auto place = std::make_shared<QFavoriteItem>();
    place->poiID = static_cast<uint32_t>(item.itemID());
    place->poiType = 1;
    std::string name = item.title();
    // Takes every backslash out of the title: "A\B" becomes "AB".
    name.erase(std::remove(name.begin(), name.end(), '\\'), name.end());
    place->poiName = name;
    place->poiLocation.unLongitude = static_cast<uint32_t>(qnavi::unitsFromDegrees(item.fLongitude()));
    place->poiLocation.unLatitude = static_cast<uint32_t>(qnavi::unitsFromDegrees(item.fLatitude()));
    return place;
}

QFavoriteItemPtr QMapSearchViewControllerDelegate::placeFromPoi(const QMSearchPoiInfo& poi, bool nameUnnamed) {
    auto place = std::make_shared<QFavoriteItem>();
    place->poiID = poi.unID;
    place->poiType = 1;
    place->poiName = poi.strName.empty() && nameUnnamed ? "无名路" : poi.strName;
    place->otherName = poi.strAliasName;
    // Without a view point the location stays as QFavoriteItem initialises it. The coordinates are
    // taken over as integers, with no conversion from degrees as in placeFromItem.
    if (poi.viewPoint) {
        place->poiLocation.unLongitude = static_cast<uint32_t>(poi.viewPoint->longitude);
        place->poiLocation.unLatitude = static_cast<uint32_t>(poi.viewPoint->latitude);
    }
    place->address = poi.strDiscription;
    if (!poi.telArray.empty()) place->tel = poi.telArray.front();
    return place;
}

QFavoriteItemPtr QMapSearchViewControllerDelegate::placeFromDistrict(const QMSearchDistrictInfo& district,
                                                                     const _NE_Search_Point_t& at) {
    auto place = std::make_shared<QFavoriteItem>();
    // No ID is taken from the district: -1 wraps to 4294967295 in the unsigned field.
    place->poiID = static_cast<uint32_t>(-1);
    place->poiType = 1;
    place->poiName = district.strName;
    place->otherName = district.strName;
    place->poiLocation.unLongitude = static_cast<uint32_t>(at.iLongitude);
    place->poiLocation.unLatitude = static_cast<uint32_t>(at.iLatitude);
    return place;
}

int QMapSearchViewControllerDelegate::dealWithItem(const std::shared_ptr<QPickItem>& item, tamor_platform::Point p) {
    // A tap that the base class handles ends here, with neither a place posted nor event 1484
    // logged.
    if (QBaseMapViewDelegate::dealWithItem(item, p)) return 1;
    if (item && item->fLongitude() > 0 && item->fLatitude() > 0) {
        QFavoriteItemPtr place = placeFromItem(*item);
        // Tested after the backslashes are removed, so a title made only of them posts nothing.
        if (!place->poiName.empty()) post(place);
    }
    QCommonMapModel::statistics()->logEventWithID(1484, std::string("map_search"));
    return 1;
}

void QMapSearchViewControllerDelegate::tapDetectingViewGotLongPress(QTapDetectingView*, tamor_platform::Point p) {
    if (!responds()) return;
    reverseGEO(p);
    model()->onHandleLongPress(p);
}

void QMapSearchViewControllerDelegate::reverseGEO(tamor_platform::Point p) {
    // The touch arrives in points while the map call is given screen pixels: on a Retina screen
    // (100, 50) becomes (200, 100). Fractions are cut off by the cast.
    const double k = QNaviTool::isRetinaScreen() ? 2 : 1;
    const int screen[2] = {static_cast<int>(p.x * k), static_cast<int>(p.y * k)};
    double ll[2] = {0, 0};
    const NaviLogicCalls& nl = naviLogicCalls();
    // A non-zero result means failure. Leaving before any member is changed keeps an earlier
    // request and its point intact.
    if (nl.mapScreenToGeo(nl.getMapHandle(), screen, ll) != 0) return;
    _reverseGeoPoint.iLongitude = qnavi::unitsFromDegrees(ll[0]);
    _reverseGeoPoint.iLatitude = qnavi::unitsFromDegrees(ll[1]);
    auto in = std::make_shared<QNaviSearchReverseGeoInParam>();
    in->point = std::make_shared<QMSearchPoint>(&_reverseGeoPoint);
    // The old request must be detached while _reverseGeoReq still points to it; after the
    // assignment below it could no longer be removed from the proxy. The new one is stored before
    // it is queued, so its answer passes the pointer check in the callbacks.
    forgetRequest();
    _reverseGeoReq = std::make_shared<QNaviSearchOperation>(in, this);
    QNaviSearchProxy::sharedProxy()->addOperation(_reverseGeoReq);
}

void QMapSearchViewControllerDelegate::searchFinished(QNaviSearchOperation* operation) {
    // Only the current request counts: an answer from one that a newer long press has replaced
    // fails this comparison and is ignored.
    if (!operation || operation != _reverseGeoReq.get()) return;
    const auto out = operation->result<QNaviSearchReverseGeoOutParam>();
    if (!out || out->resultCode != kQNaviSearchSucceeded || !out->poiInfo) return;
    post(placeFromPoi(*out->poiInfo, _nameUnnamed));
}

void QMapSearchViewControllerDelegate::searchFailed(QNaviSearchOperation* operation) {
    if (!operation || operation != _reverseGeoReq.get()) return;
    const auto out = operation->result<QNaviSearchReverseGeoOutParam>();
    // Other failures end silently; only missing offline data leads to the district query.
    if (!out || out->resultCode != kQNaviSearchDataNotReady) return;
    // The district was found but its offline search data is missing: name
    // the place after the district.
    auto in = std::make_shared<QNaviGetDistrictByPointInParam>();
    in->point = std::make_shared<QMSearchPoint>(&_reverseGeoPoint);
    // This query has no delegate: startSearchSync runs it to the end on the calling thread, and
    // the result is read from it directly afterwards. It reuses the point saved by reverseGEO.
    auto query = std::make_shared<QNaviSearchOperation>(in, nullptr);
    query->startSearchSync();
    const auto district = query->result<QNaviGetDistrictByPointOutParam>();
    if (!district) return;
    if (district->resultCode == kQNaviSearchSucceeded && district->districtInfo) {
        QFavoriteItemPtr place = placeFromDistrict(*district->districtInfo, _reverseGeoPoint);
        if (!place->poiName.empty()) post(place);
    } else if (district->resultCode == kQNaviSearchNoNetwork) {
        qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage(std::string("请连接网络"));
    }
}
