#include "app/voice/ASROrder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/search/QPoiHistoryManager.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"

namespace {

std::shared_ptr<QMSearchPoiInfo> Place(const std::string& name) {
    auto p = std::make_shared<QMSearchPoiInfo>();
    p->strName = name;
    p->guidePoint = std::make_shared<QMSearchPoint>(11639000, 3990000);
    return p;
}

std::shared_ptr<ASROrder> Order(int action, int target, const std::vector<std::string>& names = {}) {
    auto o = std::make_shared<ASROrder>();
    o->setAction(action);
    o->setTarget(target);
    if (!names.empty()) o->setTargetNamesList(names);
    return o;
}

class ASROrderTest : public ::testing::Test {
protected:
    void storeHome() { QPoiHistoryManager::setHomePoiInfo(Place("家")); }
    void storeOffice() { QPoiHistoryManager::setOfficePoiInfo(Place("公司")); }
    tamor_test::TempDir dir;
    tamor_test::ScopedEnv docs{"TAMOR_DOCUMENTS", dir.path().c_str()};
};

TEST_F(ASROrderTest, FreshOrderAndItsFields) {
    ASROrder o;
    EXPECT_EQ(o.action(), 0);
    EXPECT_EQ(o.target(), 0);
    EXPECT_EQ(o.targetName(), std::nullopt);
    EXPECT_EQ(o.targetPOI(), nullptr);
    EXPECT_EQ(o.userInfo()->count(), 0u);
    o.setTargetNamesList({});
    EXPECT_EQ(o.targetName(), std::nullopt);
    o.setTargetNamesList({"北京站", "北京南站"});
    EXPECT_EQ(o.targetName(), "北京站");
    EXPECT_EQ(o.targetNamesList(), (std::vector<std::string>{"北京站", "北京南站"}));
    auto poi = Place("x");
    o.setTargetPOI(poi);
    EXPECT_EQ(o.targetPOI(), poi);
    o.setTargetPOI(nullptr);
    EXPECT_EQ(o.targetPOI(), nullptr);
}

TEST_F(ASROrderTest, HomeAndOfficeTargetsTakeTheStoredAddress) {
    EXPECT_EQ(Order(1, 2)->targetPOI(), nullptr);
    storeHome();
    storeOffice();
    EXPECT_EQ(Order(1, 2)->targetPOI()->strName, "家");
    EXPECT_EQ(Order(1, 3)->targetPOI()->strName, "公司");
    EXPECT_EQ(Order(1, 1)->targetPOI(), nullptr);
    // A place already set stays.
    ASROrder o;
    o.setTargetPOI(Place("别处"));
    o.setTarget(2);
    EXPECT_EQ(o.targetPOI()->strName, "别处");
}

TEST_F(ASROrderTest, Validity) {
    storeHome();
    struct Case {
        int action, target;
        std::vector<std::string> names;
        bool valid;
    };
    // action | target | names | valid
    const Case cases[] = {
        {0, 0, {}, false},      {0, 1, {"北京"}, false}, {0, 2, {}, false},  // no command
        {5, 0, {}, true},       {1, 0, {}, false},       {2, 0, {}, false},  // no target: cancel only
        {3, 0, {}, false},      {4, 0, {}, false},       {5, 1, {}, false},  //
        {1, 1, {"北京"}, true}, {1, 1, {}, false},       {2, 1, {"故宫"}, true},
        {1, 2, {}, true},                                                         // stored home, no name
        {4, 2, {}, false},                                                        // setting the address needs a name
        {4, 2, {"新家"}, true}, {1, 3, {}, false},       {1, 3, {"公司"}, true},  // no stored office
    };
    for (const Case& c : cases)
        EXPECT_EQ(Order(c.action, c.target, c.names)->isValid(), c.valid)
            << "action " << c.action << " target " << c.target << " names " << c.names.size();
}

TEST_F(ASROrderTest, MergingTheSecondStep) {
    // Names replace names; the first step keeps its action.
    auto pending = Order(2, 1, {"天安门"});
    auto second = Order(2, 1, {"故宫", "故宫博物院"});
    second->setAction(3);
    pending->mergeTarget(*second);
    EXPECT_EQ(pending->action(), 2);
    EXPECT_EQ(pending->target(), 1);
    EXPECT_EQ(pending->targetNamesList(), (std::vector<std::string>{"故宫", "故宫博物院"}));
    EXPECT_EQ(pending->userInfo(), second->userInfo());  // the same dictionary

    // A cancel as the second step cancels whatever was pending.
    for (int action : {1, 2, 3, 4}) {
        auto p = Order(action, 0);
        p->mergeTarget(*Order(5, 0));
        EXPECT_EQ(p->action(), 5);
        EXPECT_EQ(p->target(), 0);
        EXPECT_TRUE(p->isValid());
    }

    // Navigate home without a stored address: invalid, then a named place
    // merges into a home target with that name.
    auto home = Order(1, 2);
    EXPECT_FALSE(home->isValid());
    home->mergeTarget(*Order(2, 1, {"回龙观"}));
    EXPECT_EQ(home->action(), 1);
    EXPECT_EQ(home->target(), 2);
    EXPECT_EQ(home->targetName(), "回龙观");
    EXPECT_TRUE(home->isValid());

    // A pending order without a target takes home from the second step,
    // with and without a stored address.
    auto noTarget = Order(1, 0);
    noTarget->mergeTarget(*Order(0, 2));
    EXPECT_EQ(noTarget->target(), 2);
    EXPECT_FALSE(noTarget->isValid());
    storeHome();
    noTarget = Order(1, 0);
    noTarget->mergeTarget(*Order(0, 2));
    EXPECT_EQ(noTarget->target(), 2);
    EXPECT_EQ(noTarget->targetPOI()->strName, "家");
    EXPECT_TRUE(noTarget->isValid());

    // A second step without a target leaves the target alone.
    auto keep = Order(1, 1, {"北京"});
    keep->mergeTarget(*Order(0, 0));
    EXPECT_EQ(keep->target(), 1);
    EXPECT_EQ(keep->targetName(), std::nullopt);
}

}  // namespace
