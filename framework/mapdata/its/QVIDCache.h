#pragma once
// CQVIDCache: the traffic kind's small entity caches. Each holds a
// reference to the entities it was given up to a limit; beyond it the
// oldest goes. Entities are shared: whoever was handed one (the front's
// entity set) keeps it alive after the cache has let it go.
#include <memory>

#include "framework/mapdata/QVDBEntiy.h"
#include "framework/mapdata/QVDBID.h"
#include "vi/vos/VTempl.h"

namespace _tamor_framework {

using QVIDEntityRef = std::shared_ptr<CQVDBEntiy>;

class CQVIDCacheElement {
public:
    CQVIDCacheElement() {}
    virtual ~CQVIDCacheElement() {}

    CQVDBID id;
    QVIDEntityRef entity;
};

class CQVIDCache {
public:
    CQVIDCache();
    virtual ~CQVIDCache();
    CQVIDCache(const CQVIDCache&) = delete;
    CQVIDCache& operator=(const CQVIDCache&) = delete;

    // Drops every cached reference and empties the array.
    void Clear();
    // Clears, then keeps at most n entities.
    void SetLimit(int n);
    // Keeps a reference: 0 (nothing done) for a null entity or a limit
    // below 1. Beyond the limit the oldest entry whose entity is neither
    // null nor the one just added is dropped (one per call). 1.
    int Add(const CQVDBID& id, const QVIDEntityRef& entity);
    int GetCount() const { return elements.GetSize(); }
    int GetLimit() const { return limit; }

    int limit;
    _tamor_vi::CVArray<CQVIDCacheElement> elements;
};

}  // namespace _tamor_framework
