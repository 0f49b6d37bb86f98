/*
 * Forwards the map operations to the shared Impl template, passing the map itself so that Impl
 * works on its fields. Lookup searches without adding, while operator[] adds a missing key, so a
 * read that must not grow the map has to go through Lookup.
 */
#include "vi/vos/vbase/VMapWordToPtr.h"

namespace _tamor_vi {

CVMapWordToPtr::CVMapWordToPtr(int entriesPerBlock)
    : table(nullptr), tableSize(17), count(0), freeList(nullptr), blockSize(entriesPerBlock > 0 ? entriesPerBlock : 10), blocks(nullptr) {}

CVMapWordToPtr::~CVMapWordToPtr() { RemoveAll(); }

void CVMapWordToPtr::InitHashTable(int size, int allocNow) { Impl::InitHashTable(*this, size, allocNow); }

// On a miss value is left untouched.
int CVMapWordToPtr::Lookup(unsigned short key, void*& value) const {
    const CAssoc* e = Impl::Find(*this, key);
    if (!e) return 0;
    value = e->value;
    return 1;
}

void*& CVMapWordToPtr::operator[](unsigned short key) {
    return Impl::FindOrAdd(*this, key, "vi/vos/vbase/VMapWordToPtr")->value;
}

void* CVMapWordToPtr::GetStartPosition() const { return Impl::Start(*this); }

void CVMapWordToPtr::GetNextAssoc(void*& pos, unsigned short& key, void*& value) const {
    if (const CAssoc* e = Impl::Next(*this, pos)) {
        key = e->key;
        value = e->value;
    }
}

void CVMapWordToPtr::RemoveAll() { Impl::RemoveAll(*this); }

}  // namespace _tamor_vi
