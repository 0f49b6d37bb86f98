/*
 * Checks the bands built along lines, in two stages. The GridDrawBand tests call the four band
 * methods through Build and compare positions, texture coordinates and indices with values worked
 * out by hand. The GridDrawRoads tests go through the thin-line and road builders, with a fixture
 * owner supplying styles and image sizes, and check which keys a style yields, what range they
 * cover and which texture references are held. Strip bands write no indices, so their keys count
 * vertices, and they carry one extra vertex at each end, which shifts positions by one against the
 * triangle forms.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/layer/basemap/GridDrawObj.h"
#include "testsupport/map/GridDrawFixture.h"

namespace {

using namespace _tamor_framework;
using tamor_test::Owner;
using tamor_test::ShapeLayer;
using tamor_test::UnitAt;

enum Form { kTriangles, kStrip, kTexturedTriangles, kTexturedStrip };

// The plain forms ignore repeat and the textured ones ignore caps, since their methods take no
// such argument. n counts points of three shorts.
void Build(GridDrawObj& o, Form form, const std::vector<short>& pts, float w, int caps, float repeat = 10) {
    const int n = static_cast<int>(pts.size() / 3);
    switch (form) {
        case kTriangles:
            o.AddLineTriangles(pts.data(), n, w, caps);
            break;
        case kStrip:
            o.AddLineStrip(pts.data(), n, w, caps);
            break;
        case kTexturedTriangles:
            o.AddTexturedLineTriangles(pts.data(), n, repeat, w);
            break;
        case kTexturedStrip:
            o.AddTexturedLineStrip(pts.data(), n, repeat, w);
            break;
    }
}

const std::vector<short> kTwoPoints = {0, 0, 0, 100, 0, 0};
const std::vector<short> kStraight = {0, 0, 0, 30, 40, 0, 60, 80, 0};
// At (100, 0) the directions back to (0, 0) and on to (0, 10) differ by about 0.1 radian, far
// below the quarter turn a mitre needs.
const std::vector<short> kUTurn = {0, 0, 0, 100, 0, 0, 0, 10, 0};

TEST(GridDrawBand, VertexAndIndexCounts) {
    // form, points, caps -> vertices, indices appended
    struct Case {
        const char* name;
        Form form;
        std::vector<short> points;
        int caps;
        int vertices, indices;
    };
    // name | form | points | caps | vertices | indices
    const Case cases[] = {
        {"strip, two points, caps", kStrip, kTwoPoints, 1, 10, 0},
        {"strip, two points", kStrip, kTwoPoints, 0, 6, 0},
        {"triangles, two points, caps", kTriangles, kTwoPoints, 1, 8, 18},
        {"triangles, two points", kTriangles, kTwoPoints, 0, 4, 6},
        {"straight line: one mitre pair", kTriangles, kStraight, 0, 6, 12},
        {"U-turn: two pairs at the turn", kTriangles, kUTurn, 0, 8, 18},
        {"U-turn strip", kStrip, kUTurn, 0, 10, 0},
        {"textured: two pairs per interior point", kTexturedTriangles, kStraight, 1, 8, 18},
        {"textured strip", kTexturedStrip, kTwoPoints, 0, 6, 0},
        {"one point", kTriangles, {5, 5, 0}, 1, 0, 0},
        {"one point textured", kTexturedStrip, {5, 5, 0}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        GridDrawObj o;
        Build(o, c.form, c.points, 2, c.caps);
        EXPECT_EQ(o.m_roadVertices.GetSize(), c.vertices) << c.name;
        EXPECT_EQ(o.m_roadTexCoords.GetSize(), 2 * c.vertices) << c.name;
        EXPECT_EQ(o.m_roadIndices.GetSize(), c.indices) << c.name;
    }
    GridDrawObj o;
    o.AddLineStrip(nullptr, 2, 2, 1);
    o.AddTexturedLineTriangles(kTwoPoints.data(), 2, 0, 2);  // no repeat length
    EXPECT_EQ(o.m_roadVertices.GetSize(), 0);
}

TEST(GridDrawBand, CappedStripRepeatsItsEndsAroundTheCaps) {
    GridDrawObj o;
    // Vertex order: 0 repeats 1; 1 and 2 are the start cap, 3 and 4 the body pair at x 0, 5 and 6
    // the one at x 100, 7 and 8 the end cap at x 102; 9 repeats 8.
    Build(o, kStrip, kTwoPoints, 2, 1);
    ASSERT_EQ(o.m_roadVertices.GetSize(), 10);
    const auto v = [&](int i) { return o.m_roadVertices[i]; };
    const auto t = [&](int i) { return o.m_roadTexCoords[2 * i + 1]; };
    // p0 - w u is (-2, 0): the cap pair (-2, -2), (-2, 2) at t 1.0.
    EXPECT_FLOAT_EQ(v(1).x, -2);
    EXPECT_FLOAT_EQ(v(1).y, -2);
    EXPECT_FLOAT_EQ(v(2).y, 2);
    EXPECT_FLOAT_EQ(t(1), 1.0f);
    EXPECT_FLOAT_EQ(t(3), 0.5f);
    EXPECT_FLOAT_EQ(v(8).x, 102);
    // The repeated ends: first vertex before, last after, with (0, t).
    EXPECT_FLOAT_EQ(v(0).x, v(1).x);
    EXPECT_FLOAT_EQ(v(0).y, v(1).y);
    EXPECT_FLOAT_EQ(v(9).x, v(8).x);
    EXPECT_FLOAT_EQ(v(9).y, v(8).y);
    EXPECT_FLOAT_EQ(o.m_roadTexCoords[0], 0);
    EXPECT_FLOAT_EQ(t(0), 1.0f);
    // A repeated vertex gets s 0 at both ends, although vertex 8, which 9 repeats, has s 1. The
    // triangles there have no area, so the difference does not show.
    EXPECT_FLOAT_EQ(o.m_roadTexCoords[18], 0);
    EXPECT_FLOAT_EQ(t(9), 1.0f);
    // Across the band s runs 0 to 1.
    EXPECT_FLOAT_EQ(o.m_roadTexCoords[2 * 3], 0);
    EXPECT_FLOAT_EQ(o.m_roadTexCoords[2 * 4], 1);
}

TEST(GridDrawBand, TrianglesJoinEachPairToTheOneBefore) {
    GridDrawObj o;
    Build(o, kTriangles, kTwoPoints, 2, 0);
    const std::vector<unsigned short> want = {1, 0, 2, 1, 2, 3};
    ASSERT_EQ(o.m_roadIndices.GetSize(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(o.m_roadIndices[i], want[i]);
    // A second band's indices count from where it starts.
    Build(o, kTriangles, kTwoPoints, 2, 0);
    // The first band left 4 vertices, so the base is 4 and the indices 1 and 0 become 5 and 4.
    EXPECT_EQ(o.m_roadIndices[6], 5);
    EXPECT_EQ(o.m_roadIndices[7], 4);
}

TEST(GridDrawBand, StraightMitreEqualsTheSegmentNormalPair) {
    GridDrawObj o;
    // The mitre branch runs here: the direction back is about 4.069 and the one onwards 0.927, a
    // turn of -pi. Then theta is 2.498 and m is 2 / cos(pi) = -2, which gives the offset (1.6,
    // -1.2) and the first vertex (31.6, 38.8).
    Build(o, kTriangles, kStraight, 2, 0);
    // n = w (-dy, dx) / l = (-1.6, 1.2); the pair is (p - n, p + n).
    ASSERT_EQ(o.m_roadVertices.GetSize(), 6);
    EXPECT_NEAR(o.m_roadVertices[2].x, 31.6, 1e-4);
    EXPECT_NEAR(o.m_roadVertices[2].y, 38.8, 1e-4);
    EXPECT_NEAR(o.m_roadVertices[3].x, 28.4, 1e-4);
    EXPECT_NEAR(o.m_roadVertices[3].y, 41.2, 1e-4);
}

TEST(GridDrawBand, UTurnBreaksIntoBothSegmentsPairs) {
    GridDrawObj o;
    Build(o, kTriangles, kUTurn, 2, 0);
    ASSERT_EQ(o.m_roadVertices.GetSize(), 8);
    for (int pair : {1, 2}) {
        const _tamor_vi::_VPointF3 a = o.m_roadVertices[2 * pair], b = o.m_roadVertices[2 * pair + 1];
        EXPECT_NEAR((a.x + b.x) / 2, 100, 1e-4) << pair;
        EXPECT_NEAR((a.y + b.y) / 2, 0, 1e-4) << pair;
    }
    // The first with the outgoing segment's normal (0, 2), the second with
    // the return segment's.
    EXPECT_NEAR(o.m_roadVertices[2].y, -2, 1e-4);
    // The return segment is (-100, 10), so its normal's y is about -1.99 and the pair's first
    // vertex lies at +1.99: the two sides swap across the turn.
    EXPECT_NEAR(o.m_roadVertices[4].y, 0 - 2 * -100 / std::sqrt(10100.0), 1e-4);
}

TEST(GridDrawBand, TexturedLineStopsAtTheLastWholeRepeatUnderHalf) {
    // points (repeat length 10) -> t at the interior point and at the end
    struct Case {
        std::vector<short> points;
        float interior, end;
    };
    // points | interior | end
    const Case cases[] = {
        {{0, 0, 0, 12, 0, 0, 24, 0, 0}, 1.2f, 2.0f},  // 2.4 repeats
        {{0, 0, 0, 13, 0, 0, 26, 0, 0}, 1.3f, 2.6f},  // 2.6 repeats
        {{0, 0, 0, 0, 10, 0, 0, 20, 0}, 1.0f, 2.0f},  // whole repeats
    };
    // 24 / 10 is 2.4: the rest of 0.4 is under half, so t stops at 2.0. With 26 the rest is 0.6
    // and t runs on to 2.6. With 20 there is no rest, and the limit equals the end value.
    for (const Case& c : cases) {
        for (Form form : {kTexturedTriangles, kTexturedStrip}) {
            GridDrawObj o;
            Build(o, form, c.points, 3, 0);
            // A strip starts with its repeated vertex, so its first pair begins at 1. The offsets
            // 2 and 4 then reach the two pairs at the interior point, which share one t.
            const int first = form == kTexturedStrip ? 1 : 0;
            const int n = o.m_roadVertices.GetSize();
            EXPECT_FLOAT_EQ(o.m_roadTexCoords[2 * first + 1], 0.0f);
            EXPECT_FLOAT_EQ(o.m_roadTexCoords[2 * (first + 2) + 1], c.interior);
            EXPECT_FLOAT_EQ(o.m_roadTexCoords[2 * (first + 4) + 1], c.interior);
            EXPECT_FLOAT_EQ(o.m_roadTexCoords[2 * (n - 1) + 1], c.end) << c.end;
        }
    }
}

TEST(GridDrawBand, TexturedBandKeepsItsWidthOnShortDiagonals) {
    // A segment of length sqrt 2 counts one whole unit along the line, but
    // its offset still takes the true length: every pair is 2w wide.
    GridDrawObj o;
    // Lengths of about 1.41 and 14.14 count as 1 and 14 for t, while the offsets divide by the
    // true length. Dividing by 1 instead would widen the first segment's pairs from 6 to about
    // 8.5.
    Build(o, kTexturedTriangles, {0, 0, 0, 1, 1, 0, 11, 11, 0}, 3, 0);
    ASSERT_EQ(o.m_roadVertices.GetSize(), 8);
    for (int pair = 0; pair < 4; ++pair) {
        const _tamor_vi::_VPointF3 a = o.m_roadVertices[2 * pair], b = o.m_roadVertices[2 * pair + 1];
        EXPECT_NEAR(std::hypot(b.x - a.x, b.y - a.y), 6.0, 1e-4) << pair;
    }
    EXPECT_FLOAT_EQ(o.m_roadTexCoords[2 * 2 + 1], 0.1f);  // one whole unit of ten
}

// ---------------------------------------------------------------- roads

enum Texture { kNone, kLoads, kRefused };

TEST(GridDrawRoads, StyleDecidesBandsAndKeys) {
    // line style, layer kind, data level, form, texture style -> keys and
    // road geometry
    struct Case {
        const char* name;
        uint8_t width, width2, flags, cap1, cap2;
        const char* ownTexture;
        int kind, level;
        bool strip;
        Texture texture;
        int thin, fill, casing, overlay;
        int vertices;
        float halfWidth;  // largest |y| of the band (the line runs along y = 0)
    };
    // name | width | width2 | flags | cap1 | cap2 | own texture | kind | level | strip | texture | thin |
    // fill | casing | overlay | vertices | half width
    const Case cases[] = {
        {"width 1: thin line only", 1, 0, 0x10, 0, 0, "", 4, 18, false, kNone, 1, 0, 0, 0, 0, 0},
        {"width 2: a band of half width s", 2, 0, 0x10, 0, 0, "", 4, 18, false, kNone, 0, 1, 0, 0, 8, 1},
        {"data level 17: s = 2", 2, 0, 0x10, 0, 0, "", 4, 17, false, kNone, 0, 1, 0, 0, 8, 2},
        {"plain, first cap byte set: no caps", 2, 0, 0x10, 1, 0, "", 4, 18, false, kNone, 0, 1, 0, 0, 4, 1},
        {"casing, both cap bytes: no caps", 2, 6, 0x11, 1, 1, "", 4, 18, false, kNone, 0, 1, 1, 0, 4, 3},
        {"casing, one cap byte: caps", 2, 6, 0x11, 1, 0, "", 4, 18, false, kNone, 0, 1, 1, 0, 8, 3},
        {"3D plain: never caps", 2, 0, 0x10, 0, 0, "", 12, 18, false, kNone, 0, 1, 0, 0, 4, 1},
        {"3D casing: never caps", 2, 6, 0x11, 0, 0, "", 12, 18, true, kNone, 0, 1, 1, 0, 6, 3},
        {"strip with caps", 2, 0, 0x10, 0, 0, "", 4, 18, true, kNone, 0, 1, 0, 0, 10, 1},
        {"overlay texture refused: no overlay", 2, 0, 0x10, 0, 0, "", 4, 18, false, kRefused, 0, 1, 0, 0, 8, 1},
        {"overlay texture: overlay band first", 2, 0, 0x10, 0, 0, "", 4, 18, false, kLoads, 0, 1, 0, 1, 12, 4},
        {"own texture", 4, 0, 0x00, 0, 0, "road.png", 4, 18, false, kNone, 0, 1, 0, 0, 4, 2},
        {"own texture missing: nothing", 4, 0, 0x00, 0, 0, "gone.png", 4, 18, false, kNone, 0, 0, 0, 0, 0, 0},
    };
    // Half widths follow s * width * 0.5, with width2 for a casing and the image's width for an
    // overlay: width2 6 gives 3, and the 8 of arrow.png gives 4. s is 1 at level 18 and 2 at level
    // 17, so width 2 gives 1 and 2.
    for (const Case& c : cases) {
        Owner owner;
        owner.style.imageSizes["arrow.png"] = {8, 16};
        owner.style.imageSizes["road.png"] = {32, 64};
        tagStyleLine* line = owner.style.Line(207);
        line->fillColour = static_cast<int>(0xFF0000FFu);
        line->casingColour = static_cast<int>(0xFF00FF00u);
        line->width = c.width, line->width2 = c.width2, line->flags = c.flags;
        line->cap1 = c.cap1, line->cap2 = c.cap2;
        line->texture1 = _tamor_vi::CVString(c.ownTexture);
        if (c.texture != kNone) {
            // Same id as the line style, since the overlay is looked up by the set's own style id.
            // Its band comes before the body's: 4 overlay vertices and 8 of the capped body make
            // 12.
            tagStyleTexture* t = owner.style.Texture(207, c.texture == kLoads ? "arrow.png" : "nothing.png");
            t->image.overlayColour = static_cast<int>(0x80FFFFFFu);
        }
        ShapeLayer shapes(c.kind);
        shapes.Add(207, {{0, 0, 0, 100, 0, 0}});
        const CQVDBID id = UnitAt(c.level);

        GridDrawObj o;
        o.m_pOwner = &owner.layer;
        if (c.kind == 4) {
            // Both builders see the same layer, as the width decides which of them acts: width 1
            // gives a thin key alone, width 2 or more is left to the road builder.
            o.AddThinLines(id, &shapes.layer, c.level, 0);
            if (c.strip)
                o.AddArcsStrip(id, &shapes.layer, c.level, 0, 0);
            else
                o.AddArcs(id, &shapes.layer, c.level, 0, 0);
        } else {
            o.AddThinLines3D(id, &shapes.layer, c.level, 0);
            if (c.strip)
                o.AddArcs3DStrip(id, &shapes.layer, c.level, 0, 0);
            else
                o.AddArcs3D(id, &shapes.layer, c.level, 0, 0);
        }
        EXPECT_EQ(o.m_lineKeys.GetSize(), c.thin) << c.name;
        EXPECT_EQ(o.m_roadKeys.GetSize(), c.fill) << c.name;
        EXPECT_EQ(o.m_casingKeys.GetSize(), c.casing) << c.name;
        EXPECT_EQ(o.m_overlayKeys.GetSize(), c.overlay) << c.name;
        EXPECT_EQ(o.m_roadVertices.GetSize(), c.vertices) << c.name;
        // With the overlay this finds the 4 of the overlay band, not the 1 of the body; caps
        // extend along x and leave the value unchanged.
        float widest = 0;
        for (int i = 0; i < o.m_roadVertices.GetSize(); ++i)
            widest = std::fmax(widest, std::fabs(o.m_roadVertices[i].y));
        EXPECT_FLOAT_EQ(widest, c.halfWidth) << c.name;

        // Key ranges count road vertices in strip form, indices otherwise,
        // and the fill key reaches to the end of the arrays.
        const int total = c.strip ? o.m_roadVertices.GetSize() : o.m_roadIndices.GetSize();
        if (c.fill) {
            const tagDrawKey& k = o.m_roadKeys[0];
            EXPECT_EQ(k.first + k.count, total) << c.name;
            EXPECT_FLOAT_EQ(k.red, 1.0f) << c.name;
            EXPECT_FLOAT_EQ(k.green, 0.0f) << c.name;
        }
        if (c.casing) {
            EXPECT_EQ(o.m_casingKeys[0].first, o.m_roadKeys[0].first) << c.name;
            EXPECT_EQ(o.m_casingKeys[0].count, o.m_roadKeys[0].count) << c.name;
            EXPECT_FLOAT_EQ(o.m_casingKeys[0].green, 1.0f) << c.name;
        }
        if (c.overlay) {
            const tagDrawKey& k = o.m_overlayKeys[0];
            EXPECT_EQ(k.first, 0) << c.name;
            EXPECT_EQ(k.count, 6) << c.name;  // no caps on a textured band
            EXPECT_EQ(k.styleId, 207) << c.name;
            EXPECT_EQ(k.dataLevel, c.level) << c.name;
            EXPECT_FLOAT_EQ(k.alpha, 128 / 255.0f) << c.name;
            EXPECT_EQ(tamor_test::Ascii(k.textureName), "arrow.png") << c.name;
        }
        // A reference is held exactly while a key names the texture.
        EXPECT_EQ(owner.Refs("arrow.png"), c.overlay) << c.name;
        EXPECT_EQ(owner.Refs("nothing.png"), 0) << c.name;
        // && binds tighter than ?:, so one reference is expected just when the style names an
        // image and a road key was made.
        EXPECT_EQ(owner.Refs(c.ownTexture), *c.ownTexture && c.fill ? 1 : 0) << c.name;
        // A repeat is 64 long, so a line of 100 makes 1.5625 repeats. The rest of 0.5625 is at
        // least half, hence t runs to the end uncut.
        if (*c.ownTexture && c.fill) {
            EXPECT_EQ(tamor_test::Ascii(o.m_roadKeys[0].textureName), c.ownTexture) << c.name;
            // Repeats of the image's height along the line: 100 / 64.
            EXPECT_FLOAT_EQ(o.m_roadTexCoords[2 * 3 + 1], 100 / 64.0f) << c.name;
        }
        o.Clear();
        EXPECT_EQ(owner.Refs("arrow.png"), 0) << c.name;
        EXPECT_EQ(owner.Refs("road.png"), 0) << c.name;
    }
}

TEST(GridDrawRoads, EverySetGetsItsOwnKeys) {
    Owner owner;
    owner.style.Line(206)->width = 1;
    tagStyleLine* wide = owner.style.Line(207);
    wide->width = 3, wide->flags = 0x10;
    ShapeLayer shapes(4);
    shapes.Add(206, {{0, 0, 0, 10, 0, 0, 20, 5, 0}})
        .Add(206, {{0, 0, 0, 0, 10, 0}})
        .Add(206, {{5, 5, 0}, {7, 7, 0}})  // one-point polylines only
        .Add(207, {{0, 0, 0, 10, 0, 0}})
        .Add(207, {{0, 0, 0, 10, 0, 0}})
        .Add(999, {{0, 0, 0, 10, 0, 0}});  // no style
    GridDrawObj o;
    o.m_pOwner = &owner.layer;
    const CQVDBID id = UnitAt(18);
    // Sets of one style are not merged: two sets of 206 give two thin keys, and two of 207 two
    // road keys. The set of one-point polylines and the unstyled one add none, and each builder
    // passes over the other's width.
    o.AddThinLines(id, &shapes.layer, 18, 0);
    o.AddArcsStrip(id, &shapes.layer, 18, 0, 0);
    ASSERT_EQ(o.m_lineKeys.GetSize(), 2);
    EXPECT_EQ(o.m_lineKeys[0].first, 0);
    EXPECT_EQ(o.m_lineKeys[0].count, 4);  // (0, 1), (1, 2)
    EXPECT_EQ(o.m_lineKeys[1].first, 4);
    EXPECT_EQ(o.m_lineKeys[1].count, 2);
    EXPECT_FLOAT_EQ(o.m_lineKeys[0].lineWidth, 1.0f);
    // The first set used vertices 0 to 2, so the second one's pair is (3, 4).
    EXPECT_EQ(o.m_s3Indices[4], 3);
    EXPECT_EQ(o.m_s3Indices[5], 4);
    ASSERT_EQ(o.m_roadKeys.GetSize(), 2);
    EXPECT_EQ(o.m_roadKeys[0].first, 0);
    // 10 is two cap pairs, two body pairs and the two repeated ends; strip keys count vertices, so
    // the next key starts at 10.
    EXPECT_EQ(o.m_roadKeys[0].count, 10);
    EXPECT_EQ(o.m_roadKeys[1].first, 10);
    EXPECT_EQ(o.m_roadKeys[1].count, 10);
}

}  // namespace
