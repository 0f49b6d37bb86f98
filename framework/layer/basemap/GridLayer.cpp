/*
 * Keeps the drawable sets of the current view ready and refreshes them pass by pass. UpdateData
 * gets a code from CheckUpdate, refills the fill data set with ids, takes what it can from the
 * cache, builds part of the rest from the engine's entity sets and publishes the result. Refill
 * comes first because it drops the uses of the previous round. Cached tiles are attached before
 * new ones are built, because building trims the cache and only a use protects a set from that.
 */
#include "framework/layer/basemap/GridLayer.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <new>
#include <thread>

#include "framework/component/VNewComponent.h"
#include "framework/mapcontrol/MapControl.h"
#include "framework/mapdata/IVMapDataengineInterface.h"
#include "framework/mapdata/MapDataEvents.h"
#include "vi/com/gdi/qgl/QGLView.h"
#include "vi/vos/vsi/VMem.h"
#include "vi/vos/vsi/VMsg.h"

namespace _tamor_framework {

using _tamor_vi::CVString;

namespace {

// The level the data engine is asked with: the status level rounded half
// away from zero, as 16 bits.
int QueryLevel(const CMapStatus& status) { return static_cast<int16_t>(std::lround(status._Level)); }

// How long the update thread rests after building for a moved view, so
// that panning does not rebuild on every pass.
constexpr int kViewChangeRestMs = 100;

}  // namespace

// ---------------------------------------------------------------- CGridData

CGridData::CGridData(CGridLayer* owner) : m_maxLayerCount(0) { m_pLayer = owner; }

// The layer clears its data sets before they go; the sets they listed may
// be gone by now, so nothing is dropped here.
CGridData::~CGridData() {}

// Uses are dropped while the lists still name the sets, so the sets must still exist when this
// runs. They stay in the layer's cache, where the next ReuseCached can find them again.
void CGridData::Clear() {
    m_maxLayerCount = 0;
    for (GridDrawLayerManArray* list : {&m_parentSets, &m_viewSets})
        for (int i = 0; i < list->GetSize(); ++i)
            if ((*list)[i]) (*list)[i]->DropUse();
    m_pendingIds.RemoveAll();
    m_parentIds.RemoveAll();
    m_viewSets.RemoveAll();
    m_parentSets.RemoveAll();
}

int CGridData::AddEntitySet(CQVDBEntiySet* set, int styleFileIndex, int parent) {
    CGridLayer* owner = static_cast<CGridLayer*>(m_pLayer);
    if (!set || !owner) return 0;
    const int useBuffers = CGridLayer::UseVertexBuffers();
    int built = 0;
    CQVDBEntiyArray& entities = set->GetData();
    for (int e = 0; e < entities.GetSize(); ++e) {
        CQVDBEntiy* entity = entities[e];
        if (!entity) continue;
        CQVDBGeoLayerArray shapes;
        // A unit with nothing to draw at this level (labels only, say) still
        // gets its drawable-less set, as an empty unit does: skipped, its id
        // would come back with every refill and be built again on every
        // refresh, so the view would never complete nor drawing go idle.
        const int n = entity->GetShapeLayers(shapes);
        if (n > m_maxLayerCount) m_maxLayerCount = n;
        GridDrawLayerMan* drawSet = new (std::nothrow) GridDrawLayerMan;
        if (!drawSet) return built;
        drawSet->m_id = entity->GetID();
        drawSet->m_emptyUnit = entity->GetEmptyMark() ? 1 : 0;
        drawSet->m_value = 1.0f;
        for (int j = 0; j < n; ++j) {
            GridDrawObj* obj = new (std::nothrow) GridDrawObj;
            if (!obj) {
                // The set is in neither the cache nor a list yet, so nothing else would delete it.
                delete drawSet;
                return built;
            }
            drawSet->m_drawObjs.Add(obj);
            BuildGridDrawObj(obj, owner, drawSet->m_id, shapes[j], j, styleFileIndex, useBuffers);
        }
        // AddToCache takes the use that the list entry below stands for. It is taken before the
        // cache is trimmed, or the new set could itself be deleted.
        owner->AddToCache(drawSet);
        if (parent) {
            m_parentSets.Add(drawSet);
            owner->NoteParentUsed();
        } else {
            m_viewSets.Add(drawSet);
        }
        ++built;
    }
    return built;
}

void CGridData::AttachCached(GridDrawLayerMan* set, int index, int parent) {
    if (!set) return;
    (parent ? m_parentSets : m_viewSets).Add(set);
    if (set->m_drawObjs.GetSize() > m_maxLayerCount) m_maxLayerCount = set->m_drawObjs.GetSize();
    CQVDBIDArray& ids = parent ? m_parentIds : m_pendingIds;
    if (index >= 0 && index < ids.GetSize()) ids.RemoveAt(index);
}

void CGridData::GetDrawLayerMans(GridDrawLayerManArray** view, GridDrawLayerManArray** parents) {
    if (view) *view = &m_viewSets;
    if (parents) *parents = &m_parentSets;
}

// ---------------------------------------------------------------- CGridLayer

CGridLayer::CGridLayer()
    : CLayerComponent(kBaseLayerClassId),
      m_styleFileIndex(GRID_STYLE_MAP),
      m_mapKind(GRID_MAP_KIND_VECTOR),
      m_data0(this),
      m_data1(this),
      m_data2(this),
      m_cacheLimit(kGridCacheMin),
      m_roadsOverSatellite(1),
      m_cacheCount(0),
      m_tilesBuilt(0),
      m_parentsUsed(0) {
    m_dataControl.SetData(&m_data0, &m_data1, &m_data2);
}

CGridLayer::~CGridLayer() { ClearData(); }

void CGridLayer::SetFocus(unsigned long id, int value, _tamor_vi::CVBundle& bundle) {
    (void)id, (void)value, (void)bundle;
}

int CGridLayer::GetNearlyObjID(_tamor_vi::CVBundle& out, _tamor_vi::CVPoint& mapPoint, unsigned long radius) {
    (void)out, (void)mapPoint, (void)radius;
    return 0;
}

int CGridLayer::UseVertexBuffers() { return _tamor_vi::QGLIsVBOSupported(); }

void CGridLayer::DeleteCache() {
    for (int i = 0; i < m_cache.GetSize(); ++i) delete m_cache[i];
    m_cache.RemoveAll();
    m_cacheCount.store(0);
}

void CGridLayer::ClearData() {
    // The lists go first: Clear calls DropUse on the sets they hold, which would touch deleted
    // memory once DeleteCache had run, as that deletes sets whatever their use count.
    for (CGridData* d : {&m_data0, &m_data1, &m_data2}) d->Clear();
    DeleteCache();
    m_reportedComplete = false;
    SetPendingUpdate(UPDATE_TYPE_FORCED);
}

void CGridLayer::SetStyleMode(EMAPSTYLEMODE mode) {
    CBaseLayer::SetStyleMode(mode);
    // The file follows from mode and map kind together: night navigation gives 7 for the vector
    // map and 9 over satellite imagery.
    const bool satellite = m_mapKind == GRID_MAP_KIND_SATELLITE;
    switch (mode) {
        case MAP_STYLE_MODE_NORMAL:
            m_styleFileIndex = satellite ? GRID_STYLE_SATELLITE : GRID_STYLE_MAP;
            break;
        case MAP_STYLE_MODE_NAVI_DAY:
            m_styleFileIndex = satellite ? GRID_STYLE_NAVDAY_SATELLITE : GRID_STYLE_NAVDAY_MAP;
            break;
        case MAP_STYLE_MODE_NAVI_NIGHT:
            m_styleFileIndex = satellite ? GRID_STYLE_NAVNIGHT_SATELLITE : GRID_STYLE_NAVNIGHT_MAP;
            break;
        default:
            break;
    }
}

int CGridLayer::ShowSatelliteMap(int show, int roads) {
    const int kind = show ? GRID_MAP_KIND_SATELLITE : GRID_MAP_KIND_VECTOR;
    if (kind != m_mapKind) {
        m_mapKind = kind;
        ClearData();
    }
    m_roadsOverSatellite = show ? roads : 1;
    // Setting the same mode again picks the file for the new kind: in normal mode a switch to
    // satellite moves it from 0 to 2.
    SetStyleMode(GetStyleMode());
    return 1;
}

// ---------------------------------------------------------------- update steps

int CGridLayer::Refill(CGridData* data, CMapStatus& status, int request) {
    // Emptied even when the engine is missing or refuses; UpdateData then returns without
    // publishing this set.
    data->Clear();
    if (!m_pDataEngine) return 0;
    return m_pDataEngine->QueryIDs(m_mapKind, QueryLevel(status), &status._MapRound, data->m_pendingIds, request,
                                   nullptr);
}

int CGridLayer::QueryParents(CGridData* data, CMapStatus& status) {
    if (!m_pDataEngine) return 0;
    return m_pDataEngine->GetCachedParentIDs(m_mapKind, QueryLevel(status), &status._MapRound, data->m_pendingIds,
                                             data->m_parentIds, nullptr);
}

void CGridLayer::ReuseCached(CGridData* data, int parent) {
    CQVDBIDArray& ids = parent ? data->m_parentIds : data->m_pendingIds;
    int i = 0;
    // i advances only on a miss. With ids A, B, C and only B cached, A is passed, B leaves the
    // list and C slides into position 1 to be tested next; A and C remain.
    while (i < ids.GetSize()) {
        int hit = -1;
        // Every field, the view level too: buildings are drawn only for sets
        // asked at or below the view's level.
        for (int c = 0; c < m_cache.GetSize(); ++c)
            if (m_cache[c] && m_cache[c]->m_id == ids[i] && m_cache[c]->m_id.requestLevel == ids[i].requestLevel) {
                hit = c;
                break;
            }
        if (hit < 0) {
            ++i;
            continue;
        }
        GridDrawLayerMan* set = m_cache[hit];
        set->AddUse();
        // Removes ids[i]: the walk goes on at the same position.
        data->AttachCached(set, i, parent);
        // Moving the set to the front keeps the least recently used ones at the tail, where
        // AddToCache deletes. The size ends unchanged, so m_cacheCount needs no update.
        m_cache.RemoveAt(hit);
        m_cache.InsertAt(0, set);
    }
}

int CGridLayer::BuildNextPending(CGridData* data) {
    if (!m_pDataEngine) return 0;
    // Walks past ids the engine cannot answer yet and stops at the first it can, so one call
    // builds at most one entity set and a refresh stays short.
    for (int i = 0; i < data->m_pendingIds.GetSize(); ++i) {
        CQVDBEntiySet* set = m_pDataEngine->GetEntitySet(m_mapKind, &data->m_pendingIds[i], 1);
        // Not loaded yet: stays pending for a later refresh.
        if (!set) continue;
        // Removed for an empty entity set as well: the answer has come and there is nothing to
        // build, so the id must not hold this round back from being complete.
        data->m_pendingIds.RemoveAt(i);
        if (set->GetData().GetSize() > 0) data->AddEntitySet(set, m_styleFileIndex, 0);
        // Counts answered ids, not drawable sets: a set of three entities adds 1, and so does an
        // empty one.
        m_tilesBuilt.fetch_add(1);
        return 1;
    }
    return 0;
}

void CGridLayer::BuildParents(CGridData* data) {
    if (!m_pDataEngine) return;
    int i = 0;
    while (i < data->m_parentIds.GetSize()) {
        CQVDBEntiySet* set = m_pDataEngine->GetEntitySet(m_mapKind, &data->m_parentIds[i], 1);
        if (!set) {
            ++i;
            continue;
        }
        // After a removal the next id sits at i, so i stays. Unanswered ids remain listed until
        // the next Refill clears them.
        data->m_parentIds.RemoveAt(i);
        if (set->GetData().GetSize() > 0) data->AddEntitySet(set, m_styleFileIndex, 1);
    }
}

void CGridLayer::AddToCache(GridDrawLayerMan* set) {
    if (!set) return;
    set->AddUse();
    m_cache.InsertAt(0, set);
    // With a limit of 40 and 42 sets, up to two unused sets are deleted from the tail. The loop
    // ends at the first tail still in use, even if unused sets lie ahead of it; at the latest that
    // is the set just added, which has a use.
    while (m_cache.GetSize() > m_cacheLimit) {
        const int last = m_cache.GetSize() - 1;
        GridDrawLayerMan* tail = m_cache[last];
        if (tail && tail->m_useCount != 0) break;
        delete tail;
        m_cache.RemoveAt(last);
    }
    m_cacheCount.store(m_cache.GetSize());
}

int CGridLayer::UpdateData(CMapStatus& status) {
    const int code = CheckUpdate(status);
    if (code == UPDATE_TYPE_DATA_WAIT) return 1;
    CGridData* fill = GetGridData(CDataControl::kFill);
    if (!fill) return 0;

    if (code == UPDATE_TYPE_NONE) {
        // Only while the drawn view still waits for tiles.
        CGridData* drawn = GetGridData(CDataControl::kDrawn);
        if (drawn && drawn->m_pendingIds.GetSize() == 0) return 0;
        if (!Refill(fill, status, 0)) return 0;
        ReuseCached(fill, 0);
        const int built = BuildNextPending(fill);
        if (fill->m_pendingIds.GetSize() > 0 && QueryParents(fill, status)) ReuseCached(fill, 1);
        Publish(fill);
        return built ? 1 : 0;
    }

    // Reset before the work starts, so that a request raised while it runs is still there for the
    // next pass.
    SetPendingUpdate(0);
    if (code == UPDATE_TYPE_BOUND) {
        if (!Refill(fill, status, 0)) return 0;
        const int ids = fill->m_pendingIds.GetSize();
        // Room for twice the view's tiles: 15 ids keep the minimum of 40, 30 ids give 60. The ids
        // are counted before ReuseCached, which shortens the list.
        m_cacheLimit = 2 * ids > kGridCacheMin ? 2 * ids : kGridCacheMin;
        ReuseCached(fill, 0);
        if (fill->m_pendingIds.GetSize() > 0 && QueryParents(fill, status)) {
            // Also read before ReuseCached takes ids out: with 30 tile ids and 5 parents the limit
            // becomes 70.
            m_cacheLimit += 2 * fill->m_parentIds.GetSize();
            if (m_cacheLimit < kGridCacheMin) m_cacheLimit = kGridCacheMin;
            ReuseCached(fill, 1);
            // No pending tile is built on this path: a moved view gets cached tiles and
            // substitutes first, and its missing tiles follow in later passes.
            BuildParents(fill);
        }
        Publish(fill);
        std::this_thread::sleep_for(std::chrono::milliseconds(kViewChangeRestMs));
        return 1;
    }

    // Settled (4), forced (1), periodic (8) and anything else: fetch what
    // is missing and build one tile; substitutes are built only when the
    // refresh was not for a settled view.
    if (!Refill(fill, status, 1)) return 0;
    ReuseCached(fill, 0);
    BuildNextPending(fill);
    if (fill->m_pendingIds.GetSize() > 0 && QueryParents(fill, status)) {
        ReuseCached(fill, 1);
        if (code != UPDATE_TYPE_SETTLED) BuildParents(fill);
    }
    Publish(fill);
    return 1;
}

void CGridLayer::Publish(const CGridData* fill) {
    // Read before the swap, since afterwards the fill set may already be in use by the GL thread.
    const bool complete = fill->m_pendingIds.GetSize() == 0;
    m_dataControl.SwapBuffer();
    // The message marks the change to complete: pending counts of 2, 1, 0, 0 over four
    // publications post it once, at the third. A later incomplete publication or ClearData arms it
    // again.
    if (!complete) {
        m_reportedComplete = false;
    } else if (!m_reportedComplete) {
        m_reportedComplete = true;
        _tamor_vi::CVMsg::PostMessage(kMapDataMessage, kGridViewComplete, 0);
    }
}

// ---------------------------------------------------------------- factory

int CreateBaseLayerInstance(const CVString& classId, void** out) {
    return CVNewComponent<CGridLayer>::Create(classId, out);
}

}  // namespace _tamor_framework
