/*
 * Draws compass images at fixed window positions over the moving map. UpdateData empties the ready
 * set and refills it from the application's callback under the data control's mutex, then the swap
 * announces it. Draw asks the data control for the set to show, and the hit test reads the drawn
 * set with the last kept status. Opacity depends on two flags, one per image kind, which remember
 * between frames whether a fade has begun.
 */
#include "framework/layer/compass/CompassLayer.h"

#include <GLES/gl.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "framework/component/VNewComponent.h"
#include "vi/com/gdi/qgl/QGLTextrue.h"
#include "vi/com/gdi/qgl/QGLView.h"
#include "vi/vos/vsi/VMem.h"

namespace _tamor_framework {

using _tamor_vi::CVBundle;
using _tamor_vi::CVString;

namespace {

// The fade starts this long before the map came back, so the compass fades
// from 0.8 over the remaining 800 ms.
constexpr uint32_t kFadeLeadMs = 200;
constexpr uint32_t kFadeMs = 1000;

bool NorthUpAndFlat(const CMapStatus& s) {
    return std::fabs(s._Rotation) <= 1e-6f && std::fabs(s._Overlooking) <= 1e-6f;
}

}  // namespace

CCompassLayer::CCompassLayer()
    : CLayerComponent(kCompassLayerClassId),
      m_set0(this),
      m_set1(this),
      m_set2(this),
      m_callBack(nullptr),
      m_callBackWord(0),
      m_needleFading(0),
      m_backgroundFading(0),
      m_imagesDrawn(0) {
    m_dataControl.SetData(&m_set0, &m_set1, nullptr);
}

// The data control is inherited and outlives the sets, which are members here, so its pointers to
// them are removed before they are destroyed.
CCompassLayer::~CCompassLayer() {
    m_set0.Clear();
    m_set1.Clear();
    m_set2.Clear();
    m_dataControl.SetData(nullptr, nullptr, nullptr);
}

CCompassData* CCompassLayer::GetSet(int slot) const { return static_cast<CCompassData*>(m_dataControl.GetData(slot)); }

void CCompassLayer::SetDataCallBackFunc(VLayerDataCallBack callback) {
    if (callback) m_callBack = callback;
}

void CCompassLayer::ClearData() {
    m_set0.Clear();
    m_set1.Clear();
    m_set2.Clear();
}

// ---------------------------------------------------------------- update

int CCompassLayer::UpdateData(CMapStatus& status) {
    // For its effect on the pending update and the kept status.
    CheckUpdate(status);
    if (GetPendingUpdate() == 0 || !m_callBack) return 0;
    _tamor_vi::CVMutex& mutex = m_dataControl.GetMutex();
    mutex.Lock();
    bool built = false;
    if (CCompassData* ready = GetSet(CDataControl::kReady)) {
        // The set is emptied before the callback is asked, so an answer of 0 leaves it empty and
        // unannounced while the drawn set stays. The pending update is reset either way, so the
        // callback is not asked again until another update is due.
        ready->Clear();
        m_dataControl.ClearNewFlag();
        CVBundle bundle;
        if (m_callBack(bundle, reinterpret_cast<unsigned long>(this), m_callBackWord)) {
            ready->BuildFromBundle(bundle);
            built = true;
        }
        SetPendingUpdate(0);
    }
    mutex.Unlock();
    // With no fill object the swap only announces the ready set (and takes
    // the lock itself to do so).
    if (built) m_dataControl.SwapBuffer();
    return 1;
}

// ---------------------------------------------------------------- drawing

int CCompassLayer::Draw(CMapStatus& status, int pass) {
    (void)pass;
    m_imagesDrawn = 0;
    if (!IsShow()) return 0;
    int flag = 0;
    CCompassData* set = static_cast<CCompassData*>(m_dataControl.GetDrawData(&status, flag));
    if (!set) return flag;
    for (int i = 0; i < set->m_records.GetSize(); ++i) {
        tagCompassDrawParam& r = set->m_records[i];
        if (r.kind == kCompassNeedle)
            DrawNeedle(r, status);
        else if (r.kind == kCompassBackground)
            DrawBackground(r, status);
    }
    return m_dataControl.HasNewData();
}

// Turning or tilting the map resets the flag, and the first level frame afterwards starts the
// clock. If that frame comes at tick 100010, fadeStart is 99810 and alpha 0.8; 400 ms later d is
// 600 and alpha 0.4; after 800 ms it is 0.
void CCompassLayer::Fade(tagCompassDrawParam& r, const CMapStatus& status, int& flag) {
    if (!NorthUpAndFlat(status)) {
        flag = 0;
        r.alpha = 1;
        return;
    }
    const uint32_t now = _tamor_vi::VGetTickCount();
    if (flag == 0) {
        flag = 1;
        r.fadeStart = now - kFadeLeadMs;
    }
    if (r.alpha != 0) {
        // Unsigned subtraction stays right when the tick count wraps: at tick 50 fadeStart becomes
        // 4294967146, and d is still 200.
        const uint32_t d = now - r.fadeStart;
        r.alpha = d <= kFadeMs ? std::max(0.0f, 1.0f - static_cast<float>(d) / kFadeMs) : 0.0f;
    }
}

// Fade leaves an alpha of 0 alone, so a background that has faded out, or a new record's, stays
// hidden until the map is turned or tilted.
void CCompassLayer::DrawBackground(tagCompassDrawParam& r, const CMapStatus& status) {
    // Faded out on a north-up map: not drawn at all.
    if (NorthUpAndFlat(status) && r.alpha == 0) return;
    Fade(r, status, m_backgroundFading);
    DrawImage(r, status, false);
}

// Unlike the background, the needle is still submitted at alpha 0 and counted in m_imagesDrawn.
void CCompassLayer::DrawNeedle(tagCompassDrawParam& r, const CMapStatus& status) {
    // Timed from its fade start in every frame.
    r.alpha = 1;
    Fade(r, status, m_needleFading);
    DrawImage(r, status, true);
}

void CCompassLayer::DrawImage(tagCompassDrawParam& r, const CMapStatus& status, bool turn) {
    if (r.textureKey.IsEmpty()) return;
    tagTextureRecord* texture = GetTexture(r.textureKey);
    if (!texture) return;
    if (!texture->glId) {
        tagStyleIcon* image = m_pStyle ? m_pStyle->GetPointImage(r.pointImage) : nullptr;
        if (!image) return;
        texture = BuildTexture(r.textureKey, image, nullptr);
        if (!texture || !texture->glId) return;
    }
    if (texture->texWidth <= 0 || texture->texHeight <= 0) return;
    const float W = static_cast<float>(status._WinRound.Width()), H = static_cast<float>(status._WinRound.Height());
    const float w = static_cast<float>(texture->width), h = static_cast<float>(texture->height);
    // The image may fill only part of its texture, so the coordinates stop at its edge: 40 pixels
    // in a 64-pixel texture give 0.625.
    const float u = w / static_cast<float>(texture->texWidth), v = h / static_cast<float>(texture->texHeight);
    const float vertices[12] = {-w / 2, -h / 2, 0, -w / 2, h / 2, 0, w / 2, h / 2, 0, w / 2, -h / 2, 0};
    const float coords[8] = {0, v, 0, 0, u, 0, u, v};
    // Window pixels become distances from the window's centre with y up: in a 256 by 256 window
    // without offset, (100, 120) moves to (-28, 8).
    glPushMatrix();
    // The control has moved the frame by the offset already: taken back, so
    // the compass stays where the window pixels say.
    glTranslatef(static_cast<float>(r.x) - W / 2 - static_cast<float>(status._ptOffset.x),
                 H / 2 - static_cast<float>(r.y) - static_cast<float>(status._ptOffset.y), 0);
    if (turn) {
        // OpenGL applies the later rotation to the vertices first, so the needle turns in its own
        // plane and is then tilted.
        glRotatef(status._Overlooking, 1, 0, 0);
        glRotatef(status._Rotation, 0, 0, 1);
    }
    _tamor_vi::QGLDrawTextureFan(texture->glId, vertices, coords, 4, r.alpha);
    glPopMatrix();
    ++m_imagesDrawn;
}

// ---------------------------------------------------------------- hit test

int CCompassLayer::GetNearlyObjID(CVBundle& out, _tamor_vi::CVPoint& mapPoint, unsigned long radius) {
    (void)radius;
    if (!m_bClickable || !IsShow()) return 0;
    CCompassData* set = GetSet(CDataControl::kDrawn);
    if (!set) return 0;
    const CMapStatus last = LastStatus();
    const double dx = static_cast<double>(mapPoint.x) - last._CenterPt.x;
    const double dy = static_cast<double>(mapPoint.y) - last._CenterPt.y;
    // The differences are taken in double so they cannot overflow an int, and this test keeps the
    // casts below in range; its negated form also rejects NaN.
    if (!(dx > INT_MIN && dx < INT_MAX && dy > INT_MIN && dy < INT_MAX)) return 0;
    int sx = 0, sy = 0;
    if (!_tamor_vi::QGLWorldToScreen(static_cast<int>(dx), static_cast<int>(dy), 0, &sx, &sy)) return 0;
    if (!last._WinRound.PtInRect(sx, sy)) return 0;
    for (int i = 0; i < set->m_records.GetSize(); ++i) {
        const tagCompassDrawParam& r = set->m_records[i];
        // The box is a square on the longer side, whatever the needle's turn: a 10 by 60 image at
        // x 100 gives d 30 and accepts 70 to 129.
        const int d = std::max(r.width, r.height) / 2;
        if (sx < r.x - d || sx >= r.x + d || sy < r.y - d || sy >= r.y + d) continue;
        // Cleared only on a hit, so a miss leaves the caller's bundle as it was.
        out.Clear();
        CVBundle item;
        item.SetInt(CVString("dis"), 0);
        item.SetInt(CVString("ty"), kCompassHitType);
        item.SetString(CVString("tx"), CVString("Compass"));
        _tamor_vi::CVArray<CVBundle, CVBundle&> dataset;
        dataset.Add(item);
        out.SetBundleArray(CVString("dataset"), dataset);
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------- factory

int CreateCompassLayerInstance(const CVString& classId, void** out) {
    return CVNewComponent<CCompassLayer>::Create(classId, out);
}

}  // namespace _tamor_framework
