/*
 * Draws a map control's frames into a headless GL context. Each tick of the frame loop enters
 * DrawOne, which passes the host to QGLRenderFrame; that comes back through DrawCallback, where a
 * set draw function takes precedence over the control. The callbacks are plain static functions,
 * so the background question, which carries no argument, finds its host through g_host.
 */
#include "testsupport/mapview/MapViewHost.h"

#include "framework/mapcontrol/MapControl.h"
#include "framework/mapcontrol/MapView.h"
#include "vi/com/gdi/qgl/QGLView.h"

namespace tamor_test {

namespace {
// The host the background question goes to: one map view per process.
MapViewHost* g_host = nullptr;
}  // namespace

std::unique_ptr<MapViewHost> MapViewHost::Create(int width, int height, std::string* error) {
    std::unique_ptr<MapViewHost> host(new MapViewHost);
    host->m_context = tamor_platform::GLContext::CreateHeadless(width, height, error);
    if (!host->m_context) return nullptr;
    _tamor_vi::QGLInit(host->m_context.get());
    _tamor_vi::QGLSetViewport(width, height);
    _tamor_vi::QGLSetDrawCallback(&MapViewHost::DrawCallback);
    g_host = host.get();
    _tamor_framework::SetMapViewBackgroundProvider(&MapViewHost::BackgroundAnswer);
    return host;
}

MapViewHost::MapViewHost() : CMapFrameLoop([this] { DrawOne(); }) {}

void MapViewHost::DrawOne() {
    m_context->MakeCurrent();
    // Clears, loads the scene matrix and calls the control's Draw.
    _tamor_vi::QGLRenderFrame(this);
}

MapViewHost::~MapViewHost() {
    // If a newer host has been created meanwhile, g_host points to that one, and its background
    // provider must stay installed.
    if (g_host == this) {
        g_host = nullptr;
        _tamor_framework::SetMapViewBackgroundProvider(nullptr);
    }
    _tamor_vi::QGLSetDrawCallback(nullptr);
}

int MapViewHost::BackgroundAnswer() { return g_host && g_host->m_background ? 1 : 0; }

void MapViewHost::DrawCallback(void* host) {
    MapViewHost* self = static_cast<MapViewHost*>(host);
    if (self->m_draw)
        self->m_draw();
    else if (self->m_control)
        self->m_control->Draw();
}

}  // namespace tamor_test
