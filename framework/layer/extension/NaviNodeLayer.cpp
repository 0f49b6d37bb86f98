/*
 * Draws a route's markers and its guide lines, the lines in one fixed colour with an arrow head at
 * the end. Draw fetches the current data and a copy of the focus, turns the scene and, depending
 * on the pass, runs the lines, the markers or both. DrawGuideLines walks the draw keys batch by
 * batch and then has ArrowHead shape the tip from the last batch's end vertices. What was drawn is
 * counted in m_stats, which starts afresh with each Draw.
 */
#include "framework/layer/extension/NaviNodeLayer.h"

#include <GLES/gl.h>

#include <cmath>

#include "framework/component/VNewComponent.h"
#include "framework/mapcontrol/SharedTextures.h"

namespace _tamor_framework {

using _tamor_vi::CComplexPt;
using _tamor_vi::CVString;

namespace {

bool NodeIsLine(const CGeoElement3D& e) { return e.geo.GetType() == CComplexPt::TYPE_LINE; }
bool NodeIsPoint(const CGeoElement3D& e) { return e.geo.GetType() == CComplexPt::TYPE_POINT; }

// Differences under 1e-5 count as no direction, so rounding noise on a line along one axis cannot
// push the arrow head sideways.
float SignOf(float d) {
    if (std::fabs(d) < 1e-5f) return 0;
    return d > 0 ? 1.0f : -1.0f;
}

}  // namespace

void CNaviNodeLayer::ArrowHead(const _tamor_vi::_VPointF3& A, const _tamor_vi::_VPointF3& B,
                               const _tamor_vi::_VPointF3& C, const _tamor_vi::_VPointF3& D, float out[9]) {
    const float mx = (C.x + D.x) / 2, my = (C.y + D.y) / 2;
    const float sx = SignOf(mx - (A.x + B.x) / 2), sy = SignOf(my - (A.y + B.y) / 2);
    const float ax = D.x - C.x, ay = D.y - C.y;
    // Swapping the absolute parts of the end edge C-D gives a vector at right angles to it, and
    // the signs aim it along the line. With C (10, 2), D (10, -2) and A, B at x 0, the edge is (0,
    // -4), so bx is 2, by is 0 and the tip lies at x 13.
    const float bx = sx * std::fabs(ay) * 0.5f, by = sy * std::fabs(ax) * 0.5f;
    const float v[9] = {
        D.x + ax / 3 - bx, D.y + ay / 3 - by, 0, mx + sx * std::fabs(ay) * 0.75f, my + sy * std::fabs(ax) * 0.75f, 0,
        C.x - ax / 3 - bx, C.y - ay / 3 - by, 0};
    for (int i = 0; i < 9; ++i) out[i] = v[i];
}

int CNaviNodeLayer::Draw(CMapStatus& status, int pass) {
    m_stats = tagExtensionDrawStats();
    if (!IsShow()) return 0;
    int flag = 0;
    CExtensionData* data = static_cast<CExtensionData*>(m_dataControl.GetDrawData(&status, flag));
    if (!data) return flag;
    m_drawStatus = status;
    // The rotations stay on the current matrix, so the caller pushes and pops it around Draw.
    glRotatef(status._Overlooking, 1, 0, 0);
    glRotatef(status._Rotation, 0, 0, 1);
    // A copy: SetFocus may replace the focus on another thread.
    const CGeoElement3D focus = CopyFocus();
    if (pass == 0 || pass == 1) {
        DrawGuideLines(data, status, focus);
        if (focus.attr.in >= 0 && NodeIsLine(focus)) DrawFocusLine(focus, data, status);
        if (pass == 1) return flag;
    }
    if (pass == 0 || pass == 2) {
        for (int i = 0; i < data->m_dataset3D.elements.GetSize(); ++i) {
            CGeoElement3D& e = data->m_dataset3D.elements[i];
            if (NodeIsPoint(e)) DrawMarker(e, status, focus, 0, false);
        }
        // The focused marker is drawn after the loop so that it lies over the others.
        if (focus.attr.in >= 0 && NodeIsPoint(focus)) {
            CGeoElement3D f = focus;
            DrawMarker(f, status, focus, 1, false);
        }
    }
    return flag;
}

void CNaviNodeLayer::DrawGuideLines(CExtensionData* data, const CMapStatus& status, const CGeoElement3D& focus) {
    if (status._Level < kGuideLineMinLevel) return;
    // Geometry belongs to a whole level: 16.4 uses level 16, 16.5 needs level 17.
    if (data->m_level != static_cast<int>(std::lround(status._Level))) data->BuildGeometry(status);
    const int n = data->m_vertices.GetSize();
    if (n < 3 || data->m_batches.empty()) return;
    // The end of the last line fades into the arrow head.
    data->m_texCoords[2 * (n - 1) + 1] = 0.6f;
    data->m_texCoords[2 * (n - 2) + 1] = 0.6f;

    BeginLines();
    // DrawKey and BindBatch share this batch number; -1 means no batch matrix has been pushed,
    // which decides the glPopMatrix at the end.
    int bound = -1;
    float alpha = 1.0f;
    const bool focusLine = focus.attr.in >= 0 && NodeIsLine(focus);
    for (int k = 0; k < data->m_drawKeys.GetSize(); ++k) {
        const tagDrawKey& key = data->m_drawKeys[k];
        // Textured keys are not this layer's to draw.
        if (!key.textureName.IsEmpty()) continue;
        // Draw hands the focused line to DrawFocusLine, so it is left out here.
        if (focusLine && focus.attr.in == CExtensionData::KeyLine(key)) continue;
        glColor4f(kGuideLineColour[0], kGuideLineColour[1], kGuideLineColour[2], key.alpha);
        // The arrow head takes the alpha of the last key drawn, or stays opaque if none was.
        if (DrawKey(data, key, status, &bound)) alpha = key.alpha;
    }
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);

    // The arrow head from the last four vertices, in the last batch's frame,
    // always in the guide lines' green.
    const int last = static_cast<int>(data->m_batches.size()) - 1;
    const tagExtensionBatch& b = data->m_batches[static_cast<std::size_t>(last)];
    // The arrow needs two vertex pairs from this batch; with 6 vertices they are numbers 2 to 5
    // counted from firstVertex.
    if (b.vertexCount >= 5) {
        BindBatch(data, last, status, &bound);
        const _tamor_vi::_VPointF3* v = &data->m_vertices[b.firstVertex + b.vertexCount - 4];
        float arrow[9];
        ArrowHead(v[0], v[1], v[2], v[3], arrow);
        static const unsigned short kOrder[3] = {1, 0, 2};
        glVertexPointer(3, GL_FLOAT, 0, arrow);
        glColor4f(kGuideLineColour[0], kGuideLineColour[1], kGuideLineColour[2], alpha);
        glDrawElements(GL_TRIANGLE_FAN, 3, GL_UNSIGNED_SHORT, kOrder);
        m_stats.arrowDrawn = 1;
        m_stats.arrowColour[0] = kGuideLineColour[0];
        m_stats.arrowColour[1] = kGuideLineColour[1];
        m_stats.arrowColour[2] = kGuideLineColour[2];
        m_stats.arrowColour[3] = alpha;
    }
    if (bound >= 0) glPopMatrix();
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_BLEND);
    glColor4f(1, 1, 1, 1);
}

int CreateNaviNodeLayerInstance(const CVString& classId, void** out) {
    return CVNewComponent<CNaviNodeLayer>::Create(classId, out);
}

}  // namespace _tamor_framework
