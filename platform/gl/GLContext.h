#pragma once
// The GL layer of the phone, stood in by EGL: one OpenGL ES 1.1 context with
// an RGBA8888 colour buffer and a depth buffer of a fixed size.
//
// Headless: Mesa's surfaceless platform with a pbuffer as the framebuffer,
// which renders with llvmpipe and needs neither a display nor a GPU. This is
// what the tests and the screenshot commands use.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tamor_platform {

class GLContext {
public:
    // Creates the context and makes it current on the calling thread. Null on
    // failure, with the reason in *error when error is given.
    static std::unique_ptr<GLContext> CreateHeadless(int width, int height, std::string* error = nullptr);

    ~GLContext();
    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;

    // Makes this context current on the calling thread (a context is current
    // on one thread at a time); false when EGL refuses.
    bool MakeCurrent();
    // Releases the context from the calling thread.
    void ReleaseCurrent();

    int width() const { return width_; }
    int height() const { return height_; }

    // Finishes pending drawing and reads the whole framebuffer as it
    // glReadPixels delivers it: RGBA bytes, rows bottom to top, width × 4
    // bytes per row. Empty on failure.
    std::vector<uint8_t> ReadPixels();

    // GL_VERSION and GL_RENDERER of the context (empty when not current).
    static std::string VersionString();
    static std::string RendererString();

private:
    GLContext() = default;
    void Destroy();

    void* display_ = nullptr;  // EGLDisplay
    void* surface_ = nullptr;  // EGLSurface
    void* context_ = nullptr;  // EGLContext
    int width_ = 0;
    int height_ = 0;
};

}  // namespace tamor_platform
