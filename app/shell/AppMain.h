#pragma once
// The process entry of the application: the application delegate's launch
// on the platform's screen (a window or headless), a script of touches over
// it, and the end of the process's engine.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/device/Device.h"

class AppDelegate;

namespace tamor_platform {
class ScriptedScreen;
class View;
class Window;
}  // namespace tamor_platform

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
    // Where spoken prompts are heard: an ALSA device ("default", "plughw:0";
    // empty: "default" in a window, "null" headless). A device that cannot
    // be opened gives way to "null", so prompts keep their pace unheard.
    std::string audioDevice;
    // The prompts also written to this WAV file (16-bit PCM mono) on the
    // run's timeline; "" writes none.
    std::string wav;
};

// Opens the process's audio output for the application's prompts as the
// options ask (the device, or the null device when it cannot be opened,
// and the WAV file). False with *error when the WAV file cannot be made.
bool AppOpenAudio(const AppMainOptions& options, std::string* error);
// Lets the prompts still sounding end and closes the output; false with
// *error when the WAV file could not be written whole.
bool AppCloseAudio(std::string* error);

// Script lines that swipe the first launch's picture guide (four pictures
// and a blank page) off the disclaimer.
extern const char* const kAppMainGuideSwipes;

// The tour: the disclaimer agreed to (when it is shown), the home screen,
// the map moved (its first-use guide tapped away when it is shown),
// favourites, landscape, background and foreground.
std::string AppMainDefaultScript(bool disclaimerShown, bool mapGuideShown);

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

// The application headless on the process's clock (manual in the tests'
// application and the headless commands), for a program that drives it
// step by step: the screen, the launch, the wait for the engine start, and
// the end of the application and of the process's engine. Main thread
// only; one at a time.
class HeadlessApp {
public:
    HeadlessApp();
    // Ends the application when it runs, then closes the screen.
    ~HeadlessApp();
    HeadlessApp(const HeadlessApp&) = delete;
    HeadlessApp& operator=(const HeadlessApp&) = delete;

    // Makes the headless screen and launches the application delegate
    // (configure may adjust it first); with waitForEngine, waits until the
    // engine has started and nothing covers the screen (the engine starts
    // in real time, bounded by startMaxMs). false with *why.
    bool Launch(bool waitForEngine, const std::function<void(AppDelegate&)>& configure, std::string* why,
                uint64_t startMaxMs = 60000);
    // Takes the pages down, the delegate and the engine (alerts dismissed
    // first); the screen stays until CloseScreen or the destructor.
    void End();
    void CloseScreen();

    bool running() const { return delegate_ != nullptr; }
    AppDelegate* delegate() const { return delegate_.get(); }
    tamor_platform::ScriptedScreen* screen() const { return screen_.get(); }
    tamor_platform::Window* window() const;

private:
    std::unique_ptr<tamor_platform::ScriptedScreen> screen_;
    std::unique_ptr<AppDelegate> delegate_;
};
