#pragma once
// The screen in a desktop window (SDL2, OpenGL ES 1.1 through EGL), upright
// at the screen's scale. The mouse is one finger; SDL's touch events are
// fingers; the wheel pinches, a right drag twists and a Shift drag swipes
// two fingers (tilt), all around the pointer. Keys go to the first
// responder, Escape goes back, F12 writes a screenshot into the shot
// folder. Main thread only.
#include <memory>
#include <string>
#include <utility>

#include "platform/ui/Host.h"

namespace tamor_platform {

class WindowHost : public Host {
public:
    // True when a display can be opened.
    static bool DisplayAvailable();
    // Null with *error when no window or no GL context can be made.
    static std::unique_ptr<WindowHost> Create(const std::string& title, std::string* error = nullptr);
    ~WindowHost() override;

    const char* Name() const override { return "window"; }
    void Present() override;
    std::vector<uint8_t> Snapshot(int* width, int* height) override;
    bool PumpEvents() override;
    bool NeedsPresent() override { return exposed_ || renderer_.SceneChanged(); }
    // Blocks until the window has input or Wake is called, at most ms.
    void WaitForInput(uint64_t ms);
    // Ends a WaitForInput from any thread (several calls before it ends
    // count as one).
    static void Wake();
    // Where F12 writes; empty (the default): the Library folder.
    void SetShotFolder(std::string folder) { shotFolder_ = std::move(folder); }
    // A new empty file "screenshot-N.png" in the folder (made when missing),
    // N the lowest number no file has, so that no earlier shot is replaced.
    // Empty with *error when the folder cannot hold one.
    static std::string NewShotFile(const std::string& folder, std::string* error);

private:
    WindowHost() = default;
    void Draw();
    void Resize();
    void* window_ = nullptr;   // SDL_Window
    void* context_ = nullptr;  // SDL_GLContext
    int pixelW_ = 0, pixelH_ = 0;
    int orientation_ = 0;
    bool mouseDown_ = false;
    int gesture_ = 0;  // 0 none, 1 right (twist), 2 shift (tilt)
    double gx_ = 0, gy_ = 0;
    std::string shotFolder_;
    bool exposed_ = true;  // the desktop asks for the picture again
};

}  // namespace tamor_platform
