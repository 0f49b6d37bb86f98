// The guide builder on hand-made intermediate routes: turn table, arrival
// flags and end direction, fork codes, junction names, roundabouts, main
// and side roads, the assisting turn, and the steps, names and road-name
// guides of a converted route.
#include "engine/guidance/route_plan/offline/guide/routeplan_gphandler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "engine/guidance/route_plan/offline/data/RPDBTypes.h"
#include "engine/guidance/route_plan/offline/data/RPSearchRecords.h"

namespace navi {
namespace {

using _tamor_vi::CVString;

// Copies up to the first zero unit and gives an empty string for a null pointer, so the fixed-size
// text fields of the records can be compared with literals. Whatever lies behind the terminator is
// not compared.
std::u16string Str(const unsigned short* s) {
    std::u16string out;
    for (; s && *s; ++s) out.push_back(static_cast<char16_t>(*s));
    return out;
}

std::u16string Str(const CVString& s) { return Str(s.GetBuffer()); }

// Names, areas and district names come from tables instead of route data.
class TestHandler : public CRPGPHandler {
public:
    // Keyed by district and name index. A test enters only the names it needs, and a lookup of
    // anything else reports failure instead of inventing a text.
    std::map<std::pair<int, int>, std::u16string> names;
    // Each entry packs two name indices, one in the low and one in the high 16 bits; 20 | (21u <<
    // 16) points at names 20 and 21.
    std::map<std::pair<int, int>, uint32_t> areas;
    std::map<int, std::u16string> districts;

protected:
    bool HasNameSource() const override { return true; }
    int ReadName(int district, int index, unsigned short* buf, int cap) override {
        // Clearing the whole buffer first leaves an empty text when the name is missing, and it
        // supplies the terminator, because the loop below copies at most cap - 1 units.
        std::memset(buf, 0, sizeof(unsigned short) * cap);
        auto it = names.find({district, index});
        if (it == names.end()) return 2;
        for (int k = 0; k < static_cast<int>(it->second.size()) && k < cap - 1; ++k) buf[k] = it->second[k];
        return 1;
    }
    int ReadAreaEntry(int district, int index, uint32_t* entry) override {
        auto it = areas.find({district, index});
        if (it == areas.end()) return 2;
        *entry = it->second;
        return 1;
    }
    int ReadDistrictName(int district, unsigned short* buf, int cap) override {
        std::memset(buf, 0, sizeof(unsigned short) * cap);
        auto it = districts.find(district);
        // A missing district reports 3, while a missing name or area reports 2; a found entry
        // gives 1 in all three readers.
        if (it == districts.end()) return 3;
        for (int k = 0; k < static_cast<int>(it->second.size()) && k < cap - 1; ++k) buf[k] = it->second[k];
        return 1;
    }
};

constexpr int kDistrict = 1;

// Packs a small test number into a link id: id 10 becomes id 400 and region link 10. Equal numbers
// in one district give equal ids, which is how a branch is made to stand for a link of the route.
// The third word is set after packing, since id comparison covers all three words.
void SetId(uint32_t out[3], int id, int district = kDistrict) {
    RPLinkRef r;
    r.id = static_cast<uint32_t>(id) * 40;
    r.district = static_cast<uint32_t>(district);
    r.regionLink = static_cast<uint32_t>(id);
    RPPackLinkId(r, out);
    out[2] = 0;
}

// An intermediate route built link by link. Links run east along y = 0 at
// 100 m each unless a test changes them; the name index is the link's id.
struct Trip {
    CRPMidRoute mid;
    // Distance from the start of the trip, not of the section. It is never reset, so the first
    // link of a second section continues where the first section stopped.
    int32_t running = 0;

    CRPMidSection* Section(int index, bool last) {
        CRPMidSection* s = nullptr;
        EXPECT_EQ(mid.AppendSection(index, last ? 1 : 0, &s), 1);
        return s;
    }
    // Appends a link that the section then owns and frees in its destructor. The returned pointer
    // stays valid while the Trip lives, so tests may go on changing the link after adding others.
    CRPMidLink* Add(CRPMidSection* s, int id, int cls, uint32_t attr, int hIn = 0, int hOut = 0, int length = 100) {
        CRPMidLink* l = RPNewMidLink();
        SetId(l->linkId, id);
        l->sectionIndex = s->sectionIndex;
        // Taken before the push, so it is the link's own position in the section.
        l->linkIndex = s->links.GetSize();
        l->roadClass = cls;
        l->attr = static_cast<int32_t>(attr);
        l->headingIn = hIn;
        l->headingOut = hOut;
        l->length = length;
        l->nameIndex = id;
        l->field8[2] = 2;
        l->field8[3] = 0;
        l->runningDist = running;
        l->travelTime = length / 10.0;
        running += length;
        l->shape.Init(4, 1, __FILE__, __LINE__);
        // The shape depends only on the link's position: 1000 units of 1e-5 degree per link,
        // starting again at 0 in each section. A different length argument does not change it.
        int x0 = l->linkIndex * 1000;
        l->shape.PushBack(_NE_Pos_Ex_t{x0, 0});
        l->shape.PushBack(_NE_Pos_Ex_t{x0 + 1000, 0});
        s->links.PushBack(l);
        return l;
    }
};

void Branch(CRPMidLink* l, int id, int heading, int cls = 6, uint32_t attr = 1u << 12, bool route = false) {
    _RP_JunctionRecord_t& b = l->branches[l->branchCount];
    SetId(b.linkId, id);
    b.heading = heading;
    b.roadClass = cls;
    b.attr = static_cast<int32_t>(attr);
    // Must come before the counter moves on, so that the index names the branch just filled.
    if (route) l->routeBranch = l->branchCount;
    ++l->branchCount;
}

void Arriving(CRPMidLink* l, int id, int heading) {
    _RP_JunctionRecord_t& b = l->leaving[l->leavingCount++];
    SetId(b.linkId, id);
    b.heading = heading;
}

// Both first and last belong to the step. In the manoeuvre tests the first link leads up to the
// junction and the last one leaves it, so Step(s, 0, 1) is a turn from link 0 into link 1.
_RP_GPStep_t Step(CRPMidSection* s, int first, int last, int sectionIdx = 0) {
    _RP_GPStep_t st;
    st.section = s;
    st.sectionIdx = sectionIdx;
    st.first = first;
    st.last = last;
    return st;
}

// Bit 12 is one of the two bits IsMainRoad accepts, provided that none of bits 3, 5, 6 and 7 is
// set as well.
constexpr uint32_t kMain = 1u << 12;

TEST(GPHandlerTurnTable, Boundaries) {
    // The rows sit on both sides of each border. The sectors differ in width and code 1 runs
    // across north, from 339 to 21. Angles outside 0 to 359 are wrapped first: -90 counts as 270,
    // 450 as 90 and -338 as 22.
    const int table[][2] = {{0, 1},   {21, 1},  {22, 2},  {45, 2},  {46, 3},  {135, 3}, {136, 4},
                            {175, 4}, {176, 5}, {203, 5}, {204, 6}, {235, 6}, {236, 7}, {315, 7},
                            {316, 8}, {338, 8}, {339, 1}, {359, 1}, {-90, 7}, {450, 3}, {-338, 2}};
    for (const auto& row : table) EXPECT_EQ(CRPGPHandler::GetTurnCode(row[0]), row[1]) << "d=" << row[0];
}

// Arrival at a via point or the destination: the leg's flag, the node's
// text and which side of the road the destination lies on.
TEST(GPHandlerManoeuvre, ViaAndDestinationFlags) {
    struct Case {
        int section;
        bool last;
        int32_t flags;
    };
    // Sections 0, 1 and 3 give 0x10 shifted left by the section index, and section 5 gets no via
    // flag. In the last section 0x8 replaces the via flag, even though its index is 2.
    const Case cases[] = {{0, false, 0x10}, {1, false, 0x20}, {3, false, 0x80}, {5, false, 0}, {2, true, 0x8}};
    for (const Case& c : cases) {
        Trip t;
        CRPMidSection* s = t.Section(c.section, c.last);
        t.Add(s, 1, 6, kMain);
        TestHandler h;
        _RP_GuideManeuver_t rec;
        _RP_GPStep_t st = Step(s, 0, 0, c.section);
        ASSERT_EQ(h.BuildManoeuvre(st, rec), 1) << c.section;
        // The mask keeps the destination bit 0x8 and the bits 0x10 to 0x80, so other flags of the
        // record do not matter here.
        EXPECT_EQ(rec.flags & 0xF8, c.flags) << c.section;
        EXPECT_EQ(rec.turnCode, 0) << "arrival alone sets no turn code";
        EXPECT_EQ(rec.endDirection, 3);
    }
}

TEST(GPHandlerManoeuvre, DestinationTextAndEndDirection) {
    struct Case {
        uint32_t dist;
        int destY;  // 1e-5 degree; the road runs east along y = 0
        int32_t direction;
    };
    // Distances 5 and 9 give 3 whatever the side. At 20 the side decides: with the road running
    // east, a positive y lies to the left and gives 1, a negative y lies to the right and gives 2,
    // and a point on the line gives 4.
    const Case cases[] = {{5, 2000, 3}, {9, 2000, 3}, {20, 2000, 1}, {20, -2000, 2}, {20, 0, 4}};
    for (const Case& c : cases) {
        Trip t;
        CRPMidSection* s = t.Section(1, true);
        t.Add(s, 1, 6, kMain);
        CRPMidLink* f = t.Add(s, 2, 6, kMain);  // shape (1000,0) -> (2000,0)
        (void)f;
        _RP_ProjRecord_t proj{};
        // The point is in degrees while the foot is in units of 1e-5 degree, so x = 0.02 and footX
        // = 2000 are the same place, the end of link 2.
        proj.x = 2000 / 100000.0;
        proj.y = c.destY / 100000.0;
        proj.footX = 2000;
        proj.footY = 0;
        proj.distance = c.dist;
        std::memcpy(s->endProjection, &proj, sizeof proj);

        TestHandler h;
        CRouteNodeArray dests;
        _NE_RouteNode_t via{}, dest{};
        via.description[0] = u'V';
        dest.description[0] = u'D';
        dest.description[1] = u'1';
        dests.Add(via);
        dests.Add(dest);
        h.SetDests(dests);
        _RP_GuideManeuver_t rec;
        // The final 1 is the section index. It matches the second node in the list, so the text
        // has to be D1 and not V.
        _RP_GPStep_t st = Step(s, 1, 1, 1);
        ASSERT_EQ(h.BuildManoeuvre(st, rec), 1);
        // Compared without a mask: an arrival with no turn carries the destination flag and
        // nothing else.
        EXPECT_EQ(rec.flags, kManeuverDest);
        EXPECT_EQ(rec.endDist, static_cast<int32_t>(c.dist));
        EXPECT_EQ(rec.endDirection, c.direction) << c.dist << " " << c.destY;
        EXPECT_EQ(Str(rec.destText), u"D1");
    }
}

// A fork of a road (class 2, heading north) into two candidates besides the
// U-turn onto itself.
struct ForkCase {
    int h1, cls1, h2, cls2;
    int routeOn;  // 1 or 2
    // Goes on the link the route takes, not on the branch records, which all get attribute 0.
    uint32_t lastAttr;
    int expected;
};

// Builds the fork and returns the turn code, or 0 if no manoeuvre results. No case expects 0, so a
// missing manoeuvre fails the test.
int RunTwoWayFork(const ForkCase& c) {
    Trip t;
    CRPMidSection* s = t.Section(0, true);
    CRPMidLink* f = t.Add(s, 1, 2, 0);
    int routeHeading = c.routeOn == 1 ? c.h1 : c.h2;
    // The approach leaves at heading 0, so giving the next link the branch's heading makes the
    // turn angle equal to that heading.
    t.Add(s, c.routeOn == 1 ? 10 : 11, c.routeOn == 1 ? c.cls1 : c.cls2, c.lastAttr, routeHeading, routeHeading);
    // Keeps the step away from the end of the section. A step ending on the last link is an
    // arrival, and its flags would mix with those of the turn.
    t.Add(s, 99, 6, kMain);
    Branch(f, 1, 180, 2, 0);
    Branch(f, 10, c.h1, c.cls1, 0, c.routeOn == 1);
    Branch(f, 11, c.h2, c.cls2, 0, c.routeOn == 2);
    TestHandler h;
    h.names[{kDistrict, 1}] = u"Alpha";
    h.names[{kDistrict, 10}] = u"Beta";
    h.names[{kDistrict, 11}] = u"Gamma";
    _RP_GuideManeuver_t rec;
    _RP_GPStep_t st = Step(s, 0, 1);
    if (!h.BuildManoeuvre(st, rec)) return 0;
    EXPECT_TRUE(rec.flags & kManeuverTurn);
    return rec.turnCode;
}

TEST(GPHandlerForks, TwoWay) {
    // By angle alone, 345 and 15 both fall in the straight-on sector and would give code 1; only
    // the comparison of the two branches tells left from right. In the last case 90 keeps the code
    // that the turn table gives it.
    const ForkCase cases[] = {
        // 30 degrees apart, classes 2 and 3, differently named: left 9, right 10.
        {345, 2, 15, 3, 1, 0, 9},
        {345, 2, 15, 3, 2, 0, 10},
        // The route turns off onto a ramp while the other branch runs straight on.
        {25, 2, 0, 2, 1, 1u << 5, 21},
        // The route's branch lies 90 degrees off: no fork code, a plain right turn.
        {0, 2, 90, 2, 2, 0, 3},
    };
    for (const ForkCase& c : cases)
        EXPECT_EQ(RunTwoWayFork(c), c.expected) << c.h1 << "/" << c.h2 << " route " << c.routeOn;
}

TEST(GPHandlerForks, ThreeWayWithMinorRoadSetAside) {
    // Classes 2, 2 and 7; the route takes a class-2 candidate, no attribute
    // rule decides: the minor road is set aside and the other two compared.
    for (int route : {10, 11}) {
        Trip t;
        CRPMidSection* s = t.Section(0, true);
        CRPMidLink* f = t.Add(s, 1, 2, kMain);
        int heading = route == 10 ? 340 : 0;
        t.Add(s, route, 2, 0, heading, heading);
        t.Add(s, 99, 6, kMain);
        Branch(f, 1, 180, 2, kMain);
        Branch(f, 10, 340, 2, 0, route == 10);
        Branch(f, 11, 0, 2, 0, route == 11);
        // Lies to the right of both candidates. If it took part, heading 0 would be the middle of
        // three; with it set aside, that branch is the right one of two and gets 10, though it
        // runs straight on.
        Branch(f, 12, 20, 7, 0);
        TestHandler h;
        _RP_GuideManeuver_t rec;
        _RP_GPStep_t st = Step(s, 0, 1);
        ASSERT_EQ(h.BuildManoeuvre(st, rec), 1);
        EXPECT_EQ(rec.turnCode, route == 10 ? 9 : 10);
    }
}

TEST(GPHandlerForks, ConsecutiveForksAnnouncedAsOneAndExtendTheStep) {
    Trip t;
    CRPMidSection* s = t.Section(0, true);
    CRPMidLink* f = t.Add(s, 1, 2, kMain);
    f->field8[3] = 2;
    // The short link between the two forks. It is the single virtual link of the manoeuvre, so its
    // 20 m come back as virtualLinkLen.
    CRPMidLink* second = t.Add(s, 10, 2, kMain, 350, 350, 20);
    second->field8[3] = 2;
    t.Add(s, 20, 2, kMain, 340, 340);
    t.Add(s, 99, 6, kMain);
    Branch(f, 10, 350, 2, kMain, true);
    Branch(f, 11, 20, 2, kMain);
    // 340 is again the left one, against 10, as 350 was against 20 at the first fork.
    Branch(second, 20, 340, 2, kMain, true);
    Branch(second, 21, 10, 2, kMain);
    Arriving(second, 1, 350);
    TestHandler h;
    _RP_GuideManeuver_t rec;
    _RP_GPStep_t st = Step(s, 0, 1);
    ASSERT_EQ(h.BuildManoeuvre(st, rec), 1);
    EXPECT_EQ(rec.turnCode, 11) << "left at both forks";
    EXPECT_TRUE(st.consecutiveFork);
    // The builder changes the step it is given: last was 1 going in. Code that uses the step
    // afterwards must read last again instead of keeping its own copy.
    EXPECT_EQ(st.last, 2) << "the link after the second fork joins the step";
    EXPECT_EQ(rec.virtualLinkCount, 1);
    EXPECT_DOUBLE_EQ(rec.virtualLinkLen, 20);
}

TEST(GPHandlerManoeuvre, PlainTurnsUTurnAndNoManoeuvreStraightOn) {
    {
        // Turning back on a two-way link.
        Trip t;
        CRPMidSection* s = t.Section(0, true);
        t.Add(s, 1, 6, kMain, 0, 0);
        // The same id a second time with the opposite heading is what makes this a return on the
        // same road. The angle of 180 also falls in the sector of code 5.
        t.Add(s, 1, 6, kMain, 180, 180);
        t.Add(s, 99, 6, kMain);
        TestHandler h;
        _RP_GuideManeuver_t rec;
        _RP_GPStep_t st = Step(s, 0, 1);
        ASSERT_EQ(h.BuildManoeuvre(st, rec), 1);
        EXPECT_EQ(rec.turnCode, 5);
    }
    {
        // A crossing passed straight on: no manoeuvre, but the side roads
        // make an assisting turn.
        Trip t;
        CRPMidSection* s = t.Section(0, true);
        CRPMidLink* f = t.Add(s, 1, 6, kMain, 0, 0);
        t.Add(s, 10, 6, kMain, 0, 0);
        t.Add(s, 99, 6, kMain);
        Branch(f, 1, 180);
        Branch(f, 10, 0, 6, kMain, true);
        Branch(f, 11, 270);
        Branch(f, 12, 90);
        TestHandler h;
        _RP_GPStep_t st = Step(s, 0, 1);
        CGuideInfo g;
        h.BuildGuideInfo(st, g);
        EXPECT_FALSE(st.maneuver);
        EXPECT_EQ(g.kind(), kGuideAssistTurn);
        // One bit per side road, at the place of its turn code less one: heading 270 has code 7
        // and sets 0x40, heading 90 has code 3 and sets 0x4. The way back and the route's own
        // branch set none.
        EXPECT_EQ(g.data.assistTurn.turn, 0x40 | 0x4);
    }
}

TEST(GPHandlerManoeuvre, RoundaboutRingAndOutDistance) {
    Trip t;
    CRPMidSection* s = t.Section(0, true);
    t.Add(s, 1, 6, kMain);
    // The ring links are 10, 20, 30 and 40 m long. Going back from the exit, 40 counts, 30 is left
    // out for want of branches, 20 counts, and the link with two branches ends the walk before its
    // 10 is added. That makes 60, while the virtual length takes in all 100.
    const int branches[] = {2, 1, 0, 2};
    for (int k = 0; k < 4; ++k) {
        CRPMidLink* r = t.Add(s, 0, 6, 1u | kMain, 0, 0, 10 * (k + 1));
        // Clears what SetId packed. A zero first word is the mark by which IsJunctionInternal
        // knows a link inside a junction.
        r->linkId[0] = r->linkId[1] = 0;
        for (int b = 0; b < branches[k]; ++b) Branch(r, 50 + b, 90 * b);
    }
    t.Add(s, 10, 6, kMain);
    t.Add(s, 99, 6, kMain);
    TestHandler h;
    _RP_GPStep_t st = Step(s, 0, 5);
    _RP_GuideManeuver_t rec;
    ASSERT_EQ(h.BuildManoeuvre(st, rec), 1);
    EXPECT_EQ(rec.turnCode, 14);
    EXPECT_EQ(rec.ring, 2);
    EXPECT_EQ(rec.outDist, 40 + 20) << "back past the link without branches, stopping at two";
    EXPECT_DOUBLE_EQ(rec.virtualLinkLen, 100);
    EXPECT_EQ(rec.virtualLinkCount, 4);
}

TEST(GPHandlerManoeuvre, ClassEightExitAndMainSide) {
    TestHandler h;
    {
        Trip t;
        CRPMidSection* s = t.Section(0, true);
        t.Add(s, 1, 8, kMain);
        t.Add(s, 2, 6, kMain);
        t.Add(s, 99, 6, kMain);
        _RP_GPStep_t st = Step(s, 0, 1);
        _RP_GuideManeuver_t rec;
        ASSERT_EQ(h.BuildManoeuvre(st, rec), 1);
        EXPECT_EQ(rec.turnCode, 16);
        // The mask picks out bits 8 to 10. This exit sets 0x200 and the one in the next block
        // 0x400, so the two kinds can be told apart by flags as well as by turn code.
        EXPECT_EQ(rec.flags & 0x700, 0x200);
    }
    {
        Trip t;
        CRPMidSection* s = t.Section(0, true);
        CRPMidLink* f = t.Add(s, 1, 2, kMain);
        f->guide.nextFlag4 = 1;
        // The name is looked up in the district given here, 3, not in the link's own, so the table
        // entry below is keyed {3, 7}.
        f->guide.nextDistrict4 = 3;
        f->guide.nextName4 = 7;
        t.Add(s, 2, 2, kMain);
        t.Add(s, 99, 6, kMain);
        h.names[{3, 7}] = u"EXIT7";
        _RP_GPStep_t st = Step(s, 0, 1);
        _RP_GuideManeuver_t rec;
        ASSERT_EQ(h.BuildManoeuvre(st, rec), 1);
        EXPECT_EQ(rec.turnCode, 17);
        EXPECT_EQ(rec.flags & 0x700, 0x400);
        EXPECT_EQ(rec.destText[0], 0);
        // The exit's text goes into the part of destText that starts at unit 32; the part before
        // it stays empty, as the line above checks.
        EXPECT_EQ(Str(rec.destText + 32), u"EXIT7");
    }
    {
        // Onto a side carriageway (bit 23) from a main road: main/side 2 and
        // the default code 1.
        Trip t;
        CRPMidSection* s = t.Section(0, true);
        t.Add(s, 1, 6, kMain);
        // Bit 12 is left out on purpose: with bit 23 alone the link does not pass as a main road.
        t.Add(s, 2, 6, 1u << 23);
        t.Add(s, 99, 6, kMain);
        _RP_GPStep_t st = Step(s, 0, 1);
        _RP_GuideManeuver_t rec;
        ASSERT_EQ(h.BuildManoeuvre(st, rec), 1);
        EXPECT_EQ(rec.mainSide, 2);
        EXPECT_EQ(rec.turnCode, 1);
    }
}

TEST(GPHandlerManoeuvre, JunctionAndDirectionNamesStayShort) {
    struct Case {
        int cls;
        uint32_t attr;
        std::u16string a, b;
        std::u16string junction, direction;
    };
    // Two names are joined while they take at most nine units with the comma: 4 + 1 + 4 fits, 4 +
    // 1 + 5 does not. In both cases that are too long, the shorter name is the one kept. The
    // suffix is not counted, and the expressway link changes it only in the junction name.
    const Case cases[] = {
        // cls | attr | a | b | junction | direction
        {6, kMain, u"一二三四", u"五六七八九", u"一二三四入口", u"一二三四方向"},
        {6, kMain, u"一二三四", u"五六七八", u"一二三四,五六七八入口", u"一二三四,五六七八方向"},
        {0, (1u << 2) | kMain, u"一二三四", u"五六七八", u"一二三四,五六七八出口", u"一二三四,五六七八方向"},
        {6, kMain, u"一二三四五六七八九", u"甲", u"甲入口", u"甲方向"},
    };
    for (const Case& c : cases) {
        Trip t;
        CRPMidSection* s = t.Section(0, true);
        CRPMidLink* f = t.Add(s, 1, c.cls, c.attr);
        f->guide.has5 = f->guide.has6 = 1;
        // The stored numbers are one higher than the name indices: 201 and 202 lead to names 200
        // and 201.
        f->guide.kind5[0] = f->guide.kind6[0] = 201;
        f->guide.kind5[1] = f->guide.kind6[1] = 202;
        TestHandler h;
        h.names[{kDistrict, 200}] = c.a;
        h.names[{kDistrict, 201}] = c.b;
        _RP_GuideManeuver_t rec;
        _RP_GPStep_t st = Step(s, 0, 0);
        ASSERT_EQ(h.BuildManoeuvre(st, rec), 1);
        EXPECT_EQ(Str(rec.junctionName), c.junction);
        EXPECT_EQ(Str(rec.directionName), c.direction);
    }
}

// One section: ramp "无名路" -> S201 -> G101 -> a bridge -> a street, each
// link ending its step.
struct NamedTrip : Trip {
    TestHandler h;
    CRoute route;

    // A void method and not a constructor, because ASSERT_EQ returns from the function it stands
    // in. A failure here leaves Build but does not stop the test that called it.
    void Build() {
        CRPMidSection* s = Section(0, true);
        Add(s, 1, 3, 1u << 5);
        Add(s, 2, 3, kMain);
        Add(s, 3, 2, kMain);
        Add(s, 4, 6, kMain);
        Add(s, 5, 6, kMain);
        // The section copied the route's mode when it was appended, so this value reaches the
        // route only.
        mid.mode = 4;
        h.names[{kDistrict, 1}] = u"无名路";
        h.names[{kDistrict, 2}] = u"S201";
        h.names[{kDistrict, 3}] = u"G101";
        h.names[{kDistrict, 4}] = u"金桥";
        h.names[{kDistrict, 5}] = u"长安路";
        ASSERT_EQ(h.ConvertRoute(&mid, &route), 1);
    }
    CRouteStep* StepAt(int i) { return route.GetLeg(0)->GetStep(static_cast<uint32_t>(i)); }
};

TEST(GPHandlerConvert, StepsNamesAndRoadNameGuides) {
    NamedTrip t;
    t.Build();
    ASSERT_EQ(t.route.GetLegCount(), 1);
    EXPECT_EQ(t.route.GetCalcMode(), 4u);
    EXPECT_DOUBLE_EQ(t.route.GetLength(), 500);
    const CRouteLeg* leg = t.route.GetLeg(0);
    ASSERT_EQ(leg->GetStepCount(), 5);
    // The unnamed ramp borrows the name of the road after it, so the first two steps read the
    // same.
    const std::u16string expected[] = {u"省道201", u"省道201", u"国道101", u"金桥", u"长安路"};
    for (int i = 0; i < 5; ++i) {
        const CRouteStep* st = t.StepAt(i);
        ASSERT_EQ(st->GetLinkCount(), 1) << i;
        EXPECT_EQ(Str(st->GetLink(0)->name), expected[i]) << "step " << i;
        EXPECT_DOUBLE_EQ(st->GetAddDist(), 100.0 * i);
        EXPECT_EQ(st->stepNo, i);
        // Every step starts with the inserted road-name guide.
        const CGuideInfo* first = st->GetGuideInfo(0);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->kind(), kGuideRoadName);
        EXPECT_EQ(first->guideNo, 0);
        EXPECT_EQ(Str(first->data.roadName.name), expected[i]);
    }
    // S201 to G101: a road-name change; onto and off the bridge: none.
    ASSERT_EQ(t.StepAt(1)->GetGuideInfoCount(), 2);
    const CGuideInfo* change = t.StepAt(1)->GetGuideInfo(1);
    EXPECT_EQ(change->kind(), kGuideRoadName);
    // The change guide keeps the raw road number, while the link name and the inserted guide of
    // the next step show the converted form.
    EXPECT_EQ(Str(change->data.roadName.name), u"G101");
    EXPECT_EQ(change->guideNo, 1);
    EXPECT_EQ(t.StepAt(1)->GetGuideInfo(0)->data.roadName.distToNext, 100u);
    EXPECT_EQ(t.StepAt(2)->GetGuideInfoCount(), 1) << "onto the bridge: only the inserted guide";
    EXPECT_EQ(t.StepAt(3)->GetGuideInfoCount(), 1) << "off the bridge: only the inserted guide";
    // The destination step ends the leg.
    const CRouteStep* last = t.StepAt(4);
    ASSERT_EQ(last->GetGuideInfoCount(), 2);
    const CGuideInfo* dest = last->GetGuideInfo(1);
    EXPECT_TRUE(dest->kind() & kGuideManeuver);
    EXPECT_EQ(dest->data.maneuver.flags & kManeuverDest, kManeuverDest);
    EXPECT_EQ(dest->maneuverFlag, 1);
    // The last link of the leg has bit 1 set in addition to the 1 that an ordinary link carries.
    EXPECT_EQ(last->GetLink(0)->flags, 3u);
    EXPECT_EQ(t.StepAt(1)->GetLink(0)->flags, 1u);
    // Shapes in degrees; the turn list reads the steps.
    _NE_Pos_t p;
    ASSERT_EQ(last->GetLink(0)->GetShapePoint(1, p), 1);
    // The fifth link has index 4 and ends at 4000 + 1000 units, which is 0.05 degree.
    EXPECT_DOUBLE_EQ(p.x, 0.05);
    uint32_t items = 0;
    t.route.GetRouteInfoCount(items);
    // One more than the five steps.
    EXPECT_EQ(items, 6u);
}

TEST(GPHandlerConvert, RoadNumbersBecomeRoadKinds) {
    struct Case {
        std::u16string name;
        int cls;
        std::u16string expected;
    };
    // The class matters for G, which is converted at class 2 but not at class 3; S is converted at
    // both 3 and 6. Leading zeros stay, as in X003. Names ending in 辅道 or 主道 get 路 as their last
    // character.
    const Case cases[] = {{u"G205", 2, u"国道205"}, {u"G205", 3, u"G205"},         {u"S12", 3, u"省道12"},
                          {u"S12", 6, u"省道12"},   {u"X003", 6, u"县道003"},      {u"长安辅道", 6, u"长安辅路"},
                          {u"长安主道", 6, u"长安主路"}};
    for (const Case& c : cases) {
        Trip t;
        CRPMidSection* s = t.Section(0, true);
        t.Add(s, 1, c.cls, kMain);
        TestHandler h;
        h.names[{kDistrict, 1}] = c.name;
        CRoute route;
        ASSERT_EQ(h.ConvertRoute(&t.mid, &route), 1);
        EXPECT_EQ(Str(route.GetLeg(0)->GetStep(0)->GetLink(0)->name), c.expected);
    }
}

TEST(GPHandlerConvert, UnnamedRampTakesTheNextRoadsNameAcrossSections) {
    Trip t;
    CRPMidSection* s0 = t.Section(0, false);
    t.Add(s0, 1, 6, kMain);
    t.Add(s0, 2, 0, 1u << 5);  // ramp at the via point
    CRPMidSection* s1 = t.Section(1, true);
    // The search for a name has to pass this second unnamed ramp and the section border before it
    // reaches link 4, and both ramps must end up with that name.
    t.Add(s1, 3, 0, 1u << 5);
    t.Add(s1, 4, 0, (1u << 2) | kMain);
    TestHandler h;
    h.names[{kDistrict, 1}] = u"长安路";
    h.names[{kDistrict, 2}] = u"无名路";
    h.names[{kDistrict, 3}] = u"无名路";
    h.names[{kDistrict, 4}] = u"京港高速";
    CRoute route;
    ASSERT_EQ(h.ConvertRoute(&t.mid, &route), 1);
    ASSERT_EQ(route.GetLegCount(), 2);
    const CRouteLeg* leg0 = route.GetLeg(0);
    EXPECT_EQ(Str(leg0->GetStep(leg0->GetStepCount() - 1)->GetLink(0)->name), u"京港高速");
    EXPECT_EQ(Str(route.GetLeg(1)->GetStep(0)->GetLink(0)->name), u"京港高速");
    // The via point closes leg 0 with its own flag.
    const CRouteStep* via = leg0->GetStep(leg0->GetStepCount() - 1);
    const CGuideInfo* g = via->GetGuideInfo(via->GetGuideInfoCount() - 1);
    EXPECT_EQ(g->data.maneuver.flags & 0xF8, 0x10);
    EXPECT_DOUBLE_EQ(route.GetLeg(1)->GetStep(0)->GetAddDist(), 200) << "running distance goes on across legs";
}

TEST(GPHandlerConvert, NamedLinkTextIsCutToTheField) {
    Trip t;
    CRPMidSection* s = t.Section(0, true);
    CRPMidLink* f = t.Add(s, 1, 6, kMain);
    f->districtNo[0] = f->districtNo[1] = 1;
    CRPMidLink* l = t.Add(s, 2, 6, kMain);
    l->districtNo[0] = l->districtNo[1] = 8;
    l->areaIdx[0] = l->areaIdx[1] = 1;
    TestHandler h;
    h.areas[{kDistrict, 0}] = 10 | (11u << 16);
    // Belongs to the second link's area index 1. The entry is read under kDistrict, although the
    // link's district number is 8; that number only selects the province name.
    h.areas[{kDistrict, 1}] = 20 | (21u << 16);
    h.districts[8] = u"黑龙江省";
    h.names[{kDistrict, 20}] = std::u16string(15, u'市');
    h.names[{kDistrict, 21}] = std::u16string(15, u'区');
    _RP_GPStep_t st = Step(s, 0, 1);
    CGuideInfo g;
    h.BuildGuideInfo(st, g);
    ASSERT_TRUE(g.kind() & kGuideNamedLink);
    // The three parts make 4 + 15 + 15 = 34 units. The field holds 31 and a terminator, so the
    // last part loses three.
    std::u16string want = u"黑龙江省" + std::u16string(15, u'市') + std::u16string(12, u'区');
    EXPECT_EQ(Str(g.data.namedLink.name), want);
    EXPECT_EQ(want.size(), 31u);
}

TEST(GPHandlerConvert, MissingArguments) {
    TestHandler h;
    CRoute route;
    CRPMidRoute mid;
    EXPECT_EQ(h.ConvertRoute(nullptr, &route), 3);
    EXPECT_EQ(h.ConvertRoute(&mid, nullptr), 3);
    // An empty route is a success with no legs, so a result of 1 does not promise that a leg
    // exists.
    EXPECT_EQ(h.ConvertRoute(&mid, &route), 1);
    EXPECT_EQ(route.GetLegCount(), 0);
}

}  // namespace
}  // namespace navi
