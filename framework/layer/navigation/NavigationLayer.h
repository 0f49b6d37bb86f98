#pragma once
// CQNavigationLayer: the planned route as a wide line, with the part the car
// has driven drawn in another style (or not at all) and the piece around the
// car redrawn from its exact position. The logic layer's data callback
// answers the route as line elements and the car's place along it; the
// layer keeps one stored route per display mode (normal, scan view), builds
// the triangles of the whole route for the rounded zoom level (with caches
// of levels 15 to 19 and of the last other level for plain routes), and on
// every update copies them into the ready data with the car's pieces added.
//
// Geometry lives in vertex batches of at most kRouteBatchVertices vertices:
// the wide-line builders keep the origin in a batch's first vertex and write
// 16-bit indices counted from it, so a long route needs several. A draw key
// lies inside one batch (its batch number in the key's `reserved` field); an
// element too long for one batch gets further ranges (continuations) that
// are drawn with its key.
//
// Registry names "tamor_map_vnavigationlayer_0" /
// "tamor_map_vnavigationlayer_control".
#include <atomic>
#include <vector>

#include "framework/layer/BaseLayer.h"
#include "framework/layer/GeoElement.h"
#include "framework/layer/basemap/GridDrawObj.h"
#include "vi/com/gdi/qgl/QGLBase.h"

namespace _tamor_framework {

enum : int {
    kRouteBatchVertices = 65534,
    kRouteChunkSegments = 500,  // segments per draw key of a plain route
    kRoutePassedNst = 112,      // the car piece's passed part, textured routes
    kRoutePassedFst = 113,
    kRouteCachedLevelMin = 15,  // plain routes keep geometry of levels 15-19
    kRouteCachedLevelMax = 19,
    kRouteRetryLimit = 5,  // failed level updates before the worker is asked
};

// One vertex batch: its vertices (the first one the origin of the others)
// with their texture coordinates, and its indices, counted from firstVertex.
struct tagRouteBatch {
    int firstVertex = 0;
    int vertexCount = 0;
    int firstIndex = 0;
    int indexCount = 0;
};

// A further index range of the key `key`, in another batch.
struct tagRouteContinuation {
    int key = 0;
    tagDrawKey range;
};

// Triangles of a route: vertices, 16-bit indices, draw keys and texture
// coordinates, in batches.
struct tagRouteGeometry {
    void Clear();
    bool IsEmpty() const { return indices.GetSize() == 0; }
    // A key's batch.
    static int KeyBatch(const tagDrawKey& key) { return key.reserved; }

    _tamor_vi::QGLVertexArrayF vertices;
    _tamor_vi::QGLIndexArray indices;
    _tamor_vi::CVArray<tagDrawKey, tagDrawKey&> keys;
    _tamor_vi::QGLTexCoordArray texCoords;
    std::vector<tagRouteBatch> batches;
    std::vector<tagRouteContinuation> continuations;
};

// What the last Draw did, for the tests and the command's report.
struct tagRouteDrawStats {
    int firstKey = -1;  // -1: nothing drawn
    int keysDrawn = 0;  // glDrawElements calls
    int batchesBound = 0;
    int vertices = 0;  // of the drawn data
    std::vector<int> drawnKeys;
};

class CQNavigationLayer;

class CQNavigationData : public CBaseLayerData {
public:
    explicit CQNavigationData(CQNavigationLayer* owner);
    ~CQNavigationData() override;
    // Gives back the textures the car pieces hold and empties everything.
    void Clear() override;

    CQNavigationLayer* m_pOwner;
    tagDataset3D m_carPieces;
    int m_carIndex;
    int m_carX;
    int m_carY;
    int m_carElement;
    unsigned int m_level;
    tagRouteGeometry m_geometry;
    // Kept from the route in force when the data was built, so that drawing
    // never reads the route the worker may be replacing.
    int m_hasRoute;  // the route had elements
    int m_textured;  // the first element's normal style is textured
    int m_nst;       // the first element's two styles
    int m_fst;
    int m_passed;  // "bluelineshowpassed"
};

// The route layer as the map control sees it.
class IVNavigationInterface : public CBaseLayer {};

class CQNavigationLayer : public IVNavigationInterface {
public:
    CQNavigationLayer();
    // ClearData, then the members.
    ~CQNavigationLayer() override;

    // ---- component slots
    // Always 0x80004001: the layer is asked by class id (QueryByClassId).
    int QueryInterface(const _tamor_vi::CVString& classId, void** out) override;
    int Release() override;
    int AddRef() override;

    // ---- layer slots
    int Draw(CMapStatus& status, int pass) override;
    int UpdateData(CMapStatus& status) override;
    void SetFocus(unsigned long, int, _tamor_vi::CVBundle&) override {}
    // The route has no hit test.
    int GetNearlyObjID(_tamor_vi::CVBundle&, _tamor_vi::CVPoint&, unsigned long) override { return 0; }
    void ClearData() override;
    void SetDataCallBackFunc(VLayerDataCallBack callback) override { m_callBack = callback; }
    // 0 with the layer in out (counted) for "tamor_map_vnavigationlayer_control".
    int QueryByClassId(const _tamor_vi::CVString& classId, void** out);

    // ---- building (update thread, or the GL thread after a level change)
    // The whole route's triangles for the status's rounded level.
    void BuildRouteGeometry(const CMapStatus& status);
    // The ready data: the working geometry, the answer's car data and the
    // car pieces.
    void FillDrawData(CQNavigationData& data, const tagDataset& route, const _tamor_vi::CVBundle& answer,
                      const CMapStatus& status);
    void BuildCarPieces(CQNavigationData& data, const tagDataset& route, const CMapStatus& status);

    // ---- drawing (GL thread)
    void DrawRouteData(CQNavigationData& data, const CMapStatus& status);
    // The first draw key that drawing issues for data.
    static int FirstKey(const CQNavigationData& data);

    // ---- state, for the tests and the command's report
    CQNavigationData* GetData(int slot);
    const tagDataset& GetRouteDataset() const { return m_route; }
    const tagDataset3D& GetSimplifiedDataset() const { return m_simplified; }
    int GetBuiltLevel() const { return m_builtLevel.load(); }
    const tagRouteGeometry& GetWorkingGeometry() const { return m_working; }
    // Cache of a level 15-19, or the general cache for any other level.
    const tagRouteGeometry& GetGeometryCache(int level) const;
    int GetGeneralCacheLevel() const { return m_generalCacheLevel; }
    const tagDataset3D& GetSimplifiedCache() const { return m_simplifiedCache; }
    int GetSimplifiedCacheLevel() const { return m_simplifiedCacheLevel; }
    int GetPassedFlag() const { return m_passed; }
    int GetScanViewFlag() const { return m_scanView; }
    const tagRouteDrawStats& GetDrawStats() const { return m_stats; }
    // The failed level updates counted by Draw (one count for every route
    // layer).
    static int GetRetryCount();
    static void ResetRetryCount();

private:
    void PlainBuild(int level, float hw);
    void TexturedBuild(int level, float hw);
    void ReleaseSimplifiedTextures(tagDataset3D& set);
    void EmptyGeometryCaches();
    tagRouteGeometry& LevelCache(int level);

    VLayerDataCallBack m_callBack;
    CVRefCount m_ref;
    tagDataset m_route;
    tagDataset3D m_simplified;
    // Written by the update, read by Draw on the GL thread.
    std::atomic<int> m_builtLevel;
    CQNavigationData m_drawn;
    CQNavigationData m_ready;
    tagRouteGeometry m_working;
    int m_passed;
    int m_scanView;
    tagDataset m_storedNormal;
    tagDataset m_storedScanView;
    tagDataset3D m_simplifiedCache;
    int m_simplifiedCacheLevel;
    int m_generalCacheLevel;
    tagRouteGeometry m_generalCache;
    tagRouteGeometry m_levelCaches[5];  // levels 19, 18, 17, 16, 15
    unsigned long m_callBackWord;
    tagRouteDrawStats m_stats;
};

// The registry's factory of "tamor_map_vnavigationlayer_0".
int CreateNavigationLayerInstance(const _tamor_vi::CVString& classId, void** out);

}  // namespace _tamor_framework
