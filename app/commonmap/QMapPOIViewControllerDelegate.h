#pragma once
// The POI map page's event delegate: a tapped map item or a long-pressed
// place becomes a place posted as "qMapPOI_NotificationUseGeoPoi" (a
// reverse-geocoded one without a name keeps its empty name); on a page
// opened from the favourites both are ignored.
#include "app/commonmap/QMapSearchViewControllerDelegate.h"

inline constexpr const char* kQMapPOINotificationUseGeoPoi = "qMapPOI_NotificationUseGeoPoi";

class QMapPOIViewControllerDelegate : public QMapSearchViewControllerDelegate {
public:
    // initWithModel:withFrom:
    QMapPOIViewControllerDelegate(QCommonMapModelDelegate* model, int controllerFrom);

    int controllerFrom() const { return _controllerFrom; }
    int dealWithItem(const std::shared_ptr<QPickItem>& item, tamor_platform::Point p) override;
    // Reverse geocoding of the point; the model's long-press hook is not
    // called here.
    void tapDetectingViewGotLongPress(QTapDetectingView* view, tamor_platform::Point p) override;
    void dealWithPoint(tamor_platform::Point) override {}

private:
    int _controllerFrom;
};
