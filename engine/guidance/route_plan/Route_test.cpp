/*
 * Tests the route container through small routes whose geometry is given in metres: walking link
 * and shape indexes, running sums, distances, guide placement, the turn list, road conditions,
 * branch lookup and copying. Expected values are either counted by hand from the geometry or
 * computed a second way, by plain loops or the same distance function. Each test builds its own
 * route, so none depends on another, but inside a test the steps often build on earlier calls that
 * change the route.
 */
#include "engine/guidance/route_plan/Route.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/guidance/util/NaviGeo.h"
#include "engine/guidance/util/NaviLog.h"
#include "engine/guidance/util/NaviMem.h"
#include "testsupport/route/RouteBuilder.h"

namespace navi {
namespace {

using tamor_devkit::LinkAt;
using tamor_devkit::RouteBuilder;
using tamor_devkit::RoutePtr;
using tamor_devkit::ShapeAt;
using tamor_devkit::Text;

// Two legs: leg 0 has step 0 (links of 2 and 3 points, 100 m + 100 m east)
// and step 1 (200 m north); leg 1 has one step (80 m west, then 60 m south).
// 11 shape points in all; the junction points are shared.
RoutePtr SampleRoute() {
    // The links hold 2, 3, 2, 2 and 2 points, so their route-wide shape indexes are 0-1, 2-4, 5-6,
    // 7-8 and 9-10. Out() applies to the link before it, which makes 0,0,1 and 1,0,0 the two links
    // with out links.
    return RouteBuilder(116.30, 39.90)
        .Step("A").Link({{100, 0}}).Link({{50, 0}, {50, 0}}).Out(1).Maneuver(3)
        .Step("B").Link({{0, 200}}).Maneuver(5)
        .Leg()
        .Step("C").Link({{-80, 0}}).Out(2).Link({{0, -60}}).Maneuver(1, kManeuverDest)
        .Build();
}

CRPLink* LinkOf(const CRoute& r, int leg, int step, int link) {
    CRPLink* out = nullptr;
    // The return code is dropped, so callers have to pass an index that exists in the route.
    r.GetLinkByIdx(_RP_LinkIdx_t{leg, step, link, 0}, out);
    return out;
}

std::string Str(const _RP_LinkIdx_t& i) {
    // The "!" puts the last-link flag into the text, so one string comparison checks position and
    // flag together.
    return std::to_string(i.leg) + "," + std::to_string(i.step) + "," + std::to_string(i.link) +
           (i.isLast ? "!" : "");
}

TEST(RouteIndexTest, LinkIndexesWalkAcrossStepsAndLegsToBothEnds) {
    RoutePtr r = SampleRoute();
    ASSERT_EQ(r->IsValid(), 1);

    std::vector<std::string> forward;
    _RP_LinkIdx_t idx{0, 0, 0, 0};
    forward.push_back(Str(idx));
    // Kept outside the loop because the code that ended the walk is checked afterwards: 1 means
    // moved, 3 means there was no link to move to.
    int rc;
    while ((rc = r->GetNextLinkIdx(idx)) == 1) forward.push_back(Str(idx));
    EXPECT_EQ(rc, 3);
    EXPECT_EQ(forward, (std::vector<std::string>{"0,0,0", "0,0,1", "0,1,0", "1,0,0", "1,0,1!"}));
    EXPECT_EQ(Str(idx), "-1,-1,-1!");  // past the end; the flag is left alone

    std::vector<std::string> backward;
    // LinkAt() fills in the flag as well, which is why the backward list begins with "1,0,1!"; the
    // first step back has to clear it.
    idx = LinkAt(*r, 1, 0, 1);
    backward.push_back(Str(idx));
    while ((rc = r->GetPrevLinkIdx(idx)) == 1) backward.push_back(Str(idx));
    EXPECT_EQ(rc, 3);
    EXPECT_EQ(backward, (std::vector<std::string>{"1,0,1!", "1,0,0", "0,1,0", "0,0,1", "0,0,0"}));
    EXPECT_EQ(idx.leg, -1);
    EXPECT_EQ(idx.step, -1);
    EXPECT_EQ(idx.link, -1);

    // One link past a step of two links, one leg past the last, and a negative step.
    for (_RP_LinkIdx_t bad : {_RP_LinkIdx_t{0, 0, 2, 0}, _RP_LinkIdx_t{2, 0, 0, 0}, _RP_LinkIdx_t{0, -1, 0, 0}}) {
        // The walking calls change the index they are given, so they work on a copy and the
        // lookups below still see the bad one.
        _RP_LinkIdx_t copy = bad;
        EXPECT_EQ(r->GetNextLinkIdx(copy), 3);
        EXPECT_EQ(r->GetPrevLinkIdx(copy), 3);
        CRPLink* link = nullptr;
        // The lookup reports a bad index as 2, where the walking calls report 3.
        EXPECT_EQ(r->GetLinkByIdx(bad, link), 2);
        EXPECT_EQ(r->IsLastLinkIdx(bad), 0);
    }
    EXPECT_EQ(r->IsFirstLinkIdx(_RP_LinkIdx_t{0, 0, 0, 0}), 1);
    EXPECT_EQ(r->IsLastLinkIdx(_RP_LinkIdx_t{1, 0, 1, 0}), 1);

    struct Case {
        int in[3];
        int rc;
        int out[3];
    };
    // This variant takes a bare leg, step, link triple. At the start of the route it returns 0 and
    // leaves the triple alone, unlike GetPrevLinkIdx(), which returns 3 and sets the index to -1.
    for (const Case& c : {Case{{1, 0, 0}, 1, {0, 1, 0}}, Case{{0, 1, 0}, 1, {0, 0, 1}},
                          Case{{1, 0, 1}, 1, {1, 0, 0}}, Case{{0, 0, 0}, 0, {0, 0, 0}}}) {
        int t[3] = {c.in[0], c.in[1], c.in[2]};
        EXPECT_EQ(r->MoveToPrevLink(t), c.rc);
        EXPECT_EQ(t[0], c.out[0]);
        EXPECT_EQ(t[1], c.out[1]);
        EXPECT_EQ(t[2], c.out[2]);
    }

    _RP_LegLinkIdx_t legLink{};
    ASSERT_EQ(r->GetLegLinkIdx(_RP_LinkIdx_t{0, 1, 0, 0}, legLink), 1);
    EXPECT_EQ(legLink.leg, 0);
    // Step 0 has two links before this one, so the index within the leg is 2.
    EXPECT_EQ(legLink.link, 2);
    // Step 1 has a single link, so link 1 in it does not exist.
    EXPECT_EQ(r->GetLegLinkIdx(_RP_LinkIdx_t{0, 1, 1, 0}, legLink), 0);
}

TEST(RouteIndexTest, ShapeIndexesVisitSharedPointsTwiceAndCountRunningIndexes) {
    RoutePtr r = SampleRoute();
    _RP_ShapeIdx_t idx = ShapeAt(*r, 0, 0, 0, 0);
    int visited = 0;
    int last = 0;
    for (;;) {
        int abs = -1;
        ASSERT_EQ(r->GetAbsShapeIdx(idx, abs), 1);
        // The walk starts at route index 0 and moves one point at a time, so the number of points
        // visited so far is the expected route-wide index.
        EXPECT_EQ(abs, visited);
        // Adding up the flags shows that exactly one visited point carries it; the total is
        // checked to be 1 after the loop.
        last += idx.isLast;
        ++visited;
        _NE_Pos_t here{}, next{};
        r->GetShapePointByIdx(idx, here);
        // The next call overwrites idx, and the link just left is still needed to check that its
        // last point was reached.
        _RP_ShapeIdx_t before = idx;
        if (r->GetNextShapeIdx(idx) != 1) break;
        r->GetShapePointByIdx(idx, next);
        // Point 0 of a link is the last point of the link before it.
        if (idx.shape == 0) {
            EXPECT_EQ(before.shape, r->GetLeg(before.leg)->GetStep(before.step)->GetLink(before.link)->GetShapePointCount() - 1);
            EXPECT_DOUBLE_EQ(here.x, next.x);
            EXPECT_DOUBLE_EQ(here.y, next.y);
        }
    }
    EXPECT_EQ(visited, 11);
    EXPECT_EQ(last, 1);
    EXPECT_EQ(idx.leg, -1);
    EXPECT_EQ(idx.shape, -1);

    int abs = 0;
    // Link 0,0,0 has two points, 0 and 1, so point 2 is the first one out of range.
    EXPECT_EQ(r->GetAbsShapeIdx(_RP_ShapeIdx_t{0, 0, 0, 2, 0}, abs), 3);
    _NE_Pos_t p{};
    EXPECT_EQ(r->GetShapePointByIdx(_RP_ShapeIdx_t{1, 0, 1, 2, 0}, p), 3);
}

// The running sums the route keeps, against counting from the start of the
// route: every shape point's route index, every link's index in its leg,
// every step's span, the first step ending beyond a distance and the whole
// seconds of the steps from one on. A leg without steps is passed over, a
// step of no length ends where it starts, and a leg added later counts.
TEST(RouteIndexTest, RunningSumsAgreeWithCountingFromTheStart) {
    // Calling Leg() twice in a row leaves leg 1 without steps. The steps are thus numbered 0 and 1
    // in leg 0, and 2 to 4 in leg 2.
    RoutePtr r = RouteBuilder(116.30, 39.90)
                     .Step("A")
                     .Link({{100, 0}})
                     .Link({{50, 0}, {50, 0}})
                     .Maneuver(3)
                     .Step("B")
                     .Link({{0, 200.7}})
                     .Maneuver(5)
                     .Leg()
                     .Leg()
                     .Step("C")
                     .Link({{-80, 0}})
                     .Link({{0, -60}, {0, -10}})
                     .Link({{5, 0}})
                     .Maneuver(1)
                     .Step("D")
                     .Link({{0, 0}})
                     .Length(0)
                     .Maneuver(3)
                     .Step("E")
                     .Link({{300.4, 0}})
                     .Maneuver(1, kManeuverDest)
                     .Build();
    // Whole seconds are cut step by step before adding: 12 + 30 + 7 + 0 + 41 gives 90, while the
    // plain sum would be 92.
    const double seconds[] = {12.9, 30.2, 7.5, 0.4, 41.0};
    // Recounts everything from the first leg on and compares it with what the route answers, so it
    // can run again after the route has changed. A failing ASSERT inside it leaves the lambda, not
    // the test.
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        int abs = 0, stepNo = 0;
        bool ordered = true;  // no start and no end falls back
        std::vector<int32_t> starts, ends;
        std::vector<int> whole;
        for (int l = 0; l < r->GetLegCount(); ++l) {
            int legLink = 0;
            // stepNo runs on across legs, while s starts again in each leg; the span and time
            // calls take the running number.
            for (int s = 0; s < r->GetLeg(l)->GetStepCount(); ++s, ++stepNo) {
                CRouteStep* step = r->GetLeg(l)->GetStep(s);
                // legLink starts at 0 for each leg and runs on across its steps, which is the
                // numbering GetLegLinkIdx() has to return.
                for (int k = 0; k < step->GetLinkCount(); ++k, ++legLink) {
                    _RP_LegLinkIdx_t ll{};
                    ASSERT_EQ(r->GetLegLinkIdx(_RP_LinkIdx_t{l, s, k, 0}, ll), 1);
                    EXPECT_EQ(ll.leg, l);
                    EXPECT_EQ(ll.link, legLink);
                    const int n = step->GetLink(k)->GetShapePointCount();
                    for (int p = 0; p < n; ++p, ++abs) {
                        int got = -1;
                        ASSERT_EQ(r->GetAbsShapeIdx(_RP_ShapeIdx_t{l, s, k, p, 0}, got), 1);
                        EXPECT_EQ(got, abs) << l << "," << s << "," << k << "," << p;
                    }
                }
                int32_t start = -1, length = -1;
                double duration = -1;
                ASSERT_EQ(r->GetStepSpan(stepNo, start, length, duration), 1);
                // Start and length are each cut to whole metres on their own, so a length of 200.7
                // counts as 200 and the ends below are built from the cut values.
                EXPECT_EQ(start, static_cast<int32_t>(step->addDist));
                EXPECT_EQ(length, static_cast<int32_t>(step->length));
                EXPECT_EQ(duration, step->duration);
                // Looking up a step by distance needs starts and ends that never fall back. Equal
                // values are fine, as with step D, which has no length.
                if (!starts.empty() && (start < starts.back() || start + length < ends.back())) ordered = false;
                starts.push_back(start);
                ends.push_back(start + length);
                whole.push_back(static_cast<int>(step->duration));
            }
        }
        uint32_t count = 0;
        r->GetRouteInfoCount(count);
        // One item for each step plus one for the destination.
        EXPECT_EQ(count, static_cast<uint32_t>(stepNo) + 1);
        int32_t start, length;
        double duration;
        // Step numbers run from 0 to stepNo - 1, so the number just past them and -1 both have to
        // fail.
        EXPECT_EQ(r->GetStepSpan(stepNo, start, length, duration), 0);
        EXPECT_EQ(r->GetStepSpan(-1, start, length, duration), 0);
        // Covers a distance before the start, every whole metre of the route and one past the end,
        // where the count below reaches stepNo because no step ends later.
        for (int32_t d = -1; d <= ends.back() + 1; ++d) {
            int first = 0;
            while (first < stepNo && ends[static_cast<size_t>(first)] <= d) ++first;
            // A step ending exactly at d has been passed, so the next one is expected. Once the
            // spans are out of order the answer has to be -1 for each distance.
            ASSERT_EQ(r->GetFirstStepEndingAfter(d), ordered ? first : -1) << d;
        }
        // Goes up to two past the last step; from stepNo on nothing is left to add and the sum is
        // 0.
        for (int i = 0; i <= stepNo + 1; ++i) {
            int64_t sum = 0;
            for (int j = i; j < stepNo; ++j) sum += whole[static_cast<size_t>(j)];
            EXPECT_EQ(r->GetStepTimeFrom(i), sum) << i;
        }
    };
    for (int i = 0; i < 5; ++i) {
        int legNo = i < 2 ? 0 : 2;
        // The first two values go to leg 0 and the other three to steps 0 to 2 of leg 2, leaving
        // out the empty leg.
        r->GetLeg(legNo)->GetStep(i < 2 ? i : i - 2)->duration = seconds[i];
    }
    check("as built");
    EXPECT_EQ(r->GetFirstStepEndingAfter(0), 0);
    // A leg added after the first questions counts from then on (a copy of
    // the first: its spans fall back to the start).
    CRouteLeg* more = NNew(CRouteLeg, 1);
    *more = *r->GetLeg(0);
    // The new leg becomes leg 3. The first check has already asked for the sums, so this shows
    // that adding a leg brings them up to date.
    ASSERT_EQ(r->AddLeg(more), 1);
    check("with a leg added");
    int abs = 0;
    ASSERT_EQ(r->GetAbsShapeIdx(_RP_ShapeIdx_t{3, 0, 0, 0, 0}, abs), 1);
    // Leg 0 has 2 + 3 + 2 points and leg 2 has 2 + 3 + 2 in step C, 2 in D and 2 in E.
    EXPECT_EQ(abs, 7 + 11);  // the points of legs 0 and 2 before it

    // The same question gave step 0 before; the copied leg starts again at distance 0, so the
    // spans no longer rise and there is no answer.
    EXPECT_EQ(r->GetFirstStepEndingAfter(0), -1);
}

TEST(RouteIndexTest, StepTimesOutsideTheIntRangeAreCutToIt) {
    // A damaged route file can give any time: the sums cut each step's to
    // the int range (none for a NaN) instead of converting it unchecked.
    RoutePtr r = SampleRoute();
    // Far above INT32_MAX, which is 2147483647.
    r->GetLeg(0)->GetStep(0)->duration = 4.4e12;
    r->GetLeg(0)->GetStep(1)->duration = std::nan("");
    // Step 2 is the single step of leg 1, whose time is left as built and serves as the base for
    // the other two sums.
    const int64_t rest = r->GetStepTimeFrom(2);
    // The NaN of step 1 adds nothing, so starting at step 1 or at step 2 gives the same time.
    EXPECT_EQ(r->GetStepTimeFrom(1), rest);
    // The sum is wider than int32_t: one step cut to INT32_MAX plus the rest must not wrap.
    EXPECT_EQ(r->GetStepTimeFrom(0), int64_t{INT32_MAX} + rest);
}

TEST(RouteIndexTest, MoveShapeIdxStopsOnTheLastPoint) {
    RoutePtr r = SampleRoute();
    _RP_ShapeIdx_t idx = ShapeAt(*r, 0, 0, 0, 0);
    ASSERT_EQ(r->MoveShapeIdx(idx, 3), 1);
    // The three moves go to point 1 of link 0, then point 0 of link 1, then point 1 of link 1. The
    // shared junction takes a move of its own although the position stays the same.
    EXPECT_EQ(Str(_RP_LinkIdx_t{idx.leg, idx.step, idx.link, 0}) + ":" + std::to_string(idx.shape), "0,0,1:1");
    EXPECT_EQ(idx.isLast, 0);

    // Far more than the 11 points of the route: the move still succeeds and stops at point 1 of
    // the last link.
    ASSERT_EQ(r->MoveShapeIdx(idx, 1000), 1);
    EXPECT_EQ(idx.leg, 1);
    EXPECT_EQ(idx.step, 0);
    EXPECT_EQ(idx.link, 1);
    EXPECT_EQ(idx.shape, 1);
    EXPECT_EQ(idx.isLast, 1);

    // Already on the last point (even with a stale flag): it stays.
    idx.isLast = 0;
    ASSERT_EQ(r->MoveShapeIdx(idx, 1), 1);
    EXPECT_EQ(idx.leg, 1);
    EXPECT_EQ(idx.shape, 1);
    EXPECT_EQ(idx.isLast, 1);
}

TEST(RouteMeasureTest, TwoShapeNodeDistSumsGreatCircleSegmentsForward) {
    RoutePtr r = SampleRoute();
    const CRPLink* l0 = LinkOf(*r, 0, 0, 0);
    const CRPLink* l1 = LinkOf(*r, 0, 0, 1);
    _RP_ShapeIdx_t a = ShapeAt(*r, 0, 0, 0, 0);
    _RP_ShapeIdx_t b = ShapeAt(*r, 0, 0, 1, 2);

    EXPECT_EQ(r->GetTwoShapeNodeDist(a, a), 0);
    // Across the shared junction point, which adds a zero-length segment.
    EXPECT_NEAR(r->GetTwoShapeNodeDist(a, b), l0->length + l1->length, 1e-6);
    // The builder turns metres into degrees, so the measured lengths meet the 100 m + 100 m only
    // roughly.
    EXPECT_NEAR(l0->length + l1->length, 200.0, 0.5);
    EXPECT_EQ(r->GetTwoShapeNodeDist(b, a), 0);  // b before a: never reached

    _RP_ShapeIdx_t end = ShapeAt(*r, 1, 0, 1, 1);
    ASSERT_EQ(end.isLast, 1);
    // From first to last point the walk crosses both the step and the leg boundary, and its sum
    // has to match the stored route length.
    double whole = r->GetTwoShapeNodeDist(a, end);
    EXPECT_NEAR(whole, r->GetLength(), 1e-6);
    end.isLast = 0;  // the walk computes the flag and never meets this index
    EXPECT_EQ(r->GetTwoShapeNodeDist(a, end), 0);
    // Link 0,0,0 has no point 5, so the walk never meets it and the answer is 0, not the length
    // walked.
    EXPECT_EQ(r->GetTwoShapeNodeDist(a, _RP_ShapeIdx_t{0, 0, 0, 5, 0}), 0);

    // b is the last point of link 1, so the distance from the start of its link is the whole link.
    EXPECT_NEAR(NE_GetLinkDistToShape(r.get(), &b), l1->length, 1e-6);
    _RP_ShapeIdx_t bad{3, 0, 0, 0, 0};
    // A leg that does not exist and a null route both give 0 and do not fail.
    EXPECT_EQ(NE_GetLinkDistToShape(r.get(), &bad), 0);
    EXPECT_EQ(NE_GetLinkDistToShape(nullptr, &b), 0);
}

TEST(RouteMeasureTest, ForwardLinksCountOnlyOrdinaryLinks) {
    RoutePtr r = RouteBuilder()
                     .Step("A").Link({{100, 0}}).Link({{100, 0}}).Attr(0x10).Link({{100, 0}}).Attr(0x400000)
                     .Step("B").Link({{100, 0}}).Link({{100, 0}})
                     .Build();
    _tamor_vi::CVArray<const CRPLink*> out;
    // A leftover entry, so that the size of 0 below proves the list is emptied even when the call
    // returns 2 for asking neither a count nor a distance.
    out.Add(nullptr);
    EXPECT_EQ(r->GetForwardLinks(ShapeAt(*r, 0, 0, 0, 0), 0, 0, out), 2);
    EXPECT_EQ(out.GetSize(), 0);

    // Three ordinary links: the two with mask bits are collected but not counted.
    ASSERT_EQ(r->GetForwardLinks(ShapeAt(*r, 0, 0, 0, 0), 3, 0, out), 1);
    // The ordinary links are the first of step A and both of step B; reaching the third of them
    // passes the two marked ones, so five are collected.
    ASSERT_EQ(out.GetSize(), 5);
    EXPECT_EQ(out[4], LinkOf(*r, 0, 1, 1));

    // From the last point of the first link, that link adds nothing, so 150 m
    // needs the next two links.
    ASSERT_EQ(r->GetForwardLinks(ShapeAt(*r, 0, 0, 0, 1), 0, 150, out), 1);
    // The starting link is listed but adds 0 m, then 100 m and 200 m are reached. Both of those
    // links carry mask bits, so they do count towards a distance.
    ASSERT_EQ(out.GetSize(), 3);
    EXPECT_EQ(out[0], LinkOf(*r, 0, 0, 0));

    // More than the route holds: everything up to the end.
    ASSERT_EQ(r->GetForwardLinks(ShapeAt(*r, 0, 1, 0, 0), 10, 1e6, out), 1);
    // Running out of route is still a success; step B has just these two links.
    EXPECT_EQ(out.GetSize(), 2);
}

TEST(RouteMeasureTest, LinksNearRectTakeTheMeetingRunsAroundTheIndex) {
    RoutePtr r = SampleRoute();
    // A small box around the top end of step 1: it meets step 1 and leg 1's
    // first link, and none of the links before or after them.
    _NE_Pos_t top = LinkOf(*r, 0, 1, 0)->shapes[1];
    // 0.0001 degrees is about 11 m north or south and less east or west, small against the links
    // of 60 m and more around it.
    _NE_Rect_t box{top.x - 0.0001, top.y - 0.0001, top.x + 0.0001, top.y + 0.0001};
    _tamor_vi::CVArray<const CRPLink*> out;
    // The starting link lies outside the box, so the search has to go past it and the next link
    // before the meeting run begins. It ends at the link after the run.
    ASSERT_EQ(r->GetLinksNearRect(LinkAt(*r, 0, 0, 0), box, out), 1);
    ASSERT_EQ(out.GetSize(), 2);
    EXPECT_EQ(out[0], LinkOf(*r, 0, 1, 0));
    EXPECT_EQ(out[1], LinkOf(*r, 1, 0, 0));

    // From the last link: nothing ahead meets, so only the backward run.
    ASSERT_EQ(r->GetLinksNearRect(LinkAt(*r, 1, 0, 1), box, out), 1);
    ASSERT_EQ(out.GetSize(), 2);
    // The backward run lists the nearest link first, so leg 1's link comes before the one of leg
    // 0.
    EXPECT_EQ(out[0], LinkOf(*r, 1, 0, 0));
    EXPECT_EQ(out[1], LinkOf(*r, 0, 1, 0));

    // From a meeting link: forward ones first, then backward ones.
    ASSERT_EQ(r->GetLinksNearRect(LinkAt(*r, 1, 0, 0), box, out), 1);
    // The starting link meets the box and belongs to the forward run; a size of 2 shows that the
    // backward run does not list it again.
    ASSERT_EQ(out.GetSize(), 2);
    EXPECT_EQ(out[0], LinkOf(*r, 1, 0, 0));
    EXPECT_EQ(out[1], LinkOf(*r, 0, 1, 0));
}

TEST(RouteLinkTest, ShapePointsHeadingNearestDistanceAndRectangle) {
    RoutePtr r = SampleRoute();
    CRPLink* l1 = LinkOf(*r, 0, 0, 1);
    _NE_Pos_t p{};
    EXPECT_EQ(l1->GetShapePoint(2, p), 1);
    EXPECT_EQ(l1->GetShapePoint(3, p), 3);
    EXPECT_EQ(l1->GetShapePoint(-1, p), 3);

    // A value that is no heading, so that an output left unwritten would show.
    uint32_t heading = 999;
    l1->GetHeadingAt(30, heading);
    // Headings are degrees clockwise from north: this link runs east and gives 90, the link of
    // step 1 runs north and gives 0.
    EXPECT_EQ(heading, 90u);
    LinkOf(*r, 0, 1, 0)->GetHeadingAt(30, heading);
    EXPECT_EQ(heading, 0u);

    CRPLink single;
    single.shapes.Add(_NE_Pos_t{116.3, 39.9});
    single.GetHeadingAt(30, heading);
    EXPECT_EQ(heading, 0u);
    CRPLink empty;
    // The heading is already 0 from the call before, so it is changed first to show that a link
    // without points writes it too.
    heading = 7;
    empty.GetHeadingAt(30, heading);
    EXPECT_EQ(heading, 0u);
    empty.CalcMBR();
    EXPECT_EQ(empty.mbr.right, 0);

    // The first update always stores; later ones only when nearer.
    EXPECT_EQ(l1->UpdateNearestDist(999999.0, 5000), 1);
    // The tick belongs to the nearest distance: it stays at 5000 when 1000000 m is offered and
    // moves to 7000 together with the 3 m.
    EXPECT_EQ(l1->nearestTick, 5000u);
    l1->UpdateNearestDist(1000000.0, 6000);
    EXPECT_EQ(l1->nearestTick, 5000u);
    l1->UpdateNearestDist(3.0, 7000);
    EXPECT_EQ(l1->nearestDist, 3.0);
    EXPECT_EQ(l1->nearestTick, 7000u);

    const _NE_Pos_t& a = l1->shapes[0];
    const _NE_Pos_t& b = l1->shapes[2];
    EXPECT_EQ(l1->mbr.left, a.x);
    EXPECT_EQ(l1->mbr.right, b.x);
    // The top edge holds the smaller y. The link runs due east, so the two edges may be equal.
    EXPECT_LE(l1->mbr.top, l1->mbr.bottom);
}

// One step: link 0 of three points (100 m + 100 m east), link 1 of 300 m
// north; a single guide built by `fill`.
RoutePtr OneGuideRoute(uint32_t kind, int linkNo, int shapeIdx, RouteBuilder::GuideFill fill) {
    // Link 0 covers about 0 to 200 m and link 1 about 200 to 500 m of the route, which gives the
    // distances expected from the guides.
    return RouteBuilder(116.30, 39.90)
        .Step("S").Link({{100, 0}, {100, 0}}).Link({{0, 300}})
        .Guide(kind, linkNo, shapeIdx, std::move(fill))
        .Build();
}

TEST(RouteCalcAddDistTest, EachGuideKindTakesItsRule) {
    // This route serves for measuring only. Each case builds its own from the same geometry, so
    // the lengths and points taken here fit all of them.
    RoutePtr geo = OneGuideRoute(kGuideSidePoint, 0, 0, {});
    const CRPLink* g0 = LinkOf(*geo, 0, 0, 0);
    const CRPLink* g1 = LinkOf(*geo, 0, 0, 1);
    const double len0 = g0->length, len1 = g1->length;
    _NE_Pos_t p0 = g0->shapes[0], p1 = g0->shapes[1], p2 = g0->shapes[2];
    _NE_Pos_t q0 = g1->shapes[0];
    _NE_Pos_t nearP1{p1.x + 0.0002, p1.y};  // about 17 m east of link 0's middle point
    _NE_Pos_t nearQ0{q0.x, q0.y + 0.0001};  // about 11 m north along link 1
    // One degree east is some 85 km here, far longer than either link, so any offset computed from
    // it runs into the cap.
    _NE_Pos_t far{p0.x + 1.0, p0.y};
    // The expected offsets use the same distance function as the points' placement, which lets the
    // comparison below be as tight as 1e-9.
    auto fast = [](_NE_Pos_t a, _NE_Pos_t b) { return NE_GetFastDistance(&a, &b); };

    struct Case {
        const char* what;
        uint32_t kind;
        int linkNo;
        int shapeIdx;
        RouteBuilder::GuideFill fill;
        // The step starts at distance 0, so this is the distance along the links plus the offset.
        double expected;
    };
    // what | kind | link no | shape idx | fill | expected
    const Case cases[] = {
        {"manoeuvre: end of its link", kGuideManeuver, 0, 2, {}, len0},
        {"manoeuvre + given offset", kGuideManeuver | kGuidePointSpeed, 1, 1,
         [](CGuideInfo& g) { g.data.pointSpeed.offset = 30; }, len0 + len1 + 30},
        {"manoeuvre + named point", kGuideManeuver | kGuideNamedPoint, 1, 0,
         [&](CGuideInfo& g) { g.data.namedPoint.pos = nearQ0; }, len0 + len1 + fast(q0, nearQ0)},
        {"manoeuvre + named point wins over service area", kGuideManeuver | kGuideNamedPoint | kGuideServiceArea, 1, 0,
         [&](CGuideInfo& g) {
             // The two positions lie far apart, so using the wrong one would show: nearQ0 adds
             // about 11 m, while far would add the full 300 m of the link.
             g.data.namedPoint.pos = nearQ0;
             g.data.serviceArea.pos = far;
         },
         len0 + len1 + fast(q0, nearQ0)},
        {"manoeuvre + service area, capped", kGuideManeuver | kGuideServiceArea, 1, 0,
         [&](CGuideInfo& g) { g.data.serviceArea.pos = far; }, len0 + len1 + len1},
        {"point with given offset", kGuidePointSpeed, 1, 0, [](CGuideInfo& g) { g.data.pointSpeed.offset = 25; },
         len0 + 25},
        {"point with computed offset", kGuidePointSpeed, 0, 1,
         [&](CGuideInfo& g) {
             // A negative offset asks for one computed from the position: along the link to the
             // given shape point, about 100 m, then straight to nearP1, about 17 m more, so
             // roughly 117 m.
             g.data.pointSpeed.offset = -1;
             g.data.pointSpeed.pos = nearP1;
         },
         fast(p0, p1) + fast(p1, nearP1)},
        {"computed offset capped at the link", kGuidePointSpeed, 0, 1,
         [&](CGuideInfo& g) {
             g.data.pointSpeed.offset = -1;
             // The computed offset would be many kilometres; it is cut to the length of link 0,
             // which puts the guide at the end of that link.
             g.data.pointSpeed.pos = far;
         },
         len0},
        {"speed-limit stretch: its first link", kGuideSpeedLimit, 1, 0, {}, len0},
        {"side point", kGuideSidePoint, 1, 0, {}, len0},
        {"named point from the link's start", kGuideNamedPoint, 1, 0,
         [&](CGuideInfo& g) { g.data.namedPoint.pos = nearQ0; }, len0 + fast(q0, nearQ0)},
        {"special-attribute stretch", kGuideSpecialAttr, 1, 0, {}, len0},
        {"named link", kGuideNamedLink, 1, 0, {}, len0},
        {"point with subtype: along the shape", kGuidePointSubtype, 0, 2, {},
         std::min(fast(p0, p1) + fast(p1, p2), len0)},
        {"point of interest keeps its distance", kGuidePoi, 1, 0, [](CGuideInfo& g) { g.addDist = 123; }, 123},
        {"lanes: end of the link", kGuideLane, 0, 0, {}, len0},
        {"service area", kGuideServiceArea, 1, 0, [&](CGuideInfo& g) { g.data.serviceArea.pos = nearQ0; },
         len0 + fast(q0, nearQ0)},
        {"road name", kGuideRoadName, 1, 0, {}, len0},
        {"assisting turn", kGuideAssistTurn, 1, 0, {}, len0},
        {"combination without 0x1 keeps its distance", kGuideSidePoint | kGuideNamedLink, 1, 0,
         [](CGuideInfo& g) { g.addDist = 77; }, 77},
        {"link number beyond the step keeps its distance", kGuideNamedLink, 5, 0,
         [](CGuideInfo& g) { g.addDist = 55; }, 55},
    };
    for (const Case& c : cases) {
        RoutePtr r = OneGuideRoute(c.kind, c.linkNo, c.shapeIdx, c.fill);
        EXPECT_NEAR(r->GetLeg(0)->GetStep(0)->GetGuideInfo(0)->GetAddDist(), c.expected, 1e-9) << c.what;
    }
}

TEST(RouteCalcAddDistTest, StretchesWriteSpeedLimitsAndCoveredLengths) {
    RoutePtr r = OneGuideRoute(kGuideSpeedLimit, 0, 0, [](CGuideInfo& g) {
        g.data.speedLimit.speed = 60;
        // Starting at link 0, the stretch takes in both links, so both get the limit and the
        // covered length is about 500 m.
        g.data.speedLimit.linkCount = 2;
    });
    const CRouteStep* step = r->GetLeg(0)->GetStep(0);
    // Kept as a plain number because it is used again further down, after this route has been
    // replaced.
    const double both = step->GetLink(0)->length + step->GetLink(1)->length;
    EXPECT_EQ(step->GetLink(0)->GetLimitSpeed(), 60);
    EXPECT_EQ(step->GetLink(1)->GetLimitSpeed(), 60);
    EXPECT_NEAR(step->GetGuideInfo(0)->data.speedLimit.coveredLen, both, 1e-9);

    // Links beyond the step are skipped.
    r = OneGuideRoute(kGuideSpeedLimit, 1, 0, [](CGuideInfo& g) {
        g.data.speedLimit.speed = 80;
        // Starting at link 1 there is just one link left in the step, so the covered length is
        // that link alone and link 0 keeps its limit of 0.
        g.data.speedLimit.linkCount = 7;
    });
    // step pointed into the route that the assignment above destroyed, so it has to be fetched
    // again.
    step = r->GetLeg(0)->GetStep(0);
    EXPECT_EQ(step->GetLink(0)->GetLimitSpeed(), 0);
    EXPECT_EQ(step->GetLink(1)->GetLimitSpeed(), 80);
    EXPECT_NEAR(step->GetGuideInfo(0)->data.speedLimit.coveredLen, step->GetLink(1)->length, 1e-9);

    r = OneGuideRoute(kGuideSpecialAttr, 0, 0, [](CGuideInfo& g) { g.data.specialAttr.linkCount = 2; });
    step = r->GetLeg(0)->GetStep(0);
    EXPECT_NEAR(step->GetGuideInfo(0)->data.specialAttr.coveredLen, both, 1e-9);
    // This kind of stretch measures its length too, but writes no speed limit to the links.
    EXPECT_EQ(step->GetLink(0)->GetLimitSpeed(), 0);
}

TEST(RouteCalcAddDistTest, SortIsStableAndRoadNameDistancesChain) {
    // Plain ASCII, so cutting it by bytes gives the same result as cutting by UTF-16 units in the
    // comparison below.
    const std::string longName = "Road-with-a-name-longer-than-thirty-two-units";
    RoutePtr r = RouteBuilder(116.30, 39.90)
                     .Step(longName.c_str()).Link({{100, 0}, {100, 0}}).Link({{0, 300}})
                     .Guide(kGuideLane, 1, 0, [](CGuideInfo& g) { g.guideNo = 10; })        // end of link 1
                     .Guide(kGuideSidePoint, 1, 0, [](CGuideInfo& g) { g.guideNo = 11; })   // start of link 1
                     .Guide(kGuideRoadName, 1, 0, [](CGuideInfo& g) { g.guideNo = 12; })    // start of link 1
                     .Guide(kGuideRoadName, 0, 0, [](CGuideInfo& g) { g.guideNo = 13; })    // route start
                     .Maneuver(2, kManeuverTurn, 1, 1, [](CGuideInfo& g) {
                         g.guideNo = 14;
                         // These 15 m do not move the guide itself: it stays tied with guide 10 at
                         // the end of link 1.
                         g.data.maneuver.virtualLinkLen = 15.0;
                     })
                     .Build();
    const CRouteStep* step = r->GetLeg(0)->GetStep(0);
    const double len0 = step->GetLink(0)->length, len1 = step->GetLink(1)->length;
    std::vector<int> order;
    // The guides were added as 10 to 14 with distances of about 500, 200, 200, 0 and 500 m, so
    // sorting has real work and two ties to keep.
    for (int g = 0; g < step->GetGuideInfoCount(); ++g) order.push_back(step->GetGuideInfo(g)->guideNo);
    // Equal distances keep their order: 11 before 12, 10 before 14.
    EXPECT_EQ(order, (std::vector<int>{13, 11, 12, 10, 14}));

    const CGuideInfo* first = step->GetGuideInfo(0);
    // The field has 32 units: 31 of the name and the closing zero.
    EXPECT_EQ(Text(first->data.roadName.name, 32), tamor_devkit::Utf16(longName.substr(0, 31).c_str()));
    EXPECT_EQ(first->data.roadName.name[31], 0);
    // 13 -> the next road-name guide (12): len0; 12 -> the last guide (14):
    // its distance plus its virtual links.
    EXPECT_EQ(first->data.roadName.distToNext, static_cast<uint32_t>(len0));
    // Guide 12 starts at about 200 m and the last guide is at about 500 m, which gives about 315 m
    // with the virtual links, cut to whole metres.
    EXPECT_EQ(step->GetGuideInfo(2)->data.roadName.distToNext, static_cast<uint32_t>(len1 + 15.0));
    // Guide 11 is a side point, so the chain leaves it out.
    EXPECT_EQ(step->GetGuideInfo(1)->data.roadName.distToNext, 0u);

    // The largest point count of a single link: 3 for link 0 against 2 for link 1.
    EXPECT_EQ(r->GetMaxLinkShapeCount(), 3u);
    EXPECT_NE(r->buildTick, 0u);
    EXPECT_EQ(step->GetLink(1)->linkIdx.isLast, 1);
    EXPECT_EQ(step->GetLink(0)->linkIdx.isLast, 0);
}

TEST(RouteTurnListTest, ItemsPerStepThenTheDestination) {
    RoutePtr r = SampleRoute();
    uint32_t count = 0;
    ASSERT_EQ(r->GetRouteInfoCount(count), 1);
    // Three steps over both legs plus the destination.
    ASSERT_EQ(count, 4u);

    _RP_RouteInfoItem_t item;
    ASSERT_EQ(r->GetRouteInfoItem(0, item), 1);
    EXPECT_EQ(item.flags, 4);
    // Step 0's own manoeuvre has turn code 3. That one belongs to item 1, as an item shows the
    // manoeuvre at which its step begins.
    EXPECT_EQ(item.turnCode, 1);
    EXPECT_EQ(item.pos.x, 116.30);
    EXPECT_EQ(item.absShapeIdx, 0);
    EXPECT_EQ(Text(item.roadName, 32), u"A");
    EXPECT_EQ(item.heading, 90u);
    EXPECT_EQ(item.addDist, 0);
    EXPECT_EQ(item.length, static_cast<int32_t>(r->GetLeg(0)->GetStep(0)->GetLength()));

    // Step 1 begins at step 0's manoeuvre (turn 3, at the end of its second link).
    ASSERT_EQ(r->GetRouteInfoItem(1, item), 1);
    EXPECT_EQ(item.flags, kManeuverTurn);
    EXPECT_EQ(item.turnCode, 3);
    // The last point of step 0, 2 + 3 - 1, and not 5, which is the same place counted as the first
    // point of step 1.
    EXPECT_EQ(item.absShapeIdx, 4);
    EXPECT_EQ(item.pos.x, LinkOf(*r, 0, 0, 1)->shapes[2].x);
    EXPECT_EQ(item.heading, 0u);
    EXPECT_EQ(Text(item.roadName, 32), u"B");

    // Across the leg boundary.
    ASSERT_EQ(r->GetRouteInfoItem(2, item), 1);
    EXPECT_EQ(item.turnCode, 5);
    // Leg 0 holds seven points, so its last one, where step B's manoeuvre lies, has index 6.
    EXPECT_EQ(item.absShapeIdx, 6);
    EXPECT_EQ(item.heading, 180u);  // the step's last link goes south

    // 3 is the destination's own number; numbers beyond it or below 0 give the same item and no
    // error.
    for (int i : {3, 7, -1}) {
        ASSERT_EQ(r->GetRouteInfoItem(i, item), 1);
        EXPECT_EQ(item.flags, kManeuverDest) << i;
        EXPECT_EQ(item.turnCode, 1);
        // The last of the 11 shape points.
        EXPECT_EQ(item.absShapeIdx, 10);
        EXPECT_EQ(item.addDist, static_cast<int32_t>(r->GetLength()));
        EXPECT_EQ(item.length, 0);
        EXPECT_EQ(item.duration, 0);
        EXPECT_EQ(Text(item.roadName, 32), u"目的地");
    }
}

TEST(RouteTurnListTest, EdgeCasesOfTheTurnList) {
    // A route without legs: one item, zero apart from the name.
    RoutePtr empty(NNew(CRoute, 1));
    EXPECT_EQ(empty->IsValid(), 0);
    uint32_t count = 0;
    empty->GetRouteInfoCount(count);
    EXPECT_EQ(count, 1u);
    _RP_RouteInfoItem_t item;
    // Filled with a pattern so that a byte the call leaves unwritten shows up in the comparison.
    std::memset(&item, 0x5A, sizeof(item));
    empty->GetRouteInfoItem(0, item);
    _RP_RouteInfoItem_t zero;
    std::memset(&zero, 0, sizeof(zero));
    // Three UTF-16 units, the rest of the field stays zero.
    std::memcpy(zero.roadName, u"目的地", 3 * sizeof(char16_t));
    // Compares raw bytes, padding included, so the item has to be cleared as a whole and not field
    // by field.
    EXPECT_EQ(std::memcmp(&item, &zero, sizeof(item)), 0);

    // Names are cut at 31 units; a step without a manoeuvre guide hands the
    // next item its end point; a fast main road is flagged.
    RoutePtr r = RouteBuilder()
                     .Step("0123456789012345678901234567890123456789").Link({{100, 0}}).Class(0).Attr(0x4)
                     .Step("B").Link({{100, 0}}).Class(0).Attr(0x8)
                     .Build();
    r->GetRouteInfoItem(0, item);
    EXPECT_EQ(Text(item.roadName, 32), u"0123456789012345678901234567890");
    EXPECT_EQ(item.roadName[31], 0);
    // Both links have class 0 and differ only in their attribute: 0x4 sets the flag here, 0x8 on
    // the next item does not.
    EXPECT_EQ(item.fastMainRoad, 1);
    r->GetRouteInfoItem(1, item);
    EXPECT_EQ(item.fastMainRoad, 0);
    EXPECT_EQ(item.flags, 0);
    EXPECT_EQ(item.turnCode, 0);
    // Step 0 has one link of two points, so its end is index 1; the destination further down is
    // the last of four points, index 3.
    EXPECT_EQ(item.absShapeIdx, 1);
    EXPECT_EQ(item.pos.x, LinkOf(*r, 0, 0, 0)->shapes[1].x);
    r->GetRouteInfoItem(2, item);
    EXPECT_EQ(item.absShapeIdx, 3);
    EXPECT_EQ(item.addDist, static_cast<int32_t>(r->GetLength()));
}

TEST(RouteStateTest, RoadConditionCodes) {
    RoutePtr r = SampleRoute();
    r->roadConditions.Add(_NE_RoadCondition_Item_t{4, 1});
    r->roadConditions.Add(_NE_RoadCondition_Item_t{10, 3});

    CNaviAString digest;
    // Set to a wrong value so that the checks show the count is zeroed on the error paths as well.
    uint32_t count = 99;
    _NE_RoadCondition_Item_t* items = nullptr;
    EXPECT_EQ(r->GetRoadCondition(digest, count, &items), 6);  // items exist, but no digest
    EXPECT_EQ(count, 0u);

    r->digest = "d41d8c";
    count = 99;
    // Digest and items are present now, so the null output pointer alone leads to code 3.
    EXPECT_EQ(r->GetRoadCondition(digest, count, nullptr), 3);
    EXPECT_EQ(count, 0u);

    ASSERT_EQ(r->GetRoadCondition(digest, count, &items), 1);
    EXPECT_STREQ(digest.GetBuffer(), "d41d8c");
    ASSERT_EQ(count, 2u);
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items[1].endPos, 10);
    EXPECT_EQ(items[1].status, 3);
    // The array handed out belongs to the caller, who has to release it.
    NFree(items);

    r->roadConditions.RemoveAll();
    // Some non-null pointer, never read or freed; it proves that the call writes null when there
    // are no items.
    items = reinterpret_cast<_NE_RoadCondition_Item_t*>(&count);
    // No items is a success as long as the digest is there.
    ASSERT_EQ(r->GetRoadCondition(digest, count, &items), 1);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(items, nullptr);
}

TEST(RouteStateTest, LastPassedBranchFallsBackToTheStartUntilABranchWasApproached) {
    RoutePtr r = SampleRoute();
    _NE_Pos_t pos{};
    uint32_t tick = 0;
    ASSERT_EQ(r->GetLastPassedBranchPos(1000, pos, tick), 1);
    EXPECT_EQ(pos.x, 116.30);
    EXPECT_EQ(pos.y, 39.90);
    // With no branch approached yet, the start position is paired with the tick at which the route
    // was built.
    EXPECT_EQ(tick, r->buildTick);

    // Step 0's second link (a branch, ending at 200 m) was approached.
    CRPLink* branch1 = LinkOf(*r, 0, 0, 1);
    CRPLink* branch2 = LinkOf(*r, 1, 0, 0);  // ends at about 480 m
    branch1->UpdateNearestDist(4.0, 2000);
    // The limit is 150 + 100 = 250 m, and the branch ends at about 200 m.
    ASSERT_EQ(r->GetLastPassedBranchPos(150, pos, tick), 1);
    EXPECT_EQ(tick, 2000u);
    EXPECT_EQ(pos.x, branch1->shapes[2].x);

    // A later branch counts only once it ends within dist + 100 m.
    branch2->UpdateNearestDist(4.0, 3000);
    r->GetLastPassedBranchPos(150, pos, tick);
    EXPECT_EQ(tick, 2000u);
    // Now the limit is 500 m. The second branch ends at 200 + 200 + 80 = 480 m and has the later
    // tick, so it wins.
    r->GetLastPassedBranchPos(400, pos, tick);
    EXPECT_EQ(tick, 3000u);
    EXPECT_EQ(pos.x, branch2->shapes[1].x);

    // An earlier tick does not replace a later one; links without out links
    // are never candidates.
    branch2->nearestTick = 1500;
    // The latest tick and the nearest distance of all, on a link without out links, so it must not
    // be chosen.
    LinkOf(*r, 0, 1, 0)->UpdateNearestDist(1.0, 9000);
    r->GetLastPassedBranchPos(400, pos, tick);
    EXPECT_EQ(tick, 2000u);
}

TEST(RouteStateTest, FishbonesAndClear) {
    RoutePtr r = SampleRoute();
    _tamor_vi::CVArray<CFishbone> bones;
    bones.SetSize(1);
    bones[0].shapes.Add(_NE_Pos_t{1, 2});
    bones[0].value = 7;
    // Step 0 has two links; a bad index is refused with 0 and nothing is stored.
    EXPECT_EQ(r->SetLinkFishbones(_RP_LinkIdx_t{0, 0, 5, 0}, bones), 0);
    ASSERT_EQ(r->SetLinkFishbones(_RP_LinkIdx_t{0, 1, 0, 0}, bones), 1);
    bones[0].shapes[0].x = 99;  // the route holds its own copy
    const CRPLink* link = LinkOf(*r, 0, 1, 0);
    ASSERT_EQ(link->fishbones.GetSize(), 1);
    EXPECT_EQ(link->fishbones[0].shapes[0].x, 1);
    EXPECT_EQ(link->fishbones[0].value, 7);
    // The route remembers which link was given fishbones last.
    EXPECT_EQ(r->lastFishboneIdx.step, 1);

    r->digest = "abc";
    r->roadConditions.Add(_NE_RoadCondition_Item_t{1, 1});
    // Clear() keeps these two, so their values are noted before it runs.
    const double duration = r->duration;
    const uint32_t tick = r->buildTick;
    r->Clear();
    EXPECT_EQ(r->GetLegCount(), 0);
    EXPECT_EQ(r->roadConditions.GetSize(), 0);
    EXPECT_EQ(r->GetCalcMode(), 0u);
    EXPECT_EQ(r->GetLength(), 0);
    EXPECT_EQ(r->GetStartNode()->wayPos.pos.x, 0);
    // From here on the checks cover what outlives Clear(): digest, duration, build tick and the
    // largest link point count. Whoever reuses the route has to replace them.
    EXPECT_STREQ(r->digest.GetBuffer(), "abc");
    EXPECT_EQ(r->duration, duration);
    EXPECT_EQ(r->buildTick, tick);
    EXPECT_EQ(r->GetMaxLinkShapeCount(), 3u);
}

TEST(RouteCopyTest, DeepCopyOwnsEverythingItCopied) {
    RoutePtr src = SampleRoute();
    src->digest = "digest";
    src->roadConditions.Add(_NE_RoadCondition_Item_t{3, 2});
    _tamor_vi::CVArray<CFishbone> bones;
    bones.SetSize(1);
    bones[0].shapes.Add(_NE_Pos_t{5, 6});
    src->SetLinkFishbones(_RP_LinkIdx_t{0, 0, 1, 0}, bones);
    src->GetLeg(0)->SetPassed();
    // Nearest distance and tick are state gathered while driving, not route data, yet the copy has
    // to carry them too.
    LinkOf(*src, 0, 0, 1)->UpdateNearestDist(2.0, 4242);
    int abs = 0;
    src->GetAbsShapeIdx(ShapeAt(*src, 1, 0, 0, 0), abs);  // fills the shape-count caches

    // The target's previous contents go.
    RoutePtr dst = RouteBuilder(100, 30).Step("old").Link({{10, 0}}).Link({{10, 0}}).Leg().Step().Link({{1, 1}})
                       .Leg().Step().Link({{1, 1}}).Build();
    *dst = *src;

    // The target had three legs, so a count of 2 shows that the old ones were dropped and not
    // added to.
    ASSERT_EQ(dst->GetLegCount(), 2);
    EXPECT_EQ(dst->GetCalcMode(), src->GetCalcMode());
    EXPECT_EQ(dst->GetLength(), src->GetLength());
    EXPECT_EQ(dst->duration, src->duration);
    EXPECT_EQ(dst->buildTick, src->buildTick);
    EXPECT_EQ(dst->GetStartNode()->wayPos.pos.x, 116.30);
    EXPECT_STREQ(dst->digest.GetBuffer(), "digest");
    ASSERT_EQ(dst->roadConditions.GetSize(), 1);
    EXPECT_EQ(dst->roadConditions[0].status, 2);
    EXPECT_EQ(dst->lastFishboneIdx.link, 1);
    EXPECT_EQ(dst->GetLeg(0)->IsPassed(), 1);
    // The cached count travels with the leg: 2 + 3 + 2 points.
    EXPECT_EQ(dst->GetLeg(0)->shapeCount, 7);
    EXPECT_EQ(dst->GetLeg(1)->GetDestNode()->wayPos.pos.x, src->GetLeg(1)->GetDestNode()->wayPos.pos.x);

    const CRPLink* a = LinkOf(*src, 0, 0, 1);
    const CRPLink* b = LinkOf(*dst, 0, 0, 1);
    // Different objects with equal contents, which is what lets the source be destroyed further
    // down.
    ASSERT_NE(a, b);
    EXPECT_EQ(b->nearestTick, 4242u);
    EXPECT_EQ(b->GetOutLinkNum(), 1);
    EXPECT_EQ(Text(b->name), u"A");
    ASSERT_EQ(b->GetShapePointCount(), 3);
    EXPECT_EQ(b->shapes[2].x, a->shapes[2].x);
    ASSERT_EQ(b->fishbones.GetSize(), 1);
    EXPECT_EQ(b->fishbones[0].shapes[0].y, 6);
    const CGuideInfo* ga = src->GetLeg(1)->GetStep(0)->GetGuideInfo(0);
    const CGuideInfo* gb = dst->GetLeg(1)->GetStep(0)->GetGuideInfo(0);
    ASSERT_NE(ga, gb);
    // Compares the whole data block byte by byte, whatever the guide's kind.
    EXPECT_EQ(std::memcmp(ga->GetGuideData(), gb->GetGuideData(), sizeof(_RP_GuideData_t)), 0);
    EXPECT_EQ(ga->GetAddDist(), gb->GetAddDist());

    // Changing or dropping the source leaves the copy whole.
    LinkOf(*src, 0, 0, 1)->shapes[2].x = 0;
    src->digest = "other";
    // Drops the source route with its links and guides; a and ga point into it and must not be
    // used after this.
    src = nullptr;
    uint32_t count = 0;
    dst->GetRouteInfoCount(count);
    EXPECT_EQ(count, 4u);
    EXPECT_NE(LinkOf(*dst, 0, 0, 1)->shapes[2].x, 0);
    EXPECT_STREQ(dst->digest.GetBuffer(), "digest");

    CRoute& self = *dst;
    // Assigning a route to itself must not clear the legs it would then copy from.
    self = *dst;
    EXPECT_EQ(dst->GetLegCount(), 2);
}

}  // namespace
}  // namespace navi
