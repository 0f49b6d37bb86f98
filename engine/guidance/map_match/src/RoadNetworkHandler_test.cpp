/*
 * Checks that replies reach the right links of a route, and that bad replies and failed requests
 * leave the route untouched. Reply turns stub lists into the service's JSON, the handler stores
 * them, and Fishbones reads them back from the route for ExpectStubs or NoFishbones to judge. Four
 * tests pass the text straight to HandleDataSuccess, one plays the HTTP events by hand, and the
 * last fetches the reply from a loopback server, with the socket manager's worker delivering it.
 */
#include "engine/guidance/map_match/src/RoadNetworkHandler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "devkit/net/LoopbackHttpServer.h"
#include "devkit/standin/RouteServiceJson.h"
#include "engine/guidance/route_plan/Route.h"
#include "testsupport/net/HttpEventRecorder.h"
#include "testsupport/route/RouteBuilder.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VDNSParser.h"

namespace navi {
namespace {

using tamor_devkit::HttpReply;
using tamor_devkit::LoopbackHttpServer;
using tamor_devkit::ReceivedRequest;
using tamor_devkit::RouteBuilder;
using tamor_devkit::RoutePtr;

// A side-road stub as the service describes it.
struct Stub {
    std::vector<_NE_Pos_t> points;
    int level;
};

// Builds a well-formed reply with one node for each inner list; Reply({}) ends in an empty "nodes"
// array. The handler never reads "name": its Chinese text is there to send multi-byte characters
// through the conversion.
std::string Reply(const std::vector<std::vector<Stub>>& nodes) {
    std::string out = "{\"error\": 0, \"version\": 1, \"nodes\": [";
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        out += i ? ", {\"lrns\": [" : "{\"lrns\": [";
        for (std::size_t k = 0; k < nodes[i].size(); ++k) {
            out += k ? ", " : "";
            out += "{\"s\": \"" + tamor_devkit::EncodeShape(nodes[i][k].points) +
                   "\", \"rl\": " + std::to_string(nodes[i][k].level) + ", \"name\": \"一号路\"}";
        }
        out += "]}";
    }
    return out + "]}";
}

// Two stubs at the first crossing, one at the second.
const std::vector<std::vector<Stub>> kNodes = {
    {{{{116.3010, 39.9000}, {116.3010, 39.9012}}, 3},
     {{{116.3010, 39.9000}, {116.3005, 39.8990}, {116.3001, 39.8985}}, 5}},
    {{{{116.3015, 39.9000}, {116.3030, 39.9000}}, 7}},
};

// Two crossings: the end of the first step's second link, the start of the
// second step.
const _RP_LinkIdx_t kCross0{0, 0, 1, 0};
const _RP_LinkIdx_t kCross1{0, 1, 0, 0};

// Gives three links: two in the first step and one in the second. Both crossings name links that
// exist here, and the first link belongs to neither.
RoutePtr TestRoute() {
    // One step a line.
    // clang-format off
    return RouteBuilder(116.30, 39.90)
        .Step("Road A").Link({{100, 0}}).Link({{50, 0}}).Maneuver(3)
        .Step("Road B").Link({{0, 200}}).Maneuver(1, kManeuverDest)
        .Build();
    // clang-format on
}

// Every link's fishbones, in link order.
std::vector<std::vector<Stub>> Fishbones(const CRoute& route) {
    std::vector<std::vector<Stub>> out;
    // The results keep this order: index 0 is the link nobody asked about, 1 is kCross0 and 2 is
    // kCross1.
    for (const _RP_LinkIdx_t& idx : {_RP_LinkIdx_t{0, 0, 0, 0}, kCross0, kCross1}) {
        CRPLink* link = nullptr;
        std::vector<Stub> stubs;
        // A link that is not found yields an empty list, so the later positions do not shift.
        if (route.GetLinkByIdx(idx, link) == 1) {
            for (int i = 0; i < link->fishbones.GetSize(); ++i) {
                Stub s;
                s.level = link->fishbones[i].value;
                for (int k = 0; k < link->fishbones[i].shapes.GetSize(); ++k)
                    s.points.push_back(link->fishbones[i].shapes[k]);
                stubs.push_back(s);
            }
        }
        out.push_back(stubs);
    }
    return out;
}

// The stubs are where the reply put them (shapes travel in 1e-5 degrees).
void ExpectStubs(const std::vector<Stub>& got, const std::vector<Stub>& want) {
    // Has to be an ASSERT: with different sizes the loop would index past the end of want.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].level, want[i].level);
        ASSERT_EQ(got[i].points.size(), want[i].points.size());
        for (std::size_t k = 0; k < got[i].points.size(); ++k) {
            // The tolerance is a tenth of the 1e-5 step, so a coordinate off by a single step
            // fails.
            EXPECT_NEAR(got[i].points[k].x, want[i].points[k].x, 1e-6);
            EXPECT_NEAR(got[i].points[k].y, want[i].points[k].y, 1e-6);
        }
    }
}

bool NoFishbones(const CRoute& route) {
    for (const auto& link : Fishbones(route))
        if (!link.empty()) return false;
    return true;
}

// Each test starts with a fresh three-link route, set on a handler that has asked about both
// crossings. Init is not called, so the client is not set up and the buffer does not exist yet.
class RoadNetworkHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler converts the UTF-8 reply to a multi-byte code page before parsing, and that
        // conversion needs these tables.
        _tamor_vi::CVCMMap::LoadCodePageTables();
        route_ = TestRoute();
        handler_.SetRoute(route_.get());
        Ask(2);
    }
    // Asks about the first count crossings, at most 2; 0 empties the list.
    void Ask(int count) {
        const CRNCross crosses[2] = {{kCross0}, {kCross1}};
        handler_.SetRequestedCrosses(crosses, count);
    }
    int Handle(const std::string& text) {
        return handler_.HandleDataSuccess(text.data(), static_cast<int>(text.size()));
    }

    // Declared before the handler so that it is destroyed after it: the handler keeps only a plain
    // pointer to the route.
    RoutePtr route_;
    CRoadNetworkHandler handler_;
};

TEST_F(RoadNetworkHandlerTest, ValidReplySetsTheFishbonesOfEachCrossing) {
    ASSERT_EQ(Handle(Reply(kNodes)), 1);
    const auto got = Fishbones(*route_);
    EXPECT_TRUE(got[0].empty()) << "a link that was not asked about";
    ExpectStubs(got[1], kNodes[0]);
    ExpectStubs(got[2], kNodes[1]);
    // Crossings are stored in reply order, so the last one is kCross1, which lies in step 1.
    EXPECT_EQ(route_->lastFishboneIdx.step, 1);

    // A node without stubs empties its crossing's list.
    ASSERT_EQ(Handle(Reply({kNodes[1], {}})), 1);
    const auto again = Fishbones(*route_);
    ExpectStubs(again[1], kNodes[1]);
    EXPECT_TRUE(again[2].empty());
}

TEST_F(RoadNetworkHandlerTest, RepliesThatDoNotFitChangeNothing) {
    const std::string good = Reply(kNodes);
    // Changes only the first match in a copy of the good reply. Turning "nodes": [ into "nodes":
    // {}, "x": [ keeps the text valid JSON, so the reply is refused for the kind of the member and
    // not by the parser. A pattern that is not found fails the test instead of quietly passing the
    // good reply on.
    auto edited = [&good](const std::string& from, const std::string& to) {
        std::string t = good;
        const std::size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) t.replace(at, from.size(), to);
        return t;
    };
    // what; reply
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"3 nodes for 2 crossings", Reply({kNodes[0], kNodes[1], kNodes[1]})},
        {"1 node for 2 crossings", Reply({kNodes[0]})},
        {"no nodes", Reply({})},
        {"nodes as an object", edited("\"nodes\": [", "\"nodes\": {}, \"x\": [")},
        {"no error", edited("\"error\"", "\"err\"")},
        {"error as text", edited("\"error\": 0", "\"error\": \"0\"")},
        {"no version", edited("\"version\"", "\"ver\"")},
        {"a node that is no object", edited("\"nodes\": [", "\"nodes\": [1, ")},
        {"a node without lrns", edited("\"lrns\"", "\"lrn\"")},
        {"lrns as an object", edited("{\"lrns\": [", "{\"lrns\": {}, \"x\": [")},
        {"a stub that is no object", edited("\"lrns\": [", "\"lrns\": [[], ")},
        {"a shape that is no text", edited("{\"s\": \"", "{\"s\": 5, \"t\": \"")},
        {"a level as text", edited("\"rl\": 3", "\"rl\": \"3\"")},
        {"a shape that does not decode", edited("{\"s\": \"", "{\"s\": \"*!!;")},
        {"an empty shape", edited("{\"s\": \"", "{\"s\": \"\", \"t\": \"")},
        {"the second node broken", edited("{\"lrns\": [{\"s\": \"" + tamor_devkit::EncodeShape(kNodes[1][0].points),
                                          "{\"lrns\": [{\"s\": 1, \"t\": \"")},
        {"malformed JSON", good.substr(0, good.size() - 1)},
        {"null", "null"},
        {"an array", "[]"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Ask(2);
        EXPECT_EQ(Handle(c.text), 0);
        // All cases share one route, so a stub stored by one of them would show up here at once.
        EXPECT_TRUE(NoFishbones(*route_));
    }
}

TEST_F(RoadNetworkHandlerTest, NothingAskedOrNoRoute) {
    Ask(0);
    // No nodes for no crossings is a matching count, yet it is refused because at least one node
    // is required.
    EXPECT_EQ(Handle(Reply({})), 0);
    EXPECT_EQ(Handle(Reply(kNodes)), 0);
    EXPECT_TRUE(NoFishbones(*route_));

    // The reply is read, but there is no route to store it in.
    Ask(2);
    handler_.SetRoute(nullptr);
    EXPECT_EQ(Handle(Reply(kNodes)), 1);
    CRoute empty;
    handler_.SetRoute(&empty);
    EXPECT_EQ(Handle(Reply(kNodes)), 1);
    EXPECT_TRUE(NoFishbones(*route_));
}

// Cut replies must be refused; replies with a damaged byte may be accepted or not, but must be
// handled without a crash and with a result of 0 or 1.
TEST_F(RoadNetworkHandlerTest, TruncatedOrDamagedRepliesGiveFailureCodes) {
    const std::string good = Reply(kNodes);
    // Ends two bytes short of the full text; the prefix lacking just the last brace is the
    // malformed JSON case above. The bytes after n are still in memory, so this also shows that
    // the handler stops at the length it is given.
    for (std::size_t n = 0; n + 1 < good.size(); ++n) {
        ASSERT_EQ(handler_.HandleDataSuccess(good.data(), static_cast<int>(n)), 0) << n << " bytes";
    }
    EXPECT_TRUE(NoFishbones(*route_));
    for (std::size_t at = 0; at < good.size(); ++at) {
        // One mask changes the lowest bit, one switches the case of an ASCII letter and one makes
        // an ASCII byte non-ASCII.
        for (unsigned char mask : {0x01, 0x20, 0x80}) {
            std::string bad = good;
            bad[at] = static_cast<char>(bad[at] ^ mask);
            const int rc = Handle(bad);
            // Both results are right: a level of 3 that turns into 2 still makes a usable reply,
            // while "nodes" turned into "Nodes" is not found.
            ASSERT_TRUE(rc == 0 || rc == 1) << at;
        }
    }
}

TEST_F(RoadNetworkHandlerTest, EveryEventThatEndsTheRequestClearsBufferAndCrossings) {
    _tamor_vi::CVHttpClient* client = handler_.GetHttpClient();
    const std::string reply = Reply(kNodes);
    // 1003 counts as an end here too: this client has answered nothing, so
    // there is no 2xx status and the body is not used.
    for (int event : {1003, 1004, 1006, 1007, 1008, 1010, 1011, 1120}) {
        SCOPED_TRACE(event);
        // Needed in each pass, since the event that ended the previous one emptied the list.
        Ask(2);
        HttpEventRecord rec{0, CRoadNetworkHandler::kRequestType, 0};
        // The first pass makes the buffer from nothing; the later ones reuse it, because ending a
        // request does not free it.
        EXPECT_EQ(
            handler_.OnHttpEvent(client, 1002, const_cast<char*>(reply.data()), static_cast<int>(reply.size()), &rec),
            1);
        EXPECT_EQ(handler_.GetReceivedLength(), static_cast<int>(reply.size()));
        EXPECT_EQ(handler_.OnHttpEvent(client, event, nullptr, 0, &rec), 1);
        EXPECT_EQ(handler_.GetReceivedLength(), 0);
        EXPECT_EQ(handler_.GetRequestedCrossCount(), 0);
        EXPECT_TRUE(NoFishbones(*route_));
    }
    // Events that end nothing keep what is there; another client's are not ours.
    Ask(2);
    HttpEventRecord rec{0, CRoadNetworkHandler::kRequestType, 0};
    EXPECT_EQ(handler_.OnHttpEvent(client, 1001, nullptr, 0, &rec), 0);
    _tamor_vi::CVHttpClient other;
    // From the handler's own client 1004 would empty the list, so the count of 2 below shows that
    // the sender is checked first.
    EXPECT_EQ(handler_.OnHttpEvent(&other, 1004, nullptr, 0, &rec), 0);
    EXPECT_EQ(handler_.GetRequestedCrossCount(), 2);

    // Init drops the list too.
    handler_.Init(nullptr);
    EXPECT_EQ(handler_.GetRequestedCrossCount(), 0);
}

// Runs the whole path for each status: request, body events, completion and storing. The same good
// body is sent every time, so only the status can make the difference.
TEST_F(RoadNetworkHandlerTest, ReplyOverTheClientIsUsedOnlyFromA2xxAnswer) {
    _tamor_vi::CVDNSParser::SetResolveFunction(&tamor_test::LoopbackOnlyResolve);
    // status of the answer; fishbones set
    const struct {
        int status;
        bool set;
    } cases[] = {{200, true}, {404, false}, {500, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // A new route for each case, so stubs stored by the 200 answer cannot appear in the later
        // ones. It is declared outside the inner block because it must outlive the handler.
        RoutePtr route = TestRoute();
        const std::string body = Reply(kNodes);
        LoopbackHttpServer server;
        server.setHandler([&](const ReceivedRequest&) { return HttpReply::Status(c.status, body); });
        {
            CRoadNetworkHandler handler;
            // Comes before the crossings are set, because it empties their list; it also sets up
            // the client that RequestGet uses.
            handler.Init(nullptr);
            handler.SetRoute(route.get());
            const CRNCross crosses[2] = {{kCross0}, {kCross1}};
            handler.SetRequestedCrosses(crosses, 2);
            ASSERT_EQ(handler.GetHttpClient()->RequestGet(_tamor_vi::CVString(server.url("/rn").c_str()), 0, 1), 1);
            ASSERT_EQ(_tamor_vi::CVHttpClient::StartSocketManager(), 1);
            // The list is emptied once the answer has been handled.
            for (int waited = 0; handler.GetRequestedCrossCount() > 0 && waited < 30000; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Any event that ends the request empties the list, a timeout included, so this shows
            // only that the request is over. Whether the answer was used is checked on the route
            // below.
            EXPECT_EQ(handler.GetRequestedCrossCount(), 0);
        }
        server.stop();
        // The handler is gone by now, so the route is read with no worker writing to it. One
        // request means that a 404 or 500 answer was not followed by another try.
        EXPECT_EQ(server.requestCount(), 1u);
        if (c.set) {
            const auto got = Fishbones(*route);
            ExpectStubs(got[1], kNodes[0]);
            ExpectStubs(got[2], kNodes[1]);
        } else {
            EXPECT_TRUE(NoFishbones(*route));
        }
    }
    // The resolver is set for the whole process, so it is taken out again for the tests that run
    // later.
    _tamor_vi::CVDNSParser::SetResolveFunction(nullptr);
}

}  // namespace
}  // namespace navi
