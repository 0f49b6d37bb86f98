/*
 * Draws the tree of windows and views through OpenGL ES 1.x, turning each view's painted content
 * into a cached texture and composing the textures as premultiplied quads. A frame runs in a fixed
 * order: lay out, hash the scene, drop textures of dead views, let GL content views paint into
 * their own framebuffers, then walk the tree with the matrix stack, the inherited alpha and a
 * scissor box. The hash stored for the frame is what SceneChanged later compares against, so that
 * an unchanged scene need not be drawn again. The frame's scale, bars and direction are shared
 * state that must be set before any drawing or clipping. The GL context has to be current for
 * drawing and for releasing textures.
 */
#include "platform/ui/Renderer.h"

#include <EGL/egl.h>
#include <GLES/gl.h>
#include <GLES/glext.h>

#include <algorithm>
#include <cmath>

#include "platform/ui/Window.h"

namespace tamor_platform {

namespace {

// The framebuffer-object extension, looked up from EGL (the ES 1.1 library
// does not export its entry points).
struct FboApi {
    PFNGLGENFRAMEBUFFERSOESPROC genFramebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSOESPROC deleteFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFEROESPROC bindFramebuffer = nullptr;
    PFNGLGENRENDERBUFFERSOESPROC genRenderbuffers = nullptr;
    PFNGLDELETERENDERBUFFERSOESPROC deleteRenderbuffers = nullptr;
    PFNGLBINDRENDERBUFFEROESPROC bindRenderbuffer = nullptr;
    PFNGLRENDERBUFFERSTORAGEOESPROC renderbufferStorage = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DOESPROC framebufferTexture2D = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFEROESPROC framebufferRenderbuffer = nullptr;
    // True only when all nine entry points were found. Callers test it before calling through any
    // of the pointers.
    bool ok = false;
};

// The lookup runs once, on the first call, and its result is kept for the life of the process,
// failures included.
const FboApi& Fbo() {
    static FboApi api = [] {
        FboApi a;
        a.genFramebuffers = reinterpret_cast<PFNGLGENFRAMEBUFFERSOESPROC>(eglGetProcAddress("glGenFramebuffersOES"));
        a.deleteFramebuffers =
            reinterpret_cast<PFNGLDELETEFRAMEBUFFERSOESPROC>(eglGetProcAddress("glDeleteFramebuffersOES"));
        a.bindFramebuffer = reinterpret_cast<PFNGLBINDFRAMEBUFFEROESPROC>(eglGetProcAddress("glBindFramebufferOES"));
        a.genRenderbuffers = reinterpret_cast<PFNGLGENRENDERBUFFERSOESPROC>(eglGetProcAddress("glGenRenderbuffersOES"));
        a.deleteRenderbuffers =
            reinterpret_cast<PFNGLDELETERENDERBUFFERSOESPROC>(eglGetProcAddress("glDeleteRenderbuffersOES"));
        a.bindRenderbuffer = reinterpret_cast<PFNGLBINDRENDERBUFFEROESPROC>(eglGetProcAddress("glBindRenderbufferOES"));
        a.renderbufferStorage =
            reinterpret_cast<PFNGLRENDERBUFFERSTORAGEOESPROC>(eglGetProcAddress("glRenderbufferStorageOES"));
        a.framebufferTexture2D =
            reinterpret_cast<PFNGLFRAMEBUFFERTEXTURE2DOESPROC>(eglGetProcAddress("glFramebufferTexture2DOES"));
        a.framebufferRenderbuffer =
            reinterpret_cast<PFNGLFRAMEBUFFERRENDERBUFFEROESPROC>(eglGetProcAddress("glFramebufferRenderbufferOES"));
        a.ok = a.genFramebuffers && a.deleteFramebuffers && a.bindFramebuffer && a.genRenderbuffers &&
               a.deleteRenderbuffers && a.bindRenderbuffer && a.renderbufferStorage && a.framebufferTexture2D &&
               a.framebufferRenderbuffer;
        return a;
    }();
    return api;
}

// Smallest power of two not below v: 300 gives 512, 256 stays 256, and zero or less gives 1.
// Texture storage is sized with it, so texture coordinates must be scaled by used size over
// allocated size.
int Pow2(int v) {
    int p = 1;
    while (p < v) p <<= 1;
    return p;
}

// The corners go top left, top right, bottom left, bottom right, the order a four-vertex strip
// needs to cover the rectangle. The arrays may live on the stack because glDrawArrays reads them
// before it returns, and the client states are switched off again so that no pointer to them stays
// in use.
void Quad(const Rect& r, float u0, float v0, float u1, float v1, bool textured) {
    const GLfloat xy[] = {(GLfloat)r.x(), (GLfloat)r.y(),    (GLfloat)r.maxX(), (GLfloat)r.y(),
                          (GLfloat)r.x(), (GLfloat)r.maxY(), (GLfloat)r.maxX(), (GLfloat)r.maxY()};
    const GLfloat uv[] = {u0, v0, u1, v0, u0, v1, u1, v1};
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, xy);
    if (textured) {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 0, uv);
    }
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    if (textured) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// The local map of a view (bounds points to superview points) as a GL matrix.
void MultLocal(const View* v) {
    const View::Presentation& p = v->presentation();
    const Point c{v->center().x + p.offset.x, v->center().y + p.offset.y};
    const Point anchor = v->AnchorInBounds();
    const Transform& t = v->transform();
    // GL applies these steps to a point in reverse: move the anchor to the origin, scale, tilt,
    // transform, then place at the centre. With anchor (50, 20), centre (100, 100), an identity
    // transform and scale 2, bounds point (0, 0) becomes (-50, -20), then (-100, -40), then (0,
    // 60).
    glTranslatef((GLfloat)c.x, (GLfloat)c.y, 0);
    // Column-major, as GL expects: x' = a*x + c*y + tx and y' = b*x + d*y + ty.
    const GLfloat m[16] = {(GLfloat)t.a,  (GLfloat)t.b,  0, 0, (GLfloat)t.c, (GLfloat)t.d, 0, 0, 0, 0, 1, 0,
                           (GLfloat)t.tx, (GLfloat)t.ty, 0, 1};
    glMultMatrixf(m);
    if (t.rotationX != 0) glRotatef((GLfloat)(t.rotationX * 180 / M_PI), 1, 0, 0);
    if (p.scaleX != 1 || p.scaleY != 1) glScalef((GLfloat)p.scaleX, (GLfloat)p.scaleY, 1);
    glTranslatef((GLfloat)(-anchor.x), (GLfloat)(-anchor.y), 0);
}

// Whether the view is drawn where its frame says: no presentation offset or
// scale under way and a transform of quarter turns at most, so that its box
// in screen points is exact.
bool AtRest(const View* v) {
    const View::Presentation& p = v->presentation();
    const Transform& t = v->transform();
    return p.offset.x == 0 && p.offset.y == 0 && p.scaleX == 1 && p.scaleY == 1 && t.rotationX == 0 &&
           ((t.b == 0 && t.c == 0) || (t.a == 0 && t.d == 0));
}

}  // namespace

// A zero name means the object was never made and is skipped. Framebuffers and depth buffers can
// only have been made through the extension, so without it there is nothing to delete.
void ReleaseGLObjects(unsigned texture, unsigned framebuffer, unsigned depth) {
    if (texture) glDeleteTextures(1, &texture);
    if (framebuffer && Fbo().ok) Fbo().deleteFramebuffers(1, &framebuffer);
    if (depth && Fbo().ok) Fbo().deleteRenderbuffers(1, &depth);
}

Renderer::Renderer() = default;

Renderer::~Renderer() {
    for (auto& [v, e] : cache_)
        if (e.texture) glDeleteTextures(1, &e.texture);
}

// The cache holds views weakly and so does not keep them alive; their textures are freed here, at
// the next frame after they die. erase returns the following entry, which keeps the loop valid.
void Renderer::Sweep() {
    for (auto it = cache_.begin(); it != cache_.end();) {
        if (it->second.view.expired()) {
            if (it->second.texture) glDeleteTextures(1, &it->second.texture);
            it = cache_.erase(it);
        } else {
            ++it;
        }
    }
}

Renderer::Entry* Renderer::ContentTexture(View* v) {
    // Rounded up so that a fractional edge still gets a pixel: 10.3 points at scale 2 is 20.6, so
    // 21 pixels. At least 1 keeps the canvas and texture from being empty.
    const int w = std::max(1, static_cast<int>(std::ceil(v->bounds().width() * scale_)));
    const int h = std::max(1, static_cast<int>(std::ceil(v->bounds().height() * scale_)));
    auto it = cache_.find(v);
    if (it != cache_.end() && it->second.view.lock().get() != v) {
        // A new view at the address of a dead one.
        if (it->second.texture) glDeleteTextures(1, &it->second.texture);
        cache_.erase(it);
        it = cache_.end();
    }
    Entry& e = cache_[v];
    // The view repaints only if its content version or pixel size changed. Moving, fading or
    // transforming it reuses the texture.
    if (e.texture && e.version == v->contentVersion() && e.width == w && e.height == h) return &e;
    // The weak pointer is what tells this view from a later one at the same address, so the view
    // must be owned by a shared_ptr.
    e.view = v->weak_from_this();
    Canvas canvas(w, h, scale_);
    v->Draw(canvas);
    if (!e.texture) glGenTextures(1, &e.texture);
    glBindTexture(GL_TEXTURE_2D, e.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Storage is reallocated only when the rounded size changes. Growing from 300 to 310 pixels
    // stays within 512, and the upload below just overwrites the used corner.
    if (e.texWidth != Pow2(w) || e.texHeight != Pow2(h)) {
        e.texWidth = Pow2(w);
        e.texHeight = Pow2(h);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, e.texWidth, e.texHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, canvas.pixels().data());
    e.width = w;
    e.height = h;
    // Read after Draw, so a version change made while painting does not by itself cause another
    // repaint.
    e.version = v->contentVersion();
    return &e;
}

// Runs each visible GL view's callback into a texture that DrawView later shows. It changes the
// bound framebuffer, viewport and scissor state, so it must finish before the main pass sets its
// own.
void Renderer::DrawGLContent(View* v) {
    if (v->hidden()) return;
    if (auto* gv = dynamic_cast<GLContentView*>(v)) {
        const int w = std::max(1, static_cast<int>(std::ceil(gv->bounds().width() * scale_)));
        const int h = std::max(1, static_cast<int>(std::ceil(gv->bounds().height() * scale_)));
        const FboApi& f = Fbo();
        if (gv->drawCallback() && f.ok) {
            if (!gv->framebuffer) {
                f.genFramebuffers(1, &gv->framebuffer);
                f.genRenderbuffers(1, &gv->depth);
                glGenTextures(1, &gv->texture);
            }
            // Here texWidth and texHeight hold the used size, not the allocated one as in a cache
            // entry. DrawView therefore applies Pow2 to them again.
            if (gv->texWidth != w || gv->texHeight != h) {
                glBindTexture(GL_TEXTURE_2D, gv->texture);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, Pow2(w), Pow2(h), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
                f.bindRenderbuffer(GL_RENDERBUFFER_OES, gv->depth);
                f.renderbufferStorage(GL_RENDERBUFFER_OES, GL_DEPTH_COMPONENT16_OES, Pow2(w), Pow2(h));
                f.bindFramebuffer(GL_FRAMEBUFFER_OES, gv->framebuffer);
                f.framebufferTexture2D(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, gv->texture, 0);
                f.framebufferRenderbuffer(GL_FRAMEBUFFER_OES, GL_DEPTH_ATTACHMENT_OES, GL_RENDERBUFFER_OES, gv->depth);
                gv->texWidth = w;
                gv->texHeight = h;
            }
            f.bindFramebuffer(GL_FRAMEBUFFER_OES, gv->framebuffer);
            glViewport(0, 0, w, h);
            glMatrixMode(GL_PROJECTION);
            // Both matrices are saved because the callback may load its own. It must leave each
            // stack at the depth it found.
            glPushMatrix();
            glMatrixMode(GL_MODELVIEW);
            glPushMatrix();
            // The scissor test applies to whichever framebuffer is bound, so a leftover box would
            // cut the callback's picture.
            glDisable(GL_SCISSOR_TEST);
            gv->drawCallback()(w, h);
            glMatrixMode(GL_PROJECTION);
            glPopMatrix();
            glMatrixMode(GL_MODELVIEW);
            glPopMatrix();
            f.bindFramebuffer(GL_FRAMEBUFFER_OES, 0);
        }
    }
    for (auto& s : v->subviews()) DrawGLContent(s.get());
}

void Renderer::DrawView(View* v, float alpha, const Rect& scissor, bool atRest) {
    if (v->hidden()) return;
    // One moving ancestor makes the whole subtree count as moving, since its boxes on screen are
    // then no longer exact.
    atRest = atRest && AtRest(v);
    alpha *= v->alpha() * v->presentation().alpha;
    // Alpha multiplies down the tree, so a faded-out view hides its subviews too. Returning before
    // the push leaves the matrix stack balanced.
    if (alpha <= 0.001f) return;
    glPushMatrix();
    MultLocal(v);
    Rect clip = scissor;
    if (v->clipsToBounds()) {
        // The clip is kept in screen points and only ever shrinks on the way down. An empty result
        // skips the subtree, but the matrix pushed above still has to be popped.
        const Rect box = v->ConvertRectTo(v->bounds(), nullptr);
        clip = clip.Intersect(box);
        if (clip.Empty()) {
            glPopMatrix();
            return;
        }
        SetScissor(clip);
    }
    const Rect& b = v->bounds();
    const Color c = v->backgroundColor();
    if (c.a > 0) {
        // Premultiplied for the blend function: red at 0.5 under an alpha of 0.5 gives a = 0.25
        // and the colour (0.25, 0, 0, 0.25).
        const float a = c.a * alpha;
        glDisable(GL_TEXTURE_2D);
        glColor4f(c.r * a, c.g * a, c.b * a, a);
        Quad(b, 0, 0, 0, 0, false);
    }
    if (auto* gv = dynamic_cast<GLContentView*>(v); gv && gv->texture && gv->texWidth) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, gv->texture);
        // All four channels carry alpha because the texels are premultiplied. In the quad below, a
        // used height of 300 in a 512 texture puts v = 300/512 at the top edge and 0 at the
        // bottom.
        glColor4f(alpha, alpha, alpha, alpha);
        // The framebuffer's first row is the picture's bottom.
        Quad(b, 0, (float)gv->texHeight / Pow2(gv->texHeight), (float)gv->texWidth / Pow2(gv->texWidth), 0, true);
        glDisable(GL_TEXTURE_2D);
    } else if (v->HasContent() && !b.Empty() && !(atRest && clip.Intersect(v->ConvertRectTo(b, nullptr)).Empty())) {
        // Content wholly outside the clip (a scroll view's page out of
        // sight, a view off the screen) takes no texture: on a large
        // display a full-screen picture's texture is over 100 MB. Views
        // moving or turning are drawn as before.
        Entry* e = ContentTexture(v);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, e->texture);
        glColor4f(alpha, alpha, alpha, alpha);
        // The quad takes its size from the texture's pixels, not the bounds, so texels and pixels
        // match one to one. A 10.3 point width at scale 2 draws as 21 / 2 = 10.5 points with u
        // running to 21/32.
        Quad(Rect(b.x(), b.y(), e->width / scale_, e->height / scale_), 0, 0, (float)e->width / e->texWidth,
             (float)e->height / e->texHeight, true);
        glDisable(GL_TEXTURE_2D);
    }
    // Subviews are walked from a separate list, in order, each painting over the one before
    // because the depth test is off.
    auto subs = v->subviews();
    for (auto& s : subs) DrawView(s.get(), alpha, clip, atRest);
    if (v->clipsToBounds()) {
        // Puts the parent's box back, or the siblings drawn next would be cut by this view's clip.
        SetScissor(scissor);
    }
    glPopMatrix();
}

void Renderer::SetScissor(const Rect& r) {
    Rect box = r;
    if (upright_) {
        // Clip boxes are kept in screen points; the framebuffer is upright.
        const Screen& s = Screen::Main();
        // The turn can swap which corner is the upper left, so the box is rebuilt from the minimum
        // and the distance of two opposite corners.
        const Point a = s.ScreenToUpright(r.origin), b = s.ScreenToUpright({r.maxX(), r.maxY()});
        box = Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y));
    }
    // GL measures scissor boxes from the bottom. With frameH_ 480, no bar and scale 2, a box from
    // y 10 to 30 starts at (480 - 30) * 2 = 900 and is 40 pixels high.
    glScissor(static_cast<GLint>(std::floor((box.x() + barX_) * scale_)),
              static_cast<GLint>(std::floor((frameH_ - barY_ - box.maxY()) * scale_)),
              static_cast<GLsizei>(std::ceil(box.width() * scale_)),
              static_cast<GLsizei>(std::ceil(box.height() * scale_)));
}

void Renderer::Render(int pixelWidth, int pixelHeight) { RenderWith(pixelWidth, pixelHeight, false); }

// Same scene, but turned by the interface orientation in the projection; layout and view matrices
// stay in screen points.
void Renderer::RenderUpright(int pixelWidth, int pixelHeight) { RenderWith(pixelWidth, pixelHeight, true); }

namespace {

// FNV-1a over the bytes of plain values.
struct Digest {
    uint64_t h = 1469598103934665603ull;
    template <class T>
    void Add(const T& v) {
        const auto* p = reinterpret_cast<const unsigned char*>(&v);
        for (size_t i = 0; i < sizeof v; ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
    void Add(const Rect& r) { Add(r.x()), Add(r.y()), Add(r.width()), Add(r.height()); }
    void Add(Point p) { Add(p.x), Add(p.y); }
    void Add(const Transform& t) { Add(t.a), Add(t.b), Add(t.c), Add(t.d), Add(t.tx), Add(t.ty), Add(t.rotationX); }
    void Add(Color c) { Add(c.r), Add(c.g), Add(c.b), Add(c.a); }
};

void AddView(Digest& d, const View* v, bool* live) {
    // The address is hashed so that replacing a view by an equal one counts as a change. A hidden
    // view adds nothing more, so changes beneath it ask for no redraw.
    d.Add(v), d.Add(v->hidden());
    if (v->hidden()) return;
    d.Add(v->bounds()), d.Add(v->center()), d.Add(v->anchorPoint()), d.Add(v->transform()), d.Add(v->alpha());
    d.Add(v->backgroundColor()), d.Add(v->clipsToBounds()), d.Add(v->contentVersion());
    const View::Presentation& p = v->presentation();
    d.Add(p.offset), d.Add(p.scaleX), d.Add(p.scaleY), d.Add(p.alpha);
    if (const auto* gv = dynamic_cast<const GLContentView*>(v)) {
        d.Add(gv->texture), d.Add(gv->texWidth), d.Add(gv->texHeight);
        // A callback can draw something new without any hashed value changing, so its presence
        // alone marks the scene live. The flag is only ever raised here; the caller starts it at
        // false.
        if (gv->drawCallback()) *live = true;
    }
    // The count tells nesting apart: a view holding B and C hashes differently from one holding B
    // that holds C.
    d.Add(v->subviews().size());
    for (const auto& s : v->subviews()) AddView(d, s.get(), live);
}

}  // namespace

// Reads the layout as it stands, so both callers run LayoutAll first; otherwise the two hashes
// would not be comparable.
uint64_t Renderer::SceneSignature(bool* live) {
    Screen& screen = Screen::Main();
    Digest d;
    d.Add(screen.Bounds()), d.Add(screen.scale()), d.Add(Application::Shared().orientation());
    for (Window* w : screen.Windows()) {
        d.Add(w->level);
        AddView(d, w, live);
    }
    return d.h;
}

// Running animations answer yes without hashing. Once they stop, the presentation values in the
// hash still reveal a final state that differs from the last frame drawn.
bool Renderer::SceneChanged() {
    if (View::AnimationsRunning()) return true;
    Screen::Main().LayoutAll();
    bool live = false;
    return SceneSignature(&live) != drawn_ || live;
}

void Renderer::RenderWith(int pixelWidth, int pixelHeight, bool upright) {
    Screen& screen = Screen::Main();
    screen.LayoutAll();
    bool live = false;
    drawn_ = SceneSignature(&live);
    const Rect sb = screen.Bounds();
    screenW_ = sb.width();
    screenH_ = sb.height();
    pixelW_ = pixelWidth;
    pixelH_ = pixelHeight;
    upright_ = upright;
    const Size up = screen.UprightSize();
    // The framebuffer in layout points: the laid-out screen sits in its
    // middle, with bars where the display's shape differs from the layout's.
    scale_ = screen.scale();
    frameW_ = pixelWidth / scale_;
    frameH_ = pixelHeight / scale_;
    // Bars split the spare space evenly: 1136 pixels at scale 2 is 568 points, so a 480 point
    // screen gets 44 above and below.
    barX_ = (frameW_ - (upright ? up.width : screenW_)) / 2;
    barY_ = (frameH_ - (upright ? up.height : screenH_)) / 2;
    Sweep();
    const auto windows = screen.Windows();
    for (Window* w : windows) DrawGLContent(w);

    glViewport(0, 0, pixelWidth, pixelHeight);
    // glClear obeys the scissor box, so the test must be off for the bars to be cleared as well.
    // The states that follow are set on every frame because a view's callback may have changed
    // them.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);  // everything is premultiplied
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Zero at the top makes y grow downwards as in layout. The deep near and far range keeps views
    // tilted by rotationX from being cut off.
    glOrthof(0, (GLfloat)frameW_, (GLfloat)frameH_, 0, -10000, 10000);
    if (upright) {
        // upright = R(-turn) (screen - screen centre) + frame centre
        glTranslatef((GLfloat)(frameW_ / 2), (GLfloat)(frameH_ / 2), 0);
        glRotatef((GLfloat)(-Screen::RotationFor(Application::Shared().orientation()) * 180 / M_PI), 0, 0, 1);
        glTranslatef((GLfloat)(-screenW_ / 2), (GLfloat)(-screenH_ / 2), 0);
    } else {
        glTranslatef((GLfloat)barX_, (GLfloat)barY_, 0);
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_SCISSOR_TEST);
    // Starts open to the whole framebuffer; clipping views narrow it from here.
    glScissor(0, 0, pixelWidth, pixelHeight);
    for (Window* w : windows) DrawView(w, 1, sb);
    glDisable(GL_SCISSOR_TEST);
}

// Turns a bottom-up RGBA read-back of the portrait framebuffer into a top-down upright picture.
// The output size is reported through ow and oh, with sides swapped for landscape.
std::vector<uint8_t> Renderer::Upright(const std::vector<uint8_t>& gl, int w, int h, int orientation, int* ow,
                                       int* oh) {
    const bool turn = orientation == kLandscapeLeft || orientation == kLandscapeRight;
    const int W = turn ? h : w, H = turn ? w : h;
    *ow = W;
    *oh = H;
    std::vector<uint8_t> out(static_cast<size_t>(W) * H * 4);
    // A buffer that does not match w by h gives an empty result, though ow and oh are already set.
    if (gl.size() != static_cast<size_t>(w) * h * 4) return {};
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            // Upright pixel (x, y) -> portrait screen pixel (sx, sy), top-down.
            int sx = x, sy = y;
            // For a 320 by 480 source, upright pixel (0, 0) comes from (319, 0), the top right, in
            // kLandscapeRight and from (0, 479), the bottom left, in kLandscapeLeft.
            switch (orientation) {
                case kLandscapeRight:
                    sx = w - 1 - y;
                    sy = x;
                    break;
                case kLandscapeLeft:
                    sx = y;
                    sy = h - 1 - x;
                    break;
                case kPortraitUpsideDown:
                    sx = w - 1 - x;
                    sy = h - 1 - y;
                    break;
                default:
                    break;
            }
            // GL's first row is the bottom one, so top-down row sy is stored at h - 1 - sy.
            const uint8_t* s = &gl[(static_cast<size_t>(h - 1 - sy) * w + sx) * 4];
            std::copy(s, s + 4, &out[(static_cast<size_t>(y) * W + x) * 4]);
        }
    }
    return out;
}

}  // namespace tamor_platform
