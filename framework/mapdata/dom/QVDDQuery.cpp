#include "framework/mapdata/dom/QVDDQuery.h"

#include <algorithm>

#include "framework/mapdata/QVGeoIntersect.h"
#include "framework/mapdata/QVMTQSorter.h"
#include "framework/mapdata/catalog/QVDCCatalog.h"

namespace _tamor_framework {

using _tamor_vi::_VPoint;
using _tamor_vi::CVPoint;
using _tamor_vi::CVRect;
using _tamor_vi::CVString;
using _tamor_vi::tagQuadrangle;

// ------------------------------------------------------------------- cache

CQVDDCache::CQVDDCache() : limit(0) {}

CQVDDCache::~CQVDDCache() { Clear(); }

void CQVDDCache::Clear() {
    std::vector<CQVDDCacheElement> dropped;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        dropped.swap(elements);
    }
    // The entities go outside the lock: destroying pictures takes a while.
}

int CQVDDCache::SetLimit(int n) {
    Clear();
    std::lock_guard<std::mutex> hold(m_lock);
    limit = n;
    return 1;
}

int CQVDDCache::Add(const CQVDBID& id, const QVDDEntityRef& entity) {
    QVDDEntityRef dropped;
    std::lock_guard<std::mutex> hold(m_lock);
    if (!entity || limit < 1) return 0;
    CQVDDCacheElement e;
    e.id = id;
    e.entity = entity;
    elements.push_back(e);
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
    for (std::size_t i = elements.size(); i-- > 0;) {
        // Equality in full, the view level included.
        if (!(elements[i].id == id) || elements[i].id.requestLevel != id.requestLevel) continue;
        QVDDEntityRef hit = elements[i].entity;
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
    if (code >= QVDD_CMD_SIZE && code <= QVDD_CMD_SAVE) return m_tmp.Command(code);
    return 0;
}

int CQVDDDataset::RequestIDs(CQVDBID* const* ids, int count) { return m_tmp.Request(ids, count); }

int CQVDDDataset::IsLoaded(const CQVDBID* id) {
    if (!id) return 0;
    if (m_cache.Find(*id)) return 1;
    return m_tmp.IsStored(id);
}

QVDDEntityRef CQVDDDataset::GetEntity(const CQVDBID* id) {
    if (!id) return nullptr;
    if (QVDDEntityRef cached = m_cache.Find(*id)) return cached;
    QVDDEntityRef loaded = m_tmp.Load(id);
    if (loaded) m_cache.Add(*id, loaded);
    return loaded;
}

// ------------------------------------------------------------------- front

namespace {

int RowOfLevel(int level) { return level >= 3 && level <= 19 ? 19 - level : -1; }

int RectCentre(const CVRect& r, _VPoint* p) {
    p->x = static_cast<int>(r.left + ((static_cast<int64_t>(r.right) - r.left) >> 1));
    p->y = static_cast<int>(r.bottom + ((static_cast<int64_t>(r.top) - r.bottom) >> 1));
    return 1;
}

int CompareByDistance(const void* a, const void* b, void* context) {
    return CQVDDQuery::CompareTileDistance(static_cast<const CQVDBID*>(a), static_cast<const CQVDBID*>(b),
                                           static_cast<const _VPoint*>(context));
}

bool StrictOverlap(const CVRect& a, const CVRect& b) {
    return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
}

}  // namespace

CQVDDQuery::CQVDDQuery() : m_catalogue(nullptr), m_lastLevel(0), m_lookups(0) { m_lastIds.SetSize(0, 16); }

CQVDDQuery::~CQVDDQuery() { ReleaseSet(); }

void CQVDDQuery::ReleaseSet() {
    m_entitySet.Release();
    m_held.clear();
}

void CQVDDQuery::Reset() {
    m_catalogue = nullptr;
    m_lastLevel = 0;
    m_lastBound = CVRect();
    m_lastIds.SetSize(0, 16);
    ReleaseSet();
    m_dataset.Reset();
}

int CQVDDQuery::Init(const CVString& cfg, const CVString& vmp, const CVString& tmp, const CVString& past,
                     CQVDCCatalog* catalogue, CQVDBBuffer* buffer, int extra, int cacheLimit, int storeMemory,
                     int storeFiles, int storeSize) {
    if (!QVFrontArgsValid(cfg, vmp, tmp, catalogue, buffer, {extra, cacheLimit, storeMemory, storeFiles, storeSize}))
        return 0;
    Reset();
    if (!m_dataset.Init(cfg, vmp, tmp, past, catalogue, buffer, extra, cacheLimit, storeMemory, storeFiles, storeSize))
        return 0;
    m_catalogue = catalogue;
    return 1;
}

int CQVDDQuery::GetDOMTileIDs(int level, const CVRect* rect, CQVDBIDArray& out, int coarser) {
    if (!rect || rect->IsRectEmpty()) return 0;
    const int first = RowOfLevel(level);
    if (first < 0 || coarser < 0) return 0;
    const int row = first + coarser;
    if (row >= kQVDDTileRows) return 0;
    const int rowLevel = 19 - row;
    const int64_t side = int64_t{1} << (26 - rowLevel);
    const int64_t w = kQVDDWorldHalf;
    if (rect->left > w || rect->right < -w || rect->bottom > w || rect->top < -w) return 0;
    out.SetSize(0, kQVDDMaxIds);
    const int64_t left = std::max<int64_t>(rect->left, -w), right = std::min<int64_t>(rect->right, w);
    const int64_t bottom = std::max<int64_t>(rect->bottom, -w), top = std::min<int64_t>(rect->top, w);
    const int64_t x0 = left - (left + w) % side, y0 = bottom - (bottom + w) % side;
    for (int64_t y = y0; y < top; y += side) {
        for (int64_t x = x0; x < right; x += side) {
            CQVDBID id;
            id.kind = QV_KIND_SATELLITE;
            id.levelClass = static_cast<int8_t>(row);
            id.classLowLevel = static_cast<int8_t>(rowLevel);
            id.dataLevel = static_cast<int8_t>(rowLevel);
            id.queryLevel = static_cast<int8_t>(coarser ? rowLevel : level);
            id.requestLevel = static_cast<int8_t>(level);
            id.column = static_cast<int32_t>(x / side);
            id.row = static_cast<int32_t>(y / side);
            id.bound = CVRect(static_cast<int>(x), static_cast<int>(y + side), static_cast<int>(x + side),
                              static_cast<int>(y));
            out.Add(id);
            if (out.GetSize() >= kQVDDMaxIds) return 1;
        }
    }
    return out.GetSize() > 0 ? 1 : 0;
}

int CQVDDQuery::CompareTileDistance(const CQVDBID* a, const CQVDBID* b, const _VPoint* point) {
    if (!a || !b || !point) return 0;
    _VPoint ca, cb;
    RectCentre(a->bound, &ca);
    RectCentre(b->bound, &cb);
    const int64_t da =
        std::llabs(static_cast<int64_t>(point->x) - ca.x) + std::llabs(static_cast<int64_t>(point->y) - ca.y);
    const int64_t db =
        std::llabs(static_cast<int64_t>(point->x) - cb.x) + std::llabs(static_cast<int64_t>(point->y) - cb.y);
    return da < db ? -1 : db < da ? 1 : 0;
}

int CQVDDQuery::QueryIDs(int level, const tagQuadrangle* quad, CQVDBIDArray& out, int request) {
    if (!quad || out.GetSize() > 0) return 0;
    const CVRect bound = quad->GetBoundRect();
    if (bound.IsRectEmpty()) return 0;
    if (static_cast<uint16_t>(level) == m_lastLevel && bound == m_lastBound) {
        if (m_lastIds.GetSize() < 1) return 0;
        out.Copy(m_lastIds);
    } else {
        m_lastLevel = static_cast<uint16_t>(level);
        m_lastBound = bound;
        m_lastIds.SetSize(0, 16);
        if (!m_catalogue) return 0;
        ++m_lookups;
        if (!m_catalogue->directory.IsDOMAvailable(level, &bound)) return 0;
        CQVDBIDArray all;
        if (!GetDOMTileIDs(level, &bound, all, 0)) return 0;
        const CVPoint corners[4] = {quad->lb, quad->lt, quad->rt, quad->rb};
        for (int i = 0; i < all.GetSize(); ++i)
            if (CQVGeoIntersect::IsRectOverlapPolygon(&all[i].bound, corners, 4)) out.Add(all[i]);
        if (out.GetSize() < 1) return 0;
        _VPoint centre;
        RectCentre(bound, &centre);
        CQVMTQSorter().QSort(out.GetData(), static_cast<std::size_t>(out.GetSize()), sizeof(CQVDBID), &centre,
                             CompareByDistance);
        if (out.GetSize() > kQVDDMaxIds) out.SetSize(kQVDDMaxIds);
        m_lastIds.Copy(out);
    }
    if (!request) return 1;
    std::vector<CQVDBID*> missing;
    for (int i = out.GetSize() - 1; i >= 0 && static_cast<int>(missing.size()) < kQVDDMaxIds; --i)
        if (!m_dataset.IsLoaded(&out[i])) missing.push_back(&out[i]);
    if (!missing.empty()) m_dataset.RequestIDs(missing.data(), static_cast<int>(missing.size()));
    return 1;
}

int CQVDDQuery::GetCachedParentIDs(int level, const tagQuadrangle* quad, const CQVDBIDArray& missing,
                                   CQVDBIDArray& out) {
    if (!quad || quad->GetBoundRect().IsRectEmpty()) return 0;
    ReleaseSet();
    out.SetSize(0, 20);
    if (missing.GetSize() == 0) return 1;
    const int n = std::min(missing.GetSize(), static_cast<int>(kQVDDMaxIds));
    std::vector<char> covered(static_cast<std::size_t>(n), 0);
    CQVDBIDArray found[3];
    int total = 0;
    for (int coarser = 1; coarser <= 3 && total < kQVDDMaxSubstitutes; ++coarser) {
        for (int i = 0; i < n && total < kQVDDMaxSubstitutes; ++i) {
            if (covered[static_cast<std::size_t>(i)]) continue;
            CQVDBIDArray temp;
            if (!GetDOMTileIDs(level, &missing[i].bound, temp, coarser)) continue;
            const CQVDBID& parent = temp[0];
            if (!m_dataset.IsLoaded(&parent)) continue;
            covered[static_cast<std::size_t>(i)] = 1;
            found[coarser - 1].Add(parent);
            ++total;
            for (int j = 0; j < n; ++j)
                if (!covered[static_cast<std::size_t>(j)] && StrictOverlap(missing[j].bound, parent.bound))
                    covered[static_cast<std::size_t>(j)] = 1;
        }
    }
    for (int c = 2; c >= 0; --c)
        for (int i = 0; i < found[c].GetSize(); ++i) out.Add(found[c][i]);
    return 1;
}

int CQVDDQuery::GetEntitySet(const CQVDBID* ids, int count, CQVDBEntiySet** out) {
    if (out) *out = nullptr;
    if (!ids || count <= 0 || !out) return 0;
    ReleaseSet();
    for (int i = 0; i < count; ++i) {
        const CQVDBID& id = ids[i];
        m_entitySet.SetLevel(static_cast<uint16_t>(static_cast<uint8_t>(id.requestLevel)));
        m_entitySet.UnionBound(id.bound);
        QVDDEntityRef e = m_dataset.GetEntity(&id);
        if (e && m_entitySet.Attach(e.get())) m_held.push_back(e);
    }
    if (m_entitySet.GetData().GetSize() < 1) return 0;
    *out = &m_entitySet;
    return 1;
}

int CQVDDQuery::Command(unsigned int code, void*, void*) { return m_dataset.Command(static_cast<int>(code)); }

}  // namespace _tamor_framework
