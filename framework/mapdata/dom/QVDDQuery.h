#pragma once
// The satellite-image kind of the map data engine (data kind 256, and 257
// with the vector map over it): the front CQVDDQuery turns a view into the
// tile ids nearest its centre first, asks its dataset for the missing ones
// and finds loaded coarser tiles to show meanwhile; the dataset joins a
// small entity cache with the temporary store (QVDDDataTMP.h).
//
// Tiles: 17 rows, row i serving level 19 - i with square tiles of 2^(26 -
// level) map units on a grid anchored at the world's corner (-2^25, -2^25).
//
// Entities are shared: the cache and the front's entity set each hold a
// reference, so an entity the cache lets go lives on while a handed-out set
// still names it. The cache has a lock of its own, since the clean command
// empties it from the command's thread while the worker reads it.
#include <memory>
#include <mutex>
#include <vector>

#include "framework/mapdata/QVDBEntiy.h"
#include "framework/mapdata/QVDataFront.h"
#include "framework/mapdata/dom/QVDDDataTMP.h"
#include "framework/mapdata/dom/QVImageryFront.h"
#include "vi/vos/vbase/VPoint.h"
#include "vi/vos/vbase/VRect.h"

namespace _tamor_framework {

// Commands of the satellite front.
enum {
    QVDD_CMD_SIZE = 500,
    QVDD_CMD_CLEAN = 501,
    QVDD_CMD_SAVE = 502,
};

enum {
    kQVDDMaxSubstitutes = 20,
};

class CQVDDCacheElement {
public:
    CQVDDCacheElement() {}
    virtual ~CQVDDCacheElement() {}

    CQVDBID id;
    QVDDEntityRef entity;
};

class CQVDDCache {
public:
    CQVDDCache();
    virtual ~CQVDDCache();
    CQVDDCache(const CQVDDCache&) = delete;
    CQVDDCache& operator=(const CQVDDCache&) = delete;

    // Drops every cached reference.
    void Clear();
    // Clears, then keeps at most n entities; 1.
    int SetLimit(int n);
    // Appends as the most recently used: 0 for a null entity or a limit
    // below 1. Beyond the limit the least recently used element whose
    // entity is neither null nor this one goes (one per call). 1.
    int Add(const CQVDBID& id, const QVDDEntityRef& entity);
    // The entity of an equal id (made the most recently used), or null.
    QVDDEntityRef Find(const CQVDBID& id);
    int GetCount();
    int GetLimit();

private:
    std::mutex m_lock;
    int limit;
    std::vector<CQVDDCacheElement> elements;  // least recently used first
};

class CQVDDDataset : public IQVImageryDataset {
public:
    CQVDDDataset();
    ~CQVDDDataset() override;
    CQVDDDataset(const CQVDDDataset&) = delete;
    CQVDDDataset& operator=(const CQVDDDataset&) = delete;

    int Init(const _tamor_vi::CVString& cfgRoot, const _tamor_vi::CVString& vmpRoot, const _tamor_vi::CVString& tmpRoot,
             const _tamor_vi::CVString& tmpPastRoot, CQVDCCatalog* catalogue, CQVDBBuffer* buffer, int extra,
             int cacheLimit, int storeMemory, int storeFiles, int storeSize);
    void Reset();
    // 500 to 502 the store's; other codes 0.
    int Command(int code);
    int RequestIDs(CQVDBID* const* ids, int count) override;
    int IsLoaded(const CQVDBID* id) override;
    QVDDEntityRef GetEntity(const CQVDBID* id) override;

    CQVDDDataTMP& GetStore() { return m_tmp; }
    CQVDDCache& GetCache() { return m_cache; }

private:
    CQVDDDataTMP m_tmp;
    CQVDDCache m_cache;
};

class CQVDDQuery : public CQVImageryFront {
public:
    CQVDDQuery();
    ~CQVDDQuery() override;

    // 1, or 0 when a root is missing (QVFrontArgsValid), the catalogue or
    // the buffer is null, a number is negative, or the dataset fails.
    int Init(const _tamor_vi::CVString& cfg, const _tamor_vi::CVString& vmp, const _tamor_vi::CVString& tmp,
             const _tamor_vi::CVString& past, CQVDCCatalog* catalogue, CQVDBBuffer* buffer, int extra, int cacheLimit,
             int storeMemory, int storeFiles, int storeSize);
    void Reset();
    void Release() { Reset(); }
    // Loaded tiles one to three rows coarser that cover missing ones,
    // coarsest first, each once, at most 20. 0 without a view.
    int GetCachedParentIDs(int level, const _tamor_vi::tagQuadrangle* quad, const CQVDBIDArray& missing,
                           CQVDBIDArray& out);
    int Command(unsigned int code, void* input, void* output);

    // The satellite tiles of a rect (GetTileIDs of kind 256).
    static int GetDOMTileIDs(int level, const _tamor_vi::CVRect* rect, CQVDBIDArray& out, int coarser);

    CQVDDDataset& GetDataset() { return m_dataset; }
    // The store the map control closes and reopens.
    IVDataStorageInterface* GetStore() { return m_dataset.GetStore().GetStore(); }

protected:
    // A city of the catalogue with satellite data over the bound.
    bool IsAvailable(int level, const _tamor_vi::CVRect& bound) override;

private:
    CQVDDDataset m_dataset;
};

}  // namespace _tamor_framework
