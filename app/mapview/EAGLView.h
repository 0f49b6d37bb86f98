#pragma once
// The map's OpenGL ES 1 drawing surface: a GL content view of the toolkit
// with a framebuffer of its own (a colour texture the screen composes in
// place and a 16-bit depth buffer) of the view's pixel size, re-created
// when the size changes. The map view draws into it from its display link
// and presents it; without a GL context every framebuffer operation does
// nothing.
#include <memory>

#include "platform/ui/Controls.h"

// The GL context a drawing view draws with: the context current on the
// main thread, which the screen's renderer shares (there is one GL context
// per process here, so releasing it from the thread is never needed).
class EAGLContext {
public:
    // API 1: OpenGL ES 1. Null when no context is current on this thread or
    // another API is asked for.
    static std::shared_ptr<EAGLContext> initWithAPI(int api);
    // Makes context current on this thread; false when EGL refuses.
    // Null is accepted and does nothing (the shared context stays).
    static bool setCurrentContext(EAGLContext* context);
    // Whether this is the context current on this thread.
    bool isCurrent() const;

private:
    EAGLContext() = default;
    void* display_ = nullptr;
    void* draw_ = nullptr;
    void* read_ = nullptr;
    void* context_ = nullptr;
};

class _EAGLView : public tamor_platform::GLContentView {
    TAMOR_UI_CLASS(_EAGLView, tamor_platform::GLContentView)
public:
    explicit _EAGLView(const tamor_platform::Rect& frame = {});
    ~_EAGLView() override;

    const std::shared_ptr<EAGLContext>& context() const { return _glcontext; }
    void setContext(std::shared_ptr<EAGLContext> context);

    // Draws into the framebuffer of the surface the context is current on
    // instead of one of its own, as a phone's drawing view draws into its
    // layer's storage: for a view that is the whole of an offscreen surface
    // (the headless map host), with no screen to compose it. The
    // framebuffer is made again either way.
    void setDrawsOnSurface(bool onSurface);
    bool drawsOnSurface() const { return _onSurface; }
    // Whether there is a framebuffer to draw into.
    bool hasFramebuffer() const { return _defaultFramebuffer != 0 || (_onSurface && _framebufferWidth > 0); }

    void createFramebuffer();
    void deleteFramebuffer();
    void setFramebuffer();
    bool presentFramebuffer();
    // SetFrame, then (when the frame changed) the framebuffer made again at
    // the new size and the GL viewport set for it.
    void setFrame(const tamor_platform::Rect& frame);

    // Framebuffer pixels per point: the display's own. A display larger
    // than the pages' layout shows the map magnified with the pages, drawn
    // as on a phone of the display's scale, so that its labels, lines and
    // metres per point are the phone's.
    static double pixelsPerPoint();

    int framebufferWidth() const { return _framebufferWidth; }
    int framebufferHeight() const { return _framebufferHeight; }
    // Framebuffers made so far (tests see the re-creation).
    int framebuffersCreated() const { return _created; }
    unsigned defaultFramebuffer() const { return _defaultFramebuffer; }

protected:
    void BoundsSizeChanged(tamor_platform::Size old) override;
    void LayoutSubviews() override {}

private:
    void initGLES();
    void ResetViewport();

    std::shared_ptr<EAGLContext> _glcontext;
    int _framebufferWidth = 0;
    int _framebufferHeight = 0;
    unsigned _defaultFramebuffer = 0;
    unsigned _colorRenderbuffer = 0;  // a texture here: the screen composes it
    unsigned _depthRenderbuffer = 0;
    int _created = 0;
    bool _inSetFrame = false;
    bool _onSurface = false;
};

class EAGLView : public _EAGLView {
    TAMOR_UI_CLASS(EAGLView, _EAGLView)
public:
    using _EAGLView::_EAGLView;
    // Nothing sets an image to draw over the map; kept empty.
    bool hasMapImage() const { return false; }
};
