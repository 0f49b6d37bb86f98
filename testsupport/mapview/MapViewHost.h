#pragma once
// MapViewHost: a map control's frames drawn without the application's map
// view, for the logic layer's tests (which may not use app/) and the render
// benchmark's bare frames; the commands draw through app/mapview's
// QMapHost. It owns a headless GL context (platform/gl: EGL pbuffer, Mesa
// llvmpipe) current on the main thread, sets the GL view up (QGLInit,
// QGLSetViewport), and draws the map control's frames through
// QGLRenderFrame: the frame timer runs at about 30 frames a second between
// message 39 (1, 0) and 39 (0, 0), and the main queue is drained between
// frames (the frame loop's IsDrawing, DrawFrame, RunUntil and message
// listener). It answers whether the map view is in the background (foreground
// unless told).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/mapcontrol/IVMapbaseInterface.h"
#include "framework/mapcontrol/MapFrameLoop.h"
#include "platform/gl/GLContext.h"

namespace tamor_test {

class MapViewHost : public _tamor_framework::CMapFrameLoop {
public:
    // Null with the reason in *error when no context can be made. The base
    // library must have started (the host listens on the message bus).
    static std::unique_ptr<MapViewHost> Create(int width, int height, std::string* error);
    ~MapViewHost() override;
    MapViewHost(const MapViewHost&) = delete;
    MapViewHost& operator=(const MapViewHost&) = delete;

    // The control whose Draw the frames call (not owned; null: none).
    void SetControl(_tamor_framework::IVMapbaseInterface* control) { m_control = control; }
    // What a frame calls instead of the control's Draw (the logic layer's
    // paced frame); empty: the control's Draw.
    void SetDrawFunction(std::function<void()> draw) { m_draw = std::move(draw); }
    // What the map view answers when asked whether it is in the background.
    void SetBackground(bool background) { m_background = background; }
    int Width() const { return m_context->width(); }
    int Height() const { return m_context->height(); }

private:
    MapViewHost();
    void DrawOne();
    static void DrawCallback(void* host);
    static int BackgroundAnswer();

    std::unique_ptr<tamor_platform::GLContext> m_context;
    _tamor_framework::IVMapbaseInterface* m_control = nullptr;
    std::function<void()> m_draw;
    bool m_background = false;
};

}  // namespace tamor_test
