#pragma once
// CTrafficLayer: traffic drawn as coloured road lines over the base map
// (instance name "tamor_map_vtrafficlayer_0", class id
// "tamor_map_vtrafficlayer_control"). On the update thread it asks the map
// data engine for the traffic tiles of the view (data kind 16) and turns
// each loaded tile into a GridDrawLayerMan of road drawables, built by the
// base map's road builders: a polyline's style id is its road's base id plus
// its traffic status, so the style engine's line style of that id gives the
// status its colour and width. Drawable sets live in the layer's cache, most
// recently used first, and are looked up there by the tile's full id before
// anything is built, so a tile that comes back after a pan is not built
// again. On the GL thread Draw draws every tile's casing of a layer
// position before any tile's fill.
#include <atomic>

#include "framework/layer/BaseLayer.h"
#include "framework/layer/DataControl.h"
#include "framework/layer/LayerComponent.h"
#include "framework/layer/basemap/GridDrawLayerMan.h"
#include "framework/layer/traffic/IVTrafficlayerInterface.h"
#include "framework/mapdata/QVDBEntiy.h"
#include "framework/mapdata/QVDBID.h"
#include "framework/mapdata/QVDataFront.h"
#include "vi/vos/VTempl.h"

namespace _tamor_framework {

class CTrafficLayer;

// The cache keeps at least this many drawable sets, else twice the view's
// tiles.
constexpr int kTrafficCacheMin = 40;

// Style file indices of the three traffic style files.
enum : int {
    TRAFFIC_STYLE_MAP = 1,       // "trafficstyle.sty"
    TRAFFIC_STYLE_NAVDAY = 5,    // "navdaytrafficstyle.sty"
    TRAFFIC_STYLE_NAVNIGHT = 8,  // "navnighttrafficstyle.sty"
};

typedef _tamor_vi::CVArray<GridDrawLayerMan*, GridDrawLayerMan*> TrafficManArray;

// One of the layer's three data sets: the tiles of the view still without
// content, and the drawable sets of the tiles with content in data-engine
// order (one use of each held; the sets belong to the layer's cache).
class CTrafficData : public CBaseLayerData {
public:
    explicit CTrafficData(CTrafficLayer* owner);
    ~CTrafficData() override;

    // Layer count 0; drops its use of every listed set; empties both lists.
    void Clear() override;
    // A drawable set per entity with shape layers, into the owner's cache
    // and the list; entities without shape layers are skipped. The number
    // of sets built.
    int AddEntitySet(CQVDBEntiySet* set, int styleFileIndex);
    // A cached set (its use already taken) into the list.
    void Attach(GridDrawLayerMan* set);

    // ---- fields, in order
    CQVDBIDArray m_pendingIds;
    int m_layerCount;  // the most shape layers of any tile listed
    TrafficManArray m_managers;
};

class CTrafficLayer : public CLayerComponent<CTrafficLayer, IVTrafficlayerInterface> {
public:
    CTrafficLayer();
    // ClearData, then the data sets and the base.
    ~CTrafficLayer() override;

    // ---- layer slots
    // GL thread: the drawn set's road drawables, layer position by layer
    // position, casings before fills. The data control's new-data flag.
    int Draw(CMapStatus& status, int pass) override;
    // Update thread: the view's tiles (see the .cpp). Non-zero when the
    // drawn data will change.
    int UpdateData(CMapStatus& status) override;
    void SetFocus(unsigned long id, int value, _tamor_vi::CVBundle& bundle) override;
    // Traffic lines are not hit: 0.
    int GetNearlyObjID(_tamor_vi::CVBundle& out, _tamor_vi::CVPoint& mapPoint, unsigned long radius) override;
    // Clears the three data sets, deletes every cached set, raises the
    // cleared flag.
    void ClearData() override;
    // Modes 1, 2, 3 draw with style files 1, 5, 8; another mode keeps the
    // file.
    void SetStyleMode(EMAPSTYLEMODE mode) override;
    int SetHistoryTime(int week, int hour) override;

    // ---- for the control, tests and diagnostics
    int GetStyleFileIndex() const { return m_styleFileIndex; }
    int GetCacheLimit() const { return m_cacheLimit; }
    int GetCacheCount() const { return m_cacheCount.load(); }
    int IsCleared() const { return m_cleared.load(); }
    // Tiles built from entity sets and tiles taken from the cache since
    // construction; any thread.
    long GetTilesBuilt() const { return m_tilesBuilt.load(); }
    long GetTilesReused() const { return m_tilesReused.load(); }
    CTrafficData* GetTrafficData(int slot) { return static_cast<CTrafficData*>(m_dataControl.GetData(slot)); }
    // The cached set of a tile (every field of the id, the view level too),
    // or null; update thread.
    GridDrawLayerMan* FindCached(const CQVDBID& id) const;
    // Takes a use of the set, puts it first, and deletes unused sets from
    // the tail while the cache is above its limit.
    void AddToCache(GridDrawLayerMan* set);

    // ---- fields, in order (after the base's)
    CTrafficData m_data0;  // drawn, ready and fill at construction
    CTrafficData m_data1;
    CTrafficData m_data2;
    int m_cacheLimit;
    TrafficManArray m_cache;  // every set the layer owns, most recently used first
    int m_styleFileIndex;

private:
    // The view's ids into the fill set; for each id a cached set or the
    // entity's, when loaded. Answers whether any id was resolved; -1 when
    // the engine refused the ids.
    int FillFromEngine(CTrafficData* fill, CMapStatus& status, int request);
    void DeleteCache();

    std::atomic<int> m_cleared;
    std::atomic<int> m_cacheCount;
    std::atomic<long> m_tilesBuilt;
    std::atomic<long> m_tilesReused;
};

// The registry's factory of "tamor_map_vtrafficlayer_0": a new layer,
// counted once; on failure null and the error (0x80004001 when it cannot be
// made).
int CreateTrafficLayerInstance(const _tamor_vi::CVString& classId, void** out);

}  // namespace _tamor_framework
