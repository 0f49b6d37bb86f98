#pragma once
// The reference the offline planner is checked against: the level-0 road
// network of an opened route database held in memory as a plain directed
// graph, and a one-directional Dijkstra over it. No levels, no heuristic, no
// turn rules and no junction costs, so its optimum is a lower bound for the
// cost of any legal route under the same link costs.
#include <cstdint>
#include <queue>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/guidance/route_plan/offline/data/RPDBTypes.h"
#include "tools/datagen/RegionModel.h"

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

// The legal shortest way over the region model itself (the description the
// route data is written from), in metres of the model's shapes: every road
// and every ring link of a roundabout as drawn, one-way roads only their
// way, the model's turn rules kept (no forbidden turn; where a road has an
// only-turn, nothing else), and no turn back onto the road arrived on but
// at a dead end. It knows nothing of levels, stored lengths or costs.
class ModelDijkstra {
public:
    explicit ModelDijkstra(const tamor_datagen::RegionModel& m);
    // Metres from model node a to model node b; negative when b cannot be
    // reached.
    double Run(int a, int b) const;

private:
    struct Leave {
        int link;
        int to;  // the node it arrives at
    };
    bool Allowed(int via, int fromLink, int toLink) const;
    const tamor_datagen::RegionModel& m_;
    std::vector<double> metres_;             // per model link
    std::vector<std::vector<Leave>> leave_;  // per node: the ways out
    std::vector<int> degree_;                // per node: links touching it
    // The turn rules by (node, link arrived on).
    std::unordered_map<uint64_t, std::vector<const tamor_datagen::ModelTurn*>> rules_;
};

}  // namespace tamor_test
