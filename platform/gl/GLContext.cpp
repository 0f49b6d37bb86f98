#include "platform/gl/GLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES/gl.h>

#include <cstdio>
#include <mutex>

namespace tamor_platform {

namespace {

// All contexts share one EGL display, initialised with the first context and
// kept for the life of the process: terminating it would invalidate other
// live contexts, reload the driver for every new one, and Mesa leaves some of
// its allocations behind when a display is terminated.
std::mutex g_displayLock;
EGLDisplay g_display = EGL_NO_DISPLAY;

void SetError(std::string* error, const char* what) {
    if (!error) return;
    char code[16];
    std::snprintf(code, sizeof code, "0x%04x", static_cast<unsigned>(eglGetError()));
    *error = std::string(what) + " (EGL error " + code + ")";
}

EGLDisplay AcquireDisplay(std::string* error) {
    std::lock_guard<std::mutex> lock(g_displayLock);
    if (g_display != EGL_NO_DISPLAY) return g_display;
    EGLDisplay d = EGL_NO_DISPLAY;
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    const char* ext = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (getPlatformDisplay && ext && std::string(ext).find("EGL_MESA_platform_surfaceless") != std::string::npos)
        d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d == EGL_NO_DISPLAY) d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (d == EGL_NO_DISPLAY) {
        SetError(error, "no EGL display");
        return EGL_NO_DISPLAY;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(d, &major, &minor)) {
        SetError(error, "eglInitialize failed");
        return EGL_NO_DISPLAY;
    }
    g_display = d;
    return d;
}

}  // namespace

std::unique_ptr<GLContext> GLContext::CreateHeadless(int width, int height, std::string* error) {
    if (width <= 0 || height <= 0) {
        if (error) *error = "invalid framebuffer size";
        return nullptr;
    }
    EGLDisplay d = AcquireDisplay(error);
    if (d == EGL_NO_DISPLAY) return nullptr;

    std::unique_ptr<GLContext> ctx(new GLContext());
    ctx->display_ = d;
    ctx->width_ = width;
    ctx->height_ = height;

    // The map's eye sits far from its near plane, so 16 depth bits leave
    // building walls a few pixels apart in one depth step: 24 where there
    // are, 16 otherwise.
    EGLConfig config = nullptr;
    EGLint count = 0;
    for (EGLint depth : {24, 16}) {
        const EGLint configAttrs[] = {EGL_SURFACE_TYPE,
                                      EGL_PBUFFER_BIT,
                                      EGL_RENDERABLE_TYPE,
                                      EGL_OPENGL_ES_BIT,
                                      EGL_RED_SIZE,
                                      8,
                                      EGL_GREEN_SIZE,
                                      8,
                                      EGL_BLUE_SIZE,
                                      8,
                                      EGL_ALPHA_SIZE,
                                      8,
                                      EGL_DEPTH_SIZE,
                                      depth,
                                      EGL_NONE};
        if (eglChooseConfig(d, configAttrs, &config, 1, &count) && count >= 1) break;
        count = 0;
    }
    if (count < 1) {
        SetError(error, "no RGBA8888 pbuffer config for OpenGL ES");
        return nullptr;
    }
    const EGLint pbufferAttrs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    ctx->surface_ = eglCreatePbufferSurface(d, config, pbufferAttrs);
    if (ctx->surface_ == EGL_NO_SURFACE) {
        SetError(error, "eglCreatePbufferSurface failed");
        return nullptr;
    }
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        SetError(error, "eglBindAPI failed");
        return nullptr;
    }
    const EGLint contextAttrs[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
    ctx->context_ = eglCreateContext(d, config, EGL_NO_CONTEXT, contextAttrs);
    if (ctx->context_ == EGL_NO_CONTEXT) {
        SetError(error, "eglCreateContext (OpenGL ES 1.1) failed");
        return nullptr;
    }
    if (!ctx->MakeCurrent()) {
        SetError(error, "eglMakeCurrent failed");
        return nullptr;
    }
    return ctx;
}

GLContext::~GLContext() { Destroy(); }

void GLContext::Destroy() {
    if (!display_) return;
    EGLDisplay d = static_cast<EGLDisplay>(display_);
    if (eglGetCurrentContext() == static_cast<EGLContext>(context_) && context_)
        eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_) eglDestroyContext(d, static_cast<EGLContext>(context_));
    if (surface_) eglDestroySurface(d, static_cast<EGLSurface>(surface_));
    context_ = nullptr;
    surface_ = nullptr;
    display_ = nullptr;
}

bool GLContext::MakeCurrent() {
    if (!display_ || !context_) return false;
    return eglMakeCurrent(static_cast<EGLDisplay>(display_), static_cast<EGLSurface>(surface_),
                          static_cast<EGLSurface>(surface_), static_cast<EGLContext>(context_)) == EGL_TRUE;
}

void GLContext::ReleaseCurrent() {
    if (!display_) return;
    if (eglGetCurrentContext() == static_cast<EGLContext>(context_))
        eglMakeCurrent(static_cast<EGLDisplay>(display_), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

std::vector<uint8_t> GLContext::ReadPixels() {
    std::vector<uint8_t> px;
    if (!MakeCurrent()) return px;
    glFinish();
    // Errors left by earlier drawing must not be taken for a failed read.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    px.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4);
    // Rows of width × 4 bytes are always 4-aligned; say so anyway, the
    // caller may have changed the pack alignment.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    if (glGetError() != GL_NO_ERROR) px.clear();
    return px;
}

static std::string GLString(GLenum name) {
    if (eglGetCurrentContext() == EGL_NO_CONTEXT) return std::string();
    const GLubyte* s = glGetString(name);
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

std::string GLContext::VersionString() { return GLString(GL_VERSION); }
std::string GLContext::RendererString() { return GLString(GL_RENDERER); }

}  // namespace tamor_platform

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAMOR_GL_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TAMOR_GL_ASAN 1
#endif

#ifdef TAMOR_GL_ASAN
// Every program that draws through this stand-in loads the GL driver, whose
// libraries keep thread-local blocks in dynamic TLS. The sanitizer runtime of
// clang 14 guesses the bounds of such a block from the 16 bytes before it
// when the block's address lies 16 bytes past a page boundary (one heap
// placement in 256); the leak check at exit then scans the garbage range it
// read and its tracer dies with SIGSEGV. Not following the driver's dynamic
// TLS avoids that; the program's own thread-local data is static TLS and
// still scanned. ASAN_OPTIONS given at run time still apply after this.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif
