/*
 * Paints made-up satellite pictures from the areas and roads of a map source and packs such
 * pictures into a binary reply. SatelliteTileBound turns a tile's level, column and row into map
 * units; SatelliteTilePixels then lays down ground, roofs and noise, with roads last through
 * RasteriseRoad, and SatelliteTileJpeg compresses the result. Map y grows upwards while pixel rows
 * count down from the tile's top, so each conversion flips y. The reply functions work apart from
 * the painting and take items that already hold their bytes.
 */
#include "tools/datagen/SatelliteImagery.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/datagen/ImageWriter.h"

namespace tamor_datagen {

namespace {

// Plain ints, so that grain can be added before the sum is clamped to a byte.
struct Rgb {
    int r, g, b;
};

// A cheap, stable hash of a pixel's map position: the "noise" of the ground
// stays put when a neighbouring tile or another level is drawn.
uint32_t Hash(int64_t x, int64_t y, uint32_t salt) {
    uint64_t h = static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(y) * 0xC2B2AE3D27D4EB4Full;
    // The salt keeps the uses apart: ground grain, roof colours and asphalt each pass their own.
    h ^= salt;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<uint32_t>(h);
}

// The default also serves MapFeature::Count, which marks pixels that no area covers.
Rgb Ground(MapFeature f) {
    switch (f) {
        case MapFeature::AreaWater:
            return {38, 62, 92};
        case MapFeature::AreaGreen:
            return {62, 96, 48};
        case MapFeature::AreaIsland:
            return {150, 136, 100};
        case MapFeature::AreaCity:
            return {118, 112, 100};
        default:
            return {96, 104, 70};  // fields
    }
}

// Counts the edges crossed by a ray going right from the point; an odd count means inside. In a
// square from 0 to 10, the point (4, 5) crosses the edge at x = 10 but not the one at x = 0, so it
// is inside. An empty ring gives false, as the loop doesn't run.
bool Inside(const std::vector<MapUnitSource::P>& ring, double x, double y) {
    bool in = false;
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const double xi = static_cast<double>(ring[i].x), yi = static_cast<double>(ring[i].y);
        const double xj = static_cast<double>(ring[j].x), yj = static_cast<double>(ring[j].y);
        // Taking one end as above and the other as not above counts a shared corner once, and
        // skips level edges, which would divide by zero.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
}

int RoadWidthPixels(RoadClass c, int level) {
    // Metres on the ground, turned into pixels of the level (1 pixel =
    // 2^(18 - level) map units, a map unit about a metre).
    double metres = 8;
    switch (c) {
        case RoadClass::Expressway:
            metres = 24;
            break;
        case RoadClass::National:
        case RoadClass::CityMain:
            metres = 16;
            break;
        case RoadClass::Provincial:
        case RoadClass::Roundabout:
            metres = 12;
            break;
        default:
            break;
    }
    // An expressway at level 16 has 4 units to the pixel, so 24 / 4 = 6 pixels. At level 10 it is
    // 24 / 256, which rounds to 0 and is raised to 1 so that the road stays visible.
    return std::max(1, static_cast<int>(std::lround(metres / std::ldexp(1.0, 18 - level))));
}

}  // namespace

// Column 0 starts at map x = 0 and negative columns lie left of it: at level 18 a side is 256
// units, so column -1 runs from -256 to 0. The outputs are set only on success.
bool SatelliteTileBound(int level, int32_t column, int32_t row, int64_t* left, int64_t* bottom, int64_t* side) {
    if (level < 3 || level > 19) return false;
    const int64_t s = int64_t{1} << (26 - level);
    // Widened to 64 bits first, as a large column times a side of up to 2^23 would overflow 32
    // bits.
    const int64_t l = static_cast<int64_t>(column) * s, b = static_cast<int64_t>(row) * s;
    if (l < -kImageryWorldHalf || l + s > kImageryWorldHalf || b < -kImageryWorldHalf || b + s > kImageryWorldHalf)
        return false;
    *left = l, *bottom = b, *side = s;
    return true;
}

// Gives three bytes per pixel, top row first, or an empty vector for a tile out of bounds.
std::vector<unsigned char> SatelliteTilePixels(const MapUnitSource& source, int level, int32_t column, int32_t row) {
    int64_t left = 0, bottom = 0, side = 0;
    if (!SatelliteTileBound(level, column, row, &left, &bottom, &side)) return {};
    const int n = kImageryTileSize;
    const double unit = static_cast<double>(side) / n;  // map units per pixel
    const int64_t right = left + side, top = bottom + side;
    // Two layers, so a roof shows over ground areas wherever it stands in the source; within one
    // layer the later area wins.
    std::vector<MapFeature> kind(static_cast<std::size_t>(n * n), MapFeature::Count);
    std::vector<int> roof(static_cast<std::size_t>(n * n), -1);
    auto px = [&](double x) { return static_cast<int>(std::floor((x - static_cast<double>(left)) / unit)); };
    auto py = [&](double y) { return static_cast<int>(std::floor((static_cast<double>(top) - y) / unit)); };
    // Areas in source order (cities, then green and water over them), then
    // buildings on top.
    for (std::size_t a = 0; a < source.areas.size(); ++a) {
        const MapUnitSource::Area& area = source.areas[a];
        if (area.ring.size() < 3 || area.maxX <= left || area.minX >= right || area.maxY <= bottom || area.minY >= top)
            continue;
        const int x0 = std::max(0, px(static_cast<double>(area.minX))),
                  x1 = std::min(n - 1, px(static_cast<double>(area.maxX)));
        // The area's highest y gives its first row, because rows count downwards.
        const int y0 = std::max(0, py(static_cast<double>(area.maxY))),
                  y1 = std::min(n - 1, py(static_cast<double>(area.minY)));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                // A pixel belongs to an area when its centre does.
                const double mx = static_cast<double>(left) + (x + 0.5) * unit;
                const double my = static_cast<double>(top) - (y + 0.5) * unit;
                if (!Inside(area.ring, mx, my)) continue;
                const std::size_t i = static_cast<std::size_t>(y * n + x);
                if (area.feature == MapFeature::Building)
                    roof[i] = static_cast<int>(a);
                else
                    kind[i] = area.feature;
            }
    }
    std::vector<unsigned char> rgb(static_cast<std::size_t>(n * n * 3));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * n + x);
            const int64_t mx = left + static_cast<int64_t>((x + 0.5) * unit);
            const int64_t my = top - static_cast<int64_t>((y + 0.5) * unit);
            // Noise on a 4-unit grain: the same ground on every level.
            const uint32_t h = Hash(mx >> 2, my >> 2, 7);
            Rgb c = Ground(kind[i]);
            // From -12 to 12, added alike to red, green and blue, so brightness varies but the
            // tint stays.
            const int grain = static_cast<int>(h % 25) - 12;
            if (roof[i] >= 0) {
                // Hashing the area's index gives a building one colour throughout, the same in
                // neighbouring tiles; reordering the source's areas changes it.
                const uint32_t r = Hash(roof[i], 0, 3);
                c = r % 3 == 0 ? Rgb{150, 80, 64} : r % 3 == 1 ? Rgb{170, 170, 165} : Rgb{110, 112, 120};
            }
            rgb[i * 3] = static_cast<unsigned char>(std::clamp(c.r + grain, 0, 255));
            rgb[i * 3 + 1] = static_cast<unsigned char>(std::clamp(c.g + grain, 0, 255));
            rgb[i * 3 + 2] = static_cast<unsigned char>(std::clamp(c.b + grain, 0, 255));
        }
    // Roads: asphalt of the class's width.
    for (const MapUnitSource::Road& road : source.roads) {
        // The margin of one tile side keeps roads whose centre line runs just outside but whose
        // width reaches in.
        if (road.points.size() < 2 || road.maxX < left - side || road.minX > right + side ||
            road.maxY < bottom - side || road.minY > top + side)
            continue;
        RasteriseRoad(road, left, top, unit, RoadWidthPixels(road.cls, level) / 2.0, [&](int x, int y) {
            const std::size_t i = static_cast<std::size_t>(y * n + x) * 3;
            // Grey runs from 72 to 83 and blue to 87 at most, so no clamp is needed.
            const int grey = 72 + static_cast<int>(Hash(x, y, 11) % 12);
            rgb[i] = rgb[i + 1] = static_cast<unsigned char>(grey);
            rgb[i + 2] = static_cast<unsigned char>(grey + 4);
        });
    }
    return rgb;
}

// Paints the pixels whose centre lies within half of a segment, which gives round ends and closed
// joints. Coordinates passed to paint stay inside the tile, but a pixel near a joint can come
// twice, so paint must bear repeats.
void RasteriseRoad(const MapUnitSource::Road& road, int64_t left, int64_t top, double unit, double half,
                   const std::function<void(int x, int y)>& paint) {
    const int n = kImageryTileSize;
    for (std::size_t k = 1; k < road.points.size(); ++k) {
        const double ax = (static_cast<double>(road.points[k - 1].x) - static_cast<double>(left)) / unit;
        const double ay = (static_cast<double>(top) - static_cast<double>(road.points[k - 1].y)) / unit;
        const double bx = (static_cast<double>(road.points[k].x) - static_cast<double>(left)) / unit;
        const double by = (static_cast<double>(top) - static_cast<double>(road.points[k].y)) / unit;
        // For a segment off the tile the clamped range comes out empty and the loops don't run.
        const int x0 = std::max(0, static_cast<int>(std::floor(std::min(ax, bx) - half)));
        const int x1 = std::min(n - 1, static_cast<int>(std::ceil(std::max(ax, bx) + half)));
        const int y0 = std::max(0, static_cast<int>(std::floor(std::min(ay, by) - half)));
        const int y1 = std::min(n - 1, static_cast<int>(std::ceil(std::max(ay, by) + half)));
        const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const double cx = x + 0.5, cy = y + 0.5;
                // The nearest point of the segment, held between its ends; a segment of no length
                // counts as its start point. From (0, 0) to (10, 0), the centre (12.5, 0.5) gives
                // t = 1.25, held to 1; the squared distance is 6.5, so a half of 3 paints it.
                const double t = std::clamp(len2 > 0 ? ((cx - ax) * dx + (cy - ay) * dy) / len2 : 0.0, 0.0, 1.0);
                const double ex = ax + t * dx - cx, ey = ay + t * dy - cy;
                if (ex * ex + ey * ey <= half * half) paint(x, y);
            }
    }
}

ImageryBytes SatelliteTileJpeg(const MapUnitSource& source, int level, int32_t column, int32_t row) {
    const std::vector<unsigned char> rgb = SatelliteTilePixels(source, level, column, row);
    if (rgb.empty()) return {};
    return EncodeRgbJpeg(kImageryTileSize, kImageryTileSize, rgb, 80);
}

namespace {

// Overwrites four bytes, lowest first on any machine; the buffer must already reach at + 4.
void ImageryPutI32(ImageryBytes& out, std::size_t at, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(u >> (8 * i));
}

}  // namespace

// Layout: where the picture bytes start, the item count, an offset and size per item, then the
// bytes. Two pictures of 100 and 50 bytes give a start of 24 and the entries (0, 100) and (100,
// 50), offsets counting from that start.
ImageryBytes EncodeSatelliteReply(const std::vector<SatelliteReplyItem>& items) {
    const std::size_t n = items.size();
    const std::size_t h = 8 + 8 * n;
    ImageryBytes out(h);
    ImageryPutI32(out, 0, static_cast<int32_t>(h));
    ImageryPutI32(out, 4, static_cast<int32_t>(n));
    int32_t offset = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const SatelliteReplyItem& item = items[i];
        // A positive size only says that there are bytes, and their real number is written; zero
        // or a negative value goes out as it is, with offset -1 and no bytes.
        const int32_t size = item.size > 0 ? static_cast<int32_t>(item.bytes.size()) : item.size;
        ImageryPutI32(out, 8 + 8 * i, size > 0 ? offset : -1);
        ImageryPutI32(out, 12 + 8 * i, size);
        if (size > 0) {
            out.insert(out.end(), item.bytes.begin(), item.bytes.end());
            offset += size;
        }
    }
    return out;
}

// Builds a regular reply, then overwrites one field and leaves the rest. extra matters for
// CountAboveRequest alone; damage to a table entry needs at least one item, otherwise the reply
// stays as built.
ImageryBytes DamagedSatelliteReply(const std::vector<SatelliteReplyItem>& items, SatelliteDamage damage, int extra) {
    ImageryBytes out = EncodeSatelliteReply(items);
    const int32_t n = static_cast<int32_t>(items.size());
    switch (damage) {
        case SatelliteDamage::CountAboveRequest:
            ImageryPutI32(out, 4, n + extra);
            break;
        case SatelliteDamage::NegativeCount:
            ImageryPutI32(out, 4, -1);
            break;
        case SatelliteDamage::OffsetInsideTable:
            // 8 is where the table begins, so the picture bytes seem to start within it.
            ImageryPutI32(out, 0, 8);
            break;
        case SatelliteDamage::OffsetPastEnd:
            // Offsets count from the table's end, so the whole reply's length lands beyond the
            // last byte.
            if (n > 0) ImageryPutI32(out, 8, static_cast<int32_t>(out.size()));
            break;
        case SatelliteDamage::SizePast2GB:
            // Still positive as a signed 32-bit number, but only 15 below its maximum, so adding
            // 16 or more overflows.
            if (n > 0) ImageryPutI32(out, 12, 0x7FFFFFF0);
            break;
        case SatelliteDamage::NegativeOffset:
            // Differs from the -1 that marks an item without bytes.
            if (n > 0) ImageryPutI32(out, 8, -16);
            break;
    }
    return out;
}

}  // namespace tamor_datagen
