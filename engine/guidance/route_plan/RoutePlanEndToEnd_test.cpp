// The same trips planned on offline route data and through the stand-in
// route service, by the route-plan interface in its net modes.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "devkit/net/LoopbackHttpServer.h"
#include "devkit/standin/StandInRouteService.h"
#include "engine/guidance/route_plan/RoutePlanIF.h"
#include "engine/guidance/route_plan/offline/RouteFactoryOffline.h"
#include "engine/guidance/route_plan/offline/data/RPText.h"
#include "testsupport/TempDir.h"
#include "testsupport/net/HttpEventRecorder.h"
#include "testsupport/route/RouteBuilder.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/RouteDataWriter.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VDNSParser.h"

namespace navi {
namespace {

using tamor_devkit::Text;

// Inside the tiny region (degrees), with a via point between.
constexpr double kFromX = 115.001, kFromY = 39.001;
constexpr double kViaX = 115.05, kViaY = 39.035;
constexpr double kToX = 115.09, kToY = 39.03;

// Describes a node by position alone: the id stays empty and the passed flag 0.
_NE_RouteNode_t PosNode(double x, double y) {
    _NE_RouteNode_t n;
    std::memset(&n, 0, sizeof(n));
    n.type = 1;
    n.wayPos.pos = _NE_Pos_t{x, y};
    return n;
}

// Collects the results planners deliver through the configured callback. The mutex guards the list
// because a delivery may come from another thread than the waiting test, and each record is
// copied, so the list does not depend on how long the passed pointer stays valid.
class Callbacks {
public:
    static void Callback(void* self, _RP_RouteResult_t* r) {
        auto* c = static_cast<Callbacks*>(self);
        std::lock_guard<std::mutex> lock(c->m_);
        c->got_.push_back(*r);
        c->cv_.notify_all();
    }
    // Waits up to 30 seconds for n results. A timeout is not reported: the list is returned as it
    // stands, so the caller has to check its size.
    std::vector<_RP_RouteResult_t> WaitFor(std::size_t n) {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait_for(lock, std::chrono::seconds(30), [&] { return got_.size() >= n; });
        return got_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<_RP_RouteResult_t> got_;
};

// The generated region is shared by the whole suite because tests only read it, while server,
// service, configuration and planners are new for each test. A test creates its planners with Plan
// and stores them in offline_ and online_, which TearDown deletes.
class RoutePlanEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new tamor_test::TempDir();
        tamor_datagen::RegionModel model;
        ASSERT_TRUE(tamor_datagen::GenerateRegion("tiny", 1, &model));
        std::string err;
        ASSERT_TRUE(tamor_datagen::WriteRouteData(model, dir_->path(), tamor_datagen::RouteDataOptions(), nullptr, &err))
            << err;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    void SetUp() override {
        _tamor_vi::CVCMMap::LoadCodePageTables();
        // The resolver set next is process-wide, which is why TearDown resets it.
        _tamor_vi::CVDNSParser::SetResolveFunction(&tamor_test::LoopbackOnlyResolve);
        std::vector<unsigned short> root = RPUtf8ToUtf16(dir_->path());
        for (std::size_t i = 0; i < root.size() && i < 255; ++i) base_.dataRoot[i] = root[i];
        std::vector<unsigned short> names = tamor_datagen::RouteDataNameTable();
        // Copies as many bytes as the field holds, so the name table must be at least that large.
        std::memcpy(base_.fileNames, names.data(), sizeof(base_.fileNames));
        // The port is known only at run time, so the host is built from the running server. Plan
        // copies base_, so every change to it has to come before the planner is made.
        base_.SetRouteHost(("127.0.0.1:" + std::to_string(server_.port())).c_str());
        base_.resultCallback = &Callbacks::Callback;
        base_.resultContext = &callbacks_;
        service_ = new tamor_devkit::StandInRouteService(base_);
        service_->Attach(server_);
    }
    void TearDown() override {
        // The planners go first, while the server they may talk to still exists. The server then
        // stops before the service attached to it is deleted, so no request can reach a destroyed
        // handler.
        delete offline_;
        delete online_;
        offline_ = online_ = nullptr;
        server_.stop();
        delete service_;
        _tamor_vi::CVDNSParser::SetResolveFunction(nullptr);
    }

    // An interface in a net mode, with the trip set.
    CRoutePlanIF* Plan(CRPConfig& cfg, int netMode, double toX = kToX, double toY = kToY) {
        // Each planner gets its own copy with its own net mode. The copy lives in the fixture, not
        // on this stack, because Init receives its address.
        cfg = base_;
        cfg.netMode = netMode;
        auto* plan = new CRoutePlanIF();
        plan->Init(&cfg);
        // This function returns a value, so a fatal ASSERT cannot be used here.
        EXPECT_EQ(_tamor_vi::CVHttpClient::StartSocketManager(), 1);
        plan->SetCalcMode(1);
        plan->SetStartPos(PosNode(kFromX, kFromY));
        CRouteNodeArray dests;
        _NE_RouteNode_t via = PosNode(kViaX, kViaY), dest = PosNode(toX, toY);
        // Travel order matters: the via point goes in before the destination, which must be last.
        if (withVia_) dests.Add(via);
        dests.Add(dest);
        plan->SetDests(dests);
        return plan;
    }

    static tamor_test::TempDir* dir_;
    tamor_devkit::LoopbackHttpServer server_;
    CRPConfig base_;
    Callbacks callbacks_;
    tamor_devkit::StandInRouteService* service_ = nullptr;
    CRPConfig offCfg_, onCfg_;
    CRoutePlanIF* offline_ = nullptr;
    CRoutePlanIF* online_ = nullptr;
    // Read by Plan, so a test that wants a direct trip clears it beforehand.
    bool withVia_ = true;
    _NE_CalcRouteTime_t time_{1, 9, 0};
};

tamor_test::TempDir* RoutePlanEndToEnd::dir_ = nullptr;

// Plans one trip in both ways and compares from coarse to fine: legs, steps, links, then the turn
// list. Counts are asserted before their elements are read, since a mismatch would make the inner
// loops use null steps or links.
TEST_F(RoutePlanEndToEnd, SameTripOfflineAndThroughTheService) {
    offline_ = Plan(offCfg_, 1);
    online_ = Plan(onCfg_, 2);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    _RP_RouteResult_t a[5], b[5];
    // The counts go in as the capacity, 5, and come back as the number of results, 1 for the
    // single preference.
    uint32_t na = 5, nb = 5;
    ASSERT_EQ(offline_->CalcRoute(1, time_, a, na, 0), 1);
    ASSERT_EQ(online_->CalcRoute(1, time_, b, nb, 0), 1);
    ASSERT_EQ(na, 1u);
    ASSERT_EQ(nb, 1u);
    ASSERT_EQ(a[0].status, 0u);
    ASSERT_EQ(b[0].status, 0u);
    // Value 1 shows that the route came from the service and not from a fallback to offline data,
    // which would make the comparison meaningless. The single answer shows that one request
    // covered the trip.
    EXPECT_EQ(online_->GetStoreroom()->GetCurrentFactory(), 1);
    EXPECT_EQ(service_->answered(), 1);

    CRoute* off = nullptr;
    CRoute* on = nullptr;
    offline_->GetRoute(1, &off);
    online_->GetRoute(1, &on);
    ASSERT_NE(off, nullptr);
    ASSERT_NE(on, nullptr);
    // One via point and the destination make two legs.
    ASSERT_EQ(off->GetLegCount(), 2);
    ASSERT_EQ(on->GetLegCount(), off->GetLegCount());
    EXPECT_NEAR(on->GetLength(), off->GetLength(), 1e-6);
    for (int l = 0; l < off->GetLegCount(); ++l) {
        const CRouteLeg* lo = off->GetLeg(l);
        const CRouteLeg* ln = on->GetLeg(l);
        ASSERT_EQ(ln->GetStepCount(), lo->GetStepCount());
        // The allowed difference in running distance grows with the step, because rounded link
        // lengths add up: 50 at linkIdx.step 0, 150 at 2.
        for (int s = 0; s < lo->GetStepCount(); ++s) {
            SCOPED_TRACE("step " + std::to_string(s));
            const CRouteStep* so = lo->GetStep(s);
            const CRouteStep* sn = ln->GetStep(s);
            ASSERT_EQ(sn->GetLinkCount(), so->GetLinkCount());
            EXPECT_NEAR(sn->GetLength(), so->GetLength(), 1e-6);
            // Link lengths travel as whole metres.
            EXPECT_NEAR(sn->GetAddDist(), so->GetAddDist(), 0.5 * (sn->GetLink(0)->linkIdx.step + 1) * 100);
            for (int q = 0; q < so->GetLinkCount(); ++q) {
                EXPECT_EQ(Text(sn->GetLink(q)->name), Text(so->GetLink(q)->name)) << "link " << q;
                EXPECT_EQ(sn->GetLink(q)->GetShapePointCount(), so->GetLink(q)->GetShapePointCount());
            }
        }
    }

    // The turn lists agree item by item.
    uint32_t ca = 0, cb = 0;
    off->GetRouteInfoCount(ca);
    on->GetRouteInfoCount(cb);
    ASSERT_EQ(cb, ca);
    // Guards against two nearly empty lists agreeing trivially.
    ASSERT_GT(ca, 2u);
    for (uint32_t i = 0; i < ca; ++i) {
        SCOPED_TRACE("item " + std::to_string(i));
        _RP_RouteInfoItem_t x, y;
        off->GetRouteInfoItem(static_cast<int>(i), x);
        on->GetRouteInfoItem(static_cast<int>(i), y);
        EXPECT_EQ(y.turnCode, x.turnCode);
        EXPECT_EQ(Text(y.roadName, 32), Text(x.roadName, 32));
        EXPECT_EQ(y.absShapeIdx, x.absShapeIdx);
        // Item 0 is at the route's start: the offline planner moves it onto
        // the road, while a start given by position keeps it online.
        const double near = i == 0 ? 1e-4 : 1e-9;
        EXPECT_NEAR(y.pos.x, x.pos.x, near);
        EXPECT_NEAR(y.pos.y, x.pos.y, near);
        EXPECT_EQ(y.length, x.length);
        // The tolerance grows with the position in the list as rounding accumulates: item 0 may
        // differ by 1, item 3 by 4.
        EXPECT_NEAR(y.addDist, x.addDist, 1 + i);
        EXPECT_EQ(y.heading, x.heading);
    }

    // A traffic refresh of the planned route through the service.
    online_->EnableRoadCondition(1, 1);
    EXPECT_EQ(online_->UpdateRoadCondition(), 1);
    // The refresh reports through the callback, so the test waits for it. Both planners share this
    // collector; a size of exactly one also shows that the synchronous calculations above added
    // nothing.
    std::vector<_RP_RouteResult_t> r = callbacks_.WaitFor(1);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].status, 0x40000000u);
    EXPECT_EQ(r[0].trafficRefresh, 1);
    CNaviAString digest;
    uint32_t items = 0;
    _NE_RoadCondition_Item_t* list = nullptr;
    ASSERT_EQ(on->GetRoadCondition(digest, items, &list), 1);
    // Only the prefix is compared: rfind from position 0 returns 0 just when the text starts with
    // it.
    EXPECT_EQ(std::string(digest.GetBuffer()).rfind("standin-", 0), 0u);
    EXPECT_EQ(items, 2u);
    // The list was allocated by the call above and belongs to the caller.
    NFree(list);
}

TEST_F(RoutePlanEndToEnd, ServicePlansARouteAvoidingCongestion) {
    // Only the service plans this preference; knowing no congestion, the
    // stand-in's route is the one the offline planner recommends.
    offline_ = Plan(offCfg_, 1);
    // Plan has already set preference 1, so changing to 32 afterwards leaves two slots, and the
    // calculation may return more than one result.
    online_ = Plan(onCfg_, 2);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    online_->SetCalcMode(32);
    _RP_RouteResult_t a[5], b[5];
    uint32_t na = 5, nb = 5;
    ASSERT_EQ(offline_->CalcRoute(1, time_, a, na, 0), 1);
    ASSERT_EQ(online_->CalcRoute(1, time_, b, nb, 0), 1);
    // The route of the preference set before stays; the new one is asked for.
    const _RP_RouteResult_t* jam = nullptr;
    // Looks the result up by its preference instead of assuming a position, as the kept slot comes
    // first.
    for (uint32_t i = 0; i < nb; ++i)
        if (b[i].calcMode == 32) jam = &b[i];
    ASSERT_NE(jam, nullptr);
    ASSERT_EQ(jam->status, 0u);
    CRoute* off = nullptr;
    CRoute* on = nullptr;
    offline_->GetRoute(1, &off);
    online_->GetRoute(32, &on);
    ASSERT_NE(off, nullptr);
    ASSERT_NE(on, nullptr);
    EXPECT_EQ(on->GetLegCount(), off->GetLegCount());
    EXPECT_NEAR(on->GetLength(), off->GetLength(), 1e-6);
}

TEST_F(RoutePlanEndToEnd, OfflineFirstOutsideTheDataReportsTheMissingDistricts) {
    // A destination far east of the region.
    withVia_ = false;
    // The longitude becomes 120.09, while the start stays inside the generated region.
    offline_ = Plan(offCfg_, 3, kToX + 5.0, kToY);
    _RP_RouteResult_t out[5];
    // Filled with a non-zero pattern so that zeros found later must have been written by the call.
    // The status of record 1 is checked for this although only one record is counted.
    std::memset(out, 0xAB, sizeof(out));
    uint32_t n = 5;
    // The calculation fails with 0, but still fills one record, which carries the reason and the
    // district flags.
    EXPECT_EQ(offline_->CalcRoute(1, time_, out, n, 0), 0);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(out[0].calcMode, 1u);
    EXPECT_EQ(out[0].status, kRouteStatusMissingData);
    uint32_t flags = 0;
    // Merges all flags, since the test needs some district to be reported and does not depend on
    // which.
    for (uint32_t f : out[0].missingDistricts) flags |= f;
    EXPECT_NE(flags, 0u);
    EXPECT_EQ(out[1].status, 0u);
    EXPECT_EQ(service_->answered(), 0) << "nothing was asked online";
}

TEST_F(RoutePlanEndToEnd, OnlineFirstFallsBackWhenTheServiceIsUnreachable) {
    tamor_devkit::RefusingPort refusing;
    // Has to precede Plan, which copies the host along with the rest of base_.
    base_.SetRouteHost(("127.0.0.1:" + std::to_string(refusing.port())).c_str());
    online_ = Plan(onCfg_, 4);
    _RP_RouteResult_t out[5];
    uint32_t n = 5;
    EXPECT_EQ(online_->CalcRoute(1, time_, out, n, 0), 1);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(out[0].status, 0u);
    // Value 0 here, against 1 after an answered request, shows that the storeroom switched to the
    // offline planner. The checks below make sure that it delivered a route with steps and not
    // just a good status.
    EXPECT_EQ(online_->GetStoreroom()->GetCurrentFactory(), 0);
    CRoute* route = nullptr;
    online_->GetRoute(1, &route);
    ASSERT_NE(route, nullptr);
    EXPECT_GT(route->GetLegCount(), 0);
    EXPECT_GT(route->GetLeg(0)->GetStepCount(), 0);
}

TEST_F(RoutePlanEndToEnd, ServiceAnswersErrorsForWhatItCannotPlan) {
    // Every case spoils one thing: an origin that is not a coordinate, version 5 instead of 6,
    // policy 9, and a destination at longitude 125.09. The first three are malformed or
    // unsupported and give error 2; the last is well formed but lies outside the data and gives 3.
    // Coordinates are written latitude first.
    struct Case {
        std::string target;
        std::string reply;
    } cases[] = {
        // target | reply
        {"/direction?version=6&output=json&origin=abc&destination=39.030000,115.090000&mode=driving&policy=0",
         "{\"result\":{\"error\":2}}"},
        {"/direction?version=5&output=json&origin=39.001,115.001&destination=39.03,115.09&mode=driving&policy=0",
         "{\"result\":{\"error\":2}}"},
        {"/direction?version=6&output=json&origin=39.001,115.001&destination=39.03,115.09&mode=driving&policy=9",
         "{\"result\":{\"error\":2}}"},
        {"/direction?version=6&output=json&origin=39.001,115.001&destination=39.03,125.09&mode=driving&policy=0",
         "{\"result\":{\"error\":3}}"},
    };
    for (const Case& c : cases) {
        // The request is handed straight to the service, so neither the server nor a planner takes
        // part.
        tamor_devkit::ReceivedRequest r;
        r.target = c.target;
        EXPECT_EQ(service_->Answer(r).body, c.reply) << c.target;
    }
}

}  // namespace
}  // namespace navi
