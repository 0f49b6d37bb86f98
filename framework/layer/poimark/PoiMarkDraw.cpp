// The drawing side of the POI mark layer (GL thread).
#include <GLES/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "framework/layer/poimark/PoiMarkLayer.h"

#include "framework/layer/poimark/LabelGrid.h"
#include "vi/com/gdi/qgl/QGLTextrue.h"
#include "vi/com/gdi/qgl/QGLView.h"

namespace _tamor_framework {

using _tamor_vi::CVString;

namespace {

// The pixels around a road name's character kept free of direction marks.
constexpr float kNameMaskMargin = 2.0f;

// One textured quad, left/bottom/width/height in the current frame (y up),
// showing the texture rectangle u0..u1 by v0..v1 (v from the image's top).
void Quad(unsigned int texture, float left, float bottom, float width, float height, float u0, float u1, float v0,
          float v1, float alpha) {
    const float top = bottom + height, right = left + width;
    const float vertices[12] = {left, bottom, 0, right, bottom, 0, right, top, 0, left, top, 0};
    const float coords[8] = {u0, v1, u1, v1, u1, v0, u0, v0};
    _tamor_vi::QGLDrawTextureFan(texture, vertices, coords, 4, alpha);
}

// The whole image of an entry.
void EntryQuad(const tagTextureRecord* e, float left, float bottom, float width, float height, float alpha) {
    if (!e || e->texWidth <= 0 || e->texHeight <= 0) return;
    Quad(e->glId, left, bottom, width, height, 0, static_cast<float>(e->width) / e->texWidth, 0,
         static_cast<float>(e->height) / e->texHeight, alpha);
}

tagStyleIcon* IconStyleOf(IVStyleInterface* style, int styleId, int level, int styleFile) {
    if (!style) return nullptr;
    tagStyleRecord* r =
        style->GetStyle(styleId, static_cast<unsigned>(level), kStyleKindIcon, static_cast<unsigned>(styleFile));
    return r && (r->kind == kStyleKindIcon) ? static_cast<tagStyleIcon*>(r) : nullptr;
}

bool ScreenPoint(const CMapStatus& status, int x, int y, int* sx, int* sy) {
    const int cx = static_cast<int>(status._CenterPt.x), cy = static_cast<int>(status._CenterPt.y);
    return _tamor_vi::QGLWorldToScreen(x - cx, y - cy, 0, sx, sy) != 0;
}

// Pushes the frame of a label at a screen point (the scene frame moved
// there, y up) and answers the tilt scale at that point.
float PushLabelFrame(const CMapStatus& status, int sx, int sy) {
    const float W = static_cast<float>(status._WinRound.Width()), H = static_cast<float>(status._WinRound.Height());
    glPushMatrix();
    glTranslatef(static_cast<float>(sx) - W / 2, H / 2 - static_cast<float>(sy), 0);
    // Labels keep their size on the screen in a tilted view.
    return 1.0f;
}

}  // namespace

// A fifth more opaque each frame it is drawn.
void CPoiMarkLayer::FadeIn(LabelAlpha* alpha) {
    *alpha = std::min(1.0f, *alpha + 0.2f);
    if (*alpha < 1.0f) m_appearing.store(true);
}

tagTextureRecord* CPoiMarkLayer::EntryForDraw(const CVString& key, int styleId, int level, int kind,
                                              const CVString* text) {
    tagTextureRecord* e = GetTexture(key);
    if (!e) return nullptr;
    if (e->glId) return e;
    if (!m_pStyle) return nullptr;
    if (m_texturesBuilt >= kPoiTexturesPerFrame) {
        m_appearing.store(true);
        return nullptr;
    }
    tagStyleRecord* style =
        m_pStyle->GetStyle(styleId, static_cast<unsigned>(level), kind, static_cast<unsigned>(m_styleFileIndex));
    // A style gone since the build: the label is not drawn.
    if (!style || style->kind != kind) return nullptr;
    tagTextureRecord* built = BuildTexture(key, style, text);
    if (!built) return nullptr;
    ++m_texturesBuilt;
    return built;
}

int CPoiMarkLayer::Draw(CMapStatus& status, int pass) {
    // The road names this frame draws, for the base map's next frame: none
    // unless they are drawn below.
    CNameMask::Quads names;
    // A frame draws the point labels (pass 1) before the road labels (pass
    // 2), or both in pass 0: what appears is counted from its first pass.
    if (pass != 2) m_appearing.store(false);
    const auto publish = [&] {
        if (m_pNameMask && pass != 1) m_pNameMask->Publish(std::move(names));
    };
    if (!IsShow()) {
        publish();
        return 0;
    }
    int flag = 0;
    CPOIData* set = static_cast<CPOIData*>(m_dataControl.GetDrawData(&status, flag));
    if (!set) {
        publish();
        return flag;
    }
    // While zooming out, labels placed for another level are hidden; the
    // level is stored by every call, so the second pass of a frame that
    // zooms in past the set's level draws nothing.
    const bool draw = status._Level > m_lastLevel || PoiRoundLevel(status._Level) == set->m_level;
    m_lastLevel = status._Level;
    if (!draw) {
        publish();
        return flag;
    }

    m_texturesBuilt = 0;
    glRotatef(status._Overlooking, 1, 0, 0);
    glRotatef(status._Rotation, 0, 0, 1);
    if (pass == 0 || pass == 1) {
        _tamor_vi::QGLPushSceneMatrix();
        void* pos = set->m_points.GetStartPosition();
        while (pos) {
            CVString key;
            void* value = nullptr;
            set->m_points.GetNextAssoc(pos, key, value);
            if (value) DrawPointLabel(static_cast<tagPoiMarkDrawParam*>(value), status);
        }
        _tamor_vi::QGLPopSceneMatrix();
    }
    if (pass == 0 || pass == 2) {
        _tamor_vi::QGLPushSceneMatrix();
        void* pos = set->m_arcs.GetStartPosition();
        while (pos) {
            CVString key;
            void* value = nullptr;
            set->m_arcs.GetNextAssoc(pos, key, value);
            tagArcMarkDrawParam* r = static_cast<tagArcMarkDrawParam*>(value);
            if (r && !r->iconKey.IsEmpty()) DrawShield(r, status);
        }
        pos = set->m_arcs.GetStartPosition();
        while (pos) {
            CVString key;
            void* value = nullptr;
            set->m_arcs.GetNextAssoc(pos, key, value);
            tagArcMarkDrawParam* r = static_cast<tagArcMarkDrawParam*>(value);
            if (r && r->iconKey.IsEmpty()) DrawLineText(r, status, &names);
        }
        _tamor_vi::QGLPopSceneMatrix();
    }
    publish();
    return flag;
}

void CPoiMarkLayer::DrawTextQuad(const tagTextureRecord* text, float left, float bottom, float width, float height,
                                 float alpha) {
    // On whole pixels: half a pixel off, every stroke of the text is
    // sampled between two texels and spread thin over two pixels.
    EntryQuad(text, std::floor(left), std::floor(bottom), width, height, alpha);
}

void CPoiMarkLayer::DrawPointLabel(tagPoiMarkDrawParam* r, const CMapStatus& status) {
    tagStyleIcon* iconStyle = IconStyleOf(m_pStyle, r->styleId, r->level, m_styleFileIndex);
    // A stretchable icon frames the text; without a text it is drawn as it is.
    if (iconStyle && iconStyle->image.stretch && !r->textKey.IsEmpty()) {
        DrawStretchedPointLabel(r, iconStyle, status);
        return;
    }
    int sx = 0, sy = 0;
    if (!ScreenPoint(status, r->x, r->y, &sx, &sy) || !status._WinRound.PtInRect(sx, sy)) return;
    tagTextureRecord* icon = nullptr;
    tagTextureRecord* text = nullptr;
    if (!r->iconKey.IsEmpty() && !(icon = EntryForDraw(r->iconKey, r->styleId, r->level, kStyleKindIcon, nullptr)))
        return;
    if (!r->textKey.IsEmpty() && !(text = EntryForDraw(r->textKey, r->styleId, r->level, kStyleKindText, &r->text)))
        return;
    if (!icon && !text) return;

    FadeIn(&r->alpha);
    const float s = PushLabelFrame(status, sx, sy);
    if (icon) {
        const float iw = static_cast<float>(static_cast<int>(s * icon->width));
        const float ih = static_cast<float>(static_cast<int>(s * icon->height));
        EntryQuad(icon, -iw / 2, -ih / 2, iw, ih, r->alpha);
        if (text && r->direction <= POI_LABEL_CENTRED && r->direction >= 0) {
            const int b = std::max(icon->width, icon->height) / 2;
            const float sb = static_cast<float>(static_cast<int>(s * b));
            const float tw = static_cast<float>(static_cast<int>(s * text->width));
            const float th = static_cast<float>(static_cast<int>(s * text->height));
            float left = -tw / 2, bottom = -th / 2;
            switch (r->direction) {
                case POI_LABEL_BELOW:
                    bottom = -sb - th;
                    break;
                case POI_LABEL_RIGHT:
                    left = sb;
                    break;
                case POI_LABEL_ABOVE:
                    bottom = sb;
                    break;
                case POI_LABEL_LEFT:
                    left = -sb - tw;
                    break;
                default:
                    break;
            }
            DrawTextQuad(text, left, bottom, tw, th, r->alpha);
        }
    } else {
        const float tw = static_cast<float>(static_cast<int>(s * text->width));
        const float th = static_cast<float>(static_cast<int>(s * text->height));
        DrawTextQuad(text, -tw / 2, -th / 2, tw, th, r->alpha);
    }
    glPopMatrix();
}

// A shield's anchor on the screen and both its entries ready to draw.
bool CPoiMarkLayer::ShieldReady(tagArcMarkDrawParam* r, const CMapStatus& status, int* sx, int* sy,
                                tagTextureRecord** icon, tagTextureRecord** text) {
    if (!ScreenPoint(status, r->anchorX, r->anchorY, sx, sy) || !status._WinRound.PtInRect(*sx, *sy)) return false;
    if (r->iconKey.IsEmpty() || r->textKey.IsEmpty()) return false;
    const int level = PoiRoundLevel(r->level);
    *icon = EntryForDraw(r->iconKey, r->styleId, level, kStyleKindIcon, nullptr);
    if (!*icon) return false;
    *text = EntryForDraw(r->textKey, r->styleId, level, kStyleKindText, &r->text);
    return *text != nullptr;
}

void CPoiMarkLayer::DrawShield(tagArcMarkDrawParam* r, const CMapStatus& status) {
    tagStyleIcon* iconStyle = IconStyleOf(m_pStyle, r->styleId, PoiRoundLevel(r->level), m_styleFileIndex);
    if (iconStyle && iconStyle->image.stretch) {
        DrawStretchedShield(r, iconStyle, status);
        return;
    }
    int sx = 0, sy = 0;
    tagTextureRecord* icon = nullptr;
    tagTextureRecord* text = nullptr;
    if (!ShieldReady(r, status, &sx, &sy, &icon, &text)) return;
    FadeIn(&r->alpha);
    const float s = PushLabelFrame(status, sx, sy);
    const float iw = static_cast<float>(static_cast<int>(s * icon->width));
    const float ih = static_cast<float>(static_cast<int>(s * icon->height));
    EntryQuad(icon, -iw / 2, -ih / 2, iw, ih, r->alpha);
    const float tw = static_cast<float>(static_cast<int>(s * text->width));
    const float th = static_cast<float>(static_cast<int>(s * text->height));
    DrawTextQuad(text, -tw / 2, -th / 2, tw, th, r->alpha);
    glPopMatrix();
}

// Nine quads around the text: corners unstretched, edges stretched along
// the text, the centre covering the text's size; then the text on top.
void CPoiMarkLayer::DrawNineBox(const tagTextureRecord* icon, const tagImageRes& image, const tagTextureRecord* text,
                                float s, float alpha) {
    const float iw = static_cast<float>(icon->width), ih = static_cast<float>(icon->height);
    const float L = std::min<float>(image.stretchLeft, iw),
                R = std::min<float>(std::max<float>(image.stretchRight, L), iw);
    const float T = std::min<float>(image.stretchTop, ih),
                B = std::min<float>(std::max<float>(image.stretchBottom, T), ih);
    const float tw = static_cast<float>(static_cast<int>(s * text->width));
    const float th = static_cast<float>(static_cast<int>(s * text->height));
    // Columns and rows on the screen (x rightwards, y upwards from the top).
    const float cols[4] = {-tw / 2 - s * L, -tw / 2, tw / 2, tw / 2 + s * (iw - R)};
    const float rows[4] = {th / 2 + s * T, th / 2, -th / 2, -th / 2 - s * (ih - B)};
    const float tx = static_cast<float>(icon->texWidth), ty = static_cast<float>(icon->texHeight);
    if (tx <= 0 || ty <= 0) return;
    const float us[4] = {0, L / tx, R / tx, iw / tx};
    const float vs[4] = {0, T / ty, B / ty, ih / ty};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const float width = cols[col + 1] - cols[col], height = rows[row] - rows[row + 1];
            if (width <= 0 || height <= 0) continue;
            Quad(icon->glId, cols[col], rows[row + 1], width, height, us[col], us[col + 1], vs[row], vs[row + 1],
                 alpha);
        }
    }
    DrawTextQuad(text, -tw / 2, -th / 2, tw, th, alpha);
}

void CPoiMarkLayer::DrawStretchedPointLabel(tagPoiMarkDrawParam* r, tagStyleIcon* iconStyle, const CMapStatus& status) {
    int sx = 0, sy = 0;
    if (!ScreenPoint(status, r->x, r->y, &sx, &sy) || !status._WinRound.PtInRect(sx, sy)) return;
    tagTextureRecord* icon = nullptr;
    if (!r->iconKey.IsEmpty() && !(icon = EntryForDraw(r->iconKey, r->styleId, r->level, kStyleKindIcon, nullptr)))
        return;
    tagTextureRecord* text = EntryForDraw(r->textKey, r->styleId, r->level, kStyleKindText, &r->text);
    if (!text) return;
    FadeIn(&r->alpha);
    const float s = PushLabelFrame(status, sx, sy);
    if (icon) {
        DrawNineBox(icon, iconStyle->image, text, s, r->alpha);
    } else {
        const float tw = static_cast<float>(static_cast<int>(s * text->width));
        const float th = static_cast<float>(static_cast<int>(s * text->height));
        DrawTextQuad(text, -tw / 2, -th / 2, tw, th, r->alpha);
    }
    glPopMatrix();
}

void CPoiMarkLayer::DrawStretchedShield(tagArcMarkDrawParam* r, tagStyleIcon* iconStyle, const CMapStatus& status) {
    int sx = 0, sy = 0;
    tagTextureRecord* icon = nullptr;
    tagTextureRecord* text = nullptr;
    if (!ShieldReady(r, status, &sx, &sy, &icon, &text)) return;
    FadeIn(&r->alpha);
    const float s = PushLabelFrame(status, sx, sy);
    DrawNineBox(icon, iconStyle->image, text, s, r->alpha);
    glPopMatrix();
}

void CPoiMarkLayer::DrawLineText(tagArcMarkDrawParam* r, const CMapStatus& status, CNameMask::Quads* names) {
    const int n = r->glyphAnchors.GetSize();
    if (n <= 0 || r->glyphAngles.GetSize() != n) return;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    const _tamor_vi::_VPointF3& last = r->glyphAnchors[n - 1];
    if (!ScreenPoint(status, r->anchorX, r->anchorY, &x0, &y0)) return;
    if (!ScreenPoint(status, r->anchorX + static_cast<int>(last.x), r->anchorY + static_cast<int>(last.y), &x1, &y1))
        return;
    if (!status._WinRound.PtInRect(x0, y0) && !status._WinRound.PtInRect(x1, y1)) return;

    tagTextureRecord* text = GetTexture(r->textKey);
    if (!text) return;
    if (!text->glId) {
        if (!m_pStyle) return;
        if (m_texturesBuilt >= kPoiTexturesPerFrame) {
            m_appearing.store(true);
            return;
        }
        tagStyleRecord* style = m_pStyle->GetStyle(r->styleId, static_cast<unsigned>(PoiRoundLevel(r->level)),
                                                   kStyleKindText, static_cast<unsigned>(m_styleFileIndex));
        if (!style || style->kind != kStyleKindText) return;
        if (!BuildTexture(r->textKey, style, &r->text)) return;
        ++m_texturesBuilt;
        m_mutex.Lock();
        if (text->values.GetSize() == 0) {
            // One right edge per character.
            const int count = r->text.GetLength();
            short* edges =
                count > 0 ? static_cast<short*>(std::calloc(static_cast<size_t>(count), sizeof(short))) : nullptr;
            if (edges &&
                _tamor_vi::QGLMeasureText(r->text.GetBuffer(), static_cast<tagStyleText*>(style)->size, edges) &&
                text->values.SetSize(count)) {
                for (int i = 0; i < count; ++i) text->values[i] = static_cast<unsigned short>(edges[i]);
            } else {
                text->values.RemoveAll();
            }
            std::free(edges);
        }
        m_mutex.Unlock();
    }
    if (text->values.GetSize() != n) {
        m_mutex.Lock();
        text->values.RemoveAll();
        m_mutex.Unlock();
        return;
    }
    if (text->texWidth <= 0 || text->texHeight <= 0) return;

    // Each glyph upright on the screen where its anchor projects, turned
    // along the road there: under tilt a name keeps its size on the screen.
    std::vector<int> gx(static_cast<size_t>(n)), gy(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const _tamor_vi::_VPointF3& g = r->glyphAnchors[i];
        if (!ScreenPoint(status, r->anchorX + static_cast<int>(g.x), r->anchorY + static_cast<int>(g.y), &gx[i],
                         &gy[i]))
            return;
    }
    FadeIn(&r->alpha);
    const int dx = x1 - x0, dy = y1 - y0;
    const bool sideways = std::abs(dx) >= std::abs(dy);
    // Names read left to right on roads that run sideways, top to bottom
    // on roads that run up and down the screen.
    const bool reversed = sideways ? dx < 0 : dy < 0;
    const float readX = static_cast<float>(reversed ? -dx : dx), readY = static_cast<float>(reversed ? -dy : dy);
    const float W = static_cast<float>(status._WinRound.Width()), H = static_cast<float>(status._WinRound.Height());
    const float th = static_cast<float>(text->height);
    const float tv = th / text->texHeight;
    for (int i = 0; i < n; ++i) {
        const int at = reversed ? n - 1 - i : i;
        const float right = text->values[i];
        const float left = i > 0 ? static_cast<float>(text->values[i - 1]) : 0.0f;
        const float w = right - left;
        // The road's way at the glyph, between its neighbours, in reading
        // order.
        const int a = std::max(at - 1, 0), b = std::min(at + 1, n - 1);
        float ex = static_cast<float>(gx[b] - gx[a]), ey = static_cast<float>(gy[b] - gy[a]);
        if (a == b) ex = readX, ey = readY;
        if (ex * readX + ey * readY < 0) ex = -ex, ey = -ey;
        const float degrees = std::atan2(-ey, ex) * 180.0f / 3.1415927f;  // screen y runs down
        const float x = static_cast<float>(gx[at]) - W / 2, y = H / 2 - static_cast<float>(gy[at]);
        // The character and its halo keep the road's direction marks away.
        CNameMask::AddBox(names, x, y, w, th, degrees, kNameMaskMargin);
        glPushMatrix();
        glTranslatef(x, y, 0);
        glRotatef(degrees, 0, 0, 1);
        const float u0 = left / text->texWidth, u1 = right / text->texWidth;
        Quad(text->glId, -w / 2, -th / 2, w, th, u0, u1, 0, tv, r->alpha);
        glPopMatrix();
    }
}

}  // namespace _tamor_framework
