#pragma once
// The phone's status bar: a strip at the top of the upright screen, in a
// window of its own above the application's, showing the network and the
// time of day. The screen shows it while an application window is shown and
// the application has not hidden it. It takes no touches: a tap on the
// strip reaches the window below, as before. Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/net/Reachability.h"
#include "platform/ui/Window.h"

namespace tamor_platform {

// "HH:MM" of the program's clock: the wall clock the local-time readers see
// (pinned by a simulation), or, on a manual clock with nothing pinned (an
// offscreen scripted run), the manual reading as a time of day, so that
// every such run shows the same time.
std::string StatusBarTimeText();
// What the bar shows for the network: "WiFi", "4G", or nothing.
std::string StatusBarNetworkText(NetworkKind kind);

class StatusBar : public View {
    TAMOR_UI_CLASS(StatusBar, View)
public:
    StatusBar();
    // Reads the clock and the network (the network at most once a second of
    // the clock); texts change only when what they show changed.
    void Refresh();
    Label& timeLabel() { return *time_; }
    Label& networkLabel() { return *network_; }

protected:
    void LayoutSubviews() override;

private:
    std::shared_ptr<Label> time_, network_;
    uint64_t networkReadMs_ = 0;
    bool networkRead_ = false;
};

class StatusBarWindow : public Window {
    TAMOR_UI_CLASS(StatusBarWindow, Window)
public:
    StatusBarWindow();
    // Upright at the top of the screen, hidden with the application's status
    // bar.
    void OrientationChanged() override;
    // Follows the screen's size and refreshes the bar (before drawing, hit
    // tests and dumps).
    void Refresh();
    StatusBar& bar() { return *bar_; }

private:
    std::shared_ptr<StatusBar> bar_;
};

}  // namespace tamor_platform
