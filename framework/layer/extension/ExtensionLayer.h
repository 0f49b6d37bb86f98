#pragma once
// CExtensionLayer: the map's general-purpose overlay. The logic layer hands
// over icons at points and lines (solid, or textured with an image strip),
// each with a normal and a focus style, through the layer's data callback,
// which the update thread calls whenever the layer's update flags ask for
// it. One element may be focused; point elements answer hit tests.
//
// The geometry of the lines is built for one map level into vertex batches
// of at most kExtensionBatchVertices vertices each: every batch keeps its
// own origin vertex and 16-bit indices counted from its own first vertex,
// and every draw key lies inside one batch, so a long line becomes several
// keys of the same line.
//
// Registry names "tamor_map_vextensionlayer_0" /
// "tamor_map_vextensionlayer_control".
#include <vector>

#include "framework/layer/BaseLayer.h"
#include "framework/layer/GeoElement.h"
#include "framework/layer/LayerComponent.h"
#include "framework/layer/basemap/GridDrawObj.h"
#include "vi/com/gdi/qgl/QGLBase.h"
#include "vi/vos/vsi/VMutex.h"

namespace _tamor_framework {

constexpr const char* kNaviNodeLayerName = "tamor_map_vnavinodelayer_0";
constexpr const char* kNaviNodeLayerClassId = "tamor_map_vnavinodelayer_control";

enum : int {
    // Vertices per batch: 16-bit indices with room to spare.
    kExtensionBatchVertices = 65534,
    // The element kind that turns with its heading.
    kExtensionHeadingType = 8,
};

// The extension layer as the map control sees it.
class IVExtensionlayerInterface : public CBaseLayer {};

// One vertex batch of the built geometry: its vertices (the first one the
// origin of the others), their texture coordinates, and its indices, which
// count from firstVertex.
struct tagExtensionBatch {
    int firstVertex = 0;
    int vertexCount = 0;
    int firstIndex = 0;
    int indexCount = 0;
};

// What the last Draw did, for the tests and the command's report.
struct tagExtensionDrawStats {
    int keysDrawn = 0;     // draw keys issued (lines, focus line included)
    int batchesBound = 0;  // vertex batches set up for them
    int pointsDrawn = 0;   // icons drawn (focus pass included)
    int arrowDrawn = 0;    // the guide line's arrow head (node layer)
    float arrowColour[4] = {0, 0, 0, 0};
    float lastTurn = 0;  // the heading turn of the last icon drawn (0 when none)
};

class CExtensionLayer;

class CExtensionData : public CBaseLayerData {
public:
    explicit CExtensionData(CExtensionLayer* owner);
    ~CExtensionData() override;

    // Reads the callback's bundle into the 2D dataset, builds the geometry
    // for the status's level and takes the icons of the points.
    void SetData(const _tamor_vi::CVBundle& bundle, const CMapStatus& status);
    // The 3D dataset, the batches and the draw keys for the status's level
    // (rounded half away from zero).
    void BuildGeometry(const CMapStatus& status);
    tagDataset3D& GetDataset3D() { return m_dataset3D; }
    // Releases the textures the elements hold and empties everything.
    void Clear() override;

    // A draw key's batch and the ordinal of its line among the line
    // elements (two of the key's otherwise unused fields).
    static int KeyBatch(const tagDrawKey& key) { return key.reserved; }
    static int KeyLine(const tagDrawKey& key) { return key.styleId; }
    // The line element of an ordinal, or null.
    const CGeoElement3D* LineElement(int ordinal) const;

    // ---- fields
    tagDataset m_dataset;
    tagDataset3D m_dataset3D;
    int m_level;  // the level the geometry was built for
    _tamor_vi::QGLVertexArrayF m_vertices;
    _tamor_vi::QGLIndexArray m_indices;
    _tamor_vi::CVArray<tagDrawKey, tagDrawKey&> m_drawKeys;
    _tamor_vi::QGLTexCoordArray m_texCoords;
    std::vector<tagExtensionBatch> m_batches;
    // The positions of the line elements that got keys, by ordinal.
    std::vector<int> m_lineElements;

private:
    class Builder;
    void ReleaseLineTextures(CGeoElement3D& element);
};

class CExtensionLayer : public CLayerComponent<CExtensionLayer, IVExtensionlayerInterface> {
public:
    CExtensionLayer();
    // A layer built on this one hands its own class id on.
    explicit CExtensionLayer(const char* classId);
    // ClearData, then the data objects and the base.
    ~CExtensionLayer() override;

    // ---- layer slots
    int Draw(CMapStatus& status, int pass) override;
    int UpdateData(CMapStatus& status) override;
    void SetFocus(unsigned long id, int on, _tamor_vi::CVBundle& out) override;
    int GetNearlyObjID(_tamor_vi::CVBundle& out, _tamor_vi::CVPoint& mapPoint, unsigned long radius) override;
    void ClearData() override;
    void SetDataCallBackFunc(VLayerDataCallBack callback) override;

    // ---- drawing (GL thread)
    void DrawLines(CExtensionData* data, const CMapStatus& status, const CGeoElement3D& focus);
    void DrawFocusLine(const CGeoElement3D& focus, CExtensionData* data, const CMapStatus& status);
    void DrawPoint(CGeoElement3D& element, const CMapStatus& status, const CGeoElement3D& focus, int focusPass);

    // A copy of the focus element, taken under the focus mutex.
    CGeoElement3D CopyFocus();
    // The data object of slot 0 (drawn), 1 (ready) or 2 (the third).
    CExtensionData* GetData(int slot);
    const tagExtensionDrawStats& GetDrawStats() const { return m_stats; }

    // The quad of an icon w x h pixels anchored by align (y up, x centred)
    // and the centre offset (pixels, down positive) the hit test uses.
    static void AlignIcon(int align, int of, int w, int h, int* yBottom, int* yTop, int* centreOffset);
    // The turn of a heading icon about z after the billboard rotation:
    // true with the angle for type 8 with dir at most 360.
    static bool HeadingTurn(const Attribute& attr, float mapRotation, float* angle);

protected:
    // The GL state of line drawing (shared line texture bound), and its end
    // (the bound batch's matrix popped).
    void BeginLines();
    void EndLines(int* boundBatch);
    // Points the arrays at a batch and pushes its matrix (popping the one
    // of the batch bound before).
    void BindBatch(CExtensionData* data, int batch, const CMapStatus& status, int* boundBatch);
    // One key's triangles in the current colour and texture; false when the
    // key is empty or does not lie inside its batch.
    bool DrawKey(CExtensionData* data, const tagDrawKey& key, const CMapStatus& status, int* boundBatch);
    void DrawTexturedKey(CExtensionData* data, const tagDrawKey& key, const _tamor_vi::CVString& name, int lineStyle,
                         const CMapStatus& status, int* boundBatch);
    // The texture record of a line strip image or an icon, its GL texture
    // built from the style's point image when missing; null when none.
    tagTextureRecord* LineTexture(const _tamor_vi::CVString& name, int lineStyle);
    tagTextureRecord* IconTexture(const _tamor_vi::CVString& name, int pointStyle);
    // An icon quad (y from yBottom to yTop, x centred) at a map point,
    // facing the viewer and turned by its heading.
    void DrawIcon(tagTextureRecord* r, const Attribute& attr, int x, int y, const CMapStatus& status, int yBottom,
                  int yTop);
    // The icons of an element: anchored by align (the extension layer's
    // points, which stop at a missing texture) or centred (the node layer's
    // markers, which skip it).
    void DrawMarker(CGeoElement3D& element, const CMapStatus& status, const CGeoElement3D& focus, int focusPass,
                    bool aligned);

    VLayerDataCallBack m_callback;
    CGeoElement3D m_focus;
    _tamor_vi::CVMutex m_focusMutex;
    CExtensionData m_data0;
    CExtensionData m_data1;
    CExtensionData m_data2;
    unsigned long m_callbackState;
    tagExtensionDrawStats m_stats;
    // The status of the last frame drawn: the hit test measures on it.
    CMapStatus m_drawStatus;
};

// The registry's factory of "tamor_map_vextensionlayer_0".
int CreateExtensionLayerInstance(const _tamor_vi::CVString& classId, void** out);

}  // namespace _tamor_framework
