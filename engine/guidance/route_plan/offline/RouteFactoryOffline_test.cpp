// The offline route factory on generated route data: a trip with a via
// point from the route data to finished routes, and the failure statuses
// (missing district data, a destination without roads, too little room for
// the results).
#include "engine/guidance/route_plan/offline/RouteFactoryOffline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/guidance/route_plan/offline/data/RPDBControl.h"
#include "engine/guidance/route_plan/offline/data/RPText.h"
#include "engine/guidance/route_plan/offline/search/RPSearchDefine.h"
#include "engine/guidance/util/NaviGeo.h"
#include "testsupport/TempDir.h"
#include "testsupport/route/PlainDijkstra.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/RouteDataWriter.h"
#include "vi/vos/vsi/VFile.h"

namespace navi {
namespace {

using tamor_datagen::ModelLink;
using tamor_datagen::RegionModel;
using tamor_datagen::RoadClass;

std::u16string OfflineStr(const unsigned short* s) {
    std::u16string out;
    for (; s && *s; ++s) out.push_back(static_cast<char16_t>(*s));
    return out;
}

std::u16string OfflineStr(const _tamor_vi::CVString& s) { return OfflineStr(s.GetBuffer()); }

std::u16string U16(const std::string& utf8) {
    std::vector<unsigned short> u = RPUtf8ToUtf16(utf8);
    return std::u16string(u.begin(), u.end());
}

// A road name as the route shows it.
std::u16string Shown(const std::string& utf8, RoadClass cls) {
    std::u16string s = U16(utf8);
    auto replace = [&](const std::u16string& from, const std::u16string& to) {
        for (std::size_t at = s.find(from); at != std::u16string::npos; at = s.find(from, at + to.size()))
            s.replace(at, from.size(), to);
    };
    if (cls == RoadClass::National) replace(u"G", u"国道");
    replace(u"S", u"省道");
    replace(u"X", u"县道");
    return s;
}

// The middle of a link's first shape segment: a point that attaches to it.
_NE_Pos_t MidOf(const ModelLink& l) {
    return _NE_Pos_t{(l.shape[0].x + l.shape[1].x) / 200000.0, (l.shape[0].y + l.shape[1].y) / 200000.0};
}

_NE_RouteNode_t OfflineNode(const _NE_Pos_t& p, const char16_t* text = u"") {
    _NE_RouteNode_t n;
    std::memset(&n, 0, sizeof n);
    n.type = 1;
    n.wayPos.pos = p;
    for (int k = 0; text[k] && k < 127; ++k) n.description[k] = static_cast<unsigned short>(text[k]);
    return n;
}

class OfflineFactory : public ::testing::Test {
protected:
    tamor_test::TempDir dir;
    RegionModel model;
    CRPConfig config;
    CRouteFactoryOffline factory;

    void Write(const RegionModel& m) {
        tamor_datagen::RouteDataReport report;
        std::string error;
        ASSERT_TRUE(tamor_datagen::WriteRouteData(m, dir.path(), tamor_datagen::RouteDataOptions(), &report, &error))
            << error;
    }
    void Open() {
        std::vector<unsigned short> root = RPUtf8ToUtf16(dir.path());
        ASSERT_LT(root.size(), 255u);
        std::memcpy(config.dataRoot, root.data(), root.size() * sizeof(unsigned short));
        std::vector<unsigned short> names = tamor_datagen::RouteDataNameTable();
        std::memcpy(config.fileNames, names.data(), sizeof config.fileNames);
        factory.Init(&config);
    }
    void SetUp() override { ASSERT_TRUE(tamor_datagen::GenerateRegion("tiny", 1, &model)); }

    // The results of asynchronous calculations, as the planner hands them to
    // its callback.
    struct Delivered {
        int calls = 0;
        _RP_RouteResult_t result{};
    } delivered;
    void CatchResults() {
        config.resultCallback = [](void* ctx, _RP_RouteResult_t* r) {
            auto* d = static_cast<Delivered*>(ctx);
            ++d->calls;
            d->result = *r;
        };
        config.resultContext = &delivered;
    }

    // A two-way city street of a district, the k-th one found.
    const ModelLink& Street(int district, int k) {
        for (const ModelLink& l : model.links) {
            if (l.cls != RoadClass::CityMain || l.oneway || l.shape.size() < 2) continue;
            if (model.nodes[l.from].district != district || model.nodes[l.to].district != district) continue;
            if (k-- == 0) return l;
        }
        ADD_FAILURE() << "no street";
        return model.links.front();
    }
    // The two-way street nearest the middle of a district, away from the
    // grid cells it shares with its neighbours.
    const ModelLink& CentralStreet(int district) {
        const tamor_datagen::ModelDistrict* d = model.District(district);
        const double cx = (d->left + d->right) / 2.0, cy = (d->bottom + d->top) / 2.0;
        const ModelLink* best = nullptr;
        double bestD = 0;
        for (const ModelLink& l : model.links) {
            if (l.cls != RoadClass::CityMain || l.oneway || l.shape.size() < 2) continue;
            if (model.nodes[l.from].district != district || model.nodes[l.to].district != district) continue;
            double dx = l.shape[0].x - cx, dy = l.shape[0].y - cy, dd = dx * dx + dy * dy;
            if (!best || dd < bestD) {
                best = &l;
                bestD = dd;
            }
        }
        EXPECT_NE(best, nullptr);
        return best ? *best : model.links.front();
    }
    void Trip(const _NE_Pos_t& from, const std::vector<_NE_Pos_t>& via, const _NE_Pos_t& to) {
        factory.SetStartPos(OfflineNode(from));
        CRouteNodeArray dests;
        for (const _NE_Pos_t& p : via) {
            _NE_RouteNode_t n = OfflineNode(p, u"经停");
            dests.Add(n);
        }
        _NE_RouteNode_t n = OfflineNode(to, u"终点");
        dests.Add(n);
        factory.SetDests(dests);
    }
};

TEST_F(OfflineFactory, PlansATripWithAViaPointIntoRoutes) {
    Write(model);
    Open();
    const ModelLink& a = Street(1, 0);
    const ModelLink& b = Street(2, 3);
    const ModelLink& c = Street(3, 5);
    ASSERT_EQ(factory.SetCalcMode(1 | 4), 1);
    Trip(MidOf(a), {MidOf(b)}, MidOf(c));
    _RP_RouteResult_t results[5];
    uint32_t count = 5;
    _NE_CalcRouteTime_t time{};
    ASSERT_EQ(factory.CalcRoute(7, time, results, count, 0), 1);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(results[0].calcMode, 1u);
    EXPECT_EQ(results[1].calcMode, 4u);

    for (uint32_t k = 0; k < count; ++k) {
        SCOPED_TRACE(results[k].calcMode);
        EXPECT_EQ(results[k].status, 0u);
        CRoute* route = nullptr;
        ASSERT_EQ(factory.GetRoute(results[k].calcMode, &route), 1);
        ASSERT_NE(route, nullptr);
        EXPECT_EQ(route->GetCalcMode(), results[k].calcMode);
        ASSERT_EQ(route->GetLegCount(), 2);

        // Steps run on from one another, every link carries its step's name.
        double legSum = 0, expectAt = 0;
        int steps = 0;
        for (int l = 0; l < 2; ++l) {
            const CRouteLeg* leg = route->GetLeg(l);
            EXPECT_EQ(leg->legNo, l);
            EXPECT_EQ(leg->isLast, l == 1 ? 1 : 0);
            ASSERT_GT(leg->GetStepCount(), 0);
            legSum += leg->GetLength();
            for (int s = 0; s < leg->GetStepCount(); ++s, ++steps) {
                const CRouteStep* st = leg->GetStep(static_cast<uint32_t>(s));
                ASSERT_GT(st->GetLinkCount(), 0);
                EXPECT_NEAR(st->GetAddDist(), expectAt, 1.0);
                expectAt += st->GetLength();
                for (int k2 = 0; k2 < st->GetLinkCount(); ++k2) {
                    EXPECT_EQ(OfflineStr(st->GetLink(static_cast<uint32_t>(k2))->name),
                              OfflineStr(st->GetLink(0)->name));
                    EXPECT_GE(st->GetLink(static_cast<uint32_t>(k2))->GetShapePointCount(), 2);
                }
                ASSERT_GE(st->GetGuideInfoCount(), 1);
                EXPECT_TRUE(st->GetGuideInfo(0)->kind() & kGuideRoadName);
            }
        }
        EXPECT_NEAR(route->GetLength(), legSum, 1e-6);
        EXPECT_NEAR(route->GetLength(), expectAt, 1.0);

        // The trip starts on street a and ends on street c.
        const CRouteStep* first = route->GetLeg(0)->GetStep(0);
        EXPECT_EQ(OfflineStr(first->GetLink(0)->name), Shown(model.names[a.name], a.cls));
        const CRouteLeg* last = route->GetLeg(1);
        const CRouteStep* end = last->GetStep(static_cast<uint32_t>(last->GetStepCount() - 1));
        EXPECT_EQ(OfflineStr(end->GetLink(0)->name), Shown(model.names[c.name], c.cls));

        // Arrival at the via point and the destination.
        const CRouteStep* viaStep = route->GetLeg(0)->GetStep(route->GetLeg(0)->GetStepCount() - 1);
        const CGuideInfo* via = viaStep->GetGuideInfo(viaStep->GetGuideInfoCount() - 1);
        ASSERT_TRUE(via->kind() & kGuideManeuver);
        EXPECT_EQ(via->data.maneuver.flags & 0xF8, 0x10);
        EXPECT_EQ(OfflineStr(via->data.maneuver.destText), u"经停");
        const CGuideInfo* dest = end->GetGuideInfo(end->GetGuideInfoCount() - 1);
        ASSERT_TRUE(dest->kind() & kGuideManeuver);
        EXPECT_EQ(dest->data.maneuver.flags & 0xF8, kManeuverDest);
        EXPECT_EQ(OfflineStr(dest->data.maneuver.destText), u"终点");
        EXPECT_LE(dest->data.maneuver.endDist, 50) << "the destination lies on its street";

        // The turn list: one item per step and the destination; each names
        // its step's road and carries the manoeuvre that ended the step before.
        uint32_t items = 0;
        route->GetRouteInfoCount(items);
        ASSERT_EQ(items, static_cast<uint32_t>(steps) + 1);
        _RP_RouteInfoItem_t item;
        route->GetRouteInfoItem(0, item);
        EXPECT_EQ(item.turnCode, 1);
        EXPECT_EQ(item.flags, 4);
        EXPECT_EQ(OfflineStr(item.roadName), Shown(model.names[a.name], a.cls));
        int turns = 0, i = 1;
        for (int l = 0; l < 2; ++l)
            for (int s = 0; s < route->GetLeg(l)->GetStepCount(); ++s, ++i) {
                const CRouteStep* st = route->GetLeg(l)->GetStep(static_cast<uint32_t>(s));
                if (l == 0 && s == 0) continue;
                route->GetRouteInfoItem(i - 1, item);
                EXPECT_EQ(OfflineStr(item.roadName), OfflineStr(st->GetLink(0)->name).substr(0, 31));
                if (item.turnCode >= 2) ++turns;
            }
        EXPECT_GT(turns, 0) << "a trip across three districts turns somewhere";
        route->GetRouteInfoItem(static_cast<int>(items) - 1, item);
        EXPECT_EQ(OfflineStr(item.roadName), u"目的地");
        EXPECT_EQ(item.flags & kManeuverDest, kManeuverDest);
        EXPECT_NEAR(item.addDist, route->GetLength(), 1.0);
    }

    // The planner's link identities, by route, section and link.
    CRPDBControl* db = nullptr;
    ASSERT_EQ(factory.GetDBControl(&db), 1);
    _RP_AbsLinkID_t id{};
    EXPECT_EQ(factory.GetAbsLinkID({0, 0, 0}, id), 1);
    EXPECT_NE(id.id[0], 0u);
    EXPECT_EQ(factory.GetAbsLinkID({0, 2, 0}, id), 2) << "two sections only";
    // Route 0 is preference 1's: its first leg holds the first section's links.
    CRoute* first1 = nullptr;
    factory.GetRoute(1, &first1);
    int links = 0;
    for (int s = 0; s < first1->GetLeg(0)->GetStepCount(); ++s) links += first1->GetLeg(0)->GetStep(s)->GetLinkCount();
    EXPECT_EQ(factory.GetAbsLinkID({0, 0, links - 1}, id), 1);
    EXPECT_EQ(factory.GetAbsLinkID({0, 0, links}, id), 2);

    // Keeping one preference: a bit without a route frees them all.
    EXPECT_EQ(factory.SelectRoute(4), 1);
    EXPECT_EQ(factory.GetAbsLinkID({0, 0, 0}, id), 1);
    EXPECT_EQ(factory.SelectRoute(2), 2);
    EXPECT_EQ(factory.GetAbsLinkID({0, 0, 0}, id), 2);
}

TEST_F(OfflineFactory, ReroutesFromTheVehicleOnItsRouteOrOffIt) {
    CatchResults();
    Write(model);
    Open();
    const ModelLink& a = Street(1, 0);
    const ModelLink& c = Street(3, 5);
    ASSERT_EQ(factory.SetCalcMode(1), 1);
    Trip(MidOf(a), {}, MidOf(c));
    _RP_RouteResult_t results[5];
    uint32_t count = 5;
    _NE_CalcRouteTime_t time{};
    ASSERT_EQ(factory.CalcRoute(1, time, results, count, 0), 1);
    ASSERT_EQ(results[0].status, 0u);
    EXPECT_EQ(delivered.calls, 0) << "a synchronous plan answers the caller";
    ASSERT_EQ(factory.SelectRoute(1), 1);
    CRoute* route = nullptr;
    factory.GetRoute(1, &route);
    const double before = route->GetLength();

    // The vehicle stands at the start of the route's first link.
    _RP_VehicleInfo_t v;
    std::memset(&v, 0, sizeof v);
    v.kind = 2;
    v.offline.pos = v.offline.matchedPos = MidOf(a);
    v.offline.linkLength = static_cast<uint32_t>(route->GetLeg(0)->GetStep(0)->GetLink(0)->GetLength());
    factory.SetVehicleInfo(v);
    count = 5;
    EXPECT_EQ(factory.CalcRoute(2, time, results, count, 1), 1);
    ASSERT_EQ(delivered.calls, 1);
    EXPECT_EQ(delivered.result.status, 0u);
    EXPECT_EQ(delivered.result.async, 1);
    EXPECT_EQ(delivered.result.calcMode, 1u);
    factory.GetRoute(1, &route);
    ASSERT_EQ(route->GetLegCount(), 1);
    EXPECT_NEAR(route->GetLength(), before, 50.0) << "the same trip from the same place";

    // The vehicle drove off onto another street while its matched point
    // stayed on the route's first link: the reroute starts where the car is,
    // not back on the route it left.
    const ModelLink& b = Street(2, 3);
    std::memset(&v, 0, sizeof v);
    v.kind = 2;
    v.offline.pos = MidOf(b);
    v.offline.matchedPos = MidOf(a);
    factory.SetVehicleInfo(v);
    count = 5;
    EXPECT_EQ(factory.CalcRoute(3, time, results, count, 1), 1);
    ASSERT_EQ(delivered.calls, 2);
    EXPECT_EQ(delivered.result.status, 0u);
    factory.GetRoute(1, &route);
    ASSERT_EQ(route->GetLegCount(), 1);
    _NE_Pos_t first{0, 0};
    ASSERT_EQ(route->GetLeg(0)->GetStep(0)->GetLink(0)->GetShapePoint(0, first), 1);
    EXPECT_LT(NE_GetFastDistance(&first, &v.offline.pos), 100.0) << "the new route begins at the car";
    EXPECT_GT(NE_GetFastDistance(&first, &v.offline.matchedPos), 300.0);
}

// A reroute from a car on any link of a long route plans a route, though
// a long route is searched partly on the upper levels, whose links no
// search can start on; a reroute that fails leaves the guided route whole.
TEST_F(OfflineFactory, ReroutesFromEveryLinkOfALongRouteAndKeepsTheRouteWhenItFails) {
    CatchResults();
    // A city: 55 km across it the search climbs to the upper levels.
    RegionModel city;
    ASSERT_TRUE(tamor_datagen::GenerateRegion("city", 1, &city));
    Write(city);
    Open();
    ASSERT_EQ(factory.SetCalcMode(1), 1);
    const _NE_CalcRouteTime_t time{1, 10, 0};
    _RP_RouteResult_t results[5];
    auto plan = [&]() {
        Trip(_NE_Pos_t{115.05, 39.03}, {}, _NE_Pos_t{115.40, 39.25});
        uint32_t count = 5;
        EXPECT_EQ(factory.CalcRoute(1, time, results, count, 0), 1);
        EXPECT_EQ(factory.SelectRoute(1), 1);
        CRoute* route = nullptr;
        factory.GetRoute(1, &route);
        return route;
    };
    // The car on the middle of the first segment of link (s, k), heading
    // along it at 10 m/s.
    auto carOn = [](const CRPLink* link, int step, int k) {
        _NE_Pos_t a{0, 0}, b{0, 0};
        link->GetShapePoint(0, a);
        link->GetShapePoint(1, b);
        _RP_VehicleInfo_t v;
        std::memset(&v, 0, sizeof v);
        v.kind = 2;
        v.offline.onRoute = 1;
        v.offline.pos = v.offline.matchedPos = _NE_Pos_t{(a.x + b.x) / 2, (a.y + b.y) / 2};
        v.offline.speed = v.offline.matchedSpeed = 10;
        v.offline.angle = v.offline.matchedAngle = v.offline.startHeading = static_cast<float>(NE_GetBearing(&a, &b));
        v.offline.startWeight = 0.9f;
        v.offline.shapeIdx = _RP_ShapeIdx_t{0, step, k, 0, 0};
        v.offline.linkLength = static_cast<uint32_t>(link->GetLength());
        v.offline.offsetOnShape = NE_GetGeoDistance(&a, &b) / 2;
        return v;
    };
    CRoute* route = plan();
    ASSERT_NE(route, nullptr);
    std::vector<std::pair<int, int>> links;
    // Not the last step: a car on the destination's own link is told so.
    for (int s = 0; s + 1 < route->GetLeg(0)->GetStepCount(); ++s)
        for (int k = 0; k < route->GetLeg(0)->GetStep(static_cast<uint32_t>(s))->GetLinkCount(); ++k)
            links.emplace_back(s, k);
    ASSERT_GT(links.size(), 20u);
    int failed = 0;
    for (const auto& sk : links) {
        route = plan();
        const CRPLink* link =
            route->GetLeg(0)->GetStep(static_cast<uint32_t>(sk.first))->GetLink(static_cast<uint32_t>(sk.second));
        factory.SetVehicleInfo(carOn(link, sk.first, sk.second));
        uint32_t count = 5;
        factory.CalcRoute(2, time, results, count, 1);
        if (delivered.result.status != 0u) {
            ADD_FAILURE() << "no reroute from step " << sk.first << " link " << sk.second << ": status "
                          << delivered.result.status;
            if (++failed == 3) break;
        }
    }

    // Out of the route data the reroute fails; the route it had stays.
    route = plan();
    const double length = route->GetLength();
    const int steps = route->GetLeg(0)->GetStepCount();
    _RP_VehicleInfo_t v = carOn(route->GetLeg(0)->GetStep(0)->GetLink(0), 0, 0);
    v.offline.pos = v.offline.matchedPos = _NE_Pos_t{100.0, 10.0};
    factory.SetVehicleInfo(v);
    uint32_t count = 5;
    factory.CalcRoute(3, time, results, count, 1);
    EXPECT_NE(delivered.result.status, 0u);
    EXPECT_EQ(delivered.result.async, 1);
    CRoute* kept = nullptr;
    factory.GetRoute(1, &kept);
    ASSERT_EQ(kept, route);
    EXPECT_TRUE(kept->IsValid());
    EXPECT_EQ(kept->GetLeg(0)->GetStepCount(), steps);
    EXPECT_DOUBLE_EQ(kept->GetLength(), length);
}

// Metres along a link's shape.
double ShapeMetres(const ModelLink& l) {
    double m = 0;
    for (std::size_t i = 1; i < l.shape.size(); ++i) m += tamor_datagen::SegmentMetres(l.shape[i - 1], l.shape[i]);
    return m;
}

// A car on a two-way street driving away from its destination, which lies
// just round the corner behind it, rerouted from where it is with its
// course: the shortest route turns it back at the junction ahead (a U-turn
// there is a priced turn) rather than sending it round a block. Its length
// is held against the shortest drive from the car on to that junction and
// from there any way (the plain Dijkstra over the level-0 network in
// metres, which knows no turn rules), and it is no shorter than that
// either: it does not turn the car round on the spot.
TEST_F(OfflineFactory, ARerouteAwayFromTheDestinationTurnsBackAtTheJunctionAhead) {
    CatchResults();
    Write(model);
    Open();
    tamor_test::PlainGraph metres;
    {
        std::vector<unsigned short> root = RPUtf8ToUtf16(dir.path());
        root.push_back(0);
        std::vector<unsigned short> names = tamor_datagen::RouteDataNameTable();
        CRPDBControl db;
        ASSERT_EQ(db.Open(root.data(), names.data(), 1), 1);
        metres.Load(&db, tamor_test::PlainCost::Metres);
    }
    tamor_test::PlainDijkstra dijkstra(metres);
    auto nodeOf = [&](int n) {
        const tamor_datagen::Pt p = model.nodes[static_cast<std::size_t>(n)].pos;
        return metres.NodeAt(p.x, p.y);
    };
    ASSERT_EQ(factory.SetCalcMode(kRPModeShort), 1);
    const _NE_CalcRouteTime_t time{};
    int cases = 0;
    for (const ModelLink& street : model.links) {
        if (cases == 3) break;
        if (street.oneway || street.cls != RoadClass::CityMain || street.shape.size() < 2) continue;
        const double length = ShapeMetres(street);
        const double firstSegment = tamor_datagen::SegmentMetres(street.shape[0], street.shape[1]);
        if (length < 150 || firstSegment < 100) continue;
        // The car in the middle of the street's first segment, driving on
        // to its end (the junction ahead); behind it the junction at its
        // start, where another two-way street leads off, with the
        // destination in the middle of that street's first segment.
        const int ahead = nodeOf(street.to), behind = nodeOf(street.from);
        if (ahead < 0 || behind < 0 || model.nodes[static_cast<std::size_t>(street.from)].roundabout >= 0 ||
            model.nodes[static_cast<std::size_t>(street.to)].roundabout >= 0)
            continue;
        const ModelLink* side = nullptr;
        for (const ModelLink& l : model.links)
            if (&l != &street && !l.oneway && l.cls == RoadClass::CityMain && l.from == street.from &&
                l.shape.size() >= 2 && tamor_datagen::SegmentMetres(l.shape[0], l.shape[1]) >= 100)
                side = &l;
        if (!side) continue;
        // The way back along the street is the shortest from the junction
        // ahead to the one behind: the destination lies behind the car.
        const tamor_test::PlainResult back = dijkstra.Run(ahead, behind);
        if (!back.found || std::abs(static_cast<double>(back.cost) - length) > 5) continue;
        const int sideEnd = nodeOf(side->to);
        if (sideEnd < 0) continue;
        const double toDest = tamor_datagen::SegmentMetres(side->shape[0], side->shape[1]) / 2;
        const tamor_test::PlainResult round = dijkstra.Run(ahead, sideEnd);
        double shortest = length - firstSegment / 2 + back.cost + toDest;
        if (round.found)
            shortest = std::min(shortest, length - firstSegment / 2 + round.cost + ShapeMetres(*side) - toDest);

        SCOPED_TRACE(testing::Message() << "car at " << street.shape[0].x << "," << street.shape[0].y << " driving to "
                                        << street.shape[1].x << "," << street.shape[1].y);
        const _NE_Pos_t car = MidOf(street), dest = MidOf(*side);
        Trip(car, {}, dest);
        _RP_RouteResult_t results[5];
        uint32_t count = 5;
        ASSERT_EQ(factory.CalcRoute(1, time, results, count, 0), 1);
        ASSERT_EQ(results[0].status, 0u);
        ASSERT_EQ(factory.SelectRoute(kRPModeShort), 1);
        _RP_VehicleInfo_t v;
        std::memset(&v, 0, sizeof v);
        v.kind = 2;
        v.offline.pos = v.offline.matchedPos = car;
        v.offline.speed = v.offline.matchedSpeed = 10;
        const _NE_Pos_t a{street.shape[0].x * 1e-5, street.shape[0].y * 1e-5};
        const _NE_Pos_t b{street.shape[1].x * 1e-5, street.shape[1].y * 1e-5};
        v.offline.angle = v.offline.matchedAngle = v.offline.startHeading = static_cast<float>(NE_GetBearing(&a, &b));
        v.offline.startWeight = 0.9f;
        factory.SetVehicleInfo(v);
        const int calls = delivered.calls;
        count = 5;
        factory.CalcRoute(2, time, results, count, 1);
        ASSERT_EQ(delivered.calls, calls + 1);
        ASSERT_EQ(delivered.result.status, 0u);
        CRoute* route = nullptr;
        factory.GetRoute(kRPModeShort, &route);
        ASSERT_NE(route, nullptr);
        EXPECT_LE(route->GetLength(), shortest + 30) << "a detour";
        EXPECT_GE(route->GetLength(), shortest - 30) << "turned round before the junction ahead";
        ++cases;
    }
    EXPECT_EQ(cases, 3);
}

TEST_F(OfflineFactory, ResultsNeverOutgrowTheCallersArray) {
    Write(model);
    Open();
    ASSERT_EQ(factory.SetCalcMode(1 | 4), 1);
    Trip(MidOf(Street(1, 0)), {}, MidOf(Street(1, 4)));
    _RP_RouteResult_t results[2];
    std::memset(results, 0xAB, sizeof results);
    uint32_t count = 1;
    _NE_CalcRouteTime_t time{};
    EXPECT_EQ(factory.CalcRoute(1, time, results, count, 0), 3);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(results[0].status, 0u) << "cleared, nothing copied";
    EXPECT_EQ(results[0].calcMode, 0u);
    EXPECT_EQ(results[1].status, 0xABABABABu) << "past the capacity";

    EXPECT_EQ(factory.SetCalcMode(1 | 2 | 4 | 8 | 16 | 32), 3) << "six preferences are refused";
}

TEST_F(OfflineFactory, MissingDistrictIsReportedPerPreference) {
    Write(model);
    const std::string code = tamor_datagen::RouteDataFileName(2);
    std::vector<unsigned short> path = RPUtf8ToUtf16(dir.path() + "/" + code + "/" + code + ".rp");
    path.push_back(0);
    ASSERT_EQ(_tamor_vi::CVFile::Remove(path.data()), 1);
    Open();
    ASSERT_EQ(factory.SetCalcMode(1 | 4), 1);
    _RP_RouteResult_t results[2];
    uint32_t count = 2;
    _NE_CalcRouteTime_t time{};
    // Starting in the missing district, and passing through it.
    const int trips[][2] = {{2, 1}, {1, 3}};
    for (const auto& trip : trips) {
        SCOPED_TRACE(trip[0]);
        Trip(MidOf(CentralStreet(trip[0])), {}, MidOf(CentralStreet(trip[1])));
        std::memset(results, 0xAB, sizeof results);
        count = 2;
        EXPECT_EQ(factory.CalcRoute(1, time, results, count, 0), 1);
        EXPECT_EQ(count, 2u);
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(results[k].status, kRouteStatusMissingData);
            EXPECT_EQ(results[k].calcMode, k == 0 ? 1u : 4u);
            for (int d = 0; d < 34; ++d) EXPECT_EQ(results[k].missingDistricts[d], d == 2 ? 1u : 0u) << d;
        }
    }

    // One record of room: the second preference's record is not written.
    std::memset(results, 0xAB, sizeof results);
    count = 1;
    EXPECT_EQ(factory.CalcRoute(2, time, results, count, 0), 1);
    EXPECT_EQ(results[0].status, kRouteStatusMissingData);
    EXPECT_EQ(results[1].status, 0xABABABABu);
}

TEST_F(OfflineFactory, SecondDestinationWithoutRoads) {
    // District 1 reaches far west of its roads: a point there is covered by
    // the data but lies beyond every attach radius.
    RegionModel wide = model;
    wide.districts[0].left -= 60000;
    Write(wide);
    Open();
    ASSERT_EQ(factory.SetCalcMode(1 | 4), 1);
    const _NE_Pos_t far{(model.originX - 20000) / 100000.0, (model.originY + 2000) / 100000.0};
    Trip(MidOf(Street(1, 0)), {MidOf(Street(1, 3))}, far);
    _RP_RouteResult_t results[5];
    uint32_t count = 5;
    _NE_CalcRouteTime_t time{};
    EXPECT_EQ(factory.CalcRoute(1, time, results, count, 0), 12);
    EXPECT_EQ(count, 5u) << "failures leave the count";
    EXPECT_EQ(results[0].status, 0x80000003u);
    EXPECT_EQ(results[1].status, 0x80000003u);
    EXPECT_EQ(results[2].calcMode, 0u);
}

TEST(OfflineFactoryStatus, PlannerCodes) {
    const struct {
        int code;
        bool missing;
        uint32_t status;
    } cases[] = {{9, false, 0x80000001},  {11, false, 0x80000002}, {12, true, 0x80000003},
                 {15, false, 0x80000006}, {16, false, 0x80000007}, {10, false, 6},
                 {10, true, 0x80000010},  {2, true, 0x80000010},   {4, false, 6}};
    for (const auto& c : cases)
        EXPECT_EQ(CRouteFactoryOffline::StatusOfCalcResult(c.code, c.missing), c.status) << c.code;
}

TEST(OfflineFactoryStatus, BeforeInit) {
    CRouteFactoryOffline f;
    CRPDBControl* db = nullptr;
    EXPECT_EQ(f.GetDBControl(&db), 0);
    unsigned short name[32];
    int cap = 32;
    EXPECT_EQ(f.GetNearestRoadByPos(_NE_Pos_t{115, 39}, name, cap), 2);
    ASSERT_EQ(f.SetCalcMode(1), 1);
    _RP_RouteResult_t r[1];
    uint32_t count = 1;
    _NE_CalcRouteTime_t time{};
    EXPECT_EQ(f.CalcRoute(1, time, r, count, 0), 1);
    EXPECT_EQ(r[0].status, kRouteStatusMissingData);
    EXPECT_EQ(r[0].missingDistricts[0], 1u) << "not even the mesh index";
}

}  // namespace
}  // namespace navi
