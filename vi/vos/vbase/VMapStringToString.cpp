/*
 * A string-to-string hash map whose methods hand the map itself to the shared Impl template, which
 * works on its table, count and blocks. Lookup copies the value out, while operator[] returns a
 * reference into the entry and adds the key when it is missing.
 */
#include "vi/vos/vbase/VMapStringToString.h"

namespace _tamor_vi {

namespace {
const char kStringMapModule[] = "vi/vos/vbase/VMapStringToString";
}

CVMapStringToString::CVMapStringToString(int entriesPerBlock)
    : table(nullptr),
      tableSize(17),
      count(0),
      freeList(nullptr),
      blockSize(entriesPerBlock > 0 ? entriesPerBlock : 10),
      blocks(nullptr) {}

CVMapStringToString::~CVMapStringToString() { RemoveAll(); }

// Both strings are zeroed before the key is assigned because CVString assignment frees the old
// data pointer first; leftover bytes there would be freed as if they were a block.
void CVMapStringToString::Construct(CAssoc* e, const unsigned short* key, unsigned bucket) {
    vtempl_detail::ZeroConstruct(&e->key, 1);
    vtempl_detail::ZeroConstruct(&e->value, 1);
    e->key = key;
    // A key copy lost to a full memory would file the entry under the
    // empty key.
    if (key && *key && e->key.IsEmpty()) VAbortNoMemory(kStringMapModule);
    e->bucket = bucket;
}

void CVMapStringToString::InitHashTable(int size, int allocNow) { Impl::InitHashTable(*this, size, allocNow); }

int CVMapStringToString::Lookup(const unsigned short* key, CVString& value) const {
    const CAssoc* e = Impl::Find(*this, key);
    if (!e) return 0;
    value = e->value;
    return 1;
}

CVString& CVMapStringToString::operator[](const unsigned short* key) {
    return Impl::FindOrAdd(*this, key, kStringMapModule)->value;
}

int CVMapStringToString::RemoveKey(const unsigned short* key) { return Impl::Remove(*this, key); }

void* CVMapStringToString::GetStartPosition() const { return Impl::Start(*this); }

// When Impl::Next yields no entry, key and value keep what the caller had in them.
void CVMapStringToString::GetNextAssoc(void*& pos, CVString& key, CVString& value) const {
    if (const CAssoc* e = Impl::Next(*this, pos)) {
        key = e->key;
        value = e->value;
    }
}

void CVMapStringToString::RemoveAll() { Impl::RemoveAll(*this); }

}  // namespace _tamor_vi
