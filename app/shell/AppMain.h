#pragma once
// The process entry of the application: the application delegate's launch
// on the platform's screen (a window or headless), a script of touches over
// it, and the end of the process's engine.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/device/Device.h"

namespace tamor_platform {
class View;
}

struct AppMainOptions {
    // A desktop window, else headless.
    bool windowed = false;
    // The script's text; empty: the built-in tour (AppMainDefaultScript).
    std::string script;
    // Where shots go ("" writes none), with a view dump beside each.
    std::string shotDir;
    bool dump = false;
    // The longest the engine start may take for "wait-engine".
    uint64_t startMaxMs = 120000;
    // Called after each shot with its name.
    std::function<void(const std::string& name)> onShot;
};

// The tour: the disclaimer agreed to (when it is shown), the home screen,
// the map moved, favourites, landscape, background and foreground.
std::string AppMainDefaultScript(bool disclaimerShown);

// What the process does around the application's life: the message bus
// and the application manager's entries into the shell before the launch;
// after it, the engine start waited for, the pages taken down, the engine
// released and the shared managers let go, so that their threads end
// before the process does. Shared by AppMain and the tests' application.
void AppProcessStart();
// The pages taken down (the delegate still alive).
void AppProcessEnd();
// The engine released and the shared managers let go (after the delegate).
void AppProcessRelease();

// Whether something still covers the screen while the engine starts: the
// launch image, or a progress overlay (fading in or out, it is there until
// its fade out has ended).
bool AppStartCovered(const tamor_platform::View* window);

// Runs the application; 0 when the script ran to its end, 1 with *error
// otherwise (2 for a script that does not parse). The Documents, package
// and Library folders and the screen are the platform's settings.
int AppMain(const AppMainOptions& options, std::string* error);
