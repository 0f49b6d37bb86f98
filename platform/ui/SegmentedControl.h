#pragma once
#include <string>
#include <vector>

#include "platform/ui/Controls.h"

namespace tamor_platform {

// A row of equal segments, one of them selected: a tap on another segment
// selects it and sends kValueChanged. Drawn as a rounded outline in the
// tint colour with the selected segment filled.
class SegmentedControl : public Control {
    TAMOR_UI_CLASS(SegmentedControl, Control)
public:
    explicit SegmentedControl(const std::vector<std::string>& titles, const Rect& frame = {});
    const std::vector<std::string>& titles() const { return titles_; }
    int numberOfSegments() const { return static_cast<int>(titles_.size()); }
    // -1: none selected. An index out of range selects none.
    int selectedSegmentIndex() const { return selected_; }
    void SetSelectedSegmentIndex(int index);
    Color tintColor = Color::Rgb(0, 122, 255);
    // The segment's frame in the control's bounds.
    Rect SegmentFrame(int index) const;
    void TouchesEnded(const std::vector<Touch>& t) override;
    bool HasContent() const override { return true; }
    void Draw(Canvas& c) override;
    // The segments' titles, separated by " | ".
    std::string VisibleText() const override;

private:
    std::vector<std::string> titles_;
    int selected_ = -1;
};

}  // namespace tamor_platform
