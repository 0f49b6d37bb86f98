#include "app/mapview/EAGLView.h"

#include <EGL/egl.h>
#include <GLES/gl.h>
#include <GLES/glext.h>

#include "platform/ui/Window.h"
#include "vi/com/gdi/qgl/QGLView.h"

using tamor_platform::Rect;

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
    PFNGLCHECKFRAMEBUFFERSTATUSOESPROC checkFramebufferStatus = nullptr;
    bool ok = false;
};

template <class F>
F Load(const char* name) {
    return reinterpret_cast<F>(eglGetProcAddress(name));
}

const FboApi& Fbo() {
    static const FboApi api = [] {
        FboApi a;
        a.genFramebuffers = Load<PFNGLGENFRAMEBUFFERSOESPROC>("glGenFramebuffersOES");
        a.deleteFramebuffers = Load<PFNGLDELETEFRAMEBUFFERSOESPROC>("glDeleteFramebuffersOES");
        a.bindFramebuffer = Load<PFNGLBINDFRAMEBUFFEROESPROC>("glBindFramebufferOES");
        a.genRenderbuffers = Load<PFNGLGENRENDERBUFFERSOESPROC>("glGenRenderbuffersOES");
        a.deleteRenderbuffers = Load<PFNGLDELETERENDERBUFFERSOESPROC>("glDeleteRenderbuffersOES");
        a.bindRenderbuffer = Load<PFNGLBINDRENDERBUFFEROESPROC>("glBindRenderbufferOES");
        a.renderbufferStorage = Load<PFNGLRENDERBUFFERSTORAGEOESPROC>("glRenderbufferStorageOES");
        a.framebufferTexture2D = Load<PFNGLFRAMEBUFFERTEXTURE2DOESPROC>("glFramebufferTexture2DOES");
        a.framebufferRenderbuffer = Load<PFNGLFRAMEBUFFERRENDERBUFFEROESPROC>("glFramebufferRenderbufferOES");
        a.checkFramebufferStatus = Load<PFNGLCHECKFRAMEBUFFERSTATUSOESPROC>("glCheckFramebufferStatusOES");
        a.ok = a.genFramebuffers && a.deleteFramebuffers && a.bindFramebuffer && a.genRenderbuffers &&
               a.deleteRenderbuffers && a.bindRenderbuffer && a.renderbufferStorage && a.framebufferTexture2D &&
               a.framebufferRenderbuffer && a.checkFramebufferStatus;
        return a;
    }();
    return api;
}

// The screen composes the colour texture with texture coordinates over a
// power-of-two texture, as it does for every GL content view.
int Pow2(int v) {
    int p = 1;
    while (p < v) p <<= 1;
    return p;
}

}  // namespace

// ---- EAGLContext ---------------------------------------------------------------

std::shared_ptr<EAGLContext> EAGLContext::initWithAPI(int api) {
    if (api != 1) return nullptr;
    EGLContext current = eglGetCurrentContext();
    if (current == EGL_NO_CONTEXT) return nullptr;
    std::shared_ptr<EAGLContext> c(new EAGLContext());
    c->display_ = eglGetCurrentDisplay();
    c->draw_ = eglGetCurrentSurface(EGL_DRAW);
    c->read_ = eglGetCurrentSurface(EGL_READ);
    c->context_ = current;
    return c;
}

bool EAGLContext::isCurrent() const { return eglGetCurrentContext() == static_cast<EGLContext>(context_); }

bool EAGLContext::setCurrentContext(EAGLContext* context) {
    if (!context) return true;
    if (eglGetCurrentContext() == static_cast<EGLContext>(context->context_)) return true;
    return eglMakeCurrent(static_cast<EGLDisplay>(context->display_), static_cast<EGLSurface>(context->draw_),
                          static_cast<EGLSurface>(context->read_),
                          static_cast<EGLContext>(context->context_)) == EGL_TRUE;
}

// ---- _EAGLView -----------------------------------------------------------------

_EAGLView::_EAGLView(const Rect& frame) : GLContentView(frame) { initGLES(); }

_EAGLView::~_EAGLView() {
    deleteFramebuffer();
    _glcontext.reset();
}

void _EAGLView::initGLES() {
    // Opaque; the colour texture keeps its picture between frames (the
    // screen composes the last one presented) and is RGBA8.
    SetOpaque(true);
}

void _EAGLView::ResetViewport() {
    if (!_glcontext) return;
    // The base library's viewport takes the size only; it builds the map's
    // perspective projection for it.
    _tamor_vi::QGLSetViewport(_framebufferWidth, _framebufferHeight);
}

void _EAGLView::setContext(std::shared_ptr<EAGLContext> context) {
    if (context != _glcontext) {
        deleteFramebuffer();
        _glcontext = std::move(context);
        EAGLContext::setCurrentContext(nullptr);
    }
    if (!_glcontext) return;
    EAGLContext::setCurrentContext(_glcontext.get());
    deleteFramebuffer();
    createFramebuffer();
    ResetViewport();
}

void _EAGLView::setDrawsOnSurface(bool onSurface) {
    deleteFramebuffer();
    _onSurface = onSurface;
    createFramebuffer();
    ResetViewport();
}

double _EAGLView::pixelsPerPoint() { return tamor_platform::Screen::Main().displayScale(); }

void _EAGLView::createFramebuffer() {
    if (!_glcontext || _defaultFramebuffer) return;
    const FboApi& f = Fbo();
    if (!f.ok && !_onSurface) return;
    EAGLContext::setCurrentContext(_glcontext.get());
    const double scale = pixelsPerPoint();
    _framebufferWidth = static_cast<int>(bounds().width() * scale);
    _framebufferHeight = static_cast<int>(bounds().height() * scale);
    if (_framebufferWidth <= 0 || _framebufferHeight <= 0) {
        // Nothing to draw into yet; the next size change makes it.
        _framebufferWidth = _framebufferHeight = 0;
        return;
    }
    if (_onSurface) {
        // The surface's own framebuffer: nothing to make.
        ++_created;
        return;
    }
    f.genFramebuffers(1, &_defaultFramebuffer);
    f.bindFramebuffer(GL_FRAMEBUFFER_OES, _defaultFramebuffer);
    // The colour buffer is a texture: the screen composes it in place.
    glGenTextures(1, &_colorRenderbuffer);
    glBindTexture(GL_TEXTURE_2D, _colorRenderbuffer);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, Pow2(_framebufferWidth), Pow2(_framebufferHeight), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    f.framebufferTexture2D(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, _colorRenderbuffer, 0);
    // An incomplete framebuffer is not reported: drawing into it does nothing.
    (void)f.checkFramebufferStatus(GL_FRAMEBUFFER_OES);
    f.genRenderbuffers(1, &_depthRenderbuffer);
    f.bindRenderbuffer(GL_RENDERBUFFER_OES, _depthRenderbuffer);
    f.renderbufferStorage(GL_RENDERBUFFER_OES, GL_DEPTH_COMPONENT16_OES, Pow2(_framebufferWidth),
                          Pow2(_framebufferHeight));
    f.framebufferRenderbuffer(GL_FRAMEBUFFER_OES, GL_DEPTH_ATTACHMENT_OES, GL_RENDERBUFFER_OES, _depthRenderbuffer);
    // Clear once so that the screen composes no stale memory before the
    // first frame.
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, _framebufferWidth, _framebufferHeight);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    f.bindFramebuffer(GL_FRAMEBUFFER_OES, 0);
    // The screen's renderer composes the texture of a GL content view.
    texture = _colorRenderbuffer;
    framebuffer = _defaultFramebuffer;
    depth = _depthRenderbuffer;
    texWidth = _framebufferWidth;
    texHeight = _framebufferHeight;
    ++_created;
}

void _EAGLView::deleteFramebuffer() {
    if (!_glcontext) return;
    const FboApi& f = Fbo();
    EAGLContext::setCurrentContext(_glcontext.get());
    if (_defaultFramebuffer && f.ok) f.deleteFramebuffers(1, &_defaultFramebuffer);
    if (_colorRenderbuffer) glDeleteTextures(1, &_colorRenderbuffer);
    if (_depthRenderbuffer && f.ok) f.deleteRenderbuffers(1, &_depthRenderbuffer);
    _defaultFramebuffer = _colorRenderbuffer = _depthRenderbuffer = 0;
    texture = framebuffer = depth = 0;
    texWidth = texHeight = 0;
    if (_onSurface) _framebufferWidth = _framebufferHeight = 0;
}

void _EAGLView::setFramebuffer() {
    if (!_glcontext) return;
    EAGLContext::setCurrentContext(_glcontext.get());
    if (!hasFramebuffer()) createFramebuffer();
    if (!hasFramebuffer()) return;
    if (Fbo().ok) Fbo().bindFramebuffer(GL_FRAMEBUFFER_OES, _defaultFramebuffer);
    glViewport(0, 0, _framebufferWidth, _framebufferHeight);
}

bool _EAGLView::presentFramebuffer() {
    if (!_glcontext) return false;
    EAGLContext::setCurrentContext(_glcontext.get());
    if (_onSurface) return true;  // the surface's owner reads it; no screen composes it
    if (_defaultFramebuffer && Fbo().ok) {
        // The surface is opaque: whatever alpha the drawing blended into the
        // colour buffer, the screen composes it as fully covering.
        Fbo().bindFramebuffer(GL_FRAMEBUFFER_OES, _defaultFramebuffer);
        GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        if (scissor) glEnable(GL_SCISSOR_TEST);
    }
    // The picture stays in the texture; the screen's next pass composes it.
    // The screen draws into the default framebuffer again.
    if (Fbo().ok) Fbo().bindFramebuffer(GL_FRAMEBUFFER_OES, 0);
    SetNeedsDisplay();
    return true;
}

void _EAGLView::setFrame(const Rect& rect) {
    if (rect == frame()) return;
    _inSetFrame = true;
    SetFrame(rect);
    _inSetFrame = false;
    deleteFramebuffer();
    createFramebuffer();
    ResetViewport();
}

void _EAGLView::BoundsSizeChanged(tamor_platform::Size old) {
    GLContentView::BoundsSizeChanged(old);
    // A size change from the toolkit's layout (the map fills its page)
    // makes the framebuffer again as setFrame does.
    if (_inSetFrame) return;
    deleteFramebuffer();
    createFramebuffer();
    ResetViewport();
}
