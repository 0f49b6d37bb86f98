// `tamor-navi gl-selftest OUT.png`: renders a frame through the headless GL
// view (a filled polygon, a wide line and a Chinese text texture) and saves
// it, then draws a picture with the software bitmaps and saves it beside it
// as OUT-gdi.png.
#include <GLES/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/Failure.h"
#include "platform/gl/GLContext.h"
#include "platform/text/Text.h"
#include "vi/com/gdi/GDI_Res.h"
#include "vi/com/gdi/GDI_Util.h"
#include "vi/com/gdi/VBitmap.h"
#include "vi/com/gdi/VClip.h"
#include "vi/com/gdi/VDC.h"
#include "vi/com/gdi/qgl/QGLView.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VMem.h"
#include "vi/vos/vsi/VOSPng.h"

namespace tamor_cli {

namespace {

using namespace _tamor_vi;

constexpr int kWidth = 480;
constexpr int kHeight = 320;

// Passes the byte count explicitly, so the conversion does not look for a terminator in the UTF-8
// data. RenderGL and RenderGdi both use it for the path they save to.
CVString PathString(const std::string& utf8) {
    CVString s;
    CVCMMap::Utf8ToString(s, reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
    return s;
}

// The suffix is swapped only when something stands before it and the case matches: "a.png" gives
// "a-gdi.png", while "a.PNG" gives "a.PNG-gdi.png" and a bare ".png" gives ".png-gdi.png". The
// result therefore differs from the input, and the second picture cannot overwrite the first.
std::string GdiPathFor(const std::string& out) {
    const std::string ext = ".png";
    if (out.size() > ext.size() && out.compare(out.size() - ext.size(), ext.size(), ext) == 0)
        return out.substr(0, out.size() - ext.size()) + "-gdi.png";
    return out + "-gdi.png";
}

struct Scene {
    std::vector<std::vector<GLfloat>> strips;  // x, y pairs per strip
    std::vector<GLfloat> line;                 // triangles of the wide line
    unsigned int texture = 0;
    // textW and textH measure the text box, texW and texH the whole texture that holds it.
    // DrawScene centres by the first pair and sizes its quad by the second.
    int textW = 0, textH = 0, texW = 0, texH = 0;
};

// Shared by RenderGL, which fills it, and DrawScene, which reads it. It is global because
// DrawScene ignores its callback argument and has no other way to reach the data.
Scene g_scene;

// A concave district outline with a courtyard cut out, as triangle strips.
bool BuildPolygon(Scene* scene) {
    // The outline turns inward at (-40, -20), so a plain triangle fan would not do and the
    // triangulation has to handle a concave shape.
    _VClipVertex_t outer[] = {{-200, -110}, {-40, -110}, {-40, -20}, {60, -20}, {60, 90}, {-200, 90}};
    _VClipVertex_t court[] = {{-150, -60}, {-90, -60}, {-90, 40}, {-150, 40}};
    _VClipContour_t contours[] = {{6, outer}, {4, court}};
    // Marks the second contour as a hole. Both contours are listed in the same turning direction,
    // so this flag, not the winding, tells the courtyard from the outline.
    int holes[] = {0, 1};
    _VClipPolygon_t poly{2, holes, contours};
    _VTriStripSet_t strips{0, nullptr};
    if (!VPolygonToTriStrips(&poly, &strips)) return false;
    for (int i = 0; i < strips.stripCount; ++i) {
        std::vector<GLfloat> s;
        for (int k = 0; k < strips.strips[i].vertexCount; ++k) {
            s.push_back(strips.strips[i].vertices[k].x);
            s.push_back(strips.strips[i].vertices[k].y);
        }
        scene->strips.push_back(s);
    }
    // Frees what the triangulation allocated. The vertices must have been copied into the scene by
    // now, because the scene is drawn long after this function returns.
    VFreeTriStrips(&strips);
    return true;
}

// A road as a wide line: one quad per segment and a square patch at each
// joint so that the turns have no gaps.
void BuildWideLine(Scene* scene) {
    // Neighbouring points must differ: a segment of length zero would divide by zero when its
    // normal is computed.
    const float pts[][2] = {{-220, 120}, {-60, 60}, {40, 110}, {120, -40}, {230, -100}};
    const float h = 7;
    const int n = sizeof pts / sizeof pts[0];
    auto tri = [scene](float ax, float ay, float bx, float by, float cx, float cy) {
        scene->line.insert(scene->line.end(), {ax, ay, bx, by, cx, cy});
    };
    for (int i = 0; i + 1 < n; ++i) {
        float dx = pts[i + 1][0] - pts[i][0], dy = pts[i + 1][1] - pts[i][1];
        float len = std::sqrt(dx * dx + dy * dy);
        // The segment's direction turned by 90 degrees and scaled to half the line width. The
        // first segment has dx 160 and dy -60, so len is about 170.9 and the offset about (2.5,
        // 6.6). Added to and subtracted from both ends, it gives a quad 14 units wide.
        float nx = -dy / len * h, ny = dx / len * h;
        float ax = pts[i][0] + nx, ay = pts[i][1] + ny, bx = pts[i][0] - nx, by = pts[i][1] - ny;
        float cx = pts[i + 1][0] + nx, cy = pts[i + 1][1] + ny, ex = pts[i + 1][0] - nx, ey = pts[i + 1][1] - ny;
        tri(ax, ay, bx, by, cx, cy);
        tri(bx, by, ex, ey, cx, cy);
        // Inner points alone get a patch, a square of 14 by 14 units; the two ends of the road
        // stay cut off straight. With five points that makes four quads and three patches, 42
        // vertices in all.
        if (i > 0) {
            float x = pts[i][0], y = pts[i][1];
            tri(x - h, y - h, x + h, y - h, x + h, y + h);
            tri(x - h, y - h, x + h, y + h, x - h, y + h);
        }
    }
}

// Runs inside QGLRenderFrame and needs its GL context. The pointers handed to GL refer to client
// memory read during glDrawArrays, so the local arrays have to live just until that call. The
// states it enables are disabled again at the end.
void DrawScene(void*) {
    glDisable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    glColor4f(0.55f, 0.78f, 0.52f, 1);
    for (const auto& s : g_scene.strips) {
        glVertexPointer(2, GL_FLOAT, 0, s.data());
        glDrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(s.size() / 2));
    }
    glColor4f(0.25f, 0.45f, 0.85f, 1);
    glVertexPointer(2, GL_FLOAT, 0, g_scene.line.data());
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(g_scene.line.size() / 2));

    // The label: the text box at the top left of its texture, centred on (60, -70).
    const float x0 = 60 - g_scene.textW / 2.0f, y0 = -70 + g_scene.textH / 2.0f;
    // x0 and y0 place the text box, but the quad spans the whole texture. With a 100 × 40 box in a
    // 128 × 64 texture, x0 is 10 and y0 is -50; the quad reaches x 138 and y -114, and the box
    // covers x 10 to 110, centred on 60.
    const float x1 = x0 + g_scene.texW, y1 = y0 - g_scene.texH;
    const GLfloat quad[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
    // Texture row 0 goes to y0, the upper edge, because y grows upwards here while the text box
    // starts at the top of the texture.
    const GLfloat uv[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, g_scene.texture);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // Full white leaves the texture's own colours unchanged; the colour set for the road would
    // otherwise still be current and could tint the label.
    glColor4f(1, 1, 1, 1);
    glVertexPointer(2, GL_FLOAT, 0, quad);
    glTexCoordPointer(2, GL_FLOAT, 0, uv);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

// Returns the command's exit code, 0 or 1. The context comes first because the later steps,
// creating the text texture among them, work on GL state.
int RenderGL(const std::string& out) {
    std::string error;
    auto ctx = tamor_platform::GLContext::CreateHeadless(kWidth, kHeight, &error);
    if (!ctx) {
        std::fprintf(stderr, "gl-selftest: no GL context: %s\n", error.c_str());
        return 1;
    }
    std::printf("GL: %s | %s\n", tamor_platform::GLContext::VersionString().c_str(),
                tamor_platform::GLContext::RendererString().c_str());
    QGLInit(ctx.get());
    QGLSetViewport(kWidth, kHeight);
    QGLSetCameraMatrix(0, 0, kWidth, kHeight, 0, 0, 1, 0);
    // BuildPolygon and BuildWideLine append to the scene, so they count on g_scene being empty,
    // which holds for one run per process.
    if (!BuildPolygon(&g_scene)) {
        std::fprintf(stderr, "gl-selftest: polygon triangulation failed\n");
        return 1;
    }
    BuildWideLine(&g_scene);
    // 天安门广场 \ 导航 Tamor: two lines, dark blue with a white outline.
    const unsigned short text[] = {0x5929, 0x5B89, 0x95E8, 0x5E7F, 0x573A, '\\', 0x5BFC, 0x822A, ' ',
                                   'T',    'a',    'm',    'o',    'r',    0};
    if (!QGLCreateTextTexture(&g_scene.texture, text, 22, 0, &g_scene.textW, &g_scene.textH, &g_scene.texW,
                              &g_scene.texH, 0xFF803010u, 0xFFFFFFFFu, 0, 2)) {
        std::fprintf(stderr, "gl-selftest: text texture failed\n");
        return 1;
    }
    QGLSetDrawCallback(DrawScene);
    QGLRenderFrame(ctx.get());
    // Taken out again as soon as the one frame is drawn, since the texture that DrawScene binds is
    // deleted a few lines below.
    QGLSetDrawCallback(nullptr);
    std::vector<uint8_t> px = ctx->ReadPixels();
    GLuint name = g_scene.texture;
    glDeleteTextures(1, &name);
    // Forgets earlier failures, so that FailureText in the message below speaks of the save and
    // not of something left from rendering.
    _tamor_vi::VClearLastFailure();
    // GL hands out pixel rows from the bottom of the picture, hence the bottom-up writer here;
    // RenderGdi, whose row 0 is the top, uses the other one. An empty read stops the test before
    // the save is tried.
    if (px.empty() || !VOSPngSaveRGBBottomUp(px.data(), kWidth, kHeight, 32, PathString(out))) {
        std::fprintf(stderr, "gl-selftest: could not save %s: %s\n", out.c_str(), FailureText().c_str());
        return 1;
    }
    std::printf("wrote %s (%dx%d; text box %dx%d in a %dx%d texture)\n", out.c_str(), kWidth, kHeight, g_scene.textW,
                g_scene.textH, g_scene.texW, g_scene.texH);
    return 0;
}

// Pixels outside the bitmap are dropped silently. Line relies on this, as its 3 × 3 pen may reach
// past an edge. The offset takes four bytes a pixel: with a stride of 1280, x 3 and y 2 give byte
// 2572.
void Plot(GDI_BITMAP* b, int x, int y, uint32_t c) {
    if (x < 0 || y < 0 || x >= b->width || y >= b->height) return;
    std::memcpy(b->bits + static_cast<size_t>(y) * b->stride + static_cast<size_t>(x) * 4, &c, 4);
}

// Bresenham, with a 3 × 3 pen.
void Line(GDI_BITMAP* b, _VPoint p, _VPoint q, uint32_t c) {
    // dy is kept negative so that one error term serves all directions. From (0, 0) to (3, 1), dx
    // is 3, dy is -1 and err starts at 2; the points drawn are (0, 0), (1, 0), (2, 1) and (3, 1).
    int dx = std::abs(q.x - p.x), dy = -std::abs(q.y - p.y), sx = p.x < q.x ? 1 : -1, sy = p.y < q.y ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i) Plot(b, p.x + i, p.y + j, c);
        // Tested after plotting, so the end point is drawn too and a line of length zero still
        // leaves one dot.
        if (p.x == q.x && p.y == q.y) break;
        int e2 = 2 * err;
        if (e2 >= dy) err += dy, p.x += sx;
        if (e2 <= dx) err += dx, p.y += sy;
    }
}

int RenderGdi(const std::string& out) {
    const int w = 320, h = 240;
    CVDC dc;
    if (!dc.CreateDC()) return 1;
    {
        CVBitmap screen;
        if (!screen.CreateBitmap(CVSize(w, h))) return 1;
        // SelectBitmap hands back the bitmap selected before, which has to be deleted here because
        // the context no longer refers to it.
        GDI_DeleteBitmap(dc.SelectBitmap(&screen));
    }  // the pixels now belong to the context
    // Borrowed from the context: valid while dc lives and keeps this bitmap selected. Drawing by
    // Plot and by the blits thus lands in the same pixels.
    GDI_BITMAP* canvas = dc.res->bitmap;
    // A soft gradient: the component in bits 16 to 23 rises from 200 to 239 down the picture, the
    // one in bits 8 to 15 from 215 to 244 across it.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            Plot(canvas, x, y, 0xFF000000u | (static_cast<uint32_t>(200 + y * 40 / h) << 16) |
                                   (static_cast<uint32_t>(215 + x * 30 / w) << 8) | 235u);

    // A checkered tile blitted to a negative origin: only its lower right part shows.
    GDI_BITMAP* tile = GDI_CreateBitmap32(96, 96, 0, nullptr);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x) Plot(tile, x, y, ((x / 12 + y / 12) % 2) ? 0xFF3A6EA5u : 0xFFF4C430u);
    GDI_RES* tileDC = GDI_CreateRes();
    GDI_DeleteBitmap(GDI_SelectBitmap(tileDC, tile));
    GDI_DeleteBitmap(tile);  // held by tileDC from here on
    // Of the 96 pixels each way, 36 fall off the left and top, so tile pixel (36, 36) lands at (0,
    // 0) and a 60 × 60 corner remains.
    GDI_BitBlt(dc.res, -36, -36, 96, 96, tileDC, 0, 0, SRCCOPY);
    GDI_DeleteRes(tileDC);

    // A route running off the picture, clipped to a frame inset by 20 pixels.
    _VPoint route[] = {{-60, 200}, {70, 150}, {150, 190}, {260, 60}, {400, 20}, {420, 260}};
    _VPoint* clipped = nullptr;
    // The frame runs from 20 to 299 across and from 20 to 219 down. The result array is allocated
    // by the call and released with VFREE below.
    const int n = GDI_ClipPolyline(20, 20, w - 21, h - 21, route, &clipped, 6);
    const _VPoint frame[] = {{20, 20}, {w - 21, 20}, {w - 21, h - 21}, {20, h - 21}, {20, 20}};
    for (int i = 0; i < 4; ++i) Line(canvas, frame[i], frame[i + 1], 0xFF707070u);
    // The clipped route comes as pairs of end points, with a (-1, -1) separator possible between
    // them. No real point can look like one, since the frame starts at 20. For a separator in slot
    // 2, i drops to 1 and the loop's step takes it to 3, the start of the next pair.
    for (int i = 0; i + 1 < n; i += 2) {
        if (clipped[i].x == -1 && clipped[i].y == -1) {
            --i;  // a separator takes one slot
            continue;
        }
        Line(canvas, clipped[i], clipped[i + 1], 0xFFD03030u);
    }
    VFREE(clipped);

    // A Chinese label drawn by the text stand-in and blended in through an
    // alpha plane.
    auto font = tamor_platform::Font::System(26);
    // Without a system font the label is left out and the picture is still saved, so a missing
    // font does not fail the test.
    if (font) {
        const int lw = 200, lh = 40;
        std::vector<uint8_t> rgba(static_cast<size_t>(lw) * lh * 4, 0);
        tamor_platform::TextCanvas tc(rgba.data(), lw, lh, lw * 4);
        tc.SetFillColor(0.1f, 0.2f, 0.5f, 1);
        tc.DrawText(u"软件位图 GDI", *font, 0, 4, lw, lh);
        std::vector<uint32_t> px(static_cast<size_t>(lw) * lh);
        std::vector<uint8_t> alpha(px.size());
        for (size_t i = 0; i < px.size(); ++i) {
            const uint8_t* p = &rgba[i * 4];
            alpha[i] = p[3];
            // Un-premultiply: the blit mixes by the alpha plane itself.
            auto un = [&](int c) { return p[3] ? static_cast<uint32_t>(std::min(255, p[c] * 255 / p[3])) : 0u; };
            // For alpha 128 a stored component of 64 becomes 64 * 255 / 128 = 127. Where alpha is
            // 0 the colour is taken as 0, which avoids the division, and the cap at 255 keeps a
            // component from spilling into its neighbour.
            px[i] = 0xFF000000u | (un(0) << 16) | (un(1) << 8) | un(2);
        }
        // px and alpha are declared in the enclosing block and so outlive the label, which is
        // deleted right after the blit.
        GDI_BITMAP* label = GDI_CreateBitmap(lw, lh, 32, px.data(), alpha.data());
        GDI_BitBltBitmap(dc.res, 100, 96, lw, lh, label, 0, 0, SRCCOPY);
        GDI_DeleteBitmap(label);
    }

    _tamor_vi::VClearLastFailure();
    if (!VOSPngSaveRGB(canvas->bits, w, h, 32, PathString(out))) {
        std::fprintf(stderr, "gl-selftest: could not save %s: %s\n", out.c_str(), FailureText().c_str());
        return 1;
    }
    std::printf("wrote %s (%dx%d; %d clipped route points)\n", out.c_str(), w, h, n);
    return 0;
}

OptionSpec GlSelftestSpec() {
    OptionSpec s("gl-selftest", "render a headless GL frame and a software bitmap to PNG files");
    s.Positional("OUT.png", {"OUT.png  the GL frame; the software picture goes beside it as OUT-gdi.png"});
    return s;
}

int RunGlSelftest(const Args& a) {
    const std::vector<std::string>& args = a.Positional();
    if (args.size() != 1) return UsageError(GlSelftestSpec(), args.empty() ? "no file named" : "one file only");
    // The GL picture comes first, and its failure ends the command with that exit code before the
    // software picture is started.
    int rc = RenderGL(args[0]);
    if (rc != 0) return rc;
    return RenderGdi(GdiPathFor(args[0]));
}

TamorCommand glSelftestCmd("gl-selftest", GlSelftestSpec, RunGlSelftest);

}  // namespace

}  // namespace tamor_cli
