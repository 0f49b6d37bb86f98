/*
 * Checks the route containers and the link predicates on hand-built links, with no route data or
 * search involved. The container test fills a route from the outside in, route to section to link
 * to shape, then clears it and fills it again. The predicate tests keep one link and change a few
 * fields between checks, so each expectation depends on the assignments left standing above it.
 */
#include "engine/guidance/route_plan/offline/search/RPMidRoute.h"

#include <gtest/gtest.h>

namespace {

using namespace navi;

TEST(RPMidRoute, SectionsAndClear) {
    CRPMidRoute route;
    // Set before the first append, because a new section takes its mode from the route at that
    // moment.
    route.mode = 4;
    CRPMidSection* s0 = nullptr;
    CRPMidSection* s1 = nullptr;
    ASSERT_EQ(route.AppendSection(0, 0, &s0), 1);
    ASSERT_EQ(route.AppendSection(1, 1, &s1), 1);
    ASSERT_EQ(route.sections.GetSize(), 2);
    EXPECT_EQ(s1->sectionIndex, 1);
    EXPECT_EQ(s1->isLast, 1);
    EXPECT_EQ(s0->mode, 4);
    EXPECT_EQ(s0->links.GetSize(), 0);
    // Links with shapes are owned by their section.
    CRPMidLink* l = RPNewMidLink();
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->shape.Init(4, 1, __FILE__, __LINE__), 1);
    ASSERT_NE(l->shape.PushBack(_NE_Pos_Ex_t{1, 2}), nullptr);
    // From here the section owns the link, so it must come from RPNewMidLink and not from the
    // stack.
    ASSERT_NE(s1->links.PushBack(l), nullptr);
    // Frees both sections and the link, so s0, s1 and l dangle until assigned again.
    route.Clear();
    EXPECT_EQ(route.sections.GetSize(), 0);
    // The route can be filled again after a clear.
    ASSERT_EQ(route.AppendSection(0, 1, &s0), 1);
    EXPECT_EQ(route.sections.GetSize(), 1);
}

TEST(RPMidRoute, ConstructionDefaults) {
    CRPMidLink l;
    EXPECT_EQ(l.roadClass, -1);
    // A two-bit field holds 0 to 3, so -1 and 4 mark values not yet read, while the 3 below could
    // also be real data.
    EXPECT_EQ(l.field8[0], -1);
    EXPECT_EQ(l.field8[1], 3);
    EXPECT_EQ(l.field8[2], 4);
    EXPECT_EQ(l.field8[3], 4);
    EXPECT_EQ(l.speedClass, -1);
    EXPECT_EQ(l.shape.GetSize(), 0);
}

TEST(RPMidRoute, AttributeTests) {
    CRPMidLink l;
    // A nonzero id is needed here: with id 0 the link would count as junction-internal whatever
    // its attributes.
    l.linkId[0] = 7;
    l.roadClass = 0;
    l.attr = 1 << 12;
    EXPECT_TRUE(IsMainRoad(l));
    EXPECT_TRUE(IsExpresswayMainRoad(l));
    EXPECT_FALSE(IsUrbanExpresswayMainRoad(l));
    // Bit 12 stays set, so bit 5 alone turns the result.
    l.attr |= 1 << 5;
    EXPECT_FALSE(IsMainRoad(l)) << "a ramp bit excludes the main road";
    l.attr = 1;
    EXPECT_TRUE(IsRoundabout(l));
    EXPECT_TRUE(IsJunctionInternal(l));
    l.attr = 1 << 23;
    EXPECT_TRUE(IsJunctionInternal(l));
    // Bit 3 cancels what bit 23 alone gave above.
    l.attr = (1 << 23) | (1 << 3);
    EXPECT_FALSE(IsJunctionInternal(l));
    l.attr = 0;
    EXPECT_FALSE(IsJunctionInternal(l));
    l.linkId[0] = 0;
    EXPECT_TRUE(IsJunctionInternal(l)) << "a link without an id lies inside a junction";
    l.field8[3] = 3;
    EXPECT_TRUE(IsOneWay(l));
    l.field8[3] = 1;
    EXPECT_FALSE(IsOneWay(l));
    l.roadClass = 8;
    EXPECT_TRUE(IsClass8(l));
    l.attr = 1 << 18;
    EXPECT_TRUE(HasAttribute(l, 18));
    EXPECT_FALSE(HasAttribute(l, 21));
}

TEST(RPMidRoute, ShortConnector) {
    CRPMidLink prev, next, l;
    prev.linkId[0] = 11;
    prev.branchCount = 3;
    next.linkId[0] = 13;
    l.linkId[0] = 12;
    l.roadClass = 2;
    l.attr = 1 << 12;
    l.field8[2] = 1;  // under 20 m
    struct Case {
        const char* what;
        int length;
        bool expect;
    } lengths[] = {{"15 m", 15, true}, {"25 m", 25, false}};
    for (const auto& c : lengths) {
        l.length = c.length;
        EXPECT_EQ(IsShortConnector(l, &prev, &next), c.expect) << c.what;
    }
    l.length = 15;
    // Null neighbours rule nothing out; the link's own fields decide.
    EXPECT_TRUE(IsShortConnector(l, nullptr, nullptr));
    CRPMidLink p2 = {};
    p2.linkId[0] = 11;
    p2.branchCount = 1;
    EXPECT_FALSE(IsShortConnector(l, &p2, &next)) << "a previous link with one branch";
    p2.branchCount = 2;
    // Two branches are enough by count, so only the id 11 shared with p2 rejects the link.
    p2.branches[1].linkId[0] = 11;
    EXPECT_FALSE(IsShortConnector(l, &p2, &next)) << "a branch back onto the previous link";
    next.attr = 1 << 21;
    EXPECT_FALSE(IsShortConnector(l, &prev, &next)) << "next link inside a junction";
    next.attr = 0;
    l.attr = 0;
    EXPECT_FALSE(IsShortConnector(l, &prev, &next)) << "attribute bit 12 clear";
    l.attr = 1 << 12;
    l.roadClass = 4;
    EXPECT_FALSE(IsShortConnector(l, &prev, &next)) << "class above 3";
    // Class 4 was just rejected, yet the zero id now outweighs it.
    l.linkId[0] = 0;
    EXPECT_TRUE(IsShortConnector(l, &prev, &next)) << "a junction link whatever its attributes";
}

}  // namespace
