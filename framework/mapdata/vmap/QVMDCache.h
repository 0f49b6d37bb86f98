#pragma once
// A small most-recently-used cache of loaded objects keyed by unit id: the
// vector map's units and a package reader's index objects. The cache owns
// its objects.
#include <atomic>
#include <thread>

#include "framework/mapdata/QVDBGeoObj.h"
#include "framework/mapdata/QVDBID.h"
#include "vi/vos/VTempl.h"

namespace _tamor_framework {

class CQVMDCacheElement {
public:
    CQVMDCacheElement() : object(nullptr) {}
    virtual ~CQVMDCacheElement() {}
    CQVDBID key;
    CQVDBBase* object;
};

class CQVMDCache {
public:
    CQVMDCache() : limit(0) {}
    virtual ~CQVMDCache();
    CQVMDCache(const CQVMDCache&) = delete;
    CQVMDCache& operator=(const CQVMDCache&) = delete;

    // Empties the cache, then keeps at most n objects. 1.
    int SetLimit(int n);
    // Destroys every object. Called from a thread other than the one that
    // uses the cache, it only marks the cache: that thread empties it on
    // its next Find or Add, so no object goes away under a running query.
    void Clear();
    // Takes the object as the newest; beyond the limit the oldest other
    // object is destroyed. 0 for no object or a limit below 1.
    int Add(const CQVDBID& key, CQVDBBase* object);
    // The object of the key, made the newest; null when absent.
    CQVDBBase* Find(const CQVDBID& key);
    int GetSize() const { return elements.GetSize(); }

    int32_t limit;
    _tamor_vi::CVArray<CQVMDCacheElement, const CQVMDCacheElement&> elements;  // oldest first

private:
    void ClearNow();
    void TakeUser();

    std::atomic<bool> clearPending_{false};
    std::atomic<std::thread::id> user_{};
};

}  // namespace _tamor_framework
