/*
 * Serves the street-road tiles by joining a catalogue check, a cache of decoded tiles and the tile
 * store behind it. A view query reaches the front, which asks the catalogue's street areas through
 * IsAvailable; the ids it yields are then requested and loaded through the dataset. The dataset
 * tries its cache before the store, and the store is given the same cache at Init. Init has to
 * succeed before the front finds anything available.
 */
#include "framework/mapdata/street/QVSGQuery.h"

#include "framework/component/QVAutoLock.h"
#include "framework/mapdata/catalog/QVDCCatalog.h"

namespace _tamor_framework {

using _tamor_vi::CVRect;
using _tamor_vi::CVString;

// ----------------------------------------------------------------- dataset

CQVSGDataset::CQVSGDataset() {}

CQVSGDataset::~CQVSGDataset() { Reset(); }

int CQVSGDataset::Init(const CVString& cfgRoot, const CVString& vmpRoot, const CVString& tmpRoot,
                       const CVString& tmpPastRoot, CQVDCCatalog* catalogue, CQVDBBuffer* buffer, int extra,
                       int cacheLimit, int storeMemory, int storeFiles, int storeSize, int quality) {
    // The arguments are checked before Reset, so a refused call leaves the dataset as it was; a
    // store that fails to start leaves it emptied.
    if (!QVFrontArgsValid(cfgRoot, vmpRoot, tmpRoot, catalogue, buffer, {extra, cacheLimit})) return 0;
    Reset();
    m_cache.SetLimit(cacheLimit);
    if (!m_tmp.Init(tmpRoot, tmpPastRoot, catalogue, buffer, &m_cache, storeMemory, storeFiles, storeSize, quality)) {
        Reset();
        return 0;
    }
    return 1;
}

void CQVSGDataset::Reset() {
    m_tmp.Reset();
    m_cache.Clear();
}

int CQVSGDataset::Command(int code, void* in) {
    if (code == QVSG_CMD_SIZE || code == QVSG_CMD_CLEAN || code == QVSG_CMD_MAP_STATUS) return m_tmp.Command(code, in);
    return 0;
}

int CQVSGDataset::RequestIDs(CQVDBID* const* ids, int count) { return m_tmp.Request(ids, count); }

int CQVSGDataset::IsLoaded(const CQVDBID* id) {
    if (!id) return 0;
    if (m_cache.Find(*id)) return 1;
    return m_tmp.IsStored(id);
}

QVDDEntityRef CQVSGDataset::GetEntity(const CQVDBID* id) {
    if (!id) return nullptr;
    if (QVDDEntityRef cached = m_cache.Find(*id)) return cached;
    QVDDEntityRef loaded = m_tmp.Load(id);
    // Only a successful load is cached. After a null result the next call goes to the store again,
    // so a tile that arrives later is still found.
    if (loaded) m_cache.Add(*id, loaded);
    return loaded;
}

// ------------------------------------------------------------------- front

CQVSGQuery::CQVSGQuery() : CQVImageryFront(QV_KIND_STREET_ROAD, m_dataset), m_quality(0), m_statusCount(0) {}

CQVSGQuery::~CQVSGQuery() { ReleaseSet(); }

void CQVSGQuery::Reset() {
    ResetFront();
    m_dataset.Reset();
    m_quality = 0;
    m_statusCount = 0;
}

int CQVSGQuery::Init(const CVString& cfg, const CVString& vmp, const CVString& tmp, const CVString& past,
                     CQVDCCatalog* catalogue, CQVDBBuffer* buffer, int extra, int cacheLimit, int storeMemory,
                     int storeFiles, int storeSize, int quality) {
    // Unlike the dataset's Init, this clears first, so even refused arguments discard the former
    // state.
    Reset();
    if (!QVFrontArgsValid(cfg, vmp, tmp, catalogue, buffer, {extra, cacheLimit, storeMemory, storeFiles, storeSize}))
        return 0;
    if (!m_dataset.Init(cfg, vmp, tmp, past, catalogue, buffer, extra, cacheLimit, storeMemory, storeFiles, storeSize,
                        quality))
        return 0;
    m_quality = quality;
    m_catalogue = catalogue;
    return 1;
}

int CQVSGQuery::GetSGTileIDs(int level, const CVRect* rect, CQVDBIDArray& out, int coarser) {
    return GetTileIDs(QV_KIND_STREET_ROAD, level, rect, out, coarser);
}

bool CQVSGQuery::IsAvailable(int level, const CVRect& bound) {
    if (!m_catalogue) return false;
    // The configuration's lock is held until the area search has returned.
    CQVAutoLock hold(m_catalogue->streetCfg.GetLock());
    return m_catalogue->streetCfg.IsInStreetArea(level, &bound);
}

int CQVSGQuery::Command(unsigned int code, void* input, void*) {
    // Counts the hand-over itself, even when the store then sends no request and answers 0.
    if (code == QVSG_CMD_MAP_STATUS && input) ++m_statusCount;
    return m_dataset.Command(static_cast<int>(code), input);
}

}  // namespace _tamor_framework
