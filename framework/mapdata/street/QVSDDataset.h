#pragma once
// CQVSDDataset: what stands behind the street-view front: the panorama
// tiles, the entity cache, the description requests and their cache.
#include "framework/mapdata/street/DesRequest.h"
#include "framework/mapdata/street/QVSDDataTMP.h"
#include "framework/mapdata/street/QVSDDesCache.h"
#include "framework/mapdata/street/QVSDescription.h"

namespace _tamor_framework {

class CQVSDDataset {
public:
    CQVSDDataset() = default;
    virtual ~CQVSDDataset() { Release(); }
    CQVSDDataset(const CQVSDDataset&) = delete;
    CQVSDDataset& operator=(const CQVSDDataset&) = delete;

    // 1, or 0 (everything released) for an empty root, a missing pointer, a
    // negative description-cache limit or a part that does not start.
    int Init(const _tamor_vi::CVString& tmp, const _tamor_vi::CVString& past, CQVDCCatalog* catalogue,
             CQVDBBuffer* buffer, int desCacheLimit, int memoryCount, int fileCount, int sizeLimit);
    void Release();
    // 700, 709, 710, 711 the tiles; 703 to 707 the descriptions (bundles);
    // any other code -1.
    int Command(int code, void* in, void* out);
    // The entity of an id: the description id's street vectors, or a
    // stored tile's picture; null while neither is at hand.
    QVDDEntityRef GetEntity(const CQVDBID& id);
    int IsLoaded(const CQVDBID& id);

    int Request(int code, _tamor_vi::CVBundle* in, _tamor_vi::CVBundle* out) { return m_des.Request(code, in, out); }
    int RequestTiles(CQVDBID* const* ids, int count) { return m_tmp.RequestTiles(ids, count); }
    int RequestPriority(const CQVDBID& id) { return m_tmp.RequestPriority(id); }

    CQVSDDataTMP& GetTiles() { return m_tmp; }
    CQVSDCache& GetCache() { return m_cache; }
    DesRequest& GetDes() { return m_des; }
    CQVSDDesCache& GetDesCache() { return m_desCache; }

private:
    CQVSDDataTMP m_tmp;
    CQVSDCache m_cache;
    DesRequest m_des;
    CQVSDDesCache m_desCache;
};

// The street vectors of a description as an entity of the id: one layer of
// kind 14 with a copy of each vector (style 0); null without neighbours.
QVDDEntityRef QVSDMakeVectorEntity(const CQVDBID& id, const CQVSDescription& description);

}  // namespace _tamor_framework
