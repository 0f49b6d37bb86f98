// The time picker in a window: taps above and below the band and drags
// turn one wheel, wrapping round, and each change is reported once.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>

#include "platform/clock/ProcessClock.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/Window.h"

namespace tamor_platform {
namespace {

class DatePickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        MainQueue::RunPending();
        window->SetRootViewController(std::make_shared<ViewController>());
        window->MakeKeyAndVisible();
        // In the window's points from its top (below the status bar).
        picker = View::Make<DatePicker>(Point{0, 200});
        window->rootViewController()->view()->AddSubview(picker);
        picker->SetTime(23, 58);
        picker->AddTarget(this, kValueChanged, [this](Control&, unsigned) { ++changes; });
    }
    void TearDown() override {
        window->SetRootViewController(nullptr);
        RunLoop::Main().RunOnce();
    }
    // A finger down at one point of the picker and up at another.
    void Touch(Point from, Point to) {
        const Point origin = picker->ConvertTo({0, 0}, nullptr);
        Screen::Main().TouchBegan(1, {origin.x + from.x, origin.y + from.y});
        if (from.y != to.y) Screen::Main().TouchMoved(1, {origin.x + to.x, origin.y + to.y});
        Screen::Main().TouchEnded(1, {origin.x + to.x, origin.y + to.y});
        RunLoop::Main().RunOnce();
    }
    ManualClockScope clock{1000};
    std::shared_ptr<Window> window = View::Make<Window>(Screen::Main().Bounds());
    std::shared_ptr<DatePicker> picker;
    int changes = 0;
};

TEST_F(DatePickerTest, TapsAndDragsTurnOneWheelRound) {
    // Columns: where the finger goes down and up, the time after, changes.
    const struct {
        Point from, to;
        const char* time;
        int changes;
    } steps[] = {
        {{80, 180}, {80, 180}, "0:58", 1},    // below the band: the next hour, round past 23
        {{240, 180}, {240, 180}, "0:59", 2},  // the minutes
        {{240, 180}, {240, 180}, "0:00", 3},  // round past 59, the hours left alone
        {{80, 30}, {80, 30}, "23:00", 4},     // above the band: back
        {{80, 108}, {80, 108}, "23:00", 4},   // on the band: nothing
        {{240, 160}, {240, 88}, "23:02", 5},  // dragged up two rows
    };
    for (const auto& s : steps) {
        Touch(s.from, s.to);
        EXPECT_EQ(picker->VisibleText(), s.time);
        EXPECT_EQ(changes, s.changes) << s.time;
    }
    std::time_t t = picker->date();
    std::tm local{};
    localtime_r(&t, &local);
    EXPECT_EQ(local.tm_hour, 23);
    EXPECT_EQ(local.tm_min, 2);
    EXPECT_EQ(local.tm_sec, 0);
}

}  // namespace
}  // namespace tamor_platform
