#pragma once
// Satellite pictures and their service replies from the region model, for
// the satellite kind's tests, the stand-in imagery service and the demo.
// Choices the formats leave open are in imagery_layout.md beside this file.
#include <cstdint>
#include <functional>
#include <vector>

#include "tools/datagen/MapUnitContent.h"

namespace tamor_datagen {

using ImageryBytes = std::vector<unsigned char>;

constexpr int kImageryTileSize = 256;
constexpr int64_t kImageryWorldHalf = int64_t{1} << 25;

// The map-unit bound of a satellite tile: side 2^(26 - level); false for a
// level outside 3 to 19 or a tile outside the world.
bool SatelliteTileBound(int level, int32_t column, int32_t row, int64_t* left, int64_t* bottom, int64_t* side);

// The tile drawn like an aerial photo (noisy ground by area kind, water,
// green, roads, roofs): 256 x 256 RGB pixels, rows top to bottom. Empty for
// a tile SatelliteTileBound refuses.
std::vector<unsigned char> SatelliteTilePixels(const MapUnitSource& source, int level, int32_t column, int32_t row);
// Calls paint(x, y) for every pixel of a 256 x 256 tile whose top-left
// corner is (left, top) in map units, at unit map units a pixel, whose
// centre lies within half pixels of the road's line.
void RasteriseRoad(const MapUnitSource::Road& road, int64_t left, int64_t top, double unit, double half,
                   const std::function<void(int x, int y)>& paint);

// The same as a JFIF JPEG (quality 80).
ImageryBytes SatelliteTileJpeg(const MapUnitSource& source, int level, int32_t column, int32_t row);

// One item of a satellite reply: size > 0 carries bytes (its size is theirs),
// 0 "no picture", < 0 "nothing".
struct SatelliteReplyItem {
    int32_t size = 0;
    ImageryBytes bytes;
};
// The reply: int32 data offset H = 8 + 8 N, item count N, N pairs {offset
// in the data area, size}, the pictures one after another (little-endian).
ImageryBytes EncodeSatelliteReply(const std::vector<SatelliteReplyItem>& items);

// Damaged replies over the same items, for the reader's tests.
enum class SatelliteDamage {
    CountAboveRequest,  // N raised by extra
    NegativeCount,      // N = -1
    OffsetInsideTable,  // H = 8 (the item table overlaps the data area)
    OffsetPastEnd,      // item 0's offset past the reply's end
    SizePast2GB,        // item 0's size 0x7FFFFFF0
    NegativeOffset,     // item 0's offset -16 with its size kept
};
ImageryBytes DamagedSatelliteReply(const std::vector<SatelliteReplyItem>& items, SatelliteDamage damage, int extra = 1);

}  // namespace tamor_datagen
