/*
 * Computes shortest routes in two independent ways, from the route database and from the generated
 * region model. PlainGraph::Load turns the database's level 0 links into a directed graph, after
 * joining the twin nodes that stand for one place on both sides of a cut, and PlainDijkstra
 * searches it node by node without turn rules. ModelDijkstra goes from link to link over the model
 * instead, so that it can apply them. Load must come before a PlainDijkstra is built on the graph,
 * since the search arrays take their size from it then.
 */
#include "testsupport/route/PlainDijkstra.h"

#include <algorithm>
#include <unordered_map>

#include "engine/guidance/route_plan/offline/data/RPDBControl.h"
#include "engine/guidance/route_plan/offline/search/RPRouteCalculate.h"

namespace tamor_test {

using namespace navi;

namespace {

uint32_t NodeKey(const uint32_t id[2]) {
    RPNodeRef n = RPUnpackNodeId(id);
    // The district fills the top 8 bits and the number the lower 24, so district 1, number 5 gives
    // 0x01000005; a number of 2^24 or more would run into the district.
    return (n.district << 24) | n.number;
}

// Node numbers are district-wide, so (district, number) names a node on
// level 0 whatever region it lies in.
struct TwinSets {
    std::unordered_map<uint32_t, uint32_t> parent;
    // A key that was never joined has no entry and is its own root. Each lookup also points the
    // keys it passed straight at the root, which keeps later chains short.
    uint32_t Find(uint32_t k) {
        auto it = parent.find(k);
        if (it == parent.end()) return k;
        uint32_t root = Find(it->second);
        it->second = root;
        return root;
    }
    bool Join(uint32_t a, uint32_t b) {
        a = Find(a);
        b = Find(b);
        if (a == b) return false;
        // The smaller key becomes the root, so parents always have smaller keys than their
        // children and no cycle can form. A pair met again from its other side already shares a
        // root and is not counted twice.
        parent[std::max(a, b)] = std::min(a, b);
        return true;
    }
};

// A cut piece names, at its cut end, the twin on the far side of the line:
// the through-node's one link leads to its twin, at the same position.
void JoinTwins(CRPDBControl* db, uint32_t d, uint32_t r, TwinSets* twins, uint32_t* joined) {
    struct Through {
        uint32_t id[2];
        int32_t x, y;
        _RPDB_CalcLink_t link;
    };
    std::vector<Through> through;
    {
        const CRPCalcUnit* u = db->GetCalcUnit(d, 0, r);
        if (!u) return;
        for (uint32_t k = 0; k < u->NodeCount(); ++k) {
            const _RPDB_CalcNode_t* n = u->Node(k);
            if (!n || !RPNodeIsThrough(*n)) continue;
            uint32_t idx = 0;
            if (!u->InLink(*n, 0, &idx) && !u->OutLink(*n, 0, &idx)) continue;
            const _RPDB_CalcLink_t* l = u->Link(idx);
            if (!l) continue;
            through.push_back({{n->id[0], n->id[1]}, n->x, n->y, *l});
        }
    }
    // Lookups below may load other units and evict this one: only copies
    // are used from here on.
    for (const Through& t : through) {
        for (const uint32_t* end : {t.link.startNode, t.link.endNode}) {
            // One end of the link is the through-node itself; only the other end can be the twin.
            if (NodeKey(end) == NodeKey(t.id)) continue;
            const _RPDB_CalcNode_t* n = nullptr;
            if (db->GetNodeById(end, &n) != 1 || !n) continue;
            if (RPNodeIsThrough(*n) && n->x == t.x && n->y == t.y && twins->Join(NodeKey(end), NodeKey(t.id)))
                ++*joined;
        }
    }
}

// Ignores driving direction: each edge is entered both ways, so one-way links still connect their
// ends. Nodes are marked when pushed, not when popped, so each is counted once.
uint32_t LargestComponent(const PlainGraph& g) {
    size_t n = g.x.size();
    std::vector<std::vector<int>> adj(n);
    for (size_t a = 0; a < n; ++a)
        for (const auto& e : g.out[a]) {
            adj[a].push_back(e.first);
            adj[static_cast<size_t>(e.first)].push_back(static_cast<int>(a));
        }
    std::vector<char> seen(n, 0);
    uint32_t best = 0;
    std::vector<int> stack;
    for (size_t s = 0; s < n; ++s) {
        if (seen[s]) continue;
        uint32_t size = 0;
        stack.assign(1, static_cast<int>(s));
        seen[s] = 1;
        while (!stack.empty()) {
            int u = stack.back();
            stack.pop_back();
            ++size;
            for (int v : adj[static_cast<size_t>(u)])
                if (!seen[static_cast<size_t>(v)]) {
                    seen[static_cast<size_t>(v)] = 1;
                    stack.push_back(v);
                }
        }
        best = std::max(best, size);
    }
    return best;
}

}  // namespace

uint32_t PlainLinkCost(PlainCost measure, const _RPDB_CalcLink_t& link, uint32_t lengthOverride) {
    // A lengthOverride of 0 means the link's own length. Other measures take their cost from the
    // planner's CalcLinkCost, so the graph is weighed as the planner weighs it.
    if (measure == PlainCost::Metres) return lengthOverride ? lengthOverride : RPLinkLength(link);
    uint32_t cost = 0;
    CRPRouteCalculate::CalcLinkCost(100000, 2, 0, 0, &link, lengthOverride, &cost);
    return cost;
}

void PlainGraph::Load(CRPDBControl* db, PlainCost measure) {
    // All twins are joined before the first node gets an index, because the index is keyed by a
    // set's root. A later join could change that root and split one place into two nodes.
    TwinSets twins;
    for (uint32_t d = 1; d <= 33; ++d) {
        if (db->GetLevelCount(d) < 1) continue;
        uint32_t regions = db->GetRegionCount(d, 0);
        for (uint32_t r = 0; r < regions; ++r) JoinTwins(db, d, r, &twins, &twinsJoined);
    }
    std::unordered_map<uint32_t, int> index;
    auto nodeOf = [&](const uint32_t id[2]) {
        uint32_t key = twins.Find(NodeKey(id));
        auto it = index.find(key);
        if (it != index.end()) return it->second;
        const _RPDB_CalcNode_t* n = nullptr;
        // A node that cannot be looked up yields -1, and the link that names it is left out of the
        // graph.
        if (db->GetNodeById(id, &n) != 1 || !n) return -1;
        int i = static_cast<int>(x.size());
        x.push_back(n->x);
        y.push_back(n->y);
        out.emplace_back();
        index[key] = i;
        return i;
    };
    for (uint32_t d = 1; d <= 33; ++d) {
        if (db->GetLevelCount(d) < 1) continue;
        uint32_t regions = db->GetRegionCount(d, 0);
        for (uint32_t r = 0; r < regions; ++r) {
            const CRPCalcUnit* u = db->GetCalcUnit(d, 0, r);
            if (!u) continue;
            // Copied first, because nodeOf looks up nodes and may thereby evict the unit the links
            // belong to.
            std::vector<_RPDB_CalcLink_t> links;
            for (uint32_t k = 0; k < u->LinkCount(); ++k) links.push_back(*u->Link(k));
            for (const auto& l : links) {
                int a = nodeOf(l.startNode), b = nodeOf(l.endNode);
                if (a < 0 || b < 0) continue;
                uint32_t cost = PlainLinkCost(measure, l);
                uint32_t code = RPLinkDirection(l);
                // Code 3 leaves out start to end, code 2 leaves out end to start; other codes give
                // an edge each way.
                if (code != 3) out[static_cast<size_t>(a)].push_back({b, cost});
                if (code != 2) out[static_cast<size_t>(b)].push_back({a, cost});
            }
        }
    }
    largestComponent = LargestComponent(*this);
}

int PlainGraph::NodeAt(int32_t px, int32_t py) const {
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] == px && y[i] == py) return static_cast<int>(i);
    return -1;
}

PlainDijkstra::PlainDijkstra(const PlainGraph& g) : g_(g), dist_(g.x.size(), 0xFFFFFFFFu), done_(g.x.size(), 0) {}

PlainResult PlainDijkstra::Run(int from, int to) {
    // Resets just the nodes the previous run reached, so many short searches on a large graph
    // don't each pay for clearing the whole arrays.
    for (int v : touched_) {
        dist_[static_cast<size_t>(v)] = 0xFFFFFFFFu;
        done_[static_cast<size_t>(v)] = 0;
    }
    touched_.clear();
    heap_ = Queue();
    PlainResult res;
    if (from < 0 || to < 0 || static_cast<size_t>(from) >= dist_.size() || static_cast<size_t>(to) >= dist_.size())
        return res;
    dist_[static_cast<size_t>(from)] = 0;
    touched_.push_back(from);
    heap_.push({0, from});
    while (!heap_.empty()) {
        auto [d, u] = heap_.top();
        heap_.pop();
        // A node is pushed again whenever its distance drops, and the old entry stays in the heap.
        // Pushed at 9 and then at 7, it is settled at 7 and the 9 is skipped here.
        if (done_[static_cast<size_t>(u)]) continue;
        done_[static_cast<size_t>(u)] = 1;
        ++res.settled;
        if (u == to) {
            res.cost = d;
            res.found = true;
            return res;
        }
        for (const auto& [v, c] : g_.out[static_cast<size_t>(u)]) {
            uint32_t nd = d + c;
            if (nd < dist_[static_cast<size_t>(v)]) {
                if (dist_[static_cast<size_t>(v)] == 0xFFFFFFFFu) touched_.push_back(v);
                dist_[static_cast<size_t>(v)] = nd;
                heap_.push({nd, v});
            }
        }
    }
    return res;
}

ModelDijkstra::ModelDijkstra(const tamor_datagen::RegionModel& m)
    : m_(m), leave_(m.nodes.size()), degree_(m.nodes.size(), 0) {
    metres_.reserve(m.links.size());
    for (std::size_t i = 0; i < m.links.size(); ++i) {
        const tamor_datagen::ModelLink& l = m.links[i];
        metres_.push_back(tamor_datagen::PolylineMetres(l.shape));
        // leave_ lists the links that may be driven away from a node, while degree_ counts link
        // ends whatever their direction, so a one-way link adds to both of its nodes.
        leave_[static_cast<std::size_t>(l.from)].push_back({static_cast<int>(i), l.to});
        if (!l.oneway) leave_[static_cast<std::size_t>(l.to)].push_back({static_cast<int>(i), l.from});
        ++degree_[static_cast<std::size_t>(l.from)];
        ++degree_[static_cast<std::size_t>(l.to)];
    }
    for (const tamor_datagen::ModelTurn& t : m.turns)
        rules_[(static_cast<uint64_t>(t.via) << 32) | static_cast<uint32_t>(t.fromLink)].push_back(&t);
}

bool ModelDijkstra::Allowed(int via, int fromLink, int toLink) const {
    // Turning back onto the same link is allowed only at a dead end, where no other link meets the
    // node.
    if (fromLink == toLink && degree_[static_cast<std::size_t>(via)] > 1) return false;
    auto it = rules_.find((static_cast<uint64_t>(via) << 32) | static_cast<uint32_t>(fromLink));
    if (it == rules_.end()) return true;
    for (const tamor_datagen::ModelTurn* t : it->second) {
        if (t->kind == tamor_datagen::ModelTurn::Forbidden && t->toLink == toLink) return false;
        if (t->kind == tamor_datagen::ModelTurn::Only && t->toLink != toLink) return false;
    }
    return true;
}

double ModelDijkstra::Run(int a, int b) const {
    // A state is a link driven one way, named by the node it arrives at:
    // link * 2 + (arrives at its `to` node).
    const std::size_t states = m_.links.size() * 2;
    // Distances belong to directed links, not nodes, because the turns allowed at a node depend on
    // the link used to reach it. A longer arrival may be the only one that can go on. -1 marks a
    // state not reached yet.
    std::vector<double> dist(states, -1);
    std::vector<char> done(states, 0);
    using Item = std::pair<double, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
    auto state = [&](const Leave& w) {
        // Link 4 from node 10 to node 11 is state 9 when it arrives at 11 and state 8 when it
        // arrives at 10; s / 2 and s % 2 undo this below.
        return w.link * 2 + (m_.links[static_cast<std::size_t>(w.link)].to == w.to ? 1 : 0);
    };
    auto push = [&](int s, double d) {
        double& cur = dist[static_cast<std::size_t>(s)];
        if (cur >= 0 && cur <= d) return;
        cur = d;
        heap.push({d, s});
    };
    for (const Leave& w : leave_[static_cast<std::size_t>(a)])
        push(state(w), metres_[static_cast<std::size_t>(w.link)]);
    while (!heap.empty()) {
        const auto [d, s] = heap.top();
        heap.pop();
        if (done[static_cast<std::size_t>(s)]) continue;
        done[static_cast<std::size_t>(s)] = 1;
        const int link = s / 2;
        const tamor_datagen::ModelLink& l = m_.links[static_cast<std::size_t>(link)];
        const int at = (s % 2) ? l.to : l.from;
        // States leave the heap in order of distance, so the first one arriving at b is the
        // shortest, whichever link it came by.
        if (at == b) return d;
        for (const Leave& w : leave_[static_cast<std::size_t>(at)])
            if (Allowed(at, link, w.link)) push(state(w), d + metres_[static_cast<std::size_t>(w.link)]);
    }
    return -1;
}

}  // namespace tamor_test
