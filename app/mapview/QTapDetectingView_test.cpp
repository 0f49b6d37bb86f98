// Touches on the map, from the toolkit's screen to the map API: synthetic
// fingers on the manual clock reach the touch layer, its events go through
// the map pages' base delegate and the map model, and the logic layer's map
// functions reach a control that records every call.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/common/QLiteStorage.h"
#include "app/mapview/QBaseMapViewDelegate.h"
#include "app/mapview/QMapModel.h"
#include "app/mapview/QPickItem.h"
#include "app/mapview/QTapDetectingView.h"
#include "platform/clock/ProcessClock.h"
#include "platform/device/Device.h"
#include "platform/ui/Host.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/ScriptRunner.h"
#include "platform/ui/Window.h"
#include "testsupport/logicmap/RecordingMapControl.h"

namespace {

using tamor_platform::Point;
using tamor_platform::RunLoop;
using tamor_platform::Screen;

// %g drops trailing zeros, so 100.0 logs as "100" while 161.5 keeps its fraction. Expected strings
// for fling events and map moves are built with this same function, so both sides format alike.
std::string Xy(Point p) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g,%g", p.x, p.y);
    return buf;
}

// The base delegate with every event and hook written into a log; the map
// actions are the base class's.
class LoggingDelegate : public QBaseMapViewDelegate {
public:
    // Filled in call order. Tests that run several cases clear it between them, since the
    // comparisons cover the whole list.
    std::vector<std::string> log;

    // The entry is written before the base class acts, so the log shows the event ahead of the
    // hook it leads to: "single 100,200" and then "dealWithPoint 100,200".
    void tapDetectingViewGotSingleTapAtPoint(QTapDetectingView* v, Point p) override {
        log.push_back("single " + Xy(p));
        QBaseMapViewDelegate::tapDetectingViewGotSingleTapAtPoint(v, p);
    }
    void tapDetectingViewGotDoubleTapAtPoint(QTapDetectingView* v, Point p) override {
        log.push_back("double " + Xy(p));
        QBaseMapViewDelegate::tapDetectingViewGotDoubleTapAtPoint(v, p);
    }
    void tapDetectingViewGotTwoFingerTapAtPoint(QTapDetectingView* v, Point p) override {
        log.push_back("two-finger " + Xy(p));
        QBaseMapViewDelegate::tapDetectingViewGotTwoFingerTapAtPoint(v, p);
    }
    // The two presses are only logged, not handed to the base class, so a press has no effect on
    // the map in these tests.
    void tapDetectingViewGotNormalPress(QTapDetectingView*, Point p) override { log.push_back("normal " + Xy(p)); }
    void tapDetectingViewGotLongPress(QTapDetectingView*, Point p) override { log.push_back("long " + Xy(p)); }
    void tapDetectingViewBeginTouchPoint(QTapDetectingView* v, Point p) override {
        log.push_back("begin " + Xy(p));
        QBaseMapViewDelegate::tapDetectingViewBeginTouchPoint(v, p);
    }
    void tapDetectingViewMoveTouchPoint(QTapDetectingView* v, Point p) override {
        log.push_back("move " + Xy(p));
        QBaseMapViewDelegate::tapDetectingViewMoveTouchPoint(v, p);
    }
    void tapDetectingViewEndTouchPoint(QTapDetectingView* v, Point p) override {
        log.push_back("end " + Xy(p));
        QBaseMapViewDelegate::tapDetectingViewEndTouchPoint(v, p);
    }
    void tapDetectingViewFlyingWithSpeed(QTapDetectingView* v, Point p, float speed) override {
        // The speed is truncated to whole points per second, while tilt, turn and scale below are
        // rounded. The expected speed in the fling test is therefore cast to int in the same way.
        log.push_back("fling " + Xy(p) + " " + std::to_string(static_cast<int>(speed)));
        QBaseMapViewDelegate::tapDetectingViewFlyingWithSpeed(v, p, speed);
    }
    void tapDetectingViewOverlook(QTapDetectingView* v, float amount) override {
        log.push_back("overlook " + std::to_string(static_cast<int>(std::lround(amount))));
        QBaseMapViewDelegate::tapDetectingViewOverlook(v, amount);
    }
    void tapDetectingViewRotate(QTapDetectingView* v, float degrees) override {
        log.push_back("rotate " + std::to_string(static_cast<int>(std::lround(degrees))));
        QBaseMapViewDelegate::tapDetectingViewRotate(v, degrees);
    }
    void tapDetectingViewScale(QTapDetectingView* v, float scale) override {
        log.push_back("scale " + std::to_string(static_cast<int>(std::lround(scale))));
        QBaseMapViewDelegate::tapDetectingViewScale(v, scale);
    }
    // This hook and the three after it replace the base versions without calling them; the log
    // entry is their whole effect.
    void dealWithPoint(Point p) override { log.push_back("dealWithPoint " + Xy(p)); }
    void onClickCompass() override { log.push_back("compass"); }
    void onTouchMapBegan() override { log.push_back("began-hook"); }
    void onTouchMapMoved() override { log.push_back("moved-hook"); }

    // The log without the hooks that follow every begin and move.
    std::vector<std::string> Events() const {
        std::vector<std::string> out;
        for (const std::string& l : log)
            if (l != "began-hook" && l != "moved-hook") out.push_back(l);
        return out;
    }
};

// Puts a touch view in a window over a recording map, on a manual clock. Gestures enter through
// the screen, and a test checks the event log at one end and the recorded map calls, or the level
// and rotation they leave, at the other.
class GestureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(map.handle(), nullptr);
        savedDisplay = tamor_platform::Device::Display();
        SetScale(1);
        QMapModel::setMapHandle(map.handle());
        // The starting level behind the expected ones: a double tap gives 16, a two-finger tap 14.
        map.control().current._Level = 15;
        // Comes after the handle and the level are set, so that whatever setup makes the map do is
        // not counted by a test.
        map.control().ClearCalls();
        // The stored pick lives in a shared singleton and would otherwise carry over from an
        // earlier test.
        QMapLiteStorage::getInstance()->getStorage().removeValueForKey(kQPickItemId);
        tamor_platform::Application::Shared().SetStatusBarHidden(true);
        window->SetRootViewController(page);
        window->MakeKeyAndVisible();
        // With the frame at the origin, the screen points given to the fingers come back unchanged
        // as view points in the log.
        view = std::make_shared<QTapDetectingView>(tamor_platform::Rect(0, 0, 320, 480));
        page->view()->AddSubview(view);
        view->setDelegate(&delegate);
    }
    void TearDown() override {
        // The view keeps a plain pointer to the delegate member, which is destroyed before the
        // view because it is declared after it, so the link is cut first.
        view->setDelegate(nullptr);
        view->RemoveFromSuperview();
        window->SetRootViewController(nullptr);
        tamor_platform::Application::Shared().SetStatusBarHidden(false);
        RunLoop::Main().RunFor(2000);  // let every timer and perform run out
        // The handle is dropped after the run loop has drained, so work still queued there finds a
        // map, and before the map member itself is destroyed.
        QMapModel::setMapHandle(nullptr);
        tamor_platform::Device::SetDisplay(savedDisplay);
    }
    // Replaces the whole display description, with defaults for everything but the scale. It is
    // device-wide state, which is why TearDown puts the saved one back.
    static void SetScale(double scale) {
        tamor_platform::DisplayInfo d;
        d.scale = scale;
        tamor_platform::Device::SetDisplay(d);
    }
    void Down(int id, Point p) { Screen::Main().TouchBegan(id, p); }
    void Move(int id, Point p) { Screen::Main().TouchMoved(id, p); }
    void Up(int id, Point p) { Screen::Main().TouchEnded(id, p); }
    // Time passes in a test through this call, which makes limits exact to the millisecond: after
    // 999 ms the long-press timer still runs, and 1 ms more fires it.
    static void Wait(uint64_t ms) { RunLoop::Main().RunFor(ms); }
    // A one-finger tap held for 20 ms.
    void Tap(int id, Point p) {
        Down(id, p);
        Wait(20);
        Up(id, p);
    }
    float Level() { return map.control().current._Level; }

    // Each test on a clock of its own, well after the last one, so that no
    // tap of an earlier test counts towards a double tap.
    static uint64_t NextStart() {
        // Static, so the count outlives the fixture object made for each test: the first test
        // starts at 10,000,000, the second at 20,000,000.
        static uint64_t start = 0;
        return start += 10'000'000;
    }
    // Declared first, so the manual clock is in force before the map, window and view are built
    // and until after they are destroyed.
    tamor_platform::ManualClockScope clock{NextStart()};
    tamor_test::RecordingMap map;
    tamor_platform::DisplayInfo savedDisplay;
    std::shared_ptr<tamor_platform::Window> window =
        tamor_platform::View::Make<tamor_platform::Window>(Screen::Main().Bounds());
    std::shared_ptr<tamor_platform::ViewController> page = std::make_shared<tamor_platform::ViewController>();
    std::shared_ptr<QTapDetectingView> view;
    LoggingDelegate delegate;
};

TEST_F(GestureTest, TapTouchesDownAndUpThenPicksAgainAsASingleTapLater) {
    // framework object type the map reports, what the single tap leads to
    const struct {
        int hitType;
        const char* outcome;
    } cases[] = {
        {0, "dealWithPoint 100,200"},  // nothing under the finger
        {19, "compass"},               // the compass (item type 9)
        {3, nullptr},                  // another item: taken, no hook of the base delegate
    };
    int id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hitType);
        delegate.log.clear();
        map.control().ClearCalls();
        map.control().hitType = c.hitType;
        Tap(id++, {100, 200});
        EXPECT_EQ(delegate.Events(), (std::vector<std::string>{"begin 100,200", "end 100,200"}));
        // This pick belongs to the touch itself, before the tap is known to be single. The second
        // one, checked below, comes with the delayed single tap.
        EXPECT_EQ(map.control().CallsOf("pick").size(), 1u);
        Wait(49);
        EXPECT_EQ(delegate.Events().size(), 2u) << "the single tap waits 0.05 s";
        Wait(1);
        std::vector<std::string> want{"begin 100,200", "end 100,200", "single 100,200"};
        if (c.outcome) want.push_back(c.outcome);
        EXPECT_EQ(delegate.Events(), want);
        const std::vector<std::string> picks = map.control().CallsOf("pick");
        ASSERT_EQ(picks.size(), 2u);
        // The first 13 characters are the call name, the point and a space. What follows is the
        // pick radius, which depends on level and screen scale and is compared in the retina test.
        EXPECT_EQ(picks[1].substr(0, 13), "pick 100,200 ");
        const std::shared_ptr<QPickItem> stored = QPickItem::storedPick();
        // A pick is stored exactly when the map reports something under the finger. With hit type
        // 0 nothing may be stored.
        EXPECT_EQ(stored != nullptr, c.hitType != 0);
        if (c.hitType == 19) {
            EXPECT_EQ(stored->itemType(), 9);
        }
        // Without this the compass pick of the second case would still be stored in the third, and
        // its check for a stored item would pass on the leftover.
        QMapLiteStorage::getInstance()->getStorage().removeValueForKey(kQPickItemId);
        Wait(400);  // the next tap counts as a first tap again
    }
}

TEST_F(GestureTest, SecondTapWithinTheDelayIsADoubleTapThatZoomsIn) {
    Tap(1, {100, 200});
    // The second finger lands 30 ms after the first lifts, inside the 50 ms a single tap waits, so
    // no "single" entry may appear in the list below.
    Wait(30);
    // Two points right and one down from the first tap: close enough to pair with it, and
    // different enough to show that the double tap reports the second point.
    Tap(2, {102, 201});
    Wait(500);
    const std::vector<std::string> events = delegate.Events();
    EXPECT_EQ(events, (std::vector<std::string>{"begin 100,200", "end 100,200", "begin 102,201", "end 102,201",
                                                "double 102,201"}));
    EXPECT_FLOAT_EQ(Level(), 16);
}

TEST_F(GestureTest, HeldStillALongPressFiresAndNoNormalPressFollows) {
    Down(1, {100, 200});
    Wait(999);
    EXPECT_TRUE(view->longPressTimerRunning());
    Wait(1);
    EXPECT_FALSE(view->longPressTimerRunning());
    Up(1, {100, 200});
    Wait(500);
    // The touch still had tap count 1: the single tap follows, the normal
    // press does not.
    std::vector<std::string> events = delegate.Events();
    EXPECT_EQ(events, (std::vector<std::string>{"begin 100,200", "long 100,200", "end 100,200", "single 100,200",
                                                "dealWithPoint 100,200"}));

    // A drag (tap count 0 at the end) without a long press is a normal press.
    delegate.log.clear();
    Down(2, {100, 200});
    Wait(100);
    // 50 points is far past the 5-point limit, so the long-press timer stops. Even over the 100 ms
    // before the move this is 500 points a second, below the 1,000 a fling needs, so the touch
    // ends plainly.
    Move(2, {150, 200});
    Wait(400);
    Up(2, {150, 200});
    Wait(500);
    events = delegate.Events();
    EXPECT_EQ(events, (std::vector<std::string>{"begin 100,200", "move 150,200", "end 150,200", "normal 150,200"}));
    // The recorded call holds the old point, the new point and a speed, which is 0 for a drag and
    // the fling speed for a fling.
    EXPECT_EQ(map.control().CallsOf("move"), (std::vector<std::string>{"move 100,200 150,200 0 1000"}));
}

TEST_F(GestureTest, SmallMovesKeepTheLongPressTimerLargerOnesDrag) {
    // distance moved, move event and map move, timer still running
    const struct {
        double dx;
        bool moves;
    } cases[] = {{4, false}, {4.9, false}, {5, true}, {12, true}};
    int id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dx);
        delegate.log.clear();
        map.control().ClearCalls();
        Down(id, {100, 200});
        Wait(100);
        Move(id, {100 + c.dx, 200});
        // One limit decides both things: a move that drags the map also stops the long-press
        // timer, and a smaller one does neither.
        EXPECT_EQ(view->longPressTimerRunning(), !c.moves);
        EXPECT_EQ(map.control().CallsOf("move").size(), c.moves ? 1u : 0u);
        const auto events = delegate.Events();
        // The first four letters identify the event. "begi" is the start of "begin 100,200",
        // meaning that nothing was logged after the finger landed.
        EXPECT_EQ(events.back().substr(0, 4), c.moves ? "move" : "begi");
        Up(id, {100 + c.dx, 200});
        // Lets delayed taps and presses fire now, before the next case clears the log, and keeps
        // the next touch from counting as a second tap.
        Wait(500);
        ++id;
    }
}

TEST_F(GestureTest, QuickSwipesFlingTheMap) {
    // distance in points, time in ms, whether it flings (above 1,000 points
    // a second and above 20 points)
    const struct {
        double dx;
        uint64_t ms;
        // The cases separate the two limits: 30 points in 20 ms and 60 in 40 ms are both 1,500 a
        // second and fling; 15 in 10 ms is as fast but too short; 30 in 40 ms is long enough but
        // only 750 a second.
        bool flings;
    } cases[] = {{30, 20, true}, {15, 10, false}, {30, 40, false}, {60, 40, true}};
    int id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dx);
        delegate.log.clear();
        map.control().ClearCalls();
        Down(id, {100, 200});
        Wait(c.ms);
        Move(id, {100 + c.dx, 200});
        Up(id, {100 + c.dx, 200});
        // Keeps the last "fling" or "end" entry, the one that tells how the touch finished.
        std::string end;
        for (const std::string& e : delegate.Events())
            if (e.rfind("fling ", 0) == 0 || e.rfind("end ", 0) == 0) end = e;
        const std::vector<std::string> moves = map.control().CallsOf("move");
        if (c.flings) {
            const int speed = static_cast<int>(c.dx * 1000 / static_cast<double>(c.ms));
            EXPECT_EQ(end, "fling " + Xy({100 + c.dx, 200}) + " " + std::to_string(speed));
            // One map move for the drag and one for the fling. The second starts and ends at the
            // same point and differs from a drag in carrying a speed.
            ASSERT_EQ(moves.size(), 2u);
            EXPECT_EQ(moves[1], "move " + Xy({100 + c.dx, 200}) + " " + Xy({100 + c.dx, 200}) + " " +
                                    std::to_string(speed) + " 1000");
            EXPECT_EQ(view->speed(), speed);
        } else {
            EXPECT_EQ(end, "end " + Xy({100 + c.dx, 200}));
            EXPECT_EQ(moves.size(), 1u);
        }
        Wait(500);
        ++id;
    }
}

TEST_F(GestureTest, TwoFingersDownwardsTiltAndTheMapIgnoresIt) {
    Screen& s = Screen::Main();
    s.TouchesBegan({{1, {140, 200}}, {2, {180, 200}}});
    // Both fingers go down 90 points and stay 40 apart, so neither their distance nor their angle
    // changes and tilt is what remains. The movement is reported as -30.
    s.TouchesMoved({{1, {140, 290}}, {2, {180, 290}}});
    EXPECT_EQ(view->mode(), QTapDetectingView::kModeTilt);
    s.TouchesEnded({{1, {140, 290}}, {2, {180, 290}}});
    Wait(500);
    // Both fingers land in one event, so no one-finger "begin" is logged, and the closing "end"
    // carries 0,0 instead of a finger position.
    EXPECT_EQ(delegate.Events(), (std::vector<std::string>{"overlook -30", "end 0,0"}));
    EXPECT_TRUE(map.control().CallsOf("status").empty());
    EXPECT_EQ(view->mode(), QTapDetectingView::kModeUndecided);
}

TEST_F(GestureTest, PinchScalesFromTheLevelAtItsStart) {
    Screen& s = Screen::Main();
    s.TouchesBegan({{1, {110, 240}}, {2, {210, 240}}});  // 100 apart
    s.TouchesMoved({{1, {105, 240}}, {2, {215, 240}}});  // 110: too little to decide
    EXPECT_EQ(view->mode(), QTapDetectingView::kModePinchOrRotate);
    s.TouchesMoved({{1, {85, 240}}, {2, {235, 240}}});  // 150
    EXPECT_EQ(view->mode(), QTapDetectingView::kModePinch);
    // Scale is measured from the distance at the start, not from the previous move: 200 against
    // 100 gives 10,000, where 200 against 150 would give about 4,150.
    s.TouchesMoved({{1, {60, 240}}, {2, {260, 240}}});  // 200: doubled
    s.TouchesEnded({{1, {60, 240}}, {2, {260, 240}}});
    Wait(500);
    const std::vector<std::string> events = delegate.Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], "scale " + std::to_string(std::lround(std::log2(1.5) * 10000)));
    EXPECT_EQ(events[1], "scale 10000");
    // Each scale is applied to the level the pinch began at: 15 + 1 = 16. Adding both events to
    // the current level would give about 16.58.
    EXPECT_FLOAT_EQ(Level(), 16);
    // A second pinch starts from the new level.
    s.TouchesBegan({{3, {110, 240}}, {4, {210, 240}}});
    // 50 against 100 is a ratio of one half, so the scale is -10,000 and the level goes from 16
    // back to 15.
    s.TouchesMoved({{3, {135, 240}}, {4, {185, 240}}});  // halved
    s.TouchesEnded({{3, {135, 240}}, {4, {185, 240}}});
    EXPECT_FLOAT_EQ(Level(), 15);
}

TEST_F(GestureTest, TurningTwoFingersRotatesTheMap) {
    Screen& s = Screen::Main();
    const Point c{160, 240};
    // Puts a finger on a circle of radius 60 around the centre; sign -1 gives the opposite finger.
    // The two stay 120 apart at any angle, so the gesture cannot be taken for a pinch.
    auto at = [c](double deg, double sign) {
        const double a = deg * M_PI / 180;
        return Point{c.x + sign * 60 * std::cos(a), c.y + sign * 60 * std::sin(a)};
    };
    s.TouchesBegan({{1, at(0, -1)}, {2, at(0, 1)}});
    s.TouchesMoved({{1, at(4, -1)}, {2, at(4, 1)}});  // under 6 degrees: undecided between pinch and turn
    EXPECT_TRUE(map.control().CallsOf("status").empty());
    // The first reported turn covers everything since the fingers landed, including the 4 degrees
    // held back above, so it is 10 and not 6.
    s.TouchesMoved({{1, at(10, -1)}, {2, at(10, 1)}});
    // Unlike the pinch, a turn is reported from the previous position: 20 - 10 = 10.
    s.TouchesMoved({{1, at(20, -1)}, {2, at(20, 1)}});  // incremental from here
    s.TouchesEnded({{1, at(20, -1)}, {2, at(20, 1)}});
    const std::vector<std::string> events = delegate.Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], "rotate 10");
    EXPECT_EQ(events[1], "rotate 10");
    // The map turns against the fingers' degrees: 10 twice from 0 is 340.
    EXPECT_FLOAT_EQ(map.control().current._Rotation, 340);
    EXPECT_EQ(map.control().CallsOf("status").size(), 2u);
}

TEST_F(GestureTest, TwoFingersLiftedInTurnTapAtTheirMidpointAndZoomOut) {
    Screen& s = Screen::Main();
    s.TouchesBegan({{1, {140, 200}}, {2, {180, 220}}});
    Wait(50);
    // The fingers move about 2.2 and 1.4 points, 3.65 in all, which leaves the tap possible. In
    // the second half one finger alone moves about 5.7 points, which rules it out.
    s.TouchesMoved({{1, {142, 201}}, {2, {181, 221}}});  // under 5 points together
    Up(1, {142, 201});
    // The view must remember that two fingers were down after the first has lifted, or the
    // remaining one would end as an ordinary single tap.
    EXPECT_TRUE(view->multipleTouches());
    Wait(30);
    Up(2, {181, 221});
    Wait(500);
    // The tap point is the middle of the last positions, (142 + 181) / 2 = 161.5 and (201 + 221) /
    // 2 = 211, not of the landing points, which would be 160,210.
    EXPECT_EQ(delegate.Events(), (std::vector<std::string>{"end 0,0", "end 142,201", "two-finger 161.5,211"}));
    EXPECT_FLOAT_EQ(Level(), 14);
    EXPECT_FALSE(view->isTouching());
    EXPECT_TRUE(view->twoFingerTapIsPossible());

    // Moved too far together: no tap.
    delegate.log.clear();
    s.TouchesBegan({{3, {140, 200}}, {4, {180, 220}}});
    s.TouchesMoved({{3, {144, 204}}, {4, {180, 220}}});
    Up(3, {144, 204});
    Up(4, {180, 220});
    Wait(500);
    EXPECT_FLOAT_EQ(Level(), 14);
}

TEST_F(GestureTest, RetinaScreenDoublesThePointTheMapGets) {
    SetScale(2);
    Tap(1, {100, 200});
    const std::vector<std::string> picks = map.control().CallsOf("pick");
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0].substr(0, 13), "pick 200,400 ");
    const std::string retinaRadius = picks[0].substr(13);
    // The delayed single tap picks a second time, so it has to run before the scale changes. The
    // wait also keeps the next tap from pairing with this one.
    Wait(500);

    SetScale(1);
    map.control().ClearCalls();
    Tap(2, {100, 200});
    const std::vector<std::string> plain = map.control().CallsOf("pick");
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].substr(0, 13), "pick 100,200 ");
    // 60 pixels on a retina screen, 30 otherwise (in map units at the level).
    EXPECT_EQ(std::stol(retinaRadius), 2 * std::stol(plain[0].substr(13)));
}

TEST_F(GestureTest, ScriptedGesturesReachTheMap) {
    std::string error;
    auto host = tamor_platform::HeadlessHost::Create(&error);
    ASSERT_TRUE(host) << error;
    tamor_platform::ScriptRunner runner(*host, "", false);
    // Runs one script line on cleared logs. The added wait lets delayed taps and presses fire
    // before the checks. An ASSERT in here leaves the lambda, not the test, and the level carries
    // over from one step to the next.
    auto run = [&](const std::string& line) {
        map.control().ClearCalls();
        delegate.log.clear();
        ASSERT_TRUE(runner.Parse(line + "\nwait 500\n", &error)) << error;
        ASSERT_TRUE(runner.Run(&error)) << error;
    };
    auto has = [this](const std::string& prefix) {
        for (const std::string& e : delegate.Events())
            if (e.rfind(prefix, 0) == 0) return true;
        return false;
    };
    run("tap 160,240 2");
    EXPECT_FLOAT_EQ(Level(), 16);
    run("tap2 160,240");
    EXPECT_TRUE(has("two-finger 160,240"));
    EXPECT_FLOAT_EQ(Level(), 15);
    run("pinch 160,240 100 200 400");
    EXPECT_FLOAT_EQ(Level(), 16);
    run("twist 160,240 60 30 400");
    // Each turn is handed on in whole degrees.
    EXPECT_GT(map.control().current._Rotation, 300);
    EXPECT_LT(map.control().current._Rotation, 340);
    run("swipe2 160,200 0,90 400");
    EXPECT_TRUE(has("overlook -"));
    EXPECT_FLOAT_EQ(map.control().current._Overlooking, 0);
    EXPECT_TRUE(map.control().CallsOf("status").empty());
    run("drag 160,240 60,240 300");
    // 100 points in 300 ms is about 333 a second, too slow to fling. The drag below covers 120
    // points in 40 ms, which is 3,000 a second.
    EXPECT_FALSE(has("fling"));
    EXPECT_GT(map.control().CallsOf("move").size(), 10u);
    run("drag 200,240 80,240 40");
    EXPECT_TRUE(has("fling 80,240 3000"));
    EXPECT_EQ(map.control().CallsOf("move").back(), "move 80,240 80,240 3000 1000");
    run("press 160,240 1200");
    EXPECT_TRUE(has("long 160,240"));
    EXPECT_FALSE(has("normal"));
}

TEST(PackedPoint, ClampsToTheViewDoublesOnRetinaAndPacksXLow) {
    // point, view size, retina, packed x, packed y
    const struct {
        Point p;
        tamor_platform::Size size;
        bool retina;
        // The expected values show the order of steps: 12.9 doubled is 25.8 and then cut to 25,
        // where cutting first would give 24. Clamping allows the view's full width, so 330.7 gives
        // 320, and 80,000 is held to 65,535 to fit 16 bits.
        int x, y;
    } cases[] = {
        {{100, 200}, {320, 480}, false, 100, 200},
        {{100, 200}, {320, 480}, true, 200, 400},
        {{-5, 10}, {320, 480}, false, 0, 10},  // a finger that slid off the view
        {{330.7, 500}, {320, 480}, false, 320, 480},
        {{12.9, -0.5}, {320, 480}, true, 25, 0},
        {{40000, 40000}, {50000, 50000}, true, 65535, 65535},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Xy(c.p));
        const long packed = QMapPackPoint(c.p, c.size, c.retina);
        // y is widened before the shift because 65,535 shifted by 16 does not fit a 32-bit int.
        EXPECT_EQ(packed, static_cast<long>(c.x) | (static_cast<long>(c.y) << 16));
        const _tamor_vi::CVPoint back = QMapUnpackPoint(packed);
        EXPECT_EQ(back.x, c.x);
        EXPECT_EQ(back.y, c.y);
    }
}

TEST(SignedAngle, FollowsTheTurnFromTheFirstVectorToTheSecond) {
    // a, b, degrees
    const struct {
        double ax, ay, bx, by, deg;
    } cases[] = {
        {1, 0, 1, 0, 0}, {1, 0, 0, 1, -90}, {0, 1, 1, 0, 90},  {1, 0, -1, 0, -180},
        {0, 0, 1, 0, 0}, {1, 1, 1, 1, -0},  {2, 0, 1, 1, -45},
    };
    // A turn from the x axis to the y axis is negative and the reverse positive; opposite vectors
    // give -180, not 180. Lengths do not matter, as (2,0) to (1,1) shows, and a zero vector gives
    // 0.
    for (const auto& c : cases)
        EXPECT_NEAR(QTapDetectingView::SignedAngle(c.ax, c.ay, c.bx, c.by), c.deg, 1e-4)
            << c.ax << "," << c.ay << " " << c.bx << "," << c.by;
}

}  // namespace
