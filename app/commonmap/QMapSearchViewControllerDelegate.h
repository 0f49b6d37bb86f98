#pragma once
// The map search page's event delegate: a tapped map item or a long press
// (found by reverse geocoding, with the district as a fallback where the
// offline search data is missing) becomes a place record posted as
// "qMapSearch_NotificationUseGeoPoi" for the page to open.
#include <memory>

#include "app/commonmap/QCommonMapViewControllerDelegate.h"
#include "app/search/QFavoriteModel.h"
#include "app/search/QNaviSearchOperation.h"
#include "engine/search/src/SearchRecords.h"

inline constexpr const char* kQMapSearchNotificationUseGeoPoi = "qMapSearch_NotificationUseGeoPoi";

class QMapSearchViewControllerDelegate : public QCommonMapViewControllerDelegate, public QNaviSearchOperationDelegate {
public:
    explicit QMapSearchViewControllerDelegate(QCommonMapModelDelegate* model);
    // The same for another page: the notification its places are posted
    // as, and whether a reverse-geocoded place without a name is named
    // "无名路" (else posted with no name, which the page ignores).
    QMapSearchViewControllerDelegate(QCommonMapModelDelegate* model, const char* notification, bool nameUnnamed);
    // Forgets a reverse request in flight.
    ~QMapSearchViewControllerDelegate() override;

    // A tapped item: the compass first; an item with a position above 0
    // becomes a place; event 1484 always. Answers 1 (taps on items never
    // reach the plain map).
    int dealWithItem(const std::shared_ptr<QPickItem>& item, tamor_platform::Point p) override;
    void tapDetectingViewGotLongPress(QTapDetectingView* view, tamor_platform::Point p) override;
    // Reverse geocoding of a point of the map view (points).
    void reverseGEO(tamor_platform::Point p);
    void searchFinished(QNaviSearchOperation* operation) override;
    void searchFailed(QNaviSearchOperation* operation) override;

    const _NE_Search_Point_t& ReverseGeoPoint() const { return _reverseGeoPoint; }
    QNaviSearchOperation* reverseGeoReq() const { return _reverseGeoReq.get(); }

    // The place records of a tapped item, a reverse-geocoded place and the
    // district fallback.
    static QFavoriteItemPtr placeFromItem(const QPickItem& item);
    static QFavoriteItemPtr placeFromPoi(const QMSearchPoiInfo& poi, bool nameUnnamed = true);
    static QFavoriteItemPtr placeFromDistrict(const QMSearchDistrictInfo& district, const _NE_Search_Point_t& at);

private:
    void post(const QFavoriteItemPtr& place) const;
    void forgetRequest();

    const char* _notification = kQMapSearchNotificationUseGeoPoi;
    bool _nameUnnamed = true;

    _NE_Search_Point_t _reverseGeoPoint{0, 0};
    std::shared_ptr<QNaviSearchOperation> _reverseGeoReq;
};
