#pragma once
// The map pages' gesture delegate: turns the touch layer's events into map
// model commands (tap → pick, double tap → zoom in, two-finger tap → zoom
// out, drag, fling, pinch, rotate; tilt is handed on and ignored by the
// model) and offers hooks that the map pages override: taps on items, on
// empty map and on the compass, touch start and movement, and drawing after
// each frame.
#include <memory>

#include "app/mapview/QPickItem.h"
#include "app/mapview/QTapDetectingView.h"

// What the map view asks of its delegate beyond the touch events.
class QMapCommonDelegate : public QTapDetectingViewDelegate {
public:
    // Called by the map view after each frame, after the overlays.
    virtual void runDraw() {}
};

class QBaseMapViewDelegate : public QMapCommonDelegate {
public:
    QBaseMapViewDelegate() = default;
    ~QBaseMapViewDelegate() override = default;

    // ---- events of the touch layer
    void tapDetectingViewGotSingleTapAtPoint(QTapDetectingView* view, tamor_platform::Point p) override;
    void tapDetectingViewGotDoubleTapAtPoint(QTapDetectingView* view, tamor_platform::Point p) override;
    void tapDetectingViewGotTwoFingerTapAtPoint(QTapDetectingView* view, tamor_platform::Point p) override;
    void tapDetectingViewGotNormalPress(QTapDetectingView*, tamor_platform::Point) override {}
    void tapDetectingViewGotLongPress(QTapDetectingView*, tamor_platform::Point) override {}
    void tapDetectingViewBeginTouchPoint(QTapDetectingView* view, tamor_platform::Point p) override;
    void tapDetectingViewMoveTouchPoint(QTapDetectingView* view, tamor_platform::Point p) override;
    void tapDetectingViewEndTouchPoint(QTapDetectingView* view, tamor_platform::Point p) override;
    void tapDetectingViewFlyingWithSpeed(QTapDetectingView* view, tamor_platform::Point p, float speed) override;
    void tapDetectingViewOverlook(QTapDetectingView* view, float amount) override;
    void tapDetectingViewRotate(QTapDetectingView* view, float degrees) override;
    void tapDetectingViewScale(QTapDetectingView* view, float scale) override;

    // ---- hooks (empty here)
    // A tap where no item was picked (point in the touch view).
    virtual void dealWithPoint(tamor_platform::Point) {}
    void runDraw() override {}
    virtual void onClickCompass() {}
    virtual void onTouchMapBegan() {}
    virtual void onTouchMapMoved() {}
    virtual void onClickMapMark(const QPickItem*) {}
    virtual void handleClickEvent(int) {}
    // A tap picked item: the compass (type 9) calls onClickCompass and
    // answers 1; anything else 0.
    virtual int dealWithItem(const std::shared_ptr<QPickItem>& item, tamor_platform::Point p);

protected:
    // The packed point of p in the touch view (clamped to its size).
    static long Packed(const QTapDetectingView* view, tamor_platform::Point p);
};
