/*
 * Shows positions on the map, each as an icon that can blink and turn with its heading, over an
 * optional circle. UpdateData asks the callback for a bundle, ReadPositions turns it into plain
 * records, and Build adds textures and circle vertices to them in the ready buffer. Raising the
 * new flag offers that buffer to Draw, which fetches its data through the data control. Changed
 * and VisibleBox then decide whether the update is worth reporting to the caller. Texture holds
 * taken in Build are given back in CLocationData::Clear, so a buffer has to be cleared before it
 * is filled again.
 */
#include "framework/layer/location/LocationLayer.h"

#include <GLES/gl.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "framework/component/VNewComponent.h"
#include "vi/com/gdi/qgl/QGLTextrue.h"
#include "vi/com/gdi/qgl/QGLView.h"
#include "vi/com/util/ComplexPt.h"
#include "vi/vos/vsi/VMem.h"

namespace _tamor_framework {

using _tamor_vi::CVBundle;
using _tamor_vi::CVString;
using Positions = _tamor_vi::CVArray<tagLocationDrawParam, tagLocationDrawParam&>;

namespace {

// Level 18 is one map unit a pixel and each level down doubles it: 4 units at level 16, half a
// unit at level 19.
double LocationUnitsPerPixel(float level) { return std::pow(2.0, 18.0 - static_cast<double>(level)); }

// A map point relative to the centre on the screen; false off the int range
// or the depth range.
bool ToScreen(const CMapStatus& status, double x, double y, int* sx, int* sy) {
    // The difference is taken in double and tested before the casts: 2e9 against a centre of -2e9
    // gives 4e9, which no int holds. Writing the test as a negated "inside" also turns away NaN,
    // for which every comparison is false.
    const double dx = x - status._CenterPt.x, dy = y - status._CenterPt.y;
    if (!(dx > INT_MIN && dx < INT_MAX && dy > INT_MIN && dy < INT_MAX)) return false;
    return _tamor_vi::QGLWorldToScreen(static_cast<int>(dx), static_cast<int>(dy), 0, sx, sy) != 0;
}

void LocationSetColour(int packed) {
    // Red is in the lowest byte and alpha in the highest, so 0xFF0000FF is opaque red. An alpha of
    // 0x80 or more makes the int negative; as unsigned it shifts without a sign.
    const unsigned c = static_cast<unsigned>(packed);
    glColor4f((c & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, ((c >> 16) & 0xFF) / 255.0f,
              ((c >> 24) & 0xFF) / 255.0f);
}

// The fixed icons of a type: placeholder names and point styles.
struct IconSet {
    // Both arrays are indexed by the kLocationNormal, kLocationFocus, kLocationNormalArrow and
    // kLocationFocusArrow constants, so their order must follow those values.
    const char* names[4];
    int styles[4];
    int blinkPeriod;
};
const IconSet kOwnPosition = {
    {"NormalLoc", "FocusLoc", "NormalLocArrow", "FocusLocArrow"}, {26, 27, 28, 29}, kLocationBlinkMs};
// All four entries share one style and the period is 0, so DrawIcon never switches a marked point
// to its focus icon.
const IconSet kMarkedPoint = {{"Normal", "Focus", "NormalArrow", "FocusArrow"}, {20, 20, 20, 20}, 0};

}  // namespace

// ---------------------------------------------------------------- data

CLocationData::CLocationData(CLocationLayer* owner) : m_pOwner(owner) { m_pLayer = owner; }

CLocationData::~CLocationData() { Clear(); }

void CLocationData::Clear() {
    if (m_pOwner)
        for (int i = 0; i < m_positions.GetSize(); ++i) {
            tagLocationDrawParam& p = m_positions[i];
            // Only names that Build really acquired are released; a placeholder name or a failed
            // acquire has iconHeld false. Emptying the array afterwards makes a second Clear
            // harmless, which the destructors rely on.
            for (int k = 0; k < 4; ++k)
                if (p.iconHeld[k] && !p.iconName[k].IsEmpty()) m_pOwner->ReleaseTexture(p.iconName[k]);
        }
    m_positions.SetSize(0);
}

// ---------------------------------------------------------------- layer

CLocationLayer::CLocationLayer()
    : CLayerComponent(kLocationLayerClassId),
      m_callBack(nullptr),
      m_data0(this),
      m_data1(this),
      m_data2(this),
      m_callBackWord(0),
      m_circlesDrawn(0) {
    m_bShow.store(1);
    m_updateFlags = 0;
    // m_data2 is not handed to the control; GetData answers slot 2 itself.
    m_dataControl.SetData(&m_data0, &m_data1, nullptr);
}

CLocationLayer::~CLocationLayer() {
    m_lastPositions.SetSize(0);
    // Clearing calls back into this layer to release textures, so it is done here while the layer
    // is still whole. The buffers' own destructors clear again later and find nothing left.
    m_data0.Clear();
    m_data1.Clear();
    m_data2.Clear();
    m_dataControl.SetData(nullptr, nullptr, nullptr);
}

CLocationData* CLocationLayer::GetData(int slot) {
    if (slot == 2) return &m_data2;
    return static_cast<CLocationData*>(m_dataControl.GetData(slot));
}

void CLocationLayer::SetDataCallBackFunc(VLayerDataCallBack callback) {
    // A null callback is ignored, so one that is set can be replaced but not removed here.
    if (callback) m_callBack = callback;
}

void CLocationLayer::ClearData() {
    m_data0.Clear();
    m_data1.Clear();
    m_data2.Clear();
}

// ---------------------------------------------------------------- update

int CLocationLayer::ReadPositions(const CVBundle& bundle, Positions& out) {
    out.SetSize(0);
    const int type = bundle.GetInt(CVString("type"));
    const IconSet* icons = type == 0 ? &kOwnPosition : type == 1 ? &kMarkedPoint : nullptr;
    const _tamor_vi::CVArray<CVBundle, CVBundle&>* data = bundle.GetBundleArray(CVString("data"));
    // An unknown type or a bundle without "data" leaves the list empty, which Changed later
    // reports as no change.
    if (!icons || !data) return type;
    for (int i = 0; i < data->GetSize(); ++i) {
        const CVBundle& b = (*data)[i];
        tagLocationDrawParam p;
        p.x = b.GetInt(CVString("ptx"));
        p.y = b.GetInt(CVString("pty"));
        p.radius = b.GetFloat(CVString("radius"));
        // A fix without a course has no heading (not north).
        if (type == 0 && b.ContainsKey(CVString("direction"))) p.direction = b.GetFloat(CVString("direction"));
        const CVString* name = b.GetString(CVString("name"));
        if (name)
            p.name = *name;
        else if (type == 0)
            p.name = CVString("Location");
        for (int k = 0; k < 4; ++k) {
            p.iconName[k] = CVString(icons->names[k]);
            p.iconStyle[k] = icons->styles[k];
        }
        if (type == 0) {
            const CVString* nor = b.GetString(CVString("iconarrownor"));
            const CVString* foc = b.GetString(CVString("iconarrowfoc"));
            // These names last only where Build finds no named image for the icon's style;
            // otherwise it puts the image's name in their place.
            if (nor) p.iconName[kLocationNormalArrow] = *nor;
            if (foc) p.iconName[kLocationFocusArrow] = *foc;
        }
        p.blinkPeriod = icons->blinkPeriod;
        out.Add(p);
    }
    return type;
}

void CLocationLayer::Build(CLocationData& data, const Positions& positions) {
    // This overwrites the whole list, including the record of held textures, so the caller must
    // have cleared the buffer first.
    data.m_positions = positions;
    const uint32_t now = _tamor_vi::VGetTickCount();
    for (int i = 0; i < data.m_positions.GetSize(); ++i) {
        tagLocationDrawParam& p = data.m_positions[i];
        for (int k = 0; k < 4; ++k) {
            // Stays false on each early exit below, so that Clear does not release a texture this
            // position never acquired.
            p.iconHeld[k] = false;
            if (p.iconStyle[k] == 0 || !m_pStyle) continue;
            tagStyleIcon* image = m_pStyle->GetPointImage(p.iconStyle[k]);
            if (!image || image->name.IsEmpty()) continue;
            p.iconName[k] = image->name;
            p.iconHeld[k] = AcquireTexture(image->name, image, nullptr) != nullptr;
        }
        // Every position starts its blink cycle now, with or without a circle.
        p.blinkStart = now;
        p.fillVertices.SetSize(0);
        p.borderVertices.SetSize(0);
        // Without a radius both vertex lists stay empty, and DrawCircle takes that as nothing to
        // draw.
        if (p.radius == 0) continue;
        const double r = p.radius;
        _tamor_vi::_VPointF3 pts[kLocationCircleSegments];
        for (int k = 0; k < kLocationCircleSegments; ++k) {
            const double a = 2.0 * M_PI * k / kLocationCircleSegments;
            // The points are in map units around the origin; DrawCircle moves and scales them, so
            // zooming needs no rebuild.
            pts[k] = {static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a)), 0.0f};
        }
        for (int k = 1; k < kLocationCircleSegments; ++k) {
            p.fillVertices.Add(pts[0]);
            p.fillVertices.Add(pts[k]);
            // The triangles all start from point 0. The modulo keeps the last one inside the
            // array: with 4 segments they are (0, 1, 2), (0, 2, 3) and (0, 3, 0), the last being
            // flat and covering nothing.
            p.fillVertices.Add(pts[(k + 1) % kLocationCircleSegments]);
        }
        for (int k = 0; k < kLocationCircleSegments; ++k) p.borderVertices.Add(pts[k]);
        p.borderVertices.Add(pts[0]);
        if (m_pStyle) {
            // The colour fields come in as line style ids and leave as packed colours. That works
            // once per record, which is why Build starts from a fresh copy of the positions read.
            // An id without a style is left as it is.
            if (tagLineStyle* s = m_pStyle->GetLineStyle(p.fillColour)) p.fillColour = static_cast<int>(s->colour);
            if (tagLineStyle* s = m_pStyle->GetLineStyle(p.borderColour)) p.borderColour = static_cast<int>(s->colour);
        }
    }
}

bool CLocationLayer::Changed(int type, const Positions& positions) {
    if (positions.GetSize() == 0) return false;
    bool changed = true;
    // For type 0 only the first position is compared; other types count as changed whenever they
    // hold a position.
    if (type == 0 && m_lastPositions.GetSize() > 0) {
        const tagLocationDrawParam& a = positions[0];
        const tagLocationDrawParam& b = m_lastPositions[0];
        // The casts drop fractions, so a turn of 5.9 degrees still counts as 5 and is ignored,
        // while 6 is a change. Likewise a radius may differ by anything under 1.
        changed = !(a.x == b.x && a.y == b.y && std::abs(static_cast<int>(a.radius - b.radius)) < 1 &&
                    std::abs(static_cast<int>(a.direction - b.direction)) <= 5);
    }
    // The reference moves only on a change, so small steps add up: headings of 0, 3 and 6 degrees
    // are compared with 0 each time, and the third one counts.
    if (changed) m_lastPositions = positions;
    return changed;
}

bool CLocationLayer::VisibleBox(const tagLocationDrawParam& p, const CMapStatus& status, _tamor_vi::CVRect* box) {
    int sx = 0, sy = 0, ex = 0, ey = 0;
    // The radius is measured on the screen by projecting a second point that lies one radius to
    // the east.
    if (!ToScreen(status, p.x, p.y, &sx, &sy) || !ToScreen(status, p.x + static_cast<double>(p.radius), p.y, &ex, &ey))
        return false;
    int half = std::abs(ex - sx);
    if (half <= kLocationMinHalfBox && p.iconStyle[kLocationNormal] != 0) {
        half = kLocationMinHalfBox;
        tagStyleIcon* image = m_pStyle ? m_pStyle->GetPointImage(p.iconStyle[kLocationNormal]) : nullptr;
        // The full image width or height serves as half the box, so the box is on the generous
        // side: an image of 40 by 30 gives at least 40 pixels each way.
        if (image) half = std::max({half, image->image.width, image->image.height});
    }
    box->SetRect(sx - half, sy - half, sx + half, sy + half);
    return true;
}

int CLocationLayer::UpdateData(CMapStatus& status) {
    // Data still waiting to be drawn is refilled too: the fix is newer.
    if (CheckUpdate(status) == 0 || !m_callBack) return 0;
    // Reset before the data is read, so that a request made during the read stays pending for the
    // next call.
    SetPendingUpdate(0);
    _tamor_vi::CVMutex& mutex = m_dataControl.GetMutex();
    // The lock covers everything from emptying the ready buffer to raising the flag, callback
    // included, so that nobody holding this mutex meets a half-filled buffer. It is released by
    // hand, so each early return needs its own Unlock.
    mutex.Lock();
    CLocationData* ready = GetData(CDataControl::kReady);
    if (!ready) {
        mutex.Unlock();
        return 0;
    }
    ready->Clear();
    // Lowered before the callback runs: if that gives 0, the emptied buffer is not offered as new
    // data.
    m_dataControl.ClearNewFlag();
    CVBundle bundle;
    if (!m_callBack(bundle, reinterpret_cast<unsigned long>(this), m_callBackWord)) {
        mutex.Unlock();
        return 0;
    }
    Positions positions;
    const int type = ReadPositions(bundle, positions);
    Build(*ready, positions);
    m_dataControl.RaiseNewFlag();
    mutex.Unlock();

    // The data is already in place by now; returning 0 says that nothing visible changed, not that
    // the update failed. The positions compared are those read, without Build's additions.
    if (!Changed(type, positions)) return 0;
    for (int i = 0; i < positions.GetSize(); ++i) {
        _tamor_vi::CVRect box;
        // The built copy: its icons' images are loaded and sized.
        if (VisibleBox(ready->m_positions.GetSize() > i ? ready->m_positions[i] : positions[i], status, &box) &&
            box.IsIntersect(&status._WinRound))
            return 1;
    }
    return 0;
}

// ---------------------------------------------------------------- drawing

int CLocationLayer::Draw(CMapStatus& status, int pass) {
    (void)pass;
    m_circlesDrawn = 0;
    // Gets one entry per position, kLocationIconNone included, so its indices match those of the
    // positions.
    m_iconsDrawn.SetSize(0);
    if (!IsShow()) return 0;
    int flag = 0;
    CLocationData* data = static_cast<CLocationData*>(m_dataControl.GetDrawData(&status, flag));
    if (!data) return m_dataControl.HasNewData();
    glPushMatrix();
    glRotatef(status._Overlooking, 1, 0, 0);
    glRotatef(status._Rotation, 0, 0, 1);
    for (int i = 0; i < data->m_positions.GetSize(); ++i) {
        tagLocationDrawParam& p = data->m_positions[i];
        // The circle goes first so that the icon of the same position lies on top of it.
        DrawCircle(p, status);
        m_iconsDrawn.Add(DrawIcon(p, status));
    }
    glPopMatrix();
    return m_dataControl.HasNewData();
}

void CLocationLayer::DrawCircle(const tagLocationDrawParam& p, const CMapStatus& status) {
    if (p.fillVertices.GetSize() == 0 || p.borderVertices.GetSize() == 0) return;
    const double S = LocationUnitsPerPixel(status._Level);
    glPushMatrix();
    // The offset is divided by the scale because the matrix works in pixels: at level 16 a point
    // 100 units east of the centre lands 25 pixels away, and a radius of 40 units becomes 10
    // pixels.
    glTranslatef(static_cast<float>((p.x - status._CenterPt.x) / S), static_cast<float>((p.y - status._CenterPt.y) / S),
                 0);
    const float s = static_cast<float>(1.0 / S);
    glScalef(s, s, s);
    // Texturing left on by earlier drawing would tint the plain colours.
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableClientState(GL_VERTEX_ARRAY);
    LocationSetColour(p.fillColour);
    glVertexPointer(3, GL_FLOAT, 0, p.fillVertices.GetData());
    glDrawArrays(GL_TRIANGLES, 0, p.fillVertices.GetSize());
    glLineWidth(2);
    LocationSetColour(p.borderColour);
    glVertexPointer(3, GL_FLOAT, 0, p.borderVertices.GetData());
    glDrawArrays(GL_LINE_LOOP, 0, p.borderVertices.GetSize());
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_BLEND);
    glLineWidth(1);
    glPopMatrix();
    // Back to white, so that the textured icon drawn next is not coloured by the border.
    glColor4f(1, 1, 1, 1);
    ++m_circlesDrawn;
}

int CLocationLayer::DrawIcon(tagLocationDrawParam& p, const CMapStatus& status) {
    const uint32_t now = _tamor_vi::VGetTickCount();
    // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 32.
    const uint32_t elapsed = now - p.blinkStart;
    const uint32_t period = static_cast<uint32_t>(std::max(p.blinkPeriod, 0));
    // A period of 0, or a negative one raised to 0, turns blinking off.
    const bool due = period != 0 && elapsed > period;
    const bool heading = p.direction != -1.0f;
    const int icon =
        heading ? (due ? kLocationFocusArrow : kLocationNormalArrow) : (due ? kLocationFocus : kLocationNormal);
    // One period normal, one period focus, then a new cycle.
    if (due && elapsed > 2 * period) p.blinkStart = now;
    const CVString& name = p.iconName[icon];
    tagTextureRecord* texture = name.IsEmpty() ? nullptr : GetTexture(name);
    if (!texture) return kLocationIconNone;
    // Build may have left a record that has no GL texture yet; it is made here, on the first draw
    // that needs it.
    if (!texture->glId) {
        tagStyleIcon* image = m_pStyle ? m_pStyle->GetPointImage(p.iconStyle[icon]) : nullptr;
        if (!image) return kLocationIconNone;
        texture = BuildTexture(name, image, nullptr);
        if (!texture || !texture->glId) return kLocationIconNone;
    }
    // Guards the divisions below.
    if (texture->texWidth <= 0 || texture->texHeight <= 0) return kLocationIconNone;
    const double S = LocationUnitsPerPixel(status._Level);
    const float w = static_cast<float>(texture->width), h = static_cast<float>(texture->height);
    // The image may fill only part of its texture: 24 pixels of a 32 pixel texture give u 0.75,
    // which leaves the padding out.
    const float u = w / static_cast<float>(texture->texWidth), v = h / static_cast<float>(texture->texHeight);
    // The corners are in pixels around the origin and are not scaled by S, so the icon keeps its
    // size at every level. The edge at +y takes texture row 0.
    const float vertices[12] = {-w / 2, -h / 2, 0, -w / 2, h / 2, 0, w / 2, h / 2, 0, w / 2, -h / 2, 0};
    const float coords[8] = {0, v, 0, 0, u, 0, u, v};
    glPushMatrix();
    glTranslatef(static_cast<float>((p.x - status._CenterPt.x) / S), static_cast<float>((p.y - status._CenterPt.y) / S),
                 0);
    // Headings run clockwise while glRotatef turns counter-clockwise, so 90 becomes 270. The map's
    // rotation is already on the matrix, so the icon turns with the map.
    if (heading) glRotatef(360.0f - p.direction, 0, 0, 1);
    _tamor_vi::QGLDrawTextureFan(texture->glId, vertices, coords, 4, 1.0f);
    glPopMatrix();
    return icon;
}

// ---------------------------------------------------------------- hit test

int CLocationLayer::GetNearlyObjID(CVBundle& out, _tamor_vi::CVPoint& mapPoint, unsigned long radius) {
    if (!m_bClickable || !IsShow()) return 0;
    // Tests the data on the screen, not a newer set still waiting in the ready buffer.
    CLocationData* drawn = GetData(CDataControl::kDrawn);
    if (!drawn) return 0;
    for (int i = 0; i < drawn->m_positions.GetSize(); ++i) {
        const tagLocationDrawParam& p = drawn->m_positions[i];
        const double d = std::hypot(static_cast<double>(p.x) - mapPoint.x, static_cast<double>(p.y) - mapPoint.y);
        // The radius is in map units and its edge counts as a hit. The first position within reach
        // wins, in list order, even if a later one is nearer.
        if (d > static_cast<double>(radius)) continue;
        CVBundle item;
        // The distance lets the control compare this hit with other layers'.
        item.SetInt(CVString("dis"), static_cast<int>(d));
        item.SetInt(CVString("ty"), kLocationHitType);
        item.SetString(CVString("tx"), p.name);
        CVString geo;
        _tamor_vi::CComplexPt(p.x, p.y).ToString(geo);
        item.SetString(CVString("geo"), geo);
        _tamor_vi::CVArray<CVBundle, CVBundle&> dataset;
        dataset.Add(item);
        // Written only on a hit; otherwise the caller's bundle is left untouched.
        out.SetBundleArray(CVString("dataset"), dataset);
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------- factory

int CreateLocationLayerInstance(const CVString& classId, void** out) {
    return CVNewComponent<CLocationLayer>::Create(classId, out);
}

}  // namespace _tamor_framework
