/*
 * Tests the queries a route search puts to an offline route database: attaching a point to roads,
 * expanding a reached node, reading turns, finding links and names by place, moving between
 * levels, and building the tree of links ahead. The fixtures draw a small road map in model units,
 * write it to a directory and open that in a CRPDBControl, so expectations are stated in the
 * coordinates the map was drawn with. Attach and expand calls fill a caller's deque of items,
 * which the helpers turn into positions and costs. Where a test needs bits the drawn model lacks,
 * it patches the written district file and opens the database afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/guidance/map_match/FishLinkTree.h"
#include "engine/guidance/route_plan/offline/data/RPDBControl.h"
#include "engine/guidance/util/NaviGeo.h"
#include "testsupport/route/RouteDataFixture.h"
#include "testsupport/route/RoutePicture.h"

namespace {

using namespace navi;
using tamor_datagen::ModelTurn;
using tamor_test::FindLink;
using tamor_test::FindNode;
using tamor_test::Pt;
using tamor_test::RegionBuilder;
using tamor_test::RoadClass;
using tamor_test::RouteDataDir;
using tamor_test::RoutePicture;

using Items = CRPDeque<_RP_RelationVertexItem_t>;

// A search item in comparable form. The item's packed node id is replaced by the node's position,
// so an expected value can be written from a fixture's node; endNode tells whether the item stands
// at its link's end or start node, and cost is the length charged so far.
struct Reached {
    Pt at;
    bool endNode;
    uint32_t cost;
    uint32_t level;
    bool operator==(const Reached& o) const {
        return at == o.at && endNode == o.endNode && cost == o.cost && level == o.level;
    }
};

std::ostream& operator<<(std::ostream& os, const Reached& r) {
    return os << "(" << r.at.x << "," << r.at.y << (r.endNode ? " end" : " start") << " cost " << r.cost << " L"
              << r.level << ")";
}

// Keeps the deque's order, so comparing the result with a vector also checks the order in which
// items were pushed. A node that cannot be looked up is reported as a test failure and entered
// with a default position, which avoids reading through a null pointer.
std::vector<Reached> ReachedBy(CRPDBControl& db, Items& items) {
    std::vector<Reached> out;
    for (int i = 0; i < items.GetSize(); ++i) {
        const _RP_RelationVertexItem_t* it = items[static_cast<unsigned>(i)];
        const _RPDB_CalcNode_t* n = nullptr;
        EXPECT_EQ(db.GetNodeById(it->nodeId, &n), RPDB_OK);
        out.push_back({n ? Pt{n->x, n->y} : Pt{}, (it->flags & kRPItemEndNode) != 0, it->cost,
                       RPUnpackNodeId(it->nodeId).level});
    }
    return out;
}

// The set drops order, cost and level, and two items at one position become a single entry. Tests
// use it where they ask which places were reached and not how.
std::set<std::pair<int32_t, int32_t>> Places(CRPDBControl& db, Items& items) {
    std::set<std::pair<int32_t, int32_t>> s;
    for (const Reached& r : ReachedBy(db, items)) s.insert({r.at.x, r.at.y});
    return s;
}

std::pair<int32_t, int32_t> P(Pt p) { return {p.x, p.y}; }

// Two crossings in the two level-0 regions of one district, joined by a
// road across the region line. At C1 the left turn from the west is
// forbidden; at C2 the only way on from the west is straight ahead.
class Crossings : public testing::Test {
protected:
    // Writes the map afresh for each test. The region line runs at x = 3200, so C1's arms (x up to
    // 2400) lie on one side and C2's (x from 4000) on the other, and the road E1 - W2 is the one
    // that gets cut. The two south arms are drawn towards their junction, the east and north arms
    // away from it; this fixes which end of a link is its start.
    void SetUp() override {
        RegionBuilder b({1}, 16, 8);
        w1 = b.Node(800, 1600), c1 = b.Node(1600, 1600), e1 = b.Node(2400, 1600);
        n1 = b.Node(1600, 2400), s1 = b.Node(1600, 800);
        w2 = b.Node(4000, 1600), c2 = b.Node(4800, 1600), e2 = b.Node(5600, 1600);
        n2 = b.Node(4800, 2400), s2 = b.Node(4800, 800);
        lw1 = b.Link(w1, c1, RoadClass::CityMinor, false, "建设路");
        le1 = b.Link(c1, e1, RoadClass::CityMinor, false, "建设路");
        // The extra shape point pulls the arm 100 units east of the straight line between its
        // nodes. The arm therefore has two segments, which the segment index, heading and
        // rectangle tests depend on.
        ln1 = b.Link(c1, n1, RoadClass::CityMinor, false, "和平街", {{1700, 2000}});
        b.Link(s1, c1, RoadClass::CityMinor, false, "和平街");
        b.Link(e1, w2, RoadClass::CityMinor, false, "建设路");
        lw2 = b.Link(w2, c2, RoadClass::CityMinor, false, "建设路");
        le2 = b.Link(c2, e2, RoadClass::CityMinor, false, "建设路");
        b.Link(c2, n2, RoadClass::CityMinor, false, "胜利街");
        b.Link(s2, c2, RoadClass::CityMinor, false, "胜利街");
        // Both turn entries belong to the link arriving from the west. Other arrivals at C1 and C2
        // have no entry and keep their full choice of ways on.
        b.Turn(c1, lw1, ln1, ModelTurn::Forbidden);
        b.Turn(c2, lw2, le2, ModelTurn::Only);
        // The copy outlives SetUp, so tests can still ask for node positions and write the same
        // model a second time.
        builder = b;
        tamor_datagen::RouteDataOptions opt;
        // The sections are stored plain because ThroughNodeIgnoresItsTurnEntries computes byte
        // offsets into the district file and rewrites a word in place.
        opt.SetAllDeflated(false);
        ASSERT_TRUE(dir.Write(b.Model(), opt));
        ASSERT_EQ(dir.Open(db), RPDB_OK);
    }
    Pt At(int node) const { return builder.PosOf(node); }
    // Returns void because ASSERT_TRUE needs a void function. A failed lookup leaves this helper
    // but not its caller, which then goes on with an unset id after the failure is recorded.
    void LinkId(int from, int to, uint32_t id[3]) { ASSERT_TRUE(FindLink(db, 0, At(from), At(to), id)); }
    // The item of a search that reached `to` by the link from -> to.
    _RP_RelationVertexItem_t Arrived(int from, int to) {
        uint32_t id[3];
        LinkId(from, to, id);
        _RP_RelationVertexItem_t item{};
        // The second argument picks the end of the link: 1 for its end node, 0 for its start node.
        // EXPECT is used because the function returns a value, which rules out ASSERT.
        EXPECT_EQ(db.GetLinkInfo(id, 1, &item), RPDB_OK);
        return item;
    }
    // Takes model units and stores database units of 1/100000 degree. The two kind words differ:
    // p.kind says what sort of route point this is, while p.pos.kind belongs to the position
    // itself and matters to the search flag cases.
    _RP_RoutePoint_t Position(int32_t dx, int32_t dy, int32_t kind = 0) {
        _RP_RoutePoint_t p{};
        p.kind = kRPPointPosition;
        p.pos.kind = kind;
        Pt at = builder.At(dx, dy);
        p.pos.x = at.x;
        p.pos.y = at.y;
        return p;
    }

    RegionBuilder builder;
    RouteDataDir dir;
    // Declared after dir, so it is destroyed first, while the directory object it was opened from
    // still exists.
    CRPDBControl db;
    int w1, c1, e1, n1, s1, w2, c2, e2, n2, s2;
    // Handles of the builder, good for naming links in Turn calls. They are not database link ids,
    // which the tests look up by position through LinkId.
    int lw1, le1, ln1, lw2, le2;
};

TEST_F(Crossings, NearestLinkAttachAfterTheRadiusGrows) {
    // 50 units north of the west arm of C1: one link within 200, four
    // within 400.
    _RP_RoutePoint_t p = Position(1200, 1650);
    Items items;
    ASSERT_EQ(items.Init(16, 5, __FILE__, __LINE__), 1);
    _RP_ProjRecord_t proj{};
    // The marker value shows later that the call fills the record field by field and leaves this
    // word as the caller set it.
    proj.reserved = 0x5A5A5A5A;
    // The first float is 0 here, and the heading of 45 is then recorded without choosing the link:
    // the arm found bears 90 degrees. The heading tests pass 10 in that place. The 1 marks the
    // point as the route's start; 0 marks a destination.
    ASSERT_EQ(db.AttachRouteNode(&p, 0.f, 45.f, 0.f, 0.f, 1, &items, &proj), RPDB_OK);
    uint32_t want[3];
    LinkId(w1, c1, want);
    EXPECT_TRUE(std::equal(want, want + 3, proj.linkId));
    EXPECT_EQ(proj.reserved, 0x5A5A5A5Au);  // not ours to write
    const Pt foot = builder.At(1200, 1600);
    EXPECT_EQ(proj.footX, foot.x);
    EXPECT_EQ(proj.footY, foot.y);
    EXPECT_DOUBLE_EQ(proj.x, p.pos.x / 100000.0);
    EXPECT_EQ(proj.heading, 45.f);
    // W1 to C1 is drawn due east, and bearings count clockwise from north, hence 90.
    EXPECT_NEAR(proj.bearing, 90.0, 0.01);
    EXPECT_EQ(proj.direction, 0u);
    EXPECT_EQ(proj.segmentIndex, 0u);
    _NE_Pos_t pos{proj.x, proj.y}, f{foot.x / 100000.0, foot.y / 100000.0}, start{At(w1).x / 100000.0, At(w1).y / 100000.0};
    // The cast drops the fraction. 50 units of latitude are 0.0005 degree, about 55.6 m, which
    // becomes 55.
    EXPECT_EQ(proj.distance, static_cast<uint32_t>(NE_GetGeoDistance(&pos, &f)));
    EXPECT_NEAR(proj.distance, 55, 1);
    // Along the link in its stored length: the fast distance along the
    // shape gives the share (it runs about 5 % short of stored metres).
    const _NE_Pos_t end{At(c1).x / 100000.0, At(c1).y / 100000.0};
    // The foot at x = 1200 lies midway between 800 and 1600, so the share is about one half and
    // distAlong comes to about half of linkLength. The product is rounded to the nearest metre,
    // not cut.
    EXPECT_EQ(proj.distAlong, static_cast<uint16_t>(std::lround(NE_GetFastDistance(&start, &f) * proj.linkLength /
                                                                NE_GetFastDistance(&start, &end))));
    EXPECT_LT(proj.distAlong, proj.linkLength);
    const _RPDB_RegionLink_t* rl = nullptr;
    ASSERT_EQ(db.GetRegionLinkById(want, &rl), RPDB_OK);
    EXPECT_EQ(proj.linkLength, RPRegionLinkLength(*rl));

    // Leaving a two-way link: both ends.
    std::vector<Reached> got = ReachedBy(db, items);
    // The two costs add up to linkLength: one way drives back over the part before the foot, the
    // other over the part after it.
    std::vector<Reached> expect = {{At(w1), false, proj.distAlong, 0},
                                   {At(c1), true, uint32_t(proj.linkLength - proj.distAlong), 0}};
    EXPECT_EQ(got, expect);
}

// The point is 700 units north and 400 west of N1, so the nearest place on the arm is the node
// itself and not a foot inside a segment.
TEST_F(Crossings, RadiusKeepsGrowingUntilThreeLinksAreNear) {
    // 700 units north of the end of C1's north arm: only that arm within
    // 1000, everything within 3000.
    _RP_RoutePoint_t p = Position(1200, 3100);
    Items items;
    ASSERT_EQ(items.Init(16, 5, __FILE__, __LINE__), 1);
    _RP_ProjRecord_t proj{};
    ASSERT_EQ(db.AttachRouteNode(&p, 0.f, 0.f, 0.f, 0.f, 1, &items, &proj), RPDB_OK);
    uint32_t north[3];
    LinkId(c1, n1, north);
    EXPECT_TRUE(std::equal(north, north + 3, proj.linkId));
    EXPECT_EQ(proj.footX, At(n1).x);
    EXPECT_EQ(proj.footY, At(n1).y);
    // The bend splits the arm into segment 0 (C1 to the bend) and segment 1 (the bend to N1); the
    // foot is on the second.
    EXPECT_EQ(proj.segmentIndex, 1u);
    EXPECT_GT(proj.distance, 800u);
    // The foot is the arm's far end: the whole link along. (Measured in
    // fast metres it fell 5 % short of the node, and the end item cost
    // metres that are not driven.)
    EXPECT_EQ(proj.distAlong, proj.linkLength);
    std::vector<Reached> got = ReachedBy(db, items);
    // With the foot at the end node, reaching N1 costs nothing and reaching C1 costs the whole
    // link.
    std::vector<Reached> expect = {{At(c1), false, proj.linkLength, 0}, {At(n1), true, 0, 0}};
    EXPECT_EQ(got, expect);
}

TEST_F(Crossings, PointOnAJunctionAttachesToEveryLinkThere) {
    // Exactly on C1, where four two-way links meet: each is as near as the
    // first, and the route may leave by any of them (arrive, for an end).
    for (int origin : {1, 0}) {
        Items items;
        ASSERT_EQ(items.Init(16, 5, __FILE__, __LINE__), 1);
        _RP_ProjRecord_t proj{};
        std::vector<_RP_ProjRecord_t> ties;
        _RP_RoutePoint_t p = Position(1600, 1600);
        ASSERT_EQ(db.AttachRouteNode(&p, 0.f, 0.f, 0.f, 0.f, origin, &items, &proj, &ties), RPDB_OK);
        // The first of the equally near links goes into proj and the others into ties, so four
        // links at C1 give three ties.
        ASSERT_EQ(ties.size(), 3u) << "origin " << origin;
        std::vector<_RP_ProjRecord_t> all = ties;
        all.insert(all.begin(), proj);
        std::vector<Pt> farEnds;
        for (const _RP_ProjRecord_t& r : all) {
            EXPECT_EQ(r.distance, 0u);
            // Which of the two values appears depends on the drawing direction: 0 for the east and
            // north arms, which start at C1, and the full length for the west and south arms,
            // which end there.
            EXPECT_TRUE(r.distAlong == 0 || r.distAlong == r.linkLength) << "the foot is the link's end node";
        }
        // Every link gives its item at C1 (cost 0) and at its far end (its
        // whole length).
        std::vector<Reached> got = ReachedBy(db, items);
        // Four two-way links with an item at either end make eight, and the loop below splits them
        // into four at C1 and four at the far ends.
        ASSERT_EQ(got.size(), 8u);
        int atCentre = 0;
        std::set<std::pair<int32_t, int32_t>> far;
        for (const Reached& r : got) {
            if (r.at == At(c1)) {
                ++atCentre;
                EXPECT_EQ(r.cost, 0u);
            } else {
                far.insert({r.at.x, r.at.y});
                EXPECT_GT(r.cost, 300u);
            }
        }
        EXPECT_EQ(atCentre, 4);
        EXPECT_EQ(far, (std::set<std::pair<int32_t, int32_t>>{{At(w1).x, At(w1).y}, {At(e1).x, At(e1).y},
                                                               {At(n1).x, At(n1).y}, {At(s1).x, At(s1).y}}));
    }
}

// Rewrites word 4 of a level-0 region link in the (plain) district file.
void PatchRegionLinkWord4(const std::string& file, const uint32_t linkId[3], uint32_t orBits) {
    // Puts the word together from bytes, lowest first, so the result does not depend on the
    // machine's byte order. The buffer starts as zeros, so a failed read yields 0.
    auto read = [&](uint64_t at) {
        std::ifstream f(file, std::ios::binary);
        f.seekg(static_cast<std::streamoff>(at));
        unsigned char b[4] = {};
        f.read(reinterpret_cast<char*>(b), 4);
        return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    };
    // Follows the file's own offsets to one record. The word at 92 + 16 locates the section, and
    // the offsets read from inside it count from the section's start. The table found at section +
    // 52 has 28 bytes for a region, and the unit it points to has an 84-byte head followed by
    // 28-byte link records. Region link 2 thus has its word at unit + 84 + 56 + 4 = unit + 144.
    // The last 4 is a byte offset within the record.
    const RPLinkRef ref = RPUnpackLinkId(linkId);
    const uint32_t section = read(92 + 16);
    const uint32_t entries = section + read(section + 52);
    const uint64_t at = section + read(entries + 28 * ref.region) + 84 + 28 * ref.regionLink + 4;
    // ORed in, so the link's other bits in this word keep their values.
    const uint32_t word = read(at) | orBits;
    // Opening for both reading and writing keeps the existing contents; opening for output alone
    // would empty the file.
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(at));
    unsigned char b[4] = {static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
                          static_cast<unsigned char>(word >> 16), static_cast<unsigned char>(word >> 24)};
    f.write(reinterpret_cast<char*>(b), 4);
}

TEST_F(Crossings, SearchFlagsSteerTheNearestAttach) {
    uint32_t west[3];
    LinkId(w1, c1, west);
    // what | patch | flags | dx | kind | origin | on west
    struct Case {
        const char* what;
        uint32_t patch;  // bits ORed into the west arm's region link word 4
        uint32_t flags;
        int32_t dx;      // position: dx, 1650
        int32_t kind;    // the point's own kind word
        int origin;
        bool onWest;     // attached to the west arm
    } cases[] = {
        {"a plain link", 0, kRPSearchFlagAvoidSome, 1200, 0, 1, true},
        {"bit 13 while avoiding", 1u << 13, kRPSearchFlagAvoidSome, 1200, 0, 1, false},
        {"bit 13 otherwise", 1u << 13, 0, 1200, 0, 1, true},
        // A preferred link (bit 19) at the last destination stands back
        // while an ordinary one lies within 400 m ...
        {"preferred, ordinary within 400 m", 1u << 19, kRPSearchFlagLastSection, 1200, 1, 0, false},
        // ... and is taken when the ordinary ones are farther.
        {"preferred, ordinary beyond 400 m", 1u << 19, kRPSearchFlagLastSection, 1000, 1, 0, true},
        {"preferred, but a start", 1u << 19, kRPSearchFlagLastSection, 1200, 1, 1, true},
        {"preferred, not the last section", 1u << 19, 0, 1200, 1, 0, true},
    };
    for (const Case& c : cases) {
        // A directory for each case, so a bit patched for one case cannot carry over into the
        // next.
        RouteDataDir patched;
        tamor_datagen::RouteDataOptions opt;
        // The patch works on byte offsets and needs the sections uncompressed.
        opt.SetAllDeflated(false);
        ASSERT_TRUE(patched.Write(builder.Model(), opt));
        // The id was looked up in the fixture's database. It holds here too because this directory
        // is written from the same model with the same option. The patch comes before Open so that
        // the database reads the changed word.
        if (c.patch) PatchRegionLinkWord4(patched.DistrictFile(1), west, c.patch);
        CRPDBControl pdb;
        ASSERT_EQ(patched.Open(pdb), RPDB_OK);
        pdb.SetSearchFlags(c.flags);
        // Apart from the west arm, the nearest links meet at C1. From x = 1200 that is 400 units
        // east, which the latitude narrows to less than 400 m; from x = 1000 it is 600 units and
        // more than 400 m. This difference decides the two preferred cases at a destination.
        _RP_RoutePoint_t p = Position(c.dx, 1650, c.kind);
        Items items;
        ASSERT_EQ(items.Init(16, 5, __FILE__, __LINE__), 1);
        _RP_ProjRecord_t proj{};
        ASSERT_EQ(pdb.AttachRouteNode(&p, 0.f, 0.f, 0.f, 0.f, c.origin, &items, &proj), RPDB_OK) << c.what;
        EXPECT_EQ(std::equal(west, west + 3, proj.linkId), c.onWest) << c.what;
        pdb.ClearSearchFlags();
        EXPECT_EQ(pdb.GetSearchFlags(), 0u);
    }
}

// Compares the point kinds: a position is searched for, a matched position brings its own
// projection, and a node or an unknown kind is refused.
TEST_F(Crossings, PointKindsOtherThanPositions) {
    Items items;
    ASSERT_EQ(items.Init(16, 5, __FILE__, __LINE__), 1);
    _RP_ProjRecord_t proj{};
    _RP_RoutePoint_t p = Position(1200, 1650);
    ASSERT_EQ(db.AttachRouteNode(&p, 0.f, 0.f, 0.f, 0.f, 0, &items, &proj), RPDB_OK);

    // The vehicle's matched position is taken as it is.
    _RP_RoutePoint_t matched{};
    matched.kind = kRPPointMatched;
    matched.proj = proj;
    // Moved away from the true foot, about halfway along the link. Getting 10 back shows that the
    // record is taken over and the point is not attached anew, and the first item's cost follows
    // it.
    matched.proj.distAlong = 10;
    _RP_ProjRecord_t out{};
    items.Clear();
    ASSERT_EQ(db.AttachRouteNode(&matched, 0.f, 0.f, 0.f, 0.f, 1, &items, &out), RPDB_OK);
    EXPECT_EQ(out.distAlong, 10);
    EXPECT_EQ(ReachedBy(db, items)[0].cost, 10u);

    _RP_RoutePoint_t node{};
    node.kind = kRPPointNode;
    // A leftover value: the refused call must clear the record, so that a caller cannot mistake an
    // earlier projection for a result.
    out.footX = 7;
    EXPECT_EQ(db.AttachRouteNode(&node, 0.f, 0.f, 0.f, 0.f, 1, &items, &out), RPDB_FAILED);
    EXPECT_EQ(out.footX, 0);
    node.kind = 5;
    EXPECT_EQ(db.AttachRouteNode(&node, 0.f, 0.f, 0.f, 0.f, 1, &items, &out), RPDB_FAILED);
    _RP_RoutePoint_t bad = Position(0, 0);
    // A coordinate that is not a number is a bad argument, a different code from the failure given
    // for unsupported point kinds.
    bad.pos.x = std::nan("");
    EXPECT_EQ(db.AttachRouteNode(&bad, 0.f, 0.f, 0.f, 0.f, 1, &items, &out), RPDB_BAD_ARGUMENT);
}

TEST_F(Crossings, EndItemsFollowTheDirectionCode) {
    _RP_RoutePoint_t p = Position(1200, 1650);
    Items items;
    ASSERT_EQ(items.Init(16, 5, __FILE__, __LINE__), 1);
    _RP_ProjRecord_t proj{};
    ASSERT_EQ(db.AttachRouteNode(&p, 0.f, 0.f, 0.f, 0.f, 1, &items, &proj), RPDB_OK);
    // 100 m along instead of about halfway, so the costs towards the two ends differ clearly and a
    // swapped pair would show.
    proj.distAlong = 100;
    const uint32_t rest = proj.linkLength - 100u;
    const Reached start{At(w1), false, 100, 0}, end{At(c1), true, rest, 0};
    // code | origin | items
    struct Case {
        // Codes 0 and 1 allow both directions, 2 only towards the end node, 3 only towards the
        // start node. A destination is searched from the other side: on a link of code 2 the car
        // arrives from the start node, so the item stands at the start with cost 100. For two-way
        // links the order of the pair is reversed as well, and the vector comparison checks this.
        uint32_t code;
        int origin;
        std::vector<Reached> items;
    } cases[] = {
        {0, 1, {start, end}}, {1, 1, {start, end}}, {2, 1, {end}},   {3, 1, {start}},
        {0, 0, {end, start}}, {1, 0, {end, start}}, {2, 0, {start}}, {3, 0, {end}},
    };
    for (const Case& c : cases) {
        items.Clear();
        proj.direction = c.code;
        EXPECT_EQ(db.BuildEndItems(&proj, c.origin, &items), RPDB_OK);
        EXPECT_EQ(ReachedBy(db, items), c.items) << "code " << c.code << " origin " << c.origin;
    }
    // The last case left the direction code at 3, yet both ends can be asked for here.
    // BuildDirectedItem goes by endNode and does not filter by the code.
    for (int endNode = 0; endNode <= 1; ++endNode) {
        items.Clear();
        EXPECT_EQ(db.BuildDirectedItem(&proj, endNode, &items), RPDB_OK);
        EXPECT_EQ(ReachedBy(db, items), std::vector<Reached>{endNode ? end : start});
    }
    proj.linkId[0] = 4;  // inside a unit's head: no link
    EXPECT_EQ(db.BuildEndItems(&proj, 1, &items), RPDB_FAILED);
}

TEST_F(Crossings, HeadingAttachPicksTheDirectionOfTravel) {
    _RP_RoutePoint_t p = Position(1200, 1650);
    Items items;
    ASSERT_EQ(items.Init(16, 5, __FILE__, __LINE__), 1);
    // heading | origin | bearing | nodes
    struct Case {
        float heading;
        int origin;
        float bearing;
        std::vector<int> nodes;  // reached, in order
    } cases[] = {
        {92.f, 1, 90.f, {1}},        // eastwards: on to C1
        {268.f, 1, 270.f, {0}},      // westwards: back to W1
        {92.f, 0, 90.f, {1, 0}},     // arriving: both ends
    };
    for (const Case& c : cases) {
        items.Clear();
        _RP_ProjRecord_t proj{};
        // With 10 as the first float the heading takes part in the choice. The west arm fits 92 as
        // well as 268, because it is open both ways and its two directions bear 90 and 270.
        ASSERT_EQ(db.AttachRouteNode(&p, 10.f, c.heading, c.heading, 0.9f, c.origin, &items, &proj), RPDB_OK);
        // The bearing is that of the travel direction: 268 on the same link gives 270, the stored
        // bearing turned round.
        EXPECT_NEAR(proj.bearing, c.bearing, 0.01);
        EXPECT_EQ(proj.historicHeading, c.heading);
        EXPECT_FLOAT_EQ(proj.confidence, 0.9f);
        std::vector<Reached> got = ReachedBy(db, items);
        ASSERT_EQ(got.size(), c.nodes.size());
        // In the table, 1 stands for C1 and 0 for W1.
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].at, c.nodes[i] ? At(c1) : At(w1));
    }
    // Heading north near the west arm, which runs east-west: the south arm
    // of C1, 400 units away, is the nearest road travelled that way (the
    // north arm starts as far away but bends off to the east).
    items.Clear();
    _RP_ProjRecord_t proj{};
    ASSERT_EQ(db.AttachRouteNode(&p, 10.f, 2.f, 2.f, 0.9f, 1, &items, &proj), RPDB_OK);
    uint32_t south[3];
    LinkId(s1, c1, south);
    EXPECT_TRUE(std::equal(south, south + 3, proj.linkId));
    ASSERT_EQ(items.GetSize(), 1);
    EXPECT_EQ(ReachedBy(db, items)[0].at, At(c1));
}

// The point lies 800 units, about 890 m, from either road. Two links fall short of the three at
// which the radius stops growing, so both the plain and the heading attach end without a result.
TEST(AttachNowhere, TwoLinksWithinEveryRadiusGiveCode8) {
    RegionBuilder b({1}, 64, 64, 64);
    int a = b.Node(800, 800), c = b.Node(1600, 800), d = b.Node(800, 2400), e = b.Node(1600, 2400);
    b.Link(a, c);
    b.Link(d, e);
    RouteDataDir dir;
    ASSERT_TRUE(dir.Write(b.Model()));
    CRPDBControl db;
    ASSERT_EQ(dir.Open(db), RPDB_OK);
    Items items;
    ASSERT_EQ(items.Init(16, 5, __FILE__, __LINE__), 1);
    _RP_RoutePoint_t p{};
    p.pos.x = b.At(1200, 1600).x;
    p.pos.y = b.At(1200, 1600).y;
    _RP_ProjRecord_t proj{};
    EXPECT_EQ(db.AttachRouteNode(&p, 0.f, 0.f, 0.f, 0.f, 1, &items, &proj), RPDB_NO_LINK_NEAR);
    EXPECT_EQ(db.AttachRouteNode(&p, 10.f, 90.f, 90.f, 0.9f, 1, &items, &proj), RPDB_NO_LINK_NEAR);
    EXPECT_EQ(items.GetSize(), 0);
    // 790 units further south leaves 10 units to the road A - C, about 11 m and so within 20. This
    // query is satisfied by a single link. From the unmoved point both roads are beyond 700.
    EXPECT_TRUE(db.HasLinkAround(p.pos.x / 100000.0, (p.pos.y - 790) / 100000.0, 20));
    EXPECT_FALSE(db.HasLinkAround(p.pos.x / 100000.0, p.pos.y / 100000.0, 700));
}

TEST_F(Crossings, TurnListsDecideWhereTheSearchMayGo) {
    Items items;
    ASSERT_EQ(items.Init(16, 5, __FILE__, __LINE__), 1);
    // The reached list includes the node the car came from, since turning back is offered as a way
    // on. The permitted-turn entry at C2 takes that away too, which leaves E2 alone.
    struct Case {
        const char* what;
        int from, at, forward;
        std::vector<int> reached;
    } cases[] = {
        // A forbidden-turn list leaves the turns it does not name allowed.
        {"left turn forbidden at C1", w1, c1, 1, {e1, s1, w1}},
        {"from the south at C1", s1, c1, 1, {e1, n1, w1, s1}},
        // A permitted-turn list forbids the turns it does not name.
        {"only straight on at C2", w2, c2, 1, {e2}},
        {"from the south at C2", s2, c2, 1, {e2, n2, w2, s2}},
    };
    for (const Case& c : cases) {
        items.Clear();
        _RP_RelationVertexItem_t item = Arrived(c.from, c.at);
        ASSERT_EQ(db.ExpandNode(&item, 0, c.forward, &items), RPDB_OK) << c.what;
        std::set<std::pair<int32_t, int32_t>> want;
        for (int n : c.reached) want.insert(P(At(n)));
        EXPECT_EQ(Places(db, items), want) << c.what;
    }

    // Walking backwards into C1 along its north arm: the forbidden turn
    // rules out the west arm as the way the car came.
    uint32_t north[3];
    LinkId(c1, n1, north);
    _RP_RelationVertexItem_t back{};
    // The 0 selects the link's start node, so the item stands at C1 having walked the north arm
    // against its drawn direction.
    ASSERT_EQ(db.GetLinkInfo(north, 0, &back), RPDB_OK);
    items.Clear();
    ASSERT_EQ(db.ExpandNode(&back, 0, 0, &items), RPDB_OK);
    // Expanding backwards asks from which links the car could have come onto the north arm. West
    // to north is forbidden, so W1 is missing, while N1 stays in as the turn back.
    EXPECT_EQ(Places(db, items), (std::set<std::pair<int32_t, int32_t>>{P(At(e1)), P(At(s1)), P(At(n1))}));

    // An item whose link does not arrive at its node cannot be expanded.
    _RP_RelationVertexItem_t wrong = Arrived(w1, c1);
    uint32_t other[3];
    LinkId(w2, c2, other);
    // The item keeps C1 as its node but now names a link that ends at C2.
    std::copy(other, other + 3, wrong.linkId);
    EXPECT_EQ(db.ExpandNode(&wrong, 0, 1, &items), RPDB_FAILED);
}

TEST_F(Crossings, AvoidedLinksAreNotExpanded) {
    Items items;
    ASSERT_EQ(items.Init(16, 5, __FILE__, __LINE__), 1);
    uint32_t east[3];
    LinkId(c1, e1, east);
    // The count is in links, each id taking three words.
    ASSERT_EQ(db.SetAvoidLinks(east, 1), RPDB_OK);
    _RP_RelationVertexItem_t item = Arrived(w1, c1);
    ASSERT_EQ(db.ExpandNode(&item, 0, 1, &items), RPDB_OK);
    // Of C1's four neighbours, N1 is ruled out by the forbidden turn and E1 by the avoided link,
    // which leaves S1 and W1.
    EXPECT_EQ(Places(db, items), (std::set<std::pair<int32_t, int32_t>>{P(At(s1)), P(At(w1))}));
}

TEST_F(Crossings, TurnValuesBetweenTwoLinks) {
    uint32_t node[2];
    ASSERT_TRUE(FindNode(db, 0, At(c2), node));
    auto link = [&](int from, int to) {
        uint32_t id[3];
        LinkId(from, to, id);
        return RPUnpackLinkId(id);
    };
    const RPLinkRef south = link(s2, c2), west = link(w2, c2), east = link(c2, e2), north = link(c2, n2);
    // Starts at a value that neither answer uses, so a call that wrote nothing would be noticed.
    uint32_t v = 99;
    ASSERT_EQ(db.GetTurnValue(node, south.district, south.region, south.id, east.district, east.region, east.id, &v),
              RPDB_OK);
    EXPECT_EQ(v, 5u);  // a right turn
    ASSERT_EQ(db.GetTurnValue(node, west.district, west.region, west.id, east.district, east.region, east.id, &v),
              RPDB_OK);
    EXPECT_EQ(v, 0u);  // straight on
    const RPLinkRef elsewhere = link(w1, c1);
    // The arriving link must touch the node: W1 - C1 does not reach C2, and the query fails
    // without giving a value.
    EXPECT_EQ(db.GetTurnValue(node, elsewhere.district, elsewhere.region, elsewhere.id, east.district, east.region,
                              east.id, &v),
              RPDB_FAILED);
    // The leaving link has the right number but the wrong region. Link numbers repeat between
    // regions, so a match on the number alone would be wrong.
    EXPECT_EQ(db.GetTurnValue(node, south.district, south.region, south.id, north.district, north.region + 1,
                              north.id, &v),
              RPDB_FAILED);
}

TEST_F(Crossings, ThroughNodeCarriesTheRoadIntoTheNextRegion) {
    // The road E1 - W2 crosses the region line: its first piece ends (in
    // its record) at the twin node on the far side.
    const Pt cut = builder.At(3200, 1600);
    uint32_t piece[3];
    ASSERT_TRUE(FindLink(db, 0, At(e1), cut, piece));
    _RP_RelationVertexItem_t item{};
    ASSERT_EQ(db.GetLinkInfo(piece, 1, &item), RPDB_OK);
    const _RPDB_CalcNode_t* twin = nullptr;
    ASSERT_EQ(db.GetNodeById(item.nodeId, &twin), RPDB_OK);
    ASSERT_TRUE(RPNodeIsThrough(*twin));
    // The piece itself lies in region 0, but its end names the node in region 1, so the next
    // expansion already works on the far region's data.
    EXPECT_EQ(RPUnpackNodeId(item.nodeId).region, 1u);

    Items items;
    ASSERT_EQ(items.Init(16, 5, __FILE__, __LINE__), 1);
    ASSERT_EQ(db.ExpandNode(&item, 0, 1, &items), RPDB_OK);
    uint32_t next[3];
    ASSERT_TRUE(FindLink(db, 0, cut, At(w2), next));
    // One item and no more: the road goes on, and no turn back is offered at the region line.
    ASSERT_EQ(items.GetSize(), 1);
    EXPECT_TRUE(std::equal(next, next + 3, items[0]->linkId));
    const _RPDB_CalcLink_t* l = nullptr;
    ASSERT_EQ(db.GetCalcLinkById(next, &l), RPDB_OK);
    EXPECT_EQ(ReachedBy(db, items), (std::vector<Reached>{{At(w2), true, RPLinkLength(*l), 0}}));

    // Preset to 7, so the 0 below, straight on, must have been written by the call.
    uint32_t v = 7;
    RPLinkRef a = RPUnpackLinkId(piece), b = RPUnpackLinkId(next);
    EXPECT_EQ(db.GetTurnValue(item.nodeId, a.district, a.region, a.id, b.district, b.region, b.id, &v), RPDB_OK);
    EXPECT_EQ(v, 0u);
}

TEST_F(Crossings, ThroughNodeIgnoresItsTurnEntries) {
    // Mark C1 a through-node in the file: its forbidden left turn must no
    // longer count.
    uint32_t id[2];
    ASSERT_TRUE(FindNode(db, 0, At(c1), id));
    const RPNodeRef ref = RPUnpackNodeId(id);
    // Closed before the file changes and opened again afterwards, so the database reads the
    // patched word.
    db.Close();
    const std::string file = dir.DistrictFile(1);
    auto read = [&](uint64_t at) {
        std::ifstream f(file, std::ios::binary);
        f.seekg(static_cast<std::streamoff>(at));
        unsigned char b[4] = {};
        f.read(reinterpret_cast<char*>(b), 4);
        return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    };
    // The same kind of walk as for region links, with the numbers of the calculation section: its
    // offset is at 92 + 4, table entries take 16 bytes, and a unit has a 32-byte head and 32-byte
    // node records with the counts word at byte 20. Node 3 would have it at unit + 32 + 96 + 20 =
    // unit + 148.
    const uint32_t calcSection = read(92 + 4);
    const uint32_t entries = calcSection + read(calcSection + 12);
    const uint64_t counts = calcSection + read(entries + 16 * ref.region) + 32 + 32 * ref.index + 20;
    // Bit 30 marks a through-node. The turn count shares this word and has to survive, hence the
    // OR.
    uint32_t word = read(counts) | (1u << 30);
    {
        // The enclosing block closes the stream, and with it writes out the buffer, before the
        // database opens the file again.
        std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(static_cast<std::streamoff>(counts));
        unsigned char b[4] = {static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
                              static_cast<unsigned char>(word >> 16), static_cast<unsigned char>(word >> 24)};
        f.write(reinterpret_cast<char*>(b), 4);
    }
    ASSERT_EQ(dir.Open(db), RPDB_OK);
    const _RPDB_CalcNode_t* n = nullptr;
    ASSERT_EQ(db.GetNodeById(id, &n), RPDB_OK);
    ASSERT_TRUE(RPNodeIsThrough(*n));
    // The forbidden turn is still stored, so reaching N1 below shows that it is passed over and
    // not that it was lost.
    ASSERT_EQ(RPNodeTurnCount(*n), 1u);

    Items items;
    ASSERT_EQ(items.Init(16, 5, __FILE__, __LINE__), 1);
    _RP_RelationVertexItem_t item = Arrived(w1, c1);
    ASSERT_EQ(db.ExpandNode(&item, 0, 1, &items), RPDB_OK);
    EXPECT_EQ(Places(db, items).count(P(At(n1))), 1u);
}

TEST_F(Crossings, RectangleQueries) {
    // The order is left, top, right, bottom, with top as the larger y.
    _NE_Rect_Ex_t both = {builder.At(0, 0).x, builder.At(0, 3000).y, builder.At(6000, 0).x, builder.At(0, 0).y};
    _RPDB_RegionRef_t regions[2];
    uint32_t n = 1;
    // On entry n is the room in the buffer, on return the number written. Two regions match and
    // one fits, so the result is cut and says so. A null buffer turns the call into a plain count.
    EXPECT_EQ(db.GetRegionsInRect(0, both, &n, regions), RPDB_TRUNCATED);
    EXPECT_EQ(n, 1u);
    n = 0;
    EXPECT_EQ(db.GetRegionsInRect(0, both, &n, nullptr), RPDB_OK);
    EXPECT_EQ(n, 2u);
    n = 2;
    ASSERT_EQ(db.GetRegionsInRect(0, both, &n, regions), RPDB_OK);
    EXPECT_EQ(regions[1].district, 1);
    EXPECT_EQ(regions[1].region, 1);

    uint32_t ids[3 * 16];
    n = 16;
    ASSERT_EQ(db.GetLinksInRect(0, both, &n, ids), RPDB_OK);
    EXPECT_EQ(n, 10u);  // nine roads, one of them in two pieces
    n = 4;
    // Unlike the region query, this one returns RPDB_OK when the buffer is full. A caller that
    // needs the complete list has to ask for the count first, as the null buffer call below does.
    ASSERT_EQ(db.GetLinksInRect(0, both, &n, ids), RPDB_OK);
    EXPECT_EQ(n, 4u);
    n = 0;
    ASSERT_EQ(db.GetLinksInRect(0, both, &n, nullptr), RPDB_OK);
    EXPECT_EQ(n, 10u);
    _NE_Rect_Ex_t away = {0, 10, 10, 0};
    n = 16;
    // A rectangle that touches no region is a failure, and n is set to 0 from its old value of 16.
    EXPECT_EQ(db.GetLinksInRect(0, away, &n, ids), RPDB_FAILED);
    EXPECT_EQ(n, 0u);
    // Around C1's north arm only: the bend at (1700, 2000).
    _NE_Rect_Ex_t bend = {builder.At(1680, 0).x, builder.At(0, 2010).y, builder.At(1720, 0).x,
                          builder.At(0, 1990).y};
    n = 16;
    // The arm's end nodes lie at x = 1600, outside the box from 1680 to 1720. The link is found by
    // its shape, not by its nodes.
    ASSERT_EQ(db.GetLinksInRect(0, bend, &n, ids), RPDB_OK);
    ASSERT_EQ(n, 1u);
    uint32_t north[3];
    LinkId(c1, n1, north);
    EXPECT_TRUE(std::equal(north, north + 3, ids));

    // The north arm's shape both ways.
    RPLinkRef ref = RPUnpackLinkId(north);
    const CRPRegionUnit* unit = db.GetRegionUnit(ref.district, ref.level, ref.region);
    ASSERT_NE(unit, nullptr);
    const uint32_t shape = unit->RegionLink(ref.regionLink)->shapeIndex;
    CRPDeque<_NE_Pos_Ex_t> pts;
    const Pt bendAt = builder.At(1700, 2000);
    // The deque is not cleared between the passes, so finding three points again shows that the
    // call replaces the old contents.
    for (int forward = 1; forward >= 0; --forward) {
        ASSERT_EQ(CRPDBControl::GetShapePoints(forward, *unit, shape, &pts), RPDB_OK);
        ASSERT_EQ(pts.GetSize(), 3);
        const Pt first = forward ? At(c1) : At(n1), last = forward ? At(n1) : At(c1);
        EXPECT_EQ(pts[0]->x, first.x);
        EXPECT_EQ(pts[0]->y, first.y);
        EXPECT_EQ(pts[1]->x, bendAt.x);
        EXPECT_EQ(pts[2]->x, last.x);
        EXPECT_EQ(pts[2]->y, last.y);
    }
}

TEST_F(Crossings, NearestRoadName) {
    auto deg = [&](int32_t dx, int32_t dy) {
        Pt p = builder.At(dx, dy);
        return std::make_pair(p.x / 100000.0, p.y / 100000.0);
    };
    unsigned short name[16];
    // In and out: the room in 16-bit characters before the call, the name's length after it. It
    // therefore has to be set again before the next query.
    uint32_t len = 16;
    auto [x, y] = deg(1200, 1650);
    ASSERT_EQ(db.GetNearestRoadName(x, y, name, &len), RPDB_OK);
    EXPECT_EQ(tamor_test::Utf8(name, len), "建设路");
    // The segment from the bend (1700, 2000) to N1 (1600, 2400) passes through (1650, 2200), so
    // the point lies on the north arm.
    std::tie(x, y) = deg(1650, 2200);
    len = 16;
    ASSERT_EQ(db.GetNearestRoadName(x, y, name, &len), RPDB_OK);
    EXPECT_EQ(tamor_test::Utf8(name, len), "和平街");
    len = 2;
    std::tie(x, y) = deg(1200, 1650);
    EXPECT_EQ(db.GetNearestRoadName(x, y, name, &len), RPDB_TRUNCATED);
    // When the name does not fit, len returns the length needed, three characters for this road,
    // so the caller can try again with enough room.
    EXPECT_EQ(len, 3u);
    // Over 500 m from every road, and outside every region.
    len = 16;
    // N1 is the nearest node, 500 units south and 400 east. The southward part alone is about 556
    // m.
    std::tie(x, y) = deg(1200, 2900);
    EXPECT_EQ(db.GetNearestRoadName(x, y, name, &len), RPDB_FAILED);
    EXPECT_EQ(db.GetNearestRoadName(1.0, 1.0, name, &len), RPDB_FAILED);
    EXPECT_EQ(db.GetNearestRoadName(std::nan(""), 1.0, name, &len), RPDB_BAD_ARGUMENT);
    db.Close();
    // The same point found a name earlier; with the database closed the query fails in the
    // ordinary way.
    std::tie(x, y) = deg(1200, 1650);
    EXPECT_EQ(db.GetNearestRoadName(x, y, name, &len), RPDB_FAILED);
}

// Two provincial roads crossing at B (they reach level 1) with a side street
// into A, and a provincial road F - G across the line between the two
// level-1 regions.
class Levels : public testing::Test {
protected:
    void SetUp() override {
        RegionBuilder b({1}, 24, 8);
        RoutePicture pic;
        ASSERT_TRUE(pic.Draw(R"(
    D
    |
A---B---C               F-------G
|   |
Z   E

Z-A
A-B class=provincial name=S201
B-C class=provincial name=S201
D-B class=provincial name=S202
B-E class=provincial name=S202
F-G class=provincial name=S203
)",
                             &b, {200, 400, 800, 800}))
            << pic.Error();
        // The letters are those of the picture. The handle for B is called bb because b is the
        // builder here.
        z = pic.Node('Z'), a = pic.Node('A'), bb = pic.Node('B'), c = pic.Node('C');
        d = pic.Node('D'), e = pic.Node('E'), f = pic.Node('F'), g = pic.Node('G');
        builder = b;
        ASSERT_TRUE(dir.Write(b.Model()));
        ASSERT_EQ(dir.Open(db), RPDB_OK);
    }
    Pt At(int node) const { return builder.PosOf(node); }

    RegionBuilder builder;
    RouteDataDir dir;
    CRPDBControl db;
    int z, a, bb, c, d, e, f, g;
};

TEST_F(Levels, LongSearchesPushTheNeighbourAtTheHigherLevelToo) {
    uint32_t za[3];
    ASSERT_TRUE(FindLink(db, 0, At(z), At(a), za));
    _RP_RelationVertexItem_t item{};
    ASSERT_EQ(db.GetLinkInfo(za, 1, &item), RPDB_OK);
    // The road A - B is stored once at level 0 and once at level 1 under separate ids. Their
    // lengths are read separately, so the expected costs do not assume that the two are equal.
    uint32_t ab0[3], ab1[3];
    ASSERT_TRUE(FindLink(db, 0, At(a), At(bb), ab0));
    ASSERT_TRUE(FindLink(db, 1, At(a), At(bb), ab1));
    const _RPDB_CalcLink_t *l0 = nullptr, *l1 = nullptr, *lz = nullptr;
    ASSERT_EQ(db.GetCalcLinkById(ab0, &l0), RPDB_OK);
    const uint32_t len0 = RPLinkLength(*l0);
    ASSERT_EQ(db.GetCalcLinkById(ab1, &l1), RPDB_OK);
    const uint32_t len1 = RPLinkLength(*l1);
    ASSERT_EQ(db.GetCalcLinkById(za, &lz), RPDB_OK);
    const uint32_t lenz = RPLinkLength(*lz);

    Items items;
    ASSERT_EQ(items.Init(16, 5, __FILE__, __LINE__), 1);
    // distance | reached
    struct Case {
        uint32_t distance;
        std::vector<Reached> reached;
    } cases[] = {
        {9000, {{At(z), false, lenz, 0}, {At(bb), true, len0, 0}}},
        {10000, {{At(z), false, lenz, 0}, {At(bb), true, len0, 0}}},
        {12000, {{At(z), false, lenz, 0}, {At(bb), true, len0, 0}, {At(bb), true, len1, 1}}},
    };
    // From A the search may turn back to Z or go on to B. At 9000 and 10000 it gets just these two
    // at level 0; at 12000 B is added a second time by the level-1 link. Z gets no second item,
    // since the side street does not exist at level 1.
    for (const Case& cs : cases) {
        items.Clear();
        ASSERT_EQ(db.ExpandNode(&item, cs.distance, 1, &items), RPDB_OK);
        std::vector<Reached> got = ReachedBy(db, items);
        // Sorted by level and then place, because the order of the level-0 neighbours is not part
        // of what is checked.
        std::sort(got.begin(), got.end(), [](const Reached& x, const Reached& y) {
            return std::tie(x.level, x.at.x, x.at.y) < std::tie(y.level, y.at.x, y.at.y);
        });
        EXPECT_EQ(got, cs.reached) << cs.distance;
        if (items.GetSize() == 3) {
            // Read from the unsorted deque, so this also requires the level-1 item to be pushed
            // after the level-0 ones.
            const _RP_RelationVertexItem_t* up = items[2];
            EXPECT_TRUE(std::equal(ab1, ab1 + 3, up->linkId));
            EXPECT_EQ(RPUnpackLinkId(up->linkId).level, 1u);
        }
    }
}

TEST_F(Levels, TransferLinkFindsTheLinkJoiningTheCounterparts) {
    uint32_t ida[2], idb[2], idz[2];
    ASSERT_TRUE(FindNode(db, 0, At(a), ida));
    ASSERT_TRUE(FindNode(db, 0, At(bb), idb));
    ASSERT_TRUE(FindNode(db, 0, At(z), idz));
    uint32_t link[3], ca[2], cb[2];
    ASSERT_EQ(db.TransferLink(ida, idb, 1, link, ca, cb), RPDB_OK);
    uint32_t want[3];
    ASSERT_TRUE(FindLink(db, 1, At(a), At(bb), want));
    EXPECT_TRUE(std::equal(want, want + 3, link));
    EXPECT_EQ(RPUnpackNodeId(ca).level, 1u);
    // A node's counterpart keeps its number and differs in level, which is how a node is followed
    // from one level to another.
    EXPECT_EQ(RPUnpackNodeId(ca).number, RPUnpackNodeId(ida).number);
    EXPECT_EQ(RPUnpackNodeId(cb).number, RPUnpackNodeId(idb).number);
    // Either order of the two nodes finds it.
    ASSERT_EQ(db.TransferLink(idb, ida, 1, link, ca, cb), RPDB_OK);
    EXPECT_TRUE(std::equal(want, want + 3, link));
    // A side street has no level-1 counterpart.
    EXPECT_EQ(db.TransferLink(idz, ida, 1, link, ca, cb), RPDB_FAILED);
    // Asking for level 3 is an invalid argument, which callers can tell apart from a node that has
    // no counterpart.
    EXPECT_EQ(db.TransferLink(ida, idb, 3, link, ca, cb), RPDB_BAD_ARGUMENT);

    // F's road crosses the line between the level-1 regions. The level-0
    // piece from F ends at the far twin; its level-1 counterpart is a
    // through-node, and the hop from it gives the level-1 piece from F.
    const Pt cut = builder.At(6400, 1600);
    uint32_t piece0[3];
    ASSERT_TRUE(FindLink(db, 0, At(f), cut, piece0));
    const _RPDB_CalcLink_t* p0 = nullptr;
    ASSERT_EQ(db.GetCalcLinkById(piece0, &p0), RPDB_OK);
    const _RPDB_CalcLink_t piece = *p0;
    uint32_t idf[2];
    ASSERT_TRUE(FindNode(db, 0, At(f), idf));
    ASSERT_EQ(db.TransferLink(idf, piece.endNode, 1, link, ca, cb), RPDB_OK);
    uint32_t piece1[3];
    ASSERT_TRUE(FindLink(db, 1, At(f), cut, piece1));
    EXPECT_TRUE(std::equal(piece1, piece1 + 3, link));
    const _RPDB_CalcNode_t* twin = nullptr;
    ASSERT_EQ(db.GetNodeById(cb, &twin), RPDB_OK);
    EXPECT_TRUE(RPNodeIsThrough(*twin));
    EXPECT_EQ(RPUnpackNodeId(cb).level, 1u);
}

// A junction X reached from the south, with roads on at 0, 50 and 70
// degrees; the northern road goes on to NN.
class Fan : public testing::Test {
protected:
    void SetUp() override {
        RegionBuilder b;
        s0 = b.Node(1600, 400), x = b.Node(1600, 1200), n = b.Node(1600, 2000), nn = b.Node(1600, 2800);
        // 800 units at 50 and 70 degrees, x scaled by the latitude's cosine.
        f50 = b.Node(1600 + 789, 1200 + 514), f70 = b.Node(1600 + 967, 1200 + 274);
        b.Link(s0, x);
        b.Link(x, n);
        b.Link(n, nn);
        b.Link(x, f50);
        b.Link(x, f70);
        builder = b;
        ASSERT_TRUE(dir.Write(b.Model()));
        ASSERT_EQ(dir.Open(db), RPDB_OK);
    }
    Pt At(int node) const { return builder.PosOf(node); }
    // Far ends of the tree's links, in tree order.
    std::vector<Pt> Ends(const CFishLinkTree& tree) {
        std::vector<Pt> out;
        // GetLink returns null past the last link, which ends the loop. Positions in the result
        // therefore match the link indices held in the tree's paths.
        for (int i = 0; tree.GetLink(i); ++i) {
            const auto& shape = tree.GetLink(i)->GetShape();
            const _NE_Pos_t& last = shape[shape.GetSize() - 1];
            // Shapes are in degrees. Rounding brings them back to the exact unit, where a plain
            // cast could land one below and break the comparison with At.
            out.push_back(Pt{static_cast<int32_t>(std::lround(last.x * 100000)),
                             static_cast<int32_t>(std::lround(last.y * 100000))});
        }
        return out;
    }

    RegionBuilder builder;
    RouteDataDir dir;
    CRPDBControl db;
    int s0, x, n, nn, f50, f70;
};

TEST_F(Fan, LinkTreeDropsSharpTurnsWhenLittleBudgetIsLeft) {
    uint32_t in[3];
    ASSERT_TRUE(FindLink(db, 0, At(s0), At(x), in));
    _RP_RelationVertexItem_t item{};
    ASSERT_EQ(db.GetLinkInfo(in, 1, &item), RPDB_OK);
    // The low six bits of the id's third word hold the bearing, here in tens of degrees: 50 gives
    // 5 and 70 gives 7. Checking this first makes sure that the cases below really test these two
    // angles.
    const uint32_t bearing50 = 5, bearing70 = 7;
    uint32_t id[3];
    ASSERT_TRUE(FindLink(db, 0, At(x), At(f50), id));
    ASSERT_EQ(id[2] & 0x3F, bearing50);
    ASSERT_TRUE(FindLink(db, 0, At(x), At(f70), id));
    ASSERT_EQ(id[2] & 0x3F, bearing70);

    // budget | depth | ends | paths
    struct Case {
        int budget, depth;
        std::set<std::pair<int32_t, int32_t>> ends;
        int paths;
    } cases[] = {
        {50, 2, {P(At(n)), P(At(f50))}, 2},                        // 70 degrees is too sharp
        {51, 2, {P(At(n)), P(At(f50)), P(At(f70))}, 3},            // up to 160 now; never the U-turn
        {50, 1, {P(At(n)), P(At(f50)), P(At(f70)), P(At(s0))}, 4},  // the first junction takes all
    };
    for (const Case& c : cases) {
        CFishLinkTree tree;
        ASSERT_EQ(db.BuildFishLinkTree(&item, c.budget, c.depth, &tree), RPDB_OK);
        std::set<std::pair<int32_t, int32_t>> ends;
        for (Pt p : Ends(tree)) ends.insert(P(p));
        EXPECT_EQ(ends, c.ends) << c.budget << "/" << c.depth;
        // With so small a budget the walk stops after one link, so the number of paths equals the
        // number of links.
        EXPECT_EQ(tree.GetPathCount(), c.paths);
        EXPECT_EQ(tree.GetLink(0)->GetClass(), 5);  // the link kind of a minor street
    }

    // With budget to spare the tree walks on: X - N - NN is one path of two.
    CFishLinkTree tree;
    ASSERT_EQ(db.BuildFishLinkTree(&item, 2000, 1, &tree), RPDB_OK);
    std::vector<Pt> ends = Ends(tree);
    // The links from X to N, F50, F70 and S0, and the one from N to NN. The last extends the path
    // through N and does not start its own, so five links make four paths.
    ASSERT_EQ(ends.size(), 5u);
    ASSERT_EQ(tree.GetPathCount(), 4);
    bool chain = false;
    for (int i = 0; i < tree.GetPathCount(); ++i) {
        const auto* path = tree.GetPath(i);
        if (path->GetSize() != 2) continue;
        // A path holds indices into the tree's list of links, nearest link first.
        EXPECT_EQ(ends[static_cast<std::size_t>((*path)[0])], At(n));
        EXPECT_EQ(ends[static_cast<std::size_t>((*path)[1])], At(nn));
        chain = true;
    }
    EXPECT_TRUE(chain);
}

TEST(RoundaboutTree, RingLinksComeBeforeEachExit) {
    RouteDataDir dir;
    ASSERT_TRUE(dir.WriteGenerated("tiny"));
    CRPDBControl db;
    ASSERT_EQ(dir.Open(db), RPDB_OK);
    // A merged roundabout node (flag 22) with its transitions.
    for (uint32_t dd = 1; dd <= 3; ++dd)
        for (uint32_t r = 0; r < db.GetRegionCount(dd, 0); ++r)
            for (uint32_t i = 0; i < db.GetNodeCount(dd, 0, r); ++i) {
                const _RPDB_CalcNode_t* np = nullptr;
                ASSERT_EQ(db.GetNode(dd, 0, r, i, &np), RPDB_OK);
                // Generated data has no fixed place for such a node, so the regions are searched,
                // and the first one with both the flag and transitions is used.
                if (!RPNodeFlag22(*np) || RPNodeTransitionCount(*np) == 0) continue;
                const _RPDB_CalcNode_t node = *np;
                const CRPCalcUnit* u = db.GetCalcUnit(dd, 0, r);
                uint32_t inIndex = 0;
                ASSERT_TRUE(u->InLink(node, 0, &inIndex));
                const _RPDB_CalcLink_t in = *u->Link(inIndex);
                // The arriving link may touch the node with either of its ends. The test compares
                // the index of its end node to tell which one, so that the item stands at the
                // roundabout.
                const bool atEnd = RPUnpackNodeId(in.endNode).index == i;
                _RP_RelationVertexItem_t item{};
                ASSERT_EQ(db.GetLinkInfo(in.linkId, atEnd ? 1 : 0, &item), RPDB_OK);

                uint32_t outIndex = 0;
                ASSERT_TRUE(u->OutLink(node, 0, &outIndex));
                const _RPDB_CalcLink_t out = *u->Link(outIndex);
                const _RPDB_Transition_t* t = nullptr;
                ASSERT_EQ(db.FindTransition(dd, 0, r, RPNodeFirstTransition(node), RPNodeTransitionCount(node),
                                            in.linkId, out.linkId, &t),
                          RPDB_OK);
                ASSERT_NE(t, nullptr);
                EXPECT_GE(t->count, 1u);
                EXPECT_EQ(db.FindTransition(dd, 0, r, RPNodeFirstTransition(node), 0, in.linkId, out.linkId, &t),
                          RPDB_OK);
                // Searching an empty range succeeds and sets the pointer to null. No transition is
                // an ordinary answer, and the earlier non-null value is overwritten.
                EXPECT_EQ(t, nullptr);
                uint32_t upper[2] = {out.linkId[0], out.linkId[1] | (1u << 3)};
                // With bit 3 of its second word set, the leaving id is refused with a failure, not
                // answered with a null transition.
                EXPECT_EQ(db.FindTransition(dd, 0, r, 0, 1, in.linkId, upper, &t), RPDB_FAILED);

                // With a small budget every path is the ring links walked
                // and then the exit.
                CFishLinkTree tree;
                ASSERT_EQ(db.BuildFishLinkTree(&item, 30, 1, &tree), RPDB_OK);
                ASSERT_GT(tree.GetPathCount(), 0);
                // The transition has at least one ring link and the exit follows it, so the
                // shortest possible path has two links.
                for (int k = 0; k < tree.GetPathCount(); ++k) EXPECT_GE(tree.GetPath(k)->GetSize(), 2) << k;
                // One roundabout is enough. If the loops end without finding one, the test fails
                // instead of passing with nothing checked.
                return;
            }
    FAIL() << "no roundabout in the tiny region";
}

}  // namespace
