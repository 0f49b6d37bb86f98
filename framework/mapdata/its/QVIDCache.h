#pragma once
// CQVIDCache: the traffic kind's small entity caches. Each holds the
// entities it was given (and destroys them) up to a limit; beyond it the
// oldest entity goes, so an entity handed out stays valid until `limit`
// newer ones have been added.
#include "framework/mapdata/QVDBEntiy.h"
#include "framework/mapdata/QVDBID.h"
#include "vi/vos/VTempl.h"

namespace _tamor_framework {

class CQVIDCacheElement {
public:
    CQVIDCacheElement() : entity(nullptr) {}
    virtual ~CQVIDCacheElement() {}

    CQVDBID id;
    CQVDBEntiy* entity;  // owned by the cache
};

class CQVIDCache {
public:
    CQVIDCache();
    virtual ~CQVIDCache();
    CQVIDCache(const CQVIDCache&) = delete;
    CQVIDCache& operator=(const CQVIDCache&) = delete;

    // Destroys every cached entity and empties the array.
    void Clear();
    // Clears, then keeps at most n entities.
    void SetLimit(int n);
    // Takes the entity: 0 (nothing done) for a null entity or a limit below
    // 1. Beyond the limit the oldest entry whose entity is neither null nor
    // the one just added is removed and destroyed (one per call). 1.
    int Add(const CQVDBID& id, CQVDBEntiy* entity);
    int GetCount() const { return elements.GetSize(); }
    int GetLimit() const { return limit; }

    int limit;
    _tamor_vi::CVArray<CQVIDCacheElement> elements;
};

}  // namespace _tamor_framework
