// The toolkit's behaviour on the manual clock: run loop, notifications,
// layout, hit tests, controls, tables, scrolling, alerts, animation and
// touches.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/ProcessClock.h"
#include "platform/dispatch/BackgroundQueue.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Window.h"

namespace tamor_platform {
namespace {

class ToolkitTest : public ::testing::Test {
protected:
    void SetUp() override { MainQueue::RunPending(); }
    void TearDown() override {
        View::FinishAnimations();
        RunLoop::Main().RunOnce();
        Application::Shared().SetOrientation(kPortrait, true);
    }
    ManualClockScope clock{1000};
};

TEST_F(ToolkitTest, TimersAndPerformsFireOnTheClock) {
    std::vector<std::string> fired;
    RunLoop& loop = RunLoop::Main();
    const auto repeating =
        loop.AddTimer(100, true, [&] { fired.push_back("r" + std::to_string(ProcessClock::NowMs())); });
    loop.AddTimer(150, false, [&] { fired.push_back("once"); });
    loop.PerformAfter("k", 120, [&] { fired.push_back("cancelled"); });
    loop.PerformAfter("other", 50, [&] { fired.push_back("perform"); });
    loop.CancelPerforms("k");
    MainQueue::AsyncAfter(250, [&] { fired.push_back("delayed"); });
    loop.RunFor(299);
    loop.CancelTimer(repeating);
    loop.RunFor(500);
    EXPECT_EQ(fired, (std::vector<std::string>{"perform", "r1100", "once", "r1200", "delayed"}));
}

TEST_F(ToolkitTest, WhatFellDueDuringASlowFrameRunsBeforeTheTimeEnds) {
    // Every frame takes 300 ms: the timer's moment passes inside the first.
    RunLoop& loop = RunLoop::Main();
    const auto link = loop.AddDisplayLink(1, [](uint64_t now) { ProcessClock::Set(now + 300); });
    std::vector<std::string> fired;
    loop.AddTimer(100, false, [&] { fired.push_back("timer"); });
    loop.PerformAfter("k", 110, [&] { fired.push_back("perform"); });
    loop.PerformAfter("later", 130, [&] { fired.push_back("later"); });
    loop.RunFor(120);
    loop.RemoveDisplayLink(link);
    loop.CancelPerforms("later");
    EXPECT_EQ(fired, (std::vector<std::string>{"timer", "perform"}));
}

TEST_F(ToolkitTest, SlowFramesHoldTheTimersBackByWhatTheyTakeBeyondTheAllowance) {
    // Every frame takes 300 ms; with an allowance of 100 ms only 100 ms of
    // each pass for the timers: the 250 ms timer fires after the third frame
    // (after the first without the allowance), still within the wait.
    RunLoop& loop = RunLoop::Main();
    for (uint64_t allowance : {0, 100}) {
        SCOPED_TRACE(allowance);
        ProcessClock::Set(ProcessClock::NowMs() / 1000 * 1000 + 1000);  // on a whole second, as frames are
        int frames = 0, framesBeforeTimer = -1;
        const auto link = loop.AddDisplayLink(1, [&](uint64_t now) {
            ++frames;
            ProcessClock::Set(now + 300);
        });
        loop.AddTimer(250, false, [&] { framesBeforeTimer = frames; });
        loop.SetSlowPassAllowance(allowance);
        loop.RunFor(250);
        loop.SetSlowPassAllowance(0);
        loop.RemoveDisplayLink(link);
        EXPECT_EQ(framesBeforeTimer, allowance ? 3 : 1);
    }
}

TEST_F(ToolkitTest, ATimerMadeInASlowPassIsHeldBackOnlyForThePartItLivedThrough) {
    // A page pushed in one slow pass (5.3 s, 100 ms allowed) starts a
    // one-second count-down 300 ms before the pass ends: the 5 s the push
    // took before it are not held against the count-down, the 300 ms after
    // are. Its second then ends 1 s after the pass, not 5.9 s.
    RunLoop& loop = RunLoop::Main();
    ProcessClock::Set(0);
    bool made = false, fired = false;
    const auto link = loop.AddDisplayLink(1, [&](uint64_t now) {
        if (made) return;
        made = true;
        ProcessClock::Set(now + 5000);
        loop.AddTimer(1000, false, [&] { fired = true; });
        ProcessClock::Set(now + 5300);
    });
    loop.SetSlowPassAllowance(100);
    loop.RunFor(20);
    loop.RemoveDisplayLink(link);
    ASSERT_TRUE(made);
    loop.RunFor(990);
    EXPECT_FALSE(fired);
    loop.RunFor(20);
    EXPECT_TRUE(fired);
    loop.SetSlowPassAllowance(0);
}

TEST_F(ToolkitTest, IdleWaitsForOneShotWorkButNotForAPoll) {
    RunLoop& loop = RunLoop::Main();
    int polls = 0;
    bool done = false;
    const auto poll = loop.AddTimer(20, true, [&] { ++polls; });
    loop.PerformAfter("work", 10, [&] { done = true; });
    const uint64_t start = ProcessClock::NowMs();
    // The work due within the frame runs; the poll does not hold it up.
    EXPECT_TRUE(loop.RunUntilIdle(5000));
    EXPECT_TRUE(done);
    EXPECT_LT(ProcessClock::NowMs() - start, 100u);
    EXPECT_LT(polls, 5);
    loop.CancelTimer(poll);
}

TEST_F(ToolkitTest, DisplayLinkFiresOnEveryNthFrame) {
    std::vector<uint64_t> ticks;
    RunLoop& loop = RunLoop::Main();
    ProcessClock::Set(0);
    const auto link = loop.AddDisplayLink(2, [&](uint64_t now) { ticks.push_back(now); });
    loop.RunFor(100);
    loop.RemoveDisplayLink(link);
    // Frames at 1000/60 ms; every second one: 16.7 (rounded up), 50, 83.3.
    EXPECT_EQ(ticks, (std::vector<uint64_t>{17, 50, 84}));
}

TEST_F(ToolkitTest, SpinnerTurnsWhileAnimatingAndHidesWhenStopped) {
    ActivityIndicatorView spinner(Rect(0, 0, 24, 24));
    EXPECT_TRUE(spinner.hidden());
    spinner.StartAnimating();
    EXPECT_FALSE(spinner.hidden());
    RunLoop::Main().RunFor(83 * 3);
    EXPECT_EQ(spinner.step(), 3);
    spinner.StopAnimating();
    EXPECT_TRUE(spinner.hidden());
    RunLoop::Main().RunFor(500);
    EXPECT_EQ(spinner.step(), 3);
    // Told to stay, a stopped spinner shows its dots standing still.
    spinner.SetHidesWhenStopped(false);
    EXPECT_FALSE(spinner.hidden());
    EXPECT_FALSE(spinner.isAnimating());
}

TEST_F(ToolkitTest, ObserverRemovedDuringPostIsNotCalled) {
    NotificationCenter center;
    int owner = 0, sender = 0;
    std::vector<std::string> calls;
    NotificationCenter::Token second = 0;
    center.AddObserver(&owner, "n", nullptr, [&](const Notification& note) {
        calls.push_back("first " + note.userInfo.at("k").stringValue());
        center.RemoveObserver(second);
        center.Post("inner", &sender);  // posting from an observer is allowed
    });
    second = center.AddObserver(&owner, "n", nullptr, [&](const Notification&) { calls.push_back("second"); });
    center.AddObserver(&owner, "n", &owner, [&](const Notification&) { calls.push_back("other sender"); });
    center.Post("n", &sender, {{"k", std::string("v")}});
    EXPECT_EQ(calls, (std::vector<std::string>{"first v"}));
    center.RemoveObserversOf(&owner);
    EXPECT_EQ(center.ObserverCount("n"), 0u);
}

TEST_F(ToolkitTest, PostFromAnotherThreadCallsObserversOnThatThread) {
    NotificationCenter center;
    std::thread::id seen;
    center.AddObserver(this, "speech", nullptr, [&](const Notification&) { seen = std::this_thread::get_id(); });
    BackgroundQueue pool(1);
    std::thread::id poster;
    pool.Async([&] {
        poster = std::this_thread::get_id();
        center.Post("speech", nullptr);
    });
    pool.WaitIdle();
    EXPECT_EQ(seen, poster);
    EXPECT_NE(seen, std::this_thread::get_id());
}

TEST_F(ToolkitTest, AutoresizingSharesTheChange) {
    // mask, frame before in a 300x200 parent, frame after growing it to 400x300
    struct Case {
        unsigned mask;
        Rect before, after;
    } cases[] = {
        {kFlexibleWidth, Rect(50, 0, 200, 44), Rect(50, 0, 300, 44)},
        {kFlexibleLeftMargin | kFlexibleTopMargin, Rect(100, 50, 100, 50), Rect(200, 150, 100, 50)},
        {kFlexibleLeftMargin | kFlexibleRightMargin, Rect(100, 0, 100, 10), Rect(150, 0, 100, 10)},
        {kFlexibleWidth | kFlexibleHeight, Rect(0, 0, 300, 200), Rect(0, 0, 400, 300)},
        {kResizeNone, Rect(10, 10, 10, 10), Rect(10, 10, 10, 10)},
    };
    for (const auto& c : cases) {
        auto parent = std::make_shared<View>(Rect(0, 0, 300, 200));
        auto child = std::make_shared<View>(c.before);
        child->SetAutoresizingMask(c.mask);
        parent->AddSubview(child);
        parent->SetFrame(Rect(0, 0, 400, 300));
        EXPECT_EQ(child->frame(), c.after) << "mask " << c.mask;
    }
}

TEST_F(ToolkitTest, HitTestSkipsHiddenTransparentAndDisabled) {
    auto root = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto under = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto top = std::make_shared<Button>(Rect(10, 10, 50, 50));
    root->AddSubview(under);
    root->AddSubview(top);
    EXPECT_EQ(root->HitTest({20, 20}), top.get());
    top->SetHidden(true);
    EXPECT_EQ(root->HitTest({20, 20}), under.get());
    top->SetHidden(false);
    top->SetAlpha(0);
    EXPECT_EQ(root->HitTest({20, 20}), under.get());
    top->SetAlpha(1);
    top->SetEnabled(false);
    EXPECT_EQ(root->HitTest({20, 20}), under.get());
    top->SetEnabled(true);
    top->SetUserInteractionEnabled(false);
    EXPECT_EQ(root->HitTest({20, 20}), under.get());
    EXPECT_EQ(root->HitTest({200, 20}), nullptr);
    // A rotated and moved subview converts points both ways.
    auto turned = std::make_shared<View>(Rect(0, 0, 40, 20));
    turned->SetCenter({50, 50});
    turned->SetTransform(Transform::Rotation(M_PI / 2));
    root->AddSubview(turned);
    EXPECT_EQ(root->HitTest({50, 65}), turned.get());  // 40 long now runs down
    const Point p = turned->ConvertTo({0, 0}, root.get());
    EXPECT_NEAR(p.x, 60, 1e-9);
    EXPECT_NEAR(p.y, 30, 1e-9);
}

// A window on the screen with a root page to put views on.
struct Stage {
    std::shared_ptr<Window> window = View::Make<Window>(Screen::Main().Bounds());
    std::shared_ptr<ViewController> page = std::make_shared<ViewController>();
    Stage() {
        Application::Shared().SetStatusBarHidden(true);
        window->SetRootViewController(page);
        window->MakeKeyAndVisible();
    }
    ~Stage() {
        window->SetRootViewController(nullptr);
        Application::Shared().SetStatusBarHidden(false);
    }
    View& root() { return *page->view(); }
};

// A tap on the status-bar strip reaches the window itself, below its root
// page: delivered whether the window is shared, as the programs build it,
// or held by value.
TEST_F(ToolkitTest, TapAboveTheRootPageLandsOnTheWindow) {
    struct Hearing : Window {
        using Window::Window;
        int began = 0, ended = 0;
        void TouchesBegan(const std::vector<Touch>&) override { ++began; }
        void TouchesEnded(const std::vector<Touch>&) override { ++ended; }
    };
    auto tap = [](Hearing& w) {
        w.SetRootViewController(std::make_shared<ViewController>());
        w.MakeKeyAndVisible();
        ASSERT_EQ(Application::Shared().StatusBarFrame().height(), 20);
        Screen::Main().TouchBegan(1, {160, 5});
        Screen::Main().TouchEnded(1, {160, 5});
        EXPECT_EQ(w.began, 1);
        EXPECT_EQ(w.ended, 1);
        Screen::Main().TouchesBegan({{2, {160, 5}}});
        Screen::Main().TouchesEnded({{2, {160, 5}}});
        EXPECT_EQ(w.ended, 2);
        w.SetRootViewController(nullptr);
    };
    {
        auto shared = View::Make<Hearing>(Screen::Main().Bounds());
        tap(*shared);
    }
    {
        Hearing byValue(Screen::Main().Bounds());
        tap(byValue);
    }
}

// A page closed while a finger is down releases its views, but the touch
// keeps its own until it ends: the view hears the end, alone or with
// another finger's, and is freed after it.
TEST_F(ToolkitTest, ATouchKeepsItsViewUntilItEnds) {
    Stage stage;
    struct Probe : View {
        int* began = nullptr;
        int* ended = nullptr;
        void TouchesBegan(const std::vector<Touch>& t) override { *began += static_cast<int>(t.size()); }
        void TouchesEnded(const std::vector<Touch>& t) override { *ended += static_cast<int>(t.size()); }
    };
    int began = 0, endedClosed = 0, endedKept = 0;
    auto kept = std::make_shared<Probe>();
    kept->began = &began;
    kept->ended = &endedKept;
    kept->SetFrame(Rect(0, 240, 320, 240));
    stage.root().AddSubview(kept);
    Screen& s = Screen::Main();
    for (bool group : {false, true}) {
        SCOPED_TRACE(group ? "two fingers" : "one finger");
        began = endedClosed = endedKept = 0;
        auto closed = std::make_shared<Probe>();
        closed->began = &began;
        closed->ended = &endedClosed;
        closed->SetFrame(Rect(0, 0, 320, 240));
        stage.root().AddSubview(closed);
        if (group) {
            s.TouchesBegan({{1, {100, 100}}, {2, {100, 300}}});
        } else {
            s.TouchBegan(1, {100, 100});
        }
        EXPECT_EQ(began, group ? 2 : 1);  // each finger down on its view
        closed->RemoveFromSuperview();
        std::weak_ptr<View> watch = closed;
        closed.reset();  // the page's last reference
        EXPECT_FALSE(watch.expired());
        if (group) {
            s.TouchesEnded({{1, {100, 100}}, {2, {100, 300}}});
        } else {
            s.TouchEnded(1, {100, 100});
        }
        EXPECT_EQ(endedClosed, 1);
        EXPECT_EQ(endedKept, group ? 1 : 0);
        EXPECT_TRUE(watch.expired());
        EXPECT_TRUE(s.ActiveTouches().empty());
    }
}

TEST_F(ToolkitTest, ButtonSendsUpInsideOnlyWhenReleasedInside) {
    Stage stage;
    auto b = std::make_shared<Button>(Rect(10, 10, 100, 40));
    stage.root().AddSubview(b);
    std::vector<unsigned> events;
    b->AddTarget(this, kTouchDown | kTouchUpInside | kTouchUpOutside | kTouchCancel,
                 [&](Control&, unsigned e) { events.push_back(e); });
    Screen& s = Screen::Main();
    s.TouchBegan(1, {20, 20});
    EXPECT_TRUE(b->highlighted());
    s.TouchEnded(1, {25, 25});
    s.TouchBegan(2, {20, 20});
    s.TouchMoved(2, {300, 400});
    s.TouchEnded(2, {300, 400});
    EXPECT_EQ(events, (std::vector<unsigned>{kTouchDown, kTouchUpInside, kTouchDown, kTouchUpOutside}));
    // Taken out of its window while the finger is down (its page went), it
    // sends nothing when the finger lifts.
    events.clear();
    s.TouchBegan(3, {20, 20});
    b->RemoveFromSuperview();
    s.TouchEnded(3, {20, 20});
    EXPECT_EQ(events, (std::vector<unsigned>{kTouchDown}));
    EXPECT_FALSE(b->highlighted());
    b->RemoveTargets(this);
}

// A label or a picture lying over a control lets a tap through to it,
// unless its owner made it take touches (interaction turned on, or a label
// given a recogniser of its own); a label's subviews still take theirs, and
// a label on a button is the button's.
TEST_F(ToolkitTest, ALabelOrPictureOverAControlPassesTheTapOn) {
    enum Cover { kLabel, kPicture, kLabelTurnedOn, kLabelWithRecogniser, kPictureTurnedOn };
    // What lies over the switch | whether the tap reaches the switch.
    const struct {
        Cover cover;
        bool reachesSwitch;
    } cases[] = {{kLabel, true},
                 {kPicture, true},
                 {kLabelTurnedOn, false},
                 {kLabelWithRecogniser, false},
                 {kPictureTurnedOn, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.cover));
        Stage stage;
        auto row = std::make_shared<View>(Rect(0, 100, 320, 44));
        stage.root().AddSubview(row);
        auto toggle = std::make_shared<Switch>(Rect(256, 6, 51, 31));
        row->AddSubview(toggle);
        int taps = 0;
        std::shared_ptr<View> cover;
        if (c.cover == kPicture || c.cover == kPictureTurnedOn)
            cover = std::make_shared<ImageView>(Rect(120, 0, 200, 44));
        else
            cover = std::make_shared<Label>(Rect(120, 0, 200, 44), "(仅WIFI)");
        if (c.cover == kLabelTurnedOn || c.cover == kPictureTurnedOn) cover->SetUserInteractionEnabled(true);
        if (c.cover == kLabelWithRecogniser)
            cover->AddGestureRecognizer(std::make_shared<TapRecognizer>(1, [&](TapRecognizer&) { ++taps; }));
        row->AddSubview(cover);
        // The switch's centre, from its frame, in window points.
        const Rect f = toggle->frame();
        const Point centre = row->ConvertTo({f.x() + f.width() / 2, f.y() + f.height() / 2}, nullptr);
        Screen& s = Screen::Main();
        View* hit = s.ViewAt(s.ScreenToUpright(centre));
        EXPECT_EQ(hit, c.reachesSwitch ? toggle.get() : cover.get());
        RunLoop::Main().RunFor(1000);  // a tap of its own, not the second of the last case's
        s.TouchBegan(1, s.ScreenToUpright(centre));
        RunLoop::Main().RunFor(50);
        s.TouchEnded(1, s.ScreenToUpright(centre));
        RunLoop::Main().RunFor(50);
        EXPECT_EQ(toggle->on(), c.reachesSwitch);
        EXPECT_EQ(taps, c.cover == kLabelWithRecogniser ? 1 : 0);
    }

    // A button held by a label, with a label of its own on it.
    Stage stage;
    auto holder = std::make_shared<Label>(Rect(0, 400, 320, 44), "工具栏");
    stage.root().AddSubview(holder);
    auto onHolder = std::make_shared<Button>(Rect(10, 4, 80, 36));
    holder->AddSubview(onHolder);
    auto title = std::make_shared<Label>(Rect(0, 0, 80, 36), "返回");
    onHolder->AddSubview(title);
    Screen& s = Screen::Main();
    EXPECT_EQ(s.ViewAt(s.ScreenToUpright(title->ConvertTo(title->bounds().center(), nullptr))), onHolder.get());
    // Beside the button the label takes nothing: the page beneath does.
    EXPECT_EQ(s.ViewAt(s.ScreenToUpright(holder->ConvertTo({200, 22}, nullptr))), &stage.root());
}

// An action whose owner (a view or a page) has gone is never called, even
// when the owner added it while it was being made.
TEST_F(ToolkitTest, AnActionWhoseOwnerHasGoneIsNeverCalled) {
    auto b = std::make_shared<Button>(Rect(10, 10, 100, 40));
    std::vector<std::string> heard;
    struct Panel : View {
        Panel(Control& c, std::vector<std::string>& heard) {
            c.AddTarget(this, kTouchUpInside, [this, &heard](Control&, unsigned) { heard.push_back(name); });
        }
        std::string name = "panel";
    };
    struct Page : ViewController {
        std::string name = "page";
    };
    auto panel = std::make_shared<Panel>(*b, heard);
    auto page = std::make_shared<Page>();
    b->AddTarget(page.get(), kTouchUpInside,
                 [p = page.get(), &heard](Control&, unsigned) { heard.push_back(p->name); });
    b->SendActions(kTouchUpInside);
    EXPECT_EQ(heard, (std::vector<std::string>{"panel", "page"}));
    panel.reset();
    b->SendActions(kTouchUpInside);
    page.reset();
    b->SendActions(kTouchUpInside);
    EXPECT_EQ(heard, (std::vector<std::string>{"panel", "page", "page"}));
}

// A tap selects the segment under it; only a change of segment is a new
// value.
TEST_F(ToolkitTest, SegmentedControlSelectsTheTappedSegment) {
    Stage stage;
    auto seg = std::make_shared<SegmentedControl>(std::vector<std::string>{"a", "b", "c"}, Rect(20, 20, 300, 50));
    seg->SetSelectedSegmentIndex(0);
    stage.root().AddSubview(seg);
    std::vector<int> values;
    seg->AddTarget(this, kValueChanged, [&](Control& c, unsigned) {
        values.push_back(static_cast<SegmentedControl&>(c).selectedSegmentIndex());
    });
    Screen& s = Screen::Main();
    // Columns: where the finger lifts (x), in the 100-point segments from 20.
    for (double x : {250.0, 250.0, 130.0, 30.0, 319.0}) {
        s.TouchBegan(1, {x, 40});
        s.TouchEnded(1, {x, 40});
    }
    EXPECT_EQ(values, (std::vector<int>{2, 1, 0, 2}));
    EXPECT_EQ(seg->SegmentFrame(1), Rect(100, 0, 100, 50));
    EXPECT_EQ(seg->VisibleText(), "a | b | c");
    seg->SetSelectedSegmentIndex(3);
    EXPECT_EQ(seg->selectedSegmentIndex(), -1);
    seg->RemoveTargets(this);
}

TEST_F(ToolkitTest, TapCountsFollowTimeAndDistance) {
    Stage stage;
    std::vector<int> counts;
    struct Probe : View {
        std::vector<int>* out = nullptr;
        void TouchesEnded(const std::vector<Touch>& t) override { out->push_back(t.front().tapCount); }
    };
    auto probe = std::make_shared<Probe>();
    probe->out = &counts;
    probe->SetFrame(Rect(0, 0, 320, 480));
    stage.root().AddSubview(probe);
    Screen& s = Screen::Main();
    auto tap = [&](Point p) {
        s.TouchBegan(7, p);
        ProcessClock::Advance(50);
        s.TouchEnded(7, p);
    };
    tap({100, 100});
    ProcessClock::Advance(200);
    tap({105, 105});  // soon and near: a double tap
    ProcessClock::Advance(200);
    tap({108, 100});  // a triple
    ProcessClock::Advance(400);
    tap({108, 100});  // too late: starts again
    ProcessClock::Advance(100);
    tap({150, 100});  // too far
    s.TouchBegan(8, {150, 100});
    s.TouchMoved(8, {150, 115});  // moved over 10 points: no tap
    s.TouchEnded(8, {150, 115});
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, 1, 1, 0}));
}

TEST_F(ToolkitTest, TapRecogniserCancelsTheViewsTouchUnlessTold) {
    Stage stage;
    // column: recogniser cancels touches in the view, the view's ending
    const std::pair<bool, std::string> cases[] = {{true, "cancelled"}, {false, "ended"}};
    for (const auto& [cancels, ending] : cases) {
        struct Probe : View {
            std::string seen;
            void TouchesEnded(const std::vector<Touch>&) override { seen = "ended"; }
            void TouchesCancelled(const std::vector<Touch>&) override { seen = "cancelled"; }
        };
        auto holder = std::make_shared<View>(Rect(0, 0, 320, 480));
        auto probe = std::make_shared<Probe>();
        probe->SetFrame(Rect(10, 10, 100, 100));
        holder->AddSubview(probe);
        int taps = 0;
        auto tap = std::make_shared<TapRecognizer>(1, [&](TapRecognizer&) { ++taps; });
        tap->cancelsTouchesInView = cancels;
        holder->AddGestureRecognizer(tap);
        stage.root().AddSubview(holder);
        Screen::Main().TouchBegan(3, {50, 50});
        Screen::Main().TouchEnded(3, {50, 50});
        EXPECT_EQ(taps, 1);
        EXPECT_EQ(probe->seen, ending);
        holder->RemoveFromSuperview();
        ProcessClock::Advance(1000);
    }
}

TEST_F(ToolkitTest, FingersChangingTogetherReachEachViewInOneCall) {
    Stage stage;
    // Each call as the view hears it: phase and the finger ids in it.
    struct Probe : View {
        std::vector<std::string> calls;
        void Record(const char* what, const std::vector<Touch>& ts) {
            std::string c = what;
            for (const Touch& t : ts) c += " " + std::to_string(t.id);
            calls.push_back(c);
        }
        void TouchesBegan(const std::vector<Touch>& t) override { Record("began", t); }
        void TouchesMoved(const std::vector<Touch>& t) override { Record("moved", t); }
        void TouchesEnded(const std::vector<Touch>& t) override { Record("ended", t); }
    };
    auto left = std::make_shared<Probe>(), right = std::make_shared<Probe>();
    left->SetFrame(Rect(0, 0, 160, 480));
    right->SetFrame(Rect(160, 0, 160, 480));
    stage.root().AddSubview(left);
    stage.root().AddSubview(right);
    Screen& s = Screen::Main();
    s.TouchesBegan({{3, {40, 100}}, {4, {80, 100}}, {5, {200, 100}}});
    s.TouchesMoved({{4, {90, 120}}, {3, {30, 120}}});
    EXPECT_EQ(s.ActiveTouches().size(), 3u);
    s.TouchesEnded({{3, {30, 120}}, {4, {90, 120}}, {5, {200, 100}}});
    EXPECT_TRUE(s.ActiveTouches().empty());
    EXPECT_EQ(left->calls, (std::vector<std::string>{"began 3 4", "moved 4 3", "ended 3 4"}));
    EXPECT_EQ(right->calls, (std::vector<std::string>{"began 5", "ended 5"}));
}

struct Rows : TableDataSource {
    int selected = -1;
    int NumberOfRows(TableView&) override { return 100; }
    std::shared_ptr<TableViewCell> CellForRow(TableView& t, int row) override {
        auto cell = t.DequeueReusableCell("c");
        if (!cell) cell = std::make_shared<TableViewCell>("c");
        cell->textLabel().SetText(std::to_string(row));
        return cell;
    }
    void DidSelectRow(TableView&, int row) override { selected = row; }
};

TEST_F(ToolkitTest, TableReusesCellsWhileScrolling) {
    Stage stage;
    Rows rows;
    auto table = std::make_shared<TableView>(Rect(0, 0, 320, 440));
    table->dataSource = &rows;
    stage.root().AddSubview(table);
    table->ReloadData();
    EXPECT_EQ(table->contentSize().height, 4400);
    EXPECT_EQ(table->VisibleCells().size(), 10u);
    for (int y = 0; y <= 3000; y += 22) {
        table->SetContentOffset({0, static_cast<double>(y)});
        table->LayoutIfNeeded();
    }
    // Never more cells than fit on screen plus one.
    EXPECT_LE(table->cellsCreated, 11u);
    const auto visible = table->VisibleCells();
    ASSERT_FALSE(visible.empty());
    EXPECT_EQ(visible.front()->row, 3000 / 44);
    EXPECT_EQ(visible.front()->textLabel().text(), std::to_string(3000 / 44));
    // A tap selects the row under the finger.
    Screen::Main().TouchBegan(1, {100, 30});
    Screen::Main().TouchEnded(1, {100, 30});
    EXPECT_EQ(rows.selected, (3000 + 30) / 44);
}

TEST_F(ToolkitTest, PagingSettlesOnAPage) {
    Stage stage;
    auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 320, 200));
    scroll->SetContentSize({320 * 4, 200});
    scroll->pagingEnabled = true;
    stage.root().AddSubview(scroll);
    struct Delegate : ScrollDelegate {
        int ended = 0;
        void DidEndDecelerating(ScrollView&) override { ++ended; }
    } delegate;
    scroll->delegate = &delegate;
    Screen& s = Screen::Main();
    // A slow drag of 100 points stays on page 0; a quick flick goes on to 1.
    auto drag = [&](double from, double to, uint64_t ms) {
        s.TouchBegan(1, {from, 100});
        for (int k = 1; k <= 10; ++k) {
            ProcessClock::Advance(ms / 10);
            s.TouchMoved(1, {from + (to - from) * k / 10, 100});
        }
        s.TouchEnded(1, {to, 100});
        RunLoop::Main().RunUntilIdle(3000);
    };
    drag(250, 150, 2000);
    EXPECT_EQ(scroll->contentOffset().x, 0);
    drag(250, 150, 100);
    EXPECT_EQ(scroll->contentOffset().x, 320);
    EXPECT_EQ(delegate.ended, 2);  // the slow drag settled back too
    scroll->delegate = nullptr;
}

// The upright screen point at the middle of the view showing the text.
Point MiddleOfText(const std::string& text) {
    View* v = Screen::Main().FindVisibleText(text);
    EXPECT_NE(v, nullptr) << text;
    return v ? Screen::Main().ScreenToUpright(v->ConvertTo(v->bounds().center(), nullptr)) : Point{};
}

TEST_F(ToolkitTest, AlertDismissedByCodeReportsMinusOne) {
    Stage stage;
    struct Delegate : AlertDelegate {
        std::vector<std::string> calls;
        void WillPresent(AlertView&) override { calls.push_back("present"); }
        void Clicked(AlertView&, int i) override { calls.push_back("clicked " + std::to_string(i)); }
        void DidDismiss(AlertView& a, int i) override {
            calls.push_back("dismissed " + std::to_string(i) + " tag " + std::to_string(a.tag()));
        }
    } delegate;
    auto alert = std::make_shared<AlertView>("提示", "消息", std::vector<std::string>{"取消", "确定"});
    alert->delegate = &delegate;
    alert->SetTag(7);
    alert->Show();
    EXPECT_TRUE(alert->visible());
    EXPECT_EQ(Screen::Main().Windows().back()->level, kWindowLevelAlert);
    alert->Dismiss(-1, true);
    RunLoop::Main().RunUntilIdle(1000);
    EXPECT_FALSE(alert->visible());
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"present", "dismissed -1 tag 7"}));
    // A button tap reports its index to both.
    delegate.calls.clear();
    alert->Show();
    RunLoop::Main().RunUntilIdle(1000);
    const Point p = MiddleOfText("确定");
    Screen::Main().TouchBegan(1, p);
    Screen::Main().TouchEnded(1, p);
    RunLoop::Main().RunUntilIdle(1000);
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"present", "clicked 1", "dismissed 1 tag 7"}));
}

// The page that showed an alert may go while the alert fades out (a tap
// on the page below, which takes touches again): the alert ends without
// calling it.
TEST_F(ToolkitTest, AnAlertOutlivesItsDelegate) {
    Stage stage;
    struct Delegate : AlertDelegate {
        int* dismissed;
        explicit Delegate(int* d) : dismissed(d) {}
        void DidDismiss(AlertView&, int) override { ++*dismissed; }
    };
    int dismissed = 0;
    auto delegate = std::make_unique<Delegate>(&dismissed);
    auto alert = std::make_shared<AlertView>("提示", "消息", std::vector<std::string>{"确定"});
    alert->delegate = delegate.get();
    alert->Show();
    RunLoop::Main().RunUntilIdle(1000);
    alert->Dismiss(0, true);
    ASSERT_TRUE(alert->visible());  // still fading
    delegate.reset();
    EXPECT_EQ(alert->delegate, nullptr);
    RunLoop::Main().RunUntilIdle(1000);
    EXPECT_FALSE(alert->visible());
    EXPECT_EQ(dismissed, 0);
    // A delegate going away leaves other alerts' delegates alone.
    Delegate kept(&dismissed);
    auto other = std::make_shared<AlertView>("提示", "", std::vector<std::string>{"确定"});
    other->delegate = &kept;
    std::make_unique<Delegate>(&dismissed).reset();
    EXPECT_EQ(other->delegate, &kept);
    other->Show();
    other->Dismiss(0, false);
    EXPECT_EQ(dismissed, 1);
}

// A finger on an alert's button while code takes the alert away and shows
// another: the lift reaches neither the alert that went (freed at once, or
// still fading out) nor the one in its place.
TEST_F(ToolkitTest, AnAlertTakenAwayUnderAFingerHearsNothingWhenItLifts) {
    Stage stage;
    struct Delegate : AlertDelegate {
        std::vector<std::string> calls;
        void Clicked(AlertView&, int i) override { calls.push_back("clicked " + std::to_string(i)); }
        void DidDismiss(AlertView&, int i) override { calls.push_back("dismissed " + std::to_string(i)); }
    };
    for (bool animated : {false, true}) {
        SCOPED_TRACE(animated ? "fading out" : "gone at once");
        Delegate first, second;
        auto alert = std::make_shared<AlertView>("提示", "消息", std::vector<std::string>{"取消", "确定"});
        alert->delegate = &first;
        alert->Show();
        RunLoop::Main().RunUntilIdle(1000);
        const Point p = MiddleOfText("确定");
        Screen::Main().TouchBegan(1, p);
        alert->Dismiss(-1, animated);
        auto replacement = std::make_shared<AlertView>("提示", "另一个", std::vector<std::string>{"确定"});
        replacement->delegate = &second;
        replacement->Show();
        std::weak_ptr<View> gone = alert;
        alert.reset();
        Screen::Main().TouchEnded(1, p);
        RunLoop::Main().RunUntilIdle(1000);
        EXPECT_TRUE(gone.expired());
        EXPECT_EQ(first.calls, (std::vector<std::string>{"dismissed -1"}));
        EXPECT_TRUE(second.calls.empty());
        EXPECT_TRUE(replacement->visible());
        replacement->Dismiss(-1, false);
    }
}

// A page that takes portrait only, pushed while the interface is in
// landscape, turns it back upright before it appears; one that takes any
// orientation leaves it as it is.
TEST_F(ToolkitTest, PortraitOnlyPageTurnsTheInterfaceUpright) {
    struct Page : ViewController {
        explicit Page(bool any) : any(any) {}
        bool any;
        Size appearedIn;
        bool ShouldAutorotate(int o) const override { return any || o == kPortrait; }
        void ViewWillAppear(bool) override { appearedIn = Screen::Main().UprightSize(); }
    };
    auto root = std::make_shared<Page>(true);
    auto nav = std::make_shared<NavigationController>(root);
    auto window = View::Make<Window>(Screen::Main().Bounds());
    window->SetRootViewController(nav);
    window->MakeKeyAndVisible();
    Application::Shared().SetOrientation(kLandscapeRight);
    ASSERT_EQ(Application::Shared().orientation(), kLandscapeRight);
    // page takes any orientation, orientation after the push, upright width
    const struct {
        bool any;
        int orientation;
        double width;
    } cases[] = {
        {true, kLandscapeRight, 480},
        {false, kPortrait, 320},
    };
    for (const auto& c : cases) {
        auto page = std::make_shared<Page>(c.any);
        nav->Push(page, true);
        RunLoop::Main().RunUntilIdle(1000);
        EXPECT_EQ(Application::Shared().orientation(), c.orientation) << c.any;
        EXPECT_EQ(page->appearedIn.width, c.width) << c.any;
        // The page is laid out across the upright picture's width.
        EXPECT_EQ(page->view()->bounds().width(), c.width) << c.any;
        nav->Pop(false);
    }
    Application::Shared().SetOrientation(kPortrait, true);
    window->SetRootViewController(nullptr);
}

// The alert box from its top inset (20 points) down: the title, the message
// below it, and the buttons under both; no title leaves no band above the
// message.
TEST_F(ToolkitTest, AlertLaysOutOnlyTheTextItHas) {
    // title, message, the message starts at the top inset
    const struct {
        const char* title;
        const char* message;
        bool messageAtInset;
    } cases[] = {
        {"提示", "消息", false},
        {"", "没有标题的消息", true},
        {"提示", "", false},
    };
    for (const auto& c : cases) {
        auto alert = std::make_shared<AlertView>(c.title, c.message, std::vector<std::string>{"确定"});
        alert->Show();
        RunLoop::Main().RunUntilIdle(1000);
        const Rect box = alert->boxFrame(), t = alert->titleFrame(), m = alert->messageFrame();
        SCOPED_TRACE(std::string(c.title) + "|" + c.message);
        EXPECT_EQ(t.height() > 0, *c.title != 0);
        EXPECT_EQ(m.height() > 0, *c.message != 0);
        if (*c.title) EXPECT_EQ(t.y(), box.y() + 20);
        if (*c.message && c.messageAtInset) EXPECT_EQ(m.y(), box.y() + 20);
        if (*c.message && *c.title) EXPECT_GE(m.y(), t.maxY());
        const double textBottom = *c.message ? m.maxY() : t.maxY();
        EXPECT_EQ(box.maxY() - 44 - 20, textBottom);
        alert->Dismiss(-1, false);
    }
}

// A field in the alert: in the box at (27, 50), the box grown to hold it
// above the buttons, the keyboard's while the alert shows and let go with
// it; typed text goes there.
TEST_F(ToolkitTest, AnAlertsTextFieldTakesTheKeyboardWhileItShows) {
    auto alert = std::make_shared<AlertView>("请输入新的名称:", "\n\n", std::vector<std::string>{"确定", "取消"});
    TextField* field = alert->AddTextField(10001, "名称");
    EXPECT_EQ(alert->AddTextField(2, "x"), field);
    EXPECT_EQ(alert->textField(), field);
    alert->Show();
    RunLoop::Main().RunUntilIdle(1000);
    const Rect box = alert->boxFrame(), f = field->frame();
    EXPECT_EQ(field->tag(), 10001);
    EXPECT_EQ(field->VisibleText(), "名称");
    EXPECT_EQ(f, Rect(box.x() + 27, box.y() + 50, 230, 25));
    EXPECT_LE(f.maxY(), box.maxY() - 44);
    EXPECT_TRUE(field->editing());
    Screen::Main().Text("家附近");
    EXPECT_EQ(field->text(), "家附近");
    alert->Dismiss(0, false);
    EXPECT_FALSE(field->editing());
}

// A label of several lines measures the height its text wraps to (at most
// its number of lines); one line keeps the text's own width.
TEST_F(ToolkitTest, ALabelOfSeveralLinesMeasuresItsWrappedHeight) {
    std::string text;
    for (int i = 0; i < 40; ++i) text += "国";
    const Size one = MeasureText("国", "", 16), all = MeasureText(text, "", 16);
    Label label(Rect(), text);
    label.SetFont("", 16);
    EXPECT_EQ(label.SizeThatFits({235, 1e9}).height, std::ceil(all.height));
    EXPECT_EQ(label.SizeThatFits({235, 1e9}).width, std::ceil(all.width));
    label.SetNumberOfLines(0);
    const double lines = std::ceil(all.width / 235);
    EXPECT_GE(lines, 3);
    EXPECT_EQ(label.SizeThatFits({235, 1e9}), (Size{235, std::ceil(lines * one.height)}));
    label.SetNumberOfLines(2);
    EXPECT_EQ(label.SizeThatFits({235, 1e9}).height, std::ceil(2 * one.height));
    EXPECT_EQ(label.SizeThatFits({2000, 1e9}).height, std::ceil(all.height));
}

TEST_F(ToolkitTest, AnimationIsHalfWayAtHalfTime) {
    auto v = std::make_shared<View>(Rect(0, 0, 100, 40));
    bool done = false;
    View::Animate(
        500,
        [&] {
            v->SetFrame(Rect(200, 0, 100, 40));
            v->SetAlpha(0);
        },
        [&](bool finished) { done = finished; }, View::Curve::Linear);
    EXPECT_EQ(v->frame().x(), 0);  // starts from the old values
    RunLoop::Main().RunFor(250);
    EXPECT_NEAR(v->frame().x(), 100, 1e-9);
    EXPECT_NEAR(v->alpha(), 0.5, 1e-6);
    EXPECT_FALSE(done);
    RunLoop::Main().RunFor(270);
    EXPECT_EQ(v->frame().x(), 200);
    EXPECT_TRUE(done);
    EXPECT_FALSE(View::AnimationsRunning());
    // Easing in: a quarter of the way at half time (the linear and the
    // default curve are half way; the last frame may be a few ms early).
    View::Animate(
        500, [&] { v->SetFrame(Rect(0, 0, 100, 40)); }, nullptr, View::Curve::EaseIn);
    RunLoop::Main().RunFor(250);
    EXPECT_NEAR(v->frame().x(), 150, 2);
    View::FinishAnimations();
}

TEST_F(ToolkitTest, NavigationStackCallsAppearanceInOrder) {
    struct Page : ViewController {
        std::vector<std::string>* log;
        std::string name;
        Page(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) { SetTitle(name); }
        void ViewDidLoad() override { log->push_back(name + " load"); }
        void ViewDidAppear(bool) override { log->push_back(name + " appear"); }
        void ViewDidDisappear(bool) override { log->push_back(name + " gone"); }
    };
    std::vector<std::string> log;
    auto a = std::make_shared<Page>(&log, "a"), b = std::make_shared<Page>(&log, "b"),
         c = std::make_shared<Page>(&log, "c");
    auto window = View::Make<Window>(Screen::Main().Bounds());
    auto nav = std::make_shared<NavigationController>(a);
    window->SetRootViewController(nav);
    nav->Push(b, false);
    nav->Push(c, true);
    RunLoop::Main().RunUntilIdle(1000);
    EXPECT_EQ(nav->bar().titleLabel().text(), "c");
    nav->PopToRoot(false);
    EXPECT_EQ(nav->stack().size(), 1u);
    EXPECT_EQ(log, (std::vector<std::string>{"a load", "a appear", "b load", "a gone", "b appear", "c load", "b gone",
                                             "c appear", "c gone", "a appear"}));
    window->SetRootViewController(nullptr);
}

// An overlay belongs to the page on top when it is shown: it goes when that
// page leaves the top, popped or covered, though nothing hid it; the page
// that comes takes touches again. Another page's overlay stays.
TEST_F(ToolkitTest, AnOverlayGoesWithThePageThatShowedIt) {
    auto window = View::Make<Window>(Screen::Main().Bounds());
    auto home = std::make_shared<ViewController>(), a = std::make_shared<ViewController>(),
         b = std::make_shared<ViewController>();
    auto nav = std::make_shared<NavigationController>(home);
    window->SetRootViewController(nav);
    auto show = [&] {
        auto o = View::Make<ProgressOverlay>(window.get());
        o->Show(false);
        return o;
    };
    const Point middle = window->bounds().center();
    auto shown = [&](const std::shared_ptr<ProgressOverlay>& o) { return o->superview() != nullptr; };

    // Popped: a's overlay (its answer still awaited) goes with it.
    nav->Push(a, false);
    auto ofA = show();
    EXPECT_EQ(ofA->owner(), a);
    EXPECT_EQ(window->HitTest(middle), ofA.get());
    nav->Pop(true);
    RunLoop::Main().RunUntilIdle(1000);
    EXPECT_FALSE(shown(ofA));
    EXPECT_NE(window->HitTest(middle), ofA.get());

    // Covered: a's overlay goes when b is pushed over it; b's own stays
    // until b leaves too.
    nav->Push(a, false);
    ofA = show();
    nav->Push(b, true);
    auto ofB = show();
    RunLoop::Main().RunUntilIdle(1000);
    EXPECT_FALSE(shown(ofA));
    EXPECT_TRUE(shown(ofB));
    EXPECT_EQ(ofB->owner(), b);
    nav->PopToRoot(false);
    RunLoop::Main().RunUntilIdle(1000);
    EXPECT_FALSE(shown(ofB));

    // The first page's own overlay stays while it is on top.
    auto ofHome = show();
    RunLoop::Main().RunUntilIdle(1000);
    EXPECT_TRUE(shown(ofHome));
    ofHome->Hide(false);
    window->SetRootViewController(nullptr);
}

// A page taken off the stack while it still slides in stays alive until
// its slide ends (the slide's end tells it that it appeared).
TEST_F(ToolkitTest, APageTakenOffDuringItsSlideLivesUntilTheSlideEnds) {
    struct Page : ViewController {
        std::vector<std::string>* log;
        std::string name;
        Page(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {}
        void ViewDidAppear(bool) override { log->push_back(name + " appear"); }
        ~Page() override { log->push_back(name + " freed"); }
    };
    std::vector<std::string> log;
    auto window = View::Make<Window>(Screen::Main().Bounds());
    auto nav = std::make_shared<NavigationController>(std::make_shared<Page>(&log, "a"));
    window->SetRootViewController(nav);
    nav->Push(std::make_shared<Page>(&log, "b"), true);
    nav->Pop(false);  // only the running slide holds b now
    RunLoop::Main().RunUntilIdle(1000);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.back(), "b freed");
    EXPECT_NE(std::find(log.begin(), log.end(), "b appear"), log.end());
    window->SetRootViewController(nullptr);
}

// Back while a push still slides, and a push while a pop still slides: when
// the slides end, the page on top is the one in view (neither the page
// that came back nor the one pushed again is taken away with the slide
// that had taken it off), and the one that left is gone from view.
TEST_F(ToolkitTest, APageBackOnTopBeforeItsSlideEndsStaysInView) {
    auto window = View::Make<Window>(Screen::Main().Bounds());
    auto a = std::make_shared<ViewController>(), b = std::make_shared<ViewController>();
    auto nav = std::make_shared<NavigationController>(a);
    window->SetRootViewController(nav);
    auto inView = [&](const std::shared_ptr<ViewController>& vc) {
        return vc->viewLoaded() && vc->view()->superview() == nav->view().get();
    };
    nav->Push(b, true);
    RunLoop::Main().RunFor(100);
    nav->Pop(true);
    RunLoop::Main().RunUntilIdle(2000);
    EXPECT_EQ(nav->top(), a.get());
    EXPECT_TRUE(inView(a)) << "back during the push";
    EXPECT_FALSE(inView(b));

    nav->Push(b, false);
    nav->Pop(true);
    RunLoop::Main().RunFor(100);
    nav->Push(b, true);
    RunLoop::Main().RunUntilIdle(2000);
    EXPECT_EQ(nav->top(), b.get());
    EXPECT_TRUE(inView(b)) << "pushed again during the pop";
    EXPECT_FALSE(inView(a));
    window->SetRootViewController(nullptr);
}

// A page on its way out takes no touch, and a finger that was on it before
// it left reaches nothing once it is gone: its buttons never call a page
// that no longer exists. A quick second tap on the button that pushed a
// page pushes nothing more.
TEST_F(ToolkitTest, APageThatLeavesTakesNoTouchAndKeepsNone) {
    struct Page : ViewController {
        std::vector<std::string>* log;
        std::string name;
        double buttonY;
        std::shared_ptr<ViewController> next;  // what the button pushes, if anything
        Page(std::vector<std::string>* l, std::string n, double y) : log(l), name(std::move(n)), buttonY(y) {}
        ~Page() override { log->push_back(name + " freed"); }
        void ViewDidLoad() override {
            auto button = View::Make<Button>(Rect(0, buttonY, 320, 100));
            button->AddTarget(this, kTouchUpInside, [this](Control&, unsigned) {
                log->push_back(name + " pressed");
                if (next) navigationController()->Push(next, true);
            });
            view()->AddSubview(button);
        }
    };
    std::vector<std::string> log;
    auto window = View::Make<Window>(Screen::Main().Bounds());
    window->MakeKeyAndVisible();
    // The pages' buttons lie apart: a touch on the one is not on the other.
    auto root = std::make_shared<Page>(&log, "root", 300);
    auto nav = std::make_shared<NavigationController>(root);
    window->SetRootViewController(nav);
    Screen& screen = Screen::Main();
    RunLoop& loop = RunLoop::Main();
    const Point onB{160, 200}, onRoot{160, 400};
    auto pushB = [&] {
        nav->Push(std::make_shared<Page>(&log, "b", 100), false);
        loop.RunUntilIdle(1000);
        log.clear();
    };

    // Columns of each case: when the finger goes down (before the pop or
    // during its slide), and it lifts after the slide has ended.
    for (const bool downBeforePop : {false, true}) {
        SCOPED_TRACE(downBeforePop ? "down before the pop" : "down during the slide");
        pushB();
        if (downBeforePop) screen.TouchBegan(1, onB);
        nav->Pop(true);
        loop.RunFor(50);
        if (!downBeforePop) screen.TouchBegan(1, onB);
        loop.RunFor(100);
        screen.TouchMoved(1, {onB.x + 1, onB.y});
        loop.RunUntilIdle(1000);
        EXPECT_EQ(log, std::vector<std::string>{"b freed"});
        screen.TouchEnded(1, onB);
        loop.RunUntilIdle(1000);
        EXPECT_EQ(log, std::vector<std::string>{"b freed"});
        log.clear();
    }

    // Two taps 100 ms apart: the first pushes, the second meets the page
    // on its way out.
    root->next = std::make_shared<Page>(&log, "next", 100);
    for (int id : {2, 3}) {
        screen.TouchBegan(id, onRoot);
        loop.RunFor(50);
        screen.TouchEnded(id, onRoot);
        loop.RunFor(50);
    }
    loop.RunUntilIdle(1000);
    EXPECT_EQ(log, std::vector<std::string>{"root pressed"});
    EXPECT_EQ(nav->stack().size(), 2u);
    // Back on top, the page takes touches again.
    root->next = nullptr;
    nav->Pop(true);
    loop.RunUntilIdle(1000);
    log.clear();
    screen.TouchBegan(4, onRoot);
    screen.TouchEnded(4, onRoot);
    loop.RunUntilIdle(1000);
    EXPECT_EQ(log, std::vector<std::string>{"root pressed"});
    window->SetRootViewController(nullptr);
}

// The back key asks the page on top first; a page that takes it stays.
TEST_F(ToolkitTest, BackKeyAsksThePageOnTopFirst) {
    struct Asking : ViewController {
        int asked = 0;
        bool BackRequested() override {
            ++asked;
            return true;
        }
    };
    auto window = View::Make<Window>(Screen::Main().Bounds());
    window->MakeKeyAndVisible();
    auto asking = std::make_shared<Asking>();
    auto nav = std::make_shared<NavigationController>(std::make_shared<ViewController>());
    window->SetRootViewController(nav);
    nav->Push(asking, false);
    Screen::Main().Key("Escape");
    RunLoop::Main().RunUntilIdle(1000);
    EXPECT_EQ(asking->asked, 1);
    EXPECT_EQ(nav->top(), asking.get());
    nav->Push(std::make_shared<ViewController>(), false);
    Screen::Main().Key("Escape");
    RunLoop::Main().RunUntilIdle(1000);
    EXPECT_EQ(nav->top(), asking.get()) << "a page that does not ask is popped";
    EXPECT_EQ(asking->asked, 1);
    window->SetRootViewController(nullptr);
}

}  // namespace
}  // namespace tamor_platform

namespace tamor_platform {
namespace {

std::atomic<int> g_changes{0};
void CountChange() { ++g_changes; }

// The one change observer hears layout, display and frame changes, and
// nothing once it is removed.
TEST(ViewChangeObserver, CalledAfterLayoutDisplayAndFrameChanges) {
    View v(Rect(0, 0, 10, 10));
    View::SetChangeObserver(&CountChange);
    g_changes = 0;
    v.SetNeedsLayout();
    EXPECT_EQ(g_changes.load(), 1);
    v.SetNeedsDisplay();
    EXPECT_EQ(g_changes.load(), 2);
    const int before = g_changes.load();
    v.SetFrame(Rect(5, 5, 20, 20));
    EXPECT_GT(g_changes.load(), before);
    EXPECT_TRUE(v.frame() == Rect(5, 5, 20, 20));
    View::SetChangeObserver(nullptr);
    g_changes = 0;
    v.SetNeedsLayout();
    v.SetFrame(Rect(0, 0, 1, 1));
    EXPECT_EQ(g_changes.load(), 0);
}

// A table of sections: three sections of rows, each with a header and a
// footer of its own height (0 for none), and what the user did to them.
struct Sections : TableDataSource {
    std::vector<std::vector<std::string>> rows{{"甲1", "甲2", "甲3", "甲4", "甲5"}, {}, {"丙1", "丙2"}};
    std::vector<double> headers{30, 0, 20}, footers{0, 10, 0};
    std::vector<std::string> log;
    bool editable = true, movable = true;
    ImageRef confirmation;  // the cells' own delete picture, if any
    int NumberOfSections(TableView&) override { return static_cast<int>(rows.size()); }
    int NumberOfRowsInSection(TableView&, int s) override { return static_cast<int>(rows[s].size()); }
    double HeightForRowAt(TableView&, IndexPath ip) override { return ip.section == 2 ? 60 : 44; }
    double HeightForHeader(TableView&, int s) override { return headers[s]; }
    double HeightForFooter(TableView&, int s) override { return footers[s]; }
    ViewRef ViewForHeader(TableView&, int s) override {
        auto v = std::make_shared<Label>(Rect(), "header " + std::to_string(s));
        v->SetTag(100 + s);
        return v;
    }
    std::shared_ptr<TableViewCell> CellForRowAt(TableView& t, IndexPath ip) override {
        struct Cell : TableViewCell {
            using TableViewCell::TableViewCell;
            ImageRef picture;
            void WillTransitionToState(unsigned state) override {
                if (state & kCellStateShowingDeleteConfirmation) deleteConfirmationImage = picture;
            }
        };
        auto cell = std::static_pointer_cast<Cell>(t.DequeueReusableCell("c"));
        if (!cell) cell = std::make_shared<Cell>("c");
        cell->picture = confirmation;
        cell->textLabel().SetText(rows[ip.section][ip.row]);
        return cell;
    }
    void DidSelectRowAt(TableView&, IndexPath ip) override { log.push_back("select " + rows[ip.section][ip.row]); }
    bool CanEditRow(TableView&, IndexPath) override { return editable; }
    void CommitEditing(TableView& t, EditingStyle, IndexPath ip) override {
        log.push_back("delete " + rows[ip.section][ip.row]);
        rows[ip.section].erase(rows[ip.section].begin() + ip.row);
        t.DeleteRows({ip}, RowAnimation::Top);
    }
    bool CanMoveRow(TableView&, IndexPath) override { return movable; }
    void MoveRow(TableView&, IndexPath from, IndexPath to) override {
        log.push_back("move " + rows[from.section][from.row] + " to " + std::to_string(to.section) + "," +
                      std::to_string(to.row));
        const std::string moved = rows[from.section][from.row];
        rows[from.section].erase(rows[from.section].begin() + from.row);
        rows[to.section].insert(rows[to.section].begin() + to.row, moved);
    }
};

// Texts of the visible cells, top to bottom.
std::vector<std::string> Shown(const TableView& table) {
    std::vector<std::pair<double, std::string>> cells;
    for (TableViewCell* c : table.VisibleCells()) cells.emplace_back(c->frame().y(), c->textLabel().text());
    std::sort(cells.begin(), cells.end());
    std::vector<std::string> out;
    for (auto& c : cells) out.push_back(c.second);
    return out;
}

// One finger from a to b in steps of 16 ms.
void Drag(int id, Point a, Point b, uint64_t ms) {
    Screen& s = Screen::Main();
    s.TouchBegan(id, a);
    const int steps = static_cast<int>(std::max<uint64_t>(1, ms / 16));
    for (int k = 1; k <= steps; ++k) {
        RunLoop::Main().RunFor(ms / steps);
        const double t = static_cast<double>(k) / steps;
        s.TouchMoved(id, {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
    }
    s.TouchEnded(id, b);
}

TEST_F(ToolkitTest, SectionsStackHeadersRowsAndFooters) {
    Stage stage;
    Sections data;
    auto table = std::make_shared<TableView>(Rect(0, 0, 320, 200));
    table->dataSource = &data;
    stage.root().AddSubview(table);
    table->SetTableHeaderView(std::make_shared<View>(Rect(0, 0, 320, 50)));
    // Written out: the table header 50; section 0 header 30 and five rows of
    // 44; section 1 only its 10-point footer; section 2 header 20 and two
    // rows of 60.
    EXPECT_EQ(table->RectForHeader(0), Rect(0, 50, 320, 30));
    EXPECT_EQ(table->RectForRowAt({0, 0}), Rect(0, 80, 320, 44));
    EXPECT_EQ(table->RectForRowAt({0, 4}), Rect(0, 80 + 4 * 44, 320, 44));
    EXPECT_EQ(table->RectForSection(1), Rect(0, 300, 320, 10));
    EXPECT_EQ(table->RectForFooter(1), Rect(0, 300, 320, 10));
    EXPECT_EQ(table->RectForHeader(2), Rect(0, 310, 320, 20));
    EXPECT_EQ(table->RectForRowAt({2, 1}), Rect(0, 390, 320, 60));
    EXPECT_EQ(table->contentSize().height, 450);
    EXPECT_TRUE(table->RectForRowAt({1, 0}).Empty());
    ASSERT_TRUE(table->HeaderView(0));
    EXPECT_EQ(table->HeaderView(0)->frame(), Rect(0, 50, 320, 30));
    EXPECT_FALSE(table->HeaderView(1)) << "no view is asked for a header of height 0";
    // Columns: a content point's y; the row there (row -1: none).
    const std::pair<double, IndexPath> at[] = {{60, {0, -1}},  {80, {0, 0}},  {299, {0, 4}}, {305, {0, -1}},
                                               {320, {0, -1}}, {330, {2, 0}}, {449, {2, 1}}, {450, {0, -1}}};
    for (const auto& [y, ip] : at) {
        EXPECT_EQ(table->IndexPathForRowAtPoint({10, y}), ip) << y;
        EXPECT_EQ(table->RowAt({10, y}), ip.row) << y;
    }
    EXPECT_EQ(Shown(*table), (std::vector<std::string>{"甲1", "甲2", "甲3"}));
    // Scrolling: a row or a section to the top, as far as the content goes;
    // an inset lets the offset go above the content.
    table->ScrollToRow({0, 2}, ScrollPosition::Top, false);
    EXPECT_EQ(table->contentOffset().y, 80 + 2 * 44);
    table->ScrollToSection(2, ScrollPosition::Top, false);
    EXPECT_EQ(table->contentOffset().y, 450 - 200);
    table->ScrollToRow({0, 0}, ScrollPosition::Bottom, false);
    EXPECT_EQ(table->contentOffset().y, 0);
    table->contentInset = {10, 0, 10, 0};
    table->ScrollToRow({0, 0}, ScrollPosition::Bottom, false);
    EXPECT_EQ(table->contentOffset().y, -10);
    table->ScrollToSection(2, ScrollPosition::Top, false);
    EXPECT_EQ(table->contentOffset().y, 450 + 10 - 200);
    table->LayoutIfNeeded();
    EXPECT_EQ(Shown(*table), (std::vector<std::string>{"甲5", "丙1", "丙2"}));
    // A tap selects the row under the finger in its section.
    Screen::Main().TouchBegan(1, {100, 400 - 260.0});
    Screen::Main().TouchEnded(1, {100, 400 - 260.0});
    EXPECT_EQ(data.log, (std::vector<std::string>{"select 丙2"}));
    EXPECT_EQ(table->selectedIndexPath(), (IndexPath{2, 1}));
}

// A row dragged leftwards shows its delete confirmation ("删除", or the
// cell's own picture); tapping it deletes the row, which slides up under
// its neighbours while they close the gap. Rows that cannot be edited
// scroll instead.
TEST_F(ToolkitTest, SwipedRowIsDeletedThroughItsConfirmation) {
    // Columns: rows editable, the cells' confirmation picture; what the
    // confirmation shows (empty: none appears).
    struct Case {
        bool editable;
        const char* picture;
        const char* shows;
    };
    const Case cases[] = {
        {true, "", "删除"}, {true, "offlineRes_icon_delete", "@offlineRes_icon_delete"}, {false, "", ""}};
    for (const Case& c : cases) {
        Stage stage;
        Sections data;
        data.editable = c.editable;
        if (*c.picture) data.confirmation = Image::Filled(Color::Rgb(255, 0, 0), {64, 33})->Renamed(c.picture);
        auto table = std::make_shared<TableView>(Rect(0, 0, 320, 480));
        table->dataSource = &data;
        stage.root().AddSubview(table);
        table->ReloadData();
        // Row 甲2 lies at 30 + 44 .. 30 + 88.
        Drag(1, {250, 96}, {120, 100}, 200);
        RunLoop::Main().RunOnce();
        if (!*c.shows) {
            EXPECT_FALSE(table->deleteConfirmationRow().valid());
            EXPECT_TRUE(data.log.empty());
            continue;
        }
        ASSERT_EQ(table->deleteConfirmationRow(), (IndexPath{0, 1}));
        Screen::Main().LayoutAll();
        View* button = nullptr;
        for (auto& v : table->subviews())
            if (v->IsKindOf("Button")) button = v.get();
        ASSERT_TRUE(button);
        if (c.shows[0] == '@')
            EXPECT_EQ(button->ImageName(), c.shows + 1);
        else
            EXPECT_EQ(button->VisibleText(), c.shows);
        EXPECT_EQ(button->frame(), Rect(320 - 64, 74, 64, 44));
        const Point tapAt = button->ConvertTo(button->bounds().center(), nullptr);
        Screen::Main().TouchBegan(2, tapAt);
        Screen::Main().TouchEnded(2, tapAt);
        EXPECT_EQ(data.log, (std::vector<std::string>{"delete 甲2"}));
        // Half way the next row is between its old and its new place.
        RunLoop::Main().RunFor(150);
        TableViewCell* next = table->CellForRow({0, 1});
        ASSERT_TRUE(next);
        EXPECT_EQ(next->textLabel().text(), "甲3");
        EXPECT_GT(next->frame().y(), 74);
        EXPECT_LT(next->frame().y(), 118);
        RunLoop::Main().RunFor(300);
        EXPECT_EQ(next->frame().y(), 74);
        EXPECT_EQ(Shown(*table), (std::vector<std::string>{"甲1", "甲3", "甲4", "甲5", "丙1", "丙2"}));
        EXPECT_EQ(table->NumberOfRows(0), 4);
    }
}

// In editing mode a row dragged by its reorder control and dropped two rows
// further is reported as moved, and the table shows the new order.
TEST_F(ToolkitTest, ReorderedRowIsReported) {
    Stage stage;
    Sections data;
    data.headers = {0, 0, 0};
    auto table = std::make_shared<TableView>(Rect(0, 0, 320, 480));
    table->dataSource = &data;
    stage.root().AddSubview(table);
    table->ReloadData();
    table->SetEditing(true);
    Screen::Main().LayoutAll();
    int grips = 0;
    for (TableViewCell* cell : table->VisibleCells())
        for (auto& v : cell->subviews()) grips += v->IsKindOf("TableViewReorderControl");
    EXPECT_EQ(grips, 7);
    // 甲2 (44..88) by its grip at the right end to the middle of row 3.
    Drag(1, {305, 66}, {305, 66 + 2 * 44}, 300);
    EXPECT_EQ(data.log, (std::vector<std::string>{"move 甲2 to 0,3"}));
    EXPECT_EQ(Shown(*table), (std::vector<std::string>{"甲1", "甲3", "甲4", "甲2", "甲5", "丙1", "丙2"}));
    // Outside editing mode the same drag scrolls (nothing moves).
    table->SetEditing(false);
    data.log.clear();
    Drag(2, {305, 66}, {305, 154}, 300);
    EXPECT_TRUE(data.log.empty());
}

// Recognisers on one view: a tap and a pan that wait for two swipes to fail,
// and a long press; a delegate keeps the button's touches from them.
TEST_F(ToolkitTest, RecognisersWaitForOthersToFail) {
    Stage stage;
    std::vector<std::string> heard;
    auto info = std::make_shared<View>(Rect(0, 0, 320, 200));
    auto button = std::make_shared<Button>(Rect(250, 150, 60, 40));
    button->AddTarget(this, kTouchUpInside, [&](Control&, unsigned) { heard.push_back("button"); });
    info->AddSubview(button);
    stage.root().AddSubview(info);
    auto left = std::make_shared<SwipeRecognizer>(
        kSwipeLeft, [&](SwipeRecognizer& s) { heard.push_back("swipe " + std::to_string(s.recognisedDirection)); });
    auto right = std::make_shared<SwipeRecognizer>(
        kSwipeRight, [&](SwipeRecognizer& s) { heard.push_back("swipe " + std::to_string(s.recognisedDirection)); });
    auto tap = std::make_shared<TapRecognizer>(1, [&](TapRecognizer&) { heard.push_back("tap"); });
    const char* phases[] = {"possible", "began", "changed", "ended", "cancelled", "failed"};
    auto pan = std::make_shared<PanRecognizer>([&](PanRecognizer& p) {
        heard.push_back(std::string("pan ") + phases[static_cast<int>(p.state())] + " " +
                        std::to_string(static_cast<int>(p.TranslationIn(p.view()).y)));
    });
    auto press = std::make_shared<LongPressRecognizer>(
        [&](LongPressRecognizer& l) { heard.push_back(std::string("press ") + phases[static_cast<int>(l.state())]); });
    struct NotOnButtons : GestureDelegate {
        bool ShouldReceiveTouch(GestureRecognizer&, const Touch& t) override {
            return !t.view || !t.view->IsKindOf("Button");
        }
    } notOnButtons;
    for (auto g : std::vector<std::shared_ptr<GestureRecognizer>>{left, right, tap, pan, press}) {
        g->delegate = &notOnButtons;
        info->AddGestureRecognizer(g);
    }
    for (auto& waiting : std::vector<std::shared_ptr<GestureRecognizer>>{tap, pan}) {
        waiting->RequireToFail(left);
        waiting->RequireToFail(right);
    }
    // Columns: what the finger does; what the recognisers and the button
    // heard, in order.
    struct Case {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> heard;
    };
    Screen& s = Screen::Main();
    const Case cases[] = {
        {"tap",
         [&] {
             s.TouchBegan(1, {100, 100});
             s.TouchEnded(1, {100, 100});
         },
         {"tap"}},
        {"quick stroke left",
         [&] {
             Drag(2, {200, 100}, {120, 104}, 96);
         },
         {"swipe 2"}},
        {"quick stroke right",
         [&] {
             Drag(3, {100, 100}, {180, 96}, 96);
         },
         {"swipe 1"}},
        {"slow drag down",
         [&] {
             Drag(4, {100, 50}, {100, 110}, 160);
         },
         {"pan began 30", "pan changed 36", "pan changed 42", "pan changed 48", "pan changed 54", "pan changed 60",
          "pan ended 60"}},
        {"finger held",
         [&] {
             s.TouchBegan(5, {100, 100});
             RunLoop::Main().RunFor(600);
             s.TouchEnded(5, {100, 100});
         },
         {"press began", "press ended"}},
        {"tap on the button",
         [&] {
             s.TouchBegan(6, {280, 170});
             s.TouchEnded(6, {280, 170});
         },
         {"button"}},
    };
    for (const Case& c : cases) {
        heard.clear();
        c.act();
        RunLoop::Main().RunFor(400);  // apart from the next, no double tap
        EXPECT_EQ(heard, c.heard) << c.what;
    }
}

TEST_F(ToolkitTest, RichTextShowsRunsWithoutMarkup) {
    const std::string markup =
        "<font size=16 color='#666666'>左转进入</font><font size=16 color='#333333'><b>人民路，</b></font>";
    const auto runs = RichTextLabel::Parse(markup);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].text, "左转进入");
    EXPECT_EQ(runs[0].size, 16);
    EXPECT_EQ(runs[0].color, Color::Rgb(0x66, 0x66, 0x66));
    EXPECT_FALSE(runs[0].bold);
    EXPECT_EQ(runs[1].text, "人民路，");
    EXPECT_EQ(runs[1].color, Color::Rgb(0x33, 0x33, 0x33));
    EXPECT_TRUE(runs[1].bold);
    // Columns: markup; the text shown.
    const std::pair<const char*, const char*> plain[] = {
        {"<font color=\"#3795ff\">12分钟</font> <font size=16>(3.2公里)</font>", "12分钟 (3.2公里)"},
        {"a<br>b<br/>c", "a\nb\nc"},
        {"&lt;b&gt; &amp; &quot;x&quot;&nbsp;", "<b> & \"x\" "},
        {"<i>斜</i><font>字", "斜字"},
        {"3 < 4", "3 < 4"},
        {"", ""},
    };
    for (const auto& [m, text] : plain) EXPECT_EQ(RichTextLabel::PlainText(m), text) << m;

    // Sizes against the font's own measures: one line as wide as its
    // characters; at a width of 60 points, as many lines as 60 holds
    // characters of that (even) width.
    const Size ch = MeasureText("国", "", 16);
    RichTextLabel label(Rect(0, 0, 300, 20), markup);
    const Size one = label.OptimumSize();
    EXPECT_NEAR(one.width, MeasureText("左转进入人民路，", "", 16).width, 2);
    EXPECT_EQ(one.height, std::ceil(ch.height));
    label.SetFrame(Rect(0, 0, 60, 20));
    const int perLine = static_cast<int>(60 / ch.width);
    const int lines = (8 + perLine - 1) / perLine;
    EXPECT_EQ(label.OptimumSize().height, lines * std::ceil(ch.height));
    EXPECT_LE(label.OptimumSize().width, 60);
    EXPECT_EQ(label.VisibleText(), "左转进入人民路，");
}

// Layer animations: a fade at half time shows the old picture half faded,
// a push from the top half in, a key-frame scale half grown about its
// anchor; each ends with its stop callback, a removed one with false.
TEST_F(ToolkitTest, TransitionsAndKeyFramesAreHalfWayAtHalfTime) {
    Stage stage;
    auto panel = std::make_shared<View>(Rect(20, 100, 200, 80));
    panel->SetBackgroundColor(Color::Rgb(255, 0, 0));
    stage.root().AddSubview(panel);
    std::vector<std::string> stops;
    View::Transition fade;
    fade.durationMs = 300;
    fade.curve = View::Curve::Linear;
    fade.onStop = [&](bool finished) { stops.push_back(std::string("fade ") + (finished ? "done" : "removed")); };
    panel->AddTransition("fade", fade);
    panel->SetBackgroundColor(Color::Rgb(0, 0, 255));
    // The old picture lies over the panel, in its place.
    View* old = stage.root().subviews().back().get();
    ASSERT_NE(old, panel.get());
    EXPECT_EQ(old->frame(), panel->frame());
    RunLoop::Main().RunFor(150);
    EXPECT_NEAR(old->subviews().front()->alpha(), 0.5, 0.06);
    EXPECT_TRUE(panel->HasAnimation("fade"));
    RunLoop::Main().RunFor(200);
    EXPECT_EQ(stage.root().subviews().back().get(), panel.get()) << "the old picture is gone";
    EXPECT_EQ(stops, (std::vector<std::string>{"fade done"}));

    View::Transition push;
    push.type = View::TransitionType::Push;
    push.from = View::TransitionFrom::Top;
    push.durationMs = 500;
    push.curve = View::Curve::Linear;
    push.onStop = [&](bool finished) { stops.push_back(std::string("push ") + (finished ? "done" : "removed")); };
    panel->AddTransition("hideExpandRoadView", push);
    panel->SetHidden(true);
    RunLoop::Main().RunFor(250);
    EXPECT_NEAR(panel->presentation().offset.y, -40, 3);
    EXPECT_NEAR(stage.root().subviews().back()->subviews().front()->transform().ty, 40, 3);
    View::FinishAnimations();
    EXPECT_EQ(panel->presentation().offset.y, 0);
    panel->SetHidden(false);

    // The menu grows out of its bottom-right corner: the anchor moves there
    // without moving the panel.
    panel->SetAnchorPoint({0.9, 1.0});
    EXPECT_EQ(panel->frame(), Rect(20, 100, 200, 80));
    EXPECT_EQ(panel->center(), (Point{20 + 180, 180}));
    View::KeyframeScale grow;
    grow.values = {0, 1};
    grow.keyTimes = {0, 1};
    grow.durationMs = 200;
    grow.removedOnCompletion = false;
    grow.onStop = [&](bool finished) { stops.push_back(std::string("grow ") + (finished ? "done" : "removed")); };
    panel->AddScaleAnimation("QNaviMenuViewAnimationShow", grow);
    RunLoop::Main().RunFor(100);
    EXPECT_NEAR(panel->presentation().scaleX, 0.5, 0.09);
    RunLoop::Main().RunFor(150);
    EXPECT_EQ(panel->presentation().scaleX, 1);
    panel->AddScaleAnimation(
        "shrink", {{1, 0}, {}, 200, true, [&](bool f) { stops.push_back(f ? "shrink done" : "shrink removed"); }});
    RunLoop::Main().RunFor(50);
    panel->RemoveAllAnimations();
    RunLoop::Main().RunOnce();
    EXPECT_EQ(panel->presentation().scaleX, 1);
    EXPECT_EQ(stops, (std::vector<std::string>{"fade done", "push done", "grow done", "shrink removed"}));
}

// A text field asks its hooks before it edits, clears or acts on Return,
// shows its clear button while editing, and places its left view where a
// subclass says.
TEST_F(ToolkitTest, TextFieldAsksItsHooks) {
    Stage stage;
    struct Field : TextField {
        using TextField::TextField;
        Rect LeftViewRectForBounds(const Rect&) const override { return Rect(6, 8, 18, 18); }
    };
    auto field = std::make_shared<Field>(Rect(10, 10, 200, 34));
    field->SetLeftView(std::make_shared<View>(Rect(0, 0, 30, 30)));
    field->clearButtonMode = TextFieldViewMode::WhileEditing;
    field->returnKeyType = ReturnKey::Search;
    std::vector<std::string> log;
    field->AddTarget(this, kEditingDidBegin | kEditingChanged | kEditingDidEnd, [&](Control&, unsigned e) {
        log.push_back(e & kEditingDidBegin ? "began" : e & kEditingChanged ? "changed" : "ended");
    });
    bool allow = false;
    field->shouldBeginEditing = [&](TextField&) {
        log.push_back("may begin?");
        return allow;
    };
    field->shouldClear = [&](TextField&) {
        log.push_back("may clear?");
        return true;
    };
    field->shouldReturn = [&](TextField& f) {
        log.push_back("return " + f.text());
        return false;
    };
    stage.root().AddSubview(field);
    stage.root().LayoutIfNeeded();
    EXPECT_EQ(field->leftView()->frame(), Rect(6, 8, 18, 18));
    Screen& s = Screen::Main();
    auto tap = [&](Point p) {
        ProcessClock::Advance(1000);
        s.TouchBegan(1, p);
        s.TouchEnded(1, p);
    };
    tap({110, 27});
    EXPECT_FALSE(field->editing());
    allow = true;
    tap({110, 27});
    EXPECT_TRUE(field->editing());
    EXPECT_FALSE(field->ClearButtonShown()) << "nothing to clear yet";
    s.Text("人民路");
    EXPECT_TRUE(field->ClearButtonShown());
    const Rect b(0, 0, 200, 34);
    EXPECT_EQ(field->ClearButtonRectForBounds(b), Rect(175, 7.5, 19, 19));
    EXPECT_EQ(field->TextRectForBounds(b), Rect(28, 0, 175 - 4 - 28, 34));
    tap({10 + 184.5, 27});
    EXPECT_EQ(field->text(), "");
    s.Text("路");
    s.Key("Return");
    field->EndEditing();
    EXPECT_EQ(log, (std::vector<std::string>{"may begin?", "may begin?", "began", "changed", "may clear?", "changed",
                                             "changed", "return 路", "ended"}));
}

// A coast started while one runs replaces it: the owner hears one end. A
// view freed or taken off the screen mid-coast leaves nothing running that
// could call it or its owner later.
TEST_F(ToolkitTest, ACoastStartedTwiceEndsOnceAndNeverOutlivesItsView) {
    struct Coasting : ScrollView {
        using ScrollView::ScrollView;
        using ScrollView::StartDeceleration;
    };
    struct Delegate : ScrollDelegate {
        int ended = 0;
        void DidEndDecelerating(ScrollView&) override { ++ended; }
    } delegate;
    // A paging view left a third of the way to page 1: it coasts back to 0.
    auto make = [&] {
        auto v = std::make_shared<Coasting>(Rect(0, 0, 320, 200));
        v->SetContentSize({320 * 4, 200});
        v->pagingEnabled = true;
        v->SetContentOffset({100, 0});
        v->delegate = &delegate;
        return v;
    };
    RunLoop& loop = RunLoop::Main();
    {
        SCOPED_TRACE("left to end");
        auto v = make();
        v->StartDeceleration();
        v->StartDeceleration();
        EXPECT_TRUE(loop.RunUntilIdle(3000));
        EXPECT_EQ(v->contentOffset().x, 0);
        EXPECT_EQ(delegate.ended, 1);
        EXPECT_FALSE(loop.Animating());
    }
    {
        SCOPED_TRACE("freed on the way");
        auto v = make();
        v->StartDeceleration();
        v->StartDeceleration();
        loop.RunFor(20);
        ASSERT_TRUE(v->decelerating());
        v.reset();
        loop.RunFor(500);
        EXPECT_FALSE(loop.Animating());
        EXPECT_EQ(delegate.ended, 1);
    }
    {
        SCOPED_TRACE("taken off the screen on the way");
        Stage stage;
        auto v = make();
        stage.root().AddSubview(v);
        v->StartDeceleration();
        loop.RunFor(20);
        ASSERT_TRUE(v->decelerating());
        ASSERT_GT(v->contentOffset().x, 0);
        v->RemoveFromSuperview();
        EXPECT_FALSE(v->decelerating());
        EXPECT_EQ(v->contentOffset().x, 0);  // at rest on its page
        loop.RunFor(500);
        EXPECT_FALSE(loop.Animating());
        EXPECT_EQ(delegate.ended, 1);  // the owner hears nothing more
    }
}

// A finger that goes down on a button inside a scroll view and moves over
// the tap slop the way the view scrolls moves the content by the whole way
// it went (what was under the finger stays under it); the button hears the
// touch cancelled and sends no action. Within the slop, or the way the view
// cannot scroll, the button keeps the touch.
TEST_F(ToolkitTest, ADragThatStartsOnAButtonInAScrollViewScrolls) {
    Stage stage;
    Screen& s = Screen::Main();
    // Columns: what; the content's size; where the finger goes down and
    // where it stops; the content's offset after; the button's events.
    struct Case {
        const char* what;
        Size content;
        Point from, to;
        Point offset;
        std::vector<unsigned> events;
    };
    const Case cases[] = {
        {"up, taller content", {320, 600}, {160, 100}, {160, 40}, {0, 60}, {kTouchDown, kTouchCancel}},
        {"down a little, taller content", {320, 600}, {160, 60}, {160, 75}, {0, 0}, {kTouchDown, kTouchCancel}},
        {"left, wider content", {960, 200}, {200, 80}, {130, 84}, {70, 0}, {kTouchDown, kTouchCancel}},
        {"up, content that fits bounces back", {320, 200}, {160, 100}, {160, 40}, {0, 0}, {kTouchDown, kTouchCancel}},
        {"sideways, content no wider", {320, 600}, {120, 80}, {200, 80}, {0, 0}, {kTouchDown, kTouchUpInside}},
        {"within the slop", {320, 600}, {160, 80}, {160, 72}, {0, 0}, {kTouchDown, kTouchUpInside}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 320, 200));
        scroll->SetContentSize(c.content);
        auto button = std::make_shared<Button>(Rect(100, 50, 120, 60));
        std::vector<unsigned> events;
        button->AddTarget(this, kTouchDown | kTouchUpInside | kTouchUpOutside | kTouchCancel,
                          [&](Control&, unsigned e) { events.push_back(e); });
        scroll->AddSubview(button);
        stage.root().AddSubview(scroll);
        // A steady drag, held still before the finger lifts: no coasting.
        s.TouchBegan(1, c.from);
        for (int k = 1; k <= 6; ++k) {
            RunLoop::Main().RunFor(16);
            s.TouchMoved(1, {c.from.x + (c.to.x - c.from.x) * k / 6, c.from.y + (c.to.y - c.from.y) * k / 6});
        }
        RunLoop::Main().RunFor(100);
        s.TouchMoved(1, c.to);
        s.TouchEnded(1, c.to);
        RunLoop::Main().RunUntilIdle(3000);
        EXPECT_EQ(scroll->contentOffset(), c.offset);
        EXPECT_EQ(events, c.events);
        EXPECT_FALSE(button->highlighted());
        scroll->RemoveFromSuperview();
        RunLoop::Main().RunFor(400);  // apart from the next: no double tap
    }
}

// The same for a view that takes its touches itself (a grid of cells that
// opens the cell a finger lifts from) and for a button in a table's row.
TEST_F(ToolkitTest, ADragFromAnyViewInAScrollViewIsTheScrollViewsToo) {
    Stage stage;
    Screen& s = Screen::Main();
    struct Grid : View {
        std::vector<std::string> heard;
        void TouchesBegan(const std::vector<Touch>&) override { heard.push_back("began"); }
        void TouchesEnded(const std::vector<Touch>&) override { heard.push_back("ended"); }
        void TouchesCancelled(const std::vector<Touch>&) override { heard.push_back("cancelled"); }
    };
    auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 320, 200));
    scroll->SetContentSize({320, 600});
    auto grid = std::make_shared<Grid>();
    grid->SetFrame(Rect(7, 0, 306, 600));
    scroll->AddSubview(grid);
    stage.root().AddSubview(scroll);
    Drag(1, {160, 150}, {160, 50}, 300);
    RunLoop::Main().RunUntilIdle(3000);
    EXPECT_EQ(grid->heard, (std::vector<std::string>{"began", "cancelled"}));
    EXPECT_GE(scroll->contentOffset().y, 100);
    scroll->RemoveFromSuperview();

    struct ButtonRows : TableDataSource {
        int selected = -1, pressed = 0;
        int NumberOfRows(TableView&) override { return 30; }
        std::shared_ptr<TableViewCell> CellForRow(TableView&, int) override {
            auto cell = std::make_shared<TableViewCell>("b");
            auto b = std::make_shared<Button>(Rect(0, 0, 320, 44));
            b->AddTarget(this, kTouchUpInside, [this](Control&, unsigned) { ++pressed; });
            cell->AddSubview(b);
            return cell;
        }
        void DidSelectRow(TableView&, int row) override { selected = row; }
    } rows;
    auto table = std::make_shared<TableView>(Rect(0, 0, 320, 440));
    table->dataSource = &rows;
    stage.root().AddSubview(table);
    table->ReloadData();
    RunLoop::Main().RunFor(400);
    Drag(2, {160, 300}, {160, 100}, 300);
    RunLoop::Main().RunUntilIdle(3000);
    EXPECT_EQ(rows.pressed, 0);
    EXPECT_EQ(rows.selected, -1);
    EXPECT_GE(table->contentOffset().y, 200);
    RunLoop::Main().RunFor(400);
    s.TouchBegan(3, {160, 100});
    s.TouchEnded(3, {160, 100});
    EXPECT_EQ(rows.pressed, 1);
    table->dataSource = nullptr;
}

// Rows are chosen by a tap of one finger. Two fingers swiped or tapped over
// a list choose nothing, whether they land on one view of a row or on two
// (the cell and its label), lifted together or one after the other; a tap
// recogniser takes one finger too.
TEST_F(ToolkitTest, TwoFingersChooseNoRowAndMakeNoTap) {
    Stage stage;
    Rows rows;
    auto table = std::make_shared<TableView>(Rect(0, 0, 320, 440));
    table->dataSource = &rows;
    stage.root().AddSubview(table);
    table->ReloadData();
    Screen& s = Screen::Main();
    RunLoop& loop = RunLoop::Main();
    // Columns: what; the fingers' x (the label starts at 15); how far they
    // go down; lifted together.
    struct Case {
        const char* what;
        double x1, x2, dy;
        bool together;
    };
    const Case cases[] = {
        {"swipe on the label", 40, 80, 60, true},          {"swipe on the cell and the label", 5, 45, 60, true},
        {"swipe, lifted in turn", 5, 45, 60, false},       {"tap on the label", 40, 80, 0, true},
        {"tap on the cell and the label", 5, 45, 0, true}, {"tap, lifted in turn", 40, 80, 0, false},
    };
    int id = 10;
    for (const Case& c : cases) {
        rows.selected = -1;
        table->SetContentOffset({0, 0});
        const int a = id++, b = id++;
        s.TouchesBegan({{a, {c.x1, 100}}, {b, {c.x2, 100}}});
        for (int k = 1; k <= 6; ++k) {
            loop.RunFor(16);
            s.TouchesMoved({{a, {c.x1, 100 + c.dy * k / 6}}, {b, {c.x2, 100 + c.dy * k / 6}}});
        }
        if (c.together) {
            s.TouchesEnded({{a, {c.x1, 100 + c.dy}}, {b, {c.x2, 100 + c.dy}}});
        } else {
            s.TouchEnded(a, {c.x1, 100 + c.dy});
            loop.RunFor(16);
            s.TouchEnded(b, {c.x2, 100 + c.dy});
        }
        loop.RunUntilIdle(3000);
        loop.RunFor(400);
        EXPECT_EQ(rows.selected, -1) << c.what;
    }
    // One finger still chooses: rows are 44 points, the finger on row 2.
    s.TouchBegan(id, {40, 100});
    s.TouchEnded(id++, {40, 100});
    EXPECT_EQ(rows.selected, 2);
    table->RemoveFromSuperview();

    auto pad = std::make_shared<View>(Rect(0, 0, 320, 480));
    int taps = 0;
    pad->AddGestureRecognizer(std::make_shared<TapRecognizer>(1, [&](TapRecognizer&) { ++taps; }));
    stage.root().AddSubview(pad);
    loop.RunFor(400);
    s.TouchesBegan({{id, {100, 100}}, {id + 1, {140, 100}}});
    s.TouchEnded(id, {100, 100});
    s.TouchEnded(id + 1, {140, 100});
    EXPECT_EQ(taps, 0);
    loop.RunFor(400);
    s.TouchBegan(id + 2, {100, 100});
    s.TouchEnded(id + 2, {100, 100});
    EXPECT_EQ(taps, 1);
}

}  // namespace
}  // namespace tamor_platform
