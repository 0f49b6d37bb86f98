#include "framework/layer/traffic/TrafficLayer.h"

#include <GLES/gl.h>

#include <cmath>
#include <cstdint>
#include <new>

#include "framework/component/VNewComponent.h"
#include "framework/layer/basemap/GridRoadDraw.h"
#include "framework/mapcontrol/MapControl.h"
#include "framework/mapdata/IVMapDataengineInterface.h"
#include "framework/mapdata/its/QVIDQuery.h"
#include "vi/com/gdi/qgl/QGLView.h"
#include "vi/vos/vsi/VMem.h"

namespace _tamor_framework {

using _tamor_vi::CVString;

namespace {

// Pass states of a road drawable within one frame.
constexpr int kTrafficPassCasing = 21;
constexpr int kTrafficPassFill = 20;
// 16-bit indices: larger drawables are not drawn.
constexpr int kTrafficMaxDrawnVertices = 65534;

// The level the data engine is asked with and tiles are compared to: the
// status level rounded half away from zero.
int TrafficRoundLevel(const CMapStatus& status) { return static_cast<int>(std::lround(status._Level)); }

// The whole id, the view level too: a tile asked at another view level or
// with other versions is another drawable set.
bool SameTile(const CQVDBID& a, const CQVDBID& b) { return a == b && a.requestLevel == b.requestLevel; }

}  // namespace

// ---------------------------------------------------------------- CTrafficData

CTrafficData::CTrafficData(CTrafficLayer* owner) : m_layerCount(0) { m_pLayer = owner; }

// The layer clears its data sets before its cache goes; nothing is dropped
// here.
CTrafficData::~CTrafficData() {}

void CTrafficData::Clear() {
    m_layerCount = 0;
    for (int i = 0; i < m_managers.GetSize(); ++i)
        if (m_managers[i]) m_managers[i]->DropUse();
    m_managers.RemoveAll();
    m_pendingIds.RemoveAll();
}

void CTrafficData::Attach(GridDrawLayerMan* set) {
    if (!set) return;
    m_managers.Add(set);
    if (set->m_drawObjs.GetSize() > m_layerCount) m_layerCount = set->m_drawObjs.GetSize();
}

int CTrafficData::AddEntitySet(CQVDBEntiySet* set, int styleFileIndex) {
    CTrafficLayer* owner = static_cast<CTrafficLayer*>(m_pLayer);
    if (!set || !owner) return 0;
    const int useBuffers = _tamor_vi::QGLIsVBOSupported();
    int built = 0;
    CQVDBEntiyArray& entities = set->GetData();
    for (int e = 0; e < entities.GetSize(); ++e) {
        CQVDBEntiy* entity = entities[e];
        if (!entity) continue;
        CQVDBGeoLayerArray shapes;
        const int n = entity->GetShapeLayers(shapes);
        // Statuses not loaded yet: no drawable set until a later update.
        if (n == 0) continue;
        if (n > m_layerCount) m_layerCount = n;
        GridDrawLayerMan* drawSet = new (std::nothrow) GridDrawLayerMan;
        if (!drawSet) return built;
        drawSet->m_id = entity->GetID();
        drawSet->m_value = 1.0f;
        const CQVDBID& id = drawSet->m_id;
        for (int j = 0; j < n; ++j) {
            GridDrawObj* obj = new (std::nothrow) GridDrawObj;
            if (!obj) {
                delete drawSet;
                return built;
            }
            drawSet->m_drawObjs.Add(obj);
            CQVDBGeoLayer* layer = shapes[j];
            obj->m_kind = layer ? layer->kind : -1;
            obj->m_pOwner = owner;
            if (!layer || layer->kind != QV_GEO_BARC) continue;
            // Styles by the tile's data level; each status has its own.
            if (useBuffers) {
                obj->MakeBufferKeys(id, j);
                obj->AddArcsStrip(id, layer, id.queryLevel, j, styleFileIndex);
            } else {
                obj->AddArcs(id, layer, id.queryLevel, j, styleFileIndex);
            }
        }
        owner->AddToCache(drawSet);
        m_managers.Add(drawSet);
        ++built;
    }
    return built;
}

// ---------------------------------------------------------------- CTrafficLayer

CTrafficLayer::CTrafficLayer()
    : CLayerComponent(kTrafficLayerClassId),
      m_data0(this),
      m_data1(this),
      m_data2(this),
      m_cacheLimit(kTrafficCacheMin),
      m_styleFileIndex(TRAFFIC_STYLE_MAP),
      m_cleared(0),
      m_cacheCount(0),
      m_tilesBuilt(0),
      m_tilesReused(0) {
    m_dataControl.SetData(&m_data0, &m_data1, &m_data2);
}

CTrafficLayer::~CTrafficLayer() { ClearData(); }

void CTrafficLayer::SetFocus(unsigned long id, int value, _tamor_vi::CVBundle& bundle) {
    (void)id, (void)value, (void)bundle;
}

int CTrafficLayer::GetNearlyObjID(_tamor_vi::CVBundle& out, _tamor_vi::CVPoint& mapPoint, unsigned long radius) {
    (void)out, (void)mapPoint, (void)radius;
    return 0;
}

void CTrafficLayer::DeleteCache() {
    for (int i = 0; i < m_cache.GetSize(); ++i) delete m_cache[i];
    m_cache.RemoveAll();
    m_cacheCount.store(0);
}

void CTrafficLayer::ClearData() {
    for (CTrafficData* d : {&m_data0, &m_data1, &m_data2}) d->Clear();
    DeleteCache();
    m_cleared.store(1);
}

void CTrafficLayer::SetStyleMode(EMAPSTYLEMODE mode) {
    CBaseLayer::SetStyleMode(mode);
    switch (mode) {
        case MAP_STYLE_MODE_NORMAL:
            m_styleFileIndex = TRAFFIC_STYLE_MAP;
            break;
        case MAP_STYLE_MODE_NAVI_DAY:
            m_styleFileIndex = TRAFFIC_STYLE_NAVDAY;
            break;
        case MAP_STYLE_MODE_NAVI_NIGHT:
            m_styleFileIndex = TRAFFIC_STYLE_NAVNIGHT;
            break;
        default:
            break;
    }
}

int CTrafficLayer::SetHistoryTime(int week, int hour) {
    CQVIDQuery* its = m_pDataEngine ? m_pDataEngine->GetITSQuery() : nullptr;
    if (!its) return 0;
    its->SetHistoryTime(week, hour);
    return 1;
}

GridDrawLayerMan* CTrafficLayer::FindCached(const CQVDBID& id) const {
    for (int c = 0; c < m_cache.GetSize(); ++c)
        if (m_cache[c] && SameTile(m_cache[c]->m_id, id)) return m_cache[c];
    return nullptr;
}

void CTrafficLayer::AddToCache(GridDrawLayerMan* set) {
    if (!set) return;
    set->AddUse();
    m_cache.InsertAt(0, set);
    while (m_cache.GetSize() > m_cacheLimit) {
        const int last = m_cache.GetSize() - 1;
        GridDrawLayerMan* tail = m_cache[last];
        if (tail && tail->m_useCount != 0) break;
        delete tail;
        m_cache.RemoveAt(last);
    }
    m_cacheCount.store(m_cache.GetSize());
}

int CTrafficLayer::FillFromEngine(CTrafficData* fill, CMapStatus& status, int request) {
    fill->Clear();
    if (!m_pDataEngine || !m_pDataEngine->QueryIDs(QV_KIND_TRAFFIC, TrafficRoundLevel(status), &status._MapRound,
                                                   fill->m_pendingIds, request, nullptr))
        return -1;
    if (request) {
        const int twice = 2 * fill->m_pendingIds.GetSize();
        m_cacheLimit = twice < kTrafficCacheMin + 2 ? kTrafficCacheMin : twice;
    }
    int resolved = 0;
    int i = 0;
    while (i < fill->m_pendingIds.GetSize()) {
        const CQVDBID id = fill->m_pendingIds[i];
        // A tile seen before with the same versions is drawn from its set.
        if (GridDrawLayerMan* cached = FindCached(id)) {
            for (int c = 0; c < m_cache.GetSize(); ++c)
                if (m_cache[c] == cached) {
                    m_cache.RemoveAt(c);
                    break;
                }
            m_cache.InsertAt(0, cached);
            cached->AddUse();
            fill->Attach(cached);
            fill->m_pendingIds.RemoveAt(i);
            m_tilesReused.fetch_add(1);
            ++resolved;
            continue;
        }
        CQVDBEntiySet* set = m_pDataEngine->GetEntitySet(QV_KIND_TRAFFIC, &id, 1);
        // Not loaded yet: stays pending for a later update.
        if (!set) {
            ++i;
            continue;
        }
        fill->m_pendingIds.RemoveAt(i);
        ++resolved;
        if (set->GetData().GetSize() > 0 && fill->AddEntitySet(set, m_styleFileIndex) > 0) m_tilesBuilt.fetch_add(1);
    }
    return resolved;
}

int CTrafficLayer::UpdateData(CMapStatus& status) {
    const int code = CheckUpdate(status);
    if (code == UPDATE_TYPE_DATA_WAIT) return 1;
    CTrafficData* fill = GetTrafficData(CDataControl::kFill);

    if (code != UPDATE_TYPE_NONE) {
        SetPendingUpdate(0);
        m_cleared.store(0);
        if (!fill) return 1;
        if (FillFromEngine(fill, status, 1) < 0) return 0;
        m_dataControl.SwapBuffer();
        return 1;
    }

    // Nothing owed: only while the drawn view still waits for tiles, and
    // only when one of them has arrived, so that a view whose tiles never
    // come does not keep the map drawing.
    CTrafficData* drawn = GetTrafficData(CDataControl::kDrawn);
    if (!IsShow() || !fill || !drawn || drawn->m_pendingIds.GetSize() == 0) return 0;
    const int waiting = drawn->m_pendingIds.GetSize();
    if (FillFromEngine(fill, status, 0) < 0 || fill->m_pendingIds.GetSize() >= waiting) {
        fill->Clear();
        return 0;
    }
    m_dataControl.SwapBuffer();
    return 1;
}

int CTrafficLayer::Draw(CMapStatus& status, int pass) {
    (void)pass;
    if (!IsShow()) return 0;
    int flag = 0;
    CTrafficData* data = static_cast<CTrafficData*>(m_dataControl.GetDrawData(&status, flag));
    if (!data) return flag;
    glRotatef(status._Overlooking, 1, 0, 0);
    glRotatef(status._Rotation, 0, 0, 1);
    const int level = TrafficRoundLevel(status);
    glEnableClientState(GL_VERTEX_ARRAY);
    // A position is visited twice when any tile drew its casing there: the
    // fills follow every tile's casing, so a road crossing a tile border is
    // not cut by its neighbour's casing. Twice at most, so that a set listed
    // twice cannot keep the loop going.
    bool firstVisit = true;
    for (int i = 0; i < data->m_layerCount;) {
        bool casingDrawn = false;
        for (int m = 0; m < data->m_managers.GetSize(); ++m) {
            GridDrawLayerMan* set = data->m_managers[m];
            if (!set || set->m_id.requestLevel > level || i >= set->m_drawObjs.GetSize()) continue;
            GridDrawObj* obj = set->m_drawObjs[i];
            if (!obj) continue;
            glPushMatrix();
            if (obj->m_kind == QV_GEO_BARC) {
                const bool casing = obj->m_passState == kTrafficPassCasing;
                const int n = obj->m_roadVertices.GetSize();
                if (n >= 1 && n <= kTrafficMaxDrawnVertices) {
                    if (casing) {
                        DrawRoadCasing(status, set->m_id, obj);
                        casingDrawn = true;
                    } else {
                        DrawRoadFill(this, status, set->m_id, obj);
                    }
                }
                obj->m_passState = casing ? kTrafficPassFill : kTrafficPassCasing;
            }
            glPopMatrix();
        }
        if (casingDrawn && firstVisit) {
            firstVisit = false;
        } else {
            firstVisit = true;
            ++i;
        }
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glColor4f(1, 1, 1, 1);
    return flag;
}

// ---------------------------------------------------------------- factory

int CreateTrafficLayerInstance(const CVString& classId, void** out) {
    return CVNewComponent<CTrafficLayer>::Create(classId, out);
}

}  // namespace _tamor_framework
