#include "testsupport/mapview/MapViewHost.h"

#include <chrono>
#include <thread>

#include "framework/mapcontrol/MapControl.h"
#include "framework/mapcontrol/MapView.h"
#include "platform/dispatch/MainQueue.h"
#include "vi/com/gdi/qgl/QGLView.h"

namespace tamor_test {

namespace {
// The host the background question goes to: one map view per process.
MapViewHost* g_host = nullptr;
constexpr int kFrameMs = 33;

uint64_t SteadyMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}
}  // namespace

std::unique_ptr<MapViewHost> MapViewHost::Create(int width, int height, std::string* error) {
    std::unique_ptr<MapViewHost> host(new MapViewHost);
    host->m_context = tamor_platform::GLContext::CreateHeadless(width, height, error);
    if (!host->m_context) return nullptr;
    _tamor_vi::QGLInit(host->m_context.get());
    _tamor_vi::QGLSetViewport(width, height);
    _tamor_vi::QGLSetDrawCallback(&MapViewHost::DrawCallback);
    for (unsigned id : {_tamor_framework::kMapDrawMessage, _tamor_framework::kScreenShotMessage})
        _tamor_vi::CVMsg::AttachMsgObserver(id, host.get());
    g_host = host.get();
    _tamor_framework::SetMapViewBackgroundProvider(&MapViewHost::BackgroundAnswer);
    return host;
}

MapViewHost::~MapViewHost() {
    _tamor_vi::CVMsg::DetachAllMsgObserver(this);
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

void MapViewHost::DrawFrame() {
    m_context->MakeCurrent();
    // Clears, loads the scene matrix and calls the control's Draw.
    _tamor_vi::QGLRenderFrame(this);
    ++m_frames;
}

int MapViewHost::Update(unsigned int msgId, unsigned int param1, int param2) {
    if (msgId == _tamor_framework::kMapDrawMessage) {
        if (param1 == _tamor_framework::kMapDrawStart && !m_drawing) {
            m_drawing = true;
            m_nextFrameMs = SteadyMs();
        } else if (param1 == _tamor_framework::kMapDrawStop) {
            m_drawing = false;
        }
    }
    if (m_listener) m_listener(msgId, param1, param2);
    return 0;
}

bool MapViewHost::RunUntil(const std::function<bool()>& done, int timeoutMs) {
    const uint64_t deadline = SteadyMs() + static_cast<uint64_t>(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        tamor_platform::MainQueue::RunPending();
        if (done && done()) return true;
        const uint64_t now = SteadyMs();
        if (now >= deadline) return done ? done() : true;
        if (m_drawing && now >= m_nextFrameMs) {
            DrawFrame();
            m_nextFrameMs = now + kFrameMs;
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace tamor_test
