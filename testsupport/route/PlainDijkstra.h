#pragma once
// The reference the offline planner is checked against: the level-0 road
// network of an opened route database held in memory as a plain directed
// graph, and a one-directional Dijkstra over it. No levels, no heuristic, no
// turn rules and no junction costs, so its optimum is a lower bound for the
// cost of any legal route under the same link costs.
#include <cstdint>
#include <queue>
#include <utility>
#include <vector>

#include "engine/guidance/route_plan/offline/data/RPDBTypes.h"

namespace navi {
class CRPDBControl;
}

namespace tamor_test {

// What a link costs in the graph.
enum class PlainCost {
    FastTime,  // the fast preference's link cost (time rule, long section)
    Metres,    // the link's length
};

// Cost of one link under a measure; lengthOverride 0 takes the whole link.
uint32_t PlainLinkCost(PlainCost measure, const navi::_RPDB_CalcLink_t& link, uint32_t lengthOverride = 0);

// The level-0 network. Twin through-nodes of a road cut by a region line
// are one graph node, so the graph is the road network itself and not one
// piece per region.
struct PlainGraph {
    std::vector<int32_t> x, y;                               // 1e-5 degree
    std::vector<std::vector<std::pair<int, uint32_t>>> out;  // to, cost
    uint32_t twinsJoined = 0;
    uint32_t largestComponent = 0;  // nodes, links taken both ways

    // Reads every level-0 calc unit of every district. Links travel only
    // the way their direction code allows.
    void Load(navi::CRPDBControl* db, PlainCost measure);
    // Graph node at a position, -1 when none.
    int NodeAt(int32_t px, int32_t py) const;
};

struct PlainResult {
    uint32_t cost = 0;
    uint32_t settled = 0;
    bool found = false;
};

// Plain one-directional Dijkstra with a binary heap, stopping at the
// target. Its arrays are kept between queries and only the entries a query
// touched are reset, so a short query does not pay for the whole graph.
class PlainDijkstra {
public:
    explicit PlainDijkstra(const PlainGraph& g);
    PlainResult Run(int from, int to);

private:
    using Item = std::pair<uint32_t, int>;
    using Queue = std::priority_queue<Item, std::vector<Item>, std::greater<Item>>;
    const PlainGraph& g_;
    std::vector<uint32_t> dist_;
    std::vector<char> done_;
    std::vector<int> touched_;
    Queue heap_;
};

}  // namespace tamor_test
