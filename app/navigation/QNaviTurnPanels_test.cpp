// The turn, road-name and remaining-route panels and the bottom bar: what
// they show for what the store holds, the rounding of the distance to the
// turn, the paired duration, the layouts with the junction picture, and
// that an unchanged value is not set again.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/common/KFExtension.h"
#include "app/common/QNaviLiteStorage.h"
#include "app/common/QNaviStyle.h"
#include "app/navigation/PanelImages_test.h"
#include "app/navigation/QNaviTurnPanels.h"
#include "engine/guidance/driver_guide/src/RGConfig.h"
#include "platform/plist/PlistValue.h"
#include "platform/ui/Window.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"
#include "testsupport/applogic/ScriptedNaviLogic.h"

namespace {

using tamor_platform::NotificationCenter;
using tamor_platform::PlistValue;

// Every store key these tests write. The store is shared by the whole process, so a key used in a
// new test belongs here too, or its value leaks into the next one.
const char* const kTurnKeys[] = {"q_navi_turn_around_hidden",
                                 "q_navi_turn_around_REST_distance",
                                 "q_navi_turn_around_icon",
                                 "q_navi_turn_around_title",
                                 "q_navi_turn_around_remain_distance",
                                 "q_navi_turn_around_remain_time",
                                 "q_navi_bottom_view_hidden",
                                 "q_navi_current_address",
                                 "q_navi_expand_road_view_hidden"};

class TurnPanels : public ::testing::Test {
protected:
    // Points the app package at the test picture folder. The member is declared before logic_, so
    // it is set up first and torn down last.
    TurnPanels() : package_("TAMOR_APP_PACKAGE", navigation_test::PanelImagesFolder().c_str()) {}
    // Clearing beforehand as well guards against values that other fixtures in the same process
    // left behind.
    void SetUp() override { Clear(); }
    void TearDown() override {
        Clear();
        // The layout test turns the screen to landscape, and the orientation outlives the fixture,
        // so it is put back here.
        tamor_platform::Application::Shared().SetOrientation(1, true);
    }
    static void Clear() {
        for (const char* k : kTurnKeys) G().removeValueForKey(k);
    }
    static QMutableDictionary& G() { return QNaviLiteStorage::getInstance()->getGlobalLiteStorage(); }
    // Panels are refreshed by notification rather than by a call on each one. A test first writes
    // the store, then posts, and can read the panels as soon as this returns.
    static void RefreshAll() { NotificationCenter::Default().Post(qnavi::kNotificationQNaviUpdateSubviews); }
    // A hidden label can still hold a text, so its visibility is checked first; an empty result
    // means nothing is on screen.
    static std::string Shown(const QNaviDistTimeView& v) { return v.hidden() ? "" : v.getRemainDist(); }

    tamor_test::ScopedEnv package_;
    tamor_test::ScriptedNaviLogic logic_;
};

TEST_F(TurnPanels, DistanceToTheTurnIsRoundedThenFormatted) {
    // Columns: metres from the engine, the rounded value, the text shown.
    const struct {
        // The pairs 94 and 95, 124 and 125, 10499 and 10500 sit on both sides of a rounding limit.
        // 9999 and 10499 give the same value in a row, so the second one leaves the label alone.
        // The row with 0 has to stay last, because the check after the loop expects that text to
        // remain.
        int metres, rounded;
        const char* text;
    } cases[] = {
        {9, 9, "9米"},
        {95, 100, "100米"},
        {94, 90, "90米"},
        {124, 100, "100米"},
        {125, 150, "150米"},
        {1140, 1100, "1.1公里"},
        {4950, 5000, "5公里"},
        {9999, 10000, "10公里"},
        {10499, 10000, "10公里"},
        {10500, 11000, "11公里"},
        {0, 0, "0米"},
    };
    QNaviTurnAroundIconView turn;
    G().setValue("0", "q_navi_turn_around_hidden");
    for (const auto& c : cases) {
        // The static rule is checked by itself, then the whole path from the store to the label,
        // so a failure shows which of the two is wrong.
        EXPECT_EQ(QNaviTurnAroundIconView::adjustDist(c.metres), c.rounded) << c.metres;
        G().setValue(PlistValue::Integer(c.metres), "q_navi_turn_around_REST_distance");
        RefreshAll();
        EXPECT_EQ(turn.distText()->getRemainDist(), c.text) << c.metres;
    }
    // A negative distance takes the last rule (compared unsigned) and
    // wraps: -1 m reads as 0 m; -600 m stays negative and the label, which
    // takes no negative value, keeps what it showed.
    EXPECT_EQ(QNaviTurnAroundIconView::adjustDist(-1), 0);
    G().setValue(PlistValue::Integer(-600), "q_navi_turn_around_REST_distance");
    RefreshAll();
    // -600 is 4294966696 unsigned; adding 500 and cutting to thousands gives 4294967000, which
    // converts back to -296.
    EXPECT_LT(turn.lastRestDistance(), 0);
    EXPECT_EQ(turn.distText()->getRemainDist(), "0米");
}

TEST_F(TurnPanels, TheSameRoundedDistanceOrIconIsNotSetAgain) {
    QNaviTurnAroundIconView turn;
    G().setValue("0", "q_navi_turn_around_hidden");
    G().setValue(PlistValue::Integer(380), "q_navi_turn_around_REST_distance");
    G().setValue("turn_left.png", "q_navi_turn_around_icon");
    RefreshAll();
    // The constructor's own refresh has already counted, so the counters are compared with this
    // baseline and not with fixed numbers.
    const int distances = turn.distanceChanges(), icons = turn.iconChanges();
    EXPECT_EQ(turn.strTurnAroundIcon(), "turn_left.png");
    EXPECT_TRUE(turn.imageView()->image());
    // 390 m rounds to the same 400 m; the icon name is the same.
    G().setValue(PlistValue::Integer(390), "q_navi_turn_around_REST_distance");
    RefreshAll();
    EXPECT_EQ(turn.distanceChanges(), distances);
    EXPECT_EQ(turn.iconChanges(), icons);
    // 330 + 25 = 355 cuts down to 350, a new rounded value, so the counter goes up by exactly one.
    // The icon changes in the same refresh and is counted separately.
    G().setValue(PlistValue::Integer(330), "q_navi_turn_around_REST_distance");
    G().setValue("turn_right.png", "q_navi_turn_around_icon");
    RefreshAll();
    EXPECT_EQ(turn.distanceChanges(), distances + 1);
    EXPECT_EQ(turn.iconChanges(), icons + 1);
    EXPECT_EQ(turn.distText()->getRemainDist(), "350米");
}

TEST_F(TurnPanels, EmptyStoreHidesThemTheHiddenFlagAloneShowsTheDefaults) {
    QNaviTurnAroundIconView turn;
    QNaviNextRoadNameView next;
    QNaviRemainDistTimeView remain;
    QNaviBottomView bottom;
    // No key is set, so the missing hidden flags alone must hide all four panels.
    RefreshAll();
    EXPECT_TRUE(turn.hidden());
    EXPECT_TRUE(next.hidden());
    EXPECT_TRUE(remain.hidden());
    EXPECT_TRUE(bottom.hidden());
    G().setValue("0", "q_navi_turn_around_hidden");
    // The bottom bar has a flag of its own; the turn flag covers the other three panels.
    G().setValue("0", "q_navi_bottom_view_hidden");
    RefreshAll();
    EXPECT_FALSE(turn.hidden());
    EXPECT_EQ(turn.strTurnAroundIcon(), "turn_back");
    EXPECT_EQ(turn.distText()->getRemainDist(), "0米");
    // The defaults 1000 m and 100 s after formatting. The 40 s beyond the minute are dropped, and
    // the second label stays hidden.
    EXPECT_EQ(Shown(*remain.distText()), "1公里");
    EXPECT_EQ(Shown(*remain.timeText1()), "1分");
    EXPECT_EQ(Shown(*remain.timeText2()), "");
    EXPECT_EQ(next.addressLabel()->text(), "未知路");
    EXPECT_EQ(bottom.middleView()->curRoadName(), "当前路名未知");
    EXPECT_EQ(bottom.middleView()->nextRoadName(), "未知路");
}

TEST_F(TurnPanels, RemainingTimeInTwoUnits) {
    QNaviRemainDistTimeView remain;
    G().setValue("0", "q_navi_turn_around_hidden");
    // Columns: seconds, first label, second label ("" hidden).
    const struct {
        int seconds;
        // Units below the second are cut, not rounded: 3599 s stays at 59 minutes, and 90061 s, a
        // day, an hour and 61 s, loses its last minute.
        const char *first, *second;
    } cases[] = {{7200, "2小时", ""}, {7260, "2小时", "1分"}, {3599, "59分", ""}, {90061, "1天", "1小时"}};
    for (const auto& c : cases) {
        G().setValue(PlistValue::Integer(c.seconds), "q_navi_turn_around_remain_time");
        // Written in each round with the same value, to show that the distance isn't disturbed by
        // the changing time.
        G().setValue(PlistValue::Integer(12345), "q_navi_turn_around_remain_distance");
        RefreshAll();
        EXPECT_EQ(Shown(*remain.timeText1()), c.first) << c.seconds;
        EXPECT_EQ(Shown(*remain.timeText2()), c.second) << c.seconds;
        EXPECT_EQ(Shown(*remain.distText()), "12.3公里");
        // Two labels sit side by side, 2 points apart, inside the time part.
        if (*c.second) {
            // Repeats the floor of adjustTimeViewCoords, as label widths need not be whole
            // numbers.
            EXPECT_DOUBLE_EQ(remain.timeText2()->frame().x(), std::floor(remain.timeText1()->frame().maxX() + 2));
            EXPECT_LE(remain.timeText2()->frame().maxX(), remain.timeView()->bounds().width());
        }
    }
}

TEST_F(TurnPanels, MissingRoadNamesReadAsUnknownBlankOnesStayBlank) {
    QNaviNextRoadNameView next;
    QNaviBottomView bottom;
    G().setValue("0", "q_navi_turn_around_hidden");
    G().setValue("0", "q_navi_bottom_view_hidden");
    // Present but blank, which differs from missing: trimming leaves an empty text and the default
    // name must not appear.
    G().setValue("  ", "q_navi_turn_around_title");
    G().setValue("", "q_navi_current_address");
    RefreshAll();
    EXPECT_EQ(next.addressLabel()->text(), "");
    EXPECT_EQ(bottom.middleView()->curRoadName(), "");
    // The spaces around the name check the trimming of a real value.
    G().setValue(" 建设路 ", "q_navi_turn_around_title");
    G().setValue("县道003", "q_navi_current_address");
    RefreshAll();
    EXPECT_EQ(next.addressLabel()->text(), "建设路");
    EXPECT_EQ(bottom.middleView()->curRoadName(), "县道003");
    // In portrait the strip is compressed and this label is hidden, yet its text has to follow the
    // store.
    EXPECT_EQ(bottom.middleView()->nextRoadName(), "建设路");
}

TEST_F(TurnPanels, BottomBarLayoutsAndTheCompressRule) {
    const tamor_platform::Size s = qnavi::QNaviBaseView::portraitScreen();
    const double W = s.width, H = s.height;
    QNaviBottomView bottom;
    // Without this the bar would keep its portrait layout after the turn below.
    bottom.setNeedLandscape(true);
    QNaviNextRoadNameView next;
    next.setNeedLandscape(true);
    G().setValue("0", "q_navi_bottom_view_hidden");
    G().setValue("0", "q_navi_turn_around_hidden");
    RefreshAll();
    // Portrait: the whole width, the current road alone.
    EXPECT_EQ(bottom.frame(), tamor_platform::Rect(0, H - 43 - 23, W, 46));
    EXPECT_TRUE(bottom.middleView()->isCompress());
    EXPECT_EQ(bottom.rightButton()->frame().x(), W - 57);
    EXPECT_FALSE(next.hidden());

    // Landscape without the junction picture: both names, each
    // int((w - 14) / 2) wide around the arrow.
    tamor_platform::Application::Shared().SetOrientation(3, true);
    RefreshAll();
    // W and H remain the portrait sizes, so the turned screen is H wide and W high.
    EXPECT_EQ(bottom.frame(), tamor_platform::Rect(0, W - 43 - 23, H, 46));
    // The strip's width: the bar less two buttons of 57 points each.
    const double w = H - 114;
    QNaviCurRoadNameView* strip = bottom.middleView();
    EXPECT_FALSE(strip->isCompress());
    EXPECT_FALSE(strip->arrowIconView()->hidden());
    // For a positive width the cast to int gives the same result as the floor in setIsCompress.
    EXPECT_EQ(strip->curRoadNameView()->frame().width(), static_cast<int>((w - 14) / 2));
    EXPECT_EQ(strip->nextRoadNameView()->frame().width(), static_cast<int>((w - 14) / 2));
    EXPECT_DOUBLE_EQ(strip->curRoadNameView()->frame().center().x, w / 4);
    EXPECT_DOUBLE_EQ(strip->nextRoadNameView()->frame().center().x, 3 * w / 4);
    // The next road name moves into the bar in landscape.
    EXPECT_TRUE(next.hidden());

    // Landscape with the junction picture: the bar from H / 2 + 8, the
    // current road alone.
    G().setValue("0", "q_navi_expand_road_view_hidden");
    RefreshAll();
    // The left edge moves while the right edge stays at the screen's, so the bar gets narrower
    // instead of sliding away.
    EXPECT_DOUBLE_EQ(bottom.frame().x(), H / 2 + 8);
    EXPECT_DOUBLE_EQ(bottom.frame().maxX(), H);
    EXPECT_TRUE(strip->isCompress());
    EXPECT_TRUE(strip->nextRoadNameView()->hidden());
    // Compressed, the label takes the whole strip, which is again the bar less its two buttons.
    EXPECT_EQ(strip->curRoadNameView()->frame().width(), bottom.frame().width() - 114);
}

TEST_F(TurnPanels, TheJunctionPictureHidesTheTurnPanels) {
    QNaviTurnAroundIconView turn;
    QNaviRemainDistTimeView remain;
    QNaviNextRoadNameView next;
    // The turn flag says visible and the screen is in portrait, so the junction flag is the one
    // thing left that can hide the panels.
    G().setValue("0", "q_navi_turn_around_hidden");
    G().setValue("0", "q_navi_expand_road_view_hidden");
    RefreshAll();
    EXPECT_TRUE(turn.hidden());
    EXPECT_TRUE(remain.hidden());
    EXPECT_TRUE(next.hidden());
}

TEST_F(TurnPanels, EveryIconTheEngineNamesHasAPictureInBothBundles) {
    // The names as the engine's guidance configuration sends them.
    navi::CRGConfig config;
    // Pins the number of icons, so that an engine with more or fewer names fails here and the
    // pictures get looked at.
    ASSERT_EQ(navi::CRGConfig::kIconCount, 44);
    for (const auto& icon : config.iconNames) {
        // The engine keeps its names as 16-bit characters; they are converted to the string type
        // that the picture loader takes.
        const std::string name = qnavi::convertToNSString(reinterpret_cast<const uint16_t*>(icon.GetBuffer()));
        for (const std::string& bundle : {qnavi::dayStyleBundle(), qnavi::nightStyleBundle()}) {
            const auto img = qnavi::loadImageFromBundle(name, bundle);
            // Has to stop the test, because the next line reads the size through img. All turn
            // pictures share one size, so the icon doesn't jump when it changes.
            ASSERT_TRUE(img) << bundle << name;
            EXPECT_EQ(img->size(), (tamor_platform::Size{54, 54})) << name;
        }
    }
    // And the panels' own pictures.
    for (const char* name : {"qnavi_bk_turnaround_icon", "qnavi_bk_remain_dist", "qnavi_bk_remain_time_landscape",
                             "qnavi_btn_exitnavi_normal", "qnavi_btn_stop_pressed", "qnavi_btn_play_normal",
                             "qnavi_btn_more_normal", "qnavi_bk_curroadname", "qnavi_icon_bottomview_arrow"})
        for (const std::string& bundle : {qnavi::dayStyleBundle(), qnavi::nightStyleBundle()})
            EXPECT_TRUE(qnavi::loadImageFromBundle(name, bundle)) << bundle << name;
}

// A delegate that records the panels' taps.
struct Taps : QNaviPanelDelegate {
    // One word for each call, in order of arrival, so a single comparison checks both sequence and
    // number of calls.
    std::string log;
    void onLeftBottomButtonClicked() override { log += "left "; }
    void onRightBottomButtonClicked() override { log += "right "; }
    void onTurnAroundIconViewClicked() override { log += "turn "; }
    void cancelDelayExecuteWhenTouchBegin() override { log += "down "; }
    void restartDealyExecuteWhenTouchEnd() override { log += "up "; }
};

TEST_F(TurnPanels, ButtonsReachTheDelegateWithTheAutoHideAround) {
    Taps taps;
    QNaviBottomView bottom;
    // Delegates are handed over as plain pointers. taps is declared before the views and so
    // outlives them.
    bottom.setDelegate(&taps);
    bottom.setNeedDelayExecute(true);
    bottom.leftButton()->SendActions(tamor_platform::kTouchDown);
    bottom.leftButton()->SendActions(tamor_platform::kTouchUpInside);
    // No touch down is sent to this button, which is why "right" has no "down" before it in the
    // log.
    bottom.rightButton()->SendActions(tamor_platform::kTouchUpInside);
    QNaviTurnAroundIconView turn;
    turn.setDelegate(&taps);
    // Calls the handler that the tap recognizer would call, so this covers the way to the delegate
    // but not the gesture itself.
    turn.onTurnAroundIconViewClicked();
    // For each button the click comes before "up": the delay restarts after the action has been
    // handled.
    EXPECT_EQ(taps.log, "down left up right up turn ");
    bottom.setDelegate(nullptr);
    turn.setDelegate(nullptr);
}

}  // namespace
