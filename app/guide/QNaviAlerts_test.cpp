// The navigation alerts and the arrival count-down, leaving guidance
// through the bridge (pages and audio), the route editing page's places,
// and the heading directions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/guide/GuideFixture_test.h"
#include "app/guide/QNaviMath.h"
#include "app/search/QMSearchPoiInfo.h"
#include "app/tts/QNaviTTSPlayManager.h"

namespace {

using guide_test::GuideTest;
using tamor_platform::AlertView;

class AlertTest : public GuideTest {
protected:
    // Alerts and the confirmed-leave mark live in singletons, so both are cleared here; otherwise
    // one test's alert or audio delay would carry over into the next.
    void TearDown() override {
        while (AlertView* a = AlertView::Current()) a->Dismiss(-1, false);
        QNaviTTSPlayManager::getInstance()->setLeaveNavi(false);
        GuideTest::TearDown();
    }
    static std::string Message() { return AlertView::Current() ? AlertView::Current()->message : "<none>"; }
};

TEST(NaviMath, HeadingsInEightDirections) {
    // heading, direction
    const struct {
        // The rows cover negative headings, more than one full turn (725 is 5 degrees), both sides
        // of the 22.5 degree edge, and values that are not finite, which must give -1.
        float heading;
        int direction;
    } cases[] = {
        {-10, 0},
        {22.4f, 0},
        {22.5f, 1},
        {359.9f, 0},
        {725, 0},
        {45, 1},
        {90, 2},
        {135, 3},
        {180, 4},
        {225, 5},
        {270, 6},
        {315, 7},
        {337.6f, 0},
        {-360, 0},
        {-1e-7f, 0},
        {std::numeric_limits<float>::quiet_NaN(), -1},
        {std::numeric_limits<float>::infinity(), -1},
    };
    for (const auto& c : cases) EXPECT_EQ(QNaviMath::calcNaviDirection(c.heading), c.direction) << c.heading;
    // Against a plain rule: the nearest of the eight compass points.
    for (int tenth = -7200; tenth <= 7200; ++tenth) {
        // Two full turns either way in steps of a tenth, so the sector edges are hit exactly as
        // well as approached from both sides.
        const float h = tenth / 10.0f;
        double r = std::fmod(static_cast<double>(h), 360.0);
        if (r < 0) r += 360;
        // Adding half a sector before dividing rounds to the nearest point. For 337.5 the quotient
        // is 360 / 45 = 8, and the remainder by 8 folds it back to north.
        const int nearest = static_cast<int>(std::floor((r + 22.5) / 45.0)) % 8;
        // The table's sectors are 22.5 degrees: a point's pair of sectors
        // ends where the next point's begins, so on 22.5 + 45k the two agree
        // with the upper one.
        EXPECT_EQ(QNaviMath::calcNaviDirection(h), nearest) << h;
    }
}

// Replacing and dismissing by kind are checked through the platform's current alert, so the test
// sees what is on screen and not just what the manager remembers.
TEST_F(AlertTest, TheCatalogueShowsOneAlertAtATime) {
    struct Counting : tamor_platform::AlertDelegate {
        int clicked = 0;
        void Clicked(AlertView&, int) override { ++clicked; }
    } first;
    QNaviAlertViewManager* alerts = QNaviAlertViewManager::getInstance();
    alerts->activeUIAlertView(kQNaviAlertStopReroute, &first);
    ASSERT_TRUE(AlertView::Current());
    EXPECT_EQ(AlertView::Current()->title, "注意");
    EXPECT_EQ(AlertView::Current()->buttons, (std::vector<std::string>{"取消", "确定"}));
    // Replaced without its delegate hearing a button.
    alerts->activeUIAlertView(kQNaviAlertOpenGps, nullptr);
    EXPECT_EQ(first.clicked, 0);
    EXPECT_EQ(AlertView::Current()->tag(), 12);
    EXPECT_EQ(AlertView::Current()->title, "");
    EXPECT_EQ(Message(), "请到设置中去开启GPS");
    EXPECT_EQ(AlertView::Current()->buttons, std::vector<std::string>{"确定"});
    // Taken down only by its own kind.
    alerts->dismissAlertView(kQNaviAlertStopReroute);
    EXPECT_TRUE(AlertView::Current());
    alerts->dismissAlertView(kQNaviAlertOpenGps);
    EXPECT_FALSE(AlertView::Current());
    // Every kind has its texts.
    for (int kind = 0; kind < kQNaviAlertKindCount; ++kind) {
        const auto& t = QNaviAlertViewManager::textOfKind(kind);
        EXPECT_TRUE(*t.message && *t.cancel) << kind;
        // An empty title goes with a single button. Kind 0 is the exception: it has one button and
        // a title.
        EXPECT_EQ(std::string(t.title).empty(), !t.other && kind != 0) << kind;
    }
}

// The first text is the catalogue's line without a number. The count starts with the first tick,
// so after five seconds the alert reads 1 and guidance is still open; the sixth tick leaves.
TEST_F(AlertTest, ArrivalCountsDownAndEndsGuidanceAtSixSeconds) {
    // Type 1 is a simulation, so leaving pops one page and ends on the page below guidance, not on
    // the home page.
    model->setType(1);
    QNaviAlertViewManager::getInstance()->exitNaviCountDown();
    std::vector<std::string> texts{Message()};
    for (int s = 1; s <= 5; ++s) {
        Wait(1000);
        texts.push_back(Message());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"已到达目的地，当前导航结束", "已到达目的地，5秒后当前导航结束",
                                               "已到达目的地，4秒后当前导航结束", "已到达目的地，3秒后当前导航结束",
                                               "已到达目的地，2秒后当前导航结束", "已到达目的地，1秒后当前导航结束"}));
    EXPECT_EQ(StackNames().back(), "QNaviViewController");
    Wait(1000);
    EXPECT_FALSE(AlertView::Current());
    EXPECT_EQ(StackNames().back(), "QIWillGoViewController");
    // Waiting on shows that the repeating timer was really stopped: another tick that left
    // guidance would pop a second page.
    Wait(5000);
    EXPECT_EQ(StackNames().back(), "QIWillGoViewController");
}

TEST_F(AlertTest, OkEndsAtOnceAndASecondCountDownEndsOnce) {
    model->setType(1);
    QNaviAlertViewManager::getInstance()->exitNaviCountDown();
    Wait(2000);
    // Button 0 goes through the delegate, which ends guidance at two seconds instead of six.
    AlertView::Current()->Dismiss(0, false);
    EXPECT_EQ(StackNames().back(), "QIWillGoViewController");
    EXPECT_FALSE(QNaviAlertViewManager::getInstance()->countingDown());
    // Two arrivals in one run: guidance ends once (one page leaves).
    nav()->Push(guidance, false);
    QNaviAlertViewManager::getInstance()->exitNaviCountDown();
    Wait(3000);
    // The second call comes three seconds into the first count-down and restarts it. Were both
    // timers alive, two exits would pop two pages and only the home page would remain.
    QNaviAlertViewManager::getInstance()->exitNaviCountDown();
    Wait(10000);
    EXPECT_EQ(StackNames(), (std::vector<std::string>{"QHomeViewController", "QIWillGoViewController"}));
}

TEST_F(AlertTest, LeavingGuidanceByTypeAndTheAudioRelease) {
    QNaviTTSPlayManager* tts = QNaviTTSPlayManager::getInstance();
    // type, user confirmed leaving, pages left, audio held 1 s later, 2 s later
    const struct {
        int type;
        bool confirmed;
        std::vector<std::string> pages;
        bool heldAfter1s;
    } cases[] = {
        {0, false, {"QHomeViewController"}, false},
        {1, false, {"QHomeViewController", "QIWillGoViewController"}, false},
        {1, true, {"QHomeViewController", "QIWillGoViewController"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.confirmed));
        // The three-page stack is rebuilt for each row, because the exit under test removes one
        // page or two.
        nav()->initWithRootViewController(home);
        nav()->Push(starter, false);
        nav()->Push(guidance, false);
        model->reset(c.type);
        tts->initNaviAudioSession();
        tts->setLeaveNavi(c.confirmed);
        // Cleared after the set-up calls, so that the count of one stop below belongs to exitNavi
        // alone.
        logic.ClearLog();
        QNaviBridge::getInstance().exitNavi();
        EXPECT_EQ(logic.Count("guidanceStopRouteGuide"), 1);
        tamor_platform::View::FinishAnimations();
        EXPECT_EQ(StackNames(), c.pages);
        Wait(1000);
        EXPECT_EQ(tts->audioSessionActive(), c.heldAfter1s);
        // This brings the total to 2100 ms, just past the 2000 ms delay of a confirmed leave.
        // Without confirmation the audio was already released inside exitNavi.
        Wait(1100);
        EXPECT_FALSE(tts->audioSessionActive());
    }
}

TEST_F(AlertTest, TheRouteEditingPageStartsFromThePlansPlaces) {
    QNaviRoutePlanManager* plan = QNaviRoutePlanManager::getInstance();
    // Title and address differ by a suffix, so a mix-up of the two fields in the conversion would
    // show.
    auto node = [](double lon, double lat, const char* title, int source) {
        auto n = std::make_shared<QNaviRoutePlanNode>();
        n->pos = std::make_shared<QNaviPoint>(lon, lat);
        n->title = title;
        n->address = std::string(title) + "路";
        n->sourceType = source;
        return n;
    };
    plan->setNode(node(116.30, 39.90, "甲", kQNaviNodePoi), 0);
    plan->setNode(node(116.35, 39.92, "乙", kQNaviNodeFavorite), 1);
    plan->setNode(node(116.40, 39.95, "丙", kQNaviNodeMyLocation), 2);
    const QNaviRouteEditPoints p = QNaviBridge::routeEditPoints();
    ASSERT_TRUE(p.startPoint && p.endPoint);
    EXPECT_EQ(p.startPoint->strName, "甲");
    EXPECT_EQ(p.startPoint->strDiscription, "甲路");
    EXPECT_EQ(p.startPoint->sourceType, kQNaviNodePoi);
    // Places hold degrees times 100000: 116.30 becomes 11630000. The view point and the guide
    // point both come from the node's one position.
    EXPECT_EQ(p.startPoint->viewPoint->longitude, 11630000);
    EXPECT_EQ(p.startPoint->guidePoint->latitude, 3990000);
    ASSERT_EQ(p.middlePoints.size(), 1u);
    EXPECT_EQ(p.middlePoints[0]->sourceType, kQNaviNodeFavorite);
    // The destination at the vehicle's own position: a map point now.
    EXPECT_EQ(p.endPoint->sourceType, 0);
    // The plan's own node is changed too, not just the copy handed to the page.
    EXPECT_EQ(plan->getNodeAtIndex(2)->sourceType, kQNaviNodeMapPoint);
}

}  // namespace
