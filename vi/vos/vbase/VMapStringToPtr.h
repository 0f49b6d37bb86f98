#pragma once
// CVMapStringToPtr: UTF-16 string keys (compared exactly, a null key being
// the empty key) to pointers that the map does not own. The map keeps its
// own copy of each key. 17 buckets unless InitHashTable says otherwise,
// bucket = string hash mod tableSize, entries from blocks of blockSize;
// iteration bucket by bucket, each bucket from its newest entry.
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VString.h"

namespace _tamor_vi {

class CVMapStringToPtr {
public:
    struct CAssoc {
        CAssoc* next;
        unsigned int bucket;
        union {
            CVString key;  // live only while the entry is in use
        };
        void* value;
        CAssoc() {}
        ~CAssoc() {}
    };

    explicit CVMapStringToPtr(int blockSize = 10);
    virtual ~CVMapStringToPtr();
    CVMapStringToPtr(const CVMapStringToPtr&) = delete;
    CVMapStringToPtr& operator=(const CVMapStringToPtr&) = delete;

    int GetCount() const { return count; }
    // Sets the bucket count; meant for an empty map. A size below 1 is
    // refused.
    void InitHashTable(int size, int allocNow = 1);
    // 1 and the value when the key is there, else 0.
    int Lookup(const unsigned short* key, void*& value) const;
    // The key's value slot; a missing key is added with a null value.
    void*& operator[](const unsigned short* key);
    void SetAt(const unsigned short* key, void* value) { (*this)[key] = value; }
    // 1 when the key was there; removing the last key frees everything.
    int RemoveKey(const unsigned short* key);
    // Null for an empty map, else the start position for GetNextAssoc.
    void* GetStartPosition() const;
    void GetNextAssoc(void*& pos, CVString& key, void*& value) const;
    void RemoveAll();

private:
    using Entry = CAssoc;
    using KeyArg = const unsigned short*;
    using Impl = vtempl_detail::VHashImpl<CVMapStringToPtr>;
    friend Impl;
    static std::size_t HashOf(const unsigned short* key) { return vtempl_detail::StringHash(key); }
    static std::size_t EntryHash(const CAssoc* e) { return vtempl_detail::StringHash(e->key.GetBuffer()); }
    static bool Matches(const CAssoc* e, const unsigned short* key) { return e->key.Compare(key) == 0; }
    static unsigned BucketOf(const CAssoc* e, unsigned) { return e->bucket; }
    static void Rebucket(CAssoc* e, unsigned bucket) { e->bucket = bucket; }
    static void Construct(CAssoc* e, const unsigned short* key, unsigned bucket);
    static void Destroy(CAssoc* e) { e->key.~CVString(); }

    CAssoc** table;
    int tableSize;
    int count;
    CAssoc* freeList;
    int blockSize;
    vtempl_detail::VBlock* blocks;
};

}  // namespace _tamor_vi
