/*
 * Checks the images, index runs, colours and resource keys that drawables hold after being built
 * from small hand-made data. The keys link the cases: drawables of one unit make equal keys and so
 * share one counted texture or buffer in the owner's layer, which must last until its last user
 * lets go. The tests therefore build first, look the key up in the owner, then clear and look it
 * up again. Only the buffer test uses the headless GL fixture.
 */
#include "framework/layer/basemap/GridDrawObj.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/layer/basemap/GridDrawLayerMan.h"
#include "testsupport/gl/HeadlessGL.h"
#include "testsupport/map/GridDrawFixture.h"
#include "vi/vos/vsi/VMem.h"

namespace {

using namespace _tamor_framework;
using tamor_test::Ascii;
using tamor_test::Owner;
using tamor_test::ShapeLayer;
using tamor_test::UnitAt;

// An image layer of RGBA images whose pixel i (over the whole image) has
// the byte value i % 251 + 1 in every channel, so that no image byte is 0.
struct ImageLayer {
    ImageLayer& Add(int width, int height, int16_t x, int16_t y) {
        CQVDBGeoImage image;
        const int bytes = width * height * 4;
        unsigned char* pixels = static_cast<unsigned char*>(VMALLOC(bytes));
        // i / 4 is the pixel number, so the four bytes of a pixel agree. With a cycle of 251 each
        // row of a 256-pixel image starts 5 higher than the last, so a misplaced row shows; a
        // cycle of 256 would make its rows all alike.
        for (int i = 0; i < bytes; ++i) pixels[i] = static_cast<unsigned char>((i / 4) % 251 + 1);
        image.SetImage(pixels, bytes, width, height, 32);
        image.x = x, image.y = y;
        layer.AddGeoObj(QV_GEO_IMAGE, 501, &image);
        return *this;
    }
    ImageLayer() { layer.kind = QV_GEO_IMAGE; }
    CQVDBGeoLayer layer;
};

TEST(GridDrawImages, PowerOfTwoBlocksWithTheImageTopLeftAndZerosElsewhere) {
    Owner owner;
    ImageLayer images;
    images.Add(256, 256, 10, 20).Add(300, 200, 30, 40);
    const CQVDBID id = UnitAt(18);
    GridDrawObj o;
    o.m_pOwner = &owner.layer;
    o.AddImages(id, &images.layer);
    ASSERT_EQ(o.m_images.GetSize(), 2);

    const tagGridImage* square = o.m_images[0];
    EXPECT_EQ(square->texWidth, 256);
    EXPECT_EQ(square->texHeight, 256);
    EXPECT_EQ(square->x, 10);
    EXPECT_EQ(square->y, 20);
    EXPECT_EQ(square->pixels[4 * 255], 256 % 251);      // pixel 255 of row 0, unpadded
    EXPECT_EQ(square->pixels[4 * 256], 256 % 251 + 1);  // first pixel of row 1

    const tagGridImage* wide = o.m_images[1];
    EXPECT_EQ(wide->width, 300);
    EXPECT_EQ(wide->height, 200);
    EXPECT_EQ(wide->texWidth, 512);
    EXPECT_EQ(wide->texHeight, 256);
    EXPECT_EQ(wide->bitsPerPixel, 32);
    const unsigned char* block = wide->pixels;
    // Source rows are 300 pixels apart, block rows 512. Pixel (0, 1) is source pixel 300 with
    // value 300 % 251 + 1 = 50, expected at byte 512 * 4 = 2048; an unpadded copy would have it at
    // 1200.
    for (int y : {0, 1, 199}) {
        for (int x : {0, 299}) EXPECT_EQ(block[(y * 512 + x) * 4], (y * 300 + x) % 251 + 1) << x << "," << y;
        for (int x : {300, 511}) EXPECT_EQ(block[(y * 512 + x) * 4 + 3], 0) << x << "," << y;
    }
    for (int y : {200, 255}) EXPECT_EQ(block[(y * 512 + 7) * 4], 0) << y;

    // One key for the layer: the unit's coordinate level, kind and bound.
    EXPECT_EQ(Ascii(square->textureKey), "18_1_1000_2000_3000_2000");
    EXPECT_EQ(Ascii(wide->textureKey), Ascii(square->textureKey));
    tagTextureRecord* r = owner.layer.GetTexture(square->textureKey);
    ASSERT_NE(r, nullptr);
    // Both images carry the same key, so there is one record with two references.
    EXPECT_EQ(r->refCount, 2);
    EXPECT_EQ(r->width, 256);  // the first image's sizes
    // Copied because Clear removes the image that holds the key, and the look-up afterwards still
    // needs it.
    const _tamor_vi::CVString key = square->textureKey;
    o.Clear();
    EXPECT_EQ(o.m_images.GetSize(), 0);
    EXPECT_EQ(owner.layer.GetTexture(key), nullptr);
}

TEST(GridDrawImages, StreetDescriptionTilesAreKeyedByTheirName) {
    Owner owner;
    ImageLayer images;
    images.Add(4, 4, 0, 0);
    CQVDBID id = UnitAt(18);
    id.kind = QV_KIND_STREET_DES;
    id.column = 7, id.row = 9;
    std::memset(id.name, 'n', sizeof id.name);  // a name filling its 64 bytes
    GridDrawObj o;
    o.m_pOwner = &owner.layer;
    o.AddImages(id, &images.layer);
    ASSERT_EQ(o.m_images.GetSize(), 1);
    // With all 64 bytes taken the name has no terminating zero, so the key must stop at the
    // field's length. Column 7 and row 9 stand where other units have their bound.
    EXPECT_EQ(Ascii(o.m_images[0]->textureKey), "18_65537_7_9_" + std::string(64, 'n'));
}

TEST(GridDrawAreas, EachStyledSetTriangulatedUnderItsFillColour) {
    Owner owner;
    auto area = std::make_unique<tagStyleArea>();
    // The lowest byte is red and the third is blue, so the key must carry 0x99 / 255 = 0.6 and
    // 0x33 / 255 = 0.2.
    area->fillColour = static_cast<int>(0xFF336699u);
    owner.style.Put(101, std::move(area));
    ShapeLayer shapes(QV_GEO_BREGION2D);
    shapes.Add(101, {{0, 0, 0, 100, 0, 0, 100, 100, 0, 0, 100, 0}})
        .Add(999, {{0, 0, 0, 10, 0, 0, 10, 10, 0}})  // no style
        .Add(101, {{0, 0, 0, 10, 0, 0}});            // no ring
    GridDrawObj o;
    o.m_pOwner = &owner.layer;
    o.AddRegions(UnitAt(18), &shapes.layer, 18, 0);
    ASSERT_EQ(o.m_areaKeys.GetSize(), 1);
    EXPECT_EQ(o.m_areaKeys[0].first, 0);
    // The one key spans the whole index list, so the set without a style and the set of two points
    // left no indices behind either. The square needs two triangles, hence at least 6.
    EXPECT_EQ(o.m_areaKeys[0].count, o.m_s3Indices.GetSize());
    EXPECT_EQ(o.m_areaKeys[0].count % 3, 0);
    EXPECT_GE(o.m_areaKeys[0].count, 6);
    EXPECT_FLOAT_EQ(o.m_areaKeys[0].red, 0x99 / 255.0f);
    EXPECT_FLOAT_EQ(o.m_areaKeys[0].blue, 0x33 / 255.0f);
}

// Feeds the same outline under four style ids to each geometry kind. A list gets keys only where
// the kind and the style's type fit together.
TEST(GridDrawObjTest, KindTableAndBufferKeys) {
    // geo layer kind, vertex buffers -> keys per list, roads indexed
    struct Case {
        int kind;
        int buffers;
        int thin, roads, areas, houses;
        bool indexedRoads;
    };
    const Case cases[] = {
        // kind | buffers | thin | roads | areas | houses | indexed roads
        {QV_GEO_BARC, 1, 1, 1, 0, 0, false},          {QV_GEO_BARC, 0, 1, 1, 0, 0, true},
        {QV_GEO_BARC3D, 1, 1, 1, 0, 0, false},        {QV_GEO_BARC3D, 0, 1, 1, 0, 0, true},
        {QV_GEO_BREGION2D, 0, 0, 0, 1, 0, false},     {QV_GEO_BREGION3D, 0, 0, 0, 0, 3, false},
        {QV_GEO_STREET_VECTOR, 1, 0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        Owner owner;
        // Styles 1 and 2 are both lines: the narrow one is expected among the thin lines, the
        // wider, flagged one among the roads.
        owner.style.Line(1)->width = 1;
        tagStyleLine* road = owner.style.Line(2);
        road->width = 4, road->flags = 0x10;
        owner.style.Put(3, std::make_unique<tagStyleArea>());
        owner.style.House(4);
        ShapeLayer shapes(c.kind);
        const std::vector<short> square = {10, 10, 20, 50, 10, 20, 50, 50, 20, 10, 50, 20};
        for (int style = 1; style <= 4; ++style) shapes.Add(style, {square});
        GridDrawObj o;
        CQVDBID id = UnitAt(19);
        // The 3 is the layer's index within the unit and comes back as the third field of the keys
        // below, which keeps the layers of one unit from sharing buffers.
        BuildGridDrawObj(&o, &owner.layer, id, &shapes.layer, 3, 0, c.buffers);
        EXPECT_EQ(o.m_kind, c.kind);
        EXPECT_EQ(o.m_pOwner, &owner.layer);
        EXPECT_EQ(o.m_lineKeys.GetSize(), c.thin) << c.kind;
        EXPECT_EQ(o.m_roadKeys.GetSize(), c.roads) << c.kind;
        EXPECT_EQ(o.m_areaKeys.GetSize(), c.areas) << c.kind;
        EXPECT_EQ(o.m_houseKeys.GetSize(), c.houses) << c.kind;
        EXPECT_EQ(o.m_roadIndices.GetSize() > 0, c.indexedRoads) << c.kind;
        // The buffer keys depend on the flag alone: the street-vector row fills no list and still
        // gets all three.
        if (c.buffers) {
            EXPECT_EQ(Ascii(o.m_keyF3), "19_18_3_1_1000_2000_3000_2000_F3");
            EXPECT_EQ(Ascii(o.m_keyTex), "19_18_3_1_1000_2000_3000_2000_Tex");
            EXPECT_EQ(Ascii(o.m_keyS3), "19_18_3_1_1000_2000_3000_2000_S3");
        } else {
            EXPECT_TRUE(o.m_keyF3.IsEmpty() && o.m_keyTex.IsEmpty() && o.m_keyS3.IsEmpty());
        }
    }
}

class GridDrawGLTest : public tamor_test::HeadlessGLTest {};

TEST_F(GridDrawGLTest, ClearReturnsTheVertexBuffersItNamed) {
    Owner owner;
    GridDrawObj shared, other;
    shared.m_pOwner = other.m_pOwner = &owner.layer;
    shared.MakeBufferKeys(UnitAt(18), 0);
    other.MakeBufferKeys(UnitAt(18), 0);  // the same unit built twice shares the buffers
    const unsigned char bytes[12] = {};
    // Each drawable registers its three keys, which gives every buffer two users. The first Clear
    // must leave the buffer in place, the second must remove it.
    for (GridDrawObj* o : {&shared, &other})
        for (const _tamor_vi::CVString* key : {&o->m_keyF3, &o->m_keyTex, &o->m_keyS3})
            ASSERT_NE(owner.layer.AddVertexBuffer(*key, bytes, sizeof bytes), 0u);
    const _tamor_vi::CVString f3 = shared.m_keyF3;
    shared.Clear();
    EXPECT_TRUE(shared.m_keyF3.IsEmpty());
    EXPECT_NE(owner.layer.GetVertexBuffer(f3), 0u);
    other.Clear();
    EXPECT_EQ(owner.layer.GetVertexBuffer(f3), 0u);
    owner.layer.ReleaseUnusedTextures();
}

TEST(GridDrawLayerManTest, OwnsItsDrawablesAndCountsItsUsers) {
    GridDrawLayerMan set;
    EXPECT_EQ(set.m_useCount, 0);
    EXPECT_EQ(set.m_growth, 0.0f);
    EXPECT_EQ(set.IsEmptyUnit(), 0);
    set.AddUse();
    set.AddUse();
    set.DropUse();
    EXPECT_EQ(set.m_useCount, 1);
    set.m_emptyUnit = 1;
    EXPECT_EQ(set.IsEmptyUnit(), 1);
    Owner owner;
    ImageLayer images;
    images.Add(2, 2, 0, 0);
    for (int i = 0; i < 2; ++i) {
        GridDrawObj* o = new GridDrawObj;
        o->m_pOwner = &owner.layer;
        o->AddImages(UnitAt(18), &images.layer);
        set.m_drawObjs.Add(o);
    }
    const _tamor_vi::CVString key = set.m_drawObjs[0]->m_images[0]->textureKey;
    EXPECT_EQ(owner.Refs("18_1_1000_2000_3000_2000"), 2);
    // Deleting the drawables must give back both texture references: the count falls from 2 to 0
    // and the record goes.
    set.DeleteDrawObjs();
    EXPECT_EQ(set.m_drawObjs.GetSize(), 0);
    EXPECT_EQ(owner.layer.GetTexture(key), nullptr);
}

}  // namespace
