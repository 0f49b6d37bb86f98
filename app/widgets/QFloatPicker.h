#pragma once
// A floating drop-down list shown under or over an anchor view, one at a
// time: a tap outside it closes it; choosing a row keeps it open.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"

namespace qnavi {

class QFloatPicker;

class QFloatPickerDelegate {
public:
    virtual ~QFloatPickerDelegate() = default;
    virtual void pickerDidSelectAtIndex(QFloatPicker&, int /*index*/) {}
    virtual void pickerDidCancel(QFloatPicker&) {}
};

class QFloatPicker : public tamor_platform::Control, private tamor_platform::TableDataSource {
    TAMOR_UI_CLASS(QFloatPicker, Control)
public:
    // An empty size becomes 125 x 100.
    explicit QFloatPicker(const tamor_platform::Rect& frame = {});
    ~QFloatPicker() override;

    // Nothing while a picker is shown.
    void showInView(tamor_platform::View* view);
    void showInView(tamor_platform::View* view, tamor_platform::View* underView, bool over = false);
    void showInViewUnderView(tamor_platform::View* view, tamor_platform::View* anchor) { showInView(view, anchor); }
    void showInViewOverView(tamor_platform::View* view, tamor_platform::View* anchor) {
        showInView(view, anchor, true);
    }
    void dismiss();
    // Closes the picker when the tap lies outside it.
    void tapPickerView(tamor_platform::TapRecognizer& tap);

    void setSelectedIndex(int32_t index);
    int32_t selectedIndex() const { return _selectedIndex; }
    void setContentInsets(const tamor_platform::EdgeInsets& insets);
    const tamor_platform::EdgeInsets& contentInsets() const { return _contentInsets; }
    void setEnableScroll(bool on);
    bool enableScroll() const;
    const std::vector<std::string>& optionList() const { return _optionList; }
    void setOptionList(std::vector<std::string> options);
    int32_t fontSize() const { return _fontSize; }
    void setFontSize(int32_t size) { _fontSize = size; }
    tamor_platform::TableView* tableView() const { return _tableView.get(); }
    QFloatPickerDelegate* delegate() const { return _delegate; }
    void setDelegate(QFloatPickerDelegate* d) { _delegate = d; }

    // The overlay holding the shown picker; null when none is shown.
    static tamor_platform::View* shownOverlay();

private:
    int NumberOfRows(tamor_platform::TableView&) override { return static_cast<int>(_optionList.size()); }
    double HeightForRow(tamor_platform::TableView&, int) override { return 37; }
    std::shared_ptr<tamor_platform::TableViewCell> CellForRow(tamor_platform::TableView& table, int row) override;
    void DidSelectRow(tamor_platform::TableView& table, int row) override;

    std::vector<std::string> _optionList;
    int32_t _selectedIndex = 0;
    int32_t _fontSize = 15;
    tamor_platform::EdgeInsets _contentInsets;
    std::shared_ptr<tamor_platform::TableView> _tableView;
    QFloatPickerDelegate* _delegate = nullptr;  // not owned
    // Deferred work checks the picker still lives through this.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qnavi
