/*
 * Turns raw finger touches into map gestures for a delegate: drag, fling, taps, long press, pinch,
 * rotation and tilt. A touch-down records reference points, moves are measured against them, and a
 * lift decides between fling, tap and plain end. Two fingers share a mode that starts undecided
 * and, once settled on pinch, rotation or tilt, holds until reset. _multipleTouches stays set
 * until the last finger lifts or a touch is cancelled, so a finger left over from a two-finger
 * gesture does not become a drag.
 */
#include "app/mapview/QTapDetectingView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/clock/ProcessClock.h"
#include "platform/ui/Window.h"

using tamor_platform::Point;
using tamor_platform::RunLoop;
using tamor_platform::Touch;
using tamor_platform::TouchPhase;

namespace {

constexpr uint64_t kLongPressMs = 1000;
constexpr uint64_t kSingleTapDelayMs = 50;
// Below this a one-finger move is jitter (neither a drag nor the end of a
// long press); above it two fingers no longer make a tap.
constexpr double kMoveSlop = 5;
constexpr double kFlingSpeed = 1000;  // points per second
constexpr double kFlingDistance = 20;
constexpr double kPinchOrRotateAngle = 60;  // degrees between the fingers' movements
constexpr double kTiltTravel = 80;          // vertical travel of both fingers together
// 3000 is a log2 of 0.3, a ratio above about 1.23 or below about 0.81: fingers 100 points apart
// must reach 124 (3103), as 123 gives only 2987.
constexpr double kPinchScale = 3000;        // log2 of the distance ratio × 10,000
constexpr double kRotateAngle = 6;          // degrees the finger line turned

double Distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }
Point Midpoint(Point a, Point b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

}  // namespace

QTapDetectingView::QTapDetectingView(const tamor_platform::Rect& frame) : View(frame) {
    SetUserInteractionEnabled(true);
    SetMultipleTouchEnabled(true);
    reset();
}

// The timer and the delayed tap both capture this, so neither may outlive the view.
QTapDetectingView::~QTapDetectingView() {
    stopLongPressTimer();
    RunLoop::Main().CancelPerforms(PerformKey());
}

void QTapDetectingView::setDelegate(QTapDetectingViewDelegate* delegate) {
    // A long press begun under the old delegate must not reach the new one.
    stopLongPressTimer();
    _delegate = delegate;
}

// The address makes the key this view's own, so cancelling leaves other views' pending taps alone.
std::string QTapDetectingView::PerformKey() const {
    char key[64];
    std::snprintf(key, sizeof key, "%p:handleSingleTap", static_cast<const void*>(this));
    return key;
}

unsigned long QTapDetectingView::TickCount() {
    return static_cast<unsigned long>(tamor_platform::ProcessClock::NowMs());
}

Point QTapDetectingView::LocationOf(const Touch& t) const { return t.LocationIn(this); }

std::vector<Touch> QTapDetectingView::ViewTouches(const std::vector<Touch>& event) const {
    // The fingers down on this view (the screen's latest state), and the
    // event's own touches where the screen does not know them.
    std::vector<Touch> out;
    for (const Touch& t : tamor_platform::Screen::Main().ActiveTouches())
        if (t.view == this) out.push_back(t);
    for (const Touch& t : event) {
        const bool known = std::any_of(out.begin(), out.end(), [&t](const Touch& o) { return o.id == t.id; });
        if (!known) out.push_back(t);
    }
    return out;
}

// Degrees between two vectors, signed by their cross product: (1, 0) to (0, 1) gives -90, the
// reverse +90. A zero vector gives 0.
double QTapDetectingView::SignedAngle(double ax, double ay, double bx, double by) {
    const double len = std::sqrt((ax * ax + ay * ay) * (bx * bx + by * by));
    if (!(len > 0)) return 0;
    // Rounding can push the cosine just past 1, where acos returns NaN.
    const double c = std::clamp((ax * bx + ay * by) / len, -1.0, 1.0);
    const double deg = std::acos(c) * 180.0 / M_PI;
    return ax * by >= ay * bx ? -deg : deg;
}

// ---- touches -------------------------------------------------------------------

void QTapDetectingView::TouchesBegan(const std::vector<Touch>& touches) {
    // A second tap within the delay is no single tap.
    RunLoop::Main().CancelPerforms(PerformKey());
    const std::vector<Touch> mine = ViewTouches(touches);
    if (mine.size() == 2) {
        _multipleTouches = true;
        // reset zeroes _length, so it has to run before the new distance is stored. It also clears
        // _flyingStart, which rules out a fling.
        reset();
        _firstPoint = LocationOf(mine[0]);
        _secondPoint = LocationOf(mine[1]);
        _length = static_cast<float>(Distance(_firstPoint, _secondPoint));
    } else if (mine.size() == 1) {
        _tapLocation = LocationOf(mine[0]);
        startLongPressTimer();
        if (_delegate) _delegate->tapDetectingViewBeginTouchPoint(this, _tapLocation);
        _flyingStart = TickCount();
        _flyingPointStart = _tapLocation;
    } else if (mine.size() >= 3) {
        _multipleTouches = true;
        _twoFingerTapIsPossible = false;
    }
    _isTouching = true;
    _lookOverCount = 0;
}

void QTapDetectingView::TouchesMoved(const std::vector<Touch>& touches) {
    _isMoving = true;
    const std::vector<Touch> mine = ViewTouches(touches);
    if (!_multipleTouches && mine.size() == 1) {
        // Updated even for jitter, so a long press reports the latest position. At 3 points from
        // the start nothing is sent; at 6 the move goes out and the timer stops, after which even
        // a return to within 2 points is reported.
        _tapLocation = LocationOf(mine[0]);
        if (longPressTimerRunning() && Distance(_tapLocation, _flyingPointStart) < kMoveSlop) return;
        if (_delegate) _delegate->tapDetectingViewMoveTouchPoint(this, _tapLocation);
    }
    stopLongPressTimer();
    // Fingers are paired by list position, mine[0] with _firstPoint, so ViewTouches has to keep
    // their order between events.
    if (mine.size() == 2) TwoFingerMove(LocationOf(mine[0]), LocationOf(mine[1]));
}

void QTapDetectingView::TwoFingerMove(Point p1, Point p2) {
    if (_twoFingerTapIsPossible) {
        const double d1 = Distance(p1, _firstPoint), d2 = Distance(p2, _secondPoint);
        // The two shifts are combined: 3 and 4 points give exactly 5 and still allow a tap, 4 and
        // 4 give about 5.7 and rule it out.
        if (std::sqrt(d1 * d1 + d2 * d2) > kMoveSlop) _twoFingerTapIsPossible = false;
    }
    // A: between the two fingers' movements; B: how far the finger line
    // turned from the reference line.
    const double a =
        SignedAngle(p1.x - _firstPoint.x, p1.y - _firstPoint.y, p2.x - _secondPoint.x, p2.y - _secondPoint.y);
    const double b =
        SignedAngle(p2.x - p1.x, p2.y - p1.y, _secondPoint.x - _firstPoint.x, _secondPoint.y - _firstPoint.y);
    // Twice the touch-down distance gives r = 2 and s = 10000, half of it -10000. A zero _length
    // gives r = 0, which blocks the pinch.
    const double r = _length > 0 ? Distance(p1, p2) / _length : 0;
    const double s = r > 0 ? std::log2(r) * 10000.0 : 0;

    if (_mode == kModeUndecided) {
        // Fingers moving in opposite directions are about 180 degrees apart, fingers moving
        // together about 0. While one finger has not moved a is 0, so pinch and rotation need both
        // to move. Two fingers each moving 41 points down sum to 82 and choose tilt.
        if (std::fabs(a) > kPinchOrRotateAngle) {
            _mode = kModePinchOrRotate;
        } else if (std::fabs(p2.y - _secondPoint.y) + std::fabs(p1.y - _firstPoint.y) > kTiltTravel) {
            _mode = kModeTilt;
        } else {
            return;  // undecided: the touch-down points stay the reference
        }
    }
    if (_mode == kModeTilt) {
        const Point m0 = Midpoint(_firstPoint, _secondPoint), m1 = Midpoint(p1, p2);
        const double dy = m0.y - m1.y;
        double amount = 0;
        // The size is the midpoint's whole travel, sideways part included; only the sign comes
        // from dy. The move that settles on tilt is reported too: both fingers going 45 points
        // towards smaller y give 45 / 3 = 15.
        if (std::fabs(dy) >= 1e-5) amount = std::copysign(Distance(m1, m0), dy);
        if (_delegate) _delegate->tapDetectingViewOverlook(this, static_cast<float>(amount / 3));
    } else {
        _enterRotate = true;
        // Pinch is tested first, so it wins when one move passes both thresholds. The winner then
        // reports later moves without its threshold.
        if (r > 0 && (_mode == kModePinch || (_mode == kModePinchOrRotate && std::fabs(s) > kPinchScale))) {
            if (_delegate) _delegate->tapDetectingViewScale(this, static_cast<float>(s));
            _mode = kModePinch;
        } else if (!std::isnan(b) && b != 0 &&
                   (_mode == kModeRotate || (_mode == kModePinchOrRotate && std::fabs(b) > kRotateAngle))) {
            if (_delegate) _delegate->tapDetectingViewRotate(this, static_cast<float>(b));
            _mode = kModeRotate;
        }
    }
    // Rotation and tilt are incremental; the pinch stays relative to the
    // touch-down distance. Until pinch or rotation wins, the touch-down
    // points stay the reference.
    if (_mode != kModePinchOrRotate) {
        _firstPoint = p1;
        _secondPoint = p2;
    }
}

void QTapDetectingView::TouchesEnded(const std::vector<Touch>& touches) {
    _isMoving = false;
    stopLongPressTimer();
    if (touches.empty()) return;
    const Touch& touch = touches.front();

    if (!_multipleTouches && _flyingStart != 0) {
        _tapLocation = LocationOf(touch);
        const unsigned long elapsed = TickCount() - _flyingStart;
        const double distance = Distance(_tapLocation, _flyingPointStart);
        bool flung = false;
        if (elapsed != 0) {
            const double speed = distance * 1000.0 / static_cast<double>(elapsed);
            // Speed is the average since touch-down. 60 points in 50 ms is 1200 and a fling; 15
            // points in 10 ms is 1500 but too short, so it ends as a plain lift.
            if (speed > kFlingSpeed && distance > kFlingDistance) {
                _speed = static_cast<int>(speed);
                if (_delegate)
                    _delegate->tapDetectingViewFlyingWithSpeed(this, _tapLocation, static_cast<float>(speed));
                flung = true;
            }
        }
        if (!flung && _delegate) _delegate->tapDetectingViewEndTouchPoint(this, _tapLocation);
    } else if (_delegate) {
        // With several fingers each lift event sends an end, carrying the last stored location.
        _delegate->tapDetectingViewEndTouchPoint(this, _tapLocation);
    }

    size_t ended = 0;
    for (const Touch& t : touches) ended += t.phase == TouchPhase::Ended ? 1 : 0;
    // ViewTouches also counts the event's own touches, so a lifted finger is included even if the
    // screen has dropped it. One of two fingers lifted gives ended 1 and onView 2; equal counts
    // mean no finger is left down.
    const size_t onView = ViewTouches(touches).size();

    if (!_multipleTouches) {
        _tapLocation = LocationOf(touch);
        if (touch.tapCount == 1) {
            // The delay lets TouchesBegan cancel the tap: a new touch after 30 ms suppresses it,
            // one after 80 ms comes too late.
            RunLoop::Main().PerformAfter(PerformKey(), kSingleTapDelayMs, [this] { handleSingleTap(); });
        } else if (touch.tapCount == 2) {
            if (_delegate) _delegate->tapDetectingViewGotDoubleTapAtPoint(this, _tapLocation);
        } else if (!_fireLongPressTimer) {
            // Reached with a tap count of 0 or above 2. The flag lasts until the timer is next
            // started, so a long press is not followed by a normal press.
            if (_delegate) _delegate->tapDetectingViewGotNormalPress(this, _tapLocation);
        }
    } else if (_twoFingerTapIsPossible) {
        if (ended == 2 && ended == onView) {
            // Both fingers lifted together.
            if (touches.size() >= 2 && touches[0].tapCount == 1 && touches[1].tapCount == 1) {
                _tapLocation = Midpoint(LocationOf(touches[0]), LocationOf(touches[1]));
                if (_delegate) _delegate->tapDetectingViewGotTwoFingerTapAtPoint(this, _tapLocation);
            }
        } else if (ended == 1 && ended != onView) {
            // The first of two fingers lifted: remember where.
            if (touch.tapCount == 1)
                _tapLocation = LocationOf(touch);
            else
                _twoFingerTapIsPossible = false;
        } else if (ended == 1 && ended == onView) {
            // The second finger lifted.
            if (touch.tapCount == 1) {
                // _tapLocation still holds the first finger's lift point, because moves leave it
                // alone while _multipleTouches is set. Lifts at (10, 20) and (30, 40) give a tap
                // at (20, 30).
                _tapLocation = Midpoint(_tapLocation, LocationOf(touch));
                if (_delegate) _delegate->tapDetectingViewGotTwoFingerTapAtPoint(this, _tapLocation);
            }
        }
    }

    if (ended == onView) {
        _twoFingerTapIsPossible = true;
        _multipleTouches = false;
        _isTouching = false;
        _lastTouchingTime = TickCount();
    }
    reset();
}

void QTapDetectingView::TouchesCancelled(const std::vector<Touch>& touches) {
    _twoFingerTapIsPossible = true;
    _multipleTouches = false;
    _isMoving = false;
    // A cancelled touch neither long-presses later nor stays "touching".
    stopLongPressTimer();
    // The list contains the event's touches, so a count no larger than theirs means no other
    // finger is down. Cancelling one of two compares 2 with 1 and keeps _isTouching.
    if (ViewTouches(touches).size() <= touches.size()) _isTouching = false;
}

// ---- timers --------------------------------------------------------------------

void QTapDetectingView::startLongPressTimer() {
    std::lock_guard<std::recursive_mutex> hold(_timerLock);
    // Cancelling the previous timer first keeps at most one pending; its id would otherwise be
    // lost.
    if (_longPressTimer) RunLoop::Main().CancelTimer(_longPressTimer);
    _fireLongPressTimer = false;
    _longPressTimer = RunLoop::Main().AddTimer(kLongPressMs, false, [this] {
        {
            // The id is cleared before the delegate runs, so longPressTimerRunning is already
            // false and later moves count as drags. The lock is released first, so it is not held
            // during the delegate's call.
            std::lock_guard<std::recursive_mutex> done(_timerLock);
            _longPressTimer = 0;
        }
        handleLongPress();
    });
}

void QTapDetectingView::stopLongPressTimer() {
    std::lock_guard<std::recursive_mutex> hold(_timerLock);
    if (_longPressTimer) RunLoop::Main().CancelTimer(_longPressTimer);
    _longPressTimer = 0;
}

bool QTapDetectingView::longPressTimerRunning() const {
    std::lock_guard<std::recursive_mutex> hold(_timerLock);
    return _longPressTimer != 0 && RunLoop::Main().TimerActive(_longPressTimer);
}

void QTapDetectingView::handleSingleTap() {
    // The location and delegate are read when the tap fires, not when the finger lifted.
    if (_delegate) _delegate->tapDetectingViewGotSingleTapAtPoint(this, _tapLocation);
}

void QTapDetectingView::handleLongPress() {
    _fireLongPressTimer = true;
    if (_delegate) _delegate->tapDetectingViewGotLongPress(this, _tapLocation);
}

// Forgets the gesture but not the touch: _multipleTouches, _twoFingerTapIsPossible, the stored
// points and both timers are left to the callers.
void QTapDetectingView::reset() {
    _mode = kModeUndecided;
    _enterRotate = _enterLookOver = false;
    _length = 0;
    _flyingStart = 0;
    _lookOverCount = 0;
}
