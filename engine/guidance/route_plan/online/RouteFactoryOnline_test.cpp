#include "engine/guidance/route_plan/online/RouteFactoryOnline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devkit/net/LoopbackHttpServer.h"
#include "devkit/standin/RouteServiceJson.h"
#include "testsupport/net/HttpEventRecorder.h"
#include "testsupport/route/RouteBuilder.h"
#include "vi/com/http/GZipHelper.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VDNSParser.h"

namespace navi {
namespace {

using tamor_devkit::HttpReply;
using tamor_devkit::LoopbackHttpServer;
using tamor_devkit::ReceivedRequest;
using tamor_devkit::RouteBuilder;
using tamor_devkit::RoutePtr;

_NE_RouteNode_t PosNode(double x, double y) {
    _NE_RouteNode_t n;
    std::memset(&n, 0, sizeof(n));
    n.type = 1;
    n.wayPos.pos = _NE_Pos_t{x, y};
    return n;
}

// A door the server's handler waits at until the test opens it.
class Gate {
public:
    void Open() {
        std::lock_guard<std::mutex> lock(m_);
        open_ = true;
        cv_.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Results that reach the configuration's callback.
class Results {
public:
    static void Callback(void* self, _RP_RouteResult_t* r) { static_cast<Results*>(self)->Add(*r); }
    void Add(const _RP_RouteResult_t& r) {
        std::lock_guard<std::mutex> lock(m_);
        got_.push_back(r);
        cv_.notify_all();
    }
    // Waits (generously) until n results are in and returns them.
    std::vector<_RP_RouteResult_t> WaitFor(std::size_t n) {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait_for(lock, std::chrono::seconds(30), [&] { return got_.size() >= n; });
        return got_;
    }
    std::vector<_RP_RouteResult_t> Now() {
        std::lock_guard<std::mutex> lock(m_);
        return got_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<_RP_RouteResult_t> got_;
};

// The trip every test asks for, and the route the service answers with.
RoutePtr ServiceRoute(uint32_t mode = 1) {
    return RouteBuilder(116.30, 39.90)
        .Mode(mode)
        .Step("Road A").Link({{100, 0}}).Link({{50, 0}}).Maneuver(3)
        .Step("Road B").Link({{0, 200}}).Maneuver(1, kManeuverDest)
        .Build();
}

bool Has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

class OnlineFactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        _tamor_vi::CVCMMap::LoadCodePageTables();
        _tamor_vi::CVDNSParser::SetResolveFunction(&tamor_test::LoopbackOnlyResolve);
        cfg_.SetRouteHost(("127.0.0.1:" + std::to_string(server_.port())).c_str());
        cfg_.resultCallback = &Results::Callback;
        cfg_.resultContext = &results_;
        reply_ = tamor_devkit::RouteReplyJson(*ServiceRoute());
        server_.setHandler([this](const ReceivedRequest& r) { return Answer(r); });
    }
    void TearDown() override {
        gate_.Open();
        // Releasing the clients' sockets stops the socket manager's worker.
        factory_.UnInit();
        server_.stop();
        _tamor_vi::CVDNSParser::SetResolveFunction(nullptr);
    }

    virtual HttpReply Answer(const ReceivedRequest& r) {
        if (hold_ && hold_(r)) gate_.Wait();
        return HttpReply::Ok(reply_, {{"Content-Type", "application/json"}});
    }

    void Start(uint32_t modes, int timeOutMs = 0) {
        if (timeOutMs) factory_.SetTimeOut(timeOutMs);
        factory_.UnInit();
        factory_.Init(&cfg_);
        ASSERT_EQ(_tamor_vi::CVHttpClient::StartSocketManager(), 1);
        factory_.SetCalcMode(modes);
        factory_.SetStartPos(PosNode(116.30, 39.90));
        CRouteNodeArray dests;
        _NE_RouteNode_t dest = PosNode(116.3018, 39.9018);
        dests.Add(dest);
        factory_.SetDests(dests);
    }

    int Calc(int id, uint32_t& count, int async = 0) {
        std::memset(out_, 0xAB, sizeof(out_));
        return factory_.CalcRoute(id, time_, out_, count, async);
    }

    std::vector<std::string> Targets() {
        std::vector<std::string> t;
        for (const auto& r : server_.requests()) t.push_back(r.target);
        return t;
    }

    LoopbackHttpServer server_;
    Gate gate_;
    std::function<bool(const ReceivedRequest&)> hold_;
    std::string reply_;
    CRPConfig cfg_;
    Results results_;
    CRouteFactoryOnline factory_;
    _NE_CalcRouteTime_t time_{1, 8, 30};
    _RP_RouteResult_t out_[5];
};

TEST_F(OnlineFactoryTest, SynchronousCalculationPlansEveryPreference) {
    Start(1 | 4);
    uint32_t count = 5;
    ASSERT_EQ(Calc(11, count), 1);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(out_[0].calcMode, 1u);
    EXPECT_EQ(out_[0].status, 0u);
    EXPECT_EQ(out_[1].calcMode, 4u);
    EXPECT_EQ(out_[1].status, 0u);
    EXPECT_EQ(out_[0].async, 0);
    EXPECT_EQ(out_[0].trafficRefresh, 0);

    std::vector<std::string> t = Targets();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].rfind("/direction?version=6&output=json&origin=39.900000,116.300000&", 0), 0u) << t[0];
    EXPECT_TRUE(Has(t[0], "&policy=0&")) << t[0];
    EXPECT_TRUE(Has(t[1], "&policy=1&")) << t[1];
    EXPECT_TRUE(Has(t[0], "&route_traffic=0")) << t[0];

    CRoute* route = nullptr;
    factory_.GetRoute(4, &route);
    ASSERT_NE(route, nullptr);
    ASSERT_EQ(route->GetLegCount(), 1);
    EXPECT_EQ(route->GetLeg(0)->GetStepCount(), 2);
    EXPECT_TRUE(results_.Now().empty()) << "synchronous results do not go through the callback";

    // A planned route is not asked for again.
    count = 5;
    ASSERT_EQ(Calc(12, count), 1);
    EXPECT_EQ(server_.requestCount(), 2u);
    EXPECT_EQ(out_[0].calcMode, 0xABABABABu) << "its record is left as the caller gave it";
}

TEST_F(OnlineFactoryTest, TooSmallResultArraySendsNothing) {
    Start(1 | 2 | 4 | 8 | 16);
    uint32_t count = 4;
    EXPECT_EQ(Calc(1, count), 3);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(server_.requestCount(), 0u);
}

TEST_F(OnlineFactoryTest, RequestCancelledBeforeItStartsSendsNothing) {
    Start(1);
    factory_.CancelCalcRoute(7);
    uint32_t count = 5;
    EXPECT_EQ(Calc(7, count), 1);
    EXPECT_EQ(server_.requestCount(), 0u);
    // The id has left the list: the same id calculates now.
    count = 5;
    EXPECT_EQ(Calc(7, count), 1);
    EXPECT_EQ(server_.requestCount(), 1u);
    EXPECT_EQ(out_[0].status, 0u);
}

TEST_F(OnlineFactoryTest, RequestCancelledInFlightIsNotParsed) {
    Start(1);
    hold_ = [](const ReceivedRequest&) { return true; };
    uint32_t count = 5;
    ASSERT_EQ(Calc(9, count, 1), 1);
    ASSERT_TRUE(server_.waitForRequests(1));
    factory_.CancelCalcRoute(9);
    gate_.Open();
    std::vector<_RP_RouteResult_t> r = results_.WaitFor(1);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].status, 0x50000000u);
    EXPECT_EQ(r[0].async, 1);
    CRoute* route = nullptr;
    factory_.GetRoute(1, &route);
    ASSERT_NE(route, nullptr);
    ASSERT_EQ(route->GetLegCount(), 1);
    EXPECT_EQ(route->GetLeg(0)->GetStepCount(), 0);
}

// A service that takes every request and never answers.
HttpReply Silent() {
    HttpReply r = HttpReply::Ok("{}");
    r.ending = HttpReply::Ending::kSilent;
    r.endAfter = 0;
    return r;
}

TEST_F(OnlineFactoryTest, SilentServiceGetsAFirstPlanThreeTriesAndARerouteOne) {
    // A reroute's next try is a new reroute from where the car is by then:
    // the client does not send the old one again.
    Start(1, 200);
    server_.setHandler([](const ReceivedRequest&) { return Silent(); });
    // asynchronous (a reroute), requests the service gets
    const struct {
        int async;
        std::size_t requests;
    } cases[] = {{0, 3}, {1, 1}};
    std::size_t before = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.async);
        factory_.SetCalcMode(1);
        uint32_t count = 5;
        ASSERT_EQ(Calc(1 + c.async, count, c.async), c.async ? 1 : 2);
        const _RP_RouteResult_t r = c.async ? results_.WaitFor(1).back() : out_[0];
        EXPECT_EQ(r.status, 0x30000000u);
        EXPECT_EQ(factory_.TimedOutModes(), 1u);
        EXPECT_EQ(server_.requestCount() - before, c.requests);
        before = server_.requestCount();
    }
}

TEST_F(OnlineFactoryTest, CancelledCalculationAsksNothingMore) {
    // A first plan waits on the engine thread while the user cancels it.
    Start(1, 200);
    server_.setHandler([](const ReceivedRequest&) { return Silent(); });
    uint32_t count = 5;
    int calc = 0;
    std::thread engine([&] { calc = Calc(4, count); });
    ASSERT_TRUE(server_.waitForRequests(1));
    factory_.CancelCalcRoute(4);
    engine.join();
    EXPECT_EQ(calc, 1);
    EXPECT_EQ(out_[0].status, 0x50000000u);
    // Every further try the client would have made has had its time.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(server_.requestCount(), 1u);
    // The client is free for the next calculation.
    server_.setHandler([this](const ReceivedRequest& r) { return Answer(r); });
    factory_.SetCalcMode(1);
    count = 5;
    EXPECT_EQ(Calc(5, count), 1);
    EXPECT_EQ(out_[0].status, 0u);
}

TEST_F(OnlineFactoryTest, LargeReplyGrowsTheBufferInSteps) {
    Start(1);
    // Padding after the JSON text: 250,000 bytes in all, sent in pieces.
    reply_ += std::string(250000 - reply_.size(), ' ');
    server_.setHandler([this](const ReceivedRequest&) {
        HttpReply r = HttpReply::Ok(reply_);
        r.dripBytes = 30000;
        return r;
    });
    uint32_t count = 5;
    ASSERT_EQ(Calc(1, count), 1);
    EXPECT_EQ(out_[0].status, 0u);
    EXPECT_EQ(factory_.GetBufferCapacity(), 307200);
}

// A reply past the configured limit, plain or inflating from a small gzip
// body, is not held: the preference fails as a reply past the limit, the
// one whose reply fits is planned.
TEST_F(OnlineFactoryTest, ReplyPastTheLimitIsNotHeldPlainOrGzip) {
    cfg_.maxReplyBytes = 200000;
    const std::string big = reply_ + std::string(250000 - reply_.size(), ' ');
    for (bool gzip : {false, true}) {
        SCOPED_TRACE(gzip ? "gzip" : "plain");
        Start(1 | 4);
        // The preferences go out one after another: 1 gets the long reply.
        std::atomic<int> asked{0};
        server_.setHandler([&](const ReceivedRequest&) {
            HttpReply reply = HttpReply::Ok(asked++ == 0 ? big : reply_);
            reply.gzip = gzip;
            return reply;
        });
        uint32_t count = 5;
        ASSERT_EQ(Calc(1, count), 1);
        ASSERT_EQ(count, 2u);
        EXPECT_EQ(out_[0].status, CRPConfig::kReplyTooLargeStatus);
        EXPECT_EQ(out_[1].status, kRouteStatusOk);
        EXPECT_EQ(factory_.OverLimitModes(), 1u);
        EXPECT_EQ(factory_.OutOfMemoryModes(), 0u);
    }
}

// A small gzip answer that inflates far past the reply limit is decoded no
// further than the limit: it fails as a reply past the limit, not as a
// broken answer once the whole of it was inflated (here the process-wide
// decoding limit stands in for the memory it would have taken).
TEST_F(OnlineFactoryTest, GzipAnswerIsDecodedNoFurtherThanTheReplyLimit) {
    cfg_.maxReplyBytes = 200000;
    _tamor_vi::GZipHelper::SetMaxDecodedSize(4 * 1024 * 1024);
    Start(1);
    server_.setHandler([](const ReceivedRequest&) {
        HttpReply reply = HttpReply::Ok(std::string(8 * 1024 * 1024, '\0'));
        reply.gzip = true;
        return reply;
    });
    uint32_t count = 5;
    Calc(1, count);
    _tamor_vi::GZipHelper::SetMaxDecodedSize(0);
    EXPECT_EQ(out_[0].status, CRPConfig::kReplyTooLargeStatus);
    EXPECT_EQ(factory_.OverLimitModes(), 1u);
}

TEST_F(OnlineFactoryTest, ReplyPastAMegabyteDoublesTheBuffer) {
    // Steps of 102,400 bytes up to 1 MiB, then powers of two: a 3,000,000
    // byte reply ends in 4 MiB, not in 3,072,000 bytes reached by copying
    // the text over twenty times more.
    Start(1);
    reply_ += std::string(3000000 - reply_.size(), ' ');
    server_.setHandler([this](const ReceivedRequest&) {
        HttpReply r = HttpReply::Ok(reply_);
        r.dripBytes = 200000;
        return r;
    });
    uint32_t count = 5;
    ASSERT_EQ(Calc(1, count), 1);
    EXPECT_EQ(out_[0].status, 0u);
    EXPECT_EQ(factory_.GetBufferCapacity(), 4 * 1024 * 1024);
}

TEST_F(OnlineFactoryTest, ReplyOverTheCapIsAFailedReply) {
    cfg_.maxReplyBytes = 200000;
    Start(1);
    reply_ += std::string(250000 - reply_.size(), ' ');
    uint32_t count = 5;
    // Failed like a reply that never came: a planner to fall back on gets
    // its turn.
    EXPECT_EQ(Calc(1, count), 2);
    EXPECT_EQ(out_[0].status, CRPConfig::kReplyTooLargeStatus);
    EXPECT_LE(factory_.GetBufferCapacity(), 200001) << "never grown past the cap";
    EXPECT_EQ(CRPConfig().maxReplyBytes, 32 * 1024 * 1024) << "the default cap";
}

TEST_F(OnlineFactoryTest, NoErrorWithoutARouteIsAMalformedReply) {
    Start(1);
    for (const char* body : {"{\"result\":{\"error\":0}}", "{\"result\":{\"error\":0,\"type\":7}}"}) {
        reply_ = body;
        factory_.SetCalcMode(1);  // plans afresh
        uint32_t count = 5;
        ASSERT_EQ(Calc(1, count), 1);
        EXPECT_EQ(out_[0].status, CRPConfig::kMalformedReplyStatus) << body;
    }
}

TEST_F(OnlineFactoryTest, NavigationStartAndAdditionalParameters) {
    cfg_.navStart = 1;
    cfg_.SetAdditionalParams("cuid=abc&os=linux");
    Start(1);
    uint32_t count = 5;
    ASSERT_EQ(Calc(1, count), 1);
    factory_.SetCalcMode(1);  // plans afresh
    count = 5;
    ASSERT_EQ(Calc(2, count), 1);
    std::vector<std::string> t = Targets();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_TRUE(Has(t[0], "&bt=nav&cuid=abc&os=linux")) << t[0];
    EXPECT_FALSE(Has(t[1], "bt=nav")) << t[1];
    EXPECT_TRUE(Has(t[1], "&cuid=abc&os=linux")) << t[1];
    EXPECT_FALSE(Has(t[1], "&&")) << t[1];
}

TEST_F(OnlineFactoryTest, AsynchronousPreferencesGoOutOneAfterAnother) {
    Start(1 | 8);
    std::vector<std::size_t> resultsSeen;
    server_.setHandler([this, &resultsSeen](const ReceivedRequest&) {
        resultsSeen.push_back(results_.Now().size());
        return HttpReply::Ok(reply_);
    });
    uint32_t count = 5;
    ASSERT_EQ(Calc(21, count, 1), 1);
    std::vector<_RP_RouteResult_t> r = results_.WaitFor(2);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].calcMode, 1u);
    EXPECT_EQ(r[1].calcMode, 8u);
    EXPECT_EQ(r[0].status, 0u);
    EXPECT_EQ(r[1].status, 0u);
    EXPECT_EQ(r[1].async, 1);
    server_.stop();
    // The second request came only after the first result was delivered.
    ASSERT_EQ(resultsSeen.size(), 2u);
    EXPECT_EQ(resultsSeen[0], 0u);
    EXPECT_EQ(resultsSeen[1], 1u);
}

TEST_F(OnlineFactoryTest, RerouteStartsAtTheVehicle) {
    Start(1);
    _RP_VehicleInfo_t v;
    std::memset(&v, 0, sizeof(v));
    v.kind = 1;
    v.online.pos = _NE_Pos_t{116.3005, 39.9001};
    v.online.yawDist = -2.0;
    factory_.SetVehicleInfo(v);
    uint32_t count = 5;
    ASSERT_EQ(Calc(3, count, 1), 1);
    ASSERT_EQ(results_.WaitFor(1).size(), 1u);
    // A reroute plans the first route again.
    ASSERT_EQ(Calc(4, count, 1), 1);
    ASSERT_EQ(results_.WaitFor(2).size(), 2u);
    std::vector<std::string> t = Targets();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_TRUE(Has(t[1], "origin=39.900100,116.300500&")) << t[1];
    EXPECT_TRUE(Has(t[1], "&speed=0&direction=0&yawdist=-2.000000")) << t[1];
}

TEST_F(OnlineFactoryTest, EveryEndOfARequestEndsTheCalculation) {
    tamor_devkit::RefusingPort refusing;
    struct Case {
        const char* what;
        std::function<void(LoopbackHttpServer&, CRPConfig&)> setUp;
        uint32_t status;
        std::size_t requests;
    } cases[] = {
        // what | set up | status | requests
        {"time-out after the client's attempts",
         [](LoopbackHttpServer& s, CRPConfig&) {
             HttpReply r = HttpReply::Ok("{}");
             r.ending = HttpReply::Ending::kSilent;
             r.endAfter = 0;
             s.setHandler([r](const ReceivedRequest&) { return r; });
         },
         0x30000000u, 3},
        {"redirect",
         [](LoopbackHttpServer& s, CRPConfig&) {
             s.setHandler([](const ReceivedRequest&) {
                 return HttpReply::Status(302, "", {{"Location", "http://127.0.0.1:1/elsewhere"}});
             });
         },
         0x30000000u, 1},
        {"malformed answer",
         [](LoopbackHttpServer& s, CRPConfig&) {
             s.setHandler([](const ReceivedRequest&) {
                 HttpReply r;
                 r.raw = "HTTP/1.1 abc\r\n\r\n";
                 return r;
             });
         },
         0x30000000u, 1},
        {"empty reply",
         [](LoopbackHttpServer& s, CRPConfig&) {
             s.setHandler([](const ReceivedRequest&) { return HttpReply::Status(404); });
         },
         0x1000000u, 1},
        {"refused connection",
         [&refusing](LoopbackHttpServer&, CRPConfig& c) {
             c.SetRouteHost(("127.0.0.1:" + std::to_string(refusing.port())).c_str());
         },
         0x30000000u, 0},
        {"no service configured", [](LoopbackHttpServer&, CRPConfig& c) { c.SetRouteHost(""); }, 0x30000000u, 0},
        {"a reply that is no JSON",
         [](LoopbackHttpServer& s, CRPConfig&) {
             s.setHandler([](const ReceivedRequest&) { return HttpReply::Ok("<html>"); });
         },
         0x10000000u, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackHttpServer server;
        CRPConfig cfg = cfg_;
        cfg.SetRouteHost(("127.0.0.1:" + std::to_string(server.port())).c_str());
        c.setUp(server, cfg);
        CRouteFactoryOnline f;
        f.SetTimeOut(300);
        f.UnInit();
        f.Init(&cfg);
        ASSERT_EQ(_tamor_vi::CVHttpClient::StartSocketManager(), 1);
        f.SetCalcMode(1);
        f.SetStartPos(PosNode(116.30, 39.90));
        CRouteNodeArray dests;
        _NE_RouteNode_t dest = PosNode(116.31, 39.91);
        dests.Add(dest);
        f.SetDests(dests);
        _RP_RouteResult_t out[5];
        uint32_t count = 5;
        // Unreachable is a failure of the whole calculation; an answer is not.
        const int expect = c.status == 0x30000000u || c.status == 0x1000000u ? 2 : 1;
        ASSERT_EQ(f.CalcRoute(1, time_, out, count, 0), expect);
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(out[0].status, c.status);
        EXPECT_EQ(out[0].calcMode, 1u);
        f.UnInit();
        server.stop();
        EXPECT_EQ(server.requestCount(), c.requests);
    }
}

TEST_F(OnlineFactoryTest, ServiceThatNeverFinishesEndsTheWaitAndFreesTheClient) {
    // Answers that trickle in, a byte every 50 ms: no real progress within
    // the client's 200 ms, so every attempt is timed out as a silent one is,
    // and the calculation ends.
    Start(1, 200);
    auto trickle = std::make_shared<std::atomic<bool>>(true);
    server_.setHandler([this, trickle](const ReceivedRequest&) {
        if (trickle->load()) {
            HttpReply slow = HttpReply::Ok(std::string(200, ' '));
            slow.dripBytes = 1;
            slow.dripDelayMs = 50;
            return slow;
        }
        return HttpReply::Ok(reply_);
    });
    uint32_t count = 5;
    EXPECT_EQ(Calc(1, count), 2);
    EXPECT_EQ(out_[0].status, 0x30000000u);
    // The client is free again for the next calculation.
    trickle->store(false);
    factory_.SetCalcMode(1);
    count = 5;
    EXPECT_EQ(Calc(2, count), 1);
    EXPECT_EQ(out_[0].status, 0u);
}

TEST_F(OnlineFactoryTest, WaitLimitBoundsTheWholeCalculation) {
    // A service that takes every request and never answers: each attempt
    // alone would wait its 30 s; the bound over the whole calculation ends
    // both preferences long before.
    Start(1 | 4, 30000);
    factory_.SetWaitLimit(300);
    hold_ = [](const ReceivedRequest&) { return true; };
    uint32_t count = 5;
    EXPECT_EQ(Calc(1, count), 2);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(out_[0].status, 0x30000000u);
    EXPECT_EQ(out_[1].status, 0x30000000u);
    gate_.Open();
}

TEST_F(OnlineFactoryTest, TrafficRefreshOfTheChosenRoute) {
    Start(1 | 4);
    uint32_t count = 5;
    ASSERT_EQ(Calc(1, count), 1);
    ASSERT_EQ(server_.requestCount(), 2u);

    // Disabled: nothing is asked.
    EXPECT_EQ(factory_.UpdateRoadCondition(), 1);
    EXPECT_EQ(server_.requestCount(), 2u);

    tamor_devkit::ReplyOptions o;
    o.withShape = false;
    o.withTraffic = true;
    o.traffic = {"t-1", {2, 1}, {1, 2}};
    reply_ = tamor_devkit::RouteReplyJson(*ServiceRoute(4), o);
    factory_.EnableRoadCondition(4, 1);
    EXPECT_EQ(factory_.UpdateRoadCondition(), 1);
    std::vector<_RP_RouteResult_t> r = results_.WaitFor(1);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].calcMode, 4u);
    EXPECT_EQ(r[0].status, 0x40000000u);
    EXPECT_EQ(r[0].trafficRefresh, 1);
    std::vector<std::string> t = Targets();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_TRUE(Has(t[2], "&policy=1&")) << t[2];
    EXPECT_TRUE(Has(t[2], "&route_traffic=2")) << t[2];

    CRoute* route = nullptr;
    factory_.GetRoute(4, &route);
    ASSERT_NE(route, nullptr);
    CNaviAString digest;
    uint32_t n = 0;
    _NE_RoadCondition_Item_t* items = nullptr;
    ASSERT_EQ(route->GetRoadCondition(digest, n, &items), 1);
    EXPECT_STREQ(digest.GetBuffer(), "t-1");
    EXPECT_EQ(n, 2u);
    NFree(items);
    EXPECT_EQ(route->GetLeg(0)->GetStepCount(), 2) << "the route itself stays";

    // With road condition on, calculations ask for the traffic as well.
    factory_.SetCalcMode(1);
    reply_ = tamor_devkit::RouteReplyJson(*ServiceRoute());
    count = 5;
    ASSERT_EQ(Calc(2, count), 1);
    EXPECT_TRUE(Has(Targets().back(), "&route_traffic=1")) << Targets().back();
}

TEST_F(OnlineFactoryTest, TrafficRefreshDuringARerouteEndsNeither) {
    Start(1);
    uint32_t count = 5;
    ASSERT_EQ(Calc(1, count), 1);
    factory_.EnableRoadCondition(1, 1);

    // The reroute is held at the service until the refresh has been answered.
    tamor_devkit::ReplyOptions o;
    o.withShape = false;
    o.withTraffic = true;
    o.traffic = {"during", {1}, {3}};
    const std::string trafficOnly = tamor_devkit::RouteReplyJson(*ServiceRoute(), o);
    server_.setHandler([this, trafficOnly](const ReceivedRequest& r) {
        if (Has(r.target, "route_traffic=2")) return HttpReply::Ok(trafficOnly);
        gate_.Wait();
        return HttpReply::Ok(reply_);
    });
    ASSERT_EQ(Calc(2, count, 1), 1);
    ASSERT_TRUE(server_.waitForRequests(2));
    EXPECT_EQ(factory_.UpdateRoadCondition(), 1);
    std::vector<_RP_RouteResult_t> r = results_.WaitFor(1);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].trafficRefresh, 1);
    EXPECT_EQ(r[0].status, 0x40000000u);
    gate_.Open();
    r = results_.WaitFor(2);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].trafficRefresh, 0);
    EXPECT_EQ(r[1].status, 0u);
    EXPECT_EQ(r[1].async, 1);
    EXPECT_EQ(server_.requestCount(), 3u);
}

TEST_F(OnlineFactoryTest, NewerCalculationEndsTheOlderOne) {
    Start(1);
    hold_ = [](const ReceivedRequest& r) { return r.connection == 1; };
    uint32_t count = 5;
    ASSERT_EQ(Calc(31, count, 1), 1);
    ASSERT_TRUE(server_.waitForRequests(1));
    ASSERT_EQ(Calc(32, count, 1), 1);
    std::vector<_RP_RouteResult_t> r = results_.WaitFor(2);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].status, 0x30000000u) << "the superseded request is a failure";
    EXPECT_EQ(r[1].status, 0u);
    gate_.Open();
    EXPECT_EQ(results_.Now().size(), 2u);
}

TEST_F(OnlineFactoryTest, UnInitCancelsWhatIsOut) {
    Start(1 | 2);
    hold_ = [](const ReceivedRequest&) { return true; };
    uint32_t count = 5;
    ASSERT_EQ(Calc(41, count, 1), 1);
    ASSERT_TRUE(server_.waitForRequests(1));
    factory_.UnInit();
    std::vector<_RP_RouteResult_t> r = results_.Now();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].status, 0x50000000u);
    EXPECT_EQ(r[1].status, 0x50000000u);
    gate_.Open();
    EXPECT_EQ(server_.requestCount(), 1u);
}

}  // namespace
}  // namespace navi
