// Junction pictures end to end: the engine's show, update and hide records
// through the page's dispatch and the guidance model into the junction
// panel, which reads the generated direction boards from the Documents
// folder; a notice tip takes the picture away.
#include <gtest/gtest.h>

#include <string>

#include "app/guide/GuideFixture_test.h"
#include "app/guide/QNaviViewControllerDelegate.h"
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

class JunctionTest : public GuideTest {
protected:
    JunctionTest() : docs_("TAMOR_DOCUMENTS", dir_.path().c_str()) {}
    void SetUp() override {
        GuideTest::SetUp();
        QNaviGridMapDataProvider::releaseInstance();
        // District 7's boards: two exits sharing one arrow.
        std::string why;
        ASSERT_TRUE(tamor_datagen::WriteJunctionPictures(dir_.path() + "/navi",
                                                         {{"7", {{"EXIT 12", "EXIT"}, {"EXIT 3", "EXIT"}}}},
                                                         nullptr, &why))
            << why;
        junction = tamor_platform::View::Make<QNaviExpandRoadView>();
        junction->setDelegate(&delegate);
        notice = tamor_platform::View::Make<QNaviNoticeTipsView>();
        model->setStatus(6);
    }
    void TearDown() override {
        junction->setDelegate(nullptr);
        QNaviGridMapDataProvider::releaseInstance();
        GuideTest::TearDown();
    }
    void Board(int action, const char* base, const char* arrow, int length, int rest) {
        navi::_NE_RasterExpandMap_MessageContent_t r{};
        r.action = action;
        PutUnits(r.names[0], 32, base);
        PutUnits(r.names[1], 32, arrow);
        r.remainingDist = length;
        r.refValue = rest;
        logic.directBoards.push_back(r);
        delegate.onMsgProc(4108 + action, 0, 0);
    }

    tamor_test::TempDir dir_;
    tamor_test::ScopedEnv docs_;
    QNaviViewControllerDelegate delegate;
    std::shared_ptr<QNaviExpandRoadView> junction;
    std::shared_ptr<QNaviNoticeTipsView> notice;
};

TEST_F(JunctionTest, ShowUpdateReplaceAndHideOfADirectionBoard) {
    Board(1, "7&EXIT 12", "7&EXIT", 400, 400);
    ASSERT_FALSE(junction->hidden());
    EXPECT_EQ(junction->strBaseID(), "7&EXIT 12");
    // A 4 : 3 board on 320 x 480: 240 wide, 180 high (also the cap).
    EXPECT_EQ(junction->height(), 240);
    EXPECT_EQ(junction->baseImgView()->frame(), tamor_platform::Rect(40, 30, 240, 180));
    EXPECT_EQ(junction->distLabel()->text(), "400米");
    // 100 m covered of 400.
    Board(2, "7&EXIT 12", "7&EXIT", 0, 300);
    EXPECT_EQ(junction->distLabel()->text(), "300米");
    EXPECT_EQ(junction->processView()->frame().width(), 80);
    // The next exit's board while this one shows: it takes over at once.
    Board(1, "7&EXIT 3", "7&EXIT", 200, 200);
    EXPECT_FALSE(junction->hidden());
    EXPECT_EQ(junction->strBaseID(), "7&EXIT 3");
    EXPECT_EQ(junction->distLabel()->text(), "200米");
    EXPECT_EQ(junction->processView()->frame().width(), 0);
    // The hide record slides it away.
    Board(3, "7&EXIT 3", "7&EXIT", 0, 0);
    EXPECT_TRUE(junction->hidden());
    EXPECT_TRUE(junction->HasAnimation("hideExpandRoadView"));
    EXPECT_TRUE(Bool(kQNaviExpandHidden, false));
}

TEST_F(JunctionTest, AMissingBoardLeavesThePanelHiddenAndTheStoreSaysSo) {
    Board(1, "7&EXIT 99", "7&EXIT", 400, 400);
    EXPECT_TRUE(junction->hidden());
    EXPECT_TRUE(Bool(kQNaviExpandHidden, false));
    Board(1, "8&EXIT 12", "8&EXIT", 400, 400);
    EXPECT_TRUE(junction->hidden());
    // An update of a picture that never showed changes nothing.
    Board(2, "8&EXIT 12", "8&EXIT", 0, 100);
    EXPECT_TRUE(junction->hidden());
}

TEST_F(JunctionTest, ANoticeTipTakesTheBoardAway) {
    Board(1, "7&EXIT 12", "7&EXIT", 400, 400);
    ASSERT_FALSE(junction->hidden());
    G().setValue(PlistValue(std::string("0")), kQNaviNoticeHidden);
    G().setValue(PlistValue(std::string("GPS信号弱")), kQNaviNoticeText);
    model->refreshOne("QNaviNoticeTipsView");
    EXPECT_FALSE(notice->hidden());
    EXPECT_TRUE(junction->hidden());
    EXPECT_TRUE(junction->HasAnimation("hideExpandRoadView"));
}

}  // namespace
