/*
 * Checks the route feed from the outside: routes, vias and cars go in through the setters, and the
 * bundles that come back are read key by key. Most routes are straight lines with round numbers,
 * so that expected pieces, places and headings can be worked out by hand. The line geometry is
 * parsed back into points and compared with the points put in, which covers the text form as well.
 * The cutting of road-condition runs is also tested on its own, since it accepts runs that the
 * feed filters out. One test goes through a built route to cover the walk over links and road
 * classes.
 */
#include "logic/src/navi_logic_route_feed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "devkit/routemodel/RouteBuilder.h"
#include "vi/com/util/ComplexPt.h"

namespace navi {
namespace {

using _tamor_vi::_VPoint;
using _tamor_vi::CComplexPt;
using _tamor_vi::CVBundle;
using _tamor_vi::CVString;
using Items = _tamor_vi::CVArray<CVBundle, CVBundle&>;

// A straight route of n points going east from (1e9, 5e8), 100 apart.
std::vector<_VPoint> East(int n) {
    // With the even spacing a point's index can be read from its x: 1000000400 is point 4. The
    // largest route here has 461 points and ends at x 1000046000, well inside 32 bits.
    std::vector<_VPoint> p;
    for (int i = 0; i < n; ++i) p.push_back(_VPoint{1000000000 + 100 * i, 500000000});
    return p;
}

// The points of an item's line.
std::vector<_VPoint> LineOf(const CVBundle& item) {
    // Missing geometry, text that does not parse, another type or more than one part all give an
    // empty result, which then fails the comparison with the expected points instead of crashing
    // the test.
    std::vector<_VPoint> out;
    const CVString* geo = item.GetString(CVString("geo"));
    CComplexPt g;
    if (!geo || g.InitFromString(*geo) != 1 || g.GetType() != CComplexPt::TYPE_LINE || g.GetPartSize() != 1) return out;
    const _tamor_vi::CVPointArray* part = g.GetPart(0);
    for (int i = 0; i < part->GetSize(); ++i) out.push_back((*part)[i]);
    return out;
}

// Both ends are included, as in a RoutePiece, hence the + 1 on the end iterator: 0 to 200 gives
// 201 points.
std::vector<_VPoint> Range(const std::vector<_VPoint>& all, int from, int to) {
    return std::vector<_VPoint>(all.begin() + from, all.begin() + to + 1);
}

// The sizes are compared first, so the loop can index both vectors by the length of one.
bool Same(const std::vector<_VPoint>& a, const std::vector<_VPoint>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
    return true;
}

TEST(RouteFeed, ShapesSendTheRouteAsTheGuidanceSideDoes) {
    // 461 points: an expressway run to point 450, then a county road.
    const std::vector<_VPoint> points = East(461);
    // The last run has to end at 460, the index of the last of 461 points, or the feed refuses the
    // route. The first run is long enough to need three pieces, the second fits in one.
    const std::vector<_NE_RoadCondition_Item_t> runs = {{450, 0}, {460, 3}};
    // Pieces as written out: [s, s + 200] per run, the last ending at the
    // run's end.
    const struct { int from, to, status; } pieces[] = {{0, 200, 0}, {200, 400, 0}, {400, 450, 0}, {450, 460, 3}};
    const int np = 4;

    for (RouteShape shape : {RouteShape::Plain, RouteShape::Passed, RouteShape::Pieces}) {
        SCOPED_TRACE(RouteShapeName(shape));
        // A new feed for each shape, so that no pending flag or shape carries over from the round
        // before.
        RouteFeed feed;
        std::string why;
        ASSERT_TRUE(feed.SetRoute(points, runs, &why)) << why;
        feed.SetShape(shape);
        const CVBundle b = feed.RouteAnswer();
        const Items* items = b.GetBundleArray(CVString("dataset"));
        ASSERT_NE(items, nullptr);
        EXPECT_EQ(b.GetBool(CVString("scanview")), shape == RouteShape::Pieces);
        EXPECT_EQ(b.GetBool(CVString("bluelineshowpassed")), shape == RouteShape::Passed);
        // Every item is a line, and the indexes count up without a gap, because the feed draws all
        // points and so no item is left out.
        for (int i = 0; i < items->GetSize(); ++i) {
            EXPECT_EQ((*items)[i].GetInt(CVString("ty")), 2);
            EXPECT_EQ((*items)[i].GetInt(CVString("in")), i);
        }
        if (shape == RouteShape::Plain) {
            ASSERT_EQ(items->GetSize(), 1);
            EXPECT_EQ((*items)[0].GetInt(CVString("nst")), 80);
            EXPECT_EQ((*items)[0].GetInt(CVString("fst")), 80);
            EXPECT_TRUE(Same(LineOf((*items)[0]), points));
        } else if (shape == RouteShape::Passed) {
            ASSERT_EQ(items->GetSize(), 2);
            EXPECT_EQ((*items)[0].GetInt(CVString("nst")), 80);
            EXPECT_EQ((*items)[1].GetInt(CVString("nst")), 105);
            EXPECT_EQ((*items)[1].GetInt(CVString("fst")), 105);
            EXPECT_TRUE(Same(LineOf((*items)[0]), points));
            EXPECT_TRUE(Same(LineOf((*items)[1]), points));
        } else {
            // The pieces in their condition's styles, then the same pieces
            // in the passed styles.
            ASSERT_EQ(items->GetSize(), 2 * np);
            // Items 0 to 3 are the coloured pieces and 4 to 7 the same pieces as passed. Item 3
            // has status 3, so its styles are 86 and 90; item 7 is that piece again in 112 and
            // 113.
            for (int i = 0; i < 2 * np; ++i) {
                SCOPED_TRACE(i);
                const auto& p = pieces[i % np];
                const CVBundle& item = (*items)[i];
                const std::vector<_VPoint> line = LineOf(item);
                EXPECT_LE(static_cast<int>(line.size()), kPiecePoints);
                EXPECT_TRUE(Same(line, Range(points, p.from, p.to)));
                EXPECT_EQ(item.GetInt(CVString("nst")), i < np ? 83 + p.status : 112);
                EXPECT_EQ(item.GetInt(CVString("fst")), i < np ? 87 + p.status : 113);
            }
        }
    }
}

// The cases sit on either side of the limit: a run ending at 200 has 201 points and fits one
// piece, one ending at 201 needs a second. The last case mixes runs of a single segment with a
// long one, so that both kinds of boundary meet.
TEST(RouteFeed, CutPiecesKeepsEveryPieceWithin201PointsSharingBoundaries) {
    // Run ends (status alternating) against a plain walk over the points.
    const std::vector<std::vector<int>> cases = {{1}, {200}, {201}, {400}, {401}, {1000}, {10, 11, 600, 601}};
    for (const std::vector<int>& ends : cases) {
        std::vector<_NE_RoadCondition_Item_t> runs;
        // The status changes from run to run, so a piece that took its neighbour's status would be
        // noticed.
        for (std::size_t i = 0; i < ends.size(); ++i) runs.push_back({ends[i], static_cast<int>(i % 4)});
        const std::vector<RoutePiece> cut = NL_CutRoadConditionPieces(runs.data(), static_cast<int>(runs.size()));
        ASSERT_FALSE(cut.empty());
        EXPECT_EQ(cut.front().from, 0);
        EXPECT_EQ(cut.back().to, ends.back());
        // The run expected to hold the current piece. It moves on when a piece starts at or past
        // the run's end, since a shared boundary point opens the next run: with ends 10 and 11,
        // the piece starting at 10 belongs to the second run.
        std::size_t run = 0;
        for (std::size_t i = 0; i < cut.size(); ++i) {
            SCOPED_TRACE(std::to_string(ends.back()) + " piece " + std::to_string(i));
            // Each piece covers at least one segment here, because the run ends in every case rise
            // strictly.
            EXPECT_GT(cut[i].to, cut[i].from);
            EXPECT_LE(cut[i].to - cut[i].from + 1, kPiecePoints);
            if (i > 0) {
                EXPECT_EQ(cut[i].from, cut[i - 1].to);
            }
            while (cut[i].from >= ends[run]) ++run;
            EXPECT_LE(cut[i].to, ends[run]);  // no piece crosses a run's end
            EXPECT_EQ(cut[i].status, runs[run].status);
        }
    }
}

TEST(RouteFeed, CutPiecesOfRunsThatDoNotGoOn) {
    // The guidance's road conditions are cut as they come: a run ending at
    // or before the one before still gives a piece and moves the start. The
    // feed keeps only runs that go on, so its pieces never run backwards.
    const std::vector<_NE_RoadCondition_Item_t> runs = {{3, 0}, {3, 1}, {2, 2}, {5, 3}};
    // from, to, status
    const std::vector<std::vector<int>> cut = {{0, 3, 0}, {3, 3, 1}, {3, 2, 2}, {2, 5, 3}};
    const std::vector<RoutePiece> pieces = NL_CutRoadConditionPieces(runs.data(), static_cast<int>(runs.size()));
    ASSERT_EQ(pieces.size(), cut.size());
    for (std::size_t i = 0; i < cut.size(); ++i) {
        EXPECT_EQ(pieces[i].from, cut[i][0]) << i;
        EXPECT_EQ(pieces[i].to, cut[i][1]) << i;
        EXPECT_EQ(pieces[i].status, cut[i][2]) << i;
    }
    RouteFeed feed;
    std::string why;
    // Six points, so that the last run's end, 5, is the last index. The feed drops the second run
    // (3 is not past 3) and the third (2 is not past 3), and the run to 5 then starts at 3.
    ASSERT_TRUE(feed.SetRoute(East(6), runs, &why)) << why;
    const std::vector<RoutePiece> kept = feed.Pieces();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_TRUE(kept[0].from == 0 && kept[0].to == 3 && kept[0].status == 0);
    EXPECT_TRUE(kept[1].from == 3 && kept[1].to == 5 && kept[1].status == 3);
}

// The line is sent once and then left out until something marks it as new, while the view keys go
// with each answer. The test asks twice after the first answer to see that the line does not come
// back by itself.
TEST(RouteFeed, RouteDataGoesWithTheFirstAnswerOnly) {
    RouteFeed feed;
    std::string why;
    ASSERT_TRUE(feed.SetRoute(East(10), {{9, 1}}, &why)) << why;
    const CVBundle first = feed.RouteAnswer();
    EXPECT_TRUE(first.ContainsKey(CVString("dataset")));
    EXPECT_EQ(first.GetBool(CVString("dataupdate")), 1);
    for (int i = 0; i < 2; ++i) {
        const CVBundle later = feed.RouteAnswer();
        EXPECT_FALSE(later.ContainsKey(CVString("dataset")));
        EXPECT_FALSE(later.ContainsKey(CVString("dataupdate")));
        EXPECT_TRUE(later.ContainsKey(CVString("carindex")));
    }
    // Another shape is new route data.
    feed.SetShape(RouteShape::Passed);
    const CVBundle again = feed.RouteAnswer();
    const Items* items = again.GetBundleArray(CVString("dataset"));
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->GetSize(), 2);
    EXPECT_EQ(again.GetBool(CVString("dataupdate")), 1);
}

// The position is set apart from the index on purpose of the check: it stays the same while the
// index runs through the pieces, and its y lies 67 off the line. The keys must give back what was
// set, plus one, without moving it onto the route.
TEST(RouteFeed, CarKeysFollowTheCar) {
    RouteFeed feed;
    std::string why;
    const std::vector<_VPoint> points = East(461);
    ASSERT_TRUE(feed.SetRoute(points, {{450, 0}, {460, 3}}, &why)) << why;
    // Without a car: index 0 and the first point, plus one.
    CVBundle b = feed.RouteAnswer();
    EXPECT_EQ(b.GetInt(CVString("carindex")), 0);
    EXPECT_DOUBLE_EQ(b.GetDouble(CVString("carpos_x")), points[0].x + 1.0);
    EXPECT_DOUBLE_EQ(b.GetDouble(CVString("carpos_y")), points[0].y + 1.0);

    // Car index -> the piece holding it (pieces end at 200, 400, 450, 460);
    // not cut into pieces, always 0.
    const struct {
        // A piece holds the car while its end is greater than the index, so 199 is in piece 0 but
        // 200 already in piece 1. No end passes 460 or 999, and both fall back to the last piece.
        int index, piece;
    } cases[] = {{0, 0}, {199, 0}, {200, 1}, {399, 1}, {400, 2}, {449, 2}, {450, 3}, {459, 3}, {460, 3}, {999, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        // Set again in each round, because the end of the round before left the feed in the passed
        // shape.
        feed.SetShape(RouteShape::Pieces);
        feed.SetCar(c.index, 1000012345.0, 500000067.0, 90.0, 30.0);
        b = feed.RouteAnswer();
        EXPECT_EQ(b.GetInt(CVString("carindex")), c.index);
        EXPECT_EQ(b.GetInt(CVString("carpos_index")), c.piece);
        EXPECT_DOUBLE_EQ(b.GetDouble(CVString("carpos_x")), 1000012346.0);
        EXPECT_DOUBLE_EQ(b.GetDouble(CVString("carpos_y")), 500000068.0);
        feed.SetShape(RouteShape::Passed);
        EXPECT_EQ(feed.RouteAnswer().GetInt(CVString("carpos_index")), 0);
    }
}

TEST(RouteFeed, PlacesSplitTheRouteByLength) {
    // East 300, then north 100: 400 long.
    RouteFeed feed;
    std::string why;
    const std::vector<_VPoint> points = {{1000000000, 500000000}, {1000000300, 500000000}, {1000000300, 500000100}};
    ASSERT_TRUE(feed.SetRoute(points, {{2, 0}}, &why)) << why;
    // fraction, index reached, x - 1e9, y - 5e8, heading
    const struct {
        // At 0.5 the car has gone 200 along the first segment. At 0.75 it has gone exactly 300 and
        // still counts as on segment 0, heading east; at 0.875 it is 50 up the second one, heading
        // north. The fraction 2.0 is clamped to 1 and gives the route's end, with the index still
        // 1.
        double f;
        int index;
        double x, y, heading;
    } cases[] = {
        {0.0, 0, 0, 0, 90},     {0.5, 0, 200, 0, 90},  {0.75, 0, 300, 0, 90},
        {0.875, 1, 300, 50, 0}, {1.0, 1, 300, 100, 0}, {2.0, 1, 300, 100, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.f);
        const RouteFeed::CarPlace p = feed.PlaceAt(c.f);
        EXPECT_EQ(p.index, c.index);
        // Doubles near 1e9 lie about 1e-7 apart, so the tolerance cannot be much tighter than
        // this.
        EXPECT_NEAR(p.x - 1e9, c.x, 1e-6);
        EXPECT_NEAR(p.y - 5e8, c.y, 1e-6);
        EXPECT_NEAR(p.heading, c.heading, 1e-9);
    }
    // South-west: the heading counts clockwise from north.
    ASSERT_TRUE(feed.SetRoute({{1000000100, 500000100}, {1000000000, 500000000}}, {{1, 0}}, &why));
    // Both differences are -100, for which atan2 gives -135 degrees; adding 360 makes 225.
    EXPECT_NEAR(feed.PlaceAt(0.5).heading, 225.0, 1e-9);
}

TEST(RouteFeed, NodeAndLocationAnswers) {
    RouteFeed feed;
    std::string why;
    const std::vector<_VPoint> points = East(5);
    ASSERT_TRUE(feed.SetRoute(points, {{4, 0}}, &why)) << why;
    // The via is the route's second point, but the feed does not check that; it is drawn where it
    // is given.
    feed.SetVias({{1000000100, 500000000}});
    // Before the car: start, via and end, and no position.
    const CVBundle before = feed.NodeAnswer(), noFix = feed.LocationAnswer();
    const Items* nodes = before.GetBundleArray(CVString("dataset"));
    ASSERT_NE(nodes, nullptr);
    // The node markers need only a route, whereas the location answer needs a car. Its list is
    // still present without one, but empty.
    ASSERT_EQ(nodes->GetSize(), 3);
    const Items* fixes = noFix.GetBundleArray(CVString("data"));
    ASSERT_NE(fixes, nullptr);
    EXPECT_EQ(fixes->GetSize(), 0);

    // The car is put between points 2 and 3, and its heading and accuracy have fractions, so that
    // rounding or cutting shows up in the answers below.
    feed.SetCar(2, 1000000250.0, 500000000.0, 93.7, 31.5);
    nodes = nullptr;
    const CVBundle nodeAnswer = feed.NodeAnswer();
    nodes = nodeAnswer.GetBundleArray(CVString("dataset"));
    ASSERT_NE(nodes, nullptr);
    ASSERT_EQ(nodes->GetSize(), 4);
    // ty, nst, in, point x
    const struct {
        // The indexes follow the order in which markers are added: start, via, end, car. With one
        // via the end takes 2 and the car 3. Normal and focused style are the same for each
        // marker.
        int ty, nst, in, x;
    } want[] = {{1, 46, 0, 1000000000}, {2, 62, 1, 1000000100}, {2, 47, 2, 1000000400}, {8, 48, 3, 1000000250}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const CVBundle& n = (*nodes)[i];
        EXPECT_EQ(n.GetInt(CVString("ty")), want[i].ty);
        EXPECT_EQ(n.GetInt(CVString("nst")), want[i].nst);
        EXPECT_EQ(n.GetInt(CVString("fst")), want[i].nst);
        EXPECT_EQ(n.GetInt(CVString("in")), want[i].in);
        CComplexPt g;
        ASSERT_EQ(g.InitFromString(*n.GetString(CVString("geo"))), 1);
        EXPECT_EQ(g.GetType(), CComplexPt::TYPE_POINT);
        EXPECT_EQ((*g.GetPart(0))[0].x, want[i].x);
    }
    // The marker takes whole degrees, cut and not rounded, so 93.7 becomes 93. The location answer
    // below keeps the fraction.
    EXPECT_EQ((*nodes)[3].GetInt(CVString("dir")), 93);

    const CVBundle loc = feed.LocationAnswer();
    EXPECT_EQ(loc.GetInt(CVString("type")), 0);
    fixes = loc.GetBundleArray(CVString("data"));
    ASSERT_NE(fixes, nullptr);
    ASSERT_EQ(fixes->GetSize(), 1);
    // The layer's map units: the route's divided by 100.
    EXPECT_DOUBLE_EQ((*fixes)[0].GetDouble(CVString("ptx")), 10000002.5);
    EXPECT_DOUBLE_EQ((*fixes)[0].GetDouble(CVString("pty")), 5000000.0);
    EXPECT_DOUBLE_EQ((*fixes)[0].GetDouble(CVString("radius")), 31.5);
    EXPECT_DOUBLE_EQ((*fixes)[0].GetDouble(CVString("direction")), 93.7);
}

TEST(RouteFeed, CallbacksAnswerByLayerUntilUnbound) {
    RouteFeed feed;
    std::string why;
    ASSERT_TRUE(feed.SetRoute(East(3), {{2, 0}}, &why)) << why;
    // Stand-alone variables whose addresses serve as layer keys. The callback compares the address
    // and does not read through it, so nothing like a real layer is needed.
    int route = 0, node = 0, location = 0;
    feed.Bind(reinterpret_cast<unsigned long>(&route), RouteFeed::Answer::Route);
    feed.Bind(reinterpret_cast<unsigned long>(&node), RouteFeed::Answer::Node);
    feed.Bind(reinterpret_cast<unsigned long>(&location), RouteFeed::Answer::Location);
    unsigned long state = 0;
    CVBundle out;
    ASSERT_EQ(RouteFeed::LayerCallback(out, reinterpret_cast<unsigned long>(&route), state), 1);
    EXPECT_TRUE(out.ContainsKey(CVString("carindex")));
    // Emptied between calls, so that a key left from the answer before cannot satisfy the next
    // check.
    out = CVBundle();
    ASSERT_EQ(RouteFeed::LayerCallback(out, reinterpret_cast<unsigned long>(&node), state), 1);
    EXPECT_NE(out.GetBundleArray(CVString("dataset")), nullptr);
    out = CVBundle();
    ASSERT_EQ(RouteFeed::LayerCallback(out, reinterpret_cast<unsigned long>(&location), state), 1);
    EXPECT_TRUE(out.ContainsKey(CVString("type")));
    int other = 0;
    // An address that was not bound gives 0, the same result a bound layer gives once its feed has
    // been unbound.
    EXPECT_EQ(RouteFeed::LayerCallback(out, reinterpret_cast<unsigned long>(&other), state), 0);
    feed.Unbind();
    EXPECT_EQ(RouteFeed::LayerCallback(out, reinterpret_cast<unsigned long>(&route), state), 0);
}

TEST(RouteFeed, PlannedRouteKeepsJunctionsOnceAndRunsByRoadClass) {
    // Two expressway links, then a county road: the shared junction
    // points come once; the runs change where the class does.
    auto route = tamor_devkit::RouteBuilder(116.30, 39.90)
                     .Step("A")
                     .Link({{100, 0}, {100, 0}})
                     .Class(0)
                     .Link({{100, 0}})
                     .Class(0)
                     .Step("B")
                     .Link({{0, 100}, {0, 100}})
                     .Class(5)
                     .Build();
    ASSERT_TRUE(route);
    RouteFeed feed;
    std::string why;
    ASSERT_TRUE(feed.SetRoute(*route, &why)) << why;
    // The start, two points of the first link, one of the second and two of the third make six;
    // counting the two junctions twice would give eight.
    EXPECT_EQ(feed.PointCount(), 6);
    const std::vector<RoutePiece> pieces = feed.Pieces();
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].from, 0);
    // Three segments of class 0 lead to point 3, and both links share one run because their status
    // is equal. Class 5 is limited to status 3 and covers the two segments up to point 5.
    EXPECT_EQ(pieces[0].to, 3);
    EXPECT_EQ(pieces[0].status, StatusOfRoadClass(0));
    EXPECT_EQ(pieces[1].from, 3);
    EXPECT_EQ(pieces[1].to, 5);
    EXPECT_EQ(pieces[1].status, StatusOfRoadClass(5));
    // Going east then north (the datum's offsets bend the plane a little).
    auto off = [](double heading, double want) { return std::fabs(std::fmod(heading - want + 540.0, 360.0) - 180.0); };
    // The smallest angle between two headings, which matters near north: for 359 against 0, 899
    // modulo 360 is 179, and minus 180 that leaves a difference of 1. Three of the five equal
    // offsets go east, so a quarter of the way is on the east part and nine tenths on the north
    // part.
    EXPECT_LT(off(feed.PlaceAt(0.25).heading, 90.0), 3.0);
    EXPECT_LT(off(feed.PlaceAt(0.9).heading, 0.0), 3.0);
}

TEST(RouteFeed, RefusesRoutesItCannotSend) {
    RouteFeed feed;
    std::string why;
    // One point makes no line, even though its run ends on the last index, 0.
    EXPECT_FALSE(feed.SetRoute(East(1), {{0, 0}}, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(feed.SetRoute(East(5), {{3, 0}}, &why));  // runs short of the end
    EXPECT_FALSE(feed.SetRoute(East(5), {}, &why));
    // The last run ends correctly at 4, so the check on the final end passes and the check on each
    // run has to catch the 9.
    EXPECT_FALSE(feed.SetRoute(East(5), {{9, 0}, {4, 1}}, &why));  // a run past the end
    // Nothing held: no route data in the answer.
    EXPECT_FALSE(feed.RouteAnswer().ContainsKey(CVString("dataset")));
    RouteShape s = RouteShape::Plain;
    EXPECT_TRUE(ParseRouteShape("pieces", &s));
    EXPECT_EQ(s, RouteShape::Pieces);
    // Names are matched exactly, capitals included, and an empty text is no shape.
    EXPECT_FALSE(ParseRouteShape("Pieces", &s));
    EXPECT_FALSE(ParseRouteShape("", &s));
}

}  // namespace
}  // namespace navi
