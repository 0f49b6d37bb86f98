#pragma once
// A one-column picker: its rows' titles in a list that scrolls when they do
// not fit, the chosen row on a tinted band. A tap on a row chooses it and
// tells onSelect; rows come from the data set with SetTitles.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"

namespace tamor_platform {

class PickerView : public ScrollView {
    TAMOR_UI_CLASS(PickerView, ScrollView)
public:
    explicit PickerView(const Rect& frame = {});
    void SetTitles(std::vector<std::string> titles);
    const std::vector<std::string>& titles() const { return titles_; }
    int numberOfRows() const { return static_cast<int>(titles_.size()); }
    // -1: none chosen.
    int selectedRow() const { return selected_; }
    // Moves the band to the row (-1 clears it) without telling onSelect.
    void SelectRow(int row);
    double rowHeight = 30;
    std::function<void(PickerView&, int row)> onSelect;

    void TouchesEnded(const std::vector<Touch>& t) override;
    bool HasContent() const override { return true; }
    void Draw(Canvas& c) override;

protected:
    void LayoutSubviews() override;

private:
    std::vector<std::string> titles_;
    std::vector<std::shared_ptr<Label>> labels_;
    int selected_ = -1;
};

}  // namespace tamor_platform
