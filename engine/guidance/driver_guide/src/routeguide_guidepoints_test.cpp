/*
 * Checks how the guide information of a route is turned into guide points, and how a window of
 * those points is searched, grown and trimmed. Each test builds a small route in memory. The
 * extraction tests put one guide information at a time through the extractor and compare the
 * fields of the resulting record. The window tests give the route to a window, which loads points
 * by itself and then answers searches with the result codes 1 to 10. Points and windows hold only
 * a plain pointer to the route, so a test must keep its route alive as long as it uses them.
 */
#include "engine/guidance/driver_guide/src/routeguide_guidepoints.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/guidance/driver_guide/src/routeguide_director.h"
#include "testsupport/route/RouteBuilder.h"

namespace {

using navi::CRGGuidePoint;
using navi::CRGGuidePointExtractor;
using navi::CRGGuidePoints;
using navi::kRGManoeuvreParams;
using navi::kRGSignParams;
using tamor_devkit::RouteBuilder;
using tamor_devkit::Text;
using tamor_devkit::Utf16;

// Fills a fixed name field the way the records expect it: the whole field is zeroed first and at
// most cap - 1 UTF-16 units are copied, so a terminating zero remains even when the text is too
// long. With cap 32, 31 units fit. The cap passed must not exceed the real size of the field,
// since the memset writes all of it.
void SetUnits(unsigned short* dst, int cap, const char* utf8) {
    std::u16string s = Utf16(utf8);
    std::memset(dst, 0, sizeof(unsigned short) * static_cast<size_t>(cap));
    for (size_t i = 0; i < s.size() && static_cast<int>(i) < cap - 1; ++i) dst[i] = s[i];
}

// Extracts guide information (leg, step, guide) with the given selection.
CRGGuidePoint ExtractAt(const navi::CRoute& route, const navi::_RG_GP_Params_t& params, int leg, int step, int guide,
                        int* result = nullptr) {
    // A fresh extractor and an empty point serve each call, so nothing carries over between table
    // rows. The point is returned even when the result is 2, and the rows that expect no point
    // rely on its fields still being zero then. The returned point refers to the route given here,
    // which has to outlive it.
    CRGGuidePointExtractor x;
    x.Init(params, &route);
    CRGGuidePoint p;
    const int r = x.Extract(navi::_RP_GuideIdx_t{leg, step, guide}, p);
    if (result) *result = r;
    return p;
}

// A turn from one link to the next at the end of the first step, on roads
// of the given classes and attributes.
tamor_devkit::RoutePtr TurnRoute(int inClass, uint32_t inAttr, int outClass, uint32_t outAttr, int turnType,
                                 int extraLinks = 0, const char* inName = "A", const char* outName = "B") {
    // The shape stays the same whatever turnType says, so differences between cases come from the
    // arguments alone. The turn is the only guide information of its step, which is why callers
    // find it at leg 0, step 0, guide 0. The second step ends in the destination, and its class
    // and attributes are those of the road turned into.
    return RouteBuilder()
        .Step(inName)
        .Link({{200, 0}})
        .Class(inClass)
        .Attr(inAttr)
        .Maneuver(turnType, navi::kManeuverTurn, -1, -1,
                  [=](navi::CGuideInfo& g) { g.data.maneuver.virtualLinkCount = extraLinks; })
        .Step(outName)
        .Link({{0, 200}})
        .Class(outClass)
        .Attr(outAttr)
        .Maneuver(1, navi::kManeuverDest)
        .Build();
}

// Mask 511 covers the nine sub-bits 1 to 256. They are not exclusive: the urban expressway row
// expects 32 and 64 together, 96 in all. The rows with class 0 on both sides show that the
// attributes matter as well: from 0x4 into 0x20 gives 8, but from 0x8 into 0x20 only the ordinary
// 1.
TEST(GuidePointExtraction, TurnSubBitsFollowTheRoadClasses) {
    // in class, in attr, out class, out attr, extra links, turn type, sub-bits (mask 511)
    const struct {
        int inClass;
        uint32_t inAttr;
        int outClass;
        uint32_t outAttr;
        int extra;
        int type;
        int bits;
    } cases[] = {
        {2, 0, 2, 0, 0, 3, 1},           // ordinary roads
        {2, 0, 2, 0, 1, 3, 2},           // extra links of a junction
        {2, 0, 2, 0, 2, 14, 128},        // extra links, turn type 14
        {2, 0, 0, 0x20, 0, 3, 256},      // onto a fast road by a ramp
        {0, 0x4, 0, 0x8, 0, 3, 16},      // main carriageway into 0x8
        {0, 0x4, 0, 0x20, 0, 3, 8},      // main carriageway into a ramp
        {0, 0x4, 2, 0x800000, 0, 3, 8},  //
        {0, 0x4, 2, 0x800, 0, 3, 8},     //
        {1, 0, 2, 0x40, 0, 3, 32 | 64},  // urban expressway main into 0x40
        {0, 0, 0, 0, 0, 3, 1},           // main to main: none of the cases
        {0, 0x8, 0, 0x20, 0, 3, 1},      // not on the main carriageway
    };
    for (const auto& c : cases) {
        auto route = TurnRoute(c.inClass, c.inAttr, c.outClass, c.outAttr, c.type, c.extra);
        int r = 0;
        CRGGuidePoint p = ExtractAt(*route, kRGManoeuvreParams, 0, 0, 0, &r);
        SCOPED_TRACE(testing::Message() << "in " << c.inClass << "/" << c.inAttr << " out " << c.outClass << "/"
                                        << c.outAttr << " extra " << c.extra << " type " << c.type);
        // The result is asserted before the fields, as they mean nothing when no point was made.
        ASSERT_EQ(1, r);
        EXPECT_EQ(navi::kRGKindTurn, p.GetKinds() & navi::kRGKindTurn);
        EXPECT_EQ(c.bits, p.rec.turnSubBits);
    }
    // The sign window takes only sub-bits 32 and 64 of turns.
    auto plain = TurnRoute(2, 0, 2, 0, 3);
    // Ordinary roads give sub-bit 1, as in the first row above. That bit is not in 32 | 64, so the
    // masked value is 0 and the point must not carry the turn kind at all.
    int r = 0;
    CRGGuidePoint p = ExtractAt(*plain, kRGSignParams, 0, 0, 0, &r);
    EXPECT_EQ(0, p.GetKinds() & navi::kRGKindTurn);
}

// One turn type can have two icons, depending on the roads it joins. Type 24 gives icon 13 between
// main carriageways and 34 elsewhere, and types 28 and 33 share the pair 16 and 38. Types 27 and 3
// are there to show that a type without a special icon comes out the same on both routes.
TEST(GuidePointExtraction, IconsOfSideTurnsBetweenMainCarriageways) {
    // turn type, icon between main carriageways, icon elsewhere
    const struct {
        int type;
        int mainIcon;
        int otherIcon;
    } cases[] = {{24, 13, 34}, {25, 15, 35}, {26, 14, 36}, {27, 37, 37}, {28, 16, 38}, {33, 16, 38}, {3, 3, 3}};
    for (const auto& c : cases) {
        // Class 0 with no attribute bits counts as a main carriageway here, so the fast route
        // needs no attributes. The slow one differs from it in the class alone.
        auto fast = TurnRoute(0, 0, 0, 0, c.type);
        auto slow = TurnRoute(2, 0, 2, 0, c.type);
        EXPECT_EQ(c.mainIcon, ExtractAt(*fast, kRGManoeuvreParams, 0, 0, 0).rec.iconCode) << c.type;
        EXPECT_EQ(c.otherIcon, ExtractAt(*slow, kRGManoeuvreParams, 0, 0, 0).rec.iconCode) << c.type;
    }
}

// Turn type 1 on its own gives no point. Either a different road name after the turn or a special
// sub-type is enough to make one, and the three routes here try neither, the first and the second
// in that order.
TEST(GuidePointExtraction, StraightOnNeedsANameChangeOrASpecialSubType) {
    int r = 0;
    auto same = TurnRoute(2, 0, 2, 0, 1, 0, "Main St", "Main St");
    ExtractAt(*same, kRGManoeuvreParams, 0, 0, 0, &r);
    EXPECT_EQ(2, r) << "straight on along one road is no point";

    auto renamed = TurnRoute(2, 0, 2, 0, 1, 0, "Main St", "High St");
    CRGGuidePoint p = ExtractAt(*renamed, kRGManoeuvreParams, 0, 0, 0, &r);
    ASSERT_EQ(1, r);
    // The whole kind word is compared: 1 | 16 = 17, a turn and a name change in one point. Any
    // further kind would fail the test.
    EXPECT_EQ(navi::kRGKindTurn | navi::kRGKindNameChange, p.GetKinds());
    EXPECT_EQ(1, p.rec.iconCode);

    // Both steps bear the same name here, so only the mainSide value can account for the point. It
    // is expected to come back as the turn's sub-type.
    auto special =
        RouteBuilder()
            .Step("Main St")
            .Link({{200, 0}})
            .Maneuver(1, navi::kManeuverTurn, -1, -1, [](navi::CGuideInfo& g) { g.data.maneuver.mainSide = 3; })
            .Step("Main St")
            .Link({{200, 0}})
            .Maneuver(1, navi::kManeuverDest)
            .Build();
    p = ExtractAt(*special, kRGManoeuvreParams, 0, 0, 0, &r);
    ASSERT_EQ(1, r);
    EXPECT_EQ(3, p.rec.turnSubType);
}

// The turn types 17, 15 and 16 become destination points with sub-bits 256, 32 and 64 although no
// leg ends at them. The manoeuvre selection takes all three. The sign selection takes the first
// one but not type 15, as the last row shows.
TEST(GuidePointExtraction, TollStationsAndFerries) {
    auto route = RouteBuilder()
                     .Step("A")
                     .Link({{200, 0}})
                     .Maneuver(17, navi::kManeuverTurn | 8, -1, -1,
                               [](navi::CGuideInfo& g) { SetUnits(g.data.maneuver.destText, 128, "收费站一"); })
                     .Step("B")
                     .Link({{200, 0}})
                     .Maneuver(15)
                     .Step("C")
                     .Link({{200, 0}})
                     .Maneuver(16)
                     .Step("D")
                     .Link({{200, 0}})
                     .Maneuver(1, navi::kManeuverDest)
                     .Build();
    // step, selection, kinds, destination sub-bits, icon
    const struct {
        int step;
        const navi::_RG_GP_Params_t* params;
        int kinds;
        int bits;
        int icon;
    } cases[] = {
        {0, &kRGManoeuvreParams, navi::kRGKindDest, 256, 31},
        {0, &kRGSignParams, navi::kRGKindDest, 256, 31},  // even where destinations are not taken
        {1, &kRGManoeuvreParams, navi::kRGKindDest, 32, 29},
        {2, &kRGManoeuvreParams, navi::kRGKindDest, 64, 30},
        {1, &kRGSignParams, 0, 0, 0},
    };
    for (const auto& c : cases) {
        int r = 0;
        CRGGuidePoint p = ExtractAt(*route, *c.params, 0, c.step, 0, &r);
        SCOPED_TRACE(c.step);
        // Only the destination bit is compared, because a step between differently named roads may
        // carry other kinds too. In the row without that bit the result must be 2, so there the
        // guide information may give no point of any kind.
        EXPECT_EQ(c.kinds, p.GetKinds() & navi::kRGKindDest);
        EXPECT_EQ(c.bits, p.rec.destSubBits);
        EXPECT_EQ(c.icon, p.rec.iconCode);
        EXPECT_EQ(c.kinds ? 1 : 2, r);
    }
    EXPECT_EQ(u"收费站一", Text(ExtractAt(*route, kRGSignParams, 0, 0, 0).rec.destName, 32));

    // A toll station reaches the sign window through its build.
    CRGGuidePoints window;
    // Extraction alone does not prove that the window keeps the point, so it is built for real.
    // The toll station is the first guide information of the route and therefore has to be at
    // index 0. The count is only bounded from below, as the later steps are not what is tested.
    window.Build(kRGSignParams, route.get());
    ASSERT_GE(window.GetCount(), 1);
    EXPECT_EQ(256, window.GetAt(0)->rec.destSubBits);
}

// All six legs hold the same turn, so only the place of the leg in the route can make the results
// differ. Legs 0 to 3 get sub-bits 2, 4, 8 and 16, that is 2 shifted left by the leg. Leg 4 is
// neither one of the first four nor the last and stays a plain turn with icon 3. Leg 5 gets 128.
// Fewer legs would leave out one of these three outcomes.
TEST(GuidePointExtraction, ViaPointsStopAtTheFourthAndTheLastLegIsTheDestination) {
    RouteBuilder b;
    for (int leg = 0; leg < 6; ++leg) {
        b.Leg().Step("S").Link({{300, 0}}).Name(("L" + std::to_string(leg)).c_str());
        b.Maneuver(3, navi::kManeuverTurn, -1, -1, [](navi::CGuideInfo& g) {
            g.data.maneuver.endDirection = 2;
            g.data.maneuver.endDist = 15;
        });
    }
    auto route = b.Build();
    // leg, destination sub-bit, icon (0: no destination kind)
    const int expected[6][2] = {{2, 25}, {4, 26}, {8, 27}, {16, 28}, {0, 3}, {128, 24}};
    for (int leg = 0; leg < 6; ++leg) {
        CRGGuidePoint p = ExtractAt(*route, kRGManoeuvreParams, leg, 0, 0);
        SCOPED_TRACE(leg);
        EXPECT_EQ(expected[leg][0], p.rec.destSubBits);
        EXPECT_EQ(expected[leg][1], p.rec.iconCode);
        // Leg 4 is not a destination, so its side, distance and leg count are left out of the
        // comparison.
        if (expected[leg][0]) {
            EXPECT_EQ(2, p.rec.destSide);
            EXPECT_EQ(15, p.rec.destSideDist);
            EXPECT_EQ(6, p.rec.legCount);
        }
    }
    CRGGuidePoint via = ExtractAt(*route, kRGManoeuvreParams, 1, 0, 0);
    EXPECT_TRUE(via.IsViaPoint());
    EXPECT_FALSE(via.IsDestination());
    EXPECT_TRUE(ExtractAt(*route, kRGManoeuvreParams, 5, 0, 0).IsDestination());
}

TEST(GuidePointExtraction, LaneArrowsOfBothWords) {
    auto route = RouteBuilder()
                     .Step("A")
                     .Link({{200, 0}})
                     .Guide(navi::kGuideLane, -1, 0,
                            [](navi::CGuideInfo& g) {
                                // Each lane takes four bits, lanes 1 to 8 in the low word and lane
                                // 9 at the bottom of the high word. Lane 1 holds 8, lane 2 holds 4
                                // shifted by 4 and lane 3 holds 3 shifted by 8, so the low word is
                                // 0x348. Nine lanes are the fewest that make the extractor read
                                // both words.
                                g.data.lane.laneCount = 9;
                                // lane 1: 8, lane 2: 4, lane 3: 2 and 1; lane 9: 8
                                g.data.lane.laneBitsLow = 0x8u | (0x4u << 4) | (0x3u << 8);
                                g.data.lane.laneBitsHigh = 0x8u;
                                g.data.lane.laneTurn = 2;
                                g.data.lane.lanesLeft = 1;
                                g.data.lane.lanesRight = 2;
                            })
                     .Maneuver(1, navi::kManeuverDest)
                     .Build();
    CRGGuidePoint p = ExtractAt(*route, kRGSignParams, 0, 0, 0);
    ASSERT_EQ(navi::kRGKindLanes, p.GetKinds());
    EXPECT_EQ(9, p.rec.laneCount);
    EXPECT_EQ(1, p.rec.laneValueA);
    EXPECT_EQ(2, p.rec.laneValueB);
    EXPECT_EQ(3, p.rec.laneMode);
    ASSERT_EQ(4, p.rec.arrowCount);
    // code, lane mask
    const int arrows[4][2] = {{1, 0x101}, {3, 0x2}, {5, 0x4}, {7, 0x4}};
    // The arrows are grouped by code, not by lane. Bit value 8 gives code 1 and occurs in lanes 1
    // and 9, so its mask has bits 0 and 8: 0x101. Lane 3 has two bit values, 2 and 1, and so
    // appears with mask 0x4 under both code 5 and code 7.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(arrows[i][0], p.rec.arrows[i].code) << i;
        EXPECT_EQ(arrows[i][1], p.rec.arrows[i].laneMask) << i;
    }
    // The location is the shape point the lane record names.
    navi::_NE_Pos_t first{};
    route->GetLeg(0)->GetStep(0)->GetLink(0)->GetShapePoint(0, first);
    EXPECT_DOUBLE_EQ(first.x, p.rec.location.x);
}

// A speed limit of 80 is expected as the value 80000, and its covered length of 1200.5 as the
// whole extent 1200. The same limit gives no point when the link has attribute 0x1 or 0x10. For
// speed cameras the value 60 is passed on only with warning type 1; the other types leave it 0.
TEST(GuidePointExtraction, Warnings) {
    // kind word, camera class / special type, link attribute, sub-bits, warning type, value, bend side, extent
    const struct {
        uint32_t kind;
        int value;
        uint32_t linkAttr;
        int bits;
        int type;
        int warningValue;
        int bend;
        int extent;
    } cases[] = {
        {navi::kGuidePointSpeed, 1, 0, 32, 1, 60, 0, 0},   {navi::kGuidePointSpeed, 10, 0, 32, 1, 60, 0, 0},
        {navi::kGuidePointSpeed, 8, 0, 32, 3, 0, 0, 0},    {navi::kGuidePointSpeed, 6, 0, 32, 2, 0, 0, 0},
        {navi::kGuidePointSpeed, 5, 0, 32, 4, 0, 0, 0},    {navi::kGuideSpeedLimit, 0, 0, 64, 0, 80000, 0, 1200},
        {navi::kGuideSpeedLimit, 0, 0x1, 0, 0, 0, 0, 0},   {navi::kGuideSpeedLimit, 0, 0x10, 0, 0, 0, 0, 0},
        {navi::kGuidePointSubtype, 1, 0, 1, 0, 0, 1, 0},   {navi::kGuidePointSubtype, 2, 0, 1, 0, 0, 2, 0},
        {navi::kGuidePointSubtype, 4, 0, 1, 0, 0, 3, 0},   {navi::kGuidePointSubtype, 36, 0, 2, 0, 0, 0, 0},
        {navi::kGuidePointSubtype, 15, 0, 4, 0, 0, 0, 0},  {navi::kGuidePointSubtype, 28, 0, 8, 0, 0, 0, 0},
        {navi::kGuidePointSubtype, 27, 0, 16, 0, 0, 0, 0}, {navi::kGuidePointSubtype, 23, 0, 128, 0, 0, 0, 0},
        {navi::kGuidePointSubtype, 5, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        auto route = RouteBuilder()
                         .Step("A")
                         .Link({{200, 0}, {200, 0}})
                         .Attr(c.linkAttr)
                         .Guide(c.kind, -1, 1,
                                [&c](navi::CGuideInfo& g) {
                                    // One lambda serves rows of all three kinds. The row's value
                                    // is written as the subtype of both the speed point and the
                                    // special point, and the kind word passed to Guide decides
                                    // which of them counts.
                                    g.data.pointSpeed.subtype = c.value;
                                    g.data.pointSpeed.speed = 60;
                                    g.data.speedLimit.speed = 80;
                                    g.data.speedLimit.coveredLen = 1200.5;
                                    g.data.pointSubtype.subtype = c.value;
                                })
                         .Maneuver(1, navi::kManeuverDest)
                         .Build();
        int r = 0;
        CRGGuidePoint p = ExtractAt(*route, kRGSignParams, 0, 0, 0, &r);
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " value " << c.value << " attr " << c.linkAttr);
        EXPECT_EQ(c.bits ? 1 : 2, r);
        EXPECT_EQ(c.bits, p.rec.warningSubBits);
        EXPECT_EQ(c.type, p.rec.warningType);
        EXPECT_EQ(c.warningValue, p.rec.warningValue);
        EXPECT_EQ(c.bend, p.rec.bendSide);
        EXPECT_EQ(c.extent, p.GetExtent());
    }
}

// A text is stored as prefix, '&' and name, and must fit its 36 bytes with the zero. With 33 bytes
// of name that is 1 + 1 + 33 + 1 = 36, which just fits. With 34 bytes it is 37, and the text is
// expected to be left empty rather than cut short.
TEST(GuidePointExtraction, TextEntriesFitTheir36Bytes) {
    const std::string fits(33, 'x');  // "1" "&" 33 bytes and the zero: 36
    const std::string over(34, 'y');
    auto route =
        RouteBuilder()
            .Step("A")
            .Link({{200, 0}})
            .Maneuver(3, navi::kManeuverTurn, -1, -1,
                      [&](navi::CGuideInfo& g) {
                          const struct {
                              int type;
                              const char* pattern;
                              const char* arrow;
                          } graphs[] = {{5, fits.c_str(), over.c_str()}, {0, "skip", "skip"}, {6, "BOARD", "ARROW"}};
                          for (int i = 0; i < 3; ++i) {
                              g.data.maneuver.graphs[i].type = graphs[i].type;
                              std::strcpy(g.data.maneuver.graphs[i].district, "1");
                              // The memcpy calls copy the characters without their zero. A short
                              // text such as BOARD therefore ends correctly only if the rest of
                              // the field is already zero.
                              std::memcpy(g.data.maneuver.graphs[i].pattern, graphs[i].pattern,
                                          std::strlen(graphs[i].pattern));
                              std::memcpy(g.data.maneuver.graphs[i].arrow, graphs[i].arrow,
                                          std::strlen(graphs[i].arrow));
                          }
                          g.data.maneuver.graphCount = 3;
                      })
            .Step("B")
            .Link({{0, 200}})
            .Maneuver(1, navi::kManeuverDest)
            .Build();
    CRGGuidePoint p = ExtractAt(*route, kRGManoeuvreParams, 0, 0, 0);
    // Skipped entries leave no gap: the board at input index 2 has to arrive at index 1. Types are
    // translated on the way, 5 to 2 and 6 to 3.
    ASSERT_EQ(2, p.rec.textCount) << "entries of type 0 are skipped";
    EXPECT_EQ(2, p.rec.texts[0].type);
    // The length 35 is given explicitly, 2 bytes of prefix and 33 of name, so this comparison does
    // not depend on the terminating zero. The next line checks that zero by itself.
    EXPECT_EQ("1&" + fits, std::string(p.rec.texts[0].text[0], 35));
    EXPECT_EQ('\0', p.rec.texts[0].text[0][35]);
    EXPECT_STREQ("", p.rec.texts[0].text[1]) << "prefix, '&', 34 bytes and the zero do not fit";
    EXPECT_EQ(3, p.rec.texts[1].type);
    EXPECT_STREQ("1&BOARD", p.rec.texts[1].text[0]);
    EXPECT_STREQ("1&ARROW", p.rec.texts[1].text[1]);
}

TEST(GuidePointExtraction, LinksOfATurn) {
    auto route =
        RouteBuilder()
            .Step("A")
            .Link({{100, 0}})
            .Link({{100, 0}})
            .Maneuver(3, navi::kManeuverTurn, 0, -1, [](navi::CGuideInfo& g) { g.data.maneuver.virtualLinkCount = 1; })
            .Step("B")
            .Link({{0, 100}})
            .Name("Next Road")
            .Link({{0, 100}})
            .Maneuver(1, navi::kManeuverDest)
            .Build();
    CRGGuidePoint p = ExtractAt(*route, kRGManoeuvreParams, 0, 0, 0);
    EXPECT_EQ(0, p.rec.inLink.link);
    EXPECT_EQ(1, p.rec.outLink.link);
    // One virtual link and the outgoing link itself make 2. The outgoing link is number 1, the
    // last of its step, so the second one can only be found by going on into step 1.
    EXPECT_EQ(2, p.rec.outLinkCount);
    navi::CRPLink* link = nullptr;
    ASSERT_EQ(1, p.GetLastOutLink(link));
    EXPECT_EQ(route->GetLeg(0)->GetStep(1)->GetLink(0), link) << "past the step's end: the next step's first link";
    CRGGuidePoint dest = ExtractAt(*route, kRGManoeuvreParams, 0, 1, 0);
    EXPECT_EQ(0, dest.rec.outLinkCount) << "the route's last link has no successor";
    // The variable still holds the link found above, so the null check below also proves that the
    // call resets it when there is no outgoing link.
    EXPECT_EQ(2, dest.GetLastOutLink(link));
    EXPECT_EQ(nullptr, link);
}

// ---------------------------------------------------------------- windows

// n plain turns, one a step, every 200 m, then the destination.
tamor_devkit::RoutePtr TurnsRoute(int n) {
    // Every step has exactly one guide information, so turn i lies at step i, guide 0, and the
    // destination at step n. The tests use this to name points by step. The window built from it
    // can hold n + 1 points if its capacity allows.
    RouteBuilder b;
    for (int i = 0; i < n; ++i) b.Step(("R" + std::to_string(i)).c_str()).Link({{200, 0}}).Maneuver(i % 2 ? 3 : 7);
    b.Step("Last").Link({{200, 0}}).Maneuver(1, navi::kManeuverDest);
    return b.Build();
}

// Where guide information (0, step, 0) lies, as the route measures it.
int Pos(const navi::CRoute& route, int step) {
    // Expected positions are read from the route instead of being computed as multiples of 200, so
    // they do not depend on how the builder measures lengths. The cut to whole numbers matches the
    // integer positions of the points.
    return static_cast<int>(route.GetLeg(0)->GetStep(static_cast<uint32_t>(step))->GetGuideInfo(0)->GetAddDist());
}

// The fields after the kinds are the sub-masks of turns, joints, destinations, facilities,
// warnings and regions. kDest asks for destination sub-bit 128 only, so a via point would not
// match it. kNothing is a valid filter for a kind these turn routes do not have, unlike a null
// filter, which is an invalid argument.
const navi::_RG_GP_Filter_t kTurns = {navi::kRGKindTurn, 511, 0, 0, 0, 0, 0};
const navi::_RG_GP_Filter_t kDest = {navi::kRGKindDest, 0, 0, 128, 0, 0, 0};
const navi::_RG_GP_Filter_t kNothing = {navi::kRGKindLanes, 0, 0, 0, 0, 0, 0};

// Three turns and the destination are fewer points than the window can hold, so Build reaches the
// route's end at once. From then on a search without a match answers 5 instead of asking for
// another try. Searches take nothing out of the window: the same points are found again by the
// calls that follow.
TEST(GuidePointWindow, ShortRouteLoadsEverythingAndAnswersFromTheEnd) {
    auto route = TurnsRoute(3);
    CRGGuidePoints w;
    w.Build(kRGManoeuvreParams, route.get());
    EXPECT_EQ(1, w.IsEndReached());
    ASSERT_EQ(4, w.GetCount());
    CRGGuidePoint p;
    EXPECT_EQ(1, w.FindNext(&kTurns, p));
    EXPECT_EQ(0, p.GetGuideIdx().step);
    EXPECT_EQ(6, w.FindNext(&kDest, p)) << "the match is the last point";
    EXPECT_EQ(3, p.GetGuideIdx().step);
    EXPECT_EQ(5, w.FindNext(&kNothing, p));
    EXPECT_EQ(4, w.FindNext(nullptr, p));
    EXPECT_EQ(4, w.GetCount()) << "nothing loaded";

    CRGGuidePoint first = *w.GetAt(0);
    EXPECT_EQ(1, w.FindNextAfter(&kTurns, first, p));
    EXPECT_EQ(1, p.GetGuideIdx().step);
    EXPECT_EQ(5, w.FindNextAfter(&kTurns, *w.GetAt(3), p)) << "after the last point of an ended window";
    EXPECT_EQ(4, w.FindNextAfter(nullptr, first, p));
    // The route has only the steps 0 to 3, so no held point can have step 40. The search must say
    // that its starting point is not held instead of beginning at some other point.
    CRGGuidePoint stranger;
    stranger.rec.guideIdx[1] = 40;
    EXPECT_EQ(8, w.FindNextAfter(&kTurns, stranger, p));

    _tamor_vi::CVArray<CRGGuidePoint, const CRGGuidePoint&> found;
    EXPECT_EQ(9, w.CollectInRange(&kNothing, 0, 10000, found));
    EXPECT_EQ(4, w.CollectInRange(nullptr, 0, 10000, found));
    // Strictly inside: the turns of steps 0 and 2 lie on the bounds.
    EXPECT_EQ(1, w.CollectInRange(&kTurns, Pos(*route, 0), Pos(*route, 2) - Pos(*route, 0), found));
    // The array is appended to and was passed to the two failing calls as well. A size of 1
    // therefore also shows that neither of them added anything.
    ASSERT_EQ(1, found.GetSize());
    EXPECT_EQ(Pos(*route, 1), found[0].GetPosition());
}

// The route gives 31 points and the window stops at 20, so the destination lies outside it. Result
// 7 tells the caller to search again, and here it comes back even though the full window could not
// grow. Only a search that starts after the last held point reports the full window with 10.
TEST(GuidePointWindow, LongRouteLoadsOnDemand) {
    auto route = TurnsRoute(30);
    CRGGuidePoints w;
    w.Build(kRGManoeuvreParams, route.get());
    EXPECT_EQ(0, w.IsEndReached());
    ASSERT_EQ(20, w.GetCount());
    CRGGuidePoint p;
    // Nothing matches in a full window: nothing can be loaded either.
    EXPECT_EQ(7, w.FindNext(&kDest, p));
    EXPECT_EQ(20, w.GetCount());
    EXPECT_EQ(10, w.FindNextAfter(&kTurns, *w.GetAt(19), p)) << "after the last point of a full window";

    // Trimming makes room; then a search grows the window by one point.
    w.Trim(Pos(*route, 4));
    EXPECT_EQ(1, w.IsFrontTrimmed());
    EXPECT_EQ(Pos(*route, 4), w.GetAt(0)->GetPosition());
    const int held = w.GetCount();
    EXPECT_EQ(7, w.FindNextAfter(&kTurns, *w.GetAt(held - 1), p));
    EXPECT_EQ(held + 1, w.GetCount());
    EXPECT_EQ(7, w.FindNext(&kDest, p));
    EXPECT_EQ(held + 2, w.GetCount());
    // Loading the rest reaches the destination.
    w.Trim(Pos(*route, 25));
    // A search without a match loads at most one point. The searches above have already brought
    // the window to step 21, so no more than nine points, 22 to 30, are left to load. The limit of
    // 20 rounds only keeps the test from running forever if the end is never reached.
    for (int i = 0; i < 20 && !w.IsEndReached(); ++i) w.FindNext(&kDest, p);
    EXPECT_EQ(1, w.IsEndReached());
    EXPECT_EQ(6, w.FindNext(&kDest, p));
    EXPECT_TRUE(p.IsDestination());
}

TEST(GuidePointWindow, TrimKeepsTheLastPointAndAnOpeningRoadName) {
    auto route = TurnsRoute(3);
    CRGGuidePoints w;
    w.Build(kRGManoeuvreParams, route.get());
    // The distance lies far beyond the route, so every point is behind the vehicle. The
    // destination must still stay, as a window never trims its last point, and the distance is
    // stored as it was given.
    w.Trim(1000000);
    ASSERT_EQ(1, w.GetCount());
    EXPECT_EQ(Pos(*route, 3), w.GetAt(0)->GetPosition());
    EXPECT_EQ(1000000, w.GetTrimDist());

    // A road name at the route start stays while the vehicle is on that road.
    auto named = RouteBuilder()
                     .Step("A")
                     .Link({{300, 0}})
                     .Guide(navi::kGuideRoadName, 0, 0,
                            [](navi::CGuideInfo& g) {
                                g.data.roadName.distToNext = 250;
                                g.addDist = 0;
                            })
                     .Guide(navi::kGuideRoadName, 0, 0, [](navi::CGuideInfo& g) { g.data.roadName.distToNext = 50; })
                     .Maneuver(1, navi::kManeuverDest)
                     .Build(false);
    CRGGuidePoints s;
    s.Build(kRGSignParams, named.get());
    // At least two points are needed for the last check below: with only one, the rule that the
    // last point stays would keep the opening road name whatever the distance.
    ASSERT_GE(s.GetCount(), 2);
    EXPECT_EQ(0, s.GetAt(0)->GetPosition());
    EXPECT_EQ(250, s.GetAt(0)->rec.roadNameEnd);
    // The opening name starts at 0 and ends at 0 + 250. At 100 its position is already behind the
    // vehicle, yet it must stay because its end is not. At 260 the end has been passed too, and
    // the point goes.
    s.Trim(100);
    EXPECT_EQ(0, s.GetAt(0)->GetPosition()) << "still on the opening road";
    s.Trim(260);
    EXPECT_NE(0, s.GetAt(0)->GetPosition());
}

// Step B has no guide information, so the four steps give three points. The second point must come
// from step 2: a walk that stopped at the empty step would end the window after one point.
TEST(GuidePointWindow, StepsWithoutGuideInformationAreWalkedOver) {
    auto route = RouteBuilder()
                     .Step("A")
                     .Link({{200, 0}})
                     .Maneuver(3)
                     .Step("B")
                     .Link({{200, 0}})
                     .Step("C")
                     .Link({{0, 200}})
                     .Maneuver(7)
                     .Step("D")
                     .Link({{200, 0}})
                     .Maneuver(1, navi::kManeuverDest)
                     .Build();
    CRGGuidePoints w;
    w.Build(kRGManoeuvreParams, route.get());
    ASSERT_EQ(3, w.GetCount());
    EXPECT_EQ(2, w.GetAt(1)->GetGuideIdx().step);
}

}  // namespace

namespace {

// The route planner makes a step of the expressway's link that ends at a
// merge and names the link after it as the merge's link number 1: the
// first link of the next step. The merge is met from the step's own link.
TEST(GuidePointExtraction, AMergeAtTheEndOfItsStepLiesBetweenItsLinkAndTheNextStep) {
    auto route = RouteBuilder()
                     .Step("G13")
                     .Link({{1000, 0}})
                     .Class(0)
                     .Attr(0x4)
                     .Guide(navi::kGuideSidePoint, 1, 1, [](navi::CGuideInfo& g) { g.data.sidePoint.side = 1; })
                     .Step("G13")
                     .Link({{200, 0}})
                     .Class(0)
                     .Attr(0x4)
                     .Step("G13")
                     .Link({{1000, 0}})
                     .Maneuver(1, navi::kManeuverDest)
                     .Build();
    // The step has only link 0, while the merge names link 1. The expected way in is therefore the
    // link before it, link 0 of step 0, and the way out is carried over to link 0 of step 1.
    CRGGuidePoint p = ExtractAt(*route, kRGSignParams, 0, 0, 0);
    ASSERT_EQ(navi::kRGKindJoint, p.GetKinds());
    EXPECT_EQ(0, p.rec.inLink.step);
    EXPECT_EQ(0, p.rec.inLink.link);
    EXPECT_EQ(1, p.rec.outLink.step);
    EXPECT_EQ(0, p.rec.outLink.link);
    navi::CRPLink* in = nullptr;
    ASSERT_EQ(navi::kRGDone, p.GetInLink(in));
    EXPECT_TRUE(in->IsHighwayMainRoad()) << "the merge's windows are the highway's";
    // A link number past the route's end names no link.
    auto past = RouteBuilder()
                    .Step("G13")
                    .Link({{1000, 0}})
                    .Guide(navi::kGuideSidePoint, 3, 1)
                    .Step("G13")
                    .Link({{200, 0}})
                    .Build();
    // The two steps have one link each, so link number 3 cannot be reached even by going on into
    // the next step. The outgoing link is then marked with -1.
    EXPECT_EQ(-1, ExtractAt(*past, kRGSignParams, 0, 0, 0).rec.outLink.link);
}

TEST(GuidePointExtraction, FacilitiesJointsRegionsAndNames) {
    // The guide column of the table below counts these Guide calls from 0, so the two must be kept
    // in the same order. All of them name link 1 and shape point 1. The joint alone is expected to
    // have link 0 as its way in and link 1 as its way out; the others lie on link 1 and have no
    // outgoing link. The 31-character road name just fills a 32-unit field with its zero.
    auto route =
        RouteBuilder()
            .Step("A")
            .Link({{100, 0}})
            .Link({{100, 0}, {100, 0}})
            .Guide(navi::kGuideNamedPoint, 1, 1,
                   [](navi::CGuideInfo& g) {
                       SetUnits(g.data.namedPoint.name, 32, "北收费站");
                       g.data.namedPoint.pos = navi::_NE_Pos_t{116.5, 39.5};
                   })
            .Guide(navi::kGuideServiceArea, 1, 1,
                   [](navi::CGuideInfo& g) {
                       SetUnits(g.data.serviceArea.name, 32, "服务区");
                       g.data.serviceArea.distance = 30000;
                   })
            .Guide(navi::kGuideSpecialAttr, 1, 1, [](navi::CGuideInfo& g) { g.data.specialAttr.attr = 0x8000; })
            .Guide(navi::kGuideSidePoint, 1, 1, [](navi::CGuideInfo& g) { g.data.sidePoint.side = 1; })
            .Guide(navi::kGuideNamedLink, 1, 1,
                   [](navi::CGuideInfo& g) { SetUnits(g.data.namedLink.name, 32, "海淀区"); })
            .Guide(navi::kGuideAssistTurn, 1, 1,
                   [](navi::CGuideInfo& g) {
                       g.data.assistTurn.turn = 5;
                       g.data.assistTurn.flag = 1;
                   })
            .Guide(navi::kGuideRoadName, 1, 1,
                   [](navi::CGuideInfo& g) {
                       SetUnits(g.data.roadName.name, 32, "0123456789012345678901234567890");
                       g.data.roadName.distToNext = 500;
                   })
            .Maneuver(1, navi::kManeuverDest)
            .Build(false);
    // guide, kinds, sub-bits of that kind, name, link of the point (in, out)
    const struct {
        int guide;
        int kinds;
        int subBits;
        const char16_t* name;
        int inLink;
        int outLink;
    } cases[] = {
        {0, navi::kRGKindFacility, 8, u"北收费站", 1, -1},
        {1, navi::kRGKindFacility, 32, u"服务区", 1, -1},
        {2, navi::kRGKindFacility, 4, u"", 1, -1},
        {3, navi::kRGKindJoint, 4, u"", 0, 1},
        {4, navi::kRGKindRegion, 4, u"海淀区", 1, -1},
        {5, navi::kRGKind512, 0, u"", 1, -1},
        {6, navi::kRGKindRoadName, 0, u"0123456789012345678901234567890", 1, -1},
    };
    for (const auto& c : cases) {
        CRGGuidePoint p = ExtractAt(*route, kRGSignParams, 0, 0, c.guide);
        SCOPED_TRACE(c.guide);
        EXPECT_EQ(c.kinds, p.GetKinds());
        EXPECT_EQ(c.inLink, p.rec.inLink.link);
        EXPECT_EQ(c.outLink, p.rec.outLink.link);
        // Only the fields of the row's own kind are compared. The default branch is the road name,
        // whose end is its position plus the 500 to the next name.
        switch (c.kinds) {
            case navi::kRGKindFacility:
                EXPECT_EQ(c.subBits, p.rec.facilitySubBits);
                EXPECT_EQ(std::u16string(c.name), Text(p.rec.facilityName, 32));
                break;
            case navi::kRGKindJoint:
                EXPECT_EQ(c.subBits, p.rec.jointSubBits);
                EXPECT_EQ(2, p.rec.jointSide) << "value 1 is the right side";
                break;
            case navi::kRGKindRegion:
                EXPECT_EQ(std::u16string(c.name), Text(p.rec.regionName, 32));
                break;
            case navi::kRGKind512:
                EXPECT_EQ(5, p.rec.value512A);
                EXPECT_EQ(1, p.rec.value512B);
                break;
            default:
                EXPECT_EQ(std::u16string(c.name), Text(p.rec.roadName, 32));
                EXPECT_EQ(p.GetPosition() + 500, p.rec.roadNameEnd);
        }
    }
    EXPECT_EQ(30000, ExtractAt(*route, kRGSignParams, 0, 0, 1).rec.nextServiceDist);
    // The toll gate keeps its own location; the others the shape point named.
    EXPECT_DOUBLE_EQ(116.5, ExtractAt(*route, kRGSignParams, 0, 0, 0).rec.location.x);
    navi::_NE_Pos_t shape{};
    route->GetLeg(0)->GetStep(0)->GetLink(1)->GetShapePoint(1, shape);
    EXPECT_DOUBLE_EQ(shape.x, ExtractAt(*route, kRGSignParams, 0, 0, 4).rec.location.x);

    // The link name at a position record.
    CRGGuidePoints w;
    w.Build(kRGSignParams, route.get());
    // The record starts zeroed, so leg and step are 0 and only the link is set. Link 1 was given
    // no name of its own, and the name of its step, A, is expected. The route has a single step,
    // so step 3 names no link and the answer is 2.
    navi::_RG_Position_t pos{};
    pos.link[2] = 1;
    _tamor_vi::CVString name;
    EXPECT_EQ(1, w.GetLinkName(pos, name));
    EXPECT_EQ(u"A", Text(name));
    pos.link[1] = 3;
    EXPECT_EQ(2, w.GetLinkName(pos, name));
}

}  // namespace
