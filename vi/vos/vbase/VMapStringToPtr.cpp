/*
 * Binds the string-keyed map to the shared template Impl, which finds, adds and removes entries
 * through the map's static hooks. Construct is the hook with real work: it brings an entry's key
 * to life, and Destroy in the header ends that life.
 */
#include "vi/vos/vbase/VMapStringToPtr.h"

namespace _tamor_vi {

namespace {
const char kModule[] = "vi/vos/vbase/VMapStringToPtr";
}

CVMapStringToPtr::CVMapStringToPtr(int entriesPerBlock)
    : table(nullptr),
      tableSize(17),
      count(0),
      freeList(nullptr),
      blockSize(entriesPerBlock > 0 ? entriesPerBlock : 10),
      blocks(nullptr) {}

CVMapStringToPtr::~CVMapStringToPtr() { RemoveAll(); }

void CVMapStringToPtr::Construct(CAssoc* e, const unsigned short* key, unsigned bucket) {
    // The key is a union member that CAssoc's empty constructor leaves raw, so it must become a
    // live string before the assignment below.
    vtempl_detail::ZeroConstruct(&e->key, 1);
    e->key = key;
    // A key copy lost to a full memory would file the entry under the
    // empty key.
    if (key && *key && e->key.IsEmpty()) VAbortNoMemory(kModule);
    e->value = nullptr;
    // Stored so that BucketOf can answer without hashing the text again.
    e->bucket = bucket;
}

void CVMapStringToPtr::InitHashTable(int size, int allocNow) { Impl::InitHashTable(*this, size, allocNow); }

int CVMapStringToPtr::Lookup(const unsigned short* key, void*& value) const {
    const CAssoc* e = Impl::Find(*this, key);
    if (!e) return 0;
    value = e->value;
    return 1;
}

void*& CVMapStringToPtr::operator[](const unsigned short* key) { return Impl::FindOrAdd(*this, key, kModule)->value; }

int CVMapStringToPtr::RemoveKey(const unsigned short* key) { return Impl::Remove(*this, key); }

void* CVMapStringToPtr::GetStartPosition() const { return Impl::Start(*this); }

void CVMapStringToPtr::GetNextAssoc(void*& pos, CVString& key, void*& value) const {
    if (const CAssoc* e = Impl::Next(*this, pos)) {
        key = e->key;
        value = e->value;
    }
}

void CVMapStringToPtr::RemoveAll() { Impl::RemoveAll(*this); }

}  // namespace _tamor_vi
