/*
 * Feeds small JSON texts to the route description parser and checks the route model that comes
 * out. One test compares link geometry with the engine's own distance function, one reads the
 * fields of a sample route back, one goes through refused texts and the messages they give, and
 * one goes through a file on disk. The sample kTwoLegs serves both the field test and the file
 * test, so a change to it must keep the expected values in BuildsTheDescribedRoute in step.
 */
#include "devkit/routemodel/RouteDescription.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/guidance/util/NaviGeo.h"
#include "testsupport/TempDir.h"
#include "vi/vos/vsi/VFileReplacer.h"

namespace {

using tamor_devkit::ParseRouteDescription;
using tamor_devkit::Text;

// The gaps in this text matter as much as its values: "Ramp" has no class, and the guides of kind
// 1 and 2 give no link or shape, so the defaults are tested too. The lane guide sits 100 m into
// the step and the two others at its end, 250 m in, so the order of the guides in the route need
// not be the order written here.
const char kTwoLegs[] = R"({
  "origin": [116.3, 39.9],
  "legs": [
    [{"name": "长安街", "links": [{"moves": [[100, 0], [100, 0]], "class": 0, "attr": 4, "out": 2, "limit": 80},
                               {"moves": [[0, 50]], "name": "Ramp"}],
      "guides": [{"kind": 1,
                  "maneuver": {"turnCode": 3, "flags": 1, "virtualLinkLen": 12.5, "endDirection": 2,
                               "graphs": [{"type": 1, "district": "1", "pattern": "EXIT 12", "arrow": "EXIT"}],
                               "graphCount": 1, "junctionName": "出口"}},
                 {"kind": 1024, "link": 0, "shape": 1,
                  "lane": {"laneCount": 3, "laneBitsLow": 4294967295, "laneTurn": 2}},
                 {"kind": 2, "pointSpeed": {"subtype": 1, "speed": 60, "pos": [116.31, 39.91]}}]}],
    [{"name": "B", "links": [{"moves": [[0, 300]]}],
      "guides": [{"kind": 1, "maneuver": {"turnCode": 1, "flags": 8}}]}]
  ]
})";

// The step's guide of a kind (the route orders its guides by distance).
const navi::_RP_GuideData_t& OfKind(const navi::CRouteStep* step, uint32_t kind) {
    for (int g = 0; g < step->GetGuideInfoCount(); ++g)
        if (step->GetGuideInfo(static_cast<uint32_t>(g))->GetGuideData()->kind == kind)
            return *step->GetGuideInfo(static_cast<uint32_t>(g))->GetGuideData();
    // Static, so the reference returned stays valid after the call; its zeroed members let the
    // caller's further checks run on defined values.
    static const navi::_RP_GuideData_t none{};
    // A non-fatal failure is used because gtest's fatal assertions return without a value and so
    // do not compile in a function that returns one.
    ADD_FAILURE() << "no guide of kind " << kind;
    return none;
}

// The cases cover moves due north, due east, diagonal (1800 by 2400 is 3000 m) and due west over
// 10 km, at several latitudes, since the length of a degree of longitude depends on latitude. The
// last case checks that several moves in one link add up.
TEST(RouteDescription, ALinkIsAsLongToTheEngineAsItsDescription) {
    // origin (degrees), the link's moves [east, north] in metres
    const struct {
        double lon, lat;
        std::vector<std::pair<double, double>> moves;
    } cases[] = {
        {116.3, 39.9, {{0, 3000}}},
        {116.3, 39.9, {{3000, 0}}},
        {116.3, 39.9, {{1800, -2400}}},
        {113.9, 22.5, {{-10000, 0}}},
        {87.6, 43.8, {{1000, 0}, {0, 1000}, {-500, 500}, {20, 0}}},
    };
    for (const auto& c : cases) {
        // std::to_string writes fixed notation with six decimals, as in "116.300000", which JSON
        // accepts. The text opens one leg with one step with one link, and the string added after
        // the moves closes them in reverse order.
        std::string json = "{\"origin\":[" + std::to_string(c.lon) + "," + std::to_string(c.lat) +
                           "],\"legs\":[[{\"links\":[{\"moves\":[";
        for (std::size_t i = 0; i < c.moves.size(); ++i)
            json += (i ? ",[" : "[") + std::to_string(c.moves[i].first) + "," + std::to_string(c.moves[i].second) + "]";
        json += "]}]}]]}";
        std::string why;
        auto route = ParseRouteDescription(json.data(), json.size(), &why);
        // Fatal, because the next line dereferences the route; a failure here also ends the test
        // for the cases that follow.
        ASSERT_NE(nullptr, route) << why;
        const navi::CRPLink* link = route->GetLeg(0)->GetStep(0)->GetLink(0);
        // The pen's starting point counts as a shape point, so one move gives two points. The
        // check is fatal because the loop below uses the point index to read c.moves.
        ASSERT_EQ(static_cast<int>(c.moves.size()) + 1, link->GetShapePointCount());
        // Each move measured by the engine, which rounds positions to single
        // precision (about half a metre): as long as described.
        double measured = 0;
        for (int i = 1; i < link->GetShapePointCount(); ++i) {
            const double d = navi::NE_GetGeoDistance(&link->shapes[i - 1], &link->shapes[i]);
            EXPECT_NEAR(std::hypot(c.moves[i - 1].first, c.moves[i - 1].second), d, 1.0) << json << " move " << i;
            measured += d;
        }
        // The tolerance can be this tight because both sides sum the same engine distances between
        // the same rounded points; only the comparison with the described metres needs the 1 m
        // allowance above.
        EXPECT_NEAR(measured, link->GetLength(), 1e-6) << "the link's length is the engine's measure";
    }
}

TEST(RouteDescription, BuildsTheDescribedRoute) {
    std::string why;
    // The size leaves out the literal's terminating zero, which is not part of the JSON.
    auto route = ParseRouteDescription(kTwoLegs, sizeof kTwoLegs - 1, &why);
    ASSERT_NE(nullptr, route) << why;
    ASSERT_EQ(2, route->GetLegCount());
    const navi::CRouteStep* step = route->GetLeg(0)->GetStep(0);
    ASSERT_EQ(2, step->GetLinkCount());
    const navi::CRPLink* first = step->GetLink(0);
    EXPECT_EQ(u"长安街", Text(first->name));
    EXPECT_EQ(0, first->roadClass);
    EXPECT_EQ(4u, first->attr);
    EXPECT_EQ(2, first->outLinkNum);
    EXPECT_EQ(80, first->limitSpeed);
    EXPECT_EQ(3, first->GetShapePointCount());
    // The two moves of 100 m in the first link add up to its length.
    EXPECT_NEAR(200, first->GetLength(), 0.5);
    EXPECT_EQ(u"Ramp", Text(step->GetLink(1)->name));
    EXPECT_EQ(2, step->GetLink(1)->roadClass) << "RouteBuilder's default class";

    ASSERT_EQ(3, step->GetGuideInfoCount());
    const navi::_RP_GuideData_t& turn = OfKind(step, 1);
    EXPECT_EQ(1u, turn.kind);
    EXPECT_EQ(1, turn.maneuver.linkNo) << "the step's last link by default";
    EXPECT_EQ(1, turn.maneuver.shapeIdx) << "and its last point";
    EXPECT_EQ(3, turn.maneuver.turnCode);
    EXPECT_EQ(1, turn.maneuver.flags);
    const double len = turn.maneuver.virtualLinkLen;
    EXPECT_DOUBLE_EQ(12.5, len);
    EXPECT_EQ(2, turn.maneuver.endDirection);
    EXPECT_EQ(1, turn.maneuver.graphCount);
    EXPECT_EQ(1, turn.maneuver.graphs[0].type);
    EXPECT_STREQ("1", turn.maneuver.graphs[0].district);
    EXPECT_STREQ("EXIT 12", turn.maneuver.graphs[0].pattern);
    EXPECT_STREQ("EXIT", turn.maneuver.graphs[0].arrow);
    EXPECT_EQ(u"出口", Text(turn.maneuver.junctionName, 32));

    const navi::_RP_GuideData_t& lane = OfKind(step, 1024);
    EXPECT_EQ(0, lane.lane.linkNo);
    EXPECT_EQ(1, lane.lane.shapeIdx);
    // 4294967295 has all 32 bits set and exceeds a signed 32-bit integer, so this shows that the
    // value passes through unsigned. The high word is not described and stays zero.
    EXPECT_EQ(0xFFFFFFFFu, lane.lane.laneBitsLow);
    EXPECT_EQ(0u, lane.lane.laneBitsHigh);
    const navi::_RP_GuideData_t& camera = OfKind(step, 2);
    const double x = camera.pointSpeed.pos.x;
    EXPECT_DOUBLE_EQ(116.31, x);
    EXPECT_EQ(60, camera.pointSpeed.speed);
    EXPECT_EQ(8, route->GetLeg(1)->GetStep(0)->GetGuideInfo(0)->GetGuideData()->maneuver.flags);
}

// Each text breaks one rule, and the expected message begins with the path to the offending place:
// legs[0][0].guides[0] is the first guide of the first step of the first leg. Over-long values go
// just past their limits: 34 characters where 31 fit, 37 bytes where 35 fit, and four graphs where
// three fit. A link written as {} is accepted and has one point, which is why shape 1 is refused.
TEST(RouteDescription, RefusesWhatItCannotPlace) {
    // description, start of the message
    const struct {
        const char* text;
        const char* why;
    } cases[] = {
        {"", "route: not JSON"},
        {"[1]", "route: expected a JSON object"},
        {R"({"legs": [[{"links": [{}]}]]})", "origin: is needed"},
        {R"({"origin": [200, 0], "legs": [[{"links": [{}]}]]})", "origin[0]: out of range"},
        {R"({"origin": [0, 0], "legs": []})", "legs: expected a list of at least one leg"},
        {R"({"origin": [0, 0], "legs": [[]]})", "legs[0]: expected a list of at least one step"},
        {R"({"origin": [0, 0], "legs": [[{"links": []}]]})", "legs[0][0].links: expected a list"},
        {R"({"origin": [0, 0], "legs": [[{"links": [{"moves": [[1]]}]}]]})", "legs[0][0].links[0].moves[0]: expected"},
        {R"({"origin": [0, 0], "legs": [[{"links": [{"colour": 1}]}]]})", "legs[0][0].links[0]: unknown member"},
        {R"({"origin": [0, 0], "legs": [[{"links": [{"class": 1.5}]}]]})",
         "legs[0][0].links[0].class: expected a whole"},
        {R"({"origin": [0, 0], "legs": [[{"links": [{}], "guides": [{"maneuver": {}}]}]]})",
         "legs[0][0].guides[0]: \"kind\" is needed"},
        {R"({"origin": [0, 0], "legs": [[{"links": [{}], "guides": [{"kind": 1, "link": 1}]}]]})",
         "legs[0][0].guides[0].link: the step has 1 links"},
        {R"({"origin": [0, 0], "legs": [[{"links": [{}], "guides": [{"kind": 1, "shape": 1}]}]]})",
         "legs[0][0].guides[0].shape: the link has 1 points"},
        {R"({"origin": [0, 0], "legs": [[{"links": [{}], "guides": [{"kind": 1, "turn": {}}]}]]})",
         "legs[0][0].guides[0]: unknown member \"turn\""},
        {R"({"origin": [0, 0], "legs": [[{"links": [{}], "guides": [{"kind": 1, "maneuver": {"turnCode": 1e10}}]}]]})",
         "legs[0][0].guides[0].maneuver.turnCode: out of range"},
        {R"({"origin": [0, 0], "legs": [[{"links": [{}], "guides": [{"kind": 1, "maneuver": {"junctionName":
           "0123456789012345678901234567890123"}}]}]]})",
         "legs[0][0].guides[0].maneuver.junctionName: longer than 31"},
        {R"({"origin": [0, 0], "legs": [[{"links": [{}], "guides": [{"kind": 1, "maneuver": {"graphs":
           [{}, {}, {}, {}]}}]}]]})",
         "legs[0][0].guides[0].maneuver.graphs: more than 3"},
        {R"({"origin": [0, 0], "legs": [[{"links": [{}], "guides": [{"kind": 1, "maneuver": {"graphs":
           [{"pattern": "0123456789012345678901234567890123456"}]}}]}]]})",
         "legs[0][0].guides[0].maneuver.graphs[0].pattern: longer than 35 bytes"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(nullptr, ParseRouteDescription(c.text, std::strlen(c.text), &why)) << c.text;
        // Position 0 means the message starts with the expected text; a match further on, or none
        // at all, fails.
        EXPECT_EQ(0u, why.find(c.why)) << why;
    }
}

TEST(RouteDescription, ReadsFiles) {
    tamor_test::TempDir dir;
    const std::string path = dir.path() + "/route.json";
    // Written without the terminating zero, so the file holds exactly the bytes the field test
    // parses.
    ASSERT_TRUE(_tamor_vi::CVFileReplacer::WriteWhole(path, kTwoLegs, sizeof kTwoLegs - 1));
    std::string why;
    EXPECT_NE(nullptr, tamor_devkit::ReadRouteDescription(path, &why)) << why;
    // The same string receives this call's error; the check below searches inside it rather than
    // at its start, because the directory comes before the file name.
    EXPECT_EQ(nullptr, tamor_devkit::ReadRouteDescription(dir.path() + "/missing.json", &why));
    // The file named, with the system's reason.
    EXPECT_NE(std::string::npos, why.find("missing.json: " + std::string(std::strerror(ENOENT)))) << why;
}

}  // namespace
