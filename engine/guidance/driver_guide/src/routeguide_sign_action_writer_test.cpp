/*
 * Drives the sign writer along small built routes and checks which signs it makes, over which
 * stretch they show and what data they carry. The fixture builds the manoeuvre and sign windows
 * from one route and hands both to the writer, then repeats a fixed cycle: trim the windows,
 * remove finished actions, write, update distances. The tests read signs either from the list of
 * new actions a cycle returns or by kind from the writer's queue, which keeps holding them between
 * cycles. Route distances rise from cycle to cycle within a fixture. Two tests also fill a lane
 * record or work out remaining times by hand to compare with the writer's.
 */
#include "engine/guidance/driver_guide/src/routeguide_sign_action_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/guidance/driver_guide/src/routeguide_director.h"
#include "testsupport/route/RouteBuilder.h"

namespace {

using navi::CGuideInfo;
using navi::CRGSignAction;
using tamor_devkit::RouteBuilder;
using tamor_devkit::Text;

// Copies the bytes out because the sign records are plain byte arrays: a read through an int
// pointer would depend on their alignment and break the aliasing rules.
int32_t I32(const unsigned char* p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The sign writer on a route with both windows, driven cycle by cycle as
// the writer control drives it.
class SignWriter {
public:
    // Builds both windows from the route before Start receives them, and sets the configuration
    // and any settings words first so that they are in place when the writer starts. Without
    // `words` the writer keeps its own defaults. The last two arguments of Start mean a first
    // start and no simulation.
    explicit SignWriter(tamor_devkit::RoutePtr r, const int* words = nullptr) : route(std::move(r)) {
        man.Build(navi::kRGManoeuvreParams, route.get());
        sign.Build(navi::kRGSignParams, route.get());
        w.SetConfig(&config);
        if (words) w.SetVoiceSettings(words);
        w.Start(route.get(), &man, &sign, 1, 0);
    }

    // One cycle at route distance v; the new actions of this cycle.
    std::vector<CRGSignAction*> Cycle(int v) {
        // The fields not set here stay zero, so a cycle differs from the next in its route
        // distance alone.
        navi::_RG_Position_t pos{};
        pos.matched = 1;
        pos.routeDist = v;
        man.Trim(v);
        sign.Trim(v);
        // Must run before the snapshot below. Were a finished action freed after it, a new one
        // could land on the same address and be taken for an old one. It also means that a sign
        // hidden by this cycle's Write or UpdateDistances stays in the queue, and can still be
        // read, until the next cycle.
        w.RemoveFinished(&pos);
        std::vector<const navi::CRGAction*> before;
        for (int i = 0; i < w.GetActionQueue()->GetSize(); ++i) before.push_back(*w.GetActionQueue()->GetAt(i));
        w.Write(&pos);
        w.UpdateDistances(&pos);
        std::vector<CRGSignAction*> made;
        for (int i = 0; i < w.GetActionQueue()->GetSize(); ++i) {
            navi::CRGAction* a = *w.GetActionQueue()->GetAt(i);
            // An action counts as new when its address was not in the queue before Write. The cast
            // relies on this queue being filled by the sign writer alone.
            if (std::find(before.begin(), before.end(), a) == before.end())
                made.push_back(static_cast<CRGSignAction*>(a));
        }
        // The pointers still belong to the queue; a later cycle may remove the actions behind
        // them, so read them before driving on past the end of a sign.
        return made;
    }

    // Drives from `from` to `to` and returns per kind the targets of the
    // signs made, in order.
    std::vector<std::pair<int, int>> Made(int from, int to, int step = 10) {
        // Keeps kind and target as plain numbers, which stay valid after later cycles have removed
        // the signs. The end is inclusive: Made(0, 150) runs 16 cycles, at 0, 10 and so on up to
        // 150.
        std::vector<std::pair<int, int>> out;
        for (int v = from; v <= to; v += step)
            for (CRGSignAction* s : Cycle(v)) out.emplace_back(s->GetSignKind(), s->GetTargetDist());
        return out;
    }

    // Takes the earliest match in queue order, whatever its status, so a sign that was just hidden
    // is found too. Null when the queue holds none of that kind.
    CRGSignAction* First(int kind) {
        for (int i = 0; i < w.GetActionQueue()->GetSize(); ++i) {
            auto* s = static_cast<CRGSignAction*>(*w.GetActionQueue()->GetAt(i));
            if (s->GetSignKind() == kind) return s;
        }
        return nullptr;
    }

    // The order of these members matters: they are destroyed from last to first, so the writer
    // goes before the windows, the route and the configuration whose addresses it was given.
    navi::CRGConfig config;
    tamor_devkit::RoutePtr route;
    navi::CRGGuidePoints man, sign;
    navi::CRGSignActionWriter w;
};

int Count(const std::vector<std::pair<int, int>>& made, int kind) {
    int n = 0;
    for (const auto& m : made) n += m.first == kind;
    return n;
}

// A lane guide with three lanes at the end of the current step's link i.
RouteBuilder& Lanes(RouteBuilder& b, int link) {
    // Returns the builder, so that the caller can chain the next link onto the same step right
    // behind the lane point.
    return b.Guide(navi::kGuideLane, link, 0, [](CGuideInfo& g) {
        g.data.lane.laneCount = 3;
        g.data.lane.laneBitsLow = 0x124;
        g.data.lane.laneTurn = 1;
    });
}

TEST(SignWriter, RoadNamesAndTheUnnamedRoad) {
    // The route takes the name of the step's first link.
    for (const char* name : {"", "长安街"}) {
        // An empty name is passed as a null pointer, which builds a step without a name; the sign
        // must then carry the fixed text for an unnamed road.
        SignWriter s(RouteBuilder()
                         .Step(*name ? name : nullptr)
                         .Link({{500, 0}})
                         .Guide(navi::kGuideRoadName, 0, 0, [](CGuideInfo& g) { g.data.roadName.distToNext = 300; })
                         .Build());
        s.Cycle(0);
        CRGSignAction* r = s.First(navi::kRGSignRoadName);
        ASSERT_NE(nullptr, r) << name;
        EXPECT_EQ(*name ? u"长安街" : u"无名路", Text(r->roadName));
        EXPECT_EQ(1, r->GetStatus()) << "shown from the start";
        s.Made(10, 290);
        EXPECT_EQ(2, r->GetStatus());
        // The stretch is the 300 m of distToNext, not the 500 m of the link. At 290 the sign is
        // still being updated; the cycle at 300 hides it, and it can be checked here because
        // removal comes at the start of the following cycle.
        s.Cycle(300);
        EXPECT_EQ(3, r->GetStatus()) << "hidden at the end of its stretch";
    }
}

// Lane points at the end of 200 m of ordinary road and `gap` after it.
TEST(SignWriter, LanePointsCloseBehindEachOther) {
    // gap to the second lane point, lane signs made, target of the last
    const struct {
        int gap;
        int signs;
        int target;
    } cases[] = {{20, 0, 0}, {40, 1, 240}, {60, 2, 260}};
    // The first point lies at 200 m, the second at 200 plus the gap. At 20 m neither gets a sign;
    // at 40 m the first is dropped and the one sign aims at 240; at 60 m both get theirs, the
    // later one aiming at 260.
    for (const auto& c : cases) {
        RouteBuilder b;
        b.Step("A").Link({{200, 0}}).Length(200).Class(4);
        Lanes(b, 0).Link({{static_cast<double>(c.gap), 0}}).Length(c.gap).Class(4);
        Lanes(b, 1).Link({{500, 0}}).Length(500).Class(4);
        SignWriter s(b.Build());
        // Stops at 150 m, short of the first lane point, so the count covers signs made while both
        // points are still ahead.
        const auto made = s.Made(0, 150);
        EXPECT_EQ(c.signs, Count(made, navi::kRGSignLanes)) << "gap " << c.gap;
        if (c.signs) {
            int last = 0;
            for (const auto& m : made)
                if (m.first == navi::kRGSignLanes) last = m.second;
            EXPECT_EQ(c.target, last) << "gap " << c.gap;
        }
    }
}

// The lane points lie at 500 m and 560 m. A gap of 60 m is enough for two signs on class 4, as the
// test above shows, so the first point keeps its sign there; when the 60 m link between them is
// class 1, the same gap is too short and the first point gets none.
TEST(SignWriter, LaneLookAheadByTheNextPointsRoadClass) {
    // road class of the link the second lane point lies on, lane signs for the first point
    const struct {
        int cls;
        uint32_t attr;
        int firstSigns;
    } cases[] = {{1, 0, 0}, {4, 0, 1}};
    for (const auto& c : cases) {
        RouteBuilder b;
        b.Step("A").Link({{500, 0}}).Length(500).Class(4);
        Lanes(b, 0).Link({{60, 0}}).Length(60).Class(c.cls).Attr(c.attr);
        Lanes(b, 1).Link({{500, 0}}).Length(500).Class(4);
        SignWriter s(b.Build());
        int first = 0;
        // Counts by target 500, so that a sign made for the second point at 560 m does not hide a
        // missing first one.
        for (const auto& m : s.Made(0, 100)) first += m.first == navi::kRGSignLanes && m.second == 500;
        EXPECT_EQ(c.firstSigns, first) << "class " << c.cls;
    }
}

TEST(SignWriter, ALanePointNearTheStartStartsAtZero) {
    RouteBuilder b;
    b.Step("A").Link({{200, 0}}).Length(200).Class(4);
    Lanes(b, 0).Link({{500, 0}}).Length(500).Class(4);
    SignWriter s(b.Build());
    s.Cycle(0);
    CRGSignAction* l = s.First(navi::kRGSignLanes);
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(0, l->GetStartDist());
    EXPECT_EQ(200, l->GetTargetDist());
    EXPECT_EQ(3, I32(l->laneRecord + 352));
    // Bytes 356 and 364 lie beyond the part RGFillLaneRecord fills, so these two distances come
    // from the writer. Both are 200 with the vehicle at 0 and the point at 200.
    EXPECT_EQ(200, I32(l->laneRecord + 356));
    EXPECT_EQ(200, I32(l->laneRecord + 364));
    s.Cycle(50);
    // The remaining distance follows the vehicle on the same sign: 200 - 50 = 150.
    EXPECT_EQ(150, l->GetLaneRemain());
}

// The lane record of hand-made lane points.
TEST(SignWriter, LaneRecordsKeepEightLanes) {
    // One lane entry is 11 flags of 4 bytes, hence 44 bytes. Eight entries fill 352 bytes, which
    // is why the lane count is read at byte 352.
    auto flags = [](const unsigned char* rec, int entry) {
        std::vector<int> f;
        for (int k = 0; k < 11; ++k) f.push_back(I32(rec + 44 * entry + 4 * k));
        return f;
    };
    // Nine lanes are one more than a record keeps, so the lane mode decides which end is cut.
    // Arrow masks count from the other side than display positions: with nine lanes, position p is
    // bit 8 - p, so 0x1FF covers all nine and 0x001 the last.
    navi::CRGGuidePoint p;
    p.rec.laneCount = 9;
    p.rec.laneValueA = 1;
    p.rec.laneValueB = 0;
    p.rec.arrowCount = 2;
    // Arrow 1 on every lane, arrow 3 on display position 8 (bit 0).
    p.rec.arrows[0] = {0x1FF, 0, 1};
    p.rec.arrows[1] = {0x001, 0, 3};
    // lane mode, first entry's flags, last entry's flags
    const struct {
        int mode;
        std::vector<int> first;
        std::vector<int> last;
    } cases[] = {
        // positions 1 to 8: the first kept lane (at the cut) has no arrows
        {3, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0}},
        // positions 0 to 7: the eighth has none; position 0 is below value A
        {1, {1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // another mode keeps 0 to 7 as well
        {9, {1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    // Modes 1 and 9 cut the same lane and differ in a single flag of the first entry, number 4: it
    // is set in mode 1, where position 0 lies below value A of 1, and stays 0 in mode 9.
    for (const auto& c : cases) {
        // A fresh zeroed record for each mode, so flags left from the mode before cannot make a
        // check pass.
        unsigned char rec[navi::kRGLaneRecordBytes] = {};
        p.rec.laneMode = c.mode;
        navi::RGFillLaneRecord(p, rec);
        EXPECT_EQ(8, I32(rec + 352)) << "mode " << c.mode;
        EXPECT_EQ(c.first, flags(rec, 0)) << "mode " << c.mode;
        EXPECT_EQ(c.last, flags(rec, 7)) << "mode " << c.mode;
    }
    // Three lanes, nothing cut: a lane without arrows is plain.
    p.rec.laneCount = 3;
    p.rec.laneValueA = 0;
    p.rec.laneValueB = 1;
    p.rec.arrowCount = 1;
    // With three lanes, position p is bit 2 - p: 0x6 sets bits 1 and 2 and so gives the arrow to
    // positions 1 and 0. Position 2 is left without one, which is the entry checked last.
    p.rec.arrows[0] = {0x6, 0, 7};
    p.rec.laneMode = 7;
    unsigned char rec[navi::kRGLaneRecordBytes] = {};
    navi::RGFillLaneRecord(p, rec);
    EXPECT_EQ(3, I32(rec + 352));
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0}), flags(rec, 0));
    EXPECT_EQ((std::vector<int>{1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}), flags(rec, 2)) << "plain, among the last B";
}

// The same side point is placed on roads of three classes, and class 0 alone yields a sign. Side 1
// must come out as sub-kind 2.
TEST(SignWriter, MergeSignsOnlyOnHighways) {
    for (int cls : {0, 1, 4}) {
        SignWriter s(RouteBuilder()
                         .Step("A")
                         .Link({{1000, 0}})
                         .Length(1000)
                         .Class(cls)
                         .Link({{1000, 0}})
                         .Length(1000)
                         .Class(cls)
                         .Guide(navi::kGuideSidePoint, 1, 0, [](CGuideInfo& g) { g.data.sidePoint.side = 1; })
                         .Build());
        const auto made = s.Made(0, 100);
        EXPECT_EQ(cls == 0 ? 1 : 0, Count(made, navi::kRGSignMerge)) << "class " << cls;
        // The EXPECT above does not stop the test on failure, so the sign is looked up before it
        // is used.
        if (cls == 0 && s.First(navi::kRGSignMerge)) {
            EXPECT_EQ(2, s.First(navi::kRGSignMerge)->mergeSubKind);
        }
    }
}

TEST(SignWriter, CamerasOfValueZeroAreSkippedAndTheSearchMovesOn) {
    auto camera = [](int subtype, int speed) {
        // Captures by value because the returned function runs after camera() has ended and its
        // parameters are gone.
        return [=](CGuideInfo& g) {
            g.data.pointSpeed.subtype = subtype;
            g.data.pointSpeed.speed = speed;
            g.data.pointSpeed.offset = 0;
        };
    };
    SignWriter s(RouteBuilder()
                     .Step("A")
                     .Link({{1000, 0}})
                     .Length(1000)
                     .Class(4)
                     .Guide(navi::kGuidePointSpeed, 0, 0, camera(1, 0))
                     .Link({{1000, 0}})
                     .Length(1000)
                     .Class(4)
                     .Guide(navi::kGuidePointSpeed, 1, 0, camera(1, 80))
                     .Build());
    const auto made = s.Made(0, 100);
    // The first camera has speed 0 and must neither give a sign nor block the kind: the second one
    // has to be found within the same first 100 m.
    ASSERT_EQ(1, Count(made, navi::kRGSignCamera));
    CRGSignAction* c = s.First(navi::kRGSignCamera);
    EXPECT_EQ(1000, c->GetTargetDist());
    // The second camera sits at the start of the second link, at 1000 m. Its sign is due 300 m
    // before that plus the 40 m lead, so from 660 m, although it is already made in the first 100
    // m.
    EXPECT_EQ(1000 - 300 - 40, c->GetStartDist());
    EXPECT_EQ(1, c->cameraFlag);
    EXPECT_EQ(80, c->cameraValue);
}

TEST(SignWriter, ViaPointTextsByTheNumberOfLegs) {
    // legs, leg of the via point, icon code, text
    const struct {
        int legs;
        int leg;
        int icon;
        const char16_t* text;
    } cases[] = {{3, 1, 26, u"途经点2"}, {3, 0, 25, u"途经点1"}, {2, 0, 25, u"途经点"}};
    // Each leg ends in a destination manoeuvre, and those before the last leg are via points.
    // Three legs have two via points, which are numbered; two legs have one, whose text carries no
    // number. Icon 25 serves both the first of two and the single one, so the text is what tells
    // them apart.
    for (const auto& c : cases) {
        RouteBuilder b;
        for (int l = 0; l < c.legs; ++l)
            b.Leg().Step("R").Link({{300, 0}}).Length(300).Class(4).Maneuver(1, navi::kManeuverDest);
        SignWriter s(b.Build());
        bool found = false;
        for (int v = 0; v <= 900 && !found; v += 10) {
            for (CRGSignAction* a : s.Cycle(v)) {
                if (a->GetSignKind() != navi::kRGSignSimpleMap || a->iconCode != c.icon) continue;
                EXPECT_EQ(std::u16string(c.text), Text(a->text)) << c.legs << " legs";
                found = true;
            }
        }
        // Without this check a route that never gave the icon would pass, since the text
        // comparison inside the loop would simply not run.
        EXPECT_TRUE(found) << c.legs << " legs, icon " << c.icon;
    }
}

TEST(SignWriter, ARoundaboutGivesTwoSimpleMaps) {
    SignWriter s(
        RouteBuilder()
            .Step("A")
            .Link({{300, 0}})
            .Length(300)
            .Class(4)
            .Maneuver(14, navi::kManeuverTurn, -1, -1, [](CGuideInfo& g) { g.data.maneuver.virtualLinkLen = 40; })
            .Step("Ring")
            .Link({{20, 20}})
            .Length(40)
            .Step("Out")
            .Link({{0, 300}})
            .Length(300)
            .Build());
    // Both signs have to come out of a single cycle at distance 0, in this order: the way into the
    // ring, then the way out.
    std::vector<CRGSignAction*> maps;
    for (CRGSignAction* a : s.Cycle(0))
        if (a->GetSignKind() == navi::kRGSignSimpleMap) maps.push_back(a);
    // Stops the test here, as the lines below index both entries.
    ASSERT_EQ(2, maps.size());
    EXPECT_EQ(9, maps[0]->iconCode);
    EXPECT_EQ(10, maps[1]->iconCode);
    EXPECT_EQ(maps[0]->GetTargetDist(), maps[1]->GetStartDist());
    // The second map takes over where the first ends and runs on for the 40 m given as
    // virtualLinkLen.
    EXPECT_EQ(maps[0]->GetTargetDist() + 40, maps[1]->GetTargetDist());
    EXPECT_EQ(-40, maps[1]->GetHideDist());
}

// Two steps of 1,000 m east then north, with these times.
auto TwoSteps(double first, double second) {
    auto route = RouteBuilder()
                     .Step("A")
                     .Link({{1000, 0}})
                     .Length(1000)
                     .Class(4)
                     .Maneuver(3)
                     .Step("B")
                     .Link({{0, 1000}})
                     .Length(1000)
                     .Class(4)
                     .Maneuver(1, navi::kManeuverDest)
                     .Build();
    // The times are written into the finished route, so a test can give values that are out of
    // range or not a number.
    route->GetLeg(0)->GetStep(0)->duration = first;
    route->GetLeg(0)->GetStep(1)->duration = second;
    return route;
}

TEST(SignWriter, TheRemainingRouteOnceWithItsTimeInProportion) {
    SignWriter s(TwoSteps(100, 60));
    // route distance, remaining metres, remaining seconds
    const int rows[][3] = {{0, 2000, 160}, {250, 1750, 135}, {990, 1010, 61}, {1500, 500, 30}};
    int made = 0;
    for (const auto& r : rows) {
        for (CRGSignAction* a : s.Cycle(r[0])) made += a->GetSignKind() == navi::kRGSignRemainRoute;
        CRGSignAction* rest = s.First(navi::kRGSignRemainRoute);
        ASSERT_NE(nullptr, rest);
        EXPECT_EQ(r[1], rest->remainRoute[0]) << r[0];
        EXPECT_EQ(r[2], rest->remainRoute[1]) << r[0];
    }
    // One sign over four cycles: it stays in the queue and its two values are refreshed in place.
    EXPECT_EQ(1, made);
}

// A damaged route's step times (beyond the int range, not a number) are
// cut to the int range, not converted unchecked, ahead of the vehicle and
// around it, and so is their sum.
TEST(SignWriter, TheRemainingTimeOfADamagedRouteIsCutToTheIntRange) {
    const struct {
        double first, second;
        int at;  // route distance
        int seconds;
    } cases[] = {
        {4.4e12, 60, 0, INT32_MAX},        // a step ahead
        {4.4e12, 60, 500, INT32_MAX},      // its share around the vehicle
        {std::nan(""), 60, 0, 60},         // no number: nothing
        {-4.4e12, 60, 0, INT32_MIN + 60},  // below the range
        {2.0e9, 2.0e9, 0, INT32_MAX},      // two whole steps past it together
    };
    // The range is applied to each step before adding, and again to the sum. The fourth case shows
    // the first: -4.4e12 becomes INT32_MIN and the next step's 60 is added to that. The last shows
    // the second: 2.0e9 fits an int, but two of them make 4.0e9. At 500 m half of 4.4e12 is still
    // far past the range.
    for (const auto& c : cases) {
        SignWriter s(TwoSteps(c.first, c.second));
        s.Cycle(c.at);
        CRGSignAction* rest = s.First(navi::kRGSignRemainRoute);
        ASSERT_NE(nullptr, rest) << c.first;
        EXPECT_EQ(c.seconds, rest->remainRoute[1]) << c.first << " at " << c.at;
    }
}

// The remaining time at every few metres of a route of uneven steps (one of
// no length), against the rule worked step by step: a step passed adds
// nothing, the step around the vehicle its share, a step ahead its whole
// seconds. Also on a route whose step spans fall back somewhere.
TEST(SignWriter, TheRemainingTimeFollowsTheRuleAlongTheWholeRoute) {
    for (bool inOrder : {true, false}) {
        SCOPED_TRACE(inOrder ? "spans in route order" : "a span falling back");
        auto route = RouteBuilder()
                         .Step("A")
                         .Link({{300.6, 0}})
                         .Maneuver(3)
                         .Step("B")
                         .Link({{0, 0}})
                         .Length(0)
                         .Maneuver(3)
                         .Step("C")
                         .Link({{0, 450.3}})
                         .Maneuver(5)
                         .Step("D")
                         .Link({{120.2, 0}})
                         .Maneuver(3)
                         .Step("E")
                         .Link({{0, 700.9}})
                         .Maneuver(1, navi::kManeuverDest)
                         .Build();
        const double seconds[] = {30.7, 5.0, 44.2, 12.9, 70.5};
        std::vector<navi::CRouteStep*> steps;
        for (int i = 0; i < 5; ++i) {
            steps.push_back(route->GetLeg(0)->GetStep(i));
            steps.back()->duration = seconds[i];
        }
        // Moves D from about 750 m back to about 550 m, while C still runs to 750. Between 550 and
        // 670 both steps then contain the vehicle and both add a share, so a sum that stops at the
        // first step found would come out wrong.
        if (!inOrder) steps[3]->addDist -= 200;  // D starts inside C
        // Start and length are cut to whole metres and each step's time to whole seconds before
        // adding. At 7 m: A has 293 of 300 m left, 29.98 s, which counts as 29; with 5, 44, 12 and
        // 70 for the steps ahead the sum is 160.
        auto expected = [&](int v) {
            int t = 0;
            for (const navi::CRouteStep* st : steps) {
                const int start = static_cast<int>(st->addDist), length = static_cast<int>(st->length);
                // This also keeps the division below from meeting a length of 0. Step B starts and
                // ends at 300: before that it counts as a step ahead with its whole 5 s, and from
                // 300 on it is passed.
                if (start + length <= v) continue;
                if (start > v)
                    t += static_cast<int>(st->duration);
                else
                    t += static_cast<int>(static_cast<double>(start + length - v) * 100.0 * st->duration / length /
                                          100.0);
            }
            return t;
        };
        // The fixture takes over the route, but the route object itself does not move, so the step
        // pointers used by `expected` stay valid as long as the fixture lives.
        SignWriter s(std::move(route));
        for (int v = 0; v < 1570; v += 7) {
            s.Cycle(v);
            CRGSignAction* rest = s.First(navi::kRGSignRemainRoute);
            ASSERT_NE(nullptr, rest) << v;
            EXPECT_EQ(expected(v), rest->remainRoute[1]) << v;
        }
    }
}

TEST(SignWriter, ASignWhoseStartLiesBehindShowsAtTheFirstUpdate) {
    SignWriter s(RouteBuilder()
                     .Step("A")
                     .Link({{500, 0}})
                     .Length(500)
                     .Class(4)
                     .Link({{1000, 0}})
                     .Length(1000)
                     .Class(4)
                     .Guide(navi::kGuidePointSubtype, 1, 0, [](CGuideInfo& g) { g.data.pointSubtype.subtype = 6; })
                     .Build());
    int created = 0;
    // The slope at 500 m is due from 360 m (100 m and the 40 m lead).
    for (CRGSignAction* a : s.Cycle(400)) {
        if (a->GetSignKind() != navi::kRGSignSlope) continue;
        ++created;
        EXPECT_EQ(360, a->GetStartDist());
        // The sign is made and shown within the same cycle, because UpdateDistances runs right
        // after Write and finds the vehicle at 400, already past the start at 360.
        EXPECT_EQ(1, a->GetStatus());
    }
    EXPECT_EQ(1, created);
}

// One point per switchable kind; each settings word removes its kind only.
TEST(SignWriter, EachSettingsWordSwitchesItsKindOff) {
    // Eleven points, each on its own 300 m link behind a 100 m lead-in, keep the signs apart. The
    // road is class 0 throughout, as a merge sign needs it. The whole route is 3700 m long, so the
    // drive to 3800 m passes each point.
    auto build = [] {
        RouteBuilder b;
        b.Step("A").Link({{100, 0}}).Length(100).Class(0);
        auto special = [](int t) { return [=](CGuideInfo& g) { g.data.pointSubtype.subtype = t; }; };
        auto at = [&](uint32_t kind, RouteBuilder::GuideFill fill) {
            b.Link({{300, 0}}).Length(300).Class(0).Guide(kind, -1, 0, std::move(fill));
        };
        at(navi::kGuideSidePoint, [](CGuideInfo& g) { g.data.sidePoint.side = 0; });
        at(navi::kGuideLane, [](CGuideInfo& g) {
            g.data.lane.laneCount = 2;
            g.data.lane.laneBitsLow = 0x88;
            g.data.lane.laneTurn = 1;
        });
        at(navi::kGuideSpecialAttr, [](CGuideInfo& g) { g.data.specialAttr.attr = 0x8000; });
        at(navi::kGuidePointSubtype, special(23));
        at(navi::kGuidePointSubtype, special(26));
        at(navi::kGuidePointSubtype, special(1));
        at(navi::kGuidePointSubtype, special(6));
        at(navi::kGuidePointSubtype, special(14));
        at(navi::kGuidePointSubtype, special(28));
        at(navi::kGuidePointSpeed, [](CGuideInfo& g) {
            g.data.pointSpeed.subtype = 1;
            g.data.pointSpeed.speed = 100;
        });
        // This camera sets no speed and still has to give a sign, unlike a subtype 1 camera of
        // value 0.
        at(navi::kGuidePointSpeed, [](CGuideInfo& g) { g.data.pointSpeed.subtype = 2; });
        b.Link({{300, 0}}).Length(300).Class(0);
        return b.Build();
    };
    auto signs = [&](int word) {
        // With -1 all words stay 0 and no kind is switched off; otherwise a single word is set to
        // 1.
        int words[navi::kRGVoiceSettingWords] = {};
        if (word >= 0) words[word] = 1;
        SignWriter s(build(), words);
        // Kinds run from 1 to 13 and serve directly as index, so entry 0 stays unused.
        std::vector<int> kinds(14, 0);
        for (const auto& m : s.Made(0, 3800, 20)) ++kinds[m.first];
        return kinds;
    };
    const std::vector<int> all = signs(-1);
    for (int k : {3, 4, 5, 6, 7, 8, 9, 10, 11}) EXPECT_EQ(1, all[k]) << "kind " << k;
    EXPECT_EQ(2, all[12]) << "both cameras";
    // word, kind it switches off, signs of that kind left
    const int rows[][3] = {{18, 3, 0}, {19, 4, 0},  {29, 5, 0},  {30, 6, 0},  {26, 7, 0}, {22, 8, 0},
                           {23, 9, 0}, {24, 10, 0}, {25, 11, 0}, {20, 12, 1}, {21, 12, 1}};
    // The camera kind has two words, 20 and 21, each removing one of the two cameras, which is why
    // one sign is left in those rows.
    for (const auto& r : rows) {
        std::vector<int> kinds = signs(r[0]);
        EXPECT_EQ(r[2], kinds[r[1]]) << "word " << r[0];
        // Puts the switched kind's count back to its full value, so that comparing the whole list
        // fails if the word touched another kind.
        kinds[r[1]] = all[r[1]];
        EXPECT_EQ(all, kinds) << "word " << r[0] << " leaves the other kinds";
    }
}

TEST(SignWriter, TheSimpleMapRecordOfATwoTurnRoute) {
    std::vector<tamor_devkit::Move> wiggle;
    // The 150 moves go 2 m east and 1 m alternately south and north, so the line ends 300 m due
    // east of its start. That is more positions than the 100 a record can hold.
    for (int i = 0; i < 150; ++i) wiggle.push_back({2, i % 2 ? 1.0 : -1.0});
    SignWriter s(RouteBuilder()
                     .Step("A")
                     .Link(wiggle)
                     .Class(4)
                     .Maneuver(3)
                     .Step("B")
                     .Link({{0, 30}, {0, 30}, {0, 30}})
                     .Class(4)
                     .Maneuver(7)
                     .Step("C")
                     .Link({{-200, 0}})
                     .Class(4)
                     .Build());
    std::vector<CRGSignAction*> maps;
    // Ends as soon as both maps are there. The first turn comes after about 335 m of the zigzag
    // line and the second 90 m later, so 400 m still lies before the second turn.
    for (int v = 0; v <= 400 && maps.size() < 2; v += 10)
        for (CRGSignAction* a : s.Cycle(v))
            if (a->GetSignKind() == navi::kRGSignSimpleMap) maps.push_back(a);
    ASSERT_EQ(2, maps.size());
    // first turn: east, then north; second: north, then west
    const double bearings[] = {0, 270};
    for (int i = 0; i < 2; ++i) {
        const int n = I32(maps[i]->simpleMap + navi::kRGSimpleMapCountAt);
        EXPECT_GT(n, 3) << i;
        EXPECT_LE(n, 100) << i;
        double bearing = 0;
        // Copied rather than read in place: byte 1604 is not a multiple of 8, so a double there is
        // not aligned. Its 8 bytes end exactly at the record's 1,612.
        std::memcpy(&bearing, maps[i]->simpleMap + navi::kRGSimpleMapBearingAt, sizeof bearing);
        EXPECT_NEAR(bearings[i], bearing, 1.0) << i;
    }
    // After the second turn the line runs 50 m west: its last position lies
    // about 50 m west of the turn.
    const int n = I32(maps[1]->simpleMap + navi::kRGSimpleMapCountAt);
    double x0, xn;
    // A position takes 16 bytes with x first, and 100 of them reach up to the count at byte 1600.
    // The last two positions are compared, so a line that ends running west has the smaller x at
    // the end.
    std::memcpy(&xn, maps[1]->simpleMap + 16 * (n - 1), sizeof xn);
    std::memcpy(&x0, maps[1]->simpleMap + 16 * (n - 2), sizeof x0);
    EXPECT_LT(xn, x0);
}

}  // namespace
