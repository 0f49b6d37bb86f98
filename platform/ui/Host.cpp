/*
 * Sets up an offscreen GL context as large as the display in pixels, then draws into it and reads
 * it back. Create has to succeed first, since the other methods use its context unchecked.
 */
#include "platform/ui/Host.h"

#include <cmath>

#include "platform/device/Device.h"
#include "platform/ui/Window.h"

namespace tamor_platform {

std::unique_ptr<HeadlessHost> HeadlessHost::Create(std::string* error) {
    // The display's pixels, portrait.
    const DisplayInfo d = Device::Display();
    // Points times scale, rounded because a product such as 639.9999 would be cut to 639.
    const double s = Screen::Main().displayScale();
    const int w = static_cast<int>(std::lround(d.width * s)), h = static_cast<int>(std::lround(d.height * s));
    auto gl = GLContext::CreateHeadless(w, h, error);
    if (!gl) return nullptr;
    auto host = std::unique_ptr<HeadlessHost>(new HeadlessHost);
    host->gl_ = std::move(gl);
    return host;
}

void HeadlessHost::Present() { renderer_.Render(gl_->width(), gl_->height()); }

std::vector<uint8_t> HeadlessHost::Snapshot(int* width, int* height) {
    // Draws first, so the pixels read back are of the current scene.
    Present();
    return Renderer::Upright(gl_->ReadPixels(), gl_->width(), gl_->height(), Application::Shared().orientation(), width,
                             height);
}

}  // namespace tamor_platform
