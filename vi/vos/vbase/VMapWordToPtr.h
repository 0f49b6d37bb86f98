#pragma once
// CVMapWordToPtr: 16-bit keys to pointers that the map does not own.
// 17 buckets unless InitHashTable says otherwise, bucket (key >> 4) mod
// tableSize, entries from blocks of blockSize; iteration bucket by bucket,
// each bucket from its newest entry. There is no removal of single keys.
#include "vi/vos/VTempl.h"

namespace _tamor_vi {

class CVMapWordToPtr {
public:
    struct CAssoc {
        CAssoc* next;
        unsigned short key;
        void* value;
    };

    explicit CVMapWordToPtr(int blockSize = 10);
    virtual ~CVMapWordToPtr();
    CVMapWordToPtr(const CVMapWordToPtr&) = delete;
    CVMapWordToPtr& operator=(const CVMapWordToPtr&) = delete;

    int GetCount() const { return count; }
    // Sets the bucket count; meant for an empty map. A size below 1 is
    // refused.
    void InitHashTable(int size, int allocNow = 1);
    // 1 and the value when the key is there, else 0.
    int Lookup(unsigned short key, void*& value) const;
    // The key's value slot; a missing key is added with a null value.
    void*& operator[](unsigned short key);
    void SetAt(unsigned short key, void* value) { (*this)[key] = value; }
    // Null for an empty map, else the start position for GetNextAssoc.
    void* GetStartPosition() const;
    void GetNextAssoc(void*& pos, unsigned short& key, void*& value) const;
    void RemoveAll();

private:
    using Entry = CAssoc;
    using KeyArg = unsigned short;
    using Impl = vtempl_detail::VHashImpl<CVMapWordToPtr>;
    friend Impl;
    static std::size_t HashOf(unsigned short key) { return key >> 4; }
    static std::size_t EntryHash(const CAssoc* e) { return e->key >> 4; }
    static bool Matches(const CAssoc* e, unsigned short key) { return e->key == key; }
    static unsigned BucketOf(const CAssoc* e, unsigned tableSize) { return (e->key >> 4) % tableSize; }
    static void Rebucket(CAssoc*, unsigned) {}
    static void Construct(CAssoc* e, unsigned short key, unsigned) {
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
