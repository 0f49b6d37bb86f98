/*
 * Turns a view quadrangle and level into tile ids, requests tiles that are absent or stale, and
 * gathers loaded tiles into an entity set. QueryIDs produces the ids and remembers its last view,
 * so a repeated query can be answered without walking the grid again. GetEntitySet and
 * GetEventEntitySet then look ids up in the dataset. Both fill the same member set, so a returned
 * set is valid only until the next call that releases it.
 */
#include "framework/mapdata/its/QVIDQuery.h"

#include <algorithm>

#include "framework/mapdata/QVGeoIntersect.h"
#include "framework/mapdata/QVMTQSorter.h"
#include "framework/mapdata/catalog/QVDCCatalog.h"
#include "framework/mapdata/its/QVIDTileTable.h"

namespace _tamor_framework {

using _tamor_vi::CVPoint;
using _tamor_vi::CVRect;
using _tamor_vi::CVString;
using _tamor_vi::tagQuadrangle;

CQVIDQuery::CQVIDQuery() : catalogue(nullptr), lastLevel(0), lastRequestTime(0), buffer(nullptr), modeChanged(0) {
    lastIDs.SetSize(0, 16);
}

CQVIDQuery::~CQVIDQuery() { ReleaseSet(); }

void CQVIDQuery::ReleaseSet() {
    // The set was filled with bare pointers, so it is emptied before the references in held that
    // back them are dropped.
    entitySet.Release();
    held.clear();
}

void CQVIDQuery::Release() {
    catalogue = nullptr;
    lastLevel = 0;
    lastBound.SetRectEmpty();
    lastRequestTime = 0;
    lastIDs.SetSize(0, 16);
    ReleaseSet();
    buffer = nullptr;
    modeChanged = 0;
}

int CQVIDQuery::Init(const CVString& cfg, const CVString& vmp, const CVString& tmp, const CVString& past,
                     const CVString& navi, CQVDCCatalog* cat, CQVDBBuffer* buf, int eventCities, int tileCacheLimit,
                     int memoryCount, int fileCount, int sizeLimit) {
    // Arguments are checked before Release, so a rejected call leaves the earlier state untouched.
    if (!QVFrontArgsValid(cfg, vmp, tmp, cat, buf, {eventCities, tileCacheLimit, memoryCount, fileCount, sizeLimit}))
        return 0;
    Release();
    catalogue = &cat->directory;
    buffer = buf;
    return dataset.Init(cfg, vmp, tmp, past, navi, catalogue, buf, eventCities, tileCacheLimit, memoryCount, fileCount,
                        sizeLimit);
}

int CQVIDQuery::EnumerateTiles(int level, const CVRect& bound, CQVDBIDArray& out) {
    const int tableRow = QVIDTileRowOf(level);
    const QVIDTileRow* row = QVIDTileRowAt(tableRow);
    if (!row) return 0;
    const int64_t half = kQVIDGridHalf;
    // Overlap with the grid square, then clipped to it.
    if (bound.right <= -half || bound.left >= half || bound.top <= -half || bound.bottom >= half) return 0;
    const int64_t left = std::max<int64_t>(bound.left, -half), right = std::min<int64_t>(bound.right, half);
    const int64_t bottom = std::max<int64_t>(bound.bottom, -half), top = std::min<int64_t>(bound.top, half);
    const int64_t side = row->side;
    // Moves the start down to a tile edge counted from -half. With side 100 and left at -half +
    // 250, the remainder is 50 and x0 becomes -half + 200. Clipping beforehand keeps left + half
    // from being negative, so the remainder always rounds downwards.
    const int64_t x0 = left - (left + half) % side, y0 = bottom - (bottom + half) % side;
    const int before = out.GetSize();
    for (int64_t y = y0; y < top; y += side) {
        for (int64_t x = x0; x < right; x += side) {
            CQVDBID id;
            if (QVIDMakeTileID(tableRow, level, static_cast<int32_t>(x / side), static_cast<int32_t>(y / side), &id))
                out.Add(id);
            // Only tiles added by this call count towards the cap; reaching it ends the walk as a
            // success.
            if (out.GetSize() - before >= kQVIDMaxViewTiles) return 1;
        }
    }
    return out.GetSize() > before ? 1 : 0;
}

int CQVIDQuery::QueryIDs(int level, const tagQuadrangle* quad, CQVDBIDArray& out, int request) {
    if (!quad || out.GetSize() > 0) return 0;
    const CVRect bound = quad->GetBoundRect();
    if (bound.IsRectEmpty()) return 0;
    const int64_t now = QVIDNow();
    int interval = dataset.Command(QVID_CMD_STATUS_EXPIRY, nullptr, nullptr);
    // Keeps the interval positive, as it is a divisor below.
    if (interval < 1) interval = kQVIDDefaultExpiry;

    // Times are compared by interval slot, not by elapsed time. With an interval of 60, times 60
    // and 119 share slot 1, while 119 and 120 fall into different slots and force a new walk.
    if (static_cast<uint16_t>(level) == lastLevel && bound == lastBound &&
        now / interval == static_cast<int64_t>(lastRequestTime) / interval && !modeChanged && lastIDs.GetSize() > 0) {
        out.Copy(lastIDs);
        return 1;
    }
    lastLevel = static_cast<uint16_t>(level);
    lastBound = bound;
    // Emptied before the early returns below, so a query that ends there cannot leave an older
    // view's list to be matched with the new level and bound.
    lastIDs.SetSize(0, 16);

    if ((dataset.GetHistoryWeek() || dataset.GetHistoryHour()) &&
        (level < 10 || level > 20 || !catalogue || !catalogue->IsITSAvailable(level, &bound)))
        return 0;

    CQVDBIDArray all;
    if (!EnumerateTiles(level, bound, all)) return 0;
    const CVPoint corners[4] = {quad->lb, quad->lt, quad->rt, quad->rb};
    CQVDBIDArray sorted;
    // The walk covered the bounding rectangle; for a rotated view this drops corner tiles that lie
    // outside the quadrangle itself.
    for (int i = 0; i < all.GetSize(); ++i)
        if (CQVGeoIntersect::IsRectOverlapPolygon(&all[i].bound, corners, 4)) sorted.Add(all[i]);
    if (sorted.GetSize() > 0) {
        // The centre halves by arithmetic shift, as the comparator does.
        _tamor_vi::_VPoint centre;
        // The difference is widened first: from -2000000000 to 2000000000 it is 4000000000, too
        // large for 32 bits, and half of it gives centre 0.
        centre.x = static_cast<int>(bound.left + ((static_cast<long long>(bound.right) - bound.left) >> 1));
        centre.y = static_cast<int>(bound.bottom + ((static_cast<long long>(bound.top) - bound.bottom) >> 1));
        CQVMTQSorter().QSort(sorted.GetData(), static_cast<std::size_t>(sorted.GetSize()), sizeof(CQVDBID), &centre,
                             CompareIDByCenterDistance);
        if (sorted.GetSize() > kQVIDMaxViewTiles) sorted.SetSize(kQVIDMaxViewTiles);
    }
    // Without a request the tiles are returned without consulting the dataset, and lastIDs stays
    // empty, so this answer is not reused.
    if (!request) {
        modeChanged = 0;
        out.Copy(sorted);
        return 1;
    }

    CQVDBIDArray kept, pending;
    std::vector<bool> keptAlready;
    const uint32_t staleBefore = static_cast<uint32_t>(now - interval);
    // Walking from the end makes kept and pending come out in the reverse of the sorted order.
    for (int i = sorted.GetSize() - 1; i >= 0; --i) {
        CQVDBID id = sorted[i];
        const QVIDEntityRef e = dataset.GetEntity(id);
        if (!e) {
            id.version = static_cast<int32_t>(now);
            pending.Add(id);
            keptAlready.push_back(false);
            continue;
        }
        const CQVDBID& loaded = e->GetID();
        id.version = loaded.version;
        id.subVersion = loaded.subVersion;
        id.geoVersion = loaded.geoVersion;
        bool kept1 = false;
        // A loaded tile with version 0 is not kept here, but it normally counts as stale below and
        // is listed after the request.
        if (id.version != 0 && kept.GetSize() < kQVIDMaxViewTiles) {
            kept.Add(id);
            kept1 = true;
        }
        // With now at 1000 and an interval of 60, version 940 is requested again and 941 is still
        // fresh. A stale tile with data is both kept and pending.
        if (static_cast<uint32_t>(id.version) <= staleBefore) {
            pending.Add(id);
            keptAlready.push_back(kept1);
        }
    }
    if (pending.GetSize() > 0) {
        lastRequestTime = static_cast<int32_t>(now);
        std::vector<CQVDBID*> list;
        // Pointers are taken only once pending is complete, because adding to the array could move
        // its elements.
        for (int i = 0; i < pending.GetSize(); ++i) list.push_back(&pending[i]);
        dataset.RequestIDs(list.data(), static_cast<int>(list.size()));
        // A stale tile that still has data is listed once, where it was kept.
        for (int i = 0; i < pending.GetSize(); ++i)
            if (!keptAlready[static_cast<std::size_t>(i)]) kept.Add(pending[i]);
    }
    out.Copy(kept);
    lastIDs.Copy(kept);
    modeChanged = 0;
    return 1;
}

int CQVIDQuery::GetCachedParentIDs(int, const tagQuadrangle* quad, const CQVDBIDArray& missing, CQVDBIDArray& out) {
    // Succeeds only when nothing is missing; the answer is then an empty list, and any set handed
    // out earlier is released.
    if (!quad || quad->GetBoundRect().IsRectEmpty() || missing.GetSize() != 0) return 0;
    ReleaseSet();
    out.RemoveAll();
    return 1;
}

int CQVIDQuery::GetEntitySet(const CQVDBID* ids, int count, CQVDBEntiySet** out) {
    ReleaseSet();
    if (out) *out = nullptr;
    if (!ids || count < 1 || !out) return 0;
    for (int i = 0; i < count; ++i) {
        const CQVDBID& id = ids[i];
        entitySet.SetLevel(static_cast<uint16_t>(static_cast<uint8_t>(id.requestLevel)));
        // Done before the lookup, so the set's bound also covers tiles that have no data.
        entitySet.UnionBound(id.bound);
        const QVIDEntityRef e = dataset.GetEntity(id);
        if (!e || e->GetGeoLayerCount() < 1) continue;
        // The entity takes on the requested id before it is filtered.
        e->SetID(id);
        e->FilterByLevel(buffer);
        if (entitySet.Attach(e.get())) held.push_back(e);
    }
    // When no tile could be attached, the caller gets 0 and the null pointer set above.
    if (entitySet.GetData().GetSize() < 1) return 0;
    *out = &entitySet;
    return 1;
}

// Unlike GetEntitySet, this succeeds with an empty set too, and entities are attached without a
// layer check or level filter.
int CQVIDQuery::GetEventEntitySet(const CQVDBID* ids, int count, CQVDBEntiySet** out) {
    ReleaseSet();
    if (out) *out = nullptr;
    if (!ids || count <= 0 || !out) return 0;
    for (int i = 0; i < count; ++i) {
        const CQVDBID& id = ids[i];
        entitySet.SetLevel(static_cast<uint16_t>(static_cast<uint8_t>(id.requestLevel)));
        entitySet.UnionBound(id.bound);
        const QVIDEntityRef e = dataset.GetEventEntity(id);
        if (e && entitySet.Attach(e.get())) held.push_back(e);
    }
    *out = &entitySet;
    return 1;
}

int CQVIDQuery::Command(unsigned int code, void* input, void* output) {
    if (code < 400 || code > 405) return 0;
    return dataset.Command(static_cast<int>(code), input, output);
}

void CQVIDQuery::SetHistoryTime(int week, int hour) {
    QVIDResetLatestStatusVersion();
    dataset.SetHistoryTime(week, hour);
    // QueryIDs reuses its remembered list only when that is not empty, so clearing it forces the
    // next query to work for the new time.
    lastIDs.SetSize(0, 16);
}

void CQVIDQuery::SetITSMode(int mode) {
    dataset.SetOnlineMode(mode);
    // Stops QueryIDs from reusing its list; the flag stays set until a query gets past its early
    // failure returns.
    modeChanged = 1;
}

}  // namespace _tamor_framework
