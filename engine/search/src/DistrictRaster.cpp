/*
 * Turns a point into a raster value by cutting rectangles into ever smaller cells. SERasterCell
 * does the geometry of one level; SEResolveRasterBlock applies it to the first-level cell's
 * rectangle and, when the entry found there is a mask, again to the second-level rectangle.
 * Nothing is kept between calls, so each look-up that reaches a block reads and inflates it anew.
 */
#include "engine/search/src/DistrictRaster.h"

#include <algorithm>
#include <cstring>

#include "vi/com/datafile/SEUtil.h"

namespace navi_engine_search {

// Copies raw bytes and adds no terminator, so a caller who wants a string needs a zeroed buffer
// longer than max.
int SERasterCopyField(const char* field, std::size_t width, char* out, unsigned max) {
    if (!out) return 0;
    std::memcpy(out, field, width < max ? width : max);
    return 1;
}

int SERasterCell(const SERasterRect& rect, int64_t x, int64_t y, int64_t columns, int64_t rows, unsigned* cell,
                 SERasterRect* cellRect) {
    if (columns <= 0 || rows <= 0) return 0;
    if (x < rect.x0 || x > rect.x1 || y < rect.y0 || y > rect.y1) return 0;
    const int64_t w = (rect.x1 - rect.x0) / columns, h = (rect.y1 - rect.y0) / rows;
    // A side shorter than its cell count gives 0 here and would divide by zero below.
    if (w <= 0 || h <= 0) return 0;
    // The last column absorbs the division's remainder: 0 to 11 in 4 columns gives w = 2, and x =
    // 11 yields 5, clamped to column 3, whose rectangle is 6 to 11.
    const int64_t column = std::min((x - rect.x0) / w, columns - 1);
    const int64_t row = std::min((y - rect.y0) / h, rows - 1);
    if (column + columns * row > 0xFFFFFFFFll) return 0;
    if (cell) *cell = static_cast<unsigned>(column + columns * row);
    if (cellRect) {
        cellRect->x0 = rect.x0 + w * column;
        cellRect->x1 = column == columns - 1 ? rect.x1 : cellRect->x0 + w;
        cellRect->y0 = rect.y0 + h * row;
        cellRect->y1 = row == rows - 1 ? rect.y1 : cellRect->y0 + h;
    }
    return 1;
}

int SEResolveRasterBlock(_tamor_vi::CVFile* file, uint64_t offset, const SERasterRect& cellRect, int64_t x, int64_t y,
                         int64_t columns2, int64_t rows2, int64_t columns3, int64_t rows3, unsigned* value) {
    if (!value) return 0;
    *value = 0;
    if (columns2 <= 0 || rows2 <= 0 ||
        static_cast<uint64_t>(columns2) * static_cast<uint64_t>(rows2) > kRasterSecondLevelMax)
        return 0;
    if (columns3 <= 0 || rows3 <= 0 || columns3 * rows3 > kRasterThirdLevelMax) return 0;
    unsigned cell2 = 0;
    SERasterRect rect2{};
    if (!SERasterCell(cellRect, x, y, columns2, rows2, &cell2, &rect2)) return 0;
    unsigned char head[6];
    if (!SEUtil::ReadAt(file, offset, head, sizeof head)) return 0;
    const uint32_t z = head[0] | (head[1] << 8);
    const unsigned char palette[4] = {head[2], head[3], head[4], head[5]};
    SEBlock<unsigned char> packed, entries;
    const uint32_t cap = static_cast<uint32_t>(8 * columns2 * rows2);
    uint32_t produced = 0;
    if (!z || !packed.Allocate(z) || !SEUtil::ReadAt(file, offset + 6, packed.Data(), z) || !entries.Allocate(cap) ||
        !SEUtil::Inflate(packed.Data(), z, entries.Data(), cap, &produced))
        return 0;
    const uint32_t maskBytes = palette[1] || palette[2] ? 8 : 4;
    // Walk the entries to the point's cell: nothing past what was inflated
    // is looked at.
    uint32_t at = 0;
    // Entries vary in length, so a cell's position is found only by walking: after a palette byte
    // and an 8-byte mask, cell 2 starts at 9.
    for (unsigned c = 0; c < cell2; ++c) {
        if (at >= produced) return 0;
        at += entries[at] < 64 ? 1 : maskBytes;
    }
    if (at >= produced) return 0;
    const unsigned char lead = entries[at];
    if (lead < 64) {
        if (lead > 3) return 0;
        *value = palette[lead];
        return 1;
    }
    if (produced - at < maskBytes) return 0;
    unsigned cell3 = 0;
    if (!SERasterCell(rect2, x, y, columns3, rows3, &cell3, nullptr)) return 0;
    auto bigEndian = [&](uint32_t p) {
        return (static_cast<uint32_t>(entries[p]) << 24) | (static_cast<uint32_t>(entries[p + 1]) << 16) |
               (static_cast<uint32_t>(entries[p + 2]) << 8) | entries[p + 3];
    };
    // A lead byte of 64 or more sets bit 30 or 31 of a, so third-level cells may use only bits 0
    // to 29.
    const uint32_t a = bigEndian(at);
    const uint32_t b = maskBytes == 8 ? bigEndian(at + 4) : 0xFFFFFFFFu;
    // With cell3 = 7 the bit is 0x80; a = 0x40000080 and b = 0 then select palette[2].
    const uint32_t bit = cell3 < 32 ? 1u << cell3 : 0;
    const bool inA = (a & bit) != 0, inB = (b & bit) != 0;
    *value = inA && inB ? palette[0] : inB ? palette[1] : inA ? palette[2] : palette[3];
    return 1;
}

}  // namespace navi_engine_search
