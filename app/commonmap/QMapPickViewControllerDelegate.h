#pragma once
// The map pick page's event delegate and its pin. The pin starts at the
// user's position (none while no valid position is known: a made-up
// stand-in would put it far from the region) and moves to every single tap
// on the map; each new pin is reverse geocoded, and the place found (or a
// bare point) is what the page hands back on "确定".
#include <memory>

#include "app/commonmap/QCommonMapViewControllerDelegate.h"
#include "app/mapview/QMapView.h"
#include "app/search/QMSearchPoiInfo.h"
#include "app/search/QNaviSearchOperation.h"
#include "platform/ui/Controls.h"

// The pin, drawn by the map view after every map frame: the picture
// "location_map_selection" with its tip on the position.
class QMapPickBaseOverlay : public QBaseOverlay {
public:
    // The names of the bare points: before the answer, after a failure.
    static constexpr const char* kPendingName = "地图点选";
    static constexpr const char* kFailedName = "地图的点";

    // At the position (GCJ-02 degrees), with the bare point named
    // kPendingName as its place.
    QMapPickBaseOverlay(double longitude, double latitude);
    // The pin picture leaves the map view.
    ~QMapPickBaseOverlay() override;

    double longitude = 0, latitude = 0;
    std::shared_ptr<QMSearchPoiInfo> poiInfo;
    const std::shared_ptr<tamor_platform::ImageView>& pickPositionView() const { return pickPositionView_; }

    // A place with only its guide point, at the pin, named so.
    std::shared_ptr<QMSearchPoiInfo> barePoint(const char* name) const;
    // The pin's point in 1e-5 degree (cut toward zero).
    std::shared_ptr<QMSearchPoint> pinPoint() const;

    bool isShow() override { return true; }
    // Places the picture over the position (made and added to the map view
    // the first time); a position off the map's projection leaves it where
    // it was.
    void draw() override;

private:
    std::shared_ptr<tamor_platform::ImageView> pickPositionView_;
};

class QMapPickViewControllerDelegate : public QCommonMapViewControllerDelegate, public QNaviSearchOperationDelegate {
public:
    // initWithModel:
    explicit QMapPickViewControllerDelegate(QCommonMapModelDelegate* model);
    // Drops the reverse request and takes the pin off the map view.
    ~QMapPickViewControllerDelegate() override;

    const std::shared_ptr<QMapPickBaseOverlay>& overLay() const { return overLay_; }
    const std::shared_ptr<QNaviSearchOperation>& ReGeoOperation() const { return reGeoOperation_; }

    // The first pin, at the last valid location (none without one).
    void addDefaultOverlay();
    // The shared tap handling, then the pin moves to the tapped point.
    void tapDetectingViewGotSingleTapAtPoint(QTapDetectingView* view, tamor_platform::Point p) override;
    // Queues the reverse geocoding of the position (GCJ-02 degrees); a
    // request still queued is dropped.
    void requestReverseGeo(double longitude, double latitude);
    void searchFinished(QNaviSearchOperation* operation) override;
    void searchFailed(QNaviSearchOperation* operation) override;
    // The pin's place, then the pin is gone: null without a pin.
    std::shared_ptr<QMSearchPoiInfo> takePickedPlace();

private:
    void placePin(double longitude, double latitude);
    void removePin();

    std::shared_ptr<QMapPickBaseOverlay> overLay_;
    std::shared_ptr<QNaviSearchOperation> reGeoOperation_;
};
