/*
 * Hands out fixed-size nodes by kind and counts the table memory it allocates. New takes the node
 * at m_currPos of the kind's stack and Delete puts one back below it, so the last node freed is
 * the first reused, with its old contents. When the stack runs empty, Collect refills it whole,
 * either from a sweep over marked nodes or from a new block. The list functions draw their nodes
 * from kinds 8 and 9, so those pools must exist before data is added. Pools and counters are
 * shared statics without a lock.
 */
#include "asr/MemPool.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "asr/ReportError.h"

namespace easr {

namespace {

AllocCounters g_counters;

struct BlockEntry {
    BlockEntry* next;
    uint8_t* block;
};

struct Pool {
    int kind = -1;
    int m_capacity = 0;
    int m_currPos = 0;    // m_capacity: stack empty; 0: stack full
    int m_available = 0;  // nodes marked invalid inside the blocks
    int blocks = 0;
    void** stack = nullptr;
    BlockEntry* first = nullptr;
    BlockEntry* last = nullptr;
};

Pool g_pools[kMaxPools];
int g_count = 0;

Pool* Find(int kind) {
    for (int i = 0; i < g_count; ++i)
        if (g_pools[i].kind == kind) return &g_pools[i];
    return nullptr;
}

// Writes the kind's invalid mark; false when the node's state forbids it
// (a list header that still holds nodes, a doubly linked node without data,
// an array node whose first slot is set).
bool MarkInvalid(void* node, int kind) {
    switch (kind) {
        case 4: {
            auto* l = static_cast<LIST*>(node);
            if (l->nNum != 0) return false;
            l->nNum = -1;
            return true;
        }
        case 5: {
            auto* l = static_cast<DULLIST*>(node);
            if (l->count != 0 || l->head.next) return false;
            l->count = -1;
            return true;
        }
        case 6:
            static_cast<PoolRecord6*>(node)->mark = -100;
            return true;
        case 7:
            static_cast<PoolRecord7*>(node)->mark = 0;
            return true;
        case 8:
            static_cast<LISTNODE*>(node)->data = nullptr;
            return true;
        case 9: {
            auto* n = static_cast<DULNODE*>(node);
            if (!n->data) return false;
            n->data = nullptr;
            return true;
        }
        case 10:
            static_cast<OSFNODE*>(node)->age = 100;
            return true;
        case 11:
            static_cast<PoolRecord11*>(node)->mark = 0;
            return true;
        case 12:
            // Nothing is written: the owner has to clear slot 0 before the free, and that null is
            // itself the mark.
            return static_cast<ARR_DULNODE*>(node)->slot[0] == nullptr;
        default:
            return true;
    }
}

// Has to test just what MarkInvalid writes for each kind. For kinds 7, 8, 9, 11 and 12 the mark is
// zero or null, which is also how a node of a fresh block starts, so the owner has to fill that
// field before the kind's next sweep, or the sweep takes the node for a free one.
bool IsInvalid(void* node, int kind) {
    switch (kind) {
        case 4:
            return static_cast<LIST*>(node)->nNum == -1;
        case 5:
            return static_cast<DULLIST*>(node)->count == -1;
        case 6:
            return static_cast<PoolRecord6*>(node)->mark == -100;
        case 7:
            return static_cast<PoolRecord7*>(node)->mark == 0;
        case 8:
            return static_cast<LISTNODE*>(node)->data == nullptr;
        case 9:
            return static_cast<DULNODE*>(node)->data == nullptr;
        case 10:
            return static_cast<OSFNODE*>(node)->age == 100;
        case 11:
            return static_cast<PoolRecord11*>(node)->mark == 0;
        case 12:
            return static_cast<ARR_DULNODE*>(node)->slot[0] == nullptr;
        default:
            return false;
    }
}

// A node handed out again by the sweep is made valid where its mark would
// read as a state (list headers: count -1 back to 0).
void Revive(void* node, int kind) {
    if (kind == 4) static_cast<LIST*>(node)->nNum = 0;
    if (kind == 5) static_cast<DULLIST*>(node)->count = 0;
}

// Appends a zeroed block and points every stack slot at one of its nodes, overwriting what was
// there, so it may run only on an empty stack.
bool NewBlock(Pool* p) {
    const std::size_t size = NodeSize(p->kind);
    auto* e = static_cast<BlockEntry*>(std::calloc(1, sizeof(BlockEntry)));
    auto* b = static_cast<uint8_t*>(std::calloc(static_cast<std::size_t>(p->m_capacity), size));
    if (!e || !b) {
        std::free(e);
        std::free(b);
        ReportError(SERIOUS, "MemPool: no memory for a block");
        return false;
    }
    e->block = b;
    if (p->last)
        p->last->next = e;
    else
        p->first = e;
    p->last = e;
    ++p->blocks;
    for (int i = 0; i < p->m_capacity; ++i) p->stack[i] = b + static_cast<std::size_t>(i) * size;
    // Collect takes the same amount off again, so a new block leaves m_available as it was.
    p->m_available += p->m_capacity;
    return true;
}

// Refills an empty stack. A sweep runs only when the marked nodes can fill the whole stack: with
// capacity 5, four marked nodes still lead to a new block and five to a sweep. Kinds up to 3 have
// no mark to look for and get a new block each time.
bool Collect(Pool* p) {
    if (p->kind <= 3 || p->m_available < p->m_capacity) {
        if (!NewBlock(p)) return false;
    } else {
        const std::size_t size = NodeSize(p->kind);
        int found = 0;
        // No node waiting on the stack can be found here a second time, because the stack is empty
        // when Collect runs.
        for (BlockEntry* e = p->first; e && found < p->m_capacity; e = e->next)
            for (int i = 0; i < p->m_capacity && found < p->m_capacity; ++i) {
                void* n = e->block + static_cast<std::size_t>(i) * size;
                if (IsInvalid(n, p->kind)) {
                    Revive(n, p->kind);
                    p->stack[found++] = n;
                }
            }
        if (found < p->m_capacity) {
            // The count said there were enough; the pool is broken.
            ReportError(HORRIBLE, "MemPool::Collect: fewer invalid nodes than counted");
            return false;
        }
    }
    p->m_currPos = 0;
    p->m_available -= p->m_capacity;
    return p->m_available >= 0;
}

// Nodes per block, indexed by kind; the 0 at kind 3 makes AddStandardPools skip it, as AddPool
// would refuse it and end the loop with a failure.
const int kStandardBlocks[kPoolKinds] = {1024, 1024, 1024, 0, 128, 1024, 1024, 1024, 1024, 1024, 1024, 400, 1024};

}  // namespace

const AllocCounters& Counters() { return g_counters; }

void* Alloc1d(std::size_t count, std::size_t size) {
    if (count == 0 || size == 0) count = size = 1;
    void* p = std::calloc(count, size);
    if (!p) {
        ReportError(SERIOUS, "Alloc1d: no memory");
        return nullptr;
    }
    ++g_counters.alloc1d;
    // A running total of what was asked for, which frees do not lower; 10 items of 4 bytes add 40
    // / 1024 = 0.0390625.
    g_counters.kilobytes += static_cast<double>(count) * static_cast<double>(size) / 1024.0;
    return p;
}

// The pointer returned lies sizeof(int) past the start of the allocation, so it must go back
// through Free1d_2; xfree on it would pass free an address that calloc never gave out.
void* Alloc1d_2(int n) {
    if (n < 0) return nullptr;
    auto* p = static_cast<uint8_t*>(Alloc1d(1, sizeof(int) + static_cast<std::size_t>(n)));
    if (!p) return nullptr;
    std::memcpy(p, &n, sizeof n);
    return p + sizeof(int);
}

int Free1d_2(void* p) {
    if (!p) return 0;
    xfree(static_cast<uint8_t*>(p) - sizeof(int));
    return 1;
}

int xfree(void* p) {
    if (!p) return 1;
    ++g_counters.frees;
    std::free(p);
    return 0;
}

void** Alloc2d(std::size_t rows, std::size_t cols, std::size_t size) {
    if (rows == 0) rows = 1;
    auto** table = static_cast<void**>(std::calloc(rows, sizeof(void*)));
    auto* block = static_cast<uint8_t*>(std::calloc(rows * (cols ? cols : 1), size ? size : 1));
    if (!table || !block) {
        std::free(table);
        std::free(block);
        ReportError(SERIOUS, "Alloc2d: no memory");
        return nullptr;
    }
    // Rows lie end to end: 5 columns of 2 bytes put row 1 at byte 10 and row 2 at byte 20. With no
    // columns each row points at the start of the block.
    for (std::size_t r = 0; r < rows; ++r) table[r] = block + r * cols * size;
    ++g_counters.alloc2d;
    g_counters.kilobytes += static_cast<double>(rows * cols * size + rows * sizeof(void*)) / 1024.0;
    return table;
}

int Free2d(void** table) {
    if (!table) return 1;
    // table[0] is the start of the one block under all rows, so a caller must not have replaced or
    // swapped that pointer.
    std::free(table[0]);
    std::free(table);
    ++g_counters.tableFrees;
    return 0;
}

std::size_t NodeSize(int kind) {
    switch (kind) {
        case 0:
            return sizeof(PoolRecord0);
        case 1:
            return sizeof(PoolRecord1);
        case 2:
            return sizeof(PoolRecord2);
        case 4:
            return sizeof(LIST);
        case 5:
            return sizeof(DULLIST);
        case 6:
            return sizeof(PoolRecord6);
        case 7:
            return sizeof(PoolRecord7);
        case 8:
            return sizeof(LISTNODE);
        case 9:
            return sizeof(DULNODE);
        case 10:
            return sizeof(OSFNODE);
        case 11:
            return sizeof(PoolRecord11);
        case 12:
            return sizeof(ARR_DULNODE);
        default:
            return 0;
    }
}

int MemPool::AddPool(int kind, int capacity) {
    if (NodeSize(kind) == 0 || capacity < 1) return 0;
    if (Find(kind)) return 1;
    if (g_count >= kMaxPools) return 0;
    // Built in a local and copied into the table once its stack exists, so a failed allocation
    // leaves no half-made pool. m_currPos starts at capacity, an empty stack, which sends the
    // first New to Collect.
    Pool p;
    p.kind = kind;
    p.m_capacity = capacity;
    p.m_currPos = capacity;
    p.stack = static_cast<void**>(std::calloc(static_cast<std::size_t>(capacity), sizeof(void*)));
    if (!p.stack) return 0;
    g_pools[g_count++] = p;
    return 1;
}

int MemPool::AddStandardPools() {
    for (int k = 0; k < kPoolKinds; ++k)
        if (kStandardBlocks[k] > 0 && !AddPool(k, kStandardBlocks[k])) return 0;
    return 1;
}

void* MemPool::New(int kind) {
    Pool* p = Find(kind);
    if (!p) return nullptr;
    if (p->m_currPos >= p->m_capacity && !Collect(p)) return nullptr;
    return p->stack[p->m_currPos++];
}

int MemPool::Delete(void* node, int kind) {
    Pool* p = Find(kind);
    if (!p) return -1;
    if (!node) return 0;
    // With room on the stack the node goes back as it is, neither marked nor checked; the rules of
    // MarkInvalid apply only past a full stack.
    if (p->m_currPos >= 1) {
        p->stack[--p->m_currPos] = node;
        return 0;
    }
    if (kind <= 3) return 0;  // dropped until the pools go
    if (!MarkInvalid(node, kind)) {
        ReportError(HORRIBLE, "MemPool::Delete: a node still in use");
        return -2;
    }
    ++p->m_available;
    return 0;
}

void MemPool::FreeAll() {
    for (int i = 0; i < g_count; ++i) {
        Pool& p = g_pools[i];
        for (BlockEntry* e = p.first; e;) {
            BlockEntry* n = e->next;
            std::free(e->block);
            std::free(e);
            e = n;
        }
        std::free(p.stack);
        // Back to the defaults, kind -1 with no stack, so the slot can be used again; nodes still
        // held by callers are gone with their blocks.
        p = Pool();
    }
    g_count = 0;
}

int MemPool::Blocks(int kind) {
    const Pool* p = Find(kind);
    return p ? p->blocks : -1;
}
int MemPool::CurrPos(int kind) {
    const Pool* p = Find(kind);
    return p ? p->m_currPos : -1;
}
int MemPool::Available(int kind) {
    const Pool* p = Find(kind);
    return p ? p->m_available : -1;
}
int MemPool::Capacity(int kind) {
    const Pool* p = Find(kind);
    return p ? p->m_capacity : -1;
}

// ---- lists ----

void AddInTail(LIST* list, LISTNODE* node) {
    node->next = nullptr;
    if (!list->head) {
        list->head = list->tail = node;
    } else {
        list->tail->next = node;
        list->tail = node;
    }
    ++list->nNum;
}

bool DeleteNode(LIST* list, LISTNODE* node) {
    LISTNODE* prev = nullptr;  // null: the header
    LISTNODE* cur = list->head;
    while (cur && cur != node) {
        prev = cur;
        cur = cur->next;
    }
    if (!cur) return false;
    if (list->nNum == 1 || list->head == list->tail) {
        list->tail = nullptr;
    } else if (list->tail == node) {
        list->tail = prev;
    }
    if (prev)
        prev->next = node->next;
    else
        list->head = node->next;
    --list->nNum;
    MemPool::Delete(node, 8);
    return true;
}

bool LIST::AddDataInTail(LIST* list, void* data) {
    auto* n = static_cast<LISTNODE*>(MemPool::New(8));
    if (!n) return false;
    n->data = data;
    AddInTail(list, n);
    return true;
}

bool LIST::AddInHead(LIST* list, void* data) {
    auto* n = static_cast<LISTNODE*>(MemPool::New(8));
    if (!n) return false;
    n->data = data;
    n->next = list->head;
    list->head = n;
    if (!list->tail) list->tail = n;
    ++list->nNum;
    return true;
}

// Takes constant time by joining the ends. Both headers then reach the same nodes, so only one of
// them may be freed or changed afterwards.
void LIST::Append(LIST* list, LIST* other) {
    if (!other->head) return;
    if (list->tail)
        list->tail->next = other->head;
    else
        list->head = other->head;
    list->tail = other->tail;
    list->nNum += other->nNum;
}

void LIST::FreeAll(LIST* list, int freeData) {
    for (LISTNODE* n = list->head; n;) {
        LISTNODE* next = n->next;
        if (freeData == 1) xfree(n->data);
        n->next = nullptr;
        MemPool::Delete(n, 8);
        n = next;
    }
    *list = LIST{};
}

// There is no tail pointer, so each call walks the list. The first node's previous points at the
// head inside this very DULLIST, so a list with nodes must not be copied or moved.
bool DULLIST::AddDataInTail(DULLIST* list, void* data) {
    auto* n = static_cast<DULNODE*>(MemPool::New(9));
    if (!n) return false;
    n->data = data;
    n->next = nullptr;
    DULNODE* last = &list->head;
    while (last->next) last = last->next;
    n->previous = last;
    last->next = n;
    ++list->count;
    return true;
}

void DULLIST::FreeAll(DULLIST* list, int freeData) {
    for (DULNODE* n = list->head.next; n;) {
        DULNODE* next = n->next;
        if (freeData == 1) {
            xfree(n->data);
            n->data = reinterpret_cast<void*>(1);  // keeps the node valid for Delete
        }
        // An entry added with null data would be refused by Delete past a full stack.
        if (!n->data) n->data = reinterpret_cast<void*>(1);
        MemPool::Delete(n, 9);
        n = next;
    }
    *list = DULLIST{};
}

}  // namespace easr
