#pragma once
// CVMapPtrToPtr: pointer keys (often small ids stored as pointers) to
// pointers that the map does not own. 17 buckets unless InitHashTable says
// otherwise, bucket (address >> 4) mod tableSize, entries from blocks of
// blockSize; iteration bucket by bucket, each bucket from its newest entry.
#include "vi/vos/VTempl.h"

namespace _tamor_vi {

class CVMapPtrToPtr {
public:
    struct CAssoc {
        CAssoc* next;
        void* key;
        void* value;
    };

    explicit CVMapPtrToPtr(int blockSize = 10);
    virtual ~CVMapPtrToPtr();
    CVMapPtrToPtr(const CVMapPtrToPtr&) = delete;
    CVMapPtrToPtr& operator=(const CVMapPtrToPtr&) = delete;

    int GetCount() const { return count; }
    // Sets the bucket count; meant for an empty map. A size below 1 is
    // refused.
    void InitHashTable(int size, int allocNow = 1);
    // 1 and the value when the key is there, else 0.
    int Lookup(void* key, void*& value) const;
    // The key's value slot; a missing key is added with a null value.
    void*& operator[](void* key);
    void SetAt(void* key, void* value) { (*this)[key] = value; }
    // 1 when the key was there; removing the last key frees everything.
    int RemoveKey(void* key);
    // Null for an empty map, else the start position for GetNextAssoc.
    void* GetStartPosition() const;
    void GetNextAssoc(void*& pos, void*& key, void*& value) const;
    void RemoveAll();

private:
    using Entry = CAssoc;
    using KeyArg = void*;
    using Impl = vtempl_detail::VHashImpl<CVMapPtrToPtr>;
    friend Impl;
    static std::size_t HashOf(void* key) { return reinterpret_cast<std::uintptr_t>(key) >> 4; }
    static std::size_t EntryHash(const CAssoc* e) { return HashOf(e->key); }
    static bool Matches(const CAssoc* e, void* key) { return e->key == key; }
    static unsigned BucketOf(const CAssoc* e, unsigned tableSize) {
        return static_cast<unsigned>(HashOf(e->key) % tableSize);
    }
    static void Rebucket(CAssoc*, unsigned) {}
    static void Construct(CAssoc* e, void* key, unsigned) {
        e->key = key;
        e->value = nullptr;
    }
    static void Destroy(CAssoc*) {}

    CAssoc** table;
    int tableSize;
    int count;
    CAssoc* freeList;
    int blockSize;
    vtempl_detail::VBlock* blocks;
};

}  // namespace _tamor_vi
