/*
 * Turns a region model into route data on disk: one file per district with three levels of road
 * graph, a mesh file saying which district covers which ground, junction packages, and a stamp
 * listing what was written. WriteRouteData hands the model to a Writer, whose Run builds the
 * levels from the top down: BuildLevelLinks joins model links into chains, and SplitPieces cuts
 * the chains at region lines. AssignIds then fixes the numbers, unit sizes and link ids that later
 * steps rely on. WriteDistrict packs each region into a region unit and a calc unit, region units
 * first, because those set values in the shared level data that the calc units store. The stamp is
 * opened before the first file and finished after the last, and the functions at the end read it
 * back to decide whether a folder can be kept.
 */
#include "tools/datagen/RouteDataWriter.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "engine/guidance/route_plan/offline/data/RPDBTypes.h"
#include "engine/guidance/route_plan/offline/data/RPDBUnits.h"
#include "engine/guidance/route_plan/offline/data/RPText.h"
#include "tools/datagen/DataFile.h"
#include "tools/datagen/GenerationStamp.h"
#include "tools/datagen/JunctionPackageWriter.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"

namespace tamor_datagen {

using _tamor_vi::CVByteWriter;
using _tamor_vi::VByteOrder;

namespace {

// This limits merging only: BuildLevelLinks stops a chain when the next link would take it past
// the cap. A single model link longer than this still becomes a link of its own, and its length is
// clamped when it is written.
constexpr double kChainCapMetres = 30000;  // region links hold 15-bit lengths
// AssignIds builds the ids with this step and WriteDistrict stores the same base in the level
// record, so both must keep using the one constant.
constexpr uint32_t kLinkIdBaseStep = 0x40;  // link-id base of level l: l * 0x40
// The order is part of the data: region links store the position plus one, so 80 km/h is stored as
// 3, and 0 stands for a limit that is not listed. The same bytes go into every region table. The
// element type must stay one byte wide, because sizeof is used as the count.
const uint8_t kSpeedLimits[] = {120, 100, 80, 70, 60, 50, 40, 30};

// One model link as part of a chain. With fwd false the link is walked from its to node back to
// its from node, and its shape has to be read backwards.
struct Seg {
    int link = 0;
    bool fwd = true;
};

// A road of one level: the model links from a to b in walking order. On a one-way road that order
// is also the direction of travel.
struct LevelLink {
    int a = 0, b = 0;  // virtual nodes
    std::vector<Seg> segs;
    bool oneway = false;
};

// Names the place where a model link crosses a region line. The line is given by its map
// coordinate and not by its cell number, so a line shared by two levels gives the same key on
// both, and the node there can keep its number.
struct CutKey {
    int link = 0;
    int axis = 0;  // 0 vertical line, 1 horizontal line
    int32_t coord = 0;
    bool operator<(const CutKey& o) const { return std::tie(link, axis, coord) < std::tie(o.link, o.axis, o.coord); }
    bool operator==(const CutKey& o) const { return link == o.link && axis == o.axis && coord == o.coord; }
};

// A stored node: a virtual node (model node or merged roundabout) or one of
// the two twins a region line makes where it cuts a road.
struct NodeKey {
    // Fields that do not apply to a kind must stay at their defaults, since the comparison reads
    // all of them. A virtual node with a stray side would count as a second node.
    int kind = 0;  // 0 virtual, 1 twin
    int vnode = 0;
    CutKey cut;
    int side = 0;  // twin: 0 the model link's from side, 1 its to side
    bool operator<(const NodeKey& o) const {
        return std::tie(kind, vnode, cut, side) < std::tie(o.kind, o.vnode, o.cut, o.side);
    }
};

// At an ordinary end both keys are the same. At a cut they are the two twins, which is how a road
// continues from one region into the next.
struct PieceEnd {
    NodeKey nearKey;  // the node whose lists hold the piece
    NodeKey farKey;   // the node the link record names (the other twin at a cut)
};

// A stretch of road that is stored as one link. Its shape runs from end[0] to end[1], and a model
// link that is cut appears in the segs of the pieces on both sides. The index and id28 stay zero
// until AssignIds sets them.
struct Piece {
    std::vector<Pt> shape;
    std::vector<Seg> segs;
    PieceEnd end[2];
    bool oneway = false;
    int district = 0, region = 0, index = 0;
    uint32_t id28 = 0;
    uint32_t length = 0;
};

// The number is counted over the district from 1, while the index is the position inside the
// region from 0. Turn entries refer to places in inList and outList, so those lists must not be
// reordered once BuildLists has run.
struct SNode {
    NodeKey key;
    Pt pos;
    int district = 0, region = 0, index = 0;
    uint32_t number = 0;
    std::vector<std::pair<int, int>> pieces;  // (piece, end)
    std::vector<int> inList, outList;        // piece indexes
    std::vector<uint32_t> turns;
    // Set by RegionUnit and read by CalcUnit. They stay zero for nodes that are not merged
    // roundabouts.
    uint32_t firstTransition = 0, transitionCount = 0;
};

// The unpacked size is worked out before the unit exists, because link ids are built from it. The
// idOffset is the sum of the unpacked sizes of the regions before this one in the district.
struct RegionData {
    std::vector<int> nodes;   // SNode indexes, by index
    std::vector<int> pieces;  // by calc link index
    std::vector<int> rings;   // roundabouts whose ring links this region keeps
    uint32_t unpacked = 0;    // calc unit size
    uint32_t idOffset = 0;
};

// Nodes and pieces refer to each other by their place in these vectors, so entries may be appended
// but not removed or moved.
struct LevelData {
    std::vector<Piece> pieces;
    std::vector<SNode> nodes;
    std::map<NodeKey, int> nodeIndex;
    std::map<int, std::vector<RegionData>> regions;  // per district
    int32_t cell = 0;
};

// One deflate state for every unit of a run: setting a state up costs far
// more than compressing a small unit.
class Deflater {
public:
    // A failed setup is only remembered here. Every later Run then returns false, which
    // WriteDistrict reports as an error.
    Deflater() { ok_ = deflateInit(&z_, 6) == Z_OK; }
    ~Deflater() {
        if (ok_) deflateEnd(&z_);
    }
    // The zlib state points back to its own stream and is freed by the destructor, so a copy would
    // be unusable and would free it a second time.
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Resets the stream, which keeps its memory and level, and compresses the whole input in one
    // call. The output vector is replaced, and after a failure its content means nothing.
    bool Run(const std::vector<unsigned char>& in, std::vector<unsigned char>* out) {
        if (!ok_ || deflateReset(&z_) != Z_OK) return false;
        // deflateBound gives room for the worst case, so a single call with Z_FINISH can reach the
        // end of the stream. The vector is cut to the real size afterwards.
        out->resize(deflateBound(&z_, static_cast<uLong>(in.size())));
        z_.next_in = const_cast<unsigned char*>(in.data());
        z_.avail_in = static_cast<uInt>(in.size());
        z_.next_out = out->data();
        z_.avail_out = static_cast<uInt>(out->size());
        if (deflate(&z_, Z_FINISH) != Z_STREAM_END) return false;
        out->resize(z_.total_out);
        return true;
    }

private:
    z_stream z_{};
    bool ok_ = false;
};

// Rounds to the nearest ten degrees and wraps: 354 gives 35, while 355 rounds up to 36 and becomes
// 0. The result is 0 to 35 for an angle that is not negative.
uint32_t Deg10(int deg) { return static_cast<uint32_t>(((deg + 5) / 10) % 36); }

// Holds references to the model and the options, which must outlive it. Its maps and level data
// are filled once and not cleared, so one Writer serves one Run.
class Writer {
public:
    Writer(const RegionModel& m, const RouteDataOptions& o) : m_(m), opt_(o) {}
    bool Run(const std::string& dir, RouteDataReport* report, std::string* error);

private:
    // Model nodes keep their own number, and every node of roundabout k becomes N_ + k. With 100
    // model nodes, a node on roundabout 2 gives 102. Run must set N_ before this is used.
    int VnodeOf(int n) const { return m_.nodes[n].roundabout >= 0 ? N_ + m_.nodes[n].roundabout : n; }
    Pt VPos(int v) const { return v < N_ ? m_.nodes[v].pos : m_.roundabouts[v - N_].center; }
    // Returns a copy in walking order, so the model's shape stays as it is.
    std::vector<Pt> Oriented(const Seg& s) const {
        std::vector<Pt> p = m_.links[s.link].shape;
        if (!s.fwd) std::reverse(p.begin(), p.end());
        return p;
    }
    // SegFrom and SegTo give model nodes, not virtual ones. The ring code needs that, because all
    // nodes of a roundabout share one virtual number.
    int SegFrom(const Seg& s) const { return s.fwd ? m_.links[s.link].from : m_.links[s.link].to; }
    int SegTo(const Seg& s) const { return s.fwd ? m_.links[s.link].to : m_.links[s.link].from; }

    // forced: virtual nodes that must stay nodes (those of the level above).
    std::vector<LevelLink> BuildLevelLinks(int level, const std::vector<bool>& forced);
    void SplitPieces(int level, const std::vector<LevelLink>& links);
    bool Locate(int level, Pt p, int* district, int* region) const;
    int AddNode(int level, const NodeKey& key, Pt pos, int district, int region);
    bool AssignIds(std::string* error);
    void BuildLists(int level);
    uint32_t TurnValue(const Piece& in, int inEnd, const Piece& out, int outEnd) const;
    void PackNodeId(int level, const SNode& s, uint32_t out[2]) const;
    // Throws if the key is not stored on this level. The far twin of a cut is found because the
    // piece on the other side names it as its own near node.
    const SNode& NodeByKey(int level, const NodeKey& k) const { return lv_[level].nodes[lv_[level].nodeIndex.at(k)]; }
    int RegionCount(int level, const ModelDistrict& d, int* cols) const;

    bool WriteDistrict(const ModelDistrict& d, const std::string& path, RouteDataDistrictStats* st, std::string* error);
    std::vector<unsigned char> CalcUnit(int level, const RegionData& rd, VByteOrder order) const;
    // Not const: besides returning the unit it collects direction boards and sets the transition
    // ranges of the level's nodes.
    std::vector<unsigned char> RegionUnit(int level, const ModelDistrict& d, const RegionData& rd, VByteOrder order,
                                          RouteDataLevelStats* st);
    bool WriteMesh(const std::string& path, uint64_t* bytes, std::string* error) const;

    const RegionModel& m_;
    const RouteDataOptions& opt_;
    int N_ = 0;
    LevelData lv_[3];
    // Keyed by virtual node, so the rules at any node of a roundabout are gathered under that
    // roundabout.
    std::map<int, std::vector<int>> turnsAt_;  // vnode -> model turns
    std::map<NodeKey, uint32_t> numbers_;      // level-0 numbering, per key
    // The highest number given out so far. It is also the length of the node map that
    // WriteDistrict writes for each level.
    std::map<int, uint32_t> numberCount_;      // per district
    // Maps district and node number to the highest level the node is stored on, which goes into
    // every packed node id.
    std::map<std::pair<int, uint32_t>, int> topLevel_;
    std::vector<bool> serviceLink_;
    std::vector<int> serviceName_;
    // For each model node, whether a ramp leaves it and whether a ramp arrives. They are sized by
    // N_, so an index must be tested against N_ before it is used.
    std::vector<bool> rampOut_, rampIn_;
    Deflater deflater_;

public:
    // The direction boards written: per prefix (the district number as
    // text) the background and arrow names.
    JunctionBoards boards_;
};

// On level 0 each model link stands alone. On the levels above, the function marks the nodes that
// must stay, then walks from each of them through the plain nodes and joins the links on the way
// into one chain. Nodes that become ends during the walk are queued and walked from in turn.
std::vector<LevelLink> Writer::BuildLevelLinks(int level, const std::vector<bool>& forced) {
    std::vector<LevelLink> out;
    const int V = N_ + static_cast<int>(m_.roundabouts.size());
    // Ring links are left out on every level, because a roundabout is a single virtual node here.
    // Other links count when their class reaches this level.
    std::vector<bool> eligible(m_.links.size());
    for (std::size_t i = 0; i < m_.links.size(); ++i)
        eligible[i] = m_.links[i].cls != RoadClass::Roundabout && RoadClassTopLevel(m_.links[i].cls) >= level;
    if (level == 0) {
        for (std::size_t i = 0; i < m_.links.size(); ++i) {
            if (!eligible[i]) continue;
            const ModelLink& l = m_.links[i];
            out.push_back({VnodeOf(l.from), VnodeOf(l.to), {{static_cast<int>(i), true}}, l.oneway});
        }
        return out;
    }
    // Holds one entry for each link end, so a link that starts and ends at the same virtual node
    // is listed there twice.
    std::vector<std::vector<int>> adj(V);
    for (std::size_t i = 0; i < m_.links.size(); ++i) {
        if (!eligible[i]) continue;
        adj[VnodeOf(m_.links[i].from)].push_back(static_cast<int>(i));
        adj[VnodeOf(m_.links[i].to)].push_back(static_cast<int>(i));
    }
    // Marks the virtual nodes where a chain has to stop.
    std::vector<bool> junction(V, false);
    for (int v = 0; v < V; ++v) {
        if (adj[v].empty()) continue;
        // A node can vanish inside a chain only if exactly two link ends meet there. A roundabout,
        // a turn rule or a node of the level above also keeps it, since ids and turn entries must
        // be able to name it. The forced list is empty on the top level, which the size test
        // allows for.
        bool j = adj[v].size() != 2 || v >= N_ || turnsAt_.count(v) ||
                 (static_cast<std::size_t>(v) < forced.size() && forced[static_cast<std::size_t>(v)]);
        if (!j) {
            const ModelLink& a = m_.links[adj[v][0]];
            const ModelLink& b = m_.links[adj[v][1]];
            // The same link twice is a loop, and a one-way road meeting a two-way road cannot
            // share one direction code. Two one-way links join only where one arrives and the
            // other leaves, so a chain never holds links that run against each other.
            if (adj[v][0] == adj[v][1] || a.oneway != b.oneway) j = true;
            else if (a.oneway && !((VnodeOf(a.to) == v && VnodeOf(b.from) == v) || (VnodeOf(b.to) == v && VnodeOf(a.from) == v)))
                j = true;
        }
        junction[v] = j;
    }
    // Each link goes into exactly one chain. Without this mark a chain would be stored again from
    // its other end.
    std::vector<bool> used(m_.links.size(), false);
    std::vector<int> work;
    for (int v = 0; v < V; ++v)
        if (junction[v] && !adj[v].empty()) work.push_back(v);
    auto walkFrom = [&](int v) {
        for (int e0 : adj[v]) {
            if (used[e0]) continue;
            LevelLink ll;
            ll.a = v;
            // The pair cur and e is the node just reached and the link about to be walked. Each
            // round adds e to the chain and then decides at its far node whether to go on.
            int cur = v, e = e0;
            double len = 0;
            while (true) {
                used[e] = true;
                const ModelLink& l = m_.links[e];
                Seg s{e, VnodeOf(l.from) == cur};
                ll.segs.push_back(s);
                len += PolylineMetres(l.shape);
                int next = s.fwd ? VnodeOf(l.to) : VnodeOf(l.from);
                ll.oneway = l.oneway;
                if (junction[next]) {
                    ll.b = next;
                    break;
                }
                // The node is not a junction, so it has exactly two different links, and the one
                // that was not just walked is the way on.
                int f = adj[next][0] == e ? adj[next][1] : adj[next][0];
                // Turning the node into a junction and queueing it makes the rest of the road
                // start a new chain here. With links of 20000 m and 12000 m the sum would be 32000
                // m, above the cap, so the first link ends here and the second is walked later.
                if (used[f] || len + PolylineMetres(m_.links[f].shape) > kChainCapMetres) {
                    junction[next] = true;
                    work.push_back(next);
                    ll.b = next;
                    break;
                }
                cur = next;
                e = f;
            }
            // A one-way chain walked against its travel direction is stored
            // the way it is travelled: the link record's direction code says
            // "start to end only", and its shape runs the same way.
            if (ll.oneway && !ll.segs.front().fwd) {
                // Testing the first part is enough, because the junction rules let only one-way
                // links that run the same way be joined. Swapping the ends, reversing the order
                // and flipping each part all belong together; leaving one out would break the
                // path.
                std::swap(ll.a, ll.b);
                std::reverse(ll.segs.begin(), ll.segs.end());
                for (Seg& sg : ll.segs) sg.fwd = !sg.fwd;
            }
            // With five parts h is 2, so the first half gets two and the second three. A loop made
            // of a single link has no inner node to split at and is stored with the same node at
            // both ends.
            if (ll.a == ll.b && ll.segs.size() >= 2) {
                // A loop: split it in the middle so both halves join two nodes.
                std::size_t h = ll.segs.size() / 2;
                LevelLink second;
                second.a = SegTo(ll.segs[h - 1]);
                second.a = VnodeOf(second.a);
                second.b = ll.b;
                second.oneway = ll.oneway;
                second.segs.assign(ll.segs.begin() + h, ll.segs.end());
                ll.segs.resize(h);
                ll.b = second.a;
                // Keeps the node a stopping place for the rest of this build. Run also sees it as
                // an end of a chain and so keeps it on the levels below.
                junction[second.a] = true;
                out.push_back(ll);
                out.push_back(second);
            } else {
                out.push_back(ll);
            }
        }
    };
    // An index is used because walkFrom appends to the list while it is being read, which would
    // make iterators invalid.
    for (std::size_t k = 0; k < work.size(); ++k) walkFrom(work[k]);
    // Rings with no junction at all.
    for (std::size_t i = 0; i < m_.links.size(); ++i) {
        // Links still unused here belong to closed rings in which each node was plain. Any node
        // will do as a start, and the walk comes back to it and is split as a loop.
        if (!eligible[i] || used[i]) continue;
        int v = VnodeOf(m_.links[i].from);
        junction[v] = true;
        work.push_back(v);
        // Starts at the node just queued and goes on through any further ones the length cap adds
        // on the way round.
        for (std::size_t k = work.size() - 1; k < work.size(); ++k) walkFrom(work[k]);
    }
    return out;
}

// Both divisions round up, so a strip narrower than a cell still gets a region: a width of 2500
// with a cell of 1000 gives (2500 + 999) / 1000 = 3 columns. The column count is handed back only
// when asked for.
int Writer::RegionCount(int level, const ModelDistrict& d, int* cols) const {
    int32_t cell = lv_[level].cell;
    int c = (d.right - d.left + cell - 1) / cell;
    int r = (d.top - d.bottom + cell - 1) / cell;
    if (cols) *cols = c;
    return c * r;
}

// Finds the region by counting cells from the district's lower left corner, row by row: with four
// columns, column 1 in row 2 is region 9. The cuts in SplitPieces are counted from the model's
// origin, so the two grids agree when district edges lie on cut lines. On failure the outputs are
// left as they were.
bool Writer::Locate(int level, Pt p, int* district, int* region) const {
    int dn = m_.DistrictAt(p.x);
    const ModelDistrict* d = m_.District(dn);
    // The top edge belongs to whatever lies above it, so a point on it is outside this district.
    if (!d || p.y < d->bottom || p.y >= d->top) return false;
    int cols = 0;
    RegionCount(level, *d, &cols);
    int32_t cell = lv_[level].cell;
    int c = (p.x - d->left) / cell, r = (p.y - d->bottom) / cell;
    *district = dn;
    *region = r * cols + c;
    return true;
}

// Returns the existing node for a key that is already known. The first piece to use a node
// therefore decides its position, district and region, and later pieces do not move it.
int Writer::AddNode(int level, const NodeKey& key, Pt pos, int district, int region) {
    LevelData& L = lv_[level];
    auto it = L.nodeIndex.find(key);
    if (it != L.nodeIndex.end()) return it->second;
    SNode s;
    s.key = key;
    s.pos = pos;
    s.district = district;
    s.region = region;
    L.nodes.push_back(s);
    int i = static_cast<int>(L.nodes.size()) - 1;
    L.nodeIndex[key] = i;
    return i;
}

// Works in two passes. The first follows each road segment by segment and starts a new piece
// wherever it crosses a region line. The second gives every piece its region and length and
// creates the nodes at its ends.
void Writer::SplitPieces(int level, const std::vector<LevelLink>& links) {
    LevelData& L = lv_[level];
    const int32_t S = L.cell;
    // Kept in 64 bits so that the line arithmetic below cannot overflow for coordinates far from
    // zero.
    const int64_t ox = m_.originX, oy = m_.originY;
    for (const LevelLink& ll : links) {
        Piece cur;
        cur.oneway = ll.oneway;
        NodeKey start;
        start.vnode = ll.a;
        cur.end[0] = {start, start};
        for (const Seg& s : ll.segs) {
            std::vector<Pt> pts = Oriented(s);
            // Only the first part adds its first point. Each later part starts where the one
            // before ended, and adding that point again would make a segment of no length.
            if (cur.shape.empty()) cur.shape.push_back(pts[0]);
            cur.segs.push_back(s);
            for (std::size_t j = 1; j < pts.size(); ++j) {
                Pt p = pts[j - 1], q = pts[j];
                struct Cross { double t; Pt c; int axis; int32_t coord; };
                std::vector<Cross> cs;
                // Collects the lines of one axis that lie strictly between a and b. A road that
                // merely touches a line with an end point is not cut by that segment.
                auto lines = [&](int64_t a, int64_t b, int64_t origin, int axis) {
                    int64_t lo = std::min(a, b), hi = std::max(a, b);
                    // Picks the first line above lo. Integer division drops the fraction towards
                    // zero, so only distances that are not negative need one added: with S = 1000,
                    // a distance of 2500 gives 3, and -2500 gives -2, the line at -2000.
                    int64_t k0 = (lo - origin) / S + ((lo - origin) >= 0 ? 1 : 0);
                    for (int64_t k = k0; origin + k * S < hi; ++k) {
                        int64_t X = origin + k * S;
                        // A negative distance that is an exact multiple gives the line lo itself,
                        // which is skipped here.
                        if (X <= lo) continue;
                        // The share of the way from a to b. It also holds when b is the smaller
                        // one: from 3000 to 1000, the line at 2000 gives -1000 / -2000 = 0.5.
                        double t = double(X - a) / double(b - a);
                        // The coordinate on the line's own axis is taken exactly and only the
                        // other one is rounded, so both pieces meet precisely on the line.
                        Pt c = axis == 0 ? Pt{static_cast<int32_t>(X), static_cast<int32_t>(std::lround(p.y + t * (double(q.y) - p.y)))}
                                         : Pt{static_cast<int32_t>(std::lround(p.x + t * (double(q.x) - p.x))), static_cast<int32_t>(X)};
                        cs.push_back({t, c, axis, static_cast<int32_t>(X)});
                    }
                };
                // A segment without extent on this axis crosses none of its lines, and skipping it
                // also avoids a division by zero.
                if (p.x != q.x) lines(p.x, q.x, ox, 0);
                if (p.y != q.y) lines(p.y, q.y, oy, 1);
                // Vertical and horizontal lines were collected separately, so the cuts have to be
                // put into the order in which the road meets them.
                std::sort(cs.begin(), cs.end(), [](const Cross& a, const Cross& b) { return a.t < b.t; });
                for (const Cross& c : cs) {
                    if (c.c == cur.shape.back()) continue;  // a corner: one cut does
                    cur.shape.push_back(c.c);
                    CutKey key{s.link, c.axis, c.coord};
                    // Sides are named after the model link's own direction, not the walking
                    // direction. A link walked backwards ends this piece at side 1 and starts the
                    // next at side 0, so the twins keep their keys however a level walks the link.
                    int before = s.fwd ? 0 : 1;
                    NodeKey nearK, farK;
                    nearK.kind = farK.kind = 1;
                    nearK.cut = farK.cut = key;
                    nearK.side = before;
                    farK.side = 1 - before;
                    cur.end[1] = {nearK, farK};
                    L.pieces.push_back(cur);
                    Piece next;
                    next.oneway = ll.oneway;
                    next.shape.push_back(c.c);
                    next.segs.push_back(s);
                    // The mirror image of the end just closed: what was far for the old piece is
                    // near for the new one.
                    next.end[0] = {farK, nearK};
                    // The new piece starts with the current part only, as the earlier parts lie
                    // wholly before the cut.
                    cur = next;
                }
                cur.shape.push_back(q);
            }
        }
        NodeKey endK;
        endK.vnode = ll.b;
        cur.end[1] = {endK, endK};
        L.pieces.push_back(cur);
    }
    // Regions, lengths and the stored nodes.
    for (std::size_t i = 0; i < L.pieces.size(); ++i) {
        Piece& pc = L.pieces[i];
        Pt a = pc.shape[0], b = pc.shape.size() > 1 ? pc.shape[1] : pc.shape[0];
        // The middle of the first segment decides the region, because the end points often lie on
        // a line where two regions meet. The sums are made in 64 bits so that two large
        // coordinates cannot overflow.
        Pt mid{static_cast<int32_t>((int64_t(a.x) + b.x) / 2), static_cast<int32_t>((int64_t(a.y) + b.y) / 2)};
        // When no district is found the piece keeps district 0, and AssignIds stops with an error
        // when it finds no region under that number.
        Locate(level, mid, &pc.district, &pc.region);
        // A length of at least 1 is stored even for a road that rounds to nothing.
        pc.length = std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(PolylineMetres(pc.shape))));
        for (int e = 0; e < 2; ++e) {
            const NodeKey& k = pc.end[e].nearKey;
            // A twin sits at the cut, which is the end of the piece's own shape. A virtual node
            // takes the model's position, and for a roundabout that is the centre, not the point
            // where the road meets the ring.
            Pt pos = k.kind == 0 ? VPos(k.vnode) : pc.shape[e == 0 ? 0 : pc.shape.size() - 1];
            int n = AddNode(level, k, pos, pc.district, pc.region);
            // A piece that starts and ends at the same node is entered twice, once for each end.
            L.nodes[n].pieces.push_back({static_cast<int>(i), e});
        }
    }
}

// Fills each node's lists of arriving and leaving pieces, then turns the model's rules into
// entries that name positions in those lists. It appends, so it must run once per level, after
// SplitPieces and before AssignIds adds up the sizes.
void Writer::BuildLists(int level) {
    LevelData& L = lv_[level];
    for (SNode& s : L.nodes) {
        for (auto [pi, e] : s.pieces) {
            const Piece& p = L.pieces[pi];
            // A two-way piece can be both entered and left at either end, so it goes into both
            // lists. A one-way piece arrives only at its end[1] and leaves only from its end[0].
            if (e == 1 || !p.oneway) s.inList.push_back(pi);
            if (e == 0 || !p.oneway) s.outList.push_back(pi);
        }
    }
    // Turn rules of the model at the nodes that carry them on this level.
    for (SNode& s : L.nodes) {
        // Twins at a region line have just the road going on, so there are no rules to store for
        // them.
        if (s.key.kind != 0) continue;
        auto it = turnsAt_.find(s.key.vnode);
        if (it == turnsAt_.end()) continue;
        auto endAt = [&](int pi) {
            for (auto [q, e] : s.pieces)
                if (q == pi) return e;
            return 0;
        };
        // Model rules name model links, but a piece may cover several. The one that counts is the
        // part that touches this node, the last when the piece ends here and the first when it
        // starts here.
        auto adjLink = [&](int pi) {
            const Piece& p = L.pieces[pi];
            return endAt(pi) == 1 ? p.segs.back().link : p.segs.front().link;
        };
        // Only the rules whose two roads both reach this level count here.
        std::set<int> here;
        for (auto [q, e] : s.pieces) {
            (void)e;
            here.insert(adjLink(q));
        }
        std::vector<int> rules;
        for (int t : it->second)
            if (here.count(m_.turns[t].fromLink) && here.count(m_.turns[t].toLink)) rules.push_back(t);
        // A single Only rule changes how the whole node is described: the pairs that may be used
        // are then listed, with kind 2 and a value. Without one, just the forbidden pairs are
        // listed, with kind 1.
        bool anyOnly = false;
        for (int t : rules) anyOnly |= m_.turns[t].kind == ModelTurn::Only;
        for (std::size_t i = 0; i < s.inList.size(); ++i) {
            for (std::size_t o = 0; o < s.outList.size(); ++o) {
                int inL = adjLink(s.inList[i]), outL = adjLink(s.outList[o]);
                bool forbidden = false, onlyOther = false;
                for (int t : rules) {
                    const ModelTurn& mt = m_.turns[t];
                    if (mt.fromLink != inL) continue;
                    if (mt.kind == ModelTurn::Forbidden && mt.toLink == outL) forbidden = true;
                    // An Only rule speaks about the road it starts from. Pairs coming from other
                    // roads are not touched by it and are still listed as usable.
                    if (mt.kind == ModelTurn::Only && mt.toLink != outL) onlyOther = true;
                }
                navi::RPTurnEntry entry;
                // Positions in the lists keep the entry small and independent of link ids, which
                // do not exist yet at this point.
                entry.inPos = static_cast<uint32_t>(i);
                entry.outPos = static_cast<uint32_t>(o);
                if (anyOnly) {
                    if (!forbidden && !onlyOther) {
                        uint32_t v = TurnValue(L.pieces[s.inList[i]], endAt(s.inList[i]), L.pieces[s.outList[o]],
                                               endAt(s.outList[o]));
                        entry.kind = 2;
                        entry.value = v;
                        s.turns.push_back(entry.Encode());
                    }
                } else if (forbidden) {
                    entry.kind = 1;
                    s.turns.push_back(entry.Encode());
                }
            }
        }
    }
}

// Gives a value for the turn from the change of bearing. Below 30 degrees either way is 0, 30 to
// 150 is 5, 210 to 330 is 20, and the range around a full reversal is 50. Arriving at 350 and
// leaving at 80 gives -270, which becomes 90 and so 5.
uint32_t Writer::TurnValue(const Piece& in, int inEnd, const Piece& out, int outEnd) const {
    // Takes the segment next to the node. Every shape must have at least two points.
    auto seg = [](const std::vector<Pt>& s, bool last) {
        return last ? std::make_pair(s[s.size() - 2], s.back()) : std::make_pair(s[0], s[1]);
    };
    std::pair<Pt, Pt> a = seg(in.shape, inEnd == 1);
    // Shapes run from end[0] to end[1]. A piece that arrives at its start is travelled against its
    // shape, so the segment is turned round; the leaving piece gets the same treatment at its
    // other end.
    if (inEnd == 0) std::swap(a.first, a.second);
    std::pair<Pt, Pt> b = seg(out.shape, outEnd == 1);
    if (outEnd == 1) std::swap(b.first, b.second);
    int hin = BearingDegrees(a.first, a.second), hout = BearingDegrees(b.first, b.second);
    // The remainder of a negative number is negative, so a full circle is added before the second
    // remainder to land in 0 to 359.
    int d = ((hout - hin) % 360 + 360) % 360;
    if (d < 30 || d > 330) return 0;
    if (d <= 150) return 5;
    if (d >= 210) return 20;
    return 50;
}

// The steps depend on each other: numbers first, then nodes and pieces are put into regions, then
// the lists are built, and only then can unit sizes be added up and link ids derived from them.
// After this the level data keeps its structure, and writing adds only the transition ranges.
bool Writer::AssignIds(std::string* error) {
    // Node numbers: one district-wide numbering taken from level 0, so that
    // a node keeps its number on every level it reaches.
    std::map<int, std::vector<NodeKey>> perDistrict;
    for (const SNode& s : lv_[0].nodes) perDistrict[s.district].push_back(s.key);
    for (auto& [d, keys] : perDistrict) {
        // Sorting by key makes the numbers independent of the order in which the nodes were
        // created. Virtual nodes come first, then the twins, and counting starts at 1.
        std::sort(keys.begin(), keys.end());
        uint32_t n = 0;
        for (const NodeKey& k : keys) numbers_[k] = ++n;
        numberCount_[d] = n;
    }
    for (int l = 0; l < 3; ++l) {
        for (SNode& s : lv_[l].nodes) {
            auto it = numbers_.find(s.key);
            // A key that level 0 does not have gets the next free number of its district. It is
            // remembered, so a higher level that also has the node uses the same number.
            if (it == numbers_.end()) {
                s.number = ++numberCount_[s.district];
                numbers_[s.key] = s.number;
            } else {
                s.number = it->second;
            }
            // A new entry starts at 0, and the highest level that stores the node remains.
            int& top = topLevel_[{s.district, s.number}];
            top = std::max(top, l);
        }
    }
    for (int l = 0; l < 3; ++l) {
        LevelData& L = lv_[l];
        for (const ModelDistrict& d : m_.districts) {
            std::vector<RegionData>& regs = L.regions[d.number];
            // Every cell gets an entry, even one without roads, so that a region number can be
            // used directly as an index.
            regs.assign(RegionCount(l, d, nullptr), RegionData());
            if (regs.size() > navi::kRPMaxRegions) {
                *error = "too many regions in a district";
                return false;
            }
        }
        // Returns null for a district that is not in the model or a region outside its grid, which
        // the callers turn into an error.
        auto regionOf = [&](int d, int r) -> RegionData* {
            auto it = L.regions.find(d);
            if (it == L.regions.end() || r < 0 || r >= static_cast<int>(it->second.size())) return nullptr;
            return &it->second[r];
        };
        for (std::size_t i = 0; i < L.nodes.size(); ++i) {
            RegionData* rd = regionOf(L.nodes[i].district, L.nodes[i].region);
            if (!rd) {
                *error = "a node lies outside every district";
                return false;
            }
            rd->nodes.push_back(static_cast<int>(i));
        }
        for (std::size_t i = 0; i < L.pieces.size(); ++i) {
            RegionData* rd = regionOf(L.pieces[i].district, L.pieces[i].region);
            if (!rd) {
                *error = "a road lies outside every district";
                return false;
            }
            rd->pieces.push_back(static_cast<int>(i));
        }
        if (l == 0) {
            // Ring links are kept once, on level 0, in the region that holds the roundabout's
            // centre.
            for (std::size_t k = 0; k < m_.roundabouts.size(); ++k) {
                int d = 0, r = 0;
                if (Locate(0, m_.roundabouts[k].center, &d, &r)) L.regions[d][r].rings.push_back(static_cast<int>(k));
            }
        }
        BuildLists(l);
        for (auto& [d, regs] : L.regions) {
            uint32_t idOffset = 0;
            for (RegionData& rd : regs) {
                // Nodes are ordered by number and pieces stay in the order they were made. Both
                // indexes set below are places in these lists, and the units are written in the
                // same order.
                std::sort(rd.nodes.begin(), rd.nodes.end(),
                          [&](int a, int b) { return L.nodes[a].number < L.nodes[b].number; });
                for (std::size_t i = 0; i < rd.nodes.size(); ++i) L.nodes[rd.nodes[i]].index = static_cast<int>(i);
                for (std::size_t i = 0; i < rd.pieces.size(); ++i) L.pieces[rd.pieces[i]].index = static_cast<int>(i);
                uint64_t turns = 0, ins = 0, outs = 0;
                for (int n : rd.nodes) {
                    turns += L.nodes[n].turns.size();
                    ins += L.nodes[n].inList.size();
                    outs += L.nodes[n].outList.size();
                }
                // The unit head stores each of these counts in 16 bits, so 65535 is the most a
                // region can hold.
                if (rd.nodes.size() > 0xFFFF || rd.pieces.size() > 0xFFFF || turns > 0xFFFF || ins > 0xFFFF ||
                    outs > 0xFFFF) {
                    *error = "a region holds more than a unit can count";
                    return false;
                }
                // Must add up to exactly what CalcUnit writes: the head, the fixed records, and
                // four bytes for each turn, arrival and departure. WriteDistrict compares the two.
                uint64_t size = navi::kRPCalcUnitHeadSize + uint64_t(navi::kRPNodeSize) * rd.nodes.size() +
                                uint64_t(navi::kRPLinkSize) * rd.pieces.size() + 4 * (turns + ins + outs);
                rd.unpacked = static_cast<uint32_t>(size);
                rd.idOffset = idOffset;
                // A link id is the level's base plus the unpacked bytes of the units before it
                // plus the link's position in its own unit. On level 1 with 1000 bytes before it,
                // the base is 64 + 1000 = 1064. The count restarts for every district, so an id
                // means something only together with its district and level.
                uint64_t base = uint64_t(kLinkIdBaseStep) * l + idOffset;
                for (std::size_t i = 0; i < rd.pieces.size(); ++i) {
                    uint64_t id = base + navi::RPLinkPosition(0, static_cast<uint32_t>(rd.nodes.size()), static_cast<uint32_t>(i));
                    // Ids are packed into 28 bits. A larger one would lose its upper bits and name
                    // another link.
                    if (id > 0x0FFFFFFF) {
                        *error = "link ids exceed 28 bits";
                        return false;
                    }
                    L.pieces[rd.pieces[i]].id28 = static_cast<uint32_t>(id);
                }
                // Uses the unpacked size, so the ids stay the same whether or not units are
                // deflated.
                idOffset += rd.unpacked;
            }
        }
    }
    return true;
}

// Combines where the node is stored on this level with the highest level it reaches. Number, index
// and top level must already be set, so it can be used only after AssignIds.
void Writer::PackNodeId(int level, const SNode& s, uint32_t out[2]) const {
    navi::RPNodeRef r;
    r.number = s.number;
    r.level = static_cast<uint32_t>(level);
    r.topLevel = static_cast<uint32_t>(topLevel_.at({s.district, s.number}));
    r.district = static_cast<uint32_t>(s.district);
    r.region = static_cast<uint32_t>(s.region);
    r.index = static_cast<uint32_t>(s.index);
    navi::RPPackNodeId(r, out);
}

// Lays out one region for the route search: head, nodes, links, then the turn, arrival and
// departure lists. The offsets are worked out before anything is written, so the sections must
// follow in exactly that order.
std::vector<unsigned char> Writer::CalcUnit(int level, const RegionData& rd, VByteOrder order) const {
    const LevelData& L = lv_[level];
    CVByteWriter w(order);
    uint32_t n = static_cast<uint32_t>(rd.nodes.size()), nl = static_cast<uint32_t>(rd.pieces.size());
    uint32_t turns = 0, ins = 0, outs = 0;
    for (int i : rd.nodes) {
        turns += static_cast<uint32_t>(L.nodes[i].turns.size());
        ins += static_cast<uint32_t>(L.nodes[i].inList.size());
        outs += static_cast<uint32_t>(L.nodes[i].outList.size());
    }
    uint32_t nodeOff = navi::kRPCalcUnitHeadSize, linkOff = nodeOff + navi::kRPNodeSize * n;
    uint32_t turnOff = linkOff + navi::kRPLinkSize * nl, inOff = turnOff + 4 * turns, outOff = inOff + 4 * ins;
    w.U16(0);
    w.U16(static_cast<uint16_t>(n));
    w.U16(static_cast<uint16_t>(nl));
    w.U16(static_cast<uint16_t>(turns));
    w.U16(static_cast<uint16_t>(ins));
    w.U16(static_cast<uint16_t>(outs));
    w.U32(nodeOff);
    w.U32(linkOff);
    w.U32(turnOff);
    w.U32(inOff);
    w.U32(outOff);
    // Running totals that tell each node where its part of the three lists begins. If the first
    // two nodes have 3 and 2 arrivals, they begin at 0 and 3 and the next node begins at 5.
    uint32_t ft = 0, fi = 0, fo = 0;
    for (int i : rd.nodes) {
        const SNode& s = L.nodes[i];
        uint32_t id[2];
        PackNodeId(level, s, id);
        w.U32(id[0]);
        w.U32(id[1]);
        w.S32(s.pos.x);
        w.S32(s.pos.y);
        w.U32(navi::RPNodeTurnWord{ft, s.firstTransition}.Encode());
        bool merged = s.key.kind == 0 && s.key.vnode >= N_;
        // A merged roundabout has no entry among the model nodes, so the upper bound is tested
        // before the signal is looked up.
        bool signal = s.key.kind == 0 && s.key.vnode < N_ && m_.nodes[s.key.vnode].signal;
        navi::RPNodeCounts counts;
        counts.turns = static_cast<uint32_t>(s.turns.size());
        counts.transitions = s.transitionCount;
        counts.in = static_cast<uint32_t>(s.inList.size());
        counts.flag22 = merged;
        counts.flag23 = signal;
        counts.out = static_cast<uint32_t>(s.outList.size());
        counts.through = s.key.kind == 1;
        w.U32(counts.Encode());
        w.U32(fi);
        w.U32(fo);
        ft += static_cast<uint32_t>(s.turns.size());
        fi += static_cast<uint32_t>(s.inList.size());
        fo += static_cast<uint32_t>(s.outList.size());
    }
    for (int pi : rd.pieces) {
        const Piece& p = L.pieces[pi];
        uint32_t a[2], b[2];
        // The record names the twin on the other side of a cut, while the near twin is the one
        // whose lists hold the link. Following the link thus leads straight into the neighbouring
        // region.
        PackNodeId(level, NodeByKey(level, p.end[0].farKey), a);
        PackNodeId(level, NodeByKey(level, p.end[1].farKey), b);
        w.U32(a[0]);
        w.U32(a[1]);
        w.U32(b[0]);
        w.U32(b[1]);
        navi::RPLinkRef ref;
        ref.id = p.id28;
        ref.district = static_cast<uint32_t>(p.district);
        ref.level = static_cast<uint32_t>(level);
        ref.region = static_cast<uint32_t>(p.region);
        ref.regionLink = static_cast<uint32_t>(p.index);
        uint32_t id[2];
        navi::RPPackLinkId(ref, id);
        // A chain may cover several model links, and the first one speaks for the whole piece in
        // class and history.
        const ModelLink& ml = m_.links[p.segs.front().link];
        bool hist = ml.cls == RoadClass::Expressway || ml.cls == RoadClass::National;
        navi::RPLinkBearing bearing;
        // Taken along the shape, from end[0] to end[1], using its first and last segments. Someone
        // driving the other way has to turn them round.
        bearing.start = Deg10(BearingDegrees(p.shape[0], p.shape[1]));
        bearing.end = Deg10(BearingDegrees(p.shape[p.shape.size() - 2], p.shape.back()));
        if (hist) {
            bearing.history = 1;
            bearing.historyLow = 2;
            bearing.historyHigh = 2;
        }
        w.U32(id[0]);
        w.U32(id[1]);
        w.U32(bearing.Encode());
        // These codes belong to the calc unit only. The region unit has its own table in
        // RegionClassFields, so a new road class needs an entry in both. Ramps share the road
        // class of expressways but have their own speed column and kind.
        uint32_t rowClass = 4, column = 4, kind = 4, toll = 0;
        switch (ml.cls) {
            case RoadClass::Expressway: rowClass = 1; column = 0; kind = 0; toll = 1; break;
            case RoadClass::Ramp: rowClass = 1; column = 5; kind = 1; break;
            case RoadClass::National: rowClass = 2; column = 1; kind = 2; break;
            case RoadClass::Provincial: rowClass = 3; column = 2; kind = 2; break;
            case RoadClass::County: rowClass = 4; column = 3; kind = 3; break;
            case RoadClass::CityMain: rowClass = 4; column = 4; kind = 4; break;
            case RoadClass::CityMinor: rowClass = 5; column = 5; kind = 5; break;
            case RoadClass::Roundabout: rowClass = 5; column = 6; kind = 6; break;
        }
        navi::RPLinkAttr attr;
        attr.toll = toll;
        attr.direction = p.oneway ? 2u : 0u;
        attr.roadClass = rowClass;
        attr.speedColumn = column;
        attr.kind = kind;
        // This field holds 16 bits, while the region link's length is clamped to 15, so a very
        // long piece can show two different lengths.
        attr.length = std::min<uint32_t>(p.length, 0xFFFF);
        w.U32(attr.Encode());
        // Historical speeds, 3 m/s units per slot: slower in the rush hours.
        w.U32Host(hist ? 0x68888858u : 0);
        w.U32Host(hist ? 0x78888889u : 0);
    }
    // The lists are written node by node in the same order as the node records, because the
    // starting positions stored there count on it.
    for (int i : rd.nodes)
        for (uint32_t t : L.nodes[i].turns) w.U32(t);
    for (int i : rd.nodes)
        for (int pi : L.nodes[i].inList) w.U32(L.pieces[pi].id28);
    for (int i : rd.nodes)
        for (int pi : L.nodes[i].outList) w.U32(L.pieces[pi].id28);
    return w.Take();
}

// Guide records sorted by kind. It serves twice: once for each link while records are gathered,
// and once for the whole unit when they are joined. Kind 4 is a single word, so it has a flag
// instead of a list.
struct GuideSet {
    std::vector<navi::_RPDB_Guide0_t> k0;
    std::vector<navi::_RPDB_Guide1_t> k1;
    std::vector<navi::_RPDB_Guide2_t> k2;
    std::vector<navi::_RPDB_Guide3_t> k3;
    bool has4 = false;
    uint32_t k4 = 0;
    std::vector<navi::_RPDB_Guide56_t> k5, k6;
};

// A region link's fields by the class of its road.
struct ClassFields {
    uint32_t cls, attr, size, speedClass;
};
// Looks the class up in a fixed table. A class that is not listed gets the general values at the
// end instead of an error.
ClassFields RegionClassFields(RoadClass c) {
    using navi::kRPAttrMainCarriageway, navi::kRPAttrMainRoad, navi::kRPAttrRamp, navi::kRPAttrRoundabout;
    static const struct {
        RoadClass road;
        ClassFields fields;
    } kByClass[] = {
        // road                   road class, attribute bits,                     size, speed class
        {RoadClass::Expressway, {0, kRPAttrMainCarriageway | kRPAttrMainRoad, 3, 1}},
        {RoadClass::Ramp, {0, kRPAttrRamp, 1, 4}},
        {RoadClass::National, {2, kRPAttrMainRoad, 2, 3}},
        {RoadClass::Provincial, {3, kRPAttrMainRoad, 2, 3}},
        {RoadClass::County, {4, kRPAttrMainRoad, 1, 4}},
        {RoadClass::CityMain, {6, kRPAttrMainRoad, 2, 5}},
        {RoadClass::CityMinor, {7, kRPAttrMainRoad, 0, 5}},
        {RoadClass::Roundabout, {6, kRPAttrRoundabout | kRPAttrMainRoad, 1, 6}},
    };
    for (const auto& e : kByClass)
        if (e.road == c) return e.fields;
    return {6, kRPAttrMainRoad, 1, 5};
}

// Builds the descriptive side of a region in stages: link records for the pieces and the ring
// links, the ways through roundabouts, guide records, the index over them, shapes, and last the
// bytes. The first links match rd.pieces one for one, and later stages use that to find a link's
// record.
std::vector<unsigned char> Writer::RegionUnit(int level, const ModelDistrict& d, const RegionData& rd,
                                              VByteOrder order, RouteDataLevelStats* st) {
    LevelData& L = lv_[level];
    struct RLink {
        // The starting value means there is no matching calc link. Ring links keep it.
        uint16_t calc = 0xFFFF;
        uint16_t name = 0;
        uint32_t w4 = 0, w8 = 0, w12 = 0, w16 = 0, guide = 0;
        std::vector<Pt> shape;
        GuideSet g;
    };
    std::vector<RLink> links;
    // Area numbers in the links count from the district's first area, because WriteDistrict stores
    // only that district's areas. This relies on the areas of one district standing together in
    // the model. If the first is 12, area 15 is stored as 3.
    int areaBase = -1;
    for (std::size_t i = 0; i < m_.areas.size(); ++i)
        if (m_.areas[i].district == d.number) {
            areaBase = static_cast<int>(i);
            break;
        }
    auto areaIndex = [&](Pt p) {
        int a = m_.AreaAt(d.number, p.x);
        // A point without an area gets 0, the same as the first area, and the mask keeps the
        // number within nine bits.
        return static_cast<uint32_t>(a < 0 || areaBase < 0 ? 0 : a - areaBase) & 0x1FF;
    };
    auto speedIndex = [](int kmh) -> uint32_t {
        for (std::size_t i = 0; i < sizeof kSpeedLimits; ++i)
            if (kSpeedLimits[i] == kmh) return static_cast<uint32_t>(i + 1);
        return 0;
    };
    // Shared by pieces and ring links. The shape must have at least two points, since bearings are
    // taken from its first and last segments.
    auto fill = [&](RLink& r, const ModelLink& ml, const std::vector<Pt>& shape, bool oneway, uint32_t length) {
        const ClassFields f = RegionClassFields(ml.cls);
        const uint32_t cls = f.cls, attr = f.attr, size = f.size, speedClass = f.speedClass;
        r.name = static_cast<uint16_t>(ml.name);
        r.w4 = navi::RPRegionWord4{cls, attr, 0, 0}.Encode();
        navi::RPRegionWord8 w8;
        w8.pair[navi::RPRegionWord8::kSizeClassPair] = size;
        w8.pair[navi::RPRegionWord8::kDirectionPair] = oneway ? 2u : 0u;
        w8.speedClass = speedClass;
        // Both ends are given this district, even when the road goes on into the next one.
        w8.startDistrict = w8.endDistrict = static_cast<uint32_t>(d.number);
        r.w8 = w8.Encode();
        uint32_t sl = speedIndex(ml.speedLimit);
        int h0 = BearingDegrees(shape[0], shape[1]), h1 = BearingDegrees(shape[shape.size() - 2], shape.back());
        r.w12 = navi::RPRegionWord12{areaIndex(shape.front()), areaIndex(shape.back()), uint32_t(h0), sl}.Encode();
        // The length is clamped to 15 bits. The speed limit stored here is 0 on a one-way road,
        // whose limit is kept only in the word before.
        r.w16 = navi::RPRegionWord16{std::min<uint32_t>(length, 0x7FFF), uint32_t(h1), oneway ? 0 : sl}.Encode();
        r.shape = shape;
    };
    for (int pi : rd.pieces) {
        const Piece& p = L.pieces[pi];
        RLink r;
        r.calc = static_cast<uint16_t>(p.index);
        fill(r, m_.links[p.segs.front().link], p.shape, p.oneway, p.length);
        links.push_back(r);
    }
    // Ring links of the roundabouts merged into one node: kept only here,
    // walked through the transitions.
    std::map<int, uint32_t> ringBase;
    for (int k : rd.rings) {
        ringBase[k] = static_cast<uint32_t>(links.size());
        for (int rl : m_.roundabouts[k].ringLinks) {
            RLink r;
            const ModelLink& ml = m_.links[rl];
            // Ring links are stored whole, as one-way roads, and are not cut at region lines.
            fill(r, ml, ml.shape, true, std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(PolylineMetres(ml.shape)))));
            r.w8 |= navi::RPRegionWord8::kUnattached.Put(1);  // no calc link to attach a route point to
            links.push_back(r);
        }
    }

    // Transitions of merged roundabout nodes.
    std::vector<std::array<uint32_t, 4>> trans;
    std::vector<uint32_t> transEntries;
    std::vector<std::pair<int, std::pair<uint32_t, uint32_t>>> nodeTrans;  // node -> (first, count)
    // The ring lists are filled on level 0 only, so the other levels have no ways through a ring
    // to store.
    if (level == 0) {
        for (int ni : rd.nodes) {
            const SNode& s = L.nodes[ni];
            if (s.key.kind != 0 || s.key.vnode < N_) continue;
            int k = s.key.vnode - N_;
            auto base = ringBase.find(k);
            // The node's region comes from its first piece and the ring's region from its centre.
            // Transitions are made only where both are this region, since they point at ring links
            // of the same unit.
            if (base == ringBase.end()) continue;
            const ModelRoundabout& ra = m_.roundabouts[k];
            // Finds where on the ring a road is attached. It compares model nodes, because the
            // virtual number is the same for all of them.
            auto ringPos = [&](int pi) {
                const Piece& p = L.pieces[pi];
                int end = 0;
                for (auto [q, e] : s.pieces)
                    if (q == pi) end = e;
                const Seg& sg = end == 1 ? p.segs.back() : p.segs.front();
                int modelNode = end == 1 ? SegTo(sg) : SegFrom(sg);
                for (std::size_t j = 0; j < ra.ringNodes.size(); ++j)
                    if (ra.ringNodes[j] == modelNode) return static_cast<int>(j);
                return 0;
            };
            uint32_t first = static_cast<uint32_t>(trans.size());
            for (int in : s.inList) {
                for (int out : s.outList) {
                    int a = ringPos(in), b = ringPos(out);
                    uint32_t fe = static_cast<uint32_t>(transEntries.size());
                    // Rings have four links. Entering at place 3 and leaving at 1 gives (1 - 3 +
                    // 4) % 4 = 2 steps, over ring links 3 and 0. Leaving where one came in gives
                    // 0, which stands for a full round of four.
                    int steps = (b - a + 4) % 4;
                    if (steps == 0) steps = 4;
                    for (int j = 0; j < steps; ++j)
                        transEntries.push_back(
                            navi::RPTransitionEntry{base->second + static_cast<uint32_t>((a + j) % 4), 1}.Encode());
                    trans.push_back({L.pieces[in].id28, L.pieces[out].id28, static_cast<uint32_t>(steps), fe});
                }
            }
            nodeTrans.push_back({ni, {first, static_cast<uint32_t>(trans.size()) - first}});
        }
    }
    st->transitions += static_cast<uint32_t>(trans.size());

    // Guide records, at every level: a long route runs on upper-level
    // links and is guided from theirs.
    {
        auto key = [&](const NodeKey& k) {
            const SNode& s = NodeByKey(level, k);
            return navi::RPNodeKey(s.number, static_cast<uint32_t>(s.district));
        };
        for (std::size_t li = 0; li < rd.pieces.size(); ++li) {
            const Piece& p = L.pieces[rd.pieces[li]];
            GuideSet& g = links[li].g;
            const ModelLink& ml = m_.links[p.segs.front().link];
            // Direction 1 drives towards end[1] and direction 0 towards end[0]. A one-way piece
            // has only the first.
            for (int dir = 1; dir >= 0; --dir) {
                if (dir == 0 && p.oneway) continue;
                const NodeKey& atKey = p.end[dir == 1 ? 1 : 0].nearKey;
                // At a region line the road simply goes on, so there is nothing to announce.
                if (atKey.kind != 0) continue;
                const SNode& at = NodeByKey(level, atKey);
                uint8_t posByte = navi::RPGuidePosition(0, static_cast<uint32_t>(dir));
                int v = atKey.vnode;
                for (int q : at.outList) {
                    // Going back along the same piece is not an exit that needs guidance.
                    if (q == rd.pieces[li]) continue;
                    const Piece& qp = L.pieces[q];
                    int qEnd = 0;
                    for (auto [x, e] : at.pieces)
                        if (x == q) qEnd = e;
                    // Takes the far end of the leaving road, seen from here. If that road is cut
                    // by a region line, the key is that of the twin across it.
                    uint32_t fromKey = key(atKey), toKey = key(qp.end[1 - qEnd].farKey);
                    const ModelLink& qm = m_.links[(qEnd == 0 ? qp.segs.front() : qp.segs.back()).link];
                    // The index entry can count at most 15 records of a kind for one link, so each
                    // list stops growing there. The test against N_ comes first because a
                    // roundabout has no model node.
                    if (v < N_ && m_.nodes[v].signal && g.k1.size() < 15) {
                        navi::_RPDB_Guide1_t r{};
                        r.lanes = 0x00000124u;
                        r.laneCount = 3;
                        r.laneAttr = 0;
                        r.sideLanes = 0;
                        r.position = posByte;
                        r.fromNodeKey = fromKey;
                        r.toNodeKey = toKey;
                        g.k1.push_back(r);
                    }
                    if (ml.cls == RoadClass::Expressway && qm.cls == RoadClass::Ramp && g.k0.size() < 15) {
                        navi::_RPDB_Guide0_t r{};
                        // The number on the board is the last two digits of the leaving link's id,
                        // so an id of 1234 gives "EXIT 34". It changes whenever the ids do.
                        std::snprintf(reinterpret_cast<char*>(r.field0), sizeof r.field0, "EXIT %u", qp.id28 % 100);
                        std::snprintf(reinterpret_cast<char*>(r.field1), sizeof r.field1, "%s", "EXIT");
                        r.value24 = 1;
                        // Gathered over all levels and districts. Run hands them on once the
                        // district files are done, so the pictures match the names stored here.
                        boards_[std::to_string(d.number)].insert(
                            {reinterpret_cast<const char*>(r.field0), reinterpret_cast<const char*>(r.field1)});
                        r.position = posByte;
                        r.fromNodeKey = fromKey;
                        r.toNodeKey = toKey;
                        g.k0.push_back(r);
                    }
                    if (ml.cls == RoadClass::Expressway && qm.cls == RoadClass::Expressway) {
                        // A ramp arriving at the node makes it a merge and a ramp leaving makes it
                        // a split. A roundabout is neither.
                        bool diverge = v < N_ && rampOut_[v], merge = v < N_ && rampIn_[v];
                        navi::_RPDB_Guide56_t r{};
                        r.position = posByte;
                        r.fromNodeKey = fromKey;
                        r.toNodeKey = toKey;
                        // A node can be both. The same record is then used twice, with its first
                        // two values overwritten for the split.
                        if (merge && g.k5.size() < 15) {
                            r.values[0] = 1;
                            r.values[1] = 500;
                            g.k5.push_back(r);
                        }
                        if (diverge && g.k6.size() < 15) {
                            r.values[0] = 2;
                            r.values[1] = 300;
                            g.k6.push_back(r);
                        }
                    }
                }
                // Stands outside the loop over the exits, so a roundabout gives one record for
                // each direction of approach and not one for each way out.
                if (v >= N_ && g.k3.size() < 15) {
                    navi::_RPDB_Guide3_t r{};
                    r.value = 12;
                    r.position = posByte;
                    g.k3.push_back(r);
                }
            }
            // Picks about every fifth main city road by its link id, so the same data always gives
            // the same choice. Very short roads are left out.
            if (ml.cls == RoadClass::CityMain && (p.id28 / navi::kRPLinkSize) % 5 == 0 && p.length >= 4) {
                navi::_RPDB_Guide2_t r{};
                r.type = navi::RPGuide2Type{1, 1}.Encode();
                // A speed camera with the city's limit, in km/h as the
                // guidance reads it (it stored a tenth of it: 「限速六公里」).
                r.value = static_cast<uint8_t>(ml.speedLimit > 0 ? std::min(ml.speedLimit, 255) : kCityCameraLimitKmh);
                // Three quarters of the way along the piece: at a length of 200 this is 150.
                r.position = static_cast<uint16_t>(std::min<uint32_t>(p.length * 3 / 4, 0x7FFF));
                g.k2.push_back(r);
            }
            // A piece made of several links takes the name of the last one that has a service.
            for (const Seg& sg : p.segs)
                if (serviceLink_[sg.link]) {
                    g.has4 = true;
                    g.k4 = navi::RPGuideNameEntry{static_cast<uint32_t>(serviceName_[sg.link]), 1, 2}.Encode();
                }
        }
    }

    // Flatten the guide records into per-kind arrays and the index.
    std::vector<uint32_t> gindex;
    GuideSet all;
    for (RLink& r : links) {
        GuideSet& g = r.g;
        uint32_t present = 0;
        std::vector<uint32_t> entries;
        // Adds the index word for one kind and reports whether its records may be appended.
        // Starting places count from 1 and must fit 12 bits: with 20 records already gathered, the
        // next link starts at 21. When there is no more room, the kind is left out for this link
        // and its bit stays clear, so index and arrays still agree.
        auto addKind = [&](int k, std::size_t n, std::size_t arrayNow) {
            if (n == 0) return false;
            if (arrayNow + 1 > 0xFFF || arrayNow + n > 0xFFFF) return false;
            present |= 1u << k;
            entries.push_back(navi::RPGuideIndexEntry{static_cast<uint32_t>(std::min<std::size_t>(n, 15)),
                                                      static_cast<uint32_t>(arrayNow + 1)}
                                  .Encode());
            return true;
        };
        if (addKind(0, g.k0.size(), all.k0.size())) all.k0.insert(all.k0.end(), g.k0.begin(), g.k0.end());
        if (addKind(1, g.k1.size(), all.k1.size())) all.k1.insert(all.k1.end(), g.k1.begin(), g.k1.end());
        if (addKind(2, g.k2.size(), all.k2.size())) all.k2.insert(all.k2.end(), g.k2.begin(), g.k2.end());
        if (addKind(3, g.k3.size(), all.k3.size())) all.k3.insert(all.k3.end(), g.k3.begin(), g.k3.end());
        if (g.has4) {
            // Kind 4 has no array of its own. Its word goes straight into the index, in its place
            // between kinds 3 and 5, so that the words stay in the order of the bits.
            present |= 1u << 4;
            entries.push_back(g.k4);
        }
        if (addKind(5, g.k5.size(), all.k5.size())) all.k5.insert(all.k5.end(), g.k5.begin(), g.k5.end());
        if (addKind(6, g.k6.size(), all.k6.size())) all.k6.insert(all.k6.end(), g.k6.begin(), g.k6.end());
        // The starting position and the count in the head have 16 bits. Once the index is that
        // full, a link keeps a guide word of 0.
        if (present && gindex.size() + entries.size() < 0xFFFF) {
            r.guide = navi::RPGuideWord{static_cast<uint32_t>(gindex.size() + 1), present, 0, 0}.Encode();
            gindex.insert(gindex.end(), entries.begin(), entries.end());
        }
    }
    st->guideRecords += static_cast<uint32_t>(all.k0.size() + all.k1.size() + all.k2.size() + all.k3.size() +
                                               all.k5.size() + all.k6.size());

    // Shapes: deltas must fit 16 bits, so long segments get extra points.
    std::vector<std::array<int32_t, 4>> shapes;  // x, y, count, first delta
    std::vector<std::pair<int16_t, int16_t>> deltas;
    for (RLink& r : links) {
        std::vector<Pt> pts{r.shape[0]};
        for (std::size_t i = 1; i < r.shape.size(); ++i) {
            Pt a = pts.back(), b = r.shape[i];
            int64_t span = std::max(std::llabs(int64_t(b.x) - a.x), std::llabs(int64_t(b.y) - a.y));
            // Rounds up, so each step stays within 32767: a span of 70000 gives 102766 / 32767 = 3
            // steps and two extra points. Two equal points give 0 steps and simply add the second
            // point.
            int steps = static_cast<int>((span + 32766) / 32767);
            // Every extra point is worked out from the segment's start and not from the point
            // before it, so rounding does not pile up. The products are made in 64 bits.
            for (int k = 1; k < steps; ++k)
                pts.push_back({static_cast<int32_t>(a.x + (int64_t(b.x) - a.x) * k / steps),
                               static_cast<int32_t>(a.y + (int64_t(b.y) - a.y) * k / steps)});
            pts.push_back(b);
        }
        // The first point is stored in full and the rest as differences, so the count is one less
        // than the number of points. There is one shape for each link, in the same order, which is
        // why a link record can give its own index as its shape.
        shapes.push_back({pts[0].x, pts[0].y, static_cast<int32_t>(pts.size() - 1), static_cast<int32_t>(deltas.size())});
        for (std::size_t i = 1; i < pts.size(); ++i)
            deltas.push_back({static_cast<int16_t>(pts[i].x - pts[i - 1].x), static_cast<int16_t>(pts[i].y - pts[i - 1].y)});
    }

    // From here the unit is only written out. The offsets follow the order of the sections, and
    // the plain numbers 36, 16, 4, 8 and 16 are the bytes written for one record of each guide
    // kind. Changing a record's fields means changing its number here as well.
    CVByteWriter w(order);
    uint32_t aOff = navi::kRPRegionUnitHeadSize;
    uint32_t bOff = aOff + navi::kRPRegionLinkSize * static_cast<uint32_t>(links.size());
    uint32_t cOff = bOff + navi::kRPTransitionSize * static_cast<uint32_t>(trans.size());
    uint32_t dOff = cOff + 4 * static_cast<uint32_t>(transEntries.size());
    uint32_t eOff = dOff + 4 * static_cast<uint32_t>(deltas.size());
    uint32_t gOff = eOff + navi::kRPShapeSize * static_cast<uint32_t>(shapes.size());
    uint32_t k0Off = gOff + 4 * static_cast<uint32_t>(gindex.size());
    uint32_t k1Off = k0Off + 36 * static_cast<uint32_t>(all.k0.size());
    uint32_t k2Off = k1Off + 16 * static_cast<uint32_t>(all.k1.size());
    uint32_t k3Off = k2Off + 4 * static_cast<uint32_t>(all.k2.size());
    uint32_t k5Off = k3Off + 8 * static_cast<uint32_t>(all.k3.size());
    uint32_t k6Off = k5Off + 16 * static_cast<uint32_t>(all.k5.size());
    w.U32(0);
    w.U16(static_cast<uint16_t>(links.size()));
    w.U16(static_cast<uint16_t>(trans.size()));
    w.U32(static_cast<uint32_t>(transEntries.size()));
    w.U32(static_cast<uint32_t>(deltas.size()));
    w.U32(static_cast<uint32_t>(shapes.size()));
    w.U16(static_cast<uint16_t>(gindex.size()));
    w.U16(static_cast<uint16_t>(all.k0.size()));
    w.U16(static_cast<uint16_t>(all.k1.size()));
    w.U16(static_cast<uint16_t>(all.k2.size()));
    w.U16(static_cast<uint16_t>(all.k3.size()));
    w.U16(static_cast<uint16_t>(all.k5.size()));
    w.U16(static_cast<uint16_t>(all.k6.size()));
    w.U16(0);
    // The offsets have no entry for kind 4, which lives in the index.
    for (uint32_t off : {aOff, bOff, cOff, dOff, eOff, gOff, k0Off, k1Off, k2Off, k3Off, k5Off, k6Off}) w.U32(off);
    for (std::size_t i = 0; i < links.size(); ++i) {
        const RLink& r = links[i];
        w.U16(r.calc);
        w.U16(r.name);
        w.U32(r.w4);
        w.U32(r.w8);
        w.U32(r.w12);
        w.U32(r.w16);
        w.U32(r.guide);
        w.U32(static_cast<uint32_t>(i));
    }
    for (const auto& t : trans)
        for (uint32_t v : t) w.U32(v);
    for (uint32_t e : transEntries) w.U32(e);
    for (const auto& dl : deltas) {
        w.S16(dl.first);
        w.S16(dl.second);
    }
    for (const auto& s : shapes)
        for (int32_t v : s) w.S32(v);
    for (uint32_t e : gindex) w.U32(e);
    for (const auto& r : all.k0) {
        w.Bytes(r.field0, sizeof r.field0);
        w.Bytes(r.field1, sizeof r.field1);
        w.U8(r.value24);
        w.U8(r.position);
        w.Bytes(r.reserved, sizeof r.reserved);
        w.U32(r.fromNodeKey);
        w.U32(r.toNodeKey);
    }
    for (const auto& r : all.k1) {
        w.U32(r.lanes);
        w.U8(r.laneCount);
        w.S8(r.laneAttr);
        w.U8(r.sideLanes);
        w.U8(r.position);
        w.U32(r.fromNodeKey);
        w.U32(r.toNodeKey);
    }
    for (const auto& r : all.k2) {
        w.U8(r.type);
        w.U8(r.value);
        w.U16(r.position);
    }
    for (const auto& r : all.k3) {
        w.U16(r.value);
        w.U16(r.position);
        w.U16(r.reserved[0]);
        w.U16(r.reserved[1]);
    }
    for (const auto* v : {&all.k5, &all.k6})
        for (const auto& r : *v) {
            w.U8(r.position);
            w.U8(r.reserved);
            w.U16(r.values[0]);
            w.U16(r.values[1]);
            w.U16(r.values[2]);
            w.U32(r.fromNodeKey);
            w.U32(r.toNodeKey);
        }
    st->regionLinks += static_cast<uint32_t>(links.size());
    // The nodes' transition ranges go into the calc unit written after this.
    for (auto& [ni, range] : nodeTrans) {
        SNode& s = L.nodes[ni];
        s.firstTransition = range.first;
        s.transitionCount = range.second;
    }
    return w.Take();
}

// Creates the folder first. The error code is tested, not the return value, because the call also
// returns false when the folder already exists.
bool WriteFile(const std::string& path, const std::vector<unsigned char>& data, std::string* error) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        *error = "cannot create folder " + folder.string() + ": " + ec.message();
        return false;
    }
    if (!WriteDataFile(path, data, error)) return false;
    return true;
}

// Builds the whole file in memory, leaving gaps for the header and the section tables and filling
// them once the offsets are known. Nothing reaches the disk unless every step has worked.
bool Writer::WriteDistrict(const ModelDistrict& d, const std::string& path, RouteDataDistrictStats* st,
                           std::string* error) {
    const VByteOrder order = opt_.littleEndian ? VByteOrder::Little : _tamor_vi::VHostByteOrder();
    CVByteWriter w(order);
    const uint32_t headerSize = navi::kRPDistrictHeaderSize + 3 * navi::kRPLevelRecordSize;
    // Taking up the header's room now makes every later position a true offset in the file.
    w.Zeros(headerSize);  // patched at the end

    // Name block: every name of the model, so name indexes are global.
    uint32_t nameOff = static_cast<uint32_t>(w.Pos());
    {
        std::vector<std::vector<unsigned short>> u16;
        uint64_t units = 0;
        for (const auto& s : m_.names) {
            u16.push_back(navi::RPUtf8ToUtf16(s));
            // Cut before the total is taken, so that the block size and the starting positions
            // match what is really written.
            if (u16.back().size() > 255) u16.back().resize(255);
            units += u16.back().size();
        }
        uint32_t count = static_cast<uint32_t>(u16.size());
        // Four words of head and one word for each name come before the text.
        uint32_t stringOff = 16 + 4 * count;
        w.U32(stringOff + static_cast<uint32_t>(units) * 2);
        w.U32(count);
        w.U32(16);
        w.U32(stringOff);
        uint32_t start = 0;
        for (const auto& n : u16) {
            // Starts count UTF-16 units and not bytes: names of 3 and 5 units start at 0 and 3,
            // and the next one at 8.
            w.U32(navi::RPNameEntry{static_cast<uint32_t>(n.size()), start}.Encode());
            start += static_cast<uint32_t>(n.size());
        }
        for (const auto& n : u16)
            for (unsigned short c : n) w.U16(c);
    }
    uint32_t areaOff = static_cast<uint32_t>(w.Pos());
    {
        // Keeps the model's order, which the area numbers in the region links depend on.
        std::vector<const ModelArea*> areas;
        for (const auto& a : m_.areas)
            if (a.district == d.number) areas.push_back(&a);
        w.U32(12 + 4 * static_cast<uint32_t>(areas.size()));
        w.U32(static_cast<uint32_t>(areas.size()));
        w.U32(12);
        for (const ModelArea* a : areas) {
            w.U16(static_cast<uint16_t>(a->cityName));
            w.U16(static_cast<uint16_t>(a->countyName));
        }
    }

    navi::_RPDB_LevelRecord_t levels[3] = {};
    // The greatest number of points in any piece of the district, over all three levels. It goes
    // into the header.
    uint32_t maxShape = 0;
    for (int l = 0; l < 3; ++l) {
        LevelData& L = lv_[l];
        std::vector<RegionData>& regs = L.regions[d.number];
        RouteDataLevelStats& ls = st->levels[l];
        ls.regions = static_cast<uint32_t>(regs.size());
        int cols = 0;
        RegionCount(l, d, &cols);
        // Region units first: they fix the nodes' transition ranges.
        std::vector<std::vector<unsigned char>> runits, cunits;
        for (const RegionData& rd : regs) {
            runits.push_back(RegionUnit(l, d, rd, order, &ls));
            for (int pi : rd.pieces) maxShape = std::max<uint32_t>(maxShape, static_cast<uint32_t>(L.pieces[pi].shape.size()));
        }
        for (const RegionData& rd : regs) {
            cunits.push_back(CalcUnit(l, rd, order));
            // Link ids were derived from the forecast size. If a unit came out longer or shorter,
            // the ids of the regions after it would no longer point at their links.
            if (cunits.back().size() != rd.unpacked) {
                *error = "calc unit size mismatch";
                return false;
            }
            ls.nodes += static_cast<uint32_t>(rd.nodes.size());
            ls.links += static_cast<uint32_t>(rd.pieces.size());
            for (int n : rd.nodes) {
                ls.turnEntries += static_cast<uint32_t>(L.nodes[n].turns.size());
                if (L.nodes[n].key.kind == 1) ++ls.throughNodes;
            }
        }
        // Appends one unit and reports its stored size. The deflate flag is set for the whole
        // level and not for a unit, so a unit that fails to compress or grows cannot be stored
        // plain and is an error instead.
        auto store = [&](std::vector<unsigned char>& u, bool deflate, uint32_t* stored) -> bool {
            ls.unpackedBytes += u.size();
            if (deflate) {
                std::vector<unsigned char> z;
                if (!deflater_.Run(u, &z) || z.size() > u.size()) {
                    *error = "a unit does not deflate";
                    return false;
                }
                *stored = static_cast<uint32_t>(z.size());
                w.Bytes(z.data(), z.size());
            } else {
                *stored = static_cast<uint32_t>(u.size());
                w.Bytes(u.data(), u.size());
            }
            ls.storedBytes += *stored;
            return true;
        };
        // Calc section: table, then the units.
        uint32_t calcOff = static_cast<uint32_t>(w.Pos());
        uint32_t calcTableSize = navi::kRPCalcTableHeadSize + navi::kRPCalcTableEntrySize * static_cast<uint32_t>(regs.size());
        w.Zeros(calcTableSize);
        std::vector<navi::_RPDB_CalcTableEntry_t> ce(regs.size());
        for (std::size_t r = 0; r < regs.size(); ++r) {
            // Unit offsets count from the start of the section, while the section's own offset in
            // the level record counts from the start of the file.
            ce[r].offset = static_cast<uint32_t>(w.Pos()) - calcOff;
            ce[r].idOffset = regs[r].idOffset;
            ce[r].unpackedSize = static_cast<uint32_t>(cunits[r].size());
            if (!store(cunits[r], opt_.deflateCalc[l], &ce[r].storedSize)) return false;
        }
        {
            CVByteWriter t(order);
            t.U32(0);
            t.U32(0);
            t.U32(static_cast<uint32_t>(regs.size()));
            t.U32(navi::kRPCalcTableHeadSize);
            for (const auto& e : ce) {
                t.U32(e.offset);
                t.U32(e.idOffset);
                t.U32(e.unpackedSize);
                t.U32(e.storedSize);
            }
            // Replaces the zeros written above, so the table must come to exactly the size that
            // was set aside. The same is done for the region table and the header.
            std::copy(t.Data().begin(), t.Data().end(), w.Data().begin() + calcOff);
        }
        // Region section: table, units, node map.
        uint32_t regOff = static_cast<uint32_t>(w.Pos());
        uint32_t regTableSize = navi::kRPRegionTableHeadSize + navi::kRPRegionTableEntrySize * static_cast<uint32_t>(regs.size());
        w.Zeros(regTableSize);
        std::vector<navi::_RPDB_RegionTableEntry_t> re(regs.size());
        for (std::size_t r = 0; r < regs.size(); ++r) {
            re[r].offset = static_cast<uint32_t>(w.Pos()) - regOff;
            re[r].unpackedSize = static_cast<uint32_t>(runits[r].size());
            if (!store(runits[r], opt_.deflateRegion[l], &re[r].storedSize)) return false;
            // Reverses the numbering used by Locate: with four columns, region 9 is column 1 in
            // row 2.
            int c = static_cast<int>(r) % cols, row = static_cast<int>(r) / cols;
            re[r].left = d.left + c * L.cell;
            // The last column and the top row may be narrower than a cell, so their boxes stop at
            // the district's edge.
            re[r].right = std::min(re[r].left + L.cell, d.right);
            re[r].bottom = d.bottom + row * L.cell;
            re[r].top = std::min(re[r].bottom + L.cell, d.top);
        }
        uint32_t nodeMapOff = static_cast<uint32_t>(w.Pos()) - regOff;
        {
            uint32_t n = numberCount_[d.number];
            // Numbers start at 1, so place 0 is not used and not written. Numbers not stored on
            // this level keep the empty mark. Every level's map covers all numbers of the
            // district, which requires that AssignIds has finished with all levels.
            std::vector<uint32_t> map(n + 1, navi::kRPNoNodeMapEntry);
            for (const RegionData& rd : regs)
                for (int ni : rd.nodes) {
                    const SNode& s = L.nodes[ni];
                    map[s.number] = navi::RPNodeMapEntry(static_cast<uint32_t>(s.region), static_cast<uint32_t>(s.index));
                }
            w.U32(n);
            for (uint32_t i = 1; i <= n; ++i) w.U32(map[i]);
        }
        {
            CVByteWriter t(order);
            t.U32(0);
            t.U32(0);
            t.U32(sizeof kSpeedLimits);
            t.Bytes(kSpeedLimits, sizeof kSpeedLimits);
            // Fills the list up to its fixed room, so that the fields after it stay in place when
            // limits are added.
            t.Zeros(navi::kRPMaxSpeedLimits - sizeof kSpeedLimits);
            t.U32(nodeMapOff);
            t.U32(static_cast<uint32_t>(regs.size()));
            t.U32(navi::kRPRegionTableHeadSize);
            for (const auto& e : re) {
                t.U32(e.offset);
                t.U32(e.unpackedSize);
                t.U32(e.storedSize);
                t.S32(e.left);
                t.S32(e.top);
                t.S32(e.right);
                t.S32(e.bottom);
            }
            std::copy(t.Data().begin(), t.Data().end(), w.Data().begin() + regOff);
        }
        levels[l].flags = (opt_.deflateCalc[l] ? navi::kRPLevelCalcDeflated : 0) |
                          (opt_.deflateRegion[l] ? navi::kRPLevelRegionDeflated : 0);
        levels[l].calcSectionOffset = calcOff;
        levels[l].linkIdBase = kLinkIdBaseStep * static_cast<uint32_t>(l);
        levels[l].calcTableSize = calcTableSize;
        levels[l].regionSectionOffset = regOff;
        levels[l].regionTableSize = regTableSize;
    }
    // Offsets are stored in 32 bits, so a larger file could not be addressed. The test comes
    // before the header is filled in and the file is written.
    if (w.Pos() > 0xFFFFFFFFull) {
        *error = "district file exceeds 4 GiB";
        return false;
    }
    {
        CVByteWriter h(order);
        h.U32(opt_.littleEndian ? 1 : 0);
        h.U32(headerSize);
        h.U32(0);
        h.Zeros(48);
        h.U32(0);
        h.U32(0);
        h.U32(maxShape);
        h.U32(0);
        h.U32(nameOff);
        h.U32(areaOff);
        h.U32(3);
        h.U32(0);
        for (const auto& l : levels) {
            h.U32(l.flags);
            h.U32(l.calcSectionOffset);
            h.U32(l.linkIdBase);
            h.U32(l.calcTableSize);
            h.U32(l.regionSectionOffset);
            h.U32(l.regionTableSize);
        }
        std::copy(h.Data().begin(), h.Data().end(), w.Data().begin());
    }
    st->district = d.number;
    st->path = path;
    st->fileBytes = w.Pos();
    st->nodeNumbers = numberCount_[d.number];
    return WriteFile(path, w.Data(), error);
}

// Writes a coarse grid that says which district lies where, and a table of the districts a route
// between two others may pass. It assumes districts of equal size side by side, since the grid is
// measured from the first one. Its byte order is always little-endian, whatever the options say.
bool Writer::WriteMesh(const std::string& path, uint64_t* bytes, std::string* error) const {
    const ModelDistrict& first = m_.districts.front();
    const int32_t dw = first.right - first.left, dh = first.top - first.bottom;
    const int32_t cw = dw / 4, ch = dh / 4;
    // Four columns for each district plus one and a half on either side: two districts give 11.
    // The half shift puts a column across each border between districts, so those cells can name
    // both neighbours. The rows are four for the district and one each below and above.
    const int cols = 4 * static_cast<int>(m_.districts.size()) + 3, rows = 6;
    const int32_t left = m_.originX - cw - cw / 2, bottom = m_.originY - ch;
    const int32_t right = left + cols * cw, top = bottom + rows * ch;
    const uint32_t N = navi::kRPDistrictCount;
    CVByteWriter w(VByteOrder::Little);
    w.U32(0);
    w.U32(1);
    w.U32(0);  // size, patched
    w.FixedText(navi::kRPDataVersion, 48);
    w.U32(N);
    w.U32(0);
    w.U32(0);
    w.S32(left);
    w.S32(bottom);
    w.S32(right);
    w.S32(top);
    w.U16(static_cast<uint16_t>(rows));
    w.U16(static_cast<uint16_t>(cols));
    w.U32(navi::kRPMeshHeaderSize);
    w.U32(navi::kRPMeshHeaderSize + 4 * N * N);
    // Pair table: a route between two districts may pass every district laid
    // out between them, and the destination itself.
    std::vector<int> order;
    for (const auto& d : m_.districts) order.push_back(d.number);
    // Gives the place of a district in the model's order, or -1 for a number the model does not
    // use.
    auto posOf = [&](int n) {
        for (std::size_t i = 0; i < order.size(); ++i)
            if (order[i] == n) return static_cast<int>(i);
        return -1;
    };
    for (uint32_t from = 1; from <= N; ++from)
        for (uint32_t to = 1; to <= N; ++to) {
            uint32_t mask = 0;
            int pf = posOf(static_cast<int>(from)), pt = posOf(static_cast<int>(to));
            if (pf >= 0 && pt >= 0 && from != to) {
                // Walks the model's order from one district to the other, both included, in
                // whichever direction they lie. A district for which there is no bit is skipped.
                for (int p = std::min(pf, pt); p <= std::max(pf, pt); ++p) {
                    int bit = navi::RPPairMaskBit(static_cast<int>(from), order[p]);
                    if (bit >= 0) mask |= 1u << bit;
                }
            }
            w.U32(mask);
        }
    // Cells are written from the bottom row up and from left to right.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            int32_t x0 = left + c * cw, x1 = x0 + cw, y0 = bottom + r * ch, y1 = y0 + ch;
            std::vector<int> hit;
            for (const auto& d : m_.districts)
                if (x0 < d.right && x1 > d.left && y0 < d.top && y1 > d.bottom) hit.push_back(d.number);
            // An empty cell is 0 and a single district is its number. Two share the value as low
            // and high byte: districts 3 and 4 give 3 + 4 * 256 = 1027. More than two cannot be
            // told.
            uint16_t v = 0;
            if (hit.size() == 1) v = static_cast<uint16_t>(hit[0]);
            else if (hit.size() >= 2) v = static_cast<uint16_t>(hit[0] | (hit[1] << 8));
            w.U16(v);
        }
    // The total size goes into the third word of the header once it is known.
    w.PatchU32(8, static_cast<uint32_t>(w.Pos()));
    *bytes = w.Pos();
    return WriteFile(path, w.Data(), error);
}

// The stamp's first lines: the generator's version and what it was asked
// to write; the lines after them name each file with its size.
std::string StampHead(const RegionModel& m, const RouteDataOptions& o) {
    std::string text = "tamor-navi route data generator " + std::to_string(kRouteDataGeneratorVersion) + "\n";
    text += "region " + m.size.name + " seed " + std::to_string(m.seed) +
            (o.littleEndian ? " little-endian" : " host-order") + (o.logicNames ? " logic-names" : "");
    text += " deflated";
    for (int l = 0; l < 3; ++l)
        text += std::string(" ") + (o.deflateCalc[l] ? "1" : "0") + (o.deflateRegion[l] ? "1" : "0");
    return text + "\n";
}

// Does all the modelling and numbering before it touches the disk, so a model that does not fit
// the format leaves the folder as it was. After the stamp is opened, any failure returns at once
// and leaves the stamp marked unfinished.
bool Writer::Run(const std::string& dir, RouteDataReport* report, std::string* error) {
    N_ = static_cast<int>(m_.nodes.size());
    if (m_.districts.empty() || m_.links.empty()) {
        *error = "empty region";
        return false;
    }
    // Stored under the virtual node, and needed by BuildLevelLinks, which keeps nodes with rules
    // from vanishing into a chain.
    for (std::size_t i = 0; i < m_.turns.size(); ++i) turnsAt_[VnodeOf(m_.turns[i].via)].push_back(static_cast<int>(i));
    serviceLink_.assign(m_.links.size(), false);
    serviceName_.assign(m_.links.size(), 0);
    for (const auto& s : m_.services) {
        serviceLink_[s.link] = true;
        serviceName_[s.link] = s.name;
    }
    rampOut_.assign(N_, false);
    rampIn_.assign(N_, false);
    for (const auto& l : m_.links)
        if (l.cls == RoadClass::Ramp) {
            rampOut_[l.from] = true;
            rampIn_[l.to] = true;
        }
    // From the top level down: a node of a level is a node of every level
    // below it (a node id names the highest level it reaches, and the search
    // climbs through the levels in between). A carriageway end with one ramp
    // is a chain node on level 1 but an end on level 2.
    std::vector<bool> forced;
    for (int l = 2; l >= 0; --l) {
        // The cell doubles with each level, so every region line of a higher level is also one on
        // the levels below. Cuts on that line can then share a node number.
        lv_[l].cell = m_.size.regionCells * m_.size.spacing * (1 << l);
        std::vector<LevelLink> links = BuildLevelLinks(l, forced);
        // The list is replaced and not added to. That is enough, since a forced node is an end on
        // the level where it is forced and is passed on from there.
        forced.assign(static_cast<std::size_t>(N_) + m_.roundabouts.size(), false);
        for (const LevelLink& ll : links) {
            forced[static_cast<std::size_t>(ll.a)] = true;
            forced[static_cast<std::size_t>(ll.b)] = true;
        }
        SplitPieces(l, links);
    }
    if (!AssignIds(error)) return false;
    // Nothing ever goes into the root folder, not even the data's folders.
    std::error_code ec;
    // Resolves links and dots even when the folder does not exist yet, so a roundabout way of
    // naming the root is recognised too. An empty name means the current folder.
    const std::filesystem::path real = std::filesystem::weakly_canonical(dir.empty() ? "." : dir, ec);
    if (!ec && real == real.root_path()) {
        *error = "refusing to write route data into the root folder (" + dir + ")";
        return false;
    }
    // The stamp is marked unfinished first and written whole last, so that
    // a folder left half written is known as cut.
    const std::string stamp = dir + "/" + kRouteDataStampName;
    if (!BeginGeneration(stamp, error)) return false;
    RouteDataReport rep;
    rep.meshPath =
        dir + "/" + RouteDataFileName(0, opt_.logicNames) + "/" + RouteDataFileName(0, opt_.logicNames) + ".rp";
    for (const auto& d : m_.districts) {
        RouteDataDistrictStats st;
        std::string name = RouteDataFileName(d.number, opt_.logicNames);
        if (!WriteDistrict(d, dir + "/" + name + "/" + name + ".rp", &st, error)) return false;
        rep.districts.push_back(st);
    }
    if (!WriteMesh(rep.meshPath, &rep.meshBytes, error)) return false;
    // Must follow the districts, because writing them is what fills the boards.
    if (!WriteJunctionPictures(dir, boards_, &rep.junctionPackages, error)) return false;
    std::string text = StampHead(m_, opt_);
    // One line for each file, its path below the folder and its size. RouteDataStampCurrent reads
    // the lines word by word, so a path must not contain spaces.
    text += RouteDataFileName(0, opt_.logicNames) + "/" + RouteDataFileName(0, opt_.logicNames) + ".rp " +
            std::to_string(rep.meshBytes) + "\n";
    for (const auto& d : rep.districts) {
        const std::string name = RouteDataFileName(d.district, opt_.logicNames);
        text += name + "/" + name + ".rp " + std::to_string(d.fileBytes) + "\n";
    }
    for (const std::string& p : rep.junctionPackages) {
        std::error_code ec;
        const auto bytes = std::filesystem::file_size(dir + "/" + p, ec);
        text += p + " " + std::to_string(ec ? 0 : bytes) + "\n";
    }
    // The report is copied to the caller only after this has worked, so a failed run leaves it
    // untouched.
    if (!FinishGeneration(stamp, text, error)) return false;
    if (report) *report = rep;
    return true;
}

}  // namespace

// Entry 0 is the mesh and the others are districts. The name is used for both the folder and the
// file in it.
std::string RouteDataFileName(int entry, bool logicNames) {
    if (logicNames) return std::to_string(entry);
    return entry == 0 ? "mesh" : DistrictCode(entry);
}

// Builds a table of 34 rows of equal width, padded with zeros. A name that fills its row has no
// zero after it, and a longer one is cut.
std::vector<unsigned short> RouteDataNameTable(bool logicNames) {
    std::vector<unsigned short> t(34 * navi::kRPFileNameUnits, 0);
    for (int i = 0; i < 34; ++i) {
        std::string n = RouteDataFileName(i, logicNames);
        for (std::size_t k = 0; k < n.size() && k < navi::kRPFileNameUnits; ++k)
            t[i * navi::kRPFileNameUnits + k] = static_cast<unsigned char>(n[k]);
    }
    return t;
}

// Only asks whether the stamp was finished. It does not look at the files the stamp lists.
bool RouteDataWhole(const std::string& dir, std::string* why) {
    return GenerationWhole(dir + "/" + kRouteDataStampName, why);
}

// Checks in stages whether a folder can be kept: the stamp is finished, its head is what this
// generator would write for the same model and options, and each listed file exists with the
// listed size. Contents are not compared. At least the mesh and one file for each district must be
// listed. The first failure is explained in why.
bool RouteDataStampCurrent(const RegionModel& model, const std::string& dir, const RouteDataOptions& options,
                           std::string* why) {
    const std::string stamp = dir + "/" + kRouteDataStampName;
    if (!RouteDataWhole(dir, why)) return false;
    std::FILE* f = _tamor_vi::VOpenRegularFile(stamp.c_str(), "rb");
    if (!f) {
        *why = _tamor_vi::VLastFailure().code == ENOENT ? "it carries no generator stamp (" + stamp + ")"
                                                        : std::string(_tamor_vi::VLastFailure().message);
        return false;
    }
    std::string text;
    char buf[4096];
    // Stops at 64 KiB, so that an oversized file under the stamp's name is not read in full.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() < 65536;) text.append(buf, n);
    std::fclose(f);
    const std::string head = StampHead(model, options);
    if (text.compare(0, head.size(), head) != 0) {
        // The reason quotes the first line only, cut to 80 characters, so a damaged stamp cannot
        // flood the message.
        std::string first = text.substr(0, text.find('\n'));
        *why = "its stamp says \"" + first.substr(0, 80) + "\", this generator writes \"" +
               head.substr(0, head.find('\n')) + "\" for " + model.size.name + " seed " + std::to_string(model.seed);
        return false;
    }
    std::istringstream lines(text.substr(head.size()));
    std::string name;
    unsigned long long size = 0;
    int files = 0;
    bool cut = false;
    while (lines >> name) {
        // A name without its size: the stamp was cut short.
        if (!(lines >> size)) {
            cut = true;
            break;
        }
        ++files;
        std::error_code ec;
        const std::string path = dir + "/" + name;
        uint64_t have = std::filesystem::file_size(path, ec);
        if (ec) {
            *why = path + ": " + ec.message();
            return false;
        }
        if (have != size) {
            *why = path + " is " + std::to_string(have) + " bytes, the stamp says " + std::to_string(size);
            return false;
        }
    }
    // The mesh and every district, then the junction packages.
    if (cut || files < static_cast<int>(model.districts.size()) + 1 || !lines.eof()) {
        *why = "its stamp " + stamp + " is damaged";
        return false;
    }
    return true;
}

// Uses a new Writer for every call, because its state cannot be used twice. The caller may pass no
// error string, and one that is passed changes only on failure.
bool WriteRouteData(const RegionModel& model, const std::string& dir, const RouteDataOptions& options,
                    RouteDataReport* report, std::string* error) {
    std::string err;
    Writer w(model, options);
    bool ok = w.Run(dir, report, &err);
    if (!ok && error) *error = err;
    return ok;
}

// Reads back which region and seed a folder was made for. It looks at the head of the stamp only
// and does not ask whether the data is complete. The outputs are set only when everything has been
// understood.
bool RouteDataStampRegion(const std::string& dir, std::string* size, uint64_t* seed) {
    std::FILE* f = _tamor_vi::VOpenRegularFile((dir + "/" + kRouteDataStampName).c_str(), "rb");
    if (!f) return false;
    char buf[512];
    const std::size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    std::istringstream lines(std::string(buf, n));
    std::string first, second;
    if (!std::getline(lines, first) || !std::getline(lines, second)) return false;
    std::istringstream words(second);
    std::string region, name, seedWord, seedText;
    // At most 19 digits are accepted, because any such number fits into 64 bits. The conversion
    // below can then neither overflow nor throw.
    if (!(words >> region >> name >> seedWord >> seedText) || region != "region" || seedWord != "seed" ||
        seedText.empty() || seedText.size() > 19 || seedText.find_first_not_of("0123456789") != std::string::npos)
        return false;
    RegionSize known;
    // A size name this program does not know is turned down, so a caller gets only names it can
    // build a model from.
    if (!LookupRegionSize(name, &known)) return false;
    *size = name;
    *seed = std::stoull(seedText);
    return true;
}

}  // namespace tamor_datagen
