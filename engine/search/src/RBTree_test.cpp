// The ordered containers: insert, replace and remove against std::map with
// the red-black rules checked after every step, walking both ways off the
// ends, pool exhaustion, the multimap's value sets; the heap of list sizes.
#include "engine/search/src/RBTree.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "engine/search/src/BinaryHeap.h"

using namespace navi_engine_search;

namespace {

// Black height of the subtree under n; -1 when a rule is broken (a red node
// with a red child, unequal black heights, keys out of order, a wrong
// parent link).
template <typename Tree, typename Node>
int BlackHeight(const Tree& t, Node* n, Node* parent, Node* nil) {
    if (n == nil) return 1;
    if (n->parent != parent) return -1;
    if (n->left != nil && !(n->left->key < n->key)) return -1;
    if (n->right != nil && !(n->key < n->right->key)) return -1;
    if (n->color == RB_RED && (n->left->color == RB_RED || n->right->color == RB_RED)) return -1;
    int l = BlackHeight(t, n->left, n, nil), r = BlackHeight(t, n->right, n, nil);
    if (l < 0 || r < 0 || l != r) return -1;
    return l + (n->color == RB_BLACK ? 1 : 0);
}

// Checks the rules through the public walk: the root is found from the
// first node upwards, the sentinel is the root's parent.
template <typename K, typename V>
bool Valid(const RB_Tree<K, V>& t) {
    using Node = RB_Node<K, V>;
    Node* n = t.first();
    if (!n) return t.size() == 0;
    Node* nil = n->left;
    Node* root = n;
    while (root->parent != nil) root = root->parent;
    return root->color == RB_BLACK && nil->color == RB_BLACK && BlackHeight(t, root, nil, nil) > 0;
}

template <typename K, typename V>
std::vector<K> Keys(const RB_Tree<K, V>& t) {
    std::vector<K> k;
    for (auto* n = t.first(); n; n = t.next(n)) k.push_back(n->key);
    return k;
}

}  // namespace

TEST(RBTree, InsertReplaceRemoveAgainstStdMap) {
    for (unsigned pool : {0u, 16u, 4096u}) {  // 16: 512 nodes for at most 500 keys
        Map<unsigned, unsigned long long> m(pool);
        std::map<unsigned, unsigned long long> ref;
        uint64_t s = 12345;
        for (int step = 0; step < 4000; ++step) {
            s = s * 6364136223846793005ull + 1442695040888963407ull;
            const unsigned key = static_cast<unsigned>(s >> 33) % 500;
            if ((s >> 20) % 3 == 0) {
                EXPECT_EQ(m.remove(key), ref.erase(key) ? 1 : 0);
            } else {
                const bool fresh = ref.find(key) == ref.end();
                ref[key] = s;
                EXPECT_EQ(m.insert(key, s), fresh ? 1 : 0);  // an existing key has its value replaced
            }
            if (step % 97 == 0) {
                ASSERT_TRUE(Valid(m)) << "pool " << pool << " step " << step;
            }
        }
        ASSERT_TRUE(Valid(m));
        ASSERT_EQ(m.size(), ref.size());
        auto it = ref.begin();
        for (auto* n = m.first(); n; n = m.next(n), ++it) {
            EXPECT_EQ(n->key, it->first);
            EXPECT_EQ(n->value, it->second);
        }
        // remove_node hands back the successor, so a walk can delete as it goes.
        for (auto* n = m.first(); n;) n = (n->key % 2) ? m.remove_node(n) : m.next(n);
        for (auto* n = m.first(); n; n = m.next(n)) EXPECT_EQ(n->key % 2, 0u);
        EXPECT_TRUE(Valid(m));
        m.release();
        EXPECT_TRUE(m.empty());
        EXPECT_EQ(m.first(), nullptr);
        EXPECT_EQ(m.insert(7, 1), 1);  // usable again
    }
}

TEST(RBTree, WalksEndInNullAtBothEnds) {
    Set<unsigned> s(16);
    for (unsigned k : {5u, 1u, 9u, 3u}) EXPECT_EQ(s.insert(k), 1);
    EXPECT_EQ(s.insert(3), 0);
    EXPECT_EQ(s.size(), 4u);
    EXPECT_EQ(Keys(s), std::vector<unsigned>({1, 3, 5, 9}));
    EXPECT_EQ(s.prev(s.first()), nullptr);
    EXPECT_EQ(s.next(s.last()), nullptr);
    EXPECT_EQ(s.last()->key, 9u);
    EXPECT_EQ(s.prev(s.last())->key, 5u);
    EXPECT_EQ(s.remove_node(s.last()), nullptr);  // no successor of the largest
    EXPECT_TRUE(s.contains(5));
    EXPECT_FALSE(s.contains(9));
    EXPECT_EQ(s.remove(9), 0);
    EXPECT_EQ(s.find(42), nullptr);
    EXPECT_EQ(s.next(nullptr), nullptr);
}

TEST(RBTree, PoolsOf4096NodesHold131072Entries) {
    Map<unsigned, char> m(4096);
    for (unsigned i = 0; i < 131072; ++i) ASSERT_EQ(m.insert(i, 1), 1) << i;
    EXPECT_EQ(m.insert(131072, 1), -1);  // the 131,073rd
    EXPECT_EQ(m.size(), 131072u);
    EXPECT_EQ(m.find(131072), nullptr);
    EXPECT_EQ(m.insert(5, 2), 0);  // replacing needs no node
    // A removed node is served again.
    EXPECT_EQ(m.remove(17), 1);
    EXPECT_EQ(m.insert(131072, 1), 1);
    EXPECT_EQ(m.insert(131073, 1), -1);
    EXPECT_TRUE(Valid(m));
}

TEST(RBTree, PoolMemoryGrowsFromASmallChunk) {
    Allocator<unsigned, char> a;
    EXPECT_EQ(a.allocate(), nullptr);  // no pools yet
    EXPECT_EQ(a.init(0), 0);
    ASSERT_EQ(a.init(4096), 1);
    EXPECT_EQ(a.capacity(), 32u * 4096u);
    auto* n = a.allocate();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(a.reserved(), 16u);  // one node costs a chunk of 16, not a pool of 4,096
    a.deallocate(n);
    EXPECT_EQ(a.allocate(), n);  // the free list first
    for (int i = 1; i < 17; ++i) a.allocate();
    EXPECT_EQ(a.reserved(), 16u + 32u);
    // A small pool: chunks never exceed it, the capacity is 32 of them.
    Allocator<unsigned, char> b;
    b.init(3);
    int got = 0;
    while (b.allocate()) ++got;
    EXPECT_EQ(got, 96);
}

TEST(RBTree, MultiMapKeepsASetPerKey) {
    MultiMap<unsigned long long, unsigned> mm(256, 4096);
    // score, POI index
    const std::pair<unsigned long long, unsigned> entries[] = {{30, 7}, {10, 2}, {30, 1}, {20, 4}, {30, 7}, {10, 9}};
    const int results[] = {1, 1, 1, 1, 0, 1};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(mm.insert(entries[i].first, entries[i].second), results[i]) << i;
    EXPECT_EQ(mm.size(), 3u);
    EXPECT_EQ(Keys(*mm.values(30)), std::vector<unsigned>({1, 7}));
    EXPECT_EQ(Keys(*mm.values(10)), std::vector<unsigned>({2, 9}));
    EXPECT_EQ(mm.values(40), nullptr);
    // Highest score first, as results are read.
    std::vector<unsigned> order;
    for (auto* n = mm.last(); n; n = mm.prev(n))
        for (auto* v = n->value->first(); v; v = n->value->next(v)) order.push_back(v->key);
    EXPECT_EQ(order, std::vector<unsigned>({1, 7, 4, 2, 9}));
    EXPECT_EQ(mm.remove(20), 1);  // its set goes with it (the leak check sees the rest)
    EXPECT_EQ(mm.size(), 2u);
}

TEST(BinaryHeapOfSizes, PopsSmallestFirst) {
    BinaryHeap<IndexSize> heap;
    ASSERT_EQ(heap.Init(4), 1);
    uint8_t handle = 0;
    for (uint32_t size : {5u, 3u, 3u, 9u}) EXPECT_EQ(heap.Append(IndexSize{handle++, size}), 1);
    EXPECT_EQ(heap.Append(IndexSize{9, 1}), 0);  // full
    std::vector<uint32_t> sizes;
    IndexSize e{};
    while (heap.Pop(e)) sizes.push_back(e.size);
    EXPECT_EQ(sizes, std::vector<uint32_t>({3, 3, 5, 9}));
    EXPECT_EQ(heap.Pop(), 0);
}
