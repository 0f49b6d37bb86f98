/*
 * Serves map units of three kinds (1, 16 and 256), each with its own online store and memory
 * cache, over one package manager that all share. Init must succeed first, since it hands the
 * stores the addresses of the caches and of the package manager. GetEntity loads a unit and files
 * it under a key without level or bound, while IsUnitReady asks the same sources in the same order
 * without building an entity. Where the catalogue shows that no data can come, both answer at
 * once, so that a view does not wait for it.
 */
#include "framework/mapdata/vmap/QVMDDataset.h"

#include <new>

#include "framework/component/QVAutoLock.h"
#include "framework/mapdata/catalog/QVDCCatalog.h"

namespace _tamor_framework {

using _tamor_vi::CVString;

CQVMDDataset::CQVMDDataset() {
    baseStore.kind = 1;
    backgroundStore.kind = 16;
    labelStore.kind = 256;
}

// Members are destroyed in reverse order of declaration, so the caches and the package manager go
// before the stores that were given their addresses. Resetting everything here first keeps the
// stores from working on destroyed members.
CQVMDDataset::~CQVMDDataset() { Release(); }

// Must accept the same kinds as CacheOf: IsUnitReady and GetEntity test only the cache for null
// and then use the store unchecked.
CQVMDDataTMP* CQVMDDataset::StoreOf(int kind) {
    return kind == 1 ? &baseStore : kind == 16 ? &backgroundStore : kind == 256 ? &labelStore : nullptr;
}

CQVMDCache* CQVMDDataset::CacheOf(int kind) {
    return kind == 1 ? &baseCache : kind == 16 ? &backgroundCache : kind == 256 ? &labelCache : nullptr;
}

CQVDBID CQVMDDataset::CacheKey(const CQVDBID& id) {
    // Ids for levels 12 and 15 give equal keys when their levelClass and unit indices agree,
    // whatever their bounds.
    CQVDBID key;
    key.unitDepth = CQVDBID::kUnitDepth;
    key.levelClass = id.levelClass;
    for (int i = 0; i < CQVDBID::kUnitDepth; ++i) key.unitIndex[i] = id.unitIndex[i];
    return key;
}

int CQVMDDataset::Init(const CVString& cfgRoot, const CVString& vmpRoot, const CVString& tmpRoot,
                       const CVString& tmpPast, const CVString& importRoot, CQVDCCatalog* catalogue,
                       CQVDBBuffer* buffer, int packageCacheLimit, int unitCacheLimit, int memoryCount, int fileCount,
                       int sizeLimit) {
    // Checked before Release, so a call refused here leaves a running dataset as it was. cfgRoot
    // only has to be non-empty; nothing below uses it.
    if (cfgRoot.IsEmpty() || vmpRoot.IsEmpty() || tmpRoot.IsEmpty() || !catalogue || !buffer || packageCacheLimit < 0 ||
        unitCacheLimit < 0)
        return 0;
    Release();
    baseCache.SetLimit(unitCacheLimit);
    backgroundCache.SetLimit(unitCacheLimit);
    labelCache.SetLimit(unitCacheLimit);
    // The package manager is set up before the stores, which receive its address in the loop. A
    // failure at any step releases the parts already set up.
    if (!packageManager.Init(vmpRoot, importRoot, catalogue, buffer, packageCacheLimit)) {
        Release();
        return 0;
    }
    CQVMDDataTMP* stores[3] = {&baseStore, &backgroundStore, &labelStore};
    CQVMDCache* caches[3] = {&baseCache, &backgroundCache, &labelCache};
    for (int i = 0; i < 3; ++i) {
        if (!stores[i]->Init(tmpRoot, tmpPast, catalogue, buffer, caches[i], memoryCount, fileCount, sizeLimit) ||
            !stores[i]->SetPackageManager(&packageManager)) {
            Release();
            return 0;
        }
    }
    return 1;
}

// Entities handed out by GetEntity belong to the caches or to uncached_, so their pointers must
// not be used past this call.
void CQVMDDataset::Release() {
    packageManager.Reset();
    baseStore.Reset();
    backgroundStore.Reset();
    labelStore.Reset();
    baseCache.Clear();
    backgroundCache.Clear();
    labelCache.Clear();
    uncached_.reset();
}

int CQVMDDataset::Command(int code, void* input, void* output) {
    if ((code >= 100 && code <= 102) || code == 108 || (code >= 200 && code <= 216))
        return packageManager.Command(code, input, output);
    if (code < 300 || code > 303) return 0;
    // base, background, label: the order the stores are asked in
    const int sum =
        baseStore.Command(code, input) + backgroundStore.Command(code, input) + labelStore.Command(code, input);
    if (code == 302) {
        // From another thread than the queries' the caches only mark
        // themselves and empty on their user's next look-up.
        baseCache.Clear();
        backgroundCache.Clear();
        labelCache.Clear();
    }
    return sum;
}

int CQVMDDataset::RequestUnits(CQVDBID** ids, int count, int kind) {
    CQVMDDataTMP* store = StoreOf(kind);
    return store ? store->Request(ids, count) : 0;
}

int CQVMDDataset::IsUnitReady(CQVDBID* id, int kind) {
    CQVMDCache* cache = CacheOf(kind);
    if (!id || !cache) return 0;
    // Cheapest source first: memory, then the package files, then the store. The catalogue comes
    // last because its answer relies on the packages having been asked.
    if (cache->Find(CacheKey(*id))) return 1;
    if (packageManager.HasUnit(id->queryLevel, &id->bound, id, kind)) return 1;
    return StoreOf(kind)->HasUnit(id) || IsUnitOutsideData(*id);
}

int CQVMDDataset::IsUnitOutsideData(const CQVDBID& id) {
    CQVDCCatalog* catalogue = packageManager.catalogue;
    // A catalogue without cities (none loaded yet) knows of nothing.
    if (!catalogue || catalogue->directory.GetRecords().GetSize() == 0) return 0;
    CQVDCDirectoryRecordPtrArray found;
    found.SetSize(0, 16);
    if (!catalogue->directory.GetRecordsInRect(1, id.requestLevel, &id.bound, found)) return 1;
    // Inside cities whose packages are all installed, the packages have
    // answered (their callers asked them first): a cell they lack is empty.
    CQVAutoLock hold(catalogue->userdat.GetLock());
    // The lock is held for the whole scan, since the loop reads the installed records in place.
    const auto& installed = catalogue->userdat.records;
    for (int i = 0; i < found.GetSize(); ++i) {
        bool has = false;
        for (int k = 0; k < installed.GetSize() && !has; ++k)
            has = installed[k].local.id == found[i]->id && installed[k].format == QVDC_FORMAT_SINGLE;
        // With cities 131 and 132 over the unit and only 131 installed, the data of 132 may still
        // come from the network, so the unit is not outside.
        if (!has) return 0;
    }
    return 1;
}

CQVDBEntiy* CQVMDDataset::GetEntity(const CQVDBID& id, int kind) {
    CQVMDCache* cache = CacheOf(kind);
    if (!cache) return nullptr;
    const CQVDBID key = CacheKey(id);
    if (CQVDBBase* found = cache->Find(key)) return static_cast<CQVDBEntiy*>(found);
    // The package manager needs level and bound to find the grid cell, which the key no longer
    // has; the store below is asked by the key alone.
    CQVDBEntiy* e = packageManager.GetUnit(id.queryLevel, &id.bound, kind);
    if (e) {
        e->SetID(key);
    } else {
        e = StoreOf(kind)->GetUnit(key);
        if (!e && IsUnitOutsideData(id)) {
            // Nothing to wait for: an empty unit, drawn as bare ground.
            e = new (std::nothrow) CQVDBEntiy();
            if (!e) return nullptr;
            e->SetID(key);
            // The empty entity is cached like any other, so later look-ups get it from the cache
            // without asking the packages again.
            e->SetEmptyMark(1);
        }
        if (!e) return nullptr;
    }
    // One holder serves all three kinds: with caches that keep nothing, a pointer returned for one
    // kind lasts only until the next refused entity of whatever kind.
    if (!cache->Add(key, e)) uncached_.reset(e);
    return e;
}

CQVDBEntiy* CQVMDDataset::GetBaseEntity(const CQVDBID* id) { return id ? GetEntity(*id, 1) : nullptr; }

CQVDBEntiy* CQVMDDataset::FindCachedEntity(const CQVDBID& id) {
    return static_cast<CQVDBEntiy*>(baseCache.Find(CacheKey(id)));
}

void CQVMDDataset::StartMapDataRequest() {
    baseStore.StartRequest();
    backgroundStore.StartRequest();
    labelStore.StartRequest();
}

void CQVMDDataset::StopMapDataRequest() {
    baseStore.StopRequest();
    backgroundStore.StopRequest();
    labelStore.StopRequest();
}

}  // namespace _tamor_framework
