#pragma once
// The raster both district grid files store their borders in: a first-level
// grid whose cells name a value or a compressed second-level block, whose
// cells name a value directly (a palette index) or through a bit mask over
// a third-level grid.
//
// Second-level block: z (u16), palette b0..b3 (bytes), then a zlib stream of
// z bytes inflating to at most 8 bytes per second-level cell: one entry per
// cell in cell order, a byte below 64 a palette index, a byte of 64 or more
// the start of a mask entry of 8 bytes (4 when b1 and b2 are 0). Mask A is
// bytes 0-3 and B bytes 4-7, both big-endian (B all ones for 4 bytes); the
// third-level cell's bit in both gives b0, in B only b1, in A only b2, in
// neither b3.
#include <cstddef>
#include <cstdint>

namespace _tamor_vi {
class CVFile;
}

namespace navi_engine_search {

// A grid's rectangle, both edges included.
struct SERasterRect {
    int64_t x0, y0, x1, y1;
};

// Third-level grids above this many cells would test the flag bits of A.
constexpr unsigned kRasterThirdLevelMax = 30;
// Second-level blocks above this many cells are taken for damage: their
// entries would not fit a block's 16-bit compressed size anyway.
constexpr uint64_t kRasterSecondLevelMax = 65536;

// A header's fixed-width text (a version) copied into the caller's buffer,
// at most max bytes: 1, or 0 without a buffer.
int SERasterCopyField(const char* field, std::size_t width, char* out, unsigned max);

// The cell of (x, y) in rect cut into columns by rows: 1 with the cell
// number (column + columns * row) and its rectangle (the last column and
// row reach to the rectangle's edge); 0 when the point lies outside or the
// rectangle is narrower or lower than its cells.
int SERasterCell(const SERasterRect& rect, int64_t x, int64_t y, int64_t columns, int64_t rows, unsigned* cell,
                 SERasterRect* cellRect);

// The value of the second-level block at file offset `offset` for the point
// inside the first-level cell `cellRect`: 1 and the palette value, 0 when
// the block cannot be read or inflated, or names no value for the point
// (entries ending before its cell, a palette index above 3, a mask entry
// cut short).
int SEResolveRasterBlock(_tamor_vi::CVFile* file, uint64_t offset, const SERasterRect& cellRect, int64_t x, int64_t y,
                         int64_t columns2, int64_t rows2, int64_t columns3, int64_t rows3, unsigned* value);

}  // namespace navi_engine_search
