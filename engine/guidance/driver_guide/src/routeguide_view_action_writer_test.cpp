/*
 * Drives the view writer along small built routes and checks when each view is made, shown,
 * updated and hidden. Board supplies the picture names of a turn, TurnAfter a route with one such
 * turn, and ViewWriter owns the objects the writer points to. Its Cycle plays one position update,
 * in the order trim, remove, write, update, and returns the views that are new. The tests keep
 * those pointers and read the status that later cycles give them.
 */
#include "engine/guidance/driver_guide/src/routeguide_view_action_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/guidance/driver_guide/src/routeguide_director.h"
#include "testsupport/route/RouteBuilder.h"

namespace {

using navi::CGuideInfo;
using navi::CRGViewAction;
using tamor_devkit::RouteBuilder;
using tamor_devkit::Text;

// A turn's fill with one text entry of the given route-data type.
RouteBuilder::GuideFill Board(int type, const char* pattern = "EXIT 12") {
    // The fill keeps pattern as a pointer, so the string must outlive the route building; the
    // tests pass literals.
    return [=](CGuideInfo& g) {
        g.data.maneuver.graphCount = 1;
        g.data.maneuver.graphs[0].type = type;
        // The writer's picture names join these with an ampersand: district and pattern give
        // 1&EXIT 12, district and arrow give 1&EXIT.
        std::strcpy(g.data.maneuver.graphs[0].district, "1");
        std::strcpy(g.data.maneuver.graphs[0].pattern, pattern);
        std::strcpy(g.data.maneuver.graphs[0].arrow, "EXIT");
    };
}

class ViewWriter {
public:
    explicit ViewWriter(tamor_devkit::RoutePtr r) : route(std::move(r)) {
        man.Build(navi::kRGManoeuvreParams, route.get());
        sign.Build(navi::kRGSignParams, route.get());
        w.SetConfig(&config);
        w.Start(route.get(), &man, &sign, 1, 0);
    }

    // One cycle at v: the views made in it.
    std::vector<CRGViewAction*> Cycle(int v) {
        // Every cycle counts as matched, as an unmatched position makes no view and moves no
        // status.
        navi::_RG_Position_t pos{};
        pos.matched = 1;
        pos.routeDist = v;
        man.Trim(v);
        // Done before the queue is noted below. A removed view's address could be given to a new
        // one, which would then pass for an old view.
        w.RemoveFinished(&pos);
        const int before = w.GetActionQueue()->GetSize();
        std::vector<const navi::CRGAction*> old;
        for (int i = 0; i < before; ++i) old.push_back(*w.GetActionQueue()->GetAt(i));
        w.Write(&pos);
        w.UpdateDistances(&pos);
        std::vector<CRGViewAction*> made;
        for (int i = 0; i < w.GetActionQueue()->GetSize(); ++i) {
            navi::CRGAction* a = *w.GetActionQueue()->GetAt(i);
            bool seen = false;
            for (const navi::CRGAction* o : old) seen = seen || o == a;
            if (!seen) made.push_back(static_cast<CRGViewAction*>(a));
        }
        return made;
    }

    // Members are destroyed in reverse order, so the writer goes before the points, the route and
    // the config it was given.
    navi::CRGConfig config;
    tamor_devkit::RoutePtr route;
    navi::CRGGuidePoints man, sign;
    navi::CRGViewActionWriter w;
};

// A turn at 3,000 m after a road of the given class.
tamor_devkit::RoutePtr TurnAfter(int cls, RouteBuilder::GuideFill fill) {
    return RouteBuilder()
        .Step("主路")
        .Link({{3000, 0}})
        .Length(3000)
        .Class(cls)
        .Maneuver(3, navi::kManeuverTurn, -1, -1, std::move(fill))
        .Step("辅路")
        .Link({{0, 500}})
        .Length(500)
        .Class(cls)
        .Build();
}

TEST(ViewWriter, ShownOverTheRoadClassDistanceBeforeTheTurn) {
    // road class, show distance
    const int rows[][2] = {{4, 300}, {0, 1000}, {1, 500}};
    for (const auto& r : rows) {
        ViewWriter v(TurnAfter(r[0], Board(1)));
        // The view exists at distance 0 already, with status 0, because Write does not wait for
        // the turn to come near.
        const std::vector<CRGViewAction*> made = v.Cycle(0);
        ASSERT_EQ(1u, made.size()) << "class " << r[0];
        CRGViewAction* a = made[0];
        EXPECT_EQ(1, a->GetViewKind());
        EXPECT_EQ(3000, a->GetTargetDist());
        EXPECT_EQ(3000 - r[1], a->GetStartDist());
        EXPECT_EQ(r[1], a->record.viewDist);
        EXPECT_EQ(u"1&EXIT 12", Text(a->record.picture1, 32));
        EXPECT_EQ(u"1&EXIT", Text(a->record.picture2, 32));
        EXPECT_EQ(u"主路", Text(a->record.roadAt, 32));
        EXPECT_EQ(u"辅路", Text(a->record.roadAfter, 32));
        // status by route distance: not due, shown, updated, hidden (the
        // record's distance is updated once more before the hide)
        const int due = 3000 - r[1];
        // For class 4 the view is due at 2700: at 2710 it is shown with 290 m left, at 2720
        // updated with 280, and at 3010 hidden, since -310 is below the hide distance of -300.
        const int drive[][3] = {
            {due - 10, 0, 0}, {due + 10, 1, 3000 - due - 10}, {due + 20, 2, 3000 - due - 20}, {3010, 3, -10}};
        for (const auto& d : drive) {
            v.Cycle(d[0]);
            EXPECT_EQ(d[1], a->GetStatus()) << "class " << r[0] << " at " << d[0];
            EXPECT_EQ(d[2], a->record.remainDist) << "class " << r[0] << " at " << d[0];
        }
    }
}

TEST(ViewWriter, ViewKindsByTheTextEntryType) {
    // route-data type of the first text entry, view kind
    const int rows[][2] = {{1, 1}, {5, 1}, {6, 2}, {9, 0}};
    for (const auto& r : rows) {
        ViewWriter v(TurnAfter(4, Board(r[0])));
        const auto made = v.Cycle(0);
        ASSERT_EQ(1u, made.size()) << r[0];
        EXPECT_EQ(r[1], made[0]->GetViewKind()) << r[0];
    }
}

TEST(ViewWriter, TurnsWithoutPicturesArePassedInTheSameCycle) {
    ViewWriter v(RouteBuilder()
                     .Step("A")
                     .Link({{500, 0}})
                     .Length(500)
                     .Class(4)
                     .Maneuver(3)
                     .Step("B")
                     .Link({{0, 500}})
                     .Length(500)
                     .Class(4)
                     .Maneuver(7, navi::kManeuverTurn, -1, -1, Board(1))
                     .Step("C")
                     .Link({{-500, 0}})
                     .Length(500)
                     .Class(4)
                     .Build());
    const auto made = v.Cycle(0);
    ASSERT_EQ(1u, made.size());
    EXPECT_EQ(1000, made[0]->GetTargetDist());
    // 700 is 1000 less 300; the turn at 500 would only hold the start back to 530, which is less.
    EXPECT_EQ(700, made[0]->GetStartDist()) << "the turn without pictures before it is no junction of its own";
}

TEST(ViewWriter, TheSecondOfTwoJunctionsTwentyMetresApartGoesStraightToHide) {
    ViewWriter v(RouteBuilder()
                     .Step("A")
                     .Link({{1000, 0}})
                     .Length(1000)
                     .Class(4)
                     .Maneuver(3, navi::kManeuverTurn, -1, -1, Board(1, "EXIT 1"))
                     .Step("B")
                     .Link({{0, 20}})
                     .Length(20)
                     .Class(4)
                     .Maneuver(7, navi::kManeuverTurn, -1, -1, Board(1, "EXIT 2"))
                     .Step("C")
                     .Link({{-500, 0}})
                     .Length(500)
                     .Class(4)
                     .Build());
    std::vector<CRGViewAction*> views;
    std::vector<int> statuses;  // of the second view, each change
    // Steps of 5 m make 1025 the first stop past the turn at 1020, where the remaining 5 m fall
    // below the hide distance of 10.
    for (int d = 0; d <= 1025; d += 5) {
        for (CRGViewAction* a : v.Cycle(d)) views.push_back(a);
        // One cycle makes at most one view, so the second comes a cycle after the first.
        if (views.size() < 2) continue;
        if (statuses.empty() || statuses.back() != views[1]->GetStatus()) statuses.push_back(views[1]->GetStatus());
        // No view is read after the cycle that hides it, as the next one may remove it.
        if (statuses.back() == 3) break;
    }
    ASSERT_EQ(2u, views.size());
    EXPECT_EQ(1030, views[1]->GetStartDist()) << "raised to 30 m after the first junction";
    EXPECT_EQ(1020, views[1]->GetTargetDist());
    EXPECT_EQ((std::vector<int>{0, 3}), statuses) << "never shown";
}

}  // namespace
