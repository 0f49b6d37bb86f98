#pragma once
// The recogniser's memory: counted table allocation and typed node pools.
// Each node kind has one pool that hands out fixed-size nodes from blocks
// and takes them back onto a bounded free stack; a node freed while the
// stack is full stays in its block with its kind's invalid mark, and a sweep
// (Collect) finds it again before a new block is made. One process-wide
// manager, used by the one thread that runs the recogniser.
#include <cstddef>
#include <cstdint>

namespace easr {

// ---- counted allocation ----
struct AllocCounters {
    long alloc1d = 0, alloc2d = 0, frees = 0, tableFrees = 0;
    double kilobytes = 0;
};
const AllocCounters& Counters();

// Zeroed memory of count × size bytes; null when it cannot be had.
void* Alloc1d(std::size_t count, std::size_t size);
// n bytes behind a leading int holding n.
void* Alloc1d_2(int n);
int Free1d_2(void* p);  // 0 for null, 1 otherwise
// Counted free: 1 for null, 0 otherwise.
int xfree(void* p);
// Row pointers over one zeroed block; null when it cannot be had.
void** Alloc2d(std::size_t rows, std::size_t cols, std::size_t size);
int Free2d(void** table);  // 1 for null, 0 otherwise

template <typename T>
T** Alloc2dOf(std::size_t rows, std::size_t cols) {
    return reinterpret_cast<T**>(Alloc2d(rows, cols, sizeof(T)));
}

// ---- node kinds ----
// Kinds 0-2 carry no invalid mark (freed past a full stack they are dropped
// until the pools go); kind 3 has no pool. The records of the decoder
// (kinds 6, 7, 11) and of the lexicon tree and models (0-2) are filled in by
// their owners; here they only fix the size and the mark.
struct LISTNODE {
    void* data;  // null marks a node freed past a full stack
    LISTNODE* next;
};
struct LIST {
    void* data;  // not used: the header stands in as the node before the first
    LISTNODE* head;
    LISTNODE* tail;
    int nNum;  // -1 marks a header freed past a full stack

    // A new node holding data at the tail (head); false without a node.
    static bool AddDataInTail(LIST* list, void* data);
    static bool AddInHead(LIST* list, void* data);
    // Moves other's nodes behind list's; other keeps its fields.
    static void Append(LIST* list, LIST* other);
    // Every node back to its pool, its data freed (xfree) when freeData is 1;
    // the header zeroed.
    static void FreeAll(LIST* list, int freeData);
};
struct DULNODE {
    void* data;  // null marks a freed node
    DULNODE* next;
    DULNODE* previous;
};
struct DULLIST {
    DULNODE head;
    int count;  // -1 marks a freed header

    static bool AddDataInTail(DULLIST* list, void* data);
    static void FreeAll(DULLIST* list, int freeData);
};
struct OSFNODE {
    int16_t value;
    int16_t age;  // 100 marks a freed node
    OSFNODE* next;
    OSFNODE* previous;
};
// The decoder's top paths of one network position: active-list nodes, best
// first.
struct ARR_DULNODE {
    DULNODE* slot[5];  // the first slot is null while the node is free
};
struct PoolRecord0 {
    uint8_t bytes[48];
};
struct PoolRecord1 {
    void* data;
    intptr_t key;
};
struct PoolRecord2 {
    uint8_t bytes[24];
};
struct PoolRecord6 {
    uint8_t head[8];
    int16_t mark;  // -100 marks a freed record
    uint8_t rest[14];
};
struct PoolRecord7 {
    uint8_t head[28];
    int32_t mark;  // 0 marks a freed record
    uint8_t rest[104];
};
struct PoolRecord11 {
    uint8_t head[112];
    uint8_t mark;  // 0 marks a freed record
    uint8_t rest[15];
};

enum { kPoolKinds = 13, kMaxPools = 15 };

// Bytes of a node of the kind; 0 for a kind without nodes.
std::size_t NodeSize(int kind);

class MemPool {
public:
    // Creates the pool of a kind once (an existing one stays as it is): an
    // empty stack, no blocks. 1, or 0 when the kind is unknown or memory
    // cannot be had.
    static int AddPool(int kind, int capacity);
    // Every pool with its block size (kinds 0-2 and 4-12).
    static int AddStandardPools();
    // A node, or null (no pool of that kind, or no memory).
    static void* New(int kind);
    // 0, or -1 when the kind has no pool; null is ignored. A node whose
    // state breaks its kind's rule (a list header still holding nodes) is
    // refused with -2 and left alone.
    static int Delete(void* node, int kind);
    // Frees every block and stack and forgets every pool.
    static void FreeAll();

    // What the tests look at: blocks made, the stack position, nodes marked
    // invalid; -1 for a kind without pool.
    static int Blocks(int kind);
    static int CurrPos(int kind);
    static int Available(int kind);
    static int Capacity(int kind);
};

// ---- lists ----
void AddInTail(LIST* list, LISTNODE* node);
// Unlinks the node and returns it to its pool; false when it is not in the list.
bool DeleteNode(LIST* list, LISTNODE* node);

}  // namespace easr
