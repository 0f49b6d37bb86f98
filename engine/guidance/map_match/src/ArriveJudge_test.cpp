#include "engine/guidance/map_match/src/ArriveJudge.h"

#include <gtest/gtest.h>

#include "engine/guidance/map_match/src/MMConfig.h"
#include "engine/guidance/map_match/src/MapMatch.h"
#include "testsupport/route/OfflineTrip.h"
#include "testsupport/route/RouteBuilder.h"

namespace navi {
namespace {

using tamor_devkit::MoveBy;

const _NE_Pos_t kOrigin{116.30, 39.90};

TEST(ArriveJudgeTest, ArrivalRadiiByRoadAndState) {
    CMMConfig cfg;
    // road class, attribute, state, arrival before, metres short of the
    // route's end (matched position), of the destination (vehicle), arrival
    struct Case {
        int roadClass;
        uint32_t attr;
        int state;
        int before;
        double matchedShort;
        double vehicleShort;
        int arrival;
    } cases[] = {
        {0, 0, 3, 0, 480, 480, 1},    // highway main road: 500 m
        {0, 0, 3, 0, 520, 520, 0},    // beyond it
        {0, 0x8, 3, 0, 480, 480, 0},  // a highway link off the main carriageway: 100 m
        {0, 0x8, 3, 0, 90, 90, 1},    // within that
        {1, 0, 3, 0, 280, 280, 1},    // urban expressway main road: 300 m
        {1, 0, 3, 0, 320, 320, 0},    // beyond it
        {2, 0, 3, 0, 90, 90, 1},      // others: 100 m
        {2, 0, 3, 0, 110, 110, 0},    // beyond it
        {2, 0, 3, 0, 40, 40, 2},      // within 50 m at once: 1 and then 2
        {2, 0, 3, 1, 60, 60, 1},      // once 1: 2 within 50 m of the end
        {2, 0, 3, 1, 40, 40, 2},      // within
        {2, 0, 1, 0, 300, 40, 1},     // off the route: the vehicle within 50 m of the destination
        {2, 0, 1, 0, 300, 60, 0},     // beyond
        {0, 0, 1, 0, 480, 480, 0},    // off the route the road's radius does not count
    };
    for (const Case& c : cases) {
        tamor_devkit::RoutePtr route = tamor_devkit::RouteBuilder(kOrigin.x, kOrigin.y)
                                           .Step("A")
                                           .Link({{2000, 0}})
                                           .Class(c.roadClass)
                                           .Attr(c.attr)
                                           .Build();
        CArriveJudge judge;
        judge.Init(&cfg);
        judge.SetRoute(route.get());
        const _NE_Pos_t end = route->legs[0]->steps[0]->links[0]->shapes[1];
        _Match_Result_t r{};
        r.state = c.state;
        r.arrival = c.before;
        r.shapeIdx = tamor_devkit::ShapeAt(*route, 0, 0, 0, 0);
        r.matchedPos = MoveBy(end, -c.matchedShort, 0);
        r.vehiclePos = MoveBy(end, -c.vehicleShort, 0);
        judge.Judge(&r);
        EXPECT_EQ(r.arrival, c.arrival) << "class " << c.roadClass << " state " << c.state << " " << c.matchedShort;
    }
}

TEST(ArriveJudgeTest, OnlyNearTheEndOfTheLastLeg) {
    CMMConfig cfg;
    // A short first leg ends 10 m before the second leg's last step begins.
    tamor_devkit::RoutePtr route = tamor_devkit::RouteBuilder(kOrigin.x, kOrigin.y)
                                       .Step("A")
                                       .Link({{60, 0}})
                                       .Leg()
                                       .Step("B")
                                       .Link({{10, 0}})
                                       .Step("C")
                                       .Link({{30, 0}})
                                       .Build();
    CArriveJudge judge;
    judge.Init(&cfg);
    judge.SetRoute(route.get());
    // leg, step, metres along the route, arrival
    struct Case {
        int leg;
        int step;
        double along;
        int arrival;
    } cases[] = {
        {0, 0, 55, 0},  // the first leg's end is no destination
        {1, 0, 65, 2},  // the last leg, not its last step: 35 m left
        {1, 1, 75, 2},  // its last step
    };
    for (const Case& c : cases) {
        _Match_Result_t r{};
        r.state = 3;
        r.shapeIdx = tamor_devkit::ShapeAt(*route, c.leg, c.step, 0, 0);
        r.routeDist = static_cast<uint32_t>(c.along);
        r.matchedPos = MoveBy(kOrigin, c.along, 0);
        r.vehiclePos = r.matchedPos;
        judge.Judge(&r);
        EXPECT_EQ(r.arrival, c.arrival) << c.leg << "/" << c.step;
    }
}

TEST(ArriveJudgeTest, ADestinationOnACrossingIsReachedFromTheStepBeforeIt) {
    CMMConfig cfg;
    // The route ends a metre past the crossing it was planned to: a car
    // standing at the crossing stays matched on the step before.
    tamor_devkit::RoutePtr route =
        tamor_devkit::RouteBuilder(kOrigin.x, kOrigin.y).Step("A").Link({{400, 0}}).Step("B").Link({{1, 0}}).Build();
    // The same length, but bent back: its end lies 40 m from where it began.
    tamor_devkit::RoutePtr loop = tamor_devkit::RouteBuilder(kOrigin.x, kOrigin.y)
                                      .Step("A")
                                      .Link({{200, 0}})
                                      .Step("B")
                                      .Link({{0, 40}})
                                      .Step("C")
                                      .Link({{-200, 0}})
                                      .Build();
    // route, state, metres along it (the matched position), metres along
    // it of the vehicle, arrival
    struct Case {
        const tamor_devkit::RoutePtr* route;
        int state;
        double along;
        double vehicle;
        int arrival;
    } cases[] = {
        {&route, 3, 399, 399, 2},  // at the crossing
        {&route, 3, 370, 370, 2},  // 30 m before it
        {&route, 3, 330, 330, 1},  // 70 m before it: near
        {&route, 3, 250, 250, 0},  // 150 m before it
        {&route, 1, 330, 395, 1},  // off the route, by the destination
        {&loop, 3, 10, 10, 0},     // 40 m from the end, 430 m along the route before it
    };
    for (const Case& c : cases) {
        const navi::CRoute& rt = **c.route;
        CArriveJudge judge;
        judge.Init(&cfg);
        judge.SetRoute(c.route->get());
        _Match_Result_t r{};
        r.state = c.state;
        r.shapeIdx = tamor_devkit::ShapeAt(rt, 0, 0, 0, 0);
        r.routeDist = static_cast<uint32_t>(c.along);
        r.matchedPos = MoveBy(kOrigin, c.along, 0);
        r.vehiclePos = MoveBy(kOrigin, c.vehicle, 0);
        judge.Judge(&r);
        EXPECT_EQ(r.arrival, c.arrival) << "state " << c.state << " at " << c.along << " m";
    }
}

TEST(ArriveJudgeTest, TheFixItselfMustComeWithinTheRadius) {
    CMMConfig cfg;
    // A straight route of 400 m. The matched position may be carried on
    // along it while the car has turned round: the fix tells where it is.
    tamor_devkit::RoutePtr route = tamor_devkit::RouteBuilder(kOrigin.x, kOrigin.y).Step("A").Link({{400, 0}}).Build();
    // arrival before, metres along the route of the matched position and of
    // the fix (on the road, so its distance to the end is 400 minus it),
    // the fix handed apart (a carried position), arrival
    struct Case {
        int before;
        double matched;
        double fix;
        bool apart;
        int arrival;
    } cases[] = {
        {0, 395, 395, false, 2},  // both at the end
        {0, 395, 250, false, 0},  // matched at the end, the fix 150 m from it
        {0, 395, 250, true, 0},   // carried to the end, the fix 150 m from it
        {0, 395, 330, true, 1},   // the fix 70 m from it: near, not there
        {1, 395, 330, false, 1},  // near stays near while the fix is 70 m off
        {1, 395, 360, true, 2},   // the fix 40 m from it
        {0, 250, 395, false, 0},  // the fix at the end, the match 150 m short
    };
    CArriveJudge judge;
    judge.Init(&cfg);
    judge.SetRoute(route.get());
    for (const Case& c : cases) {
        _Match_Result_t r{};
        r.state = 3;
        r.arrival = c.before;
        r.shapeIdx = tamor_devkit::ShapeAt(*route, 0, 0, 0, 0);
        r.routeDist = static_cast<uint32_t>(c.matched);
        r.matchedPos = MoveBy(kOrigin, c.matched, 0);
        const _NE_Pos_t fix = MoveBy(kOrigin, c.fix, 0);
        r.vehiclePos = c.apart ? r.matchedPos : fix;
        judge.Judge(&r, c.apart ? &fix : nullptr);
        EXPECT_EQ(r.arrival, c.arrival) << "matched " << c.matched << " m, fix " << c.fix << " m";
    }
    // A position extrapolated along the route (the fixes judged invalid)
    // reaches the end without the car.
    _Match_Result_t r{};
    r.state = 3;
    r.source = CArriveJudge::kExtrapolatedSource;
    r.shapeIdx = tamor_devkit::ShapeAt(*route, 0, 0, 0, 0);
    r.routeDist = 395;
    r.matchedPos = MoveBy(kOrigin, 395, 0);
    r.vehiclePos = r.matchedPos;
    judge.Judge(&r);
    EXPECT_EQ(r.arrival, 0);
}

TEST(ArriveJudgeTest, NotBeforeTheLastManoeuvre) {
    CMMConfig cfg;
    // 400 m east, a left turn at the crossing, and the destination 11 m
    // north of it (or 1 m: a destination on the crossing).
    tamor_devkit::RoutePtr past =
        tamor_devkit::RouteBuilder(kOrigin.x, kOrigin.y).Step("A").Link({{400, 0}}).Step("B").Link({{0, 11}}).Build();
    tamor_devkit::RoutePtr on =
        tamor_devkit::RouteBuilder(kOrigin.x, kOrigin.y).Step("A").Link({{400, 0}}).Step("B").Link({{0, 1}}).Build();
    // route, the turn told (or none), metres along the route of the matched
    // position and of the fix (placed on the route's line), arrival
    struct Case {
        const tamor_devkit::RoutePtr* route;
        double turn;
        double along;
        double fix;
        int arrival;
    } cases[] = {
        {&past, 400, 340, 340, 0},  // 60 m before the turn, 71 m from the end
        {&past, 400, 399, 370, 0},  // matched at the turn, the car 30 m before it
        {&past, 400, 399, 408, 2},  // matched at the turn, the car past it and stopped
        {&past, 400, 406, 406, 2},  // past it, 5 m from the end
        {&past, -1, 340, 340, 1},   // no turn told: near within the radius
        {&on, 400, 370, 370, 0},    // the destination at the crossing: not on the way to it
        {&on, 400, 399, 399, 2},    // at the crossing: arrived without turning
    };
    const auto place = [](double along) {
        return along > 400 ? MoveBy(kOrigin, 400, along - 400) : MoveBy(kOrigin, along, 0);
    };
    for (const Case& c : cases) {
        const navi::CRoute& rt = **c.route;
        CArriveJudge judge;
        judge.Init(&cfg);
        judge.SetRoute(c.route->get());
        judge.SetLastManoeuvre(c.turn);
        _Match_Result_t r{};
        r.state = 3;
        r.shapeIdx = tamor_devkit::ShapeAt(rt, 0, c.along > 400 ? 1 : 0, 0, 0);
        r.routeDist = static_cast<uint32_t>(c.along);
        r.matchedPos = place(c.along);
        r.vehiclePos = place(c.fix);
        judge.Judge(&r);
        EXPECT_EQ(r.arrival, c.arrival) << "turn " << c.turn << ", " << c.along << " m along, fix " << c.fix;
    }
    // A car standing at the crossing of a destination just past it arrives
    // there whatever its match; one standing 30 m short of it does not.
    for (const std::pair<double, int>& c : {std::pair<double, int>{399, 2}, std::pair<double, int>{370, 0}}) {
        CArriveJudge judge;
        judge.Init(&cfg);
        judge.SetRoute(on.get());
        judge.SetLastManoeuvre(400);
        _Match_Result_t r{};
        r.state = 3;
        r.shapeIdx = tamor_devkit::ShapeAt(*on, 0, 0, 0, 0);
        r.routeDist = 340;
        r.matchedPos = place(340);
        r.vehiclePos = r.matchedPos;
        judge.JudgeStanding(&r, place(c.first), 10, 3.0, 10000);
        EXPECT_EQ(r.arrival, c.second) << "standing " << c.first << " m along";
    }
}

TEST(ArriveJudgeTest, AStandingCarIsJudgedWhereItsFixesLie) {
    CMMConfig cfg;
    // 400 m east, a left turn, the destination 20 m north of it. The car's
    // last moving fixes left its match on the road before the turn; it
    // stands where its standing fixes lie on average.
    tamor_devkit::RoutePtr route =
        tamor_devkit::RouteBuilder(kOrigin.x, kOrigin.y).Step("A").Link({{400, 0}}).Step("B").Link({{0, 20}}).Build();
    // metres along the route of the match, where the car stands (east,
    // north of the origin), arrival
    struct Case {
        double along;
        double east, north;
        int arrival;
    } cases[] = {
        {340, 400, 15, 2},  // turned and stands 5 m short of the end
        {340, 402, 12, 2},  // a little off the road after the turn
        {340, 385, 0, 0},   // stands 15 m short of the turn: not yet
        {340, 392, 6, 0},   // nearer the road before the turn than after it
        {300, 400, 15, 2},  // the match left short of it (an outage): where it stands counts
        {340, 400, 1, 0},   // at the junction, waiting to turn
    };
    for (const Case& c : cases) {
        CArriveJudge judge;
        judge.Init(&cfg);
        judge.SetRoute(route.get());
        judge.SetLastManoeuvre(400);
        _Match_Result_t r{};
        r.state = 3;
        r.shapeIdx = tamor_devkit::ShapeAt(*route, 0, 0, 0, 0);
        r.routeDist = static_cast<uint32_t>(c.along);
        r.matchedPos = MoveBy(kOrigin, c.along, 0);
        r.vehiclePos = r.matchedPos;
        judge.JudgeStanding(&r, MoveBy(kOrigin, c.east, c.north), 5, 3.0, 10000);
        EXPECT_EQ(r.arrival, c.arrival) << c.along << " m along, standing at " << c.east << "," << c.north;
        // A moving car's fix alone does not do it.
        _Match_Result_t moving{};
        moving.state = 3;
        moving.shapeIdx = r.shapeIdx;
        moving.routeDist = r.routeDist;
        moving.matchedPos = r.matchedPos;
        moving.vehiclePos = r.matchedPos;
        const _NE_Pos_t at = MoveBy(kOrigin, c.east, c.north);
        judge.Judge(&moving, &at);
        EXPECT_EQ(moving.arrival, 0) << c.along << " m along, moving at " << c.east << "," << c.north;
    }
}

TEST(ArriveJudgeTest, ACarThatHasStoodLongNearTheEndHasArrived) {
    CMMConfig cfg;
    // 400 m east, a left turn, the destination 20 m north of it; the match
    // left on the road before the turn.
    tamor_devkit::RoutePtr route =
        tamor_devkit::RouteBuilder(kOrigin.x, kOrigin.y).Step("A").Link({{400, 0}}).Step("B").Link({{0, 20}}).Build();
    // where the car stands (east, north of the origin), for how long (ms),
    // arrival
    struct Case {
        double east, north;
        uint32_t stood;
        int arrival;
    } cases[] = {
        {390, 0, 15000, 0},  // at the corner 10 m short of the turn: waiting at a light
        {390, 0, CArriveJudge::kStoodArrivedMs - 1000, 0},
        {390, 0, CArriveJudge::kStoodArrivedMs, 2},  // pulled up at the corner: 22 m from the end
        {400, 0, 60000, 2},                          // at the junction, 20 m from it
        {345, 0, 60000, 0},                          // 55 m short of the turn: beyond the end's radius
    };
    for (const Case& c : cases) {
        CArriveJudge judge;
        judge.Init(&cfg);
        judge.SetRoute(route.get());
        judge.SetLastManoeuvre(400);
        _Match_Result_t r{};
        r.state = 3;
        r.shapeIdx = tamor_devkit::ShapeAt(*route, 0, 0, 0, 0);
        r.routeDist = 380;
        r.matchedPos = MoveBy(kOrigin, 380, 0);
        r.vehiclePos = r.matchedPos;
        judge.JudgeStanding(&r, MoveBy(kOrigin, c.east, c.north), 40, 5.0, c.stood);
        EXPECT_EQ(r.arrival, c.arrival) << "standing at " << c.east << "," << c.north << " for " << c.stood << " ms";
    }
}

// Routes that pass near their own destination long before they reach it. A
// car standing there, however long, is not there yet; one standing at the
// end is.
TEST(ArriveJudgeTest, ACarWhereItsRoutePassesItsDestinationIsNotThereYet) {
    CMMConfig cfg;
    // An expressway's carriageway 1,500 m east, across to the other one 45 m
    // north at an interchange, and back 500 m west along it: the
    // destination lies 45 m across from the first carriageway's metre 1,000,
    // with 1,045 m still to drive from there.
    tamor_devkit::RoutePtr across = tamor_devkit::RouteBuilder(kOrigin.x, kOrigin.y)
                                        .Step("A")
                                        .Link({{1400, 0}})
                                        .Class(0)
                                        .Link({{100, 0}})
                                        .Class(0)
                                        .Step("B")
                                        .Link({{0, 45}})
                                        .Step("C")
                                        .Link({{-500, 0}})
                                        .Class(0)
                                        .Build();
    // Round a block: 200 m east, 100 m north, 200 m west and 60 m south to
    // a destination 40 m north of the start.
    tamor_devkit::RoutePtr block = tamor_devkit::RouteBuilder(kOrigin.x, kOrigin.y)
                                       .Step("A")
                                       .Link({{200, 0}})
                                       .Step("B")
                                       .Link({{0, 100}})
                                       .Step("C")
                                       .Link({{-200, 0}})
                                       .Step("D")
                                       .Link({{0, -60}})
                                       .Build();
    // route, its last manoeuvre (m along it), where the car was last matched
    // (m along the route), where it stands (east, north of the origin), how
    // long (ms), arrival
    struct Case {
        const tamor_devkit::RoutePtr* route;
        double turn;
        double matched;
        double east, north;
        uint32_t stood;
        int arrival;
    } cases[] = {
        {&across, 1545, 995, 1000, 0, 10000, 0},    // on the first carriageway, across from the destination
        {&across, 1545, 995, 1000, 0, 60000, 0},    // ... standing a minute there
        {&across, 1545, 995, 1000, 3, 60000, 0},    // ... a little nearer the other one
        {&across, 1545, 2030, 1000, 45, 10000, 2},  // at the end
        {&across, 1545, 1900, 1000, 45, 10000, 2},  // ... the match left short of it by an outage
        {&block, 500, 20, 20, 0, 60000, 0},         // 45 m from the end with 540 m to drive
        {&block, 500, 20, 20, 0, 10000, 0},         // ... standing 10 s there
        {&block, 500, 535, 0, 38, 10000, 2},        // at the end
        {&block, 500, 490, 10, 98, 60000, 0},       // at the corner before the last turn, 58 m from the end
        {&block, 500, 490, 0, 85, 60000, 2},        // round the last corner, 45 m from the end
    };
    for (const Case& c : cases) {
        CArriveJudge judge;
        judge.Init(&cfg);
        judge.SetRoute(c.route->get());
        judge.SetLastManoeuvre(c.turn);
        _Match_Result_t r{};
        r.state = 3;
        r.shapeIdx = tamor_devkit::ShapeAt(**c.route, 0, 0, 0, 0);
        r.routeDist = static_cast<uint32_t>(c.matched);
        r.matchedPos = MoveBy(kOrigin, c.east, c.north);
        r.vehiclePos = r.matchedPos;
        judge.JudgeStanding(&r, MoveBy(kOrigin, c.east, c.north), 10, 5.0, c.stood);
        EXPECT_EQ(r.arrival, c.arrival) << (c.route == &across ? "across" : "block") << ", matched at " << c.matched
                                        << " m, standing at " << c.east << "," << c.north << " for " << c.stood
                                        << " ms";
    }
}

// A destination nearer the start than the arrival radii: the car arrives
// once it has driven there, not where it starts.
TEST(ArriveJudgeTest, ADestinationNearTheStartIsArrivedAtThere) {
    CMMConfig cfg;
    tamor_devkit::RoutePtr route = tamor_devkit::RouteBuilder(kOrigin.x, kOrigin.y).Step("A").Link({{49, 0}}).Build();
    // metres along the route where the car is (matched, its fix on the
    // road), arrival after a moving fix there, after standing there a minute
    struct Case {
        double along;
        int moving;
        int standing;
    } cases[] = {
        {0, 0, 0},   // at the start
        {5, 0, 0},   // 44 m from the end
        {20, 0, 0},  // not halfway
        {30, 2, 2},  // 19 m from the end
        {47, 2, 2},
    };
    for (const Case& c : cases) {
        CArriveJudge judge;
        judge.Init(&cfg);
        judge.SetRoute(route.get());
        _Match_Result_t r{};
        r.state = 3;
        r.shapeIdx = tamor_devkit::ShapeAt(*route, 0, 0, 0, 0);
        r.routeDist = static_cast<uint32_t>(c.along);
        r.matchedPos = MoveBy(kOrigin, c.along, 0);
        r.vehiclePos = r.matchedPos;
        _Match_Result_t standing = r;
        judge.Judge(&r);
        EXPECT_EQ(r.arrival, c.moving) << "moving at " << c.along << " m";
        judge.JudgeStanding(&standing, MM_VehiclePos(standing), 60, 5.0, 60000);
        EXPECT_EQ(standing.arrival, c.standing) << "standing at " << c.along << " m";
    }
}

}  // namespace
}  // namespace navi
