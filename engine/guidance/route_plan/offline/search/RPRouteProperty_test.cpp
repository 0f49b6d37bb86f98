// Properties every planned route must have, checked on generated regions for
// many seeded origin-destination pairs and every preference at once:
//   - it is connected: each link starts where the one before it ends;
//   - it drives along the roads of the region model (the description the
//     route data was written from), one-way roads only their way;
//   - it obeys the model's turn rules;
//   - the junction ahead of each link lists the route's own way out;
//   - the shortest-distance preference is never shorter than the plain
//     Dijkstra optimum over the level-0 network.
// The model is the independent truth here: a route that the data allows but
// the model does not shows a fault in the data or in the search.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/guidance/route_plan/offline/data/RPDBControl.h"
#include "engine/guidance/route_plan/offline/search/RPRouteCalculate.h"
#include "testsupport/TempDir.h"
#include "testsupport/route/PlainDijkstra.h"
#include "testsupport/route/RouteDataFixture.h"
#include "testsupport/route/RouteFingerprint.h"
#include "tools/datagen/RegionModel.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VFile.h"

namespace {

using namespace navi;
using tamor_datagen::ModelLink;
using tamor_datagen::ModelTurn;
using tamor_datagen::Pt;
using tamor_datagen::RegionModel;

constexpr uint32_t kAllModes = 1 | 2 | 4 | 8 | 16;

uint64_t Key(int32_t x, int32_t y) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32) | static_cast<uint32_t>(y);
}

std::string Where(int32_t x, int32_t y) {
    std::ostringstream s;
    s << "(" << x << "," << y << ")";
    return s.str();
}

// The region model as a set of directed road segments.
class ModelRoads {
public:
    explicit ModelRoads(const RegionModel& m) : m_(m) {
        cell_ = m.size.regionCells * m.size.spacing;
        for (std::size_t i = 0; i < m.links.size(); ++i) {
            const ModelLink& l = m.links[i];
            for (std::size_t k = 0; k + 1 < l.shape.size(); ++k) {
                const Pt &p = l.shape[k], &q = l.shape[k + 1];
                seg_[{Key(p.x, p.y), Key(q.x, q.y)}] = {static_cast<int>(i), true};
                if (!l.oneway) seg_[{Key(q.x, q.y), Key(p.x, p.y)}] = {static_cast<int>(i), false};
                points_.insert(Key(p.x, p.y));
                points_.insert(Key(q.x, q.y));
            }
        }
        for (const ModelTurn& t : m.turns) turns_[{t.via, t.fromLink}].push_back(t);
    }

    // The model links a route drives, with the node each is left by.
    struct Drive {
        int link;
        int exitNode;
    };

    // Empty when the route is fine, else what is wrong with it.
    std::string Check(const std::vector<const CRPMidLink*>& links) const {
        std::vector<Drive> drives;
        return Check(links, &drives);
    }

    // Check, and the model links driven.
    std::string Check(const std::vector<const CRPMidLink*>& links, std::vector<Drive>* out) const {
        std::vector<Drive>& drives = *out;
        drives.clear();
        std::vector<Pt> pts;
        for (std::size_t k = 0; k < links.size(); ++k) {
            const CRPMidLink& l = *links[k];
            if (l.shape.GetSize() < 1) return "link " + std::to_string(k) + " has no shape";
            const _NE_Pos_Ex_t& first = *l.shape[0];
            if (k > 0) {
                const CRPMidLink& p = *links[k - 1];
                const _NE_Pos_Ex_t& last = *p.shape[static_cast<unsigned>(p.shape.GetSize() - 1)];
                if (last.x != first.x || last.y != first.y)
                    return "link " + std::to_string(k) + " starts at " + Where(first.x, first.y) +
                           ", the link before it ends at " + Where(last.x, last.y);
            }
            for (int i = 0; i < l.shape.GetSize(); ++i) {
                const _NE_Pos_Ex_t& s = *l.shape[static_cast<unsigned>(i)];
                Pt p{s.x, s.y};
                // Cut points on region lines lie inside a model segment.
                if (!points_.count(Key(p.x, p.y))) {
                    if (OnRegionLine(p)) continue;
                    return "point " + Where(p.x, p.y) + " of link " + std::to_string(k) + " is on no road";
                }
                if (pts.empty() || !(pts.back() == p)) pts.push_back(p);
            }
        }
        for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
            const Pt &p = pts[i], &q = pts[i + 1];
            auto it = seg_.find({Key(p.x, p.y), Key(q.x, q.y)});
            if (it == seg_.end()) {
                auto back = seg_.find({Key(q.x, q.y), Key(p.x, p.y)});
                if (back != seg_.end())
                    return "drives one-way road " + std::to_string(back->second.first) + " the wrong way, from " +
                           Where(p.x, p.y) + " to " + Where(q.x, q.y);
                return "leaves the roads between " + Where(p.x, p.y) + " and " + Where(q.x, q.y);
            }
            const ModelLink& ml = m_.links[static_cast<std::size_t>(it->second.first)];
            int exitNode = it->second.second ? ml.to : ml.from;
            if (drives.empty() || drives.back().link != it->second.first)
                drives.push_back({it->second.first, exitNode});
        }
        for (std::size_t i = 0; i + 1 < drives.size(); ++i) {
            auto t = turns_.find({drives[i].exitNode, drives[i].link});
            if (t == turns_.end()) continue;
            for (const ModelTurn& rule : t->second) {
                bool bad = rule.kind == ModelTurn::Forbidden ? drives[i + 1].link == rule.toLink
                                                             : drives[i + 1].link != rule.toLink;
                if (bad)
                    return "turns from road " + std::to_string(drives[i].link) + " to road " +
                           std::to_string(drives[i + 1].link) + " at node " + std::to_string(rule.via) +
                           (rule.kind == ModelTurn::Forbidden ? " (forbidden)" : " (only another turn allowed)");
            }
        }
        return "";
    }

    // Pieces of level-0 road the route's links stand for: every model node
    // and every cut point on a region line ends one.
    int PieceBounds(const std::vector<const CRPMidLink*>& links) const {
        int n = 0;
        for (const CRPMidLink* l : links)
            for (int i = 0; i < l->shape.GetSize(); ++i) {
                const _NE_Pos_Ex_t& s = *l->shape[static_cast<unsigned>(i)];
                if (OnRegionLine({s.x, s.y}) || points_.count(Key(s.x, s.y))) ++n;
            }
        return n;
    }

    // Empty when a route passes no junction twice, else the first it
    // passes again (the node each driven link is left by, the last one,
    // beyond the destination, aside).
    static std::string PassedTwice(const std::vector<Drive>& drives) {
        std::map<int, std::size_t> passed;
        for (std::size_t i = 0; i + 1 < drives.size(); ++i) {
            auto at = passed.emplace(drives[i].exitNode, i);
            if (!at.second)
                return "passes node " + std::to_string(drives[i].exitNode) + " after road " +
                       std::to_string(drives[at.first->second].link) + " and again after road " +
                       std::to_string(drives[i].link);
        }
        return "";
    }

private:
    bool OnRegionLine(Pt p) const {
        return (static_cast<int64_t>(p.x) - m_.originX) % cell_ == 0 ||
               (static_cast<int64_t>(p.y) - m_.originY) % cell_ == 0;
    }

    const RegionModel& m_;
    int32_t cell_ = 1;
    std::map<std::pair<uint64_t, uint64_t>, std::pair<int, bool>> seg_;  // -> link, travelled from -> to
    std::set<uint64_t> points_;
    std::map<std::pair<int, int>, std::vector<ModelTurn>> turns_;  // (via, from link)
};

// Plans one section from a to b (1e-5 degree) in every mode; the routes'
// links per mode in mode-table order.
int PlanAllModes(CRPRouteCalculate& calc, Pt a, Pt b, std::vector<std::vector<const CRPMidLink*>>* links,
                 std::vector<std::unique_ptr<CRPMidRoute>>* routes) {
    _RP_CalcRequest_t req = tamor_test::TripRequest(a, b, kAllModes);
    uint32_t table[kRPMaxModes];
    const int modeCount = CRPRouteCalculate::ModeTable(kAllModes, table);
    routes->clear();
    CRPMidRoute* ptrs[kRPMaxModes];
    for (int i = 0; i < modeCount; ++i) {
        routes->emplace_back(new CRPMidRoute());
        ptrs[i] = routes->back().get();
    }
    int r = calc.CalculateRoute(&req, ptrs, nullptr, nullptr);
    links->assign(static_cast<std::size_t>(modeCount), {});
    if (r != 1) return r;
    for (int i = 0; i < modeCount; ++i) {
        if (ptrs[i]->sections.GetSize() != 1) return -1;
        CRPMidSection* s = *ptrs[i]->sections[0];
        for (int k = 0; k < s->links.GetSize(); ++k)
            (*links)[static_cast<std::size_t>(i)].push_back(*s->links[static_cast<unsigned>(k)]);
    }
    return r;
}

int64_t Metres(const std::vector<const CRPMidLink*>& links) {
    int64_t m = 0;
    for (const CRPMidLink* l : links) m += l->length;
    return m;
}

void Configure(const tamor_test::RouteDataDir& data, CRPRouteCalculate* calc) { ASSERT_EQ(data.Configure(calc), 1); }

// The level-0 network of the data with links costing their length.
bool LoadMetres(const tamor_test::RouteDataDir& data, tamor_test::PlainGraph* out) {
    CRPDBControl db;
    if (data.Open(db, 0) != 1) return false;
    out->Load(&db, tamor_test::PlainCost::Metres);
    return true;
}

// Ends of the pairs: model nodes off roundabouts, where the graph has a node
// of their own; (model node, graph node).
std::vector<std::pair<int, int>> PairEnds(const RegionModel& model, const tamor_test::PlainGraph& g) {
    std::vector<std::pair<int, int>> ends;
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        if (model.nodes[i].roundabout >= 0) continue;
        const int n = g.NodeAt(model.nodes[i].pos.x, model.nodes[i].pos.y);
        if (n >= 0) ends.push_back({static_cast<int>(i), n});
    }
    return ends;
}

// A tiny deterministic generator: the pairs are the same on every machine.
struct Lcg {
    uint64_t s;
    uint32_t Next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(s >> 33);
    }
};

struct Case {
    const char* size;
    uint64_t seed;
    int pairs;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.size << " seed " << c.seed; }

class RoutePropertyTest : public testing::TestWithParam<Case> {};

TEST_P(RoutePropertyTest, EveryModeDrivesLegallyAndNoShorterThanDijkstra) {
    const Case c = GetParam();
    tamor_test::RouteDataDir data;
    ASSERT_TRUE(data.WriteGenerated(c.size, c.seed));
    const RegionModel& model = data.Generated();
    ModelRoads roads(model);

    tamor_test::PlainGraph metres;
    ASSERT_TRUE(LoadMetres(data, &metres));
    tamor_test::PlainDijkstra dijkstra(metres);
    CRPRouteCalculate calc;
    Configure(data, &calc);

    const std::vector<std::pair<int, int>> ends = PairEnds(model, metres);
    ASSERT_GT(ends.size(), 10u);

    uint32_t table[kRPMaxModes];
    const int modeCount = CRPRouteCalculate::ModeTable(kAllModes, table);
    Lcg rng{c.seed * 7919 + 1};
    int planned = 0, branchLists = 0;
    for (int pair = 0; pair < c.pairs; ++pair) {
        const auto& a = ends[rng.Next() % ends.size()];
        const auto& b = ends[rng.Next() % ends.size()];
        const Pt pa = model.nodes[static_cast<std::size_t>(a.first)].pos;
        const Pt pb = model.nodes[static_cast<std::size_t>(b.first)].pos;
        if (tamor_datagen::SegmentMetres(pa, pb) < 600) continue;  // the same-link rule is another test's
        tamor_test::PlainResult best = dijkstra.Run(a.second, b.second);
        if (!best.found) continue;

        const std::string what = std::string(c.size) + " pair " + std::to_string(pair) + ": node " +
                                 std::to_string(a.first) + " " + Where(pa.x, pa.y) + " to node " +
                                 std::to_string(b.first) + " " + Where(pb.x, pb.y);
        std::vector<std::vector<const CRPMidLink*>> links;
        std::vector<std::unique_ptr<CRPMidRoute>> routes;
        ASSERT_EQ(PlanAllModes(calc, pa, pb, &links, &routes), 1) << what;
        ++planned;
        for (int i = 0; i < modeCount; ++i) {
            const std::vector<const CRPMidLink*>& route = links[static_cast<std::size_t>(i)];
            std::vector<ModelRoads::Drive> drives;
            EXPECT_EQ(roads.Check(route, &drives), "") << what << ", mode " << table[i];
            EXPECT_EQ(ModelRoads::PassedTwice(drives), "") << what << ", mode " << table[i];
            // The junction ahead of a link lists the route's own way out.
            for (std::size_t k = 0; k + 1 < route.size(); ++k) {
                const CRPMidLink& l = *route[k];
                // A road cut by a region line meets only itself there.
                if (l.branchCount == 0 || (l.branchCount == 1 && l.branches[0].linkId[0] == l.linkId[0] &&
                                           l.branches[0].linkId[1] == l.linkId[1]))
                    continue;
                ++branchLists;
                const _RP_JunctionRecord_t& own = l.branches[l.routeBranch];
                bool found = false;
                for (std::size_t j = k + 1; j < route.size() && j <= k + 4 && !found; ++j)
                    found = own.linkId[0] == route[j]->linkId[0] && own.linkId[1] == route[j]->linkId[1];
                EXPECT_TRUE(found) << what << ", mode " << table[i] << ": link " << k
                                   << " does not list the route's way out among its " << l.branchCount << " branches";
            }
            if (table[i] == kRPModeShort) {
                // Stored lengths are whole metres per stored link, and a
                // higher-level link rounds its chain once: allow half a
                // metre per level-0 piece the route stands for.
                const int64_t length = Metres(route);
                const int64_t slack = roads.PieceBounds(route) / 2 + 1;
                EXPECT_GE(length + slack, static_cast<int64_t>(best.cost))
                    << what << ": the shortest route is " << length << " m, Dijkstra finds " << best.cost << " m";
            }
        }
    }
    EXPECT_GE(planned, c.pairs / 2) << "most pairs are far enough apart and connected";
    EXPECT_GT(branchLists, c.pairs) << "junctions with branches were passed";
}

// Preferences planned together (their searches on threads of their own)
// get exactly the routes and counts each gets planned alone, pair after
// pair on the same planners; a traced calculation (its searches one after
// another on the calling thread) too.
TEST(RouteThreadsTest, PreferencesPlannedTogetherPlanAsEachAlone) {
    tamor_test::RouteDataDir data;
    ASSERT_TRUE(data.WriteGenerated("city", 5));
    const RegionModel& model = data.Generated();
    CRPRouteCalculate together, alone;
    Configure(data, &together);
    Configure(data, &alone);
    uint32_t table[kRPMaxModes];
    const int modeCount = CRPRouteCalculate::ModeTable(kAllModes, table);
    tamor_test::TempDir tmp;
    _tamor_vi::CVFile trace;
    ASSERT_EQ(trace.Open(_tamor_vi::CVString(tmp.file("trace.log").c_str()),
                         _tamor_vi::CVFile::kReadWrite | _tamor_vi::CVFile::kCreate),
              1);
    auto print = [](CRPMidRoute* r) {
        tamor_test::Fingerprint f;
        tamor_test::AddMidRoute(f, r);
        return f.h;
    };
    Lcg rng{23};
    int compared = 0;
    for (int pair = 0; pair < 24; ++pair) {
        const Pt pa = model.nodes[rng.Next() % model.nodes.size()].pos;
        const Pt pb = model.nodes[rng.Next() % model.nodes.size()].pos;
        if (tamor_datagen::SegmentMetres(pa, pb) < 600) continue;
        const std::string what = "pair " + std::to_string(pair) + ": " + Where(pa.x, pa.y) + " to " + Where(pb.x, pb.y);
        const bool traced = pair % 8 == 0;
        _RP_CalcRequest_t req = tamor_test::TripRequest(pa, pb, kAllModes);
        CRPMidRoute routes[kRPMaxModes];
        CRPMidRoute* ptrs[kRPMaxModes];
        for (int i = 0; i < modeCount; ++i) ptrs[i] = &routes[i];
        uint32_t stats[kRPStatCount] = {};
        const int r = together.CalculateRoute(&req, ptrs, traced ? &trace : nullptr, stats);
        const uint32_t settled = together.GetSettledVertices();
        uint32_t settledAlone = 0, statsAlone[kRPStatCount] = {};
        for (int i = 0; i < modeCount; ++i) {
            SCOPED_TRACE(what + ", mode " + std::to_string(table[i]));
            _RP_CalcRequest_t one = tamor_test::TripRequest(pa, pb, table[i]);
            CRPMidRoute route;
            CRPMidRoute* ptr = &route;
            uint32_t s[kRPStatCount] = {};
            ASSERT_EQ(alone.CalculateRoute(&one, &ptr, nullptr, s), r);
            settledAlone += alone.GetSettledVertices();
            statsAlone[kRPStatCount - 1] += s[kRPStatCount - 1];
            if (r != 1) continue;
            EXPECT_EQ(routes[i].mode, static_cast<int32_t>(table[i]));
            EXPECT_EQ(print(&routes[i]), print(&route));
        }
        EXPECT_EQ(settled, settledAlone) << what;
        EXPECT_EQ(stats[kRPStatCount - 1], statsAlone[kRPStatCount - 1]) << what << ": searched vertices";
        if (r == 1) ++compared;
    }
    EXPECT_GE(compared, 12);
}

// A point exactly on a junction lies on every link there. A trip up a ramp
// to the node where it meets the carriageway (or down from the node where
// it leaves it) is that ramp in every preference: attaching the end to only
// the first link at the junction sent routes round a loop of kilometres to
// arrive along the carriageway, or nowhere near an expressway's end.
TEST(RouteAttachTest, RampTripsToAndFromTheCarriagewayTakeTheRamp) {
    tamor_test::RouteDataDir data;
    ASSERT_TRUE(data.WriteGenerated("tiny", 1));
    const RegionModel& model = data.Generated();
    ModelRoads roads(model);
    CRPRouteCalculate calc;
    Configure(data, &calc);
    int ramps = 0;
    for (const ModelLink& l : model.links) {
        if (l.cls != tamor_datagen::RoadClass::Ramp) continue;
        ++ramps;
        const Pt from = model.nodes[static_cast<std::size_t>(l.from)].pos;
        const Pt to = model.nodes[static_cast<std::size_t>(l.to)].pos;
        const int64_t rampMetres = static_cast<int64_t>(tamor_datagen::PolylineMetres(l.shape));
        std::vector<std::vector<const CRPMidLink*>> links;
        std::vector<std::unique_ptr<CRPMidRoute>> routes;
        const std::string what = "ramp from " + Where(from.x, from.y) + " to " + Where(to.x, to.y);
        ASSERT_EQ(PlanAllModes(calc, from, to, &links, &routes), 1) << what;
        for (const auto& route : links) {
            EXPECT_EQ(roads.Check(route), "") << what;
            EXPECT_LE(Metres(route), rampMetres + 2) << what;
            EXPECT_GE(Metres(route), rampMetres - 2) << what;
        }
    }
    EXPECT_GE(ramps, 8);
}

// Every road of the demo region can be reached and left: its level-0
// network, as written, is strongly connected (turn rules aside). The
// expressways' carriageways used to start and end at the region's edge
// with no way on or off.
TEST(RouteNetworkTest, DemoRegionIsStronglyConnected) {
    tamor_test::RouteDataDir data;
    ASSERT_TRUE(data.WriteGenerated("city", 1));
    tamor_test::PlainGraph g;
    {
        CRPDBControl db;
        ASSERT_EQ(data.Open(db, 0), 1);
        g.Load(&db, tamor_test::PlainCost::Metres);
    }
    const std::size_t n = g.x.size();
    ASSERT_GT(n, 1000u);
    std::vector<std::vector<int>> in(n);
    for (std::size_t a = 0; a < n; ++a)
        for (const auto& e : g.out[a]) in[static_cast<std::size_t>(e.first)].push_back(static_cast<int>(a));
    auto reach = [n](const std::function<void(int, std::vector<int>*)>& next) {
        std::vector<char> seen(n, 0);
        std::vector<int> stack{0}, step;
        seen[0] = 1;
        while (!stack.empty()) {
            int u = stack.back();
            stack.pop_back();
            step.clear();
            next(u, &step);
            for (int v : step)
                if (!seen[static_cast<std::size_t>(v)]) {
                    seen[static_cast<std::size_t>(v)] = 1;
                    stack.push_back(v);
                }
        }
        return seen;
    };
    std::vector<char> from = reach([&](int u, std::vector<int>* out) {
        for (const auto& e : g.out[static_cast<std::size_t>(u)]) out->push_back(e.first);
    });
    std::vector<char> to = reach([&](int u, std::vector<int>* out) { *out = in[static_cast<std::size_t>(u)]; });
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_TRUE(from[i]) << "no way to " << Where(g.x[i], g.y[i]);
        EXPECT_TRUE(to[i]) << "no way from " << Where(g.x[i], g.y[i]);
    }
}

// A long trip whose start lies on a minor road just off a national road,
// with the destination the other way from where the quick route goes: the
// search reached the upper roads first behind the start and came back, so
// the route drove the national road away from its way, turned off, turned
// back at the next junction and came back past where it had joined the
// national road (1.6 km for nothing). Every preference goes its way
// straight through that junction, as the region's roads allow.
TEST(RouteLoopTest, ALongRoutePassesNoJunctionTwice) {
    tamor_test::RouteDataDir data;
    ASSERT_TRUE(data.WriteGenerated("city", 4));
    const RegionModel& model = data.Generated();
    ModelRoads roads(model);
    CRPRouteCalculate calc;
    Configure(data, &calc);
    uint32_t table[kRPMaxModes];
    const int modeCount = CRPRouteCalculate::ModeTable(kAllModes, table);
    std::vector<std::vector<const CRPMidLink*>> links;
    std::vector<std::unique_ptr<CRPMidRoute>> routes;
    ASSERT_EQ(PlanAllModes(calc, Pt{11540397, 3919641}, Pt{11504446, 3929959}, &links, &routes), 1);
    for (int i = 0; i < modeCount; ++i) {
        std::vector<ModelRoads::Drive> drives;
        EXPECT_EQ(roads.Check(links[static_cast<std::size_t>(i)], &drives), "") << "mode " << table[i];
        EXPECT_EQ(ModelRoads::PassedTwice(drives), "") << "mode " << table[i];
    }
}

// A generated city region, the plain Dijkstra over its metres network, the
// legal shortest way over its model, the planner over its data, and trips
// between ends of its roads drawn 1.5 to 8 km apart, each planned by every
// preference.
class ShortestTrips {
public:
    struct Trip {
        Pt a, b;
        int64_t optimum = 0;   // the Dijkstra's metres
        int64_t legal = 0;     // the legal shortest way over the region model, metres
        int64_t shortest = 0;  // the shortest preference's
        int64_t other = 0;     // the shortest of the other preferences' routes
        std::string what;
    };

    void Make(uint64_t seed) {
        ASSERT_TRUE(data_.WriteGenerated("city", seed));
        ASSERT_TRUE(LoadMetres(data_, &metres_));
        dijkstra_ = std::make_unique<tamor_test::PlainDijkstra>(metres_);
        legal_ = std::make_unique<tamor_test::ModelDijkstra>(data_.Generated());
        Configure(data_, &calc_);
        modeCount_ = CRPRouteCalculate::ModeTable(kAllModes, table_);
        ends_ = PairEnds(data_.Generated(), metres_);
    }
    // Plans a to b by every preference; false when the planner finds none.
    bool Plan(Pt a, Pt b, int64_t* shortest, int64_t* other) {
        const auto start = std::chrono::steady_clock::now();
        const int r = PlanAllModes(calc_, a, b, &links_, &routes_);
        planSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++plans_;
        if (r != 1) return false;
        *shortest = 0;
        *other = INT64_MAX;
        for (int i = 0; i < modeCount_; ++i) {
            const int64_t m = Metres(links_[static_cast<std::size_t>(i)]);
            if (table_[i] == kRPModeShort)
                *shortest = m;
            else
                *other = std::min(*other, m);
        }
        return true;
    }
    // Plans a to b by the shortest preference alone; the vertices it
    // settled (0 when it finds no route) and the milliseconds it took.
    uint32_t PlanShortest(Pt a, Pt b, double* millis) {
        _RP_CalcRequest_t req = tamor_test::TripRequest(a, b, kRPModeShort);
        CRPMidRoute route;
        CRPMidRoute* ptr = &route;
        const auto start = std::chrono::steady_clock::now();
        const int r = calc_.CalculateRoute(&req, &ptr, nullptr, nullptr);
        *millis = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        return r == 1 ? calc_.GetSettledVertices() : 0;
    }
    // Milliseconds per trip planned so far.
    double PlanMillis() const { return plans_ ? 1000.0 * planSeconds_ / plans_ : 0; }
    // The legal shortest way between two model nodes, metres; -1 when a
    // point is no model node or no way joins them.
    int64_t Legal(Pt a, Pt b) const {
        const RegionModel& model = data_.Generated();
        int na = -1, nb = -1;
        for (std::size_t i = 0; i < model.nodes.size(); ++i) {
            if (model.nodes[i].pos == a) na = static_cast<int>(i);
            if (model.nodes[i].pos == b) nb = static_cast<int>(i);
        }
        if (na < 0 || nb < 0) return -1;
        const double m = legal_->Run(na, nb);
        return m < 0 ? -1 : std::llround(m);
    }
    // The next trip of the draw that the Dijkstra and the planner both
    // find; false once `draws` pairs were drawn.
    bool Next(Lcg* rng, int* drawn, int draws, Trip* trip) {
        const RegionModel& model = data_.Generated();
        while (*drawn < draws) {
            const int pair = (*drawn)++;
            const int na = ends_[rng->Next() % ends_.size()].first;
            const Pt pa = model.nodes[static_cast<std::size_t>(na)].pos;
            const auto& b = ends_[rng->Next() % ends_.size()];
            const Pt pb = model.nodes[static_cast<std::size_t>(b.first)].pos;
            const double apart = tamor_datagen::SegmentMetres(pa, pb);
            if (apart < 1500 || apart > 8000) continue;
            const tamor_test::PlainResult best = dijkstra_->Run(metres_.NodeAt(pa.x, pa.y), b.second);
            if (!best.found || !Plan(pa, pb, &trip->shortest, &trip->other)) continue;
            trip->a = pa;
            trip->b = pb;
            trip->optimum = static_cast<int64_t>(best.cost);
            trip->legal = std::llround(legal_->Run(na, b.first));
            trip->what = "pair " + std::to_string(pair) + ": " + Where(pa.x, pa.y) + " to " + Where(pb.x, pb.y);
            return true;
        }
        return false;
    }

private:
    tamor_test::RouteDataDir data_;
    tamor_test::PlainGraph metres_;
    std::unique_ptr<tamor_test::PlainDijkstra> dijkstra_;
    std::unique_ptr<tamor_test::ModelDijkstra> legal_;
    CRPRouteCalculate calc_;
    uint32_t table_[kRPMaxModes] = {};
    int modeCount_ = 0;
    std::vector<std::vector<const CRPMidLink*>> links_;
    std::vector<std::unique_ptr<CRPMidRoute>> routes_;
    std::vector<std::pair<int, int>> ends_;
    double planSeconds_ = 0;
    int plans_ = 0;
};

// The shortest preference on trips short enough that every road class
// costs its length (sections under 10,001 units): its route is as long as
// the legal shortest way over the region model, and no other preference
// finds a shorter one. It stopped at its third meeting and estimated with
// degree units, which overstate east-west metres by a sixth: 7,368 m where
// 6,636 m were there (the first trip below, whose shorter way the planner
// takes through a via). The ring of a roundabout, which the data keeps
// inside the roundabout's node, cost it nothing, so it drove round the
// ring where the other preferences went a shorter way on (the second
// trip: 8,652 m against 8,581 m). It paid a turn's value like metres and
// drove tens of metres further than another preference to save a left
// turn. And its estimate, taken from the fast square root of the point
// distance, could fall by more than a link's length along the link: a
// vertex was then settled over a longer way before the shorter one reached
// it, and never opened again.
TEST(RouteShortestTest, ShortestPreferenceFindsTheShortestWay) {
    ShortestTrips trips;
    ASSERT_NO_FATAL_FAILURE(trips.Make(77));
    int64_t shortest = 0, other = 0;
    ASSERT_TRUE(trips.Plan(Pt{11503021, 3912119}, Pt{11510021, 3911503}, &shortest, &other));
    EXPECT_LE(shortest, 6636 + 10) << "the example trip";

    const Pt ringFrom{11543191, 3914354}, ringTo{11545186, 3920802};
    ASSERT_TRUE(trips.Plan(ringFrom, ringTo, &shortest, &other));
    const int64_t legal = trips.Legal(ringFrom, ringTo);
    ASSERT_GT(legal, 0);
    EXPECT_LE(shortest, legal + 10) << "the legal shortest way is " << legal << " m";
    EXPECT_LE(shortest, other + 10) << "another preference drives " << other << " m";

    // Stored lengths are whole metres per piece of road: 10 m of rounding.
    Lcg rng{4242};
    int drawn = 0, planned = 0;
    ShortestTrips::Trip t;
    while (planned < 40 && trips.Next(&rng, &drawn, 400, &t)) {
        ++planned;
        EXPECT_LE(t.shortest, t.legal + 10) << t.what << ": the legal shortest way is " << t.legal << " m";
        EXPECT_LE(t.shortest, t.other + 10) << t.what << ": another preference drives " << t.other << " m";
    }
    ASSERT_GE(planned, 30);
}

// A measurement run by hand (--gtest_also_run_disabled_tests): the shortest
// preference against the legal shortest way over the region model (and the
// plain Dijkstra's lower bound, which drives through roundabouts without
// their ring and ignores turn rules) over 100 pairs of another region and
// other pairs than the test above draws, and against the other
// preferences' routes, with the time it takes per trip.
TEST(RouteShortestTest, DISABLED_MeasureAgainstDijkstra) {
    const uint64_t regionSeed = 31, pairSeed = 2718;
    ShortestTrips trips;
    ASSERT_NO_FATAL_FAILURE(trips.Make(regionSeed));
    Lcg rng{pairSeed};
    std::vector<double> over, overPlain;
    int drawn = 0, planned = 0, atLegal = 0, longerThanOther = 0;
    uint64_t settled = 0;
    double shortMillis = 0;
    ShortestTrips::Trip t;
    while (planned < 100 && trips.Next(&rng, &drawn, 2000, &t)) {
        ++planned;
        double ms = 0;
        settled += trips.PlanShortest(t.a, t.b, &ms);
        shortMillis += ms;
        atLegal += t.shortest <= t.legal + 10;
        over.push_back(100.0 * static_cast<double>(t.shortest - t.legal) / static_cast<double>(t.legal));
        overPlain.push_back(100.0 * static_cast<double>(t.shortest - t.optimum) / static_cast<double>(t.optimum));
        longerThanOther += t.shortest > t.other + 10;
        if (t.shortest > t.legal + 10 || t.shortest > t.other + 10)
            std::printf("%s: shortest %lld m, legal %lld m, plain %lld m, other %lld m\n", t.what.c_str(),
                        static_cast<long long>(t.shortest), static_cast<long long>(t.legal),
                        static_cast<long long>(t.optimum), static_cast<long long>(t.other));
    }
    ASSERT_FALSE(over.empty());
    std::sort(over.begin(), over.end());
    std::sort(overPlain.begin(), overPlain.end());
    std::printf(
        "city %llu, %d pairs: shortest over the legal optimum median %.2f %%, max %.2f %%, within 10 m %d; over the "
        "plain Dijkstra median %.2f %%, max %.2f %%; longer than another preference %d; %.1f ms per trip (every "
        "preference at once); the shortest preference alone settles %.0f vertices in %.1f ms per trip\n",
        static_cast<unsigned long long>(regionSeed), planned, over[over.size() / 2], over.back(), atLegal,
        overPlain[overPlain.size() / 2], overPlain.back(), longerThanOther, trips.PlanMillis(),
        static_cast<double>(settled) / planned, shortMillis / planned);
}

// Tiny: three districts, regions two grid cells wide (many cuts); city: the
// seed whose data showed one-way chains stored backwards on levels 1 and 2.
INSTANTIATE_TEST_SUITE_P(Regions, RoutePropertyTest, testing::Values(Case{"tiny", 1, 60}, Case{"city", 5, 40}),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.size); });

}  // namespace
