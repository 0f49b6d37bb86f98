#pragma once
// The transparent touch layer over the map's drawing surface. It turns raw
// touches into gesture events of its own (single, double and two-finger
// taps, normal and long presses, one-finger drags with an optional fling,
// two-finger pinch, rotation and tilt) and reports them to its delegate, the
// current map page's gesture delegate.
//
// Touches arrive one finger per event from the toolkit; "the touches of the
// event that belong to the view" are the fingers down on the view at that
// moment, so two fingers landing one after the other count as a two-finger
// touch from the second one on. Times are tick counts of the process clock
// (a test on the manual clock steps them). Main thread only.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/RunLoop.h"
#include "platform/ui/View.h"

class QTapDetectingView;

// Receiver of the gesture events; every method is optional (empty here).
// Points are in the touch view's coordinates.
class QTapDetectingViewDelegate {
public:
    virtual ~QTapDetectingViewDelegate() = default;
    virtual void tapDetectingViewGotSingleTapAtPoint(QTapDetectingView*, tamor_platform::Point) {}
    virtual void tapDetectingViewGotDoubleTapAtPoint(QTapDetectingView*, tamor_platform::Point) {}
    virtual void tapDetectingViewGotTwoFingerTapAtPoint(QTapDetectingView*, tamor_platform::Point) {}
    virtual void tapDetectingViewGotNormalPress(QTapDetectingView*, tamor_platform::Point) {}
    virtual void tapDetectingViewGotLongPress(QTapDetectingView*, tamor_platform::Point) {}
    virtual void tapDetectingViewBeginTouchPoint(QTapDetectingView*, tamor_platform::Point) {}
    virtual void tapDetectingViewMoveTouchPoint(QTapDetectingView*, tamor_platform::Point) {}
    virtual void tapDetectingViewEndTouchPoint(QTapDetectingView*, tamor_platform::Point) {}
    // speed in pixels (points) per second.
    virtual void tapDetectingViewFlyingWithSpeed(QTapDetectingView*, tamor_platform::Point, float) {}
    virtual void tapDetectingViewOverlook(QTapDetectingView*, float) {}
    // degrees
    virtual void tapDetectingViewRotate(QTapDetectingView*, float) {}
    // 10,000 per doubling of the finger distance
    virtual void tapDetectingViewScale(QTapDetectingView*, float) {}
};

class QTapDetectingView : public tamor_platform::View {
    TAMOR_UI_CLASS(QTapDetectingView, tamor_platform::View)
public:
    // Two-finger modes.
    enum Mode { kModeUndecided = 0, kModePinch = 1, kModeRotate = 2, kModeTilt = 3, kModePinchOrRotate = 4 };

    explicit QTapDetectingView(const tamor_platform::Rect& frame = {});
    ~QTapDetectingView() override;

    // Stops the long-press timer and keeps the delegate (not owned).
    void setDelegate(QTapDetectingViewDelegate* delegate);
    QTapDetectingViewDelegate* delegate() const { return _delegate; }

    void TouchesBegan(const std::vector<tamor_platform::Touch>& touches) override;
    void TouchesMoved(const std::vector<tamor_platform::Touch>& touches) override;
    void TouchesEnded(const std::vector<tamor_platform::Touch>& touches) override;
    void TouchesCancelled(const std::vector<tamor_platform::Touch>& touches) override;

    void startLongPressTimer();
    void stopLongPressTimer();
    bool longPressTimerRunning() const;
    void handleSingleTap();
    void handleLongPress();
    void reset();

    // Read by pages (to hold back automatic map moves while touched).
    bool isTouching() const { return _isTouching; }
    bool isMoving() const { return _isMoving; }
    unsigned long lastTouchingTime() const { return _lastTouchingTime; }

    // State, for pages and tests.
    int mode() const { return _mode; }
    int speed() const { return _speed; }
    bool multipleTouches() const { return _multipleTouches; }
    bool twoFingerTapIsPossible() const { return _twoFingerTapIsPossible; }
    tamor_platform::Point tapLocation() const { return _tapLocation; }

    // The signed angle in degrees between (ax, ay) and (bx, by): 0 when
    // either has length 0, negative when ax·by ≥ ay·bx.
    static double SignedAngle(double ax, double ay, double bx, double by);

private:
    // The fingers down on this view now, in the order they went down.
    std::vector<tamor_platform::Touch> ViewTouches(const std::vector<tamor_platform::Touch>& event) const;
    tamor_platform::Point LocationOf(const tamor_platform::Touch& t) const;
    void TwoFingerMove(tamor_platform::Point p1, tamor_platform::Point p2);
    std::string PerformKey() const;
    static unsigned long TickCount();

    QTapDetectingViewDelegate* _delegate = nullptr;
    tamor_platform::RunLoop::Id _longPressTimer = 0;
    mutable std::recursive_mutex _timerLock;
    bool _fireLongPressTimer = false;
    tamor_platform::Point _tapLocation;
    bool _multipleTouches = false;
    bool _twoFingerTapIsPossible = true;
    bool _isTouching = false;
    unsigned long _lastTouchingTime = 0;
    bool _isMoving = false;
    int _mode = kModeUndecided;
    tamor_platform::Point _firstPoint, _secondPoint;
    float _length = 0;
    int _lookOverCount = 0;
    bool _enterLookOver = false, _enterRotate = false;
    unsigned long _flyingStart = 0;
    tamor_platform::Point _flyingPointStart;
    int _speed = 0;
};
