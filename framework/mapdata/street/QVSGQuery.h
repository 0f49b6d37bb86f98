#pragma once
// The street-road kind of the map data engine (data kind 0x100000): picture
// tiles of the street-view roads inside the street-view areas of the
// catalogue, on the satellite kind's tile grid (QVImageryFront.h), and the
// question whether the view's area holds panoramas (708, answered by
// message 65289 (61, N)). The front answers as the satellite front does
// but asks the street-view areas instead of the satellite cities and has no
// coarser substitutes; the dataset joins the satellite kind's entity cache
// with the street-road store (QVSGDataTMP.h).
#include "framework/mapdata/QVDBEntiy.h"
#include "framework/mapdata/QVDataFront.h"
#include "framework/mapdata/dom/QVDDQuery.h"
#include "framework/mapdata/dom/QVImageryFront.h"
#include "framework/mapdata/street/QVSGDataTMP.h"

namespace _tamor_framework {

// Commands of the street-view road front.
enum {
    QVSG_CMD_SIZE = 701,
    QVSG_CMD_CLEAN = 702,
    QVSG_CMD_MAP_STATUS = 708,
};

// The same cache as the satellite kind's: shared entities, least recently
// used first, a lock of its own for the clean command.
using CQVSGCacheElement = CQVDDCacheElement;
class CQVSGCache : public CQVDDCache {};

class CQVSGDataset : public IQVImageryDataset {
public:
    CQVSGDataset();
    ~CQVSGDataset() override;
    CQVSGDataset(const CQVSGDataset&) = delete;
    CQVSGDataset& operator=(const CQVSGDataset&) = delete;

    int Init(const _tamor_vi::CVString& cfgRoot, const _tamor_vi::CVString& vmpRoot, const _tamor_vi::CVString& tmpRoot,
             const _tamor_vi::CVString& tmpPastRoot, CQVDCCatalog* catalogue, CQVDBBuffer* buffer, int extra,
             int cacheLimit, int storeMemory, int storeFiles, int storeSize, int quality);
    void Reset();
    // 701, 702 and 708 the store's; other codes 0.
    int Command(int code, void* in);
    int RequestIDs(CQVDBID* const* ids, int count) override;
    int IsLoaded(const CQVDBID* id) override;
    QVDDEntityRef GetEntity(const CQVDBID* id) override;

    CQVSGDataTMP& GetStore() { return m_tmp; }
    CQVSGCache& GetCache() { return m_cache; }

private:
    CQVSGDataTMP m_tmp;
    CQVSGCache m_cache;
};

class CQVSGQuery : public CQVImageryFront {
public:
    CQVSGQuery();
    ~CQVSGQuery() override;

    // 1, or 0 as QVFrontArgsValid or when the dataset fails; quality is the
    // tile-quality setting the tile requests carry.
    int Init(const _tamor_vi::CVString& cfg, const _tamor_vi::CVString& vmp, const _tamor_vi::CVString& tmp,
             const _tamor_vi::CVString& past, CQVDCCatalog* catalogue, CQVDBBuffer* buffer, int extra, int cacheLimit,
             int storeMemory, int storeFiles, int storeSize, int quality);
    void Reset();
    void Release() { Reset(); }
    // 701 the store's size (pending writes committed first), 702 clean (1),
    // 708 the area request for the map status's window corners in input (a
    // tagQuadrangle; 1 sent; 0 without corners, a client or an address); any
    // other code 0.
    int Command(unsigned int code, void* input, void* output);

    // The street-road tiles of a rect (GetTileIDs of kind 0x100000).
    static int GetSGTileIDs(int level, const _tamor_vi::CVRect* rect, CQVDBIDArray& out, int coarser);

    CQVSGDataset& GetDataset() { return m_dataset; }
    IVDataStorageInterface* GetStore() { return m_dataset.GetStore().GetStore(); }
    int GetDensityMode() const { return m_quality; }
    // How often a map status was handed over (708).
    int GetStatusCount() const { return m_statusCount; }

protected:
    // A street-view area of the catalogue overlapping the bound.
    bool IsAvailable(int level, const _tamor_vi::CVRect& bound) override;

private:
    CQVSGDataset m_dataset;
    int m_quality;
    int m_statusCount;
};

}  // namespace _tamor_framework
