/*
 * Exercises CRPDeque through its public calls: geometry checks in Init, pushing and popping at the
 * back, removal by index, and the two ways of emptying it. The tests use tiny geometries so that a
 * few pushes cross block borders and reach the capacity. GetAllocatedBlockCount makes visible when
 * a block is taken or given back, which the element values alone would not show. Elements are
 * mostly unsigned ints, with a record and a pointer type at the end.
 */
#include "engine/guidance/util/RPDeque.h"

#include <gtest/gtest.h>

namespace navi {
namespace {

// Without a block table every call must fail softly: size 0, null pointers, nothing popped. The
// oversized geometry asks for 2^20 * 2^12 = 2^32 elements, which would wrap to 0 in 32 bits.
TEST(RPDequeTest, RefusesUseBeforeInitAndBadGeometry) {
    CRPDeque<unsigned int> d;
    EXPECT_EQ(d.GetSize(), 0);
    EXPECT_EQ(d.PushBack(1u), nullptr);
    EXPECT_EQ(d[0], nullptr);
    EXPECT_EQ(d.PopBack(nullptr), 0);

    EXPECT_EQ(d.Init(0, 5, __FILE__, __LINE__), 3);
    EXPECT_EQ(d.Init(16, 0, __FILE__, __LINE__), 3);
    EXPECT_EQ(d.Init(16, 5, nullptr, __LINE__), 3);
    EXPECT_EQ(d.Init(16, 5, __FILE__, 0), 3);
    // A geometry whose sizes overflow an int is refused rather than wrapped.
    EXPECT_EQ(d.Init(1 << 20, 1 << 12, __FILE__, __LINE__), 3);
    // The refused Init calls have left the deque without a table, so pushing still fails.
    EXPECT_EQ(d.PushBack(1u), nullptr);
}

TEST(RPDequeTest, FixedCapacityAllocatesAndFreesBlocksAsTheBackMoves) {
    CRPDeque<unsigned int> d;
    ASSERT_EQ(d.Init(2, 2, __FILE__, __LINE__), 1);
    // Init allocates just the table; blocks come with the first push into them.
    EXPECT_EQ(d.GetAllocatedBlockCount(), 0);

    unsigned int* first = d.PushBack(10u);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(d.PushBack(11u), nullptr);
    EXPECT_EQ(d.GetAllocatedBlockCount(), 1);
    // The third element does not fit the first block of two, so the second block is allocated.
    ASSERT_NE(d.PushBack(12u), nullptr);
    EXPECT_EQ(d.GetAllocatedBlockCount(), 2);
    ASSERT_NE(d.PushBack(13u), nullptr);
    EXPECT_EQ(d.GetSize(), 4);
    // Full: nothing is overwritten and nothing grows.
    EXPECT_EQ(d.PushBack(14u), nullptr);
    EXPECT_EQ(d.GetSize(), 4);
    // Stored elements never move.
    EXPECT_EQ(d[0], first);

    for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(*d[i], 10u + i);
    EXPECT_EQ(d[4], nullptr);

    unsigned int out = 0;
    ASSERT_EQ(d.PopBack(&out), 1);
    EXPECT_EQ(out, 13u);
    // 13 was in slot 1 of the second block, and 12 still occupies slot 0, so the block stays.
    EXPECT_EQ(d.GetAllocatedBlockCount(), 2);
    ASSERT_EQ(d.PopBack(&out), 1);
    EXPECT_EQ(out, 12u);
    // Back to two elements: the second block is gone.
    EXPECT_EQ(d.GetAllocatedBlockCount(), 1);
    EXPECT_EQ(d.GetSize(), 2);

    // A null argument drops the element (11) without copying it out.
    ASSERT_EQ(d.PopBack(nullptr), 1);
    ASSERT_EQ(d.PopBack(&out), 1);
    EXPECT_EQ(out, 10u);
    EXPECT_EQ(d.GetSize(), 0);
    EXPECT_EQ(d.PopBack(&out), 0);

    // Refilling after emptying starts again at the front.
    ASSERT_NE(d.PushBack(20u), nullptr);
    EXPECT_EQ(*d[0], 20u);

    d.Clear();
    EXPECT_EQ(d.GetSize(), 0);
    EXPECT_EQ(d.GetAllocatedBlockCount(), 0);
    // Clear keeps the table, so pushing works again without another Init and allocates its block
    // anew.
    ASSERT_NE(d.PushBack(21u), nullptr);
    EXPECT_EQ(d.GetSize(), 1);
}

TEST(RPDequeTest, ReinitDiscardsContents) {
    CRPDeque<unsigned int> d;
    ASSERT_EQ(d.Init(4, 4, __FILE__, __LINE__), 1);
    // Nine elements in blocks of four occupy three blocks, more than the one block of the next
    // geometry. Init has to free them by the old block count before it takes the new one.
    for (unsigned i = 0; i < 9; ++i) d.PushBack(i);
    ASSERT_EQ(d.Init(3, 1, __FILE__, __LINE__), 1);
    EXPECT_EQ(d.GetSize(), 0);
    EXPECT_EQ(d.GetAllocatedBlockCount(), 0);
    for (unsigned i = 0; i < 3; ++i) EXPECT_NE(d.PushBack(i), nullptr);
    EXPECT_EQ(d.PushBack(3u), nullptr);
}

// The five elements fill blocks of two as 2 + 2 + 1. Removing one moves the back from the third
// block into the last slot of the second.
TEST(RPDequeTest, RemoveShiftsLaterElementsAndKeepsBlocks) {
    CRPDeque<unsigned int> d;
    ASSERT_EQ(d.Init(2, 3, __FILE__, __LINE__), 1);
    ASSERT_NE(d.PushBack(7u), nullptr);
    EXPECT_EQ(d.Remove(0), 1);
    EXPECT_EQ(d.GetSize(), 0);

    for (unsigned i = 0; i < 5; ++i) d.PushBack(i);
    EXPECT_EQ(d.Remove(-1), 0);
    // Index 5 equals the size, so it is the first one refused.
    EXPECT_EQ(d.Remove(5), 0);

    ASSERT_EQ(d.Remove(1), 1);
    ASSERT_EQ(d.GetSize(), 4);
    const unsigned expected[] = {0, 2, 3, 4};
    for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(*d[i], expected[i]);
    // Unlike PopBack, Remove leaves the block the back stepped out of.
    EXPECT_EQ(d.GetAllocatedBlockCount(), 3);

    // The back enters the third block again and finds it still allocated.
    ASSERT_NE(d.PushBack(5u), nullptr);
    // Index 4 is the last element, so nothing is shifted and only the back steps.
    ASSERT_EQ(d.Remove(4), 1);
    EXPECT_EQ(d.GetSize(), 4);
    EXPECT_EQ(d.GetAllocatedBlockCount(), 3);
}

// The front is at block 0, slot 0, so index 5 is 1 * 3 + 2 and index 6 is 2 * 3 + 0. Index 7 is
// refused although the capacity is 12, because only seven elements are stored.
TEST(RPDequeTest, IndexToBlockAndSlot) {
    CRPDeque<unsigned int> d;
    ASSERT_EQ(d.Init(3, 4, __FILE__, __LINE__), 1);
    for (unsigned i = 0; i < 7; ++i) d.PushBack(i);
    int block = -1;
    int slot = -1;
    ASSERT_EQ(d.Deque1DimensionIdxTo2DimensionPos(5, &block, &slot), 1);
    EXPECT_EQ(block, 1);
    EXPECT_EQ(slot, 2);
    ASSERT_EQ(d.Deque1DimensionIdxTo2DimensionPos(6, &block, &slot), 1);
    EXPECT_EQ(block, 2);
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(d.Deque1DimensionIdxTo2DimensionPos(7, &block, &slot), 0);
    EXPECT_EQ(d.Deque1DimensionIdxTo2DimensionPos(-1, &block, &slot), 0);
    EXPECT_EQ(d.Deque1DimensionIdxTo2DimensionPos(0, nullptr, &slot), 0);
}

// Ref takes a shift for block sizes that are powers of two and a division
// for the rest; both must name the same element operator[] does.
TEST(RPDequeTest, RefNamesTheElementIndexingDoes) {
    // Sizes 1, 4 and 16 use shifts of 0, 2 and 4; size 3 takes the division.
    for (int blockSize : {1, 3, 4, 16}) {
        CRPDeque<unsigned int> d;
        ASSERT_EQ(d.Init(blockSize, 5, __FILE__, __LINE__), 1);
        const unsigned n = static_cast<unsigned>(blockSize * 5);
        for (unsigned i = 0; i < n; ++i) ASSERT_NE(d.PushBack(100 + i), nullptr);
        for (unsigned i = 0; i < n; ++i) {
            EXPECT_EQ(&d.Ref(i), d[i]) << blockSize << " " << i;
            EXPECT_EQ(d.Ref(i), 100 + i);
        }
        d.Ref(2 % n) = 7;
        EXPECT_EQ(*d[2 % n], 7u);
    }
}

// Empty drops the elements but keeps the blocks, which refilling reuses.
TEST(RPDequeTest, EmptyKeepsBlocksForRefilling) {
    CRPDeque<unsigned int> d;
    ASSERT_EQ(d.Init(2, 3, __FILE__, __LINE__), 1);
    for (unsigned i = 0; i < 5; ++i) ASSERT_NE(d.PushBack(i), nullptr);
    EXPECT_EQ(d.GetAllocatedBlockCount(), 3);
    d.Empty();
    EXPECT_EQ(d.GetSize(), 0);
    // The first block still holds memory, but indexing goes by the size, which is 0.
    EXPECT_EQ(d[0], nullptr);
    EXPECT_EQ(d.GetAllocatedBlockCount(), 3);
    for (unsigned i = 0; i < 6; ++i) ASSERT_NE(d.PushBack(10 + i), nullptr);
    EXPECT_EQ(d.PushBack(99u), nullptr);  // the capacity is as before
    EXPECT_EQ(d.GetAllocatedBlockCount(), 3);
    for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(*d[i], 10 + i);
}

TEST(RPDequeTest, HoldsRecordsAndPointersByValue) {
    struct Rec {
        int a;
        double b;
    };
    CRPDeque<Rec> recs;
    ASSERT_EQ(recs.Init(16, 2, __FILE__, __LINE__), 1);
    Rec* r = recs.PushBack(Rec{3, 4.5});
    ASSERT_NE(r, nullptr);
    // PushBack returns the stored copy, not the argument, so a write through it shows up in later
    // reads.
    r->a = 9;
    EXPECT_EQ((*recs[0]).a, 9);
    EXPECT_EQ((*recs[0]).b, 4.5);

    Rec owned{1, 2};
    CRPDeque<Rec*> ptrs;
    ASSERT_EQ(ptrs.Init(4, 1, __FILE__, __LINE__), 1);
    // The deque copies the pointer alone. The record stays with the caller and is not freed by the
    // deque.
    ptrs.PushBack(&owned);
    Rec* out = nullptr;
    ASSERT_EQ(ptrs.PopBack(&out), 1);
    EXPECT_EQ(out, &owned);
}

}  // namespace
}  // namespace navi
