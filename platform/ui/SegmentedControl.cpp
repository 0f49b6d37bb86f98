/*
 * Splits the control's width into equal segments, draws them and turns the end of a touch into a
 * selection. Drawing and hit testing use the same width per title, so the segment touched is the
 * one seen there.
 */
#include "platform/ui/SegmentedControl.h"

#include <algorithm>

#include "platform/ui/Canvas.h"

namespace tamor_platform {

SegmentedControl::SegmentedControl(const std::vector<std::string>& titles, const Rect& frame)
    : Control(frame), titles_(titles) {}

void SegmentedControl::SetSelectedSegmentIndex(int index) {
    // Sends no action, so a selection made by code is not reported as kValueChanged; only touches
    // are.
    selected_ = index >= 0 && index < numberOfSegments() ? index : -1;
    SetNeedsDisplay();
}

Rect SegmentedControl::SegmentFrame(int index) const {
    // Avoids dividing by zero titles. The index itself is not checked.
    if (titles_.empty()) return Rect();
    const double w = bounds().width() / titles_.size();
    return Rect(w * index, 0, w, bounds().height());
}

void SegmentedControl::TouchesEnded(const std::vector<Touch>& t) {
    if (window() && !t.empty() && bounds().Contains(t.front().LocationIn(this)) && !titles_.empty()) {
        const Point p = t.front().LocationIn(this);
        // With three titles over 300 points, x = 250 gives 250 / 100, cut to index 2. The clamp
        // keeps rounding at the edges inside the titles.
        const int index =
            std::clamp(static_cast<int>(p.x / (bounds().width() / titles_.size())), 0, numberOfSegments() - 1);
        // Only a change of segment is a new value.
        if (index != selected_) {
            // Selected before the actions go out, so a handler reads the new index.
            SetSelectedSegmentIndex(index);
            SendActions(kValueChanged);
        }
    }
    Control::TouchesEnded(t);
}

void SegmentedControl::Draw(Canvas& c) {
    const Rect r(0, 0, bounds().width(), bounds().height());
    c.FillRoundedRect(r, 4, tintColor);
    // White inset by one point leaves a one-point outline of the tint below.
    c.FillRoundedRect(Rect(1, 1, r.width() - 2, r.height() - 2), 3, Color::White());
    for (int i = 0; i < numberOfSegments(); ++i) {
        const Rect f = SegmentFrame(i);
        if (i == selected_) c.FillRect(Rect(f.x() + 1, 1, f.width() - 2, f.height() - 2), tintColor);
        if (i > 0) c.StrokeLine({f.x(), 0}, {f.x(), f.height()}, 1, tintColor);
        c.DrawText(titles_[i], "", 13, i == selected_ ? Color::White() : tintColor, f, TextAlignment::Center);
    }
}

std::string SegmentedControl::VisibleText() const {
    std::string out;
    for (const auto& t : titles_) out += (out.empty() ? "" : " | ") + t;
    return out;
}

}  // namespace tamor_platform
