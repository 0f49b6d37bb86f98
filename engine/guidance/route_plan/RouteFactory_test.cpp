/*
 * Checks the bookkeeping that route planners inherit from CRouteFactory, without road data or a
 * service. A small subclass draws its routes with RouteBuilder and exposes the protected slots, so
 * a test can see which routes and events survive a call. Tests that need a calculated route set
 * preferences, start and destinations first and then run Calc, because the drawn legs come from
 * the stored trip. The others inspect fresh slots, the cancelled ids or the configuration
 * directly.
 */
#include "engine/guidance/route_plan/RouteFactory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testsupport/route/RouteBuilder.h"

namespace navi {
namespace {

// Zeroing the whole node first also terminates the id: strncpy copies at most one character less
// than the field holds and adds no terminator to a longer name. It leaves the passed flag at 0 as
// well.
_NE_RouteNode_t Node(double x, double y, const char* id) {
    _NE_RouteNode_t n;
    std::memset(&n, 0, sizeof(n));
    n.type = 1;
    std::strncpy(n.id, id, sizeof(n.id) - 1);
    n.wayPos.pos = _NE_Pos_t{x, y};
    return n;
}

// A planner that "finds" a route per preference: it moves the start 20 m
// east onto the road and draws one leg per destination, each ending 10 m
// north of the destination.
class TestFactory : public CRouteFactory {
public:
    // Follows the count contract of the interface: too small a result array gives 3 and leaves
    // count alone, otherwise count becomes the number of slots.
    int CalcRoute(int requestId, const _NE_CalcRouteTime_t&, _RP_RouteResult_t* results, uint32_t& count,
                  int async) override {
        // Asked before the result lock is taken, since the cancel lock and the result lock must
        // not be held together. A cancelled request still returns 1, but leaves routes, results
        // and count as they were.
        if (TakeCancelledId(static_cast<uint32_t>(requestId))) return 1;
        m_resultMutex.Lock(-1);
        m_async = async;
        if (count < static_cast<uint32_t>(m_routeData.GetSize())) {
            m_resultMutex.Unlock();
            return 3;
        }
        count = static_cast<uint32_t>(m_routeData.GetSize());
        for (int i = 0; i < m_routeData.GetSize(); ++i) {
            CRouteData& d = m_routeData[i];
            // SelectRoute leaves slots with a null route in the array. Such a slot is skipped, yet
            // it still counts, so its entry in results stays unwritten.
            if (!d.route) continue;
            const _NE_Pos_t s = m_startNode.wayPos.pos;
            tamor_devkit::RouteBuilder b(s.x + 0.0002, s.y);
            b.Mode(d.route->GetCalcMode());
            for (int k = 0; k < m_dests.GetSize(); ++k) {
                const _NE_Pos_t to = m_dests[k].wayPos.pos;
                _NE_Pos_t at{to.x, to.y + 0.0001};
                b.Leg().Step("road").LinkThrough({at}).Maneuver(1, kManeuverDest);
            }
            b.BuildInto(*d.route);
            d.result.calcMode = d.route->GetCalcMode();
            d.result.async = async;
            // Result i belongs to slot i, so results come in array order, which need not be
            // ascending by bit.
            results[i] = d.result;
        }
        m_resultMutex.Unlock();
        return 1;
    }
    int EnableRoadCondition(uint32_t bit, int enabled) override {
        m_roadConditionBit = bit;
        m_roadConditionEnabled = enabled;
        return 1;
    }
    int UpdateRoadCondition() override { return 1; }
    int GetNearestRoadByPos(const _NE_Pos_t&, unsigned short*, int&) override { return 1; }

    using CRouteFactory::TakeCancelledId;
    int DataCount() const { return m_routeData.GetSize(); }
    CRoute* RouteAt(int i) const { return m_routeData[i].route; }
    CNEvent* EventAt(int i) const { return m_routeData[i].doneEvent; }
    // Gives the bits in slot order, with 0 for a slot whose route was discarded.
    std::vector<uint32_t> Bits() const {
        std::vector<uint32_t> out;
        for (int i = 0; i < m_routeData.GetSize(); ++i) out.push_back(RouteAt(i) ? RouteAt(i)->GetCalcMode() : 0);
        return out;
    }
    const char* Params() const { return m_additionalParams; }
};

// Runs a synchronous calculation with room for kMaxCalcModes results and drops them; the tests
// look at the routes instead.
int Calc(TestFactory& f, int requestId = 1) {
    _RP_RouteResult_t results[CRouteFactory::kMaxCalcModes];
    uint32_t count = CRouteFactory::kMaxCalcModes;
    return f.CalcRoute(requestId, _NE_CalcRouteTime_t{0, 0, 0}, results, count, 0);
}

// Each case sets the old bits, marks their routes with length 123, sets the new bits and looks for
// the mark. From 2 to 7 the route of 2 stays in front and 1 and 4 are appended, giving 2, 1, 4.
// From 3 to 6 nothing is kept, although bit 2 is in both sets.
TEST(RouteFactoryTest, SetCalcModeKeepsTheOldRouteOnlyWhenPreferencesWiden) {
    struct Case {
        uint32_t oldBits;
        uint32_t newBits;
        std::vector<uint32_t> bits;  // the routes afterwards, in array order
        bool firstKept;              // the first route is the old one
    };
    const Case cases[] = {
        // old bits | new bits | bits | first kept
        {1, 1, {1}, false},
        {1, 3, {1, 2}, true},
        {1, 2, {2}, false},
        {2, 7, {2, 1, 4}, true},
        {1, 32, {1, 32}, true},
        {3, 6, {2, 4}, false},
        {32, 3, {1, 2}, false},
        // From 32 to several bits including it, 32 gets its (new) route too.
        {32, 33, {1, 32}, false},
        {0, 0x1F, {1, 2, 4, 8, 16}, false},
    };
    for (const Case& c : cases) {
        TestFactory f;
        ASSERT_EQ(f.SetCalcMode(c.oldBits), 1);
        // Marks the old routes: a new route starts with length 0.
        for (int i = 0; i < f.DataCount(); ++i) f.RouteAt(i)->length = 123.0;
        ASSERT_EQ(f.SetCalcMode(c.newBits), 1);
        std::string what = std::to_string(c.oldBits) + " -> " + std::to_string(c.newBits);
        EXPECT_EQ(f.Bits(), c.bits) << what;
        EXPECT_EQ(f.RouteAt(0)->GetLength() == 123.0, c.firstKept) << what;
        for (int i = 1; i < f.DataCount(); ++i) EXPECT_EQ(f.RouteAt(i)->GetLength(), 0) << what;
        for (int i = 0; i < f.DataCount(); ++i) EXPECT_NE(f.EventAt(i), nullptr) << what;
        // The reported bits are the requested ones even where an older route stays: after 1 to 32
        // there are slots for 1 and 32, but the mode reads 32.
        uint32_t bits = 0;
        f.GetCalcMode(bits);
        EXPECT_EQ(bits, c.newBits) << what;
    }
}

TEST(RouteFactoryTest, SetCalcModeRefusesMoreThanFivePreferencesOrUnknownBits) {
    TestFactory f;
    ASSERT_EQ(f.SetCalcMode(5), 1);
    CRoute* before = f.RouteAt(0);
    // 0x3F has six known bits, one more than allowed; 0x40 is a single unknown bit; 0x81 mixes the
    // valid bit 1 with an unknown one. Each must leave bits, slots and even the route pointer
    // untouched.
    for (uint32_t bad : {0x3Fu, 0x40u, 0x81u}) {
        EXPECT_EQ(f.SetCalcMode(bad), 3) << bad;
        uint32_t bits = 0;
        f.GetCalcMode(bits);
        EXPECT_EQ(bits, 5u);
        EXPECT_EQ(f.Bits(), (std::vector<uint32_t>{1, 4}));
        EXPECT_EQ(f.RouteAt(0), before);
    }
}

TEST(RouteFactoryTest, SelectRouteKeepsOnlyACalculatedPreference) {
    TestFactory f;
    f.SetStartPos(Node(116.30, 39.90, "start"));
    CRouteNodeArray dests;
    _NE_RouteNode_t dest = Node(116.31, 39.91, "dest");
    dests.Add(dest);
    f.SetDests(dests);
    f.SetCalcMode(7);
    ASSERT_EQ(Calc(f), 1);

    CRoute* out = nullptr;
    EXPECT_EQ(f.GetRoute(2, nullptr), 3);
    ASSERT_EQ(f.GetRoute(2, &out), 1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetCalcMode(), 2u);
    CRoute* two = out;

    // Selecting shrinks the array to the chosen slot and keeps the same CRoute object, so a
    // pointer obtained earlier through GetRoute stays usable.
    ASSERT_EQ(f.SelectRoute(2), 1);
    EXPECT_EQ(f.Bits(), (std::vector<uint32_t>{2}));
    EXPECT_EQ(f.RouteAt(0), two);
    // An arbitrary non-null marker, compared but never dereferenced. It tells an untouched output
    // from one set to null.
    out = reinterpret_cast<CRoute*>(&f);
    ASSERT_EQ(f.GetRoute(1, &out), 1);
    EXPECT_EQ(out, reinterpret_cast<CRoute*>(&f));  // no such route: left unchanged

    // A bit without a route, and one whose route has no legs: 2, and every
    // other preference is gone while the array keeps its length.
    EXPECT_EQ(f.SelectRoute(8), 2);
    EXPECT_EQ(f.DataCount(), 1);
    EXPECT_EQ(f.RouteAt(0), nullptr);

    TestFactory g;
    g.SetCalcMode(3);
    // Nothing was calculated, so the route of bit 1 exists but has no legs and the answer is 2.
    // Its slot survives, while the other slot loses both route and event.
    EXPECT_EQ(g.SelectRoute(1), 2);
    EXPECT_EQ(g.DataCount(), 2);
    EXPECT_NE(g.RouteAt(0), nullptr);
    EXPECT_EQ(g.RouteAt(1), nullptr);
    EXPECT_EQ(g.EventAt(1), nullptr);
    out = nullptr;
    g.GetRoute(2, &out);
    EXPECT_EQ(out, nullptr);

    // Unlike a failed selection, removal empties the array and resets the preference bits.
    ASSERT_EQ(g.RemoveRoute(), 1);
    uint32_t bits = 99;
    g.GetCalcMode(bits);
    EXPECT_EQ(bits, 0u);
    EXPECT_EQ(g.DataCount(), 0);
    g.GetRoute(1, &out);
    EXPECT_EQ(out, nullptr);
}

TEST(RouteFactoryTest, StartAndDestinationsReportWhereThePlannerPutThem) {
    TestFactory f;
    f.SetCalcMode(1);
    f.SetStartPos(Node(116.30, 39.90, "start"));
    CRouteNodeArray dests;
    _NE_RouteNode_t via = Node(116.31, 39.91, "via"), dest = Node(116.32, 39.92, "dest");
    dests.Add(via);
    dests.Add(dest);
    f.SetDests(dests);

    _NE_RouteNode_t start;
    ASSERT_EQ(f.GetStartPos(start), 1);
    EXPECT_EQ(start.wayPos.pos.x, 116.30);  // nothing planned yet

    // The planner shifts x by 0.0002, so 116.30 is reported as 116.3002. Only the position comes
    // from the route; the id is still the one that was set.
    ASSERT_EQ(Calc(f), 1);
    ASSERT_EQ(f.GetStartPos(start), 1);
    EXPECT_DOUBLE_EQ(start.wayPos.pos.x, 116.3002);
    EXPECT_STREQ(start.id, "start");

    CRouteNodeArray out;
    ASSERT_EQ(f.GetDests(out), 1);
    ASSERT_EQ(out.GetSize(), 2);
    // Each destination is reported at the end of its leg: 39.91 plus 0.0001 gives 39.9101 for the
    // via point.
    EXPECT_DOUBLE_EQ(out[0].wayPos.pos.y, 39.9101);
    EXPECT_DOUBLE_EQ(out[1].wayPos.pos.y, 39.9201);
    EXPECT_STREQ(out[1].id, "dest");
    EXPECT_EQ(out[0].passed, 0);

    // Guidance passed the via point of the selected route.
    ASSERT_EQ(f.SelectRoute(1), 1);
    f.RouteAt(0)->GetLeg(0)->SetPassed();
    ASSERT_EQ(f.GetDests(out), 1);
    EXPECT_EQ(out[0].passed, 1);
    EXPECT_EQ(out[1].passed, 0);
}

TEST(RouteFactoryTest, CancelledIdsAreConsumedAndBoundedAtAThousand) {
    TestFactory f;
    f.CancelCalcRoute(5);
    f.CancelCalcRoute(7);
    // Taking an id removes it, so the second attempt finds nothing, while 5 stays pending for the
    // calculation below.
    EXPECT_EQ(f.TakeCancelledId(7), 1);
    EXPECT_EQ(f.TakeCancelledId(7), 0);

    // A cancelled request is not planned.
    f.SetCalcMode(1);
    f.SetDests(CRouteNodeArray());
    EXPECT_EQ(Calc(f, 5), 1);
    EXPECT_EQ(f.RouteAt(0)->GetLegCount(), 0);
    EXPECT_EQ(f.TakeCancelledId(5), 0);

    // Exactly 1,000 ids fit. The first and the last are taken to show that both are present, and
    // each is put back so that the list is full again before the next id arrives.
    for (int id = 1; id <= 1000; ++id) f.CancelCalcRoute(id);
    EXPECT_EQ(f.TakeCancelledId(1000), 1);
    f.CancelCalcRoute(1000);
    EXPECT_EQ(f.TakeCancelledId(1), 1);
    f.CancelCalcRoute(1);
    // The 1,001st pending id empties the list, itself included.
    f.CancelCalcRoute(1001);
    EXPECT_EQ(f.TakeCancelledId(1001), 0);
    EXPECT_EQ(f.TakeCancelledId(500), 0);

    // Init starts with an empty list.
    f.CancelCalcRoute(9);
    CRPConfig cfg;
    f.Init(&cfg);
    EXPECT_EQ(f.TakeCancelledId(9), 0);
}

// The process's route host: every configuration made afterwards starts
// with it; a name the field cannot hold leaves it as it was.
TEST(RouteFactoryTest, ConfigurationsStartWithTheProcessRouteHost) {
    ASSERT_EQ(CRPConfig::SetDefaultRouteHost("127.0.0.1:8760/base"), 1);
    EXPECT_STREQ(CRPConfig().routeHost, "127.0.0.1:8760/base");
    EXPECT_EQ(CRPConfig::SetDefaultRouteHost(std::string(68, 'h').c_str()), 0);
    EXPECT_EQ(CRPConfig::SetDefaultRouteHost(nullptr), 0);
    EXPECT_EQ(CRPConfig::DefaultRouteHost(), "127.0.0.1:8760/base");
    // The default host is shared by the whole process, so it is put back here; the next test
    // compares a fresh configuration with kDefaultRouteHost.
    ASSERT_EQ(CRPConfig::SetDefaultRouteHost(CRPConfig::kDefaultRouteHost), 1);
    EXPECT_STREQ(CRPConfig().routeHost, "");
}

TEST(RouteFactoryTest, InitTakesTheAdditionalParametersAndBaseDefaults) {
    CRPConfig cfg;
    EXPECT_STREQ(cfg.routeHost, CRPConfig::kDefaultRouteHost);
    std::string longHost(68, 'h');
    EXPECT_EQ(cfg.SetRouteHost(longHost.c_str()), 0);
    EXPECT_EQ(cfg.SetRouteHost("routes.example:8080"), 1);
    // 255 characters and a terminator exactly fill the factory's 256-byte field; one more
    // character is refused by the configuration.
    std::string params(255, 'p');
    ASSERT_EQ(cfg.SetAdditionalParams(params.c_str()), 1);
    EXPECT_EQ(cfg.SetAdditionalParams((params + "q").c_str()), 0);

    TestFactory f;
    f.Init(&cfg);
    EXPECT_EQ(std::string(f.Params()), params);

    // TestFactory overrides neither of the next two queries, so the answers 0 and 2 are those of
    // the base class, which has no offline data.
    _tamor_vi::CVArray<_NE_Pos_t> none;
    uint32_t missing[34] = {};
    EXPECT_EQ(f.CheckDistrictData(_NE_Pos_t{116, 39}, none, missing), 0);
    _RP_AbsLinkID_t id{};
    EXPECT_EQ(f.GetAbsLinkID(_RP_AbsLinkIdx_t{0, 0, 0}, id), 2);
    f.Lock();
    f.Unlock();
}

}  // namespace
}  // namespace navi
