#pragma once
// CQVMDDataset: where the vector map's units come from. A unit is looked up
// in the memory cache of its kind, then in the installed offline packages,
// then in the online store of its kind; what is found is kept in the cache.
#include <cstdint>
#include <memory>

#include "framework/mapdata/QVDBBuffer.h"
#include "framework/mapdata/QVDBEntiy.h"
#include "framework/mapdata/QVDBID.h"
#include "framework/mapdata/vmap/QVMDCache.h"
#include "framework/mapdata/vmap/QVMDDataTMP.h"
#include "framework/mapdata/vmap/QVMDDataVMP.h"
#include "vi/vos/vbase/VString.h"

namespace _tamor_framework {

class CQVDCCatalog;

class CQVMDDataset {
public:
    CQVMDDataset();
    virtual ~CQVMDDataset();
    CQVMDDataset(const CQVMDDataset&) = delete;
    CQVMDDataset& operator=(const CQVMDDataset&) = delete;

    // Starts from a released dataset: the caches get the unit cache limit,
    // the package manager and the three stores their folders. 1, or 0 (and
    // released) for an empty root, a missing catalogue or buffer, a negative
    // limit or a part that fails.
    int Init(const _tamor_vi::CVString& cfgRoot, const _tamor_vi::CVString& vmpRoot, const _tamor_vi::CVString& tmpRoot,
             const _tamor_vi::CVString& tmpPast, const _tamor_vi::CVString& importRoot, CQVDCCatalog* catalogue,
             CQVDBBuffer* buffer, int packageCacheLimit, int unitCacheLimit, int memoryCount, int fileCount,
             int sizeLimit);
    void Release();
    // Package commands (100-102, 108, 200-216) go to the package manager;
    // 300-303 to the three stores (302 also empties the caches); other 0.
    int Command(int code, void* input, void* output);
    // The store of the kind's answer; 0 for another kind.
    int RequestUnits(CQVDBID** ids, int count, int kind);
    // 1 when the unit's data can be had without the network (the store may
    // stamp the id's version), or when there is none to be had.
    int IsUnitReady(CQVDBID* id, int kind);
    // 1 when the catalogue knows of no data at the unit: it lists cities,
    // but none (nor a country, at overview levels) covers the unit, or every
    // city that covers it is installed as a package (which the caller found
    // without the unit).
    int IsUnitOutsideData(const CQVDBID& id);
    // The unit's entity, owned by the cache; null when it cannot be had
    // yet. A unit outside the data answers an entity marked empty, so that
    // the view does not wait for it.
    CQVDBEntiy* GetEntity(const CQVDBID& id, int kind);
    CQVDBEntiy* GetBaseEntity(const CQVDBID* id);
    // The base cache's entity of the unit; nothing is loaded.
    CQVDBEntiy* FindCachedEntity(const CQVDBID& id);
    void StartMapDataRequest();
    void StopMapDataRequest();

    // The cache key of a unit: its row and unit indices, all else cleared,
    // so that every level of the row shares the unit.
    static CQVDBID CacheKey(const CQVDBID& id);

    CQVMDDataTMP baseStore;
    CQVMDDataTMP backgroundStore;
    CQVMDDataTMP labelStore;
    CQVMDDataVMP packageManager;
    CQVMDCache baseCache;
    CQVMDCache backgroundCache;
    CQVMDCache labelCache;

private:
    // What a cache that keeps nothing (limit 0) refused: held until the next
    // such unit, so that it is neither lost nor freed under its caller.
    std::unique_ptr<CQVDBEntiy> uncached_;

    CQVMDDataTMP* StoreOf(int kind);
    CQVMDCache* CacheOf(int kind);
};

}  // namespace _tamor_framework
