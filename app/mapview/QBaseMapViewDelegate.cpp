/*
 * Passes touch events to the shared map model as gesture commands or zoom steps, keeping no state
 * of its own. Points are packed together with the touch view's size before they go. For touch
 * start and movement the hook runs after the model has handled the event, so an override sees the
 * model already updated.
 */
#include "app/mapview/QBaseMapViewDelegate.h"

#include "app/mapview/QMapModel.h"

using tamor_platform::Point;

long QBaseMapViewDelegate::Packed(const QTapDetectingView* view, Point p) {
    return QMapPackPoint(p, view ? view->bounds().size : tamor_platform::Size{});
}

void QBaseMapViewDelegate::tapDetectingViewGotSingleTapAtPoint(QTapDetectingView* view, Point p) {
    // An item counts only if the model answers 1 and a stored pick exists; otherwise the tap goes
    // to dealWithPoint. The answer of dealWithItem is ignored, so a picked item of any type keeps
    // the tap from dealWithPoint.
    if (QMapModel::getInstance()->handle(kGestureTouchUp, Packed(view, p)) == 1) {
        if (std::shared_ptr<QPickItem> item = QPickItem::storedPick()) {
            dealWithItem(item, p);
            return;
        }
    }
    dealWithPoint(p);
}

void QBaseMapViewDelegate::tapDetectingViewGotDoubleTapAtPoint(QTapDetectingView*, Point) {
    QMapModel::getInstance()->zoomIn();
}

void QBaseMapViewDelegate::tapDetectingViewGotTwoFingerTapAtPoint(QTapDetectingView*, Point) {
    QMapModel::getInstance()->zoomOut();
}

void QBaseMapViewDelegate::tapDetectingViewBeginTouchPoint(QTapDetectingView* view, Point p) {
    QMapModel::getInstance()->handle(kGestureTouchDown, Packed(view, p));
    onTouchMapBegan();
}

void QBaseMapViewDelegate::tapDetectingViewMoveTouchPoint(QTapDetectingView* view, Point p) {
    QMapModel::getInstance()->handle(kGestureMove, Packed(view, p));
    onTouchMapMoved();
}

void QBaseMapViewDelegate::tapDetectingViewEndTouchPoint(QTapDetectingView* view, Point p) {
    // The pick of a touch-up is not used; the single tap picks again.
    QMapModel::getInstance()->handle(kGestureTouchUp, Packed(view, p));
}

void QBaseMapViewDelegate::tapDetectingViewFlyingWithSpeed(QTapDetectingView* view, Point p, float speed) {
    // The cast drops the fraction toward zero: a speed of 12.7 is sent as 12.
    QMapModel::getInstance()->handle(kGestureFling, Packed(view, p), static_cast<long>(speed));
}

void QBaseMapViewDelegate::tapDetectingViewOverlook(QTapDetectingView*, float amount) {
    QMapModel::getInstance()->handle(kGestureTilt, static_cast<long>(amount));
}

void QBaseMapViewDelegate::tapDetectingViewRotate(QTapDetectingView*, float degrees) {
    QMapModel::getInstance()->handle(kGestureRotate, static_cast<long>(degrees));
}

void QBaseMapViewDelegate::tapDetectingViewScale(QTapDetectingView*, float scale) {
    QMapModel::getInstance()->handle(kGesturePinch, static_cast<long>(scale));
}

int QBaseMapViewDelegate::dealWithItem(const std::shared_ptr<QPickItem>& item, Point) {
    // A null item is accepted and answers 0, as does any type but 9; the point is left for
    // overrides to use.
    if (item && item->itemType() == 9) {
        onClickCompass();
        return 1;
    }
    return 0;
}
