#pragma once
// Where the screen is shown: headless (an offscreen GL context, for tests
// and shots) or in a window of the desktop. A host renders the screen,
// reads back what the user sees, and pumps its own input.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gl/GLContext.h"
#include "platform/ui/Renderer.h"

namespace tamor_platform {

class Host {
public:
    virtual ~Host() = default;
    virtual const char* Name() const = 0;
    // Draws the screen now (and shows it, for a window).
    virtual void Present() = 0;
    // The picture as the user sees it: RGBA, top row first.
    virtual std::vector<uint8_t> Snapshot(int* width, int* height) = 0;
    // Handles pending input of the host; false once the user closed it.
    virtual bool PumpEvents() { return true; }
    // Whether a Present now would show something new (a window also after
    // the desktop uncovered or resized it).
    virtual bool NeedsPresent() { return renderer_.SceneChanged(); }
    Renderer& renderer() { return renderer_; }

protected:
    Renderer renderer_;
};

class HeadlessHost : public Host {
public:
    // Null with *error when no GL context can be made. The context stays
    // current on the calling thread.
    static std::unique_ptr<HeadlessHost> Create(std::string* error = nullptr);
    const char* Name() const override { return "headless"; }
    void Present() override;
    std::vector<uint8_t> Snapshot(int* width, int* height) override;
    GLContext& context() { return *gl_; }

private:
    std::unique_ptr<GLContext> gl_;
};

}  // namespace tamor_platform
