// The base map drawn in a headless GL context and probed by pixel. Tiles are
// 64 x 64 pixels at level 18 (coordinate level 22): at level 18 one map unit
// is one pixel, and the window of 128 x 128 pixels shows the four tiles of
// columns and rows 0 and 1 around its centre, map point (64, 64). With
// GRID_DRAW_DUMP=DIR each test's last frame is saved there as a PNG.
#include <gtest/gtest.h>

#include <GLES/gl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/layer/basemap/GridLayer.h"

#include "framework/layer/NameMask.h"
#include "framework/mapcontrol/SharedTextures.h"
#include "platform/clock/ProcessClock.h"
#include "testsupport/gl/HeadlessGL.h"
#include "testsupport/map/GridDrawFixture.h"
#include "vi/com/gdi/qgl/QGLTextrue.h"
#include "vi/com/gdi/qgl/QGLView.h"
#include "vi/vos/vsi/VMem.h"
#include "vi/vos/vsi/VOSPng.h"

namespace {

using namespace _tamor_framework;
using tamor_test::ShapeLayer;

constexpr int kDrawW = 128, kDrawH = 128;
constexpr int kCoordinateLevel = 22;  // tile coordinates: 16 to the pixel at level 18

// Packed style colours (byte 0 red ... byte 3 alpha) and what they read as.
constexpr int kRed = static_cast<int>(0xFF0000FFu);
constexpr int kBlue = static_cast<int>(0xFFFF0000u);
constexpr int kGreen = static_cast<int>(0xFF00FF00u);
const std::vector<int> kRedPx = {255, 0, 0, 255}, kBluePx = {0, 0, 255, 255}, kGreenPx = {0, 255, 0, 255};
// The clear colour of the view's frame.
const std::vector<int> kClearPx = {245, 242, 240, 255};

// Style ids of the fixtures.
enum {
    kCasedRoad = 301,
    kTexturedRoad = 302,
    kPlainRoad = 303,
    kThinLine = 304,
    kPark = 305,
    kHouse = 306,
    kArrowRoad = 307,  // plain with an overlay texture style
    kWhiteRoad = 308,  // its own texture, which loads
};

// The table style with a background colour of choice.
// The table style with a background colour of choice; the images named in
// white load as white pixels, the others with sizes only (no texture can
// be made of them).
class Style : public tamor_test::TableStyle {
public:
    tagStyleColor GetBackColor(int) override { return back; }
    int LoadImageRes(tagStyleIcon* r) override {
        if (!TableStyle::LoadImageRes(r)) return 0;
        if (white.count(tamor_test::Ascii(r->name)) == 0) return 1;
        tagImageRes& image = r->image;
        const int bytes = image.texWidth * image.texHeight * 4;
        VFREE(image.pixels);
        image.pixels = static_cast<unsigned char*>(VMALLOC(bytes));
        std::memset(image.pixels, 255, static_cast<size_t>(bytes));
        image.bitsPerPixel = 32;
        return 1;
    }
    tagStyleColor back = {0, 0, 0, 0};
    std::set<std::string> white;
};

// The unit of column c and row r: 64 map units square.
CQVDBID Unit(int c, int r, int viewLevel = 18) {
    CQVDBID id;
    id.kind = QV_KIND_VMAP;
    id.dataLevel = kCoordinateLevel;
    id.queryLevel = 18;
    id.requestLevel = static_cast<int8_t>(viewLevel);
    id.column = c;
    id.row = r;
    id.bound = _tamor_vi::CVRect(64 * c, 64 * (r + 1), 64 * (c + 1), 64 * r);
    return id;
}

// A shape in tile units of a unit: points (x, y) in pixels from the unit's
// lower-left corner, at height z pixels.
std::vector<short> Px(std::initializer_list<double> xy, int z = 0) {
    std::vector<short> out;
    for (auto p = xy.begin(); p != xy.end(); p += 2)
        out.insert(out.end(),
                   {static_cast<short>(p[0] * 16), static_cast<short>(p[1] * 16), static_cast<short>(z * 16)});
    return out;
}

// A square ring of side s pixels at (x, y) of a unit, counter-clockwise.
std::vector<short> Square(int x, int y, int s, int z = 0) {
    return Px({1.0 * x, 1.0 * y, 1.0 * x + s, 1.0 * y, 1.0 * x + s, 1.0 * y + s, 1.0 * x, 1.0 * y + s}, z);
}

// A texture of w x h RGBA pixels, sampled to the nearest texel if asked.
unsigned int MakeTexture(int w, int h, const std::vector<uint8_t>& rgba, bool nearest) {
    unsigned int name = 0;
    _tamor_vi::QGLCreateTexture(&name, w, h, 32, rgba.data());
    if (nearest) {
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    return name;
}

class GridLayerDrawTest : public tamor_test::HeadlessGLTest {
protected:
    static void SetUpTestSuite() { SetUpContext(kDrawW, kDrawH); }

    void SetUp() override {
        HeadlessGLTest::SetUp();
        if (HasFatalFailure()) return;
        _tamor_vi::QGLInit(Context());
        _tamor_vi::QGLSetViewport(kDrawW, kDrawH);
        layer.m_pStyle = &style;
        status._Level = 18;
        status._CenterPt.x = 64, status._CenterPt.y = 64;
        status._WinRound = _tamor_vi::CVRect(0, 0, kDrawW, kDrawH);
        MakeSharedTextures();
        DefineStyles();
    }

    void TearDown() override {
        for (int i = 0; i < SHARED_TEXTURE_COUNT; ++i) {
            unsigned int name = GetSharedTexture(static_cast<ESharedTexture>(i));
            _tamor_vi::QGLDeleteTexture(&name);
            SetSharedTexture(static_cast<ESharedTexture>(i), 0);
        }
        layer.ClearData();
        layer.ReleaseUnusedTextures();
        _tamor_vi::QGLSetDrawCallback(nullptr);
    }

    // The road textures, s across the band and t along it (0.5 the body, 1
    // the end of a cap): the casing covers the whole band and cap, the fill
    // the middle half of the band (s from 0.25 to 0.75) and the first half
    // of a cap (t below 0.75). The grid: a cell of 4 x 4 texels whose first
    // column and row are black.
    static void MakeSharedTextures() {
        std::vector<uint8_t> halo(8 * 4 * 4, 255), hat(8 * 4 * 4, 255), grid(4 * 4 * 4, 255);
        for (int t = 0; t < 4; ++t)
            for (int s = 0; s < 8; ++s)
                if (s < 2 || s > 5 || t == 3) hat[(t * 8 + s) * 4 + 3] = 0;
        for (int i = 0; i < 16; ++i)
            if (i % 4 == 0 || i / 4 == 0) grid[i * 4] = grid[i * 4 + 1] = grid[i * 4 + 2] = 0;
        SetSharedTexture(SHARED_TEXTURE_ROAD_HALO_HAT, MakeTexture(8, 4, halo, true));
        SetSharedTexture(SHARED_TEXTURE_ROAD_HAT, MakeTexture(8, 4, hat, true));
        SetSharedTexture(SHARED_TEXTURE_BACKGROUND_GRID, MakeTexture(4, 4, grid, true));
    }

    void DefineStyles() {
        tagStyleLine* cased = style.Line(kCasedRoad);  // 16 pixels wide: fill 8 in the middle
        cased->flags = 0x11, cased->width = 12, cased->width2 = 16, cased->fillColour = kRed,
        cased->casingColour = kBlue;
        tagStyleLine* plain = style.Line(kPlainRoad);
        plain->flags = 0x10, plain->width = 16, plain->fillColour = kGreen;
        tagStyleLine* textured = style.Line(kTexturedRoad);  // a texture that loads but has no pixels
        textured->width = 16, textured->texture1 = _tamor_vi::CVString("arrows.png");
        style.imageSizes["arrows.png"] = {16, 16};
        tagStyleLine* arrows = style.Line(kArrowRoad);
        arrows->flags = 0x10, arrows->width = 16, arrows->fillColour = kGreen;
        style.Texture(kArrowRoad, "arrow.png")->image.overlayColour = kBlue;
        style.imageSizes["arrow.png"] = {4, 8};  // a band of 4 pixels repeating every 8
        tagStyleLine* white = style.Line(kWhiteRoad);
        white->width = 16, white->texture1 = _tamor_vi::CVString("white.png");
        style.imageSizes["white.png"] = {16, 16};
        style.white = {"arrow.png", "white.png"};
        tagStyleLine* thin = style.Line(kThinLine);
        thin->width = 1, thin->fillColour = kBlue;
        auto park = std::make_unique<tagStyleArea>();
        park->fillColour = kGreen;
        style.Put(kPark, std::move(park));
        tagStyleArea3D* house = style.House(kHouse);
        house->roofColour = kRed, house->outlineColour = kRed;
        house->wallColour = static_cast<int>(0x80FFFFFFu);
    }

    // Builds a drawable set of the layers for the unit into the fill data
    // (parent list with parent set) and returns it.
    GridDrawLayerMan* AddTile(const CQVDBID& id, std::initializer_list<const CQVDBGeoLayer*> layers, int parent = 0) {
        auto entity = std::make_unique<CQVDBEntiy>();
        entity->SetID(id);
        for (const CQVDBGeoLayer* l : layers) entity->AddGeoLayer(*l);
        CQVDBEntiySet set;
        set.Attach(entity.get());
        CGridData* fill = layer.GetGridData(CDataControl::kFill);
        fill->AddEntitySet(&set, layer.GetStyleFileIndex(), parent);
        entities.push_back(std::move(entity));
        GridDrawLayerManArray& list = parent ? fill->m_parentSets : fill->m_viewSets;
        return list.GetSize() ? list[list.GetSize() - 1] : nullptr;
    }
    // A unit known to hold no data: an entity without layers, marked empty.
    void AddEmptyUnit(const CQVDBID& id) {
        auto entity = std::make_unique<CQVDBEntiy>();
        entity->SetID(id);
        entity->SetEmptyMark(1);
        CQVDBEntiySet set;
        set.Attach(entity.get());
        layer.GetGridData(CDataControl::kFill)->AddEntitySet(&set, layer.GetStyleFileIndex(), 0);
        entities.push_back(std::move(entity));
    }
    void AddPending(const CQVDBID& id) {
        layer.GetGridData(CDataControl::kFill)->m_pendingIds.Add(const_cast<CQVDBID&>(id));
    }
    // The fill data becomes the drawn data at the next frame.
    void Publish() { layer.m_dataControl.SwapBuffer(); }

    // One frame of the layer as the map control draws it.
    void Frame() {
        current = this;
        _tamor_vi::QGLSetDrawCallback([](void*) {
            glPushMatrix();
            current->layer.Draw(current->status, 0);
            glPopMatrix();
        });
        _tamor_vi::QGLRenderFrame(Context());
        glFinish();
        if (const char* dump = std::getenv("GRID_DRAW_DUMP")) {
            const std::vector<uint8_t> px = ReadPixels();
            _tamor_vi::VOSPngSaveRGBBottomUp(
                const_cast<uint8_t*>(px.data()), kDrawW, kDrawH, 32,
                _tamor_vi::CVString(
                    (std::string(dump) + "/" + testing::UnitTest::GetInstance()->current_test_info()->name() + ".png")
                        .c_str()));
        }
    }
    // The pixel showing map point (x, y) at level 18 without tilt.
    std::vector<int> At(int x, int y) { return PixelAt(x - 64 + kDrawW / 2, y - 64 + kDrawH / 2); }

    static GridLayerDrawTest* current;
    Style style;
    CGridLayer layer;
    CMapStatus status;
    std::vector<std::unique_ptr<CQVDBEntiy>> entities;
};

GridLayerDrawTest* GridLayerDrawTest::current = nullptr;

// An image layer of one-colour RGBA images. Images are sized in tile units
// like all geometry: one of width x height pixels on the screen at level
// 18 has 16 times as many.
struct DrawImageLayer {
    DrawImageLayer() { layer.kind = QV_GEO_IMAGE; }
    DrawImageLayer& Add(int screenWidth, int screenHeight, int x, int y, std::vector<uint8_t> rgba) {
        const int width = 16 * screenWidth, height = 16 * screenHeight;
        CQVDBGeoImage image;
        const int bytes = width * height * 4;
        unsigned char* pixels = static_cast<unsigned char*>(VMALLOC(bytes));
        for (int i = 0; i < bytes; ++i) pixels[i] = rgba[i % 4];
        image.SetImage(pixels, bytes, width, height, 32);
        image.x = static_cast<int16_t>(x * 16), image.y = static_cast<int16_t>(y * 16);
        layer.AddGeoObj(QV_GEO_IMAGE, 501, &image);
        return *this;
    }
    CQVDBGeoLayer layer;
};

// Vertex buffers on (the strip form) or off (indexed triangles from client
// arrays): the view decides once its viewport is set, and QGLInit turns
// them off again without touching the projection.
void UseVertexBuffers(bool on) {
    _tamor_vi::QGLSetViewport(kDrawW, kDrawH);
    if (!on) _tamor_vi::QGLInit(nullptr);
}

TEST_F(GridLayerDrawTest, ARoadCrossingATileBorderShowsItsFillNotTheNeighboursCasing) {
    for (bool buffers : {true, false}) {
        SCOPED_TRACE(buffers ? "vertex buffers" : "client arrays");
        UseVertexBuffers(buffers);
        ASSERT_EQ(_tamor_vi::QGLIsVBOSupported(), buffers ? 1 : 0);
        // A road along y = 32 from x = 40 to x = 88 in two pieces meeting at
        // the border x = 64; each piece's casing cap reaches 8 pixels into
        // the other tile, its fill cap 4.
        ShapeLayer west(QV_GEO_BARC), east(QV_GEO_BARC);
        west.Add(kCasedRoad, {Px({40, 32, 64, 32})});
        east.Add(kCasedRoad, {Px({0, 32, 24, 32})});
        AddTile(Unit(0, 0), {&west.layer});
        AddTile(Unit(1, 0), {&east.layer});
        Publish();
        Frame();
        EXPECT_EQ(At(58, 32), kRedPx);   // under the east piece's casing cap: fill
        EXPECT_EQ(At(70, 32), kRedPx);   // under the west piece's casing cap: fill
        EXPECT_EQ(At(60, 38), kBluePx);  // the casing beside the fill
        EXPECT_EQ(At(68, 26), kBluePx);
        EXPECT_EQ(At(50, 44), kClearPx);
        for (GridDrawLayerMan* set : {layer.GetGridData(0)->m_viewSets[0], layer.GetGridData(0)->m_viewSets[1]})
            EXPECT_EQ(set->m_drawObjs[0]->m_passState, 21);
        layer.ClearData();
    }
}

TEST_F(GridLayerDrawTest, ArraysWithoutASharedBufferDrawFromTheClientArrays) {
    // Buffer keys left empty cannot name a buffer: the road vertices, their
    // texture coordinates, or both, come from the drawable's own arrays.
    for (int emptied : {1, 2, 3}) {
        SCOPED_TRACE(emptied);
        ShapeLayer lines(QV_GEO_BARC);
        lines.Add(kCasedRoad, {Px({8, 32, 56, 32})}).Add(kThinLine, {Px({8, 16.5, 56, 16.5})});
        GridDrawObj* obj = AddTile(Unit(0, 0), {&lines.layer})->m_drawObjs[0];
        ASSERT_FALSE(obj->m_keyF3.IsEmpty());
        if (emptied & 1) obj->m_keyF3.Empty();
        if (emptied & 2) obj->m_keyTex.Empty(), obj->m_keyS3.Empty();
        Publish();
        Frame();
        EXPECT_EQ(At(32, 32), kRedPx);
        EXPECT_EQ(At(32, 38), kBluePx);
        EXPECT_EQ(At(32, 16), kBluePx);
        layer.ClearData();
    }
}

TEST_F(GridLayerDrawTest, ThinLinesAndAreasUnderTheRoadsOfTheirPosition) {
    ShapeLayer park(QV_GEO_BREGION2D), lines(QV_GEO_BARC);
    park.Add(kPark, {Square(8, 8, 48)});
    lines.Add(kThinLine, {Px({10, 20.5, 54, 20.5})}).Add(kPlainRoad, {Px({10, 40, 54, 40})});
    AddTile(Unit(0, 0), {&park.layer, &lines.layer});
    Publish();
    Frame();
    EXPECT_EQ(At(30, 12), kGreenPx);
    EXPECT_EQ(At(30, 20), kBluePx);   // the thin line over the park
    EXPECT_EQ(At(30, 40), kGreenPx);  // the plain road's fill (green too) ...
    EXPECT_EQ(At(30, 45), kGreenPx);  // ... half as wide as its 16 pixels, then the park
    EXPECT_EQ(At(30, 60), kClearPx);
}

TEST_F(GridLayerDrawTest, AFillKeyWhoseTextureCannotBeBuiltIsSkippedAndTheOthersDrawn) {
    ShapeLayer roads(QV_GEO_BARC);
    roads.Add(kTexturedRoad, {Px({8, 16, 56, 16})}).Add(kPlainRoad, {Px({8, 48, 56, 48})});
    GridDrawLayerMan* set = AddTile(Unit(0, 0), {&roads.layer});
    ASSERT_EQ(set->m_drawObjs[0]->m_roadKeys.GetSize(), 2);  // the textured key was built
    Publish();
    Frame();
    EXPECT_EQ(At(32, 16), kClearPx);
    EXPECT_EQ(At(32, 48), kGreenPx);
}

TEST_F(GridLayerDrawTest, OwnTexturesDrawWhiteAndOverlaysInTheirColourOverTheFill) {
    for (bool buffers : {true, false}) {
        SCOPED_TRACE(buffers ? "vertex buffers" : "client arrays");
        UseVertexBuffers(buffers);
        ShapeLayer roads(QV_GEO_BARC);
        roads.Add(kWhiteRoad, {Px({8, 16, 56, 16})}).Add(kArrowRoad, {Px({8, 48, 56, 48})});
        AddTile(Unit(0, 0), {&roads.layer});
        Publish();
        Frame();
        EXPECT_EQ(At(32, 16), (std::vector<int>{255, 255, 255, 255}));
        EXPECT_EQ(At(32, 48), kBluePx);   // the overlay, 4 pixels wide ...
        EXPECT_EQ(At(32, 51), kGreenPx);  // ... over the middle of the fill
        layer.ClearData();
    }
}

TEST_F(GridLayerDrawTest, DirectionMarksStayOutOfTheRoadNamesQuadsOnly) {
    // The arrow road along y 48; a road name's character over x 24 to 40
    // (the scene frame: map units less the centre at level 18), turned by
    // 0 and by 90 degrees (then it covers y 40 to 56 across the road).
    // turn, map x masked, map x not masked
    const struct {
        float degrees;
        int masked, open;
    } rows[] = {{0, 32, 16}, {0, 25, 44}, {90, 32, 20}, {90, 34, 42}};
    CNameMask mask;
    layer.m_pNameMask = &mask;
    for (bool buffers : {true, false}) {
        SCOPED_TRACE(buffers ? "vertex buffers" : "client arrays");
        UseVertexBuffers(buffers);
        for (const auto& r : rows) {
            ShapeLayer roads(QV_GEO_BARC);
            roads.Add(kArrowRoad, {Px({8, 48, 56, 48})});
            AddTile(Unit(0, 0), {&roads.layer});
            Publish();
            CNameMask::Quads quads;
            // 16 x 8 pixels turned: 8 x 16 at 90 degrees.
            CNameMask::AddBox(&quads, 32 - 64, 48 - 64, 16, 8, r.degrees, 0);
            mask.Publish(quads);
            Frame();
            EXPECT_EQ(At(r.masked, 48), kGreenPx) << r.degrees << " at " << r.masked;
            EXPECT_EQ(At(r.open, 48), kBluePx) << r.degrees << " at " << r.open;
            // No names: the marks all along.
            mask.Publish({});
            Frame();
            EXPECT_EQ(At(r.masked, 48), kBluePx) << r.degrees << " at " << r.masked;
            layer.ClearData();
        }
    }
    layer.m_pNameMask = nullptr;
}

TEST_F(GridLayerDrawTest, GridAndSubstitutesDrawnOnlyWhereNothingCoversThemGiveTheSamePixels) {
    // A substitute over the lower three quarters of the window (an area, a
    // cased road and an arrow road across it), two tiles of the view at the
    // bottom, one with a road that runs past its edge, pending tiles inside
    // the substitute beside and below them (on its edges too), and, in the
    // first of each pair of frames, two pending tiles above them, half over
    // the substitute; straight down and tilted, opaque and clear
    // backgrounds, both array forms: the frame drawn with the loading grid
    // and the substitute kept from under what covers them (no grid at all
    // inside the opaque substitute) is the frame drawn without.
    style.white.insert("arrow.png");
    for (bool buffers : {true, false})
        for (float overlook : {0.0f, -40.0f})
            for (float alpha : {1.0f, 0.0f})
                for (bool halfOver : {true, false}) {
                    SCOPED_TRACE(testing::Message() << buffers << " " << overlook << " " << alpha << " " << halfOver);
                    UseVertexBuffers(buffers);
                    style.back = {0.9f, 0.9f, 0.8f, alpha};
                    status._Overlooking = overlook;
                    CQVDBID parent = Unit(0, 0);
                    parent.column = 100;
                    parent.bound = _tamor_vi::CVRect(-64, 96, 192, -64);
                    ShapeLayer area(QV_GEO_BREGION2D), roads(QV_GEO_BARC), edge(QV_GEO_BARC);
                    area.Add(kPark, {Square(20, 20, 200)});
                    roads.Add(kCasedRoad, {Px({0, 100, 256, 110})}).Add(kArrowRoad, {Px({120, 0, 130, 256})});
                    edge.Add(kCasedRoad, {Px({-6, 30, 70, 34})});
                    AddTile(parent, {&area.layer, &roads.layer}, 1);
                    AddTile(Unit(1, 0), {&edge.layer});
                    AddTile(Unit(0, 0), {&area.layer});
                    if (halfOver) {
                        AddPending(Unit(0, 1));
                        AddPending(Unit(1, 1));
                    }
                    for (const CQVDBID& inside : {Unit(-1, 0), Unit(2, 0), Unit(-1, -1), Unit(0, -1), Unit(2, -1)})
                        AddPending(inside);
                    Publish();
                    std::vector<std::vector<uint8_t>> frames;
                    for (bool clip : {false, true}) {
                        layer.m_clipParents = clip;
                        Frame();
                        Frame();
                        frames.push_back(ReadPixels());
                    }
                    // Under an opaque substitute only the tiles half over it
                    // had their grid drawn; under a clear one, every tile.
                    const std::size_t pending = halfOver ? 7 : 5, halves = halfOver ? 2 : 0;
                    EXPECT_EQ(layer.m_gridIds.size(), alpha < 1 ? pending : halves);
                    layer.m_clipParents = true;
                    EXPECT_TRUE(frames[0] == frames[1]);
                    layer.ClearData();
                }
    status._Overlooking = 0;
}

TEST_F(GridLayerDrawTest, TheBackgroundColourCoversEachVectorTileUnlessItsAlphaIsZero) {
    // back colour, whether the tile is a unit known to be empty (no layers
    // at all) -> the pixel of the tile
    struct Case {
        tagStyleColor back;
        bool emptyUnit;
        std::vector<int> pixel;
    };
    const Case cases[] = {
        // back | empty unit | pixel
        {{0, 0, 1, 1}, false, kBluePx},
        {{0, 0, 1, 0}, false, kClearPx},
        {{0, 0, 1, 1}, true, kBluePx},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.back.alpha << " " << c.emptyUnit);
        style.back = c.back;
        ShapeLayer area(QV_GEO_BREGION2D);
        if (c.emptyUnit)
            AddEmptyUnit(Unit(0, 0));
        else
            AddTile(Unit(0, 0), {&area.layer});
        Publish();
        Frame();
        EXPECT_EQ(At(32, 32), c.pixel);
        EXPECT_EQ(At(96, 96), kClearPx);
        layer.ClearData();
    }
}

TEST_F(GridLayerDrawTest, ASetListedTwiceDrawsItsRoadsAndTheFrameEnds) {
    ShapeLayer roads(QV_GEO_BARC);
    roads.Add(kCasedRoad, {Px({8, 32, 56, 32})});
    GridDrawLayerMan* set = AddTile(Unit(0, 0), {&roads.layer});
    CGridData* fill = layer.GetGridData(CDataControl::kFill);
    set->AddUse();  // the second listing's use
    fill->m_viewSets.Add(set);
    Publish();
    Frame();
    EXPECT_EQ(At(32, 32), kRedPx);
    EXPECT_EQ(At(32, 38), kBluePx);
    EXPECT_EQ(set->m_drawObjs[0]->m_passState, 21);
}

TEST_F(GridLayerDrawTest, ArraysBeyondSixteenBitIndicesAreNotDrawn) {
    // padding: vertices appended after the built ones; which array; the
    // pixel of the road (y = 48) and of the thin line and area (y = 16)
    struct Case {
        int padTo;
        bool road;
        std::vector<int> roadPx, thinPx;
    };
    const Case cases[] = {
        // pad to | road | road px | thin px
        {65534, true, kGreenPx, kBluePx},
        {65535, true, kClearPx, kBluePx},
        {65534, false, kGreenPx, kBluePx},
        {65535, false, kGreenPx, kGreenPx},  // the park beside shows, the line does not
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.padTo) + (c.road ? " road" : " thin"));
        ShapeLayer park(QV_GEO_BREGION2D), lines(QV_GEO_BARC);
        park.Add(kPark, {Square(40, 8, 16)});
        lines.Add(kThinLine, {Px({8, 16.5, 56, 16.5})}).Add(kPlainRoad, {Px({8, 48, 56, 48})});
        GridDrawLayerMan* set = AddTile(Unit(0, 0), {&lines.layer, &park.layer});
        GridDrawObj* obj = set->m_drawObjs[0];
        // New elements are zeros: degenerate geometry no key reaches.
        if (c.road) {
            obj->m_roadVertices.SetSize(c.padTo, 1024);
            obj->m_roadTexCoords.SetSize(2 * c.padTo, 1024);
        } else {
            for (GridDrawObj* o : {obj, set->m_drawObjs[1]}) o->m_s3Vertices.SetSize(c.padTo, 1024);
        }
        Publish();
        Frame();
        EXPECT_EQ(At(24, 48), c.roadPx);
        EXPECT_EQ(At(24, 16), c.thinPx == kGreenPx ? kClearPx : kBluePx);
        EXPECT_EQ(At(48, 12), c.thinPx == kGreenPx && !c.road ? kClearPx : kGreenPx);
        layer.ClearData();
    }
}

// The x positions where a dark run of the grid starts along the row y.
std::vector<int> GridLines(const std::vector<uint8_t>& px, int y) {
    std::vector<int> starts;
    bool dark = false;
    for (int x = 0; x < kDrawW; ++x) {
        const bool d = px[(static_cast<size_t>(y) * kDrawW + x) * 4] < 128;
        if (d && !dark && x > 0) starts.push_back(x);
        dark = d;
    }
    return starts;
}

TEST_F(GridLayerDrawTest, APendingTileShowsTheGridInCellsOf32PixelsAtAWholeLevel) {
    // level, map kind, pending id kind -> cell width in pixels (0: no grid)
    struct Case {
        float level;
        int mapKind, idKind;
        double cell;
    };
    const Case cases[] = {
        // level | map kind | id kind | cell
        {18.0f, 1, QV_KIND_VMAP, 32},
        {18.5f, 1, QV_KIND_VMAP, 256 * std::sqrt(2.0) / 16},        // 16 whole cells of about 22.6
        {18.97f, 1, QV_KIND_VMAP, 256 * std::pow(2.0, 0.97) / 16},  // back to about 32
        {18.0f, 257, QV_KIND_VMAP, 0},
        {18.0f, 257, QV_KIND_SATELLITE, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " " << c.mapKind << " " << c.idKind);
        layer.ShowSatelliteMap(c.mapKind == 257, 1);
        status._Level = c.level;
        // A pending unit of 256 map units around the centre covers the window.
        CQVDBID id = Unit(0, 0);
        id.kind = c.idKind;
        id.bound = _tamor_vi::CVRect(-64, 192, 192, -64);
        AddPending(id);
        Publish();
        Frame();
        const std::vector<int> lines = GridLines(ReadPixels(), 70);
        if (c.cell == 0) {
            EXPECT_TRUE(lines.empty());
            EXPECT_EQ(At(64, 64), kClearPx);
        } else {
            ASSERT_GE(lines.size(), 3u);
            for (size_t i = 1; i < lines.size(); ++i)
                EXPECT_NEAR(lines[i] - lines[i - 1], c.cell, 1.01) << testing::PrintToString(lines);
        }
        layer.ClearData();
    }
}

TEST_F(GridLayerDrawTest, ImagesAreDimmedAtNightAlsoWithoutTheDimmingStyle) {
    // style mode, whether area style 20085 exists (blue at half alpha) ->
    // the pixel of a white image
    struct Case {
        EMAPSTYLEMODE mode;
        bool dimStyle;
        std::vector<int> pixel;
    };
    const Case cases[] = {
        // mode | dim style | pixel
        {MAP_STYLE_MODE_NORMAL, false, {255, 255, 255, 255}},
        {MAP_STYLE_MODE_NAVI_NIGHT, false, {51, 51, 51, 255}},
        {MAP_STYLE_MODE_NAVI_NIGHT, true, {128, 128, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.dimStyle);
        style.records.erase({20085, kStyleKindArea});
        if (c.dimStyle) {
            auto dim = std::make_unique<tagStyleArea>();
            dim->fillColour = static_cast<int>(0x80FF0000u);
            style.Put(20085, std::move(dim));
        }
        layer.SetStyleMode(c.mode);
        DrawImageLayer images;
        images.Add(16, 16, 8, 8, {255, 255, 255, 255});
        AddTile(Unit(0, 0), {&images.layer});
        Publish();
        Frame();
        const std::vector<int> p = At(16, 16);
        ASSERT_EQ(p.size(), 4u);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], c.pixel[k], 2) << k;
        EXPECT_EQ(At(32, 32), kClearPx);
        layer.ClearData();
    }
}

TEST_F(GridLayerDrawTest, AnImageIsPlacedAndCutOutOfItsPowerOfTwoBlock) {
    // 24 x 12 pixels (384 x 192 in a block of 512 x 256) at (20, 30) of the
    // tile.
    DrawImageLayer images;
    images.Add(24, 12, 20, 30, {255, 0, 0, 255});
    GridDrawLayerMan* set = AddTile(Unit(0, 0), {&images.layer});
    const unsigned char* const* pixels = &set->m_drawObjs[0]->m_images[0]->pixels;
    Publish();
    Frame();
    for (int x : {21, 43}) {
        EXPECT_EQ(At(x, 31), kRedPx) << x;
        EXPECT_EQ(At(x, 41), kRedPx) << x;
    }
    EXPECT_EQ(At(18, 36), kClearPx);
    EXPECT_EQ(At(46, 36), kClearPx);
    EXPECT_EQ(At(30, 44), kClearPx);
    EXPECT_EQ(*pixels, nullptr);  // uploaded: the texture holds the pixels
}

TEST_F(GridLayerDrawTest, OverSatelliteWithoutRoadsImagesDrawButLinesAndAreasDoNot) {
    layer.ShowSatelliteMap(1, 0);
    ShapeLayer park(QV_GEO_BREGION2D), roads(QV_GEO_BARC);
    park.Add(kPark, {Square(8, 40, 16)});
    roads.Add(kCasedRoad, {Px({8, 16, 56, 16})});
    DrawImageLayer images;
    images.Add(16, 16, 40, 40, {255, 0, 0, 255});
    GridDrawLayerMan* set = AddTile(Unit(0, 0), {&images.layer, &park.layer, &roads.layer});
    Publish();
    Frame();
    EXPECT_EQ(At(48, 48), kRedPx);
    EXPECT_EQ(At(16, 48), kClearPx);
    EXPECT_EQ(At(32, 16), kClearPx);
    EXPECT_EQ(set->m_drawObjs[2]->m_passState, 21);
}

// Buildings seen from the south under a tilt: one frame at t (the
// buildings start rising) and one at t + 300 ms (full height).
class GridLayerHouseTest : public GridLayerDrawTest {
protected:
    void SetUp() override {
        GridLayerDrawTest::SetUp();
        status._CenterPt.x = 32, status._CenterPt.y = 32;
        status._Overlooking = -45;
    }
    void FramesUntilGrown() {
        tamor_platform::ProcessClock::Set(kT0);
        Frame();
        tamor_platform::ProcessClock::Set(kT0 + 300);
        Frame();
    }
    static constexpr uint64_t kT0 = 1000000;
    tamor_platform::ManualClockScope clock{kT0};
};

TEST_F(GridLayerHouseTest, ANearBuildingHidesTheWallBehindIt) {
    // Translucent walls: a wall drawn over another would blend twice. The
    // far building comes first, so only the depth pass can keep its wall
    // out from behind the near one.
    ShapeLayer houses(QV_GEO_BREGION3D);
    houses.Add(kHouse, {Square(16, 40, 16, 40), Square(20, 20, 24, 30)});
    AddTile(Unit(0, 0), {&houses.layer});
    Publish();
    FramesUntilGrown();
    // Column 70 crosses the near building's south wall only; column 58
    // crosses it where the far building's taller south wall stands behind.
    const std::vector<int> nearWall = PixelAt(70, 60);
    ASSERT_NE(nearWall, kClearPx);
    ASSERT_NE(nearWall, kRedPx);
    for (int y = 64; y < 79; ++y) EXPECT_EQ(PixelAt(58, y), nearWall) << y;
    EXPECT_EQ(PixelAt(50, 100), nearWall);  // the far wall above the near roof
}

TEST_F(GridLayerHouseTest, BuildingsRiseFromFourTenthsToFullHeightIn300MsOnTheMapClock) {
    // The frames of a building standing still at 0.4, 0.7 and 1.0 of its
    // 40 pixels.
    const auto still = [&](double part) {
        ShapeLayer houses(QV_GEO_BREGION3D);
        houses.Add(kHouse, {Square(24, 20, 16, static_cast<int>(40 * part))});
        GridDrawLayerMan* set = AddTile(Unit(0, 0), {&houses.layer});
        set->m_growth = 1;
        Publish();
        Frame();
        layer.ClearData();
        return ReadPixels();
    };
    const std::vector<uint8_t> at4 = still(0.4), at7 = still(0.7), full = still(1.0);
    ASSERT_NE(at4, full);

    ShapeLayer houses(QV_GEO_BREGION3D);
    houses.Add(kHouse, {Square(24, 20, 16, 40)});
    AddTile(Unit(0, 0), {&houses.layer});
    Publish();
    // ms after the first frame -> the frame of the building standing still
    const std::pair<int, const std::vector<uint8_t>*> frames[] = {{0, &at4}, {150, &at7}, {300, &full}, {1000, &full}};
    for (const auto& f : frames) {
        tamor_platform::ProcessClock::Set(kT0 + f.first);
        Frame();
        EXPECT_TRUE(ReadPixels() == *f.second) << f.first << " ms";
    }
}

TEST_F(GridLayerHouseTest, NoBuildingsAtRoundedLevel17OrForTilesOfACloserView) {
    status._Overlooking = 0;
    // level, view level of the tile -> whether the roof shows
    struct Case {
        float level;
        int viewLevel;
        bool shown;
    };
    const Case cases[] = {
        // level | view level | shown
        {17.49f, 17, false},
        {17.5f, 18, true},
        {18.0f, 19, false},
        {18.0f, 18, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " " << c.viewLevel);
        status._Level = c.level;
        ShapeLayer houses(QV_GEO_BREGION3D);
        houses.Add(kHouse, {Square(24, 24, 16, 10)});
        AddTile(Unit(0, 0, c.viewLevel), {&houses.layer});
        Publish();
        FramesUntilGrown();
        EXPECT_EQ(PixelAt(kDrawW / 2, kDrawH / 2), c.shown ? kRedPx : kClearPx);
        layer.ClearData();
    }
}

}  // namespace
