#pragma once
// A time picker: two wheels, hours (0-23) and minutes (0-59), each showing
// its value between its neighbours in a band across the middle. A tap
// above or below the band turns that wheel by one, a drag by one step per
// row height moved; either sends kValueChanged. The date it answers is
// today (local time) at the chosen hour and minute.
#include <ctime>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"

namespace tamor_platform {

class DatePicker : public Control {
    TAMOR_UI_CLASS(DatePicker, Control)
public:
    static constexpr double kWidth = 320, kHeight = 216, kRowHeight = 36;
    // At the picker's own size, showing the current local time.
    explicit DatePicker(Point origin = {});
    int hour() const { return hour_; }
    int minute() const { return minute_; }
    // Sets the wheels without sending an event (values wrap into range).
    void SetTime(int hour, int minute);
    // Today at the chosen hour and minute, seconds 0, local time.
    std::time_t date() const;

    // The wheel under a point of the bounds: 0 hours, 1 minutes.
    int WheelAt(Point p) const { return p.x < bounds().width() / 2 ? 0 : 1; }
    // Turns a wheel by steps (negative: back) and sends kValueChanged.
    void Turn(int wheel, int steps);

    void TouchesBegan(const std::vector<Touch>& t) override;
    void TouchesMoved(const std::vector<Touch>& t) override;
    void TouchesEnded(const std::vector<Touch>& t) override;
    void TouchesCancelled(const std::vector<Touch>& t) override;
    bool HasContent() const override { return true; }
    void Draw(Canvas& c) override;
    // "H:MM".
    std::string VisibleText() const override;

private:
    int hour_ = 0, minute_ = 0;
    Point start_;
    bool moved_ = false;
};

}  // namespace tamor_platform
