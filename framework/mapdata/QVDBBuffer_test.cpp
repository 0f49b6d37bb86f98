/*
 * Checks how the byte buffer grows, reuses its block and refuses sizes it cannot hold. The tests
 * advance the length by hand, as callers do after writing into the room they were given.
 */
#include "framework/mapdata/QVDBBuffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

using _tamor_framework::CQVDBBuffer;

TEST(QVDBBuffer, AppendingGrowsByWhatIsAskedPlusTheExtraAndKeepsTheUsedBytes) {
    CQVDBBuffer b;
    unsigned char* room = b.GetAppendBuffer(100, 1024);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(b.GetCapacity(), 1124u);
    for (int i = 0; i < 100; ++i) room[i] = static_cast<unsigned char>(i);
    b.length += 100;

    // Fits in what is left: no new block.
    unsigned char* data = b.GetData();
    // 1124 - 100 leaves exactly 1024 bytes, so an exact fit must not reallocate.
    EXPECT_EQ(b.GetAppendBuffer(1024, 1024), data + 100);
    EXPECT_EQ(b.GetCapacity(), 1124u);

    room = b.GetAppendBuffer(2000, 1024);
    ASSERT_NE(room, nullptr);
    // 100 used + 2000 asked + 1024 extra = 3124.
    EXPECT_EQ(b.GetCapacity(), 3124u);
    EXPECT_EQ(room, b.GetData() + 100);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(b.GetData()[i], i);
    EXPECT_EQ(b.GetLength(), 100u);

    EXPECT_EQ(b.GetAppendBuffer(0, 1024), nullptr);
}

TEST(QVDBBuffer, AllocateKeepsALargerBlockAndDropsTheContents) {
    CQVDBBuffer b;
    ASSERT_EQ(b.Allocate(4096), 1);
    unsigned char* block = b.GetData();
    b.length = 10;
    EXPECT_EQ(b.Allocate(100), 1);
    EXPECT_EQ(b.GetData(), block);
    EXPECT_EQ(b.GetCapacity(), 4096u);
    EXPECT_EQ(b.GetLength(), 0u);
    EXPECT_NE(b.Reserve(8192), nullptr);
    EXPECT_EQ(b.GetCapacity(), 8192u);
    b.Release();
    EXPECT_EQ(b.GetData(), nullptr);
    EXPECT_EQ(b.GetCapacity(), 0u);
    EXPECT_EQ(b.GetLength(), 0u);
}

TEST(QVDBBuffer, SizesBeyondWhatTheAllocatorTakesAreRefused) {
    CQVDBBuffer b;
    EXPECT_EQ(b.Allocate(static_cast<unsigned>(INT_MAX) + 1u), 0);
    ASSERT_NE(b.GetAppendBuffer(16, 0), nullptr);
    b.length = 16;
    // length + n + extra past the int range: refused, the buffer unchanged.
    EXPECT_EQ(b.GetAppendBuffer(UINT_MAX - 8, 0), nullptr);
    // 16 + (INT_MAX - 8) + 1024 passes INT_MAX by 1032. The sum has to be made in 64 bits, since
    // the request above would wrap to 7 in 32.
    EXPECT_EQ(b.GetAppendBuffer(static_cast<unsigned>(INT_MAX) - 8, 1024), nullptr);
    EXPECT_EQ(b.GetCapacity(), 16u);
    EXPECT_EQ(b.GetLength(), 16u);
    // A length set past the capacity gets no room outside the block.
    b.length = 17;
    // Capacity minus length would wrap here (16 - 17, unsigned) and look like plenty of room.
    EXPECT_EQ(b.GetAppendBuffer(1, 0), nullptr);
}

}  // namespace
