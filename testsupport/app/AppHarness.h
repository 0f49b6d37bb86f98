#pragma once
// The whole application in a test, headless on the manual clock: the
// launch as the phone does it (the application delegate, the home screen
// starting the engine) over a generated region's data, driven by the
// script verbs of the screen programs, and read back: the navigation
// stack, the texts on screen, the alert, the toasts, the progress
// overlays and what the statistics library was told.
//
// The engine is the real one on the data by default; a test that scripts
// the engine's calls instead installs its call table with setEngine before
// the launch. Main thread only; one application at a time.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/AppMain.h"
#include "platform/clock/ProcessClock.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"

class AppDelegate;
struct NaviLogicCalls;
class TamorMobStatIF;

namespace tamor_platform {
class ScriptedScreen;
class ViewController;
class Window;
}  // namespace tamor_platform

namespace tamor_test {

// A generated region's application data (tools/datagen), written once per
// process into a temporary folder: the Documents folder each application
// copies, and the application package it reads.
struct AppDataSet {
    std::string docs;
    std::string package;
};
// The tiny region of seed 1; null with *why when it cannot be written.
const AppDataSet* TinyAppData(std::string* why);

class AppHarness {
public:
    struct Options {
        // The disclaimer page first (its setting on), else the home screen.
        bool disclaimer = false;
        // The network the application sees (TAMOR_NETWORK): "wifi",
        // "mobile" or "none".
        std::string network = "wifi";
        // Where the location service reads its fixes
        // (TAMOR_LOCATION_SOURCE); "none": no position.
        std::string location = "none";
        // The tiny region's data in the Documents folder and the package;
        // without it both are empty (a home page of the test's own that
        // starts no engine).
        bool data = true;
    };

    AppHarness();
    explicit AppHarness(Options options);
    // Takes the application down and releases the engine.
    ~AppHarness();
    AppHarness(const AppHarness&) = delete;
    AppHarness& operator=(const AppHarness&) = delete;

    // The engine the screens reach: install puts a scripted call table in
    // place before the launch, remove takes it away when the application
    // ends. Unset: the real engine on the data.
    void setEngine(std::function<void()> install, std::function<void()> remove);
    // The screens' table of logic-layer calls (a scripted one, such as
    // ScriptedNaviLogic's) in place for the application's life.
    void setLogicCalls(const NaviLogicCalls* calls);
    // The home page (the application's home screen unless set), before the
    // launch.
    void setHomePageFactory(std::function<std::shared_ptr<tamor_platform::ViewController>()> factory) {
        homePage_ = std::move(factory);
    }

    // Copies the data, launches the application and waits until the engine
    // has started and the launch picture is gone; false with *why.
    bool Launch(std::string* why);
    // Runs script lines (the screen programs' verbs: tap-text, drag, wait,
    // wait-idle, key, background …); false with *why at the first line
    // that fails.
    bool Run(const std::string& script, std::string* why);
    // Lets ms pass on the clock, the run loop turning.
    void Wait(uint64_t ms);

    // ---- what is shown ----
    // Class names of the navigation stack, root first.
    std::vector<std::string> stack() const;
    // The page on top ("" without one).
    std::string top() const;
    // The texts of the visible views of every window, depth first.
    std::vector<std::string> texts() const;
    bool showsText(const std::string& text) const;
    struct Alert {
        int tag = 0;
        std::string title, message;
        std::vector<std::string> buttons;
    };
    // The alert on screen.
    std::optional<Alert> alert() const;
    // The toasts queued or showing, oldest first.
    std::vector<std::string> toasts() const;
    // The texts of the progress overlays on screen.
    std::vector<std::string> overlays() const;
    // The controls and table cells shown that take touches (enabled, and
    // every view above them takes touches), each tapped in thought at the
    // centre of its frame as the window places it: those whose tap another
    // view would take, as "CLASS "TEXT" at X,Y: the touch goes to CLASS
    // "TEXT"". Only the top window that takes touches counts (an alert's
    // over the pages); one whose centre is scrolled or clipped out of sight,
    // off the screen or under another control (a row beneath a bar of keys)
    // is passed over. *tapped: how many were tapped.
    std::vector<std::string> controlsNotReached(int* tapped) const;
    // What the statistics library was told, in order: "event ID LABEL",
    // "duration ID LABEL MS", "page+ NAME", "page- NAME".
    const std::vector<std::string>& statistics() const;

    // ---- the parts ----
    AppDelegate* delegate() const { return app_.delegate(); }
    tamor_platform::Window* window() const;
    // The engine's map handle (null before the engine is up).
    void* mapHandle() const;
    // The application's Documents folder.
    const std::string& docs() const { return docs_.path(); }

private:
    class RecordingStat;
    void EndApplication();

    Options options_;
    TempDir docs_, library_;
    std::optional<ScopedEnv> docsEnv_, packageEnv_, libraryEnv_, networkEnv_, locationEnv_;
    tamor_platform::ManualClockScope clock_{1000};
    std::unique_ptr<RecordingStat> stat_;
    HeadlessApp app_;
    std::function<void()> installEngine_, removeEngine_;
    std::function<std::shared_ptr<tamor_platform::ViewController>()> homePage_;
    TempDir package_;
    bool launched_ = false;
};

}  // namespace tamor_test
