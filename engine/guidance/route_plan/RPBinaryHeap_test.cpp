/*
 * Drives the binary heap with small vertices that record their own slot, and checks that
 * bookkeeping as well as the order of leaving. The callbacks write inHeap and slot into the
 * vertex, so a test can read the heap's layout from its own pool. The fixture owns that pool,
 * checks the heap rules over it, and drains the heap into a comma-separated string of names, which
 * tells vertices with equal keys apart. Two tests build their own heap because they need a
 * different configuration.
 */
#include "engine/guidance/route_plan/RPBinaryHeap.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace navi {
namespace {

// A search vertex as the heap sees it: a key and the slot it keeps.
struct Vertex {
    unsigned int key;
    int inHeap;
    int slot;
    const char* name;
};

unsigned int KeyOf(void* e) { return e ? static_cast<Vertex*>(e)->key : 3; }

int SetSlot(void* e, int inHeap, int slot) {
    if (!e) return 3;
    static_cast<Vertex*>(e)->inHeap = inHeap;
    static_cast<Vertex*>(e)->slot = slot;
    return 1;
}

int GetSlot(void* e, int* slot) {
    if (!e) return 3;
    *slot = static_cast<Vertex*>(e)->slot;
    return 1;
}

// Drops vertices whose key is below the threshold passed as data.
int DropBelow(void* e, void* data) {
    if (!e) return 3;
    return static_cast<Vertex*>(e)->key < *static_cast<unsigned int*>(data) ? 1 : 0;
}

_RP_BinaryHeap_Config_t Config(int blockSize = 4, int blockCount = 8) {
    return _RP_BinaryHeap_Config_t{KeyOf, SetSlot, GetSlot, DropBelow, blockSize, blockCount};
}

class RPBinaryHeapTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(heap.Init(Config(), __FILE__, __LINE__), 1); }

    Vertex* Add(unsigned key, const char* name) {
        pool.push_back(Vertex{key, 0, 0, name});
        return &pool.back();
    }

    // Every element knows its slot, and no child is smaller than its parent.
    void ExpectConsistent() {
        int size = heap.GetSize();
        for (Vertex& v : pool) {
            if (!v.inHeap) continue;
            ASSERT_GE(v.slot, 1) << v.name;
            ASSERT_LT(v.slot, size) << v.name;
            if (v.slot > 1) {
                int parentSlot = v.slot / 2;
                for (Vertex& p : pool) {
                    if (p.inHeap && p.slot == parentSlot) {
                        EXPECT_LE(p.key, v.key) << v.name;
                    }
                }
            }
        }
        // The sentinel takes one slot, so the vertices marked as in the heap must number one less
        // than its size; a lost or doubly stored vertex breaks the count.
        int inHeap = 0;
        for (Vertex& v : pool) inHeap += v.inHeap;
        EXPECT_EQ(inHeap, size - 1);
    }

    std::string PopAll() {
        std::string order;
        Vertex* v = nullptr;
        // Pop nulls its argument when the heap is empty, which the check after the loop relies on.
        while (heap.Pop(v) == 1) {
            EXPECT_EQ(v->inHeap, 0);
            EXPECT_EQ(v->slot, 0);
            if (!order.empty()) order += ",";
            order += v->name;
            ExpectConsistent();
        }
        EXPECT_EQ(v, nullptr);
        return order;
    }

    std::deque<Vertex> pool;  // stable addresses
    CRPBinaryHeap<Vertex*> heap;
};

TEST(RPBinaryHeapConfigTest, RejectsIncompleteConfiguration) {
    CRPBinaryHeap<Vertex*> heap;
    Vertex v{1, 0, 0, "v"};
    EXPECT_EQ(heap.Append(&v), 0);  // no deque yet
    _RP_BinaryHeap_Config_t cfg = Config();
    EXPECT_FALSE(CRPBinaryHeap<Vertex*>::IsConfigValid(nullptr));
    cfg.revise = nullptr;
    EXPECT_EQ(heap.Init(cfg, __FILE__, __LINE__), 3);
    cfg = Config(0, 8);
    EXPECT_EQ(heap.Init(cfg, __FILE__, __LINE__), 3);
    cfg = Config();
    EXPECT_EQ(heap.Init(cfg, nullptr, __LINE__), 3);  // the deque's own check
}

TEST_F(RPBinaryHeapTest, StartsWithTheSentinelOnly) {
    EXPECT_EQ(heap.GetSize(), 1);
    Vertex dummy{};
    // Starts non-null so that the null seen after Pop must have been written by it.
    Vertex* out = &dummy;
    EXPECT_EQ(heap.Pop(out), 0);
    EXPECT_EQ(out, nullptr);
    Vertex* stray = Add(4, "stray");
    EXPECT_EQ(heap.Remove(stray), 0);
    EXPECT_EQ(heap.Modify(stray), 0);
}

// 3b enters slot 4, passes 5 in slot 2 and stops below 3a, since an equal key does not rise past
// its parent.
TEST_F(RPBinaryHeapTest, EqualKeysKeepAppendOrderWhileRising) {
    for (auto [key, name] : {std::pair{5u, "5"}, {3u, "3a"}, {8u, "8"}, {3u, "3b"}}) {
        ASSERT_EQ(heap.Append(Add(key, name)), 1);
        ExpectConsistent();
    }
    EXPECT_EQ(PopAll(), "3a,3b,5,8");
}

// Popping 1 moves 9 to the root over 5a in slot 2 and 5b in slot 3; the tie goes right, so 5b
// leaves before 5a.
TEST_F(RPBinaryHeapTest, SiftDownTakesTheRightChildOnEqualKeys) {
    for (auto [key, name] : {std::pair{1u, "1"}, {5u, "5a"}, {5u, "5b"}, {9u, "9"}}) heap.Append(Add(key, name));
    EXPECT_EQ(PopAll(), "1,5b,5a,9");
}

TEST_F(RPBinaryHeapTest, RemoveFromTheMiddleLetsTheReplacementRise) {
    Vertex* removed = nullptr;
    for (auto [key, name] : {std::pair{1u, "1"}, {10u, "10"}, {2u, "2"}, {11u, "11"}, {12u, "12"}, {3u, "3"}}) {
        Vertex* v = Add(key, name);
        if (key == 11) removed = v;
        heap.Append(v);
    }
    // The slots hold 1, 10, 2, 11, 12, 3. Removing 11 puts the last element, 3, into slot 4 under
    // 10, in a different branch from its old parent 2, so it must sift up rather than down.
    ASSERT_EQ(removed->slot, 4);
    ASSERT_EQ(heap.Remove(removed), 1);
    EXPECT_EQ(removed->inHeap, 0);
    ExpectConsistent();
    // The former last element (3) moved up past 10.
    EXPECT_EQ(pool[5].slot, 2);
    EXPECT_EQ(PopAll(), "1,2,3,10,12");
}

TEST_F(RPBinaryHeapTest, RemoveOfTheLastSlotAndModifyAfterLoweringAKey) {
    for (auto [key, name] : {std::pair{4u, "4"}, {6u, "6"}, {7u, "7"}, {9u, "9"}}) heap.Append(Add(key, name));
    Vertex& last = pool[3];
    ASSERT_EQ(last.slot, heap.GetSize() - 1);
    ASSERT_EQ(heap.Remove(&last), 1);
    ExpectConsistent();

    Vertex& seven = pool[2];
    // The key may change in place because Modify finds the element by its stored slot; it then
    // leaves and is appended again, rising from slot 3 past 4 to the root. Its name stays "7".
    seven.key = 1;
    ASSERT_EQ(heap.Modify(&seven), 1);
    EXPECT_EQ(seven.slot, 1);
    ExpectConsistent();
    EXPECT_EQ(PopAll(), "7,4,6");
}

TEST_F(RPBinaryHeapTest, ReviseDropsSelectedElementsAndRebuilds) {
    const unsigned keys[] = {9, 2, 7, 4, 1, 8};
    const char* names[] = {"9", "2", "7", "4", "1", "8"};
    for (int i = 0; i < 6; ++i) heap.Append(Add(keys[i], names[i]));
    // Null data is refused before any element is visited, so the six stay in the heap.
    EXPECT_EQ(heap.Revise(nullptr), 0);

    unsigned threshold = 5;
    ASSERT_EQ(heap.Revise(&threshold), 1);
    for (Vertex& v : pool) EXPECT_EQ(v.inHeap, v.key >= 5 ? 1 : 0) << v.name;
    ExpectConsistent();

    threshold = 100;
    ASSERT_EQ(heap.Revise(&threshold), 1);
    EXPECT_EQ(heap.GetSize(), 1);
    for (Vertex& v : pool) {
        EXPECT_EQ(v.inHeap, 0);
        EXPECT_EQ(v.slot, 0);
    }
    // Still usable afterwards.
    heap.Append(Add(3, "3"));
    EXPECT_EQ(PopAll(), "3");
}

TEST(RPBinaryHeapCapacityTest, AppendFailsWhenTheDequeIsFull) {
    CRPBinaryHeap<Vertex*> heap;
    ASSERT_EQ(heap.Init(Config(2, 2), __FILE__, __LINE__), 1);  // sentinel + 3 elements
    Vertex v[4] = {{4, 0, 0, "a"}, {3, 0, 0, "b"}, {2, 0, 0, "c"}, {1, 0, 0, "d"}};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(heap.Append(&v[i]), 1);
    EXPECT_EQ(heap.Append(&v[3]), 0);
    // A refused Append returns before it reports a slot, so the vertex stays unmarked.
    EXPECT_EQ(v[3].inHeap, 0);
    Vertex* out = nullptr;
    ASSERT_EQ(heap.Pop(out), 1);
    EXPECT_EQ(out, &v[2]);
}

}  // namespace
}  // namespace navi
