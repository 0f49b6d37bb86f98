/*
 * Checks the table through QVIDTileIDAt: hand-computed points go in and every id field they
 * determine is compared. The cases cover both sides of 0, the grid's corner and its excluded right
 * edge, and the levels just outside 6 to 20.
 */
#include "framework/mapdata/its/QVIDTileTable.h"

#include <gtest/gtest.h>

namespace {

using namespace _tamor_framework;

TEST(TrafficTileTable, TileOfAPointAtEachLevel) {
    struct Case {
        int level;
        int64_t x, y;
        bool found;
        int row, tileLevel, coordLevel;
        // The expected edges follow from the cell: 12804100 / 8192 rounds down to column 1563,
        // whose left edge is 1563 * 8192 = 12804096. At side 16384 the same place falls in column
        // 781, half a tile in.
        int32_t column, tileRow, left, bottom, side;
    } cases[] = {
        // level, point, found, table row, tile level, coordinate level, column, row, left, bottom, side
        {20, 12804100, 4694020, true, 0, 17, 18, 1563, 573, 12804096, 4694016, 8192},
        {16, 12804096, 4694016, true, 1, 16, 18, 1563, 573, 12804096, 4694016, 8192},
        {15, 12804096, 4694016, true, 2, 15, 18, 781, 286, 12795904, 4685824, 16384},
        {10, -1, -1, true, 7, 10, 18, -1, -1, -16384, -16384, 16384},
        {9, 0, 0, true, 8, 9, 15, 0, 0, 0, 0, 131072},
        {6, -33554432, 33554431, true, 11, 6, 12, -32, 31, -33554432, 32505856, 1048576},
        {5, 0, 0, false, 0, 0, 0, 0, 0, 0, 0, 0},
        {21, 0, 0, false, 0, 0, 0, 0, 0, 0, 0, 0},
        {16, 33554432, 0, false, 0, 0, 0, 0, 0, 0, 0, 0},  // the grid's right edge is outside
    };
    for (const Case& c : cases) {
        CQVDBID id;
        ASSERT_EQ(QVIDTileIDAt(c.level, c.x, c.y, &id), c.found ? 1 : 0) << c.level << " " << c.x;
        // A rejected point leaves the id unfilled, so there are no fields to compare.
        if (!c.found) continue;
        EXPECT_EQ(id.kind, QV_KIND_TRAFFIC);
        EXPECT_EQ(id.levelClass, c.row) << c.level;
        EXPECT_EQ(id.classLowLevel, c.tileLevel) << c.level;
        EXPECT_EQ(id.dataLevel, c.coordLevel) << c.level;
        EXPECT_EQ(id.queryLevel, c.level);
        EXPECT_EQ(id.requestLevel, c.level);
        EXPECT_EQ(id.column, c.column) << c.level;
        EXPECT_EQ(id.row, c.tileRow) << c.level;
        EXPECT_EQ(id.bound.left, c.left) << c.level;
        EXPECT_EQ(id.bound.bottom, c.bottom) << c.level;
        EXPECT_EQ(id.bound.right, c.left + c.side) << c.level;
        EXPECT_EQ(id.bound.top, c.bottom + c.side) << c.level;
        // The OR is 0 only when all three versions are 0.
        EXPECT_EQ(id.version | id.subVersion | id.geoVersion, 0);
    }
    // Every requested level 6 to 20 has exactly one row.
    for (int level = 6; level <= 20; ++level) EXPECT_GE(QVIDTileRowOf(level), 0) << level;
    EXPECT_EQ(QVIDTileRowAt(12), nullptr);
}

}  // namespace
