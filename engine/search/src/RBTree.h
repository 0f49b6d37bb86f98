#pragma once
// The ordered containers of the offline search: a red-black tree with an
// optional pooled node allocator, and a set, a map and a multimap over it.
// They keep candidates sorted by POI index while the match strategies run
// and by score when results are read. Keys and values are plain values
// (numbers, pointers); all memory comes from the engine allocator.
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "vi/vos/vsi/VMem.h"

namespace navi_engine_search {

enum RB_Color : unsigned char { RB_RED = 0, RB_BLACK = 1 };

template <typename K, typename V>
struct RB_Node {
    RB_Color color;
    RB_Node* right;
    RB_Node* left;
    RB_Node* parent;
    K key;
    V value;
};

// Hands out tree nodes from pools of N nodes, at most 32 pools, so that a
// tree of many candidates costs a few allocations instead of one per node.
// The memory of the pools is taken in chunks that double from 16 nodes up
// to N: a tree that stays small (a set of one POI) holds a small chunk, not
// a whole pool, while the capacity stays 32 N nodes. Returned nodes are kept
// on a free list and served first; chunks are freed only by release().
template <typename K, typename V>
class Allocator {
public:
    using Node = RB_Node<K, V>;
    static constexpr unsigned kMaxPools = 32;
    static constexpr unsigned kFirstChunk = 16;

    Allocator() = default;
    ~Allocator() { release(); }
    Allocator(const Allocator&) = delete;
    Allocator& operator=(const Allocator&) = delete;

    // Pools of n nodes; 0 for n = 0. Releases what was held before.
    int init(unsigned n) {
        release();
        if (n == 0) return 0;
        poolSize_ = n;
        capacity_ = static_cast<uint64_t>(n) * kMaxPools;
        return 1;
    }

    // A node (its fields undefined), or null when the capacity is used up,
    // the allocator has no pools or memory is out.
    Node* allocate() {
        if (free_) {
            Node* n = free_;
            free_ = n->right;
            return n;
        }
        if (next_ == end_ && !OpenChunk()) return nullptr;
        return next_++;
    }

    void deallocate(Node* node) {
        if (!node) return;
        node->right = free_;
        free_ = node;
    }

    // Frees every chunk: every node handed out is gone.
    void release() {
        while (chunks_) {
            void* prev = *static_cast<void**>(chunks_);
            _tamor_vi::CVMem::Deallocate(chunks_);
            chunks_ = prev;
        }
        poolSize_ = 0;
        capacity_ = taken_ = 0;
        chunkCount_ = 0;
        next_ = end_ = free_ = nullptr;
    }

    unsigned poolSize() const { return poolSize_; }
    uint64_t capacity() const { return capacity_; }
    // Nodes the chunks taken so far hold (handed out or not).
    uint64_t reserved() const { return taken_; }

private:
    // Room for the chain pointer in front of the nodes, keeping them aligned.
    static constexpr std::size_t kHeader = alignof(std::max_align_t) > sizeof(void*) ? alignof(std::max_align_t)
                                                                                     : sizeof(void*);

    bool OpenChunk() {
        if (taken_ >= capacity_) return false;
        uint64_t want = chunkCount_ < 32 ? static_cast<uint64_t>(kFirstChunk) << chunkCount_ : poolSize_;
        if (want > poolSize_) want = poolSize_;
        if (want > capacity_ - taken_) want = capacity_ - taken_;
        const uint64_t maxNodes = (0x7fffffffull - kHeader) / sizeof(Node);
        if (want > maxNodes) want = maxNodes;
        void* block = _tamor_vi::CVMem::Allocate(static_cast<int>(kHeader + want * sizeof(Node)), __FILE__, __LINE__);
        if (!block) return false;
        *static_cast<void**>(block) = chunks_;
        chunks_ = block;
        ++chunkCount_;
        taken_ += want;
        next_ = reinterpret_cast<Node*>(static_cast<char*>(block) + kHeader);
        end_ = next_ + want;
        return true;
    }

    unsigned poolSize_ = 0;
    uint64_t capacity_ = 0;
    uint64_t taken_ = 0;
    unsigned chunkCount_ = 0;
    Node* next_ = nullptr;    // next unused node of the newest chunk
    Node* end_ = nullptr;     // one past its last node
    Node* free_ = nullptr;    // returned nodes, chained through right
    void* chunks_ = nullptr;  // newest chunk; each begins with the previous one's address
};

// A red-black tree; left children hold smaller keys. One sentinel node
// stands for every missing child and for the root's parent; it is never
// handed out (next, prev, find answer null instead).
template <typename K, typename V>
class RB_Tree {
    static_assert(std::is_trivially_copyable<K>::value && std::is_trivially_copyable<V>::value,
                  "tree keys and values are plain values");

public:
    using Node = RB_Node<K, V>;

    explicit RB_Tree(Allocator<K, V>* allocator = nullptr) : alloc_(allocator) { init(); }
    virtual ~RB_Tree() { release(); }
    RB_Tree(const RB_Tree&) = delete;
    RB_Tree& operator=(const RB_Tree&) = delete;

    // Sets up the sentinel and an empty tree (the nodes of a tree that was
    // not empty are forgotten, not freed: call release() first).
    void init() {
        nil_.color = RB_BLACK;
        nil_.left = nil_.right = nil_.parent = &nil_;
        nil_.key = K();
        nil_.value = V();
        root_ = &nil_;
        count_ = 0;
    }

    // 1 for a new node; 0 when the key was there (its value replaced); -1
    // when no node could be had (the tree is unchanged).
    int insert(const K& key, const V& value) {
        Node* parent = &nil_;
        Node* at = root_;
        while (at != &nil_) {
            parent = at;
            if (key < at->key) {
                at = at->left;
            } else if (at->key < key) {
                at = at->right;
            } else {
                at->value = value;
                return 0;
            }
        }
        Node* z = NewNode();
        if (!z) return -1;
        z->key = key;
        z->value = value;
        z->left = z->right = &nil_;
        z->parent = parent;
        z->color = RB_RED;
        if (parent == &nil_)
            root_ = z;
        else if (key < parent->key)
            parent->left = z;
        else
            parent->right = z;
        ++count_;
        InsertFixUp(z);
        return 1;
    }

    Node* find(const K& key) const {
        Node* at = root_;
        while (at != &nil_) {
            if (key < at->key)
                at = at->left;
            else if (at->key < key)
                at = at->right;
            else
                return at;
        }
        return nullptr;
    }

    // 1 when the key was there and is gone, 0 when it was not there.
    int remove(const K& key) {
        Node* n = find(key);
        if (!n) return 0;
        remove_node(n);
        return 1;
    }

    // Removes a node of this tree; its in-order successor, null at the end.
    Node* remove_node(Node* z) {
        if (!z || z == &nil_) return nullptr;
        Node* successor = next(z);
        Node* y = z;
        RB_Color yColor = y->color;
        Node* x;
        if (z->left == &nil_) {
            x = z->right;
            Transplant(z, z->right);
        } else if (z->right == &nil_) {
            x = z->left;
            Transplant(z, z->left);
        } else {
            y = Minimum(z->right);
            yColor = y->color;
            x = y->right;
            if (y->parent == z) {
                x->parent = y;
            } else {
                Transplant(y, y->right);
                y->right = z->right;
                y->right->parent = y;
            }
            Transplant(z, y);
            y->left = z->left;
            y->left->parent = y;
            y->color = z->color;
        }
        if (yColor == RB_BLACK) DeleteFixUp(x);
        nil_.parent = &nil_;
        FreeNode(z);
        --count_;
        return successor;
    }

    Node* first() const { return root_ == &nil_ ? nullptr : Minimum(root_); }
    Node* last() const { return root_ == &nil_ ? nullptr : Maximum(root_); }

    Node* next(Node* n) const {
        if (!n || n == &nil_) return nullptr;
        if (n->right != &nil_) return Minimum(n->right);
        Node* p = n->parent;
        while (p != &nil_ && n == p->right) {
            n = p;
            p = p->parent;
        }
        return p == &nil_ ? nullptr : p;
    }

    Node* prev(Node* n) const {
        if (!n || n == &nil_) return nullptr;
        if (n->left != &nil_) return Maximum(n->left);
        Node* p = n->parent;
        while (p != &nil_ && n == p->left) {
            n = p;
            p = p->parent;
        }
        return p == &nil_ ? nullptr : p;
    }

    // Destroys every node; the tree is empty afterwards.
    void release() {
        Node* n = root_;
        while (n != &nil_) {
            if (n->left != &nil_) {
                n = n->left;
            } else if (n->right != &nil_) {
                n = n->right;
            } else {
                Node* p = n->parent;
                if (p != &nil_) {
                    if (p->left == n)
                        p->left = &nil_;
                    else
                        p->right = &nil_;
                }
                FreeNode(n);
                n = p;
            }
        }
        root_ = &nil_;
        count_ = 0;
    }

    unsigned size() const { return count_; }
    bool empty() const { return count_ == 0; }

protected:
    void set_allocator(Allocator<K, V>* allocator) { alloc_ = allocator; }

private:
    Node* NewNode() {
        if (alloc_) return alloc_->allocate();
        return static_cast<Node*>(_tamor_vi::CVMem::Allocate(static_cast<int>(sizeof(Node)), __FILE__, __LINE__));
    }
    void FreeNode(Node* n) {
        if (alloc_)
            alloc_->deallocate(n);
        else
            _tamor_vi::CVMem::Deallocate(n);
    }

    Node* Minimum(Node* n) const {
        while (n->left != &nil_) n = n->left;
        return n;
    }
    Node* Maximum(Node* n) const {
        while (n->right != &nil_) n = n->right;
        return n;
    }

    // The child pointers of one side; the fix-ups below are written once
    // for a node on the left and run mirrored for one on the right.
    using Side = Node* Node::*;

    // Turns x down to the `down` side: its child on the `up` side takes its
    // place (up = right is a left rotation).
    void Rotate(Node* x, Side up, Side down) {
        Node* y = x->*up;
        x->*up = y->*down;
        if (y->*down != &nil_) (y->*down)->parent = x;
        y->parent = x->parent;
        if (x->parent == &nil_)
            root_ = y;
        else if (x == x->parent->left)
            x->parent->left = y;
        else
            x->parent->right = y;
        y->*down = x;
        x->parent = y;
    }
    void RotateLeft(Node* x) { Rotate(x, &Node::right, &Node::left); }
    void RotateRight(Node* x) { Rotate(x, &Node::left, &Node::right); }

    void InsertFixUp(Node* z) {
        while (z->parent->color == RB_RED) {
            Node* g = z->parent->parent;
            const bool left = z->parent == g->left;
            Node* uncle = left ? g->right : g->left;
            if (uncle->color == RB_RED) {
                z->parent->color = RB_BLACK;
                uncle->color = RB_BLACK;
                g->color = RB_RED;
                z = g;
            } else {
                if (z == (left ? z->parent->right : z->parent->left)) {
                    z = z->parent;
                    left ? RotateLeft(z) : RotateRight(z);
                }
                z->parent->color = RB_BLACK;
                z->parent->parent->color = RB_RED;
                left ? RotateRight(z->parent->parent) : RotateLeft(z->parent->parent);
            }
        }
        root_->color = RB_BLACK;
    }

    void Transplant(Node* u, Node* v) {
        if (u->parent == &nil_)
            root_ = v;
        else if (u == u->parent->left)
            u->parent->left = v;
        else
            u->parent->right = v;
        v->parent = u->parent;
    }

    void DeleteFixUp(Node* x) {
        while (x != root_ && x->color == RB_BLACK) {
            const bool left = x == x->parent->left;
            const Side nearSide = left ? &Node::left : &Node::right, farSide = left ? &Node::right : &Node::left;
            Node* w = x->parent->*farSide;
            if (w->color == RB_RED) {
                w->color = RB_BLACK;
                x->parent->color = RB_RED;
                left ? RotateLeft(x->parent) : RotateRight(x->parent);
                w = x->parent->*farSide;
            }
            if ((w->*nearSide)->color == RB_BLACK && (w->*farSide)->color == RB_BLACK) {
                w->color = RB_RED;
                x = x->parent;
            } else {
                if ((w->*farSide)->color == RB_BLACK) {
                    (w->*nearSide)->color = RB_BLACK;
                    w->color = RB_RED;
                    left ? RotateRight(w) : RotateLeft(w);
                    w = x->parent->*farSide;
                }
                w->color = x->parent->color;
                x->parent->color = RB_BLACK;
                (w->*farSide)->color = RB_BLACK;
                left ? RotateLeft(x->parent) : RotateRight(x->parent);
                x = root_;
            }
        }
        x->color = RB_BLACK;
    }

    Node nil_;
    Node* root_;
    Allocator<K, V>* alloc_;
    unsigned count_;
};

// A sorted set; with a non-zero pool size its nodes come from pools of
// that many nodes (see Allocator), else one allocation each.
template <typename T>
class Set : public RB_Tree<T, char> {
public:
    explicit Set(unsigned poolSize = 0) {
        if (alloc_.init(poolSize)) this->set_allocator(&alloc_);
    }
    ~Set() override { this->release(); }
    int insert(const T& v) { return RB_Tree<T, char>::insert(v, 0); }
    bool contains(const T& v) const { return this->find(v) != nullptr; }

private:
    Allocator<T, char> alloc_;
};

// A sorted map; pools as for Set.
template <typename K, typename V>
class Map : public RB_Tree<K, V> {
public:
    explicit Map(unsigned poolSize = 0) {
        if (alloc_.init(poolSize)) this->set_allocator(&alloc_);
    }
    ~Map() override { this->release(); }

private:
    Allocator<K, V> alloc_;
};

// A sorted map from a key to a sorted set of values. Its own nodes are
// allocated one by one; each value set is created for a new key with pools
// of the configured size and destroyed with its node.
template <typename K, typename V>
class MultiMap : public RB_Tree<K, Set<V>*> {
    using Base = RB_Tree<K, Set<V>*>;

public:
    using Node = typename Base::Node;

    // The first size has no effect; poolSize is given to every value set.
    MultiMap(unsigned firstSize, unsigned poolSize) : poolSize_(poolSize) { (void)firstSize; }
    ~MultiMap() override { release(); }

    // Adds value to the set of key, creating the set for a new key: 1 when
    // the value is new in its set, 0 when it was there, -1 when no node or
    // set could be had (nothing changes).
    int insert(const K& key, const V& value) {
        Node* n = this->find(key);
        if (!n) {
            void* block = VMALLOC(sizeof(Set<V>));
            if (!block) return -1;
            Set<V>* set = new (block) Set<V>(poolSize_);
            if (set->insert(value) < 0 || Base::insert(key, set) < 0) {
                DestroySet(set);
                return -1;
            }
            return 1;
        }
        return n->value->insert(value);
    }

    // The value set of key, null when the key is not there.
    Set<V>* values(const K& key) const {
        Node* n = this->find(key);
        return n ? n->value : nullptr;
    }

    int remove(const K& key) {
        Node* n = this->find(key);
        if (!n) return 0;
        remove_node(n);
        return 1;
    }

    Node* remove_node(Node* n) {
        if (!n) return nullptr;
        DestroySet(n->value);
        n->value = nullptr;
        return Base::remove_node(n);
    }

    void release() {
        for (Node* n = this->first(); n; n = this->next(n)) {
            DestroySet(n->value);
            n->value = nullptr;
        }
        Base::release();
    }

private:
    static void DestroySet(Set<V>* set) {
        if (!set) return;
        set->~Set<V>();
        VFREE(set);
    }

    unsigned poolSize_;
};

}  // namespace navi_engine_search
