// Pools: blocks, the bounded free stack, invalid marks and the sweep; lists.
#include "asr/MemPool.h"

#include <gtest/gtest.h>

#include <vector>

namespace easr {
namespace {

// Pools are static and outlive a test, so each test drops them here and the next starts with none.
class PoolTest : public testing::Test {
protected:
    void TearDown() override { MemPool::FreeAll(); }
};

// With capacity 4 the first New makes a block, the next three empty the stack, and the fifth finds
// nothing marked to sweep, so block 2 is made.
TEST_F(PoolTest, FirstNewMakesABlockAndCapacityPlusOneASecond) {
    ASSERT_EQ(MemPool::AddPool(8, 4), 1);
    EXPECT_EQ(MemPool::AddPool(8, 99), 1);  // an existing pool stays as it is
    EXPECT_EQ(MemPool::Capacity(8), 4);
    EXPECT_EQ(MemPool::Blocks(8), 0);
    void* first = MemPool::New(8);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(MemPool::Blocks(8), 1);
    for (int i = 0; i < 3; ++i) MemPool::New(8);
    EXPECT_EQ(MemPool::Blocks(8), 1);
    EXPECT_NE(MemPool::New(8), nullptr);
    EXPECT_EQ(MemPool::Blocks(8), 2);
}

// Ten nodes at capacity 5 come from two blocks. The first five deletes fill the stack, m_currPos
// going from 5 to 0, and the other five are marked, so Available is 5. Of the ten News that
// follow, five empty the stack, the sixth runs the sweep and brings Available to 0, and an
// eleventh needs block 3.
TEST_F(PoolTest, NodesFreedPastAFullStackComeBackByTheSweep) {
    for (int kind = 4; kind <= 12; ++kind) {
        const int cap = 5;
        ASSERT_EQ(MemPool::AddPool(kind, cap), 1) << kind;
        std::vector<void*> nodes;
        for (int i = 0; i < 2 * cap; ++i) nodes.push_back(MemPool::New(kind));
        ASSERT_EQ(MemPool::Blocks(kind), 2) << kind;
        // Nodes as their owners leave them when they give them back.
        for (void* n : nodes) {
            // Past a full stack Delete refuses a node of this kind whose data is null, as it is in
            // a fresh block.
            if (kind == 9) static_cast<DULNODE*>(n)->data = n;
            if (kind == 12) static_cast<ARR_DULNODE*>(n)->slot[0] = nullptr;
        }
        for (void* n : nodes) EXPECT_EQ(MemPool::Delete(n, kind), 0) << kind;
        EXPECT_EQ(MemPool::CurrPos(kind), 0) << kind;
        EXPECT_EQ(MemPool::Available(kind), cap) << kind;
        // A stack's worth from the stack, then a stack's worth from the sweep.
        for (int i = 0; i < 2 * cap; ++i) EXPECT_NE(MemPool::New(kind), nullptr) << kind;
        EXPECT_EQ(MemPool::Blocks(kind), 2) << kind;
        EXPECT_EQ(MemPool::Available(kind), 0) << kind;
        // Now a new block.
        EXPECT_NE(MemPool::New(kind), nullptr);
        EXPECT_EQ(MemPool::Blocks(kind), 3) << kind;
    }
}

// Capacity 1 gives a and b a block each and makes the stack full after one delete, so b meets the
// checks that a passes by.
TEST_F(PoolTest, HeadersComeBackValidAndBusyHeadersAreRefused) {
    ASSERT_EQ(MemPool::AddPool(4, 1), 1);
    auto* a = static_cast<LIST*>(MemPool::New(4));
    auto* b = static_cast<LIST*>(MemPool::New(4));
    EXPECT_EQ(MemPool::Delete(a, 4), 0);  // onto the stack
    b->nNum = 2;
    EXPECT_EQ(MemPool::Delete(b, 4), -2);  // still holds nodes: left alone
    b->nNum = 0;
    EXPECT_EQ(MemPool::Delete(b, 4), 0);
    EXPECT_EQ(b->nNum, -1);
    MemPool::New(4);
    // The stack is empty again and one node is marked, so this New sweeps; it passes over a, whose
    // count is 0, and revives b.
    auto* again = static_cast<LIST*>(MemPool::New(4));
    EXPECT_EQ(again, b);
    EXPECT_EQ(again->nNum, 0);
}

TEST_F(PoolTest, KindWithoutPool) {
    EXPECT_EQ(MemPool::New(3), nullptr);
    int x = 0;
    EXPECT_EQ(MemPool::Delete(&x, 3), -1);
    EXPECT_EQ(MemPool::AddPool(3, 8), 0);
    // The pool is looked up before the node is tested, so null too gives -1 here.
    EXPECT_EQ(MemPool::Delete(nullptr, 3), -1);
}

TEST_F(PoolTest, ListOperations) {
    ASSERT_EQ(MemPool::AddStandardPools(), 1);
    LIST l{}, other{};
    int v[5];
    ASSERT_TRUE(LIST::AddDataInTail(&l, &v[1]));
    // Deleting the only node leaves an empty list.
    EXPECT_TRUE(DeleteNode(&l, l.head));
    EXPECT_EQ(l.head, nullptr);
    EXPECT_EQ(l.tail, nullptr);
    EXPECT_EQ(l.nNum, 0);
    LIST::AddDataInTail(&l, &v[1]);
    LIST::AddDataInTail(&l, &v[2]);
    LIST::AddInHead(&l, &v[0]);
    LIST::AddDataInTail(&other, &v[3]);
    LIST::AddDataInTail(&other, &v[4]);
    LIST::Append(&l, &other);
    EXPECT_EQ(l.nNum, 5);
    std::vector<int*> seen;
    for (LISTNODE* n = l.head; n; n = n->next) seen.push_back(static_cast<int*>(n->data));
    EXPECT_EQ(seen, (std::vector<int*>{&v[0], &v[1], &v[2], &v[3], &v[4]}));
    EXPECT_EQ(l.tail->data, &v[4]);
    // Deleting the tail moves it to the predecessor.
    EXPECT_TRUE(DeleteNode(&l, l.tail));
    EXPECT_EQ(l.tail->data, &v[3]);
    EXPECT_EQ(l.tail->next, nullptr);
    // Holds the same data as the first node; DeleteNode compares node addresses, so it is not
    // found.
    LISTNODE stranger{&v[0], nullptr};
    EXPECT_FALSE(DeleteNode(&l, &stranger));
    // Frees the nodes that came from other as well, so other is not freed. The data are local
    // ints, hence the 0: xfree must not see them.
    LIST::FreeAll(&l, 0);
    EXPECT_EQ(l.nNum, 0);
    EXPECT_EQ(l.head, nullptr);
    // Append onto an empty list takes the other's nodes.
    LIST empty{};
    LIST o2{};
    LIST::AddDataInTail(&o2, &v[2]);
    LIST::Append(&empty, &o2);
    EXPECT_EQ(empty.head->data, &v[2]);
    EXPECT_EQ(empty.nNum, 1);
    LIST::FreeAll(&empty, 0);
    // Data freed with the nodes when asked.
    LIST owned{};
    LIST::AddDataInTail(&owned, Alloc1d(4, 4));
    const long frees = Counters().frees;
    LIST::FreeAll(&owned, 1);
    EXPECT_EQ(Counters().frees, frees + 1);
    DULLIST d{};
    DULLIST::AddDataInTail(&d, &v[0]);
    DULLIST::AddDataInTail(&d, &v[1]);
    EXPECT_EQ(d.count, 2);
    EXPECT_EQ(d.head.next->next->previous, d.head.next);
    DULLIST::FreeAll(&d, 0);
    EXPECT_EQ(d.count, 0);
}

TEST_F(PoolTest, CountedAllocation) {
    // A copy, since Counters returns a reference whose values move with the calls below.
    const AllocCounters before = Counters();
    void* p = Alloc1d(10, 4);
    void** t = Alloc2d(3, 5, 2);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(t, nullptr);
    // One row is 5 columns of 2 bytes.
    EXPECT_EQ(static_cast<uint8_t*>(t[1]) - static_cast<uint8_t*>(t[0]), 10);
    EXPECT_EQ(Counters().alloc1d, before.alloc1d + 1);
    EXPECT_EQ(Counters().alloc2d, before.alloc2d + 1);
    EXPECT_EQ(xfree(p), 0);
    EXPECT_EQ(xfree(nullptr), 1);
    EXPECT_EQ(Free2d(t), 0);
    EXPECT_EQ(Free2d(nullptr), 1);
    void* q = Alloc1d_2(12);
    EXPECT_EQ(*reinterpret_cast<int*>(static_cast<uint8_t*>(q) - sizeof(int)), 12);
    EXPECT_EQ(Free1d_2(q), 1);
    EXPECT_EQ(Free1d_2(nullptr), 0);
}

}  // namespace
}  // namespace easr
