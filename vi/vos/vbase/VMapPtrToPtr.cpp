/*
 * Puts a pointer-keyed hash map on top of the shared template Impl, which works directly on the
 * fields of the map it is handed; what remains here is the starting state and copying results out
 * of entries.
 */
#include "vi/vos/vbase/VMapPtrToPtr.h"

namespace _tamor_vi {

CVMapPtrToPtr::CVMapPtrToPtr(int entriesPerBlock)
    : table(nullptr),
      tableSize(17),
      count(0),
      freeList(nullptr),
      blockSize(entriesPerBlock > 0 ? entriesPerBlock : 10),
      blocks(nullptr) {}

CVMapPtrToPtr::~CVMapPtrToPtr() { RemoveAll(); }

void CVMapPtrToPtr::InitHashTable(int size, int allocNow) { Impl::InitHashTable(*this, size, allocNow); }

// A miss leaves value as the caller set it, so the return code must be checked first.
int CVMapPtrToPtr::Lookup(void* key, void*& value) const {
    const CAssoc* e = Impl::Find(*this, key);
    if (!e) return 0;
    value = e->value;
    return 1;
}

void*& CVMapPtrToPtr::operator[](void* key) { return Impl::FindOrAdd(*this, key, "vi/vos/vbase/VMapPtrToPtr")->value; }

int CVMapPtrToPtr::RemoveKey(void* key) { return Impl::Remove(*this, key); }

void* CVMapPtrToPtr::GetStartPosition() const { return Impl::Start(*this); }

void CVMapPtrToPtr::GetNextAssoc(void*& pos, void*& key, void*& value) const {
    if (const CAssoc* e = Impl::Next(*this, pos)) {
        key = e->key;
        value = e->value;
    }
}

void CVMapPtrToPtr::RemoveAll() { Impl::RemoveAll(*this); }

}  // namespace _tamor_vi
