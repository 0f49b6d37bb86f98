#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/guidance/route_plan/offline/search/RPRouteCalculate.h"
#include "tools/datagen/RegionModel.h"

namespace {

using namespace navi;
using RC = CRPRouteCalculate;

// A link record with the fields the cost model reads.
_RPDB_CalcLink_t Link(uint32_t cls, uint32_t column, uint32_t kind, uint32_t length, uint32_t extraAttr = 0) {
    _RPDB_CalcLink_t l;
    std::memset(&l, 0, sizeof(l));
    l.attr = (cls << 3) | (column << 6) | (kind << 9) | (length << 16) | extraAttr;
    return l;
}

TEST(RPCostModel, TimeSlots) {
    // weekday | hour | minute | slot
    struct Case {
        int weekday, hour, minute, slot;
    } cases[] = {
        {3, 6, 29, 1},  {3, 6, 30, 2},   {3, 23, 0, 0},  {3, 5, 59, 0},  {3, 22, 59, 11}, {1, 8, 0, 5},
        {5, 10, 0, 6},  {5, 15, 0, 7},   {5, 19, 0, 9},  {5, 20, 0, 10}, {6, 5, 59, 12},  {6, 22, 0, 0},
        {0, 6, 0, 13},  {0, 12, 0, 15},  {0, 18, 0, 16}, {0, 21, 59, 17},
        {3, 25, 30, 0},  // an hour above 23 counts as 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(RC::TimeSlotOf(c.weekday, c.hour, c.minute), c.slot) << c.weekday << " " << c.hour << ":" << c.minute;
}

TEST(RPCostModel, LinkSpeeds) {
    int s = 0;
    EXPECT_EQ(RC::GetLinkSpeed(nullptr, &s), 1);
    EXPECT_EQ(s, 1);
    // cls | column | kind | speed
    struct Case {
        uint32_t cls, column, kind;
        int speed;
    } cases[] = {
        {0, 0, 2, 1}, {7, 0, 2, 1}, {2, 3, 7, 1}, {2, 3, 8, 1}, {2, 3, 9, 1},
        {1, 0, 2, 30}, {2, 3, 2, 18}, {5, 7, 2, 1}, {4, 6, 2, 6},
        {6, 0, 2, 11},  // no tuned row: the slowest class
    };
    for (const auto& c : cases) {
        _RPDB_CalcLink_t l = Link(c.cls, c.column, c.kind, 10);
        RC::GetLinkSpeed(&l, &s);
        EXPECT_EQ(s, c.speed) << c.cls << "/" << c.column << "/" << c.kind;
    }
}

TEST(RPCostModel, LinkCostRules) {
    struct Case {
        const char* what;
        _RPDB_CalcLink_t link;
        uint32_t rule, D, override, cost;
    } cases[] = {
        // Time: length x 100 / speed.
        {"plain time", Link(2, 3, 2, 180), 2, 5000, 0, 1000},
        {"override length", Link(2, 3, 2, 180), 2, 5000, 90, 500},
        {"class 0 costs ten times", Link(0, 0, 2, 100), 2, 5000, 0, 100000},
        {"class 7 is 100 per metre", Link(7, 0, 2, 50), 1, 5000, 0, 5000},
        {"penalty bit 13 doubles", Link(2, 3, 2, 180, 1u << 13), 16, 5000, 0, 2000},
        {"kind 8 doubles", Link(2, 3, 8, 100), 2, 5000, 0, 20000},
        {"slow class 5 side road doubles", Link(5, 0, 5, 110), 2, 5000, 0, 2000},
        {"class 5 kind 4 does not", Link(5, 0, 4, 110), 2, 5000, 0, 1000},
        // Distance.
        {"distance", Link(2, 3, 2, 180), 4, 20000, 0, 180},
        {"distance class 5 far", Link(5, 0, 5, 100), 4, 10001, 0, 200},
        {"distance class 5 near, kind 6", Link(5, 0, 6, 100), 4, 10000, 0, 120},
        // Distance with penalties: the first rule that applies, then bit 14.
        {"economic kind 8", Link(2, 3, 8, 100), 8, 20000, 0, 150},
        {"economic toll near", Link(2, 3, 2, 100, 1u), 8, 49999, 0, 300},
        {"economic toll far", Link(2, 3, 2, 100, 1u), 8, 50000, 0, 200},
        {"economic class 4", Link(4, 3, 2, 100), 8, 10001, 0, 300},
        {"economic class 5", Link(5, 3, 2, 100), 8, 10001, 0, 500},
        {"economic class 5 near", Link(5, 3, 2, 100), 8, 10000, 0, 100},
        {"economic bit 14 x5", Link(4, 3, 2, 100, 1u << 14), 8, 10001, 0, 1500},
    };
    for (const auto& c : cases) {
        uint32_t cost = 12345;
        EXPECT_EQ(RC::CalcLinkCost(c.D, c.rule, 0, 0, &c.link, c.override, &cost), 1);
        EXPECT_EQ(cost, c.cost) << c.what;
    }
    uint32_t cost = 777;
    _RPDB_CalcLink_t l = Link(2, 3, 2, 100);
    RC::CalcLinkCost(0, 32, 0, 0, &l, 0, &cost);
    EXPECT_EQ(cost, 777u) << "a rule without costs leaves the cost untouched";
    EXPECT_EQ(RC::CalcLinkCost(0, 2, 0, 0, nullptr, 0, &cost), 3);
}

TEST(RPCostModel, HistoricalSpeeds) {
    _RPDB_CalcLink_t l = Link(2, 3, 2, 120);  // table speed 18
    l.linkId[2] = (1u << 15) | (2u << 30) | (1u << 28);
    l.history[0] = 4u << 12;  // slot 5: 12 m/s
    l.history[1] = 5u << 16;  // slot 13: 15 m/s
    // use time | slot | rule | cost
    struct Case {
        int useTime, slot;
        uint32_t rule, cost;
    } cases[] = {
        {1, 5, 2, 1000},  {1, 13, 2, 800}, {1, 0, 1, 600},  {1, 12, 8, 120 /* distance keeps metres */},
        {1, 12, 2, 1200},
        {1, 6, 2, 666},   // slot value 0 falls back to the table
        {0, 5, 2, 666},   // without departure time the table holds
        {1, 5, 16, 666},  // rule 16 never uses history
        {1, 18, 2, 666},  // no such slot
    };
    for (const auto& c : cases) {
        uint32_t cost = 0;
        RC::CalcLinkCost(5000, c.rule, c.useTime, c.slot, &l, 0, &cost);
        EXPECT_EQ(cost, c.cost) << "slot " << c.slot << " rule " << c.rule << " useTime " << c.useTime;
    }
    l.linkId[2] &= ~(1u << 15);
    uint32_t cost = 0;
    RC::CalcLinkCost(5000, 2, 1, 5, &l, 0, &cost);
    EXPECT_EQ(cost, 666u) << "no history bit";
}

TEST(RPCostModel, TurnKinds) {
    const int bounds[][2] = {{0, 1},   {23, 1},  {24, 2},  {45, 2},  {46, 3},  {135, 3}, {136, 4}, {157, 4},
                             {158, 5}, {180, 5}, {203, 5}, {204, 6}, {225, 6}, {226, 7}, {315, 7}, {316, 8},
                             {337, 8}, {338, 1}, {359, 1}, {-90, 7}, {450, 3}};
    for (const auto& b : bounds) EXPECT_EQ(RC::TurnKindOf(b[0]), b[1]) << b[0];
}

_RPDB_CalcNode_t Node(uint32_t ins, uint32_t outs, bool bit23) {
    _RPDB_CalcNode_t n;
    std::memset(&n, 0, sizeof(n));
    n.counts = (ins << 16) | (outs << 24) | (bit23 ? 1u << 23 : 0);
    return n;
}

TEST(RPCostModel, JunctionWaitAndTurn) {
    // A arrives heading east (end bearing 90); B leaves heading west: a U-turn.
    // Speed columns 2 and 7 give a wait of 400.
    _RPDB_CalcLink_t a = Link(2, 2, 2, 100);
    a.linkId[2] = (9u << 6);
    _RPDB_CalcLink_t b = Link(2, 7, 2, 100);
    b.linkId[2] = 27u;
    // what | node | arrived dir | arrived kind | cost
    struct Case {
        const char* what;
        _RPDB_CalcNode_t node;
        uint32_t arrivedDir, arrivedKind;
        uint32_t cost;
    } cases[] = {
        {"U-turn, waiting node doubles", Node(1, 3, true), 0, 2, 3200},
        {"U-turn, 3 ways out", Node(1, 3, false), 0, 2, 1600},
        {"two ways in add half", Node(2, 3, false), 0, 2, 2400},
        {"two-way road needs more than 2 ways out", Node(1, 2, false), 1, 2, 0},
        {"one-way road needs 2", Node(1, 2, false), 2, 2, 1600},
        {"slow link kind is not charged", Node(1, 3, false), 0, 1, 0},
        {"one way out has no wait", Node(1, 1, true), 0, 2, 0},
    };
    for (const auto& c : cases) {
        _RPDB_CalcLink_t arrived = a;
        arrived.attr = (arrived.attr & ~((3u << 1) | (0xFu << 9))) | (c.arrivedDir << 1) | (c.arrivedKind << 9);
        int kind = 0;
        uint32_t cost = 99;
        EXPECT_EQ(RC::CalcTurn(kRPForward, c.node, arrived, 1, b, 1, &kind, &cost), 1);
        EXPECT_EQ(kind, kRPTurnUTurn) << c.what;
        EXPECT_EQ(cost, c.cost) << c.what;
    }
    // Straight on: A east, B leaving east. Factor 1.
    _RPDB_CalcLink_t east = Link(2, 7, 2, 100);
    east.linkId[2] = 9u | (9u << 6);
    int kind = 0;
    uint32_t cost = 0;
    RC::CalcTurn(kRPForward, Node(1, 3, false), a, 1, east, 1, &kind, &cost);
    EXPECT_EQ(kind, kRPTurnStraight);
    EXPECT_EQ(cost, 400u);
    // A right turn from heading north to east, and the same pair met by the
    // backward search (roles exchanged, each link travelled against its flag).
    _RPDB_CalcLink_t north = Link(2, 2, 2, 100);
    north.linkId[2] = 0u;
    RC::CalcTurn(kRPForward, Node(1, 3, false), north, 1, east, 1, &kind, &cost);
    EXPECT_EQ(kind, kRPTurnRight);
    EXPECT_EQ(cost, 600u);
    RC::CalcTurn(kRPBackward, Node(1, 3, false), east, 0, north, 0, &kind, &cost);
    EXPECT_EQ(kind, kRPTurnRight);
}

TEST(RPCostModel, HeuristicDivisors) {
    const uint32_t x = 100000;
    // mode | D | h
    struct Case {
        uint32_t mode, D, h;
    } cases[] = {
        {1, 1999, 0},          {4, 1999, 0},           {8, 1999, 0},           {16, 1999, 0},
        {1, 2000, x * 100 / 13}, {2, 50000, x * 100 / 13}, {16, 50001, x * 100 / 27},
        {1, 1000000, x * 100 / 27}, {1, 1000001, x * 100 / 8}, {1, 1500000, x * 100 / 8},
        {1, 1900001, x * 100 / 13}, {2, 2000000, x * 100 / 13},
        {4, 2999999, x},       {4, 3000000, 2 * x},    {8, 1499999, x},        {8, 1500000, 2 * x},
        {32, 500000, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(RC::Heuristic(c.mode, c.D, x), c.h) << c.mode << " D=" << c.D;
}

// The shortest preference's estimate against the straight line in metres,
// on points of a section between 39 and 40 degrees north (units as the
// search takes them for it: east-west a degree beyond its northern end,
// north-south): it never exceeds the metres to the target, and it never
// falls by more than the metres between two near points (and the metre its
// rounding to whole metres may add), which no link between them is shorter
// than. A* settles every vertex over its shortest way only then; the
// estimate from the fast square root of the point distance fell faster.
TEST(RPCostModel, ShortEstimateNeverOverstatesAndFallsNoFasterThanTheWay) {
    using tamor_datagen::Pt;
    using tamor_datagen::SegmentMetres;
    const Pt target{11520000, 3950000};
    const uint32_t east = RC::UnitMilliAt(4000000 + 100000), north = RC::UnitMilliAt(0);
    auto h = [&](const Pt& p) {
        return RC::ShortHeuristic(100000, static_cast<int64_t>(p.x) - target.x, static_cast<int64_t>(p.y) - target.y,
                                  east, north);
    };
    uint64_t seed = 12345;
    auto next = [&seed](uint32_t below) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<int32_t>((seed >> 33) % below);
    };
    int over = 0, falls = 0;
    std::string first;
    for (int i = 0; i < 20000; ++i) {
        const Pt u{11470000 + next(100000), 3900000 + next(100000)};
        const Pt v{u.x + next(801) - 400, u.y + next(801) - 400};
        if (h(u) > SegmentMetres(u, target) && over++ == 0) first = "over at " + std::to_string(i);
        if (h(u) > h(v) + SegmentMetres(u, v) + 1 && falls++ == 0) first += " falls at " + std::to_string(i);
    }
    EXPECT_EQ(over, 0) << first;
    EXPECT_EQ(falls, 0) << first;
    // Short sections search without an estimate, as every preference does.
    EXPECT_EQ(RC::ShortHeuristic(1999, 50000, 50000, east, north), 0u);
}

TEST(RPSearchRules, ModeOrderAndLimits) {
    uint32_t t[kRPMaxModes] = {};
    ASSERT_EQ(RC::ModeTable(1 | 4, t), 2);
    EXPECT_EQ(t[0], 1u);
    EXPECT_EQ(t[1], 4u);
    ASSERT_EQ(RC::ModeTable(2 | 4, t), 2);
    EXPECT_EQ(t[0], 4u);
    EXPECT_EQ(t[1], 2u);
    // Every bit: mode 32 has no offline rule and is left out, so the table
    // never overflows.
    ASSERT_EQ(RC::ModeTable(63, t), 5);
    const uint32_t all[] = {1, 4, 2, 8, 16};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(t[i], all[i]);
    EXPECT_EQ(RC::ModeTable(32, t), 0);

    EXPECT_EQ(RC::MeetingLimit(1), 12u);
    EXPECT_EQ(RC::MeetingLimit(2), 12u);
    EXPECT_EQ(RC::MeetingLimit(16), 12u);
    EXPECT_EQ(RC::MeetingLimit(4), 3u);
    EXPECT_EQ(RC::MeetingLimit(8), 3u);
    EXPECT_EQ(RC::RuleOfMode(1), 2u);
    EXPECT_EQ(RC::RuleOfMode(16), 2u);
    EXPECT_EQ(RC::RuleOfMode(4), 4u);
    EXPECT_EQ(RC::RuleOfMode(8), 8u);
    EXPECT_EQ(RC::RuleOfMode(32), 0u);
}

TEST(RPSearchRules, LevelRiseThresholds) {
    // Short sections: 250 from level 0, 100 from level 1, whatever the profile.
    EXPECT_EQ(RC::LevelRiseThreshold(49999, 0, 0), 250u);
    EXPECT_EQ(RC::LevelRiseThreshold(49999, 2, 1), 100u);
    // Long ones by profile.
    EXPECT_EQ(RC::LevelRiseThreshold(50000, 0, 0), 250u);
    EXPECT_EQ(RC::LevelRiseThreshold(50000, 0, 1), 950u);
    EXPECT_EQ(RC::LevelRiseThreshold(50000, 1, 0), 250u);
    EXPECT_EQ(RC::LevelRiseThreshold(50000, 1, 1), 100u);
    EXPECT_EQ(RC::LevelRiseThreshold(50000, 2, 0), 200u);
    // A profile past the table never rises instead of reading beyond it.
    EXPECT_EQ(RC::LevelRiseThreshold(50000, 3, 0), 0xFFFFFFFFu);
    EXPECT_EQ(RC::LevelRiseThreshold(50000, 0x80000000u, 0), 0xFFFFFFFFu);
}

}  // namespace
