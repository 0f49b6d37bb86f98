#include "framework/mapcontrol/MapStatusAnimation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "devkit/map/StandInMapControl.h"
#include "framework/mapcontrol/FitLevel.h"
#include "platform/clock/ProcessClock.h"
#include "platform/dispatch/MainQueue.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vsi/VMsg.h"

namespace {

using namespace _tamor_framework;
using tamor_platform::MainQueue;
using tamor_platform::ManualClockScope;
using tamor_platform::ProcessClock;

// Marks a value a probe leaves unchecked. NaN equals nothing, itself included, so ExpectFive has
// to test for it with isnan.
constexpr double kAny = std::numeric_limits<double>::quiet_NaN();
// Well above the 70000 ms the longest fling takes off its start tick, so the tick does not go
// below zero here.
constexpr uint64_t kStartMs = 5'000'000;

// The five animated values.
struct Five {
    double x, y, level, rotation, overlook;
};

// Offset, _bfpp and the corners stay zero. The default window's longer side, 1920, sets the
// fly-over threshold: 3 * 1920 * 2^(18 - level) map units.
CMapStatus StatusOf(const Five& v, int winW = 1080, int winH = 1920) {
    CMapStatus s;
    s._CenterPt = {v.x, v.y, 0};
    s._Level = static_cast<float>(v.level);
    s._Rotation = static_cast<float>(v.rotation);
    s._Overlooking = static_cast<float>(v.overlook);
    s._WinRound = _tamor_vi::CVRect(0, 0, winW, winH);
    return s;
}

// Counts message 39 (100, 0).
struct EndWatch : _tamor_vi::CVMsgObserver {
    int ended = 0;
    int Update(unsigned id, unsigned p1, int p2) override {
        // Start and stop travel under the same id, so p1 must be compared too.
        if (id == kMapDrawMessage && p1 == kMapAnimationEnded && p2 == 0) ++ended;
        return 0;
    }
};

// A step at t ms after the start: the values expected (NaN: not checked),
// whether it still runs, and the end messages seen so far.
struct Probe {
    uint32_t t;
    Five want;
    int running;
    int ended;
};

// One row of the table. A fling uses the drag and the speed and ignores to; AnimateTo uses to and
// ignores those. The two call counts are compared before the first step, as the owner is asked
// when a move starts.
struct Case {
    const char* name;
    int mode;
    Five from;
    bool fling;
    Five to;  // AnimateTo's target
    unsigned ms;
    double fx, fy, tx, ty;  // the drag of a fling
    unsigned speed;
    std::vector<Probe> probes;
    int setStatusCalls;  // the owner's SetMapStatus
    int fitCalls;        // the owner's GetFitLevel
};

// The centre moves by half of v·T, v being speed in map units at the start
// level along start minus end.
double FlingShift(double along, double length, unsigned speed, unsigned ms, double level) {
    // 2^(18 - level) turns pixels into map units and along / length takes the axis's share. For
    // kFlingX that is 0.5 * 1 * 500 * 4 * 100 / 111.8, about 894.4 units.
    return 0.5 * speed / 1000.0 * ms * std::pow(2.0, 18 - level) * along / length;
}

const double kFlingX = FlingShift(100, std::hypot(100, 50), 1000, 500, 16);
const double kFlingY = FlingShift(50, std::hypot(100, 50), 1000, 500, 16);

// The wanted values follow from an acceleration of change * 4 / T². For 350 to 10 in 100 ms it is
// 0.008: after 10 ms 0.008 * 50 = 0.4 degrees are done, after 75 ms 17.5, which shows as 7.5. The
// move off the world would be at 20,050,000 by half time, beyond 20,037,508, so it is cut to the
// edge and ends there with one message. The fling of 70 s at 1 pixel per second covers 35 pixels,
// which are 35 units at level 18.
const std::vector<Case>& Cases() {
    // name, mode, from {x, y, level, rotation, overlook}, fling?, to, ms,
    // drag (fx, fy, tx, ty), speed, probes {t, want, running, ended},
    // SetMapStatus calls, GetFitLevel calls
    static const std::vector<Case> cases = {
        {"duration 0 applies the target at once",
         1,
         {0, 0, 10, 0, 0},
         false,
         {1000, 2000, 12, 30, -10},
         0,
         0,
         0,
         0,
         0,
         0,
         {{0, {1000, 2000, 12, 30, -10}, 0, 0}},
         1,
         0},
        {"1 ms runs for 100 ms",
         1,
         {0, 0, 10, 0, 0},
         false,
         {1000, 0, 10, 0, 0},
         1,
         0,
         0,
         0,
         0,
         0,
         {{50, {500, 0, 10, 0, 0}, 1, 0}, {99, {kAny, 0, 10, 0, 0}, 1, 0}, {100, {1000, 0, 10, 0, 0}, 0, 1}},
         0,
         0},
        {"99 ms runs for 100 ms",
         1,
         {0, 0, 10, 0, 0},
         false,
         {0, 0, 12, 0, 0},
         99,
         0,
         0,
         0,
         0,
         0,
         {{50, {0, 0, 11, 0, 0}, 1, 0}, {100, {0, 0, 12, 0, 0}, 0, 1}},
         0,
         0},
        {"350 to 10 turns 20 degrees through 360",
         1,
         {0, 0, 10, 350, 0},
         false,
         {0, 0, 10, 10, 0},
         100,
         0,
         0,
         0,
         0,
         0,
         {{10, {0, 0, 10, 350.4, 0}, 1, 0},
          {25, {0, 0, 10, 352.5, 0}, 1, 0},
          {50, {0, 0, 10, 0, 0}, 1, 0},
          {75, {0, 0, 10, 7.5, 0}, 1, 0},
          {100, {0, 0, 10, 10, 0}, 0, 1}},
         0,
         0},
        {"a long move flies over at the fit level",
         1,
         {0, 0, 15, 0, 0},
         false,
         {5e6, 3e6, 15, 0, 0},
         1000,
         0,
         0,
         0,
         0,
         0,
         {{250, {kAny, kAny, 12.5, 0, 0}, 1, 0},
          {500, {2.5e6, 1.5e6, 5, 0, 0}, 1, 0},
          {1000, {5e6, 3e6, 15, 0, 0}, 0, 1}},
         0,
         1},
        {"towards smaller x and y flies over too",
         1,
         {0, 0, 15, 0, 0},
         false,
         {-5e6, -3e6, 15, 0, 0},
         1000,
         0,
         0,
         0,
         0,
         0,
         {{500, {-2.5e6, -1.5e6, 5, 0, 0}, 1, 0}},
         0,
         1},
        {"under three window sizes goes direct",
         1,
         {0, 0, 15, 0, 0},
         false,
         {46079, 0, 17, 0, 0},
         1000,
         0,
         0,
         0,
         0,
         0,
         {{500, {46079 / 2.0, 0, 16, 0, 0}, 1, 0}, {1000, {46079, 0, 17, 0, 0}, 0, 1}},
         0,
         0},
        {"a fit level above the target goes direct",
         1,
         {0, 0, 15, 0, 0},
         false,
         {5e6, 3e6, 4, 0, 0},
         1000,
         0,
         0,
         0,
         0,
         0,
         {{500, {kAny, kAny, 9.5, 0, 0}, 1, 0}},
         0,
         1},
        {"the end gives the target's five values, once",
         1,
         {100, 200, 10, 20, -10},
         false,
         {300, 400, 12, 40, -30},
         300,
         0,
         0,
         0,
         0,
         0,
         {{299, {kAny, kAny, kAny, kAny, kAny}, 1, 0},
          {350, {300, 400, 12, 40, -30}, 0, 1},
          {400, {300, 400, 12, 40, -30}, 0, 1}},
         0,
         0},
        {"a step leaving the world stops at its edge",
         1,
         {20'000'000, -20'000'000, 10, 0, 0},
         false,
         {20'100'000, -20'100'000, 10, 0, 0},
         1000,
         0,
         0,
         0,
         0,
         0,
         {{100, {20'002'000, -20'002'000, 10, 0, 0}, 1, 0},
          {500, {kMapWorldMax, kMapWorldMin, 10, 0, 0}, 0, 1},
          {600, {kMapWorldMax, kMapWorldMin, 10, 0, 0}, 0, 1}},
         0,
         0},
        {"a mode-1 fling ends half of v·T along start minus end",
         1,
         {0, 0, 16, 0, 0},
         true,
         {},
         500,
         100,
         50,
         0,
         0,
         1000,
         {{0, {0, 0, 16, 0, 0}, 1, 0}, {499, {kAny, kAny, 16, 0, 0}, 1, 0}, {500, {kFlingX, kFlingY, 16, 0, 0}, 0, 1}},
         0,
         0},
        {"a mode-2 fling alike",
         2,
         {1000, 1000, 18, 0, 0},
         true,
         {},
         400,
         0,
         0,
         30,
         40,
         500,
         {{400, {1000 + FlingShift(-30, 50, 500, 400, 18), 1000 + FlingShift(-40, 50, 500, 400, 18), 18, 0, 0}, 0, 1}},
         0,
         0},
        {"a fling of 70 s does not wrap",
         2,
         {0, 0, 18, 0, 0},
         true,
         {},
         70000,
         1,
         0,
         0,
         0,
         1,
         {{70000, {35, 0, 18, 0, 0}, 0, 1}},
         0,
         0},
        {"a mode-3 fling with zero speed does nothing",
         3,
         {0, 0, 19, 10, -80},
         true,
         {},
         500,
         100,
         0,
         0,
         0,
         0,
         {{0, {0, 0, 19, 10, -80}, 0, 0}},
         0,
         0},
        {"a mode-3 fling on one point does nothing",
         3,
         {0, 0, 19, 10, -80},
         true,
         {},
         500,
         5,
         5,
         5,
         5,
         1000,
         {{0, {0, 0, 19, 10, -80}, 0, 0}},
         0,
         0},
    };
    return cases;
}

void ExpectFive(const CMapStatus& s, const Five& want, const std::string& where) {
    auto check = [&](const char* what, double got, double w) {
        if (std::isnan(w)) return;
        // Absolute 1e-4 for small values, one millionth for large ones: a centre at 5,000,000 may
        // be off by 5, a level of 12 by 0.0001.
        EXPECT_NEAR(got, w, std::max(1e-4, std::fabs(w) * 1e-6)) << where << " " << what;
    };
    check("x", s._CenterPt.x, want.x);
    check("y", s._CenterPt.y, want.y);
    check("level", s._Level, want.level);
    check("rotation", s._Rotation, want.rotation);
    check("overlook", s._Overlooking, want.overlook);
    // Checked even where the wanted rotation is NaN, since Step has to undo the shift below zero
    // that the short way round makes.
    EXPECT_GE(s._Rotation, 0) << where;
    EXPECT_LE(s._Rotation, 360) << where;
}

class MapStatusAnimationTest : public testing::Test {
protected:
    // The bus has to be up before the observer is attached. The tests run the main queue
    // themselves, hence the check for the main thread.
    void SetUp() override {
        ASSERT_EQ(_tamor_vi::VOSInit(), 1);
        ASSERT_TRUE(MainQueue::IsMainThread());
        _tamor_vi::CVMsg::AttachMsgObserver(kMapDrawMessage, &watch);
    }
    void TearDown() override {
        // Messages still queued are delivered while the observer is attached, so none is left for
        // the next test.
        while (MainQueue::RunPending() > 0) {
        }
        _tamor_vi::CVMsg::DetachAllMsgObserver(&watch);
        CMapStatusLimits::Reset();
    }
    EndWatch watch;
};

TEST_F(MapStatusAnimationTest, Table) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        // In place before the animation starts, so the start tick is kStartMs and a probe's t is
        // the elapsed time.
        ManualClockScope clock(kStartMs);
        // An end message left by the previous case would be counted in this one, so the queue is
        // drained before the counter is cleared.
        while (MainQueue::RunPending() > 0) {
        }
        watch.ended = 0;
        // Step clamps to the limits in force, and what one mode allows another may cut: an
        // overlook of -80 is within mode 3 but becomes -45 in mode 1.
        ASSERT_TRUE(CMapStatusLimits::SetForMode(c.mode));
        tamor_devkit::CStandInMapControl owner;
        owner.mode = static_cast<EMAPCONTROLMODE>(c.mode);
        owner.current = StatusOf(c.from);
        CMapStatusAnimation anim;
        anim.SetOwner(&owner);
        if (c.fling)
            anim.Fling(owner.current, c.fx, c.fy, c.tx, c.ty, c.speed, c.ms, c.mode);
        else
            anim.AnimateTo(owner.current, StatusOf(c.to), c.ms);
        EXPECT_EQ(owner.setStatusCalls, c.setStatusCalls);
        EXPECT_EQ(owner.fitLevelCalls, c.fitCalls);
        for (const Probe& p : c.probes) {
            const std::string where = "t=" + std::to_string(p.t);
            ProcessClock::Set(kStartMs + p.t);
            // owner.current carries over between steps: a field that does not move keeps its
            // value, and a step after the end changes nothing, which the probes past the end
            // confirm.
            anim.Step(owner.current);
            // The end message is posted, not delivered at once; without running the queue,
            // watch.ended would lag behind.
            while (MainQueue::RunPending() > 0) {
            }
            ExpectFive(owner.current, p.want, where);
            EXPECT_EQ(anim.IsRunning(), p.running) << where;
            EXPECT_EQ(watch.ended, p.ended) << where;
        }
    }
}

// Duration 0 goes through the owner without animation, as the control's
// SetMapStatus with duration 300; every start resumes drawing first.
TEST_F(MapStatusAnimationTest, StartsResumeTheOwner) {
    ManualClockScope clock(kStartMs);
    tamor_devkit::CStandInMapControl owner;
    CMapStatusAnimation anim;
    anim.AnimateTo(owner.current, StatusOf({1, 1, 10, 0, 0}), 100);  // no owner: nothing
    EXPECT_FALSE(anim.IsRunning());
    anim.SetOwner(&owner);
    anim.AnimateTo(owner.current, StatusOf({1, 1, 10, 0, 0}), 0);
    EXPECT_EQ(owner.resumes, 1);
    EXPECT_EQ(owner.lastAnimate, 0);
    EXPECT_EQ(owner.lastDuration, 300u);
    // The 200 ms are stored as 400 with the start tick 200 ms in the past, so the very first step
    // is already in the decelerating half.
    anim.Fling(owner.current, 10, 0, 0, 0, 100, 200, 1);
    EXPECT_EQ(owner.resumes, 2);
    EXPECT_TRUE(anim.IsRunning());
    EXPECT_EQ(anim.GetDuration(), 400u);  // the second half of 2T
    anim.Stop();
    EXPECT_FALSE(anim.IsRunning());
    // A stopped animation leaves the status alone.
    const CMapStatus before = owner.current;
    ProcessClock::Advance(100);
    // Returns before the clamp and the rotation wrap, so not even those touch the status.
    anim.Step(owner.current);
    EXPECT_EQ(CMapStatus::IsEqualMapBound(before, owner.current), 1);
}

// The fly-over asks for the fit level of the two centres and dips to it at
// exactly half time, whatever the fit level is.
TEST_F(MapStatusAnimationTest, FlyOverDipsToTheFitLevelAtHalfTime) {
    ManualClockScope clock(kStartMs);
    tamor_devkit::CStandInMapControl owner;
    // At level 16 the threshold is 3 * 1920 * 4 = 23040 units; the move of about 9,000,000 is far
    // beyond it, so the fit level is asked for.
    owner.current = StatusOf({1000, 2000, 16, 0, 0});
    CMapStatusAnimation anim;
    anim.SetOwner(&owner);
    const CMapStatus target = StatusOf({9'000'000, -4'000'000, 14, 0, 0});
    anim.AnimateTo(owner.current, target, 800);
    ASSERT_EQ(owner.fitLevelCalls, 1);
    EXPECT_EQ(owner.fitRect[0], 1000);
    EXPECT_EQ(owner.fitRect[1], 2000);
    EXPECT_EQ(owner.fitRect[2], 9'000'000);
    EXPECT_EQ(owner.fitRect[3], -4'000'000);
    const float fit =
        CalcFitLevel(1000, 2000, 9'000'000, -4'000'000, owner.current._WinRound, 1, CMapStatusLimits::Get(), 16);
    // With a fit level above either end the animation would go direct, and there would be no dip
    // to measure.
    ASSERT_LT(fit, 14);
    float lowest = 100;
    // Steps of 20 ms land exactly on 400, the half time, and on the end at 800.
    for (uint32_t t = 0; t <= 800; t += 20) {
        ProcessClock::Set(kStartMs + t);
        anim.Step(owner.current);
        lowest = std::min(lowest, owner.current._Level);
        if (t == 400) {
            EXPECT_FLOAT_EQ(owner.current._Level, fit);
        }
    }
    EXPECT_FLOAT_EQ(lowest, fit);
    EXPECT_FLOAT_EQ(owner.current._Level, 14);
}

TEST(MapStatusLimitsTest, EachModeHasItsLimits) {
    // mode, level min, level max, overlook min, overlook max
    const int table[][5] = {{1, 3, 19, -45, 0}, {2, 17, 22, -45, 0}, {3, 18, 20, -180, -75}};
    for (const auto& row : table) {
        tagMapStatusLimits l{};
        ASSERT_EQ(CMapStatusLimits::ForMode(row[0], &l), 1);
        EXPECT_EQ(l.levelMin, row[1]);
        EXPECT_EQ(l.levelMax, row[2]);
        EXPECT_EQ(l.overlookMin, row[3]);
        EXPECT_EQ(l.overlookMax, row[4]);
        EXPECT_EQ(l.xMin, -20037508);
        EXPECT_EQ(l.xMax, 20037508);
        EXPECT_EQ(l.yMin, -20037508);
        EXPECT_EQ(l.yMax, 20037508);
    }
    const tagMapStatusLimits start = CMapStatusLimits::Initial();
    EXPECT_EQ(start.levelMin, 3);
    EXPECT_EQ(start.levelMax, 19);
    // An unknown mode leaves the limits in force.
    ASSERT_EQ(CMapStatusLimits::SetForMode(3), 1);
    EXPECT_EQ(CMapStatusLimits::SetForMode(7), 0);
    EXPECT_EQ(CMapStatusLimits::Get().levelMin, 18);
    // Four values lie outside mode 3's ranges: level 25 above 20, overlook -10 above -75, x and y
    // beyond the world.
    CMapStatus s = StatusOf({3e7, -3e7, 25, 0, -10});
    CMapStatusLimits::Clamp(s);
    EXPECT_EQ(s._Level, 20);
    EXPECT_EQ(s._Overlooking, -75);
    EXPECT_EQ(s._CenterPt.x, 20037508);
    EXPECT_EQ(s._CenterPt.y, -20037508);
    // This test has no fixture to put the limits back, and mode 3 would stay in force for the
    // tests after it.
    CMapStatusLimits::Reset();
    EXPECT_EQ(CMapStatusLimits::Get().levelMin, 3);
}

TEST(MapStatusTest, EqualMapBound) {
    const CMapStatus base = StatusOf({100.5, -200.25, 12, 30, -20});
    EXPECT_EQ(CMapStatus().IsEqualMapBound(CMapStatus(), CMapStatus()), 1);
    // what changes, whether the two still count as equal
    struct Row {
        const char* what;
        void (*change)(CMapStatus&);
        int equal;
    };
    // The x shifts of 5e-8 and 1e-6 lie on either side of the 1e-7 tolerance; the fields compared
    // exactly need just a small change to differ.
    const Row rows[] = {
        // what | change | equal
        {"nothing", [](CMapStatus&) {}, 1},
        {"x within 1e-7", [](CMapStatus& s) { s._CenterPt.x += 5e-8; }, 1},
        {"x beyond 1e-7", [](CMapStatus& s) { s._CenterPt.x += 1e-6; }, 0},
        {"y beyond 1e-7", [](CMapStatus& s) { s._CenterPt.y -= 1e-6; }, 0},
        {"z", [](CMapStatus& s) { s._CenterPt.z = 99; }, 1},
        {"level", [](CMapStatus& s) { s._Level += 0.001f; }, 0},
        {"rotation", [](CMapStatus& s) { s._Rotation = 31; }, 0},
        {"overlook", [](CMapStatus& s) { s._Overlooking = -21; }, 0},
        {"window", [](CMapStatus& s) { s._WinRound.right = 1; }, 0},
        {"_bfpp", [](CMapStatus& s) { s._bfpp = 1; }, 0},
        {"a corner", [](CMapStatus& s) { s._MapRound.rb.y = 1; }, 0},
        {"offset", [](CMapStatus& s) { s._ptOffset.x = 1; }, 0},
    };
    for (const Row& r : rows) {
        CMapStatus other = base;
        r.change(other);
        EXPECT_EQ(CMapStatus::IsEqualMapBound(base, other), r.equal) << r.what;
    }
}

TEST(FitLevelTest, RulesByMode) {
    const _tamor_vi::CVRect window(0, 0, 1080, 1920);
    const tagMapStatusLimits mode1 = CMapStatusLimits::Initial();
    tagMapStatusLimits mode2{}, mode3{};
    ASSERT_TRUE(CMapStatusLimits::ForMode(2, &mode2));
    ASSERT_TRUE(CMapStatusLimits::ForMode(3, &mode3));
    // At level 20 one pixel covers a quarter of a map unit. Less a margin of 20 pixels the window
    // covers 1060 / 4 = 265 by 1900 / 4 = 475 units.
    const int w = (1080 - 20) / 4, h = (1920 - 20) / 4;
    // A rectangle of exactly a quarter window less the margin: level 20,
    // clamped to 19.
    EXPECT_EQ(CalcFitLevel(0, 0, w, h, window, 1, mode1, 7), 19);
    // Two halvings of the width, three of the height.
    EXPECT_EQ(CalcFitLevel(0, 0, 4 * w + 3, h, window, 1, mode1, 7), 18);
    // The axis that needs more halvings decides: 530 takes one to reach 265, 3807 takes three in
    // integers (1903, 951, 475), and 20 - 3 = 17.
    EXPECT_EQ(CalcFitLevel(0, 0, 2 * w, 8 * h + 7, window, 1, mode1, 7), 17);
    // Degenerate: the current level.
    EXPECT_EQ(CalcFitLevel(5, 0, 5, 100, window, 1, mode1, 7.5f), 7.5f);
    // Equal y values this time. The 7.5 comes back as given, though mode 2 starts at level 17.
    EXPECT_EQ(CalcFitLevel(0, 9, 100, 9, window, 2, mode2, 7.5f), 7.5f);
    // Far apart: clamped to the level minimum.
    EXPECT_EQ(CalcFitLevel(-20'000'000, -20'000'000, 20'000'000, 20'000'000, window, 1, mode1, 7), 3);
    // Mode 3: the minimum; other modes 20.
    EXPECT_EQ(CalcFitLevel(0, 0, 100, 100, window, 3, mode3, 7), 18);
    // Not clamped: the limits passed are those of mode 1, which end at 19.
    EXPECT_EQ(CalcFitLevel(0, 0, 100, 100, window, 9, mode1, 7), 20);
    // Mode 2 against the logarithm: the smaller of the two axes' levels,
    // the x one truncated first.
    for (int g : {50, 300, 1080, 5000}) {
        // With g = 50 the x axis gives 22 and the y axis about 20.66, so 20 is wanted; with 5000
        // the x axis gives 15, which is raised to 17.
        const double la = std::trunc(std::log2(1080.0 / g) + 18);
        const double lb = std::log2((1920.0 - 20) / 300) + 18;
        const double want = std::clamp(std::trunc(std::min(la, lb)), 17.0, 22.0);
        EXPECT_EQ(CalcFitLevel(0, 0, g, 300, window, 2, mode2, 7), want) << g;
    }
    // A window smaller than the margin answers instead of halving for ever.
    EXPECT_EQ(CalcFitLevel(0, 0, 1000, 1000, _tamor_vi::CVRect(0, 0, 10, 10), 1, mode1, 7), 10);
    // With no window at all the answer is the lowest level of mode 2.
    EXPECT_EQ(CalcFitLevel(0, 0, 1000, 1000, _tamor_vi::CVRect(0, 0, 0, 0), 2, mode2, 7), 17);
}

}  // namespace
