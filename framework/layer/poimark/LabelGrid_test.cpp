#include "framework/layer/poimark/LabelGrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "testsupport/gl/HeadlessGL.h"
#include "vi/com/gdi/qgl/QGLView.h"

namespace {

using namespace _tamor_framework;
using _tamor_vi::_VDPoint3;
using _tamor_vi::_VPoint;
using _tamor_vi::CVRect;
using _tamor_vi::CVString;

CMapStatus Window(int width, int height, float overlook = 0, float level = 18) {
    CMapStatus s;
    s._WinRound = CVRect(0, 0, width, height);
    s._Overlooking = overlook;
    s._Level = level;
    return s;
}

int Box(CLabelGrid& grid, int left, int top, int right, int bottom, const CMapStatus& status) {
    const _VPoint corners[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    return grid.TestAndMarkBox(corners, 4, status);
}

tagTextureRecord Entry(int width, int height) {
    tagTextureRecord r;
    r.width = width;
    r.height = height;
    return r;
}

TEST(LabelGrid, BoxesKeepTheirMarginsByWindowSize) {
    // columns: window width, height, overlook, gap between the two boxes
    // (pixels from the first box's right edge to the second's left edge),
    // whether the second box fits
    struct Case {
        int width, height;
        float overlook;
        int gap;
        int fits;
    } cases[] = {
        {1024, 768, 0, 4, 1},
        {1024, 768, 0, 3, 0},
        {1536, 2048, 0, 44, 1},
        {1536, 2048, 0, 43, 0},
        {1024, 769, 0, 4, 0},
        {1024, 769, 0, 44, 1},
        {1024, 769, 0, 43, 0},
        // the lowered top edge makes the window small again
        {1024, 769, -45, 4, 1},
        {1024, 769, -45, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " overlook " << c.overlook << " gap "
                                        << c.gap);
        CMapStatus status = Window(c.width, c.height, c.overlook);
        CLabelGrid grid;
        ASSERT_EQ(grid.Prepare(status), 1);
        ASSERT_EQ(Box(grid, 300, 400, 350, 420, status), 1);
        EXPECT_EQ(Box(grid, 350 + c.gap, 400, 400 + c.gap, 420, status), c.fits);
    }
}

TEST(LabelGrid, TiltLowersTheTopEdgeOnce) {
    // columns: height, overlook, top edge after Prepare
    struct Case {
        int height;
        float overlook;
        int top;
    } cases[] = {{768, 0, 0}, {768, -45, 112}, {2048, -45, 299}, {768, -30, 51}};
    for (const Case& c : cases) {
        CMapStatus status = Window(1024, c.height, c.overlook);
        CLabelGrid grid;
        ASSERT_EQ(grid.Prepare(status), 1);
        EXPECT_EQ(status._WinRound.top, c.top) << c.height << " " << c.overlook;
        EXPECT_EQ(status._WinRound.bottom, c.height);
        // The independent value: half the part of the window lost to cos.
        EXPECT_EQ(c.top, static_cast<int>(c.height * (1 - std::cos(c.overlook * M_PI / 180)) / 2));
        // Nothing wholly above the edge (beyond the large windows' 20
        // pixels), a box just below it fits.
        if (c.top > 0) {
            EXPECT_EQ(Box(grid, 10, 0, 20, c.top - 30, status), 0);
            EXPECT_EQ(Box(grid, 500, c.top, 520, c.top + 10, status), 1);
        }
    }
}

TEST(LabelGrid, RejectedBoxesMarkNothingAndMarksReachOnlyTheWindow) {
    CMapStatus status = Window(200, 100);
    CLabelGrid grid;
    ASSERT_EQ(grid.Prepare(status), 1);
    ASSERT_EQ(Box(grid, 50, 50, 60, 60, status), 1);
    EXPECT_TRUE(grid.IsTaken(46, 46));
    EXPECT_FALSE(grid.IsTaken(45, 46));
    EXPECT_TRUE(grid.IsTaken(63, 63));
    EXPECT_FALSE(grid.IsTaken(64, 63));
    EXPECT_EQ(grid.LastBox(), CVRect(50, 50, 60, 60));

    // Overlapping box refused: its free part stays free.
    EXPECT_EQ(Box(grid, 55, 55, 90, 70, status), 0);
    EXPECT_FALSE(grid.IsTaken(80, 65));
    // Outside the window: refused; partly outside: claims the inside part.
    EXPECT_EQ(Box(grid, 300, 10, 320, 20, status), 0);
    EXPECT_EQ(Box(grid, 190, 10, 230, 20, status), 1);
    EXPECT_EQ(grid.LastBox(), CVRect(190, 10, 200, 20));
    EXPECT_TRUE(grid.IsTaken(199, 10));

    // A new build clears the grid and keeps a grid of the same size.
    ASSERT_EQ(grid.Prepare(status), 1);
    EXPECT_FALSE(grid.IsTaken(55, 55));
    EXPECT_EQ(grid.GridWidth(), 200);
    status._WinRound = CVRect(0, 0, 300, 150);
    ASSERT_EQ(grid.Prepare(status), 1);
    EXPECT_EQ(grid.GridWidth(), 300);
    EXPECT_EQ(grid.GridHeight(), 150);
}

TEST(LabelGrid, CellsOffTheGridDoNotFit) {
    // A window whose left or top is not 0 reaches negative cells.
    CMapStatus status = Window(200, 100);
    status._WinRound = CVRect(-10, -10, 190, 90);
    CLabelGrid grid;
    ASSERT_EQ(grid.Prepare(status), 1);
    EXPECT_EQ(Box(grid, -5, 20, 5, 30, status), 0);
    EXPECT_EQ(Box(grid, 20, -5, 30, 5, status), 0);
    EXPECT_EQ(Box(grid, 20, 20, 30, 30, status), 1);
    // Before any Prepare nothing fits.
    CLabelGrid empty;
    EXPECT_EQ(Box(empty, 20, 20, 30, 30, Window(200, 100)), 0);
}

TEST(LabelGrid, FractionalBoxesAreRoundedOutwards) {
    CMapStatus status = Window(200, 100);
    CLabelGrid grid;
    ASSERT_EQ(grid.Prepare(status), 1);
    const float corners[4] = {10.2f, 10.5f, 19.6f, 20.1f};
    ASSERT_EQ(grid.TestAndMarkBox(corners, 2, status), 1);
    EXPECT_EQ(grid.LastBox(), CVRect(10, 10, 20, 21));
    EXPECT_EQ(Box(grid, 23, 10, 30, 20, status), 0);
    EXPECT_EQ(Box(grid, 24, 10, 30, 20, status), 1);
}

// A point label at (500, 400) with a 20 x 20 icon and a 60 x 20 text; the
// text's side is blocked by a small box in the middle of each blocked
// side's text box.
TEST(LabelGrid, PointLabelDirectionsAndFallbackOrder) {
    const int x = 500, y = 400;
    const _VPoint sideCentre[4] = {{x, y + 20}, {x + 40, y}, {x, y - 20}, {x - 40, y}};  // below, right, above, left
    // columns: direction asked, sides blocked (bit per direction 0..3),
    // direction after placement or -1 for not placed
    struct Case {
        int direction;
        int blocked;
        int result;
    } cases[] = {
        {2, 0b0100, 0}, {5, 0, 0},      {5, 0b0001, 2}, {5, 0b0101, 1}, {5, 0b0111, 3}, {5, 0b1111, -1},
        {1, 0, 1},      {3, 0b1000, 0}, {0, 0b0001, 2}, {6, 0, -1},     {255, 0, -1},
    };
    const tagTextureRecord icon = Entry(20, 20), text = Entry(60, 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "direction " << c.direction << " blocked " << c.blocked);
        CMapStatus status = Window(1024, 768);
        CLabelGrid grid;
        ASSERT_EQ(grid.Prepare(status), 1);
        for (int side = 0; side < 4; ++side) {
            if (c.blocked & (1 << side)) {
                const _VPoint& p = sideCentre[side];
                ASSERT_EQ(Box(grid, p.x - 1, p.y - 1, p.x + 1, p.y + 1, status), 1);
            }
        }
        int direction = c.direction;
        EXPECT_EQ(grid.PlacePointLabel(x, y, &direction, &icon, &text, status), c.result >= 0 ? 1 : 0);
        EXPECT_EQ(direction, c.result >= 0 ? c.result : c.direction);
    }
}

TEST(LabelGrid, PointLabelBoxes) {
    const tagTextureRecord icon = Entry(20, 20), text = Entry(60, 20);
    CMapStatus status = Window(1024, 768);
    CLabelGrid grid;
    ASSERT_EQ(grid.Prepare(status), 1);

    // Below: the icon box and the text box under it, as one box.
    int direction = 0;
    ASSERT_EQ(grid.PlacePointLabel(100, 100, &direction, &icon, &text, status), 1);
    EXPECT_EQ(grid.LastBox(), CVRect(70, 90, 130, 130));
    // Left: the text ends half the icon's height left of the point.
    direction = 3;
    ASSERT_EQ(grid.PlacePointLabel(300, 100, &direction, &icon, &text, status), 1);
    EXPECT_EQ(grid.LastBox(), CVRect(230, 90, 310, 110));
    // Centred: only the icon claims space, though the text is wider.
    direction = 4;
    ASSERT_EQ(grid.PlacePointLabel(500, 100, &direction, &icon, &text, status), 1);
    EXPECT_EQ(grid.LastBox(), CVRect(490, 90, 510, 110));
    EXPECT_FALSE(grid.IsTaken(525, 100));
    // Icon or text alone ignore the direction, even none at all.
    direction = 255;
    ASSERT_EQ(grid.PlacePointLabel(700, 100, &direction, &icon, nullptr, status), 1);
    EXPECT_EQ(grid.LastBox(), CVRect(690, 90, 710, 110));
    ASSERT_EQ(grid.PlacePointLabel(700.5f, 300.5f, &direction, nullptr, &text, status), 1);
    EXPECT_EQ(grid.LastBox(), CVRect(670, 290, 731, 311));
    EXPECT_EQ(direction, 255);
    EXPECT_EQ(grid.PlacePointLabel(900, 100, &direction, nullptr, nullptr, status), 0);
}

// A path in map units along which the glyphs are laid: a first leg of
// `first` units along x, then a leg turned by `bend` degrees
// (counter-clockwise).
std::vector<_VDPoint3> Bent(double first, double second, double bend) {
    const double a = bend * M_PI / 180;
    return {{1000, 2000, 0},
            {1000 + first, 2000, 0},
            {1000 + first + second * std::cos(a), 2000 + second * std::sin(a), 0}};
}

TEST(LabelGrid, GlyphsFollowGentleBendsOnly) {
    // columns: bend in degrees, laid out
    struct Case {
        double bend;
        int fits;
    } cases[] = {{0, 1}, {10, 1}, {-10, 1}, {14.9, 1}, {20, 0}, {-20, 0}, {90, 0}};
    for (const Case& c : cases) {
        tagArcMarkDrawParam r;
        const std::vector<_VDPoint3> path = Bent(50, 50, c.bend);
        EXPECT_EQ(CLabelGrid::LayoutGlyphs(&r, path.data(), 3, 4, 25), c.fits) << c.bend;
    }
}

TEST(LabelGrid, GlyphAnchorsMarkTheFarEndOfEachCell) {
    tagArcMarkDrawParam r;
    const std::vector<_VDPoint3> path = Bent(50, 50, 10);
    ASSERT_EQ(CLabelGrid::LayoutGlyphs(&r, path.data(), 3, 4, 25), 1);
    EXPECT_EQ(r.anchorX, 1000);
    EXPECT_EQ(r.anchorY, 2000);
    ASSERT_EQ(r.glyphAnchors.GetSize(), 4);
    ASSERT_EQ(r.glyphAngles.GetSize(), 4);
    // Two cells on the first leg, two on the second, measured from the start.
    const double a = 10 * M_PI / 180;
    const double expected[4][3] = {{25, 0, 0},
                                   {50, 0, 0},
                                   {50 + 25 * std::cos(a), 25 * std::sin(a), 10},
                                   {50 + 50 * std::cos(a), 50 * std::sin(a), 10}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(r.glyphAnchors[i].x, expected[i][0], 1e-3) << i;
        EXPECT_NEAR(r.glyphAnchors[i].y, expected[i][1], 1e-3) << i;
        EXPECT_NEAR(r.glyphAngles[i], expected[i][2], 1e-3) << i;
    }
    // Downwards (dy < 0) reads as 270 degrees; half a cell may overhang.
    const _VDPoint3 down[2] = {{0, 0, 0}, {0, -62, 0}};
    ASSERT_EQ(CLabelGrid::LayoutGlyphs(&r, down, 2, 5, 13), 1);
    EXPECT_NEAR(r.glyphAngles[0], 270, 1e-3);
    EXPECT_NEAR(r.glyphAnchors[4].y, -65, 1e-3);
    EXPECT_EQ(CLabelGrid::LayoutGlyphs(&r, down, 2, 6, 13), 0);
    // Too short a path or a zero first segment.
    const _VDPoint3 still[2] = {{5, 5, 0}, {5, 5, 0}};
    EXPECT_EQ(CLabelGrid::LayoutGlyphs(&r, still, 2, 1, 1), 0);
    EXPECT_EQ(CLabelGrid::LayoutGlyphs(&r, down, 1, 1, 1), 0);
}

// Shields and road names convert between screen and map, so they need the
// view's camera: level 18 (a map unit per pixel), no tilt, centre (1000, 2000).
class LabelGridGLTest : public tamor_test::HeadlessGLTest {
protected:
    void SetUp() override {
        HeadlessGLTest::SetUp();
        status_ = Window(1024, 768);
        status_._CenterPt = {1000, 2000, 0};
        _tamor_vi::QGLSetViewport(1024, 768);
        _tamor_vi::QGLSetCameraMatrix(0, 0, 1024, 768, 0, 0, 1, 0);
        ASSERT_EQ(grid_.Prepare(status_), 1);
    }
    _VPoint ToScreen(int mapX, int mapY) {
        _VPoint p = {-1, -1};
        EXPECT_EQ(_tamor_vi::QGLWorldToScreen(mapX - 1000, mapY - 2000, 0, &p.x, &p.y), 1);
        return p;
    }

    CMapStatus status_;
    CLabelGrid grid_;
};

TEST_F(LabelGridGLTest, ShieldsSearchFromTheMiddleOutwards) {
    // Five points, one candidate per segment (a step longer than any
    // segment): each shield takes the next segment's first point.
    const _VPoint points[5] = {{100, 300}, {200, 300}, {300, 300}, {400, 300}, {500, 300}};
    const tagTextureRecord icon = Entry(20, 20);
    tagArcMarkDrawParam r;
    r.textSize = 200;
    const int expected[4] = {1, 2, 0, 3};
    for (int k : expected) {
        ASSERT_EQ(grid_.PlaceShield(&r, &icon, points, 5, status_), 1) << k;
        const _VPoint at = ToScreen(r.anchorX, r.anchorY);
        // Screen to map and back in single precision: within 2 pixels.
        EXPECT_NEAR(at.x, points[k].x, 2) << k;
        EXPECT_NEAR(at.y, points[k].y, 2) << k;
    }
    EXPECT_EQ(grid_.PlaceShield(&r, &icon, points, 5, status_), 0);

    // A smaller step walks along the segment: the first free spot on 1-2
    // leaves the shield at 200 its margin (10 + 4 + 10 pixels).
    r.textSize = 10;
    ASSERT_EQ(grid_.PlaceShield(&r, &icon, points, 5, status_), 1);
    EXPECT_NEAR(ToScreen(r.anchorX, r.anchorY).x, 230, 2);

    // Invalid points and separators give no candidates.
    const _VPoint broken[3] = {{-1, -1}, {600, 500}, {-1, 500}};
    EXPECT_EQ(grid_.PlaceShield(&r, &icon, broken, 3, status_), 0);
    EXPECT_EQ(grid_.PlaceShield(&r, &icon, points, 1, status_), 0);
    EXPECT_EQ(grid_.PlaceShield(&r, nullptr, points, 5, status_), 0);
}

TEST_F(LabelGridGLTest, ShieldStepBelowAPixelStillEnds) {
    // At a level beyond 18 + log2(text size) the step is under a pixel.
    status_._Level = 22;
    const _VPoint points[2] = {{100, 300}, {150, 300}};
    const tagTextureRecord icon = Entry(200, 20);
    tagArcMarkDrawParam r;
    r.textSize = 8;
    ASSERT_EQ(grid_.PlaceShield(&r, &icon, points, 2, status_), 1);
    EXPECT_EQ(grid_.PlaceShield(&r, &icon, points, 2, status_), 0);
}

// A text of the region's script.
CVString Wide(const char16_t* text) {
    std::vector<unsigned short> units;
    for (const char16_t* c = text; *c; ++c) units.push_back(static_cast<unsigned short>(*c));
    units.push_back(0);
    return CVString(units.data());
}

TEST_F(LabelGridGLTest, RoadNamesOnStraightSegmentsAndAlongPieces) {
    const tagTextureRecord text = Entry(48, 16);
    tagArcMarkDrawParam r;
    r.text = Wide(u"长江路");
    r.textSize = 16;
    // The characters' right edges as the font sets them.
    short edges[3] = {};
    ASSERT_EQ(_tamor_vi::QGLMeasureText(r.text.GetBuffer(), 16, edges), 1);
    const double first = edges[0] / 2.0, last = (edges[1] + edges[2]) / 2.0;

    // A long straight road: the name lies on it, each character centred
    // where the font sets it, and the grid holds its box.
    const _VPoint road[2] = {{100, 300}, {600, 300}};
    status_._Level = 18;
    ASSERT_EQ(grid_.PlaceLineText(&r, &text, road, 2, status_), 1);
    ASSERT_EQ(r.glyphAnchors.GetSize(), 3);
    const _VPoint start = ToScreen(r.anchorX, r.anchorY);
    EXPECT_NEAR(start.x, 100, 2);
    EXPECT_NEAR(start.y, 300, 2);
    EXPECT_NEAR(r.glyphAnchors[0].x, first, 1e-3);
    EXPECT_NEAR(r.glyphAnchors[2].x, last, 1e-3);
    // The anchors' box on the screen, grown by half the text size.
    const CVRect box = grid_.LastBox();
    EXPECT_NEAR(box.left, 100 + first - 8, 2);
    EXPECT_NEAR(box.right - box.left, last - first + 16, 1);
    EXPECT_EQ(box.bottom - box.top, 16);
    // The same name on the same road again only 250 pixels further on.
    tagArcMarkDrawParam second = r;
    ASSERT_EQ(grid_.PlaceLineText(&second, &text, road, 2, status_), 1);
    EXPECT_GE(grid_.LastBox().left, box.right + CLabelGrid::kLineRepeatPixels);
    tagArcMarkDrawParam third = r;
    EXPECT_EQ(grid_.PlaceLineText(&third, &text, road, 2, status_), 0);  // no room left for a third
    // Another name is only kept clear of it by its margin.
    tagArcMarkDrawParam other = r;
    other.text = Wide(u"黄河路");
    ASSERT_EQ(grid_.PlaceLineText(&other, &text, road, 2, status_), 1);
    EXPECT_LT(grid_.LastBox().left, box.right + 50);

    // A kept name is tested again where it was: the place is taken now.
    EXPECT_EQ(grid_.TestAndMarkGlyphs(&r, status_), 0);
    ASSERT_EQ(grid_.Prepare(status_), 1);
    EXPECT_EQ(grid_.TestAndMarkGlyphs(&r, status_), 1);

    // At level 15 only pieces of three or more points count; this one bends
    // by 20 degrees within the name's length (8 map units a pixel).
    status_._Level = 15;
    _tamor_vi::QGLSetCameraMatrix(0, 0, 1024, 768, 0, 0, 1 / 8.0f, 0);
    ASSERT_EQ(grid_.Prepare(status_), 1);
    const int length = edges[2];
    const _VPoint bent[3] = {{100, 500}, {100 + length - 18, 500}, {100 + length - 18 + 28, 500 - 10}};
    EXPECT_EQ(grid_.PlaceLineText(&r, &text, bent, 3, status_), 0);
    const _VPoint gentle[3] = {{100, 500}, {100 + length - 18, 500}, {100 + length - 18 + 57, 500 - 10}};
    EXPECT_EQ(grid_.PlaceLineText(&r, &text, gentle, 3, status_), 1);
    EXPECT_EQ(grid_.PlaceLineText(&r, &text, road, 2, status_), 0);
}

TEST_F(LabelGridGLTest, DigitsOfARoadNameAreSetAsCloseAsTheFontSetsThem) {
    // "G11": the digits are narrower than a character of the region's
    // script; their anchors lie as far apart as the font advances them.
    const tagTextureRecord text = Entry(30, 16);
    tagArcMarkDrawParam r;
    r.text = CVString("G11");
    r.textSize = 16;
    short edges[3] = {};
    ASSERT_EQ(_tamor_vi::QGLMeasureText(r.text.GetBuffer(), 16, edges), 1);
    ASSERT_LT(edges[2], 3 * 16);
    status_._Level = 18;
    const _VPoint road[2] = {{100, 300}, {600, 300}};
    ASSERT_EQ(grid_.PlaceLineText(&r, &text, road, 2, status_), 1);
    ASSERT_EQ(r.glyphAnchors.GetSize(), 3);
    for (int i = 1; i < 3; ++i) {
        const double gap = r.glyphAnchors[i].x - r.glyphAnchors[i - 1].x;
        const double advance = (edges[i] - (i > 1 ? edges[i - 2] : 0)) / 2.0;
        EXPECT_NEAR(gap, advance, 1e-3) << i;
    }
}

TEST_F(LabelGridGLTest, LabelsKeepTheirScreenSizeUnderTilt) {
    status_._Overlooking = -45;
    _tamor_vi::QGLSetCameraMatrix(0, 0, 1024, 768, -45, 0, 1, 0);
    ASSERT_EQ(grid_.Prepare(status_), 1);
    const tagTextureRecord icon = Entry(40, 40);
    int direction = 5;
    // Far off (near the top) and near by, the icon claims its own 40 pixels.
    for (int y : {200, 384 + 200}) {
        ASSERT_EQ(grid_.PlacePointLabel(512, y, &direction, &icon, nullptr, status_), 1) << y;
        const CVRect box = grid_.LastBox();
        EXPECT_EQ(box.right - box.left, 40) << y;
        EXPECT_EQ(box.bottom - box.top, 40) << y;
    }
    // Above the lowered top edge nothing is placed.
    EXPECT_EQ(grid_.PlacePointLabel(512, 50, &direction, &icon, nullptr, status_), 0);
}

}  // namespace
