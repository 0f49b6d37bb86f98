/*
 * Finds satellite tiles for a view and supplies their pictures. The front works out tile ids and
 * looks for coarser substitutes, asking the dataset what is loaded; the dataset tries its entity
 * cache first and the temporary store second, and a tile loaded from the store enters the cache on
 * its way back. Init has to succeed before the front has a catalogue to consult.
 */
#include "framework/mapdata/dom/QVDDQuery.h"

#include <algorithm>

#include "framework/mapdata/catalog/QVDCCatalog.h"

namespace _tamor_framework {

using _tamor_vi::CVRect;
using _tamor_vi::CVString;
using _tamor_vi::tagQuadrangle;

// ------------------------------------------------------------------- cache

CQVDDCache::CQVDDCache() : limit(0) {}

CQVDDCache::~CQVDDCache() { Clear(); }

void CQVDDCache::Clear() {
    // Declared outside the block that holds the lock, so the swapped-out references are released
    // only after the mutex is free.
    std::vector<CQVDDCacheElement> dropped;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        dropped.swap(elements);
    }
    // The entities go outside the lock: destroying pictures takes a while.
}

int CQVDDCache::SetLimit(int n) {
    // Called before the lock is taken: Clear locks the same non-recursive mutex and would deadlock
    // under it.
    Clear();
    std::lock_guard<std::mutex> hold(m_lock);
    limit = n;
    return 1;
}

int CQVDDCache::Add(const CQVDBID& id, const QVDDEntityRef& entity) {
    // Declared before the lock guard and so destroyed after it: an evicted entity whose last
    // reference this is gets freed with the mutex already released.
    QVDDEntityRef dropped;
    std::lock_guard<std::mutex> hold(m_lock);
    // The limit starts at 0, so nothing is cached until SetLimit has been called.
    if (!entity || limit < 1) return 0;
    CQVDDCacheElement e;
    e.id = id;
    e.entity = entity;
    elements.push_back(e);
    // With limit 1 and A cached, adding B makes two elements, and the walk from the front erases
    // A. Elements sharing the new entity are passed over, so the entity just added is not the one
    // to go.
    if (static_cast<int>(elements.size()) > limit) {
        for (std::size_t i = 0; i < elements.size(); ++i) {
            if (!elements[i].entity || elements[i].entity == entity) continue;
            dropped = elements[i].entity;
            elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    return 1;
}

QVDDEntityRef CQVDDCache::Find(const CQVDBID& id) {
    std::lock_guard<std::mutex> hold(m_lock);
    // Walks from the newest end, so when an id was added twice the later entity is found. The
    // decrement inside the test stops cleanly at 0 and copes with an empty list.
    for (std::size_t i = elements.size(); i-- > 0;) {
        // Equality in full, the view level included.
        if (!(elements[i].id == id) || elements[i].id.requestLevel != id.requestLevel) continue;
        QVDDEntityRef hit = elements[i].entity;
        // A hit moves to the back: finding A in A, B, C leaves B, C, A. An element already last
        // stays where it is.
        if (i + 1 != elements.size()) {
            CQVDDCacheElement moved = elements[i];
            elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(i));
            elements.push_back(moved);
        }
        return hit;
    }
    return nullptr;
}

int CQVDDCache::GetCount() {
    std::lock_guard<std::mutex> hold(m_lock);
    return static_cast<int>(elements.size());
}

int CQVDDCache::GetLimit() {
    std::lock_guard<std::mutex> hold(m_lock);
    return limit;
}

// ----------------------------------------------------------------- dataset

CQVDDDataset::CQVDDDataset() {}

CQVDDDataset::~CQVDDDataset() { Reset(); }

int CQVDDDataset::Init(const CVString& cfgRoot, const CVString& vmpRoot, const CVString& tmpRoot,
                       const CVString& tmpPastRoot, CQVDCCatalog* catalogue, CQVDBBuffer* buffer, int extra,
                       int cacheLimit, int storeMemory, int storeFiles, int storeSize) {
    // Checked before Reset, so refused arguments leave the previous set-up untouched.
    if (!QVFrontArgsValid(cfgRoot, vmpRoot, tmpRoot, catalogue, buffer, {extra, cacheLimit})) return 0;
    Reset();
    m_cache.SetLimit(cacheLimit);
    if (!m_tmp.Init(tmpRoot, tmpPastRoot, catalogue, buffer, &m_cache, storeMemory, storeFiles, storeSize)) {
        Reset();
        return 0;
    }
    return 1;
}

void CQVDDDataset::Reset() {
    m_tmp.Reset();
    m_cache.Clear();
}

int CQVDDDataset::Command(int code) {
    // The range test relies on the three command codes being consecutive.
    if (code >= QVDD_CMD_SIZE && code <= QVDD_CMD_SAVE) return m_tmp.Command(code);
    return 0;
}

int CQVDDDataset::RequestIDs(CQVDBID* const* ids, int count) { return m_tmp.Request(ids, count); }

// Asking counts as use, since Find moves a cached entry to the newest end. A stored record counts
// as loaded without being decoded, so GetEntity may still return null for it.
int CQVDDDataset::IsLoaded(const CQVDBID* id) {
    if (!id) return 0;
    if (m_cache.Find(*id)) return 1;
    return m_tmp.IsStored(id);
}

QVDDEntityRef CQVDDDataset::GetEntity(const CQVDBID* id) {
    if (!id) return nullptr;
    if (QVDDEntityRef cached = m_cache.Find(*id)) return cached;
    QVDDEntityRef loaded = m_tmp.Load(id);
    // The answer of Add is ignored: with a limit below 1 the entity is still returned, only not
    // kept.
    if (loaded) m_cache.Add(*id, loaded);
    return loaded;
}

// ------------------------------------------------------------------- front

namespace {

// Top is the larger y. The comparisons are strict, so tiles that merely share an edge do not
// overlap: spans 0 to 512 and 512 to 1024 fail at 512 < 512.
bool StrictOverlap(const CVRect& a, const CVRect& b) {
    return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
}

}  // namespace

// The base is constructed before m_dataset, so its constructor may keep the reference but must not
// call through it.
CQVDDQuery::CQVDDQuery() : CQVImageryFront(QV_KIND_SATELLITE, m_dataset) {}

CQVDDQuery::~CQVDDQuery() { ReleaseSet(); }

void CQVDDQuery::Reset() {
    ResetFront();
    m_dataset.Reset();
}

int CQVDDQuery::Init(const CVString& cfg, const CVString& vmp, const CVString& tmp, const CVString& past,
                     CQVDCCatalog* catalogue, CQVDBBuffer* buffer, int extra, int cacheLimit, int storeMemory,
                     int storeFiles, int storeSize) {
    // Stricter than the dataset's own check, as the three store numbers are tested too.
    if (!QVFrontArgsValid(cfg, vmp, tmp, catalogue, buffer, {extra, cacheLimit, storeMemory, storeFiles, storeSize}))
        return 0;
    Reset();
    if (!m_dataset.Init(cfg, vmp, tmp, past, catalogue, buffer, extra, cacheLimit, storeMemory, storeFiles, storeSize))
        return 0;
    // Set only once the dataset is ready; IsAvailable answers false while it is null.
    m_catalogue = catalogue;
    return 1;
}

int CQVDDQuery::GetDOMTileIDs(int level, const CVRect* rect, CQVDBIDArray& out, int coarser) {
    return GetTileIDs(QV_KIND_SATELLITE, level, rect, out, coarser);
}

bool CQVDDQuery::IsAvailable(int level, const CVRect& bound) {
    return m_catalogue && m_catalogue->directory.IsDOMAvailable(level, &bound);
}

// Searches one row coarser first, then two, then three, so the limit of 20 is spent on the
// sharpest loaded substitutes. The quad only has to be non-empty; the tiles come from the missing
// list.
int CQVDDQuery::GetCachedParentIDs(int level, const tagQuadrangle* quad, const CQVDBIDArray& missing,
                                   CQVDBIDArray& out) {
    if (!quad || quad->GetBoundRect().IsRectEmpty()) return 0;
    ReleaseSet();
    out.SetSize(0, 20);
    if (missing.GetSize() == 0) return 1;
    // Missing tiles beyond the first kQVDDMaxIds are not considered.
    const int n = std::min(missing.GetSize(), static_cast<int>(kQVDDMaxIds));
    std::vector<char> covered(static_cast<std::size_t>(n), 0);
    CQVDBIDArray found[3];
    int total = 0;
    for (int coarser = 1; coarser <= 3 && total < kQVDDMaxSubstitutes; ++coarser) {
        for (int i = 0; i < n && total < kQVDDMaxSubstitutes; ++i) {
            if (covered[static_cast<std::size_t>(i)]) continue;
            CQVDBIDArray temp;
            // The grids share an anchor and sides double per row, so a missing tile lies inside
            // one parent and the first id is enough. No row that coarse means no substitute in
            // this round.
            if (!GetDOMTileIDs(level, &missing[i].bound, temp, coarser)) continue;
            const CQVDBID& parent = temp[0];
            if (!m_dataset.IsLoaded(&parent)) continue;
            covered[static_cast<std::size_t>(i)] = 1;
            found[coarser - 1].Add(parent);
            ++total;
            // Flags the other missing tiles under this parent, which keeps it from being listed
            // twice and spares them the coarser rounds. A level 16 parent, side 1024, covers up to
            // four level 17 tiles of side 512.
            for (int j = 0; j < n; ++j)
                if (!covered[static_cast<std::size_t>(j)] && StrictOverlap(missing[j].bound, parent.bound))
                    covered[static_cast<std::size_t>(j)] = 1;
        }
    }
    // Turns the search order round: a level 16 parent in found[0] and a level 14 one in found[2]
    // come out as 14, then 16.
    for (int c = 2; c >= 0; --c)
        for (int i = 0; i < found[c].GetSize(); ++i) out.Add(found[c][i]);
    return 1;
}

// Neither pointer is read, so both may be null.
int CQVDDQuery::Command(unsigned int code, void*, void*) { return m_dataset.Command(static_cast<int>(code)); }

}  // namespace _tamor_framework
