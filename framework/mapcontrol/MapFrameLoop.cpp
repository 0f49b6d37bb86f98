/*
 * Paces map frames by polling. Bus messages change the drawing state in Update, and RunUntil acts
 * on that state between passes over the main queue. Timed frames therefore advance only while a
 * caller is inside RunUntil.
 */
#include "framework/mapcontrol/MapFrameLoop.h"

#include <chrono>
#include <thread>

#include "framework/mapcontrol/MapControl.h"
#include "platform/dispatch/MainQueue.h"

namespace _tamor_framework {

namespace {

constexpr int kFrameMs = 33;

uint64_t SteadyMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace

CMapFrameLoop::CMapFrameLoop(std::function<void()> draw) : m_draw(std::move(draw)) {
    for (unsigned id : {kMapDrawMessage, kScreenShotMessage}) _tamor_vi::CVMsg::AttachMsgObserver(id, this);
}

CMapFrameLoop::~CMapFrameLoop() { _tamor_vi::CVMsg::DetachAllMsgObserver(this); }

void CMapFrameLoop::DrawFrame() {
    if (m_draw) m_draw();
    ++m_frames;
}

int CMapFrameLoop::Update(unsigned int msgId, unsigned int param1, int param2) {
    if (msgId == kMapDrawMessage) {
        if (param1 == kMapDrawStart && !m_drawing) {
            m_drawing = true;
            // Makes the first frame due at once; a repeated start skips this, so it can't disturb
            // the pacing.
            m_nextFrameMs = SteadyMs();
        } else if (param1 == kMapDrawStop) {
            m_drawing = false;
        }
    }
    if (msgId == kScreenShotMessage) m_shot = param2;
    if (m_listener) m_listener(msgId, param1, param2);
    return 0;
}

bool CMapFrameLoop::RunUntil(const std::function<bool()>& done, int timeoutMs) {
    // A negative timeout counts as zero, which still runs the queue once and asks done.
    const uint64_t deadline = SteadyMs() + static_cast<uint64_t>(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        tamor_platform::MainQueue::RunPending();
        if (done && done()) return true;
        const uint64_t now = SteadyMs();
        if (now >= deadline) return done ? done() : true;
        if (m_drawing && now >= m_nextFrameMs) {
            DrawFrame();
            // Counts from the time read before the draw, so lateness never builds a backlog: a
            // frame begun at 1000 makes the next due at 1033.
            m_nextFrameMs = now + kFrameMs;
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace _tamor_framework
