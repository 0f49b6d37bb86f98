// The satellite writers: pictures libjpeg reads back at 256 x 256 with the
// region's features where they lie, and replies laid out field by field.
#include "tools/datagen/SatelliteImagery.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tools/datagen/RegionModel.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/vos/vsi/VMem.h"
#include "vi/vos/vsi/VOSJpeg.h"

namespace {

using namespace tamor_datagen;

const MapUnitSource& Source() {
    static RegionModel model = [] {
        RegionModel m;
        GenerateRegion("tiny", 1, &m);
        return m;
    }();
    static MapUnitSource source(model);
    return source;
}

TEST(SatelliteImagery, TilesDecodeAtTheirSizeAndShowWhatLiesThere) {
    const MapUnitSource& s = Source();
    // A water band's middle (its box is the band), as a level-19 tile of
    // 128 units: half a unit a pixel.
    const MapUnitSource::Area* water = nullptr;
    for (const auto& a : s.areas)
        if (a.feature == MapFeature::AreaWater && a.maxX - a.minX > 64 && a.maxY - a.minY > 64 && a.ring.size() <= 5)
            water = &a;
    ASSERT_NE(water, nullptr);
    const int64_t mx = (water->minX + water->maxX) / 2, my = (water->minY + water->maxY) / 2;
    const int32_t column = static_cast<int32_t>(mx >> 7), row = static_cast<int32_t>(my >> 7);
    const ImageryBytes jpeg = SatelliteTileJpeg(s, 19, column, row);
    ASSERT_FALSE(jpeg.empty());
    int size = static_cast<int>(jpeg.size()), w = 0, h = 0, bpp = 0;
    unsigned char* rgb = _tamor_vi::VOSJpegDecode(jpeg.data(), &size, &w, &h, &bpp);
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(w, kImageryTileSize);
    EXPECT_EQ(h, kImageryTileSize);
    EXPECT_EQ(bpp, 24);
    // The pixel over the water's middle is blue above all.
    const int64_t left = static_cast<int64_t>(column) << 7, top = (static_cast<int64_t>(row) + 1) << 7;
    const int px = static_cast<int>((mx - left) * 2), py = static_cast<int>((top - my) * 2);
    const unsigned char* p = rgb + (py * w + px) * 3;
    EXPECT_GT(p[2], p[0]) << "r " << int(p[0]) << " b " << int(p[2]);
    VFREE(rgb);
    // Levels and tiles outside the table and the world give nothing.
    EXPECT_TRUE(SatelliteTileJpeg(s, 2, 0, 0).empty());
    EXPECT_TRUE(SatelliteTileJpeg(s, 20, 0, 0).empty());
    EXPECT_TRUE(SatelliteTileJpeg(s, 17, 1 << 20, 0).empty());
}

TEST(SatelliteImagery, ReplyLayoutAndDamage) {
    std::vector<SatelliteReplyItem> items(3);
    items[0] = {1, ImageryBytes(5, 0xAA)};
    items[1] = {0, {}};
    items[2] = {1, ImageryBytes(3, 0xBB)};
    const ImageryBytes r = EncodeSatelliteReply(items);
    _tamor_vi::CVByteReader in(r.data(), r.size());
    // H, N, then {offset, size} per item
    const int32_t expected[] = {32, 3, 0, 5, -1, 0, 5, 3};
    for (int32_t v : expected) EXPECT_EQ(in.S32(), v);
    ASSERT_EQ(r.size(), 32u + 8u);
    EXPECT_EQ(r[32], 0xAA);
    EXPECT_EQ(r[37], 0xBB);
    // damage, the field changed (byte offset), its value
    const struct {
        SatelliteDamage damage;
        std::size_t at;
        int32_t value;
    } cases[] = {
        {SatelliteDamage::CountAboveRequest, 4, 4},     {SatelliteDamage::NegativeCount, 4, -1},
        {SatelliteDamage::OffsetInsideTable, 0, 8},     {SatelliteDamage::OffsetPastEnd, 8, 40},
        {SatelliteDamage::SizePast2GB, 12, 0x7FFFFFF0}, {SatelliteDamage::NegativeOffset, 8, -16},
    };
    for (const auto& c : cases) {
        const ImageryBytes d = DamagedSatelliteReply(items, c.damage);
        _tamor_vi::CVByteReader at(d.data() + c.at, 4);
        EXPECT_EQ(at.S32(), c.value) << c.at;
        EXPECT_EQ(d.size(), r.size());
    }
}

}  // namespace
