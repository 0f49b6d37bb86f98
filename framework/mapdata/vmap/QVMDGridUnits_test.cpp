#include "framework/mapdata/vmap/QVMDGridUnits.h"

#include <gtest/gtest.h>

#include <thread>

#include "framework/mapdata/vmap/QVMDCache.h"
#include "framework/mapdata/vmap/QVMDIdxObj.h"

namespace {

using _tamor_framework::CQVDBID;
using _tamor_framework::CQVMDCache;
using _tamor_framework::CQVMDIdxBlock;
using _tamor_framework::EnumerateGridUnits;
using _tamor_vi::CVRect;
using Ids = _tamor_vi::CVArray<CQVDBID, const CQVDBID&>;

const CVRect kSquare(-33554432, 33554432, 33554432, -33554432);

TEST(EnumerateGridUnits, FindsTheUnitOfAPointOnTheWorldGrid) {
    struct Row {
        int counts[8];
        int index[4];
        int side;
    };
    const Row rows[] = {{{128, 128, 8, 8, 8, 8, 8, 8}, {9432, 13, 45, 6}, 1024},
                        {{16, 16, 8, 8, 8, 8, 8, 8}, {155, 8, 13, 45}, 8192}};
    const int x = 12958162, y = 4825907;
    for (const Row& row : rows) {
        Ids out;
        ASSERT_EQ(EnumerateGridUnits(CVRect(x, y + 1, x + 1, y), kSquare, row.counts, CQVDBID(), out), 1);
        ASSERT_EQ(out.GetSize(), 1);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[0].unitIndex[i], row.index[i]) << i;
        const CVRect& b = out[0].bound;
        EXPECT_EQ(b.right - b.left, row.side);
        EXPECT_EQ(b.top - b.bottom, row.side);
        EXPECT_TRUE(b.left <= x && x < b.right && b.bottom <= y && y < b.top);
    }
    Ids out;
    EnumerateGridUnits(CVRect(x, y + 1, x + 1, y), kSquare, rows[0].counts, CQVDBID(), out);
    EXPECT_EQ(out[0].bound, CVRect(12957696, 4826112, 12958720, 4825088));
}

TEST(EnumerateGridUnits, EdgesLimitsAndBadGrids) {
    const int counts[8] = {2, 2, 2, 2, 2, 2, 2, 2};  // unit side 1 of a 16 x 16 extent
    const CVRect extent(0, 16, 16, 0);
    Ids out;
    // a rectangle starting at the extent's right edge touches it but holds no cell
    EXPECT_EQ(EnumerateGridUnits(CVRect(16, 10, 20, 5), extent, counts, CQVDBID(), out), 0);
    EXPECT_EQ(out.GetSize(), 0);
    // one straddling the east edge is cut there
    ASSERT_EQ(EnumerateGridUnits(CVRect(14, 1, 40, 0), extent, counts, CQVDBID(), out), 1);
    EXPECT_EQ(out.GetSize(), 2);
    EXPECT_EQ(out[1].bound, CVRect(15, 1, 16, 0));
    // bottom row first, west to east; numbers within the parent cell
    ASSERT_EQ(EnumerateGridUnits(CVRect(0, 16, 16, 0), extent, counts, CQVDBID(), out), 1);
    ASSERT_EQ(out.GetSize(), 256);
    EXPECT_EQ(out[1].unitIndex[3], 1);
    EXPECT_EQ(out[16].unitIndex[3], 2);
    EXPECT_EQ(out[255].unitIndex[0], 3);
    EXPECT_EQ(out[255].unitIndex[3], 3);
    // disjoint, empty, and grids that leave no cell
    EXPECT_EQ(EnumerateGridUnits(CVRect(20, 10, 30, 5), extent, counts, CQVDBID(), out), 0);
    EXPECT_EQ(EnumerateGridUnits(CVRect(3, 5, 3, 1), extent, counts, CQVDBID(), out), 0);
    const int zero[8] = {2, 0, 2, 2, 2, 2, 2, 2};
    EXPECT_EQ(EnumerateGridUnits(extent, extent, zero, CQVDBID(), out), 0);
    const int tooFine[8] = {32, 2, 2, 2, 2, 2, 2, 2};
    EXPECT_EQ(EnumerateGridUnits(extent, extent, tooFine, CQVDBID(), out), 0);
}

TEST(EnumerateGridUnits, StopsAt500) {
    const int counts[8] = {128, 128, 8, 8, 8, 8, 8, 8};
    CQVDBID tmpl;
    tmpl.kind = 1;
    tmpl.queryLevel = 17;
    Ids out;
    ASSERT_EQ(EnumerateGridUnits(CVRect(0, 30 * 1024, 30 * 1024, 0), kSquare, counts, tmpl, out), 1);
    ASSERT_EQ(out.GetSize(), 500);
    EXPECT_EQ(out[499].kind, 1);
    EXPECT_EQ(out[499].queryLevel, 17);
    // the 500th is the 20th cell of the 17th row; the 501st is not produced
    EXPECT_EQ(out[499].bound.left, 19 * 1024);
    EXPECT_EQ(out[499].bound.bottom, 16 * 1024);
}

CQVDBID Key(int n) {
    CQVDBID id;
    id.unitIndex[0] = n;
    return id;
}

TEST(QVMDCache, KeepsTheNewestAndFindProtects) {
    CQVMDCache cache;
    CQVMDIdxBlock refused;                      // a failed Add leaves the object with the caller
    EXPECT_EQ(cache.Add(Key(0), &refused), 0);  // no limit yet
    ASSERT_EQ(cache.SetLimit(16), 1);
    EXPECT_EQ(cache.Add(Key(0), nullptr), 0);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(cache.Add(Key(i), new CQVMDIdxBlock), 1);
    _tamor_framework::CQVDBBase* first = cache.Find(Key(0));
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(cache.Add(Key(16), new CQVMDIdxBlock), 1);
    EXPECT_EQ(cache.GetSize(), 16);
    EXPECT_EQ(cache.Find(Key(0)), first);    // found last, so kept
    EXPECT_EQ(cache.Find(Key(1)), nullptr);  // the oldest went
    EXPECT_NE(cache.Find(Key(16)), nullptr);
    cache.Clear();
    EXPECT_EQ(cache.GetSize(), 0);
}

TEST(QVMDCache, ClearFromAnotherThreadWaitsForTheUser) {
    CQVMDCache cache;
    cache.SetLimit(4);
    ASSERT_EQ(cache.Add(Key(1), new CQVMDIdxBlock), 1);
    std::thread other([&] { cache.Clear(); });
    other.join();
    EXPECT_EQ(cache.GetSize(), 1);  // still there for a query under way
    EXPECT_EQ(cache.Find(Key(1)), nullptr);
    EXPECT_EQ(cache.GetSize(), 0);
}

}  // namespace
