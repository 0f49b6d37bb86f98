/*
 * Maps a requested level plus a grid cell or a map point to a traffic tile id through one constant
 * table. A point is first reduced to a row and a cell; QVIDMakeTileID then checks the cell and
 * fills the id, so both entries share the same range check and fields.
 */
#include "framework/mapdata/its/QVIDTileTable.h"

namespace _tamor_framework {

namespace {

// The row index is stored in ids as levelClass, so reordering rows changes the ids. Each side
// divides 2^25, which puts the grid's edges on cell edges.
const QVIDTileRow kRows[kQVIDTileRows] = {
    {17, 20, 17, 18, 8192},  {16, 16, 16, 18, 8192},  {15, 15, 15, 18, 16384}, {14, 14, 14, 18, 16384},
    {13, 13, 13, 18, 16384}, {12, 12, 12, 18, 16384}, {11, 11, 11, 18, 16384}, {10, 10, 10, 18, 16384},
    {9, 9, 9, 15, 131072},   {8, 8, 8, 14, 262144},   {7, 7, 7, 13, 524288},   {6, 6, 6, 12, 1048576},
};

}  // namespace

const QVIDTileRow* QVIDTileRowAt(int row) { return row >= 0 && row < kQVIDTileRows ? &kRows[row] : nullptr; }

int QVIDTileRowOf(int level) {
    for (int r = 0; r < kQVIDTileRows; ++r)
        if (level >= kRows[r].lowLevel && level <= kRows[r].highLevel) return r;
    return -1;
}

int QVIDMakeTileID(int tableRow, int requestLevel, int32_t column, int32_t row, CQVDBID* out) {
    const QVIDTileRow* r = QVIDTileRowAt(tableRow);
    if (!r || !out) return 0;
    // With side 8192 there are 8192 cells per axis, numbered -4096 to 4095. The check also keeps
    // column * side within 32 bits.
    const int64_t cells = 2 * kQVIDGridHalf / r->side;
    const int64_t first = -kQVIDGridHalf / r->side;
    if (column < first || column >= first + cells || row < first || row >= first + cells) return 0;
    out->Clear();
    out->kind = QV_KIND_TRAFFIC;
    out->levelClass = static_cast<int8_t>(tableRow);
    out->classLowLevel = static_cast<int8_t>(r->tileLevel);
    out->dataLevel = static_cast<int8_t>(r->coordLevel);
    out->queryLevel = static_cast<int8_t>(requestLevel);
    out->requestLevel = static_cast<int8_t>(requestLevel);
    out->column = column;
    out->row = row;
    const int32_t left = column * r->side, bottom = row * r->side;
    out->bound = _tamor_vi::CVRect(left, bottom + r->side, left + r->side, bottom);
    return 1;
}

int QVIDTileIDAt(int level, int64_t x, int64_t y, CQVDBID* out) {
    const int tableRow = QVIDTileRowOf(level);
    if (tableRow < 0 || x < -kQVIDGridHalf || x >= kQVIDGridHalf || y < -kQVIDGridHalf || y >= kQVIDGridHalf) return 0;
    const int64_t side = kRows[tableRow].side;
    // Floor division from the grid's corner: the half-open cell holding the point.
    const int32_t column = static_cast<int32_t>((x + kQVIDGridHalf) / side - kQVIDGridHalf / side);
    // Adding the half grid first keeps the dividend non-negative, so truncation rounds down: y =
    // -1 with side 16384 gives 2047 - 2048 = -1, not 0.
    const int32_t row = static_cast<int32_t>((y + kQVIDGridHalf) / side - kQVIDGridHalf / side);
    return QVIDMakeTileID(tableRow, level, column, row, out);
}

}  // namespace _tamor_framework
