#pragma once
// CGridLayer: the layer that draws the vector base map, alone or over
// satellite imagery (instance name "tamor_map_vbaselayer_0", class id
// "tamor_map_vbaselayer_control"). On the update thread it asks the map data
// engine for the view's unit ids, turns loaded units into drawable sets
// (GridDrawLayerMan) - one new tile per refresh while the view is still,
// every loaded substitute at once after a move - and publishes them through
// its three CGridData. Every drawable set lives in the layer's cache, most
// recently used first; a data set holds one use of each set it lists, and
// the cache deletes only sets nobody uses, so it may stay above its limit.
// On the GL thread Draw (GridLayerDraw.cpp) draws the drawn data set.
#include <atomic>
#include <vector>

#include "framework/layer/BaseLayer.h"
#include "framework/layer/DataControl.h"
#include "framework/layer/LayerComponent.h"
#include "framework/layer/basemap/GridDrawLayerMan.h"
#include "framework/layer/basemap/GridDrawObj.h"
#include "framework/layer/basemap/IVBasemaplayerInterface.h"
#include "framework/mapdata/QVDBEntiy.h"
#include "framework/mapdata/QVDBID.h"
#include "framework/mapdata/QVDataFront.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VString.h"

namespace _tamor_framework {

class CGridLayer;

typedef _tamor_vi::CVArray<GridDrawLayerMan*, GridDrawLayerMan*> GridDrawLayerManArray;

// The map kinds the layer draws.
enum : int {
    GRID_MAP_KIND_VECTOR = 1,
    GRID_MAP_KIND_SATELLITE = 257,  // the vector map over satellite imagery
};

// Style file indices and their files, as the style engine numbers them.
enum : int {
    GRID_STYLE_MAP = 0,                // "mapstyle.sty"
    GRID_STYLE_SATELLITE = 2,          // "satellitestyle.sty"
    GRID_STYLE_NAVDAY_MAP = 4,         // "navdaymapstyle.sty"
    GRID_STYLE_NAVDAY_SATELLITE = 6,   // "navdaysatellitestyle.sty"
    GRID_STYLE_NAVNIGHT_MAP = 7,       // "navnightmapstyle.sty"
    GRID_STYLE_NAVNIGHT_SATELLITE = 9  // "navnightsatellitestyle.sty"
};

// The cache keeps at least this many drawable sets.
constexpr int kGridCacheMin = 40;
// The message argument of 65289 that says the view's base map is complete.
constexpr unsigned kGridViewComplete = 11;

// One of the layer's three data sets: the ids of the view still to be
// built, the loaded coarser units standing in for them, and the drawable
// sets of the view's tiles and of the substitutes (one use of each held).
class CGridData : public CBaseLayerData {
public:
    explicit CGridData(CGridLayer* owner);
    ~CGridData() override;

    // Max layer count 0; drops the use of every set held; empties the four
    // lists.
    void Clear() override;
    // Builds a drawable set per entity (without drawables when it has no
    // shape layers), puts each into the owner's cache and appends it to the
    // parent list (parent non-zero) or the view list. The number of sets
    // built.
    int AddEntitySet(CQVDBEntiySet* set, int styleFileIndex, int parent);
    // A cached set (its use already taken) into the parent or view list; the
    // id at index leaves the parent or pending ids.
    void AttachCached(GridDrawLayerMan* set, int index, int parent);
    // The view and parent lists, for the drawing.
    void GetDrawLayerMans(GridDrawLayerManArray** view, GridDrawLayerManArray** parents);

    // ---- fields, in order
    CQVDBIDArray m_pendingIds;  // ids of the view still to be built
    CQVDBIDArray m_parentIds;   // loaded coarser units standing in for pending ones
    int m_maxLayerCount;        // the most drawables of any set held
    GridDrawLayerManArray m_viewSets;
    GridDrawLayerManArray m_parentSets;
};

class CGridLayer : public CLayerComponent<CGridLayer, IVBasemaplayerInterface> {
public:
    CGridLayer();
    // ClearData, then the cache, the data sets and the base.
    ~CGridLayer() override;

    // ---- layer slots
    // GL thread (GridLayerDraw.cpp): placeholders, background colours, the
    // drawables of every tile layer by layer, roads in two passes, then
    // the buildings. Non-zero while new data was just taken over.
    int Draw(CMapStatus& status, int pass) override;
    // Update thread: the work the update decision asks for (see the .cpp).
    int UpdateData(CMapStatus& status) override;
    void SetFocus(unsigned long id, int value, _tamor_vi::CVBundle& bundle) override;
    // The base map is never hit: 0.
    int GetNearlyObjID(_tamor_vi::CVBundle& out, _tamor_vi::CVPoint& mapPoint, unsigned long radius) override;
    // Clears the three data sets, deletes every cached set; pending update 1.
    void ClearData() override;
    // The mode, and the style file it implies for the map kind (modes 1 to
    // 3; any other keeps the file).
    void SetStyleMode(EMAPSTYLEMODE mode) override;
    int DrawHouses(CMapStatus& status) override;
    int ShowSatelliteMap(int show, int roads) override;

    // ---- update steps (update thread)
    // Clear of the data set, then the view's ids into its pending ids. 0
    // when the engine refuses.
    int Refill(CGridData* data, CMapStatus& status, int request);
    // The substitutes of the pending ids into the parent ids. 0 when the
    // engine refuses.
    int QueryParents(CGridData* data, CMapStatus& status);
    // Cached sets for the pending ids (or, with parent, the parent ids) are
    // attached and move to the front of the cache.
    void ReuseCached(CGridData* data, int parent);
    // The first pending id the engine answers is built; 1 when one was.
    int BuildNextPending(CGridData* data);
    // Every parent id the engine answers is built.
    void BuildParents(CGridData* data);
    // Takes a use of the set, puts it first, and deletes unused sets from
    // the tail while the cache is above its limit.
    void AddToCache(GridDrawLayerMan* set);

    // ---- drawing (GridLayerDraw.cpp; GL thread)
    void DrawBackgroundGrid(const CQVDBID& id, CMapStatus& status);
    void DrawBackgroundColor(const CQVDBID& id, CMapStatus& status);
    // Whether the view's tiles hide what lies under them: vector tiles with
    // an opaque background colour.
    bool CoversViewTiles() const;
    // Writes depth (0 nearest, 1 farthest) over the vector tiles of the
    // sets; colours stay.
    void CoverSets(const GridDrawLayerManArray& sets, CMapStatus& status, float depth);
    // Whether the unit lies inside one of the sets' vector tiles (those
    // CoverSets covers and whose background hides what lies under them).
    static bool InsideCoveredSet(const CQVDBID& id, const GridDrawLayerManArray& sets);
    void DrawThinLines(GridDrawLayerMan* set, GridDrawObj* obj, CMapStatus& status);
    void DrawArcCasing(GridDrawLayerMan* set, GridDrawObj* obj, CMapStatus& status);
    void DrawArcFill(GridDrawLayerMan* set, GridDrawObj* obj, CMapStatus& status);
    void DrawRegions(GridDrawLayerMan* set, GridDrawObj* obj, CMapStatus& status);
    void DrawImages(GridDrawLayerMan* set, GridDrawObj* obj, CMapStatus& status);
    void DrawHouseDepth(GridDrawLayerMan* set, GridDrawObj* obj, CMapStatus& status);
    void DrawHouseColor(GridDrawLayerMan* set, GridDrawObj* obj, CMapStatus& status);

    // ---- for the command, tests and diagnostics
    int GetStyleFileIndex() const { return m_styleFileIndex; }
    int GetMapKind() const { return m_mapKind; }
    int GetCacheLimit() const { return m_cacheLimit; }
    // The number of cached sets; any thread.
    int GetCacheCount() const { return m_cacheCount.load(); }
    int GetRoadsOverSatellite() const { return m_roadsOverSatellite; }
    CGridData* GetGridData(int slot) { return static_cast<CGridData*>(m_dataControl.GetData(slot)); }
    // Tiles of the view built from entity sets, and substitute sets built,
    // since construction; any thread.
    long GetTilesBuilt() const { return m_tilesBuilt.load(); }
    long GetParentsUsed() const { return m_parentsUsed.load(); }

    // ---- fields, in order (after the base's)
    int m_styleFileIndex;  // 0 at construction
    int m_mapKind;         // GRID_MAP_KIND_*; 1 at construction
    CGridData m_data0;     // drawn, ready and fill at construction
    CGridData m_data1;
    CGridData m_data2;
    int m_cacheLimit;               // kGridCacheMin at construction
    GridDrawLayerManArray m_cache;  // every set the layer owns, most recently used first
    int m_roadsOverSatellite;  // 0: lines and areas not drawn over imagery; 1 at construction
    bool m_namesMasked = false;  // GL thread: this frame keeps direction marks from under road names
    std::vector<const CQVDBID*> m_gridIds;  // GL thread: the pending units whose loading grid this frame draws
    // The loading grid and the substitutes drawn only where no later tile
    // covers them (on by default; the tests compare the frames drawn both
    // ways).
    bool m_clipParents = true;

private:
    // Whether the builders make the vertex-buffer forms.
    static int UseVertexBuffers();
    void DeleteCache();
    void NoteParentUsed() { m_parentsUsed.fetch_add(1); }
    // Publishes the fill set; the first publication of the view with no id
    // pending, whichever refresh builds its last tile, reports the view
    // complete (message 65289, 11).
    void Publish(const CGridData* fill);
    friend class CGridData;

    std::atomic<int> m_cacheCount;
    std::atomic<long> m_tilesBuilt;
    std::atomic<long> m_parentsUsed;
    bool m_reportedComplete = false;  // update thread (and ClearData)

    // ---- drawing helpers (GridLayerDraw.cpp)
};

// The registry's factory of "tamor_map_vbaselayer_0": a new layer, counted
// once; on failure null and the error (0x80004001 when it cannot be made).
int CreateBaseLayerInstance(const _tamor_vi::CVString& classId, void** out);

}  // namespace _tamor_framework
