/*
 * Checks the queue, distance and naming rules of the base action writer, then the control that
 * runs the speak, view and sign writers together. The writer tests call one method at a time on
 * small built routes or on hand-made points, mostly with tables whose rows sit on both sides of a
 * limit or give two rules a chance to apply. The control test fills the writers' queues directly,
 * so that it checks the collecting and not the creation of actions. The integer results follow one
 * pattern: 1 for success, 2 when there is nothing to deliver, 4 for bad arguments.
 */
#include "engine/guidance/driver_guide/src/routeguide_action_writer.h"

#include <gtest/gtest.h>

#include "engine/guidance/driver_guide/src/routeguide_action_writer_control.h"
#include "engine/guidance/driver_guide/src/routeguide_director.h"
#include "testsupport/route/RouteBuilder.h"

namespace {

using navi::CRGAction;
using navi::CRGActionWriter;
using navi::CRGGuidePoint;
using tamor_devkit::RouteBuilder;
using tamor_devkit::Text;

// A point of the route whose incoming link is (0, step, 0).
CRGGuidePoint PointAt(const navi::CRoute& route, int step, int position, int extent = 0) {
    CRGGuidePoint p;
    p.route = &route;
    p.valid = 1;
    p.rec.position = position;
    p.rec.extent = extent;
    // The incoming link ties the point to a road class, so the step number alone decides which
    // class-dependent limits apply.
    p.rec.inLink = tamor_devkit::LinkAt(route, 0, step, 0);
    return p;
}

// One step per road class: highway main road, other highway, urban
// expressway main road, other urban expressway, ordinary road.
tamor_devkit::RoutePtr ClassRoute() {
    // The order of the steps matters, because the case tables refer to them by index. Steps 0 and
    // 1 share class 0 and differ only in attribute 0x20, steps 2 and 3 share class 1 and differ
    // only in 0x40, and step 4 is the ordinary road.
    return RouteBuilder()
        .Step("HW")
        .Link({{100, 0}})
        .Class(0)
        .Step("HW ramp")
        .Link({{100, 0}})
        .Class(0)
        .Attr(0x20)
        .Step("EX")
        .Link({{100, 0}})
        .Class(1)
        .Step("EX ramp")
        .Link({{100, 0}})
        .Class(1)
        .Attr(0x40)
        .Step("OT")
        .Link({{100, 0}})
        .Class(4)
        .Build();
}

// The two lower limits include their own value and the two upper ones do not. On the ordinary road
// a gap of 50 is still class 6 and 51 is class 5, 300 is class 5 and 301 is class 3, while 699 is
// class 3 and 700 already class 2, and 10000 is already class 1.
TEST(ActionWriter, GapClassesAroundTheThresholds) {
    navi::CRGConfig config;
    CRGActionWriter w;
    w.SetConfig(&config);
    auto route = ClassRoute();
    // next point's step (road class), gap, class; thresholds from the
    // configuration: near, close, far, very far
    const struct {
        int step;
        int gap;
        int cls;
    } cases[] = {
        {4, 301, 3},   {4, 300, 5},  {4, 51, 5},   {4, 50, 6},  {4, 699, 3},   {4, 700, 2},   {4, 9999, 2},
        {4, 10000, 1}, {0, 1000, 5}, {0, 1001, 3}, {0, 100, 6}, {0, 35000, 1}, {1, 500, 5},   {1, 501, 3},
        {2, 500, 5},   {2, 1999, 3}, {2, 2000, 2}, {3, 50, 6},  {3, 80, 5},    {3, 20000, 1},
    };
    for (const auto& c : cases) {
        CRGGuidePoint here = PointAt(*route, 0, 1000, 40);
        // The gap runs from the end of the current point, 1000 + 40, not from its position. For a
        // gap of 300 the next point lies at 1340; measured from 1000 that would be 340 and fall
        // into class 3 instead of 5.
        CRGGuidePoint next = PointAt(*route, c.step, 1000 + 40 + c.gap);
        EXPECT_EQ(c.cls, w.GetGapClass(here, &next)) << "step " << c.step << " gap " << c.gap;
    }
    // Without a next point there is no gap to classify, and the result is 0, a value that no row
    // of the table yields.
    EXPECT_EQ(0, w.GetGapClass(PointAt(*route, 0, 0), nullptr));
}

CRGAction* NewAction(int target) {
    CRGAction* a = NNew(navi::CRGSpeakAction, 1);
    a->SetTargetDist(target);
    return a;
}

// The queue is sorted by target distance, and an equal target goes behind those already there.
// Inserting 100, 200, 100 and 50 gives a, then a b, then a c b, then d a c b.
TEST(ActionWriter, InsertActionKeepsTargetOrderAndInsertionOrderOnTies) {
    CRGActionWriter w;
    CRGAction* a = NewAction(100);
    CRGAction* b = NewAction(200);
    CRGAction* c = NewAction(100);
    CRGAction* d = NewAction(50);
    EXPECT_EQ(1, w.InsertAction(a, 0));
    EXPECT_EQ(1, w.InsertAction(b, 1));
    EXPECT_EQ(1, w.InsertAction(c, 0));
    EXPECT_EQ(1, w.InsertAction(d, 1));
    const CRGAction* expected[] = {d, a, c, b};
    ASSERT_EQ(4, w.GetActionQueue()->GetSize());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(expected[i], *w.GetActionQueue()->GetAt(i)) << i;
    // The second argument of InsertAction selects which of the two last targets is recorded. With
    // 1 the targets were 200 and then 50, and 50 remains, so it is the latest insertion that
    // counts and not the largest target.
    EXPECT_EQ(100, w.GetLastTargetA());
    EXPECT_EQ(50, w.GetLastTargetB());
    EXPECT_EQ(4, w.InsertAction(nullptr, 0));
}

// Only status 3, hidden, makes an action removable. It then goes when its target lies behind the
// position, or at once when the position is not matched to the route.
TEST(ActionWriter, RemoveFinishedDropsHiddenActionsBehindOrUnmatched) {
    CRGActionWriter w;
    // target, status
    const int actions[][2] = {{100, 3}, {300, 3}, {200, 2}};
    for (const auto& a : actions) {
        CRGAction* x = NewAction(a[0]);
        x->SetStatus(a[1]);
        w.InsertAction(x, 0);
    }
    navi::_RG_Position_t pos{};
    pos.matched = 1;
    pos.routeDist = 150;
    // At 150 the hidden action at 100 is behind and goes, and the hidden one at 300 stays. The
    // action at 200 has status 2 and sorts first in what is left.
    w.RemoveFinished(&pos);
    ASSERT_EQ(2, w.GetActionQueue()->GetSize()) << "the hidden action still ahead stays";
    EXPECT_EQ(200, (*w.GetActionQueue()->GetAt(0))->GetTargetDist());
    pos.matched = 0;
    // Without a match the hidden action at 300 goes although it is still ahead, and the one with
    // status 2 stays.
    w.RemoveFinished(&pos);
    ASSERT_EQ(1, w.GetActionQueue()->GetSize());
    EXPECT_EQ(2, (*w.GetActionQueue()->GetAt(0))->GetStatus());
    EXPECT_EQ(1, w.HideAll());
    EXPECT_EQ(3, (*w.GetActionQueue()->GetAt(0))->GetStatus());
}

// A turn from "In Road" onto the links described, then the destination.
tamor_devkit::RoutePtr RoadNameRoute(const char* outName, uint32_t outAttr, const char* nextName, uint32_t nextAttr) {
    return RouteBuilder()
        .Step("In Road")
        .Link({{200, 0}})
        .Maneuver(3)
        .Step(outName)
        .Link({{0, 100}})
        .Attr(outAttr)
        .Step(nextName)
        .Link({{0, 100}})
        .Attr(nextAttr)
        .Maneuver(1, navi::kManeuverDest)
        .Build();
}

// A name on the out link wins over anything further on. The literal 无名路 means "unnamed road" and
// yields no name, yet it also keeps the search from going on to the next link. The last two rows
// differ only in attribute 0x8 of the out link, and only the row that has it gets the incoming
// road's name with 辅路, "side road", added.
TEST(ActionWriter, PointRoadName) {
    // out link name and attribute, following link name and attribute, name
    const struct {
        const char* outName;
        uint32_t outAttr;
        const char* nextName;
        uint32_t nextAttr;
        const char16_t* expected;
    } cases[] = {
        {"Out Road", 0, "Far Road", 0, u"Out Road"},
        {"无名路", 0, "Far Road", 0, u""},
        {"", 0x20, "Far Road", 0, u"Far Road"},  // past a ramp
        {"", 0x40, "Far Road", 0, u"Far Road"},  // past 0x40 within the steps
        {"", 0, "Far Road", 0, u""},             // an ordinary unnamed road stops the search
        {"", 0x8, "", 0x400, u"In Road辅路"},    // a side road of the incoming road
        {"", 0, "", 0x400, u""},
    };
    for (const auto& c : cases) {
        auto route = RoadNameRoute(c.outName, c.outAttr, c.nextName, c.nextAttr);
        navi::CRGGuidePointExtractor x;
        x.Init(navi::kRGManoeuvreParams, route.get());
        CRGGuidePoint p;
        // An assertion, not an expectation, because the name lookup below needs a point that was
        // really extracted.
        ASSERT_EQ(1, x.Extract(navi::_RP_GuideIdx_t{0, 0, 0}, p)) << c.outName;
        CRGActionWriter w;
        _tamor_vi::CVString name;
        w.GetPointRoadName(p, name);
        EXPECT_EQ(std::u16string(c.expected), Text(name)) << c.outName << " " << c.outAttr;
    }
}

// An expected distance of 1076 means that configuration integer 76 was read. Rows with two bits
// show which rule comes first: warning bit 2 alone reads 88 but 1 | 2 reads 85, so bit 1 goes
// before bit 2, and in the same way 4 goes before 1 and 16 before 4.
TEST(ActionWriter, ShowDistanceFollowsTheRuleOrder) {
    navi::CRGConfig config;
    // Every configuration integer its own index, so the answer names the rule.
    for (int i = 0; i < navi::CRGConfig::kTuningCount; ++i) config.tuning[i] = 1000 + i;
    CRGActionWriter w;
    w.SetConfig(&config);
    auto route = ClassRoute();
    // step of the incoming link, kinds, sub-bits (by kind), warning type, distance, result
    const struct {
        int step;
        int kinds;
        int warningBits;
        int facilityBits;
        int warningType;
        int distance;
        int result;
    } cases[] = {
        {4, navi::kRGKindWarning, 32 | 8, 0, 1, 1076, 1},
        {4, navi::kRGKindWarning, 32, 0, 4, 1079, 1},
        {0, navi::kRGKindWarning, 32, 0, 4, 1077, 1},  // highway main road: first of the triple
        {2, navi::kRGKindWarning, 32, 0, 4, 1078, 1},  // urban expressway main road: second
        {1, navi::kRGKindWarning, 32, 0, 4, 1079, 1},  // other highway: third
        {4, navi::kRGKind512 | navi::kRGKindWarning, 8, 0, 0, 1109, 1},
        {4, navi::kRGKindWarning | navi::kRGKindFacility, 8, 16, 0, 1094, 1},
        {4, navi::kRGKindFacility, 0, 4, 0, 1070, 1},
        {4, navi::kRGKindFacility, 0, 16 | 8, 0, 1073, 1},
        {4, navi::kRGKindFacility, 0, 8, 0, 1067, 1},
        {4, navi::kRGKindFacility | navi::kRGKindWarning, 128, 32, 0, 0, 2},  // a facility without a distance
        {4, navi::kRGKindWarning, 128 | 16, 0, 0, 1073, 1},
        {4, navi::kRGKindWarning, 16 | 4, 0, 0, 1097, 1},
        {4, navi::kRGKindWarning, 4 | 1, 0, 0, 1091, 1},
        {4, navi::kRGKindWarning, 1 | 2, 0, 0, 1085, 1},
        {4, navi::kRGKindWarning, 2, 0, 0, 1088, 1},
        {4, navi::kRGKindRegion | navi::kRGKindWarning, 64, 0, 0, 1100, 1},
        {4, navi::kRGKindRoadName | navi::kRGKindWarning, 64, 0, 0, 1106, 1},
        {4, navi::kRGKindWarning | navi::kRGKindJoint, 64, 0, 0, 1082, 1},
        {4, navi::kRGKindJoint, 0, 0, 0, 1055, 1},
        {4, navi::kRGKindTurn, 0, 0, 0, 0, 2},
    };
    for (const auto& c : cases) {
        CRGGuidePoint p = PointAt(*route, c.step, 500);
        p.rec.kinds = c.kinds;
        p.rec.warningSubBits = c.warningBits;
        p.rec.facilitySubBits = c.facilityBits;
        // The joint and region sub-bits are set in every row, yet they count only when the kinds
        // include joint or region: the turn row has them too and still finds no distance.
        p.rec.jointSubBits = 4;
        p.rec.regionSubBits = 4;
        p.rec.warningType = c.warningType;
        // Starting from -1 shows that the method itself writes the 0 expected in the rows with
        // result 2.
        int d = -1;
        SCOPED_TRACE(testing::Message() << "kinds " << c.kinds << " warning " << c.warningBits << " facility "
                                        << c.facilityBits);
        EXPECT_EQ(c.result, w.GetShowDistance(p, d));
        EXPECT_EQ(c.distance, d);
    }
    // The same table for one kind only.
    CRGGuidePoint p = PointAt(*route, 4, 500);
    // The point has two kinds, and each call looks only at the kind asked for: warning bit 64
    // gives 1082 and kind 512 gives 1109. Turn and joint are not among the point's kinds, so both
    // calls return 2.
    p.rec.kinds = navi::kRGKindWarning | navi::kRGKind512;
    p.rec.warningSubBits = 64;
    int d = 0;
    EXPECT_EQ(1, w.GetShowDistanceByKind(p, navi::kRGKindWarning, d));
    EXPECT_EQ(1082, d);
    EXPECT_EQ(1, w.GetShowDistanceByKind(p, navi::kRGKind512, d));
    EXPECT_EQ(1109, d);
    EXPECT_EQ(2, w.GetShowDistanceByKind(p, navi::kRGKindTurn, d));
    EXPECT_EQ(2, w.GetShowDistanceByKind(p, navi::kRGKindJoint, d));
}

// Only the two assist turns can be counted; the lane entry is left out. The filter receives the
// turn value first, so the odd test accepts turn 1 and rejects turn 2.
TEST(ActionWriter, CountGuideInfosInRange) {
    auto route = RouteBuilder()
                     .Step("A")
                     .Link({{100, 0}, {100, 0}, {100, 0}})
                     .Guide(navi::kGuideAssistTurn, 0, 1,
                            [](navi::CGuideInfo& g) {
                                g.data.assistTurn.turn = 1;
                                g.addDist = 100;
                            })
                     .Guide(navi::kGuideAssistTurn, 0, 2,
                            [](navi::CGuideInfo& g) {
                                g.data.assistTurn.turn = 2;
                                g.addDist = 200;
                            })
                     .Guide(navi::kGuideLane, 0, 2)
                     .Maneuver(1, navi::kManeuverDest)
                     .Build(false);
    CRGActionWriter w;
    navi::CRGGuidePoints win;
    w.Start(route.get(), &win, &win, 1, 0);
    int n = -1;
    EXPECT_EQ(1, w.CountGuideInfosInRange(navi::_RP_GuideIdx_t{0, 0, 0}, 0, 100000, 0, nullptr, n));
    EXPECT_EQ(2, n);
    auto odd = [](int direction, int) { return (direction & 1) != 0; };
    EXPECT_EQ(1, w.CountGuideInfosInRange(navi::_RP_GuideIdx_t{0, 0, 0}, 0, 100000, 0, odd, n));
    EXPECT_EQ(1, n);
    EXPECT_EQ(1, w.CountGuideInfosInRange(navi::_RP_GuideIdx_t{0, 0, 0}, 100, 100, 0, nullptr, n));
    EXPECT_EQ(0, n) << "strictly inside";
    // A start index that cannot be used gives 2, which keeps it apart from a range that holds
    // nothing, where the result is 1 and the count 0.
    EXPECT_EQ(2, w.CountGuideInfosInRange(navi::_RP_GuideIdx_t{0, 3, 0}, 0, 100000, 0, nullptr, n));
}

TEST(WriterControl, RunsTheWritersAndReportsOnlyTheLatestView) {
    CRGActionWriterControl control;
    RGActionList list;
    navi::_RG_Position_t pos{};
    pos.matched = 1;
    EXPECT_EQ(2, control.Write(&pos, list)) << "without windows";
    // The arguments are checked before the windows, so a null position gives 4 even though Start
    // has not run yet.
    EXPECT_EQ(4, control.Write(nullptr, list));
    navi::CRGSpeakAction* replay = nullptr;
    EXPECT_EQ(2, control.GetReplayAction(&pos, &replay));

    navi::CRGGuidePoints a, b;
    // Empty windows are enough here, since Write only requires that the pointers are set. The
    // actions come from push, which appends to a queue directly, so they keep the order of the
    // calls.
    control.Start(nullptr, &a, &b, 1, 0);
    auto push = [](navi::CRGActionWriter* w, CRGAction* x, int status) {
        x->SetStatus(status);
        x->SetTargetDist(500);
        w->GetActionQueue()->PushBack(x);
        return x;
    };
    // A speak action is reported in the cycle it falls due (0 -> 1 at a
    // remaining distance inside its window).
    CRGAction* spoken = push(control.GetSpeakWriter(), NNew(navi::CRGSpeakAction, 1), 0);
    spoken->SetStartDist(0);
    push(control.GetSpeakWriter(), NNew(navi::CRGSpeakAction, 1), 0);
    push(control.GetViewWriter(), NNew(navi::CRGViewAction, 1), 1);
    CRGAction* view2 = push(control.GetViewWriter(), NNew(navi::CRGViewAction, 1), 2);
    // Status 3 does not remove this sign: its target of 500 is still ahead of the route distance
    // 0. The next sign, with status 0, is held back by the sign writer itself, because the control
    // adds every sign it is offered.
    CRGAction* sign1 = push(control.GetSignWriter(), NNew(navi::CRGSignAction, 1), 3);
    push(control.GetSignWriter(), NNew(navi::CRGSignAction, 1), 0);
    CRGAction* sign2 = push(control.GetSignWriter(), NNew(navi::CRGSignAction, 1), 1);
    ASSERT_EQ(1, control.Write(&pos, list));
    const CRGAction* expected[] = {spoken, view2, sign1, sign2};
    ASSERT_EQ(4, list.GetSize());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(expected[i], list[i]) << i;
    RGActionList again;
    // A single null entry already makes the list non-empty, and the call is refused before any
    // writer runs.
    again.Add(nullptr);
    EXPECT_EQ(4, control.Write(&pos, again)) << "the list must start empty";
}

}  // namespace
