/*
 * Keeps the chosen time as two integers and turns touches into steps of one of them. Where a touch
 * starts picks the wheel, and where it ends gives the steps for Turn, which wraps the value, asks
 * for a redraw and sends the event. The day is not kept: date() takes it from the clock on each
 * call.
 */
#include "platform/ui/DatePicker.h"

#include <cmath>
#include <cstdio>

namespace tamor_platform {

namespace {
// In C++ % keeps the sign of v, so -1 % 24 is -1; adding n and reducing again gives 23. n must be
// positive.
int Wrap(int v, int n) { return ((v % n) + n) % n; }
std::string Two(int v) {
    char buf[12];  // any int
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}
}  // namespace

DatePicker::DatePicker(Point origin) : Control(Rect(origin.x, origin.y, kWidth, kHeight)) {
    SetBackgroundColor(Color::White());
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    hour_ = local.tm_hour;
    minute_ = local.tm_min;
}

void DatePicker::SetTime(int hour, int minute) {
    hour_ = Wrap(hour, 24);
    minute_ = Wrap(minute, 60);
    SetNeedsDisplay();
}

std::time_t DatePicker::date() const {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    local.tm_hour = hour_;
    local.tm_min = minute_;
    local.tm_sec = 0;
    // Has mktime work out daylight saving for the chosen time; the flag for now could be an hour
    // off on a day when the clocks change.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

void DatePicker::Turn(int wheel, int steps) {
    // A drag that ends within half a row of its start comes here with 0 and sends no event.
    if (steps == 0) return;
    if (wheel == 0)
        hour_ = Wrap(hour_ + steps, 24);
    else
        minute_ = Wrap(minute_ + steps, 60);
    SetNeedsDisplay();
    SendActions(kValueChanged);
}

void DatePicker::TouchesBegan(const std::vector<Touch>& t) {
    if (t.empty()) return;
    start_ = t[0].LocationIn(this);
    moved_ = false;
}

void DatePicker::TouchesMoved(const std::vector<Touch>& t) {
    if (t.empty()) return;
    // Stays set once the finger has gone over 18 points, so a drag brought back to its start is
    // not taken for a tap.
    if (std::fabs(t[0].LocationIn(this).y - start_.y) > kRowHeight / 2) moved_ = true;
}

void DatePicker::TouchesEnded(const std::vector<Touch>& t) {
    if (t.empty() || !enabled()) return;
    const Point end = t[0].LocationIn(this);
    // Taken from the start, so a drag that strays across the middle still turns the wheel it began
    // on.
    const int wheel = WheelAt(start_);
    if (moved_) {
        // Dragging up brings the later values into the band.
        Turn(wheel, static_cast<int>(std::lround((start_.y - end.y) / kRowHeight)));
        return;
    }
    // With height 216 the band runs from 90 to 126; a tap on either edge counts as inside and
    // turns nothing.
    const double mid = bounds().height() / 2;
    if (end.y < mid - kRowHeight / 2)
        Turn(wheel, -1);
    else if (end.y > mid + kRowHeight / 2)
        Turn(wheel, 1);
}

void DatePicker::TouchesCancelled(const std::vector<Touch>&) { moved_ = false; }

void DatePicker::Draw(Canvas& c) {
    const double w = bounds().width(), h = bounds().height(), mid = h / 2;
    c.FillRect(Rect(0, 0, w, h), Color::White());
    c.FillRect(Rect(0, mid - kRowHeight / 2, w, kRowHeight), Color::Rgb(225, 235, 250));
    c.StrokeLine({0, mid - kRowHeight / 2}, {w, mid - kRowHeight / 2}, 1, Color::Rgb(180, 190, 210));
    c.StrokeLine({0, mid + kRowHeight / 2}, {w, mid + kRowHeight / 2}, 1, Color::Rgb(180, 190, 210));
    c.StrokeLine({w / 2, 0}, {w / 2, h}, 1, Color::Rgb(220, 220, 220));
    const int values[2] = {hour_, minute_}, counts[2] = {24, 60};
    for (int wheel = 0; wheel < 2; ++wheel)
        for (int k = -2; k <= 2; ++k) {
            // Neighbours wrap too: at hour 23 the row below shows 0.
            const int v = Wrap(values[wheel] + k, counts[wheel]);
            const Rect r(wheel * w / 2, mid - kRowHeight / 2 + k * kRowHeight, w / 2, kRowHeight);
            const Color col = k == 0 ? Color::Black() : Color::Rgb(150, 150, 150);
            c.DrawText(wheel == 0 ? std::to_string(v) : Two(v), "", k == 0 ? 22 : 18, col, r, TextAlignment::Center);
        }
}

std::string DatePicker::VisibleText() const { return std::to_string(hour_) + ":" + Two(minute_); }

}  // namespace tamor_platform
