#pragma once
// The set-up the screen programs share: a window when a display is there
// (else headless), the window host presented up to sixty times a second
// while the run loop turns and something on screen changed, a script
// runner over it, and the end of a run:
// a windowed script that does not quit leaves the window to the user until
// it is closed.
#include <memory>
#include <string>

#include "platform/device/Device.h"
#include "platform/ui/Host.h"
#include "platform/ui/ScriptRunner.h"

namespace tamor_platform {

// The phone's pages are laid out for this screen, in points; a larger
// display shows them magnified (Screen::Bounds).
constexpr double kPhoneLayoutWidth = 320, kPhoneLayoutHeight = 480;

// "WxH@S" (points and scale, as 320x480@2) as the user sees the display:
// wider than high is a phone held sideways, given back as its portrait
// display and a landscape orientation. False with *why for anything else,
// for displays smaller than the phone's layout (320x480 either way) or
// larger than 4096 points, and for scales outside 1-4.
bool ParseScreenText(const std::string& text, DisplayInfo* out, int* orientation, std::string* why);
// Sets the display, lays the screen out for the phone's pages and holds it
// in the orientation (before any window shows).
void UsePhoneScreen(const DisplayInfo& display, int orientation);
// What a --screen option takes, for the programs' help.
constexpr const char* kScreenOptionHelp =
    "the display in points and its scale (default 320x480@2; at least 320x480, or 480x320 for a phone held "
    "sideways; a larger display shows the pages magnified, centred); script positions stay in the pages' "
    "points";

class ScriptedScreen {
public:
    // windowed: a desktop window of that title, else headless. Null with
    // *error when neither can be made.
    static std::unique_ptr<ScriptedScreen> Create(bool windowed, const std::string& title, std::string* error);
    ~ScriptedScreen();
    ScriptedScreen(const ScriptedScreen&) = delete;
    ScriptedScreen& operator=(const ScriptedScreen&) = delete;

    Host& host() { return *host_; }
    bool windowed() const { return windowed_; }
    // Shots go to shotDir ("" writes none), with a dump beside each when
    // asked.
    ScriptRunner& runner(const std::string& shotDir, bool dump);
    ScriptRunner* runner() { return runner_.get(); }
    // Runs the parsed script; in a window, a script that does not quit then
    // waits for the window to close and terminates the application.
    bool Run(std::string* error);
    // Closed by the user (a window only).
    bool closed() const { return closed_; }

private:
    ScriptedScreen() = default;
    std::unique_ptr<Host> host_;
    std::unique_ptr<ScriptRunner> runner_;
    bool windowed_ = false;
    bool closed_ = false;
};

}  // namespace tamor_platform
