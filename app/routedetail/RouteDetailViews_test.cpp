// The route result page's views: the manoeuvre kinds' table, the distance
// and duration texts, the step view's forms and heights, the overview's
// names, line and cut, and the banner's paging, swipes and taps.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/routedetail/QRouteOverviewView.h"
#include "app/routedetail/QRouteSegBannerView.h"
#include "app/routedetail/QRouteSegView.h"
#include "platform/clock/ProcessClock.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/Window.h"
#include "testsupport/applogic/ScriptedNaviLogic.h"

namespace {

using tamor_platform::Rect;
using tamor_platform::RunLoop;
using tamor_platform::Screen;
using tamor_platform::View;
using tamor_platform::Window;

QNaviRouteItem Item(int kind, const std::string& road, int metres) {
    QNaviRouteItem item;
    item.eManeuverKind = kind;
    item.nextRoadName = road;
    item.nLength = metres;
    return item;
}

std::shared_ptr<QNaviRoutePlanNode> TitledNode(const std::string& title) {
    auto node = std::make_shared<QNaviRoutePlanNode>();
    node->title = title;
    return node;
}

TEST(RouteSegView, KindsOutsideTheTableReadAsKindZero) {
    // Columns: kind, text, icon.
    const struct {
        int kind;
        const char* text;
        const char* icon;
    } cases[] = {
        {0, "无效值", "ic_turn_back@2x.png"},
        {45, "无效值", "ic_turn_back@2x.png"},
        {99, "无效值", "ic_turn_back@2x.png"},
        {-1, "无效值", "ic_turn_back@2x.png"},
        {5, "掉头", "ic_turn_back@2x.png"},
        {1, "直行", "ic_turn_front@2x.png"},
        {16, "靠最右走本线", "ic_turn_branch_left@2x.png"},
        {38, "靠最右直行", "ic_turn_branch_center@2x.png"},
        {30, "脱出渡口", "ic_turn_inferry@2x.png"},
        {44, "靠最右直行走IC", "ic_turn_branch_right@2x.png"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(QRouteSegView::typeNameOfEnum(c.kind), c.text) << c.kind;
        EXPECT_STREQ(QRouteSegView::typeIconNameOfEnum(c.kind), c.icon) << c.kind;
    }
    // The four waypoints share one icon; every kind has a text and an icon.
    for (int kind = 25; kind <= 28; ++kind)
        EXPECT_STREQ(QRouteSegView::typeIconNameOfEnum(kind), "ic_turn_via_1@2x.png") << kind;
    for (int kind = 0; kind < 45; ++kind) {
        EXPECT_STRNE(QRouteSegView::typeNameOfEnum(kind), "") << kind;
        EXPECT_EQ(std::string(QRouteSegView::typeIconNameOfEnum(kind)).rfind("ic_turn_", 0), 0u) << kind;
    }
}

TEST(RouteSegView, DistanceAndDurationTexts) {
    // Columns: metres, text (both views).
    const struct {
        int metres;
        const char* text;
    } distances[] = {{0, "0米"}, {999, "999米"}, {1000, "1.0公里"}, {12345, "12.3公里"}, {12350, "12.3公里"}};
    for (const auto& c : distances) {
        EXPECT_EQ(QRouteSegView::distance2Description(c.metres), c.text) << c.metres;
        EXPECT_EQ(QRouteOverviewView::distance2Description(c.metres), c.text) << c.metres;
    }
    // Columns: seconds, text.
    const struct {
        int seconds;
        const char* text;
    } durations[] = {{0, "1分钟"},        {59, "1分钟"},        {60, "1分钟"},           {3599, "59分钟"},
                     {3600, "1小时"},     {3660, "1小时1分钟"}, {86399, "23小时59分钟"}, {86400, "1天"},
                     {90000, "1天1小时"}, {90059, "1天1小时"}};
    for (const auto& c : durations) EXPECT_EQ(QRouteOverviewView::duration2Description(c.seconds), c.text) << c.seconds;
}

TEST(RouteSegView, TheThreeFormsAndTheirHeights) {
    const QNaviRouteItem item = Item(3, "长安街", 1500);
    QRouteSegView step(item);
    EXPECT_EQ(step.detailLabel()->VisibleText(), "右转进入长安街，向前行驶1.5公里");
    QRouteSegView start(item, QRouteSegView::Form::Start, "");
    EXPECT_EQ(start.detailLabel()->VisibleText(), "从无名路出发进入长安街，向前行驶1.5公里");
    QRouteSegView named(item, QRouteSegView::Form::Start, "西站");
    EXPECT_EQ(named.detailLabel()->VisibleText(), "从西站出发进入长安街，向前行驶1.5公里");
    QRouteSegView dest(item, QRouteSegView::Form::Destination, "");
    EXPECT_EQ(dest.detailLabel()->VisibleText(), "目的地：无名路");
    // A short text keeps 66 points; a long one wraps and takes its height
    // and 25 more, the icon and the text centred.
    EXPECT_EQ(step.frame().height(), 66);
    QRouteSegView tall(Item(2, "一条名字非常非常长的城市快速路辅路出口匝道", 800));
    const double textHeight = tall.detailLabel()->frame().height();
    EXPECT_GE(textHeight, 45);
    EXPECT_EQ(tall.frame().height(), textHeight + 25);
    EXPECT_NEAR(tall.detailLabel()->frame().center().y, tall.frame().height() / 2, 0.5);
    EXPECT_NEAR(tall.maneuverImageView()->frame().center().y, tall.frame().height() / 2, 0.5);
}

class OverviewTest : public ::testing::Test {
protected:
    std::shared_ptr<QRouteDetailModel> Model(std::vector<std::string> titles, int metres, int seconds) {
        auto m = std::make_shared<QRouteDetailModel>();
        for (const auto& t : titles) m->nodeList.push_back(TitledNode(t));
        m->routeDetailInfo = std::make_shared<QNaviRouteDetailInfo>();
        m->routeDetailInfo->unLength = metres;
        m->routeDetailInfo->unPasstime = seconds;
        return m;
    }
    tamor_test::ScriptedNaviLogic logic;
};

TEST_F(OverviewTest, TheLineNamesDurationDistanceAndWaypointsOrAsksForANewPlan) {
    logic.routes[logic.calcMode] = {navi::_NE_RouteInfoItem_t{}};
    QRouteOverviewView two(Model({"西站", "东站"}, 12345, 3660));
    EXPECT_EQ(two.startNameLabel()->text(), "西站");
    EXPECT_EQ(two.endNameLabel()->text(), "东站");
    EXPECT_EQ(two.detailLabel()->VisibleText(), "1小时1分钟 (12.3公里)");
    QRouteOverviewView four(Model({"西站", "甲", "乙", "东站"}, 999, 59));
    EXPECT_EQ(four.detailLabel()->VisibleText(), "1分钟 (999米，途径2个地方)");
    // Without a route to start the line asks for a new plan.
    logic.routes.clear();
    four.setRouteModel(Model({"西站", "东站"}, 999, 59));
    EXPECT_EQ(four.detailLabel()->VisibleText(), "缺少路线信息，请重新规划路线");
    // The arrow sits 3 right of the start, the destination 3 right of it.
    EXPECT_EQ(four.arrowImageView()->frame().x(), four.startNameLabel()->frame().maxX() + 3);
    EXPECT_EQ(four.endNameLabel()->frame().x(), four.arrowImageView()->frame().maxX() + 3);
}

TEST_F(OverviewTest, TheLineNamesTheRoutesOwnMetresNotTheEnginesRoundedTotal) {
    logic.routes[logic.calcMode] = {navi::_NE_RouteInfoItem_t{}};
    // The engine's record carries its total rounded as its prompts say a
    // distance (to 50 m from 100 m, to 100 m from 500 m); the steps carry
    // their own metres, and the line names their sum, as the remaining
    // distance reads when guidance starts.
    // Columns: step metres, the engine's total, the line's distance.
    const struct {
        std::vector<int> steps;
        uint32_t total;
        const char* shown;
    } cases[] = {{{600, 255}, 900, "855米"},
                 {{100, 25}, 150, "125米"},
                 {{7}, 7, "7米"},
                 {{3000, 1240}, 4200, "4.2公里"},
                 {{800, 0, 149}, 900, "949米"}};
    for (const auto& c : cases) {
        std::vector<navi::_NE_RouteInfoItem_t> items(c.steps.size());
        for (size_t i = 0; i < items.size(); ++i) items[i].length = c.steps[i];
        navi::_NE_RouteInfo_t record{};
        record.totalLength = c.total;
        record.totalTime = 60;
        record.count = static_cast<uint32_t>(items.size());
        record.items = items.data();
        auto model = Model({"西站", "东站"}, 0, 0);
        model->routeDetailInfo = std::make_shared<QNaviRouteDetailInfo>(record);
        QRouteOverviewView line(model);
        EXPECT_EQ(line.detailLabel()->VisibleText(), std::string("1分钟 (") + c.shown + ")") << c.total;
    }
}

TEST_F(OverviewTest, LongNamesAreCutByTheRule) {
    // Room 260, arrow 32 with 3 on each side: names of 150 and 100 points
    // are 28 too wide.
    // Columns: start name, end name, start width, end width after the cut.
    const struct {
        const char* start;
        const char* end;
        double startWidth, endWidth;
    } cases[] = {
        {"北京西站南广场", "首都国际机场", 150 - 28 * 150.0 / 250, 100 - 28 * 100.0 / 250},
        {"北京西站南广场", "机场", 150 - 28, 100},
        {"西站", "首都国际机场", 150, 100 - 28},
        {"西站", "机场", 150, 100 - 28},
    };
    for (const auto& c : cases) {
        const auto w = QRouteOverviewView::cutNames(150, c.start, 100, c.end, 32, 260);
        EXPECT_DOUBLE_EQ(w.start, c.startWidth) << c.start << " " << c.end;
        EXPECT_DOUBLE_EQ(w.end, c.endWidth) << c.start << " " << c.end;
    }
    // Names that fit keep their widths.
    const auto fit = QRouteOverviewView::cutNames(100, "北京西站南广场", 100, "首都国际机场", 32, 260);
    EXPECT_EQ(fit.start, 100);
    EXPECT_EQ(fit.end, 100);
    // On the view: the two labels and the arrow end within the view.
    QRouteOverviewView view(Model({"北京西站南广场东侧停车场入口", "首都国际机场三号航站楼出发层"}, 1, 1));
    EXPECT_LE(view.endNameLabel()->frame().maxX(), 270.5);
    EXPECT_GT(view.startNameLabel()->frame().width(), 0);
}

// Five pages that count what the banner tells.
class Pages : public QRouteSegBannerViewDelegate {
public:
    int numberOfViewInBannerView(QRouteSegBannerView&) override { return count; }
    tamor_platform::ViewRef bannerViewViewForIndex(QRouteSegBannerView&, int index) override {
        return View::Make<View>(Rect(0, 0, 280, 40 + index));
    }
    std::optional<double> bannerViewHeightForIndex(QRouteSegBannerView&, int index) override { return 66 + index; }
    void bannerViewWillShowViewAtIndex(QRouteSegBannerView&, int index) override { shown.push_back(index); }
    void bannerViewDidSelectIndex(QRouteSegBannerView&, int index) override { selected.push_back(index); }
    int count = 5;
    std::vector<int> shown, selected;
};

class BannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_shared<Window>(Screen::Main().Bounds());
        window->MakeKeyAndVisible();
        banner = View::Make<QRouteSegBannerView>(Rect(0, 100, 320, 66));
        banner->setDelegate(&pages);
        window->AddSubview(banner);
        banner->setCurrentIndex(0);
        Screen::Main().LayoutAll();
    }
    void TearDown() override {
        View::FinishAnimations();
        RunLoop::Main().RunOnce();
        Screen::Main().RemoveWindow(window.get());
    }
    void Swipe(double fromX, double toX) {
        Screen::Main().TouchBegan(1, {fromX, 130});
        for (int k = 1; k <= 4; ++k) Screen::Main().TouchMoved(1, {fromX + (toX - fromX) * k / 4, 130});
        Screen::Main().TouchEnded(1, {toX, 130});
        RunLoop::Main().RunFor(50);
    }
    void Tap(double x, double y) {
        Screen::Main().TouchBegan(2, {x, y});
        Screen::Main().TouchEnded(2, {x, y});
        RunLoop::Main().RunFor(50);
    }
    tamor_platform::ManualClockScope clock{1000};
    std::shared_ptr<Window> window;
    Pages pages;
    std::shared_ptr<QRouteSegBannerView> banner;
};

TEST_F(BannerTest, ArrowsAndSwipesWrapAtBothEnds) {
    banner->pressLeftBtn();
    EXPECT_EQ(banner->currentIndex(), 4);
    EXPECT_EQ(banner->frame().height(), 70);
    banner->pressRightBtn();
    EXPECT_EQ(banner->currentIndex(), 0);
    banner->pressRightBtn();
    EXPECT_EQ(banner->currentIndex(), 1);
    // Through the screen: the right arrow, then swipes both ways.
    Tap(310, 130);
    EXPECT_EQ(banner->currentIndex(), 2);
    Swipe(250, 100);
    EXPECT_EQ(banner->currentIndex(), 3);
    Swipe(100, 250);
    EXPECT_EQ(banner->currentIndex(), 2);
    EXPECT_EQ(pages.shown.back(), 2);
    // An index past the pages shows nothing new.
    banner->setCurrentIndex(5);
    EXPECT_EQ(banner->currentIndex(), 2);
    ASSERT_EQ(banner->contentView()->subviews().size(), 1u);
    EXPECT_EQ(banner->contentView()->subviews()[0]->frame().width(), 280);
}

TEST_F(BannerTest, StateOneHidesTheArrowsIgnoresSwipesAndPassesTaps) {
    banner->setBannerState(1);
    RunLoop::Main().RunFor(400);
    EXPECT_TRUE(banner->leftBtn()->hidden());
    EXPECT_TRUE(banner->rightBtn()->hidden());
    Swipe(250, 100);
    EXPECT_EQ(banner->currentIndex(), 0);
    Tap(160, 130);
    EXPECT_EQ(pages.selected, std::vector<int>{0});
    banner->setBannerState(0);
    RunLoop::Main().RunFor(400);
    EXPECT_FALSE(banner->rightBtn()->hidden());
    EXPECT_EQ(banner->rightBtn()->alpha(), 1);
    Swipe(250, 100);
    EXPECT_EQ(banner->currentIndex(), 1);
    // Other states are ignored.
    banner->setBannerState(7);
    EXPECT_EQ(banner->bannerState(), 0);
}

}  // namespace
