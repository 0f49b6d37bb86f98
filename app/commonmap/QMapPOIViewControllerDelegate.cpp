/*
 * Filters the inherited map events by where the page was opened from: origin 0 drops picked items
 * and long presses.
 */
#include "app/commonmap/QMapPOIViewControllerDelegate.h"

QMapPOIViewControllerDelegate::QMapPOIViewControllerDelegate(QCommonMapModelDelegate* model, int controllerFrom)
    : QMapSearchViewControllerDelegate(model, kQMapPOINotificationUseGeoPoi, false), _controllerFrom(controllerFrom) {}

// The ignored item returns 1 as well, so the caller can't tell it from a posted one.
int QMapPOIViewControllerDelegate::dealWithItem(const std::shared_ptr<QPickItem>& item, tamor_platform::Point p) {
    // A favourite's page shows that favourite only.
    if (_controllerFrom == 0) return 1;
    return QMapSearchViewControllerDelegate::dealWithItem(item, p);
}

void QMapPOIViewControllerDelegate::tapDetectingViewGotLongPress(QTapDetectingView*, tamor_platform::Point p) {
    if (!responds() || _controllerFrom == 0) return;
    reverseGEO(p);
}
