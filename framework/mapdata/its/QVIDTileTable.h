#pragma once
// The traffic kind's tile table: twelve rows of requested levels, each with
// the level of its tiles, the coordinate level of their points and their
// side in map units. The grid covers the square of +-2^25 map units and
// starts at its left and bottom edges. The one place that turns a level and
// a grid cell into a traffic tile id; the tile enumeration and the data
// writers use it too.
#include <cstdint>

#include "framework/mapdata/QVDBID.h"

namespace _tamor_framework {

struct QVIDTileRow {
    int lowLevel;  // requested levels low..high
    int highLevel;
    int tileLevel;
    int coordLevel;  // points are steps of 2^(18 - coordLevel) map units
    int32_t side;    // tile width = height, map units
};

constexpr int kQVIDTileRows = 12;
constexpr int64_t kQVIDGridHalf = int64_t{1} << 25;

// Row r (0 to 11), or null.
const QVIDTileRow* QVIDTileRowAt(int row);
// The first row whose requested levels hold level: its index, or -1 for
// levels outside 6 to 20.
int QVIDTileRowOf(int level);

// The traffic tile id of grid cell (column, row) of a table row, asked at
// requestLevel: kind 16, levelClass = table row, classLowLevel = tile
// level, dataLevel = coordinate level, queryLevel and requestLevel = the
// requested level, bound {left, top, right, bottom} of the cell; versions
// 0. Every edge is a multiple of the side, so column = left / side and
// row = bottom / side exactly (negative west and south of 0). 0 for a bad
// row or a cell outside the grid.
int QVIDMakeTileID(int tableRow, int requestLevel, int32_t column, int32_t row, CQVDBID* out);
// The id of the tile holding map point (x, y) at level: 0 outside the grid
// or for a level without traffic tiles.
int QVIDTileIDAt(int level, int64_t x, int64_t y, CQVDBID* out);

}  // namespace _tamor_framework
