#pragma once
// CMapFrameLoop: the frames a headless map view draws, timed as a map view
// times them. It listens on the message bus for message 39 (frames start
// with (1, 0), stop with (0, 0)) and 4000 (a screenshot saved (0, 1) or not
// (0, 0)), and while the frames run calls the draw function about every
// 33 ms, running the main queue between frames. Main thread only; the base
// library must have started.
#include <cstdint>
#include <functional>

#include "vi/vos/vsi/VMsg.h"

namespace _tamor_framework {

class CMapFrameLoop : public _tamor_vi::CVMsgObserver {
public:
    // draw: one frame (called by DrawFrame and while the frames run).
    explicit CMapFrameLoop(std::function<void()> draw);
    ~CMapFrameLoop() override;
    CMapFrameLoop(const CMapFrameLoop&) = delete;
    CMapFrameLoop& operator=(const CMapFrameLoop&) = delete;

    // Hears every message 39 and 4000 as the main thread receives it.
    void SetMessageListener(std::function<void(unsigned, unsigned, int)> listener) { m_listener = std::move(listener); }

    // Whether the frames run (after 39 (1, 0), until 39 (0, 0)).
    bool IsDrawing() const { return m_drawing; }
    int Frames() const { return m_frames; }
    // The last screenshot's answer: 1 saved, 0 failed, -1 none since
    // ForgetShot.
    int Shot() const { return m_shot; }
    void ForgetShot() { m_shot = -1; }

    // One frame now, running or not.
    void DrawFrame();
    // Runs the main queue and draws a frame every ~33 ms while the frames
    // run, until done() holds (checked between frames) or timeoutMs has
    // passed (real time); returns done()'s last answer. A null done runs
    // for the whole time.
    bool RunUntil(const std::function<bool()>& done, int timeoutMs);

    int Update(unsigned int msgId, unsigned int param1, int param2) override;

private:
    std::function<void()> m_draw;
    std::function<void(unsigned, unsigned, int)> m_listener;
    bool m_drawing = false;
    int m_frames = 0;
    int m_shot = -1;
    uint64_t m_nextFrameMs = 0;
};

}  // namespace _tamor_framework
