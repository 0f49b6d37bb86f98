/*
 * Checks building geometry through the arrays and keys it leaves in the drawable. Houses ties a
 * fixture owner, one style and one drawable together; its Build wraps rings in a temporary layer
 * and runs AddHouses on it. A test changes the style before building, since heights and colours
 * are read during the build. Keys lie in the order walls, roofs, outlines, with one of each per
 * styled set, so a single set gives keys 0, 1 and 2.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "framework/layer/basemap/GridDrawObj.h"
#include "testsupport/map/GridDrawFixture.h"

namespace {

using namespace _tamor_framework;
using tamor_test::Owner;
using tamor_test::ShapeLayer;
using tamor_test::UnitAt;

// A building ring at height h: x, y pairs.
std::vector<short> Ring(const std::vector<short>& xy, short h) {
    std::vector<short> out;
    // The bound i + 1 < size drops an odd value at the end. {100, 100, 200, 100} at height 30
    // becomes (100, 100, 30), (200, 100, 30).
    for (std::size_t i = 0; i + 1 < xy.size(); i += 2) out.insert(out.end(), {xy[i], xy[i + 1], h});
    return out;
}

struct Houses {
    Houses() {
        style = owner.style.House(111);
        style->minHeight = 3;
        style->outlineColour = static_cast<int>(0xFF000001u);
        style->roofColour = static_cast<int>(0xFF000002u);
        style->wallColour = static_cast<int>(0x80FFFFFFu);
        o.m_pOwner = &owner.layer;
    }
    // The layer lives only for this call, so the tests read what was copied into o. A second call
    // appends to the same arrays.
    void Build(const std::vector<std::vector<short>>& rings, int level = 18) {
        ShapeLayer shapes(QV_GEO_BREGION3D);
        shapes.Add(111, rings);
        o.AddHouses(&shapes.layer, level, 0);
    }
    Owner owner;
    tagStyleArea3D* style;
    GridDrawObj o;
};

const std::vector<short> kSquare = {100, 100, 200, 100, 200, 200, 100, 200};  // counter-clockwise

TEST(GridDrawHouses, NothingAtDataLevel17) {
    Houses h;
    h.Build({Ring(kSquare, 30)}, 17);
    EXPECT_EQ(h.o.m_houseKeys.GetSize(), 0);
    EXPECT_EQ(h.o.m_wallVertices.GetSize(), 0);
    h.Build({Ring(kSquare, 30)}, 18);
    EXPECT_EQ(h.o.m_houseKeys.GetSize(), 3);
}

TEST(GridDrawHouses, ThreeAlignedGroupsEvenWhenNothingQualifies) {
    Houses h;
    ShapeLayer shapes(QV_GEO_BREGION3D);
    shapes
        .Add(111, {Ring(kSquare, 2)})   // below the minimum height 3
        .Add(999, {Ring(kSquare, 30)})  // no style: no keys at all
        .Add(111, {Ring(kSquare, 30), Ring(kSquare, 40)});
    h.o.AddHouses(&shapes.layer, 19, 0);
    ASSERT_EQ(h.o.m_houseKeys.GetSize(), 6);
    // Two of the three sets have a style, so walls are keys 0 and 1, roofs 2 and 3, outlines 4 and
    // 5.
    const GridDrawKeyArray& k = h.o.m_houseKeys;
    // walls: first set empty, second 2 rings x 4 edges x 6 vertices
    EXPECT_EQ(k[0].count, 0);
    EXPECT_EQ(k[1].first, 0);
    EXPECT_EQ(k[1].count, 48);
    EXPECT_EQ(k[1].count, h.o.m_wallVertices.GetSize());
    EXPECT_EQ(h.o.m_wallColours.GetSize(), 48);
    // roofs then outlines over the S3 indices, in order
    EXPECT_EQ(k[2].count, 0);
    EXPECT_GT(k[3].count, 0);
    EXPECT_EQ(k[4].count, 0);
    // Roofs and outlines append to one index array, so the outline group begins where the roof
    // group stops.
    EXPECT_EQ(k[4].first, k[3].first + k[3].count);
    EXPECT_EQ(k[5].count, 16);  // 2n per ring
    EXPECT_EQ(k[5].first + k[5].count, h.o.m_s3Indices.GetSize());
    EXPECT_FLOAT_EQ(k[1].alpha, 128 / 255.0f);
    // The lowest byte of a colour is red: 0xFF000002 gives red 2 / 255 and blue 0.
    EXPECT_FLOAT_EQ(k[3].blue, 0.0f);
    EXPECT_FLOAT_EQ(k[3].red, 2 / 255.0f);
    EXPECT_FLOAT_EQ(k[5].red, 1 / 255.0f);
}

TEST(GridDrawHouses, EdgesOnTheTileBorderGetNoWallAndAZeroLengthOutline) {
    // ring -> walls, the first outline pair is (0, 0)
    struct Case {
        std::vector<short> xy;
        int walls;
        bool borderPair;
    };
    // A triangle has 3 edges of 6 wall vertices each, 18 in all; an edge along the tile border
    // drops its 6. The second ring touches x 1024 with one corner only, so none of its edges lies
    // on the border.
    const Case cases[] = {
        // xy | walls | border pair
        {{1024, 0, 1024, 500, 900, 250}, 12, true},
        {{1024, 0, 1000, 500, 900, 250}, 18, false},
        {{0, 300, 0, 100, 200, 200}, 12, true},
        {{300, 1024, 100, 1024, 200, 900}, 12, true},
    };
    for (const Case& c : cases) {
        Houses h;
        h.Build({Ring(c.xy, 50)});
        EXPECT_EQ(h.o.m_wallVertices.GetSize(), c.walls) << c.xy[0] << "," << c.xy[1];
        const tagDrawKey& outline = h.o.m_houseKeys[2];
        ASSERT_EQ(outline.count, 6);
        const int a = h.o.m_s3Indices[outline.first], b = h.o.m_s3Indices[outline.first + 1];
        if (c.borderPair) {
            EXPECT_EQ(a, 0);
            EXPECT_EQ(b, 0);
        } else {
            EXPECT_NE(a, b);
        }
    }
}

TEST(GridDrawHouses, HeightScaleReachesTheOutline) {
    // style scale -> outline z of a ring of height 100
    const std::pair<float, int> cases[] = {{1.0f, 100}, {0.5f, 50}, {0.0f, 100}, {2.0f, 200}};
    // A scale of 0 counts as unscaled, as 1 does, so the height stays 100 instead of collapsing.
    for (const auto& c : cases) {
        Houses h;
        h.style->heightScale = c.first;
        h.Build({Ring(kSquare, 100)});
        const tagDrawKey& outline = h.o.m_houseKeys[2];
        const int first = h.o.m_s3Indices[outline.first];
        EXPECT_EQ(h.o.m_s3Vertices[first].z, c.second) << c.first;
        // The walls rise to the same scaled height.
        short top = 0;
        for (int i = 0; i < h.o.m_wallVertices.GetSize(); ++i) top = std::max(top, h.o.m_wallVertices[i].z);
        EXPECT_EQ(top, c.second) << c.first;
    }
}

TEST(GridDrawHouses, WallsFaceOutwardsWhicheverWayTheRingRuns) {
    // With glFrontFace(GL_CW) and glCullFace(GL_FRONT) a triangle stays when
    // its right-hand normal points at the viewer: outwards for outer walls.
    const std::vector<short> lShape = {100, 100, 400, 100, 400, 200, 200, 200, 200, 400, 100, 400};
    std::vector<short> reversed;
    for (std::size_t i = lShape.size(); i >= 2; i -= 2) reversed.insert(reversed.end(), {lShape[i - 2], lShape[i - 1]});
    for (const std::vector<short>* xy : {&lShape, static_cast<const std::vector<short>*>(&reversed)}) {
        Houses h;
        h.Build({Ring(*xy, 40)});
        ASSERT_EQ(h.o.m_wallVertices.GetSize(), 36);
        for (int t = 0; t < 36; t += 3) {
            const _tamor_vi::_VPointS3* v = &h.o.m_wallVertices[t];
            const double ux = v[1].x - v[0].x, uy = v[1].y - v[0].y, uz = v[1].z - v[0].z;
            const double wx = v[2].x - v[0].x, wy = v[2].y - v[0].y, wz = v[2].z - v[0].z;
            // The z part is left out because the walls are upright. The normal's length is twice
            // the triangle's area: legs of 100 and 40 give 4000, which the factor 1e-4 turns into
            // a nudge of 0.4 units, far less than the L's arm width of 100.
            const double nx = uy * wz - uz * wy, ny = uz * wx - ux * wz;
            // The wall's midpoint nudged along the normal leaves the ring.
            const double mx = (v[0].x + v[1].x + v[2].x) / 3.0 + nx * 1e-4;
            const double my = (v[0].y + v[1].y + v[2].y) / 3.0 + ny * 1e-4;
            bool inside = false;
            const std::size_t n = xy->size() / 2;
            // Even-odd rule: j trails i by one corner, and each edge crossed by a ray towards
            // larger x flips inside.
            for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
                const double xi = (*xy)[2 * i], yi = (*xy)[2 * i + 1], xj = (*xy)[2 * j], yj = (*xy)[2 * j + 1];
                if ((yi > my) != (yj > my) && mx < (xj - xi) * (my - yi) / (yj - yi) + xi) inside = !inside;
            }
            EXPECT_FALSE(inside) << "triangle " << t / 3 << (xy == &lShape ? " ccw" : " cw");
            // A triangle without area has a zero normal, which would leave the midpoint unmoved
            // and the test above meaningless.
            EXPECT_GT(nx * nx + ny * ny, 0.0);
        }
    }
}

}  // namespace
