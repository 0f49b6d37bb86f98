#pragma once
// The drawables of the vector base map. The update thread turns each shape
// layer of a map unit into a GridDrawObj: flat GL arrays in tile units (0 to
// 1024 across the unit at its coordinate level) and lists of draw keys, one
// GL call each. The GL thread then only binds arrays and issues the calls
// the keys describe; it never walks objects or looks up styles. The
// drawables of one unit, in the unit's layer order, form a GridDrawLayerMan.
//
// Unit id level fields as used here: dataLevel is the level at which tile
// coordinates are pixels (the coordinate level), queryLevel the level under
// which styles are looked up (the data level), requestLevel the view level.
#include <cstdint>

#include "framework/mapdata/QVDBEntiy.h"
#include "framework/mapdata/QVDBID.h"
#include "vi/com/gdi/VBitmap.h"
#include "vi/com/gdi/qgl/QGLBase.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VPoint.h"
#include "vi/vos/vbase/VString.h"

namespace _tamor_framework {

class CBaseLayer;

// One draw call over a range of a drawable's arrays.
struct tagDrawKey {
    float red = 0, green = 0, blue = 0, alpha = 0;  // glColor4f before the call
    float lineWidth = 0;                            // thin-line keys: 1.0
    int styleId = 0;                                // overlay keys: the texture style's id
    int reserved = 0;                               // not used by the base map
    int dataLevel = 0;                              // overlay keys: the unit's data level
    int styleFileIndex = 0;                         // overlay keys: the style file in force
    _tamor_vi::CVString textureName;                // empty: a plain key; else the texture to bind
    _tamor_vi::CVString secondName;                 // always empty in the base map
    int first = 0;                                  // first index, or first vertex of strip keys
    int count = 0;                                  // indices or vertices
};

// Unpacks a style colour (byte 0 red ... byte 3 alpha) into the key.
void SetKeyColour(tagDrawKey& key, int packed);

// An image object of a unit with its pixels in a power-of-two block, ready
// for the GL thread to upload (which then frees the block).
struct tagGridImage {
    tagGridImage() = default;
    ~tagGridImage();
    tagGridImage(const tagGridImage&) = delete;
    tagGridImage& operator=(const tagGridImage&) = delete;

    int width = 0;  // of the image
    int height = 0;
    int texWidth = 0;  // powers of two at or above width and height
    int texHeight = 0;
    int bitsPerPixel = 0;
    // texWidth x texHeight x bitsPerPixel / 8 bytes (engine allocator), the
    // image in its top-left corner, rows of texWidth; zeros elsewhere.
    unsigned char* pixels = nullptr;
    _tamor_vi::CVBitmap bitmap;  // not used by the base map
    _tamor_vi::CVString textureKey;
    int16_t x = 0;  // position in tile units
    int16_t y = 0;
    int16_t reserved = 0;
};

typedef _tamor_vi::CVArray<tagDrawKey, tagDrawKey> GridDrawKeyArray;

class GridDrawObj {
public:
    GridDrawObj();
    virtual ~GridDrawObj();
    GridDrawObj(const GridDrawObj&) = delete;
    GridDrawObj& operator=(const GridDrawObj&) = delete;

    // Frees the arrays and images and returns every texture and vertex
    // buffer reference the drawable took from its owner.
    void Clear();
    // The names under which the road vertices, their texture coordinates and
    // the S3 vertices are shared as vertex buffers (only when buffers are in
    // use): position j of the drawable in its unit.
    void MakeBufferKeys(const CQVDBID& id, int j);

    // One-pixel lines: line styles of width exactly 1 (kind 4, or kind 12
    // for AddThinLines3D).
    void AddThinLines(const CQVDBID& id, CQVDBGeoLayer* layer, int dataLevel, int styleFileIndex);
    void AddThinLines3D(const CQVDBID& id, CQVDBGeoLayer* layer, int dataLevel, int styleFileIndex);
    // Filled areas (kind 7), triangulated at their ring height.
    void AddRegions(const CQVDBID& id, CQVDBGeoLayer* layer, int dataLevel, int styleFileIndex);
    // Images (kind 9): one texture key for all images of the layer.
    void AddImages(const CQVDBID& id, CQVDBGeoLayer* layer);

    // Wide lines (styles of width 2 and more): indexed triangles (AddArcs,
    // AddArcs3D) or one triangle strip (the Strip forms). The 3D forms
    // read kind 12 and never add end caps. The layer position is not used.
    void AddArcs(const CQVDBID& id, CQVDBGeoLayer* layer, int dataLevel, int layerPos, int styleFileIndex);
    void AddArcsStrip(const CQVDBID& id, CQVDBGeoLayer* layer, int dataLevel, int layerPos, int styleFileIndex);
    void AddArcs3D(const CQVDBID& id, CQVDBGeoLayer* layer, int dataLevel, int layerPos, int styleFileIndex);
    void AddArcs3DStrip(const CQVDBID& id, CQVDBGeoLayer* layer, int dataLevel, int layerPos, int styleFileIndex);

    // Bands of half width w along n points (three shorts each). The plain
    // band has optional square caps and mitre or break joins; the textured
    // one repeats its texture every repeatLength along the line.
    void AddLineTriangles(const short* points, int n, float w, int caps);
    void AddLineStrip(const short* points, int n, float w, int caps);
    void AddTexturedLineTriangles(const short* points, int n, float repeatLength, float w);
    void AddTexturedLineStrip(const short* points, int n, float repeatLength, float w);

    // Extruded buildings (kind 8) above data level 17: wall, roof and
    // outline keys, one of each per styled set.
    void AddHouses(CQVDBGeoLayer* layer, int dataLevel, int styleFileIndex);

    // ---- fields, in order
    int m_kind;                               // geo layer kind it was built from; -1 at construction
    CBaseLayer* m_pOwner;                     // texture and buffer maps, style engine
    int m_passState;                          // 21 at construction; toggled by the road passes
    _tamor_vi::QGLVertexArrayS m_s3Vertices;  // thin lines, areas, roofs, outlines
    _tamor_vi::QGLIndexArray m_s3Indices;
    _tamor_vi::QGLVertexArrayS m_wallVertices;  // not indexed
    // One packed colour per wall vertex; 32 bits so GL reads it as 4 bytes.
    _tamor_vi::QGLColourArray m_wallColours;
    _tamor_vi::QGLVertexArrayF m_roadVertices;
    _tamor_vi::QGLTexCoordArray m_roadTexCoords;  // s, t per road vertex
    _tamor_vi::QGLIndexArray m_roadIndices;       // indexed form only
    GridDrawKeyArray m_houseKeys;                 // walls, then roofs, then outlines
    GridDrawKeyArray m_areaKeys;
    GridDrawKeyArray m_lineKeys;     // thin lines
    GridDrawKeyArray m_roadKeys;     // road fill: second road pass
    GridDrawKeyArray m_casingKeys;   // road casing: first road pass
    GridDrawKeyArray m_overlayKeys;  // textures along roads
    _tamor_vi::CVArray<tagGridImage*, tagGridImage*> m_images;
    _tamor_vi::CVString m_keyF3;
    _tamor_vi::CVString m_keyTex;
    _tamor_vi::CVString m_keyS3;

private:
    void AddThin(CQVDBGeoLayer* layer, int dataLevel, int styleFileIndex);
    void AddRoads(const CQVDBID& id, CQVDBGeoLayer* layer, int dataLevel, int styleFileIndex, bool strip, bool is3D);
    // The range counter of the current form: road vertices (strip) or road
    // indices.
    int RoadRange(bool strip) const { return strip ? m_roadVertices.GetSize() : m_roadIndices.GetSize(); }
    void InitArrays();
};

// The builders a shape layer of kind 4, 7, 8, 9, 12 or 14 gets, in order,
// with the unit's data level: the strip forms when vertex buffers are in
// use (then also the buffer keys for position j), else the indexed ones.
// Kind and owner are set here.
void BuildGridDrawObj(GridDrawObj* obj, CBaseLayer* owner, const CQVDBID& id, CQVDBGeoLayer* layer, int j,
                      int styleFileIndex, int useBuffers);

}  // namespace _tamor_framework
