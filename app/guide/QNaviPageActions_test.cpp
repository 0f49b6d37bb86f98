// What the driver does on the guidance page, through the page's delegate
// and the model: the gating of gestures and buttons by the view state,
// GPS fixes, the traffic switch's checks and alerts, the menu, the alert
// answers, and the model's buttons, gestures and life cycle with their
// usage events.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/common/RecordingStat_test.h"
#include "app/commonmap/QCommonMapViewControllerDelegate.h"
#include "app/guide/GuideFixture_test.h"
#include "app/guide/QNaviViewControllerDelegate.h"
#include "app/location/QNaviGuidanceFeed.h"
#include "app/settings/QSettingManager.h"
#include "app/tts/QNaviTTSPlayManager.h"
#include "vi/vos/vbase/VString.h"

namespace {

using guide_test::GuideTest;
using tamor_platform::PlistValue;

// Events with their labels, and the timed ones as "id duration:MS".
class Stat : public tamor_test::LabelledRecordingStat {
public:
    // The timed override drops the label and keeps the duration in milliseconds, so a four second
    // visit under id 2214 is recorded as "2214 duration:4000".
    void logEventWithDurationTime(const std::string& id, const std::optional<std::string>&, unsigned long ms) override {
        events.push_back(id + " duration:" + std::to_string(ms));
    }
};

// Drives the page's delegate and the model directly and records what comes out: state changes as
// "from>to" strings, usage events in stat, and the guidance calls seen by the tap in fixes. Tests
// that need a fresh page per pass call GuideTest::TearDown and GuideTest::SetUp by name. That
// skips the overrides here, so stat stays installed across the passes.
class PageActionTest : public GuideTest {
protected:
    // The base runs first because the observer is set on its model.
    void SetUp() override {
        GuideTest::SetUp();
        QNaviMobStat::setDefaultStat(&stat);
        model->statusObserver = [this](int from, int to) {
            transitions.push_back(std::to_string(from) + ">" + std::to_string(to));
        };
        QNaviGuidanceFeed::SetTap([this](const QNaviGuidanceCall& c) { fixes.push_back(c); });
    }
    // The tap captures this fixture and the default stat points at one of its members, so both are
    // taken out before the fixture goes away.
    void TearDown() override {
        QNaviGuidanceFeed::SetTap(nullptr);
        QNaviMobStat::setDefaultStat(nullptr);
        GuideTest::TearDown();
    }
    // Start without its transition in the record.
    void Begin(int status) {
        // The observer is already listening when Start runs, so the record is emptied afterwards
        // and a test sees only its own changes.
        Start(status);
        transitions.clear();
    }
    // Messages come in the alert centre's order, and the tests read the latest one with back().
    std::vector<std::string> Toasts() {
        std::vector<std::string> out;
        for (const auto& e : qnavi::NaviTKAlertCenter::defaultCenter()->alerts()) out.push_back(e.message);
        return out;
    }
    // The shown alert's tag, -1 without one.
    static int AlertTag() {
        // The guidance page's own manager is asked first and the general one only when that shows
        // nothing.
        if (auto* a = QNaviAlertViewManager::getInstance()->getAlertView()) return a->tag();
        if (auto* a = qnavi::QAlertViewManager::getInstance()->alertView()) return a->tag();
        return -1;
    }
    // Answers the alert shown (either manager) with the delegate.
    void Answer(int tag, int button) {
        // A new alert carrying just the tag stands for the one on screen, so an answer can be
        // tried even when no alert is up. Button 0 is the first title and button 1 the second.
        auto alert = tamor_platform::View::Make<tamor_platform::AlertView>("", "", std::vector<std::string>{"a", "b"});
        alert->SetTag(tag);
        delegate.Clicked(*alert, button);
    }
    // Sets what the engine reports, not what it is told to do. The guide state is 1 either way and
    // only the paused flag differs.
    void Paused(bool on) {
        logic.naviStatus.guideState = 1;
        logic.naviStatus.paused = on ? 1 : 0;
    }
    // Hands over the events and empties the record, so each check covers only what happened since
    // the previous call. A bare call serves to discard events.
    std::vector<std::string> Events() {
        std::vector<std::string> out = stat.events;
        stat.events.clear();
        return out;
    }

    QNaviViewControllerDelegate delegate;
    Stat stat;
    std::vector<std::string> transitions;
    std::vector<QNaviGuidanceCall> fixes;
};

// ---- the delegate's gating ----------------------------------------------------------

TEST_F(PageActionTest, InTheOverviewAPinchRestartsTheReturnARotationIsIgnored) {
    Begin(3);
    Wait(2000);  // no pending return yet
    // The first pinch starts the 3 s return. The second comes at 2.9 s and starts it again: at 5.8
    // s nothing has happened yet, and the return arrives within the next 200 ms, 3 s after the
    // second pinch.
    delegate.tapDetectingViewScale(nullptr, 1.5f);
    Wait(2900);
    EXPECT_TRUE(transitions.empty());
    delegate.tapDetectingViewScale(nullptr, 1.2f);
    Wait(2900);
    EXPECT_TRUE(transitions.empty());
    Wait(200);
    // The return is a change from state 3 to itself, which fits the overview again.
    EXPECT_EQ(transitions, std::vector<std::string>{"3>3"});
    // No level is saved in the overview.
    EXPECT_EQ(logic.Count("mapGetMapStatus"), 0);
    // A rotation or a tilt two seconds after a pinch does not put the
    // return off: it comes 3 s after the pinch.
    transitions.clear();
    // 2000 + 1100 ms is 3.1 s after the pinch but only 1.1 s after the rotation and tilt. Had
    // either restarted the wait, nothing would have been recorded yet.
    delegate.tapDetectingViewScale(nullptr, 1.5f);
    Wait(2000);
    delegate.tapDetectingViewRotate(nullptr, 30);
    delegate.tapDetectingViewOverlook(nullptr, 10);
    Wait(1100);
    EXPECT_EQ(transitions, std::vector<std::string>{"3>3"});
}

TEST_F(PageActionTest, ADragWhileCalculatingMovesNothingTouchesStillHoldTheAutoHide) {
    Begin(1);
    // Real guidance. In a simulation a drag would pause the guide instead of starting to browse.
    model->setType(0);
    delegate.tapDetectingViewBeginTouchPoint(nullptr, {100, 100});
    delegate.tapDetectingViewMoveTouchPoint(nullptr, {150, 150});
    delegate.tapDetectingViewFlyingWithSpeed(nullptr, {150, 150}, 300);
    EXPECT_TRUE(transitions.empty());
    EXPECT_EQ(logic.Count("guidancePauseRouteGuide"), 0);
    // Touch down showed the panels and cancelled their hiding; touch up
    // starts the 5 s again.
    EXPECT_EQ(Str(kQNaviZoomHidden), "0");
    // The two waits bracket the 5 s: still shown at 4.9 s, hidden at 5.1 s.
    delegate.tapDetectingViewEndTouchPoint(nullptr, {150, 150});
    Wait(4900);
    EXPECT_EQ(Str(kQNaviZoomHidden), "0");
    Wait(200);
    EXPECT_EQ(Str(kQNaviZoomHidden), "1");
    // A panel's touch down and up do the same.
    delegate.cancelDelayExecuteWhenTouchBegin();
    delegate.restartDealyExecuteWhenTouchEnd();
}

TEST_F(PageActionTest, ButtonsOnlyWhenReadyExitAndTheBarAlways) {
    for (int status : {0, 1, 2}) {
        SCOPED_TRACE(status);
        // The base fixture is rebuilt for each state so that logs and alerts of one pass cannot
        // satisfy the next. The teardown comes first to balance the set-up already done, and the
        // last set-up is balanced by the fixture's own teardown.
        GuideTest::TearDown();
        GuideTest::SetUp();
        Begin(status);
        model->setType(1);
        delegate.onZoomInButtonClicked();
        delegate.onSpeedControlButtonClicked();
        delegate.onCarButtonViewClicked();
        delegate.onITSControlButtonClicked();
        delegate.onTrafficButtonClicked();
        EXPECT_TRUE(logic.Log().empty());
        EXPECT_TRUE(stat.events.empty());
        // The bottom-left button is not gated by the state: in a simulation it raises the exit
        // question, tag 7, in all three.
        delegate.onLeftBottomButtonClicked();
        EXPECT_EQ(AlertTag(), 7);
    }
}

TEST_F(PageActionTest, GpsFixesReachTheEngineOnlyInRealGuidance) {
    // The values for longitude, latitude, course, speed, altitude and accuracy all differ, so two
    // fields swapped on the way to the engine would show below.
    QNaviGPSInfo fix{1, 116.4, 39.9, 90, 12.5, 40, 8, 0, 0, 1};
    // In a simulation neither a fix (type 0) nor the report of type 4 has an effect: the engine
    // gets nothing and the notice stays hidden.
    model->setType(1);
    delegate.updateLocationInfo(fix, 0);
    delegate.updateLocationInfo(fix, 4);
    EXPECT_TRUE(fixes.empty());
    EXPECT_TRUE(Bool(kQNaviNoticeHidden, true));
    model->setType(0);
    // Columns: report type, reaches the engine.
    for (auto [type, sent] : {std::pair{0, true}, {2, true}, {1, false}, {3, false}, {100, false}}) {
        fixes.clear();
        delegate.updateLocationInfo(fix, type);
        // An assertion that stops the test, because fixes[0] is read next and must exist.
        ASSERT_EQ(fixes.size(), sent ? 1u : 0u) << type;
        if (sent) {
            EXPECT_EQ(fixes[0].kind, QNaviGuidanceCall::kGps);
            EXPECT_DOUBLE_EQ(fixes[0].gps.dLongitude, 116.4);
            EXPECT_DOUBLE_EQ(fixes[0].gps.dLatitude, 39.9);
            EXPECT_FLOAT_EQ(fixes[0].gps.fSpeed, 12.5f);
            EXPECT_FLOAT_EQ(fixes[0].gps.fCourse, 90);
            EXPECT_FLOAT_EQ(fixes[0].gps.fHorizontalAccuracy, 8);
            EXPECT_FLOAT_EQ(fixes[0].gps.fAltitude, 40);
        }
    }
    // Type 4 carries no fix to the engine. It puts up the notice asking the driver to turn GPS on
    // in the settings.
    delegate.updateLocationInfo(fix, 4);
    EXPECT_FALSE(Bool(kQNaviNoticeHidden, true));
    EXPECT_EQ(Str(kQNaviNoticeText), "请到设置中开启GPS");
}

TEST_F(PageActionTest, TrafficOffRunsNoCheckNoNetworkAnsweredYesChecksAgainAsHistorical) {
    Begin(5);
    // With traffic already on, the button only switches the layer off: no city lookup, no alert.
    G().setValue(PlistValue::Boolean(true), "q_navi_show_traffic");
    delegate.onTrafficButtonClicked();
    EXPECT_EQ(logic.Count("searchDistrictByPoint"), 0);
    EXPECT_EQ(AlertTag(), -1);
    EXPECT_EQ(logic.LogOf("mapShowTrafficMap"), std::vector<std::string>{"mapShowTrafficMap 0"});
    EXPECT_EQ(Events(), (std::vector<std::string>{"2212 default", "2210 default"}));
    // The other answers: 100 "知道了" and 101 switch traffic on and store
    // that the notice was seen; 102 "下载" opens the data page.
    G().setValue(PlistValue::Boolean(false), "q_navi_show_traffic");
    Answer(QNaviViewControllerDelegate::kAlertRealTimeNotice, 1);
    EXPECT_FALSE(Bool("q_navi_config_first_enable_realmode", true));
    EXPECT_TRUE(Bool("q_navi_show_traffic", false));
    // Switched off again so that the next check proves the second answer turned it on, not the
    // first. The two notices are answered with different buttons, 1 and 0, and both switch traffic
    // on.
    G().setValue(PlistValue::Boolean(false), "q_navi_show_traffic");
    Answer(QNaviViewControllerDelegate::kAlertHistoryNotice, 0);
    EXPECT_FALSE(Bool("q_navi_config_first_enable_historymode", true));
    EXPECT_TRUE(Bool("q_navi_show_traffic", false));
    EXPECT_EQ(Toasts().back(),
              QSettingManager::sharedManager()->trafficMode() == 1 ? "已开启历史路况" : "已开启实时路况");
    bool dataPage = false;
    // The opener is replaced by one that sets a flag, so opening the data page can be seen without
    // the page. It refers to a local variable and is therefore removed before the test ends.
    QCommonMapViewControllerDelegate::setDataManagerPageOpener([&dataPage] { dataPage = true; });
    Answer(QNaviViewControllerDelegate::kAlertNoData, 0);
    EXPECT_FALSE(dataPage);
    Answer(QNaviViewControllerDelegate::kAlertNoData, 1);
    EXPECT_TRUE(dataPage);
    QCommonMapViewControllerDelegate::setDataManagerPageOpener(nullptr);
    // "是" on the no-network alert: historical traffic, and the checks run
    // again (the city has no traffic here: the toast names the new kind).
    G().setValue(PlistValue::Boolean(false), "q_navi_show_traffic");
    // Starts from real-time traffic (0), so that the 1 read afterwards can only come from the
    // answer.
    QSettingManager::sharedManager()->setTrafficMode(0);
    Answer(QNaviViewControllerDelegate::kAlertNoNetwork, 1);
    EXPECT_EQ(QSettingManager::sharedManager()->trafficMode(), 1);
    EXPECT_EQ(Toasts().back(), "抱歉，当前城市暂未开通历史路况");
    // The repeated checks end at the city test, so traffic stays off although the kind has
    // changed.
    EXPECT_FALSE(Bool("q_navi_show_traffic", false));
}

TEST_F(PageActionTest, MenuItemsByReadinessAndTheAlertAnswers) {
    Begin(1);
    // All four items are tried while the route is still being calculated. Together they give one
    // "not ready" toast and no event, the page stays, and the menu ends up hidden.
    for (int tag = 0; tag <= 3; ++tag) delegate.onMenuButtonClicked(tag);
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(Toasts(), std::vector<std::string>{kQNaviNotReadyText});
    EXPECT_EQ(StackNames().back(), "QNaviViewController");
    EXPECT_TRUE(Bool(kQNaviMenuHidden, false));
    // Return trip: asked for in state 1 it only toasts.
    Answer(4, 1);
    EXPECT_EQ(Toasts().back(), kQNaviCalculatingText);
    EXPECT_EQ(logic.Count("guidanceCalcNaviRoute"), 0);
    // Once following, item 2 does get through: it logs its event and asks about the return trip
    // with alert 4, the tag answered too early above.
    model->setStatus(5);
    delegate.onMenuButtonClicked(2);
    EXPECT_EQ(Events(), std::vector<std::string>{"1863 default"});
    EXPECT_EQ(AlertTag(), 4);
    // 6 "取消", then 6 and 7 "确定" leave guidance; 11 "确定" too.
    Answer(6, 0);
    EXPECT_EQ(Events(), std::vector<std::string>{"1870 default"});
    EXPECT_EQ(StackNames().back(), "QNaviViewController");
    // Where leaving ends depends on the type: the simulation goes back to the page before
    // guidance, real guidance to the home page with nothing else left on the stack.
    model->setType(1);
    Answer(7, 1);
    EXPECT_EQ(Events(), std::vector<std::string>{"1739 default"});
    EXPECT_EQ(StackNames().back(), "QIWillGoViewController");
    EXPECT_TRUE(QNaviTTSPlayManager::getInstance()->leaveNavi());
    // The previous answer took the guidance page off the stack, so it is pushed again for the next
    // one.
    nav()->Push(guidance, false);
    model->setType(0);
    Answer(6, 1);
    EXPECT_EQ(Events(), std::vector<std::string>{"1869 default"});
    EXPECT_EQ(StackNames(), std::vector<std::string>{"QHomeViewController"});
    nav()->Push(guidance, false);
    Answer(11, 1);
    EXPECT_EQ(StackNames(), std::vector<std::string>{"QHomeViewController"});
}

TEST_F(PageActionTest, TheNetworkIndicatorHidesFiveSecondsAfterEachStart) {
    delegate.onMsgProc(4197, 0, 0);
    EXPECT_EQ(Str("q_navi_network_view_hidden"), "0");
    Wait(3000);
    delegate.onMsgProc(4197, 0, 0);
    // This is 5.1 s after the first message but only 2.1 s after the second, so the hiding seen
    // here belongs to the first.
    Wait(2100);
    // The first start's hide is not put off by the second.
    EXPECT_EQ(Str("q_navi_network_view_hidden"), "1");
    EXPECT_EQ(Events(), (std::vector<std::string>{"2206 default", "2206 default"}));
}

// ---- the model's actions ------------------------------------------------------------

TEST_F(PageActionTest, ZoomButtonsStepFromTheWholeLevelWithinThreeAndNineteen) {
    // The fraction is cut off, one is added or taken away, and the result is held within 3 and 19.
    // So 12.9 goes in to 12 + 1 = 13 and out to 12 - 1 = 11, 19.6 in gives 20 and is held at 19,
    // and 3.4 out gives 2 and is held at 3.
    Begin(5);
    // Columns: level, in, new level.
    const struct {
        float level;
        bool in;
        float next;
    } cases[] = {{19.6f, true, 19}, {3.4f, false, 3}, {2.5f, true, 3}, {12.9f, true, 13}, {12.9f, false, 11}};
    for (const auto& c : cases) {
        logic.mapStatus._Level = c.level;
        if (c.in)
            model->onHandleZoomInButtonClicked();
        else
            model->onHandleZoomOutButtonClicked();
        EXPECT_FLOAT_EQ(logic.mapStatus._Level, c.next) << c.level;
        // The static function must agree with the level the button applies to the map.
        EXPECT_FLOAT_EQ(QNaviModel::zoomLevel(c.level, c.in), c.next);
    }
    EXPECT_EQ(logic.LogOf("mapAnimateToMapStatus").front(), "mapAnimateToMapStatus 300");
}

TEST_F(PageActionTest, CarButtonInTheOverviewGoesToTheStoredFollowingState) {
    Begin(3);
    model->setType(0);
    // The state to return to is read from the store. With 5 there, the first press goes from 3
    // straight to 5, and the second, now pressed while following, switches on to 6.
    G().setValue(PlistValue::Integer(5), kQNaviStatusBeforeViewAll);
    model->onCarButtonViewClicked();
    EXPECT_EQ(Events(), (std::vector<std::string>{"1846 default", "1847 default"}));
    EXPECT_EQ(model->status(), 5);
    EXPECT_EQ(transitions, std::vector<std::string>{"3>5"});
    model->onCarButtonViewClicked();
    EXPECT_EQ(model->status(), 6);
    // In a simulation it only restarts the auto-hide.
    model->setType(1);
    // Throws away the events of the second press, so that the empty record below speaks for the
    // simulation alone.
    Events();
    model->onCarButtonViewClicked();
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(model->status(), 6);
}

TEST_F(PageActionTest, CompassOutsideTheFollowingStatesOnlyRefreshes) {
    for (int status : {0, 1, 2}) {
        SCOPED_TRACE(status);
        GuideTest::TearDown();
        GuideTest::SetUp();
        Begin(status);
        model->onHandleCompassClicked();
        EXPECT_EQ(model->status(), status);
        EXPECT_TRUE(stat.events.empty());
        // The refresh names just these two panels, not the whole page.
        EXPECT_EQ(refreshes, std::vector<std::string>{"[QNaviCarButtonView,QNaviITSControlView]"});
    }
    GuideTest::TearDown();
    GuideTest::SetUp();
    Begin(5);
    // In a simulation the compass does switch the following state, here 5 to 6, and its event is
    // labelled with the new view.
    model->setType(1);
    model->onHandleCompassClicked();
    EXPECT_EQ(model->status(), 6);
    EXPECT_EQ(Events(), std::vector<std::string>{"1745 3d"});
}

TEST_F(PageActionTest, SpeedStepsWrapAndAStrayStepCountsAsThree) {
    // Going round the steps adds 20, adds 20 and takes 40 away, so the demo speed is back where it
    // began. A stored 7 acts like step 3 (to 1, -40) and a stored 0 like step 1 (to 2, +20).
    Begin(5);
    // Columns: stored step, new step, demo speed change.
    const struct { int stored, next, change; } cases[] = {{7, 1, -40}, {1, 2, 20}, {2, 3, 20}, {3, 1, -40}, {0, 2, 20}};
    for (const auto& c : cases) {
        G().setValue(PlistValue::Integer(c.stored), kQNaviSpeedControlType);
        // Cleared each pass, since the check expects exactly one speed change.
        logic.ClearLog();
        model->onHandleSpeedControlButtonClicked();
        EXPECT_EQ(Int(kQNaviSpeedControlType, 0), c.next) << c.stored;
        EXPECT_EQ(logic.LogOf("guidanceChangeDemoSpeed"),
                  std::vector<std::string>{"guidanceChangeDemoSpeed " + std::to_string(c.change)});
        EXPECT_EQ(Events(), std::vector<std::string>{"1740 x" + std::to_string(c.next)});
    }
}

TEST_F(PageActionTest, ADragInASimulationPausesAsTheUsersAndComingBackDoesNotResume) {
    Begin(6);
    model->setType(1);
    // The guide must be reported as running for the drag to have something to pause. The state
    // stays at 6, as a drag in a simulation does not start browsing.
    Paused(false);
    delegate.tapDetectingViewMoveTouchPoint(nullptr, {10, 10});
    EXPECT_EQ(logic.Count("guidancePauseRouteGuide"), 1);
    EXPECT_TRUE(Bool(kQNaviDemoUserPause, false));
    EXPECT_EQ(model->status(), 6);
    // The engine is now reported as paused while the store still marks the pause as the user's, so
    // becoming active must leave it alone.
    Paused(true);
    model->handleAppResignActive();
    model->handleAppBecomeActive();
    EXPECT_EQ(logic.Count("guidanceResumeRouteGuide"), 0);
    // Paused by leaving the application only: coming back resumes.
    G().setValue(PlistValue::Boolean(false), kQNaviDemoUserPause);
    model->handleAppResignActive();
    model->handleAppBecomeActive();
    // The log was not cleared, so a count of 1 also confirms that the earlier return sent no
    // resume.
    EXPECT_EQ(logic.Count("guidanceResumeRouteGuide"), 1);
    // The bottom-right button pauses and resumes in states 3, 5, 6 only.
    Paused(false);
    model->onHandleRightBottomButtonClicked();
    EXPECT_EQ(Events(), std::vector<std::string>{"1737 default"});
    Paused(true);
    model->onHandleRightBottomButtonClicked();
    EXPECT_EQ(Events(), std::vector<std::string>{"1738 default"});
    // Resuming with the button takes back the user's mark. Left set, it would keep the guide from
    // resuming after a later trip out of the application.
    EXPECT_FALSE(Bool(kQNaviDemoUserPause, true));
    model->setStatus(4);
    model->onHandleRightBottomButtonClicked();
    EXPECT_TRUE(Events().empty());
}

TEST_F(PageActionTest, LeavingTheArPageTwiceLogsItsVisitOnceOverTheWrappingTick) {
    Begin(6);
    model->onARButtonClicked();
    EXPECT_EQ(QNaviModel::arStartTick(), _tamor_vi::VGetTickCount());
    EXPECT_TRUE(Bool(kQNaviHudViewHidden, false));
    EXPECT_FALSE(Bool(kQNaviArViewHidden, true));
    Events();
    // Opened 2.5 s before the tick wrapped; left 1.7 s after it: 4 s.
    QNaviModel::setArStartTick(static_cast<int64_t>(_tamor_vi::VGetTickCount()) + 0x100000000LL - 2500 - 1700);
    QNaviModel::setArStartTick(static_cast<uint32_t>(QNaviModel::arStartTick()));
    // The first exit logs the visit and sets the start tick to -1, meaning no visit is open. The
    // second exit and the change to the head-up display then find nothing to log.
    model->onARExitButtonClicked();
    model->onARExitButtonClicked();
    model->onArToHUDButtonClicked();
    EXPECT_EQ(Events(), std::vector<std::string>{"2214 duration:4000"});
    EXPECT_EQ(QNaviModel::arStartTick(), -1);
    EXPECT_FALSE(Bool(kQNaviHudViewHidden, true));
}

TEST_F(PageActionTest, EnteringThePageShowsTheGuidanceLayers) {
    Begin(5);
    model->handleBeforeEnterNaviPage();
    // The first number is the layer, the second 1 for shown and 0 for hidden. The whole list is
    // compared, so a changed order fails too.
    EXPECT_EQ(logic.LogOf("mapShowLayer"),
              (std::vector<std::string>{"mapShowLayer 10 1", "mapShowLayer 8 1", "mapShowLayer 15 1",
                                        "mapShowLayer 14 0", "mapShowLayer 13 0"}));
    EXPECT_EQ(logic.LogOf("guidanceSetInNaviPage"), std::vector<std::string>{"guidanceSetInNaviPage 1"});
    EXPECT_EQ(logic.LogOf("mapUpdateLayer").front(), "mapUpdateLayer 8");
    EXPECT_EQ(logic.LogOf("mapSetStyleMode"), std::vector<std::string>{"mapSetStyleMode 2"});
}

}  // namespace
