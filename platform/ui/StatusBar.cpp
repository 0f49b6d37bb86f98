/*
 * Shows the time and the kind of network in a bar, inside a window of its own that takes no
 * touches. The window's Refresh places the bar again when the screen's size has changed, then has
 * the bar update its texts. OrientationChanged turns and places the bar, or hides the window when
 * the status bar has no height.
 */
#include "platform/ui/StatusBar.h"

#include <cstdio>
#include <ctime>

#include "platform/clock/ProcessClock.h"

namespace tamor_platform {

namespace {
constexpr uint64_t kNetworkReadMs = 1000;
constexpr double kSideInset = 6;
}  // namespace

std::string StatusBarTimeText() {
    std::tm tm{};
    // A manual clock with no pinned wall time is read as UTC, so the text does not depend on the
    // machine's time zone: 3660000 ms gives "01:01".
    if (ProcessClock::IsManual() && !ProcessClock::WallClockPinned()) {
        const std::time_t t = static_cast<std::time_t>(ProcessClock::NowMs() / 1000);
        gmtime_r(&t, &tm);
    } else {
        const std::time_t t = static_cast<std::time_t>(ProcessClock::WallSeconds());
        localtime_r(&t, &tm);
    }
    char b[8];
    std::snprintf(b, sizeof b, "%02d:%02d", tm.tm_hour, tm.tm_min);
    return b;
}

std::string StatusBarNetworkText(NetworkKind kind) {
    switch (kind) {
        case NetworkKind::WiFi:
            return "WiFi";
        case NetworkKind::Mobile:
            return "4G";
        case NetworkKind::NotReachable:
            break;
    }
    // No network gives an empty text, which leaves the label blank.
    return {};
}

// ---- bar ----

StatusBar::StatusBar() {
    // One style: the toolkit knows no day or night.
    SetBackgroundColor(Color::Rgb(40, 40, 40));
    SetUserInteractionEnabled(false);
    time_ = View::Make<Label>();
    time_->SetFont("", 12);
    time_->SetTextColor(Color::White());
    time_->SetAlignment(TextAlignment::Center);
    network_ = View::Make<Label>();
    network_->SetFont("", 12);
    network_->SetTextColor(Color::White());
    AddSubview(time_);
    AddSubview(network_);
}

void StatusBar::Refresh() {
    time_->SetText(StatusBarTimeText());
    // After a read at 5000 the network text is kept through 5999 and read again at 6000, or at
    // once if the clock shows less than 5000.
    const uint64_t now = ProcessClock::NowMs();
    // A manual clock may be set back.
    if (!networkRead_ || now < networkReadMs_ || now - networkReadMs_ >= kNetworkReadMs) {
        network_->SetText(StatusBarNetworkText(Reachability::Current()));
        networkRead_ = true;
        networkReadMs_ = now;
    }
}

void StatusBar::LayoutSubviews() {
    const Rect b = bounds();
    // The time spans the whole bar so that it is centred on it, whatever the network label over
    // the left third shows.
    time_->SetFrame(Rect(0, 0, b.width(), b.height()));
    network_->SetFrame(Rect(kSideInset, 0, b.width() / 3, b.height()));
}

// ---- window ----

StatusBarWindow::StatusBarWindow() : Window(Screen::Main().Bounds()) {
    level = kWindowLevelStatusBar;
    SetUserInteractionEnabled(false);
    // The bar gets no place here; that comes from OrientationChanged.
    bar_ = View::Make<StatusBar>();
    AddSubview(bar_);
}

void StatusBarWindow::OrientationChanged() {
    const Rect r = Application::Shared().StatusBarFrame();
    SetHidden(r.height() <= 0);
    if (r.height() <= 0) return;
    const Screen& s = Screen::Main();
    bar_->SetTransform(Transform::Rotation(Screen::RotationFor(Application::Shared().orientation())));
    // The window itself is not turned, only the bar. Its bounds therefore keep the upright width
    // and height, while its centre is converted to the screen's coordinates.
    bar_->SetBounds(Rect(0, 0, r.width(), r.height()));
    bar_->SetCenter(s.UprightToScreen(r.center()));
}

void StatusBarWindow::Refresh() {
    const Rect b = Screen::Main().Bounds();
    if (frame().size.width != b.width() || frame().size.height != b.height()) {
        SetFrame(b);
        OrientationChanged();
    }
    bar_->Refresh();
}

}  // namespace tamor_platform
