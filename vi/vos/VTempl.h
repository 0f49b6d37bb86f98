#pragma once
// The engine's container templates: the growable array CVArray, the doubly
// linked list CVList and the hash map CVMap. All take their memory from the
// engine allocator; list nodes and map entries come from blocks of 10
// records. None is thread-safe: owners lock around them.
//
// Elements are never moved by raw byte copies unless their type is
// trivially copyable; anything else (strings, bundles, records holding
// arrays) is moved by move construction, so element types need not
// tolerate being relocated behind their back. New elements are zero-filled
// and then default-constructed, so a zero record is the empty value.
//
// Maps hash integer and pointer keys as (key >> 4) mod tableSize, keep a
// fixed bucket count (17 unless InitHashTable says otherwise) and iterate
// bucket by bucket, each bucket from its newest entry to its oldest.
#include <cassert>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "vi/vos/vsi/VMem.h"

namespace _tamor_vi {

namespace vtempl_detail {

// Header of a block of list nodes or map entries: the byte size of the whole
// block and the block allocated before it. Padded so that the records after
// it are aligned for any type.
struct alignas(std::max_align_t) VBlock {
    int32_t byteSize;
    VBlock* prev;
};

// Allocates a block of count records of recordSize bytes, pushes it on the
// chain and returns its first record; null when memory is out.
inline void* AllocBlock(VBlock*& chain, int count, std::size_t recordSize) {
    if (count < 1) return nullptr;
    std::size_t bytes = sizeof(VBlock) + static_cast<std::size_t>(count) * recordSize;
    if (bytes > INT32_MAX) return nullptr;
    VBlock* b = static_cast<VBlock*>(VMALLOC(bytes));
    if (!b) return nullptr;
    b->byteSize = static_cast<int32_t>(bytes);
    b->prev = chain;
    chain = b;
    return b + 1;
}

inline void FreeBlocks(VBlock*& chain) {
    while (chain) {
        VBlock* prev = chain->prev;
        VFREE(chain);
        chain = prev;
    }
}

// Takes a record (a type with a `next` link) off the free list. An empty
// free list is first filled from a new block so that the record at the
// lowest address comes first. Null when memory is out.
template <typename Rec>
Rec* TakeRecord(Rec*& freeList, VBlock*& blocks, int blockSize) {
    if (!freeList) {
        Rec* recs = static_cast<Rec*>(AllocBlock(blocks, blockSize, sizeof(Rec)));
        if (!recs) return nullptr;
        for (int i = blockSize - 1; i >= 0; --i) {
            Rec* r = new (recs + i) Rec;
            r->next = freeList;
            freeList = r;
        }
    }
    Rec* r = freeList;
    freeList = r->next;
    return r;
}

template <typename Rec>
void GiveBack(Rec*& freeList, Rec* r) {
    r->next = freeList;
    freeList = r;
}

// n objects built in raw storage: zero-filled, then default-constructed.
template <typename T>
void ZeroConstruct(T* p, std::size_t n) {
    if (n == 0) return;
    std::memset(static_cast<void*>(p), 0, n * sizeof(T));
    if constexpr (!std::is_trivially_default_constructible_v<T>) {
        for (std::size_t i = 0; i < n; ++i) new (p + i) T();
    }
}

template <typename T>
void Destroy(T* p, std::size_t n) {
    if constexpr (!std::is_trivially_destructible_v<T>) {
        for (std::size_t i = 0; i < n; ++i) p[i].~T();
    }
}

// Moves n live objects from src to dst (which may overlap), leaving src as
// raw storage.
template <typename T>
void Relocate(T* dst, T* src, std::size_t n) {
    if (n == 0 || dst == src) return;
    if constexpr (std::is_trivially_copyable_v<T>) {
        std::memmove(static_cast<void*>(dst), static_cast<const void*>(src), n * sizeof(T));
    } else if (dst < src) {
        for (std::size_t i = 0; i < n; ++i) {
            new (dst + i) T(std::move(src[i]));
            src[i].~T();
        }
    } else {
        for (std::size_t i = n; i-- > 0;) {
            new (dst + i) T(std::move(src[i]));
            src[i].~T();
        }
    }
}

// The hash of the string-keyed maps: hash * 33 + unit over the units of a
// zero-terminated UTF-16 key, in unsigned 32-bit arithmetic; 0 for null.
inline unsigned StringHash(const unsigned short* s) {
    unsigned h = 0;
    if (s) {
        for (; *s; ++s) h = h * 33u + *s;
    }
    return h;
}

// The iteration start position of the maps: all bits set.
inline void* StartPosition() { return reinterpret_cast<void*>(~static_cast<std::uintptr_t>(0)); }

// The hashing, block and iteration rules shared by CVMap and the fixed maps.
// Map has the fields table (counted array of tableSize bucket heads),
// tableSize, count, freeList, blockSize and blocks, an Entry type with a
// `next` link, a KeyArg type, and these static hooks:
//   HashOf(KeyArg)              hash of a key, before the modulo
//   EntryHash(const Entry*)     hash of an entry's key
//   Matches(const Entry*, KeyArg)
//   BucketOf(const Entry*, unsigned tableSize)   the entry's own bucket
//   Construct(Entry*, KeyArg, unsigned bucket)   zero-fill, build key and value
//   Rebucket(Entry*, unsigned bucket)            after a table change
//   Destroy(Entry*)                              end key and value
template <typename Map>
struct VHashImpl {
    using Entry = typename Map::Entry;
    using KeyArg = typename Map::KeyArg;

    static unsigned BucketFor(const Map& m, KeyArg key) {
        return static_cast<unsigned>(Map::HashOf(key) % static_cast<unsigned>(m.tableSize));
    }

    static Entry* Find(const Map& m, KeyArg key) {
        if (!m.table) return nullptr;
        for (Entry* e = m.table[BucketFor(m, key)]; e; e = e->next) {
            if (Map::Matches(e, key)) return e;
        }
        return nullptr;
    }

    // The key's entry; a missing key gets a new one at the head of its
    // bucket chain, the bucket array being allocated on first use.
    static Entry* FindOrAdd(Map& m, KeyArg key, const char* module) {
        if (Entry* e = Find(m, key)) return e;
        if (!m.table) {
            m.table = VNew(Entry*, m.tableSize);
            if (!m.table) VAbortNoMemory(module);
        }
        Entry* e = TakeRecord(m.freeList, m.blocks, m.blockSize);
        if (!e) VAbortNoMemory(module);
        unsigned bucket = BucketFor(m, key);
        Map::Construct(e, key, bucket);
        e->next = m.table[bucket];
        m.table[bucket] = e;
        ++m.count;
        return e;
    }

    static int Remove(Map& m, KeyArg key) {
        if (!m.table) return 0;
        for (Entry** link = &m.table[BucketFor(m, key)]; *link; link = &(*link)->next) {
            Entry* e = *link;
            if (!Map::Matches(e, key)) continue;
            *link = e->next;
            Map::Destroy(e);
            GiveBack(m.freeList, e);
            if (--m.count == 0) RemoveAll(m);
            return 1;
        }
        return 0;
    }

    static void RemoveAll(Map& m) {
        if (m.table) {
            for (int b = 0; b < m.tableSize; ++b) {
                for (Entry* e = m.table[b]; e;) {
                    Entry* next = e->next;
                    Map::Destroy(e);
                    e = next;
                }
            }
            VDelete(m.table);
            m.table = nullptr;
        }
        m.count = 0;
        m.freeList = nullptr;
        FreeBlocks(m.blocks);
    }

    // Meant for an empty map. Entries a map already holds are moved into
    // the new buckets rather than stranded in their blocks. A size below 1,
    // or a bucket array that cannot be had, leaves the map as it is.
    static void InitHashTable(Map& m, long long size, int allocNow) {
        if (size < 1 || size > INT_MAX) return;
        int n = static_cast<int>(size);
        Entry** table = nullptr;
        if (allocNow || m.count) {
            table = VNew(Entry*, n);
            if (!table) return;
        }
        if (m.table) {
            for (int b = 0; b < m.tableSize; ++b) {
                for (Entry* e = m.table[b]; e;) {
                    Entry* next = e->next;
                    unsigned nb = static_cast<unsigned>(Map::EntryHash(e) % static_cast<unsigned>(n));
                    Map::Rebucket(e, nb);
                    e->next = table[nb];
                    table[nb] = e;
                    e = next;
                }
            }
            VDelete(m.table);
        }
        m.table = table;
        m.tableSize = n;
    }

    static void* Start(const Map& m) { return m.count ? StartPosition() : nullptr; }

    // The entry at pos, moving pos to the next one (null after the last).
    static const Entry* Next(const Map& m, void*& pos) {
        Entry* e = static_cast<Entry*>(pos);
        if (pos == StartPosition()) {
            e = nullptr;
            for (int b = 0; m.table && b < m.tableSize && !e; ++b) e = m.table[b];
        }
        if (!e) {
            pos = nullptr;
            return nullptr;
        }
        Entry* next = e->next;
        if (!next) {
            unsigned ts = static_cast<unsigned>(m.tableSize);
            for (unsigned b = Map::BucketOf(e, ts) + 1; b < ts && !next; ++b) next = m.table[b];
        }
        pos = next;
        return e;
    }
};

}  // namespace vtempl_detail

// Hash of an integer or pointer key of CVMap, before the modulo.
template <typename KEY>
std::size_t VHashKey(const KEY& key) {
    if constexpr (std::is_pointer_v<KEY>) {
        return reinterpret_cast<std::uintptr_t>(key) >> 4;
    } else {
        static_assert(std::is_integral_v<KEY> || std::is_enum_v<KEY>, "CVMap hashes integer and pointer keys");
        return static_cast<unsigned>(key) >> 4;
    }
}

// ---------------------------------------------------------------------------
// CVArray: contiguous elements. ARG_TYPE is how elements are passed in
// (TYPE or a reference to it). Index arguments are not range-checked:
// callers keep them within the size.
template <typename TYPE, typename ARG_TYPE = const TYPE&>
class CVArray {
    static_assert(alignof(TYPE) <= alignof(std::max_align_t), "the allocator aligns to max_align_t");

public:
    CVArray() : data(nullptr), size(0), maxSize(0), growBy(0) {}
    // Copies are deep: element-wise assignment into a fresh array.
    CVArray(const CVArray& other) : CVArray() { Copy(other); }
    CVArray& operator=(const CVArray& other) {
        Copy(other);
        return *this;
    }
    virtual ~CVArray() {
        vtempl_detail::Destroy(data, static_cast<std::size_t>(size));
        VFREE(data);
    }

    int GetSize() const { return size; }
    int GetUpperBound() const { return size - 1; }
    TYPE* GetData() { return data; }
    const TYPE* GetData() const { return data; }
    TYPE& operator[](int i) { return data[i]; }
    const TYPE& operator[](int i) const { return data[i]; }
    TYPE& ElementAt(int i) { return data[i]; }
    const TYPE& GetAt(int i) const { return data[i]; }
    void SetAt(int i, ARG_TYPE e) { data[i] = e; }

    // Resizes to newSize elements; growBy other than -1 is stored as the
    // growth step (0: 4 below 32 elements, else size / 8, at most 1,024).
    // 1, or 0 with the array unchanged when newSize is negative or the
    // storage cannot be had.
    int SetSize(int newSize, int newGrowBy = -1);
    // Element index = e, growing the array to index + 1 when needed.
    void SetAtGrow(int index, ARG_TYPE e);
    // The new element's index, or -1 when the array could not grow.
    int Add(ARG_TYPE e) {
        int index = size;
        SetAtGrow(index, e);
        return size > index ? index : -1;
    }
    // Appends the elements; returns the old size, or -1 when the array could
    // not grow.
    int Append(const CVArray& other);
    int Append(const TYPE* items, unsigned count);
    // Makes this array an element-wise copy of other.
    void Copy(const CVArray& other);
    // Inserts count copies of e at index; past the end, the gap is filled
    // with empty elements.
    void InsertAt(int index, ARG_TYPE e, int count = 1);
    // Removes count elements from index; returns the new size. The storage
    // is kept.
    int RemoveAt(int index, int count = 1);
    void RemoveAll() { SetSize(0); }
    // Exchanges the contents of two arrays without copying an element (a
    // list parsed aside is swapped in at once under its owner's lock).
    void Swap(CVArray& other) {
        std::swap(data, other.data);
        std::swap(size, other.size);
        std::swap(maxSize, other.maxSize);
        std::swap(growBy, other.growBy);
    }

private:
    // Whether p points into this array's storage.
    bool Holds(const void* p) const {
        auto a = reinterpret_cast<std::uintptr_t>(p);
        auto lo = reinterpret_cast<std::uintptr_t>(data);
        return data && a >= lo && a < lo + static_cast<std::uintptr_t>(maxSize) * sizeof(TYPE);
    }

    static constexpr int kMaxElements = static_cast<int>(INT_MAX / sizeof(TYPE));

    TYPE* data;
    int size;
    int maxSize;
    int growBy;
};

template <typename TYPE, typename ARG_TYPE>
int CVArray<TYPE, ARG_TYPE>::SetSize(int newSize, int newGrowBy) {
    using namespace vtempl_detail;
    if (newSize < 0) return 0;
    if (newGrowBy != -1) growBy = newGrowBy;
    if (newSize == 0) {
        Destroy(data, static_cast<std::size_t>(size));
        VFREE(data);
        data = nullptr;
        size = maxSize = 0;
        return 1;
    }
    if (newSize > kMaxElements) return 0;
    if (!data) {
        TYPE* p = static_cast<TYPE*>(VMALLOC(static_cast<std::size_t>(newSize) * sizeof(TYPE)));
        if (!p) return 0;
        ZeroConstruct(p, static_cast<std::size_t>(newSize));
        data = p;
        size = maxSize = newSize;
        return 1;
    }
    if (newSize <= maxSize) {
        if (newSize > size) {
            ZeroConstruct(data + size, static_cast<std::size_t>(newSize - size));
        } else {
            Destroy(data + newSize, static_cast<std::size_t>(size - newSize));
        }
        size = newSize;
        return 1;
    }
    long long step = growBy;
    if (step == 0) step = size < 32 ? 4 : (size / 8 < 1024 ? size / 8 : 1024);
    long long capacity = static_cast<long long>(maxSize) + step;
    if (capacity < newSize) capacity = newSize;
    if (capacity > kMaxElements) capacity = kMaxElements;
    TYPE* p = static_cast<TYPE*>(VMALLOC(static_cast<std::size_t>(capacity) * sizeof(TYPE)));
    if (!p) return 0;
    Relocate(p, data, static_cast<std::size_t>(size));
    ZeroConstruct(p + size, static_cast<std::size_t>(newSize - size));
    VFREE(data);
    data = p;
    size = newSize;
    maxSize = static_cast<int>(capacity);
    return 1;
}

template <typename TYPE, typename ARG_TYPE>
void CVArray<TYPE, ARG_TYPE>::SetAtGrow(int index, ARG_TYPE e) {
    assert(index >= 0);
    if (index >= size) {
        // An element of this array handed in by reference would dangle once
        // the storage moves.
        if (index >= maxSize && Holds(std::addressof(e))) {
            TYPE keep(e);
            if (SetSize(index + 1)) data[index] = keep;
            return;
        }
        if (!SetSize(index + 1)) return;
    }
    data[index] = e;
}

template <typename TYPE, typename ARG_TYPE>
int CVArray<TYPE, ARG_TYPE>::Append(const CVArray& other) {
    int n = size;
    int add = other.size;
    if (add > INT_MAX - n || !SetSize(n + add)) return -1;
    // Read after SetSize: appending an array to itself reads the new storage.
    const TYPE* src = other.data;
    for (int i = 0; i < add; ++i) data[n + i] = src[i];
    return n;
}

template <typename TYPE, typename ARG_TYPE>
int CVArray<TYPE, ARG_TYPE>::Append(const TYPE* items, unsigned count) {
    int n = size;
    if (!items || count == 0) return n;
    if (count > static_cast<unsigned>(INT_MAX - n)) return -1;
    std::ptrdiff_t inside = Holds(items) ? items - data : -1;
    if (!SetSize(n + static_cast<int>(count))) return -1;
    if (inside >= 0) items = data + inside;
    if constexpr (std::is_trivially_copyable_v<TYPE>) {
        std::memmove(static_cast<void*>(data + n), static_cast<const void*>(items), count * sizeof(TYPE));
    } else {
        for (unsigned i = 0; i < count; ++i) data[n + static_cast<int>(i)] = items[i];
    }
    return n;
}

template <typename TYPE, typename ARG_TYPE>
void CVArray<TYPE, ARG_TYPE>::Copy(const CVArray& other) {
    if (this == &other || !SetSize(other.size)) return;
    for (int i = 0; i < other.size; ++i) data[i] = other.data[i];
}

template <typename TYPE, typename ARG_TYPE>
void CVArray<TYPE, ARG_TYPE>::InsertAt(int index, ARG_TYPE e, int count) {
    using namespace vtempl_detail;
    assert(index >= 0 && count >= 0);
    if (count <= 0) return;
    // The shift or a move of the storage would change what e refers to.
    if (Holds(std::addressof(e))) {
        TYPE keep(e);
        InsertAt(index, keep, count);
        return;
    }
    if (index < size) {
        int old = size;
        if (count > INT_MAX - size || !SetSize(size + count)) return;
        Destroy(data + old, static_cast<std::size_t>(count));
        Relocate(data + index + count, data + index, static_cast<std::size_t>(old - index));
        ZeroConstruct(data + index, static_cast<std::size_t>(count));
    } else {
        if (count > INT_MAX - index || !SetSize(index + count)) return;
    }
    for (int i = index; i < index + count; ++i) data[i] = e;
}

template <typename TYPE, typename ARG_TYPE>
int CVArray<TYPE, ARG_TYPE>::RemoveAt(int index, int count) {
    using namespace vtempl_detail;
    assert(index >= 0 && count >= 0 && index + count <= size);
    if (count <= 0) return size;
    Destroy(data + index, static_cast<std::size_t>(count));
    Relocate(data + index, data + index + count, static_cast<std::size_t>(size - index - count));
    size -= count;
    return size;
}

// ---------------------------------------------------------------------------
// CVList: a doubly linked list of nodes taken from blocks of 10. A position
// is the address of a node and stays valid until that node is removed.
template <typename TYPE, typename ARG_TYPE = const TYPE&>
class CVList {
public:
    struct CVNode {
        CVNode* next;
        CVNode* prev;
        union {
            TYPE data;  // live only while the node is in the list
        };
        CVNode() {}
        ~CVNode() {}
    };

    CVList() : head(nullptr), tail(nullptr), count(0), freeList(nullptr), blocks(nullptr), blockSize(10) {}
    virtual ~CVList() { RemoveAll(); }
    CVList(const CVList&) = delete;
    CVList& operator=(const CVList&) = delete;

    int GetCount() const { return count; }
    int IsEmpty() const { return count == 0; }
    void* GetHeadPosition() const { return head; }
    void* GetTailPosition() const { return tail; }
    TYPE& GetHead() { return head->data; }
    const TYPE& GetHead() const { return head->data; }
    TYPE& GetTail() { return tail->data; }
    const TYPE& GetTail() const { return tail->data; }
    TYPE& GetAt(void* pos) { return static_cast<CVNode*>(pos)->data; }
    const TYPE& GetAt(void* pos) const { return static_cast<const CVNode*>(pos)->data; }
    // The element at pos; pos moves to the next (or previous) node, null at
    // the end.
    TYPE& GetNext(void*& pos) { return Step(pos, true); }
    const TYPE& GetNext(void*& pos) const { return const_cast<CVList*>(this)->Step(pos, true); }
    TYPE& GetPrev(void*& pos) { return Step(pos, false); }
    const TYPE& GetPrev(void*& pos) const { return const_cast<CVList*>(this)->Step(pos, false); }

    void* AddHead(ARG_TYPE e);
    void* AddTail(ARG_TYPE e);
    // A null pos adds at the head.
    void* InsertBefore(void* pos, ARG_TYPE e);
    // Removing the last node frees every block.
    void RemoveAt(void* pos);
    void RemoveAll();

protected:
    // A node from the free list, linked to prev and next, its data zero-filled
    // and constructed; count is incremented.
    CVNode* NewNode(CVNode* prev, CVNode* next);

private:
    TYPE& Step(void*& pos, bool forward) {
        CVNode* n = static_cast<CVNode*>(pos);
        pos = forward ? n->next : n->prev;
        return n->data;
    }

    CVNode* head;
    CVNode* tail;
    int count;
    CVNode* freeList;
    vtempl_detail::VBlock* blocks;
    int blockSize;
};

template <typename TYPE, typename ARG_TYPE>
typename CVList<TYPE, ARG_TYPE>::CVNode* CVList<TYPE, ARG_TYPE>::NewNode(CVNode* prev, CVNode* next) {
    CVNode* n = vtempl_detail::TakeRecord(freeList, blocks, blockSize);
    if (!n) VAbortNoMemory("vi/vos/VTempl");
    n->prev = prev;
    n->next = next;
    vtempl_detail::ZeroConstruct(std::addressof(n->data), 1);
    ++count;
    return n;
}

template <typename TYPE, typename ARG_TYPE>
void* CVList<TYPE, ARG_TYPE>::AddHead(ARG_TYPE e) {
    CVNode* n = NewNode(nullptr, head);
    n->data = e;
    if (head) {
        head->prev = n;
    } else {
        tail = n;
    }
    head = n;
    return n;
}

template <typename TYPE, typename ARG_TYPE>
void* CVList<TYPE, ARG_TYPE>::AddTail(ARG_TYPE e) {
    CVNode* n = NewNode(tail, nullptr);
    n->data = e;
    if (tail) {
        tail->next = n;
    } else {
        head = n;
    }
    tail = n;
    return n;
}

template <typename TYPE, typename ARG_TYPE>
void* CVList<TYPE, ARG_TYPE>::InsertBefore(void* pos, ARG_TYPE e) {
    if (!pos) return AddHead(e);
    CVNode* at = static_cast<CVNode*>(pos);
    CVNode* n = NewNode(at->prev, at);
    n->data = e;
    if (at->prev) {
        at->prev->next = n;
    } else {
        head = n;
    }
    at->prev = n;
    return n;
}

template <typename TYPE, typename ARG_TYPE>
void CVList<TYPE, ARG_TYPE>::RemoveAt(void* pos) {
    CVNode* n = static_cast<CVNode*>(pos);
    if (n == head) {
        head = n->next;
    } else {
        n->prev->next = n->next;
    }
    if (n == tail) {
        tail = n->prev;
    } else {
        n->next->prev = n->prev;
    }
    vtempl_detail::Destroy(std::addressof(n->data), 1);
    vtempl_detail::GiveBack(freeList, n);
    if (--count == 0) RemoveAll();
}

template <typename TYPE, typename ARG_TYPE>
void CVList<TYPE, ARG_TYPE>::RemoveAll() {
    for (CVNode* n = head; n; n = n->next) vtempl_detail::Destroy(std::addressof(n->data), 1);
    head = tail = nullptr;
    count = 0;
    freeList = nullptr;
    vtempl_detail::FreeBlocks(blocks);
}

// ---------------------------------------------------------------------------
// CVMap: a hash map of integer or pointer keys with 17 buckets unless
// InitHashTable sets another count; entries come from blocks of 10.
template <typename KEY, typename ARG_KEY, typename VALUE, typename ARG_VALUE = const VALUE&>
class CVMap {
public:
    struct CAssoc {
        CAssoc* next;
        unsigned int bucket;
        union {
            KEY key;  // key and value are live only while the entry is in use
        };
        union {
            VALUE value;
        };
        CAssoc() {}
        ~CAssoc() {}
    };

    CVMap() : table(nullptr), freeList(nullptr), blocks(nullptr), tableSize(17), count(0), blockSize(10) {}
    virtual ~CVMap() { RemoveAll(); }
    CVMap(const CVMap&) = delete;
    CVMap& operator=(const CVMap&) = delete;

    int GetCount() const { return count; }
    int IsEmpty() const { return count == 0; }
    // The key's value; a missing key is added with a zero-filled,
    // constructed value.
    VALUE& operator[](ARG_KEY key) { return Impl::FindOrAdd(*this, key, "vi/vos/VTempl")->value; }
    // 1 and a copy of the value when the key is there, else 0.
    int Lookup(ARG_KEY key, VALUE& out) const {
        const CAssoc* e = Impl::Find(*this, key);
        if (!e) return 0;
        out = e->value;
        return 1;
    }
    // The key's value in place, or null when the key is not there.
    const VALUE* PLookup(ARG_KEY key) const {
        const CAssoc* e = Impl::Find(*this, key);
        return e ? std::addressof(e->value) : nullptr;
    }
    void* GetStartPosition() const { return Impl::Start(*this); }
    void GetNextAssoc(void*& pos, KEY& key, VALUE& value) const {
        if (const CAssoc* e = Impl::Next(*this, pos)) {
            key = e->key;
            value = e->value;
        }
    }
    // Sets the bucket count (allocating the buckets now when allocNow is
    // non-zero); meant to be called before the first insertion.
    void InitHashTable(unsigned long size, int allocNow = 1) {
        Impl::InitHashTable(*this, size > static_cast<unsigned long>(INT_MAX) ? -1 : static_cast<long long>(size),
                            allocNow);
    }
    void RemoveAll() { Impl::RemoveAll(*this); }

private:
    using Entry = CAssoc;
    using KeyArg = ARG_KEY;
    using Impl = vtempl_detail::VHashImpl<CVMap>;
    friend Impl;

    static std::size_t HashOf(ARG_KEY key) { return VHashKey<KEY>(key); }
    static std::size_t EntryHash(const CAssoc* e) { return VHashKey<KEY>(e->key); }
    static bool Matches(const CAssoc* e, ARG_KEY key) { return e->key == key; }
    static unsigned BucketOf(const CAssoc* e, unsigned) { return e->bucket; }
    static void Rebucket(CAssoc* e, unsigned bucket) { e->bucket = bucket; }
    static void Construct(CAssoc* e, ARG_KEY key, unsigned bucket) {
        vtempl_detail::ZeroConstruct(std::addressof(e->key), 1);
        vtempl_detail::ZeroConstruct(std::addressof(e->value), 1);
        e->key = key;
        e->bucket = bucket;
    }
    static void Destroy(CAssoc* e) {
        vtempl_detail::Destroy(std::addressof(e->key), 1);
        vtempl_detail::Destroy(std::addressof(e->value), 1);
    }

    CAssoc** table;
    CAssoc* freeList;
    vtempl_detail::VBlock* blocks;
    int tableSize;
    int count;
    int blockSize;
};

}  // namespace _tamor_vi
