// Drawing the base map on the GL thread: placeholders and background colours
// under the tiles, the drawables of every tile layer by layer with roads in
// two passes (every casing of a layer position before any fill, so a road
// crossing a tile border is not cut by its neighbour's casing), then the
// buildings in a depth pass and a colour pass. Everything was prepared by the
// builders; here only textures and vertex buffers are created on first use
// and the keys' draw calls issued. Depth testing is off except for the
// buildings: order alone decides what covers what.
#include <GLES/gl.h>

#include <cmath>
#include <vector>

#include "framework/layer/NameMask.h"
#include "framework/layer/basemap/GridDrawStyle.h"
#include "framework/layer/basemap/GridLayer.h"
#include "framework/layer/basemap/GridRoadDraw.h"
#include "framework/mapcontrol/SharedTextures.h"
#include "vi/com/gdi/qgl/QGLTextrue.h"
#include "vi/com/gdi/qgl/QGLView.h"
#include "vi/vos/vsi/VMem.h"

namespace _tamor_framework {

namespace {

using _tamor_vi::CVString;

// Pass states of a line drawable within one frame.
constexpr int kPassCasing = 21;
constexpr int kPassFill = 20;
// 16-bit indices: larger arrays are not drawn.
constexpr int kMaxDrawnVertices = 65534;
// Night dimming of images: area style 20085 at level 3 of the night map
// style file, or black at 0.8.
constexpr int kNightDimStyle = 20085;
constexpr int kNightDimLevel = 3;
constexpr int kNightMapStyleFile = GRID_STYLE_NAVNIGHT_MAP;
// Buildings are drawn above this rounded level.
constexpr int kHouseLevel = 17;
// Buildings rise over this many ms and start 200 ms into it (at 0.4).
constexpr uint32_t kGrowthMs = 500;
constexpr uint32_t kGrowthHeadStartMs = 200;
constexpr float kGrowthPerColourPass = 0.3f;

// While substitutes are drawn: every flat draw keeps the depth test on, so
// that nothing is drawn where a tile of the view covers the ground (the
// depth buffer holds those tiles at its nearest). GL thread only.
bool g_depthClip = false;

bool Drawable(int vertices) { return vertices >= 1 && vertices <= kMaxDrawnVertices; }

// Half away from zero.
int RoundLevel(float level) { return static_cast<int>(std::lround(level)); }

// Screen units per map unit at the frame's level.
float MapScale(const CMapStatus& status) { return 1.0f / std::pow(2.0f, 18.0f - status._Level); }

// Tile units to screen units for a unit at its coordinate level.
float TileScale(const CMapStatus& status, const CQVDBID& id) { return std::pow(2.0f, status._Level - id.dataLevel); }

// Moves the origin to the unit's lower-left corner in screen units.
void TranslateToUnit(const CMapStatus& status, const CQVDBID& id) {
    const double k = MapScale(status);
    glTranslatef(static_cast<float>(k * (id.bound.left - status._CenterPt.x)),
                 static_cast<float>(k * (id.bound.bottom - status._CenterPt.y)), 0.0f);
}

// Pushes the tile transform: tile units become screen units, z too.
void PushTileTransform(const CMapStatus& status, const CQVDBID& id) {
    glPushMatrix();
    TranslateToUnit(status, id);
    const float e = TileScale(status, id);
    glScalef(e, e, e);
}

void SetColour(const tagDrawKey& key) { glColor4f(key.red, key.green, key.blue, key.alpha); }

// The unit's rectangle in screen units from its lower-left corner, as a fan.
void UnitQuad(const CMapStatus& status, const CQVDBID& id, float quad[12]) {
    const float k = MapScale(status);
    const float w = k * static_cast<float>(id.bound.Width()), h = k * static_cast<float>(id.bound.Height());
    const float v[12] = {0, 0, 0, 0, h, 0, w, h, 0, w, 0, 0};
    for (int i = 0; i < 12; ++i) quad[i] = v[i];
}

// Binds the shared vertex buffer of key (made from the client array on
// first use) and answers offset 0 in it, or, without one, unbinds and
// answers the client array. Either way the next pointer call reads the
// right memory.
const void* BindArray(CBaseLayer* owner, const CVString& key, const void* data, int bytes) {
    GLuint id = 0;
    if (_tamor_vi::QGLIsVBOSupported() && owner && !key.IsEmpty()) {
        id = owner->GetVertexBuffer(key);
        if (!id) id = owner->AddVertexBuffer(key, static_cast<const unsigned char*>(data), bytes);
    }
    glBindBuffer(GL_ARRAY_BUFFER, id);
    return id ? nullptr : data;
}

// The S3 vertices of a drawable as the vertex array (thin lines, areas).
void PointS3(GridDrawObj* obj) {
    glVertexPointer(3, GL_SHORT, 0,
                    BindArray(obj->m_pOwner, obj->m_keyS3, obj->m_s3Vertices.GetData(),
                              obj->m_s3Vertices.GetSize() * static_cast<int>(sizeof(_tamor_vi::_VPointS3))));
}

// The GL state of both road passes over one drawable, undone on leaving.
// Strip drawables (no road indices: the vertex-buffer form) draw each key's
// range of vertices as one strip; indexed ones draw triangles over the road
// indices from client arrays.
class RoadState {
public:
    RoadState(const CMapStatus& status, const CQVDBID& id, GridDrawObj* obj) : m_obj(obj) {
        PushTileTransform(status, id);
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        if (!g_depthClip) glDisable(GL_DEPTH_TEST);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        m_strip = obj->m_roadIndices.GetSize() == 0;
        if (m_strip) {
            glVertexPointer(3, GL_FLOAT, 0,
                            BindArray(obj->m_pOwner, obj->m_keyF3, obj->m_roadVertices.GetData(),
                                      obj->m_roadVertices.GetSize() * static_cast<int>(sizeof(_tamor_vi::_VPointF3))));
            glTexCoordPointer(2, GL_FLOAT, 0,
                              BindArray(obj->m_pOwner, obj->m_keyTex, obj->m_roadTexCoords.GetData(),
                                        obj->m_roadTexCoords.GetSize() * static_cast<int>(sizeof(float))));
        } else {
            glVertexPointer(3, GL_FLOAT, 0, obj->m_roadVertices.GetData());
            glTexCoordPointer(2, GL_FLOAT, 0, obj->m_roadTexCoords.GetData());
        }
    }
    ~RoadState() {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        glPopMatrix();
    }
    RoadState(const RoadState&) = delete;
    RoadState& operator=(const RoadState&) = delete;

    // One key's range; nothing for a range outside the arrays.
    void DrawRange(const tagDrawKey& key) {
        if (key.count <= 0 || key.first < 0) return;
        if (m_strip) {
            if (key.first + key.count > m_obj->m_roadVertices.GetSize()) return;
            glDrawArrays(GL_TRIANGLE_STRIP, key.first, key.count);
        } else {
            if (key.first + key.count > m_obj->m_roadIndices.GetSize()) return;
            glDrawElements(GL_TRIANGLES, key.count, GL_UNSIGNED_SHORT, m_obj->m_roadIndices.GetData() + key.first);
        }
    }

private:
    GridDrawObj* m_obj;
    bool m_strip = true;
};

// An indexed range over the S3 indices; nothing outside the array.
void DrawS3Range(GridDrawObj* obj, GLenum mode, const tagDrawKey& key) {
    if (key.count <= 0 || key.first < 0 || key.first + key.count > obj->m_s3Indices.GetSize()) return;
    glDrawElements(mode, key.count, GL_UNSIGNED_SHORT, obj->m_s3Indices.GetData() + key.first);
}

// Thin lines or areas: each key's colour (and line width) and its range of
// S3 indices, over the tile transform.
void DrawS3Keys(const CMapStatus& status, GridDrawLayerMan* set, GridDrawObj* obj, const GridDrawKeyArray& keys,
                GLenum mode) {
    PushTileTransform(status, set->m_id);
    glEnableClientState(GL_VERTEX_ARRAY);
    PointS3(obj);
    for (int k = 0; k < keys.GetSize(); ++k) {
        const tagDrawKey& key = keys[k];
        if (mode == GL_LINES) glLineWidth(key.lineWidth > 0 ? key.lineWidth : 1.0f);
        SetColour(key);
        DrawS3Range(obj, mode, key);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDisableClientState(GL_VERTEX_ARRAY);
    glPopMatrix();
}

// An untextured fan of four vertices (3 floats each) in the current colour.
void FillQuad(const float* quad) {
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, quad);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// One line, area or image drawable of a set at the current layer position.
// A line drawable draws its thin lines and casing on the first visit of the
// position and asks for a second, where it draws its fill; the pass state
// records which is due, so a set listed twice cannot make the loop go on.
// Returns whether a second visit is wanted.
bool DrawAtPosition(CGridLayer* layer, GridDrawLayerMan* set, GridDrawObj* obj, bool firstVisit, CMapStatus& status) {
    switch (obj->m_kind) {
        case QV_GEO_BARC:
        case QV_GEO_BARC3D:
            if (!layer->m_roadsOverSatellite) return false;
            if (firstVisit) {
                if (obj->m_passState != kPassCasing) return false;
                if (Drawable(obj->m_s3Vertices.GetSize())) layer->DrawThinLines(set, obj, status);
                if (Drawable(obj->m_roadVertices.GetSize())) layer->DrawArcCasing(set, obj, status);
                obj->m_passState = kPassFill;
                return true;
            }
            if (obj->m_passState != kPassFill) return false;
            if (Drawable(obj->m_roadVertices.GetSize())) layer->DrawArcFill(set, obj, status);
            obj->m_passState = kPassCasing;
            return false;
        case QV_GEO_BREGION2D:
            if (layer->m_roadsOverSatellite && Drawable(obj->m_s3Vertices.GetSize()))
                layer->DrawRegions(set, obj, status);
            return false;
        case QV_GEO_IMAGE:
            if (obj->m_images.GetSize() > 0) layer->DrawImages(set, obj, status);
            return false;
        default:
            return false;
    }
}

// One list of drawable sets, layer position by layer position; a position
// holding lines is visited twice, casings of every set before any fill.
// Position 0 also lays each vector tile's background colour, also when no
// set of the data has a drawable (a view of empty units).
void DrawSetList(CGridLayer* layer, CGridData* data, GridDrawLayerManArray& sets, bool view, CMapStatus& status) {
    if (sets.GetSize() == 0) return;
    const int positions = data->m_maxLayerCount > 1 ? data->m_maxLayerCount : 1;
    bool firstVisit = true;
    for (int i = 0; i < positions;) {
        bool again = false;
        for (int s = 0; s < sets.GetSize(); ++s) {
            GridDrawLayerMan* set = sets[s];
            if (!set) continue;
            if (i == 0 && firstVisit && set->m_id.kind == QV_KIND_VMAP && layer->m_mapKind == GRID_MAP_KIND_VECTOR)
                layer->DrawBackgroundColor(set->m_id, status);
            if (view && set->IsEmptyUnit()) continue;
            if (i >= set->m_drawObjs.GetSize() || !set->m_drawObjs[i]) continue;
            again |= DrawAtPosition(layer, set, set->m_drawObjs[i], firstVisit, status);
        }
        if (again && firstVisit) {
            firstVisit = false;
        } else {
            firstVisit = true;
            ++i;
        }
    }
}

// The growth of a set's buildings: they start at 0.4 of their height and
// reach it 300 ms later, on the process clock.
void Grow(GridDrawLayerMan* set) {
    if (set->m_growth >= 1.0f) return;
    const uint32_t now = _tamor_vi::VGetTickCount();
    if (set->m_growth == 0.0f) set->m_growthStart = now - kGrowthHeadStartMs;
    const uint32_t elapsed = now - set->m_growthStart;
    set->m_growth = elapsed > kGrowthMs ? 1.0f : static_cast<float>(elapsed) / static_cast<float>(kGrowthMs);
}

// The buildings' transform: the tile transform with heights scaled by the
// growth.
void PushHouseTransform(const CMapStatus& status, const GridDrawLayerMan* set) {
    glPushMatrix();
    TranslateToUnit(status, set->m_id);
    const float e = TileScale(status, set->m_id);
    glScalef(e, e, e * set->m_growth);
}

// Walls (unindexed), roofs and outlines (over the S3 indices) of a
// building drawable: the three equal key groups in order. With colours,
// walls take their per-vertex colours and roofs and outlines their keys'.
void DrawHouseGroups(GridDrawObj* obj, bool colours) {
    const GridDrawKeyArray& keys = obj->m_houseKeys;
    const int g = keys.GetSize() / 3;
    const int walls = obj->m_wallVertices.GetSize();
    glVertexPointer(3, GL_SHORT, 0, obj->m_wallVertices.GetData());
    if (colours && obj->m_wallColours.GetSize() >= walls) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, obj->m_wallColours.GetData());
    }
    for (int k = 0; k < g; ++k) {
        const tagDrawKey& key = keys[k];
        if (key.count > 0 && key.first >= 0 && key.first + key.count <= walls)
            glDrawArrays(GL_TRIANGLES, key.first, key.count);
    }
    if (colours) glDisableClientState(GL_COLOR_ARRAY);

    glDisable(GL_CULL_FACE);
    glVertexPointer(3, GL_SHORT, 0, obj->m_s3Vertices.GetData());
    for (int k = g; k < 2 * g; ++k) {
        if (colours) SetColour(keys[k]);
        DrawS3Range(obj, GL_TRIANGLES, keys[k]);
    }
    glDisable(GL_POLYGON_OFFSET_FILL);
    for (int k = 2 * g; k < keys.GetSize(); ++k) {
        if (colours) SetColour(keys[k]);
        DrawS3Range(obj, GL_LINES, keys[k]);
    }
}

// Writes depth (0 nearest, 1 farthest) into the quads, in the scene frame
// of the window; colours stay.
void MaskNames(const CNameMask::Quads& quads, float depth) {
    _tamor_vi::QGLPushSceneMatrix();
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);
    glDepthRangef(depth, depth);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    // Every quad in one call: the two triangles a fan of its corners makes.
    std::vector<float> triangles;
    triangles.reserve(quads.size() / 8 * 12);
    for (std::size_t q = 0; q + 8 <= quads.size(); q += 8)
        for (int corner : {0, 1, 2, 0, 2, 3})
            triangles.insert(triangles.end(), {quads[q + 2 * corner], quads[q + 2 * corner + 1]});
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, triangles.data());
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(triangles.size() / 2));
    glDisableClientState(GL_VERTEX_ARRAY);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthRangef(0.0f, 1.0f);
    glDepthFunc(GL_LESS);
    glDisable(GL_DEPTH_TEST);
    _tamor_vi::QGLPopSceneMatrix();
}

}  // namespace

int CGridLayer::Draw(CMapStatus& status, int pass) {
    (void)pass;
    if (!IsShow()) return 0;
    int flag = 0;
    CGridData* data = static_cast<CGridData*>(m_dataControl.GetDrawData(&status, flag));
    if (!data) return flag;
    glRotatef(status._Overlooking, 1, 0, 0);
    glRotatef(status._Rotation, 0, 0, 1);

    // What a tile drawn later covers with its opaque background, the
    // rasteriser need not fill before: the loading grid is drawn only
    // outside the substitutes and the view's tiles, the substitutes only
    // outside the view's tiles. Covered ground takes the nearest depth and
    // the draws under it keep the depth test on.
    const bool clip = m_clipParents && CoversViewTiles();
    const auto clipped = [](bool on) {
        g_depthClip = on;
        if (on) {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_LESS);
            glDepthMask(GL_FALSE);
        } else {
            glDepthMask(GL_TRUE);
            glDisable(GL_DEPTH_TEST);
        }
    };
    // A pending unit inside a substitute is hidden by the substitute's
    // background wherever the view's tiles do not hide it: its grid is not
    // drawn at all, nor, when that leaves none, the covers for the grid.
    m_gridIds.clear();
    for (int i = 0; i < data->m_pendingIds.GetSize(); ++i) {
        const CQVDBID& id = data->m_pendingIds[i];
        if (m_mapKind != GRID_MAP_KIND_VECTOR &&
            !(m_mapKind == GRID_MAP_KIND_SATELLITE && id.kind == QV_KIND_SATELLITE))
            continue;
        if (clip && InsideCoveredSet(id, data->m_parentSets)) continue;
        m_gridIds.push_back(&id);
    }
    const bool clipGrid = clip && !m_gridIds.empty();
    if (clipGrid) {
        CoverSets(data->m_viewSets, status, 0.0f);
        CoverSets(data->m_parentSets, status, 0.0f);
        clipped(true);
    }
    for (const CQVDBID* id : m_gridIds) DrawBackgroundGrid(*id, status);
    if (clipGrid) {
        clipped(false);
        CoverSets(data->m_parentSets, status, 1.0f);
    }
    const bool clipParents = clip && data->m_parentSets.GetSize() > 0;
    if (clipParents) {
        CoverSets(data->m_viewSets, status, 0.0f);
        clipped(true);
    }
    DrawSetList(this, data, data->m_parentSets, false, status);
    if (clipParents || clipGrid) {
        clipped(false);
        CoverSets(data->m_viewSets, status, 1.0f);
    }
    // The road names of the last frame keep the direction marks away: their
    // quads take the nearest depth while the roads are drawn, and give it
    // back before the buildings.
    const CNameMask::Quads names = m_pNameMask ? m_pNameMask->Copy() : CNameMask::Quads();
    m_namesMasked = !names.empty();
    if (m_namesMasked) MaskNames(names, 0.0f);
    DrawSetList(this, data, data->m_viewSets, true, status);
    if (m_namesMasked) MaskNames(names, 1.0f);
    m_namesMasked = false;
    DrawHouses(status);
    glColor4f(1, 1, 1, 1);
    return flag;
}

void CGridLayer::DrawBackgroundGrid(const CQVDBID& id, CMapStatus& status) {
    glPushMatrix();
    TranslateToUnit(status, id);
    float quad[12];
    UnitQuad(status, id, quad);
    // One texture repeat is a cell of 32 pixels at a whole level, shrinking
    // towards 16 as the level grows, whole cells across the unit.
    float f = status._Level - std::floor(status._Level);
    if (f > 0.95f) f = 0;
    const float g = 32.0f / std::pow(2.0f, f);
    const float u = std::round(quad[6] / g), v = std::round(quad[7] / g);
    const float tex[8] = {0, v, 0, 0, u, 0, u, v};

    glEnable(GL_TEXTURE_2D);
    if (!g_depthClip) glDisable(GL_DEPTH_TEST);
    glColor4f(1, 1, 1, 1);
    glBindTexture(GL_TEXTURE_2D, GetBackgroundGridTexture());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, quad);
    glTexCoordPointer(2, GL_FLOAT, 0, tex);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_TEXTURE_2D);
    glPopMatrix();
}

void CGridLayer::DrawBackgroundColor(const CQVDBID& id, CMapStatus& status) {
    if (!m_pStyle) return;
    const tagStyleColor c = m_pStyle->GetBackColor(m_styleFileIndex);
    if (!(c.alpha > 1e-5f)) return;
    glPushMatrix();
    TranslateToUnit(status, id);
    float quad[12];
    UnitQuad(status, id, quad);
    glColor4f(c.red, c.green, c.blue, c.alpha);
    FillQuad(quad);
    glColor4f(1, 1, 1, 1);
    glPopMatrix();
}

bool CGridLayer::InsideCoveredSet(const CQVDBID& id, const GridDrawLayerManArray& sets) {
    // The sets CoverSets covers, whose background DrawSetList lays.
    for (int s = 0; s < sets.GetSize(); ++s) {
        const GridDrawLayerMan* set = sets[s];
        if (!set || set->m_id.kind != QV_KIND_VMAP) continue;
        const _tamor_vi::CVRect& b = set->m_id.bound;
        if (id.bound.left >= b.left && id.bound.right <= b.right && id.bound.bottom >= b.bottom &&
            id.bound.top <= b.top)
            return true;
    }
    return false;
}

bool CGridLayer::CoversViewTiles() const {
    if (m_mapKind != GRID_MAP_KIND_VECTOR || !m_pStyle) return false;
    return m_pStyle->GetBackColor(m_styleFileIndex).alpha >= 1.0f;
}

void CGridLayer::CoverSets(const GridDrawLayerManArray& sets, CMapStatus& status, float depth) {
    if (sets.GetSize() == 0) return;
    // The same quads as their backgrounds (DrawSetList), so that exactly
    // their pixels are covered.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);
    glDepthRangef(depth, depth);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    for (int s = 0; s < sets.GetSize(); ++s) {
        const GridDrawLayerMan* set = sets[s];
        if (!set || set->m_id.kind != QV_KIND_VMAP) continue;
        glPushMatrix();
        TranslateToUnit(status, set->m_id);
        float quad[12];
        UnitQuad(status, set->m_id, quad);
        FillQuad(quad);
        glPopMatrix();
    }
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthRangef(0.0f, 1.0f);
    glDepthFunc(GL_LESS);
    glDisable(GL_DEPTH_TEST);
}

void CGridLayer::DrawThinLines(GridDrawLayerMan* set, GridDrawObj* obj, CMapStatus& status) {
    DrawS3Keys(status, set, obj, obj->m_lineKeys, GL_LINES);
    glLineWidth(1);
}

void CGridLayer::DrawRegions(GridDrawLayerMan* set, GridDrawObj* obj, CMapStatus& status) {
    DrawS3Keys(status, set, obj, obj->m_areaKeys, GL_TRIANGLES);
    glColor4f(1, 1, 1, 1);
}

void DrawRoadCasing(const CMapStatus& status, const CQVDBID& id, GridDrawObj* obj) {
    // Roads without casing (traffic) set no state for nothing.
    if (obj->m_casingKeys.GetSize() == 0) return;
    RoadState road(status, id, obj);
    glBindTexture(GL_TEXTURE_2D, GetRoadHaloHatTexture());
    for (int k = 0; k < obj->m_casingKeys.GetSize(); ++k) {
        SetColour(obj->m_casingKeys[k]);
        road.DrawRange(obj->m_casingKeys[k]);
    }
}

void DrawRoadFill(CBaseLayer* owner, const CMapStatus& status, const CQVDBID& id, GridDrawObj* obj, bool masked) {
    RoadState road(status, id, obj);
    const GLuint hat = GetRoadHatTexture();
    glBindTexture(GL_TEXTURE_2D, hat);
    for (int k = 0; k < obj->m_roadKeys.GetSize(); ++k) {
        const tagDrawKey& key = obj->m_roadKeys[k];
        if (key.textureName.IsEmpty()) {
            SetColour(key);
            road.DrawRange(key);
            continue;
        }
        // A road of its own texture, drawn white; a texture that cannot be
        // made skips this key only.
        tagTextureRecord* r = owner ? owner->GetTexture(key.textureName) : nullptr;
        if (!r) continue;
        if (!r->glId) {
            tagStyleIcon image;
            image.name = key.textureName;
            r = owner->BuildTexture(key.textureName, &image, nullptr);
            if (!r || !r->glId) continue;
        }
        glBindTexture(GL_TEXTURE_2D, r->glId);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glColor4f(1, 1, 1, 1);
        road.DrawRange(key);
        glBindTexture(GL_TEXTURE_2D, hat);
    }
    if (masked && obj->m_overlayKeys.GetSize() > 0) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDepthMask(GL_FALSE);
    }
    for (int k = 0; k < obj->m_overlayKeys.GetSize(); ++k) {
        const tagDrawKey& key = obj->m_overlayKeys[k];
        tagTextureRecord* r = owner ? owner->GetTexture(key.textureName) : nullptr;
        if (!r) continue;
        if (!r->glId) {
            tagStyleRecord* style = StyleOf(owner, key.styleId, key.dataLevel, kStyleKindTexture, key.styleFileIndex);
            if (style) r = owner->BuildTexture(key.textureName, style, nullptr);
            if (!r || !r->glId) continue;
        }
        glBindTexture(GL_TEXTURE_2D, r->glId);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        SetColour(key);
        road.DrawRange(key);
    }
    if (masked && obj->m_overlayKeys.GetSize() > 0) {
        glDepthMask(g_depthClip ? GL_FALSE : GL_TRUE);
        if (!g_depthClip) glDisable(GL_DEPTH_TEST);
    }
}

void CGridLayer::DrawArcCasing(GridDrawLayerMan* set, GridDrawObj* obj, CMapStatus& status) {
    DrawRoadCasing(status, set->m_id, obj);
}

void CGridLayer::DrawArcFill(GridDrawLayerMan* set, GridDrawObj* obj, CMapStatus& status) {
    DrawRoadFill(this, status, set->m_id, obj, m_namesMasked);
}

void CGridLayer::DrawImages(GridDrawLayerMan* set, GridDrawObj* obj, CMapStatus& status) {
    const float e = TileScale(status, set->m_id);
    for (int i = 0; i < obj->m_images.GetSize(); ++i) {
        tagGridImage* image = obj->m_images[i];
        if (!image) continue;
        tagTextureRecord* r = GetTexture(image->textureKey);
        if (!r) continue;
        if (!r->glId) {
            tagImageRes pixels;
            pixels.width = image->width;
            pixels.height = image->height;
            pixels.texWidth = image->texWidth;
            pixels.texHeight = image->texHeight;
            pixels.bitsPerPixel = image->bitsPerPixel;
            pixels.pixels = image->pixels;
            r = UploadTexture(image->textureKey, &pixels);
            pixels.pixels = nullptr;  // still the image's
            if (!r) continue;
            // The texture holds the pixels now.
            VFREE(image->pixels);
            image->pixels = nullptr;
        }
        glPushMatrix();
        TranslateToUnit(status, set->m_id);
        // The position is in tile units like all geometry of the unit; the
        // texture coordinates take the image out of its power-of-two block.
        const float x = e * image->x, y = e * image->y;
        const float w = e * static_cast<float>(r->width), h = e * static_cast<float>(r->height);
        const float quad[12] = {x, y, 0, x, y + h, 0, x + w, y + h, 0, x + w, y, 0};
        const float s = r->texWidth > 0 ? static_cast<float>(r->width) / static_cast<float>(r->texWidth) : 1.0f;
        const float t = r->texHeight > 0 ? static_cast<float>(r->height) / static_cast<float>(r->texHeight) : 1.0f;
        const float tex[8] = {0, t, 0, 0, s, 0, s, t};
        _tamor_vi::QGLDrawTextureFan(r->glId, quad, tex, 4, 1.0f);
        if (m_styleMode == MAP_STYLE_MODE_NAVI_NIGHT) {
            tagStyleColor dim = {0, 0, 0, 0.8f};
            const tagStyleRecord* area =
                StyleOf(this, kNightDimStyle, kNightDimLevel, kStyleKindArea, kNightMapStyleFile);
            if (area) {
                tagDrawKey key;
                SetKeyColour(key, static_cast<const tagStyleArea*>(area)->fillColour);
                dim = {key.red, key.green, key.blue, key.alpha};
            }
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glColor4f(dim.red, dim.green, dim.blue, dim.alpha);
            FillQuad(quad);
            glDisable(GL_BLEND);
            glColor4f(1, 1, 1, 1);
        }
        glPopMatrix();
    }
}

int CGridLayer::DrawHouses(CMapStatus& status) {
    if (!IsShow()) return 0;
    CGridData* data = static_cast<CGridData*>(m_dataControl.GetData(CDataControl::kDrawn));
    if (!data) return 0;
    const int c = RoundLevel(status._Level);
    GridDrawLayerManArray& sets = data->m_viewSets;
    const auto houseAt = [&](int s, int i) -> GridDrawObj* {
        GridDrawLayerMan* set = sets[s];
        if (c <= kHouseLevel || !set || set->IsEmptyUnit() || set->m_id.requestLevel > c ||
            i >= set->m_drawObjs.GetSize())
            return nullptr;
        GridDrawObj* obj = set->m_drawObjs[i];
        return obj && obj->m_kind == QV_GEO_BREGION3D ? obj : nullptr;
    };
    for (int i = 0; i < data->m_maxLayerCount; ++i) {
        for (int s = 0; s < sets.GetSize(); ++s)
            if (GridDrawObj* obj = houseAt(s, i)) DrawHouseDepth(sets[s], obj, status);
        for (int s = 0; s < sets.GetSize(); ++s)
            if (GridDrawObj* obj = houseAt(s, i)) DrawHouseColor(sets[s], obj, status);
    }
    glColor4f(1, 1, 1, 1);
    return 0;
}

void CGridLayer::DrawHouseDepth(GridDrawLayerMan* set, GridDrawObj* obj, CMapStatus& status) {
    Grow(set);
    PushHouseTransform(status, set);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT);
    glEnable(GL_DEPTH_TEST);
    glColorMask(0, 0, 0, 0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.0f, 0.5f);
    DrawHouseGroups(obj, false);
    glDisableClientState(GL_VERTEX_ARRAY);
    glColorMask(1, 1, 1, 1);
    glDisable(GL_DEPTH_TEST);
    glPopMatrix();
}

void CGridLayer::DrawHouseColor(GridDrawLayerMan* set, GridDrawObj* obj, CMapStatus& status) {
    PushHouseTransform(status, set);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.0f, 0.5f);
    DrawHouseGroups(obj, true);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glPopMatrix();
    set->m_growth = set->m_growth + kGrowthPerColourPass < 1.0f ? set->m_growth + kGrowthPerColourPass : 1.0f;
}

}  // namespace _tamor_framework
