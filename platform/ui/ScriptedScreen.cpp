/*
 * Sets up the host, the run loop hooks and the script runner that a screen program runs on. Create
 * makes the host and, for a window, installs a frame hook that pumps events and presents; the
 * destructor takes the hooks out again. The frame hook sets closed_, which the runner's stop check
 * and the last loop of Run both read.
 */
#include "platform/ui/ScriptedScreen.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/dispatch/MainQueue.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowHost.h"

namespace tamor_platform {

bool ParseScreenText(const std::string& text, DisplayInfo* out, int* orientation, std::string* why) {
    int w = 0, h = 0;
    double scale = 0;
    char extra = 0;
    // The trailing %c catches leftover text: "320x480@2" converts three items and passes,
    // "320x480@2x" converts four and is refused.
    if (std::sscanf(text.c_str(), "%dx%d@%lf%c", &w, &h, &scale, &extra) != 3) {
        *why = "expected WxH@S such as 320x480@2, got \"" + text + "\"";
        return false;
    }
    // Written as a negated range so that a NaN, which %lf accepts, fails too.
    if (!(scale >= 1 && scale <= 4)) {
        *why = "the scale of \"" + text + "\" is outside 1-4";
        return false;
    }
    if (w > 4096 || h > 4096) {
        *why = "\"" + text + "\" is larger than 4096 points";
        return false;
    }
    // Sorting the sides lets 320x480 and 480x320 pass the same test; zero and negative sizes are
    // refused here as well.
    const int shortSide = std::min(w, h), longSide = std::max(w, h);
    if (shortSide < kPhoneLayoutWidth || longSide < kPhoneLayoutHeight) {
        *why = "\"" + text + "\" is smaller than the 320x480 points (or 480x320) the pages are laid out for";
        return false;
    }
    // The display is stored upright whichever way it was given: "480x320@2" yields width 320,
    // height 480 and kLandscapeRight. A square counts as portrait.
    out->width = shortSide;
    out->height = longSide;
    out->scale = scale;
    *orientation = w > h ? kLandscapeRight : kPortrait;
    return true;
}

void UsePhoneScreen(const DisplayInfo& display, int orientation) {
    Device::SetDisplay(display);
    Screen::Main().SetLayoutSize({kPhoneLayoutWidth, kPhoneLayoutHeight});
    Application::Shared().SetOrientation(orientation, true);
}

std::unique_ptr<ScriptedScreen> ScriptedScreen::Create(bool windowed, const std::string& title, std::string* error) {
    std::unique_ptr<ScriptedScreen> s(new ScriptedScreen);
    std::string why;
    if (windowed)
        s->host_ = WindowHost::Create(title, &why);
    else
        s->host_ = HeadlessHost::Create(&why);
    if (!s->host_) {
        if (error) *error = std::string(windowed ? "no window: " : "no GL context: ") + why;
        return nullptr;
    }
    // Set only once the host exists, so a failed Create destroys an object whose destructor leaves
    // the run loop's hooks alone.
    s->windowed_ = windowed;
    if (windowed) {
        // The hook keeps this raw pointer. Returning the unique_ptr does not move the object
        // itself, and the destructor clears the hook before host_ goes.
        ScriptedScreen* self = s.get();
        auto last = std::chrono::steady_clock::now();
        RunLoop::Main().SetFrameHook([self, last]() mutable {
            // Events are pumped on every call, ahead of the 16 ms limit, so input and closing
            // never wait for a frame to be due.
            if (!self->host_->PumpEvents()) self->closed_ = true;
            const auto now = std::chrono::steady_clock::now();
            if (now - last < std::chrono::milliseconds(16)) return;
            last = now;
            // Drawn on change only: an unchanged screen costs no frame.
            if (self->host_->NeedsPresent()) self->host_->Present();
        });
        // Idle, the program sleeps until input, a posted block or its next
        // timer; a change not yet drawn wakes it within a frame.
        auto* window = static_cast<WindowHost*>(s->host_.get());
        MainQueue::SetWakeHook(&WindowHost::Wake);
        RunLoop::Main().SetIdleWait(
            [window](uint64_t ms) { window->WaitForInput(window->NeedsPresent() ? std::min<uint64_t>(ms, 16) : ms); });
    }
    return s;
}

ScriptedScreen::~ScriptedScreen() {
    if (!windowed_) return;
    RunLoop::Main().SetFrameHook(nullptr);
    RunLoop::Main().SetIdleWait(nullptr);
    MainQueue::SetWakeHook(nullptr);
}

ScriptRunner& ScriptedScreen::runner(const std::string& shotDir, bool dump) {
    // A second call replaces the runner, so references from an earlier call and the lines parsed
    // into it are gone.
    runner_ = std::make_unique<ScriptRunner>(*host_, shotDir, dump);
    if (windowed_) static_cast<WindowHost*>(host_.get())->SetShotFolder(shotDir);
    if (windowed_) runner_->afterStep = [this] { host_->Present(); };
    // Closing the window (or SIGTERM, which comes as the same event) ends
    // the script where it stands, a wait for the engine included.
    if (windowed_) runner_->stopRequested = [this] { return closed_; };
    return *runner_;
}

bool ScriptedScreen::Run(std::string* error) {
    if (!runner_) runner(std::string(), false);
    // A failed script returns here, without holding the window open.
    if (!runner_->Run(error)) return false;
    // The loop below turns the run loop in slices of a second; the frame hook runs inside them,
    // and that is what sets closed_.
    if (windowed_ && !runner_->quitSeen()) {
        std::fprintf(stderr, "close the window to end\n");
        while (!closed_) RunLoop::Main().RunFor(1000);
        Application::Shared().Terminate();
    }
    return true;
}

}  // namespace tamor_platform
