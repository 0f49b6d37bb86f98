// Engine messages through the guidance page's dispatch into the model, over
// scripted record queues: leaving the route and re-planning, plan results,
// the start, the turn panel, junction views and direction boards, warning
// signs, the map refresh requests and the head-up display's direction;
// the junction panel over generated direction boards.
#include "app/guide/QNaviViewControllerDelegate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/common/RecordingStat_test.h"
#include "app/guide/GuideFixture_test.h"
#include "app/navigation/QNaviExpandRoadView.h"
#include "app/navigation/QNaviGridMapDataProvider.h"
#include "app/navigation/QNaviTipsPanels.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/JunctionPackageWriter.h"

namespace {

using guide_test::GuideTest;
using tamor_platform::PlistValue;
using tamor_test::PutUnits;

class MessageTest : public GuideTest {
protected:
    void SetUp() override {
        GuideTest::SetUp();
        QNaviMobStat::setDefaultStat(&stat);
    }
    void TearDown() override {
        QNaviMobStat::setDefaultStat(nullptr);
        GuideTest::TearDown();
    }
    void Msg(int id, int w = 0) { delegate.onMsgProc(id, w, 0); }
    std::vector<std::string> Toasts() {
        std::vector<std::string> out;
        for (const auto& e : qnavi::NaviTKAlertCenter::defaultCenter()->alerts()) out.push_back(e.message);
        return out;
    }
    static PlistValue::Array Tips() { return G().arrayValueForKey(kQNaviExtendTipsArray, {}); }
    static double Progress(const PlistValue& tip) { return tip.dictionaryValue().at("progress").realValue(); }
    static int TypeOf(const PlistValue& tip) {
        return static_cast<int>(tip.dictionaryValue().at("type").integerValue());
    }
    void Sign(int action, int type, int start, int rest, int speed = 0) {
        navi::_NE_AssistantMap_MessageContent_t r{};
        r.action = action;
        r.signKind = type;
        PutUnits(r.icon, 32, "sign" + std::to_string(type));
        r.remainingDist = start;
        r.refValue = rest;
        r.signValue = speed;
        logic.assistantMaps.push_back(r);
        Msg(4103 + action);
    }
    void Junction(bool board, int action, const char* base, const char* arrow, int length, int rest) {
        navi::_NE_RasterExpandMap_MessageContent_t r{};
        r.action = action;
        PutUnits(r.names[0], 32, base);
        PutUnits(r.names[1], 32, arrow);
        r.remainingDist = length;
        r.refValue = rest;
        (board ? logic.directBoards : logic.expandMaps).push_back(r);
        Msg((board ? 4108 : 4100) + action);
    }

    QNaviViewControllerDelegate delegate;
    tamor_test::RecordingStat stat;
};

TEST_F(MessageTest, LeavingTheRouteAndTheReplansEnd) {
    Start(6);
    Msg(4098, 2);
    EXPECT_EQ(model->status(), 1);
    EXPECT_TRUE(model->recalculate());
    EXPECT_EQ(Str(kQNaviMbNoticeText), "重新算路中...");
    EXPECT_EQ(Str(kQNaviMbNoticeCloseHidden), "0");
    // w 4 changes nothing.
    writes.clear();
    Msg(4098, 4);
    EXPECT_TRUE(writes.empty());
    // The end of the re-plan: the result line, then the stored following state.
    std::vector<std::pair<int, int>> seen;
    model->statusObserver = [&](int from, int to) { seen.emplace_back(from, to); };
    Msg(4098, 3);
    EXPECT_EQ(Str(kQNaviMbNoticeText), "偏航规划成功");
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 2}, {2, 6}}));
    // Arrival: the tip and the count-down alert.
    Msg(4098, 5);
    EXPECT_EQ(model->status(), 0);
    EXPECT_EQ(Str(kQNaviNoticeText), "已到达目的地");
    ASSERT_TRUE(tamor_platform::AlertView::Current());
    EXPECT_EQ(tamor_platform::AlertView::Current()->tag(), 0);
}

TEST_F(MessageTest, TheReplanEndChoosesTheFollowingState) {
    // "q_navi_last_status" (0: none), "q_navi_status_before_viewall", state after
    const struct {
        int last, before, after;
    } cases[] = {{3, 6, 3}, {5, 6, 5}, {6, 5, 6}, {0, 5, 6}, {4, 5, 5}, {4, 6, 6}};
    for (const auto& c : cases) {
        QNaviModel::releaseInstance();
        model = QNaviModel::getInstance();
        Start(1);
        G().removeValueForKey(kQNaviLastStatus);
        if (c.last) G().setValue(PlistValue::Integer(c.last), kQNaviLastStatus);
        G().setValue(PlistValue::Integer(c.before), kQNaviStatusBeforeViewAll);
        Msg(4098, 3);
        EXPECT_EQ(model->status(), c.after) << c.last << " " << c.before;
    }
}

TEST_F(MessageTest, PlanResults) {
    // A failed first plan with the page on top: the toast, the exit 1 s later.
    logic.routePlanResult.status = 5;
    Start(1);
    Msg(4099);
    EXPECT_EQ(Toasts(), std::vector<std::string>{"路径规划失败"});
    EXPECT_EQ(Str(kQNaviMbNoticeHidden), "1");
    Wait(900);
    EXPECT_EQ(StackNames().back(), "QNaviViewController");
    Wait(200);
    EXPECT_EQ(StackNames(), (std::vector<std::string>{"QHomeViewController"}));
}

TEST_F(MessageTest, MissingDataAndReplanResults) {
    Start(1);
    // Missing data: the route-plan proxy's business.
    logic.routePlanResult.status = 0x80000010u;
    writes.clear();
    Msg(4099);
    EXPECT_TRUE(writes.empty());
    // A re-plan's success is counted; the re-plan end moves on.
    logic.routePlanResult.status = 0;
    logic.routePlanResult.async = 1;
    Msg(4099);
    EXPECT_EQ(stat.events, std::vector<std::string>{"1875"});
    EXPECT_EQ(model->status(), 1);
    // A first plan's success: Ready.
    logic.routePlanResult.async = 0;
    Msg(4099);
    EXPECT_EQ(model->status(), 2);
}

TEST_F(MessageTest, AFailedReplanEndsGuidanceEvenUnderAnotherPage) {
    model->setType(1);
    Start(6);
    Cover();
    logic.routePlanResult.status = 5;
    logic.routePlanResult.async = 1;
    Msg(4099);
    EXPECT_EQ(Toasts(), std::vector<std::string>{"偏航规划失败"});
    EXPECT_EQ(stat.events, std::vector<std::string>{"1876"});
    Wait(1100);
    // A simulation leaves one page.
    EXPECT_EQ(StackNames().back(), "QNaviViewController");
    // A failed first plan under another page only takes the notice down.
    qnavi::NaviTKAlertCenter::defaultCenter()->reset();
    Cover();
    logic.routePlanResult.async = 0;
    Msg(4099);
    EXPECT_TRUE(Toasts().empty());
    Wait(1100);
    EXPECT_EQ(StackNames().back(), "QSettingViewController");
}

TEST_F(MessageTest, TheStartFollowsTheCarAThirdOfASecondLater) {
    // "q_navi_last_status" (0: none), type, following state
    const struct { int last, type, after; } cases[] = {{3, 1, 6}, {5, 1, 5}, {6, 0, 6}, {0, 0, 6}};
    for (const auto& c : cases) {
        QNaviModel::releaseInstance();
        model = QNaviModel::getInstance();
        G().removeValueForKey(kQNaviLastStatus);
        if (c.last) G().setValue(PlistValue::Integer(c.last), kQNaviLastStatus);
        model->reset(c.type);
        logic.ClearLog();
        Msg(4115, 3);
        EXPECT_EQ(logic.Count("guidanceStartRouteGuide"), 0);
        Msg(4115, 4);
        EXPECT_EQ(logic.Count("guidanceStartRouteGuide"), 1);
        // A simulation at speed 2 speeds the demo up once, in locate mode 2.
        EXPECT_EQ(logic.Count("guidanceChangeDemoSpeed 20"), c.type == 1 ? 1 : 0);
        EXPECT_EQ(logic.LogOf("guidanceSetLocateMode"),
                  std::vector<std::string>{"guidanceSetLocateMode " + std::to_string(c.type == 1 ? 2 : 1)});
        Wait(250);
        EXPECT_EQ(model->status(), 2);
        Wait(100);
        EXPECT_EQ(model->status(), c.after) << c.last;
    }
}

TEST_F(MessageTest, TheTurnPanelByKind) {
    const std::vector<std::string> shortList = {
        "[QNaviTurnAroundIconView,QNaviNextRoadNameView,QNaviRemainDistTimeView,QNaviHeadUpDisplayView,QNaviARView]"};
    const std::string longList =
        "[QNaviTurnAroundIconView,QNaviNextRoadNameView,QNaviRemainDistTimeView,QNaviHeadUpDisplayView,QNaviARView,"
        "QNaviExtendTipsView,QNaviNoticeTipsView,QNaviRoadConditionView,QNaviNetworkView,QNaviCompassAdapterView]";
    // kind, announcement distance, remaining, REST, START, hidden after, refresh list
    const struct {
        int kind, start, rest, restKey, startKey;
        bool hidden;
        bool longRefresh;
    } cases[] = {
        {1, 300, 280, 300, 300, false, true},
        {2, 300, 120, 120, 300, false, false},
        {2, 0, 5, 5, 1, false, false},  // the announcement distance is at least 1
        {3, 0, 0, 5, 1, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        navi::_NE_SimpleMap_MessageContent_t r{};
        r.action = c.kind;
        r.remainingDist = c.start;
        r.refValue = c.rest;
        PutUnits(r.picture, 32, "turn_left");
        PutUnits(r.text, 32, "长安街");
        logic.simpleMaps.push_back(r);
        refreshes.clear();
        Msg(4100);
        EXPECT_EQ(Int(kQNaviTurnRestDistance, -1), c.restKey);
        EXPECT_EQ(Int(kQNaviTurnStartDistance, -1), c.startKey);
        EXPECT_EQ(Bool(kQNaviTurnHidden, !c.hidden), c.hidden);
        EXPECT_EQ(Bool(kQNaviTurnProgressHidden, !c.hidden), c.hidden);
        EXPECT_EQ(Str(kQNaviTurnTitle), "长安街");
        EXPECT_EQ(Str(kQNaviTurnIcon), "turn_left");
        EXPECT_EQ(refreshes, c.longRefresh ? std::vector<std::string>{longList} : shortList);
    }
    // 4112 and 4113 read the same queue; an empty queue changes nothing.
    writes.clear();
    refreshes.clear();
    Msg(4113);
    Msg(4112);
    EXPECT_TRUE(writes.empty());
    EXPECT_TRUE(refreshes.empty());
    EXPECT_EQ(logic.Count("guidanceGetSimpleMapInfo"), 6);
}

TEST_F(MessageTest, JunctionViewsAndDirectionBoards) {
    // A picture shown.
    Junction(false, 1, "bg1", "arrow1", 200, 180);
    EXPECT_EQ(Str(kQNaviExpandHidden), "0");
    EXPECT_FALSE(Bool(kQNaviExpandDirectBoard, true));
    EXPECT_EQ(Int(kQNaviExpandMaxProcess, 0), 200);
    EXPECT_EQ(Int(kQNaviExpandDistance, 0), 180);
    EXPECT_EQ(Int(kQNaviExpandProcessValue, -1), 0);
    EXPECT_EQ(Str(kQNaviExpandBaseId), "bg1");
    // An update: the distance covered.
    Junction(false, 2, "bg1", "arrow1", 200, 50);
    EXPECT_EQ(Int(kQNaviExpandProcessValue, -1), 150);
    // A board over the shown picture: the old one goes first, then the board.
    writes.clear();
    refreshes.clear();
    Junction(true, 1, "board", "arrow2", 300, 300);
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[0], kQNaviExpandSetToHidden);
    EXPECT_EQ(refreshes, (std::vector<std::string>{"[QNaviExpandRoadView]", "[QNaviExpandRoadView]"}));
    EXPECT_TRUE(Bool(kQNaviExpandDirectBoard, false));
    EXPECT_FALSE(Bool(kQNaviExpandSetToHidden, true));
    // Hidden: it goes.
    Junction(true, 3, "board", "arrow2", 0, 0);
    EXPECT_EQ(Str(kQNaviExpandHidden), "1");
    EXPECT_TRUE(Bool(kQNaviExpandSetToHidden, false));
    // An update while hidden changes nothing, not even the distance.
    writes.clear();
    Junction(false, 2, "bg1", "arrow1", 200, 10);
    EXPECT_TRUE(writes.empty());
    // An empty picture id: ignored whatever the kind.
    Junction(false, 1, "", "arrow1", 200, 10);
    Junction(false, 3, "bg1", "", 0, 0);
    EXPECT_TRUE(writes.empty());
    // Under another page a show sets the picture but does not show it.
    Cover();
    Junction(false, 1, "bg9", "arrow9", 100, 100);
    EXPECT_EQ(Str(kQNaviExpandBaseId), "bg9");
    EXPECT_EQ(Str(kQNaviExpandHidden), "1");
}

TEST_F(MessageTest, WarningSigns) {
    Sign(1, 5, 300, 250);
    ASSERT_EQ(Tips().size(), 1u);
    EXPECT_DOUBLE_EQ(Progress(Tips()[0]), 0.16);
    EXPECT_FALSE(Bool(kQNaviExtendTipsHidden, true));
    Sign(2, 5, 300, 100);
    EXPECT_FLOAT_EQ(static_cast<float>(Progress(Tips()[0])), 0.6666667f);
    EXPECT_TRUE(Tips()[0].dictionaryValue().at("isUpdate").booleanValue());
    // The same type again moves to the end; a fourth new type drops the oldest.
    Sign(1, 6, 100, 100);
    Sign(1, 5, 400, 500);  // still farther than announced: 0
    Sign(1, 8, 500, 400, 60);
    std::vector<int> types;
    for (const auto& t : Tips()) types.push_back(TypeOf(t));
    EXPECT_EQ(types, (std::vector<int>{6, 5, 8}));
    EXPECT_DOUBLE_EQ(Progress(Tips()[1]), 0);
    EXPECT_EQ(Tips()[2].dictionaryValue().at("speed").integerValue(), 60);
    EXPECT_EQ(Tips()[0].dictionaryValue().at("speed").integerValue(), -1);
    Sign(1, 9, 100, 50);
    types.clear();
    for (const auto& t : Tips()) types.push_back(TypeOf(t));
    EXPECT_EQ(types, (std::vector<int>{5, 8, 9}));
    // Announced at 0: no progress, on show as on update.
    Sign(1, 3, 0, 0);
    Sign(2, 3, 0, 0);
    EXPECT_DOUBLE_EQ(Progress(Tips().back()), 0);
    // An update of a type not listed: nothing.
    writes.clear();
    Sign(2, 7, 100, 50);
    EXPECT_TRUE(writes.empty());
    // Hidden: removed, the rest marked not updated.
    Sign(2, 9, 100, 20);
    Sign(3, 8, 0, 0);
    types.clear();
    for (const auto& t : Tips()) {
        types.push_back(TypeOf(t));
        EXPECT_FALSE(t.dictionaryValue().at("isUpdate").booleanValue());
    }
    EXPECT_EQ(types, (std::vector<int>{9, 3}));
}

TEST_F(MessageTest, MapRefreshRequestsByStateAndPage) {
    logic.hasCarPos = true;
    logic.carPos = {116.4, 39.9};
    logic.carDirection = 90;
    // w, state, on top, calls made ("mapAnimateToMapStatus", "mapSetMapStatus", layers)
    const struct {
        int w, state;
        bool top;
        int animate, set, layers;
    } cases[] = {
        {0, 6, true, 1, 0, 0}, {0, 4, true, 0, 0, 0},  {0, 5, false, 0, 0, 0}, {1, 5, true, 0, 1, 0},
        {1, 3, true, 0, 0, 0}, {2, 6, true, 0, 0, 0},  // guide state 0: the engine shows the whole route first
        {3, 6, true, 0, 1, 2}, {3, 4, true, 0, 0, 2},  {3, 6, false, 0, 0, 2}, {4, 6, false, 0, 0, 2},
        {9, 2, true, 0, 0, 2}, {10, 6, true, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " " + std::to_string(c.state) + " " + std::to_string(c.top));
        QNaviModel::releaseInstance();
        model = QNaviModel::getInstance();
        Start(c.state);
        if (!c.top) Cover();
        Msg(7001, c.w);
        EXPECT_EQ(logic.Count("mapAnimateToMapStatus 300"), c.animate);
        EXPECT_EQ(logic.Count("mapSetMapStatus"), c.set);
        EXPECT_EQ(logic.Count("mapUpdateLayer 8") + logic.Count("mapUpdateLayer 15"), c.layers);
        if (c.w == 2) EXPECT_EQ(logic.Count("guidanceViewAllRoute"), 1);
        if (!c.top) nav()->Pop(false);
    }
}

TEST_F(MessageTest, TheHeadUpDirectionIsWrittenOnlyWhenItChanges) {
    // heading, direction stored, written
    const struct {
        double heading;
        int direction;
        bool written;
    } cases[] = {{0, 0, true}, {10, 0, false}, {50, 1, true}, {60, 1, false}, {350, 0, true}, {-100, 6, true}};
    for (const auto& c : cases) {
        logic.carDirection = c.heading;
        writes.clear();
        Msg(7001, 3);
        EXPECT_EQ(Int(kQNaviHudCarDirection, -9), c.direction) << c.heading;
        EXPECT_EQ(!writes.empty(), c.written) << c.heading;
    }
}

TEST_F(MessageTest, RemainingRouteRoadNameAndGpsLoss) {
    logic.remain = {0, 1234, 567};
    Msg(4107);
    EXPECT_EQ(Int(kQNaviRemainDistance, 0), 1234);
    EXPECT_EQ(Int(kQNaviRemainTime, 0), 567);
    logic.roadName = "西二环";
    Msg(4108);
    EXPECT_EQ(Str(kQNaviCurrentAddress), "西二环");
    EXPECT_EQ(refreshes, (std::vector<std::string>{"[QNaviRemainDistTimeView]", "[QNaviBottomView]"}));
    // Real guidance: lost shows the tip for 20 s, a fix before takes it down.
    Msg(4116, 0);
    EXPECT_EQ(Str(kQNaviNoticeText), kQNaviGpsAcquiringText);
    EXPECT_FALSE(Bool(kQNaviNoticeHidden, true));
    Wait(5000);
    Msg(4116, 1);
    EXPECT_TRUE(Bool(kQNaviNoticeHidden, false));
    Msg(4116, 0);
    Wait(19000);
    EXPECT_FALSE(Bool(kQNaviNoticeHidden, true));
    Wait(1100);
    EXPECT_TRUE(Bool(kQNaviNoticeHidden, false));
}

// Junction pictures end to end: the show, update and hide records through
// the dispatch and the model into the junction panel, which reads the
// generated direction boards from the Documents folder.
class JunctionTest : public MessageTest {
protected:
    JunctionTest() : docs_("TAMOR_DOCUMENTS", dir_.path().c_str()) {}
    void SetUp() override {
        MessageTest::SetUp();
        QNaviGridMapDataProvider::releaseInstance();
        // District 7's boards: two exits sharing one arrow.
        std::string why;
        ASSERT_TRUE(tamor_datagen::WriteJunctionPictures(
            dir_.path() + "/navi", {{"7", {{"EXIT 12", "EXIT"}, {"EXIT 3", "EXIT"}}}}, nullptr, &why))
            << why;
        junction = tamor_platform::View::Make<QNaviExpandRoadView>();
        junction->setDelegate(&delegate);
        notice = tamor_platform::View::Make<QNaviNoticeTipsView>();
        model->setStatus(6);
    }
    void TearDown() override {
        junction->setDelegate(nullptr);
        QNaviGridMapDataProvider::releaseInstance();
        MessageTest::TearDown();
    }
    tamor_test::TempDir dir_;
    tamor_test::ScopedEnv docs_;
    std::shared_ptr<QNaviExpandRoadView> junction;
    std::shared_ptr<QNaviNoticeTipsView> notice;
};

TEST_F(JunctionTest, ShowUpdateReplaceAndHideOfADirectionBoard) {
    Junction(true, 1, "7&EXIT 12", "7&EXIT", 400, 400);
    ASSERT_FALSE(junction->hidden());
    EXPECT_EQ(junction->strBaseID(), "7&EXIT 12");
    // A 4 : 3 board on 320 x 480: 240 wide, 180 high (also the cap).
    EXPECT_EQ(junction->height(), 240);
    EXPECT_EQ(junction->baseImgView()->frame(), tamor_platform::Rect(40, 30, 240, 180));
    EXPECT_EQ(junction->distLabel()->text(), "400米");
    // 100 m covered of 400.
    Junction(true, 2, "7&EXIT 12", "7&EXIT", 0, 300);
    EXPECT_EQ(junction->distLabel()->text(), "300米");
    EXPECT_EQ(junction->processView()->frame().width(), 80);
    // The next exit's board while this one shows: it takes over at once.
    Junction(true, 1, "7&EXIT 3", "7&EXIT", 200, 200);
    EXPECT_FALSE(junction->hidden());
    EXPECT_EQ(junction->strBaseID(), "7&EXIT 3");
    EXPECT_EQ(junction->distLabel()->text(), "200米");
    EXPECT_EQ(junction->processView()->frame().width(), 0);
    // The hide record slides it away.
    Junction(true, 3, "7&EXIT 3", "7&EXIT", 0, 0);
    EXPECT_TRUE(junction->hidden());
    EXPECT_TRUE(junction->HasAnimation("hideExpandRoadView"));
    EXPECT_TRUE(Bool(kQNaviExpandHidden, false));
}

TEST_F(JunctionTest, AMissingBoardLeavesThePanelHiddenAndTheStoreSaysSo) {
    Junction(true, 1, "7&EXIT 99", "7&EXIT", 400, 400);
    EXPECT_TRUE(junction->hidden());
    EXPECT_TRUE(Bool(kQNaviExpandHidden, false));
    Junction(true, 1, "8&EXIT 12", "8&EXIT", 400, 400);
    EXPECT_TRUE(junction->hidden());
    // An update of a picture that never showed changes nothing.
    Junction(true, 2, "8&EXIT 12", "8&EXIT", 0, 100);
    EXPECT_TRUE(junction->hidden());
}

TEST_F(JunctionTest, ANoticeTipTakesTheBoardAway) {
    Junction(true, 1, "7&EXIT 12", "7&EXIT", 400, 400);
    ASSERT_FALSE(junction->hidden());
    G().setValue(PlistValue(std::string("0")), kQNaviNoticeHidden);
    G().setValue(PlistValue(std::string("GPS信号弱")), kQNaviNoticeText);
    model->refreshOne("QNaviNoticeTipsView");
    EXPECT_FALSE(notice->hidden());
    EXPECT_TRUE(junction->hidden());
    EXPECT_TRUE(junction->HasAnimation("hideExpandRoadView"));
}

}  // namespace
