#include "testsupport/route/PlainDijkstra.h"

#include <gtest/gtest.h>

#include <vector>

namespace tamor_test {
namespace {

using tamor_datagen::ModelLink;
using tamor_datagen::ModelNode;
using tamor_datagen::ModelTurn;
using tamor_datagen::Pt;
using tamor_datagen::RegionModel;

// Two rows of junctions 1 km apart (node 3 a little further north), and a
// dead-end spur south of node 1:
//
//   3 -L2- 4 -L3- 5
//   |      |      |
//   L4     L5     L6
//   |      |      |
//   0 -L0- 1 -L1- 2
//          |
//          L7
//          6
RegionModel Town() {
    RegionModel m;
    const Pt at[] = {{11500000, 3900000}, {11501000, 3900000}, {11502000, 3900000}, {11500000, 3901300},
                     {11501000, 3901000}, {11502000, 3901000}, {11501000, 3899400}};
    for (const Pt& p : at) {
        ModelNode n;
        n.pos = p;
        m.nodes.push_back(n);
    }
    // from, to: a one-way link is driven this way only
    const int ends[][2] = {{0, 1}, {1, 2}, {4, 3}, {4, 5}, {0, 3}, {4, 1}, {2, 5}, {1, 6}};
    for (const auto& e : ends) {
        ModelLink l;
        l.from = e[0];
        l.to = e[1];
        l.shape = {at[e[0]], at[e[1]]};
        m.links.push_back(l);
    }
    return m;
}

// Metres of a way through the town's nodes, segment by segment.
double WayMetres(const RegionModel& m, const std::vector<int>& nodes) {
    double metres = 0;
    for (std::size_t i = 1; i < nodes.size(); ++i)
        metres += tamor_datagen::SegmentMetres(m.nodes[static_cast<std::size_t>(nodes[i - 1])].pos,
                                               m.nodes[static_cast<std::size_t>(nodes[i])].pos);
    return metres;
}

TEST(ModelDijkstraTest, TheLegalShortestWayKeepsOneWaysTurnRulesAndTurnsBackOnlyAtDeadEnds) {
    // what the case shows | one-way links (from -> to) | turn rules | from | to | the legal shortest way
    struct Case {
        const char* what;
        std::vector<int> oneway;
        std::vector<ModelTurn> turns;
        int from, to;
        std::vector<int> way;
    } cases[] = {
        {"no rules", {}, {}, 0, 4, {0, 1, 4}},
        {"a forbidden left turn", {}, {{1, 0, 5, ModelTurn::Forbidden}}, 0, 4, {0, 3, 4}},
        {"straight on only, the way round one way against the trip",
         {2},
         {{1, 0, 1, ModelTurn::Only}},
         0,
         4,
         {0, 1, 2, 5, 4}},
        {"one way against the trip: round the block", {5}, {}, 1, 4, {1, 2, 5, 4}},
        // Arriving from 4, only the spur is left: back at its dead end,
        // never at a junction.
        {"a turn back at a dead end",
         {5, 6},
         {{1, 5, 1, ModelTurn::Forbidden}, {1, 5, 0, ModelTurn::Forbidden}},
         4,
         2,
         {4, 1, 6, 1, 2}},
        {"no way at all", {0, 1, 4, 5, 7}, {}, 1, 0, {}},
    };
    for (const Case& c : cases) {
        RegionModel m = Town();
        for (int l : c.oneway) m.links[static_cast<std::size_t>(l)].oneway = true;
        m.turns = c.turns;
        ModelDijkstra d(m);
        const double metres = d.Run(c.from, c.to);
        if (c.way.empty()) {
            EXPECT_LT(metres, 0) << c.what;
            continue;
        }
        EXPECT_NEAR(metres, WayMetres(m, c.way), 1e-6) << c.what;
    }
}

}  // namespace
}  // namespace tamor_test
