/*
 * Fills a data buffer from a callback, draws its lines and point icons through OpenGL ES 1 and
 * answers which points lie near a map position. UpdateData loads and builds the ready slot under
 * the data mutex and swaps it in when the callback delivers; Draw then takes the current data,
 * draws lines first and points above them, and keeps the map status for later hit tests. The
 * focused element is a copy under its own mutex, which is taken after the data mutex wherever both
 * are held. For a focused point attr.in is the element's own id, for a focused line its ordinal
 * among the lines.
 */
#include "framework/layer/extension/ExtensionLayer.h"

#include <GLES/gl.h>

#include <cmath>

#include "framework/component/VNewComponent.h"
#include "framework/mapcontrol/MapControl.h"
#include "framework/mapcontrol/SharedTextures.h"
#include "vi/com/gdi/qgl/QGLTextrue.h"
#include "vi/com/gdi/qgl/QGLView.h"

namespace _tamor_framework {

using _tamor_vi::CComplexPt;
using _tamor_vi::CVBundle;
using _tamor_vi::CVString;

namespace {

// Must round as BuildGeometry does, because DrawLines compares the result with the level stored
// there: 17.4 gives 17, 17.5 gives 18.
int ExtRoundLevel(float level) { return static_cast<int>(std::lround(level)); }

// Map units covered by one pixel: 1 at level 18, 2 at 17, 4 at 16. The level is not rounded here,
// so geometry built for a whole level scales smoothly between levels.
double UnitsPerPixel(float level) { return std::pow(2.0, 18.0 - static_cast<double>(level)); }

// Holds a mutex for a scope.
class Hold {
public:
    // The result of Lock is kept so that the destructor gives back only a lock that was really
    // taken.
    explicit Hold(_tamor_vi::CVMutex& m) : m_(m), locked_(m.Lock() != 0) {}
    ~Hold() {
        if (locked_) m_.Unlock();
    }
    // A copy would unlock the same mutex a second time.
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    _tamor_vi::CVMutex& m_;
    bool locked_;
};

bool IsLine(const CGeoElement3D& e) { return e.geo.GetType() == CComplexPt::TYPE_LINE; }
bool IsPoint(const CGeoElement3D& e) { return e.geo.GetType() == CComplexPt::TYPE_POINT; }

}  // namespace

CExtensionLayer::CExtensionLayer() : CExtensionLayer(kExtensionLayerClassId) {}

// The data objects only store the pointer to the layer at this point, so passing it before the
// layer is fully constructed does no harm.
CExtensionLayer::CExtensionLayer(const char* classId)
    : CLayerComponent(classId), m_callback(nullptr), m_data0(this), m_data1(this), m_data2(this), m_callbackState(0) {
    m_bShow.store(1);
    m_updateFlags = 0;
    // An id of -1 means no focus; the drawing code tests for in >= 0.
    m_focus.attr.in = -1;
    m_focusMutex.Create(nullptr);
    // Only the first two buffers are handed to the data control; m_data2 is reached through
    // GetData(2) alone.
    m_dataControl.SetData(&m_data0, &m_data1, nullptr);
}

CExtensionLayer::~CExtensionLayer() {
    // Clear gives textures back through this layer, so it runs while the layer is still whole. The
    // control's pointers are dropped afterwards, before the buffers they point to are destroyed.
    ClearData();
    m_dataControl.SetData(nullptr, nullptr, nullptr);
}

CExtensionData* CExtensionLayer::GetData(int slot) {
    if (slot == 2) return &m_data2;
    return static_cast<CExtensionData*>(m_dataControl.GetData(slot));
}

// A null callback is ignored, so one that has been set can be replaced but not removed here.
void CExtensionLayer::SetDataCallBackFunc(VLayerDataCallBack callback) {
    if (callback) m_callback = callback;
}

// Returns a copy made under the lock, so a whole frame works with one focus even if SetFocus
// replaces it meanwhile.
CGeoElement3D CExtensionLayer::CopyFocus() {
    Hold hold(m_focusMutex);
    return m_focus;
}

// Returns 0 when there is nothing to update or no callback is set, and 1 otherwise, also while
// data is awaited or when the callback delivers nothing.
int CExtensionLayer::UpdateData(CMapStatus& status) {
    const int r = CheckUpdate(status);
    if (r == 0) return 0;
    if (r == UPDATE_TYPE_DATA_WAIT) return 1;
    if (!m_callback) return 0;
    // Reset before the callback runs rather than after it, so that this call does not wipe a
    // request raised in the meantime.
    SetPendingUpdate(0);
    // Held through the callback and the geometry build, so SetFocus and ClearData on other threads
    // wait until the new data is in place.
    Hold hold(m_dataControl.GetMutex());
    CExtensionData* ready = GetData(CDataControl::kReady);
    {
        Hold focus(m_focusMutex);
        // The focus refers to ids and line ordinals of the old elements, so it is dropped before
        // new ones are loaded, even if the callback then delivers nothing.
        m_focus.geo.Clean();
        m_focus.attr.in = -1;
    }
    if (!ready) return 1;
    ready->Clear();
    m_dataControl.ClearNewFlag();
    CVBundle bundle;
    // The layer's address tells the callback which layer is asking. If it returns false the ready
    // slot stays empty and no swap is made.
    if (m_callback(bundle, reinterpret_cast<unsigned long>(this), m_callbackState)) {
        // SetData also builds the geometry for this status, so the swap must come after it: what
        // is swapped in is complete.
        ready->SetData(bundle, status);
        m_dataControl.SwapBuffer();
    }
    return 1;
}

void CExtensionLayer::ClearData() {
    Hold hold(m_dataControl.GetMutex());
    m_data0.Clear();
    m_data1.Clear();
    m_data2.Clear();
    // Data mutex first, focus mutex second, as in UpdateData and SetFocus; the opposite order in
    // one place could deadlock.
    Hold focus(m_focusMutex);
    m_focus.geo.Clean();
    m_focus.attr.in = -1;
}

// Replaces the focus. With on at zero, or an id not below the element count, the stored copy keeps
// in = -1 and the focus is cleared. A hidden layer leaves both focus and out untouched. Only a
// point fills out; a line changes the focus alone.
void CExtensionLayer::SetFocus(unsigned long id, int on, CVBundle& out) {
    if (!IsShow()) return;
    Hold hold(m_dataControl.GetMutex());
    CGeoElement3D copy;
    copy.attr.in = -1;
    CExtensionData* drawn = GetData(CDataControl::kDrawn);
    const int n = drawn ? drawn->m_dataset3D.elements.GetSize() : 0;
    if (on && static_cast<unsigned long>(n) > id) {
        int pos = 0;
        for (int i = 0; i < n; ++i)
            if (drawn->m_dataset3D.elements[i].attr.in == static_cast<int>(id)) {
                pos = i;
                break;
            }
        const CGeoElement3D& e = drawn->m_dataset3D.elements[pos];
        if (IsPoint(e)) {
            copy = e;
            CVBundle item;
            item.SetString(CVString("tx"), e.attr.text);
            // The point as it came, in the callback's coordinates.
            CVString geo;
            // Both datasets share their indices, since BuildGeometry sizes the 3D one to match, so
            // pos finds the source element too.
            if (pos < drawn->m_dataset.elements.GetSize()) {
                const CComplexPt& g = drawn->m_dataset.elements[pos].geo;
                const _tamor_vi::_VPoint p = g.GetPoint(0, 0);
                CComplexPt(p.x, p.y).ToString(geo);
            }
            item.SetString(CVString("geo"), geo);
            _tamor_vi::CVArray<CVBundle, CVBundle&> list;
            list.Add(item);
            out.SetBundleArray(CVString("dataset"), list);
        } else if (IsLine(e)) {
            copy = e;
            // The line's ordinal among the line elements, which is how its
            // draw keys know it.
            int lines = 0;
            for (int i = 0; i < pos; ++i)
                if (IsLine(drawn->m_dataset3D.elements[i])) ++lines;
            // For the elements point, line, point, line, focusing the last one stores 1.
            // BuildGeometry numbers lines in the same order.
            copy.attr.in = lines;
        }
    }
    Hold focus(m_focusMutex);
    m_focus = copy;
}

// Collects the points within radius, given in map units, of mapPoint as last drawn. Returns 0 and
// leaves out alone when nothing is hit. The results keep element order, not order of distance.
int CExtensionLayer::GetNearlyObjID(CVBundle& out, _tamor_vi::CVPoint& mapPoint, unsigned long radius) {
    if (!m_bClickable || !IsShow()) return 0;
    CExtensionData* drawn = GetData(CDataControl::kDrawn);
    if (!drawn) return 0;
    const CMapStatus& status = m_drawStatus;
    const double S = UnitsPerPixel(status._Level);
    const int cx = static_cast<int>(status._CenterPt.x), cy = static_cast<int>(status._CenterPt.y);
    std::vector<int> hits;
    double best = 0;
    const int n = drawn->m_dataset3D.elements.GetSize();
    for (int i = 0; i < n; ++i) {
        const CGeoElement3D& e = drawn->m_dataset3D.elements[i];
        // Lines and areas cannot be hit, and a point element is tested by its first point only.
        if (!IsPoint(e) || e.geo.GetPartSize() < 1 || e.geo.GetPart(0)->GetSize() < 1) continue;
        const _tamor_vi::_VPoint3 P = (*e.geo.GetPart(0))[0];
        double d = 0;
        bool hit = false;
        // reserved2 is the centre offset in pixels that DrawMarker stored when it drew the icon;
        // zero means the icon sits centred on its point.
        if (e.attr.reserved2 != 0) {
            // The icon is not centred on its point: measure on the screen
            // from the icon's centre.
            int px = 0, py = 0, mx = 0, my = 0;
            if (!_tamor_vi::QGLWorldToScreen(P.x - cx, P.y - cy, 0, &px, &py) ||
                !_tamor_vi::QGLWorldToScreen(mapPoint.x - cx, mapPoint.y - cy, 0, &mx, &my))
                continue;
            d = std::hypot(static_cast<double>(mx - px), static_cast<double>(my - (py + e.attr.reserved2)));
            // The distance is in pixels here, so the radius is converted: 40 map units at level 16
            // are 40 / 4 = 10 pixels.
            hit = static_cast<double>(radius) / S >= d;
        } else {
            d = std::hypot(static_cast<double>(P.x) - mapPoint.x, static_cast<double>(P.y) - mapPoint.y);
            hit = static_cast<double>(radius) >= d;
        }
        if (!hit) continue;
        if (hits.empty() || d < best) best = d;
        hits.push_back(i);
    }
    if (hits.empty()) return 0;
    _tamor_vi::CVArray<CVBundle, CVBundle&> list;
    for (int i : hits) {
        const CGeoElement3D& e = drawn->m_dataset3D.elements[i];
        CVBundle b;
        b.SetString(CVString("tx"), e.attr.text);
        // The smallest distance among the hits goes into every entry, cut to a whole number.
        b.SetInt(CVString("dis"), static_cast<int>(best));
        b.SetInt(CVString("ty"), e.attr.type);
        b.SetString(CVString("ud"), e.attr.uid);
        b.SetInt(CVString("of"), e.attr.of);
        b.SetInt(CVString("in"), e.attr.in);
        _tamor_vi::CVArray<CVString, CVString&> keys;
        e.attr.ext.GetKeys(keys);
        if (keys.GetSize() > 0) b.SetBundle(CVString("extparam"), e.attr.ext);
        CVString geo;
        if (i < drawn->m_dataset.elements.GetSize()) {
            const _tamor_vi::_VPoint p = drawn->m_dataset.elements[i].geo.GetPoint(0, 0);
            CComplexPt(p.x, p.y).ToString(geo);
        }
        b.SetString(CVString("geo"), geo);
        list.Add(b);
    }
    out.SetBundleArray(CVString("dataset"), list);
    return 1;
}

// ---------------------------------------------------------------- drawing

int CExtensionLayer::Draw(CMapStatus& status, int pass) {
    // Pass 1 draws lines only, pass 2 points only and pass 0 both. The counters start afresh on
    // every call, even for a hidden layer.
    m_stats = tagExtensionDrawStats();
    if (!IsShow()) return 0;
    int flag = 0;
    CExtensionData* data = static_cast<CExtensionData*>(m_dataControl.GetDrawData(&status, flag));
    if (!data) return flag;
    // GetNearlyObjID measures with this status, so hits are judged against the view that was
    // drawn.
    m_drawStatus = status;
    // GL applies the later call to the vertices first: the map is turned about its vertical axis
    // and then tilted. DrawIcon undoes the two in reverse order.
    glRotatef(status._Overlooking, 1, 0, 0);
    glRotatef(status._Rotation, 0, 0, 1);
    const CGeoElement3D focus = CopyFocus();
    if (pass == 0 || pass == 1) {
        DrawLines(data, status, focus);
        if (focus.attr.in >= 0 && IsLine(focus)) DrawFocusLine(focus, data, status);
        if (pass == 1) return flag;
    }
    if (pass == 0 || pass == 2) {
        for (int i = 0; i < data->m_dataset3D.elements.GetSize(); ++i) {
            CGeoElement3D& e = data->m_dataset3D.elements[i];
            if (IsPoint(e)) DrawPoint(e, status, focus, 0);
        }
        if (focus.attr.in >= 0 && IsPoint(focus)) {
            // DrawMarker writes the centre offset into the element it is given, so the focus pass
            // gets a copy of its own.
            CGeoElement3D f = focus;
            DrawPoint(f, status, focus, 1);
        }
    }
    return flag;
}

void CExtensionLayer::BeginLines() {
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // Keys without a texture name are drawn with this texture bound, which is why DrawTexturedKey
    // binds it again when it is done.
    glBindTexture(GL_TEXTURE_2D, GetRoadHaloHatTexture());
}

void CExtensionLayer::EndLines(int* boundBatch) {
    // BindBatch leaves one matrix pushed while a batch is bound; -1 means none is, so there is
    // nothing to pop.
    if (*boundBatch >= 0) glPopMatrix();
    *boundBatch = -1;
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
}

// Keys of one batch in a row share a single setup. On a change the old batch's matrix is popped
// before the new one is pushed, so at most one is on the stack.
void CExtensionLayer::BindBatch(CExtensionData* data, int batch, const CMapStatus& status, int* boundBatch) {
    if (*boundBatch == batch) return;
    if (*boundBatch >= 0) glPopMatrix();
    const tagExtensionBatch& b = data->m_batches[static_cast<std::size_t>(batch)];
    // The inverse of units per pixel turns map units into pixels: at level 17 the scale is 0.5.
    const float s = static_cast<float>(1.0 / UnitsPerPixel(status._Level));
    glPushMatrix();
    glScalef(s, s, s);
    // The batch's first vertex holds its origin; the others are relative.
    const _tamor_vi::_VPointF3& o = data->m_vertices[b.firstVertex];
    glTranslatef(static_cast<float>(o.x - status._CenterPt.x), static_cast<float>(o.y - status._CenterPt.y), 0);
    // The batch's indices count from its own first vertex, so both arrays start there. Texture
    // coordinates take two floats a vertex: first vertex 100 starts at coordinate 200.
    glVertexPointer(3, GL_FLOAT, 0, &data->m_vertices[b.firstVertex]);
    glTexCoordPointer(2, GL_FLOAT, 0, &data->m_texCoords[2 * b.firstVertex]);
    *boundBatch = batch;
    ++m_stats.batchesBound;
}

bool CExtensionLayer::DrawKey(CExtensionData* data, const tagDrawKey& key, const CMapStatus& status, int* boundBatch) {
    const int batch = CExtensionData::KeyBatch(key);
    // Lines without geometry keep a key with count 0, which ends here before any GL state is
    // touched.
    if (key.count <= 0 || batch < 0 || batch >= static_cast<int>(data->m_batches.size())) return false;
    const tagExtensionBatch& b = data->m_batches[static_cast<std::size_t>(batch)];
    // A key always lies inside its batch; one that does not is not drawn.
    if (key.first < b.firstIndex || key.first + key.count > b.firstIndex + b.indexCount) return false;
    BindBatch(data, batch, status, boundBatch);
    // key.first is a position in the index array shared by all batches, while the 16-bit values
    // read from there count within the batch.
    glDrawElements(GL_TRIANGLES, key.count, GL_UNSIGNED_SHORT, &data->m_indices[key.first]);
    ++m_stats.keysDrawn;
    return true;
}

tagTextureRecord* CExtensionLayer::LineTexture(const CVString& name, int lineStyle) {
    tagTextureRecord* r = GetTexture(name);
    if (!r) return nullptr;
    // The GL texture is made at the first draw that needs it; later draws return the record at
    // once. A null result makes the caller skip the key.
    if (r->glId) return r;
    tagLineStyle* ls = m_pStyle ? m_pStyle->GetLineStyle(lineStyle) : nullptr;
    tagStyleIcon* image = ls ? m_pStyle->GetPointImage(ls->dashstyle) : nullptr;
    if (!image) return nullptr;
    r = BuildTexture(name, image, nullptr);
    return r && r->glId ? r : nullptr;
}

void CExtensionLayer::DrawTexturedKey(CExtensionData* data, const tagDrawKey& key, const CVString& name, int lineStyle,
                                      const CMapStatus& status, int* boundBatch) {
    tagTextureRecord* r = LineTexture(name, lineStyle);
    if (!r) return;
    glBindTexture(GL_TEXTURE_2D, r->glId);
    // The wrap mode belongs to the bound texture, so it is set after the bind. Repeating lets the
    // image recur along the strip.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glColor4f(1, 1, 1, 1);
    DrawKey(data, key, status, boundBatch);
    glBindTexture(GL_TEXTURE_2D, GetRoadHaloHatTexture());
}

void CExtensionLayer::DrawLines(CExtensionData* data, const CMapStatus& status, const CGeoElement3D& focus) {
    // A rebuild replaces keys and batches, so it comes before anything reads them. Going from 17.4
    // to 17.6 rebuilds; from 17.6 to 18.2 only the scale in BindBatch changes. DrawFocusLine runs
    // afterwards and uses the same geometry.
    if (data->m_level != ExtRoundLevel(status._Level)) data->BuildGeometry(status);
    if (data->m_vertices.GetSize() < 2) return;
    BeginLines();
    int bound = -1;
    const bool focusLine = focus.attr.in >= 0 && IsLine(focus);
    for (int k = 0; k < data->m_drawKeys.GetSize(); ++k) {
        const tagDrawKey& key = data->m_drawKeys[k];
        const int line = CExtensionData::KeyLine(key);
        if (key.textureName.IsEmpty()) {
            // A focused solid line is left to DrawFocusLine, so its two colours do not blend. A
            // focused textured line is still drawn here and gets its focus texture on top.
            if (focusLine && focus.attr.in == line) continue;
            glColor4f(key.red, key.green, key.blue, key.alpha);
            DrawKey(data, key, status, &bound);
        } else {
            const CGeoElement3D* e = data->LineElement(line);
            DrawTexturedKey(data, key, key.textureName, e ? e->attr.nst : 0, status, &bound);
        }
    }
    EndLines(&bound);
}

void CExtensionLayer::DrawFocusLine(const CGeoElement3D& focus, CExtensionData* data, const CMapStatus& status) {
    tagLineStyle* style = m_pStyle ? m_pStyle->GetLineStyle(focus.attr.fst) : nullptr;
    if (!style || data->m_vertices.GetSize() < 2) return;
    bool any = false;
    for (int k = 0; k < data->m_drawKeys.GetSize() && !any; ++k)
        any = CExtensionData::KeyLine(data->m_drawKeys[k]) == focus.attr.in;
    // Without a key for the focused line no GL state is changed.
    if (!any) return;
    BeginLines();
    int bound = -1;
    // Red is the lowest byte and alpha the highest: 0xFF0000FF is opaque red.
    const unsigned c = style->colour;
    for (int k = 0; k < data->m_drawKeys.GetSize(); ++k) {
        const tagDrawKey& key = data->m_drawKeys[k];
        if (CExtensionData::KeyLine(key) != focus.attr.in) continue;
        if (key.textureName.IsEmpty()) {
            glColor4f((c & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, ((c >> 16) & 0xFF) / 255.0f,
                      ((c >> 24) & 0xFF) / 255.0f);
            DrawKey(data, key, status, &bound);
        } else if (!key.secondName.IsEmpty()) {
            DrawTexturedKey(data, key, key.secondName, focus.attr.fst, status, &bound);
        }
    }
    EndLines(&bound);
}

// Gives the icon's lower and upper edge relative to its point, y upwards, and the offset of its
// centre in screen y, downwards, hence the opposite sign. With h = 40, align 1 gives -40, 0 and
// 20, so the icon hangs below the point.
void CExtensionLayer::AlignIcon(int align, int of, int w, int h, int* yBottom, int* yTop, int* centreOffset) {
    (void)w;
    switch (align) {
        case 0:
            *yBottom = -h / 2, *yTop = h / 2, *centreOffset = 0;
            break;
        case 1:
            *yBottom = -h, *yTop = 0, *centreOffset = h / 2;
            break;
        case 2:
            *yBottom = 0, *yTop = h, *centreOffset = -h / 2;
            break;
        // The point lies of / 2 above the lower edge: h = 40 and of = 10 give -5, 35 and a centre
        // offset of -15.
        default:
            *yBottom = -(of / 2), *yTop = h - of / 2, *centreOffset = (of - h) / 2;
            break;
    }
}

// Gives the turn for an icon that shows a direction. A dir above 360 means no heading, and angle
// is then left as it was.
bool CExtensionLayer::HeadingTurn(const Attribute& attr, float mapRotation, float* angle) {
    // The map's rotation is added because DrawIcon has just undone it: dir 90 on a map rotated by
    // 30 gives 360 - 90 + 30 = 300.
    if (attr.type != kExtensionHeadingType || attr.dir > 360) return false;
    *angle = 360.0f - static_cast<float>(attr.dir) + mapRotation;
    return true;
}

tagTextureRecord* CExtensionLayer::IconTexture(const CVString& name, int pointStyle) {
    tagTextureRecord* r = GetTexture(name);
    if (!r) return nullptr;
    if (r->glId) return r;
    tagStyleIcon* image = m_pStyle ? m_pStyle->GetPointImage(pointStyle) : nullptr;
    if (!image) return nullptr;
    r = BuildTexture(name, image, nullptr);
    return r && r->glId ? r : nullptr;
}

void CExtensionLayer::DrawIcon(tagTextureRecord* r, const Attribute& attr, int x, int y, const CMapStatus& status,
                               int yBottom, int yTop) {
    if (r->texWidth <= 0 || r->texHeight <= 0) return;
    const double S = UnitsPerPixel(status._Level);
    const float w = static_cast<float>(r->width);
    // The image may fill only part of its texture: 48 pixels in a width of 64 give u = 0.75. The
    // check above keeps these divisions from meeting zero.
    const float u = w / static_cast<float>(r->texWidth);
    const float v = static_cast<float>(r->height) / static_cast<float>(r->texHeight);
    const float b = static_cast<float>(yBottom), t = static_cast<float>(yTop);
    // The image's first row at the top.
    const float vertices[12] = {-w / 2, b, 0, -w / 2, t, 0, w / 2, t, 0, w / 2, b, 0};
    const float coords[8] = {0, v, 0, 0, u, 0, u, v};
    glPushMatrix();
    // The position is converted to pixels while the icon's size already is in pixels, so icons
    // keep their size at every level. A point 400 units from the centre at level 16 lands 100
    // pixels away.
    glTranslatef(static_cast<float>((x - status._CenterPt.x) / S), static_cast<float>((y - status._CenterPt.y) / S), 0);
    // Facing the viewer whatever the map's turn and tilt.
    glRotatef(-status._Rotation, 0, 0, 1);
    glRotatef(-status._Overlooking, 1, 0, 0);
    float turn = 0;
    if (HeadingTurn(attr, status._Rotation, &turn)) glRotatef(turn, 0, 0, 1);
    _tamor_vi::QGLDrawTextureFan(r->glId, vertices, coords, 4, 1.0f);
    glPopMatrix();
    ++m_stats.pointsDrawn;
    m_stats.lastTurn = turn;
}

void CExtensionLayer::DrawMarker(CGeoElement3D& element, const CMapStatus& status, const CGeoElement3D& focus,
                                 int focusPass, bool aligned) {
    // The focused point is left out of the normal pass, since Draw adds it last with its focus
    // icon.
    if (!focusPass && focus.attr.in >= 0 && IsPoint(focus) && focus.attr.in == element.attr.in) return;
    const CVString& name = focusPass ? element.name2 : element.name1;
    const int style = focusPass ? element.attr.fst : element.attr.nst;
    const int cx = static_cast<int>(status._CenterPt.x), cy = static_cast<int>(status._CenterPt.y);
    for (int p = 0; p < element.geo.GetPartSize(); ++p) {
        const _tamor_vi::CVPoint3Array* part = element.geo.GetPart(p);
        for (int i = 0; part && i < part->GetSize(); ++i) {
            const _tamor_vi::_VPoint3 pt = (*part)[i];
            int sx = 0, sy = 0;
            // Tested before the texture lookup, so points outside the window do not cause a
            // texture to be built. The point itself is tested, not the icon's rectangle.
            if (!_tamor_vi::QGLWorldToScreen(pt.x - cx, pt.y - cy, 0, &sx, &sy) || !status._WinRound.PtInRect(sx, sy))
                return;
            tagTextureRecord* r = IconTexture(name, style);
            if (!r) {
                if (aligned) return;
                continue;
            }
            int bottom = -r->height / 2, top = r->height / 2;
            if (aligned) {
                int offset = 0;
                AlignIcon(element.attr.align, element.attr.of, r->width, r->height, &bottom, &top, &offset);
                // Kept for GetNearlyObjID, which measures from the icon's centre when this is not
                // zero.
                element.attr.reserved2 = offset;
            }
            DrawIcon(r, element.attr, pt.x, pt.y, status, bottom, top);
        }
    }
}

void CExtensionLayer::DrawPoint(CGeoElement3D& element, const CMapStatus& status, const CGeoElement3D& focus,
                                int focusPass) {
    DrawMarker(element, status, focus, focusPass, true);
}

// ---------------------------------------------------------------- factory

int CreateExtensionLayerInstance(const CVString& classId, void** out) {
    return CVNewComponent<CExtensionLayer>::Create(classId, out);
}

}  // namespace _tamor_framework
