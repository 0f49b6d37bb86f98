#pragma once
// The process entry of the application: the application delegate's launch
// on the platform's screen (a window or headless), a script of touches over
// it, and the end of the process's engine.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/device/Device.h"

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

// Runs the application; 0 when the script ran to its end, 1 with *error
// otherwise (2 for a script that does not parse). The Documents, package
// and Library folders and the screen are the platform's settings.
int AppMain(const AppMainOptions& options, std::string* error);
