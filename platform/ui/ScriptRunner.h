#pragma once
// Drives a program's screen from a script, one command a line ('#' starts
// a comment): taps, presses, drags, two-finger gestures, text and keys,
// orientation, background and foreground, waits (for a time, for the
// program to settle, for a text, a view or a page to show) and shots. Only gestures
// and waits turn the run loop, so a shot right after a tap shows what the
// tap left. Positions are points of the upright laid-out screen (320 wide
// for a phone's pages in portrait), whatever the display's size.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Host.h"
#include "platform/ui/View.h"

namespace tamor_platform {

// The folder for shots, made with its parents when missing; false when it
// cannot be made or a file of that name is there.
bool MakeShotFolder(const std::string& path);

class ScriptRunner {
public:
    // shotDir empty: "shot" lines are counted but write nothing.
    ScriptRunner(Host& host, std::string shotDir, bool dump);

    // Checks every line first; false with *error ("line N: why") when one
    // is wrong, before anything ran.
    bool Parse(const std::string& script, std::string* error);
    // Runs the parsed lines; false with *error when one fails (a text not
    // on screen, a shot that cannot be written). Stops after "quit".
    bool Run(std::string* error);
    bool quitSeen() const { return quit_; }
    const std::vector<std::string>& shotsWritten() const { return shots_; }
    // Called after every line that changed what is shown (the window host
    // presents there).
    std::function<void()> afterStep;
    // Called for every "shot" line, with its name, after the shot was
    // written (also when no shots are written).
    std::function<void(const std::string& name)> onShot;
    // Work the run loop does not see (a program's drawing that other threads
    // start again): "wait-idle" goes on until it has answered false for
    // settleMs in a row, within the same bound (5 s).
    std::function<bool()> busy;
    uint64_t settleMs = 0;
    // What covers the screen while the program starts (a launch picture, a
    // progress overlay): "wait-engine" turns the run loop until it answers
    // false, at most startMaxMs, and fails after that. Without it the verb
    // waits for nothing.
    std::function<bool()> starting;
    uint64_t startMaxMs = 120000;
    // The user has ended the program (closed its window, or sent SIGTERM,
    // which the window's event loop reports the same way): the line that
    // runs, a wait included, ends at once and the script ends as at "quit".
    std::function<bool()> stopRequested;

    // The script language, one line per command, for a program's --help.
    static const char* Help();

    // The dump of the screen as JSON: "screen" the laid-out screen (points,
    // pixels per point), "display" the display upright; each view's frame
    // in its superview and its box on the upright screen ("screen"), and
    // whether it is a control or cell the user can touch ("touch").
    std::string DumpJson() const;

private:
    struct Line {
        int number = 0;
        std::string verb;
        std::vector<std::string> args;
    };
    bool Step(const Line& l, std::string* error);
    bool Shot(const std::string& name, std::string* error);
    void Gesture(const std::vector<std::pair<Point, Point>>& paths, uint64_t ms,
                 std::function<Point(Point, Point, double, int)> at = nullptr);
    void Tap(Point p, int count);
    // Two fingers 40 points apart about p, moved by d.
    void SwipeTwo(Point p, Point d, uint64_t ms);
    // Two fingers about p, from d1 to d2 apart.
    void Pinch(Point p, double d1, double d2, uint64_t ms);
    // Two fingers land together about p and lift one after the other.
    void TapTwo(Point p);
    // Taps the middle of target; fails (naming what) where another view
    // would take the touch.
    bool TapOn(View* target, const std::string& what, std::string* error);
    // Waits for a page slide that is running (at most 1 s).
    void SettleSlide();
    // Waits for the running animations to end (at most 1 s).
    void SettleAnimations();
    void WaitIdle();
    // The "random" command: count actions drawn from seed, then a summary
    // line on standard output; false when a check found the way back shut.
    // With all, the actions also turn the screen, use two fingers and send
    // the application to the background and back.
    bool Random(uint32_t seed, int count, bool all, std::string* error);
    // Turns the run loop until found() answers true, at most ms; false when
    // the time ran out.
    bool WaitFor(uint64_t ms, const std::function<bool()>& found);
    bool Stopped() const { return stopRequested && stopRequested(); }
    // Lets ms pass, as the run loop's RunFor, ending early when stopped.
    void RunFor(uint64_t ms);

    Host& host_;
    std::string dir_;
    bool dump_;
    std::vector<Line> lines_;
    std::vector<std::string> shots_;
    bool quit_ = false;
    int nextTouch_ = 1;
};

}  // namespace tamor_platform
