/*
 * Tests which planner the storeroom asks, in what order, and whose answer reaches the caller. Two
 * scripted factories replace the real ones; they write their calls to a shared list and stamp
 * their result records with a marker. Requests enter through CRoutePlanIF, so its forwarding is
 * exercised too. The fixture stores a trip with two preferences in both factories and then empties
 * the list, so each test sees only its own calls.
 */
#include "engine/guidance/route_plan/RoutePlanStoreroom.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/guidance/route_plan/RoutePlanIF.h"
#include "engine/guidance/route_plan/offline/RouteFactoryOffline.h"
#include "engine/guidance/util/NaviMem.h"

namespace navi {
namespace {

// What the stand-in planners were asked, in order ("on:CalcRoute", ...).
std::vector<std::string>* g_calls = nullptr;
void Note(const char* who, const char* what) {
    if (g_calls) g_calls->push_back(std::string(who) + ":" + what);
}

// Behaviour shared by both stand-ins: configurable results, and results
// records that say who wrote them.
struct Script {
    // The values of 1 let each step succeed, so a test sets only the result it wants to differ.
    int calc = 1;
    int setStart = 1;
    int setMode = 1;
    int district = 1;
    uint32_t marker = 0;
};

class OnlineStandIn : public CRouteFactory {
public:
    Script s;
    int CalcRoute(int, const _NE_CalcRouteTime_t&, _RP_RouteResult_t* results, uint32_t& count, int async) override {
        Note("on", "CalcRoute");
        // Writes one record per stored route without looking at the incoming count, so the
        // caller's array must be large enough for all of them.
        count = static_cast<uint32_t>(m_routeData.GetSize());
        for (uint32_t i = 0; i < count; ++i) {
            std::memset(&results[i], 0, sizeof(results[i]));
            results[i].calcMode = m_routeData[static_cast<int>(i)].route->GetCalcMode();
            results[i].status = s.marker;
            results[i].async = async;
        }
        return s.calc;
    }
    int SetCalcMode(uint32_t bits) override {
        Note("on", "SetCalcMode");
        // The base class takes the preferences even when the script reports another result, so a
        // scripted refusal here still changes what is stored.
        CRouteFactory::SetCalcMode(bits);
        return s.setMode;
    }
    int SetStartPos(const _NE_RouteNode_t& n) override {
        Note("on", "SetStartPos");
        // A scripted refusal skips the base class, so the earlier start position stays in place.
        return s.setStart == 1 ? CRouteFactory::SetStartPos(n) : s.setStart;
    }
    int CancelCalcRoute(int id) override {
        Note("on", "CancelCalcRoute");
        return CRouteFactory::CancelCalcRoute(id);
    }
    int SelectRoute(uint32_t bit) override {
        Note("on", "SelectRoute");
        return CRouteFactory::SelectRoute(bit);
    }
    int EnableRoadCondition(uint32_t, int) override { return 1; }
    int UpdateRoadCondition() override {
        Note("on", "UpdateRoadCondition");
        return 1;
    }
    int GetNearestRoadByPos(const _NE_Pos_t&, unsigned short*, int&) override { return 1; }
    int GetAbsLinkID(const _RP_AbsLinkIdx_t&, _RP_AbsLinkID_t&) override {
        Note("on", "GetAbsLinkID");
        // The same value the storeroom gives by itself in modes 2 and 4; only the call list shows
        // that this method was not reached.
        return 2;
    }
};

class OfflineStandIn : public CRouteFactoryOffline {
public:
    Script s;
    int CalcRoute(int, const _NE_CalcRouteTime_t&, _RP_RouteResult_t* results, uint32_t& count, int async) override {
        Note("off", "CalcRoute");
        count = static_cast<uint32_t>(m_routeData.GetSize());
        for (uint32_t i = 0; i < count; ++i) {
            std::memset(&results[i], 0, sizeof(results[i]));
            results[i].calcMode = m_routeData[static_cast<int>(i)].route->GetCalcMode();
            results[i].status = s.marker;
            results[i].async = async;
        }
        return s.calc;
    }
    int SetCalcMode(uint32_t bits) override {
        Note("off", "SetCalcMode");
        CRouteFactoryOffline::SetCalcMode(bits);
        return s.setMode;
    }
    int SetStartPos(const _NE_RouteNode_t& n) override {
        Note("off", "SetStartPos");
        return s.setStart == 1 ? CRouteFactory::SetStartPos(n) : s.setStart;
    }
    int CheckDistrictData(const _NE_Pos_t&, const _tamor_vi::CVArray<_NE_Pos_t>& dests, uint32_t* missing) override {
        Note("off", "CheckDistrictData");
        // Kept so that a test can see how many destinations were handed over.
        lastDestCount = dests.GetSize();
        // Marks one slot only, so a test can check that its neighbours stay 0.
        if (s.district == 0 && missing) missing[5] = 1;
        return s.district;
    }
    int CancelCalcRoute(int id) override {
        Note("off", "CancelCalcRoute");
        return CRouteFactory::CancelCalcRoute(id);
    }
    int SelectRoute(uint32_t bit) override {
        Note("off", "SelectRoute");
        return CRouteFactory::SelectRoute(bit);
    }
    int UpdateRoadCondition() override {
        Note("off", "UpdateRoadCondition");
        return 1;
    }
    int GetAbsLinkID(const _RP_AbsLinkIdx_t&, _RP_AbsLinkID_t&) override {
        Note("off", "GetAbsLinkID");
        return 1;
    }
    int lastDestCount = -1;
};

_NE_RouteNode_t StoreroomPosNode(double x, double y) {
    _NE_RouteNode_t n;
    // Clears the fields that are not set below.
    std::memset(&n, 0, sizeof(n));
    n.type = 1;
    n.wayPos.pos = _NE_Pos_t{x, y};
    return n;
}

class StoreroomTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls = &calls_;
        online_ = NNew(OnlineStandIn, 1);
        offline_ = NNew(OfflineStandIn, 1);
        online_->s.marker = 0x111;
        offline_->s.marker = 0x222;
        plan_.GetStoreroom()->ReplaceFactories(online_, offline_);
        // Follows the replacement, because Init reaches only the factories held at that moment.
        plan_.Init(&cfg_);
        // Set after Init and still effective, since the storeroom reads the mode through its
        // pointer to cfg_. In mode 1 or 2 SetCalcMode would reach one factory only.
        cfg_.netMode = 3;  // the preferences reach both
        Trip(1 | 4);
        // Drops the calls that storing the trip has just made.
        calls_.clear();
    }
    // The list belongs to the fixture, so the global pointer must not outlive it.
    void TearDown() override { g_calls = nullptr; }

    void Trip(uint32_t modes) {
        plan_.SetCalcMode(modes);
        plan_.SetStartPos(StoreroomPosNode(116.3, 39.9));
        CRouteNodeArray dests;
        _NE_RouteNode_t via = StoreroomPosNode(116.31, 39.9), dest = StoreroomPosNode(116.32, 39.9);
        // The via point counts as a destination, so the trip has two of them.
        dests.Add(via);
        dests.Add(dest);
        plan_.SetDests(dests);
    }

    int Calc(uint32_t& count) {
        // Fills the records with a recognisable pattern: a status that nobody wrote reads
        // 0xABABABAB, which differs from both markers and from zero.
        std::memset(out_, 0xAB, sizeof(out_));
        return plan_.CalcRoute(5, time_, out_, count, 0);
    }

    std::vector<std::string> calls_;
    OnlineStandIn* online_ = nullptr;
    OfflineStandIn* offline_ = nullptr;
    // Declared before plan_ and therefore destroyed after it, so the storeroom's pointer into it
    // stays valid for the whole life of plan_.
    CRPConfig cfg_;
    CRoutePlanIF plan_;
    _NE_CalcRouteTime_t time_{1, 8, 0};
    _RP_RouteResult_t out_[5];
};

using Calls = std::vector<std::string>;

// The cases share one storeroom and run in order. The two unknown modes expect current 0 because
// the case before them fell back to the offline factory and a mode that is not served leaves
// m_current alone. In modes 1 and 2 a result of 2 is returned as it is, with no fallback.
TEST_F(StoreroomTest, CalculationByNetMode) {
    // what | net mode | off calc | on calc | district | result | calls | current | status
    struct Case {
        const char* what;
        int netMode;
        int offCalc, onCalc, district;
        int result;
        Calls calls;
        int current;
        uint32_t status;  // of record 0
    } cases[] = {
        {"offline only", 1, 2, 1, 1, 2, {"off:CalcRoute"}, 0, 0x222},
        {"online only", 2, 1, 2, 1, 2, {"on:CalcRoute"}, 1, 0x111},
        {"offline first", 3, 1, 1, 1, 1, {"off:CheckDistrictData", "off:CalcRoute"}, 0, 0x222},
        {"offline first, offline fails",
         3,
         9,
         1,
         1,
         1,
         {"off:CheckDistrictData", "off:CalcRoute", "on:CalcRoute"},
         1,
         0x111},
        {"online first", 4, 1, 1, 1, 1, {"on:CalcRoute"}, 1, 0x111},
        {"online first, online fails", 4, 1, 2, 1, 1, {"on:CalcRoute", "off:CalcRoute"}, 0, 0x222},
        {"no such mode", 0, 1, 1, 1, 0, {}, 0, 0xABABABAB},
        {"no such mode either", 5, 1, 1, 1, 0, {}, 0, 0xABABABAB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cfg_.netMode = c.netMode;
        offline_->s.calc = c.offCalc;
        online_->s.calc = c.onCalc;
        offline_->s.district = c.district;
        calls_.clear();
        // Set again for each case, because the calculation overwrites it with the number of
        // records.
        uint32_t count = 5;
        EXPECT_EQ(Calc(count), c.result);
        EXPECT_EQ(calls_, c.calls);
        EXPECT_EQ(plan_.GetStoreroom()->GetCurrentFactory(), c.current);
        EXPECT_EQ(out_[0].status, c.status);
    }
    // Counted by the last district check, which the fourth case made; the later cases do not run
    // one.
    EXPECT_EQ(offline_->lastDestCount, 2) << "the district check sees every destination";
}

TEST_F(StoreroomTest, OfflineFirstOutsideTheOfflineDataCalculatesNothing) {
    cfg_.netMode = 3;
    // The scripted 0 reports the trip as not covered, which must keep both planners from
    // calculating.
    offline_->s.district = 0;
    uint32_t count = 5;
    EXPECT_EQ(Calc(count), 0);
    EXPECT_EQ(calls_, (Calls{"off:CheckDistrictData"}));
    // One record per preference, saying which districts miss; the rest zero.
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(out_[0].calcMode, 1u);
    EXPECT_EQ(out_[1].calcMode, 4u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(out_[i].status, kRouteStatusMissingData);
        EXPECT_EQ(out_[i].missingDistricts[5], 1u);
        EXPECT_EQ(out_[i].missingDistricts[4], 0u);
    }
    // Zero and not the fill pattern: the whole array of 5 is cleared before its first two records
    // are written.
    EXPECT_EQ(out_[2].calcMode, 0u);
    EXPECT_EQ(out_[4].status, 0u);

    // A smaller array gets what fits, never more.
    count = 1;
    EXPECT_EQ(Calc(count), 0);
    EXPECT_EQ(count, 1u);
    // With a count of 1 only the first record may be touched, so the second still holds the
    // pattern although a second preference is set.
    EXPECT_EQ(out_[1].status, 0xABABABABu);
}

TEST_F(StoreroomTest, LaterRequestsGoToTheFactoryThatCalculated) {
    // Before any calculation: offline.
    plan_.CancelCalcRoute(1);
    EXPECT_EQ(calls_, (Calls{"off:CancelCalcRoute"}));

    cfg_.netMode = 3;
    // Any result but 1 makes mode 3 fall back, so the online factory is the one that calculated.
    offline_->s.calc = 9;
    uint32_t count = 5;
    Calc(count);
    calls_.clear();
    plan_.CancelCalcRoute(2);
    plan_.SelectRoute(4);
    plan_.UpdateRoadCondition();
    EXPECT_EQ(calls_, (Calls{"on:CancelCalcRoute", "on:SelectRoute", "on:UpdateRoadCondition"}));

    // A new mode takes effect with the next calculation only.
    EXPECT_EQ(plan_.SetNetMode(1), 1);
    EXPECT_EQ(cfg_.netMode, 1);
    calls_.clear();
    // The mode is already 1, but the last calculation was online, so this cancel still goes there.
    // The calculation after it moves m_current to the offline factory, which gets the next cancel.
    plan_.CancelCalcRoute(3);
    Calc(count);
    plan_.CancelCalcRoute(4);
    EXPECT_EQ(calls_, (Calls{"on:CancelCalcRoute", "off:CalcRoute", "off:CancelCalcRoute"}));
}

TEST_F(StoreroomTest, NetModeSettingAndModeQueries) {
    cfg_.netMode = 2;
    EXPECT_EQ(plan_.SetNetMode(0), 3);
    EXPECT_EQ(plan_.SetNetMode(5), 3);
    // Both refused values must leave the configuration as it was.
    EXPECT_EQ(cfg_.netMode, 2);
    // Indexed by the net mode, with one value outside the range at either end.
    const int offline[] = {0, 1, 0, 1, 0, 0};
    for (int mode = 0; mode <= 5; ++mode) {
        cfg_.netMode = mode;
        EXPECT_EQ(plan_.IsOfflineMode(), offline[mode]) << mode;
        calls_.clear();
        _RP_AbsLinkIdx_t idx{0, 0, 0};
        _RP_AbsLinkID_t id{};
        const int expect = mode == 1 || mode == 3 ? 1 : mode == 2 || mode == 4 ? 2 : 0;
        EXPECT_EQ(plan_.GetAbsLinkID(idx, id), expect) << mode;
        // The 2 expected for modes 2 and 4 comes from the storeroom itself, so no call is recorded
        // for them.
        EXPECT_EQ(calls_, mode == 1 || mode == 3 ? Calls{"off:GetAbsLinkID"} : Calls{}) << mode;
    }
}

TEST_F(StoreroomTest, BothFactoriesInTurn) {
    // The start goes to the online factory first; a refusal there ends it.
    online_->s.setStart = 2;
    EXPECT_EQ(plan_.SetStartPos(StoreroomPosNode(1, 2)), 2);
    EXPECT_EQ(calls_, (Calls{"on:SetStartPos"}));
    // Mode 1 makes GetStartPos read from the offline factory, which still has the fixture's start
    // because the refused one never reached it.
    cfg_.netMode = 1;
    _NE_RouteNode_t start;
    plan_.GetStartPos(start);
    EXPECT_EQ(start.wayPos.pos.x, 116.3) << "the offline factory keeps its start";

    // Preferences in modes 3 and 4: offline, then online only after a 1.
    for (int mode : {3, 4}) {
        cfg_.netMode = mode;
        calls_.clear();
        // The 3 is neither 1 nor 0, so the result shows that the offline factory's own answer is
        // returned.
        offline_->s.setMode = 3;
        EXPECT_EQ(plan_.SetCalcMode(2), 3);
        EXPECT_EQ(calls_, (Calls{"off:SetCalcMode"}));
        calls_.clear();
        offline_->s.setMode = 1;
        online_->s.setMode = 1;
        EXPECT_EQ(plan_.SetCalcMode(2), 1);
        EXPECT_EQ(calls_, (Calls{"off:SetCalcMode", "on:SetCalcMode"}));
    }
    cfg_.netMode = 7;
    EXPECT_EQ(plan_.SetCalcMode(2), 0);
    uint32_t bits = 99;
    // A mode outside 1 to 4 selects no factory for reading either.
    EXPECT_EQ(plan_.GetCalcMode(bits), 0);

    // Without an online factory the operations over both skip it; the
    // preferences of modes 3 and 4 need both.
    plan_.GetStoreroom()->ReplaceFactories(nullptr, NNew(OfflineStandIn, 1));
    calls_.clear();
    EXPECT_EQ(plan_.SetStartPos(StoreroomPosNode(1, 2)), 1);
    EXPECT_EQ(calls_, (Calls{"off:SetStartPos"}));
    cfg_.netMode = 3;
    // The 0 comes from the storeroom: the offline factory alone would have answered 1.
    EXPECT_EQ(plan_.SetCalcMode(1), 0);
}

}  // namespace
}  // namespace navi
